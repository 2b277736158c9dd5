/*
 * Tests the picture reader and writer (loadImageFile and saveImageFile) against fixture files and
 * files made on the fly. ImageMagick's command-line tools and Qt's QImageReader serve as oracles
 * for what the pixels and headers should hold. Each test runs in the PictureReaderTest fixture:
 * tmp gives a scratch folder, and reported collects the messages the reader raises. Failure tests
 * clear reported before each load, so exactly one message can be matched. The helpers below turn
 * an IntImage into the same raw sample stream ImageMagick prints, so pixel data is compared byte
 * for byte. Two tests run their load in a child process through EXPECT_EXIT, to drop root or cap
 * the address space without affecting the test process.
 */
#include "media/imagecodec.h"

#include "support/addressspacelimit.h"
#include "support/diagnostics.h"
#include "support/picture_reader_test.h"
#include "support/tempdir.h"
#include "support/tool_process.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixture folder built from the TG_TEST_DATA_DIR macro; the trailing slash lets each test append a
// bare file name.
const std::string kImages = std::string(TG_TEST_DATA_DIR) + "/images/";

// Runs an ImageMagick tool and returns its standard output.
QByteArray magick(const QString& program, const QStringList& args)
{
    const ToolRun run = runTool(program, args);
    // A failed run records a non-fatal failure naming the whole command line and returns an empty
    // array. The calling test keeps going, and its comparison against the empty output fails as
    // well.
    if (!run.ok()) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": " << run.describe();
        return QByteArray();
    }
    return run.out;
}

// Shorthand that turns std::string paths into the QString arguments the tool runner and Qt take.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string identify(const std::string& path, const char* format)
{
    // Returns exactly what identify prints for the format string, for whole-string comparison; a
    // failed run yields an empty string.
    return magick("identify", {"-format", format, q(path)}).toStdString();
}

// A test picture whose every pixel differs.
IntImage testImage(int w, int h, int format, int depth)
{
    IntImage img(w, h, format, depth);
    // Each channel is its own linear function of x and y, wrapped to 16 bits by the casts. This
    // makes neighbouring pixels and channels differ, so a swapped, flipped or rotated result shows
    // up in a comparison.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Example: pixel (1, 0) gets red 1 * 4001 + 7 = 4008, green 300, blue 31 * 257 = 7967
            // and alpha 65535 - 1000 = 64535.
            const uint16_t px[4] = {static_cast<uint16_t>(x * 4001 + 7), static_cast<uint16_t>(y * 9001 + 300),
                                    static_cast<uint16_t>((x * 31 + y * 17) * 257),
                                    static_cast<uint16_t>(65535 - x * 1000 - y * 3)};
            img.setPixel16(x, y, px);
        }
    return img;
}

// The image's samples as ImageMagick's raw output gives them: 8-bit, or 16-bit little-endian.
QByteArray rawSamples(const IntImage& img, bool alpha, bool sixteen)
{
    // Pixels go out row by row, each as 3 or 4 samples in RGB(A) order depending on alpha. In
    // 16-bit mode the low byte goes first, to match ImageMagick's -endian LSB: a sample of 0x1234
    // appends 0x34, then 0x12.
    QByteArray out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint16_t p16[4];
            uint8_t p8[4];
            // Both views are fetched for each pixel and only one is used. The tests call this on
            // 16-bit images with sixteen false, so getPixel8 must supply 8-bit samples from a
            // 16-bit image.
            img.getPixel16(x, y, p16);
            img.getPixel8(x, y, p8);
            for (int k = 0; k < (alpha ? 4 : 3); ++k) {
                if (sixteen) {
                    out.append(static_cast<char>(p16[k] & 0xFF));
                    out.append(static_cast<char>(p16[k] >> 8));
                } else {
                    out.append(static_cast<char>(p8[k]));
                }
            }
        }
    return out;
}

using ImageCodecTest = PictureReaderTest;

}  // namespace

