#pragma once
// Glow and drop shadow: both shade the surroundings of the layer's shape from a distance field
// of its alpha. The glow paints rings of a colour around the shape (or inside its border) in
// discrete levels; the shadow puts an offset copy of the shape, softened across its edge,
// behind the layer's pixels.

#include "document/imageeffect.h"

constexpr int GLOW_STYLE_OUTWARD = 0;
constexpr int GLOW_STYLE_INWARD = 1;

class ImageEffectGlow : public ImageEffect {
public:
    // Positions of the parameters.
    static constexpr int COLOR = 0;
    static constexpr int RADIUS = 1;
    static constexpr int DIVISIONS = 2;
    static constexpr int OPACITY = 3;
    static constexpr int FALLOFF = 4;
    static constexpr int STYLE = 5;

    explicit ImageEffectGlow(bool enabled);

    const char* displayName() const override;
    void apply(IntImage* img, const FrameContext* ctx) override;
    ImageEffect* clone() const override;
    int typeId() const override;
};

class ImageEffectShadow : public ImageEffect {
public:
    explicit ImageEffectShadow(bool enabled);

    const char* displayName() const override;
    // Version 1 stored the direction with y pointing down on screen.
    void upgradeFromVersion() override;
    void apply(IntImage* img, const FrameContext* ctx) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    // Positions of the parameters, set by the constructor.
    int32_t colorIndex = -1;
    int32_t opacityIndex = -1;
    int32_t radiusIndex = -1;
    int32_t divisionsIndex = -1;
    int32_t shadowOnlyIndex = -1;
    int32_t directionIndex = -1;
    int32_t distanceIndex = -1;
};
