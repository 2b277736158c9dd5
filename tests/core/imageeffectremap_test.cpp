/*
 * Tests the three remap effects: a single colour swap, a chain of colour pairs, and a palette
 * remap with six match modes. Small helpers build one-row 8-bit RGBA images, read pixels back as
 * integer tuples, and turn 0–255 channels into unit colours. The single and multi effects run
 * through applyPixels with no context. The palette effect runs through apply with a FrameContext
 * that carries a document palette. The brightness-order modes are also checked against
 * orderModesOracle, a plain linear-search model, on random images.
 */
#include "core/imageeffectremap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "core/effectcolor.h"
#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace imageeffectremap_test {

namespace {

// Integer channels make gtest print numbers rather than characters, and the equality operator lets
// whole pixels and pixel vectors go straight into EXPECT_EQ.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

std::ostream& operator<<(std::ostream& os, const Rgba& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Reads four bytes at (x, y) through fx::px, so it assumes an 8-bit RGBA image; every caller in
// this file passes one.
Rgba at(IntImage& img, int x, int y)
{
    const uint8_t* p = fx::px(img, x, y);
    return {p[0], p[1], p[2], p[3]};
}

// A one-row image of the given pixels.
IntImage row(const std::vector<Rgba>& pixels)
{
    // Width is the pixel count and height is 1; each channel is cast to uint8_t, so values outside
    // 0–255 would wrap.
    IntImage img(int(pixels.size()), 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (size_t i = 0; i < pixels.size(); ++i)
        fx::set(img, int(i), 0, uint8_t(pixels[i].r), uint8_t(pixels[i].g), uint8_t(pixels[i].b), uint8_t(pixels[i].a));
    return img;
}

// Pixels are collected row by row, left to right, so expected vectors must list pixels in that
// same order.
std::vector<Rgba> pixelsOf(IntImage& img)
{
    std::vector<Rgba> out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            out.push_back(at(img, x, y));
    return out;
}

// Scales by 255.0, so 255 becomes 1.0 and 1 becomes about 0.0039; alpha is always opaque.
ColorRGBAd unit(int r, int g, int b)
{
    return ColorRGBAd{r / 255.0, g / 255.0, b / 255.0, 1.0};
}

// Passes a null context; this file uses it only for the single and multi effects, while the
// palette effect goes through applyPalette.
void run(ImageEffect& e, IntImage& img)
{
    e.applyPixels(&img, 0, img.width, img.height, nullptr);
}

// Holds the four palette-effect parameters for one case; by default tolerance is 1.0 and the mask
// is off.
struct PaletteSetup {
    // A constructor rather than an aggregate: GCC 12 at -O3 took the vector of a braced aggregate
    // inside a table of cases for uninitialised (-Wmaybe-uninitialized).
    PaletteSetup(int mode, std::vector<ColorRGBAd> colours, double tolerance = 1.0, bool mask = false)
        : mode(mode), colours(std::move(colours)), tolerance(tolerance), mask(mask)
    {
    }
    // Index of the "match" choice, 0 to 5, in the order of the effect's six options.
    int mode;
    std::vector<ColorRGBAd> colours;
    double tolerance;
    bool mask;
};

// Builds a fresh enabled palette effect, sets its parameters by key, and applies it with
// docPalette as the frame's palette; the default document palette is empty.
void applyPalette(const PaletteSetup& s, IntImage& img, const std::vector<TWRGBColor>& docPalette = {})
{
    ImageEffectRemapPalette e(true);
    e.findParameter("colors")->setColorList(s.colours);
    e.findParameter("match")->setChoice(s.mode);
    e.findParameter("tolerance")->setDouble(s.tolerance);
    e.findParameter("mask")->setBool(s.mask);
    FrameContext ctx;
    ctx.palette = docPalette;
    e.apply(&img, &ctx);
}

}  // namespace

// Pins the type ids and versions along with each effect's parameter keys, defaults, limits and UI
// hints.
TEST(RemapEffects, ClassesAndParameters)
{
    ImageEffectRemapColorSingle single(true);
    ImageEffectRemapColorMulti multi(true);
    ImageEffectRemapPalette palette(true);
    EXPECT_EQ(single.typeId(), 9);
    EXPECT_EQ(multi.typeId(), 23);
    EXPECT_EQ(palette.typeId(), 22);
    for (ImageEffect* e : {(ImageEffect*)&single, (ImageEffect*)&multi, (ImageEffect*)&palette})
        EXPECT_EQ(e->version(), 1);

    // The single and multi effects share the same two-parameter layout: a two-colour list and a
    // tolerance slider that defaults to 0.1 with a maximum of 1.
    for (ImageEffect* e : {(ImageEffect*)&single, (ImageEffect*)&multi}) {
        ASSERT_EQ(e->parameters()->size(), 2u);
        const ColorListData& list = (*e->parameters())[0].getColorList();
        EXPECT_EQ((*e->parameters())[0].key, "colors");
        ASSERT_EQ(list.colors.size(), 2u);
        EXPECT_EQ(list.colors[0].r, 0.0);
        EXPECT_EQ(list.colors[1].r, 1.0);
        EXPECT_EQ(list.colors[1].a, 1.0);
        EXPECT_EQ((*e->parameters())[1].key, "tolerance");
        EXPECT_EQ((*e->parameters())[1].getDouble(), 0.1);
        EXPECT_EQ((*e->parameters())[1].getDoubleLimits().max, 1.0);
        EXPECT_EQ((*e->parameters())[1].uiHint, PARAM_HINT_SLIDER);
    }
    // Only the multi effect lets the colour list grow, and only it shows the list as colour pairs.
    EXPECT_FALSE((*single.parameters())[0].getColorList().resizable);
    EXPECT_TRUE((*multi.parameters())[0].getColorList().resizable);
    EXPECT_EQ((*multi.parameters())[0].uiHint, PARAM_HINT_COLOR_PAIRS);

    const std::vector<TWParameter>& p = *palette.parameters();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].key, "colors");
    EXPECT_TRUE(p[0].getColorList().resizable);
    ASSERT_EQ(p[0].getColorList().colors.size(), 1u);
    EXPECT_EQ(p[0].getColorList().colors[0].a, 1.0);
    EXPECT_EQ(p[1].key, "match");
    EXPECT_EQ(p[1].getChoice(), 0);
    // Six choices, matching the mode numbers 0 to 5 used throughout these tests.
    EXPECT_EQ(p[1].getChoiceOptions().size(), 6u);
    EXPECT_EQ(p[2].key, "tolerance");
    EXPECT_EQ(p[2].getDouble(), 1.0);
    EXPECT_EQ(p[3].key, "mask");
    EXPECT_FALSE(p[3].getBool());
    // A new effect starts in brightness order: tolerance hidden, mask shown.
    EXPECT_TRUE(p[2].hidden);
    EXPECT_FALSE(p[3].hidden);
}

