/*
 * Turns Tools menu entries and tools-panel control changes into canvas tool switches and document
 * edits. toolActionTriggered lights the matching panel button and selects the tool on the canvas.
 * toolControlChanged handles the pixelization, preview, background and grid controls itself; any
 * other control is mapped to a tool id. Pixel sizes go through setPixelSize, which writes the
 * document inside a DocumentEdit and notes a size change. The brush steps act on whatever tool the
 * canvas's tool manager holds, then repaint the window.
 */
#include "interface/shell/tooloperations.h"

#include <QLineEdit>

#include "document/documentedit.h"
#include "interface/canvas/canvastool.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/coloroperations.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"

namespace {

// Alternative 1 of the shape button is passed as shape kind 1; any other alternative gives 0.
int shapeKind(const qtToolsWindow* tools)
{
    return tools->shapeButton->alternativeNumber == 1 ? 1 : 0;
}

// A new pixelization size from the scale slider or a size field (in pixel preview when asked):
// the canvas and the tools panel follow the announcement.
void setPixelSize(Document* doc, QSize size, bool pixelPreview)
{
    {
        // The braces tie the edit's lifetime to these field writes and the note.
        DocumentEdit edit(doc);
        // Only the slider path turns pixelization on; a typed size keeps the current preview mode.
        if (pixelPreview)
            doc->pixelize = true;
        doc->pixWidth = size.width();
        doc->pixHeight = size.height();
        edit.note(DocumentChange::all(CHANGE_SIZES));
    }
}

}  // namespace

ToolOperations::ToolOperations(Context context) : c_(std::move(context)) {}

void ToolOperations::toolActionTriggered(int tool)
{
    if (tool == CANVAS_TOOL_POINTER && c_.colors->dropperShown()) {
        c_.colors->hideColorDropper();
        return;
    }
    const struct {
        int tool;
        qtImageButton* button;
    } table[] = {
        {CANVAS_TOOL_POINTER, c_.tools->pointerButton},     {CANVAS_TOOL_AREA_SELECT, c_.tools->areaSelectButton},
        {CANVAS_TOOL_TRANSFORM, c_.tools->transformButton}, {CANVAS_TOOL_PENCIL, c_.tools->pencilButton},
        {CANVAS_TOOL_PAINT, c_.tools->paintButton},         {CANVAS_TOOL_MASK_PAINT, c_.tools->maskPaintButton},
        {CANVAS_TOOL_FILL, c_.tools->fillButton},           {CANVAS_TOOL_SHAPES, c_.tools->shapeButton},
        {CANVAS_TOOL_ERASE, c_.tools->eraseButton},         {CANVAS_TOOL_CURVES, c_.tools->curvesButton},
    };
    // A tool id that is not in the table is ignored: no button lights and the canvas keeps its
    // tool.
    for (const auto& row : table) {
        if (row.tool != tool)
            continue;
        row.button->turnOn();
        c_.canvas->selectTool(row.tool, shapeKind(c_.tools));
        return;
    }
}

void ToolOperations::toolControlChanged(int which)
{
    Document* doc = c_.controller->document();
    switch (which) {
    case TOOLS_CONTROL_PIXEL_SCALE:
        if (!doc)
            return;
        // The slider value and exponent become a size scaled from the document's width and height,
        // and pixel preview is forced on.
        setPixelSize(doc,
                     mainwindow::pixelSizeForSlider(c_.tools->pixelScaleSlider->value, c_.tools->pixelScaleExponent,
                                                    doc->width, doc->height),
                     true);
        return;
    case TOOLS_CONTROL_PIXEL_PREVIEW:
    case TOOLS_CONTROL_HD_PREVIEW:
        // The pixel control sets pixelize and the HD control clears it; with no document, the
        // canvas only renders again.
        if (doc) {
            DocumentEdit edit(doc);
            doc->pixelize = which == TOOLS_CONTROL_PIXEL_PREVIEW;
            edit.note(DocumentChange::all(CHANGE_SIZES));
        } else {
            c_.canvas->renderDocument(true);
        }
        return;
    case TOOLS_CONTROL_BACKGROUND_COLOR: {
        // The colour's components are copied into a plain RGBA array, the form setBackgroundColor
        // takes.
        const TWRGBColor c = c_.tools->backgroundColor();
        const float rgba[4] = {c.r, c.g, c.b, c.a};
        c_.controller->documents()->setBackgroundColor(rgba);
        // Only the canvas draws it: a window-wide repaint would redraw every panel on each
        // step of a chooser drag.
        c_.canvas->update();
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
            const QLineEdit* field = width ? c_.tools->pixelWidthEdit : c_.tools->pixelHeightEdit;
            setPixelSize(doc,
                         mainwindow::pixelSizeForTypedSide(mainwindow::fieldNumber(field->text()), width, doc->width,
                                                           doc->height),
                         false);
        }
        return;
    case TOOLS_CONTROL_PIXEL_GRID: c_.canvas->setDrawPixelGrid(c_.tools->gridButton->state == 1); return;
    default: break;
    }
    // The remaining controls are tool buttons: a negative id from toolIdForControl means no tool,
    // and nothing happens.
    const int tool = mainwindow::toolIdForControl(which);
    if (tool >= 0)
        c_.canvas->selectTool(tool, shapeKind(c_.tools));
}

void ToolOperations::increaseBrushRadius()
{
    // Without a current tool the size step is skipped, but the window still repaints.
    if (qtCanvasTool* tool = c_.canvas->toolManager->currentTool)
        tool->increaseBrushSize();
    c_.window->update();
}

void ToolOperations::decreaseBrushRadius()
{
    if (qtCanvasTool* tool = c_.canvas->toolManager->currentTool)
        tool->decreaseBrushSize();
    c_.window->update();
}
