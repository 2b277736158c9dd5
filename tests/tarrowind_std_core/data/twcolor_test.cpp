/*
 * These tests cover TWRGBColor, whose channels are floats on a 0–255 scale with alpha defaulting
 * to 255. setHsv takes hue in degrees and saturation and value in 0–1, and it leaves alpha alone.
 * toHsv inverts it, and the ColorRGBAd conversions divide and multiply by 255. expectRgb compares
 * channels within a tolerance because the HSV arithmetic is floating point.
 */
#include "tarrowind_std_core/data/twcolor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
void expectRgb(const TWRGBColor& c, float r, float g, float b, float tolerance = 1e-3f)
{
    EXPECT_NEAR(c.r, r, tolerance);
    EXPECT_NEAR(c.g, g, tolerance);
    EXPECT_NEAR(c.b, b, tolerance);
}
}  // namespace

TEST(TWRGBColor, DefaultIsOpaqueBlack)
{
    const TWRGBColor c;
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_EQ(c.a, 255.0f);
}

// Hue wraps modulo 360. Trace for 1000: 1000 minus 720 is 280, which falls in the 240–300 sector,
// giving red (280-240)/60*255 = 170 and full blue. For 359.99, blue is 0.01/60*255 ≈ 0.0425.
TEST(TWRGBColor, SetHsvWrapsHueAndKeepsAlpha)
{
    const struct {
        float h, s, v;
        float r, g, b;
    } cases[] = {
        {0, 1, 1, 255, 0, 0},
        {60, 1, 1, 255, 255, 0},
        {120, 1, 1, 0, 255, 0},
        {180, 1, 1, 0, 255, 255},
        {240, 1, 1, 0, 0, 255},
        {300, 1, 1, 255, 0, 255},
        {-120, 1, 1, 0, 0, 255},
        {720, 1, 1, 255, 0, 0},
        {-360, 1, 1, 255, 0, 0},
        {-480, 1, 1, 0, 0, 255},
        {1000, 1, 1, 170, 0, 255},
        {30, 0.5f, 0.8f, 204, 153, 102},
        {200, 0, 0.5f, 127.5f, 127.5f, 127.5f},
        {359.99f, 1, 1, 255, 0, 0.0425f},
    };
    for (const auto& c : cases) {
        TWRGBColor color(1, 2, 3, 77);
        color.setHsv(c.h, c.s, c.v);
        SCOPED_TRACE(c.h);
        expectRgb(color, c.r, c.g, c.b, 0.01f);
        EXPECT_EQ(color.a, 77.0f);
    }

    TWRGBColor grey;
    grey.setHsv(123, 0, 0.5f);
    // With saturation 0 the hue plays no part, and every channel is value*255 = 127.5 exactly.
    EXPECT_EQ(grey.r, 127.5f);
    EXPECT_EQ(grey.g, 127.5f);
    EXPECT_EQ(grey.b, 127.5f);
}

TEST(TWRGBColor, HuesJustBelow360AreRedNotMagenta)
{
    // The largest float below 360 lands in hue sector 6 after scaling; it is hue 0 again.
    const float h = std::nextafter(360.0f, 0.0f);
    // 0.016666668f is 1/60 as a float, since the hue sectors are 60 degrees wide; here the product
    // rounds up to 6.
    ASSERT_GE(std::floor(h * 0.016666668f), 6.0f);
    TWRGBColor c;
    c.setHsv(h, 1, 1);
    expectRgb(c, 255, 0, 0);

    // Non-finite hues fall back to hue 0 rather than an undefined sector.
    c.setHsv(std::numeric_limits<float>::quiet_NaN(), 1, 1);
    expectRgb(c, 255, 0, 0);
    // An infinite hue still honours value, so red comes out at 0.5*255.
    c.setHsv(std::numeric_limits<float>::infinity(), 1, 0.5f);
    expectRgb(c, 127.5f, 0, 0);
}

TEST(TWRGBColor, ToHsvTable)
{
    // Trace for 255,0,51: red is the largest channel, the raw hue is 60*(0-51)/255 = -12, and
    // adding 360 gives 348.
    const struct {
        float r, g, b;
        float h, s, v;
    } cases[] = {
        {255, 255, 0, 60, 1, 1},   // red wins the tie with green
        {0, 255, 255, 180, 1, 1},  // green wins the tie with blue
        {255, 0, 255, 300, 1, 1}, {128, 128, 128, 0, 0, 128 / 255.0f},
        {0, 0, 0, 0, 0, 0},       {255, 0, 51, 348, 1, 1},  // negative raw hue wrapped
        {0, 0, 255, 240, 1, 1},   {204, 153, 102, 30, 0.5f, 0.8f},
    };
    for (const auto& c : cases) {
        const TWRGBColor color(c.r, c.g, c.b, 10);
        float h = -1, s = -1, v = -1;
        color.toHsv(h, s, v);
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        EXPECT_NEAR(h, c.h, 1e-3);
        EXPECT_NEAR(s, c.s, 1e-5);
        EXPECT_NEAR(v, c.v, 1e-5);
        // Whatever the input, the hue toHsv returns stays within [0, 360).
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 360.0f);
    }
}

TEST(TWRGBColor, HsvRoundTripsAtTheHueSeams)
{
    // These hues sit on and either side of each 60-degree sector boundary, where rounding could
    // pick the wrong sector.
    const float hues[] = {0, 0.5f, 59.99f, 60, 60.01f, 119.5f, 120, 180, 240, 300, 359, 359.99f};
    const float sv[][2] = {{1, 1}, {0.5f, 0.75f}, {0.2f, 0.3f}};
    for (float hue : hues) {
        for (const auto& p : sv) {
            TWRGBColor c;
            c.setHsv(hue, p[0], p[1]);
            float h, s, v;
            c.toHsv(h, s, v);
            SCOPED_TRACE(testing::Message() << "hue " << hue << " s " << p[0] << " v " << p[1]);
            EXPECT_NEAR(h, hue, 0.01f);
            EXPECT_NEAR(s, p[0], 1e-5f);
            EXPECT_NEAR(v, p[1], 1e-5f);
        }
    }
}

TEST(ColorRGBAd, ConvertsToAndFromTheInterfaceColourBy255)
{
    // 51/255 = 0.2 and 127.5/255 = 0.5, so the expected values are exact.
    const ColorRGBAd d = toColorRGBAd(TWRGBColor(255, 51, 0, 127.5f));
    EXPECT_DOUBLE_EQ(d.r, 1.0);
    EXPECT_DOUBLE_EQ(d.g, 0.2);
    EXPECT_DOUBLE_EQ(d.b, 0.0);
    EXPECT_DOUBLE_EQ(d.a, 0.5);
    const TWRGBColor back = toTWRGBColor(d);
    EXPECT_TRUE(back == TWRGBColor(255, 51, 0, 127.5f));
    // Equality is exact: 127 and 127.5 differ, and nothing is rounded.
    EXPECT_TRUE(back != TWRGBColor(255, 51, 0, 127));
}