TEST(RemapEffects, MatchModeShowsAndHidesControls)
{
    ImageEffectRemapPalette e(true);
    struct Row {
        int mode;
        bool toleranceHidden, maskHidden;
    };
    // Reading the table: tolerance shows only in modes 4 and 5, and the mask is hidden only in
    // modes 1 and 3.
    for (const Row& r : {Row{5, false, false}, Row{0, true, false}, Row{1, true, true}, Row{2, true, false},
                         Row{3, true, true}, Row{4, false, false}}) {
        e.findParameter("match")->setChoice(r.mode);
        EXPECT_EQ(e.findParameter("tolerance")->hidden, r.toleranceHidden) << "mode " << r.mode;
        EXPECT_EQ(e.findParameter("mask")->hidden, r.maskHidden) << "mode " << r.mode;
    }
    // Hiding is only for the panel: a hidden mask still clears unmatched pixels.
    IntImage img = row({{10, 10, 10, 255}});
    // Mode 3 hides the mask, yet with no document palette the pixel matches nothing, so the mask
    // still sets its alpha to 0.
    applyPalette({3, {unit(1, 2, 3)}, 1.0, true}, img);
    EXPECT_EQ(at(img, 0, 0).a, 0);
}

TEST(RemapEffects, ClonedCallbackEditsOnlyTheClone)
{
    // Allocated with new so it can be deleted while its clones are still in use; this checks that
    // each clone's show/hide behaviour acts on the clone itself.
    auto* source = new ImageEffectRemapPalette(false);
    source->findParameter("match")->setChoice(REMAP_MATCH_COLOR_DISTANCE);
    source->findParameter("mask")->setBool(true);
    source->setVersion(1);
    std::unique_ptr<ImageEffect> copy(source->clone());
    // A clone of a clone must also carry its own behaviour, independent of both copy and source.
    std::unique_ptr<ImageEffect> second(copy->clone());
    // Under the address sanitizer a callback still bound to the deleted source fails here.
    delete source;
    // Switching copy to a mode that hides both controls must leave second's flags as cloned from
    // the colour-distance state, where both are shown.
    copy->findParameter("match")->setChoice(REMAP_MATCH_PALETTE_ORDER_FULL);
    EXPECT_TRUE(copy->findParameter("tolerance")->hidden);
    EXPECT_TRUE(copy->findParameter("mask")->hidden);
    EXPECT_FALSE(second->findParameter("tolerance")->hidden);
    EXPECT_FALSE(second->findParameter("mask")->hidden);
    second->findParameter("match")->setChoice(REMAP_MATCH_BRIGHTNESS_ORDER);
    EXPECT_TRUE(second->findParameter("tolerance")->hidden);
    EXPECT_FALSE(second->findParameter("mask")->hidden);
    EXPECT_TRUE(copy->findParameter("mask")->hidden);

    // A clone keeps enabled, version, parameter values and type id; the source was built disabled
    // with the mask on.
    EXPECT_FALSE(copy->enabled);
    EXPECT_EQ(copy->version(), 1);
    EXPECT_TRUE(copy->findParameter("mask")->getBool());
    EXPECT_EQ(copy->typeId(), 22);

    // Checks the same for the multi and single effects: list length, tolerance, version and
    // enabled state all survive cloning.
    ImageEffectRemapColorMulti multi(false);
    multi.findParameter("colors")->setColorList({unit(1, 2, 3), unit(4, 5, 6), unit(7, 8, 9)});
    multi.findParameter("tolerance")->setDouble(0.5);
    multi.setVersion(4);
    std::unique_ptr<ImageEffect> mc(multi.clone());
    EXPECT_EQ(mc->typeId(), 23);
    EXPECT_EQ(mc->version(), 4);
    EXPECT_FALSE(mc->enabled);
    EXPECT_EQ(mc->findParameter("colors")->getColorList().colors.size(), 3u);
    EXPECT_EQ(mc->findParameter("tolerance")->getDouble(), 0.5);
    ImageEffectRemapColorSingle single(true);
    single.findParameter("tolerance")->setDouble(0.25);
    std::unique_ptr<ImageEffect> sc(single.clone());
    EXPECT_EQ(sc->typeId(), 9);
    EXPECT_EQ(sc->findParameter("tolerance")->getDouble(), 0.25);
}

