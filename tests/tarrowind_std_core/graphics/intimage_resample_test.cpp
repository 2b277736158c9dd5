#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace intimage_resample_test {

namespace {

struct Px {
    int r, g, b, a;
    bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Px& p)
{
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

Px px8(const IntImage& img, int x, int y)
{
    uint8_t p[4];
    img.getPixel8(x, y, p);
    return Px{p[0], p[1], p[2], p[3]};
}

Px px16(const IntImage& img, int x, int y)
{
    uint16_t p[4];
    img.getPixel16(x, y, p);
    return Px{p[0], p[1], p[2], p[3]};
}

void set8(IntImage& img, int x, int y, Px p)
{
    const uint8_t v[4] = {uint8_t(p.r), uint8_t(p.g), uint8_t(p.b), uint8_t(p.a)};
    img.setPixel8(x, y, v);
}

void set16(IntImage& img, int x, int y, Px p)
{
    const uint16_t v[4] = {uint16_t(p.r), uint16_t(p.g), uint16_t(p.b), uint16_t(p.a)};
    img.setPixel16(x, y, v);
}

// Every pixel different: R = 16 x + 1, G = 16 y + 1, B = x + y, A = 255.
IntImage coordinateImage(int w, int h, int format = IntImage::INT_IMG_RGBA, int depth = IntImage::INT_IMG_8)
{
    IntImage img(w, h, format, depth);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            set8(img, x, y, Px{16 * x + 1, 16 * y + 1, x + y, 255});
    return img;
}

Matrix4d identity()
{
    Matrix4d m;
    m.m0 = m.m5 = m.m10 = m.m15 = 1.0;
    return m;
}

Matrix4d translation(double tx, double ty)
{
    Matrix4d m = identity();
    m.m12 = tx;
    m.m13 = ty;
    return m;
}

bool samePixels(const IntImage& a, const IntImage& b)
{
    return a.width == b.width && a.height == b.height && a.bitDepth == b.bitDepth && a.pixelFormat == b.pixelFormat &&
           std::memcmp(a.data, b.data, a.byteCount()) == 0;
}

}  // namespace

// ---- resampleFrom ----

TEST(Resample, DownscaleSamplesTheCentreOfEachDestinationPixel)
{
    const IntImage src = coordinateImage(4, 4);
    IntImage dst(2, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    dst.resampleFrom(src);
    EXPECT_EQ(px8(dst, 0, 0), px8(src, 1, 1));
    EXPECT_EQ(px8(dst, 1, 0), px8(src, 3, 1));
    EXPECT_EQ(px8(dst, 0, 1), px8(src, 1, 3));
    EXPECT_EQ(px8(dst, 1, 1), px8(src, 3, 3));
}

TEST(Resample, UpscaleRepeatsEachSourcePixel)
{
    const IntImage src = coordinateImage(4, 4);
    IntImage dst(8, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    dst.resampleFrom(src);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px8(dst, x, y), px8(src, x / 2, y / 2)) << x << "," << y;
}

TEST(Resample, UnevenRatiosPickTheCentreColumn)
{
    // 5 -> 3 columns: centres (i + 0.5) x 5/3 = 0.83, 2.5, 4.17; 2 -> 3 rows: 0.33, 1, 1.67.
    const IntImage src = coordinateImage(5, 2);
    IntImage dst(3, 3, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    dst.resampleFrom(src);
    const int cols[3] = {0, 2, 4};
    const int rows[3] = {0, 1, 1};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(px8(dst, x, y), px8(src, cols[x], rows[y])) << x << "," << y;
}

TEST(Resample, ConvertsIntoTheDestinationsFormatAndDepth)
{
    // A 16-bit RGBA source with samples whose high and low bytes differ.
    IntImage src(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            set16(src, x, y, Px{x * 4096 + 0x7f, y * 4096 + 0x80, 0x1234, 0x5678});

    // Equal size, other depth: every sample is converted by its high byte.
    IntImage same(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    same.resampleFrom(src);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px8(same, x, y), (Px{x * 16, y * 16, 0x12, 0x56}));

    // Half size into 8-bit RGB (alpha dropped) and 16-bit MONO (keeps R).
    IntImage rgb(2, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    rgb.resampleFrom(src);
    EXPECT_EQ(px8(rgb, 1, 0), (Px{48, 16, 0x12, 255}));
    IntImage mono(2, 2, IntImage::INT_IMG_MONO, IntImage::INT_IMG_16);
    mono.resampleFrom(src);
    EXPECT_EQ(px16(mono, 1, 1), (Px{3 * 4096 + 0x7f, 3 * 4096 + 0x7f, 3 * 4096 + 0x7f, 65535}));
}

TEST(Resample, EqualImagesAreCopiedAndEmptyImagesAreLeftAlone)
{
    const IntImage src = coordinateImage(3, 2);
    IntImage dst(3, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    dst.resampleFrom(src);
    EXPECT_TRUE(samePixels(dst, src));

    // An empty source has nothing to sample: the destination keeps its pixels.
    const IntImage empty(0, 0, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const IntImage before = dst;
    dst.resampleFrom(empty);
    EXPECT_TRUE(samePixels(dst, before));
    const IntImage noRows(5, 0, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    dst.resampleFrom(noRows);
    EXPECT_TRUE(samePixels(dst, before));

    IntImage emptyDst(0, 0, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    emptyDst.resampleFrom(src);
    EXPECT_EQ(emptyDst.data, nullptr);
}

// ---- drawTransformed ----

TEST(DrawTransformed, IdentityAndTranslationEqualAPlainCopy)
{
    // An opaque source (including its last row and column) equals paste; transparent pixels of
    // a second source leave the destination alone.
    const IntImage src = coordinateImage(5, 4);
    IntImage background(9, 7, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    background.fill(ColorRGBAd{0.2, 0.4, 0.6, 1.0}, false);

    struct Case {
        int tx, ty;
    } cases[] = {{0, 0}, {3, 2}, {4, 3}, {-2, -1}, {7, 5}, {-4, 6}};
    for (const Case& c : cases) {
        IntImage expected = background;
        expected.paste(src, c.tx, c.ty);
        IntImage drawn = background;
        drawn.drawTransformed(src, translation(c.tx, c.ty), 1.0f);
        EXPECT_TRUE(samePixels(drawn, expected)) << c.tx << "," << c.ty;
    }

    IntImage sparse(5, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    sparse.fill(ColorRGBAd{0, 0, 0, 0}, false);
    set8(sparse, 4, 3, Px{10, 20, 30, 255});
    set8(sparse, 1, 2, Px{40, 50, 60, 255});
    IntImage drawn = background;
    drawn.drawTransformed(sparse, identity(), 1.0f);
    IntImage expected = background;
    set8(expected, 4, 3, Px{10, 20, 30, 255});
    set8(expected, 1, 2, Px{40, 50, 60, 255});
    EXPECT_TRUE(samePixels(drawn, expected));
}

TEST(DrawTransformed, BlendsWithOpacityInSixteenBits)
{
    IntImage src(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    IntImage dst(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    struct Case {
        Px source;
        Px dest;
        float opacity;
        Px expected;
    } cases[] = {
        // Half-transparent red over opaque blue: a = 32896, l = 0.50196, A = 1.
        {{255, 0, 0, 128}, {0, 0, 255, 255}, 1.0f, {128, 0, 127, 255}},
        // Over a transparent pixel the colour survives (high bytes of 51400 x l / l).
        {{200, 100, 50, 128}, {0, 0, 0, 0}, 1.0f, {200, 100, 50, 128}},
        // Opacity 0.5 halves the alpha: 65535 x 0.5 = 32767.
        {{200, 100, 50, 255}, {0, 0, 0, 0}, 0.5f, {200, 100, 50, 127}},
        {{200, 100, 50, 255}, {0, 0, 255, 255}, 0.5f, {100, 50, 153, 255}},
        // Opacity 0 draws nothing.
        {{200, 100, 50, 255}, {1, 2, 3, 4}, 0.0f, {1, 2, 3, 4}},
        // Above 1 the alpha saturates at opaque instead of wrapping (128 x 257 x 3 > 65535).
        {{200, 100, 50, 128}, {0, 0, 255, 255}, 3.0f, {200, 100, 50, 255}},
        // Negative and not-a-number opacities draw nothing.
        {{200, 100, 50, 255}, {1, 2, 3, 4}, -1.0f, {1, 2, 3, 4}},
        {{200, 100, 50, 255}, {1, 2, 3, 4}, std::numeric_limits<float>::quiet_NaN(), {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        set8(src, 0, 0, c.source);
        set8(dst, 0, 0, c.dest);
        dst.drawTransformed(src, identity(), c.opacity);
        EXPECT_EQ(px8(dst, 0, 0), c.expected) << c.source << " over " << c.dest << " at " << c.opacity;
    }
}

TEST(DrawTransformed, SourceWithoutAlphaIsCopiedWhateverTheOpacity)
{
    const IntImage src = coordinateImage(3, 3, IntImage::INT_IMG_RGB, IntImage::INT_IMG_16);
    IntImage dst(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    dst.fill(ColorRGBAd{0, 0, 0, 0}, false);
    dst.drawTransformed(src, translation(1, 1), 0.25f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const Px expected = (x == 0 || y == 0) ? Px{0, 0, 0, 0} : px8(src, x - 1, y - 1);
            EXPECT_EQ(px8(dst, x, y), expected) << x << "," << y;
        }
}

TEST(DrawTransformed, ScaleAndRotationMapThroughTheInverse)
{
    const IntImage src = coordinateImage(3, 2);
    // Scale by 2: destination (x, y) shows source (x / 2, y / 2).
    Matrix4d scale = identity();
    scale.m0 = scale.m5 = 2.0;
    IntImage dst(8, 6, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    dst.fill(ColorRGBAd{0, 0, 0, 0}, false);
    dst.drawTransformed(src, scale, 1.0f);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const Px expected = (x < 6 && y < 4) ? px8(src, x / 2, y / 2) : Px{0, 0, 0, 0};
            EXPECT_EQ(px8(dst, x, y), expected) << x << "," << y;
        }

    // A quarter turn (x, y) -> (-y, x) followed by a shift of 2: destination (x, y) shows source
    // (y, 2 - x) up to rounding of the inverse, so compare with a tolerance-free hand table.
    Matrix4d turn = identity();
    turn.m0 = 0;
    turn.m1 = 1;
    turn.m4 = -1;
    turn.m5 = 0;
    turn.m12 = 2;
    IntImage turned(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    turned.fill(ColorRGBAd{0, 0, 0, 0}, false);
    turned.drawTransformed(src, turn, 1.0f);
    // Source (sx, sy) lands on (2 - sy, sx): the 3 x 2 image becomes 2 x 3 at columns 1..2.
    for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 3; ++sx)
            EXPECT_EQ(px8(turned, 2 - sy, sx), px8(src, sx, sy)) << sx << "," << sy;
    EXPECT_EQ(px8(turned, 0, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(px8(turned, 3, 3), (Px{0, 0, 0, 0}));
}

TEST(DrawTransformed, DegenerateMatricesNeverReachOutsideEitherImage)
{
    const IntImage src = coordinateImage(4, 4);
    IntImage base(6, 6, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    base.fill(ColorRGBAd{0, 0, 0, 0}, false);

    // Zero scale: the source area collapses and nothing is drawn.
    Matrix4d zero = identity();
    zero.m0 = zero.m5 = 0.0;
    IntImage dst = base;
    dst.drawTransformed(src, zero, 1.0f);
    EXPECT_TRUE(samePixels(dst, base));

    // Everything behind the horizon (w = -1 everywhere): nothing is drawn.
    Matrix4d behind = identity();
    behind.m15 = -1.0;
    dst = base;
    dst.drawTransformed(src, behind, 1.0f);
    EXPECT_TRUE(samePixels(dst, base));

    // w close to 0 in front: the source is scaled up enormously, so pixel (0, 0) covers the whole
    // destination; the huge corner coordinates must be clamped, not converted as they are.
    Matrix4d tiny = identity();
    tiny.m15 = 1e-30;
    dst = base;
    dst.drawTransformed(src, tiny, 1.0f);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(px8(dst, x, y), px8(src, 0, 0)) << x << "," << y;

    // A w so small that 1 / w overflows, and a horizon across the source area: whatever lands is
    // a source pixel, and only pixels in front of the horizon (x < 2 in the source) are drawn.
    Matrix4d denormal = identity();
    denormal.m15 = 1e-45;
    dst = base;
    dst.drawTransformed(src, denormal, 1.0f);
    Matrix4d horizon = identity();
    horizon.m3 = -0.5;  // w = 1 - x / 2
    dst = base;
    dst.drawTransformed(src, horizon, 1.0f);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const Px p = px8(dst, x, y);
            if (p.a == 0)
                continue;
            bool fromSource = false;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 2; ++sx)
                    fromSource |= p == px8(src, sx, sy);
            EXPECT_TRUE(fromSource) << x << "," << y << " " << p;
        }
    EXPECT_EQ(px8(dst, 0, 0), px8(src, 0, 0));
}

TEST(DrawTransformed, OneThreadAndAllThreadsAgree)
{
    IntImage src(40, 30, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::mt19937 rng(5);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            set8(src, x, y, Px{int(rng() & 255), int(rng() & 255), int(rng() & 255), int(rng() % 3 ? rng() & 255 : 0)});
    Matrix4d m;
    m.setRotation(Vec3{0.0f, 0.0f, -1.0f}, 30.0f);
    m.m12 = 20;
    m.m13 = 5;
    m.m3 = 0.002;  // a little perspective
    IntImage base(64, 64, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    base.fill(ColorRGBAd{0.1, 0.5, 0.9, 0.5}, false);
    IntImage serial = base;
    IntImage parallel = base;
    setParallelThreadCount(1);
    serial.drawTransformed(src, m, 0.7f);
    setParallelThreadCount(0);
    parallel.drawTransformed(src, m, 0.7f);
    EXPECT_TRUE(samePixels(serial, parallel));
    EXPECT_FALSE(samePixels(serial, base));
}

// ---- distanceTransform ----

namespace {

// Squared distance from each pixel to the nearest target pixel, by trying every target.
std::vector<double> bruteForce(const std::vector<bool>& target, int w, int h)
{
    std::vector<double> out(size_t(w) * h, std::numeric_limits<double>::infinity());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ty = 0; ty < h; ++ty)
                for (int tx = 0; tx < w; ++tx)
                    if (target[size_t(ty) * w + tx]) {
                        const double d = double(x - tx) * (x - tx) + double(y - ty) * (y - ty);
                        out[size_t(y) * w + x] = std::min(out[size_t(y) * w + x], d);
                    }
    return out;
}

}  // namespace

TEST(DistanceTransform, WorkedExample)
{
    IntImage img(5, 6, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{1, 1, 1, 0}, false);
    set8(img, 2, 3, Px{0, 0, 0, 255});
    std::vector<float> out(3, -1.0f);  // wrong size on purpose: it is resized
    img.distanceTransform(out, false, 128);
    ASSERT_EQ(out.size(), 30u);
    EXPECT_EQ(out[3 * 5 + 2], 0.0f);
    EXPECT_EQ(out[2 * 5 + 0], 5.0f);
    EXPECT_EQ(out[0 * 5 + 4], 13.0f);
}

// A stop set before the transform leaves every pixel as the threshold made it (shape 0, the rest
// beyond every distance): it is read before the first block of columns. Unset, the same picture
// gets its distances.
TEST(DistanceTransform, AStopEndsItBeforeTheNextBlock)
{
    IntImage img(40, 30, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{1, 1, 1, 0}, false);
    set8(img, 20, 15, Px{0, 0, 0, 255});
    for (const bool stopped : {false, true}) {
        const std::atomic<bool> stop{stopped};
        std::vector<float> out;
        img.distanceTransform(out, false, 128, &stop);
        ASSERT_EQ(out.size(), 1200u);
        EXPECT_EQ(out[15 * 40 + 20], 0.0f);
        if (stopped)
            EXPECT_GT(out[15 * 40 + 21], float(40 * 40)) << "transformed after the stop";
        else
            EXPECT_EQ(out[15 * 40 + 21], 1.0f);
    }
}

TEST(DistanceTransform, MatchesBruteForceOnRandomMasks)
{
    std::mt19937 rng(12345);
    struct Shape {
        int w, h;
    } shapes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {13, 7}, {7, 13}, {24, 24}, {31, 17}};
    const double densities[] = {0.0, 0.02, 0.2, 0.6, 1.0};
    for (const Shape& s : shapes)
        for (double density : densities)
            for (int variant = 0; variant < 4; ++variant) {
                const bool deep = variant & 1;
                const bool mono = variant & 2;
                const int maxValue = deep ? 65535 : 255;
                const int threshold = deep ? 30000 : 100;
                IntImage img(s.w, s.h, mono ? IntImage::INT_IMG_MONO : IntImage::INT_IMG_RGBA,
                             deep ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8);
                std::vector<bool> shape(size_t(s.w) * s.h);
                std::uniform_real_distribution<double> coin(0.0, 1.0);
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x) {
                        const bool in = coin(rng) < density;
                        // Values just either side of the threshold.
                        const int v =
                            in ? (coin(rng) < 0.5 ? threshold : maxValue) : (coin(rng) < 0.5 ? threshold - 1 : 0);
                        shape[size_t(y) * s.w + x] = in;
                        const Px p = mono ? Px{v, v, v, maxValue} : Px{maxValue - v, 7, 9, v};
                        if (deep)
                            set16(img, x, y, p);
                        else
                            set8(img, x, y, p);
                    }
                const double INF = double(std::max(s.w, s.h)) * std::max(s.w, s.h) + 1;
                for (bool inside : {false, true}) {
                    std::vector<bool> target(shape.size());
                    for (size_t i = 0; i < shape.size(); ++i)
                        target[i] = inside ? !shape[i] : shape[i];
                    const std::vector<double> expected = bruteForce(target, s.w, s.h);
                    std::vector<float> out;
                    img.distanceTransform(out, inside, threshold);
                    ASSERT_EQ(out.size(), expected.size());
                    for (size_t i = 0; i < out.size(); ++i) {
                        if (expected[i] < INF)
                            ASSERT_EQ(out[i], float(expected[i]))
                                << s.w << "x" << s.h << " density " << density << " variant " << variant << " inside "
                                << inside << " pixel " << i;
                        else
                            ASSERT_GE(out[i], float(INF)) << "pixel " << i;
                    }
                }
            }
}

TEST(DistanceTransform, LongRowsStayExact)
{
    // A row pass over 8192 pixels with mixed column distances: the sums f + q^2 exceed 2^24,
    // where single-precision intersections misplace a few parabolas (this input shows it).
    const int n = 8192;
    const float INF = float(double(n) * n + 1);
    std::mt19937 rng(9);
    const unsigned spread = 1 + rng() % n;
    std::vector<float> f(n);
    for (int i = 0; i < n; ++i)
        f[i] = rng() % 100 < 10 ? INF : float((rng() % spread) * (rng() % spread));
    std::vector<float> d(n);
    std::vector<int> v(n);
    std::vector<double> z(n + 1);
    IntImage::distanceTransform1D(f.data(), d.data(), n, v.data(), z.data());
    for (int q = 0; q < n; ++q) {
        double best = std::numeric_limits<double>::infinity();
        for (int p = 0; p < n; ++p)
            best = std::min(best, double(q - p) * (q - p) + f[p]);
        if (best < 16777216.0) {  // exactly representable
            ASSERT_EQ(d[q], float(best)) << q;
        }
    }
}

TEST(DistanceTransform, OneDimensionalTransformOfTheLowerEnvelope)
{
    // f = (0, INF, INF, 4, INF): parabolas at 0 and 3 (raised by 4): d = (0, 1, 4, 4, 5).
    const float big = 26.0f;
    const float f[5] = {0, big, big, 4, big};
    float d[5];
    int v[5];
    double z[6];
    IntImage::distanceTransform1D(f, d, 5, v, z);
    const float expected[5] = {0, 1, 4, 4, 5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d[i], expected[i]) << i;
}

TEST(DistanceTransformDeathTest, RgbImagesAreRejected)
{
    IntImage img(3, 3, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    std::vector<float> out;
    EXPECT_DEATH(img.distanceTransform(out, false, 1),
                 "Assertion failed: getPixelFormat\\(\\) == INT_IMG_RGBA \\|\\| getPixelFormat\\(\\) == INT_IMG_MONO");
}

// ---- addOutline ----

TEST(AddOutline, ColoursTheFourNeighboursOfOpaquePixels)
{
    IntImage img(5, 5, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    set8(img, 2, 2, Px{9, 9, 9, 255});
    set8(img, 4, 0, Px{1, 2, 3, 40});  // at the edge: outside neighbours do not count
    img.addOutline(ColorRGBAd{1.0, 0.5, 0.0, 1.0});
    const Px o{255, 127, 0, 255};
    const Px t{0, 0, 0, 0};
    // clang-format off
    const Px expected[5][5] = {
        {t, t, t, o, {1, 2, 3, 40}},
        {t, t, o, t, o},
        {t, o, {9, 9, 9, 255}, o, t},
        {t, t, o, t, t},
        {t, t, t, t, t},
    };
    // clang-format on
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(px8(img, x, y), expected[y][x]) << x << "," << y;
}

// The outline as an image of its own composited over the picture, the oracle for the 8-bit
// shortcut that writes one blended value into the transparent neighbours.
void referenceOutline(IntImage& img, const ColorRGBAd& colour)
{
    IntImage edge(img.getWidth(), img.getHeight(), img.getPixelFormat(), img.getBitDepth());
    edge.fill(ColorRGBAd{0, 0, 0, 0}, false);
    const int w = img.getWidth(), h = img.getHeight();
    auto alpha = [&](int x, int y) { return px8(img, x, y).a; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (alpha(x, y) == 0 && ((x > 0 && alpha(x - 1, y) != 0) || (x + 1 < w && alpha(x + 1, y) != 0) ||
                                     (y > 0 && alpha(x, y - 1) != 0) || (y + 1 < h && alpha(x, y + 1) != 0)))
                edge.setPixelColor(x, y, colour);
    img.drawImage(edge, 0, 0, BLEND_NORMAL);
}

TEST(AddOutline, MatchesCompositedOutlineOnRandomImages)
{
    std::mt19937 rng(31);
    const double alphas[] = {1.0, 0.5, 0.25, 0.9, 0.001, 0.0};
    for (int round = 0; round < 300; ++round) {
        const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 40);
        IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t r = rng();
                const uint8_t k = uint8_t(r >> 24);
                // Transparent pixels keep stray colour, as after a threshold pass.
                set8(img, x, y,
                     Px{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16),
                        k < 170   ? uint8_t(0)
                        : k < 220 ? uint8_t(255)
                                  : k});
            }
        const ColorRGBAd colour{double(rng() % 256) / 255.0, double(rng() % 1000) / 999.0, double(rng() % 7) / 6.0,
                                alphas[rng() % 6]};
        IntImage expected = img;
        referenceOutline(expected, colour);
        img.addOutline(colour);
        ASSERT_TRUE(samePixels(img, expected)) << "round " << round << " alpha " << colour.a;
    }
}

TEST(AddOutline, LeavesOpaqueImagesAndImagesWithoutAlphaUnchanged)
{
    IntImage opaque = coordinateImage(4, 3);
    const IntImage before = opaque;
    opaque.addOutline(ColorRGBAd{1, 0, 0, 1});
    EXPECT_TRUE(samePixels(opaque, before));

    IntImage rgb = coordinateImage(4, 3, IntImage::INT_IMG_RGB);
    const IntImage rgbBefore = rgb;
    rgb.addOutline(ColorRGBAd{1, 0, 0, 1});
    EXPECT_TRUE(samePixels(rgb, rgbBefore));
}

TEST(AddOutline, SixteenBitImagesReadTheirAlphaWords)
{
    // Alpha 0x0080 has a zero high byte but is not transparent.
    IntImage img(3, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    set16(img, 1, 0, Px{1000, 2000, 3000, 0x0080});
    img.addOutline(ColorRGBAd{0.0, 1.0, 0.0, 1.0});
    EXPECT_EQ(px16(img, 0, 0), (Px{0, 65535, 0, 65535}));
    EXPECT_EQ(px16(img, 1, 0), (Px{1000, 2000, 3000, 0x0080}));
    EXPECT_EQ(px16(img, 2, 0), (Px{0, 65535, 0, 65535}));
}

}  // namespace intimage_resample_test
