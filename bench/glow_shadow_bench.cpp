// Glow and shadow on a 1024 x 1024 layer with radius 20, with one thread (argument 1) and with
// all threads (argument 0). The layer holds opaque discs with soft rims over a third of its
// area, like a sprite sheet. The distance transform alone is timed for comparison.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/imageeffectglow.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

const IntImage& layer()
{
    static const IntImage img = [] {
        IntImage out(1024, 1024, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        std::fill(out.data8(), out.data8() + out.byteCount(), 0);
        std::mt19937 rng(12);
        std::uniform_int_distribution<int> pos(0, 1023), rad(8, 40);
        for (int n = 0; n < 120; ++n) {
            const int cx = pos(rng), cy = pos(rng), r = rad(rng);
            for (int y = std::max(0, cy - r - 2); y <= std::min(1023, cy + r + 2); ++y)
                for (int x = std::max(0, cx - r - 2); x <= std::min(1023, cx + r + 2); ++x) {
                    const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    uint8_t* p = out.data8() + out.sampleIndex(x, y);
                    const uint8_t a = d2 <= r * r ? 255 : (d2 <= (r + 2) * (r + 2) ? 128 : 0);
                    if (a > p[3]) {
                        p[0] = 200;
                        p[1] = 120;
                        p[2] = 40;
                        p[3] = a;
                    }
                }
        }
        return out;
    }();
    return img;
}

template <typename Effect>
void runEffect(benchmark::State& state, Effect& effect)
{
    setParallelThreadCount(int(state.range(0)));
    IntImage img;
    for (auto _ : state) {
        state.PauseTiming();
        img = layer();
        state.ResumeTiming();
        effect.apply(&img, nullptr);
        benchmark::DoNotOptimize(img.data8());
    }
    setParallelThreadCount(0);
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}

void BM_Glow1024Radius20(benchmark::State& state)
{
    ImageEffectGlow glow(true);
    (*glow.parameters())[ImageEffectGlow::RADIUS].setInt(20);
    runEffect(state, glow);
}

void BM_GlowInward1024Radius20(benchmark::State& state)
{
    ImageEffectGlow glow(true);
    (*glow.parameters())[ImageEffectGlow::RADIUS].setInt(20);
    (*glow.parameters())[ImageEffectGlow::STYLE].setChoice(GLOW_STYLE_INWARD);
    runEffect(state, glow);
}

void BM_Shadow1024Radius20(benchmark::State& state)
{
    ImageEffectShadow shadow(true);
    (*shadow.parameters())[shadow.radiusIndex].setInt(20);
    (*shadow.parameters())[shadow.distanceIndex].setDouble(12.0);
    runEffect(state, shadow);
}

void BM_DistanceTransform1024(benchmark::State& state)
{
    IntImage img = layer();
    std::vector<float> out;
    for (auto _ : state) {
        img.distanceTransform(out, false, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}

}  // namespace

BENCHMARK(BM_Glow1024Radius20)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlowInward1024Radius20)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Shadow1024Radius20)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DistanceTransform1024)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
