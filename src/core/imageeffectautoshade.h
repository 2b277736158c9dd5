#pragma once
// Automatic shading in bands: the opaque shape is divided into as many bands as there are
// listed colours, and each band is tone-blended with its colour. Round bands follow the outline
// inward (inner bands pushed toward the light); directional bands are stripes across the shape.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/imageeffect.h"
#include "tarrowind_std_core/graphics/intimage.h"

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

// The round style's light shift (exposed for tests and benchmarks). a is the ring map (0
// transparent, 1 .. rings the step distance to the nearest transparent pixel, 0xFFFFFFFF
// unreached), b starts as its copy and ends with every opaque pixel at 1 or at the highest step
// j = 2 .. rings + 1 whose shift by j x (vx, -vy) x sqrt(2) from a pixel of ring >= j lands on it.
// Returns the number of (pixel, step) pairs looked at, a small multiple of the pixels.
size_t autoshadeShiftTowardLight(const std::vector<uint32_t>& a, std::vector<uint32_t>& b, int w, int h, int rings,
                                 float vx, float vy);
// The same over a window of a larger picture that holds every opaque pixel: a and b cover the
// window (row by row), positions are the picture's, and shifts landing outside the window (on
// transparent pixels or outside the picture) mark nothing. Equal, inside the window, to the
// shift over the whole picture.
size_t autoshadeShiftTowardLight(const std::vector<uint32_t>& a, std::vector<uint32_t>& b, const IntRect& window,
                                 int rings, float vx, float vy);
