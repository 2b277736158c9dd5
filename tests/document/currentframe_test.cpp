// The current frame of a document and of its layers: a layer shows and is painted at its own
// current frame, so every layer in the tree must stand at the document's, and bringing one back
// to it changes what is shown and is announced.

#include <vector>

#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentchange.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layer_test_support.h"
#include "document/layertree.h"

namespace {

struct Recorder : DocumentEditListener {
    std::vector<DocumentChange> changes;
    void editBegins(Document&) override {}
    void documentChanged(Document&, const DocumentChange& c) override { changes.push_back(c); }
    void documentDestroyed(Document&) override {}
};

// A layer left at a frame of its own (as an undo step leaves it) is brought back by choosing the
// document's frame again, and that is announced: the picture changed. Choosing it once more,
// with every layer in place, announces nothing.
TEST(DocumentCurrentFrame, BringingALayerBackToTheFrameIsAnnounced)
{
    Recorder rec;  // outlives the document, which tells it when it goes
    Document doc(16, 16);
    auto* layer = new DocumentLayer(layertest::bitmapWithPixel(16, 16, 1, 1, 10), "L");
    doc.insertLayer(layer, "");
    doc.insertFrame(-1);
    doc.insertFrame(-1);
    doc.setCurrentFrame(1);
    layer->setCurrentFrame(0);
    doc.editListener = &rec;
    doc.setCurrentFrame(1);
    EXPECT_EQ(layer->currentFrame, 1);
    ASSERT_EQ(rec.changes.size(), 1u);
    EXPECT_TRUE(rec.changes[0].has(CHANGE_CURRENT_FRAME));
    doc.setCurrentFrame(1);
    EXPECT_EQ(rec.changes.size(), 1u);
}

// Layers added while a later frame is shown stand at that frame, with their descendants.
TEST(DocumentCurrentFrame, LayersJoinAtTheFrameShown)
{
    Document doc(16, 16);
    doc.insertLayer(new DocumentLayer(layertest::bitmapWithPixel(16, 16, 1, 1, 10), "L"), "");
    doc.insertFrame(-1);
    doc.insertFrame(-1);
    doc.setCurrentFrame(2);
    ASSERT_TRUE(doc.addPixelLayer(false));
    EXPECT_EQ(doc.currentLayer()->currentFrame, 2) << "a pixel layer";
    ASSERT_TRUE(doc.addVectorLayer(1, 0, 0, 1));
    EXPECT_EQ(doc.currentLayer()->currentFrame, 2) << "a vector layer";
    auto* group = new DocumentLayer(layertest::bitmapWithPixel(8, 8, 0, 0, 10), "G");
    auto* child = new DocumentLayer(layertest::bitmapWithPixel(8, 8, 2, 2, 10), "C");
    fitLayerFrames(child, 3);  // a child that comes with its frames, as one from the tree does
    group->insertChild(child, 0);
    doc.insertLayer(group, "");
    EXPECT_EQ(group->currentFrame, 2) << "an inserted group";
    EXPECT_EQ(child->currentFrame, 2) << "its child";
}

}  // namespace