TEST(RemapEffects, SingleColourWithinTolerance)
{
    // From (100, 100, 100) to (1, 2, 3). The boundary tolerance gives a threshold just above 15:
    // a squared distance of 14 matches, 17 does not.
    struct Case {
        const char* name;
        double tolerance;
        Rgba in, out;
    };
    // Worked distances from (100, 100, 100): (101, 102, 103) gives 1 + 4 + 9 = 14, and (104, 101,
    // 100) gives 16 + 1 + 0 = 17.
    const double t12 = 0.04253;  // float(t)^3 x 195074.984375 is just above 15
    // The assertions bracket the threshold between 14 and 16, so the two distance cases fall on
    // opposite sides of it.
    const float th = toleranceThreshold(t12, TOLERANCE_SCALE_REMAP);
    ASSERT_GT(th, 14.0f);
    ASSERT_LT(th, 16.0f);
    // clang-format off
    const Case cases[] = {
        {"exact, semi-transparent", 0.0, {100, 100, 100, 40}, {1, 2, 3, 255}},
        {"off by one, tolerance 0", 0.0, {100, 100, 101, 255}, {100, 100, 101, 255}},
        {"transparent", 1.0, {100, 100, 100, 0}, {100, 100, 100, 0}},
        {"distance 14 under threshold", t12, {101, 102, 103, 9}, {1, 2, 3, 255}},
        {"distance 17 over threshold", t12, {104, 101, 100, 9}, {104, 101, 100, 9}},
        {"any colour at tolerance 1", 1.0, {255, 0, 255, 1}, {1, 2, 3, 255}},
    };
    // clang-format on
    for (const Case& c : cases) {
        ImageEffectRemapColorSingle e(true);
        // The first colour is the source and the second the target; the third, 50 grey, never
        // appears in any expected output. A matched pixel's alpha becomes 255, as the cases with
        // alpha 40, 9 and 1 show.
        e.findParameter("colors")->setColorList({unit(100, 100, 100), unit(1, 2, 3), unit(50, 50, 50)});
        e.findParameter("tolerance")->setDouble(c.tolerance);
        IntImage img = row({c.in});
        run(e, img);
        EXPECT_EQ(at(img, 0, 0), c.out) << c.name;
    }
    // Too few colours, disabled, or another layout: nothing changes.
    ImageEffectRemapColorSingle e(true);
    // With only one colour there is no target, so even an exact match stays unchanged.
    e.findParameter("colors")->setColorList({unit(0, 0, 0)});
    IntImage img = row({{0, 0, 0, 255}});
    run(e, img);
    EXPECT_EQ(at(img, 0, 0), (Rgba{0, 0, 0, 255}));
}

