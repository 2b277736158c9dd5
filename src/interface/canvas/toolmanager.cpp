/*
 * Creates one instance of every canvas tool as a child widget, keeps one of them current, and
 * relays the tools' signals as its own. The five paint-family tools are one class set to different
 * modes. Switching hides and deactivates the old tool, fits the new one to the manager's size,
 * activates it with the manager's document and shows it. Editor state, message boxes and document
 * closing reach every tool through toolForId, but setDocument reaches only the current tool.
 */
#include "interface/canvas/toolmanager.h"

#include <QLabel>

#include "interface/canvas/areaselecttool.h"
#include "interface/canvas/beziertool.h"
#include "interface/canvas/painttool.h"
#include "interface/canvas/layerpointertool.h"
#include "interface/canvas/shapestool.h"
#include "interface/canvas/layertransformtool.h"

qtToolManager::qtToolManager(QWidget* parent) : QWidget(parent)
{
    // Mouse events fall through this overlay to the canvas underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);

    auto makePaint = [this](int mode) {
        qtPaintTool* tool = new qtPaintTool(this);
        tool->setMode(mode);
        return tool;
    };
    paintTool = makePaint(PAINT_MODE_PAINT);
    pencilTool = makePaint(PAINT_MODE_PENCIL);
    fillTool = makePaint(PAINT_MODE_FILL);
    maskPaintTool = makePaint(PAINT_MODE_MASK_PAINT);
    eraseTool = makePaint(PAINT_MODE_ERASE);
    shapesTool = new qtShapesTool(this);
    areaSelectTool = new qtAreaSelectTool(this);
    curvesTool = new qtBezierTool(this);
    transformTool = new qtLayerTransformTool(this);
    pointerTool = new qtLayerPointerTool(this);

    // Every tool starts hidden. The pointer is then shown without activateTool.
    for (int id = 0; id < CANVAS_TOOL_COUNT; ++id)
        toolForId(id)->hide();
    // The pointer needs no activation: it is current from the start without one.
    currentTool = pointerTool;
    pointerTool->move(0, 0);
    // The manager's size may still be its initial one here; resizeEvent keeps the current tool
    // fitted afterwards.
    pointerTool->resize(size());
    pointerTool->show();

    // Signal-to-signal connections forward the paint tools' signals unchanged.
    for (qtPaintTool* tool : {paintTool, pencilTool, fillTool, maskPaintTool, eraseTool}) {
        connect(tool, &qtPaintTool::changedDrawingRect, this, &qtToolManager::changedDrawingRect);
        connect(tool, &qtPaintTool::changedDrawing, this, &qtToolManager::changedDrawing);
        connect(tool, &qtPaintTool::previewChanged, this, &qtToolManager::previewChanged);
    }
    // Only the tool in paint mode relays startingPaintStroke.
    connect(paintTool, &qtPaintTool::startingPaintStroke, this, &qtToolManager::startingPaintStroke);
    connect(shapesTool, &qtShapesTool::changedDrawing, this, &qtToolManager::changedDrawing);
    connect(areaSelectTool, &qtAreaSelectTool::changedDrawing, this, &qtToolManager::changedDrawing);
    // changedLayers from the area-select and curves tools is relayed as changedCurrentLayer.
    connect(areaSelectTool, &qtAreaSelectTool::changedLayers, this, &qtToolManager::changedCurrentLayer);
    connect(curvesTool, &qtBezierTool::changedDrawing, this, &qtToolManager::changedDrawing);
    connect(curvesTool, &qtBezierTool::changedLayers, this, &qtToolManager::changedCurrentLayer);
    connect(transformTool, &qtLayerTransformTool::changedDrawing, this, &qtToolManager::changedDrawing);
    connect(transformTool, &qtLayerTransformTool::changedCurrentLayer, this, &qtToolManager::changedCurrentLayer);
    connect(transformTool, &qtLayerTransformTool::changedTransform, this, &qtToolManager::changedTransform);
    connect(pointerTool, &qtLayerPointerTool::changedDrawing, this, &qtToolManager::changedDrawing);
    connect(pointerTool, &qtLayerPointerTool::changedCurrentLayer, this, &qtToolManager::changedCurrentLayer);

    setStyleSheet("background-color: rgba(0,0,0,0);");
}

