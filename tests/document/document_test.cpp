#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "document/document.h"
#include "document/layertree.h"
#include "document/layer_test_support.h"
#include "tarrowind_std_core/graphics/intimage.h"

using namespace layertest;

namespace {

DocumentLayer* bitmapChild(Document& doc, DocumentLayer* parent, const char* name, int x, uint8_t red)
{
    DocumentLayer* layer = new DocumentLayer(bitmapWithPixel(doc.width, doc.height, x, 0, red), name);
    parent->insertChild(layer, parent->children.count());
    fitLayerFrames(layer, doc.frameCount);
    return layer;
}

}  // namespace

TEST(Document, PixelizationSizeOfNewDocuments)
{
    struct Row {
        int w, h, pw, ph;
    };
    // clang-format off
    const Row rows[] = {
        {100, 50, 32, 16}, {50, 100, 16, 32}, {64, 64, 32, 32}, {30, 40, 24, 32}, {300, 100, 32, 10},
        {3300, 100, 32, 0},  // a side ratio above 32 leaves a zero side until a scale is set
        {0, 0, 0, 32},       // degenerate sizes stay defined
    };
    // clang-format on
    for (const Row& r : rows) {
        Document doc(r.w, r.h);
        EXPECT_EQ(doc.pixWidth, r.pw) << r.w << "x" << r.h;
        EXPECT_EQ(doc.pixHeight, r.ph) << r.w << "x" << r.h;
        EXPECT_EQ(doc.currentLayer(), nullptr);
        EXPECT_EQ(doc.master.children.count(), 0);
        EXPECT_EQ(doc.frameCount, 1);
        EXPECT_FLOAT_EQ(doc.framesPerSecond, 4.0f);
        EXPECT_EQ(doc.formatVersion, 5);
    }
    Document doc(100, 100);
    doc.setPixelizationScale(0.001f);
    EXPECT_EQ(doc.pixWidth, 1);
    EXPECT_EQ(doc.pixHeight, 1);
    doc.setPixelizationScale(0.5f);
    EXPECT_EQ(doc.pixWidth, 50);
    doc.setPixelizationScale(std::nanf(""));
    EXPECT_EQ(doc.pixWidth, 1);
}

TEST(Document, FromImage)
{
    IntImage img = rgba(7, 3);
    put(img, 6, 2, 9, 8, 7, 255);
    Document doc(img, TWString("Background"));
    EXPECT_EQ(doc.width, 7);
    EXPECT_EQ(doc.height, 3);
    EXPECT_EQ(doc.pixWidth, 7);
    EXPECT_EQ(doc.pixHeight, 3);
    ASSERT_EQ(doc.master.children.count(), 1);
    DocumentLayer* layer = *doc.master.children.at(0);
    EXPECT_EQ(doc.currentLayer(), layer);
    EXPECT_STREQ(layer->name.c_str(), "Background");
    const FrameImageDataBitmap* bmp = dynamic_cast<const FrameImageDataBitmap*>(layer->imageAt(0));
    ASSERT_NE(bmp, nullptr);
    ASSERT_NE(bmp->image, nullptr);
    EXPECT_EQ(at(*bmp->image, 6, 2)[0], 9);
}

