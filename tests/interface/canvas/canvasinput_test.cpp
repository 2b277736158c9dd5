// Canvas input and view control: what reaches the current tool, what pans or zooms, the deferred
// render after a wheel zoom, the coordinate label, choosing tools, the paint colour, zooming to a
// pixel scale and the selection mask.

#include <cmath>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/painttool.h"
#include "interface/canvas/recording_tool.h"
#include "interface/canvas/shapestool.h"
#include "interface/canvas/shown_canvas.h"
#include "interface/canvas/toolmanager.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace canvasinput_test {

using canvastest::RecordingTool;

namespace {

// A shown 400 x 300 canvas on one document with one opaque pixel layer, fitted, with a
// recording tool current.
class CanvasInput : public ::testing::Test {
protected:
    // Owns the documents the canvas shows; declared before the canvas, so the list outlives it
    // even without the reset in TearDown.
    DocumentList documents;
    std::unique_ptr<qtCanvasWindow> canvas;
    // Set by makeCanvas and made the manager's current tool there; null until makeCanvas runs.
    RecordingTool* tool = nullptr;
    // The single pixel layer; stays null when makeCanvas is called without a document.
    DocumentLayer* layer = nullptr;

    // Builds the fixture state; every test calls it first, and with withDocument false the list
    // stays empty while the canvas is still fitted to a docW x docH area.
    void makeCanvas(int docW, int docH, bool pixelPreview, bool withDocument = true)
    {
        if (withDocument) {
            documents.addDocument(docW, docH);
            Document* doc = documents.current();
            doc->pixelize = pixelPreview;
            IntImage img(docW, docH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            // An opaque fill, so every pixel of the composition has a known colour before a test
            // changes one.
            img.fill(ColorRGBAd{0.2, 0.4, 0.6, 1.0}, false);
            layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("paint"));
            doc->insertLayer(layer, TWString(""));
        }
        canvas = canvastest::showFittedCanvas(documents, float(docW), float(docH));
        // Composes once before the recording tool is installed, so nothing this render sends lands
        // in the tool's calls.
        canvas->renderDocument(true);
        tool = new RecordingTool(canvas->toolManager);
        canvas->toolManager->setCurrentTool(tool);
        // Drops whatever setCurrentTool itself sent, so each test counts only the events it sends.
        tool->calls.clear();
    }

    // Destroys the canvas before the fixture's other members go.
    void TearDown() override { canvas.reset(); }

    Document* doc() { return documents.current(); }

    // Widget point of a canvas point under the current view.
    QPointF widgetOf(float cx, float cy) const
    {
        // Applies the view's affine part: m0, m4, m12 give widget x and m1, m5, m13 give widget y.
        // With m0 = m5 = 4, m4 = m1 = 0, m12 = 40 and m13 = 10, canvas (10.5, 10.5) maps to widget
        // (82, 52).
        const MatrixOld& m = canvas->view.matrix;
        return QPointF(m.m0 * cx + m.m4 * cy + m.m12, m.m1 * cx + m.m5 * cy + m.m13);
    }

    void send(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers)
    {
        // The global position comes from the rounded widget point; the local position keeps its
        // fraction, which the tests compare exactly.
        QMouseEvent ev(type, pos, canvas->mapToGlobal(pos.toPoint()), button, buttons, modifiers);
        QApplication::sendEvent(canvas.get(), &ev);
    }

    void move(QPointF pos, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A move has no triggering button; the held buttons alone say whether it is a drag.
        send(QEvent::MouseMove, pos, Qt::NoButton, buttons, modifiers);
    }

    void wheel(QPointF pos, QPoint angle, QPoint pixel = QPoint(), Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt takes the pixel delta before the angle delta; a null pixel delta, the default, leaves
        // only the angle delta.
        QWheelEvent ev(pos, canvas->mapToGlobal(pos.toPoint()), pixel, angle, Qt::NoButton, modifiers,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas.get(), &ev);
    }

