/*
 * Tests the glow and shadow image effects, which change an IntImage in place through apply(). The
 * helpers write parameters into each effect's parameter vector by index. Reference images are
 * rebuilt from brute-force squared-distance maps from fx::bruteDistance and compared byte for
 * byte, and firstDifference reports the first sample that differs. Other tests pin exact alphas on
 * small hand-built images, and check defaults, cloning, version upgrade, and that serial and
 * parallel runs agree. The last tests check that disabled effects, three-channel images and 16-bit
 * images are handled without painting.
 */
#include "core/imageeffectglow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "effect_fixtures.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Writes the five non-colour glow parameters through the class's named indices; the colour keeps
// its default unless a test sets it separately.
void setGlow(ImageEffectGlow& g, int radius, double divisions, double opacity, double falloff, int style)
{
    (*g.parameters())[ImageEffectGlow::RADIUS].setInt(radius);
    (*g.parameters())[ImageEffectGlow::DIVISIONS].setDouble(divisions);
    (*g.parameters())[ImageEffectGlow::OPACITY].setDouble(opacity);
    (*g.parameters())[ImageEffectGlow::FALLOFF].setDouble(falloff);
    (*g.parameters())[ImageEffectGlow::STYLE].setChoice(style);
}

// The glow recomputed from brute-force distances (alpha >= 1 is the shape).
IntImage glowOracle(const IntImage& src, int r, double divisions, double opacity, double falloff, bool inside,
                    const ColorRGBAd& c)
{
    // The output starts as a copy, so pixels outside the band and the shape pixels keep their
    // bytes.
    IntImage out = src;
    // A shape pixel is any pixel with alpha of at least 1. Entries of zero or less are skipped
    // below, so only positive squared distances up to r² are painted.
    const std::vector<long> m = fx::bruteDistance(
        src, [](int a) { return a >= 1; }, inside);
    // At least one level, so the division below stays defined even with divisions 0, as in the
    // radius-4 brute-force case; r 5 with divisions 0.5 gives ceil(2.5) = 3.
    const int levels = std::max(1, int(std::ceil(r * divisions)));
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const long d2 = m[size_t(y) * src.width + x];
            // With r 5, a squared distance of 25 is kept and 26 is dropped, matching the checks at
            // (12, 7) and (12, 8) in DefaultsAroundOnePixel.
            if (d2 <= 0 || d2 > long(r) * r)
                continue;
            // d is the integer ceiling of the root, found without floating point; d2 17 gives d 5,
            // the same ring as d2 25.
            long d = 0;
            while (d * d < d2)
                ++d;  // integer ceiling of the root
            // t runs from 1 on the first ring down to 1/r on the last one: r 5 and d 5 give 0.2.
            const float t = float(r - d + 1) / float(r);
            const float v = falloffCurve(t, float(falloff));
            // The curve value is rounded up to a multiple of 1/levels: with 3 levels, v 0.6
            // becomes ceil(1.8)/3 = 2/3. The arithmetic stays in float, and opacity is narrowed to
            // float too, because the comparison is exact to the byte.
            double q = double(std::ceil(float(levels) * v) / float(levels));
            // A value that rounds to zero still gets the smallest step, so every pixel in range is
            // painted.
            if (q == 0.0)
                q = 1.0 / levels;
            blendNormal8(fx::px(out, x, y), ColorRGBAd{c.r, c.g, c.b, q * double(float(opacity))});
        }
    return out;
}

// Shadow settings for setShadow and shadowOracle. The radius and direction defaults equal the
// fresh effect's values checked in ClassParametersAndPositions, so a test changes only what it
// needs.
struct ShadowSetup {
    int radius = 1;
    double divisions = 1.0;
    double opacity = 0.5;
    bool shadowOnly = false;
    // Y-up unit vector: with distance 2, each axis gives 1.41, which rounds to 1, and the negative
    // y points down the rows, so the offset is (1, 1).
    Point2f direction{0.70710677f, -0.70710677f};
    double distance = 2.0;
};

