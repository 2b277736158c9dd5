#include "media/gifencoder.h"
#include "media/gifreader.h"

#include "media/gif_test_support.h"

#include "support/filesizelimit.h"

#include <gtest/gtest.h>

#include <QFile>

#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

namespace {

using Image = std::vector<uint8_t>;

struct TempDir {
    QTemporaryDir dir;
    std::string path(const char* name) const { return dir.path().toStdString() + "/" + name; }
};

// Writes the frames with one delay; returns the encoder's working buffer after each frame.
std::vector<Image> encode(const std::string& path, unsigned w, unsigned h, const std::vector<Image>& frames,
                          unsigned delay)
{
    std::vector<Image> buffers;
    GifEncoder e;
    EXPECT_TRUE(e.begin(path.c_str(), w, h, delay));
    for (const Image& f : frames) {
        EXPECT_TRUE(e.addFrame(f.data(), w, h, delay));
        buffers.emplace_back(e.workingBuffer(), e.workingBuffer() + f.size());
    }
    EXPECT_TRUE(e.end());
    return buffers;
}

// Random frame of at most `colors` colours (black among them), a tenth of the pixels
// transparent with random colour bytes.
Image randomFrame(std::mt19937& rng, unsigned w, unsigned h, int colors)
{
    std::vector<uint32_t> palette = {0};
    while (int(palette.size()) < colors)
        palette.push_back(rng() & 0xFFFFFF);
    Image img(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint32_t c = palette[rng() % palette.size()];
        img[i * 4] = uint8_t(c);
        img[i * 4 + 1] = uint8_t(c >> 8);
        img[i * 4 + 2] = uint8_t(c >> 16);
        img[i * 4 + 3] = (rng() % 10 == 0) ? 0 : uint8_t(1 + rng() % 255);
    }
    return img;
}

Image gradientFrame(unsigned w, unsigned h, unsigned shift)
{
    Image img(size_t(w) * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint8_t* p = img.data() + (size_t(y) * w + x) * 4;
            p[0] = uint8_t((x + shift) * 255 / (w + shift));
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(((x + y) * 255) / (w + h));
            p[3] = 255;
        }
    return img;
}

// What a correct decoder must show for a frame: the given colours where alpha is above 0,
// transparent elsewhere (colour unspecified).
void expectVisibleEqual(const uint8_t* decoded, const uint8_t* source, const uint8_t* colors, size_t count,
                        const char* who, size_t frame)
{
    size_t bad = 0;
    for (size_t i = 0; i < count && bad < 5; ++i) {
        const uint8_t* d = decoded + i * 4;
        if (source[i * 4 + 3] == 0) {
            if (d[3] != 0) {
                ADD_FAILURE() << who << " frame " << frame << " pixel " << i << " should be transparent";
                ++bad;
            }
        } else if (d[3] != 255 || std::memcmp(d, colors + i * 4, 3) != 0) {
            ADD_FAILURE() << who << " frame " << frame << " pixel " << i << " is " << int(d[0]) << "," << int(d[1])
                          << "," << int(d[2]) << "," << int(d[3]);
            ++bad;
        }
    }
}

double psnr(const uint8_t* a, const uint8_t* b, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
            sum += d * d;
        }
    const double mse = sum / double(count * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Minimal LZW code reader of one image's data (independent of the reader under test): returns
// the codes with the width a decoder uses for each.
std::vector<int> lzwCodes(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes;
    size_t p = 1;  // after the minimum code size
    while (p < size && data[p] != 0) {
        bytes.insert(bytes.end(), data + p + 1, data + p + 1 + data[p]);
        p += 1 + data[p];
    }
    std::vector<int> codes;
    size_t bit = 0;
    int width = 9;
    int next = 258;
    bool afterClear = true;
    while (bit + size_t(width) <= bytes.size() * 8) {
        int code = 0;
        for (int k = 0; k < width; ++k, ++bit)
            code |= ((bytes[bit / 8] >> (bit % 8)) & 1) << k;
        codes.push_back(code);
        if (code == 257)
            break;
        if (code == 256) {
            width = 9;
            next = 258;
            afterClear = true;
            continue;
        }
        if (!afterClear && next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
        afterClear = false;
    }
    return codes;
}

// Position of the first frame's image data (its minimum code size byte) in one of our files.
size_t firstImageData(const std::vector<uint8_t>& file)
{
    size_t p = 13 + 6;
    if (file[p] == 0x21 && file[p + 1] == 0xFF)
        p += 19;
    return p + 8 + 10 + 768;
}

}  // namespace

// Two 2 x 1 frames, every byte worked out by hand.
TEST(GifEncoder, GoldenFileOfTwoTinyFrames)
{
    TempDir t;
    const Image f1 = {255, 0, 0, 255, /**/ 9, 9, 9, 0};  // red, transparent
    const Image f2 = {0, 255, 0, 255, /**/ 0, 255, 0, 255};
    encode(t.path("g.gif"), 2, 1, {f1, f2}, 5);

    std::vector<uint8_t> expected = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    expected.insert(expected.end(), loop, loop + sizeof(loop));
    auto frame = [&](std::vector<uint8_t> colors, std::vector<uint8_t> lzw) {
        const uint8_t head[] = {0x21, 0xF9, 4, 0x09, 5, 0, 0, 0, 0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x87};
        expected.insert(expected.end(), head, head + sizeof(head));
        // Entry 0 (transparent) and entry 1 (black) are zero, then the colours, then unused
        // entries as black.
        std::vector<uint8_t> table(768, 0);
        std::copy(colors.begin(), colors.end(), table.begin() + 6);
        expected.insert(expected.end(), table.begin(), table.end());
        expected.insert(expected.end(), lzw.begin(), lzw.end());
    };
    // The transparent pixel's colour counts too: palette {black, (9, 9, 9), red}, indices 3, 0.
    // Codes 256, 3, 0, 256, 257 in 9 bits each.
    frame({9, 9, 9, 255, 0, 0}, {8, 6, 0x00, 0x07, 0x00, 0x00, 0x18, 0x10, 0});
    // Palette {black, green}: indices 2, 2. Codes 256, 2, 2, 256, 257.
    frame({0, 255, 0}, {8, 6, 0x00, 0x05, 0x08, 0x00, 0x18, 0x10, 0});
    expected.push_back(0x3B);
    EXPECT_EQ(giftest::readFile(t.path("g.gif")), expected);
}

// Frames of at most 255 colours come back exactly from two independent decoders.
TEST(GifEncoder, FewColoursDecodeExactlyWithFfmpegAndImageMagick)
{
    TempDir t;
    std::mt19937 rng(7);
    const unsigned w = 37;
    const unsigned h = 23;
    std::vector<Image> frames;
    for (int colors : {2, 40, 255, 255})
        frames.push_back(randomFrame(rng, w, h, colors));
    const std::string path = t.path("few.gif");
    encode(path, w, h, frames, 4);

    const size_t frameBytes = size_t(w) * h * 4;
    for (const char* who : {"ffmpeg", "magick"}) {
        const std::vector<uint8_t> out =
            std::string(who) == "ffmpeg" ? giftest::ffmpegFrames(path) : giftest::magickFrames(path);
        ASSERT_EQ(out.size(), frameBytes * frames.size()) << who;
        for (size_t f = 0; f < frames.size(); ++f)
            expectVisibleEqual(out.data() + f * frameBytes, frames[f].data(), frames[f].data(), size_t(w) * h, who, f);
    }
    // Delays as another program reads them.
    const std::vector<uint8_t> delays = giftest::runCommand("identify -format '%T ' '" + path + "'");
    EXPECT_EQ(std::string(delays.begin(), delays.end()), "4 4 4 4 ");
}

// Above 255 colours the decoded pixels equal the working buffer, close to the source.
TEST(GifEncoder, ManyColoursFollowTheWorkingBufferWithGoodQuality)
{
    TempDir t;
    const unsigned w = 96;
    const unsigned h = 64;
    std::vector<Image> frames;
    for (unsigned s = 0; s < 3; ++s)
        frames.push_back(gradientFrame(w, h, s * 7));
    const std::string path = t.path("many.gif");
    const std::vector<Image> buffers = encode(path, w, h, frames, 10);

    const size_t frameBytes = size_t(w) * h * 4;
    const std::vector<uint8_t> out = giftest::ffmpegFrames(path);
    ASSERT_EQ(out.size(), frameBytes * frames.size());
    for (size_t f = 0; f < frames.size(); ++f) {
        expectVisibleEqual(out.data() + f * frameBytes, frames[f].data(), buffers[f].data(), size_t(w) * h, "ffmpeg",
                           f);
        const double q = psnr(out.data() + f * frameBytes, frames[f].data(), size_t(w) * h);
        EXPECT_GT(q, 35.0) << "frame " << f;
    }
}

// Above 255 colours every frame's table covers the whole frame, which is written whole: a repeated
// frame and a scene whose unchanged sky and ground sit beside a changing gradient strip decode
// close to the source (ffmpeg as the independent reader).
TEST(GifEncoder, ManyColoursTableCoversUnchangedPixels)
{
    TempDir t;
    const unsigned w = 96;
    const unsigned h = 64;
    auto scene = [&](unsigned shift) {
        Image img = gradientFrame(w, h, shift);  // the strip: rows 24..39
        static const uint8_t colours[7][3] = {{40, 90, 200}, {60, 120, 220}, {250, 250, 250}, {30, 160, 40},
                                              {90, 60, 20},  {20, 100, 30},  {200, 180, 40}};
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                if (y >= 24 && y < 40)
                    continue;
                const uint8_t* c = colours[(y / 4 + x / 24) % 7];
                std::memcpy(img.data() + (size_t(y) * w + x) * 4, c, 3);
            }
        return img;
    };
    const std::vector<Image> frames = {gradientFrame(w, h, 0), gradientFrame(w, h, 0), scene(0), scene(40)};
    const std::string path = t.path("covered.gif");
    encode(path, w, h, frames, 10);
    const size_t frameBytes = size_t(w) * h * 4;
    const std::vector<uint8_t> out = giftest::ffmpegFrames(path);
    ASSERT_EQ(out.size(), frameBytes * frames.size());
    for (size_t f = 0; f < frames.size(); ++f)
        EXPECT_GT(psnr(out.data() + f * frameBytes, frames[f].data(), size_t(w) * h), 30.0) << "frame " << f;
}

// Round trip through our own reader: working-buffer colour at every visible pixel, transparent
// black elsewhere, for exact and tree palettes alike.
TEST(GifEncoder, RoundTripThroughOurReader)
{
    TempDir t;
    std::mt19937 rng(11);
    const unsigned w = 53;
    const unsigned h = 31;
    std::vector<Image> frames;
    for (int colors : {3, 200, 255, 256, 2000, 2000})
        frames.push_back(randomFrame(rng, w, h, colors));
    const std::string path = t.path("rt.gif");
    const std::vector<Image> buffers = encode(path, w, h, frames, 0);

    std::vector<std::vector<uint32_t>> decoded;
    float total = -1;
    loadGifAnimation(
        path.c_str(), [&](const uint32_t* p, int dw, int dh) { decoded.emplace_back(p, p + size_t(dw) * dh); }, &total);
    ASSERT_EQ(decoded.size(), frames.size());
    EXPECT_EQ(total, 0.0f);
    for (size_t f = 0; f < frames.size(); ++f) {
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const uint8_t* b = buffers[f].data() + i * 4;
            const uint32_t want = frames[f][i * 4 + 3] == 0 ? 0u : giftest::rgba(b[0], b[1], b[2]);
            if (decoded[f][i] != want) {
                ADD_FAILURE() << "frame " << f << " pixel " << i;
                break;
            }
        }
    }
}

