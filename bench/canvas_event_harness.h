#pragma once
// Event-driven canvas benchmark harness, shared by the canvas_* benchmark programs: a shown
// offscreen canvas on a generated document, scripted mouse events sent through
// QApplication::sendEvent, and per-event timings per stage (the event itself, which includes the
// tool's work and any render it triggers, and the repaint it asked for, flushed), reported
// as mean and p95 and as ratios to an anchor measured in the same run: one full render of the
// same document.
//
// Use: create a QApplication on the offscreen platform (canvasbench::makeApplication), build a
// CanvasBench with a document size, select a tool, script the points, runMoves(), print().
//
// Under callgrind started with --instr-atstart=no only the scripted events (and the repaints
// they ask for) are instrumented, so a run counts the instructions of the moves alone: a
// figure that repeats under any load, where timings do not.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMouseEvent>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif
#endif
#ifndef CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace canvasbench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// An offscreen application, whatever the environment says (benchmarks never need a screen).
inline std::unique_ptr<QApplication> makeApplication(int& argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

struct Summary {
    double mean = 0.0;
    double p95 = 0.0;
    double max = 0.0;
};

inline Summary summarize(std::vector<double> samples)
{
    Summary s;
    if (samples.empty())
        return s;
    double sum = 0.0;
    for (double v : samples)
        sum += v;
    s.mean = sum / double(samples.size());
    std::sort(samples.begin(), samples.end());
    const size_t i95 = std::min(samples.size() - 1, size_t(std::ceil(0.95 * double(samples.size()))) - 1);
    s.p95 = samples[i95];
    s.max = samples.back();
    return s;
}

// Timings of one scripted run, milliseconds per event.
struct Run {
    std::string name;
    std::vector<double> event;  // sendEvent: routing, the tool, any synchronous render
    std::vector<double> paint;  // the repaint after the event (tool overlay and canvas paint)
    std::vector<double> total;
    int paints = 0;  // paint events the canvas got (a run that paints nothing measures nothing)
    uint64_t fullCompositions = 0, regionCompositions = 0;  // what the canvas composed meanwhile
};

// A document of width x height with `layers` pixel layers of generated content: a diagonal
// gradient with an opaque disc and transparent stripes, each layer shifted so they overlap.
inline void fillDocument(Document* doc, int layers)
{
    const int w = doc->width, h = doc->height;
    for (int k = 0; k < layers; ++k) {
        IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        const float cx = w * (0.3f + 0.2f * k), cy = h * (0.4f + 0.1f * k), r = 0.25f * std::min(w, h);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = img.data8() + img.sampleIndex(0, y);
            for (int x = 0; x < w; ++x) {
                const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
                const bool stripe = ((x + y + 17 * k) / 24) % 3 == 0;
                row[4 * x + 0] = uint8_t((x * 255) / std::max(1, w - 1));
                row[4 * x + 1] = uint8_t((y * 255) / std::max(1, h - 1));
                row[4 * x + 2] = uint8_t(80 * k);
                row[4 * x + 3] = disc ? 255 : (stripe ? 0 : 160);
            }
        }
        auto* layer =
            new DocumentLayer(new FrameImageDataBitmap(img), TWString(("Layer " + std::to_string(k)).c_str()));
        doc->insertLayer(layer, TWString(""));
    }
}

