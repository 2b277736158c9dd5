// The effect element through the registry: every effect class written and read back, the
// version upgrades, and damaged or foreign elements.

#include "document/effectxml.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <string>

#include "core/effectregistry.h"
#include "core/imageeffectanimatetransform.h"
#include "core/imageeffectauto.h"
#include "core/imageeffectdither.h"
#include "core/imageeffectglow.h"
#include "core/imageeffectgradient.h"
#include "core/imageeffectmirror.h"
#include "core/imageeffectpalette.h"
#include "core/imageeffectparticles.h"
#include "core/imageeffecttext.h"
#include "document/compressed_raw_support.h"
#include "document/documentfile.h"
#include "document/xml_text_support.h"
#include "document/xmlvalues.h"
#include "support/tempdir.h"

namespace {

// The prototypes are built once for the suite, before any test reads effectPrototypes or calls
// findEffectPrototype.
class EffectXml : public ::testing::Test {
protected:
    static void SetUpTestSuite() { buildEffectPrototypes(); }
};

// The element written for effect, through the file's text form, read back.
std::unique_ptr<ImageEffect> roundTrip(const ImageEffect& effect, const std::string& folder = "/nonexistent/")
{
    // The effect is written into a fresh layer element, turned into text and parsed back, so text
    // formatting and escaping are part of the round trip; the result is null unless the write
    // produced exactly one child.
    XmlElement layer;
    layer.tag = "layer";
    writeEffectElement(effect, layer, nullptr, folder, "image_", "");
    const XmlElement parsed = parseElement(xmlText(layer));
    if (parsed.childCount() != 1)
        return nullptr;
    return std::unique_ptr<ImageEffect>(readEffectElement(*parsed.child(0), folder));
}

ImageEffect* clonePrototype(int typeId)
{
    // Returns null for a type id with no prototype; the caller owns the clone.
    const ImageEffect* p = findEffectPrototype(typeId);
    return p ? p->clone() : nullptr;
}

// A value other than the default for every parameter, each one exact through "%f" and float.
void changeParameters(ImageEffect& e)
{
    // k starts at 1 for the first parameter, so each parameter gets its own value; doubles are
    // 0.375 + 0.25k (0.625, 0.875, ...), binary fractions that "%f" and float carry exactly.
    int k = 0;
    for (TWParameter& p : *e.parameters()) {
        ++k;
        switch (p.getType()) {
        case TYPE_BOOL: p.setBool(!p.getBool()); break;
        case TYPE_INT: p.setInt(p.getInt() + 3 + k); break;
        case TYPE_DOUBLE: p.setDouble(0.375 + 0.25 * k); break;
        case TYPE_COLOR_LIST:
            p.setColorList({ColorRGBAd{0.25, 0.5, 0.75, 1.0}, ColorRGBAd{1.0, 0.0, 0.125, 0.5}});
            break;
        case TYPE_CHOICE: {
            const int n = int(p.getChoiceOptions().size());
            // Choices move to the next option and wrap; a parameter with one option or none keeps
            // its value.
            if (n > 1)
                p.setChoice((p.getChoice() + 1) % n);
            break;
        }
        // y = -2.25 - k, a quarter step that stays exact in float.
        case TYPE_POINT_2D: p.setPoint2D(Point2f{1.5f, -2.25f - float(k)}); break;
        default: break;
        }
    }
}

// Parameters are paired by position, and the key and type must agree; values are compared exactly,
// which works only because changeParameters picks values that survive the text form.
void expectSameParameters(const ImageEffect& a, const ImageEffect& b)
{
    const std::vector<TWParameter>& pa = *a.parameters();
    const std::vector<TWParameter>& pb = *b.parameters();
    ASSERT_EQ(pa.size(), pb.size()) << a.typeId();
    for (size_t i = 0; i < pa.size(); ++i) {
        const TWParameter& x = pa[i];
        const TWParameter& y = pb[i];
        // The trace adds the type id and key to every failure raised inside this iteration.
        SCOPED_TRACE(std::to_string(a.typeId()) + " " + x.key);
        ASSERT_EQ(x.key, y.key);
        ASSERT_EQ(x.getType(), y.getType());
        switch (x.getType()) {
        case TYPE_BOOL: EXPECT_EQ(x.getBool(), y.getBool()); break;
        case TYPE_INT: EXPECT_EQ(x.getInt(), y.getInt()); break;
        case TYPE_DOUBLE: EXPECT_EQ(x.getDouble(), y.getDouble()); break;
        case TYPE_COLOR_LIST: {
            const auto& cx = x.getColorList().colors;
            const auto& cy = y.getColorList().colors;
            ASSERT_EQ(cx.size(), cy.size());
            for (size_t c = 0; c < cx.size(); ++c) {
                EXPECT_EQ(cx[c].r, cy[c].r);
                EXPECT_EQ(cx[c].g, cy[c].g);
                EXPECT_EQ(cx[c].b, cy[c].b);
                EXPECT_EQ(cx[c].a, cy[c].a);
            }
            break;
        }
        case TYPE_CHOICE: EXPECT_EQ(x.getChoice(), y.getChoice()); break;
        case TYPE_POINT_2D:
            EXPECT_EQ(x.getPoint2D().x, y.getPoint2D().x);
            EXPECT_EQ(x.getPoint2D().y, y.getPoint2D().y);
            break;
        default: break;
        }
    }
}

// Copies an initializer list into a TWArray, in order.
TWArray<TWRGBColor> colours(std::initializer_list<TWRGBColor> list)
{
    TWArray<TWRGBColor> out;
    for (const TWRGBColor& c : list)
        out.append(c);
    return out;
}

void expectSameColours(const TWArray<TWRGBColor>& a, const TWArray<TWRGBColor>& b)
{
    ASSERT_EQ(a.count(), b.count());
    for (int i = 0; i < a.count(); ++i)
        EXPECT_EQ(*a.at(i), *b.at(i)) << i;
}

// Pointers to the particle float fields in one fixed order; changeFields writes through them and
// expectSameFields compares through them, so index i names the same field on both effects.
std::vector<float*> particleFloats(ImageEffectParticles& p)
{
    return {&p.pDirectionRange,
            &p.pSpeed,
            &p.pSpeedRange,
            &p.pScaleStartRange,
            &p.pScaleSpeed,
            &p.pScaleSpeedRange,
            &p.pRotationStartRange,
            &p.pRotationSpeed,
            &p.pRotationSpeedRange,
            &p.pLifetime,
            &p.pStartTime,
            &p.pEmitterRandomness,
            &p.pWobbleWidth,
            &p.pWobbleSpeed,
            &p.pWobbleRandomness,
            &p.pFlickerOnTime,
            &p.pFlickerOffTime,
            &p.pFlickerRandomness,
            &p.pOpacitySpeed,
            &p.pOpacityStartAmt,
            &p.pOpacityStartAmtRange,
            &p.pOpacityDelayTime,
            &p.pOpacityDelayRange};
}

// Sets every plain field of the field classes to a value other than its default.
void changeFields(ImageEffect& e)
{
    if (auto* fx = dynamic_cast<ImageEffectRestrictPalette*>(&e)) {
        // The 1.5f red and the low alpha check that fractional and non-opaque components survive
        // the write.
        fx->setMainColors(colours({{10, 20, 30, 255}, {1.5f, 2, 3, 4}}));
        fx->setRemapColors(colours({{40, 50, 60, 70}}));
        fx->setDoRemap(1);
    } else if (auto* fx = dynamic_cast<ImageEffectAutoGradation*>(&e)) {
        fx->setColors(TWRGBColor(1, 2, 3, 255), TWRGBColor(4, 5, 6, 128));
        fx->setLevels(7);
    } else if (auto* fx = dynamic_cast<ImageEffectAutoColor*>(&e)) {
        fx->setLevels(9);
    } else if (auto* fx = dynamic_cast<ImageEffectDither*>(&e)) {
        fx->setColors(colours({{255, 0, 0, 255}, {0, 0, 255, 127.5f}}));
        fx->setStyle(DITHER_STYLE_63);
        fx->setRelative(true);
    } else if (auto* fx = dynamic_cast<ImageEffectNoise*>(&e)) {
        fx->setColors(colours({{9, 8, 7, 6}}));
        fx->setDensity(0.375f);
        fx->setMix(0.625f);
    } else if (auto* fx = dynamic_cast<ImageEffectParticles*>(&e)) {
        // Every setting gets its own value, so a key read into the wrong field shows.
        float v = 0.5f;
        // The values rise in quarter steps from 0.5 to 6.0 across the 23 fields, all exact in
        // float.
        for (float* f : particleFloats(*fx)) {
            *f = v;
            v += 0.25f;
        }
        fx->pDirection = Point2f{-0.5f, 0.75f};
        fx->pNumParticles = 77;
        fx->pRandomSeed = 123456789;  // more digits than a float holds
        fx->pParticleType = PARTICLE_TYPE_BURST;
    } else if (auto* fx = dynamic_cast<ImageEffectAnimateTransform*>(&e)) {
        fx->direction = Point2f{0.25f, -1.5f};
        fx->speed = 12.5f;
        fx->rotationSpeed = -90.0f;
        fx->scaleSpeed = 1.75f;
        fx->duration = 2.5f;
        fx->repeatType = ANIMATE_REPEAT_PING_PONG;
    } else if (auto* fx = dynamic_cast<ImageEffectText*>(&e)) {
        fx->setFontSize(80.5f);
        fx->setLineHeight(1.25f);
        fx->setOpacity(0.5f);
        fx->setAlignment(TEXT_ALIGN_MIDDLE_RIGHT);
        const float rgba[4] = {255, 0, 127, 255};
        fx->setColor(rgba);
        // Holds a newline, a two-byte UTF-8 sequence, an ampersand, angle brackets and double
        // quotes, so both escaping on write and unescaping on read are exercised.
        fx->setDisplayText("Zwei\nZeilen \xC3\xA4 & <b> \"q\"");
        // With at least two fonts installed, the last one is chosen so the font index is not the
        // first; with one font the name is left as it is.
        if (fx->fontNames.count() > 1)
            fx->setFontName(*fx->fontNames.at(fx->fontNames.count() - 1));
        fx->setAntiAliasing(true);
    }
}

// Checks the same fields changeFields sets; the first class that a matches decides which fields
// are compared, and b must be of that class too.
void expectSameFields(const ImageEffect& a, const ImageEffect& b)
{
    SCOPED_TRACE(a.typeId());
    if (auto* x = dynamic_cast<const ImageEffectRestrictPalette*>(&a)) {
        auto* y = dynamic_cast<const ImageEffectRestrictPalette*>(&b);
        ASSERT_NE(y, nullptr);
        expectSameColours(x->mainColors, y->mainColors);
        expectSameColours(x->remapColors, y->remapColors);
        EXPECT_EQ(x->doRemap, y->doRemap);
    } else if (auto* x = dynamic_cast<const ImageEffectAutoGradation*>(&a)) {
        auto* y = dynamic_cast<const ImageEffectAutoGradation*>(&b);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(x->firstColor, y->firstColor);
        EXPECT_EQ(x->secondColor, y->secondColor);
        EXPECT_EQ(x->levels, y->levels);
    } else if (auto* x = dynamic_cast<const ImageEffectAutoColor*>(&a)) {
        auto* y = dynamic_cast<const ImageEffectAutoColor*>(&b);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(x->levels, y->levels);
    } else if (auto* x = dynamic_cast<const ImageEffectDither*>(&a)) {
        auto* y = dynamic_cast<const ImageEffectDither*>(&b);
        ASSERT_NE(y, nullptr);
        expectSameColours(x->colors, y->colors);
        EXPECT_EQ(x->style, y->style);
        EXPECT_EQ(x->isRelative, y->isRelative);
    } else if (auto* x = dynamic_cast<const ImageEffectNoise*>(&a)) {
        auto* y = dynamic_cast<const ImageEffectNoise*>(&b);
        ASSERT_NE(y, nullptr);
        expectSameColours(x->colors, y->colors);
        EXPECT_EQ(x->density, y->density);
        EXPECT_EQ(x->mix, y->mix);
    } else if (auto* x = dynamic_cast<const ImageEffectParticles*>(&a)) {
        auto* y = dynamic_cast<const ImageEffectParticles*>(&b);
        ASSERT_NE(y, nullptr);
        // particleFloats takes a non-const reference; the pointers are only read here.
        const std::vector<float*> fx = particleFloats(const_cast<ImageEffectParticles&>(*x));
        const std::vector<float*> fy = particleFloats(const_cast<ImageEffectParticles&>(*y));
        for (size_t i = 0; i < fx.size(); ++i)
            EXPECT_EQ(*fx[i], *fy[i]) << i;
        EXPECT_EQ(x->pDirection.x, y->pDirection.x);
        EXPECT_EQ(x->pDirection.y, y->pDirection.y);
        EXPECT_EQ(x->pNumParticles, y->pNumParticles);
        EXPECT_EQ(x->pRandomSeed, y->pRandomSeed);
        EXPECT_EQ(x->pParticleType, y->pParticleType);
    } else if (auto* x = dynamic_cast<const ImageEffectAnimateTransform*>(&a)) {
        auto* y = dynamic_cast<const ImageEffectAnimateTransform*>(&b);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(x->direction.x, y->direction.x);
        EXPECT_EQ(x->direction.y, y->direction.y);
        EXPECT_EQ(x->speed, y->speed);
        EXPECT_EQ(x->rotationSpeed, y->rotationSpeed);
        EXPECT_EQ(x->scaleSpeed, y->scaleSpeed);
        EXPECT_EQ(x->duration, y->duration);
        EXPECT_EQ(x->repeatType, y->repeatType);
    } else if (auto* x = dynamic_cast<const ImageEffectText*>(&a)) {
        auto* y = dynamic_cast<const ImageEffectText*>(&b);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(x->fontSize, y->fontSize);
        EXPECT_EQ(x->lineHeight, y->lineHeight);
        EXPECT_EQ(x->opacity, y->opacity);
        EXPECT_EQ(x->alignment, y->alignment);
        // The colour passes the panel's 0..255 scale, which is not exactly 1 / 255: it may move
        // by a float step, never by a sample.
        EXPECT_NEAR(x->textColor.r, y->textColor.r, 1e-7);
        EXPECT_NEAR(x->textColor.g, y->textColor.g, 1e-7);
        EXPECT_NEAR(x->textColor.b, y->textColor.b, 1e-7);
        EXPECT_EQ(std::trunc(x->textColor.b * 255.0), std::trunc(y->textColor.b * 255.0));
        // The text colour's alpha is always expected to read back as 1.0, whatever was written.
        EXPECT_EQ(y->textColor.a, 1.0);
        EXPECT_EQ(x->displayText, y->displayText);
        EXPECT_EQ(x->fontIndex, y->fontIndex);
        EXPECT_EQ(x->antiAliasing, y->antiAliasing);
    }
}

// Every registered type is changed away from its defaults, written and read back; type, version,
// display name, parameters and plain fields must all survive.
TEST_F(EffectXml, EveryEffectTypeRoundTripsWithItsValuesAndVersion)
{
    ASSERT_GT(effectPrototypes.count(), 0);
    for (int i = 0; i < effectPrototypes.count(); ++i) {
        const int type = (*effectPrototypes.at(i))->typeId();
        SCOPED_TRACE(type);
        std::unique_ptr<ImageEffect> e(clonePrototype(type));
        ASSERT_NE(e, nullptr);
        changeParameters(*e);
        changeFields(*e);
        e->enabled = true;
        std::unique_ptr<ImageEffect> back = roundTrip(*e);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->typeId(), type);
        EXPECT_EQ(back->version(), e->version());
        EXPECT_STREQ(back->displayName(), e->displayName());
        expectSameParameters(*e, *back);
        expectSameFields(*e, *back);
    }
}

