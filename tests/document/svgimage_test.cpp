/*
 * Tests rasterizeSvgImage on hand-built SvgImage shapes. The helpers make polygons from straight
 * cubic segments, solid fills, and an RGBA buffer prefilled with 0xAB. Each test rasterises into
 * that buffer and checks pixel bytes for four things: antialiased coverage against subsampled
 * area, clearing within the row width while stride padding is kept, fill rule, opacity and
 * visibility with straight-alpha output, and strokes drawn while gradient, NaN and null or empty
 * targets draw nothing.
 */
#include "document/svgimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

uint32_t pack(int r, int g, int b, int a)
{
    // Red goes in the low byte and alpha in the high byte, so pack(200, 100, 50, 255) is
    // 0xFF3264C8; the tests read the bytes back in that same r, g, b, a order.
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// A polygon as a path of straight cubic segments (controls on the end points).
SvgPath polygon(const std::vector<Point2f>& corners, bool closed = true)
{
    SvgPath p;
    p.points.push_back(corners[0]);
    // The loop runs once per corner, and its last pass wraps b back to corners[0] to close the
    // outline. An open path breaks there instead, so two open corners give c0, c0, c1, c1: one
    // segment.
    for (std::size_t i = 1; i <= corners.size(); ++i) {
        const Point2f& a = corners[i - 1];
        const Point2f& b = corners[i % corners.size()];
        if (i == corners.size() && !closed)
            break;
        // The controls sit on the end points (a, b, b), so each cubic is a straight line.
        p.points.push_back(a);
        p.points.push_back(b);
        p.points.push_back(b);
    }
    p.closed = closed;
    return p;
}

SvgShape filled(const std::vector<SvgPath>& paths, uint32_t colour, int rule = SVG_FILLRULE_NONZERO)
{
    SvgShape s;
    s.fill.type = SVG_PAINT_COLOR;
    s.fill.color = colour;
    s.fillRule = rule;
    s.paths = paths;
    return s;
}

struct Buffer {
    int w, h, stride;
    std::vector<uint8_t> bytes;
    // Every byte starts as 0xAB, so any byte the rasteriser leaves alone is still visible.
    // Buffer(5, 4, 8) gives a stride of 28 with 8 padding bytes at offsets 20 to 27 of each row.
    Buffer(int w, int h, int pad = 0) : w(w), h(h), stride(w * 4 + pad), bytes(std::size_t(stride) * h, 0xAB) {}
    const uint8_t* px(int x, int y) const { return &bytes[std::size_t(y) * stride + std::size_t(x) * 4]; }
};

bool insideTriangle(double x, double y, const Point2f t[3])
{
    // The cross product's sign tells which side of edge a-b the point lies on. Requiring all three
    // signs to match, zero included, accepts either winding and counts points on an edge as
    // inside.
    auto side = [&](const Point2f& a, const Point2f& b) { return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x); };
    const double d0 = side(t[0], t[1]), d1 = side(t[1], t[2]), d2 = side(t[2], t[0]);
    return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

}  // namespace

TEST(SvgRasterizer, CoverageFollowsTheCoveredArea)
{
    const Point2f tri[3] = {{1.3f, 0.7f}, {14.6f, 4.2f}, {5.1f, 13.8f}};
    SvgImage img;
    img.shapes.push_back(filled({polygon({tri[0], tri[1], tri[2]})}, pack(255, 255, 255, 255)));
    Buffer buf(16, 16);
    rasterizeSvgImage(img, buf.bytes.data(), buf.w, buf.h, buf.stride);
    int partial = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Covered area by 32 x 32 subsamples.
            int in = 0;
            for (int j = 0; j < 32; ++j)
                for (int i = 0; i < 32; ++i)
                    in += insideTriangle(x + (i + 0.5) / 32.0, y + (j + 0.5) / 32.0, tri) ? 1 : 0;
            // Alpha is the covered fraction of the 1024 subsamples scaled to 255; 512 inside gives
            // 127.5, within 12 of the drawn value.
            const double expected = in / 1024.0 * 255.0;
            EXPECT_NEAR(buf.px(x, y)[3], expected, 12.0) << x << "," << y;
            if (buf.px(x, y)[3] > 20 && buf.px(x, y)[3] < 235)
                ++partial;
        }
    EXPECT_GT(partial, 10);  // antialiased, not hard-edged
}

