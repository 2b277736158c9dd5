#include "document/renderlayers.h"
#include "document/renderscratch.h"
#include "document/renderlayers_direct.h"
#include "document/renderlayers_vector.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertransform.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

// ---- reused pictures ----

namespace {

bool isEmptyRect(const IntRect& r)
{
    return r.width <= 0 || r.height <= 0;
}

IntRect intersect(const IntRect& a, const IntRect& b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return IntRect{};
    return IntRect{x0, y0, x1 - x0, y1 - y0};
}

IntRect wholeOf(const IntImage& img)
{
    return IntRect{0, 0, img.getWidth(), img.getHeight()};
}

size_t bytesPerSample(const IntImage& img)
{
    return img.getBitDepth() == IntImage::INT_IMG_16 ? 2 : 1;
}

// Below this many pixels a row loop runs on the calling thread: starting the worker threads
// costs more than the work of a pixel-preview picture.
constexpr int64_t kParallelMinRenderPixels = 16384;

template <typename Body>
void forRows(int begin, int end, int64_t pixels, const Body& body)
{
    if (pixels < kParallelMinRenderPixels) {
        for (int y = begin; y < end; ++y)
            body(y);
    } else {
        parallelFor(begin, end, body);
    }
}

}  // namespace

RenderScratch::RenderScratch() : vectors(std::make_unique<VectorRasterCache>()) {}
RenderScratch::~RenderScratch() = default;

// ---- tiles ----

void TileSet::resize(int w, int h)
{
    width = std::max(0, w);
    height = std::max(0, h);
    tilesX = (width + TILE - 1) / TILE;
    tilesY = (height + TILE - 1) / TILE;
    on.assign(size_t(tilesX) * size_t(tilesY), 0);
}

void TileSet::clear()
{
    std::fill(on.begin(), on.end(), uint8_t(0));
}

void TileSet::fill()
{
    std::fill(on.begin(), on.end(), uint8_t(1));
}

bool TileSet::empty() const
{
    return std::find(on.begin(), on.end(), uint8_t(1)) == on.end();
}

void TileSet::add(const IntRect& r0)
{
    const IntRect r = intersect(r0, IntRect{0, 0, width, height});
    if (isEmptyRect(r))
        return;
    const int tx0 = r.x / TILE, tx1 = (r.x + r.width - 1) / TILE;
    const int ty0 = r.y / TILE, ty1 = (r.y + r.height - 1) / TILE;
    for (int ty = ty0; ty <= ty1; ++ty)
        std::fill(on.begin() + ptrdiff_t(ty) * tilesX + tx0, on.begin() + ptrdiff_t(ty) * tilesX + tx1 + 1, uint8_t(1));
}

void TileSet::add(const TileSet& other)
{
    if (other.on.size() != on.size()) {
        fill();
        return;
    }
    // Through plain pointers: byte stores could otherwise alias the vectors' own fields, which
    // keeps the compiler from hoisting the size and vectorising.
    uint8_t* to = on.data();
    const uint8_t* from = other.on.data();
    const size_t n = on.size();
    for (size_t i = 0; i < n; ++i)
        to[i] |= from[i];
}

IntRect TileSet::bounds() const
{
    int x0 = tilesX, x1 = -1, y0 = tilesY, y1 = -1;
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx)
            if (on[size_t(ty) * size_t(tilesX) + size_t(tx)]) {
                x0 = std::min(x0, tx), x1 = std::max(x1, tx);
                y0 = std::min(y0, ty), y1 = std::max(y1, ty);
            }
    if (x1 < 0)
        return IntRect{};
    return intersect(IntRect{x0 * TILE, y0 * TILE, (x1 - x0 + 1) * TILE, (y1 - y0 + 1) * TILE},
                     IntRect{0, 0, width, height});
}

namespace {

// Calls body(y, x0, x1) for every pixel row in [y0, y1) of every run of tiles that are on.
template <typename Body>
void forEachSpanInRows(const TileSet& tiles, int y0, int y1, const Body& body)
{
    const int T = TileSet::TILE;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, tiles.height);
    if (y1 <= y0)
        return;
    for (int ty = y0 / T; ty <= (y1 - 1) / T; ++ty) {
        const uint8_t* row = tiles.on.data() + size_t(ty) * size_t(tiles.tilesX);
        const int ya = std::max(y0, ty * T), yb = std::min(y1, ty * T + T);
        int tx = 0;
        while (tx < tiles.tilesX) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < tiles.tilesX && row[end])
                ++end;
            const int x0 = tx * T, x1 = std::min(tiles.width, end * T);
            for (int y = ya; y < yb; ++y)
                body(y, x0, x1);
            tx = end;
        }
    }
}

std::atomic<int> forcedBandRows{0};

// Rows per band: two tiles keep every picture's share of a band in the processor's cache while
// the band's steps run, and a 2048-row frame still has 64 bands to share out.
constexpr int kBandRows = 32;

// Row work waiting to run. Every step writes row y of its pictures from row y of the pictures
// it reads (and from the document's stored pixels), so the steps can run band by band, each
// band doing every step in order, with the same bytes as running each step over the whole
// picture in turn: one parallel loop for a run of steps instead of one per step, which on a
// busy machine is what the frame waits for. Anything else that touches pixels (effects,
// drawings through other matrices, scans) runs the queue first.
class RowWork {
public:
    using Step = std::function<void(int y0, int y1)>;

