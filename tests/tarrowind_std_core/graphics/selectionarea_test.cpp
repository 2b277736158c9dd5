// The area selection's geometry (bounding box, containment, union and difference) and the fast
// pixel-to-polygon conversion and containment scanline against their literal counterparts.

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "tarrowind_std_core/graphics/selectionarea.h"

namespace selectionarea_test {

namespace {

// The four corners go in order from (x, y) along the top edge, so w x h rectangles can be built
// for any test.
SelectionPolygon rect(float x, float y, float w, float h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// Region comparison by sampling, never by vertex lists.
void expectSameRegion(const SelectionPolygons& a, const SelectionPolygons& b, int w, int h, float step = 0.25f)
{
    // The two areas exist only to reach contains for each polygon list.
    SelectionArea sa, sb;
    sa.polygons = a;
    sb.polygons = b;
    // Starting at -1.125 in steps of 0.25 puts every sample at a fraction of .125, .375, .625 or
    // .875. No sample lands on an integer edge, so the edge rules cannot decide a result.
    for (float y = -1.125f; y < h + 1; y += step)
        for (float x = -1.125f; x < w + 1; x += step)
            ASSERT_EQ(sa.contains({x, y}), sb.contains({x, y})) << "at " << x << ", " << y;
}

TEST(SelectionArea, ContainsVertexInclusiveEdgesByCrossingRuleAndEvenOdd)
{
    SelectionArea a;
    a.polygons = {rect(2, 2, 4, 4)};
    // clang-format off
    struct Case { float x, y; bool inside; } cases[] = {
        {2, 2, true}, {6, 6, true}, {6, 2, true},  // vertices
        {4, 4, true}, {1.9f, 4, false}, {6.1f, 4, false},
        {2, 4, false},   // left edge: p.x is not greater than the edge's x
        {6, 4, true},    // right edge: crossing at 2 counted, 6 not
        {4, 2, false},   // top edge: no edge straddles y = 2 from below
        {4, 6, true},    // bottom edge: the sides straddle (2 < 6 <= 6)
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(a.contains({c.x, c.y}), c.inside) << c.x << ", " << c.y;
    // Overlapping polygons cancel where they overlap.
    a.polygons = {rect(0, 0, 4, 4), rect(2, 2, 4, 4)};
    EXPECT_TRUE(a.contains({1, 1}));
    // (3, 3) lies in both rectangles: two crossings make it even, so it is outside.
    EXPECT_FALSE(a.contains({3, 3}));
    EXPECT_TRUE(a.contains({5, 5}));
}

TEST(SelectionArea, BoundingBoxIgnoresPolygonsUnderThreePoints)
{
    SelectionArea a;
    // A two-point and a one-point polygon have no area, so neither counts toward the box.
    a.polygons = {{{-50, -50}, {90, 90}}, {{7, 7}}};
    const auto none = a.boundingRect();
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    EXPECT_EQ(none.w, 0);
    EXPECT_EQ(none.h, 0);
    EXPECT_FALSE(a.hasArea());
    a.polygons.push_back(rect(1, 2, 3, 4));
    a.polygons.push_back({{10, -1}, {11, 0}, {10, 1}});
    // The rectangle spans x 1 to 4 and y 2 to 6, and the triangle spans x 10 to 11 and y -1 to 1.
    // The box is therefore x 1, y -1, width 11 - 1 = 10 and height 6 - (-1) = 7.
    const auto r = a.boundingRect();
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, -1);
    EXPECT_EQ(r.w, 10);
    EXPECT_EQ(r.h, 7);
}

TEST(SelectionArea, CombineUnitesSubtractsAndNotifies)
{
    SelectionArea a;
    int calls = 0;
    a.onChanged = [&] { ++calls; };
    a.setPolygon(rect(0, 0, 4, 4));
    a.combine({rect(2, 2, 4, 4)}, 1);
    // Under even-odd, the square 2..4 lies in all three rectangles, an odd count, so it stays
    // inside like the rest of the union.
    expectSameRegion(a.polygons, {rect(0, 0, 4, 4), rect(2, 2, 4, 4), rect(2, 2, 2, 2)}, 7, 7);
    a.combine({rect(1, 1, 2, 2)}, 2);
    EXPECT_TRUE(a.contains({0.5f, 0.5f}));
    EXPECT_FALSE(a.contains({1.5f, 1.5f}));
    EXPECT_TRUE(a.contains({5, 5}));
    // The clip side is even-odd too: two overlapping clip rectangles add only where they differ.
    SelectionArea b;
    // Mode 1 adds a region and mode 2 subtracts one, judged by the results checked here.
    b.combine({rect(0, 0, 2, 2), rect(1, 0, 2, 2)}, 1);
    EXPECT_TRUE(b.contains({0.5f, 0.5f}));
    EXPECT_FALSE(b.contains({1.5f, 0.5f}));
    EXPECT_TRUE(b.contains({2.5f, 0.5f}));
    // Subtracting everything leaves no polygons at all.
    a.combine({rect(-10, -10, 30, 30)}, 2);
    EXPECT_TRUE(a.polygons.empty());
    // One notification comes from setPolygon and three from a's combines; b's combine is counted
    // on b, not on a.
    EXPECT_EQ(calls, 4);
}

TEST(SelectionArea, HostileCoordinatesDoNotThrow)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    SelectionArea a;
    a.setPolygon(rect(0, 0, 4, 4));
    EXPECT_NO_THROW(a.combine({{{nan, 0}, {1, nan}, {2, 2}}}, 1));
    EXPECT_NO_THROW(a.combine({{{inf, 0}, {1e30f, 1}, {-1e30f, 2}}}, 2));
    EXPECT_NO_THROW(a.combine({rect(0, 0, 1e12f, 1e12f)}, 1));
    // Bad coordinates must not wipe out the square that was already selected.
    EXPECT_TRUE(a.contains({1, 1}));  // the sane part stays
    a.polygons = {{{nan, nan}, {1e30f, 0}, {0, 1e30f}}};
    EXPECT_NO_THROW(a.combine({rect(0, 0, 1, 1)}, 1));
    EXPECT_TRUE(a.contains({0.5f, 0.5f}));
}

TEST(SelectionFromPixels, FastEqualsLiteralOnRandomCases)
{
    std::mt19937 rng(31);
    for (int round = 0; round < 60; ++round) {
        // Grids are 1 to 9 pixels wide. x starts at -1, so some pixels fall left of the origin.
        const int n = 1 + int(rng() % 9);
        std::vector<std::pair<int, int>> pixels;
        const int count = int(rng() % 40);
        for (int k = 0; k < count; ++k)
            pixels.emplace_back(int(rng() % n) - 1, int(rng() % n));
        if (round % 3 == 0 && !pixels.empty())
            pixels.push_back(pixels.front());  // duplicates are absorbed, never cancelled
        // Odd rounds use scale 1 and even rounds use 0.5, so both scales are tried.
        const float scale = round % 2 ? 1.0f : 0.5f;
        const SelectionPolygons fast = selection::polygonsFromPixels(pixels, scale);
        const SelectionPolygons literal = selection::polygonsFromPixelsLiteral(pixels, scale);
        expectSameRegion(fast, literal, n, n);
        // And both are exactly the pixel set.
        SelectionArea a;
        a.polygons = fast;
        // The range runs one pixel beyond the listed pixels on each side. Each pixel centre is
        // scaled the same way as the polygons.
        for (int y = -1; y <= n; ++y)
            for (int x = -2; x <= n; ++x) {
                bool listed = false;
                for (const auto& p : pixels)
                    listed = listed || (p.first == x && p.second == y);
                ASSERT_EQ(a.contains({(x + 0.5f) * scale, (y + 0.5f) * scale}), listed);
            }
    }
}

TEST(ContainsMask, AgreesWithContainsOnRandomPolygons)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-2.0f, 14.0f);
    for (int round = 0; round < 80; ++round) {
        SelectionPolygons polys;
        const int count = 1 + int(rng() % 3);
        for (int k = 0; k < count; ++k) {
            SelectionPolygon poly;
            const int n = 1 + int(rng() % 7);
            for (int i = 0; i < n; ++i) {
                // Some vertices exactly on tested points, to reach the vertex rule.
                if (rng() % 5 == 0)
                    poly.push_back({float(int(rng() % 12)) + 0.4999f, float(int(rng() % 12)) + 0.4999f});
                else
                    poly.push_back({coord(rng), coord(rng)});
            }
            polys.push_back(poly);
        }
        SelectionArea a;
        a.polygons = polys;
        // The expectation below shows the range: columns 1 to 10, and rows from 2 up to the
        // height. The mask is row-major with 12 entries per row.
        const std::vector<uint8_t> mask = selection::containsMask(polys, 12, 12, 0.4999f, 1, 2, 11, 12);
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 12; ++i) {
                const bool inRange = i >= 1 && i < 11 && j >= 2;
                const bool expected = inRange && a.contains({float(i) + 0.4999f, float(j) + 0.4999f});
                ASSERT_EQ(mask[size_t(j) * 12 + size_t(i)] != 0, expected) << round << ": " << i << ", " << j;
            }
        // A grid of cells 1 / g apart (a pixel preview), vertices again on some tested points.
        std::mt19937 gridRng{unsigned(round)};
        // Sample i sits at i / g + 0.4999, so g 0.5 places samples 2 apart and g 2.0 places them
        // 0.5 apart.
        for (const double g : {0.5, 0.25, 2.0}) {
            SelectionArea onGrid;
            for (const SelectionPolygon& poly : polys) {
                SelectionPolygon q = poly;
                for (Point2f& v : q)
                    if (gridRng() % 4 == 0)
                        v = {float(int(gridRng() % 12) / g + 0.4999), float(int(gridRng() % 12) / g + 0.4999)};
                onGrid.polygons.push_back(q);
            }
            const std::vector<uint8_t> cells =
                selection::containsMask(onGrid.polygons, 12, 12, 0.4999, 0, 1, 12, 11, g);
            for (int j = 0; j < 12; ++j)
                for (int i = 0; i < 12; ++i) {
                    const bool expected =
                        j >= 1 && j < 11 && onGrid.contains({float(i / g + 0.4999), float(j / g + 0.4999)});
                    ASSERT_EQ(cells[size_t(j) * 12 + size_t(i)] != 0, expected)
                        << round << " g " << g << ": " << i << ", " << j;
                }
        }
    }
}

}  // namespace

}  // namespace selectionarea_test
