#include "tarrowind_std_core/graphics/bezierpath.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/pointlist.h"

#include <gtest/gtest.h>

#include "support/draw_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pt = std::pair<int, int>;
using Px = std::array<int, 4>;

std::vector<Pt> pointsOf(const PointList& list)
{
    std::vector<Pt> pts;
    for (int i = 0; i < list.count(); ++i)
        pts.emplace_back(list.x(i), list.y(i));
    return pts;
}

Px px8(const IntImage& img, int x, int y)
{
    uint8_t p[4];
    img.getPixel8(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

IntImage filled(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint8_t p[4] = {r, g, b, a};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel8(x, y, p);
    return img;
}

IntImage noise(int w, int h, std::mt19937& rng)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (size_t i = 0; i < img.byteCount(); ++i)
        img.data[i] = uint8_t(rng());
    return img;
}

bool sameSamples(const IntImage& a, const IntImage& b)
{
    return a.byteCount() == b.byteCount() && std::memcmp(a.data, b.data, a.byteCount()) == 0;
}

// The set of pixels whose value differs between two images of one size.
std::set<Pt> changed(const IntImage& before, const IntImage& after)
{
    std::set<Pt> out;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (px8(before, x, y) != px8(after, x, y))
                out.insert({x, y});
    return out;
}

// Pixels marked '#' in a picture whose top-left character is pixel (x0, y0).
std::set<Pt> picture(const std::vector<const char*>& rows, int x0 = 0, int y0 = 0)
{
    std::set<Pt> out;
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; rows[y][x]; ++x)
            if (rows[y][x] == '#')
                out.insert({int(x) + x0, int(y) + y0});
    return out;
}

uint8_t byteOf(double c)
{
    return uint8_t(int(c * 255.0));
}

void referencePolyline(IntImage* img, const std::vector<Vec3>& points, const ColorRGBAd& colour, float width, int mode)
{
    const uint8_t c[4] = {byteOf(colour.r), byteOf(colour.g), byteOf(colour.b), byteOf(colour.a)};
    ::referencePolyline(img, points, width, mode, c);
}

BezierNode bnode(float x, float y, float inX, float inY, float outX, float outY)
{
    BezierNode n;
    n.pos = Point2f{x, y};
    n.inHandle = Point2f{inX, inY};
    n.outHandle = Point2f{outX, outY};
    return n;
}

BezierNode bcorner(float x, float y)
{
    return bnode(x, y, x, y, x, y);
}

const char* const kPlotAssert =
    "Assertion failed: img->getPixelFormat\\(\\) == IntImage::INT_IMG_RGBA && img->getBitDepth\\(\\) == "
    "IntImage::INT_IMG_8";

}  // namespace

