#pragma once
// Picture buffers the layer-tree composition keeps between frames.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarrowind_std_core/graphics/intimage.h"

// Which square tiles of a picture may hold anything. Pictures are cleared, composited and
// scaled tile run by tile run, so layers scattered over a large picture cost what they cover.
struct TileSet {
    static constexpr int TILE = 16;
    int width = 0;  // in pixels
    int height = 0;
    int tilesX = 0;
    int tilesY = 0;
    std::vector<uint8_t> on;

    // Sized for a picture, every tile off.
    void resize(int w, int h);
    void clear();
    void fill();
    bool empty() const;
    // Marks every tile the rectangle touches (clipped to the picture).
    void add(const IntRect& r);
    void add(const TileSet& other);
    // The smallest rectangle holding every tile that is on (clipped to the picture).
    IntRect bounds() const;
};

// A picture and what is known of its content: outside the `used` tiles every sample is 0,
// outside the `opaque` tiles every alpha is 0 (for the output image, whose colours are the
// caller's, only the latter holds).
struct RenderSurface {
    IntImage own;
    IntImage* image = &own;
    TileSet used;
    TileSet opaque;

    RenderSurface() = default;
    RenderSurface(const RenderSurface&) = delete;
    RenderSurface& operator=(const RenderSurface&) = delete;
};

// An image header over rows or a row segment of another image's buffer; the buffer stays theirs.
class ImageView {
public:
    IntImage image;
    ImageView(const IntImage& base, int x, int y, int w, int h)
        : ImageView(base, base.data + base.sampleIndex(x, y) * (base.getBitDepth() == IntImage::INT_IMG_16 ? 2 : 1), w,
                    h)
    {
    }
    // A header of the base's format over w x h pixels of a buffer of the caller's.
    ImageView(const IntImage& formatOf, uint8_t* bytes, int w, int h)
    {
        image.width = w;
        image.height = h;
        image.bytesPerPixel = formatOf.bytesPerPixel;
        image.colorChannels = formatOf.colorChannels;
        image.bitDepth = formatOf.bitDepth;
        image.pixelFormat = formatOf.pixelFormat;
        image.data = bytes;
    }
    ~ImageView() { image.data = nullptr; }
    ImageView(const ImageView&) = delete;
    ImageView& operator=(const ImageView&) = delete;
};

struct RenderLevel {
    RenderSurface picture;
    RenderSurface children;
    // 1 where the parent's picture has alpha, over maskRect; shared with the row work that fills
    // and reads it until that has run.
    std::shared_ptr<std::vector<uint8_t>> mask;
    IntRect maskRect;
};

class VectorRasterCache;

struct RenderScratch {
    std::vector<std::unique_ptr<RenderLevel>> levels;  // by nesting depth; stable addresses
    IntImage work;
    // The rasters of vector shapes, kept from frame to frame.
    std::unique_ptr<VectorRasterCache> vectors;

    RenderScratch();
    ~RenderScratch();
    RenderScratch(const RenderScratch&) = delete;
    RenderScratch& operator=(const RenderScratch&) = delete;

    RenderLevel& level(size_t depth)
    {
        while (levels.size() <= depth)
            levels.push_back(std::make_unique<RenderLevel>());
        return *levels[depth];
    }
};
