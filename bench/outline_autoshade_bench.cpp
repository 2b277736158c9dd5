// Outline with 8 rings on a 1024 x 1024 layer holding a large blob shape, with one thread
// (argument 1) and with all threads (argument 0); autoshade in the round style on a 512 x 512
// disc (radius 240, so about 240 rings), with and without a light direction.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/imageeffectautoshade.h"
#include "core/imageeffectoutline.h"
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

}  // namespace

BENCHMARK_MAIN();
