// Every allocation a picture file causes is inside the read's budget, checked before it is made,
// with the format libraries' own limits: tests just below and just above each bound (a small
// budget keeps the files small), the tricks that got around the old estimates (cheap repeated
// scans, strips over the same bytes, huge frames on a tiny screen), and reads that stop when
// asked. The files are made here.

#include "media/gifencoder.h"
#include "media/gifreader.h"
#include "media/imagecodec.h"
#include "media/picturedata.h"

#include "support/addressspacelimit.h"
#include "support/picture_files.h"
#include "support/picture_reader_test.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace decodebudget_test {

using namespace picture_files;

namespace {

constexpr int64_t MiB = int64_t(1) << 20;

// An honest PNG of w x h pixels (colour type 2 or 6, 8 or 16 bits), every row the same ramp.
std::string rampPng(uint32_t w, uint32_t h, int depth, int colourType)
{
    const int channels = colourType == 6 ? 4 : 3;
    return pngOfRows(w, h, depth, colourType, rampRow(size_t(w) * channels * (depth / 8)));
}

std::string jpegOf(const QImage& image, bool progressive, int quality = 90)
{
    const std::string bytes = writtenBy(image, "jpeg", progressive, quality);
    EXPECT_FALSE(bytes.empty());
    return bytes;
}

QImage ramp(int w, int h, QImage::Format format)
{
    QImage img(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 3) & 255, (y * 5) & 255, (x + y) & 255));
    return img;
}

class DecodeBudgetTest : public PictureReaderTest {
protected:
    // Reads within `budget` bytes and checks the outcome: read at w x h, or refused with the
    // memory cause naming the budget.
    void expectWithin(const std::string& path, int64_t budget, int w, int h)
    {
        reported.clear();
        ImageReadOptions options;
        options.memoryBytes = budget;
        IntImage img;
        EXPECT_EQ(loadImageFile(path, img, options), ImageReadResult::Read) << path;
        EXPECT_EQ(img.width, w) << path;
        EXPECT_EQ(img.height, h) << path;
        EXPECT_TRUE(reported.empty()) << (reported.empty() ? "" : reported[0]);
    }
    void expectOverBudget(const std::string& path, int64_t budget)
    {
        reported.clear();
        ImageReadOptions options;
        options.memoryBytes = budget;
        IntImage img;
        EXPECT_EQ(loadImageFile(path, img, options), ImageReadResult::Failed) << path;
        EXPECT_FALSE(img.hasData());
        ASSERT_EQ(reported.size(), 1u) << path;
        EXPECT_NE(reported[0].find("need more than " + std::to_string(budget >> 20) + " MiB of memory to decode"),
                  std::string::npos)
            << reported[0];
    }
};

}  // namespace

// libpng allocates through the budget; the picture is the only whole-image buffer, so a picture
// opens with its own bytes and a little more, not twice them.
TEST_F(DecodeBudgetTest, PngDecodingStaysWithinTheBudget)
{
    const struct {
        const char* name;
        uint32_t w, h;
        int depth, colourType, bytesPerPixel;
    } cases[] = {
        {"rgba8.png", 1024, 1024, 8, 6, 4},
        {"rgb16.png", 1024, 512, 16, 2, 6},
        {"rgba16.png", 512, 1024, 16, 6, 8},
    };
    for (const auto& c : cases) {
        const std::string path = write(c.name, rampPng(c.w, c.h, c.depth, c.colourType));
        const int64_t picture = int64_t(c.w) * c.h * c.bytesPerPixel;
        expectWithin(path, picture + MiB, int(c.w), int(c.h));
        expectOverBudget(path, picture - 1);
    }
    // Text chunks are skipped unread: 200 chunks of compressed text that inflate to 1.5 GB cost
    // nothing within a budget of a few megabytes.
    std::string text;
    const std::string bomb = zlibOf(std::string(7900000, 'a'));
    for (int i = 0; i < 200; ++i)
        text += pngChunk("zTXt", "Comment" + std::to_string(i) + std::string(2, '\0') + bomb);
    std::string small = rampPng(16, 16, 8, 6);
    small.insert(33, text);  // after the header chunk
    expectWithin(write("ztxt.png", small), 4 * MiB, 16, 16);
}

