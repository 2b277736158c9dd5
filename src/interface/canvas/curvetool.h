#pragma once
// qtBezierTool: draws and edits the Bezier paths of vector layers.

#include "interface/canvas/canvastool.h"

class qtBezierTool : public qtCanvasTool {
    Q_OBJECT
public:
    explicit qtBezierTool(QWidget* parent);
    ~qtBezierTool() override;

signals:
    void changedDrawing();
    void changedLayers();
};
