#include "core/imageeffectgradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace imageeffectgradient_test {

namespace {

void run(ImageEffect& e, IntImage& img)
{
    FrameContext ctx;
    e.apply(&img, &ctx);
}

void setAngle(ImageEffect& e, float x, float y)
{
    e.findParameter("angle")->setPoint2D(Point2f{x, y});
}

// A horizontal bar of opaque pixels on a transparent row above and below.
IntImage bar(int w)
{
    IntImage img = fx::filled(w, 3, 50, 60, 70, 0);
    for (int x = 0; x < w; ++x)
        fx::set(img, x, 1, 50, 60, 70, 255);
    return img;
}

}  // namespace

TEST(Gradient, ClassAndParameters)
{
    ImageEffectGradient g(true);
    EXPECT_EQ(g.typeId(), 16);
    EXPECT_EQ(g.version(), 2);
    const std::vector<TWParameter>& p = *g.parameters();
    ASSERT_EQ(p.size(), 6u);
    const char* keys[] = {"colors", "angle", "steps", "bias", "blend", "blendmode"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p[size_t(i)].key, keys[i]);
    EXPECT_EQ(g.colorsIndex, 0);
    EXPECT_EQ(g.angleIndex, 1);
    EXPECT_EQ(g.stepsIndex, 2);
    EXPECT_EQ(g.biasIndex, 3);
    EXPECT_EQ(g.blendIndex, 4);
    EXPECT_EQ(g.blendModeIndex, 5);
    EXPECT_EQ(p[2].getDouble(), 0.26591479778289795);
    EXPECT_EQ(p[2].getDoubleLimits().max, 1.0);
    EXPECT_EQ(p[3].getDoubleLimits().max, 2.0);
    EXPECT_EQ(p[1].uiHint, PARAM_HINT_UNIT_DIRECTION);
    EXPECT_EQ(p[1].getPoint2D().y, -0.70710677f);
    ASSERT_EQ(p[5].getChoiceOptions().size(), 12u);
    EXPECT_EQ(p[5].getChoiceOptions()[3], blendModeName(3));
    EXPECT_EQ(p[0].getColorList().colors.size(), 2u);

    // Step counts through the fourth-power mapping.
    EXPECT_EQ(g.stepCount(p[2].getDouble()), 5);
    EXPECT_EQ(g.stepCount(1.0), 1000);
    EXPECT_EQ(g.stepCount(0.0), 0);
    EXPECT_EQ(g.stepCount(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_GT(g.stepCount(1e30), 0);  // saturates instead of overflowing

    g.setVersion(1);
    g.stepsScale = 10.0f;
    std::unique_ptr<ImageEffect> copy(g.clone());
    auto* c = dynamic_cast<ImageEffectGradient*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->version(), 1);
    EXPECT_EQ(c->stepsScale, 10.0f);
    EXPECT_EQ(c->blendModeIndex, 5);
}

TEST(Gradient, DefaultsOnASevenPixelBar)
{
    // Red, five mixtures, black; direction (1, 0) puts black on the left and red on the right,
    // the mixtures from darkest to lightest between.
    IntImage img = bar(7);
    ImageEffectGradient g(true);
    setAngle(g, 1.0f, 0.0f);
    run(g, img);
    // Mixture k of red toward black is 255 (1 - k / 6), truncated.
    const int red[7] = {0, 42, 85, 127, 170, 212, 255};
    for (int x = 0; x < 7; ++x) {
        const uint8_t* p = fx::px(img, x, 1);
        EXPECT_EQ(p[0], red[x]) << x;
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], 255);
        EXPECT_EQ(fx::alpha(img, x, 0), 0);
        EXPECT_EQ(fx::px(img, x, 0)[0], 50);  // transparent pixels are never touched
    }
}

