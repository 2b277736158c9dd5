#include "core/imageeffectautoshade.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/effectcolor.h"
#include "effect_fixtures.h"
#include "support/autoshade_plain_shift.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace imageeffectautoshade_test {

namespace {

void run(ImageEffect& e, IntImage& img)
{
    e.applyPixels(&img, 0, img.width, img.height, nullptr);
}

// Colour i darkens channel i to 0 and leaves the others (127): a shaded pixel names its band.
std::unique_ptr<ImageEffectAutoshade> marker(int style, float ax, float ay)
{
    auto e = std::make_unique<ImageEffectAutoshade>(true);
    const double k = 127.0 / 255.0;
    e->findParameter("colors")->setColorList({{0, k, k, 1}, {k, 0, k, 1}, {k, k, 0, 1}});
    e->findParameter("style")->setChoice(style);
    e->findParameter("angle")->setPoint2D(Point2f{ax, ay});
    return e;
}

// One character per pixel: '.' untouched, '0'..'2' the band whose colour the pixel took.
std::vector<std::string> bands(IntImage& img)
{
    std::vector<std::string> rows;
    for (int y = 0; y < img.height; ++y) {
        std::string row;
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = fx::px(img, x, y);
            char c = '.';
            for (int k = 0; k < 3; ++k)
                if (p[k] == 0)
                    c = char('0' + k);
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

IntImage square9()
{
    IntImage img = fx::filled(9, 9, 100, 100, 100, 0);
    for (int y = 2; y < 7; ++y)
        for (int x = 2; x < 7; ++x)
            fx::set(img, x, y, 100, 100, 100, 255);
    return img;
}

// The round style's band map, computed literally: neighbour sweeps until nothing changes, then
// the light shift ring by ring over the whole map, then the bands. 0 transparent, 65535 unset.
std::vector<int> literalRoundBands(const IntImage& img, int n, float vx, float vy)
{
    const int w = img.width, h = img.height;
    std::vector<int> a(size_t(w) * h), b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = fx::alpha(img, x, y) ? 65535 : 0;
    b = a;
    int rings = 0;
    for (int i = 1;; ++i) {
        auto judge = [&](size_t p, size_t q) {
            if (a[p] == 65535 && a[q] != 65535 && (i > 1 || a[q] == 0))
                b[p] = i;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x + 1 < w; ++x) {
                judge(size_t(y) * w + x, size_t(y) * w + x + 1);
                judge(size_t(y) * w + x + 1, size_t(y) * w + x);
            }
        for (int y = 0; y + 1 < h; ++y)
            for (int x = 0; x < w; ++x) {
                judge(size_t(y) * w + x, size_t(y + 1) * w + x);
                judge(size_t(y + 1) * w + x, size_t(y) * w + x);
            }
        if (a == b)
            break;
        rings = i;
        a = b;
    }
    for (int& v : b)
        v = v ? 1 : 0;
    const float dx = float(vx * 1.4142135623730951), dy = float(-vy * 1.4142135623730951);
    for (int j = 2; j <= rings + 1; ++j)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (a[size_t(y) * w + x] < j)
                    continue;
                const int tx = int(float(x) + float(j) * dx), ty = int(float(y) + float(j) * dy);
                if (tx >= 0 && tx < w && ty >= 0 && ty < h && b[size_t(ty) * w + tx] != 0)
                    b[size_t(ty) * w + tx] = j;
            }
    for (int& v : b)
        if (v >= 1 && v <= 65534)
            v = int(float(n * v) / float(rings + 1) + 1.0f);
    return b;
}

}  // namespace

TEST(Autoshade, ClassAndParameters)
{
    ImageEffectAutoshade e(true);
    EXPECT_EQ(e.typeId(), 13);
    EXPECT_EQ(e.version(), 1);
    const std::vector<TWParameter>& p = *e.parameters();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].key, "style");
    EXPECT_EQ(p[0].getChoice(), AUTOSHADE_STYLE_ROUND);
    EXPECT_EQ(p[0].getChoiceOptions().size(), 2u);
    EXPECT_EQ(p[1].key, "colors");
    ASSERT_EQ(p[1].getColorList().colors.size(), 3u);
    EXPECT_TRUE(p[1].getColorList().resizable);
    EXPECT_EQ(effectColorFromUnit(p[1].getColorList().colors[1]).r, 127.0f);
    EXPECT_EQ(p[2].key, "angle");
    EXPECT_EQ(p[2].uiHint, 4);
    EXPECT_EQ(p[2].getPoint2D().x, -0.3f);

    e.findParameter("style")->setChoice(AUTOSHADE_STYLE_DIRECTIONAL);
    e.setVersion(1);
    std::unique_ptr<ImageEffect> copy(e.clone());
    EXPECT_NE(dynamic_cast<ImageEffectAutoshade*>(copy.get()), nullptr);
    EXPECT_EQ(copy->findParameter("style")->getChoice(), AUTOSHADE_STYLE_DIRECTIONAL);
    EXPECT_TRUE(copy->enabled);
}

