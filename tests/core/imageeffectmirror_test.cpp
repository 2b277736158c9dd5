#include "core/imageeffectmirror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "document/documentlayer.h"
#include "document/layertransform.h"
#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// A line of pixels, across (width n, height 1) or down (width 1, height n); value v >= 0 is an
// opaque pixel of red v, -1 a transparent one.
IntImage line(const std::vector<int>& values, bool down)
{
    const int n = int(values.size());
    IntImage img = fx::filled(down ? 1 : n, down ? n : 1, 0, 0, 0, 0);
    for (int i = 0; i < n; ++i)
        if (values[size_t(i)] >= 0)
            fx::set(img, down ? 0 : i, down ? i : 0, uint8_t(values[size_t(i)]), 1, 2, 255);
    return img;
}

std::vector<int> read(const IntImage& img)
{
    std::vector<int> out;
    const int n = img.width * img.height;
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = img.data8() + size_t(i) * 4;
        out.push_back(p[3] ? int(p[0]) : -1);
    }
    return out;
}

void setV2(ImageEffectMirror& m, int axis, int offset, double opacity)
{
    (*m.parameters())[size_t(m.axisIndex)].setChoice(axis);
    (*m.parameters())[size_t(m.offsetIndex)].setInt(offset);
    (*m.parameters())[size_t(m.opacityIndex)].setDouble(opacity);
}

IntImage mirrored(const IntImage& src, int axis, int offset, double opacity = 1.0)
{
    ImageEffectMirror m(true);
    setV2(m, axis, offset, opacity);
    IntImage img = src;
    FrameContext ctx;
    m.apply(&img, &ctx);
    return img;
}

IntImage mirroredV1(const IntImage& src, int axis, DocumentLayer* layer, const MatrixOld& matrix)
{
    ImageEffectMirror m(true);
    m.setVersion(1);
    (*m.parameters())[size_t(m.axisIndex)].setChoice(axis);
    IntImage img = src;
    FrameContext ctx;
    ctx.layer = layer;
    ctx.layerMatrix = matrix;
    m.apply(&img, &ctx);
    return img;
}

std::vector<int> iota(int n, int first)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(first + i);
    return v;
}

}  // namespace

TEST(ImageEffectMirror, VersionsRebuildTheParameters)
{
    ImageEffectMirror m(true);
    EXPECT_EQ(m.typeId(), 5);
    EXPECT_EQ(m.version(), 2);
    EXPECT_EQ(m.myVersion, 1);
    ASSERT_EQ(m.parameters()->size(), 3u);
    EXPECT_EQ(m.axisIndex, 0);
    EXPECT_EQ(m.offsetIndex, 1);
    EXPECT_EQ(m.opacityIndex, 2);
    EXPECT_EQ((*m.parameters())[0].key, "axis");
    EXPECT_EQ((*m.parameters())[0].getChoiceOptions(), mirrorAxisNamesV2());
    EXPECT_EQ((*m.parameters())[1].key, "offset");
    EXPECT_EQ((*m.parameters())[2].key, "opacity");
    EXPECT_EQ((*m.parameters())[2].getDouble(), 1.0);
    EXPECT_EQ((*m.parameters())[2].uiHint, PARAM_HINT_SLIDER);
    EXPECT_EQ(mirrorAxisNamesV1().size(), 10u);
    EXPECT_EQ(mirrorAxisNamesV2().size(), 10u);
    const std::string current = m.displayName();

    (*m.parameters())[0].setChoice(7);
    m.setVersion(1);
    EXPECT_EQ(m.version(), 1);
    ASSERT_EQ(m.parameters()->size(), 1u);
    EXPECT_EQ((*m.parameters())[0].getChoice(), 0);  // defaults again
    EXPECT_EQ((*m.parameters())[0].getChoiceOptions(), mirrorAxisNamesV1());
    EXPECT_NE(std::string(m.displayName()), current);
    EXPECT_EQ(m.offsetIndex, 1);  // kept, unused

    // A clone of a version-1 mirror is a version-1 mirror with the same values and behaviour.
    (*m.parameters())[0].setChoice(1);
    m.enabled = false;
    std::unique_ptr<ImageEffect> c(m.clone());
    auto* copy = dynamic_cast<ImageEffectMirror*>(c.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->version(), 1);
    EXPECT_FALSE(copy->enabled);
    ASSERT_EQ(copy->parameters()->size(), 1u);
    EXPECT_EQ((*copy->parameters())[0].getChoice(), 1);
    copy->enabled = true;
    IntImage img = line({1, 2, 3, 4}, false);
    FrameContext ctx;
    copy->apply(&img, &ctx);
    EXPECT_EQ(read(img), (std::vector<int>{4, 3, 3, 4}));

    TWArray<MatrixOld> out;
    EXPECT_EQ(copy->frameTransforms(&out, &ctx)->count(), 0);
}

