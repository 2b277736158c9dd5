#include "document/incrementalcompositor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertransform.h"
#include "document/layertree.h"
#include "document/renderscratch.h"
#include "tarrowind_std_core/data/twparallel.h"

namespace {

bool isEmpty(const IntRect& r)
{
    return r.width <= 0 || r.height <= 0;
}

// r grown by n pixels on every side, within bounds; n < 0 means everything.
IntRect grow(const IntRect& r, int n, const IntRect& bounds)
{
    if (n < 0)
        return bounds;
    if (isEmpty(r))
        return r;
    const int64_t x0 = int64_t(r.x) - n, y0 = int64_t(r.y) - n;
    const int64_t x1 = int64_t(r.x) + r.width + n, y1 = int64_t(r.y) + r.height + n;
    const int64_t bx1 = int64_t(bounds.x) + bounds.width, by1 = int64_t(bounds.y) + bounds.height;
    const int64_t cx0 = std::max<int64_t>(x0, bounds.x), cy0 = std::max<int64_t>(y0, bounds.y);
    const int64_t cx1 = std::min(x1, bx1), cy1 = std::min(y1, by1);
    if (cx1 <= cx0 || cy1 <= cy0)
        return IntRect{};
    return IntRect{int(cx0), int(cy0), int(cx1 - cx0), int(cy1 - cy0)};
}

// Below this many pixels a region's rows run on the calling thread.
constexpr int64_t kParallelMinPixels = 16384;

// The stop flag of the update running on this thread (null: none): once set, rows not yet begun
// are skipped. The work is then dropped, so what the skipped rows hold does not matter.
thread_local const std::atomic<bool>* rowCancel = nullptr;

bool rowsCancelled(const std::atomic<bool>* flag)
{
    return flag && flag->load(std::memory_order_relaxed);
}

template <typename Body>
void forRows(const IntRect& r, const Body& body)
{
    if (isEmpty(r))
        return;
    const std::atomic<bool>* cancel = rowCancel;
    if (int64_t(r.width) * r.height < kParallelMinPixels) {
        for (int y = r.y; y < r.y + r.height && !rowsCancelled(cancel); ++y)
            body(y);
    } else {
        parallelFor(
            r.y, r.y + r.height,
            [&](int y) {
                if (!rowsCancelled(cancel))
                    body(y);
            },
            std::max(1, parallelRowGrain(r.width)));
    }
}

// The caller's frame is written whole or not at all: its rows ignore the stop flag.
class RowsNotCancelled {
public:
    RowsNotCancelled() : previous(rowCancel) { rowCancel = nullptr; }
    ~RowsNotCancelled() { rowCancel = previous; }
    RowsNotCancelled(const RowsNotCancelled&) = delete;
    RowsNotCancelled& operator=(const RowsNotCancelled&) = delete;

private:
    const std::atomic<bool>* previous;
};

bool ensurePicture(IntImage& img, int w, int h)
{
    if (img.getWidth() == w && img.getHeight() == h && img.getPixelFormat() == IntImage::INT_IMG_RGBA &&
        img.getBitDepth() == IntImage::INT_IMG_8 && img.hasData())
        return true;
    return img.reset(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) && img.hasData();
}

void clearRect(IntImage& img, const IntRect& r)
{
    forRows(r, [&](int y) { std::memset(img.data8() + img.sampleIndex(r.x, y), 0, size_t(r.width) * 4); });
}

void copyRect(const IntImage& src, IntImage& dst, const IntRect& r)
{
    forRows(r, [&](int y) {
        std::memcpy(dst.data8() + dst.sampleIndex(r.x, y), src.data8() + src.sampleIndex(r.x, y), size_t(r.width) * 4);
    });
}

// src composited onto dst over r, row by row, with the engine's own row kernels (both are the
// frame's 8-bit RGBA pictures).
void compositeRect(IntImage& dst, const IntImage& src, const IntRect& r, int mode)
{
    forRows(r, [&](int y) {
        drawImageRow8(dst.data8() + dst.sampleIndex(r.x, y), src.data8() + src.sampleIndex(r.x, y), r.width, mode);
    });
}

void multiplyAlphaRect(IntImage& img, const IntRect& r, float factor)
{
    forRows(r, [&](int y) {
        ImageView row(img, r.x, y, r.width, 1);
        row.image.multiplyAlpha(factor);
    });
}

// 1 where the picture has alpha, over r (the mask has the picture's size).
void takeMask(const IntImage& img, std::vector<uint8_t>& mask, const IntRect& r)
{
    const size_t w = size_t(img.getWidth());
    if (mask.size() != w * size_t(img.getHeight()))
        mask.assign(w * size_t(img.getHeight()), 0);
    forRows(r, [&](int y) {
        const uint8_t* p = img.data8() + img.sampleIndex(r.x, y) + 3;
        uint8_t* m = mask.data() + size_t(y) * w + size_t(r.x);
        for (int i = 0; i < r.width; ++i, p += 4)
            m[i] = *p != 0;
    });
}

// Alpha 0 wherever the mask has none, over r.
void applyMask(IntImage& img, const std::vector<uint8_t>& mask, const IntRect& r)
{
    const size_t w = size_t(img.getWidth());
    forRows(r, [&](int y) {
        uint8_t* p = img.data8() + img.sampleIndex(r.x, y) + 3;
        const uint8_t* m = mask.data() + size_t(y) * w + size_t(r.x);
        for (int i = 0; i < r.width; ++i, p += 4)
            if (!m[i])
                *p = 0;
    });
}

bool isIdentity(const MatrixOld& m)
{
    const MatrixOld i;
    return std::memcmp(&m, &i, sizeof(MatrixOld)) == 0;
}

}  // namespace

