/*
 * Checks the ground-shadow effect: its type id, parameter list and cloning, then the exact pixels
 * it writes into 8-bit RGBA layers. Each case builds a 32 x 32 transparent layer with an opaque
 * block, sets one parameter on a fresh effect, applies it with no frame context and checks every
 * pixel. Pixels that were opaque must come out unchanged, pixels inside the expected rows of
 * shadow become black at the shadow's alpha, and every other pixel keeps its original bytes.
 * Further cases cover content composited over the shadow, the softening rings, inputs that change
 * nothing and the assertion on other pixel formats.
 */
#include "core/imageeffectgroundshadow.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// 32 x 32, transparent (5, 6, 7), with opaque content in rows 5..20 and the given columns.
IntImage layer(int firstColumn, int lastColumn)
{
    // The transparent background keeps a red of 5, so a pixel the effect left alone can be told
    // apart from one it wrote with red 0.
    IntImage img = fx::filled(32, 32, 5, 6, 7, 0);
    for (int y = 5; y <= 20; ++y)
        for (int x = firstColumn; x <= lastColumn; ++x)
            fx::set(img, x, y, 200, 10, 10, 255);
    return img;
}

using Spans = std::map<int, std::pair<int, int>>;  // row -> first and last shadow column

}  // namespace

TEST(GroundShadow, ClassAndParameters)
{
    ImageEffectGroundShadow g(true);
    EXPECT_EQ(g.typeId(), 25);
    EXPECT_EQ(g.version(), 1);
    const char* keys[] = {"opacity", "widthscale", "height", "offsetx", "offsety", "softradius"};
    // Only five defaults are listed because the sixth key, softradius, is an integer parameter and
    // is checked on its own below.
    const double defaults[] = {0.2, 0.5, 0.1, 0.5, 0.0};
    ASSERT_EQ(g.parameters()->size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ((*g.parameters())[size_t(i)].key, keys[i]);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ((*g.parameters())[size_t(i)].getDouble(), defaults[i]);
        EXPECT_EQ((*g.parameters())[size_t(i)].getDoubleLimits().max, 1.0);
        EXPECT_EQ((*g.parameters())[size_t(i)].uiHint, PARAM_HINT_SLIDER);
    }
    EXPECT_EQ(g.findParameter("softradius")->getInt(), 0);
    EXPECT_EQ(g.findParameter("softradius")->getIntLimits().min, 0);

    // A changed value and a disabled flag give the clone something to copy; a clone that fell back
    // to defaults or to enabled would fail the checks below.
    g.findParameter("height")->setDouble(0.3);
    g.setVersion(1);
    g.enabled = false;
    std::unique_ptr<ImageEffect> c(g.clone());
    EXPECT_EQ(c->typeId(), 25);
    EXPECT_FALSE(c->enabled);
    EXPECT_EQ(c->findParameter("height")->getDouble(), 0.3);
}

TEST(GroundShadow, RowsAndWidths)
{
    struct Case {
        const char* name;
        const char* key;
        double value;
        int first, last;  // content columns
        Spans spans;
    } cases[] = {
        {"defaults", "opacity", 0.2, 10, 19, {{29, {11, 18}}, {30, {10, 19}}, {31, {11, 18}}}},
        // factor 0.5: width 5, parity kept (4 -> 3)
        {"widthscale 0.25", "widthscale", 0.25, 10, 19, {{29, {13, 15}}, {30, {12, 16}}, {31, {13, 15}}}},
        // factor W / bw: the widest row spans the image
        {"widthscale 1", "widthscale", 1.0, 11, 20, {{29, {3, 28}}, {30, {0, 31}}, {31, {3, 28}}}},
        {"offsety 1", "offsety", 1.0, 10, 19, {{0, {11, 18}}, {1, {10, 19}}, {2, {11, 18}}}},
        {"offsetx 0.6", "offsetx", 0.6, 10, 19, {{29, {17, 24}}, {30, {16, 25}}, {31, {17, 24}}}},
        {"offsetx 0", "offsetx", 0.0, 10, 19, {}},  // one image width left, off the image
        {"offsetx 1", "offsetx", 1.0, 10, 19, {}},
        {"height 0", "height", 0.0, 10, 19, {{31, {10, 19}}}},
        // five rows: the outer rows' 7.45 keeps the widest row's parity as 6
        {"height 5/32",
         "height",
         0.15625,
         10,
         19,
         {{27, {12, 17}}, {28, {11, 18}}, {29, {10, 19}}, {30, {11, 18}}, {31, {12, 17}}}},
        {"widthscale 0", "widthscale", 0.0, 10, 19, {}},
    };
    for (const Case& c : cases) {
        IntImage img = layer(c.first, c.last);
        // The untouched copy decides which pixels were content, since apply writes into img
        // itself.
        const IntImage src = img;
        ImageEffectGroundShadow g(true);
        g.findParameter(c.key)->setDouble(c.value);
        g.apply(&img, nullptr);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint8_t* p = fx::px(img, x, y);
                // Opaque content is drawn over the shadow, so these pixels must keep their red 200
                // and full alpha.
                if (fx::alpha(src, x, y) == 255) {
                    EXPECT_EQ(p[0], 200) << c.name;
                    EXPECT_EQ(p[3], 255) << c.name;
                    continue;
                }
                // A row missing from spans, or an empty map as in the off-image cases, means no
                // shadow pixel anywhere on that row.
                auto span = c.spans.find(y);
                const bool shadow = span != c.spans.end() && x >= span->second.first && x <= span->second.second;
                if (shadow) {
                    EXPECT_EQ(p[0], 0) << c.name << " " << x << "," << y;
                    // The default opacity 0.2 of 255 gives the expected alpha of 51.
                    EXPECT_EQ(p[3], 51) << c.name << " " << x << "," << y;
                } else {
                    EXPECT_EQ(p[3], 0) << c.name << " " << x << "," << y;
                    EXPECT_EQ(p[0], 5) << c.name << " " << x << "," << y;
                }
            }
    }
}

