/*
 * Two effects that take their colours from the picture itself. Automatic colours seeds k centres
 * from evenly spaced pixels, runs three k-means steps, and hands the centres to a restrict-palette
 * pass that repaints without remapping. Automatic gradation builds a brightness histogram of the
 * visible pixels, cuts it into bands of roughly equal count, and paints each band a colour
 * interpolated between two colours. Both skip disabled effects and images that are not 8-bit.
 */
#include "core/imageeffectauto.h"
#include "core/effecttype.h"

#include <algorithm>
#include <vector>

#include "core/effectcolor.h"
#include "core/imageeffectpalette.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

bool hasPixels8(const IntImage* img)
{
    // Checks depth and size but not samples per pixel; each caller adds its own samples-per-pixel
    // check.
    return img && img->hasData() && img->getBitDepth() == IntImage::INT_IMG_8 && img->getWidth() > 0 &&
           img->getHeight() > 0;
}

// Brightness of an 8-bit pixel, truncated: 0..255.
int pixelBrightness(const uint8_t* p)
{
    return int(luma(p[0], p[1], p[2]));
}

}  // namespace

// ---- Automatic colours ----

const char* ImageEffectAutoColor::displayName() const
{
    return "Auto Restrict Colors";
}

int ImageEffectAutoColor::typeId() const
{
    return EFFECT_TYPE_AUTO_COLOR;
}

void ImageEffectAutoColor::setLevels(int value)
{
    // Kept in 1..32, the same range applyPixels clamps to.
    levels = std::clamp(value, 1, 32);
}

ImageEffect* ImageEffectAutoColor::clone() const
{
    auto* copy = new ImageEffectAutoColor(enabled);
    copyBaseTo(*copy);
    copy->levels = levels;
    return copy;
}

TWArray<TWRGBColor> ImageEffectAutoColor::kMeansStep(const IntImage* img, const TWArray<TWRGBColor>& centres)
{
    // Every result starts opaque black, so a centre that wins no pixel, or a call with no centres
    // or on an unusable image, yields black.
    const int k = centres.count();
    TWArray<TWRGBColor> out;
    for (int c = 0; c < k; ++c)
        out.append(TWRGBColor(0.0f, 0.0f, 0.0f, 255.0f));
    if (k == 0 || !hasPixels8(img) || img->getBytesPerPixel() != 4)
        return out;

    // Assignment first, then the means in memory order: the same sums as walking member lists
    // filled in memory order.
    const size_t n = pixelCount(img);
    const uint8_t* data = img->data8();
    std::vector<TWRGBColor> centre(static_cast<size_t>(k));
    for (int c = 0; c < k; ++c)
        centre[size_t(c)] = *centres.at(c);
    std::vector<int> member(n, -1);
    std::vector<size_t> count(size_t(k), 0);
    const uint8_t* p = data;
    for (size_t i = 0; i < n; ++i, p += 4) {
        // best starts at 195075 (3 × 255²), the largest squared distance between colours in
        // 0..255, and <= lets a later centre win a tie, so with in-range centres every pixel gets
        // a centre.
        uint32_t best = 195075;
        int chosen = -1;
        const float pr = float(p[0]), pg = float(p[1]), pb = float(p[2]);
        for (int c = 0; c < k; ++c) {
            // colorDistanceSquared, written out so that the innermost loop needs no call.
            const TWRGBColor& cc = centre[size_t(c)];
            const float dr = pr - cc.r, dg = pg - cc.g, db = pb - cc.b;
            const float dist = dr * dr + dg * dg + db * db;
            // Centres outside the sample range (or NaN) can only come from a caller; keep the
            // conversion defined for them.
            const uint32_t d = dist >= 0.0f && dist < 4.0e9f ? uint32_t(dist) : UINT32_MAX;
            if (d <= best) {
                best = d;
                chosen = c;
            }
        }
        member[i] = chosen;
        if (chosen >= 0)
            ++count[size_t(chosen)];
    }
    // Each pixel adds its samples times 1/count rather than the total being divided at the end:
    // two pixels with red 10 and 20 give 10 × 0.5 + 20 × 0.5 = 15.
    std::vector<double> inv(static_cast<size_t>(k));
    std::vector<double> sum(static_cast<size_t>(k) * 3, 0.0);
    for (int c = 0; c < k; ++c)
        inv[size_t(c)] = count[size_t(c)] ? 1.0 / double(count[size_t(c)]) : 0.0;
    p = data;
    for (size_t i = 0; i < n; ++i, p += 4) {
        const int c = member[i];
        if (c < 0)
            continue;
        double* s = &sum[size_t(c) * 3];
        s[0] += double(p[0]) * inv[size_t(c)];
        s[1] += double(p[1]) * inv[size_t(c)];
        s[2] += double(p[2]) * inv[size_t(c)];
    }
    // Clusters that won no pixel keep the opaque black set at the start.
    for (int c = 0; c < k; ++c) {
        if (count[size_t(c)] == 0)
            continue;
        const double* s = &sum[size_t(c) * 3];
        *out.at(c) = TWRGBColor(float(s[0]), float(s[1]), float(s[2]), 255.0f);
    }
    return out;
}

