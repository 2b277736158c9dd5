#pragma once
// Document: one open picture (its layer tree under the master layer, animation settings, the
// full and pixelization sizes, palette and undo history) and DocumentList, the open documents.
//
// The document owns every layer of its tree, the render cache, the palette and the history; it
// does not own the layers named in previewPairs. The list owns its documents.

#include <memory>
#include <utility>
#include <vector>

#include "document/documentlayer.h"
#include "document/rendercontext.h"
#include "document/undostack.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twstring.h"

class IntImage;
struct RenderScratch;

constexpr int DOCUMENT_FORMAT_VERSION = 5;

class Document {
public:
    DocumentLayer* currentLayer_ = nullptr;  // read through currentLayer()
    IntImage* renderCache = nullptr;         // owned
    int renderCacheKey = -1;
    int renderCacheFrame = -1;
    DocumentLayerMaster master;
    std::vector<std::pair<DocumentLayer*, DocumentLayer*>> previewPairs;  // (preview, target)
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

    // Reused picture buffers of the composition; kept between frames so that composing during a
    // stroke allocates nothing.
    std::unique_ptr<RenderScratch> renderScratch;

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
    void setPreviewLayer(DocumentLayer* preview, DocumentLayer* target);
    // Pairs left.
    int removePreviewLayer(DocumentLayer* preview);

    // ---- sizes ----
    void setPixelizationScale(float s);
    void invalidateRenderCache();

    // ---- composition (renderlayers.cpp) ----
    // Composes a frame into out: at the pixelization size in pixel preview (or when forced), else
    // at out's size. solo null or the master: every layer.
    void renderFrame(IntImage* out, bool forcePixelSize, FrameTime time, DocumentLayer* solo);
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
    void setBackgroundColor(const float rgba[4]);
};
