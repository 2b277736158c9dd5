// The canvas composes whole frames on its worker and waits for one only briefly: while a
// composition is pending it shows the picture it had, with the busy mark; a change meanwhile
// stops it and starts again; once it ends, the picture (and the pictures the regional path
// keeps) are what a fresh composition gives, so the first stroke after it composes its region
// alone. Every case holds the worker, or a slow effect, for as long as it needs: no timing.

#include <gtest/gtest.h>

#include "support/loop_priorities.h"
#include "support/slow_effect.h"

#include <QApplication>
#include <QMouseEvent>
#include <cstring>
#include <memory>
#include <vector>

#include "core/imageeffectcolorize.h"
#include "core/imageeffectoutline.h"
#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/canvaswindow_worker.h"
#include "interface/canvas/held_worker.h"
#include "interface/canvas/painttool.h"
#include "interface/canvas/shown_canvas.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"
#include "interface/state/editorstate.h"

namespace canvasasync_test {

namespace {

constexpr int kIdleMs = 20000;  // a bound for a wait that fails, never reached when it passes

bool samePicture(const IntImage* a, const IntImage* b)
{
    return a && b && a->getWidth() == b->getWidth() && a->getHeight() == b->getHeight() &&
           std::memcmp(a->data8(), b->data8(), a->byteCount()) == 0;
}

DocumentLayer* addLayer(Document& doc, int w, int h, ColorRGBAd colour, int x0, int y0, int x1, int y1)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    const uint8_t px[4] = {uint8_t(colour.r * 255), uint8_t(colour.g * 255), uint8_t(colour.b * 255),
                           uint8_t(colour.a * 255)};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            img.setPixel8(x, y, px);
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("l"));
    doc.insertLayer(layer, TWString(""));
    return layer;
}

// A shown canvas on a document of three overlapping layers and two frames (frame 1 moves the
// top layer), its worker waiting for nothing, and an oracle composing from scratch on the same
// controller (its signals cut).
struct Scene {
    DocumentList list;
    Document* doc = nullptr;
    std::vector<DocumentLayer*> layers;
    std::unique_ptr<qtCanvasWindow> canvas;
    std::unique_ptr<qtCanvasWindow> oracle;

    explicit Scene(bool ghosts = false)
    {
        list.addDocument(40, 30);
        doc = list.current();
        // Pixel preview at the full size: the effects run.
        doc->pixelize = true;
        doc->setPixelizationScale(1.0f);
        layers.push_back(addLayer(*doc, 40, 30, ColorRGBAd{0.2, 0.4, 0.8, 1.0}, 0, 0, 40, 30));
        layers.push_back(addLayer(*doc, 40, 30, ColorRGBAd{0.9, 0.2, 0.1, 0.7}, 5, 5, 25, 20));
        layers.push_back(addLayer(*doc, 40, 30, ColorRGBAd{0.1, 0.8, 0.3, 1.0}, 15, 10, 35, 28));
        layers[1]->effects.append(new ImageEffectOutline(true));
        doc->insertFrame(-1);
        LayerTransform moved;
        moved.x = 4.0f;
        layers[2]->setTransformKey(moved, 1);
        doc->setCurrentFrame(0);
        doc->setCurrentLayer(layers[1]);
        doc->undoStack.clear();
        canvas = canvastest::showFittedCanvas(list, 40.0f, 30.0f, 200, 160);
        canvas->compositionWaitMs = 0;
        canvas->onionSkinEnabled_ = ghosts;
        canvas->toolManager->setDocument(doc, canvas->view.matrix);
        oracle = std::make_unique<qtCanvasWindow>(nullptr, canvas->controller);
        QObject::disconnect(canvas->controller, nullptr, oracle.get(), nullptr);
        oracle->resize(200, 160);
    }

    // The canvas shows what a canvas composing everything from scratch shows.
    ::testing::AssertionResult showsTheDocument()
    {
        oracle->onionSkinEnabled_ = canvas->onionSkinEnabled_;
        const RenderOverlay* preview = canvas->activeOverlay();
        oracle->toolPreviewChanged(preview ? preview->target : nullptr, preview ? preview->drawer : nullptr, QRect());
        oracle->renderDocument(false);
        if (!samePicture(canvas->renderImage, oracle->renderImage))
            return ::testing::AssertionFailure() << "the kept picture differs from a full composition";
        if (!canvas->displayImage || !oracle->displayImage || *canvas->displayImage != *oracle->displayImage)
            return ::testing::AssertionFailure() << "the display images differ";
        return ::testing::AssertionSuccess();
    }

