/*
 * Tests timeline operations reached through its buttons, menus and cells, on an opstest::OpsDoc
 * shown by a Host's timeline. The table test builds a fresh Fixture for each case, runs its setUp
 * and fingerprints the document. It routes message boxes to scripted answers and runs the act. It
 * then checks the number of boxes, the undo entries added and the "changedFrame" log entry. Last,
 * it undoes every added entry and requires the fingerprint and current frame from before the act.
 * Other tests check the key menu's state and placement, copied keys that outlive their document,
 * and frame buttons with no current layer.
 */
#include "interface/panels/animationtimeline.h"

#include "document/document_ops_support.h"
#include "document/undocommands.h"
#include "interface/panels/animationtimeline_support.h"
#include "interface/widgets/qtimagebutton.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <functional>
#include <string>
#include <vector>

namespace timelineoperations_test {

using namespace timelinetest;

namespace {

// A full click is a press then a release at one point; double clicks are sent separately through
// uitest::doubleClick.
void click(QWidget* w, QPoint p, Qt::MouseButton button = Qt::LeftButton)
{
    uitest::press(w, p, button);
    uitest::release(w, p, button);
}

// Each case builds its own Fixture, so no document, menu or copied key carries over from one case
// to the next.
struct Fixture {
    opstest::OpsDoc f;
    Host h{&f.doc};
    Fixture() { h.grab(); }
    // A right-click on a grid cell: selects it, makes its frame current and opens the key menu.
    void rightClickCell(int frame, DocumentLayer* layer)
    {
        click(h.timeline, h.cellCentre(frame, layer), Qt::RightButton);
    }
    void leftClickHeader(int frame) { click(h.timeline, h.headerCentre(frame)); }
    // Counts entries in the undo list directly, so the difference before and after an act is the
    // number of steps it recorded.
    int undoCount() { return f.doc.undoStack.undoList.count(); }
};

// answers are handed out in order to the message boxes the act raises. undoSteps of zero means the
// act must leave the fingerprint unchanged, and no undo is run.
struct Case {
    const char* name;
    std::function<void(Fixture&)> setUp;  // before the fingerprint is taken
    std::function<void(Fixture&)> act;
    std::vector<int> answers;  // scripted message-box answers
    int boxes;                 // boxes expected
    int undoSteps;             // undo entries the act adds
    std::function<void(Fixture&)> check;
};

// Compares key flags, visibility and transform x and rotation but not image pointers, so a
// duplicated frame may hold a distinct image object and still match.
bool sameRecord(const FrameRecord& a, const FrameRecord& b)
{
    return a.keyTransform == b.keyTransform && a.keyVisibility == b.keyVisibility && a.keyImage == b.keyImage &&
           a.visible == b.visible && a.transform.x == b.transform.x && a.transform.rotation == b.transform.rotation;
}

}  // namespace

TEST(TimelineOperations, EdgeCasesAndUndo)
{
    using layertest::redAt;
    // clang-format off
    const std::vector<Case> cases = {
        {"add frame after frame 1", [](Fixture& x) { x.leftClickHeader(1); },
         [](Fixture& x) { click(x.h.timeline->addFrameButton, QPoint(11, 11)); }, {}, 0, 1,
         [](Fixture& x) {
             // The header click made frame 1 current. Adding a frame inserts after it, so three
             // frames become four and the new frame 2 is current, with cachedFrame following.
             EXPECT_EQ(x.f.doc.frameCount, 4);
             EXPECT_EQ(x.f.doc.currentFrame, 2);
             EXPECT_EQ(x.h.timeline->cachedFrame, 2);
             EXPECT_FALSE(x.f.a->frames.at(2)->keyImage);  // a new, empty frame
         }},
        {"duplicate frame 1", [](Fixture& x) { x.leftClickHeader(1); },
         [](Fixture& x) { click(x.h.timeline->duplicateFrameButton, QPoint(11, 11)); }, {}, 0, 1,
         [](Fixture& x) {
             EXPECT_EQ(x.f.doc.frameCount, 4);
             EXPECT_EQ(x.f.doc.currentFrame, 2);
             // Every layer of the fixture must carry frame 1's record into the new frame 2.
             for (DocumentLayer* l : {x.f.a, x.f.g, x.f.c, x.f.d})
                 EXPECT_TRUE(sameRecord(*l->frames.at(2), *l->frames.at(1))) << l->name.c_str();
             // "A" has its own image key at 1: the copy is deep, with the same pixels.
             EXPECT_NE(x.f.a->frames.at(2)->image, x.f.a->frames.at(1)->image);
             // A's key at frame 1 has red 100 at (9, 9), so the copy must too.
             EXPECT_EQ(redAt(x.f.a->frames.at(2)->image, 9, 9), 100);
         }},
        {"duplicate through the frame menu", [](Fixture& x) { click(x.h.timeline, x.h.headerCentre(2), Qt::RightButton); },
         [](Fixture& x) {
             // setUp's right-click on header 2 opened the frame menu; its first action duplicates
             // that frame, making the copy, frame 3, current.
             ASSERT_TRUE(x.h.timeline->frameMenu->isVisible());
             x.h.timeline->frameMenu->actions().at(0)->trigger();
             x.h.timeline->frameMenu->hide();
         },
         {}, 0, 1, [](Fixture& x) { EXPECT_EQ(x.f.doc.currentFrame, 3); }},
        {"delete frame 1", [](Fixture& x) { x.leftClickHeader(1); },
         [](Fixture& x) { click(x.h.timeline->deleteFrameButton, QPoint(11, 11)); }, {}, 0, 1,
         [](Fixture& x) {
             EXPECT_EQ(x.f.doc.frameCount, 2);
             // A's old frame 2 had transform x 5; after frame 1 goes it sits at index 1.
             EXPECT_EQ(x.f.a->frames.at(1)->transform.x, 5.0f);  // old frame 2 moved up
         }},
        {"delete the last frame", [](Fixture& x) { x.leftClickHeader(2); },
         [](Fixture& x) { x.h.timeline->deleteCurrentFrame(); }, {}, 0, 1,
         [](Fixture& x) {
             // Deleting frame 2, the last of three, leaves the new last frame, 1, current.
             EXPECT_EQ(x.f.doc.frameCount, 2);
             EXPECT_EQ(x.f.doc.currentFrame, 1);
             EXPECT_EQ(x.h.timeline->cachedFrame, 1);
         }},
        {"delete the only frame is refused",
         [](Fixture& x) {
             // The document is cut to one frame and the timeline is told; that state is the
             // baseline, so the refused delete must change nothing.
             x.f.doc.setFrameCount(1, false);
             x.h.timeline->syncCurrentFrame();
             x.leftClickHeader(0);
         },
         [](Fixture& x) { x.h.timeline->deleteCurrentFrame(); }, {}, 0, 0,
         [](Fixture& x) { EXPECT_EQ(redAt(x.f.a->frames.at(0)->image, 3, 4), 200); }},
        {"clear keys of frame 0 changes nothing but records a step", [](Fixture& x) { x.leftClickHeader(0); },
         [](Fixture& x) { x.h.timeline->clearFrameKeyframes(); }, {}, 0, 1, nullptr},
        {"clear keys of frame 1 through the frame menu", [](Fixture& x) { click(x.h.timeline, x.h.headerCentre(1), Qt::RightButton); },
         [](Fixture& x) {
             // The frame menu's second action clears the keys of the frame right-clicked in setUp.
             x.h.timeline->frameMenu->actions().at(1)->trigger();
             x.h.timeline->frameMenu->hide();
         },
         {}, 0, 1,
         [](Fixture& x) {
             EXPECT_FALSE(x.f.a->frames.at(1)->keyImage);
             // Without its own key, frame 1 takes the image of frame 0, whose red at (3, 4) is
             // 200.
             EXPECT_EQ(redAt(x.f.a->imageAt(1), 3, 4), 200);  // frame 0's image governs it now
         }},
        {"image key on, blank", [](Fixture& x) { x.rightClickCell(2, x.f.a); },
         [](Fixture& x) {
             // A's frame 2 has no image key, so turning one on raises one box: answer 0 gives a
             // blank bitmap, while answer 1, in the next case, copies the image in force (red
             // 100).
             EXPECT_FALSE(x.h.timeline->imageKeyAction->isChecked());
             x.h.timeline->imageKeyAction->trigger();
         },
         {0}, 1, 1,
         [](Fixture& x) {
             EXPECT_TRUE(x.f.a->frames.at(2)->keyImage);
             EXPECT_TRUE(layertest::isEmptyBitmap(x.f.a->frames.at(2)->image, 16, 16));
         }},
        {"image key on, copy existing", [](Fixture& x) { x.rightClickCell(2, x.f.a); },
         [](Fixture& x) { x.h.timeline->imageKeyAction->trigger(); }, {1}, 1, 1,
         [](Fixture& x) {
             EXPECT_TRUE(x.f.a->frames.at(2)->keyImage);
             EXPECT_EQ(redAt(x.f.a->frames.at(2)->image, 9, 9), 100);
         }},
        {"image key off", [](Fixture& x) { x.rightClickCell(1, x.f.a); },
         [](Fixture& x) {
             // Frame 1 has its own image key, so removing it raises no box and records one step.
             EXPECT_TRUE(x.h.timeline->imageKeyAction->isChecked());
             x.h.timeline->imageKeyAction->trigger();
         },
         {}, 0, 1, [](Fixture& x) { EXPECT_FALSE(x.f.a->frames.at(1)->keyImage); }},
        {"image key off under IK shows the notice and adds no step",
         [](Fixture& x) {
             // With per-frame images on, the cell shows as an image key; turning it off raises one
             // notice and records nothing, so the fingerprint must hold.
             x.f.a->setPerFrameImages(true, true);
             x.rightClickCell(2, x.f.a);
         },
         [](Fixture& x) {
             EXPECT_TRUE(x.h.timeline->imageKeyAction->isChecked());
             x.h.timeline->imageKeyAction->trigger();
         },
         {0}, 1, 0, [](Fixture& x) { EXPECT_TRUE(x.f.a->frames.at(2)->keyImage); }},
        {"transform key on frame 1 of G", [](Fixture& x) { x.rightClickCell(1, x.f.g); },
         [](Fixture& x) { x.h.timeline->transformKeyAction->trigger(); }, {}, 0, 1,
         [](Fixture& x) { EXPECT_TRUE(x.f.g->frames.at(1)->keyTransform); }},
        {"visibility key off at frame 2 of G", [](Fixture& x) { x.rightClickCell(2, x.f.g); },
         [](Fixture& x) {
             // G's frame 2 holds a visibility key; once it is removed G is still visible there.
             EXPECT_TRUE(x.h.timeline->visibilityKeyAction->isChecked());
             x.h.timeline->visibilityKeyAction->trigger();
         },
         {}, 0, 1, [](Fixture& x) { EXPECT_TRUE(x.f.g->visibleAt(2)); }},
        {"paste pixel keys onto a vector layer is refused",
         [](Fixture& x) {
             // A's keys are copied from frame 1, and paste is disabled on G; calling pasteKeys
             // directly still raises one box and leaves the document as it was.
             x.rightClickCell(1, x.f.a);
             x.h.timeline->copyKeysAction->trigger();
             x.h.timeline->keyframeMenu->hide();
             x.rightClickCell(1, x.f.g);
             EXPECT_FALSE(x.h.timeline->pasteKeysAction->isEnabled());
         },
         [](Fixture& x) { x.h.timeline->pasteKeys(); }, {0}, 1, 0, nullptr},
        {"paste pixel keys onto another pixel layer",
         [](Fixture& x) {
             x.rightClickCell(1, x.f.a);
             x.h.timeline->copyKeysAction->trigger();
             x.h.timeline->keyframeMenu->hide();
             x.rightClickCell(2, x.f.c);
             EXPECT_TRUE(x.h.timeline->pasteKeysAction->isEnabled());
         },
         [](Fixture& x) { x.h.timeline->pasteKeysAction->trigger(); }, {}, 0, 1,
         [](Fixture& x) {
             // C's frame 2 becomes an image key carrying A's pixels.
             EXPECT_TRUE(x.f.c->frames.at(2)->keyImage);
             EXPECT_EQ(redAt(x.f.c->frames.at(2)->image, 9, 9), 100);
             // The copy kept its own content: pasting did not hand over the timeline's copy.
             EXPECT_NE(x.f.c->frames.at(2)->image, x.h.timeline->copiedFrame->image);
         }},
        {"paste a transform-only key onto the vector layer",
         [](Fixture& x) {
             // A hand-built record holding only a transform key is set as the copied frame; with
             // no image it can be pasted onto G.
             auto* copy = new FrameRecord();
             copy->keyTransform = true;
             copy->transform.x = 9.0f;
             x.h.timeline->copiedFrame = copy;
             x.rightClickCell(1, x.f.g);
             EXPECT_TRUE(x.h.timeline->pasteKeysAction->isEnabled());
         },
         [](Fixture& x) { x.h.timeline->pasteKeysAction->trigger(); }, {}, 0, 1,
         [](Fixture& x) {
             EXPECT_TRUE(x.f.g->frames.at(1)->keyTransform);
             EXPECT_EQ(x.f.g->frames.at(1)->transform.x, 9.0f);
         }},
        {"IK on cancelled", nullptr,
         [](Fixture& x) { click(x.h.timeline, x.h.timeline->imageKeyCells[0].rect.center()); }, {0}, 1, 0,
         [](Fixture& x) { EXPECT_FALSE(x.f.a->perFrameImages); }},
        {"IK on with blank keys", nullptr,
         [](Fixture& x) { click(x.h.timeline, x.h.timeline->imageKeyCells[0].rect.center()); }, {1}, 1, 1,
         [](Fixture& x) {
             // Clicking the first image-key cell asks how to turn per-frame images on. Answer 0
             // leaves them off with no step, and answer 1 gives A's frame 2, which had no image
             // key, a blank 16 x 16 bitmap. Answer 2 copies the previous key, red 100. Turning
             // them off asks nothing.
             EXPECT_TRUE(x.f.a->perFrameImages);
             EXPECT_TRUE(x.f.a->frames.at(2)->keyImage);
             EXPECT_TRUE(layertest::isEmptyBitmap(x.f.a->frames.at(2)->image, 16, 16));
         }},
        {"IK on copying the previous key", nullptr,
         [](Fixture& x) { click(x.h.timeline, x.h.timeline->imageKeyCells[0].rect.center()); }, {2}, 1, 1,
         [](Fixture& x) { EXPECT_EQ(redAt(x.f.a->frames.at(2)->image, 9, 9), 100); }},
        {"IK off asks nothing", [](Fixture& x) { x.f.a->setPerFrameImages(true, true); },
         [](Fixture& x) { click(x.h.timeline, x.h.timeline->imageKeyCells[0].rect.center()); }, {}, 0, 1,
         [](Fixture& x) { EXPECT_FALSE(x.f.a->perFrameImages); }},
    };
    // clang-format on

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture x;
        if (c.setUp)
            c.setUp(x);
        // A right-click in setUp may leave the key menu open; it is hidden so the act starts with
        // no menu showing.
        x.h.timeline->keyframeMenu->hide();
        // The fingerprint is taken after setUp, so changes made by setUp are part of the baseline.
        const std::string before = opstest::fingerprint(x.f.doc);
        const int frameBefore = x.f.doc.currentFrame;
        const int undoBefore = x.undoCount();
        // The timeline's boxes go through handed, and ScriptedMessageBoxes answers each request
        // from c.answers in turn.
        MessageBoxes handed;
        x.h.timeline->messageBoxes = &handed;
        uitest::ScriptedMessageBoxes boxes(handed, c.answers);
        // The log is cleared so that only the act's announcements are searched.
        x.h.log.clear();
        c.act(x);
        x.h.timeline->keyframeMenu->hide();
        EXPECT_EQ(int(boxes.requests().size()), c.boxes);
        for (const auto& r : boxes.requests()) {
            EXPECT_EQ(r.parent, x.h.window.get());  // the timeline's parent
        }
        EXPECT_EQ(x.undoCount(), undoBefore + c.undoSteps);
        // Any recorded step must also be announced as a frame change.
        if (c.undoSteps > 0) {
            EXPECT_NE(x.h.log.joined().find("changedFrame"), std::string::npos) << x.h.log.joined();
        }
        if (c.check)
            c.check(x);
        if (c.undoSteps == 0) {
            EXPECT_EQ(opstest::fingerprint(x.f.doc), before);
            continue;
        }
        // Undoing once per added step must restore both the document and the current frame. For
        // example, undoing the added frame brings the count back to 3 and the current frame to 1.
        for (int i = 0; i < c.undoSteps; ++i)
            x.f.doc.undoStack.undo();
        EXPECT_EQ(opstest::fingerprint(x.f.doc), before);
        EXPECT_EQ(x.f.doc.currentFrame, frameBefore);
    }
}