TEST_F(EffectXml, ElementAttributesAndGlowText)
{
    // Type 19 is the glow; the colour (0.5, 1, 0, 1) is written on the 0..255 scale as 127.5, 255,
    // 0, 255.
    std::unique_ptr<ImageEffect> glow(clonePrototype(19));
    glow->enabled = true;
    (*glow->parameters())[ImageEffectGlow::COLOR].setColorList({ColorRGBAd{0.5, 1.0, 0.0, 1.0}});
    XmlElement layer;
    layer.tag = "layer";
    writeEffectElement(*glow, layer, nullptr, "", "image_", "");
    // Pins the exact text: attribute order enabled, type, name, version; two-space indentation;
    // six decimals; and integer and choice parameters written as float elements (radius 5 as
    // 5.000000, style 0 as 0.000000).
    EXPECT_EQ(xmlText(layer),
              "<layer>\n"
              "  <effect enabled=\"1\" type=\"19\" name=\"Glow\" version=\"1\">\n"
              "    <colorlist name=\"color\">\n"
              "      <color R=\"127.500000\" G=\"255.000000\" B=\"0.000000\" A=\"255.000000\"></color>\n"
              "    </colorlist>\n"
              "    <float name=\"radius\" value=\"5.000000\"></float>\n"
              "    <float name=\"divisions\" value=\"0.500000\"></float>\n"
              "    <float name=\"opacity\" value=\"0.500000\"></float>\n"
              "    <float name=\"falloff\" value=\"1.000000\"></float>\n"
              "    <float name=\"style\" value=\"0.000000\"></float>\n"
              "  </effect>\n"
              "</layer>\n");
    // Type 1 is cloned without enabling, so enabled="0"; an effect without parameters is written
    // as an empty element.
    std::unique_ptr<ImageEffect> alpha(clonePrototype(1));
    XmlElement other;
    other.tag = "layer";
    writeEffectElement(*alpha, other, nullptr, "", "image_", "");
    EXPECT_EQ(xmlText(other), "<layer>\n  <effect enabled=\"0\" type=\"1\" name=\"Disable Partial Alpha\" "
                              "version=\"1\"></effect>\n</layer>\n");
}