TEST(SvgRasterizer, ClearsFirstAndKeepsStridePadding)
{
    SvgImage img;
    img.shapes.push_back(filled({polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}})}, pack(200, 100, 50, 255)));
    Buffer buf(5, 4, 8);
    rasterizeSvgImage(img, buf.bytes.data(), buf.w, buf.h, buf.stride);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The square's edges fall on pixel boundaries 1 and 3, so pixels 1 and 2 are fully
            // covered and every other pixel must be fully cleared.
            const bool in = x >= 1 && x < 3 && y >= 1 && y < 3;
            const uint8_t* p = buf.px(x, y);
            if (in) {
                EXPECT_TRUE(p[0] == 200 && p[1] == 100 && p[2] == 50 && p[3] == 255) << x << "," << y;
            } else {
                EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << x << "," << y;
            }
        }
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(buf.bytes[std::size_t(y) * buf.stride + 20 + k], 0xAB);
    }
}

TEST(SvgRasterizer, FillRuleOpacityVisibilityAndStraightAlpha)
{
    // Two nested squares wound the same way: a hole only under even-odd.
    const SvgPath outer = polygon({{0, 0}, {8, 0}, {8, 8}, {0, 8}});
    const SvgPath inner = polygon({{2, 2}, {6, 2}, {6, 6}, {2, 6}});
    const struct {
        int rule;
        float opacity;
        bool visible;
        // The fill's own alpha is 128. Nonzero covers the centre (4, 4) twice but still gives 128,
        // even-odd leaves it empty, and opacity 0.5 halves it to 64.
        int centreAlpha, ringAlpha;
    } table[] = {
        {SVG_FILLRULE_NONZERO, 1.0f, true, 128, 128},
        {SVG_FILLRULE_EVENODD, 1.0f, true, 0, 128},
        {SVG_FILLRULE_NONZERO, 0.5f, true, 64, 64},
        {SVG_FILLRULE_NONZERO, 1.0f, false, 0, 0},
    };
    for (const auto& row : table) {
        SvgImage img;
        SvgShape s = filled({outer, inner}, pack(40, 80, 160, 128), row.rule);
        s.opacity = row.opacity;
        s.visible = row.visible;
        img.shapes.push_back(s);
        Buffer buf(10, 10);
        rasterizeSvgImage(img, buf.bytes.data(), buf.w, buf.h, buf.stride);
        EXPECT_NEAR(buf.px(4, 4)[3], row.centreAlpha, 1) << row.rule << " " << row.opacity;
        EXPECT_NEAR(buf.px(1, 1)[3], row.ringAlpha, 1) << row.rule << " " << row.opacity;
        if (row.ringAlpha > 0) {
            // Straight alpha: the colour comes back after the premultiplied drawing.
            EXPECT_NEAR(buf.px(1, 1)[0], 40, 2);
            EXPECT_NEAR(buf.px(1, 1)[1], 80, 2);
            EXPECT_NEAR(buf.px(1, 1)[2], 160, 2);
        }
        // Pixel (9, 9) lies outside the outer square, which ends at 8.
        EXPECT_EQ(buf.px(9, 9)[3], 0);
    }
}

TEST(SvgRasterizer, StrokesAndSkipsWhatItCannotDraw)
{
    SvgImage img;
    SvgShape line;
    line.stroke.type = SVG_PAINT_COLOR;
    line.stroke.color = pack(0, 255, 0, 255);
    line.strokeWidth = 2.0f;
    line.paths.push_back(polygon({{2, 5}, {8, 5}}, false));
    img.shapes.push_back(line);
    // The gradient fill is expected to leave rows 0 and 1 empty, and the NaN triangle must draw
    // nothing.
    SvgShape gradient = filled({polygon({{0, 0}, {10, 0}, {10, 2}, {0, 2}})}, 0);
    gradient.fill.type = SVG_PAINT_LINEAR_GRADIENT;
    gradient.fill.gradient.stops = {{pack(0, 0, 0, 255), 0.0f}, {pack(255, 255, 255, 255), 1.0f}};
    img.shapes.push_back(gradient);
    SvgShape broken = filled({polygon({{0, 0}, {NAN, 3}, {9, 9}})}, pack(255, 0, 0, 255));
    img.shapes.push_back(broken);
    Buffer buf(10, 10);
    rasterizeSvgImage(img, buf.bytes.data(), buf.w, buf.h, buf.stride);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // A width-2 stroke centred on y = 5 spans y 4 to 6, which is pixel rows 4 and 5. Butt
            // caps stop it exactly at x 2 and x 8.
            const bool stroked = x >= 2 && x < 8 && (y == 4 || y == 5);  // butt caps, width 2
            EXPECT_EQ(buf.px(x, y)[3], stroked ? 255 : 0) << x << "," << y;
            if (stroked) {
                EXPECT_EQ(buf.px(x, y)[1], 255);
            }
        }

    // These calls, with a null target and with a zero size, are only expected to return without
    // drawing.
    rasterizeSvgImage(img, nullptr, 10, 10, 40);  // nothing to draw into
    Buffer none(0, 0);
    rasterizeSvgImage(img, none.bytes.data(), 0, 0, 0);
}