TEST(GroundShadow, ContentIsCompositedOverTheShadow)
{
    IntImage img = layer(10, 19);
    fx::set(img, 15, 30, 200, 10, 10, 255);  // opaque: hides the shadow
    fx::set(img, 12, 30, 0, 0, 255, 128);    // half transparent: the shadow shows through
    ImageEffectGroundShadow g(true);
    g.findParameter("opacity")->setDouble(1.0);
    g.apply(&img, nullptr);
    EXPECT_EQ(fx::px(img, 15, 30)[0], 200);
    EXPECT_EQ(fx::alpha(img, 15, 30), 255);
    uint8_t want[4] = {0, 0, 0, 255};
    // The expected bytes are the half-transparent blue blended normally onto an opaque black
    // shadow pixel.
    blendNormal8(want, ColorRGBAd{0.0, 0.0, 1.0, 128.0 / 255.0});
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(fx::px(img, 12, 30)[k], want[k]) << k;
    EXPECT_EQ(fx::alpha(img, 13, 30), 255);  // plain shadow at full opacity
}

TEST(GroundShadow, SofteningGlowsAroundTheEllipse)
{
    // Radius t: a glow of opacity t / (t + 1) x 0.2 around the ellipse, one level per ring.
    struct Case {
        int radius;
        int ring1;  // alpha of a 4-neighbour of the ellipse
        int ring2;  // alpha two pixels out
    } cases[] = {{1, 25, 0}, {3, 38, 25}};
    for (const Case& c : cases) {
        IntImage img = layer(10, 19);
        ImageEffectGroundShadow g(true);
        g.findParameter("softradius")->setInt(c.radius);
        g.apply(&img, nullptr);
        // At (30, 30), far to the right of the ellipse, the glow must not reach.
        EXPECT_EQ(fx::alpha(img, 30, 30), 0) << c.radius;
        EXPECT_EQ(fx::alpha(img, 15, 30), 51) << c.radius;       // the ellipse itself
        // With radius 3 the first ring is 3/4 x 0.2 x 255 = 38.25, stored as 38, and the ring one
        // level lower is 2/4 x 0.2 x 255 = 25.5, stored as 25. Radius 1 gives 25 for the first
        // ring and nothing beyond it.
        EXPECT_EQ(fx::alpha(img, 11, 28), c.ring1) << c.radius;  // above row 29
        EXPECT_EQ(fx::alpha(img, 9, 30), c.ring1) << c.radius;
        EXPECT_EQ(fx::alpha(img, 20, 30), c.ring1) << c.radius;
        EXPECT_EQ(fx::alpha(img, 8, 30), c.ring2) << c.radius;
        EXPECT_EQ(fx::alpha(img, 14, 27), c.ring2) << c.radius;
        EXPECT_EQ(fx::px(img, 9, 30)[0], 0) << c.radius;  // black
    }
}

TEST(GroundShadow, NoContentOrDisabledChangesNothing)
{
    // A fully transparent layer has no content to cast a shadow from, whatever the width or
    // softening.
    for (double scale : {0.2, 0.5, 0.9}) {
        IntImage img = fx::filled(8, 8, 3, 4, 5, 0);
        const IntImage before = img;
        ImageEffectGroundShadow g(true);
        g.findParameter("widthscale")->setDouble(scale);
        g.findParameter("softradius")->setInt(3);
        g.apply(&img, nullptr);
        EXPECT_TRUE(fx::sameBytes(img, before)) << scale;
    }
    IntImage img = layer(10, 19);
    const IntImage before = img;
    ImageEffectGroundShadow off(false);
    off.apply(&img, nullptr);
    EXPECT_TRUE(fx::sameBytes(img, before));
}

TEST(GroundShadowDeathTest, OnlyEightBitRgba)
{
    ImageEffectGroundShadow g(true);
    IntImage deep(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    IntImage rgb(4, 4, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    // EXPECT_DEATH matches this text as a regular expression, so the parentheses are escaped.
    const char* text = "Assertion failed: img->getBitDepth\\(\\) == IntImage::INT_IMG_8 && "
                       "img->getPixelFormat\\(\\) == IntImage::INT_IMG_RGBA";
    EXPECT_DEATH(g.apply(&deep, nullptr), text);
    EXPECT_DEATH(g.apply(&rgb, nullptr), text);
}
