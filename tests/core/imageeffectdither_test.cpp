/*
 * Checks the noise and dither effects by calling applyPixels through run, with an effect index
 * that defaults to 0. The noise tests cover its public fields and setters, including how setMix
 * clamps. They also cover hit density, blending by mix, holes cut when the colour list is empty, a
 * pattern fixed by pixel position and stack index, and the first colour being picked about twice
 * as often as the second. The dither tests check the built-in pattern tiles, painting with one,
 * two or no colours, relative placement at the content's corner, blending with a custom pattern's
 * partial alpha and its size bound, the hash-driven random style, and the cases that leave pixels
 * unchanged.
 */
#include "core/imageeffectdither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace imageeffectdither_test {

namespace {

void run(ImageEffect& e, IntImage& img, int effectIndex = 0)
{
    // The full image size and a null context are passed; the effect index is the stack position
    // the noise pattern depends on.
    e.applyPixels(&img, effectIndex, img.width, img.height, nullptr);
}

TWArray<TWRGBColor> colours(std::initializer_list<TWRGBColor> list)
{
    // Colours are appended in list order, so the first listed colour is index 0; weighting and
    // cell assignment depend on that order.
    TWArray<TWRGBColor> out;
    for (const TWRGBColor& c : list)
        out.append(c);
    return out;
}

// Channels are floats on a 0-255 scale with alpha 255.
const TWRGBColor kRed(255.0f, 0.0f, 0.0f, 255.0f);
const TWRGBColor kBlue(0.0f, 0.0f, 255.0f, 255.0f);

bool isColour(IntImage& img, int x, int y, int r, int g, int b)
{
    const uint8_t* p = fx::px(img, x, y);
    // Only rgb is compared; the tests check alpha separately with fx::alpha.
    return p[0] == r && p[1] == g && p[2] == b;
}

}  // namespace

TEST(Noise, ClassFieldsAndClone)
{
    ImageEffectNoise noise(true);
    EXPECT_EQ(noise.typeId(), 12);
    EXPECT_EQ(noise.version(), 1);
    EXPECT_TRUE(noise.parameters()->empty());
    // Defaults: no parameter list, density 0.2, mix 1 and a single opaque colour.
    EXPECT_FLOAT_EQ(noise.density, 0.2f);
    EXPECT_EQ(noise.mix, 1.0f);
    ASSERT_EQ(noise.colors.count(), 1);
    EXPECT_EQ(noise.colors.at(0)->a, 255.0f);

    noise.setMix(2.0f);
    EXPECT_EQ(noise.mix, 1.0f);
    noise.setMix(-0.5f);
    EXPECT_EQ(noise.mix, 0.0f);
    // A NaN mix is expected to end at 0, the lower clamp, not at 1.
    noise.setMix(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(noise.mix, 0.0f);

    noise.setMix(0.25f);
    noise.setDensity(0.7f);
    noise.setColors(colours({kRed, kBlue}));
    noise.setVersion(3);
    // The clone must copy density, mix, the colour list, the version set by setVersion and the
    // enabled flag.
    std::unique_ptr<ImageEffect> copy(noise.clone());
    auto* c = dynamic_cast<ImageEffectNoise*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->density, 0.7f);
    EXPECT_EQ(c->mix, 0.25f);
    EXPECT_EQ(c->colors.count(), 2);
    EXPECT_EQ(c->version(), 3);
    EXPECT_TRUE(c->enabled);
}

TEST(Noise, DensityDecidesTheHits)
{
    // Density 1 hits every opaque pixel; density 0 none. Transparent pixels are never touched.
    IntImage img = fx::filled(16, 12, 10, 20, 30, 255);
    // The single transparent pixel shows that hits skip alpha 0 even at density 1.
    fx::set(img, 3, 3, 10, 20, 30, 0);
    ImageEffectNoise noise(true);
    noise.setColors(colours({kRed}));
    noise.setDensity(1.0f);
    run(noise, img);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            if (x == 3 && y == 3)
                EXPECT_TRUE(isColour(img, x, y, 10, 20, 30));
            else
                EXPECT_TRUE(isColour(img, x, y, 255, 0, 0)) << x << "," << y;

    IntImage untouched = fx::filled(16, 12, 10, 20, 30, 255);
    IntImage before = untouched;
    // The same effect is reused at density 0, expecting no pixel to change.
    noise.setDensity(0.0f);
    run(noise, untouched);
    EXPECT_TRUE(fx::sameBytes(untouched, before));

    // A disabled effect does nothing.
    ImageEffectNoise off(false);
    // The constructor's false disables the effect, so even density 1 changes nothing.
    off.setDensity(1.0f);
    run(off, untouched);
    EXPECT_TRUE(fx::sameBytes(untouched, before));
}

