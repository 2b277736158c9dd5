// What vector layers cost a 2048 x 2048 frame: 26 layers (a full background and 25 sprites of
// 96 to 496 pixels) alone, and with 4 filled and outlined vector shapes among them, the shapes
// of a given size: 32 or 256 pixels across, or spanning the picture (5 random points over it).
// The difference over the 4 shapes is the cost of one vector layer; it should follow the shape's
// size, not the picture's.
//
//   cmake --build build-rel --target vector_layers_bench && build-rel/bench/vector_layers_bench
//
// BM_VectorLayers arguments: shape size (0 = spanning the picture, -1 = no vector layers) and
// thread count (0 = one per processor). Processor time is the figure to read on a loaded machine
// at 1 thread.
//
// BM_VectorAgainstBitmap/<size>/<threads> composes, in interleaved rounds, the 26 layers alone,
// with the 4 vector layers, and with 4 bitmap layers in their place holding exactly the pixels
// the shapes rasterise to. x_bitmap is what the 4 vector layers add to the frame over what the 4
// bitmap layers add (medians of the rounds, processor time on one thread), and
// vector_minus_bitmap_ms what one vector layer costs beyond one such bitmap layer; frames composed
// again unchanged, as while another layer is edited or the frame is shown again.
//
// BM_VectorEdited/<size> moves a node of one vector layer before every frame, so that layer is
// rasterised again each time (the cost of editing a shape).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include "bench_support.h"
#include "bench_sprites.h"

