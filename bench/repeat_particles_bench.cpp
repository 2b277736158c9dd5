// Repeat of a 1 x 1 tile over a 512 x 512 layer (counts 0: about 266 000 copies), and a particle
// stream at t = 60 s (20 particles a second, 1201 particles, a 6 x 6 sprite turning, scaling
// and wobbling on a 512 x 512 layer). Argument: threads (1, or 0 for all). And one composed
// 512 x 512 frame of layers whose particle fields each copy a whole opaque picture 65,536 times:
// one pass (the anchor), 16 and 64 stacked on one layer, 64 layers of one pass each. Every pass of
// a frame draws on one budget, so the stacked and layered frames cost about what one pass costs.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/imageeffectparticles.h"
#include "core/imageeffectrepeat.h"
#include "document/document.h"
#include "document/renderlayers.h"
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

void BM_ParticleFieldsFrame512(benchmark::State& state)
{
    const int layers = int(state.range(0)), perLayer = int(state.range(1));
    Document doc(512, 512);
    for (int i = 0; i < layers; ++i) {
        IntImage picture(512, 512, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        picture.fill(ColorRGBAd{0.2, 0.4, 0.6, 1.0}, false);
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(picture), TWString("p"));
        for (int k = 0; k < perLayer; ++k) {
            auto* field = new ImageEffectParticles(true);
            field->pNumParticles = 65536;
            field->pRandomSeed = i * perLayer + k;
            layer->effects.append(field);
        }
        doc.master.insertChild(layer, i);
    }
    RenderParams params;
    params.width = params.pixWidth = 512;
    params.height = params.pixHeight = 512;
    FrameRenderer renderer;
    IntImage out(512, 512, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (auto _ : state) {
        renderer.renderLayerTree(doc, &out, true, true, &params, FrameTime{0, 1.0f}, nullptr);
        benchmark::DoNotOptimize(out.data8());
    }
    state.counters["passes"] = layers * perLayer;
}

}  // namespace

BENCHMARK(BM_ParticleFieldsFrame512)
    ->Args({1, 1})
    ->Args({1, 16})
    ->Args({1, 64})
    ->Args({64, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RepeatTile1x1Over512)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleStreamAt60s)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