TEST(RemapEffects, PairsChainInListOrder)
{
    // Three distinct opaque-unit colours, so each pixel can only match its own colour at tolerance
    // 0.
    const ColorRGBAd A = unit(10, 20, 30), B = unit(40, 50, 60), C = unit(70, 80, 90);
    struct Case {
        const char* name;
        std::vector<ColorRGBAd> list;
        std::vector<Rgba> in, out;
    };
    // clang-format off
    const Case cases[] = {
        {"A to B, B to C", {A, B, B, C}, {{10, 20, 30, 255}, {40, 50, 60, 7}}, {{70, 80, 90, 255}, {70, 80, 90, 255}}},
        {"A to B, B to A", {A, B, B, A}, {{10, 20, 30, 255}, {40, 50, 60, 255}}, {{10, 20, 30, 255}, {10, 20, 30, 255}}},
        {"odd colour ignored", {A, B, C}, {{10, 20, 30, 255}, {70, 80, 90, 255}}, {{40, 50, 60, 255}, {70, 80, 90, 255}}},
        {"single colour", {A}, {{10, 20, 30, 255}}, {{10, 20, 30, 255}}},
        {"transparent kept", {A, B}, {{10, 20, 30, 0}}, {{10, 20, 30, 0}}},
        {"empty list", {}, {{10, 20, 30, 255}}, {{10, 20, 30, 255}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        ImageEffectRemapColorMulti e(true);
        e.findParameter("colors")->setColorList(c.list);
        // Tolerance 0 keeps matching exact, so the chains are not blurred by nearby colours.
        e.findParameter("tolerance")->setDouble(0.0);
        IntImage img = row(c.in);
        run(e, img);
        EXPECT_EQ(pixelsOf(img), c.out) << c.name;
    }
}

TEST(RemapEffects, PaletteModeTable)
{
    // Layer colours of brightness 10, 50 and 200 (greys), listed light to dark, plus one clear.
    const std::vector<Rgba> layer = {{200, 200, 200, 255}, {50, 50, 50, 128}, {10, 10, 10, 255}, {50, 50, 50, 0}};
    const ColorRGBAd P0 = unit(255, 0, 0), P1 = unit(0, 255, 0), P2 = unit(0, 0, 255), P3 = unit(9, 9, 9),
                     P4 = unit(250, 250, 250);
    const Rgba p0{255, 0, 0, 255}, p1{0, 255, 0, 255}, p2{0, 0, 255, 255}, p4{250, 250, 250, 255};
    const Rgba clear{50, 50, 50, 0};
    // Document palette: 10, 200, 50, a half-transparent 77, an entry with a fraction.
    const std::vector<TWRGBColor> doc = {
        {10, 10, 10, 255}, {200, 200, 200, 255}, {50, 50, 50, 255}, {77, 77, 77, 128}, {99.5f, 99, 99, 255}};
    struct Case {
        const char* name;
        PaletteSetup setup;
        std::vector<Rgba> in, out;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"0: darkest to 0, middle to 1, lightest kept", {0, {P0, P1}}, layer, {{200, 200, 200, 255}, p1, p0, clear}},
        {"0 with mask clears the lightest", {0, {P0, P1}, 1.0, true}, layer, {{200, 200, 200, 0}, p1, p0, clear}},
        {"1: ranks 0, 1, 2 to entries 0, 2, 4", {1, {P0, P1, P2, P3, P4}}, layer, {p4, p2, p0, clear}},
        {"1: two colours onto three", {1, {P0, P1, P2}}, {{9, 9, 9, 255}, {1, 1, 1, 255}}, {p2, p0}},
        {"2: document position", {2, {P0, P1, P2}}, layer, {p1, p2, p0, clear}},
        {"2: partial and fractional entries never match",
         {2, {P0, P1, P2, P3, P4}, 1.0, true},
         {{77, 77, 77, 255}, {99, 99, 99, 255}},
         {{77, 77, 77, 0}, {99, 99, 99, 0}}},
        // Five document entries onto two: g = 1/4, positions 0, 1 -> 0 and 2 -> 1 (0.5 rounds up).
        {"3: spread over the whole palette", {3, {P0, P1}}, layer, {p0, p1, p0, clear}},
        {"4: nearest at tolerance 1", {4, {P0, P1, P2}}, {{200, 10, 10, 3}, {0, 0, 0, 255}}, {p0, p0}},
        {"4: tolerance 0 maps exact colours only",
         {4, {P0, P1, P2}, 0.0, true},
         {{0, 255, 0, 255}, {0, 254, 0, 255}},
         {p1, {0, 254, 0, 0}}},
        {"5: brightness 29 is not the 29.07 of pure blue at tolerance 0",
         {5, {P0, P2}, 0.0, true},
         {{0, 0, 255, 255}},
         {{0, 0, 255, 0}}},
        {"5: brightness nearest at tolerance 1", {5, {P0, P2}}, {{0, 0, 255, 255}, {90, 70, 60, 255}}, {p2, p0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Every case starts from a fresh effect and the same document palette.
        IntImage img = row(c.in);
        applyPalette(c.setup, img, doc);
        EXPECT_EQ(pixelsOf(img), c.out) << c.name;
    }
}

TEST(RemapEffects, PaletteFullModesWithFewSourceColours)
{
    const ColorRGBAd P0 = unit(255, 0, 0), P1 = unit(0, 255, 0);
    // A single layer colour takes the first entry.
    IntImage one = row({{7, 7, 7, 255}, {7, 7, 7, 255}, {3, 3, 3, 0}});
    // One distinct opaque colour in full brightness order goes to entry 0; the transparent pixel
    // is skipped.
    applyPalette({1, {P0, P1}}, one);
    EXPECT_EQ(pixelsOf(one), (std::vector<Rgba>{{255, 0, 0, 255}, {255, 0, 0, 255}, {3, 3, 3, 0}}));
    // A one-entry document palette likewise; a layer without opaque pixels or an empty document
    // palette matches nothing (and the mask clears).
    IntImage doc = row({{7, 7, 7, 255}, {8, 8, 8, 255}});
    // The one-entry document palette matches 7 to P0, while 8 is not in it and is cleared by the
    // mask.
    applyPalette({3, {P0, P1}, 1.0, true}, doc, {TWRGBColor(7, 7, 7, 255)});
    EXPECT_EQ(pixelsOf(doc), (std::vector<Rgba>{{255, 0, 0, 255}, {8, 8, 8, 0}}));
    IntImage none = row({{7, 7, 7, 0}});
    applyPalette({1, {P0, P1}}, none);
    EXPECT_EQ(at(none, 0, 0), (Rgba{7, 7, 7, 0}));
    IntImage empty = row({{7, 7, 7, 255}});
    // With an empty document palette nothing matches, so the mask clears the only pixel.
    applyPalette({3, {P0, P1}, 1.0, true}, empty, {});
    EXPECT_EQ(at(empty, 0, 0).a, 0);
}

namespace {

// The order modes as written down: a list of distinct colours built by linear search and
// ordered insertion, then a linear search per pixel.
void orderModesOracle(IntImage& img, const std::vector<TWRGBColor>& pal, bool full, bool mask)
{
    struct Entry {
        uint8_t r, g, b;
        float luma;
    };
    // Distinct colours seen so far, kept sorted by brightness.
    std::vector<Entry> s;
    const size_t n = size_t(img.width) * img.height;
    uint8_t* d = img.data8();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = d + 4 * i;
        // Fully transparent pixels neither add colours nor get remapped.
        if (p[3] == 0)
            continue;
        // Duplicates are judged on RGB alone, so the same colour at different alphas is one entry.
        bool known = false;
        for (const Entry& e : s)
            known = known || (e.r == p[0] && e.g == p[1] && e.b == p[2]);
        if (known)
            continue;
        // Brightness is computed in double and then rounded to float, so ties are judged at single
        // precision.
        const Entry e{p[0], p[1], p[2], float(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2])};
        size_t at = 0;
        // The insertion point comes after every entry of equal or lower brightness, so
        // equal-brightness colours keep their first-appearance order.
        while (at < s.size() && !(s[at].luma > e.luma))
            ++at;
        s.insert(s.begin() + long(at), e);
    }
    // In full mode, ranks spread over the whole palette; otherwise rank k maps straight to entry
    // k.
    const double g = full ? double(pal.size() - 1) / double(s.size() - 1) : 1.0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = d + 4 * i;
        if (p[3] == 0)
            continue;
        size_t k = 0;
        while (k < s.size() && !(s[k].r == p[0] && s[k].g == p[1] && s[k].b == p[2]))
            ++k;
        // Adding 0.5 before truncation rounds halves up; for example, 1 × 0.5 + 0.5 gives entry 1.
        const size_t e = size_t(double(k) * g + 0.5);
        // A rank beyond the palette counts as unmatched; only then does the mask apply.
        if (k < s.size() && e < pal.size()) {
            p[0] = uint8_t(pal[e].r);
            p[1] = uint8_t(pal[e].g);
            p[2] = uint8_t(pal[e].b);
            p[3] = 255;
        } else if (mask) {
            // The mask changes alpha only and leaves RGB as it was.
            p[3] = 0;
        }
    }
}

}  // namespace

