/*
 * Checks the vector rasteriser from the point lists of svgPathFromBezier to the pixels of
 * rasterizeVectorShapes, and the tweening done by interpolateVectorShapes. Small helpers build
 * clear 8-bit RGBA pictures, read pixel bytes and build straight-edged paths from corners.
 * coverage() runs rasterizeSvgImage directly, so a test can predict which pixels the hard-edged
 * fill sets. The namespace wholepicture holds a reference rasteriser that draws each shape over
 * the whole picture, and the last test compares rasterizeVectorShapes against it byte for byte on
 * random shapes, colours and target formats.
 */
#include "document/vectorraster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tarrowind_std_core/graphics/intimage.h"
#include "support/corner_node.h"

namespace vectorraster_test {

namespace {

// A w×h 8-bit RGBA picture of transparent black, so any pixel a shape leaves alone reads 0,0,0,0.
IntImage clear(int w, int h)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    return img;
}

// Points at the four bytes of pixel (x, y), read in R, G, B, A order by pixelIs.
const uint8_t* at(const IntImage& img, int x, int y)
{
    return img.data8() + img.sampleIndex(x, y);
}

// Compares the four channels exactly, so a one-unit rounding difference fails a test.
bool pixelIs(const IntImage& img, int x, int y, int r, int g, int b, int a)
{
    const uint8_t* p = at(img, x, y);
    return p[0] == r && p[1] == g && p[2] == b && p[3] == a;
}

bool samePixels(const IntImage& a, const IntImage& b)
{
    // Sizes and byte counts are compared before memcmp, so the comparison never reads past the
    // smaller buffer, and a picture whose format changed counts as different.
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() && a.byteCount() == b.byteCount() &&
           std::memcmp(a.data8(), b.data8(), a.byteCount()) == 0;
}

using beziertest::node;

// One node per corner, made by node(). Paths are closed unless the caller asks otherwise.
BezierPath polygon(const std::vector<Point2f>& corners, bool closed = true)
{
    BezierPath p;
    for (const Point2f& c : corners)
        p.nodes.push_back(node(c.x, c.y));
    p.closed = closed;
    return p;
}

// Corners go (x0,y0), (x1,y0), (x1,y1), (x0,y1), so every square winds the same way. FillRules
// depends on this for a nonzero fill to cover the inner square.
BezierPath square(float x0, float y0, float x1, float y1)
{
    return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The stroke is switched off, so only the fill colour and fill rule decide the pixels.
VectorShape fillOnly(const std::vector<BezierPath>& paths, ColorRGBAd colour)
{
    VectorShape s;
    s.paths = paths;
    s.hasStroke = false;
    s.fillColor = colour;
    return s;
}

// Antialiased coverage of the shape's fill as the rasteriser sees it, painted with alpha a.
IntImage coverage(const VectorShape& shape, int w, int h, int a)
{
    // The colour is white with alpha a in the top byte. This is the same byte order packColor
    // uses, with red in the low byte.
    SvgImage img;
    SvgShape s;
    s.fill.type = SVG_PAINT_COLOR;
    s.fill.color = 0xFFFFFFu | uint32_t(a) << 24;
    s.fillRule = shape.fillRule;
    for (const BezierPath& p : shape.paths)
        s.paths.push_back(svgPathFromBezier(p));
    img.shapes.push_back(s);
    IntImage out = clear(w, h);
    // The row stride is w * 4 because the output picture is 8-bit RGBA.
    rasterizeSvgImage(img, out.data8(), w, h, w * 4);
    return out;
}

}  // namespace

// Each segment runs pos, outHandle of its start, inHandle of its end, pos. Three nodes give pos0,
// out0, in1, pos1, out1, in2, pos2, which are the seven points checked below.
TEST(SvgPathFromBezier, PointOrder)
{
    BezierPath open;
    for (int k = 0; k < 3; ++k) {
        BezierNode n;
        n.pos = Point2f{float(10 * k), 0};
        n.inHandle = Point2f{float(10 * k), 1};
        n.outHandle = Point2f{float(10 * k), 2};
        open.nodes.push_back(n);
    }
    SvgPath p = svgPathFromBezier(open);
    ASSERT_EQ(p.points.size(), 7u);  // 3n - 2
    EXPECT_FALSE(p.closed);
    const float openY[7] = {0, 2, 1, 0, 2, 1, 0};
    const float openX[7] = {0, 0, 10, 10, 10, 20, 20};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(p.points[std::size_t(i)].x, openX[i]) << i;
        EXPECT_EQ(p.points[std::size_t(i)].y, openY[i]) << i;
    }

