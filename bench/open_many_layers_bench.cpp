// What a document of many layers costs the window's thread: the layers panel, the timeline and
// the layer-effects window taking a document of N vector layers (one group of N shapes, as an SVG
// import makes), and the longest event-loop gap while the whole window imports such an SVG.
// Every figure is also printed as a ratio to an anchor measured in the same run: 100 layers
// (per-layer ratio 1.0 is linear growth; quadratic work shows as 100 at 10,000 layers).
//
//   cmake --build build-rel --target open_many_layers_bench
//   build-rel/bench/open_many_layers_bench [largest layer count, default 10000] [repetitions, default 3]
//                                          [window: the window's import only]
//
// Panels, each on its own (offscreen, shown at the main window's sizes), per layer count:
//   rows     the layers panel shown a new document: rows made and laid out, posted events done
//   again    the same document again (the rebuild after every change: names, eyes, styles)
//   scroll   the layers panel scrolled to the middle and to the end, events done
//   timeline the timeline shown the document and painted once
//   effects  the layer-effects window shown the document
// Window (a new one for each size): a 256 x 256 document, then File > Import of an SVG drawing of
// N shapes; the watchdog (a 2 ms timer on the window's thread) records the longest gap between its
// timeouts from the import to the window's first idle moment after it. Beside it, the canvas's
// paints in that time and one full composition of the imported document measured alone (the
// document's own renderer, fresh): the part of the gap that the canvas's composition takes.

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/rendercontext.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/shell/applicationsetup.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/customscrollarea.h"
#include "interface/widgets/messagebox.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Everything posted so far, and what that posts in turn (deferred deletes included).
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A group of n vector layers (small triangles) under the master, as an SVG import leaves it.
std::unique_ptr<Document> manyLayers(int n)
{
    auto doc = std::make_unique<Document>(256, 256);
    auto* group = new DocumentLayer(new FrameImageDataVector(), TWString("shapes.svg"));
    for (int i = 0; i < n; ++i) {
        VectorShape shape;
        BezierPath path;
        for (int k = 0; k < 3; ++k) {
            BezierNode node;
            node.pos = Point2f{float((i * 7 + k * 11) % 250), float((i / 250 * 5 + k * 13) % 250)};
            node.inHandle = node.pos;
            node.outHandle = node.pos;
            path.nodes.push_back(node);
        }
        path.closed = true;
        shape.paths.push_back(path);
        shape.isFilled = true;
        const std::string name = "Shape " + std::to_string(i);
        group->insertChild(new DocumentLayer(new FrameImageDataVector(shape), name.c_str()), group->children.count());
    }
    doc->insertLayer(group, TWString());
    doc->setCurrentLayer(*group->children.at(0));
    return doc;
}

struct PanelFigures {
    double rows = 0, again = 0, scroll = 0, timeline = 0, effects = 0;
};

PanelFigures panelsOnce(int n)
{
    PanelFigures f;
    std::unique_ptr<Document> doc = manyLayers(n);
    {
        qtLayersWindow layers(nullptr, nullptr);
        layers.resize(270, 400);
        layers.show();
        settle();
        Clock::time_point t = Clock::now();
        layers.setDocument(doc.get());
        settle();
        f.rows = msSince(t);
        t = Clock::now();
        layers.rebuildRows();
        settle();
        f.again = msSince(t);
        QScrollBar* bar = layers.scrollArea->verticalScrollBar();
        t = Clock::now();
        bar->setValue(bar->maximum() / 2);
        settle();
        bar->setValue(bar->maximum());
        settle();
        f.scroll = msSince(t);
        layers.setDocument(nullptr);
        settle();
    }
    {
        qtAnimationTimeline timeline(nullptr);
        timeline.resize(900, 220);
        timeline.show();
        settle();
        const Clock::time_point t = Clock::now();
        timeline.setDocument(doc.get());
        timeline.repaint();
        settle();
        f.timeline = msSince(t);
        timeline.setDocument(nullptr);
        settle();
    }
    {
        qtLayerEffectsWindow effects(nullptr, nullptr);
        effects.resize(270, 400);
        effects.show();
        settle();
        const Clock::time_point t = Clock::now();
        effects.setDocument(doc.get());
        settle();
        f.effects = msSince(t);
        effects.setDocument(nullptr);
        settle();
    }
    return f;
}

bool writeSvg(const std::string& path, int shapes)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    std::fprintf(file, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\">\n");
    for (int i = 0; i < shapes; ++i)
        std::fprintf(file, "<path d=\"M%d %d l12 3 l-4 9 z\" fill=\"#%06x\"/>\n", (i * 37) % 1990, (i / 53 * 7) % 1990,
                     (i * 2654435761u) & 0xffffff);
    std::fprintf(file, "</svg>\n");
    return std::fclose(file) == 0;
}

struct WindowFigures {
    double total = 0;    // from the import to the first idle moment after it
    double gap = 0;      // longest gap between two watchdog timeouts
    double canvas = 0;   // the canvas's paints in that time
    double compose = 0;  // one full composition of the document afterwards, fresh renderer
    int layers = 0;      // layers in the document afterwards
};