TEST(Autoshade, RoundRingsOnASquare)
{
    // Hand-worked light shift: ring j moves by trunc(j x sqrt(2) x v) toward (vx, -vy); a target
    // on a transparent pixel is dropped.
    struct Case {
        const char* name;
        float ax, ay;
        std::vector<std::string> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"no light", 0.0f, 0.0f,
         {".........", ".........", "..00000..", "..01110..", "..01210..", "..01110..", "..00000..", ".........", "........."}},
        {"light to the right", 0.5f, 0.0f,
         {".........", ".........", "..00000..", "..00111..", "..00112..", "..00111..", "..00000..", ".........", "........."}},
        {"light above", 0.0f, 0.5f,
         {".........", ".........", "..01110..", "..01110..", "..00000..", "..00000..", "..00000..", ".........", "........."}},
    };
    // clang-format on
    for (const Case& c : cases) {
        IntImage img = square9();
        run(*marker(AUTOSHADE_STYLE_ROUND, c.ax, c.ay), img);
        EXPECT_EQ(bands(img), c.expected) << c.name;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(fx::alpha(img, x, y), fx::alpha(square9(), x, y));
    }
}

TEST(Autoshade, RingCountsDecideTheBands)
{
    struct Case {
        const char* name;
        IntImage img;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;
    // One ring thick (K = 1): band int(3 x 1 / 2 + 1) = 2, the middle colour.
    IntImage line = fx::filled(5, 3, 100, 100, 100, 0);
    for (int x = 0; x < 5; ++x)
        fx::set(line, x, 1, 100, 100, 100, 255);
    cases.push_back({"one ring", line, {".....", "11111", "....."}});
    // No transparent pixel (K = 0): band 4, clamped to the last colour.
    cases.push_back({"fully opaque", fx::filled(3, 2, 100, 100, 100, 255), {"222", "222"}});
    // The border is not transparent: distances 5..1 from the top row down, K = 5.
    IntImage top = fx::filled(3, 7, 100, 100, 100, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            fx::set(top, x, y, 100, 100, 100, 255);
    cases.push_back({"touching the border", top, {"222", "222", "111", "111", "000", "...", "..."}});
    for (Case& c : cases) {
        run(*marker(AUTOSHADE_STYLE_ROUND, 0.0f, 0.0f), c.img);
        EXPECT_EQ(bands(c.img), c.expected) << c.name;
    }
}

TEST(Autoshade, RoundRingsMatchBreadthFirstDistances)
{
    // With K + 1 colours and no light, colour d marks step distance d to the nearest transparent
    // pixel (4-neighbourhood, inside the image).
    std::mt19937 rng(116);
    const int w = 21, h = 15;
    for (int trial = 0; trial < 10; ++trial) {
        IntImage img = fx::filled(w, h, 255, 255, 255, 0);
        std::uniform_int_distribution<int> pick(0, 99);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pick(rng) < 88)
                    fx::set(img, x, y, 255, 255, 255, trial % 2 ? 255 : 60);
        fx::set(img, 0, 0, 255, 255, 255, 0);

        std::vector<int> dist(size_t(w) * h, -1);
        std::deque<std::pair<int, int>> queue;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (fx::alpha(img, x, y) == 0) {
                    dist[size_t(y) * w + x] = 0;
                    queue.push_back({x, y});
                }
        int rings = 0;
        while (!queue.empty()) {
            auto [x, y] = queue.front();
            queue.pop_front();
            const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (auto& s : steps) {
                const int nx = x + s[0], ny = y + s[1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || dist[size_t(ny) * w + nx] >= 0)
                    continue;
                dist[size_t(ny) * w + nx] = dist[size_t(y) * w + x] + 1;
                rings = std::max(rings, dist[size_t(ny) * w + nx]);
                queue.push_back({nx, ny});
            }
        }
        ASSERT_GE(rings, 1);
        ASSERT_LE(rings, 31);

        std::vector<ColorRGBAd> colours;
        for (int i = 0; i <= rings; ++i)
            colours.push_back(ColorRGBAd{4.0 * i / 255.0, 127.0 / 255.0, 127.0 / 255.0, 1.0});
        const IntImage before = img;
        ImageEffectAutoshade e(true);
        e.findParameter("colors")->setColorList(colours);
        e.findParameter("angle")->setPoint2D(Point2f{0.0f, 0.0f});
        run(e, img);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int d = dist[size_t(y) * w + x];
                const uint8_t* p = fx::px(img, x, y);
                if (d == 0) {
                    EXPECT_EQ(p[0], 255);
                } else {
                    EXPECT_EQ(p[0], toneBlend(255, effectColorFromUnit(colours[size_t(d)]).r)) << x << "," << y;
                    EXPECT_EQ(p[1], toneBlend(255, 127.0f));
                }
                EXPECT_EQ(p[3], fx::alpha(before, x, y));
            }
    }
}