    void begin(int w, int h)
    {
        width = w;
        height = h;
        steps.clear();
    }
    void add(Step step) { steps.push_back(std::move(step)); }
    // Once set, bands not yet begun are skipped.
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    // Queues body(y, x0, x1) for every pixel row of every run of the tiles that are on (as they
    // are now); nothing when none are.
    template <typename SpanBody>
    void addSpans(const TileSet& tiles, SpanBody body)
    {
        if (!tiles.empty())
            add([tiles, body](int y0, int y1) { forEachSpanInRows(tiles, y0, y1, body); });
    }
    void flush()
    {
        if (steps.empty())
            return;
        auto rowsFrom = [&](int y0, int y1) {
            if (cancelled())
                return;
            for (const Step& step : steps)
                step(y0, y1);
        };
        const int forced = forcedBandRows.load(std::memory_order_relaxed);
        if (forced <= 0 && int64_t(width) * height < kParallelMinRenderPixels) {
            rowsFrom(0, height);
        } else {
            const int rows = forced > 0 ? forced : kBandRows;
            parallelFor(
                0, (height + rows - 1) / rows, [&](int b) { rowsFrom(b * rows, std::min(height, b * rows + rows)); },
                std::max(1, parallelRowGrain(width) / rows));
        }
        steps.clear();
    }

private:
    std::vector<Step> steps;
    int width = 0;
    int height = 0;
};

// The picture's format is settled when a step is queued: a picture is only reset after a flush.
void zeroTiles(RowWork& work, IntImage& img, const TileSet& tiles)
{
    if (!img.hasData())
        return;
    IntImage* target = &img;
    const size_t sample = bytesPerSample(img);
    const size_t bytesPerPixel = size_t(img.getBytesPerPixel()) * sample;
    work.addSpans(tiles, [target, sample, bytesPerPixel](int y, int x0, int x1) {
        std::memset(target->data8() + target->sampleIndex(x0, y) * sample, 0, size_t(x1 - x0) * bytesPerPixel);
    });
}

// A blank RGBA picture of that size and depth, reusing the surface's buffer.
bool prepare(RowWork& work, RenderSurface& s, int w, int h, int depth)
{
    IntImage& img = *s.image;
    if (img.getWidth() != w || img.getHeight() != h || img.getPixelFormat() != IntImage::INT_IMG_RGBA ||
        img.getBitDepth() != depth || !img.hasData() || s.used.width != w || s.used.height != h) {
        work.flush();  // queued steps may still use the old buffer
        s.used.resize(w, h);
        s.opaque.resize(w, h);
        if (!img.reset(w, h, IntImage::INT_IMG_RGBA, depth) || !img.hasData())
            return false;
        s.used.fill();  // contents undefined
    }
    zeroTiles(work, img, s.used);
    s.used.clear();
    s.opaque.clear();
    return true;
}

// The tiles holding a pixel with a non-zero sample, among those of `within` (all when null).
template <typename Pixel>
void nonZeroTilesT(const IntImage& img, TileSet& tiles, const TileSet* within)
{
    const int T = TileSet::TILE;
    const Pixel* base = reinterpret_cast<const Pixel*>(img.data8());
    const size_t w = size_t(img.getWidth());
    int64_t pixels = int64_t(img.getWidth()) * img.getHeight();
    if (within)
        pixels = int64_t(std::count(within->on.begin(), within->on.end(), uint8_t(1))) * T * T;
    forRows(0, tiles.tilesY, pixels, [&](int ty) {
        uint8_t* flags = tiles.on.data() + size_t(ty) * size_t(tiles.tilesX);
        const uint8_t* look = within ? within->on.data() + size_t(ty) * size_t(tiles.tilesX) : nullptr;
        if (look && std::find(look, look + tiles.tilesX, uint8_t(1)) == look + tiles.tilesX)
            return;
        const int y1 = std::min(tiles.height, ty * T + T);
        for (int y = ty * T; y < y1; ++y) {
            const Pixel* row = base + size_t(y) * w;
            for (int tx = 0; tx < tiles.tilesX; ++tx) {
                if (flags[tx] || (look && !look[tx]))
                    continue;
                const int x1 = std::min(tiles.width, tx * T + T);
                for (int x = tx * T; x < x1; ++x)
                    if (row[x] != 0) {
                        flags[tx] = 1;
                        break;
                    }
            }
        }
    });
}

// After anything was written into the picture whose extent is unknown; with `within`, after
// writes into a blank picture that stayed inside those tiles.
void rescan(RowWork& work, RenderSurface& s, const TileSet* within = nullptr)
{
    work.flush();
    const IntImage& img = *s.image;
    s.used.clear();
    if (within && within->on.size() != s.used.on.size())
        within = nullptr;
    if (!img.hasData() || img.getPixelFormat() != IntImage::INT_IMG_RGBA)
        s.used.fill();
    else if (img.getBitDepth() == IntImage::INT_IMG_8)
        nonZeroTilesT<uint32_t>(img, s.used, within);
    else
        nonZeroTilesT<uint64_t>(img, s.used, within);
    s.opaque = s.used;
}

// src composited onto dst at (0, 0); both RGBA of one size and depth.
void composite(RowWork& work, RenderSurface& dst, const RenderSurface& src, int mode)
{
    IntImage* d = dst.image;
    const IntImage* s = src.image;
    if (!blendModeSkipsTransparent(mode)) {
        work.flush();
        d->drawImage(*s, 0, 0, mode);
        dst.used.fill();
        dst.opaque.fill();
        return;
    }
    const bool rgba8 = d->getBitDepth() == IntImage::INT_IMG_8 && s->getBitDepth() == IntImage::INT_IMG_8;
    work.addSpans(src.opaque, [d, s, mode, rgba8](int y, int x0, int x1) {
        if (rgba8) {
            drawImageRow8(d->data8() + d->sampleIndex(x0, y), s->data8() + s->sampleIndex(x0, y), x1 - x0, mode);
            return;
        }
        ImageView sv(*s, x0, y, x1 - x0, 1);
        ImageView dv(*d, x0, y, x1 - x0, 1);
        dv.image.drawImage(sv.image, 0, 0, mode);
    });
    dst.used.add(src.opaque);
    dst.opaque.add(src.opaque);
}

