#pragma once
// qtLayerPointerTool: the default tool. A click makes the layer under the cursor current and
// flashes its outline for a moment; a drag pans the view (the tool declines every move).

#include <QPointF>

#include "interface/canvas/canvastool.h"

class ClockTimer;

class qtLayerPointerTool : public qtCanvasTool {
    Q_OBJECT
public:
    QPointF pressPos;                    // widget position of the last left press
    bool outlineVisible = false;         // the flashed outline is shown
    TWArray<Point2f> outline;            // the outline's corners, widget space
    ClockTimer* outlineTimer = nullptr;  // single shot: hides the outline
    int outlineTimeMs = 1300;

    explicit qtLayerPointerTool(QWidget* parent);
    ~qtLayerPointerTool() override;

    bool toolMousePressEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseReleaseEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    void updateOverlay(Document* document, const MatrixOld& view) override;

signals:
    void changedDrawing();
    void changedCurrentLayer();

public slots:
    void hideOutlineTimerFired();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool leftPressed = false;  // the last press was a left press (others pan and never pick)
};
