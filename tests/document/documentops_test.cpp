/*
 * Tests the document's frame operations against their undo records. Most tests build a one-layer
 * document through FramesDoc, run an operation, and read the frames back as a string of original
 * content indices through order(). They compare fingerprint strings taken before the operation,
 * after it, and after undo and redo. CountedBitmap and the shared liveCounted counter show whether
 * cut content is destroyed at once or kept alive by an undo command.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/document.h"
#include "document/document_ops_support.h"
#include "document/undocommands.h"
#include "tarrowind_std_core/graphics/intimage.h"

using namespace opstest;

namespace {

// Number of CountedBitmap objects alive. It is shared across tests and loop rounds, so each test
// that reads it first sets it to 0.
int liveCounted = 0;

// A bitmap content that counts the live objects of its kind.
class CountedBitmap : public FrameImageDataBitmap {
public:
    // The constructor and destructor keep liveCounted in step, so a count taken inside a
    // document's scope tells how many contents the document and its history still own.
    explicit CountedBitmap(const IntImage& img) : FrameImageDataBitmap(img) { ++liveCounted; }
    ~CountedBitmap() override { --liveCounted; }
};

// One pixel layer whose frames are image keys holding contents with red 10, 20, 30, ...
struct FramesDoc {
    // A 32 x 32 document whose frameCount and master frames are set to the frame count before the
    // layer is inserted.
    Document doc{32, 32};
    DocumentLayer* layer = nullptr;
    // Content pointers in frame order. original[i] holds red 10 * (i + 1), so order() can name
    // each one by its index.
    std::vector<FrameImageData*> original;

    explicit FramesDoc(int frames)
    {
        doc.frameCount = frames;
        // The master gets as many frames as the document, so every layer matches frameCount, which
        // the table test checks.
        fitLayerFrames(&doc.master, frames);
        // Frame 0's content comes from the layer constructor, so its pointer is read back from the
        // layer's first frame.
        layer = new DocumentLayer(bitmapWithPixel(4, 4, 0, 0, 10), "L");
        original.push_back(layer->frames.at(0)->image);
        for (int i = 1; i < frames; ++i) {
            // Frame i is red 10 * (i + 1): frame 1 is 20 and frame 3 is 40.
            FrameImageData* content = bitmapWithPixel(4, 4, 0, 0, uint8_t(10 * (i + 1)));
            layer->appendImageFrame(content);
            original.push_back(content);
        }
        doc.insertLayer(layer, "");
    }

    // Per frame: the index of the original content it holds, '-' for none, or "n<red/10 - 1>" for
    // a new content object.
    std::string order()
    {
        std::string s;
        for (int i = 0; i < layer->frames.count(); ++i) {
            FrameImageData* c = layer->frames.at(i)->image;
            if (i)
                s += " ";
            if (!c) {
                s += "-";
                continue;
            }
            // Matching is by pointer identity, so a restored copy would read as a new content
            // rather than as its original index.
            bool found = false;
            for (size_t k = 0; k < original.size(); ++k)
                if (original[k] == c) {
                    s += std::to_string(k);
                    found = true;
                }
            // A content not among the originals is expanded before its pixel is read, then named
            // from its red. A duplicate of frame 1 (red 20) reads 20 / 10 - 1 = 1, giving n1.
            if (!found) {
                auto* bmp = dynamic_cast<FrameImageDataBitmap*>(c);
                bmp->expand();
                s += "n" + std::to_string(redAt(c, 0, 0) / 10 - 1);
            }
        }
        return s;
    }
};

}  // namespace

TEST(FrameOperations, TableOfOperationsWithUndo)
{
    // Each row gives the operation on a fresh four-frame document, the frame count and order()
    // expected after it, and whether it leaves exactly one undo entry.
    struct Row {
        const char* name;
        void (*op)(Document&);
        int frames;
        const char* order;
        bool recorded;
    };
    const Row rows[] = {
        {"insert -1 appends", [](Document& d) { d.insertFrame(-1); }, 5, "0 1 2 3 -", true},
        {"insert -2 is refused", [](Document& d) { d.insertFrame(-2); }, 4, "0 1 2 3", false},
        {"insert 1", [](Document& d) { d.insertFrame(1); }, 5, "0 - 1 2 3", true},
        {"insert 10 pads", [](Document& d) { d.insertFrame(10); }, 11, "0 1 2 3 - - - - - - -", true},
        {"insert past the limit", [](Document& d) { d.insertFrame(LAYER_MAX_FRAMES); }, 4, "0 1 2 3", false},
        {"delete 1", [](Document& d) { d.deleteFrame(1); }, 3, "0 2 3", true},
        {"delete 0", [](Document& d) { d.deleteFrame(0); }, 3, "1 2 3", true},
        {"delete -1 removes the last", [](Document& d) { d.deleteFrame(-1); }, 3, "0 1 2", true},
        {"delete -2 keeps every frame", [](Document& d) { d.deleteFrame(-2); }, 4, "0 1 2 3", true},
        {"delete past the end", [](Document& d) { d.deleteFrame(9); }, 4, "0 1 2 3", true},
        {"duplicate 1", [](Document& d) { d.duplicateFrame(1); }, 5, "0 1 n1 2 3", true},
        {"duplicate -1", [](Document& d) { d.duplicateFrame(-1); }, 4, "0 1 2 3", false},
        {"duplicate 4", [](Document& d) { d.duplicateFrame(4); }, 4, "0 1 2 3", false},
        {"move 0 to 3", [](Document& d) { d.moveFrame(0, 3); }, 4, "1 2 3 0", true},
        {"move 3 to 1", [](Document& d) { d.moveFrame(3, 1); }, 4, "0 3 1 2", true},
        {"move -1 to 2", [](Document& d) { d.moveFrame(-1, 2); }, 4, "0 1 2 3", false},
        {"move 0 to 4", [](Document& d) { d.moveFrame(0, 4); }, 4, "0 1 2 3", false},
        {"count 2", [](Document& d) { d.setFrameCount(2, true); }, 2, "0 1", true},
        {"count 6", [](Document& d) { d.setFrameCount(6, true); }, 6, "0 1 2 3 - -", true},
        {"count 0 is refused", [](Document& d) { d.setFrameCount(0, true); }, 4, "0 1 2 3", false},
        {"count -3 is refused", [](Document& d) { d.setFrameCount(-3, true); }, 4, "0 1 2 3", false},
    };
    // Each row gets its own FramesDoc, so rows share no history or content.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FramesDoc f(4);
        // This fingerprint is compared again after undo, or right after the operation for rows
        // that record nothing.
        const std::string before = fingerprint(f.doc);
        r.op(f.doc);
        EXPECT_EQ(f.doc.frameCount, r.frames);
        EXPECT_EQ(f.order(), r.order);
        // Whatever the operation did, each listed layer must end with exactly frameCount frames
        // and a current frame inside them.
        for (DocumentLayer* l : f.doc.allLayers(true).toStdVector()) {
            EXPECT_EQ(l->frames.count(), f.doc.frameCount) << l->name.c_str();
            EXPECT_LT(l->currentFrame, l->frames.count());
        }
        EXPECT_LT(f.doc.currentFrame, f.doc.frameCount);
        // ASSERT ends the whole test, not just this row, when the entry count is wrong.
        ASSERT_EQ(f.doc.undoStack.undoList.count(), r.recorded ? 1 : 0);
        // A refused operation must leave the document as it was. Rows marked recorded, such as
        // delete -2, may leave the frames unchanged yet still take the undo and redo round trip
        // below.
        if (!r.recorded) {
            EXPECT_EQ(fingerprint(f.doc), before);
            continue;
        }
        const std::string after = fingerprint(f.doc);
        f.doc.undoStack.undo();
        EXPECT_EQ(fingerprint(f.doc), before);
        // Undo puts back the original content objects in their places, not copies.
        EXPECT_EQ(f.order(), "0 1 2 3");
        f.doc.undoStack.redo();
        EXPECT_EQ(fingerprint(f.doc), after);
    }
}

TEST(FrameOperations, DuplicateSkipsShortLayersThenEqualizes)
{
    Document doc(16, 16);
    doc.frameCount = 5;
    fitLayerFrames(&doc.master, 5);
    DocumentLayer* layers[3];
    const int counts[3] = {5, 5, 2};
    // Layers are built from index 2 down to 0, and each is fitted to its own count after
    // insertion. Layer 2 therefore keeps two frames while the document has five.
    for (int i = 2; i >= 0; --i) {
        layers[i] = new DocumentLayer(bitmapWithPixel(4, 4, 0, 0, 1), "L");
        doc.insertLayer(layers[i], "");
        fitLayerFrames(layers[i], counts[i]);
        // The last frame of each layer becomes a transform key with x 9. This marks where frame 4,
        // or frame 1 in the short layer, ends up.
        layers[i]->frames.at(layers[i]->frames.count() - 1)->keyTransform = true;
        layers[i]->frames.at(layers[i]->frames.count() - 1)->transform.x = 9.0f;
    }
    // Frame 2 exists only in the two long layers. Afterwards all three layers are brought to the
    // new count of six.
    doc.duplicateFrame(2);
    EXPECT_EQ(doc.frameCount, 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(layers[i]->frames.count(), 6);
    // The long layers' key moved from frame 4 to 5; the short one's stays at frame 1.
    EXPECT_TRUE(layers[0]->frames.at(5)->keyTransform);
    EXPECT_FALSE(layers[0]->frames.at(4)->keyTransform);
    EXPECT_TRUE(layers[2]->frames.at(1)->keyTransform);
}

TEST(FrameOperations, StepCurrentFrameStopsAtBothEnds)
{
    FramesDoc f(4);
    // Steps are relative and clamped to 0..frameCount - 1. From 0, a step of -1 stays at 0; +2
    // then gives 2, and +5 from 2 stops at 3.
    EXPECT_EQ(f.doc.stepCurrentFrame(-1), 0);
    EXPECT_EQ(f.doc.stepCurrentFrame(2), 2);
    EXPECT_EQ(f.layer->currentFrame, 2);
    EXPECT_EQ(f.doc.stepCurrentFrame(5), 3);
    EXPECT_EQ(f.doc.stepCurrentFrame(1), 3);
    // Extreme steps clamp without wrapping: INT32_MAX from 3 stays at 3, and INT32_MIN goes to 0.
    EXPECT_EQ(f.doc.stepCurrentFrame(INT32_MAX), 3);
    EXPECT_EQ(f.doc.stepCurrentFrame(INT32_MIN), 0);
    // Stepping moves the layers' current frame too, but it records no undo entry.
    EXPECT_EQ(f.doc.undoStack.undoList.count(), 0);
}

TEST(FrameOperations, ResizeCanvasMovesTransformKeysBelowTheMaster)
{
    OpsDoc f;
    f.doc.master.frames.at(0)->transform.x = 1.0f;
    f.c->frames.at(1)->keyTransform = true;
    f.c->frames.at(1)->transform.x = -2.0f;
    f.c->frames.at(1)->transform.y = 6.0f;
    const std::string before = fingerprint(f.doc);
    // Growing the canvas changes width and height but keeps pixWidth. Transform keys of layers
    // below the master shift, while non-key frames, the master's own key and rotation keep their
    // values.
    f.doc.resizeCanvas(80, 48);
    EXPECT_EQ(f.doc.width, 80);
    EXPECT_EQ(f.doc.height, 48);
    EXPECT_EQ(f.doc.pixWidth, 32);
    EXPECT_EQ(f.doc.master.frames.at(0)->transform.x, 1.0f) << "the master's keys stay";
    EXPECT_EQ(f.a->frames.at(0)->transform.x, 8.0f);
    EXPECT_EQ(f.a->frames.at(1)->transform.x, 0.0f) << "not a transform key";
    EXPECT_EQ(f.a->frames.at(2)->transform.x, 13.0f);
    EXPECT_EQ(f.a->frames.at(2)->transform.rotation, 30.0f);
    EXPECT_EQ(f.c->frames.at(1)->transform.x, 6.0f);
    EXPECT_EQ(f.c->frames.at(1)->transform.y, 6.0f);
    EXPECT_EQ(f.d->frames.at(0)->transform.x, 8.0f);
    EXPECT_EQ(f.doc.undoStack.undoList.count(), 1);
    f.doc.undoStack.undo();
    EXPECT_EQ(fingerprint(f.doc), before);

    f.doc.resizeCanvas(63, 46);  // odd changes move by halves
    EXPECT_EQ(f.a->frames.at(0)->transform.x, -0.5f);
    EXPECT_EQ(f.a->frames.at(0)->transform.y, -1.0f);

    const std::string now = fingerprint(f.doc);
    // A zero or negative side is refused: the fingerprint stays the same and the single resize
    // entry remains the only one.
    f.doc.resizeCanvas(0, 10);
    f.doc.resizeCanvas(10, -1);
    EXPECT_EQ(fingerprint(f.doc), now);
    EXPECT_EQ(f.doc.undoStack.undoList.count(), 1);
}

TEST(FrameOperations, FrameCountWithoutUndoDeletesAtOnceWithUndoKeepsInTheCommand)
{
    // Without undo, the three cut contents are destroyed at once, leaving 3. With undo, the
    // command keeps them, so all 6 stay alive.
    for (bool undoable : {false, true}) {
        liveCounted = 0;
        {
            Document doc(8, 8);
            DocumentLayer* layer = new DocumentLayer(new CountedBitmap(rgba(2, 2)), "L");
            for (int i = 1; i < 6; ++i)
                layer->appendImageFrame(new CountedBitmap(rgba(2, 2)));
            doc.frameCount = 6;
            doc.insertLayer(layer, "");
            fitLayerFrames(&doc.master, 6);
            // Current frame 5 lies in the part that is cut. Both the document's and the layer's
            // current frame must clamp to the new last frame, 2.
            doc.setCurrentFrame(5);
            doc.setFrameCount(3, undoable);
            EXPECT_EQ(liveCounted, undoable ? 6 : 3);
            EXPECT_EQ(doc.currentFrame, 2);
            EXPECT_EQ(layer->currentFrame, 2);
        }
        // Leaving the scope destroys the document and its history, which must free each content,
        // cut or kept.
        EXPECT_EQ(liveCounted, 0);
    }
}

TEST(FrameOperations, CountCutWithoutUndoLeavesEveryHistoryEntrySound)
{
    // The cut content is still in the snapshot of an older entry (insert), only in the layers'
    // part of it (duplicate), or in an undone entry (redo branch).
    for (int scenario = 0; scenario < 3; ++scenario) {
        SCOPED_TRACE(scenario);
        liveCounted = 0;
        {
            FramesDoc f(4);
            FrameImageData* third = f.original[3];
            if (scenario == 0)
                f.doc.insertFrame(-1);
            else if (scenario == 1)
                f.doc.duplicateFrame(1);
            else {
                f.doc.deleteFrame(3);
                f.doc.undoStack.undo();
            }
            // This unrecorded cut to two frames must leave each older entry able to restore frames
            // 2 and 3.
            f.doc.setFrameCount(2, false);
            EXPECT_EQ(f.order(), "0 1");
            EXPECT_EQ(f.doc.undoStack.redoList.count(), 0) << "an unrecorded change ends the redo branch";
            // Scenarios 0 and 1 undo their older entry. Frame 3 comes back as the original object
            // with its red of 40 (10 * 4).
            if (scenario < 2) {
                f.doc.undoStack.undo();
                EXPECT_EQ(f.order(), "0 1 2 3");
                EXPECT_EQ(f.layer->frames.at(3)->image, third);
                EXPECT_EQ(redAt(f.layer->frames.at(3)->image, 0, 0), 40);
                f.doc.undoStack.redo();
                EXPECT_EQ(f.order(), "0 1");
                // A second undo and redo cycle checks that the entry still works after being
                // replayed.
                f.doc.undoStack.undo();
                f.doc.undoStack.redo();
            }
        }
    }
}

TEST(FrameOperations, KeyOperationsAndFrameReplacement)
{
    FramesDoc f(3);
    // A cleared image key hands its content to the command, which gives it back on undo.
    FrameImageData* second = f.original[1];
    f.layer->setPerFrameImages(false, false);
    f.doc.setCurrentFrame(1);
    // Clearing the image key at the current frame 1 leaves that frame with no content. Undo then
    // puts back the same pointer.
    f.doc.setLayerKeyUndoable(f.layer, KEY_IMAGE, false, true);
    EXPECT_FALSE(f.layer->frames.at(1)->keyImage);
    EXPECT_EQ(f.layer->frames.at(1)->image, nullptr);
    f.doc.undoStack.undo();
    EXPECT_EQ(f.layer->frames.at(1)->image, second);

    // A record without content changes keys and transform and keeps the picture.
    FrameRecord r;
    r.keyTransform = true;
    r.keyImage = true;
    r.transform.scaleX = 3.0f;
    // r carries no image, so the frame keeps its content while its keys and transform come from r.
    f.doc.replaceLayerFrame(f.layer, 1, r);
    EXPECT_EQ(f.layer->frames.at(1)->image, second);
    EXPECT_EQ(f.layer->frames.at(1)->transform.scaleX, 3.0f);
    EXPECT_TRUE(f.layer->frames.at(1)->keyTransform);

    // Out of range or outside the tree: nothing recorded.
    const int entries = f.doc.undoStack.undoList.count();
    // The document has three frames, so 3 and -1 are out of range. The stray layer was never
    // inserted into the document.
    f.doc.replaceLayerFrame(f.layer, 3, r);
    f.doc.replaceLayerFrame(f.layer, -1, r);
    DocumentLayer stray("stray");
    f.doc.replaceLayerFrame(&stray, 0, r);
    f.doc.setLayerKeyUndoable(&stray, KEY_TRANSFORM, true, true);
    EXPECT_EQ(f.doc.undoStack.undoList.count(), entries);
}

TEST(FrameOperations, CollectDecodedFrame)
{
    // px holds one row of two RGBA8 pixels. The zero-width call and the null-data call add
    // nothing, so only the first call appends an image.
    TWArray<IntImage*> list;
    const uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    collectDecodedFrame(&list, px, 2, 1);
    collectDecodedFrame(&list, px, 0, 1);
    collectDecodedFrame(&list, nullptr, 2, 1);
    ASSERT_EQ(list.count(), 1);
    IntImage* img = *list.at(0);
    ASSERT_EQ(img->getWidth(), 2);
    uint8_t p[4];
    img->getPixel8(0, 0, p);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 0, 0, 255}));
    img->getPixel8(1, 0, p);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{0, 0, 255, 128}));
    // The list holds raw pointers, so the test deletes the one image that was collected.
    delete img;
}