    void edit(const std::function<void()>& change, const DocumentChange& what)
    {
        DocumentEdit e(doc);
        change();
        e.note(what);
    }

    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent ev(type, p, canvas->mapToGlobal(p.toPoint()), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas.get(), &ev);
    }
    QPointF widgetOf(float x, float y) const
    {
        const MatrixOld& m = canvas->view.matrix;
        return QPointF(m.m0 * x + m.m4 * y + m.m12, m.m1 * x + m.m5 * y + m.m13);
    }
    void stroke(const std::vector<QPointF>& points)
    {
        mouse(QEvent::MouseButtonPress, points[0], Qt::LeftButton, Qt::LeftButton);
        for (size_t i = 1; i < points.size(); ++i)
            mouse(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
    }
    void paintTool()
    {
        canvas->editorState()->setPaintColor(TWRGBColor(250.0f, 240.0f, 10.0f, 255.0f),
                                             EditorState::ColorOrigin::Taken);
        canvas->selectTool(CANVAS_TOOL_PAINT, 0);
        auto* brush = static_cast<qtPaintTool*>(canvas->toolManager->currentTool);
        brush->setBrushSize(3.0f * std::hypot(canvas->view.matrix.m0, canvas->view.matrix.m1));
    }
};

// Waits (on state, through the event loop) until the canvas has shown a picture after full.
bool shownAfter(qtCanvasWindow& canvas, uint64_t full)
{
    for (int i = 0; i < 20000 && canvas.fullCompositions == full; ++i)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    return canvas.fullCompositions > full;
}

TEST(CanvasAsync, APendingCompositionShowsThePreviousPictureWithTheBusyMarkUntilItEnds)
{
    Scene s;
    s.canvas->renderDocument(true);
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    ASSERT_TRUE(s.showsTheDocument());
    EXPECT_FALSE(s.canvas->compositionPending());
    const QImage before = s.canvas->displayImage->copy();
    const uint64_t full = s.canvas->fullCompositions;

    // An effect held inside its pass: the composition cannot end until the test lets it.
    auto latch = std::make_shared<SlowLatch>();
    SlowLatchRescue rescue(latch);
    s.edit([&] { s.layers[0]->effects.append(new SlowEffect(latch)); },
           DocumentChange::wholeLayer(s.layers[0], CHANGE_EFFECTS));
    EXPECT_TRUE(s.canvas->compositionPending());
    EXPECT_EQ(*s.canvas->displayImage, before) << "the previous picture stays shown";
    EXPECT_EQ(s.canvas->fullCompositions, full);
    // The window goes on: events are handled while the worker composes.
    QApplication::processEvents();
    EXPECT_TRUE(s.canvas->compositionPending());

    latch->release.store(true);
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    EXPECT_FALSE(rescue.fired);
    EXPECT_FALSE(s.canvas->compositionPending());
    EXPECT_EQ(s.canvas->fullCompositions, full + 1);
    EXPECT_TRUE(s.showsTheDocument());
}

// Each change stops the composition in progress (inside an effect's pass: the renderer checks)
// and starts again; only the last one is shown, so a drag never queues compositions.
TEST(CanvasAsync, AChangeStopsThePendingCompositionAndStartsAgain)
{
    Scene s;
    s.canvas->renderDocument(true);
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    auto latch = std::make_shared<SlowLatch>();
    SlowLatchRescue rescue(latch);
    const uint64_t full = s.canvas->fullCompositions, stopped = s.canvas->stoppedCompositions;
    s.edit([&] { s.layers[0]->effects.append(new SlowEffect(latch)); },
           DocumentChange::wholeLayer(s.layers[0], CHANGE_EFFECTS));
    for (int i = 0; i < 4; ++i) {
        // The composition has reached the slow pass before the next change stops it.
        while (latch->entered.load() <= i)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        s.edit([&] { s.layers[2]->effects.append(new ImageEffectColorize(true)); },
               DocumentChange::wholeLayer(s.layers[2], CHANGE_EFFECTS));
    }
    EXPECT_EQ(latch->stopped.load(), 4) << "each change stopped the pass in progress";
    EXPECT_EQ(s.canvas->stoppedCompositions, stopped + 4);
    EXPECT_EQ(s.canvas->fullCompositions, full);
    EXPECT_TRUE(s.canvas->compositionPending());
    latch->release.store(true);
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    EXPECT_EQ(s.canvas->fullCompositions, full + 1) << "only the last composition is shown";
    EXPECT_TRUE(s.showsTheDocument());
}

