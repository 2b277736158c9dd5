// The size a picture may declare is bounded by the image data it holds: files that pad themselves
// with comments, text or tags, that carry no image data, or that repeat their scans are refused
// before a decoder allocates what their header asks for; honest files on either side of each
// bound are told apart by their structure. The files are made here, byte by byte.

#include "media/gifreader.h"
#include "media/imagecodec.h"
#include "media/picturedata.h"

#include "support/picture_files.h"
#include "support/picture_reader_test.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <tiffio.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace picturedata_test {

using namespace picture_files;

namespace {

// A JPEG written by Qt, split at its first scan: the segments before the scan's data, the data
// with the end marker, and where the frame header's height and width sit.
struct JpegParts {
    std::string head, scan;
    size_t sof = 0;
};

JpegParts jpegOf(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG", quality));
    const std::string s = bytes.toStdString();
    JpegParts parts;
    size_t pos = 2;
    while (pos + 4 <= s.size()) {
        const uint8_t marker = uint8_t(s[pos + 1]);
        const size_t length = (size_t(uint8_t(s[pos + 2])) << 8) | uint8_t(s[pos + 3]);
        if (marker == 0xC0)
            parts.sof = pos;
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    parts.head = s.substr(0, pos);
    parts.scan = s.substr(pos);
    return parts;
}

std::string withSize(std::string head, size_t sof, uint32_t w, uint32_t h)
{
    head.replace(sof + 5, 2, be16(h));
    head.replace(sof + 7, 2, be16(w));
    return head;
}

// Comment segments of n bytes in all, placed before the first scan.
std::string jpegComments(size_t n)
{
    std::string out;
    while (n > 0) {
        const size_t k = std::min<size_t>(n, 65533);
        out += "\xFF\xFE" + be16(uint32_t(k + 2)) + std::string(k, 'c');
        n -= k;
    }
    return out;
}

std::string beforeScan(const std::string& head)
{
    // The scan header is the last segment of head.
    size_t pos = 2, last = 2;
    while (pos + 4 <= head.size()) {
        last = pos;
        pos += 2 + ((size_t(uint8_t(head[pos + 2])) << 8) | uint8_t(head[pos + 3]));
    }
    return head.substr(0, last);
}

std::string scanHeader(const std::string& head)
{
    return head.substr(beforeScan(head).size());
}

QImage noise(int w, int h, uint32_t seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, rng() | 0xFF000000u);
    return img;
}

// A progressive JPEG written by Qt, split into its segments (marker and length included; a scan
// segment holds its coded data as well), the end marker left out.
std::vector<std::string> progressiveSegments(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    const std::string s = bytes.toStdString();
    std::vector<std::string> segments{s.substr(0, 2)};
    size_t pos = 2;
    while (pos + 4 <= s.size() && uint8_t(s[pos + 1]) != 0xD9) {
        size_t end = pos + 2 + ((size_t(uint8_t(s[pos + 2])) << 8) | uint8_t(s[pos + 3]));
        if (uint8_t(s[pos + 1]) == 0xDA) {
            // Coded data runs to the next marker other than a stuffed zero.
            while (end + 1 < s.size() && !(uint8_t(s[end]) == 0xFF && uint8_t(s[end + 1]) != 0))
                ++end;
        }
        segments.push_back(s.substr(pos, end - pos));
        pos = end;
    }
    return segments;
}

// A GIF of the given screen with one frame (left, top, w, h, 2 colours) whose LZW data is `lzw`
// (sub-blocks and terminator included), with `extensions` before it.
std::string gif(int screenW, int screenH, int w, int h, const std::string& lzw,
                const std::string& extensions = std::string())
{
    std::string out = "GIF89a" + le16(uint32_t(screenW)) + le16(uint32_t(screenH)) + char(0x80) + char(0) + char(0);
    out += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    out += extensions;
    out += "," + le16(0) + le16(0) + le16(uint32_t(w)) + le16(uint32_t(h)) + char(0);
    out += char(2) + lzw;  // LZW minimum code size 2
    return out + ";";
}

// Comment extensions of n bytes in all.
std::string gifComments(size_t n)
{
    std::string out;
    while (n > 0) {
        out += "!\xFE";
        for (int b = 0; b < 255 && n > 0; ++b) {
            const size_t k = std::min<size_t>(n, 255);
            out += char(k) + std::string(k, 'c');
            n -= k;
        }
        out += '\0';
    }
    return out;
}

// One LZW sub-block for a 1 x 1 frame of colour 0: clear, 0, end.
const std::string kOnePixelLzw = std::string("\x02\x44\x01\x00", 4);

class PictureDataTest : public PictureReaderTest {
protected:
    // Whether the structure admits the file, and whether loading it agrees (refused with the
    // reader's error, or read at its declared size).
    bool admitted(const std::string& path) { return stillPictureWithinData(readStillPictureData(path)); }
    // cause, when given, is a part of the reported text.
    void expectRefused(const std::string& path, const std::string& cause = std::string())
    {
        reported.clear();
        IntImage img;
        EXPECT_FALSE(loadImageFile(path, img)) << path;
        // The numbered text, then the file and the cause.
        ASSERT_EQ(reported.size(), 1u) << path;
        EXPECT_EQ(reported[0].rfind("Cannot load frame 003.\n\"", 0), 0u) << reported[0];
        EXPECT_NE(reported[0].find(path.substr(path.rfind('/') + 1)), std::string::npos) << reported[0];
        EXPECT_NE(reported[0].find(cause), std::string::npos) << reported[0];
        EXPECT_FALSE(img.hasData()) << path;
    }
    void expectLoads(const std::string& path, int w, int h)
    {
        reported.clear();
        IntImage img;
        EXPECT_TRUE(loadImageFile(path, img)) << path;
        EXPECT_EQ(img.width, w) << path;
        EXPECT_EQ(img.height, h) << path;
        EXPECT_TRUE(reported.empty()) << path;
    }
};

}  // namespace

