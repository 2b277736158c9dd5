/*
 * Exercises IntImage, an image buffer of RGBA, RGB or mono samples at 8 or 16 bits, through its
 * public API: layout and size limits at construction, conversion between depths and formats on
 * per-pixel access, whole-image fills and alpha operations, mirroring, opaque bounds, copy and
 * move semantics, and clipped region copies and pastes. The anonymous-namespace helpers build
 * colours and read pixels back as int arrays, so that expectations compare as plain values.
 * Several tests also treat INT_IMG_8 as a false value and INT_IMG_16 as a true one when they pick
 * the expected scale.
 */
#include "tarrowind_std_core/graphics/intimage.h"

#include <array>
#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

namespace intimage_test {

namespace {

// Builds a ColorRGBAd field by field from four doubles in the 0..1 range that the setters scale.
ColorRGBAd rgba(double r, double g, double b, double a)
{
    ColorRGBAd c;
    c.r = r, c.g = g, c.b = b, c.a = a;
    return c;
}

// Reads a pixel through the 8-bit getter, whatever the image's stored depth, and widens the
// samples to int.
std::array<int, 4> px8(const IntImage& img, int x, int y)
{
    uint8_t p[4];
    img.getPixel8(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

// Reads a pixel through the 16-bit getter, so 8-bit images come back scaled, as the tests below
// show.
std::array<int, 4> px16(const IntImage& img, int x, int y)
{
    uint16_t p[4];
    img.getPixel16(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

// Flattens a rect into x, y, width, height so that one EXPECT_EQ can check it and print it.
std::array<int, 4> rectOf(const IntRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

// Every sample gets a distinct value derived from its position.
void pattern(IntImage& img, int seed = 0)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // For example, with seed 0 the pixel (2, 1) gets 32, 16, 9, 202; the casts to uint8_t
            // wrap larger sums.
            const uint8_t v[4] = {uint8_t(x * 16 + seed), uint8_t(y * 16 + seed), uint8_t(x + y * 7 + seed),
                                  uint8_t(200 + x + seed)};
            img.setPixel8(x, y, v);
        }
}

}  // namespace

TEST(IntImage, InitSetsLayoutFromFormatAndDepth)
{
    struct Case {
        // bpp is the expected bytesPerPixel and channels the expected colorChannels.
        int format, depth, bpp, channels;
        bool buffer;
    };
    // clang-format off
    const Case cases[] = {
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8, 4, 3, true},
        {IntImage::INT_IMG_RGB, IntImage::INT_IMG_16, 3, 3, true},
        {IntImage::INT_IMG_MONO, IntImage::INT_IMG_8, 1, 1, true},
        {5, IntImage::INT_IMG_8, 3, 3, true},    // unknown formats are laid out as RGB
        {IntImage::INT_IMG_RGBA, 2, 4, 3, false},  // unknown depth: no buffer
    };
    // clang-format on
    for (const Case& c : cases) {
        IntImage img(7, 3, c.format, c.depth);
        EXPECT_EQ(img.width, 7);
        EXPECT_EQ(img.height, 3);
        EXPECT_EQ(img.bytesPerPixel, c.bpp);
        EXPECT_EQ(img.colorChannels, c.channels);
        EXPECT_EQ(img.getPixelFormat(), c.format);
        EXPECT_EQ(img.getBitDepth(), c.depth);
        EXPECT_EQ(img.hasData(), c.buffer);
        // A depth of 1 is taken as 16-bit and doubles the byte count, so RGB at 16 bits gives
        // 7*3*3*2 = 126 bytes.
        EXPECT_EQ(img.byteCount(), c.buffer ? size_t(7 * 3 * c.bpp * (c.depth == 1 ? 2 : 1)) : 0u);
    }
    // Zero or negative widths and heights leave no buffer.
    for (auto wh : {std::array<int, 2>{0, 5}, {5, 0}, {-1, 5}}) {
        IntImage img(wh[0], wh[1], IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        EXPECT_FALSE(img.hasData());
    }
    // A default image is 0 wide, RGBA and 8-bit, and has no data.
    IntImage empty;
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.pixelFormat, IntImage::INT_IMG_RGBA);
    EXPECT_EQ(empty.bitDepth, IntImage::INT_IMG_8);
    EXPECT_FALSE(empty.hasData());
}

TEST(IntImage, AbsurdSizesAreRefusedWithoutAllocating)
{
    struct Case {
        int w, h, format;
    };
    // 65536 x 65536 x 4 wraps a 32-bit product to 0; the others overflow int32 or are just huge.
    // clang-format off
    const Case refused[] = {
        {65536, 65536, IntImage::INT_IMG_RGBA},
        {0x7fffffff, 0x7fffffff, IntImage::INT_IMG_MONO},
        {0x7fffffff, 2, IntImage::INT_IMG_MONO},
        {32768, 16385, IntImage::INT_IMG_RGB},
        {16384, 16385, IntImage::INT_IMG_RGBA},
    };
    // clang-format on
    for (const Case& c : refused) {
        // Starts with a live 16-bit buffer, so the checks below show that a refused reset also
        // drops the old pixels and zeroes the size.
        IntImage img(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
        EXPECT_FALSE(IntImage::sizeAllowed(c.w, c.h, c.format));
        EXPECT_FALSE(img.reset(c.w, c.h, c.format, IntImage::INT_IMG_16));
        EXPECT_FALSE(img.hasData());
        EXPECT_EQ(img.width, 0);
        EXPECT_EQ(img.height, 0);
        // Whole-image operations on the refused image are harmless.
        img.fill(rgba(1, 1, 1, 1), false);
        img.multiplyAlpha(0.5f);
        img.clearAlpha();
        img.mirrorHorizontal();
        const IntRect r = img.opaqueBounds();
        EXPECT_EQ(r.width, 0);
    }
    // 16384*16384*4 is exactly 2^30 and is allowed, while 16384*16385*4 is 65536 bytes more and is
    // refused, so these cases pin the limit at that product.
    EXPECT_TRUE(IntImage::sizeAllowed(16384, 16384, IntImage::INT_IMG_RGBA));
    EXPECT_TRUE(IntImage::sizeAllowed(1 << 30, 1, IntImage::INT_IMG_MONO));
    IntImage huge;
    // init and setSize fail the same way that reset does when the size is too large.
    EXPECT_FALSE(huge.init(1 << 16, 1 << 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8));
    EXPECT_FALSE(huge.setSize(100000, 100000));
    EXPECT_FALSE(huge.hasData());
}

TEST(IntImage, PixelAccessConvertsDepthsAndFormats)
{
    IntImage rgba16(2, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    const uint8_t v8[4] = {200, 1, 0, 255};
    rgba16.setPixel8(1, 1, v8);
    // 8-bit samples widen by multiplying by 257: 200 gives 51400 and 255 gives 65535, and reading
    // back at 8 bits returns the original values.
    EXPECT_EQ(px16(rgba16, 1, 1), (std::array<int, 4>{51400, 257, 0, 65535}));
    EXPECT_EQ(px8(rgba16, 1, 1), (std::array<int, 4>{200, 1, 0, 255}));
    // Red of pixel (1, 1) in a 2-wide RGBA image is the 16-bit sample at index (1 + 1*2)*4 = 12.
    EXPECT_EQ(rgba16.data16()[(1 + 1 * 2) * 4], 51400);

    IntImage rgba8(2, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint16_t v16[4] = {256, 255, 65535, 0x12ff};
    rgba8.setPixel16(0, 1, v16);
    // 16-bit samples narrow to their high byte: 256 gives 1, 255 gives 0 and 0x12ff gives 0x12.
    EXPECT_EQ(px8(rgba8, 0, 1), (std::array<int, 4>{1, 0, 255, 0x12}));
    // Widening the narrowed bytes again gives 1*257 = 257 and 0x12*257 = 0x1212, so the low byte
    // is lost.
    EXPECT_EQ(px16(rgba8, 0, 1), (std::array<int, 4>{257, 0, 65535, 0x1212}));

    // Every 8-bit value survives a trip through 16 bits.
    IntImage mono16(1, 1, IntImage::INT_IMG_MONO, IntImage::INT_IMG_16);
    for (int v = 0; v < 256; ++v) {
        const uint8_t in[4] = {uint8_t(v), 0, 0, 0};
        mono16.setPixel8(0, 0, in);
        // Mono reads copy the grey level into all three colour channels and report an opaque
        // alpha.
        ASSERT_EQ(px8(mono16, 0, 0), (std::array<int, 4>{v, v, v, 255}));
    }

    IntImage rgb8(3, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    const uint8_t c[4] = {10, 20, 30, 40};
    rgb8.setPixel8(2, 0, c);
    // RGB stores no alpha, so 40 is dropped and reads give 255, or 65535 at 16 bits.
    EXPECT_EQ(px8(rgb8, 2, 0), (std::array<int, 4>{10, 20, 30, 255}));
    EXPECT_EQ(px16(rgb8, 2, 0), (std::array<int, 4>{2570, 5140, 7710, 65535}));
    // Pixel 2 of a 3-byte-per-pixel row starts at byte 6, and its blue is at byte 8.
    EXPECT_EQ(rgb8.data[6], 10);
    EXPECT_EQ(rgb8.data[8], 30);

    IntImage mono8(2, 1, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    const uint8_t grey[4] = {90, 1, 2, 3};
    mono8.setPixel8(1, 0, grey);
    EXPECT_EQ(px8(mono8, 1, 0), (std::array<int, 4>{90, 90, 90, 255}));
    // Mono stores one byte per pixel and keeps only the first input sample.
    EXPECT_EQ(mono8.data[1], 90);

    IntImage mono16b(2, 1, IntImage::INT_IMG_MONO, IntImage::INT_IMG_16);
    const uint16_t g16[4] = {0xabcd, 1, 2, 3};
    mono16b.setPixel16(0, 0, g16);
    EXPECT_EQ(px16(mono16b, 0, 0), (std::array<int, 4>{0xabcd, 0xabcd, 0xabcd, 65535}));
    // 0xabcd narrows to 0xab.
    EXPECT_EQ(px8(mono16b, 0, 0), (std::array<int, 4>{0xab, 0xab, 0xab, 255}));
}

TEST(IntImage, SetPixelColorTruncatesAndRespectsFormat)
{
    IntImage rgba8(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    rgba8.setPixelColor(0, 0, rgba(0.5, 0.5, 0.5, 0.5));
    // Colours scale by 255 and truncate: 0.5*255 = 127.5 gives 127.
    EXPECT_EQ(px8(rgba8, 0, 0), (std::array<int, 4>{127, 127, 127, 127}));
    // setPixelColorOnly writes the colour channels and leaves alpha at 127. Here 0.2*255 = 51.
    rgba8.setPixelColorOnly(0, 0, rgba(1, 0.2, 0, 1));
    EXPECT_EQ(px8(rgba8, 0, 0), (std::array<int, 4>{255, 51, 0, 127}));

    IntImage mono8(2, 1, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    mono8.data[0] = 9;
    mono8.data[1] = 9;
    // Mono takes the red component, 0.5, and stores 127 in byte 1 only.
    mono8.setPixelColor(1, 0, rgba(0.5, 1, 1, 1));
    EXPECT_EQ(mono8.data[0], 9);
    EXPECT_EQ(mono8.data[1], 127);

    IntImage rgba16(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    rgba16.setPixelColor(0, 0, rgba(0.5, 1, 0, 0.25));
    // At 16 bits the scale is 65535: 0.5 gives 32767 and 0.25 gives 16383.75, which truncates to
    // 16383.
    EXPECT_EQ(px16(rgba16, 0, 0), (std::array<int, 4>{32767, 65535, 0, 16383}));
    rgba16.setPixelColorOnly(0, 0, rgba(0, 0, 1, 1));
    EXPECT_EQ(px16(rgba16, 0, 0), (std::array<int, 4>{0, 0, 65535, 16383}));

    IntImage rgb16(2, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_16);
    rgb16.fill(rgba(0, 0, 0, 0), false);
    rgb16.setPixelColor(0, 0, rgba(1, 0.5, 0.25, 0.75));
    // RGB ignores the 0.75 alpha and reads back as opaque.
    EXPECT_EQ(px16(rgb16, 0, 0), (std::array<int, 4>{65535, 32767, 16383, 65535}));
    EXPECT_EQ(px16(rgb16, 1, 0), (std::array<int, 4>{0, 0, 0, 65535}));  // nothing spilled over
}

TEST(IntImage, FillAllSamplesOrColourOnly)
{
    for (int depth : {IntImage::INT_IMG_8, IntImage::INT_IMG_16}) {
        IntImage img(5, 3, IntImage::INT_IMG_RGBA, depth);
        img.fill(rgba(0.2, 0.4, 0.6, 0.8), false);
        const int M = depth == IntImage::INT_IMG_8 ? 255 : 65535;
        // Expected stored samples, for example int(0.8*255) = 204 at 8 bits and int(0.8*65535) =
        // 52428 at 16 bits.
        const std::array<int, 4> all = {int(0.2 * M), int(0.4 * M), int(0.6 * M), int(0.8 * M)};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(px16(img, x, y)[3], depth ? all[3] : all[3] * 257);
        // With the colour-only flag set, the zero alpha in this fill must not overwrite the 0.8
        // alpha stored earlier.
        img.fill(rgba(1, 0, 0.5, 0), true);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                uint16_t p[4];
                img.getPixel16(x, y, p);
                const int scale = depth ? 1 : 257;
                ASSERT_EQ(p[0], M * scale);
                ASSERT_EQ(p[1], 0);
                // Blue 0.5 stores M/2, which is 127 at 8 bits (127*257 = 32639 when read at 16
                // bits) and 32767 at 16 bits.
                ASSERT_EQ(p[2], (M / 2) * scale);
                ASSERT_EQ(p[3], all[3] * scale);  // alpha kept
            }
    }
    IntImage mono(4, 4, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    mono.fill(rgba(0.5, 1, 1, 1), false);
    // Each of the 16 one-byte mono pixels receives the red component, 127.
    for (size_t i = 0; i < 16; ++i)
        ASSERT_EQ(mono.data[i], 127);

    // Depth 2 is unknown, so this image has no buffer, and fill must leave it that way.
    IntImage noBuffer(4, 4, IntImage::INT_IMG_RGBA, 2);
    noBuffer.fill(rgba(1, 1, 1, 1), false);  // must not touch a missing buffer
    EXPECT_FALSE(noBuffer.hasData());
}

TEST(IntImage, AlphaOperationsTouchOnlyRgbaAlpha)
{
    for (int depth : {IntImage::INT_IMG_8, IntImage::INT_IMG_16}) {
        IntImage img(3, 2, IntImage::INT_IMG_RGBA, depth);
        const int M = depth ? 65535 : 255;
        const uint16_t a[4] = {1000, 2000, 3000, 65535};
        // Alpha 257 is stored as 1 at 8 bits, and alpha 1 stays 1 at 16 bits, so both cases halve
        // a stored 1.
        const uint16_t b[4] = {1000, 2000, 3000, uint16_t(depth ? 1 : 257)};
        img.setPixel16(0, 0, a);
        img.setPixel16(1, 0, b);
        img.multiplyAlpha(0.5f);
        // 255*0.5 = 127.5 truncates to 127 and 65535*0.5 to 32767, which is M/2 in both cases.
        EXPECT_EQ(depth ? px16(img, 0, 0)[3] : px8(img, 0, 0)[3], M / 2);  // 255 -> 127
        // Half of a stored alpha of 1 is 0.5, which truncates to 0.
        EXPECT_EQ(depth ? px16(img, 1, 0)[3] : px8(img, 1, 0)[3], 0);      // 1 -> 0
        // Colour is untouched: at 8 bits 1000 was stored as its high byte, 3, and reads back as
        // 3*257.
        EXPECT_EQ(px16(img, 0, 0)[0], depth ? 1000 : 3 * 257);
        img.clearAlpha();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                ASSERT_EQ(px16(img, x, y)[3], 0);
        // 2000 narrows to 7 at 8 bits, and clearAlpha keeps it.
        EXPECT_EQ(px16(img, 0, 0)[1], depth ? 2000 : 7 * 257);
    }
    IntImage rgb(2, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    rgb.fill(rgba(1, 1, 1, 1), false);
    // An RGB image has no alpha, so both calls must leave every byte at 255.
    rgb.multiplyAlpha(0.0f);
    rgb.clearAlpha();
    for (size_t i = 0; i < rgb.byteCount(); ++i)
        ASSERT_EQ(rgb.data[i], 255);
}

TEST(IntImage, MirrorHorizontalReversesRowsAtBothDepths)
{
    for (int depth : {IntImage::INT_IMG_8, IntImage::INT_IMG_16})
        for (int format : {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_RGB, IntImage::INT_IMG_MONO})
            for (int w : {1, 4, 5}) {
                IntImage img(w, 3, format, depth);
                pattern(img);
                // A copy taken before mirroring gives the reference pixels. Widths 1 and 5 check
                // that an odd middle column stays in place.
                const IntImage before(img);
                img.mirrorHorizontal();
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(px16(img, x, y), px16(before, w - 1 - x, y));
            }
}

TEST(IntImage, OpaqueBounds)
{
    IntImage img(8, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(rgba(1, 1, 1, 0), false);
    // An image whose alpha is zero everywhere has an empty rect at the origin.
    IntRect r = img.opaqueBounds();
    EXPECT_EQ(rectOf(r), (std::array<int, 4>{0, 0, 0, 0}));
    img.setPixelColor(3, 5, rgba(0, 0, 0, 1));
    r = img.opaqueBounds();
    EXPECT_EQ(rectOf(r), (std::array<int, 4>{3, 5, 1, 1}));
    // 0.01*255 = 2.55 stores alpha 2, and any nonzero alpha counts as opaque.
    img.setPixelColor(6, 2, rgba(0, 0, 0, 0.01));
    img.setPixelColor(1, 6, rgba(0, 0, 0, 0.01));
    r = img.opaqueBounds();
    // Pixels (3,5), (6,2) and (1,6) span x from 1 to 6 and y from 2 to 6, which gives width 6 and
    // height 5.
    EXPECT_EQ(rectOf(r), (std::array<int, 4>{1, 2, 6, 5}));
    // A stop that stays clear changes nothing; one that is set ends the search before any row.
    std::atomic<bool> stop{false};
    EXPECT_EQ(rectOf(img.opaqueBounds(&stop)), (std::array<int, 4>{1, 2, 6, 5}));
    stop = true;
    EXPECT_EQ(img.opaqueBounds(&stop).width, 0);

    // 16-bit alpha is a whole sample: an alpha of 1 counts, opaque colour samples do not.
    IntImage deep(6, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    const uint16_t clear[4] = {65535, 65535, 65535, 0};
    const uint16_t faint[4] = {0, 0, 0, 1};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            deep.setPixel16(x, y, clear);
    r = deep.opaqueBounds();
    EXPECT_EQ(r.width, 0);
    deep.setPixel16(4, 3, faint);
    r = deep.opaqueBounds();
    // A single pixel with 16-bit alpha 1 yields a 1x1 rect at (4, 3), while the opaque colour
    // samples elsewhere add nothing.
    EXPECT_EQ(rectOf(r), (std::array<int, 4>{4, 3, 1, 1}));

    IntImage rgb(10, 4, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    r = rgb.opaqueBounds();
    // An image with no alpha channel counts as opaque everywhere, so the rect covers the whole
    // image.
    EXPECT_EQ(rectOf(r), (std::array<int, 4>{0, 0, 10, 4}));
    IntImage none(0, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    r = none.opaqueBounds();
    // A zero-width image reports an all-zero rect.
    EXPECT_EQ(rectOf(r), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(IntImage, CopiesAreDeepAndReuseEqualGeometry)
{
    IntImage a(4, 3, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    pattern(a);
    IntImage b(a);
    ASSERT_NE(b.data, a.data);
    EXPECT_EQ(0, std::memcmp(a.data, b.data, a.byteCount()));
    b.fill(rgba(0, 0, 0, 0), false);
    // Filling the copy leaves the source unchanged, so the two images share no samples.
    EXPECT_NE(px16(a, 1, 1), px16(b, 1, 1));

    // Equal geometry keeps the buffer; a different format or depth re-creates it.
    IntImage c(4, 3, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    const uint8_t* kept = c.data;
    c = a;
    // Assigning between images of equal size, format and depth reuses the target's buffer.
    EXPECT_EQ(c.data, kept);
    EXPECT_EQ(0, std::memcmp(a.data, c.data, a.byteCount()));

    IntImage d(9, 9, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    // The target takes on the source's size, format and depth.
    d = a;
    EXPECT_EQ(d.width, 4);
    EXPECT_EQ(d.height, 3);
    EXPECT_EQ(d.bytesPerPixel, 4);
    EXPECT_EQ(d.bitDepth, IntImage::INT_IMG_16);
    EXPECT_EQ(0, std::memcmp(a.data, d.data, a.byteCount()));

    IntImage e(1, 1, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    e.assign(a);
    EXPECT_EQ(e.pixelFormat, IntImage::INT_IMG_RGBA);
    EXPECT_EQ(0, std::memcmp(a.data, e.data, a.byteCount()));
    const uint8_t* eBuf = e.data;
    e.assign(b);
    // assign also keeps the buffer when the geometry already matches.
    EXPECT_EQ(e.data, eBuf);
    EXPECT_EQ(0, std::memcmp(b.data, e.data, b.byteCount()));

    IntImage& alias = e;
    e = alias;  // self-assignment keeps the samples
    EXPECT_EQ(0, std::memcmp(b.data, e.data, b.byteCount()));

    IntImage moved(std::move(e));
    // Moving hands over the buffer pointer and leaves the source empty.
    EXPECT_EQ(moved.data, eBuf);
    EXPECT_FALSE(e.hasData());

    // setSize and reset keep the buffer when nothing changes.
    const uint8_t* aBuf = a.data;
    EXPECT_TRUE(a.setSize(4, 3));
    EXPECT_TRUE(a.reset(4, 3, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16));
    EXPECT_EQ(a.data, aBuf);
    // setSize keeps the format and depth, so byteCount becomes 2*5*4*2 = 80.
    EXPECT_TRUE(a.setSize(2, 5));
    EXPECT_EQ(a.width, 2);
    EXPECT_EQ(a.height, 5);
    EXPECT_EQ(a.bitDepth, IntImage::INT_IMG_16);
    EXPECT_EQ(a.byteCount(), 2u * 5 * 4 * 2);
    a.release();
    EXPECT_EQ(a.width, 0);
    EXPECT_FALSE(a.hasData());
}

TEST(IntImage, CopyRegionConvertsAndClips)
{
    IntImage src(6, 5, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    pattern(src);
    // The destination is larger than what is left right of / below (4, 2).
    IntImage dst(3, 4, IntImage::INT_IMG_RGB, IntImage::INT_IMG_16);
    const uint16_t mark[4] = {1, 2, 3, 4};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            dst.setPixel16(x, y, mark);
    // copyRegion reads src from (4, 2) into dst at (0, 0). Only 2 columns and 3 rows of src remain
    // there, so the rest of dst keeps its marker.
    src.copyRegion(dst, 4, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) {
            std::array<int, 4> expect = {1, 2, 3, 65535};
            if (x < 2 && y < 3) {
                // The source pixel is read at 16 bits, so its 8-bit samples appear scaled by 257.
                expect = px16(src, 4 + x, 2 + y);
                expect[3] = 65535;  // RGB target keeps no alpha
            }
            ASSERT_EQ(px16(dst, x, y), expect) << x << "," << y;
        }
}

// Between images of one layout rows are copied as bytes; the result is what the per-pixel
// conversion gives, at every format and clipped at every edge.
TEST(IntImage, CopyRegionAndPasteOfOneLayoutKeepEverySample)
{
    const int formats[] = {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_RGB, IntImage::INT_IMG_MONO};
    // Offsets cover a region inside the source, negative offsets, the origin, a corner and an
    // offset that misses the source entirely.
    const int offsets[][2] = {{4, 2}, {-1, -2}, {0, 0}, {5, 4}, {-7, 0}};
    for (int depth : {IntImage::INT_IMG_8, IntImage::INT_IMG_16})
        for (int format : formats)
            for (const auto& o : offsets) {
                IntImage src(6, 5, format, depth);
                pattern(src, 3);
                IntImage region(3, 4, format, depth), pasted(4, 3, format, depth);
                pattern(region, 5);
                pattern(pasted, 7);
                IntImage regionWant(region), pastedWant(pasted);
                // Builds the expected region pixel by pixel: each destination pixel (x, y) comes
                // from source (x + o), where that lies inside the 6x5 source.
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 3; ++x)
                        if (x + o[0] >= 0 && y + o[1] >= 0 && x + o[0] < 6 && y + o[1] < 5) {
                            uint16_t p[4];
                            src.getPixel16(x + o[0], y + o[1], p);
                            regionWant.setPixel16(x, y, p);
                        }
                // For paste the offset moves the source instead: source (x, y) lands at pasted (x
                // + o) when that lies inside the 4x3 target.
                for (int y = 0; y < 5; ++y)
                    for (int x = 0; x < 6; ++x)
                        if (x + o[0] >= 0 && y + o[1] >= 0 && x + o[0] < 4 && y + o[1] < 3) {
                            uint16_t p[4];
                            src.getPixel16(x, y, p);
                            pastedWant.setPixel16(x + o[0], y + o[1], p);
                        }
                src.copyRegion(region, o[0], o[1]);
                pasted.paste(src, o[0], o[1]);
                // The byte-level fast path must match the per-pixel result exactly, including
                // untouched pixels outside the overlap.
                ASSERT_EQ(std::memcmp(region.data, regionWant.data, region.byteCount()), 0)
                    << format << " " << depth << " at " << o[0] << "," << o[1];
                ASSERT_EQ(std::memcmp(pasted.data, pastedWant.data, pasted.byteCount()), 0)
                    << format << " " << depth << " at " << o[0] << "," << o[1];
            }
}

TEST(IntImage, PasteClipsAtEveryEdge)
{
    IntImage src(4, 5, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    pattern(src, 1);
    // The last three offsets place the 4x5 source wholly outside the 5x6 target, so nothing is
    // written.
    const int offsets[][2] = {{-2, -3}, {3, 4}, {-3, 2}, {2, -4}, {0, 0}, {5, 0}, {0, 6}, {-4, 0}};
    for (int depth : {IntImage::INT_IMG_8, IntImage::INT_IMG_16})
        for (const auto& o : offsets) {
            IntImage dst(5, 6, IntImage::INT_IMG_RGBA, depth);
            dst.fill(rgba(0, 0, 0, 0), false);
            dst.paste(src, o[0], o[1]);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 5; ++x) {
                    const int sx = x - o[0], sy = y - o[1];
                    const bool inside = sx >= 0 && sy >= 0 && sx < 4 && sy < 5;
                    // Target pixels that no source pixel covers keep the transparent black fill.
                    const std::array<int, 4> expect = inside ? px16(src, sx, sy) : std::array<int, 4>{0, 0, 0, 0};
                    ASSERT_EQ(px16(dst, x, y), expect) << o[0] << "," << o[1] << " at " << x << "," << y;
                }
        }
}

}  // namespace intimage_test