// The coefficient buffer of a picture of several scans is the library's, limited by its own
// memory limit: a picture whose buffer does not fit the budget's remainder is refused before a
// scan is decoded, while the same picture in one scan (no such buffer) opens within it.
TEST_F(DecodeBudgetTest, JpegCoefficientBufferStaysWithinTheBudget)
{
    const QImage image = ramp(1024, 1024, QImage::Format_RGB32);
    const std::string progressive = write("progressive.jpg", jpegOf(image, true));
    const std::string baseline = write("baseline.jpg", jpegOf(image, false));
    // 4:2:0: 3 MiB of coefficients, 3 MiB of picture, about 1.3 MiB of the library's own.
    const int64_t picture = 1024 * 1024 * 3;
    const int64_t coefficients = 3 * MiB;
    expectWithin(progressive, picture + coefficients + 3 * MiB, 1024, 1024);
    expectOverBudget(progressive, picture + coefficients);
    expectWithin(baseline, picture + 2 * MiB, 1024, 1024);
    expectOverBudget(baseline, picture);
}

// Scans are counted by the decoder, with the blocks each visits and the coded bytes it consumed:
// refinement scans that pass over every block in a few bytes are refused once they pass what the
// data allows, before the picture is made; the same picture with fewer of them opens.
TEST_F(DecodeBudgetTest, JpegScansAreBoundedByTheirData)
{
    QImage flat(4096, 2048, QImage::Format_Grayscale8);
    flat.fill(128);
    const std::string file = jpegOf(flat, true, 75);
    // The last scan refines every coefficient of every block; repeated, each copy visits all
    // 131,072 blocks again for a few bytes of end-of-band runs.
    const size_t lastScan = file.rfind("\xFF\xDA");
    ASSERT_NE(lastScan, std::string::npos);
    const std::string head = file.substr(0, file.size() - 2);
    const std::string scan = file.substr(lastScan, file.size() - 2 - lastScan);
    ASSERT_LT(scan.size(), 4096u);
    const auto withScans = [&](int extra) {
        std::string out = head;
        for (int i = 0; i < extra; ++i)
            out += scan;
        return out + "\xFF\xD9";
    };
    expectWithin(write("30-scans.jpg", withScans(24)), IMAGE_FILE_DECODE_BYTES, 4096, 2048);
    reported.clear();
    IntImage img;
    EXPECT_FALSE(loadImageFile(write("60-scans.jpg", withScans(54)), img));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("far more than its"), std::string::npos) << reported[0];
    // A file whose data runs out is damaged, not a picture filled with grey.
    reported.clear();
    EXPECT_FALSE(loadImageFile(write("cut.jpg", file.substr(0, file.size() / 2)), img));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("is damaged or incomplete"), std::string::npos) << reported[0];
}

// Strips that point at the same bytes hold those bytes once: 2048 strips over one small deflated
// block describe no more than the block does, while the same strips each with its own copy are
// within what their data can describe.
TEST_F(DecodeBudgetTest, TiffStripsOverTheSameBytesCountOnce)
{
    const std::string shared = write("shared.tif", stripTiff(4096, 16 * 2048, 16, true, false));
    const std::string copies = write("copies.tif", stripTiff(4096, 16 * 2048, 16, false, false));
    EXPECT_FALSE(stillPictureWithinData(readStillPictureData(shared)));
    EXPECT_TRUE(stillPictureWithinData(readStillPictureData(copies)));
    reported.clear();
    IntImage img;
    EXPECT_FALSE(loadImageFile(shared, img));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("far more than its"), std::string::npos) << reported[0];
    // A small one reads, its strips decoded as stored; and the budget holds for it.
    const std::string small = write("small.tif", stripTiff(256, 16 * 64, 16, true, false));
    expectWithin(small, 40 * MiB, 256, 1024);
    expectOverBudget(small, 32 * MiB);  // the library's working reserve alone takes this
}

