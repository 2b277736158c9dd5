// Colour transform of a 1920x1080 image (whole rows per LittleCMS call against one call per
// pixel) and drawing one line of text into a 1024x1024 image.
#include <benchmark/benchmark.h>

#include <random>

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/twtypeengine.h"

namespace {

// Returns the bytes of an Adobe RGB profile, which manager() hands over as the source of the
// display profile.
std::vector<uint8_t> monitor()
{
    return adobeRgbProfileBytes();
}

// Every byte comes from a generator with a fixed seed of 1, so each format and depth gets the same
// noise in every run; alpha bytes are random too.
IntImage noiseImage(int format, int depth)
{
    IntImage image(1920, 1080, format, depth);
    std::mt19937 random(1);
    for (size_t i = 0; i < image.byteCount(); ++i)
        image.data[i] = uint8_t(random());
    return image;
}

// One static manager is shared by every run, so the display source and sRGB working profile are
// set only while cm.valid is still false, normally just on first use.
ColorManager& manager()
{
    static ColorManager cm;
    if (!cm.valid) {
        setDisplayColorProfileSource(&monitor);
        cm.setWorkingProfile(COLOR_PROFILE_SRGB);
    }
    return cm;
}

// The one-call-per-pixel form, rows in parallel, for comparison.
void perPixel(const ColorManager& cm, IntImage& image)
{
    // The depth picks the 8-bit or 16-bit transform, and each pixel is converted in place with a
    // count of 1, so the per-call cost of LittleCMS is paid 1920 x 1080 times a pass.
    const bool is8 = image.bitDepth == IntImage::INT_IMG_8;
    cmsHTRANSFORM t = is8 ? cm.forward8 : cm.forward16;
    const int spp = image.bytesPerPixel;
    parallelFor(0, image.height, [&](int y) {
        for (int x = 0; x < image.width; ++x) {
            const size_t at = (size_t(y) * image.width + x) * spp;
            if (is8)
                cmsDoTransform(t, image.data8() + at, image.data8() + at, 1);
            else
                cmsDoTransform(t, image.data16() + at, image.data16() + at, 1);
        }
    });
}

void BM_ColorTransform(benchmark::State& state)
{
    const bool rows = state.range(0) != 0;
    const int format = int(state.range(1));
    const int depth = int(state.range(2));
    setParallelThreadCount(int(state.range(3)));
    ColorManager& cm = manager();
    IntImage image = noiseImage(format, depth);
    // The image is converted in place and never restored, so every pass after the first works on
    // pixels already transformed once or more.
    for (auto _ : state) {
        if (rows)
            image.applyColorTransform(cm);
        else
            perPixel(cm, image);
        benchmark::ClobberMemory();
    }
    // Items are pixels, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
    // Resets the thread count to 0 so the count chosen here does not carry into the next
    // benchmark.
    setParallelThreadCount(0);
}

void colorArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"rows", "format", "depth", "threads"});
    // Gives 2 x 2 x 2 x 2 = 16 cases; rows runs innermost, so the row form and the per-pixel form
    // of each setting sit next to each other.
    for (int threads : {1, 0})
        for (int depth : {0, 1})
            for (int format : {0, 1})
                for (int rows : {1, 0})
                    b->Args({rows, format, depth, threads});
}

void BM_DrawTextLine(benchmark::State& state)
{
    TWTypeEngine engine;
    engine.fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    engine.familyName = "DejaVu Sans";
    engine.styleName = "Book";
    engine.size = 40;
    const bool translucent = state.range(0) != 0;
    const int depth = int(state.range(1));
    IntImage image(1024, 1024, IntImage::INT_IMG_RGBA, depth);
    // With translucent set, the background alpha is 0.5 instead of 1.0, so the glyphs are drawn
    // over partly transparent pixels.
    image.fill(ColorRGBAd{0.1, 0.2, 0.3, translucent ? 0.5 : 1.0}, false);
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789";
    for (auto _ : state) {
        if (depth == IntImage::INT_IMG_8)
            engine.drawGlyphs8(image.data8(), 1024, 1024, 4, line, 10, 500, true);
        else
            engine.drawGlyphs16(image.data16(), 1024, 1024, 4, line, 10, 500, true);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_ColorTransform)->Apply(colorArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
// Three cases: opaque and translucent at 8 bits, and opaque at 16 bits.
BENCHMARK(BM_DrawTextLine)
    ->ArgNames({"translucent", "depth"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