    // Colour of the rendered frame at a pixel (the render image holds the composition).
    int renderedRed(int x, int y) const
    {
        // Reads the red channel only; the tests that use it change red alone.
        uint8_t px[4];
        canvas->renderImage->getPixel8(x, y, px);
        return px[0];
    }
};

// Exactly Alt is the modifier the canvas treats specially; the rows show Alt with Shift or Control
// behaving as no modifier for presses, releases and drags.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
const Qt::KeyboardModifiers kAltShift = Qt::AltModifier | Qt::ShiftModifier;
const Qt::KeyboardModifiers kCtrlAlt = Qt::AltModifier | Qt::ControlModifier;

}  // namespace

// A press or release with exactly Alt stays with the canvas, while a double click reaches the tool
// with any modifier.
TEST_F(CanvasInput, ButtonEventsReachTheToolUnlessExactlyAltExceptTheDoubleClick)
{
    makeCanvas(64, 64, true);
    const struct {
        QEvent::Type type;
        Qt::KeyboardModifiers modifiers;
        const char* call;
        bool reaches;
    } rows[] = {
        {QEvent::MouseButtonPress, kNone, "press", true},
        {QEvent::MouseButtonPress, kAlt, "press", false},
        {QEvent::MouseButtonPress, kAltShift, "press", true},
        {QEvent::MouseButtonPress, kCtrlAlt, "press", true},
        {QEvent::MouseButtonDblClick, kNone, "doubleClick", true},
        {QEvent::MouseButtonDblClick, kAlt, "doubleClick", true},
        {QEvent::MouseButtonRelease, kNone, "release", true},
        {QEvent::MouseButtonRelease, kAlt, "release", false},
        {QEvent::MouseButtonRelease, kAltShift, "release", true},
    };
    int i = 0;
    for (const auto& r : rows) {
        tool->calls.clear();
        // Each row uses its own fractional point, so the tool's recorded position and lastMousePos
        // prove this very event's position was passed on unrounded.
        const QPointF at(150.25 + i, 120.5 + i);
        ++i;
        const MatrixOld before = canvas->view.matrix;
        // A release reports no held button, as a real one does.
        const Qt::MouseButtons held = r.type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        send(r.type, at, Qt::LeftButton, held, r.modifiers);
        EXPECT_EQ(tool->count(r.call), r.reaches ? 1 : 0) << r.call << " " << int(r.modifiers);
        EXPECT_EQ(tool->names().size(), r.reaches ? 1u : 0u) << r.call;
        if (r.reaches && !tool->calls.empty()) {
            const canvastest::ToolCall& c = tool->calls.front();
            EXPECT_EQ(c.document, doc());
            EXPECT_EQ(c.pos, at);
            // Byte comparison: the tool got the view as it was before the event, and the event
            // changed nothing.
            EXPECT_EQ(std::memcmp(&c.view, &before, sizeof(MatrixOld)), 0);
        }
        EXPECT_EQ(canvas->lastMousePos, at) << r.call;                                // always remembered
        EXPECT_EQ(std::memcmp(&canvas->view.matrix, &before, sizeof(MatrixOld)), 0);  // never pans
    }
}

