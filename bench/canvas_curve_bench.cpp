// The curve tool on a vector layer of 200 curves x 20 nodes over a 1024^2 document: hover moves
// (the tool's hit tests, then with the canvas repaint) and node drags (each move re-renders),
// with and without skipping curves whose control points lie beyond the hit radius.

#include <cmath>
#include <cstdio>

#include "canvas_event_harness.h"
#include "document/framerecord.h"
#include "interface/canvas/beziertool.h"
#include "interface/canvas/toolmanager.h"

namespace {

// Adds a vector layer and fills it with curves from a fixed seed, so every run gets the same
// curves: each starts at a point in 40..980 and walks from node to node, and every fourth curve (c
// = 0, 4, 8, ...) is closed.
void addCurves(Document* doc, int curves, int nodesPerCurve)
{
    doc->addVectorLayer(0.1, 0.2, 0.8, 1.0);
    // The layer addVectorLayer just added is the current one, so its content is where the curves
    // go.
    auto* content = dynamic_cast<FrameImageDataVector*>(doc->currentLayer()->imageAt(-1));
    unsigned seed = 12345;
    auto rnd = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // Bits 8 to 23 of the seed, scaled to 0..1: 0xffff gives 1.0, 0 gives 0.0.
        return float((seed >> 8) & 0xffff) / 65535.0f;
    };
    for (int c = 0; c < curves; ++c) {
        BezierPath path;
        float x = 40.0f + rnd() * 940.0f, y = 40.0f + rnd() * 940.0f;
        for (int i = 0; i < nodesPerCurve; ++i) {
            BezierNode n;
            // Each node moves up to 30 pixels either way from the last and is clamped into
            // 20..1000, so the curves stay on the 1024^2 document.
            x = std::fmin(1000.0f, std::fmax(20.0f, x + (rnd() - 0.5f) * 60.0f));
            y = std::fmin(1000.0f, std::fmax(20.0f, y + (rnd() - 0.5f) * 60.0f));
            n.pos = Point2f{x, y};
            n.inHandle = Point2f{x - 8.0f, y + 4.0f};
            n.outHandle = Point2f{x + 8.0f, y - 4.0f};
            n.continuity = CONTINUITY_SMOOTH;
            path.nodes.push_back(n);
        }
        path.closed = c % 4 == 0;
        content->shape.paths.push_back(path);
    }
    content->updateBounds();
}

}  // namespace

int main(int argc, char** argv)
{
    auto app = canvasbench::makeApplication(argc, argv);
    canvasbench::CanvasBench bench(1024, 1024, false, 1);
    addCurves(bench.document(), 200, 20);
    bench.canvas->selectTool(CANVAS_TOOL_CURVES, 0);
    qtBezierTool* tool = bench.canvas->toolManager->curvesTool;
    // The anchor is taken before any tool event; the 30-point warm-up is run but not printed.
    const double anchor = bench.measureRenderAnchor();
    bench.runEvents("warm-up", bench.hoverPath(30));

    // The same 300-point hover path with the skip on, then off, so the two lines differ only in
    // the skip.
    for (bool skip : {true, false}) {
        tool->skipDistantCurves = skip;
        const char* tag = skip ? "with bounding-box skip" : "without bounding-box skip";
        canvasbench::print(bench.runEvents(std::string("curve hover, 200 x 20 nodes, ") + tag, bench.hoverPath(300)),
                           anchor);
    }

    // Node drags: hover a node, press on it, drag it round a small circle.
    auto* content = dynamic_cast<FrameImageDataVector*>(bench.document()->currentLayer()->imageAt(-1));
    for (bool skip : {true, false}) {
        tool->skipDistantCurves = skip;
        std::vector<double> event, paint, total;
        canvasbench::Run all;
        all.name =
            std::string("curve node drag (2 drags x 10 moves), ") + (skip ? "with" : "without") + " bounding-box skip";
        for (int d = 0; d < 2; ++d) {
            // Node 10 of paths 0 and 100, both closed curves, taken from the middle of the 20
            // nodes.
            const BezierNode& n = content->shape.paths[size_t(d * 100)].nodes[10];
            const Point2f w =
                qtCanvasTool::layerPointToWidget(bench.canvas->view.matrix, bench.document()->currentLayer(), n.pos);
            const QPointF start(w.x, w.y);
            // A move just beside the node and then onto it, so each point differs from the one
            // before it and the tool has the node under the pointer before the press.
            bench.runEvents("hover", {start + QPointF(0.3, 0.2), start});
            std::vector<QPointF> pts{start};
            for (int i = 1; i <= 10; ++i)
                pts.push_back(start + QPointF(12.0 * std::sin(i * 0.2), 12.0 * (1.0 - std::cos(i * 0.2))));
            // runDrag times only the ten moves; the press and the release are sent but not timed.
            canvasbench::Run r = bench.runDrag("drag", pts);
            // Both drags' samples are pooled, so print summarises 20 moves.
            all.event.insert(all.event.end(), r.event.begin(), r.event.end());
            all.paint.insert(all.paint.end(), r.paint.begin(), r.paint.end());
            all.total.insert(all.total.end(), r.total.begin(), r.total.end());
        }
        canvasbench::print(all, anchor);
    }
    return 0;
}
