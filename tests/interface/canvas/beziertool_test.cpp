// The curve tool, driven by scripted mouse events on a vector layer: nodes, handles, closed flags,
// selection, hover and the undo history after each step, the menus, and the refusals.

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/documentreaders.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/beziertool.h"
#include "interface/canvas/shown_canvas.h"
#include "interface/canvas/toolmanager.h"
#include "interface/widgets/messagebox.h"

namespace curvetool_test {

namespace {

constexpr size_t kNone = qtBezierTool::kNone;

// Builds one node from its anchor, in-handle and out-handle coordinates. Continuity is a corner
// unless the caller passes another value.
BezierNode node(float x, float y, float ix, float iy, float ox, float oy, int continuity = CONTINUITY_CORNER)
{
    BezierNode n;
    n.pos = Point2f{x, y};
    n.inHandle = Point2f{ix, iy};
    n.outHandle = Point2f{ox, oy};
    n.continuity = continuity;
    return n;
}

// A node whose handles both sit on its anchor, so the node has no handles. Between two such nodes
// the segment's control points equal its end points.
BezierNode bare(float x, float y)
{
    return node(x, y, x, y, x, y);
}

// Moves the nodes into a new path. The path stays open unless closed is passed.
BezierPath curveOf(std::vector<BezierNode> nodes, bool closed = false)
{
    BezierPath p;
    p.nodes = std::move(nodes);
    p.closed = closed;
    return p;
}

// Reduces a path to its anchor positions in order, so EXPECT_EQ can check node order and reversal
// while ignoring the handles.
std::vector<std::pair<float, float>> anchors(const BezierPath& p)
{
    std::vector<std::pair<float, float>> out;
    for (const BezierNode& n : p.nodes)
        out.emplace_back(n.pos.x, n.pos.y);
    return out;
}

// Each test gets a fresh 64 x 64 document with one vector layer, and a tool bound to it through
// the identity view.
struct CurveFixture : ::testing::Test {
    Document doc{64, 64};  // pixelization 32 x 32: cells of 2 document pixels
    std::unique_ptr<qtBezierTool> tool;
    MatrixOld view;  // identity: widget = document
    DocumentLayer* layer = nullptr;

    void SetUp() override
    {
        // An ASSERT inside SetUp ends SetUp early; gtest then reports the test as failed instead
        // of running its body.
        ASSERT_TRUE(doc.addVectorLayer(0.0, 0.0, 0.0, 1.0));
        layer = doc.currentLayer();
        // content() uses a dynamic_cast, so a null here means the current layer's image is not
        // vector data.
        ASSERT_NE(content(), nullptr);
        tool = std::make_unique<qtBezierTool>(nullptr);
        // The menu tests call menuTriggered themselves after the right press, so popupMenus is
        // kept off.
        tool->popupMenus = false;
        tool->resize(64, 64);
        tool->setDocument(&doc, view);
    }
    // Every test reads frame -1. The transform keys below are set and read with that same frame
    // argument.
    FrameImageDataVector* content() { return dynamic_cast<FrameImageDataVector*>(layer->imageAt(-1)); }
    // Returns a live reference. Tests assign curves through it directly, which adds nothing to the
    // undo history, and then drive the tool over them.
    std::vector<BezierPath>& paths() { return content()->shape.paths; }
    // The number of recorded undo entries. Tests take it before a gesture and compare afterwards
    // to count the steps that gesture added.
    int history() const { return doc.undoStack.undoList.count(); }

    // Routes an event by its type. Presses and releases go to their own handlers, and every other
    // type goes to the move handler. The local and global positions are equal, and the tool's
    // return value says whether it handled the event.
    bool send(QEvent::Type type, float x, float y, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent e(type, QPointF(x, y), QPointF(x, y), button, buttons, mods);
        if (type == QEvent::MouseButtonPress)
            return tool->toolMousePressEvent(&e, &doc, view);
        if (type == QEvent::MouseButtonRelease)
            return tool->toolMouseReleaseEvent(&e, &doc, view);
        return tool->toolMouseMoveEvent(&e, &doc, view);
    }
    // A move with no button held. The tool works out its hover target and the pending interaction
    // on moves, which is why the tests hover before each press.
    bool hover(float x, float y, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        return send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton, mods);
    }
    bool press(float x, float y, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton)
    {
        return send(QEvent::MouseButtonPress, x, y, b, b, mods);
    }
    // A move with the left button held, read by the tool as a drag.
    bool dragTo(float x, float y, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        return send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton, mods);
    }
    // After a release no button is held. The handler's return value is dropped because no test
    // checks it.
    void release(float x, float y, Qt::MouseButton b = Qt::LeftButton)
    {
        send(QEvent::MouseButtonRelease, x, y, b, Qt::NoButton);
    }
    // Hover then click, the way a user does it.
    void click(float x, float y, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        hover(x, y, mods);
        press(x, y, mods);
        release(x, y);
    }
    // Replaces the whole selection with one node. NodeRef takes the node index before the path
    // index, the reverse of this helper's own parameters.
    void select(size_t path, size_t node) { tool->selection = {qtBezierTool::NodeRef{node, path, nullptr}}; }
};

// Wrapped in do/while(0) so the macro acts as one statement, even as the body of an unbraced
// if/else. Both coordinates use a 1e-3 tolerance.
#define EXPECT_PT(p, ex, ey)                                                                                           \
    do {                                                                                                               \
        EXPECT_NEAR((p).x, (ex), 1e-3);                                                                                \
        EXPECT_NEAR((p).y, (ey), 1e-3);                                                                                \
    } while (0)