TEST(RasterizeLine, HandComputedPoints)
{
    struct Case {
        float x0, y0, x1, y1;
        std::vector<Pt> points;
    };
    // clang-format off
    const Case cases[] = {
        {0.9f, 0.2f, 3.7f, 1.9f, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {5, 5, 5, 5, {{5, 5}}},
        {5, 0, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        // Steep: starts at the smaller y; steps x on D > 0.
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {1, 3, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        // Falling lines step the minor coordinate the other way.
        {3, 0, 0, 1, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}},
        {0, 3, 1, 0, {{1, 0}, {1, 1}, {0, 2}, {0, 3}}},
        // 45 degrees steps every time; negative coordinates floor downwards.
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {-0.5f, -0.5f, -3.2f, 1.5f, {{-4, 1}, {-3, 0}, {-2, 0}, {-1, -1}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        PointList list;
        list.append(99, 99);  // lines append after what is already there
        rasterizeLine(c.x0, c.y0, c.x1, c.y1, list);
        std::vector<Pt> expected = {{99, 99}};
        expected.insert(expected.end(), c.points.begin(), c.points.end());
        EXPECT_EQ(pointsOf(list), expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(RasterizeCircle, SmallRadii)
{
    PointList zero;
    rasterizeCircle(4, 5, 0, zero);
    EXPECT_EQ(pointsOf(zero), std::vector<Pt>(8, Pt{4, 5}));

    PointList one;
    rasterizeCircle(10, 10, 1, one);
    std::vector<Pt> p = pointsOf(one);
    EXPECT_EQ(std::set<Pt>(p.begin(), p.end()), picture({"###", "#.#", "###"}, 9, 9));

    PointList two;
    rasterizeCircle(0, 0, 2, two);
    p = pointsOf(two);
    // The first eight points come in octant order from (r, 0).
    EXPECT_EQ(std::vector<Pt>(p.begin(), p.begin() + 8),
              (std::vector<Pt>{{2, 0}, {0, 2}, {0, 2}, {-2, 0}, {-2, 0}, {0, -2}, {0, -2}, {2, 0}}));
    EXPECT_EQ(std::set<Pt>(p.begin(), p.end()), picture({".###.", "#...#", "#...#", "#...#", ".###."}, -2, -2));
}

TEST(PointList, PlotAndFillSpansInEveryMode)
{
    struct Case {
        int mode;
        Px plotted, spanned;
    };
    // The pixel holds (10, 20, 30, 200); the colour is (1, 2, 3, 4).
    // clang-format off
    const Case cases[] = {
        {DRAW_MODE_NORMAL, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {DRAW_MODE_ERASE, {0, 0, 0, 0}, {10, 20, 30, 0}},
        {DRAW_MODE_COLOR_ONLY, {1, 2, 3, 200}, {1, 2, 3, 200}},
        {7, {10, 20, 30, 200}, {10, 20, 30, 200}},
    };
    // clang-format on
    const uint8_t colour[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        IntImage a = filled(3, 1, 10, 20, 30, 200);
        PointList list;
        list.append(0, 0);
        list.append(2, 0);
        list.plot(colour, &a, c.mode);
        EXPECT_EQ(px8(a, 0, 0), c.plotted) << c.mode;
        EXPECT_EQ(px8(a, 1, 0), (Px{10, 20, 30, 200})) << c.mode;  // not listed

        IntImage b = filled(3, 1, 10, 20, 30, 200);
        list.fillSpans(colour, &b, c.mode);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(px8(b, x, 0), c.spanned) << c.mode << " x " << x;
    }
}

TEST(PointList, FillSpansRowsAndClipping)
{
    const uint8_t colour[4] = {255, 255, 255, 255};
    IntImage img = filled(5, 5, 0, 0, 0, 0);
    PointList list;
    for (Pt p : std::vector<Pt>{{-3, 1}, {2, 1}, {4, 3}, {1, 3}, {7, 3}, {2, -4}, {3, 9}, {-9, 4}, {-2, 4}})
        list.append(p.first, p.second);
    list.fillSpans(colour, &img, DRAW_MODE_NORMAL);
    // Row 1 from -3 to 2, row 2 has no points, row 3 from 1 to 7, row 4 lies left of the image.
    EXPECT_EQ(changed(filled(5, 5, 0, 0, 0, 0), img), picture({".....", "###..", ".....", ".####", "....."}));

    // Fewer than two points, or rows entirely above or below: nothing.
    IntImage untouched = filled(5, 5, 0, 0, 0, 0);
    PointList single;
    single.append(2, 2);
    single.fillSpans(colour, &untouched, DRAW_MODE_NORMAL);
    PointList below;
    below.append(0, 5);
    below.append(4, 6);
    below.fillSpans(colour, &untouched, DRAW_MODE_NORMAL);
    PointList outside;
    outside.append(-100, -1);
    outside.append(100000, -3);
    outside.plot(colour, &untouched, DRAW_MODE_NORMAL);
    EXPECT_TRUE(sameSamples(untouched, filled(5, 5, 0, 0, 0, 0)));
}

TEST(PointListDeathTest, WritingNeedsAn8BitRgbaImage)
{
    const uint8_t colour[4] = {1, 2, 3, 4};
    PointList list;
    list.append(0, 0);
    list.append(1, 0);
    IntImage deep(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    IntImage rgb(4, 4, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    EXPECT_DEATH(list.plot(colour, &deep, DRAW_MODE_NORMAL), kPlotAssert);
    EXPECT_DEATH(list.fillSpans(colour, &rgb, DRAW_MODE_NORMAL), kPlotAssert);
    EXPECT_DEATH(IntImage::drawPolyline(&rgb, {Vec3{0, 0, 0}, Vec3{1, 1, 0}}, ColorRGBAd{1, 1, 1, 1}, 3, 0),
                 kPlotAssert);
    BezierPath path;
    path.nodes = {bcorner(0, 0)};
    EXPECT_DEATH(IntImage::drawBezierPath(&deep, path, ColorRGBAd{1, 1, 1, 1}, 0), kPlotAssert);
    // One point draws nothing, so it asks nothing of the image.
    IntImage::drawPolyline(&rgb, {Vec3{0, 0, 0}}, ColorRGBAd{1, 1, 1, 1}, 3, 0);
    IntImage::drawBezierPath(&deep, BezierPath(), ColorRGBAd{1, 1, 1, 1}, 0);
}

TEST(DrawPolyline, HandComputedShapes)
{
    const ColorRGBAd white{1, 1, 1, 1};
    // Width 3 through two equal points: the radius-3 ring, filled.
    IntImage disc = filled(9, 9, 0, 0, 0, 0);
    IntImage::drawPolyline(&disc, {Vec3{4.7f, 4.2f, 0}, Vec3{4, 4, 0}}, white, 3.0f, DRAW_MODE_NORMAL);
    EXPECT_EQ(changed(filled(9, 9, 0, 0, 0, 0), disc),
              picture({".........", "...###...", "..#####..", ".#######.", ".#######.", ".#######.", "..#####..",
                       "...###...", "........."}));

    // Width 1 from (0, 0) to (4, 0): five pixels.
    IntImage line = filled(6, 2, 0, 0, 0, 0);
    IntImage::drawPolyline(&line, {Vec3{0, 0, 0}, Vec3{4, 0, 0}}, white, 1.0f, DRAW_MODE_NORMAL);
    EXPECT_EQ(changed(filled(6, 2, 0, 0, 0, 0), line), picture({"#####.", "......"}));

    // A single point draws nothing.
    IntImage none = filled(6, 2, 0, 0, 0, 0);
    IntImage::drawPolyline(&none, {Vec3{2, 1, 0}}, white, 3.0f, DRAW_MODE_NORMAL);
    EXPECT_TRUE(sameSamples(none, filled(6, 2, 0, 0, 0, 0)));
}

TEST(DrawPolyline, EraseClearsTheOutlineAndOnlyTheAlphaInside)
{
    IntImage img = filled(9, 9, 10, 20, 30, 255);
    IntImage::drawPolyline(&img, {Vec3{4, 4, 0}, Vec3{4, 4, 0}}, ColorRGBAd{1, 1, 1, 1}, 3.0f, DRAW_MODE_ERASE);
    EXPECT_EQ(px8(img, 7, 4), (Px{0, 0, 0, 0}));     // on the ring
    EXPECT_EQ(px8(img, 6, 6), (Px{0, 0, 0, 0}));     // on the ring
    EXPECT_EQ(px8(img, 4, 4), (Px{10, 20, 30, 0}));  // inside: colour kept
    EXPECT_EQ(px8(img, 5, 6), (Px{10, 20, 30, 0}));
    EXPECT_EQ(px8(img, 7, 7), (Px{10, 20, 30, 255}));  // outside the disc

    IntImage colourOnly = filled(9, 9, 10, 20, 30, 77);
    IntImage::drawPolyline(&colourOnly, {Vec3{4, 4, 0}, Vec3{4, 4, 0}}, ColorRGBAd{1, 0, 0, 0.5}, 3.0f,
                           DRAW_MODE_COLOR_ONLY);
    EXPECT_EQ(px8(colourOnly, 7, 4), (Px{255, 0, 0, 77}));
    EXPECT_EQ(px8(colourOnly, 4, 4), (Px{255, 0, 0, 77}));
}

TEST(DrawPolyline, MatchesTheStepByStepReferenceEverywhere)
{
    // Random strokes over a small image, many of them leaving it on every side.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-25.0f, 75.0f);
    std::uniform_real_distribution<float> widths(0.2f, 14.0f);
    for (int trial = 0; trial < 400; ++trial) {
        const int mode = trial % 3;
        std::vector<Vec3> pts;
        int n = 2 + trial % 4;
        for (int i = 0; i < n; ++i)
            pts.push_back(Vec3{coord(rng), coord(rng) * 0.8f, trial % 5 == 0 ? coord(rng) : 0.0f});
        if (trial % 7 == 0)
            pts[1] = pts[0];
        const float width = trial % 6 == 0 ? 1.0f : widths(rng);
        const ColorRGBAd colour{0.25, 0.5, 0.75, 0.6};
        IntImage base = noise(50, 40, rng);
        IntImage expected = base, actual = base;
        referencePolyline(&expected, pts, colour, width, mode);
        IntImage::drawPolyline(&actual, pts, colour, width, mode);
        ASSERT_TRUE(sameSamples(expected, actual)) << "trial " << trial << " width " << width << " mode " << mode;
    }
    // Lines and radii well beyond the size of a small image (these take the row-by-row path).
    std::uniform_real_distribution<float> wide(-150.0f, 160.0f);
    std::uniform_real_distribution<float> bigWidths(0.2f, 260.0f);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<Vec3> pts;
        for (int i = 0, n = 2 + trial % 3; i < n; ++i)
            pts.push_back(Vec3{wide(rng), wide(rng), trial % 4 == 0 ? wide(rng) : 0.0f});
        const float width = trial % 5 == 0 ? 0.5f : bigWidths(rng);
        IntImage base = noise(9, 7, rng);
        IntImage expected = base, actual = base;
        referencePolyline(&expected, pts, ColorRGBAd{0, 1, 0, 0.5}, width, trial % 3);
        IntImage::drawPolyline(&actual, pts, ColorRGBAd{0, 1, 0, 0.5}, width, trial % 3);
        ASSERT_TRUE(sameSamples(expected, actual)) << "small image trial " << trial << " width " << width;
    }
    // Larger radii and a stroke reaching a few thousand pixels past the edge.
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<Vec3> pts = {Vec3{coord(rng), coord(rng), 0},
                                 Vec3{coord(rng) * 60.0f - 1500.0f, coord(rng) * 50.0f, 0}};
        const float width = 20.0f + 15.0f * float(trial);
        IntImage base = noise(50, 40, rng);
        IntImage expected = base, actual = base;
        referencePolyline(&expected, pts, ColorRGBAd{1, 0, 0, 1}, width, trial % 3);
        IntImage::drawPolyline(&actual, pts, ColorRGBAd{1, 0, 0, 1}, width, trial % 3);
        ASSERT_TRUE(sameSamples(expected, actual)) << "far trial " << trial;
    }
}

TEST(DrawPolyline, FarAndHugeCoordinatesAreClipped)
{
    const ColorRGBAd white{1, 1, 1, 1};
    // A horizontal stroke from far left to far right fills its one row.
    IntImage row = filled(30, 20, 0, 0, 0, 0);
    IntImage::drawPolyline(&row, {Vec3{-1e30f, 5.5f, 0}, Vec3{1e30f, 5.5f, 0}}, white, 1.0f, DRAW_MODE_NORMAL);
    std::set<Pt> expectRow;
    for (int x = 0; x < 30; ++x)
        expectRow.insert({x, 5});
    EXPECT_EQ(changed(filled(30, 20, 0, 0, 0, 0), row), expectRow);

    // A 45-degree stroke starting a million pixels away draws the exact diagonal.
    IntImage diag = filled(30, 20, 0, 0, 0, 0);
    IntImage::drawPolyline(&diag, {Vec3{-1e6f, -1e6f, 0}, Vec3{1e6f, 1e6f, 0}}, white, 1.0f, DRAW_MODE_NORMAL);
    std::set<Pt> expectDiag;
    for (int i = 0; i < 20; ++i)
        expectDiag.insert({i, i});
    EXPECT_EQ(changed(filled(30, 20, 0, 0, 0, 0), diag), expectDiag);

    // Long lines whose Bresenham decisions tie (D = 0) at pixels inside the image, in every
    // direction, thin and as capsule edges.
    const float ends[][4] = {{-1000, -500, 1000, 500},   {-500, -1000, 500, 1000}, {1000, -500, -1000, 500},
                             {500, -1000, -500, 1000},   {3, -1000, 9, 1000},      {-1000, 7, 1000, 13},
                             {-999.5f, -333, 1000, 334}, {-300, 1200, 310, -1190}};
    for (const auto& e : ends) {
        for (float width : {1.0f, 3.0f}) {
            const std::vector<Vec3> pts = {Vec3{e[0], e[1], 0}, Vec3{e[2], e[3], 0}};
            IntImage expected = filled(20, 20, 0, 0, 0, 0), actual = expected;
            referencePolyline(&expected, pts, white, width, DRAW_MODE_NORMAL);
            IntImage::drawPolyline(&actual, pts, white, width, DRAW_MODE_NORMAL);
            EXPECT_TRUE(sameSamples(expected, actual)) << e[0] << "," << e[1] << " width " << width;
        }
    }

    // A huge width around a point inside covers the whole image; far away it covers nothing.
    for (float width : {1e5f, 1e9f, 1e30f, INFINITY}) {
        IntImage all = filled(30, 20, 0, 0, 0, 0);
        IntImage::drawPolyline(&all, {Vec3{10, 10, 0}, Vec3{10, 10, 0}}, white, width, DRAW_MODE_NORMAL);
        EXPECT_EQ(changed(filled(30, 20, 0, 0, 0, 0), all).size(), 600u) << width;
    }
    IntImage far = filled(30, 20, 0, 0, 0, 0);
    IntImage::drawPolyline(&far, {Vec3{5e8f, 5e8f, 0}, Vec3{6e8f, -5e8f, 0}}, white, 50.0f, DRAW_MODE_NORMAL);
    // Segments with a coordinate that is not a number draw nothing.
    IntImage::drawPolyline(&far, {Vec3{NAN, 3, 0}, Vec3{5, 3, 0}, Vec3{5, 5, NAN}}, white, 3.0f, DRAW_MODE_NORMAL);
    IntImage::drawPolyline(&far, {Vec3{1, 3, 0}, Vec3{NAN, 3, 0}}, white, 1.0f, DRAW_MODE_NORMAL);
    EXPECT_TRUE(sameSamples(far, filled(30, 20, 0, 0, 0, 0)));
    PointList nanLine;
    rasterizeLine(NAN, 0, 3, 3, nanLine);
    EXPECT_EQ(nanLine.count(), 0);
}

TEST(DrawBezierPath, SquareClosedAndOpen)
{
    BezierPath square;
    square.nodes = {bcorner(1.5f, 1.2f), bcorner(6, 1), bcorner(6, 6), bcorner(1, 6)};
    square.closed = true;
    IntImage closed = filled(8, 8, 0, 0, 0, 0);
    // The last argument is ignored: the outline is always painted.
    IntImage::drawBezierPath(&closed, square, ColorRGBAd{1, 0, 0, 1}, DRAW_MODE_ERASE);
    EXPECT_EQ(changed(filled(8, 8, 0, 0, 0, 0), closed), picture({"........", ".######.", ".#....#.", ".#....#.",
                                                                  ".#....#.", ".#....#.", ".######.", "........"}));
    EXPECT_EQ(px8(closed, 1, 1), (Px{255, 0, 0, 255}));

    square.closed = false;
    IntImage open = filled(8, 8, 0, 0, 0, 0);
    IntImage::drawBezierPath(&open, square, ColorRGBAd{1, 0, 0, 1}, 0);
    EXPECT_EQ(changed(filled(8, 8, 0, 0, 0, 0), open), picture({"........", ".######.", "......#.", "......#.",
                                                                "......#.", "......#.", ".######.", "........"}));

    BezierPath single;
    single.nodes = {bnode(3.9f, 2.1f, 0, 0, 7, 7)};
    IntImage one = filled(8, 8, 0, 0, 0, 0);
    IntImage::drawBezierPath(&one, single, ColorRGBAd{1, 1, 1, 1}, 0);
    EXPECT_EQ(changed(filled(8, 8, 0, 0, 0, 0), one), picture({"", "", "...#"}));
}

TEST(DrawBezierPath, CurvesLoseTheInnerCornersOfTheirSteps)
{
    // An S-bend whose sample-to-sample lines meet in L-shaped steps (a flat line ending with an
    // x step followed by a steep one starting with a y step).
    BezierPath arc;
    arc.nodes = {bnode(2, 2, 2, 2, 2, 5), bnode(30, 30, 27, 30, 30, 30)};
    PointList raw, kept;
    referenceBezierLists(arc, raw, kept);
    auto isCorner = [](const PointList& l, int i) {
        int ax = l.x(i - 1), ay = l.y(i - 1), cx = l.x(i), cy = l.y(i), bx = l.x(i + 1), by = l.y(i + 1);
        return (cx == ax && cy == by) || (cy == ay && cx == bx);
    };
    int rawCorners = 0;
    for (int i = 1; i + 1 < raw.count(); ++i)
        rawCorners += isCorner(raw, i);
    ASSERT_GT(rawCorners, 0);

    IntImage img = filled(34, 34, 0, 0, 0, 0);
    IntImage::drawBezierPath(&img, arc, ColorRGBAd{1, 1, 1, 1}, 0);
    std::vector<Pt> keptPts = pointsOf(kept);
    EXPECT_EQ(changed(filled(34, 34, 0, 0, 0, 0), img), std::set<Pt>(keptPts.begin(), keptPts.end()));
    // Drawn in path order, no pixel is the inner corner of an L-step any more.
    for (int i = 1; i + 1 < kept.count() - 2; ++i)
        EXPECT_FALSE(isCorner(kept, i)) << kept.x(i) << "," << kept.y(i);
}

TEST(DrawBezierPath, MatchesTheStepByStepReference)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-60.0f, 110.0f);
    for (int trial = 0; trial < 150; ++trial) {
        BezierPath path;
        int n = 1 + trial % 5;
        for (int i = 0; i < n; ++i) {
            float x = coord(rng), y = coord(rng);
            if (trial % 4 == 0)
                path.nodes.push_back(bcorner(x, y));
            else
                path.nodes.push_back(bnode(x, y, coord(rng), coord(rng), coord(rng), coord(rng)));
        }
        path.closed = trial % 2 == 0;
        // Some curves reach far out (thousands of pixels) and come back.
        if (trial % 10 == 3 && n > 1)
            path.nodes[1].outHandle = Point2f{4000.0f, -3000.0f};
        PointList raw, kept;
        referenceBezierLists(path, raw, kept);
        IntImage expected = filled(50, 40, 0, 0, 0, 0);
        kept.plot(std::array<uint8_t, 4>{9, 8, 7, 255}.data(), &expected, DRAW_MODE_NORMAL);
        IntImage actual = filled(50, 40, 0, 0, 0, 0);
        IntImage::drawBezierPath(&actual, path, ColorRGBAd{9 / 255.0 + 1e-9, 8 / 255.0 + 1e-9, 7 / 255.0 + 1e-9, 1}, 0);
        ASSERT_TRUE(sameSamples(expected, actual)) << "trial " << trial;
    }
}

TEST(DrawBezierPath, HugeCoordinatesFinishAndStayInside)
{
    // A curve swinging 10^8 pixels out and back, and paths with infinite or NaN points.
    BezierPath wide;
    wide.nodes = {bnode(2, 2, 2, 2, 1e8f, -1e8f), bnode(20, 15, -1e8f, 1e8f, 20, 15)};
    IntImage img = filled(30, 20, 0, 0, 0, 0);
    IntImage::drawBezierPath(&img, wide, ColorRGBAd{1, 1, 1, 1}, 0);
    EXPECT_EQ(px8(img, 2, 2), (Px{255, 255, 255, 255}));
    EXPECT_EQ(px8(img, 20, 15), (Px{255, 255, 255, 255}));

    // Handles so far out that float samples carry no pixel precision still finish promptly.
    BezierPath wider;
    wider.nodes = {bnode(2, 2, 2, 2, 1e20f, -1e20f), bnode(20, 15, -1e20f, 1e20f, 20, 15)};
    IntImage::drawBezierPath(&img, wider, ColorRGBAd{1, 1, 1, 1}, 0);

    // An anchor ten billion pixels away whose curve sweeps through the image.
    BezierPath distant;
    distant.nodes = {bnode(1.4e10f, 175, 56, -99, -115, 76), bnode(-67, 89, 143, 0, 179, 41)};
    distant.closed = true;
    IntImage::drawBezierPath(&img, distant, ColorRGBAd{1, 1, 1, 1}, 0);

    BezierPath broken;
    broken.nodes = {bnode(1, 1, 1, 1, INFINITY, 3), bnode(NAN, 5, 5, NAN, 1e30f, 1e30f), bcorner(4, 4)};
    broken.closed = true;
    IntImage::drawBezierPath(&img, broken, ColorRGBAd{1, 1, 1, 1}, 0);
    EXPECT_EQ(px8(img, 4, 4), (Px{255, 255, 255, 255}));
}
