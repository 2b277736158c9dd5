/*
 * Tests of the document's layer operations: stroke snapshots for pixel undo, adding, duplicating,
 * reordering and inserting layers, and baking a layer or the whole document into pixel-size
 * images. Most tests record a fingerprint of the document before and after an operation, then undo
 * and redo it, so each operation is checked both for its result and for leaving exactly one
 * reversible undo entry. Baking tests also render every frame before and after, and require the
 * composed pixels to be identical. The shared fixtures come from the opstest namespace and the
 * layer test support header.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/document_ops_support.h"
#include "document/undocommands.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace layerops_test {

using namespace opstest;

namespace {

// Returns null for content that is not a bitmap; otherwise expands it to the full form first, so
// callers can read and write through ->image even when the layer held the compact form.
FrameImageDataBitmap* bitmapOf(DocumentLayer* layer, int frame = -1)
{
    auto* bmp = dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(frame));
    if (bmp)
        bmp->expand();
    return bmp;
}

// Moves the pending command onto the undo stack and clears the field, so a later
// beginLayerImageUndo finds no leftover to push.
void pushPending(Document& doc)
{
    doc.undoStack.push(doc.pendingCommand);
    doc.pendingCommand = nullptr;
}

// Builds "name@path" for each layer in allLayers(false) order, separated by spaces; a path is
// itself space-separated, so "C@1 0" is the first child of the second top-level layer.
std::string names(Document& doc)
{
    std::string s;
    const TWArray<DocumentLayer*> all = doc.allLayers(false);
    for (int i = 0; i < all.count(); ++i)
        s += std::string(i ? " " : "") + (*all.at(i))->name.c_str() + "@" + doc.pathString(*all.at(i)).c_str();
    return s;
}

// The composed frame at the pixelization size.
IntImage composed(Document& doc, int frame)
{
    // The image starts fully transparent and the time in seconds is derived from the frame, e.g.
    // frame 3 at 12 frames per second gives 0.25.
    IntImage out(doc.pixWidth, doc.pixHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    out.fill(ColorRGBAd{0, 0, 0, 0}, false);
    FrameTime t;
    t.frame = frame;
    t.seconds = float(frame) / doc.framesPerSecond;
    doc.renderFrame(&out, true, t, nullptr);
    return out;
}

int maxDifference(const IntImage& a, const IntImage& b)
{
    // 1000 exceeds any byte difference, which is at most 255, so a size mismatch fails every
    // expectation of a small difference.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.byteCount(); ++i)
        worst = std::max(worst, std::abs(int(a.data8()[i]) - int(b.data8()[i])));
    return worst;
}

// A 32 x 24 pixelization of a 64 x 48 canvas: one pixel-size layer whose pixels cover it exactly.
struct BakeDoc {
    Document doc{64, 48};
    DocumentLayer* layer(const char* name, int px, int py, uint8_t red, int frames)
    {
        IntImage img = rgba(32, 24);
        put(img, px, py, red, 0, 0, 255);
        DocumentLayer* l = new DocumentLayer(new FrameImageDataBitmap(img), name);
        // Frame i gets the same red pixel shifted i steps right, at (px + i, py), so each frame of
        // a multi-frame layer differs.
        for (int i = 1; i < frames; ++i) {
            IntImage next = rgba(32, 24);
            put(next, px + i, py, red, 0, 0, 255);
            l->appendImageFrame(new FrameImageDataBitmap(next));
        }
        // Scale 2 about the content centre (16, 12) plus a shift of (16, 12) puts that centre at
        // (32, 24), the middle of the 64 x 48 canvas.
        l->setTransformKey(LayerTransform{16.0f, 12.0f, 0.0f, 0.0f, 2.0f, 2.0f, 1.0f}, 0);
        return l;
    }
};

}  // namespace

TEST(LayerImageUndo, StrokeSnapshotIsCroppedToTheChangedPixels)
{
    // Expected snapshot size and offset are the bounding box of the changed pixels: (5, 7) and (9,
    // 3) give x 5..9 and y 3..7, so 5 x 5 at (5, 3). With no change the snapshot is the whole 32 x
    // 32 picture.
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> pixels;
        int w, h, x, y;
    };
    // clang-format off
    const Row rows[] = {
        {"one pixel", {{5, 7}}, 1, 1, 5, 7},
        {"a box", {{5, 7}, {9, 3}}, 5, 5, 5, 3},
        {"no change", {}, 32, 32, 0, 0},
        {"opposite corners", {{0, 0}, {31, 31}}, 32, 32, 0, 0},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Document doc(32, 32);
        doc.insertLayer(new DocumentLayer(bitmapWithPixel(32, 32, 1, 1, 50), "L"), "");
        DocumentLayer* layer = doc.currentLayer();
        const std::string before = fingerprint(doc);
        doc.beginLayerImageUndo();
        doc.resetFrameDirtyRect();
        // After resetFrameDirtyRect the bitmap's bounds span the whole picture, not only the pixel
        // at (1, 1).
        FrameImageDataBitmap* bmp = bitmapOf(layer);
        EXPECT_EQ(bmp->minX, 0);
        EXPECT_EQ(bmp->maxY, 31);
        for (auto p : r.pixels)
            put(*bmp->image, p.first, p.second, 9, 8, 7, 255);
        // The finished command is left in pendingCommand rather than pushed, so the test pushes it
        // itself.
        doc.finishLayerImageChange();
        auto* cmd = dynamic_cast<UndoCommandDocumentLayerImage*>(doc.pendingCommand);
        ASSERT_NE(cmd, nullptr);
        pushPending(doc);
        ASSERT_NE(cmd->snapshot, nullptr);
        EXPECT_EQ(cmd->snapshot->getWidth(), r.w);
        EXPECT_EQ(cmd->snapshot->getHeight(), r.h);
        EXPECT_EQ(cmd->offsetX, r.x);
        EXPECT_EQ(cmd->offsetY, r.y);
        EXPECT_EQ(doc.undoStack.undoList.count(), 1);
        const std::string after = fingerprint(doc);
        // Two rounds check that undo and redo can be repeated and still land on the same states.
        for (int round = 0; round < 2; ++round) {
            doc.undoStack.undo();
            EXPECT_EQ(fingerprint(doc), before);
            doc.undoStack.redo();
            EXPECT_EQ(fingerprint(doc), after);
        }
        // No row changes (1, 1), so the first changed pixel reads red 0 before the stroke and 9
        // after it.
        if (!r.pixels.empty()) {
            doc.undoStack.undo();
            EXPECT_EQ(redAt(bitmapOf(layer), r.pixels[0].first, r.pixels[0].second), 0);
            doc.undoStack.redo();
            EXPECT_EQ(redAt(bitmapOf(layer), r.pixels[0].first, r.pixels[0].second), 9);
        }
    }
}

TEST(LayerImageUndo, PressesPushAnyLeftoverAndSkipOtherKinds)
{
    OpsDoc f;
    f.doc.beginLayerImageUndo();
    ASSERT_NE(f.doc.pendingCommand, nullptr);
    pushPending(f.doc);
    f.doc.beginLayerImageUndo();  // the first release already pushed: nothing more goes in
    EXPECT_EQ(f.doc.undoStack.undoList.count(), 1);
    f.doc.beginLayerImageUndo();  // a press after a press without release pushes the leftover
    EXPECT_EQ(f.doc.undoStack.undoList.count(), 2);
    pushPending(f.doc);
    // G holds vector content, so the press below creates no pixel command.
    f.doc.setCurrentLayer(f.g);
    f.doc.beginLayerImageUndo();
    EXPECT_EQ(f.doc.pendingCommand, nullptr) << "a vector layer takes no pixel snapshot";
    f.doc.resetFrameDirtyRect();
    f.doc.finishLayerImageChange();

    // Hidden at the current frame: the bounds are left alone.
    f.doc.setCurrentLayer(f.c);
    f.c->frames.at(0)->visible = false;
    f.doc.resetFrameDirtyRect();
    EXPECT_EQ(bitmapOf(f.c)->minX, 1);

    // Only vector layers take a shape snapshot, and only with a current layer is a transform kept.
    const int entries = f.doc.undoStack.undoList.count();
    // The current layer is C, a pixel layer, so no vector snapshot is recorded.
    f.doc.vectorLayerUndoable();
    EXPECT_EQ(f.doc.undoStack.undoList.count(), entries);
    // A document with no layers has no current layer, so neither call records or leaves anything.
    Document empty(8, 8);
    empty.transformLayerUndoable();
    empty.beginLayerImageUndo();
    EXPECT_EQ(empty.undoStack.undoList.count(), 0);
    EXPECT_EQ(empty.pendingCommand, nullptr);
}

TEST(LayerOperations, AddPixelLayerAtPixelSizeCoversTheCanvas)
{
    Document doc(640, 480);
    ASSERT_EQ(doc.pixWidth, 32);
    ASSERT_EQ(doc.pixHeight, 24);
    doc.addPixelLayer(true);
    DocumentLayer* layer = doc.currentLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name.c_str(), "Layer");
    FrameImageDataBitmap* bmp = bitmapOf(layer);
    EXPECT_EQ(bmp->image->getWidth(), 32);
    EXPECT_EQ(bmp->image->getHeight(), 24);
    const LayerTransform& t = layer->frames.at(0)->transform;
    // The content centre (16, 12) scaled 20 about itself lands at 320 - 16 = 304 and 240 - 12 =
    // 228 after the shift, the middle of the 640 x 480 canvas.
    EXPECT_EQ(t.x, 304.0f);
    EXPECT_EQ(t.y, 228.0f);
    EXPECT_EQ(t.scaleX, 20.0f);
    EXPECT_EQ(t.scaleY, 20.0f);
    doc.addPixelLayer(false);
    // Without pixel size the picture takes the full canvas width.
    EXPECT_EQ(bitmapOf(doc.currentLayer())->image->getWidth(), 640);
    EXPECT_EQ(doc.master.children.count(), 2);
    doc.undoStack.undo();
    doc.undoStack.undo();
    EXPECT_EQ(doc.master.children.count(), 0);

    Document wide(3300, 100);  // pixelization side 0 until a scale is set
    wide.addPixelLayer(true);
    // Even with a pixelization side of 0 the new picture is at least one pixel high.
    EXPECT_EQ(bitmapOf(wide.currentLayer())->image->getHeight(), 1);
}

TEST(LayerOperations, AddDuplicateAndReorderPlaceLayers)
{
    OpsDoc f;
    f.doc.setCurrentLayer(f.d);
    f.doc.addVectorLayer(0.0, 1.0, 0.0, 1.0);
    DocumentLayer* added = f.doc.currentLayer();
    // The new layer goes in front of the current layer D inside C, pushing D to index 1.
    EXPECT_EQ(names(f.doc), "A@0 G@1 C@1 0 Layer@1 0 0 D@1 0 1");
    auto* vec = dynamic_cast<FrameImageDataVector*>(added->imageAt(0));
    ASSERT_NE(vec, nullptr);
    EXPECT_TRUE(vec->shape.paths.empty());
    EXPECT_FALSE(vec->shape.isFilled);
    EXPECT_TRUE(vec->shape.hasStroke);
    EXPECT_EQ(vec->shape.strokeColor.g, 1.0);
    EXPECT_EQ(vec->shape.fillColor.g, 1.0);
    EXPECT_EQ(added->frames.count(), 3);
    f.doc.undoStack.undo();

    f.doc.setCurrentLayer(f.c);
    ASSERT_TRUE(f.doc.duplicateCurrentLayer());
    // The copy of C, with a copy of its child D, goes right after C at "1 1"; the original stays
    // current.
    EXPECT_EQ(names(f.doc), "A@0 G@1 C@1 0 D@1 0 0 C@1 1 D@1 1 0");
    EXPECT_EQ(f.doc.currentLayer(), f.c);
    f.doc.undoStack.undo();
    EXPECT_EQ(names(f.doc), "A@0 G@1 C@1 0 D@1 0 0");

    // Onto its own parent with nothing before it: first child.
    ASSERT_TRUE(f.doc.reorderLayers(f.g, &f.doc.master, nullptr));
    EXPECT_EQ(names(f.doc), "G@0 C@0 0 D@0 0 0 A@1");
    // A goes into G right after C, at index 1.
    ASSERT_TRUE(f.doc.reorderLayers(f.a, f.g, f.c));
    EXPECT_EQ(names(f.doc), "G@0 C@0 0 D@0 0 0 A@0 1");
    f.doc.undoStack.undo();
    f.doc.undoStack.undo();
    EXPECT_EQ(names(f.doc), "A@0 G@1 C@1 0 D@1 0 0");
    EXPECT_EQ(f.doc.currentLayer(), f.c) << "the current layer stays";

    // Refused moves record nothing and change nothing.
    const int entries = f.doc.undoStack.undoList.count();
    DocumentLayer stray("stray");
    // Refused: moving under a descendant, under itself, a layer outside the tree, into a parent
    // outside the tree, and moving the master.
    EXPECT_FALSE(f.doc.reorderLayers(f.g, f.d, nullptr)) << "under its own descendant";
    EXPECT_FALSE(f.doc.reorderLayers(f.g, f.g, nullptr));
    EXPECT_FALSE(f.doc.reorderLayers(&stray, f.g, nullptr));
    EXPECT_FALSE(f.doc.reorderLayers(f.a, &stray, nullptr));
    EXPECT_FALSE(f.doc.reorderLayers(&f.doc.master, f.g, nullptr));
    EXPECT_EQ(names(f.doc), "A@0 G@1 C@1 0 D@1 0 0");
    EXPECT_EQ(f.doc.undoStack.undoList.count(), entries);
}

TEST(LayerOperations, InsertLayerUndoableWithAPathThatNamesNoParent)
{
    Document doc(8, 8);
    DocumentLayer* layer = new DocumentLayer(bitmapWithPixel(2, 2, 0, 0, 1), "N");
    // "5 5" names no existing parent, so the layer lands at the top level, at path "0".
    EXPECT_TRUE(doc.insertLayerUndoable(layer, "5 5"));
    EXPECT_EQ(doc.layerByPathString("0"), layer);
    doc.undoStack.undo();
    EXPECT_EQ(doc.master.children.count(), 0);
    doc.undoStack.redo();
    EXPECT_EQ(doc.currentLayer(), layer);
}

TEST(Baking, ThreeFrameLayerBecomesPerFrameImageKeys)
{
    BakeDoc b;
    Document& doc = b.doc;
    doc.frameCount = 3;
    fitLayerFrames(&doc.master, 3);
    DocumentLayer* l = b.layer("Walk", 2, 3, 200, 3);
    l->effects.append(new TestEffect(5));
    l->opacity = 0.75f;
    l->frames.at(2)->keyVisibility = true;
    l->frames.at(2)->visible = false;
    l->frames.at(1)->keyTransform = true;
    l->frames.at(1)->transform = l->frames.at(0)->transform;
    doc.insertLayer(l, "");
    std::vector<IntImage> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(composed(doc, i));
    const std::string state = fingerprint(doc);

    // The third argument is whether children are baked in, as the children test names it.
    DocumentLayer* n = doc.bakeLayer(l, false, true);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->name.c_str(), "Walk");
    EXPECT_EQ(doc.currentLayer(), n);
    EXPECT_EQ(doc.layerByPathString("0"), n);
    ASSERT_EQ(n->frames.count(), 3);
    EXPECT_TRUE(n->perFrameImages);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(n->frames.at(i)->keyImage);
        // Every frame gets its own image key, but the transform key at frame 1, equal to frame
        // 0's, is not kept.
        EXPECT_EQ(n->frames.at(i)->keyTransform, i == 0) << i;
        ASSERT_NE(bitmapOf(n, i), nullptr);
        EXPECT_EQ(bitmapOf(n, i)->image->getWidth(), 32);
    }
    EXPECT_TRUE(n->frames.at(2)->keyVisibility);
    EXPECT_FALSE(n->visibleAt(2));
    // The layer's own opacity and effects are not baked in, so the composed frames still match.
    EXPECT_EQ(n->effects.count(), 1) << "unbaked effects stay live on the new layer";
    EXPECT_EQ(n->opacity, 0.75f);
    // The opacity stays on the layer, not in its pixels: red pixel moved one step per frame.
    EXPECT_EQ(at(*bitmapOf(n, 0)->image, 2, 3)[3], 255);
    EXPECT_EQ(at(*bitmapOf(n, 1)->image, 3, 3)[3], 255);
    EXPECT_EQ(l->opacity, 0.75f);
    const LayerTransform& t = n->frames.at(0)->transform;
    EXPECT_EQ(t.x, 16.0f);
    EXPECT_EQ(t.scaleX, 2.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(maxDifference(composed(doc, i), before[size_t(i)]), 0) << "frame " << i;

    const std::string after = fingerprint(doc);
    doc.undoStack.undo();
    EXPECT_EQ(fingerprint(doc), state);
    doc.undoStack.redo();
    EXPECT_EQ(fingerprint(doc), after);
}

TEST(Baking, AncestorsOpacityAndEffectsAreNotBakedIn)
{
    BakeDoc b;
    Document& doc = b.doc;
    DocumentLayer* parent = b.layer("P", 0, 0, 10, 1);
    parent->opacity = 0.5f;
    DocumentLayer* child = b.layer("K", 5, 5, 220, 1);
    doc.insertLayer(parent, "");
    doc.insertLayer(child, "0 0");
    // "0 0" inserted the child as the first child of the parent at "0".
    ASSERT_EQ(doc.master.findParent(child), parent);
    const IntImage before = composed(doc, 0);
    DocumentLayer* n = doc.bakeLayer(child, true, true);
    ASSERT_EQ(doc.master.findParent(n), parent);
    // The child's pixel stays fully opaque, so the parent's 0.5 opacity is not baked in.
    EXPECT_EQ(at(*bitmapOf(n)->image, 5, 5)[3], 255) << "the parent's opacity stays the parent's";
    EXPECT_EQ(maxDifference(composed(doc, 0), before), 0);
}

TEST(Baking, ChildrenMoveUnderTheBakedLayerOrAreBakedIn)
{
    for (bool bakeChildren : {false, true}) {
        SCOPED_TRACE(bakeChildren);
        BakeDoc b;
        Document& doc = b.doc;
        DocumentLayer* g = b.layer("G", 1, 1, 100, 1);
        DocumentLayer* c = b.layer("C", 2, 2, 110, 1);
        DocumentLayer* gc = b.layer("GC", 3, 3, 120, 1);
        DocumentLayer* other = b.layer("O", 4, 4, 130, 1);
        doc.insertLayer(other, "");
        doc.insertLayer(g, "");
        doc.insertLayer(c, "0 0");
        doc.insertLayer(gc, "0 0 0");
        const std::string oldNames = names(doc);
        const std::string state = fingerprint(doc);
        const IntImage before = composed(doc, 0);
        DocumentLayer* n = doc.bakeLayer(g, false, bakeChildren);
        if (bakeChildren) {
            EXPECT_EQ(names(doc), "G@0 O@1");
            // With children baked in, C and GC are gone from the tree and GC's red 120 is in the
            // new pixels.
            EXPECT_EQ(at(*bitmapOf(n)->image, 3, 3)[0], 120) << "the grandchild is in the pixels";
        } else {
            // Without it, C with GC under it moves under the new G unchanged.
            EXPECT_EQ(names(doc), "G@0 C@0 0 GC@0 0 0 O@1");
            EXPECT_EQ(n->children.count(), 1);
            EXPECT_EQ(*n->children.at(0), c);
            EXPECT_EQ(at(*bitmapOf(n)->image, 2, 2)[3], 0) << "children are not in the pixels";
        }
        EXPECT_EQ(maxDifference(composed(doc, 0), before), 0);
        // Either way the whole bake is a single undo entry.
        EXPECT_EQ(doc.undoStack.undoList.count(), 1);
        const std::string after = fingerprint(doc);
        for (int round = 0; round < 2; ++round) {
            doc.undoStack.undo();
            EXPECT_EQ(names(doc), oldNames);
            EXPECT_EQ(fingerprint(doc), state);
            doc.undoStack.redo();
            EXPECT_EQ(fingerprint(doc), after);
        }
    }
}

TEST(Baking, DocumentResolutionBakesEveryLayerToPixelSize)
{
    BakeDoc b;
    Document& doc = b.doc;
    DocumentLayer* g = b.layer("G", 1, 1, 100, 1);
    DocumentLayer* c = b.layer("C", 6, 2, 110, 1);
    c->opacity = 0.5f;
    doc.insertLayer(b.layer("O", 4, 4, 130, 1), "");
    doc.insertLayer(g, "");
    doc.insertLayer(c, "0 0");
    const IntImage before = composed(doc, 0);
    const std::string state = fingerprint(doc);
    // Every layer is baked to a 32 x 24 picture and the canvas shrinks to that size.
    doc.bakeDocumentResolution(false);
    EXPECT_EQ(doc.width, 32);
    EXPECT_EQ(doc.height, 24);
    EXPECT_EQ(names(doc), "G@0 C@0 0 O@1");
    const TWArray<DocumentLayer*> all = doc.allLayers(false);
    for (int i = 0; i < all.count(); ++i) {
        const LayerTransform& t = (*all.at(i))->frames.at(0)->transform;
        // The content centre (16, 12) already sits at the new canvas centre, so no shift and no
        // scale are needed.
        EXPECT_EQ(t.x, 0.0f);
        EXPECT_EQ(t.scaleX, 1.0f);
        EXPECT_EQ(t.scaleY, 1.0f);
        EXPECT_EQ(bitmapOf(*all.at(i))->image->getWidth(), 32);
    }
    EXPECT_EQ(maxDifference(composed(doc, 0), before), 0);
    EXPECT_EQ(doc.undoStack.undoList.count(), 1);
    doc.undoStack.undo();
    EXPECT_EQ(fingerprint(doc), state);
}

TEST(Baking, RefusesTheMasterAndLayersOutsideTheTree)
{
    BakeDoc b;
    DocumentLayer stray("stray");
    // Refused: the master, a layer outside the tree and null, each returning null with nothing
    // recorded.
    EXPECT_EQ(b.doc.bakeLayer(&b.doc.master, true, true), nullptr);
    EXPECT_EQ(b.doc.bakeLayer(&stray, true, true), nullptr);
    EXPECT_EQ(b.doc.bakeLayer(nullptr, true, true), nullptr);
    EXPECT_EQ(b.doc.undoStack.undoList.count(), 0);
}

}  // namespace layerops_test
