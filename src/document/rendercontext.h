#pragma once
// Records that carry a composition's settings: from the caller to the layer-tree composition
// (FrameTime, RenderParams) and from the composition to each layer effect call (FrameContext).
// Plain values; the palettes are copies, so an effect sees the palette as it stood when the
// composition started.

#include <algorithm>
#include <atomic>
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

// The particle work one composition may do, shared by all its particle passes (pixels drawn, and
// a share for every particle computed): FRAME_WORK, or WORK_PER_FRAME_PIXEL times the frame,
// whichever is more. Each pass also keeps to the same amount on its own, so a pass outside a
// composition is bounded too. Stacked effects and many layers cannot multiply the work of a frame.
struct ParticleBudget {
    static constexpr int64_t FRAME_WORK = int64_t(1) << 26;
    static constexpr int64_t WORK_PER_FRAME_PIXEL = 16;
    static int64_t forFrame(int64_t framePixels) { return std::max(FRAME_WORK, WORK_PER_FRAME_PIXEL * framePixels); }

    explicit ParticleBudget(int64_t amount) : left(amount) {}
    // Takes amount when that much is left; false, taking nothing, otherwise.
    bool take(int64_t amount)
    {
        int64_t now = left.load(std::memory_order_relaxed);
        while (now >= amount)
            if (left.compare_exchange_weak(now, now - amount, std::memory_order_relaxed))
                return true;
        return false;
    }
    int64_t remaining() const { return left.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> left;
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
    ParticleBudget* particleBudget = nullptr;  // the composition's; null outside one

    FrameContext() = default;
    // Sizes and palette from the render parameters, frame and seconds from the frame time.
    FrameContext(int32_t index, const RenderParams& params, const MatrixOld& matrix, FrameTime time,
                 const DocumentLayer* layer)
        : effectIndex(index), width(params.width), height(params.height), pixWidth(params.pixWidth),
          pixHeight(params.pixHeight), layerMatrix(matrix), frame(time.frame), seconds(time.seconds), layer(layer),
          palette(params.palette)
    {
    }
};
