#include "interface/canvas/shapestool.h"

qtShapesTool::qtShapesTool(QWidget* parent) : qtCanvasTool(parent)
{
    setStyleSheet("background-color: rgba(0,0,0,0);");
    hide();
}

qtShapesTool::~qtShapesTool() = default;
