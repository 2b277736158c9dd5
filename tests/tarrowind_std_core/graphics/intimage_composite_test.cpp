/*
 * Tests IntImage::drawImage and the per-pixel blend kernels in every blend mode, at 8 and 16 bits
 * and across the RGBA, RGB and MONO formats. drawImage is checked against three references: fixed
 * tables of expected pixels, the dispatchers blendPixel8 and blendPixel16 applied pixel by pixel
 * through kernelRow, and a straight-alpha over written out in single precision. put and get hide
 * the bit depth. randomFill draws from one shared seeded generator, so for a fixed order of tests
 * the images are the same on each run. Further tests cover clipping, thread counts, drawing an
 * image onto itself, the single-row entry point and which row code (AVX2 or plain) the processor
 * selects.
 */
#include "tarrowind_std_core/graphics/intimage.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage_blendformulas.h"

namespace {

using Px = std::array<int, 4>;

// Builds a straight (not premultiplied) double colour with every component in 0..1, the form the
// kernels take.
ColorRGBAd rgba(double r, double g, double b, double a)
{
    ColorRGBAd c;
    c.r = r, c.g = g, c.b = b, c.a = a;
    return c;
}

// src and dst are samples in the range of their own image's depth, and expect is indexed by mode
// number, so entry k is the pixel after drawing in mode k.
struct BlendCase {
    Px src, dst;
    Px expect[12];  // one result per blend mode 0..11
};

// Expected results worked out from the blend formulas by tests/tools/blend_table.py (an
// independent implementation: doubles, with every single-precision step rounded explicitly).
// A missing alpha is listed as the maximum.
// 8-bit RGBA onto 8-bit RGBA
// clang-format off
const BlendCase same8[] = {
    {{255, 0, 0, 128}, {0, 0, 255, 255}, {{128, 0, 126, 255}, {128, 0, 255, 255}, {0, 0, 255, 255}, {128, 0, 127, 255}, {128, 0, 255, 255}, {0, 0, 127, 255}, {0, 0, 255, 255}, {128, 0, 127, 255}, {0, 0, 127, 255}, {128, 0, 255, 255}, {0, 0, 255, 127}, {0, 0, 255, 38}}},
    {{200, 100, 50, 255}, {100, 150, 200, 128}, {{200, 100, 50, 255}, {210, 145, 130, 255}, {178, 113, 108, 255}, {200, 133, 100, 128}, {250, 175, 150, 255}, {138, 79, 44, 255}, {166, 117, 111, 255}, {194, 108, 64, 255}, {149, 100, 50, 255}, {200, 125, 125, 255}, {100, 150, 200, 0}, {100, 150, 200, 62}}},
    {{30, 200, 120, 77}, {240, 60, 10, 200}, {{165, 109, 49, 216}, {224, 113, 50, 216}, {220, 80, 18, 216}, {170, 114, 46, 200}, {197, 107, 44, 255}, {164, 67, 16, 216}, {220, 77, 17, 216}, {172, 101, 18, 216}, {165, 70, 18, 216}, {223, 109, 49, 216}, {240, 60, 10, 139}, {240, 60, 10, 33}}},
    {{0, 0, 0, 0}, {12, 34, 56, 0}, {{12, 34, 56, 0}, {12, 34, 56, 0}, {12, 34, 56, 0}, {12, 34, 56, 0}, {12, 34, 56, 0}, {12, 34, 56, 0}, {12, 34, 56, 0}, {12, 34, 56, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {12, 34, 56, 0}, {12, 34, 56, 0}}},
    {{90, 90, 90, 180}, {50, 100, 150, 0}, {{90, 90, 90, 180}, {89, 89, 89, 179}, {89, 89, 89, 179}, {120, 64, 79, 0}, {90, 90, 90, 180}, {89, 89, 89, 179}, {89, 89, 89, 179}, {89, 89, 89, 179}, {89, 89, 89, 179}, {89, 89, 89, 179}, {50, 100, 150, 0}, {50, 100, 150, 0}}},
    {{255, 255, 255, 255}, {20, 200, 90, 255}, {{255, 255, 255, 255}, {255, 254, 255, 255}, {40, 254, 179, 255}, {200, 19, 19, 255}, {255, 255, 255, 255}, {20, 200, 89, 255}, {38, 242, 147, 255}, {254, 254, 255, 255}, {20, 200, 89, 255}, {255, 255, 255, 255}, {20, 200, 90, 0}, {20, 200, 90, 254}}},
};
// clang-format on

// 16-bit RGBA onto 16-bit RGBA
// clang-format off
const BlendCase same16[] = {
    {{65535, 0, 0, 32896}, {0, 0, 65535, 65535}, {{32895, 0, 32639, 65535}, {32896, 0, 65535, 65535}, {0, 0, 65535, 65535}, {32896, 0, 32639, 65535}, {32896, 0, 65535, 65535}, {0, 0, 32639, 65535}, {0, 0, 65535, 65535}, {32896, 0, 32639, 65535}, {0, 0, 32639, 65535}, {32896, 0, 65535, 65535}, {0, 0, 65535, 32639}, {0, 0, 65535, 9835}}},
    {{51400, 25700, 12850, 65535}, {25700, 38550, 51400, 32896}, {{51400, 25700, 12850, 65535}, {54182, 37462, 33591, 65535}, {45835, 29228, 27887, 65535}, {51400, 34266, 25700, 32896}, {64300, 45050, 38650, 65535}, {35717, 20388, 11458, 65535}, {42958, 30431, 28817, 65535}, {49869, 27976, 16517, 65535}, {38499, 25700, 12850, 65535}, {51400, 32150, 32200, 65535}, {25700, 38550, 51400, 0}, {25700, 38550, 51400, 16022}}},
    {{7777, 51234, 30303, 19999}, {61234, 15000, 2570, 51111}, {{41975, 28053, 12561, 55512}, {57138, 28973, 12949, 55512}, {56073, 20248, 4714, 55512}, {43331, 29109, 11849, 51111}, {50129, 27333, 11251, 65535}, {41832, 16953, 4380, 55512}, {56133, 19704, 4716, 55512}, {43873, 25874, 4714, 55512}, {41975, 17873, 4768, 55512}, {56995, 28053, 12561, 55512}, {61234, 15000, 2570, 35513}, {61234, 15000, 2570, 8533}}},
    {{0, 0, 0, 0}, {3084, 8738, 14392, 0}, {{3084, 8738, 14392, 0}, {3084, 8738, 14392, 0}, {3084, 8738, 14392, 0}, {3084, 8738, 14392, 0}, {3084, 8738, 14392, 0}, {3084, 8738, 14392, 0}, {3084, 8738, 14392, 0}, {3084, 8738, 14392, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {3084, 8738, 14392, 0}, {3084, 8738, 14392, 0}}},
    {{23130, 23130, 23130, 46260}, {12850, 25700, 38550, 0}, {{23130, 23130, 23130, 46260}, {23130, 23130, 23130, 46260}, {23130, 23130, 23130, 46260}, {30991, 16629, 20408, 0}, {23130, 23130, 23130, 46260}, {23130, 23130, 23130, 46260}, {23130, 23130, 23130, 46260}, {23130, 23130, 23130, 46260}, {23130, 23130, 23130, 46260}, {23130, 23130, 23130, 46260}, {12850, 25700, 38550, 0}, {12850, 25700, 38550, 0}}},
};
// clang-format on

// mixed: 8-bit RGBA source onto 16-bit RGBA destination
// clang-format off
const BlendCase rgba8OnRgba16[] = {
    {{255, 0, 0, 128}, {0, 0, 65532, 65532}, {{32896, 0, 32636, 65533}, {32896, 0, 65530, 65533}, {1, 0, 65528, 65533}, {32894, 0, 32637, 65532}, {32895, 0, 65529, 65535}, {1, 0, 32636, 65533}, {1, 0, 65528, 65533}, {32896, 0, 32636, 65533}, {1, 0, 32636, 65533}, {32896, 0, 65530, 65533}, {0, 0, 65532, 32637}, {0, 0, 65532, 9835}}},
    {{200, 100, 50, 255}, {25697, 38547, 51397, 32893}, {{51400, 25700, 12850, 65535}, {54181, 37460, 33588, 65535}, {45833, 29226, 27884, 65535}, {51397, 34263, 25696, 32893}, {64297, 45047, 38646, 65535}, {35717, 20387, 11458, 65535}, {42956, 30429, 28813, 65535}, {49869, 27975, 16516, 65535}, {38499, 25700, 12850, 65535}, {51400, 32148, 32197, 65535}, {25697, 38547, 51397, 0}, {25697, 38547, 51397, 16020}}},
    {{30, 200, 120, 77}, {61677, 15417, 2567, 51397}, {{42492, 28208, 12617, 55666}, {57664, 29135, 12996, 55666}, {56715, 20620, 4693, 55666}, {43828, 29385, 12016, 51397}, {50699, 27611, 11325, 65535}, {42365, 17249, 4356, 55666}, {56763, 20045, 4694, 55666}, {44388, 26122, 4693, 55666}, {42492, 18176, 4735, 55666}, {57538, 28208, 12617, 55666}, {61677, 15417, 2567, 35877}, {61677, 15417, 2567, 8523}}},
};
// clang-format on

// mixed: 8-bit RGB source onto 8-bit RGBA destination
// clang-format off
const BlendCase rgb8OnRgba8[] = {
    {{200, 100, 50, 255}, {100, 150, 200, 128}, {{200, 100, 50, 255}, {211, 146, 131, 255}, {179, 114, 108, 255}, {200, 133, 100, 128}, {251, 175, 150, 255}, {139, 79, 44, 255}, {167, 118, 112, 255}, {194, 109, 64, 255}, {150, 100, 50, 255}, {200, 125, 125, 255}, {100, 150, 200, 0}, {100, 150, 200, 62}}},
    {{30, 200, 120, 255}, {240, 60, 10, 200}, {{30, 200, 120, 255}, {196, 210, 124, 255}, {186, 117, 33, 255}, {10, 240, 132, 200}, {219, 248, 128, 255}, {28, 80, 29, 255}, {186, 111, 33, 255}, {50, 177, 33, 255}, {30, 90, 33, 255}, {195, 200, 120, 255}, {240, 60, 10, 0}, {240, 60, 10, 110}}},
    {{0, 0, 0, 255}, {12, 34, 56, 0}, {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {56, 12, 12, 0}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {12, 34, 56, 0}, {12, 34, 56, 0}}},
};
// clang-format on

// mixed: 16-bit RGBA source onto 8-bit RGB destination
// clang-format off
const BlendCase rgba16OnRgb8[] = {
    {{65535, 0, 0, 32896}, {0, 0, 255, 255}, {{128, 0, 127, 255}, {128, 0, 255, 255}, {0, 0, 255, 255}, {128, 0, 127, 255}, {128, 0, 255, 255}, {0, 0, 127, 255}, {0, 0, 255, 255}, {128, 0, 127, 255}, {0, 0, 127, 255}, {128, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}}},
    {{51400, 25700, 12850, 65535}, {100, 150, 200, 255}, {{200, 100, 50, 255}, {222, 191, 211, 255}, {157, 127, 167, 255}, {200, 133, 100, 255}, {255, 250, 250, 255}, {78, 59, 39, 255}, {135, 137, 174, 255}, {188, 118, 78, 255}, {100, 100, 50, 255}, {200, 150, 200, 255}, {100, 150, 200, 255}, {100, 150, 200, 255}}},
    {{7777, 51234, 30303, 19999}, {239, 58, 10, 255}, {{175, 101, 43, 255}, {240, 105, 44, 255}, {236, 68, 9, 255}, {169, 113, 46, 255}, {249, 119, 46, 255}, {175, 54, 8, 255}, {236, 65, 9, 255}, {184, 92, 9, 255}, {175, 58, 10, 255}, {239, 101, 43, 255}, {239, 58, 10, 255}, {239, 58, 10, 255}}},
};
// clang-format on

struct ThreadCountGuard {
    // Sets the thread count back to 0 when the test leaves scope, including through a failing
    // ASSERT, so later tests do not keep the 8 threads set below.
    ~ThreadCountGuard() { setParallelThreadCount(0); }
};

// Writes the four values through setPixel8 or setPixel16 according to the image's depth; the casts
// truncate, so callers keep values within 0..255 or 0..65535.
void put(IntImage& img, int x, int y, const Px& v)
{
    if (img.bitDepth == IntImage::INT_IMG_16) {
        const uint16_t p[4] = {uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[3])};
        img.setPixel16(x, y, p);
    } else {
        const uint8_t p[4] = {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])};
        img.setPixel8(x, y, p);
    }
}

