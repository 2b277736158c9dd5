#include "interface/panels/animationtimeline.h"

#include "document/document_ops_support.h"
#include "document/documentreaders.h"
#include "interface/panels/animationtimeline_support.h"
#include "interface/widgets/qtimagebutton.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <string>
#include <vector>

namespace timeline_test {

using namespace timelinetest;

namespace {

// Brightest channel inside a rectangle of the image.
int brightest(const QImage& img, const QRect& r)
{
    int best = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            best = std::max({best, qRed(p), qGreen(p), qBlue(p)});
        }
    return best;
}

void click(QWidget* w, QPoint p, Qt::MouseButton button = Qt::LeftButton)
{
    uitest::press(w, p, button);
    uitest::release(w, p, button);
}

}  // namespace

TEST(Timeline, OneLayerOneFrameShowsHeaderOneAndOneDot)
{
    Document doc(64, 48);
    DocumentLayer* layer = addPixelLayer(doc, "Ink");
    doc.setCurrentLayer(layer);
    Host h(&doc);
    const QImage img = h.grab();

    // Hand-computed layout: "T" column at 10 + 120 (short name), "IK" ends at 164, frames from
    // 174, first column at 175, header row at 45 - 27.
    ASSERT_EQ(h.timeline->headerCells.size(), 1u);
    ASSERT_EQ(h.timeline->keyCells.size(), 1u);
    EXPECT_EQ(h.timeline->headerCells[0].rect, QRect(175, 18, 27, 27));
    EXPECT_EQ(h.timeline->keyCells[0].rect, QRect(175, 45, 27, 27));
    EXPECT_EQ(h.timeline->keyCells[0].layer, layer);

    EXPECT_EQ(rgbAt(img, 175 + 13, 45 + 13), rgb(255, 255, 255));  // the dot
    EXPECT_EQ(rgbAt(img, 175 + 4, 45 + 4), rgb(60, 60, 60));       // current column, no dot there
    EXPECT_EQ(rgbAt(img, 175 + 4, 18 + 3), rgb(79, 156, 204));     // current header cell
    // The number "1" is drawn in the header: some pixel of the text colour inside it.
    EXPECT_GT(brightest(img, QRect(175 + 8, 18 + 6, 11, 15)), 200);
    // No "T" for a pixel layer; "IK" faded (off).
    EXPECT_EQ(h.timeline->tweenCells.size(), 0u);
    ASSERT_EQ(h.timeline->imageKeyCells.size(), 1u);
    EXPECT_LT(brightest(img, h.timeline->imageKeyCells[0].rect), 120);
    // Five header buttons, right-aligned to the end of the "IK" column.
    EXPECT_TRUE(h.timeline->duplicateFrameButton->isVisibleTo(h.timeline));
    EXPECT_EQ(h.timeline->duplicateFrameButton->geometry().right(), 163);
    EXPECT_LT(h.timeline->settingsButton->x(), h.timeline->playButton->x());
}

TEST(Timeline, WithoutADocumentOnlyTheBackgroundShows)
{
    Host h(nullptr);
    const QImage img = h.grab();
    EXPECT_EQ(rgbAt(img, 300, 100), rgb(48, 48, 48));
    EXPECT_TRUE(h.timeline->playButton->isHidden());
    EXPECT_TRUE(h.timeline->verticalBar->isHidden());
    uitest::press(h.timeline, QPoint(188, 58));
    h.timeline->deleteCurrentFrame();
    h.timeline->clearFrameKeyframes();
    EXPECT_EQ(h.log.joined(), "");
}

