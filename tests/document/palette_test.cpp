#include "document/palette.h"
#include "tarrowind_std_core/data/twxml.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include "support/filesizelimit.h"
#include "support/palette_plain_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

TWArray<TWRGBColor> palette(const std::vector<TWRGBColor>& colors)
{
    return TWArray<TWRGBColor>(colors);
}

std::vector<TWRGBColor> items(const TWArray<TWRGBColor>& p)
{
    std::vector<TWRGBColor> out;
    for (int i = 0; i < p.count(); ++i)
        out.push_back(*p.at(i));
    return out;
}

// Brute force of the chain: darkest first, then always the nearest remaining colour.
std::vector<TWRGBColor> oracleSort(std::vector<TWRGBColor> rest)
{
    std::vector<TWRGBColor> out;
    if (rest.size() <= 1)
        return rest;
    std::size_t best = 0;
    float bestValue = 1.0f;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const float v = std::max(rest[i].r, std::max(rest[i].g, rest[i].b)) / 255.0f;
        if (v < bestValue) {
            bestValue = v;
            best = i;
        }
    }
    out.push_back(rest[best]);
    rest.erase(rest.begin() + long(best));
    while (!rest.empty()) {
        const TWRGBColor l = out.back();
        best = 0;
        double bestD = 1e30;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const double d =
                std::sqrt(double(l.r - rest[i].r) * (l.r - rest[i].r) + double(l.g - rest[i].g) * (l.g - rest[i].g) +
                          double(l.b - rest[i].b) * (l.b - rest[i].b));
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        out.push_back(rest[best]);
        rest.erase(rest.begin() + long(best));
    }
    return out;
}

