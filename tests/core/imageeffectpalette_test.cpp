/*
 * Tests four palette effects: legacy palette restriction with optional remapping, tolerance-based
 * restriction with an optional mask, colour keying, and alpha snapping to fully opaque or fully
 * transparent. Each test builds small images with the fx fixtures, sets the effect's fields or
 * named parameters, runs one in-place pass and compares bytes against hand-computed values or a
 * brute-force nearest-colour oracle. The legacy and alpha effects keep their settings in fields
 * and expose no parameters; the tolerance and key effects are driven only through the "colors",
 * "tolerance" and "mask" parameters. The last test checks the cases where a pass must leave the
 * image byte for byte unchanged.
 */
#include "core/imageeffectpalette.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core/effectcolor.h"
#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace imageeffectpalette_test {

namespace {

// Runs the effect's pixel pass over the whole image in place, passing the image's width and height
// and a null last argument, so no test here depends on frame timing.
void run(ImageEffect& e, IntImage& img)
{
    e.applyPixels(&img, 0, img.width, img.height, nullptr);
}

// Keeps the list order, which matters because ties in distance go to the earlier colour.
TWArray<TWRGBColor> colours(std::initializer_list<TWRGBColor> list)
{
    TWArray<TWRGBColor> out;
    for (const TWRGBColor& c : list)
        out.append(c);
    return out;
}

// Dereferences the lookup without a check, so it is only called on effects that have a "colors"
// parameter (the tolerance and key effects).
void setColours(ImageEffect& e, std::initializer_list<ColorRGBAd> list)
{
    e.findParameter("colors")->setColorList(std::vector<ColorRGBAd>(list));
}

}  // namespace

TEST(PaletteEffects, ClassesAndParameters)
{
    ImageEffectRestrictPalette legacy(true);
    ImageEffectRestrictPaletteTolerance tolerance(true);
    ImageEffectColorKey key(true);
    ImageEffectAlphaFullOrNone full(true);
    // Type ids are compared as fixed numbers, so changing an effect's id breaks this test as well
    // as anything that identifies effects by it.
    EXPECT_EQ(legacy.typeId(), 2);
    EXPECT_EQ(tolerance.typeId(), 10);
    EXPECT_EQ(key.typeId(), 7);
    EXPECT_EQ(full.typeId(), 1);
    for (ImageEffect* e : {(ImageEffect*)&legacy, (ImageEffect*)&tolerance, (ImageEffect*)&key, (ImageEffect*)&full})
        EXPECT_EQ(e->version(), 1);

    EXPECT_TRUE(legacy.parameters()->empty());
    ASSERT_EQ(legacy.mainColors.count(), 1);
    EXPECT_EQ(legacy.mainColors.at(0)->r, 255.0f);
    EXPECT_EQ(legacy.remapColors.count(), 1);
    EXPECT_EQ(legacy.doRemap, 0);
    EXPECT_TRUE(full.parameters()->empty());

    // The parameters are indexed by position below, so their order colors, tolerance, mask is part
    // of what is tested.
    ASSERT_EQ(tolerance.parameters()->size(), 3u);
    const std::vector<TWParameter>& tp = *tolerance.parameters();
    EXPECT_EQ(tp[0].key, "colors");
    EXPECT_TRUE(tp[0].getColorList().resizable);
    EXPECT_EQ(tp[0].getColorList().colors.size(), 1u);
    EXPECT_EQ(tp[0].getColorList().colors[0].g, 0.0);
    EXPECT_EQ(tp[1].key, "tolerance");
    EXPECT_EQ(tp[1].getDouble(), 0.1);
    EXPECT_EQ(tp[1].getDoubleLimits().max, 1.0);
    EXPECT_EQ(tp[1].uiHint, PARAM_HINT_SLIDER);
    EXPECT_EQ(tp[2].key, "mask");
    EXPECT_FALSE(tp[2].getBool());

    ASSERT_EQ(key.parameters()->size(), 2u);
    EXPECT_EQ((*key.parameters())[0].key, "colors");
    EXPECT_EQ((*key.parameters())[0].getColorList().colors[0].g, 1.0);  // green
    EXPECT_EQ((*key.parameters())[1].key, "tolerance");
}