TEST_F(EffectXml, UnknownTypesYieldNoEffect)
{
    // Covers ids with no registered class, a missing attribute, non-numeric text, negative
    // numbers, a fraction, trailing characters and a value past 32 bits; each must yield null.
    for (const char* xml : {"<effect type=\"15\"/>", "<effect type=\"0\"/>", "<effect type=\"26\"/>", "<effect/>",
                            "<effect type=\"glow\"/>", "<effect type=\"-19\"/>", "<effect type=\"999\"/>",
                            "<effect type=\"-5\"/>", "<effect type=\"NaN\"/>", "<effect type=\"1e10\"/>",
                            "<effect type=\"19.5\"/>", "<effect type=\"19x\"/>", "<effect type=\"4294967315\"/>"}) {
        EXPECT_EQ(readEffectElement(parseElement(xml), "/tmp/"), nullptr) << xml;
    }
}

TEST_F(EffectXml, MissingChildrenKeepThePrototypeDefaults)
{
    // Only the type and the enabled flag are given, so every parameter must equal the prototype's.
    std::unique_ptr<ImageEffect> glow(readEffectElement(parseElement("<effect type=\"19\" enabled=\"1\"/>"), ""));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->typeId(), 19);
    EXPECT_EQ(glow->version(), 1);
    expectSameParameters(*findEffectPrototype(19), *glow);
    // Parameter effects come as the prototype made them; the caller sets the flag.
    EXPECT_FALSE(glow->enabled);
    // Field effects are made anew and enabled.
    std::unique_ptr<ImageEffect> alpha(readEffectElement(parseElement("<effect type=\"1\"/>"), ""));
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(alpha->enabled);
}

