#include "document/svgimport.h"
#include "document/svgreader.h"
#include "document/vectorraster.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <QImage>
#include <QPainter>
#ifdef TG_HAVE_QT_SVG
#include <QSvgRenderer>
#endif

namespace {

class SvgImportTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("tg_svgimport_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& text, const char* name = "in.svg")
    {
        const std::string path = (dir / name).string();
        std::ofstream out(path, std::ios::binary);
        out << text;
        return path;
    }

    // Imports text; the test fails when the import fails.
    std::vector<VectorShape> import(const std::string& text, int* w = nullptr, int* h = nullptr)
    {
        std::vector<VectorShape> shapes;
        EXPECT_TRUE(importSvgFile(write(text).c_str(), &shapes, w, h)) << text;
        return shapes;
    }
};

std::string svg(const std::string& body, const std::string& root = "width=\"100\" height=\"100\"")
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + root + ">" + body + "</svg>";
}

void expectPoint(const Point2f& p, float x, float y, float tol = 1e-4f)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

TEST_F(SvgImportTest, RedRectangleIsOneClosedPathOfFourCorners)
{
    const auto shapes = import(svg("<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\" fill=\"red\"/>"));
    ASSERT_EQ(shapes.size(), 1u);
    const VectorShape& s = shapes[0];
    ASSERT_EQ(s.paths.size(), 1u);
    const BezierPath& p = s.paths[0];
    EXPECT_TRUE(p.closed);
    ASSERT_EQ(p.count(), 4);
    expectPoint(p.nodes[0].pos, 10, 20);
    expectPoint(p.nodes[1].pos, 40, 20);
    expectPoint(p.nodes[2].pos, 40, 60);
    expectPoint(p.nodes[3].pos, 10, 60);
    for (const BezierNode& n : p.nodes)
        EXPECT_EQ(n.continuity, CONTINUITY_CORNER);
    EXPECT_TRUE(s.isFilled);
    EXPECT_FALSE(s.hasStroke);
    EXPECT_EQ(s.fillColor.r, 1.0);
    EXPECT_EQ(s.fillColor.g, 0.0);
    EXPECT_EQ(s.fillColor.b, 0.0);
    EXPECT_EQ(s.fillColor.a, 1.0);
    // Defaults of the parser and the shape for what the file does not say.
    EXPECT_EQ(s.strokeWidth, 1.0f);
    EXPECT_EQ(s.miterLimit, 4.0f);
    EXPECT_EQ(s.fillRule, 0);
    EXPECT_EQ(s.opacity, 1.0f);
    EXPECT_EQ(s.strokeColor.r, 1.0);  // untouched default: the stroke paint is none
}

TEST_F(SvgImportTest, GradientFillIsTheMeanOfItsStops)
{
    const std::string defs =
        "<defs><linearGradient id=\"bw\"><stop offset=\"0\" stop-color=\"black\"/>"
        "<stop offset=\"1\" style=\"stop-color:#ffffff\"/></linearGradient>"
        "<linearGradient id=\"ref\" xlink:href=\"#bw\" x1=\"0\" x2=\"0\" y2=\"1\"/>"
        "<radialGradient id=\"rg\"><stop offset=\"0\" stop-color=\"#ff0000\"/>"
        "<stop offset=\".5\" stop-color=\"#00ff00\"/><stop offset=\"100%\" stop-color=\"#0000ff\" stop-opacity=\"0\"/>"
        "</radialGradient></defs>";
    const auto shapes = import("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                               "width=\"10\" height=\"10\">" +
                               defs +
                               "<path d=\"M0 0 H10 V10 Z\" fill=\"url(#bw)\"/>"
                               "<path d=\"M0 0 H10 V10 Z\" fill=\"none\" stroke=\"url(#ref)\"/>"
                               "<path d=\"M0 0 H10 V10 Z\" fill=\"url(#rg)\"/>"
                               "<path d=\"M0 0 H10 V10 Z\" fill=\"url(#missing) #00f\"/>"
                               "<path d=\"M0 0 H10 V10 Z\" fill=\"url(#missing)\"/></svg>");
    ASSERT_EQ(shapes.size(), 5u);
    struct Case {
        int shape;
        bool stroke;
        double r, g, b, a;
    };
    // clang-format off
    const Case cases[] = {
        {0, false, 0.5, 0.5, 0.5, 1.0},
        {1, true, 0.5, 0.5, 0.5, 1.0},          // stops inherited through href
        {2, false, 1 / 3.0, 1 / 3.0, 1 / 3.0, 1.0},  // stop opacity does not count
        {3, false, 0.0, 0.0, 1.0, 1.0},         // fallback colour
    };
    // clang-format on
    for (const Case& c : cases) {
        const VectorShape& s = shapes[std::size_t(c.shape)];
        const ColorRGBAd& col = c.stroke ? s.strokeColor : s.fillColor;
        EXPECT_NEAR(col.r, c.r, 1e-9) << c.shape;
        EXPECT_NEAR(col.g, c.g, 1e-9) << c.shape;
        EXPECT_NEAR(col.b, c.b, 1e-9) << c.shape;
        EXPECT_EQ(col.a, c.a) << c.shape;
    }
    EXPECT_TRUE(shapes[1].hasStroke);
    EXPECT_FALSE(shapes[1].isFilled);
    EXPECT_FALSE(shapes[4].isFilled);  // unknown reference without fallback: no paint
}

TEST_F(SvgImportTest, SmoothJoinsGiveSmoothNodesAndPolylinesCorners)
{
    // Each join's control points lie on one line through it.
    const auto shapes = import(
        svg("<path d=\"M0 50 C10 40 20 30 30 30 C40 30 50 40 60 50 S80 70 90 60\" fill=\"none\" stroke=\"#000\"/>"
            "<polyline points=\"0 0 10 0 10 10 20 10\" fill=\"none\" stroke=\"#000\"/>"));
    ASSERT_EQ(shapes.size(), 2u);
    const BezierPath& curve = shapes[0].paths[0];
    ASSERT_EQ(curve.count(), 4);
    EXPECT_EQ(curve.nodes[0].continuity, CONTINUITY_CORNER);  // end nodes have a handle on the anchor
    EXPECT_EQ(curve.nodes[1].continuity, CONTINUITY_SMOOTH);
    EXPECT_EQ(curve.nodes[2].continuity, CONTINUITY_SMOOTH);  // reflected control of S
    EXPECT_EQ(curve.nodes[3].continuity, CONTINUITY_CORNER);
    expectPoint(curve.nodes[2].outHandle, 70, 60);
    const BezierPath& poly = shapes[1].paths[0];
    ASSERT_EQ(poly.count(), 4);
    for (const BezierNode& n : poly.nodes)
        EXPECT_EQ(n.continuity, CONTINUITY_CORNER);
    EXPECT_FALSE(poly.closed);
}

