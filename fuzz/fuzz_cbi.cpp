// The raw ".cbi" reader on arbitrary bytes.
#include "fuzz_support.h"

#include "tarrowind_std_core/graphics/imagefile.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared sizes up to the engine's limit are legal and would only make every run slow
    // (a truncated file is filled up); the refusal above the limit is what matters here.
    if (size >= 20) {
        uint32_t w, h;
        std::memcpy(&w, data + 12, 4);
        std::memcpy(&h, data + 16, 4);
        const uint64_t pixels = static_cast<uint64_t>(w) * h;
        if (pixels > (1u << 22) && pixels <= static_cast<uint64_t>(IntImage::MAX_SAMPLES) / 4)
            return 0;
    }
    const std::string path = fuzzScratch() + "in.cbi";
    fuzzWriteFile(path, data, size);
    IntImage img;
    if (readCbiImage(path, img) && (img.width < 1 || img.height < 1 || !img.hasData()))
        std::abort();
    return 0;
}
