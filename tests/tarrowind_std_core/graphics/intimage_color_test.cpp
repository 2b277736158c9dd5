/*
 * Checks the integer-sample colour conversions between RGB and HSV or HSL at 8 and 16 bits against
 * tables of expected values. Each RGB row goes through rgbToHsv8 and, widened to 16 bits, through
 * rgbToHsv16, and both must give the same hue, saturation and value. HSV to RGB is checked for hue
 * wrapping and truncation, and a grid of colours must survive an HSV round trip within one unit.
 * The integer hue is also compared with two separate float hue computations, TWRGBColor::toHsv and
 * hueOfColor.
 */
#include <array>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tarrowind_std_core/graphics/intimage.h"

namespace {
// Builds a double colour with alpha fixed at 1, so that only the three channels (0..1) decide the
// hue.
ColorRGBAd rgbOnly(double r, double g, double b)
{
    ColorRGBAd c;
    c.r = r, c.g = g, c.b = b, c.a = 1;
    return c;
}
}  // namespace

TEST(PixelColour, RgbToHsvEdgeCases)
{
    // One row of the table: an 8-bit colour and the hue in degrees, saturation and value (0..1)
    // expected for it.
    struct Case {
        uint8_t rgb[3];
        float h, s, v;
    };
    // clang-format off
    const Case cases[] = {
        {{255, 0, 0}, 0, 1, 1},
        {{0, 255, 0}, 120, 1, 1},
        {{0, 0, 255}, 240, 1, 1},
        {{255, 0, 255}, 300, 1, 1},
        {{255, 255, 0}, 60, 1, 1},  // red wins the tie with green
        {{128, 128, 128}, 0, 0, float(128 * 0.00392156862745098)},
        {{0, 0, 0}, 0, 0, 0},
        {{255, 0, 51}, 348, 1, 1},  // negative raw hue wrapped
        {{102, 51, 204}, 260, 0.75f, 0.8f},
    };
    // clang-format on
    for (const Case& c : cases) {
        float h, s, v;
        // Hue is compared to 1e-4 degrees; the streamed channels name the failing colour in the
        // message.
        rgbToHsv8(c.rgb, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-4) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        EXPECT_NEAR(s, c.s, 1e-6);
        EXPECT_NEAR(v, c.v, 1e-6);
        // Multiplying by 257 maps 0..255 exactly onto 0..65535 (255 * 257 = 65535), so the 16-bit
        // colour has the same ratios and must give the same HSV; only the hue tolerance is looser
        // (1e-3) to allow for the different rounding.
        const uint16_t rgb16[3] = {uint16_t(c.rgb[0] * 257), uint16_t(c.rgb[1] * 257), uint16_t(c.rgb[2] * 257)};
        float h16, s16, v16;
        rgbToHsv16(rgb16, h16, s16, v16);
        EXPECT_NEAR(h16, c.h, 1e-3);
        EXPECT_NEAR(s16, c.s, 1e-6);
        EXPECT_NEAR(v16, c.v, 1e-6);
    }
}

TEST(PixelColour, HsvToRgbEdgeCases)
{
    struct Case {
        float h, s, v;
        std::array<int, 3> rgb;
    };
    // clang-format off
    const Case cases[] = {
        {-30, 1, 1, {255, 0, 127}},  // sector 5 of h = 330
        {720, 1, 1, {255, 0, 0}},
        {-360, 1, 1, {255, 0, 0}},
        {0, 0, 0.5f, {127, 127, 127}},
        {120, 1, 1, {0, 255, 0}},
        {240, 1, 1, {0, 0, 255}},
        {60, 0.5f, 1, {255, 255, 127}},
        {210, 1, 0.5f, {0, 63, 127}},
    };
    // clang-format on
    for (const Case& c : cases) {
        uint8_t out[3];
        hsvToRgb8(c.h, c.s, c.v, out);
        EXPECT_EQ((std::array<int, 3>{out[0], out[1], out[2]}), c.rgb) << "h " << c.h;
    }
    // The 16-bit conversion follows the same rules: half of 65535 is 32767.5, and the expected
    // 32767 shows truncation here too.
    uint16_t o16[3];
    hsvToRgb16(0, 1, 1, o16);
    EXPECT_EQ((std::array<int, 3>{o16[0], o16[1], o16[2]}), (std::array<int, 3>{65535, 0, 0}));
    hsvToRgb16(123, 0, 1, o16);
    EXPECT_EQ((std::array<int, 3>{o16[0], o16[1], o16[2]}), (std::array<int, 3>{65535, 65535, 65535}));
    hsvToRgb16(-30, 1, 1, o16);
    EXPECT_EQ((std::array<int, 3>{o16[0], o16[1], o16[2]}), (std::array<int, 3>{65535, 0, 32767}));
}

