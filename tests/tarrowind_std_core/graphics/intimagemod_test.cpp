/*
 * Tests the four colour adjustments (saturation, hue shift, exposure and contrast) on IntImage
 * buffers through the IntImageMod interface. Helpers build an adjustment by kind, fill images with
 * one colour or with seeded random samples, and compare whole buffers byte for byte. The tests
 * check worked colour results at both depths, the neutral amount 50, clamping of out-of-range
 * amounts, clipping of regions, grey images with one sample per pixel, and images of other depths.
 * They also check that one thread and all threads give the same pixels, and that the hue shift
 * matches the HSV helper round trip pixel by pixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/intimagemod.h"

namespace intimagemod_test {

namespace {

// A plain integer triple, so EXPECT_EQ can compare colours that were read back at either depth;
// the operator<< below makes failure messages show the three values.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& p)
{
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// The order here must match the names table in kindName, which indexes that table by the enum
// value.
enum Kind { SATURATION, HUE_SHIFT, EXPOSURE, CONTRAST };
const char* kindName(Kind k)
{
    static const char* names[] = {"saturation", "hue shift", "exposure", "contrast"};
    return names[k];
}

std::unique_ptr<IntImageMod> make(Kind kind, double amount)
{
    switch (kind) {
    case SATURATION: return std::make_unique<IntImageModSaturation>(amount);
    case HUE_SHIFT: return std::make_unique<IntImageModHueShift>(amount);
    case EXPOSURE: return std::make_unique<IntImageModExposure>(amount);
    case CONTRAST: return std::make_unique<IntImageModContrast>(amount);
    }
    // Reached only for a value outside the four kinds, and every caller dereferences the result at
    // once, so only listed kinds may be passed.
    return nullptr;
}

// Runs one adjustment on an RGBA image filled with one pixel with alpha 77 (8-bit) or 20000
// (16-bit), checks that the alpha survives and that every pixel came out alike, and returns the
// colour. A single pixel and a 150 x 150 image are both tried: large images go through tables of
// every sample value, small ones compute each sample.
Rgb adjustPixel(Kind kind, double amount, Rgb in, int depth)
{
    // The alpha is chosen away from both ends, so an adjustment that wrongly touched the fourth
    // sample would show up.
    const int alpha = depth == IntImage::INT_IMG_8 ? 77 : 20000;
    // getPixel16 reads an 8-bit sample widened by 257, so 255 becomes 65535 and alpha 77 is
    // expected back as 19789; dividing by 257 recovers the 8-bit value exactly.
    const int scale = depth == IntImage::INT_IMG_8 ? 257 : 1;
    // -1 marks that no pixel has been read yet. Because result carries over from the 1 x 1 run
    // into the 150 x 150 run, both sizes must give the same colour.
    Rgb result{-1, -1, -1};
    for (int side : {1, 150}) {
        IntImage img(side, side, IntImage::INT_IMG_RGBA, depth);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                if (depth == IntImage::INT_IMG_8) {
                    const uint8_t b[4] = {uint8_t(in.r), uint8_t(in.g), uint8_t(in.b), uint8_t(alpha)};
                    img.setPixel8(x, y, b);
                } else {
                    const uint16_t v[4] = {uint16_t(in.r), uint16_t(in.g), uint16_t(in.b), uint16_t(alpha)};
                    img.setPixel16(x, y, v);
                }
            }
        // A null region adjusts the whole image.
        make(kind, amount)->apply(&img, nullptr);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                uint16_t out[4];
                img.getPixel16(x, y, out);
                EXPECT_EQ(out[3], alpha * scale);
                const Rgb got{out[0] / scale, out[1] / scale, out[2] / scale};
                if (result.r < 0)
                    result = got;
                // The loop stops at the first differing pixel, so a broken large image reports one
                // failure instead of up to 22,500.
                if (!(got == result)) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " of " << side << " x " << side << ": " << got
                                  << " differs from " << result;
                    return result;
                }
            }
    }
    return result;
}

// The fixed seed makes the image repeatable between runs. Each 32-bit draw is truncated to the
// sample width, and alpha samples are random too.
IntImage randomImage(int w, int h, int format, int depth, unsigned seed)
{
    IntImage img(w, h, format, depth);
    std::mt19937 rng(seed);
    if (depth == IntImage::INT_IMG_8)
        for (size_t i = 0; i < img.sampleCount(); ++i)
            img.data8()[i] = uint8_t(rng());
    else
        for (size_t i = 0; i < img.sampleCount(); ++i)
            img.data16()[i] = uint16_t(rng());
    return img;
}

// The && short-circuits, so the memcmp runs only once width, height, depth and format all match.
bool samePixels(const IntImage& a, const IntImage& b)
{
    return a.width == b.width && a.height == b.height && a.bitDepth == b.bitDepth && a.pixelFormat == b.pixelFormat &&
           std::memcmp(a.data, b.data, a.byteCount()) == 0;
}

}  // namespace

TEST(IntImageMod, ConstructionBuildsNamedNumberItems)
{
    IntImageModContrast contrast(12.5);
    EXPECT_EQ(contrast.name, "Contrast");
    EXPECT_EQ(contrast.ownsParams, 1);
    ASSERT_EQ(contrast.params.size(), 2u);
    EXPECT_EQ(contrast.params[0], contrast.amountParam);
    EXPECT_EQ(contrast.params[1], contrast.originParam);
    EXPECT_EQ(contrast.amountParam->name, "Amount");
    EXPECT_EQ(contrast.originParam->name, "Contrast Origin");
    // ASSERT_NE ends the test before the dereferences below if the item is not a bounded number.
    const MultiDataDoubleWithLimits* amount = contrast.amountParam->asDoubleWithLimits();
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->value, 12.5);
    EXPECT_EQ(amount->min, 0.0);
    EXPECT_EQ(amount->max, 100.0);
    EXPECT_EQ(contrast.originParam->asDoubleWithLimits()->value, 35.0);
    EXPECT_EQ(contrast.lumaWeights[0], 0.299);
    EXPECT_EQ(contrast.lumaWeights[1], 0.587);
    EXPECT_EQ(contrast.lumaWeights[2], 0.114);

    EXPECT_EQ(IntImageModSaturation(1).name, "Saturation");
    EXPECT_EQ(IntImageModHueShift(1).name, "Hue Shift");
    EXPECT_EQ(IntImageModExposure(1).name, "Exposure");
    // Exposure has only the amount item, with no origin.
    IntImageModExposure exposure(70);
    ASSERT_EQ(exposure.params.size(), 1u);
    EXPECT_EQ(exposure.amountParam->asDoubleWithLimits()->value, 70.0);
}

TEST(IntImageMod, WorkedExamples)
{
    const int D8 = IntImage::INT_IMG_8;
    const int D16 = IntImage::INT_IMG_16;
    // Worked example for the first case: saturation 0 of pure red gives luma sqrt(0.299 x 255^2) =
    // 255 x 0.5468 = 139.4, truncated to 139 in every channel.
    struct Case {
        Kind kind;
        double amount;
        int depth;
        Rgb in, expected;
    } cases[] = {
        // Saturation: luma = sqrt(0.587 G^2 + 0.299 R^2 + 0.114 B^2).
        {SATURATION, 0, D8, {255, 0, 0}, {139, 139, 139}},
        {SATURATION, 0, D8, {128, 128, 128}, {127, 127, 127}},  // the weights add up to just below 1
        {SATURATION, 75, D8, {200, 100, 50}, {255, 65, 0}},     // factor 2 around luma 134.59
        {SATURATION, 50, D16, {65535, 65535, 65535}, {65535, 65535, 65535}},
        {SATURATION, 0, D16, {65535, 0, 0}, {35835, 35835, 35835}},  // 65535 sqrt(0.299)
        // Exposure, darkening with its desaturation pass and brightening.
        {EXPOSURE, 0, D8, {12, 200, 255}, {0, 0, 0}},
        {EXPOSURE, 100, D8, {0, 200, 255}, {255, 255, 255}},
        {EXPOSURE, 0, D16, {12, 40000, 65535}, {0, 0, 0}},
        {EXPOSURE, 100, D16, {0, 40000, 65535}, {65535, 65535, 65535}},
        {EXPOSURE, 25, D8, {128, 128, 128}, {64, 64, 64}},
        {EXPOSURE, 25, D8, {255, 255, 255}, {253, 253, 253}},
        {EXPOSURE, 75, D8, {128, 128, 128}, {192, 192, 192}},
        {EXPOSURE, 75, D8, {0, 0, 0}, {2, 2, 2}},
        {EXPOSURE, 51, D8, {0, 0, 0}, {2, 2, 2}},
        {EXPOSURE, 49, D8, {255, 255, 255}, {253, 253, 253}},
        {EXPOSURE, 51, D16, {0, 0, 0}, {2, 2, 2}},
        {EXPOSURE, 49, D16, {65535, 65535, 65535}, {65533, 65533, 65533}},
        // Contrast around the origin 35 (89 at 8 bits, 22937 at 16 bits).
        {CONTRAST, 0, D8, {0, 128, 255}, {89, 89, 89}},
        {CONTRAST, 25, D8, {10, 200, 89}, {29, 159, 89}},
        {CONTRAST, 100, D8, {88, 89, 90}, {0, 89, 255}},
        {CONTRAST, 0, D16, {0, 30000, 65535}, {22937, 22937, 22937}},
        // Hue shift: Amount 100 and 0 both turn by 180 degrees, 75 by 90 degrees.
        {HUE_SHIFT, 75, D8, {255, 0, 0}, {127, 255, 0}},
        {HUE_SHIFT, 100, D8, {255, 0, 0}, {0, 254, 255}},
        {HUE_SHIFT, 0, D8, {200, 100, 50}, {50, 149, 200}},
        {HUE_SHIFT, 75, D8, {200, 100, 50}, {75, 200, 50}},
        {HUE_SHIFT, 75, D16, {65535, 0, 0}, {32767, 65535, 0}},
        {HUE_SHIFT, 75, D16, {51400, 25700, 12850}, {19275, 51400, 12850}},
        // The neutral shift still makes the round trip through HSV, which can lose one.
        {HUE_SHIFT, 50, D8, {200, 100, 50}, {200, 100, 50}},
        {HUE_SHIFT, 50, D8, {10, 20, 30}, {10, 19, 30}},
        {HUE_SHIFT, 50, D8, {128, 64, 255}, {128, 63, 255}},
        {HUE_SHIFT, 50, D16, {2570, 5140, 7710}, {2570, 5139, 7710}},
    };
    // Each case runs on both image sizes inside adjustPixel, so the table path and the per-sample
    // path must both give the expected colour.
    for (const Case& c : cases)
        EXPECT_EQ(adjustPixel(c.kind, c.amount, c.in, c.depth), c.expected)
            << kindName(c.kind) << " " << c.amount << " of " << c.in << " at depth " << c.depth;
}

// Hue shift is left out because its neutral amount still rounds through HSV and can lose one step,
// as the worked examples show.
TEST(IntImageMod, NeutralAmountLeavesImagesUnchanged)
{
    for (Kind kind : {SATURATION, EXPOSURE, CONTRAST})
        for (int depth : {IntImage::INT_IMG_8, IntImage::INT_IMG_16}) {
            IntImage img = randomImage(64, 64, IntImage::INT_IMG_RGBA, depth, 3);
            // The copy is taken before apply, so the comparison sees the untouched samples.
            const IntImage before = img;
            make(kind, 50)->apply(&img, nullptr);
            EXPECT_TRUE(samePixels(img, before)) << kindName(kind) << " depth " << depth;
        }
}

TEST(IntImageMod, AmountsOutsideTheLimitsActAsTheNearestLimit)
{
    // Out-of-range numbers never reach pow with a negative exponent or wrap a sample.
    for (Kind kind : {SATURATION, HUE_SHIFT, EXPOSURE, CONTRAST}) {
        // -20 must behave like 0 and 150 like 100, for every kind.
        for (auto [outside, limit] : {std::pair{-20.0, 0.0}, std::pair{150.0, 100.0}}) {
            IntImage a = randomImage(16, 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, 11);
            // b copies a, so both runs start from identical pixels.
            IntImage b = a;
            make(kind, outside)->apply(&a, nullptr);
            make(kind, limit)->apply(&b, nullptr);
            EXPECT_TRUE(samePixels(a, b)) << kindName(kind) << " " << outside;
        }
    }
    // Amount 0 of contrast sets every colour sample to the origin, black included.
    EXPECT_EQ(adjustPixel(CONTRAST, -20, {0, 0, 255}, IntImage::INT_IMG_8), (Rgb{89, 89, 89}));
}

// IntRect is read as x, y, width, height: the region {2, 1, 3, 2} changes columns 2 to 4 and rows
// 1 to 2. The last case puts x + w far past the int range, and nothing may change.
TEST(IntImageMod, RegionsAreProcessedAndClippedToTheImage)
{
    struct Case {
        IntRect region;
        int x0, y0, x1, y1;  // the pixels expected to change, x1 and y1 excluded
    } cases[] = {
        {{2, 1, 3, 2}, 2, 1, 5, 3},
        {{0, 4, 7, 1}, 0, 4, 7, 5},      // a single row
        {{-3, -2, 5, 4}, 0, 0, 2, 2},    // over the top-left corner
        {{5, 3, 100, 100}, 5, 3, 7, 5},  // over the bottom-right corner
        {{7, 0, 2, 2}, 0, 0, 0, 0},      // entirely outside
        {{-10, -10, 3, 3}, 0, 0, 0, 0},
        {{2, 2, 0, 3}, 0, 0, 0, 0},  // empty
        {{2147483000, 0, 2147483000, 5}, 0, 0, 0, 0},
    };
    for (Kind kind : {SATURATION, HUE_SHIFT, EXPOSURE, CONTRAST})
        for (const Case& c : cases) {
            // Saturated colours that every adjustment at amount 10 changes.
            IntImage img(7, 5, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            // The 0.5 alpha makes the per-pixel alpha check below meaningful.
            img.fill(ColorRGBAd{0.9, 0.3, 0.1, 0.5}, false);
            const IntImage before = img;
            // The region is applied at amount 10, so every pixel inside it differs from the
            // original.
            make(kind, 10)->apply(&img, &c.region);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) {
                    const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                    uint8_t now[4], was[4];
                    img.getPixel8(x, y, now);
                    before.getPixel8(x, y, was);
                    // Only the three colour bytes decide whether a pixel changed; alpha is checked
                    // separately just after.
                    EXPECT_EQ(std::memcmp(now, was, 3) != 0, inside) << kindName(kind) << " region " << c.region.x
                                                                     << "," << c.region.y << " pixel " << x << "," << y;
                    // The alpha must be unchanged for every pixel, both inside and outside the
                    // region.
                    EXPECT_EQ(now[3], was[3]);
                }
        }
}

TEST(IntImageMod, GreyImagesAdjustTheirSingleSample)
{
    // A grey sample behaves like the colour (g, g, g) and only that one sample is written.
    struct Case {
        Kind kind;
        double amount;
        int in, expected;
    } cases[] = {
        {SATURATION, 0, 128, 127}, {SATURATION, 100, 200, 200}, {HUE_SHIFT, 75, 10, 10}, {HUE_SHIFT, 50, 77, 77},
        {EXPOSURE, 25, 128, 64},   {EXPOSURE, 75, 0, 2},        {CONTRAST, 25, 10, 29},  {CONTRAST, 25, 200, 159},
    };
    for (const Case& c : cases) {
        // MONO holds one sample per pixel, so memset fills every pixel with the grey value c.in.
        IntImage grey(3, 2, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
        std::memset(grey.data8(), c.in, grey.byteCount());
        IntImage rgb(3, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
        std::memset(rgb.data8(), c.in, rgb.byteCount());
        make(c.kind, c.amount)->apply(&grey, nullptr);
        make(c.kind, c.amount)->apply(&rgb, nullptr);
        for (size_t i = 0; i < grey.sampleCount(); ++i) {
            EXPECT_EQ(grey.data8()[i], c.expected) << kindName(c.kind) << " " << c.amount << " of " << c.in;
            // For each of the six pixels, the green sample of the RGB copy (offset 1 of three)
            // must equal the grey result.
            EXPECT_EQ(rgb.data8()[i * 3 + 1], c.expected);
        }
    }
}

TEST(IntImageMod, OtherDepthsAndNullImagesAreLeftAlone)
{
    // The depth here is neither of the two known ones, and the image is expected to have no
    // buffer.
    IntImage unknown(4, 4, IntImage::INT_IMG_RGBA, 2);
    EXPECT_EQ(unknown.data, nullptr);
    IntImage eight = randomImage(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, 1);
    IntImage sixteen = randomImage(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16, 2);
    const IntImage eightBefore = eight;
    const IntImage sixteenBefore = sixteen;
    for (Kind kind : {SATURATION, HUE_SHIFT, EXPOSURE, CONTRAST}) {
        // Neither an image without data nor a null image may crash or throw.
        make(kind, 20)->apply(&unknown, nullptr);
        make(kind, 20)->apply(nullptr, nullptr);
    }
    // The depth-specific entry points ignore images of the other depth.
    IntImageModExposure exposure(20);
    exposure.apply16(&eight, nullptr);
    exposure.apply8(&sixteen, nullptr);
    IntImageModContrast contrast(20);
    contrast.apply16(&eight, nullptr);
    contrast.apply8(&sixteen, nullptr);
    EXPECT_TRUE(samePixels(eight, eightBefore));
    EXPECT_TRUE(samePixels(sixteen, sixteenBefore));
    // The same exposure object changes an 8-bit image through apply8, so the unchanged buffers
    // above come from the depth check and not from amount 20 doing nothing.
    exposure.apply8(&eight, nullptr);
    EXPECT_FALSE(samePixels(eight, eightBefore));
}

TEST(IntImageMod, ChangingTheAmountItemChangesTheResult)
{
    // The colour-adjustments effect writes its setting into the "Amount" item after construction.
    IntImageModExposure exposure(50);
    // apply reads the item's current value, not the amount given to the constructor; exposure at
    // 100 turns every sample to 255, as the worked examples show.
    exposure.amountParam->setDoubleWithLimits(100);
    // RGB without alpha, so every sample is expected to reach 255.
    IntImage img = randomImage(3, 3, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8, 4);
    exposure.apply(&img, nullptr);
    for (size_t i = 0; i < img.sampleCount(); ++i)
        EXPECT_EQ(img.data8()[i], 255);
}

TEST(IntImageMod, OneThreadAndAllThreadsAgree)
{
    for (Kind kind : {SATURATION, HUE_SHIFT, EXPOSURE, CONTRAST})
        for (int depth : {IntImage::INT_IMG_8, IntImage::INT_IMG_16})
            for (double amount : {20.0, 80.0}) {
                // At 300 x 301 the large-image path is taken, matching the remark in adjustPixel.
                const IntImage source = randomImage(300, 301, IntImage::INT_IMG_RGBA, depth, 9);
                IntImage serial = source;
                IntImage parallel = source;
                // The thread count is a global setting, so it is set before each run.
                setParallelThreadCount(1);
                make(kind, amount)->apply(&serial, nullptr);
                setParallelThreadCount(0);
                make(kind, amount)->apply(&parallel, nullptr);
                EXPECT_TRUE(samePixels(serial, parallel)) << kindName(kind) << " " << amount;
                // This check keeps the agreement above from being trivial: the adjustment must
                // actually change the source.
                EXPECT_FALSE(samePixels(serial, source));
            }
}

TEST(IntImageMod, HueShiftFollowsTheHsvRoundTrip)
{
    // Reference: the HSV conversions with the library remainder, pixel by pixel.
    for (double amount : {0.0, 13.7, 50.0, 77.0, 100.0}) {
        // Multiplying by 10 gives each amount its own seed; 13.7 becomes 137.
        IntImage eight = randomImage(64, 32, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, unsigned(amount * 10));
        IntImage sixteen = randomImage(64, 32, IntImage::INT_IMG_RGB, IntImage::INT_IMG_16, unsigned(amount * 10) + 1);
        const IntImage eightBefore = eight;
        const IntImage sixteenBefore = sixteen;
        IntImageModHueShift(amount).apply(&eight, nullptr);
        IntImageModHueShift(amount).apply(&sixteen, nullptr);
        // The shift runs from -1 to 1 and is turned into degrees by the factor 180; for example,
        // amount 77 gives 0.54, which is 97.2 degrees.
        const double shift = amount * 0.02 - 1.0;
        for (int i = 0; i < 64 * 32; ++i) {
            float h, s, v;
            const uint8_t* in8 = eightBefore.data8() + i * 4;
            rgbToHsv8(in8, h, s, v);
            uint8_t out8[3];
            // Adding 360 keeps the fmod argument non-negative, because the shift is never below
            // -180 degrees. The remainder then stays below 360.
            hsvToRgb8(std::fmod(float(shift * 180.0 + double(h + 360.0f)), 360.0f), s, v, out8);
            // Pixels step by four samples here (RGBA) and by three in the 16-bit image (RGB),
            // where 6 bytes cover its three samples.
            ASSERT_EQ(std::memcmp(out8, eight.data8() + i * 4, 3), 0) << amount << " pixel " << i;
            ASSERT_EQ(eight.data8()[i * 4 + 3], in8[3]);

            const uint16_t* in16 = sixteenBefore.data16() + i * 3;
            rgbToHsv16(in16, h, s, v);
            uint16_t out16[3];
            hsvToRgb16(std::fmod(float(shift * 180.0 + double(h + 360.0f)), 360.0f), s, v, out16);
            ASSERT_EQ(std::memcmp(out16, sixteen.data16() + i * 3, 6), 0) << amount << " pixel " << i;
        }
    }
}

TEST(IntImageMod, HueShiftLandingOnThreeSixtyIsRed)
{
    // 57.6 degrees shifted by -57.6 comes out a float step from 360: that is hue 0 (red, as the
    // colour record reads it), never the magenta end of the last sector.
    IntImage img(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    // A dim orange whose hue lands on 360 after the shift for amount 34.
    const uint8_t px[4] = {32, 31, 7, 255};
    img.setPixel8(0, 0, px);
    IntImageModHueShift(34).apply(&img, nullptr);
    const uint8_t* out = img.data8();
    EXPECT_EQ(out[0], 32);
    EXPECT_EQ(out[1], out[2]);
    EXPECT_LE(out[1], 7);
    // Both values lie just below 360, and each must give pure red at both depths.
    for (float h : {std::nextafter(360.0f, 0.0f), 359.99997f}) {
        uint8_t rgb[3];
        hsvToRgb8(h, 1.0f, 1.0f, rgb);
        EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{255, 0, 0})) << h;
        uint16_t rgb16[3];
        hsvToRgb16(h, 1.0f, 1.0f, rgb16);
        EXPECT_EQ((std::vector<int>{rgb16[0], rgb16[1], rgb16[2]}), (std::vector<int>{65535, 0, 0})) << h;
    }
}

TEST(IntImageMod, ContrastOriginAtEitherEndOfItsRange)
{
    // Origin 0 (level 0) and 100 (level 255): no division by an empty span or a zero origin.
    struct Case {
        double origin;
        Rgb in, expected;
    } cases[] = {
        {0, {0, 64, 255}, {0, 34, 255}},     // 255 - sqrt(191 x 255) = 34.3
        {100, {0, 64, 255}, {0, 127, 255}},  // sqrt(64 x 255) = 127.7
        {-5, {0, 64, 255}, {0, 34, 255}},    // outside the limits: as 0
    };
    for (const Case& c : cases) {
        IntImage img(1, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
        const uint8_t v[4] = {uint8_t(c.in.r), uint8_t(c.in.g), uint8_t(c.in.b), 255};
        img.setPixel8(0, 0, v);
        IntImageModContrast contrast(25);
        // -5 lies outside the origin's limits and is expected to behave like 0.
        contrast.originParam->setDoubleWithLimits(c.origin);
        contrast.apply(&img, nullptr);
        uint8_t out[4];
        img.getPixel8(0, 0, out);
        EXPECT_EQ((Rgb{out[0], out[1], out[2]}), c.expected) << "origin " << c.origin;
    }
}

}  // namespace intimagemod_test
