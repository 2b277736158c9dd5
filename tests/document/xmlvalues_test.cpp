/*
 * Tests for the XML value-element helpers and the layer transform attributes. Each value is
 * written as a child element tagged by its type, with its name and value held as attribute text
 * with six decimals. Each reader checks the tag exactly, takes the leading numeric part of an
 * attribute, and falls back to zero or empty. For a layer, writing takes the transform and
 * visibility at the current frame. Reading makes that frame a transform key and puts the
 * visibility on the key that governs it. Exact text comparisons go through xmlText.
 */
#include "document/xmlvalues.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "document/documentlayer.h"
#include "xml_text_support.h"

namespace {

// Numbers are printed with six decimals, so 0.0000004 comes out as 0.000000 and 1e7 keeps all
// eight digits. An empty name is still written as name="", and the children appear in the order of
// the calls.
TEST(XmlValueElements, WritersProduceTheExactText)
{
    XmlElement parent;
    parent.tag = "p";
    TWArray<TWRGBColor> colors;
    colors.append(TWRGBColor(255.0f, 127.5f, 0.0f, 255.0f));
    colors.append(TWRGBColor(1.0f, 2.0f, 3.0f, 0.0f));
    writeColorListElement(parent, "colors", colors);
    writeBoolElement(parent, "on", true);
    writeBoolElement(parent, "off", false);
    writeFloatElement(parent, "tiny", 0.0000004f);
    writeFloatElement(parent, "big", 1e7f);
    writeFloatElement(parent, "neg", -0.5f);
    writePoint2dElement(parent, "dir", 0.25f, -3.0f);
    writeStringElement(parent, "", "Lorem ipsum");
    EXPECT_EQ(xmlText(parent), "<p>\n"
                               "  <colorlist name=\"colors\">\n"
                               "    <color R=\"255.000000\" G=\"127.500000\" B=\"0.000000\" A=\"255.000000\"></color>\n"
                               "    <color R=\"1.000000\" G=\"2.000000\" B=\"3.000000\" A=\"0.000000\"></color>\n"
                               "  </colorlist>\n"
                               "  <boolean name=\"on\" value=\"1\"></boolean>\n"
                               "  <boolean name=\"off\" value=\"0\"></boolean>\n"
                               "  <float name=\"tiny\" value=\"0.000000\"></float>\n"
                               "  <float name=\"big\" value=\"10000000.000000\"></float>\n"
                               "  <float name=\"neg\" value=\"-0.500000\"></float>\n"
                               "  <point2d name=\"dir\" x=\"0.250000\" y=\"-3.000000\"></point2d>\n"
                               "  <string name=\"\" value=\"Lorem ipsum\"></string>\n"
                               "</p>\n");
}

// The readers work from the stored attribute text, so values pass through six-decimal formatting:
// 0.707107f prints as 0.707107 and parses back to the same float, while -1234.5 is exact. The
// element is read in memory without being parsed again, so the string returns with its special
// characters as set.
TEST(XmlValueElements, ReadersRoundTripTheWrittenValues)
{
    XmlElement parent;
    TWArray<TWRGBColor> colors;
    colors.append(TWRGBColor(12.25f, 300.0f, -4.0f, 17.5f));  // stored as held, not clamped
    writeColorListElement(parent, "c", colors);
    writeBoolElement(parent, "b", true);
    writeFloatElement(parent, "f", -1234.5f);
    writePoint2dElement(parent, "p", 0.707107f, -0.5f);
    writeStringElement(parent, "s", "a & <b> \"c\"");

    // Children are read by position, in the order they were written.
    const TWArray<TWRGBColor> list = readColorListElement(*parent.child(0));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(*list.at(0), TWRGBColor(12.25f, 300.0f, -4.0f, 17.5f));
    EXPECT_TRUE(readBoolElement(*parent.child(1)));
    EXPECT_EQ(readFloatElement(*parent.child(2)), -1234.5f);
    const Point2f p = readPoint2dElement(*parent.child(3));
    EXPECT_EQ(p.x, 0.707107f);
    EXPECT_EQ(p.y, -0.5f);
    EXPECT_STREQ(readStringElement(*parent.child(4)).c_str(), "a & <b> \"c\"");
}

// The bool reader takes the integer prefix and tests it for nonzero: "2" and "-1" give true, "0.9"
// stops at 0 and gives false, and "yes" or a missing value give false. The float reader allows
// leading whitespace and an exponent, so "  -2e1" is -20, while "x1" is 0.
TEST(XmlValueElements, ReadersTakeNumericPrefixes)
{
    struct Case {
        const char* xml;
        bool boolValue;
        float floatValue;
    } cases[] = {
        {"<boolean value=\"2\"/>", true, 0.0f},
        {"<boolean value=\"0.9\"/>", false, 0.0f},
        {"<boolean value=\"-1\"/>", true, 0.0f},
        {"<boolean/>", false, 0.0f},
        {"<boolean value=\"yes\"/>", false, 0.0f},
        {"<float value=\"3.5abc\"/>", false, 3.5f},
        {"<float value=\"  -2e1\"/>", false, -20.0f},
        {"<float value=\"x1\"/>", false, 0.0f},
        {"<float/>", false, 0.0f},
    };
    for (const Case& c : cases) {
        const XmlElement e = parseElement(c.xml);
        // Each element also goes to the reader for the other type, whose tag check yields false or
        // 0. That is why every boolean case expects 0.0f and every float case expects false.
        EXPECT_EQ(readBoolElement(e), c.boolValue) << c.xml;
        EXPECT_EQ(readFloatElement(e), c.floatValue) << c.xml;
    }
    // A missing coordinate reads as 0.
    const Point2f p = readPoint2dElement(parseElement("<point2d x=\"7\"/>"));
    EXPECT_EQ(p.x, 7.0f);
    EXPECT_EQ(p.y, 0.0f);
}

TEST(XmlValueElements, OtherTagsGiveNeutralValues)
{
    // Tags are compared exactly, letter case included.
    const XmlElement upper = parseElement("<Boolean value=\"1\"/>");
    EXPECT_FALSE(readBoolElement(upper));
    // The attributes other readers would use are present, yet each reader returns its neutral
    // value because the tag is not its own.
    const XmlElement b = parseElement("<boolean name=\"x\" value=\"1\" x=\"3\" y=\"4\"/>");
    EXPECT_EQ(readFloatElement(b), 0.0f);
    EXPECT_EQ(readPoint2dElement(b).x, 0.0f);
    EXPECT_EQ(readPoint2dElement(b).y, 0.0f);
    EXPECT_STREQ(readStringElement(b).c_str(), "");
    EXPECT_EQ(readColorListElement(b).count(), 0);
    const XmlElement f = parseElement("<float value=\"1\"/>");
    EXPECT_FALSE(readBoolElement(f));
    // The real reader rejects a boolean element as well.
    EXPECT_EQ(readRealElement(b), 0.0);
}

// Only children tagged exactly color are kept, so <Color> and <other> are skipped. A list with no
// children gives an empty array.
TEST(XmlValueElements, ColorListCountsOnlyColorChildren)
{
    EXPECT_EQ(readColorListElement(parseElement("<colorlist name=\"c\"></colorlist>")).count(), 0);
    const TWArray<TWRGBColor> list =
        readColorListElement(parseElement("<colorlist><color R=\"1\" G=\"2\" B=\"3\" A=\"4\"/><Color R=\"9\"/><other/>"
                                          "<color R=\"5\" G=\"6\"/></colorlist>"));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(*list.at(0), TWRGBColor(1, 2, 3, 4));
    EXPECT_EQ(*list.at(1), TWRGBColor(5, 6, 0, 0));  // missing channels read as 0
}

// A float cannot hold 123456789; the nearest float is 123456792. Passing the check shows the real
// element keeps a double through both the text and the reader.
TEST(XmlValueElements, RealElementKeepsEveryDigitOfLargeIntegers)
{
    XmlElement parent;
    writeRealElement(parent, "seed", 123456789.0);
    EXPECT_EQ(parent.child(0)->attribute("value", ""), "123456789.000000");
    EXPECT_EQ(readRealElement(*parent.child(0)), 123456789.0);
    // xmlParseInt clamps out-of-range input to INT_MAX or INT_MIN, skips leading whitespace and
    // stops at the first character that is not a digit. So "1.5" gives 1 and " 42x" gives 42.
    EXPECT_EQ(xmlParseInt("99999999999"), INT_MAX);
    EXPECT_EQ(xmlParseInt("-99999999999"), INT_MIN);
    EXPECT_EQ(xmlParseInt("1.5"), 1);
    EXPECT_EQ(xmlParseInt(" 42x"), 42);
}

// Only x, y, rotation and the two planar scales are written, in the order scalex, scaley,
// rotation, offsetx, offsety. Reading sets z to 0 and scaleZ to 1 whatever the source held.
TEST(TransformAttributes, WriteThenReadGivesTheTransform)
{
    LayerTransform t;
    t.x = 3.5f;
    t.y = -2.0f;
    t.z = 9.0f;  // never stored
    t.rotation = 45.0f;
    t.scaleX = 2.0f;
    t.scaleY = 0.5f;
    t.scaleZ = 7.0f;  // never stored
    XmlElement e;
    e.tag = "frame";
    writeTransformAttributes(e, t);
    EXPECT_EQ(xmlText(e), "<frame scalex=\"2.000000\" scaley=\"0.500000\" rotation=\"45.000000\" "
                          "offsetx=\"3.500000\" offsety=\"-2.000000\"></frame>\n");
    LayerTransform back;
    readTransformAttributes(e, back);
    EXPECT_EQ(back.x, 3.5f);
    EXPECT_EQ(back.y, -2.0f);
    EXPECT_EQ(back.z, 0.0f);
    EXPECT_EQ(back.rotation, 45.0f);
    EXPECT_EQ(back.scaleX, 2.0f);
    EXPECT_EQ(back.scaleY, 0.5f);
    EXPECT_EQ(back.scaleZ, 1.0f);
}

// With no attributes, the offsets and z read as 0 and all three scales as 1, but rotation keeps
// its earlier value of 33.
TEST(TransformAttributes, MissingAttributesResetAllButRotation)
{
    LayerTransform t;
    t.x = 5;
    t.y = 6;
    t.z = 7;
    t.rotation = 33;
    t.scaleX = 2;
    t.scaleY = 3;
    t.scaleZ = 4;
    readTransformAttributes(parseElement("<frame/>"), t);
    EXPECT_EQ(t.x, 0.0f);
    EXPECT_EQ(t.y, 0.0f);
    EXPECT_EQ(t.z, 0.0f);
    EXPECT_EQ(t.rotation, 33.0f);
    EXPECT_EQ(t.scaleX, 1.0f);
    EXPECT_EQ(t.scaleY, 1.0f);
    EXPECT_EQ(t.scaleZ, 1.0f);
}

// Makes a layer named "L"; the tests then index frames 0 through count - 1. A count of 1 inserts
// no frame.
std::unique_ptr<DocumentLayer> layerWithFrames(int count)
{
    std::unique_ptr<DocumentLayer> layer(new DocumentLayer(TWString("L")));
    if (count > 1)
        layer->insertFrame(count - 1);
    return layer;
}

// Keys at frame 0 (x 0) and frame 4 (x 40, scaleX 3), with current frame 1, give a point a quarter
// of the way between them. So x = 40/4 = 10 and scaleX = 1 + (3 - 1)/4 = 1.5. The pivot pair is
// written only while hasCustomPivot is set.
TEST(LayerTransformAttributes, WritesTheInterpolatedTransformVisibilityAndPivot)
{
    auto layer = layerWithFrames(5);
    LayerTransform a;
    a.x = 0;
    LayerTransform b;
    b.x = 40;
    b.scaleX = 3;
    layer->setTransformKey(a, 0);
    layer->setTransformKey(b, 4);
    layer->setCurrentFrame(1);
    layer->hasCustomPivot = true;
    layer->customPivot = Point2f{1.5f, 2.5f};
    XmlElement e;
    e.tag = "layer";
    EXPECT_TRUE(writeLayerTransformAttributes(e, *layer));
    EXPECT_EQ(xmlText(e), "<layer scalex=\"1.500000\" scaley=\"1.000000\" rotation=\"0.000000\" "
                          "offsetx=\"10.000000\" offsety=\"0.000000\" visible=\"1\" pivotx=\"1.500000\" "
                          "pivoty=\"2.500000\"></layer>\n");

    // Clearing the flag drops both pivot attributes, even though customPivot still holds (1.5,
    // 2.5).
    layer->hasCustomPivot = false;
    XmlElement plain;
    writeLayerTransformAttributes(plain, *layer);
    EXPECT_FALSE(plain.hasAttribute("pivotx"));
    EXPECT_FALSE(plain.hasAttribute("pivoty"));
}

// Frame 0 carries no visibility key but sets visible to true; keys at 2 (hidden) and 4 (shown)
// follow. Frames 0 and 1 have no key at or before them and use frame 0's flag. Frames 2 and 3
// follow the key at 2, and frames 4 and 5 follow the key at 4.
TEST(LayerTransformAttributes, VisibleComesFromTheNearestVisibilityKey)
{
    auto layer = layerWithFrames(6);
    layer->frames.at(0)->visible = true;
    layer->frames.at(2)->keyVisibility = true;
    layer->frames.at(2)->visible = false;
    layer->frames.at(4)->keyVisibility = true;
    layer->frames.at(4)->visible = true;
    struct Case {
        int current;
        const char* visible;
    } cases[] = {{0, "1"}, {1, "1"}, {2, "0"}, {3, "0"}, {4, "1"}, {5, "1"}};
    for (const Case& c : cases) {
        layer->currentFrame = c.current;
        XmlElement e;
        writeLayerTransformAttributes(e, *layer);
        EXPECT_EQ(e.attribute("visible", "?"), c.visible) << c.current;
    }
    // A current frame beyond the last frame uses the last visibility key.
    layer->frames.at(4)->visible = false;
    layer->currentFrame = 40;
    XmlElement beyond;
    writeLayerTransformAttributes(beyond, *layer);
    EXPECT_EQ(beyond.attribute("visible", "?"), "0");
}

TEST(LayerTransformAttributes, ReadMakesTheCurrentFrameATransformKey)
{
    // The only transform key is at frame 0, so frame 3 starts out as an in-between frame that
    // takes its transform from that key.
    auto layer = layerWithFrames(5);
    LayerTransform first;
    first.rotation = 30;
    layer->setTransformKey(first, 0);
    layer->setCurrentFrame(3);
    ASSERT_FALSE(layer->frames.at(3)->keyTransform);
    // The offsets and scaley come from the attributes, and the absent scalex reads as 1, as in the
    // plain transform reader.
    readLayerTransformAttributes(parseElement("<layer offsetx=\"4\" offsety=\"5\" scaley=\"2\" visible=\"0\"/>"),
                                 *layer);
    const FrameRecord& r = *layer->frames.at(3);
    EXPECT_TRUE(r.keyTransform);
    EXPECT_EQ(r.transform.x, 4.0f);
    EXPECT_EQ(r.transform.y, 5.0f);
    EXPECT_EQ(r.transform.scaleX, 1.0f);
    EXPECT_EQ(r.transform.scaleY, 2.0f);
    EXPECT_EQ(r.transform.rotation, 30.0f);  // absent: the transform at the frame keeps its own
    // No visibility key at or before frame 3: frame 0 takes the flag.
    EXPECT_FALSE(layer->frames.at(0)->visible);
    // Without pivot attributes the flag stays false.
    EXPECT_FALSE(layer->hasCustomPivot);
}

// A lone pivotx or pivoty changes nothing: the flag stays false and customPivot keeps (9, 9). Only
// the two together set both the flag and the point.
TEST(LayerTransformAttributes, PivotNeedsBothCoordinates)
{
    auto layer = layerWithFrames(1);
    layer->customPivot = Point2f{9, 9};
    readLayerTransformAttributes(parseElement("<layer pivotx=\"1\"/>"), *layer);
    EXPECT_FALSE(layer->hasCustomPivot);
    EXPECT_EQ(layer->customPivot.x, 9.0f);
    readLayerTransformAttributes(parseElement("<layer pivoty=\"1\"/>"), *layer);
    EXPECT_FALSE(layer->hasCustomPivot);
    readLayerTransformAttributes(parseElement("<layer pivotx=\"1.5\" pivoty=\"-2\"/>"), *layer);
    EXPECT_TRUE(layer->hasCustomPivot);
    EXPECT_EQ(layer->customPivot.x, 1.5f);
    EXPECT_EQ(layer->customPivot.y, -2.0f);
}

// With no visibility key, frame 0's hidden flag is what gets written. Reading into a second layer
// at the same current frame gives back the same transform at frame 2, and visibleAt(2) reports
// hidden through frame 0.
TEST(LayerTransformAttributes, RoundTripThroughALayer)
{
    auto source = layerWithFrames(3);
    LayerTransform t;
    t.x = -7.25f;
    t.y = 12;
    t.rotation = -90;
    t.scaleX = 0.75f;
    t.scaleY = 4;
    source->setTransformKey(t, 2);
    source->setCurrentFrame(2);
    source->frames.at(0)->visible = false;
    XmlElement e;
    writeLayerTransformAttributes(e, *source);

    auto target = layerWithFrames(3);
    target->setCurrentFrame(2);
    readLayerTransformAttributes(e, *target);
    LayerTransform back;
    target->transformAtFrame(&back, 2);
    EXPECT_EQ(back.x, t.x);
    EXPECT_EQ(back.y, t.y);
    EXPECT_EQ(back.rotation, t.rotation);
    EXPECT_EQ(back.scaleX, t.scaleX);
    EXPECT_EQ(back.scaleY, t.scaleY);
    EXPECT_FALSE(target->visibleAt(2));
}

TEST(LayerTransformAttributes, CurrentFrameOutsideTheFramesChangesNoFrame)
{
    // The current frame, 9, lies past the 2 frames, so offsetx reaches no frame: frame 1 gets no
    // transform key and frame 0's x stays 0.
    auto layer = layerWithFrames(2);
    layer->currentFrame = 9;
    readLayerTransformAttributes(parseElement("<layer offsetx=\"4\" visible=\"0\"/>"), *layer);
    EXPECT_FALSE(layer->frames.at(1)->keyTransform);
    EXPECT_EQ(layer->frames.at(0)->transform.x, 0.0f);
    // The visibility still goes to the last frame's governing key (frame 0 here).
    EXPECT_FALSE(layer->frames.at(0)->visible);
}

}  // namespace