TEST(Autoshade, RoundStyleMatchesLiteralSweeps)
{
    // Colour i (of 6) scales the red sample by 4 i / 127, so the band can be read back.
    std::mt19937 rng(1160);
    std::uniform_real_distribution<float> angle(-1.0f, 1.0f);
    const int n = 6;
    std::vector<ColorRGBAd> colours;
    for (int i = 0; i < n; ++i)
        colours.push_back(ColorRGBAd{(8.0 + 20.0 * i) / 255.0, 127.0 / 255.0, 127.0 / 255.0, 1.0});
    for (int trial = 0; trial < 40; ++trial) {
        IntImage img = trial % 3 ? fx::blobImage(19, 16, rng) : fx::randomImage(13, 11, rng, {0, 255, 255, 255, 255});
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                fx::px(img, x, y)[0] = 255;
        const float vx = trial % 5 ? angle(rng) : 0.0f, vy = trial % 5 ? angle(rng) : 0.0f;
        const std::vector<int> expected = literalRoundBands(img, n, vx, vy);
        IntImage out = img;
        ImageEffectAutoshade e(true);
        e.findParameter("colors")->setColorList(colours);
        e.findParameter("angle")->setPoint2D(Point2f{vx, vy});
        run(e, out);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const int band = expected[size_t(y) * img.width + x];
                const int want =
                    band == 0 ? 255 : toneBlend(255, effectColorFromUnit(colours[size_t(std::min(n, band) - 1)]).r);
                EXPECT_EQ(fx::px(out, x, y)[0], want) << "trial " << trial << " at " << x << "," << y;
            }
    }
}