// The block structure, walked byte by byte.
TEST(GifEncoder, FileStructure)
{
    TempDir t;
    std::mt19937 rng(3);
    for (unsigned delay : {0u, 25u}) {
        SCOPED_TRACE(delay);
        const std::string path = t.path("s.gif");
        encode(path, 20, 10, {randomFrame(rng, 20, 10, 50), randomFrame(rng, 20, 10, 900)}, delay);
        const std::vector<uint8_t> f = giftest::readFile(path);
        ASSERT_GT(f.size(), 40u);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF89a");
        EXPECT_EQ(f[6] | (f[7] << 8), 20);
        EXPECT_EQ(f[8] | (f[9] << 8), 10);
        EXPECT_EQ(f[10], 0xF0);
        size_t p = 13 + 6;
        const bool loop = f[p] == 0x21 && f[p + 1] == 0xFF;
        EXPECT_EQ(loop, delay != 0);
        if (loop) {
            EXPECT_EQ(std::string(f.begin() + long(p) + 3, f.begin() + long(p) + 14), "NETSCAPE2.0");
            EXPECT_EQ(f[p + 16] | (f[p + 17] << 8), 0);  // repeat forever
            p += 19;
        }
        int frames = 0;
        while (p < f.size() && f[p] == 0x21) {
            ASSERT_EQ(f[p + 1], 0xF9);
            EXPECT_EQ(f[p + 3], 0x09);
            EXPECT_EQ(f[p + 4] | (f[p + 5] << 8), int(delay));
            EXPECT_EQ(f[p + 6], 0);
            p += 8;
            ASSERT_EQ(f[p], 0x2C);
            EXPECT_EQ(f[p + 9], 0x87);
            p += 10;
            EXPECT_EQ(f[p] | f[p + 1] | f[p + 2], 0);  // entry 0 black
            p += 768;
            EXPECT_EQ(f[p], 8);
            ++p;
            while (f[p] != 0)
                p += 1 + f[p];
            ++p;
            ++frames;
        }
        EXPECT_EQ(frames, 2);
        ASSERT_EQ(p + 1, f.size());
        EXPECT_EQ(f[p], 0x3B);
        // giflib reads the same structure.
        const std::vector<uint8_t> text = giftest::runCommand("giftext '" + path + "'");
        const std::string s(text.begin(), text.end());
        EXPECT_NE(s.find("terminated normally"), std::string::npos) << s;
    }
}