// After a composition on the worker the regional path has what it keeps, for the current layer
// and (with ghosts) for each frame shown: the first stroke composes its region, builds nothing
// on the window's thread, and leaves the picture a full composition.
TEST(CanvasAsync, TheFirstStrokeAfterABackgroundCompositionIsRegional)
{
    for (bool ghosts : {false, true}) {
        SCOPED_TRACE(ghosts ? "with ghosts" : "without ghosts");
        Scene s(ghosts);
        s.paintTool();
        s.canvas->controller->setCurrentFrame(1);  // a frame not seen: composed on the worker
        ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
        const uint64_t full = s.canvas->fullCompositions, regions = s.canvas->regionCompositions;
        const uint64_t builds = s.canvas->keptBuildsHere;
        s.stroke({s.widgetOf(8.5f, 8.5f), s.widgetOf(12.5f, 9.5f), s.widgetOf(16.5f, 12.5f)});
        EXPECT_GT(s.canvas->regionCompositions, regions);
        EXPECT_EQ(s.canvas->fullCompositions, full);
        EXPECT_EQ(s.canvas->keptBuildsHere, builds) << "the stroke built the kept pictures itself";
        EXPECT_FALSE(s.canvas->compositionPending());
        EXPECT_TRUE(s.showsTheDocument());
    }
}

// A stroke that begins while a composition is pending: the worker lets go of the document
// before the tool writes into it, the canvas keeps showing the picture it had (with the busy
// mark: the stroke cannot be laid over a picture of another state), and once the composition
// started again has ended, the picture holds the stroke.
TEST(CanvasAsync, AStrokeWhileACompositionIsPendingIsShownOnceItEnds)
{
    Scene s;
    s.paintTool();
    s.canvas->renderDocument(true);
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    const QImage before = s.canvas->displayImage->copy();
    HeldWorker held(*s.canvas);
    s.canvas->controller->setCurrentFrame(1);
    ASSERT_TRUE(s.canvas->compositionPending());
    while (held.entered.load() == 0)  // the worker holds it (not merely asked for it)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    const uint64_t regions = s.canvas->regionCompositions;
    s.stroke({s.widgetOf(8.5f, 8.5f), s.widgetOf(12.5f, 9.5f), s.widgetOf(16.5f, 12.5f)});
    EXPECT_GE(held.stopped.load(), 1) << "the stroke stopped the held composition";
    EXPECT_TRUE(s.canvas->compositionPending());
    EXPECT_EQ(*s.canvas->displayImage, before);
    EXPECT_EQ(s.canvas->regionCompositions, regions);
    held.release();
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    EXPECT_FALSE(held.rescued.load());
    EXPECT_NE(*s.canvas->displayImage, before);
    EXPECT_TRUE(s.showsTheDocument());
}

