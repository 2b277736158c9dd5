#include "tarrowind_std_core/graphics/twtypeengine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <tuple>

#include <QTemporaryDir>
#include "support/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tarrowind_std_core/graphics/intimage.h"

namespace {

const std::string kFonts = "/usr/share/fonts/truetype/dejavu/";
const std::string kSans = kFonts + "DejaVuSans.ttf";
const std::string kSansBold = kFonts + "DejaVuSans-Bold.ttf";

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void putBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// A TrueType collection of whole font files: the 'ttcf' header with one offset per font, then
// each font with its table offsets moved by where the font now starts.
std::vector<uint8_t> makeCollection(const std::vector<std::vector<uint8_t>>& fonts)
{
    std::vector<uint8_t> out(12 + 4 * fonts.size(), 0);
    out[0] = 't', out[1] = 't', out[2] = 'c', out[3] = 'f';
    putBe32(&out[4], 0x00010000);
    putBe32(&out[8], uint32_t(fonts.size()));
    for (size_t f = 0; f < fonts.size(); ++f) {
        while (out.size() % 4)
            out.push_back(0);
        const uint32_t base = uint32_t(out.size());
        putBe32(&out[12 + 4 * f], base);
        std::vector<uint8_t> font = fonts[f];
        const int tables = font[4] << 8 | font[5];
        for (int t = 0; t < tables; ++t) {
            uint8_t* record = &font[12 + 16 * t];
            putBe32(record + 8, be32(record + 8) + base);
        }
        out.insert(out.end(), font.begin(), font.end());
    }
    return out;
}

struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int count = 0;
    bool empty() const { return count == 0; }
};

// Bounding box of the pixels whose first sample differs from the background value.
Ink inkOf(const IntImage& image, int background)
{
    Ink ink;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint16_t px[4];
            image.getPixel16(x, y, px);
            if (px[0] != background) {
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
                ++ink.count;
            }
        }
    }
    return ink;
}

IntImage blackImage(int w, int h, int format = IntImage::INT_IMG_RGBA, int depth = IntImage::INT_IMG_8)
{
    IntImage image(w, h, format, depth);
    image.fill(ColorRGBAd{0, 0, 0, 1}, false);
    return image;
}

void draw(TWTypeEngine& engine, IntImage& image, const std::string& text, float x, float y, bool aa = true)
{
    if (image.bitDepth == IntImage::INT_IMG_8)
        engine.drawGlyphs8(image.data8(), image.width, image.height, image.bytesPerPixel, text, x, y, aa);
    else
        engine.drawGlyphs16(image.data16(), image.width, image.height, image.bytesPerPixel, text, x, y, aa);
}

void useFont(TWTypeEngine& engine, const std::string& path, float size)
{
    engine.fontPath = path;
    engine.familyName = "DejaVu Sans";
    engine.styleName = "Book";
    engine.size = size;
}

}  // namespace

TEST(TWTypeEngine, StartsWithItsCreationValues)
{
    TWTypeEngine engine;
    EXPECT_FALSE(engine.libraryReady);
    EXPECT_FALSE(engine.faceReady);
    EXPECT_EQ(engine.rotation, 0.0);
    EXPECT_EQ(engine.size, 50.0f);
    EXPECT_EQ(engine.color.r, 1.0);
    EXPECT_EQ(engine.color.a, 1.0);
    // Measuring nothing gives nothing and does not even start FreeType.
    EXPECT_EQ(engine.measureText(U""), std::make_pair(0.0f, 0.0f));
    EXPECT_FALSE(engine.libraryReady);
}