TEST(Timeline, DraggingHeaderThreeOntoOneMovesThatFrameEverywhere)
{
    opstest::OpsDoc f;
    Host h(&f.doc);
    h.grab();
    const float movedX = f.a->frames.at(2)->transform.x;  // transform key 5 at frame 2 of "A"
    ASSERT_EQ(movedX, 5.0f);
    const bool gVisibleAt2 = f.g->frames.at(2)->visible;  // "G" hidden from frame 2 on
    ASSERT_FALSE(gVisibleAt2);

    const QPoint from = h.headerCentre(2);
    const QPoint to = h.headerCentre(0);
    uitest::press(h.timeline, from);
    EXPECT_EQ(h.timeline->dragTarget, 2);
    uitest::move(h.timeline, to, Qt::LeftButton);
    EXPECT_EQ(h.timeline->dragTarget, 0);
    const QImage during = h.grab();
    const QRect target = h.timeline->headerCells[0].rect;
    const int rowY = h.cell(0, f.a)->rect.y() + 13;
    // Moving to an earlier frame: the marker stands at the target's left edge, not its right.
    EXPECT_EQ(rgbAt(during, target.left() - 1, rowY), rgb(79, 156, 204));
    EXPECT_EQ(rgbAt(during, target.left(), target.y() + 3), rgb(79, 156, 204));
    EXPECT_NE(rgbAt(during, target.left() + target.width(), rowY), rgb(79, 156, 204));
    const int undoBefore = f.doc.undoStack.undoList.count();
    h.log.clear();
    uitest::release(h.timeline, to);

    EXPECT_EQ(h.log.joined(), "changedFrame");
    EXPECT_EQ(f.doc.currentFrame, 0);
    EXPECT_EQ(h.timeline->cachedFrame, 0);
    EXPECT_EQ(h.timeline->dragTarget, -1);
    EXPECT_EQ(f.a->frames.at(0)->transform.x, 5.0f);
    EXPECT_FALSE(f.g->visibleAt(0));
    EXPECT_TRUE(f.g->visibleAt(1));
    EXPECT_EQ(f.doc.undoStack.undoList.count(), undoBefore + 1);
    // The marker is gone after the release.
    const QImage after = h.grab();
    EXPECT_NE(rgbAt(after, target.left() - 1, rowY), rgb(79, 156, 204));
}

TEST(Timeline, DraggingToALaterFramePutsTheMarkerAtTheRightEdge)
{
    opstest::OpsDoc f;
    Host h(&f.doc);
    h.grab();
    uitest::press(h.timeline, h.headerCentre(0));
    uitest::move(h.timeline, h.headerCentre(2), Qt::LeftButton);
    const QImage img = h.grab();
    const QRect target = h.timeline->headerCells[2].rect;
    const int rowY = h.cell(2, f.a)->rect.y() + 13;
    EXPECT_EQ(rgbAt(img, target.left() + target.width(), rowY), rgb(79, 156, 204));
    EXPECT_NE(rgbAt(img, target.left() - 1, rowY), rgb(79, 156, 204));
    // Released over the frame it started from: nothing moves.
    uitest::move(h.timeline, h.headerCentre(0), Qt::LeftButton);
    const int undoBefore = f.doc.undoStack.undoList.count();
    uitest::release(h.timeline, h.headerCentre(0));
    EXPECT_EQ(f.doc.undoStack.undoList.count(), undoBefore);
}

TEST(Timeline, CellAndNameClicksSetFrameAndLayer)
{
    opstest::OpsDoc f;
    Host h(&f.doc);
    h.grab();
    click(h.timeline, h.cellCentre(1, f.c));
    EXPECT_EQ(f.doc.currentFrame, 1);
    EXPECT_EQ(f.doc.currentLayer(), f.c);
    ASSERT_GE(h.timeline->selectedKeyCell, 0);
    EXPECT_EQ(h.timeline->keyCells[size_t(h.timeline->selectedKeyCell)].layer, f.c);
    EXPECT_EQ(h.log.joined(), "changedFrame");
    // The selected cell is painted in the highlight colour.
    const QImage img = h.grab();
    const QRect sel = h.cell(1, f.c)->rect;
    EXPECT_EQ(rgbAt(img, sel.x() + 4, sel.y() + 4), rgb(79, 156, 204));

    // A name row makes its layer current without a frame: the frame is forgotten.
    h.log.clear();
    h.timeline->computeLayout();
    const QRect name = h.timeline->nameCells[1].rect;  // "G"
    click(h.timeline, name.center());
    EXPECT_EQ(f.doc.currentLayer(), f.g);
    EXPECT_EQ(h.timeline->cachedFrame, -1);
    EXPECT_EQ(h.log.joined(), "changedFrame");
    // Indentation by depth: "D" (depth 2) starts 20 px right of "A".
    EXPECT_EQ(h.timeline->metrics.rows[3].textX - h.timeline->metrics.rows[0].textX, 20);
}