// Counts the paint events of the widget it filters.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class CanvasBench {
public:
    DocumentList documents;
    std::unique_ptr<qtCanvasWindow> canvas;

    // A shown canvas of widgetW x widgetH on a new document of docW x docH (pixel preview on or
    // off), fitted and rendered once.
    CanvasBench(int docW, int docH, bool pixelPreview, int layers = 3, int widgetW = 1280, int widgetH = 800)
    {
        documents.addDocument(docW, docH);
        Document* doc = documents.current();
        doc->pixelize = pixelPreview;
        fillDocument(doc, layers);
        canvas = std::make_unique<qtCanvasWindow>(nullptr, &documents);
        canvas->resize(widgetW, widgetH);
        canvas->show();
        QApplication::processEvents();
        canvas->view.canvas = CanvasRect{0.0f, 0.0f, float(docW), float(docH)};
        canvas->view.fitInViewport(canvas->view.viewport);
        canvas->view.fitted = true;
        canvas->toolManager->setDocument(doc, canvas->view.matrix);
        canvas->renderDocument(true);
        canvas->repaint();
    }
    // The tools let go of the document when its deletion is announced.
    ~CanvasBench() { canvas.reset(); }

    Document* document() { return documents.current(); }
    // Full compositions the last drag's press cost.
    uint64_t pressFullCompositions = 0;
    // Whether runEvents is instrumented under callgrind (off for warm-ups).
    bool instrumented = true;

    // The anchor: mean milliseconds of one full render of the document (no repaint).
    double measureRenderAnchor(int repeats = 10)
    {
        // Each composition waited for whole (the canvas would otherwise show it later).
        const int wait = canvas->compositionWaitMs;
        canvas->compositionWaitMs = -1;
        std::vector<double> t;
        for (int i = 0; i < repeats; ++i) {
            document()->invalidateRenderCache();
            const auto t0 = Clock::now();
            canvas->renderDocument(false);
            t.push_back(msSince(t0));
        }
        canvas->compositionWaitMs = wait;
        return summarize(t).mean;
    }

    // `count` points along a closed Lissajous path over the displayed canvas, never repeating
    // the previous position (a same-position move is dropped by the canvas).
    std::vector<QPointF> hoverPath(int count) const
    {
        const CanvasRect r = canvas->view.displayedCanvasRect();
        std::vector<QPointF> pts;
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / double(count) * 2.0 * M_PI;
            pts.emplace_back(r.x + r.w * (0.5 + 0.45 * std::sin(3.0 * t)) + 0.37 * (i % 2),
                             r.y + r.h * (0.5 + 0.45 * std::sin(2.0 * t + 0.5)));
        }
        return pts;
    }

    // The repaints the widgets asked for, painted and flushed now, as the event loop would do
    // them next: only the rectangles they named, or everything where they asked for it all.
    void flushRepaints() { QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

    // One mouse event per point (type Move unless given), sent straight to the canvas; each
    // followed by the repaint it asked for.
    Run runEvents(const std::string& name, const std::vector<QPointF>& points, Qt::MouseButtons buttons = Qt::NoButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier, QEvent::Type type = QEvent::MouseMove)
    {
        Run run;
        run.name = name;
        // What the set-up started on the canvas's worker (the picture, the pictures its regional
        // path keeps) has ended: the run measures the moves alone.
        canvas->waitIdle();
        PaintCounter counter;
        canvas->installEventFilter(&counter);
        const uint64_t full0 = canvas->fullCompositions, region0 = canvas->regionCompositions;
        if (instrumented) {
            CALLGRIND_START_INSTRUMENTATION;
        }
        for (const QPointF& p : points) {
            QMouseEvent ev(type, p, canvas->mapToGlobal(p.toPoint()), Qt::NoButton, buttons, modifiers);
            const auto t0 = Clock::now();
            QApplication::sendEvent(canvas.get(), &ev);
            const double e = msSince(t0);
            const auto t1 = Clock::now();
            flushRepaints();
            const double pt = msSince(t1);
            run.event.push_back(e);
            run.paint.push_back(pt);
            run.total.push_back(e + pt);
        }
        if (instrumented) {
            CALLGRIND_STOP_INSTRUMENTATION;
        }
        canvas->removeEventFilter(&counter);
        run.paints = counter.paints;
        run.fullCompositions = canvas->fullCompositions - full0;
        run.regionCompositions = canvas->regionCompositions - region0;
        return run;
    }

    // Press at the first point, moves through the rest with the button held, release at the
    // last: a stroke or a drag.
    Run runDrag(const std::string& name, const std::vector<QPointF>& points, Qt::MouseButton button = Qt::LeftButton,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (points.empty())
            return Run{name, {}, {}, {}, 0, 0, 0};
        canvas->waitIdle();
        QMouseEvent press(QEvent::MouseButtonPress, points.front(), canvas->mapToGlobal(points.front().toPoint()),
                          button, button, modifiers);
        const uint64_t full0 = canvas->fullCompositions;
        QApplication::sendEvent(canvas.get(), &press);
        pressFullCompositions = canvas->fullCompositions - full0;
        std::vector<QPointF> moves(points.begin() + 1, points.end());
        Run run = runEvents(name, moves, button, modifiers);
        QMouseEvent release(QEvent::MouseButtonRelease, points.back(), canvas->mapToGlobal(points.back().toPoint()),
                            button, Qt::NoButton, modifiers);
        QApplication::sendEvent(canvas.get(), &release);
        return run;
    }
};

// The second anchor the goals are stated against: a plain copy of 16 MiB (a 2048 x 2048 8-bit
// RGBA frame), mean of `repeats`.
inline double measureCopyAnchor(int repeats = 20)
{
    const size_t bytes = size_t(16) << 20;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    std::vector<double> t;
    for (int i = 0; i < repeats; ++i) {
        from[size_t(i)] = uint8_t(i);
        const auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        t.push_back(msSince(t0));
    }
    volatile uint8_t keep = to[size_t(repeats) / 2];
    (void)keep;
    return summarize(t).mean;
}

// One line per stage: mean, p95 and max in ms, the mean as a ratio to the anchor and, with a
// copy anchor, the p95 as a ratio to it.
inline void print(const Run& run, double anchorMs, const char* anchorName = "full render", double copyMs = 0.0)
{
    const struct {
        const char* stage;
        const std::vector<double>* samples;
    } stages[] = {{"event", &run.event}, {"paint", &run.paint}, {"total", &run.total}};
    std::printf("%s (%zu events, %d paints, %llu full and %llu region compositions; anchor %s = %.3f ms",
                run.name.c_str(), run.total.size(), run.paints, (unsigned long long)run.fullCompositions,
                (unsigned long long)run.regionCompositions, anchorName, anchorMs);
    if (copyMs > 0.0)
        std::printf("; 16 MiB copy = %.3f ms", copyMs);
    std::printf(")\n");
    for (const auto& s : stages) {
        const Summary m = summarize(*s.samples);
        std::printf("  %-6s mean %8.4f ms  p95 %8.4f ms  max %8.4f ms  mean/anchor %7.4f", s.stage, m.mean, m.p95,
                    m.max, anchorMs > 0.0 ? m.mean / anchorMs : 0.0);
        if (copyMs > 0.0)
            std::printf("  p95/copy %7.3f", m.p95 / copyMs);
        std::printf("\n");
    }
}

}  // namespace canvasbench