// A tool's preview (a hover) while the worker holds the kept pictures changes no document, so
// it stops nothing: it is composed, regionally, once the worker is done.
TEST(CanvasAsync, AHoverWhileTheWorkerBuildsIsComposedOnceItIsDone)
{
    Scene s;
    s.paintTool();
    HeldWorker held(*s.canvas, 2);  // the picture goes through; the kept pictures wait
    const uint64_t full = s.canvas->fullCompositions;
    s.canvas->renderDocument(true);
    ASSERT_TRUE(shownAfter(*s.canvas, full));
    const uint64_t regions = s.canvas->regionCompositions;
    s.mouse(QEvent::MouseMove, s.widgetOf(10.5f, 10.5f), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(s.canvas->activeOverlay());
    EXPECT_TRUE(s.canvas->compositionPending());
    EXPECT_EQ(s.canvas->regionCompositions, regions);
    EXPECT_EQ(held.stopped.load(), 0);
    held.release();
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    EXPECT_GT(s.canvas->regionCompositions, regions);
    EXPECT_EQ(s.canvas->fullCompositions, full + 1);
    EXPECT_TRUE(s.showsTheDocument());
}

// A drag of a layer's opacity while each look is held: every step stops the one before, the
// kept pictures survive the stops, and the last look goes through them once let go.
TEST(CanvasAsync, AnOpacityDragShowsItsLatestFinishedLookThroughTheKeptPictures)
{
    Scene s;
    s.canvas->renderDocument(true);
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    const uint64_t full = s.canvas->fullCompositions, looks = s.canvas->layerLookCompositions;
    const uint64_t stopped = s.canvas->stoppedCompositions;
    HeldWorker held(*s.canvas);
    const QImage before = s.canvas->displayImage->copy();
    DocumentLayer* layer = s.layers[1];  // the current layer, its pictures kept
    for (float opacity : {0.9f, 0.7f, 0.5f, 0.3f}) {
        s.edit([&] { layer->setOpacity(opacity); }, DocumentChange::wholeLayer(layer, CHANGE_LAYER));
        EXPECT_EQ(*s.canvas->displayImage, before);
    }
    EXPECT_EQ(s.canvas->stoppedCompositions, stopped + 3);
    EXPECT_TRUE(s.canvas->compositionPending());
    held.release();
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    EXPECT_EQ(s.canvas->layerLookCompositions, looks + 1);
    EXPECT_EQ(s.canvas->fullCompositions, full) << "the look composed the frame in full";
    EXPECT_TRUE(s.showsTheDocument());
}

// A drag faster than its compositions: the first step waits for its look, which does not come
// within the wait; the next step stops it, and from then on no step waits (each would only lose
// the wait). Once let go, the last look is shown.
TEST(CanvasAsync, ADragFasterThanItsCompositionsStopsWaitingForThem)
{
    Scene s;
    s.canvas->compositionWaitMs = 5;
    s.canvas->renderDocument(true);
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    const uint64_t looks = s.canvas->layerLookCompositions;
    HeldWorker held(*s.canvas);
    DocumentLayer* layer = s.layers[1];
    const uint64_t waits = s.canvas->compositionWaits;
    s.edit([&] { layer->setOpacity(0.9f); }, DocumentChange::wholeLayer(layer, CHANGE_LAYER));
    EXPECT_EQ(s.canvas->compositionWaits, waits + 1);
    for (float opacity : {0.7f, 0.5f, 0.3f})
        s.edit([&] { layer->setOpacity(opacity); }, DocumentChange::wholeLayer(layer, CHANGE_LAYER));
    EXPECT_EQ(s.canvas->compositionWaits, waits + 1) << "a step waited for a look that could not come";
    held.release();
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    EXPECT_EQ(s.canvas->layerLookCompositions, looks + 1);
    EXPECT_TRUE(s.showsTheDocument());
}

// A change that asks for no composition (another current layer) still stops the worker at the
// gate: the canvas starts the stopped work again by itself.
TEST(CanvasAsync, WorkStoppedWithoutACompositionToFollowStartsAgain)
{
    Scene s;
    s.canvas->renderDocument(true);
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    const uint64_t full = s.canvas->fullCompositions;
    HeldWorker held(*s.canvas);
    s.edit([&] { s.layers[2]->effects.append(new ImageEffectColorize(true)); },
           DocumentChange::wholeLayer(s.layers[2], CHANGE_EFFECTS));
    while (held.entered.load() == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    const uint64_t stopped = s.canvas->stoppedCompositions;
    s.canvas->controller->setCurrentLayer(s.layers[0]);
    EXPECT_EQ(held.stopped.load(), 1);
    EXPECT_EQ(s.canvas->stoppedCompositions, stopped + 1);
    const int entered = held.entered.load();
    while (held.entered.load() == entered)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    EXPECT_TRUE(s.canvas->compositionPending());
    held.release();
    ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
    EXPECT_EQ(s.canvas->fullCompositions, full + 1);
    EXPECT_TRUE(s.showsTheDocument());
}

// A press on a layer's row shows that layer alone: composed on the worker like any other picture
// (held there, the window's picture stays as it was), the document never changed for it. The
// release asks for the whole drawing again, also before the picture of the layer alone came: that
// one is stopped, never shown.
TEST(CanvasAsync, ALayerShownAloneIsComposedOnTheWorkerAndEndsWhenAsked)
{
    for (bool endedBeforeShown : {false, true}) {
        SCOPED_TRACE(endedBeforeShown ? "ended before shown" : "shown, then ended");
        Scene s;
        s.canvas->renderDocument(true);
        ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
        const QImage before = s.canvas->displayImage->copy();
        const uint64_t full = s.canvas->fullCompositions, stopped = s.canvas->stoppedCompositions;
        DocumentLayer* alone = s.layers[1];
        const int blendMode = alone->blendMode;
        HeldWorker held(*s.canvas);
        s.canvas->renderDocument(true, alone);
        EXPECT_TRUE(s.canvas->compositionPending());
        EXPECT_EQ(*s.canvas->displayImage, before) << "composed on the window's thread";
        EXPECT_EQ(s.canvas->fullCompositions, full);
        if (!endedBeforeShown) {
            held.release();
            ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
            EXPECT_EQ(s.canvas->fullCompositions, full + 1);
            s.oracle->renderDocument(false, alone);
            EXPECT_TRUE(samePicture(s.canvas->renderImage, s.oracle->renderImage));
            EXPECT_EQ(alone->blendMode, blendMode);
            held.hold();
        }
        s.canvas->endSoloRender();
        EXPECT_TRUE(s.canvas->compositionPending());
        held.release();
        ASSERT_TRUE(s.canvas->waitIdle(kIdleMs));
        EXPECT_EQ(s.canvas->stoppedCompositions, stopped + (endedBeforeShown ? 1 : 0));
        EXPECT_FALSE(held.rescued.load());
        EXPECT_TRUE(s.showsTheDocument()) << "the whole drawing again";
        EXPECT_EQ(*s.canvas->displayImage, before);
    }
}

// The worker's thread and the threads of its parallel loops run below the window's thread: a
// slow composition leaves the processors to the window.
TEST(CanvasWorker, ItsStepsAndTheirLoopsRunBelowTheWindowsPriority)
{
    const int window = threadNiceValue();
    if (window >= 19)
        GTEST_SKIP() << "the test runs at the lowest priority already";
    setParallelThreadCount(4);
    Document doc(4, 4);
    CanvasWorker worker(nullptr);
    int stepNice = window;
    looppriorities::LoopThreads loops;
    const uint64_t job = worker.start(&doc,
                                      [&](const std::atomic<bool>&) {
                                          stepNice = threadNiceValue();
                                          loops = looppriorities::loopThreads();
                                      },
                                      {});
    ASSERT_TRUE(worker.waitDone(job, -1));
    setParallelThreadCount(0);
    EXPECT_GT(stepNice, window);
    ASSERT_FALSE(loops.nices.empty());
    EXPECT_GT(*loops.nices.begin(), window);
    EXPECT_GE(loops.threads, 2u);
    EXPECT_EQ(threadNiceValue(), window);
}

// The worker at the document gate: a change stops the job reading that document (and no other),
// drops what a finished job made until the canvas took it, and is told each time.
TEST(CanvasWorker, TheGateStopsAJobAndDropsWhatItMadeUntilTaken)
{
    Document doc(4, 4), other(4, 4);
    std::vector<CanvasWorker::Event> events;
    std::mutex m;
    CanvasWorker worker([&](uint64_t, CanvasWorker::Event e) {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(e);
    });
    auto stoppedEvents = [&] {
        std::lock_guard<std::mutex> lock(m);
        return std::count(events.begin(), events.end(), CanvasWorker::Event::Stopped);
    };
    std::atomic<bool> begun{false};
    const uint64_t spinning = worker.start(&doc,
                                           [&](const std::atomic<bool>& cancel) {
                                               begun.store(true);
                                               while (!cancel.load())
                                                   std::this_thread::yield();
                                           },
                                           {});
    while (!begun.load())
        std::this_thread::yield();
    stopDocumentReaders(other);
    EXPECT_FALSE(worker.status(spinning).ended) << "another document's change stopped it";
    stopDocumentReaders(doc);  // returns once the thread let go
    EXPECT_TRUE(worker.status(spinning).ended);
    EXPECT_TRUE(worker.status(spinning).stopped);
    EXPECT_FALSE(worker.status(spinning).pictureDone);
    EXPECT_EQ(stoppedEvents(), 1);

    int made = 0;
    const uint64_t quick = worker.start(
        &doc, [&](const std::atomic<bool>&) { ++made; }, [&](const std::atomic<bool>&) { ++made; });
    ASSERT_TRUE(worker.waitDone(quick, -1));
    EXPECT_EQ(made, 2);
    stopDocumentReaders(doc);  // not yet taken: what it made is no longer the document's
    EXPECT_TRUE(worker.status(quick).stopped);
    EXPECT_FALSE(worker.status(quick).done);
    EXPECT_EQ(stoppedEvents(), 2);

    const uint64_t taken = worker.start(&doc, [&](const std::atomic<bool>&) {}, {});
    ASSERT_TRUE(worker.waitDone(taken, -1));
    worker.stop();
    stopDocumentReaders(doc);
    EXPECT_TRUE(worker.status(taken).done);
    EXPECT_EQ(stoppedEvents(), 2);
}

}  // namespace

}  // namespace canvasasync_test