// The shadow's parameter positions are instance fields rather than static constants, so the writes
// go through them.
void setShadow(ImageEffectShadow& s, const ShadowSetup& v)
{
    (*s.parameters())[s.radiusIndex].setInt(v.radius);
    (*s.parameters())[s.divisionsIndex].setDouble(v.divisions);
    (*s.parameters())[s.opacityIndex].setDouble(v.opacity);
    (*s.parameters())[s.shadowOnlyIndex].setBool(v.shadowOnly);
    (*s.parameters())[s.directionIndex].setPoint2D(v.direction);
    (*s.parameters())[s.distanceIndex].setDouble(v.distance);
}

// The shadow recomputed from brute-force distances (alpha 255 is the shape), with the offset
// given by hand.
IntImage shadowOracle(const IntImage& src, const ShadowSetup& v, int ox, int oy, const ColorRGBAd& c)
{
    IntImage out = src;
    // Only fully opaque pixels form the shadow's shape, unlike the glow;
    // RadiusZeroCopiesOnlyFullyOpaquePixels relies on a 254 pixel casting nothing.
    auto opaque = [](int a) { return a == 255; };
    const std::vector<long> dout = fx::bruteDistance(src, opaque, false);
    const std::vector<long> din = fx::bruteDistance(src, opaque, true);
    // b is the ramp width, split into an outer half h and an inner half k: radius 1 gives b 2, h
    // 1, k 0; radius 4 gives b 5, h 2, k 2.
    const int b = v.radius + 1, h = b / 2, k = v.radius - h;
    // With radius 1 and divisions 1, levels equals b, so the quantising step below is skipped.
    const int levels = std::max(1, int(std::ceil(b * v.divisions)));
    const float E = float(1.0 / b);
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < src.height; ++i)
        for (int j = 0; j < src.width; ++j) {
            uint8_t* p = fx::px(out, j, i);
            // Shadow-only clears every pixel before painting, including pixels under the shape, so
            // only the shadow is left.
            if (v.shadowOnly)
                p[3] = 0;
            // Each destination pixel reads its source at minus the offset; a source outside the
            // image casts nothing.
            const int sj = j - ox, si = i - oy;
            if (sj < 0 || si < 0 || sj >= src.width || si >= src.height)
                continue;
            const long mo = dout[size_t(si) * src.width + sj];
            const long mi = din[size_t(si) * src.width + sj];
            // A negative map entry is treated as infinitely far, so it fails the ramp tests below.
            const float D = mo < 0 ? inf : float(mo);
            const float Di = mi < 0 ? inf : float(mi);
            float F;
            // Worked with defaults (h 1, E 0.5): a transparent 4-neighbour has D 1, so F = (1 − 1
            // + 1) × 0.5 = 0.5, which gives alpha 63 at opacity 0.5. A diagonal neighbour has D 2
            // > 1 and falls through to F 0.
            if (D > 0 && D <= float(h * h))
                F = (float(h) - std::sqrt(D) + 1.0f) * E;
            else if (Di <= 0)
                F = 0;
            else if (Di > float(k * k))
                F = 1;
            else
                F = (float(h) + std::sqrt(Di)) * E;
            // Quantising only applies inside the ramp, and dividing by levels + 1 keeps F below 1:
            // with 2 levels, F 0.6 becomes ceil(1.2)/3 = 2/3.
            if (levels < b && F > 0 && F < 1)
                F = std::ceil(float(levels) * F) / float(levels + 1);
            // Painted behind the existing pixel, so the shape stays in front of its shadow.
            if (F > 0)
                blendBehind8(p, ColorRGBAd{c.r, c.g, c.b, double(F) * v.opacity});
        }
    return out;
}

// The first differing pixel, for readable failures.
std::string firstDifference(const IntImage& a, const IntImage& b)
{
    // Both images are assumed to have the same size; identical images give an empty string.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int k = 0; k < 4; ++k)
                if (a.data8()[a.sampleIndex(x, y) + k] != b.data8()[b.sampleIndex(x, y) + k])
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") sample " + std::to_string(k) +
                           ": " + std::to_string(a.data8()[a.sampleIndex(x, y) + k]) + " vs " +
                           std::to_string(b.data8()[b.sampleIndex(x, y) + k]);
    return "";
}

}  // namespace

