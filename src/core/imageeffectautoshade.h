#pragma once
// Automatic shading in bands: the opaque shape is divided into as many bands as there are
// listed colours, and each band is tone-blended with its colour. Round bands follow the outline
// inward (inner bands pushed toward the light); directional bands are stripes across the shape.

#include <cstdint>

#include "document/imageeffect.h"

enum AutoshadeStyle : int32_t {
    AUTOSHADE_STYLE_ROUND = 0,
    AUTOSHADE_STYLE_DIRECTIONAL = 1,
};

class ImageEffectAutoshade : public ImageEffect {
public:
    explicit ImageEffectAutoshade(bool enabled);

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;
};
