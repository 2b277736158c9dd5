#pragma once
// Where an effect has work on a layer picture. Most of a layer is often empty (a sprite on a
// large canvas), and many effects change nothing where the picture is transparent, or only within
// a reach of its content: they work in the content's bounds grown by that reach, so a mostly
// empty layer costs what its content costs plus one search of the picture for it.

#include <cstdint>

#include "tarrowind_std_core/graphics/intimage.h"

// r grown by `grow` pixels on every side and clipped to a w x h picture; empty (width 0) when r
// is empty.
IntRect grownWithin(const IntRect& r, int64_t grow, int32_t w, int32_t h);

// The bounds of the pixels whose alpha is not 0, grown by `grow` and clipped to the picture; empty
// when there is no such pixel. The whole picture instead while an EffectWholeLayerScope lives on
// this thread. content, when given, gets those bounds ungrown (searched for even then), for a
// pass that looks into its content again.
IntRect effectWorkRect(const IntImage& img, int64_t grow, IntRect* content = nullptr);

// The part of a w x h picture an effect works on when it knows it: area clipped to the picture,
// or the whole picture while an EffectWholeLayerScope lives on this thread.
IntRect effectWorkArea(const IntRect& area, int32_t w, int32_t h);

// Whether r covers the whole w x h picture.
bool coversPicture(const IntRect& r, int32_t w, int32_t h);

// While one lives, effectWorkRect on this thread gives the whole picture, so effects work on
// every pixel as they did before they kept to their content: the reference the tests hold the
// cropped passes to.
class EffectWholeLayerScope {
public:
    EffectWholeLayerScope();
    ~EffectWholeLayerScope();
    EffectWholeLayerScope(const EffectWholeLayerScope&) = delete;
    EffectWholeLayerScope& operator=(const EffectWholeLayerScope&) = delete;

private:
    bool previous;
};

// The pixels of every rectangle effectWorkRect and effectWorkArea gave on this thread so far:
// the area effects worked on, for tests.
int64_t effectWorkPixels();

// Calls body(row, y, x0, n) for each row y of r, top to bottom, with row pointing at pixel
// (x0, y) of the 8-bit RGBA picture and n pixels to go.
template <typename Image, typename Body>
void forEachRowIn(Image* img, const IntRect& r, const Body& body)
{
    auto* data = img->data8();
    const size_t stride = size_t(img->getWidth()) * 4;
    for (int32_t y = r.y; y < r.y + r.height; ++y)
        body(data + size_t(y) * stride + size_t(r.x) * 4, y, r.x, r.width);
}

// The same over the content's bounds (effectWorkRect with no growth), for passes that leave
// every pixel whose alpha is 0 as it was.
template <typename Image, typename Body>
void forEachContentRow(Image* img, const Body& body)
{
    forEachRowIn(img, effectWorkRect(*img, 0), body);
}
