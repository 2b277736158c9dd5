// How long the window's event loop goes without turning while the canvas composes a slow
// document: a watchdog timer every 2 ms on the window's thread records the longest gap between
// two of its timeouts, from the change until the canvas shows its picture. The same change with
// the canvas waiting for every composition (the synchronous path) is the anchor: its gap is the
// whole composition.
//
//   cmake --build build-rel --target canvas_watchdog_bench
//   build-rel/bench/canvas_watchdog_bench [glow layers, default 64] [busy loops beside, default 0]
//                                         [steps of each drag, default 30]
//
// The glow document: 1024 x 1024 in pixel preview at full size, each layer a disc with four
// glows of radius 1000, two frames (every layer moved on the second). Changes: the document
// opened (its first composition), a step to the unseen frame, a drag of a layer's opacity (a
// step every 16 ms) and a drag of a glow's radius (the same). Then an empty 16384 x 16384
// layer with 64 Auto Shade effects, in pixel preview at full size: opened, and a drag of one
// effect's angle.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/effectregistry.h"
#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertransform.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

ImageEffect* effectNamed(const char* name)
{
    const TWArray<ImageEffect*>& prototypes = *buildEffectPrototypes();
    for (int i = 0; i < prototypes.count(); ++i) {
        if (std::string((*prototypes.at(i))->displayName()) == name) {
            ImageEffect* e = (*prototypes.at(i))->clone();
            e->enabled = true;
            return e;
        }
    }
    std::fprintf(stderr, "no effect named %s\n", name);
    std::exit(1);
}

// A disc of colour on a transparent 1024 x 1024 picture, its place and colour by index.
IntImage disc(int k)
{
    const int side = 1024;
    IntImage img(side, side, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    const int cx = 100 + (k * 137) % 824, cy = 100 + (k * 251) % 824, r = 40 + k % 60;
    const uint8_t px[4] = {uint8_t(40 + k * 29 % 200), uint8_t(90 + k * 53 % 160), uint8_t(200 - k * 17 % 150), 255};
    for (int y = std::max(0, cy - r); y < std::min(side, cy + r); ++y)
        for (int x = std::max(0, cx - r); x < std::min(side, cx + r); ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                img.setPixel8(x, y, px);
    return img;
}

Document* glowDocument(int layers)
{
    auto* doc = new Document(1024, 1024);
    doc->pixelize = true;
    doc->setPixelizationScale(1.0f);
    doc->setFrameCount(2, false);
    for (int k = 0; k < layers; ++k) {
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(disc(k)), TWString("glow"));
        for (int g = 0; g < 4; ++g) {
            ImageEffect* glow = effectNamed("Glow");
            glow->findParameter("radius")->setInt(1000);
            layer->effects.append(glow);
        }
        doc->insertLayer(layer, TWString(""));
    }
    doc->equalizeFrameCounts();
    const TWArray<DocumentLayer*> all = doc->allLayers(false);
    for (int i = 0; i < all.count(); ++i) {
        LayerTransform t;
        t.x = float(5 + i % 7);
        t.y = float(3 + i % 5);
        (*all.at(i))->setTransformKey(t, 1);
    }
    doc->setCurrentFrame(0);
    doc->undoStack.clear();
    return doc;
}

Document* autoShadeDocument()
{
    const int side = 16384;
    auto* doc = new Document(side, side);
    doc->pixelize = true;
    doc->setPixelizationScale(1.0f);
    IntImage empty(side, side, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    empty.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(empty), TWString("empty"));
    for (int i = 0; i < 64; ++i)
        layer->effects.append(effectNamed("Auto Shade"));
    doc->insertLayer(layer, TWString(""));
    doc->undoStack.clear();
    return doc;
}

struct Gap {
    double untilShownMs = 0.0;  // from the change until the canvas shows its picture
    double longestGapMs = 0.0;
};

// Runs change on the window's thread with the watchdog ticking, then turns the event loop until
// the canvas shows what it asked for; the longest gap between ticks meanwhile.
Gap watch(qtCanvasWindow& canvas, const std::function<void(const std::function<void()>& done)>& change)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double longest = 0.0;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    });
    watchdog.start(2);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = 0.0;
    last = clock.nsecsElapsed();
    const qint64 start = last;
    bool changed = false;
    change([&] { changed = true; });
    while (!changed || canvas.compositionPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, double(end - last) / 1e6);
    Gap g;
    g.untilShownMs = double(end - start) / 1e6;
    g.longestGapMs = longest;
    return g;
}

