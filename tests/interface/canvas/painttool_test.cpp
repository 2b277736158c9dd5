// Paint tool and brushes, driven through the canvas with events: what each tool and modifier does
// to a pixel that already has colour, brush radii, straight lines, tiling, hover previews,
// transformed layers, unsuitable layers and the undo history.

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/painttool.h"
#include "interface/canvas/shown_canvas.h"
#include "interface/canvas/toolmanager.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace painttool_test {

namespace {

using Px = std::array<int, 4>;

Px pixelOf(const IntImage& img, int x, int y)
{
    uint8_t p[4];
    img.getPixel8(x, y, p);
    return Px{p[0], p[1], p[2], p[3]};
}

bool sameBytes(const IntImage& a, const IntImage& b)
{
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() && a.byteCount() == b.byteCount() &&
           std::memcmp(a.data8(), b.data8(), a.byteCount()) == 0;
}

// A shown 400 x 300 canvas on one document with one pixel layer (current), fitted, HD preview.
class PaintTools : public ::testing::Test {
protected:
    DocumentList documents;
    std::unique_ptr<qtCanvasWindow> canvas;
    DocumentLayer* layer = nullptr;

    void make(int w, int h, ColorRGBAd fill)
    {
        documents.addDocument(w, h);
        doc()->pixelize = false;
        IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(fill, false);
        layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("paint"));
        doc()->insertLayer(layer, TWString(""));
        doc()->setCurrentLayer(layer);
        canvas = canvastest::showFittedCanvas(documents, float(w), float(h));
        canvas->renderDocument(true);
        setPaint(TWRGBColor(255.0f, 0.0f, 0.0f, 255.0f));
    }

    void TearDown() override { canvas.reset(); }

    Document* doc() { return documents.current(); }
    void setPaint(const TWRGBColor& c) { canvas->editorState()->setPaintColor(c, EditorState::ColorOrigin::Chosen); }
    void setTiling(int mode) { canvas->editorState()->setTiling(mode & 1, mode & 2); }
    IntImage& key() { return *static_cast<FrameImageDataBitmap*>(layer->imageAt(-1))->image; }
    qtPaintTool* tool() { return static_cast<qtPaintTool*>(canvas->toolManager->currentTool); }
    float zoom() const { return std::hypot(canvas->view.matrix.m0, canvas->view.matrix.m1); }

    // The tool of that id current, its brush radius r document pixels at the current zoom.
    void select(int id, float radius = 3.0f)
    {
        canvas->selectTool(id, 0);
        if (auto* t = qobject_cast<qtPaintTool*>(canvas->toolManager->currentTool))
            t->setBrushSize(radius * zoom());
    }

    QPointF widgetOf(float cx, float cy) const
    {
        const MatrixOld& m = canvas->view.matrix;
        return QPointF(m.m0 * cx + m.m4 * cy + m.m12, m.m1 * cx + m.m5 * cy + m.m13);
    }

    void mouse(QEvent::Type type, float cx, float cy, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointF p = widgetOf(cx, cy);
        QMouseEvent ev(type, p, canvas->mapToGlobal(p.toPoint()), button, buttons, mods);
        QApplication::sendEvent(canvas.get(), &ev);
    }
    void press(float x, float y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, x, y, b, b, m);
    }
    void release(float x, float y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, x, y, b, Qt::NoButton, m);
    }
    void drag(float x, float y, Qt::MouseButtons held = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, x, y, Qt::NoButton, held, m);
    }
    void click(float x, float y, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        press(x, y, Qt::LeftButton, m);
        release(x, y, Qt::LeftButton, m);
    }
    int history() { return doc()->undoStack.undoList.count(); }
};

