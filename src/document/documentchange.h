#pragma once
// What a change to a document touched, as announced to whatever shows or keeps the document: the
// kinds of change, the layers, the frames and the region in document pixels. Announcements are
// conservative: a change may name more than it touched, never less, so a view that re-composes
// only what an announcement names shows what a full composition would.

#include <cstdint>
#include <vector>

#include "tarrowind_std_core/graphics/intimage.h"

class Document;
class DocumentLayer;

enum DocumentChangeKind : uint32_t {
    CHANGE_PIXELS = 1u << 0,     // layer content: bitmap pixels, vector shapes
    CHANGE_LAYER = 1u << 1,      // layer properties: visibility, opacity, blend mode, transform, flags
    CHANGE_EFFECTS = 1u << 2,    // effect lists and parameters
    CHANGE_STRUCTURE = 1u << 3,  // layers added, removed or moved; frames and keys
    CHANGE_CURRENT_LAYER = 1u << 4,
    CHANGE_CURRENT_FRAME = 1u << 5,
    CHANGE_SIZES = 1u << 6,     // full size, pixelization size, pixel preview
    CHANGE_SETTINGS = 1u << 7,  // palette, frame rate, play range, reference position
    CHANGE_HISTORY = 1u << 8,   // the undo history (nothing shown changes by itself)
};

// The kinds that can change a composed frame.
constexpr uint32_t CHANGE_PICTURE_KINDS =
    CHANGE_PIXELS | CHANGE_LAYER | CHANGE_EFFECTS | CHANGE_STRUCTURE | CHANGE_SIZES | CHANGE_SETTINGS;
constexpr uint32_t CHANGE_ALL_KINDS =
    CHANGE_PICTURE_KINDS | CHANGE_CURRENT_LAYER | CHANGE_CURRENT_FRAME | CHANGE_HISTORY;

struct DocumentChange {
    uint32_t kinds = 0;
    // The layers whose pictures changed; every layer when allLayers.
    std::vector<const DocumentLayer*> layers;
    bool allLayers = false;
    // The frames whose pictures changed, [firstFrame, lastFrame]; every frame when allFrames;
    // none when lastFrame < firstFrame.
    int firstFrame = 0;
    int lastFrame = -1;
    bool allFrames = false;
    // Where in document pixels (full size) the pictures changed; everywhere when wholeRegion.
    IntRect region;
    bool wholeRegion = false;

    bool empty() const { return kinds == 0; }
    bool has(uint32_t kind) const { return (kinds & kind) != 0; }
    // Whether it names every layer, frame and pixel.
    bool everything() const { return allLayers && allFrames && wholeRegion; }

    // Kinds that change the picture, on every layer, frame and pixel.
    static DocumentChange all(uint32_t kinds);
    // A kind that changes no picture by itself (current layer or frame, history).
    static DocumentChange state(uint32_t kinds);
    // The pixels of a layer's content, in a rectangle of the layer's own pixels (its image at the
    // current frame), on the frames that show that content. The region is where the layer's
    // transform at its current frame puts the rectangle.
    static DocumentChange layerPixels(const DocumentLayer* layer, const IntRect& layerRect);
    // Every picture of one layer (and so of the frames it is shown in) changed in some way.
    static DocumentChange wholeLayer(const DocumentLayer* layer, uint32_t kinds);

    // This change and other, as one.
    void merge(const DocumentChange& other);
};

// What hears a document's edits; the editor's document controller fills it in. Only the thread
// that edits the document calls it.
class DocumentEditListener {
public:
    virtual ~DocumentEditListener() = default;
    // An edit of the document begins (the outermost of nested edits): the document may change
    // from here on.
    virtual void editBegins(Document& document) = 0;
    // The document changed as described (one announcement per outermost edit, or per change
    // made outside an edit).
    virtual void documentChanged(Document& document, const DocumentChange& change) = 0;
    // The document is being destroyed; the listener lets go of it.
    virtual void documentDestroyed(Document& document) = 0;
};