void ImageEffectAutoColor::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    // The repaint works on 8-bit RGBA only; nothing to cluster without pixels.
    if (!enabled || !hasPixels8(img) || img->getBytesPerPixel() != 4)
        return;
    // Clamped again here, so k is in 1..32 whatever levels holds.
    const int k = std::clamp(int(levels), 1, 32);
    const size_t n = pixelCount(img);
    // Seed j is pixel share × (j + 0.5), truncated, modulo n: n = 100 and k = 4 give share 25 and
    // pixels 12, 37, 62, 87; when k exceeds n, share is 0 and every seed is pixel 0.
    const uint64_t share = uint64_t(n) / uint64_t(k);
    const uint8_t* data = img->data8();
    TWArray<TWRGBColor> centres;
    for (int j = 0; j < k; ++j) {
        const uint64_t index = uint64_t(double(share) * (double(j) + 0.5)) % uint64_t(n);
        const uint8_t* p = data + index * 4;
        centres.append(TWRGBColor(p[0], p[1], p[2], 255.0f));
    }
    // A fixed three rounds; each round reassigns every pixel to the centres the previous round
    // produced.
    for (int round = 0; round < 3; ++round)
        centres = kMeansStep(img, centres);

    // A local restrict-palette pass, enabled and with remapping off, is given the centres and the
    // whole image.
    ImageEffectRestrictPalette repaint(true);
    repaint.setMainColors(centres);
    repaint.setDoRemap(0);
    repaint.applyPixels(img, 0, img->getWidth(), img->getHeight(), nullptr);
}

// ---- Automatic gradation ----

const char* ImageEffectAutoGradation::displayName() const
{
    return "Auto Gradation";
}

int ImageEffectAutoGradation::typeId() const
{
    return EFFECT_TYPE_AUTO_GRADATION;
}

void ImageEffectAutoGradation::setColors(const TWRGBColor& first, const TWRGBColor& second)
{
    firstColor = first;
    secondColor = second;
}

void ImageEffectAutoGradation::setLevels(int value)
{
    // Kept in 2..16, the same range applyPixels clamps to.
    levels = std::clamp(value, 2, 16);
}

ImageEffect* ImageEffectAutoGradation::clone() const
{
    auto* copy = new ImageEffectAutoGradation(enabled);
    copyBaseTo(*copy);
    copy->firstColor = firstColor;
    copy->secondColor = secondColor;
    copy->levels = levels;
    return copy;
}

void ImageEffectAutoGradation::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    // Brightness needs three colour samples per pixel.
    if (!enabled || !hasPixels8(img) || img->getBytesPerPixel() < 3)
        return;
    const int bands = std::clamp(int(levels), 2, 16);
    const int stride = img->getBytesPerPixel();
    const bool hasAlpha = stride >= 4;
    const size_t n = pixelCount(img);
    uint8_t* data = img->data8();

    // 255 bins hold brightness 0..254: pixels of brightness 255 are not counted, and fully
    // transparent pixels are skipped when the image has alpha.
    int histogram[255] = {};
    size_t counted = 0;
    const uint8_t* p = data;
    for (size_t i = 0; i < n; ++i, p += stride) {
        if (hasAlpha && p[3] == 0)
            continue;
        const int b = pixelBrightness(p);
        if (b >= 0 && b < 255) {
            ++histogram[b];
            ++counted;
        }
    }

    // The first threshold is 0, so band 0 starts at the darkest value; each later threshold is the
    // first brightness at which the cumulative share rises above m/bands.
    std::vector<int> thresholds{0};
    if (counted > 0) {
        const float inv = 1.0f / float(counted);
        size_t sum = 0;
        int fraction = 1;
        for (int k = 0; k < 255 && int(thresholds.size()) < bands; ++k) {
            sum += size_t(histogram[k]);
            // With 2 bands, half the counted pixels at brightness 10 and half at 200: at 10 the
            // share is 0.5, not above 0.5, so the cut falls at 200 and thresholds become {0, 200}.
            if (float(sum) * inv > float(fraction) / float(bands)) {
                thresholds.push_back(k);
                ++fraction;
            }
        }
    }

    // With nothing counted there is a single band, painted with the first colour.
    const size_t bandCount = thresholds.size();
    // Band m gets first + (second − first) × m/(bandCount − 1), so band 0 is the first colour and
    // the last band the second; with one band only the first colour is used.
    std::vector<TWRGBColor> colors(bandCount, firstColor);
    for (size_t m = 1; m < bandCount; ++m) {
        const float f = float(m) / float(bandCount - 1);
        colors[m] = TWRGBColor(firstColor.r + (secondColor.r - firstColor.r) * f,
                               firstColor.g + (secondColor.g - firstColor.g) * f,
                               firstColor.b + (secondColor.b - firstColor.b) * f, 255.0f);
    }

    uint8_t* q = data;
    for (size_t i = 0; i < n; ++i, q += stride) {
        // Every pixel is repainted, transparent ones and those of brightness 255 included; alpha
        // is left as it was.
        const int b = pixelBrightness(q);
        size_t m = 0;
        // A pixel of brightness b takes the last band whose threshold is at most b: with {0, 200},
        // b = 150 gets band 0 and b = 200 gets band 1.
        while (m + 1 < bandCount && b >= thresholds[m + 1])
            ++m;
        // Band colours are floats; truncToByte saturates any component outside 0..255, such as one
        // interpolated from out-of-range list colours.
        q[0] = truncToByte(colors[m].r);
        q[1] = truncToByte(colors[m].g);
        q[2] = truncToByte(colors[m].b);
    }
}
