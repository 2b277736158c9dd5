#pragma once
// The Edit menu's document operations: undo and redo, new layers, copy and paste through the
// system clipboard (whole layers inside the program, images across programs), pasting another
// layer's transform or effects, flips and bakes, and the undo snapshots the tools panel asks for
// before it changes the background colour or the pixelization.

#include <QImage>

class DocumentController;
class DocumentLayer;
class EditorState;
class MessageBoxes;
class QWidget;
class qtCanvasWindow;
class qtToolsWindow;

class EditOperations {
public:
    struct Context {
        DocumentController* controller = nullptr;
        EditorState* editorState = nullptr;  // the paint colour of a new vector layer
        MessageBoxes* messageBoxes = nullptr;
        QWidget* dialogParent = nullptr;
        qtCanvasWindow* canvas = nullptr;  // the selection a copy or paste works on
        qtToolsWindow* tools = nullptr;    // the background colour
    };

    explicit EditOperations(Context context);
    ~EditOperations();
    EditOperations(const EditOperations&) = delete;
    EditOperations& operator=(const EditOperations&) = delete;

    void undo();
    void redo();
    void newPixelLayerHigh();
    void newPixelLayerLow();
    void newVectorLayer();
    void copyToClipboard();
    void pasteFromClipboard();
    void pasteLayerTransform();
    void pasteLayerEffects(bool replace);
    void flipLayerHorizontal();
    void flipLayerVertical();
    void bakeProjectResolution();
    void bakeProjectResolutionAndEffects();
    void bakeLayerResolution();
    void bakeLayerResolutionAndEffects();
    void bakeLayerTransform();
    // Before the tools panel's control `which` starts changing: an undo step of the background
    // colour when it is that control (TOOLS_CONTROL_BACKGROUND_COLOR) and there is a document.
    void pushBackgroundColorUndo(int which);
    void pushPixelizeLevelUndo();

    // The layer a paste duplicates (the last copied one); null when none is kept.
    const DocumentLayer* copiedLayer() const { return clipboardLayer_; }

private:
    void flipCurrentLayer(bool horizontal);
    void bakeProject(bool effects);
    void bakeCurrentLayer(bool effects);

    Context c_;
    DocumentLayer* clipboardLayer_ = nullptr;  // owned
    // What this program last put on the clipboard, to tell its own copy from another program's.
    QImage clipboardImage_{10, 10, QImage::Format_ARGB32};
};