// Reads four samples at the image's depth; the tables expect alpha 255 when reading back an RGB
// destination.
Px get(const IntImage& img, int x, int y)
{
    if (img.bitDepth == IntImage::INT_IMG_16) {
        uint16_t p[4];
        img.getPixel16(x, y, p);
        return {p[0], p[1], p[2], p[3]};
    }
    uint8_t p[4];
    img.getPixel8(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

// Each case and mode gets fresh 1x1 images, so results of one mode never feed the next, and a
// mismatch names the table, the case and the mode.
void runTable(const char* name, const BlendCase* cases, size_t count, int srcFormat, int srcDepth, int dstFormat,
              int dstDepth)
{
    for (size_t i = 0; i < count; ++i)
        for (int mode = 0; mode < 12; ++mode) {
            IntImage src(1, 1, srcFormat, srcDepth), dst(1, 1, dstFormat, dstDepth);
            put(src, 0, 0, cases[i].src);
            put(dst, 0, 0, cases[i].dst);
            dst.drawImage(src, 0, 0, mode);
            EXPECT_EQ(get(dst, 0, 0), cases[i].expect[mode]) << name << " case " << i << " mode " << mode;
        }
}

// One generator shared by every randomFill call; the pixels a test gets depend on the calls made
// before it.
std::mt19937 rng(1234);

// Fills every pixel with random channels in 0..maxSample. With pixelArtAlpha, half the alphas are
// 0 and half are the maximum; otherwise a quarter are 0, a quarter are the maximum and half are
// random, so the special-case paths are hit often. any(rng) % 4 is uniform because 256 and 65536
// are multiples of 4.
void randomFill(IntImage& img, bool pixelArtAlpha)
{
    const int M = img.maxSample();
    std::uniform_int_distribution<int> any(0, M);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            Px v = {any(rng), any(rng), any(rng), any(rng)};
            const int pick = any(rng) % 4;
            if (pixelArtAlpha)
                v[3] = pick < 2 ? 0 : M;
            else if (pick == 0)
                v[3] = 0;  // make the special alphas common
            else if (pick == 1)
                v[3] = M;
            put(img, x, y, v);
        }
}

}  // namespace

