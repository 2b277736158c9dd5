#include "interface/panels/layerswindow.h"

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/customscrollarea.h"
#include "interface/widgets/qtimagebutton.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace layerspanel_test {

namespace {

DocumentLayer* pixelLayer(const char* name, int w = 8, int h = 6)
{
    IntImage image(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    image.fill(ColorRGBAd{1.0, 0.0, 0.0, 1.0}, false);
    return new DocumentLayer(new FrameImageDataBitmap(image), TWString(name));
}

DocumentLayer* vectorLayer(const char* name)
{
    return new DocumentLayer(new FrameImageDataVector(), TWString(name));
}

// The tree every test starts from (rows top to bottom, hidden rows in brackets):
//   0 Master
//   1   Back
//   2   Group            (expanded)
//   3     G1
//   4     G2             (vector)
//   5   Closed           (collapsed)
//  [6     C1]
//  [7     C2]
//   8   Ref              (reference)
//   9   Top
// Visible rows are 26 px high from y 5: Master 5, Back 31, Group 57, G1 83, G2 109, Closed 135,
// Ref 161, Top 187 (ends 213). Name labels start at x 10 + 13 per level.
std::unique_ptr<Document> groupedDocument()
{
    auto doc = std::make_unique<Document>(40, 30);
    DocumentLayer* master = &doc->master;
    auto add = [](DocumentLayer* parent, DocumentLayer* child) {
        parent->insertChild(child, parent->children.count());
        return child;
    };
    add(master, pixelLayer("Back", 40, 30));
    DocumentLayer* group = add(master, pixelLayer("Group"));
    add(group, pixelLayer("G1"));
    add(group, vectorLayer("G2"));
    DocumentLayer* closed = add(master, pixelLayer("Closed"));
    add(closed, pixelLayer("C1"));
    add(closed, pixelLayer("C2"));
    closed->collapsed = true;
    add(master, pixelLayer("Ref"))->reference = true;
    add(master, pixelLayer("Top"));
    doc->setCurrentLayer(*master->children.at(0));
    return doc;
}

// The tree below a layer as text: "Back,Group(G1,G2),..." .
std::string treeText(const DocumentLayer* layer)
{
    std::string out;
    for (int i = 0; i < layer->children.count(); ++i) {
        const DocumentLayer* child = *layer->children.at(i);
        if (i > 0)
            out += ",";
        out += child->name.c_str();
        if (child->children.count() > 0)
            out += "(" + treeText(child) + ")";
    }
    return out;
}

DocumentLayer* findLayer(Document& doc, const char* name)
{
    TWArray<DocumentLayer*> all = doc.allLayers(true);
    for (int i = 0; i < all.count(); ++i) {
        if (std::string((*all.at(i))->name.c_str()) == name)
            return *all.at(i);
    }
    return nullptr;
}

const char* const kOriginalTree = "Back,Group(G1,G2),Closed(C1,C2),Ref,Top";

struct Panel {
    std::unique_ptr<Document> doc = groupedDocument();
    qtLayersWindow* panel = new qtLayersWindow(nullptr, nullptr);
    uitest::SignalRecorder log;

    Panel()
    {
        panel->resize(260, 420);
        panel->show();
        panel->setDocument(doc.get());
        log.watch(panel, &qtLayersWindow::layerChanged, "layerChanged");
        log.watch(panel, &qtLayersWindow::changedDrawing, "changedDrawing");
        log.watch(panel, &qtLayersWindow::currentLayerPreviewDrawRequest, "preview");
        log.watch(panel, &qtLayersWindow::layerVisibilityChanged, "visibility");
    }
    ~Panel() { delete panel; }

    // A press as the mouse gives it: to the deepest widget under the point, from where it has to
    // travel up to the panel.
    void pressAt(QPoint pos)
    {
        QWidget* target = panel->childAt(pos);
        if (!target)
            target = panel;
        uitest::press(target, target->mapFrom(panel, pos));
    }
    QPoint rowCentre(const char* name) const
    {
        const int row = panel->rowOf(findLayer(*doc, name));
        const QWidget* w = panel->rows.at(row)->rowWidget;
        return w->mapTo(panel, w->rect().center());
    }
    // Press on the current layer's row, leave it vertically, move to the point, release there.
    void drag(const char* from, QPoint to, QPoint releaseAt = QPoint(-1, -1))
    {
        const QPoint start = rowCentre(from);
        pressAt(start);
        uitest::move(panel, start + QPoint(0, to.y() > start.y() ? 6 : -6), Qt::LeftButton);
        uitest::move(panel, to, Qt::LeftButton);
        uitest::release(panel, releaseAt == QPoint(-1, -1) ? to : releaseAt);
    }
    std::string tree() const { return treeText(&doc->master); }
    int undoCount() const { return doc->undoStack.undoList.count(); }
    const LayersWindowRow* row(const char* name) const { return panel->rows.at(panel->rowOf(findLayer(*doc, name))); }
};

}  // namespace

TEST(LayersPanel, RowsFollowTheTreeWithCollapsedGroupsHidden)
{
    Panel t;
    ASSERT_EQ(t.panel->rows.count(), 10);
    const char* names[] = {"Master", "Back", "Group", "G1", "G2", "Closed", "C1", "C2", "Ref", "Top"};
    const int depths[] = {0, 1, 1, 2, 2, 1, 2, 2, 1, 1};
    const int tops[] = {5, 31, 57, 83, 109, 135, -1, -1, 161, 187};
    for (int i = 0; i < 10; ++i) {
        const LayersWindowRow* row = t.panel->rows.at(i);
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(row->depth(), depths[i]);
        EXPECT_EQ(row->top, tops[i]);
        // Rows inside a collapsed group are not built.
        if (tops[i] < 0) {
            EXPECT_FALSE(row->rowWidget);
            continue;
        }
        ASSERT_TRUE(row->rowWidget);
        EXPECT_FALSE(row->rowWidget->isHidden());
        EXPECT_EQ(row->nameLabel->text().toStdString(), names[i]);
        EXPECT_EQ(row->rowWidget->y(), tops[i]);
        EXPECT_EQ(row->nameLabel->x(), 10 + 13 * depths[i]);
        // Only real groups carry the arrow; the master counts as none.
        const bool group = i == 2 || i == 5;
        EXPECT_EQ(!row->arrowButton->isHidden(), group);
    }
    EXPECT_EQ(t.panel->rows.at(1)->infoLabel->text().toStdString(), "40x30");
    EXPECT_EQ(t.panel->rows.at(4)->infoLabel->text().toStdString(), "vector");
    EXPECT_TRUE(t.panel->rows.at(0)->infoLabel->text().isEmpty());
    // Current row and the group that holds it.
    t.doc->setCurrentLayer(findLayer(*t.doc, "G2"));
    t.panel->refreshRowStyles();
    EXPECT_EQ(t.row("G2")->rowWidget->styleSheet(), t.panel->currentRowStyle);
    EXPECT_EQ(t.row("Group")->rowWidget->styleSheet(), t.panel->ancestorRowStyle);
    EXPECT_EQ(t.row("Master")->rowWidget->styleSheet(), t.panel->plainRowStyle);
    EXPECT_EQ(t.row("Back")->rowWidget->styleSheet(), t.panel->plainRowStyle);

    // Expanding the collapsed group shows exactly its two children.
    qtImageButton* arrow = t.row("Closed")->arrowButton;
    EXPECT_EQ(arrow->state, 0);
    uitest::press(arrow, QPointF(5, 5));
    EXPECT_FALSE(findLayer(*t.doc, "Closed")->collapsed);
    EXPECT_FALSE(t.row("C1")->rowWidget->isHidden());
    EXPECT_EQ(t.row("C2")->rowWidget->y(), 187);
    EXPECT_EQ(t.row("Top")->rowWidget->y(), 239);
    EXPECT_EQ(t.undoCount(), 0);  // collapsing records nothing
}

TEST(LayersPanel, RebuildForTheSameLayersKeepsTheRowsAndTakesTheNewValues)
{
    Panel t;
    std::vector<const QWidget*> before;
    for (int i = 0; i < t.panel->rows.count(); ++i)
        before.push_back(t.panel->rows.at(i)->rowWidget);
    uitest::doubleClick(t.panel, t.rowCentre("Top"));
    ASSERT_TRUE(t.panel->renameField->isVisible());

    // A rename, a hidden layer and G2 moved out of its group to follow it: the pre-order is
    // unchanged (Group, G1 now Leaf, G2), the tree is not.
    findLayer(*t.doc, "G1")->name = TWString("Leaf");
    findLayer(*t.doc, "Back")->frames.at(0)->visible = false;
    DocumentLayer* g2 = findLayer(*t.doc, "G2");
    ASSERT_TRUE(t.doc->reorderLayers(g2, &t.doc->master, findLayer(*t.doc, "Group")));
    ASSERT_EQ(t.tree(), "Back,Group(Leaf),G2,Closed(C1,C2),Ref,Top");
    t.panel->rebuildRows();

    ASSERT_EQ(t.panel->rows.count(), int(before.size()));
    for (int i = 0; i < t.panel->rows.count(); ++i)
        EXPECT_EQ(t.panel->rows.at(i)->rowWidget, before[size_t(i)]) << i;
    EXPECT_TRUE(t.panel->renameField->isVisible());
    EXPECT_EQ(t.row("Leaf")->nameLabel->text().toStdString(), "Leaf");
    EXPECT_EQ(t.row("Back")->eyeButton->state, 0);
    EXPECT_EQ(t.row("G2")->depth(), 1);
    EXPECT_EQ(t.row("G2")->nameLabel->x(), 10 + 13);
    EXPECT_EQ(t.row("G2")->rowWidget->y(), 109);

    // And back into the group after an undo, whether or not it kept the layer objects.
    t.doc->undoStack.undo();
    t.panel->rebuildRows();
    EXPECT_EQ(t.tree(), "Back,Group(Leaf,G2),Closed(C1,C2),Ref,Top");
    EXPECT_EQ(t.row("G2")->depth(), 2);
    EXPECT_EQ(t.row("G2")->nameLabel->x(), 10 + 26);

    // A name that looks like markup is shown as typed: all of its characters take room.
    const std::string markup = "Pix <a> & <b>b</b>";
    findLayer(*t.doc, "Leaf")->name = TWString(markup.c_str());
    t.panel->rebuildRows();
    const QLabel* label = t.row(markup.c_str())->nameLabel;
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(QString::fromStdString(markup)));
}