TEST_F(CurveFixture, ClickInEmptyLayerStartsACurveAndTheDragPullsMirroredHandles)
{
    QSignalSpy layers(tool.get(), &qtBezierTool::changedLayers);
    QSignalSpy drawing(tool.get(), &qtBezierTool::changedDrawing);
    EXPECT_TRUE(hover(10, 10));
    // Over empty space with nothing selected, the tool reports interaction 5, which starts a new
    // curve on the press.
    EXPECT_EQ(tool->interaction, 5);
    const int before = history();
    EXPECT_TRUE(press(10, 10));
    // Pressing into a layer with no curves signals changedLayers once. The press alone emits no
    // changedDrawing.
    EXPECT_EQ(layers.count(), 1);
    EXPECT_EQ(drawing.count(), 0);
    EXPECT_EQ(history(), before + 1);
    ASSERT_EQ(paths().size(), 1u);
    ASSERT_EQ(paths()[0].nodes.size(), 1u);
    EXPECT_PT(paths()[0].nodes[0].pos, 10, 10);
    EXPECT_EQ(paths()[0].nodes[0].continuity, CONTINUITY_SMOOTH);
    ASSERT_EQ(tool->selection.size(), 1u);
    EXPECT_EQ(tool->selection[0].path, 0u);
    EXPECT_EQ(tool->selection[0].node, 0u);
    // Index space for a curve of n nodes: anchors are 0..n-1, in-handles n..2n-1, out-handles
    // 2n..3n-1. For one node, 2 is the out-handle of node 0, so the drag that follows pulls that
    // handle.
    EXPECT_EQ(tool->hoverIndex, 2u);
    EXPECT_TRUE(tool->mirrorHandles);

    dragTo(20, 14);
    EXPECT_PT(paths()[0].nodes[0].outHandle, 20, 14);
    // While mirroring, the in-handle is pos*2 minus the out-handle: (2*10-20, 2*10-14) = (0, 6).
    EXPECT_PT(paths()[0].nodes[0].inHandle, 0, 6);
    EXPECT_PT(paths()[0].nodes[0].pos, 10, 10);
    // Each drag move emits one changedDrawing.
    EXPECT_EQ(drawing.count(), 1);
    release(20, 14);
    EXPECT_FALSE(tool->mirrorHandles);
    EXPECT_FALSE(tool->leftButtonDown);

    // A second curve in a layer that already has one does not signal a layer change.
    EXPECT_TRUE(tool->escapePressed());
    EXPECT_FALSE(tool->escapePressed());  // nothing selected: the key goes on
    click(50, 50);
    EXPECT_EQ(paths().size(), 2u);
    EXPECT_EQ(layers.count(), 1);
}

TEST_F(CurveFixture, ExtendAppendsAtTheEndAndFromNodeZeroReversesTheCurve)
{
    click(10, 10);
    hover(30, 10);
    // Interaction 0 with one end node selected means the press will append a node after that end.
    EXPECT_EQ(tool->interaction, 0);
    const int before = history();
    press(30, 10);
    release(30, 10);
    EXPECT_EQ(history(), before + 1);
    EXPECT_EQ(anchors(paths()[0]), (std::vector<std::pair<float, float>>{{10, 10}, {30, 10}}));
    ASSERT_EQ(tool->selection.size(), 1u);
    EXPECT_EQ(tool->selection[0].node, 1u);
    // The new node 1 is selected. Its out-handle, 2*2+1 in a two-node curve, becomes the hover
    // target.
    EXPECT_EQ(tool->hoverIndex, 2u * 2 + 1);

    // Select node 0 alone, then extend from it.
    tool->escapePressed();
    // With the selection cleared, clicking an existing anchor selects it alone. The click adds no
    // node.
    click(10, 10);
    ASSERT_EQ(tool->selection.size(), 1u);
    EXPECT_EQ(tool->selection[0].node, 0u);
    hover(10, 40);
    EXPECT_EQ(tool->interaction, 0);
    press(10, 40);
    release(10, 40);
    // Extending from node 0 first reverses the curve so that the selected end comes last. The new
    // node is then appended at index 2.
    EXPECT_EQ(anchors(paths()[0]), (std::vector<std::pair<float, float>>{{30, 10}, {10, 10}, {10, 40}}));
    EXPECT_EQ(tool->selection[0].node, 2u);
    EXPECT_EQ(paths()[0].nodes[2].continuity, CONTINUITY_SMOOTH);
}