TEST(TimelineOperations, KeyMenuReflectsTheCell)
{
    Fixture x;
    // Frame 2 of "A": a transform key only.
    x.rightClickCell(2, x.f.a);
    auto* t = x.h.timeline;
    EXPECT_TRUE(t->keyframeMenu->isVisible());
    EXPECT_TRUE(t->transformKeyAction->isChecked());
    EXPECT_FALSE(t->visibilityKeyAction->isChecked());
    EXPECT_FALSE(t->imageKeyAction->isChecked());
    // Copy is enabled because the cell holds a key; paste is disabled while nothing is copied.
    EXPECT_TRUE(t->copyKeysAction->isEnabled());
    EXPECT_FALSE(t->pasteKeysAction->isEnabled());  // nothing copied yet
    t->keyframeMenu->hide();
    // Frame 1 of "C": no key at all; "IK" turns every frame into one.
    x.rightClickCell(1, x.f.c);
    EXPECT_FALSE(t->copyKeysAction->isEnabled());
    EXPECT_FALSE(t->imageKeyAction->isChecked());
    t->keyframeMenu->hide();
    // perFrameImages is set directly, without an undo step, and cleared again after the check.
    x.f.c->perFrameImages = true;
    x.rightClickCell(1, x.f.c);
    EXPECT_TRUE(t->copyKeysAction->isEnabled());
    EXPECT_TRUE(t->imageKeyAction->isChecked());
    t->keyframeMenu->hide();
    x.f.c->perFrameImages = false;
    // The menu stands right of the cell, at its top.
    const QRect cell = x.h.cell(1, x.f.c)->rect;
    x.rightClickCell(1, x.f.c);
    // QRect::right() is the last pixel inside the cell, so the menu's expected spot is 5 pixels
    // past the cell's right edge, at its top, in global coordinates.
    EXPECT_EQ(t->keyframeMenu->pos(), t->mapToGlobal(QPoint(cell.right() + 1 + 5, cell.top())));
    t->keyframeMenu->hide();
    // A double click on a cell opens the same menu; on a header, the frame menu.
    uitest::press(t, x.h.cellCentre(0, x.f.a));
    uitest::release(t, x.h.cellCentre(0, x.f.a));
    uitest::doubleClick(t, x.h.cellCentre(0, x.f.a));
    EXPECT_TRUE(t->keyframeMenu->isVisible());
    t->keyframeMenu->hide();
    uitest::press(t, x.h.headerCentre(1));
    uitest::release(t, x.h.headerCentre(1));
    uitest::doubleClick(t, x.h.headerCentre(1));
    EXPECT_TRUE(t->frameMenu->isVisible());
    t->frameMenu->hide();
}

