// The area select tool: the selection builders on small documents, the selection mask, and the
// tool through canvas events (rectangles on the grid, moving lifted pixels, delete, fill, new
// layers from the selection, undo) and its marching ants.

#include <functional>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/documentreaders.h"
#include "document/framerecord.h"
#include "document/undostack.h"
#include "interface/canvas/areaselecttool.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/shown_canvas.h"
#include "interface/canvas/toolmanager.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/colorchooser.h"
#include "support/manual_clock.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace areaselecttool_test {

namespace {

const uint8_t kRed[4] = {255, 0, 0, 255};
const uint8_t kBlue[4] = {0, 0, 255, 255};
const uint8_t kClear[4] = {0, 0, 0, 0};

// The set of pixel centres (x + 0.5, y + 0.5) of a w x h grid the selection contains, scaled by
// unit, as a string of '#' and '.' rows.
std::string regionText(const SelectionArea& area, int w, int h, float unit = 1.0f)
{
    std::string s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            s += area.contains({(x + 0.5f) * unit, (y + 0.5f) * unit}) ? '#' : '.';
        s += '\n';
    }
    return s;
}

// Pixels of an 8-bit RGBA image as the same kind of picture: '#' opaque, '.' transparent,
// with the first letter of r, b for red and blue.
std::string imageText(const IntImage& img)
{
    std::string s;
    for (int y = 0; y < img.getHeight(); ++y) {
        for (int x = 0; x < img.getWidth(); ++x) {
            uint8_t p[4];
            img.getPixel8(x, y, p);
            s += p[3] == 0 ? '.' : (p[0] == 255 && p[2] == 0) ? 'r' : (p[2] == 255 && p[0] == 0) ? 'b' : '#';
        }
        s += '\n';
    }
    return s;
}

// A w x h picture from rows of 'r', 'b' and '.'.
IntImage picture(const std::vector<std::string>& rows)
{
    const int h = int(rows.size()), w = int(rows[0].size());
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel8(x, y, rows[y][x] == 'r' ? kRed : rows[y][x] == 'b' ? kBlue : kClear);
    return img;
}

std::string rowsText(const std::vector<std::string>& rows)
{
    std::string s;
    for (const auto& r : rows)
        s += r + "\n";
    return s;
}

class AreaSelect : public ::testing::Test {
protected:
    DocumentList documents;
    std::unique_ptr<qtCanvasWindow> canvas;
    qtAreaSelectTool* tool = nullptr;
    DocumentLayer* layer = nullptr;