TEST(Glow, ClassAndParameters)
{
    ImageEffectGlow g(true);
    // Fixed identity: type 19, version 1.
    EXPECT_EQ(g.typeId(), 19);
    EXPECT_EQ(g.version(), 1);
    const std::vector<TWParameter>& p = *g.parameters();
    ASSERT_EQ(p.size(), 6u);
    const char* keys[] = {"color", "radius", "divisions", "opacity", "falloff", "style"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p[size_t(i)].key, keys[i]);
    EXPECT_FALSE(p[0].getColorList().resizable);
    // Green 0.5 is the orange that DefaultsAroundOnePixel reads back as green 127.
    EXPECT_EQ(p[0].getColorList().colors[0].g, 0.5);
    EXPECT_EQ(p[1].getInt(), 5);
    EXPECT_TRUE(p[1].getIntLimits().hasMin);
    EXPECT_EQ(p[1].getIntLimits().min, 1);
    EXPECT_FALSE(p[1].getIntLimits().hasMax);
    EXPECT_EQ(p[2].getDouble(), 0.5);
    EXPECT_EQ(p[4].getDoubleLimits().max, 2.0);
    EXPECT_EQ(p[4].uiHint, PARAM_HINT_SLIDER);
    EXPECT_EQ(p[5].getChoiceOptions().size(), 2u);
    EXPECT_EQ(p[5].getChoice(), GLOW_STYLE_OUTWARD);

    // The clone must carry the enabled flag, the version and the parameter values, not just the
    // defaults.
    g.enabled = false;
    g.setVersion(4);
    (*g.parameters())[ImageEffectGlow::RADIUS].setInt(9);
    std::unique_ptr<ImageEffect> c(g.clone());
    EXPECT_EQ(c->typeId(), 19);
    EXPECT_FALSE(c->enabled);
    EXPECT_EQ(c->version(), 4);
    EXPECT_EQ(c->findParameter("radius")->getInt(), 9);
}

TEST(Glow, DefaultsAroundOnePixel)
{
    // levels = ceil(5 x 0.5) = 3: rings 1-2 full (0.5), 3-4 two thirds, 5 one third.
    IntImage img = fx::filled(15, 15, 0, 0, 0, 0);
    fx::set(img, 7, 7, 10, 20, 30, 255);
    ImageEffectGlow g(true);
    g.apply(&img, nullptr);
    // Index 0 is the shape pixel, left at 255. Ring 1 gives q 1, so alpha is 0.5 × 255, truncated
    // to 127; ring 3 gives t 0.6 and ceil(1.8)/3 = 2/3, so 85; ring 5 gives t 0.2, so 1/3 and 42.
    const int ringAlpha[] = {255, 127, 127, 85, 85, 42};
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) {
            const int m = (x - 7) * (x - 7) + (y - 7) * (y - 7);
            int ring = 0;
            // The ring is the integer ceiling of the distance, as in glowOracle.
            while (ring * ring < m)
                ++ring;
            const int want = ring <= 5 ? ringAlpha[ring] : 0;
            EXPECT_EQ(fx::alpha(img, x, y), want) << x << "," << y;
            if (ring >= 1 && ring <= 5) {
                // The default colour painted over a fully transparent pixel leaves its own
                // channels.
                EXPECT_EQ(fx::px(img, x, y)[0], 255);  // orange
                EXPECT_EQ(fx::px(img, x, y)[1], 127);
                EXPECT_EQ(fx::px(img, x, y)[2], 0);
            }
        }
    EXPECT_EQ(fx::px(img, 7, 7)[0], 10);   // the shape itself is not touched
    EXPECT_EQ(fx::alpha(img, 11, 8), 42);  // squared distance 17
    EXPECT_EQ(fx::alpha(img, 12, 7), 42);  // squared distance 25
    EXPECT_EQ(fx::alpha(img, 12, 8), 0);   // squared distance 26
}

