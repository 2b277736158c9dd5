/*
 * Checks the effects' colour helpers: squared RGB distance between a byte pixel and a float
 * colour, conversion of 0..1 list colours to 0..255 floats, the cubed tolerance threshold, the
 * tone blend, luma, and truncations that clamp out-of-range values and map NaN instead of
 * converting it.
 */
#include "core/effectcolor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(EffectColor, DistanceIgnoresAlphaAndUsesScaledListColours)
{
    const uint8_t p[4] = {10, 20, 30, 0};
    // Differences of 3 in red and 4 in green give 9 + 16 = 25, and the alpha gap of 0 against 255
    // adds nothing.
    EXPECT_EQ(colorDistanceSquared(p, TWRGBColor(13.0f, 24.0f, 30.0f, 255.0f)), 25.0f);
    // A list colour converts as component x 255 in double, then to float: 0.5 -> 127.5.
    const TWRGBColor half = effectColorFromUnit(ColorRGBAd{0.5, 1.0, 0.0, 0.25});
    EXPECT_EQ(half.r, 127.5f);
    EXPECT_EQ(half.g, 255.0f);
    EXPECT_EQ(half.a, 63.75f);
    const uint8_t q[4] = {127, 255, 1, 255};
    // Red is off by 0.5 and blue by 1, so the sum is 0.25 + 1, and alpha 255 against 63.75 is
    // ignored.
    EXPECT_EQ(colorDistanceSquared(q, half), 0.25f + 1.0f);
}

TEST(EffectColor, ToleranceThresholdIsACubeOfTheFloatTolerance)
{
    EXPECT_EQ(toleranceThreshold(0.0), 0.0f);
    // A tolerance of 1 gives 3 x 255 x 255, the largest squared RGB distance, and 0.5 gives 0.125
    // of it.
    EXPECT_EQ(toleranceThreshold(1.0), 195075.0f);
    EXPECT_EQ(toleranceThreshold(0.5), 24384.375f);
    // With the remap scale, a tolerance of 1 lands just under the 195075 of the default scale.
    EXPECT_EQ(toleranceThreshold(1.0, TOLERANCE_SCALE_REMAP), 195074.984375f);
    // 0.1 is rounded to float before cubing: 0.1f^3 x 195075 in float, not 195.075.
    const float t = 0.1f;
    EXPECT_EQ(toleranceThreshold(0.1), t * t * t * 195075.0f);
    EXPECT_NE(toleranceThreshold(0.1), float(0.1 * 0.1 * 0.1 * 195075.0));
}

TEST(EffectColor, ToneBlend)
{
    for (int s = 0; s < 256; ++s) {
        // Tones below 127 scale the source by tone/127, so the neutral 127 returns the source
        // unchanged.
        EXPECT_EQ(toneBlend(uint8_t(s), 127.0f), s) << s;  // neutral
        EXPECT_EQ(toneBlend(uint8_t(s), 0.0f), 0) << s;
        EXPECT_EQ(toneBlend(uint8_t(s), 255.0f), 255) << s;
    }
    // 255 - 110 x (1 - 100/255) = 188.14
    EXPECT_EQ(toneBlend(100, 200.0f), 188);
    // 255 x (64 x 0.007874016) = 128.50
    EXPECT_EQ(toneBlend(255, 64.0f), 128);
    EXPECT_EQ(toneBlend(0, 200.0f), 145);  // 255 - 110
    // Components outside 0..255 saturate instead of wrapping.
    EXPECT_EQ(toneBlend(200, -50.0f), 0);
    EXPECT_EQ(toneBlend(0, 1000.0f), 255);
}

TEST(EffectColor, Luma)
{
    EXPECT_DOUBLE_EQ(luma(100, 0, 0), 29.9);
    EXPECT_DOUBLE_EQ(luma(0, 100, 0), 58.7);
    EXPECT_DOUBLE_EQ(luma(0, 0, 100), 11.4);
    EXPECT_NEAR(luma(255, 255, 255), 255.0, 1e-9);
}

TEST(EffectColor, GuardedTruncation)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        int byte;
        int integer;
    } cases[] = {
        {0.0, 0, 0},       {254.99, 254, 254}, {255.0, 255, 255},   {-0.7, 0, 0},          {-3.7, 0, -3},
        {300.5, 255, 300}, {nan, 0, 0},        {inf, 255, 1 << 30}, {-inf, 0, -(1 << 30)}, {1e300, 255, 1 << 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncToByte(c.v), c.byte) << c.v;
        // truncToInt drops the fraction toward zero (-3.7 gives -3), maps NaN to 0 and clamps at
        // plus or minus 2^30, while truncToByte clamps to 0..255.
        EXPECT_EQ(truncToInt(c.v), c.integer) << c.v;
    }
    EXPECT_EQ(truncToInt(7.9, 1, 5), 5);
    // With explicit bounds, NaN takes the lower bound instead of 0.
    EXPECT_EQ(truncToInt(nan, 1, 5), 1);
}
