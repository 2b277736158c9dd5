// The ".cbiz" reader on arbitrary bytes: Zstandard frame checks, then the raw reader. The codec's
// bitmap reader (the one a document's images are decoded with, through a window) must agree with
// it: the same outcome and the same pixels, and it keeps only the crop its admit was asked for.
#include "fuzz_support.h"

#include "document/compressedimage.h"

#include <cstring>
#include <filesystem>

namespace {

struct Asked {
    unsigned long long total = 0;
};

bool countAndAdmit(void* context, unsigned long long rawSize)
{
    static_cast<Asked*>(context)->total += rawSize;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = fuzzScratch();
    fuzzWriteFile(dir + "image_0.cbiz", data, size);
    IntImage img;
    const bool plain = loadImageCbiz(dir, "image_0.cbiz", img);
    if (std::filesystem::exists(dir + "image_0.cbi"))
        std::abort();  // the temporary raw file must always be removed

    static CbizCodec codec;  // reused, as on the pool
    FrameImageDataBitmap bitmap;
    long long decoded = 0;
    Asked asked;
    const bool ahead = codec.loadBitmap(dir, "image_0.cbiz", bitmap, decoded, nullptr, countAndAdmit, &asked);
    if (ahead != (plain && img.hasData()))
        std::abort();
    if (ahead) {
        // Asked once, for exactly the bytes it kept (the crop).
        const IntImage* kept = bitmap.image ? bitmap.image : bitmap.compactImage;
        if (!kept || decoded != static_cast<long long>(kept->byteCount()) ||
            asked.total != static_cast<unsigned long long>(decoded))
            std::abort();
        // Compared with what bounding and cropping the plain image gives (the loader's form).
        FrameImageDataBitmap reference;
        reference.image = new IntImage(img);
        reference.updateBounds();
        reference.compactWithKnownBounds();
        if (!bitmap.expand() || !reference.expand() || bitmap.image->getWidth() != img.getWidth() ||
            bitmap.image->getHeight() != img.getHeight() ||
            std::memcmp(bitmap.image->data8(), reference.image->data8(), img.byteCount()) != 0)
            std::abort();
    }
    return 0;
}