TEST(Glow, EveryRingItsOwnStepWithLinearFalloffAndFullDivisions)
{
    // A single column with the shape at the top, so the row index is the distance.
    IntImage img = fx::filled(1, 12, 0, 0, 0, 0);
    fx::set(img, 0, 0, 0, 0, 0, 255);
    ImageEffectGlow g(true);
    setGlow(g, 4, 1.0, 0.5, 1.0, GLOW_STYLE_OUTWARD);
    g.apply(&img, nullptr);
    // Radius 4 with divisions 1 gives 4 levels; alpha is q × 0.5 × 255, truncated: 3/4 gives 95.6,
    // stored as 95.
    const int want[] = {255, 127, 95, 63, 31, 0, 0};  // q = 1, 3/4, 1/2, 1/4 of 0.5
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(fx::alpha(img, 0, y), want[y]) << y;
}

TEST(Glow, MatchesBruteForceDistances)
{
    // Fixed seeds keep the random blobs the same on every run.
    std::mt19937 rng(19);
    struct Case {
        int radius;
        double divisions, opacity, falloff;
        int style;
    } cases[] = {
        {5, 0.5, 0.5, 1.0, GLOW_STYLE_OUTWARD}, {1, 0.5, 1.0, 1.0, GLOW_STYLE_OUTWARD},
        {7, 1.0, 0.8, 0.3, GLOW_STYLE_OUTWARD}, {6, 0.3, 0.6, 1.7, GLOW_STYLE_OUTWARD},
        {4, 0.0, 1.0, 2.0, GLOW_STYLE_OUTWARD}, {3, 1.0, 0.5, 1.0, GLOW_STYLE_INWARD},
        {6, 0.5, 0.9, 0.5, GLOW_STYLE_INWARD},  {9, 0.7, 0.4, 1.3, GLOW_STYLE_INWARD},
    };
    const ColorRGBAd colour{0.2, 0.4, 0.9, 1.0};
    for (const Case& c : cases)
        for (int n = 0; n < 3; ++n) {
            const IntImage src = fx::blobImage(23, 17, rng);
            IntImage img = src;
            ImageEffectGlow g(true);
            setGlow(g, c.radius, c.divisions, c.opacity, c.falloff, c.style);
            (*g.parameters())[ImageEffectGlow::COLOR].setColorList({colour});
            g.apply(&img, nullptr);
            const IntImage want =
                glowOracle(src, c.radius, c.divisions, c.opacity, c.falloff, c.style == GLOW_STYLE_INWARD, colour);
            EXPECT_TRUE(fx::sameBytes(img, want))
                << "radius " << c.radius << " style " << c.style << ": " << firstDifference(img, want);
        }
}