TEST_F(ImageCodecTest, DecodesDepthAndAlphaOfIndependentFiles)
{
    IntImage img;
    // An opaque 8-bit PNG must stay RGB at 8 bits, with alpha read as 255 at the second pixel.
    ASSERT_TRUE(loadImageFile(kImages + "rgb8-opaque.png", img));
    EXPECT_EQ(img.pixelFormat, IntImage::INT_IMG_RGB);
    EXPECT_EQ(img.bitDepth, IntImage::INT_IMG_8);
    uint8_t p8[4];
    img.getPixel8(1, 0, p8);
    EXPECT_EQ(std::vector<int>(p8, p8 + 4), (std::vector<int>{40, 50, 60, 255}));

    // One pixel of alpha 254 is enough for RGBA.
    ASSERT_TRUE(loadImageFile(kImages + "rgba8-alpha254.png", img));
    EXPECT_EQ(img.pixelFormat, IntImage::INT_IMG_RGBA);
    EXPECT_EQ(img.bitDepth, IntImage::INT_IMG_8);
    img.getPixel8(1, 0, p8);
    EXPECT_EQ(std::vector<int>(p8, p8 + 4), (std::vector<int>{40, 50, 60, 254}));
    img.getPixel8(0, 0, p8);
    EXPECT_EQ(std::vector<int>(p8, p8 + 4), (std::vector<int>{10, 20, 30, 255}));

    // Values such as 0x1234 and 1000 are not multiples of 257, so matching them proves the 16-bit
    // samples were kept, not widened from 8 bits.
    ASSERT_TRUE(loadImageFile(kImages + "rgba16.png", img));
    EXPECT_EQ(img.pixelFormat, IntImage::INT_IMG_RGBA);
    EXPECT_EQ(img.bitDepth, IntImage::INT_IMG_16);
    uint16_t p16[4];
    img.getPixel16(0, 0, p16);
    EXPECT_EQ(std::vector<int>(p16, p16 + 4), (std::vector<int>{65535, 257, 0x1234, 65535}));
    img.getPixel16(1, 0, p16);
    EXPECT_EQ(std::vector<int>(p16, p16 + 4), (std::vector<int>{0, 0x8000, 0xFFFE, 1000}));

    // 16-bit grey stays 16-bit (ImageMagick writes the file).
    magick("convert", {"-size", "2x1", "xc:gray", "-depth", "16", "-define", "png:color-type=0", "-fx",
                       "i==0 ? 0x1234/65535 : 0xFEDC/65535", q(tmp.file("grey16.png"))});
    // This identify check guards the precondition: if ImageMagick wrote 8 bits or RGB, the test
    // stops here instead of blaming the reader.
    ASSERT_EQ(identify(tmp.file("grey16.png"), "%[bit-depth] %[colorspace]"), "16 Gray");
    ASSERT_TRUE(loadImageFile(tmp.file("grey16.png"), img));
    EXPECT_EQ(img.bitDepth, IntImage::INT_IMG_16);
    img.getPixel16(0, 0, p16);
    // Grey comes back as RGB with its one sample copied into all three channels; only those three
    // channels are compared.
    EXPECT_EQ(std::vector<int>(p16, p16 + 3), (std::vector<int>{0x1234, 0x1234, 0x1234}));
    img.getPixel16(1, 0, p16);
    EXPECT_EQ(std::vector<int>(p16, p16 + 3), (std::vector<int>{0xFEDC, 0xFEDC, 0xFEDC}));
    // None of the successful loads above may have reported anything.
    EXPECT_TRUE(reported.empty());
}

TEST_F(ImageCodecTest, ReadsTheFirstFrameOfOtherFormats)
{
    IntImage img;
    // The fixture holds two frames, red then blue by its name. A red pixel at (2, 1) shows that
    // only the first frame is decoded.
    ASSERT_TRUE(loadImageFile(kImages + "two-frames-red-blue.gif", img));
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    uint8_t px[4];
    img.getPixel8(2, 1, px);
    EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{255, 0, 0, 255}));
}

TEST_F(ImageCodecTest, JpegOrientationSixLoadsUpright)
{
    IntImage img;
    // The stored picture is 400 x 300 by its name. Orientation 6 calls for a quarter turn, so the
    // loaded picture must be 300 x 400.
    ASSERT_TRUE(loadImageFile(kImages + "orientation6-400x300.jpg", img));
    EXPECT_EQ(img.width, 300);
    EXPECT_EQ(img.height, 400);
    EXPECT_EQ(img.pixelFormat, IntImage::INT_IMG_RGB);
    struct Probe {
        int x, y, r, g, b;
    } probes[] = {{100, 100, 255, 0, 0}, {100, 300, 0, 0, 255}, {290, 100, 0, 255, 0}, {290, 300, 0, 255, 0}};
    // A tolerance of 8 per channel absorbs JPEG compression error while still telling the pure
    // colours apart.
    for (const Probe& p : probes) {
        uint8_t px[4];
        img.getPixel8(p.x, p.y, px);
        EXPECT_NEAR(px[0], p.r, 8) << p.x << "," << p.y;
        EXPECT_NEAR(px[1], p.g, 8) << p.x << "," << p.y;
        EXPECT_NEAR(px[2], p.b, 8) << p.x << "," << p.y;
    }
}