// What compositing the surface normally onto a blank picture gives, in place: colours under
// alpha 0 are cleared and partial alphas go through the normal kernel's rounding once.
void settleOverBlank(RowWork& work, RenderSurface& s)
{
    IntImage* img = s.image;
    work.addSpans(s.used, [img](int y, int x0, int x1) { settleOverBlank(*img, y, x0, x1); });
    s.used = s.opaque;  // every pixel without alpha is now 0
}

// Whether the surface is a blank 8-bit RGBA picture of its tiles' size. (Only 8-bit: drawing a
// vector shape turns a picture of any other kind into 8-bit, which must not happen to a target.)
bool isBlank(const RenderSurface& s)
{
    const IntImage& img = *s.image;
    return img.hasData() && img.getPixelFormat() == IntImage::INT_IMG_RGBA &&
           img.getBitDepth() == IntImage::INT_IMG_8 && s.used.width == img.getWidth() &&
           s.used.height == img.getHeight() && s.used.empty();
}

void multiplyAlpha(RowWork& work, RenderSurface& s, float factor)
{
    IntImage* img = s.image;
    if (img->getBitDepth() != IntImage::INT_IMG_8 || img->getPixelFormat() != IntImage::INT_IMG_RGBA) {
        work.addSpans(s.opaque, [img, factor](int y, int x0, int x1) {
            ImageView row(*img, x0, y, x1 - x0, 1);
            row.image.multiplyAlpha(factor);
        });
        return;
    }
    // IntImage::multiplyAlpha's own arithmetic, once per alpha value.
    std::array<uint8_t, 256> table;
    for (int a = 0; a < 256; ++a) {
        const float v = float(a) * factor;
        table[size_t(a)] = v > 0.0f ? (v >= 255.0f ? uint8_t(255) : uint8_t(v)) : uint8_t(0);
    }
    work.addSpans(s.opaque, [img, table, factor](int y, int x0, int x1) {
        multiplyAlphaRow(img->data8() + img->sampleIndex(x0, y), x1 - x0, factor, table.data());
    });
}

template <typename T>
void takeMaskT(std::vector<uint8_t>& mask, const IntImage& img, const IntRect& r, int y0, int y1)
{
    const T* base = reinterpret_cast<const T*>(img.data8());
    const size_t w = size_t(img.getWidth());
    for (int y = std::max(y0, r.y); y < std::min(y1, r.y + r.height); ++y) {
        const T* row = base + (size_t(y) * w + size_t(r.x)) * 4;
        uint8_t* m = mask.data() + size_t(y - r.y) * size_t(r.width);
        for (int i = 0; i < r.width; ++i)
            m[i] = row[size_t(i) * 4 + 3] != 0;
    }
}

void takeMask(RowWork& work, RenderLevel& lv, const RenderSurface& picture)
{
    lv.maskRect = picture.opaque.bounds();
    if (isEmptyRect(lv.maskRect))
        return;
    // A mask still waiting to be filled or read by queued steps keeps its buffer.
    if (!lv.mask || lv.mask.use_count() > 1)
        lv.mask = std::make_shared<std::vector<uint8_t>>();
    lv.mask->resize(size_t(lv.maskRect.width) * size_t(lv.maskRect.height));
    const IntImage* img = picture.image;
    work.add([img, mask = lv.mask, r = lv.maskRect](int y0, int y1) {
        if (img->getBitDepth() == IntImage::INT_IMG_8)
            takeMaskT<uint8_t>(*mask, *img, r, y0, y1);
        else
            takeMaskT<uint16_t>(*mask, *img, r, y0, y1);
    });
}

// Every pixel of the row span where the mask has no alpha gets alpha 0.
template <typename T>
void applyMaskSpan(const std::vector<uint8_t>* mask, const IntRect& m, IntImage& img, int y, int x0, int x1)
{
    T* row = reinterpret_cast<T*>(img.data8()) + size_t(y) * size_t(img.getWidth()) * 4;
    const bool maskRow = y >= m.y && y < m.y + m.height;
    for (int x = x0; x < x1; ++x) {
        const bool inside = maskRow && x >= m.x && x < m.x + m.width &&
                            (*mask)[size_t(y - m.y) * size_t(m.width) + size_t(x - m.x)] != 0;
        if (!inside)
            row[size_t(x) * 4 + 3] = 0;
    }
}

void applyMask(RowWork& work, const RenderLevel& lv, RenderSurface& s)
{
    IntImage* img = s.image;
    const IntRect r = lv.maskRect;
    if (img->getBitDepth() == IntImage::INT_IMG_8)
        work.addSpans(s.opaque, [img, mask = lv.mask, r](int y, int x0, int x1) {
            applyMaskSpan<uint8_t>(mask.get(), r, *img, y, x0, x1);
        });
    else
        work.addSpans(s.opaque, [img, mask = lv.mask, r](int y, int x0, int x1) {
            applyMaskSpan<uint16_t>(mask.get(), r, *img, y, x0, x1);
        });
}

