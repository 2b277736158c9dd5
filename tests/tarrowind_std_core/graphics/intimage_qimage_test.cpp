/*
 * Tests the conversions between IntImage and QImage in both directions. intImageToQImage packs
 * each pixel into a 32-bit ARGB word, narrowing 16-bit samples to their high byte. It reuses a
 * target only if that target already holds 32-bit words, and otherwise recreates it as ARGB32 at
 * the source's size. qImageToIntImage keeps the target's pixel format and depth, takes its size
 * from the QImage, and converts QImages of other formats first. The last test checks that thread
 * count does not change the result and that a round trip gives back identical bytes.
 */
#include <QImage>

#include <array>

#include <gtest/gtest.h>

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Samples are given as 8-bit values whatever the image's depth; the round-trip test uses this on a
// 16-bit image.
void put8(IntImage& img, int x, int y, std::array<int, 4> v)
{
    const uint8_t p[4] = {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])};
    img.setPixel8(x, y, p);
}

// Reads samples as 16-bit whatever the stored depth, so an 8-bit value v comes back as v × 257.
std::array<int, 4> get16(const IntImage& img, int x, int y)
{
    uint16_t p[4];
    img.getPixel16(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(QImageBridge, IntImageToQImagePacksWordsForEveryFormat)
{
    struct Case {
        int format, depth;
        std::array<int, 4> samples;  // as stored (16-bit values for 16-bit images)
        // A QRgb is 0xAARRGGBB, so in the first case 0x28 is alpha 40 and 0x0A, 0x14, 0x1E are 10,
        // 20, 30. For 0x1234, 0xABCD, 0x00FF, the high bytes 0x12, 0xAB, 0x00 are expected.
        QRgb word;
    };
    // clang-format off
    const Case cases[] = {
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, {10, 20, 30, 40}, 0x280A141Eu},
        {IntImage::INT_IMG_RGB, IntImage::INT_IMG_8, {10, 20, 30, 0}, 0xFF0A141Eu},
        {IntImage::INT_IMG_MONO, IntImage::INT_IMG_8, {90, 0, 0, 0}, 0xFF5A5A5Au},
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16, {0x1234, 0xABCD, 0x00FF, 0xFFFF}, 0xFF12AB00u},
        {IntImage::INT_IMG_RGB, IntImage::INT_IMG_16, {0x8000, 0x7FFF, 0x0100, 0}, 0xFF807F01u},
        {IntImage::INT_IMG_MONO, IntImage::INT_IMG_16, {0xC3FF, 0, 0, 0}, 0xFFC3C3C3u},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Several rows, so the parallel path really splits the work; one odd pixel per image.
        IntImage img(5, 7, c.format, c.depth);
        img.fill(ColorRGBAd{}, false);
        const std::array<int, 4>& s = c.samples;
        if (c.depth == IntImage::INT_IMG_16) {
            const uint16_t p[4] = {uint16_t(s[0]), uint16_t(s[1]), uint16_t(s[2]), uint16_t(s[3])};
            img.setPixel16(3, 4, p);
        } else {
            put8(img, 3, 4, s);
        }
        QImage q(5, 7, QImage::Format_ARGB32);
        intImageToQImage(q, img);
        ASSERT_EQ(q.size(), QSize(5, 7));
        EXPECT_EQ(q.pixel(3, 4), c.word) << std::hex << q.pixel(3, 4);
        // The memory order of a word is B, G, R, A.
        const uchar* bytes = q.constScanLine(4) + 3 * 4;
        EXPECT_EQ(bytes[0], c.word & 0xff);
        EXPECT_EQ(bytes[3], c.word >> 24);
        // Untouched pixels are all zero. RGBA keeps its zero alpha, while RGB and MONO carry no
        // alpha and come out as opaque black.
        const QRgb other = c.format == IntImage::INT_IMG_RGBA ? 0x00000000u : 0xFF000000u;
        EXPECT_EQ(q.pixel(0, 0), other);
        EXPECT_EQ(q.pixel(4, 6), other);
    }
}

TEST(QImageBridge, TargetOfOtherSizeOrFormatIsRecreated)
{
    IntImage img(3, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0.2, 0.4, 0.6, 1.0}, false);

    QImage sameFormat(10, 10, QImage::Format_RGB32);
    intImageToQImage(sameFormat, img);
    EXPECT_EQ(sameFormat.size(), QSize(3, 2));
    EXPECT_EQ(sameFormat.format(), QImage::Format_RGB32);
    // Filling with 0.2, 0.4 and 0.6 gives 51, 102 and 153, which are 0x33, 0x66 and 0x99. A target
    // that already has 32-bit words keeps its format and only takes the new size.
    EXPECT_EQ(sameFormat.pixel(2, 1), 0xFF336699u);

    // Neither a null image nor a 24-bit one can take 32-bit words.
    for (QImage q : {QImage(), QImage(3, 2, QImage::Format_RGB888), QImage(50, 1, QImage::Format_Mono)}) {
        // Format_Mono is 1 bit per pixel, so it is replaced like the null and 24-bit targets.
        intImageToQImage(q, img);
        EXPECT_EQ(q.size(), QSize(3, 2));
        EXPECT_EQ(q.format(), QImage::Format_ARGB32);
        EXPECT_EQ(q.pixel(0, 0), 0xFF336699u);
    }

    // A target shared with another QImage is detached, not written through.
    QImage shared(3, 2, QImage::Format_ARGB32);
    shared.fill(0u);
    // Copying a QImage shares its data, so writing into it in place would change keep as well.
    const QImage keep = shared;
    intImageToQImage(shared, img);
    EXPECT_EQ(keep.pixel(0, 0), 0u);
    EXPECT_EQ(shared.pixel(0, 0), 0xFF336699u);

    QImage fromEmpty(4, 4, QImage::Format_ARGB32);
    // An empty source leaves a null target rather than a sized one.
    intImageToQImage(fromEmpty, IntImage());
    EXPECT_TRUE(fromEmpty.isNull());
}

