#pragma once
// IncrementalCompositor: keeps a composed frame up to date by composing again only where a
// change of one layer's content reaches. The frame itself is the caller's (a view keeps it
// between changes); the compositor keeps, for the layer being edited, what the composition
// holds below it at each level of the tree, so that a change costs what its rectangle costs
// whatever the number of layers around it.
//
// Above the edited layer the compositor keeps each visible sibling's finished picture at every
// level of the chain, so a change composites one kept picture per sibling over its rectangle
// instead of drawing them again; the pictures kept (below and above) stay within a budget, and
// siblings past it are composed live.
//
// A change of a layer's content in a rectangle of document pixels changes the frame in that
// rectangle (in the frame's pixels) grown by the reach of the effects on the layer and of the
// effects its ancestors run over their children (ImageEffect::reach); an effect that reaches
// the whole layer makes that the whole frame. Every region is composed with the same steps as
// the full composition, in the same coordinates, so the frame stays what a full composition
// gives, bit for bit. Changes the compositor cannot follow (instancing on the layer or its
// ancestors, an overlay on another layer) are refused and the caller composes in full.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/rendercontext.h"
#include "document/renderlayers.h"
#include "tarrowind_std_core/graphics/intimage.h"

class Document;
class DocumentLayer;

class IncrementalCompositor {
public:
    IncrementalCompositor();
    ~IncrementalCompositor();
    IncrementalCompositor(const IncrementalCompositor&) = delete;
    IncrementalCompositor& operator=(const IncrementalCompositor&) = delete;

    // Brings frame (8-bit RGBA, the composition of the document at time with runEffects and
    // overlay as it stood before the change) up to date after the content of layer, or of the
    // overlay drawn in its place, changed inside docRegion (document pixels). *changed: the
    // frame's pixels that were composed again (empty when the layer is not shown). False when
    // the change cannot be followed; the frame is then left as it was.
    bool update(const Document& document, IntImage& frame, FrameTime time, bool runEffects,
                const RenderOverlay* overlay, const DocumentLayer* layer, const IntRect& docRegion, IntRect* changed);
    // Brings frame up to date after the opacity, blend mode, visibility or another property of
    // layer itself changed (not its content, effects or the tree): from the kept pictures, one
    // composite per level over the whole frame, whatever the layer count. Builds the pictures
    // first when they were kept for another layer. *changed: as for update. False when the
    // change cannot be followed; the frame is then left as it was.
    bool updateLayerLook(const Document& document, IntImage& frame, FrameTime time, bool runEffects,
                         const RenderOverlay* overlay, const DocumentLayer* layer, IntRect* changed);
    // Builds the pictures kept for layer (as update and updateLayerLook would on their first
    // call) for a frame of width x height, composing no frame: done beforehand, a first change
    // of the layer costs only its region. False when nothing could be kept (the layer is not
    // followed, or the build was stopped).
    bool prime(const Document& document, int width, int height, FrameTime time, bool runEffects,
               const DocumentLayer* layer);
    // Whether update for layer, in a frame of width x height, would first build the kept
    // pictures (false when they are ready, and when it would compose nothing or refuse).
    bool needsBuild(const Document& document, int width, int height, FrameTime time, bool runEffects,
                    const DocumentLayer* layer);
    // The pictures kept for the edited layer no longer match the document (anything but that
    // layer's content or its own look changed).
    void forget();
    // A flag (not owned; null: none) that, once set, stops the calls in progress early (between
    // layers, effects and rows): update and updateLayerLook then return false with the frame left
    // as it was, and what a stopped build kept is dropped. Set it only while one thread calls.
    void setCancelFlag(const std::atomic<bool>* flag);
    // How many times the kept pictures were built (a build costs about a whole composition).
    uint64_t keptBuilds() const;
    // Bytes of the pictures kept between updates.
    size_t keptBytes() const;
    // The siblings above the edited layer whose pictures are kept.
    size_t keptAboveCount() const;

    // The kept pictures of a chain take at most this many bytes: what lies below each level
    // always (one frame-sized picture per level), then the siblings above while it lasts.
    // 512 MiB keeps 31 pictures of a 2048 x 2048 frame, the 30 layers an editor document holds
    // at that size.
    static constexpr size_t kDefaultKeptBudget = size_t(512) << 20;
    // A new budget drops what is kept.
    void setKeptBudget(size_t bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