TEST_F(CanvasInput, MovesReachTheToolOrPan)
{
    makeCanvas(64, 64, true);
    const QPointF from(200.0, 150.0);
    const QPointF to(207.0, 146.0);
    const struct {
        const char* what;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        bool toolTakes;
        bool reachesTool;
        bool pans;
    } rows[] = {
        {"left, tool takes", Qt::LeftButton, kNone, true, true, false},
        {"left, tool declines", Qt::LeftButton, kNone, false, true, true},
        {"right, tool takes", Qt::RightButton, kNone, true, false, true},
        {"middle, tool takes", Qt::MiddleButton, kNone, true, false, true},
        {"left+right, tool takes", Qt::LeftButton | Qt::RightButton, kNone, true, true, false},
        {"alt left, tool takes", Qt::LeftButton, kAlt, true, false, true},
        {"alt+shift left, tool takes", Qt::LeftButton, kAltShift, true, true, false},
        {"alt, no button", Qt::NoButton, kAlt, false, false, false},
        {"no button, tool declines", Qt::NoButton, kNone, false, true, false},
        {"no button, tool takes", Qt::NoButton, kNone, true, true, false},
    };
    for (const auto& r : rows) {
        // Each row starts from the fitted view, so every pan is measured against the same matrix.
        canvas->view.fitInViewport(canvas->view.viewport);
        const MatrixOld before = canvas->view.matrix;
        // With the last position at from, a pan moves the view by to - from = (7, -4), the deltas
        // checked below.
        canvas->lastMousePos = from;
        tool->calls.clear();
        // Decides whether the tool claims the move; a left drag the tool declines pans instead.
        tool->takeMoves = r.toolTakes;
        move(to, r.buttons, r.modifiers);
        EXPECT_EQ(tool->count("move"), r.reachesTool ? 1 : 0) << r.what;
        const MatrixOld& after = canvas->view.matrix;
        // Right and middle drags, and a left drag with exactly Alt, pan without reaching the tool
        // at all.
        if (r.pans) {
            EXPECT_FLOAT_EQ(after.m12 - before.m12, 7.0f) << r.what;
            EXPECT_FLOAT_EQ(after.m13 - before.m13, -4.0f) << r.what;
            EXPECT_EQ(canvas->lastMousePos, to) << r.what;
        } else {
            EXPECT_EQ(std::memcmp(&after, &before, sizeof(MatrixOld)), 0) << r.what;
            EXPECT_EQ(canvas->lastMousePos, from) << r.what;  // tool moves and hovers keep it
        }
    }
}

TEST_F(CanvasInput, WithoutADocumentNothingReachesTheToolButDragsStillPan)
{
    // No document: layer stays null and the canvas has nothing to hand the tool.
    makeCanvas(64, 64, true, /*withDocument=*/false);
    const MatrixOld before = canvas->view.matrix;
    send(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton, kNone);
    move(QPointF(105, 103), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(105, 103), Qt::LeftButton, Qt::NoButton, kNone);
    wheel(QPointF(105, 103), QPoint(0, 120));
    EXPECT_TRUE(tool->names().empty());
    EXPECT_EQ(canvas->lastMousePos, QPointF(105, 103));
    // The drag or the wheel moved the view even though no tool saw either.
    EXPECT_NE(std::memcmp(&canvas->view.matrix, &before, sizeof(MatrixOld)), 0);
    // With no document under the cursor the coordinate label is left empty.
    EXPECT_EQ(canvas->coordinates->text(), QString());
}

TEST_F(CanvasInput, ASamePositionMoveDoesNothingNotEvenTheLabel)
{
    makeCanvas(64, 64, true);
    // The centre of canvas pixel (10, 10), well inside one cell.
    const QPointF p = widgetOf(10.5f, 10.5f);
    send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, kNone);
    // A marker text: if the move rewrote the label, the text would differ.
    canvas->coordinates->setText("stale");
    tool->calls.clear();
    move(p, Qt::LeftButton);
    EXPECT_TRUE(tool->names().empty());
    EXPECT_EQ(canvas->coordinates->text(), QString("stale"));
    // A one-pixel step is a real move: it reaches the tool and rewrites the label.
    move(p + QPointF(1.0, 0.0), Qt::LeftButton);
    EXPECT_EQ(tool->count("move"), 1);
    EXPECT_NE(canvas->coordinates->text(), QString("stale"));
}