    void makeCanvas(const std::vector<std::string>& rows, bool pixelPreview = false, int pixW = 0, int pixH = 0)
    {
        const IntImage img = picture(rows);
        documents.addDocument(img.getWidth(), img.getHeight());
        Document* d = documents.current();
        d->pixelize = pixelPreview;
        if (pixW > 0) {
            d->pixWidth = pixW;
            d->pixHeight = pixH;
        }
        layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("paint"));
        d->insertLayer(layer, TWString(""));
        d->setCurrentLayer(layer);
        canvas = canvastest::showFittedCanvas(documents, float(img.getWidth()), float(img.getHeight()));
        canvas->renderDocument(true);
        canvas->selectTool(CANVAS_TOOL_AREA_SELECT, 0);
        tool = canvas->toolManager->areaSelectTool;
        tool->updateOverlay(d, canvas->view.matrix);
    }

    void TearDown() override { canvas.reset(); }

    Document* doc() { return documents.current(); }
    void choose(const TWRGBColor& c) { canvas->editorState()->setPaintColor(c, EditorState::ColorOrigin::Chosen); }
    IntImage& image(DocumentLayer* l = nullptr)
    {
        auto* b = dynamic_cast<FrameImageDataBitmap*>((l ? l : layer)->imageAt(-1));
        b->expand();
        return *b->image;
    }

    // The layer's bounds are those of a full scan of its pixels.
    void expectExactBounds()
    {
        auto* b = dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
        const FrameImageDataBitmap check(*b->image);
        EXPECT_EQ(b->minX, check.minX);
        EXPECT_EQ(b->maxX, check.maxX);
        EXPECT_EQ(b->minY, check.minY);
        EXPECT_EQ(b->maxY, check.maxY);
    }

    QPointF widgetOf(float cx, float cy) const
    {
        const MatrixOld& m = canvas->view.matrix;
        return QPointF(m.m0 * cx + m.m4 * cy + m.m12, m.m1 * cx + m.m5 * cy + m.m13);
    }
    void send(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods)
    {
        QMouseEvent ev(type, pos, canvas->mapToGlobal(pos.toPoint()), button, buttons, mods);
        QApplication::sendEvent(canvas.get(), &ev);
    }
    // A left drag in document coordinates through a few intermediate points.
    void drag(Point2f from, Point2f to, Qt::KeyboardModifiers mods = Qt::NoModifier,
              Qt::KeyboardModifiers releaseMods = Qt::KeyboardModifiers(-1))
    {
        if (releaseMods == Qt::KeyboardModifiers(-1))
            releaseMods = mods;
        send(QEvent::MouseButtonPress, widgetOf(from.x, from.y), Qt::LeftButton, Qt::LeftButton, mods);
        for (int k = 1; k <= 3; ++k) {
            const float t = k / 3.0f;
            send(QEvent::MouseMove, widgetOf(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), Qt::NoButton,
                 Qt::LeftButton, k == 3 ? releaseMods : mods);
        }
        send(QEvent::MouseButtonRelease, widgetOf(to.x, to.y), Qt::LeftButton, Qt::NoButton, releaseMods);
    }
};

const std::vector<std::string> kIslands = {
    "rr..b.",
    "r...b.",
    "..rrb.",
    "......",
};

TEST_F(AreaSelect, IslandAndSameColourBuildersSelectTheRightPixels)
{
    makeCanvas(kIslands);
    // The picked colour becomes the paint colour, which the docked chooser shows; it is taken,
    // not chosen, so the new selection is not filled with it.
    EditorState* state = canvas->editorState();
    qtColorChooser chooser(nullptr);
    chooser.setEditorState(state);
    int chosen = 0;
    QObject::connect(state, &EditorState::paintColorChosen, [&] { ++chosen; });
    tool->selectSameColor(doc(), 0, 0, false, 0, true);
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"##....", "#.....", "......", "......"}));
    EXPECT_EQ(state->paintColor(), TWRGBColor(255, 0, 0, 255));
    EXPECT_EQ(chooser.color, TWRGBColor(255, 0, 0, 255));
    tool->selectSameColor(doc(), 1, 0, false, 0, false);
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"##....", "#.....", "..##..", "......"}));
    // Shift adds the blue island, Shift+Alt takes the red pixels away again.
    tool->selectSameColor(doc(), 4, 1, false, 1, true);
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"##..#.", "#...#.", "..###.", "......"}));
    EXPECT_EQ(state->paintColor().b, 255);
    EXPECT_EQ(chooser.color.b, 255);
    tool->selectSameColor(doc(), 0, 1, false, 2, false);
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"....#.", "....#.", "....#.", "......"}));
    EXPECT_EQ(imageText(image()), rowsText(kIslands));
    EXPECT_EQ(chosen, 0);
    // A transparent seed changes nothing and leaves the colour alone; so does a point outside.
    state->setPaintColor(TWRGBColor{1, 2, 3, 255}, EditorState::ColorOrigin::Taken);
    tool->selectSameColor(doc(), 5, 3, false, 0, true);
    tool->selectSameColor(doc(), 50, 1, false, 0, true);
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"....#.", "....#.", "....#.", "......"}));
    EXPECT_EQ(state->paintColor(), TWRGBColor(1, 2, 3, 255));
    EXPECT_EQ(chooser.color.r, 1);
    // Without a state the builder still works.
    tool->editorState = nullptr;
    tool->selectSameColor(doc(), 0, 0, false, 0, true);
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"##....", "#.....", "......", "......"}));
    tool->editorState = state;
}