TEST(QImageBridge, QImageToIntImageStoresEveryTargetFormat)
{
    QImage q(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            q.setPixel(x, y, qRgba(10 * x + 1, 20 * y + 2, 30 + x + y, 40 * x + 5));

    IntImage rgba8;
    // A default-constructed target becomes 8-bit RGBA, four bytes per pixel in row order.
    qImageToIntImage(rgba8, q);
    ASSERT_EQ(rgba8.width, 3);
    ASSERT_EQ(rgba8.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = rgba8.data + (y * 3 + x) * 4;
            EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}),
                      (std::array<int, 4>{10 * x + 1, 20 * y + 2, 30 + x + y, 40 * x + 5}));
        }

    IntImage rgba16(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    qImageToIntImage(rgba16, q);
    ASSERT_EQ(rgba16.width, 3);
    EXPECT_EQ(rgba16.bitDepth, IntImage::INT_IMG_16);
    // Pixel (2, 1) is qRgba(21, 22, 33, 85). Each byte is widened by 257, so 21 becomes 5397.
    EXPECT_EQ(get16(rgba16, 2, 1), (std::array<int, 4>{21 * 257, 22 * 257, 33 * 257, 85 * 257}));

    IntImage rgb8(3, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    qImageToIntImage(rgb8, q);
    // Pixel (1, 0) is (11, 2, 31). Alpha is dropped, and getPixel16 reports an RGB image as fully
    // opaque.
    EXPECT_EQ(get16(rgb8, 1, 0), (std::array<int, 4>{11 * 257, 2 * 257, 31 * 257, 65535}));
    IntImage mono(9, 9, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    qImageToIntImage(mono, q);
    EXPECT_EQ(mono.width, 3);
    // A MONO image has one byte per pixel, so index 5 is pixel (2, 1); it keeps the red sample,
    // 21.
    EXPECT_EQ(mono.data[5], 21);

    // A null source empties the target and sets its size to zero.
    qImageToIntImage(mono, QImage());
    EXPECT_FALSE(mono.hasData());
    EXPECT_EQ(mono.width, 0);
}

TEST(QImageBridge, SourcesOfOtherFormatsAreConvertedFirst)
{
    // Each row holds 15 bytes of pixels, and Qt pads every scanline to a multiple of 4 bytes.
    QImage rgb888(5, 3, QImage::Format_RGB888);  // 3 bytes per pixel, rows padded
    rgb888.fill(QColor(200, 100, 50));
    rgb888.setPixel(4, 2, qRgb(1, 2, 3));
    IntImage img;
    qImageToIntImage(img, rgb888);
    ASSERT_EQ(img.width, 5);
    EXPECT_EQ(get16(img, 0, 0), (std::array<int, 4>{200 * 257, 100 * 257, 50 * 257, 65535}));
    // qRgb(1, 2, 3) widens to 257, 514 and 771.
    EXPECT_EQ(get16(img, 4, 2), (std::array<int, 4>{257, 2 * 257, 3 * 257, 65535}));

    // Premultiplied words come back with straight alpha.
    QImage pre(1, 1, QImage::Format_ARGB32_Premultiplied);
    pre.setPixel(0, 0, qPremultiply(qRgba(100, 50, 0, 128)));  // stored as (50, 25, 0, 128)
    qImageToIntImage(img, pre);
    uint8_t p[4];
    img.getPixel8(0, 0, p);
    // Undoing premultiplication computes 50 × 255 / 128 = 99.6, so rounding allows ±1.
    EXPECT_NEAR(p[0], 100, 1);
    EXPECT_NEAR(p[1], 50, 1);
    EXPECT_EQ(p[3], 128);

    QImage deep(2, 2, QImage::Format_RGBA64);
    // The 16-bit channels of RGBA64 narrow to bytes, so 0x8000 becomes 128.
    deep.fill(QColor::fromRgba64(0xFFFF, 0x8000, 0, 0xFFFF));
    qImageToIntImage(img, deep);
    img.getPixel8(1, 1, p);
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{255, 128, 0, 255}));
}

TEST(QImageBridge, RoundTripIsExactAndThreadCountDoesNotMatter)
{
    // Odd sizes, so the rows do not split evenly between threads.
    IntImage img(37, 23, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            put8(img, x, y, {x * 7, y * 11, (x * y) & 255, (x + y * 37) & 255});
    QImage serial, parallel;
    setParallelThreadCount(1);
    intImageToQImage(serial, img);
    // A thread count of 0 lets the conversion use all threads, whereas 1 forces serial work.
    setParallelThreadCount(0);
    intImageToQImage(parallel, img);
    EXPECT_EQ(serial, parallel);
    IntImage back(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    qImageToIntImage(back, parallel);
    ASSERT_EQ(back.byteCount(), img.byteCount());
    // Samples written as 8-bit values survive narrowing to bytes and widening back, so the memory
    // matches byte for byte.
    EXPECT_EQ(0, memcmp(back.data, img.data, img.byteCount()));
}