TEST_F(PictureDataTest, JpegsDeclareNoMoreThanTheirScanData)
{
    const JpegParts grey = jpegOf(QImage(16, 16, QImage::Format_Grayscale8), 90);
    const std::string eoi = "\xFF\xD9";
    // Comment padding, no scan data at all: 32 KB used to open as a grey 16384 x 16384 picture
    // (2.1 GB), 8 KB as 541 MB. Also without the end marker, and one scan byte among the padding.
    const std::string big = withSize(grey.head, grey.sof, 16384, 16384);
    const std::string padded = beforeScan(big) + jpegComments(32 * 1024) + scanHeader(big);
    expectRefused(write("nodata-32k.jpg", padded + eoi));
    expectRefused(write("nodata-8k.jpg", beforeScan(big) + jpegComments(8 * 1024) + scanHeader(big) + eoi));
    expectRefused(write("nodata-noend.jpg", padded));
    expectRefused(write("onebyte-32k.jpg", padded + std::string(1, '\0') + eoi));
    // No scan data is a failed read whatever the size.
    expectRefused(write("nodata-small.jpg", grey.head + eoi));
    // Padding around an honest small picture does not matter.
    expectLoads(
        write("padded-small.jpg", beforeScan(grey.head) + jpegComments(40000) + scanHeader(grey.head) + grey.scan), 16,
        16);

    // The bound: beyond 2^24 pixels, at most 512 pixels per byte of scan data (a bit for every
    // 8 x 8 block). The scan data of a noise picture, under headers just within and just past it.
    const JpegParts rich = jpegOf(noise(160, 160, 7), 100);
    StillPictureData d = readStillPictureData(write("rich.jpg", rich.head + rich.scan));
    ASSERT_EQ(d.kind, StillPictureData::Jpeg);
    ASSERT_GT(d.dataBytes * 512, kStillImageFreePixels + 4096);
    const uint32_t w = 4096, h = uint32_t(d.dataBytes * 512 / w);
    const std::string below = write("below.jpg", withSize(rich.head, rich.sof, w, h) + rich.scan);
    const std::string above = write("above.jpg", withSize(rich.head, rich.sof, w, h + 1) + rich.scan);
    EXPECT_TRUE(admitted(below));
    EXPECT_FALSE(admitted(above));
    expectRefused(above);
    // At the free size any scan data will do.
    EXPECT_TRUE(admitted(write("free.jpg", withSize(grey.head, grey.sof, 4096, 4096) + grey.scan)));
    EXPECT_FALSE(admitted(write("free-plus.jpg", withSize(grey.head, grey.sof, 4097, 4096) + grey.scan)));

    // Bytes after the picture's end marker are not its data.
    EXPECT_FALSE(admitted(write("after-end.jpg", padded + eoi + std::string(40000, '\x11'))));
}

