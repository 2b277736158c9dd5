// One frame of a 30-layer document (five groups of five, bitmap sprites, vector strokes, a full
// background, blend modes, opacity, a parent mask, two instancing effects and a pixel-pass
// effect), composed in pixel preview at 32 to 256 cells and in HD at 2048 x 2048, against a
// plain copy of the bytes its layers hold plus one output frame.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTG_BUILD_BENCH=ON -DTG_BUILD_APP=OFF
//   cmake --build build-bench --target layer_composition && build-bench/bench/layer_composition
//
// Arguments: pixelization side (0 = HD at the document's size), thread count (0 = one per
// processor) and whether five of the layers are vector strokes (1) or sprites (0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "document/document.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertree.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include "bench_support.h"

namespace {

constexpr int kSide = 2048;

class ShiftEffect : public ImageEffect {
public:
    ShiftEffect(float dx, float dy) : ImageEffect(true), dx(dx), dy(dy) {}
    const char* displayName() const override { return "Shift"; }
    ImageEffect* clone() const override { return new ShiftEffect(dx, dy); }
    TWArray<MatrixOld>* frameTransforms(TWArray<MatrixOld>* out, const FrameContext*) override
    {
        *out = TWArray<MatrixOld>();
        MatrixOld m;
        m.m12 = dx;
        m.m13 = dy;
        out->append(m);
        return out;
    }
    float dx, dy;
};

// A pixel pass touching every visible pixel (runs in pixel preview only).
class TintEffect : public ImageEffect {
public:
    TintEffect() : ImageEffect(true) {}
    const char* displayName() const override { return "Tint"; }
    ImageEffect* clone() const override { return new TintEffect(); }
    void apply(IntImage* img, const FrameContext*) override
    {
        uint8_t* p = img->data8();
        const size_t n = size_t(img->getWidth()) * size_t(img->getHeight());
        for (size_t i = 0; i < n; ++i, p += 4)
            if (p[3] != 0)
                p[2] = uint8_t(255 - p[2]);
    }
};

FrameImageDataBitmap* sprite(std::mt19937& rng, int size)
{
    IntImage img(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::memset(img.data8(), 0, img.byteCount());
    const int x0 = int(rng() % unsigned(kSide - size)), y0 = int(rng() % unsigned(kSide - size));
    for (int y = y0; y < y0 + size; ++y) {
        uint8_t* p = img.data8() + img.sampleIndex(x0, y);
        for (int x = 0; x < size; ++x, p += 4) {
            const uint32_t r = rng();
            p[0] = uint8_t(r), p[1] = uint8_t(r >> 8), p[2] = uint8_t(r >> 16);
            p[3] = (r >> 24) < 200 ? 255 : 0;  // pixel art: opaque or empty
        }
    }
    FrameImageDataBitmap* content = new FrameImageDataBitmap(img);
    return content;
}

FrameImageDataVector* stroke(std::mt19937& rng)
{
    VectorShape shape;
    shape.isFilled = true;
    shape.strokeWidth = 6.0f;
    BezierPath path;
    for (int i = 0; i < 5; ++i) {
        BezierNode node;
        node.pos = Point2f{float(rng() % kSide), float(rng() % kSide)};
        node.inHandle = node.pos;
        node.outHandle = node.pos;
        path.nodes.push_back(node);
    }
    path.closed = true;
    shape.paths.push_back(path);
    return new FrameImageDataVector(shape);
}

struct BenchDocument {
    std::unique_ptr<Document> doc;
    size_t layerBytes = 0;
};

// withVectors false puts sprites in place of the vector strokes: the vector rasteriser works on
// whole pictures, so this separates the composition's own cost.
BenchDocument& benchDocument(bool withVectors)
{
    static BenchDocument both[2];
    BenchDocument& b = both[withVectors ? 1 : 0];
    if (b.doc)
        return b;
    std::mt19937 rng(5);
    b.doc = std::make_unique<Document>(kSide, kSide);
    Document& doc = *b.doc;
    int made = 0;
    // A full background.
    {
        IntImage img(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{0.2, 0.3, 0.4, 1.0}, false);
        DocumentLayer* bg = new DocumentLayer(new FrameImageDataBitmap(img), TWString("background"));
        doc.master.insertChild(bg, 0);
        ++made;
    }
    for (int g = 0; g < 5; ++g) {
        DocumentLayer* group = new DocumentLayer(sprite(rng, 256), TWString("group"));
        doc.master.insertChild(group, 0);
        ++made;
        if (g == 1)
            group->effects.append(new ShiftEffect(12.0f, 0.0f));
        if (g == 2)
            group->opacity = 0.7f;
        if (g == 3)
            group->effects.append(new TintEffect());
        if (g == 4)
            group->effects.append(new ShiftEffect(0.0f, -20.0f));
        for (int c = 0; c < 5 && made < 30; ++c) {
            DocumentLayer* child = (c == 4 && withVectors) ? new DocumentLayer(stroke(rng), TWString("vector"))
                                            : new DocumentLayer(sprite(rng, 96 + int(rng() % 400)), TWString("sprite"));
            if (g == 0 && c == 1)
                child->blendMode = BLEND_MULTIPLY;
            if (g == 2 && c == 0)
                child->parentMasked = true;
            group->insertChild(child, group->children.count());
            ++made;
        }
    }
    // Every layer in compact form, as when another layer is being edited.
    doc.setCurrentLayer(&doc.master);
    const TWArray<DocumentLayer*> all = doc.allLayers(false);
    for (int i = 0; i < all.count(); ++i) {
        const FrameImageDataBitmap* bmp = dynamic_cast<const FrameImageDataBitmap*>((*all.at(i))->imageAt(0));
        if (bmp && bmp->compactImage)
            b.layerBytes += bmp->compactImage->byteCount();
    }
    return b;
}

void BM_ComposeFrame(benchmark::State& state)
{
    Document& doc = *benchDocument(state.range(2) != 0).doc;
    const int side = int(state.range(0));
    setParallelThreadCount(int(state.range(1)));
    IntImage out;
    if (side > 0) {
        doc.pixelize = true;
        doc.setPixelizationScale(float(side) / float(kSide));
        out.init(doc.pixWidth, doc.pixHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    } else {
        doc.pixelize = false;
        out.init(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    }
    for (auto _ : state) {
        doc.renderFrame(&out, false, FrameTime{0, 0.0f}, nullptr);
        benchmark::DoNotOptimize(out.data8());
    }
    // A checksum of the frame: any change of a pixel shows between two builds.
    BenchChecksum sum;
    sum.add(out.data8(), out.byteCount());
    state.counters["checksum"] = sum.figure();
    recordLoad(state);
    setParallelThreadCount(0);
}

// The bytes the frame's layers hold plus one output frame, copied once.
void BM_CopyLayerBytes(benchmark::State& state)
{
    const size_t bytes = benchDocument(false).layerBytes + size_t(kSide) * kSide * 4;
    setParallelThreadCount(int(state.range(0)));
    std::vector<uint8_t> src(bytes, 1), dst(bytes);
    const int chunks = 256;
    const size_t chunk = (bytes + chunks - 1) / chunks;
    for (auto _ : state) {
        parallelFor(0, chunks, [&](int i) {
            const size_t begin = size_t(i) * chunk;
            if (begin < bytes)
                std::memcpy(dst.data() + begin, src.data() + begin, std::min(chunk, bytes - begin));
        });
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["MB"] = double(bytes) / 1e6;
    recordLoad(state);
    setParallelThreadCount(0);
}

}  // namespace

BENCHMARK(BM_ComposeFrame)
    ->ArgsProduct({{32, 64, 128, 256, 0}, {1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyLayerBytes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

TG_BENCHMARK_MAIN();