TEST(TWTypeEngine, WrapsAtBreaksAndLineEnds)
{
    TWTypeEngine engine;
    useFont(engine, kSans, 20);
    auto width = [&](const std::string& s) { return engine.measureText(utf8ToCodePoints(s)).first; };
    const float aaa = width("aaa");
    ASSERT_GT(aaa, 10.0f);
    // Room for "aaa" but not for the space after it.
    ASSERT_GT(width("aaa "), aaa);

    struct Case {
        std::string text;
        float maxWidth;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 1000, {""}},
        {"a b", 1000, {"a b"}},
        {"a\nb", 1000, {"a", "b"}},
        {"a\r\nb", 1000, {"a", "b"}},
        {"a\rb", 1000, {"a", "b"}},
        {"a\n", 1000, {"a", ""}},
        {"a\n\nb", 1000, {"a", "", "b"}},
        {"a\tb", 1000, {"a\tb"}},
        // A line exactly as wide as the limit fits.
        {"aaa aaa aaa", width("aaa aaa"), {"aaa aaa", "aaa"}},
        {"aaa aaa aaa", width("aaa aaa") - 0.01f, {"aaa", "aaa", "aaa"}},
        // A word wider than the limit stays whole on its own line.
        {"aaaaaaaa b", width("b") + 1, {"aaaaaaaa", "b"}},
        {"b aaaaaaaa", width("b") + 1, {"b", "aaaaaaaa"}},
        // Wrapping at the space right before a line break: the break ends the same line.
        {"aaa \nbbb", aaa, {"aaa", "bbb"}},
        {"aaa \r\nbbb", aaa, {"aaa", "bbb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' in " << c.maxWidth);
        std::vector<float> widths;
        const std::vector<std::string> lines = engine.wrapText(c.text, c.maxWidth, &widths);
        EXPECT_EQ(lines, c.lines);
        ASSERT_EQ(widths.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_FLOAT_EQ(widths[i], width(lines[i])) << i;
    }
    // The widths vector is optional.
    EXPECT_EQ(engine.wrapText("x y", 1000).size(), 1u);
}

// The lines of the plain wrapping loop: every piece measured anew from its line's start.
std::vector<std::string> plainWrap(TWTypeEngine& engine, const std::string& text, float maxWidth,
                                   std::vector<float>& widths)
{
    const std::u32string t = utf8ToCodePoints(text);
    const size_t n = t.size();
    const auto isBreak = [](char32_t c) { return c == 0 || c == 9 || c == 32 || c == 10 || c == 13; };
    std::vector<std::string> lines;
    auto addLine = [&](size_t from, size_t to, float width) {
        lines.push_back(codePointsToUtf8(t.substr(from, to - from)));
        widths.push_back(width);
    };
    size_t lineStart = 0, lastBreak = 0, i = 0;
    float lastBreakWidth = 0.0f;
    while (i <= n) {
        const bool newline = i < n && (t[i] == 10 || t[i] == 13);
        if (i < n && !isBreak(t[i])) {
            ++i;
            continue;
        }
        const bool crlf = i + 1 < n && t[i] == 13 && t[i + 1] == 10;
        const float w = engine.measureText(t.substr(lineStart, i - lineStart)).first;
        if (w > maxWidth && lastBreak > lineStart) {
            addLine(lineStart, lastBreak - 1, lastBreakWidth);
            if (lastBreak == i && newline) {
                const size_t next = crlf ? i + 2 : i + 1;
                lineStart = lastBreak = next;
                i = next;
            } else {
                lineStart = lastBreak;
                i = lastBreak + 1;
            }
        } else if (w <= maxWidth && i < n && !newline) {
            lastBreak = i + 1;
            lastBreakWidth = w;
            ++i;
        } else {
            addLine(lineStart, i, w);
            const size_t next = crlf ? i + 2 : i + 1;
            lineStart = lastBreak = next;
            lastBreakWidth = w;
            i = next;
        }
    }
    return lines;
}

// Each code point's metrics are loaded once however long the text: the lines and widths are
// those of measuring every piece anew (random words of letters, a glyph the font lacks,
// spaces, tabs and line ends, in random widths), and a paragraph of 3,000 words on a wide line
// loads its few letters instead of measuring its lines again at every space (the square of a
// line's length: a 1 MB text took seconds).
TEST(TWTypeEngine, WrappingLoadsEachGlyphOnce)
{
    TWTypeEngine engine;
    useFont(engine, kSans, 14);
    std::mt19937 random(11);
    const char32_t pieces[] = {U'a', U'W', U'i', U'\u00e9', U'\U0001F600', U' ', U' ', U'\t', U'\n', U'\r'};
    for (int round = 0; round < 60; ++round) {
        std::u32string t;
        const int length = int(random() % 200);
        for (int k = 0; k < length; ++k)
            t += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        const std::string text = codePointsToUtf8(t);
        const float maxWidth = float(random() % 300);
        std::vector<float> widths, plainWidths;
        const std::vector<std::string> lines = engine.wrapText(text, maxWidth, &widths);
        EXPECT_EQ(lines, plainWrap(engine, text, maxWidth, plainWidths)) << round;
        EXPECT_EQ(widths, plainWidths) << round;
    }
    std::string paragraph;
    for (int k = 0; k < 3000; ++k)
        paragraph += k % 3 ? "ai " : "Wai ";
    const int64_t before = typeEngineGlyphLoads();
    const std::vector<std::string> lines = engine.wrapText(paragraph, 4000.0f);
    EXPECT_LT(typeEngineGlyphLoads() - before, 10);
    EXPECT_GT(lines.size(), 3u);
}

TEST(TWTypeEngine, MeasuresInkExtentsOfTheText)
{
    TWTypeEngine engine;
    useFont(engine, kSans, 30);
    const auto [hw, hh] = engine.measureText(U"H");
    const auto [gw, gh] = engine.measureText(U"Hg");
    // 30 pt at 100 dpi is about 41.7 pixels per em; a capital H is about 0.73 em tall.
    EXPECT_NEAR(hh, 0.73 * 41.7, 2.0);
    EXPECT_GT(gh, hh + 5);  // the descender of g
    EXPECT_GT(gw, hw);
    // The width ends at the last glyph's ink, not at its advance.
    FT_Load_Char(engine.face, 'H', FT_LOAD_NO_BITMAP);
    const FT_Glyph_Metrics& m = engine.face->glyph->metrics;
    EXPECT_FLOAT_EQ(hw, float((m.horiBearingX + m.width) / 64.0));
}

TEST(TWTypeEngine, DrawnTextLandsWhereTheMeasurementSays)
{
    TWTypeEngine engine;
    useFont(engine, kSans, 30);
    const float penX = 20, penY = 70;
    for (const char* text : {"H", "HEH", "Hg"}) {
        SCOPED_TRACE(text);
        const auto [w, h] = engine.measureText(utf8ToCodePoints(text));
        IntImage image = blackImage(300, 120);
        draw(engine, image, text, penX, penY);
        const Ink ink = inkOf(image, 0);
        ASSERT_FALSE(ink.empty());
        // Right edge of the ink: pen + width; height of the ink: the measured height.
        EXPECT_NEAR(ink.right + 1, penX + w, 1.0);
        EXPECT_NEAR(ink.bottom - ink.top + 1, h, 1.0);
        EXPECT_GE(ink.left, penX);
        EXPECT_LE(ink.left, penX + 4);
        if (std::string(text) != "Hg") {
            // Sitting on the baseline: the last inked row is the one above row penY.
            EXPECT_EQ(ink.bottom, penY - 1);
        } else {
            EXPECT_GT(ink.bottom, penY + 5);
        }
    }
}

// One glyph against FreeType's own rendering of it: placement, coverage, the threshold without
// anti-aliasing, both depths.
TEST(TWTypeEngine, GlyphPixelsFollowFreeTypeCoverage)
{
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kSans.c_str(), 0, &face), 0);
    ASSERT_EQ(FT_Set_Char_Size(face, 0, 24 * 64, 100, 0), 0);
    ASSERT_EQ(FT_Load_Char(face, 'S', FT_LOAD_RENDER), 0);
    const FT_Bitmap& bm = face->glyph->bitmap;
    ASSERT_EQ(bm.pixel_mode, FT_PIXEL_MODE_GRAY);
    const int left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
    std::vector<std::vector<int>> coverage(bm.rows, std::vector<int>(bm.width));
    bool nearThreshold[2] = {false, false};
    for (unsigned r = 0; r < bm.rows; ++r)
        for (unsigned c = 0; c < bm.width; ++c) {
            coverage[r][c] = bm.buffer[r * bm.pitch + c];
            nearThreshold[0] |= coverage[r][c] == 127 || coverage[r][c] == 126;
            nearThreshold[1] |= coverage[r][c] == 128 || coverage[r][c] == 129;
        }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    TWTypeEngine engine;
    useFont(engine, kSans, 24);
    const int penX = 11, penY = 40;
    for (int depth : {int(IntImage::INT_IMG_8), int(IntImage::INT_IMG_16)}) {
        for (bool aa : {true, false}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " aa " << aa);
            IntImage image = blackImage(60, 60, IntImage::INT_IMG_RGB, depth);
            draw(engine, image, "S", penX, penY, aa);
            int checked = 0;
            for (int y = 0; y < image.height; ++y) {
                for (int x = 0; x < image.width; ++x) {
                    const int r = y - (penY - top), c = x - (penX + left);
                    const bool inside = r >= 0 && c >= 0 && r < int(coverage.size()) && c < int(coverage[0].size());
                    const int b = inside ? coverage[r][c] : 0;
                    uint16_t px[4];
                    image.getPixel16(x, y, px);
                    const int max = depth == IntImage::INT_IMG_8 ? 255 : 65535;
                    const int unit = depth == IntImage::INT_IMG_8 ? 1 : 257;
                    const int got = depth == IntImage::INT_IMG_8 ? px[0] >> 8 : px[0];
                    if (aa) {
                        // white over black: coverage x maximum, give or take the last unit
                        ASSERT_NEAR(got, b * unit, unit) << x << "," << y;
                    } else {
                        // 128 / 255 and above is painted fully, 127 / 255 and below not at all
                        ASSERT_EQ(got, b >= 128 ? max : 0) << x << "," << y << " coverage " << b;
                    }
                    ASSERT_EQ(px[1], px[0]);
                    checked += inside;
                }
            }
            EXPECT_GT(checked, 100);
        }
    }
    // The glyph really has coverage values on both sides of the threshold.
    EXPECT_TRUE(nearThreshold[0] || nearThreshold[1]);
}

