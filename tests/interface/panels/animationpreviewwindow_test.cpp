#include "interface/panels/animationpreviewwindow.h"

#include "document/document.h"
#include "document/documentedit.h"
#include "document/framerenderworker.h"
#include "document/documentlayer.h"
#include "document/layertree.h"
#include "support/slow_effect.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Red of frame f in the fixture: 40, 80, 120, 160.
int frameRed(int f)
{
    return 40 * (f + 1);
}

// A document of four frames, one pixel layer whose every frame is an image key filled with its
// own red, at a pixelization size equal to its size.
void fillAnimation(Document& doc)
{
    doc.pixWidth = doc.width;
    doc.pixHeight = doc.height;
    auto solid = [&](int f) {
        IntImage img(doc.width, doc.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{frameRed(f) / 255.0, 0.0, 0.0, 1.0}, false);
        return new FrameImageDataBitmap(img);
    };
    auto* layer = new DocumentLayer(solid(0), "Frames");
    for (int f = 1; f < 4; ++f) {
        layer->insertFrame(-1);
        layer->frames.at(f)->keyImage = true;
        layer->frames.at(f)->image = solid(f);
    }
    layer->normalizeFrames(false);
    doc.frameCount = 4;
    fitLayerFrames(&doc.master, 4);
    doc.insertLayer(layer, "");
    doc.setCurrentLayer(layer);
}

struct Preview {
    DocumentList list;
    Document* doc = nullptr;
    std::unique_ptr<qtAnimationPreviewWindow> window;
    Preview()
    {
        list.addDocument(8, 6);
        doc = *list.documents.at(0);
        fillAnimation(*doc);
        window = std::make_unique<qtAnimationPreviewWindow>(nullptr, &list);
        window->playTimer->stop();  // the test drives the ticks
        window->resize(400, 300);
    }
    std::vector<int> ticks(int n)
    {
        std::vector<int> shown;
        for (int i = 0; i < n; ++i) {
            window->showNextPreviewFrame();
            // Frames compose on the worker: wait for this one (a state, not a time).
            EXPECT_TRUE(window->waitForFrame());
            shown.push_back(window->previewFrame);
            // The picture shown is the frame reported.
            EXPECT_EQ(qRed(window->image.pixel(3, 3)), frameRed(window->previewFrame));
        }
        return shown;
    }
};

}  // namespace

TEST(PreviewWindow, PlayOrders)
{
    struct Row {
        const char* name;
        int style;
        int start;
        int end;
        int current;
        std::vector<int> expected;
    };
    // clang-format off
    const Row rows[] = {
        {"forward", 0, -1, -1, 0, {1, 2, 3, 0, 1}},
        {"backward", 2, -1, -1, 0, {3, 2, 1, 0, 3}},
        {"ping-pong", 1, -1, -1, 0, {1, 2, 3, 2, 1, 0, 1}},
        {"forward in 1..2", 0, 1, 2, 0, {1, 2, 1, 2}},
        {"custom start 2, end 1", 0, 2, 1, 0, {2, 2, 2}},
        {"start 3, end 0", 0, 3, 0, 0, {3, 3}},
        {"start 3, end 0 backward", 2, 3, 0, 1, {3, 3}},
        {"start 3, end 0 ping-pong", 1, 3, 0, 1, {3, 3}},
        {"range past the frames", 0, 9, 17, 2, {3, 0, 1}},
        {"unknown style stays", 7, -1, -1, 2, {2, 2}},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Preview p;
        p.doc->animationStyle = r.style;
        p.doc->customStartFrame = r.start;
        p.doc->customEndFrame = r.end;
        p.doc->setCurrentFrame(r.current);
        EXPECT_EQ(p.ticks(int(r.expected.size())), r.expected);
    }
}

TEST(PreviewWindow, PingPongMarkerReversesOnce)
{
    Preview p;
    p.doc->animationStyle = 1;
    EXPECT_EQ(p.ticks(2), (std::vector<int>{1, 2}));
    p.doc->pingPongStarted = -1;  // asks for one reversal
    EXPECT_EQ(p.ticks(3), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(p.doc->pingPongStarted, 1);
}

TEST(PreviewWindow, IntervalFollowsTheFrameRate)
{
    Preview p;
    QTimer* timer = p.window->playTimer;
    struct Row {
        float fps;
        bool running;
        int interval;
    };
    // clang-format off
    const Row rows[] = {
        {4.0f, false, 250},
        {3.0f, true, 333},
        {0.5f, true, 2000},
        {2000.0f, true, 2000},  // 0 ms would spin: not applied while running
        {2000.0f, false, 1},     // and never started below 1 ms
        {std::numeric_limits<float>::infinity(), true, 1},
        {0.01f, true, 100000},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fps);
        p.doc->setFramesPerSecond(r.fps);
        if (!r.running)
            timer->stop();
        p.window->restartPreviewTimer();
        EXPECT_EQ(p.window->intervalMs, r.interval);
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), r.interval);
    }
    // A tick takes the new rate: the timeout handler restarts with it.
    p.doc->setFramesPerSecond(8.0f);
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    EXPECT_EQ(timer->interval(), 125);
    // Without a document: once a second.
    p.list.clear();
    p.window->restartPreviewTimer();
    EXPECT_EQ(timer->interval(), 1000);
}

