// Transform tool drags through the canvas: a drag of N moves (default 300) of the current layer on
// 1024^2 and 2048^2 documents in pixel and HD preview, per-move mean and p95 per stage (each move
// re-renders the whole frame, as a paint stroke does, so the anchor - one full render - is the
// floor), and the same drag with the render cut off (the tool's own stage). Then the first move of a drag, which records the undo snapshot, on a document of 16
// layers x 24 frames at 1024^2, against the second move and against the snapshot alone; every
// drag is undone and checked to restore every frame record exactly.
//
// canvas_transform_bench [moves per drag] [HD moves per drag]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "canvas_event_harness.h"
#include "interface/canvas/layertransformtool.h"

namespace {

// Every frame record of every layer: the transform, its key flags and the content it points at.
std::string records(Document* doc)
{
    std::string s;
    const TWArray<DocumentLayer*> all = doc->allLayers(true);
    char buf[256];
    for (int i = 0; i < all.count(); ++i) {
        const DocumentLayer* l = *all.at(i);
        std::snprintf(buf, sizeof buf, "%p p%d %a,%a\n", static_cast<const void*>(l), int(l->hasCustomPivot),
                      double(l->customPivot.x), double(l->customPivot.y));
        s += buf;
        for (int f = 0; f < l->frames.count(); ++f) {
            const FrameRecord& r = *l->frames.at(f);
            const LayerTransform& t = r.transform;
            std::snprintf(buf, sizeof buf, " %d%d%d%d %a %a %a %a %a %a %p\n", int(r.keyTransform),
                          int(r.keyVisibility), int(r.keyImage), int(r.visible), double(t.x), double(t.y),
                          double(t.rotation), double(t.scaleX), double(t.scaleY), double(t.scaleZ),
                          static_cast<const void*>(r.image));
            s += buf;
        }
    }
    return s;
}

// A drag path from `start`: `count` distinct points on a slow loop of radius 40 widget pixels
// that never comes back to the press position (the canvas drops a move to where it was).
std::vector<QPointF> loop(QPointF start, int count)
{
    std::vector<QPointF> pts{start};
    for (int i = 1; i <= count; ++i) {
        const double t = double(i) / double(count + 1) * 2.0 * M_PI;
        pts.emplace_back(start.x() + 40.0 * std::sin(t) + 0.5 * (i % 2), start.y() + 40.0 * (1.0 - std::cos(t)));
    }
    return pts;
}

}  // namespace

int main(int argc, char** argv)
{
    const int pixelMoves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int hdMoves = argc > 2 ? std::max(1, std::atoi(argv[2])) : pixelMoves;
    auto app = canvasbench::makeApplication(argc, argv);

    for (int side : {1024, 2048}) {
        for (bool pixelPreview : {true, false}) {
            canvasbench::CanvasBench bench(side, side, pixelPreview);
            bench.canvas->selectTool(CANVAS_TOOL_TRANSFORM, 0);
            bench.canvas->repaint();
            const double anchor = bench.measureRenderAnchor(pixelPreview ? 10 : 3);
            // Press on the layer's body, a quarter in from the top-left corner: no handle there.
            const CanvasRect r = bench.canvas->view.displayedCanvasRect();
            const QPointF start(r.x + r.w * 0.3, r.y + r.h * 0.3);
            const int moves = pixelPreview ? pixelMoves : hdMoves;
            const std::string name = "transform drag (move), " + std::to_string(side) + "^2, " +
                                     (pixelPreview ? "pixel preview" : "HD preview");
            canvasbench::print(bench.runDrag(name, loop(start, moves)), anchor);
        }
    }

    // The first move of a drag: the undo snapshot of every layer's frame records, then the step.
    {
        canvasbench::CanvasBench bench(1024, 1024, false, 16);
        Document* doc = bench.document();
        doc->setFrameCount(24, false);
        doc->setCurrentFrame(12);
        bench.canvas->selectTool(CANVAS_TOOL_TRANSFORM, 0);
        bench.canvas->repaint();
        const CanvasRect r = bench.canvas->view.displayedCanvasRect();
        const QPointF start(r.x + r.w * 0.3, r.y + r.h * 0.3);
        std::vector<double> first, second, snapshot;
        bool exact = true;
        const int drags = 5;
        for (int i = 0; i < drags; ++i) {
            const std::string before = records(doc);
            canvasbench::Run run = bench.runDrag("first move", {start, start + QPointF(7, 3), start + QPointF(15, 4)});
            first.push_back(run.event[0]);
            second.push_back(run.event[1]);
            doc->undoStack.undo();
            exact = exact && records(doc) == before;
            // The snapshot alone, as the first move takes it.
            const auto t0 = canvasbench::Clock::now();
            doc->transformLayerUndoable();
            snapshot.push_back(canvasbench::msSince(t0));
            doc->undoStack.undo();
            exact = exact && records(doc) == before;
        }
        std::printf("first move of a drag, 16 layers x 24 frames, 1024^2 HD (%d drags, medians)\n", drags);
        std::printf(
            "  first move %8.3f ms  second move %8.3f ms  snapshot alone %8.4f ms  (snapshot / second move %.4f)\n",
            median(first), median(second), median(snapshot),
            median(second) > 0.0 ? median(snapshot) / median(second) : 0.0);
        std::printf("  undo restores every frame record exactly: %s\n", exact ? "yes" : "NO");
        if (!exact)
            return 1;
    }
    return 0;
}
