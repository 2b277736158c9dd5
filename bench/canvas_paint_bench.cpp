// Paint tool under load: left-button strokes and hovers sent as events to a 1280 x 800 canvas on
// 1024^2 and 2048^2 documents of 8 layers (two pixel-pass effects on the current one), in pixel
// preview (scale 0.5) and HD. Variants: a stroke, a hover with the paint tool, a hover with the
// fill tool over an empty layer and over a layer walled into 8 x 8 cells, onion skin 2 + 2,
// tiling on both axes; frame steps to seen frames and switches of a layer's opacity; a sweep of
// the stroke over 8 and 30 layers and sides of 1024 to 4096.
//
// Per move: the event (tool + the synchronous render) and the repaint, from the harness. Per
// stage, measured on the same document in the same run: the brush (one segment into the key
// image), the bounds (full scan against the changed rectangle), the preview copy (a new copy
// against the reused buffer), the composition (renderFrame), the rest of a render (colour
// transform and QImage copy: renderDocument minus the composition), beside a plain copy of the
// frame's bytes.
//
// Usage: canvas_paint_bench [moves per run, default 300] [only the runs whose name holds this]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "canvas_event_harness.h"
#include "core/imageeffectcolorize.h"
#include "core/imageeffectoutline.h"
#include "document/documentchange.h"
#include "document/documentedit.h"
#include "document/layertransform.h"
#include "interface/canvas/painttool.h"
#include "interface/controller/documentcontroller.h"

namespace {

using canvasbench::Clock;
using canvasbench::msSince;
using canvasbench::summarize;

std::vector<QPointF> diagonal(canvasbench::CanvasBench& bench, int n)
{
    const CanvasRect r = bench.canvas->view.displayedCanvasRect();
    std::vector<QPointF> pts;
    for (int i = 0; i < n; ++i) {
        const double t = 0.05 + 0.9 * double(i) / double(std::max(1, n - 1));
        pts.emplace_back(r.x + r.w * t + 0.25 * (i % 2), r.y + r.h * t);
    }
    return pts;
}

// n points on a diagonal across the middle 400 x 400 widget pixels: at one screen pixel per
// displayed pixel, the same document pixels on every document side of 1024 and more.
std::vector<QPointF> middleDiagonal(canvasbench::CanvasBench& bench, int n)
{
    const QPointF centre(bench.canvas->width() / 2.0, bench.canvas->height() / 2.0);
    std::vector<QPointF> pts;
    for (int i = 0; i < n; ++i) {
        const double t = -200.0 + 400.0 * double(i) / double(std::max(1, n - 1));
        pts.emplace_back(centre.x() + t + 0.25 * (i % 2), centre.y() + t);
    }
    return pts;
}

void stage(const char* name, const std::vector<double>& samples)
{
    const canvasbench::Summary s = summarize(samples);
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    std::printf("  stage %-34s median %8.4f ms  mean %8.4f ms  p95 %8.4f ms\n", name, median, s.mean, s.p95);
}

template <typename F>
std::vector<double> timeIt(int repeats, F f)
{
    std::vector<double> t;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        f(i);
        t.push_back(msSince(t0));
    }
    return t;
}