struct IncrementalCompositor::Impl {
    struct Level {
        IntImage picture;
        IntImage children;
        std::vector<uint8_t> mask;
    };
    // A sibling above the chain's child: its pictures composited as the level composites a
    // child (normally onto a cleared picture, masked when the parent masks it), ready to go
    // onto the level in the sibling's mode. Straight-alpha composition does not associate, so
    // the siblings above cannot be merged into one picture and stay equal to the full
    // composition: each is kept apart. Without data (over the budget) it is composed live.
    struct Above {
        const DocumentLayer* layer = nullptr;
        IntImage picture;
    };
    // What the composition holds at one level of the edited layer's chain just before the
    // chain's child is composited onto it, the parent's mask for masked children, and the
    // visible siblings above the child, lowest first.
    struct Kept {
        IntImage below;
        std::vector<uint8_t> mask;
        std::vector<Above> above;
    };

    // ---- the update being made ----
    const std::atomic<bool>* cancel = nullptr;  // the caller's stop flag (null: none)
    bool stopped() const { return cancel && cancel->load(std::memory_order_relaxed); }
    const Document* doc = nullptr;
    const RenderOverlay* overlay = nullptr;
    RenderPass pass;
    int W = 0, H = 0;
    IntRect whole;
    MatrixOld scale;  // document to picture
    std::vector<std::unique_ptr<Level>> levels;

    // ---- kept between updates ----
    bool keptValid = false;
    const Document* keptDocument = nullptr;
    std::vector<const DocumentLayer*> keptChain;
    int keptFrame = 0;
    int keptW = 0, keptH = 0;
    bool keptEffects = false;
    std::vector<Kept> kept;
    size_t budget = IncrementalCompositor::kDefaultKeptBudget;
    uint64_t keptBuilds = 0;
    // The edited layer's finished picture before its opacity, kept once its look changed, so
    // that a change of its opacity, blend mode or visibility composes nothing of it again. It
    // holds while the kept pictures and what else makes it stay (ownLook).
    struct Look {
        LayerTransform transform;
        Vec3 centre;
        Point2f pivot;
        bool reference = false, fxToChildren = false, tweening = false, customPivot = false;
        bool operator==(const Look& o) const
        {
            return transform == o.transform && centre == o.centre && reference == o.reference &&
                   fxToChildren == o.fxToChildren && tweening == o.tweening && customPivot == o.customPivot &&
                   pivot == o.pivot;
        }
    };
    IntImage own;
    bool ownValid = false;
    Look ownLook;

    Look lookOf(const DocumentLayer* layer) const
    {
        Look l;
        layer->transformAtFrame(&l.transform, pass.time.frame);
        l.centre = layer->currentCentre();
        l.reference = layer->reference;
        l.fxToChildren = layer->fxToChildren;
        l.tweening = layer->tweening;
        l.customPivot = layer->hasCustomPivot;
        l.pivot = layer->customPivot;
        return l;
    }

