// Drawing primitives with arbitrary geometry (huge, infinite and not-a-number values included):
// nothing may crash or write outside the image, and for moderate geometry the clipped polyline
// and Bezier drawing must equal the step-by-step rasterisation through a point list.

#include "support/draw_reference.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/bezierpath.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/pointlist.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Hands out the input bytes in order and returns zero once they run out, so an input of any length
// still yields a full set of parameters.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Packs four bytes, lowest first, into a bit pattern and reinterprets it as a float, so NaN,
    // the infinities, denormals and huge values can all occur.
    float anyFloat()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Mostly moderate values in [-200, 200) with quarter steps, sometimes raw bit patterns.
    float coord()
    {
        // About one call in sixteen takes a raw bit pattern; otherwise two bytes give v in
        // 0..65535, and v % 1600 times 0.25 minus 200 lands in [-200, 199.75]; for example, bytes
        // 16 and 0 give v = 16, then 4 - 200 = -196.
        if (byte() < 16)
            return anyFloat();
        int v = int(byte()) | (int(byte()) << 8);
        return float(v % 1600) * 0.25f - 200.0f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Every stepped value from coord passes this test, so only raw bit patterns make the geometry
// count as not moderate and skip the comparison.
bool moderate(float v)
{
    return std::isfinite(v) && std::fabs(v) < 400.0f;
}

// referenceBezierLists fills both lists, but only the kept points are plotted, with the byte
// colour in normal mode.
void referenceBezier(IntImage* img, const BezierPath& path, const uint8_t c[4])
{
    PointList raw, kept;
    referenceBezierLists(path, raw, kept);
    kept.plot(c, img, DRAW_MODE_NORMAL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Threads only add start-up cost on images this small.
    static const bool serial = (setParallelThreadCount(1), true);
    (void)serial;
    Reader in(data, size);
    // Each side is 1..48, so the image is never empty.
    const int w = 1 + in.byte() % 48, h = 1 + in.byte() % 48;
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    // Gives every byte a known, varied value (i * 37 + 11, wrapped to a byte), so any stray or
    // wrongly blended write shows up in the byte comparison.
    for (size_t i = 0; i < img.byteCount(); ++i)
        img.data[i] = uint8_t(i * 37 + 11);
    const uint8_t cb[4] = {200, 100, 50, 255};
    // The same colour as cb in double form; the 1e-9 keeps each channel just above k/255.
    const ColorRGBAd colour{200 / 255.0 + 1e-9, 100 / 255.0 + 1e-9, 50 / 255.0 + 1e-9, 1.0};
    const int op = in.byte() % 5;
    if (op == 0) {
        // Zero to five points; z is nonzero only when a byte falls below 40.
        std::vector<Vec3> pts(size_t(in.byte() % 6));
        bool mild = true;
        for (Vec3& p : pts) {
            p = Vec3{in.coord(), in.coord(), in.byte() < 40 ? in.coord() : 0.0f};
            mild = mild && moderate(p.x) && moderate(p.y) && moderate(p.z);
        }
        // A raw float in about 20 of 256 cases, otherwise a byte times 0.25, i.e. 0..63.75, which
        // always passes the width test below.
        const float width = in.byte() < 20 ? in.anyFloat() : float(in.byte()) * 0.25f;
        const int mode = in.byte() % 4;
        // The copy is taken before drawing, so both images start from the same pixels.
        IntImage reference = img;
        IntImage::drawPolyline(&img, pts, colour, width, mode);
        if (mild && std::isfinite(width) && width < 64.0f) {
            referencePolyline(&reference, pts, width, mode, cb);
            // Any differing byte aborts, which the fuzzer reports as a crash.
            if (std::memcmp(reference.data, img.data, img.byteCount()) != 0)
                std::abort();
        }
    } else if (op == 1) {
        BezierPath path;
        path.closed = in.byte() & 1;
        bool mild = true;
        for (int i = 0, n = in.byte() % 5; i < n; ++i) {
            BezierNode node;
            node.pos = Point2f{in.coord(), in.coord()};
            // About a quarter of the nodes get both handles on their position.
            if (in.byte() < 64) {
                node.inHandle = node.outHandle = node.pos;
            } else {
                node.inHandle = Point2f{in.coord(), in.coord()};
                node.outHandle = Point2f{in.coord(), in.coord()};
            }
            for (float v :
                 {node.pos.x, node.pos.y, node.inHandle.x, node.inHandle.y, node.outHandle.x, node.outHandle.y})
                mild = mild && moderate(v);
            path.nodes.push_back(node);
        }
        IntImage reference = img;
        IntImage::drawBezierPath(&img, path, colour, 0);
        if (mild) {
            referenceBezier(&reference, path, cb);
            if (std::memcmp(reference.data, img.data, img.byteCount()) != 0)
                std::abort();
        }
    } else if (op == 2) {
        // NaN maps to 0, and everything else is clamped to ±2e9 before the cast, which keeps it
        // inside the int range.
        auto toInt = [](float v) { return std::isnan(v) ? 0 : int(std::max(-2e9f, std::min(2e9f, v))); };
        const int x = toInt(in.coord()), y = toInt(in.coord());
        // hardness is a raw float in about 30 of 256 cases, otherwise in [0, 1].
        const float r = in.coord(), ry = in.coord(), hardness = in.byte() < 30 ? in.anyFloat() : in.byte() / 255.0f;
        img.drawDab(x, y, colour, r, ry, hardness, in.byte() % 4);
    } else if (op == 3) {
        // fillRect receives four raw 32-bit ints, so negative, reversed and extreme rectangles all
        // occur.
        int v[4];
        for (int& k : v) {
            uint32_t bits =
                uint32_t(in.byte()) | uint32_t(in.byte()) << 8 | uint32_t(in.byte()) << 16 | uint32_t(in.byte()) << 24;
            std::memcpy(&k, &bits, 4);
        }
        img.fillRect(v[0], v[1], v[2], v[3], colour, in.byte() % 4);
    } else {
        // Each pixel gets 0 or 1 in one of its four channels, so neighbouring pixels differ
        // slightly, which is what the flood fill has to tell apart.
        for (int i = 0; i < w * h; ++i)
            img.data[size_t(i) * 4 + (in.byte() & 3)] = in.byte() & 1;
        // The seed is a byte minus 8, i.e. -8..247, so it often lies outside an image of at most
        // 48 pixels.
        img.floodFill(int(in.byte()) - 8, int(in.byte()) - 8, colour);
    }
    return 0;
}