TEST_F(ImageCodecTest, EveryOrientationMatchesImageMagick)
{
    // The TIFF carries the orientation tag we write; ImageMagick's auto-orient is the oracle.
    const IntImage src = testImage(5, 3, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    // Covers all eight EXIF orientation values, each written into its own TIFF through the
    // System.Photo.Orientation property.
    for (int v = 1; v <= 8; ++v) {
        const std::string path = tmp.file("o" + std::to_string(v) + ".tif");
        const std::vector<ImageMetadataProperty> props = {{"System.Photo.Orientation", QVariant(v)}};
        ImageMetadata md;
        // md.properties points at props, so props must outlive the saveImageFile call below; both
        // live to the end of the loop body.
        md.properties = &props;
        ASSERT_TRUE(saveImageFile(path, src, 100, &md));
        IntImage img;
        ASSERT_TRUE(loadImageFile(path, img)) << v;
        const std::string dims = identify(path, "%w %h");
        // ImageMagick applies the tag itself, and its upright 8-bit RGB samples and size are what
        // our reader must produce.
        const QByteArray upright = magick("convert", {q(path), "-auto-orient", "-depth", "8", "rgb:-"});
        const QByteArray size = magick("convert", {q(path), "-auto-orient", "-format", "%w %h", "info:"});
        // For values 5 to 8 the picture is transposed, so the expected size becomes "3 5".
        EXPECT_EQ(std::to_string(img.width) + " " + std::to_string(img.height), size.toStdString()) << v;
        EXPECT_EQ(rawSamples(img, false, false), upright) << "orientation " << v;
        // The stored size stays 5 x 3 for every value, so saveImageFile writes only the tag and
        // leaves the pixels unrotated.
        EXPECT_EQ(dims, "5 3");
    }
}

TEST_F(ImageCodecTest, EncodesWhatImageMagickReadsBack)
{
    struct Case {
        const char* name;
        int format;
        int bits;          // bits per channel asked through the metadata (0: no metadata)
        const char* type;  // ImageMagick's format name
        const char* depth;
        const char* channels;
        // Whether the samples must survive exactly; JPEG cases skip the pixel comparison.
        bool lossless;
    } cases[] = {
        {"a.png", IntImage::INT_IMG_RGBA, 0, "PNG", "8", "srgba", true},
        {"b.png", IntImage::INT_IMG_RGB, 8, "PNG", "8", "srgb", true},
        {"c.PNG", IntImage::INT_IMG_RGBA, 16, "PNG", "16", "srgba", true},
        {"d.png", IntImage::INT_IMG_RGB, 16, "PNG", "16", "srgb", true},
        {"e.tif", IntImage::INT_IMG_RGBA, 0, "TIFF", "8", "srgba", true},
        {"f.tiff", IntImage::INT_IMG_RGBA, 16, "TIFF", "16", "srgba", true},
        {"g.TIF", IntImage::INT_IMG_RGB, 16, "TIFF", "16", "srgb", true},
        {"h.jpg", IntImage::INT_IMG_RGBA, 0, "JPEG", "8", "srgb", false},  // alpha dropped
        {"i.bmp", IntImage::INT_IMG_RGB, 0, "JPEG", "8", "srgb", false},   // other extensions: JPEG
    };
    for (const Case& c : cases) {
        // The source is always 16-bit, so the 8-bit cases also test narrowing to 8 bits on save.
        const IntImage img = testImage(7, 5, c.format, IntImage::INT_IMG_16);
        ImageMetadata md;
        md.bitsPerChannel = c.bits;
        const std::string path = tmp.file(c.name);
        // Cases with bits 0 pass no metadata at all, checking the defaults: 8 bits for PNG and
        // TIFF.
        ASSERT_TRUE(saveImageFile(path, img, 93, c.bits ? &md : nullptr)) << c.name;
        // %m is the format, %z the depth and %[channels] the channel layout. The cases show the
        // extension is matched without regard to case (c.PNG, g.TIF), and any other extension
        // gives JPEG.
        EXPECT_EQ(identify(path, "%m %z %[channels]"), std::string(c.type) + " " + c.depth + " " + c.channels)
            << c.name;
        const bool alpha = std::string(c.channels) == "srgba";
        const bool sixteen = std::string(c.depth) == "16";
        if (c.lossless) {
            // ImageMagick's raw dump at the saved depth, little-endian, must match our own sample
            // stream byte for byte.
            const QByteArray raw = magick(
                "convert", {q(path), "-depth", sixteen ? "16" : "8", "-endian", "LSB", alpha ? "rgba:-" : "rgb:-"});
            EXPECT_EQ(raw, rawSamples(img, alpha, sixteen)) << c.name;
            // And our own reader gives the same picture back.
            IntImage back;
            // Reading back checks that the saved depth survives the round trip, so a 16-bit save
            // loads as 16 bits.
            ASSERT_TRUE(loadImageFile(path, back));
            EXPECT_EQ(back.bitDepth, sixteen ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8) << c.name;
            EXPECT_EQ(rawSamples(back, alpha, sixteen), raw) << c.name;
        }
        if (std::string(c.type) == "TIFF") {
            // TIFF output must use Zip (deflate) compression.
            EXPECT_EQ(identify(path, "%C"), "Zip") << c.name;
        }
        if (std::string(c.type) == "JPEG") {
            // JPEG output must carry exactly the quality passed to saveImageFile, 93 here.
            EXPECT_EQ(identify(path, "%Q"), "93") << c.name;
        }
    }
}

TEST_F(ImageCodecTest, EmbedsTheIccProfileUnchanged)
{
    // Qt's built-in sRGB profile supplies real ICC data to embed.
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    ASSERT_FALSE(srgb.isEmpty());
    // A profile larger than one JPEG segment holds, padded with a tail the format does not parse.
    QByteArray large = srgb;
    // With 70000 bytes of padding, the file can only carry the profile split over several
    // segments, which ImageMagick must join back into the exact bytes.
    large.append(QByteArray(70000, 'p'));
    struct Case {
        const char* name;
        QByteArray profile;
    } cases[] = {{"p.png", srgb}, {"p.tif", srgb}, {"p.jpg", srgb}, {"big.jpg", large}};
    for (const Case& c : cases) {
        ImageMetadata md;
        // iccProfile is a byte container filled from the QByteArray.
        md.iccProfile.assign(c.profile.begin(), c.profile.end());
        md.profileDescription = "sRGB";
        const std::string path = tmp.file(c.name);
        ASSERT_TRUE(saveImageFile(path, testImage(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8), 93, &md));
        const std::string icc = tmp.file(std::string(c.name) + ".icc");
        // The icc: output writes the embedded profile to a file of its own; comparing it with the
        // input proves the bytes went in unchanged.
        magick("convert", {q(path), q("icc:" + icc)});
        EXPECT_EQ(QByteArray::fromStdString(readFileBytes(icc)), c.profile) << c.name;
    }
}

TEST_F(ImageCodecTest, TiffLayoutsKeepStraightAlphaAndSixteenBits)
{
    // Every file holds the picture of rgba8-partial-alpha.png (or of rgba16.png) in another layout;
    // ImageMagick's samples are the oracle (see tests/data/images/README.md for how they were made).
    struct Case {
        const char* file;
        int format;
        bool sixteen;
    } cases[] = {
        {"rgba8-tiled.tif", IntImage::INT_IMG_RGBA, false},         // deflate tiles of 16 x 16
        {"rgba8-planar.tif", IntImage::INT_IMG_RGBA, false},        // LZW strips of 5 rows, one per plane
        {"rgba8-tiled-planar.tif", IntImage::INT_IMG_RGBA, false},  // tiles, one set per plane
        {"rgba16-planar-be.tif", IntImage::INT_IMG_RGBA, true},     // big-endian, planes in one strip each
        {"rgb16-planar.tif", IntImage::INT_IMG_RGB, true},          // Qt reads zeros here
        {"rgb8-tiled.tif", IntImage::INT_IMG_RGB, false},           // no alpha: Qt's reader, as before
        {"grey16.tif", IntImage::INT_IMG_RGB, true},
        {"grey16-tiled.tif", IntImage::INT_IMG_RGB, true},
    };
    IntImage png;
    // The PNG reference is loaded once; each 8-bit alpha TIFF below must equal it sample for
    // sample.
    ASSERT_TRUE(loadImageFile(kImages + "rgba8-partial-alpha.png", png));
    for (const Case& c : cases) {
        const std::string path = kImages + c.file;
        const bool alpha = c.format == IntImage::INT_IMG_RGBA;
        IntImage img;
        ASSERT_TRUE(loadImageFile(path, img)) << c.file;
        EXPECT_EQ(img.pixelFormat, c.format) << c.file;
        EXPECT_EQ(img.bitDepth, c.sixteen ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8) << c.file;
        // ImageMagick's samples at the case's depth, little-endian, are the oracle for every
        // layout.
        const QByteArray raw = magick(
            "convert", {q(path), "-depth", c.sixteen ? "16" : "8", "-endian", "LSB", alpha ? "rgba:-" : "rgb:-"});
        EXPECT_EQ(rawSamples(img, alpha, c.sixteen), raw) << c.file;
        if (alpha && !c.sixteen) {
            EXPECT_EQ(rawSamples(img, true, false), rawSamples(png, true, false)) << c.file;
            // Alpha 5 of 255: premultiplied and back, this pixel came out as (0, 102, 0).
            uint8_t px[4];
            img.getPixel8(1, 0, px);
            EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{4, 127, 12, 5})) << c.file;
        }
    }
    // The big-endian planar TIFF must give the same 16-bit samples as the PNG of the same picture,
    // so both the byte order and the plane separation are undone.
    IntImage rgba16;
    ASSERT_TRUE(loadImageFile(kImages + "rgba16.png", rgba16));
    IntImage planar16;
    ASSERT_TRUE(loadImageFile(kImages + "rgba16-planar-be.tif", planar16));
    EXPECT_EQ(rawSamples(planar16, true, true), rawSamples(rgba16, true, true));
    // None of the loads in this test may report anything.
    EXPECT_TRUE(reported.empty());
}