TEST_F(SvgImportTest, ReturnToStartBeforeCloseMergesIntoNodeZero)
{
    const auto shapes = import(svg("<path d=\"M10 10 L40 10 L40 40 L10 10 Z\"/>"
                                   "<path d=\"m10 10 30 0 0 30 z\"/>"));
    ASSERT_EQ(shapes.size(), 2u);
    for (const VectorShape& s : shapes) {
        const BezierPath& p = s.paths[0];
        EXPECT_TRUE(p.closed);
        ASSERT_EQ(p.count(), 3);
        expectPoint(p.nodes[0].pos, 10, 10);
        expectPoint(p.nodes[1].pos, 40, 10);
        expectPoint(p.nodes[2].pos, 40, 40);
    }
    // The merged node takes the in-handle of the segment that returned to the start; without
    // the duplicate the first node keeps its own anchor as in-handle.
    expectPoint(shapes[0].paths[0].nodes[0].inHandle, 20, 20);
    expectPoint(shapes[1].paths[0].nodes[0].inHandle, 10, 10);
}

TEST_F(SvgImportTest, OpenPolylineEndsOnItsAnchor)
{
    const auto shapes = import(svg("<polyline points=\"0,0 30,0 30,30\" fill=\"none\" stroke=\"blue\"/>"));
    ASSERT_EQ(shapes.size(), 1u);
    const BezierPath& p = shapes[0].paths[0];
    EXPECT_FALSE(p.closed);
    ASSERT_EQ(p.count(), 3);
    expectPoint(p.nodes[0].inHandle, 0, 0);
    expectPoint(p.nodes[0].outHandle, 10, 0);
    expectPoint(p.nodes[1].inHandle, 20, 0);
    expectPoint(p.nodes[1].outHandle, 30, 10);
    expectPoint(p.nodes[2].inHandle, 30, 20);
    expectPoint(p.nodes[2].outHandle, 30, 30);
    EXPECT_EQ(shapes[0].strokeColor.b, 1.0);
}

TEST_F(SvgImportTest, CircleIsFourSmoothNodes)
{
    const auto shapes =
        import(svg("<circle cx=\"50\" cy=\"50\" r=\"20\"/><ellipse cx=\"50\" cy=\"50\" rx=\"30\" ry=\"10\"/>"));
    ASSERT_EQ(shapes.size(), 2u);
    const BezierPath& c = shapes[0].paths[0];
    ASSERT_EQ(c.count(), 4);
    for (const BezierNode& n : c.nodes)
        EXPECT_EQ(n.continuity, CONTINUITY_SMOOTH);
    expectPoint(c.nodes[0].pos, 70, 50);
    expectPoint(c.nodes[1].pos, 50, 70);
    for (int seg = 0; seg < 4; ++seg)
        for (float t = 0.0f; t <= 1.0f; t += 0.125f) {
            const Point2f q = c.pointAt(seg, t);
            EXPECT_NEAR(std::hypot(q.x - 50.0f, q.y - 50.0f), 20.0f, 0.01f);
        }
}

TEST_F(SvgImportTest, SizeTruncatesAndFollowsUnitsAtNinetySixPixelsPerInch)
{
    struct Case {
        std::string root;
        int w, h;
    };
    // clang-format off
    const Case cases[] = {
        {"width=\"100.7\" height=\"50\"", 100, 50},
        {"width=\"3in\" height=\"254mm\"", 288, 960},
        {"width=\"144pt\" height=\"5.08cm\"", 192, 192},
        {"width=\"12pc\" height=\"20px\"", 192, 20},
        {"width=\"193mm\" height=\"297mm\"", 729, 1122},    // 729.4 and 1122.5: an A4-high page
        {"viewBox=\"0 0 64 32\"", 64, 32},                      // size from the viewBox
        {"width=\"100%\" height=\"100%\" viewBox=\"5 5 40 30\"", 40, 30},
    };
    // clang-format on
    for (const Case& c : cases) {
        int w = -1, h = -1;
        import(svg("<rect width=\"1\" height=\"1\"/>", c.root), &w, &h);
        EXPECT_EQ(w, c.w) << c.root;
        EXPECT_EQ(h, c.h) << c.root;
    }
    // Neither size nor viewBox: the drawing's bounds, moved to the origin.
    int w = 0, h = 0;
    const auto shapes = import(svg("<rect x=\"10\" y=\"20\" width=\"30\" height=\"15\"/>", ""), &w, &h);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 15);
    expectPoint(shapes[0].paths[0].nodes[0].pos, 0, 0);
}

TEST_F(SvgImportTest, ViewBoxAndTransformsMapToPixels)
{
    // viewBox 100 x 100 into 200 x 100, centred (xMidYMid meet): scale 1, 50 pixels to the right.
    auto shapes = import(svg("<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" stroke=\"red\" stroke-width=\"2\"/>",
                             "width=\"200\" height=\"100\" viewBox=\"0 0 100 100\""));
    expectPoint(shapes[0].paths[0].nodes[0].pos, 50, 0);
    shapes = import(svg("<rect width=\"10\" height=\"10\"/>",
                        "width=\"200\" height=\"100\" viewBox=\"0 0 100 100\" preserveAspectRatio=\"none\""));
    expectPoint(shapes[0].paths[0].nodes[2].pos, 20, 10);
    shapes = import(svg("<rect width=\"10\" height=\"10\"/>",
                        "width=\"200\" height=\"100\" viewBox=\"0 0 100 100\" preserveAspectRatio=\"xMaxYMin slice\""));
    expectPoint(shapes[0].paths[0].nodes[0].pos, 0, 0);
    expectPoint(shapes[0].paths[0].nodes[2].pos, 20, 20);

    // Nested transforms: the list applies right to left, the group's after the element's.
    shapes =
        import(svg("<g transform=\"translate(10,20)\"><g transform=\"scale(2)\">"
                   "<path d=\"M1 0 L2 0\" transform=\"rotate(90) translate(1)\" stroke=\"#000\" stroke-width=\"1.5\"/>"
                   "<path d=\"M1 1 L2 2\" transform=\"matrix(1 0 0 1 3 4) skewX(45)\"/>"
                   "<path d=\"M0 0 L0 1\" transform=\"rotate(180, 5, 5)\"/></g></g>",
                   "width=\"100\" height=\"100\" viewBox=\"0 0 50 50\""));
    ASSERT_EQ(shapes.size(), 3u);
    // (1,0) -> translate (2,0) -> rotate (0,2) -> scale (0,4) -> translate (10,24) -> viewBox x2.
    expectPoint(shapes[0].paths[0].nodes[0].pos, 20, 48);
    expectPoint(shapes[0].paths[0].nodes[1].pos, 20, 52);
    EXPECT_NEAR(shapes[0].strokeWidth, 1.5f * 2 * 2, 1e-5);
    // (1,1) -> skewX (2,1) -> +(3,4) (5,5) -> x2 (10,10) -> +(10,20) -> x2.
    expectPoint(shapes[1].paths[0].nodes[0].pos, 40, 60);
    // (0,1) about (5,5) by 180 degrees: (10,9) -> x2 -> +(10,20) -> x2.
    expectPoint(shapes[2].paths[0].nodes[1].pos, 60, 76, 1e-3f);
}

