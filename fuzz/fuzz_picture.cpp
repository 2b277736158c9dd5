// Decodes arbitrary bytes as a PNG, JPEG or GIF file through the still-image reader, within a
// small budget and with a cancellation check that stops the read at its 200th poll: a damaged,
// hostile or cut-short file must fail, stop or give a picture that can be read in full, and never
// pass the budget. Seeds: tests/data/images, tests/data/hostile/png, tests/data/gif.
#include "fuzz_support.h"

#include "media/imagecodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // TIFF has its own target.
    if (size < 4 || (data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))
        return 0;
    static const std::string path = [] {
        registerImageCodecs();
        setImageFileErrorReporter([](const std::string&) {});
        return fuzzScratch() + "in.pic";
    }();
    fuzzWriteFile(path, data, size);
    int polls = 0;
    ImageReadOptions options;
    options.memoryBytes = int64_t(64) << 20;
    options.cancelled = [&polls] { return ++polls > 200; };
    IntImage img;
    if (decodeStillImage(path, img, options) == ImageReadResult::Read)
        fuzzReadAll(img.data8(), img.byteCount());
    return 0;
}
