/*
 * Edits the curves of the current vector layer in response to mouse and menu input. Moves without
 * buttons run hoverTrack, which finds the nearest anchor or shown handle, or a point on a curve,
 * and sets `interaction`; the next left press acts on that mode to start, extend, join, close or
 * split a curve, or to change `selection`. Left drags then move whatever `hoverPath`/`hoverIndex`
 * point at. Hover indices for a curve of n nodes run 0..n-1 for anchors, n..2n-1 for in-handles
 * and 2n..3n-1 for out-handles. Right presses record a menu target that menuTriggered later checks
 * and edits, and updateOverlay maps the curves to widget space for paintEvent.
 */
#include "interface/canvas/beziertool.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/documentreaders.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

namespace {

// Used only by snapAngle15 to convert between degrees and radians.
constexpr double kPi = 3.14159265358979323846;

float distance(const Point2f& a, const Point2f& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool samePoint(const Point2f& a, const Point2f& b)
{
    return a.x == b.x && a.y == b.y;
}

// Reflects the handle through the anchor, so the two handles end up collinear and of equal length:
// anchor (5,5) with handle (7,4) gives (3,6).
Point2f mirrored(const Point2f& anchor, const Point2f& handle)
{
    return Point2f{2.0f * anchor.x - handle.x, 2.0f * anchor.y - handle.y};
}

// Applies only the 2D affine part of the matrix (m0, m4, m12 for x and m1, m5, m13 for y); z and
// perspective terms are ignored.
Point2f mapCurvePoint(const MatrixOld& m, const Point2f& p)
{
    return Point2f{m.m0 * p.x + m.m4 * p.y + m.m12, m.m1 * p.x + m.m5 * p.y + m.m13};
}

// Null for a missing or non-vector layer, and also when imageAt(-1) does not hold vector data.
FrameImageDataVector* vectorContent(DocumentLayer* layer)
{
    if (!layer || layer->layerKind() != LAYER_KIND_VECTOR)
        return nullptr;
    return dynamic_cast<FrameImageDataVector*>(layer->imageAt(-1));
}

// Layer-space length of 10 widget pixels; 0 when the layer cannot be edited (a singular or
// degenerate matrix gives no usable radius).
float hitRadiusFor(const MatrixOld& view, DocumentLayer* layer)
{
    // Maps two widget points 10 pixels apart into the layer; if the layer is shown at twice its
    // size, the radius is 5 layer units.
    const auto a = qtCanvasTool::widgetPointToLayer(view, layer, QPointF(0, 0));
    const auto b = qtCanvasTool::widgetPointToLayer(view, layer, QPointF(10, 0));
    if (!a || !b)
        return 0.0f;
    const float r = distance(*a, *b);
    return std::isfinite(r) && r > 0.0f ? r : 0.0f;
}

// Distance from p to the box around every anchor and handle of the curve.
float controlBoxDistance(const BezierPath& path, const Point2f& p)
{
    // Starts from an inverted box so the first point sets every bound; callers skip curves with no
    // nodes, which would leave it inverted.
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = -minX, maxY = -minX;
    for (const BezierNode& node : path.nodes) {
        for (const Point2f& q : {node.pos, node.inHandle, node.outHandle}) {
            minX = std::min(minX, q.x);
            maxX = std::max(maxX, q.x);
            minY = std::min(minY, q.y);
            maxY = std::max(maxY, q.y);
        }
    }
    // Each axis distance is zero inside the box: for a box spanning x 0..10, p.x = 13 gives dx = 3
    // and p.x = 4 gives 0.
    const float dx = std::max({minX - p.x, 0.0f, p.x - maxX});
    const float dy = std::max({minY - p.y, 0.0f, p.y - maxY});
    return std::sqrt(dx * dx + dy * dy);
}

void makeSmooth(BezierNode& node)
{
    node.setContinuity(CONTINUITY_SMOOTH);
}

// A fresh node has both handles collapsed onto its anchor and corner continuity, so its segments
// start straight until a handle is dragged out.
BezierNode nodeAt(const Point2f& p)
{
    BezierNode node;
    node.pos = p;
    node.inHandle = p;
    node.outHandle = p;
    node.continuity = CONTINUITY_CORNER;
    return node;
}

// Shared stylesheet for the node, handle and empty-space menus.
const char* kMenuStyle = "QWidget{background-color:#515151;}"
                         "QMenu::item::selected {background-color: #4F9CCC;}"
                         "QMenu::item::disabled {color: #222222; }";

}  // namespace

// Builds three context menus: one for anchors, one for handles and one for empty space. All three
// feed menuTriggered, which tells the actions apart by their pointers.
qtBezierTool::qtBezierTool(QWidget* parent) : qtCanvasTool(parent)
{
    // Fully transparent background, so the canvas underneath stays visible through the tool's
    // overlay.
    setStyleSheet("background-color: rgba(0,0,0,0);");

    nodeMenu = new QMenu(this);
    nodeMenu->setStyleSheet(kMenuStyle);
    sharpHandlesAction = nodeMenu->addAction(tr("Sharp handles"));
    smoothHandlesAction = nodeMenu->addAction(tr("Smooth handles"));
    noHandlesAction = nodeMenu->addAction(tr("No handles"));
    deleteNodeAction = nodeMenu->addAction(tr("Delete node"));
    breakAtNodeAction = nodeMenu->addAction(tr("Break curve at node"));
    selectAllNodesAction = nodeMenu->addAction(tr("Select all nodes of the curve"));
    copyCurveAction = nodeMenu->addAction(tr("Copy curve"));
    deleteCurveAction = nodeMenu->addAction(tr("Delete curve"));
    connect(nodeMenu, &QMenu::triggered, this, &qtBezierTool::menuTriggered);

    handleMenu = new QMenu(this);
    handleMenu->setStyleSheet(kMenuStyle);
    removeHandleAction = handleMenu->addAction(tr("Remove handle"));
    connect(handleMenu, &QMenu::triggered, this, &qtBezierTool::menuTriggered);

    emptyMenu = new QMenu(this);
    emptyMenu->setStyleSheet(kMenuStyle);
    pasteCurveAction = emptyMenu->addAction(tr("Paste curve"));
    connect(emptyMenu, &QMenu::triggered, this, &qtBezierTool::menuTriggered);
}

qtBezierTool::~qtBezierTool() = default;

// Rounds the direction of (x, y) to the nearest multiple of 15 degrees, rounding halves away from
// zero, and keeps the length. For example (10, 3) is at about 16.7 degrees, so k = 1 and the
// result is about (10.08, 2.70). The zero vector has no direction and is returned unchanged.
Point2f qtBezierTool::snapAngle15(float x, float y)
{
    if (x == 0.0f && y == 0.0f)
        return Point2f{x, y};
    const double a = std::atan2(double(y), double(x)) * 180.0 / kPi;
    const int k = a > 0 ? int(a / 15.0 + 0.5) : int(a / 15.0 - 0.5);
    const double length = std::sqrt(double(x) * x + double(y) * y);
    const double r = k * 15.0 * kPi / 180.0;
    return Point2f{float(std::cos(r) * length), float(std::sin(r) * length)};
}

void qtBezierTool::clearSelectionAndHover()
{
    selection.clear();
    hoverIndex = kNone;
    hoverPath = kNone;
}

// Resets the selection, hover, menu target and overlay, so no stale index or pointer into earlier
// curves survives; the view matrix is not used.
void qtBezierTool::setDocument(Document* document, const MatrixOld&)
{
    document_ = document;
    clearSelectionAndHover();
    // The menu must not act on a document that may be gone.
    menuTargets.clear();
    menuContent = nullptr;
    menuDocument = nullptr;
    menuLayer = nullptr;
    overlayPaths.clear();
}

// Also clears when the closing document is only the one a menu was opened for, so a menu action
// that fires late finds `menuDocument` null and does nothing.
void qtBezierTool::documentClosing(Document* document)
{
    if (document == document_ || document == menuDocument)
        setDocument(nullptr, MatrixOld());
}

// Curve indices belong to one layer, so the selection and hover are dropped when the layer
// changes.
void qtBezierTool::currentLayerChanged(Document* document, qtCanvasWindow*)
{
    document_ = document;
    clearSelectionAndHover();
}

void qtBezierTool::activateTool(Document* document)
{
    document_ = document;
    clearSelectionAndHover();
}

void qtBezierTool::deactivateTool()
{
    clearSelectionAndHover();
}

void qtBezierTool::colorChanged(Document*, const TWRGBColor*, qtToolManager*) {}

// With nothing selected it returns false and changes nothing; otherwise it clears the selection
// and hover and repaints.
bool qtBezierTool::escapePressed()
{
    reportDiagnosticFormat("something selected %i\n", selection.empty() ? 0 : 1);
    if (selection.empty())
        return false;
    clearSelectionAndHover();
    update();
    return true;
}

// A linear scan of the selection; the selection is a plain list and holds no index.
bool qtBezierTool::isSelected(size_t path, size_t node) const
{
    for (const NodeRef& ref : selection)
        if (ref.path == path && ref.node == node)
            return true;
    return false;
}

// NodeRef is brace-initialised as {node, path, pointer}; the node index comes first.
void qtBezierTool::selectAlone(size_t path, size_t node)
{
    selection.clear();
    selection.push_back(NodeRef{node, path, nullptr});
}

// Gives one 0/1 flag per node for each curve. With an empty selection every inner vector stays
// empty, which callers treat as "nothing selected". References past the current curves are
// ignored.
std::vector<std::vector<char>> qtBezierTool::selectedFlags(const std::vector<BezierPath>& paths) const
{
    std::vector<std::vector<char>> flags(paths.size());
    if (selection.empty())
        return flags;
    for (size_t c = 0; c < paths.size(); ++c)
        flags[c].assign(paths[c].nodes.size(), 0);
    for (const NodeRef& ref : selection)
        if (ref.path < flags.size() && ref.node < flags[ref.path].size())
            flags[ref.path][ref.node] = 1;
    return flags;
}

// Accepts any index below 3n, so it covers anchors, in-handles and out-handles alike.
bool qtBezierTool::hoverValid(const std::vector<BezierPath>& paths) const
{
    return hoverPath < paths.size() && hoverIndex < 3 * paths[hoverPath].nodes.size();
}

// ---- hover ----

void qtBezierTool::hoverTrack(QMouseEvent* event, FrameImageDataVector* content, float hitRadius)
{
    // Clears the hover first, then picks the closest candidate within hitRadius. From the hover
    // result and the selection it then decides what the next left press will do.
    const std::vector<BezierPath>& paths = content->shape.paths;
    hoverIndex = kNone;
    hoverPath = kNone;

    // Nearest anchor or shown handle; visiting order decides ties (first visited wins).
    bool anyCandidate = false;
    float best = std::numeric_limits<float>::infinity();
    size_t bestIndex = kNone, bestPath = kNone;
    auto consider = [&](const Point2f& p, size_t index, size_t path) {
        anyCandidate = true;
        const float d = distance(p, cursorLayer);
        if (d < best) {
            best = d;
            bestIndex = index;
            bestPath = path;
        }
    };
    // Handles show around selected nodes only: one pass over the selection, not one per node.
    const std::vector<std::vector<char>> selected = selectedFlags(paths);
    // Curves and nodes are visited from last to first, and a tie keeps the first one visited. A
    // later curve therefore beats an earlier one at equal distance, and within a curve an anchor
    // beats that curve's handles.
    for (size_t c = paths.size(); c-- > 0;) {
        const std::vector<BezierNode>& nodes = paths[c].nodes;
        const size_t n = nodes.size();
        for (size_t i = n; i-- > 0;)
            consider(nodes[i].pos, i, c);
        const std::vector<char>& sel = selected[c];
        if (sel.empty())
            continue;
        // Both control handles of a segment show when either end of the segment is selected. The
        // in-handle of node i shows if i or i-1 is selected, with wrap-around: for n = 4 with node
        // 0 selected, in-handles 0 and 1 (indices 4 and 5) qualify.
        for (size_t i = n; i-- > 0;)
            if (sel[i] || sel[(i + n - 1) % n])
                consider(nodes[i].inHandle, n + i, c);
        // The mirror of the in-handle rule: the out-handle of node i (index 2n+i) shows if i or
        // i+1 is selected, so with node 0 selected in 4 nodes the out-handles of nodes 3 and 0
        // qualify.
        for (size_t i = n; i-- > 0;)
            if (sel[i] || sel[(i + 1) % n])
                consider(nodes[i].outHandle, 2 * n + i, c);
    }
    // The nearest candidate only counts as hovered when it lies strictly inside the hit radius.
    if (bestIndex != kNone && best < hitRadius) {
        hoverIndex = bestIndex;
        hoverPath = bestPath;
    }
    const bool hovered = hoverIndex != kNone;

    // By default a press edits. With no selection, a press on empty space starts a new curve.
    interaction = INTERACTION_EDIT;
    if (selection.empty())
        interaction = hovered ? INTERACTION_EDIT : INTERACTION_NEW_CURVE;

    // One selected open end switches the mode. If nothing is hovered, the press extends the curve;
    // if a different open end is hovered without Shift, the press joins the two ends. Shift is
    // left for adding to the selection.
    if (selection.size() == 1) {
        const NodeRef& sel = selection.front();
        if (sel.path < paths.size() && sel.node < paths[sel.path].nodes.size() &&
            paths[sel.path].isOpenEnd(int(sel.node))) {
            if (!hovered) {
                interaction = INTERACTION_EXTEND;
            } else if (event->modifiers() != Qt::ShiftModifier && hoverIndex < paths[hoverPath].nodes.size() &&
                       paths[hoverPath].isOpenEnd(int(hoverIndex)) &&
                       !(hoverPath == sel.path && hoverIndex == sel.node)) {
                interaction = INTERACTION_JOIN;
            }
        }
    }

    // With nothing hovered, the curves themselves are tested for an insertion point closer than
    // both the hit radius and the nearest anchor or handle. anyCandidate is false when there are
    // no nodes at all.
    if (!hovered && anyCandidate) {
        const float limit = std::min(hitRadius, best);
        for (size_t c = 0; c < paths.size(); ++c) {
            if (paths[c].nodes.empty())
                continue;
            // A cubic never leaves its control points' hull: beyond the limit it cannot win.
            if (skipDistantCurves && controlBoxDistance(paths[c], cursorLayer) > limit * 1.0001f + 1e-6f)
                continue;
            int segment = 0;
            float t = 0.0f;
            const float d = paths[c].closestPoint(cursorLayer, &segment, &t);
            // A negative distance is never accepted; each curve passing both bounds overwrites
            // insertPath, as `best` is not lowered here.
            if (d >= 0.0f && d < hitRadius && d < best) {
                insertPath = c;
                insertPosition = float(segment) + t;
                interaction = INTERACTION_INSERT;
            }
        }
    }
    update();
}

// ---- presses ----

bool qtBezierTool::toolMousePressEvent(QMouseEvent* event, Document* document, const MatrixOld& view)
{
    // Returns false, and so leaves the press unhandled, for a missing layer, a non-vector or
    // reference layer, or a matrix that cannot map the cursor into the layer. The first two cases
    // also show a message.
    document_ = document;
    DocumentLayer* layer = document ? document->currentLayer() : nullptr;
    if (!layer)
        return false;
    if (layer->layerKind() != LAYER_KIND_VECTOR) {
        handedMessageBoxes(messageBoxes)
            .showStd(this,
                     "The curve tool works only in vector layers.<br>Create a vector layer from the "
                     "Edit menu or with the vector layer button of the layers panel.",
                     {});
        return false;
    }
    if (layer->reference) {
        handedMessageBoxes(messageBoxes)
            .showStd(this,
                     "The curve tool cannot be used in a reference layer.<br>Make the layer a normal "
                     "layer again or choose another layer.",
                     {});
        return false;
    }
    FrameImageDataVector* content = vectorContent(layer);
    const float hitRadius = hitRadiusFor(view, layer);
    const auto point = widgetPointToLayer(view, layer, event->localPos());
    // A zero hit radius means the layer matrix is singular or degenerate, so no hit test or edit
    // can be done.
    if (!content || hitRadius <= 0.0f || !point)
        return false;
    // A middle press only pans the view.
    if (event->button() == Qt::MiddleButton)
        return false;

    // Both cursor forms are kept: the layer position feeds the edits and the widget position feeds
    // the previews in paintEvent.
    cursorWidget = event->localPos();
    cursorLayer = *point;
    if (event->button() == Qt::RightButton) {
        rightPress(event, document, content);
        return true;
    }
    return leftPress(event, document, content);
}

// Acts on the mode the last hoverTrack set, not on a fresh hit test, so a press does what the
// hover feedback showed.
bool qtBezierTool::leftPress(QMouseEvent* event, Document* document, FrameImageDataVector* content)
{
    if (event->button() == Qt::LeftButton)
        leftButtonDown = true;
    // Called on every left press before the paths are touched, even when the press ends up only
    // changing the selection.
    document->vectorLayerUndoable();
    std::vector<BezierPath>& paths = content->shape.paths;

    const bool selectedOne = selection.size() == 1 && selection.front().path < paths.size() &&
                             selection.front().node < paths[selection.front().path].nodes.size();

    // A new curve has one smooth node. The hover is put on index 2, which is the out-handle (2n +
    // 0 with n = 1), so dragging straight after the press pulls out the handle. With mirrorHandles
    // on, the in-handle mirrors it.
    if (interaction == INTERACTION_NEW_CURVE) {
        const bool first = paths.empty();
        BezierPath path;
        path.nodes.push_back(nodeAt(cursorLayer));
        makeSmooth(path.nodes.back());
        // changedLayers is emitted only when the layer gets its first curve.
        if (first)
            emit changedLayers();
        paths.push_back(path);
        content->updateBounds();
        announce(document, DocumentChange::wholeLayer(document->currentLayer(), CHANGE_PIXELS));
        selectAlone(paths.size() - 1, 0);
        hoverPath = paths.size() - 1;
        hoverIndex = 2;
        interaction = INTERACTION_EDIT;
        mirrorHandles = true;
        update();
        return true;
    }

    bool changed = false;
    // Joining an end to another end of the same curve closes the curve. The selection then moves
    // to the other end and the hover goes to a handle of that new joint.
    if (interaction == INTERACTION_JOIN && selectedOne && hoverIndex != kNone) {
        size_t selPath = selection.front().path;
        const size_t selNode = selection.front().node;
        BezierPath& curve = paths[selPath];
        const size_t n = curve.nodes.size();
        if ((hoverPath == selPath || hoverPath >= paths.size()) && n >= 2) {
            curve.closed = true;
            changed = true;
            // When closing from the last node, the hover goes to index 2n, the out-handle of node
            // 0. Dragging it with mirroring shapes node 0's in-handle, which belongs to the new
            // closing segment.
            if (selNode == n - 1) {
                selectAlone(selPath, 0);
                makeSmooth(curve.nodes[0]);
                hoverPath = selPath;
                hoverIndex = 2 * n;
                BezierNode& last = curve.nodes[n - 1];
                last.outHandle = mirrored(last.pos, last.inHandle);
                makeSmooth(last);
            } else if (selNode == 0) {
                // When closing from node 0, the hover goes to index n+n-1, the in-handle of the
                // last node. Its mirror is the last node's out-handle, which also belongs to the
                // closing segment.
                selectAlone(selPath, n - 1);
                makeSmooth(curve.nodes[n - 1]);
                hoverPath = selPath;
                hoverIndex = n + n - 1;
                BezierNode& first = curve.nodes[0];
                first.inHandle = mirrored(first.pos, first.outHandle);
                makeSmooth(first);
            }
        } else if (hoverIndex < paths[hoverPath].nodes.size()) {
            const size_t otherPath = hoverPath;
            if (selNode == 0)
                paths[selPath].reverse();
            if (hoverIndex != 0)
                paths[otherPath].reverse();
            const size_t firstAppended = paths[selPath].nodes.size();
            paths[selPath].nodes.insert(paths[selPath].nodes.end(), paths[otherPath].nodes.begin(),
                                        paths[otherPath].nodes.end());
            content->removePath(&paths[otherPath]);
            // Removing a curve that comes earlier in the list shifts the selected curve down by
            // one.
            if (otherPath < selPath)
                --selPath;
            BezierPath& joined = paths[selPath];
            makeSmooth(joined.nodes[firstAppended]);
            selectAlone(selPath, firstAppended);
            hoverPath = selPath;
            // Hover on the joint's out-handle: a 3-node curve joined with a 2-node curve gives 5
            // nodes, firstAppended 3 and hoverIndex 2*5+3 = 13.
            hoverIndex = 2 * joined.nodes.size() + firstAppended;
            changed = true;
        }
    } else if (interaction == INTERACTION_INSERT && insertPath < paths.size() && !paths[insertPath].nodes.empty()) {
        BezierPath& curve = paths[insertPath];
        // The position splits into segment and parameter: 2.25 gives segment 2 and t 0.25, and the
        // new node goes in at index 3, between nodes 2 and 3.
        const float segmentF = std::floor(insertPosition);
        const int segment = int(segmentF);
        const float t = insertPosition - segmentF;
        BezierNode node = nodeAt(curve.pointAt(segment, t));
        makeSmooth(node);
        // On a closed curve of n nodes the closing segment is n-1, so at = n appends the node
        // after the last one, which is between it and node 0.
        const size_t at = std::min(curve.nodes.size(), size_t(std::max(segment, 0)) + 1);
        curve.nodes.insert(curve.nodes.begin() + std::ptrdiff_t(at), node);
        selectAlone(insertPath, at);
        hoverPath = insertPath;
        hoverIndex = 2 * curve.nodes.size() + at;
        changed = true;
    } else if (interaction == INTERACTION_EXTEND && selectedOne) {
        const size_t selPath = selection.front().path;
        BezierPath& curve = paths[selPath];
        // Extending from node 0 first reverses the curve, so the new node is always appended after
        // the selected end.
        if (selection.front().node == 0 && curve.nodes.size() > 1)
            curve.reverse();
        curve.nodes.push_back(nodeAt(cursorLayer));
        makeSmooth(curve.nodes.back());
        const size_t at = curve.nodes.size() - 1;
        selectAlone(selPath, at);
        hoverPath = selPath;
        hoverIndex = 2 * curve.nodes.size() + at;
        changed = true;
    }

    // All shape changes end the same way. The mode returns to edit and mirroring lasts until
    // release. Then the bounds are refreshed, the change is announced and the view repaints.
    if (changed) {
        interaction = INTERACTION_EDIT;
        mirrorHandles = true;
        content->updateBounds();
        announce(document, DocumentChange::wholeLayer(document->currentLayer(), CHANGE_PIXELS));
        emit changedDrawing();
        update();
        return true;
    }

    // Selection only.
    const bool hovered = hoverValid(paths);
    const bool hoveredNode = hovered && hoverIndex < paths[hoverPath].nodes.size();
    if (!(hoveredNode && isSelected(hoverPath, hoverIndex))) {
        // A join that could not be done is marked as INTERACTION_EDIT_AFTER_JOIN rather than plain
        // edit.
        interaction = interaction == INTERACTION_JOIN ? INTERACTION_EDIT_AFTER_JOIN : INTERACTION_EDIT;
        if (hoveredNode) {
            if (event->modifiers() == Qt::ShiftModifier)
                selection.push_back(NodeRef{hoverIndex, hoverPath, nullptr});
            else
                selectAlone(hoverPath, hoverIndex);
        } else if (!hovered) {
            selection.clear();
            interaction = INTERACTION_NEW_CURVE;
        }
    }
    update();
    return true;
}

// Records the document, layer, content and a copy of the hovered curve. menuTriggered acts only if
// all of these still match when an action fires. With no hover and a non-empty selection, no menu
// opens.
void qtBezierTool::rightPress(QMouseEvent* event, Document* document, FrameImageDataVector* content)
{
    menuContent = content;
    menuDocument = document;
    menuLayer = document->currentLayer();
    menuTargets.clear();
    menuCurveCopy = BezierPath();
    std::vector<BezierPath>& paths = content->shape.paths;
    if (hoverValid(paths)) {
        menuTargets.push_back(NodeRef{hoverIndex, hoverPath, &paths[hoverPath]});
        menuCurveCopy = paths[hoverPath];
        QMenu* menu = hoverIndex < paths[hoverPath].nodes.size() ? nodeMenu : handleMenu;
        // popupMenus lets the target be recorded without a menu being shown.
        if (popupMenus)
            menu->popup(event->globalPos());
    } else if (selection.empty() && popupMenus) {
        emptyMenu->popup(event->globalPos());
    }
}

// ---- release and move ----

bool qtBezierTool::toolMouseReleaseEvent(QMouseEvent* event, Document*, const MatrixOld&)
{
    // The left-button state clears only once no button remains held, and handle mirroring ends
    // with the press that began it.
    if (event->buttons() == Qt::NoButton)
        leftButtonDown = false;
    mirrorHandles = false;
    update();
    return true;
}

bool qtBezierTool::toolMouseMoveEvent(QMouseEvent* event, Document* document, const MatrixOld& view)
{
    document_ = document;
    DocumentLayer* layer = document ? document->currentLayer() : nullptr;
    FrameImageDataVector* content = vectorContent(layer);
    if (!content)
        return false;
    const float hitRadius = hitRadiusFor(view, layer);
    const auto point = widgetPointToLayer(view, layer, event->localPos());
    if (hitRadius <= 0.0f || !point)
        return false;
    cursorWidget = event->localPos();
    cursorLayer = *point;
    // Hover tracking runs only with no button held, so during a drag the hover index from the
    // press stays fixed. A drag with only other buttons held does nothing but still reports the
    // event as handled.
    if (event->buttons() == Qt::NoButton) {
        leftButtonDown = false;
        hoverTrack(event, content, hitRadius);
    } else if (event->buttons() & Qt::LeftButton) {
        drag(event, document, layer, content);
    }
    return true;
}

// Moves p to the centre of its document pixel and returns it in layer space. r is pixels per
// document unit: width 100 and pixWidth 50 give r = 0.5, so x = 3.3 maps to floor(1.65) = 1 and
// then to (1 + 0.5) / 0.5 = 3.0. p is returned unchanged for non-positive sizes, a non-invertible
// layer matrix or an unusable result.
Point2f qtBezierTool::snapToCell(Document* document, DocumentLayer* layer, Point2f p) const
{
    if (document->width <= 0 || document->pixWidth <= 0)
        return p;
    const MatrixOld toDocument = layerToWidgetMatrix(layer, MatrixOld());
    MatrixOld toLayer;
    if (!invertAffine(toDocument, &toLayer))
        return p;
    const float r = float(document->pixWidth) / float(document->width);
    const Point2f d = mapCurvePoint(toDocument, p);
    const Point2f cell{(std::floor(d.x * r) + 0.5f) / r, (std::floor(d.y * r) + 0.5f) / r};
    const Point2f back = mapCurvePoint(toLayer, cell);
    return usablePoint(back.x, back.y) ? back : p;
}

void qtBezierTool::drag(QMouseEvent* event, Document* document, DocumentLayer* layer, FrameImageDataVector* content)
{
    std::vector<BezierPath>& paths = content->shape.paths;
    if (!hoverValid(paths))
        return;
    const bool shift = event->modifiers() == Qt::ShiftModifier;
    BezierPath& curve = paths[hoverPath];
    const size_t n = curve.nodes.size();
    auto moveNode = [](BezierNode& node, float dx, float dy) {
        node.pos.x += dx;
        node.pos.y += dy;
        node.inHandle.x += dx;
        node.inHandle.y += dy;
        node.outHandle.x += dx;
        node.outHandle.y += dy;
    };

    // An anchor drag moves the anchor by the offset from it to the cursor, or to the snapped cell
    // with Shift, and moves both handles with it. If the dragged anchor is part of a larger
    // selection, every selected node moves by the same offset.
    if (hoverIndex < n) {
        const Point2f target = shift ? snapToCell(document, layer, cursorLayer) : cursorLayer;
        const BezierNode& hovered = curve.nodes[hoverIndex];
        const float dx = target.x - hovered.pos.x;
        const float dy = target.y - hovered.pos.y;
        if (selection.size() > 1 && isSelected(hoverPath, hoverIndex)) {
            for (const NodeRef& ref : selection)
                if (ref.path < paths.size() && ref.node < paths[ref.path].nodes.size())
                    moveNode(paths[ref.path].nodes[ref.node], dx, dy);
        } else {
            moveNode(curve.nodes[hoverIndex], dx, dy);
        }
    } else {
        const bool in = hoverIndex < 2 * n;
        // Decodes the handle index: with n = 4, index 6 is the in-handle of node 2 and index 9 the
        // out-handle of node 1.
        const size_t i = in ? hoverIndex - n : hoverIndex - 2 * n;
        BezierNode& node = curve.nodes[i];
        Point2f handle = cursorLayer;
        // Shift snaps the handle's direction around its anchor to 15-degree steps while keeping
        // the cursor's distance.
        if (shift) {
            const Point2f v = snapAngle15(cursorLayer.x - node.pos.x, cursorLayer.y - node.pos.y);
            handle = Point2f{node.pos.x + v.x, node.pos.y + v.y};
        }
        if (in) {
            node.setInHandle(handle, true);
            if (mirrorHandles)
                node.outHandle = mirrored(node.pos, node.inHandle);
        } else {
            node.setOutHandle(handle, true);
            if (mirrorHandles)
                node.inHandle = mirrored(node.pos, node.outHandle);
        }
        // Dragging a handle makes its node the only selected one.
        selectAlone(hoverPath, i);
    }
    // Bounds are refreshed and the whole layer is announced on every drag step, not only at
    // release.
    content->updateBounds();
    announce(document, DocumentChange::wholeLayer(layer, CHANGE_PIXELS));
    emit changedDrawing();
    update();
}

// ---- menus ----

void qtBezierTool::menuTriggered(QAction* action)
{
    // The menu acts only on what it opened for: the same document, layer and content, and a
    // target curve still as it was (curves may have moved, been removed or been edited since).
    if (!menuDocument || menuDocument != document_ || menuDocument->currentLayer() != menuLayer ||
        vectorContent(menuLayer) != menuContent || !menuContent)
        return;
    // The menu's event loop may have let the canvas's worker start on the document again.
    stopDocumentReaders(*menuDocument);
    std::vector<BezierPath>& paths = menuContent->shape.paths;

    // Paste needs no menu target. It appends the clipboard as a new curve and selects all of its
    // nodes. The layer is announced even when the clipboard is empty.
    if (action == pasteCurveAction) {
        if (!curveClipboard.nodes.empty()) {
            menuDocument->vectorLayerUndoable();
            paths.push_back(curveClipboard);
            menuContent->updateBounds();
            clearSelectionAndHover();
            for (size_t i = 0; i < paths.back().nodes.size(); ++i)
                selection.push_back(NodeRef{i, paths.size() - 1, nullptr});
        }
        announce(menuDocument, DocumentChange::wholeLayer(menuLayer, CHANGE_PIXELS));
        emit changedDrawing();
        update();
        return;
    }
    // Every other action needs the single target recorded by rightPress. Its curve must also still
    // equal the snapshot taken then.
    if (menuTargets.size() != 1)
        return;
    const NodeRef target = menuTargets.front();
    if (target.path >= paths.size() || paths[target.path] != menuCurveCopy)
        return;
    BezierPath& curve = paths[target.path];
    const size_t n = curve.nodes.size();
    if (n == 0 || target.node >= 3 * n)
        return;
    const size_t v = target.node;
    // Handle indices map back to their node: with n = 4, target 9 gives node 1.
    const int nodeIndex = int(v % n);
    // vectorLayerUndoable is skipped only for copy and select-all, which leave the paths
    // unchanged.
    if (action != copyCurveAction && action != selectAllNodesAction)
        menuDocument->vectorLayerUndoable();

    // Removing a handle collapses it onto its anchor and makes the node a corner; an anchor target
    // changes nothing here.
    if (action == removeHandleAction) {
        if (v >= n && v < 2 * n) {
            BezierNode& node = curve.nodes[v - n];
            node.inHandle = node.pos;
            node.continuity = CONTINUITY_CORNER;
        } else if (v >= 2 * n) {
            BezierNode& node = curve.nodes[v - 2 * n];
            node.outHandle = node.pos;
            node.continuity = CONTINUITY_CORNER;
        }
    } else if (action == sharpHandlesAction) {
        curve.fixNodeHandles(nodeIndex, CONTINUITY_CORNER);
    } else if (action == smoothHandlesAction) {
        curve.fixNodeHandles(nodeIndex, CONTINUITY_SMOOTH);
    } else if (action == noHandlesAction) {
        // Unlike Remove handle, this collapses both handles but leaves the node's continuity as it
        // was.
        BezierNode& node = curve.nodes[size_t(nodeIndex)];
        node.inHandle = node.pos;
        node.outHandle = node.pos;
    } else if (action == deleteNodeAction) {
        // A curve left with no nodes is removed, which shifts the indices of later curves, so the
        // selection and hover are cleared.
        curve.removeNode(nodeIndex);
        if (curve.nodes.empty())
            menuContent->removePath(&curve);
        clearSelectionAndHover();
    } else if (action == breakAtNodeAction) {
        // The part after the break is appended as a new, last curve; an empty remainder is
        // dropped.
        BezierPath rest = curve.breakAtNode(nodeIndex);
        if (!rest.nodes.empty())
            paths.push_back(rest);
        menuContent->updateBounds();
        clearSelectionAndHover();
    } else if (action == deleteCurveAction) {
        menuContent->removePath(&curve);
        clearSelectionAndHover();
    } else if (action == copyCurveAction) {
        // Only the nodes and the closed flag are copied into a fresh path.
        curveClipboard = BezierPath();
        curveClipboard.nodes = curve.nodes;
        curveClipboard.closed = curve.closed;
    } else if (action == selectAllNodesAction) {
        for (size_t i = 0; i < n; ++i)
            if (!isSelected(target.path, i))
                selection.push_back(NodeRef{i, target.path, nullptr});
    }
    menuContent->updateBounds();
    // The target is consumed: a second trigger of the same menu must not act on a changed curve.
    menuCurveCopy = paths.size() > target.path ? paths[target.path] : BezierPath();
    // An edit may have shortened or removed the hovered curve, so a hover that no longer resolves
    // is cleared.
    if (hoverPath != kNone && !hoverValid(paths)) {
        hoverIndex = kNone;
        hoverPath = kNone;
    }
    announce(menuDocument, DocumentChange::wholeLayer(menuLayer, CHANGE_PIXELS));
    emit changedDrawing();
    update();
}

// ---- overlay ----

void qtBezierTool::updateOverlay(Document* document, const MatrixOld& view)
{
    // Rebuilds widget-space copies of every curve, one per curve in the same order, so selection
    // and hover indices apply to these copies too. Hit testing stays in layer space and only
    // drawing uses these copies.
    overlayPaths.clear();
    DocumentLayer* layer = document ? document->currentLayer() : nullptr;
    FrameImageDataVector* content = vectorContent(layer);
    if (!content)
        return;
    const MatrixOld m = layerToWidgetMatrix(layer, view);
    overlayPaths.reserve(content->shape.paths.size());
    for (const BezierPath& path : content->shape.paths) {
        BezierPath copy;
        copy.closed = path.closed;
        copy.nodes.reserve(path.nodes.size());
        for (const BezierNode& node : path.nodes) {
            BezierNode mappedNode;
            mappedNode.pos = mapCurvePoint(m, node.pos);
            mappedNode.inHandle = mapCurvePoint(m, node.inHandle);
            mappedNode.outHandle = mapCurvePoint(m, node.outHandle);
            mappedNode.continuity = node.continuity;
            copy.nodes.push_back(mappedNode);
        }
        overlayPaths.push_back(std::move(copy));
    }
}

// Draws from the overlay copies: the outlines, the shown handles, the anchors, an insertion marker
// and a preview of an extend or join. Selected anchors are filled red, and the hovered item gets a
// red pen.
void qtBezierTool::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPen highlightPen(highlightColor, int(overlayLineWidth));
    const QPen redPen(redColor, 1);
    auto qp = [](const Point2f& p) { return QPointF(p.x, p.y); };