// Where drawing the content of `layer` for the frame through `parent` can write, when that is
// known without looking: bitmaps draw within their mapped bounds. False when unknown.
bool drawnRect(const DocumentLayer* layer, int frame, const MatrixOld& parent, const IntImage& target, IntRect* out)
{
    *out = IntRect{};
    if (typeid(*layer) != typeid(DocumentLayer) || layer->frames.count() == 0)
        return typeid(*layer) == typeid(DocumentLayerMaster);
    const FrameImageData* first = layer->frames.at(0)->image;
    if (layer->tweening && (!first || first->isVector()))
        return false;
    const FrameImageData* content = layer->imageAt(frame);
    if (!content)
        return true;
    const FrameImageDataBitmap* bitmap = dynamic_cast<const FrameImageDataBitmap*>(content);
    if (!bitmap)
        return false;
    if (bitmap->minX < 0 || bitmap->maxX < 0 || bitmap->minY < 0 || bitmap->maxY < 0)
        return true;  // nothing to draw
    LayerTransform t;
    layer->transformAtFrame(&t, frame);
    MatrixOld m = parent;
    m.multiply(layerTransformMatrix(t, layer->currentCentre()));
    const float cx[4] = {float(bitmap->minX), float(bitmap->maxX + 1), float(bitmap->minX), float(bitmap->maxX + 1)};
    const float cy[4] = {float(bitmap->minY), float(bitmap->minY), float(bitmap->maxY + 1), float(bitmap->maxY + 1)};
    float loX = 0, hiX = 0, loY = 0, hiY = 0;
    for (int i = 0; i < 4; ++i) {
        const float x = cx[i] * m.m0 + cy[i] * m.m4 + m.m12;
        const float y = cx[i] * m.m1 + cy[i] * m.m5 + m.m13;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            *out = wholeOf(target);
            return true;
        }
        loX = i == 0 ? x : std::min(loX, x);
        hiX = i == 0 ? x : std::max(hiX, x);
        loY = i == 0 ? y : std::min(loY, y);
        hiY = i == 0 ? y : std::max(hiY, y);
    }
    const float w = float(target.getWidth()), h = float(target.getHeight());
    // Two pixels of margin on each side cover the drawing's own rounding.
    const int x0 = int(std::max(0.0f, std::floor(std::min(loX, w)) - 2.0f));
    const int y0 = int(std::max(0.0f, std::floor(std::min(loY, h)) - 2.0f));
    const int x1 = int(std::min(w, std::max(0.0f, std::ceil(std::max(hiX, 0.0f)) + 2.0f)));
    const int y1 = int(std::min(h, std::max(0.0f, std::ceil(std::max(hiY, 0.0f)) + 2.0f)));
    if (x1 > x0 && y1 > y0)
        *out = IntRect{x0, y0, x1 - x0, y1 - y0};
    return true;
}

class LayerTreeRenderer {
public:
    const Document* document;
    RenderScratch* scratch;
    RenderPass pass;
    const DocumentLayer* solo = nullptr;
    bool includeDescendants = true;
    std::unordered_set<const DocumentLayer*> soloDescendants;
    // Drawn in place of its target's content; null for none.
    const RenderOverlay* overlay = nullptr;
    // The solo layer shown as if it were visible in normal blending (the visibility key its
    // current frame takes counts as visible); soloShown false: as it is.
    bool soloShown = false;
    const FrameRecord* soloKey = nullptr;
    // Row steps of this frame not yet run; flushed before anything else reads or writes pixels.
    RowWork work;

    // The master's bottom layer when it is a plain one in the normal mode: the frame is then
    // cleared only outside where it lands, and it is written there instead of composited.
    bool findBottomCover(IntImage& frame);
    void clearAroundCover(IntImage& frame);
    // Composites the layer's finished picture onto target in the given blend mode.
    void renderLayerBody(const DocumentLayer* layer, RenderSurface& target, const MatrixOld* parent, size_t depth,
                         int blendMode);

private:
    bool visible(const DocumentLayer* layer, int frame) const
    {
        if (!soloShown || layer != solo)
            return layer->visibleAt(frame);
        const FrameRecord* key = layer->visibilityKeyFrame(frame);
        return !key || key == soloKey || key->visible;
    }
    int blendModeOf(const DocumentLayer* layer) const
    {
        return soloShown && layer == solo ? int(BLEND_NORMAL) : layer->blendMode;
    }
    bool drawsOwnContent(const DocumentLayer* layer) const
    {
        return !solo || layer == solo || (includeDescendants && soloDescendants.count(layer) > 0);
    }
    const DocumentLayer* previewFor(const DocumentLayer* layer) const
    {
        return overlay ? overlay->drawerFor(layer, pass.time.frame) : nullptr;
    }
    MatrixOld pictureScale(const IntImage& out) const
    {
        MatrixOld scale;
        scale.m0 = pass.width > 0 ? float(out.getWidth()) / float(pass.width) : 1.0f;
        scale.m5 = pass.height > 0 ? float(out.getHeight()) / float(pass.height) : 1.0f;
        return scale;
    }
    bool compositePlainChild(const DocumentLayer* child, const MatrixOld& parent, RenderSurface& picture,
                             const IntImage& out, size_t depth);
    // Whether the child is such a plain layer, and where its pixels land (placement->source
    // null: it draws nothing).
    bool plainChild(const DocumentLayer* child, const MatrixOld& parent, const IntImage& picture, const IntImage& out,
                    size_t depth, PlainPlacement* placement) const;
    // Whether drawing the layer's content through matrix (the drawing's own, before the layer's
    // transform) into picture only moves its stored pixels by whole pixels, and where they land
    // (placement->source null: it draws nothing).
    bool plainDraw(const DocumentLayer* drawer, const MatrixOld& matrix, const IntImage& picture,
                   PlainPlacement* placement) const;
    // What both ask of the layer's content at this frame: a bitmap that matrix, after the layer's
    // own transform, moves by whole pixels (true with no source when there is nothing to draw).
    bool plainContent(const DocumentLayer* layer, MatrixOld matrix, const IntImage& picture,
                      PlainPlacement* placement) const;

    // The kept raster of the vector shape drawing the layer's own content through matrix into img
    // makes (slot: which of the layer's drawings in this pass it is); null when it draws no vector
    // shape (*isVector false), nothing (*nothing set), or the raster cannot be kept.
    VectorRaster* keptVector(const DocumentLayer* layer, const MatrixOld& matrix, const IntImage& img, size_t slot,
                             bool* isVector, bool* nothing) const;
    // A vector layer's kept raster as the placement of pixels drawn into a blank picture (true
    // with no source: it draws nothing); false otherwise, *isVector telling whether it is one.
    bool keptVectorPlacement(const DocumentLayer* layer, const MatrixOld& matrix, const IntImage& img,
                             PlainPlacement* placement, bool* isVector) const;