TEST(Gradient, DirectionAndStepsPlaceTheColours)
{
    // Three colours and no intermediate colours: a 5-pixel run takes positions 0, 1/4 .. 1 of a
    // 3-entry palette: m = trunc(3t + 1) -> 1, 1, 2, 3, 4 (clamped to 3); the entry is 3 - m.
    const ColorRGBAd list[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    struct Case {
        const char* name;
        float ax, ay;
        bool vertical;
        bool reversed;  // position along the direction runs against the pixel index
    };
    // The angle is y-up: (0, 1) points to the top row. A zero vector runs down the rows.
    const Case cases[] = {{"right", 1, 0, false, false},
                          {"left", -1, 0, false, true},
                          {"up", 0, 1, true, true},
                          {"down", 0, -1, true, false},
                          {"zero", 0, 0, true, false}};
    const int expectedEntry[5] = {2, 2, 1, 0, 0};
    for (const Case& c : cases) {
        IntImage img = c.vertical ? fx::filled(1, 5, 9, 9, 9, 255) : fx::filled(5, 1, 9, 9, 9, 255);
        ImageEffectGradient g(true);
        g.findParameter("colors")->setColorList({list[0], list[1], list[2]});
        g.findParameter("steps")->setDouble(0.0);
        setAngle(g, c.ax, c.ay);
        run(g, img);
        for (int i = 0; i < 5; ++i) {
            const int entry = expectedEntry[c.reversed ? 4 - i : i];
            const uint8_t* p = c.vertical ? fx::px(img, 0, i) : fx::px(img, i, 0);
            EXPECT_EQ(p[entry], 255) << c.name << " " << i;
            EXPECT_EQ(int(p[0]) + p[1] + p[2], 255) << c.name << " " << i;
        }
    }
}

TEST(Gradient, BlendAmountAndBias)
{
    std::mt19937 rng(16);
    const IntImage source = fx::randomImage(9, 7, rng, {0, 40, 255});

    IntImage img = source;
    ImageEffectGradient none(true);
    none.findParameter("blend")->setDouble(0.0);
    run(none, img);
    EXPECT_TRUE(fx::sameBytes(img, source));

    // Full blend replaces every visible pixel's colour and makes it opaque; transparent pixels
    // stay as they were.
    img = source;
    ImageEffectGradient full(true);
    run(full, img);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const uint8_t* p = fx::px(img, x, y);
            if (fx::alpha(source, x, y) == 0) {
                EXPECT_TRUE(std::equal(p, p + 4, fx::px(const_cast<IntImage&>(source), x, y)));
            } else {
                EXPECT_EQ(p[3], 255);
                EXPECT_EQ(p[1], 0);
                EXPECT_EQ(p[2], 0);
            }
        }

    // Bias below 1 gives more of the content the far end's (first) colour: more red on a bar.
    auto redShare = [](double bias) {
        IntImage b = bar(40);
        ImageEffectGradient g(true);
        g.findParameter("bias")->setDouble(bias);
        setAngle(g, 1.0f, 0.0f);
        run(g, b);
        int sum = 0;
        for (int x = 0; x < 40; ++x)
            sum += fx::px(b, x, 1)[0];
        return sum;
    };
    EXPECT_GT(redShare(0.3), redShare(1.0));
    EXPECT_LT(redShare(1.7), redShare(1.0));

    // A disabled effect does nothing.
    img = source;
    ImageEffectGradient off(false);
    run(off, img);
    EXPECT_TRUE(fx::sameBytes(img, source));
}

