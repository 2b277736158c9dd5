#pragma once
// The layer operations that both the layers panel's buttons and the main window's Edit and View
// menus run: each does the document's work as one undo step and tells the user when it cannot.
// The caller shows the changed tree afterwards.

#include "tarrowind_std_core/data/twgeometry.h"
#include "tarrowind_std_core/data/twstring.h"

class Document;
class DocumentLayer;
class IntImage;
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
// Shows every reference layer when the first one is hidden at its current frame, else hides them
// all (their visibility keys at the current frame); false without one. Not recorded in the history.
bool toggleReferenceLayers(Document* document);

// ---- pastes ----

// The uniform scale of a pasted picture of imageWidth x imageHeight: down to fit inside the
// document when it is larger, else one picture pixel per pixelization cell.
float pasteScale(const Document& doc, int imageWidth, int imageHeight);
// A new bitmap layer (caller owns) holding picture, scaled by pasteScale about the origin and,
// with at, moved by it (a selection's corner in document pixels).
DocumentLayer* pictureLayer(const Document& doc, const IntImage& picture, const TWString& name, const Point2f* at);
// The copied layer's transform at its own current frame becomes target's transform key at the
// current frame, as one undo step; false without a document, target or copy.
bool pasteLayerTransform(Document* document, DocumentLayer* target, const DocumentLayer* copied);
// The copied layer's effects cloned onto target (after its own, or in their place with replace)
// and its properties taken (copyLayerProperties), as one undo step; false without a document,
// target or copy.
bool pasteLayerEffects(Document* document, DocumentLayer* target, const DocumentLayer* copied, bool replace);
// The copied layer's properties onto target (the effects are the caller's): masked by parent,
// opacity, effects on children, collapsed, reference, tweening, blend mode, per-frame images and
// the custom pivot. Target keeps its current frame, the document's.
void copyLayerProperties(DocumentLayer* target, const DocumentLayer* source);

}  // namespace layerops
