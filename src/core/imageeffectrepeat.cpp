#include "core/imageeffectrepeat.h"
#include "core/effecttype.h"

#include <algorithm>
#include <vector>

#include "core/effectbounds.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

TWParameter intParameter(const char* key, const char* label, bool hasMin)
{
    TWParameter p(key);
    p.label = label;
    p.initInt(0, hasMin, false, 0, 0);
    return p;
}

int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t ceilDiv(int64_t a, int64_t b)
{
    return -floorDiv(-a, b);
}

// IntImage::clearAlpha within r.
void clearAlphaIn(IntImage* img, const IntRect& r)
{
    if (coversPicture(r, img->getWidth(), img->getHeight())) {
        img->clearAlpha();
        return;
    }
    if (img->getPixelFormat() != IntImage::INT_IMG_RGBA)
        return;
    const bool deep = img->getBitDepth() == IntImage::INT_IMG_16;
    for (int32_t y = r.y; y < r.y + r.height; ++y)
        for (int32_t x = r.x; x < r.x + r.width; ++x) {
            const size_t alpha = img->sampleIndex(x, y) + 3;
            if (deep)
                img->data16()[alpha] = 0;
            else
                img->data8()[alpha] = 0;
        }
}

}  // namespace

ImageEffectRepeat::ImageEffectRepeat(bool enabled) : ImageEffect(enabled)
{
    myParameters.push_back(intParameter("countx", "Count X", true));
    countXIndex = int32_t(myParameters.size()) - 1;
    myParameters.push_back(intParameter("county", "Count Y", true));
    countYIndex = int32_t(myParameters.size()) - 1;
    myParameters.push_back(intParameter("spacingx", "Spacing (X, Y)", false));
    spacingXIndex = int32_t(myParameters.size()) - 1;
    myParameters.push_back(intParameter("spacingy", "Spacing (X, Y)", false));
    spacingYIndex = int32_t(myParameters.size()) - 1;
}

const char* ImageEffectRepeat::displayName() const
{
    return "Repeat";
}

int ImageEffectRepeat::typeId() const
{
    return EFFECT_TYPE_REPEAT;
}

ImageEffect* ImageEffectRepeat::clone() const
{
    auto* copy = new ImageEffectRepeat(enabled);
    copyBaseTo(*copy);
    copy->spacingXIndex = spacingXIndex;
    copy->spacingYIndex = spacingYIndex;
    copy->countXIndex = countXIndex;
    copy->countYIndex = countYIndex;
    return copy;
}

std::vector<int32_t> repeatPositions(int32_t origin, int32_t tileSize, int64_t step, int32_t count, int32_t extent)
{
    std::vector<int32_t> out;
    if (step == 0 || extent <= 0 || tileSize <= 0)
        return out;
    const int64_t s = step < 0 ? -step : step;
    // A copy at p is visible when p > -tileSize and p < extent.
    const int64_t lo = 1 - int64_t(tileSize);
    const int64_t hi = int64_t(extent) - 1;
    if (count > 0) {
        // Copy k lies at origin + k * step, k = 0 .. count - 1; only the visible k are walked,
        // so a huge count costs no more than the image is wide.
        int64_t kFirst, kLast;
        if (step > 0) {
            kFirst = ceilDiv(lo - origin, step);
            kLast = floorDiv(hi - origin, step);
        } else {
            kFirst = ceilDiv(origin - hi, s);
            kLast = floorDiv(origin - lo, s);
        }
        if (kFirst < 0)
            kFirst = 0;
        if (kLast > int64_t(count) - 1)
            kLast = int64_t(count) - 1;
        for (int64_t k = kFirst; k <= kLast; ++k)
            out.push_back(int32_t(int64_t(origin) + k * step));
        return out;
    }
    // As many as fit: the lattice through the content from two steps before the image to one
    // step past it; tiles wholly outside are skipped since they draw nothing.
    const int64_t start = int64_t(origin) % s - 2 * s;
    const int64_t end = int64_t(extent) + s;
    int64_t kFirst = start >= lo ? 0 : ceilDiv(lo - start, s);
    int64_t kLast = floorDiv(std::min(end, hi) - start, s);
    for (int64_t k = kFirst; k <= kLast; ++k)
        out.push_back(int32_t(start + k * s));
    if (step < 0)
        std::reverse(out.begin(), out.end());
    return out;
}

void ImageEffectRepeat::apply(IntImage* img, const FrameContext*)
{
    if (!enabled || !img->hasData())
        return;
    const IntRect rect = img->opaqueBounds();
    if (rect.width <= 0 || rect.height <= 0)
        return;
    const int32_t cx = myParameters[size_t(countXIndex)].getInt();
    const int32_t cy = myParameters[size_t(countYIndex)].getInt();
    const int64_t stepX = int64_t(myParameters[size_t(spacingXIndex)].getInt()) + rect.width;
    const int64_t stepY = int64_t(myParameters[size_t(spacingYIndex)].getInt()) + rect.height;
    if (stepX == 0 || stepY == 0)
        return;

    IntImage tile(rect.width, rect.height, img->getPixelFormat(), img->getBitDepth());
    if (!tile.hasData())
        return;
    img->copyRegion(tile, rect.x, rect.y);
    // Outside the content every alpha is 0 already.
    clearAlphaIn(img, effectWorkArea(rect, img->getWidth(), img->getHeight()));

    const std::vector<int32_t> xs = repeatPositions(rect.x, rect.width, stepX, cx, img->getWidth());
    const std::vector<int32_t> ys = repeatPositions(rect.y, rect.height, stepY, cy, img->getHeight());
    if (xs.empty() || ys.empty())
        return;
    // Each image row receives its rows of every copy in drawing order, so overlapping copies
    // composite exactly as when the copies are drawn one after another, while rows run in
    // parallel and small tiles cost no parallel start-up per copy.
    std::vector<IntImage> tileRows(size_t(rect.height));
    for (int32_t v = 0; v < rect.height; ++v) {
        tileRows[size_t(v)].init(rect.width, 1, img->getPixelFormat(), img->getBitDepth());
        tile.copyRegion(tileRows[size_t(v)], 0, v);
    }
    parallelFor(0, img->getHeight(), [&](int Y) {
        for (int32_t y : ys) {
            const int64_t v = int64_t(Y) - y;
            if (v < 0 || v >= rect.height)
                continue;
            for (int32_t x : xs)
                img->drawImage(tileRows[size_t(v)], x, Y, BLEND_NORMAL);
        }
    });
}