// Every instance and modifier set on a half-transparent blue pixel, painted with opaque red:
// the stroke's pixel, a far pixel of the same region (a flood reaches it, a dab does not), one
// history entry, and the undo that brings the pixel back.
TEST_F(PaintTools, InstanceAndModifiersChooseTheOperation)
{
    const Px blue{0, 0, 255, 128}, red{255, 0, 0, 255}, redKeptAlpha{255, 0, 0, 128}, clear{0, 0, 0, 0};
    struct Case {
        int tool;
        Qt::KeyboardModifiers mods;
        Px atClick, far;
    } cases[] = {
        {CANVAS_TOOL_PAINT, Qt::NoModifier, red, blue},
        {CANVAS_TOOL_PAINT, Qt::ControlModifier, redKeptAlpha, blue},
        {CANVAS_TOOL_PAINT, Qt::AltModifier | Qt::ShiftModifier, clear, blue},
        {CANVAS_TOOL_PAINT, Qt::ControlModifier | Qt::ShiftModifier, red, red},
        {CANVAS_TOOL_MASK_PAINT, Qt::NoModifier, redKeptAlpha, blue},
        {CANVAS_TOOL_MASK_PAINT, Qt::ControlModifier, redKeptAlpha, blue},
        {CANVAS_TOOL_MASK_PAINT, Qt::AltModifier | Qt::ShiftModifier, clear, blue},
        {CANVAS_TOOL_MASK_PAINT, Qt::ControlModifier | Qt::ShiftModifier, red, red},
        {CANVAS_TOOL_ERASE, Qt::NoModifier, clear, blue},
        {CANVAS_TOOL_ERASE, Qt::ControlModifier, clear, blue},
        {CANVAS_TOOL_ERASE, Qt::AltModifier | Qt::ShiftModifier, clear, blue},
        {CANVAS_TOOL_ERASE, Qt::ControlModifier | Qt::ShiftModifier, red, red},
        {CANVAS_TOOL_PENCIL, Qt::NoModifier, red, blue},
        {CANVAS_TOOL_PENCIL, Qt::ControlModifier, redKeptAlpha, blue},
        {CANVAS_TOOL_PENCIL, Qt::ControlModifier | Qt::ShiftModifier, red, red},
        {CANVAS_TOOL_FILL, Qt::NoModifier, red, red},
        {CANVAS_TOOL_FILL, Qt::ControlModifier | Qt::ShiftModifier, red, red},
    };
    make(64, 48, ColorRGBAd{0.0, 0.0, 1.0, 128.0 / 255.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << c.tool << " modifiers " << int(c.mods));
        select(c.tool);
        const int before = history();
        click(20.5f, 20.5f, c.mods);
        // Erasing leaves the colour channels as they were: only alpha counts for a cleared pixel.
        auto seen = [](Px p, const Px& want) { return want[3] == 0 ? Px{0, 0, 0, p[3]} : p; };
        EXPECT_EQ(seen(pixelOf(key(), 20, 20), c.atClick), c.atClick);
        EXPECT_EQ(seen(pixelOf(key(), 60, 40), c.far), c.far);
        EXPECT_EQ(history(), before + 1);
        EXPECT_EQ(doc()->pendingCommand, nullptr);
        doc()->undoStack.undo();
        EXPECT_EQ(pixelOf(key(), 20, 20), blue);
        EXPECT_EQ(pixelOf(key(), 60, 40), blue);
    }
}

