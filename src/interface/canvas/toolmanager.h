#pragma once
// qtToolManager: owns one instance of every canvas tool, knows the current one, switches between
// them and funnels the tools' signals into its own. It is a transparent child of the canvas at
// the canvas's full size; every mouse event passes through it to the canvas.

#include <QRect>
#include <QWidget>

// Signals carry layer pointers: Qt's meta types want the whole class.
#include "document/documentlayer.h"

class Document;
class EditorState;
class MessageBoxes;
class qtAreaSelectTool;
class qtBezierTool;
class qtCanvasTool;
class qtLayerPointerTool;
class qtLayerTransformTool;
class qtPaintTool;
class qtShapesTool;

// The number by which the main window and the canvas name a tool.
enum CanvasToolId {
    CANVAS_TOOL_POINTER = 0,
    CANVAS_TOOL_PAINT = 1,
    CANVAS_TOOL_MASK_PAINT = 2,
    CANVAS_TOOL_ERASE = 3,
    CANVAS_TOOL_TRANSFORM = 4,
    CANVAS_TOOL_PENCIL = 5,
    CANVAS_TOOL_FILL = 6,
    CANVAS_TOOL_SHAPES = 7,
    CANVAS_TOOL_CURVES = 8,
    CANVAS_TOOL_AREA_SELECT = 9,
};
constexpr int CANVAS_TOOL_COUNT = 10;

class qtToolManager : public QWidget {
    Q_OBJECT
public:
    qtCanvasTool* currentTool = nullptr;
    qtPaintTool* paintTool = nullptr;
    qtAreaSelectTool* areaSelectTool = nullptr;
    qtPaintTool* pencilTool = nullptr;
    qtPaintTool* fillTool = nullptr;
    qtPaintTool* maskPaintTool = nullptr;
    qtPaintTool* eraseTool = nullptr;
    qtShapesTool* shapesTool = nullptr;
    qtBezierTool* curvesTool = nullptr;
    qtLayerTransformTool* transformTool = nullptr;
    qtLayerPointerTool* pointerTool = nullptr;
    // The document the tools were last handed; cleared by documentClosing before it is deleted.
    Document* document = nullptr;
    EditorState* editorState = nullptr;  // handed to every tool; set by the canvas

    explicit qtToolManager(QWidget* parent);
    ~qtToolManager() override;

    // The CanvasToolId of the current tool; 0 for the pointer and for anything unknown.
    int currentToolId() const;
    // The tool with that id, null outside 0..9.
    qtCanvasTool* toolForId(int id) const;
    // Deactivates the old tool (unless it is the same), activates and shows the new one.
    void setCurrentTool(qtCanvasTool* tool);
    // The paint, mask-paint and erase brushes take the size and position of the current one.
    void syncBrushSize();
    // Hands the state to every tool (not owned).
    void setEditorState(EditorState* state);
    // Hands every tool the boxes it reports through.
    void setMessageBoxes(MessageBoxes* boxes);
    // Hands the document (null: none) to the manager and its current tool.
    void setDocument(Document* document, const MatrixOld& view);
    // The document is about to be deleted: the manager and every tool let go of it.
    void documentClosing(Document* document);

signals:
    void changedDrawing();
    void changedCurrentLayer();
    void changedDrawingRect(QRect subRect);
    void startingPaintStroke();
    void changedTransform();
    // A paint tool's hover preview (see qtPaintTool::previewChanged).
    void previewChanged(const DocumentLayer* target, const DocumentLayer* preview, QRect region);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