TEST(LayersPanel, ClickWithoutDragSelectsAndAsksForThePreviewOnce)
{
    Panel t;
    // Rows, labels and the scroll area pass the press on to the panel.
    t.pressAt(t.rowCentre("G1"));
    EXPECT_EQ(t.doc->currentLayer(), findLayer(*t.doc, "G1"));
    EXPECT_EQ(t.log.joined(), "layerChanged preview");
    uitest::move(t.panel, t.rowCentre("G1") + QPoint(30, 4), Qt::LeftButton);
    uitest::release(t.panel, t.rowCentre("G1") + QPoint(30, 4));
    EXPECT_EQ(t.log.joined(), "layerChanged preview changedDrawing changedDrawing");
    EXPECT_EQ(t.tree(), kOriginalTree);
    EXPECT_EQ(t.undoCount(), 0);

    // The current layer again: no layer change; the master: no preview.
    t.log.clear();
    t.pressAt(t.rowCentre("G1"));
    uitest::release(t.panel, t.rowCentre("G1"));
    EXPECT_EQ(t.log.joined(), "preview changedDrawing");
    t.log.clear();
    t.pressAt(t.rowCentre("Master"));
    uitest::release(t.panel, t.rowCentre("Master"));
    EXPECT_EQ(t.log.joined(), "layerChanged changedDrawing");
    EXPECT_EQ(t.doc->currentLayer(), &t.doc->master);
}

