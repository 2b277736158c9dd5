// Every effect of this unit over degenerate images and values no editor would produce but a
// damaged file can hold. Run under the sanitizers, these catch out-of-bounds access, divisions
// by zero and undefined float-to-int conversions; the assertions check that nothing is
// invented where there is nothing to shade.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "core/imageeffectglow.h"
#include "core/imageeffectgroundshadow.h"
#include "core/imageeffectpalette.h"
#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace effects_degenerate_test {

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

using Fixture = fx::DegenerateFixture;

// The shared degenerate fixtures plus a 6x6 transparent image with opaque pixels along two of its
// edges, so that content meets the image border.
std::vector<Fixture> fixtures()
{
    std::mt19937 rng(1);
    std::vector<Fixture> out = fx::degenerateFixtures(rng);
    IntImage border = fx::filled(6, 6, 9, 9, 9, 0);
    for (int i = 0; i < 6; ++i) {
        fx::set(border, i, 0, 9, 9, 9, 255);
        fx::set(border, 5, i, 9, 9, 9, 255);
    }
    // false marks this image as not empty, so the no-change check for the shading effects skips
    // it.
    out.push_back({"content on the border", border, false});
    return out;
}

// One effect set up by a function, applied through the composition's entry point.
struct Variant {
    // make returns a new configured effect that the caller owns.
    std::string name;
    std::function<ImageEffect*()> make;
};

template <typename E>
Variant variant(std::string name, std::function<void(E&)> setup)
{
    // Constructs an E with the argument true, runs setup on it and returns it through the base
    // pointer.
    return {name, [setup] {
                auto* e = new E(true);
                setup(*e);
                return static_cast<ImageEffect*>(e);
            }};
}

