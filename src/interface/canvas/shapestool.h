#pragma once
// qtShapesTool: drags rectangles and circles into the current pixel layer.

#include "interface/canvas/canvastool.h"

class qtShapesTool : public qtCanvasTool {
    Q_OBJECT
public:
    int shapeKind = 0;  // 0 rectangle, 1 circle

    explicit qtShapesTool(QWidget* parent);
    ~qtShapesTool() override;

signals:
    void changedDrawing();
};