// Version 2 along one axis, worked by hand; every case runs across for the left/right modes
// and down for the matching top/bottom modes.
TEST(ImageEffectMirror, Version2LineTable)
{
    struct Case {
        int axis;  // 0, 1, 5 or 6; +2 for the vertical twin
        int offset;
        std::vector<int> in, out;
    };
    const int _ = -1;
    // clang-format off
    const std::vector<Case> cases = {
        {0, 0, {1, 2, 3, 4, 5}, {1, 2, 3, 2, 1}},
        {1, 0, {1, 2, 3, 4, 5}, {5, 4, 3, 4, 5}},
        {0, 0, {1, 2, 3, 4}, {1, 2, 2, 1}},
        {1, 0, {1, 2, 3, 4}, {4, 3, 3, 4}},
        // Offset 2 on 10: the axis lies between 5 and 6; sources 0 and 1 land outside.
        {0, 2, iota(10, 1), {1, 2, 3, 4, 5, 6, 6, 5, 4, 3}},
        {0, -1, {1, 2, 3, 4, 5}, {1, 2, 2, 1, 5}},
        {0, 1, {1, 2, 3, 4}, {1, 2, 3, 2}},
        // Right with odd offsets: the axis moves left by half the offset, the kept side stays.
        {1, 1, {1, 2, 3, 4}, {3, 2, 3, 4}},
        {1, 1, {1, 2, 3, 4, 5}, {4, 3, 3, 4, 5}},
        {1, -1, {1, 2, 3, 4, 5}, {1, 5, 4, 4, 5}},
        {1, 3, iota(7, 1), {4, 3, 3, 4, 5, 6, 7}},
        // Content modes: a 3-wide content at 4..6.
        {5, 0, {_, _, _, _, 5, 6, 7, _, _, _, _, _}, {_, _, _, _, 5, 6, 7, 7, 6, 5, _, _}},
        {6, 0, {_, _, _, _, 5, 6, 7, _, _, _, _, _}, {_, 7, 6, 5, 5, 6, 7, _, _, _, _, _}},
        {5, 2, {_, _, _, _, 5, 6, 7, _, _, _, _, _}, {_, _, _, _, 5, 6, 7, _, _, 7, 6, 5}},
        {6, 2, {_, _, _, _, 5, 6, 7, _, _, _, _, _}, {6, 5, _, _, 5, 6, 7, _, _, _, _, _}},
        // Negative offsets: the copy overlaps the content, mirrored about a line inside it.
        {5, -1, {_, _, _, _, 5, 6, 7, _, _, _, _, _}, {_, _, _, _, 5, 6, 7, 6, 5, _, _, _}},
        {5, -2, {_, _, _, _, 5, 6, 7, _, _, _, _, _}, {_, _, _, _, 5, 6, 6, 5, _, _, _, _}},
        {6, -1, {_, _, _, _, 5, 6, 7, _, _, _, _, _}, {_, _, 7, 6, 5, 6, 7, _, _, _, _, _}},
        {6, -2, {_, _, _, _, 5, 6, 7, _, _, _, _, _}, {_, _, _, 7, 6, 6, 7, _, _, _, _, _}},
        // The copy falls partly outside the image.
        {5, 0, {_, _, _, _, _, _, 1, 2, 3}, {_, _, _, _, _, _, 1, 2, 3}},
        {5, 0, {_, _, _, _, _, 1, 2, 3, _}, {_, _, _, _, _, 1, 2, 3, 3}},
    };
    // clang-format on
    for (const Case& c : cases)
        for (bool down : {false, true}) {
            const int axis = down ? c.axis + 2 : c.axis;
            EXPECT_EQ(read(mirrored(line(c.in, down), axis, c.offset)), c.out)
                << "axis " << axis << " offset " << c.offset;
        }
}