TEST_F(CanvasInput, TheLabelNamesThePixelizationCellUnderTheCursor)
{
    // 64 x 64 pixelized to 32 x 32: a cell is 2 canvas pixels. The label uses the integer
    // position, so the points are whole widget pixels well inside the cells.
    makeCanvas(64, 64, true);
    // Rounded to whole widget pixels because the label uses the integer position.
    auto at = [&](float cx, float cy) {
        const QPointF w = widgetOf(cx, cy);
        return QPointF(std::round(w.x()), std::round(w.y()));
    };
    // The label is 1-based cell numbers with 2-pixel cells: canvas (33, 9) lies in cell (16, 4)
    // from zero, shown as "17, 5"; points off the document, at x = -3 or y = 66, give empty text.
    const struct {
        float cx, cy;
        const char* text;
    } rows[] = {
        {1.0f, 1.0f, "1, 1"},   {3.0f, 1.0f, "2, 1"}, {63.0f, 63.0f, "32, 32"},
        {33.0f, 9.0f, "17, 5"}, {-3.0f, 10.0f, ""},   {10.0f, 66.0f, ""},
    };
    for (const auto& r : rows) {
        move(at(r.cx, r.cy));
        EXPECT_EQ(canvas->coordinates->text(), QString(r.text)) << r.cx << "," << r.cy;
        // After every text change the label is resized to fit it.
        EXPECT_EQ(canvas->coordinates->size(), canvas->coordinates->sizeHint()) << r.text;
    }
    // HD preview of the same document still counts cells of the pixelization grid.
    doc()->pixelize = false;
    // In HD preview the label still counts 32 x 32 cells, so pixel 63 is cell 32 and pixel 0.6 is
    // cell 1.
    move(at(63.0f, 63.0f));
    EXPECT_EQ(canvas->coordinates->text(), QString("32, 32"));
    move(at(0.6f, 0.6f));
    EXPECT_EQ(canvas->coordinates->text(), QString("1, 1"));
}

TEST_F(CanvasInput, WheelZoomsAboutTheCursorUnlessTheToolTakesIt)
{
    makeCanvas(64, 64, true);
    const QPointF cursor = widgetOf(20.0f, 30.0f);
    const float zoom0 = canvas->view.zoomFactor();

    // A tool that takes the wheel swallows it: it sees the event and the zoom stays.
    tool->takeWheel = true;
    wheel(cursor, QPoint(0, 120));
    EXPECT_EQ(tool->count("wheel"), 1);
    EXPECT_FLOAT_EQ(canvas->view.zoomFactor(), zoom0);

    // Exactly Alt bypasses the tool.
    tool->calls.clear();
    // Exactly Alt bypasses the tool and zooms even though the tool would take the wheel.
    wheel(cursor, QPoint(0, 120), QPoint(), kAlt);
    EXPECT_EQ(tool->count("wheel"), 0);
    // One notch of 120 angle units zooms by 1.084.
    EXPECT_NEAR(canvas->view.zoomFactor(), zoom0 * 1.084f, 1e-4);

    tool->takeWheel = false;
    tool->calls.clear();
    const float zoom1 = canvas->view.zoomFactor();
    const QPointF c = widgetOf(20.0f, 30.0f);
    // The tool still hears the wheel but declines it, so the canvas zooms.
    wheel(c, QPoint(0, 120));
    EXPECT_EQ(tool->count("wheel"), 1);
    EXPECT_NEAR(canvas->view.zoomFactor(), zoom1 * 1.084f, 1e-4);
    // The canvas point under the cursor stays under it.
    const QPointF c2 = widgetOf(20.0f, 30.0f);
    EXPECT_NEAR(c2.x(), c.x(), 1e-3);
    EXPECT_NEAR(c2.y(), c.y(), 1e-3);
    // A pixel delta wins over the angle delta.
    const float zoom2 = canvas->view.zoomFactor();
    // The pixel delta sets the factor as 1 + 0.0007 * delta: -100 gives 0.93, whatever the angle
    // delta says.
    wheel(c, QPoint(0, 120), QPoint(0, -100));
    EXPECT_NEAR(canvas->view.zoomFactor(), zoom2 * 0.93f, 1e-4);
}

