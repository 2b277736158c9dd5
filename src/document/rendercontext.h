#pragma once
// Records that carry a composition's settings: from the caller to the layer-tree composition
// (FrameTime, RenderParams) and from the composition to each layer effect call (FrameContext).
// Plain values; the palettes are copies, so an effect sees the palette as it stood when the
// composition started.

#include <cstdint>
#include <vector>

#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twcolor.h"

class DocumentLayer;

// The frame to render: frame i at i / framesPerSecond seconds, or (-1, 0) for every layer at
// its own current frame.
struct FrameTime {
    int32_t frame = -1;
    float seconds = 0.0f;
};

// The document's sizes and a copy of its palette, built by the caller of a composition.
struct RenderParams {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixWidth = 0;
    int32_t pixHeight = 0;
    std::vector<TWRGBColor> palette;
};

// What one effect call receives. Built by the composition for the call and dropped afterwards;
// an effect keeps nothing of it.
struct FrameContext {
    int32_t effectIndex = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixWidth = 0;
    int32_t pixHeight = 0;
    MatrixOld layerMatrix;  // unscaled for frame transforms, scaled to the picture for the pass
    int32_t frame = -1;
    float seconds = 0.0f;
    const DocumentLayer* layer = nullptr;  // carried only
    std::vector<TWRGBColor> palette;

    FrameContext() = default;
    // Sizes and palette from the render parameters, frame and seconds from the frame time.
    FrameContext(int32_t index, const RenderParams& params, const MatrixOld& matrix, FrameTime time,
                 const DocumentLayer* layer)
        : effectIndex(index), width(params.width), height(params.height), pixWidth(params.pixWidth),
          pixHeight(params.pixHeight), layerMatrix(matrix), frame(time.frame), seconds(time.seconds),
          layer(layer), palette(params.palette)
    {
    }
};
