#include "core/imageeffectrepeat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

void setRepeat(ImageEffectRepeat& e, int cx, int cy, int sx, int sy)
{
    (*e.parameters())[size_t(e.countXIndex)].setInt(cx);
    (*e.parameters())[size_t(e.countYIndex)].setInt(cy);
    (*e.parameters())[size_t(e.spacingXIndex)].setInt(sx);
    (*e.parameters())[size_t(e.spacingYIndex)].setInt(sy);
}

// A transparent w x h image (colour samples 9) holding an L-shaped content in the box
// (x, y, bw, bh): opaque pixels with distinct colours, the rest of the box transparent.
IntImage lContent(int w, int h, int x, int y, int bw, int bh)
{
    IntImage img = fx::filled(w, h, 9, 9, 9, 0);
    for (int v = 0; v < bh; ++v)
        for (int u = 0; u < bw; ++u)
            if (u == 0 || v == bh - 1)
                fx::set(img, x + u, y + v, uint8_t(10 + u), uint8_t(100 + v), 50, 255);
    return img;
}

// Tile origins along one axis by brute force: the rules written out literally (an unbounded
// walk for count 0), with a negative step walking towards smaller coordinates.
std::vector<long> oraclePositions(long origin, long step, int count, long extent)
{
    std::vector<long> out;
    if (count > 0) {
        for (int k = 0; k < count; ++k)
            out.push_back(origin + k * step);
        return out;
    }
    const long s = step < 0 ? -step : step;
    for (long p = origin % s - 2 * s; p <= extent + s; p += s)
        out.push_back(p);
    if (step < 0)
        std::reverse(out.begin(), out.end());
    return out;
}

// The expected result: alpha cleared everywhere, then every copy of the tile pasted in order,
// its opaque pixels replacing what lies below (the content has only alpha 0 and 255).
IntImage oracle(const IntImage& src, int cx, int cy, int sx, int sy)
{
    const IntRect r = src.opaqueBounds();
    IntImage out = src;
    out.clearAlpha();
    const std::vector<long> xs = oraclePositions(r.x, sx + r.width, cx, src.width);
    const std::vector<long> ys = oraclePositions(r.y, sy + r.height, cy, src.height);
    for (long y : ys)
        for (long x : xs)
            for (int v = 0; v < r.height; ++v)
                for (int u = 0; u < r.width; ++u) {
                    const long X = x + u, Y = y + v;
                    if (X < 0 || Y < 0 || X >= src.width || Y >= src.height)
                        continue;
                    const uint8_t* p = src.data8() + src.sampleIndex(r.x + u, r.y + v);
                    if (p[3] == 255)
                        fx::set(out, int(X), int(Y), p[0], p[1], p[2], p[3]);
                }
    return out;
}

IntImage repeated(const IntImage& src, int cx, int cy, int sx, int sy)
{
    ImageEffectRepeat e(true);
    setRepeat(e, cx, cy, sx, sy);
    IntImage img = src;
    e.apply(&img, nullptr);
    return img;
}

}  // namespace

TEST(ImageEffectRepeat, ParametersAndPositions)
{
    ImageEffectRepeat e(true);
    ASSERT_EQ(e.parameters()->size(), 4u);
    const char* keys[] = {"countx", "county", "spacingx", "spacingy"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ((*e.parameters())[size_t(i)].key, keys[i]);
        EXPECT_EQ((*e.parameters())[size_t(i)].getInt(), 0);
    }
    EXPECT_EQ(e.countXIndex, 0);
    EXPECT_EQ(e.countYIndex, 1);
    EXPECT_EQ(e.spacingXIndex, 2);
    EXPECT_EQ(e.spacingYIndex, 3);
    EXPECT_TRUE((*e.parameters())[0].getIntLimits().hasMin);
    EXPECT_FALSE((*e.parameters())[2].getIntLimits().hasMin);
    EXPECT_EQ(e.typeId(), 14);
    EXPECT_EQ(e.version(), 1);

    setRepeat(e, 2, 3, -1, 4);
    e.setVersion(1);
    std::unique_ptr<ImageEffect> c(e.clone());
    auto* copy = dynamic_cast<ImageEffectRepeat*>(c.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ((*copy->parameters())[3].getInt(), 4);
    EXPECT_EQ((*copy->parameters())[2].getInt(), -1);
    TWArray<MatrixOld> out;
    out.append(MatrixOld());
    EXPECT_EQ(copy->frameTransforms(&out, nullptr)->count(), 0);
}

// The worked example: a 3 x 2 content at (5, 4) on 20 x 12, countx 3, county 0, spacings 1.
// Columns 5, 9, 13; rows 1, 4, 7, 10 inside the image (-5, -2 and 13 fall outside).
TEST(ImageEffectRepeat, WorkedExampleByHand)
{
    IntImage src = fx::filled(20, 12, 0, 0, 0, 0);
    for (int v = 0; v < 2; ++v)
        for (int u = 0; u < 3; ++u)
            fx::set(src, 5 + u, 4 + v, uint8_t(u + 1), uint8_t(v + 1), 7, 255);
    const IntImage out = repeated(src, 3, 0, 1, 1);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            int u = -1, v = -1;
            for (int cx : {5, 9, 13})
                if (x >= cx && x < cx + 3)
                    u = x - cx;
            for (int ry : {1, 4, 7, 10})
                if (y >= ry && y < ry + 2)
                    v = y - ry;
            const uint8_t* p = out.data8() + out.sampleIndex(x, y);
            if (u >= 0 && v >= 0) {
                EXPECT_EQ(p[3], 255) << x << "," << y;
                EXPECT_EQ(p[0], u + 1) << x << "," << y;
                EXPECT_EQ(p[1], v + 1) << x << "," << y;
            } else {
                EXPECT_EQ(p[3], 0) << x << "," << y;
            }
        }
}

