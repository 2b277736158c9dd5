#include "core/imageeffectauto.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core/effectcolor.h"
#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

void run(ImageEffect& e, IntImage& img)
{
    e.applyPixels(&img, 0, img.width, img.height, nullptr);
}

std::vector<int> rgbaOf(IntImage& img, int x, int y)
{
    const uint8_t* p = fx::px(img, x, y);
    return {p[0], p[1], p[2], p[3]};
}

// The colour reduction as written down: member lists of pixel pointers, means summed as
// sample x (1 / count), the final repaint by nearest centre with the first of equals winning.
void autoColorOracle(IntImage& img, int k)
{
    const size_t n = size_t(img.width) * img.height;
    uint8_t* d = img.data8();
    struct C {
        float r, g, b;
    };
    std::vector<C> centres;
    for (int j = 0; j < k; ++j) {
        const size_t i = size_t(uint64_t(double(n / size_t(k)) * (j + 0.5)) % n);
        centres.push_back({float(d[4 * i]), float(d[4 * i + 1]), float(d[4 * i + 2])});
    }
    auto dist = [](const uint8_t* p, const C& c) {
        const float dr = float(p[0]) - c.r, dg = float(p[1]) - c.g, db = float(p[2]) - c.b;
        return dr * dr + dg * dg + db * db;
    };
    for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<const uint8_t*>> members(static_cast<size_t>(k));
        for (size_t i = 0; i < n; ++i) {
            unsigned best = 195075;
            int chosen = -1;
            for (int c = 0; c < k; ++c) {
                const unsigned dd = unsigned(dist(d + 4 * i, centres[size_t(c)]));
                if (dd <= best) {
                    best = dd;
                    chosen = c;
                }
            }
            members[size_t(chosen)].push_back(d + 4 * i);
        }
        for (int c = 0; c < k; ++c) {
            const auto& m = members[size_t(c)];
            double s[3] = {0, 0, 0};
            for (const uint8_t* p : m)
                for (int ch = 0; ch < 3; ++ch)
                    s[ch] += p[ch] * (1.0 / double(m.size()));
            centres[size_t(c)] = m.empty() ? C{0, 0, 0} : C{float(s[0]), float(s[1]), float(s[2])};
        }
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = d + 4 * i;
        size_t best = 0;
        for (size_t c = 1; c < centres.size(); ++c)
            if (dist(p, centres[c]) < dist(p, centres[best]))
                best = c;
        p[0] = uint8_t(centres[best].r);
        p[1] = uint8_t(centres[best].g);
        p[2] = uint8_t(centres[best].b);
    }
}

}  // namespace

TEST(AutoPalettes, FieldsLimitsAndClones)
{
    ImageEffectAutoColor colour(true);
    ImageEffectAutoGradation gradation(true);
    EXPECT_EQ(colour.typeId(), 8);
    EXPECT_EQ(gradation.typeId(), 6);
    EXPECT_EQ(colour.version(), 1);
    EXPECT_TRUE(colour.parameters()->empty());
    EXPECT_TRUE(gradation.parameters()->empty());
    EXPECT_EQ(colour.levels, 4);
    EXPECT_EQ(gradation.levels, 4);
    EXPECT_EQ(gradation.firstColor, TWRGBColor(100, 100, 100, 255));
    EXPECT_EQ(gradation.secondColor, TWRGBColor(200, 200, 200, 255));

    const int cases[][3] = {{40, 32, 16}, {1, 1, 2}, {-5, 1, 2}, {17, 17, 16}, {7, 7, 7}};
    for (const auto& c : cases) {
        colour.setLevels(c[0]);
        gradation.setLevels(c[0]);
        EXPECT_EQ(colour.levels, c[1]) << c[0];
        EXPECT_EQ(gradation.levels, c[2]) << c[0];
    }

    colour.setLevels(9);
    colour.enabled = false;
    colour.setVersion(1);
    std::unique_ptr<ImageEffect> cc(colour.clone());
    EXPECT_EQ(static_cast<ImageEffectAutoColor*>(cc.get())->levels, 9);
    EXPECT_FALSE(cc->enabled);
    EXPECT_EQ(cc->typeId(), 8);
    gradation.setColors(TWRGBColor(1, 2, 3, 4), TWRGBColor(5, 6, 7, 8));
    gradation.setLevels(11);
    gradation.setVersion(3);
    std::unique_ptr<ImageEffect> gc(gradation.clone());
    auto* g = static_cast<ImageEffectAutoGradation*>(gc.get());
    EXPECT_EQ(g->firstColor, TWRGBColor(1, 2, 3, 4));
    EXPECT_EQ(g->secondColor, TWRGBColor(5, 6, 7, 8));
    EXPECT_EQ(g->levels, 11);
    EXPECT_EQ(g->version(), 3);
    EXPECT_EQ(g->typeId(), 6);
}

