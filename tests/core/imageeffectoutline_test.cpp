#include "core/imageeffectoutline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/effectcolor.h"
#include "effect_fixtures.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace imageeffectoutline_test {

namespace {

using Mask = std::vector<char>;

void run(ImageEffect& e, IntImage& img)
{
    e.applyPixels(&img, 0, img.width, img.height, nullptr);
}

std::unique_ptr<ImageEffectOutline> outline(int style, std::vector<ColorRGBAd> colours, bool only = false)
{
    auto e = std::make_unique<ImageEffectOutline>(true);
    e->findParameter("colors")->setColorList(colours);
    e->findParameter("style")->setChoice(style);
    e->findParameter("outlineonly")->setBool(only);
    return e;
}

Mask shapeOf(const IntImage& img)
{
    Mask m(size_t(img.width) * img.height);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            m[size_t(y) * img.width + x] = fx::alpha(img, x, y) > 0;
    return m;
}

// Dilation by the 4- or 8-neighbourhood, clipped to the image.
Mask dilate(const Mask& m, int w, int h, bool diagonals)
{
    Mask out = m;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx && dy && !diagonals) || x + dx < 0 || x + dx >= w || y + dy < 0 || y + dy >= h)
                        continue;
                    if (m[size_t(y + dy) * w + x + dx])
                        out[size_t(y) * w + x] = 1;
                }
    return out;
}

// Erosion by the 4-neighbourhood; pixels outside the image do not erode.
Mask erode(const Mask& m, int w, int h)
{
    Mask inverse(m.size());
    for (size_t i = 0; i < m.size(); ++i)
        inverse[i] = !m[i];
    Mask grown = dilate(inverse, w, h, false);
    Mask out(m.size());
    for (size_t i = 0; i < m.size(); ++i)
        out[i] = !grown[i];
    return out;
}

IntImage randomShape(int w, int h, std::mt19937& rng, int density)
{
    IntImage img = fx::filled(w, h, 7, 8, 9, 0);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pick(rng) < density)
                fx::set(img, x, y, 200, 150, 100, 255);
    return img;
}

ColorRGBAd grey(int v)
{
    return ColorRGBAd{v / 255.0, v / 255.0, v / 255.0, 1.0};
}

}  // namespace

TEST(Outline, ClassAndParameters)
{
    ImageEffectOutline e(true);
    EXPECT_EQ(e.typeId(), 3);
    EXPECT_EQ(e.version(), 1);
    const std::vector<TWParameter>& p = *e.parameters();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].key, "colors");
    EXPECT_TRUE(p[0].getColorList().resizable);
    ASSERT_EQ(p[0].getColorList().colors.size(), 1u);
    EXPECT_EQ(p[0].getColorList().colors[0].a, 1.0);
    EXPECT_EQ(p[1].key, "style");
    EXPECT_EQ(p[1].getChoice(), OUTLINE_STYLE_SMOOTH);
    EXPECT_EQ(p[1].getChoiceOptions().size(), 4u);
    EXPECT_EQ(p[2].key, "outlineonly");
    EXPECT_FALSE(p[2].getBool());

    e.findParameter("style")->setChoice(OUTLINE_STYLE_INNER_TONE);
    e.setVersion(1);
    e.enabled = false;
    std::unique_ptr<ImageEffect> copy(e.clone());
    EXPECT_NE(dynamic_cast<ImageEffectOutline*>(copy.get()), nullptr);
    EXPECT_EQ(copy->findParameter("style")->getChoice(), OUTLINE_STYLE_INNER_TONE);
    EXPECT_FALSE(copy->enabled);
}

TEST(Outline, SinglePixelPlusOrSquare)
{
    for (int style : {OUTLINE_STYLE_SMOOTH, OUTLINE_STYLE_FULL}) {
        IntImage img = fx::filled(5, 5, 0, 0, 0, 0);
        fx::set(img, 2, 2, 255, 255, 255, 255);
        auto e = outline(style, {ColorRGBAd{1.0, 0.0, 0.0, 1.0}});
        run(*e, img);
        int ring = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const int d = std::abs(x - 2) + std::abs(y - 2);
                const bool expected =
                    style == OUTLINE_STYLE_SMOOTH ? d == 1 : (d >= 1 && std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1);
                if (expected) {
                    EXPECT_EQ(fx::px(img, x, y)[0], 255);
                    EXPECT_EQ(fx::alpha(img, x, y), 255);
                    ++ring;
                } else if (d != 0) {
                    EXPECT_EQ(fx::alpha(img, x, y), 0) << style << " " << x << "," << y;
                }
            }
        EXPECT_EQ(ring, style == OUTLINE_STYLE_SMOOTH ? 4 : 8);
    }
}

