// The curve tool on a vector layer: node markers with a selection and a hover, the extend and
// join previews, and the node menu.
#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>
#include <functional>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/beziertool.h"
#include "interface/canvas/toolmanager.h"
#include "showcase/showcase.h"

namespace {

// Handles mirror each other through pos: in is pos minus (dx, dy), out is pos plus it; zero
// offsets put both handles on the node, as the corner nodes here do.
BezierNode curveNode(float x, float y, float dx, float dy, int continuity)
{
    BezierNode n;
    n.pos = Point2f{x, y};
    n.inHandle = Point2f{x - dx, y - dy};
    n.outHandle = Point2f{x + dx, y + dy};
    n.continuity = continuity;
    return n;
}

// 256 x 192 with one vector layer: a closed leaf and an open wave with smooth and sharp nodes.
DocumentList* curveDocuments()
{
    // Each call builds a new list, so the two canvases of curves-extend-join each edit their own
    // document.
    auto* documents = new DocumentList;
    documents->addDocument(256, 192);
    Document* doc = documents->current();
    const float bg[4] = {58.0f, 62.0f, 70.0f, 255.0f};
    documents->setBackgroundColor(bg);
    doc->addVectorLayer(0.95, 0.75, 0.3, 1.0);
    auto* content = dynamic_cast<FrameImageDataVector*>(doc->currentLayer()->imageAt(-1));
    BezierPath leaf;
    // Path order is leaf 0, wave 1, tail 2; the NodeRef and hoverPath values in the views index
    // into this order.
    leaf.nodes = {curveNode(60, 40, 25, -5, CONTINUITY_SMOOTH), curveNode(100, 90, 0, 25, CONTINUITY_SMOOTH),
                  curveNode(55, 140, 0, 0, CONTINUITY_CORNER), curveNode(30, 90, 0, -25, CONTINUITY_SMOOTH)};
    leaf.closed = true;
    BezierPath wave;
    wave.nodes = {curveNode(130, 150, 0, 0, CONTINUITY_CORNER), curveNode(165, 100, 15, -10, CONTINUITY_SMOOTH),
                  curveNode(200, 120, 0, 0, CONTINUITY_CORNER), curveNode(230, 60, 10, -15, CONTINUITY_SMOOTH)};
    BezierPath tail;
    tail.nodes = {curveNode(150, 30, 12, 6, CONTINUITY_SMOOTH), curveNode(200, 30, 12, -6, CONTINUITY_SMOOTH)};
    // updateBounds runs after the paths are replaced, so the bounds cover the new nodes.
    content->shape.paths = {leaf, wave, tail};
    content->shape.isFilled = false;
    content->shape.hasStroke = true;
    content->updateBounds();
    return documents;
}

// Copied by value into the timer lambdas; the pointers it holds stay owned by the canvas and its
// list.
struct CurveCanvas {
    qtCanvasWindow* canvas;
    qtBezierTool* tool;
    Document* doc;
};

CurveCanvas curveCanvas(QWidget* parent)
{
    DocumentList* documents = curveDocuments();
    // parent is null for the single views and the row widget for curves-extend-join.
    auto* canvas = new qtCanvasWindow(parent, documents);
    canvas->setMinimumSize(520, 420);
    canvas->resize(520, 420);
    canvas->view.canvas = CanvasRect{0.0f, 0.0f, 256.0f, 192.0f};
    canvas->view.fitted = true;
    canvas->toolManager->document = documents->current();
    canvas->selectTool(CANVAS_TOOL_CURVES, 0);
    canvas->renderDocument(true);
    return CurveCanvas{canvas, canvas->toolManager->curvesTool, documents->current()};
}

QPointF widgetPoint(const CurveCanvas& c, float x, float y)
{
    // Maps a layer point to widget pixels through the view matrix and the current layer, so preset
    // cursor positions follow the fitted zoom.
    const Point2f p = qtCanvasTool::layerPointToWidget(c.canvas->view.matrix, c.doc->currentLayer(), Point2f{x, y});
    return QPointF(p.x, p.y);
}

// Once shown and fitted: set the tool's state and repaint.
void afterShow(const CurveCanvas& c, std::function<void()> state)
{
    // The canvas is the timer's context; after the state is set, the overlay is rebuilt from the
    // view matrix as it is at that moment, then both widgets repaint.
    QTimer::singleShot(400, c.canvas, [c, state]() {
        state();
        c.tool->updateOverlay(c.doc, c.canvas->view.matrix);
        c.tool->update();
        c.canvas->update();
    });
}

using Ref = qtBezierTool::NodeRef;

}  // namespace

TG_SHOWCASE_VIEW(curvesOverlay, "curves-overlay")
{
    CurveCanvas c = curveCanvas(nullptr);
    afterShow(c, [c]() {
        // NodeRef takes the node index first and the path second, as Ref{3, 1} below is the wave's
        // last node.
        c.tool->selection = {Ref{1, 1, nullptr}};  // the wave's second node: its handles show
        // Path 0, node 1 is the leaf's node at (100, 90).
        c.tool->hoverPath = 0;
        c.tool->hoverIndex = 1;  // the leaf's right node, outlined red
        c.tool->interaction = qtBezierTool::INTERACTION_EDIT;
    });
    return c.canvas;
}

TG_SHOWCASE_VIEW(curvesExtendJoin, "curves-extend-join")
{
    auto* w = new QWidget;
    w->setObjectName("curvesExtendJoin");
    w->setStyleSheet("#curvesExtendJoin { background-color: #2b2b2b; }");
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    // Two canvases, each with its own document and tool, so one view's state does not reach the
    // other.
    CurveCanvas extend = curveCanvas(w);
    CurveCanvas join = curveCanvas(w);
    row->addWidget(extend.canvas);
    row->addWidget(join.canvas);
    afterShow(extend, [extend]() {
        extend.tool->selection = {Ref{3, 1, nullptr}};  // the wave's last node
        extend.tool->interaction = qtBezierTool::INTERACTION_EXTEND;
        // The cursor sits at (245, 150), away from the wave's last node at (230, 60), so the
        // preview runs from that node to the cursor.
        extend.tool->cursorWidget = widgetPoint(extend, 245, 150);
    });
    afterShow(join, [join]() {
        join.tool->selection = {Ref{1, 2, nullptr}};  // the tail's last node
        join.tool->interaction = qtBezierTool::INTERACTION_JOIN;
        join.tool->hoverPath = 1;
        // The cursor is placed on the hovered node, (230, 60), the wave's last node.
        join.tool->hoverIndex = 3;  // the wave's last node
        join.tool->cursorWidget = widgetPoint(join, 230, 60);
    });
    return w;
}

TG_SHOWCASE_VIEW(curvesMenu, "curves-menu")
{
    CurveCanvas c = curveCanvas(nullptr);
    afterShow(c, [c]() {
        c.tool->selection = {Ref{1, 1, nullptr}};
        c.tool->hoverPath = 1;
        c.tool->hoverIndex = 1;
        c.tool->interaction = qtBezierTool::INTERACTION_EDIT;
        // The menu opens 6 pixels right of and below the wave's second node at (165, 100), mapped
        // to screen coordinates.
        c.tool->nodeMenu->popup(c.canvas->mapToGlobal(widgetPoint(c, 165, 100).toPoint() + QPoint(6, 6)));
    });
    return c.canvas;
}
