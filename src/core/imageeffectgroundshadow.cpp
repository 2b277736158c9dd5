/*
 * Draws a shadow under a layer's content as a black filled ellipse, optionally softened by a glow,
 * with the original pixels drawn back over it. The ellipse's width follows the content box and the
 * width scale, and its height and vertical place follow the image height. apply takes a snapshot
 * of the pixels, clears alpha, paints the ellipse, runs the glow and then composites the snapshot.
 * When the affected area does not cover the picture, the work runs on a copied sub-image that is
 * pasted back, and ox and oy convert picture coordinates into it.
 */
#include "core/imageeffectgroundshadow.h"
#include "core/effecttype.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/effectbounds.h"
#include "core/effectcolor.h"
#include "core/imageeffectglow.h"
#include "tarrowind_std_core/data/twcheck.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// A double parameter with the given start value and 1.0 as its upper bound, shown as a slider.
TWParameter sliderParameter(const char* key, const char* label, double value)
{
    TWParameter p(key);
    p.label = label;
    p.initDouble(value, true, 1.0);
    p.uiHint = PARAM_HINT_SLIDER;
    return p;
}

}  // namespace

ImageEffectGroundShadow::ImageEffectGroundShadow(bool enabled) : ImageEffect(enabled)
{
    myParameters.push_back(sliderParameter("opacity", "Opacity", 0.2));
    myParameters.push_back(sliderParameter("widthscale", "Width Scale", 0.5));
    myParameters.push_back(sliderParameter("height", "Height", 0.1));
    myParameters.push_back(sliderParameter("offsetx", "Offset X", 0.5));
    myParameters.push_back(sliderParameter("offsety", "Offset Y", 0.0));
    TWParameter soft("softradius");
    soft.label = "Soft Radius";
    soft.initInt(0, true, false, 0, 0);
    myParameters.push_back(soft);
}

const char* ImageEffectGroundShadow::displayName() const
{
    return "Ground Shadow";
}

int ImageEffectGroundShadow::typeId() const
{
    return EFFECT_TYPE_GROUND_SHADOW;
}

ImageEffect* ImageEffectGroundShadow::clone() const
{
    auto* copy = new ImageEffectGroundShadow(enabled);
    copyBaseTo(*copy);
    return copy;
}

