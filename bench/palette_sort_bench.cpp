// Sorting the palette of a photograph (113,382 distinct colours) and of smaller palettes, beside
// the plain scan of every remaining colour per step (the quadratic version, kept here as the
// anchor and as the check: both must give the same order). Palettes of repeated colours (every
// step a tie at distance 0) are timed beside the distinct ones of the same size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "document/palette.h"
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

}  // namespace

BENCHMARK(BM_SortPalette)->Arg(4096)->Arg(20000)->Arg(113382)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRepeatedPalette)
    ->Args({16384, 1})
    ->Args({65536, 1})
    ->Args({65536, 16})
    ->Args({65536, 4096})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanSort)->Arg(4096)->Arg(20000)->Arg(113382)->Unit(benchmark::kMillisecond)->Iterations(1);

TG_BENCHMARK_MAIN();