TEST(Glow, InwardIgnoresTheImageBorder)
{
    // Opaque left part touching three borders; the transparent part starts at column 7.
    IntImage img = fx::filled(10, 6, 0, 0, 0, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            fx::set(img, x, y, 250, 250, 250, 255);
    ImageEffectGlow g(true);
    (*g.parameters())[ImageEffectGlow::STYLE].setChoice(GLOW_STYLE_INWARD);
    g.apply(&img, nullptr);
    for (int y = 0; y < 6; ++y) {
        // Only the transparent columns count as outside; the image edges do not. Columns 0 and 1,
        // 7 and 6 away, stay beyond the default radius 5.
        EXPECT_EQ(fx::px(img, 0, y)[1], 250) << y;  // 7 from the transparent part
        EXPECT_EQ(fx::px(img, 1, y)[1], 250) << y;  // 6
        EXPECT_NE(fx::px(img, 2, y)[1], 250) << y;  // 5: the outermost ring (green falls)
        EXPECT_EQ(fx::px(img, 8, y)[3], 0) << y;    // outside is not painted inward
    }

    // Nothing to glow: a fully opaque layer inward, a fully transparent one outward, and the
    // same on a single pixel, even with a radius far beyond the image.
    for (int size : {1, 4})
        for (int style : {GLOW_STYLE_OUTWARD, GLOW_STYLE_INWARD}) {
            // The alpha is chosen so that there is nothing to glow: all shape inward, or no shape
            // outward.
            const uint8_t a = style == GLOW_STYLE_INWARD ? 255 : 0;
            IntImage flat = fx::filled(size, size, 30, 30, 30, a);
            const IntImage before = flat;
            ImageEffectGlow big(true);
            setGlow(big, 50, 1.0, 1.0, 1.0, style);
            big.apply(&flat, nullptr);
            EXPECT_TRUE(fx::sameBytes(flat, before)) << size << " " << style;
        }
}

TEST(Glow, SerialAndParallelRunsAgree)
{
    std::mt19937 rng(7);
    const IntImage src = fx::blobImage(64, 48, rng);
    IntImage serial = src, parallel = src;
    ImageEffectGlow g(true);
    setGlow(g, 8, 0.6, 0.7, 0.8, GLOW_STYLE_OUTWARD);
    // The same effect object runs with 1 and then with 4 threads. The count is set back to 0
    // before the check, so a failure does not leave a forced count for later tests.
    setParallelThreadCount(1);
    g.apply(&serial, nullptr);
    setParallelThreadCount(4);
    g.apply(&parallel, nullptr);
    setParallelThreadCount(0);
    EXPECT_TRUE(fx::sameBytes(serial, parallel));
}

TEST(Shadow, ClassParametersAndPositions)
{
    ImageEffectShadow s(true);
    EXPECT_EQ(s.typeId(), 20);
    EXPECT_EQ(s.version(), 2);
    EXPECT_EQ(s.colorIndex, 0);
    EXPECT_EQ(s.directionIndex, 1);
    EXPECT_EQ(s.distanceIndex, 2);
    EXPECT_EQ(s.radiusIndex, 3);
    EXPECT_EQ(s.divisionsIndex, 4);
    EXPECT_EQ(s.opacityIndex, 5);
    EXPECT_EQ(s.shadowOnlyIndex, 6);
    const std::vector<TWParameter>& p = *s.parameters();
    const char* keys[] = {"color", "direction", "distance", "radius", "divisions", "opacity", "shadowonly"};
    ASSERT_EQ(p.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(p[size_t(i)].key, keys[i]);
    // The default points right and down: y is up, so a negative y goes down the rows.
    EXPECT_EQ(p[1].getPoint2D().x, 0.70710677f);
    EXPECT_EQ(p[1].getPoint2D().y, -0.70710677f);
    EXPECT_EQ(p[1].uiHint, PARAM_HINT_UNIT_DIRECTION);
    EXPECT_FALSE(p[2].getDoubleLimits().hasMax);
    EXPECT_EQ(p[3].getInt(), 1);
    EXPECT_EQ(p[3].getIntLimits().min, 0);

    // A clone of a shadow read as version 1 and not yet upgraded stays version 1.
    s.setVersion(1);
    // The index fields are instance state and must survive clone() along with version 1.
    s.opacityIndex = 5;
    std::unique_ptr<ImageEffect> c(s.clone());
    auto* copy = dynamic_cast<ImageEffectShadow*>(c.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->version(), 1);
    EXPECT_EQ(copy->directionIndex, 1);
    EXPECT_EQ(copy->shadowOnlyIndex, 6);
}

TEST(Shadow, UpgradeFlipsTheStoredDirectionOnce)
{
    ImageEffectShadow s(true);
    int changes = 0;
    (*s.parameters())[s.directionIndex].onChanged = [&] { ++changes; };
    s.setVersion(1);
    (*s.parameters())[s.directionIndex].value = Point2f{0.6f, 0.8f};
    // Version 1 stored y the other way; the upgrade negates it once and moves to version 2.
    s.upgradeFromVersion();
    EXPECT_EQ(s.version(), 2);
    EXPECT_EQ(s.findParameter("direction")->getPoint2D().x, 0.6f);
    EXPECT_EQ(s.findParameter("direction")->getPoint2D().y, -0.8f);
    EXPECT_EQ(changes, 1);   // through the setter
    // Already at version 2, so a second call must neither flip y nor fire the callback.
    s.upgradeFromVersion();  // already current: nothing
    EXPECT_EQ(s.findParameter("direction")->getPoint2D().y, -0.8f);
    EXPECT_EQ(changes, 1);
}

TEST(Shadow, Defaults)
{
    // Offset (1, 1), ramp width 2: an opaque source gives 0.5, a transparent 4-neighbour 0.25,
    // a diagonal neighbour nothing.
    IntImage img = fx::filled(6, 6, 0, 0, 0, 0);
    fx::set(img, 2, 2, 200, 0, 0, 255);
    ImageEffectShadow s(true);
    s.apply(&img, nullptr);
    // The shape pixel casts F 1 at offset (1, 1): 0.5 × 255, truncated.
    EXPECT_EQ(fx::alpha(img, 3, 3), 127);
    for (auto xy : {std::pair<int, int>{2, 3}, {4, 3}, {3, 2}, {3, 4}})
        EXPECT_EQ(fx::alpha(img, xy.first, xy.second), 63) << xy.first << "," << xy.second;
    EXPECT_EQ(fx::alpha(img, 4, 4), 0);
    EXPECT_EQ(fx::alpha(img, 4, 2), 0);
    EXPECT_EQ(fx::px(img, 2, 2)[0], 200);  // the shape stays in front
    EXPECT_EQ(fx::alpha(img, 2, 2), 255);
    EXPECT_EQ(fx::px(img, 3, 3)[0], 0);  // black
}

TEST(Shadow, RadiusZeroCopiesOnlyFullyOpaquePixels)
{
    // With radius 0, b is 1 and h, k are 0, so only opaque source pixels cast full strength and no
    // ramp exists.
    IntImage img = fx::filled(6, 4, 0, 0, 0, 0);
    fx::set(img, 0, 0, 90, 90, 90, 255);
    fx::set(img, 1, 0, 90, 90, 90, 254);
    ShadowSetup v;
    v.radius = 0;
    v.opacity = 1.0;
    v.direction = {1.0f, 0.0f};
    v.distance = 3.0;
    ImageEffectShadow s(true);
    setShadow(s, v);
    s.apply(&img, nullptr);
    // Offset (3, 0): the opaque pixel at (0, 0) lands on (3, 0). The 254 pixel is not shape, so
    // (4, 0) stays empty.
    EXPECT_EQ(fx::alpha(img, 3, 0), 255);
    EXPECT_EQ(fx::alpha(img, 4, 0), 0);
    EXPECT_EQ(fx::alpha(img, 2, 0), 0);
    EXPECT_EQ(fx::alpha(img, 1, 0), 254);
}

TEST(Shadow, ShadowOnlyClearsTheLayerIncludingUnderTheShape)
{
    IntImage img = fx::filled(5, 5, 40, 40, 40, 0);
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x)
            fx::set(img, x, y, 40, 40, 40, 255);
    // A half-transparent pixel that is not shape, so shadow-only clears it.
    fx::set(img, 4, 0, 40, 40, 40, 128);
    ShadowSetup v;
    v.radius = 0;
    v.shadowOnly = true;
    ImageEffectShadow s(true);
    setShadow(s, v);
    s.apply(&img, nullptr);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // The 2×2 square shifted by the default offset (1, 1).
            const bool shadow = x >= 2 && x <= 3 && y >= 2 && y <= 3;
            EXPECT_EQ(fx::alpha(img, x, y), shadow ? 127 : 0) << x << "," << y;
        }
    // Red 0 is the black shadow colour, showing that the cleared shape no longer covers it.
    EXPECT_EQ(fx::px(img, 2, 2)[0], 0);  // (2, 2) was part of the shape: now the shadow shows
}