TEST(Autoshade, LightShiftMatchesThePlainLoop)
{
    // Random shapes of many sizes (thin ones, shapes touching the border, a single transparent
    // pixel, no transparent pixel at all) under random angles and under angles whose steps round
    // to just below whole numbers (where one place of an axis gets no landing) or reach far
    // outside: the shift equals the plain loop over every pair.
    std::mt19937 rng(3116);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float r2 = 1.4142135f;
    // clang-format off
    const Point2f special[] = {
        {0.0f, 0.0f}, {0.70710677f, 0.0f}, {-0.70710677f, 0.70710677f}, {0.5f, 0.20710678f},
        {(1.0f - 0x1p-24f) / r2, -(2.0f - 0x1p-22f) / r2}, {-(3.0f - 0x1p-21f) / r2, 0.25f},
        {3.0f, -2.0f}, {40.0f, 1.0f}, {1e6f, -1e6f}, {1e30f, 0.0f}, {1e-30f, -1e-30f}, {3e38f, 1.0f},
        {0.3f, -0.3f}, {-0.3f, 0.3f}, {0.0f, 0.9999999f}, {-1.0f, 0.0f},
    };
    // clang-format on
    for (int trial = 0; trial < 3000; ++trial) {
        const int shape = trial % 6;
        const int w = shape == 4 ? 1 + int(rng() % 3) : 1 + int(rng() % 40);
        const int h = shape == 5 ? 1 + int(rng() % 3) : 1 + int(rng() % 30);
        std::vector<uint8_t> alpha(size_t(w) * h, 255);
        switch (shape) {
        case 0:  // noise
            for (uint8_t& v : alpha)
                v = rng() % 100 < 85 ? 255 : 0;
            break;
        case 1:  // one transparent pixel
            alpha[rng() % alpha.size()] = 0;
            break;
        case 2: {  // a disc of opaque pixels in a transparent field, maybe cut by the border
            const int cx = int(rng() % unsigned(w)), cy = int(rng() % unsigned(h)), r = 1 + int(rng() % 20);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    alpha[size_t(y) * w + x] = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r ? 255 : 0;
            break;
        }
        case 3:  // opaque everywhere but a stroke, or opaque everywhere
            if (trial % 12 != 3)
                for (int k = 0, x = int(rng() % unsigned(w)), y = int(rng() % unsigned(h)); k < 8; ++k) {
                    alpha[size_t(y) * w + x] = 0;
                    x = std::clamp(x + int(rng() % 3) - 1, 0, w - 1);
                    y = std::clamp(y + int(rng() % 3) - 1, 0, h - 1);
                }
            break;
        default:  // thin strips with noise
            for (uint8_t& v : alpha)
                v = rng() % 100 < 95 ? 255 : 0;
            break;
        }
        const Point2f v = trial % 3 ? Point2f{unit(rng), unit(rng)} : special[(trial / 3) % std::size(special)];
        int rings = 0;
        const std::vector<uint32_t> a = plainAutoshadeRings(alpha, w, h, rings);
        std::vector<uint32_t> expected = a, got = a;
        plainAutoshadeShift(a, expected, w, h, rings, v.x, v.y);
        autoshadeShiftTowardLight(a, got, w, h, rings, v.x, v.y);
        ASSERT_EQ(got, expected) << "trial " << trial << " " << w << "x" << h << " angle " << v.x << "," << v.y;
    }
}

TEST(Autoshade, LightShiftCostsAFewStepsPerPixel)
{
    // An opaque 400 x 300 layer after one eraser stroke: rings reach about 500, so the plain loop
    // looks at about 250 steps per pixel; the shift looks at a few, with the same result.
    const int w = 400, h = 300;
    for (const Point2f v : {Point2f{-0.3f, 0.3f}, Point2f{0.0f, 0.0f}, Point2f{0.6f, 0.7f}, Point2f{0.70710677f, 0.0f},
                            Point2f{-1.0f, -1.0f}, Point2f{6.0f, 0.5f}}) {
        std::vector<uint8_t> alpha(size_t(w) * h, 255);
        for (int x = 60; x < 90; ++x)
            for (int y = 40 + (x - 60) / 3; y < 43 + (x - 60) / 3; ++y)
                alpha[size_t(y) * w + x] = 0;
        int rings = 0;
        const std::vector<uint32_t> a = plainAutoshadeRings(alpha, w, h, rings);
        ASSERT_GT(rings, 450);
        std::vector<uint32_t> expected = a, got = a;
        plainAutoshadeShift(a, expected, w, h, rings, v.x, v.y);
        const size_t pairs = autoshadeShiftTowardLight(a, got, w, h, rings, v.x, v.y);
        EXPECT_EQ(got, expected) << v.x << "," << v.y;
        EXPECT_LE(pairs, size_t(w) * h * 24) << v.x << "," << v.y;
    }
}