TEST_F(ImageCodecTest, DamagedTiffsFailCleanly)
{
    // Fixtures of the test above with one field changed (tests/data/images/README.md).
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        // a tile running past the end of the file
        {"fail-truncated-tile.tif", "Cannot load frame 003.\n\"fail-truncated-tile.tif\" is damaged or incomplete."},
        // an LZW strip cut short
        {"fail-corrupt-strip.tif", "Cannot load frame 003.\n\"fail-corrupt-strip.tif\" is damaged or incomplete."},
        // tiles of 65520 x 65520 pixels, decoded whole, over a few kilobytes
        {"fail-huge-tile.tif", "Cannot load frame 003.\n\"fail-huge-tile.tif\" is damaged: its tiles declare 65520 x "
                               "65520 pixels, far more than its @ bytes can hold."},
        // 8000 x 8000 pixels in one 3.4 KB strip
        {"fail-huge-strip.tif", "Cannot load frame 003.\n\"fail-huge-strip.tif\" is damaged: it declares 8000 x "
                                "8000 pixels, far more than its @ bytes can hold."},
        // 65000 x 65000 pixels in tiles of 16: libtiff's tables alone would pass its allocation limit.
        {"fail-huge-size.tif", "Cannot decode file 002.\n\"fail-huge-size.tif\" is damaged, or too large to open."},
    };
    for (const Case& c : cases) {
        // Clearing reported for each case means each file must raise exactly one message.
        reported.clear();
        IntImage img;
        const std::string path = std::string(TG_TEST_DATA_DIR) + "/hostile/tiff/" + c.file;
        EXPECT_FALSE(loadImageFile(path, img)) << c.file;
        std::string message = c.message;
        // The @ stands for the fixture's size in bytes, read from the file at run time so the
        // check does not depend on the fixture's length. For a 3400-byte file, "its @ bytes" would
        // become "its 3400 bytes".
        if (message.find('@') != std::string::npos)
            message.replace(message.find('@'), 1, std::to_string(std::filesystem::file_size(path)));
        EXPECT_EQ(reported, std::vector<std::string>{message}) << c.file;
        // A failed load must leave no pixel data in img.
        EXPECT_FALSE(img.hasData()) << c.file;
    }
}