    // Closing adds the segment from the last node back to node 0 (out2, in0, pos0), plus three
    // more points. With node 0 at (0,0), indices 9 to 12 all sit at (0,0).
    BezierPath closed = open;
    closed.closed = true;
    p = svgPathFromBezier(closed);
    ASSERT_EQ(p.points.size(), 13u);  // 3n + 4
    EXPECT_TRUE(p.closed);
    EXPECT_EQ(p.points[7].y, 2.0f);  // last node's out-handle
    EXPECT_EQ(p.points[8].x, 0.0f);  // node 0's in-handle
    EXPECT_EQ(p.points[8].y, 1.0f);
    for (int i = 9; i < 13; ++i)
        EXPECT_TRUE(p.points[std::size_t(i)].x == 0 && p.points[std::size_t(i)].y == 0) << i;

    // A single node has nothing to close, so closed is dropped and only its position remains.
    BezierPath single = polygon({{4, 5}}, true);  // one node never counts as closed
    p = svgPathFromBezier(single);
    EXPECT_EQ(p.points.size(), 1u);
    EXPECT_FALSE(p.closed);
    EXPECT_TRUE(svgPathFromBezier(BezierPath()).points.empty());
}

// The fill colour becomes bytes by truncation, so 0.5, 0.25 and 1.0 give 127, 63 and 255. The
// table's alpha bytes follow the same rule, for example 0.5 × 255 = 127.5 → 127.
TEST(RasterizeVectorShapes, HardEdgesAtHalfTheFillAlpha)
{
    // An irregular shape so that many pixels are partly covered.
    const BezierPath shape = polygon({{1.3f, 0.7f}, {17.6f, 4.2f}, {11.2f, 9.9f}, {5.1f, 16.8f}});
    const struct {
        double alpha;
        int a;
    } table[] = {{1.0, 255}, {0.5, 127}, {0.2, 51}};
    for (const auto& row : table) {
        const VectorShape s = fillOnly({shape}, ColorRGBAd{0.5, 0.25, 1.0, row.alpha});
        IntImage target = clear(20, 20);
        ASSERT_TRUE(rasterizeVectorShapes(&target, {s}));
        // Coverage is painted with the same alpha byte, so the threshold below compares like with
        // like.
        const IntImage cov = coverage(s, 20, 20, row.a);
        // The exact fill pixel composited over a clear pixel, as the target receives it.
        IntImage one = clear(1, 1), dot = clear(1, 1);
        const uint8_t fill[4] = {127, 63, 255, uint8_t(row.a)};
        std::memcpy(dot.data8(), fill, 4);
        // Compositing the fill pixel onto a clear 1×1 picture gives the exact bytes a covered
        // target pixel must hold, whatever drawImage does with partial alpha.
        one.drawImage(dot, 0, 0, BLEND_NORMAL);
        const uint8_t* e = one.data8();
        int set = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                // A pixel counts as covered when its antialiased alpha reaches half the fill alpha
                // (integer half, so 51 gives 25) and is not zero. Everything else must stay clear.
                const bool covered = at(cov, x, y)[3] >= row.a / 2 && at(cov, x, y)[3] > 0;
                if (covered)
                    ++set;
                EXPECT_TRUE(covered ? pixelIs(target, x, y, e[0], e[1], e[2], row.a)
                                    : pixelIs(target, x, y, 0, 0, 0, 0))
                    << row.alpha << " at " << x << "," << y;
            }
        // The irregular quadrilateral sets more than 50 pixels, so the per-pixel checks test real
        // coverage.
        EXPECT_GT(set, 50);
        if (row.a == 255) {
            // Only at full alpha must compositing leave the colour bytes unchanged.
            EXPECT_TRUE(e[0] == 127 && e[1] == 63 && e[2] == 255);
        }
    }
}

TEST(RasterizeVectorShapes, FilledAndStrokedGetsFourNeighbourBorder)
{
    // The test relies on the default shape filling and stroking. The square's edges at 2 and 6
    // cover pixel centres 2.5 to 5.5, so pixels 2 to 5 are filled.
    VectorShape s;
    s.paths = {square(2, 2, 6, 6)};
    s.fillColor = ColorRGBAd{0, 0, 1, 1};
    s.strokeColor = ColorRGBAd{1, 0, 0, 1};
    IntImage target = clear(9, 9);
    rasterizeVectorShapes(&target, {s});
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool fill = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            // The outline takes only the four side neighbours of filled pixels. Rows 1 and 6 for x
            // 2..5 and columns 1 and 6 for y 2..5 turn red, while diagonal corners such as (1,1)
            // stay clear.
            const bool border =
                !fill && ((x >= 2 && x <= 5 && (y == 1 || y == 6)) || (y >= 2 && y <= 5 && (x == 1 || x == 6)));
            const int r = border ? 255 : 0, b = fill ? 255 : 0, a = fill || border ? 255 : 0;
            EXPECT_TRUE(pixelIs(target, x, y, r, 0, b, a)) << x << "," << y;
        }
}