TEST_F(PictureDataTest, ScansAreCountedAsTheDecoderSeesThem)
{
    // A progressive picture, its last scan repeated up to and past the scan limit, with a stray
    // byte before the second scan: the decoder skips the byte and reads on, so its scans count.
    const std::vector<std::string> segments = progressiveSegments(noise(32, 32, 3));
    std::string head;
    std::vector<std::string> scans;
    for (const std::string& seg : segments) {
        if (uint8_t(seg[1]) == 0xDA)
            scans.push_back(seg);
        else if (scans.empty())
            head += seg;
        else
            scans.back() += seg;  // tables between scans stay with the scan before them
    }
    ASSERT_GE(scans.size(), 3u);
    const auto file = [&](int count, bool stray) {
        std::string out = head + scans[0] + (stray ? std::string(1, '\0') : std::string());
        for (int k = 1; k < count; ++k)
            out += scans[std::min<size_t>(size_t(k), scans.size() - 1)];
        return out + "\xFF\xD9";
    };
    expectLoads(write("64-hidden.jpg", file(kStillImageMaxScans, true)), 32, 32);
    expectRefused(write("65-hidden.jpg", file(kStillImageMaxScans + 1, true)));
    expectRefused(write("499-hidden.jpg", file(499, true)));
    expectRefused(write("65-plain.jpg", file(kStillImageMaxScans + 1, false)));
}

TEST_F(PictureDataTest, PngsDeclareNoMoreThanTheirDeflatedData)
{
    // A 1-bit 16384 x 16384 picture deflates to 33 KB: within what deflate can do, but 1.9 GB and
    // many seconds to open. Beyond 2^24 pixels a byte of image data describes at most 1032 pixels.
    const std::string rows1bit = [] {
        std::string raw;
        const std::string row = std::string(1, '\0') + std::string(16384 / 8, '\0');
        for (int y = 0; y < 16384; ++y)
            raw += row;
        return raw;
    }();
    expectRefused(write("black1bit.png", pngFile(16384, 16384, 1, 0, zlibOf(rows1bit))));

    // Text chunks pad a tiny picture's file: they do not count as image data.
    const std::string tiny = zlibOf(std::string(1 + 4 * 16, '\0') + std::string(1 + 4 * 16, '\0'));
    const std::string text = pngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(40000, 't'));
    expectRefused(write("text-padded.png", pngFile(8192, 4096, 8, 6, tiny, text)));
    expectLoads(write("text-small.png", pngFile(16, 2, 8, 6, tiny, text)), 16, 2);
    // No image data at all.
    expectRefused(write("no-idat.png", pngFile(16, 2, 8, 6, "", text)));

    // The bound for 8-bit grey (1032 pixels a byte), just within and just past it.
    const std::string idat(80000, '\x55');
    const uint32_t w = 4096, h = uint32_t(80000LL * 1032 / w);
    EXPECT_TRUE(admitted(write("grey-below.png", pngFile(w, h, 8, 0, idat))));
    EXPECT_FALSE(admitted(write("grey-above.png", pngFile(w, h + 1, 8, 0, idat))));
    // RGBA deflates to at most 1032 bytes a byte, 258 pixels.
    EXPECT_TRUE(admitted(write("rgba-below.png", pngFile(w, uint32_t(80000LL * 258 / w), 8, 6, idat))));
    EXPECT_FALSE(admitted(write("rgba-above.png", pngFile(w, uint32_t(80000LL * 258 / w) + 1, 8, 6, idat))));

    // Compressed text is never inflated: 200 chunks of 7.9 MB each used to take gigabytes.
    const std::string bombText = zlibOf(std::string(7900000, 'a'));
    std::string bombs;
    for (int i = 0; i < 200; ++i)
        bombs += pngChunk("zTXt", "Comment" + std::to_string(i) + std::string(2, '\0') + bombText);
    const std::string bomb = write("ztxt-bomb.png", pngFile(16, 2, 8, 6, tiny, bombs));
    expectLoads(bomb, 16, 2);
    // Image data after another chunk is never read by the decoder: it does not count.
    const std::string late =
        pngFile(w, h, 8, 0, "x", pngChunk("IDAT", "") + pngChunk("zzZz", "") + pngChunk("IDAT", idat));
    EXPECT_FALSE(admitted(write("late-data.png", late)));
}

