// Tools from the Tools menu and from the tools panel end in the same switch on the canvas; the
// panel's other controls change the current document's pixelization, preview mode, the grid and
// the colours.
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

#include <QLineEdit>

#include "document/documentedit.h"
#include "interface/canvas/canvastool.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/panels/toolswindow.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"

namespace {

int shapeKind(const qtToolsWindow* tools)
{
    return tools->shapeButton->alternativeNumber == 1 ? 1 : 0;
}

// A new pixelization size from the scale slider or a size field (in pixel preview when asked):
// the tools panel shows it, and the canvas follows the announcement.
void setPixelSize(qtMainAppWindow* w, Document* doc, QSize size, bool pixelPreview)
{
    {
        DocumentEdit edit(doc);
        if (pixelPreview)
            doc->pixelize = true;
        doc->pixWidth = size.width();
        doc->pixHeight = size.height();
        edit.note(DocumentChange::all(CHANGE_SIZES));
    }
    w->syncToolsWindow();
}

}  // namespace

void qtMainAppWindow::toolActionTriggered(int tool)
{
    if (tool == CANVAS_TOOL_POINTER && d->colorDropper->isVisible()) {
        hideColorDropper();
        return;
    }
    const struct {
        int tool;
        qtImageButton* button;
    } table[] = {
        {CANVAS_TOOL_POINTER, d->toolsWindow->pointerButton},
        {CANVAS_TOOL_AREA_SELECT, d->toolsWindow->areaSelectButton},
        {CANVAS_TOOL_TRANSFORM, d->toolsWindow->transformButton},
        {CANVAS_TOOL_PENCIL, d->toolsWindow->pencilButton},
        {CANVAS_TOOL_PAINT, d->toolsWindow->paintButton},
        {CANVAS_TOOL_MASK_PAINT, d->toolsWindow->maskPaintButton},
        {CANVAS_TOOL_FILL, d->toolsWindow->fillButton},
        {CANVAS_TOOL_SHAPES, d->toolsWindow->shapeButton},
        {CANVAS_TOOL_ERASE, d->toolsWindow->eraseButton},
        {CANVAS_TOOL_CURVES, d->toolsWindow->curvesButton},
    };
    for (const auto& row : table) {
        if (row.tool != tool)
            continue;
        mainwindow::lightButton(row.button);
        d->canvasWindow->selectTool(row.tool, shapeKind(d->toolsWindow));
        return;
    }
}

void qtMainAppWindow::toolControlChanged(int which)
{
    Document* doc = currentDocument();
    switch (which) {
    case TOOLS_CONTROL_PIXEL_SCALE:
        if (!doc)
            return;
        setPixelSize(this, doc,
                     mainwindow::pixelSizeForSlider(d->toolsWindow->pixelScaleSlider->value, d->pixelScaleExponent,
                                                    doc->width, doc->height),
                     true);
        return;
    case TOOLS_CONTROL_PIXEL_PREVIEW:
    case TOOLS_CONTROL_HD_PREVIEW:
        if (doc) {
            DocumentEdit edit(doc);
            doc->pixelize = which == TOOLS_CONTROL_PIXEL_PREVIEW;
            edit.note(DocumentChange::all(CHANGE_SIZES));
        } else {
            d->canvasWindow->renderDocument(true);
        }
        return;
    case TOOLS_CONTROL_BACKGROUND_COLOR: {
        const TWRGBColor c = d->toolsWindow->backgroundColor();
        const float rgba[4] = {c.r, c.g, c.b, c.a};
        d->documents->setBackgroundColor(rgba);
        // Only the canvas draws it: a window-wide repaint would redraw every panel on each
        // step of a chooser drag.
        d->canvasWindow->update();
        return;
    }
    case TOOLS_CONTROL_PIXEL_WIDTH:
    case TOOLS_CONTROL_PIXEL_HEIGHT:
        // Without a document there is nothing to resize, and re-syncing would put "0" into the
        // field the user is typing in.
        if (!doc)
            return;
        {
            const bool width = which == TOOLS_CONTROL_PIXEL_WIDTH;
            const QLineEdit* field = width ? d->toolsWindow->pixelWidthEdit : d->toolsWindow->pixelHeightEdit;
            setPixelSize(this, doc,
                         mainwindow::pixelSizeForTypedSide(mainwindow::fieldNumber(field->text()), width, doc->width,
                                                           doc->height),
                         false);
        }
        return;
    case TOOLS_CONTROL_PIXEL_GRID:
        d->canvasWindow->setDrawPixelGrid(d->toolsWindow->gridButton->state == 1);
        return;
    default:
        break;
    }
    const int tool = mainwindow::toolIdForControl(which);
    if (tool >= 0)
        d->canvasWindow->selectTool(tool, shapeKind(d->toolsWindow));
}

void qtMainAppWindow::increaseBrushRadius()
{
    if (qtCanvasTool* tool = d->canvasWindow->toolManager->currentTool)
        tool->increaseBrushSize();
    update();
}

void qtMainAppWindow::decreaseBrushRadius()
{
    if (qtCanvasTool* tool = d->canvasWindow->toolManager->currentTool)
        tool->decreaseBrushSize();
    update();
}
