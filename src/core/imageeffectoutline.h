#pragma once
// Pixel-exact outlines around the opaque shape of a layer, or rings eaten into it from its
// edge: one ring per listed colour, each ring found on the layer as the previous rings left it.

#include <cstdint>

#include "document/imageeffect.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/graphics/intimage.h"

enum OutlineStyle : int32_t {
    OUTLINE_STYLE_FULL = 0,         // outside, 8 neighbours
    OUTLINE_STYLE_SMOOTH = 1,       // outside, 4 neighbours
    OUTLINE_STYLE_INNER_TONE = 2,   // inside, tone-blended into the shape
    OUTLINE_STYLE_INNER_COLOR = 3,  // inside, flat colour
};

// What one ring's row loop reads and writes. The layer and the accumulated mask stay unchanged
// during the loop; each row writes only its own row of the ring image and the ring mask.
struct OutlineRing {
    TWRGBColor colour;  // 0..255
    int32_t style = OUTLINE_STYLE_SMOOTH;
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* layer = nullptr;  // 8-bit RGBA
    bool useMask = false;
    const uint8_t* accumulated = nullptr;  // one byte per pixel, 1 on earlier rings
    uint8_t* ringMask = nullptr;           // one byte per pixel, set to 1 on this ring
    size_t stride = 0;                     // width x 4 bytes
    uint8_t* ring = nullptr;               // 8-bit RGBA ring image
    int32_t x0 = 0;                        // the columns looked at: x0 to x1 - 1 (x1 < 0: all)
    int32_t x1 = -1;
};

class ImageEffectOutline : public ImageEffect {
public:
    // One pixel per ring (per colour of the list).
    EffectReach reach(const FrameContext* ctx) const override;
    explicit ImageEffectOutline(bool enabled);

    const char* displayName() const override;
    void applyPixels(IntImage* img, int effectIndex, int width, int height, const MatrixOld* layerMatrix) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    // The row body of a ring's parallel loop; the pixels of the row it put on the ring.
    static int ringRow(const OutlineRing& ring, int y);
    // The pixels every ring row has looked at so far, on every thread: the work rings cost, for
    // tests.
    static int64_t ringPixelsLookedAt();
};