TEST(Timeline, PressOutsideEveryCellMakesDeleteDoNothing)
{
    opstest::OpsDoc f;
    Host h(&f.doc);
    h.grab();
    click(h.timeline, h.cellCentre(1, f.a));
    ASSERT_EQ(h.timeline->cachedFrame, 1);
    // Right of the last frame column, inside the rows: no cell there.
    const QPoint outside(h.timeline->headerCells.back().rect.right() + 40, h.cell(0, f.a)->rect.center().y());
    click(h.timeline, outside);
    EXPECT_EQ(h.timeline->cachedFrame, -1);
    const std::string before = opstest::fingerprint(f.doc);
    const int undoBefore = f.doc.undoStack.undoList.count();
    click(h.timeline->deleteFrameButton, QPoint(11, 11));
    EXPECT_EQ(opstest::fingerprint(f.doc), before);
    EXPECT_EQ(f.doc.undoStack.undoList.count(), undoBefore);
    // Once a frame is chosen again, the button deletes it.
    click(h.timeline, h.headerCentre(1));
    click(h.timeline->deleteFrameButton, QPoint(11, 11));
    EXPECT_EQ(f.doc.frameCount, 2);
}

TEST(Timeline, HiddenLayerNameAndDotsFade)
{
    opstest::OpsDoc f;
    f.doc.setCurrentFrame(2);  // "G" is hidden from frame 2 on
    Host h(&f.doc);
    const QImage img = h.grab();
    const QRect gDot = h.cell(0, f.g)->rect;  // frame 0: a key of every kind, not current
    const QRect aDot = h.cell(0, f.a)->rect;
    EXPECT_EQ(rgbAt(img, aDot.x() + 13, aDot.y() + 13), rgb(255, 255, 255));
    // White at alpha 60 over a black cell.
    EXPECT_NEAR(qRed(img.pixel(gDot.x() + 13, gDot.y() + 13)), 60, 1);
    EXPECT_EQ(rgbAt(img, gDot.x() + 4, gDot.y() + 4), rgb(0, 0, 0));
    // Names: "A" in full text colour, "G" faded.
    const auto& rows = h.timeline->metrics.rows;
    ASSERT_EQ(rows[1].layer, f.g);
    const QRect aName(rows[0].textX, rows[0].y + 4, 12, 19);
    const QRect gName(rows[1].textX, rows[1].y + 4, 12, 19);
    // Faded text is white at alpha 60 over the (40, 40, 40) band: at most about 90.
    EXPECT_GT(brightest(img, aName), 200);
    EXPECT_LE(brightest(img, gName), 95);
    EXPECT_GT(brightest(img, gName), 60);
    // "C" lies under "G" but is visible itself: its dots stay white.
    const QRect cDot = h.cell(0, f.c)->rect;
    EXPECT_EQ(rgbAt(img, cDot.x() + 13, cDot.y() + 13), rgb(255, 255, 255));
}

TEST(Timeline, ManyRowsAndFramesShowBothBarsAndTheWheelScrolls)
{
    Document doc(64, 48);
    for (int i = 0; i < 12; ++i)
        addPixelLayer(doc, "Layer");
    doc.setFrameCount(40, false);
    doc.setCurrentLayer(*doc.master.children.at(0));
    Host h(&doc, QSize(500, 200));
    h.grab();
    QCoreApplication::processEvents();  // the layout is applied after the paint
    QScrollBar* v = h.timeline->verticalBar;
    QScrollBar* hb = h.timeline->horizontalBar;
    ASSERT_FALSE(v->isHidden());
    ASSERT_FALSE(hb->isHidden());
    // 45 + 12 x 27 + 10 - 200 and 16-ish bar + 174 + 40 x 27 + 10 - 500.
    EXPECT_EQ(v->maximum(), 179);
    EXPECT_EQ(hb->maximum(), v->width() + 174 + 40 * 27 + 10 - 500);
    EXPECT_EQ(v->geometry(), QRect(500 - v->width(), 0, v->width(), 200));
    EXPECT_EQ(hb->geometry().topLeft(), QPoint(174, 0));
    EXPECT_EQ(hb->width(), v->x() - 174);
    EXPECT_EQ(v->pageStep(), 200);
    EXPECT_EQ(hb->pageStep(), hb->width());
    const QImage before = h.grab();
    DocumentLayer* fourth = *doc.master.children.at(3);
    const QRect first = h.cell(5, fourth)->rect;

    EXPECT_TRUE(uitest::wheel(h.timeline, QPointF(300, 100), QPoint(0, -120)));
    EXPECT_EQ(v->value(), 60);  // three lines of 20
    EXPECT_EQ(hb->value(), 60);
    ASSERT_TRUE(h.cell(5, fourth));
    EXPECT_EQ(h.cell(5, fourth)->rect.topLeft(), first.topLeft() - QPoint(60, 60));
    // Cells are kept for the view only: frame 0 now lies under the name columns.
    EXPECT_FALSE(h.cell(0, fourth));
    const QImage after = h.grab();
    EXPECT_NE(before, after);
    // Clicking a visible cell after scrolling hits the cell drawn there.
    const QPoint p = h.cellCentre(5, *doc.master.children.at(3));
    click(h.timeline, p);
    EXPECT_EQ(doc.currentFrame, 5);
    EXPECT_EQ(doc.currentLayer(), *doc.master.children.at(3));
}