TEST(AutoPalettes, ColourReductionWithFewerPixelsThanLevels)
{
    // Three pixels, four levels: every seed is the first pixel. The first round puts everything
    // in the last centre (ties go to the later centre) and blackens the others.
    IntImage img(3, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    fx::set(img, 0, 0, 30, 60, 90, 255);
    fx::set(img, 1, 0, 0, 0, 0, 0);
    fx::set(img, 2, 0, 90, 0, 30, 255);
    TWArray<TWRGBColor> seeds;
    for (int i = 0; i < 4; ++i)
        seeds.append(TWRGBColor(30, 60, 90, 255));
    const TWArray<TWRGBColor> first = ImageEffectAutoColor::kMeansStep(&img, seeds);
    ASSERT_EQ(first.count(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*first.at(i), TWRGBColor(0, 0, 0, 255)) << i;
    EXPECT_EQ(*first.at(3), TWRGBColor(40, 20, 40, 255));

    // Second round: the black pixel is at distance 0 from three black centres and the last of
    // them takes it; the two coloured pixels are nearer (40, 20, 40) and move it to their mean.
    const TWArray<TWRGBColor> second = ImageEffectAutoColor::kMeansStep(&img, first);
    EXPECT_EQ(*second.at(2), TWRGBColor(0, 0, 0, 255));
    EXPECT_EQ(*second.at(3), TWRGBColor(60, 30, 60, 255));

    ImageEffectAutoColor e(true);
    e.setLevels(4);
    run(e, img);
    // Third round keeps the split; the repaint takes the nearest centre, the first black one
    // for the transparent pixel (whose alpha stays 0).
    EXPECT_EQ(rgbaOf(img, 0, 0), (std::vector<int>{60, 30, 60, 255}));
    EXPECT_EQ(rgbaOf(img, 1, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(rgbaOf(img, 2, 0), (std::vector<int>{60, 30, 60, 255}));
}

TEST(AutoPalettes, ColourReductionMatchesLiteralOracle)
{
    std::mt19937 rng(11);
    struct Case {
        int w, h, levels;
    };
    for (const Case& c : {Case{16, 16, 4}, Case{31, 7, 32}, Case{5, 5, 1}, Case{64, 3, 9}, Case{40, 40, 16}}) {
        IntImage img = fx::randomImage(c.w, c.h, rng, {0, 80, 255});
        // Clusters of a few base colours with noise give the clustering something to find.
        std::uniform_int_distribution<int> noise(-6, 6);
        const int base[3][3] = {{30, 200, 40}, {220, 20, 90}, {120, 120, 250}};
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                uint8_t* p = fx::px(img, x, y);
                if ((x + y) % 4 == 0)
                    continue;  // keep a quarter random
                const int* b = base[(x * 7 + y) % 3];
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = uint8_t(std::clamp(b[ch] + noise(rng), 0, 255));
            }
        IntImage ours = img, expect = img;
        ImageEffectAutoColor e(true);
        e.setLevels(c.levels);
        run(e, ours);
        autoColorOracle(expect, c.levels);
        EXPECT_TRUE(fx::sameBytes(ours, expect)) << c.w << "x" << c.h << " levels " << c.levels;
        std::set<std::vector<int>> distinct;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                distinct.insert({fx::px(ours, x, y)[0], fx::px(ours, x, y)[1], fx::px(ours, x, y)[2]});
                EXPECT_EQ(fx::alpha(ours, x, y), fx::alpha(img, x, y));
            }
        EXPECT_LE(int(distinct.size()), c.levels);
    }
}

namespace {

struct GradationCase {
    const char* name;
    std::vector<std::vector<int>> pixels;  // r, g, b, a
    int levels;
    std::vector<std::vector<int>> expect;  // r, g, b after the pass
};

}  // namespace

TEST(AutoPalettes, GradationBands)
{
    // Colours (0, 30, 60) to (90, 120, 150): band m of J is 30 x 3m/(J-1) added to each.
    // clang-format off
    const std::vector<GradationCase> cases = {
        // Thresholds 0, 50, 200, 201: the dark greys take one third, the light two thirds.
        {"two brightnesses",
         {{50, 50, 50, 255}, {200, 200, 200, 255}, {50, 50, 50, 255}, {200, 200, 200, 9}},
         4,
         {{30, 60, 90}, {60, 90, 120}, {30, 60, 90}, {60, 90, 120}}},
        // Thresholds 0, 20, 30, 40: bands 0 to 3.
        {"four brightnesses",
         {{10, 10, 10, 255}, {20, 20, 20, 255}, {30, 30, 30, 255}, {40, 40, 40, 255}},
         4,
         {{0, 30, 60}, {30, 60, 90}, {60, 90, 120}, {90, 120, 150}}},
        // White is not counted and the transparent pixels are not either: thresholds 0, 10, 11
        // from the one pixel of brightness 10, which lands in the middle band. White takes the
        // last band and the transparent pixels are repainted too.
        {"white and transparent",
         {{10, 10, 10, 255}, {255, 255, 255, 255}, {5, 5, 5, 0}, {255, 255, 255, 0}},
         3,
         {{45, 75, 105}, {90, 120, 150}, {0, 30, 60}, {90, 120, 150}}},
        // One bin passing every fraction adds one threshold per bin: 0, 0, 1 for 3 levels, so
        // brightness 0 is band 1 and the pixel of brightness 100 lies in band 2.
        {"bin 0 dominant",
         {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {100, 100, 100, 0}},
         3,
         {{45, 75, 105}, {45, 75, 105}, {45, 75, 105}, {90, 120, 150}}},
        // Nothing counted: a single band of the first colour.
        {"nothing counted", {{255, 255, 255, 255}, {40, 40, 40, 0}}, 5, {{0, 30, 60}, {0, 30, 60}}},
    };
    // clang-format on
    for (const GradationCase& c : cases) {
        IntImage img(int(c.pixels.size()), 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        for (size_t i = 0; i < c.pixels.size(); ++i) {
            const auto& p = c.pixels[i];
            fx::set(img, int(i), 0, uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3]));
        }
        ImageEffectAutoGradation e(true);
        e.setColors(TWRGBColor(0, 30, 60, 255), TWRGBColor(90, 120, 150, 255));
        e.setLevels(c.levels);
        run(e, img);
        for (size_t i = 0; i < c.pixels.size(); ++i) {
            const std::vector<int> got = rgbaOf(img, int(i), 0);
            EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 3), c.expect[i]) << c.name << " pixel " << i;
            EXPECT_EQ(got[3], c.pixels[i][3]) << c.name << " pixel " << i;
        }
    }
}

