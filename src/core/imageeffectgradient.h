#pragma once
// Gradient map: a stepped colour gradient laid across the opaque pixels of a layer along a
// direction, stretched so the layer's content spans the whole gradient, shifted by a bias curve
// and blended into the pixels with one of the blend modes.

#include <cstdint>

#include "document/imageeffect.h"
#include "tarrowind_std_core/data/twcolor.h"

class ImageEffectGradient : public ImageEffect {
public:
    explicit ImageEffectGradient(bool enabled);

    const char* displayName() const override;
    // Version 1 stored the number of intermediate colours in "steps"; it becomes the slider
    // value that maps to the same count.
    void upgradeFromVersion() override;
    void apply(IntImage* img, const FrameContext* ctx) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    // Intermediate colours per pair for a "steps" value.
    int32_t stepCount(double steps) const;
    // Palette entry e (0 .. P - 1) of the colours with count intermediate colours per pair,
    // components 0..255.
    static TWRGBColor paletteEntry(const TWRGBColor* colours, int n, int64_t count, int64_t e);

    float stepsScale = 1000.0f;
    float stepsExponent = 4.0f;
    int32_t colorsIndex = -1;
    int32_t angleIndex = -1;
    int32_t stepsIndex = -1;
    int32_t biasIndex = -1;
    int32_t blendIndex = -1;
    int32_t blendModeIndex = -1;
};
