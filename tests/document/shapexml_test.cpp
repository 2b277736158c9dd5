/*
 * Checks how vector shapes are written to and read from XML elements. Some tests go element to
 * element; others go through XML text via xmlText and parseElement. The tests pin the writer's
 * exact text and default values, and show how the reader fills in missing attributes and parses
 * number lists. They also show that node attributes apply in the order the file gives them, and
 * that unknown elements and attributes are skipped.
 */
#include "document/shapexml.h"

#include <gtest/gtest.h>

#include <cmath>

#include "xml_text_support.h"

namespace {

// Builds a node with every field given, so expected nodes can be compared whole with ==.
BezierNode node(float px, float py, float ix, float iy, float ox, float oy, int continuity)
{
    BezierNode n;
    n.pos = Point2f{px, py};
    n.inHandle = Point2f{ix, iy};
    n.outHandle = Point2f{ox, oy};
    n.continuity = continuity;
    return n;
}

// Many fields are set away from the values that WriterText shows for a default shape, so a dropped
// or swapped field would fail the round trip.
VectorShape sampleShape()
{
    VectorShape s;
    s.isFilled = false;
    s.hasStroke = true;
    s.strokeWidth = 2.5f;
    s.opacity = 0.5f;
    s.miterLimit = 4.0f;
    s.fillRule = 0;
    s.fillColor = ColorRGBAd{0.25, 0.5, 0.75, 1.0};
    s.strokeColor = ColorRGBAd{0.0, 0.125, 1.0, 0.5};
    BezierPath closed;
    closed.closed = true;
    // Smooth nodes whose handles already lie on one line through the anchor reload unchanged.
    closed.nodes.push_back(node(10, 10, 5, 10, 20, 10, CONTINUITY_SMOOTH));
    // The handles (30, 35) and (30, 41) lie on the vertical line through (30, 40), on opposite
    // sides, so smoothing on reload does not move them.
    closed.nodes.push_back(node(30, 40, 30, 35, 30, 41, CONTINUITY_SMOOTH));
    // A corner keeps handles that are not in line with its anchor.
    closed.nodes.push_back(node(-3.5f, 7.25f, 0, 0, 1, 2, CONTINUITY_CORNER));
    BezierPath open;
    open.nodes.push_back(node(1, 2, 1, 2, 3, 4, CONTINUITY_CORNER));
    open.nodes.push_back(node(5, 6, 4, 4, 5, 6, CONTINUITY_CORNER));
    s.paths.push_back(closed);
    s.paths.push_back(open);
    return s;
}

TEST(ShapeXml, RoundTripKeepsEveryStoredField)
{
    const VectorShape s = sampleShape();
    XmlElement image;
    image.tag = "bezierimage";
    writeShape(image, s);
    // Reads back the same element with no text step, and equals compares every stored field.
    const std::vector<VectorShape> back = readShapes(image);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].equals(s));
}

TEST(ShapeXml, RoundTripThroughFileText)
{
    const VectorShape s = sampleShape();
    XmlElement image;
    image.tag = "bezierimage";
    writeShape(image, s);
    // The text holds six decimals, so the sample uses values such as 2.5, 0.125 and -3.5 that come
    // back exactly from that text.
    const std::vector<VectorShape> back = readShapes(parseElement(xmlText(image)));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].equals(s));
}