TEST(ImageEffectMirror, Version2Quadrants)
{
    // Document top left on 5 x 3: columns 0..2 and rows 0..1 are kept.
    IntImage img = fx::filled(5, 3, 0, 0, 0, 255);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            fx::set(img, x, y, uint8_t(10 * y + x), 0, 0, 255);
    const IntImage doc = mirrored(img, 4, 0);
    const int want[3][5] = {{0, 1, 2, 1, 0}, {10, 11, 12, 11, 10}, {0, 1, 2, 1, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(fx::px(const_cast<IntImage&>(doc), x, y)[0], want[y][x]) << x << "," << y;

    // Content top left: a 2 x 2 content at (1, 1) on 6 x 6 is shown four times.
    IntImage c = fx::filled(6, 6, 0, 0, 0, 0);
    fx::set(c, 1, 1, 1, 0, 0, 255);
    fx::set(c, 2, 1, 2, 0, 0, 255);
    fx::set(c, 1, 2, 3, 0, 0, 255);
    fx::set(c, 2, 2, 4, 0, 0, 255);
    const IntImage out = mirrored(c, 9, 0);
    const int _ = -1;
    const int quad[6][6] = {{_, _, _, _, _, _}, {_, 1, 2, 2, 1, _}, {_, 3, 4, 4, 3, _},
                            {_, 3, 4, 4, 3, _}, {_, 1, 2, 2, 1, _}, {_, _, _, _, _, _}};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint8_t* p = out.data8() + out.sampleIndex(x, y);
            EXPECT_EQ(p[3] ? int(p[0]) : -1, quad[y][x]) << x << "," << y;
        }
}

// A negative offset mirrors every row of the content (the block shrinks across the axis only).
TEST(ImageEffectMirror, Version2NegativeOffsetKeepsAllRows)
{
    IntImage c = fx::filled(8, 5, 0, 0, 0, 0);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            fx::set(c, x, y, uint8_t(10 * y + x), 0, 0, 255);
    const IntImage out = mirrored(c, 5, -2);  // axis between columns 2 and 3
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            int want = -1;
            if (y >= 1 && y <= 3 && x >= 1 && x <= 4)
                want = 10 * y + (x <= 2 ? x : 5 - x);
            const uint8_t* p = out.data8() + out.sampleIndex(x, y);
            EXPECT_EQ(p[3] ? int(p[0]) : -1, want) << x << "," << y;
        }
}

TEST(ImageEffectMirror, Version2Opacity)
{
    IntImage img = line({1, 2, 3, 4, 5}, false);
    fx::set(img, 1, 0, 2, 1, 2, 201);
    const IntImage out = mirrored(img, 0, 0, 0.5);
    const int alphas[5] = {255, 201, 127, 100, 127};  // 2 -> 2 and 1 -> 3 halved, 0 -> 4 too
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(fx::alpha(out, x, 0), alphas[x]) << x;
    EXPECT_EQ(fx::px(const_cast<IntImage&>(out), 3, 0)[0], 2);

    // 16-bit images: the copied alpha is scaled the same way on its 16-bit sample.
    IntImage deep(3, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    const uint16_t px[3][4] = {{1000, 2000, 3000, 65535}, {4, 5, 6, 40001}, {0, 0, 0, 0}};
    for (int x = 0; x < 3; ++x)
        deep.setPixel16(x, 0, px[x]);
    IntImage d = mirrored(deep, 0, 0, 0.25);
    uint16_t got[4];
    d.getPixel16(2, 0, got);
    EXPECT_EQ(got[0], 1000);
    EXPECT_EQ(got[3], 16383);
    d.getPixel16(1, 0, got);
    EXPECT_EQ(got[3], 10000);  // itself, scaled
}

// At opacity 1 a document mirror leaves a mirrored image as it is: the kept side never changes.
TEST(ImageEffectMirror, Version2DocumentAxesAreIdempotent)
{
    std::mt19937 rng(9);
    for (int w : {1, 2, 5, 8})
        for (int h : {1, 3, 6}) {
            const IntImage src = fx::randomImage(w, h, rng, {0, 80, 255});
            for (int axis = 0; axis <= 4; ++axis) {
                const IntImage once = mirrored(src, axis, 0);
                EXPECT_TRUE(fx::sameBytes(mirrored(once, axis, 0), once)) << w << "x" << h << " axis " << axis;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Every pixel equals its mirror partner across the mirrored axes.
                        const bool mx = axis != 2 && axis != 3, my = axis >= 2;
                        const int px = mx ? w - 1 - x : x, py = my ? h - 1 - y : y;
                        EXPECT_EQ(std::memcmp(once.data8() + once.sampleIndex(x, y),
                                              once.data8() + once.sampleIndex(px, py), 4),
                                  0);
                    }
            }
        }
}