TEST(TWTypeEngine, OpaqueImagesKeepAlphaTranslucentOnesComposite)
{
    TWTypeEngine engine;
    useFont(engine, kSans, 40);
    engine.color = ColorRGBAd{1.0, 0.0, 0.0, 0.5};

    // Opaque grey: the colour is mixed in by coverage x colour alpha; alpha stays 255.
    IntImage opaque(80, 80, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    opaque.fill(ColorRGBAd{100 / 255.0, 100 / 255.0, 100 / 255.0, 1.0}, false);
    draw(engine, opaque, "I", 10, 60);
    int full = 0;
    for (int i = 0; i < 80 * 80; ++i) {
        const uint8_t* p = opaque.data8() + i * 4;
        ASSERT_EQ(p[3], 255);
        if (p[1] == 50) {
            // Fully covered: 100 x 0.5 + 255 x 0.5 = 177.5, truncated.
            EXPECT_EQ(p[0], 177);
            EXPECT_EQ(p[2], 50);
            ++full;
        }
    }
    EXPECT_GT(full, 50);  // the stem of the I

    // Fully transparent: every glyph pixel is composited and gains alpha.
    IntImage clear(80, 80, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    clear.fill(ColorRGBAd{0, 0, 0, 0}, false);
    draw(engine, clear, "I", 10, 60);
    full = 0;
    for (int i = 0; i < 80 * 80; ++i) {
        const uint8_t* p = clear.data8() + i * 4;
        if (p[3] == 127) {
            // Source alpha 0.5 over nothing: the colour itself at half alpha.
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(p[1], 0);
            ++full;
        }
        EXPECT_LE(p[3], 127);
    }
    EXPECT_GT(full, 50);

    // 16-bit, opaque except one far pixel: the whole image counts as translucent.
    IntImage mostly(80, 80, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    mostly.fill(ColorRGBAd{0, 0, 0, 0}, false);
    const uint16_t opaquePixel[4] = {0, 0, 0, 65535};
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 40; ++x)
            mostly.setPixel16(x, y, opaquePixel);
    const uint16_t almost[4] = {0, 0, 0, 65534};
    mostly.setPixel16(79, 79, almost);
    draw(engine, mostly, "I", 10, 60);  // over the opaque half
    draw(engine, mostly, "I", 50, 60);  // over the transparent half
    bool sawOpaqueStem = false, sawClearStem = false;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 80; ++x) {
            uint16_t px[4];
            mostly.getPixel16(x, y, px);
            if (x < 40) {
                EXPECT_EQ(px[3], 65535);
                sawOpaqueStem |= px[0] == 32767;  // 0.5 x 65535 over black
            } else if (px[3] > 0 && px[3] < 65534) {
                sawClearStem |= px[3] == 32767 && px[0] == 65535;
            }
        }
    }
    EXPECT_TRUE(sawOpaqueStem);
    EXPECT_TRUE(sawClearStem);
}

