#pragma once
// The sprites the composition benchmarks stack: a picture transparent but for one square of random
// colours at a random place, its pixels opaque or empty as pixel art is.

#include <cstdint>
#include <cstring>
#include <random>

#include "tarrowind_std_core/graphics/intimage.h"

// Clears img (8-bit RGBA) and paints a size x size square of random pixels into it.
inline void paintRandomSprite(IntImage& img, std::mt19937& rng, int size)
{
    std::memset(img.data8(), 0, img.byteCount());
    const int x0 = int(rng() % unsigned(img.getWidth() - size)), y0 = int(rng() % unsigned(img.getHeight() - size));
    for (int y = y0; y < y0 + size; ++y) {
        uint8_t* p = img.data8() + img.sampleIndex(x0, y);
        for (int x = 0; x < size; ++x, p += 4) {
            const uint32_t r = rng();
            p[0] = uint8_t(r), p[1] = uint8_t(r >> 8), p[2] = uint8_t(r >> 16);
            p[3] = (r >> 24) < 200 ? 255 : 0;
        }
    }
}
