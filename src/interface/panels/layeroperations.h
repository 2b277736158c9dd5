#pragma once
// The layer operations that both the layers panel's buttons and the main window's Edit menu run:
// each does the document's work as one undo step and tells the user when it cannot. The caller
// shows the changed tree afterwards.

class Document;
class MessageBoxes;
class QWidget;

namespace layerops {

// Document::duplicateCurrentLayer; when only memory stops the copy, says so in a box over
// parent. True when a layer was added; false without a document or current layer too.
bool duplicateCurrentLayer(Document* document, QWidget* parent, MessageBoxes& boxes);
// Document::deleteCurrentLayer; false without a document or a layer that can go.
bool deleteCurrentLayer(Document* document);
// The current layer mirrored through a transform key at its current frame (made from the
// previous key when there is none), as one undo step; false without a document or current layer.
bool flipCurrentLayer(Document* document, bool horizontal);

}  // namespace layerops
