#pragma once
// qtLayerPointerTool: picks the layer under a click and moves it.

#include "interface/canvas/canvastool.h"

class qtLayerPointerTool : public qtCanvasTool {
    Q_OBJECT
public:
    explicit qtLayerPointerTool(QWidget* parent);
    ~qtLayerPointerTool() override;

signals:
    void changedDrawing();
    void changedCurrentLayer();
};