qtToolManager::~qtToolManager()
{
    // The tools are children and die with the manager; none may signal a half-destroyed manager.
    for (int id = 0; id < CANVAS_TOOL_COUNT; ++id)
        if (qtCanvasTool* tool = toolForId(id))
            tool->disconnect(this);
}

// A linear search over the ids. A null or unknown current tool falls back to the pointer id.
int qtToolManager::currentToolId() const
{
    for (int id = 0; id < CANVAS_TOOL_COUNT; ++id)
        if (currentTool && toolForId(id) == currentTool)
            return id;
    return CANVAS_TOOL_POINTER;
}

qtCanvasTool* qtToolManager::toolForId(int id) const
{
    switch (id) {
    case CANVAS_TOOL_POINTER: return pointerTool;
    case CANVAS_TOOL_PAINT: return paintTool;
    case CANVAS_TOOL_MASK_PAINT: return maskPaintTool;
    case CANVAS_TOOL_ERASE: return eraseTool;
    case CANVAS_TOOL_TRANSFORM: return transformTool;
    case CANVAS_TOOL_PENCIL: return pencilTool;
    case CANVAS_TOOL_FILL: return fillTool;
    case CANVAS_TOOL_SHAPES: return shapesTool;
    case CANVAS_TOOL_CURVES: return curvesTool;
    case CANVAS_TOOL_AREA_SELECT: return areaSelectTool;
    default: return nullptr;
    }
}

void qtToolManager::setCurrentTool(qtCanvasTool* tool)
{
    // Selecting the current tool again skips hide and deactivate, but it is still activated and
    // shown again.
    if (currentTool && currentTool != tool) {
        currentTool->hide();
        currentTool->deactivateTool();
    }
    currentTool = tool;
    if (tool) {
        tool->move(0, 0);
        tool->resize(size());
        tool->activateTool(document);
        tool->show();
    }
    // repaint draws at once rather than scheduling an update.
    repaint();
}

// Only the paint, mask-paint and erase brushes share size; pencil and fill are left alone. Copying
// the mouse position and cursor preview position means the next brush's preview starts where the
// last one was.
void qtToolManager::syncBrushSize()
{
    qtPaintTool* source = nullptr;
    if (currentTool == paintTool)
        source = paintTool;
    else if (currentTool == maskPaintTool)
        source = maskPaintTool;
    else if (currentTool == eraseTool)
        source = eraseTool;
    if (!source)
        return;
    for (qtPaintTool* other : {paintTool, maskPaintTool, eraseTool}) {
        if (other == source)
            continue;
        other->setBrushSize(source->brushSize());
        other->lastMousePos = source->lastMousePos;
        other->cursorPreview->move(source->cursorPreview->pos());
    }
}

// Other tools get the document only through activateTool when they become current.
void qtToolManager::setDocument(Document* doc, const MatrixOld& view)
{
    document = doc;
    if (currentTool)
        currentTool->setDocument(doc, view);
}

// Every tool is told, not only the current one, since a tool may hold the document while inactive.
// A null document is ignored, and the manager's pointer is cleared only when it matches.
void qtToolManager::documentClosing(Document* doc)
{
    if (!doc)
        return;
    if (document == doc)
        document = nullptr;
    for (int id = 0; id < CANVAS_TOOL_COUNT; ++id)
        if (qtCanvasTool* tool = toolForId(id))
            tool->documentClosing(doc);
}

void qtToolManager::setEditorState(EditorState* state)
{
    editorState = state;
    for (int id = 0; id < CANVAS_TOOL_COUNT; ++id)
        if (qtCanvasTool* tool = toolForId(id))
            tool->editorState = state;
}

void qtToolManager::setMessageBoxes(MessageBoxes* boxes)
{
    for (int id = 0; id < CANVAS_TOOL_COUNT; ++id)
        if (qtCanvasTool* tool = toolForId(id))
            tool->messageBoxes = boxes;
}

// Hidden tools are not resized here; setCurrentTool fits them when they are chosen.
void qtToolManager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (currentTool) {
        currentTool->move(0, 0);
        currentTool->resize(size());
    }
}