TEST_F(SvgImportTest, ColoursStylesAndInheritance)
{
    const auto shapes =
        import(svg("<style>/* sheet */ .warm { fill: orange } rect.blue, #special { fill: rgb(0, 0, 255) }"
                   " @media print { rect { fill: red } }</style>"
                   "<g fill=\"#0f0\" stroke=\"#123456\" stroke-width=\"3\" opacity=\"0.5\" color=\"#ff00ff\">"
                   "<rect width=\"1\" height=\"1\"/>"                                        // 0 inherited
                   "<rect width=\"1\" height=\"1\" fill=\"#AbCdEf\" fill-opacity=\"0.5\"/>"  // 1
                   "<rect width=\"1\" height=\"1\" fill=\"red\" style=\"fill:rgb(100%, 50%, 0%); stroke:none\"/>"  // 2
                   "<rect width=\"1\" height=\"1\" class=\"warm\"/>"                 // 3 sheet over attribute
                   "<rect width=\"1\" height=\"1\" class=\"x blue\" fill=\"red\"/>"  // 4
                   "<rect width=\"1\" height=\"1\" id=\"special\" class=\"warm\"/>"  // 5 id beats class
                   "<rect width=\"1\" height=\"1\" fill=\"currentColor\" opacity=\"0.5\" stroke-miterlimit=\"10\" "
                   "fill-rule=\"evenodd\"/>"                                                               // 6
                   "<rect width=\"1\" height=\"1\" fill=\"rgba(10,20,30,0.2)\" stroke=\"not-a-colour\"/>"  // 7
                   "</g>"));
    ASSERT_EQ(shapes.size(), 8u);
    struct Case {
        int shape;
        int r, g, b;
        double a;
    };
    // clang-format off
    const Case fills[] = {
        {0, 0, 255, 0, 1.0},
        {1, 0xAB, 0xCD, 0xEF, 127 / 255.0},
        {2, 255, 128, 0, 1.0},
        {3, 255, 165, 0, 1.0},
        {4, 0, 0, 255, 1.0},
        {5, 0, 0, 255, 1.0},
        {6, 255, 0, 255, 1.0},
        {7, 10, 20, 30, 51 / 255.0},
    };
    // clang-format on
    for (const Case& c : fills) {
        const ColorRGBAd& col = shapes[std::size_t(c.shape)].fillColor;
        EXPECT_NEAR(col.r * 255.0, c.r, 1e-9) << c.shape;
        EXPECT_NEAR(col.g * 255.0, c.g, 1e-9) << c.shape;
        EXPECT_NEAR(col.b * 255.0, c.b, 1e-9) << c.shape;
        EXPECT_NEAR(col.a, c.a, 1e-9) << c.shape;
    }
    EXPECT_TRUE(shapes[0].hasStroke);
    EXPECT_NEAR(shapes[0].strokeColor.r * 255.0, 0x12, 1e-9);
    EXPECT_EQ(shapes[0].strokeWidth, 3.0f);
    EXPECT_EQ(shapes[0].opacity, 0.5f);
    EXPECT_FALSE(shapes[2].hasStroke);
    EXPECT_EQ(shapes[6].opacity, 0.25f);  // group and element opacity multiply
    EXPECT_EQ(shapes[6].miterLimit, 10.0f);
    EXPECT_EQ(shapes[6].fillRule, 1);
    EXPECT_NEAR(shapes[7].strokeColor.b * 255.0, 0x56, 1e-9);  // a bad value keeps the inherited one
}

TEST_F(SvgImportTest, OnlyDrawnContentBecomesShapes)
{
    const auto shapes =
        import(svg("<defs><rect width=\"5\" height=\"5\"/></defs>"
                   "<clipPath id=\"c\"><rect width=\"5\" height=\"5\"/></clipPath>"
                   "<metadata><rect width=\"5\" height=\"5\"/></metadata>"
                   "<text x=\"1\" y=\"1\">hi</text>"
                   "<rect width=\"5\" height=\"5\" display=\"none\"/>"
                   "<g style=\"display:none\"><rect width=\"5\" height=\"5\"/></g>"
                   "<g visibility=\"hidden\"><rect width=\"5\" height=\"5\"/><rect id=\"shown\" width=\"5\" "
                   "height=\"5\" visibility=\"visible\" fill=\"#00f\"/></g>"
                   "<switch><foreignObject requiredExtensions=\"http://ns.adobe.com/AdobeIllustrator/10.0/\"/>"
                   "<g><rect width=\"5\" height=\"5\" fill=\"#0f0\"/></g><rect width=\"5\" height=\"5\"/></switch>"
                   "<foo:bar xmlns:foo=\"urn:x\"><rect width=\"5\" height=\"5\"/></foo:bar>"
                   "<rect width=\"0\" height=\"5\"/><circle r=\"-1\"/><path d=\"M 1 1\"/>"));
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].fillColor.b, 1.0);
    EXPECT_EQ(shapes[1].fillColor.g, 1.0);
}

// Samples of every imported path against the path that the commands describe.
TEST_F(SvgImportTest, EveryPathCommand)
{
    // The same closed outline written with absolute and relative commands, implicit repeats and
    // compact numbers; both must give identical nodes.
    const auto shapes = import(
        svg("<path d=\"M10,10 L30,10 H40 V20 C40,30 30,30 30,30 S20,30 20,40 Q20,50 10,50 T0,60 A10,10 0 0,1 0,80 Z\"/>"
            "<path d=\"m10 10 20 0h10v10c0 10-10 10-10 10s-10 0-10 10q0 10-10 10t-10 10a10 10 0 01 0 20z\"/>"));
    ASSERT_EQ(shapes.size(), 2u);
    const BezierPath& a = shapes[0].paths[0];
    const BezierPath& b = shapes[1].paths[0];
    ASSERT_EQ(a.count(), b.count());
    for (int i = 0; i < a.count(); ++i) {
        expectPoint(b.nodes[std::size_t(i)].pos, a.nodes[std::size_t(i)].pos.x, a.nodes[std::size_t(i)].pos.y, 1e-4f);
        expectPoint(b.nodes[std::size_t(i)].outHandle, a.nodes[std::size_t(i)].outHandle.x,
                    a.nodes[std::size_t(i)].outHandle.y, 1e-4f);
    }
    // Quadratic (20,40) Q(20,50) (10,50): its midpoint is (17.5, 47.5).
    int quad = -1;
    for (int i = 0; i < a.count(); ++i)
        if (a.nodes[std::size_t(i)].pos.x == 20.0f && a.nodes[std::size_t(i)].pos.y == 40.0f)
            quad = i;
    ASSERT_GE(quad, 0);
    expectPoint(a.pointAt(quad, 0.5f), 17.5f, 47.5f);
    // The half circle from (0,60) to (0,80) turns clockwise on screen (sweep 1), through (10,70),
    // in two quarter segments.
    const int last = a.count() - 2;
    expectPoint(a.nodes[std::size_t(last)].pos, 10, 70);
    expectPoint(a.nodes[std::size_t(last)].outHandle, 10, 70 + 10 * 0.5522847f, 1e-3f);
}