TEST_F(CurveFixture, ClickOnACurveInsertsANodeAtSegmentPlusT)
{
    paths().push_back(curveOf({bare(10, 10), bare(50, 10), bare(50, 50)}));
    // (40, 12) is about 10.2 from (50, 10), just over the distance at which an anchor is hovered.
    hover(40, 12);  // 10 from the anchor at (50, 10): not hovered, 2 from the first segment
    EXPECT_EQ(tool->hoverIndex, kNone);
    ASSERT_EQ(tool->interaction, 4);
    // insertPosition packs the segment index and the parameter together. On segment 0 it equals t
    // itself.
    EXPECT_EQ(tool->insertPath, 0u);
    // Handles on the anchors: x(t) = 10 + 40 (3t^2 - 2t^3) = 40 at t = 0.67365.
    EXPECT_NEAR(tool->insertPosition, 0.67365f, 0.001f);
    const int before = history();
    QSignalSpy drawing(tool.get(), &qtBezierTool::changedDrawing);
    // Inserting happens on the press itself. That one press records one undo step and requests one
    // redraw.
    press(40, 12);
    EXPECT_EQ(history(), before + 1);
    EXPECT_EQ(drawing.count(), 1);
    ASSERT_EQ(paths()[0].nodes.size(), 4u);
    // The engine refines t in steps of 0.0001: a few thousandths of a pixel off.
    EXPECT_NEAR(paths()[0].nodes[1].pos.x, 40.0f, 0.01f);
    EXPECT_NEAR(paths()[0].nodes[1].pos.y, 10.0f, 1e-4f);
    // The inserted node's in-handle is expected on its own anchor.
    EXPECT_PT(paths()[0].nodes[1].inHandle, paths()[0].nodes[1].pos.x, 10);
    EXPECT_EQ(tool->selection[0].node, 1u);
    // The selected new node is index 1 of four. The hover moves to its out-handle, 2*4+1.
    EXPECT_EQ(tool->hoverIndex, 2u * 4 + 1);

    // Near a curve but within reach of a node: the node is hovered, no insertion is offered.
    tool->escapePressed();
    hover(50, 48);
    // (50, 48) is 2 from anchor 3 at (50, 50), so that anchor is hovered. A hovered node takes
    // precedence over offering an insertion.
    EXPECT_EQ(tool->hoverIndex, 3u);
    EXPECT_NE(tool->interaction, 4);
}