TEST_F(ImageCodecTest, FailuresAreReportedAndLeaveFilesAlone)
{
    IntImage img;
    // Every failed read names the file and the cause after the reader's numbered text.
    const std::string notAPicture = "is not a PNG, JPEG, TIFF or GIF picture, or is damaged.";
    // The bad inputs are made in the scratch folder: plain text, zero bytes, and a folder carrying
    // a .png name.
    writeFileBytes(tmp.file("garbage.png"), "not an image at all");
    writeFileBytes(tmp.file("empty.png"), "");
    std::filesystem::create_directory(tmp.file("folder.png"));
    // A PNG cut in the middle of its image data.
    QImage noise(64, 64, QImage::Format_RGB888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x * y) % 256));
    ASSERT_TRUE(noise.save(q(tmp.file("whole.png")), "PNG"));
    const std::string whole = readFileBytes(tmp.file("whole.png"));
    // Halving a valid PNG keeps its header and cuts its image data. The file is therefore reported
    // as damaged or incomplete, not as "not a picture".
    writeFileBytes(tmp.file("cut.png"), whole.substr(0, whole.size() / 2));
    // A GIF stub: the signature and two bytes more.
    writeFileBytes(tmp.file("stub.gif"), std::string("GIF89a\0\0", 8));
    // Only the formats meant: an SVG (under any name) is not rendered by whatever plug-in Qt has.
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16000\" height=\"16000\">"
                            "<rect width=\"16000\" height=\"16000\" fill=\"red\"/></svg>";
    writeFileBytes(tmp.file("drawing.svg"), svg);
    // The same SVG text under a .png name shows the reader goes by content, and an SVG is refused
    // whichever name it has.
    writeFileBytes(tmp.file("drawing.png"), svg);
    const std::string hostile = std::string(TG_TEST_DATA_DIR) + "/hostile/png/huge-dimensions.png";
    const std::string gifs = std::string(TG_TEST_DATA_DIR) + "/gif/";
    struct Bad {
        std::string path;
        std::string message;
    };
    const Bad bad[] = {
        {tmp.file("missing.png"), "Cannot decode file 002.\n\"missing.png\" does not exist."},
        {tmp.file("garbage.png"), "Cannot decode file 002.\n\"garbage.png\" " + notAPicture},
        {tmp.file("empty.png"), "Cannot decode file 002.\n\"empty.png\" is empty."},
        {tmp.file("folder.png"), "Cannot decode file 002.\n\"folder.png\" is a folder, not a file."},
        {tmp.file("cut.png"), "Cannot load frame 003.\n\"cut.png\" is damaged or incomplete."},
        {tmp.file("stub.gif"), "Cannot load frame 003.\n\"stub.gif\" is damaged or incomplete."},
        {gifs + "huge_screen.gif", "Cannot load frame 003.\n\"huge_screen.gif\" is too large to open: 65535 x 65535 "
                                   "pixels, at most 268 million pixels can be opened."},
        {gifs + "tiny_big_screen.gif", "Cannot load frame 003.\n\"tiny_big_screen.gif\" is damaged or incomplete."},
        {tmp.file("drawing.svg"), "Cannot decode file 002.\n\"drawing.svg\" " + notAPicture},
        {tmp.file("drawing.png"), "Cannot decode file 002.\n\"drawing.png\" " + notAPicture},
        // A PNG header declaring 100000 x 100000 pixels is refused before decoding.
        {hostile, "Cannot load frame 003.\n\"huge-dimensions.png\" is too large to open: 100000 x 100000 pixels, "
                  "at most 268 million pixels can be opened."},
    };
    // Each entry must fail with exactly its own message and leave img without data.
    for (const Bad& b : bad) {
        reported.clear();
        EXPECT_FALSE(loadImageFile(b.path, img)) << b.path;
        EXPECT_EQ(reported, std::vector<std::string>{b.message});
        EXPECT_FALSE(img.hasData());
    }
    // Cleared so that messages from the loop cannot leak into the JPEG check below.
    reported.clear();

    // A 16 x 16 JPEG whose header declares 16384 x 16384: far more than its bytes describe,
    // refused before the decoder allocates 1 GiB.
    {
        QImage small(16, 16, QImage::Format_RGB888);
        small.fill(Qt::blue);
        ASSERT_TRUE(small.save(q(tmp.file("small.jpg")), "JPEG"));
        std::string bytes = readFileBytes(tmp.file("small.jpg"));
        // Finds the baseline start-of-frame marker. After it come two length bytes and one
        // precision byte, so the height sits at offset 5 and the width at offset 7, each two bytes
        // big-endian.
        const size_t sof = bytes.find("\xFF\xC0");
        ASSERT_NE(sof, std::string::npos);
        const char side[2] = {char(0x40), char(0x00)};  // 16384, big-endian
        bytes.replace(sof + 5, 2, side, 2);
        bytes.replace(sof + 7, 2, side, 2);
        writeFileBytes(tmp.file("claims.jpg"), bytes);
        reported.clear();
        EXPECT_FALSE(loadImageFile(tmp.file("claims.jpg"), img));
        // The expected message carries the real size of the patched file, taken from bytes.
        EXPECT_EQ(reported, (std::vector<std::string>{"Cannot load frame 003.\n\"claims.jpg\" is damaged: it declares "
                                                      "16384 x 16384 pixels, far more than its " +
                                                      std::to_string(bytes.size()) + " bytes can hold."}));
        EXPECT_TRUE(loadImageFile(tmp.file("small.jpg"), img));  // the honest original still reads
    }

    // Failed saves: no folder, or nothing to encode; an existing file stays as it was.
    const IntImage pic = testImage(2, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    // A missing parent folder must make both the PNG and the TIFF writer fail.
    EXPECT_FALSE(saveImageFile(tmp.file("no/folder/x.png"), pic, 93, nullptr));
    EXPECT_FALSE(saveImageFile(tmp.file("no/folder/x.tif"), pic, 93, nullptr));
    writeFileBytes(tmp.file("keep.png"), "precious");
    writeFileBytes(tmp.file("keep.tif"), "precious");
    // An empty IntImage has nothing to encode; the save must fail and leave the existing file's
    // bytes as they were.
    EXPECT_FALSE(saveImageFile(tmp.file("keep.png"), IntImage(), 93, nullptr));
    EXPECT_FALSE(saveImageFile(tmp.file("keep.tif"), IntImage(), 93, nullptr));
    EXPECT_EQ(readFileBytes(tmp.file("keep.png")), "precious");
    EXPECT_EQ(readFileBytes(tmp.file("keep.tif")), "precious");
    // After the failed saves, no entry whose name contains "partial" may remain in the scratch
    // folder.
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().string().find("partial"), std::string::npos) << e.path();
}

