/*
 * Checks two colour effects against expectations computed independently of the engine. The
 * colorize tests drive ImageEffectColorize through its "color", "style" and "amount" parameters
 * via the colorize helper and read pixels back with rgbaOf. Solid-style results are compared with
 * hand-worked values. Tone-style results are compared with toneOracle, a double-precision HSL/HSV
 * model, within one step per channel. The colour-adjustment tests compare
 * ImageEffectColorAdjustments with adjustByHand, which chains the hue, saturation, exposure and
 * contrast modifiers in one fixed order, whatever the order of the effect's parameter list.
 */
#include "core/imageeffectcolorize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/intimagemod.h"

namespace imageeffectcolorize_test {

namespace {

// Maps 0-255 channels to the 0-1 doubles of ColorRGBAd, always opaque; unit(255, 0, 0) gives {1,
// 0, 0, 1}.
ColorRGBAd unit(int r, int g, int b)
{
    return ColorRGBAd{r / 255.0, g / 255.0, b / 255.0, 1.0};
}

// Each call builds a fresh enabled effect and a default FrameContext, so no parameter state
// carries from one call to the next; the colour list always holds exactly one colour.
void colorize(IntImage& img, int style, double amount, ColorRGBAd colour)
{
    ImageEffectColorize e(true);
    e.findParameter("color")->setColorList({colour});
    e.findParameter("style")->setChoice(style);
    e.findParameter("amount")->setDouble(amount);
    FrameContext ctx;
    e.apply(&img, &ctx);
}

std::vector<int> rgbaOf(IntImage& img, int x, int y)
{
    // Assumes an 8-bit four-sample pixel as fx::px returns it; the ints let results compare with
    // brace lists in EXPECT_EQ.
    const uint8_t* p = fx::px(img, x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Textbook conversions in double, independent of the engine's.
void hslOf(double r, double g, double b, double& h, double& s, double& l)
{
    // Lightness is the mid-point of the largest and smallest channel; equal channels leave hue and
    // saturation at 0 and return early, which also avoids dividing by d = 0 below.
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 2;
    h = s = 0;
    if (mx == mn)
        return;
    const double d = mx - mn;
    // The divisor switches at mid lightness so s stays within [0, 1]; for (1, 0.5, 0.5), l = 0.75,
    // d = 0.5, and s = 0.5 / (2 - 1.5) = 1.
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // Hue is taken in sixths from the sector of the largest channel, then scaled to degrees; the
    // fmod +6 lifts negative red-sector values, so (1, 0, 0.2) gives -0.2 + 6 = 5.8, which is 348
    // degrees.
    if (mx == r)
        h = std::fmod((g - b) / d + 6, 6);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h *= 60;
}

void hsvOf(double r, double g, double b, double& h, double& s, double& v)
{
    double l;
    // HSL and HSV share the hue, so it is borrowed from hslOf; saturation is then the spread over
    // the value, set to 0 for black to avoid dividing by zero.
    hslOf(r, g, b, h, s, l);
    v = std::max({r, g, b});
    s = v > 0 ? (v - std::min({r, g, b})) / v : 0;
}

double hueToChannel(double p, double q, double t)
{
    // t is the hue in sixths; callers pass H + 2, H and H - 2, so the wrap brings offsets below 0
    // or above 6 back into range. For H = 0 (red), red reads q and green and blue read p.
    t = std::fmod(t + 6, 6);
    if (t < 1)
        return p + (q - p) * t;
    if (t < 3)
        return q;
    if (t < 4)
        return p + (q - p) * (4 - t);
    return p;
}

// The tone style as the colour model says: HSL of the pixel mixed toward (colour hue, colour
// saturation, lightness x colour value), hue linearly in degrees.
std::vector<int> toneOracle(const std::vector<int>& px, const std::vector<int>& colour, double f)
{
    double h, s, l, hc, sc, vc;
    // The pixel is taken in HSL and the colour in HSV, as the comment above the function
    // describes.
    hslOf(px[0] / 255.0, px[1] / 255.0, px[2] / 255.0, h, s, l);
    hsvOf(colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0, hc, sc, vc);
    // The engine reports the hue of a pure red as 360, not 0; it matters when hues are mixed.
    if (px[0] > px[1] && px[1] == px[2])
        h = 360;
    // With ToneExamples' grey, l = 0.4, vc = 0.784 and f = 1 give L = 0.3137; a black colour (vc =
    // 0) only darkens, giving L = l(1 - f).
    const double L = l * vc * f + l * (1 - f);
    const double S = s * (1 - f) + sc * f;
    const double H = (h * (1 - f) + hc * f) / 60;
    // q is the upper channel bound and p the lower. With L = 0.3137, S = 1 and H = 3.5: q = 0.627
    // and p = 0, giving red 0, green 0.3137 and blue 0.627, that is (0, 80, 160).
    const double q = L > 0.5 ? S + L - S * L : (S + 1) * L;
    // q = (S + 1) L is never negative and is 0 only when L is 0, so this branch returns black.
    if (q <= 0)
        return {int(L * 255), int(L * 255), int(L * 255), px[3]};
    const double p = 2 * L - q;
    // int() truncates, which the callers allow for with a tolerance of one per channel.
    return {int(hueToChannel(p, q, H + 2) * 255), int(hueToChannel(p, q, H) * 255),
            int(hueToChannel(p, q, H - 2) * 255), px[3]};
}

}  // namespace

TEST(Colorize, Parameters)
{
    // Checks three parameters in a fixed order: a single non-resizable red colour, the solid style
    // out of two choices, and an amount defaulting to 1 on a slider capped at 1.
    ImageEffectColorize e(true);
    EXPECT_EQ(e.typeId(), 4);
    EXPECT_EQ(e.version(), 1);
    const std::vector<TWParameter>& p = *e.parameters();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].key, "color");
    EXPECT_FALSE(p[0].getColorList().resizable);
    ASSERT_EQ(p[0].getColorList().colors.size(), 1u);
    EXPECT_EQ(p[0].getColorList().colors[0].r, 1.0);
    EXPECT_EQ(p[0].getColorList().colors[0].g, 0.0);
    EXPECT_EQ(p[1].key, "style");
    EXPECT_EQ(p[1].getChoice(), COLORIZE_STYLE_SOLID);
    EXPECT_EQ(p[1].getChoiceOptions().size(), 2u);
    EXPECT_EQ(p[2].key, "amount");
    EXPECT_EQ(p[2].label, "Amount");
    EXPECT_EQ(p[2].getDouble(), 1.0);
    EXPECT_EQ(p[2].getDoubleLimits().max, 1.0);
    EXPECT_EQ(p[2].uiHint, PARAM_HINT_SLIDER);

