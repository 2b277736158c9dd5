// Hard-edged drawing primitives: point lists, circle and line rasterisers, thick polylines and
// pixel-exact Bezier outlines, written into 8-bit RGBA images in one of the drawing modes.
//
// drawPolyline and drawBezierPath clip before they rasterise: a stroke dragged far off the
// canvas or a huge width must neither take time proportional to its size nor overflow. Lines
// and circles are therefore walked in closed form (the state of the incremental rasterisers at
// any step can be computed directly), producing exactly the pixels and row spans the
// incremental versions in rasterizeLine and rasterizeCircle would, but only for rows near the
// image.

#include "tarrowind_std_core/data/twcheck.h"
#include "tarrowind_std_core/graphics/bezierpath.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/pointlist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Pixel coordinates are kept within +-2^29, so every product below fits in 64 bits.
constexpr int64_t COORD_LIMIT = int64_t(1) << 29;

// Not-a-number coordinates are sent far off the image.
float floorClamp(float v)
{
    if (std::isnan(v))
        return -float(COORD_LIMIT);
    float f = std::floor(v);
    const float lim = float(COORD_LIMIT);
    return f < -lim ? -lim : (f > lim ? lim : f);
}

int64_t floorCoord(float v)
{
    return int64_t(floorClamp(v));
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

uint8_t colourByte(double c)
{
    double v = c * 255.0;
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return uint8_t(int(v));
}

void colourBytes(const ColorRGBAd& c, uint8_t out[4])
{
    out[0] = colourByte(c.r);
    out[1] = colourByte(c.g);
    out[2] = colourByte(c.b);
    out[3] = colourByte(c.a);
}

void checkRgba8(IntImage* img)
{
    TW_CHECK(img->getPixelFormat() == IntImage::INT_IMG_RGBA && img->getBitDepth() == IntImage::INT_IMG_8);
}

// Point writing of plot: erase clears the whole pixel.
inline void plotPixel(uint8_t* px, const uint8_t c[4], int mode)
{
    switch (mode) {
    case DRAW_MODE_NORMAL: px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = c[3]; break;
    case DRAW_MODE_ERASE: px[0] = px[1] = px[2] = px[3] = 0; break;
    case DRAW_MODE_COLOR_ONLY: px[0] = c[0], px[1] = c[1], px[2] = c[2]; break;
    default: break;
    }
}

// Span writing of fillSpans: erase clears only the alpha.
inline void spanPixel(uint8_t* px, const uint8_t c[4], int mode)
{
    switch (mode) {
    case DRAW_MODE_NORMAL: px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = c[3]; break;
    case DRAW_MODE_ERASE: px[3] = 0; break;
    case DRAW_MODE_COLOR_ONLY: px[0] = c[0], px[1] = c[1], px[2] = c[2]; break;
    default: break;
    }
}

int64_t isqrt(int64_t n)
{
    int64_t s = int64_t(std::sqrt(double(n)));
    while (s > 0 && s * s > n)
        --s;
    while ((s + 1) * (s + 1) <= n)
        ++s;
    return s;
}

int64_t floorDiv(int64_t a, int64_t b)  // b > 0
{
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The incremental circle: a midpoint variant that starts one step outside. plot(x, y) gets the
// eight octant points of every step in order.
template <typename Emit>
void walkCircle(int64_t cx, int64_t cy, int64_t radius, Emit&& plot)
{
    int64_t x = radius + 1, y = 0, err = 0;
    bool first = true;
    while (x >= y) {
        const int64_t px = first ? radius : x;
        first = false;
        plot(cx + px, cy + y);
        plot(cx + y, cy + px);
        plot(cx - y, cy + px);
        plot(cx - px, cy + y);
        plot(cx - px, cy - y);
        plot(cx - y, cy - px);
        plot(cx + y, cy - px);
        plot(cx + px, cy - y);
        if (err <= 0) {
            ++y;
            err += 2 * y + 1;
        }
        if (err > 0) {
            --x;
            err -= 2 * x + 1;
        }
    }
}

// The incremental line between floored end points, from the end with the smaller x (smaller y
// when steep); steep lines step x on D > 0, flat ones y on D >= 0.
template <typename Emit>
void walkLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Emit&& plot)
{
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    const int64_t step = ((dx > 0 && dy > 0) || (dx < 0 && dy < 0)) ? 1 : -1;
    if (ax < ay) {
        int64_t x = y0 <= y1 ? x0 : x1, y = std::min(y0, y1);
        const int64_t yEnd = std::max(y0, y1);
        int64_t d = 2 * ax - ay;
        plot(x, y);
        while (y < yEnd) {
            ++y;
            if (d > 0) {
                x += step;
                d += 2 * ax - 2 * ay;
            } else {
                d += 2 * ax;
            }
            plot(x, y);
        }
    } else {
        int64_t x = std::min(x0, x1), y = x0 <= x1 ? y0 : y1;
        const int64_t xEnd = std::max(x0, x1);
        int64_t d = 2 * ay - ax;
        plot(x, y);
        while (x < xEnd) {
            ++x;
            if (d < 0) {
                d += 2 * ay;
            } else {
                y += step;
                d += 2 * ay - 2 * ax;
            }
            plot(x, y);
        }
    }
}

// The line of rasterizeLine in closed form: point k (0..steps) of the walk from its start end.
struct LineWalk {
    int64_t xs = 0, ys = 0;  // start: the end with the smaller x (smaller y for steep lines)
    int64_t ax = 0, ay = 0;
    int64_t step = 1;  // direction of the minor coordinate
    bool steep = false;
    int64_t steps = 0;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the floored ends as given

    LineWalk(float fx0, float fy0, float fx1, float fy1)
        : x0(floorCoord(fx0)), y0(floorCoord(fy0)), x1(floorCoord(fx1)), y1(floorCoord(fy1))
    {
        int64_t dx = x1 - x0, dy = y1 - y0;
        ax = std::llabs(dx);
        ay = std::llabs(dy);
        step = ((dx > 0 && dy > 0) || (dx < 0 && dy < 0)) ? 1 : -1;
        steep = ax < ay;
        bool firstIsStart = steep ? y0 <= y1 : x0 <= x1;
        xs = firstIsStart ? x0 : x1;
        ys = firstIsStart ? y0 : y1;
        steps = steep ? ay : ax;
    }

    // Minor-axis offset after k steps: the number of minor steps Bresenham's decision has taken.
    int64_t minor(int64_t k) const
    {
        if (steep)
            return ax == 0 ? 0 : floorDiv(2 * ax * k + ay - 1, 2 * ay);
        return ax == 0 ? 0 : floorDiv(2 * ay * k + ax, 2 * ax);
    }
    int64_t x(int64_t k) const { return steep ? xs + step * minor(k) : xs + k; }
    int64_t y(int64_t k) const { return steep ? ys + k : ys + step * minor(k); }

    // The steps k whose coordinate (x or y) lies in [lo, hi]; false when there are none.
    bool range(bool alongX, int64_t lo, int64_t hi, int64_t& kA, int64_t& kB) const
    {
        auto coord = [&](int64_t k) { return alongX ? x(k) : y(k); };
        // The coordinate is monotone in k; g is it oriented to be non-decreasing.
        int64_t dir = coord(steps) >= coord(0) ? 1 : -1;
        auto g = [&](int64_t k) { return dir * coord(k); };
        int64_t gl = dir > 0 ? lo : -hi;
        int64_t gh = dir > 0 ? hi : -lo;
        if (g(steps) < gl || g(0) > gh)
            return false;
        int64_t a = 0, b = steps;  // first k with g(k) >= gl
        while (a < b) {
            int64_t m = a + (b - a) / 2;
            if (g(m) >= gl)
                b = m;
            else
                a = m + 1;
        }
        kA = a;
        a = 0, b = steps;  // last k with g(k) <= gh
        while (a < b) {
            int64_t m = a + (b - a + 1) / 2;
            if (g(m) <= gh)
                a = m;
            else
                b = m - 1;
        }
        kB = a;
        return kA <= kB;
    }
};

// The circle of rasterizeCircle in closed form. Its first-octant walk visits, for each y, the x
// values from hiX(y) down to max(S(y), y), where S(y) is the largest x with
// x^2 + y^2 + 2y <= (r + 1)^2 (the walk's error term is exactly that expression).
struct CircleWalk {
    int64_t r;
    int64_t r1sq;

    explicit CircleWalk(int64_t radius) : r(radius), r1sq((radius + 1) * (radius + 1)) {}

    int64_t S(int64_t y) const
    {
        if (y == 0)
            return r + 1;
        int64_t arg = r1sq - y * y - 2 * y;
        return arg < 0 ? -1 : isqrt(arg);
    }
    int64_t hiX(int64_t y) const  // y >= 1
    {
        int64_t s0 = S(y - 1);
        return s0 > S(y) ? s0 - 1 : s0;
    }
    // x values visited at octant row y (the first step writes radius in place of radius + 1).
    bool xRange(int64_t y, int64_t& a, int64_t& b) const
    {
        if (y < 0 || y > r + 1)
            return false;
        if (y == 0) {
            a = b = r;
            return true;
        }
        a = std::max(S(y), y);
        b = hiX(y);
        return a <= b;
    }
    // Octant rows y >= 1 at which the value v is visited.
    bool yRange(int64_t v, int64_t& a, int64_t& b) const
    {
        if (v < 1 || hiX(1) < v)
            return false;
        int64_t lo = 1, hi = r + 1;  // first y with S(y) <= v (S(r + 1) is -1)
        while (lo < hi) {
            int64_t m = lo + (hi - lo) / 2;
            if (S(m) <= v)
                hi = m;
            else
                lo = m + 1;
        }
        a = lo;
        lo = 1, hi = r + 1;  // last y with hiX(y) >= v
        while (lo < hi) {
            int64_t m = lo + (hi - lo + 1) / 2;
            if (hiX(m) >= v)
                lo = m;
            else
                hi = m - 1;
        }
        b = std::min(lo, v);
        return a <= b;
    }
};

// Per-row result of a segment restricted to the image rows: the point runs for plotting and the
// smallest and largest x for span filling (x clamped to [-1, width], which fills the same).
class SpanCollector {
public:
    SpanCollector(int width, int height, int64_t rowStart, int64_t rowEnd)
        : width_(width), rowStart_(rowStart), rowEnd_(rowEnd), lo_(size_t(rowEnd - rowStart + 1), width),
          hi_(size_t(rowEnd - rowStart + 1), -1), smallLimit_(4 * int64_t(std::max(width, height)) + 64)
    {
    }

    int64_t rowStart() const { return rowStart_; }
    int64_t rowEnd() const { return rowEnd_; }

    void add(int64_t row, int64_t c0, int64_t c1)
    {
        if (row < rowStart_ || row > rowEnd_)
            return;
        if (c0 > c1)
            std::swap(c0, c1);
        size_t i = size_t(row - rowStart_);
        lo_[i] = std::min(lo_[i], int32_t(clamp64(c0, -1, width_)));
        hi_[i] = std::max(hi_[i], int32_t(clamp64(c1, -1, width_) + 1));
        int64_t a = std::max<int64_t>(c0, 0), b = std::min<int64_t>(c1, width_ - 1);
        if (a <= b)
            runs_.push_back(Run{int32_t(row), int32_t(a), int32_t(b)});
    }

    // Primitives about the image's size or smaller are walked step by step; larger ones in closed
    // form, row by row over the image only.
    void addLine(const LineWalk& w)
    {
        if (w.steps <= smallLimit_) {
            walkLine(w.x0, w.y0, w.x1, w.y1, [this](int64_t x, int64_t y) { add(y, x, x); });
            return;
        }
        int64_t r0 = std::max(std::min(w.y(0), w.y(w.steps)), rowStart_);
        int64_t r1 = std::min(std::max(w.y(0), w.y(w.steps)), rowEnd_);
        for (int64_t row = r0; row <= r1; ++row) {
            int64_t kA, kB;
            if (w.range(false, row, row, kA, kB))
                add(row, w.x(kA), w.x(kB));
        }
    }

    void addCircle(int64_t cx, int64_t cy, int64_t radius)
    {
        if (radius <= smallLimit_) {
            walkCircle(cx, cy, radius, [this](int64_t x, int64_t y) { add(y, x, x); });
            return;
        }
        CircleWalk c(radius);
        int64_t r0 = std::max(cy - radius, rowStart_), r1 = std::min(cy + radius, rowEnd_);
        for (int64_t row = r0; row <= r1; ++row) {
            int64_t d = row - cy;
            int64_t a, b;
            // Octants whose walk row is the image row: (cx +- x, cy +- y).
            for (int64_t y : {d, -d}) {
                if (c.xRange(y, a, b)) {
                    add(row, cx + a, cx + b);
                    add(row, cx - b, cx - a);
                }
            }
            // Octants whose walk x is the image row: (cx +- y, cy +- x).
            for (int64_t v : {d, -d}) {
                if (c.yRange(v, a, b)) {
                    add(row, cx + a, cx + b);
                    add(row, cx - b, cx - a);
                }
                if (v == radius)
                    add(row, cx, cx);
            }
        }
    }

    void plot(uint8_t* data, const uint8_t c[4], int mode) const
    {
        for (const Run& run : runs_) {
            uint8_t* px = data + (size_t(run.row) * size_t(width_) + size_t(run.c0)) * 4;
            for (int32_t x = run.c0; x <= run.c1; ++x, px += 4)
                plotPixel(px, c, mode);
        }
    }

    void fill(uint8_t* data, const uint8_t c[4], int mode) const
    {
        for (int64_t row = rowStart_; row <= rowEnd_; ++row) {
            size_t i = size_t(row - rowStart_);
            int32_t start = std::max(lo_[i], 0), end = std::min(hi_[i], width_);
            uint8_t* px = data + (size_t(row) * size_t(width_) + size_t(std::max(start, 0))) * 4;
            for (int32_t x = start; x < end; ++x, px += 4)
                spanPixel(px, c, mode);
        }
    }

private:
    struct Run {
        int32_t row, c0, c1;
    };
    int32_t width_;
    int64_t rowStart_, rowEnd_;
    std::vector<int32_t> lo_, hi_;
    int64_t smallLimit_;
    std::vector<Run> runs_;
};

}  // namespace

