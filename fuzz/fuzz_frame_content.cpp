// Feeds arbitrary bitmaps, bounds, matrices and vector shapes to the frame content: compacting,
// expanding, drawing through a matrix onto targets of any format, rasterising and tweening.
// Under the sanitizers any read outside an image or float-to-int overflow is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "document/framerecord.h"
#include "document/vectorraster.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Hands out the input bytes in order and returns zero once the end pointer is reached.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    float real32()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Mostly small, sometimes any float (infinities and NaNs included).
    float value() { return byte() < 220 ? (float(byte()) - 128.0f) / 8.0f : real32(); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// The sides are 0..maxSide-1, so zero-width and zero-height images occur; the format (0..2) and
// the depth (0..1) are passed as plain ints.
IntImage image(Reader& in, int maxSide)
{
    const int w = in.byte() % maxSide;
    const int h = in.byte() % maxSide;
    const int format = in.byte() % 3;
    const int depth = in.byte() % 2;
    IntImage img(w, h, format, depth);
    const size_t n = img.byteCount();
    for (size_t i = 0; i < n; ++i)
        img.data8()[i] = in.byte() < 128 ? 0 : in.byte();
    return img;
}

// Starts from a default-constructed matrix; mask bits 0..5 replace entries 0, 1, 4, 5, 12 and 13,
// and bit 6 overwrites one further entry chosen by byte % 16; for example, mask 0x41 replaces
// entry 0 and one more.
MatrixOld matrix(Reader& in)
{
    MatrixOld m;
    const uint8_t mask = in.byte();
    const int idx[6] = {0, 1, 4, 5, 12, 13};
    for (int i = 0; i < 6; ++i)
        if (mask & (1 << i))
            m[idx[i]] = in.value();
    if (mask & 0x40)
        m[int(in.byte() % 16)] = in.value();
    return m;
}

// Zero to two paths of zero to four nodes each; each handle sits on its node in about half the
// cases, and the flag bits 0, 1 and 2 choose fill, stroke and fill rule.
VectorShape shape(Reader& in)
{
    VectorShape s;
    const int paths = in.byte() % 3;
    for (int p = 0; p < paths; ++p) {
        BezierPath path;
        const int nodes = in.byte() % 5;
        for (int k = 0; k < nodes; ++k) {
            BezierNode n;
            n.pos = Point2f{in.value(), in.value()};
            n.inHandle = in.byte() < 128 ? n.pos : Point2f{in.value(), in.value()};
            n.outHandle = in.byte() < 128 ? n.pos : Point2f{in.value(), in.value()};
            n.continuity = in.byte() & 1;
            path.nodes.push_back(n);
        }
        path.closed = in.byte() & 1;
        s.paths.push_back(path);
    }
    const uint8_t flags = in.byte();
    s.isFilled = flags & 1;
    s.hasStroke = flags & 2;
    s.fillRule = (flags >> 2) & 1;
    s.opacity = in.byte() / 255.0f;
    s.fillColor = ColorRGBAd{in.byte() / 255.0, in.byte() / 255.0, in.byte() / 255.0, in.byte() / 255.0};
    s.strokeColor = ColorRGBAd{in.byte() / 255.0, in.byte() / 255.0, in.byte() / 255.0, in.byte() / 255.0};
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const uint8_t op = in.byte();
    if (op & 1) {
        FrameImageDataBitmap bmp(image(in, 24));
        if (in.byte() & 1)
            bmp.compact();
        if (in.byte() < 64) {  // bounds that no longer match the image
            // Each bound is a byte minus 2, i.e. -2..253.
            bmp.minX = int(in.byte()) - 2;
            bmp.maxX = int(in.byte()) - 2;
            bmp.minY = int(in.byte()) - 2;
            bmp.maxY = int(in.byte()) - 2;
        }
        IntImage target = image(in, 32);
        const MatrixOld m = matrix(in);
        // Drawn through the matrix while the bounds may not match the image, then as a clone with
        // no matrix.
        bmp.draw(&target, &m);
        std::unique_ptr<FrameImageData> copy(bmp.clone(in.byte() & 1));
        copy->draw(&target, nullptr);
        // After expanding, updateBounds recomputes the bounds from the pixels, so the last draw
        // uses consistent bounds.
        bmp.expand();
        bmp.updateBounds();
        bmp.draw(&target, &m);
    } else {
        FrameImageDataVector a(shape(in));
        FrameImageDataVector b(shape(in));
        // The tween factor comes from value(), so it may be outside [0, 1], infinite or NaN.
        std::unique_ptr<FrameImageData> tween(a.interpolate(&b, in.value()));
        IntImage target = image(in, 32);
        const MatrixOld m = matrix(in);
        tween->draw(&target, &m);
        // Both original shapes are also rasterised directly onto the same target.
        rasterizeVectorShapes(&target, {a.shape, b.shape});
    }
    return 0;
}
