#pragma once
// Vector layers in the composition: the raster of each shape is kept between frames and drawn
// like stored pixels for as long as the shape, mapped onto the picture, stays exactly the same.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/renderscratch.h"
#include "document/vectorraster.h"

class DocumentLayer;
struct MatrixOld;

// One kept raster. The shape it was made from, already mapped onto the picture, is its key
// together with the picture's size: an edit of anything that changes what would be drawn (a
// node, a handle, a colour, the fill or stroke, the layer's transform or its keys, a tween's
// position, the picture's size) finds no match, so a kept raster is never shown stale.
struct VectorRaster {
    const void* owner = nullptr;  // where it is looked for: the layer drawing it, and which drawing
    int slot = 0;
    VectorShape shape;
    int width = 0;
    int height = 0;
    ShapeRaster raster;
    // The picture's tiles holding a pixel of the raster with alpha; drawing it writes nowhere else.
    TileSet tiles;
    // Some pixel has an alpha strictly between 0 and 255.
    bool partial = false;
    // With partial alphas: the raster composited normally onto a blank picture.
    IntImage settledPixels;
    uint64_t lastPass = 0;

    size_t bytes() const;
    // What drawing the raster into a blank picture leaves there, as pixels to place at the area:
    // the raster itself unless it has partial alphas.
    const IntImage* settled() const;
};

// Rasters kept by one renderer. Entries a composition uses stay valid (and unchanged) until the
// next composition begins; other entries are dropped, least recently used first, when keeping a
// new one would pass the budget.
class VectorRasterCache {
public:
    // Kept rasters (with their settled copies) hold no more than this: when the shapes of one
    // composition need more, the further ones are drawn without being kept.
    static constexpr size_t BUDGET = size_t(128) << 20;
    // Shapes kept for one drawing of one layer (a layer whose shape changes from frame to frame
    // keeps that many frames).
    static constexpr int PER_DRAWING = 8;

    explicit VectorRasterCache(size_t budget = BUDGET);
    ~VectorRasterCache();
    VectorRasterCache(const VectorRasterCache&) = delete;
    VectorRasterCache& operator=(const VectorRasterCache&) = delete;

    void beginPass();
    // The raster of `mapped` on a width x height picture, kept under (owner, slot) and made when
    // none matches. Null when it cannot be kept: the caller draws the shape itself.
    VectorRaster* find(const void* owner, int slot, const VectorShape& mapped, int width, int height);
    size_t bytes() const;
    // Rasters made since the cache was created (a kept raster that is found again adds nothing).
    uint64_t rastersMade() const { return made; }

private:
    bool makeRoom(size_t need);
    void drop(size_t index);

    size_t budget;
    std::vector<std::unique_ptr<VectorRaster>> entries;
    VectorRasterScratch scratch;
    uint64_t pass = 1;
    uint64_t made = 0;
};

// The shape drawing the layer's own content at the frame through `matrix` (the drawing's matrix,
// before the layer's own transform) would rasterise, mapped onto the picture: true with *shape set
// when the layer draws a vector shape, true with *nothing set when it draws nothing, false when it
// draws something else.
bool vectorContentAt(const DocumentLayer* layer, int frame, const MatrixOld& matrix, VectorShape* shape, bool* nothing);

// Rows [y0, y1) of target (8-bit RGBA) after drawing the raster normally at its area.
void drawRasterRows(IntImage& target, const ShapeRaster& raster, int y0, int y1);