std::vector<Variant> variants()
{
    std::vector<Variant> v;
    using G = ImageEffectGlow;
    // Sets the glow's radius, divisions, opacity, falloff and style through its parameter index
    // constants.
    auto glow = [](int radius, double divisions, double opacity, double falloff, int style) {
        return [=](G& g) {
            (*g.parameters())[G::RADIUS].setInt(radius);
            (*g.parameters())[G::DIVISIONS].setDouble(divisions);
            (*g.parameters())[G::OPACITY].setDouble(opacity);
            (*g.parameters())[G::FALLOFF].setDouble(falloff);
            (*g.parameters())[G::STYLE].setChoice(style);
        };
    };
    v.push_back(variant<G>("glow defaults", [](G&) {}));
    v.push_back(variant<G>("glow inward", glow(5, 0.5, 0.5, 1.0, 1)));
    // INT_MAX radius, alone and also with the inward style and divisions of 1e300.
    v.push_back(variant<G>("glow huge radius", glow(INT_MAX, 1.0, 1.0, 0.5, 0)));
    v.push_back(variant<G>("glow huge radius inward", glow(INT_MAX, 1e300, 1.0, 1.5, 1)));
    // Zero and negative radii.
    v.push_back(variant<G>("glow radius 0", glow(0, 0.5, 0.5, 1.0, 0)));
    v.push_back(variant<G>("glow negative radius", glow(-3, 0.5, 0.5, 1.0, 1)));
    v.push_back(variant<G>("glow NaN values", glow(4, NaN, NaN, NaN, 0)));
    v.push_back(variant<G>("glow falloff 3", glow(4, 1.0, 5.0, 3.0, 0)));
    // Negative divisions, opacity and falloff, with style 7.
    v.push_back(variant<G>("glow falloff -1", glow(4, -2.0, -1.0, -1.0, 7)));
    // An empty colour list leaves the glow no colour to read.
    v.push_back(variant<G>("glow no colour", [](G& g) { (*g.parameters())[G::COLOR].setColorList({}); }));
    v.push_back(variant<G>("glow wild colour", [](G& g) {
        (*g.parameters())[G::COLOR].setColorList({ColorRGBAd{NaN, -5.0, 1e9, Inf}});
    }));

    using S = ImageEffectShadow;
    // Unlike the glow, the shadow holds its parameter positions in per-object index fields.
    auto shadow = [](int radius, double divisions, double opacity, Point2f dir, double distance, bool only) {
        return [=](S& s) {
            (*s.parameters())[s.radiusIndex].setInt(radius);
            (*s.parameters())[s.divisionsIndex].setDouble(divisions);
            (*s.parameters())[s.opacityIndex].setDouble(opacity);
            (*s.parameters())[s.directionIndex].setPoint2D(dir);
            (*s.parameters())[s.distanceIndex].setDouble(distance);
            (*s.parameters())[s.shadowOnlyIndex].setBool(only);
        };
    };
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    v.push_back(variant<S>("shadow defaults", [](S&) {}));
    v.push_back(variant<S>("shadow only", shadow(1, 1.0, 0.5, {0.7f, -0.7f}, 2.0, true)));
    // Zero, NaN and infinite direction vectors.
    v.push_back(variant<S>("shadow zero direction", shadow(2, 0.5, 0.5, {0.0f, 0.0f}, 2.0, true)));
    v.push_back(variant<S>("shadow NaN direction", shadow(2, 0.5, 0.5, {fnan, 1.0f}, 2.0, false)));
    v.push_back(variant<S>("shadow infinite direction", shadow(2, 0.5, 0.5, {finf, 0.0f}, 2.0, true)));
    // A distance of 1e30, far beyond the size of any fixture.
    v.push_back(variant<S>("shadow far", shadow(3, 1.0, 1.0, {1.0f, 1.0f}, 1e30, true)));
    v.push_back(variant<S>("shadow NaN distance", shadow(3, NaN, NaN, {1.0f, 0.0f}, NaN, false)));
    // INT_MAX radius with an opacity of 2, which is above 1.
    v.push_back(variant<S>("shadow huge radius", shadow(INT_MAX, 0.3, 2.0, {-1.0f, 0.5f}, 3.0, true)));
    v.push_back(variant<S>("shadow negative radius", shadow(-7, 1.0, 0.5, {0.0f, 1.0f}, 1.0, false)));
    v.push_back(variant<S>("shadow no colour", [](S& s) { (*s.parameters())[s.colorIndex].setColorList({}); }));

    using GS = ImageEffectGroundShadow;
    // Sets the ground shadow by parameter name: opacity, width scale, height, both offsets and the
    // soft radius.
    auto ground = [](double opacity, double scale, double height, double ox, double oy, int soft) {
        return [=](GS& g) {
            g.findParameter("opacity")->setDouble(opacity);
            g.findParameter("widthscale")->setDouble(scale);
            g.findParameter("height")->setDouble(height);
            g.findParameter("offsetx")->setDouble(ox);
            g.findParameter("offsety")->setDouble(oy);
            g.findParameter("softradius")->setInt(soft);
        };
    };
    v.push_back(variant<GS>("ground defaults", [](GS&) {}));
    v.push_back(variant<GS>("ground soft", ground(0.5, 0.9, 0.5, 0.5, 0.5, 3)));
    v.push_back(variant<GS>("ground wide and tall", ground(5.0, 50.0, 50.0, 0.5, -3.0, 2)));
    // Every value is negative, the offsets are plus and minus 1e9, and the soft radius is -4.
    v.push_back(variant<GS>("ground negative", ground(-1.0, -3.0, -1.0, -1e9, 1e9, -4)));
    v.push_back(variant<GS>("ground NaN", ground(NaN, NaN, NaN, NaN, NaN, 1)));
    // Infinite values and an INT_MAX soft radius.
    v.push_back(variant<GS>("ground infinite", ground(Inf, Inf, Inf, -Inf, Inf, INT_MAX)));

    // Takes the base class so that the same setup serves both the tolerance palette and the colour
    // key.
    auto tolerance = [](double t, std::vector<ColorRGBAd> colours) {
        return [=](ImageEffect& e) {
            e.findParameter("colors")->setColorList(colours);
            e.findParameter("tolerance")->setDouble(t);
        };
    };
    // NaN, out-of-range and plus or minus 1e300 components.
    const std::vector<ColorRGBAd> wild = {ColorRGBAd{NaN, 2.0, -1.0, 1.0}, ColorRGBAd{1e300, -1e300, 0.5, 0.0}};
    v.push_back(variant<ImageEffectRestrictPaletteTolerance>("tolerance NaN", tolerance(NaN, wild)));
    v.push_back(variant<ImageEffectRestrictPaletteTolerance>("tolerance huge", tolerance(1e30, wild)));
    v.push_back(variant<ImageEffectColorKey>("key negative", tolerance(-1.0, wild)));
    v.push_back(variant<ImageEffectColorKey>("key huge", tolerance(5.0, wild)));
    // The legacy palette is set through setMainColors and setRemapColors. Both lists hold an entry
    // with NaN, -1e9 and 1e9 components, and remapping is switched on.
    v.push_back(variant<ImageEffectRestrictPalette>("legacy wild", [](ImageEffectRestrictPalette& e) {
        TWArray<TWRGBColor> main;
        main.append(TWRGBColor(std::numeric_limits<float>::quiet_NaN(), -1e9f, 1e9f, 0.0f));
        main.append(TWRGBColor(3.0f, 4.0f, 5.0f, 255.0f));
        e.setMainColors(main);
        e.setRemapColors(main);
        e.setDoRemap(1);
    }));
    // This effect runs with its defaults only.
    v.push_back(variant<ImageEffectAlphaFullOrNone>("full or none", [](ImageEffectAlphaFullOrNone&) {}));
    return v;
}

