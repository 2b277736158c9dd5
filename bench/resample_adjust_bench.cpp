// Resampling, the distance transform and the four image adjustments on large images, with one
// thread and with all threads (argument 0). The distance transform is checked for exactness on
// its 2048 x 2048 inputs before it is timed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/intimagemod.h"

namespace {

// Fills every sample with the low bits of a seeded std::mt19937, so each seed always gives the
// same picture. Any depth other than INT_IMG_8 is filled through data16() as 16-bit samples.
IntImage randomImage(int w, int h, int depth, unsigned seed)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, depth);
    std::mt19937 rng(seed);
    if (depth == IntImage::INT_IMG_8)
        for (size_t i = 0; i < img.sampleCount(); ++i)
            img.data8()[i] = uint8_t(rng());
    else
        for (size_t i = 0; i < img.sampleCount(); ++i)
            img.data16()[i] = uint16_t(rng());
    return img;
}

// Sets the pool size from argument 0 and leaves it set when the benchmark ends. The distance
// transform benchmark never calls this.
void threadsFromArg(const benchmark::State& state)
{
    setParallelThreadCount(int(state.range(0)));
}

// Each of the 512 x 512 destination pixels covers an 8 x 8 block of the 4096 x 4096 source, so 64
// source pixels per output. The items counted are destination pixels.
void BM_ResampleDown4096To512(benchmark::State& state)
{
    const IntImage src = randomImage(4096, 4096, IntImage::INT_IMG_8, 1);
    IntImage dst(512, 512, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    threadsFromArg(state);
    for (auto _ : state) {
        dst.resampleFrom(src);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}

void BM_ResampleUp128To4096(benchmark::State& state)
{
    const IntImage src = randomImage(128, 128, IntImage::INT_IMG_8, 2);
    IntImage dst(4096, 4096, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    threadsFromArg(state);
    for (auto _ : state) {
        dst.resampleFrom(src);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * 4096 * 4096);
}

// ---- distance transform ----

constexpr int DT_SIDE = 2048;

// Random discs of random sizes: large empty gaps and large filled areas.
IntImage discMask(unsigned seed, int discs)
{
    IntImage img(DT_SIDE, DT_SIDE, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    std::mt19937 rng(seed);
    for (int i = 0; i < discs; ++i) {
        // The radius is 1 to 60 and a centre may lie near an edge. The loop bounds below clip each
        // disc to the picture, and only the alpha byte is written.
        const int cx = int(rng() % DT_SIDE), cy = int(rng() % DT_SIDE), r = 1 + int(rng() % 60);
        for (int y = std::max(0, cy - r); y < std::min(DT_SIDE, cy + r + 1); ++y)
            for (int x = std::max(0, cx - r); x < std::min(DT_SIDE, cx + r + 1); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    img.data8()[img.sampleIndex(x, y) + 3] = 255;
    }
    return img;
}

// Exact squared distance of every pixel to the nearest target. Few targets: every target is
// tried. Many targets: square rings are searched around the pixel until no closer target can
// exist. Independent of the transform under test.
std::vector<double> exactDistances(const std::vector<char>& target)
{
    const int n = DT_SIDE;
    std::vector<int> tx, ty;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (target[size_t(y) * n + x]) {
                tx.push_back(x);
                ty.push_back(y);
            }
    // Trying every target costs one visit per target for each pixel. It is used up to 256 targets;
    // above that the ring search is cheaper.
    const bool fewTargets = tx.size() <= 256;
    std::vector<double> out(size_t(n) * n);
    // Each row is handled by one task and writes only its own slots of out. best and visit are
    // local to each pixel, so the rows share no mutable state.
    parallelFor(0, n, [&](int y) {
        for (int x = 0; x < n; ++x) {
            double best = std::numeric_limits<double>::infinity();
            auto visit = [&](int px, int py) {
                // Ring positions outside the picture are skipped, so rings around border pixels
                // need no clipping.
                if (px < 0 || py < 0 || px >= n || py >= n || !target[size_t(py) * n + px])
                    return;
                best = std::min(best, double(px - x) * (px - x) + double(py - y) * (py - y));
            };
            if (fewTargets) {
                for (size_t t = 0; t < tx.size(); ++t)
                    visit(tx[t], ty[t]);
            } else {
                // Every pixel on ring r lies r steps away along one axis, so its squared distance
                // is at least r². Once r² reaches best, no outer ring can be closer. For a target
                // at offset (3, 4), ring 4 finds it and sets best to 25; at r = 5 the test 25 < 25
                // fails and the search stops. With no target, the search runs to n and best stays
                // infinite.
                for (int r = 0; r < n && double(r) * r < best; ++r) {
                    if (r == 0) {
                        visit(x, y);
                        continue;
                    }
                    for (int px = x - r; px <= x + r; ++px) {
                        visit(px, y - r);
                        visit(px, y + r);
                    }
                    // The side columns skip the corner rows, which the loop above already visited.
                    for (int py = y - r + 1; py <= y + r - 1; ++py) {
                        visit(x - r, py);
                        visit(x + r, py);
                    }
                }
            }
            out[size_t(y) * n + x] = best;
        }
    });
    return out;
}

// Alpha 255 where `opaque` holds, 0 elsewhere.
template <typename F>
IntImage maskOf(const F& opaque)
{
    IntImage img(DT_SIDE, DT_SIDE, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < DT_SIDE; ++y)
        for (int x = 0; x < DT_SIDE; ++x) {
            const uint8_t a = opaque(x, y) ? 255 : 0;
            const uint8_t p[4] = {0, 0, 0, a};
            img.setPixel8(x, y, p);
        }
    return img;
}

bool checkExact(IntImage& img, bool inside)
{
    std::vector<char> target(size_t(DT_SIDE) * DT_SIDE);
    for (size_t i = 0; i < target.size(); ++i)
        target[i] = (img.data8()[i * 4 + 3] >= 128) != inside;
    const std::vector<double> expected = exactDistances(target);
    std::vector<float> out;
    img.distanceTransform(out, inside, 128);
    const double INF = double(DT_SIDE) * DT_SIDE + 1;
    for (size_t i = 0; i < out.size(); ++i) {
        // Squared distances are integers. 2048² = 4,194,304 is below 2^24, so a float can hold
        // them exactly and exact equality is required. Expectations at or above INF, including the
        // infinity of a mask with no targets, only need out at or above INF.
        const bool ok = expected[i] < INF ? out[i] == float(expected[i]) : out[i] >= float(INF);
        if (!ok) {
            // Only the first differing pixel is reported.
            std::fprintf(stderr, "distance transform differs at pixel %zu: %f, expected %f\n", i, double(out[i]),
                         expected[i]);
            return false;
        }
    }
    return true;
}

// Exactness on 2048 x 2048: a dense random mask (both directions), 64 scattered points and 64
// scattered holes (distances up to about a thousand pixels).
void checkDistanceTransformOnce()
{
    // The benchmark is registered with two arguments, and this flag keeps the slow check to the
    // first call.
    static bool checked = false;
    if (checked)
        return;
    std::mt19937 rng(8);
    std::vector<char> noise(size_t(DT_SIDE) * DT_SIDE);
    for (char& c : noise)
        c = rng() % 100 < 3;
    IntImage dense = maskOf([&](int x, int y) { return noise[size_t(y) * DT_SIDE + x] != 0; });
    std::vector<char> points(size_t(DT_SIDE) * DT_SIDE);
    for (int i = 0; i < 64; ++i)
        points[size_t(rng() % DT_SIDE) * DT_SIDE + rng() % DT_SIDE] = 1;
    IntImage scattered = maskOf([&](int x, int y) { return points[size_t(y) * DT_SIDE + x] != 0; });
    IntImage holes = maskOf([&](int x, int y) { return points[size_t(y) * DT_SIDE + x] == 0; });
    if (!checkExact(dense, false) || !checkExact(dense, true) || !checkExact(scattered, false) ||
        !checkExact(holes, true)) {
        std::fprintf(stderr, "the distance transform is not exact\n");
        // Aborting ends the whole run, so no timing is reported for a transform that gave a wrong
        // answer.
        std::abort();
    }
    std::fprintf(stderr, "distance transform checked exact on 2048 x 2048 masks\n");
    checked = true;
}

void BM_DistanceTransform2048(benchmark::State& state)
{
    checkDistanceTransformOnce();
    IntImage img = discMask(3, 400);
    std::vector<float> out;
    for (auto _ : state) {
        // Argument 0 measures distances to the discs and argument 1 distances inside them. The
        // same 400-disc mask with seed 3 is reused every iteration.
        img.distanceTransform(out, state.range(0) != 0, 128);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * DT_SIDE * DT_SIDE);
}

// ---- adjustments ----

template <typename Mod>
void adjust(benchmark::State& state, double amount)
{
    // Argument 1 is passed directly as the depth of the random source.
    const int depth = int(state.range(1));
    const IntImage source = randomImage(2048, 2048, depth, 5);
    IntImage img = source;
    threadsFromArg(state);
    Mod mod(amount);
    for (auto _ : state) {
        state.PauseTiming();
        // The adjustment works in place, so every run restores the source outside the timing and
        // starts from the same pixels.
        img = source;
        state.ResumeTiming();
        mod.apply(&img, nullptr);
        benchmark::DoNotOptimize(img.data);
    }
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}

void BM_Saturation(benchmark::State& state)
{
    adjust<IntImageModSaturation>(state, 70);
}
void BM_HueShift(benchmark::State& state)
{
    adjust<IntImageModHueShift>(state, 70);
}
void BM_ExposureDarker(benchmark::State& state)
{
    adjust<IntImageModExposure>(state, 30);
}
void BM_ExposureBrighter(benchmark::State& state)
{
    adjust<IntImageModExposure>(state, 70);
}
void BM_Contrast(benchmark::State& state)
{
    adjust<IntImageModContrast>(state, 70);
}

}  // namespace

// Real time is used because with argument 0 the work is spread over threads, whose processor time
// would add up.
BENCHMARK(BM_ResampleDown4096To512)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleUp128To4096)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
// Argument: 0 distances to the shape, 1 distances inside it (always serial).
BENCHMARK(BM_DistanceTransform2048)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// Arguments: threads (0 = all), depth (0 = 8-bit, 1 = 16-bit).
#define ADJUST_ARGS                                                                                                    \
    ->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Saturation) ADJUST_ARGS;
BENCHMARK(BM_HueShift) ADJUST_ARGS;
BENCHMARK(BM_ExposureDarker) ADJUST_ARGS;
BENCHMARK(BM_ExposureBrighter) ADJUST_ARGS;
BENCHMARK(BM_Contrast) ADJUST_ARGS;

BENCHMARK_MAIN();