TEST(TWTypeEngine, GlyphsAreClippedAtEveryEdge)
{
    TWTypeEngine engine;
    useFont(engine, kSans, 30);
    // With the baseline on the top row only what hangs below it shows.
    IntImage top = blackImage(120, 40);
    draw(engine, top, "abc", 5, 0);
    EXPECT_TRUE(inkOf(top, 0).empty());
    draw(engine, top, "gjy", 5, 0);
    const Ink descenders = inkOf(top, 0);
    ASSERT_FALSE(descenders.empty());
    EXPECT_EQ(descenders.top, 0);
    EXPECT_LT(descenders.bottom, 15);

    // A line drawn partly outside equals the same line drawn inside, shifted and cut.
    IntImage inside = blackImage(200, 100);
    draw(engine, inside, "WAVE", 10, 50);
    struct Shift {
        float dx, dy;
    } shifts[] = {{-25, 0}, {0, -40}, {150, 0}, {0, 45}, {-30, 40}};
    for (const Shift& s : shifts) {
        SCOPED_TRACE(testing::Message() << s.dx << "," << s.dy);
        IntImage moved = blackImage(200, 100);
        draw(engine, moved, "WAVE", 10 + s.dx, 50 + s.dy);
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 200; ++x) {
                const int sx = x - int(s.dx), sy = y - int(s.dy);
                const int expect = sx >= 0 && sy >= 0 && sx < 200 && sy < 100 ? inside.data8()[(sy * 200 + sx) * 4] : 0;
                ASSERT_EQ(moved.data8()[(y * 200 + x) * 4], expect) << x << "," << y;
            }
        }
    }
    // Entirely outside, or at absurd positions: nothing, and no crash.
    IntImage far = blackImage(50, 50);
    draw(engine, far, "WAVE", -500, 25);
    draw(engine, far, "WAVE", 25, 5000);
    draw(engine, far, "WAVE", 1e30f, -1e30f);
    draw(engine, far, "WAVE", std::nanf(""), 25);
    EXPECT_TRUE(inkOf(far, 0).empty());
    // Sizes FreeType cannot scale to draw nothing; a huge one does not exhaust memory.
    for (float size : {0.0f, -3.0f, std::nanf(""), 1e9f, 40000.0f}) {
        engine.size = size;
        draw(engine, far, "W", 0, 25);
        if (size < 1000) {
            EXPECT_EQ(engine.measureText(U"W"), std::make_pair(0.0f, 0.0f)) << size;
        }
    }
}

