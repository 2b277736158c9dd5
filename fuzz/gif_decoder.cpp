// Decodes and composes arbitrary bytes as a GIF: every canvas handed to the sink must be
// readable in full.
#include "media/gifreader.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(INT_MAX))
        return 0;
    // Screens past a few million pixels are refused or merely slow; the size checks have tests.
    if (size >= 10 && size_t(data[6] | (data[7] << 8)) * size_t(data[8] | (data[9] << 8)) > 4u << 20)
        return 0;
    uint32_t sum = 0;
    GifFrameComposer composer([&](const uint32_t* pixels, int width, int height) {
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
            sum += pixels[i];
    });
    GifDecoder(data, int(size), &GifFrameComposer::callback, &composer);
    asm volatile("" : : "r"(sum));  // keeps the reads from being optimised away
    return 0;
}