TEST(PreviewWindow, SpacePausesAndFollowsTheCurrentFrame)
{
    Preview p;
    EXPECT_EQ(p.ticks(1), std::vector<int>{1});
    uitest::key(p.window.get(), Qt::Key_Space);
    EXPECT_FALSE(p.window->playing);
    p.doc->setCurrentFrame(3);
    EXPECT_EQ(p.ticks(2), (std::vector<int>{3, 3}));
    p.doc->setCurrentFrame(2);
    EXPECT_EQ(p.ticks(1), std::vector<int>{2});
    uitest::key(p.window.get(), Qt::Key_Space);
    EXPECT_TRUE(p.window->playing);
    EXPECT_EQ(p.ticks(2), (std::vector<int>{3, 0}));
    // The play button does the same.
    p.window->layoutButtons();
    uitest::press(p.window.get(), p.window->buttonRects[0].center());
    EXPECT_FALSE(p.window->playing);
}

TEST(PreviewWindow, FitButtonsAfterAWheelZoom)
{
    Preview p;
    p.ticks(1);
    ASSERT_EQ(p.window->image.size(), QSize(8, 6));
    // Fit: an area of 380 x 250; 8:6 is wider than 380:250? No (1.33 < 1.52): height-bound.
    EXPECT_EQ(p.window->imageRect(), QRectF((400 - 333) / 2, (300 - 250) / 2 - 20 + 5, 333, 250));

    EXPECT_TRUE(uitest::wheel(p.window.get(), QPointF(120, 90), QPoint(0, 120)));
    // The first step starts from the fitted scale, 333 / 8.
    const double zoom = 333.0 / 8.0 * (120 * 0.0007 + 1);
    EXPECT_NEAR(p.window->zoomFactor, zoom, 1e-3);
    p.window->layoutButtons();
    uitest::press(p.window.get(), p.window->buttonRects[2].center());
    EXPECT_EQ(p.window->fitMode, 2);
    EXPECT_EQ(p.window->zoomFactor, 0.0f);
    EXPECT_EQ(p.window->panX, 0.0);
    EXPECT_EQ(p.window->panY, 0.0);
    EXPECT_EQ(p.window->imageRect(), QRectF((400 - 16) / 2, (300 - 12) / 2 - 20 + 5, 16, 12));
    // Drawn there, unsmoothed, over the background.
    const QImage shot = p.window->grab().toImage();
    EXPECT_EQ(qRed(shot.pixel(192, 144 - 15 + 1)), frameRed(1));
    EXPECT_EQ(shot.pixel(190, 140) & 0xFFFFFF, 0u);  // the list's black background

    uitest::press(p.window.get(), p.window->buttonRects[1].center());
    EXPECT_EQ(p.window->imageRect().size(), QSizeF(8, 6));
}