TEST_F(SvgImportTest, ArcsFollowTheirEllipse)
{
    // Radii too small are scaled up; rotated ellipses; large-arc and sweep flags.
    struct Case {
        const char* d;
        float cx, cy, rx, ry, angle;
    };
    // clang-format off
    const Case cases[] = {
        {"M0 0 A5 5 0 0 1 20 0", 10, 0, 10, 10, 0},          // radius scaled up to 10
        {"M10 0 A10 10 0 1 1 0 10", 10, 10, 10, 10, 0},     // three quarters, clockwise
        {"M10 0 A10 10 0 0 0 0 10", 10, 10, 10, 10, 0},     // quarter, counter-clockwise
        {"M10 0 A10 10 0 0 1 0 10", 0, 0, 10, 10, 0},       // quarter, clockwise
        {"M10 0 A10 10 0 1 0 0 10", 0, 0, 10, 10, 0},       // three quarters, counter-clockwise
        {"M17.320508 10 A20 10 30 1 0 -17.320508 -10", 0, 0, 20, 10, 30},  // rotated ellipse
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto shapes = import(svg(std::string("<path fill=\"none\" stroke=\"#000\" d=\"") + c.d + "\"/>"));
        ASSERT_EQ(shapes.size(), 1u) << c.d;
        const BezierPath& p = shapes[0].paths[0];
        const float phi = c.angle * 3.14159265f / 180.0f;
        for (int seg = 0; seg + 1 < p.count(); ++seg)
            for (float t = 0.0f; t <= 1.0f; t += 0.25f) {
                const Point2f q = p.pointAt(seg, t);
                const float dx = q.x - c.cx, dy = q.y - c.cy;
                const float u = dx * std::cos(phi) + dy * std::sin(phi);
                const float v = -dx * std::sin(phi) + dy * std::cos(phi);
                EXPECT_NEAR(std::sqrt(u * u / (c.rx * c.rx) + v * v / (c.ry * c.ry)), 1.0f, 0.002f) << c.d;
            }
    }
}

TEST_F(SvgImportTest, MissingFileLeavesEverythingUntouched)
{
    std::vector<VectorShape> shapes(2);
    int w = 7, h = 9;
    EXPECT_FALSE(importSvgFile((dir / "nope.svg").string().c_str(), &shapes, &w, &h));
    EXPECT_EQ(shapes.size(), 2u);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9);
    EXPECT_FALSE(importSvgFile(dir.string().c_str(), &shapes, &w, &h));  // a folder
    EXPECT_EQ(shapes.size(), 2u);
}

TEST_F(SvgImportTest, AppendsToTheGivenShapesFromAUtf8Path)
{
    std::vector<VectorShape> shapes(1);
    const std::string path = write(svg("<rect width=\"1\" height=\"1\"/><circle r=\"3\"/>"), "\xc3\xbc"
                                                                                             "ber \xe6\x97\xa5"
                                                                                             ".svg");
    ASSERT_TRUE(importSvgFile(path.c_str(), &shapes, nullptr, nullptr));
    EXPECT_EQ(shapes.size(), 3u);
}

TEST_F(SvgImportTest, HostileInputFailsCleanly)
{
    struct Case {
        std::string text;
        bool ok;
        std::size_t shapes;
    };
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "<g>";
    deep += "<rect width=\"1\" height=\"1\"/>";
    for (int i = 0; i < 2000; ++i)
        deep += "</g>";
    // clang-format off
    const Case cases[] = {
        {svg("<rect width=\"5\" height=\"5\"/>", "width=\"0\" height=\"10\""), false, 0},
        {svg("", "width=\"0\" height=\"0\""), false, 0},
        {svg("<rect width=\"5\" height=\"5\"/>", "width=\"-4\" height=\"10\""), false, 0},
        {svg("<rect width=\"5\" height=\"5\"/>", "width=\"1e300\" height=\"10\""), false, 0},
        {svg("<rect width=\"5\" height=\"5\"/>", "width=\"0.5\" height=\"10\""), false, 0},
        {svg("<rect width=\"5\" height=\"5\"/>", "width=\"1e999\" height=\"10\" viewBox=\"0 0 10 10\""), true, 1},
        {svg(deep), false, 0},
        {svg("<path d=\"M1e999 0 L 5 5 L 1 1\"/><path d=\"M 0 0 L 1e38 0 L 0 5\" transform=\"scale(1e10)\"/>"
             "<rect width=\"abc\" height=\"5\"/><rect width=\"--5\" height=\"5\"/><circle r=\"NaN\"/>"
             "<path d=\"M 1 1 L 5 5 L 5 x 9 9\"/><polygon points=\"1,2,3\"/>"
             "<path d=\"M0 0 L5 0 L5 5\" transform=\"rotate(nan)\"/>"), true, 2},
        {"this is not an svg file", true, 0},
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true, 0},
        {"", true, 0},
        {svg("<rect width=\"5\" height=\"5\"/><rect width=\"5\" height=\"5\"/>") + "</svg><junk", true, 2},
        {svg("<rect width=\"5\" height=\"5\"/><rect width=\"5\" height=\"5\"/><rect wid"), false, 0},  // cut short
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"5\" height=\"5\"><rect width=\"5\" height=\"5\"/>", false, 0},
        {"<rect width=\"5\" height=\"5\"/><rect", true, 1},  // no drawing to break
        {"<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>" + svg("<rect width=\"5\" height=\"5\" id=\"&e;&e;&e;\"/>"),
         false, 0},
    };
    for (const Case& c : cases) {
        std::vector<VectorShape> shapes;
        int w = -1, h = -1;
        EXPECT_EQ(importSvgFile(write(c.text).c_str(), &shapes, &w, &h), c.ok) << c.text.substr(0, 120);
        EXPECT_EQ(shapes.size(), c.shapes) << c.text.substr(0, 120);
        if (!c.ok) {
            EXPECT_EQ(w, -1);
            EXPECT_EQ(h, -1);
        }
        for (const VectorShape& s : shapes)
            for (const BezierPath& p : s.paths)
                for (const BezierNode& n : p.nodes)
                    EXPECT_TRUE(std::isfinite(n.pos.x) && std::isfinite(n.pos.y) &&
                                std::isfinite(n.inHandle.x) && std::isfinite(n.outHandle.y));
    }
}
// clang-format on

// Each shape becomes a layer: a drawing of more shapes than a document holds would open but never
// open again once saved (150,000 rectangles in 4 MB took over a minute to compose).
TEST_F(SvgImportTest, ADrawingOfMoreShapesThanADocumentHoldsIsRefused)
{
    for (int n : {kSvgMaxImportShapes, kSvgMaxImportShapes + 1}) {
        std::string body = "<rect width=\"1\" height=\"1\" display=\"none\"/>";  // hidden: not a layer
        for (int i = 0; i < n; ++i)
            body += "<rect width=\"1\" height=\"1\"/>";
        std::vector<VectorShape> shapes;
        std::string cause;
        const bool read = importSvgFile(write(svg(body)).c_str(), &shapes, nullptr, nullptr, {}, &cause);
        EXPECT_EQ(read, n == kSvgMaxImportShapes) << n;
        EXPECT_EQ(shapes.size(), read ? std::size_t(n) : 0u);
        EXPECT_EQ(cause, read ? "" : "draws more shapes than a document can hold as layers (at most 9999)");
    }
}

