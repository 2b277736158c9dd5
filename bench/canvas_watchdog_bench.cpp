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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench_support.h"
#include "bench_watchdog.h"
#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

using namespace benchwatch;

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
            g[path] = watch(change, [&] { return canvas.compositionPending(); });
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