TEST(RasterizeVectorShapes, StrokeOnlyIgnoresWidthAndOpacity)
{
    VectorShape s;
    s.isFilled = false;
    // An open line along row 2 at half-pixel x positions, so pixels 1 to 8 of that row are
    // expected green.
    s.paths = {polygon({{1.5f, 2.5f}, {8.5f, 2.5f}}, false)};
    s.strokeColor = ColorRGBAd{0, 1, 0, 1};
    IntImage thin = clear(10, 5);
    rasterizeVectorShapes(&thin, {s});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool on = y == 2 && x >= 1 && x <= 8;
            EXPECT_TRUE(on ? pixelIs(thin, x, y, 0, 255, 0, 255) : pixelIs(thin, x, y, 0, 0, 0, 0)) << x << "," << y;
        }
    s.strokeWidth = 7.0f;
    s.opacity = 0.25f;
    IntImage wide = clear(10, 5);
    rasterizeVectorShapes(&wide, {s});
    // Width and opacity make no difference. In the reference, a stroke-only shape is drawn by
    // drawBezierPath and composited before the opacity step is reached.
    EXPECT_TRUE(samePixels(thin, wide));
}

TEST(RasterizeVectorShapes, StrokeOnlyCompositesEarlierPixelsOnce)
{
    // A half-transparent pixel already in the target, and a half-transparent fill drawn first:
    // an outline drawn elsewhere afterwards must leave both as they were.
    IntImage target = clear(12, 12);
    // A half-transparent grey pixel at (11,11) placed before drawing. It must come through the
    // stroke-only compositing unchanged.
    const uint8_t grey[4] = {100, 100, 100, 128};
    std::memcpy(target.data8() + target.sampleIndex(11, 11), grey, 4);
    const VectorShape fill = fillOnly({square(0, 0, 4, 4)}, ColorRGBAd{1, 1, 1, 0.5});
    VectorShape line;
    line.isFilled = false;
    line.paths = {polygon({{6.5f, 8.5f}, {9.5f, 8.5f}}, false)};
    rasterizeVectorShapes(&target, {fill, line});
    EXPECT_TRUE(pixelIs(target, 11, 11, 100, 100, 100, 128));
    // A fill alpha of 0.5 becomes 127. The line's colour is expected to be red, which here comes
    // from the default stroke colour.
    EXPECT_TRUE(pixelIs(target, 1, 1, 255, 255, 255, 127));
    EXPECT_TRUE(pixelIs(target, 7, 8, 255, 0, 0, 255));
}

TEST(RasterizeVectorShapes, TinyShapeShowsOnePixelAtItsLastNode)
{
    VectorShape s;
    // The 0.2-pixel square covers no pixel centre, so no fill pixel is set and the stroke falls
    // back to one pixel. That pixel is at the last node of the last path, (3.2, 3.4), which
    // truncates to (3,3).
    s.paths = {square(3.2f, 3.2f, 3.4f, 3.4f)};
    s.strokeColor = ColorRGBAd{1, 0, 1, 1};
    IntImage target = clear(8, 8);
    rasterizeVectorShapes(&target, {s});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_TRUE(x == 3 && y == 3 ? pixelIs(target, x, y, 255, 0, 255, 255) : pixelIs(target, x, y, 0, 0, 0, 0))
                << x << "," << y;

    // Last node outside the image: nothing at all.
    s.paths = {square(3.2f, 3.2f, 3.4f, 3.4f), square(20.1f, 1.1f, 20.2f, 1.2f)};
    // Only the last path's last node is used. Here it is at x = 20.2, beyond the 8-pixel width, so
    // nothing is drawn even though the first square lies inside.
    IntImage outside = clear(8, 8);
    rasterizeVectorShapes(&outside, {s});
    EXPECT_TRUE(samePixels(outside, clear(8, 8)));
}

