#pragma once
// Random pixels for the randomized composition tests: a third clear, a third opaque, a third of
// any alpha, so every branch of the blending (skip, copy, mix) is taken.

#include <algorithm>
#include <cstdint>
#include <random>

#include "tarrowind_std_core/graphics/intimage.h"

// Fills the columns [x0, x1) of the rows [y0, y1), clipped to the image.
inline void fillRandom(std::mt19937& rng, IntImage& img, int x0, int y0, int x1, int y1)
{
    for (int y = std::max(0, y0); y < std::min(img.getHeight(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.getWidth(), x1); ++x) {
            const unsigned kind = rng() % 3;
            const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
            const uint8_t p[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), a};
            img.setPixel8(x, y, p);
        }
}
