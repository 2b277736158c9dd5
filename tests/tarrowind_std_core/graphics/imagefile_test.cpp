/*
 * Tests reading and writing images: a raw format of a 20-byte header (12-byte magic, then width
 * and height) followed by 8-bit RGBA pixels, and a codec pair that a test can install for every
 * other extension. Every image format is checked to be written as 8-bit RGBA, and malformed
 * headers must fail while leaving the output image untouched. The fixture installs a reporter that
 * collects messages and clears the codec before each test, then removes both afterwards, so these
 * process-wide hooks never carry over between tests. The fake codec functions record each call
 * they receive in a shared list for later checks.
 */
#include "tarrowind_std_core/graphics/imagefile.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Little-endian, low byte first: 2 gives "\x02\0\0\0", the bytes expected after the magic in the
// first test.
std::string le32(uint32_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

// The 20 header bytes only; four bytes per pixel follow.
std::string cbiHeader(uint32_t w, uint32_t h)
{
    return "RGBA8XXXXXXX" + le32(w) + le32(h);
}

// Holds every message the reporter receives. It is cleared in SetUp, so it stays empty when a
// failure is meant to be silent.
std::vector<std::string> gReported;
void captureReport(const std::string& message)
{
    gReported.push_back(message);
}

// Quality -1 and null metadata mark a decode call, since the decoder receives neither.
struct CodecCall {
    std::string path;
    float quality = -1;
    const ImageMetadata* metadata = nullptr;
};
std::vector<CodecCall> gCalls;

// Always succeeds with a 3x2 8-bit RGB image, so saving that image as raw gives 20 + 3*2*4 = 44
// bytes.
ImageReadResult fakeDecode(const std::string& path, IntImage& out, const ImageReadOptions&)
{
    gCalls.push_back({path, -1, nullptr});
    out.reset(3, 2, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    return ImageReadResult::Read;
}

bool fakeEncode(const std::string& path, const IntImage&, float quality, const ImageMetadata* md)
{
    gCalls.push_back({path, quality, md});
    return true;
}

class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gReported.clear();
        gCalls.clear();
        setImageFileErrorReporter(captureReport);
        // With no codec installed, every path that is not raw fails and reports a message.
        setImageFileCodec(nullptr, nullptr);
    }
    void TearDown() override
    {
        setImageFileErrorReporter(nullptr);
        setImageFileCodec(nullptr, nullptr);
    }
    TestTempDir tmp;
};

}  // namespace

TEST_F(ImageFileTest, WritesTheRawLayoutByteForByte)
{
    IntImage img(2, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint8_t a[4] = {1, 2, 3, 4};
    const uint8_t b[4] = {5, 6, 7, 8};
    img.setPixel8(0, 0, a);
    img.setPixel8(1, 0, b);
    ASSERT_TRUE(saveImageFile(tmp.file("x.cbi"), img, 100, nullptr));
    // The explicit length of 28 is needed because the embedded zero bytes would end a plain C
    // string literal early.
    EXPECT_EQ(readFileBytes(tmp.file("x.cbi")),
              std::string("RGBA8XXXXXXX\x02\0\0\0\x01\0\0\0\x01\x02\x03\x04\x05\x06\x07\x08", 28));
}

TEST_F(ImageFileTest, WritesEveryFormatAsEightBitRgba)
{
    struct Case {
        int format;
        int depth;
        uint16_t sample[4];
        const char* expected;  // four bytes, zeros included
    } cases[] = {
        {IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16, {0x1234, 0xABFF, 0x00FF, 0x8000}, "\x12\xab\x00\x80"},
        {IntImage::INT_IMG_RGB, IntImage::INT_IMG_8, {0x0A00, 0x0B00, 0x0C00, 0}, "\x0a\x0b\x0c\xff"},
        {IntImage::INT_IMG_RGB, IntImage::INT_IMG_16, {0xFEFF, 0x0100, 0x00FF, 0}, "\xfe\x01\x00\xff"},
        {IntImage::INT_IMG_MONO, IntImage::INT_IMG_8, {0x4200, 0, 0, 0}, "\x42\x42\x42\xff"},
        {IntImage::INT_IMG_MONO, IntImage::INT_IMG_16, {0x9911, 0, 0, 0}, "\x99\x99\x99\xff"},
    };
    // From the cases: each 16-bit sample is written as its high byte (0x1234 gives 0x12), RGB gets
    // alpha 255, and mono repeats its value in R, G and B.
    for (const Case& c : cases) {
        IntImage img(1, 2, c.format, c.depth);
        img.setPixel16(0, 0, c.sample);
        img.setPixel16(0, 1, c.sample);
        ASSERT_TRUE(writeCbiImage(tmp.file("f.cbi"), img));
        const std::string px(c.expected, 4);
        EXPECT_EQ(readFileBytes(tmp.file("f.cbi")), cbiHeader(1, 2) + px + px) << c.format << " " << c.depth;
    }
}

TEST_F(ImageFileTest, ReadsRawImagesAndRefusesBadOnes)
{
    writeFileBytes(tmp.file("ok.CBI"), cbiHeader(2, 2) + "abcdefghijklmnop");
    IntImage img;
    ASSERT_TRUE(loadImageFile(tmp.file("ok.CBI"), img));  // extension in any case
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.pixelFormat, IntImage::INT_IMG_RGBA);
    EXPECT_EQ(img.bitDepth, IntImage::INT_IMG_8);
    uint8_t px[4];
    img.getPixel8(1, 1, px);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(px), 4), "mnop");

    // Cut in the middle of its pixels: the missing bytes read as 255.
    writeFileBytes(tmp.file("cut.cbi"), cbiHeader(2, 1) + "abcde");
    // The header says 2x1, which needs 8 pixel bytes, but only 5 follow. The second pixel is
    // therefore 'e' followed by bytes of 255.
    ASSERT_TRUE(readCbiImage(tmp.file("cut.cbi"), img));
    img.getPixel8(1, 0, px);
    EXPECT_EQ(px[0], 'e');
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[3], 255);

    struct Bad {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"16 bytes", cbiHeader(1, 1).substr(0, 16)},
        {"zero width", cbiHeader(0, 5) + "xxxx"},
        {"zero height", cbiHeader(5, 0)},
        {"wrong magic", "RGBA8XXXXXXY" + le32(1) + le32(1) + "abcd"},
        {"zero byte in magic", std::string("RGBA8XXXXXX\0", 12) + le32(1) + le32(1) + "abcd"},
        {"huge size", cbiHeader(0xFFFFFFFFu, 0xFFFFFFFFu)},
        {"too many pixels", cbiHeader(65536, 65536) + "abcd"},
        {"empty", ""},
    };
    // A distinct 1x1 mono image, so any failed load that still altered it would show up as a
    // changed width or format.
    IntImage keep(1, 1, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    for (const Bad& b : bad) {
        writeFileBytes(tmp.file("bad.cbi"), b.bytes);
        EXPECT_FALSE(loadImageFile(tmp.file("bad.cbi"), keep)) << b.name;
        EXPECT_EQ(keep.width, 1) << b.name;  // the output is left alone
        EXPECT_EQ(keep.pixelFormat, IntImage::INT_IMG_MONO) << b.name;
    }
    EXPECT_FALSE(readCbiImage(tmp.file("missing.cbi"), keep));
    // Malformed or missing raw files fail without producing any report.
    EXPECT_TRUE(gReported.empty());
}