TEST_F(PaintTools, StrokeRadiusFollowsZoomAndPixelization)
{
    qtPaintTool paint(nullptr), pencil(nullptr);
    paint.setMode(PAINT_MODE_PAINT);
    pencil.setMode(PAINT_MODE_PENCIL);
    Document big(640, 480), plain(640, 480);
    big.pixWidth = 64;
    big.pixHeight = 48;
    plain.pixWidth = 640;
    plain.pixHeight = 480;
    struct Case {
        qtPaintTool* tool;
        Document* doc;
        float zoom;
        float radius;
    } cases[] = {{&paint, &big, 4.0f, 7.5f},
                 {&paint, &big, 0.5f, 60.0f},
                 {&pencil, &big, 4.0f, 5.5f},
                 {&pencil, &plain, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        MatrixOld view;
        view.m0 = view.m5 = c.zoom;
        view.m12 = 13.0f;
        c.tool->prepareStrokeBrush(c.doc, view);
        EXPECT_FLOAT_EQ(c.tool->strokeBrush.width, c.radius) << c.zoom;
    }
}

TEST_F(PaintTools, BrushSizeLimitsAndCtrlWheel)
{
    make(64, 48, ColorRGBAd{0, 0, 0, 0});
    select(CANVAS_TOOL_PAINT);
    qtPaintTool* t = tool();
    t->setBrushSize(300.0f);
    t->increaseBrushSize();
    EXPECT_FLOAT_EQ(t->brushSize(), 300.0f);
    t->setBrushSize(0.2f);
    EXPECT_FLOAT_EQ(t->brushSize(), 1.0f);
    t->setBrushSize(100.0f);
    t->increaseBrushSize();
    EXPECT_NEAR(t->brushSize(), 115.0f, 1e-3);
    t->decreaseBrushSize();
    EXPECT_NEAR(t->brushSize(), 100.0f, 1e-3);

    const QPointF at = widgetOf(10, 10);
    QWheelEvent ctrlWheel(at, canvas->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
    const MatrixOld viewBefore = canvas->view.matrix;
    EXPECT_TRUE(t->toolWheelEvent(&ctrlWheel, doc(), canvas->view.matrix));
    EXPECT_NEAR(t->brushSize(), 108.4f, 1e-3);
    EXPECT_EQ(canvas->view.matrix.m0, viewBefore.m0);
    QWheelEvent plainWheel(at, canvas->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_FALSE(t->toolWheelEvent(&plainWheel, doc(), canvas->view.matrix));
    EXPECT_NEAR(t->brushSize(), 108.4f, 1e-3);
}

// A pixel of radius 0.4 (a one-pixel line) between two points, compared with the rasteriser
// itself on a blank copy: the line's pixels and nothing else.
TEST_F(PaintTools, StraightLinesAnchorCommitChainAndEscape)
{
    make(64, 48, ColorRGBAd{0, 0, 0, 0});
    select(CANVAS_TOOL_PAINT, 0.4f);
    const IntImage blank = key();

    // Right click anchors, the move previews, Escape drops it: nothing changed.
    press(10.5f, 10.5f, Qt::RightButton);
    release(10.5f, 10.5f, Qt::RightButton);
    drag(30.5f, 10.5f, Qt::NoButton);
    EXPECT_TRUE(tool()->escapePressed());
    EXPECT_FALSE(tool()->escapePressed());
    EXPECT_TRUE(sameBytes(key(), blank));
    EXPECT_EQ(history(), 0);

    // Right anchor, left commit: one line, one entry.
    press(10.5f, 10.5f, Qt::RightButton);
    release(10.5f, 10.5f, Qt::RightButton);
    drag(30.5f, 20.5f, Qt::NoButton);
    EXPECT_TRUE(sameBytes(key(), blank)) << "moving only previews the line";
    press(30.5f, 20.5f, Qt::LeftButton);
    release(30.5f, 20.5f, Qt::LeftButton);
    EXPECT_EQ(history(), 1);
    IntImage expected = blank;
    IntImage::drawPolyline(&expected, {Vec3{10.5f, 10.5f, 0}, Vec3{30.5f, 20.5f, 0}}, ColorRGBAd{1, 0, 0, 1}, 0.4f,
                           DRAW_MODE_NORMAL);
    EXPECT_TRUE(sameBytes(key(), expected));
    EXPECT_EQ(tool()->straightLine.count(), 0);

    // A right click commits and starts the next line at the end of the last one.
    press(40.5f, 10.5f, Qt::RightButton);
    release(40.5f, 10.5f, Qt::RightButton);
    drag(50.5f, 30.5f, Qt::NoButton);
    press(50.5f, 30.5f, Qt::RightButton);
    release(50.5f, 30.5f, Qt::RightButton);
    ASSERT_EQ(tool()->straightLine.count(), 2);
    EXPECT_FLOAT_EQ(tool()->straightLine.at(0)->x, 50.5f);
    EXPECT_FLOAT_EQ(tool()->straightLine.at(0)->y, 30.5f);
    drag(50.5f, 40.5f, Qt::NoButton);
    press(50.5f, 40.5f, Qt::LeftButton);
    release(50.5f, 40.5f, Qt::LeftButton);
    IntImage::drawPolyline(&expected, {Vec3{40.5f, 10.5f, 0}, Vec3{50.5f, 30.5f, 0}}, ColorRGBAd{1, 0, 0, 1}, 0.4f,
                           DRAW_MODE_NORMAL);
    IntImage::drawPolyline(&expected, {Vec3{50.5f, 30.5f, 0}, Vec3{50.5f, 40.5f, 0}}, ColorRGBAd{1, 0, 0, 1}, 0.4f,
                           DRAW_MODE_NORMAL);
    EXPECT_TRUE(sameBytes(key(), expected));
    EXPECT_EQ(history(), 3);
    doc()->undoStack.undo();
    doc()->undoStack.undo();
    doc()->undoStack.undo();
    EXPECT_TRUE(sameBytes(key(), blank));
}

TEST_F(PaintTools, ShiftSnapsThePendingLine)
{
    make(100, 80, ColorRGBAd{0, 0, 0, 0});
    select(CANVAS_TOOL_PAINT, 0.4f);
    struct Case {
        float dx, dy, ex, ey;
    } cases[] = {{30, 10, 30, 0}, {10, 30, 0, 30}, {20, 15, 18, 18}, {-20, 15, -18, 18}, {-10, -30, 0, -30}};
    for (const Case& c : cases) {
        press(40.0f, 40.0f, Qt::RightButton);
        release(40.0f, 40.0f, Qt::RightButton);
        drag(40.0f + c.dx, 40.0f + c.dy, Qt::NoButton, Qt::ShiftModifier);
        ASSERT_EQ(tool()->straightLine.count(), 2);
        EXPECT_NEAR(tool()->straightLine.at(1)->x, 40.0f + c.ex, 1e-3) << c.dx << "," << c.dy;
        EXPECT_NEAR(tool()->straightLine.at(1)->y, 40.0f + c.ey, 1e-3) << c.dx << "," << c.dy;
        tool()->escapePressed();
    }
    EXPECT_EQ(history(), 0);
}

// Horizontal tiling: a dab reaching over the left edge is also painted at x + width.
TEST_F(PaintTools, TilingRepeatsDabsOverTheEdges)
{
    make(100, 60, ColorRGBAd{0, 0, 0, 0});
    select(CANVAS_TOOL_PAINT, 5.0f);
    setTiling(1);
    const IntImage blank = key();
    auto dab = [&](IntImage* img, float x, float y) {
        IntImage::drawPolyline(img, {Vec3{x, y, 0}, Vec3{x, y, 0}}, ColorRGBAd{1, 0, 0, 1}, tool()->strokeBrush.width,
                               DRAW_MODE_NORMAL);
    };
    // The hover shows what the click will paint, every tile copy included.
    drag(2.5f, 30.5f, Qt::NoButton);
    IntImage expected = blank;
    dab(&expected, 2.5f, 30.5f);
    dab(&expected, 102.5f, 30.5f);
    EXPECT_TRUE(sameBytes(*tool()->previewImage->image, expected));
    EXPECT_TRUE(sameBytes(key(), blank));
    click(2.5f, 30.5f);
    EXPECT_NEAR(tool()->strokeBrush.width, 5.0f, 1e-4);
    EXPECT_TRUE(sameBytes(key(), expected));
    EXPECT_EQ(pixelOf(key(), 98, 30)[3], 255);

    doc()->undoStack.undo();
    click(50.5f, 30.5f);
    expected = blank;
    dab(&expected, 50.5f, 30.5f);
    EXPECT_TRUE(sameBytes(key(), expected));

    // Both axes: a dab at the corner shows in all four corners.
    doc()->undoStack.undo();
    setTiling(3);
    click(1.5f, 1.5f);
    for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 59}, {99, 59}})
        EXPECT_EQ(pixelOf(key(), x, y)[3], 255) << x << "," << y;
}