// A clone must keep the disabled flag, the version number, the legacy colour fields and the
// parameter values, and clones of every effect must keep their type id.
TEST(PaletteEffects, ClonesCarryValuesVersionAndFields)
{
    ImageEffectRestrictPalette legacy(false);
    legacy.setMainColors(colours({TWRGBColor(1, 2, 3, 255), TWRGBColor(4, 5, 6, 255)}));
    legacy.setRemapColors(colours({TWRGBColor(7, 8, 9, 255), TWRGBColor(10, 11, 12, 255)}));
    legacy.setDoRemap(1);
    legacy.setVersion(3);
    std::unique_ptr<ImageEffect> c(legacy.clone());
    auto* copy = dynamic_cast<ImageEffectRestrictPalette*>(c.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->enabled);
    EXPECT_EQ(copy->version(), 3);
    EXPECT_EQ(copy->doRemap, 1);
    ASSERT_EQ(copy->mainColors.count(), 2);
    EXPECT_EQ(copy->mainColors.at(1)->b, 6.0f);
    EXPECT_EQ(copy->remapColors.at(1)->r, 10.0f);

    ImageEffectColorKey key(true);
    key.findParameter("tolerance")->setDouble(0.7);
    std::unique_ptr<ImageEffect> k(key.clone());
    EXPECT_EQ(k->typeId(), 7);
    EXPECT_EQ(k->findParameter("tolerance")->getDouble(), 0.7);
    std::unique_ptr<ImageEffect> t(ImageEffectRestrictPaletteTolerance(true).clone());
    EXPECT_EQ(t->typeId(), 10);
    std::unique_ptr<ImageEffect> f(ImageEffectAlphaFullOrNone(true).clone());
    EXPECT_EQ(f->typeId(), 1);
}

TEST(PaletteEffects, LegacyRestriction)
{
    // Pixel (10, 0, 0) is equally near (0, 0, 0) and (20, 0, 0): the first listed colour wins.
    const TWArray<TWRGBColor> main =
        colours({TWRGBColor(0, 0, 0, 255), TWRGBColor(20, 0, 0, 255), TWRGBColor(200.9f, 100.5f, 50.99f, 255)});
    // Each case pairs remap settings with the expected colours for three pixels run through the
    // same three main colours; alpha must never change.
    struct Case {
        const char* name;
        int doRemap;
        TWArray<TWRGBColor> remap;
        uint8_t tie[3];  // result for (10, 0, 0)
        uint8_t far[3];  // result for (190, 90, 40)
        uint8_t clearR;  // red result for the transparent (12, 3, 4), nearest to entry 1
    } cases[] = {
        {"restrict", 0, colours({TWRGBColor(255, 255, 255, 255)}), {0, 0, 0}, {200, 100, 50}, 20},
        {"remap",
         1,
         colours({TWRGBColor(5, 6, 7, 255), TWRGBColor(8, 9, 10, 255), TWRGBColor(1, 2, 3, 255)}),
         {5, 6, 7},
         {1, 2, 3},
         8},
        // Two remap colours for three main colours: restricted to the main colours.
        {"unequal counts",
         1,
         colours({TWRGBColor(5, 6, 7, 255), TWRGBColor(8, 9, 10, 255)}),
         {0, 0, 0},
         {200, 100, 50},
         20},
        // Remap colours that are not asked for are ignored.
        {"remap off",
         0,
         colours({TWRGBColor(5, 6, 7, 255), TWRGBColor(8, 9, 10, 255), TWRGBColor(1, 2, 3, 255)}),
         {0, 0, 0},
         {200, 100, 50},
         20},
    };
    for (const Case& c : cases) {
        ImageEffectRestrictPalette e(true);
        e.setMainColors(main);
        e.setRemapColors(c.remap);
        e.setDoRemap(c.doRemap);
        // The image is three pixels wide: a tie, a pixel nearest the fractional third colour, and
        // a transparent pixel.
        IntImage img = fx::filled(3, 1, 0, 0, 0, 255);
        fx::set(img, 0, 0, 10, 0, 0, 255);
        // (190, 90, 40) lies nearest (200.9, 100.5, 50.99); without remapping the result 200, 100,
        // 50 shows that the fractional components are truncated, not rounded.
        fx::set(img, 1, 0, 190, 90, 40, 128);
        fx::set(img, 2, 0, 12, 3, 4, 0);  // transparent pixels are processed too
        run(e, img);
        const uint8_t* p = fx::px(img, 0, 0);
        EXPECT_EQ(p[0], c.tie[0]) << c.name;
        EXPECT_EQ(p[1], c.tie[1]) << c.name;
        EXPECT_EQ(p[2], c.tie[2]) << c.name;
        EXPECT_EQ(p[3], 255) << c.name;
        p = fx::px(img, 1, 0);
        EXPECT_EQ(p[0], c.far[0]) << c.name;
        EXPECT_EQ(p[1], c.far[1]) << c.name;
        EXPECT_EQ(p[2], c.far[2]) << c.name;
        EXPECT_EQ(p[3], 128) << c.name;  // alpha kept
        p = fx::px(img, 2, 0);
        EXPECT_EQ(p[0], c.clearR) << c.name;
        EXPECT_EQ(p[3], 0) << c.name;
    }
}