TEST(Noise, MixAndHoles)
{
    // The expected values use keep = 1 - mix. With mix 0.25, 100 x 0.75 + 0.25 x 200 = 125.
    // Without a colour, mix 0.5 leaves red at 100 and alpha at trunc(0.5 x 255) = 127.
    struct Case {
        float mix;
        bool withColour;
        uint8_t r, a;
    };
    // Sample 100, colour 200: trunc(100 x keep + mix x 200). No colour: alpha trunc(keep x 255).
    const Case cases[] = {{1.0f, true, 200, 255}, {0.25f, true, 125, 255}, {0.0f, true, 100, 255},
                          {1.0f, false, 100, 0},  {0.5f, false, 100, 127}, {0.0f, false, 100, 255}};
    for (const Case& c : cases) {
        IntImage img = fx::filled(5, 4, 100, 100, 100, 255);
        ImageEffectNoise noise(true);
        noise.setDensity(1.0f);
        noise.setMix(c.mix);
        // An empty TWArray selects the hole-cutting path in place of a colour.
        noise.setColors(c.withColour ? colours({TWRGBColor(200.0f, 200.0f, 200.0f, 255.0f)}) : TWArray<TWRGBColor>());
        run(noise, img);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(fx::px(img, x, y)[0], c.r) << c.mix << " " << c.withColour;
                EXPECT_EQ(fx::alpha(img, x, y), c.a) << c.mix << " " << c.withColour;
            }
    }
}

TEST(Noise, ReproducibleAndDependsOnStackPosition)
{
    ImageEffectNoise noise(true);
    noise.setDensity(0.5f);
    noise.setColors(TWArray<TWRGBColor>());  // holes make the hits easy to read
    // Each call starts from a new opaque black image, so equal results show the pattern carries no
    // state between runs.
    auto hits = [&](int w, int h, int index) {
        IntImage img = fx::filled(w, h, 0, 0, 0, 255);
        run(noise, img, index);
        return img;
    };
    const IntImage a = hits(32, 32, 0);
    EXPECT_TRUE(fx::sameBytes(a, hits(32, 32, 0)));
    const IntImage b = hits(32, 32, 1);
    // Only the effect index differs here, so the stack position must change the pattern.
    EXPECT_FALSE(fx::sameBytes(a, b));

    // Hit share near density^2 = 0.25.
    int count = 0;
    // Holes drop alpha to 0 at the default mix 1, so alpha 0 counts hits; the bounds are about 184
    // and 327 of 1024 pixels.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            count += fx::alpha(a, x, y) == 0;
    EXPECT_GT(count, 1024 * 0.18);
    EXPECT_LT(count, 1024 * 0.32);

    // At index 0 the pattern depends on the position only; at index 1 the image size enters.
    IntImage taller = hits(32, 40, 0);
    IntImage tallerAt1 = hits(32, 40, 1);
    bool sameAt1 = true;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(fx::alpha(taller, x, y), fx::alpha(a, x, y));
            sameAt1 = sameAt1 && fx::alpha(tallerAt1, x, y) == fx::alpha(b, x, y);
        }
    // At index 1 at least one pixel in the shared rows is expected to differ.
    EXPECT_FALSE(sameAt1);
}

TEST(Noise, FirstColourTwiceAsLikely)
{
    IntImage img = fx::filled(128, 128, 0, 0, 0, 255);
    ImageEffectNoise noise(true);
    noise.setDensity(1.0f);
    noise.setColors(colours({kRed, kBlue}));
    run(noise, img);
    int red = 0, blue = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            red += isColour(img, x, y, 255, 0, 0);
            blue += isColour(img, x, y, 0, 0, 255);
        }
    // At density 1 every pixel is painted with one of the two colours.
    EXPECT_EQ(red + blue, 128 * 128);
    // Over 16384 pixels the red share must lie within 0.03 of 2/3.
    EXPECT_NEAR(double(red) / (red + blue), 2.0 / 3.0, 0.03);
}