TEST_F(PictureDataTest, TiffsDeclareNoMoreThanTheirStrips)
{
    // A TIFF of 16384 x 16384 pixels in one deflated strip of a few bytes, padded with a long
    // description: the description is not image data.
    const auto tiff = [&](const char* name, uint32_t w, uint32_t h, const std::string& strip, size_t padding) {
        const std::string path = tmp.file(name);
        TIFF* t = TIFFOpen(path.c_str(), "w");
        EXPECT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        if (padding > 0)
            TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, std::string(padding, 'd').c_str());
        TIFFWriteRawStrip(t, 0, const_cast<char*>(strip.data()), tmsize_t(strip.size()));
        TIFFWriteDirectory(t);
        TIFFClose(t);
        return path;
    };
    const std::string few = zlibOf(std::string(3 * 16, '\0'));
    expectRefused(tiff("padded.tif", 16384, 16384, few, 40000));
    // libtiff complains about writing an empty strip; the file is what the test needs.
    const TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
    const std::string empty = tiff("no-strip.tif", 64, 64, "", 0);
    TIFFSetErrorHandler(quiet);
    expectRefused(empty);
    // RGB deflates to at most 1032 bytes a byte, 344 pixels: just within and just past it.
    const std::string data(60000, '\x55');
    const uint32_t w = 4096, h = uint32_t(60000LL * 344 / w);
    EXPECT_TRUE(admitted(tiff("below.tif", w, h, data, 0)));
    EXPECT_FALSE(admitted(tiff("above.tif", w, h + 1, data, 0)));
    // An honest small TIFF still reads.
    const std::string row = std::string(3 * 16, '\x40');
    std::string rows;
    for (int y = 0; y < 4; ++y)
        rows += row;
    expectLoads(tiff("small.tif", 16, 4, zlibOf(rows), 0), 16, 4);
}

// A tiled TIFF's tiles are decoded whole, so beyond the free size its data must describe them, not
// only the picture they hold: one block shared by 16 palette tiles of 1024 x 1024 under a picture
// one row high (the free size) is admitted, shared by 17 it is not, while 17 tiles each with a
// block of its own are, and open.
TEST_F(PictureDataTest, TiledTiffsDeclareNoMoreThanTheirTiles)
{
    EXPECT_TRUE(admitted(write("free.tif", tiledTiff(16 * 1024, 1, 1024, 1024, 8, 1, false, true))));
    const std::string past = write("past.tif", tiledTiff(16 * 1024 + 1, 1, 1024, 1024, 8, 1, false, true));
    EXPECT_FALSE(admitted(past));
    expectRefused(past, "is damaged: its tiles declare 17408 x 1024 pixels, far more than its");
    const std::string own = write("own.tif", tiledTiff(16 * 1024 + 1, 1, 1024, 1024, 8, 1, false, false));
    EXPECT_TRUE(admitted(own));
    expectLoads(own, 16 * 1024 + 1, 1);
}

