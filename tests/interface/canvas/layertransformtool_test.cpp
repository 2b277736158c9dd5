// The layer transform tool, driven by mouse events through the canvas: what a press grabs, how
// each drag changes the current layer and carries its descendants, the Shift constraints, the
// pivot, guards on the pivot itself, one undo step per drag, and the frame it draws.

#include <cmath>
#include <string>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "document/document_ops_support.h"
#include "interface/canvas/layer_tool_fixture.h"
#include "interface/canvas/layertransformtool.h"

using layertooltest::pixelHash;

namespace {

constexpr double kPi = 3.14159265358979323846;

class TransformTool : public layertooltest::LayerToolCanvas {
protected:
    qtLayerTransformTool* tool = nullptr;
    DocumentLayer* layer = nullptr;  // 60 x 80 at (20, 10): widget (140, 70)-(260, 230), pivot (200, 150)

    void SetUp() override
    {
        LayerToolCanvas::SetUp();
        canvas->selectTool(CANVAS_TOOL_TRANSFORM, 0);
        tool = canvas->toolManager->transformTool;
    }

    void makeLayer(int px0 = 0, int py0 = 0, int px1 = -1, int py1 = -1)
    {
        layer = addBitmap("L", 60, 80, 20.0f, 10.0f, nullptr, 0.0f, 1.0f, 1.0f, px0, py0, px1, py1);
        doc()->setCurrentLayer(layer);
        showHandles();
    }

    // A paint of the canvas places the handles, as before any real press.
    void showHandles()
    {
        canvas->repaint();
        ASSERT_TRUE(tool->overlayVisible);
    }

    static QPoint at(const Point2f& p) { return QPoint(int(std::lround(p.x)), int(std::lround(p.y))); }

    // Every value of every layer's transform keys is finite, and no scale is 0.
    void expectFiniteTransforms()
    {
        const TWArray<DocumentLayer*> all = doc()->allLayers(false);
        for (int i = 0; i < all.count(); ++i) {
            DocumentLayer* l = *all.at(i);
            for (int f = 0; f < l->frames.count(); ++f) {
                const LayerTransform& t = l->frames.at(f)->transform;
                for (float v : {t.x, t.y, t.z, t.rotation, t.scaleX, t.scaleY, t.scaleZ})
                    EXPECT_TRUE(std::isfinite(v)) << l->name.c_str() << " frame " << f;
                EXPECT_NE(t.scaleX, 0.0f) << l->name.c_str();
                EXPECT_NE(t.scaleY, 0.0f) << l->name.c_str();
            }
            EXPECT_TRUE(std::isfinite(l->pivot().x) && std::isfinite(l->pivot().y)) << l->name.c_str();
        }
    }
};

}  // namespace

TEST_F(TransformTool, HandlesSitOnTheLayerAndTheStemKeepsItsScreenLength)
{
    makeLayer();
    EXPECT_EQ(at(tool->imageCorner[0]), QPoint(140, 70));
    EXPECT_EQ(at(tool->imageCorner[2]), QPoint(260, 230));
    EXPECT_EQ(at(tool->cornerHandle[3]), QPoint(260, 230));
    EXPECT_EQ(at(tool->edgeHandle[0]), QPoint(140, 150));
    EXPECT_EQ(at(tool->edgeHandle[3]), QPoint(200, 230));
    EXPECT_EQ(at(tool->pivotHandle), QPoint(200, 150));
    EXPECT_EQ(at(tool->stemStart), QPoint(200, 70));
    // 40 layer units above would be 80 widget pixels at this zoom; the stem stays 40 long.
    EXPECT_EQ(at(tool->rotationHandle), QPoint(200, 30));

    // Turned by 90 degrees and scaled down, the stem still measures 40 and points the layer's up.
    LayerTransform t = transformOf(layer);
    t.rotation = 90.0f;
    t.scaleX = t.scaleY = 0.25f;
    layer->setTransformKey(t, 0);
    showHandles();
    const double len =
        std::hypot(tool->rotationHandle.x - tool->stemStart.x, tool->rotationHandle.y - tool->stemStart.y);
    EXPECT_NEAR(len, 40.0, 1e-3);
    const double upX = tool->stemStart.x - tool->edgeHandle[3].x, upY = tool->stemStart.y - tool->edgeHandle[3].y;
    const double cosine =
        ((tool->rotationHandle.x - tool->stemStart.x) * upX + (tool->rotationHandle.y - tool->stemStart.y) * upY) /
        (len * std::hypot(upX, upY));
    EXPECT_NEAR(cosine, 1.0, 1e-4);
}