// Integers are truncated toward zero and kept as stored (a radius of 0 is no glow, not the
// smallest one); choices are kept within their options.
TEST_F(EffectXml, StoredNumbersAreTruncatedAndChoicesClamped)
{
    // The radius and style text as stored, and the integer and choice the reader is expected to
    // make of them.
    struct Case {
        const char* radius;
        const char* style;
        int expectedRadius;
        int expectedStyle;
    } cases[] = {
        {"3.9", "0.999999", 3, 0},  {"2", "1", 2, 1},
        {"0", "0", 0, 0},           {"-7.9", "99", -7, 1},  // below the radius' editing minimum; past the last style
        {"1e30", "-3", INT_MAX, 0}, {"nan", "nan", 0, 0},
    };
    // The glow element with its radius and style children.
    for (const Case& c : cases) {
        const std::string xml = std::string("<effect type=\"19\"><float name=\"radius\" value=\"") + c.radius +
                                "\"/><float name=\"style\" value=\"" + c.style + "\"/></effect>";
        std::unique_ptr<ImageEffect> e(readEffectElement(parseElement(xml), ""));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ((*e->parameters())[ImageEffectGlow::RADIUS].getInt(), c.expectedRadius) << c.radius;
        EXPECT_EQ((*e->parameters())[ImageEffectGlow::STYLE].getChoice(), c.expectedStyle) << c.style;
    }
    // A choice of three options stored as 2.999999 reads as 2.
    std::unique_ptr<ImageEffect> outline(clonePrototype(3));
    ASSERT_NE(outline, nullptr);
    const TWParameter* styleParam = outline->findParameter("style");
    ASSERT_NE(styleParam, nullptr);
    // The outline style needs at least three options, so choice 2 is a valid result.
    ASSERT_GE(styleParam->getChoiceOptions().size(), 3u);
    std::unique_ptr<ImageEffect> read(
        readEffectElement(parseElement("<effect type=\"3\"><float name=\"style\" value=\"2.999999\"/></effect>"), ""));
    EXPECT_EQ(read->findParameter("style")->getChoice(), 2);
}

