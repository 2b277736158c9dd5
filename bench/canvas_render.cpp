// The canvas's render and paint, stage by stage, against a plain copy of the frame's bytes.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTG_BUILD_BENCH=ON -DTG_BUILD_APP=OFF
//   cmake --build build-bench --target canvas_render && build-bench/bench/canvas_render
//
// Documents of 1024² and 2048² with 8 bitmap layers (two of them with a pixel-pass effect) and
// one reference layer, 5 frames, shown in pixel preview (scale 0.5) and in HD with onion skin
// 2 + 2, under a pinned display profile so that the colour transform does real work. Each stage
// is timed on its own (mean and p95 over the repetitions); the figures are printed as ratios to
// a memcpy of the rendered frame's bytes measured in the same run. The allocation count of a
// steady-state render is printed too (operator new is counted), split into the composition's and
// the canvas's own.
//
// Arguments: [repetitions, default 15] [thread count, 0 = one per processor]
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/imageeffectcolorize.h"
#include "core/imageeffectoutline.h"
#include "document/document.h"
#include "document/documentlayer.h"
#include "document/layertree.h"
#include "interface/canvas/canvaswindow.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include "bench_sprites.h"

// ---- allocation counting ----
static std::atomic<long> allocationCount{0};

void* operator new(std::size_t n)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;

struct Stat {
    double mean = 0, p95 = 0;
};

Stat timeIt(int reps, const std::function<void()>& body)
{
    body();  // warm-up: sizes become stable
    std::vector<double> ms;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    Stat s;
    for (double v : ms)
        s.mean += v;
    s.mean /= double(ms.size());
    s.p95 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
    return s;
}

std::vector<uint8_t> displayProfile()
{
    return adobeRgbProfileBytes();
}

