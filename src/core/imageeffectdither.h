#pragma once
// Noise and dither: two per-pixel effects that break up flat areas of a layer reproducibly.
// Their random choices come from effectHashNoise over pixel positions, so a render depends only
// on the image, the settings and (for the noise) the effect's place in the stack. Both keep
// their settings in plain fields and work in applyPixels on the layer's 8-bit RGBA image.

#include <cstdint>

#include "document/imageeffect.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/graphics/intimage.h"

// Sprinkles the listed colours (or holes, with no colour) over a hash-chosen share of the
// opaque pixels.
class ImageEffectNoise : public ImageEffect {
public:
    explicit ImageEffectNoise(bool enabled);

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    void setDensity(float value) { density = value; }
    void setColors(const TWArray<TWRGBColor>& list) { colors = list; }
    // Clamped to 0..1; NaN gives 0.
    void setMix(float value);

    float density = 0.2f;        // a pixel is hit when its hash value is at most density^2
    TWArray<TWRGBColor> colors;  // 0..255; empty makes holes
    float mix = 1.0f;            // share of the colour in a hit pixel
};

enum DitherStyle : int32_t {
    DITHER_STYLE_25 = 0,
    DITHER_STYLE_37 = 1,
    DITHER_STYLE_50 = 2,
    DITHER_STYLE_63 = 3,
    DITHER_STYLE_75 = 4,
    DITHER_STYLE_RANDOM = 5,
    DITHER_STYLE_CUSTOM = 6,
    DITHER_STYLE_CHOOSE_FILE = 7,  // a panel command; as a stored style it does nothing
};

// An ordered (or hash-random) pattern that recolours pixels with one or two colours or cuts
// holes into the layer.
class ImageEffectDither : public ImageEffect {
public:
    explicit ImageEffectDither(bool enabled);

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    void setStyle(int value) { style = value; }
    void setRelative(bool value) { isRelative = value; }
    void setColors(const TWArray<TWRGBColor>& list) { colors = list; }
    bool usesCustomImage() const { return style == DITHER_STYLE_CUSTOM; }
    // The pattern keeps src's alpha, or the luma of src's colour when src has no alpha. A source
    // of more than MAX_PATTERN_PIXELS gives no pattern, as an unreadable file does: a pattern is a
    // tile, and a tiny file could otherwise name one of 16384 x 16384.
    void setCustomImage(const IntImage& src);
    static constexpr int64_t MAX_PATTERN_PIXELS = int64_t(1) << 22;

    // The built-in pattern of styles 0..4 as an 8-bit RGBA image (alpha 255 or 0); an empty
    // image for any other style.
    static IntImage builtInPattern(int style);

    int32_t style = DITHER_STYLE_25;
    bool isRelative = false;
    TWArray<TWRGBColor> colors;  // the first two are used
    IntImage customPattern;      // only its alpha counts
};