    const DocumentLayer* bottomCover = nullptr;
    PlainPlacement coverPlacement;
    void runEffects(RenderSurface& picture, const DocumentLayer* layer)
    {
        if (!pass.runEffects || layer->effects.count() == 0)
            return;
        work.flush();
        applyLayerEffects(pass, picture.image, layer);
        rescan(work, picture);
    }
};

void LayerTreeRenderer::renderLayerBody(const DocumentLayer* layer, RenderSurface& target, const MatrixOld* parent,
                                        size_t depth, int blendMode)
{
    const int frame = pass.time.frame;
    if (!layer || !visible(layer, frame) || layer->reference || depth >= size_t(RENDER_MAX_DEPTH) || work.cancelled())
        return;

    // 1. Matrix list: each enabled effect may instance the layer (and its children).
    const MatrixList matrices = layerInstanceMatrices(pass, layer, parent ? *parent : MatrixOld());

    // 2. The layer's own picture. Composited normally onto a blank target, the picture is the
    // target itself, settled at the end as the composite would have left it.
    IntImage& out = *target.image;
    RenderLevel& lv = scratch->level(depth);
    const bool intoTarget = blendMode == BLEND_NORMAL && isBlank(target);
    RenderSurface& picture = intoTarget ? target : lv.picture;
    if (!intoTarget && !prepare(work, picture, out.getWidth(), out.getHeight(), out.getBitDepth()))
        return;

    const DocumentLayer* preview = previewFor(layer);
    const MatrixOld scale = pictureScale(out);
    const DocumentLayer* drawer = preview ? preview : (drawsOwnContent(layer) ? layer : nullptr);
    if (drawer) {
        bool unknownExtent = false;
        // Vector shapes: where they may have drawn is known, which tiles they drew in is not.
        TileSet drawnArea;
        bool someArea = false;
        for (size_t slot = 0; slot < matrices.size(); ++slot) {
            MatrixOld d = matrices[slot];
            d.multiply(scale);  // the document-to-picture scale first, then the entry
            PlainPlacement placement;
            bool isVector = false, nothing = false;
            if (plainDraw(drawer, d, *picture.image, &placement)) {
                if (placement.source && !isEmptyRect(placement.rect)) {
                    IntImage* img = picture.image;
                    work.add([img, placement](int y0, int y1) { drawPlacementRows(*img, placement, y0, y1); });
                }
            } else if (VectorRaster* v = keptVector(drawer, d, *picture.image, slot, &isVector, &nothing)) {
                // A kept raster: drawn like stored pixels, and where it writes is known exactly.
                IntImage* img = picture.image;
                const ShapeRaster* raster = &v->raster;
                if (!isEmptyRect(raster->area))
                    work.add([img, raster](int y0, int y1) { drawRasterRows(*img, *raster, y0, y1); });
                picture.used.add(v->tiles);
                continue;
            } else if (isVector && nothing) {
                continue;
            } else {
                work.flush();
                drawer->drawAtFrame(picture.image, frame, &d);
            }
            IntRect r;
            if (drawnRect(drawer, frame, d, *picture.image, &r)) {
                picture.used.add(r);
            } else if (drawer->drawnAreaAtFrame(frame, &d, out.getWidth(), out.getHeight(), &r)) {
                if (!someArea)
                    drawnArea.resize(out.getWidth(), out.getHeight());
                someArea = true;
                drawnArea.add(r);
            } else {
                unknownExtent = true;
            }
        }
        if (unknownExtent || someArea)
            rescan(work, picture, unknownExtent || !picture.used.empty() ? nullptr : &drawnArea);
        else
            picture.opaque = picture.used;
    }

    if (!layer->fxToChildren)
        runEffects(picture, layer);

    // 3. Children, the last first so that child 0 ends on top.
    const int childCount = layer->children.count();
    if (childCount > 0) {
        bool masked = false;
        for (int i = 0; i < childCount; ++i) {
            const DocumentLayer* child = *layer->children.at(i);
            if (child && visible(child, frame) && child->parentMasked) {
                masked = true;
                break;
            }
        }
        if (masked)
            takeMask(work, lv, picture);
        RenderSurface& childPicture = lv.children;
        for (int i = childCount - 1; i >= 0; --i) {
            const DocumentLayer* child = *layer->children.at(i);
            if (work.cancelled())
                break;
            if (!child || !visible(child, frame))
                continue;
            if (matrices.size() == 1 && compositePlainChild(child, matrices[0], picture, out, depth))
                continue;
            if (!prepare(work, childPicture, out.getWidth(), out.getHeight(), out.getBitDepth()))
                break;
            // Every instance lands in the child's picture normally; the picture then goes onto
            // ours in the child's mode.
            for (const MatrixOld& l : matrices)
                renderLayerBody(child, childPicture, &l, depth + 1, BLEND_NORMAL);
            if (child->parentMasked && child != solo)
                applyMask(work, lv, childPicture);
            composite(work, picture, childPicture, blendModeOf(child));
        }
    }

    if (layer->fxToChildren)
        runEffects(picture, layer);

    if (layer->opacity < 1.0f)
        multiplyAlpha(work, picture, layer->opacity);

    if (intoTarget)
        settleOverBlank(work, picture);
    else
        composite(work, target, picture, blendMode);
}

// A child that is nothing but a bitmap moved by whole pixels, composited in a mode that skips
// transparent pixels, without opacity, mask, effects or children, goes from its stored pixels
// straight into the picture: the same bytes as drawing it into a picture of its own,
// compositing that onto a blank one and that onto the picture. False when it is not such a child.
bool LayerTreeRenderer::compositePlainChild(const DocumentLayer* child, const MatrixOld& parent, RenderSurface& picture,
                                            const IntImage& out, size_t depth)
{
    PlainPlacement placement;
    if (!plainChild(child, parent, *picture.image, out, depth, &placement))
        return false;
    if (!placement.source)
        return true;
    const bool cover = child == bottomCover && picture.image == coverPlacement.target;
    if (cover)
        bottomCover = nullptr;  // once
    IntImage* img = picture.image;
    const int mode = blendModeOf(child);
    work.add([img, placement, mode, cover](int y0, int y1) {
        compositePlacementRows(*img, placement, mode, cover, y0, y1);
    });
    if (placement.tiles) {
        picture.used.add(*placement.tiles);
        picture.opaque.add(*placement.tiles);
    } else {
        picture.used.add(placement.rect);
        picture.opaque.add(placement.rect);
    }
    return true;
}