    e.findParameter("amount")->setDouble(0.25);
    e.enabled = false;
    // The clone is taken after changing the amount and the enabled flag, so matching values show
    // that both are copied rather than reset to constructor defaults.
    std::unique_ptr<ImageEffect> c(e.clone());
    EXPECT_EQ(c->typeId(), 4);
    EXPECT_FALSE(c->enabled);
    EXPECT_EQ(c->findParameter("amount")->getDouble(), 0.25);
}

TEST(Colorize, SolidStyleMixesOpaquePixels)
{
    // Solid style mixes rgb toward the colour by amount and truncates, for any pixel with non-zero
    // alpha, keeping alpha. White at 0.5 gives green 255 x 0.5 = 127.5, which becomes 127. (0,
    // 100, 200, 9) gives (127, 50, 100). Alpha 0 stays untouched even at amount 1.
    struct Case {
        const char* name;
        double amount;
        std::vector<int> in, out;
    };
    // clang-format off
    const Case cases[] = {
        {"half red over white", 0.5, {255, 255, 255, 255}, {255, 127, 127, 255}},
        {"semi-transparent keeps its alpha", 0.5, {0, 100, 200, 9}, {127, 50, 100, 9}},
        {"transparent untouched", 1.0, {0, 100, 200, 0}, {0, 100, 200, 0}},
        {"amount 0", 0.0, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {"amount 1", 1.0, {1, 2, 3, 255}, {255, 0, 0, 255}},
    };
    // clang-format on
    for (const Case& c : cases) {
        IntImage img = fx::filled(1, 1, uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]), uint8_t(c.in[3]));
        colorize(img, COLORIZE_STYLE_SOLID, c.amount, unit(255, 0, 0));
        EXPECT_EQ(rgbaOf(img, 0, 0), c.out) << c.name;
    }
    // Without alpha every pixel counts.
    IntImage rgb(1, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    // An image without alpha is expected to give the same 127 as the opaque white RGBA case.
    rgb.data8()[0] = rgb.data8()[1] = rgb.data8()[2] = 255;
    colorize(rgb, COLORIZE_STYLE_SOLID, 0.5, unit(255, 0, 0));
    EXPECT_EQ(std::vector<int>(rgb.data8(), rgb.data8() + 3), (std::vector<int>{255, 127, 127}));
}

TEST(Colorize, ToneStyleAgainstTextbookHsl)
{
    // A fixed seed keeps the random images, and any failure message, the same from run to run.
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> byte(0, 255);
    // Pure red (hue 0), grey (saturation 0) and black (value 0) cover the edge branches of the
    // model on the colour side.
    const std::vector<std::vector<int>> colours = {
        {255, 0, 0}, {20, 200, 90}, {90, 60, 250}, {128, 128, 128}, {0, 0, 0}};
    for (const auto& colour : colours) {
        for (double f : {0.0, 0.3, 0.5, 1.0}) {
            IntImage img = fx::randomImage(16, 8, rng, {0, 255, 77});
            // Row 0 starts with the greys 0, 85, 170 and 255, which reach hslOf's equal-channel
            // branch and the lightness extremes 0 and 1.
            for (int x = 0; x < 4; ++x)  // some greys, black and white
                fx::set(img, x, 0, uint8_t(x * 85), uint8_t(x * 85), uint8_t(x * 85), 255);
            const IntImage before = img;
            colorize(img, COLORIZE_STYLE_TONE, f, unit(colour[0], colour[1], colour[2]));
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x) {
                    // Each pixel is read from a copy because rgbaOf takes a non-const image and
                    // before is const.
                    IntImage b = before;
                    const std::vector<int> in = rgbaOf(b, x, y);
                    const std::vector<int> expect = toneOracle(in, colour, f);
                    const std::vector<int> got = rgbaOf(img, x, y);
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_LE(std::abs(got[ch] - expect[ch]), 1) << "pixel " << in[0] << "," << in[1] << ","
                                                                     << in[2] << " amount " << f << " channel " << ch;
                    // Alpha stays, transparent pixels included.
                    ASSERT_EQ(got[3], in[3]);
                    // Amount 0 gives the pixel back up to conversion rounding.
                    if (f == 0.0) {
                        for (int ch = 0; ch < 3; ++ch)
                            ASSERT_LE(std::abs(got[ch] - in[ch]), 1);
                    }
                }
        }
    }
}