TEST(ShapeXml, WriterText)
{
    VectorShape s;
    s.strokeWidth = 2.5f;
    BezierPath p;
    p.closed = true;  // one node: written open
    p.nodes.push_back(node(1, 2, 0.5f, 2, 3, -4, CONTINUITY_CORNER));
    s.paths.push_back(p);
    XmlElement image;
    image.tag = "bezierimage";
    writeShape(image, s);
    // A default shape writes isfilled and hasstroke as 1, a white fill, an opaque red stroke,
    // opacity 1, miter limit 0 and fill rule 1. Node attributes come in the order inhandle, pos,
    // outhandle, continuity.
    EXPECT_EQ(xmlText(image),
              "<bezierimage>\n"
              "  <shape isfilled=\"1\" hasstroke=\"1\" strokewidth=\"2.500000\" "
              "fillcolor=\"1.000000 1.000000 1.000000 1.000000\" strokecolor=\"1.000000 0.000000 0.000000 1.000000\" "
              "opacity=\"1.000000\" miterlimit=\"0.000000\" fillrule=\"1\">\n"
              "    <curve isclosed=\"0\">\n"
              "      <node inhandle=\"0.500000 2.000000\" pos=\"1.000000 2.000000\" outhandle=\"3.000000 -4.000000\" "
              "continuity=\"0\"></node>\n"
              "    </curve>\n"
              "  </shape>\n"
              "</bezierimage>\n");
    const std::vector<VectorShape> back = readShapes(image);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].paths.size(), 1u);
    // The closed flag set on the one-node path is lost, because the reader takes isclosed="0" from
    // the text.
    EXPECT_FALSE(back[0].paths[0].closed);
    EXPECT_EQ(back[0].strokeWidth, 2.5f);
}

TEST(ShapeXml, ShapeWithoutPathsWritesNothing)
{
    XmlElement image;
    image.tag = "bezierimage";
    writeShape(image, VectorShape());
    // A shape with no paths writes no shape element at all, so reading gives nothing rather than
    // one empty shape.
    EXPECT_EQ(image.childCount(), 0);
    EXPECT_TRUE(readShapes(image).empty());
}

TEST(ShapeXml, ReaderDefaultsAndOlderFiles)
{
    // A file written before opacity, miter limit and fill rule were stored.
    const std::vector<VectorShape> shapes =
        readShapes(parseElement("<bezierimage><shape><curve><node/></curve></shape></bezierimage>"));
    ASSERT_EQ(shapes.size(), 1u);
    const VectorShape& s = shapes[0];
    const VectorShape defaults;
    // Missing attributes give a filled and stroked shape 1 wide with a white fill and an opaque
    // red stroke, the same values a default shape writes.
    EXPECT_TRUE(s.isFilled);
    EXPECT_TRUE(s.hasStroke);
    EXPECT_EQ(s.strokeWidth, 1.0f);
    // Opacity, miter limit and fill rule fall back to VectorShape's own defaults.
    EXPECT_EQ(s.opacity, defaults.opacity);
    EXPECT_EQ(s.miterLimit, defaults.miterLimit);
    EXPECT_EQ(s.fillRule, defaults.fillRule);
    EXPECT_EQ(s.strokeColor.r, 1.0);
    EXPECT_EQ(s.strokeColor.g, 0.0);
    EXPECT_EQ(s.strokeColor.a, 1.0);
    EXPECT_EQ(s.fillColor.b, 1.0);
    ASSERT_EQ(s.paths.size(), 1u);
    EXPECT_FALSE(s.paths[0].closed);
    ASSERT_EQ(s.paths[0].nodes.size(), 1u);
    // A node with no attributes is all zeros and a corner.
    EXPECT_EQ(s.paths[0].nodes[0], node(0, 0, 0, 0, 0, 0, CONTINUITY_CORNER));
}

TEST(ShapeXml, ColourAndPointTexts)
{
    struct Case {
        const char* text;
        ColorRGBAd expected;
    } cases[] = {
        {"0.5", {0.5, 0, 0, 1}},
        {"", {0, 0, 0, 1}},
        {"  0.1\t0.2\n0.3   0.4 9", {0.1, 0.2, 0.3, 0.4}},
        {"1 x 0.25", {1, 0, 0.25, 1}},
    };
    // One number sets only red, with green and blue 0 and alpha 1. Any whitespace separates
    // numbers and a fifth is ignored. The word "x" reads as 0 for green, and parsing goes on to
    // blue.
    for (const Case& c : cases) {
        const ColorRGBAd got = colorFromText(c.text);
        EXPECT_EQ(got.r, c.expected.r) << c.text;
        EXPECT_EQ(got.g, c.expected.g) << c.text;
        EXPECT_EQ(got.b, c.expected.b) << c.text;
        EXPECT_EQ(got.a, c.expected.a) << c.text;
    }
    EXPECT_EQ(colorToText(ColorRGBAd{0.5, 0, 1, 0.25}), "0.500000 0.000000 1.000000 0.250000");
    EXPECT_EQ(pointToText(Point2f{-1.5f, 2}), "-1.500000 2.000000");
    // A point text with one number leaves y at 0.
    const Point2f one = pointFromText(" 3 ");
    EXPECT_EQ(one.x, 3.0f);
    EXPECT_EQ(one.y, 0.0f);
}