TEST_F(SvgImportTest, HugeFileIsRefusedUnread)
{
    const std::string path = (dir / "huge.svg").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << svg("<rect width=\"5\" height=\"5\"/>");
    }
    std::filesystem::resize_file(path, std::uintmax_t(kSvgMaxFileBytes) + 1);  // sparse
    std::vector<VectorShape> shapes;
    EXPECT_FALSE(importSvgFile(path.c_str(), &shapes, nullptr, nullptr));
    EXPECT_TRUE(shapes.empty());
}

// A parse asks its cancellation check after every bounded stretch of work, whatever the drawing
// is made of: many small elements, one long path, one long point list. Told to stop at a check
// half way, the parse fails at once with the image cleared and asks no further check; the import
// leaves what it was given untouched.
TEST_F(SvgImportTest, CancelStopsTheReadWithinABoundedStretch)
{
    std::string rects, path = "<path d=\"M0 0", points = "<polyline fill=\"none\" stroke=\"red\" points=\"";
    // Fewer elements than a document holds layers: more are refused once converted.
    for (int i = 0; i < 9000; ++i)
        rects += "<rect x=\"" + std::to_string(i % 90) + "\" y=\"2\" width=\"3\" height=\"4\" fill=\"red\"/>\n";
    for (int i = 0; i < 100000; ++i) {
        path += " L" + std::to_string(i % 97) + " " + std::to_string(i % 89);
        points += std::to_string(i % 97) + "," + std::to_string(i % 89) + " ";
    }
    const struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"elements", svg(rects)},
        {"path", svg(path + "\"/>")},
        {"points", svg(points + "\"/>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int checks = 0;
        SvgImage whole;
        SvgParseStats stats;
        ASSERT_TRUE(parseSvgText(c.text.data(), c.text.size(), 96.0f, whole, SvgLimits(), &stats, [&] {
            ++checks;
            return false;
        }));
        EXPECT_FALSE(stats.cancelled);
        ASSERT_FALSE(whole.shapes.empty());
        // At least one check for every kSvgCharactersPerStep x kSvgCancelCheckEvery characters.
        EXPECT_GE(checks, int(c.text.size() / std::size_t(kSvgCharactersPerStep * kSvgCancelCheckEvery)));
        ASSERT_GE(checks, 4);

        const int stopAt = checks / 2;
        int asked = 0;
        SvgImage cut;
        SvgParseStats cutStats;
        EXPECT_FALSE(parseSvgText(c.text.data(), c.text.size(), 96.0f, cut, SvgLimits(), &cutStats,
                                  [&] { return ++asked >= stopAt; }));
        EXPECT_TRUE(cutStats.cancelled);
        EXPECT_EQ(asked, stopAt);
        EXPECT_TRUE(cut.shapes.empty());
        EXPECT_EQ(cut.width, 0.0f);

        // The import: the file read, parsed and converted with the same checks.
        const std::string file = write(c.text);
        int importChecks = 0;
        std::vector<VectorShape> all;
        ASSERT_TRUE(importSvgFile(file.c_str(), &all, nullptr, nullptr, [&] {
            ++importChecks;
            return false;
        }));
        EXPECT_GT(importChecks, checks);
        std::vector<VectorShape> kept(1);
        int w = -7, h = -9;
        for (int at : {1, importChecks / 2, importChecks}) {
            int n = 0;
            EXPECT_FALSE(importSvgFile(file.c_str(), &kept, &w, &h, [&] { return ++n >= at; })) << at;
            EXPECT_EQ(n, at);
            EXPECT_EQ(kept.size(), 1u);
            EXPECT_EQ(w, -7);
            EXPECT_EQ(h, -9);
        }
    }
}

TEST(SvgReaderTest, LimitsOnPointsShapesDepthAndGradientStops)
{
    SvgLimits limits;
    limits.maxPoints = 40;
    limits.maxShapes = 3;
    limits.maxDepth = 6;
    limits.maxGradientStops = 6;
    struct Case {
        std::string body;
        bool ok;
    };
    const std::string stops = "<linearGradient id=\"g\"><stop offset=\"0\"/><stop offset=\"0.5\"/>"
                              "<stop offset=\"1\"/></linearGradient><linearGradient id=\"h\" href=\"#g\"/>";
    const std::string filled = "<rect width=\"1\" height=\"1\" fill=\"url(#h)\"/>";
    const Case cases[] = {
        // Each paint holds a copy of the stops it ends at through the gradient's href.
        {"<defs>" + stops + "</defs>" + filled + filled, true},            // 6 stops held
        {"<defs>" + stops + "</defs>" + filled + filled + filled, false},  // 9
        {"<path d=\"M0 0h1h1h1h1h1h1h1h1h1h1h1h1\"/>", true},              // 37 points
        {"<path d=\"M0 0h1h1h1h1h1h1h1h1h1h1h1h1h1\"/>", true},            // 40 points
        {"<path d=\"M0 0h1h1h1h1h1h1h1h1h1h1h1h1h1h1\"/>", false},         // 43 points
        {"<path d=\"M0 0h1\"/><path d=\"M0 0h1\"/><path d=\"M0 0h1\"/>", true},
        {"<path d=\"M0 0h1\"/><path d=\"M0 0h1\"/><path d=\"M0 0h1\"/><path d=\"M0 0h1\"/>", false},
        {"<g><g><g><g><rect width=\"1\" height=\"1\"/></g></g></g></g>", true},
        {"<g><g><g><g><g><rect width=\"1\" height=\"1\"/></g></g></g></g></g>", false},
    };
    for (const Case& c : cases) {
        const std::string text = svg(c.body);
        SvgImage image;
        image.width = 5;
        EXPECT_EQ(parseSvgText(text.data(), text.size(), 1.0f, image, limits), c.ok) << c.body;
        if (!c.ok) {
            EXPECT_TRUE(image.shapes.empty());
            EXPECT_EQ(image.width, 0.0f);
        }
    }
    // The default limits stop a path of millions of segments written in few bytes.
    std::string d = "M0 0";
    for (std::size_t i = 0; i < kSvgMaxPoints / 3 + 2; ++i)
        d += "h1";
    const std::string text = svg("<path d=\"" + d + "\"/>");
    SvgImage image;
    EXPECT_FALSE(parseSvgText(text.data(), text.size(), 1.0f, image));
}

