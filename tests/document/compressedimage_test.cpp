#include "document/compressedimage.h"

#include "support/tempdir.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "document/compressed_raw_support.h"
#include "support/diagnostics.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    f.push_back(static_cast<char>(0xE0));  // 8-byte content size, single segment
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

}  // namespace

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
    EXPECT_EQ(ZSTD_findFrameCompressedSize(packed.data(), packed.size()), packed.size());  // exactly one frame
    std::string back(raw.size(), '\0');
    EXPECT_EQ(ZSTD_decompress(&back[0], back.size(), packed.data(), packed.size()), raw.size());
    EXPECT_EQ(back, raw);
    EXPECT_EQ(packed, zstdCompress(raw, 5));  // level 5, default frame parameters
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
        {"more than the frame can hold", frameClaiming(50ULL << 20),
         "error decoding zstd: content size out of range\n"},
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
    const IntImage images[] = {noise(1, 1, 100),     noise(700, 300, 30), sample3x2(),
                               noise(257, 129, 100), noise(1024, 64, 2),  noise(5, 3, 50)};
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
        EXPECT_FALSE(codec.load(tmp.path(), "cut.png", bad, nullptr));  // not a name the codec reads
        EXPECT_FALSE(codec.load(tmp.path(), "../" + tmp.path(), bad, nullptr));
        ASSERT_TRUE(codec.load(tmp.path(), "image_" + std::to_string(i) + ".cbiz", back, nullptr)) << i;
        EXPECT_EQ(rawOf(back), rawOf(images[i])) << i;
    }
}

namespace {

using rawsupport::Dots;

struct Admitted {
    unsigned long long limit;
    unsigned long long asked = 0;
};

bool admitUpTo(void* context, unsigned long long heldBytes)
{
    Admitted& a = *static_cast<Admitted*>(context);
    a.asked += heldBytes;
    return a.asked <= a.limit;
}

}  // namespace

// loadBitmap keeps only the crop of an image and asks for exactly its bytes before allocating it,
// for images decoded whole and through the window, rows wider than the window (cut into pieces),
// and raw images cut short (their missing pixels opaque white, as the plain reader gives them).
// Each result is checked against the crop of the pixels the test wrote, found by brute force.
TEST(CompressedImage, LoadBitmapKeepsTheCropAndAdmitsItFirst)
{
    const std::string eight = "abcdefgh";
    struct Case {
        const char* name;
        int width, height;
        Dots dots;
        const std::string* shortBytes;
        bool padded = false;  // a skippable frame after the image
    } cases[] = {
        {"whole, a crop inside", 40, 30, {{{5, 7}, {9, 12}, {6, 9}}}, nullptr},
        {"whole, nothing drawn", 40, 30, {}, nullptr},
        {"whole, corners", 40, 30, {{{0, 0}, {39, 29}}}, nullptr},
        {"windowed, two pixels far apart", 2200, 2000, {{{3, 5}, {2100, 1900}}}, nullptr},
        {"windowed, nothing drawn", 2200, 2000, {}, nullptr},
        {"windowed, one pixel on the last row", 2200, 2000, {{{1234, 1999}}}, nullptr},
        // 1.2 MB rows: each row comes in pieces, the pixels either side of a piece's edge.
        {"rows wider than the window", 300000, 15, {{{1, 2}, {262143, 7}, {262144, 7}, {299999, 14}}}, nullptr},
        {"whole, cut short", 100, 100, {}, &eight},
        {"windowed, cut short", 2200, 2000, {}, &eight},
        {"whole, a skippable frame after", 40, 30, {{{5, 7}}}, nullptr, true},
        {"windowed, a skippable frame after", 2200, 2000, {{{3, 5}}}, nullptr, true},
    };
    CbizCodec codec;
    for (const Case& c : cases) {
        TestTempDir tmp;
        writeFileBytes(tmp.file("image_0.cbiz"),
                       (c.shortBytes ? rawsupport::compressedShort(c.width, c.height, *c.shortBytes)
                                     : rawsupport::compressedDots(c.width, c.height, c.dots)) +
                           (c.padded ? rawsupport::le32(0x184D2A50u) + rawsupport::le32(5) + "pad!!" : ""));
        // The pixels the file holds, and their bounds, by brute force.
        IntImage expected(c.width, c.height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        int x0 = c.width, y0 = c.height, x1 = -1, y1 = -1;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uint8_t* p = expected.data8() + expected.sampleIndex(x, y);
                const size_t at = (size_t(y) * c.width + x) * 4;
                if (c.shortBytes)
                    for (int k = 0; k < 4; ++k)
                        p[k] = at + k < c.shortBytes->size() ? uint8_t((*c.shortBytes)[at + k]) : 255;
                else
                    c.dots(x, y, p);
                if (p[3] != 0) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            }
        const unsigned long long held = x1 < 0 ? 4 : 4ULL * (x1 - x0 + 1) * (y1 - y0 + 1);
        for (const unsigned long long limit : {held, held - 1}) {
            FrameImageDataBitmap out;
            long long heldBytes = 0;
            Admitted a{limit};
            std::string error;
            const bool loaded = codec.loadBitmap(tmp.path(), "image_0.cbiz", out, heldBytes, &error, admitUpTo, &a);
            EXPECT_TRUE(error.empty()) << c.name << ": " << error;
            EXPECT_EQ(a.asked, held) << c.name;  // asked once, for the crop
            ASSERT_EQ(loaded, limit == held) << c.name;
            if (!loaded)
                continue;
            EXPECT_EQ(heldBytes, (long long)held) << c.name;
            const IntImage* kept = out.image ? out.image : out.compactImage;
            ASSERT_NE(kept, nullptr) << c.name;
            EXPECT_EQ(kept->byteCount(), held) << c.name;
            EXPECT_EQ(std::vector<int>({out.minX, out.minY, out.maxX, out.maxY}),
                      x1 < 0 ? std::vector<int>({0, 0, -1, -1}) : std::vector<int>({x0, y0, x1, y1}))
                << c.name;
            ASSERT_TRUE(out.expand()) << c.name;
            EXPECT_TRUE(std::memcmp(out.image->data8(), expected.data8(), expected.byteCount()) == 0 ||
                        x1 < 0 /* nothing drawn: only alpha is defined */)
                << c.name;
            if (x1 < 0) {
                for (size_t i = 3; i < out.image->byteCount(); i += 4)
                    ASSERT_EQ(out.image->data8()[i], 0) << c.name;
            }
        }
    }
}