WindowFigures importOnce(qtMainAppWindow& window, const std::string& svg)
{
    WindowFigures f;
    window.controller()->addDocument(new Document(256, 256));
    settle();

    Clock::time_point last = Clock::now();
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        f.gap = std::max(f.gap, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    // The canvas's paint time: a filter before and a timer chained after the paint event.
    struct CanvasPaint : QObject {
        double ms = 0;
        Clock::time_point start;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                start = Clock::now();
            return false;
        }
    } before;
    QWidget* canvas = window.canvas();
    canvas->installEventFilter(&before);
    struct AfterPaint : QObject {
        CanvasPaint* before = nullptr;
        QWidget* canvas = nullptr;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            // The next event anywhere after a canvas paint closes it.
            if (before->start != Clock::time_point() && !(o == canvas && e->type() == QEvent::Paint)) {
                before->ms += std::chrono::duration<double, std::milli>(Clock::now() - before->start).count();
                before->start = Clock::time_point();
            }
            return false;
        }
    } after;
    after.before = &before;
    after.canvas = canvas;
    qApp->installEventFilter(&after);

    watchdog.start(2);
    last = Clock::now();
    const Clock::time_point start = Clock::now();
    window.documentFiles()->openDocument(svg.c_str(), true);
    // Until the window has had nothing to do for a while.
    Clock::time_point quietSince = Clock::now();
    while (msSince(quietSince) < 300) {
        const Clock::time_point before = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (msSince(before) > 20)
            quietSince = Clock::now();
    }
    f.total = msSince(start) - 300;
    watchdog.stop();
    qApp->removeEventFilter(&after);
    canvas->removeEventFilter(&before);
    f.canvas = before.ms;
    if (Document* doc = window.currentDocument()) {
        f.layers = DocumentLayer::selfAndDescendants(&doc->master).count() - 1;
        // What the canvas composes on the window's thread after the import, measured alone (the
        // document's own renderer, which the window has not used: nothing kept from before).
        IntImage out(doc->width, doc->height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        const Clock::time_point t = Clock::now();
        doc->renderFrame(&out, false, FrameTime{doc->currentFrame, 0.0f}, nullptr);
        f.compose = msSince(t);
    }
    window.documentFiles()->closeAllDocuments();
    settle();
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepareApplication();

    std::vector<int> counts{100};
    for (int n : {1000, 4000, 10000})
        if (n <= largest)
            counts.push_back(n);

    const bool windowOnly = argc > 3 && std::string(argv[3]) == "window";
    std::printf("many layers, panels on their own (ms, median of %d; x: per-layer cost over 100 layers'), load %.2f\n",
                repeats, machineLoad1());
    std::printf("%7s %16s %16s %16s %16s %16s %6s\n", "layers", "rows", "again", "scroll", "timeline", "effects",
                "load");
    PanelFigures anchor;
    for (int n : counts) {
        if (windowOnly)
            break;
        std::vector<double> rows, again, scroll, timeline, effects;
        for (int r = 0; r < (n > 4000 ? 1 : repeats); ++r) {
            const PanelFigures f = panelsOnce(n);
            rows.push_back(f.rows);
            again.push_back(f.again);
            scroll.push_back(f.scroll);
            timeline.push_back(f.timeline);
            effects.push_back(f.effects);
        }
        PanelFigures m{median(rows), median(again), median(scroll), median(timeline), median(effects)};
        if (n == 100)
            anchor = m;
        const double k = n / 100.0;
        auto cell = [&](double v, double a) {
            static char buf[8][32];
            static int i = 0;
            char* b = buf[i++ % 8];
            std::snprintf(b, 32, "%.1f (%.1fx)", v, a > 0 ? v / a / k : 0.0);
            return b;
        };
        std::printf("%7d %16s %16s %16s %16s %16s %6.2f\n", n, cell(m.rows, anchor.rows), cell(m.again, anchor.again),
                    cell(m.scroll, anchor.scroll), cell(m.timeline, anchor.timeline), cell(m.effects, anchor.effects),
                    machineLoad1());
        std::fflush(stdout);
    }

    int boxes = 0;
    QTemporaryDir dir;
    std::printf("\nwindow: File > Import of an SVG of N shapes into a 256 x 256 document (ms; x: over 100 shapes')\n");
    std::printf("%7s %10s %16s %16s %12s %12s %6s\n", "shapes", "layers", "longest gap", "until idle", "canvas paint",
                "composition", "load");
    WindowFigures first;
    for (int n : counts) {
        const std::string svg = dir.path().toStdString() + "/shapes" + std::to_string(n) + ".svg";
        if (!writeSvg(svg, n)) {
            std::printf("the SVG could not be written\n");
            return 1;
        }
        // A window of its own for each size: what an import costs does not depend on the ones
        // before it.
        qtMainAppWindow window;
        window.resize(1100, 750);
        window.show();
        window.messageBoxes().setHook([&](const MessageBoxRequest& r) {
            ++boxes;
            std::printf("box: %s\n", r.text.toUtf8().constData());
            return 0;
        });
        settle();
        const WindowFigures f = importOnce(window, svg);
        if (n == 100)
            first = f;
        std::printf("%7d %10d %8.1f (%5.1fx) %8.1f (%5.1fx) %12.1f %12.1f %6.2f\n", n, f.layers, f.gap,
                    f.gap / first.gap, f.total, f.total / first.total, f.canvas, f.compose, machineLoad1());
        std::fflush(stdout);
    }
    std::printf("boxes shown: %d; load at end: %.2f\n", boxes, machineLoad1());
    return 0;
}