TEST(PixelColour, HsvRoundTripLosesAtMostOneUnitAndHueAgreesWithFloatHsv)
{
    // Steps of 15 reach both 0 and 255 (255 = 17 * 15), giving 18 values per channel and 5832
    // colours in all.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                const uint8_t rgb[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
                float h, s, v;
                rgbToHsv8(rgb, h, s, v);
                // Every returned hue must lie in [0, 360), so negative raw hues are wrapped and
                // pure red gives 0, unlike rgbToHsl8 below.
                ASSERT_GE(h, 0.0f);
                ASSERT_LT(h, 360.0f);
                uint8_t back[3];
                hsvToRgb8(h, s, v, back);
                // Truncation in hsvToRgb8 can drop a channel by one, so a difference of one unit
                // is allowed and no more.
                for (int k = 0; k < 3; ++k)
                    ASSERT_LE(std::abs(back[k] - rgb[k]), 1) << r << "," << g << "," << b;

                // The colour record's own float HSV and hueOfColor are separate implementations.
                TWRGBColor ref(float(r), float(g), float(b), 255);
                float rh, rs, rv;
                ref.toHsv(rh, rs, rv);
                // hueOfColor takes channels as doubles in 0..1, while TWRGBColor above takes
                // floats in 0..255; both must agree with each other and with rgbToHsv8.
                const double hc = hueOfColor(rgbOnly(r / 255.0, g / 255.0, b / 255.0));
                ASSERT_NEAR(hc, rh, 1e-3) << r << "," << g << "," << b;
                ASSERT_NEAR(h, rh, 1e-3) << r << "," << g << "," << b;
            }
    // A grey has no hue, and hueOfColor must return exactly 0 for it.
    EXPECT_EQ(hueOfColor(rgbOnly(0.5, 0.5, 0.5)), 0.0);
    // The same colour as the (255, 0, 51) row of the first table: its raw hue of -12 degrees wraps
    // to 348.
    EXPECT_NEAR(hueOfColor(rgbOnly(1, 0, 0.2)), 348.0, 1e-9);
}

// Unlike rgbToHsv8, rgbToHsl8 reports pure red with hue 360, and the cases pin which channel's
// formula is used for each maximum.
TEST(PixelColour, RgbToHsl)
{
    struct Case {
        uint8_t rgb[3];
        float h, s, l;
    };
    // clang-format off
    const Case cases[] = {
        {{255, 0, 0}, 360, 1, 0.5f},  // pure red gives 360, not 0
        {{0, 0, 0}, 0, 0, 0},
        {{255, 255, 255}, 0, 0, 1},
        {{255, 128, 0}, float(128 / 255.0 * 60), 1, 0.5f},
        {{51, 102, 204}, 220, 0.6f, 0.5f},
        {{0, 51, 0}, 120, 1, 0.1f},
        {{229, 255, 204}, float((1 + 26 / 51.0) * 60), 1, 0.9f},  // green max, red min -> 1 + r'
    };
    // clang-format on
    for (const Case& c : cases) {
        float h, s, l;
        rgbToHsl8(c.rgb, h, s, l);
        EXPECT_NEAR(h, c.h, 1e-3) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        EXPECT_NEAR(s, c.s, 1e-5);
        EXPECT_NEAR(l, c.l, 1e-5);
    }
}