// Every tile decode is charged at the size the decoder fills, before the first one runs: a read
// may decode its budget's worth, or twice its picture as stored. The sample path decodes a tile
// only down to the picture's last row, so tiles far taller than a thin picture cost its rows
// (they open within a budget that has no room for one whole tile); tiles far wider than the
// picture, and whole tiles through libtiff's RGBA reader (palette, grey and alpha), open up to the
// budget's worth and are refused one tile row or tile past it. Every tile has data of its own (as
// much as its tiles need to be admitted); the refused files' data does not decode, so a tile read
// before the refusal would show as damage.
TEST_F(DecodeBudgetTest, TileDecodesAreChargedBeforeTheyRun)
{
    constexpr int64_t budget = 36 * MiB;
    const struct Case {
        const char* name;
        uint32_t w, h, tw, th;
        int bits, samples;
        bool separate, opens;
        int bytesPerPixel, sample;  // of the picture read, every sample the same
    } cases[] = {
        // A whole tile (8 MiB; 4 MiB a plane) does not fit beside libtiff's 32 MiB reserve.
        {"tall-rgba16.tif", 16384, 1, 1024, 1024, 16, 4, false, true, 8, 0x4040},
        {"tall-rgba16-planes.tif", 16384, 1, 2048, 1024, 16, 4, true, true, 8, 0x4040},
        // 8 KiB a row of tiles: 4608 rows are 36 MiB.
        {"wide-rgba16.tif", 1, 4608, 1024, 16, 16, 4, false, true, 8, 0x4040},
        {"wide-rgba16-past.tif", 1, 4609, 1024, 16, 16, 4, false, false, 0, 0},
        {"wide-rgba16-planes.tif", 1, 4608, 1024, 16, 16, 4, true, true, 8, 0x4040},
        {"wide-rgba16-planes-past.tif", 1, 4609, 1024, 16, 16, 4, true, false, 0, 0},
        // 256 KiB a tile (of a plane): 144 tiles are 36 MiB.
        {"palette.tif", 144 * 512, 1, 512, 512, 8, 1, false, true, 3, 0x40},
        {"palette-past.tif", 144 * 512 + 1, 1, 512, 512, 8, 1, false, false, 0, 0},
        {"grey-alpha-planes.tif", 72 * 512, 1, 512, 512, 8, 2, true, true, 4, 0x40},
        {"grey-alpha-planes-past.tif", 72 * 512 + 1, 1, 512, 512, 8, 2, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            write(c.name, tiledTiff(c.w, c.h, c.tw, c.th, c.bits, c.samples, c.separate, false, !c.opens));
        reported.clear();
        ImageReadOptions options;
        options.memoryBytes = budget;
        IntImage img;
        const ImageReadResult result = loadImageFile(path, img, options);
        if (!c.opens) {
            EXPECT_EQ(result, ImageReadResult::Failed);
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0], "Cannot load frame 003.\n\"" + std::string(c.name) +
                                       "\" is too large to open: its tiles decode to 37 MiB for a picture of " +
                                       std::to_string(c.w) + " x " + std::to_string(c.h) +
                                       " pixels, more than the 36 MiB a picture may decode.");
            continue;
        }
        EXPECT_EQ(result, ImageReadResult::Read);
        EXPECT_TRUE(reported.empty()) << (reported.empty() ? "" : reported[0]);
        if (img.width != int(c.w) || img.height != int(c.h) ||
            img.bytesPerPixel * (img.bitDepth == IntImage::INT_IMG_16 ? 2 : 1) != c.bytesPerPixel) {
            ADD_FAILURE() << "read as " << img.width << " x " << img.height << ", " << img.bytesPerPixel << " samples";
            continue;
        }
        const size_t samples = size_t(c.w) * c.h * size_t(img.bytesPerPixel);
        size_t wrong = 0;
        for (size_t i = 0; i < samples; ++i)
            wrong += (img.bitDepth == IntImage::INT_IMG_16 ? img.data16()[i] : img.data8()[i]) != c.sample;
        EXPECT_EQ(wrong, 0u);
    }
}