// Hovering shows a click's result in the preview only: the layer, the history and the
// document's preview pairs are as before afterwards.
TEST_F(PaintTools, HoverPreviewsWithoutTouchingTheLayer)
{
    make(64, 48, ColorRGBAd{0, 0, 0, 0});
    for (int id : {CANVAS_TOOL_PAINT, CANVAS_TOOL_FILL}) {
        select(id);
        qtPaintTool* t = tool();
        const IntImage before = key();
        const uint64_t revision = doc()->revision;
        int emits = 0, previews = 0;
        QRect last;
        const QMetaObject::Connection c = QObject::connect(t, &qtPaintTool::changedDrawingRect, [&](QRect r) {
            ++emits;
            last = r;
        });
        const QMetaObject::Connection p = QObject::connect(
            t, &qtPaintTool::previewChanged, [&](const DocumentLayer* target, const DocumentLayer* preview, QRect) {
                ++previews;
                EXPECT_EQ(target, layer);
                EXPECT_EQ(preview, t->previewLayer);
            });
        drag(20.5f, 20.5f, Qt::NoButton);
        drag(21.5f, 20.5f, Qt::NoButton);
        QObject::disconnect(c);
        QObject::disconnect(p);
        // The second fill hover lies in the region the first filled: the preview stays.
        EXPECT_EQ(emits, id == CANVAS_TOOL_FILL ? 1 : 2);
        EXPECT_EQ(previews, id == CANVAS_TOOL_FILL ? 1 : 2);
        // The rectangle is the brush's (radius 3 around the two points), the fill's the region's
        // bounds: here the empty picture.
        if (id == CANVAS_TOOL_FILL) {
            EXPECT_EQ(last, QRect(0, 0, 64, 48));
        } else {
            EXPECT_TRUE(last.contains(QRect(17, 17, 8, 7))) << last.x() << " " << last.y() << " " << last.width();
            EXPECT_LT(last.width(), 20);
        }
        // The canvas shows the preview; the document is untouched, not even noted.
        ASSERT_NE(canvas->activeOverlay(), nullptr);
        EXPECT_EQ(canvas->activeOverlay()->target, layer);
        uint8_t shown[4];
        canvas->renderImage->getPixel8(20, 20, shown);
        EXPECT_EQ((Px{shown[0], shown[1], shown[2], shown[3]}), (Px{255, 0, 0, 255}));
        canvas->renderImage->getPixel8(60, 40, shown);
        EXPECT_EQ(shown[3], id == CANVAS_TOOL_FILL ? 255 : 0) << "the fill hover shows the flood";
        EXPECT_EQ(pixelOf(*t->previewImage->image, 20, 20), (Px{255, 0, 0, 255}));
        EXPECT_TRUE(sameBytes(key(), before));
        EXPECT_EQ(doc()->revision, revision);
        EXPECT_EQ(history(), 0);
        // The preview's bounds are those of its pixels.
        FrameImageDataBitmap check(*t->previewImage->image);
        EXPECT_EQ(t->previewImage->minX, check.minX);
        EXPECT_EQ(t->previewImage->maxX, check.maxX);
        EXPECT_EQ(t->previewImage->minY, check.minY);
        EXPECT_EQ(t->previewImage->maxY, check.maxY);
    }
}