TEST(RemapEffects, BrightnessOrderMatchesLiteralOracleAndKeepsOrder)
{
    // Colours sharing a brightness must keep the order in which they first appear: gather
    // groups of equal single-precision brightness among small colours.
    std::map<float, std::vector<Rgba>> byLuma;
    // 24³ small colours grouped by single-precision brightness, to find colours that share one.
    for (int r = 0; r < 24; ++r)
        for (int g = 0; g < 24; ++g)
            for (int b = 0; b < 24; ++b)
                byLuma[float(0.299 * r + 0.587 * g + 0.114 * b)].push_back({r, g, b, 255});
    std::vector<Rgba> ties;
    // Takes every group with more than one member until at least 40 colours are gathered; the last
    // group can push the total past 40.
    for (const auto& kv : byLuma)
        if (kv.second.size() > 1 && ties.size() < 40)
            ties.insert(ties.end(), kv.second.begin(), kv.second.end());
    ASSERT_GT(ties.size(), 20u);

    // A fixed seed keeps the random images and picks the same on every run.
    std::mt19937 rng(7);
    // Thousands of distinct colours as well, beyond the lookup table's first size.
    for (int wide : {48, 80}) {
        IntImage img = fx::randomImage(wide, wide, rng, {0, 255, 255, 255});
        std::vector<ColorRGBAd> unitPal;
        std::vector<TWRGBColor> pal;
        // A 700-entry palette; the oracle's whole-number copy comes from the same unit colours
        // through effectColorFromUnit.
        for (int i = 0; i < 700; ++i) {
            unitPal.push_back(unit(i % 256, i / 3 % 256, 255 - i % 256));
            pal.push_back(effectColorFromUnit(unitPal.back()));
        }
        // Only modes 0 and 1 are brightness-order modes, which the oracle models.
        for (int mode : {0, 1}) {
            IntImage ours = img, expect = img;
            applyPalette({mode, unitPal, 1.0, true}, ours);
            orderModesOracle(expect, pal, mode == 1, true);
            ASSERT_TRUE(fx::sameBytes(ours, expect)) << wide << " mode " << mode;
        }
    }
    for (int round = 0; round < 12; ++round) {
        // 2, 7, … up to 57 colours, half of them drawn from the tie groups.
        const int colours = 2 + round * 5;
        std::vector<Rgba> set;
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < colours; ++i)
            set.push_back(i % 2 ? ties[size_t(byte(rng)) % ties.size()] : Rgba{byte(rng), byte(rng), byte(rng), 255});
        IntImage img(17, 9, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        std::uniform_int_distribution<size_t> pick(0, set.size() - 1);
        // Roughly one pixel in four gets alpha 0, since only a draw of 0 out of 0–3 makes it
        // transparent.
        std::uniform_int_distribution<int> alpha(0, 3);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const Rgba c = set[pick(rng)];
                fx::set(img, x, y, uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(alpha(rng) ? 255 : 0));
            }
        // A palette sorted by brightness, of random size, in whole numbers.
        std::vector<ColorRGBAd> unitPal;
        std::vector<TWRGBColor> pal;
        // Palette sizes cycle through 1, 4, 7, 10, 13 and 16 entries.
        const int w = 1 + round % 6 * 3;
        for (int i = 0; i < w; ++i) {
            // Even grey steps from 0 to 255; max(1, w − 1) keeps the one-entry case at v = 0
            // instead of dividing by zero.
            const int v = (i * 255) / std::max(1, w - 1);
            unitPal.push_back(unit(v, v, v));
            pal.push_back(effectColorFromUnit(unitPal.back()));
        }
        for (int mode : {0, 1}) {
            for (bool mask : {false, true}) {
                IntImage ours = img, expect = img;
                applyPalette({mode, unitPal, 1.0, mask}, ours);
                orderModesOracle(expect, pal, mode == 1, mask);
                ASSERT_TRUE(fx::sameBytes(ours, expect)) << "round " << round << " mode " << mode;
                // Brightness order is kept: in the full mode every colour is remapped, and a darker
                // source pixel never ends lighter than a lighter one.
                if (mode != 1)
                    continue;
                // Compares only neighbouring pixels. The palette is grey, so the red channel
                // stands in for output brightness.
                for (size_t i = 0; i + 1 < size_t(img.width) * img.height; ++i) {
                    const uint8_t* a = img.data8() + 4 * i;
                    const uint8_t* b = img.data8() + 4 * (i + 1);
                    const uint8_t* oa = ours.data8() + 4 * i;
                    const uint8_t* ob = ours.data8() + 4 * (i + 1);
                    if (a[3] == 0 || b[3] == 0)
                        continue;
                    if (luma(a[0], a[1], a[2]) < luma(b[0], b[1], b[2])) {
                        EXPECT_LE(oa[0], ob[0]);
                    }
                }
            }
        }
    }
}