TEST_F(AreaSelect, LayerOnlyUsesTheCompositeColourAndFilledPixelsAndInverse)
{
    makeCanvas(kIslands);
    // A second layer on top paints (5, 3) blue over the transparent pixel of the first.
    IntImage top = picture({"......", "......", "......", ".....b"});
    auto* upper = new DocumentLayer(new FrameImageDataBitmap(top), TWString("top"));
    doc()->insertLayer(upper, TWString(""));
    doc()->setCurrentLayer(layer);
    // The composite is blue there; the current layer's blue pixels are column 4.
    tool->selectSameColor(doc(), 5, 3, true, 0, false);
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"....#.", "....#.", "....#.", "......"}));
    // Seen in the composite but absent from the layer: mode 0 clears.
    doc()->setCurrentLayer(upper);
    tool->selectSameColor(doc(), 0, 0, true, 0, false);
    EXPECT_FALSE(tool->area.hasArea());
    doc()->setCurrentLayer(layer);
    tool->selectFilledPixels(doc(), 0);
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"##..#.", "#...#.", "..###.", "......"}));
    tool->invertSelection(doc());
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"..##.#", ".###.#", "##...#", "######"}));
    tool->area.setPolygon({});
    tool->invertSelection(doc());
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"######", "######", "######", "######"}));
    EXPECT_FALSE(tool->area.contains({6.5f, 1}));
}

