// Noise, dither, outline, gradient and autoshade over degenerate images and values that only a
// damaged file can hold. Under the sanitizers these catch out-of-bounds access (negative pattern
// remainders, three-sample buffers read as four), divisions by zero and undefined float-to-int
// conversions; the assertions check that empty layers gain nothing.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "core/imageeffectautoshade.h"
#include "core/imageeffectdither.h"
#include "core/imageeffectgradient.h"
#include "core/imageeffectoutline.h"
#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace effects_shading_degenerate_test {

namespace {

// A quiet NaN and infinities are passed straight to setters and fields, so every effect meets
// non-finite values that only a damaged file could hold.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const float fNaN = std::numeric_limits<float>::quiet_NaN();
const float fInf = std::numeric_limits<float>::infinity();

using Fixture = fx::DegenerateFixture;

// The generator has a fixed seed, so each call returns the same fixtures; the test calls this once
// per variant and gets a fresh copy of the list each time.
std::vector<Fixture> fixtures()
{
    std::mt19937 rng(2);
    std::vector<Fixture> out = fx::degenerateFixtures(rng);
    IntImage corner = fx::filled(9, 6, 9, 9, 9, 0);
    fx::set(corner, 8, 5, 9, 9, 9, 255);  // relative patterns start far from the corner
    // The third field is false, so this layer counts as not empty: its only visible pixel is at
    // (8, 5), and the emptiness checks do not apply to it.
    out.push_back({"content in the far corner", corner, false});
    return out;
}

// A name for failure messages, a factory that builds a freshly configured effect for each
// application, and a flag that turns off the byte-for-byte check on empty fixtures.
struct Variant {
    std::string name;
    std::function<ImageEffect*()> make;
    bool touchesEmpty;  // may change the colour samples of fully transparent pixels
};

// Builds E with the constructor argument true and runs setup on it; the factory hands back a new
// object that the caller owns, and the test wraps it in a unique_ptr at once.
template <typename E>
Variant variant(std::string name, std::function<void(E&)> setup, bool touchesEmpty = false)
{
    return {name,
            [setup] {
                auto* e = new E(true);
                setup(*e);
                return static_cast<ImageEffect*>(e);
            },
            touchesEmpty};
}

// The first colour mixes NaN, huge negative, huge positive and infinite components; the second is
// ordinary, so an effect that picks colours by index meets both kinds.
TWArray<TWRGBColor> wildColours()
{
    TWArray<TWRGBColor> out;
    out.append(TWRGBColor(fNaN, -1e9f, 1e9f, fInf));
    out.append(TWRGBColor(3.0f, 4.0f, 5.0f, 255.0f));
    return out;
}

std::vector<Variant> variants()
{
    std::vector<Variant> v;
    using N = ImageEffectNoise;
    v.push_back(variant<N>("noise defaults", [](N&) {}));
    // An empty colour list combined with full density, so every pixel that is chosen has no colour
    // to take.
    v.push_back(variant<N>("noise holes", [](N& n) {
        n.setColors({});
        n.setDensity(1.0f);
    }));
    v.push_back(variant<N>("noise wild", [](N& n) {
        n.setColors(wildColours());
        n.setDensity(fNaN);
        n.mix = fInf;  // bypasses the setter, as a damaged reader might
    }));
    // A density far above any meaningful fraction, to test how the density is scaled.
    v.push_back(variant<N>("noise huge density", [](N& n) { n.setDensity(1e30f); }));

    using D = ImageEffectDither;
    // Styles from -1 to 8 are swept, each with and without relative placement, and each gets the
    // wild colours and a 3 x 5 custom pattern whose alpha is 77.
    for (int style = -1; style <= 8; ++style)
        for (bool relative : {false, true})
            v.push_back(variant<D>(
                "dither style " + std::to_string(style) + (relative ? " relative" : ""),
                [style, relative](D& d) {
                    d.setStyle(style);
                    d.setRelative(relative);
                    d.setColors(wildColours());
                    IntImage pattern = fx::filled(3, 5, 0, 0, 0, 77);
                    d.setCustomImage(pattern);
                },
                true));
    // The custom style with no pattern image set.
    v.push_back(variant<D>("dither custom without image", [](D& d) { d.setStyle(DITHER_STYLE_CUSTOM); }));

    using O = ImageEffectOutline;
    // Styles from -1 to 4, each with and without outline-only, with one colour that holds NaN and
    // out-of-range components.
    for (int style = -1; style <= 4; ++style)
        for (bool only : {false, true})
            v.push_back(variant<O>(
                "outline style " + std::to_string(style) + (only ? " only" : ""),
                [style, only](O& o) {
                    o.findParameter("style")->setChoice(style);
                    o.findParameter("outlineonly")->setBool(only);
                    o.findParameter("colors")->setColorList(
                        {ColorRGBAd{NaN, -2.0, 1e300, 0.5}, ColorRGBAd{0, 0, 0, 1}});
                },
                only));  // outline-only replaces the layer by the ring image, transparent black included
    v.push_back(variant<O>("outline no colours", [](O& o) { o.findParameter("colors")->setColorList({}); }));

    using G = ImageEffectGradient;
    // Returns a setup that writes all five gradient parameters, so one line per case can vary them
    // together.
    auto gradient = [](double steps, double bias, double blend, int mode, Point2f angle) {
        return [=](G& g) {
            g.findParameter("steps")->setDouble(steps);
            g.findParameter("bias")->setDouble(bias);
            g.findParameter("blend")->setDouble(blend);
            g.findParameter("blendmode")->setChoice(mode);
            g.findParameter("angle")->setPoint2D(angle);
        };
    };
    v.push_back(variant<G>("gradient defaults", [](G&) {}));
    v.push_back(variant<G>("gradient NaN", gradient(NaN, NaN, NaN, -4, {fNaN, fNaN})));
    v.push_back(variant<G>("gradient huge", gradient(1e300, 1e300, 1e300, 1000, {fInf, -fInf})));
    v.push_back(variant<G>("gradient negative", gradient(-1.0, -1.0, -1.0, 11, {0.0f, 0.0f})));
    v.push_back(variant<G>("gradient no colours", [](G& g) { g.findParameter("colors")->setColorList({}); }));
    // 300 colours with steps at 1, each colour with a NaN red component.
    v.push_back(variant<G>("gradient many colours", [](G& g) {
        g.findParameter("steps")->setDouble(1.0);
        g.findParameter("colors")->setColorList(std::vector<ColorRGBAd>(300, ColorRGBAd{NaN, 0.5, 2.0, 1.0}));
    }));

    using A = ImageEffectAutoshade;
    // Four styles, each with four light directions: zero, a normal direction, one with a NaN
    // component, and one with huge components.
    for (int style = -1; style <= 2; ++style)
        for (Point2f angle : {Point2f{0.0f, 0.0f}, Point2f{-0.3f, 0.3f}, Point2f{fNaN, 1.0f}, Point2f{1e30f, -1e30f}})
            v.push_back(variant<A>("autoshade style " + std::to_string(style), [style, angle](A& a) {
                a.findParameter("style")->setChoice(style);
                a.findParameter("angle")->setPoint2D(angle);
            }));
    v.push_back(variant<A>("autoshade no colours", [](A& a) { a.findParameter("colors")->setColorList({}); }));
    v.push_back(variant<A>("autoshade wild colours", [](A& a) {
        a.findParameter("colors")->setColorList({ColorRGBAd{NaN, -1.0, 1e300, 1.0}});
    }));
    return v;
}

}  // namespace