// Counts, spacings (overlapping, negative steps included) against the brute-force tiling.
TEST(ImageEffectRepeat, MatchesBruteForceTiling)
{
    struct Case {
        int cx, cy, sx, sy;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 0, 0},   {1, 1, 0, 0},     {3, 0, 1, 1},   {0, 2, 2, -1},   {4, 4, -1, -1}, {2, 5, 3, 0},
        {0, 0, -2, 1},  {0, 0, -6, -7},   {3, 2, -6, -5}, {1, 0, -9, 2},   {5, 1, 40, 0},  {0, 0, 30, 30},
        {7, 0, -5, 0},  {0, 3, 0, -5},  {0, 0, -5, -4},
    };
    // clang-format on
    const IntImage src = lContent(23, 17, 6, 5, 4, 3);
    for (const Case& c : cases) {
        const IntImage got = repeated(src, c.cx, c.cy, c.sx, c.sy);
        const IntImage want = oracle(src, c.cx, c.cy, c.sx, c.sy);
        EXPECT_TRUE(fx::sameBytes(got, want)) << c.cx << " " << c.cy << " " << c.sx << " " << c.sy;
    }
}

// Tiling (counts 0) repeats with the step in both directions and keeps the content in place.
TEST(ImageEffectRepeat, TilingIsPeriodic)
{
    std::mt19937 rng(15);
    std::uniform_int_distribution<int> pos(0, 20), size(1, 5), spacing(-3, 6);
    for (int trial = 0; trial < 40; ++trial) {
        const int bw = size(rng), bh = size(rng), x = pos(rng), y = pos(rng);
        const IntImage src = lContent(30, 28, x, y, bw, bh);
        const int sx = spacing(rng), sy = spacing(rng);
        const int stepX = sx + bw, stepY = sy + bh;
        if (stepX <= 0 || stepY <= 0)
            continue;
        const IntImage out = repeated(src, 0, 0, sx, sy);
        for (int j = 0; j < 28; ++j)
            for (int i = 0; i < 30; ++i) {
                const uint8_t* p = out.data8() + out.sampleIndex(i, j);
                if (i + stepX < 30) {
                    const uint8_t* q = out.data8() + out.sampleIndex(i + stepX, j);
                    ASSERT_EQ(p[3], q[3]) << trial;
                    if (p[3]) {
                        ASSERT_EQ(std::memcmp(p, q, 3), 0) << trial;
                    }
                }
                if (j + stepY < 28) {
                    ASSERT_EQ(p[3], out.data8()[out.sampleIndex(i, j + stepY) + 3]) << trial;
                }
                // The content's own place shows the content (copies never overlap here).
                if (i >= x && i < x + bw && j >= y && j < y + bh && stepX >= bw && stepY >= bh) {
                    ASSERT_EQ(p[3], src.data8()[src.sampleIndex(i, j) + 3]);
                }
            }
    }
}

TEST(ImageEffectRepeat, CasesThatLeaveTheImage)
{
    const IntImage src = lContent(12, 10, 2, 3, 3, 2);
    // Count 1 both ways; a step of 0 (spacing = -size) on either axis; a disabled effect.
    EXPECT_TRUE(fx::sameBytes(repeated(src, 1, 1, 5, 5), src));
    EXPECT_TRUE(fx::sameBytes(repeated(src, 0, 0, -3, 4), src));
    EXPECT_TRUE(fx::sameBytes(repeated(src, 4, 4, 2, -2), src));
    ImageEffectRepeat off(false);
    IntImage img = src;
    off.apply(&img, nullptr);
    EXPECT_TRUE(fx::sameBytes(img, src));
    // An empty layer stays empty.
    const IntImage empty = fx::filled(12, 10, 5, 6, 7, 0);
    EXPECT_TRUE(fx::sameBytes(repeated(empty, 0, 0, 0, 0), empty));
}

// Huge counts and far steps end (visiting every copy would outlast the test's timeout); only the
// copies inside the image are drawn.
TEST(ImageEffectRepeat, HugeCountsAndStepsEnd)
{
    const IntImage src = lContent(64, 64, 10, 10, 1, 1);
    const IntImage a = repeated(src, 2147483647, 2147483647, 0, 0);
    const IntImage b = repeated(src, 2147483647, 1, -2, 0);  // step -1, leftwards
    const IntImage c = repeated(src, 0, 0, 2147483647, -2147483647);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            EXPECT_EQ(fx::alpha(a, x, y), (x >= 10 && y >= 10) ? 255 : 0);
            EXPECT_EQ(fx::alpha(b, x, y), (x <= 10 && y == 10) ? 255 : 0);
        }
    // Far steps both ways: the content alone (the copies lie far outside).
    EXPECT_EQ(fx::alpha(c, 10, 10), 255);
    EXPECT_EQ(fx::alpha(c, 11, 10), 0);
}