TEST_F(AreaSelect, PixelPreviewBuildsCellsOfOneOverGAndAlignsTheLayer)
{
    // 8 x 4 document shown as a 4 x 2 pixelization: g = 1/2, every cell is 2 x 2 document pixels.
    makeCanvas({"rrrr....", "rrrr....", "........", "....rrrr"}, true, 4, 2);
    EXPECT_DOUBLE_EQ(tool->gridScale, 0.5);
    tool->selectSameColor(doc(), 1, 1, false, 0, true);
    EXPECT_EQ(regionText(tool->area, 4, 2, 2.0f), rowsText({"##..", "...."}));
    EXPECT_TRUE(tool->area.contains({3.9f, 1.9f}));
    EXPECT_FALSE(tool->area.contains({4.1f, 1.0f}));
    // The layer drawn alone is scaled to the render size like the composition: filled pixels land
    // on the cells the canvas shows (unscaled it would fill the top-left 4 x 2 cells).
    tool->selectFilledPixels(doc(), 0);
    SelectionArea composite;
    IntImage shown(4, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    doc()->renderFrame(&shown, false, FrameTime{0, 0.0f}, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t p[4];
            shown.getPixel8(x, y, p);
            EXPECT_EQ(tool->area.contains({x * 2 + 1.0f, y * 2 + 1.0f}), p[3] != 0) << x << ", " << y;
        }
    // Inverse of empty: the whole render grid, in full-size units.
    tool->area.setPolygon({});
    tool->invertSelection(doc());
    const auto box = tool->area.boundingRect();
    EXPECT_EQ(box.w, 8);
    EXPECT_EQ(box.h, 4);
    // The mask is at render size, one value per cell.
    tool->selectSameColor(doc(), 1, 1, false, 0, true);
    IntImage mask;
    canvas->selectionMask(mask);
    ASSERT_EQ(mask.getWidth(), 4);
    ASSERT_EQ(mask.getHeight(), 2);
    EXPECT_EQ(mask.getPixelFormat(), IntImage::INT_IMG_MONO);
    const uint8_t* m = mask.data8();
    EXPECT_EQ(std::vector<int>(m, m + 8), (std::vector<int>{255, 255, 0, 0, 0, 0, 0, 0}));
}

TEST_F(AreaSelect, SelectionMaskAtFullSizeAndEmptyForOtherTools)
{
    makeCanvas(kIslands);
    tool->area.setPolygon({{1, 0}, {3, 0}, {3, 2}, {1, 2}});
    IntImage mask;
    canvas->selectionMask(mask);
    ASSERT_EQ(mask.getWidth(), 6);
    ASSERT_EQ(mask.getHeight(), 4);
    std::string s;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            s += mask.data8()[y * 6 + x] == 255 ? '#' : mask.data8()[y * 6 + x] == 0 ? '.' : '?';
    EXPECT_EQ(s, ".##....##...............");
    canvas->selectTool(CANVAS_TOOL_PAINT, 0);
    canvas->selectionMask(mask);
    EXPECT_EQ(mask.getWidth(), 0);
}

TEST_F(AreaSelect, DragsSnapToTheGridAddSubtractAndClickEmpties)
{
    // 16 x 8 document in pixel preview at 8 x 4: grid steps of 2 document pixels.
    makeCanvas(std::vector<std::string>(8, std::string(16, '.')), true, 8, 4);
    drag({1.2f, 0.8f}, {6.7f, 4.9f});
    EXPECT_EQ(tool->area.boundingRect().x, 2);
    EXPECT_EQ(tool->area.boundingRect().y, 0);
    EXPECT_EQ(tool->area.boundingRect().w, 4);
    EXPECT_EQ(tool->area.boundingRect().h, 4);
    // Shift adds, Shift+Alt subtracts from the selection at the press.
    drag({10.1f, 4.1f}, {14.1f, 8.0f}, Qt::ShiftModifier);
    EXPECT_EQ(regionText(tool->area, 8, 4, 2.0f), rowsText({".##.....", ".##.....", ".....##.", ".....##."}));
    drag({0.1f, 0.4f}, {16.0f, 4.0f}, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(regionText(tool->area, 8, 4, 2.0f), rowsText({"........", "........", ".....##.", ".....##."}));
    // Releasing Shift during the drag shows the selection as it was at the press.
    drag({0.1f, 0.1f}, {4.0f, 4.0f}, Qt::ShiftModifier, Qt::NoModifier);
    EXPECT_EQ(regionText(tool->area, 8, 4, 2.0f), rowsText({"........", "........", ".....##.", ".....##."}));
    // A click outside the selection empties it.
    drag({1.0f, 1.0f}, {1.0f, 1.0f});
    EXPECT_FALSE(tool->area.hasArea());
}

TEST_F(AreaSelect, MovingCutsInGridStepsCopiesWithShiftAndUndoesInOneStep)
{
    makeCanvas({"rr....", "rr....", "......", "......"});
    tool->area.setPolygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    const int before = doc()->undoStack.undoList.count();
    drag({0.5f, 0.5f}, {3.4f, 1.6f});  // three right, one down after snapping
    EXPECT_EQ(imageText(image()), rowsText({"......", "...rr.", "...rr.", "......"}));
    expectExactBounds();
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"......", "...##.", "...##.", "......"}));
    EXPECT_EQ(doc()->undoStack.undoList.count(), before + 1);
    doc()->undoStack.undo();
    EXPECT_EQ(imageText(image()), rowsText({"rr....", "rr....", "......", "......"}));
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"##....", "##....", "......", "......"}));
    doc()->undoStack.redo();
    EXPECT_EQ(imageText(image()), rowsText({"......", "...rr.", "...rr.", "......"}));
    // Shift copies: the pixels at the old place stay.
    drag({3.5f, 1.5f}, {1.5f, 2.5f}, Qt::ShiftModifier);
    EXPECT_EQ(imageText(image()), rowsText({"......", "...rr.", ".rrrr.", ".rr..."}));
    expectExactBounds();
    // Moved partly off the layer: the bounds keep to the pixels that remain.
    tool->area.setPolygon({{1, 2}, {3, 2}, {3, 4}, {1, 4}});
    drag({1.5f, 2.5f}, {-0.5f, 3.5f});
    EXPECT_EQ(imageText(image()), rowsText({"......", "...rr.", "...rr.", "r....."}));
    expectExactBounds();
}