// "Radius" differs from the key only in case and is ignored, so the radius stays 5; the boolean
// named opacity is read by the double reader and gives 0.0; the child without a name matches
// nothing.
TEST_F(EffectXml, ChildrenMatchByNameOnly)
{
    // The value reader is chosen by the parameter; a child of another kind gives its neutral value.
    std::unique_ptr<ImageEffect> e(readEffectElement(
        parseElement("<effect type=\"19\"><boolean name=\"opacity\" value=\"1\"/><float name=\"Radius\" "
                     "value=\"9\"/><float name=\"divisions\" value=\"0.75\"/><float value=\"3\"/></effect>"),
        ""));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((*e->parameters())[ImageEffectGlow::OPACITY].getDouble(), 0.0);
    EXPECT_EQ((*e->parameters())[ImageEffectGlow::RADIUS].getInt(), 5);
    EXPECT_EQ((*e->parameters())[ImageEffectGlow::DIVISIONS].getDouble(), 0.75);
}

TEST_F(EffectXml, ShadowVersion1IsUpgraded)
{
    // Type 20 at version 1: the direction's y is negated on reading (0.8 becomes -0.8) and the
    // effect is upgraded to version 2.
    std::unique_ptr<ImageEffect> e(readEffectElement(
        parseElement("<effect type=\"20\" version=\"1\"><point2d name=\"direction\" x=\"0.6\" y=\"0.8\"/>"
                     "</effect>"),
        ""));
    ASSERT_NE(e, nullptr);
    const Point2f d = e->findParameter("direction")->getPoint2D();
    EXPECT_EQ(d.x, 0.6f);
    EXPECT_EQ(d.y, -0.8f);
    EXPECT_EQ(e->version(), 2);

    // A missing version counts as version 1.
    std::unique_ptr<ImageEffect> old(readEffectElement(
        parseElement("<effect type=\"20\"><point2d name=\"direction\" x=\"0\" y=\"1\"/></effect>"), ""));
    EXPECT_EQ(old->findParameter("direction")->getPoint2D().y, -1.0f);

    // The current version is read as it is.
    std::unique_ptr<ImageEffect> current(readEffectElement(
        parseElement("<effect type=\"20\" version=\"2\"><point2d name=\"direction\" x=\"0\" y=\"1\"/></effect>"), ""));
    EXPECT_EQ(current->findParameter("direction")->getPoint2D().y, 1.0f);
}

TEST_F(EffectXml, MirrorVersion1KeepsItsOwnParameters)
{
    // A version-1 mirror keeps its legacy display name, a single axis parameter with the version-1
    // axis names, and the stored axis value of 3.
    std::unique_ptr<ImageEffect> e(
        readEffectElement(parseElement("<effect type=\"5\" version=\"1\"><float name=\"axis\" value=\"3\"/>"
                                       "<float name=\"offset\" value=\"9\"/></effect>"),
                          ""));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->version(), 1);
    EXPECT_STREQ(e->displayName(), "Mirror (Legacy)");
    ASSERT_EQ(e->parameters()->size(), 1u);  // version 1 has no offset
    const TWParameter& axis = (*e->parameters())[0];
    EXPECT_EQ(axis.getChoiceOptions(), mirrorAxisNamesV1());
    EXPECT_EQ(axis.getChoice(), 3);

    // Written again it stays a version-1 mirror.
    std::unique_ptr<ImageEffect> again = roundTrip(*e);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->version(), 1);
    expectSameParameters(*e, *again);

    // Version 2 is the current one.
    std::unique_ptr<ImageEffect> current(readEffectElement(
        parseElement("<effect type=\"5\" version=\"2\"><float name=\"offset\" value=\"-4\"/></effect>"), ""));
    EXPECT_EQ(current->version(), 2);
    EXPECT_EQ(current->findParameter("offset")->getInt(), -4);
}

TEST_F(EffectXml, AnimatedTransformFromOlderFiles)
{
    // Files written before the cycle was stored keep the constructor's cycle.
    std::unique_ptr<ImageEffect> e(
        readEffectElement(parseElement("<effect type=\"24\"><point2d name=\"direction\" x=\"0\" y=\"2\"/>"
                                       "<float name=\"speed\" value=\"3\"/></effect>"),
                          ""));
    // The effect is read with only direction and speed set; duration, repeat type and scale speed
    // keep the values the constructor gave them.
    auto* fx = dynamic_cast<ImageEffectAnimateTransform*>(e.get());
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->direction.y, 2.0f);
    EXPECT_EQ(fx->speed, 3.0f);
    EXPECT_EQ(fx->duration, 0.0f);
    EXPECT_EQ(fx->repeatType, ANIMATE_REPEAT_LOOP);
    EXPECT_EQ(fx->scaleSpeed, 1.0f);

    // A repeat type of 7 lies past the known values and reads as ping-pong; a particle type of -2
    // reads as field, and a count of -50 as 0.
    std::unique_ptr<ImageEffect> damaged(
        readEffectElement(parseElement("<effect type=\"24\"><float name=\"repeatType\" value=\"7\"/></effect>"), ""));
    EXPECT_EQ(dynamic_cast<ImageEffectAnimateTransform*>(damaged.get())->repeatType, ANIMATE_REPEAT_PING_PONG);
    std::unique_ptr<ImageEffect> particles(
        readEffectElement(parseElement("<effect type=\"17\"><float name=\"pParticleType\" value=\"-2\"/>"
                                       "<float name=\"pNumParticles\" value=\"-50\"/></effect>"),
                          ""));
    auto* p = dynamic_cast<ImageEffectParticles*>(particles.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pParticleType, PARTICLE_TYPE_FIELD);
    EXPECT_EQ(p->pNumParticles, 0);
}