    Level& level(size_t depth)
    {
        while (levels.size() <= depth)
            levels.push_back(std::make_unique<Level>());
        Level& lv = *levels[depth];
        ensurePicture(lv.picture, W, H);
        ensurePicture(lv.children, W, H);
        return lv;
    }

    const DocumentLayer* overlayFor(const DocumentLayer* layer) const
    {
        return overlay ? overlay->drawerFor(layer, pass.time.frame) : nullptr;
    }

    // Whether both draw their content through the same transform at this frame.
    bool placedAlike(const DocumentLayer* a, const DocumentLayer* b) const
    {
        LayerTransform ta, tb;
        a->transformAtFrame(&ta, pass.time.frame);
        b->transformAtFrame(&tb, pass.time.frame);
        return ta == tb && a->currentCentre() == b->currentCentre();
    }

    MatrixList matrices(const DocumentLayer* layer, const MatrixOld& parent) const
    {
        return layerInstanceMatrices(pass, layer, parent);
    }

    // The context an effect's pass gets for a picture of the frame's size.
    FrameContext scaledContext(int index, const DocumentLayer* layer) const
    {
        const float s = pass.width > 0 ? float(W) / float(pass.width) : 1.0f;
        MatrixOld matrix;
        matrix.m0 = s;
        matrix.m5 = s;
        matrix.multiply(layerMatrixAtCurrentFrame(layer));
        return effectContext(pass, index, matrix, layer);
    }

    // How far the layer's effect passes reach together; -1 for the whole picture.
    int reachOf(const DocumentLayer* layer) const
    {
        if (!pass.runEffects)
            return 0;
        int64_t total = 0;
        for (int i = 0; i < layer->effects.count(); ++i) {
            const ImageEffect* effect = *layer->effects.at(i);
            if (!effect || !effect->enabled)
                continue;
            const FrameContext ctx = scaledContext(i, layer);
            const EffectReach r = effect->reach(&ctx);
            if (r.wholeLayer())
                return -1;
            total += r.radius;
            if (total > int64_t(std::max(W, H)))
                return -1;
        }
        return int(total);
    }

    // The layer's own content (or the overlay drawn in its place) drawn through the matrices
    // into the picture, over clip (cleared first).
    void ownContent(const DocumentLayer* layer, const IntRect& clip, const MatrixList& list, IntImage& picture)
    {
        clearRect(picture, clip);
        const DocumentLayer* drawer = overlayFor(layer);
        if (!drawer)
            drawer = layer;
        if (typeid(*drawer) == typeid(DocumentLayerMaster))
            return;
        for (const MatrixOld& l : list) {
            MatrixOld d = l;
            d.multiply(scale);
            drawClipped(drawer, d, clip, picture);
        }
    }

    void drawClipped(const DocumentLayer* layer, const MatrixOld& parent, const IntRect& clip, IntImage& picture)
    {
        const int frame = pass.time.frame;
        if (typeid(*layer) != typeid(DocumentLayer) || layer->frames.count() == 0) {
            layer->drawAtFrame(&picture, frame, &parent);
            return;
        }
        const FrameImageData* first = layer->frames.at(0)->image;
        if (layer->tweening && (!first || first->isVector())) {
            layer->drawAtFrame(&picture, frame, &parent);  // an in-between: drawn whole
            return;
        }
        const FrameImageData* content = layer->imageAt(frame);
        if (!content)
            return;
        LayerTransform t;
        layer->transformAtFrame(&t, frame);
        MatrixOld full = parent;
        full.multiply(layerTransformMatrix(t, layer->currentCentre()));  // the layer's own first
        if (const auto* bitmap = dynamic_cast<const FrameImageDataBitmap*>(content))
            bitmap->drawClipped(&picture, &full, clip);
        else
            content->draw(&picture, &full);
    }

    // Whether the layer's content (or the overlay drawn in its place) is a bitmap drawn by
    // sampling at pixel centres (drawClipped's path).
    bool sampledAtCentres(const DocumentLayer* layer) const
    {
        const DocumentLayer* drawer = overlayFor(layer);
        if (!drawer)
            drawer = layer;
        if (typeid(*drawer) != typeid(DocumentLayer) || drawer->frames.count() == 0)
            return false;
        const FrameImageData* first = drawer->frames.at(0)->image;
        if (drawer->tweening && (!first || first->isVector()))
            return false;  // an in-between
        return dynamic_cast<const FrameImageDataBitmap*>(drawer->imageAt(pass.time.frame)) != nullptr;
    }