TEST(SvgReaderTest, StyleSheetsCostInProportionToWhatMatches)
{
    // n rules of one class each over n shapes, with comments between them: the colours equal those
    // of the same shapes filled by attribute, within a style-work bound linear in n (looking at
    // every rule for every shape would take n * n).
    const int n = 300;
    std::string sheet = "<style>";
    std::string styled, direct;
    for (int k = 0; k < n; ++k) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x", k * 40503 % 0xFFFFFF);
        sheet += "/* rule */.c" + std::to_string(k) + "{fill:#" + hex + "}/**/";
        styled +=
            "<rect width=\"1\" height=\"1\" class=\"other c" + std::to_string(k) + " c" + std::to_string(k) + "\"/>";
        direct += std::string("<rect width=\"1\" height=\"1\" fill=\"#") + hex + "\"/>";
    }
    sheet += "</style>";
    SvgLimits limits;
    limits.maxStyleWork = 5 * n;
    const std::string styledText = svg(sheet + styled);
    const std::string directText = svg(direct);
    SvgImage a, b;
    ASSERT_TRUE(parseSvgText(styledText.data(), styledText.size(), 1.0f, a, limits));
    ASSERT_TRUE(parseSvgText(directText.data(), directText.size(), 1.0f, b));
    ASSERT_EQ(a.shapes.size(), std::size_t(n));
    ASSERT_EQ(b.shapes.size(), std::size_t(n));
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(a.shapes[std::size_t(k)].fill.type, b.shapes[std::size_t(k)].fill.type) << k;
        EXPECT_EQ(a.shapes[std::size_t(k)].fill.color, b.shapes[std::size_t(k)].fill.color) << k;
    }

    // Small files that used to cost billions of steps, with the default limits.
    auto rects = [](int count, const std::string& attrs) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += "<rect width=\"1\" height=\"1\" " + attrs + "/>";
        return out;
    };
    auto colourOfLast = [](const std::string& text, bool& ok) {
        SvgImage image;
        ok = parseSvgText(text.data(), text.size(), 1.0f, image);
        return image.shapes.empty() ? uint32_t(0) : image.shapes.back().fill.color;
    };
    const std::string plain = svg("<rect width=\"1\" height=\"1\" fill=\"#0000ff\"/>");
    bool ok = false;
    const uint32_t blue = colourOfLast(plain, ok);
    ASSERT_TRUE(ok);
    // One rule of 10,000 selectors (the same one repeated) over 1,000 shapes.
    std::string selectors = "rect";
    for (int i = 1; i < 10000; ++i)
        selectors += ", rect";
    EXPECT_EQ(colourOfLast(svg("<style>" + selectors + "{fill:#0000ff}</style>" + rects(1000, "")), ok), blue);
    EXPECT_TRUE(ok);
    // 40,000 rules of distinct classes over 40,000 shapes.
    std::string many = "<style>";
    std::string shapes;
    for (int i = 0; i < 40000; ++i) {
        many += ".k" + std::to_string(i) + "{fill:#0000ff}";
        shapes += "<rect width=\"1\" height=\"1\" class=\"k" + std::to_string(i) + "\"/>";
    }
    EXPECT_EQ(colourOfLast(svg(many + "</style>" + shapes), ok), blue);
    EXPECT_TRUE(ok);
    // 100,000 style elements of one rule each: every element adds its rule to the index alone
    // (indexing all rules so far at each one took 5 billion steps).
    std::string sheets;
    for (int i = 0; i < 100000; ++i)
        sheets += "<style>.s" + std::to_string(i) + "{fill:#0000ff}</style>";
    EXPECT_EQ(colourOfLast(svg(sheets + rects(1, "class=\"s99999\"")), ok), blue);
    EXPECT_TRUE(ok);
    // 500,000 comments before the rule.
    std::string comments;
    for (int i = 0; i < 500000; ++i)
        comments += "/**/";
    EXPECT_EQ(colourOfLast(svg("<style>" + comments + "rect{fill:#0000ff}</style>" + rects(3, "")), ok), blue);
    EXPECT_TRUE(ok);
    // 10,000 separate rules that all match each of 1,000 shapes: refused with the reader's error.
    std::string repeated = "<style>";
    for (int i = 0; i < 10000; ++i)
        repeated += "rect{fill:#0000ff}";
    SvgImage refused;
    const std::string refusedText = svg(repeated + "</style>" + rects(1000, ""));
    EXPECT_FALSE(parseSvgText(refusedText.data(), refusedText.size(), 1.0f, refused));
    EXPECT_TRUE(refused.shapes.empty());
}

TEST(SvgReaderTest, StyleSheetsAreReadInOneForwardPass)
{
    // Statement at-rules are passed over up to their ";" (unless a block opens first), block
    // at-rules with their block, and the rules among them apply.
    const struct {
        std::string sheet;
        uint32_t fill;  // of the rectangle
    } cases[] = {
        {"@import url(a.css); rect{fill:#0000ff}", 0xFFFF0000u},
        {"@charset \"x\";@x;@y;rect{fill:#0000ff}", 0xFFFF0000u},
        {"@media print { rect { fill: #ff0000 } } rect{fill:#0000ff}", 0xFFFF0000u},
        {"@font-face{src:x} rect{fill:#0000ff}", 0xFFFF0000u},
        {"rect{fill:#0000ff} @x; @y rect{fill:#00ff00}", 0xFFFF0000u},  // the last prelude is an at-rule's
        {"  \n @x;rect{fill:#00ff00}@m{rect{fill:#0000ff}}", 0xFF00FF00u},
        {"@x rect{fill:#0000ff}", 0xFF000000u},  // a block at-rule: its block is passed over
    };
    for (const auto& c : cases) {
        const std::string text = svg("<style>" + c.sheet + "</style><rect width=\"1\" height=\"1\"/>");
        SvgImage image;
        ASSERT_TRUE(parseSvgText(text.data(), text.size(), 1.0f, image)) << c.sheet;
        ASSERT_EQ(image.shapes.size(), 1u) << c.sheet;
        EXPECT_EQ(image.shapes[0].fill.color, c.fill) << c.sheet;
    }

    // 200,000 statement at-rules before one rule: each looked at once (every at-rule copied and
    // trimmed the rest of the sheet: 2 * 10^11 characters here, and a million of them took 40 s).
    std::string sheet;
    for (int i = 0; i < 200000; ++i)
        sheet += "@x;";
    sheet += "rect{fill:#0000ff}";
    const std::string text = svg("<style>" + sheet + "</style><rect width=\"1\" height=\"1\"/>");
    SvgImage image;
    SvgParseStats stats;
    ASSERT_TRUE(parseSvgText(text.data(), text.size(), 1.0f, image, SvgLimits(), &stats));
    ASSERT_EQ(image.shapes.size(), 1u);
    EXPECT_EQ(image.shapes[0].fill.color, 0xFFFF0000u);
    EXPECT_GE(stats.styleSheetCharacters, sheet.size());
    EXPECT_LE(stats.styleSheetCharacters, 4 * sheet.size());
}

