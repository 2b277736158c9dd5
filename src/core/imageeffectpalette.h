#pragma once
// Per-pixel palette effects: the legacy palette restriction, palette restriction with a
// tolerance and mask, colour keys, and the removal of partial transparency. Each works in place
// in applyPixels on the layer's 8-bit RGBA image and leaves other layouts unchanged.

#include "document/imageeffect.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"

// Legacy palette restriction: every pixel's colour becomes its nearest main colour, or the remap
// colour at that colour's index. Kept for documents that hold it; its values are plain fields.
class ImageEffectRestrictPalette : public ImageEffect {
public:
    // Each pixel from itself alone.
    EffectReach reach(const FrameContext* ctx) const override;
    explicit ImageEffectRestrictPalette(bool enabled);

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    void setMainColors(const TWArray<TWRGBColor>& colors) { mainColors = colors; }
    void setRemapColors(const TWArray<TWRGBColor>& colors) { remapColors = colors; }
    void setDoRemap(int remap) { doRemap = remap; }

    TWArray<TWRGBColor> mainColors;
    TWArray<TWRGBColor> remapColors;
    int32_t doRemap = 0;
};

// Palette restriction with a tolerance: pixels near enough to a listed colour take it (fully
// opaque); the others are kept, or made transparent when "mask" is set.
class ImageEffectRestrictPaletteTolerance : public ImageEffect {
public:
    // Each pixel from itself alone.
    EffectReach reach(const FrameContext* ctx) const override;
    explicit ImageEffectRestrictPaletteTolerance(bool enabled);

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;
};

// Makes pixels within tolerance of any key colour transparent; colour samples stay.
class ImageEffectColorKey : public ImageEffect {
public:
    // Each pixel from itself alone.
    EffectReach reach(const FrameContext* ctx) const override;
    explicit ImageEffectColorKey(bool enabled);

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;
};

// Alpha 127 and above becomes 255, the rest 0.
class ImageEffectAlphaFullOrNone : public ImageEffect {
public:
    // Each pixel from itself alone.
    EffectReach reach(const FrameContext* ctx) const override;
    explicit ImageEffectAlphaFullOrNone(bool enabled) : ImageEffect(enabled) {}

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;
};