    const std::vector<std::vector<char>> selected = selectedFlags(overlayPaths);
    for (size_t c = 0; c < overlayPaths.size(); ++c) {
        const BezierPath& path = overlayPaths[c];
        const size_t n = path.nodes.size();
        if (n == 0)
            continue;
        auto isSelected = [&selected, c](size_t node) { return !selected[c].empty() && selected[c][node]; };
        // Curve outlines are left out while the left button is held, during drags.
        if (!leftButtonDown) {
            QPainterPath outline(qp(path.nodes[0].pos));
            // An open curve of n nodes has n-1 segments; a closed curve has one more, from the
            // last node back to node 0.
            const size_t segments = path.isClosed() ? n : n - 1;
            for (size_t i = 0; i < segments; ++i) {
                const BezierNode& a = path.nodes[i];
                const BezierNode& b = path.nodes[(i + 1) % n];
                outline.cubicTo(qp(a.outHandle), qp(b.inHandle), qp(b.pos));
            }
            painter.setPen(highlightPen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(outline);
        }
        for (size_t i = 0; i < n; ++i) {
            const BezierNode& node = path.nodes[i];
            // Uses the same shown-handle rule as hoverTrack, and also hides a handle that sits on
            // its anchor.
            const bool inShown = (isSelected(i) || isSelected((i + n - 1) % n)) && !samePoint(node.inHandle, node.pos);
            const bool outShown = (isSelected(i) || isSelected((i + 1) % n)) && !samePoint(node.outHandle, node.pos);
            auto drawHandle = [&](const Point2f& h, size_t index) {
                painter.setPen(highlightPen);
                painter.drawLine(qp(node.pos), qp(h));
                painter.setBrush(whiteColor);
                painter.setPen(hoverPath == c && hoverIndex == index ? redPen : highlightPen);
                painter.drawEllipse(qp(h), controlHandleRadius, controlHandleRadius);
            };
            if (inShown)
                drawHandle(node.inHandle, n + i);
            if (outShown)
                drawHandle(node.outHandle, 2 * n + i);

            // Smooth nodes with at least one handle off the anchor draw as circles; all others
            // draw as 10-pixel squares centred on the anchor.
            const bool round = node.continuity == CONTINUITY_SMOOTH &&
                               (!samePoint(node.inHandle, node.pos) || !samePoint(node.outHandle, node.pos));
            painter.setBrush(isSelected(i) ? redColor : whiteColor);
            painter.setPen(hoverPath == c && hoverIndex == i ? redPen : highlightPen);
            if (round)
                painter.drawEllipse(qp(node.pos), nodeRadius, nodeRadius);
            else
                painter.drawRect(QRect(int(node.pos.x - 5), int(node.pos.y - 5), 10, 10));
        }
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(highlightPen);
    // Marks the insertion point, splitting insertPosition into segment and parameter in the same
    // way leftPress does.
    if (interaction == INTERACTION_INSERT && insertPath < overlayPaths.size() &&
        !overlayPaths[insertPath].nodes.empty()) {
        const float segmentF = std::floor(insertPosition);
        const Point2f p = overlayPaths[insertPath].pointAt(int(segmentF), insertPosition - segmentF);
        painter.drawEllipse(qp(p), 5.0, 5.0);
    }
    if (selection.size() == 1 && selection.front().path < overlayPaths.size() &&
        selection.front().node < overlayPaths[selection.front().path].nodes.size()) {
        const BezierPath& path = overlayPaths[selection.front().path];
        const size_t s = selection.front().node;
        const BezierNode& sel = path.nodes[s];
        const size_t n = path.nodes.size();
        // The extend preview runs from the selected end to the cursor. It leaves through the
        // out-handle of a last node, or the in-handle of node 0, matching the reversal the press
        // does.
        if (interaction == INTERACTION_EXTEND && (s == n - 1 || (s == 0 && n >= 2))) {
            QPainterPath preview(qp(sel.pos));
            preview.cubicTo(qp(s == n - 1 ? sel.outHandle : sel.inHandle), cursorWidget, cursorWidget);
            painter.drawPath(preview);
        } else if (interaction == INTERACTION_JOIN && hoverPath < overlayPaths.size() &&
                   hoverIndex < overlayPaths[hoverPath].nodes.size()) {
            const BezierNode& other = overlayPaths[hoverPath].nodes[hoverIndex];
            QPainterPath preview(qp(sel.pos));
            // The join preview leaves the selected end through the handle facing away from its
            // curve. It enters the hovered end through the handle on the side a join attaches to.
            if (s != 0)
                preview.cubicTo(qp(sel.outHandle), qp(other.inHandle), qp(other.pos));
            else
                preview.cubicTo(qp(sel.inHandle), qp(other.outHandle), qp(other.pos));
            painter.drawPath(preview);
        }
    }
}
