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
    TWArray<TWRGBColor> out;
    ASSERT_TRUE(collectImageColors(img, out));
    const auto got = items(out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], TWRGBColor(255, 0, 0, 255));
    EXPECT_EQ(got[1], TWRGBColor(0, 0, 255, 255));

    // A colour seen only where alpha is 0 does not count; RGB images have no alpha to skip.
    IntImage rgb(3, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    const uint8_t rp[9] = {1, 2, 3, 4, 5, 6, 1, 2, 3};
    std::copy(rp, rp + 9, rgb.data);
    ASSERT_TRUE(collectImageColors(rgb, out));
    ASSERT_EQ(out.count(), 2);
    EXPECT_EQ(*out.at(1), TWRGBColor(4, 5, 6, 255));
}

TEST(PaletteCollectTest, SixteenBitSamplesScaleWithoutRounding)
{
    IntImage img(3, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    uint16_t* p = reinterpret_cast<uint16_t*>(img.data);
    const uint16_t samples[12] = {
        65535, 32768, 0, 1, 257, 257, 257, 9, 65535, 32768, 0, 0,
    };
    std::copy(samples, samples + 12, p);
    TWArray<TWRGBColor> out;
    ASSERT_TRUE(collectImageColors(img, out));
    ASSERT_EQ(out.count(), 2);  // the third pixel is transparent
    EXPECT_EQ(out.at(0)->r, 255.0f);
    EXPECT_EQ(out.at(0)->g, 32768.0f * 255.0f / 65535.0f);
    EXPECT_NEAR(out.at(0)->g, 127.502, 1e-3);
    EXPECT_EQ(out.at(0)->b, 0.0f);
    EXPECT_EQ(out.at(0)->a, 255.0f);
    EXPECT_EQ(out.at(1)->r, 1.0f);
}

TEST(PaletteCollectTest, NothingVisibleLeavesThePaletteAlone)
{
    const TWArray<TWRGBColor> before = palette({{1, 2, 3, 4}});
    IntImage clear(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::fill(clear.data, clear.data + 64, uint8_t(0));
    TWArray<TWRGBColor> out = before;
    EXPECT_FALSE(collectImageColors(clear, out));
    EXPECT_EQ(items(out).size(), 1u);
    EXPECT_EQ(*out.at(0), *before.at(0));
    EXPECT_FALSE(collectImageColors(IntImage(), out));
    EXPECT_EQ(out.count(), 1);
}

// 8-bit pictures are collected through one bit per colour: the colours and their order are
// those of a plain first-occurrence list, RGB and RGBA, transparent pixels skipped.
TEST(PaletteCollectTest, EightBitColoursMatchAPlainFirstOccurrenceList)
{
    std::mt19937 random(3);
    for (int format : {IntImage::INT_IMG_RGB, IntImage::INT_IMG_RGBA}) {
        IntImage img(61, 47, format, IntImage::INT_IMG_8);
        const int channels = img.getBytesPerPixel();
        std::vector<uint32_t> plain;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x) {
                uint8_t* p = img.data + img.sampleIndex(x, y);
                // A few values per channel, so colours repeat; some pixels transparent.
                for (int c = 0; c < channels; ++c)
                    p[c] = uint8_t(random() % 3 * 127);
                const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                if ((channels == 3 || p[3] != 0) && std::find(plain.begin(), plain.end(), key) == plain.end())
                    plain.push_back(key);
            }
        TWArray<TWRGBColor> out;
        ASSERT_TRUE(collectImageColors(img, out));
        ASSERT_EQ(std::size_t(out.count()), plain.size());
        for (int i = 0; i < out.count(); ++i)
            EXPECT_EQ(*out.at(i), TWRGBColor(float(plain[size_t(i)] >> 16), float(plain[size_t(i)] >> 8 & 255),
                                             float(plain[size_t(i)] & 255), 255.0f))
                << i;
    }
}

TEST(PaletteCollectTest, LargePhotoLikeImageIsNotQuadratic)
{
    // 1024 x 1024 pixels, nearly all of them distinct: a linear duplicate scan would need
    // about 5e11 comparisons.
    const int n = 1024;
    IntImage img(n, n, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* p = img.data + img.sampleIndex(x, y);
            const uint32_t v = uint32_t(y * n + x) * 2654435761u;
            p[0] = uint8_t(v >> 8);
            p[1] = uint8_t(v >> 16);
            p[2] = uint8_t(v >> 24);
            p[3] = 255;
        }
    std::vector<uint32_t> keys;
    for (int i = 0; i < n * n; ++i)
        keys.push_back(uint32_t(img.data[i * 4]) | uint32_t(img.data[i * 4 + 1]) << 8 |
                       uint32_t(img.data[i * 4 + 2]) << 16);
    std::sort(keys.begin(), keys.end());
    const std::size_t distinct = std::size_t(std::unique(keys.begin(), keys.end()) - keys.begin());
    TWArray<TWRGBColor> out;
    // A quadratic scan would run for hours and meet the test's timeout; speed itself is measured
    // in the benchmarks, never here.
    ASSERT_TRUE(collectImageColors(img, out));
    EXPECT_EQ(std::size_t(out.count()), distinct);
    EXPECT_GT(distinct, std::size_t(n) * n / 2);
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
    TWArray<TWRGBColor> out;
    ASSERT_TRUE(paletteFromImageFile(path("i.cbi"), out));
    ASSERT_EQ(out.count(), 2);
    EXPECT_EQ(*out.at(1), TWRGBColor(40, 50, 60, 255));
    out = palette({{1, 1, 1, 1}});
    EXPECT_FALSE(paletteFromImageFile(path("none.cbi"), out));
    EXPECT_EQ(out.count(), 1);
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