TEST(PaletteEffects, ToleranceRestriction)
{
    // Three palette entries (white, 127.5 red and 64 red) are checked against an exactly matching
    // pixel and a nearby pixel, with the tolerance and the mask switched per case.
    struct Case {
        const char* name;
        double tolerance;
        bool mask;
        // The exact pixel has alpha 77 yet ends up at 255, so a matched pixel is made opaque; with
        // mask on, an unmatched pixel has its alpha cleared instead of being left alone.
        uint8_t exact[4];  // result for a semi-transparent pixel of exactly a listed colour
        uint8_t near[4];   // result for (137, 0, 0, 255), distance 90.25 from (127.5, 0, 0)
    } cases[] = {
        {"tolerance 0", 0.0, false, {64, 0, 0, 255}, {137, 0, 0, 255}},
        {"tolerance 0, mask", 0.0, true, {64, 0, 0, 255}, {137, 0, 0, 0}},
        // threshold 0.1f^3 x 195075 = 195.07: distance 90.25 is inside; 127.5 truncates to 127
        {"tolerance 0.1", 0.1, true, {64, 0, 0, 255}, {127, 0, 0, 255}},
        {"tolerance 1", 1.0, false, {64, 0, 0, 255}, {127, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        ImageEffectRestrictPaletteTolerance e(true);
        // k/255 x 255 gives k back exactly; 0.5 gives 127.5. White is far from every test pixel.
        setColours(e, {ColorRGBAd{1.0, 1.0, 1.0, 1.0}, ColorRGBAd{0.5, 0.0, 0.0, 1.0},
                       ColorRGBAd{64.0 / 255.0, 0.0, 0.0, 1.0}});
        // Tolerance 0 matches exact colours only; tolerance 1 gives a threshold of 195075, which
        // is 3 x 255 x 255, the largest squared RGB distance, so every pixel is snapped.
        e.findParameter("tolerance")->setDouble(c.tolerance);
        e.findParameter("mask")->setBool(c.mask);
        IntImage img = fx::filled(3, 1, 0, 0, 0, 0);
        fx::set(img, 0, 0, 64, 0, 0, 77);
        fx::set(img, 1, 0, 137, 0, 0, 255);
        fx::set(img, 2, 0, 51, 0, 0, 0);  // transparent: skipped
        run(e, img);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(fx::px(img, 0, 0)[k], c.exact[k]) << c.name << " " << k;
            EXPECT_EQ(fx::px(img, 1, 0)[k], c.near[k]) << c.name << " " << k;
        }
        EXPECT_EQ(fx::px(img, 2, 0)[0], 51) << c.name;
        EXPECT_EQ(fx::alpha(img, 2, 0), 0) << c.name;
    }
}

// At tolerance 1 the tolerance effect must snap every visible pixel to its nearest palette colour,
// and the legacy effect must do the same to every pixel; both are checked against a
// double-precision search over the same palette.
TEST(PaletteEffects, RestrictionOutputLiesInThePalette)
{
    std::mt19937 rng(12);
    // Components whose x 255 is exact in binary, so the oracle can work in double.
    const std::vector<ColorRGBAd> palette = {
        {0.0, 0.0, 0.0, 1.0}, {1.0, 1.0, 1.0, 1.0}, {0.75, 0.25, 0.125, 1.0}, {0.125, 0.5, 0.25, 1.0}};
    // The alpha values include 0 and 1 so that both transparent pixels and barely visible ones
    // occur.
    IntImage src = fx::randomImage(40, 30, rng, {0, 1, 128, 255});

    ImageEffectRestrictPaletteTolerance e(true);
    e.findParameter("colors")->setColorList(palette);
    e.findParameter("tolerance")->setDouble(1.0);
    IntImage img = src;
    run(e, img);

    TWArray<TWRGBColor> main;
    // The legacy effect takes 0 to 255 colours, so each unit colour is converted before it is
    // handed over.
    for (const ColorRGBAd& c : palette)
        main.append(effectColorFromUnit(c));
    ImageEffectRestrictPalette legacy(true);
    legacy.setMainColors(main);
    IntImage img2 = src;
    run(legacy, img2);

    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const uint8_t* s = fx::px(src, x, y);
            // Brute-force nearest colour in double (exact here).
            int best = -1;
            double bestD = 0;
            for (size_t i = 0; i < palette.size(); ++i) {
                const double dr = s[0] - palette[i].r * 255.0, dg = s[1] - palette[i].g * 255.0,
                             db = s[2] - palette[i].b * 255.0;
                const double d = dr * dr + dg * dg + db * db;
                // The strict comparison keeps the earlier entry on a tie, the same rule the
                // effects follow.
                if (best < 0 || d < bestD) {
                    best = int(i);
                    bestD = d;
                }
            }
            // Truncating to uint8_t is exact here because every palette component times 255 is
            // representable.
            const uint8_t want[3] = {uint8_t(palette[best].r * 255.0), uint8_t(palette[best].g * 255.0),
                                     uint8_t(palette[best].b * 255.0)};
            const uint8_t* p = fx::px(img, x, y);
            const uint8_t* q = fx::px(img2, x, y);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(q[k], want[k]);
                // The tolerance effect leaves the colour of fully transparent pixels as it was,
                // while the legacy effect replaces it.
                EXPECT_EQ(p[k], s[3] == 0 ? s[k] : want[k]);
            }
            // The tolerance effect forces every non-transparent pixel to alpha 255; the legacy
            // effect keeps the source alpha unchanged.
            EXPECT_EQ(p[3], s[3] == 0 ? 0 : 255);
            EXPECT_EQ(q[3], s[3]);
        }
}

