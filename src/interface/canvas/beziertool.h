#pragma once
// qtBezierTool: draws and edits the Bezier paths of vector layers.
//
// Index space of one curve with n nodes (hover values and menu targets): 0..n-1 name node i,
// n..2n-1 the in-handle of node (v - n), 2n..3n-1 the out-handle of node (v - 2n).

#include <QPointF>
#include <cstddef>
#include <vector>

#include "interface/canvas/canvastool.h"
#include "tarrowind_std_core/graphics/bezierpath.h"

class QAction;
class QMenu;
class Document;
class DocumentLayer;
class FrameImageDataVector;

class qtBezierTool : public qtCanvasTool {
    Q_OBJECT
public:
    static constexpr size_t kNone = size_t(-1);

    struct NodeRef {
        size_t node = kNone;
        size_t path = kNone;
        BezierPath* curve = nullptr;  // menu targets only; never dereferenced (paths may move)
    };

    // Interaction states: what the next left press does.
    enum : int {
        INTERACTION_EXTEND = 0,
        INTERACTION_EDIT = 1,
        INTERACTION_EDIT_AFTER_JOIN = 2,
        INTERACTION_JOIN = 3,
        INTERACTION_INSERT = 4,
        INTERACTION_NEW_CURVE = 5,
    };

    std::vector<BezierPath> overlayPaths;
    int interaction = INTERACTION_NEW_CURVE;
    bool mirrorHandles = false;
    size_t hoverIndex = kNone;
    size_t hoverPath = kNone;
    std::vector<NodeRef> selection;
    std::vector<NodeRef> menuTargets;
    FrameImageDataVector* menuContent = nullptr;
    Document* menuDocument = nullptr;
    float insertPosition = 0.0f;
    size_t insertPath = kNone;
    bool leftButtonDown = false;
    QPointF cursorWidget;
    Point2f cursorLayer;
    QMenu* nodeMenu = nullptr;
    QAction* sharpHandlesAction = nullptr;
    QAction* smoothHandlesAction = nullptr;
    QAction* noHandlesAction = nullptr;
    QAction* deleteNodeAction = nullptr;
    QAction* breakAtNodeAction = nullptr;
    QAction* deleteCurveAction = nullptr;
    QAction* selectAllNodesAction = nullptr;
    QAction* copyCurveAction = nullptr;
    QAction* pasteCurveAction = nullptr;
    BezierPath curveClipboard;
    QMenu* handleMenu = nullptr;
    QAction* removeHandleAction = nullptr;
    QMenu* emptyMenu = nullptr;

    // Hover skips curves whose control points lie beyond the hit radius (the answer is the same:
    // a cubic stays inside its control points' hull). Off only to measure the difference.
    bool skipDistantCurves = true;
    // Whether a right press pops its menu up (tests trigger entries directly).
    bool popupMenus = true;

    explicit qtBezierTool(QWidget* parent);
    ~qtBezierTool() override;

    void setDocument(Document* document, const MatrixOld& view) override;

    void documentClosing(Document* document) override;
    void currentLayerChanged(Document* document, qtCanvasWindow* canvas) override;
    bool toolMousePressEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseReleaseEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseMoveEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    void updateOverlay(Document* document, const MatrixOld& view) override;
    void colorChanged(Document* document, const TWRGBColor* color, qtToolManager* manager) override;
    bool escapePressed() override;
    void activateTool(Document* document) override;
    void deactivateTool() override;

    // Nearest multiple of 15 degrees, same length; a zero vector stays.
    static Point2f snapAngle15(float x, float y);

public slots:
    void menuTriggered(QAction* action);

signals:
    void changedDrawing();
    void changedLayers();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clearSelectionAndHover();
    bool isSelected(size_t path, size_t node) const;
    // Per path, per node: whether the selection holds it; every list empty without a selection.
    std::vector<std::vector<char>> selectedFlags(const std::vector<BezierPath>& paths) const;
    void selectAlone(size_t path, size_t node);
    bool hoverValid(const std::vector<BezierPath>& paths) const;
    void hoverTrack(QMouseEvent* event, FrameImageDataVector* content, float hitRadius);
    bool leftPress(QMouseEvent* event, Document* document, FrameImageDataVector* content);
    void rightPress(QMouseEvent* event, Document* document, FrameImageDataVector* content);
    void drag(QMouseEvent* event, Document* document, DocumentLayer* layer, FrameImageDataVector* content);
    Point2f snapToCell(Document* document, DocumentLayer* layer, Point2f p) const;

    Document* document_ = nullptr;       // last document the tool was given
    DocumentLayer* menuLayer = nullptr;  // the layer the open menu works on
    BezierPath menuCurveCopy;            // the target curve as it was when the menu opened
};
