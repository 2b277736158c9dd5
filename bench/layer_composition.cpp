// One frame of a 30-layer document (five groups of five, bitmap sprites, vector strokes, a full
// background, blend modes, opacity, a parent mask, two instancing effects and a pixel-pass
// effect), composed in pixel preview at 32 to 256 cells and in HD at 2048 x 2048. In HD each
// frame is set beside two anchors timed in the same rounds, interleaved: a copy of every byte the
// composition must read and write (the stored pixels of every bitmap layer plus the output
// frame), and pixman's OVER of the same stored pixels onto a cleared frame, layer by layer. The
// counters x_copy and x_pixman are the frame's median time over theirs (on one thread also in
// processor time: x_copy_cpu, x_pixman_cpu).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTG_BUILD_BENCH=ON -DTG_BUILD_APP=OFF
//   cmake --build build-bench --target layer_composition && build-bench/bench/layer_composition
//
// Arguments: pixelization side (0 = HD at the document's size), thread count (0 = one per
// processor) and whether five of the layers are vector strokes (1) or sprites (0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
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
#include "bench_sprites.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
#define TG_HAVE_PIXMAN 1
#elif __has_include(<pixman-1/pixman.h>)
#include <pixman-1/pixman.h>
#define TG_HAVE_PIXMAN 1
#endif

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
    paintRandomSprite(img, rng, size);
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

// The stored pixels of one bitmap layer, premultiplied for pixman, and where they land.
struct StoredPixels {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> words;
};

