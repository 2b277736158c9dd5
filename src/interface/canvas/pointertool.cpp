/*
 * Constructs the layer pointer tool as a canvas tool with a fully transparent background.
 */
#include "interface/canvas/pointertool.h"

qtLayerPointerTool::qtLayerPointerTool(QWidget* parent) : qtCanvasTool(parent)
{
    setStyleSheet("background-color: rgba(0,0,0,0);");
}

qtLayerPointerTool::~qtLayerPointerTool() = default;
