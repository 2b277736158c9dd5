// What vector layers cost a 2048 x 2048 frame: 26 layers (a full background and 25 sprites of
// 96 to 496 pixels) alone, and with 4 filled and outlined vector shapes among them, the shapes
// of a given size: 32 or 256 pixels across, or spanning the picture (5 random points over it).
// The difference over the 4 shapes is the cost of one vector layer; it should follow the shape's
// size, not the picture's.
//
//   cmake --build build-rel --target vector_layers_bench && build-rel/bench/vector_layers_bench
//
// Arguments: shape size (0 = spanning the picture, -1 = no vector layers) and thread count
// (0 = one per processor). Processor time is the figure to read on a loaded machine at 1 thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "document/document.h"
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

Document& benchDocument(int size)
{
    static std::map<int, std::unique_ptr<Document>> made;
    std::unique_ptr<Document>& doc = made[size];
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
        if (size >= 0 && i % 6 == 5)
            doc->master.insertChild(new DocumentLayer(shape(shapes, size), TWString("vector")), 0);
    }
    doc->setCurrentLayer(&doc->master);  // every layer compact, as while another is edited
    return *doc;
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

BENCHMARK(BM_VectorLayers)
    ->ArgsProduct({{-1, 32, 256, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

TG_BENCHMARK_MAIN();
