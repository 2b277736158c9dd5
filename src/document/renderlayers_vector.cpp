/*
 * Turns a layer's vector content into cached, cropped 8-bit RGBA rasters and draws them row by
 * row. vectorContentAt resolves the layer's shape at a frame, mapped through the composition
 * matrix. VectorRasterCache::find returns a raster for that mapped shape, either a matching entry
 * or a new one that is rasterised, surveyed for tiles and partial alphas, and cropped.
 * drawRasterRows then composites it into the target. Entries are keyed by owner, slot, picture
 * size and shape, and a pass counter marks the entries the current composition uses so that
 * eviction and replacement leave them alone.
 */
#include "document/renderlayers_vector.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

// Counts both rasters' pixels, the tile flag bytes and the entry itself; makeRoom sums this over
// all entries to compare against the budget.
size_t VectorRaster::bytes() const
{
    return raster.pixels.byteCount() + settledPixels.byteCount() + tiles.on.size() + sizeof(VectorRaster);
}

// Without partial alphas, drawing the raster into a blank picture changes nothing, so the raster
// itself serves; otherwise find's settled copy is used.
const IntImage* VectorRaster::settled() const
{
    return partial ? &settledPixels : &raster.pixels;
}

namespace {

// The raster's tiles on the picture and whether it has partial alphas, in one look at it; the
// raster is then cropped to the pixels with alpha (drawing skips the others anyway), so that
// placing it costs what its pixels cover, as a bitmap's compact form does. False when memory
// runs out.
bool surveyRaster(VectorRaster& v)
{
    IntImage& px = v.raster.pixels;
    const IntRect area = v.raster.area;
    v.tiles.resize(v.width, v.height);
    const int T = TileSet::TILE;
    // These are the tile rows the area spans; for example, with a tile size of 64, area.y 100 and
    // height 50 cover rows 1 to 2.
    const int ty0 = area.y / T, ty1 = (area.y + area.height - 1) / T;
    struct Band {
        bool partial = false;
        int x0 = INT32_MAX, x1 = -1, y0 = INT32_MAX, y1 = -1;  // pixels with alpha, area coordinates
    };
    // Each tile row gets its own band, so each parallel task writes only its own band and its own
    // row of tile flags; the bands are merged afterwards.
    std::vector<Band> bands(size_t(ty1 - ty0 + 1));
    parallelFor(ty0, ty1 + 1, [&](int ty) {
        uint8_t* flags = v.tiles.on.data() + size_t(ty) * size_t(v.tiles.tilesX);
        Band& band = bands[size_t(ty - ty0)];
        const int y0 = std::max(area.y, ty * T), y1 = std::min(area.y + area.height, ty * T + T);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* p = px.data8() + px.sampleIndex(0, y - area.y) + 3;
            for (int x = 0; x < area.width; ++x, p += 4) {
                if (*p == 0)
                    continue;
                flags[(area.x + x) / T] = 1;
                band.partial = band.partial || *p != 255;
                band.x0 = std::min(band.x0, x), band.x1 = std::max(band.x1, x);
                band.y0 = std::min(band.y0, y - area.y), band.y1 = std::max(band.y1, y - area.y);
            }
        }
    });
    Band all;
    for (const Band& band : bands) {
        all.partial = all.partial || band.partial;
        all.x0 = std::min(all.x0, band.x0), all.x1 = std::max(all.x1, band.x1);
        all.y0 = std::min(all.y0, band.y0), all.y1 = std::max(all.y1, band.y1);
    }
    v.partial = all.partial;
    // No pixel had alpha, so x1 is still -1: the area is emptied and the pixels released, and this
    // still counts as success.
    if (all.x1 < 0) {
        v.raster.area = IntRect{};
        px.release();
        return true;
    }
    const IntRect kept{all.x0, all.y0, all.x1 - all.x0 + 1, all.y1 - all.y0 + 1};
    // The pixels with alpha already fill the area, so no copy is made.
    if (kept.width == area.width && kept.height == area.height)
        return true;
    IntImage cropped;
    if (!cropped.init(kept.width, kept.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !cropped.hasData())
        return false;
    for (int y = 0; y < kept.height; ++y)
        std::memcpy(cropped.data8() + cropped.sampleIndex(0, y), px.data8() + px.sampleIndex(kept.x, kept.y + y),
                    size_t(kept.width) * 4);
    px = std::move(cropped);
    // The area moves by the crop offset; for example, area {10,20,100,50} with kept {5,3,40,10}
    // becomes {15,23,40,10}.
    v.raster.area = IntRect{area.x + kept.x, area.y + kept.y, kept.width, kept.height};
    return true;
}

}  // namespace

VectorRasterCache::VectorRasterCache(size_t budget) : budget(budget) {}
VectorRasterCache::~VectorRasterCache() = default;

void VectorRasterCache::beginPass()
{
    // Entries stamped with the current pass are never evicted or replaced, so this must be called
    // before each composition's lookups.
    ++pass;
}

size_t VectorRasterCache::bytes() const
{
    size_t total = 0;
    for (const auto& e : entries)
        total += e->bytes();
    return total;
}

void VectorRasterCache::drop(size_t index)
{
    entries.erase(entries.begin() + std::ptrdiff_t(index));
}