TEST_F(EffectXml, GradientVersion1IsUpgraded)
{
    // A version-1 gradient stores a count of steps; the upgrade turns it into a slider value that
    // maps back to that same count.
    std::unique_ptr<ImageEffect> e(readEffectElement(
        parseElement("<effect type=\"16\" version=\"1\"><float name=\"steps\" value=\"5\"/></effect>"), ""));
    ASSERT_NE(e, nullptr);
    auto* gradient = dynamic_cast<ImageEffectGradient*>(e.get());
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(e->version(), 2);
    // The slider value that maps back to 5 intermediate colours: (5 / 1000)^(1/4).
    const double steps = e->findParameter("steps")->getDouble();
    EXPECT_NEAR(steps, 0.26591479484724945, 1e-12);
    EXPECT_EQ(gradient->stepCount(steps), 5);

    // Written again it stays a version-2 gradient of 5 colours per pair.
    std::unique_ptr<ImageEffect> again = roundTrip(*e);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->version(), 2);
    // The tolerance allows for the six decimals "%f" keeps; the step count must still come back as
    // 5.
    EXPECT_NEAR(again->findParameter("steps")->getDouble(), steps, 1e-6);
    EXPECT_EQ(gradient->stepCount(again->findParameter("steps")->getDouble()), 5);
}

TEST_F(EffectXml, RestrictPaletteAndGradationLists)
{
    // An empty main colour list empties the list, while the remap list, absent from the element,
    // keeps its single default colour.
    std::unique_ptr<ImageEffect> e(readEffectElement(
        parseElement("<effect type=\"2\"><colorlist name=\"maincolors\"/><boolean name=\"doremap\" value=\"1\"/>"
                     "</effect>"),
        ""));
    auto* palette = dynamic_cast<ImageEffectRestrictPalette*>(e.get());
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->mainColors.count(), 0);
    EXPECT_EQ(palette->remapColors.count(), 1);  // untouched default
    EXPECT_EQ(palette->doRemap, 1);

    // A one-colour list leaves both gradation colours at their defaults, and a level of 99 is
    // clamped to 16.
    std::unique_ptr<ImageEffect> g(readEffectElement(
        parseElement("<effect type=\"6\"><colorlist name=\"colors\"><color R=\"1\" G=\"2\" B=\"3\" A=\"4\"/>"
                     "</colorlist><float name=\"levels\" value=\"99\"/></effect>"),
        ""));
    auto* gradation = dynamic_cast<ImageEffectAutoGradation*>(g.get());
    ASSERT_NE(gradation, nullptr);
    const ImageEffectAutoGradation defaults(false);
    EXPECT_EQ(gradation->firstColor, defaults.firstColor);
    EXPECT_EQ(gradation->secondColor, defaults.secondColor);
    EXPECT_EQ(gradation->levels, 16);  // clamped by the class
}

// A 3 x 2 pattern with black colour and six alphas, 0 and 255 among them, laid out row by row (i %
// 3, i / 3), so any change to alpha on the round trip shows.
IntImage patternImage()
{
    IntImage img(3, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint8_t alphas[6] = {0, 255, 17, 200, 255, 0};
    for (int i = 0; i < 6; ++i) {
        const uint8_t px[4] = {0, 0, 0, alphas[i]};
        img.setPixel8(i % 3, i / 3, px);
    }
    return img;
}

TEST_F(EffectXml, DitherCustomPatternIsStoredBesideTheDocument)
{
    // The temporary folder is where the pattern file is written and later read from.
    TestTempDir dir;
    std::unique_ptr<ImageEffect> e(clonePrototype(11));
    auto* dither = dynamic_cast<ImageEffectDither*>(e.get());
    ASSERT_NE(dither, nullptr);
    dither->setStyle(DITHER_STYLE_CUSTOM);
    dither->setCustomImage(patternImage());

    XmlElement layer;
    int counter = 4;
    // Each write with a counter names the file after the counter and then increments it: 4 gives
    // image_4, 5 gives image_5, and the counter ends at 6.
    writeEffectElement(*dither, layer, &counter, dir.path(), "image_", "");
    writeEffectElement(*dither, layer, &counter, dir.path(), "image_", "");
    EXPECT_EQ(counter, 6);
    ASSERT_EQ(layer.childCount(), 2);
    EXPECT_EQ(layer.child(0)->attribute("customimage", ""), "image_4.cbiz");
    EXPECT_EQ(layer.child(1)->attribute("customimage", ""), "image_5.cbiz");
    // The attribute follows the children's values; without a counter the name ends in 0.
    EXPECT_EQ(layer.child(0)->attributeNames.back(), "customimage");
    // Without a counter the name ends in 0.
    writeEffectElement(*dither, layer, nullptr, dir.path(), "image_", "");
    EXPECT_EQ(layer.child(2)->attribute("customimage", ""), "image_0.cbiz");

    // Reading the second element loads image_5.cbiz from the same folder.
    std::unique_ptr<ImageEffect> back(readEffectElement(*layer.child(1), dir.path()));
    auto* read = dynamic_cast<ImageEffectDither*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->style, DITHER_STYLE_CUSTOM);
    ASSERT_EQ(read->customPattern.getWidth(), 3);
    ASSERT_EQ(read->customPattern.getHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t a[4], b[4];
            dither->customPattern.getPixel8(x, y, a);
            read->customPattern.getPixel8(x, y, b);
            EXPECT_EQ(a[3], b[3]) << x << "," << y;
        }
}