struct BenchDocument {
    std::unique_ptr<Document> doc;
    size_t layerBytes = 0;             // stored pixels of every bitmap layer
    std::vector<StoredPixels> stored;  // bottom layer first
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
            DocumentLayer* child = (c == 4 && withVectors)
                                       ? new DocumentLayer(stroke(rng), TWString("vector"))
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
    // Bottom first, in the order the composition reads them.
    std::vector<const DocumentLayer*> order;
    std::vector<const DocumentLayer*> stack{&doc.master};
    while (!stack.empty()) {
        const DocumentLayer* l = stack.back();
        stack.pop_back();
        order.push_back(l);
        for (int i = 0; i < l->children.count(); ++i)
            stack.push_back(*l->children.at(i));  // the last child is taken first: drawn first
    }
    for (const DocumentLayer* l : order) {
        const FrameImageDataBitmap* bmp = dynamic_cast<const FrameImageDataBitmap*>(l->imageAt(0));
        if (!bmp)
            continue;
        const IntImage* img = bmp->image ? bmp->image : bmp->compactImage;
        if (!img)
            continue;
        b.layerBytes += img->byteCount();
        StoredPixels sp;
        sp.x = bmp->image ? 0 : bmp->compactX;
        sp.y = bmp->image ? 0 : bmp->compactY;
        sp.width = img->getWidth();
        sp.height = img->getHeight();
        sp.words.resize(size_t(sp.width) * size_t(sp.height));
        for (size_t i = 0; i < sp.words.size(); ++i) {
            const uint8_t* p = img->data8() + i * 4;
            const uint32_t a = p[3];
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            sp.words[i] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
        b.stored.push_back(std::move(sp));
    }
    return b;
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the calling thread: on one thread, all the work; a busy machine's waits
// are left out.
double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// A copy of every byte the composition must read and write: each bitmap layer's stored pixels
// and the output frame, in 256 chunks over the pool.
class CopyAnchor {
public:
    explicit CopyAnchor(size_t bytes) : src(bytes, 1), dst(bytes) {}
    void run()
    {
        const size_t bytes = src.size();
        const int chunks = 256;
        const size_t chunk = (bytes + chunks - 1) / chunks;
        parallelFor(0, chunks, [&](int i) {
            const size_t begin = size_t(i) * chunk;
            if (begin < bytes)
                std::memcpy(dst.data() + begin, src.data() + begin, std::min(chunk, bytes - begin));
        });
        benchmark::DoNotOptimize(dst.data());
    }
    size_t bytes() const { return src.size(); }

private:
    std::vector<uint8_t> src, dst;
};

#ifdef TG_HAVE_PIXMAN
// pixman's OVER of every bitmap layer's stored pixels onto a cleared frame, bottom first, in
// bands of rows over the pool.
class PixmanAnchor {
public:
    explicit PixmanAnchor(std::vector<StoredPixels>& stored) : frame(size_t(kSide) * kSide)
    {
        target = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, frame.data(), kSide * 4);
        for (StoredPixels& sp : stored)
            layers.push_back(
                pixman_image_create_bits(PIXMAN_a8r8g8b8, sp.width, sp.height, sp.words.data(), sp.width * 4));
        places = &stored;
    }
    ~PixmanAnchor()
    {
        for (pixman_image_t* l : layers)
            pixman_image_unref(l);
        pixman_image_unref(target);
    }
    void run()
    {
        const int bands = parallelThreadCount() == 1 ? 1 : 64;
        const int bandRows = kSide / bands;
        parallelFor(0, bands, [&](int band) {
            const int y0 = band * bandRows;
            std::memset(frame.data() + size_t(y0) * kSide, 0, size_t(bandRows) * kSide * 4);
            for (size_t i = 0; i < layers.size(); ++i) {
                const StoredPixels& sp = (*places)[i];
                const int top = std::max(y0, sp.y), bottom = std::min(y0 + bandRows, sp.y + sp.height);
                if (bottom > top)
                    pixman_image_composite32(PIXMAN_OP_OVER, layers[i], nullptr, target, 0, top - sp.y, 0, 0, sp.x, top,
                                             sp.width, bottom - top);
            }
        });
        benchmark::DoNotOptimize(frame.data());
    }

private:
    std::vector<uint32_t> frame;
    pixman_image_t* target = nullptr;
    std::vector<pixman_image_t*> layers;
    const std::vector<StoredPixels>* places = nullptr;
};
#endif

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
    if (side == 0) {
        // The anchors, interleaved with frames in the same rounds: ratios of medians.
        BenchDocument& b = benchDocument(state.range(2) != 0);
        CopyAnchor copy(b.layerBytes + size_t(kSide) * kSide * 4);
        std::vector<double> frameMs, copyMs, pixmanMs, frameCpu, copyCpu, pixmanCpu;
#ifdef TG_HAVE_PIXMAN
        PixmanAnchor pixman(b.stored);
#endif
        for (int round = 0; round < 9; ++round) {
            Clock::time_point t = Clock::now();
            double cpu = threadCpuMilliseconds();
            doc.renderFrame(&out, false, FrameTime{0, 0.0f}, nullptr);
            frameMs.push_back(millisecondsSince(t));
            frameCpu.push_back(threadCpuMilliseconds() - cpu);
            t = Clock::now();
            cpu = threadCpuMilliseconds();
            copy.run();
            copyMs.push_back(millisecondsSince(t));
            copyCpu.push_back(threadCpuMilliseconds() - cpu);
#ifdef TG_HAVE_PIXMAN
            t = Clock::now();
            cpu = threadCpuMilliseconds();
            pixman.run();
            pixmanMs.push_back(millisecondsSince(t));
            pixmanCpu.push_back(threadCpuMilliseconds() - cpu);
#endif
        }
        state.counters["frame_ms"] = median(frameMs);
        state.counters["copy_ms"] = median(copyMs);
        state.counters["copy_MB"] = double(copy.bytes()) / 1e6;
        state.counters["x_copy"] = median(frameMs) / median(copyMs);
        if (state.range(1) == 1)
            state.counters["x_copy_cpu"] = median(frameCpu) / median(copyCpu);
#ifdef TG_HAVE_PIXMAN
        state.counters["pixman_ms"] = median(pixmanMs);
        state.counters["x_pixman"] = median(frameMs) / median(pixmanMs);
        if (state.range(1) == 1)
            state.counters["x_pixman_cpu"] = median(frameCpu) / median(pixmanCpu);
#endif
    }
    recordLoad(state);
    setParallelThreadCount(0);
}

// Every byte the sprite frame must read and write (each bitmap layer's stored pixels plus the
// output frame), copied once.
void BM_CopyLayerBytes(benchmark::State& state)
{
    setParallelThreadCount(int(state.range(0)));
    CopyAnchor copy(benchDocument(false).layerBytes + size_t(kSide) * kSide * 4);
    for (auto _ : state)
        copy.run();
    state.counters["MB"] = double(copy.bytes()) / 1e6;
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
