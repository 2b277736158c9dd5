// The ".cbiz" reader on arbitrary bytes: Zstandard frame checks, then the raw reader.
#include "fuzz_support.h"

#include "document/compressedimage.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = fuzzScratch();
    fuzzWriteFile(dir + "image_0.cbiz", data, size);
    IntImage img;
    loadImageCbiz(dir, "image_0.cbiz", img);
    if (std::filesystem::exists(dir + "image_0.cbi"))
        std::abort(); // the temporary raw file must always be removed
    return 0;
}