TEST(RasterizeVectorShapes, OpacityAndOrder)
{
    VectorShape half = fillOnly({square(0, 0, 3, 3)}, ColorRGBAd{1, 0, 0, 1});
    // Opacity scales the full alpha 255 to 127. The square ends at 3, so pixel (3,3) stays clear.
    half.opacity = 0.5f;
    IntImage target = clear(4, 4);
    rasterizeVectorShapes(&target, {half});
    EXPECT_TRUE(pixelIs(target, 1, 1, 255, 0, 0, 127));
    EXPECT_TRUE(pixelIs(target, 3, 3, 0, 0, 0, 0));

    const VectorShape red = fillOnly({square(0, 0, 6, 6)}, ColorRGBAd{1, 0, 0, 1});
    const VectorShape blue = fillOnly({square(3, 3, 9, 9)}, ColorRGBAd{0, 0, 1, 1});
    IntImage rb = clear(10, 10), br = clear(10, 10);
    // Later shapes go on top. At (4,4), where both squares cover, red-then-blue shows blue and
    // blue-then-red shows red.
    rasterizeVectorShapes(&rb, {red, blue});
    rasterizeVectorShapes(&br, {blue, red});
    EXPECT_TRUE(pixelIs(rb, 4, 4, 0, 0, 255, 255));
    EXPECT_TRUE(pixelIs(br, 4, 4, 255, 0, 0, 255));
    EXPECT_TRUE(pixelIs(rb, 1, 1, 255, 0, 0, 255));
    EXPECT_TRUE(pixelIs(rb, 8, 8, 0, 0, 255, 255));
}

TEST(RasterizeVectorShapes, FillRules)
{
    VectorShape s = fillOnly({square(0, 0, 8, 8), square(2, 2, 6, 6)}, ColorRGBAd{1, 1, 1, 1});
    // Fill rule 1 is even-odd, so the inner square punches a hole at (4,4). Rule 0 is nonzero, and
    // since both squares wind the same way, the hole is filled.
    s.fillRule = 1;
    IntImage evenOdd = clear(9, 9);
    rasterizeVectorShapes(&evenOdd, {s});
    EXPECT_TRUE(pixelIs(evenOdd, 4, 4, 0, 0, 0, 0));
    EXPECT_TRUE(pixelIs(evenOdd, 1, 1, 255, 255, 255, 255));
    s.fillRule = 0;
    IntImage nonZero = clear(9, 9);
    rasterizeVectorShapes(&nonZero, {s});
    EXPECT_TRUE(pixelIs(nonZero, 4, 4, 255, 255, 255, 255));
}

