// Image operations with arbitrary geometry, formats, offsets and blend modes: nothing may read
// or write outside a buffer, and compositing must give the same bytes with 1 thread as with 4.
#include <QImage>

#include <cstdlib>
#include <cstring>

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte()
    {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    int32_t int32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return int32_t(v);
    }
};

IntImage makeImage(Reader& r)
{
    const int w = r.byte() % 24, h = r.byte() % 24;
    const int format = r.byte() % 6, depth = r.byte() % 3;
    IntImage img(w, h, format, depth);
    for (size_t i = 0; i < img.byteCount(); ++i)
        img.data[i] = r.byte();
    return img;
}

// Offsets near the images most of the time, anything at all otherwise.
int32_t offset(Reader& r)
{
    const uint8_t kind = r.byte();
    if (kind < 200)
        return int32_t(kind % 64) - 32;
    return r.int32();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r{data, size};
    const IntImage src = makeImage(r);
    IntImage dst = makeImage(r);
    const int32_t x = offset(r), y = offset(r);
    const int mode = int(int8_t(r.byte())) % 14;

    IntImage serial(dst), parallel(dst);
    setParallelThreadCount(1);
    serial.drawImage(src, x, y, mode);
    setParallelThreadCount(4);
    parallel.drawImage(src, x, y, mode);
    if (serial.byteCount() != parallel.byteCount() ||
        (serial.data && std::memcmp(serial.data, parallel.data, serial.byteCount()) != 0))
        std::abort();

    dst.paste(src, x, y);
    IntImage region(r.byte() % 16, r.byte() % 16, r.byte() % 3, r.byte() % 2);
    src.copyRegion(region, x, y);
    dst.mirrorHorizontal();
    dst.multiplyAlpha(float(r.byte()) / 255.0f);
    (void)dst.opaqueBounds();
    dst.clearAlpha();

    QImage q;
    intImageToQImage(q, src);
    IntImage back(1, 1, r.byte() % 3, r.byte() % 2);
    qImageToIntImage(back, q);
    return 0;
}