TEST_F(AreaSelect, DeleteKeepsTheOutlineAndIsConsumedWithoutASelection)
{
    makeCanvas({"rrb...", "rrb...", "......", "......"});
    EXPECT_TRUE(tool->deletePressed(doc()));
    EXPECT_EQ(doc()->undoStack.undoList.count(), 0);
    tool->area.setPolygon({{1, 0}, {3, 0}, {3, 1}, {1, 1}});
    EXPECT_TRUE(tool->deletePressed(doc()));
    EXPECT_EQ(imageText(image()), rowsText({"r.....", "rrb...", "......", "......"}));
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({".##...", "......", "......", "......"}));
    EXPECT_EQ(tool->pendingLiftUndo, nullptr);
    doc()->undoStack.undo();
    EXPECT_EQ(imageText(image()), rowsText({"rrb...", "rrb...", "......", "......"}));
}

TEST_F(AreaSelect, FillsShareOneStepUntilTheSelectionOrHistoryChanges)
{
    makeCanvas({"......", "......", "......", "......"});
    // No selection: nothing is pushed and the redo history survives.
    tool->area.setPolygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    choose(TWRGBColor{255, 0, 0, 255});
    doc()->undoStack.undo();
    ASSERT_EQ(doc()->undoStack.redoList.count(), 1);
    tool->area.setPolygon({});
    choose(TWRGBColor{0, 0, 255, 255});
    EXPECT_EQ(doc()->undoStack.redoList.count(), 1);
    doc()->undoStack.redo();
    EXPECT_EQ(imageText(image()), rowsText({"r.....", "......", "......", "......"}));

    tool->area.setPolygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    const int steps = doc()->undoStack.undoList.count();
    choose(TWRGBColor{255, 0, 0, 255});
    EXPECT_FALSE(tool->antsVisible);  // hidden until a tick without a button
    choose(TWRGBColor{0, 0, 255, 255});
    EXPECT_EQ(imageText(image()), rowsText({"r.....", ".bb...", ".bb...", "......"}));
    EXPECT_EQ(doc()->undoStack.undoList.count(), steps + 1);
    doc()->undoStack.undo();
    EXPECT_EQ(imageText(image()), rowsText({"r.....", "......", "......", "......"}));
    // A fill after the undo is a new step of its own.
    choose(TWRGBColor{255, 0, 0, 255});
    EXPECT_EQ(doc()->undoStack.undoList.count(), steps + 1);
    EXPECT_EQ(imageText(image()), rowsText({"r.....", ".rr...", ".rr...", "......"}));
    doc()->undoStack.undo();
    EXPECT_EQ(imageText(image()), rowsText({"r.....", "......", "......", "......"}));
    doc()->undoStack.redo();
    // After the selection changes the next fill starts a new step.
    tool->area.setPolygon({{4, 0}, {5, 0}, {5, 1}, {4, 1}});
    choose(TWRGBColor{0, 0, 255, 255});
    EXPECT_EQ(doc()->undoStack.undoList.count(), steps + 2);
    doc()->undoStack.undo();
    EXPECT_EQ(imageText(image()), rowsText({"r.....", ".rr...", ".rr...", "......"}));
    tool->antsTick();
    EXPECT_TRUE(tool->antsVisible);
}

