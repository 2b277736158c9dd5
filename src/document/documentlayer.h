#pragma once
// DocumentLayer: one node of a document's layer tree. A layer is a picture (its frames with key
// flags, transforms and contents), an effect stack and a group (its child layers) at once.
//
// Ownership: a layer owns its effects, its frames' contents and its child layers, so deleting a
// layer deletes its whole subtree. A layer taken out of a tree is owned by whoever took it.

#include <cstdint>

#include "document/framerecord.h"
#include "document/layertransform.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twgeometry.h"
#include "tarrowind_std_core/data/twstring.h"

class ImageEffect;
class IntImage;

// Key kinds of setKey.
constexpr int KEY_TRANSFORM = 0;
constexpr int KEY_VISIBILITY = 1;
constexpr int KEY_IMAGE = 2;

// The master layer's name, also its path string; it can never be read as a path of indices.
constexpr const char* MASTER_LAYER_NAME = "Master";

// No layer grows beyond this many frames: a frame index past it inserts nothing.
constexpr int LAYER_MAX_FRAMES = 100000;

class DocumentLayer {
public:
    TWString name;
    TWArray<ImageEffect*> effects;     // owned, applied in index order
    TWArray<DocumentLayer*> children;  // owned; index 0 is the topmost
    TWArray<FrameRecord> frames;       // contents owned
    int currentFrame = 0;
    bool perFrameImages = false;
    bool collapsed = false;
    bool parentMasked = false;
    bool fxToChildren = true;
    float opacity = 1.0f;
    bool reference = false;
    bool hasCustomPivot = false;
    Point2f customPivot;
    int64_t uniqueId = 0;
    bool tweening = true;
    int blendMode = 0;  // BLEND_NORMAL

    // One frame holding firstImage (owned from now on, may be null).
    DocumentLayer(FrameImageData* firstImage, const TWString& name);
    // One frame without content.
    explicit DocumentLayer(const TWString& name);
    DocumentLayer(const DocumentLayer&) = delete;
    DocumentLayer& operator=(const DocumentLayer&) = delete;

    // Deletes the subtree below, the effects and the frames' contents.
    virtual ~DocumentLayer();
    virtual bool isGroup() const;
    // Every frame becomes an image key, whatever the value, so each keeps its own content.
    virtual void setPerFrameImages(bool value, bool copyContent);
    // Sets or clears a key (-1 = current frame). Returns the content taken out when an image key
    // is cleared (the caller owns it), else null. Frame 0's keys cannot be cleared.
    virtual FrameImageData* setKey(int kind, bool on, int frame, bool copyContent);
    // A reset record at `at`; -1 appends; past the end pads with reset records up to at + 1.
    virtual void insertFrame(int at);
    // The removed record (-1 = last frame); the caller owns its content. A single frame is never
    // removed: a reset record comes back.
    virtual FrameRecord removeFrame(int at);
    // Clamps into the frames; returns the frame count.
    virtual int setCurrentFrame(int frame);
    // Queries of the content at the current frame; (0, 0, 0) without content.
    virtual Vec3 currentOrigin() const;
    virtual Vec3 currentSize() const;
    virtual Vec3 currentContentStart() const;
    virtual Vec3 currentContentEnd() const;
    virtual Vec3 currentCentre() const;
    virtual void compactImages();
    // Kind of frame 0's content (0 without).
    virtual int layerKind() const;
    // Draws this layer's own content for the frame through its transform, then parent.
    virtual void drawAtFrame(IntImage* target, int frame, const MatrixOld* parent) const;
    // The rectangle of an 8-bit RGBA width × height picture outside which drawAtFrame changes no
    // pixel (empty when it changes none); false when that is not known without drawing.
    virtual bool drawnAreaAtFrame(int frame, const MatrixOld* parent, int width, int height, IntRect* out) const;
    // A new layer with a copy of frame 0's content; withProperties adds the flags and the later
    // frames. Effects and children are not copied. Caller owns.
    virtual DocumentLayer* clone(bool withProperties) const;
    // Takes the records (and their content pointers). With deleteOldContent the contents this
    // layer held are deleted first, except those the new records carry on.
    virtual bool setFrames(const TWArray<FrameRecord>& frames, bool deleteOldContent, bool perFrameImages);