bool VectorRasterCache::makeRoom(size_t need)
{
    size_t total = bytes();
    // Each round drops the entry with the smallest lastPass among those not stamped this pass. It
    // returns false once only in-use entries remain, and entries dropped before that stay dropped.
    while (total + need > budget) {
        // The least recently used entry this composition does not use.
        size_t victim = entries.size();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->lastPass != pass &&
                (victim == entries.size() || entries[i]->lastPass < entries[victim]->lastPass))
                victim = i;
        if (victim == entries.size())
            return false;
        total -= entries[victim]->bytes();
        drop(victim);
    }
    return true;
}

VectorRaster* VectorRasterCache::find(const void* owner, int slot, const VectorShape& mapped, int width, int height)
{
    // Entries with the same owner and slot but a different size or shape count towards
    // PER_DRAWING.
    size_t oldest = entries.size();
    int sameDrawing = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        VectorRaster& e = *entries[i];
        if (e.owner != owner || e.slot != slot)
            continue;
        if (e.width == width && e.height == height && e.shape.equals(mapped)) {
            e.lastPass = pass;
            return &e;
        }
        ++sameDrawing;
        // An entry this composition uses is still to be drawn from: it is never remade.
        if (e.lastPass != pass && (oldest == entries.size() || e.lastPass < entries[oldest]->lastPass))
            oldest = i;
    }
    // The new raster replaces the oldest shape kept for this drawing once it has enough.
    std::unique_ptr<VectorRaster> entry;
    // The recycled entry leaves the list first, so makeRoom does not count it; its contents are
    // then overwritten below.
    if (sameDrawing >= PER_DRAWING && oldest < entries.size()) {
        entry = std::move(entries[oldest]);
        drop(oldest);
    } else {
        entry = std::make_unique<VectorRaster>();
    }
    const IntRect area = vectorShapeArea(mapped, width, height);
    // The estimate uses the uncropped area; for example, 100 by 50 pixels ask for 20000 bytes plus
    // the struct.
    const size_t need = size_t(std::max(0, area.width)) * size_t(std::max(0, area.height)) * 4 + sizeof(VectorRaster);
    if (!makeRoom(need))
        return nullptr;
    entry->owner = owner;
    entry->slot = slot;
    entry->shape = mapped;
    entry->width = width;
    entry->height = height;
    // A recycled entry may still hold a settled copy of its old shape, which would otherwise
    // inflate bytes().
    entry->settledPixels.release();
    entry->lastPass = pass;
    // On any failure from here on, nullptr is returned and the entry, whether recycled or new, is
    // destroyed rather than kept.
    if (!rasterizeVectorShape(mapped, width, height, scratch, &entry->raster))
        return nullptr;
    ++made;
    const IntRect& r = entry->raster.area;
    if (r.width > 0 && r.height > 0) {
        if (!surveyRaster(*entry))
            return nullptr;
    } else {
        // Nothing was rasterised, so the survey is skipped and the raster counts as having no
        // partial alphas.
        entry->tiles.resize(width, height);
        entry->partial = false;
    }
    if (entry->partial) {
        // Pixels drawn into a blank picture go through the normal kernel's rounding once.
        const IntImage& from = entry->raster.pixels;
        IntImage& to = entry->settledPixels;
        // The entry is not yet in the list, so the room asked for is its own bytes plus the
        // settled copy's size.
        if (!makeRoom(entry->bytes() + from.byteCount()) ||
            !to.reset(from.getWidth(), from.getHeight(), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !to.hasData())
            return nullptr;
        // Drawing normally onto fully transparent pixels sends each partial alpha through the
        // normal kernel's rounding once.
        to.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
        to.drawImage(from, 0, 0, BLEND_NORMAL);
    }
    entries.push_back(std::move(entry));
    return entries.back().get();
}

bool vectorContentAt(const DocumentLayer* layer, int frame, const MatrixOld& matrix, VectorShape* shape, bool* nothing)
{
    *nothing = false;
    // Only the exact DocumentLayer type is handled; a subclass gets false.
    if (typeid(*layer) != typeid(DocumentLayer))
        return false;
    if (layer->frames.count() == 0) {
        *nothing = true;
        return true;
    }
    const FrameImageData* first = layer->frames.at(0)->image;
    std::unique_ptr<FrameImageData> tweened;
    const FrameImageData* content = nullptr;
    // Tweening applies when the first frame is empty or vector; the tweened data is owned here and
    // freed on return, after its shape has been mapped.
    if (layer->tweening && (!first || first->isVector())) {
        tweened.reset(layer->tweenedImageAt(frame));
        content = tweened.get();
    } else {
        content = layer->imageAt(frame);
    }
    if (!content) {
        *nothing = true;
        return true;
    }
    const FrameImageDataVector* vector = dynamic_cast<const FrameImageDataVector*>(content);
    if (!vector)
        return false;
    LayerTransform t;
    layer->transformAtFrame(&t, frame);
    MatrixOld full = matrix;
    full.multiply(layerTransformMatrix(t, layer->currentCentre()));  // the layer's own first
    *shape = mappedVectorShape(vector->shape, &full);
    return true;
}

void drawRasterRows(IntImage& target, const ShapeRaster& raster, int y0, int y1)
{
    const IntRect r = raster.area;
    // Only the rows of [y0, y1) that the raster's area covers are drawn, each across the area's
    // full width starting at area.x.
    for (int y = std::max(y0, r.y); y < std::min(y1, r.y + r.height); ++y)
        drawImageRow8(target.data8() + target.sampleIndex(r.x, y),
                      raster.pixels.data8() + raster.pixels.sampleIndex(0, y - r.y), r.width, BLEND_NORMAL);
}