TEST(Noise, OtherLayoutsLeftAlone)
{
    // A three-sample image would be read past its end as four samples per pixel.
    IntImage rgb(7, 5, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    std::fill(rgb.data8(), rgb.data8() + rgb.byteCount(), uint8_t(9));
    IntImage before = rgb;
    ImageEffectNoise noise(true);
    noise.setDensity(1.0f);
    run(noise, rgb);
    EXPECT_TRUE(fx::sameBytes(rgb, before));
    // A default-constructed image has no pixels; the call only has to return.
    IntImage empty;
    run(noise, empty);
}

TEST(Dither, BuiltInPatterns)
{
    // (style, width, height, opaque cells as "x,y")
    struct Case {
        int style, w, h;
        std::vector<std::pair<int, int>> opaque;
        bool inverted;
    };
    // Styles 25 and 75, and 37 and 63, share their cell lists and differ only by inversion.
    const std::vector<std::pair<int, int>> c25 = {{2, 0}, {0, 1}};
    const std::vector<std::pair<int, int>> c37 = {{0, 0}, {2, 0}, {1, 1}, {0, 2}, {2, 2}, {3, 3}};
    const Case cases[] = {{DITHER_STYLE_25, 4, 2, c25, false},
                          {DITHER_STYLE_75, 4, 2, c25, true},
                          {DITHER_STYLE_37, 4, 4, c37, false},
                          {DITHER_STYLE_63, 4, 4, c37, true},
                          {DITHER_STYLE_50, 2, 2, {{0, 0}, {1, 1}}, false}};
    for (const Case& c : cases) {
        IntImage p = ImageEffectDither::builtInPattern(c.style);
        ASSERT_EQ(p.width, c.w);
        ASSERT_EQ(p.height, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                bool listed = false;
                for (auto& cell : c.opaque)
                    listed = listed || (cell.first == x && cell.second == y);
                // listed != inverted acts as exclusive or: an opaque cell is listed in a plain
                // pattern and unlisted in an inverted one.
                EXPECT_EQ(fx::alpha(p, x, y), (listed != c.inverted) ? 255 : 0) << c.style << " " << x << "," << y;
            }
    }
    // Styles without a fixed tile, and values out of range, give an image without data.
    for (int style : {int(DITHER_STYLE_RANDOM), int(DITHER_STYLE_CUSTOM), int(DITHER_STYLE_CHOOSE_FILE), -1, 99})
        EXPECT_FALSE(ImageEffectDither::builtInPattern(style).hasData());
}

TEST(Dither, FiftyPercentWithOneColour)
{
    IntImage img = fx::filled(4, 4, 10, 20, 30, 255);
    ImageEffectDither d(true);
    d.setStyle(DITHER_STYLE_50);
    d.setColors(colours({kRed}));
    run(d, img);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The 50 % tile is opaque at (0, 0) and (1, 1), so a single colour paints the cells
            // where i + j is odd and the rest keep their pixel; alpha stays 255 throughout.
            if ((i + j) % 2)
                EXPECT_TRUE(isColour(img, j, i, 255, 0, 0)) << j << "," << i;
            else
                EXPECT_TRUE(isColour(img, j, i, 10, 20, 30)) << j << "," << i;
            EXPECT_EQ(fx::alpha(img, j, i), 255);
        }
}

TEST(Dither, TwentyFivePercentCutsHoles)
{
    IntImage img = fx::filled(8, 6, 10, 20, 30, 255);
    ImageEffectDither d(true);
    // Defaults are style 25 with no colour, so pixels under transparent cells become holes. 2 of 8
    // cells survive, 12 of 48 pixels.
    run(d, img);  // style 25, no colour
    int survivors = 0;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 8; ++j) {
            const bool cell = (j % 4 == 2 && i % 2 == 0) || (j % 4 == 0 && i % 2 == 1);
            EXPECT_EQ(fx::alpha(img, j, i), cell ? 255 : 0) << j << "," << i;
            survivors += fx::alpha(img, j, i) != 0;
        }
    EXPECT_EQ(survivors, 8 * 6 * 2 / 8);
}