TEST_F(TransformTool, APressGrabsInPriorityOrderElsePicksElsePans)
{
    makeLayer();
    DocumentLayer* other = addBitmap("B", 20, 20, 120.0f, 20.0f);  // widget (340, 90)-(380, 130)
    const struct {
        const char* name;
        QPoint press;
        bool rotating, scalingX, scalingY, movingPivot, moving, answer;
        DocumentLayer* current;  // null: the layer
    } rows[] = {
        {"rotation handle", {200, 33}, true, false, false, false, false, true, nullptr},
        {"corner", {257, 73}, false, true, true, false, false, true, nullptr},
        {"right edge", {255, 152}, false, true, false, false, false, true, nullptr},
        {"top edge", {202, 74}, false, false, true, false, false, true, nullptr},
        {"pivot", {204, 147}, false, false, false, true, false, true, nullptr},
        {"body", {160, 100}, false, false, false, false, true, true, nullptr},
        {"another layer: picked and moved", {360, 110}, false, false, false, false, true, true, other},
        {"empty canvas", {480, 360}, false, false, false, false, false, false, nullptr},
    };
    for (const auto& r : rows) {
        doc()->setCurrentLayer(layer);
        showHandles();
        QSignalSpy changedLayer(tool, &qtLayerTransformTool::changedCurrentLayer);
        QMouseEvent ev(QEvent::MouseButtonPress, QPointF(r.press), QPointF(r.press), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
        const bool answer = tool->toolMousePressEvent(&ev, doc(), canvas->view.matrix);
        EXPECT_EQ(answer, r.answer) << r.name;
        EXPECT_EQ(tool->rotating, r.rotating) << r.name;
        EXPECT_EQ(tool->scalingX, r.scalingX) << r.name;
        EXPECT_EQ(tool->scalingY, r.scalingY) << r.name;
        EXPECT_EQ(tool->movingPivot, r.movingPivot) << r.name;
        EXPECT_EQ(tool->moving, r.moving) << r.name;
        EXPECT_EQ(tool->pressed, r.answer) << r.name;
        EXPECT_EQ(doc()->currentLayer(), r.current ? r.current : layer) << r.name;
        EXPECT_EQ(changedLayer.count(), r.current ? 1 : 0) << r.name;
        release(r.press);
        tool->pressed = false;
    }

    // Ties. A 4 x 4 layer is 8 widget pixels wide, (400, 290)-(408, 298): a press on its corner is
    // also within reach of two edge handles and the pivot. A flat 40 x 5 layer, (140, 270)-(220, 280),
    // has its top and bottom edge handles 5 px from its pivot and its corners far away.
    DocumentLayer* tiny = addBitmap("tiny", 4, 4, 150.0f, 120.0f);
    DocumentLayer* flat = addBitmap("flat", 40, 5, 20.0f, 110.0f);
    const struct {
        const char* name;
        DocumentLayer* layer;
        QPoint press;
        bool scalingX, scalingY, movingPivot;
    } ties[] = {
        {"corner over edges and pivot", tiny, {408, 290}, true, true, false},
        {"edge over pivot", flat, {180, 272}, false, true, false},
        {"edges over the pivot between them", flat, {180, 275}, false, true, false},
        {"pivot over body", flat, {185, 275}, false, false, true},
    };
    for (const auto& r : ties) {
        doc()->setCurrentLayer(r.layer);
        showHandles();
        press(r.press);
        EXPECT_EQ(tool->scalingX, r.scalingX) << r.name;
        EXPECT_EQ(tool->scalingY, r.scalingY) << r.name;
        EXPECT_EQ(tool->movingPivot, r.movingPivot) << r.name;
        EXPECT_FALSE(tool->moving) << r.name;
        release(r.press);
        tool->pressed = false;
    }

    // The rotation handle wins over a corner equally near (placed there by hand: a 40 px stem
    // keeps them apart on any real layer).
    doc()->setCurrentLayer(layer);
    showHandles();
    tool->rotationHandle = {tool->cornerHandle[1].x + 4.0f, tool->cornerHandle[1].y};
    press(at(Point2f{tool->cornerHandle[1].x + 2.0f, tool->cornerHandle[1].y}));
    EXPECT_TRUE(tool->rotating);
    EXPECT_FALSE(tool->scalingX || tool->scalingY);
    release(at(Point2f{tool->cornerHandle[1].x + 2.0f, tool->cornerHandle[1].y}));
}

TEST_F(TransformTool, ACornerDragScalesBothAxesAboutThePivotAndCarriesTheChildren)
{
    // Painted only in the top-left quarter: content (0, 0)-(30, 40), so the pivot (15, 20) is not
    // the matrix centre (30, 40). Pivot: canvas (35, 30), widget (170, 110); the content corner
    // (30, 40): canvas (50, 50), widget (200, 150), 50 px from the pivot.
    makeLayer(0, 0, 30, 40);
    DocumentLayer* child = addBitmap("child", 10, 10, 60.0f, 40.0f, layer, 30.0f);
    doc()->setCurrentLayer(layer);
    showHandles();
    ASSERT_EQ(at(tool->pivotHandle), QPoint(170, 110));
    ASSERT_EQ(at(tool->cornerHandle[3]), QPoint(200, 150));

    const QPointF pivot = canvasOf(layer, 15.0f, 20.0f);
    const QPointF before[3] = {canvasOf(layer, 0, 0), canvasOf(layer, 60, 80), canvasOf(layer, 7, 33)};
    const QPointF childBefore[2] = {canvasOf(child, 0, 0), canvasOf(child, 10, 3)};
    const uint64_t pixels = pixelHash(layer);
    const FrameImageData* content = layer->imageAt(-1);

    // 50 -> 75 px from the pivot along the diagonal, in three steps: x 1.5 overall.
    drag({{200, 150}, {206, 158}, {209, 162}, {215, 170}});

    const LayerTransform t = transformOf(layer);
    EXPECT_NEAR(t.scaleX, 1.5f, 1e-5);
    EXPECT_NEAR(t.scaleY, 1.5f, 1e-5);
    // A similarity about the pivot: every point moves to pivot + 1.5 (point - pivot).
    const QPointF after[3] = {canvasOf(layer, 0, 0), canvasOf(layer, 60, 80), canvasOf(layer, 7, 33)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(after[i].x(), pivot.x() + 1.5 * (before[i].x() - pivot.x()), 1e-3) << i;
        EXPECT_NEAR(after[i].y(), pivot.y() + 1.5 * (before[i].y() - pivot.y()), 1e-3) << i;
    }
    const QPointF childAfter[2] = {canvasOf(child, 0, 0), canvasOf(child, 10, 3)};
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(childAfter[i].x(), pivot.x() + 1.5 * (childBefore[i].x() - pivot.x()), 1e-3) << i;
        EXPECT_NEAR(childAfter[i].y(), pivot.y() + 1.5 * (childBefore[i].y() - pivot.y()), 1e-3) << i;
    }
    EXPECT_NEAR(transformOf(child).rotation, 30.0f, 1e-4);
    // Only the key changed: the same content, the same pixels.
    EXPECT_EQ(layer->imageAt(-1), content);
    EXPECT_EQ(pixelHash(layer), pixels);
}

