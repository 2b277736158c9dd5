/*
 * Four per-pixel effects that change an 8-bit RGBA layer image in place and leave other layouts
 * alone. The legacy restriction reads plain colour fields and rewrites the RGB of every pixel. The
 * tolerance restriction and the colour key read a colour list and a tolerance from their
 * parameters and walk only the rows that forEachContentRow hands them, skipping pixels whose alpha
 * is 0. All three use nearestColor and compare its squared distance against toleranceThreshold.
 * The alpha effect only snaps alpha to 0 or 255.
 */
#include "core/imageeffectpalette.h"
#include "core/effecttype.h"

#include <vector>

#include "core/effectbounds.h"
#include "core/effectcolor.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Index of the nearest colour (the first of equal distances) and its squared distance.
int nearestColor(const uint8_t* p, const TWRGBColor* colors, int count, float& best)
{
    // Precondition: count >= 1, because colors[0] is read without a check. Each caller returns
    // early on an empty list. The strict < keeps the first of equal distances, so distances {4, 4}
    // give index 0.
    int index = 0;
    best = colorDistanceSquared(p, colors[0]);
    for (int i = 1; i < count; ++i) {
        const float d = colorDistanceSquared(p, colors[i]);
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

TWParameter colorListParameter(const char* key, const char* label, const ColorRGBAd& colour)
{
    TWParameter p(key);
    p.label = label;
    p.initColorList({colour}, true);
    return p;
}

TWParameter toleranceParameter()
{
    TWParameter p("tolerance");
    p.label = "Tolerance";
    p.initDouble(0.1, true, 1.0);
    p.uiHint = PARAM_HINT_SLIDER;
    return p;
}

}  // namespace

// ---- Legacy restriction ----

ImageEffectRestrictPalette::ImageEffectRestrictPalette(bool enabled) : ImageEffect(enabled)
{
    // One white entry in each list means a new effect has a non-empty palette. With doRemap at 0,
    // it maps every pixel to white.
    mainColors.append(TWRGBColor(255.0f, 255.0f, 255.0f, 255.0f));
    remapColors.append(TWRGBColor(255.0f, 255.0f, 255.0f, 255.0f));
}

const char* ImageEffectRestrictPalette::displayName() const
{
    return "Restrict Palette (Legacy)";
}

int ImageEffectRestrictPalette::typeId() const
{
    return EFFECT_TYPE_RESTRICT_PALETTE;
}

ImageEffect* ImageEffectRestrictPalette::clone() const
{
    auto* copy = new ImageEffectRestrictPalette(enabled);
    copyBaseTo(*copy);
    copy->mainColors = mainColors;
    copy->remapColors = remapColors;
    copy->doRemap = doRemap;
    return copy;
}

void ImageEffectRestrictPalette::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    const int count = mainColors.count();
    // Returning on count == 0 keeps nearestColor from reading an empty palette.
    if (!enabled || count == 0 || !isRgba8(img))
        return;
    // With unequal counts the remap colours cannot be matched by index and are ignored.
    const TWArray<TWRGBColor>& targets = (doRemap && remapColors.count() == count) ? remapColors : mainColors;
    // The colours are copied into contiguous vectors so nearestColor can index plain arrays.
    std::vector<TWRGBColor> source(static_cast<size_t>(count)), target(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        source[size_t(i)] = *mainColors.at(i);
        target[size_t(i)] = *targets.at(i);
    }
    uint8_t* p = img->data8();
    const size_t n = pixelCount(img);
    // Every pixel is visited, transparent ones included, and alpha is never written. For example,
    // main {black, white}, remap {red, blue} and doRemap set: a near-white pixel matches index 1
    // and becomes blue.
    for (size_t i = 0; i < n; ++i, p += 4) {
        float best;
        const TWRGBColor& c = target[size_t(nearestColor(p, source.data(), count, best))];
        p[0] = truncToByte(c.r);
        p[1] = truncToByte(c.g);
        p[2] = truncToByte(c.b);
    }
}

// ---- Restriction with tolerance ----

ImageEffectRestrictPaletteTolerance::ImageEffectRestrictPaletteTolerance(bool enabled) : ImageEffect(enabled)
{
    myParameters.push_back(colorListParameter("colors", "Colors", ColorRGBAd{0.0, 0.0, 0.0, 1.0}));
    myParameters.push_back(toleranceParameter());
    TWParameter mask("mask");
    mask.label = "Mask colors that do not match";
    mask.initBool();
    myParameters.push_back(mask);
}

const char* ImageEffectRestrictPaletteTolerance::displayName() const
{
    return "Restrict Palette";
}

int ImageEffectRestrictPaletteTolerance::typeId() const
{
    return EFFECT_TYPE_RESTRICT_PALETTE_TOLERANCE;
}

