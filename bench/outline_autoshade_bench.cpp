// Outline with 8 rings on a 1024 x 1024 layer holding a large blob shape, with one thread
// (argument 1) and with all threads (argument 0); autoshade in the round style on a 512 x 512
// disc (radius 240, so about 240 rings), with and without a light direction; autoshade on an
// opaque 400 x 300 layer after one eraser stroke (about 500 rings), and its light shift beside the
// plain loop over every (pixel, step) pair that it replaces (the anchor: the sum of all rings).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/imageeffectautoshade.h"
#include "core/imageeffectoutline.h"
#include "support/autoshade_plain_shift.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

void disc(IntImage& img, int cx, int cy, int r)
{
    for (int y = std::max(0, cy - r); y <= std::min(img.height - 1, cy + r); ++y)
        for (int x = std::max(0, cx - r); x <= std::min(img.width - 1, cx + r); ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
                uint8_t* p = img.data8() + img.sampleIndex(x, y);
                p[0] = 180, p[1] = 140, p[2] = 90, p[3] = 255;
            }
}

// Overlapping discs filling the middle of the layer with a ragged outline and holes.
const IntImage& shape1024()
{
    static const IntImage img = [] {
        IntImage out(1024, 1024, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        std::memset(out.data8(), 0, out.byteCount());
        std::mt19937 rng(14);
        std::uniform_int_distribution<int> pos(100, 923), rad(10, 90);
        for (int n = 0; n < 150; ++n)
            disc(out, pos(rng), pos(rng), rad(rng));
        return out;
    }();
    return img;
}

const IntImage& disc512()
{
    static const IntImage img = [] {
        IntImage out(512, 512, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        std::memset(out.data8(), 0, out.byteCount());
        disc(out, 256, 256, 240);
        return out;
    }();
    return img;
}

void BM_Outline8Rings1024(benchmark::State& state)
{
    setParallelThreadCount(int(state.range(0)));
    ImageEffectOutline outline(true);
    std::vector<ColorRGBAd> colours;
    for (int i = 0; i < 8; ++i)
        colours.push_back(ColorRGBAd{i / 8.0, 0.2, 0.4, 1.0});
    outline.findParameter("colors")->setColorList(colours);
    IntImage img;
    for (auto _ : state) {
        state.PauseTiming();
        img = shape1024();
        state.ResumeTiming();
        outline.applyPixels(&img, 0, img.width, img.height, nullptr);
        benchmark::DoNotOptimize(img.data8());
    }
    setParallelThreadCount(0);
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_Outline8Rings1024)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoshadeRound512(benchmark::State& state)
{
    ImageEffectAutoshade shade(true);
    shade.findParameter("angle")->setPoint2D(state.range(0) ? Point2f{-0.3f, 0.3f} : Point2f{0.0f, 0.0f});
    IntImage img;
    for (auto _ : state) {
        state.PauseTiming();
        img = disc512();
        state.ResumeTiming();
        shade.applyPixels(&img, 0, img.width, img.height, nullptr);
        benchmark::DoNotOptimize(img.data8());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_AutoshadeRound512)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// An opaque 400 x 300 layer with a short diagonal eraser stroke near its top left.
const IntImage& erased400x300()
{
    static const IntImage img = [] {
        IntImage out(400, 300, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                uint8_t* p = out.data8() + out.sampleIndex(x, y);
                p[0] = 180, p[1] = 140, p[2] = 90, p[3] = 255;
            }
        for (int x = 60; x < 90; ++x)
            for (int y = 40 + (x - 60) / 3; y < 43 + (x - 60) / 3; ++y)
                out.data8()[out.sampleIndex(x, y) + 3] = 0;
        return out;
    }();
    return img;
}

void BM_AutoshadeRoundErased400x300(benchmark::State& state)
{
    ImageEffectAutoshade shade(true);
    IntImage img;
    for (auto _ : state) {
        state.PauseTiming();
        img = erased400x300();
        state.ResumeTiming();
        shade.applyPixels(&img, 0, img.width, img.height, nullptr);
        benchmark::DoNotOptimize(img.data8());
    }
    state.SetItemsProcessed(state.iterations() * 400 * 300);
}
BENCHMARK(BM_AutoshadeRoundErased400x300)->Unit(benchmark::kMillisecond);

// The light shift alone on that layer's rings (default light): argument 1 the effect's shift,
// 0 the plain loop.
void BM_AutoshadeLightShift400x300(benchmark::State& state)
{
    const IntImage& img = erased400x300();
    std::vector<uint8_t> alpha(size_t(img.width) * img.height);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = img.data8()[i * 4 + 3];
    int rings = 0;
    const std::vector<uint32_t> a = plainAutoshadeRings(alpha, img.width, img.height, rings);
    std::vector<uint32_t> b;
    for (auto _ : state) {
        b = a;
        if (state.range(0))
            autoshadeShiftTowardLight(a, b, img.width, img.height, rings, -0.3f, 0.3f);
        else
            plainAutoshadeShift(a, b, img.width, img.height, rings, -0.3f, 0.3f);
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["rings"] = rings;
}
BENCHMARK(BM_AutoshadeLightShift400x300)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
