#pragma once
// Colorize (tint toward one colour, keeping the shading or mixing linearly) and the four image
// adjustments (hue shift, saturation, exposure, contrast) as a layer effect.

#include "document/imageeffect.h"

constexpr int COLORIZE_STYLE_TONE = 0;
constexpr int COLORIZE_STYLE_SOLID = 1;

class ImageEffectColorize : public ImageEffect {
public:
    // Each pixel from itself alone.
    EffectReach reach(const FrameContext* ctx) const override;
    explicit ImageEffectColorize(bool enabled);

    const char* displayName() const override;
    void apply(IntImage* img, const FrameContext* ctx) override;
    ImageEffect* clone() const override;
    int typeId() const override;
};

class ImageEffectColorAdjustments : public ImageEffect {
public:
    // Each pixel from itself alone.
    EffectReach reach(const FrameContext* ctx) const override;
    explicit ImageEffectColorAdjustments(bool enabled);

    const char* displayName() const override;
    // Hue shift, saturation, exposure, contrast, always in that order. The composition calls
    // this for enabled effects only.
    void apply(IntImage* img, const FrameContext* ctx) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    // Positions of the parameters, set by the constructor.
    int32_t exposureIndex = -1;
    int32_t contrastIndex = -1;
    int32_t saturationIndex = -1;
    int32_t hueShiftIndex = -1;
};