TEST_F(ImageFileTest, WriteFailuresAreReported)
{
    IntImage img(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    EXPECT_FALSE(writeCbiImage(tmp.file("no/folder/x.cbi"), img));
    // /dev/full opens normally but fails every write, so this checks that a failed write returns
    // false and not only a failed open. The check is skipped where the device does not exist.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(writeCbiImage("/dev/full", img));
    }
}

TEST_F(ImageFileTest, OtherExtensionsGoToTheInstalledCodec)
{
    IntImage img;
    // No codec installed: the numbered loader text and the driver text.
    EXPECT_FALSE(loadImageFile(tmp.file("a.png"), img));
    EXPECT_FALSE(saveImageFile(tmp.file("a.png"), IntImage(1, 1, 0, 0), 93, nullptr));
    ASSERT_EQ(gReported.size(), 2u);
    EXPECT_EQ(gReported[0], "Cannot create file loader 001.");
    EXPECT_EQ(gReported[1].rfind("Cannot save file. You may need to install the proper drivers", 0), 0u);

    setImageFileCodec(fakeDecode, fakeEncode);
    // Only an exact ".cbi" extension counts as raw. A longer, shorter, absent or earlier-placed
    // ".cbi" goes to the decoder.
    const std::vector<std::string> decoded = {"photo.cbiz", "photo.cb", "photo", "photo.cbi.png"};
    for (const std::string& name : decoded)
        EXPECT_TRUE(loadImageFile(tmp.file(name), img)) << name;
    ASSERT_EQ(gCalls.size(), decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        EXPECT_EQ(gCalls[i].path, tmp.file(decoded[i]));

    gCalls.clear();
    ImageMetadata md;
    EXPECT_TRUE(saveImageFile(tmp.file("out.jpg"), img, 93, &md));
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].quality, 93.0f);
    EXPECT_EQ(gCalls[0].metadata, &md);
    // ".cbi" never reaches the codec, whatever its case.
    EXPECT_TRUE(saveImageFile(tmp.file("out.Cbi"), img, 93, &md));
    // The count is still 1 because the ".Cbi" file was written raw, without calling the encoder.
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(readFileBytes(tmp.file("out.Cbi")).size(), 20u + 3 * 2 * 4);
}

TEST_F(ImageFileTest, HostileCorpusFailsCleanly)
{
    const std::filesystem::path dir = std::filesystem::path(TG_TEST_DATA_DIR) / "hostile" / "cbi";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        IntImage img;
        const bool ok = readCbiImage(entry.path().string(), img);
        // Files named "fail-" must be rejected; every other file only has to be read without
        // crashing.
        if (entry.path().filename().string().rfind("fail-", 0) == 0) {
            EXPECT_FALSE(ok) << entry.path();
        }
        ++files;
    }
    // An empty corpus directory would otherwise pass without checking anything.
    EXPECT_GT(files, 0);
}