TEST(Document, FramesPerSecondAndCurrentFrame)
{
    Document doc(10, 10);
    doc.setFramesPerSecond(0.0f);
    EXPECT_FLOAT_EQ(doc.framesPerSecond, 0.01f);
    doc.setFramesPerSecond(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(doc.framesPerSecond, 0.01f);
    doc.setFramesPerSecond(12.0f);
    EXPECT_FLOAT_EQ(doc.framesPerSecond, 12.0f);

    DocumentLayer* a = bitmapChild(doc, &doc.master, "a", 0, 10);
    DocumentLayer* b = bitmapChild(doc, a, "b", 1, 20);
    int count = doc.frameCount;
    Document::insertFrameForAll(&count, 4, doc.allLayers(true));
    EXPECT_EQ(count, 5);
    doc.frameCount = count;
    EXPECT_EQ(a->frames.count(), 5);
    EXPECT_EQ(doc.master.frames.count(), 5);

    doc.setCurrentFrame(99);
    EXPECT_EQ(doc.currentFrame, 4);
    EXPECT_EQ(a->currentFrame, 4);
    EXPECT_EQ(b->currentFrame, 4);
    EXPECT_EQ(doc.master.currentFrame, 4);
    doc.setCurrentFrame(-2);
    EXPECT_EQ(doc.currentFrame, 0);
    EXPECT_EQ(b->currentFrame, 0);

    // Equalizing pads the short layers to the longest.
    b->insertFrame(6);
    int longest = 0;
    Document::equalizeFrameCounts(&longest, doc.allLayers(true));
    EXPECT_EQ(longest, 7);
    EXPECT_EQ(a->frames.count(), 7);
    EXPECT_EQ(doc.master.frames.count(), 7);
    int none = 3;
    Document::equalizeFrameCounts(&none, TWArray<DocumentLayer*>());
    EXPECT_EQ(none, -1);
}

TEST(Document, AnimationFrameOrderTable)
{
    struct Row {
        int frames, style, start, end;
        std::vector<int> order;
    };
    // clang-format off
    const Row rows[] = {
        {5, 0, -1, -1, {0, 1, 2, 3, 4}},
        {5, 2, -1, -1, {4, 3, 2, 1, 0}},
        {5, 1, -1, -1, {0, 1, 2, 3, 4, 3, 2, 1}},
        {5, 0, 1, 3, {1, 2, 3}},
        {5, 1, 1, 3, {1, 2, 3, 2}},
        {5, 2, 1, 3, {3, 2, 1}},
        {1, 1, -1, -1, {0}},
        {2, 1, -1, -1, {0, 1}},
        {5, 0, 3, 1, {3}},          // end before start: the start alone
        {5, 0, 2, 9, {2, 3, 4}},    // an end outside the frames: the last frame
        {5, 0, 7, -1, {0, 1, 2, 3, 4}},
        {5, 0, 0, 0, {0}},
        {5, 3, -1, -1, {}},         // unknown style
    };
    // clang-format on
    for (const Row& r : rows) {
        Document doc(10, 10);
        doc.frameCount = r.frames;
        doc.animationStyle = r.style;
        doc.customStartFrame = r.start;
        doc.customEndFrame = r.end;
        EXPECT_EQ(doc.animationFrameOrder(), r.order)
            << r.frames << " frames, style " << r.style << ", range " << r.start << ".." << r.end;
    }
}

TEST(Document, CurrentLayerAndCompaction)
{
    Document doc(8, 8);
    DocumentLayer* a = bitmapChild(doc, &doc.master, "a", 0, 10);
    DocumentLayer* b = bitmapChild(doc, &doc.master, "b", 1, 20);
    doc.setCurrentLayer(a);
    EXPECT_EQ(doc.currentLayer(), a);
    // Only the current layer keeps its bitmaps in full form.
    auto bitmapOf = [](DocumentLayer* l) { return dynamic_cast<FrameImageDataBitmap*>(l->imageAt(0)); };
    EXPECT_NE(bitmapOf(a)->image, nullptr);
    EXPECT_EQ(bitmapOf(b)->image, nullptr);
    EXPECT_NE(bitmapOf(b)->compactImage, nullptr);

    doc.setCurrentLayer(nullptr);
    EXPECT_EQ(doc.currentLayer(), &doc.master);

    // A layer taken out of the tree is no longer current; setting it makes the master current.
    doc.setCurrentLayer(b);
    doc.master.detachDescendant(b);
    EXPECT_EQ(doc.currentLayer(), nullptr);
    doc.setCurrentLayer(b);
    EXPECT_EQ(doc.currentLayer(), &doc.master);
    delete b;

    // The render cache goes with every current-layer change.
    doc.renderCache = new IntImage(2, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    doc.renderCacheKey = 3;
    doc.renderCacheFrame = 2;
    doc.setCurrentLayer(a);
    EXPECT_EQ(doc.renderCache, nullptr);
    EXPECT_EQ(doc.renderCacheKey, -1);
    EXPECT_EQ(doc.renderCacheFrame, -1);
}

TEST(Document, InsertLayerFitsFramesAndBecomesCurrent)
{
    Document doc(8, 8);
    doc.frameCount = 3;
    DocumentLayer* a = new DocumentLayer(TWString("a"));
    doc.insertLayer(a, TWString(""));
    EXPECT_EQ(doc.currentLayer(), a);
    EXPECT_EQ(a->frames.count(), 3);
    DocumentLayer* b = new DocumentLayer(TWString("b"));
    for (int i = 0; i < 5; ++i)
        b->insertFrame(-1);
    doc.insertLayer(b, TWString("1"));
    EXPECT_EQ(b->frames.count(), 3);
    EXPECT_EQ(doc.pathString(b).c_str(), std::string("1"));
    EXPECT_EQ(doc.layerByPathString(TWString("1")), b);
    EXPECT_EQ(doc.allLayers(false).count(), 2);
    EXPECT_EQ(doc.allLayers(true).count(), 3);
    // A layer cannot be inserted under itself: nothing changes.
    doc.insertLayerAtPath(a, TWString("0 0"));
    EXPECT_EQ(a->children.count(), 0);
}

// The document deletes its tree, its history and the pending command once each (the sanitizer
// build reports any leak or double delete).
TEST(Document, DestructionFreesEverythingOnce)
{
    int destroyed = 0;
    {
        Document doc(8, 8);
        DocumentLayer* a = bitmapChild(doc, &doc.master, "a", 0, 10);
        bitmapChild(doc, a, "b", 1, 20);
        bitmapChild(doc, a, "c", 2, 30);
        doc.undoStack.push(new UndoCommandLambda(nullptr, nullptr, [&] { ++destroyed; }));
        doc.pendingCommand = new UndoCommandLambda(nullptr, nullptr, [&] { ++destroyed; });
        doc.renderCache = new IntImage(2, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        IntImage out(8, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        doc.renderFrame(&out, false, FrameTime{}, nullptr);  // leaves reusable pictures behind
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(DocumentList, AddAndClear)
{
    DocumentList list;
    EXPECT_EQ(list.currentIndex, -1);
    EXPECT_FLOAT_EQ(list.backgroundColor[3], 255.0f);
    EXPECT_EQ(list.addDocument(10, 20), 0);
    EXPECT_EQ(list.addDocument(30, 40), 1);
    EXPECT_EQ(list.currentIndex, 1);
    EXPECT_EQ((*list.documents.at(1))->width, 30);
    bitmapChild(**list.documents.at(0), &(*list.documents.at(0))->master, "a", 0, 1);
    const float colour[4] = {1, 2, 3, 4};
    list.setBackgroundColor(colour);
    EXPECT_FLOAT_EQ(list.backgroundColor[2], 3.0f);
    list.clear();
    EXPECT_EQ(list.documents.count(), 0);
    EXPECT_EQ(list.currentIndex, -1);  // no index into the emptied list
    EXPECT_EQ(list.addDocument(5, 5), 0);
}

TEST(DocumentList, CurrentIsNullOutsideTheList)
{
    DocumentList list;
    EXPECT_EQ(list.current(), nullptr);  // empty list, index -1
    list.addDocument(10, 20);
    list.addDocument(30, 40);
    const struct {
        int index;
        int expectedWidth;  // 0: no current document
    } cases[] = {{0, 10}, {1, 30}, {-1, 0}, {2, 0}, {-2, 0}, {1000, 0}};
    for (const auto& c : cases) {
        list.currentIndex = c.index;
        Document* doc = list.current();
        if (c.expectedWidth == 0)
            EXPECT_EQ(doc, nullptr) << "index " << c.index;
        else
            ASSERT_TRUE(doc && doc->width == c.expectedWidth) << "index " << c.index;
    }
    list.clear();
    list.currentIndex = 0;  // an index left over from before the list emptied
    EXPECT_EQ(list.current(), nullptr);
}