TEST(GifEncoder, ExactAndTreePalettes)
{
    // 254 colours plus black: exact, black at entry 1, the rest ascending by (red, green, blue).
    Image img;
    for (int i = 0; i < 254; ++i) {
        const uint8_t c[4] = {uint8_t(254 - i), uint8_t(i % 3), uint8_t(i % 7), 255};
        img.insert(img.end(), c, c + 4);
    }
    const uint8_t black[4] = {0, 0, 0, 255};
    img.insert(img.end(), black, black + 4);
    GifPalette pal;
    ASSERT_TRUE(GifEncoder::exactPalette(img.data(), img.size() / 4, pal));
    ASSERT_EQ(pal.exactColors.size(), 256u);
    EXPECT_EQ(pal.exactColors[0].red, -1);
    EXPECT_EQ(pal.red[0], 255);
    EXPECT_EQ(pal.exactColors[1].red, 0);
    EXPECT_EQ(pal.red[1] | pal.green[1] | pal.blue[1], 0);
    for (int k = 2; k < 256; ++k) {
        const auto& a = pal.exactColors[size_t(k - 1)];
        const auto& b = pal.exactColors[size_t(k)];
        EXPECT_LT(std::make_tuple(a.red, a.green, a.blue), std::make_tuple(b.red, b.green, b.blue));
        EXPECT_EQ(pal.red[k], b.red);
    }

    // 255 colours without black are 256 with it: the tree takes over.
    Image noBlack;
    for (int i = 0; i < 255; ++i) {
        const uint8_t c[4] = {uint8_t(i + 1), 7, 9, 255};
        noBlack.insert(noBlack.end(), c, c + 4);
    }
    EXPECT_FALSE(GifEncoder::exactPalette(noBlack.data(), 255, pal));

    // Every pixel of the exact frame maps to its own colour; alpha 0 gives index 0.
    TempDir t;
    img[3] = 0;
    const std::vector<Image> buffers = encode(t.path("e.gif"), 255, 1, {img}, 0);
    for (size_t i = 0; i < 255; ++i) {
        const uint8_t* b = buffers[0].data() + i * 4;
        if (i == 0) {
            EXPECT_EQ(b[3], 0);
            continue;
        }
        EXPECT_EQ(std::memcmp(b, img.data() + i * 4, 3), 0) << i;
        EXPECT_GE(b[3], 1);
    }
    EXPECT_EQ(buffers[0][254 * 4 + 3], 1);  // black
}