TEST(Timeline, HeaderDragFollowsAWheelScrollMadeDuringTheDrag)
{
    Document doc(64, 48);
    addPixelLayer(doc, "Layer");
    doc.setFrameCount(40, false);
    doc.setCurrentLayer(*doc.master.children.at(0));
    Host h(&doc, QSize(500, 200));
    h.grab();
    QCoreApplication::processEvents();  // the layout is applied after the paint
    ASSERT_FALSE(h.timeline->horizontalBar->isHidden());

    const QPoint from = h.headerCentre(3);
    uitest::press(h.timeline, from);
    ASSERT_EQ(h.timeline->dragTarget, 3);
    // Scrolled by 60 px (three lines of 20) with the button held and no paint in between: the
    // same screen point now lies over a column 60 px further on, 60 / 27 = 2 columns and 6 px.
    // Header 3 spans x .. x + 26 with its centre at x + 13: + 60 gives x + 73, inside column 5.
    ASSERT_TRUE(uitest::wheel(h.timeline, QPointF(from), QPoint(0, -120), QPoint(), Qt::LeftButton));
    ASSERT_EQ(h.timeline->horizontalBar->value(), 60);
    uitest::move(h.timeline, from + QPoint(1, 0), Qt::LeftButton);
    EXPECT_EQ(h.timeline->dragTarget, 5);
    uitest::release(h.timeline, from + QPoint(1, 0));
    EXPECT_EQ(doc.currentFrame, 5);
}

TEST(Timeline, CellsScrolledUnderTheNameColumnsCannotBeHit)
{
    Document doc(64, 48);
    DocumentLayer* layer = addPixelLayer(doc, "Layer");
    doc.setFrameCount(40, false);
    doc.setCurrentLayer(layer);
    doc.setCurrentFrame(7);
    Host h(&doc, QSize(500, 200));
    h.grab();
    QCoreApplication::processEvents();
    h.timeline->horizontalBar->setValue(100);
    h.timeline->computeLayout();
    // Frame 0's cell now lies left of the frame area, under the "IK" column: it has no hit cell.
    EXPECT_FALSE(h.cell(0, layer));
    const QRect hidden(h.timeline->metrics.firstColumnX, h.timeline->metrics.rows[0].y, 27, 27);
    ASSERT_LT(hidden.right(), h.timeline->metrics.frameLeft);
    const QPoint p(hidden.center().x(), hidden.center().y());
    ASSERT_LT(p.x(), h.timeline->metrics.tColumnX);  // on the name cell
    click(h.timeline, p);
    EXPECT_EQ(doc.currentFrame, 7);
    EXPECT_EQ(h.timeline->selectedKeyCell, -1);
}

TEST(Timeline, TooltipsOnTheToggles)
{
    opstest::OpsDoc f;
    Host h(&f.doc);
    h.window->show();
    h.grab();
    auto help = [&](QPoint p) {
        QHelpEvent e(QEvent::ToolTip, p, h.timeline->mapToGlobal(p));
        QApplication::sendEvent(h.timeline, &e);
        return e.isAccepted();
    };
    ASSERT_EQ(h.timeline->tweenCells.size(), 1u);  // only "G" is a vector layer
    EXPECT_EQ(h.timeline->tweenCells[0].layer, f.g);
    ASSERT_EQ(h.timeline->imageKeyCells.size(), 4u);

    EXPECT_TRUE(help(h.timeline->imageKeyCells[0].rect.center()));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("image key")) << QToolTip::text().toStdString();
    EXPECT_TRUE(help(h.timeline->tweenCells[0].rect.center()));
    EXPECT_TRUE(QToolTip::text().contains("Tweens")) << QToolTip::text().toStdString();
    EXPECT_FALSE(help(h.cellCentre(1, f.a)));
    EXPECT_TRUE(uitest::waitFor([] { return !QToolTip::isVisible(); }));
    EXPECT_TRUE(h.timeline->toolTipAt(h.cellCentre(1, f.a)).isEmpty());
}

