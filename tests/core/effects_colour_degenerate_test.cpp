// The remapping, automatic palette and colour effects over tiny and flat images and over values
// no editor produces but a damaged file can hold. Under the sanitizers these catch divisions by
// zero, out-of-bounds reads and undefined float-to-int conversions; the checks hold for every
// effect whatever it computes.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "core/imageeffectauto.h"
#include "core/imageeffectcolorize.h"
#include "core/imageeffectremap.h"
#include "effect_fixtures.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
const float fNaN = std::numeric_limits<float>::quiet_NaN();

// A named factory whose make builds a new configured effect for each image, so no effect object is
// reused between passes. colourOnly asks the sweep to check that the alpha bytes stay as they
// were.
struct Variant {
    std::string name;
    std::function<ImageEffect*()> make;
    bool colourOnly;  // never changes alpha
};

template <typename E>
Variant variant(std::string name, bool colourOnly, std::function<void(E&)> setup)
{
    return {name,
            [setup] {
                auto* e = new E(true);
                setup(*e);
                return static_cast<ImageEffect*>(e);
            },
            colourOnly};
}

std::vector<Variant> variants()
{
    std::vector<Variant> v;
    // These colours have NaN, components outside 0..1, plus and minus 1e300 and infinity, at alpha
    // 1 and at alpha 0.
    const std::vector<ColorRGBAd> wild = {ColorRGBAd{NaN, 2.0, -1.0, 1.0}, ColorRGBAd{1e300, -1e300, 0.5, 0.0},
                                          ColorRGBAd{Inf, 0.5, 0.5, 1.0}};
    // Sets the palette remap's match choice, tolerance, mask flag and colour list by parameter
    // name.
    auto remap = [](int mode, double t, bool mask, std::vector<ColorRGBAd> colours) {
        return [=](ImageEffectRemapPalette& e) {
            e.findParameter("match")->setChoice(mode);
            e.findParameter("tolerance")->setDouble(t);
            e.findParameter("mask")->setBool(mask);
            e.findParameter("colors")->setColorList(colours);
        };
    };
    // The match choices include -1 and INT_MAX, values a damaged file can hold, and each choice
    // gets a NaN, a huge, a minus-infinite and an empty-list setup.
    for (int mode : {-1, 0, 1, 2, 3, 4, 5, 6, INT_MAX}) {
        const std::string m = std::to_string(mode);
        v.push_back(variant<ImageEffectRemapPalette>("palette wild " + m, false, remap(mode, NaN, true, wild)));
        v.push_back(variant<ImageEffectRemapPalette>("palette huge tolerance " + m, false,
                                                     remap(mode, 1e30, false, {ColorRGBAd{0.2, 0.4, 0.6, 1.0}})));
        v.push_back(variant<ImageEffectRemapPalette>("palette negative tolerance " + m, false,
                                                     remap(mode, -Inf, true, {ColorRGBAd{0.2, 0.4, 0.6, 1.0}})));
        v.push_back(variant<ImageEffectRemapPalette>("palette empty " + m, false, remap(mode, 1.0, true, {})));
    }
    // Takes the base class so that the same setup serves both the single and the multi remap,
    // which share the tolerance and colors parameter names.
    auto pairs = [](double t, std::vector<ColorRGBAd> colours) {
        return [=](ImageEffect& e) {
            e.findParameter("tolerance")->setDouble(t);
            e.findParameter("colors")->setColorList(colours);
        };
    };
    v.push_back(variant<ImageEffectRemapColorSingle>("single wild", false, pairs(Inf, wild)));
    v.push_back(variant<ImageEffectRemapColorSingle>("single NaN", false, pairs(NaN, wild)));
    v.push_back(variant<ImageEffectRemapColorSingle>("single empty", false, pairs(1.0, {})));
    v.push_back(variant<ImageEffectRemapColorMulti>("pairs wild", false, pairs(1e300, wild)));
    v.push_back(variant<ImageEffectRemapColorMulti>("pairs NaN", false, pairs(NaN, wild)));
    v.push_back(variant<ImageEffectRemapColorMulti>("pairs empty", false, pairs(1.0, {})));

    // The level counts run from INT_MIN through 0 and 1 up to INT_MAX.
    for (int levels : {INT_MIN, 0, 1, 2, 32, INT_MAX}) {
        v.push_back(variant<ImageEffectAutoColor>("auto colour " + std::to_string(levels), true,
                                                  [levels](ImageEffectAutoColor& e) { e.levels = levels; }));
        v.push_back(variant<ImageEffectAutoGradation>(
            "gradation " + std::to_string(levels), true, [levels](ImageEffectAutoGradation& e) {
                e.levels = levels;
                // These end colours hold NaN, plus and minus 1e30, and components outside 0..255.
                e.setColors(TWRGBColor(fNaN, -1e30f, 1e30f, 0.0f), TWRGBColor(3.0f, fNaN, 400.0f, 255.0f));
            }));
    }

    auto colorize = [](int style, double amount, std::vector<ColorRGBAd> colours) {
        return [=](ImageEffectColorize& e) {
            e.findParameter("style")->setChoice(style);
            e.findParameter("amount")->setDouble(amount);
            e.findParameter("color")->setColorList(colours);
        };
    };
    // Style -1 is below the first choice index.
    for (int style : {-1, 0, 1, 2}) {
        const std::string s = std::to_string(style);
        v.push_back(variant<ImageEffectColorize>("colorize NaN " + s, true, colorize(style, NaN, wild)));
        v.push_back(variant<ImageEffectColorize>("colorize huge " + s, true, colorize(style, 1e30, wild)));
        v.push_back(variant<ImageEffectColorize>("colorize negative " + s, true,
                                                 colorize(style, -3.0, {ColorRGBAd{0.5, 0.1, 0.9, 1.0}})));
        v.push_back(variant<ImageEffectColorize>("colorize empty " + s, true, colorize(style, 0.5, {})));
    }

    auto adjust = [](double value) {
        return [=](ImageEffectColorAdjustments& e) {
            // Sets every parameter of the effect to the same value, so all adjustments see it at
            // once.
            for (TWParameter& p : *e.parameters())
                p.setDouble(value);
        };
    };
    for (double value : {NaN, -Inf, -5.0, 0.0, 100.0, 1e9, Inf})
        v.push_back(variant<ImageEffectColorAdjustments>("adjust " + std::to_string(value), true, adjust(value)));
    // The exposure and hue-shift position fields get -1 and 99, so any read through them past the
    // parameter list shows under the sanitizers.
    v.push_back(variant<ImageEffectColorAdjustments>("adjust bad positions", true, [](ImageEffectColorAdjustments& e) {
        e.exposureIndex = -1;
        e.hueShiftIndex = 99;
    }));
    return v;
}