TEST(ShapeXml, ContinuityAppliesInFileOrder)
{
    // Smooth last: the handles are turned onto one line through the anchor, keeping lengths.
    const std::vector<VectorShape> smooth = readShapes(
        parseElement("<b><shape><curve><node inhandle=\"0 -3\" pos=\"0 0\" outhandle=\"4 0\" continuity=\"1\"/>"
                     "</curve></shape></b>"));
    ASSERT_EQ(smooth.size(), 1u);
    const BezierNode& n = smooth[0].paths[0].nodes[0];
    EXPECT_EQ(n.continuity, CONTINUITY_SMOOTH);
    // The handles (0, -3) and (4, 0) start at right angles. A zero cross product with a negative
    // dot product shows they now lie on one line on opposite sides, and the hypot checks show
    // their lengths 3 and 4 are kept.
    const float cross = n.inHandle.x * n.outHandle.y - n.inHandle.y * n.outHandle.x;
    EXPECT_NEAR(cross, 0.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(n.inHandle.x, n.inHandle.y), 3.0f, 1e-5f);
    EXPECT_NEAR(std::hypot(n.outHandle.x, n.outHandle.y), 4.0f, 1e-5f);
    EXPECT_LT(n.inHandle.x * n.outHandle.x + n.inHandle.y * n.outHandle.y, 0.0f);

    // Smooth before a handle: the handle makes the node a corner again, handles as written.
    const std::vector<VectorShape> corner = readShapes(
        parseElement("<b><shape><curve><node continuity=\"1\" inhandle=\"0 -3\" pos=\"0 0\" outhandle=\"4 0\"/>"
                     "</curve></shape></b>"));
    // Continuity was read before the handles, and setting a handle made the node a corner again
    // with the handles exactly as written.
    EXPECT_EQ(corner[0].paths[0].nodes[0], node(0, 0, 0, -3, 4, 0, CONTINUITY_CORNER));

    // Unknown continuity values are corners.
    const std::vector<VectorShape> odd =
        readShapes(parseElement("<b><shape><curve><node continuity=\"7\"/></curve></shape></b>"));
    // Any continuity value other than the smooth one reads as a corner.
    EXPECT_EQ(odd[0].paths[0].nodes[0].continuity, CONTINUITY_CORNER);
}

TEST(ShapeXml, SeveralShapesInOrderAndForeignElementsSkipped)
{
    // The reader skips the dot, path and circle elements and the bogus attribute without ending
    // the shape or the curve.
    const std::vector<VectorShape> shapes = readShapes(
        parseElement("<bezierimage><shape strokewidth=\"1\"><curve isclosed=\"1\"><node pos=\"1 1\"/><dot/>"
                     "<node pos=\"2 2\"/></curve><path/></shape><circle/><shape strokewidth=\"2\" isfilled=\"0\" "
                     "hasstroke=\"0\" fillrule=\"0\" bogus=\"1\"/></bezierimage>"));
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].strokeWidth, 1.0f);
    ASSERT_EQ(shapes[0].paths.size(), 1u);
    EXPECT_TRUE(shapes[0].paths[0].closed);
    ASSERT_EQ(shapes[0].paths[0].nodes.size(), 2u);
    EXPECT_EQ(shapes[0].paths[0].nodes[1].pos.x, 2.0f);
    EXPECT_EQ(shapes[1].strokeWidth, 2.0f);
    EXPECT_FALSE(shapes[1].isFilled);
    EXPECT_FALSE(shapes[1].hasStroke);
    EXPECT_EQ(shapes[1].fillRule, 0);
    // The reader keeps a shape with no curves, though the writer never writes one.
    EXPECT_TRUE(shapes[1].paths.empty());
}

}  // namespace