TEST(TimelineOperations, CopiesAreIndependentOfTheDocument)
{
    auto f = std::make_unique<opstest::OpsDoc>();
    Host h(&f->doc);
    h.grab();
    click(h.timeline, h.cellCentre(1, f->a), Qt::RightButton);
    h.timeline->copyKeysAction->trigger();
    h.timeline->keyframeMenu->hide();
    // The copied frame holds its own image, not the pointer held by A's frame.
    ASSERT_NE(h.timeline->copiedFrame, nullptr);
    EXPECT_NE(h.timeline->copiedFrame->image, f->a->frames.at(1)->image);
    // The document goes away; the copy can still be pasted into another one.
    h.timeline->document = nullptr;
    h.timeline->syncCurrentFrame();
    f.reset();
    opstest::OpsDoc other;
    h.timeline->document = &other.doc;
    h.timeline->syncCurrentFrame();
    click(h.timeline, h.cellCentre(2, other.c), Qt::RightButton);
    h.timeline->pasteKeysAction->trigger();
    h.timeline->keyframeMenu->hide();
    EXPECT_EQ(layertest::redAt(other.c->frames.at(2)->image, 9, 9), 100);
}

TEST(TimelineOperations, FrameButtonsNeedACurrentLayer)
{
    Document doc(64, 48);
    // Add and duplicate must do nothing here: one frame, no undo step, and an empty log.
    Host h(&doc);  // a document without layers
    h.grab();
    const int undoBefore = doc.undoStack.undoList.count();
    click(h.timeline->addFrameButton, QPoint(11, 11));
    click(h.timeline->duplicateFrameButton, QPoint(11, 11));
    EXPECT_EQ(doc.frameCount, 1);
    EXPECT_EQ(doc.undoStack.undoList.count(), undoBefore);
    EXPECT_EQ(h.log.joined(), "");
}

}  // namespace timelineoperations_test