// The tree search finds the entry of least city-block distance, checked against brute force.
TEST(GifEncoder, TreeSearchMatchesBruteForceOnPaletteColours)
{
    std::mt19937 rng(5);
    Image img(4096 * 4);
    for (size_t i = 0; i < 4096; ++i) {
        img[i * 4] = uint8_t(rng());
        img[i * 4 + 1] = uint8_t(rng() & 0x3F);
        img[i * 4 + 2] = uint8_t(rng());
        img[i * 4 + 3] = 255;
    }
    GifPalette pal;
    Image work = img;
    GifEncoder::buildPaletteTree(work.data(), 4096, pal);
    EXPECT_FALSE(pal.exact);
    // The pixels were only reordered.
    std::multiset<uint32_t> before, after;
    for (size_t i = 0; i < 4096; ++i) {
        before.insert(uint32_t(img[i * 4]) << 16 | img[i * 4 + 1] << 8 | img[i * 4 + 2]);
        after.insert(uint32_t(work[i * 4]) << 16 | work[i * 4 + 1] << 8 | work[i * 4 + 2]);
    }
    EXPECT_EQ(before, after);
    // Every palette colour is found again at distance 0.
    for (int e = 1; e < 256; ++e) {
        int index = 0;
        int best = 1000000;
        GifEncoder::nearestPaletteIndex(pal, pal.red[e], pal.green[e], pal.blue[e], index, best);
        EXPECT_EQ(best, 0) << e;
        EXPECT_GE(index, 1);
    }
}