TEST(Shadow, MatchesBruteForceDistances)
{
    std::mt19937 rng(20);
    struct Case {
        ShadowSetup v;
        int ox, oy;
    } cases[] = {
        {{1, 1.0, 0.5, false, {0.70710677f, -0.70710677f}, 2.0}, 1, 1},
        {{2, 1.0, 1.0, false, {1.0f, 0.0f}, 3.0}, 3, 0},
        {{3, 0.5, 0.7, false, {0.0f, 1.0f}, 2.5}, 0, -3},  // -2.5 rounds away from zero
        {{4, 0.2, 0.5, true, {-0.6f, 0.8f}, 5.0}, -3, -4},
        {{5, 0.6, 0.9, false, {3.0f, 4.0f}, 5.0}, 3, -4},  // the direction is normalised
        {{0, 1.0, 0.5, true, {0.0f, -1.0f}, 0.4}, 0, 0},
        {{6, 0.4, 0.8, true, {0.70710677f, -0.70710677f}, 1.0}, 1, 1},  // 0.7071 rounds to 1
    };
    const ColorRGBAd colour{0.1, 0.7, 0.3, 1.0};
    for (const Case& c : cases)
        for (int n = 0; n < 3; ++n) {
            const IntImage src = fx::blobImage(19, 13, rng);
            IntImage img = src;
            ImageEffectShadow s(true);
            setShadow(s, c.v);
            (*s.parameters())[s.colorIndex].setColorList({colour});
            s.apply(&img, nullptr);
            const IntImage want = shadowOracle(src, c.v, c.ox, c.oy, colour);
            EXPECT_TRUE(fx::sameBytes(img, want))
                << "radius " << c.v.radius << " offset " << c.ox << "," << c.oy << ": " << firstDifference(img, want);
        }
}