TEST_F(CurveFixture, ClickingOneEndFromTheOtherClosesTheCurve)
{
    // Each case selects one end of a three-node curve and hovers the other. Interaction 3 then
    // closes the curve.
    const struct {
        size_t selected;
        float hx, hy;  // the other end
        size_t expectSelected;
        size_t expectHover;
    } cases[] = {
        {2, 10, 10, 0, 2 * 3 + 0},
        {0, 40, 40, 2, 3 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        paths().clear();
        paths().push_back(curveOf({node(10, 10, 8, 12, 14, 10), bare(40, 10), node(40, 40, 36, 36, 40, 40)}));
        select(0, c.selected);
        hover(c.hx, c.hy);
        // Interaction 3 is what the tool reports when a press would connect the selected end to a
        // hovered end.
        ASSERT_EQ(tool->interaction, 3);
        press(c.hx, c.hy);
        release(c.hx, c.hy);
        const BezierPath& p = paths()[0];
        EXPECT_TRUE(p.closed);
        ASSERT_EQ(tool->selection.size(), 1u);
        EXPECT_EQ(tool->selection[0].node, c.expectSelected);
        // After closing, the hovered end becomes selected, and the hover moves to its handle that
        // faces the closing segment. That is node 0's out-handle (2*3+0) or node 2's in-handle
        // (3+2).
        EXPECT_EQ(tool->hoverIndex, c.expectHover);
        // The end that was selected has its outward handle rebuilt as the mirror of its inward
        // one. It is checked even where the old handle was set, like node 0's (8, 12).
        if (c.selected == 2) {
            EXPECT_PT(p.nodes[2].outHandle, 44, 44);  // mirror of (36, 36) through (40, 40)
        } else {
            EXPECT_PT(p.nodes[0].inHandle, 6, 10);  // mirror of (14, 10) through (10, 10)
        }
        EXPECT_EQ(p.nodes[0].continuity, CONTINUITY_SMOOTH);
        EXPECT_EQ(p.nodes[2].continuity, CONTINUITY_SMOOTH);
    }
}

TEST_F(CurveFixture, JoiningTwoCurvesReversesAsNeededAndRemovesTheOther)
{
    using Pts = std::vector<std::pair<float, float>>;
    // Curve a is selected at either end and curve b is hovered at either end. a runs first in the
    // result, reversed when node 0 is selected. b follows, reversed when node 1 is hovered, so the
    // hovered end comes right after the selected one.
    const struct {
        size_t selNode, hovNode;
        bool selFirst;  // the selected curve stands before the hovered one
        Pts expect;
    } cases[] = {
        {1, 0, true, {{10, 10}, {20, 10}, {40, 40}, {50, 40}}},
        {0, 0, true, {{20, 10}, {10, 10}, {40, 40}, {50, 40}}},
        {1, 1, true, {{10, 10}, {20, 10}, {50, 40}, {40, 40}}},
        {0, 1, true, {{20, 10}, {10, 10}, {50, 40}, {40, 40}}},
        {1, 0, false, {{10, 10}, {20, 10}, {40, 40}, {50, 40}}},
        {0, 1, false, {{20, 10}, {10, 10}, {50, 40}, {40, 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.selNode) + std::to_string(c.hovNode) + (c.selFirst ? "a" : "b"));
        paths().clear();
        const BezierPath a = curveOf({bare(10, 10), bare(20, 10)});
        const BezierPath b = curveOf({bare(40, 40), bare(50, 40)});
        const BezierPath extra = curveOf({bare(5, 60), bare(15, 60)});
        if (c.selFirst) {
            paths() = {a, b, extra};
        } else {
            paths() = {b, a, extra};
        }
        // Where a sits depends on the case. The joined curve is still expected at index 0 in both
        // orders.
        const size_t aIndex = c.selFirst ? 0 : 1;
        select(aIndex, c.selNode);
        const Point2f h = b.nodes[c.hovNode].pos;
        hover(h.x, h.y);
        ASSERT_EQ(tool->interaction, 3);
        const int before = history();
        press(h.x, h.y);
        release(h.x, h.y);
        EXPECT_EQ(history(), before + 1);
        // The join removes b, so the untouched extra curve moves up to index 1.
        ASSERT_EQ(paths().size(), 2u);
        EXPECT_EQ(anchors(paths()[0]), c.expect);
        EXPECT_EQ(anchors(paths()[1]), anchors(extra));
        ASSERT_EQ(tool->selection.size(), 1u);
        EXPECT_EQ(tool->selection[0].path, 0u);
        // The selection moves to the hovered end, now node 2 of four. The hover goes to that
        // node's out-handle, 2*4+2.
        EXPECT_EQ(tool->selection[0].node, 2u);
        EXPECT_EQ(tool->hoverPath, 0u);
        EXPECT_EQ(tool->hoverIndex, 2u * 4 + 2);
        EXPECT_FALSE(paths()[0].closed);
    }
}

TEST_F(CurveFixture, ShiftOffersNoJoinAndAddsTheEndToTheSelectionWithAnUndoStep)
{
    paths() = {curveOf({bare(10, 10), bare(20, 10)}), curveOf({bare(40, 40), bare(50, 40)})};
    select(0, 1);
    hover(40, 40, Qt::ShiftModifier);
    // Holding Shift on the hover turns the join into interaction 1, which adds to the selection.
    EXPECT_EQ(tool->interaction, 1);
    const int before = history();
    press(40, 40, Qt::ShiftModifier);
    release(40, 40);
    EXPECT_EQ(history(), before + 1);  // even a pure selection records a step
    EXPECT_EQ(paths().size(), 2u);
    ASSERT_EQ(tool->selection.size(), 2u);
    // The earlier selection stays first, and the shift-clicked node is appended after it.
    EXPECT_EQ(tool->selection[1].path, 1u);
    EXPECT_EQ(tool->selection[1].node, 0u);
}

TEST_F(CurveFixture, HoverPrefersAnchorsOnTiesAndOtherwiseTheStrictlyNearer)
{
    // Out-handle 6 to the right of the anchor; the node is selected so its handles are candidates.
    paths() = {curveOf({node(10, 10, 10, 10, 16, 10), bare(40, 10)})};
    select(0, 0);
    // At x = 13 the anchor and the out-handle (at 16) are both 3 away, and the anchor wins. At
    // 13.1 the handle is strictly nearer. At 28 the nearest anchor, (40, 10), is 12 away, which is
    // out of reach.
    const struct {
        float x;
        size_t expect;
    } cases[] = {{13.0f, 0}, {12.9f, 0}, {13.1f, 2 * 2 + 0}, {28.0f, kNone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        hover(c.x, 10);
        EXPECT_EQ(tool->hoverIndex, c.expect);
    }
    // Equal distance to two anchors of different curves: the later curve is visited first.
    tool->escapePressed();
    paths() = {curveOf({bare(10, 30)}), curveOf({bare(16, 30)})};
    hover(13, 30);
    EXPECT_EQ(tool->hoverPath, 1u);
    EXPECT_EQ(tool->hoverIndex, 0u);
}

// The layer is rotated, scaled unevenly and offset, so each hover and snap must go through the
// layer transform, not the identity view.
TEST_F(CurveFixture, ShiftDragSnapsANodeToACellCentreOfATransformedLayer)
{
    LayerTransform t;
    t.rotation = 30.0f;
    t.scaleX = 2.0f;
    t.scaleY = 1.5f;
    t.x = 3.0f;
    layer->setTransformKey(t, -1);
    paths() = {curveOf({node(4, 4, 2, 4, 6, 4), bare(12, 8)})};
    // The widget position of the layer point (4, 4). Hovering there must find anchor 0 through the
    // transform.
    const Point2f w = qtCanvasTool::layerPointToWidget(view, layer, Point2f{4, 4});
    hover(w.x, w.y);
    ASSERT_EQ(tool->hoverIndex, 0u);
    press(w.x, w.y);
    const QPointF cursor(23.3, 17.8);
    // The press carries no modifier and the drag carries Shift, so snapping is decided on the
    // move.
    dragTo(float(cursor.x()), float(cursor.y()), Qt::ShiftModifier);
    release(float(cursor.x()), float(cursor.y()));

    // Independent check: map the anchor into document space with the layer's own matrix.
    LayerTransform now;
    layer->transformAtFrame(&now, -1);
    const MatrixOld m = layerTransformMatrix(now, layer->currentCentre());
    const BezierNode& n = paths()[0].nodes[0];
    // Maps the anchor with the layer's own matrix: x' = m0*x + m4*y + m12 and y' = m1*x + m5*y +
    // m13.
    const float dx = m.m0 * n.pos.x + m.m4 * n.pos.y + m.m12;
    const float dy = m.m1 * n.pos.x + m.m5 * n.pos.y + m.m13;
    // Cells are 2 document pixels wide: the cursor (23.3, 17.8) lies in the cell centred on (23, 17).
    EXPECT_NEAR(dx, 23.0f, 1e-3);
    EXPECT_NEAR(dy, 17.0f, 1e-3);
    // Handles moved with the anchor.
    EXPECT_NEAR(n.outHandle.x - n.pos.x, 2.0f, 1e-4);
    EXPECT_NEAR(n.inHandle.x - n.pos.x, -2.0f, 1e-4);
}

TEST_F(CurveFixture, SnapAngleRoundsToFifteenDegreesAndKeepsTheLength)
{
    // Each angle snaps to the nearest multiple of 15 degrees. The limits fall at 7.5 past each
    // multiple: 37.5 sits between 30 and 45, and -172.5 between -165 and -180. The length 7 is
    // kept.
    const struct {
        double deg, expect;
    } cases[] = {{37, 30},   {38, 45},   {7.4, 0},     {7.6, 15},   {-37, -30},
                 {-38, -45}, {180, 180}, {-172, -165}, {-173, -180}};
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deg);
        const Point2f v =
            qtBezierTool::snapAngle15(float(7 * std::cos(c.deg * kDeg)), float(7 * std::sin(c.deg * kDeg)));
        EXPECT_NEAR(v.x, 7 * std::cos(c.expect * kDeg), 1e-4);
        EXPECT_NEAR(v.y, 7 * std::sin(c.expect * kDeg), 1e-4);
    }
    // A zero vector has no direction and comes back as zero.
    const Point2f zero = qtBezierTool::snapAngle15(0, 0);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);

    // Dragging an out-handle with Shift: direction snapped, length that of the cursor vector.
    paths() = {curveOf({node(20, 20, 14, 20, 26, 20), bare(50, 20)})};
    select(0, 0);
    hover(26, 20);
    // Out-handles are hover candidates only while their node is selected. Here 2*2+0 is node 0's
    // out-handle.
    ASSERT_EQ(tool->hoverIndex, 2u * 2 + 0);
    press(26, 20);
    // The cursor is 10 from the anchor at 37 degrees. The handle lands at 30 degrees and takes the
    // cursor's length of 10, not the old handle length of 6.
    dragTo(float(20 + 10 * std::cos(37 * kDeg)), float(20 + 10 * std::sin(37 * kDeg)), Qt::ShiftModifier);
    const BezierNode& n = paths()[0].nodes[0];
    EXPECT_NEAR(n.outHandle.x, 20 + 10 * std::cos(30 * kDeg), 1e-3);
    EXPECT_NEAR(n.outHandle.y, 20 + 10 * std::sin(30 * kDeg), 1e-3);
}