TEST(GifEncoder, PartitionPutsTheMedianInPlace)
{
    std::mt19937 rng(9);
    for (int trial = 0; trial < 50; ++trial) {
        const size_t n = 1 + rng() % 300;
        Image px(n * 4);
        for (auto& v : px)
            v = uint8_t(rng() % 16);  // many equal values
        const size_t target = rng() % n;
        const int component = int(rng() % 3);
        GifEncoder::partitionByMedian(px.data(), 0, n, component, target);
        const uint8_t v = px[target * 4 + component];
        for (size_t i = 0; i < n; ++i) {
            if (i < target) {
                EXPECT_LE(px[i * 4 + component], v);
            } else if (i > target) {
                EXPECT_GE(px[i * 4 + component], v);
            }
        }
    }
}

// 64 x 64 of one colour: clear, runs that grow by one, the end.
TEST(GifEncoder, OneColourFrameCodesAsGrowingRuns)
{
    TempDir t;
    Image img(64 * 64 * 4);
    for (size_t i = 0; i < 64 * 64; ++i) {
        img[i * 4] = 10;
        img[i * 4 + 1] = 20;
        img[i * 4 + 2] = 30;
        img[i * 4 + 3] = 255;
    }
    encode(t.path("one.gif"), 64, 64, {img}, 0);
    const std::vector<uint8_t> file = giftest::readFile(t.path("one.gif"));
    const size_t data = firstImageData(file);
    const std::vector<int> codes = lzwCodes(file.data() + data, file.size() - data);
    // Runs of 1..90 pixels use codes 2, 258, ..., 346 (4095 pixels), then 1 pixel more.
    std::vector<int> expected = {256, 2};
    for (int c = 258; c <= 346; ++c)
        expected.push_back(c);
    expected.push_back(2);
    expected.push_back(256);
    expected.push_back(257);
    EXPECT_EQ(codes, expected);
}

