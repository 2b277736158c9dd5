#pragma once
// Tools from the Tools menu and from the tools panel end in the same switch on the canvas; the
// panel's other controls change the current document's pixelization, preview mode, the grid and
// the background colour; the brush size steps of the Tools menu.

class ColorOperations;
class DocumentController;
class QWidget;
class qtCanvasWindow;
class qtToolsWindow;

class ToolOperations {
public:
    struct Context {
        DocumentController* controller = nullptr;
        QWidget* window = nullptr;  // repainted after a brush size step
        qtCanvasWindow* canvas = nullptr;
        qtToolsWindow* tools = nullptr;
        ColorOperations* colors = nullptr;  // the dropper the select entry hides
    };

    explicit ToolOperations(Context context);

    // A Tools menu entry's tool switch (CanvasToolId): the tools panel's button lights, the canvas
    // takes the tool. The select entry only hides the dropper while it shows.
    void toolActionTriggered(int tool);
    // A control of the tools panel changed (TOOLS_CONTROL_*).
    void toolControlChanged(int which);
    void increaseBrushRadius();
    void decreaseBrushRadius();

private:
    Context c_;
};