TEST_F(TransformTool, AnEdgeScalesOneAxisAndTurnedChildrenScaleAlongTheirMatchingAxis)
{
    // Right edge (260, 150) and bottom edge (200, 230), both 60 or 80 px from the pivot (200, 150).
    const struct {
        const char* name;
        QPoint from, to;
        bool alongX;
    } edges[] = {
        {"right edge", {260, 150}, {290, 150}, true},    // 60 -> 90: x 1.5
        {"bottom edge", {200, 230}, {200, 270}, false},  // 80 -> 120: x 1.5
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(e.name);
        if (layer)
            delete doc()->master.detachDescendant(layer);
        makeLayer();
        DocumentLayer* c0 = addBitmap("c0", 10, 6, 30.0f, 20.0f, layer, 0.0f);
        DocumentLayer* c90 = addBitmap("c90", 10, 6, 50.0f, 60.0f, layer, 90.0f);
        DocumentLayer* c10 = addBitmap("c10", 10, 6, 30.0f, 60.0f, layer, 10.0f);
        DocumentLayer* c350 = addBitmap("c350", 10, 6, 60.0f, 20.0f, layer, 350.0f);
        doc()->setCurrentLayer(layer);
        showHandles();
        const QPointF p = canvasOf(layer, 30.0f, 40.0f);  // the pivot, canvas (50, 50)
        auto stretched = [&](QPointF q) {
            return e.alongX ? QPointF(p.x() + 1.5 * (q.x() - p.x()), q.y())
                            : QPointF(q.x(), p.y() + 1.5 * (q.y() - p.y()));
        };
        const QPointF layerCorner = canvasOf(layer, 60, 80);
        const QPointF c0Corner = canvasOf(c0, 10, 6), c90Corner = canvasOf(c90, 10, 6);

        drag({e.from, QPoint((e.from.x() + e.to.x()) / 2, (e.from.y() + e.to.y()) / 2), e.to});

        const LayerTransform t = transformOf(layer);
        EXPECT_NEAR(t.scaleX, e.alongX ? 1.5f : 1.0f, 1e-5);
        EXPECT_NEAR(t.scaleY, e.alongX ? 1.0f : 1.5f, 1e-5);
        // The layer and its parallel and perpendicular children stretch along one canvas axis.
        for (auto [got, want] : {std::pair{canvasOf(layer, 60, 80), stretched(layerCorner)},
                                 std::pair{canvasOf(c0, 10, 6), stretched(c0Corner)},
                                 std::pair{canvasOf(c90, 10, 6), stretched(c90Corner)}}) {
            EXPECT_NEAR(got.x(), want.x(), 2e-3);
            EXPECT_NEAR(got.y(), want.y(), 2e-3);
        }
        // The child turned 90 degrees scales along its own other axis.
        EXPECT_NEAR(transformOf(c90).scaleX, e.alongX ? 1.0f : 1.5f, 1e-5);
        EXPECT_NEAR(transformOf(c90).scaleY, e.alongX ? 1.5f : 1.0f, 1e-5);
        // 350 against 0 is a turn of 10: t = 1 - 10 / 90 = 0.8889, the same as the 10 degree
        // child. The two steps have ratios 1.25 and 1.2; each scales by 1 + (h - 1) t along the
        // dragged axis and 1 + (h - 1)(1 - t) across it.
        const float t10 = 1.0f - 10.0f / 90.0f;
        const float along = (1.0f + 0.25f * t10) * (1.0f + 0.2f * t10);
        const float across = (1.0f + 0.25f * (1.0f - t10)) * (1.0f + 0.2f * (1.0f - t10));
        for (DocumentLayer* c : {c10, c350}) {
            EXPECT_NEAR(transformOf(c).scaleX, e.alongX ? along : across, 1e-4) << c->name.c_str();
            EXPECT_NEAR(transformOf(c).scaleY, e.alongX ? across : along, 1e-4) << c->name.c_str();
        }
    }
}

