#include "interface/canvas/areaselecttool.h"

qtAreaSelectTool::qtAreaSelectTool(QWidget* parent) : qtCanvasTool(parent)
{
    setStyleSheet("background-color: rgba(0,0,0,0);");
}

qtAreaSelectTool::~qtAreaSelectTool() = default;