    // The layer's effect passes on the picture's clip; exact within clip shrunk by their reach.
    void runEffects(const DocumentLayer* layer, IntImage& picture, const IntRect& clip)
    {
        if (!pass.runEffects || layer->effects.count() == 0 || isEmpty(clip))
            return;
        const bool all = clip.x == 0 && clip.y == 0 && clip.width == W && clip.height == H;
        IntImage crop;
        IntImage* target = &picture;
        if (!all) {
            if (!crop.init(clip.width, clip.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !crop.hasData())
                return;
            picture.copyRegion(crop, clip.x, clip.y);
            target = &crop;
        }
        for (int i = 0; i < layer->effects.count() && !stopped(); ++i) {
            ImageEffect* effect = *layer->effects.at(i);
            if (!effect || !effect->enabled)
                continue;
            const FrameContext ctx = scaledContext(i, layer);
            effect->apply(target, &ctx);
        }
        if (!all)
            picture.paste(crop, clip.x, clip.y);
    }

    // A visible child's finished pictures (one per matrix) composited normally into the level's
    // child picture and that onto picture in the child's mode, over region.
    void compositeChild(const DocumentLayer* child, const IntRect& region, const MatrixList& list, size_t depth,
                        IntImage& picture, const std::vector<uint8_t>& mask)
    {
        IntImage& childPicture = level(depth).children;
        childPictures(child, region, list, depth, childPicture, mask);
        compositeRect(picture, childPicture, region, child->blendMode);
    }

    // The child's pictures composited normally into childPicture (cleared first) over region,
    // masked when the parent masks it: what goes onto the level in the child's mode.
    void childPictures(const DocumentLayer* child, const IntRect& region, const MatrixList& list, size_t depth,
                       IntImage& childPicture, const std::vector<uint8_t>& mask)
    {
        clearRect(childPicture, region);
        for (const MatrixOld& l : list) {
            finished(child, region, l, depth + 1);
            compositeRect(childPicture, level(depth + 1).picture, region, BLEND_NORMAL);
        }
        if (child->parentMasked)
            applyMask(childPicture, mask, region);
    }

    static bool anyMaskedChild(const DocumentLayer* layer, int frame)
    {
        for (int i = 0; i < layer->children.count(); ++i) {
            const DocumentLayer* child = *layer->children.at(i);
            if (child && child->visibleAt(frame) && child->parentMasked)
                return true;
        }
        return false;
    }

    // The layer's finished picture (content, effects, children, opacity unless withoutOpacity)
    // into level(depth)'s picture, exact over q.
    void finished(const DocumentLayer* layer, const IntRect& q, const MatrixOld& parent, size_t depth,
                  bool withoutOpacity = false)
    {
        Level& lv = level(depth);
        IntImage& picture = lv.picture;
        const int frame = pass.time.frame;
        if (stopped())
            return;
        if (!layer || !layer->visibleAt(frame) || layer->reference || depth >= size_t(RENDER_MAX_DEPTH)) {
            clearRect(picture, q);
            return;
        }
        const MatrixList list = matrices(layer, parent);
        const int reach = reachOf(layer);
        const IntRect g = grow(q, reach, whole);
        const IntRect childRegion = layer->fxToChildren ? g : q;
        ownContent(layer, g, list, picture);
        if (!layer->fxToChildren)
            runEffects(layer, picture, g);
        if (layer->children.count() > 0) {
            if (anyMaskedChild(layer, frame))
                takeMask(picture, lv.mask, childRegion);
            for (int i = layer->children.count() - 1; i >= 0 && !stopped(); --i) {
                const DocumentLayer* child = *layer->children.at(i);
                if (child && child->visibleAt(frame))
                    compositeChild(child, childRegion, list, depth, picture, lv.mask);
            }
        }
        if (layer->fxToChildren)
            runEffects(layer, picture, g);
        if (layer->opacity < 1.0f && !withoutOpacity)
            multiplyAlphaRect(picture, q, layer->opacity);
    }

    // The kept pictures for the chain (edited layer first, the master last), made anew unless
    // they were made for the same chain, frame and settings. They never hold an overlay: only
    // one on the edited layer itself is followed.
    // Whether the pictures kept are those of chain for the update being made.
    bool reuses(const std::vector<const DocumentLayer*>& chain) const
    {
        return keptValid && keptDocument == doc && keptChain == chain && keptFrame == pass.time.frame && keptW == W &&
               keptH == H && keptEffects == pass.runEffects;
    }

    void keep(const std::vector<const DocumentLayer*>& chain)
    {
        if (reuses(chain))
            return;
        keptValid = false;
        ownValid = false;
        ++keptBuilds;
        const size_t k = chain.size() - 1;
        kept.resize(k);
        const MatrixList identity(1, MatrixOld());
        const size_t pictureBytes = size_t(W) * size_t(H) * 4;
        size_t used = 0;
        for (size_t j = 1; j <= k; ++j) {
            const DocumentLayer* layer = chain[j];
            const DocumentLayer* child = chain[j - 1];
            const size_t depth = k - j;
            Kept& held = kept[j - 1];
            if (stopped() || !ensurePicture(held.below, W, H))
                return;
            ownContent(layer, whole, identity, held.below);
            if (!layer->fxToChildren)
                runEffects(layer, held.below, whole);
            held.mask.clear();
            // The chain's child too, hidden or not: its look may change while these are kept.
            if (anyMaskedChild(layer, pass.time.frame) || child->parentMasked)
                takeMask(held.below, held.mask, whole);
            const int index = layer->children.indexOf(const_cast<DocumentLayer*>(child));
            for (int i = layer->children.count() - 1; i > index && !stopped(); --i) {
                const DocumentLayer* below = *layer->children.at(i);
                if (below && below->visibleAt(pass.time.frame))
                    compositeChild(below, whole, identity, depth, held.below, held.mask);
            }
            used += pictureBytes + held.mask.size();
        }
        // The siblings above, nearest the edited layer first, while the budget lasts.
        for (size_t j = 1; j <= k; ++j) {
            const DocumentLayer* layer = chain[j];
            const size_t depth = k - j;
            Kept& held = kept[j - 1];
            const int index = layer->children.indexOf(const_cast<DocumentLayer*>(chain[j - 1]));
            size_t n = 0;
            for (int i = index - 1; i >= 0; --i) {
                if (stopped())
                    return;
                const DocumentLayer* above = *layer->children.at(i);
                if (!above || !above->visibleAt(pass.time.frame))
                    continue;
                if (held.above.size() <= n)
                    held.above.emplace_back();
                Above& a = held.above[n++];
                a.layer = above;
                if (used + pictureBytes > budget || !ensurePicture(a.picture, W, H)) {
                    a.picture = IntImage();
                    continue;
                }
                used += pictureBytes;
                childPictures(above, whole, identity, depth, a.picture, held.mask);
            }
            held.above.resize(n);
        }
        if (stopped())
            return;
        keptValid = true;
        keptDocument = doc;
        keptChain = chain;
        keptFrame = pass.time.frame;
        keptW = W;
        keptH = H;
        keptEffects = pass.runEffects;
    }
    // The pass for a composition of document into frame (8-bit RGBA, at least 1 x 1); false
    // when frame cannot be one.
    bool setUp(const Document& document, const IntImage& frame, FrameTime time, bool effects, const RenderOverlay* over)
    {
        if (!frame.hasData() || frame.getPixelFormat() != IntImage::INT_IMG_RGBA ||
            frame.getBitDepth() != IntImage::INT_IMG_8)
            return false;
        if (!setUpSize(document, frame.getWidth(), frame.getHeight(), time, effects))
            return false;
        overlay = over;
        return true;
    }
    // The same for a frame of width x height that is not written (no overlay).
    bool setUpSize(const Document& document, int width, int height, FrameTime time, bool effects)
    {
        if (width < 1 || height < 1)
            return false;
        doc = &document;
        overlay = nullptr;
        W = width;
        H = height;
        whole = IntRect{0, 0, W, H};
        pass.runEffects = effects;
        pass.width = document.width;
        pass.height = document.height;
        pass.pixWidth = std::max(1, document.pixWidth);
        pass.pixHeight = std::max(1, document.pixHeight);
        pass.time = time;
        pass.palette = document.palette;
        scale = MatrixOld();
        scale.m0 = pass.width > 0 ? float(W) / float(pass.width) : 1.0f;
        scale.m5 = pass.height > 0 ? float(H) / float(pass.height) : 1.0f;
        return true;
    }

    // The chain from layer up to the master into chain: 1 when every layer of it is drawn once
    // in place and shown (layer itself only when withLayer), 0 when layer is not shown (outside
    // the tree, hidden with an ancestor), -1 when a layer of it is instanced.
    int chainOf(const DocumentLayer* layer, bool withLayer, std::vector<const DocumentLayer*>& chain) const
    {
        chain = layerChain(&doc->master, layer);
        if (chain.size() > size_t(RENDER_MAX_DEPTH))
            return 0;
        if (chain.size() < 2)
            return 0;  // outside the tree, or the master, which has no content of its own
        for (size_t j = withLayer ? 0 : 1; j < chain.size(); ++j) {
            const DocumentLayer* l = chain[j];
            if (!l->visibleAt(pass.time.frame) || l->reference)
                return 0;
            const MatrixList list = matrices(l, MatrixOld());
            if (list.size() != 1 || !isIdentity(list[0]))
                return -1;  // instanced: the change shows in several places
        }
        return 1;
    }

    // Each level of the kept chain over need[j - 1] from what lies below it, the chain's child
    // (level(k)'s picture for the edited layer; left out when !layerShown) and the siblings
    // above; then level(0)'s picture onto frame over region.
    // False, with frame left as it was, when the update was stopped.
    bool composeLevels(const std::vector<const DocumentLayer*>& chain, const std::vector<IntRect>& need,
                       bool layerShown, IntImage& frame, const IntRect& region, int masterMode)
    {
        const size_t k = chain.size() - 1;
        const MatrixList identity(1, MatrixOld());
        for (size_t j = 1; j <= k && !stopped(); ++j) {
            const DocumentLayer* parent = chain[j];
            const DocumentLayer* child = chain[j - 1];
            const size_t depth = k - j;
            const IntRect& childRegion = need[j - 1];
            Kept& held = kept[j - 1];
            Level& lv = level(depth);
            copyRect(held.below, lv.picture, childRegion);
            if (j > 1 || layerShown) {
                clearRect(lv.children, childRegion);
                compositeRect(lv.children, level(depth + 1).picture, childRegion, BLEND_NORMAL);
                if (child->parentMasked)
                    applyMask(lv.children, held.mask, childRegion);
                compositeRect(lv.picture, lv.children, childRegion, child->blendMode);
            }
            for (const Above& a : held.above) {
                if (a.picture.hasData())
                    compositeRect(lv.picture, a.picture, childRegion, a.layer->blendMode);
                else
                    compositeChild(a.layer, childRegion, identity, depth, lv.picture, held.mask);
            }
            if (parent->fxToChildren)
                runEffects(parent, lv.picture, childRegion);
            if (parent->opacity < 1.0f)
                multiplyAlphaRect(lv.picture, need[j], parent->opacity);
        }
        if (stopped())
            return false;
        const RowsNotCancelled whole;
        clearRect(frame, region);
        compositeRect(frame, level(0).picture, region, masterMode);
        return true;
    }

    // While an update runs: the caller's stop flag reaches the rows and the effects' passes.
    struct Running {
        Impl& m;
        const std::atomic<bool>* previousRows;
        RenderCancelScope effects;
        explicit Running(Impl& impl) : m(impl), previousRows(rowCancel), effects(impl.cancel)
        {
            if (m.cancel)
                rowCancel = m.cancel;
        }
        ~Running() { rowCancel = previousRows; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    };
};

IncrementalCompositor::IncrementalCompositor() : impl(std::make_unique<Impl>()) {}
IncrementalCompositor::~IncrementalCompositor() = default;

void IncrementalCompositor::forget()
{
    impl->keptValid = false;
    impl->keptChain.clear();
}

void IncrementalCompositor::setKeptBudget(size_t bytes)
{
    if (bytes != impl->budget)
        forget();
    impl->budget = bytes;
}

size_t IncrementalCompositor::keptBytes() const
{
    size_t bytes = 0;
    for (const Impl::Kept& k : impl->kept) {
        bytes += k.below.byteCount() + k.mask.size();
        for (const Impl::Above& a : k.above)
            bytes += a.picture.hasData() ? a.picture.byteCount() : 0;
    }
    if (impl->own.hasData())
        bytes += impl->own.byteCount();
    return bytes;
}

size_t IncrementalCompositor::keptAboveCount() const
{
    size_t n = 0;
    for (const Impl::Kept& k : impl->kept)
        for (const Impl::Above& a : k.above)
            n += a.picture.hasData() ? 1 : 0;
    return n;
}

// Particle work is bounded per composition, as a full frame bounds it.
struct ParticleScope {
    RenderPass& pass;
    ParticleBudget particles;
    ParticleScope(RenderPass& p, int64_t pixels) : pass(p), particles(ParticleBudget::forFrame(pixels))
    {
        pass.particleBudget = &particles;
    }
    ~ParticleScope() { pass.particleBudget = nullptr; }
    ParticleScope(const ParticleScope&) = delete;
    ParticleScope& operator=(const ParticleScope&) = delete;
};

bool IncrementalCompositor::update(const Document& document, IntImage& frame, FrameTime time, bool runEffects,
                                   const RenderOverlay* overlay, const DocumentLayer* layer, const IntRect& docRegion,
                                   IntRect* changed)
{
    *changed = IntRect{};
    Impl& m = *impl;
    // The edited layer's own picture follows only through the steps below.
    const bool ownHeld = m.ownValid;
    m.ownValid = false;
    if (!layer)
        return false;
    // An overlay on another layer may change without a word: the kept pictures could hold it.
    if (overlay && overlay->target && overlay->target != layer)
        return false;
    if (!m.setUp(document, frame, time, runEffects, overlay))
        return false;
    const Impl::Running running(m);
    // The region names where the layer's pixels changed, placed as the layer is: an overlay
    // drawn elsewhere moves every pixel of it.
    if (const DocumentLayer* drawer = m.overlayFor(layer); drawer && !m.placedAlike(drawer, layer))
        return false;
    ParticleScope particles(m.pass, int64_t(m.W) * m.H);

    // A layer outside the tree, or hidden with an ancestor, is not shown: nothing to compose.
    std::vector<const DocumentLayer*> chain;
    const int shown = m.chainOf(layer, true, chain);
    if (shown <= 0)
        return shown == 0;

    // The change in the frame's pixels, then grown by the effects it passes through. A bitmap
    // is drawn by taking, for each frame pixel, the source pixel under its centre, which lies
    // half a pixel inside it: the pixels whose area the rectangle touches hold every centre
    // inside it, whatever the rounding. Other drawings get a margin for their rounding and
    // smoothing.
    if (isEmpty(docRegion)) {
        m.ownValid = ownHeld;
        return true;
    }
    const double margin = m.sampledAtCentres(layer) ? 0.0 : 2.0;
    const double sx = double(m.scale.m0), sy = double(m.scale.m5);
    const double fx0 = std::floor(double(docRegion.x) * sx) - margin;
    const double fy0 = std::floor(double(docRegion.y) * sy) - margin;
    const double fx1 = std::ceil((double(docRegion.x) + docRegion.width) * sx) + margin;
    const double fy1 = std::ceil((double(docRegion.y) + docRegion.height) * sy) + margin;
    if (!std::isfinite(fx0) || !std::isfinite(fy0) || !std::isfinite(fx1) || !std::isfinite(fy1))
        return false;
    const double cx0 = std::clamp(fx0, 0.0, double(m.W)), cy0 = std::clamp(fy0, 0.0, double(m.H));
    const double cx1 = std::clamp(fx1, 0.0, double(m.W)), cy1 = std::clamp(fy1, 0.0, double(m.H));
    IntRect region{int(cx0), int(cy0), int(cx1) - int(cx0), int(cy1) - int(cy0)};
    if (isEmpty(region)) {
        m.ownValid = ownHeld;
        return true;
    }
    region = grow(region, m.reachOf(layer), m.whole);
    const size_t k = chain.size() - 1;
    std::vector<int> reach(chain.size(), 0);
    for (size_t j = 1; j <= k; ++j) {
        reach[j] = m.reachOf(chain[j]);
        if (chain[j]->fxToChildren)
            region = grow(region, reach[j], m.whole);
    }

    // Top down: the region each level needs of its chain child.
    std::vector<IntRect> need(chain.size());
    need[k] = region;
    for (size_t j = k; j >= 1; --j)
        need[j - 1] = chain[j]->fxToChildren ? grow(need[j], reach[j], m.whole) : need[j];

    const uint64_t builds = m.keptBuilds;
    m.keep(chain);
    if (!m.keptValid)
        return false;

    // Bottom up: the edited layer, then each level from what lies below it.
    const bool ownFollows = ownHeld && builds == m.keptBuilds && m.lookOf(layer) == m.ownLook;
    m.finished(chain[0], need[0], MatrixOld(), k, true);
    IntImage& top = m.level(k).picture;
    if (ownFollows && !m.stopped())
        copyRect(top, m.own, need[0]);
    if (layer->opacity < 1.0f)
        multiplyAlphaRect(top, need[0], layer->opacity);
    if (!m.composeLevels(chain, need, true, frame, region, document.master.blendMode))
        return false;
    m.ownValid = ownFollows;
    *changed = region;
    return true;
}

bool IncrementalCompositor::updateLayerLook(const Document& document, IntImage& frame, FrameTime time, bool runEffects,
                                            const RenderOverlay* overlay, const DocumentLayer* layer, IntRect* changed)
{
    *changed = IntRect{};
    Impl& m = *impl;
    const bool ownHeld = m.ownValid;
    m.ownValid = false;
    // A tool's preview shown: its picture is not what the layer holds.
    if (!layer || (overlay && overlay->target))
        return false;
    if (!m.setUp(document, frame, time, runEffects, overlay))
        return false;
    const Impl::Running running(m);
    ParticleScope particles(m.pass, int64_t(m.W) * m.H);
    std::vector<const DocumentLayer*> chain;
    const int shown = m.chainOf(layer, false, chain);
    if (shown <= 0)
        return shown == 0;
    const uint64_t builds = m.keptBuilds;
    m.keep(chain);
    if (!m.keptValid)
        return false;
    const bool visible = layer->visibleAt(m.pass.time.frame);
    if (visible && layer->parentMasked && m.kept[0].mask.empty())
        return false;
    const size_t k = chain.size() - 1;
    bool ownAfter = false;
    if (visible) {
        IntImage& top = m.level(k).picture;
        const Impl::Look look = m.lookOf(layer);
        if (ownHeld && builds == m.keptBuilds && look == m.ownLook) {
            copyRect(m.own, top, m.whole);
        } else {
            if (!ensurePicture(m.own, m.W, m.H))
                return false;
            m.finished(layer, m.whole, MatrixOld(), k, true);
            copyRect(top, m.own, m.whole);
            m.ownLook = look;
        }
        ownAfter = true;
        if (layer->opacity < 1.0f)
            multiplyAlphaRect(top, m.whole, layer->opacity);
    } else if (ownHeld && builds == m.keptBuilds) {
        ownAfter = true;  // hidden, the layer's picture stays as it was
    }
    const std::vector<IntRect> need(chain.size(), m.whole);
    if (!m.composeLevels(chain, need, visible, frame, m.whole, document.master.blendMode))
        return false;
    m.ownValid = ownAfter;
    *changed = m.whole;
    return true;
}

bool IncrementalCompositor::prime(const Document& document, int width, int height, FrameTime time, bool runEffects,
                                  const DocumentLayer* layer)
{
    Impl& m = *impl;
    m.ownValid = false;
    if (!layer || !m.setUpSize(document, width, height, time, runEffects))
        return false;
    const Impl::Running running(m);
    ParticleScope particles(m.pass, int64_t(width) * height);
    std::vector<const DocumentLayer*> chain;
    if (m.chainOf(layer, false, chain) <= 0)
        return false;
    m.keep(chain);
    return m.keptValid;
}

bool IncrementalCompositor::needsBuild(const Document& document, int width, int height, FrameTime time, bool runEffects,
                                       const DocumentLayer* layer)
{
    Impl& m = *impl;
    if (!layer || !m.setUpSize(document, width, height, time, runEffects))
        return false;
    std::vector<const DocumentLayer*> chain;
    if (m.chainOf(layer, true, chain) <= 0)
        return false;  // nothing to compose, or refused: no build either way
    return !m.reuses(chain);
}

void IncrementalCompositor::setCancelFlag(const std::atomic<bool>* flag)
{
    impl->cancel = flag;
}

uint64_t IncrementalCompositor::keptBuilds() const
{
    return impl->keptBuilds;
}