TEST_F(CanvasInput, WheelDeltaEdgeCases)
{
    makeCanvas(64, 64, true);
    tool->takeWheel = false;
    const QPointF c(200.0, 150.0);
    const struct {
        const char* what;
        QPoint angle, pixel;
        Qt::KeyboardModifiers modifiers;
        float factor;
    } rows[] = {
        // X11 delivers Alt + wheel as a horizontal delta.
        {"alt, horizontal angle", QPoint(120, 0), QPoint(), kAlt, 1.084f},
        {"alt+shift, horizontal pixels", QPoint(0, 0), QPoint(-100, 0), kAltShift, 0.93f},
        {"no alt, horizontal only", QPoint(120, 0), QPoint(), kNone, 1.0f},
        // 1 - 2000 * 0.0007 would be negative: clamped to a small positive factor.
        {"huge negative pixel delta", QPoint(0, -120), QPoint(0, -2000), kNone, 0.1f},
    };
    for (const auto& r : rows) {
        QWheelEvent ev(c, canvas->mapToGlobal(c.toPoint()), r.pixel, r.angle, Qt::NoButton, r.modifiers,
                       Qt::NoScrollPhase, false);
        // The factor is checked on the events alone, without sending them.
        EXPECT_NEAR(qtCanvasWindow::wheelZoomFactor(&ev), r.factor, 1e-5) << r.what;
    }
    // Sent for real, the clamped factor neither mirrors nor collapses the view.
    canvas->view.matrix.m0 = canvas->view.matrix.m5 = 40.0f;
    wheel(c, QPoint(0, -120), QPoint(0, -2000));
    EXPECT_GT(canvas->view.matrix.m0, 0.0f);
    EXPECT_GT(canvas->view.matrix.m5, 0.0f);
    EXPECT_TRUE(std::isfinite(canvas->view.matrix.m12));
    // Alt + a horizontal wheel zooms through the event path too.
    const float z = canvas->view.zoomFactor();
    // Through the event path too, Alt with a horizontal-only delta zooms in.
    wheel(c, QPoint(120, 0), QPoint(), kAlt);
    EXPECT_GT(canvas->view.zoomFactor(), z);
}

// A zoom is a view change: it repaints the kept frame at the new scale and composes nothing,
// neither at once nor later.
TEST_F(CanvasInput, AWheelZoomComposesNothing)
{
    makeCanvas(16, 16, false);  // HD preview: the render image holds document pixels
    ASSERT_NE(canvas->renderImage, nullptr);
    const int before = renderedRed(3, 3);
    // Change the picture behind the canvas's back; only a composition can show it.
    auto* bitmap = dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
    ASSERT_TRUE(bitmap && bitmap->expand());
    const uint8_t red[4] = {250, 0, 0, 255};
    bitmap->image->setPixel8(3, 3, red);
    const uint64_t full = canvas->fullCompositions, region = canvas->regionCompositions;
    const float zoom0 = canvas->view.zoomFactor();
    for (int i = 0; i < 20; ++i)
        wheel(QPointF(200, 150), QPoint(0, i % 3 ? 120 : -120));
    canvas->zoomToPixelScale(4.0f);
    // Runs any render the zooms deferred; if one composed, the counters or the red value would
    // show it.
    QApplication::processEvents();
    EXPECT_NE(canvas->view.zoomFactor(), zoom0);
    EXPECT_EQ(canvas->fullCompositions, full);
    EXPECT_EQ(canvas->regionCompositions, region);
    // Still the old colour: no composition ran, since one would have picked up the red pixel.
    EXPECT_EQ(renderedRed(3, 3), before);
}

TEST_F(CanvasInput, EnterAndLeaveReachTheTool)
{
    makeCanvas(64, 64, true);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(canvas.get(), &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas.get(), &leave);
    EXPECT_EQ(tool->names(), (std::vector<std::string>{"enter", "leave"}));
    // The tool's calls carry the current document.
    EXPECT_EQ(tool->calls[0].document, doc());
}

