#include "document/compressedimage.h"

#include "support/tempdir.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "support/diagnostics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

std::string le32(uint32_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

std::string zstdCompress(const std::string& raw, int level)
{
    std::string out(ZSTD_compressBound(raw.size()), '\0');
    const size_t n = ZSTD_compress(&out[0], out.size(), raw.data(), raw.size(), level);
    out.resize(n);
    return out;
}

// A frame header promising contentSize bytes, followed by one empty last raw block.
std::string frameClaiming(unsigned long long contentSize)
{
    std::string f = le32(0xFD2FB528u);
    f.push_back(static_cast<char>(0xE0)); // 8-byte content size, single segment
    for (int i = 0; i < 8; ++i)
        f.push_back(static_cast<char>((contentSize >> (8 * i)) & 0xFF));
    f += std::string("\x01\x00\x00", 3);
    return f;
}

bool hasRawLeftovers(const std::string& folder)
{
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".cbi")
            return true;
    return false;
}

IntImage sample3x2()
{
    IntImage img(3, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t px[4] = {static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 90),
                                   static_cast<uint8_t>(x + y), static_cast<uint8_t>(200 + x)};
            img.setPixel8(x, y, px);
        }
    return img;
}

std::string rawOf(const IntImage& img)
{
    std::string s = "RGBA8XXXXXXX" + le32(static_cast<uint32_t>(img.width)) + le32(static_cast<uint32_t>(img.height));
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint8_t px[4];
            img.getPixel8(x, y, px);
            s.append(reinterpret_cast<char*>(px), 4);
        }
    return s;
}

} // namespace

TEST(CompressedImage, NamesFollowOneCounter)
{
    int counter = 0;
    EXPECT_EQ(nextImageFileName("image_", "", counter), "image_0");
    EXPECT_EQ(nextImageFileName("image_", "", counter), "image_1");
    EXPECT_EQ(nextImageFileName("image_", ".cbiz", counter), "image_2.cbiz");
    EXPECT_EQ(counter, 3);
}

TEST(CompressedImage, WritesOneZstdFrameOfTheRawImage)
{
    TestTempDir tmp;
    const IntImage img = sample3x2();
    EXPECT_EQ(saveImageCbiz(tmp.path(), "image_0", img), "image_0.cbiz");
    EXPECT_FALSE(hasRawLeftovers(tmp.path()));
    const std::string packed = readFileBytes(tmp.file("image_0.cbiz"));
    const std::string raw = rawOf(img);
    EXPECT_EQ(ZSTD_getFrameContentSize(packed.data(), packed.size()), raw.size());
    EXPECT_EQ(ZSTD_findFrameCompressedSize(packed.data(), packed.size()), packed.size()); // exactly one frame
    std::string back(raw.size(), '\0');
    EXPECT_EQ(ZSTD_decompress(&back[0], back.size(), packed.data(), packed.size()), raw.size());
    EXPECT_EQ(back, raw);
    EXPECT_EQ(packed, zstdCompress(raw, 5)); // level 5, default frame parameters
}

TEST(CompressedImage, ReadsBackCompressedAndPlainNames)
{
    TestTempDir tmp;
    const IntImage img = sample3x2();
    ASSERT_EQ(saveImageCbiz(tmp.path(), "image_7", img), "image_7.cbiz");
    fs::rename(tmp.file("image_7.cbiz"), tmp.file("image_7.CBIZ"));
    // A file of the raw name beside it is someone's, not a scratch file: reading leaves it be.
    writeFileBytes(tmp.file("image_7.cbi"), "keep");
    IntImage back;
    ASSERT_TRUE(loadImageCbiz(tmp.path(), "image_7.CBIZ", back));
    EXPECT_EQ(rawOf(back), rawOf(img));
    EXPECT_EQ(readFileBytes(tmp.file("image_7.cbi")), "keep");
    fs::remove(tmp.file("image_7.cbi"));
    EXPECT_FALSE(hasRawLeftovers(tmp.path()));

    // Any other name is read as an image file as it stands.
    writeFileBytes(tmp.file("plain.cbi"), rawOf(img));
    IntImage direct;
    ASSERT_TRUE(loadImageCbiz(tmp.path(), "plain.cbi", direct));
    EXPECT_EQ(rawOf(direct), rawOf(img));
    EXPECT_TRUE(fs::exists(tmp.file("plain.cbi")));
}

TEST(CompressedImage, ReadsAFileMadeByTheZstdTool)
{
    TestTempDir tmp;
    fs::copy_file(std::string(TG_TEST_DATA_DIR) + "/images/zstd-cli-2x2.cbiz", tmp.file("image_0.cbiz"));
    IntImage img;
    ASSERT_TRUE(loadImageCbiz(tmp.path(), "image_0.cbiz", img));
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 2);
    uint8_t px[4];
    img.getPixel8(1, 0, px);
    EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{0, 255, 0, 128}));
    img.getPixel8(1, 1, px);
    EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{1, 2, 3, 4}));
}