TEST(PreviewWindow, WheelKeepsThePointUnderTheCursorAndTheZoomPositive)
{
    Preview p;
    p.ticks(1);
    // The image point under the cursor stays there.
    const QPointF cursor(190, 120);
    const QRectF r0 = p.window->imageRect();
    const QPointF rel((cursor.x() - r0.left()) / r0.width(), (cursor.y() - r0.top()) / r0.height());
    uitest::wheel(p.window.get(), cursor, QPoint(0, 360));
    const QRectF r1 = p.window->imageRect();
    EXPECT_NEAR(r1.left() + rel.x() * r1.width(), cursor.x(), 1.0);
    EXPECT_NEAR(r1.top() + rel.y() * r1.height(), cursor.y(), 1.0);

    for (int i = 0; i < 100; ++i)
        uitest::wheel(p.window.get(), QPointF(10, 10), QPoint(0, -5000));
    EXPECT_GT(p.window->zoomFactor, 0.0f);
    EXPECT_GE(p.window->imageRect().width(), 1.0);
    EXPECT_GE(p.window->imageRect().height(), 1.0);
    EXPECT_TRUE(std::isfinite(p.window->panX));
    EXPECT_TRUE(std::isfinite(p.window->panY));
    for (int i = 0; i < 100; ++i)
        uitest::wheel(p.window.get(), QPointF(10, 10), QPoint(0, 5000));
    EXPECT_LE(p.window->imageRect().width(), 100000.0);
    p.window->grab();  // paints without trouble at either extreme

    // A drag pans by the pointer's movement.
    const double panX = p.window->panX;
    uitest::press(p.window.get(), QPointF(200, 100));
    uitest::move(p.window.get(), QPointF(230, 90), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(p.window->panX, panX + 30);

    // A tiny window still fits the image into at least one pixel.
    p.window->layoutButtons();
    uitest::press(p.window.get(), p.window->buttonRects[3].center());
    p.window->resize(3, 3);
    EXPECT_GE(p.window->imageRect().width(), 1.0);
    EXPECT_GE(p.window->imageRect().height(), 1.0);
}

TEST(PreviewWindow, ClosingTheDocumentWhileOpen)
{
    Preview p;
    p.ticks(2);
    p.list.clear();
    p.window->showNextPreviewFrame();
    p.window->restartPreviewTimer();
    p.window->grab();
    // A new document plays from its own current frame, within its frames.
    p.list.addDocument(8, 6);
    fillAnimation(**p.list.documents.at(0));
    p.window->showNextPreviewFrame();
    EXPECT_GE(p.window->previewFrame, 0);
    EXPECT_LT(p.window->previewFrame, 4);
}

// A frame that composes for as long as the test holds it: the window's thread serves a timer and
// input meanwhile, ticks go on wanting later frames, each replacing the one waiting (dropped,
// never composed), and once the frame is let go the last frame wanted shows.
TEST(PreviewWindowPlayback, TheWindowAnswersWhileAFrameComposesAndDropsFrames)
{
    Preview p;
    auto latch = std::make_shared<SlowLatch>();
    SlowLatchRescue rescue(latch);
    p.doc->currentLayer()->effects.append(new SlowEffect(latch));
    FrameRenderWorker& worker = FrameRenderWorker::shared();
    const uint64_t replaced = worker.replacedCount();
    const uint64_t finished = worker.finishedCount();

    p.window->showNextPreviewFrame();
    ASSERT_EQ(p.window->previewFrame, 1);
    ASSERT_TRUE(uitest::waitFor([&]() { return latch->entered.load() == 1; }));
    bool served = false;
    QTimer::singleShot(0, p.window.get(), [&]() { served = true; });
    EXPECT_TRUE(uitest::waitFor([&]() { return served; }));
    uitest::key(p.window.get(), Qt::Key_Space);
    EXPECT_FALSE(p.window->playing);
    uitest::key(p.window.get(), Qt::Key_Space);
    EXPECT_TRUE(p.window->playing);

    std::vector<int> wanted;
    for (int i = 0; i < 3; ++i) {
        p.window->showNextPreviewFrame();
        wanted.push_back(p.window->previewFrame);
    }
    EXPECT_EQ(wanted, (std::vector<int>{2, 3, 0}));
    EXPECT_EQ(worker.replacedCount() - replaced, 2u);
    EXPECT_FALSE(p.window->showsWantedFrame());
    EXPECT_EQ(latch->entered.load(), 1);

    latch->release.store(true);
    ASSERT_TRUE(uitest::waitFor([&]() { return p.window->showsWantedFrame(); }));
    EXPECT_EQ(qRed(p.window->image.pixel(3, 3)), frameRed(0));
    EXPECT_TRUE(worker.waitIdle(20000));
    EXPECT_EQ(worker.finishedCount() - finished, 2u);  // frames 1 and 0; 2 and 3 dropped
    EXPECT_EQ(latch->entered.load(), 2);
    EXPECT_FALSE(rescue.fired);
}

// An edit that begins while the shown frame composes waits only for the composition to stop
// (the held effect is never let go), and the frame shown next is the edited one.
TEST(PreviewWindowPlayback, AnEditStopsTheFrameInProgressAndTheFrameShownFollowsIt)
{
    Preview p;
    auto latch = std::make_shared<SlowLatch>();
    SlowLatchRescue rescue(latch);
    DocumentLayer* layer = p.doc->currentLayer();
    layer->effects.append(new SlowEffect(latch));
    FrameRenderWorker& worker = FrameRenderWorker::shared();
    const uint64_t cancelled = worker.cancelledCount();
    p.window->playing = false;
    p.window->showNextPreviewFrame();
    ASSERT_EQ(p.window->previewFrame, 0);
    ASSERT_TRUE(uitest::waitFor([&]() { return latch->entered.load() == 1; }));
    {
        DocumentEdit edit(p.doc);
        EXPECT_EQ(latch->stopped.load(), 1);
        auto* bitmap = dynamic_cast<FrameImageDataBitmap*>(layer->frames.at(0)->image);
        ASSERT_TRUE(bitmap && bitmap->expand());
        bitmap->image->fill(ColorRGBAd{0.0, 200 / 255.0, 0.0, 1.0}, false);
        bitmap->updateBounds();
        edit.note(DocumentChange::wholeLayer(layer, CHANGE_PIXELS));
        // No frame is asked for while the edit is open.
        p.window->showNextPreviewFrame();
        EXPECT_FALSE(worker.busyWith(frameKeyOf(*p.doc, 0, true)));
    }
    EXPECT_FALSE(rescue.fired);
    EXPECT_EQ(worker.cancelledCount() - cancelled, 1u);
    EXPECT_FALSE(p.window->showsWantedFrame());

    latch->release.store(true);
    p.window->documentChanged();  // as the controller's announcement of the edit
    ASSERT_TRUE(uitest::waitFor([&]() { return p.window->showsWantedFrame(); }));
    EXPECT_EQ(qRed(p.window->image.pixel(3, 3)), 0);
    EXPECT_EQ(qGreen(p.window->image.pixel(3, 3)), 200);
    EXPECT_EQ(latch->entered.load(), 2);
}

// Frames kept by the worker are named by what the document shows: stepping the current frame
// there and back and switching the current layer show every frame again without a composition,
// and an edit composes the frame shown again, with the edit.
TEST(PreviewWindowPlayback, KeptFramesOutliveFrameStepsAndLayerSwitchesButNotEdits)
{
    Preview p;
    DocumentLayer* frames = p.doc->currentLayer();
    ASSERT_TRUE(p.doc->addPixelLayer(false));
    DocumentLayer* other = p.doc->currentLayer();
    ASSERT_NE(other, frames);
    FrameRenderWorker& worker = FrameRenderWorker::shared();
    p.window->playing = false;
    for (int f = 0; f < 4; ++f) {
        p.doc->setCurrentFrame(f);
        EXPECT_EQ(p.ticks(1), std::vector<int>{f});
    }
    const uint64_t finished = worker.finishedCount();
    const int order[] = {2, 0, 3, 1, 1, 2};
    for (int i = 0; i < 6; ++i) {
        p.doc->setCurrentFrame(order[i]);
        p.doc->setCurrentLayer(i % 2 ? frames : other);
        EXPECT_EQ(p.ticks(1), std::vector<int>{order[i]});
    }
    EXPECT_EQ(worker.finishedCount() - finished, 0u) << "a seen frame composed again";

    {
        DocumentEdit edit(p.doc);
        auto* bitmap = dynamic_cast<FrameImageDataBitmap*>(frames->frames.at(2)->image);
        ASSERT_TRUE(bitmap && bitmap->expand());
        bitmap->image->fill(ColorRGBAd{0.0, 200 / 255.0, 0.0, 1.0}, false);
        bitmap->updateBounds();
        edit.note(DocumentChange::wholeLayer(frames, CHANGE_PIXELS));
    }
    p.window->documentChanged();
    p.window->showNextPreviewFrame();
    ASSERT_TRUE(p.window->waitForFrame());
    EXPECT_EQ(p.window->previewFrame, 2);
    EXPECT_EQ(qGreen(p.window->image.pixel(3, 3)), 200);
    EXPECT_EQ(worker.finishedCount() - finished, 1u);
}

// Input to another widget may change a document outside an edit (a panel's control), so it stops
// the frame composing; the preview's own input does not.
TEST(PreviewWindowPlayback, InputElsewhereStopsTheFrameComposing)
{
    Preview p;
    auto latch = std::make_shared<SlowLatch>();
    SlowLatchRescue rescue(latch);
    p.doc->currentLayer()->effects.append(new SlowEffect(latch));
    FrameRenderWorker& worker = FrameRenderWorker::shared();
    const uint64_t cancelled = worker.cancelledCount();
    p.window->showNextPreviewFrame();
    ASSERT_TRUE(uitest::waitFor([&]() { return latch->entered.load() == 1; }));
    uitest::key(p.window.get(), Qt::Key_Space);
    uitest::key(p.window.get(), Qt::Key_Space);
    uitest::move(p.window.get(), QPointF(50, 50), Qt::LeftButton);
    EXPECT_EQ(latch->stopped.load(), 0);
    QWidget other;
    uitest::move(&other, QPointF(3, 3));  // hovering edits nothing
    EXPECT_EQ(latch->stopped.load(), 0);
    uitest::press(&other, QPointF(3, 3));
    EXPECT_EQ(latch->stopped.load(), 1);
    EXPECT_EQ(worker.cancelledCount() - cancelled, 1u);
    latch->release.store(true);
    p.window->showNextPreviewFrame();
    EXPECT_TRUE(p.window->waitForFrame());
    EXPECT_EQ(qRed(p.window->image.pixel(3, 3)), frameRed(p.window->previewFrame));
    EXPECT_FALSE(rescue.fired);
}
