// Shapes tool: rectangles, squares and circles dragged into the current pixel layer, checked
// pixel by pixel against hand-computed rectangles and the rasteriser.

#include <array>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/shapestool.h"
#include "interface/canvas/shown_canvas.h"
#include "interface/canvas/toolmanager.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace shapestool_test {

namespace {

// The size and byte-count checks short-circuit, so memcmp only runs when both buffers have the
// same length.
bool sameBytes(const IntImage& a, const IntImage& b)
{
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() && a.byteCount() == b.byteCount() &&
           std::memcmp(a.data8(), b.data8(), a.byteCount()) == 0;
}

class ShapesTool : public ::testing::Test {
protected:
    DocumentList documents;
    std::unique_ptr<qtCanvasWindow> canvas;
    DocumentLayer* layer = nullptr;
    // A copy of the layer's pixels taken at the end of make(); every expected image starts from it
    // and every undo must return to it.
    IntImage blank;

    // Builds a 48 by 40 document whose single layer is filled with `fill`, shows a canvas fitted
    // to it and selects the shapes tool with `kind`, which these tests set to 1 for circles. The
    // paint colour is given on a 0 to 255 scale, whereas expected images use ColorRGBAd on a 0 to
    // 1 scale.
    void make(ColorRGBAd fill, int kind = 0)
    {
        documents.addDocument(48, 40);
        Document* doc = documents.current();
        doc->pixelize = false;
        IntImage img(48, 40, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(fill, false);
        layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("shapes"));
        doc->insertLayer(layer, TWString(""));
        doc->setCurrentLayer(layer);
        canvas = canvastest::showFittedCanvas(documents, 48.0f, 40.0f);
        canvas->renderDocument(true);
        canvas->selectTool(CANVAS_TOOL_SHAPES, kind);
        canvas->editorState()->setPaintColor(TWRGBColor(255.0f, 0.0f, 0.0f, 255.0f), EditorState::ColorOrigin::Taken);
        // Taken after rendering and tool selection, so anything those steps do to the image is
        // already part of the baseline.
        blank = key();
    }

    void TearDown() override { canvas.reset(); }

    Document* doc() { return documents.current(); }
    // The cast assumes the layer's image is a bitmap frame, which make() guarantees by building it
    // from FrameImageDataBitmap.
    IntImage& key() { return *static_cast<FrameImageDataBitmap*>(layer->imageAt(-1))->image; }
    // Each finished shape should add exactly one entry here.
    int history() { return doc()->undoStack.undoList.count(); }