// Five format pairings: the same depth at 8 and 16 bits, 8-bit onto 16-bit, RGB onto RGBA, and
// 16-bit RGBA onto an 8-bit RGB destination.
TEST(DrawImage, EveryModeMatchesTheFormulasAtBothDepthsAndAcrossFormats)
{
    runTable("same8", same8, std::size(same8), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, IntImage::INT_IMG_RGBA,
             IntImage::INT_IMG_8);
    runTable("same16", same16, std::size(same16), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16, IntImage::INT_IMG_RGBA,
             IntImage::INT_IMG_16);
    runTable("rgba8OnRgba16", rgba8OnRgba16, std::size(rgba8OnRgba16), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8,
             IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    runTable("rgb8OnRgba8", rgb8OnRgba8, std::size(rgb8OnRgba8), IntImage::INT_IMG_RGB, IntImage::INT_IMG_8,
             IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    runTable("rgba16OnRgb8", rgba16OnRgb8, std::size(rgba16OnRgb8), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16,
             IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
}

TEST(DrawImage, NormalModeWorkedExamples)
{
    // Three worked cases on opaque blue: an opaque source replaces the pixel, a source with alpha
    // 0 leaves it unchanged, and a half-covered red source gives mixed red and blue with opaque
    // alpha.
    IntImage dst(3, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    IntImage src(3, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    put(dst, 0, 0, {0, 0, 255, 255});
    put(dst, 1, 0, {0, 0, 255, 255});
    put(dst, 2, 0, {0, 0, 255, 255});
    put(src, 0, 0, {200, 0, 0, 255});
    put(src, 1, 0, {200, 40, 70, 0});
    put(src, 2, 0, {255, 0, 0, 128});
    dst.drawImage(src, 0, 0, BLEND_NORMAL);
    EXPECT_EQ(get(dst, 0, 0), (Px{200, 0, 0, 255}));
    EXPECT_EQ(get(dst, 1, 0), (Px{0, 0, 255, 255}));
    EXPECT_EQ(get(dst, 2, 0), (Px{128, 0, 126, 255}));

    // An RGB source in normal mode copies its colours with alpha 255; a MONO one its grey.
    IntImage rgb(1, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    // The alpha written to an RGB image is not used; the result is opaque whatever was put here.
    put(rgb, 0, 0, {10, 20, 30, 0});
    IntImage target(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    put(target, 0, 0, {1, 2, 3, 4});
    target.drawImage(rgb, 0, 0, BLEND_NORMAL);
    EXPECT_EQ(get(target, 0, 0), (Px{10, 20, 30, 255}));
    IntImage mono(1, 1, IntImage::INT_IMG_MONO, IntImage::INT_IMG_16);
    put(mono, 0, 0, {4660, 0, 0, 0});
    target.drawImage(mono, 0, 0, BLEND_NORMAL);
    // A 16-bit grey of 4660 scales to 4660 * 255 / 65535 = 18.13, truncated to 18 in each channel
    // of the 8-bit destination.
    EXPECT_EQ(get(target, 0, 0), (Px{18, 18, 18, 255}));
}

TEST(DrawImage, ClipsAtEveryEdgeForEveryFormatPair)
{
    // Offsets that push the 4x5 source past each edge of the 6x5 destination, fully or in part,
    // plus small offsets in both directions.
    const int offsets[][2] = {{-3, 2}, {-2, -3}, {4, 3}, {6, 0}, {0, 5}, {-4, 0}, {0, -5}, {1, 1}, {-1, -1}};
    const int formats[] = {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_RGB, IntImage::INT_IMG_MONO};
    for (int sf : formats)
        for (int sd : {IntImage::INT_IMG_8, IntImage::INT_IMG_16})
            for (int df : formats)
                for (int dd : {IntImage::INT_IMG_8, IntImage::INT_IMG_16})
                    for (const auto& o : offsets)
                        for (int mode : {BLEND_NORMAL, BLEND_MULTIPLY}) {
                            IntImage src(4, 5, sf, sd), dst(6, 5, df, dd);
                            randomFill(src, false);
                            randomFill(dst, false);
                            // A copy taken before drawing, used as the expected value wherever the
                            // source does not reach.
                            IntImage before(dst);
                            dst.drawImage(src, o[0], o[1], mode);
                            for (int y = 0; y < dst.height; ++y)
                                for (int x = 0; x < dst.width; ++x) {
                                    // Maps a destination pixel back to the source pixel that lands
                                    // on it; pixels outside the source must not change.
                                    const int sx = x - o[0], sy = y - o[1];
                                    Px expect = get(before, x, y);
                                    if (sx >= 0 && sy >= 0 && sx < src.width && sy < src.height) {
                                        // The same pixels composited on their own.
                                        IntImage one(1, 1, sf, sd), under(1, 1, df, dd);
                                        put(one, 0, 0, get(src, sx, sy));
                                        put(under, 0, 0, expect);
                                        under.drawImage(one, 0, 0, mode);
                                        expect = get(under, 0, 0);
                                    }
                                    ASSERT_EQ(get(dst, x, y), expect)
                                        << "formats " << sf << "/" << sd << " onto " << df << "/" << dd << " at "
                                        << o[0] << "," << o[1] << " mode " << mode << " pixel " << x << "," << y;
                                }
                        }
}

// Blends the same images with 1 thread and with 8, and requires identical bytes, so splitting the
// work must not change any pixel.
TEST(DrawImage, OneThreadAndManyThreadsGiveTheSameResult)
{
    ThreadCountGuard guard;
    struct Pair {
        int sf, sd, df, dd;
    };
    // clang-format off
    const Pair pairs[] = {
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8},
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16},
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, IntImage::INT_IMG_RGB, IntImage::INT_IMG_16},
    };
    // clang-format on
    for (const Pair& p : pairs)
        for (int mode = 0; mode < 13; ++mode) {
            IntImage src(61, 47, p.sf, p.sd), base(70, 50, p.df, p.dd);
            randomFill(src, false);
            randomFill(base, false);
            // Two copies of the same destination, so the only difference between the runs is the
            // thread count.
            IntImage serial(base), parallel(base);
            setParallelThreadCount(1);
            serial.drawImage(src, 5, -2, mode);
            setParallelThreadCount(8);
            parallel.drawImage(src, 5, -2, mode);
            ASSERT_EQ(0, std::memcmp(serial.data, parallel.data, serial.byteCount())) << "mode " << mode;
            // Erase and opacity mask only change alpha, which an RGB destination lacks.
            if (p.df == IntImage::INT_IMG_RGBA || (mode != BLEND_ERASE && mode != BLEND_OPACITY_MASK)) {
                // The draw must also have changed something, so equal results cannot come from
                // both runs skipping the draw.
                ASSERT_NE(0, std::memcmp(serial.data, base.data, base.byteCount())) << "mode " << mode;
            }
        }
}

TEST(DrawImage, NothingIsDrawnPastTheEdgesOrFromEmptyImages)
{
    IntImage src(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    src.fill(rgba(1, 0, 0, 1), false);
    IntImage dst(5, 5, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    dst.fill(rgba(0, 0, 1, 1), false);
    const IntImage before(dst);
    // Offsets 5 and -4 place the 4x4 source just beyond the edges of the 5x5 destination; the very
    // large and very negative offsets must be clipped as well without any write.
    for (auto o : {std::array<int, 2>{5, 0}, {0, 5}, {-4, 0}, {0, -4}, {100000, 2}, {-2147483647, -2147483647}}) {
        dst.drawImage(src, o[0], o[1], BLEND_NORMAL);
        ASSERT_EQ(0, std::memcmp(dst.data, before.data, dst.byteCount())) << o[0] << "," << o[1];
    }
    // Neither a default-constructed image nor one built with a depth argument of 2 may change the
    // destination.
    dst.drawImage(IntImage(), 0, 0, BLEND_NORMAL);
    dst.drawImage(IntImage(3, 3, IntImage::INT_IMG_RGBA, 2), 0, 0, BLEND_NORMAL);
    EXPECT_EQ(0, std::memcmp(dst.data, before.data, dst.byteCount()));
    IntImage empty;
    // Drawing onto an image without data must not give it data.
    empty.drawImage(src, 0, 0, BLEND_NORMAL);
    EXPECT_FALSE(empty.hasData());
}

// At offset (1, 1) the image overlaps itself, so the result must equal drawing from an unchanged
// copy: source pixels are read as they were before any write.
TEST(DrawImage, DrawingAnImageOntoItselfUsesItsOriginalPixels)
{
    IntImage img(6, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    randomFill(img, false);
    IntImage expect(img);
    const IntImage copy(img);
    expect.drawImage(copy, 1, 1, BLEND_SCREEN);
    img.drawImage(img, 1, 1, BLEND_SCREEN);
    EXPECT_EQ(0, std::memcmp(img.data, expect.data, img.byteCount()));
}

TEST(BlendKernels, WorkedExamples)
{
    // Erase with an opaque colour clears alpha and keeps colour.
    uint8_t p[4] = {10, 20, 30, 200};
    blendPixel8(p, rgba(0.3, 0.3, 0.3, 1), BLEND_ERASE);
    EXPECT_EQ((Px{p[0], p[1], p[2], p[3]}), (Px{10, 20, 30, 0}));

    // Opacity mask: a transparent colour clears alpha; opaque white makes 255 into 254.
    uint8_t m1[4] = {10, 20, 30, 200};
    blendPixel8(m1, rgba(1, 1, 1, 0), BLEND_OPACITY_MASK);
    EXPECT_EQ(m1[3], 0);
    uint8_t m2[4] = {10, 20, 30, 255};
    blendPixel8(m2, rgba(1, 1, 1, 1), BLEND_OPACITY_MASK);
    // The result alpha is 254, not 255, even for fully opaque white over an opaque pixel.
    EXPECT_EQ((Px{m2[0], m2[1], m2[2], m2[3]}), (Px{10, 20, 30, 254}));

    // A transparent colour onto a transparent pixel: darken and lighten clear it (0/0 counts as
    // 0), the other modes leave it alone.
    for (int mode = 0; mode < 12; ++mode) {
        uint8_t t[4] = {12, 34, 56, 0};
        blendPixel8(t, rgba(0.5, 0.5, 0.5, 0), mode);
        // Only darken and lighten turn the fully transparent pixel into all zeros; each other mode
        // must leave its colour and alpha unchanged, at both depths.
        const bool clears = mode == BLEND_DARKEN || mode == BLEND_LIGHTEN;
        EXPECT_EQ((Px{t[0], t[1], t[2], t[3]}), (clears ? Px{0, 0, 0, 0} : Px{12, 34, 56, 0})) << "mode " << mode;
        uint16_t t16[4] = {12, 34, 56, 0};
        blendPixel16(t16, rgba(0.5, 0.5, 0.5, 0), mode);
        EXPECT_EQ((Px{t16[0], t16[1], t16[2], t16[3]}), (clears ? Px{0, 0, 0, 0} : Px{12, 34, 56, 0}));
    }

    // Add clamps the sum to 1.
    uint8_t a[4] = {153, 0, 0, 255};
    blendPixel8(a, rgba(0.6, 0, 0, 1), BLEND_ADD);
    // 153 / 255 = 0.6, so the sum 0.6 + 0.6 = 1.2 must be clamped to 255.
    EXPECT_EQ((Px{a[0], a[1], a[2], a[3]}), (Px{255, 0, 0, 255}));

    // Hue keeps the destination alpha, and greys stay grey whatever the source hue.
    for (int grey : {0, 37, 128, 255}) {
        uint8_t h[4] = {uint8_t(grey), uint8_t(grey), uint8_t(grey), 77};
        blendPixel8(h, rgba(0.9, 0.2, 0.1, 0.6), BLEND_HUE);
        EXPECT_EQ(h[0], h[1]);
        EXPECT_EQ(h[1], h[2]);
        EXPECT_EQ(h[3], 77);
        uint16_t h16[4] = {uint16_t(grey * 257), uint16_t(grey * 257), uint16_t(grey * 257), 7777};
        blendPixel16(h16, rgba(0.1, 0.2, 0.9, 0.6), BLEND_HUE);
        EXPECT_EQ(h16[0], h16[1]);
        EXPECT_EQ(h16[1], h16[2]);
        EXPECT_EQ(h16[3], 7777);
    }

    // Values outside 0..11 composite as normal; the named kernels equal the dispatcher.
    const ColorRGBAd c = rgba(0.2, 0.7, 0.4, 0.35);
    using K8 = void (*)(uint8_t*, const ColorRGBAd&);
    using K16 = void (*)(uint16_t*, const ColorRGBAd&);
    // Pairs each mode number with its named kernels; -1 and 12 fall outside 0..11 and must
    // dispatch to the normal kernels.
    const struct {
        int mode;
        K8 k8;
        K16 k16;
    } kernels[] = {
        {BLEND_NORMAL, blendNormal8, blendNormal16},
        {BLEND_SCREEN, blendScreen8, blendScreen16},
        {BLEND_OVERLAY, blendOverlay8, blendOverlay16},
        {BLEND_MULTIPLY, blendMultiply8, blendMultiply16},
        {BLEND_ADD, blendAdd8, blendAdd16},
        {BLEND_HARD_LIGHT, blendHardLight8, blendHardLight16},
        {BLEND_DARKEN, blendDarken8, blendDarken16},
        {BLEND_LIGHTEN, blendLighten8, blendLighten16},
        {-1, blendNormal8, blendNormal16},
        {12, blendNormal8, blendNormal16},
    };
    for (const auto& k : kernels) {
        uint8_t x[4] = {200, 60, 30, 180}, y[4] = {200, 60, 30, 180};
        blendPixel8(x, c, k.mode);
        k.k8(y, c);
        EXPECT_EQ(0, std::memcmp(x, y, 4)) << "mode " << k.mode;
        EXPECT_NE(0, std::memcmp(x, "\xc8\x3c\x1e\xb4", 4)) << "mode " << k.mode;
        // The 16-bit pixel is the 8-bit one multiplied by 257: 200, 60, 30 and 180 become 51400,
        // 15420, 7710 and 46260.
        uint16_t x16[4] = {51400, 15420, 7710, 46260}, y16[4] = {51400, 15420, 7710, 46260};
        blendPixel16(x16, c, k.mode);
        k.k16(y16, c);
        EXPECT_EQ(0, std::memcmp(x16, y16, 8)) << "mode " << k.mode;
    }
    // The 8-bit normal kernel by hand: Da = 180/255, A = 0.35 + Da - 0.35 Da = 0.80882...,
    // red = (200 Da 0.65 + 0.35 0.2 255) / A = 135.52, alpha = 206.25.
    uint8_t n[4] = {200, 60, 30, 180};
    blendNormal8(n, c);
    // Green and blue follow the same formula as red: 111 and 61 after truncation, and alpha 206.25
    // is cut to 206.
    EXPECT_EQ((Px{n[0], n[1], n[2], n[3]}), (Px{135, 111, 61, 206}));
}

TEST(BlendKernels, BlendBehind)
{
    uint8_t opaque[4] = {1, 2, 3, 255};
    // The colour goes under the pixel, so an opaque pixel keeps its values.
    blendBehind8(opaque, rgba(1, 1, 1, 1));
    EXPECT_EQ((Px{opaque[0], opaque[1], opaque[2], opaque[3]}), (Px{1, 2, 3, 255}));

    uint8_t clear[4] = {1, 2, 3, 0};
    // A fully transparent pixel takes the colour at the colour's own alpha: 0.5 * 255 = 127.5
    // gives 127, 0.25 * 255 * 0.5... in full, 0.25 * 255 = 63.75 scaled by the colour's coverage
    // gives 63, and alpha is 127.
    blendBehind8(clear, rgba(0.5, 1, 0.25, 0.5));
    EXPECT_EQ((Px{clear[0], clear[1], clear[2], clear[3]}), (Px{127, 255, 63, 127}));

    // An opaque colour behind half-covered red: opaque result between the two colours.
    uint8_t half[4] = {255, 0, 100, 128};
    // Red alpha 128/255 over opaque (0, 255, 51): red 255 * 128/255 = 128, green 255 * 127/255 =
    // 127, blue 100 * 128/255 + 51 * 127/255 = 75.6, truncated to 75.
    blendBehind8(half, rgba(0, 1, 0.2, 1));
    EXPECT_EQ(half[3], 255);
    EXPECT_EQ((Px{half[0], half[1], half[2], half[3]}), (Px{128, 127, 75, 255}));
}

TEST(BlendKernels, ModeNames)
{
    const char* names[] = {"Normal",     "Screen",     "Overlay", "Hue",     "Add",   "Multiply",
                           "Soft light", "Hard light", "Darken",  "Lighten", "Erase", "Opacity mask"};
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(blendModeName(i), names[i]);
    // Any value outside 0..11, above or below, has the name "Unspecified".
    EXPECT_STREQ(blendModeName(12), "Unspecified");
    EXPECT_STREQ(blendModeName(-1), "Unspecified");
}

TEST(DrawImage, NormalModeMatchesThePerPixelFormulaOnRowsOfAnyLength)
{
    // Straight-alpha over in single precision, written out per pixel.
    auto over = [](Px d, const Px& s) {
        if (s[3] == 0)
            return d;
        if (s[3] == 255)
            return s;
        const float k = 1.0f / 255.0f;
        const float sA = float(s[3]) * k, dA = float(d[3]) * k;
        const float A = dA * (1.0f - sA) + sA;
        for (int c = 0; c < 3; ++c)
            d[c] = int(((float(d[c]) * dA) * (1.0f - sA) + float(s[c]) * sA) * (1.0f / A));
        d[3] = int(255.0f * A);
        return d;
    };
    // Widths just below, at and above multiples of 4 and 8, plus a long row, so every block size
    // and leftover tail is exercised.
    for (int width : {1, 3, 4, 5, 8, 9, 67})
        for (bool pixelArt : {false, true}) {
            IntImage src(width, 9, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            // The destination is two pixels wider and the source is drawn at x = 1, so the first
            // and last columns must stay untouched.
            IntImage dst(width + 2, 9, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            randomFill(src, pixelArt);
            randomFill(dst, false);
            // Runs of equal alpha as well, so whole groups of transparent or opaque pixels occur.
            for (int x = 0; x < width / 2; ++x) {
                Px a = get(src, x, 2), b = get(src, x, 3);
                a[3] = 0, b[3] = 255;
                put(src, x, 2, a);
                put(src, x, 3, b);
            }
            const IntImage before(dst);
            dst.drawImage(src, 1, 0, BLEND_NORMAL);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < width + 2; ++x) {
                    const bool inside = x >= 1 && x <= width;
                    const Px expect = inside ? over(get(before, x, y), get(src, x - 1, y)) : get(before, x, y);
                    ASSERT_EQ(get(dst, x, y), expect) << "width " << width << " pixel " << x << "," << y;
                }
        }
}

// Modes 1..13 include values past the named ones; mode 0 (normal) is checked against the
// written-out over in the test above.
TEST(DrawImage, RowLoopsAgreeWithThePixelKernels)
{
    for (int depth : {IntImage::INT_IMG_8, IntImage::INT_IMG_16}) {
        IntImage src(97, 5, IntImage::INT_IMG_RGBA, depth), base(97, 5, IntImage::INT_IMG_RGBA, depth);
        randomFill(src, false);
        randomFill(base, false);
        // 1/255 for 8 bits and 1/65535 for 16 bits, the same factors kernelRow uses to turn
        // samples into the 0..1 colour.
        const double inv = depth == IntImage::INT_IMG_8 ? 0.00392156862745098 : 1.5259021896696422e-05;
        for (int mode = 1; mode < 14; ++mode) {
            IntImage dst(base);
            dst.drawImage(src, 0, 0, mode);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 97; ++x) {
                    const Px s = get(src, x, y);
                    Px d = get(base, x, y);
                    const ColorRGBAd c = rgba(s[0] * inv, s[1] * inv, s[2] * inv, s[3] * inv);
                    if (depth == IntImage::INT_IMG_8) {
                        uint8_t p[4] = {uint8_t(d[0]), uint8_t(d[1]), uint8_t(d[2]), uint8_t(d[3])};
                        blendPixel8(p, c, mode);
                        d = {p[0], p[1], p[2], p[3]};
                    } else {
                        uint16_t p[4] = {uint16_t(d[0]), uint16_t(d[1]), uint16_t(d[2]), uint16_t(d[3])};
                        blendPixel16(p, c, mode);
                        d = {p[0], p[1], p[2], p[3]};
                    }
                    ASSERT_EQ(get(dst, x, y), d) << "depth " << depth << " mode " << mode << " at " << x << "," << y;
                }
        }
    }
}

namespace {

// The per-pixel kernel applied to every pixel of a row: the definition the row loops must match.
template <typename T>
void kernelRow(T* d, const T* s, int n, int mode)
{
    // Converts each source pixel to a 0..1 colour with the depth's reciprocal and applies the
    // dispatcher in place on the matching destination pixel, d and s stepping four samples at a
    // time.
    const double inv = sizeof(T) == 1 ? 0.00392156862745098 : 1.5259021896696422e-05;
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        const ColorRGBAd c = rgba(s[0] * inv, s[1] * inv, s[2] * inv, s[3] * inv);
        if constexpr (sizeof(T) == 1)
            blendPixel8(d, c, mode);
        else
            blendPixel16(d, c, mode);
    }
}

template <typename T>
T* pixels(IntImage& img)
{
    // Returns the samples at the width of T: the 8-bit buffer or data16() for 16-bit images.
    if constexpr (sizeof(T) == 1)
        return img.data;
    else
        return img.data16();
}

// Every (source alpha, destination alpha) pair of 8-bit pixels, one pair per pixel of a 256 x 256
// image, composited in every mode with several colour assignments (random, all 0, all 255,
// source and destination equal) and compared with the kernel pixel by pixel.
TEST(DrawImage, EveryAlphaPairMatchesTheKernelInEveryMode)
{
    // The source alpha is the row y and the destination alpha is the column x, so pixel i pairs
    // source alpha i / 256 with destination alpha i % 256, covering all 65536 pairs.
    IntImage src(256, 256, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    IntImage base(256, 256, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::mt19937 gen(77);
    for (int round = 0; round < 4; ++round) {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                uint8_t* s = src.data + (size_t(y) * 256 + x) * 4;
                uint8_t* d = base.data + (size_t(y) * 256 + x) * 4;
                for (int k = 0; k < 3; ++k) {
                    // One random draw per channel: its low byte colours the source and the next
                    // byte the destination. Round 1 fixes the source at 0, round 2 the source at
                    // 255 over 0, and round 3 copies the source into the destination.
                    const uint32_t r = gen();
                    s[k] = round == 1 ? 0 : round == 2 ? 255 : uint8_t(r);
                    d[k] = round == 3 ? s[k] : round == 2 ? 0 : uint8_t(r >> 8);
                }
                s[3] = uint8_t(y);
                d[3] = uint8_t(x);
            }
        // Mode 0 is skipped here; normal is compared with its own reference above.
        for (int mode = 1; mode < BLEND_MODE_COUNT; ++mode) {
            IntImage dst(base);
            dst.drawImage(src, 0, 0, mode);
            IntImage expect(base);
            kernelRow(expect.data, src.data, 256 * 256, mode);
            for (size_t i = 0; i < size_t(256) * 256; ++i)
                ASSERT_EQ(0, std::memcmp(dst.data + i * 4, expect.data + i * 4, 4))
                    << "round " << round << " mode " << mode << " source alpha " << i / 256 << " destination alpha "
                    << i % 256;
        }
    }
}

// The 8-bit rows of the formula modes find most results in single precision and take the double
// steps again wherever the result may be a whole number: alphas and channels that make whole
// numbers (0, 255, divisors and multiples of 255's factors, alpha pairs where the double steps
// round below one), each channel offset from the next so they fall differently, in rows cut into
// pieces of every block size and tail.
TEST(DrawImage, FormulaRowsMatchTheKernelWhereResultsAreWholeNumbers)
{
    // Rows pair source alpha alphas[y / 21] with destination alpha alphas[y % 21], so 441 rows
    // cover each pair. Columns pair source colour x / 16 with destination colour x % 16, giving
    // 256 columns.
    const std::vector<int> alphas = {0,   1,   2,   5,   9,   15,  17,  33,  34,  51, 85,
                                     102, 127, 128, 153, 170, 204, 225, 240, 254, 255};
    const std::vector<int> colours = {0, 1, 2, 3, 5, 15, 17, 51, 85, 127, 128, 170, 204, 253, 254, 255};
    const int n = int(colours.size() * colours.size());
    IntImage src(n, int(alphas.size() * alphas.size()), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    IntImage base(src);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* q = src.data + (size_t(y) * n + x) * 4;
            uint8_t* p = base.data + (size_t(y) * n + x) * 4;
            const size_t sc = size_t(x) / colours.size(), dc = size_t(x) % colours.size();
            for (size_t k = 0; k < 3; ++k) {
                // Channel k moves 5k places through the list for the source and 3k for the
                // destination, so the three channels of one pixel take different values.
                q[k] = uint8_t(colours[(sc + 5 * k) % colours.size()]);
                p[k] = uint8_t(colours[(dc + 3 * k) % colours.size()]);
            }
            q[3] = uint8_t(alphas[size_t(y) / alphas.size()]);
            p[3] = uint8_t(alphas[size_t(y) % alphas.size()]);
        }
    for (int mode : {BLEND_SCREEN, BLEND_OVERLAY, BLEND_MULTIPLY, BLEND_HARD_LIGHT, BLEND_DARKEN, BLEND_LIGHTEN}) {
        IntImage dst(base), expect(base);
        kernelRow(expect.data, src.data, n * src.height, mode);
        for (int y = 0; y < src.height; ++y)
            for (int x = 0, piece = 1; x < n; x += piece, piece = piece % 37 + 3)
                drawImageRow8(dst.data + dst.sampleIndex(x, y), src.data + src.sampleIndex(x, y),
                              std::min(piece, n - x), mode);
        for (size_t i = 0; i < size_t(n) * size_t(src.height); ++i)
            ASSERT_EQ(0, std::memcmp(dst.data + i * 4, expect.data + i * 4, 4))
                << blendModeName(mode) << " pixel " << i % size_t(n) << " of alpha pair " << i / size_t(n);
    }
}

// Hue has the most branches on the colours (hue sector, grey, the float rounding of the hue):
// every 8-bit source colour once, over random destination colours and alphas.
TEST(DrawImage, HueMatchesTheKernelForEverySourceColour)
{
    // 4096 * 4096 = 2^24 pixels, so each 24-bit source colour occurs exactly once: the low byte of
    // i is red, the next is green, the next is blue.
    IntImage src(4096, 4096, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    IntImage base(4096, 4096, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::mt19937 gen(91);
    for (uint32_t i = 0; i < 4096u * 4096u; ++i) {
        uint8_t* s = src.data + size_t(i) * 4;
        uint8_t* d = base.data + size_t(i) * 4;
        const uint32_t r = gen();
        s[0] = uint8_t(i), s[1] = uint8_t(i >> 8), s[2] = uint8_t(i >> 16);
        // Bit 0 of the draw decides whether the source alpha is random or 255; bit 1 does the same
        // for the destination alpha.
        s[3] = uint8_t(r & 1 ? r >> 24 : 255);
        d[0] = uint8_t(r >> 1), d[1] = uint8_t(r >> 9), d[2] = uint8_t(r >> 17);
        d[3] = uint8_t(r & 2 ? r >> 3 : 255);
        // Bits 8 and 9 both clear, one destination in four, make the destination grey.
        if ((r & 0x300) == 0)
            d[1] = d[2] = d[0];  // grey destinations: saturation 0
    }
    IntImage dst(base);
    dst.drawImage(src, 0, 0, BLEND_HUE);
    // The kernel results are written over base itself, since base is not needed again after dst
    // was copied from it.
    kernelRow(base.data, src.data, 4096 * 4096, BLEND_HUE);
    for (size_t i = 0; i < size_t(4096) * 4096; ++i)
        ASSERT_EQ(0, std::memcmp(dst.data + i * 4, base.data + i * 4, 4)) << "source colour " << (i & 0xffffff);
}

// Rows of every length up to 40 and a long one, at several offsets into the destination (so rows
// start anywhere in memory and end with every remainder), at both depths; sources with runs of
// transparent and opaque pixels and with their alpha scaled as a layer's opacity scales it, grey
// and black or white pixels on either side.
template <typename T>
void rowsMatchTheKernel(int depth)
{
    // The seed depends on the depth, so the two depths get different alpha and grey patterns.
    const int M = depth == IntImage::INT_IMG_8 ? 255 : 65535;
    std::mt19937 gen(depth * 31 + 5);
    std::vector<int> widths;
    for (int w = 1; w <= 40; ++w)
        widths.push_back(w);
    widths.push_back(1001);
    for (int width : widths)
        for (float opacity : {1.0f, 0.0f, 0.5f, 0.13f, 0.999f}) {
            IntImage src(width, 4, IntImage::INT_IMG_RGBA, depth);
            IntImage base(width + 7, 4, IntImage::INT_IMG_RGBA, depth);
            randomFill(src, false);
            randomFill(base, false);
            T* s = pixels<T>(src);
            // Row 1: runs of transparent and opaque pixels; row 2: alphas next to the ends; row 3:
            // pixel-art alpha on fully transparent or opaque destinations.
            for (int x = 0; x < width; ++x) {
                // Row 1 alternates runs of five fully transparent and five fully opaque pixels.
                s[(size_t(width) + x) * 4 + 3] = T((x / 5) % 2 ? M : 0);
                // Row 2 picks among 1, M - 1, 0 and M, the alphas next to and at both ends of the
                // range.
                s[(size_t(width) * 2 + x) * 4 + 3] = T(std::array<int, 4>{1, M - 1, 0, M}[gen() % 4]);
                s[(size_t(width) * 3 + x) * 4 + 3] = T(gen() % 2 ? M : 0);
                // The destination row is width + 7 pixels long, so row 3 starts at (width + 7) *
                // 3; its alphas are also only 0 or M.
                pixels<T>(base)[(size_t(width + 7) * 3 + x) * 4 + 3] = T(gen() % 2 ? M : 0);
            }
            // Grey pixels here and there (no hue, no saturation), and colours at the ends.
            for (int i = 0; i < width * 4; i += 3) {
                // Odd i takes source pixel i; even i takes the base pixel at column i % width of
                // row i / width, adding seven pixels per row for the wider base. The pixel is then
                // made black, white or a grey of its own red.
                T* p = (i % 2 ? s : pixels<T>(base) + (i / width) * 7 * 4) + size_t(i) * 4;
                p[1] = p[2] = p[0] = T(i % 5 == 0 ? 0 : i % 5 == 1 ? M : p[0]);
            }
            // Scales the source alpha as a layer's opacity would, so runs of 0 and M become other
            // values; opacity 0 clears every alpha.
            if (opacity != 1.0f)
                src.multiplyAlpha(opacity);
            // The modes include values past the named ones, and offsets up to 6 keep the whole
            // source row inside the destination, which is seven pixels wider.
            for (int mode = 1; mode < BLEND_MODE_COUNT + 2; ++mode)
                for (int offset : {0, 1, 3, 6}) {
                    IntImage dst(base), expect(base);
                    dst.drawImage(src, offset, 0, mode);
                    const int n = std::min(width, width + 7 - offset);
                    for (int y = 0; y < 4; ++y)
                        kernelRow(pixels<T>(expect) + (size_t(y) * (width + 7) + offset) * 4,
                                  pixels<T>(src) + size_t(y) * width * 4, n, mode);
                    // The byte buffers are compared through data8() over byteCount, so one
                    // comparison serves both depths.
                    ASSERT_EQ(0, std::memcmp(dst.data8(), expect.data8(), dst.byteCount()))
                        << "depth " << depth << " width " << width << " opacity " << opacity << " mode " << mode
                        << " offset " << offset;
                }
            // The single-row entry point gives drawImage's bytes in every mode, normal included.
            for (int mode = 0; depth == IntImage::INT_IMG_8 && mode < BLEND_MODE_COUNT + 2; ++mode) {
                IntImage dst(base), rows(base);
                dst.drawImage(src, 3, 0, mode);
                for (int y = 0; y < 4; ++y)
                    drawImageRow8(rows.data8() + rows.sampleIndex(3, y), src.data8() + src.sampleIndex(0, y), width,
                                  mode);
                ASSERT_EQ(0, std::memcmp(dst.data8(), rows.data8(), dst.byteCount()))
                    << "width " << width << " opacity " << opacity << " mode " << mode;
            }
        }
}

}  // namespace

// The same checks at 8 and 16 bits, with T matching the depth's sample type.
TEST(DrawImage, RowsOfEveryLengthAndOpacityMatchTheKernelAtBothDepths)
{
    rowsMatchTheKernel<uint8_t>(IntImage::INT_IMG_8);
    rowsMatchTheKernel<uint16_t>(IntImage::INT_IMG_16);
}

// On a processor with AVX2 the vector rows are the ones under test above: make sure they are
// taken, so the comparison cannot pass through the plain rows alone.
TEST(DrawImage, AvxRowsCoverEveryModeButNormal)
{
#if defined(__x86_64__) || defined(__i386__)
    // __builtin_cpu_supports checks the running processor, so a machine without AVX2 skips the
    // test instead of failing.
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 on this processor";
    // Seven zeroed pixels at each depth: enough for a block of four plus a tail.
    uint8_t d8[4 * 7] = {}, s8[4 * 7] = {};
    uint16_t d16[4 * 7] = {}, s16[4 * 7] = {};
    for (int mode = 0; mode < BLEND_MODE_COUNT + 1; ++mode) {
        // blendRowAvx2 must return 4 for every named mode except normal and 0 for normal and for
        // the first value past the named modes, at both depths.
        const bool vector = mode != BLEND_NORMAL && mode < BLEND_MODE_COUNT;
        EXPECT_EQ(blendRowAvx2(mode, d8, s8, 7), vector ? 4 : 0) << "mode " << mode;
        EXPECT_EQ(blendRowAvx2(mode, d16, s16, 7), vector ? 4 : 0) << "mode " << mode;
    }
#else
    GTEST_SKIP() << "not an x86 processor";
#endif
}

// The rows in use follow the processor and TG_NO_AVX2: the second run of these tests sets it
// and must really go through the rows a processor without AVX2 takes.
TEST(DrawImage, RowChoiceFollowsTheProcessorAndTheSwitch)
{
    const char* off = std::getenv("TG_NO_AVX2");
    // The switch counts as set when the variable exists, is not empty and is not "0".
    const bool switchedOff = off && *off && std::string(off) != "0";
#if defined(__x86_64__) || defined(__i386__)
    // The vector rows need both AVX2 and FMA and the switch off; on other processors the plain
    // rows must always be chosen.
    EXPECT_EQ(blendRowsUseAvx2(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && !switchedOff);
#else
    EXPECT_FALSE(blendRowsUseAvx2());
#endif
}
