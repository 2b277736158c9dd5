#pragma once
// qtShapesTool: drags filled rectangles and circles into the current pixel layer.

#include <QPointF>
#include <QVector>

#include "interface/canvas/canvastool.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twgeometry.h"
#include "tarrowind_std_core/graphics/intimage.h"

class qtShapesTool : public qtCanvasTool {
    Q_OBJECT
public:
    QPointF lastMousePos;          // widget
    QVector<QPointF> pressPoints;  // press positions (widget) since the last release
    bool ctrlOnly = false;
    bool altShift = false;
    TWArray<Point2f> layerOutline;
    int shapeKind = 0;  // 0 rectangle, 1 circle
    IntImage snapshot;  // the key image as it was at the press

    explicit qtShapesTool(QWidget* parent);
    ~qtShapesTool() override;

    bool toolMousePressEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseReleaseEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseMoveEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    void updateOverlay(Document* document, const MatrixOld& view) override;
    bool escapePressed() override;
    void deactivateTool() override;
    void documentClosing(Document* document) override;

signals:
    void changedDrawing();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool pressOpened = false;  // this drag's press opened an undo step and took the snapshot
    IntRect drawnRect;         // where the last move's shape lies in the key image

    void setModifierFlags(Qt::KeyboardModifiers modifiers);
    int drawMode() const;
};
