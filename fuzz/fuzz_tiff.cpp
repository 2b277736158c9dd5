// Decodes arbitrary bytes as a TIFF file through the still-image reader: a damaged or hostile
// file must fail cleanly, and a decoded picture must be readable in full.
// Seeds: tests/data/images/*.tif and tests/data/hostile/tiff.
#include "fuzz_support.h"

#include "media/imagecodec.h"

#include <tiffio.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Only files with a TIFF signature reach libtiff's path; anything else is another reader's.
    if (size < 4 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        return 0;
    static const std::string path = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return fuzzScratch() + "in.tif";
    }();
    fuzzWriteFile(path, data, size);
    IntImage img;
    if (decodeStillImage(path, img))
        fuzzReadAll(img.data8(), img.byteCount());
    return 0;
}