TEST(CompressedImage, BadFilesReadAsFalse)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"plain bytes", "RGBA8XXXXXXX not compressed", "error decoding zstd: file was not compressed by zstd\n"},
        {"empty", "", ""},
        {"no content size", "", "error decoding zstd: zstd file size unknown\n"},
        {"absurd content size", frameClaiming(1ULL << 40), "error decoding zstd: content size out of range\n"},
        {"more than the frame can hold", frameClaiming(50ULL << 20), "error decoding zstd: content size out of range\n"},
        {"corrupt data", "", "error decoding zstd: "},
        {"valid frame, not an image", zstdCompress("hello", 5), ""},
        // An honest frame of a few bytes whose image header claims 64 x 3801152 (973 MB): the raw
        // reader would fill it all up.
        {"image larger than the frame can hold", zstdCompress("RGBA8XXXXXXX" + le32(64) + le32(3801152) + "abcd", 19),
         "error decoding zstd: image size out of range\n"},
        // 2^31 x 2^31 pixels of four bytes: 2^64 bytes, which must not wrap round to a small size.
        {"image size past 64 bits", zstdCompress("RGBA8XXXXXXX" + le32(1u << 31) + le32(1u << 31) + "abcd", 19),
         "error decoding zstd: image size out of range\n"},
    };
    // A frame written without its content size.
    {
        ZSTD_CCtx* c = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
        std::string out(256, '\0');
        ZSTD_outBuffer o = {&out[0], out.size(), 0};
        ZSTD_inBuffer i = {"RGBA8XXXXXXX", 12, 0};
        ZSTD_compressStream2(c, &o, &i, ZSTD_e_end);
        ZSTD_freeCCtx(c);
        out.resize(o.pos);
        cases[2].bytes = out;
    }
    {
        std::string good = zstdCompress(rawOf(sample3x2()) + std::string(4000, 'q'), 5);
        for (size_t k = 12; k < good.size(); ++k)
            good[k] = static_cast<char>(good[k] ^ 0x5A);
        cases[5].bytes = good;
    }
    for (const Case& c : cases) {
        TestTempDir tmp;
        writeFileBytes(tmp.file("image_0.cbiz"), c.bytes);
        IntImage img;
        CollectDiagnostics said;
        EXPECT_FALSE(loadImageCbiz(tmp.path(), "image_0.cbiz", img)) << c.name;
        const std::string printed = said.text();
        EXPECT_EQ(printed.substr(0, std::string(c.message).size()), c.message) << c.name;
        EXPECT_FALSE(hasRawLeftovers(tmp.path())) << c.name;
    }
}

TEST(CompressedImage, NamesCannotReachOutsideTheFolder)
{
    TestTempDir tmp;
    ASSERT_TRUE(fs::create_directory(tmp.file("inner")));
    writeFileBytes(tmp.file("victim.cbi"), "keep me");
    writeFileBytes(tmp.file("victim.cbiz"), zstdCompress(rawOf(sample3x2()), 5));
    for (const char* name : {"../victim.cbiz", "..", "", "a/b.cbiz", "..\\victim.cbiz"}) {
        IntImage img;
        EXPECT_FALSE(loadImageCbiz(tmp.file("inner/"), name, img)) << name;
    }
    EXPECT_EQ(readFileBytes(tmp.file("victim.cbi")), "keep me");
}

TEST(CompressedImage, SaveThatWroteNothingNamesNothing)
{
    TestTempDir tmp;
    EXPECT_EQ(saveImageCbiz(tmp.file("missing/"), "image_0", sample3x2()), "");
    EXPECT_FALSE(fs::exists(tmp.file("missing")));
}

TEST(CompressedImage, DeleteFileIfExists)
{
    TestTempDir tmp;
    writeFileBytes(tmp.file("f"), "x");
    EXPECT_TRUE(deleteFileIfExists(tmp.file("f")));
    EXPECT_FALSE(fs::exists(tmp.file("f")));
    EXPECT_FALSE(deleteFileIfExists(tmp.file("f")));
    ASSERT_TRUE(fs::create_directory(tmp.file("d")));
    EXPECT_FALSE(deleteFileIfExists(tmp.file("d")));
    EXPECT_TRUE(fs::exists(tmp.file("d")));
}

TEST(CompressedImage, HostileCorpusFailsCleanly)
{
    const fs::path dir = fs::path(TG_TEST_DATA_DIR) / "hostile" / "cbiz";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Reading writes a temporary raw file beside the input: work on a copy.
        TestTempDir tmp;
        fs::copy_file(entry.path(), tmp.file("in.cbiz"));
        IntImage img;
        CollectDiagnostics quiet;
        const bool ok = loadImageCbiz(tmp.path(), "in.cbiz", img);
        if (entry.path().filename().string().rfind("fail-", 0) == 0) {
            EXPECT_FALSE(ok) << entry.path();
        }
        EXPECT_FALSE(hasRawLeftovers(tmp.path()));
        ++files;
    }
    EXPECT_GT(files, 0);
}