TEST_F(CurveFixture, ASelectionOfSeveralNodesDragsTogether)
{
    paths() = {curveOf({node(10, 10, 8, 10, 12, 10), bare(30, 10), bare(50, 10)})};
    click(10, 10);
    click(50, 10, Qt::ShiftModifier);
    ASSERT_EQ(tool->selection.size(), 2u);
    hover(50, 10);
    // The press lands on a node that is already selected, so it keeps the two-node selection
    // instead of replacing it.
    press(50, 10);  // already selected: the selection stays
    EXPECT_EQ(tool->selection.size(), 2u);
    dragTo(53, 14);
    release(53, 14);
    const BezierPath& p = paths()[0];
    // The drag offset (3, 4) moves both selected anchors along with their handles. Node 1, which
    // is not selected, stays at (30, 10).
    EXPECT_PT(p.nodes[0].pos, 13, 14);
    EXPECT_PT(p.nodes[0].outHandle, 15, 14);
    EXPECT_PT(p.nodes[1].pos, 30, 10);
    EXPECT_PT(p.nodes[2].pos, 53, 14);
}

TEST_F(CurveFixture, MenuEntriesChangeTheTargetAsOneUndoStepEach)
{
    const BezierPath base = curveOf(
        {node(10, 10, 10, 10, 20, 10, CONTINUITY_SMOOTH), node(40, 10, 35, 5, 45, 20), node(40, 40, 40, 40, 40, 40)});
    using Check = std::function<void(CurveFixture&)>;
    // node is an index-space value for the three-node base: below 3 an anchor, 3..5 an in-handle,
    // 6..8 an out-handle. action points to the tool member to trigger. undoStep says whether that
    // action should record a step.
    const struct {
        const char* name;
        size_t node;  // index-space value hovered at the right press
        QAction* qtBezierTool::*action;
        bool undoStep;
        Check check;
    } cases[] = {
        {"sharp", 1, &qtBezierTool::sharpHandlesAction, true,
         [base](CurveFixture& f) {
             BezierPath e = base;
             e.fixNodeHandles(1, CONTINUITY_CORNER);
             EXPECT_EQ(f.paths()[0], e);
         }},
        {"smooth", 1, &qtBezierTool::smoothHandlesAction, true,
         [base](CurveFixture& f) {
             BezierPath e = base;
             e.fixNodeHandles(1, CONTINUITY_SMOOTH);
             EXPECT_EQ(f.paths()[0], e);
             // Node 1's handles (35, 5) and (45, 20) are not collinear, so smoothing must change
             // the curve. Without this check, the comparison with fixNodeHandles could pass with
             // nothing done.
             EXPECT_NE(f.paths()[0], base);
         }},
        {"no handles", 1, &qtBezierTool::noHandlesAction, true,
         [](CurveFixture& f) {
             EXPECT_PT(f.paths()[0].nodes[1].inHandle, 40, 10);
             EXPECT_PT(f.paths()[0].nodes[1].outHandle, 40, 10);
         }},
        {"remove in-handle", 3 + 1, &qtBezierTool::removeHandleAction, true,
         [](CurveFixture& f) {
             EXPECT_PT(f.paths()[0].nodes[1].inHandle, 40, 10);
             EXPECT_PT(f.paths()[0].nodes[1].outHandle, 45, 20);
             EXPECT_EQ(f.paths()[0].nodes[1].continuity, CONTINUITY_CORNER);
         }},
        {"remove out-handle", 6 + 0, &qtBezierTool::removeHandleAction, true,
         [](CurveFixture& f) {
             EXPECT_PT(f.paths()[0].nodes[0].outHandle, 10, 10);
             EXPECT_EQ(f.paths()[0].nodes[0].continuity, CONTINUITY_CORNER);
         }},
        {"delete node", 1, &qtBezierTool::deleteNodeAction, true,
         [](CurveFixture& f) {
             EXPECT_EQ(anchors(f.paths()[0]), (std::vector<std::pair<float, float>>{{10, 10}, {40, 40}}));
             EXPECT_TRUE(f.tool->selection.empty());
         }},
        {"break", 1, &qtBezierTool::breakAtNodeAction, true,
         [](CurveFixture& f) {
             // Breaking at node 1 leaves the first half, ending at (40, 10), at index 0. The
             // second half starts at (40, 10) and is checked at index 2, after the extra curve.
             ASSERT_EQ(f.paths().size(), 3u);  // the extra curve, then the two halves
             EXPECT_EQ(anchors(f.paths()[0]), (std::vector<std::pair<float, float>>{{10, 10}, {40, 10}}));
             EXPECT_EQ(anchors(f.paths()[2]), (std::vector<std::pair<float, float>>{{40, 10}, {40, 40}}));
             EXPECT_TRUE(f.tool->selection.empty());
         }},
        {"delete curve", 1, &qtBezierTool::deleteCurveAction, true,
         [](CurveFixture& f) {
             ASSERT_EQ(f.paths().size(), 1u);
             EXPECT_EQ(f.paths()[0].nodes.size(), 1u);
             EXPECT_TRUE(f.tool->selection.empty());
         }},
        {"select all", 1, &qtBezierTool::selectAllNodesAction, false,
         [base](CurveFixture& f) {
             // Three nodes are selected: those of the target curve. The extra curve's node is not
             // included, which would make four.
             EXPECT_EQ(f.tool->selection.size(), 3u);
             EXPECT_EQ(f.paths()[0], base);
         }},
        {"copy", 1, &qtBezierTool::copyCurveAction, false,
         [base](CurveFixture& f) {
             EXPECT_EQ(f.tool->curveClipboard, base);
             EXPECT_EQ(f.paths()[0], base);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts over: the base plus an extra one-node curve, an empty clipboard and no
        // selection.
        paths() = {base, curveOf({bare(5, 60)})};
        tool->curveClipboard = BezierPath();
        tool->escapePressed();
        if (c.node >= 3)
            select(0, c.node % 3);  // handles are shown around a selected node
        const BezierNode& n = base.nodes[c.node % 3];
        // Picks the anchor, in-handle or out-handle from the range that node falls in.
        const Point2f at = c.node < 3 ? n.pos : c.node < 6 ? n.inHandle : n.outHandle;
        hover(at.x, at.y);
        ASSERT_EQ(tool->hoverIndex, c.node);
        const int before = history();
        EXPECT_TRUE(press(at.x, at.y, Qt::NoModifier, Qt::RightButton));
        EXPECT_EQ(history(), before);  // the right press records nothing
        // The right press records exactly one menu target, which menuTriggered then acts on.
        ASSERT_EQ(tool->menuTargets.size(), 1u);
        QSignalSpy drawing(tool.get(), &qtBezierTool::changedDrawing);
        tool->menuTriggered(tool.get()->*c.action);
        EXPECT_EQ(history(), before + (c.undoStep ? 1 : 0));
        // Every action, including those that record no step, requests exactly one redraw.
        EXPECT_EQ(drawing.count(), 1);
        c.check(*this);
    }
}

TEST_F(CurveFixture, DeletingTheLastNodeRemovesTheCurveAndPasteAddsTheCopiedCurveSelected)
{
    const BezierPath loop = curveOf({bare(10, 10), node(30, 10, 25, 5, 35, 15), bare(20, 30)}, true);
    paths() = {curveOf({bare(50, 50)}), loop};
    hover(50, 50);
    press(50, 50, Qt::NoModifier, Qt::RightButton);
    // Deleting the only node of the first curve removes that curve. The closed loop moves to index
    // 0 unchanged.
    tool->menuTriggered(tool->deleteNodeAction);
    ASSERT_EQ(paths().size(), 1u);
    EXPECT_EQ(paths()[0], loop);

    // Paste with nothing copied: no change, no undo step, still a redraw request.
    hover(60, 5);
    press(60, 5, Qt::NoModifier, Qt::RightButton);
    QSignalSpy drawing(tool.get(), &qtBezierTool::changedDrawing);
    QSignalSpy layers(tool.get(), &qtBezierTool::changedLayers);
    int before = history();
    tool->menuTriggered(tool->pasteCurveAction);
    EXPECT_EQ(history(), before);
    // The empty-clipboard paste still asks for a redraw. It signals no layer change.
    EXPECT_EQ(drawing.count(), 1);
    EXPECT_EQ(layers.count(), 0);
    EXPECT_EQ(paths().size(), 1u);

    // A right press on anchor (30, 10) targets the loop for the copy.
    hover(30, 10);
    press(30, 10, Qt::NoModifier, Qt::RightButton);
    tool->menuTriggered(tool->copyCurveAction);
    tool->escapePressed();
    hover(60, 5);
    press(60, 5, Qt::NoModifier, Qt::RightButton);
    before = history();
    tool->menuTriggered(tool->pasteCurveAction);
    EXPECT_EQ(history(), before + 1);
    ASSERT_EQ(paths().size(), 2u);
    EXPECT_EQ(paths()[1], loop);
    EXPECT_TRUE(paths()[1].closed);
    // The pasted copy is appended last, still closed, with all three of its nodes selected in
    // order.
    ASSERT_EQ(tool->selection.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tool->selection[i].path, 1u);
        EXPECT_EQ(tool->selection[i].node, i);
    }
    // The menu's loop may let the canvas's worker start again: a pick stops it before it writes.
    struct Readers : DocumentReaders {
        std::vector<size_t> seen;
        CurveFixture* f = nullptr;
        // Records the number of curves each time the readers are asked to stop. The first entry
        // must show the count from before the paste wrote its curve.
        void stopReading(const Document&) override { seen.push_back(f->paths().size()); }
    } readers;
    readers.f = this;
    tool->escapePressed();
    hover(60, 5);
    press(60, 5, Qt::NoModifier, Qt::RightButton);
    // The local readers are installed only around this paste and removed right after, so they are
    // not left registered once the object goes out of scope.
    setDocumentReaders(&readers);
    tool->menuTriggered(tool->pasteCurveAction);
    setDocumentReaders(nullptr);
    ASSERT_EQ(paths().size(), 3u);
    ASSERT_FALSE(readers.seen.empty());
    EXPECT_EQ(readers.seen.front(), 2u);
}

TEST_F(CurveFixture, AMenuWhoseTargetChangedOrWhoseDocumentWentDoesNothing)
{
    const BezierPath a = curveOf({bare(10, 10), bare(20, 10)});
    const BezierPath b = curveOf({bare(40, 40), bare(50, 40)});
    // Between the right press and the menu action, each case alters something. acts says whether
    // Delete curve must still remove a curve.
    const struct {
        const char* name;
        std::function<void(CurveFixture&)> change;
        bool acts;
    } cases[] = {
        {"unchanged, curves reallocated", [](CurveFixture& f) { f.paths().reserve(f.paths().capacity() * 4 + 8); },
         true},
        {"earlier curve removed", [](CurveFixture& f) { f.content()->removePath(&f.paths()[0]); }, false},
        {"target curve removed", [](CurveFixture& f) { f.content()->removePath(&f.paths()[1]); }, false},
        {"target edited", [](CurveFixture& f) { f.paths()[1].nodes.pop_back(); }, false},
        {"document cleared", [](CurveFixture& f) { f.tool->setDocument(nullptr, f.view); }, false},
        {"other layer", [](CurveFixture& f) { f.doc.addVectorLayer(0, 0, 0, 1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases can clear the document or switch the current layer, so both are restored
        // at the start of each case.
        tool->setDocument(&doc, view);
        doc.setCurrentLayer(layer);
        paths() = {a, b, a};
        // (40, 40) is anchor 0 of curve 1, the copy of b between the two copies of a.
        hover(40, 40);
        ASSERT_EQ(tool->hoverPath, 1u);
        press(40, 40, Qt::NoModifier, Qt::RightButton);
        c.change(*this);
        const std::vector<BezierPath> before = paths();
        tool->menuTriggered(tool->deleteCurveAction);
        if (c.acts) {
            EXPECT_EQ(paths().size(), before.size() - 1);
        } else {
            // When the action declines, the curves equal the snapshot taken just before it.
            EXPECT_EQ(paths(), before);
        }
    }
}

TEST_F(CurveFixture, UnsuitableLayersAnswerOnThePressThroughTheMessageBox)
{
    std::vector<QString> texts;
    MessageBoxes handed;
    tool->messageBoxes = &handed;
    // The hook records each message text and returns 0, so no dialog is shown.
    handed.setHook([&](const MessageBoxRequest& r) {
        texts.push_back(r.text);
        return 0;
    });
    // A reference layer refuses the press. The press returns false and brings up one message.
    layer->reference = true;
    const int before = history();
    EXPECT_FALSE(press(10, 10));
    release(10, 10);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].contains("reference layer"));
    layer->reference = false;

    // The new pixel layer becomes the layer the tool works on. paths() still reads the original
    // vector layer.
    ASSERT_TRUE(doc.addPixelLayer(true));
    const int afterInsert = history();
    EXPECT_FALSE(press(10, 10));
    release(10, 10);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].contains("only in vector layers"));
    // Moves over the wrong kind of layer return false without adding a message.
    EXPECT_FALSE(hover(12, 12));
    EXPECT_EQ(texts.size(), 2u);  // moves stay quiet
    // Unhooked before the local MessageBoxes goes out of scope.
    tool->messageBoxes = nullptr;
    EXPECT_TRUE(paths().empty());
    EXPECT_EQ(history(), afterInsert);
    // Only adding the pixel layer may have recorded a step. The refused presses recorded none.
    EXPECT_LE(afterInsert, before + 1);  // at most the pixel layer's insertion
}