struct DropCase {
    const char* name;
    const char* moved;
    QPoint cursor;
    const char* tree;  // nullptr: no target, nothing moves
};

TEST(LayersPanel, DropTargets)
{
    // clang-format off
    const DropCase cases[] = {
        // Below an expanded group: a layer from outside becomes its first child wherever x is.
        {"outside layer under expanded group", "Top", {5, 84}, "Back,Group(Top,G1,G2),Closed(C1,C2),Ref"},
        {"outside layer under expanded group, indented", "Top", {60, 84}, "Back,Group(Top,G1,G2),Closed(C1,C2),Ref"},
        // One of the group's own children there, not indented, leaves the group after it.
        {"own child under its group", "G2", {5, 84}, "Back,Group(G1),G2,Closed(C1,C2),Ref,Top"},
        // The first child itself, indented: it already is the first child, so it leaves.
        {"first child indented under its group", "G1", {60, 84}, "Back,Group(G2),G1,Closed(C1,C2),Ref,Top"},
        // More than 13 px right of a plain layer's name: into that layer.
        {"indented below a plain layer", "Top", {40, 58}, "Back(Top),Group(G1,G2),Closed(C1,C2),Ref"},
        {"not indented below a plain layer", "Top", {30, 58}, "Back,Top,Group(G1,G2),Closed(C1,C2),Ref"},
        // The last child of a group just below itself moves out to follow the group.
        {"last child below itself", "G2", {5, 137}, "Back,Group(G1),G2,Closed(C1,C2),Ref,Top"},
        // Boundary after the last child of a group: stay inside when the cursor is under the
        // child's name, leave one level when it is left of it.
        {"after last child, indented", "Top", {40, 136}, "Back,Group(G1,G2,Top),Closed(C1,C2),Ref"},
        {"after last child, one level out", "Top", {10, 136}, "Back,Group(G1,G2),Top,Closed(C1,C2),Ref"},
        // A collapsed group: not indented places the layer after the whole group; indented
        // makes it the first child.
        {"below collapsed group", "Back", {5, 162}, "Group(G1,G2),Closed(C1,C2),Back,Ref,Top"},
        {"into collapsed group", "Back", {50, 162}, "Group(G1,G2),Closed(Back,C1,C2),Ref,Top"},
        // The boundary right above the dragged layer (same depth, no expanded group): into.
        {"boundary above the dragged layer", "Top", {5, 188}, "Back,Group(G1,G2),Closed(C1,C2),Ref(Top)"},
        // Below the master row: the first layer of the document.
        {"below the master", "Top", {5, 32}, "Top,Back,Group(G1,G2),Closed(C1,C2),Ref"},
        // No target: the middle of the dragged row, the own subtree, the master itself, and the
        // place the layer already has.
        {"middle of own row", "Top", {5, 197}, nullptr},
        {"into own subtree", "Group", {5, 110}, nullptr},
        {"into own subtree, indented", "Group", {60, 84}, nullptr},
        {"the master", "Master", {5, 84}, nullptr},
        {"already first child of the master", "Back", {5, 32}, nullptr},
    };
    // clang-format on
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        Panel t;
        t.doc->setCurrentLayer(findLayer(*t.doc, c.moved));
        t.panel->refreshRowStyles();
        t.drag(c.moved, c.cursor);
        EXPECT_FALSE(t.panel->dropLayer);
        if (!c.tree) {
            EXPECT_EQ(t.tree(), kOriginalTree);
            EXPECT_EQ(t.undoCount(), 0);
            continue;
        }
        EXPECT_EQ(t.tree(), c.tree);
        ASSERT_EQ(t.undoCount(), 1);
        // The moved layer stays current, and its new parent shows its children.
        EXPECT_EQ(t.doc->currentLayer(), findLayer(*t.doc, c.moved));
        EXPECT_FALSE(t.doc->master.findParent(findLayer(*t.doc, c.moved))->collapsed);
        EXPECT_EQ(t.panel->rows.count(), 10);
        t.doc->undoStack.undo();
        EXPECT_EQ(t.tree(), kOriginalTree);
    }
}