TEST(SvgReaderTest, StyleSheetDeclarationsReadOnceApplyLikeAttributes)
{
    // Each declaration from a style-sheet rule gives the shape what the same presentation
    // attribute gives it, context-dependent lengths included (em after a font size, percentages of
    // the 100 x 100 viewport's diagonal measure), and values that do not parse change nothing.
    struct Case {
        const char* name;
        const char* value;
        float strokeWidth, opacity, miterLimit;
        uint32_t fill, stroke;
        int fillRule;
        bool visible;
    };
    const uint32_t green = 0xFF00FF00u, inheritedStroke = 0xFF563412u;
    // clang-format off
    const Case cases[] = {
        {"fill", "YellowGreen", 3, 1, 4, 0xFF32CD9Au, inheritedStroke, 0, true},
        {"fill", "TRANSPARENT", 3, 1, 4, 0x00000000u, inheritedStroke, 0, true},
        {"fill", "notacolour", 3, 1, 4, green, inheritedStroke, 0, true},
        {"fill", "inherit", 3, 1, 4, green, inheritedStroke, 0, true},
        {"fill", "url(#missing) rgb(1, 2, 3)", 3, 1, 4, 0xFF030201u, inheritedStroke, 0, true},
        {"stroke", "none", 3, 1, 4, green, 0, 0, true},
        {"stroke-width", "0.5em", 5, 1, 4, green, inheritedStroke, 0, true},
        {"stroke-width", "10%", 10, 1, 4, green, inheritedStroke, 0, true},
        {"stroke-width", "-2", 3, 1, 4, green, inheritedStroke, 0, true},
        {"stroke-width", "2furlongs", 3, 1, 4, green, inheritedStroke, 0, true},
        {"opacity", "50%", 3, 0.5f, 4, green, inheritedStroke, 0, true},
        {"stroke-miterlimit", "0.5", 3, 1, 4, green, inheritedStroke, 0, true},
        {"stroke-miterlimit", "7", 3, 1, 7, green, inheritedStroke, 0, true},
        {"fill-rule", "EvenOdd", 3, 1, 4, green, inheritedStroke, 1, true},
        {"visibility", "hidden", 3, 1, 4, green, inheritedStroke, 0, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string decl = std::string(c.name) + ": " + c.value;
        const std::string group = "<g fill=\"#00ff00\" stroke=\"#123456\" stroke-width=\"3\" font-size=\"10px\">";
        const std::string bySheet =
            svg("<style>rect { " + decl + " }</style>" + group + "<rect width=\"5\" height=\"5\"/></g>");
        const std::string byAttribute =
            svg(group + "<rect width=\"5\" height=\"5\" " + c.name + "=\"" + c.value + "\"/></g>");
        for (const std::string& text : {bySheet, byAttribute}) {
            SvgImage image;
            ASSERT_TRUE(parseSvgText(text.data(), text.size(), 96.0f, image)) << decl;
            ASSERT_EQ(image.shapes.size(), 1u) << decl;
            const SvgShape& shape = image.shapes[0];
            EXPECT_EQ(shape.strokeWidth, c.strokeWidth) << decl;
            EXPECT_EQ(shape.opacity, c.opacity) << decl;
            EXPECT_EQ(shape.miterLimit, c.miterLimit) << decl;
            EXPECT_EQ(shape.fill.type == SVG_PAINT_NONE ? 0u : shape.fill.color, c.fill) << decl;
            EXPECT_EQ(shape.stroke.type == SVG_PAINT_NONE ? 0u : shape.stroke.color, c.stroke) << decl;
            EXPECT_EQ(shape.fillRule, c.fillRule) << decl;
            EXPECT_EQ(shape.visible, c.visible) << decl;
        }
    }
}

TEST(SvgReaderTest, SelectorsMatchByEveryPart)
{
    // Rules of a tag, a class and an id, alone and together, under names that share a long
    // beginning (and differ in their last character or their length): each element takes the
    // colour of the most specific rule whose every part is its own, whatever key found the rule.
    const std::string p(300, 'n');
    const std::string sheet = "<style>g{fill:#000001} ellipse.k{fill:#000002} ." + p + "c{fill:#000003} #" + p + "d." +
                              p + "x{fill:#000004} g#" + p + "e{fill:#000005} *." + p + "{fill:#000006} g." + p +
                              "c{fill:#000007}</style>";
    struct Case {
        std::string tag, attributes;
        uint32_t fill;  // 0: none of the rules (black)
    } cases[] = {
        {"g", "", 0xFF010000u},
        {"rect", "class=\"k\"", 0u},  // ellipse.k: another tag
        {"g", "class=\"k\"", 0xFF010000u},
        {"rect", "class=\"" + p + "c\"", 0xFF030000u},
        {"rect", "class=\"" + p + "cc " + p + "\"", 0xFF060000u},
        {"rect", "class=\"" + p + "\"", 0xFF060000u},
        {"rect", "class=\"" + p.substr(1) + "\"", 0u},
        {"g", "class=\"" + p + "c\"", 0xFF070000u},
        {"rect", "id=\"" + p + "d\" class=\"zz " + p + "x\"", 0xFF040000u},
        {"rect", "id=\"" + p + "d\" class=\"" + p + "y\"", 0u},  // the id without its class
        {"rect", "id=\"" + p + "e\"", 0u},                       // the id on another tag
        {"g", "id=\"" + p + "e\"", 0xFF050000u},
        {"g", "id=\"" + p + "f\"", 0xFF010000u},
        {"g", "id=\"" + p + "d\" class=\"" + p + "x " + p + "c\"", 0xFF040000u},
    };
    for (const Case& c : cases) {
        // A group passes its fill to the rectangle inside.
        const std::string body = c.tag == "g" ? "<g " + c.attributes + "><rect width=\"1\" height=\"1\"/></g>"
                                              : "<rect width=\"1\" height=\"1\" " + c.attributes + "/>";
        const std::string text = svg(sheet + body);
        SvgImage image;
        ASSERT_TRUE(parseSvgText(text.data(), text.size(), 96.0f, image)) << c.tag << " " << c.attributes;
        ASSERT_EQ(image.shapes.size(), 1u);
        EXPECT_EQ(image.shapes[0].fill.color, c.fill == 0 ? 0xFF000000u : c.fill)
            << c.tag << " " << c.attributes.substr(0, 40);
    }
}

TEST(SvgReaderTest, StyleWorkIsCheapPerStep)
{
    // Files that spend the whole style-work bound, each step a declaration or a selector test.
    // Each step costs a few table look-ups, so the four files take about 5 s of processor time
    // under the sanitizers; a deadline far above that (never a timing), on the thread's processor
    // time so that a loaded machine does not move it, catches steps that do text work again:
    // parsing every declaration's paint from its text (here a reference of 6,000 characters) and
    // looking colours up by comparing names took 45 s in a Release build.
    auto repeat = [](const std::string& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    // 5,000 selectors of one class on other tags: each element tests them all and none matches.
    std::string tagged;
    for (int i = 0; i < 5000; ++i)
        tagged += "t" + std::to_string(i) + ".a,";
    const std::string url(6000, 'u');
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {svg("<style>g{" + repeat("fill:url(#" + url + ");", 1000) + "}</style>" + repeat("<g/>", 4000)), true},
        {svg("<style>*{" + repeat("fill:yellowgreen;", 4000) + "}</style>" + repeat("<g/>", 1000)), true},
        {svg("<style>" + repeat("rect{fill:yellowgreen}", 10000) + "</style>" +
             repeat("<rect width=\"1\" height=\"1\"/>", 1000)),
         false},
        {svg("<style>" + tagged + "x.a{fill:red}</style>" + repeat("<g class=\"a a a a\"/>", 800)), true},
    };
    const auto cpuSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    const double start = cpuSeconds();
    for (const auto& c : cases) {
        SvgImage image;
        EXPECT_EQ(parseSvgText(c.text.data(), c.text.size(), 1.0f, image), c.ok) << c.text.substr(0, 80);
    }
    EXPECT_LT(cpuSeconds() - start, 20.0);
}

TEST(SvgReaderTest, GradientTransformMapsToGradientSpace)
{
    // A horizontal gradient from x 10 to x 30 in user space, drawn at scale 2 by the viewBox:
    // gradient space has the gradient along y from 0 to 1.
    const std::string text =
        svg("<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"10\" y1=\"0\" x2=\"30\" y2=\"0\">"
            "<stop offset=\"0\" stop-color=\"#000\"/><stop offset=\"1\" stop-color=\"#fff\"/></linearGradient>"
            "<radialGradient id=\"r\" cx=\"0.5\" cy=\"0.5\" r=\"0.5\" fx=\"0.75\">"
            "<stop offset=\"0\" stop-color=\"#000\"/></radialGradient>"
            "<rect width=\"40\" height=\"10\" fill=\"url(#g)\"/>"
            "<rect x=\"10\" y=\"10\" width=\"20\" height=\"40\" fill=\"url(#r)\"/>",
            "width=\"100\" height=\"100\" viewBox=\"0 0 50 50\"");
    SvgImage image;
    ASSERT_TRUE(parseSvgText(text.data(), text.size(), 1.0f, image));
    ASSERT_EQ(image.shapes.size(), 2u);
    auto map = [](const SvgGradient& g, float x, float y) {
        const float* m = g.xform;
        return Point2f{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
    };
    const SvgPaint& lin = image.shapes[0].fill;
    ASSERT_EQ(lin.type, SVG_PAINT_LINEAR_GRADIENT);
    expectPoint(map(lin.gradient, 20, 0), 0, 0);
    expectPoint(map(lin.gradient, 60, 0), 0, 1);
    // Across the gradient only the other coordinate changes (one unit per gradient length).
    expectPoint(map(lin.gradient, 40, 20), -0.5f, 0.5f);
    const SvgPaint& rad = image.shapes[1].fill;
    ASSERT_EQ(rad.type, SVG_PAINT_RADIAL_GRADIENT);
    expectPoint(map(rad.gradient, 40, 60), 0, 0);   // centre of the box in pixels
    expectPoint(map(rad.gradient, 60, 60), 1, 0);   // half the box width to the right
    expectPoint(map(rad.gradient, 40, 100), 0, 1);  // half the box height down
    EXPECT_NEAR(rad.gradient.fx, 0.5f, 1e-6f);
    EXPECT_NEAR(rad.gradient.fy, 0.0f, 1e-6f);
}

#ifdef TG_HAVE_QT_SVG
// Coverage of the import drawn by the vector rasteriser against Qt SVG's rendering of the same
// file, both fitted into the same target like the open flow does.
TEST(SvgImportCompareTest, CoverageMatchesQtSvg)
{
    // The vector rasteriser draws one-pixel outlines whatever the stroke width, which costs the
    // stroked gvim icon some coverage and colour agreement.
    struct Case {
        const char* file;
        double minIoU;
        double maxColourError;
    };
    // clang-format off
    const Case cases[] = {
        {"ferris-panics.svg", 0.99, 2.0},
        {"gvim.svg", 0.97, 10.0},
        {"adwaita-calculator.svg", 0.99, 1.0},
        {"adwaita-web-browser.svg", 0.99, 1.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string path = std::string(TG_TEST_DATA_DIR) + "/svg/" + c.file;
        std::vector<VectorShape> shapes;
        int w = 0, h = 0;
        ASSERT_TRUE(importSvgFile(path.c_str(), &shapes, &w, &h)) << c.file;
        ASSERT_FALSE(shapes.empty()) << c.file;
        QSvgRenderer renderer(QString::fromStdString(path));
        ASSERT_TRUE(renderer.isValid()) << c.file;
        // The drawing's own size (floats) scaled to 256 pixels on its longer side.
        const QRectF box = renderer.viewBoxF();
        const double aspect = box.height() / box.width();
        const int tw = aspect <= 1.0 ? 256 : int(256 / aspect);
        const int th = aspect <= 1.0 ? int(256 * aspect) : 256;
        // The import's size is truncated; scale by the exact drawing size instead.
        SvgImage exact;
        {
            std::ifstream in(path, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_TRUE(parseSvgText(text.data(), text.size(), kSvgImportDotsPerInch, exact));
        }
        const double kx = tw / double(exact.width);
        const double ky = th / double(exact.height);
        for (VectorShape& s : shapes) {
            for (BezierPath& p : s.paths)
                for (BezierNode& n : p.nodes)
                    for (Point2f* q : {&n.pos, &n.inHandle, &n.outHandle}) {
                        q->x = float(q->x * kx);
                        q->y = float(q->y * ky);
                    }
        }
        IntImage ours(tw, th, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        std::fill(ours.data, ours.data + std::size_t(tw) * std::size_t(th) * 4, uint8_t(0));
        ASSERT_TRUE(rasterizeVectorShapes(&ours, shapes));

        QImage theirs(tw, th, QImage::Format_RGBA8888);
        theirs.fill(Qt::transparent);
        {
            QPainter painter(&theirs);
            renderer.render(&painter, QRectF(0, 0, tw, th));
        }
        long both = 0, either = 0, opaque = 0;
        double colourError = 0.0;
        for (int y = 0; y < th; ++y) {
            const uchar* row = theirs.constScanLine(y);
            for (int x = 0; x < tw; ++x) {
                const uint8_t* p = ours.data + ours.sampleIndex(x, y);
                const bool a = p[3] >= 128;
                const bool b = row[x * 4 + 3] >= 128;
                both += a && b;
                either += a || b;
                // Flat colours agree inside both drawings.
                if (p[3] == 255 && row[x * 4 + 3] == 255) {
                    ++opaque;
                    for (int ch = 0; ch < 3; ++ch)
                        colourError += std::abs(int(p[ch]) - int(row[x * 4 + ch]));
                }
            }
        }
        ASSERT_GT(opaque, 0) << c.file;
        EXPECT_LT(colourError / (3.0 * double(opaque)), c.maxColourError) << c.file;
        ASSERT_GT(either, 0) << c.file;
        const double iou = double(both) / double(either);
        EXPECT_GE(iou, c.minIoU) << c.file << " covered " << both << " of " << either;
    }
}
#endif

}  // namespace