// A picture the user may not read says so (not that it cannot be decoded). Root reads any file,
// so the child gives up root first.
TEST_F(ImageCodecTest, AnUnreadablePictureSaysSo)
{
    QImage dot(4, 4, QImage::Format_RGB888);
    dot.fill(Qt::red);
    const std::string path = tmp.file("locked.png");
    ASSERT_TRUE(dot.save(q(path), "PNG"));
    // Mode 0 clears every permission bit on the file.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // In the child, a root process first switches to group and then user 65534; the group goes
    // first because a process that has given up root can no longer change its group. Exit code 2
    // marks a failed switch and 1 a wrong result. The line written to stderr gives gtest text to
    // match and shows the actual message on failure.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                std::_Exit(2);
            IntImage img;
            const bool read = loadImageFile(path, img);
            std::fprintf(stderr, "%s\n", reported.empty() ? "(nothing)" : reported[0].c_str());
            std::_Exit(!read &&
                               reported == std::vector<std::string>{"Cannot decode file 002.\n\"locked.png\" cannot be "
                                                                    "read (permission denied)."}
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "permission denied");
}

// A picture larger than the memory left fails with that cause, naming the file and the size.
TEST_F(ImageCodecTest, APictureLargerThanTheMemoryLeftSaysSo)
{
    // 8192 x 8192 grey: 64 MiB as decoded, 256 MiB as RGBA.
    QImage grey(8192, 8192, QImage::Format_Grayscale8);
    grey.fill(0);
    const std::string path = tmp.file("big.png");
    ASSERT_TRUE(grey.save(q(path), "PNG"));
    // Releasing the source picture keeps its 64 MiB buffer out of the address space the child
    // inherits.
    grey = QImage();
    {
        IntImage img;
        ASSERT_TRUE(loadImageFile(path, img));  // it fits without the limit
    }
    memtest::FailingAllocationsReturnNull returnNull;
    // Only the child caps its address space, at 160 MiB, leaving the test process unlimited. The
    // 256 MiB RGBA buffer cannot fit under the cap, while the 64 MiB file reads fine without it.
    // Exit code 2 means the cap could not be set.
    EXPECT_EXIT(
        {
            if (!memtest::limitAddressSpace(160 * memtest::MiB))
                std::_Exit(2);
            IntImage img;
            const bool read = loadImageFile(path, img);
            const std::string message = reported.empty() ? "(nothing)" : reported[0];
            std::fprintf(stderr, "%s\n", message.c_str());
            std::_Exit(!read && !img.hasData() && reported.size() == 1 &&
                               message.find("\n\"big.png\" needs more memory than is free (a picture of 8192 x 8192 "
                                            "pixels).") != std::string::npos
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "needs more memory");
}

// A JPEG whose header cannot be read (start of image, a JFIF header, a comment, a quantisation
// table and a scan without a frame header, so nothing decodable) is refused through the reader's
// error; it used to crash the editor.
TEST_F(ImageCodecTest, AJpegWithoutAReadableHeaderIsRefused)
{
    std::string bytes = "\xFF\xD8";
    bytes += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    bytes += "\xFF\xFE" + std::string("\x01\x2E", 2) + std::string(300, 'c');
    bytes += std::string("\xFF\xDB\x00\x43\x00", 5);
    for (int i = 1; i <= 64; ++i)
        bytes += char(i);
    bytes += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    bytes.resize(505, '\x11');
    const std::string path = tmp.file("headless.jpg");
    writeFileBytes(path, bytes);
    IntImage img;
    // The load must fail with one damaged-file message and leave img without pixels.
    EXPECT_FALSE(loadImageFile(path, img));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "Cannot decode file 002.\n\"headless.jpg\" is damaged or incomplete.");
    EXPECT_FALSE(img.hasData());
}

// Everything a test body writes to standard error (the file, not the stream object: libraries
// write there directly).
std::string standardErrorOf(const std::function<void()>& body)
{
    // Flushing first keeps text buffered before the capture from landing in the captured file.
    std::fflush(stderr);
    // Descriptor 2 is duplicated so it can be restored after the body runs.
    const int saved = dup(2);
    FILE* capture = std::tmpfile();
    // Pointing descriptor 2 itself at the temporary file catches direct writes to the descriptor
    // as well as writes through stderr.
    dup2(fileno(capture), 2);
    body();
    // Flushing again before restoring moves any text still held in stdio's buffer into the
    // capture.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    // Rewinds to the start so everything written can be read back.
    std::rewind(capture);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0)
        text.append(buffer, n);
    // Closing a tmpfile also removes it.
    std::fclose(capture);
    return text;
}