TEST(PaletteEffects, ColorKeyIncludesTheThresholdDistance)
{
    ImageEffectColorKey e(true);                   // key colour green (0, 255, 0)
    // 0.5 cubed times 195075 is 24384.375, so a squared distance of 24384 is inside the threshold
    // and 24385 is outside.
    e.findParameter("tolerance")->setDouble(0.5);  // threshold 24384.375
    IntImage img = fx::filled(4, 1, 0, 0, 0, 0);
    // 152 squared plus 32 squared plus 16 squared is 23104 + 1024 + 256 = 24384.
    fx::set(img, 0, 0, 152, 223, 16, 200);  // distance 24384: keyed
    // 156 squared plus 7 squared is 24336 + 49 = 24385.
    fx::set(img, 1, 0, 156, 248, 0, 200);   // distance 24385: kept
    fx::set(img, 2, 0, 0, 255, 0, 1);       // the key itself, barely visible: keyed
    fx::set(img, 3, 0, 0, 255, 0, 0);
    run(e, img);
    EXPECT_EQ(fx::alpha(img, 0, 0), 0);
    // Keying only clears alpha; the RGB samples of a keyed pixel are kept.
    EXPECT_EQ(fx::px(img, 0, 0)[1], 223);  // colour samples stay
    EXPECT_EQ(fx::alpha(img, 1, 0), 200);
    EXPECT_EQ(fx::alpha(img, 2, 0), 0);

    // Several keys: the nearest one decides; tolerance 0 keys exact colours only.
    setColours(e, {ColorRGBAd{1.0, 0.0, 0.0, 1.0}, ColorRGBAd{0.0, 0.0, 1.0, 1.0}});
    e.findParameter("tolerance")->setDouble(0.0);
    IntImage two = fx::filled(3, 1, 255, 0, 0, 255);
    fx::set(two, 1, 0, 0, 0, 255, 255);
    // (0, 0, 254) is at squared distance 1 from blue, which is beyond the zero threshold, so it
    // keeps its alpha.
    fx::set(two, 2, 0, 0, 0, 254, 255);
    run(e, two);
    EXPECT_EQ(fx::alpha(two, 0, 0), 0);
    EXPECT_EQ(fx::alpha(two, 1, 0), 0);
    EXPECT_EQ(fx::alpha(two, 2, 0), 255);
}