TEST_F(EffectXml, DitherPatternNamesCannotLeaveTheFolder)
{
    // The pattern is written into the outer folder and read with the inner doc/ folder, so
    // "../image_0.cbiz" names a file that really exists.
    TestTempDir outer;
    const std::string inner = outer.path() + "doc/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(inner)));
    std::unique_ptr<ImageEffect> e(clonePrototype(11));
    auto* dither = dynamic_cast<ImageEffectDither*>(e.get());
    dither->setStyle(DITHER_STYLE_CUSTOM);
    dither->setCustomImage(patternImage());
    XmlElement layer;
    int counter = 0;
    // The pattern lies one folder above the document's folder.
    writeEffectElement(*dither, layer, &counter, outer.path(), "image_", "");
    ASSERT_EQ(layer.child(0)->attribute("customimage", ""), "image_0.cbiz");
    // A parent-relative name, an empty name, an absolute path and a backslash parent path: none of
    // them may load a pattern.
    for (const char* name : {"../image_0.cbiz", "", "/etc/passwd", "..\\image_0.cbiz"}) {
        XmlElement element = *layer.child(0);
        element.setAttribute("customimage", name);
        std::unique_ptr<ImageEffect> back(readEffectElement(element, inner));
        auto* read = dynamic_cast<ImageEffectDither*>(back.get());
        ASSERT_NE(read, nullptr);
        EXPECT_FALSE(read->customPattern.hasData()) << name;
    }
    // A stored style outside the known ones is clamped.
    std::unique_ptr<ImageEffect> odd(
        readEffectElement(parseElement("<effect type=\"11\"><float name=\"style\" value=\"1000\"/></effect>"), inner));
    EXPECT_EQ(dynamic_cast<ImageEffectDither*>(odd.get())->style, DITHER_STYLE_CHOOSE_FILE);
}

namespace {

// The element the pattern tests read; its stored style reads as the custom style, as the checks
// below expect, and it names image_0.cbiz in whatever folder is given.
const char* const kCustomDither =
    "<effect type=\"11\" enabled=\"1\" customimage=\"image_0.cbiz\"><float name=\"style\" value=\"6\"/></effect>";

// Reads a custom dither of the folder's image_0.cbiz in this (fresh) process and exits: 0 when it
// got no pattern and the most memory the process held grew by less than 64 MiB.
void readPatternMeasured(const std::string& folder)
{
    // ru_maxrss is the peak resident size so far, taken here as kilobytes, so the difference
    // divided by 1024 is the growth in MiB caused by this read.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::unique_ptr<ImageEffect> e(readEffectElement(parseElement(kCustomDither), folder));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto* d = dynamic_cast<const ImageEffectDither*>(e.get());
    const long grewMiB = (after.ru_maxrss - before.ru_maxrss) / 1024;
    // The printed line is matched by the "pattern 0" expectation of EXPECT_EXIT.
    std::fprintf(stderr, "pattern %d, peak grew by %ld MiB\n", d && d->customPattern.hasData() ? 1 : 0, grewMiB);
    std::fflush(stderr);
    // _Exit skips destructors and exit handlers, so the exit status alone carries the verdict: 0
    // only when no pattern was loaded and the peak grew by less than 64 MiB.
    std::_Exit(d && !d->customPattern.hasData() && grewMiB < 64 ? 0 : 1);
}

}  // namespace