TEST_F(PictureDataTest, GifsDeclareNoMoreThanTheirFrames)
{
    // A 16384 x 16384 screen with one pixel of image data behind 32 KB of comments used to be
    // composed whole (1 GiB): comments are not image data.
    expectRefused(write("padded.gif", gif(16384, 16384, 1, 1, kOnePixelLzw, gifComments(32 * 1024))));
    // A frame without image data is a failed read, however small.
    expectRefused(write("no-data.gif", gif(16, 16, 16, 16, std::string(1, '\0'))));
    // A huge frame on a small screen costs what the screen holds: only that part is decoded.
    expectLoads(write("huge-frame.gif", gif(16, 16, 16384, 16384, kOnePixelLzw)), 16, 16);
    expectLoads(write("honest.gif", gif(16, 16, 1, 1, kOnePixelLzw, gifComments(32 * 1024))), 16, 16);

    // The animation reader composes every frame: comments do not buy it screens either.
    std::string frames;
    for (int i = 0; i < 8; ++i)
        frames += "," + le16(0) + le16(0) + le16(1) + le16(1) + char(0) + char(2) + kOnePixelLzw;
    const std::string animation = "GIF89a" + le16(4096) + le16(4096) + char(0x80) + char(0) + char(0) +
                                  std::string("\x00\x00\x00\xFF\xFF\xFF", 6) + gifComments(200 * 1024) + frames + ";";
    int delivered = 0;
    loadGifAnimation(
        write("animation.gif", animation).c_str(), [&](const uint32_t*, int, int) { ++delivered; }, nullptr);
    EXPECT_EQ(delivered, 0);
}

TEST_F(PictureDataTest, DecodingStaysWithinItsMemory)
{
    // A picture whose data would describe it is still refused when decoding it passes the read's
    // memory.
    // 16000 x 16000 RGBA: 977 MiB, past the 928 MiB a picture may take to decode.
    const std::string idat(1100 * 1024, '\x55');
    const std::string beyond = write("beyond.png", pngFile(16000, 16000, 8, 6, idat));
    ASSERT_TRUE(admitted(beyond));  // the data would describe it
    expectRefused(beyond, "need more than 928 MiB of memory to decode");
    // A GIF's first frame: the composer's two canvases and the picture, 12 bytes a screen pixel.
    std::string lzw = kOnePixelLzw.substr(0, kOnePixelLzw.size() - 1);
    for (int i = 0; i < 400; ++i)
        lzw += char(255) + std::string(255, '\x11');
    lzw += '\0';
    expectRefused(write("beyond.gif", gif(9500, 9500, 1, 1, lzw)), "need more than 928 MiB of memory to decode");
}

TEST_F(PictureDataTest, RawImagesHoldTheirPixelsBeyondTheFreeSize)
{
    const auto cbi = [&](const char* name, uint32_t w, uint32_t h, size_t pixelBytes) {
        return write(name, "RGBA8XXXXXXX" + le32(w) + le32(h) + std::string(pixelBytes, '\x20'));
    };
    IntImage img;
    // Header only: no image data.
    EXPECT_FALSE(loadImageFile(cbi("empty.cbi", 16, 16, 0), img));
    // Cut short within the free size: the missing bytes read as 255.
    ASSERT_TRUE(loadImageFile(cbi("cut.cbi", 64, 64, 6), img));
    uint8_t px[4];
    img.getPixel8(1, 0, px);
    EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{32, 32, 255, 255}));
    // Beyond it, a raw picture must hold every pixel: 1 KB declaring 8192 x 8192 used to fill 256 MB.
    EXPECT_FALSE(loadImageFile(cbi("cut-big.cbi", 8192, 8192, 1024), img));
    // Just past the free size, one byte short and complete (the same reader, in memory).
    std::string whole = "RGBA8XXXXXXX" + le32(4097) + le32(4096) + std::string(size_t(4097) * 4096 * 4, '\x20');
    IntImage fromBytes;
    EXPECT_FALSE(readCbiImageBytes(reinterpret_cast<const uint8_t*>(whole.data()), whole.size() - 1, fromBytes));
    EXPECT_TRUE(readCbiImageBytes(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), fromBytes));
    EXPECT_EQ(fromBytes.width, 4097);
}

}  // namespace picturedata_test
