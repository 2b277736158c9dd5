// Palette remapping in brightness order (plain and full) on 256 x 256 random colours, where
// nearly every pixel is a distinct colour, and the automatic colour reduction to 32 colours on
// 512 x 512.

#include <benchmark/benchmark.h>

#include <random>

#include "core/imageeffectauto.h"
#include "core/imageeffectremap.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Each pixel takes three random bytes for colour and a fixed alpha of 255, stepping four samples
// at a time; the seed makes each image repeatable.
IntImage randomImage(int w, int h, unsigned seed)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::mt19937 rng(seed);
    uint8_t* p = img.data8();
    for (size_t i = 0; i < img.sampleCount(); i += 4) {
        p[i] = uint8_t(rng());
        p[i + 1] = uint8_t(rng());
        p[i + 2] = uint8_t(rng());
        p[i + 3] = 255;
    }
    return img;
}

void BM_RemapPalette(benchmark::State& state)
{
    const IntImage src = randomImage(256, 256, 1);
    ImageEffectRemapPalette e(true);
    std::vector<ColorRGBAd> palette;
    // A ramp of 16 entries with red rising from 0 to 1 and blue falling from 1 to 0 while green
    // stays at 0.5.
    for (int i = 0; i < 16; ++i)
        palette.push_back(ColorRGBAd{i / 15.0, 0.5, 1.0 - i / 15.0, 1.0});
    e.findParameter("colors")->setColorList(palette);
    e.findParameter("match")->setChoice(int(state.range(0)));
    FrameContext ctx;
    IntImage img;
    for (auto _ : state) {
        // The copy of the source is made with timing paused, so each pass remaps fresh pixels and
        // only apply is measured.
        state.PauseTiming();
        img = src;
        state.ResumeTiming();
        e.apply(&img, &ctx);
        benchmark::DoNotOptimize(img.data8());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
// One case for each brightness-order match mode, plain and full.
BENCHMARK(BM_RemapPalette)
    ->Arg(REMAP_MATCH_BRIGHTNESS_ORDER)
    ->Arg(REMAP_MATCH_BRIGHTNESS_ORDER_FULL)
    ->Unit(benchmark::kMillisecond);

void BM_AutoColor32(benchmark::State& state)
{
    const IntImage src = randomImage(512, 512, 2);
    ImageEffectAutoColor e(true);
    e.setLevels(32);
    IntImage img;
    for (auto _ : state) {
        // The image is restored from the source outside the timer, so each reduction starts from
        // the same random pixels.
        state.PauseTiming();
        img = src;
        state.ResumeTiming();
        e.applyPixels(&img, 0, 512, 512, nullptr);
        benchmark::DoNotOptimize(img.data8());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_AutoColor32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
