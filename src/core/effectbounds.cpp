/*
 * Works out which rectangle of a layer an effect has to process, and counts the pixels handed out,
 * per thread. A thread-local flag, switched on for a scope by EffectWholeLayerScope, makes every
 * work area the whole picture; otherwise the area is the opaque content grown by the given amount
 * and clipped to the picture. effectWorkArea adds each area's pixel count to a thread-local total
 * that effectWorkPixels reads.
 */
#include "core/effectbounds.h"

#include <algorithm>

#include "document/renderlayers.h"

namespace {

thread_local bool wholeLayer = false;
thread_local int64_t workPixels = 0;

}  // namespace

IntRect grownWithin(const IntRect& r, int64_t grow, int32_t w, int32_t h)
{
    if (r.width <= 0 || r.height <= 0 || w <= 0 || h <= 0)
        return IntRect{};
    grow = std::max<int64_t>(grow, 0);
    // 64-bit sums keep r.x + width + grow from overflowing; for r = {5, 5, 10, 10}, grow 3 and a
    // 16 by 16 picture, the result is {2, 2, 14, 14}.
    const int64_t x0 = std::max<int64_t>(0, int64_t(r.x) - grow);
    const int64_t y0 = std::max<int64_t>(0, int64_t(r.y) - grow);
    const int64_t x1 = std::min<int64_t>(w, int64_t(r.x) + r.width + grow);
    const int64_t y1 = std::min<int64_t>(h, int64_t(r.y) + r.height + grow);
    if (x1 <= x0 || y1 <= y0)
        return IntRect{};
    return IntRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

IntRect effectWorkArea(const IntRect& area, int32_t w, int32_t h)
{
    IntRect r = wholeLayer ? IntRect{0, 0, std::max(w, 0), std::max(h, 0)} : grownWithin(area, 0, w, h);
    if (r.width <= 0 || r.height <= 0)
        r = IntRect{};
    workPixels += int64_t(r.width) * r.height;
    return r;
}

IntRect effectWorkRect(const IntImage& img, int64_t grow, IntRect* content)
{
    const int32_t w = img.getWidth(), h = img.getHeight();
    // The search reads the whole picture: a stopped composition does not wait for it (its
    // picture is thrown away, so the empty answer it then gets is never shown).
    const IntRect found = wholeLayer && !content ? IntRect{} : img.opaqueBounds(renderCancelFlag());
    if (content)
        *content = found;
    return effectWorkArea(wholeLayer ? IntRect{} : grownWithin(found, grow, w, h), w, h);
}

bool coversPicture(const IntRect& r, int32_t w, int32_t h)
{
    return r.x == 0 && r.y == 0 && r.width == w && r.height == h;
}

EffectWholeLayerScope::EffectWholeLayerScope() : previous(wholeLayer)
{
    wholeLayer = true;
}

EffectWholeLayerScope::~EffectWholeLayerScope()
{
    wholeLayer = previous;
}

int64_t effectWorkPixels()
{
    return workPixels;
}
