/*
 * Tests IntImage's rectangle fill, elliptical dab and flood fill in each drawing mode and across
 * pixel formats and bit depths. The helpers write and read pixels through the 16-bit accessors, so
 * one expected value serves every depth, and `changed` reduces a result to the set of touched
 * pixels. Flood fill is checked against a small breadth-first reference on random images and on a
 * large corridor. The dab test sets the worker count with setParallelThreadCount, first to 1 and
 * then to 0, and expects identical bytes from both runs.
 */
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <queue>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace intimage_fill_test {

namespace {

using Pt = std::pair<int, int>;
using Px = std::array<int, 4>;

// Widens the 8-bit samples to int so that Px values compare and print as numbers rather than
// characters.
Px px8(const IntImage& img, int x, int y)
{
    uint8_t p[4];
    img.getPixel8(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

// Reads any format or depth as 16-bit values; as the test cases below expect, an 8-bit sample v
// reads as v x 257, so 127 appears as 32639.
Px px16(const IntImage& img, int x, int y)
{
    uint16_t p[4];
    img.getPixel16(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

// Writes every pixel through setPixel16, so callers building 8-bit images pass multiples of 257
// (257, 514, 771 stand for 1, 2, 3).
IntImage filled(int w, int h, int format, int depth, Px value)
{
    IntImage img(w, h, format, depth);
    const uint16_t p[4] = {uint16_t(value[0]), uint16_t(value[1]), uint16_t(value[2]), uint16_t(value[3])};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel16(x, y, p);
    return img;
}

IntImage rgba8(int w, int h, Px v)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint8_t p[4] = {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel8(x, y, p);
    return img;
}

// The size check comes first, so memcmp never reads past the end of the smaller buffer.
bool sameSamples(const IntImage& a, const IntImage& b)
{
    return a.byteCount() == b.byteCount() && std::memcmp(a.data, b.data, a.byteCount()) == 0;
}

// Compares through px16 so that it works at every depth; it walks the size of `before`, so both
// images must have that size.
std::set<Pt> changed(const IntImage& before, const IntImage& after)
{
    std::set<Pt> out;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (px16(before, x, y) != px16(after, x, y))
                out.insert({x, y});
    return out;
}

// Both corners are inclusive; x1 < x0 or y1 < y0 gives an empty set.
std::set<Pt> rect(int x0, int y0, int x1, int y1)  // inclusive
{
    std::set<Pt> out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            out.insert({x, y});
    return out;
}

}  // namespace

TEST(FillRect, ClipsToTheImage)
{
    struct Case {
        int x, y, w, h;
        std::set<Pt> expected;
    };
    // INT_MAX, so sums such as 1 + big overflow a signed 32-bit int unless the clipping widens or
    // checks them.
    const int big = 2147483647;
    // clang-format off
    const Case cases[] = {
        {-5, -5, 10, 10, rect(0, 0, 4, 4)},
        {2, 3, 0, 4, {}},
        {2, 3, 4, -1, {}},
        {-3, 1, -4, 2, {}},
        {6, 7, 100, 100, rect(6, 7, 9, 7)},   // past the right and bottom edges
        {10, 0, 5, 5, {}},                    // starts at the right edge
        {1, 2, big, big, rect(1, 2, 9, 7)},   // sizes whose sums overflow 32 bits
        {-big, -big, big, big, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each case starts from a fresh transparent 10x8 image, so only that case's writes appear
        // in `changed`.
        IntImage img = rgba8(10, 8, {0, 0, 0, 0});
        img.fillRect(c.x, c.y, c.w, c.h, ColorRGBAd{1, 1, 1, 1}, DRAW_MODE_NORMAL);
        EXPECT_EQ(changed(rgba8(10, 8, {0, 0, 0, 0}), img), c.expected)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(FillRect, DrawingModesAcrossFormats)
{
    // Worked values: 0.5 x 255 = 127.5 truncates to 127, 0.2 x 255 = 51, 0.6 x 255 = 153; at 16
    // bits 0.5 x 65535 = 32767.5 gives 32767 and 0.6 x 65535 gives 39321.
    const ColorRGBAd colour{0.5, 1.0, 0.2, 0.6};
    struct Case {
        int format, depth, mode;
        Px before, after;  // as 16-bit values
    };
    // clang-format off
    const Case cases[] = {
        // 8-bit: truncate(component x 255), seen through x 257.
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, DRAW_MODE_NORMAL, {257, 514, 771, 65535},
         {127 * 257, 65535, 51 * 257, 153 * 257}},
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, DRAW_MODE_ERASE, {257, 514, 771, 65535}, {0, 0, 0, 0}},
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, DRAW_MODE_COLOR_ONLY, {257, 514, 771, 200 * 257},
         {127 * 257, 65535, 51 * 257, 200 * 257}},
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, 5, {257, 514, 771, 65535}, {257, 514, 771, 65535}},
        // An RGB image erased becomes black; its alpha reads as opaque.
        {IntImage::INT_IMG_RGB, IntImage::INT_IMG_8, DRAW_MODE_ERASE, {257, 514, 771, 65535}, {0, 0, 0, 65535}},
        {IntImage::INT_IMG_RGB, IntImage::INT_IMG_8, DRAW_MODE_COLOR_ONLY, {257, 514, 771, 65535},
         {127 * 257, 65535, 51 * 257, 65535}},
        // 16-bit samples: truncate(component x 65535).
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16, DRAW_MODE_NORMAL, {1, 2, 3, 4}, {32767, 65535, 13107, 39321}},
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16, DRAW_MODE_COLOR_ONLY, {1, 2, 3, 4}, {32767, 65535, 13107, 4}},
        // Grey images hold only the red component.
        {IntImage::INT_IMG_MONO, IntImage::INT_IMG_8, DRAW_MODE_NORMAL, {257, 257, 257, 65535},
         {127 * 257, 127 * 257, 127 * 257, 65535}},
    };
    // clang-format on
    for (const Case& c : cases) {
        IntImage img = filled(4, 3, c.format, c.depth, c.before);
        // On a 4x3 image a 2x5 rectangle at (1, 1) clips to x 1..2, y 1..2; the last three checks
        // sit just left of, right of and above that area.
        img.fillRect(1, 1, 2, 5, colour, c.mode);
        SCOPED_TRACE(testing::Message() << "format " << c.format << " depth " << c.depth << " mode " << c.mode);
        EXPECT_EQ(px16(img, 1, 1), c.after);
        EXPECT_EQ(px16(img, 2, 2), c.after);
        EXPECT_EQ(px16(img, 0, 1), c.before);
        EXPECT_EQ(px16(img, 3, 2), c.before);
        EXPECT_EQ(px16(img, 1, 0), c.before);
    }
}

TEST(DrawDab, HardDiscAndEllipseShapes)
{
    // Hardness 1: the pixels with (x - i)^2 + (y - j)^2 * (r / ry)^2 <= r^2, painted opaque.
    struct Case {
        int x, y;
        float radius, radiusY;
    };
    // The last case, centred on the top-right pixel, checks clipping at two edges at once.
    const Case cases[] = {{10, 10, 5, 5}, {10, 10, 4, 8}, {2, 17, 6.5f, 3}, {19, 0, 3, 3}};
    for (const Case& c : cases) {
        IntImage img = rgba8(20, 20, {0, 0, 0, 0});
        img.drawDab(c.x, c.y, ColorRGBAd{1, 0.5, 0, 1}, c.radius, c.radiusY, 1.0f, DRAW_MODE_NORMAL);
        std::set<Pt> expected;
        // Scaling dy by (r / ry)^2 turns the ellipse test into a circle test of radius r; the abs
        // checks also bound the shape by its box.
        const float aspect = (c.radius / c.radiusY) * (c.radius / c.radiusY);
        for (int j = 0; j < 20; ++j)
            for (int i = 0; i < 20; ++i) {
                float dx = float(c.x - i), dy = float(c.y - j);
                if (dy * dy * aspect + dx * dx <= c.radius * c.radius && std::abs(dx) <= c.radius &&
                    std::abs(dy) <= c.radiusY)
                    expected.insert({i, j});
            }
        EXPECT_EQ(changed(rgba8(20, 20, {0, 0, 0, 0}), img), expected) << c.x << "," << c.y;
        // The green component 0.5 truncates to 127 at 8 bits.
        EXPECT_EQ(px8(img, c.x, c.y), (Px{255, 127, 0, 255}));
    }
    // Radius 4, radiusY 8: twice as tall as wide, reaching rows y - 8 and y + 8.
    IntImage tall = rgba8(20, 20, {0, 0, 0, 0});
    tall.drawDab(10, 10, ColorRGBAd{1, 1, 1, 1}, 4, 8, 1, DRAW_MODE_NORMAL);
    // Row 2 is dy = 8: 64 x (4 / 8)^2 = 16 <= 16, so it is inside; row 1 (dy = 9) gives 20.25 and
    // is outside.
    EXPECT_EQ(px8(tall, 10, 2)[3], 255);
    EXPECT_EQ(px8(tall, 10, 18)[3], 255);
    EXPECT_EQ(px8(tall, 10, 1)[3], 0);
    // Column 14 is dx = 4, exactly the radius; column 15 is dx = 5, past it.
    EXPECT_EQ(px8(tall, 14, 10)[3], 255);
    EXPECT_EQ(px8(tall, 15, 10)[3], 0);
}

TEST(DrawDab, SoftEdgeCoverage)
{
    // Radius 4, hardness 0.5: inner radius 2. At distance 3 the coverage is 0.5.
    IntImage img = rgba8(9, 9, {0, 0, 0, 0});
    // Coverage falls linearly from the inner radius 2 to the radius 4, so distance 3 gives (4 - 3)
    // / (4 - 2) = 0.5, and the painted alpha is 0.8 x 0.5 = 0.4.
    img.drawDab(4, 4, ColorRGBAd{1, 1, 1, 0.8}, 4, 4, 0.5f, DRAW_MODE_NORMAL);
    // Over a transparent pixel: alpha truncate(0.4 x 65535) = 26214, high byte 102.
    EXPECT_EQ(px8(img, 7, 4), (Px{255, 255, 255, 102}));
    // Distance 2 is on the inner radius, so the full 0.8 applies: 0.8 x 65535 = 52428, high byte
    // 204.
    EXPECT_EQ(px8(img, 4, 2), (Px{255, 255, 255, 204}));  // inside the inner radius: 0.8
    EXPECT_EQ(px8(img, 8, 4), (Px{0, 0, 0, 0}));          // at the radius: coverage 0
    EXPECT_EQ(px8(img, 8, 8), (Px{0, 0, 0, 0}));          // outside the ellipse

    // Over opaque black at 16 bits: channel truncate(1/A x (0 + 0.4 x 65535)) with A = 1.
    IntImage deep = filled(9, 9, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16, {0, 0, 0, 65535});
    deep.drawDab(4, 4, ColorRGBAd{1, 1, 1, 0.8}, 4, 4, 0.5f, DRAW_MODE_NORMAL);
    Px p = px16(deep, 7, 4);
    // A tolerance of one absorbs rounding in the blend; the alpha stays at or next to full.
    EXPECT_NEAR(p[0], 26214, 1);
    EXPECT_GE(p[3], 65534);
}

TEST(DrawDab, EraseUsesTheColourAlphaAsAFraction)
{
    // Hardness 1, opaque colour, 8-bit RGBA: covered pixels lose their alpha, keep their colour.
    IntImage img = rgba8(9, 9, {10, 20, 30, 255});
    img.drawDab(4, 4, ColorRGBAd{1, 1, 1, 1}, 2, 2, 1, DRAW_MODE_ERASE);
    EXPECT_EQ(px8(img, 4, 4), (Px{10, 20, 30, 0}));
    // (6, 4) is at distance 2, on the edge, and is covered; (6, 6) is at about 2.83, outside.
    EXPECT_EQ(px8(img, 6, 4), (Px{10, 20, 30, 0}));
    EXPECT_EQ(px8(img, 6, 6), (Px{10, 20, 30, 255}));

    // At 16 bits the fully covered alpha becomes truncate(Ca) = 1, not 0.
    IntImage deep = filled(9, 9, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16, {10, 20, 30, 65535});
    deep.drawDab(4, 4, ColorRGBAd{1, 1, 1, 1}, 2, 2, 1, DRAW_MODE_ERASE);
    EXPECT_EQ(px16(deep, 4, 4), (Px{10, 20, 30, 1}));

    // Soft edge: radius 4, hardness 0, distance 2: k = 0.5, alpha = 0.5 + 0.5 x 65535 = 32768.
    IntImage soft = filled(9, 9, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16, {10, 20, 30, 65535});
    // Hardness 0 makes the inner radius 0, so the soft falloff spans the whole radius.
    soft.drawDab(4, 4, ColorRGBAd{1, 1, 1, 1}, 4, 4, 0, DRAW_MODE_ERASE);
    EXPECT_EQ(px16(soft, 6, 4), (Px{10, 20, 30, 32768}));
    EXPECT_EQ(px16(soft, 8, 8), (Px{10, 20, 30, 65535}));

    // Images without alpha are left alone.
    IntImage rgb = filled(9, 9, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8, {257, 514, 771, 65535});
    // A copy taken before the erase, to show the whole buffer is left unchanged.
    IntImage rgbBefore = rgb;
    rgb.drawDab(4, 4, ColorRGBAd{1, 1, 1, 1}, 3, 3, 1, DRAW_MODE_ERASE);
    EXPECT_TRUE(sameSamples(rgb, rgbBefore));
}

TEST(DrawDab, ColourOnlySkipsTransparentPixels)
{
    IntImage img = rgba8(5, 1, {0, 0, 0, 0});
    const uint8_t half[4] = {0, 0, 255, 128};
    // Only pixel 1 has any alpha; it starts half-transparent blue.
    img.setPixel8(1, 0, half);
    // Radius 2 at x = 2 covers pixels 0 to 4 of the single row, so the transparent pixels at 0, 2,
    // 3 and 4 show that colour-only painting leaves them alone.
    img.drawDab(2, 0, ColorRGBAd{1, 0, 0, 1}, 2, 2, 1, DRAW_MODE_COLOR_ONLY);
    EXPECT_EQ(px8(img, 1, 0), (Px{255, 0, 0, 255}));  // composited (opaque colour replaces it)
    EXPECT_EQ(px8(img, 2, 0), (Px{0, 0, 0, 0}));      // transparent: untouched
    EXPECT_EQ(px8(img, 3, 0), (Px{0, 0, 0, 0}));

    // On an RGB image colour-only acts as normal painting.
    IntImage rgb = filled(5, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8, {0, 0, 0, 65535});
    // RGB pixels have no alpha, so none counts as transparent and the covered pixel is painted.
    rgb.drawDab(2, 0, ColorRGBAd{1, 0, 0, 1}, 1, 1, 1, DRAW_MODE_COLOR_ONLY);
    EXPECT_EQ(px8(rgb, 2, 0), (Px{255, 0, 0, 255}));
}

TEST(DrawDab, DegenerateAndHugeRadii)
{
    // Zero radii: only the centre, painted with the full colour; no not-a-number anywhere.
    IntImage img = rgba8(7, 7, {0, 0, 0, 0});
    // With zero radii the falloff would divide by zero; the test expects exactly the centre, at
    // full colour.
    img.drawDab(3, 3, ColorRGBAd{1, 1, 1, 1}, 0, 0, 0.5f, DRAW_MODE_NORMAL);
    EXPECT_EQ(changed(rgba8(7, 7, {0, 0, 0, 0}), img), (std::set<Pt>{{3, 3}}));
    EXPECT_EQ(px8(img, 3, 3), (Px{255, 255, 255, 255}));
    // A flat ellipse (radiusY 0) is one row.
    IntImage flat = rgba8(7, 7, {0, 0, 0, 0});
    // radiusY 0 keeps dy = 0, and radius 2 spans x 1..5 on row 3.
    flat.drawDab(3, 3, ColorRGBAd{1, 1, 1, 1}, 2, 0, 1, DRAW_MODE_NORMAL);
    EXPECT_EQ(changed(rgba8(7, 7, {0, 0, 0, 0}), flat), rect(1, 3, 5, 3));
    IntImage erased = rgba8(7, 7, {9, 9, 9, 255});
    erased.drawDab(3, 3, ColorRGBAd{1, 1, 1, 1}, 0, 0, 0, DRAW_MODE_ERASE);
    EXPECT_EQ(px8(erased, 3, 3), (Px{9, 9, 9, 0}));

    // A huge radius covers the image; a dab far away touches nothing.
    IntImage all = rgba8(16, 9, {0, 0, 0, 0});
    // A radius of 1e30 covers all 16 x 9 = 144 pixels.
    all.drawDab(3, 3, ColorRGBAd{1, 1, 1, 1}, 1e30f, 1e30f, 1, DRAW_MODE_NORMAL);
    EXPECT_EQ(changed(rgba8(16, 9, {0, 0, 0, 0}), all).size(), 144u);
    IntImage none = rgba8(16, 9, {0, 0, 0, 0});
    // A centre near the int limits with radius 1e6 lies millions of pixels away; the second dab
    // reaches only to x = -10, still left of the image.
    none.drawDab(2000000000, -2000000000, ColorRGBAd{1, 1, 1, 1}, 1e6f, 1e6f, 1, DRAW_MODE_NORMAL);
    none.drawDab(-40, 4, ColorRGBAd{1, 1, 1, 1}, 30, 3, 1, DRAW_MODE_NORMAL);
    EXPECT_TRUE(sameSamples(none, rgba8(16, 9, {0, 0, 0, 0})));
}

TEST(DrawDab, SameResultWithOneThreadAsWithMany)
{
    std::mt19937 rng(3);
    IntImage base(120, 90, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    for (size_t i = 0; i < base.byteCount(); ++i)
        base.data[i] = uint8_t(rng());
    // Both copies start from the same random 16-bit buffer, and both get the three modes in the
    // same order.
    IntImage one = base, many = base;
    setParallelThreadCount(1);
    for (int mode = 0; mode < 3; ++mode)
        one.drawDab(60, 40, ColorRGBAd{0.3, 0.6, 0.9, 0.7}, 50, 30, 0.3f, mode);
    setParallelThreadCount(0);
    for (int mode = 0; mode < 3; ++mode)
        many.drawDab(60, 40, ColorRGBAd{0.3, 0.6, 0.9, 0.7}, 50, 30, 0.3f, mode);
    EXPECT_TRUE(sameSamples(one, many));
    // Shows that the dabs changed something, so equal results are not the trivial case of no
    // writes.
    EXPECT_FALSE(sameSamples(one, base));
}

namespace {

// Breadth-first reference of the flood fill's region rule.
IntImage referenceFill(const IntImage& src, int x, int y, Px f)
{
    // Pixels are marked as seen when they are queued, not when they are popped, so each pixel
    // enters the queue at most once.
    IntImage out = src;
    const Px s = px8(src, x, y);
    // Nothing to do when the seed already has the fill value, or when both seed and fill are
    // transparent.
    if ((s[3] == 0 && f[3] == 0) || s == f)
        return out;
    // With a transparent seed every transparent pixel matches, whatever its colour channels;
    // otherwise all four samples must be equal.
    auto matches = [&](Px p) { return (s[3] == 0 && p[3] == 0) || p == s; };
    std::vector<char> seen(size_t(src.width * src.height), 0);
    std::queue<Pt> q;
    q.push({x, y});
    seen[size_t(y * src.width + x)] = 1;
    const uint8_t fb[4] = {uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2]), uint8_t(f[3])};
    while (!q.empty()) {
        auto [cx, cy] = q.front();
        q.pop();
        out.setPixel8(cx, cy, fb);
        // Four neighbours only, so regions that touch only at a corner stay apart.
        const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& o : d) {
            int nx = cx + o[0], ny = cy + o[1];
            if (nx < 0 || ny < 0 || nx >= src.width || ny >= src.height || seen[size_t(ny * src.width + nx)])
                continue;
            if (matches(px8(src, nx, ny))) {
                seen[size_t(ny * src.width + nx)] = 1;
                q.push({nx, ny});
            }
        }
    }
    return out;
}

}  // namespace