TEST(LayersPanel, IndicatorShowsTheTargetAndAReleaseOffTheRowsStillMoves)
{
    Panel t;
    t.doc->setCurrentLayer(findLayer(*t.doc, "Top"));
    const QPoint start = t.rowCentre("Top");
    t.pressAt(start);
    uitest::move(t.panel, start - QPoint(0, 3), Qt::LeftButton);
    EXPECT_EQ(t.panel->pressPosition, start);  // under 5 px: no drag yet
    uitest::move(t.panel, QPoint(5, 84), Qt::LeftButton);
    ASSERT_TRUE(t.panel->dropIndicator);
    EXPECT_TRUE(t.panel->dropIndicator->isVisible());
    // Indented one level into the group, from G... the group's name x + 13, 6 px high around
    // the boundary at y 83.
    const QRect r = t.panel->dropIndicator->geometry();
    EXPECT_EQ(r.x(), 23 + 13);
    EXPECT_EQ(r.y(), 83 - 3);
    EXPECT_EQ(r.height(), 6);
    EXPECT_EQ(t.panel->dropParent, findLayer(*t.doc, "Group"));
    // Off the rows: the indicator goes, the target stays and the release performs it.
    uitest::move(t.panel, QPoint(5, 400), Qt::LeftButton);
    EXPECT_FALSE(t.panel->dropIndicator->isVisible());
    uitest::release(t.panel, QPoint(5, 400));
    EXPECT_FALSE(t.panel->dropIndicator);
    EXPECT_EQ(t.tree(), "Back,Group(Top,G1,G2),Closed(C1,C2),Ref");
    EXPECT_EQ(t.undoCount(), 1);
}

