// drawImage of a 2048 x 2048 8-bit RGBA layer onto another, against pixman's OVER on the same
// pixels (premultiplied, as pixman needs them).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTG_BUILD_BENCH=ON -DTG_BUILD_APP=OFF
//   cmake --build build-bench --target composite && build-bench/bench/composite
//
// Arguments of every benchmark: alpha kind (0 random alpha, 1 pixel-art alpha: every alpha 0 or
// 255) and thread count (0 = one per processor).
//
// BM_DrawMode/<mode>/<alpha> runs each blend mode on one thread and prints its time as a ratio
// to pixman's OVER on the same pixels (x_pixman, pixman timed before each draw in the same run;
// x_pixman_cpu the same in processor time) and a checksum of the composited picture (equal
// checksums between two builds: equal pixels).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
#define TG_HAVE_PIXMAN 1
#elif __has_include(<pixman-1/pixman.h>)
#include <pixman-1/pixman.h>
#define TG_HAVE_PIXMAN 1
#endif

namespace {

constexpr int kSize = 2048;

struct Layers {
    IntImage src, dst;
};

// Random colours; alpha random (with many 0 and 255, as in real layers) or pixel-art (0 or 255).
void randomImage(IntImage& img, bool pixelArt, unsigned seed)
{
    std::mt19937 rng(seed);
    img.reset(kSize, kSize, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    uint8_t* p = img.data;
    for (size_t i = 0; i < size_t(kSize) * kSize; ++i, p += 4) {
        const uint32_t r = rng();
        p[0] = uint8_t(r), p[1] = uint8_t(r >> 8), p[2] = uint8_t(r >> 16);
        const uint32_t a = rng();
        if (pixelArt)
            p[3] = (a & 1) ? 255 : 0;
        else
            p[3] = uint8_t(a);
    }
}

const Layers& layers(bool pixelArt)
{
    static Layers random, art;
    Layers& l = pixelArt ? art : random;
    if (!l.src.hasData()) {
        randomImage(l.src, pixelArt, pixelArt ? 11 : 12);
        randomImage(l.dst, false, 13);
    }
    return l;
}

void drawBench(benchmark::State& state, int mode)
{
    const bool pixelArt = state.range(0) != 0;
    setParallelThreadCount(int(state.range(1)));
    const Layers& l = layers(pixelArt);
    IntImage dst(l.dst);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(dst.data, l.dst.data, dst.byteCount());
        state.ResumeTiming();
        dst.drawImage(l.src, 0, 0, mode);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
    setParallelThreadCount(0);
}

void BM_DrawNormal(benchmark::State& state)
{
    drawBench(state, BLEND_NORMAL);
}
void BM_DrawMultiply(benchmark::State& state)
{
    drawBench(state, BLEND_MULTIPLY);
}
void BM_DrawScreen(benchmark::State& state)
{
    drawBench(state, BLEND_SCREEN);
}
void BM_DrawOverlay(benchmark::State& state)
{
    drawBench(state, BLEND_OVERLAY);
}

// pixman's OVER of the same pixels, one call over the whole picture, for timing beside a mode.
class PixmanOver {
public:
    explicit PixmanOver(bool pixelArt);
    ~PixmanOver();
    PixmanOver(const PixmanOver&) = delete;
    PixmanOver& operator=(const PixmanOver&) = delete;
    void reset();
    void run();
    bool available() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One blend mode, one thread; the draw alone is timed (the reset of the destination is not).
// pixman's OVER of the same pixels runs before each draw, so the ratio of the medians holds
// however the machine's load drifts.
void BM_DrawMode(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const bool pixelArt = state.range(1) != 0;
    setParallelThreadCount(1);
    const Layers& l = layers(pixelArt);
    IntImage dst(l.dst);
    PixmanOver pixman(pixelArt);
    std::vector<double> times, cpu, anchor, anchorCpu;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(dst.data, l.dst.data, dst.byteCount());
        if (pixman.available()) {
            pixman.reset();
            const double w = wallSeconds(), c = threadSeconds();
            pixman.run();
            anchorCpu.push_back(threadSeconds() - c);
            anchor.push_back(wallSeconds() - w);
        }
        state.ResumeTiming();
        const double w = wallSeconds(), c = threadSeconds();
        dst.drawImage(l.src, 0, 0, mode);
        cpu.push_back(threadSeconds() - c);
        times.push_back(wallSeconds() - w);
        benchmark::ClobberMemory();
    }
    BenchChecksum sum;
    sum.add(dst.data, dst.byteCount());
    state.counters["checksum"] = sum.figure();
    if (!anchor.empty()) {
        state.counters["x_pixman"] = median(times) / median(anchor);
        state.counters["x_pixman_cpu"] = median(cpu) / median(anchorCpu);
        state.counters["pixman_ms"] = median(anchor) * 1e3;
        // The fastest of each: what an undisturbed run gives, the steadiest figure on a busy machine.
        state.counters["x_pixman_min"] =
            *std::min_element(cpu.begin(), cpu.end()) / *std::min_element(anchorCpu.begin(), anchorCpu.end());
    }
    state.SetLabel(blendModeName(mode));
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
    recordLoad(state);
    setParallelThreadCount(0);
}

void modeArgs(benchmark::internal::Benchmark* b)
{
    for (int alpha : {0, 1})
        for (int mode = 1; mode < BLEND_MODE_COUNT; ++mode)
            b->Args({mode, alpha});
    b->ArgNames({"mode", "pixelart"})->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DrawMode)->Apply(modeArgs);

void threadArgs(benchmark::internal::Benchmark* b)
{
    for (int alpha : {0, 1})
        for (int threads : {1, 2, 4, 0})
            b->Args({alpha, threads});
    b->ArgNames({"pixelart", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DrawNormal)->Apply(threadArgs);
BENCHMARK(BM_DrawMultiply)
    ->Args({0, 1})
    ->Args({0, 0})
    ->ArgNames({"pixelart", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawScreen)
    ->Args({0, 1})
    ->Args({0, 0})
    ->ArgNames({"pixelart", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOverlay)
    ->Args({0, 1})
    ->Args({0, 0})
    ->ArgNames({"pixelart", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef TG_HAVE_PIXMAN
// The same pixels as premultiplied a8r8g8b8 words.
std::vector<uint32_t> premultiplied(const IntImage& img)
{
    std::vector<uint32_t> out(size_t(img.width) * img.height);
    const uint8_t* p = img.data;
    for (size_t i = 0; i < out.size(); ++i, p += 4) {
        const uint32_t a = p[3];
        const uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
        out[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return out;
}

// Rows are split into bands, one composite call per band, to compare with the parallel loop.
void BM_PixmanOver(benchmark::State& state)
{
    const bool pixelArt = state.range(0) != 0;
    setParallelThreadCount(int(state.range(1)));
    const Layers& l = layers(pixelArt);
    std::vector<uint32_t> srcWords = premultiplied(l.src);
    const std::vector<uint32_t> dstStart = premultiplied(l.dst);
    std::vector<uint32_t> dstWords = dstStart;
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, srcWords.data(), kSize * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, dstWords.data(), kSize * 4);
    const int bands = state.range(1) == 1 ? 1 : 64;
    const int bandRows = kSize / bands;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(dstWords.data(), dstStart.data(), dstWords.size() * 4);
        state.ResumeTiming();
        parallelFor(0, bands, [&](int b) {
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, b * bandRows, 0, 0, 0, b * bandRows, kSize,
                                     bandRows);
        });
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
    setParallelThreadCount(0);
}
BENCHMARK(BM_PixmanOver)->Apply(threadArgs);

struct PixmanOver::Impl {
    std::vector<uint32_t> srcWords, dstStart, dstWords;
    pixman_image_t* src = nullptr;
    pixman_image_t* dst = nullptr;
};

PixmanOver::PixmanOver(bool pixelArt) : impl(std::make_unique<Impl>())
{
    const Layers& l = layers(pixelArt);
    impl->srcWords = premultiplied(l.src);
    impl->dstStart = premultiplied(l.dst);
    impl->dstWords = impl->dstStart;
    impl->src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, impl->srcWords.data(), kSize * 4);
    impl->dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, impl->dstWords.data(), kSize * 4);
}

PixmanOver::~PixmanOver()
{
    pixman_image_unref(impl->src);
    pixman_image_unref(impl->dst);
}

void PixmanOver::reset()
{
    std::memcpy(impl->dstWords.data(), impl->dstStart.data(), impl->dstWords.size() * 4);
}

void PixmanOver::run()
{
    pixman_image_composite32(PIXMAN_OP_OVER, impl->src, nullptr, impl->dst, 0, 0, 0, 0, 0, 0, kSize, kSize);
    benchmark::ClobberMemory();
}

bool PixmanOver::available() const
{
    return true;
}
#else
struct PixmanOver::Impl {};
PixmanOver::PixmanOver(bool) {}
PixmanOver::~PixmanOver() = default;
void PixmanOver::reset() {}
void PixmanOver::run() {}
bool PixmanOver::available() const
{
    return false;
}
#endif

}  // namespace

TG_BENCHMARK_MAIN()
