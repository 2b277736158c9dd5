#pragma once
// Repeat: cuts the layer's opaque content out as a tile and draws it again at regular steps,
// as a row, a column, a grid, or tiled over the whole image.

#include <cstdint>
#include <vector>

#include "document/imageeffect.h"

class ImageEffectRepeat : public ImageEffect {
public:
    explicit ImageEffectRepeat(bool enabled);

    const char* displayName() const override;
    void apply(IntImage* img, const FrameContext* ctx) override;
    ImageEffect* clone() const override;
    int typeId() const override;

    // Positions of the parameters, set by the constructor.
    int32_t spacingXIndex = -1;
    int32_t spacingYIndex = -1;
    int32_t countXIndex = -1;
    int32_t countYIndex = -1;
};

// Tile positions along one axis, in drawing order, keeping only tiles that reach into
// 0 .. extent - 1. origin is the content's first column (row), tileSize its width (height),
// step the distance between copies (never 0) and count the number of copies (0: as many as fit).
// A negative step lays the copies out towards smaller coordinates.
std::vector<int32_t> repeatPositions(int32_t origin, int32_t tileSize, int64_t step, int32_t count, int32_t extent);
