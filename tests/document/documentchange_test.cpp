// Change announcements of a document: what a scoped edit collects and when it announces it,
// the revision, where a layer's pixel rectangle lands in document pixels and on which frames,
// and that every operation of the document is announced once, with the kinds it changed.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/document.h"
#include "document/document_ops_support.h"
#include "document/documentedit.h"
#include "document/framerecord.h"
#include "document/undocommands.h"

namespace documentchange_test {

namespace {

using namespace opstest;

// Records every announcement of the documents it listens to.
struct Recorder : DocumentEditListener {
    std::vector<DocumentChange> changes;
    int begins = 0;
    std::vector<const Document*> destroyed;
    void editBegins(Document&) override { ++begins; }
    void documentChanged(Document&, const DocumentChange& c) override { changes.push_back(c); }
    void documentDestroyed(Document& d) override { destroyed.push_back(&d); }
};

IntRect rect(int x, int y, int w, int h)
{
    return IntRect{x, y, w, h};
}

TEST(DocumentEdit, NestedEditsAnnounceOnceWhenTheOutermostCloses)
{
    Document doc(64, 48);
    const OpsLayers l = addOpsLayers(&doc, false);
    Recorder rec;
    doc.editListener = &rec;
    const uint64_t start = doc.revision;
    {
        DocumentEdit outer(&doc);
        outer.note(DocumentChange::layerPixels(l.a, rect(0, 0, 2, 2)));
        {
            DocumentEdit inner(&doc);
            inner.note(DocumentChange::layerPixels(l.c, rect(4, 4, 2, 2)));
            inner.note(DocumentChange::state(CHANGE_CURRENT_LAYER));
        }
        EXPECT_TRUE(rec.changes.empty()) << "nothing is announced while an edit is open";
        EXPECT_NE(doc.revision, start) << "the revision moves with every note";
    }
    ASSERT_EQ(rec.changes.size(), 1u);
    EXPECT_EQ(rec.begins, 1) << "only the outermost edit begins";
    const DocumentChange& c = rec.changes[0];
    EXPECT_EQ(c.kinds, CHANGE_PIXELS | CHANGE_CURRENT_LAYER);
    EXPECT_EQ(std::set<const DocumentLayer*>(c.layers.begin(), c.layers.end()),
              (std::set<const DocumentLayer*>{l.a, l.c}));
    EXPECT_FALSE(c.wholeRegion);
    // Both rectangles (each with its pixel of margin) in one.
    EXPECT_LE(c.region.x, -1);
    EXPECT_LE(c.region.y, -1);
    EXPECT_GE(c.region.x + c.region.width, 7);
    EXPECT_GE(c.region.y + c.region.height, 7);

    // Outside an edit a change is announced at once; an edit that noted nothing says nothing.
    doc.noteChange(DocumentChange::state(CHANGE_SETTINGS));
    EXPECT_EQ(rec.changes.size(), 2u);
    {
        DocumentEdit quiet(&doc);
    }
    EXPECT_EQ(rec.changes.size(), 2u);
    doc.editListener = nullptr;
}

TEST(DocumentEdit, AGroupedEditIsOneHistoryStepAndMergingWidensToEverything)
{
    Document doc(64, 48);
    const OpsLayers l = addOpsLayers(&doc, false);
    Recorder rec;
    doc.editListener = &rec;
    const int before = doc.undoStack.undoList.count();
    {
        DocumentEdit edit(&doc, true);
        edit.push(new UndoCommandDocumentPixelizeLevel(&doc));
        edit.push(new UndoCommandDocumentPixelizeLevel(&doc));
        edit.note(DocumentChange::layerPixels(l.a, rect(1, 1, 1, 1)));
        edit.note(DocumentChange::all(CHANGE_SIZES));
    }
    EXPECT_EQ(doc.undoStack.undoList.count(), before + 1);
    ASSERT_EQ(rec.changes.size(), 1u);
    EXPECT_TRUE(rec.changes[0].everything());
    EXPECT_TRUE(rec.changes[0].layers.empty());
    EXPECT_TRUE(rec.changes[0].has(CHANGE_HISTORY));

    // A document nobody edits still has a revision no other document had.
    Document other(8, 8);
    EXPECT_NE(other.revision, doc.revision);
    doc.editListener = nullptr;
}

TEST(DocumentChange, LayerPixelsLandWhereTheTransformPutsThemOnTheFramesShowingThem)
{
    Document doc(64, 48);
    auto* layer = new DocumentLayer(layertest::bitmapWithPixel(16, 16, 0, 0, 10), "L");
    doc.insertLayer(layer, "");
    doc.setFrameCount(6, false);
    // Image keys at 0 and 3: frames 0-2 show the first content, 3-5 the second.
    layer->setKey(KEY_IMAGE, true, 3, true);
    layer->setCurrentFrame(1);
    // Moved by (10, 20) and scaled 2x about the image centre (8, 8): x' = 2x - 8 + 10.
    LayerTransform t;
    layer->transformAtFrame(&t, 1);
    t.x = 10.0f;
    t.y = 20.0f;
    t.scaleX = 2.0f;
    t.scaleY = 2.0f;
    layer->setTransformKey(t, 1);
    const DocumentChange c = DocumentChange::layerPixels(layer, rect(4, 5, 3, 2));
    EXPECT_EQ(c.kinds, CHANGE_PIXELS);
    EXPECT_FALSE(c.wholeRegion);
    // (4..7, 5..7) -> (10..16, 22..26), with a pixel of margin.
    EXPECT_EQ(c.region.x, 9);
    EXPECT_EQ(c.region.y, 21);
    EXPECT_EQ(c.region.x + c.region.width, 17);
    EXPECT_EQ(c.region.y + c.region.height, 27);
    EXPECT_FALSE(c.allFrames);
    EXPECT_EQ(c.firstFrame, 0);
    EXPECT_EQ(c.lastFrame, 2);

    layer->setCurrentFrame(4);
    const DocumentChange later = DocumentChange::layerPixels(layer, rect(0, 0, 1, 1));
    EXPECT_EQ(later.firstFrame, 3);
    EXPECT_EQ(later.lastFrame, 5);
    // An empty rectangle changed nothing anywhere.
    const DocumentChange none = DocumentChange::layerPixels(layer, rect(0, 0, 0, 4));
    EXPECT_FALSE(none.wholeRegion);
    EXPECT_LT(none.lastFrame, none.firstFrame);
    EXPECT_EQ(none.region.width, 0);
}

// Every operation of the document, run outside any edit, is announced exactly once (its own
// notes coalesce) and names at least the kinds it changed.
TEST(DocumentChange, EveryOperationIsAnnouncedOnceWithItsKinds)
{
    using Step = std::function<void(Document&, const OpsLayers&)>;
    struct Case {
        const char* name;
        uint32_t kinds;
        Step run;
        Step prepare;  // before the listener hears anything
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"insertFrame", CHANGE_STRUCTURE, [](Document& d, const OpsLayers&) { d.insertFrame(1); }, {}},
        {"deleteFrame", CHANGE_STRUCTURE, [](Document& d, const OpsLayers&) { d.deleteFrame(1); }, {}},
        {"duplicateFrame", CHANGE_STRUCTURE, [](Document& d, const OpsLayers&) { d.duplicateFrame(0); }, {}},
        {"moveFrame", CHANGE_STRUCTURE, [](Document& d, const OpsLayers&) { d.moveFrame(0, 2); }, {}},
        {"setFrameCount", CHANGE_STRUCTURE, [](Document& d, const OpsLayers&) { d.setFrameCount(5, true); }, {}},
        {"setLayerKey", CHANGE_STRUCTURE,
         [](Document& d, const OpsLayers& l) { d.setLayerKeyUndoable(l.c, KEY_IMAGE, true, true); }, {}},
        {"resizeCanvas", CHANGE_SIZES, [](Document& d, const OpsLayers&) { d.resizeCanvas(80, 40); }, {}},
        {"addPixelLayer", CHANGE_STRUCTURE, [](Document& d, const OpsLayers&) { d.addPixelLayer(true); }, {}},
        {"addVectorLayer", CHANGE_STRUCTURE, [](Document& d, const OpsLayers&) { d.addVectorLayer(1, 0, 0, 1); }, {}},
        {"duplicateLayer", CHANGE_STRUCTURE, [](Document& d, const OpsLayers&) { d.duplicateCurrentLayer(); }, {}},
        {"deleteLayer", CHANGE_STRUCTURE, [](Document& d, const OpsLayers&) { d.deleteCurrentLayer(); }, {}},
        {"reorderLayers", CHANGE_STRUCTURE,
         [](Document& d, const OpsLayers& l) { d.reorderLayers(l.a, l.g, nullptr); }, {}},
        {"bakeLayer", CHANGE_STRUCTURE, [](Document& d, const OpsLayers& l) { d.bakeLayer(l.a, true, true); }, {}},
        {"bakeDocumentResolution", CHANGE_SIZES,
         [](Document& d, const OpsLayers&) { d.bakeDocumentResolution(false); }, {}},
        {"setCurrentFrame", CHANGE_CURRENT_FRAME, [](Document& d, const OpsLayers&) { d.setCurrentFrame(2); }, {}},
        {"stepCurrentFrame", CHANGE_CURRENT_FRAME, [](Document& d, const OpsLayers&) { d.stepCurrentFrame(1); }, {}},
        {"setCurrentLayer", CHANGE_CURRENT_LAYER,
         [](Document& d, const OpsLayers& l) { d.setCurrentLayer(l.g); }, {}},
        {"undo of a visibility step", CHANGE_LAYER, [](Document& d, const OpsLayers&) { d.undoStack.undo(); },
         [](Document& d, const OpsLayers& l) { d.setLayerVisibilityUndoable(l.a); }},
        {"undo of an effects step", CHANGE_EFFECTS, [](Document& d, const OpsLayers&) { d.undoStack.undo(); },
         [](Document& d, const OpsLayers&) { d.pushEffectsUndo(); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc(64, 48);
        const OpsLayers l = addOpsLayers(&doc, true);
        if (c.prepare)
            c.prepare(doc, l);
        Recorder rec;
        doc.editListener = &rec;
        c.run(doc, l);
        ASSERT_EQ(rec.changes.size(), 1u);
        EXPECT_EQ(rec.changes[0].kinds & c.kinds, c.kinds);
        doc.editListener = nullptr;
    }
}

TEST(DocumentChange, AnUndoneStrokeNamesItsRectangleOnly)
{
    Document doc(64, 48);
    auto* layer = new DocumentLayer(layertest::bitmapWithPixel(16, 16, 0, 0, 10), "L");
    doc.insertLayer(layer, "");
    doc.setCurrentLayer(layer);
    doc.beginLayerImageUndo();
    auto* bitmap = static_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
    const uint8_t red[4] = {255, 0, 0, 255};
    bitmap->image->setPixel8(5, 7, red);
    doc.undoStack.push(doc.pendingCommand);
    doc.pendingCommand = nullptr;
    Recorder rec;
    doc.editListener = &rec;
    {
        DocumentEdit edit(&doc);
        doc.undoStack.undo();
    }
    ASSERT_EQ(rec.changes.size(), 1u);
    const DocumentChange& c = rec.changes[0];
    EXPECT_EQ(c.kinds & CHANGE_PICTURE_KINDS, CHANGE_PIXELS);
    ASSERT_EQ(c.layers.size(), 1u);
    EXPECT_EQ(c.layers[0], layer);
    EXPECT_FALSE(c.wholeRegion);
    EXPECT_LE(c.region.x, 5);
    EXPECT_LE(c.region.y, 7);
    EXPECT_GE(c.region.x + c.region.width, 6);
    EXPECT_GE(c.region.y + c.region.height, 8);
    EXPECT_LE(c.region.width, 4);
    doc.editListener = nullptr;
}

TEST(DocumentChange, TheListenerHearsTheDocumentGo)
{
    Recorder rec;
    const Document* address = nullptr;
    {
        Document doc(8, 8);
        address = &doc;
        doc.editListener = &rec;
    }
    ASSERT_EQ(rec.destroyed.size(), 1u);
    EXPECT_EQ(rec.destroyed[0], address);
}

}  // namespace

}  // namespace documentchange_test
