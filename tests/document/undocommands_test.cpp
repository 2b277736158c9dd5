/*
 * Checks that each undoable document change undoes to the exact earlier state and redoes to the
 * exact later state, and that commands free what they own whether they are destroyed with the
 * document, dropped from the redo branch or pushed off the history. A table of rows each makes one
 * change. runRowIn snapshots the state with stateOf (document fingerprint plus background colour),
 * applies the change, requires one new history step, then undoes and redoes twice before the
 * chosen ending. Leaks are counted through TestEffect::live. Further tests pin down single
 * commands: the background panel, path-addressed commands on missing layers, opacity clamping and
 * object identity after undo.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "document/backgroundcolorpanel.h"
#include "document/document.h"
#include "document/document_ops_support.h"
#include "document/undocommands.h"

using namespace opstest;

namespace {

// Stands in for the tools panel.
class PanelDouble : public BackgroundColorPanel {
public:
    // Starts as (10, 20, 30, 255). repaints counts repaint calls, so
    // BackgroundColourReachesThePanel can see one repaint per undo or redo.
    TWRGBColor color{10.0f, 20.0f, 30.0f, 255.0f};
    int repaints = 0;
    TWRGBColor backgroundColor() const override { return color; }
    void setBackgroundColor(const TWRGBColor& c) override { color = c; }
    void repaintBackgroundColor() override { ++repaints; }
};

// The background colour command reads and writes the list and the panel rather than the document,
// so all three live together and are destroyed together at the end of a row.
struct Env {
    OpsDoc f;
    DocumentList list;
    PanelDouble panel;
};

// Comparing whole strings catches any difference at all. std::to_string prints six decimals, so
// colour changes smaller than that would not show.
std::string stateOf(Env& e)
{
    const float* c = e.list.backgroundColor;
    return fingerprint(e.f.doc) + "bg " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
           std::to_string(c[2]) + " " + std::to_string(c[3]);
}

struct Row {
    const char* name;
    // Makes the change with its snapshot, as the callers do.
    std::function<void(Env&)> change;
    // Runs before the state before the change is taken.
    std::function<void(Env&)> prepare = nullptr;
};

// Expands the current layer's bitmap before returning it, so paintPixel can write into its image.
FrameImageDataBitmap* currentBitmap(Document& doc)
{
    auto* bmp = dynamic_cast<FrameImageDataBitmap*>(doc.currentLayer()->imageAt(-1));
    bmp->expand();
    return bmp;
}

// One stroke of the tools' protocol that sets pixel (x, y).
void paintPixel(Document& doc, int x, int y, uint8_t red)
{
    // The snapshot must be taken before the write so that undo holds the pre-stroke pixels. The
    // pending command is then pushed and its pointer cleared, so only the stack refers to it.
    doc.beginLayerImageUndo();
    doc.resetFrameDirtyRect();
    put(*currentBitmap(doc)->image, x, y, red, 1, 2, 255);
    doc.finishLayerImageChange();
    doc.undoStack.push(doc.pendingCommand);
    doc.pendingCommand = nullptr;
}

// Sets both keys, a y offset of 3 and a 16x16 bitmap with value 77 at (x, 0), so replacing a
// fixture frame with it changes the fingerprint.
FrameRecord recordWithContent(int x)
{
    FrameRecord r;
    r.keyImage = true;
    r.keyTransform = true;
    r.transform.y = 3.0f;
    r.image = bitmapWithPixel(16, 16, x, 0, 77);
    return r;
}

const std::vector<Row>& rows()
{
    // Built once and shared by the three table-driven tests, each of which runs every row in a
    // fresh Env.
    static const std::vector<Row> table = {
        {"background colour",
         [](Env& e) {
             // The command is pushed before the change because it captures the list's colour when
             // constructed, as BackgroundColourReachesThePanel checks. The panel's colour is then
             // copied into the list.
             e.f.doc.undoStack.push(new UndoCommandBackgroundColor(&e.list, &e.panel));
             const TWRGBColor c = e.panel.backgroundColor();
             const float rgba[4] = {c.r, c.g, c.b, c.a};
             e.list.setBackgroundColor(rgba);
         }},
        {"pixelization level",
         [](Env& e) {
             e.f.doc.undoStack.push(new UndoCommandDocumentPixelizeLevel(&e.f.doc));
             e.f.doc.setPixelizationScale(0.25f);
         }},
        {"transform of the current layer",
         [](Env& e) {
             // The snapshot comes first; then a transform key is set and frame 1 is edited. Frame
             // 1 is the frame the prepare step makes current.
             e.f.doc.transformLayerUndoable();
             e.f.a->setKey(KEY_TRANSFORM, true, -1, true);
             e.f.a->frames.at(1)->transform.x = 11.0f;
             e.f.a->frames.at(1)->transform.scaleY = 2.0f;
             e.f.a->hasCustomPivot = true;
             e.f.a->customPivot = Point2f{4.0f, 5.0f};
         },
         [](Env& e) { e.f.doc.setCurrentFrame(1); }},
        {"visibility",
         [](Env& e) {
             // The command is recorded first; then frame 0's visibility is flipped, giving the
             // state that undo must reverse.
             e.f.doc.setLayerVisibilityUndoable(e.f.c);
             e.f.c->frames.at(0)->visible = !e.f.c->visibleAt(-1);
         }},
        {"effects, opacity and flags",
         [](Env& e) {
             e.f.doc.pushEffectsUndo();
             e.f.a->clearEffects();
             e.f.a->effects.append(new TestEffect(8));
             e.f.a->effects.append(new TestEffect(9));
             e.f.a->opacity = 0.25f;
             e.f.a->parentMasked = true;
             e.f.a->fxToChildren = false;
         }},
        {"add vector layer", [](Env& e) { e.f.doc.addVectorLayer(0.5, 0.25, 1.0, 1.0); }},
        {"add pixel layer at pixel size", [](Env& e) { e.f.doc.addPixelLayer(true); }},
        {"add nested pixel layer",
         [](Env& e) {
             // Makes the nested layer d current, so the new layer is added inside a group.
             e.f.doc.setCurrentLayer(e.f.d);
             e.f.doc.addPixelLayer(false);
         }},
        {"duplicate a group",
         [](Env& e) {
             e.f.doc.setCurrentLayer(e.f.g);
             e.f.doc.duplicateCurrentLayer();
         }},
        {"delete a group",
         [](Env& e) {
             e.f.doc.setCurrentLayer(e.f.g);
             e.f.doc.deleteCurrentLayer();
         }},
        {"delete a nested group",
         [](Env& e) {
             e.f.doc.setCurrentLayer(e.f.c);
             e.f.doc.deleteCurrentLayer();
         }},
        {"paste a copy of a group",
         [](Env& e) { e.f.doc.insertLayerUndoable(e.f.g->duplicate(), e.f.doc.pathString(e.f.a)); }},
        {"reorder into a group", [](Env& e) { ASSERT_TRUE(e.f.doc.reorderLayers(e.f.a, e.f.c, e.f.d)); }},
        {"reorder out of a group", [](Env& e) { ASSERT_TRUE(e.f.doc.reorderLayers(e.f.d, &e.f.doc.master, nullptr)); }},
        {"frame count up", [](Env& e) { e.f.doc.setFrameCount(5, true); }},
        {"frame count down", [](Env& e) { e.f.doc.setFrameCount(1, true); }},
        {"image key cleared", [](Env& e) { e.f.doc.setLayerKeyUndoable(e.f.a, KEY_IMAGE, false, true); },
         [](Env& e) { e.f.doc.setCurrentFrame(1); }},
        {"visibility key set",
         [](Env& e) {
             // Sets a visibility key on c and hides frame 1, which the prepare step made current.
             e.f.doc.setLayerKeyUndoable(e.f.c, KEY_VISIBILITY, true, true);
             e.f.c->frames.at(1)->visible = false;
         },
         [](Env& e) { e.f.doc.setCurrentFrame(1); }},
        {"frame replaced",
         [](Env& e) {
             const FrameRecord r = recordWithContent(6);
             e.f.doc.replaceLayerFrame(e.f.a, 1, r);  // the layer takes a copy
             delete r.image;
         }},
        {"frame duplicated", [](Env& e) { e.f.doc.duplicateFrame(1); }},
        {"frame moved", [](Env& e) { e.f.doc.moveFrame(0, 2); }},
        {"frame inserted past the end", [](Env& e) { e.f.doc.insertFrame(6); }},
        {"first frame deleted", [](Env& e) { e.f.doc.deleteFrame(0); }, [](Env& e) { e.f.doc.setCurrentFrame(2); }},
        {"last frame deleted by -1", [](Env& e) { e.f.doc.deleteFrame(-1); }},
        {"canvas resized", [](Env& e) { e.f.doc.resizeCanvas(80, 40); }},
        {"pixel stroke", [](Env& e) { paintPixel(e.f.doc, 5, 7, 90); }},
        {"vector shape",
         [](Env& e) {
             // vectorLayerUndoable snapshots g's shape before the node, stroke and fill edits.
             // updateBounds keeps the shape's bounds in line with the moved node.
             e.f.doc.setCurrentLayer(e.f.g);
             e.f.doc.vectorLayerUndoable();
             auto* vec = dynamic_cast<FrameImageDataVector*>(e.f.g->imageAt(-1));
             vec->shape.paths[0].nodes[1].pos = Point2f{30.0f, 40.0f};
             vec->shape.hasStroke = false;
             vec->shape.fillColor.r = 0.125;
             vec->updateBounds();
         }},
        {"bake layer with keys", [](Env& e) { e.f.doc.bakeLayer(e.f.a, false, true); }},
        {"bake group with children", [](Env& e) { e.f.doc.bakeLayer(e.f.g, true, true); }},
        {"bake group keeping children", [](Env& e) { e.f.doc.bakeLayer(e.f.g, false, false); }},
        {"bake document", [](Env& e) { e.f.doc.bakeDocumentResolution(false); }},
    };
    return table;
}

// How a row's command leaves: with the document in the after state, dropped from the redo
// branch by a new change, or pushed off the front of the history.
enum class Ending { Destroyed, DroppedFromRedo, FellOffHistory };

// The test effects held by the layers of the document's tree.
int effectsInTree(Document& doc)
{
    // Counts only TestEffect instances across the whole tree, including the master.
    int n = 0;
    const TWArray<DocumentLayer*> all = doc.allLayers(true);
    for (int i = 0; i < all.count(); ++i)
        for (int k = 0; k < (*all.at(i))->effects.count(); ++k)
            n += dynamic_cast<const TestEffect*>(*(*all.at(i))->effects.at(k)) ? 1 : 0;
    return n;
}

// Kept apart from runRow because a failing ASSERT returns from the current function. runRow can
// still compare the live count after Env has been destroyed here.
void runRowIn(const Row& row, Ending ending, int baseline)
{
    Env e;
    // Every layer holds an effect, so the live effects count the live layers.
    for (DocumentLayer* l : {e.f.g, e.f.c, e.f.d})
        l->effects.append(new TestEffect(60));
    if (row.prepare)
        row.prepare(e);
    const std::string before = stateOf(e);
    const int entries = e.f.doc.undoStack.undoList.count();
    row.change(e);
    const std::string after = stateOf(e);
    // A row that changes nothing could pass every undo and redo check without testing anything, so
    // it fails here.
    ASSERT_NE(before, after) << "the change changed nothing";
    ASSERT_EQ(e.f.doc.undoStack.undoList.count(), entries + 1) << "one history step per change";
    // A second round catches commands that work only once, for example ones that move their
    // content out on the first undo and never take it back.
    for (int round = 0; round < 2; ++round) {
        e.f.doc.undoStack.undo();
        EXPECT_EQ(stateOf(e), before) << "undo, round " << round;
        e.f.doc.undoStack.redo();
        EXPECT_EQ(stateOf(e), after) << "redo, round " << round;
    }
    switch (ending) {
    case Ending::Destroyed: break;
    case Ending::DroppedFromRedo:
        // Undoing and then pushing a new command makes the stack drop the redo branch, which
        // destroys the row's command while the document is in the before state.
        e.f.doc.undoStack.undo();
        e.f.doc.undoStack.push(new UndoCommandDocumentPixelizeLevel(&e.f.doc));
        EXPECT_EQ(e.f.doc.undoStack.redoList.count(), 0);
        EXPECT_EQ(stateOf(e), before);
        // What the dropped command held is gone; what the tree holds is alive.
        EXPECT_EQ(TestEffect::live - baseline, effectsInTree(e.f.doc));
        break;
    case Ending::FellOffHistory:
        // UNDO_HISTORY_LIMIT further pixelize commands push the row's command off the front of the
        // history. Those commands change nothing, so the state stays at after.
        for (int i = 0; i < UNDO_HISTORY_LIMIT; ++i)
            e.f.doc.undoStack.push(new UndoCommandDocumentPixelizeLevel(&e.f.doc));
        EXPECT_EQ(stateOf(e), after);
        EXPECT_EQ(TestEffect::live - baseline, effectsInTree(e.f.doc));
        break;
    }
    // Leaving scope destroys the document: the sanitizer reports any content or layer freed twice,
    // used after being freed, or never freed.
}

void runRow(const Row& row, Ending ending)
{
    // Failures are tagged with the row's name. The baseline is read before Env exists, so after
    // runRowIn returns the count must come back to it.
    SCOPED_TRACE(row.name);
    const int baseline = TestEffect::live;
    runRowIn(row, ending, baseline);
    EXPECT_EQ(TestEffect::live, baseline) << "a layer or an effect outlived its document";
}

}  // namespace

TEST(UndoCommands, EveryChangeUndoesAndRedoesExactly)
{
    for (const Row& row : rows())
        runRow(row, Ending::Destroyed);
}

TEST(UndoCommands, UndoneCommandsDroppedByANewChangeFreeWhatTheyOwn)
{
    for (const Row& row : rows())
        runRow(row, Ending::DroppedFromRedo);
}

TEST(UndoCommands, CommandsFallingOffTheHistoryFreeWhatTheyOwn)
{
    for (const Row& row : rows())
        runRow(row, Ending::FellOffHistory);
}

TEST(UndoCommands, BackgroundColourReachesThePanel)
{
    // The list starts at red 1 and the panel at (200, 100, 50, 255). The command captures red 1,
    // and the list is then set to the panel's values. Undo must therefore give red 1 to both the
    // list and the panel with one repaint, and redo must give 200 and 100 with a second repaint.
    Env e;
    e.list.backgroundColor[0] = 1.0f;
    e.panel.color = TWRGBColor(200.0f, 100.0f, 50.0f, 255.0f);
    auto* cmd = new UndoCommandBackgroundColor(&e.list, &e.panel);
    EXPECT_EQ(cmd->color[0], 1.0f);
    const float rgba[4] = {200.0f, 100.0f, 50.0f, 255.0f};
    e.list.setBackgroundColor(rgba);
    e.f.doc.undoStack.push(cmd);
    e.f.doc.undoStack.undo();
    EXPECT_EQ(e.list.backgroundColor[0], 1.0f);
    EXPECT_EQ(e.panel.color.r, 1.0f);
    EXPECT_EQ(e.panel.repaints, 1);
    e.f.doc.undoStack.redo();
    EXPECT_EQ(e.panel.color.r, 200.0f);
    EXPECT_EQ(e.panel.color.g, 100.0f);
    EXPECT_EQ(e.panel.repaints, 2);
}

TEST(UndoCommands, VisibilityToggledTwiceAndUndoneTwice)
{
    // Each toggle is its own history step: visible goes to hidden and back to visible, and each
    // undo steps back one toggle. Undo also leaves c current.
    OpsDoc f;
    for (int i = 0; i < 2; ++i) {
        f.doc.setLayerVisibilityUndoable(f.c);
        f.c->frames.at(0)->visible = !f.c->visibleAt(-1);
    }
    EXPECT_TRUE(f.c->visibleAt(-1));
    f.doc.undoStack.undo();
    EXPECT_FALSE(f.c->visibleAt(-1));
    f.doc.undoStack.undo();
    EXPECT_TRUE(f.c->visibleAt(-1));
    EXPECT_EQ(f.doc.currentLayer(), f.c);
}

TEST(UndoCommands, CommandsByPathDoNothingWhenTheLayerIsGone)
{
    OpsDoc f;
    // "7 3" names no layer in the fixture. undo still reports success and leaves the document
    // unchanged.
    auto* effects = new UndoCommandDocumentLayerEffects(&f.doc, "7 3", TWArray<ImageEffect*>(), true, false, 0.0f);
    auto* visibility = new UndoCommandDocumentLayerVisibility(&f.doc, "7 3", false);
    const std::string before = fingerprint(f.doc);
    EXPECT_TRUE(effects->undo());
    EXPECT_TRUE(visibility->undo());
    EXPECT_EQ(fingerprint(f.doc), before);
    f.doc.undoStack.push(effects);
    f.doc.undoStack.push(visibility);
    f.doc.undoStack.undo();
    EXPECT_EQ(f.doc.undoStack.redoList.count(), 1) << "the command is kept";
    // The test deletes the kept command itself and empties redoList, so the stack no longer holds
    // that pointer.
    delete f.doc.undoStack.redoList.last();
    f.doc.undoStack.redoList = TWArray<UndoCommand*>();
}

TEST(UndoCommands, EffectsUndoClampsTheHeldOpacity)
{
    OpsDoc f;
    // Undo swaps effects between the command and the layer, and clamps the held opacity: NaN
    // becomes 0 and 3 becomes 1.
    UndoCommandDocumentLayerEffects cmd(&f.doc, f.doc.pathString(f.a), TWArray<ImageEffect*>(), false, true,
                                        std::nanf(""));
    cmd.undo();
    EXPECT_EQ(f.a->opacity, 0.0f);
    EXPECT_EQ(cmd.effects.count(), 1);  // the layer's effect moved into the command
    EXPECT_EQ(f.a->effects.count(), 0);
    cmd.opacity = 3.0f;
    cmd.undo();
    EXPECT_EQ(f.a->opacity, 1.0f);
}

TEST(UndoCommands, DeletedLayerComesBackAsTheSameObject)
{
    // Deleting c also removes its child d, and g becomes current. Undo puts back the same two
    // objects at paths "1 0" and "1 0 0", and redo removes them again.
    OpsDoc f;
    f.doc.setCurrentLayer(f.c);
    ASSERT_TRUE(f.doc.deleteCurrentLayer());
    EXPECT_EQ(f.doc.currentLayer(), f.g) << "the parent becomes current";
    EXPECT_FALSE(f.doc.master.containsDescendant(f.c));
    EXPECT_FALSE(f.doc.master.containsDescendant(f.d));
    f.doc.undoStack.undo();
    EXPECT_EQ(f.doc.layerByPathString("1 0"), f.c);
    EXPECT_EQ(f.doc.layerByPathString("1 0 0"), f.d);
    EXPECT_EQ(f.doc.currentLayer(), f.c);
    f.doc.undoStack.redo();
    EXPECT_EQ(f.doc.layerByPathString("1 0"), nullptr);
}

TEST(UndoCommands, DeletingWithoutACurrentLayerOrTheMasterRecordsNothing)
{
    // A fresh document has no current layer, so delete and duplicate both fail. The master can't
    // be deleted either, and none of these attempts adds a history step.
    Document doc(10, 10);
    EXPECT_FALSE(doc.deleteCurrentLayer());
    EXPECT_FALSE(doc.duplicateCurrentLayer());
    doc.setCurrentLayer(&doc.master);
    EXPECT_FALSE(doc.deleteCurrentLayer());
    EXPECT_EQ(doc.undoStack.undoList.count(), 0);
}

TEST(UndoCommands, AnimationCommandOwnsOnlyWhatItsSnapshotAloneHolds)
{
    // Deleting frame 1 leaves its image held only by the command, which owns it, and otherContents
    // is empty. Undo hands that same pointer back to frame 1 and empties ownedContents, so the
    // command no longer owns it, and the frame count returns to 3.
    OpsDoc f;
    FrameImageData* second = f.a->frames.at(1)->image;
    f.doc.deleteFrame(1);
    auto* cmd = dynamic_cast<UndoCommandAnimationChange*>(f.doc.undoStack.undoList.last());
    ASSERT_NE(cmd, nullptr);
    ASSERT_EQ(cmd->ownedContents.count(), 1);
    EXPECT_EQ(*cmd->ownedContents.at(0), second);
    EXPECT_EQ(cmd->otherContents.count(), 0);
    f.doc.undoStack.undo();
    EXPECT_EQ(f.a->frames.at(1)->image, second) << "the same content object comes back";
    EXPECT_EQ(cmd->ownedContents.count(), 0);
    EXPECT_EQ(f.doc.frameCount, 3);
}
