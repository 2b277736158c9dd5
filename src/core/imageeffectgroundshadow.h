#pragma once
// Ground shadow: a flat black ellipse near the bottom of the image, as wide as the layer's
// content (or narrower or wider), optionally softened by a glow, with the content drawn over it.

#include "document/imageeffect.h"

class ImageEffectGroundShadow : public ImageEffect {
public:
    explicit ImageEffectGroundShadow(bool enabled);

    const char* displayName() const override;
    // Softening runs a glow, which is handed ctx unchanged.
    void apply(IntImage* img, const FrameContext* ctx) override;
    ImageEffect* clone() const override;
    int typeId() const override;
};