TEST(Gradient, DegenerateInputs)
{
    struct Case {
        const char* name;
        IntImage img;
        std::vector<ColorRGBAd> colours;
        bool changes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty colour list", fx::filled(5, 4, 9, 9, 9, 255), {}, false});
    cases.push_back({"no opaque pixel", fx::filled(5, 4, 9, 9, 9, 0), {{1, 0, 0, 1}, {0, 0, 1, 1}}, false});
    cases.push_back({"single pixel", fx::filled(1, 1, 9, 9, 9, 255), {{1, 0, 0, 1}, {0, 0, 1, 1}}, true});
    cases.push_back({"one colour", fx::filled(3, 3, 9, 9, 9, 255), {{0, 1, 0, 1}}, true});
    IntImage across = fx::filled(5, 5, 9, 9, 9, 0);
    for (int y = 0; y < 5; ++y)
        fx::set(across, 2, y, 9, 9, 9, 255);  // a column, projected along (1, 0) to one value
    cases.push_back({"line across the direction", across, {{1, 0, 0, 1}, {0, 0, 1, 1}}, true});
    for (Case& c : cases) {
        const IntImage before = c.img;
        ImageEffectGradient g(true);
        setAngle(g, 1.0f, 0.0f);
        g.findParameter("colors")->setColorList(c.colours);
        run(g, c.img);
        EXPECT_EQ(!fx::sameBytes(c.img, before), c.changes) << c.name;
        // Content without spread takes a single colour of the list.
        for (int y = 0; y < c.img.height && c.changes; ++y)
            for (int x = 0; x < c.img.width; ++x) {
                const uint8_t* p = fx::px(c.img, x, y);
                if (p[3]) {
                    EXPECT_EQ(int(p[0]) + p[1] + p[2], 255) << c.name;
                }
            }
    }

    // Damaged values from a file: no crash, and NaN blend paints nothing.
    IntImage img = fx::filled(6, 5, 9, 9, 9, 255);
    const IntImage before = img;
    ImageEffectGradient g(true);
    g.findParameter("blend")->setDouble(std::numeric_limits<double>::quiet_NaN());
    g.findParameter("bias")->setDouble(std::numeric_limits<double>::quiet_NaN());
    g.findParameter("steps")->setDouble(1e9);
    g.findParameter("blendmode")->setChoice(77);
    setAngle(g, std::numeric_limits<float>::infinity(), 1.0f);
    run(g, img);
    EXPECT_TRUE(fx::sameBytes(img, before));

    IntImage rgb(4, 4, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    std::fill(rgb.data8(), rgb.data8() + rgb.byteCount(), uint8_t(0));
    const IntImage rgbBefore = rgb;
    ImageEffectGradient plain(true);
    run(plain, rgb);
    EXPECT_TRUE(fx::sameBytes(rgb, rgbBefore));
}

TEST(Gradient, VersionOneStepsUpgrade)
{
    ImageEffectGradient g(true);
    g.setVersion(1);
    g.findParameter("steps")->setDouble(5.0);  // version 1 stored the count itself
    int callbacks = 0;
    g.findParameter("steps")->onChanged = [&callbacks] { ++callbacks; };
    g.upgradeFromVersion();
    EXPECT_EQ(g.version(), 2);
    EXPECT_EQ(callbacks, 1);
    EXPECT_NEAR(g.findParameter("steps")->getDouble(), 0.2659148, 1e-7);
    EXPECT_EQ(g.stepCount(g.findParameter("steps")->getDouble()), 5);

    // A version-2 effect is left alone.
    const double upgraded = g.findParameter("steps")->getDouble();
    g.upgradeFromVersion();
    EXPECT_EQ(g.findParameter("steps")->getDouble(), upgraded);
    EXPECT_EQ(callbacks, 1);

    // Old counts keep their meaning, except where the float round trip lands just below the
    // integer; a negative count (damaged file) means none.
    int kept = 0;
    for (int count = 0; count <= 1000; ++count) {
        ImageEffectGradient old(true);
        old.setVersion(1);
        old.findParameter("steps")->setDouble(count);
        old.upgradeFromVersion();
        const int after = old.stepCount(old.findParameter("steps")->getDouble());
        EXPECT_TRUE(after == count || after == count - 1) << count;
        kept += after == count;
    }
    EXPECT_GT(kept, 500);
    ImageEffectGradient negative(true);
    negative.setVersion(1);
    negative.findParameter("steps")->setDouble(-3.0);
    negative.upgradeFromVersion();
    EXPECT_EQ(negative.findParameter("steps")->getDouble(), 0.0);
}

}  // namespace imageeffectgradient_test
