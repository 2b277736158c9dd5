#pragma once
// Document: one open picture (its layer tree under the master layer, animation settings, the
// full and pixelization sizes, palette and undo history) and DocumentList, the open documents.
//
// The document owns every layer of its tree, the render cache, the palette and the history. The
// list owns its documents.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "document/documentchange.h"
#include "document/documentlayer.h"
#include "document/rendercontext.h"
#include "document/undostack.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twstring.h"

class IntImage;
class FrameRenderer;
struct RenderOverlay;

constexpr int DOCUMENT_FORMAT_VERSION = 5;

class Document {
public:
    DocumentLayer* currentLayer_ = nullptr;  // read through currentLayer()
    IntImage* renderCache = nullptr;         // owned
    int renderCacheKey = -1;
    int renderCacheFrame = -1;
    DocumentLayerMaster master;
    int frameCount = 1;
    int currentFrame = 0;
    float framesPerSecond = 4.0f;
    int animationStyle = 0;  // 0 forward, 1 ping-pong, 2 reverse
    int pingPongDirection = 1;
    int pingPongStarted = 0;
    int customStartFrame = -1;
    int customEndFrame = -1;
    int width = 0;
    int height = 0;
    int pixWidth = 0;
    int pixHeight = 0;
    bool pixelize = true;
    UndoStack undoStack;
    UndoCommand* pendingCommand = nullptr;  // owned while it is pending
    std::vector<TWRGBColor> palette;
    int formatVersion = DOCUMENT_FORMAT_VERSION;
    int referencePosition = -1;  // -1 below the picture, 1 above
    int colorProfileId = -1;

    // The renderer behind renderFrame (made by its first call), with picture buffers kept between
    // frames so that composing during a stroke allocates nothing. Not part of the document's
    // state: a view that renders on its own (preview, export) owns a FrameRenderer of its own.
    std::unique_ptr<FrameRenderer> renderer;

    // Pixelization size with the longer side 32.
    Document(int width, int height);
    // One layer holding a copy of the image; the pixelization size is the full size.
    Document(const IntImage& image, const TWString& layerName);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    // ---- frames ----
    void setFramesPerSecond(float fps);
    void setCurrentFrame(int frame);
    static void insertFrameForAll(int* frameCount, int index, const TWArray<DocumentLayer*>& layers);
    static void equalizeFrameCounts(int* frameCount, const TWArray<DocumentLayer*>& layers);
    static void setCurrentFrameForAll(int frameCount, int* currentFrame, int frame,
                                      const TWArray<DocumentLayer*>& layers);
    // One pass of playback in play order.
    std::vector<int> animationFrameOrder() const;

    // ---- layers ----
    // The master, the current layer while it is in the tree, else null.
    DocumentLayer* currentLayer() const;
    void setCurrentLayer(DocumentLayer* layer);
    TWArray<DocumentLayer*> allLayers(bool includeMaster);
    TWString pathString(const DocumentLayer* layer) const;
    DocumentLayer* layerAtPath(const TWArray<int>& path);
    DocumentLayer* layerByPathString(const TWString& path);
    void insertLayerAtPath(DocumentLayer* layer, const TWString& path);
    // insertLayerAtPath, then the layer's frames fitted to the document's frame count.
    void insertLayer(DocumentLayer* layer, const TWString& path);

    // ---- sizes ----
    void setPixelizationScale(float s);
    // Drops the render cache and announces that anything may have changed.
    void invalidateRenderCache();

    // ---- change announcements (documentchange.h, documentedit.h) ----
    // Changes with every change noted, to a value no other document ever had: a picture kept
    // under one revision of one document is current while the revision stays.
    uint64_t revision = 0;
    // Changes with every change of what the document shows (not with the current layer or frame
    // alone): with the frame and the preview mode, it names a composed picture.
    uint64_t contentRevision = 0;
    // Hears the edits and their changes (not owned; told when the document is destroyed).
    DocumentEditListener* editListener = nullptr;
    // Records a change: announced at once outside an edit, else when the outermost edit ends.
    void noteChange(const DocumentChange& change);
    // Used by DocumentEdit: an edit opens and closes.
    void beginEdit();
    void endEdit();
    bool editing() const { return editDepth > 0; }