TEST_F(TransformTool, TheAxisShareReducesTheAngleModulo360)
{
    const struct {
        float degrees, share;
    } rows[] = {{0, 1},   {10, 0.888889f}, {-10, 0.888889f}, {350, 0.888889f}, {-350, 0.888889f}, {90, 0},
                {270, 0}, {180, 1},        {190, 0.888889f}, {720, 1},         {45, 0.5f}};
    for (const auto& r : rows)
        EXPECT_NEAR(qtLayerTransformTool::sameAxisShare(r.degrees), r.share, 1e-5) << r.degrees;
}

TEST_F(TransformTool, RotationFollowsThePointerAndShiftSnapsTo15Degrees)
{
    const struct {
        double turn;  // degrees, clockwise on screen
        Qt::KeyboardModifiers modifiers;
        float expected;
        float tolerance;
    } rows[] = {
        {22.0, Qt::ShiftModifier, 15.0f, 0.0f},   {23.0, Qt::ShiftModifier, 30.0f, 0.0f},
        {-22.0, Qt::ShiftModifier, -15.0f, 0.0f}, {22.0, Qt::NoModifier, 22.0f, 0.3f},
        {100.0, Qt::NoModifier, 100.0f, 0.3f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.turn);
        if (layer)
            delete doc()->master.detachDescendant(layer);
        makeLayer();
        DocumentLayer* child = addBitmap("child", 10, 10, 70.0f, 70.0f, layer, 5.0f);
        doc()->setCurrentLayer(layer);
        showHandles();
        // The rotation handle (200, 30) is 120 px above the pivot (200, 150).
        const double a = r.turn * kPi / 180.0;
        const QPoint to(int(std::lround(200.0 + 120.0 * std::sin(a))), int(std::lround(150.0 - 120.0 * std::cos(a))));
        const QPointF childPivot = canvasOf(child, child->pivot().x, child->pivot().y);
        press(QPoint(200, 30), Qt::LeftButton, r.modifiers);
        move(QPoint(205, 31), Qt::LeftButton, r.modifiers);
        move(to, Qt::LeftButton, r.modifiers);
        release(to, Qt::LeftButton, r.modifiers);

        const float rotation = transformOf(layer).rotation;
        if (r.tolerance == 0.0f)
            EXPECT_FLOAT_EQ(rotation, r.expected);
        else
            EXPECT_NEAR(rotation, r.expected, r.tolerance);
        // The child turned by the same amount about the layer's pivot.
        EXPECT_NEAR(transformOf(child).rotation, 5.0f + rotation, 1e-3);
        const QPointF p(50.0, 50.0);
        const double c = std::cos(rotation * kPi / 180.0), s = std::sin(rotation * kPi / 180.0);
        const QPointF d = childPivot - p;
        const QPointF childPivotAfter = canvasOf(child, child->pivot().x, child->pivot().y);
        // On screen (y down) the layer turns the way the pointer went: clockwise for a positive turn.
        EXPECT_NEAR(childPivotAfter.x(), p.x() + c * d.x() - s * d.y(), 1e-3);
        EXPECT_NEAR(childPivotAfter.y(), p.y() + s * d.x() + c * d.y(), 1e-3);
        if (r.modifiers == Qt::NoModifier) {
            showHandles();
            const double hx = tool->rotationHandle.x - tool->pivotHandle.x,
                         hy = tool->rotationHandle.y - tool->pivotHandle.y;
            const double px = to.x() - 200.0, py = to.y() - 150.0;
            EXPECT_NEAR((hx * px + hy * py) / (std::hypot(hx, hy) * std::hypot(px, py)), 1.0, 1e-4);
        }
    }
}