// The decoding libraries' own messages (libpng's "Read Error", libjpeg's warnings and errors)
// go through the diagnostics reporter: the terminal stays quiet unless diagnostics are asked for,
// and a sink receives them.
TEST_F(ImageCodecTest, LibraryMessagesGoThroughTheDiagnosticsReporter)
{
    QImage noise(64, 64, QImage::Format_RGB888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x * y) % 256));
    ASSERT_TRUE(noise.save(q(tmp.file("whole.png")), "PNG"));
    ASSERT_TRUE(noise.save(q(tmp.file("whole.jpg")), "JPEG"));
    const std::string png = readFileBytes(tmp.file("whole.png"));
    const std::string jpg = readFileBytes(tmp.file("whole.jpg"));
    writeFileBytes(tmp.file("cut.png"), png.substr(0, png.size() / 2));
    writeFileBytes(tmp.file("cut.jpg"), jpg.substr(0, jpg.size() / 2));
    // A scan before any frame header.
    writeFileBytes(tmp.file("scan-first.jpg"), std::string("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 12) +
                                                   std::string(200, '\x11') + "\xFF\xD9");
    const struct {
        const char* file;
        const char* words;  // what the library says
    } cases[] = {{"cut.png", "Read Error"}, {"cut.jpg", "Premature end of JPEG file"}, {"scan-first.jpg", "SOS"}};
    for (const auto& c : cases) {
        IntImage img;
        // With diagnostics off, a failing load must write nothing at all to standard error, not
        // even the libraries' own messages.
        setDiagnosticsEnabled(false);
        EXPECT_EQ(standardErrorOf([&] { EXPECT_FALSE(loadImageFile(tmp.file(c.file), img)) << c.file; }), "") << c.file;
        // While this sink exists, the library's own words must be readable through
        // CollectDiagnostics::text().
        CollectDiagnostics collected;
        EXPECT_FALSE(loadImageFile(tmp.file(c.file), img));
        EXPECT_NE(CollectDiagnostics::text().find(c.words), std::string::npos)
            << c.file << ": " << CollectDiagnostics::text();
    }
}

