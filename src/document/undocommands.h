#pragma once
// Undo commands of a document. Each holds a copy of what its change touched and, on undo,
// exchanges that copy with what the document holds now; redo is the same exchange again.
// Commands that compare their snapshot with the result of the change complete their record in
// finalize, which runs when they are pushed.

#include <cstdint>

#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/undostack.h"
#include "document/vectorshape.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twgeometry.h"
#include "tarrowind_std_core/data/twstring.h"

class BackgroundColorPanel;
class Document;
class DocumentList;
class ImageEffect;
class IntImage;

// The canvas background colour of the document list, mirrored into the tools panel.
class UndoCommandBackgroundColor : public UndoCommand {
public:
    float color[4];
    DocumentList* list;
    BackgroundColorPanel* panel;

    // Holds the list's present colour.
    UndoCommandBackgroundColor(DocumentList* list, BackgroundColorPanel* panel);
    bool undo() override;
};

class UndoCommandDocumentPixelizeLevel : public UndoCommand {
public:
    int pixWidth;
    int pixHeight;
    int width;
    int height;
    Document* document;

    explicit UndoCommandDocumentPixelizeLevel(Document* document);
    bool undo() override;
};

// The transform of the current layer at its current frame.
class UndoCommandDocumentLayerTransform : public UndoCommand {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f, scaleZ = 1.0f;
    float rotation = 0.0f;
    bool hasCustomPivot = false;
    Point2f pivot;
    DocumentLayer* layer = nullptr;
    Document* document;
    int frame = 0;

    // Captures the document's current layer (nothing to restore without one).
    explicit UndoCommandDocumentLayerTransform(Document* document);
    bool undo() override;
};

// A visibility toggle: each exchange writes the held flag and keeps its opposite.
class UndoCommandDocumentLayerVisibility : public UndoCommand {
public:
    bool value;
    TWString path;
    Document* document;

    UndoCommandDocumentLayerVisibility(Document* document, const TWString& path, bool value);
    bool undo() override;
};

class UndoCommandDocumentLayerEffects : public UndoCommand {
public:
    TWString path;
    Document* document;
    TWArray<ImageEffect*> effects;  // owned
    bool parentMasked;
    bool fxToChildren;
    float opacity;

    // Takes ownership of effects.
    UndoCommandDocumentLayerEffects(Document* document, const TWString& path, const TWArray<ImageEffect*>& effects,
                                    bool parentMasked, bool fxToChildren, float opacity);
    ~UndoCommandDocumentLayerEffects() override;
    bool undo() override;
};

// One layer added (held: nothing, path: where it is) or deleted (held: the layer with its subtree,
// path: where it was).
class UndoCommandAddDeleteDocumentLayer : public UndoCommand {
public:
    Document* document;
    TWString path;
    DocumentLayer* heldLayer = nullptr;  // owned with its subtree; null while in the tree

    explicit UndoCommandAddDeleteDocumentLayer(Document* document);
    ~UndoCommandAddDeleteDocumentLayer() override;
    // Deletes a held layer, if any, and stores the path.
    void setPath(const TWString& path);
    bool undo() override;
};

// The whole arrangement of the layers below the master, for changes that add and remove several
// layers at once. Finalize works out which layers the change added and removed; the command owns
// the removed ones.
class UndoCommandAddDeleteMultiLayers : public UndoCommand {
public:
    Document* document;
    TWArray<DocumentLayer*> removedLayers;  // owned
    TWArray<DocumentLayer*> addedLayers;
    TWArray<TWString> paths;
    TWArray<DocumentLayer*> arrangement;

    // Takes the arrangement now, before the change.
    explicit UndoCommandAddDeleteMultiLayers(Document* document);
    ~UndoCommandAddDeleteMultiLayers() override;
    bool finalize() override;
    bool undo() override;
};

class UndoCommandReorderLayers : public UndoCommand {
public:
    Document* document;
    TWArray<DocumentLayer*> arrangement;
    TWArray<TWString> paths;

    explicit UndoCommandReorderLayers(Document* document);
    bool undo() override;
};

// The frame arrays of every layer. Built before the change and pushed after it; finalize sorts the
// contents that only the held snapshot refers to (owned) from those the layers hold (other).
class UndoCommandAnimationChange : public UndoCommand {
public:
    TWArray<DocumentLayer*> layers;
    TWArray<TWArray<FrameRecord>> snapshots;
    TWArray<uint8_t> perFrameFlags;
    TWArray<FrameImageData*> ownedContents;
    TWArray<FrameImageData*> otherContents;
    int currentFrame;
    Document* document;

    explicit UndoCommandAnimationChange(Document* document);
    ~UndoCommandAnimationChange() override;
    bool finalize() override;
    bool undo() override;
    // A content the layers gave up without a record of their own (a frame count cut without undo).
    // True when the held snapshot still needs it: the command owns it from now on. False when only
    // the layers had it: the caller deletes it.
    bool releaseContent(FrameImageData* content);
};

// The pixels of a pixel layer's image key; finalize crops the snapshot to the changed pixels.
class UndoCommandDocumentLayerImage : public UndoCommand {
public:
    IntImage* snapshot = nullptr;  // owned
    int offsetX = 0;
    int offsetY = 0;
    int frame = 0;
    DocumentLayer* layer;
    Document* document;

    UndoCommandDocumentLayerImage(Document* document, DocumentLayer* layer);
    ~UndoCommandDocumentLayerImage() override;
    bool finalize() override;
    bool undo() override;
};

// The shape of a vector layer's image key, with its bounds.
class UndoCommandDocumentLayerVector : public UndoCommand {
public:
    VectorShape shape;
    Vec3 boundsMin;
    Vec3 boundsMax;
    int frame = -1;
    DocumentLayer* layer;
    Document* document;

    UndoCommandDocumentLayerVector(Document* document, DocumentLayer* layer);
    bool undo() override;
};

// Puts every listed layer back at its path, in list order (pre-order, so parents come first).
// The current layer stays when it is still in the tree, else the master becomes current.
void restoreLayerArrangement(Document* document, const TWArray<DocumentLayer*>& layers, const TWArray<TWString>& paths);