TEST_F(TransformTool, MovesFollowThePointerAndShiftKeepsOneAxis)
{
    const struct {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        std::vector<QPoint> path;  // from (160, 100); 2 widget px per canvas px
        float dx, dy;              // expected canvas displacement
    } rows[] = {
        {"free", Qt::NoModifier, {{160, 100}, {170, 101}, {190, 103}, {220, 110}}, 30.0f, 5.0f},
        {"shift (+30, +5): horizontal only",
         Qt::ShiftModifier,
         {{160, 100}, {170, 101}, {190, 103}, {220, 110}},
         30.0f,
         0.0f},
        {"shift (+5, +20): vertical only",
         Qt::ShiftModifier,
         {{160, 100}, {161, 104}, {165, 120}, {170, 140}},
         0.0f,
         20.0f},
        // The pointer goes on down to (+30, +75): the lock turns to the vertical axis and the
        // whole way down counts, also the part made while the horizontal lock held.
        {"shift, the lock turns",
         Qt::ShiftModifier,
         {{160, 100}, {190, 103}, {220, 110}, {220, 180}, {220, 250}},
         0.0f,
         75.0f},
        // ... and back to horizontal once the pointer is further right than down.
        {"shift, the lock turns back",
         Qt::ShiftModifier,
         {{160, 100}, {220, 110}, {220, 180}, {220, 250}, {400, 250}},
         120.0f,
         0.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (layer)
            delete doc()->master.detachDescendant(layer);
        makeLayer();
        DocumentLayer* child = addBitmap("child", 10, 10, 70.0f, 70.0f, layer, 25.0f, 2.0f, 1.0f);
        DocumentLayer* grandchild = addBitmap("grandchild", 4, 4, 10.0f, 90.0f, child);
        doc()->setCurrentLayer(layer);
        showHandles();
        const LayerTransform c0 = transformOf(child), g0 = transformOf(grandchild);
        press(r.path.front(), Qt::LeftButton, r.modifiers);
        for (size_t i = 1; i < r.path.size(); ++i)
            move(r.path[i], Qt::LeftButton, r.modifiers);
        release(r.path.back(), Qt::LeftButton, r.modifiers);
        const LayerTransform t = transformOf(layer);
        EXPECT_NEAR(t.x, 20.0f + r.dx, 1e-4);
        EXPECT_NEAR(t.y, 10.0f + r.dy, 1e-4);
        EXPECT_NEAR(transformOf(child).x, c0.x + r.dx, 1e-4);
        EXPECT_NEAR(transformOf(child).y, c0.y + r.dy, 1e-4);
        EXPECT_NEAR(transformOf(grandchild).x, g0.x + r.dx, 1e-4);
        EXPECT_NEAR(transformOf(grandchild).y, g0.y + r.dy, 1e-4);
        EXPECT_FLOAT_EQ(transformOf(child).rotation, 25.0f);
    }
}

TEST_F(TransformTool, APivotDragStoresACustomPivotAndLeavesTheLayerInPlace)
{
    makeLayer();
    const LayerTransform t0 = transformOf(layer);
    drag({{200, 150}, {210, 155}, {220, 160}});
    // Widget (220, 160) -> canvas (60, 55) -> layer (40, 45).
    EXPECT_TRUE(layer->hasCustomPivot);
    EXPECT_NEAR(layer->customPivot.x, 40.0f, 1e-4);
    EXPECT_NEAR(layer->customPivot.y, 45.0f, 1e-4);
    const LayerTransform t = transformOf(layer);
    EXPECT_EQ(t.x, t0.x);
    EXPECT_EQ(t.y, t0.y);
    showHandles();
    EXPECT_EQ(at(tool->pivotHandle), QPoint(220, 160));
    // The next corner drag scales about the new pivot: 40 -> 60 px along x from (220, 160).
    drag({{260, 230}, {290, 260}});  // corner (260, 230): offset (40, 70) -> (70, 100)
    const double h = std::hypot(70.0, 100.0) / std::hypot(40.0, 70.0);
    EXPECT_NEAR(transformOf(layer).scaleX, h, 1e-4);
    const QPointF p = canvasOf(layer, 40.0f, 45.0f);
    EXPECT_NEAR(p.x(), 60.0, 1e-3);
    EXPECT_NEAR(p.y(), 55.0, 1e-3);
}

TEST_F(TransformTool, ScalingOntoOrFromThePivotKeepsEveryValueFinite)
{
    // Through the pivot and out again: the steps on the pivot are skipped, and the scale is the
    // final distance over the first, 100 -> 150 px (corner offset (60, 80) -> (90, 120)).
    makeLayer();
    DocumentLayer* child = addBitmap("child", 10, 10, 60.0f, 40.0f, layer, 0.0f);
    doc()->setCurrentLayer(layer);
    showHandles();
    drag({{260, 230}, {230, 190}, {200, 150}, {200, 150}, {230, 190}, {290, 270}});
    expectFiniteTransforms();
    EXPECT_NEAR(transformOf(layer).scaleX, 1.5f, 1e-4);
    EXPECT_NEAR(transformOf(child).scaleX, 1.5f, 1e-4);
    // Onto the pivot and released there.
    showHandles();
    ASSERT_EQ(at(tool->cornerHandle[3]), QPoint(290, 270));
    drag({{290, 270}, {250, 210}, {200, 150}});
    expectFiniteTransforms();

    // A 1 x 1 layer: its corner handle is within reach of its pivot, so a press exactly on the
    // pivot grabs a corner with a distance of 0 to start from.
    DocumentLayer* dot = addBitmap("dot", 1, 1, 150.0f, 100.0f);  // pivot canvas (150.5, 100.5): widget (401, 251)
    doc()->setCurrentLayer(dot);
    showHandles();
    ASSERT_EQ(at(tool->pivotHandle), QPoint(401, 251));
    press(QPoint(401, 251));
    ASSERT_TRUE(tool->scalingX && tool->scalingY);
    move(QPoint(401, 251));
    move(QPoint(405, 254));  // 5 px: the first usable distance becomes the base
    move(QPoint(409, 257));  // 10 px: x 2
    move(QPoint(401, 251));
    release(QPoint(401, 251));
    expectFiniteTransforms();
    EXPECT_NEAR(transformOf(dot).scaleX, 2.0f, 1e-4);

    // Rotation from the pivot itself has no direction: no step is taken, nothing breaks (the
    // rotation handle is put on the pivot by hand; it wins over every other grab).
    doc()->setCurrentLayer(layer);
    showHandles();
    const float r0 = transformOf(layer).rotation;
    tool->rotationHandle = tool->pivotHandle;
    press(at(tool->pivotHandle));
    ASSERT_TRUE(tool->rotating);
    move(at(tool->pivotHandle) + QPoint(30, 0));
    move(at(tool->pivotHandle) + QPoint(30, 20));
    release(at(tool->pivotHandle) + QPoint(30, 20));
    expectFiniteTransforms();
    EXPECT_EQ(transformOf(layer).rotation, r0);
}

TEST_F(TransformTool, EachDragIsOneUndoStepThatRestoresTheLayerItsPivotAndDescendants)
{
    // Three frames, the current one between two transform keys, so the drag creates a key.
    doc()->frameCount = 3;
    fitLayerFrames(&doc()->master, 3);
    makeLayer();
    DocumentLayer* child = addBitmap("child", 10, 10, 60.0f, 40.0f, layer, 30.0f);
    addBitmap("grandchild", 4, 4, 10.0f, 90.0f, child);
    for (DocumentLayer* l : DocumentLayer::selfAndDescendants(layer).toStdVector()) {
        ASSERT_EQ(l->frames.count(), 3);
        LayerTransform t = transformOf(l);
        t.x += 10.0f;
        t.rotation += 20.0f;
        l->setTransformKey(t, 2);
    }
    doc()->setCurrentFrame(1);
    doc()->setCurrentLayer(layer);
    showHandles();
    const QPoint pivot = at(tool->pivotHandle), corner = at(tool->cornerHandle[3]), right = at(tool->edgeHandle[1]);
    const QPoint rot = at(tool->rotationHandle), body = at(tool->cornerHandle[0]) + QPoint(12, 12);
    const struct {
        const char* name;
        std::vector<QPoint> points;
        Qt::KeyboardModifiers modifiers;
    } gestures[] = {
        {"move", {body, body + QPoint(8, 3), body + QPoint(30, 12)}, Qt::NoModifier},
        {"shift move", {body, body + QPoint(30, 6)}, Qt::ShiftModifier},
        {"corner", {corner, corner + QPoint(10, 10), corner + QPoint(25, 30)}, Qt::NoModifier},
        {"edge", {right, right + QPoint(20, 0)}, Qt::NoModifier},
        {"rotate", {rot, rot + QPoint(30, 10), rot + QPoint(60, 40)}, Qt::NoModifier},
        {"pivot", {pivot, pivot + QPoint(15, -9)}, Qt::NoModifier},
    };
    for (const auto& g : gestures) {
        SCOPED_TRACE(g.name);
        doc()->setCurrentLayer(layer);
        showHandles();
        const std::string before = opstest::fingerprint(*doc());
        const bool customBefore = layer->hasCustomPivot;
        const Point2f pivotBefore = layer->pivot();
        const int steps = doc()->undoStack.undoList.count();
        press(g.points.front(), Qt::LeftButton, g.modifiers);
        for (size_t i = 1; i < g.points.size(); ++i)
            move(g.points[i], Qt::LeftButton, g.modifiers);
        release(g.points.back(), Qt::LeftButton, g.modifiers);
        const std::string after = opstest::fingerprint(*doc());
        const Point2f pivotAfter = layer->pivot();
        const bool keyAfter = layer->frames.at(1)->keyTransform;
        const bool customAfter = layer->hasCustomPivot;
        if (std::string(g.name) == "pivot") {
            EXPECT_FALSE(keyAfter);
        }
        ASSERT_NE(after, before);
        EXPECT_EQ(doc()->undoStack.undoList.count(), steps + 1);
        doc()->undoStack.undo();
        EXPECT_EQ(opstest::fingerprint(*doc()), before);
        EXPECT_EQ(layer->hasCustomPivot, customBefore);
        EXPECT_EQ(layer->pivot().x, pivotBefore.x);
        EXPECT_EQ(layer->pivot().y, pivotBefore.y);
        // Redo gives back exactly the state after the drag: a pivot drag on this in-between
        // frame makes no transform key, and its redo makes none either.
        doc()->undoStack.redo();
        EXPECT_EQ(opstest::fingerprint(*doc()), after);
        EXPECT_EQ(layer->hasCustomPivot, customAfter);
        EXPECT_EQ(layer->pivot().x, pivotAfter.x);
        EXPECT_EQ(layer->pivot().y, pivotAfter.y);
        EXPECT_EQ(layer->frames.at(1)->keyTransform, keyAfter);
        doc()->undoStack.undo();  // the next gesture starts from the same state
        EXPECT_EQ(opstest::fingerprint(*doc()), before);
    }
}

TEST_F(TransformTool, RightAndMiddleDragsPanWithoutGrabbingPickingOrRecording)
{
    makeLayer();
    DocumentLayer* other = addBitmap("B", 20, 20, 120.0f, 20.0f);  // widget (340, 90)-(380, 130)
    doc()->setCurrentLayer(layer);
    showHandles();
    // A redo entry that a recorded step would clear.
    drag({{160, 100}, {180, 110}});
    doc()->undoStack.undo();
    ASSERT_EQ(doc()->undoStack.redoList.count(), 1);
    const std::string state = opstest::fingerprint(*doc());
    QSignalSpy transformed(tool, &qtLayerTransformTool::changedTransform);
    QSignalSpy drawn(tool, &qtLayerTransformTool::changedDrawing);

    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        for (QPoint start : {QPoint(260, 230), QPoint(200, 30), QPoint(200, 150), QPoint(160, 100), QPoint(360, 110)}) {
            const float panX = canvas->view.matrix.m12;
            drag({start, start + QPoint(15, 10), start + QPoint(25, 20)}, button);
            EXPECT_NE(canvas->view.matrix.m12, panX) << "the drag pans";
            move(start + QPoint(40, 40), Qt::NoButton);  // a plain move afterwards
            canvas->view.matrix.m12 = 100.0f;
            canvas->view.matrix.m13 = 50.0f;
            showHandles();
        }
    }
    EXPECT_EQ(opstest::fingerprint(*doc()), state);
    EXPECT_EQ(doc()->undoStack.redoList.count(), 1);
    EXPECT_EQ(doc()->currentLayer(), layer);
    EXPECT_NE(doc()->currentLayer(), other);
    EXPECT_EQ(transformed.count(), 0);
    EXPECT_EQ(drawn.count(), 0);

    // A left press with a right button pressed and released in between still ends as one drag.
    press(QPoint(160, 100));
    move(QPoint(170, 100));
    send(QEvent::MouseButtonPress, QPoint(170, 100), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    send(QEvent::MouseButtonRelease, QPoint(170, 100), Qt::RightButton, Qt::LeftButton);
    move(QPoint(180, 100));
    release(QPoint(180, 100));
    EXPECT_NEAR(transformOf(layer).x, 30.0f, 1e-4);
    EXPECT_EQ(transformed.count(), 1);

    // The left click's own rule stays: a click followed by a plain move records a step.
    const int steps = doc()->undoStack.undoList.count();
    press(QPoint(160, 100));
    release(QPoint(160, 100));
    EXPECT_EQ(doc()->undoStack.undoList.count(), steps);
    move(QPoint(166, 104), Qt::NoButton);
    EXPECT_EQ(doc()->undoStack.undoList.count(), steps + 1);
    EXPECT_EQ(doc()->undoStack.redoList.count(), 0);
}

TEST_F(TransformTool, AClickSelectsTheLayerUnderTheCursorWhileADragMovesTheCurrentOne)
{
    makeLayer();
    // B lies over the layer's body: widget (160, 90)-(200, 130).
    DocumentLayer* top = addBitmap("B", 20, 20, 30.0f, 20.0f);
    doc()->setCurrentLayer(layer);
    showHandles();
    QSignalSpy changedLayer(tool, &qtLayerTransformTool::changedCurrentLayer);
    drag({{180, 110}, {190, 110}});
    EXPECT_EQ(doc()->currentLayer(), layer);
    EXPECT_NEAR(transformOf(layer).x, 25.0f, 1e-4);
    EXPECT_EQ(changedLayer.count(), 0);
    showHandles();
    press(QPoint(180, 110));
    release(QPoint(180, 110));
    EXPECT_EQ(doc()->currentLayer(), top);
    EXPECT_EQ(changedLayer.count(), 1);
}

TEST_F(TransformTool, FramesOfAGroupAnEmptyLayerAndTheMaster)
{
    // A group: the image frame is its descendants' extent, canvas (20, 10)-(90, 100).
    DocumentLayer* group = addGroup("G");
    addBitmap("a", 30, 20, 20.0f, 10.0f, group);
    addBitmap("b", 10, 10, 80.0f, 90.0f, group);
    doc()->setCurrentLayer(group);
    showHandles();
    EXPECT_EQ(at(tool->imageCorner[0]), QPoint(140, 70));
    EXPECT_EQ(at(tool->imageCorner[2]), QPoint(280, 250));
    EXPECT_EQ(at(tool->cornerHandle[3]), QPoint(280, 250));

    // An empty pixel layer: the content frame is its image rectangle.
    IntImage clear(16, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    clear.fill(ColorRGBAd{0, 0, 0, 0}, false);
    DocumentLayer* empty = addLayer(new DocumentLayer(new FrameImageDataBitmap(clear), TWString("empty")), 50.0f, 60.0f,
                                    nullptr, 0.0f, 1.0f, 1.0f);
    doc()->setCurrentLayer(empty);
    showHandles();
    EXPECT_EQ(at(tool->cornerHandle[0]), QPoint(200, 170));
    EXPECT_EQ(at(tool->cornerHandle[3]), QPoint(232, 186));
    EXPECT_EQ(at(tool->imageCorner[2]), QPoint(232, 186));

    // The master as the current layer: nothing drawn, a press grabs nothing and the drag pans.
    doc()->setCurrentLayer(&doc()->master);
    canvas->repaint();
    EXPECT_FALSE(tool->overlayVisible);
    const float panX = canvas->view.matrix.m12;
    drag({{470, 370}, {480, 375}});
    EXPECT_NEAR(canvas->view.matrix.m12, panX + 10.0f, 1e-3);
}