TEST(Timeline, TweenToggleFollowsWhatItShows)
{
    Document doc(64, 48);
    // A vector layer whose first frame holds an empty shape.
    auto* empty = new DocumentLayer(new FrameImageDataVector(), "Empty");
    doc.insertLayer(empty, "");
    auto* drawn = new DocumentLayer(layertest::vectorAt(3.0f), "Drawn");
    doc.insertLayer(drawn, "");
    doc.setCurrentLayer(drawn);
    Host h(&doc);
    h.grab();
    ASSERT_EQ(h.timeline->tweenCells.size(), 2u);
    // The toggle is an edit: a background composition stops before the layer changes.
    struct Readers : DocumentReaders {
        const DocumentLayer* layer = nullptr;
        std::vector<bool> seen;
        void stopReading(const Document&) override { seen.push_back(layer && layer->tweening); }
    } readers;
    setDocumentReaders(&readers);
    for (const auto& cell : std::vector<qtAnimationTimeline::LayerCell>(h.timeline->tweenCells)) {
        DocumentLayer* layer = cell.layer;
        ASSERT_TRUE(layer->tweening);
        ASSERT_TRUE(effectiveTweening(layer));
        const int undoBefore = doc.undoStack.undoList.count();
        h.log.clear();
        readers.layer = layer;
        readers.seen.clear();
        click(h.timeline, cell.rect.center());
        EXPECT_FALSE(layer->tweening) << layer->name.c_str();
        ASSERT_FALSE(readers.seen.empty());
        EXPECT_TRUE(readers.seen.front()) << "stopped after the write";
        EXPECT_EQ(h.log.joined(), "changedFrame");
        const QImage off = h.grab();
        EXPECT_LT(brightest(off, cell.rect), 120);
        click(h.timeline, cell.rect.center());
        EXPECT_TRUE(layer->tweening) << layer->name.c_str();
        EXPECT_GT(brightest(h.grab(), cell.rect), 200);
        EXPECT_EQ(doc.undoStack.undoList.count(), undoBefore);  // not an undo step
    }
    setDocumentReaders(nullptr);
}

TEST(Timeline, AClickBeforeAnyPaintHitsTheRightCell)
{
    opstest::OpsDoc f;
    auto window = std::make_unique<QWidget>();
    auto* timeline = new qtAnimationTimeline(window.get());
    timeline->resize(600, 200);
    timeline->document = &f.doc;
    // No sync, no show, no paint: the cells come from the press itself. "T" column at 130 for
    // these short names, frames from 174, rows from 45: frame 1 of "G" (row 1) at (202, 72).
    click(timeline, QPoint(202 + 13, 72 + 13));
    EXPECT_EQ(f.doc.currentFrame, 1);
    EXPECT_EQ(f.doc.currentLayer(), f.g);
    // Layers removed by an undo are never reached through old cells: the cells are rebuilt.
    f.doc.deleteCurrentLayer();
    f.doc.undoStack.undo();
    f.doc.undoStack.redo();
    click(timeline, QPoint(202 + 13, 72 + 13));
    EXPECT_NE(f.doc.currentLayer(), f.g);
}

TEST(Timeline, PlayButtonEmitsPlayPause)
{
    opstest::OpsDoc f;
    Host h(&f.doc);
    h.grab();
    click(h.timeline->playButton, QPoint(11, 11));
    EXPECT_EQ(h.log.joined(), "playPauseClicked");
}

TEST(Timeline, SyncTakesTheDocumentsFrameAndForgetsTheSelection)
{
    opstest::OpsDoc f;
    Host h(&f.doc);
    h.grab();
    click(h.timeline, h.cellCentre(1, f.a));
    ASSERT_GE(h.timeline->selectedKeyCell, 0);
    h.timeline->syncCurrentFrame();  // same frame: the selection stays
    EXPECT_GE(h.timeline->selectedKeyCell, 0);
    f.doc.setCurrentFrame(2);
    h.timeline->syncCurrentFrame();
    EXPECT_EQ(h.timeline->cachedFrame, 2);
    EXPECT_EQ(h.timeline->selectedKeyCell, -1);
    // A selected cell whose layer is no longer current is dropped at the next paint.
    click(h.timeline, h.cellCentre(1, f.a));
    f.doc.setCurrentLayer(f.c);
    h.grab();
    EXPECT_EQ(h.timeline->selectedKeyCell, -1);
}