TEST(Colorize, ToneExamples)
{
    // A grey at amount 1 takes the colour's hue and saturation at lightness x value: grey 102
    // (lightness 0.4) under (0, 100, 200) (hue 210, saturation 1, value 0.784) gives lightness
    // 0.3137, fully saturated hue 210: (0, 80, 160).
    IntImage grey = fx::filled(1, 1, 102, 102, 102, 255);
    // The expected (0, 80, 160) is traced step by step at toneOracle's q line.
    colorize(grey, COLORIZE_STYLE_TONE, 1.0, unit(0, 100, 200));
    const std::vector<int> g = rgbaOf(grey, 0, 0);
    EXPECT_LE(std::abs(g[0] - 0), 1);
    EXPECT_LE(std::abs(g[1] - 80), 1);
    EXPECT_LE(std::abs(g[2] - 160), 1);

    // Hue 350 mixed half with hue 10 is 180 (straight through, not the short way round to 0).
    IntImage red = fx::filled(1, 1, 255, 0, 43, 255);           // hue 349.9
    colorize(red, COLORIZE_STYLE_TONE, 0.5, unit(255, 43, 0));  // hue 10.1
    const std::vector<int> r = rgbaOf(red, 0, 0);
    double h, s, l;
    // Reading the hue back with the same textbook conversion: 349.9 x 0.5 + 10.1 x 0.5 = 180.
    hslOf(r[0] / 255.0, r[1] / 255.0, r[2] / 255.0, h, s, l);
    EXPECT_NEAR(h, 180.0, 1.0);
    // At hue 180 red is the smallest channel; a mix taken the short way round near 0 would leave
    // red largest.
    EXPECT_LT(r[0], r[1]);
}