TEST(PaletteEffects, AlphaFullOrNone)
{
    // The expected values show the threshold: alpha below 127 becomes 0 and alpha of 127 or more
    // becomes 255, while the colour samples are left as they were.
    const int in[] = {0, 1, 126, 127, 128, 254, 255};
    const int out[] = {0, 0, 0, 255, 255, 255, 255};
    IntImage img = fx::filled(7, 1, 9, 8, 7, 0);
    for (int i = 0; i < 7; ++i)
        fx::set(img, i, 0, 9, 8, 7, uint8_t(in[i]));
    ImageEffectAlphaFullOrNone e(true);
    run(e, img);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(fx::alpha(img, i, 0), out[i]) << in[i];
        EXPECT_EQ(fx::px(img, i, 0)[0], 9);
    }

    // Applying it twice equals applying it once.
    std::mt19937 rng(3);
    // The random alphas straddle 127, so the second pass would change a pixel if snapping were not
    // idempotent.
    IntImage once = fx::randomImage(33, 9, rng, {0, 50, 126, 127, 200, 255});
    run(e, once);
    IntImage twice = once;
    run(e, twice);
    EXPECT_TRUE(fx::sameBytes(once, twice));
}

// The effects are constructed disabled, then with empty colour lists, then run on layouts they do
// not handle; in every case the result must match the source byte for byte.
TEST(PaletteEffects, DisabledEmptyListsAndOtherLayoutsLeaveTheImage)
{
    std::mt19937 rng(5);
    const IntImage src = fx::randomImage(6, 5, rng, {0, 100, 255});
    std::vector<std::unique_ptr<ImageEffect>> effects;
    effects.emplace_back(new ImageEffectRestrictPalette(false));
    effects.emplace_back(new ImageEffectRestrictPaletteTolerance(false));
    effects.emplace_back(new ImageEffectColorKey(false));
    effects.emplace_back(new ImageEffectAlphaFullOrNone(false));
    for (auto& e : effects) {
        IntImage img = src;
        run(*e, img);
        // displayName labels the failure so that the failing effect can be identified.
        EXPECT_TRUE(fx::sameBytes(img, src)) << e->displayName();
    }

    ImageEffectRestrictPalette legacy(true);
    legacy.setMainColors(TWArray<TWRGBColor>());
    ImageEffectRestrictPaletteTolerance tolerance(true);
    setColours(tolerance, {});
    // Tolerance 1 would match every pixel if any colour were listed, so an unchanged image can
    // only come from the empty list.
    tolerance.findParameter("tolerance")->setDouble(1.0);
    ImageEffectColorKey key(true);
    setColours(key, {});
    key.findParameter("tolerance")->setDouble(1.0);
    for (ImageEffect* e : {(ImageEffect*)&legacy, (ImageEffect*)&tolerance, (ImageEffect*)&key}) {
        IntImage img = src;
        run(*e, img);
        EXPECT_TRUE(fx::sameBytes(img, src)) << e->displayName();
    }

    // Three-sample and 16-bit images are not touched (the legacy pass included).
    ImageEffectRestrictPalette legacyOn(true);
    ImageEffectAlphaFullOrNone full(true);
    // Only 8-bit RGBA is processed; RGB and mono images filled with 40 must come back unchanged.
    for (auto fmt : {IntImage::INT_IMG_RGB, IntImage::INT_IMG_MONO})
        for (ImageEffect* e : {(ImageEffect*)&legacyOn, (ImageEffect*)&full}) {
            IntImage img(5, 3, fmt, IntImage::INT_IMG_8);
            std::fill(img.data8(), img.data8() + img.byteCount(), 40);
            const IntImage before = img;
            run(*e, img);
            EXPECT_TRUE(fx::sameBytes(img, before)) << e->displayName();
        }
    // A 16-bit RGBA image is skipped by the legacy pass as well.
    IntImage deep(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    std::fill(deep.data8(), deep.data8() + deep.byteCount(), 40);
    const IntImage deepBefore = deep;
    run(legacyOn, deep);
    EXPECT_TRUE(fx::sameBytes(deep, deepBefore));
}

}  // namespace imageeffectpalette_test