TEST(Outline, RingsMatchMorphologyOracle)
{
    // Outer ring r is the shape dilated r times minus the shape dilated r - 1 times; inner ring r
    // (from the edge) is the shape eroded r - 1 times minus the shape eroded r times.
    // The last trial is large enough for the rows to be split into several blocks.
    std::mt19937 rng(14);
    for (int trial = 0; trial < 13; ++trial) {
        const int w = trial < 12 ? 23 : 256, h = trial < 12 ? 17 : 300;
        const IntImage source = randomShape(w, h, rng, trial % 2 ? 8 : 55);
        for (int style : {OUTLINE_STYLE_FULL, OUTLINE_STYLE_SMOOTH, OUTLINE_STYLE_INNER_COLOR}) {
            const std::vector<ColorRGBAd> colours = {grey(10), grey(20), grey(30)};
            IntImage img = source;
            auto e = outline(style, colours);
            run(*e, img);

            std::vector<int> expected(size_t(w) * h, -1);  // ring index into the listed colours
            Mask current = shapeOf(source);
            for (int r = 0; r < 3; ++r) {
                Mask next = style == OUTLINE_STYLE_INNER_COLOR ? erode(current, w, h)
                                                               : dilate(current, w, h, style == OUTLINE_STYLE_FULL);
                for (size_t i = 0; i < next.size(); ++i)
                    if (next[i] != current[i])
                        expected[i] = style == OUTLINE_STYLE_INNER_COLOR ? 2 - r : r;
                current = next;
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int ring = expected[size_t(y) * w + x];
                    const uint8_t* p = fx::px(img, x, y);
                    if (ring >= 0) {
                        EXPECT_EQ(p[0], 10 * (ring + 1)) << "style " << style << " at " << x << "," << y;
                        EXPECT_EQ(p[3], 255);
                    } else {
                        EXPECT_TRUE(p[0] == fx::px(const_cast<IntImage&>(source), x, y)[0] &&
                                    p[3] == fx::alpha(source, x, y))
                            << "style " << style << " at " << x << "," << y;
                    }
                }
        }
    }
}

TEST(Outline, SameResultWithOneThreadAndMany)
{
    // Large enough for the rows to be split into several blocks across the threads.
    std::mt19937 rng(7);
    IntImage source = randomShape(256, 300, rng, 30);
    for (int y = 0; y < source.height; y += 3)
        for (int x = 0; x < source.width; x += 5)
            if (fx::alpha(source, x, y))
                fx::px(source, x, y)[3] = 90;
    for (int style = 0; style < 4; ++style) {
        IntImage serial = source, parallel = source;
        auto e = outline(style, {grey(40), ColorRGBAd{0.2, 0.9, 0.4, 0.6}, grey(220), grey(127)});
        setParallelThreadCount(1);
        run(*e, serial);
        setParallelThreadCount(8);
        run(*e, parallel);
        setParallelThreadCount(0);
        EXPECT_TRUE(fx::sameBytes(serial, parallel)) << style;
        EXPECT_FALSE(fx::sameBytes(serial, source)) << style;
    }
}

TEST(Outline, EarlierRingsAreCompositedAgain)
{
    // A half-transparent first ring is composited once by itself and once more with the second.
    IntImage img = fx::filled(7, 7, 0, 0, 0, 0);
    fx::set(img, 3, 3, 255, 255, 255, 255);
    auto e = outline(OUTLINE_STYLE_SMOOTH, {ColorRGBAd{1.0, 0.0, 0.0, 0.5}, grey(0)});
    run(*e, img);
    IntImage expected = fx::filled(1, 1, 0, 0, 0, 0);
    const IntImage ring = fx::filled(1, 1, 255, 0, 0, 127);
    expected.drawImage(ring, 0, 0, BLEND_NORMAL);
    expected.drawImage(ring, 0, 0, BLEND_NORMAL);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(fx::px(img, 3, 2)[c], fx::px(expected, 0, 0)[c]) << c;
    EXPECT_GT(fx::alpha(img, 3, 2), 127);
    EXPECT_EQ(fx::alpha(img, 3, 1), 255);  // second ring, opaque black
    EXPECT_EQ(fx::px(img, 3, 1)[0], 0);

    // An invisible first ring changes nothing, so the second lands on the same pixels.
    IntImage again = fx::filled(7, 7, 0, 0, 0, 0);
    fx::set(again, 3, 3, 255, 255, 255, 255);
    auto hidden = outline(OUTLINE_STYLE_SMOOTH, {ColorRGBAd{1.0, 0.0, 0.0, 0.0}, ColorRGBAd{0.0, 0.0, 1.0, 1.0}});
    run(*hidden, again);
    IntImage single = fx::filled(7, 7, 0, 0, 0, 0);
    fx::set(single, 3, 3, 255, 255, 255, 255);
    auto blue = outline(OUTLINE_STYLE_SMOOTH, {ColorRGBAd{0.0, 0.0, 1.0, 1.0}});
    run(*blue, single);
    EXPECT_TRUE(fx::sameBytes(again, single));
}