TEST_F(AreaSelect, LiftWithoutPaintEventSnapsAndLiftsTheRightPixels)
{
    makeCanvas({"rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr"});
    // Never painted (no outline drawn yet): the lift snaps the outline itself, to (1, 1)-(3, 2).
    tool->area.setPolygon({{0.8f, 0.6f}, {3.2f, 0.6f}, {3.2f, 2.4f}, {0.8f, 2.4f}});
    tool->liftSelection(doc(), true);
    EXPECT_EQ(imageText(image()), rowsText({"rrrrrr", "r..rrr", "rrrrrr", "rrrrrr"}));
    EXPECT_EQ(imageText(tool->floatingPixels), rowsText({"......", ".rr...", "......", "......"}));
    EXPECT_EQ(regionText(tool->area, 6, 4), rowsText({"......", ".##...", "......", "......"}));
}

TEST_F(AreaSelect, CutAndCopyToANewLayer)
{
    makeCanvas({"rrb...", "rrb...", "......", "......"});
    LayerTransform t;
    layer->transformAtFrame(&t, -1);
    t.x = 1;  // moved one pixel right: the selection maps into layer space
    layer->setTransformKey(t, 0);
    tool->area.setPolygon({{1, 0}, {3, 0}, {3, 2}, {1, 2}});  // layer columns 0 and 1
    const TWString sourcePath = doc()->pathString(layer);
    const int steps = doc()->undoStack.undoList.count();
    DocumentLayer* cut = tool->newLayerFromSelection(doc(), true);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(imageText(image()), rowsText({"..b...", "..b...", "......", "......"}));
    EXPECT_EQ(imageText(image(cut)), rowsText({"rr....", "rr....", "......", "......"}));
    EXPECT_EQ(std::string(doc()->pathString(cut).c_str()), std::string(sourcePath.c_str()));
    LayerTransform ct;
    cut->transformAtFrame(&ct, 0);
    EXPECT_EQ(ct.x, 1);
    EXPECT_EQ(doc()->undoStack.undoList.count(), steps + 1);
    doc()->undoStack.undo();
    EXPECT_EQ(imageText(image()), rowsText({"rrb...", "rrb...", "......", "......"}));
    EXPECT_FALSE(doc()->master.containsDescendant(cut));
    // Copy leaves the source unchanged.
    doc()->setCurrentLayer(layer);
    DocumentLayer* copy = tool->newLayerFromSelection(doc(), false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(imageText(image()), rowsText({"rrb...", "rrb...", "......", "......"}));
    EXPECT_EQ(imageText(image(copy)), rowsText({"rr....", "rr....", "......", "......"}));
}

TEST_F(AreaSelect, SwitchingToolsEmptiesTheSelectionAndMenuEntriesFollowIt)
{
    makeCanvas(kIslands);
    QMenu* empty = tool->showContextMenu(doc(), QPointF(10, 10), Point2f{0, 0});
    const auto actions = empty->actions();
    ASSERT_EQ(actions.size(), 7);
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[6]->isEnabled());
    actions[6]->trigger();  // invert of nothing: everything
    EXPECT_TRUE(tool->area.contains({5.5f, 3.5f}));
    empty->close();
    QMenu* full = tool->showContextMenu(doc(), QPointF(10, 10), Point2f{0, 0});
    EXPECT_TRUE(full->actions()[2]->isEnabled());
    full->close();
    canvas->selectTool(CANVAS_TOOL_PAINT, 0);
    EXPECT_FALSE(tool->area.hasArea());
    EXPECT_FALSE(tool->antsTimer.isActive());
}