// Document left and right with any offset against the plain definition: the kept side of the
// axis c / 2 stays, every other pixel x takes the source pixel c - x when that lies inside.
TEST(ImageEffectMirror, Version2DocumentAxesWithOffsets)
{
    std::mt19937 rng(21);
    for (int w = 1; w <= 9; ++w)
        for (int o = -6; o <= 6; ++o)
            for (int axis : {0, 1}) {
                std::vector<int> in;
                for (int x = 0; x < w; ++x)
                    in.push_back(int(rng() % 200));
                const int c = axis == 0 ? w - 1 + o : w - 1 - o;
                std::vector<int> want = in;
                for (int x = 0; x < w; ++x) {
                    const bool kept = axis == 0 ? 2 * x <= c : 2 * x >= c;
                    if (!kept && c - x >= 0 && c - x < w)
                        want[size_t(x)] = in[size_t(c - x)];
                }
                for (bool down : {false, true})
                    EXPECT_EQ(read(mirrored(line(in, down), down ? axis + 2 : axis, o)), want)
                        << "w " << w << " o " << o << " axis " << axis << (down ? " down" : "");
            }
}

TEST(ImageEffectMirror, DegenerateValuesAndImages)
{
    const IntImage src = line({1, 2, 3, 4, 5}, false);
    for (int axis : {-1, 10, 1000})
        EXPECT_TRUE(fx::sameBytes(mirrored(src, axis, 0), src));
    // Offsets far outside the image copy nothing onto it.
    EXPECT_TRUE(fx::sameBytes(mirrored(src, 0, 2147483647), src));
    EXPECT_TRUE(fx::sameBytes(mirrored(src, 6, -2147483647 - 1), src));
    // An empty layer stays empty in the content modes; a disabled mirror does nothing.
    const IntImage empty = fx::filled(6, 4, 0, 0, 0, 0);
    for (int axis = 5; axis <= 9; ++axis)
        EXPECT_TRUE(fx::sameBytes(mirrored(empty, axis, 0), empty));
    ImageEffectMirror off(false);
    IntImage img = src;
    FrameContext ctx;
    off.apply(&img, &ctx);
    EXPECT_TRUE(fx::sameBytes(img, src));
    // RGB images: whole pixels of three samples.
    IntImage rgb(3, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    const uint8_t p0[4] = {1, 2, 3, 255}, p1[4] = {4, 5, 6, 255}, p2[4] = {7, 8, 9, 255};
    rgb.setPixel8(0, 0, p0);
    rgb.setPixel8(1, 0, p1);
    rgb.setPixel8(2, 0, p2);
    const IntImage r = mirrored(rgb, 1, 0);
    EXPECT_EQ(std::vector<uint8_t>(r.data8(), r.data8() + 9), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 7, 8, 9}));
}

