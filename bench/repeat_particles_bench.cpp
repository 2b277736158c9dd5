// Repeat of a 1 x 1 tile over a 512 x 512 layer (counts 0: about 266 000 copies), and a particle
// stream at t = 60 s (20 particles a second, 1201 particles, a 6 x 6 sprite turning, scaling
// and wobbling on a 512 x 512 layer). Argument: threads (1, or 0 for all).

#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/imageeffectparticles.h"
#include "core/imageeffectrepeat.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

IntImage layerWithBlock(int size, int x, int y, int block)
{
    IntImage img(size, size, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::fill(img.data8(), img.data8() + img.byteCount(), 0);
    for (int v = 0; v < block; ++v)
        for (int u = 0; u < block; ++u) {
            uint8_t* p = img.data8() + img.sampleIndex(x + u, y + v);
            p[0] = uint8_t(40 * u);
            p[1] = uint8_t(40 * v);
            p[2] = 90;
            p[3] = 255;
        }
    return img;
}

void BM_RepeatTile1x1Over512(benchmark::State& state)
{
    setParallelThreadCount(int(state.range(0)));
    ImageEffectRepeat effect(true);
    const IntImage src = layerWithBlock(512, 100, 200, 1);
    IntImage img;
    for (auto _ : state) {
        state.PauseTiming();
        img = src;
        state.ResumeTiming();
        effect.apply(&img, nullptr);
        benchmark::DoNotOptimize(img.data8());
    }
    setParallelThreadCount(0);
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}

void BM_ParticleStreamAt60s(benchmark::State& state)
{
    setParallelThreadCount(int(state.range(0)));
    ImageEffectParticles effect(true);
    effect.pParticleType = PARTICLE_TYPE_STREAM;
    effect.pNumParticles = 20;
    effect.pSpeed = 30.0f;
    effect.pSpeedRange = 20.0f;
    effect.pDirectionRange = 90.0f;
    effect.pScaleSpeed = 0.05f;
    effect.pRotationSpeed = 45.0f;
    effect.pRotationStartRange = 180.0f;
    effect.pWobbleWidth = 3.0f;
    effect.pWobbleSpeed = 2.0f;
    effect.pOpacitySpeed = -0.1f;
    effect.pOpacityDelayTime = 2.0f;
    const IntImage src = layerWithBlock(512, 253, 253, 6);
    FrameContext ctx;
    ctx.seconds = 60.0f;
    IntImage img;
    for (auto _ : state) {
        state.PauseTiming();
        img = src;
        state.ResumeTiming();
        effect.apply(&img, &ctx);
        benchmark::DoNotOptimize(img.data8());
    }
    setParallelThreadCount(0);
    state.SetItemsProcessed(state.iterations() * 1201);
}

}  // namespace

BENCHMARK(BM_RepeatTile1x1Over512)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleStreamAt60s)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