bool LayerTreeRenderer::plainChild(const DocumentLayer* child, const MatrixOld& parent, const IntImage& img,
                                   const IntImage& out, size_t depth, PlainPlacement* placement) const
{
    *placement = PlainPlacement{};
    // The child's own pictures would have the depth of our target; ours may differ (drawing a
    // vector shape leaves an 8-bit picture), and then the rounding differs too.
    if (out.getBitDepth() != IntImage::INT_IMG_8 || img.getBitDepth() != IntImage::INT_IMG_8)
        return false;
    if (depth + 1 >= size_t(RENDER_MAX_DEPTH) || typeid(*child) != typeid(DocumentLayer) || child->reference ||
        child->children.count() > 0 || child->opacity < 1.0f || (child->parentMasked && child != solo) ||
        !blendModeSkipsTransparent(blendModeOf(child)) || child->frames.count() == 0 || previewFor(child))
        return false;
    for (int i = 0; i < child->effects.count(); ++i) {
        const ImageEffect* effect = *child->effects.at(i);
        if (effect && effect->enabled)
            return false;
    }
    if (!drawsOwnContent(child))
        return true;  // draws nothing
    // The matrix the drawing would use: the child's transform, then the parent's entry, then
    // the document-to-picture scale.
    MatrixOld full = parent;
    full.multiply(pictureScale(img));
    bool isVector = false;
    if (keptVectorPlacement(child, full, img, placement, &isVector))
        return true;
    return !isVector && plainContent(child, full, img, placement);
}

VectorRaster* LayerTreeRenderer::keptVector(const DocumentLayer* layer, const MatrixOld& matrix, const IntImage& img,
                                            size_t slot, bool* isVector, bool* nothing) const
{
    *isVector = false;
    *nothing = false;
    if (img.getPixelFormat() != IntImage::INT_IMG_RGBA || img.getBitDepth() != IntImage::INT_IMG_8 || !img.hasData())
        return nullptr;
    VectorShape shape;
    if (!vectorContentAt(layer, pass.time.frame, matrix, &shape, nothing))
        return nullptr;
    *isVector = true;
    if (*nothing)
        return nullptr;
    return scratch->vectors->find(layer, int(slot), shape, img.getWidth(), img.getHeight());
}

bool LayerTreeRenderer::keptVectorPlacement(const DocumentLayer* layer, const MatrixOld& matrix, const IntImage& img,
                                            PlainPlacement* placement, bool* isVector) const
{
    bool nothing = false;
    VectorRaster* v = keptVector(layer, matrix, img, 0, isVector, &nothing);
    if (*isVector && nothing)
        return true;  // draws nothing
    if (!v)
        return false;
    const IntImage* pixels = v->settled();
    // Drawn into a blank picture the raster leaves its settled pixels, which are then placed
    // as a bitmap's stored pixels would be.
    placement->source = pixels;
    placement->dx = v->raster.area.x;
    placement->dy = v->raster.area.y;
    placement->rect = v->raster.area;
    placement->tiles = &v->tiles;
    return true;
}

bool LayerTreeRenderer::plainContent(const DocumentLayer* layer, MatrixOld matrix, const IntImage& img,
                                     PlainPlacement* placement) const
{
    const int frame = pass.time.frame;
    const FrameImageData* first = layer->frames.at(0)->image;
    if (layer->tweening && (!first || first->isVector()))
        return false;
    const FrameImageData* content = layer->imageAt(frame);
    if (!content)
        return true;  // draws nothing
    const FrameImageDataBitmap* bitmap = dynamic_cast<const FrameImageDataBitmap*>(content);
    if (!bitmap)
        return false;
    LayerTransform t;
    layer->transformAtFrame(&t, frame);
    matrix.multiply(layerTransformMatrix(t, layer->currentCentre()));  // the layer's own first
    return plainPlacement(*bitmap, matrix, img, placement);
}

bool LayerTreeRenderer::plainDraw(const DocumentLayer* drawer, const MatrixOld& matrix, const IntImage& img,
                                  PlainPlacement* placement) const
{
    *placement = PlainPlacement{};
    if (typeid(*drawer) == typeid(DocumentLayerMaster))
        return true;  // the master has no content of its own
    if (typeid(*drawer) != typeid(DocumentLayer))
        return false;
    if (drawer->frames.count() == 0)
        return true;  // draws nothing
    return plainContent(drawer, matrix, img, placement);
}

bool LayerTreeRenderer::findBottomCover(IntImage& frame)
{
    bottomCover = nullptr;
    const DocumentLayer& master = document->master;
    // The master must reach its children with the frame as its own untouched picture: drawn
    // normally onto it, with nothing of its own to draw or run first.
    if (master.blendMode != BLEND_NORMAL || frame.getPixelFormat() != IntImage::INT_IMG_RGBA ||
        frame.getBitDepth() != IntImage::INT_IMG_8 || !master.visibleAt(pass.time.frame) || master.reference ||
        master.effects.count() > 0 || previewFor(&master))
        return false;
    for (int i = master.children.count() - 1; i >= 0; --i) {
        const DocumentLayer* child = *master.children.at(i);
        if (!child || !visible(child, pass.time.frame))
            continue;
        PlainPlacement placement;
        if (blendModeOf(child) != BLEND_NORMAL || !plainChild(child, MatrixOld(), frame, frame, 0, &placement) ||
            !placement.source || isEmptyRect(placement.rect))
            return false;
        placement.target = &frame;
        bottomCover = child;
        coverPlacement = placement;
        return true;
    }
    return false;
}