// ---- Point lists and rasterisers ----

void PointList::plot(const uint8_t colour[4], IntImage* img, int drawMode) const
{
    checkRgba8(img);
    const int w = img->getWidth(), h = img->getHeight();
    uint8_t* data = img->data8();
    for (int i = 0, n = count(); i < n; ++i) {
        int32_t px = x(i), py = y(i);
        if (px >= 0 && px < w && py >= 0 && py < h)
            plotPixel(data + img->sampleIndex(px, py), colour, drawMode);
    }
}

void PointList::fillSpans(const uint8_t colour[4], IntImage* img, int drawMode) const
{
    checkRgba8(img);
    const int n = count();
    if (n < 2)
        return;
    const int w = img->getWidth(), h = img->getHeight();
    int32_t ymin = y(0), ymax = y(0);
    for (int i = 1; i < n; ++i) {
        ymin = std::min(ymin, y(i));
        ymax = std::max(ymax, y(i));
    }
    if (ymin >= h || ymax < 0)
        return;
    // Only rows inside the image can be written, so only they are tracked.
    const int32_t r0 = std::max(ymin, 0), r1 = std::min(ymax, h - 1);
    std::vector<int32_t> lo(size_t(r1 - r0 + 1), w), hi(size_t(r1 - r0 + 1), -1);
    for (int i = 0; i < n; ++i) {
        int32_t py = y(i);
        if (py < r0 || py > r1)
            continue;
        size_t k = size_t(py - r0);
        lo[k] = std::min(lo[k], x(i));
        hi[k] = std::max(hi[k], int32_t(std::min<int64_t>(int64_t(x(i)) + 1, INT32_MAX)));
    }
    uint8_t* data = img->data8();
    for (int32_t row = r0; row <= r1; ++row) {
        size_t k = size_t(row - r0);
        int32_t start = std::max(lo[k], 0), end = std::min(hi[k], w);
        for (int32_t px = start; px < end; ++px)
            spanPixel(data + img->sampleIndex(px, row), colour, drawMode);
    }
}