// One codec kept over many images, as each thread of a document save or load keeps one: every
// file is the one-shot level-5 frame of its raw image whatever came before it (a larger image,
// a damaged file), and reads back exactly.
TEST(CompressedImage, ReusedCodecWritesAndReadsWhatOneShotZstdDoes)
{
    TestTempDir tmp;
    std::mt19937 rng(24);
    auto noise = [&rng](int w, int h, int density) {
        IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        for (size_t i = 0; i < img.byteCount(); ++i)
            img.data8()[i] = int(rng() % 100) < density ? uint8_t(rng()) : 0;
        return img;
    };
    // Sizes around the block size and the window, shrinking after a large one.
    const IntImage images[] = {noise(1, 1, 100), noise(700, 300, 30), sample3x2(),
                               noise(257, 129, 100), noise(1024, 64, 2), noise(5, 3, 50)};
    CbizCodec codec;
    for (int i = 0; i < int(std::size(images)); ++i) {
        const std::string base = "image_" + std::to_string(i);
        std::string error;
        ASSERT_EQ(codec.save(tmp.path(), base, images[i], &error), base + ".cbiz") << i;
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(readFileBytes(tmp.file(base + ".cbiz")), zstdCompress(rawOf(images[i]), 5)) << i;
    }
    // A damaged file between good ones: a failure with its text, and the next read is unharmed.
    const std::string good = readFileBytes(tmp.file("image_1.cbiz"));
    writeFileBytes(tmp.file("cut.cbiz"), good.substr(0, good.size() / 2));
    writeFileBytes(tmp.file("cut.png"), good);
    for (int i = 0; i < int(std::size(images)); ++i) {
        IntImage back, bad;
        std::string error;
        EXPECT_FALSE(codec.load(tmp.path(), "cut.cbiz", bad, &error));
        EXPECT_NE(error.find("error decoding zstd"), std::string::npos) << error;
        EXPECT_FALSE(codec.load(tmp.path(), "cut.png", bad, nullptr)); // not a name the codec reads
        EXPECT_FALSE(codec.load(tmp.path(), "../" + tmp.path(), bad, nullptr));
        ASSERT_TRUE(codec.load(tmp.path(), "image_" + std::to_string(i) + ".cbiz", back, nullptr)) << i;
        EXPECT_EQ(rawOf(back), rawOf(images[i])) << i;
    }
}

// loadBitmap asks its admit for every image it makes before making it: a frame holding a header
// and a few pixels decompresses to a few bytes, but the raw reader completes it to the size its
// header declares, and that image must be admitted (and refusable) as well.
TEST(CompressedImage, LoadBitmapAdmitsEveryImageItMakes)
{
    struct Admitted {
        unsigned long long limit;
        unsigned long long asked = 0;
    };
    const CbizCodec::Admit admit = [](void* context, unsigned long long rawSize) {
        Admitted& a = *static_cast<Admitted*>(context);
        a.asked += rawSize;
        return a.asked <= a.limit;
    };
    const std::string complete = rawOf(sample3x2());                                  // 20 + 24 bytes
    const std::string shortOne = "RGBA8XXXXXXX" + le32(100) + le32(100) + "abcdefgh"; // declares 40,020
    struct Case {
        const char* name;
        std::string raw;
        unsigned long long limit;
        bool loads;
    } cases[] = {
        {"complete, admitted", complete, 44, true},
        {"complete, refused", complete, 43, false},
        {"short, the completed image admitted", shortOne, 28 + 40020, true},
        {"short, only its bytes admitted", shortOne, 28 + 40019, false},
    };
    CbizCodec codec;
    for (const Case& c : cases) {
        TestTempDir tmp;
        writeFileBytes(tmp.file("image_0.cbiz"), zstdCompress(c.raw, 5));
        FrameImageDataBitmap out;
        long long decoded = 0;
        Admitted a{c.limit};
        EXPECT_EQ(codec.loadBitmap(tmp.path(), "image_0.cbiz", out, decoded, nullptr, admit, &a), c.loads) << c.name;
        if (!c.loads)
            continue;
        EXPECT_GE(a.asked, static_cast<unsigned long long>(decoded)) << c.name;
        // The same pixels as the plain reader gives (the short image's missing pixels opaque white).
        IntImage plain;
        ASSERT_TRUE(loadImageCbiz(tmp.path(), "image_0.cbiz", plain)) << c.name;
        EXPECT_EQ(decoded, static_cast<long long>(plain.byteCount())) << c.name;
        ASSERT_TRUE(out.expand());
        EXPECT_EQ(rawOf(*out.image), rawOf(plain)) << c.name;
    }
}