namespace {

// Reads image_0.cbiz of the folder, writes it again and writes a filled image of its size, then
// ends the process: 0 when all went well and the most memory the process held grew by less than
// 64 MiB.
void readAndWriteMeasured(const std::string& folder, int side)
{
    CbizCodec codec;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    FrameImageDataBitmap bitmap;
    long long held = 0;
    const bool read = codec.loadBitmap(folder, "image_0.cbiz", bitmap, held, nullptr);
    const bool written = !codec.saveBitmap(folder, "image_1", bitmap, nullptr).empty();
    const uint8_t white[4] = {255, 255, 255, 0};
    const bool filled = !codec.saveFilled(folder, "image_2", side, side, white, nullptr).empty();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long grewMiB = (after.ru_maxrss - before.ru_maxrss) / 1024;
    std::fprintf(stderr, "read %d held %lld written %d filled %d, peak grew by %ld MiB\n", read, held, written, filled,
                 grewMiB);
    std::fflush(stderr);
    fs::remove_all(folder);  // the child's own folder: nothing of it would go otherwise
    std::_Exit(read && held == 2 * 3 * 4 && written && filled && grewMiB < 64 ? 0 : 1);
}

}  // namespace

// A large, mostly transparent image costs its crop, not its declared size, to read, and nothing
// like its size to write again: measured in a fresh process, the most memory it ever held.
TEST(CompressedImage, LargeSparseImagesAreReadAndWrittenWithoutTheirFullSize)
{
    TestTempDir tmp;
    constexpr int kSide = 8192;  // 256 MiB as 8-bit RGBA
    writeFileBytes(tmp.file("image_0.cbiz"),
                   rawsupport::compressedDots(kSide, kSide, Dots{{{4000, 4000}, {4001, 4002}}}));
    EXPECT_EXIT(readAndWriteMeasured(tmp.path(), kSide), testing::ExitedWithCode(0), "read 1");
    {
        CbizCodec codec;
        FrameImageDataBitmap bitmap;
        long long held = 0;
        ASSERT_TRUE(codec.loadBitmap(tmp.path(), "image_0.cbiz", bitmap, held, nullptr));
        ASSERT_FALSE(codec.saveBitmap(tmp.path(), "image_1", bitmap, nullptr).empty());
        const uint8_t white[4] = {255, 255, 255, 0};
        ASSERT_FALSE(codec.saveFilled(tmp.path(), "image_2", kSide, kSide, white, nullptr).empty());
    }
    // What was written is the image, as an independent reader sees it (decoded a piece at a time).
    auto decodedEquals = [](const std::string& packed, const auto& expectedByte) {
        if (ZSTD_getFrameContentSize(packed.data(), packed.size()) != 20 + 4ULL * kSide * kSide)
            return false;
        ZSTD_DCtx* d = ZSTD_createDCtx();
        ZSTD_inBuffer in{packed.data(), packed.size(), 0};
        std::vector<uint8_t> piece(1 << 20);
        size_t at = 0;
        bool same = true;
        while (same) {
            ZSTD_outBuffer o{piece.data(), piece.size(), 0};
            const size_t r = ZSTD_decompressStream(d, &o, &in);
            same = !ZSTD_isError(r);
            for (size_t i = 0; same && i < o.pos; ++i, ++at)
                same = piece[i] == expectedByte(at);
            if (r == 0 && in.pos == in.size)
                break;
        }
        ZSTD_freeDCtx(d);
        return same && at == 20 + 4ULL * kSide * kSide;
    };
    const std::string header = "RGBA8XXXXXXX" + le32(kSide) + le32(kSide);
    uint8_t dots[2][4];
    Dots::colourAt(4000, 4000, dots[0]);
    Dots::colourAt(4001, 4002, dots[1]);
    const size_t dotAt[2] = {20 + (4000ULL * kSide + 4000) * 4, 20 + (4002ULL * kSide + 4001) * 4};
    EXPECT_TRUE(decodedEquals(readFileBytes(tmp.file("image_1.cbiz")), [&](size_t i) -> uint8_t {
        if (i < 20)
            return uint8_t(header[i]);
        for (int k = 0; k < 2; ++k)
            if (i >= dotAt[k] && i < dotAt[k] + 4)
                return dots[k][i - dotAt[k]];
        return 0;
    }));
    EXPECT_TRUE(decodedEquals(readFileBytes(tmp.file("image_2.cbiz")), [&](size_t i) -> uint8_t {
        return i < 20 ? uint8_t(header[i]) : (i - 20) % 4 == 3 ? 0 : 255;
    }));
}