void LayerTreeRenderer::clearAroundCover(IntImage& frame)
{
    IntImage* img = &frame;
    work.add([img, r = coverPlacement.rect](int y0, int y1) {
        const size_t rowBytes = size_t(img->getWidth()) * 4;
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = img->data8() + size_t(y) * rowBytes;
            if (y < r.y || y >= r.y + r.height) {
                std::memset(row, 0, rowBytes);
                continue;
            }
            std::memset(row, 0, size_t(r.x) * 4);
            std::memset(row + size_t(r.x + r.width) * 4, 0, rowBytes - size_t(r.x + r.width) * 4);
        }
    });
}

}  // namespace

const DocumentLayer* RenderOverlay::drawerFor(const DocumentLayer* layer, int frame) const
{
    if (target != layer || !drawer || (frame != -1 && frame != layer->currentFrame))
        return nullptr;
    return drawer;
}

MatrixOld layerMatrixAtCurrentFrame(const DocumentLayer* layer)
{
    LayerTransform t;
    layer->transformAtFrame(&t, -1);
    return layerTransformMatrix(t, layer->currentCentre());
}

FrameContext effectContext(const RenderPass& pass, int index, const MatrixOld& matrix, const DocumentLayer* layer)
{
    FrameContext ctx;
    ctx.effectIndex = index;
    ctx.width = pass.width;
    ctx.height = pass.height;
    ctx.pixWidth = pass.pixWidth;
    ctx.pixHeight = pass.pixHeight;
    ctx.layerMatrix = matrix;
    ctx.frame = pass.time.frame;
    ctx.seconds = pass.time.seconds;
    ctx.layer = layer;
    ctx.palette = pass.palette;
    ctx.particleBudget = pass.particleBudget;
    return ctx;
}

MatrixList layerInstanceMatrices(const RenderPass& pass, const DocumentLayer* layer, const MatrixOld& parent)
{
    MatrixList matrices(1, parent);
    for (int i = 0; i < layer->effects.count(); ++i) {
        ImageEffect* effect = *layer->effects.at(i);
        if (!effect || !effect->enabled)
            continue;
        const FrameContext ctx = effectContext(pass, i, layerMatrixAtCurrentFrame(layer), layer);
        TWArray<MatrixOld> list;
        effect->frameTransforms(&list, &ctx);
        if (list.count() == 0)
            continue;
        MatrixList next;
        next.reserve(size_t(list.count()) * matrices.size());
        for (int e = 0; e < list.count(); ++e) {
            for (const MatrixOld& l : matrices) {
                MatrixOld product = l;
                product.multiply(*list.at(e));  // the effect's matrix first, then the entry
                next.push_back(product);
            }
        }
        matrices.swap(next);
    }
    return matrices;
}

bool blendModeSkipsTransparent(int blendMode)
{
    // Darken and lighten recompute every pixel (clearing the colour of transparent ones), and the
    // opacity mask clears the alpha wherever the source is transparent.
    return blendMode != BLEND_DARKEN && blendMode != BLEND_LIGHTEN && blendMode != BLEND_OPACITY_MASK;
}

void applyLayerEffects(const RenderPass& pass, IntImage* picture, const DocumentLayer* layer)
{
    if (!pass.runEffects || !picture || !layer)
        return;
    // Every effect assumes 8-bit RGBA samples.
    if (picture->getBitDepth() != IntImage::INT_IMG_8 || picture->getPixelFormat() != IntImage::INT_IMG_RGBA ||
        !picture->hasData())
        return;
    for (int i = 0; i < layer->effects.count(); ++i) {
        ImageEffect* effect = *layer->effects.at(i);
        if (!effect || !effect->enabled || renderCancelled())
            continue;
        const float s = pass.width > 0 ? float(picture->getWidth()) / float(pass.width) : 1.0f;
        MatrixOld matrix;
        matrix.m0 = s;
        matrix.m5 = s;
        matrix.multiply(layerMatrixAtCurrentFrame(layer));  // the layer transform first, then the scale
        const FrameContext ctx = effectContext(pass, i, matrix, layer);
        effect->apply(picture, &ctx);
    }
}

namespace {
// The cancel flag of the composition running on this thread.
thread_local const std::atomic<bool>* runningCancel = nullptr;
}  // namespace

bool renderCancelled()
{
    return runningCancel && runningCancel->load(std::memory_order_relaxed);
}

const std::atomic<bool>* renderCancelFlag()
{
    return runningCancel;
}

RenderCancelScope::RenderCancelScope(const std::atomic<bool>* flag) : previous(runningCancel)
{
    if (flag)
        runningCancel = flag;
}

RenderCancelScope::~RenderCancelScope()
{
    runningCancel = previous;
}

FrameRenderer::FrameRenderer() = default;
FrameRenderer::~FrameRenderer() = default;