    // Mouse events at layer pixel coordinates.
    void mouse(QEvent::Type type, float lx, float ly, Qt::MouseButton b, Qt::MouseButtons held,
               Qt::KeyboardModifiers mods)
    {
        // Layer points go through the view matrix and the layer's own transform, so the same layer
        // coordinates hit the same pixels even on a rotated or shifted layer.
        const Point2f w = qtCanvasTool::layerPointToWidget(canvas->view.matrix, layer, Point2f{lx, ly});
        const QPointF p(w.x, w.y);
        QMouseEvent ev(type, p, canvas->mapToGlobal(p.toPoint()), b, held, mods);
        QApplication::sendEvent(canvas.get(), &ev);
    }
    // Press at `from`, move through `via`, release at the last.
    void dragShape(Point2f from, std::initializer_list<Point2f> via, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Press and release name LeftButton as the changing button, while moves report NoButton
        // with LeftButton held, as real drag events do.
        mouse(QEvent::MouseButtonPress, from.x, from.y, Qt::LeftButton, Qt::LeftButton, mods);
        Point2f last = from;
        for (Point2f p : via) {
            mouse(QEvent::MouseMove, p.x, p.y, Qt::NoButton, Qt::LeftButton, mods);
            last = p;
        }
        // With an empty `via` the release lands on `from`, which makes the drag a click.
        mouse(QEvent::MouseButtonRelease, last.x, last.y, Qt::LeftButton, Qt::NoButton, mods);
    }
};

TEST_F(ShapesTool, RectanglesSquaresAndShrinking)
{
    make(ColorRGBAd{0, 0, 0, 0});
    struct Case {
        Qt::KeyboardModifiers mods;
        int x, y, w, h;
    } cases[] = {{Qt::NoModifier, 4, 10, 6, 10}, {Qt::ShiftModifier, 2, 10, 8, 8}};
    for (const Case& c : cases) {
        // Out past the end first, then back: nothing of the larger rectangle may stay.
        dragShape({10, 10}, {{30, 35}, {4, 20}}, c.mods);
        IntImage expected = blank;
        expected.fillRect(c.x, c.y, c.w, c.h, ColorRGBAd{1, 0, 0, 1}, DRAW_MODE_NORMAL);
        EXPECT_TRUE(sameBytes(key(), expected)) << int(c.mods);
        EXPECT_EQ(history(), 1);
        // Undoing restores blank, so the second case starts again from an empty layer and a
        // history of 0.
        doc()->undoStack.undo();
        EXPECT_TRUE(sameBytes(key(), blank));
        EXPECT_EQ(history(), 0);
    }
}

TEST_F(ShapesTool, CtrlRecoloursAndAltShiftErases)
{
    // Blue at alpha byte 128, so the tests can see whether alpha survives.
    make(ColorRGBAd{0, 0, 1, 128.0 / 255.0});
    // Ctrl uses colour-only mode: pixels in x 10 to 20 and y 10 to 16 turn red but keep alpha 128,
    // as checked at (12,12).
    dragShape({10, 10}, {{20, 16}}, Qt::ControlModifier);
    IntImage expected = blank;
    expected.fillRect(10, 10, 10, 6, ColorRGBAd{1, 0, 0, 1}, DRAW_MODE_COLOR_ONLY);
    EXPECT_TRUE(sameBytes(key(), expected));
    uint8_t px[4];
    key().getPixel8(12, 12, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[3], 128);

    // Alt+Shift erases a 6 by 6 square at (30,20). Row 26 lies just below rows 20 to 25, so
    // (30,26) keeps alpha 128 while (30,20) drops to 0.
    dragShape({30, 20}, {{36, 26}}, Qt::AltModifier | Qt::ShiftModifier);
    expected.fillRect(30, 20, 6, 6, ColorRGBAd{0, 0, 0, 0}, DRAW_MODE_ERASE);
    EXPECT_TRUE(sameBytes(key(), expected));
    key().getPixel8(30, 20, px);
    EXPECT_EQ(px[3], 0);
    key().getPixel8(30, 26, px);
    EXPECT_EQ(px[3], 128);
    EXPECT_EQ(history(), 2);
}

// Circles: a drag is the rasteriser's hard dab of that radius; a click is the pixel under it.
TEST_F(ShapesTool, CirclesAndTheClick)
{
    make(ColorRGBAd{0, 0, 0, 0}, 1);
    // Half-pixel points centre on pixel (20,20). (25.5,20.5) is 5 away, and the release point
    // (23.5,24.5) is also 5 away (√(9+16)), so the expected dab has radius 5.
    dragShape({20.5f, 20.5f}, {{25.5f, 20.5f}, {23.5f, 24.5f}});
    IntImage expected = blank;
    expected.drawDab(20, 20, ColorRGBAd{1, 0, 0, 1}, 5.0f, 5.0f, 1.0f, DRAW_MODE_NORMAL);
    EXPECT_TRUE(sameBytes(key(), expected));
    EXPECT_EQ(history(), 1);

    // A press and release at one point fills only pixel (40,5).
    dragShape({40.5f, 5.5f}, {});
    expected.fillRect(40, 5, 1, 1, ColorRGBAd{1, 0, 0, 1}, DRAW_MODE_NORMAL);
    EXPECT_TRUE(sameBytes(key(), expected));
    EXPECT_EQ(history(), 2);
}

// On a rotated layer the rectangle is axis-aligned in the layer's own pixels.
TEST_F(ShapesTool, RotatedLayerGetsItsOwnAxes)
{
    make(ColorRGBAd{0, 0, 0, 0});
    // Rotation 40 and x offset 2 change only the widget positions that mouse() computes; the
    // layer-space result is the same 6 by 10 rectangle at (4,10).
    LayerTransform t;
    t.rotation = 40.0f;
    t.x = 2.0f;
    layer->setTransformKey(t, 0);
    dragShape({10, 10}, {{4, 20}});
    IntImage expected = blank;
    expected.fillRect(4, 10, 6, 10, ColorRGBAd{1, 0, 0, 1}, DRAW_MODE_NORMAL);
    EXPECT_TRUE(sameBytes(key(), expected));
}

TEST_F(ShapesTool, EscapeStopsTheShapeButKeepsTheStep)
{
    make(ColorRGBAd{0, 0, 0, 0});
    mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    mouse(QEvent::MouseMove, 14, 14, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    auto* tool = canvas->toolManager->shapesTool;
    // The first escape stops the shape in progress and returns true; with nothing left in
    // progress, a second one returns false.
    EXPECT_TRUE(tool->escapePressed());
    EXPECT_FALSE(tool->escapePressed());
    // After escape, neither this move nor the release changes the shape. The 4 by 4 rectangle from
    // the move to (14,14) stays, and it still counts as one undo step.
    mouse(QEvent::MouseMove, 30, 30, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    mouse(QEvent::MouseButtonRelease, 30, 30, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    IntImage expected = blank;
    expected.fillRect(10, 10, 4, 4, ColorRGBAd{1, 0, 0, 1}, DRAW_MODE_NORMAL);
    EXPECT_TRUE(sameBytes(key(), expected));
    EXPECT_EQ(history(), 1);
}

TEST_F(ShapesTool, HiddenLayerDrawsNothingAndSaysSo)
{
    make(ColorRGBAd{0, 0, 0, 0});
    layer->frames.at(0)->visible = false;
    MessageBoxes handed;
    // Routes the tool manager's message boxes through `handed` so the scripted boxes can record
    // each request and answer it.
    canvas->toolManager->setMessageBoxes(&handed);
    uitest::ScriptedMessageBoxes boxes(handed, {0});
    dragShape({10, 10}, {{20, 20}});
    // Exactly one box, parented to the shapes tool and mentioning "hidden"; the image and undo
    // history stay untouched.
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_EQ(boxes.requests()[0].parent, canvas->toolManager->shapesTool);
    EXPECT_TRUE(boxes.requests()[0].text.contains("hidden", Qt::CaseInsensitive));
    EXPECT_TRUE(sameBytes(key(), blank));
    EXPECT_EQ(history(), 0);
}

}  // namespace

}  // namespace shapestool_test