TEST_F(CanvasInput, SelectToolSetsTheToolAndTheCursor)
{
    makeCanvas(64, 64, true);
    qtToolManager* m = canvas->toolManager;
    const struct {
        int id;
        Qt::CursorShape cursor;
    } rows[] = {{0, Qt::ArrowCursor}, {1, Qt::BlankCursor}, {2, Qt::BlankCursor}, {3, Qt::BlankCursor},
                {4, Qt::ArrowCursor}, {5, Qt::BlankCursor}, {6, Qt::BlankCursor}, {7, Qt::ArrowCursor},
                {8, Qt::ArrowCursor}, {9, Qt::ArrowCursor}};
    // Ids 0 to 9 each select their tool; the cursor is blank for 1, 2, 3, 5 and 6 and an arrow for
    // the rest.
    for (const auto& r : rows) {
        canvas->selectTool(r.id, 0);
        EXPECT_EQ(m->currentToolId(), r.id);
        EXPECT_EQ(m->currentTool, m->toolForId(r.id));
        EXPECT_EQ(canvas->cursor().shape(), r.cursor) << r.id;
    }
    // Outside 0..9 only the cursor changes.
    canvas->selectTool(12, 0);
    // Id 12 picks no tool; the previous one, 9, stays current.
    EXPECT_EQ(m->currentToolId(), 9);
    EXPECT_EQ(canvas->cursor().shape(), Qt::BlankCursor);

    // Shape kind 1 draws circles, anything else rectangles.
    canvas->selectTool(7, 1);
    // Shape kind 1 draws circles.
    EXPECT_EQ(m->shapesTool->shapeKind, 1);
    canvas->selectTool(7, 5);
    EXPECT_EQ(m->shapesTool->shapeKind, 0);

    // Paint (50) -> erase takes 50; pencil keeps its own; back to paint keeps 50.
    canvas->selectTool(1, 0);
    m->paintTool->setBrushSize(50.0f);
    canvas->selectTool(3, 0);
    // The erase tool took the 50 set on the paint tool.
    EXPECT_FLOAT_EQ(m->eraseTool->brushSize(), 50.0f);
    canvas->selectTool(5, 0);
    // The pencil keeps its own size of 30 rather than following paint.
    EXPECT_FLOAT_EQ(m->pencilTool->brushSize(), 30.0f);
    canvas->selectTool(1, 0);
    EXPECT_FLOAT_EQ(m->paintTool->brushSize(), 50.0f);

    // Without a document every tool gets the arrow.
    documents.clear();
    canvas->selectTool(1, 0);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
}

// A chosen paint colour reaches the current tool; a taken one (a selection's pick) only changes
// the state, and a state handed over later is the one followed.
TEST_F(CanvasInput, AChosenPaintColourTellsTheTool)
{
    makeCanvas(64, 64, true);
    const TWRGBColor c(10.0f, 20.0f, 30.0f, 200.0f);
    // A taken colour only updates the state; the tool hears nothing.
    canvas->editorState()->setPaintColor(TWRGBColor(1, 2, 3, 255), EditorState::ColorOrigin::Taken);
    EXPECT_TRUE(tool->names().empty());
    canvas->editorState()->setPaintColor(c, EditorState::ColorOrigin::Chosen);
    ASSERT_EQ(tool->names(), std::vector<std::string>{"colorChanged"});
    // The tool is told with the document its manager holds.
    EXPECT_EQ(tool->calls[0].document, canvas->toolManager->document);

    EditorState handed;
    EditorState* own = canvas->editorState();
    // Handing a state over also rewires the paint tool to it.
    canvas->setEditorState(&handed);
    EXPECT_EQ(canvas->toolManager->paintTool->editorState, &handed);
    // The canvas's own state no longer reaches the tool: the count stays at one.
    own->setPaintColor(TWRGBColor(4, 5, 6, 255), EditorState::ColorOrigin::Chosen);
    EXPECT_EQ(tool->names().size(), 1u);
    handed.setPaintColor(c, EditorState::ColorOrigin::Chosen);
    EXPECT_EQ(tool->names().size(), 2u);
    // Null hands control back to the canvas's own state.
    canvas->setEditorState(nullptr);
    EXPECT_EQ(canvas->editorState(), own);
}