TEST_F(CurveFixture, AMiddleDragAndAFlatLayerCreateNothing)
{
    hover(10, 10);
    const int before = history();
    // A middle press is not handled by the tool, and the drag and release that follow create no
    // curve.
    EXPECT_FALSE(press(10, 10, Qt::NoModifier, Qt::MiddleButton));
    send(QEvent::MouseMove, 20, 20, Qt::NoButton, Qt::MiddleButton);
    release(20, 20, Qt::MiddleButton);
    EXPECT_TRUE(paths().empty());
    EXPECT_EQ(history(), before);

    // A zero x scale flattens the layer, so the hover and the press are both refused.
    LayerTransform flat;
    flat.scaleX = 0.0f;
    layer->setTransformKey(flat, -1);
    EXPECT_FALSE(hover(10, 10));
    EXPECT_FALSE(press(10, 10));
    EXPECT_TRUE(paths().empty());
    EXPECT_EQ(history(), before);

    // Without a document nothing happens either.
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    // A press with no document is not handled.
    EXPECT_FALSE(tool->toolMousePressEvent(&e, nullptr, view));
}

// The bounding-box skip gives the engine's own answer: brute force over many cursor positions.
TEST_F(CurveFixture, SkippingDistantCurvesGivesTheSameHover)
{
    std::vector<BezierPath> curves;
    for (int c = 0; c < 12; ++c) {
        std::vector<BezierNode> nodes;
        for (int i = 0; i < 5; ++i) {
            // Anchors for 12 curves of 5 nodes each, spread over 3..60 by modular steps. The
            // handles sit ±(4, 3) around each anchor, and every third curve is closed.
            const float x = 3.0f + float((c * 7 + i * 11) % 58);
            const float y = 3.0f + float((c * 13 + i * 5) % 58);
            nodes.push_back(node(x, y, x - 4, y + 3, x + 4, y - 3, CONTINUITY_SMOOTH));
        }
        curves.push_back(curveOf(nodes, c % 3 == 0));
    }
    for (int y = 0; y < 64; y += 3) {
        for (int x = 0; x < 64; x += 3) {
            int interaction[2];
            float position[2];
            size_t path[2];
            for (int skip = 0; skip < 2; ++skip) {
                paths() = curves;
                tool->skipDistantCurves = skip == 1;
                // The insert results are cleared before each hover, so a value left from the
                // previous cursor cannot make the two runs look equal.
                tool->insertPath = kNone;
                tool->insertPosition = 0;
                // The half-pixel and quarter-pixel offsets keep the cursor off the integer grid
                // the anchors lie on.
                hover(float(x) + 0.5f, float(y) + 0.25f);
                interaction[skip] = tool->interaction;
                position[skip] = tool->insertPosition;
                path[skip] = tool->insertPath;
            }
            EXPECT_EQ(interaction[0], interaction[1]) << x << "," << y;
            EXPECT_EQ(path[0], path[1]) << x << "," << y;
            // The insert positions are compared exactly, so skipping distant curves must not
            // change the computed position at all.
            EXPECT_EQ(position[0], position[1]) << x << "," << y;
        }
    }
}