namespace {

constexpr int kSide = 2048;

FrameImageDataBitmap* sprite(std::mt19937& rng, int size)
{
    IntImage img(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    paintRandomSprite(img, rng, size);
    return new FrameImageDataBitmap(img);
}

// A closed five-point shape, filled and outlined: within a size x size box somewhere on the
// picture, or over the whole picture when size is 0.
FrameImageDataVector* shape(std::mt19937& rng, int size)
{
    VectorShape s;
    s.isFilled = true;
    s.hasStroke = true;
    s.strokeWidth = 6.0f;
    s.fillColor = ColorRGBAd{0.8, 0.4, 0.1, 1.0};
    s.strokeColor = ColorRGBAd{0.1, 0.1, 0.1, 1.0};
    const int span = size > 0 ? size : kSide;
    const int x0 = size > 0 ? int(rng() % unsigned(kSide - size)) : 0;
    const int y0 = size > 0 ? int(rng() % unsigned(kSide - size)) : 0;
    BezierPath path;
    for (int i = 0; i < 5; ++i) {
        BezierNode node;
        node.pos = Point2f{float(x0 + int(rng() % unsigned(span))), float(y0 + int(rng() % unsigned(span)))};
        node.inHandle = node.pos;
        node.outHandle = node.pos;
        path.nodes.push_back(node);
    }
    path.closed = true;
    s.paths.push_back(path);
    return new FrameImageDataVector(s);
}

// The bitmap a vector content rasterises to on the whole picture, as a layer's content.
FrameImageDataBitmap* rasterised(const FrameImageDataVector& vector)
{
    IntImage img(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    vector.draw(&img, nullptr);
    return new FrameImageDataBitmap(img);
}

// Contents of the four layers among the sprites: none (-1 size), vector shapes, or the bitmaps
// those shapes rasterise to.
enum class Extra { Vector, Bitmap };

Document& benchDocument(int size, Extra extra = Extra::Vector)
{
    static std::map<std::pair<int, int>, std::unique_ptr<Document>> made;
    std::unique_ptr<Document>& doc = made[{size, int(extra)}];
    if (doc)
        return *doc;
    doc = std::make_unique<Document>(kSide, kSide);
    doc->pixelize = false;
    std::mt19937 rng(11);
    IntImage bg(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    bg.fill(ColorRGBAd{0.2, 0.3, 0.4, 1.0}, false);
    doc->master.insertChild(new DocumentLayer(new FrameImageDataBitmap(bg), TWString("background")), 0);
    std::mt19937 shapes(17);
    for (int i = 0; i < 25; ++i) {
        doc->master.insertChild(new DocumentLayer(sprite(rng, 96 + int(rng() % 400)), TWString("sprite")), 0);
        if (size >= 0 && i % 6 == 5) {
            std::unique_ptr<FrameImageDataVector> vector(shape(shapes, size));
            FrameImageData* content =
                extra == Extra::Vector ? static_cast<FrameImageData*>(vector.release()) : rasterised(*vector);
            doc->master.insertChild(new DocumentLayer(content, TWString("extra")), 0);
        }
    }
    doc->setCurrentLayer(&doc->master);  // every layer compact, as while another is edited
    return *doc;
}

double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void BM_VectorLayers(benchmark::State& state)
{
    Document& doc = benchDocument(int(state.range(0)));
    setParallelThreadCount(int(state.range(1)));
    IntImage out(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (auto _ : state) {
        doc.renderFrame(&out, false, FrameTime{0, 0.0f}, nullptr);
        benchmark::DoNotOptimize(out.data8());
    }
    BenchChecksum sum;
    sum.add(out.data8(), out.byteCount());
    state.counters["checksum"] = sum.figure();
    recordLoad(state);
    setParallelThreadCount(0);
}

}  // namespace

void BM_VectorAgainstBitmap(benchmark::State& state)
{
    const int size = int(state.range(0));
    Document* docs[3] = {&benchDocument(-1), &benchDocument(size, Extra::Vector), &benchDocument(size, Extra::Bitmap)};
    setParallelThreadCount(int(state.range(1)));
    IntImage out(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::vector<double> ms[3];
    uint64_t sums[3] = {0, 0, 0};
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round)
            for (int k = 0; k < 3; ++k) {
                const double t0 = state.range(1) == 1 ? threadCpuMilliseconds() : 0.0;
                const auto w0 = std::chrono::steady_clock::now();
                docs[k]->renderFrame(&out, false, FrameTime{0, 0.0f}, nullptr);
                ms[k].push_back(
                    state.range(1) == 1
                        ? threadCpuMilliseconds() - t0
                        : std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
                benchmark::DoNotOptimize(out.data8());
            }
    }
    // The vector and bitmap frames are the same picture.
    for (int k = 1; k < 3; ++k) {
        docs[k]->renderFrame(&out, false, FrameTime{0, 0.0f}, nullptr);
        BenchChecksum sum;
        sum.add(out.data8(), out.byteCount());
        sums[k] = uint64_t(sum.figure());
    }
    const double none = median(ms[0]), vector = median(ms[1]), bitmap = median(ms[2]);
    state.counters["none_ms"] = none;
    state.counters["vector_ms"] = vector;
    state.counters["bitmap_ms"] = bitmap;
    state.counters["x_bitmap"] = (vector - none) / std::max(1e-6, bitmap - none);
    // For small shapes both additions are within the noise: what a vector layer costs beyond a
    // bitmap layer of the same pixels.
    state.counters["vector_minus_bitmap_ms"] = (vector - bitmap) / 4.0;
    state.counters["same_picture"] = sums[1] == sums[2] ? 1 : 0;
    recordLoad(state);
    setParallelThreadCount(0);
}

void BM_VectorEdited(benchmark::State& state)
{
    Document& doc = benchDocument(int(state.range(0)));
    setParallelThreadCount(1);
    FrameImageDataVector* edited = nullptr;
    for (int i = 0; i < doc.master.children.count() && !edited; ++i)
        edited = dynamic_cast<FrameImageDataVector*>((*doc.master.children.at(i))->frames.at(0)->image);
    IntImage out(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    float step = 1.0f;
    for (auto _ : state) {
        BezierNode& node = edited->shape.paths[0].nodes[0];
        node.pos.x += step;
        node.inHandle = node.outHandle = node.pos;
        step = -step;
        doc.renderFrame(&out, false, FrameTime{0, 0.0f}, nullptr);
        benchmark::DoNotOptimize(out.data8());
    }
    recordLoad(state);
    setParallelThreadCount(0);
}

BENCHMARK(BM_VectorAgainstBitmap)
    ->ArgsProduct({{32, 256, 0}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9)
    ->UseRealTime();
BENCHMARK(BM_VectorEdited)->Arg(256)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK(BM_VectorLayers)
    ->ArgsProduct({{-1, 32, 256, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

TG_BENCHMARK_MAIN();
