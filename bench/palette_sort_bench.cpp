// Sorting the palette of a photograph (113,382 distinct colours) and of smaller palettes, beside
// the plain scan of every remaining colour per step (the quadratic version, kept here as the
// anchor and as the check: both must give the same order). Palettes of repeated colours (every
// step a tie at distance 0) are timed beside the distinct ones of the same size.
// BM_CollectPictureColours: the colours a palette takes from a 4096^2 picture of 4096^2 distinct
// 16-bit colours and from one of all 2^24 8-bit colours (appended to a full palette whose colours
// the picture lacks, so every pixel is read; and the sorted start for Add all document colours),
// each as a ratio to one plain pass over the same picture's samples, timed in turn with it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "document/palette.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "support/palette_plain_sort.h"

namespace {

TWArray<TWRGBColor> photoPalette(int n)
{
    std::mt19937 rng(113382);
    std::vector<TWRGBColor> colours;
    colours.reserve(size_t(n));
    // Clustered like a photograph: a few hues with noise around them.
    for (int i = 0; i < n; ++i) {
        const float base = float(rng() % 8) * 32.0f;
        colours.emplace_back(float(int(base + float(rng() % 64)) % 256), float(rng() % 256),
                             float(int(base * 0.5f + float(rng() % 96)) % 256), 255.0f);
    }
    return TWArray<TWRGBColor>(colours);
}

// n colours of which only `distinct` differ, repeated in turn.
TWArray<TWRGBColor> repeatedPalette(int n, int distinct)
{
    const TWArray<TWRGBColor> base = photoPalette(distinct);
    std::vector<TWRGBColor> colours;
    colours.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        colours.push_back(*base.at(i % distinct));
    return TWArray<TWRGBColor>(colours);
}

TWArray<TWRGBColor> plainSort(const TWArray<TWRGBColor>& palette)
{
    return TWArray<TWRGBColor>(plainPaletteSort(palette.toStdVector()));
}

void BM_SortPalette(benchmark::State& state)
{
    const TWArray<TWRGBColor> palette = photoPalette(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(sortPaletteColors(palette));
    recordLoad(state);
}

void BM_SortRepeatedPalette(benchmark::State& state)
{
    const TWArray<TWRGBColor> palette = repeatedPalette(int(state.range(0)), int(state.range(1)));
    uint64_t distances = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sortPaletteColorsCounted(palette, distances));
    state.counters["distances/colour"] = double(distances) / double(state.range(0));
    recordLoad(state);
}

void BM_PlainScanSort(benchmark::State& state)
{
    const TWArray<TWRGBColor> palette = photoPalette(int(state.range(0)));
    TWArray<TWRGBColor> sorted;
    for (auto _ : state)
        benchmark::DoNotOptimize(sorted = plainSort(palette));
    const TWArray<TWRGBColor> fast = sortPaletteColors(palette);
    bool same = sorted.count() == fast.count();
    for (int i = 0; same && i < fast.count(); ++i)
        same = std::memcmp(sorted.at(i), fast.at(i), sizeof(TWRGBColor)) == 0;
    if (!same)
        state.SkipWithError("orders differ");
    recordLoad(state);
}

// 0: 16-bit, 4096^2 distinct colours; 1 and 2: 8-bit, all 2^24 colours (2 sorted).
IntImage manyColourPicture(bool sixteen)
{
    IntImage img(4096, 4096, IntImage::INT_IMG_RGBA, sixteen ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8);
    for (uint32_t y = 0; y < 4096; ++y)
        for (uint32_t x = 0; x < 4096; ++x) {
            const size_t at = img.sampleIndex(int(x), int(y));
            if (sixteen) {
                const uint16_t px[4] = {uint16_t(x * 16), uint16_t(y * 16), 0, 65535};
                std::memcpy(img.data16() + at, px, sizeof px);
            } else {
                const uint8_t px[4] = {uint8_t(x), uint8_t(y), uint8_t(x >> 8 | (y >> 8) << 4), 255};
                std::memcpy(img.data8() + at, px, sizeof px);
            }
        }
    return img;
}

void BM_CollectPictureColours(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const IntImage img = manyColourPicture(kind == 0);
    std::vector<TWRGBColor> full;
    for (int k = 0; k < 128; ++k)
        full.emplace_back(float(k), 255.0f - float(k), kind == 0 ? 1.0f : 77.0f, 255.0f);
    // The 8-bit picture holds every colour: the palette's are found early there.
    const TWArray<TWRGBColor> palette(full);
    const auto seconds = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> times, anchor;
    PictureColors colours;
    for (auto _ : state) {
        uint64_t sum = 0;
        anchor.push_back(seconds([&] {
            const size_t n = img.sampleCount();
            if (kind == 0)
                for (size_t i = 0; i < n; ++i)
                    sum += img.data16()[i];
            else
                for (size_t i = 0; i < n; ++i)
                    sum += img.data8()[i];
        }));
        benchmark::DoNotOptimize(sum);
        times.push_back(seconds([&] {
            if (kind == 2)
                collectSortedImageColors(img, 128, colours, palette);
            else
                collectImageColors(img, 128, colours, palette);
        }));
    }
    state.counters["x_one_pass"] = median(times) / median(anchor);
    state.counters["ms"] = median(times) * 1e3;
    state.counters["colours"] = colours.colors.count();
    state.counters["pixels_read"] = double(colours.pixelsRead);
    recordLoad(state);
}

}  // namespace

BENCHMARK(BM_CollectPictureColours)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortPalette)->Arg(4096)->Arg(20000)->Arg(113382)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRepeatedPalette)
    ->Args({16384, 1})
    ->Args({65536, 1})
    ->Args({65536, 16})
    ->Args({65536, 4096})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanSort)->Arg(4096)->Arg(20000)->Arg(113382)->Unit(benchmark::kMillisecond)->Iterations(1);

TG_BENCHMARK_MAIN();