TEST_F(CanvasInput, ZoomToPixelScaleMakesOneCellThatManyScreenPixels)
{
    // 640 x 480 pixelized to 64 x 48: a cell is 10 canvas pixels.
    makeCanvas(640, 480, true);
    // 640 / 64 = 10, so one cell covers 10 canvas pixels.
    doc()->pixWidth = 64;
    doc()->pixHeight = 48;
    for (float x : {4.0f, 8.0f, 1.0f, 2.0f}) {
        canvas->zoomToPixelScale(x);
        // Zoom times cell size equals the asked scale: x = 4 means zoom 0.4.
        EXPECT_NEAR(canvas->view.zoomFactor() * 10.0f, x, 1e-4) << x;
    }
    // About the widget centre: the canvas point there stays.
    const MatrixOld& m = canvas->view.matrix;
    // The canvas x under widget x 200, the centre of the 400-wide canvas.
    const float cx = (200.0f - m.m12) / m.m0;
    canvas->zoomToPixelScale(4.0f);
    EXPECT_NEAR(canvas->view.matrix.m0 * cx + canvas->view.matrix.m12, 200.0f, 1e-2);
    // HD preview: one document pixel.
    doc()->pixelize = false;
    // In HD preview the scale counts document pixels, so the zoom factor equals x.
    canvas->zoomToPixelScale(2.0f);
    EXPECT_NEAR(canvas->view.zoomFactor(), 2.0f, 1e-5);
    // A chosen pixel scale leaves the view no longer fitted.
    EXPECT_FALSE(canvas->view.fitted);
}

TEST_F(CanvasInput, SelectionMaskIsEmptyWithoutASelection)
{
    makeCanvas(64, 64, true);
    IntImage out(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int id : {0, 9}) {
        canvas->selectTool(id, 0);
        canvas->selectionMask(out);
        // A 4 x 4 RGBA image comes back 0 x 0, mono and without data: the call replaces size and
        // format, not just the pixels.
        EXPECT_EQ(out.getWidth(), 0);
        EXPECT_EQ(out.getHeight(), 0);
        EXPECT_EQ(out.getPixelFormat(), IntImage::INT_IMG_MONO);
        EXPECT_FALSE(out.hasData());
    }
}

TEST_F(CanvasInput, ResizingTheCanvasResizesTheManagerAndTheCurrentTool)
{
    makeCanvas(64, 64, true);
    canvas->resize(520, 330);
    EXPECT_EQ(canvas->toolManager->geometry(), QRect(0, 0, 520, 330));
    EXPECT_EQ(tool->geometry(), QRect(0, 0, 520, 330));
}

TEST(CanvasInputWindow, EventsSentToTheTopLevelWindowReachTheCanvasThroughTheManager)
{
    // Qt's own lookup of the widget under the pointer must pass through the transparent manager
    // and its tools to the canvas.
    DocumentList documents;
    documents.addDocument(64, 64);
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* canvas = new qtCanvasWindow(&top, &documents);
    layout->addWidget(canvas);
    top.resize(400, 300);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    // Set by hand because no rendering pass has picked the document yet.
    canvas->toolManager->document = documents.current();
    auto* tool = new RecordingTool(canvas->toolManager);
    canvas->toolManager->setCurrentTool(tool);
    tool->calls.clear();

    QWindow* window = top.windowHandle();
    ASSERT_NE(window, nullptr);
    // Sent to the native window, so Qt itself finds the widget under the pointer.
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(150, 120));
    QTest::mouseMove(window, QPoint(160, 125));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(160, 125));
    EXPECT_EQ(tool->count("press"), 1);
    EXPECT_EQ(tool->count("release"), 1);
    // At least one move is required; the test does not count how many Qt delivers.
    EXPECT_GE(tool->count("move"), 1);
    ASSERT_FALSE(tool->calls.empty());
    EXPECT_EQ(tool->calls[0].document, documents.current());
}

}  // namespace canvasinput_test