void rasterizeCircle(int cx, int cy, int radius, PointList& out)
{
    walkCircle(cx, cy, radius, [&out](int64_t x, int64_t y) { out.append(int32_t(x), int32_t(y)); });
}

void rasterizeLine(float fx0, float fy0, float fx1, float fy1, PointList& out)
{
    if (std::isnan(fx0) || std::isnan(fy0) || std::isnan(fx1) || std::isnan(fy1))
        return;
    walkLine(floorCoord(fx0), floorCoord(fy0), floorCoord(fx1), floorCoord(fy1),
             [&out](int64_t x, int64_t y) { out.append(int32_t(x), int32_t(y)); });
}

// ---- Thick polylines ----

void IntImage::drawPolyline(IntImage* img, const std::vector<Vec3>& points, const ColorRGBAd& colour, float width,
                            int drawMode)
{
    if (points.size() < 2)
        return;
    std::vector<Vec3> p(points.size());
    std::vector<bool> bad(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec3& q = points[i];
        bad[i] = std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z);
        p[i] = Vec3{floorClamp(q.x), floorClamp(q.y), floorClamp(q.z)};
    }
    uint8_t c[4];
    colourBytes(colour, c);
    const int64_t h = img->getHeight();

    for (size_t i = 1; i < p.size(); ++i) {
        checkRgba8(img);
        if (bad[i - 1] || bad[i])
            continue;
        const Vec3& p0 = p[i - 1];
        const Vec3& p1 = p[i];
        if (!(width > 1.0f)) {
            LineWalk line(p0.x, p0.y, p1.x, p1.y);
            int64_t r0 = std::max<int64_t>(std::min(line.y(0), line.y(line.steps)), 0);
            int64_t r1 = std::min<int64_t>(std::max(line.y(0), line.y(line.steps)), h - 1);
            if (r0 > r1)
                continue;
            SpanCollector spans(img->getWidth(), img->getHeight(), r0, r1);
            spans.addLine(line);
            spans.plot(img->data8(), c, drawMode);
            continue;
        }
        const int64_t radius = std::min<int64_t>(int64_t(std::min(width, float(COORD_LIMIT))), COORD_LIMIT);
        const int64_t c0x = int64_t(p0.x), c0y = int64_t(p0.y), c1x = int64_t(p1.x), c1y = int64_t(p1.y);
        std::vector<LineWalk> edges;
        if (p0.x != p1.x || p0.y != p1.y || p0.z != p1.z) {
            float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
            float len = std::sqrt(dx * dx + dy * dy + dz * dz);
            float ux = dx / len, uy = dy / len;
            float nx = uy * width, ny = -ux * width;
            const float ax = p0.x - nx + 0.5f, ay = p0.y - ny + 0.5f;    // p0 - n
            const float bx = p0.x + nx + 0.5f, by = p0.y + ny + 0.5f;    // p0 + n
            const float cx = p1.x + nx + 0.5f, cy = p1.y + ny + 0.5f;    // p1 + n
            const float dx2 = p1.x - nx + 0.5f, dy2 = p1.y - ny + 0.5f;  // p1 - n
            edges.emplace_back(ax, ay, bx, by);
            edges.emplace_back(bx, by, cx, cy);
            edges.emplace_back(cx, cy, dx2, dy2);
            edges.emplace_back(dx2, dy2, ax, ay);
        }
        int64_t top = std::min(c0y, c1y) - radius, bottom = std::max(c0y, c1y) + radius;
        for (const LineWalk& e : edges) {
            top = std::min({top, e.y(0), e.y(e.steps)});
            bottom = std::max({bottom, e.y(0), e.y(e.steps)});
        }
        top = std::max<int64_t>(top, 0);
        bottom = std::min<int64_t>(bottom, h - 1);
        if (top > bottom)
            continue;
        SpanCollector spans(img->getWidth(), img->getHeight(), top, bottom);
        spans.addCircle(c0x, c0y, radius);
        for (const LineWalk& e : edges)
            spans.addLine(e);
        if (!edges.empty())
            spans.addCircle(c1x, c1y, radius);
        spans.plot(img->data8(), c, drawMode);
        spans.fill(img->data8(), c, drawMode);
    }
}