TEST(PaletteSortTest, ChainsFromTheDarkestToTheNearest)
{
    struct Case {
        std::vector<TWRGBColor> in, out;
    };
    // clang-format off
    const Case cases[] = {
        {{{200, 200, 200, 255}, {10, 10, 10, 255}, {12, 10, 10, 255}},
         {{10, 10, 10, 255}, {12, 10, 10, 255}, {200, 200, 200, 255}}},
        // Equal distances go to the earlier colour.
        {{{255, 0, 0, 255}, {0, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
         {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}},
        // No colour below value 1: the first stays first; alpha rides along but is not measured.
        {{{255, 255, 255, 10}, {255, 255, 255, 20}}, {{255, 255, 255, 10}, {255, 255, 255, 20}}},
        {{{255, 0, 0, 7}, {0, 255, 255, 255}, {250, 255, 0, 255}},
         {{255, 0, 0, 7}, {250, 255, 0, 255}, {0, 255, 255, 255}}},
        {{{5, 6, 7, 8}}, {{5, 6, 7, 8}}},
        {{}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const TWArray<TWRGBColor> in = palette(c.in);
        const auto sorted = items(sortPaletteColors(in));
        ASSERT_EQ(sorted.size(), c.out.size());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            EXPECT_EQ(sorted[i], c.out[i]) << i;
        EXPECT_EQ(items(in).size(), c.in.size());  // the input is left alone
    }

    // Pseudo-random palettes against the brute-force chain (distinct distances almost surely).
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float((seed >> 8) % 256u);
    };
    for (int round = 0; round < 20; ++round) {
        std::vector<TWRGBColor> colors;
        for (int i = 0; i < 40; ++i)
            colors.emplace_back(next(), next(), next(), 255.0f);
        const auto expected = oracleSort(colors);
        const auto sorted = items(sortPaletteColors(palette(colors)));
        ASSERT_EQ(sorted.size(), expected.size());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            EXPECT_EQ(sorted[i], expected[i]) << round << " " << i;
    }
}

bool sameBits(const TWRGBColor& a, const TWRGBColor& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PaletteSortTest, SameOrderAsThePlainScanOnRandomPalettes)
{
    std::mt19937 rng(31);
    const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 1e-30f, 300.0f, -5.0f};
    for (int round = 0; round < 60; ++round) {
        const int kind = round % 5;
        const int n = round < 50 ? 2 + int(rng() % 300) : 1000 + int(rng() % 2000);
        std::vector<TWRGBColor> colours;
        for (int i = 0; i < n; ++i) {
            TWRGBColor c;
            float* ch[3] = {&c.r, &c.g, &c.b};
            for (float* v : ch) {
                switch (kind) {
                case 0: *v = float(rng() % 256); break;          // photographs
                case 1: *v = float(rng() % 4) * 85.0f; break;    // many equal colours
                case 2: *v = float(rng() % 1000) / 7.0f; break;  // fractions, near ties
                case 3: *v = float(rng() % 3); break;            // a tiny cube: ties everywhere
                default: *v = rng() % 10 == 0 ? specials[rng() % 8] : float(rng() % 256); break;
                }
            }
            c.a = float(i);  // tells equal colours apart in the result
            colours.push_back(c);
        }
        const std::vector<TWRGBColor> expected = plainPaletteSort(colours);
        const std::vector<TWRGBColor> sorted = items(sortPaletteColors(palette(colours)));
        ASSERT_EQ(sorted.size(), expected.size());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            ASSERT_TRUE(sameBits(sorted[i], expected[i])) << "round " << round << " kind " << kind << " at " << i;
    }
}

TEST(PaletteSortTest, RepeatsAndTiesCostAboutNLogN)
{
    // Palettes whose colours tie at distance 0 (exact repeats, -0 beside +0, distinct colours
    // whose differences square to nothing in single precision) or come in a few repeated values.
    // Each is sorted exactly as the plain scan sorts it, and the sort computes a bounded number
    // of distances per colour: a search that visits every tied colour needs about n^2 / 2.
    std::mt19937 rng(7);
    using Make = TWRGBColor (*)(int i, std::mt19937& rng);
    struct Case {
        const char* name;
        Make make;
    } cases[] = {
        {"one colour repeated", [](int, std::mt19937&) { return TWRGBColor(40, 80, 120, 255); }},
        {"two colours in turn",
         [](int i, std::mt19937&) { return i % 2 ? TWRGBColor(40, 80, 120, 255) : TWRGBColor(41, 80, 120, 255); }},
        {"a few colours at random",
         [](int, std::mt19937& r) { return TWRGBColor(float(r() % 3) * 100, float(r() % 2) * 50, 7, 255); }},
        {"signed zeros", [](int i, std::mt19937&) { return TWRGBColor(i % 3 ? 0.0f : -0.0f, -0.0f, 0.0f, 255); }},
        {"distinct colours at distance 0",
         [](int i, std::mt19937&) { return TWRGBColor(float(i) * 1e-30f, 5.0f, float(i % 7) * 1e-31f, 255); }},
        {"repeats among distinct colours",
         [](int i, std::mt19937& r) {
             return i % 4 ? TWRGBColor(128, 128, 128, 255)
                          : TWRGBColor(float(r() % 256), float(r() % 256), float(r() % 256), 255);
         }},
    };
    for (const Case& c : cases) {
        for (const int n : {3000, 65536}) {
            std::vector<TWRGBColor> colours;
            for (int i = 0; i < n; ++i) {
                TWRGBColor colour = c.make(i, rng);
                colour.a = float(i);  // tells equal colours apart in the result
                colours.push_back(colour);
            }
            uint64_t distances = 0;
            const std::vector<TWRGBColor> sorted = items(sortPaletteColorsCounted(palette(colours), distances));
            EXPECT_LE(distances, uint64_t(n) * 64) << c.name << " " << n;
            if (n > 3000)
                continue;  // the plain scan is quadratic
            const std::vector<TWRGBColor> expected = plainPaletteSort(colours);
            ASSERT_EQ(sorted.size(), expected.size());
            for (std::size_t i = 0; i < sorted.size(); ++i)
                ASSERT_TRUE(sameBits(sorted[i], expected[i])) << c.name << " at " << i;
        }
    }
}

TEST(PaletteCollectTest, DistinctVisibleColoursInFirstOccurrenceOrder)
{
    IntImage img(2, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint8_t px[16] = {255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 128, 0, 0, 255, 255};
    std::copy(px, px + 16, img.data);
    PictureColors out;
    ASSERT_TRUE(collectImageColors(img, 128, out));
    const auto got = items(out.colors);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], TWRGBColor(255, 0, 0, 255));
    EXPECT_EQ(got[1], TWRGBColor(0, 0, 255, 255));
    EXPECT_FALSE(out.more);

    // A colour seen only where alpha is 0 does not count; RGB images have no alpha to skip.
    IntImage rgb(3, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    const uint8_t rp[9] = {1, 2, 3, 4, 5, 6, 1, 2, 3};
    std::copy(rp, rp + 9, rgb.data);
    ASSERT_TRUE(collectImageColors(rgb, 128, out));
    ASSERT_EQ(out.colors.count(), 2);
    EXPECT_EQ(*out.colors.at(1), TWRGBColor(4, 5, 6, 255));
}

TEST(PaletteCollectTest, SixteenBitSamplesScaleWithoutRounding)
{
    IntImage img(3, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    uint16_t* p = reinterpret_cast<uint16_t*>(img.data);
    const uint16_t samples[12] = {
        65535, 32768, 0, 1, 257, 257, 257, 9, 65535, 32768, 0, 0,
    };
    std::copy(samples, samples + 12, p);
    PictureColors out;
    ASSERT_TRUE(collectImageColors(img, 128, out));
    ASSERT_EQ(out.colors.count(), 2);  // the third pixel is transparent
    EXPECT_EQ(out.colors.at(0)->r, 255.0f);
    EXPECT_EQ(out.colors.at(0)->g, 32768.0f * 255.0f / 65535.0f);
    EXPECT_NEAR(out.colors.at(0)->g, 127.502, 1e-3);
    EXPECT_EQ(out.colors.at(0)->b, 0.0f);
    EXPECT_EQ(out.colors.at(0)->a, 255.0f);
    EXPECT_EQ(out.colors.at(1)->r, 1.0f);
}

TEST(PaletteCollectTest, NothingVisibleLeavesThePaletteAlone)
{
    PictureColors before;
    before.colors = palette({{1, 2, 3, 4}});
    IntImage clear(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::fill(clear.data, clear.data + 64, uint8_t(0));
    for (const bool sorted : {false, true}) {
        PictureColors out = before;
        const auto collect = sorted ? collectSortedImageColors : collectImageColors;
        EXPECT_FALSE(collect(clear, 128, out, TWArray<TWRGBColor>(), {}));
        EXPECT_FALSE(collect(IntImage(), 128, out, TWArray<TWRGBColor>(), {}));
        ASSERT_EQ(out.colors.count(), 1);
        EXPECT_EQ(*out.colors.at(0), *before.colors.at(0));
    }
}

// ---- pictures around the limits, against the unbounded collection ----

// The collection as it was before it was bounded, written plainly: every distinct r, g, b of the
// visible pixels, in order of first occurrence.
std::vector<TWRGBColor> plainCollect(const IntImage& img)
{
    std::vector<TWRGBColor> out;
    const bool sixteen = img.getBitDepth() == IntImage::INT_IMG_16;
    const int channels = img.getBytesPerPixel();
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            uint32_t s[4];
            for (int c = 0; c < channels; ++c)
                s[c] = sixteen ? img.data16()[img.sampleIndex(x, y) + size_t(c)]
                               : img.data8()[img.sampleIndex(x, y) + size_t(c)];
            if (channels == 4 && s[3] == 0)
                continue;
            const auto channel = [&](uint32_t v) { return sixteen ? float(v) * 255.0f / 65535.0f : float(v); };
            const TWRGBColor colour(channel(s[0]), channel(s[1]), channel(s[2]), 255.0f);
            if (std::none_of(out.begin(), out.end(), [&](const TWRGBColor& o) {
                    return o.r == colour.r && o.g == colour.g && o.b == colour.b;
                }))
                out.push_back(colour);
        }
    return out;
}

// A picture of w x h whose visible pixels take exactly the given colours (samples of the depth),
// each at least once, in a random order; some pixels are transparent over a colour of their own
// (RGBA), some half transparent.
IntImage pictureOf(int depth, int format, int w, int h, const std::vector<std::array<uint32_t, 3>>& colours,
                   std::mt19937& random)
{
    IntImage img(w, h, format, depth);
    const int channels = img.getBytesPerPixel();
    const uint32_t opaque = depth == IntImage::INT_IMG_16 ? 65535 : 255;
    std::vector<size_t> used(colours.size(), 0);
    auto put = [&](int x, int y, const std::array<uint32_t, 3>& c, uint32_t alpha) {
        const size_t at = img.sampleIndex(x, y);
        const uint32_t s[4] = {c[0], c[1], c[2], alpha};
        for (int k = 0; k < channels; ++k) {
            if (depth == IntImage::INT_IMG_16)
                img.data16()[at + size_t(k)] = uint16_t(s[k]);
            else
                img.data8()[at + size_t(k)] = uint8_t(s[k]);
        }
    };
    std::vector<std::pair<int, int>> visible;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (channels == 4 && random() % 8 == 0) {
                put(x, y, {opaque, 1, 2}, 0);  // a colour no visible pixel has
                continue;
            }
            const size_t k = random() % colours.size();
            put(x, y, colours[k], channels == 4 && random() % 5 == 0 ? opaque / 2 : opaque);
            ++used[k];
            visible.emplace_back(x, y);
        }
    // Colours not drawn yet replace pixels whose colour is drawn more than once.
    for (size_t k = 0; k < colours.size(); ++k) {
        while (used[k] == 0) {
            const auto [x, y] = visible[random() % visible.size()];
            std::array<uint32_t, 3> was{};
            for (int c = 0; c < 3; ++c)
                was[size_t(c)] = depth == IntImage::INT_IMG_16 ? img.data16()[img.sampleIndex(x, y) + size_t(c)]
                                                               : img.data8()[img.sampleIndex(x, y) + size_t(c)];
            const size_t old = size_t(std::find(colours.begin(), colours.end(), was) - colours.begin());
            if (old < colours.size() && used[old] > 1) {
                --used[old];
                ++used[k];
                put(x, y, colours[k], opaque);
            }
        }
    }
    return img;
}

// n distinct colours of the depth: at random, or (lattice) from a small cube of samples 0..3 and
// 250..255 whose many equal distances put the sort's ties to the test.
std::vector<std::array<uint32_t, 3>> distinctColours(size_t n, int depth, bool lattice, std::mt19937& random)
{
    std::vector<std::array<uint32_t, 3>> out;
    const uint32_t most = depth == IntImage::INT_IMG_16 ? 65535 : 255;
    while (out.size() < n) {
        std::array<uint32_t, 3> c{};
        for (uint32_t& v : c)
            v = lattice ? (random() % 2 ? random() % 4 : 255 - random() % 6) : uint32_t(random() % (most + 1));
        if (std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    }
    return out;
}

// Each path keeps exactly what the unbounded collection (and the sort of all its colours) kept,
// cut to the limit, for pictures of just fewer, exactly as many, just more and many more distinct
// colours than the limit; the asked colours held are those the picture holds anywhere, also past
// the limit.
TEST(PaletteCollectTest, BoundedCollectionsMatchTheUnboundedOnesAroundTheirLimits)
{
    struct Row {
        const char* name;
        int depth, format;
        size_t distinct;
        bool lattice;
    };
    const Row rows[] = {
        {"8-bit RGBA, the palette's 128", IntImage::INT_IMG_8, IntImage::INT_IMG_RGBA, 128, false},
        {"8-bit RGB, a colour list's 256", IntImage::INT_IMG_8, IntImage::INT_IMG_RGB, 256, false},
        {"8-bit RGBA of ties, 128", IntImage::INT_IMG_8, IntImage::INT_IMG_RGBA, 128, true},
        {"16-bit RGBA, 128", IntImage::INT_IMG_16, IntImage::INT_IMG_RGBA, 128, false},
        {"16-bit RGB, 256", IntImage::INT_IMG_16, IntImage::INT_IMG_RGB, 256, false},
        {"8-bit RGB of two colours", IntImage::INT_IMG_8, IntImage::INT_IMG_RGB, 2, true},
    };
    std::mt19937 random(66);
    for (const Row& row : rows) {
        const std::vector<std::array<uint32_t, 3>> colours =
            distinctColours(row.distinct, row.depth, row.lattice, random);
        const IntImage img = pictureOf(row.depth, row.format, 41, 29, colours, random);
        const std::vector<TWRGBColor> all = plainCollect(img);
        ASSERT_EQ(all.size(), row.distinct) << row.name;
        const bool sixteen = row.depth == IntImage::INT_IMG_16;
        // Asked: held early, held only at the last first occurrence, never held, held but for its
        // alpha, a fraction, -0 for a 0 channel, and not a number.
        const TWRGBColor early = all.front(), late = all.back();
        std::vector<TWRGBColor> asked = {late,
                                         early,
                                         TWRGBColor(sixteen ? 1.0f : 7.0f, 1.5f, 2.0f, 255.0f),
                                         TWRGBColor(early.r, early.g, early.b, 254.0f),
                                         TWRGBColor(early.r + 0.25f, early.g, early.b, 255.0f),
                                         TWRGBColor(std::nanf(""), early.g, early.b, 255.0f)};
        for (const TWRGBColor& c : all)
            if (c.r == 0.0f) {
                asked.push_back(TWRGBColor(-0.0f, c.g, c.b, 255.0f));
                break;
            }
        std::vector<TWRGBColor> held;
        for (const TWRGBColor& c : asked)
            if (std::find(all.begin(), all.end(), c) != all.end())
                held.push_back(c);
        ASSERT_GE(held.size(), 2u);
        const std::vector<TWRGBColor> sortedAll = plainPaletteSort(all);

        // Far below too, where the late colour is met long after the limit's last.
        const int d = int(row.distinct);
        for (const int limit : {std::max(d / 2, 1), d - 1, d, d + 1}) {
            for (const bool sorted : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + ", limit " + std::to_string(limit) + (sorted ? ", sorted" : ""));
                PictureColors out;
                const bool got = sorted ? collectSortedImageColors(img, limit, out, palette(asked))
                                        : collectImageColors(img, limit, out, palette(asked));
                if (sorted && sixteen) {
                    EXPECT_FALSE(got);  // renders are 8-bit: the sort is not offered for more
                    continue;
                }
                ASSERT_TRUE(got);
                const std::vector<TWRGBColor>& source = sorted ? sortedAll : all;
                const std::vector<TWRGBColor> expected(
                    source.begin(), source.begin() + long(std::min<size_t>(size_t(limit), source.size())));
                const std::vector<TWRGBColor> colors = items(out.colors);
                ASSERT_EQ(colors.size(), expected.size());
                for (size_t i = 0; i < colors.size(); ++i)
                    ASSERT_TRUE(sameBits(colors[i], expected[i])) << i;
                EXPECT_EQ(out.more, size_t(limit) < all.size());
                const std::vector<TWRGBColor> heldGot = items(out.held);
                ASSERT_EQ(heldGot.size(), held.size());
                for (size_t i = 0; i < held.size(); ++i)
                    EXPECT_TRUE(sameBits(heldGot[i], held[i])) << i;
            }
        }
    }
}

// A picture of a million distinct 16-bit colours is read only until a colour past the limit shows
// (or, with colours asked, to the end), and the collection never tracks more than the limit and
// one: it stops growing at the bound. The 8-bit sort keeps no list of the picture's colours.
TEST(PaletteCollectTest, ManyColoursAreTrackedOnlyAsFarAsTheLimit)
{
    const int n = 1024;
    IntImage img(n, n, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint16_t* p = img.data16() + img.sampleIndex(x, y);
            p[0] = uint16_t(x * 64 + y % 64), p[1] = uint16_t(y * 64), p[2] = uint16_t(x ^ y), p[3] = 65535;
        }
    const auto colourAt = [&](int i) {
        const uint16_t* p = img.data16() + img.sampleIndex(i % n, i / n);
        return TWRGBColor(float(p[0]) * 255.0f / 65535.0f, float(p[1]) * 255.0f / 65535.0f,
                          float(p[2]) * 255.0f / 65535.0f, 255.0f);
    };
    PictureColors out;
    ASSERT_TRUE(collectImageColors(img, 128, out));
    EXPECT_TRUE(out.more);
    EXPECT_EQ(out.pixelsRead, 129);
    EXPECT_LE(out.colorsTracked, 129);
    ASSERT_EQ(out.colors.count(), 128);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(*out.colors.at(i), colourAt(i)) << i;

    // The last pixel's colour and one the picture lacks are asked for: read to the end.
    const TWRGBColor last = colourAt(n * n - 1), absent(255.0f, 255.0f, 255.0f, 255.0f);
    ASSERT_TRUE(collectImageColors(img, 128, out, palette({absent, last})));
    EXPECT_EQ(out.pixelsRead, int64_t(n) * n);
    EXPECT_LE(out.colorsTracked, 129);
    ASSERT_EQ(out.held.count(), 1);
    EXPECT_EQ(*out.held.at(0), last);

    // 8-bit: a quarter of a million distinct colours; the sort's start matches the plain chain.
    IntImage eight(512, 512, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            uint8_t* p = eight.data8() + eight.sampleIndex(x, y);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t((x >> 8) * 2 + (y >> 8) + 100);
        }
    ASSERT_TRUE(collectSortedImageColors(eight, 16, out));
    EXPECT_LE(out.colorsTracked, 16);
    EXPECT_EQ(out.pixelsRead, 512 * 512);
    EXPECT_TRUE(out.more);
    // Every pixel a colour of its own, so the colours in order of first occurrence are the
    // pixels'. The darkest is the first, (0, 0, 100); each next is the nearest left, of equals
    // the first met.
    std::vector<TWRGBColor> all;
    for (int i = 0; i < 512 * 512; ++i) {
        const uint8_t* p = eight.data8() + size_t(i) * 3;
        all.emplace_back(float(p[0]), float(p[1]), float(p[2]), 255.0f);
    }
    std::vector<TWRGBColor> chain{all[0]};
    std::vector<char> taken(all.size(), 0);
    taken[0] = 1;
    while (chain.size() < 16) {
        size_t best = 0;
        float bestDistance = 1e30f;
        for (size_t i = 0; i < all.size(); ++i) {
            const float dr = chain.back().r - all[i].r, dg = chain.back().g - all[i].g, db = chain.back().b - all[i].b;
            const float d = std::sqrt(dr * dr + dg * dg + db * db);
            if (!taken[i] && d < bestDistance)
                bestDistance = d, best = i;
        }
        taken[best] = 1;
        chain.push_back(all[best]);
    }
    EXPECT_EQ(items(out.colors), chain);
}

// A collection stops when asked, while reading and while sorting, and leaves the result alone.
TEST(PaletteCollectTest, AStoppedCollectionKeepsNothing)
{
    IntImage img(300, 200, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    for (int i = 0; i < 300 * 200 * 3; ++i)
        img.data8()[i] = uint8_t(i * 7919 % 251);
    for (const bool sorted : {false, true}) {
        // Asked once per row at least; the sort asks between its steps too.
        int asks = 0;
        PictureColors out;
        ASSERT_TRUE(
            sorted ? collectSortedImageColors(img, 128, out, TWArray<TWRGBColor>(), [&] { return ++asks < 0; })
                   : collectImageColors(img, 128, out, palette({{255, 255, 255, 255}}), [&] { return ++asks < 0; }));
        EXPECT_GE(asks, 200 + (sorted ? 127 : 0));
        for (const int stopAt : {1, 100, 200 + 50}) {
            if (!sorted && stopAt > 200)
                continue;
            SCOPED_TRACE(std::to_string(stopAt) + (sorted ? " sorted" : ""));
            PictureColors kept;
            kept.colors = palette({{9, 9, 9, 9}});
            int count = 0;
            const std::function<bool()> stop = [&] { return ++count >= stopAt; };
            EXPECT_FALSE(sorted ? collectSortedImageColors(img, 128, kept, TWArray<TWRGBColor>(), stop)
                                : collectImageColors(img, 128, kept, palette({{255, 255, 255, 255}}), stop));
            EXPECT_EQ(count, stopAt);
            ASSERT_EQ(kept.colors.count(), 1);
            EXPECT_EQ(*kept.colors.at(0), TWRGBColor(9, 9, 9, 9));
        }
    }
}

class PaletteFileTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("tg_palette_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    std::string write(const char* name, const std::string& text) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
        return path(name);
    }
    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(PaletteFileTest, WritesTheDocumentFormAndReadsItBack)
{
    const TWArray<TWRGBColor> colors = palette({{255, 0, 0, 255}, {0.5f, 127.25f, 3, 0}, {255, 0, 0, 255}});
    ASSERT_TRUE(writePaletteFile(path("p.tgp"), colors));
    EXPECT_EQ(read(path("p.tgp")),
              "<document version=\"1\">\n"
              "  <palette>\n"
              "    <colorlist name=\"colors\">\n"
              "      <color R=\"255.000000\" G=\"0.000000\" B=\"0.000000\" A=\"255.000000\"></color>\n"
              "      <color R=\"0.500000\" G=\"127.250000\" B=\"3.000000\" A=\"0.000000\"></color>\n"
              "      <color R=\"255.000000\" G=\"0.000000\" B=\"0.000000\" A=\"255.000000\"></color>\n"
              "    </colorlist>\n"
              "  </palette>\n"
              "</document>\n");
    TWArray<TWRGBColor> back;
    ASSERT_TRUE(loadPaletteFile(path("p.tgp"), back));
    const auto got = items(back);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], TWRGBColor(0.5f, 127.25f, 3, 0));
    EXPECT_EQ(got[2], got[0]);

    // An empty palette: a list without children, read back as true and empty.
    ASSERT_TRUE(writePaletteFile(path("e.tgp"), TWArray<TWRGBColor>()));
    EXPECT_NE(read(path("e.tgp")).find("<colorlist name=\"colors\""), std::string::npos);
    EXPECT_EQ(read(path("e.tgp")).find("<color "), std::string::npos);
    ASSERT_TRUE(loadPaletteFile(path("e.tgp"), back));
    EXPECT_EQ(back.count(), 0);

    EXPECT_FALSE(writePaletteFile((dir / "no" / "such" / "x.tgp").string(), colors));
}