// A custom pattern is refused by the size its file declares, before anything is decoded (a 33 KB
// file may declare 16384 x 16384, which was decoded whole: 2 GB and 19 s), at the limit and one
// pixel past it along either side; one that is read is charged to the budget of its file, exactly.
TEST_F(EffectXml, DitherPatternsAreRefusedByTheSizeTheyDeclare)
{
    // Every case that is read has at most 4194304 pixels (2048 x 2048 = 4096 x 1024), and every
    // refused case has more, e.g. 4097 x 1024 = 4195328 or 4194305 x 1.
    const struct {
        int width, height;
        bool read;
    } cases[] = {
        {2048, 2048, true},  {2049, 2048, false}, {2048, 2049, false},   {4096, 1024, true},
        {4097, 1024, false}, {4194305, 1, false}, {16384, 16384, false},
    };
    for (const auto& c : cases) {
        TestTempDir dir;
        // Each file is a compressed image that declares the case's size and holds one dot at (0,
        // 0).
        writeFileBytes(dir.file("image_0.cbiz"),
                       rawsupport::compressedDots(c.width, c.height, rawsupport::Dots{{{0, 0}}}));
        std::unique_ptr<ImageEffect> e(readEffectElement(parseElement(kCustomDither), dir.path()));
        const auto* d = dynamic_cast<const ImageEffectDither*>(e.get());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->style, DITHER_STYLE_CUSTOM);
        ASSERT_EQ(d->customPattern.hasData(), c.read) << c.width << " x " << c.height;
        if (c.read) {
            EXPECT_EQ(d->customPattern.getWidth(), c.width);
            EXPECT_EQ(d->customPattern.getHeight(), c.height);
        }
    }
    // The pattern's image and the work of reading it, charged at the budget's edge.
    TestTempDir dir;
    writeFileBytes(dir.file("image_0.cbiz"), rawsupport::compressedDots(64, 32, rawsupport::Dots{{{3, 4}}}));
    // A 64 x 32 RGBA pattern takes 8192 bytes once decoded; the work budget is 20 more, 8212, and
    // the budgets below sit exactly at these values or one below.
    const long long image = 64 * 32 * 4, work = 20 + image;
    const struct {
        long long memory, work;
        bool read;
    } budgets[] = {{image, work, true}, {image - 1, work, false}, {image, work - 1, false}};
    for (const auto& b : budgets) {
        DocumentImageBudget limits;
        limits.memory = b.memory;
        limits.work = b.work;
        // The budget object counts what is charged against the limits and reports whether anything
        // was refused.
        ImageBudgetLeft budget(limits);
        EffectImageSource images;
        images.folder = dir.path();
        images.budget = &budget;
        std::unique_ptr<ImageEffect> e(readEffectElement(parseElement(kCustomDither), images));
        const auto* d = dynamic_cast<const ImageEffectDither*>(e.get());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->customPattern.hasData(), b.read) << b.memory << " " << b.work;
        EXPECT_EQ(budget.refused(), !b.read) << b.memory << " " << b.work;
    }
    // A file of 8192 x 8192 (256 MiB once decoded) is never decoded: measured in a fresh process.
    TestTempDir big;
    // 8192 x 8192 x 4 bytes is 256 MiB; EXPECT_EXIT runs the read in a child process, so the peak
    // it measures comes from this read alone.
    writeFileBytes(big.file("image_0.cbiz"), rawsupport::compressedDots(8192, 8192, rawsupport::Dots{{{0, 0}}}));
    EXPECT_EXIT(readPatternMeasured(big.path()), testing::ExitedWithCode(0), "pattern 0");
}

TEST_F(EffectXml, TextEffectElement)
{
    std::unique_ptr<ImageEffect> e(readEffectElement(
        parseElement("<effect type=\"18\"><colorlist name=\"color\"><color R=\"255\" G=\"0\" B=\"0\" A=\"17\"/>"
                     "</colorlist><string name=\"fontName\" value=\"No Such Font Regular\"/>"
                     "<float name=\"alignment\" value=\"42\"/><string name=\"displayText\" value=\"Hi\"/>"
                     "</effect>"),
        ""));
    auto* text = dynamic_cast<ImageEffectText*>(e.get());
    ASSERT_NE(text, nullptr);
    // Red 255 is scaled by the float factor 0.003921569f and compared exactly; the stored alpha of
    // 17 is dropped, so alpha is 1.0.
    EXPECT_EQ(text->textColor.r, double(255.0f * 0.003921569f));
    EXPECT_EQ(text->textColor.g, 0.0);
    EXPECT_EQ(text->textColor.a, 1.0);
    // An unknown font name gives index 0, and an alignment of 42 reads as top-left.
    EXPECT_EQ(text->fontIndex, 0);
    EXPECT_EQ(text->alignment, TEXT_ALIGN_TOP_LEFT);
    EXPECT_EQ(text->displayText, "Hi");

    // An empty colour list keeps the colour; the written colour has alpha 255.
    std::unique_ptr<ImageEffect> plain(
        readEffectElement(parseElement("<effect type=\"18\"><colorlist name=\"color\"/></effect>"), ""));
    EXPECT_EQ(dynamic_cast<ImageEffectText*>(plain.get())->textColor.r, 1.0);
    XmlElement layer;
    writeEffectElement(*plain, layer, nullptr, "", "image_", "");
    const XmlElement* list = layer.child(0)->child(0);
    ASSERT_EQ(list->tag, "colorlist");
    EXPECT_EQ(list->child(0)->attribute("A", ""), "255.000000");
}

TEST_F(EffectXml, TextFontNameSelectsAnInstalledFont)
{
    std::unique_ptr<ImageEffect> proto(clonePrototype(18));
    auto* t = dynamic_cast<ImageEffectText*>(proto.get());
    ASSERT_NE(t, nullptr);
    // With fewer than two installed fonts the name cannot pick a non-zero index, so the test is
    // skipped.
    if (t->fontNames.count() < 2)
        GTEST_SKIP() << "needs two installed fonts";
    // The second installed font's name must select index 1.
    const std::string name = t->fontNames.at(1)->c_str();
    std::unique_ptr<ImageEffect> e(readEffectElement(
        parseElement("<effect type=\"18\"><string name=\"fontName\" value=\"" + name + "\"/></effect>"), ""));
    EXPECT_EQ(dynamic_cast<ImageEffectText*>(e.get())->fontIndex, 1);
}

}  // namespace
