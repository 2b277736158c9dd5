#pragma once
// qtLayerTransformTool: moves, scales and turns the current layer at the current frame by
// dragging its handles, and moves its pivot. The layer's descendants are carried along; each drag
// is one undo step. A click selects the layer under the cursor; a press that grabs nothing pans.

#include <QBrush>
#include <QPen>
#include <QPoint>

#include "document/framerecord.h"
#include "interface/canvas/canvastool.h"

class qtLayerTransformTool : public qtCanvasTool {
    Q_OBJECT
public:
    // Handles in widget space, placed by updateOverlay.
    Point2f imageCorner[4];           // (x0, y0), (x1, y0), (x1, y1), (x0, y1)
    Point2f edgeHandle[4];            // midpoints of the content's left, right, top and bottom edges
    Point2f pivotHandle;              // the layer's pivot
    Point2f stemStart;                // top edge midpoint
    Point2f rotationHandle;           // end of the stem
    Point2f cornerHandle[4];          // (cx0, cy0), (cx1, cy0), (cx0, cy1), (cx1, cy1)
    TWArray<Point2f*> allPoints;      // all 15, mapped together
    TWArray<Point2f*> imageCorners;   // the image rectangle, a closed outline
    TWArray<Point2f*> cornerHandles;  // content corners in outline order
    TWArray<Point2f*> drawnHandles;   // the 10 circles

    QPoint lastPos;
    QPoint pressPos;
    LayerTransform pressTransform;
    bool moving = false;
    bool rotating = false;
    bool scalingX = false;
    bool scalingY = false;
    bool movingPivot = false;
    bool pressed = false;  // a press happened and its undo step is not recorded yet
    bool overlayVisible = false;
    QPen pen;
    QBrush handleBrush;
    int rotateHandleDistance = 40;

    explicit qtLayerTransformTool(QWidget* parent);
    ~qtLayerTransformTool() override;

    bool toolMousePressEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseMoveEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseReleaseEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    void updateOverlay(Document* document, const MatrixOld& view) override;

    // Child layers turned against the layer by `degrees` share this much of a one-axis scaling
    // along their own matching axis: 1 when parallel (or opposite), 0 when at right angles.
    static float sameAxisShare(float degrees);

signals:
    void changedDrawing();
    void changedTransform();
    void changedCurrentLayer();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool leftDrag = false;  // the gesture under way began with a left press
    // Where a move drag would put the layer without the Shift lock: the press position plus every
    // step of the pointer. The lock applies to it, so movement held back while one axis is
    // locked is still there when the lock turns to the other axis or is released.
    float freeX = 0.0f, freeY = 0.0f;

    // Picks the layer under the widget point among the master layer's children; makes it current
    // (with the signals) when it is another layer. Returns it (null when none).
    DocumentLayer* pickAndSelect(Document* document, const MatrixOld& view, QPoint at);
    // One step of a scaling drag; false when the step was skipped (on the pivot, or a scale that
    // would not be usable).
    bool scaleStep(DocumentLayer* layer, QPoint pos, Point2f pivot);
    void rotateStep(QMouseEvent* event, DocumentLayer* layer, Point2f pivot);
    void moveStep(QMouseEvent* event, DocumentLayer* layer, const MatrixOld& view);
};