// Through the canvas window: its routing reaches the tool, the manager forwards the signals, and a
// middle drag pans without touching the layer.
TEST(CurveToolCanvas, ClicksThroughTheCanvasDrawAndAMiddleDragOnlyPans)
{
    DocumentList documents;
    documents.addDocument(64, 64);
    Document* doc = documents.current();
    ASSERT_TRUE(doc->addVectorLayer(0, 0, 0, 1));
    auto* content = dynamic_cast<FrameImageDataVector*>(doc->currentLayer()->imageAt(-1));
    // A helper shows a canvas fitted to the 64 x 64 document. The events below then reach the tool
    // through the canvas's own routing.
    auto canvas = canvastest::showFittedCanvas(documents, 64.0f, 64.0f);
    canvas->selectTool(CANVAS_TOOL_CURVES, 0);
    QSignalSpy layers(canvas->toolManager, &qtToolManager::changedCurrentLayer);
    QSignalSpy drawing(canvas->toolManager, &qtToolManager::changedDrawing);
    // Maps layer points through the canvas's view matrix, which is not the identity.
    auto widgetOf = [&](float x, float y) {
        const Point2f p = qtCanvasTool::layerPointToWidget(canvas->view.matrix, doc->currentLayer(), Point2f{x, y});
        return QPointF(p.x, p.y);
    };
    // Events are delivered through QApplication::sendEvent to the canvas widget, not handed to the
    // tool directly.
    auto sendMouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, at, canvas->mapToGlobal(at.toPoint()), b, held, Qt::NoModifier);
        QApplication::sendEvent(canvas.get(), &e);
    };
    const int before = doc->undoStack.undoList.count();
    const QPointF a = widgetOf(20, 20);
    const QPointF b = widgetOf(40, 30);
    // The first click starts a curve and the second extends it. Each records one undo step.
    sendMouse(QEvent::MouseMove, a, Qt::NoButton, Qt::NoButton);
    sendMouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton);
    sendMouse(QEvent::MouseMove, b, Qt::NoButton, Qt::NoButton);
    sendMouse(QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(content->shape.paths.size(), 1u);
    ASSERT_EQ(content->shape.paths[0].nodes.size(), 2u);
    EXPECT_NEAR(content->shape.paths[0].nodes[1].pos.x, 40.0f, 0.01f);
    EXPECT_NEAR(content->shape.paths[0].nodes[1].pos.y, 30.0f, 0.01f);
    // The tool manager forwards changedCurrentLayer once, from the first curve in the empty layer.
    EXPECT_EQ(layers.count(), 1);
    EXPECT_GE(drawing.count(), 1);
    EXPECT_EQ(doc->undoStack.undoList.count(), before + 2);

    // A snapshot of the view, to show that the middle drag moves it.
    const MatrixOld viewBefore = canvas->view.matrix;
    const QPointF c = widgetOf(10, 50);
    sendMouse(QEvent::MouseMove, c, Qt::NoButton, Qt::NoButton);
    sendMouse(QEvent::MouseButtonPress, c, Qt::MiddleButton, Qt::MiddleButton);
    sendMouse(QEvent::MouseMove, c + QPointF(30, 10), Qt::NoButton, Qt::MiddleButton);
    sendMouse(QEvent::MouseButtonRelease, c + QPointF(30, 10), Qt::MiddleButton, Qt::NoButton);
    EXPECT_EQ(content->shape.paths.size(), 1u);
    EXPECT_EQ(content->shape.paths[0].nodes.size(), 2u);
    EXPECT_EQ(doc->undoStack.undoList.count(), before + 2);
    // m12 is the x translation of the view, so a change in it shows the view panned.
    EXPECT_NE(canvas->view.matrix.m12, viewBefore.m12);  // the view panned
}

}  // namespace

}  // namespace curvetool_test