FrameImageDataBitmap* sprite(std::mt19937& rng, int side, int size)
{
    IntImage img(side, side, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    paintRandomSprite(img, rng, size);
    return new FrameImageDataBitmap(img);
}

// 8 layers: a full background and 7 sprites, the outline on one and colour adjustments on
// another; plus a reference layer. Five frames, every layer moving one pixel per frame.
std::unique_ptr<Document> makeDocument(int side)
{
    std::mt19937 rng(7);
    auto doc = std::make_unique<Document>(side, side);
    IntImage bgImage(side, side, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    bgImage.fill(ColorRGBAd{0.2, 0.3, 0.4, 1.0}, false);
    doc->master.insertChild(new DocumentLayer(new FrameImageDataBitmap(bgImage), TWString("background")), 0);
    for (int i = 0; i < 7; ++i) {
        DocumentLayer* layer =
            new DocumentLayer(sprite(rng, side, side / 8 + int(rng() % unsigned(side / 4))), TWString("sprite"));
        if (i == 2)
            layer->effects.append(new ImageEffectOutline(true));
        if (i == 5)
            layer->effects.append(new ImageEffectColorAdjustments(true));
        doc->master.insertChild(layer, 0);
    }
    DocumentLayer* ref = new DocumentLayer(sprite(rng, side, side / 2), TWString("reference"));
    ref->reference = true;
    ref->opacity = 0.6f;
    doc->master.insertChild(ref, 0);
    doc->setFrameCount(5, false);
    const TWArray<DocumentLayer*> all = doc->allLayers(false);
    for (int i = 0; i < all.count(); ++i) {
        DocumentLayer* layer = *all.at(i);
        for (int f = 1; f < 5; ++f) {
            LayerTransform t;
            t.x = float(f);
            layer->setTransformKey(t, f);
        }
    }
    doc->setCurrentFrame(2);
    doc->setCurrentLayer(&doc->master);
    return doc;
}

void row(const char* name, const Stat& s, double anchor)
{
    std::printf("  %-34s %9.3f ms  p95 %9.3f ms  %8.1fx copy\n", name, s.mean, s.p95, s.mean / anchor);
}

void runCase(int side, bool pixel, int reps)
{
    DocumentList list;
    list.documents.append(makeDocument(side).release());
    list.currentIndex = 0;
    Document* doc = list.current();
    doc->pixelize = pixel;
    if (pixel)
        doc->setPixelizationScale(0.5f);

    qtCanvasWindow canvas(nullptr, &list);
    canvas.compositionWaitMs = -1;  // each render measured whole
    canvas.onionSkinEnabled_ = true;
    canvas.setOnionFramesBefore(2);
    canvas.setOnionFramesAfter(2);
    canvas.resize(1600, 1000);
    canvas.view.canvas = CanvasRect{0, 0, float(side), float(side)};
    canvas.view.fitInViewport(canvas.view.viewport);
    canvas.renderDocument(false);

    const int w = canvas.renderImage->getWidth(), h = canvas.renderImage->getHeight();
    std::printf("\n%d² %s, render %d x %d, onion 2 + 2 (5 compositions per render)\n", side,
                pixel ? "pixel preview s = 0.5" : "HD", w, h);

    // Anchor: a plain copy of the rendered frame's bytes.
    IntImage copySrc = *canvas.renderImage, copyDst = *canvas.renderImage;
    const Stat copy = timeIt(reps * 4, [&] { std::memcpy(copyDst.data8(), copySrc.data8(), copySrc.byteCount()); });
    std::printf("  %-34s %9.3f ms  (%.1f MB)\n", "anchor: memcpy of the frame", copy.mean, copySrc.byteCount() / 1e6);

    // Stages, each on its own with the same engine calls the canvas makes.
    IntImage frame(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    FrameTime t;
    t.frame = doc->currentFrame;
    t.seconds = float(t.frame) / doc->framesPerSecond;
    const Stat composeOne = timeIt(reps, [&] { doc->renderFrame(&frame, false, t, &doc->master); });
    IntImage scratch(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const Stat onionOverhead = timeIt(reps, [&] {
        frame.fill(ColorRGBAd{0, 0, 0, 0}, false);
        for (int k = 0; k < 4; ++k) {
            scratch.multiplyAlpha(0.2f);
            frame.drawImage(scratch, 0, 0, BLEND_NORMAL);
        }
        frame.drawImage(scratch, 0, 0, BLEND_NORMAL);
    });
    const Stat colour = timeIt(reps, [&] { frame.applyColorTransform(canvas.colorManager); });
    QImage qimage(w, h, QImage::Format_ARGB32);
    const Stat qcopy = timeIt(reps, [&] { intImageToQImage(qimage, frame); });
    const Stat refCheck = timeIt(reps * 4, [&] {
        bool same = true;
        const TWArray<DocumentLayer*> refs = referenceLayers(doc->master.children);
        for (int k = 0; k < refs.count() && size_t(k) < canvas.referenceCache.size(); ++k)
            same = same && ReferenceLayerState::of(*refs.at(k)).sameAs(canvas.referenceCache[size_t(k)]);
        if (!same)
            std::abort();
    });
    const Stat total = timeIt(reps, [&] { canvas.renderDocument(false); });

    row("composition, one frame", composeOne, copy.mean);
    row("composition x 5 (onion 2 + 2)", Stat{composeOne.mean * 5, composeOne.p95 * 5}, copy.mean);
    row("onion alpha and compositing", onionOverhead, copy.mean);
    row("colour transform", colour, copy.mean);
    row("QImage copy", qcopy, copy.mean);
    row("reference check (cached)", refCheck, copy.mean);
    row("renderDocument total", total, copy.mean);
    std::printf("  composition share of renderDocument: %.0f %%\n", 100.0 * composeOne.mean * 5 / total.mean);

    // Allocations of a steady-state render: the whole render, then the compositions alone.
    canvas.renderDocument(false);
    long before = allocationCount.load();
    canvas.renderDocument(false);
    const long renderAllocs = allocationCount.load() - before;
    before = allocationCount.load();
    for (int k = 0; k < 5; ++k)
        doc->renderFrame(&frame, false, t, &doc->master);
    const long composeAllocs = allocationCount.load() - before;
    before = allocationCount.load();
    frame.applyColorTransform(canvas.colorManager);
    const long colourAllocs = allocationCount.load() - before;
    std::printf("  allocations per render: %ld (compositions %ld, colour transform %ld, canvas's own %ld)\n",
                renderAllocs, composeAllocs, colourAllocs, renderAllocs - composeAllocs - colourAllocs);

    // Paint into an image of the widget's size: at fit, at 8x, and tiled at the minimum zoom.
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        QPainter p(&target);
        canvas.render(&p);
    };
    const Stat paintFit = timeIt(reps, paint);
    // One displayed cell (pixel preview) or document pixel (HD) over 8 screen pixels.
    canvas.view.zoom(float(w) * 8.0f / (canvas.view.zoomFactor() * float(side)), 800, 500, false);
    const Stat paint8 = timeIt(reps, paint);
    canvas.view.fitInViewport(canvas.view.viewport);
    canvas.view.zoom(0.0001f, 800, 500, true);  // down to the 10-pixel minimum
    canvas.editorState()->setTiling(true, true);
    const Stat paintTiled = timeIt(reps, paint);
    canvas.editorState()->setTiling(false, false);
    row("paint at fit", paintFit, copy.mean);
    row("paint at 8x", paint8, copy.mean);
    row("paint tiled at minimum zoom", paintTiled, copy.mean);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    if (argc > 2)
        setParallelThreadCount(std::atoi(argv[2]));
    setDisplayColorProfileSource(&displayProfile);
    std::printf("canvas render and paint; display profile pinned to Adobe RGB (1998); %d repetitions\n", reps);
    for (int side : {1024, 2048})
        for (bool pixel : {true, false})
            runCase(side, pixel, reps);
    return 0;
}
