// Feeds arbitrary 8-bit layer images and arbitrary parameter values (NaN, infinities, huge and
// negative numbers included) to the palette, colour-key, partial-alpha, glow, shadow and ground
// shadow effects, applying several in a row. Under the sanitizers any read or write outside an
// image, division by zero or float-to-int overflow is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/imageeffectglow.h"
#include "core/imageeffectgroundshadow.h"
#include "core/imageeffectpalette.h"
#include "fuzz_support.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Narrows the shared reader's ranges for these effects: integers mostly fall in -2 .. 21, since
// FuzzReader::integer(24, -2) maps a byte b to b % 24 - 2, and occasionally take any 32-bit value.
class Reader : public FuzzReader {
public:
    using FuzzReader::FuzzReader;
    int32_t integer() { return FuzzReader::integer(24, -2); }
    // Each channel takes its own value(), so a colour is mostly within 0 .. 1.275 per channel and
    // now and then carries NaN or an infinity.
    ColorRGBAd colour() { return ColorRGBAd{value(), value(), value(), value()}; }
};

std::vector<ColorRGBAd> colours(Reader& in)
{
    std::vector<ColorRGBAd> out(in.byte() % 4);
    for (ColorRGBAd& c : out)
        c = in.colour();
    return out;
}

ImageEffect* effect(Reader& in)
{
    // Cases 1 and 2 lead to the same branch, so colour keying gets two of the seven selector
    // values and selector 6 falls to the default.
    switch (in.byte() % 7) {
    case 0: {
        auto* e = new ImageEffectRestrictPalette(in.byte() & 1);
        TWArray<TWRGBColor> main, remap;
        // value() * 255 maps the usual 0 .. 1.275 to 0 .. 325, so channels above 255 are fed as
        // well as the rare non-finite ones, while alpha stays opaque.
        for (int n = in.byte() % 4; n > 0; --n)
            main.append(
                TWRGBColor(float(in.value() * 255.0), float(in.value() * 255.0), float(in.value() * 255.0), 255.0f));
        for (int n = in.byte() % 4; n > 0; --n)
            remap.append(
                TWRGBColor(float(in.value() * 255.0), float(in.value() * 255.0), float(in.value() * 255.0), 255.0f));
        e->setMainColors(main);
        e->setRemapColors(remap);
        e->setDoRemap(in.byte() & 1);
        return e;
    }
    case 1:
    case 2: {
        ImageEffect* e = in.byte() & 1 ? static_cast<ImageEffect*>(new ImageEffectColorKey(true))
                                       : static_cast<ImageEffect*>(new ImageEffectRestrictPaletteTolerance(true));
        e->findParameter("colors")->setColorList(colours(in));
        e->findParameter("tolerance")->setDouble(in.value());
        // Only the mask parameter is looked up with a null check, so this branch runs with either
        // effect whether or not it has that parameter.
        if (TWParameter* mask = e->findParameter("mask"))
            mask->setBool(in.byte() & 1);
        return e;
    }
    case 3: return new ImageEffectAlphaFullOrNone(true);
    case 4: {
        auto* e = new ImageEffectGlow(true);
        std::vector<TWParameter>& p = *e->parameters();
        p[ImageEffectGlow::COLOR].setColorList(colours(in));
        p[ImageEffectGlow::RADIUS].setInt(in.integer());
        p[ImageEffectGlow::DIVISIONS].setDouble(in.value());
        p[ImageEffectGlow::OPACITY].setDouble(in.value());
        p[ImageEffectGlow::FALLOFF].setDouble(in.value() * 2.0);
        p[ImageEffectGlow::STYLE].setChoice(in.byte() % 3);
        return e;
    }
    case 5: {
        auto* e = new ImageEffectShadow(true);
        std::vector<TWParameter>& p = *e->parameters();
        p[size_t(e->colorIndex)].setColorList(colours(in));
        p[size_t(e->radiusIndex)].setInt(in.integer());
        p[size_t(e->divisionsIndex)].setDouble(in.value());
        p[size_t(e->opacityIndex)].setDouble(in.value());
        p[size_t(e->shadowOnlyIndex)].setBool(in.byte() & 1);
        p[size_t(e->directionIndex)].setPoint2D(Point2f{float(in.value() - 0.5), float(in.value() - 0.5)});
        p[size_t(e->distanceIndex)].setDouble(in.value() * 10.0);
        // The version is set after every parameter, so upgradeFromVersion runs over the fuzzed
        // values, for versions 0, 1 and 2.
        e->setVersion(in.byte() % 3);
        e->upgradeFromVersion();
        return e;
    }
    default: {
        auto* e = new ImageEffectGroundShadow(true);
        for (const char* key : {"opacity", "widthscale", "height", "offsetx", "offsety"})
            e->findParameter(key)->setDouble(in.value());
        // C++ remainder keeps the sign, so when integer() returns an arbitrary 32-bit value the
        // soft radius still lands in -63 .. 63.
        e->findParameter("softradius")->setInt(in.integer() % 64);
        return e;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const int w = in.byte() % 48;
    const int h = in.byte() % 48;
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (size_t i = 0; i < img.byteCount(); ++i) {
        const uint8_t b = in.byte();
        // Bytes below 64 become 0 and 64 .. 127 become 255, so fully clear and fully opaque
        // samples are common: 30 gives 0, 100 gives 255, 200 stays 200.
        img.data8()[i] = b < 64 ? 0 : (b < 128 ? 255 : b);
    }
    FrameContext ctx;
    // Up to three effects run on the same image, each seeing what the previous one wrote, and no
    // further effect is built once the input is used up.
    for (int n = 0; n < 3 && !in.empty(); ++n) {
        std::unique_ptr<ImageEffect> e(effect(in));
        // The clone is what runs, so cloning is exercised on every effect built.
        std::unique_ptr<ImageEffect> copy(e->clone());
        copy->apply(&img, &ctx);
    }
    return 0;
}
