/*
 * Creates the transform tool as a widget with a transparent background.
 */
#include "interface/canvas/transformtool.h"

qtLayerTransformTool::qtLayerTransformTool(QWidget* parent) : qtCanvasTool(parent)
{
    setStyleSheet("background-color: rgba(0,0,0,0);");
}

qtLayerTransformTool::~qtLayerTransformTool() = default;