TEST(Shadow, ZeroDirectionAndWholeImageShapes)
{
    // A zero direction (only from a file) puts the shadow under the shape.
    IntImage img = fx::filled(4, 4, 0, 0, 0, 0);
    fx::set(img, 1, 1, 9, 9, 9, 255);
    ShadowSetup v;
    v.direction = {0.0f, 0.0f};
    v.shadowOnly = true;
    ImageEffectShadow s(true);
    setShadow(s, v);
    s.apply(&img, nullptr);
    // Zero offset with shadow-only: the shape pixel shows F 1 at opacity 0.5, and its 4-neighbour
    // shows 63, as in Defaults.
    EXPECT_EQ(fx::alpha(img, 1, 1), 127);
    EXPECT_EQ(fx::alpha(img, 2, 1), 63);
    EXPECT_EQ(fx::alpha(img, 2, 2), 0);

    // A fully opaque layer is deep inside its shape everywhere (the border is not outside); a
    // fully transparent one casts nothing, whatever the radius.
    ShadowSetup wide;
    // A radius far beyond the 3×3 image.
    wide.radius = 40;
    wide.opacity = 1.0;
    wide.shadowOnly = true;
    ImageEffectShadow w(true);
    setShadow(w, wide);
    IntImage full = fx::filled(3, 3, 9, 9, 9, 255);
    w.apply(&full, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(fx::alpha(full, x, y), x >= 1 && y >= 1 ? 255 : 0) << x << "," << y;
    IntImage empty = fx::filled(3, 3, 9, 9, 9, 0);
    w.apply(&empty, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(fx::alpha(empty, x, y), 0);
}

TEST(GlowAndShadow, DisabledOrNotRgbaLeavesTheImage)
{
    std::mt19937 rng(2);
    const IntImage src = fx::blobImage(9, 9, rng);
    ImageEffectGlow g(false);
    ImageEffectShadow s(false);
    IntImage a = src;
    g.apply(&a, nullptr);
    s.apply(&a, nullptr);
    EXPECT_TRUE(fx::sameBytes(a, src));
    g.enabled = s.enabled = true;
    // A three-channel 8-bit image: both effects leave anything other than RGBA untouched.
    IntImage rgb(5, 5, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    std::fill(rgb.data8(), rgb.data8() + rgb.byteCount(), 77);
    const IntImage rgbBefore = rgb;
    g.apply(&rgb, nullptr);
    s.apply(&rgb, nullptr);
    EXPECT_TRUE(fx::sameBytes(rgb, rgbBefore));
}

TEST(GlowAndShadowDeathTest, SixteenBitImagesAreRefused)
{
    IntImage deep(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    ImageEffectGlow g(true);
    ImageEffectShadow s(true);
    // A 16-bit image trips the bit-depth assertion in both effects; the parentheses are escaped
    // for the death-test regex.
    EXPECT_DEATH(g.apply(&deep, nullptr), "Assertion failed: img->getBitDepth\\(\\) == IntImage::INT_IMG_8");
    EXPECT_DEATH(s.apply(&deep, nullptr), "Assertion failed: img->getBitDepth\\(\\) == IntImage::INT_IMG_8");
}
