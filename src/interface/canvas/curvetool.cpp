/*
 * Constructs the curve tool with a fully transparent background style.
 */
#include "interface/canvas/curvetool.h"

qtBezierTool::qtBezierTool(QWidget* parent) : qtCanvasTool(parent)
{
    setStyleSheet("background-color: rgba(0,0,0,0);");
}

qtBezierTool::~qtBezierTool() = default;
