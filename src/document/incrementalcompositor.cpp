#include "document/incrementalcompositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertransform.h"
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

template <typename Body>
void forRows(const IntRect& r, const Body& body)
{
    if (isEmpty(r))
        return;
    if (int64_t(r.width) * r.height < kParallelMinPixels) {
        for (int y = r.y; y < r.y + r.height; ++y)
            body(y);
    } else {
        parallelFor(r.y, r.y + r.height, body, std::max(1, parallelRowGrain(r.width)));
    }
}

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
        for (int i = 0; i < layer->effects.count(); ++i) {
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

    // The layer's finished picture (content, effects, children, opacity) into level(depth)'s
    // picture, exact over q.
    void finished(const DocumentLayer* layer, const IntRect& q, const MatrixOld& parent, size_t depth)
    {
        Level& lv = level(depth);
        IntImage& picture = lv.picture;
        const int frame = pass.time.frame;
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
            for (int i = layer->children.count() - 1; i >= 0; --i) {
                const DocumentLayer* child = *layer->children.at(i);
                if (child && child->visibleAt(frame))
                    compositeChild(child, childRegion, list, depth, picture, lv.mask);
            }
        }
        if (layer->fxToChildren)
            runEffects(layer, picture, g);
        if (layer->opacity < 1.0f)
            multiplyAlphaRect(picture, q, layer->opacity);
    }

    // The kept pictures for the chain (edited layer first, the master last), made anew unless
    // they were made for the same chain, frame and settings. They never hold an overlay: only
    // one on the edited layer itself is followed.
    void keep(const std::vector<const DocumentLayer*>& chain)
    {
        if (keptValid && keptDocument == doc && keptChain == chain && keptFrame == pass.time.frame && keptW == W &&
            keptH == H && keptEffects == pass.runEffects)
            return;
        keptValid = false;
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
            if (!ensurePicture(held.below, W, H))
                return;
            ownContent(layer, whole, identity, held.below);
            if (!layer->fxToChildren)
                runEffects(layer, held.below, whole);
            held.mask.clear();
            if (anyMaskedChild(layer, pass.time.frame))
                takeMask(held.below, held.mask, whole);
            const int index = layer->children.indexOf(const_cast<DocumentLayer*>(child));
            for (int i = layer->children.count() - 1; i > index; --i) {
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
        keptValid = true;
        keptDocument = doc;
        keptChain = chain;
        keptFrame = pass.time.frame;
        keptW = W;
        keptH = H;
        keptEffects = pass.runEffects;
    }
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

bool IncrementalCompositor::update(const Document& document, IntImage& frame, FrameTime time, bool runEffects,
                                   const RenderOverlay* overlay, const DocumentLayer* layer, const IntRect& docRegion,
                                   IntRect* changed)
{
    *changed = IntRect{};
    Impl& m = *impl;
    if (!layer || !frame.hasData() || frame.getPixelFormat() != IntImage::INT_IMG_RGBA ||
        frame.getBitDepth() != IntImage::INT_IMG_8 || frame.getWidth() < 1 || frame.getHeight() < 1)
        return false;
    // An overlay on another layer may change without a word: the kept pictures could hold it.
    if (overlay && overlay->target && overlay->target != layer)
        return false;

    m.doc = &document;
    m.overlay = overlay;
    m.W = frame.getWidth();
    m.H = frame.getHeight();
    m.whole = IntRect{0, 0, m.W, m.H};
    RenderPass& pass = m.pass;
    pass.runEffects = runEffects;
    pass.width = document.width;
    pass.height = document.height;
    pass.pixWidth = std::max(1, document.pixWidth);
    pass.pixHeight = std::max(1, document.pixHeight);
    pass.time = time;
    pass.palette = document.palette;
    // Particle work is bounded per composition, as a full frame bounds it.
    ParticleBudget particles(ParticleBudget::forFrame(int64_t(m.W) * m.H));
    pass.particleBudget = &particles;
    struct BudgetEnds {
        RenderPass& pass;
        ~BudgetEnds() { pass.particleBudget = nullptr; }
    } budgetEnds{pass};
    m.scale = MatrixOld();
    m.scale.m0 = pass.width > 0 ? float(m.W) / float(pass.width) : 1.0f;
    m.scale.m5 = pass.height > 0 ? float(m.H) / float(pass.height) : 1.0f;

    // The chain from the layer up to the master; a layer outside the tree, or hidden with an
    // ancestor, is not shown: nothing to compose.
    std::vector<const DocumentLayer*> chain(1, layer);
    DocumentLayer& master = const_cast<DocumentLayer&>(static_cast<const DocumentLayer&>(document.master));
    while (chain.back() != &document.master) {
        const DocumentLayer* parent = master.findParent(chain.back());
        if (!parent)
            return true;
        chain.push_back(parent);
        if (chain.size() > size_t(RENDER_MAX_DEPTH))
            return true;
    }
    if (chain.size() < 2)
        return true;  // the master has no content of its own
    for (const DocumentLayer* l : chain) {
        if (!l->visibleAt(time.frame) || l->reference)
            return true;
        const MatrixList list = m.matrices(l, MatrixOld());
        if (list.size() != 1 || !isIdentity(list[0]))
            return false;  // instanced: the change shows in several places
    }

    // The change in the frame's pixels, then grown by the effects it passes through. A bitmap
    // is drawn by taking, for each frame pixel, the source pixel under its centre, which lies
    // half a pixel inside it: the pixels whose area the rectangle touches hold every centre
    // inside it, whatever the rounding. Other drawings get a margin for their rounding and
    // smoothing.
    if (isEmpty(docRegion))
        return true;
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
    if (isEmpty(region))
        return true;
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

    m.keep(chain);
    if (!m.keptValid)
        return false;

    // Bottom up: the edited layer, then each level from what lies below it.
    m.finished(chain[0], need[0], MatrixOld(), k);
    const MatrixList identity(1, MatrixOld());
    for (size_t j = 1; j <= k; ++j) {
        const DocumentLayer* parent = chain[j];
        const DocumentLayer* child = chain[j - 1];
        const size_t depth = k - j;
        const IntRect& childRegion = need[j - 1];
        Impl::Kept& held = m.kept[j - 1];
        Impl::Level& lv = m.level(depth);
        copyRect(held.below, lv.picture, childRegion);
        clearRect(lv.children, childRegion);
        compositeRect(lv.children, m.level(depth + 1).picture, childRegion, BLEND_NORMAL);
        if (child->parentMasked)
            applyMask(lv.children, held.mask, childRegion);
        compositeRect(lv.picture, lv.children, childRegion, child->blendMode);
        for (const Impl::Above& a : held.above) {
            if (a.picture.hasData())
                compositeRect(lv.picture, a.picture, childRegion, a.layer->blendMode);
            else
                m.compositeChild(a.layer, childRegion, identity, depth, lv.picture, held.mask);
        }
        if (parent->fxToChildren)
            m.runEffects(parent, lv.picture, childRegion);
        if (parent->opacity < 1.0f)
            multiplyAlphaRect(lv.picture, need[j], parent->opacity);
    }
    clearRect(frame, region);
    compositeRect(frame, m.level(0).picture, region, document.master.blendMode);
    *changed = region;
    return true;
}