// ---- Pixel-exact Bezier outlines ----

namespace {

// The part of the image (with a margin) in which the outline is rasterised pixel by pixel.
struct ClipBox {
    double x0, y0, x1, y1;
    bool outside(double minX, double minY, double maxX, double maxY) const
    {
        return maxX < x0 || minX > x1 || maxY < y0 || minY > y1;
    }
};

// Appends the points of rasterizeLine that lie in the box, in its order, together with its first
// and last point so that the list stays a walk from one end to the other.
void appendLineClipped(float x0, float y0, float x1, float y1, const ClipBox& box, PointList& out)
{
    LineWalk w(x0, y0, x1, y1);
    out.append(int32_t(w.x(0)), int32_t(w.y(0)));
    int64_t xa, xb, ya, yb;
    if (w.range(true, int64_t(std::ceil(box.x0)), int64_t(std::floor(box.x1)), xa, xb) &&
        w.range(false, int64_t(std::ceil(box.y0)), int64_t(std::floor(box.y1)), ya, yb)) {
        int64_t kA = std::max(xa, ya), kB = std::min(xb, yb);
        for (int64_t k = std::max<int64_t>(kA, 1); k <= kB && k < w.steps; ++k)
            out.append(int32_t(w.x(k)), int32_t(w.y(k)));
    }
    if (w.steps > 0)
        out.append(int32_t(w.x(w.steps)), int32_t(w.y(w.steps)));
}

struct Dpt {
    double x, y;
};

Dpt dlerp(const Dpt& a, const Dpt& b, double t)
{
    return Dpt{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Blossom of the cubic: the control points of the piece between u and w are f(u,u,u),
// f(u,u,w), f(u,w,w) and f(w,w,w).
Dpt blossom(const Dpt p[4], double u, double v, double w)
{
    Dpt a0 = dlerp(p[0], p[1], u), a1 = dlerp(p[1], p[2], u), a2 = dlerp(p[2], p[3], u);
    Dpt b0 = dlerp(a0, a1, v), b1 = dlerp(a1, a2, v);
    return dlerp(b0, b1, w);
}

class CurveSampler {
public:
    CurveSampler(const BezierPath& path, int segment, int64_t samples, const ClipBox& box, PointList& out)
        : path_(path), segment_(segment), step_(1.0f / float(samples - 1)), box_(box), out_(out)
    {
        const BezierNode& a = path.nodes[size_t(segment)];
        const BezierNode& b = path.nodes[size_t((segment + 1) % path.count())];
        ctrl_[0] = Dpt{a.pos.x, a.pos.y};
        ctrl_[1] = Dpt{a.outHandle.x, a.outHandle.y};
        ctrl_[2] = Dpt{b.inHandle.x, b.inHandle.y};
        ctrl_[3] = Dpt{b.pos.x, b.pos.y};
        double m = 0.0;
        for (const Dpt& q : ctrl_)
            m = std::max({m, std::fabs(q.x), std::fabs(q.y)});
        // Float evaluation of far-away curves strays by a few units in 10^7; beyond that the
        // samples carry no pixel precision anyway, so the allowance stays bounded.
        slack_ = std::min(1e-6 * m, 64.0);
    }

    void run(int64_t samples)
    {
        prev_ = at(0);
        appendLineClipped(prev_.x, prev_.y, prev_.x, prev_.y, box_, out_);
        walk(0, samples - 1);
    }

private:
    Point2f at(int64_t l) const { return path_.pointAt(segment_, float(l) * step_); }

    // Lines from sample l0 (already the previous sample) through sample l1.
    void walk(int64_t l0, int64_t l1)
    {
        if (l1 - l0 <= 32) {
            for (int64_t l = l0 + 1; l <= l1; ++l) {
                Point2f cur = at(l);
                appendLineClipped(prev_.x, prev_.y, cur.x, cur.y, box_, out_);
                prev_ = cur;
            }
            return;
        }
        double u = double(float(l0) * step_), w = double(float(l1) * step_);
        Dpt q[4] = {blossom(ctrl_, u, u, u), blossom(ctrl_, u, u, w), blossom(ctrl_, u, w, w), blossom(ctrl_, w, w, w)};
        double minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
        bool undefined = false;
        for (const Dpt& d : q) {
            minX = std::min(minX, d.x), maxX = std::max(maxX, d.x);
            minY = std::min(minY, d.y), maxY = std::max(maxY, d.y);
            undefined = undefined || std::isnan(d.x) || std::isnan(d.y);
        }
        if (undefined || box_.outside(minX - slack_, minY - slack_, maxX + slack_, maxY + slack_)) {
            // Every sample in between lies far outside the image: keep only the walk's end.
            Point2f cur = at(l1);
            out_.append(int32_t(floorCoord(cur.x)), int32_t(floorCoord(cur.y)));
            prev_ = cur;
            return;
        }
        int64_t mid = l0 + (l1 - l0) / 2;
        walk(l0, mid);
        walk(mid, l1);
    }

    const BezierPath& path_;
    int segment_;
    float step_;
    ClipBox box_;
    PointList& out_;
    Dpt ctrl_[4];
    double slack_ = 0.0;
    Point2f prev_;
};

}  // namespace

void IntImage::drawBezierPath(IntImage* img, const BezierPath& path, const ColorRGBAd& colour, int)
{
    const int n = path.count();
    if (n == 0)
        return;
    // Pixels this far outside the image are not walked one by one.
    const double margin = 16.0;
    const ClipBox box{-margin, -margin, img->getWidth() - 1 + margin, img->getHeight() - 1 + margin};

    PointList list;
    list.append(int32_t(floorCoord(path.nodes[0].pos.x)), int32_t(floorCoord(path.nodes[0].pos.y)));
    if (n > 1) {
        const int segments = path.isClosed() ? n : n - 1;
        for (int j = 0; j < segments; ++j) {
            const Point2f& a = path.nodes[size_t(j)].pos;
            const Point2f& b = path.nodes[size_t((j + 1) % n)].pos;
            if (path.isSegmentStraight(j)) {
                appendLineClipped(a.x, a.y, b.x, b.y, box, list);
                continue;
            }
            double length = 0.0;
            Point2f prev = path.pointAt(j, 0.0f);
            for (int k = 1; k <= 9; ++k) {
                Point2f cur = path.pointAt(j, float(double(k) * 0.1));
                double dx = double(cur.x) - double(prev.x), dy = double(cur.y) - double(prev.y);
                length += std::sqrt(dx * dx + dy * dy);
                prev = cur;
            }
            // An infinite or undefined length (handles at infinity) samples only the ends. Curves
            // millions of pixels long lie where float samples no longer resolve pixels; their
            // sample count is capped so that the part crossing the image stays cheap to walk.
            double half = 0.5 * length;
            const double maxSamples = double(int64_t(1) << 22);
            int64_t samples = !(half >= 3.0) || !std::isfinite(half) ? 3 : int64_t(std::min(half, maxSamples));
            CurveSampler(path, j, samples, box, list).run(samples);
        }

        // Consecutive duplicates go, then inner corners of L-shaped steps.
        PointList dedup;
        dedup.reserve(size_t(list.count()));
        for (int i = 0; i < list.count(); ++i) {
            if (i > 0 && list.x(i) == list.x(i - 1) && list.y(i) == list.y(i - 1))
                continue;
            dedup.append(list.x(i), list.y(i));
        }
        PointList kept;
        kept.reserve(size_t(dedup.count()));
        const int m = dedup.count();
        for (int i = 0; i < m; ++i) {
            if (i > 0 && i < m - 1) {
                const int last = kept.count() - 1;
                int32_t ax = kept.x(last), ay = kept.y(last);
                int32_t cx = dedup.x(i), cy = dedup.y(i);
                int32_t bx = dedup.x(i + 1), by = dedup.y(i + 1);
                if ((cx == ax && cy == by) || (cy == ay && cx == bx))
                    continue;
            }
            kept.append(dedup.x(i), dedup.y(i));
        }
        list = std::move(kept);
    }
    for (const BezierNode& node : path.nodes)
        list.append(int32_t(floorCoord(node.pos.x)), int32_t(floorCoord(node.pos.y)));

    uint8_t c[4];
    colourBytes(colour, c);
    list.plot(c, img, DRAW_MODE_NORMAL);
}
