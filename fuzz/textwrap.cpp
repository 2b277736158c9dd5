// Arbitrary bytes as text: decoding, wrapping to a width taken from the input, and drawing
// each line into a small image must neither crash nor write outside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/twtypeengine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once and reused for every input; rotation is the only setting changed, overwritten for
    // each input.
    static TWTypeEngine* engine = [] {
        auto* e = new TWTypeEngine;
        e->fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        e->familyName = "DejaVu Sans";
        e->styleName = "Book";
        e->size = 9;
        return e;
    }();
    if (size < 4)
        return 0;
    uint8_t control[4];
    std::memcpy(control, data, 4);
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    // Control bytes: 0 sets the wrap width 0 .. 255, 1 the first baseline -100 .. 155, 2 a
    // rotation in 45-degree steps, and 3 the image format, depth, fill alpha and the last drawing
    // flag.
    engine->rotation = (control[2] % 8) * 45.0;
    std::vector<float> widths;
    const std::vector<std::string> lines = engine->wrapText(text, float(control[0]), &widths);
    // Wrapping must give one width per line and at least one line, even for empty text.
    if (lines.size() != widths.size() || lines.empty())
        __builtin_trap();
    IntImage image(33, 17, control[3] & 1 ? IntImage::INT_IMG_RGBA : IntImage::INT_IMG_RGB,
                   control[3] & 2 ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8);
    image.fill(ColorRGBAd{0, 0, 0, control[3] & 4 ? 0.5 : 1.0}, false);
    float y = float(int(control[1]) - 100);
    for (const std::string& line : lines) {
        if (image.bitDepth == IntImage::INT_IMG_8)
            engine->drawGlyphs8(image.data8(), image.width, image.height, image.bytesPerPixel, line, -3, y,
                                control[3] & 8);
        else
            engine->drawGlyphs16(image.data16(), image.width, image.height, image.bytesPerPixel, line, -3, y,
                                 control[3] & 8);
        y += 10;
        if (lines.size() > 20)
            break;
    }
    return 0;
}