void FrameRenderer::renderLayerTree(const Document& document, IntImage* out, bool includeDescendants, bool runEffects,
                                    const RenderParams* params, FrameTime time, const DocumentLayer* solo,
                                    const RenderOverlay* overlay)
{
    if (!out)
        return;
    if (solo == &document.master && includeDescendants)
        solo = nullptr;

    // A call while this renderer is composing (an effect that renders, another thread) gets
    // buffers of its own.
    std::unique_ptr<RenderScratch> ownScratch;
    RenderScratch* buffers = nullptr;
    const bool mine = !busy.exchange(true, std::memory_order_acquire);
    if (mine) {
        if (!scratch)
            scratch = std::make_unique<RenderScratch>();
        buffers = scratch.get();
    } else {
        ownScratch = std::make_unique<RenderScratch>();
        buffers = ownScratch.get();
    }

    buffers->vectors->beginPass();
    const std::atomic<bool>* outerCancel = runningCancel;
    if (cancel)
        runningCancel = cancel;

    LayerTreeRenderer renderer;
    renderer.work.cancel = runningCancel;
    renderer.document = &document;
    renderer.scratch = buffers;
    renderer.solo = solo;
    renderer.includeDescendants = includeDescendants;
    if (solo && soloShown) {
        renderer.soloShown = true;
        renderer.soloKey = solo->visibilityKeyFrame(document.currentFrame);
    }
    if (solo && includeDescendants) {
        std::vector<const DocumentLayer*> stack(1, solo);
        while (!stack.empty()) {
            const DocumentLayer* l = stack.back();
            stack.pop_back();
            if (!l || !renderer.soloDescendants.insert(l).second)
                continue;
            for (int i = 0; i < l->children.count(); ++i)
                stack.push_back(*l->children.at(i));
        }
    }
    renderer.overlay = overlay;
    RenderPass& pass = renderer.pass;
    pass.runEffects = runEffects;
    pass.width = params ? params->width : document.width;
    pass.height = params ? params->height : document.height;
    pass.pixWidth = std::max(1, params ? params->pixWidth : document.pixWidth);
    pass.pixHeight = std::max(1, params ? params->pixHeight : document.pixHeight);
    pass.time = time;
    pass.palette = params ? params->palette : document.palette;
    ParticleBudget particles(ParticleBudget::forFrame(int64_t(out->getWidth()) * out->getHeight()));
    pass.particleBudget = &particles;

    if (out->hasData() && out->getWidth() > 0 && out->getHeight() > 0) {
        const bool direct = out->getPixelFormat() == IntImage::INT_IMG_RGBA &&
                            (!runEffects || out->getBitDepth() == IntImage::INT_IMG_8);
        RenderSurface frameSurface;
        bool ready = true;
        if (direct) {
            frameSurface.image = out;
        } else {
            const int depth = runEffects ? int(IntImage::INT_IMG_8) : out->getBitDepth();
            ready = buffers->work.reset(out->getWidth(), out->getHeight(), IntImage::INT_IMG_RGBA, depth) &&
                    buffers->work.hasData();
            frameSurface.image = &buffers->work;
        }
        if (ready) {
            // The frame starts as (0, 0, 0, 0) everywhere, colours included: whatever the buffer
            // held before must not reach a picture that is shown or written.
            frameSurface.used.resize(frameSurface.image->getWidth(), frameSurface.image->getHeight());
            frameSurface.opaque.resize(frameSurface.image->getWidth(), frameSurface.image->getHeight());
            renderer.work.begin(frameSurface.image->getWidth(), frameSurface.image->getHeight());
            if (renderer.findBottomCover(*frameSurface.image)) {
                renderer.clearAroundCover(*frameSurface.image);
            } else {
                frameSurface.used.fill();
                zeroTiles(renderer.work, *frameSurface.image, frameSurface.used);
            }
            frameSurface.used.clear();
            renderer.renderLayerBody(&document.master, frameSurface, nullptr, 0, document.master.blendMode);
            renderer.work.flush();
            if (!direct)
                out->paste(buffers->work, 0, 0);
        }
        frameSurface.image = &frameSurface.own;
    }
    // A stopped composition skipped queued steps its kept pictures' bookkeeping counted as done
    // (the clearing of what they held): their contents are unknown now, so the next composition
    // clears them whole, and draws its vector rasters anew.
    if (renderer.work.cancelled() && mine) {
        for (auto& level : scratch->levels) {
            for (RenderSurface* surface : {&level->picture, &level->children}) {
                surface->used.fill();
                surface->opaque.fill();
            }
        }
        scratch->vectors = std::make_unique<VectorRasterCache>();
    }
    runningCancel = outerCancel;
    if (mine)
        busy.store(false, std::memory_order_release);
}

void FrameRenderer::renderFrame(const Document& document, IntImage* out, bool forcePixelSize, FrameTime time,
                                const DocumentLayer* solo, const RenderOverlay* overlay)
{
    if (!out)
        return;
    const bool runEffects = document.pixelize || forcePixelSize;
    if (runEffects) {
        // A zero pixelization side (a very long and thin document) still gives a picture.
        const int w = std::max(1, document.pixWidth), h = std::max(1, document.pixHeight);
        if (w < out->getWidth() && h < out->getHeight())
            out->init(w, h, IntImage::INT_IMG_RGBA, out->getBitDepth());
    }
    const RenderParams params = document.renderParams();
    renderLayerTree(document, out, true, runEffects, &params, time, solo == &document.master ? nullptr : solo, overlay);
}

uint64_t FrameRenderer::vectorRastersMade() const
{
    return scratch ? scratch->vectors->rastersMade() : 0;
}

void renderLayerTree(const Document* document, IntImage* out, bool includeDescendants, bool runEffects,
                     const RenderParams* params, FrameTime time, const DocumentLayer* solo)
{
    if (!document || !out)
        return;
    FrameRenderer renderer;
    renderer.renderLayerTree(*document, out, includeDescendants, runEffects, params, time, solo);
}

void Document::renderFrame(IntImage* out, bool forcePixelSize, FrameTime time, const DocumentLayer* solo,
                           const RenderOverlay* overlay)
{
    if (!out)
        return;
    if (!renderer)
        renderer = std::make_unique<FrameRenderer>();
    renderer->renderFrame(*this, out, forcePixelSize, time, solo, overlay);
    // The document's own cache bookkeeping: which frame its renderer last composed. Renderers
    // of other views leave it alone.
    renderCacheFrame = time.frame;
}

RenderParams Document::renderParams() const
{
    RenderParams params;
    params.width = width;
    params.height = height;
    params.pixWidth = pixWidth;
    params.pixHeight = pixHeight;
    params.palette = palette;
    return params;
}

void setCompositionBandRows(int rows)
{
    forcedBandRows.store(std::max(0, rows), std::memory_order_relaxed);
}
