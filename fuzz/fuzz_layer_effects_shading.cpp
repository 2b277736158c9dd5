// Feeds arbitrary 8-bit layer images and arbitrary settings (NaN, infinities, huge and negative
// numbers included) to the noise, dither, outline, gradient and autoshade effects, several in a
// row. Under the sanitizers any read or write outside an image, division by zero or
// float-to-int overflow is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/imageeffectautoshade.h"
#include "core/imageeffectdither.h"
#include "core/imageeffectgradient.h"
#include "core/imageeffectoutline.h"
#include "fuzz_support.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

class Reader : public FuzzReader {
public:
    using FuzzReader::FuzzReader;
    // Integers mostly fall in -2 .. 9, so negative values reach the choice, style and index
    // settings, and occasionally take any 32-bit value.
    int32_t integer() { return FuzzReader::integer(12, -2); }
    ColorRGBAd colour() { return ColorRGBAd{value(), value(), value(), value()}; }
    // Each coordinate is value() * 2 - 1, mostly -1 .. 1.55, so angles point every way and can
    // also be zero-length or non-finite.
    Point2f point() { return Point2f{float(value() * 2.0 - 1.0), float(value() * 2.0 - 1.0)}; }
};

std::vector<ColorRGBAd> colours(Reader& in)
{
    std::vector<ColorRGBAd> out(in.byte() % 5);
    for (ColorRGBAd& c : out)
        c = in.colour();
    return out;
}

TWArray<TWRGBColor> fieldColours(Reader& in)
{
    TWArray<TWRGBColor> out;
    for (int n = in.byte() % 4; n > 0; --n)
        out.append(TWRGBColor(float(in.value() * 255.0), float(in.value() * 255.0), float(in.value() * 255.0),
                              float(in.value() * 255.0)));
    return out;
}

IntImage pattern(Reader& in)
{
    // A custom dither pattern of 0 .. 5 by 0 .. 5 pixels, RGB or RGBA, so empty and one-pixel
    // patterns occur.
    const int w = in.byte() % 6, h = in.byte() % 6;
    IntImage img(w, h, in.byte() & 1 ? IntImage::INT_IMG_RGB : IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (size_t i = 0; i < img.byteCount(); ++i)
        img.data8()[i] = in.byte();
    return img;
}

ImageEffect* effect(Reader& in)
{
    switch (in.byte() % 5) {
    case 0: {
        auto* e = new ImageEffectNoise(true);
        e->setDensity(float(in.value()));
        e->setMix(float(in.value()));
        e->setColors(fieldColours(in));
        return e;
    }
    case 1: {
        auto* e = new ImageEffectDither(true);
        e->setStyle(in.integer());
        e->setRelative(in.byte() & 1);
        e->setColors(fieldColours(in));
        e->setCustomImage(pattern(in));
        return e;
    }
    case 2: {
        auto* e = new ImageEffectOutline(true);
        e->findParameter("colors")->setColorList(colours(in));
        e->findParameter("style")->setChoice(in.integer());
        e->findParameter("outlineonly")->setBool(in.byte() & 1);
        return e;
    }
    case 3: {
        auto* e = new ImageEffectGradient(true);
        e->findParameter("colors")->setColorList(colours(in));
        e->findParameter("angle")->setPoint2D(in.point());
        e->findParameter("steps")->setDouble(in.value());
        e->findParameter("bias")->setDouble(in.value() * 2.0);
        e->findParameter("blend")->setDouble(in.value());
        e->findParameter("blendmode")->setChoice(in.integer());
        // The version is set after the parameters, so upgradeFromVersion sees the fuzzed values
        // for each of versions 0 .. 2.
        e->setVersion(in.byte() % 3);
        e->upgradeFromVersion();
        return e;
    }
    default: {
        auto* e = new ImageEffectAutoshade(true);
        e->findParameter("colors")->setColorList(colours(in));
        e->findParameter("style")->setChoice(in.integer());
        e->findParameter("angle")->setPoint2D(in.point());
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
        // Bytes below 64 become 0 and 64 .. 127 become 255, pushing many samples to the ends of
        // the range: 10 gives 0, 90 gives 255, 180 stays 180.
        img.data8()[i] = b < 64 ? 0 : (b < 128 ? 255 : b);
    }
    FrameContext ctx;
    for (int n = 0; n < 3 && !in.empty(); ++n) {
        // The frame's effect index is fuzzed anew for each effect, mostly -2 .. 9, so negative
        // indices reach the effects too.
        ctx.effectIndex = in.integer();
        std::unique_ptr<ImageEffect> e(effect(in));
        // Only the clone is applied, so cloning runs for each effect built.
        std::unique_ptr<ImageEffect> copy(e->clone());
        copy->apply(&img, &ctx);
    }
    return 0;
}
