// Hover moves over the canvas with the pointer tool: 300 moves without a button on 1024^2 and
// 2048^2 documents, in pixel and HD preview. A hover must cost a label update and a repaint,
// never a render, so its mean should stay far below the anchor (one full render).

#include <cstdio>

#include "canvas_event_harness.h"

int main(int argc, char** argv)
{
    auto app = canvasbench::makeApplication(argc, argv);
    const double copy = canvasbench::measureCopyAnchor();
    for (int side : {1024, 2048}) {
        for (bool pixelPreview : {true, false}) {
            canvasbench::CanvasBench bench(side, side, pixelPreview);
            bench.canvas->selectTool(CANVAS_TOOL_POINTER, 0);
            const double anchor = bench.measureRenderAnchor();
            bench.runEvents("warm-up", bench.hoverPath(30));
            const std::string name =
                "pointer hover, " + std::to_string(side) + "^2, " + (pixelPreview ? "pixel preview" : "HD preview");
            canvasbench::print(bench.runEvents(name, bench.hoverPath(300)), anchor, "full render", copy);
        }
    }
    return 0;
}