// For each variant: apply it to every fixture, then to RGB, mono and 16-bit RGBA buffers. Size
// must never change, empty layers must stay invisible, and layouts other than 8-bit RGBA must come
// back byte for byte.
TEST(EffectsShadingDegenerate, SweepOverTinyAndFlatImagesAndDamagedValues)
{
    FrameContext ctx;
    for (const Variant& v : variants()) {
        for (Fixture& f : fixtures()) {
            std::unique_ptr<ImageEffect> e(v.make());
            IntImage img = f.img;
            // The effect works on a copy, so f.img stays the reference for the comparisons below.
            e->apply(&img, &ctx);
            ASSERT_EQ(img.width, f.img.width) << v.name << " on " << f.name;
            ASSERT_EQ(img.height, f.img.height) << v.name << " on " << f.name;
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    if (f.empty && fx::alpha(img, x, y) != 0)
                        ADD_FAILURE() << v.name << " on " << f.name << " made a pixel visible";
            // Even an effect that leaves every pixel transparent may still rewrite colour samples,
            // so the byte check applies only to variants that declare they leave transparent
            // pixels alone.
            if (f.empty && !v.touchesEmpty) {
                EXPECT_TRUE(fx::sameBytes(img, f.img)) << v.name << " on " << f.name;
            }
        }
        // Other layouts are left alone: a three-sample buffer read as four would overrun.
        for (auto fmt : {IntImage::INT_IMG_RGB, IntImage::INT_IMG_MONO}) {
            std::unique_ptr<ImageEffect> e(v.make());
            // A 3 x 2 8-bit buffer with every byte set to 200, so any write to it shows.
            IntImage img(3, 2, fmt, IntImage::INT_IMG_8);
            std::fill(img.data8(), img.data8() + img.byteCount(), 200);
            const IntImage before = img;
            e->apply(&img, &ctx);
            EXPECT_TRUE(fx::sameBytes(img, before)) << v.name;
        }
        std::unique_ptr<ImageEffect> e(v.make());
        // 16-bit RGBA is also expected to stay unchanged.
        IntImage deep(3, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
        std::fill(deep.data8(), deep.data8() + deep.byteCount(), 200);
        const IntImage before = deep;
        e->apply(&deep, &ctx);
        EXPECT_TRUE(fx::sameBytes(deep, before)) << v.name;
    }
}

// For each of the five effect classes: frameTransforms must return the array it was given and
// leave it empty, and a clone must carry the type, version, disabled flag, a non-empty display
// name and the same number of parameters.
TEST(EffectsShadingDegenerate, FrameTransformsAreEmptyAndClonesKeepVersion)
{
    FrameContext ctx;
    std::vector<std::unique_ptr<ImageEffect>> all;
    all.emplace_back(new ImageEffectNoise(true));
    all.emplace_back(new ImageEffectDither(true));
    all.emplace_back(new ImageEffectOutline(true));
    all.emplace_back(new ImageEffectGradient(true));
    all.emplace_back(new ImageEffectAutoshade(true));
    for (auto& e : all) {
        TWArray<MatrixOld> out;
        // The array is filled beforehand, so an implementation that leaves it untouched fails the
        // count check.
        out.append(MatrixOld());
        EXPECT_EQ(e->frameTransforms(&out, &ctx), &out);
        EXPECT_EQ(out.count(), 0);
        // A version of 1 and a cleared enabled flag are set before cloning, so the clone has to
        // copy them rather than take defaults.
        e->setVersion(1);
        e->enabled = false;
        std::unique_ptr<ImageEffect> copy(e->clone());
        EXPECT_EQ(copy->typeId(), e->typeId());
        EXPECT_EQ(copy->version(), 1);
        EXPECT_FALSE(copy->enabled);
        EXPECT_STRNE(copy->displayName(), "");
        EXPECT_EQ(copy->parameters()->size(), e->parameters()->size());
    }
}

}  // namespace effects_shading_degenerate_test