TEST(Colorize, NothingHappensWithoutColourStyleOrLayout)
{
    std::mt19937 rng(4);
    const IntImage img = fx::randomImage(4, 4, rng, {0, 255});
    // Every case starts from the tone style, which would otherwise change pixels, then applies
    // setup; input is passed by value so each case changes only its own copy.
    auto check = [&](const char* name, std::function<void(ImageEffectColorize&)> setup, IntImage input) {
        ImageEffectColorize e(true);
        e.findParameter("style")->setChoice(COLORIZE_STYLE_TONE);
        setup(e);
        const IntImage before = input;
        FrameContext ctx;
        e.apply(&input, &ctx);
        EXPECT_TRUE(fx::sameBytes(input, before)) << name;
    };
    // clang-format off
    check("disabled", [](ImageEffectColorize& e) { e.enabled = false; }, img);
    // An empty colour list leaves nothing to mix toward.
    check("no colour", [](ImageEffectColorize& e) { e.findParameter("color")->setColorList({}); }, img);
    // Choice 2 lies past the two options that the Parameters test counts.
    check("unknown style", [](ImageEffectColorize& e) { e.findParameter("style")->setChoice(2); }, img);
    // clang-format on
    IntImage mono(3, 3, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    // An 8-bit single-sample image; the later 16-bit case keeps four samples but doubles the
    // depth.
    std::fill(mono.data8(), mono.data8() + mono.byteCount(), 99);
    check(
        "grey image", [](ImageEffectColorize&) {}, mono);
    IntImage deep(3, 3, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    std::fill(deep.data8(), deep.data8() + deep.byteCount(), 99);
    check(
        "16-bit image", [](ImageEffectColorize&) {}, deep);
}

namespace {

void adjustByHand(IntImage& img, double hue, double sat, double expo, double contrast)
{
    // Hue shift and saturation use the generic apply, while exposure and contrast pick apply16 or
    // apply8 by bit depth. The call order here is the order the effect is expected to follow, and
    // no context is passed.
    IntImageModHueShift(hue).apply(&img, nullptr);
    IntImageModSaturation(sat).apply(&img, nullptr);
    IntImageModExposure e(expo);
    IntImageModContrast c(contrast);
    if (img.getBitDepth() == IntImage::INT_IMG_16) {
        e.apply16(&img, nullptr);
        c.apply16(&img, nullptr);
    } else {
        e.apply8(&img, nullptr);
        c.apply8(&img, nullptr);
    }
}

IntImage randomDeep(int w, int h, std::mt19937& rng)
{
    // Every 16-bit sample, alpha included, is the low 16 bits of one mt19937 draw.
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    for (size_t i = 0; i < img.sampleCount(); ++i)
        img.data16()[i] = uint16_t(rng());
    return img;
}

}  // namespace

TEST(ColorAdjustments, ParametersAndPositions)
{
    ImageEffectColorAdjustments e(true);
    EXPECT_EQ(e.typeId(), 21);
    EXPECT_EQ(e.version(), 1);
    const char* keys[] = {"exposure", "contrast", "saturation", "hueshift"};
    ASSERT_EQ(e.parameters()->size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The four parameters are expected at default 50 on a 0-100 slider, in the order exposure,
        // contrast, saturation, hue shift.
        const TWParameter& p = (*e.parameters())[size_t(i)];
        EXPECT_EQ(p.key, keys[i]);
        EXPECT_EQ(p.getDouble(), 50.0);
        EXPECT_EQ(p.getDoubleLimits().max, 100.0);
        EXPECT_EQ(p.uiHint, PARAM_HINT_SLIDER);
    }
    EXPECT_EQ(e.exposureIndex, 0);
    EXPECT_EQ(e.contrastIndex, 1);
    EXPECT_EQ(e.saturationIndex, 2);
    EXPECT_EQ(e.hueShiftIndex, 3);
    EXPECT_EQ((*e.parameters())[1].label, "Contrast");
    EXPECT_EQ((*e.parameters())[3].label, "Hue Shift");

    // A clone keeps positions that differ from the constructor's.
    std::swap((*e.parameters())[0], (*e.parameters())[3]);
    // The indices are swapped with the list so each still names its parameter. Exposure, now at
    // position 3, is set to 70, and the clone must keep both positions and that value.
    std::swap(e.exposureIndex, e.hueShiftIndex);
    e.findParameter("exposure")->setDouble(70.0);
    std::unique_ptr<ImageEffect> c(e.clone());
    auto* copy = static_cast<ImageEffectColorAdjustments*>(c.get());
    EXPECT_EQ(copy->exposureIndex, 3);
    EXPECT_EQ(copy->hueShiftIndex, 0);
    EXPECT_EQ((*copy->parameters())[3].getDouble(), 70.0);
}

TEST(ColorAdjustments, NeutralValuesKeepTheImage)
{
    std::mt19937 rng(12);
    IntImage img = fx::randomImage(32, 16, rng, {0, 128, 255});
    const IntImage before = img;
    ImageEffectColorAdjustments e(true);
    FrameContext ctx;
    // The defaults of 50 are expected to be neutral: each 8-bit sample stays within one of its
    // input, and alpha stays exact.
    e.apply(&img, &ctx);
    for (size_t i = 0; i < img.byteCount(); ++i)
        ASSERT_LE(std::abs(int(img.data8()[i]) - int(before.data8()[i])), 1) << i;
    // Alpha is byte 3 of every four-byte pixel.
    for (size_t i = 3; i < img.byteCount(); i += 4)
        ASSERT_EQ(img.data8()[i], before.data8()[i]);

    IntImage deep = randomDeep(9, 9, rng);
    const IntImage deepBefore = deep;
    // The 16-bit pass allows the same one-step tolerance on each sample, alpha included.
    e.apply(&deep, &ctx);
    for (size_t i = 0; i < deep.sampleCount(); ++i)
        ASSERT_LE(std::abs(int(deep.data16()[i]) - int(deepBefore.data16()[i])), 1) << i;
}

TEST(ColorAdjustments, FixedOrderWhateverTheParameterPositions)
{
    std::mt19937 rng(8);
    const IntImage src = fx::randomImage(24, 12, rng, {0, 255});
    const double hue = 63, sat = 80, expo = 71, contrast = 22;
    IntImage expect = src;
    adjustByHand(expect, hue, sat, expo, contrast);
    // The order matters on this image: contrast before exposure gives something else.
    IntImage other = src;
    // This is the same chain as adjustByHand with exposure and contrast swapped.
    IntImageModHueShift(hue).apply(&other, nullptr);
    IntImageModSaturation(sat).apply(&other, nullptr);
    IntImageModContrast(contrast).apply8(&other, nullptr);
    IntImageModExposure(expo).apply8(&other, nullptr);
    // If both orders gave equal bytes, the comparisons below could not tell one order from
    // another, so the test stops here.
    ASSERT_FALSE(fx::sameBytes(other, expect));

    ImageEffectColorAdjustments e(true);
    e.findParameter("hueshift")->setDouble(hue);
    e.findParameter("saturation")->setDouble(sat);
    e.findParameter("exposure")->setDouble(expo);
    e.findParameter("contrast")->setDouble(contrast);
    FrameContext ctx;
    IntImage img = src;
    e.apply(&img, &ctx);
    EXPECT_TRUE(fx::sameBytes(img, expect));

    // Reverse the parameter list and its positions: same result.
    std::reverse(e.parameters()->begin(), e.parameters()->end());
    // The indices are rewritten to follow the reversed list. The effect is expected to locate each
    // parameter through them and still run the fixed chain, giving byte-equal output.
    e.exposureIndex = 3;
    e.contrastIndex = 2;
    e.saturationIndex = 1;
    e.hueShiftIndex = 0;
    // The image is reset, since apply changes it in place.
    img = src;
    e.apply(&img, &ctx);
    EXPECT_TRUE(fx::sameBytes(img, expect));

    // 16 bits take the 16-bit exposure and contrast.
    const IntImage deepSrc = randomDeep(10, 6, rng);
    IntImage deep = deepSrc, deepExpect = deepSrc;
    adjustByHand(deepExpect, hue, sat, expo, contrast);
    e.apply(&deep, &ctx);
    EXPECT_TRUE(fx::sameBytes(deep, deepExpect));
    // Checks that these settings really change a 16-bit image, so the equality above is not met by
    // leaving the image alone.
    EXPECT_FALSE(fx::sameBytes(deep, deepSrc));
}

}  // namespace imageeffectcolorize_test