TEST(TimelineMany, CellsAreKeptForTheViewAndHitsDotsAndSelectionFollowTheScroll)
{
    // 600 vector layers over 120 frames; the layer of row r has a transform key at frame f > 0
    // when (r + f) % 7 == 0 (frame 0 is a key of every kind).
    constexpr int kRows = 600, kFrames = 120;
    Document doc(64, 48);
    std::vector<DocumentLayer*> layers;
    for (int r = 0; r < kRows; ++r) {
        layers.push_back(new DocumentLayer(new FrameImageDataVector(), TWString(("L" + std::to_string(r)).c_str())));
        doc.master.insertChild(layers.back(), r);
    }
    doc.setFrameCount(kFrames, false);
    for (int r = 0; r < kRows; ++r) {
        for (int f = 1; f < kFrames; ++f)
            if ((r + f) % 7 == 0)
                layers[size_t(r)]->setKey(KEY_TRANSFORM, true, f, false);
        layers[size_t(r)]->normalizeFrames(false);
    }
    doc.setCurrentLayer(layers[0]);
    Host h(&doc, QSize(600, 200));
    h.grab();
    QCoreApplication::processEvents();  // the layout is applied after the paint
    // At most the rows and frame columns that reach into the view, never rows x frames.
    const size_t inView = size_t(200 / 27 + 2) * size_t(600 / 27 + 2);
    EXPECT_LE(h.timeline->keyCells.size(), inView);
    EXPECT_EQ(h.timeline->nameCells.size(), size_t(kRows));
    EXPECT_EQ(h.timeline->imageKeyCells.size(), size_t(kRows));
    EXPECT_EQ(h.timeline->tweenCells.size(), size_t(kRows));

    h.timeline->verticalBar->setValue(27 * 300 + 5);
    h.timeline->horizontalBar->setValue(27 * 50 + 3);
    const int v = h.timeline->verticalBar->value();
    const int hv = h.timeline->horizontalBar->value();
    ASSERT_EQ(v, 27 * 300 + 5);
    ASSERT_EQ(hv, 27 * 50 + 3);
    const QImage img = h.grab();
    EXPECT_LE(h.timeline->keyCells.size(), inView);
    // By hand: short names, so the frame area starts at 130 + 2 x 17 + 10 = 174; row r's top is
    // 45 - v + 27 r, frame f's left 175 - hv + 27 f. Every cell wholly in view shows its dot.
    const int right = 600 - h.timeline->verticalBar->width();
    int checked = 0;
    for (int r = 0; r < kRows; ++r) {
        const int y = 45 - v + 27 * r;
        if (y < 0 || y + 27 > 200)
            continue;
        for (int f = 0; f < kFrames; ++f) {
            const int x = 175 - hv + 27 * f;
            if (x < 174 || x + 27 > right)
                continue;
            const bool key = f == 0 || (r + f) % 7 == 0;
            ASSERT_EQ(rgbAt(img, x + 13, y + 13), key ? rgb(255, 255, 255) : rgb(0, 0, 0))
                << "row " << r << " frame " << f;
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);

    // A click on a cell in view: its frame and layer, worked out by hand.
    const int r = 303, f = 55;
    const QPoint p(175 - hv + 27 * f + 13, 45 - v + 27 * r + 13);
    ASSERT_TRUE(QRect(174, 0, right - 174, 200).contains(p));
    click(h.timeline, p);
    EXPECT_EQ(doc.currentLayer(), layers[r]);
    EXPECT_EQ(doc.currentFrame, f);
    ASSERT_GE(h.timeline->selectedKeyCell, 0);
    EXPECT_EQ(h.timeline->keyCells[size_t(h.timeline->selectedKeyCell)].layer, layers[r]);

    // Scrolled out of view, the cell stays selected and the key menu's entries act on it.
    h.timeline->verticalBar->setValue(0);
    h.timeline->horizontalBar->setValue(0);
    h.grab();
    EXPECT_EQ(h.timeline->selectedKeyCell, -1);
    const qtAnimationTimeline::KeyCell* selected = h.timeline->selectedCell();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->layer, layers[r]);
    EXPECT_EQ(selected->frame, f);
    ASSERT_FALSE(layers[r]->frames.at(f)->keyVisibility);
    h.timeline->toggleKeyframe(KEY_VISIBILITY, true);
    EXPECT_TRUE(layers[r]->frames.at(f)->keyVisibility);
    // The selection goes with its layer.
    doc.setCurrentLayer(layers[0]);
    h.grab();
    EXPECT_FALSE(h.timeline->selectedCell());
}

}  // namespace timeline_test
