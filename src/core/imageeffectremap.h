#pragma once
// Colour remapping: one colour to another (kept for old documents), a list of from/to pairs, and
// the layer's colours onto an effect palette by brightness rank, document palette position,
// colour distance or brightness distance. All work on the layer's 8-bit RGBA image and never
// touch fully transparent pixels.

#include <string>

#include "document/imageeffect.h"

constexpr int REMAP_MATCH_BRIGHTNESS_ORDER = 0;
constexpr int REMAP_MATCH_BRIGHTNESS_ORDER_FULL = 1;
constexpr int REMAP_MATCH_PALETTE_ORDER = 2;
constexpr int REMAP_MATCH_PALETTE_ORDER_FULL = 3;
constexpr int REMAP_MATCH_COLOR_DISTANCE = 4;
constexpr int REMAP_MATCH_BRIGHTNESS_DISTANCE = 5;

// Pixels within tolerance of the first colour take the second (fully opaque).
class ImageEffectRemapColorSingle : public ImageEffect {
public:
    // Each pixel from itself alone.
    EffectReach reach(const FrameContext* ctx) const override;
    explicit ImageEffectRemapColorSingle(bool enabled);

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;
};

// The colour list read as (from, to) pairs, tried in order; replacements chain, so (A to B) then
// (B to C) turns A into C.
class ImageEffectRemapColorMulti : public ImageEffect {
public:
    // Each pixel from itself alone.
    EffectReach reach(const FrameContext* ctx) const override;
    explicit ImageEffectRemapColorMulti(bool enabled);

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;
};

// Maps the layer's colours onto the effect's palette. Needs the document palette of the frame
// context, so it works in apply.
class ImageEffectRemapPalette : public ImageEffect {
public:
    // Each pixel from itself alone, but the brightness-order modes rank the layer's colours.
    EffectReach reach(const FrameContext* ctx) const override;
    explicit ImageEffectRemapPalette(bool enabled);

    const char* displayName() const override;
    void apply(IntImage* img, const FrameContext* ctx) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    // Installs the match parameter's change callback, which hides the controls the selected mode
    // does not use. The callback points at this object's own parameters: every copy of the
    // parameter list into another object must call this again.
    void bindMatchCallback();
    // Tolerance is used only by the distance modes, the mask by every mode that can leave colours
    // unmatched.
    static void onMatchChanged(const TWParameter* match, TWParameter* tolerance, TWParameter* mask);

    std::string colorsKey = "colors";
    std::string matchKey = "match";
    std::string toleranceKey = "tolerance";
    std::string maskKey = "mask";
};
