#pragma once
// Layer-tree composition: one frame of a document becomes one picture. Every visible layer is
// drawn through its transform (once per matrix its effects ask for), its effects run, its
// children are composited onto it with their blend modes, opacities and masks, and the master's
// result is the frame.
//
// Pictures are taken from buffers a FrameRenderer keeps between calls, and only the part of each
// picture that holds anything is cleared, composited and scaled, so composing a frame costs
// about the memory traffic of what its layers draw. A composition reads the document and writes
// nothing into it, so any number of renderers may compose one document, in any order.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/rendercontext.h"
#include "tarrowind_std_core/data/matrix.h"

class Document;
class DocumentLayer;
class IntImage;
struct RenderScratch;

// The state of one composition shared by all layers.
struct RenderPass {
    bool runEffects = false;
    int width = 0;
    int height = 0;
    int pixWidth = 0;
    int pixHeight = 0;
    FrameTime time;
    std::vector<TWRGBColor> palette;
    ParticleBudget* particleBudget = nullptr;
};

// A layer's matrix at its current frame, and the context its effect number index runs in during
// a pass (the full and the incremental composition share them).
MatrixOld layerMatrixAtCurrentFrame(const DocumentLayer* layer);
FrameContext effectContext(const RenderPass& pass, int index, const MatrixOld& matrix, const DocumentLayer* layer);

// Each layer is drawn once per entry.
using MatrixList = std::vector<MatrixOld>;

// The matrices a layer (and its children) is drawn with: parent, multiplied by every instance
// the layer's enabled effects ask for.
MatrixList layerInstanceMatrices(const RenderPass& pass, const DocumentLayer* layer, const MatrixOld& parent);

// What one composition draws in place of a layer's content, without the document changing: a
// tool's in-progress stroke. The drawer (a layer outside the tree, with its own frames and
// transform) is drawn instead of the target's content when the frame composed is the target's
// current frame (or -1); everything else of the target (effects, children, opacity) stays.
struct RenderOverlay {
    const DocumentLayer* target = nullptr;
    const DocumentLayer* drawer = nullptr;

    // The drawer when layer is drawn at frame (-1: each layer's current one), else null.
    const DocumentLayer* drawerFor(const DocumentLayer* layer, int frame) const;
};

// Layers nested deeper than this under the master are not composed: every level holds two
// pictures of the output's size at once, so an absurd nesting would exhaust memory.
constexpr int RENDER_MAX_DEPTH = 100;

// Composes documents, keeping its picture buffers between calls. Each view that renders (the
// canvas, the preview window, an export) may own one; one renderer serves one call at a time,
// and a call made while it is busy (from an effect, or another thread) composes with buffers
// of its own.
class FrameRenderer {
public:
    FrameRenderer();
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // Composes the tree into out at out's size. With runEffects the effects' pixel passes run;
    // they work on 8-bit RGBA only, so an out of another depth or format is composed in 8-bit
    // RGBA and converted into out. Pictures without alpha are composed in RGBA of their depth
    // and converted. params null: the document's sizes and palette.
    void renderLayerTree(const Document& document, IntImage* out, bool includeDescendants, bool runEffects,
                         const RenderParams* params, FrameTime time, const DocumentLayer* solo,
                         const RenderOverlay* overlay = nullptr);
    // A frame at the pixelization size in pixel preview (or when forced), else at out's size;
    // solo null or the master: every layer.
    void renderFrame(const Document& document, IntImage* out, bool forcePixelSize, FrameTime time,
                     const DocumentLayer* solo, const RenderOverlay* overlay = nullptr);
    // Vector shapes this renderer has rasterised so far. The rasters are kept: a shape drawn
    // again exactly as before onto a picture of the same size is not rasterised again.
    uint64_t vectorRastersMade() const;

    // A flag (not owned; null: none) that, once set, stops this renderer's compositions early:
    // between layers, between effects and between row bands. A stopped composition leaves its
    // picture unfinished; the caller drops it.
    void setCancelFlag(const std::atomic<bool>* flag) { cancel = flag; }
    // With on, a solo layer is shown as if it were visible in normal blending: the visibility key
    // it takes at the document's current frame counts as visible (the editor's preview of one
    // layer alone, made without changing the document). Off by default.
    void setSoloShown(bool on) { soloShown = on; }

private:
    std::unique_ptr<RenderScratch> scratch;
    const std::atomic<bool>* cancel = nullptr;
    bool soloShown = false;
    std::atomic<bool> busy{false};
};

// renderLayerTree on a renderer of its own (buffers allocated for the call).
void renderLayerTree(const Document* document, IntImage* out, bool includeDescendants, bool runEffects,
                     const RenderParams* params, FrameTime time, const DocumentLayer* solo);

// The pixel passes of the layer's enabled effects on its picture, in stack order. Nothing unless
// the pass runs effects; a picture that is not 8-bit RGBA is refused (left as it is).
void applyLayerEffects(const RenderPass& pass, IntImage* picture, const DocumentLayer* layer);

// Whether the composition running on this thread was asked to stop (its renderer's cancel flag
// is set): a long effect pass may return early then. False outside a composition.
bool renderCancelled();
// The flag renderCancelled() reads on this thread (null outside a composition), for a long pass
// whose own loops run on other threads.
const std::atomic<bool>* renderCancelFlag();

// While one lives (flag not null), renderCancelled() on this thread reads flag: a composition
// made outside a FrameRenderer (the incremental compositor) stops its effects' passes early too.
class RenderCancelScope {
public:
    explicit RenderCancelScope(const std::atomic<bool>* flag);
    ~RenderCancelScope();
    RenderCancelScope(const RenderCancelScope&) = delete;
    RenderCancelScope& operator=(const RenderCancelScope&) = delete;

private:
    const std::atomic<bool>* previous;
};

// The height of the bands of rows a frame's row work runs in (one parallel loop over bands, each
// band doing every queued step's share); 0, the default, chooses by the picture's size. Tests set
// small heights to put band edges through every layer.
void setCompositionBandRows(int rows);

// Whether compositing a fully transparent source in this blend mode leaves every destination
// pixel as it was, so that only the source's non-transparent part needs compositing.
bool blendModeSkipsTransparent(int blendMode);