TEST(FloodFill, RegionRules)
{
    // '.' white, '#' black walls, 't' and 'u' two transparent pixels with different colours.
    const std::vector<const char*> rows = {
        "..#tt",
        ".#.#u",
        "#..#t",
        "...##",
    };
    auto make = [&]() {
        IntImage img(5, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                char ch = rows[size_t(y)][x];
                uint8_t p[4] = {255, 255, 255, 255};
                if (ch == '#')
                    p[0] = p[1] = p[2] = 0;
                if (ch == 't')
                    p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 0;
                if (ch == 'u')
                    p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 0;
                img.setPixel8(x, y, p);
            }
        return img;
    };
    const ColorRGBAd red{1, 0, 0, 1};
    // The rectangle reported is the bounding box of the pixels that changed.
    auto box = [](const std::set<Pt>& pts) {
        // The large start values are replaced by the first point; with an empty set the box would
        // have width and height -1 - 2^30 + 1.
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (const Pt& p : pts) {
            x0 = std::min(x0, p.first), x1 = std::max(x1, p.first);
            y0 = std::min(y0, p.second), y1 = std::max(y1, p.second);
        }
        return std::vector<int>{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    };
    // The painted rectangle's width and height are compared, not its far corner, matching the
    // width and height that box computes.
    auto rect = [](const IntRect& r) { return std::vector<int>{r.x, r.y, r.width, r.height}; };
    IntRect painted;
    // Seed in the top-left white area: (0, 1) and (1, 0) are reached, the diagonal (2, 1) is not.
    IntImage a = make();
    a.floodFill(0, 0, red, &painted);
    EXPECT_EQ(changed(make(), a), (std::set<Pt>{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(rect(painted), box(changed(make(), a)));
    EXPECT_EQ(px8(a, 0, 0), (Px{255, 0, 0, 255}));
    // The lower white area.
    IntImage b = make();
    b.floodFill(2, 3, red, &painted);
    EXPECT_EQ(changed(make(), b), (std::set<Pt>{{2, 1}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(rect(painted), box(changed(make(), b)));
    // Transparent pixels match each other whatever their colour channels.
    IntImage c = make();
    c.floodFill(3, 0, red, &painted);
    EXPECT_EQ(changed(make(), c), (std::set<Pt>{{3, 0}, {4, 0}, {4, 1}, {4, 2}}));
    EXPECT_EQ(rect(painted), box(changed(make(), c)));
    // The seed's own colour, a transparent colour on a transparent seed, a seed outside: nothing.
    IntImage d = make();
    d.floodFill(0, 0, ColorRGBAd{1, 1, 1, 1}, &painted);
    // With no pixel changed, the reported rectangle is expected to have no area.
    EXPECT_TRUE(painted.width <= 0 || painted.height <= 0);
    d.floodFill(4, 1, ColorRGBAd{0.5, 0.5, 0.5, 0});
    // (-1, 0), (5, 0) and (0, 4) each lie one step outside the 5x4 image.
    d.floodFill(-1, 0, red);
    d.floodFill(5, 0, red);
    d.floodFill(0, 4, red);
    EXPECT_TRUE(sameSamples(d, make()));
    // A transparent colour on an opaque seed clears the region.
    IntImage e = make();
    e.floodFill(0, 0, ColorRGBAd{0, 0, 0, 0});
    EXPECT_EQ(px8(e, 1, 0), (Px{0, 0, 0, 0}));
}

TEST(FloodFill, MatchesABreadthFirstReference)
{
    std::mt19937 rng(9);
    // Two opaque and two transparent entries with different channels; odd trials draw from the
    // opaque pair only.
    const Px palette[4] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {7, 7, 7, 0}, {9, 1, 1, 0}};
    for (int trial = 0; trial < 30; ++trial) {
        IntImage img(37, 23, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                Px p = palette[rng() % (trial % 2 ? 2 : 4)];
                const uint8_t b[4] = {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3])};
                img.setPixel8(x, y, b);
            }
        int x = int(rng() % 37), y = int(rng() % 23);
        IntImage expected = referenceFill(img, x, y, {10, 20, 30, 40});
        // The 1e-9 makes c x 255 come out just above the whole byte value, so truncation gives
        // exactly 10, 20, 30 and 40, matching the reference.
        img.floodFill(x, y, ColorRGBAd{10 / 255.0 + 1e-9, 20 / 255.0 + 1e-9, 30 / 255.0 + 1e-9, 40 / 255.0 + 1e-9});
        ASSERT_TRUE(sameSamples(img, expected)) << trial;
    }
}

TEST(FloodFill, LargeRegionFillsWithoutRecursion)
{
    // 4000 x 4000: a serpentine corridor (the worst shape for a recursive fill) plus walls.
    const int n = 4000;
    IntImage img = rgba8(n, n, {255, 255, 255, 255});
    const uint8_t wall[4] = {0, 0, 0, 255};
    for (int y = 1; y < n; y += 2) {
        // Wall rows alternate their single gap: y = 1 leaves x = n - 1 open and y = 3 leaves x = 0
        // open, so the open area is one long serpentine path.
        const int gap = (y / 2) % 2 ? 0 : n - 1;
        for (int x = 0; x < n; ++x)
            if (x != gap)
                img.setPixel8(x, y, wall);
    }
    img.floodFill(0, 0, ColorRGBAd{1, 0, 0, 1});
    size_t red = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            red += img.data[img.sampleIndex(x, y)] == 255 && img.data[img.sampleIndex(x, y) + 1] == 0;
    // The n / 2 even rows are entirely open (n / 2 x n pixels), plus one gap in each of the n / 2
    // wall rows.
    EXPECT_EQ(red, size_t(n / 2) * n + size_t(n / 2));
    EXPECT_EQ(px8(img, 1, 1), (Px{0, 0, 0, 255}));
}

TEST(FloodFillDeathTest, NeedsAn8BitRgbaImage)
{
    IntImage deep(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    IntImage rgb(4, 4, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    // The parentheses are escaped because EXPECT_DEATH treats the text as a regular expression.
    const char* text =
        "Assertion failed: getPixelFormat\\(\\) == IntImage::INT_IMG_RGBA && getBitDepth\\(\\) == IntImage::INT_IMG_8";
    EXPECT_DEATH(deep.floodFill(0, 0, ColorRGBAd{1, 1, 1, 1}), text);
    // The seed (9, 9) is outside the 4x4 image, yet the test still expects the format assertion to
    // fire.
    EXPECT_DEATH(rgb.floodFill(9, 9, ColorRGBAd{1, 1, 1, 1}), text);
}

}  // namespace intimage_fill_test