TEST(Outline, OutlineOnly)
{
    // One outer colour: the layer becomes the ring alone.
    auto square = [] {
        IntImage img = fx::filled(11, 11, 0, 0, 0, 0);
        for (int y = 3; y < 8; ++y)
            for (int x = 3; x < 8; ++x)
                fx::set(img, x, y, 255, 255, 255, 255);
        return img;
    };
    const int w = 11, h = 11;
    IntImage img = square();
    const Mask shape = shapeOf(img);
    const Mask ring1 = [&] {
        Mask d = dilate(shape, w, h, false);
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = d[i] && !shape[i];
        return d;
    }();
    auto one = outline(OUTLINE_STYLE_SMOOTH, {grey(50)}, true);
    run(*one, img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(fx::alpha(img, x, y), ring1[size_t(y) * w + x] ? 255 : 0) << x << "," << y;

    // Two outer colours: the second ring surrounds the first on both sides.
    img = square();
    auto two = outline(OUTLINE_STYLE_SMOOTH, {grey(50), grey(90)}, true);
    run(*two, img);
    const Mask around = dilate(ring1, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (ring1[i])
                EXPECT_EQ(fx::px(img, x, y)[0], 50);
            else if (around[i])
                EXPECT_EQ(fx::px(img, x, y)[0], 90) << x << "," << y;
            else
                EXPECT_EQ(fx::alpha(img, x, y), 0) << x << "," << y;
        }
    EXPECT_EQ(fx::px(img, 5, 5)[0], 0);   // centre of the vanished square, beyond both rings
    EXPECT_EQ(fx::px(img, 3, 4)[0], 90);  // inside the vanished square, next to the first ring

    // Inner style, two colours: after the edge ring the layer holds only that ring.
    img = square();
    auto inner = outline(OUTLINE_STYLE_INNER_COLOR, {grey(50), grey(90)}, true);
    run(*inner, img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool edge = shape[size_t(y) * w + x] && (x == 3 || x == 7 || y == 3 || y == 7);
            EXPECT_EQ(fx::alpha(img, x, y), edge ? 255 : 0) << x << "," << y;
            if (edge) {
                EXPECT_EQ(fx::px(img, x, y)[0], 90);
            }
        }
}

TEST(Outline, InnerToneBlendsEverySample)
{
    IntImage img = fx::filled(5, 5, 0, 0, 0, 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x)
            fx::set(img, x, y, 90, 60, 30, 200);
    auto e = outline(OUTLINE_STYLE_INNER_TONE, {ColorRGBAd{127.0 / 255.0, 0.0, 1.0, 1.0}});
    run(*e, img);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x) {
            const uint8_t* p = fx::px(img, x, y);
            if (x == 2 && y == 2) {
                EXPECT_EQ(p[0], 90);
                EXPECT_EQ(p[3], 200);
                continue;
            }
            EXPECT_EQ(p[0], 90);   // 127 leaves the channel alone
            EXPECT_EQ(p[1], 0);    // 0 darkens it fully
            EXPECT_EQ(p[2], 255);  // 255 lifts it fully
            EXPECT_EQ(p[3], 255);  // an opaque colour makes the ring opaque
        }
}

