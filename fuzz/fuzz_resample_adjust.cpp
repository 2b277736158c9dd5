// Feeds arbitrary geometry, matrices, opacities, regions and amounts to resampling, transformed
// drawing, the distance transform, the outline and the image adjustments. Under the sanitizers
// any read outside an image, float-to-int overflow or wrapped sample is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/intimagemod.h"

namespace {

// A local reader, separate from FuzzReader: past the end every byte is 0, and multi-byte values
// are read little-endian.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    int32_t int32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return int32_t(v);
    }
    double real()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(byte()) << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    float real32()
    {
        uint32_t bits = uint32_t(int32());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Mostly small, sometimes any double (infinities and NaNs included).
    double value()
    {
        const uint8_t kind = byte();
        // Small values step by 1/16 across -8 .. 7.9375: byte 0 gives -8, 128 gives 0, 255 gives
        // 7.9375.
        if (kind < 200)
            return (int(byte()) - 128) / 16.0;
        return real();
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

IntImage image(Reader& in)
{
    // Images of 0 .. 23 by 0 .. 23 with format 0 .. 2 and depth 0 .. 1, so empty images meet every
    // operation.
    const int w = in.byte() % 24;
    const int h = in.byte() % 24;
    const int format = in.byte() % 3;
    const int depth = in.byte() % 2;
    IntImage img(w, h, format, depth);
    for (size_t i = 0; i < img.byteCount(); ++i)
        img.data8()[i] = in.byte();
    return img;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    IntImage src = image(in);
    IntImage dst = image(in);

    dst.resampleFrom(src);

    // All sixteen matrix entries are fuzzed, so singular, huge and non-finite transforms all
    // occur.
    Matrix4d m;
    for (int i = 0; i < 16; ++i)
        m[i] = in.value();
    // Opacity is either a mostly small value or a raw 32-bit float, so NaN, infinities and
    // subnormals reach the drawing.
    dst.drawTransformed(src, m, in.byte() < 128 ? float(in.value()) : in.real32());

    if (dst.getPixelFormat() != IntImage::INT_IMG_RGB) {
        std::vector<float> out;
        dst.distanceTransform(out, in.byte() & 1, in.int32());
    }

    ColorRGBAd c{in.value(), in.value(), in.value(), in.value()};
    dst.addOutline(c);

    // The region's four fields are any 32-bit values, and half the time no region is passed at
    // all.
    IntRect region{in.int32(), in.int32(), in.int32(), in.int32()};
    const IntRect* r = in.byte() & 1 ? &region : nullptr;
    // Amounts are value() * 10, mostly -80 .. 79.4, and the adjustments run in sequence on the
    // same image.
    IntImageModSaturation(in.value() * 10).apply(&dst, r);
    IntImageModHueShift(in.value() * 10).apply(&dst, r);
    IntImageModExposure(in.value() * 10).apply(&dst, r);
    IntImageModContrast contrast(in.value() * 10);
    contrast.originParam->setDoubleWithLimits(in.value() * 10);
    contrast.apply(&dst, r);
    return 0;
}