std::vector<std::pair<const char*, IntImage>> fixtures()
{
    // The fixed seed gives the same random images on every call, and fixtures is called once per
    // variant.
    std::mt19937 rng(1);
    std::vector<std::pair<const char*, IntImage>> out;
    // An empty 0x0 image comes first, then 1x1 and 5x5 images. The ones named clear have alpha 0
    // everywhere, which the remap check at the end relies on.
    out.emplace_back("0x0", IntImage(0, 0, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8));
    out.emplace_back("1x1 clear", fx::filled(1, 1, 1, 2, 3, 0));
    out.emplace_back("1x1 white", fx::filled(1, 1, 255, 255, 255, 255));
    out.emplace_back("1x1 half", fx::filled(1, 1, 1, 2, 3, 128));
    out.emplace_back("5x5 clear", fx::filled(5, 5, 1, 2, 3, 0));
    out.emplace_back("5x5 black", fx::filled(5, 5, 0, 0, 0, 255));
    out.emplace_back("1x7", fx::randomImage(1, 7, rng, {0, 255}));
    out.emplace_back("7x1", fx::randomImage(7, 1, rng, {0, 90, 255}));
    out.emplace_back("9x9", fx::randomImage(9, 9, rng, {0, 1, 255}));
    // RGB, grey and 16-bit RGBA layouts with every byte set to 200, for which the sweep checks
    // only the size.
    IntImage rgb(3, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    std::fill(rgb.data8(), rgb.data8() + rgb.byteCount(), 200);
    out.emplace_back("rgb", rgb);
    IntImage mono(3, 2, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    std::fill(mono.data8(), mono.data8() + mono.byteCount(), 200);
    out.emplace_back("mono", mono);
    IntImage deep(3, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    std::fill(deep.data8(), deep.data8() + deep.byteCount(), 200);
    out.emplace_back("16-bit", deep);
    return out;
}

}  // namespace

TEST(ColourEffectsDegenerate, SweepOverTinyImagesAndDamagedValues)
{
    // Hundreds of tiny adjustment passes: thread start-up would dominate the run. Back to the
    // default (one thread per processor) however the test ends.
    struct SerialScope {
        // Uses one worker thread for the sweep, and the destructor restores the default even when
        // an ASSERT ends the test early.
        SerialScope() { setParallelThreadCount(1); }
        ~SerialScope() { setParallelThreadCount(0); }
    } serial;
    FrameContext ctx;
    // The context palette also holds NaN, huge and negative components, for any effect that reads
    // it.
    ctx.palette = {TWRGBColor(fNaN, 1e30f, -4.0f, 255.0f), TWRGBColor(1.0f, 2.0f, 3.0f, 255.0f)};
    for (const Variant& v : variants()) {
        for (auto& [name, source] : fixtures()) {
            // A new object for each image, owned here and freed at the end of each pass.
            std::unique_ptr<ImageEffect> e(v.make());
            // Works on a copy so that the checks below can compare against the untouched source.
            IntImage img = source;
            e->apply(&img, &ctx);
            // The effects that work in apply do not need a context.
            if (e->typeId() == 22 || e->typeId() == 4 || e->typeId() == 21)
                e->apply(&img, nullptr);
            ASSERT_EQ(img.width, source.width) << v.name << " on " << name;
            ASSERT_EQ(img.height, source.height) << v.name << " on " << name;
            // Alpha is checked only in 8-bit RGBA, where every fourth byte from index 3 is alpha.
            if (v.colourOnly && source.getBytesPerPixel() == 4 && source.getBitDepth() == IntImage::INT_IMG_8) {
                for (size_t i = 3; i < img.byteCount(); i += 4)
                    ASSERT_EQ(img.data8()[i], source.data8()[i]) << v.name << " on " << name;
            }
            // Fully transparent layers are never touched by the remapping effects.
            if (e->typeId() == 22 || e->typeId() == 9 || e->typeId() == 23) {
                // Only the fixtures named clear are fully transparent.
                if (std::string(name).find("clear") != std::string::npos) {
                    EXPECT_TRUE(fx::sameBytes(img, source)) << v.name << " on " << name;
                }
            }
        }
    }
}