// A drag: steps every 16 ms on the window's thread, done after the last.
void drag(int steps, const std::function<void(int)>& step, const std::function<void()>& done)
{
    auto* timer = new QTimer;
    timer->setInterval(16);
    auto count = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, count, steps, step, done] {
        step((*count)++);
        if (*count == steps) {
            timer->stop();
            timer->deleteLater();
            done();
        }
    });
    timer->start();
}

void row(const char* name, const Gap& anchor, const Gap& worker)
{
    std::printf("%-34s %12.0f %12.1f | %12.0f %12.1f %10.4f %6.2f\n", name, anchor.untilShownMs, anchor.longestGapMs,
                worker.untilShownMs, worker.longestGapMs, worker.longestGapMs / anchor.longestGapMs, machineLoad1());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int layers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 64;
    const int busy = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    const int steps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    BusyLoops loops(busy);

    DocumentList list;
    DocumentController controller(&list);
    qtCanvasWindow canvas(nullptr, &controller);
    canvas.resize(1100, 750);
    canvas.show();
    QCoreApplication::processEvents();

    std::printf("canvas watchdog: %d layers of 1024 x 1024 with 4 glows of radius 1000; %d busy loops beside; load "
                "at start %.2f\n",
                layers, busy, machineLoad1());
    std::printf("%-34s %12s %12s | %12s %12s %10s %6s\n", "change", "window (ms)", "longest gap", "worker (ms)",
                "longest gap", "x anchor", "load");

    // Each change twice: on the synchronous path (the anchor), then on the worker, each from the
    // same state.
    auto both = [&](const char* name, const std::function<void()>& before,
                    const std::function<void(const std::function<void()>&)>& change) {
        Gap g[2];
        for (int path = 0; path < 2; ++path) {
            canvas.compositionWaitMs = path == 0 ? -1 : 30;
            before();
            canvas.waitIdle();
            g[path] = watch(canvas, change);
            canvas.waitIdle();
        }
        row(name, g[0], g[1]);
    };

    Document* doc = nullptr;
    both(
        "open: first composition",
        [&] {
            if (doc)
                controller.closeDocument(doc);
            doc = glowDocument(layers);
        },
        [&](const std::function<void()>& done) {
            controller.addDocument(doc);
            done();
        });
    both(
        "step to an unseen frame", [&] { controller.setCurrentFrame(0); },
        [&](const std::function<void()>& done) {
            // A content change first, so that no kept frame serves the step.
            {
                DocumentEdit edit(doc);
                doc->master.opacity = doc->master.opacity < 1.0f ? 1.0f : 0.99f;
                edit.note(DocumentChange::wholeLayer(&doc->master, CHANGE_LAYER));
            }
            controller.setCurrentFrame(1);
            done();
        });
    DocumentLayer* middle = *doc->master.children.at(layers / 2);
    both(("opacity drag, " + std::to_string(steps) + " steps").c_str(), [&] { controller.setCurrentLayer(middle); },
         [&](const std::function<void()>& done) {
             drag(
                 steps,
                 [&](int i) {
                     DocumentEdit edit(doc);
                     middle->setOpacity(1.0f - 0.02f * float(i + 1));
                     edit.note(DocumentChange::wholeLayer(middle, CHANGE_LAYER));
                 },
                 done);
         });
    both(("glow radius drag, " + std::to_string(steps) + " steps").c_str(), [] {},
         [&](const std::function<void()>& done) {
             drag(
                 steps,
                 [&](int i) {
                     DocumentEdit edit(doc);
                     (*middle->effects.at(0))->findParameter("radius")->setInt(1000 - 10 * (i + 1));
                     edit.note(DocumentChange::wholeLayer(middle, CHANGE_EFFECTS));
                 },
                 done);
         });
    controller.closeDocument(doc);
    doc = nullptr;

    std::printf("\n64 Auto Shade effects on an empty 16384 x 16384 layer, pixel preview at full size\n");
    both(
        "open: first composition",
        [&] {
            if (doc)
                controller.closeDocument(doc);
            doc = autoShadeDocument();
        },
        [&](const std::function<void()>& done) {
            controller.addDocument(doc);
            done();
        });
    DocumentLayer* shaded = *doc->master.children.at(0);
    both(("effect angle drag, " + std::to_string(steps) + " steps").c_str(), [] {},
         [&](const std::function<void()>& done) {
             drag(
                 steps,
                 [&](int i) {
                     DocumentEdit edit(doc);
                     (*shaded->effects.at(0))
                         ->findParameter("angle")
                         ->setPoint2D(Point2f{-0.3f + 0.01f * float(i), 0.3f});
                     edit.note(DocumentChange::wholeLayer(shaded, CHANGE_EFFECTS));
                 },
                 done);
         });
    controller.closeDocument(doc);

    return 0;
}
