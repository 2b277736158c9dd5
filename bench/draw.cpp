// Drawing primitives: brush strokes (clipped closed-form rasterisation against the plain point-list
// rasterisation it reproduces), Bezier outlines, dabs and flood fill.

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/bezierpath.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/pointlist.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

IntImage blank(int w, int h)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{1, 1, 1, 1}, false);
    return img;
}

// A wandering brush stroke of short segments, as mouse moves produce them.
std::vector<Vec3> stroke(int count, float span, float offset)
{
    // The fixed seed gives every run, and both stroke benchmarks, the same stroke. Each point
    // moves x by a uniform step in -6 to 6 plus 2, so the stroke drifts right about 2 pixels a
    // point: 200 points from x = 256 end near x = 656 on average, inside the 1024 canvas.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> step(-6.0f, 6.0f);
    std::vector<Vec3> pts;
    float x = span * 0.5f + offset, y = span * 0.5f;
    for (int i = 0; i < count; ++i) {
        x += step(rng) + 2.0f;
        y += step(rng);
        pts.push_back(Vec3{x, y, 0});
    }
    return pts;
}

// The same stroke through explicit point lists (every point of every circle and edge).
void pointListStroke(IntImage* img, const std::vector<Vec3>& points, float width)
{
    const uint8_t c[4] = {255, 0, 0, 255};
    for (size_t i = 1; i < points.size(); ++i) {
        // Both ends are floored to whole pixels, so the int casts given to rasterizeCircle match
        // the quad corners built from the same values.
        Vec3 p0{std::floor(points[i - 1].x), std::floor(points[i - 1].y), 0};
        Vec3 p1{std::floor(points[i].x), std::floor(points[i].y), 0};
        PointList list;
        rasterizeCircle(int(p0.x), int(p0.y), int(width), list);
        float dx = p1.x - p0.x, dy = p1.y - p0.y;
        float len = std::sqrt(dx * dx + dy * dy);
        // A repeated point gives a zero-length segment; it adds only the start circle and skips
        // the quad, which would otherwise divide by zero.
        if (len > 0) {
            // The normal is scaled to the width on each side of the centreline: for a segment
            // along +x (dx = len, dy = 0) it is (0, -width), so the quad is 2 * width thick.
            float nx = dy / len * width, ny = -dx / len * width;
            // The fifth corner repeats the first, so the four edges drawn below close the outline.
            const float q[5][2] = {{p0.x - nx, p0.y - ny},
                                   {p0.x + nx, p0.y + ny},
                                   {p1.x + nx, p1.y + ny},
                                   {p1.x - nx, p1.y - ny},
                                   {p0.x - nx, p0.y - ny}};
            for (int e = 0; e < 4; ++e)
                rasterizeLine(q[e][0] + 0.5f, q[e][1] + 0.5f, q[e + 1][0] + 0.5f, q[e + 1][1] + 0.5f, list);
            rasterizeCircle(int(p1.x), int(p1.y), int(width), list);
        }
        // Each segment builds its own list and draws it before the next one, so pixels where
        // segments overlap at a joint are drawn again.
        list.plot(c, img, DRAW_MODE_NORMAL);
        list.fillSpans(c, img, DRAW_MODE_NORMAL);
    }
}

// The same image is reused across iterations, so each stroke is drawn over the previous ones; the
// argument is the width.
void BM_Polyline(benchmark::State& state)
{
    const float width = float(state.range(0));
    IntImage img = blank(1024, 1024);
    const std::vector<Vec3> pts = stroke(200, 512, 0);
    for (auto _ : state) {
        IntImage::drawPolyline(&img, pts, ColorRGBAd{1, 0, 0, 1}, width, DRAW_MODE_NORMAL);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Polyline)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

// Its rows share the widths 4, 16 and 64 with BM_Polyline, which give the side-by-side comparison.
void BM_PolylinePointList(benchmark::State& state)
{
    const float width = float(state.range(0));
    IntImage img = blank(1024, 1024);
    const std::vector<Vec3> pts = stroke(200, 512, 0);
    for (auto _ : state) {
        pointListStroke(&img, pts, width);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PolylinePointList)->Arg(4)->Arg(16)->Arg(64);

// A stroke dragged 10^6 pixels past the canvas with a wide brush.
void BM_PolylineFarOffCanvas(benchmark::State& state)
{
    IntImage img = blank(1024, 1024);
    // Only the first segment starts inside the canvas; the rest of the geometry lies up to
    // millions of pixels outside it.
    const std::vector<Vec3> pts = {Vec3{500, 500, 0}, Vec3{1e6f, 3e5f, 0}, Vec3{-2e6f, 7e5f, 0}};
    for (auto _ : state) {
        IntImage::drawPolyline(&img, pts, ColorRGBAd{1, 0, 0, 1}, 300.0f, DRAW_MODE_NORMAL);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PolylineFarOffCanvas);

void BM_BezierOutline(benchmark::State& state)
{
    IntImage img = blank(1024, 1024);
    BezierPath path;
    for (int i = 0; i < 8; ++i) {
        // The eight nodes sit 0.785398 rad (a quarter of pi) apart on a circle of radius 400
        // around (512, 512), covering the full turn.
        float a = float(i) * 0.785398f;
        BezierNode n;
        n.pos = Point2f{512 + 400 * std::cos(a), 512 + 400 * std::sin(a)};
        // The handles lie on the tangent, 150 pixels from the node: at a = 0 the node is (912,
        // 512), its in-handle (912, 362) and its out-handle (912, 662).
        n.inHandle = Point2f{n.pos.x + 150 * std::sin(a), n.pos.y - 150 * std::cos(a)};
        n.outHandle = Point2f{n.pos.x - 150 * std::sin(a), n.pos.y + 150 * std::cos(a)};
        path.nodes.push_back(n);
    }
    path.closed = true;
    for (auto _ : state) {
        IntImage::drawBezierPath(&img, path, ColorRGBAd{0, 0, 1, 1}, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BezierOutline);

void BM_Dab(benchmark::State& state)
{
    // Argument 1 gives one thread and argument 0 is passed as it stands; the count is set back to
    // 0 after the loop, so later benchmarks in the process do not inherit 1.
    setParallelThreadCount(int(state.range(0)));
    IntImage img = blank(2048, 2048);
    for (auto _ : state) {
        img.drawDab(1024, 1024, ColorRGBAd{1, 0, 0, 0.5}, 900, 700, 0.4f, DRAW_MODE_NORMAL);
        benchmark::ClobberMemory();
    }
    setParallelThreadCount(0);
}
BENCHMARK(BM_Dab)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FloodFill(benchmark::State& state)
{
    IntImage img = blank(2048, 2048);
    // The colour alternates (white, then red, blue, red and so on), so every fill meets pixels of
    // a colour other than its own.
    bool red = true;
    for (auto _ : state) {
        img.floodFill(5, 5, red ? ColorRGBAd{1, 0, 0, 1} : ColorRGBAd{0, 0, 1, 1});
        red = !red;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloodFill)->Unit(benchmark::kMillisecond);

void BM_FillRect(benchmark::State& state)
{
    IntImage img = blank(2048, 2048);
    for (auto _ : state) {
        // The rectangle starts at -10 and reaches 2990 on both axes, past every edge of the 2048
        // canvas, so the fill is clipped on all four sides and covers the whole image.
        img.fillRect(-10, -10, 3000, 3000, ColorRGBAd{0.2, 0.4, 0.6, 1}, DRAW_MODE_NORMAL);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillRect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