// A picture refused only for what its header declares is offered to a caller that can ask:
// OverBudget, nothing reported and nothing read, with the bytes the read needs (the picture, and
// for a JPEG the library's working memory and, with several scans, its coefficients; libpng's
// small structures; libtiff's working reserve, and for its RGBA reader a raster and a tile). Read
// again with those bytes and the allowed headroom it opens whole. Without a way to ask the same
// file fails with its report, and a file that is damaged or declares more than its data holds
// fails either way.
TEST_F(DecodeBudgetTest, APictureOverTheBudgetSaysWhatItNeeds)
{
    const QImage image = ramp(1024, 1024, QImage::Format_RGB32);
    const int64_t rgb = 1024 * 1024 * 3, row = 1024 * 3;
    // The JPEG library's working memory: 1 MiB and 256 bytes a column; 4:2:0 coefficients of
    // 64 x 2 bytes a block: 128 x 128 blocks of luma and two 64 x 64 of colour.
    const int64_t jpegWorking = MiB + 256 * 1024, coefficients = (128 * 128 + 2 * 64 * 64) * 128;
    const struct Case {
        const char* name;
        std::string bytes;
        int64_t budget;
        int64_t least, most;  // the bytes named lie in [least, most]
    } cases[] = {
        {"ramp.png", rampPng(1024, 1024, 8, 6), MiB, 4 * MiB, 4 * MiB + 64 * 1024},
        {"baseline.jpg", jpegOf(image, false), MiB, rgb + row + jpegWorking, rgb + row + jpegWorking},
        {"progressive.jpg", jpegOf(image, true), 4 * MiB, rgb + row + jpegWorking + coefficients,
         rgb + row + jpegWorking + coefficients},
        {"strips.tif", stripTiff(1024, 1024, 16, false, false), 33 * MiB, 32 * MiB + rgb, 32 * MiB + rgb},
        // libtiff's RGBA reader: beside the picture, its raster of a row of tiles and its own tile
        // (the picture fits the budget, they do not).
        {"palette.tif", tiledTiff(1024, 1024, 512, 512, 8, 1, false, false), 36 * MiB,
         32 * MiB + rgb + 1024 * 512 * 4 + 512 * 512, 32 * MiB + rgb + 1024 * 512 * 4 + 512 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        IntImage whole;
        ASSERT_EQ(loadImageFile(path, whole, ImageReadOptions()), ImageReadResult::Read);

        reported.clear();
        int64_t needs = -1;
        ImageReadOptions asking;
        asking.memoryBytes = c.budget;
        asking.overBudgetBytes = &needs;
        IntImage img;
        EXPECT_EQ(loadImageFile(path, img, asking), ImageReadResult::OverBudget);
        EXPECT_TRUE(reported.empty()) << (reported.empty() ? "" : reported[0]);
        EXPECT_FALSE(img.hasData());
        EXPECT_GE(needs, c.least);
        EXPECT_LE(needs, c.most);

        ImageReadOptions allowed;
        allowed.memoryBytes = needs + IMAGE_FILE_ALLOWED_HEADROOM;
        allowed.overBudgetBytes = &needs;
        ASSERT_EQ(loadImageFile(path, img, allowed), ImageReadResult::Read);
        EXPECT_TRUE(reported.empty());
        ASSERT_EQ(img.width, whole.width);
        ASSERT_EQ(img.height, whole.height);
        EXPECT_EQ(std::memcmp(img.data8(), whole.data8(), whole.byteCount()), 0);

        expectOverBudget(path, c.budget);
    }

    // Damaged before its image data (cut after its header) or declaring more than its data holds:
    // a failure, reported, even to a caller that can ask. (A cut inside the image data shows only
    // while decoding, after the question.)
    const std::string png = rampPng(1024, 1024, 8, 6);
    std::string huge = rampPng(16, 16, 8, 6);
    huge.replace(16, 8, be32(60000) + be32(60000));
    huge.replace(29, 4, be32(0));  // the header's check value no longer matters: the size is read first
    for (const std::string& bytes : {png.substr(0, 33), huge}) {
        const std::string path = write("bad.png", bytes);
        reported.clear();
        int64_t needs = -1;
        ImageReadOptions asking;
        asking.memoryBytes = MiB;
        asking.overBudgetBytes = &needs;
        IntImage img;
        EXPECT_EQ(loadImageFile(path, img, asking), ImageReadResult::Failed) << bytes.size();
        EXPECT_EQ(reported.size(), 1u);
        EXPECT_EQ(needs, -1);
    }
}

// A frame far larger than the screen is decoded only where it lies on the screen: 400 frames of
// 16384 x 16384 on a 1 x 1 screen hold one index each, so they load in a few megabytes.
TEST_F(DecodeBudgetTest, GifFramesAreDecodedOnlyOnTheScreen)
{
    std::string file =
        "GIF89a" + le16(1) + le16(1) + char(0x80) + char(0) + char(0) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    for (int i = 0; i < 400; ++i) {
        // three clear codes, the index 1, the end code (3-bit codes 4, 4, 4, 1, 5)
        file += "," + le16(0) + le16(0) + le16(16384) + le16(16384) + char(0) + char(2);
        file += std::string("\x02\x24\x53\x00", 4);
    }
    file += ";";
    const std::string path = write("huge-frames.gif", file);
    memtest::FailingAllocationsReturnNull returnNull;
    EXPECT_EXIT(
        {
            if (!memtest::limitAddressSpace(64 * memtest::MiB))
                std::_Exit(2);
            int frames = 0;
            uint32_t last = 0;
            const GifProblem problem = loadGifAnimation(
                path.c_str(),
                [&](const uint32_t* pixels, int w, int h) {
                    ++frames;
                    last = w == 1 && h == 1 ? pixels[0] : 0;
                },
                nullptr);
            IntImage first;
            const bool still = loadGifFirstFrame(path, first);
            std::fprintf(stderr, "frames %d\n", frames);
            std::_Exit(problem == GifProblem::None && frames == 400 && last == 0xFFFFFFFFu && still && first.width == 1
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "frames 400");
}

// The frames of an animation are held by the editor as a layer, so together they may hold no
// more than a document's images, whatever their data: screens of 1024 x 1024 of real LZW data
// (under 3 KB a frame) open up to 128 frames (2^27 pixels), 129 are refused before any frame is
// decoded (1000 of them took over 4 GB, 100 of 2048 x 2048 took 3.2 GB and 5 s). A frame is a
// stored image of its own in a saved document: 16,383 frames of a 1 x 1 screen fit the work a
// document may cause, 16,384 do not.
TEST_F(DecodeBudgetTest, AnAnimationHoldsNoMoreThanALayerMay)
{
    ASSERT_EQ(kGifMaxAnimationPixels, 128 * 1024 * 1024);
    // Two full frames from the editor's own encoder, the second one's block repeated.
    const std::string two = tmp.file("two.gif");
    {
        GifEncoder encoder;
        std::vector<uint8_t> a(1024 * 1024 * 4), b(a.size());
        for (size_t i = 0; i < a.size(); i += 4) {
            a[i] = 200, a[i + 3] = 255;
            b[i + 2] = 200, b[i + 3] = 255;
        }
        ASSERT_TRUE(encoder.begin(two.c_str(), 1024, 1024, 4));
        ASSERT_TRUE(encoder.addFrame(a.data(), 1024, 1024, 4));
        ASSERT_TRUE(encoder.addFrame(b.data(), 1024, 1024, 4));
        ASSERT_TRUE(encoder.end());
    }
    std::string bytes;
    {
        std::ifstream in(two, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t last = bytes.rfind("\x21\xF9\x04");
    ASSERT_NE(last, std::string::npos);
    const std::string block = bytes.substr(last, bytes.size() - 1 - last);
    ASSERT_LT(block.size(), 4096u);
    const auto screens = [&](int frames) {
        std::string file = bytes.substr(0, bytes.size() - 1);
        for (int i = 2; i < frames; ++i)
            file += block;
        return write("screens" + std::to_string(frames) + ".gif", file + ";");
    };
    // 1 x 1 frames on a 1 x 1 screen: three clear codes, the index 1, the end code.
    const auto dots = [&](int frames) {
        std::string file =
            "GIF89a" + le16(1) + le16(1) + char(0x80) + char(0) + char(0) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
        for (int i = 0; i < frames; ++i)
            file +=
                "," + le16(0) + le16(0) + le16(1) + le16(1) + char(0) + char(2) + std::string("\x02\x24\x53\x00", 4);
        return write("dots" + std::to_string(frames) + ".gif", file + ";");
    };
    struct Case {
        std::string path;
        int frames;
        bool opens;
    };
    const Case cases[] = {
        {screens(128), 128, true}, {screens(129), 129, false}, {dots(16383), 16383, true}, {dots(16384), 16384, false}};
    for (const Case& c : cases) {
        int delivered = 0;
        const GifProblem problem = loadGifAnimation(
            c.path.c_str(), [&](const uint32_t*, int, int) { ++delivered; }, nullptr);
        if (c.opens) {
            EXPECT_EQ(problem, GifProblem::None) << c.frames;
            EXPECT_EQ(delivered, c.frames);
        } else {
            EXPECT_EQ(problem, GifProblem::TooManyFrames) << c.frames;
            EXPECT_EQ(delivered, 0) << c.frames;
            EXPECT_EQ(gifProblemCause(problem, c.path), "has more frames than a layer can hold: together they may "
                                                        "cover at most 134 million pixels");
        }
        // The first frame alone is a still picture, bounded as one.
        IntImage first;
        EXPECT_TRUE(loadGifFirstFrame(c.path, first)) << c.frames;
    }
}

// A cancelled read stops at its next check, reports nothing and leaves the output alone; the
// same read without a cancel gives the picture.
TEST_F(DecodeBudgetTest, ReadsStopWhenCancelled)
{
    const QImage picture = ramp(300, 200, QImage::Format_RGB32);
    ASSERT_TRUE(picture.save(QString::fromStdString(tmp.file("a.png")), "PNG"));
    ASSERT_TRUE(picture.save(QString::fromStdString(tmp.file("a.tif")), "TIFF"));
    write("a.jpg", jpegOf(picture, false));
    write("p.jpg", jpegOf(picture, true));
    write("i.png", rampPng(300, 200, 16, 6));
    std::string gif =
        "GIF89a" + le16(300) + le16(200) + char(0x80) + char(0) + char(0) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    for (int i = 0; i < 3; ++i)
        gif += "," + le16(0) + le16(0) + le16(1) + le16(1) + char(0) + char(2) + std::string("\x02\x4C\x01\x00", 4);
    write("a.gif", gif + ";");
    IntImage raw(300, 200, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::memset(raw.data8(), 7, raw.byteCount());
    ASSERT_TRUE(writeCbiImage(tmp.file("a.cbi"), raw));
    for (const char* name : {"a.png", "i.png", "a.jpg", "p.jpg", "a.tif", "a.gif", "a.cbi"}) {
        const std::string path = tmp.file(name);
        for (int stopAt : {1, 2}) {
            int polls = 0;
            ImageReadOptions options;
            options.cancelled = [&] { return ++polls >= stopAt; };
            IntImage out(2, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
            reported.clear();
            EXPECT_EQ(loadImageFile(path, out, options), ImageReadResult::Cancelled) << name << " at " << stopAt;
            EXPECT_EQ(out.width, 2) << name;
            EXPECT_TRUE(reported.empty()) << name;
            const std::string n = name;
            if (n == "a.cbi" || n == "a.gif")
                break;  // one band, or one frame: one check
        }
        int polls = 0;
        ImageReadOptions options;
        options.cancelled = [&] { return ++polls < 0; };
        IntImage out;
        EXPECT_EQ(loadImageFile(path, out, options), ImageReadResult::Read) << name;
        EXPECT_EQ(out.width, 300) << name;
        EXPECT_GE(polls, 1) << name;
    }
    // The animation reader stops between frames.
    int frames = 0;
    ImageReadOptions options;
    options.cancelled = [&] { return frames >= 2; };
    EXPECT_EQ(loadGifAnimation(
                  tmp.file("a.gif").c_str(), [&](const uint32_t*, int, int) { ++frames; }, nullptr, options),
              GifProblem::Cancelled);
    EXPECT_EQ(frames, 2);
}

}  // namespace decodebudget_test