TEST(AutoPalettes, GradationKeepsBrightnessOrderAndCountsEveryPixelWithoutAlpha)
{
    std::mt19937 rng(5);
    for (int levels : {2, 3, 7, 16}) {
        IntImage img = fx::randomImage(23, 11, rng, {0, 255});
        const IntImage before = img;
        ImageEffectAutoGradation e(true);
        e.setColors(TWRGBColor(10, 0, 40, 255), TWRGBColor(250, 200, 90, 255));
        e.setLevels(levels);
        run(e, img);
        std::set<int> bands;
        const size_t n = size_t(img.width) * img.height;
        for (size_t i = 0; i < n; ++i) {
            bands.insert(img.data8()[4 * i]);
            EXPECT_EQ(img.data8()[4 * i + 3], before.data8()[4 * i + 3]);
            for (size_t j = 0; j < n; ++j) {
                const uint8_t* a = before.data8() + 4 * i;
                const uint8_t* b = before.data8() + 4 * j;
                if (int(luma(a[0], a[1], a[2])) < int(luma(b[0], b[1], b[2]))) {
                    ASSERT_LE(img.data8()[4 * i], img.data8()[4 * j]);
                }
            }
        }
        EXPECT_LE(int(bands.size()), levels);
        EXPECT_GE(int(bands.size()), 2);
    }

    // An RGB image has no alpha: every pixel counts. Brightness 50 and 200, as above.
    IntImage rgb(2, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    const uint8_t px[6] = {50, 50, 50, 200, 200, 200};
    std::copy(px, px + 6, rgb.data8());
    ImageEffectAutoGradation e(true);
    e.setColors(TWRGBColor(0, 30, 60, 255), TWRGBColor(90, 120, 150, 255));
    run(e, rgb);
    EXPECT_EQ(std::vector<int>(rgb.data8(), rgb.data8() + 6), (std::vector<int>{30, 60, 90, 60, 90, 120}));
}

TEST(AutoPalettes, DisabledEmptyAndOtherLayoutsAreLeftAlone)
{
    std::mt19937 rng(2);
    std::vector<std::unique_ptr<ImageEffect>> effects;
    effects.emplace_back(new ImageEffectAutoColor(true));
    effects.emplace_back(new ImageEffectAutoGradation(true));
    for (auto& e : effects) {
        IntImage none(0, 0, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        run(*e, none);
        EXPECT_FALSE(none.hasData());
        IntImage deep(2, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
        std::fill(deep.data8(), deep.data8() + deep.byteCount(), 7);
        const IntImage deepBefore = deep;
        run(*e, deep);
        EXPECT_TRUE(fx::sameBytes(deep, deepBefore)) << e->typeId();
        IntImage mono(3, 2, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
        std::fill(mono.data8(), mono.data8() + mono.byteCount(), 9);
        const IntImage monoBefore = mono;
        run(*e, mono);
        EXPECT_TRUE(fx::sameBytes(mono, monoBefore)) << e->typeId();
        e->enabled = false;
        IntImage img = fx::randomImage(5, 5, rng, {255});
        const IntImage before = img;
        run(*e, img);
        EXPECT_TRUE(fx::sameBytes(img, before)) << e->typeId();
    }
}