TEST_F(AreaSelect, HostileViewsAndLayerMatricesDoNotThrow)
{
    makeCanvas(kIslands);
    tool->area.setPolygon({{1, 0}, {3, 0}, {3, 2}, {1, 2}});
    LayerTransform t;
    layer->transformAtFrame(&t, -1);
    t.scaleX = 0;  // singular layer matrix
    layer->setTransformKey(t, 0);
    EXPECT_NO_THROW(tool->liftSelection(doc(), true));
    EXPECT_NO_THROW(tool->fillSelection(doc(), 1, 2, 3));
    t.scaleX = 1e-30f;
    layer->setTransformKey(t, 0);
    EXPECT_NO_THROW(tool->deletePressed(doc()));
    MatrixOld singular;
    singular.m0 = 0;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_NO_THROW(tool->toolMousePressEvent(&press, doc(), singular));
    MatrixOld huge;
    huge.m0 = huge.m5 = 1e-30f;
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_NO_THROW(tool->toolMousePressEvent(&press, doc(), huge));
    EXPECT_NO_THROW(tool->toolMouseMoveEvent(&move, doc(), huge));
    tool->area.polygons = {{{1e30f, 0}, {0, 1e30f}, {-1e30f, 0}}};
    EXPECT_NO_THROW(tool->area.combine({{{0, 0}, {1, 0}, {1, 1}}}, 1));
    EXPECT_NO_THROW(canvas->grab());
}

TEST_F(AreaSelect, AntsMoveEveryFifthOfASecondWhileTheToolIsActive)
{
    makeCanvas(std::vector<std::string>(8, std::string(8, '.')));
    ManualClock clock;
    clock.adopt(canvas.get());
    tool->area.setPolygon({{1, 1}, {7, 1}, {7, 7}, {1, 7}});
    canvas->update();
    QApplication::processEvents();
    const QImage first = canvas->grab().toImage();
    clock.advance(199);
    EXPECT_EQ(canvas->grab().toImage(), first) << "moved before the tick";
    clock.advance(1);
    const QImage second = canvas->grab().toImage();
    EXPECT_NE(first, second);
    EXPECT_EQ(canvas->grab().toImage(), second);  // nothing moves without a tick
    clock.advance(200);
    EXPECT_NE(canvas->grab().toImage(), second);

    // Another tool: the ants stop.
    canvas->selectTool(CANVAS_TOOL_PAINT, 0);
    EXPECT_EQ(clock.pending(), 0);
}

// Delete, a colour chosen away from the canvas and the selection menu's entries write the layer
// without a press on the canvas: each stops the canvas's background composition before it writes
// (what a reader stopped on is still the picture before).
TEST_F(AreaSelect, EditsFromOutsideTheCanvasStopBackgroundReadersFirst)
{
    struct Readers : DocumentReaders {
        std::function<std::string()> state;
        std::vector<std::string> seen;
        void stopReading(const Document&) override { seen.push_back(state()); }
    } readers;
    const auto choose = [this](const TWRGBColor& c) {
        canvas->editorState()->setPaintColor(c, EditorState::ColorOrigin::Chosen);
    };
    const std::function<void()> nothing = [] {};
    const struct {
        const char* name;
        std::function<void()> before, step;
    } steps[] = {
        {"delete", nothing, [this] { tool->deletePressed(doc()); }},
        {"colour", nothing, [&] { choose(TWRGBColor(0, 0, 255, 255)); }},
        // A colour drag fills again into the undo step of the first fill.
        {"colour again", [&] { choose(TWRGBColor(0, 0, 255, 255)); }, [&] { choose(TWRGBColor(0, 255, 0, 255)); }},
        {"menu delete", nothing,
         [this] {
             QMenu* menu = tool->showContextMenu(doc(), QPointF(10, 10), Point2f{0, 0});
             menu->actions()[2]->trigger();
             menu->close();
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        makeCanvas(kIslands);
        tool->area.setPolygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
        step.before();
        readers.state = [this] { return imageText(image()); };
        readers.seen.clear();
        setDocumentReaders(&readers);
        const std::string before = imageText(image());
        step.step();
        setDocumentReaders(nullptr);
        ASSERT_NE(imageText(image()), before) << "the step changed nothing";
        ASSERT_FALSE(readers.seen.empty()) << "no stop before the write";
        EXPECT_EQ(readers.seen.front(), before);
    }
}

}  // namespace

}  // namespace areaselecttool_test