TEST(LayersPanel, UndoBetweenPressAndReleaseLeavesTheReleaseHarmless)
{
    Panel t;
    // A new layer (current) is dragged to a valid target, then undone away and freed.
    t.panel->addHiLayerButtonClicked();
    DocumentLayer* added = t.doc->currentLayer();
    ASSERT_EQ(t.panel->rows.count(), 11);
    t.pressAt(t.rowCentre(added->name.c_str()));
    uitest::move(t.panel, QPoint(5, 180), Qt::LeftButton);
    uitest::move(t.panel, QPoint(5, 162), Qt::LeftButton);
    ASSERT_EQ(t.panel->dropLayer, added);
    t.doc->undoStack.undo();
    t.doc->undoStack.clearRedo();  // the layer is deleted now
    t.panel->rebuildRows();        // what the main window does after an undo
    EXPECT_FALSE(t.panel->dropLayer);
    uitest::move(t.panel, QPoint(5, 163), Qt::LeftButton);
    uitest::release(t.panel, QPoint(5, 163));
    EXPECT_EQ(t.tree(), kOriginalTree);
    EXPECT_EQ(t.undoCount(), 0);

    // The same with the document switched away mid-drag.
    auto other = groupedDocument();
    t.doc->setCurrentLayer(findLayer(*t.doc, "Top"));
    t.pressAt(t.rowCentre("Top"));
    uitest::move(t.panel, QPoint(5, 84), Qt::LeftButton);
    ASSERT_TRUE(t.panel->dropLayer);
    t.panel->setDocument(other.get());
    t.doc.reset();
    uitest::release(t.panel, QPoint(5, 84));
    EXPECT_EQ(treeText(&other->master), kOriginalTree);
    EXPECT_EQ(other->undoStack.undoList.count(), 0);
    t.panel->setDocument(nullptr);
}