TEST(TWTypeEngine, PositiveRotationTurnsTextCounterClockwise)
{
    TWTypeEngine engine;
    useFont(engine, kSans, 20);
    engine.rotation = 90;
    IntImage image = blackImage(100, 200);
    draw(engine, image, "HHHHHH", 50, 180);
    const Ink ink = inkOf(image, 0);
    ASSERT_FALSE(ink.empty());
    // The line runs upwards from the pen, with the letters' tops to the left of it.
    EXPECT_GT(ink.bottom - ink.top, 3 * (ink.right - ink.left));
    EXPECT_LE(ink.bottom, 181);
    EXPECT_LT(ink.top, 120);
    EXPECT_LE(ink.right, 51);
}

TEST(TWTypeEngine, FontsThatCannotLoadAreSkipped)
{
    QTemporaryDir dir;
    const std::string junk = dir.path().toStdString() + "/junk.ttf";
    writeFile(junk, std::vector<uint8_t>(4096, 0x41));
    for (const std::string& path : {std::string("/nonexistent/font.ttf"), junk}) {
        SCOPED_TRACE(path);
        TWTypeEngine engine;
        useFont(engine, path, 30);
        {
            CollectDiagnostics said;
            engine.ensureLoaded();
            EXPECT_EQ(said.text(), "TWTypeEngine couldn't initialize font " + path + "\n");
        }
        EXPECT_TRUE(engine.libraryReady);
        EXPECT_FALSE(engine.faceReady);

        CollectDiagnostics quiet;
        EXPECT_EQ(engine.measureText(U"Hello"), std::make_pair(0.0f, 0.0f));
        IntImage image = blackImage(50, 50);
        draw(engine, image, "Hello", 5, 40);
        EXPECT_TRUE(inkOf(image, 0).empty());
        EXPECT_EQ(engine.wrapText("a b", 100), std::vector<std::string>{"a b"});

        // Every call tries again: with a real font it works.
        engine.fontPath = kSans;
        draw(engine, image, "Hello", 5, 40);
        EXPECT_TRUE(engine.faceReady);
        EXPECT_FALSE(inkOf(image, 0).empty());
    }
}