TEST(Dither, TwoColoursPaintBothCells)
{
    IntImage img = fx::filled(4, 2, 10, 20, 30, 255);
    fx::set(img, 1, 0, 10, 20, 30, 0);  // transparent, under a transparent cell
    ImageEffectDither d(true);
    d.setStyle(DITHER_STYLE_75);
    d.setColors(colours({kRed, kBlue}));
    run(d, img);
    // 75 %: transparent cells (2, 0) and (0, 1) take the first colour, the rest the second.
    EXPECT_TRUE(isColour(img, 2, 0, 255, 0, 0));
    EXPECT_TRUE(isColour(img, 0, 1, 255, 0, 0));
    for (auto [x, y] : {std::pair{0, 0}, {3, 0}, {1, 1}, {2, 1}, {3, 1}})
        EXPECT_TRUE(isColour(img, x, y, 0, 0, 255)) << x << "," << y;
    // Transparent pixels stay transparent though their colour follows the pattern.
    EXPECT_EQ(fx::alpha(img, 1, 0), 0);
    // The colour is written even where alpha is 0; only alpha is kept.
    EXPECT_TRUE(isColour(img, 1, 0, 0, 0, 255));
}

TEST(Dither, RelativePatternStartsAtContent)
{
    IntImage img = fx::filled(12, 10, 10, 20, 30, 0);
    for (int y = 5; y < 9; ++y)
        for (int x = 3; x < 11; ++x)
            fx::set(img, x, y, 10, 20, 30, 255);
    ImageEffectDither d(true);
    d.setStyle(DITHER_STYLE_25);
    d.setRelative(true);
    d.setColors(colours({kRed}));
    run(d, img);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // The pattern origin moves to the content's top-left corner (3, 5). Adding 12 and 10
            // keeps % non-negative left of and above it. Pixel (5, 5) maps to cell (2, 0), which
            // is opaque and keeps its pixel, while (3, 5) maps to cell (0, 0) and turns red.
            const int cx = (x - 3 + 12) % 4, cy = (y - 5 + 10) % 2;
            const bool cell = (cx == 2 && cy == 0) || (cx == 0 && cy == 1);
            const bool inside = x >= 3 && x < 11 && y >= 5 && y < 9;
            // Alpha is never raised, so only the 8 x 4 content block stays opaque.
            EXPECT_EQ(fx::alpha(img, x, y), inside ? 255 : 0) << x << "," << y;
            // Cell (0, 0) of the pattern (transparent) lands on (3, 5); pixels left of and
            // above the content continue the pattern.
            if (cell)
                EXPECT_TRUE(isColour(img, x, y, 10, 20, 30)) << x << "," << y;
            else
                EXPECT_TRUE(isColour(img, x, y, 255, 0, 0)) << x << "," << y;
        }
    EXPECT_TRUE(isColour(img, 3, 5, 255, 0, 0));
    EXPECT_TRUE(isColour(img, 5, 5, 10, 20, 30));

    // A layer with no content: the offset is the image size, and nothing is visible.
    IntImage clear = fx::filled(5, 3, 1, 2, 3, 0);
    // The same relative effect runs on a fully transparent image, checking that no pixel becomes
    // visible.
    run(d, clear);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(fx::alpha(clear, x, y), 0);
}