TEST(Outline, DegenerateLayersAndSettings)
{
    std::mt19937 rng(3);
    struct Case {
        const char* name;
        IntImage img;
        int style;
        std::vector<ColorRGBAd> colours;
        bool enabled;
    };
    std::vector<Case> cases;
    for (int style = 0; style < 4; ++style) {
        cases.push_back({"opaque to the border", fx::filled(6, 4, 1, 2, 3, 255), style, {grey(9), grey(99)}, true});
        cases.push_back({"nothing opaque", fx::filled(6, 4, 1, 2, 3, 0), style, {grey(9), grey(99)}, true});
    }
    cases.push_back({"no colours", fx::blobImage(9, 9, rng), 1, {}, true});
    cases.push_back({"unknown style", fx::blobImage(9, 9, rng), 7, {grey(9)}, true});
    cases.push_back({"negative style", fx::blobImage(9, 9, rng), -1, {grey(9)}, true});
    cases.push_back({"disabled", fx::blobImage(9, 9, rng), 0, {grey(9)}, false});
    cases.push_back({"one pixel", fx::filled(1, 1, 1, 2, 3, 255), 0, {grey(9)}, true});
    for (Case& c : cases) {
        const IntImage before = c.img;
        auto e = outline(c.style, c.colours);
        e->enabled = c.enabled;
        run(*e, c.img);
        EXPECT_TRUE(fx::sameBytes(c.img, before)) << c.name << " style " << c.style;
    }
    IntImage rgb(4, 4, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    std::fill(rgb.data8(), rgb.data8() + rgb.byteCount(), uint8_t(0));
    ImageEffectOutline e(true);
    run(e, rgb);
    IntImage empty;
    run(e, empty);
}

namespace {

// The rings as the effect made them before it kept to where they can land: every ring looks at
// every row and composites the whole ring image again, however many rings there are.
void plainRings(IntImage& img, std::vector<TWRGBColor> colours, int style, bool only)
{
    const int w = img.width, h = img.height;
    IntImage ringImage(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::memset(ringImage.data8(), 0, ringImage.byteCount());
    const bool inner = style == OUTLINE_STYLE_INNER_TONE || style == OUTLINE_STYLE_INNER_COLOR;
    if (inner)
        std::reverse(colours.begin(), colours.end());
    const bool useMask = inner && colours.size() >= 2;
    std::vector<uint8_t> accumulated(size_t(w) * h, 0), ringMask;
    for (const TWRGBColor& colour : colours) {
        ringMask.assign(size_t(w) * h, 0);
        OutlineRing ring;
        ring.colour = colour;
        ring.style = style;
        ring.width = w;
        ring.height = h;
        ring.layer = img.data8();
        ring.useMask = useMask;
        ring.accumulated = useMask ? accumulated.data() : nullptr;
        ring.ringMask = useMask ? ringMask.data() : nullptr;
        ring.stride = size_t(w) * 4;
        ring.ring = ringImage.data8();
        for (int y = 0; y < h; ++y)
            ImageEffectOutline::ringRow(ring, y);
        for (size_t i = 0; useMask && i < ringMask.size(); ++i)
            accumulated[i] |= ringMask[i];
        if (only)
            img = ringImage;
        else
            img.drawImage(ringImage, 0, 0, BLEND_NORMAL);
    }
}

}  // namespace

// Ring k lies within the content's bounds grown by k + 1, and once a ring adds nothing and
// compositing leaves the layer as it was, the rest change nothing: 600 colours on a 96 x 80
// picture give the bytes of every ring run over the whole picture, for every style, with opaque,
// translucent and transparent colours, while the passes look at a fraction of the pixels (the
// 4,096 colours of a 171 KB document took 6 s a frame on 1024 x 1024).
TEST(Outline, LongListsStopWhereTheRingsDoNotReach)
{
    std::mt19937 random(7);
    std::vector<ColorRGBAd> colours;
    for (int i = 0; i < 600; ++i) {
        const double alpha = i % 7 == 3 ? 0.0 : i % 3 == 0 ? 0.4 : 1.0;
        colours.push_back(
            ColorRGBAd{(random() % 256) / 255.0, (random() % 256) / 255.0, (random() % 256) / 255.0, alpha});
    }
    for (int style = OUTLINE_STYLE_FULL; style <= OUTLINE_STYLE_INNER_COLOR; ++style)
        for (bool only : {false, true}) {
            IntImage img(96, 80, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            std::memset(img.data8(), 0, img.byteCount());
            for (int y = 30; y < 42; ++y)
                for (int x = 20; x < 29 + (y % 3); ++x) {
                    uint8_t* p = img.data8() + img.sampleIndex(x, y);
                    p[0] = uint8_t(x * 9), p[1] = uint8_t(y * 5), p[2] = 77, p[3] = uint8_t(120 + x);
                }
            IntImage expected = img;
            std::vector<TWRGBColor> listed;
            for (const ColorRGBAd& c : colours)
                listed.push_back(effectColorFromUnit(c));
            plainRings(expected, listed, style, only);
            const int64_t before = ImageEffectOutline::ringPixelsLookedAt();
            run(*outline(style, colours, only), img);
            const int64_t looked = ImageEffectOutline::ringPixelsLookedAt() - before;
            EXPECT_TRUE(fx::sameBytes(img, expected)) << style << " " << only;
            // Every ring over the whole picture would look at 600 x 96 x 80 pixels.
            if (style == OUTLINE_STYLE_FULL || style == OUTLINE_STYLE_SMOOTH) {
                EXPECT_LT(looked, 150 * 96 * 80) << style << " " << only;
            }
        }
}

}  // namespace imageeffectoutline_test
