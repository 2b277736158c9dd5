#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentreaders.h"
#include "document/framerenderworker.h"
#include "document/layertree.h"
#include "support/slow_effect.h"

namespace {

// Polls a state until it holds or a deadline far from the normal case passes.
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 20000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Four frames of one pixel layer, frame f filled with red 40 (f + 1), at a pixelization size
// equal to the full size, carrying the slow effect.
std::unique_ptr<Document> slowDocument(const std::shared_ptr<SlowLatch>& latch)
{
    auto doc = std::make_unique<Document>(8, 6);
    doc->pixWidth = 8;
    doc->pixHeight = 6;
    auto solid = [](int f) {
        IntImage img(8, 6, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{40.0 * (f + 1) / 255.0, 0.0, 0.0, 1.0}, false);
        return new FrameImageDataBitmap(img);
    };
    auto* layer = new DocumentLayer(solid(0), "Frames");
    for (int f = 1; f < 4; ++f) {
        layer->insertFrame(-1);
        layer->frames.at(f)->keyImage = true;
        layer->frames.at(f)->image = solid(f);
    }
    layer->normalizeFrames(false);
    doc->frameCount = 4;
    fitLayerFrames(&doc->master, 4);
    doc->insertLayer(layer, "");
    layer->effects.append(new SlowEffect(latch));
    return doc;
}

FrameKey keyOf(const Document& doc, int frame)
{
    FrameKey k;
    k.document = &doc;
    k.revision = doc.revision;
    k.frame = frame;
    k.mode = 1;
    k.width = doc.pixWidth;
    k.height = doc.pixHeight;
    return k;
}

FrameTime timeOf(int frame)
{
    FrameTime t;
    t.frame = frame;
    t.seconds = frame / 4.0f;
    return t;
}

}  // namespace

// A request while a frame composes waits; a newer one replaces it (the frame between is dropped,
// never composed); finished frames are kept and not composed again, and they are the pictures the
// window's own renderer makes.
TEST(FrameRenderWorker, RequestsReplaceTheWaitingOneAndFramesAreKept)
{
    auto latch = std::make_shared<SlowLatch>();
    auto doc = slowDocument(latch);
    FrameRenderWorker worker;
    std::mutex m;
    std::vector<int> told;
    const int id = worker.addFinishedListener([&](const FrameKey& k) {
        std::lock_guard<std::mutex> lock(m);
        told.push_back(k.frame);
    });

    worker.request(*doc, keyOf(*doc, 0), timeOf(0));
    ASSERT_TRUE(waitUntil([&]() { return latch->entered.load() == 1; }));
    for (int f = 1; f < 4; ++f)
        worker.request(*doc, keyOf(*doc, f), timeOf(f));
    worker.request(*doc, keyOf(*doc, 1), timeOf(1), true);  // a guess never replaces a request
    EXPECT_EQ(worker.replacedCount(), 2u);
    EXPECT_TRUE(worker.busyWith(keyOf(*doc, 0)));
    EXPECT_TRUE(worker.busyWith(keyOf(*doc, 3)));
    EXPECT_FALSE(worker.busyWith(keyOf(*doc, 1)));
    EXPECT_FALSE(worker.waitIdle(0));

    latch->release.store(true);
    ASSERT_TRUE(worker.waitIdle(20000));
    EXPECT_EQ(worker.finishedCount(), 2u);
    EXPECT_EQ(latch->entered.load(), 2);
    EXPECT_FALSE(worker.find(keyOf(*doc, 1)));
    EXPECT_FALSE(worker.find(keyOf(*doc, 2)));
    for (int f : {0, 3}) {
        std::shared_ptr<const IntImage> kept = worker.find(keyOf(*doc, f));
        ASSERT_TRUE(kept);
        IntImage own(8, 6, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        doc->renderFrame(&own, true, timeOf(f), nullptr);
        ASSERT_EQ(kept->getWidth(), 8);
        EXPECT_EQ(std::memcmp(kept->data8(), own.data8(), 8 * 6 * 4), 0) << f;
        EXPECT_EQ(kept->data8()[0], 40 * (f + 1));
    }
    // A kept frame is not composed again.
    const int passes = latch->entered.load();
    worker.request(*doc, keyOf(*doc, 3), timeOf(3));
    EXPECT_TRUE(worker.waitIdle(20000));
    EXPECT_EQ(latch->entered.load(), passes);
    EXPECT_EQ(worker.finishedCount(), 2u);
    // With no room kept, the newest finished frame still shows; the others are gone.
    worker.setCacheBudget(0);
    EXPECT_EQ(worker.cacheBytes(), 0u);
    EXPECT_TRUE(worker.find(keyOf(*doc, 3)));
    EXPECT_FALSE(worker.find(keyOf(*doc, 0)));
    worker.removeFinishedListener(id);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(told, (std::vector<int>{0, 3}));
}

// As the gate, the worker stops a composition before an edit of its document begins and before
// the document goes; the edit waits only for the stop (the effect is never let go), the stopped
// frame yields nothing, and a request of another document is left alone.
TEST(FrameRenderWorker, EditsAndClosingStopTheCompositionOfTheirDocument)
{
    auto latch = std::make_shared<SlowLatch>();
    auto doc = slowDocument(latch);
    auto other = std::make_unique<Document>(4, 4);
    FrameRenderWorker worker(true);
    ASSERT_EQ(documentReaders(), &worker);
    SlowLatchRescue rescue(latch);

    const FrameKey before = keyOf(*doc, 0);
    worker.request(*doc, before, timeOf(0));
    worker.request(*other, keyOf(*other, 0), timeOf(0));
    ASSERT_TRUE(waitUntil([&]() { return latch->entered.load() == 1; }));
    worker.request(*doc, keyOf(*doc, 2), timeOf(2));  // waiting: dropped by the edit
    {
        DocumentEdit edit(doc.get());
        EXPECT_EQ(latch->stopped.load(), 1);
        EXPECT_FALSE(worker.busyWith(before));
        EXPECT_FALSE(worker.busyWith(keyOf(*doc, 2)));
        edit.note(DocumentChange::all(CHANGE_PIXELS));
    }
    EXPECT_FALSE(rescue.fired);
    EXPECT_EQ(worker.cancelledCount(), 1u);
    EXPECT_FALSE(worker.find(before));
    ASSERT_TRUE(worker.waitIdle(20000));
    EXPECT_TRUE(worker.find(keyOf(*other, 0)));  // the other document's frame was composed
    EXPECT_EQ(latch->entered.load(), 1);         // the dropped request never began

    // Closing the document while its frame composes.
    worker.request(*doc, keyOf(*doc, 1), timeOf(1));
    ASSERT_TRUE(waitUntil([&]() { return latch->entered.load() == 2; }));
    doc.reset();
    EXPECT_EQ(latch->stopped.load(), 2);
    EXPECT_TRUE(worker.waitIdle(20000));
    EXPECT_FALSE(rescue.fired);
    EXPECT_EQ(worker.cancelledCount(), 2u);
}