TEST(Dither, CustomPatternBlendsPartialAlpha)
{
    IntImage src(2, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    fx::set(src, 0, 0, 9, 9, 9, 128);
    fx::set(src, 1, 0, 9, 9, 9, 0);
    ImageEffectDither d(true);
    d.setStyle(DITHER_STYLE_CUSTOM);
    // The custom style is the one expected to report that it uses a custom image.
    EXPECT_TRUE(d.usesCustomImage());
    d.setCustomImage(src);
    ASSERT_EQ(d.customPattern.width, 2);

    // Two colours: A = 128/255; trunc(200 A + 100 (1 - A)) = 150.
    IntImage img = fx::filled(2, 1, 10, 20, 30, 255);
    d.setColors(colours({TWRGBColor(100, 100, 100, 255), TWRGBColor(200, 200, 200, 255)}));
    run(d, img);
    EXPECT_TRUE(isColour(img, 0, 0, 150, 150, 150));
    EXPECT_TRUE(isColour(img, 1, 0, 100, 100, 100));

    // One colour: trunc(sample A + c1 (1 - A)) = trunc(50 A + 100 (1 - A)) = 74.
    img = fx::filled(2, 1, 50, 50, 50, 255);
    d.setColors(colours({TWRGBColor(100, 100, 100, 255)}));
    run(d, img);
    // 50 x 0.502 + 100 x 0.498 = 74.9, which truncates to 74.
    EXPECT_TRUE(isColour(img, 0, 0, 74, 74, 74));

    // No colour: alpha 200 A = 100.39 -> 100; the transparent cell cuts a hole.
    img = fx::filled(2, 1, 50, 50, 50, 200);
    d.setColors(TWArray<TWRGBColor>());
    run(d, img);
    EXPECT_EQ(fx::alpha(img, 0, 0), 100);
    EXPECT_EQ(fx::alpha(img, 1, 0), 0);

    // A pattern from an image without alpha takes the luma: (255, 0, 0) -> 76.
    IntImage rgb(1, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    rgb.data8()[0] = 255, rgb.data8()[1] = 0, rgb.data8()[2] = 0;
    d.setCustomImage(rgb);
    // An image without alpha turns (255, 0, 0) into pattern alpha 76.
    EXPECT_EQ(fx::alpha(d.customPattern, 0, 0), 76);

    // Beyond the pattern bound there is no pattern (as for a file that cannot be read).
    ImageEffectDither big(true);
    big.setStyle(DITHER_STYLE_CUSTOM);
    // With width 2048, a height of 2048 is kept and 2049 leaves the pattern without data.
    for (int h : {2049, 2048}) {
        IntImage source(2048, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        source.fill(ColorRGBAd{0, 0, 0, 0.5}, false);
        big.setCustomImage(source);
        EXPECT_EQ(big.customPattern.hasData(), h == 2048) << h;
    }

    // The clone must keep the style, the exact pattern bytes and type id 11.
    std::unique_ptr<ImageEffect> copy(d.clone());
    auto* c = dynamic_cast<ImageEffectDither*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->style, DITHER_STYLE_CUSTOM);
    EXPECT_TRUE(fx::sameBytes(c->customPattern, d.customPattern));
    EXPECT_EQ(c->typeId(), 11);
}

TEST(Dither, RandomStyleFollowsTheHash)
{
    IntImage img = fx::filled(20, 20, 10, 20, 30, 255);
    fx::set(img, 4, 4, 10, 20, 30, 0);
    ImageEffectDither d(true);
    d.setStyle(DITHER_STYLE_RANDOM);
    // setRelative is set on purpose; the expected cells below ignore any offset.
    d.setRelative(true);  // no effect on the random style
    d.setColors(colours({kRed, kBlue}));
    run(d, img);
    int red = 0;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            if (i == 4 && j == 4) {
                EXPECT_TRUE(isColour(img, j, i, 10, 20, 30));
                continue;
            }
            // Pixel (j, i) takes the first colour when effectHashNoise(2939 i + j) exceeds 0.5,
            // and the second otherwise.
            const bool high = effectHashNoise(uint32_t(2939 * i + j)) > 0.5f;
            EXPECT_TRUE(high ? isColour(img, j, i, 255, 0, 0) : isColour(img, j, i, 0, 0, 255));
            red += high;
        }
    // About half of the 399 opaque pixels are expected red, within 120 to 280.
    EXPECT_GT(red, 120);
    EXPECT_LT(red, 280);

    // No colours: the high half becomes holes, the rest stays.
    IntImage holes = fx::filled(20, 20, 10, 20, 30, 255);
    d.setColors(TWArray<TWRGBColor>());
    run(d, holes);
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            EXPECT_EQ(fx::alpha(holes, j, i), effectHashNoise(uint32_t(2939 * i + j)) > 0.5f ? 0 : 255);
}

TEST(Dither, DoesNothingWithoutAPattern)
{
    IntImage img = fx::filled(6, 6, 10, 20, 30, 255);
    const IntImage before = img;
    // The same image is reused across styles, so a change from any style would show at its check.
    // A custom style with no image set, choose-file, and out-of-range styles all have no pattern.
    for (int style : {int(DITHER_STYLE_CHOOSE_FILE), int(DITHER_STYLE_CUSTOM), 42, -3}) {
        ImageEffectDither d(true);
        d.setStyle(style);
        d.setColors(colours({kRed}));
        run(d, img);
        EXPECT_TRUE(fx::sameBytes(img, before)) << style;
    }
    ImageEffectDither off(false);
    run(off, img);
    EXPECT_TRUE(fx::sameBytes(img, before));

    IntImage rgb(7, 5, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    std::fill(rgb.data8(), rgb.data8() + rgb.byteCount(), uint8_t(9));
    const IntImage rgbBefore = rgb;
    ImageEffectDither d(true);
    // A default dither on an RGB image without alpha must leave every byte unchanged.
    run(d, rgb);
    EXPECT_TRUE(fx::sameBytes(rgb, rgbBefore));
}

}  // namespace imageeffectdither_test