// The previous reader (Qt's, over the same libpng and libjpeg) is the oracle for every layout the
// decoders convert: palette, grey of every depth, alpha and transparency chunks, 16-bit samples,
// interlacing, chroma subsampling, progressive scans, CMYK and orientation. The files are made by
// ImageMagick from one picture.
TEST_F(ImageCodecTest, DecodesEveryLayoutAsThePreviousReaderDid)
{
    // Each channel follows its own formula. Alpha is opaque for x < 20 and varies by row beyond
    // that, so layouts with transparency have pixels to test: (25, 10) gets alpha 22590.
    QImage source(37, 29, QImage::Format_RGBA64);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixelColor(x, y,
                                 QColor::fromRgba64(uint16_t(x * 1771 + y * 13), uint16_t(y * 2251),
                                                    uint16_t((x ^ y) * 2041), uint16_t(x < 20 ? 65535 : y * 2259)));
    const std::string base = tmp.file("source.png");
    ASSERT_TRUE(source.save(q(base), "PNG"));
    struct Case {
        const char* name;
        std::vector<QString> options;
    };
    const Case cases[] = {
        {"grey1.png", {"-alpha", "off", "-colorspace", "Gray", "-depth", "1", "-define", "png:color-type=0"}},
        {"grey2.png", {"-alpha", "off", "-colorspace", "Gray", "-depth", "2", "-define", "png:color-type=0"}},
        {"grey4.png", {"-alpha", "off", "-colorspace", "Gray", "-depth", "4", "-define", "png:color-type=0"}},
        {"grey8.png", {"-alpha", "off", "-colorspace", "Gray", "-depth", "8", "-define", "png:color-type=0"}},
        {"grey16.png", {"-alpha", "off", "-colorspace", "Gray", "-depth", "16", "-define", "png:color-type=0"}},
        {"greyalpha8.png", {"-colorspace", "Gray", "-depth", "8", "-define", "png:color-type=4"}},
        {"greyalpha16.png", {"-colorspace", "Gray", "-depth", "16", "-define", "png:color-type=4"}},
        {"rgb16.png", {"-alpha", "off", "-depth", "16", "-define", "png:color-type=2"}},
        {"rgba8.png", {"-depth", "8", "-define", "png:color-type=6"}},
        {"rgba16-interlaced.png", {"-depth", "16", "-define", "png:color-type=6", "-interlace", "PNG"}},
        {"rgb8-interlaced.png", {"-alpha", "off", "-depth", "8", "-define", "png:color-type=2", "-interlace", "PNG"}},
        {"palette4.png",
         {"-alpha", "off", "-colors", "12", "-define", "png:color-type=3", "-define", "png:bit-depth=4"}},
        {"palette-trns.png", {"-colors", "40", "-define", "png:color-type=3"}},
        {"rgb-trns.png", {"-alpha", "off", "-depth", "8", "-define", "png:color-type=2", "-transparent", "black"}},
        {"colour.jpg", {"-alpha", "off", "-quality", "90"}},
        {"colour444.jpg", {"-alpha", "off", "-quality", "95", "-sampling-factor", "1x1"}},
        {"grey.jpg", {"-alpha", "off", "-colorspace", "Gray", "-quality", "85"}},
        {"progressive.jpg", {"-alpha", "off", "-interlace", "JPEG", "-quality", "80"}},
        {"cmyk.jpg", {"-alpha", "off", "-colorspace", "CMYK", "-quality", "92"}},
        {"orient8.jpg", {"-alpha", "off", "-orient", "LeftBottom"}},
        {"orient3.jpg", {"-alpha", "off", "-orient", "BottomRight"}},
    };
    int sixteenBitFiles = 0, translucentFiles = 0;
    for (const Case& c : cases) {
        const std::string path = tmp.file(c.name);
        // Each file is converted from the one source PNG, with the case's options placed between
        // the input and the output.
        QStringList args{q(base)};
        for (const QString& o : c.options)
            args << o;
        args << q(path);
        magick("convert", args);
        QImageReader reader(q(path));
        // Auto-transform lets Qt apply JPEG orientation, as loadImageFile does, so the two results
        // are comparable.
        reader.setAutoTransform(true);
        const QImage expected = reader.read();
        ASSERT_FALSE(expected.isNull()) << c.name;
        IntImage img;
        ASSERT_TRUE(loadImageFile(path, img)) << c.name;
        ASSERT_EQ(img.width, expected.width()) << c.name;
        ASSERT_EQ(img.height, expected.height()) << c.name;
        const QImage::Format f = expected.format();
        // Qt's output format decides whether our reader should have kept 16 bits.
        const bool sixteen =
            f == QImage::Format_RGBA64 || f == QImage::Format_RGBX64 || f == QImage::Format_Grayscale16;
        EXPECT_EQ(img.bitDepth, sixteen ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8) << c.name;
        // Converting Qt's image to RGBA64 compares both at 16 bits, so our 8-bit samples must be
        // widened exactly as Qt widens them.
        const QImage rgba = expected.convertToFormat(QImage::Format_RGBA64);
        bool translucent = false;
        int differing = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const QRgba64 e = reinterpret_cast<const QRgba64*>(rgba.constScanLine(y))[x];
                translucent = translucent || e.alpha() < 65535;
                uint16_t p[4];
                img.getPixel16(x, y, p);
                // Transparent pixels carry no colour worth comparing.
                const bool same = e.alpha() == 0
                                      ? p[3] == 0
                                      : p[0] == e.red() && p[1] == e.green() && p[2] == e.blue() && p[3] == e.alpha();
                differing += same ? 0 : 1;
                // Only the first mismatch in each file is printed, to keep the log short;
                // differing still counts them all.
                if (!same && differing == 1)
                    ADD_FAILURE() << c.name << " (" << x << ", " << y << "): " << p[0] << " " << p[1] << " " << p[2]
                                  << " " << p[3] << " vs " << e.red() << " " << e.green() << " " << e.blue() << " "
                                  << e.alpha();
            }
        EXPECT_EQ(differing, 0) << c.name;
        // RGBA is expected exactly when Qt's image has at least one alpha below 65535.
        EXPECT_EQ(img.pixelFormat, translucent ? IntImage::INT_IMG_RGBA : IntImage::INT_IMG_RGB) << c.name;
        sixteenBitFiles += sixteen ? 1 : 0;
        translucentFiles += translucent ? 1 : 0;
    }
    // The corpus holds what it is meant to.
    EXPECT_EQ(sixteenBitFiles, 4);
    EXPECT_EQ(translucentFiles, 5);
    EXPECT_TRUE(reported.empty());
}