TEST(LayersPanel, RenameByDoubleClick)
{
    Panel t;
    QLineEdit* field = t.panel->renameField;
    // The master has no name to edit.
    uitest::doubleClick(t.panel, t.rowCentre("Master"));
    EXPECT_FALSE(field->isVisible());

    uitest::doubleClick(t.panel, t.rowCentre("G1"));
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->text().toStdString(), "G1");
    EXPECT_EQ(field->selectedText().toStdString(), "G1");
    const QRect row = t.row("G1")->rowWidget->geometry();
    EXPECT_EQ(field->geometry().top(), row.top() + 2);
    EXPECT_EQ(field->height(), 22);
    QTest::keyClicks(field, QStringLiteral("Leaf "));
    field->insert(QStringLiteral("\u00e9"));  // QTest types ASCII only
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(std::string(findLayer(*t.doc, "Leaf \xc3\xa9") ? "found" : "missing"), "found");
    EXPECT_EQ(t.row("Leaf \xc3\xa9")->nameLabel->text(), QStringLiteral("Leaf \u00e9"));

    // Escape abandons, an empty text is ignored.
    uitest::doubleClick(t.panel, t.rowCentre("Back"));
    QTest::keyClicks(field, QStringLiteral("Nope"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(t.panel->renameRow, -1);
    EXPECT_TRUE(findLayer(*t.doc, "Back"));
    uitest::doubleClick(t.panel, t.rowCentre("Back"));
    field->clear();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(findLayer(*t.doc, "Back"));
    EXPECT_EQ(t.undoCount(), 0);
}

TEST(LayersPanel, EyeEditsTheVisibilityKeyAtOrBeforeTheCurrentFrame)
{
    Panel t;
    t.doc->setFrameCount(4, false);
    DocumentLayer* back = findLayer(*t.doc, "Back");
    back->setKey(KEY_VISIBILITY, true, 1, false);
    back->setKey(KEY_VISIBILITY, true, 3, false);
    back->normalizeFrames(false);
    t.doc->setCurrentFrame(2);
    t.panel->rebuildRows();
    qtImageButton* eye = t.row("Back")->eyeButton;
    EXPECT_EQ(eye->state, 1);
    t.log.clear();
    uitest::press(eye, QPointF(5, 5));
    uitest::release(eye, QPointF(5, 5));
    EXPECT_EQ(t.log.joined(), "changedDrawing");
    EXPECT_EQ(eye->state, 0);
    // Frame 1's key holds the change up to the key at frame 3.
    EXPECT_TRUE(back->frames.at(0)->visible);
    EXPECT_FALSE(back->frames.at(1)->visible);
    EXPECT_FALSE(back->visibleAt(2));
    EXPECT_TRUE(back->visibleAt(3));
    EXPECT_FALSE(t.panel->dragAllowed);
    ASSERT_EQ(t.undoCount(), 1);
    t.doc->undoStack.undo();
    EXPECT_TRUE(back->frames.at(1)->visible);
    t.panel->rebuildRows();
    EXPECT_EQ(t.row("Back")->eyeButton->state, 1);

    // Before the first key: frame 0 itself.
    t.doc->setCurrentFrame(0);
    t.panel->rebuildRows();
    uitest::press(t.row("Back")->eyeButton, QPointF(5, 5));
    EXPECT_FALSE(back->frames.at(0)->visible);
    EXPECT_TRUE(back->frames.at(1)->visible);
}

TEST(LayersPanel, BottomButtons)
{
    Panel t;
    EditorState state;
    state.setPaintColor(TWRGBColor{255.0f, 51.0f, 0.0f, 255.0f}, EditorState::ColorOrigin::Chosen);
    t.panel->editorState = &state;
    t.doc->setCurrentLayer(findLayer(*t.doc, "Back"));
    struct Step {
        qtImageButton* button;
        int rows;
    };
    // clang-format off
    const Step steps[] = {
        {t.panel->addVectorLayerButton, 11}, {t.panel->addLowLayerButton, 12}, {t.panel->addLayerButton, 13},
        {t.panel->duplicateButton, 14},      {t.panel->deleteButton, 13},
    };
    // clang-format on
    int undo = 0;
    for (const Step& s : steps) {
        t.log.clear();
        uitest::press(s.button, QPointF(5, 5));
        uitest::release(s.button, QPointF(5, 5));
        EXPECT_EQ(t.log.joined(), "layerChanged changedDrawing");
        EXPECT_EQ(t.panel->rows.count(), s.rows);
        EXPECT_EQ(t.undoCount(), ++undo);
    }
    // The vector layer has the paint colour, the low-resolution layer the pixelization size
    // (32 x 24 for 40 x 30), the other one the full size.
    TWArray<DocumentLayer*> all = t.doc->allLayers(false);
    int vectors = 0;
    for (int i = 0; i < all.count(); ++i) {
        DocumentLayer* layer = *all.at(i);
        if (layer->layerKind() != LAYER_KIND_VECTOR || std::string(layer->name.c_str()) == "G2")
            continue;
        ++vectors;
        auto* content = dynamic_cast<FrameImageDataVector*>(layer->frames.at(0)->image);
        ASSERT_TRUE(content);
        EXPECT_DOUBLE_EQ(content->shape.strokeColor.r, 1.0);
        EXPECT_DOUBLE_EQ(content->shape.strokeColor.g, 0.2);
        EXPECT_DOUBLE_EQ(content->shape.strokeColor.b, 0.0);
        EXPECT_DOUBLE_EQ(content->shape.strokeColor.a, 1.0);
    }
    EXPECT_EQ(vectors, 1);
    int low = 0;
    int high = 0;
    for (int i = 0; i < t.panel->rows.count(); ++i) {
        if (!t.panel->rows.at(i)->infoLabel)
            continue;  // inside the collapsed group
        const std::string info = t.panel->rows.at(i)->infoLabel->text().toStdString();
        low += info == "32x24";
        high += info == "40x30";
    }
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 2);  // Back and the new full-size layer (the duplicate was deleted again)

    // Without a document nothing happens.
    t.panel->setDocument(nullptr);
    t.log.clear();
    uitest::press(t.panel->addLayerButton, QPointF(5, 5));
    uitest::release(t.panel->addLayerButton, QPointF(5, 5));
    EXPECT_EQ(t.log.joined(), "");
    EXPECT_EQ(t.panel->rows.count(), 0);
}

