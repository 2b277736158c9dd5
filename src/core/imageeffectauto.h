#pragma once
// Automatic palettes: reduce the layer to a few colours found by k-means clustering, or split
// its brightness range into equally populated bands painted with colours between two ends.
// Both keep their values in plain fields edited by their own panels.

#include "document/imageeffect.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"

class ImageEffectAutoColor : public ImageEffect {
public:
    explicit ImageEffectAutoColor(bool enabled) : ImageEffect(enabled) {}

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    // Clamped to 1..32.
    void setLevels(int value);

    // One clustering round: every pixel joins its nearest centre (the last of equal ones), and
    // each centre moves to the mean of its members (black when it has none). img is 8-bit RGBA.
    static TWArray<TWRGBColor> kMeansStep(const IntImage* img, const TWArray<TWRGBColor>& centres);

    int32_t levels = 4;
};

class ImageEffectAutoGradation : public ImageEffect {
public:
    explicit ImageEffectAutoGradation(bool enabled) : ImageEffect(enabled) {}

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    void setColors(const TWRGBColor& first, const TWRGBColor& second);
    // Clamped to 2..16.
    void setLevels(int value);

    TWRGBColor firstColor{100.0f, 100.0f, 100.0f, 255.0f};
    TWRGBColor secondColor{200.0f, 200.0f, 200.0f, 255.0f};
    int32_t levels = 4;
};