TEST(ImageEffectMirror, Version1DocumentAxes)
{
    struct Case {
        int axis;
        std::vector<int> in, out;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {0, {1, 2, 3, 4, 5}, {1, 2, 3, 2, 1}},
        {1, {1, 2, 3, 4, 5}, {5, 4, 3, 4, 5}},
        {0, {1, 2, 3, 4}, {1, 2, 2, 1}},
        {1, {1, 2, 3, 4}, {4, 3, 3, 4}},
        {0, {7}, {7}},
    };
    // clang-format on
    const MatrixOld identity;
    for (const Case& c : cases) {
        EXPECT_EQ(read(mirroredV1(line(c.in, false), c.axis, nullptr, identity)), c.out) << c.axis;
        EXPECT_EQ(read(mirroredV1(line(c.in, true), c.axis + 2, nullptr, identity)), c.out) << c.axis + 2;
    }
    // Top left: left half onto the right, then the top half onto the bottom.
    IntImage img = fx::filled(3, 3, 0, 0, 0, 255);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            fx::set(img, x, y, uint8_t(10 * y + x), 0, 0, 255);
    const IntImage out = mirroredV1(img, 4, nullptr, identity);
    const int want[3][3] = {{0, 1, 0}, {10, 11, 10}, {0, 1, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(out.data8()[out.sampleIndex(x, y)], want[y][x]);
}

// Layer axes follow the layer matrix: about the layer's own centre lines wherever it lies.
TEST(ImageEffectMirror, Version1LayerAxes)
{
    IntImage content = fx::filled(8, 4, 0, 0, 0, 0);
    DocumentLayer layer(new FrameImageDataBitmap(content), TWString("layer"));
    IntImage tall = fx::filled(8, 4, 0, 0, 0, 0);  // the content's full size, rows alike
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            fx::set(tall, x, y, uint8_t(x + 1), 0, 0, 255);
    auto firstRow = [](const IntImage& img) {
        std::vector<int> out;
        for (int x = 0; x < img.width; ++x)
            out.push_back(img.data8()[img.sampleIndex(x, 0)]);
        return out;
    };
    const MatrixOld identity;
    EXPECT_EQ(firstRow(mirroredV1(tall, 5, &layer, identity)), (std::vector<int>{1, 2, 3, 4, 4, 3, 2, 1}));
    EXPECT_EQ(firstRow(mirroredV1(tall, 6, &layer, identity)), (std::vector<int>{8, 7, 6, 5, 5, 6, 7, 8}));

    // Turned half round about its centre, the layer's left lies on the right of the picture.
    LayerTransform turn;
    turn.rotation = 180.0f;
    const MatrixOld turned = layerTransformMatrix(turn, Vec3{4.0f, 2.0f, 0.0f});
    EXPECT_EQ(firstRow(mirroredV1(tall, 5, &layer, turned)), (std::vector<int>{8, 7, 6, 5, 5, 6, 7, 8}));

    // Moved right by 2 on a wider picture: the axis moves with it.
    IntImage wide = fx::filled(12, 4, 0, 0, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x)
            fx::set(wide, x, y, uint8_t(x + 1), 0, 0, 255);
    MatrixOld moved;
    moved.m12 = 2.0f;
    EXPECT_EQ(firstRow(mirroredV1(wide, 5, &layer, moved)), (std::vector<int>{1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 11, 12}));

    // Vertical and both: rows 2, 3 take rows 1, 0 (layer top); then columns as above.
    IntImage grid = fx::filled(8, 4, 0, 0, 0, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            fx::set(grid, x, y, uint8_t(10 * y + x), 0, 0, 255);
    const IntImage top = mirroredV1(grid, 7, &layer, identity);
    const IntImage bottom = mirroredV1(grid, 8, &layer, identity);
    const IntImage both = mirroredV1(grid, 9, &layer, identity);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const int ty = y < 2 ? y : 3 - y, by = y >= 2 ? y : 3 - y, bx = x < 4 ? x : 7 - x;
            EXPECT_EQ(top.data8()[top.sampleIndex(x, y)], 10 * ty + x);
            EXPECT_EQ(bottom.data8()[bottom.sampleIndex(x, y)], 10 * by + x);
            EXPECT_EQ(both.data8()[both.sampleIndex(x, y)], 10 * ty + bx);
        }

    // A layer squashed flat has no inverse: nothing happens. Without a layer neither.
    MatrixOld flat;
    flat.m0 = 0.0f;
    for (int axis = 5; axis <= 9; ++axis) {
        EXPECT_TRUE(fx::sameBytes(mirroredV1(tall, axis, &layer, flat), tall)) << axis;
        EXPECT_TRUE(fx::sameBytes(mirroredV1(tall, axis, nullptr, identity), tall)) << axis;
    }
    MatrixOld nan;
    nan.m5 = std::nanf("");
    EXPECT_TRUE(fx::sameBytes(mirroredV1(tall, 9, &layer, nan), tall));
}