TEST(TWTypeEngine, SelectsTheFaceOfACollectionByFamilyAndStyle)
{
    QTemporaryDir dir;
    const std::string ttc = dir.path().toStdString() + "/pair.ttc";
    writeFile(ttc, makeCollection({readFile(kSans), readFile(kSansBold)}));
    struct Case {
        const char* family;
        const char* style;
        long index;
    } cases[] = {{"DejaVu Sans", "Bold", 1},
                 {"DejaVu Sans", "Book", 0},
                 {"DejaVu Sans", "Oblique", 0},
                 {"DejaVu Serif", "Bold", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.style);
        TWTypeEngine engine;
        engine.fontPath = ttc;
        engine.familyName = c.family;
        engine.styleName = c.style;
        engine.ensureLoaded();
        ASSERT_TRUE(engine.faceReady);
        EXPECT_EQ(engine.face->face_index, c.index);
        // Reloading after a switch picks the other face.
        engine.releaseFace();
        EXPECT_FALSE(engine.faceReady);
        engine.styleName = c.index == 1 ? "Book" : "Bold";
        engine.familyName = "DejaVu Sans";
        engine.ensureLoaded();
        ASSERT_TRUE(engine.faceReady);
        EXPECT_EQ(engine.face->face_index, 1 - c.index);
    }
}

TEST(FontList, ListsEveryFaceOfFontFilesInFoldersAndSubFolders)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0700), 0);
    writeFile(root + "/A.TTF", readFile(kSans));
    writeFile(root + "/sub/b.ttc", makeCollection({readFile(kSans), readFile(kSansBold)}));
    writeFile(root + "/c.txt", readFile(kSans));                  // not a font extension
    writeFile(root + "/junk.otf", std::vector<uint8_t>(100, 7));  // not a font
    writeFile(root + "/noext", readFile(kSans));
    ASSERT_EQ(::symlink(root.c_str(), (root + "/sub/loop").c_str()), 0);  // a cycle

    const std::vector<FontFileEntry> list = listFontFilesIn({root, root + "/sub"});
    auto tuple = [](const FontFileEntry& e) { return std::make_tuple(e.familyName, e.styleName, e.path); };
    std::vector<std::tuple<std::string, std::string, std::string>> got;
    for (const FontFileEntry& e : list)
        got.push_back(tuple(e));
    // clang-format off
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"DejaVu Sans", "Bold", root + "/sub/b.ttc"},
        {"DejaVu Sans", "Book", root + "/A.TTF"},
        {"DejaVu Sans", "Book", root + "/sub/b.ttc"},
    };
    // clang-format on
    EXPECT_EQ(got, expected);

    std::vector<FontFileEntry> copy = list;
    freeFontFaceList(copy);
    EXPECT_TRUE(copy.empty());
}

TEST(FontList, InstalledFontsComeFromTheConfiguredFolders)
{
    const std::vector<FontFileEntry> list = listFontFiles();
    auto it = std::find_if(list.begin(), list.end(), [](const FontFileEntry& e) {
        return e.familyName == "DejaVu Sans" && e.styleName == "Book" && e.path.size() >= 14 &&
               e.path.compare(e.path.size() - 14, 14, "DejaVuSans.ttf") == 0;
    });
    EXPECT_NE(it, list.end());
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const FontFileEntry& a, const FontFileEntry& b) {
        return std::tie(a.familyName, a.styleName, a.path) < std::tie(b.familyName, b.styleName, b.path);
    }));
}

TEST(FontList, ListDirectoryGivesTheFilesDirectlyInside)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    writeFile(root + "/one", {1});
    writeFile(root + "/two.ttf", {2});
    ASSERT_EQ(::mkdir((root + "/folder").c_str(), 0700), 0);
    writeFile(root + "/folder/three", {3});
    std::vector<std::string> names = listDirectory(root);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two.ttf"}));
    EXPECT_TRUE(listDirectory(root + "/one").empty());
    EXPECT_TRUE(listDirectory(root + "/missing").empty());
}

TEST(FontList, TextConversions)
{
    EXPECT_EQ(wideToUtf8(u"a\u00e9\u20ac\U0001F600"), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");
    EXPECT_EQ(utf8ToCodePoints("a\xc3\xa9\xf0\x9f\x98\x80"), U"a\u00e9\U0001F600");
    // Malformed: a stray continuation byte, a truncated sequence, an over-long form.
    EXPECT_EQ(utf8ToCodePoints("\x80z"), U"\uFFFDz");
    EXPECT_EQ(utf8ToCodePoints("\xe2\x82"), U"\uFFFD\uFFFD");
    EXPECT_EQ(utf8ToCodePoints("\xc0\xaf"), U"\uFFFD\uFFFD");
    EXPECT_EQ(codePointsToUtf8(U"a\u00e9\U0001F600"), "a\xc3\xa9\xf0\x9f\x98\x80");
}