TEST(Autoshade, DirectionalStripes)
{
    struct Case {
        const char* name;
        float ax, ay;
        int w, h;
        std::string expected;  // along the run of opaque pixels, left to right or top to bottom
    };
    // Positions 1..6 of 6 give n v / 6 + 1 = 1.5, 2, 2.5, 3, 3.5, 4: the top value 4 is clamped.
    const Case cases[] = {{"right", 1.0f, 0.0f, 6, 1, "011222"},
                          {"left", -1.0f, 0.0f, 6, 1, "222110"},
                          {"up", 0.0f, 1.0f, 1, 6, "222110"},
                          {"zero", 0.0f, 0.0f, 1, 6, "011222"}};
    for (const Case& c : cases) {
        IntImage img = fx::filled(c.w + 2, c.h + 2, 100, 100, 100, 0);
        for (int y = 1; y <= c.h; ++y)
            for (int x = 1; x <= c.w; ++x)
                fx::set(img, x, y, 100, 100, 100, 255);
        run(*marker(AUTOSHADE_STYLE_DIRECTIONAL, c.ax, c.ay), img);
        const std::vector<std::string> rows = bands(img);
        std::string along;
        for (int i = 1; i <= 6; ++i)
            along += c.w > 1 ? rows[1][size_t(i)] : rows[size_t(i)][1];
        EXPECT_EQ(along, c.expected) << c.name;
        EXPECT_EQ(rows[0], std::string(size_t(c.w + 2), '.')) << c.name;
    }
}

TEST(Autoshade, ToneBlendOfTheSamples)
{
    // 127 leaves a sample alone, 255 lifts it to 255, darker components scale it; alpha stays.
    IntImage img = fx::filled(3, 3, 80, 160, 240, 120);
    ImageEffectAutoshade e(true);
    e.findParameter("colors")->setColorList({{127.0 / 255.0, 1.0, 63.5 / 255.0, 1.0}});
    run(e, img);  // fully covered: one band, the only colour
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = fx::px(img, x, y);
            EXPECT_EQ(p[0], 80);
            EXPECT_EQ(p[1], 255);
            EXPECT_EQ(p[2], 120);
            EXPECT_EQ(p[3], 120);
        }
}

TEST(Autoshade, LeavesTheLayerAlone)
{
    std::mt19937 rng(5);
    const IntImage source = fx::blobImage(12, 10, rng);
    struct Case {
        const char* name;
        bool enabled;
        int style;
        bool noColours;
    };
    const Case cases[] = {{"disabled", false, 0, false},
                          {"no colours", true, 0, true},
                          {"unknown style", true, 2, false},
                          {"negative style", true, -1, false}};
    for (const Case& c : cases) {
        IntImage img = source;
        auto e = marker(c.style, 0.3f, 0.3f);
        e->enabled = c.enabled;
        if (c.noColours)
            e->findParameter("colors")->setColorList({});
        run(*e, img);
        EXPECT_TRUE(fx::sameBytes(img, source)) << c.name;
    }
    IntImage clear = fx::filled(6, 6, 1, 2, 3, 0);
    const IntImage clearBefore = clear;
    for (int style : {0, 1}) {
        run(*marker(style, 0.3f, 0.3f), clear);
        EXPECT_TRUE(fx::sameBytes(clear, clearBefore));
    }
    IntImage rgb(4, 4, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    std::fill(rgb.data8(), rgb.data8() + rgb.byteCount(), uint8_t(0));
    const IntImage rgbBefore = rgb;
    run(*marker(0, 0.0f, 0.0f), rgb);
    EXPECT_TRUE(fx::sameBytes(rgb, rgbBefore));

    // Damaged angles from a file are treated as no light instead of failing.
    for (int style : {0, 1}) {
        IntImage a = source, b = source;
        run(*marker(style, std::numeric_limits<float>::quiet_NaN(), 1e30f), a);
        run(*marker(style, 0.0f, 0.0f), b);
        EXPECT_TRUE(fx::sameBytes(a, b)) << style;
    }
    IntImage big = source;
    run(*marker(0, 1e30f, -1e30f), big);  // targets far outside the image are skipped
}

}  // namespace imageeffectautoshade_test
