#pragma once
// Picture buffers the layer-tree composition keeps in the document between frames.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarrowind_std_core/graphics/intimage.h"

// A picture and what is known of its content: outside `used` every sample is 0, outside
// `opaque` every alpha is 0 (opaque lies within used, except for the output image, whose colours
// outside `opaque` are the caller's).
struct RenderSurface {
    IntImage own;
    IntImage* image = &own;
    IntRect used;
    IntRect opaque;

    RenderSurface() = default;
    RenderSurface(const RenderSurface&) = delete;
    RenderSurface& operator=(const RenderSurface&) = delete;
};

struct RenderLevel {
    RenderSurface picture;
    RenderSurface children;
    std::vector<uint8_t> mask;  // 1 where the parent's picture has alpha, over maskRect
    IntRect maskRect;
};

struct RenderScratch {
    std::vector<std::unique_ptr<RenderLevel>> levels;  // by nesting depth; stable addresses
    IntImage work;
    bool busy = false;

    RenderLevel& level(size_t depth)
    {
        while (levels.size() <= depth)
            levels.push_back(std::make_unique<RenderLevel>());
        return *levels[depth];
    }
};

