#pragma once
// qtLayerTransformTool: moves, turns and scales the current layer by its handles.

#include "interface/canvas/canvastool.h"

class qtLayerTransformTool : public qtCanvasTool {
    Q_OBJECT
public:
    explicit qtLayerTransformTool(QWidget* parent);
    ~qtLayerTransformTool() override;

signals:
    void changedDrawing();
    void changedTransform();
    void changedCurrentLayer();
};