// The fill hover changes the canvas only over the bounds of the regions it filled and takes
// off: inside a walled box just the box, within the region it filled last nothing at all, and
// the picture shown is always the one a full composition gives.
TEST_F(PaintTools, FillHoverComposesTheFilledRegionsOnly)
{
    make(64, 48, ColorRGBAd{0, 0, 0, 0});
    const uint8_t wall[4] = {0, 0, 255, 255};
    for (int i = 20; i <= 30; ++i)
        for (const auto& xy : {std::pair<int, int>{i, 20}, {i, 30}, {20, i}, {30, i}})
            key().setPixel8(xy.first, xy.second, wall);
    static_cast<FrameImageDataBitmap*>(layer->imageAt(-1))->updateBounds();
    canvas->renderDocument(true);
    const IntImage before = key();
    select(CANVAS_TOOL_FILL);
    std::vector<QRect> regions;
    const QMetaObject::Connection c = QObject::connect(
        tool(), &qtPaintTool::previewChanged,
        [&](const DocumentLayer*, const DocumentLayer* preview, QRect r) { regions.push_back(preview ? r : QRect()); });
    const uint64_t full = canvas->fullCompositions, region = canvas->regionCompositions;
    auto shownEqualsFull = [&] {
        IntImage expected(64, 48, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        doc()->renderFrame(&expected, false, FrameTime(), nullptr, canvas->activeOverlay());
        return sameBytes(*canvas->renderImage, expected);
    };
    // The regions announced are the filled bounds (united with the last preview's) in document
    // pixels, rounded out by a pixel.
    const struct {
        float x, y;
        QRect region;  // null: no preview change
    } steps[] = {
        {25.5f, 25.5f, QRect(20, 20, 11, 11)},  // inside the box (21..29) and a pixel around
        {27.5f, 23.5f, QRect()},                // the same region
        {5.5f, 5.5f, QRect(-1, -1, 66, 50)},    // outside: the box taken off, the outside filled
        {60.5f, 40.5f, QRect()},                // the same outside region
        {25.5f, 26.5f, QRect(-1, -1, 66, 50)},  // back in the box
        {20.5f, 25.5f, QRect(19, 19, 13, 13)},  // on the wall: the box off, the wall filled
    };
    for (const auto& step : steps) {
        regions.clear();
        drag(step.x, step.y, Qt::NoButton);
        if (step.region.isNull()) {
            EXPECT_TRUE(regions.empty()) << step.x << "," << step.y;
        } else {
            ASSERT_EQ(regions.size(), 1u) << step.x << "," << step.y;
            EXPECT_EQ(regions[0], step.region) << step.x << "," << step.y;
        }
        EXPECT_TRUE(shownEqualsFull()) << step.x << "," << step.y;
    }
    QObject::disconnect(c);
    EXPECT_EQ(canvas->fullCompositions, full) << "a fill hover composes regions only";
    EXPECT_EQ(canvas->regionCompositions, region + 4);
    uint8_t shown[4];
    canvas->renderImage->getPixel8(25, 20, shown);
    EXPECT_EQ((Px{shown[0], shown[1], shown[2], shown[3]}), (Px{255, 0, 0, 255})) << "the wall shows the fill";
    EXPECT_TRUE(sameBytes(key(), before)) << "the layer itself is untouched";
    EXPECT_EQ(history(), 0);
}

// A rotated, non-uniformly scaled, moved layer is painted in its own pixels: the stroke equals
// the rasteriser fed with the canvas points through the inverse layer matrix.
TEST_F(PaintTools, TransformedLayerIsPaintedInItsOwnSpace)
{
    make(64, 48, ColorRGBAd{0, 0, 0, 0});
    LayerTransform t;
    t.rotation = 30.0f;
    t.scaleX = 2.0f;
    t.scaleY = 1.5f;
    t.x = 3.0f;
    t.y = -2.0f;
    layer->setTransformKey(t, 0);
    select(CANVAS_TOOL_PAINT, 2.0f);
    const IntImage blank = key();
    press(20.5f, 20.5f);
    drag(30.5f, 26.5f);
    release(30.5f, 26.5f);

    const MatrixOld m = layerTransformMatrix(t, layer->currentCentre());
    MatrixOld inv;
    ASSERT_TRUE(qtCanvasTool::invertAffine(m, &inv));
    auto map = [&](float x, float y) {
        return Vec3{inv.m0 * x + inv.m4 * y + inv.m12, inv.m1 * x + inv.m5 * y + inv.m13, 0.0f};
    };
    const float radius = tool()->strokeBrush.width * std::sqrt(inv.m4 * inv.m4 + inv.m5 * inv.m5);
    IntImage expected = blank;
    IntImage::drawPolyline(&expected, {map(20.5f, 20.5f), map(20.5f, 20.5f)}, ColorRGBAd{1, 0, 0, 1}, radius,
                           DRAW_MODE_NORMAL);
    IntImage::drawPolyline(&expected, {map(20.5f, 20.5f), map(30.5f, 26.5f)}, ColorRGBAd{1, 0, 0, 1}, radius,
                           DRAW_MODE_NORMAL);
    EXPECT_FALSE(sameBytes(key(), blank));
    EXPECT_TRUE(sameBytes(key(), expected));

    // Scale 0: no pixels to paint into, no inf or NaN anywhere, still one (empty) step.
    t.scaleX = 0.0f;
    layer->setTransformKey(t, 0);
    const IntImage painted = key();
    click(25.5f, 25.5f);
    EXPECT_TRUE(sameBytes(key(), painted));
}

TEST_F(PaintTools, UnsuitableLayersPaintNothingAndSayWhy)
{
    make(64, 48, ColorRGBAd{0, 0, 1, 1});
    select(CANVAS_TOOL_PAINT);
    const IntImage before = key();
    struct Case {
        const char* name;
        std::function<void()> setUp;
        const char* word;
    } cases[] = {
        {"none", [&] { doc()->currentLayer_ = nullptr; }, "no current layer"},
        {"master", [&] { doc()->setCurrentLayer(&doc()->master); }, "master"},
        {"hidden", [&] { layer->frames.at(0)->visible = false; }, "hidden"},
        {"reference", [&] { layer->reference = true; }, "reference"},
        {"vector", [&] { doc()->addVectorLayer(1, 0, 0, 1); }, "pixel layers"},
    };
    // The tools report through the boxes they were handed, not the unowned ones.
    MessageBoxes handed;
    canvas->toolManager->setMessageBoxes(&handed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc()->setCurrentLayer(layer);
        layer->frames.at(0)->visible = true;
        layer->reference = false;
        c.setUp();
        const int entries = history();
        uitest::ScriptedMessageBoxes boxes(handed, {0});
        press(20.5f, 20.5f);
        drag(25.5f, 20.5f);
        EXPECT_TRUE(boxes.requests().empty()) << "never during the drag";
        release(25.5f, 20.5f);
        ASSERT_EQ(boxes.requests().size(), 1u);
        EXPECT_EQ(boxes.requests()[0].parent, tool());
        EXPECT_TRUE(boxes.requests()[0].text.contains(c.word, Qt::CaseInsensitive))
            << boxes.requests()[0].text.toStdString();
        EXPECT_TRUE(sameBytes(key(), before));
        EXPECT_EQ(history(), entries);
        EXPECT_EQ(doc()->pendingCommand, nullptr);
    }
}

// Undo, then pan with the middle button: the redo survives. So does a middle press with the
// shapes tool.
TEST_F(PaintTools, PanningKeepsTheRedo)
{
    make(64, 48, ColorRGBAd{0, 0, 1, 1});
    select(CANVAS_TOOL_PAINT);
    click(20.5f, 20.5f);
    doc()->undoStack.undo();
    ASSERT_EQ(doc()->undoStack.redoList.count(), 1);
    for (int id : {CANVAS_TOOL_PAINT, CANVAS_TOOL_SHAPES}) {
        canvas->selectTool(id, 0);
        for (Qt::MouseButton b : {Qt::MiddleButton, Qt::RightButton}) {
            if (id == CANVAS_TOOL_PAINT && b == Qt::RightButton)
                continue;  // a right press starts a line, that is covered elsewhere
            press(20.5f, 20.5f, b);
            drag(30.5f, 25.5f, b);
            release(30.5f, 25.5f, b);
            EXPECT_EQ(doc()->undoStack.redoList.count(), 1) << id << " " << int(b);
            EXPECT_EQ(history(), 0);
        }
    }
}

// Out-of-range channels (HSV input is not clamped) are clamped, not wrapped to 0.
TEST_F(PaintTools, ChannelsAboveRangeAreClamped)
{
    make(32, 32, ColorRGBAd{0, 0, 0, 0});
    select(CANVAS_TOOL_PAINT);
    setPaint(TWRGBColor(256.0f, -3.0f, 255.9f, 300.0f));
    click(10.5f, 10.5f);
    EXPECT_EQ(pixelOf(key(), 10, 10), (Px{255, 0, 255, 255}));
}

// The layer's bounds after strokes of every kind equal a full scan of its pixels.
TEST_F(PaintTools, StrokeBoundsMatchAFullScan)
{
    make(80, 60, ColorRGBAd{0, 0, 0, 0});
    for (int id : {CANVAS_TOOL_PAINT, CANVAS_TOOL_ERASE, CANVAS_TOOL_MASK_PAINT, CANVAS_TOOL_PAINT}) {
        select(id, 4.0f);
        press(10.5f, 10.5f);
        drag(40.5f, 30.5f);
        drag(70.5f, 50.5f);
        // Compare mid-stroke, before the release's own scan.
        auto* content = static_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
        FrameImageDataBitmap check(*content->image);
        EXPECT_EQ(content->minX, check.minX) << id;
        EXPECT_EQ(content->maxX, check.maxX) << id;
        EXPECT_EQ(content->minY, check.minY) << id;
        EXPECT_EQ(content->maxY, check.maxY) << id;
        release(70.5f, 50.5f);
    }
}

// The rectangle method against a full scan, on random changes of both kinds, at both depths.
TEST(FrameBounds, ChangedRectangleGivesTheFullScanResult)
{
    for (int depth : {int(IntImage::INT_IMG_8), int(IntImage::INT_IMG_16)}) {
        SCOPED_TRACE(depth);
        std::mt19937 rng(7);
        IntImage img(40, 30, IntImage::INT_IMG_RGBA, depth);
        img.fill(ColorRGBAd{0, 0, 0, 0}, false);
        FrameImageDataBitmap bitmap(img);
        for (int step = 0; step < 400; ++step) {
            const int x = int(rng() % 44) - 2, y = int(rng() % 34) - 2;
            const int w = int(rng() % 12), h = int(rng() % 12);
            const bool erase = rng() % 3 == 0;
            if (!erase && rng() % 2 == 0) {
                // A few lone pixels somewhere in the rectangle: rows with gaps and lone ends.
                for (int k = 0; k < 3 && w > 0 && h > 0; ++k) {
                    const int px = x + int(rng() % unsigned(w)), py = y + int(rng() % unsigned(h));
                    const uint8_t grey[4] = {9, 9, 9, 9};
                    if (px >= 0 && py >= 0 && px < 40 && py < 30)
                        bitmap.image->setPixel8(px, py, grey);
                }
            } else {
                bitmap.image->fillRect(x, y, w, h, ColorRGBAd{1, 1, 1, 1}, erase ? DRAW_MODE_ERASE : DRAW_MODE_NORMAL);
            }
            bitmap.updateBoundsInRect(x, y, x + w - 1, y + h - 1, erase);
            FrameImageDataBitmap check(*bitmap.image);
            ASSERT_EQ(bitmap.minX, check.minX) << step;
            ASSERT_EQ(bitmap.maxX, check.maxX) << step;
            ASSERT_EQ(bitmap.minY, check.minY) << step;
            ASSERT_EQ(bitmap.maxY, check.maxY) << step;
        }
    }
}

// Destroyed after its document, with the clearing call first: clean under ASan.
TEST(PaintToolLifetime, DestroyedAfterItsDocument)
{
    auto doc = std::make_unique<Document>(32, 32);
    IntImage img(32, 32, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("l"));
    doc->insertLayer(layer, TWString(""));
    doc->setCurrentLayer(layer);
    auto tool = std::make_unique<qtPaintTool>(nullptr);
    tool->activateTool(doc.get());
    TWArray<Point2f> pts;
    pts.append(Point2f{5, 5});
    tool->prepareStrokeBrush(doc.get(), MatrixOld());
    bool taken = false;
    QObject::connect(tool.get(), &qtPaintTool::previewChanged,
                     [&](const DocumentLayer*, const DocumentLayer* preview, QRect) { taken = preview == nullptr; });
    tool->paintStrokeSegment(&tool->strokeBrush, pts, true);
    tool->setDocument(nullptr, MatrixOld());
    EXPECT_TRUE(taken) << "letting go of the document takes the preview off";
    doc.reset();
    tool->deactivateTool();
    tool.reset();
}

}  // namespace

}  // namespace painttool_test