void ImageEffectGroundShadow::apply(IntImage* img, const FrameContext* ctx)
{
    if (!enabled)
        return;
    TW_CHECK(img->getBitDepth() == IntImage::INT_IMG_8 && img->getPixelFormat() == IntImage::INT_IMG_RGBA);
    const int W = img->getWidth();
    const int H = img->getHeight();
    if (!img->hasData() || W <= 0 || H <= 0)
        return;

    const float a = float(findParameter("opacity")->getDouble());
    const IntRect box = img->opaqueBounds();
    // Without content there is nothing to stand on the ground (and the width factor would
    // divide by a content width of 0).
    if (box.width <= 0)
        return;

    // Width and left edge, centred on the content box.
    const float s = float(findParameter("widthscale")->getDouble());
    int64_t sw;
    int64_t sx;
    // At 0.5 the factor is 1. Below 0.5 it falls linearly to 0 at s = 0, and above it rises to W /
    // box.width at s = 1. Example: W = 200, content 50 wide, s = 0.75 gives factor 2.5, sw = 125
    // and sx = box.x - 37, since -75 / 2 truncates toward zero.
    if (s == 0.5f) {
        sw = box.width;
        sx = box.x;
    } else {
        float factor;
        if (s < 0.5f)
            factor = 2.0f * s;
        else
            factor = (2.0f * s - 1.0f) * (float(W) / float(box.width) - 1.0f) + 1.0f;
        sw = truncToInt(double(float(box.width) * factor));
        sx = box.x + (int64_t(box.width) - sw) / 2;
    }

    // Height and place; values outside the sliders' range (from a file) stay within int range.
    const int64_t sh = std::max<int64_t>(1, truncToInt(double(H) * findParameter("height")->getDouble()));
    // Offset Y 0 puts the last row on the image's bottom row, and 1 puts the first row at the top.
    // Example: H = 100 with height 0.1 gives sh = 10, top = 90 and bottom = 99.
    const int64_t top = truncToInt(double(int64_t(H) - sh) * (1.0 - findParameter("offsety")->getDouble()));
    const int64_t bottom = std::min<int64_t>(H, top + sh) - 1;

    // Offset X 0.5 means no shift, while 0 and 1 move the shadow a whole image width left or
    // right.
    const int64_t dx = truncToInt(2.0 * double(W) * (findParameter("offsetx")->getDouble() - 0.5));
    const int t = findParameter("softradius")->getInt();
    const bool drawn = bottom >= top && sw > 0;

    // Outside the content and the shadow's soft reach every pixel keeps its bytes (its alpha is
    // 0 before and after, and the content drawn back over it has alpha 0 there), so the steps
    // below run on that part of the picture alone.
    IntRect area = box;
    if (drawn) {
        const int64_t x0 = sx + dx, y0 = std::max<int64_t>(top, 0);
        const int64_t x1 = sx + dx + sw, y1 = std::min<int64_t>(bottom, H - 1) + 1;
        const int64_t cx0 = std::max<int64_t>(x0, 0), cx1 = std::min<int64_t>(x1, W);
        if (cx1 > cx0 && y1 > y0) {
            const IntRect shadow{int32_t(cx0), int32_t(y0), int32_t(cx1 - cx0), int32_t(y1 - y0)};
            area = unite(area, grownWithin(shadow, std::max(t, 0), W, H));
        }
    }
    area = effectWorkArea(area, W, H);
    const bool whole = coversPicture(area, W, H);
    IntImage part;
    if (!whole) {
        part.init(area.width, area.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        if (!part.hasData())
            return;
        img->copyRegion(part, area.x, area.y);
    }
    IntImage* target = whole ? img : &part;
    const int64_t ox = whole ? 0 : area.x, oy = whole ? 0 : area.y;
    const int64_t tw = target->getWidth();

    // Clearing alpha lets the ellipse be painted on an empty layer, and the snapshot restores the
    // content at the end.
    IntImage copy = *target;
    target->clearAlpha();

    if (drawn) {
        // cy is the middle row, fractional for even sh, and ry is the half-height plus one, which
        // keeps the end rows wider than zero. Example: top = 90, sh = 10 gives cy = 94.5 and ry =
        // 5.5, so row 90 (d = 4.5) gets about 0.575 of sw.
        const float cy = float(double(2 * top + sh - 1) * 0.5);
        const float ry = std::fabs(float(top) - cy) + 1.0f;
        const int64_t parity = sw % 2;
        const uint8_t A = truncToByte(a * 255.0f);
        uint8_t* data = target->data8();
        // Rows outside the image (an offset beyond its slider range) are not drawn.
        for (int64_t y = std::max<int64_t>(top, 0); y <= std::min<int64_t>(bottom, H - 1); ++y) {
            const float d = std::fabs(float(y) - cy);
            int64_t rw = sw;
            if (d >= 1.0f) {
                const float ratio = d / ry;
                const float square = ratio * ratio;
                rw = truncToInt(std::sqrt(std::max(0.0, 1.0 - double(square))) * double(sw));
            }
            // Matching sw's parity keeps (sw - rw) / 2 exact, so every row is centred on the same
            // column.
            if (rw % 2 != parity)
                rw -= 1;
            const int64_t left = (sw - rw) / 2 + dx + sx;
            const int64_t from = std::max<int64_t>(0, left);
            const int64_t to = std::min<int64_t>(W, left + rw);
            uint8_t* row = data + size_t(y - oy) * size_t(tw) * 4;
            for (int64_t x = from; x < to; ++x) {
                uint8_t* p = row + size_t(x - ox) * 4;
                p[0] = 0;
                p[1] = 0;
                p[2] = 0;
                p[3] = A;
            }
        }
    }

    if (t > 0) {
        // The glow's strength approaches the shadow opacity as the radius grows: t = 1 gives half
        // of a, and t = 3 gives three quarters.
        const double q = double(t) / (double(t) + 1.0) * double(a);
        ImageEffectGlow glow(true);
        glow.myParameters[ImageEffectGlow::COLOR].setColorList({ColorRGBAd{0.0, 0.0, 0.0, q}});
        glow.myParameters[ImageEffectGlow::OPACITY].setDouble(q);
        glow.myParameters[ImageEffectGlow::RADIUS].setInt(t);
        glow.myParameters[ImageEffectGlow::DIVISIONS].setDouble(1.0);
        glow.apply(target, ctx);
    }

    // Normal blending lets the shadow show only where the content is transparent or partly
    // transparent.
    target->drawImage(copy, 0, 0, BLEND_NORMAL);
    if (!whole)
        img->paste(part, area.x, area.y);
}