TEST(RemapEffects, OtherLayoutsAndTransparentPixelsAreLeftAlone)
{
    std::mt19937 rng(3);
    // A random image treated here as fully clear; every effect must leave its bytes as they were.
    const IntImage clear = fx::randomImage(6, 5, rng, {0});
    FrameContext ctx;
    // A one-entry document palette, so the document-based modes have something to match.
    ctx.palette = {TWRGBColor(1, 2, 3, 255)};
    std::vector<std::unique_ptr<ImageEffect>> effects;
    // All six modes with the mask on, so any pixel an effect touched would show up as a change.
    for (int mode = 0; mode < 6; ++mode) {
        auto* e = new ImageEffectRemapPalette(true);
        e->findParameter("match")->setChoice(mode);
        e->findParameter("mask")->setBool(true);
        effects.emplace_back(e);
    }
    auto* single = new ImageEffectRemapColorSingle(true);
    // Tolerance 1 makes every opaque colour match, so only the layout and alpha checks can keep a
    // pixel unchanged.
    single->findParameter("tolerance")->setDouble(1.0);
    effects.emplace_back(single);
    auto* multi = new ImageEffectRemapColorMulti(true);
    multi->findParameter("tolerance")->setDouble(1.0);
    effects.emplace_back(multi);
    for (auto& e : effects) {
        IntImage img = clear;
        e->apply(&img, &ctx);
        EXPECT_TRUE(fx::sameBytes(img, clear)) << e->typeId();
        // 8-bit RGB and mono images filled with 200 must come back byte for byte.
        for (auto fmt : {IntImage::INT_IMG_RGB, IntImage::INT_IMG_MONO}) {
            IntImage other(3, 2, fmt, IntImage::INT_IMG_8);
            std::fill(other.data8(), other.data8() + other.byteCount(), 200);
            const IntImage before = other;
            e->apply(&other, &ctx);
            EXPECT_TRUE(fx::sameBytes(other, before)) << e->typeId();
        }
        // A 16-bit RGBA image is likewise left untouched.
        IntImage deep(2, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
        std::fill(deep.data8(), deep.data8() + deep.byteCount(), 7);
        const IntImage before = deep;
        e->apply(&deep, &ctx);
        EXPECT_TRUE(fx::sameBytes(deep, before)) << e->typeId();
        // Disabled: even an opaque pixel stays.
        e->enabled = false;
        // An opaque black image, which tolerance 1 would otherwise remap.
        IntImage opaque = fx::filled(2, 2, 0, 0, 0, 255);
        e->apply(&opaque, &ctx);
        EXPECT_EQ(at(opaque, 1, 1), (Rgba{0, 0, 0, 255})) << e->typeId();
    }
}

}  // namespace imageeffectremap_test