TEST(RasterizeVectorShapes, NothingOutsideTheShapeAndNothingToDraw)
{
    IntImage target = clear(6, 6);
    const uint8_t mark[4] = {10, 20, 30, 200};
    std::memcpy(target.data8() + target.sampleIndex(5, 5), mark, 4);
    const IntImage before = target;

    // Only an empty shape list returns false. A shape without paths still returns true and leaves
    // the picture as it was.
    EXPECT_FALSE(rasterizeVectorShapes(&target, {}));
    EXPECT_TRUE(samePixels(target, before));
    VectorShape noPaths;
    EXPECT_TRUE(rasterizeVectorShapes(&target, {noPaths}));
    EXPECT_TRUE(samePixels(target, before));
    VectorShape neither = fillOnly({square(1, 1, 3, 3)}, ColorRGBAd{1, 1, 1, 1});
    // With fill off and the stroke already off, the shape paints nothing.
    neither.isFilled = false;
    rasterizeVectorShapes(&target, {neither});
    EXPECT_TRUE(samePixels(target, before));

    // A fill alpha whose half rounds to 0 still paints only covered pixels.
    const VectorShape faint = fillOnly({square(1, 1, 3, 3)}, ColorRGBAd{1, 1, 1, 1.5 / 255.0});
    // An alpha of 1.5/255 truncates to byte 1, and its half is 0. Without the zero-alpha test
    // every uncovered pixel would pass the threshold. Only the covered pixel (1,1) gets alpha 1.
    rasterizeVectorShapes(&target, {faint});
    EXPECT_TRUE(pixelIs(target, 5, 5, 10, 20, 30, 200));
    EXPECT_TRUE(pixelIs(target, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(at(target, 1, 1)[3], 1);

    // Coordinates no pixel can show are skipped rather than walked.
    VectorShape far;
    far.isFilled = false;
    // Both ends lie beyond 2^24 in magnitude, so the whole path is dropped as undrawable.
    far.paths = {polygon({{-3e9f, 1.5f}, {3e9f, 1.5f}}, false)};
    rasterizeVectorShapes(&target, {far});
    EXPECT_TRUE(pixelIs(target, 0, 1, 0, 0, 0, 0));
}

TEST(RasterizeVectorShapes, OtherTargetFormatsKeepTheirPixels)
{
    IntImage deep(6, 6, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    deep.fill(ColorRGBAd{0, 0, 0, 0}, false);
    const uint16_t mark[4] = {0x1234, 0x5678, 0x9ABC, 0xFFFF};
    deep.setPixel16(5, 5, mark);
    // A 16-bit target is converted to 8-bit RGBA before drawing and stays in that format. Its own
    // pixels keep their high bytes, so 0x1234 reads 0x12.
    rasterizeVectorShapes(&deep, {fillOnly({square(0, 0, 2, 2)}, ColorRGBAd{0, 1, 0, 1})});
    EXPECT_EQ(deep.getBitDepth(), IntImage::INT_IMG_8);
    EXPECT_EQ(deep.getPixelFormat(), IntImage::INT_IMG_RGBA);
    EXPECT_TRUE(pixelIs(deep, 5, 5, 0x12, 0x56, 0x9A, 0xFF));
    EXPECT_TRUE(pixelIs(deep, 1, 1, 0, 255, 0, 255));

    IntImage rgb(4, 4, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    rgb.fill(ColorRGBAd{1, 1, 1, 1}, false);
    // An RGB target is converted as well. Its white pixels gain alpha 255 and the black square
    // covers only pixel (0,0).
    rasterizeVectorShapes(&rgb, {fillOnly({square(0, 0, 1, 1)}, ColorRGBAd{0, 0, 0, 1})});
    EXPECT_TRUE(pixelIs(rgb, 0, 0, 0, 0, 0, 255));
    EXPECT_TRUE(pixelIs(rgb, 3, 3, 255, 255, 255, 255));
}

TEST(InterpolateVectorShapes, Table)
{
    VectorShape a, b;
    // Shape a: a closed triangle with a smooth middle node and a far out-handle on its last node.
    a.paths = {polygon({{0, 0}, {10, 0}, {10, 10}})};
    a.paths[0].nodes[1].continuity = CONTINUITY_SMOOTH;
    a.paths[0].nodes[2].outHandle = Point2f{12, 14};
    a.fillColor = ColorRGBAd{0, 0, 0, 1};
    a.strokeColor = ColorRGBAd{1, 1, 1, 1};
    // Shape b has the same node count but differs in every other property. The test checks which
    // properties are tweened and which stay a's own.
    b.paths = {polygon({{4, 8}, {20, 0}, {0, 30}}, false)};
    b.paths[0].nodes[2].continuity = CONTINUITY_SMOOTH;
    b.fillColor = ColorRGBAd{1, 0.5, 0.25, 0};
    b.strokeColor = ColorRGBAd{0, 0, 0, 0.5};
    b.isFilled = false;
    b.strokeWidth = 9;
    b.opacity = 0.1f;
    b.fillRule = 0;

    // Each column is a linear blend from a to b at t. At 0.25, node 0 is (0 + 4×0.25, 0 + 8×0.25)
    // = (1,2), node 2 is (7.5, 15), its out-handle x goes 12 → 0 to reach 9, and stroke alpha goes
    // 1 → 0.5 to reach 0.875.
    const struct {
        float t;
        float x0, y0, x2, y2, outX2;
        double fillR, strokeA;
    } table[] = {
        {0.0f, 0, 0, 10, 10, 12, 0.0, 1.0},
        {0.25f, 1, 2, 7.5f, 15, 9.0f, 0.25, 0.875},
        {0.5f, 2, 4, 5, 20, 6, 0.5, 0.75},
        {1.0f, 4, 8, 0, 30, 0, 1.0, 0.5},
    };
    for (const auto& row : table) {
        VectorShape s = a;
        // interpolateVectorShapes changes s in place. Each row therefore starts from a fresh copy
        // of a.
        ASSERT_TRUE(interpolateVectorShapes(&s, b, row.t));
        const std::vector<BezierNode>& n = s.paths[0].nodes;
        EXPECT_FLOAT_EQ(n[0].pos.x, row.x0) << row.t;
        EXPECT_FLOAT_EQ(n[0].pos.y, row.y0) << row.t;
        EXPECT_FLOAT_EQ(n[2].pos.x, row.x2) << row.t;
        EXPECT_FLOAT_EQ(n[2].pos.y, row.y2) << row.t;
        EXPECT_FLOAT_EQ(n[2].outHandle.x, row.outX2) << row.t;
        EXPECT_DOUBLE_EQ(s.fillColor.r, row.fillR) << row.t;
        EXPECT_DOUBLE_EQ(s.strokeColor.a, row.strokeA) << row.t;
        // Smooth toward corner becomes a corner; corner toward smooth stays a corner.
        EXPECT_EQ(n[1].continuity, CONTINUITY_CORNER);
        EXPECT_EQ(n[2].continuity, CONTINUITY_CORNER);
        // Everything else is the shape's own.
        EXPECT_TRUE(s.paths[0].closed);
        EXPECT_TRUE(s.isFilled);
        EXPECT_EQ(s.strokeWidth, 1.0f);
        EXPECT_EQ(s.opacity, 1.0f);
        EXPECT_EQ(s.fillRule, 1);
        if (row.t == 0.0f) {
            EXPECT_TRUE(s.paths[0].nodes[0] == a.paths[0].nodes[0] && s.paths[0].nodes[2] == a.paths[0].nodes[2]);
        }
    }

    VectorShape twoPaths = a;
    twoPaths.paths.push_back(polygon({{1, 1}, {2, 2}}));
    VectorShape kept = twoPaths;
    // A different path count is refused, and the shape is left exactly as it was.
    EXPECT_FALSE(interpolateVectorShapes(&kept, b, 0.5f));
    EXPECT_TRUE(kept.equals(twoPaths));
    VectorShape fewer = b;
    fewer.paths[0].nodes.pop_back();
    kept = a;
    // A different node count within a path is refused in the same way.
    EXPECT_FALSE(interpolateVectorShapes(&kept, fewer, 0.5f));
    EXPECT_TRUE(kept.equals(a));
}

namespace {

// The rasteriser as it was when every shape worked on whole pictures, kept as the oracle for the
// version that works on each shape's own area.
namespace wholepicture {

// This is 2^24. At or beyond this magnitude a point is treated as undrawable.
constexpr float kMaxCoordinate = 16777216.0f;

bool drawablePoint(const Point2f& p)
{
    // Rejects NaN, infinities and any coordinate of magnitude 2^24 or more. The random tests plant
    // 1e30 and NaN handles to reach this.
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < kMaxCoordinate &&
           std::fabs(p.y) < kMaxCoordinate;
}

bool drawablePath(const BezierPath& path)
{
    // One bad handle drops the whole path, not just its node.
    for (const BezierNode& n : path.nodes) {
        if (!drawablePoint(n.pos) || !drawablePoint(n.inHandle) || !drawablePoint(n.outHandle))
            return false;
    }
    return true;
}

uint8_t unitToByte(double v)
{
    // Truncates rather than rounds, so 0.5 → 127.
    const double s = v * 255.0;
    // Written as !(s > 0) so that negative values and NaN both give 0.
    if (!(s > 0.0))
        return 0;
    return s >= 255.0 ? 255 : uint8_t(s);
}

uint32_t packColor(const ColorRGBAd& c)
{
    // Red goes in the low byte and alpha in the top byte, the same order coverage() uses.
    return uint32_t(unitToByte(c.r)) | uint32_t(unitToByte(c.g)) << 8 | uint32_t(unitToByte(c.b)) << 16 |
           uint32_t(unitToByte(c.a)) << 24;
}

SvgImage svgImageOf(const VectorShape& shape, int width, int height)
{
    // One SvgShape per VectorShape. It is pushed even when every path was skipped.
    SvgImage img;
    img.width = float(width);
    img.height = float(height);
    SvgShape s;
    s.fill.type = shape.isFilled ? SVG_PAINT_COLOR : SVG_PAINT_NONE;
    s.fill.color = packColor(shape.fillColor);
    s.stroke.type = shape.hasStroke ? SVG_PAINT_COLOR : SVG_PAINT_NONE;
    s.stroke.color = packColor(shape.strokeColor);
    s.strokeWidth = shape.strokeWidth;
    s.opacity = shape.opacity;
    s.miterLimit = shape.miterLimit;
    s.fillRule = shape.fillRule;
    s.visible = true;
    for (const BezierPath& path : shape.paths) {
        // Empty and undrawable paths never reach the SVG rasteriser, so the fill and the outline
        // see the same set of paths.
        if (path.count() > 0 && drawablePath(path))
            s.paths.push_back(svgPathFromBezier(path));
    }
    img.shapes.push_back(s);
    return img;
}

void clearImage(IntImage& img)
{
    img.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
}

bool referenceRasterize(IntImage* target, const std::vector<VectorShape>& shapes)
{
    // The only false result is for an empty list. A null target or a failed conversion still
    // reports true.
    if (shapes.empty())
        return false;
    if (!target)
        return true;

    IntImage converted;
    const bool rgba8 =
        target->getPixelFormat() == IntImage::INT_IMG_RGBA && target->getBitDepth() == IntImage::INT_IMG_8;
    if (!rgba8) {
        // Drawing needs 8-bit RGBA; the target's own pixels come along rather than being lost.
        if (!converted.init(target->getWidth(), target->getHeight(), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8))
            return true;
        clearImage(converted);
        converted.paste(*target, 0, 0);
    }
    // Drawing goes straight into an 8-bit RGBA target. Any other format goes into the converted
    // copy, which is written back at the end.
    IntImage& canvas = rgba8 ? *target : converted;
    const int w = canvas.getWidth();
    const int h = canvas.getHeight();
    if (canvas.hasData() && w > 0 && h > 0) {
        // One working picture is reused for every shape. Each shape overwrites it in full, or
        // clears it first, before it is composited.
        IntImage work(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        for (const VectorShape& shape : shapes) {
            if (shape.paths.empty())
                continue;
            SvgImage svg = svgImageOf(shape, w, h);
            if (shape.hasStroke && !shape.isFilled) {
                // The working image still holds earlier pixels; compositing them again would
                // darken every semi-transparent pixel, so the outline starts on a clear image.
                clearImage(work);
                for (const BezierPath& path : shape.paths) {
                    if (path.count() > 0 && drawablePath(path))
                        IntImage::drawBezierPath(&work, path, shape.strokeColor, 0);
                }
                canvas.drawImage(work, 0, 0, BLEND_NORMAL);
                continue;
            }
            // Stroke and opacity are taken out of the SVG shape, so rasterizeSvgImage yields plain
            // fill coverage. The outline and opacity are applied afterwards on the working
            // picture.
            svg.shapes[0].stroke.type = SVG_PAINT_NONE;
            svg.shapes[0].opacity = 1.0f;
            rasterizeSvgImage(svg, work.data8(), w, h, w * 4);

            // Hard edges: a pixel is the exact fill colour or untouched.
            const uint8_t r = unitToByte(shape.fillColor.r);
            const uint8_t g = unitToByte(shape.fillColor.g);
            const uint8_t b = unitToByte(shape.fillColor.b);
            const uint8_t a = unitToByte(shape.fillColor.a);
            bool anyPixel = false;
            uint8_t* p = work.data8();
            // Counted in size_t so that w × h cannot overflow an int.
            const std::size_t count = std::size_t(w) * std::size_t(h);
            for (std::size_t i = 0; i < count; ++i, p += 4) {
                // Uncovered pixels stay clear even when half the fill alpha rounds to 0.
                if (p[3] == 0 || p[3] < a / 2) {
                    p[3] = 0;
                    continue;
                }
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = a;
                // A fill alpha of 0 never counts as a drawn pixel. A stroked shape with a
                // transparent fill therefore takes the single-pixel branch below.
                anyPixel = anyPixel || a > 0;
            }

            if (shape.hasStroke) {
                if (anyPixel) {
                    work.addOutline(shape.strokeColor);
                } else {
                    // A shape too small to cover a pixel centre still shows as one pixel.
                    const BezierPath* last = nullptr;
                    // Finds the last path that has any node. Its last node's position is where the
                    // single pixel goes.
                    for (const BezierPath& path : shape.paths) {
                        if (path.count() > 0)
                            last = &path;
                    }
                    if (last) {
                        const Point2f& q = last->nodes.back().pos;
                        // Bounds are checked on the float before it is converted to int, so the
                        // conversion stays within the picture's range.
                        if (q.x > -1.0f && q.y > -1.0f && q.x < float(w) && q.y < float(h)) {
                            const int qx = int(q.x);
                            const int qy = int(q.y);
                            if (qx >= 0 && qy >= 0)
                                work.setPixelColor(qx, qy, shape.strokeColor);
                        }
                    }
                }
            }
            // Opacity scales the fill and its outline together, before the shape is composited
            // onto the canvas.
            if (shape.opacity != 1.0f)
                work.multiplyAlpha(shape.opacity);
            canvas.drawImage(work, 0, 0, BLEND_NORMAL);
        }
    }
    if (!rgba8)
        target->assign(converted);
    return true;
}

}  // namespace wholepicture

// A random point: mostly on or near the picture, on quarter, 1/128 or arbitrary positions.
Point2f randomPoint(std::mt19937& rng, int w, int h)
{
    // The base runs from -20 to side + 19, so points fall inside, near and across both edges. The
    // fractions hit quarters, 1/128 steps and arbitrary values.
    auto coord = [&](int side) {
        const float base = float(int(rng() % unsigned(side + 40)) - 20);
        switch (rng() % 4) {
        case 0: return base;
        case 1: return base + float(rng() % 4) * 0.25f;
        case 2: return base + float(rng() % 128) / 128.0f;
        default: return base + float(rng() % 100000) / 100000.0f;
        }
    };
    return Point2f{coord(w), coord(h)};
}

}  // namespace

// Each shape is worked on in its own area; the pictures must be byte for byte those of the
// whole-picture rasteriser for fills, outlines, tiny shapes, clipped and undrawable shapes.
TEST(RasterizeVectorShapes, ShapeAreasMatchWholePictureRasterOnRandomShapes)
{
    std::mt19937 rng(77);
    auto unit = [&] { return double(rng() % 1001) / 1000.0; };
    int drawn = 0;
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + int(rng() % 70), h = 1 + int(rng() % 70);
        // One to three shapes per round, so the order of compositing is exercised too.
        std::vector<VectorShape> shapes(1 + rng() % 3);
        for (VectorShape& shape : shapes) {
            shape.isFilled = rng() % 4 != 0;
            shape.hasStroke = rng() % 2 == 0;
            shape.fillColor = ColorRGBAd{unit(), unit(), unit(), rng() % 3 == 0 ? unit() : 1.0};
            shape.strokeColor = ColorRGBAd{unit(), unit(), unit(), rng() % 3 == 0 ? unit() : 1.0};
            shape.opacity = rng() % 3 == 0 ? float(unit()) : 1.0f;
            shape.fillRule = rng() % 2 == 0 ? SVG_FILLRULE_NONZERO : SVG_FILLRULE_EVENODD;
            // Zero paths and zero-node paths are allowed, to exercise the empty cases.
            const int paths = int(rng() % 3);  // sometimes none
            const bool tiny = rng() % 6 == 0;
            for (int k = 0; k < paths; ++k) {
                BezierPath path;
                const int nodes = int(rng() % 6);  // sometimes an empty path
                const Point2f centre = randomPoint(rng, w, h);
                if (!tiny && rng() % 3 == 0) {
                    // Whole or half-pixel rectangles fill their edge pixels completely.
                    const float step = rng() % 2 == 0 ? 1.0f : 0.5f;
                    // Snapping to the step grid puts the rectangle's edges on whole or half
                    // pixels.
                    const float x0 = std::round(centre.x / step) * step, y0 = std::round(centre.y / step) * step;
                    const float x1 = x0 + step * float(1 + rng() % 30), y1 = y0 + step * float(1 + rng() % 30);
                    path = polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, rng() % 4 != 0);
                    shape.paths.push_back(path);
                    continue;
                }
                for (int n = 0; n < nodes; ++n) {
                    BezierNode bn;
                    bn.pos = tiny
                                 ? Point2f{centre.x + float(rng() % 30) / 100.0f, centre.y + float(rng() % 30) / 100.0f}
                                 : randomPoint(rng, w, h);
                    bn.inHandle = bn.pos;
                    bn.outHandle = bn.pos;
                    if (!tiny && rng() % 2 == 0) {
                        bn.inHandle = randomPoint(rng, w, h);
                        bn.outHandle = randomPoint(rng, w, h);
                    }
                    path.nodes.push_back(bn);
                }
                if (nodes > 0 && rng() % 15 == 0)
                    path.nodes.back().outHandle.x = (rng() % 2 == 0) ? 1e30f : NAN;  // not drawable
                path.closed = rng() % 3 != 0;
                shape.paths.push_back(path);
            }
        }
        // Format 0 is 8-bit RGBA, 1 is 8-bit RGB and 2 is 16-bit RGBA, the two conversions tested
        // above. Each has one chance in twelve.
        const int format = rng() % 6 == 0 ? 1 + int(rng() % 2) : 0;
        IntImage target = format == 1   ? IntImage(w, h, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8)
                          : format == 2 ? IntImage(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16)
                                        : clear(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t r = rng();
                // Alphas below 128 are forced to 0, so the noise includes fully transparent pixels
                // as well as semi-transparent ones.
                const uint8_t px[4] = {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16),
                                       (r >> 24) < 128 ? uint8_t(0) : uint8_t(r >> 24)};
                target.setPixel8(x, y, px);
            }
        // The reference draws on a copy of the same noisy picture, so the two pictures start
        // identical.
        IntImage expected = target;
        const IntImage before = target;
        ASSERT_TRUE(wholepicture::referenceRasterize(&expected, shapes));
        // Counts the rounds in which the reference changed at least one pixel.
        drawn += !samePixels(expected, before);
        ASSERT_TRUE(rasterizeVectorShapes(&target, shapes));
        ASSERT_TRUE(samePixels(target, expected)) << "round " << round;
    }
    // More than 180 of the 400 rounds must draw something, so the comparison does not pass merely
    // because nothing was drawn.
    EXPECT_GT(drawn, 180);  // most cases draw something
}

}  // namespace vectorraster_test
