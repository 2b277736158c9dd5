#pragma once
// qtAreaSelectTool: selects pixels of the current pixel layer and works on them.

#include "interface/canvas/canvastool.h"

class qtAreaSelectTool : public qtCanvasTool {
    Q_OBJECT
public:
    explicit qtAreaSelectTool(QWidget* parent);
    ~qtAreaSelectTool() override;

signals:
    void changedDrawing();
    void changedLayers();
};