// The shading classes. 25 is the ground shadow, the one skipped below for 8-bit RGB and grey
// images.
bool shades(const ImageEffect& e)
{
    return e.typeId() == 19 || e.typeId() == 20 || e.typeId() == 25;
}

}  // namespace

// Every variant runs over every fixture with a default FrameContext. The size must hold, and the
// shading effects must leave empty layers unchanged.
TEST(EffectsDegenerate, SweepOverTinyAndFlatImagesAndDamagedValues)
{
    FrameContext ctx;
    for (const Variant& v : variants()) {
        // The fixtures are rebuilt for each variant from the same seed, so every variant sees
        // identical images and no pass can alter another pass's input.
        for (Fixture& f : fixtures()) {
            std::unique_ptr<ImageEffect> e(v.make());
            IntImage img = f.img;
            // Each pass works on a copy, so f.img stays the reference for the checks.
            e->apply(&img, &ctx);
            ASSERT_EQ(img.width, f.img.width) << v.name << " on " << f.name;
            ASSERT_EQ(img.height, f.img.height) << v.name << " on " << f.name;
            // Nothing to shade on an empty layer, and an inward glow finds no edge on a fully
            // opaque one.
            if (shades(*e) && f.empty) {
                EXPECT_TRUE(fx::sameBytes(img, f.img)) << v.name << " on " << f.name;
            }
            if (v.name == "glow inward" && std::string(f.name) == "5x5 opaque") {
                EXPECT_TRUE(fx::sameBytes(img, f.img)) << v.name;
            }
        }
        // Other layouts: no effect touches an 8-bit RGB or grey image (the ground shadow refuses
        // them by assertion, tested on its own).
        std::unique_ptr<ImageEffect> e(v.make());
        if (e->typeId() == 25)
            continue;
        for (auto fmt : {IntImage::INT_IMG_RGB, IntImage::INT_IMG_MONO}) {
            // A 3x2 image in each 8-bit layout with every byte set to 200. The copy in before
            // holds the bytes that the result must match.
            IntImage img(3, 2, fmt, IntImage::INT_IMG_8);
            std::fill(img.data8(), img.data8() + img.byteCount(), 200);
            const IntImage before = img;
            // The same effect object is applied to both layouts in turn.
            e->apply(&img, &ctx);
            EXPECT_TRUE(fx::sameBytes(img, before)) << v.name;
        }
    }
}

}  // namespace effects_degenerate_test