TEST_F(PaletteFileTest, AFailedWriteLeavesTheOldPaletteWhole)
{
    std::vector<TWRGBColor> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back(TWRGBColor(float(i), float(255 - i), 7, 255));
    TWArray<TWRGBColor> old;
    for (const TWRGBColor& c : hundred)
        old.append(c);
    ASSERT_TRUE(writePaletteFile(path("p.tgp"), old));
    const std::string before = read(path("p.tgp"));
    TWArray<TWRGBColor> bigger;
    for (int i = 0; i < 3000; ++i)
        bigger.append(TWRGBColor(float(i % 256), 1, 2, 255));
    {
        FileSizeLimit full(before.size() + 100);  // the disk fills up during the write
        EXPECT_FALSE(writePaletteFile(path("p.tgp"), bigger));
    }
    EXPECT_EQ(read(path("p.tgp")), before);
    EXPECT_FALSE(std::filesystem::exists(path("p.tgp.saving")));
    TWArray<TWRGBColor> back;
    ASSERT_TRUE(loadPaletteFile(path("p.tgp"), back));
    EXPECT_EQ(back.count(), 100);
}

TEST_F(PaletteFileTest, ReaderFindsTheListNamedColors)
{
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        int count;
    };
    // clang-format off
    const Case cases[] = {
        {"second", "<document version=\"9\"><palette><string name=\"other\" value=\"x\"/>"
                   "<colorlist name=\"colors\"><color R=\"1\" G=\"2\" B=\"3\" A=\"4\"/></colorlist>"
                   "</palette></document>", true, 1},
        {"tag free", "<other/><document><palette><list name=\"colors\"><color R=\"1\"/></list>"
                     "<colorlist name=\"colors\"><color/></colorlist></palette></document>", true, 0},
        {"no name", "<document><palette><colorlist><color/></colorlist></palette></document>", false, 0},
        {"no palette", "<document><colorlist name=\"colors\"/></document>", false, 0},
        {"no document", "<doc><palette><colorlist name=\"colors\"/></palette></doc>", false, 0},
        {"garbage", std::string("\0\1\2 not xml", 12), false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        TWArray<TWRGBColor> out = palette({{9, 9, 9, 9}, {8, 8, 8, 8}});
        EXPECT_EQ(loadPaletteFile(write("c.tgp", c.text), out), c.ok) << c.name;
        EXPECT_EQ(out.count(), c.ok ? c.count : 2) << c.name;
    }
    TWArray<TWRGBColor> out = palette({{9, 9, 9, 9}});
    EXPECT_FALSE(loadPaletteFile(path("missing.tgp"), out));
    EXPECT_EQ(out.count(), 1);
    ASSERT_TRUE(loadPaletteFile(write("c.tgp", cases[0].text), out));
    EXPECT_EQ(*out.at(0), TWRGBColor(1, 2, 3, 4));
}

TEST_F(PaletteFileTest, PaletteFromImageFile)
{
    IntImage img(3, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint8_t px[12] = {10, 20, 30, 255, 10, 20, 30, 255, 40, 50, 60, 200};
    std::copy(px, px + 12, img.data);
    ASSERT_TRUE(writeCbiImage(path("i.cbi"), img));
    PictureColors out;
    ASSERT_TRUE(paletteFromImageFile(path("i.cbi"), 128, out));
    ASSERT_EQ(out.colors.count(), 2);
    EXPECT_EQ(*out.colors.at(1), TWRGBColor(40, 50, 60, 255));
    out.colors = palette({{1, 1, 1, 1}});
    EXPECT_FALSE(paletteFromImageFile(path("none.cbi"), 128, out));
    EXPECT_EQ(out.colors.count(), 1);
}

TEST(PaletteExtensionsTest, ImportExtensionsInOrder)
{
    const TWArray<TWString> ext = paletteImportExtensions();
    const char* expected[] = {"tgp", "png", "gif", "tif", "tiff"};
    ASSERT_EQ(ext.count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(ext.at(i)->c_str(), expected[i]);
}

}  // namespace