void stages(canvasbench::CanvasBench& bench, int repeats)
{
    Document* doc = bench.document();
    DocumentLayer* layer = doc->currentLayer();
    auto* content = static_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
    content->expand();
    IntImage work(*content->image);
    const float zoom = std::hypot(bench.canvas->view.matrix.m0, bench.canvas->view.matrix.m1);
    const float radius = 30.0f / zoom;
    const int w = work.getWidth(), h = work.getHeight();
    stage("brush (one segment)", timeIt(repeats, [&](int i) {
              const float x = float(w) * (0.1f + 0.8f * float(i) / float(repeats)), y = x * float(h) / float(w);
              IntImage::drawPolyline(&work, {Vec3{x, y, 0}, Vec3{x + 3.0f, y + 3.0f, 0}}, ColorRGBAd{1, 0, 0, 1},
                                     radius, DRAW_MODE_NORMAL);
          }));
    FrameImageDataBitmap bounds(work);
    stage("bounds: full scan (before)", timeIt(repeats, [&](int) { bounds.updateBounds(); }));
    stage("bounds: changed rectangle (after)", timeIt(repeats, [&](int i) {
              const int x = int(float(w) * (0.1f + 0.8f * float(i) / float(repeats)));
              const int r = int(radius) + 4;
              bounds.updateBoundsInRect(x - r, x - r, x + r, x + r, false);
          }));
    stage("preview: new copy (before)", timeIt(repeats, [&](int) {
              IntImage* copy = new IntImage(*content->image);
              delete copy;
          }));
    IntImage reused(*content->image);
    stage("preview: reused buffer (after)", timeIt(repeats, [&](int) {
              std::memcpy(reused.data8(), content->image->data8(), content->image->byteCount());
          }));
    IntImage frame(doc->pixelize ? doc->pixWidth : doc->width, doc->pixelize ? doc->pixHeight : doc->height,
                   IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const std::vector<double> comp = timeIt(repeats, [&](int) {
        doc->invalidateRenderCache();
        doc->renderFrame(&frame, false, FrameTime(), nullptr);
    });
    stage("composition (renderFrame)", comp);
    const std::vector<double> render = timeIt(repeats, [&](int) {
        doc->invalidateRenderCache();
        bench.canvas->renderDocument(false);
    });
    std::vector<double> rest;
    const double compMean = summarize(comp).mean;
    for (double v : render)
        rest.push_back(std::max(0.0, v - compMean));
    stage("colour transform + QImage copy", rest);
    IntImage plain(frame);
    stage("plain copy of the frame's bytes",
          timeIt(repeats, [&](int) { std::memcpy(plain.data8(), frame.data8(), frame.byteCount()); }));
}

// Times `count` steps (the event) and the repaints each asks for, counting full compositions.
// Each step, then the repaint it asked for; with shown, also what the picture took to show when
// the step's composition went on after the window's wait (on the worker), in *shown.
canvasbench::Run timeSteps(canvasbench::CanvasBench& bench, const std::string& name, int count,
                           const std::function<void(int)>& step, std::vector<double>* shown = nullptr)
{
    canvasbench::Run run;
    run.name = name;
    bench.canvas->waitIdle();
    const uint64_t full0 = bench.canvas->fullCompositions;
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        step(i);
        const double e = msSince(t0);
        const auto t1 = Clock::now();
        bench.flushRepaints();
        const double pt = msSince(t1);
        run.event.push_back(e);
        run.paint.push_back(pt);
        run.total.push_back(e + pt);
        if (shown) {
            bench.canvas->waitIdle();
            bench.flushRepaints();
            shown->push_back(msSince(t0));
        }
    }
    run.fullCompositions = bench.canvas->fullCompositions - full0;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const int moves = argc > 1 ? std::max(2, std::atoi(argv[1])) : 300;
    const std::string only = argc > 2 ? argv[2] : "";
    auto wanted = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
    auto app = canvasbench::makeApplication(argc, argv);
    const double copy = canvasbench::measureCopyAnchor();
    for (int side : {1024, 2048}) {
        for (bool pixelPreview : {true, false}) {
            const std::string where = std::to_string(side) + "^2, " + (pixelPreview ? "pixel s=0.5" : "HD");
            for (const char* variant : {"stroke", "hover paint", "hover fill (empty layer)",
                                        "hover fill (walled cells)", "onion 2+2 stroke", "tiling both stroke"}) {
                if (!wanted(std::string(variant) + ", " + where))
                    continue;
                canvasbench::CanvasBench bench(side, side, pixelPreview, 8);
                Document* doc = bench.document();
                doc->setPixelizationScale(0.5f);
                DocumentLayer* current = *doc->master.children.at(0);
                const bool fill = std::strncmp(variant, "hover fill", 10) == 0;
                if (fill) {
                    IntImage empty(side, side, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                    empty.fill(ColorRGBAd{0, 0, 0, 0}, false);
                    if (std::strstr(variant, "walled")) {
                        // Walls every side/8 pixels: the hover path crosses from cell to cell.
                        const uint8_t wall[4] = {20, 20, 200, 255};
                        for (int a = 0; a < side; ++a)
                            for (int k = 0; k < side; k += side / 8) {
                                empty.setPixel8(a, k, wall);
                                empty.setPixel8(k, a, wall);
                            }
                    }
                    current = new DocumentLayer(new FrameImageDataBitmap(empty), TWString("empty"));
                    doc->insertLayer(current, TWString(""));
                }
                current->effects.append(new ImageEffectColorize(true));
                current->effects.append(new ImageEffectOutline(true));
                doc->setCurrentLayer(current);
                if (std::strncmp(variant, "onion", 5) == 0) {
                    doc->setFrameCount(5, false);
                    doc->setCurrentFrame(2);
                    bench.canvas->onionSkinEnabled_ = true;
                    bench.canvas->onionFramesBefore_ = 2;
                    bench.canvas->onionFramesAfter_ = 2;
                }
                const bool tiled = std::strncmp(variant, "tiling", 6) == 0;
                bench.canvas->editorState()->setTiling(tiled, tiled);
                bench.canvas->renderDocument(true);
                bench.canvas->selectTool(fill ? CANVAS_TOOL_FILL : CANVAS_TOOL_PAINT, 0);
                const double anchor = bench.measureRenderAnchor(3);
                const std::vector<QPointF> path = diagonal(bench, moves);
                const std::string name = std::string(variant) + ", " + where;
                if (std::strncmp(variant, "hover", 5) == 0)
                    canvasbench::print(bench.runEvents(name, path), anchor, "full render", copy);
                else
                    canvasbench::print(bench.runDrag(name, path), anchor, "full render", copy);
                if (std::strcmp(variant, "stroke") == 0)
                    stages(bench, std::min(moves, 30));
                std::fflush(stdout);
            }
        }
    }

    // Frame steps among five frames (each layer moved on every frame), once around to see
    // them, then around again: a step to a seen frame should cost a copy, not a composition.
    for (int side : {1024, 2048})
        for (bool pixelPreview : {true, false}) {
            const std::string name = "frame step to a seen frame, " + std::to_string(side) + "^2, 8 layers, " +
                                     (pixelPreview ? "pixel s=0.5" : "HD");
            if (!wanted(name))
                continue;
            canvasbench::CanvasBench bench(side, side, pixelPreview, 8);
            Document* doc = bench.document();
            doc->setPixelizationScale(0.5f);
            DocumentLayer* current = *doc->master.children.at(0);
            current->effects.append(new ImageEffectColorize(true));
            current->effects.append(new ImageEffectOutline(true));
            doc->setFrameCount(5, false);
            const TWArray<DocumentLayer*> all = doc->allLayers(false);
            for (int i = 0; i < all.count(); ++i)
                for (int f = 1; f < 5; ++f) {
                    LayerTransform t;
                    t.x = float(3 * f);
                    (*all.at(i))->setTransformKey(t, f);
                }
            doc->invalidateRenderCache();
            bench.canvas->renderDocument(true);
            const double anchor = bench.measureRenderAnchor(2);
            for (int f = 0; f < 5; ++f) {
                bench.canvas->controller->setCurrentFrame(f);
                bench.canvas->waitIdle();  // each frame composed and kept
            }
            const uint64_t kept0 = bench.canvas->keptFramesShown;
            const canvasbench::Run run = timeSteps(bench, name, std::max(10, moves / 3), [&](int i) {
                bench.canvas->controller->setCurrentFrame((i * 3) % 5);
            });
            canvasbench::print(run, anchor, "full render", copy);
            std::printf("  kept frames shown %llu\n", (unsigned long long)(bench.canvas->keptFramesShown - kept0));
            std::fflush(stdout);
        }

    // The opacity of the current layer (the middle one of 8, two effects on it) switched back
    // and forth: through the pictures kept around it, not a composition of every layer.
    for (int side : {1024, 2048})
        for (bool pixelPreview : {true, false}) {
            const std::string name =
                "layer opacity, " + std::to_string(side) + "^2, 8 layers, " + (pixelPreview ? "pixel s=0.5" : "HD");
            if (!wanted(name))
                continue;
            canvasbench::CanvasBench bench(side, side, pixelPreview, 8);
            Document* doc = bench.document();
            doc->setPixelizationScale(0.5f);
            DocumentLayer* current = *doc->master.children.at(4);
            current->effects.append(new ImageEffectColorize(true));
            current->effects.append(new ImageEffectOutline(true));
            doc->setCurrentLayer(current);
            bench.canvas->renderDocument(true);
            const double anchor = bench.measureRenderAnchor(2);
            const uint64_t looks0 = bench.canvas->layerLookCompositions;
            std::vector<double> shown;
            const canvasbench::Run run = timeSteps(
                bench, name, std::max(10, moves / 3),
                [&](int i) {
                    DocumentEdit edit(doc);
                    current->setOpacity(i % 2 ? 1.0f : 0.5f);
                    edit.note(DocumentChange::wholeLayer(current, CHANGE_LAYER));
                },
                &shown);
            canvasbench::print(run, anchor, "full render", copy);
            const canvasbench::Summary until = summarize(shown);
            std::printf("  until shown  mean %8.4f ms  p95 %8.4f ms  max %8.4f ms  p95/copy %7.3f\n", until.mean,
                        until.p95, until.max, until.p95 / copy);
            std::printf("  through kept pictures %llu\n",
                        (unsigned long long)(bench.canvas->layerLookCompositions - looks0));
            std::fflush(stdout);
        }

    // The cost of a stroke move and of a brush hover against the layer count and the side: it
    // should follow the rectangle the brush changes, not the document. The current layer is the
    // lowest, so every other layer lies above it; the view shows one displayed pixel per screen
    // pixel, so the brush (sized in screen pixels) and the path cover the same document pixels
    // on every side.
    std::printf("\nsweep at 1:1 (two effects on the current layer, the lowest)\n");
    struct Point {
        std::string action;
        int side, layers;
        bool pixelPreview;
        double p95, mean;
    };
    std::vector<Point> sweep;
    for (const char* action : {"stroke", "hover paint"}) {
        for (int side : {1024, 2048, 4096}) {
            for (int layers : {8, 30}) {
                for (bool pixelPreview : {true, false}) {
                    const std::string name = std::string(action) + " 1:1, " + std::to_string(side) + "^2, " +
                                             std::to_string(layers) + " layers, " +
                                             (pixelPreview ? "pixel s=0.5" : "HD");
                    if (!wanted(name))
                        continue;
                    canvasbench::CanvasBench bench(side, side, pixelPreview, layers);
                    Document* doc = bench.document();
                    doc->setPixelizationScale(0.5f);
                    DocumentLayer* current = *doc->master.children.at(doc->master.children.count() - 1);
                    current->effects.append(new ImageEffectColorize(true));
                    current->effects.append(new ImageEffectOutline(true));
                    doc->setCurrentLayer(current);
                    bench.canvas->zoomToPixelScale(1.0f);
                    bench.canvas->renderDocument(true);
                    bench.canvas->selectTool(CANVAS_TOOL_PAINT, 0);
                    const double anchor = bench.measureRenderAnchor(2);
                    const std::vector<QPointF> path = middleDiagonal(bench, std::max(2, moves / 3));
                    const bool hover = std::strcmp(action, "stroke") != 0;
                    if (hover) {
                        // The first preview copies the layer and keeps the pictures around it.
                        bench.instrumented = false;
                        bench.runEvents("warm-up", std::vector<QPointF>(path.begin(), path.begin() + 2));
                        bench.instrumented = true;
                    }
                    const canvasbench::Run run = hover ? bench.runEvents(name, path) : bench.runDrag(name, path);
                    canvasbench::print(run, anchor, "full render", copy);
                    sweep.push_back(
                        Point{action, side, layers, pixelPreview, summarize(run.total).p95, summarize(run.total).mean});
                    std::fflush(stdout);
                }
            }
        }
    }
    // The ratios the goals bound: 30 layers against 8 on the same side, 4096^2 against 1024^2
    // at the same layer count (p95 and mean of the total per move).
    auto find = [&](const std::string& action, int side, int layers, bool pixelPreview) -> const Point* {
        for (const Point& p : sweep)
            if (p.action == action && p.side == side && p.layers == layers && p.pixelPreview == pixelPreview)
                return &p;
        return nullptr;
    };
    auto ratio = [](const std::string& what, const Point* a, const Point* b) {
        if (a && b && a->p95 > 0.0 && a->mean > 0.0)
            std::printf("ratio %s: p95 %.3f  mean %.3f\n", what.c_str(), b->p95 / a->p95, b->mean / a->mean);
    };
    for (const char* action : {"stroke", "hover paint"}) {
        for (bool pixelPreview : {true, false}) {
            const std::string mode = std::string(action) + ", " + (pixelPreview ? "pixel s=0.5" : "HD");
            for (int side : {1024, 2048, 4096})
                ratio("30 layers / 8 layers, " + std::to_string(side) + "^2, " + mode,
                      find(action, side, 8, pixelPreview), find(action, side, 30, pixelPreview));
            for (int layers : {8, 30})
                ratio("4096^2 / 1024^2, " + std::to_string(layers) + " layers, " + mode,
                      find(action, 1024, layers, pixelPreview), find(action, 4096, layers, pixelPreview));
        }
    }
    return 0;
}