// ---- many layers ----

namespace {

// Master, the group "Shapes" of n vector layers "Shape 0".."Shape n-1" (expanded), then "Top":
// row 0 is the master, row 1 the group, row k + 2 "Shape k", the last row "Top".
std::unique_ptr<Document> manyLayers(int n)
{
    auto doc = std::make_unique<Document>(40, 30);
    DocumentLayer* group = vectorLayer("Shapes");
    doc->master.insertChild(group, 0);
    for (int i = 0; i < n; ++i)
        group->insertChild(vectorLayer(("Shape " + std::to_string(i)).c_str()), i);
    doc->master.insertChild(vectorLayer("Top"), 1);
    doc->setCurrentLayer(*doc->master.children.at(1));
    return doc;
}

struct ManyPanel : Panel {
    static constexpr int kShapes = 2000;
    explicit ManyPanel()
    {
        doc = manyLayers(kShapes);
        panel->setDocument(doc.get());
    }
    QScrollBar* bar() const { return panel->scrollArea->verticalScrollBar(); }
    int viewHeight() const { return panel->scrollArea->viewport()->height(); }
    // Row widgets under the row container (the rename field and the drop indicator besides).
    int rowWidgetsUnderContainer() const
    {
        return int(panel->rowContainer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
    }
    // The most row widgets a view of this height needs: the rows in view and the margin on both
    // sides, the rename field, and one row still held by a press.
    int widgetBound() const { return viewHeight() / 26 + 2 + 2 * qtLayersWindow::kBuiltMarginRows + 2; }
    // The row a point of the panel lies on, worked out from the scroll value alone.
    int expectedRowAt(QPoint p) const { return (p.y() + bar()->value() - 5) / 26; }
};

}  // namespace

TEST(LayersPanelMany, OnlyTheRowsInViewAreBuiltAndRebuildsReuseThem)
{
    ManyPanel t;
    ASSERT_EQ(t.panel->rows.count(), ManyPanel::kShapes + 3);
    EXPECT_EQ(t.panel->rowContainer->height(), 5 + (ManyPanel::kShapes + 3) * 26 + 6);
    EXPECT_EQ(t.bar()->maximum(), t.panel->rowContainer->height() - t.viewHeight());
    EXPECT_LE(t.rowWidgetsUnderContainer(), t.widgetBound());
    EXPECT_GE(t.panel->rowsBuilt(), t.viewHeight() / 26);
    // Rows with widgets are exactly those in view and the margin; all others are records alone.
    for (int i = 0; i < t.panel->rows.count(); ++i) {
        const LayersWindowRow* row = t.panel->rows.at(i);
        ASSERT_EQ(row->top, 5 + 26 * i);
        const bool near = row->top + 26 > -4 * 26 && row->top < t.viewHeight() + 4 * 26;
        ASSERT_EQ(row->rowWidget != nullptr, near) << i;
    }

    // Rebuilds for other layers (five new ones, each a new set of rows) take widgets from the pool.
    const int made = t.panel->rowWidgetsMade();
    for (int i = 0; i < 5; ++i)
        t.panel->addVecLayerButtonClicked();
    EXPECT_EQ(t.panel->rows.count(), ManyPanel::kShapes + 8);
    EXPECT_EQ(t.panel->rowWidgetsMade(), made);
    EXPECT_LE(t.rowWidgetsUnderContainer(), t.widgetBound());

    // Scrolled through the whole list, every row shown on the way was built, and the pool did
    // not grow beyond one view and its margin.
    for (int v = 0; v <= t.bar()->maximum(); v += 97) {
        t.bar()->setValue(v);
        const int first = t.expectedRowAt(QPoint(0, 0));
        const int last = std::min(t.expectedRowAt(QPoint(0, t.viewHeight() - 1)), t.panel->rows.count() - 1);
        for (int i = std::max(first, 0); i <= last; ++i) {
            const LayersWindowRow* row = t.panel->rows.at(i);
            ASSERT_TRUE(row->rowWidget) << "row " << i << " at scroll " << v;
            ASSERT_EQ(row->rowWidget->y(), row->top);
            ASSERT_EQ(row->nameLabel->text().toStdString(), row->layer->name.c_str());
        }
    }
    EXPECT_LE(t.panel->rowWidgetsMade(), t.widgetBound());

    // A collapsed group hides its 2000 rows and their widgets go back to the pool.
    t.bar()->setValue(0);
    qtImageButton* arrow = t.row("Shapes")->arrowButton;
    ASSERT_TRUE(arrow);
    uitest::press(arrow, QPointF(5, 5));
    EXPECT_TRUE(findLayer(*t.doc, "Shapes")->collapsed);
    EXPECT_EQ(t.panel->rowContainer->height(), 5 + 8 * 26 + 6);  // master, 5 new, Shapes, Top
    EXPECT_EQ(t.panel->rowsBuilt(), 8);
    EXPECT_EQ(t.row("Shape 0")->top, -1);
    EXPECT_FALSE(t.row("Shape 0")->rowWidget);
}

TEST(LayersPanelMany, ScrolledRowsTakeSelectionEyeRenameAndDrag)
{
    ManyPanel t;
    t.bar()->setValue(26 * 1200 + 11);
    const QPoint p(30, 120);
    const int k = t.expectedRowAt(p);
    ASSERT_GT(k, 1200);
    const std::string name = "Shape " + std::to_string(k - 2);
    ASSERT_EQ(t.panel->rowAt(p), k);
    // The widget under the point belongs to that row and shows its name.
    const LayersWindowRow* row = t.panel->rows.at(k);
    ASSERT_TRUE(row->rowWidget);
    QWidget* under = t.panel->childAt(p);
    ASSERT_TRUE(under);
    EXPECT_TRUE(under == row->rowWidget || row->rowWidget->isAncestorOf(under));
    EXPECT_EQ(row->nameLabel->text().toStdString(), name);

    // Selection: the row turns current, and the group (scrolled far away) is marked when built.
    t.pressAt(p);
    uitest::release(t.panel, p);
    EXPECT_EQ(t.doc->currentLayer(), findLayer(*t.doc, name.c_str()));
    EXPECT_EQ(t.panel->rows.at(k)->rowWidget->styleSheet(), t.panel->currentRowStyle);
    EXPECT_FALSE(t.row("Shapes")->rowWidget);

    // Eye.
    qtImageButton* eye = t.panel->rows.at(k)->eyeButton;
    uitest::press(eye, QPointF(5, 5));
    uitest::release(eye, QPointF(5, 5));
    EXPECT_FALSE(findLayer(*t.doc, name.c_str())->visibleAt(0));
    EXPECT_EQ(t.undoCount(), 1);

    // Rename: the field stands over the row.
    uitest::doubleClick(t.panel, p);
    QLineEdit* field = t.panel->renameField;
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->geometry().top(), t.panel->rows.at(k)->top + 2);
    EXPECT_EQ(field->text().toStdString(), name);
    field->setText(QStringLiteral("Renamed"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(findLayer(*t.doc, "Renamed"));
    EXPECT_EQ(t.panel->rows.at(k)->nameLabel->text().toStdString(), "Renamed");

    // Drag, with the list scrolled far away while the button is held: the pressed row keeps its
    // widgets until the release, and the move goes to the last target shown.
    const std::string after = "Shape " + std::to_string(k + 1);  // row k + 3
    const QPoint start = p;
    t.pressAt(start);
    const QPoint target(5, t.panel->rows.at(k + 4)->top - t.bar()->value());  // below row k + 3
    uitest::move(t.panel, start + QPoint(0, 6), Qt::LeftButton);
    uitest::move(t.panel, target, Qt::LeftButton);
    ASSERT_EQ(t.panel->dropAfter, findLayer(*t.doc, after.c_str()));
    t.bar()->setValue(0);
    EXPECT_TRUE(t.panel->rows.at(k)->rowWidget);
    uitest::release(t.panel, QPoint(5, 400));
    EXPECT_EQ(t.undoCount(), 2);
    const DocumentLayer* shapes = findLayer(*t.doc, "Shapes");
    const int at = shapes->children.indexOf(findLayer(*t.doc, "Renamed"));
    ASSERT_GT(at, 0);
    EXPECT_STREQ((*shapes->children.at(at - 1))->name.c_str(), after.c_str());
    EXPECT_LE(t.rowWidgetsUnderContainer(), t.widgetBound());

    // Back at the top the group holding the current layer shows it.
    EXPECT_EQ(t.row("Shapes")->rowWidget->styleSheet(), t.panel->ancestorRowStyle);
}

}  // namespace layerspanel_test