// Long frames fill the dictionary: a clear code goes out when code 4095 is reached, and the
// closing clear code stays readable whatever width the stream ends at.
TEST(GifEncoder, DictionaryResetAndEveryEndingDecode)
{
    TempDir t;
    std::mt19937 rng(13);
    // 255 colours in random order: nearly every pair is new, so codes are used up fast.
    const unsigned w = 200;
    const unsigned h = 100;
    Image noisy = randomFrame(rng, w, h, 255);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        noisy[i * 4 + 3] = 255;
    const std::string path = t.path("long.gif");
    encode(path, w, h, {noisy}, 0);
    const std::vector<uint8_t> file = giftest::readFile(path);
    const size_t data = firstImageData(file);
    const std::vector<int> codes = lzwCodes(file.data() + data, file.size() - data);
    // 3838 codes after a clear bring the highest code from 257 to 4095.
    ASSERT_GT(codes.size(), 3841u);
    EXPECT_EQ(codes[0], 256);
    EXPECT_EQ(codes[3839], 256);
    for (size_t k = 1; k < 3839; ++k)
        ASSERT_NE(codes[k], 256) << k;
    EXPECT_EQ(codes.back(), 257);

    // A single colour ending right when the highest code is 511, 1023 or 2047: k codes cover
    // k (k + 1) / 2 pixels, plus a final run that makes 32 whole rows.
    for (int k : {254, 766, 1790}) {
        const size_t runs = size_t(k) * size_t(k + 1) / 2;
        const size_t pixels = runs + 32 - runs % 32;
        Image one(pixels * 4, 77);
        const std::string p = t.path("end.gif");
        encode(p, unsigned(pixels / 32), 32, {one}, 0);
        int frames = 0;
        loadGifAnimation(
            p.c_str(),
            [&](const uint32_t* px, int dw, int dh) {
                ++frames;
                for (size_t i = 0; i < size_t(dw) * dh; ++i)
                    ASSERT_EQ(px[i], giftest::rgba(77, 77, 77));
            },
            nullptr);
        EXPECT_EQ(frames, 1) << k;
    }
    // The noisy frame decodes exactly in ffmpeg too.
    const std::vector<uint8_t> out = giftest::ffmpegFrames(path);
    ASSERT_EQ(out.size(), noisy.size());
    expectVisibleEqual(out.data(), noisy.data(), noisy.data(), size_t(w) * h, "ffmpeg", 0);
}

TEST(GifEncoder, RefusesBadSizesAndReportsWriteErrors)
{
    TempDir t;
    GifEncoder e;
    const Image px(4 * 4 * 4, 255);
    // Sides that do not fit the header: refused before the file is created.
    for (auto size : {std::make_pair(65536u, 1u), std::make_pair(1u, 65536u), std::make_pair(0u, 5u)}) {
        EXPECT_FALSE(e.begin(t.path("big.gif").c_str(), size.first, size.second, 0));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(t.path("big.gif"))));
        EXPECT_FALSE(e.addFrame(px.data(), 4, 4, 0));
        EXPECT_TRUE(e.end());
    }
    EXPECT_TRUE(e.begin(t.path("65535.gif").c_str(), 65535, 1, 0));
    EXPECT_TRUE(e.end());
    EXPECT_FALSE(e.begin((t.path("no/such/dir") + "/x.gif").c_str(), 4, 4, 0));

    // A frame of another size is refused and writes nothing.
    ASSERT_TRUE(e.begin(t.path("s.gif").c_str(), 4, 4, 0));
    EXPECT_FALSE(e.addFrame(px.data(), 4, 5, 0));
    EXPECT_FALSE(e.addFrame(px.data(), 3, 4, 0));
    EXPECT_TRUE(e.addFrame(px.data(), 4, 4, 0));
    EXPECT_TRUE(e.end());
    EXPECT_FALSE(e.addFrame(px.data(), 4, 4, 0));
    int frames = 0;
    loadGifAnimation(
        t.path("s.gif").c_str(), [&](const uint32_t*, int, int) { ++frames; }, nullptr);
    EXPECT_EQ(frames, 1);

    // A full disk: the failure surfaces instead of being lost, and the earlier export of that
    // name is left whole.
    const std::vector<uint8_t> before = giftest::readFile(t.path("s.gif"));
    ASSERT_TRUE(e.begin(t.path("s.gif").c_str(), 256, 256, 10));
    const Image big(256 * 256 * 4, 200);
    bool allAdded = true;
    bool ended = true;
    {
        FileSizeLimit full(before.size() + 100);
        for (int i = 0; i < 4; ++i)
            allAdded = e.addFrame(big.data(), 256, 256, 10) && allAdded;
        ended = e.end();
    }
    EXPECT_FALSE(allAdded);
    EXPECT_FALSE(ended);
    EXPECT_EQ(giftest::readFile(t.path("s.gif")), before);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(t.path("s.gif.saving"))));
    // Something that is not a plain file is never replaced.
    EXPECT_FALSE(e.begin("/dev/full", 4, 4, 0));
    EXPECT_FALSE(QFile::exists("/dev/full.saving"));
}
