// Feeds arbitrary layer images (8-bit RGBA, RGB and grey, 16-bit RGBA) and arbitrary parameter
// values to the remapping, automatic palette, colorize and colour adjustment effects, several
// in a row, each through a clone whose source is deleted before the clone is edited and run.
// Under the sanitizers any read or write outside an image, a callback left pointing into a
// deleted effect, a division by zero or a float-to-int overflow is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/imageeffectauto.h"
#include "core/imageeffectcolorize.h"
#include "core/imageeffectremap.h"
#include "fuzz_support.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

class Reader : public FuzzReader {
public:
    using FuzzReader::FuzzReader;
    int32_t integer() { return FuzzReader::integer(40, -4); }
    ColorRGBAd colour() { return ColorRGBAd{value(), value(), value(), byte() < 200 ? 1.0 : value()}; }
    TWRGBColor colour255()
    {
        return byte() < 200 ? TWRGBColor(byte(), byte(), byte(), 255.0f)
                            : TWRGBColor(real32(), real32(), real32(), real32());
    }
};

std::vector<ColorRGBAd> colours(Reader& in)
{
    std::vector<ColorRGBAd> out(in.byte() % 9);
    for (ColorRGBAd& c : out)
        c = in.colour();
    return out;
}

ImageEffect* make(Reader& in)
{
    switch (in.byte() % 7) {
    case 0: return new ImageEffectRemapColorSingle(true);
    case 1: return new ImageEffectRemapColorMulti(true);
    case 2: return new ImageEffectRemapPalette(true);
    case 3: {
        auto* e = new ImageEffectAutoColor(true);
        e->levels = in.integer();
        return e;
    }
    case 4: {
        auto* e = new ImageEffectAutoGradation(true);
        e->setColors(in.colour255(), in.colour255());
        e->levels = in.integer();
        return e;
    }
    case 5: return new ImageEffectColorize(true);
    default: return new ImageEffectColorAdjustments(true);
    }
}

// Sets every parameter from the input, whatever its type.
void edit(ImageEffect& e, Reader& in)
{
    for (TWParameter& p : *e.parameters()) {
        switch (p.getType()) {
        case TYPE_BOOL: p.setBool(in.byte() & 1); break;
        case TYPE_DOUBLE: p.setDouble(in.value()); break;
        case TYPE_COLOR_LIST: p.setColorList(colours(in)); break;
        case TYPE_CHOICE: p.setChoice(in.byte() < 240 ? in.byte() % 7 : in.integer()); break;
        default: break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const int w = in.byte() % 40;
    const int h = in.byte() % 40;
    static const int32_t formats[] = {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_RGB,
                                      IntImage::INT_IMG_MONO};
    const int32_t format = formats[in.byte() % 4];
    const int32_t depth = in.byte() % 5 == 0 ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8;
    IntImage img(w, h, format, depth);
    for (size_t i = 0; i < img.byteCount(); ++i) {
        const uint8_t b = in.byte();
        img.data8()[i] = b < 64 ? 0 : (b < 128 ? 255 : b);
    }
    FrameContext ctx;
    for (int n = in.byte() % 6; n > 0; --n)
        ctx.palette.push_back(in.colour255());
    for (int n = 0; n < 3 && !in.empty(); ++n) {
        ImageEffect* source = make(in);
        edit(*source, in);
        std::unique_ptr<ImageEffect> copy(source->clone());
        delete source;
        if (in.byte() & 1)
            edit(*copy, in);
        copy->apply(&img, &ctx);
    }
    return 0;
}