    // Pushes an effects snapshot of the current layer (the master when there is none).
    void pushEffectsUndo();

    // ---- frame and key operations (documentframes.cpp); each one undoable unless it says ----
    // Width and height of 1 or more; transform keys move by half the size change.
    void resizeCanvas(int width, int height);
    // count from 1 to LAYER_MAX_FRAMES. Without undo the removed frames' contents are deleted.
    void setFrameCount(int count, bool undoable);
    // Clamped to the frames, no wrap-around; the new current frame.
    int stepCurrentFrame(int delta);
    void equalizeFrameCounts();
    void setLayerKeyUndoable(DocumentLayer* layer, int kind, bool on, bool copyContent);
    void replaceLayerFrame(DocumentLayer* layer, int index, const FrameRecord& record);
    void duplicateFrame(int index);
    void moveFrame(int from, int to);
    // -1 appends; past the end pads.
    void insertFrame(int at);
    // -1 removes the last frame.
    void deleteFrame(int index);

    // ---- layer operations and baking (documentlayers.cpp) ----
    // Moves a layer under newParent after `after` (null: first). False, recording nothing, when
    // either is not in the tree or the move would put the layer under itself.
    bool reorderLayers(DocumentLayer* moved, DocumentLayer* newParent, DocumentLayer* after);
    // Before the caller inverts the layer's visibility at its current frame.
    void setLayerVisibilityUndoable(DocumentLayer* layer);
    // Before the current layer's transform changes.
    void transformLayerUndoable();
    // Paint strokes: begin at the press, resetFrameDirtyRect, paint, finishLayerImageChange and
    // push the pending command at the release.
    void beginLayerImageUndo();
    void resetFrameDirtyRect();
    void finishLayerImageChange();
    // Before the current vector layer's shape changes.
    void vectorLayerUndoable();
    bool deleteCurrentLayer();
    // Takes ownership of layer.
    bool insertLayerUndoable(DocumentLayer* layer, const TWString& path);
    // Colour channels 0..1.
    bool addVectorLayer(double r, double g, double b, double a);
    bool addPixelLayer(bool atPixelSize);
    bool duplicateCurrentLayer();
    // Renders the layer (with its children when bakeChildren) at the pixelization size into a new
    // pixel layer that takes its place; null when the layer is not below the master.
    DocumentLayer* bakeLayer(DocumentLayer* layer, bool bakeEffects, bool bakeChildren);
    void bakeDocumentResolution(bool bakeEffects);

    // ---- composition (renderlayers.cpp) ----
    // Composes a frame into out: at the pixelization size in pixel preview (or when forced), else
    // at out's size. solo null or the master: every layer. An overlay draws a layer outside the
    // tree in place of one of its layers (a stroke in progress). Changes nothing in the document;
    // the same as FrameRenderer::renderFrame on the document's own renderer.
    void renderFrame(IntImage* out, bool forcePixelSize, FrameTime time, const DocumentLayer* solo,
                     const RenderOverlay* overlay = nullptr);
    // The sizes and palette a composition of this document hands to its effects.
    RenderParams renderParams() const;

private:
    int editDepth = 0;
    DocumentChange heldChange;  // noted inside the open edit, announced when it closes
    // The render cache goes without an announcement (the caller notes what changed).
    void dropRenderCache();
};

class DocumentList {
public:
    TWArray<Document*> documents;  // owned
    int currentIndex = -1;
    float backgroundColor[4] = {0.0f, 0.0f, 0.0f, 255.0f};

    DocumentList() = default;
    DocumentList(const DocumentList&) = delete;
    DocumentList& operator=(const DocumentList&) = delete;
    ~DocumentList();

    // The new document becomes current; its index.
    int addDocument(int width, int height);
    // Deletes every document; no document is current afterwards.
    void clear();
    // The document at currentIndex; null when the index is outside the list.
    Document* current() const;
    void setBackgroundColor(const float rgba[4]);
};

// Appends a new 8-bit RGBA image holding width x height RGBA pixels (rows top to bottom) to the
// list, which owns it. The open flow hands it to the GIF decoder, one call per frame.
void collectDecodedFrame(TWArray<IntImage*>* list, const uint8_t* rgba, int width, int height);