    // Restores the frame invariants; run after every frame or key edit.
    void normalizeFrames(bool copyContent);
    // Appends a frame; content becomes its image when the new frame has none. False when the
    // content was not taken (the caller keeps it).
    bool appendImageFrame(FrameImageData* content);
    // Content of the image key governing the frame (-1 = current); frame 0's when none.
    FrameImageData* imageAt(int frame) const;
    // The record found by the same search as imageAt; null without frames.
    FrameRecord* imageKeyFrame(int frame);
    const FrameRecord* imageKeyFrame(int frame) const;
    // The record whose visibility governs the frame (-1 = current): the nearest visibility key at
    // or before it, frame 0's when none; null without frames.
    FrameRecord* visibilityKeyFrame(int frame);
    const FrameRecord* visibilityKeyFrame(int frame) const;
    bool visibleAt(int frame) const;
    bool hasContentAtCurrentFrame() const;
    // New in-between content for the frame (caller owns), null when the content cannot tween.
    FrameImageData* tweenedImageAt(int frame) const;
    // Clamped to [0, 1]; not-a-number gives 0.
    void setOpacity(float value);

    void clearEffects();
    TWArray<ImageEffect*> cloneEffects() const;
    // The layer takes newEffects and the caller receives the old list (with a null layer the
    // caller gets newEffects back).
    static TWArray<ImageEffect*> swapEffects(DocumentLayer* layer, TWArray<ImageEffect*> newEffects);
    void appendEffectClones(const DocumentLayer* other);

    // A deep copy of the subtree: frames, effects and every descendant, all with new ids. Null,
    // with nothing left behind, when memory cannot hold a copy of every picture.
    DocumentLayer* duplicate() const;
    // Deletes every layer below this one, each once, and leaves no children.
    void deleteChildren();

    // ---- transforms (layertransform.cpp) ----
    // The transform in effect at the frame (-1 = current), interpolated between keys.
    LayerTransform* transformAtFrame(LayerTransform* out, int frame) const;
    // The same with the keys around frame already found (frame within the frames): prev the last
    // transform key at or before it, next the first at or after it, 0 when there is none.
    LayerTransform* transformBetweenKeys(LayerTransform* out, int frame, int prev, int next) const;
    // The point transforms turn and scale about.
    Point2f pivot() const;
    void setTransformKey(const LayerTransform& t, int frame);
    void setPositionKey(const Vec3& position);
    // Set the current key's rotation or scale, keeping the content point in place.
    void rotateAboutPoint(float degrees, const Vec3& point);
    void scaleAboutPoint(const Vec3& scale, const Vec3& point);

    // ---- tree queries (layertree.cpp); arrays belong to the caller ----
    static TWArray<DocumentLayer*> selfAndDescendants(DocumentLayer* root);
    bool containsDescendant(const DocumentLayer* target) const;
    TWArray<int> indexPathTo(const DocumentLayer* target) const;
    TWArray<DocumentLayer*> ancestorChain(const DocumentLayer* target);
    DocumentLayer* findParent(const DocumentLayer* target);
    // Removes target from every child array in this subtree; target (not deleted) when found.
    DocumentLayer* detachDescendant(DocumentLayer* target);
    // Inserts at index, or appends when index is out of range. Refuses (false) a null child, the
    // layer itself and any layer this one lies under, so the tree never gets a cycle.
    bool insertChild(DocumentLayer* child, int index);

protected:
    // The index a frame argument names: currentFrame for -1.
    int resolveFrame(int frame) const { return frame == -1 ? currentFrame : frame; }
    // The frame clamped into [0, count - 1] (0 without frames).
    int clampFrame(int frame) const;
    void copyPropertiesFrom(const DocumentLayer& other);

private:
    // Nearest frame at or before (at or after) frame that is an image key with content, -1.
    int imageKeyAtOrBefore(int frame) const;
    int imageKeyAtOrAfter(int frame) const;
    bool isImageKey(int index) const;
    void deleteFrameContents();
    // duplicate() of this layer alone: frames, effects and properties, no children.
    DocumentLayer* duplicateOwn() const;
};

class DocumentLayerMaster : public DocumentLayer {
public:
    DocumentLayerMaster();

    bool isGroup() const override;
    int layerKind() const override;
    void drawAtFrame(IntImage* target, int frame, const MatrixOld* parent) const override;
    bool drawnAreaAtFrame(int frame, const MatrixOld* parent, int width, int height, IntRect* out) const override;
    DocumentLayer* clone(bool withProperties) const override;
};