ImageEffect* ImageEffectRestrictPaletteTolerance::clone() const
{
    auto* copy = new ImageEffectRestrictPaletteTolerance(enabled);
    copyBaseTo(*copy);
    return copy;
}

void ImageEffectRestrictPaletteTolerance::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    if (!enabled || !isRgba8(img))
        return;
    const TWParameter* list = findParameter("colors");
    if (!list || list->getColorList().colors.empty())
        return;
    // Matching uses the byte-scale colours from colorsFromList. The colour written comes from the
    // 0..1 list at the index that matched, scaled by 255.
    const std::vector<ColorRGBAd>& unit = list->getColorList().colors;
    const std::vector<TWRGBColor> colors = colorsFromList(list);
    // The tolerance and mask parameters are dereferenced without a null check; the constructor
    // always adds both.
    const float threshold = toleranceThreshold(findParameter("tolerance")->getDouble());
    const bool mask = findParameter("mask")->getBool();
    const int count = int(colors.size());
    forEachContentRow(img, [&](uint8_t* p, int, int, int run) {
        for (int i = 0; i < run; ++i, p += 4) {
            // Fully transparent pixels are skipped, so they never take a palette colour and are
            // never masked.
            if (p[3] == 0)
                continue;
            float best;
            const int index = nearestColor(p, colors.data(), count, best);
            // A pixel too far from every colour keeps its colour. With "mask" set it is made
            // transparent instead.
            if (best > threshold) {
                if (mask)
                    p[3] = 0;
                continue;
            }
            const ColorRGBAd& c = unit[size_t(index)];
            p[0] = truncToByte(c.r * 255.0);
            p[1] = truncToByte(c.g * 255.0);
            p[2] = truncToByte(c.b * 255.0);
            // A pixel that matches becomes fully opaque, whatever its alpha was before.
            p[3] = 255;
        }
    });
}

// ---- Colour key ----

ImageEffectColorKey::ImageEffectColorKey(bool enabled) : ImageEffect(enabled)
{
    myParameters.push_back(colorListParameter("colors", "Colors", ColorRGBAd{0.0, 1.0, 0.0, 1.0}));
    myParameters.push_back(toleranceParameter());
}

const char* ImageEffectColorKey::displayName() const
{
    return "Color Key";
}

int ImageEffectColorKey::typeId() const
{
    return EFFECT_TYPE_COLOR_KEY;
}

ImageEffect* ImageEffectColorKey::clone() const
{
    auto* copy = new ImageEffectColorKey(enabled);
    copyBaseTo(*copy);
    return copy;
}

void ImageEffectColorKey::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    if (!enabled || !isRgba8(img))
        return;
    const std::vector<TWRGBColor> colors = colorsFromList(findParameter("colors"));
    if (colors.empty())
        return;
    const float threshold = toleranceThreshold(findParameter("tolerance")->getDouble());
    const int count = int(colors.size());
    forEachContentRow(img, [&](uint8_t* p, int, int, int run) {
        for (int i = 0; i < run; ++i, p += 4) {
            if (p[3] == 0)
                continue;
            float best;
            // Only the distance is used. The nearest colour has the smallest distance, so testing
            // it against the threshold tells whether any key colour is within tolerance.
            nearestColor(p, colors.data(), count, best);
            if (best <= threshold)
                p[3] = 0;
        }
    });
}

// ---- Disable partial alpha ----

const char* ImageEffectAlphaFullOrNone::displayName() const
{
    return "Disable Partial Alpha";
}

int ImageEffectAlphaFullOrNone::typeId() const
{
    return EFFECT_TYPE_ALPHA_FULL_OR_NONE;
}

ImageEffect* ImageEffectAlphaFullOrNone::clone() const
{
    auto* copy = new ImageEffectAlphaFullOrNone(enabled);
    copyBaseTo(*copy);
    return copy;
}

void ImageEffectAlphaFullOrNone::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    if (!enabled || !isRgba8(img))
        return;
    // A pixel with alpha 0 keeps it.
    forEachContentRow(img, [](uint8_t* p, int, int, int run) {
        // The cut lies between 126 and 127: alpha 127 becomes 255, and alpha 126 becomes 0.
        for (int i = 0; i < run; ++i, p += 4)
            p[3] = p[3] > 126 ? 255 : 0;
    });
}

EffectReach ImageEffectRestrictPalette::reach(const FrameContext*) const
{
    // Reach 0: each output pixel depends only on the same input pixel, so no neighbouring pixels
    // are needed. The same holds for the three reach methods below.
    return EffectReach::within(0);
}

EffectReach ImageEffectRestrictPaletteTolerance::reach(const FrameContext*) const
{
    return EffectReach::within(0);
}

EffectReach ImageEffectColorKey::reach(const FrameContext*) const
{
    return EffectReach::within(0);
}

EffectReach ImageEffectAlphaFullOrNone::reach(const FrameContext*) const
{
    return EffectReach::within(0);
}
