#include "media/gifreader.h"
#include "media/imagecodec.h"
#include "tarrowind_std_core/graphics/imagefile.h"

#include "media/gif_test_support.h"
#include "support/addressspacelimit.h"
#include "support/picture_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <utility>

using giftest::fixture;
using giftest::rgba;

namespace {

const uint32_t R = rgba(255, 0, 0);
const uint32_t G = rgba(0, 255, 0);
const uint32_t B = rgba(0, 0, 255);
const uint32_t K = rgba(0, 0, 0);
const uint32_t T = 0;

struct Loaded {
    std::vector<std::vector<uint32_t>> frames;
    int width = 0;
    int height = 0;
    float total = -123.0f;
    GifProblem problem = GifProblem::None;
};

Loaded load(const std::string& path)
{
    Loaded l;
    l.problem = loadGifAnimation(
        path.c_str(),
        [&](const uint32_t* pixels, int w, int h) {
            l.frames.emplace_back(pixels, pixels + size_t(w) * size_t(h));
            l.width = w;
            l.height = h;
        },
        &l.total);
    return l;
}

struct Decoded {
    std::vector<GifFrameHeader> headers;
    int result = 0;
};

void collectHeader(const GifFrameHeader& h, void* context)
{
    GifFrameHeader copy = h;
    copy.indices = nullptr;
    copy.palette = nullptr;
    static_cast<Decoded*>(context)->headers.push_back(copy);
}

Decoded decode(const std::vector<uint8_t>& bytes)
{
    Decoded d;
    d.result = GifDecoder(bytes.data(), int(bytes.size()), &collectHeader, &d);
    return d;
}

// ImageMagick's composed frames, as canvas words.
std::vector<std::vector<uint32_t>> magick(const std::string& path, int w, int h)
{
    const std::vector<uint8_t> bytes = giftest::magickFrames(path);
    std::vector<std::vector<uint32_t>> frames;
    const size_t frameBytes = size_t(w) * size_t(h) * 4;
    for (size_t off = 0; off + frameBytes <= bytes.size(); off += frameBytes) {
        std::vector<uint32_t> f(size_t(w) * size_t(h));
        for (size_t i = 0; i < f.size(); ++i) {
            const uint8_t* p = bytes.data() + off + i * 4;
            // Fully transparent pixels carry no colour worth comparing.
            f[i] = p[3] == 0 ? 0 : rgba(p[0], p[1], p[2], p[3]);
        }
        frames.push_back(f);
    }
    return frames;
}

}  // namespace

// Each fixture's composed frames, worked out by hand from the bytes in make_fixtures.py.
TEST(GifReader, ComposesFramesWithEveryDisposal)
{
    struct Case {
        const char* file;
        int width;
        int height;
        std::vector<std::vector<uint32_t>> frames;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"disposal1.gif", 4, 4,
         {
             std::vector<uint32_t>(16, R),
             {R, R, R, R, /**/ R, G, R, R, /**/ R, R, G, R, /**/ R, R, R, R},
             {B, R, R, R, /**/ R, G, R, R, /**/ R, R, G, R, /**/ R, R, R, R},
         }},
        // Disposal 2 clears to transparent with a transparent index, to the background colour
        // (green) without one.
        {"disposal2.gif", 4, 4,
         {
             std::vector<uint32_t>(16, R),
             {R, R, R, R, /**/ R, G, G, R, /**/ R, G, G, R, /**/ R, R, R, R},
             {R, R, R, R, /**/ R, T, T, R, /**/ R, T, T, R, /**/ R, R, R, B},
             {B, R, R, R, /**/ R, T, T, R, /**/ R, T, T, R, /**/ R, R, R, G},
         }},
        // Disposal 3 on frame 0 clears the whole screen; later it restores frame 1's canvas.
        {"disposal3.gif", 4, 4,
         {
             std::vector<uint32_t>(16, R),
             {B, B, T, T, /**/ B, B, T, T, /**/ T, T, T, T, /**/ T, T, T, T},
             {B, B, T, T, /**/ B, B, T, T, /**/ T, T, G, G, /**/ T, T, G, G},
             {B, B, T, R, /**/ B, B, T, T, /**/ T, T, T, T, /**/ T, T, T, T},
         }},
        {"offset.gif", 5, 4,
         {
             {T, T, T, T, T, /**/ T, R, G, B, T, /**/ T, B, G, R, T, /**/ T, T, T, T, T},
             {T, T, T, T, T, /**/ T, R, G, B, T, /**/ T, B, G, G, G, /**/ T, T, T, G, G},
         }},
        // The second frame reaches 2 pixels past the right and bottom edges.
        {"past_screen.gif", 4, 4,
         {
             std::vector<uint32_t>(16, R),
             {R, R, R, R, /**/ R, R, R, R, /**/ R, R, B, B, /**/ R, R, B, B},
             {G, R, R, R, /**/ R, R, R, R, /**/ R, R, G, G, /**/ R, R, G, G},
         }},
        // Indices 5..7 lie past the 4-entry palette and read black; the transparent index 9 and
        // the background index 200 lie past it too (clearing then leaves transparent).
        {"bad_indices.gif", 4, 1,
         {
             {R, K, K, G},
             {K, B, K, G},
             {T, T, K, B},
         }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Loaded l = load(fixture(c.file));
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        ASSERT_EQ(l.frames.size(), c.frames.size());
        for (size_t f = 0; f < c.frames.size(); ++f)
            EXPECT_EQ(l.frames[f], c.frames[f]) << "frame " << f;
    }
}

// Where ImageMagick's disposal rules match ours, its composed frames must equal ours. It shows
// never-drawn pixels in the background colour where we keep them transparent, so only drawn
// pixels are compared, and there must be as many of them.
TEST(GifReader, AgreesWithImageMagick)
{
    for (const char* name : {"disposal1.gif", "offset.gif", "interlaced.gif", "ten_frames.gif"}) {
        SCOPED_TRACE(name);
        const Loaded l = load(fixture(name));
        ASSERT_FALSE(l.frames.empty());
        const auto theirs = magick(fixture(name), l.width, l.height);
        ASSERT_EQ(theirs.size(), l.frames.size());
        for (size_t f = 0; f < theirs.size(); ++f) {
            size_t drawn = 0;
            for (size_t i = 0; i < theirs[f].size(); ++i) {
                if (l.frames[f][i] == 0)
                    continue;
                ++drawn;
                EXPECT_EQ(l.frames[f][i], theirs[f][i]) << "frame " << f << " pixel " << i;
            }
            EXPECT_GE(drawn, size_t(4));
        }
    }
}

TEST(GifReader, InterlacedRowsFollowThePassOrder)
{
    const Loaded l = load(fixture("interlaced.gif"));
    ASSERT_EQ(l.frames.size(), 1u);
    // Stream row k holds palette index k; its rows come in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    const int streamRowOf[10] = {0, 5, 3, 6, 2, 7, 4, 8, 1, 9};
    for (int row = 0; row < 10; ++row) {
        const int k = streamRowOf[row];
        EXPECT_EQ(l.frames[0][size_t(row)], rgba(k * 16, 255 - k * 16, k)) << "row " << row;
    }
}

TEST(GifReader, TimingAndFrameCounts)
{
    struct Case {
        const char* file;
        size_t frames;
        int result;
        float total;
    };
    // clang-format off
    const Case cases[] = {
        {"still87a.gif", 1, 1, 0.0f},
        {"ten_frames.gif", 10, 10, 1.0f},
        {"user_input.gif", 1, 1, -0.08f},
        {"cut_in_frame3.gif", 2, -2, 0.2f},
        {"no_trailer.gif", 3, -3, 0.0f},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Loaded l = load(fixture(c.file));
        EXPECT_EQ(l.frames.size(), c.frames);
        EXPECT_NEAR(l.total, c.total, 1e-6);
        const Decoded d = decode(giftest::readFile(fixture(c.file)));
        EXPECT_EQ(d.result, c.result);
        ASSERT_EQ(d.headers.size(), c.frames);
        for (size_t f = 0; f < d.headers.size(); ++f)
            EXPECT_EQ(d.headers[f].frameNumber, int(f));
    }
    const Loaded still = load(fixture("still87a.gif"));
    EXPECT_EQ(still.frames[0], (std::vector<uint32_t>{K, R, G, B}));
    EXPECT_EQ(still.total, 0.0f);

    // The user-input flag turns the delay into its one's complement.
    const Decoded user = decode(giftest::readFile(fixture("user_input.gif")));
    EXPECT_EQ(user.headers[0].delay, -8);
    // Without a trailer the first pass reports a negative frame count.
    const Decoded cut = decode(giftest::readFile(fixture("cut_in_frame3.gif")));
    EXPECT_EQ(cut.headers[0].frameCount, -3);
}

TEST(GifReader, HeaderFieldsOfDisposalFixture)
{
    const Decoded d = decode(giftest::readFile(fixture("disposal2.gif")));
    ASSERT_EQ(d.headers.size(), 4u);
    const GifFrameHeader& h = d.headers[1];
    EXPECT_EQ(h.screenWidth, 4);
    EXPECT_EQ(h.paletteSize, 4);
    EXPECT_EQ(h.backgroundIndex, 2);
    EXPECT_EQ(h.transparentIndex, 3);
    EXPECT_EQ(h.disposal, 2);
    EXPECT_EQ(h.delay, 5);
    EXPECT_EQ(h.frameLeft, 1);
    EXPECT_EQ(h.frameTop, 1);
    EXPECT_EQ(h.frameWidth, 2);
    EXPECT_EQ(h.frameCount, 4);
    EXPECT_EQ(d.headers[2].transparentIndex, -1);
}

TEST(GifReader, HostileSizesAreRefusedWithoutAllocating)
{
    // 65535 x 65535 would need two 16 GiB canvases: nothing is delivered, the total is 0.
    const Loaded huge = load(fixture("huge_screen.gif"));
    EXPECT_TRUE(huge.frames.empty());
    EXPECT_EQ(huge.total, 0.0f);
    // A giant frame on a small screen is decoded only where it lies on the screen: its one
    // pixel of data is drawn, and nothing of its 65535 x 65535 is held.
    const Loaded frame = load(fixture("huge_frame.gif"));
    ASSERT_EQ(frame.frames.size(), 2u);
    EXPECT_EQ(frame.frames[0], (std::vector<uint32_t>{R, T, T, T}));
    EXPECT_EQ(frame.frames[1], (std::vector<uint32_t>{R, K, K, K}));
    // Far more composing than the bytes can describe: a 41-byte file with a 16384 x 16384
    // screen, 300 one-pixel frames of an 8192 x 8192 screen in 4.5 KB. Refused whole, the first
    // frame too (as a document layer, a palette source or an opened image).
    for (const char* name : {"tiny_big_screen.gif", "many_empty_frames.gif"}) {
        const Loaded l = load(fixture(name));
        EXPECT_TRUE(l.frames.empty()) << name;
        IntImage first;
        EXPECT_FALSE(loadGifFirstFrame(fixture(name), first)) << name;
    }
    // An ordinary animation is unaffected.
    EXPECT_EQ(load(fixture("ten_frames.gif")).frames.size(), 10u);
}

// A transparent index past the colour table still marks transparency (gifsicle writes such files,
// and other decoders read them so): 2 x 1, a 2-entry table, both pixels index 2.
TEST(GifReader, TransparentIndexPastTheTable)
{
    // clang-format off
    const std::vector<uint8_t> bytes = {
        'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,
        255, 0, 0, 0, 255, 0,                          // red, green
        0x21, 0xF9, 4, 0x01, 0, 0, 2, 0,               // transparent index 2
        0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,               // image 2 x 1
        2, 2, 0x94, 0x0A, 0,                           // clear, 2, 2, end
        0x3B};
    // clang-format on
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/past.gif";
    giftest::writeFile(path, bytes);
    const Loaded l = load(path);
    ASSERT_EQ(l.frames.size(), 1u);
    EXPECT_EQ(l.frames[0], (std::vector<uint32_t>{T, T}));
    EXPECT_EQ(magick(path, 2, 1), (std::vector<std::vector<uint32_t>>{{T, T}}));
    const Decoded d = decode(bytes);
    ASSERT_EQ(d.headers.size(), 1u);
    EXPECT_EQ(d.headers[0].transparentIndex, 2);
}

TEST(GifReader, MissingOrEmptyFileTouchesNothing)
{
    QTemporaryDir dir;
    const std::string empty = dir.path().toStdString() + "/empty.gif";
    giftest::writeFile(empty, {});
    for (const std::string& path : {empty, dir.path().toStdString() + "/missing.gif"}) {
        const Loaded l = load(path);
        EXPECT_TRUE(l.frames.empty());
        EXPECT_EQ(l.total, -123.0f);
    }
    const std::string notGif = dir.path().toStdString() + "/not.gif";
    giftest::writeFile(notGif, std::vector<uint8_t>(40, 'x'));
    EXPECT_EQ(load(notGif).total, 0.0f);
}

// A file that gives no frame says why, in words that follow its name; one that gives frames
// (even a file cut short after two) has no problem.
TEST(GifReader, AFileWithoutFramesSaysWhy)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    giftest::writeFile(folder + "empty.gif", {});
    giftest::writeFile(folder + "not.gif", std::vector<uint8_t>(40, 'x'));
    giftest::writeFile(folder + "stub.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    struct Case {
        std::string path;
        GifProblem problem;
        const char* cause;
        size_t frames;
    };
    // clang-format off
    const Case cases[] = {
        {folder + "missing.gif", GifProblem::CannotRead, "does not exist", 0},
        {folder + "empty.gif", GifProblem::CannotRead, "is empty", 0},
        {folder + "not.gif", GifProblem::NotAGif, "is not a GIF picture", 0},
        {folder + "stub.gif", GifProblem::Damaged, "is damaged or incomplete", 0},
        {fixture("huge_screen.gif"), GifProblem::TooLarge,
         "is too large to open: 65535 x 65535 pixels, at most 268 million pixels can be opened", 0},
        {fixture("tiny_big_screen.gif"), GifProblem::Damaged, "is damaged or incomplete", 0},
        {fixture("cut_in_frame3.gif"), GifProblem::None, "", 2},
        {fixture("ten_frames.gif"), GifProblem::None, "", 10},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Loaded l = load(c.path);
        EXPECT_EQ(l.frames.size(), c.frames);
        EXPECT_EQ(l.problem, c.problem);
        EXPECT_EQ(gifProblemCause(l.problem, c.path), c.cause);
        IntImage first;
        GifProblem firstProblem = GifProblem::OutOfMemory;
        EXPECT_EQ(loadGifFirstFrame(c.path, first, &firstProblem), c.frames > 0);
        EXPECT_EQ(firstProblem, c.problem);
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Screens too large for the memory left fail the file, not the program (the sanitizer's operator
// new stops the program instead of throwing, so this runs in the Release build only). A 4096 x
// 4096 screen with one dot: within what any GIF may compose, but its two 64 MiB canvases do not
// fit in the 96 MiB left.
TEST(GifReader, ScreensLargerThanTheMemoryLeftFailTheFile)
{
    std::vector<uint8_t> bytes = giftest::readFile(fixture("tiny_big_screen.gif"));
    ASSERT_EQ(bytes[25], ',');
    bytes[6] = bytes[8] = 0x00;  // 4096 x 4096, little-endian
    bytes[7] = bytes[9] = 0x10;
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/big-screen.gif";
    giftest::writeFile(path, bytes);
    memtest::FailingAllocationsReturnNull returnNull;
    EXPECT_EXIT(
        {
            if (!memtest::limitAddressSpace(96 * memtest::MiB))
                std::_Exit(2);
            const Loaded l = load(path);
            IntImage first;
            GifProblem firstProblem = GifProblem::None;
            const bool got = loadGifFirstFrame(path, first, &firstProblem);
            const std::string cause = gifProblemCause(l.problem, path);
            std::fprintf(stderr, "%s\n", cause.c_str());
            std::_Exit(l.frames.empty() && l.problem == GifProblem::OutOfMemory && !got &&
                               firstProblem == GifProblem::OutOfMemory &&
                               cause == "needs more memory than is free (a picture of 4096 x 4096 pixels)"
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "needs more memory");
}
#endif

// Damaged image data: each case replaces the LZW data of a 2 x 2 GIF87a still.
TEST(GifReader, DamagedImageDataStopsDecoding)
{
    const std::vector<uint8_t> still = giftest::readFile(fixture("still87a.gif"));
    const size_t dataStart = 13 + 10 + 12;  // header, image descriptor, local table
    ASSERT_EQ(still[dataStart], 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int frames;
    };
    // clang-format off
    const Case cases[] = {
        {"code size 1", {1, 2, 0x0C, 0x05, 0}, 0},
        {"code size 9", {9, 2, 0x00, 0x00, 0}, 0},
        // clear (4), then 7 while the next free entry is 6
        {"code past the table", {2, 2, 0x7C, 0x01, 0}, 0},
        // clear, then 6: the next free entry, but no previous code to build it from
        {"next code right after clear", {2, 2, 0x74, 0x01, 0}, 0},
        // 1 then end: the first code must be the clear code
        {"no clear first", {2, 1, 0x29, 0}, 0},
        // clear, 1, end, then a sub-block of length 1 instead of the terminator
        {"data after end code", {2, 2, 0x4C, 0x01, 1, 0xAA, 0}, 0},
        // clear, 1, 2, then the terminator without an end code: accepted
        {"no end code", {2, 2, 0x4C, 0x00, 0}, 1},
        // cut inside the data
        {"truncated", {2, 5, 0x4C}, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(still.begin(), still.begin() + long(dataStart));
        bytes.insert(bytes.end(), c.data.begin(), c.data.end());
        bytes.push_back(';');
        const Decoded d = decode(bytes);
        EXPECT_EQ(int(d.headers.size()), c.frames);
    }
}

// Truncating a valid file at every length never crashes and never delivers a frame that the
// full file does not have.
TEST(GifReader, EveryTruncationIsSafe)
{
    for (const char* name : {"disposal3.gif", "interlaced.gif", "ten_frames.gif"}) {
        const std::vector<uint8_t> full = giftest::readFile(fixture(name));
        const Decoded all = decode(full);
        for (size_t n = 0; n < full.size(); ++n) {
            const std::vector<uint8_t> part(full.begin(), full.begin() + long(n));
            const Decoded d = decode(part);
            EXPECT_LE(d.headers.size(), all.headers.size());
            EXPECT_LE(d.result, 0) << name << " cut at " << n;
        }
    }
}

TEST(GifReader, FirstFrameAsRgbaBytes)
{
    std::vector<uint8_t> pixels;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(loadGifFirstFrame(fixture("offset.gif").c_str(), pixels, w, h));
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 4);
    ASSERT_EQ(pixels.size(), 80u);
    const uint8_t at11[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(pixels.data() + (1 * 5 + 1) * 4, at11, 4), 0);
    EXPECT_EQ(pixels[3], 0);
    EXPECT_FALSE(loadGifFirstFrame(fixture("huge_screen.gif").c_str(), pixels, w, h));
}

TEST(GifReader, FirstFrameIntoAnImage)
{
    IntImage img;
    ASSERT_TRUE(loadGifFirstFrame(fixture("disposal1.gif"), img));
    EXPECT_EQ(img.getWidth(), 4);
    EXPECT_EQ(img.getHeight(), 4);
    EXPECT_EQ(img.pixelFormat, IntImage::INT_IMG_RGBA);
    EXPECT_EQ(img.bitDepth, IntImage::INT_IMG_8);
    const uint8_t red[4] = {255, 0, 0, 255};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::memcmp(img.data8() + i * 4, red, 4), 0);
    EXPECT_FALSE(loadGifFirstFrame(fixture("huge_screen.gif"), img));
}

// Inputs that once crashed the decoder or composer: each must decode without fault.
TEST(GifReader, FuzzCorpusDecodesSafely)
{
    const QDir dir(QString::fromStdString(fixture("fuzz")));
    const QStringList names = dir.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const Loaded l = load(dir.filePath(name).toStdString());
        for (const auto& f : l.frames)
            EXPECT_EQ(f.size(), size_t(l.width) * size_t(l.height));
    }
}

namespace {

// The composing rules written the plain way (whole-canvas copies), as an oracle.
struct ReferenceComposer {
    std::vector<uint32_t> picture, saved;
    int lastSaved = 0;
    std::vector<std::vector<uint32_t>> delivered;

    void clear(const GifFrameHeader& h, int left, int top, int w, int hh)
    {
        uint32_t v = 0;
        if (h.transparentIndex < 0 && h.backgroundIndex < h.paletteSize) {
            const uint8_t* c = h.palette + h.backgroundIndex * 3;
            v = rgba(c[0], c[1], c[2]);
        }
        for (int y = top; y < top + hh; ++y)
            for (int x = left; x < left + w; ++x)
                if (x >= 0 && y >= 0 && x < h.screenWidth && y < h.screenHeight)
                    picture[size_t(y * h.screenWidth + x)] = v;
    }
    void add(const GifFrameHeader& h)
    {
        if (h.frameNumber == 0) {
            picture.assign(size_t(h.screenWidth * h.screenHeight), 0);
            saved = picture;
        }
        // The indices come in picture order (the decoder puts interlaced rows in place).
        for (int k = 0; k < h.frameHeight; ++k)
            for (int x = 0; x < h.frameWidth; ++x) {
                const int px = h.frameLeft + x;
                const int py = h.frameTop + k;
                const int index = h.indices[k * h.frameWidth + x];
                if (px < h.screenWidth && py < h.screenHeight && index != h.transparentIndex) {
                    const uint8_t* c = h.palette + index * 3;
                    picture[size_t(py * h.screenWidth + px)] = rgba(c[0], c[1], c[2]);
                }
            }
        delivered.push_back(picture);
        if (h.disposal == 3 && lastSaved == 0) {
            clear(h, 0, 0, h.screenWidth, h.screenHeight);
        } else if (h.disposal == 3) {
            picture = saved;
        } else {
            lastSaved = h.frameNumber + 1;
            saved = picture;
            if (h.disposal == 2)
                clear(h, h.frameLeft, h.frameTop, h.frameWidth, h.frameHeight);
        }
    }
};

}  // namespace

// Random frame sequences (rectangles past the screen, every disposal, transparency)
// compose exactly as the plain rules say.
TEST(GifReader, ComposerMatchesPlainRulesOnRandomSequences)
{
    std::mt19937 rng(17);
    uint8_t palette[768];
    for (auto& b : palette)
        b = uint8_t(rng());
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<std::vector<uint32_t>> ours;
        GifFrameComposer composer(
            [&](const uint32_t* p, int w, int h) { ours.emplace_back(p, p + size_t(w) * size_t(h)); });
        ReferenceComposer ref;
        GifFrameHeader h;
        h.screenWidth = 1 + int(rng() % 12);
        h.screenHeight = 1 + int(rng() % 12);
        h.paletteSize = 8;
        h.backgroundIndex = int(rng() % 10);
        h.palette = palette;
        for (int n = 0; n < 12; ++n) {
            h.frameNumber = n;
            h.frameLeft = int(rng() % 14);
            h.frameTop = int(rng() % 14);
            h.frameWidth = int(rng() % 10);
            h.frameHeight = int(rng() % 12);
            h.disposal = int(rng() % 4);
            h.transparentIndex = rng() % 2 ? int(rng() % 8) : -1;
            h.interlaced = int(rng() % 2);
            std::vector<uint8_t> indices(size_t(h.frameWidth * h.frameHeight));
            for (auto& i : indices)
                i = uint8_t(rng() % 8);
            h.indices = indices.data();
            h.indicesWidth = h.frameWidth;
            h.indicesHeight = h.frameHeight;
            composer.addFrame(h);
            ref.add(h);
        }
        ASSERT_EQ(ours, ref.delivered) << "trial " << trial;
    }
}

// Still-image readers (palette and sprite-sheet import) get a GIF's first frame from our reader.
TEST(GifReader, LoadImageFileReadsTheFirstFrame)
{
    registerImageCodecs();
    IntImage viaFiles;
    ASSERT_TRUE(loadImageFile(fixture("bad_indices.gif"), viaFiles));
    ASSERT_EQ(viaFiles.getWidth(), 4);
    ASSERT_EQ(viaFiles.getHeight(), 1);
    const uint8_t expected[16] = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 0, 255};
    EXPECT_EQ(std::memcmp(viaFiles.data8(), expected, 16), 0);
    EXPECT_FALSE(loadImageFile(fixture("huge_screen.gif"), viaFiles));
}

namespace {

// GIF LZW data of the indices (code-size byte, sub-blocks, terminator), written by a plain
// dictionary encoder: a clear code when the table is full, or (clearWhenFull false) no further
// entries, as some encoders do.
std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& indices, int codeSize, bool clearWhenFull)
{
    const int clear = 1 << codeSize, end = clear + 1;
    std::map<std::pair<int, int>, int> table;
    int next = end + 1, width = codeSize + 1;
    std::vector<uint8_t> data;
    uint32_t bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= uint32_t(code) << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8)
            data.push_back(uint8_t(bits));
    };
    put(clear);
    int string = -1;
    for (uint8_t index : indices) {
        if (string < 0) {
            string = index;
            continue;
        }
        const auto found = table.find({string, index});
        if (found != table.end()) {
            string = found->second;
            continue;
        }
        put(string);
        if (next < 4096) {
            table[{string, index}] = next++;
            // The decoder adds each entry a code later, and widens its codes after adding.
            if (next - 1 == (1 << width) && width < 12)
                ++width;
        } else if (clearWhenFull) {
            put(clear);
            table.clear();
            next = end + 1;
            width = codeSize + 1;
        }
        string = index;
    }
    if (string >= 0)
        put(string);
    put(end);
    if (count > 0)
        data.push_back(uint8_t(bits));
    std::vector<uint8_t> out{uint8_t(codeSize)};
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    out.push_back(0);
    return out;
}

void append16(std::vector<uint8_t>& out, int v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

}  // namespace

// Frames of every shape decode to the indices a plain decoder places: interlaced or not, partly or
// wholly off the screen, data that runs short of the frame or past it, strings from one index to
// thousands long (single colours, runs, noise), tables cleared when full or kept full, with and
// without a transparent index. The plain placement works out each frame whole, its interlaced rows
// by the four passes, and clips it to the screen.
TEST(GifReader, FramesMatchAPlainDecodeOnRandomFiles)
{
    std::mt19937 rng(66);
    QTemporaryDir dir;
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        const int sw = 1 + int(rng() % 40), sh = 1 + int(rng() % 40);
        const int codeSize = 2 + int(rng() % 7);
        const int colours = 1 << codeSize;
        std::vector<uint8_t> palette(size_t(colours) * 3);
        for (auto& b : palette)
            b = uint8_t(rng());
        std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
        append16(file, sw);
        append16(file, sh);
        file.push_back(uint8_t(0x80 | (codeSize - 1)));
        file.push_back(0);
        file.push_back(0);
        file.insert(file.end(), palette.begin(), palette.end());
        std::vector<uint32_t> canvas(size_t(sw) * size_t(sh), 0);
        std::vector<std::vector<uint32_t>> expected;
        const int frames = 1 + int(rng() % 3);
        for (int f = 0; f < frames; ++f) {
            const bool big = rng() % 5 == 0;
            const int fw = 1 + int(rng() % (big ? 400 : 60)), fh = 1 + int(rng() % (big ? 400 : 60));
            const int left = int(rng() % uint32_t(sw + 4)), top = int(rng() % uint32_t(sh + 4));
            const bool interlaced = rng() % 2 == 0;
            const int transparent = rng() % 3 == 0 ? int(rng() % uint32_t(colours)) : -1;
            const size_t area = size_t(fw) * size_t(fh);
            const size_t count = rng() % 4 == 0 ? size_t(rng() % (area + 20)) : area;
            std::vector<uint8_t> indices(count);
            const int kind = int(rng() % 3);  // one colour, runs, noise
            const uint8_t colour = uint8_t(rng() % uint32_t(colours));
            for (size_t i = 0; i < count; ++i)
                indices[i] = kind == 0                          ? colour
                             : kind == 1 && i > 0 && rng() % 40 ? indices[i - 1]
                                                                : uint8_t(rng() % uint32_t(colours));
            if (transparent >= 0)
                file.insert(file.end(), {0x21, 0xF9, 4, 0x01, 0, 0, uint8_t(transparent), 0});
            file.push_back(',');
            append16(file, left);
            append16(file, top);
            append16(file, fw);
            append16(file, fh);
            file.push_back(interlaced ? 0x40 : 0);
            const std::vector<uint8_t> data = lzwEncode(indices, codeSize, rng() % 2 == 0);
            file.insert(file.end(), data.begin(), data.end());

            // The frame whole, in picture order; what the data leaves out is the transparent
            // index, else index 0.
            std::vector<int> row;
            if (interlaced) {
                for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                    for (int r = start; r < fh; r += step)
                        row.push_back(r);
            } else {
                for (int r = 0; r < fh; ++r)
                    row.push_back(r);
            }
            std::vector<int> whole(area, transparent >= 0 ? transparent : 0);
            for (size_t i = 0; i < std::min(count, area); ++i)
                whole[size_t(row[i / size_t(fw)]) * size_t(fw) + i % size_t(fw)] = indices[i];
            for (int y = 0; y < fh; ++y)
                for (int x = 0; x < fw; ++x) {
                    const int index = whole[size_t(y) * size_t(fw) + size_t(x)];
                    if (left + x < sw && top + y < sh && index != transparent)
                        canvas[size_t(top + y) * size_t(sw) + size_t(left + x)] = rgba(
                            palette[size_t(index) * 3], palette[size_t(index) * 3 + 1], palette[size_t(index) * 3 + 2]);
                }
            expected.push_back(canvas);
        }
        file.push_back(';');
        const std::string path = dir.path().toStdString() + "/random.gif";
        giftest::writeFile(path, file);
        const Loaded l = load(path);
        EXPECT_EQ(l.problem, GifProblem::None);
        ASSERT_EQ(l.frames.size(), expected.size());
        for (size_t f = 0; f < expected.size(); ++f)
            EXPECT_EQ(l.frames[f], expected[f]) << "frame " << f;
    }
}

// A frame costs the rows the screen keeps, whatever height it declares: interlaced frames of
// 1 x 65535 (and 65535 x 65535) on a 1 x 1 screen read within the file's bytes, the two canvases
// and the one index kept (9 bytes beside the file; the first frame as a picture adds its own 4),
// and are refused a byte short of that.
TEST(GifReader, AFrameHoldsOnlyWhatTheScreenKeeps)
{
    registerImageCodecs();
    QTemporaryDir dir;
    for (const uint32_t width : {1u, 65535u}) {
        SCOPED_TRACE(width);
        const std::string bytes = picture_files::gifOfDots(1, 1, 3, width, 65535, true);
        const std::string path = dir.path().toStdString() + "/tall.gif";
        giftest::writeFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        const int64_t file = int64_t(bytes.size());
        for (const int64_t beside : {9, 8}) {
            ImageReadOptions options;
            options.memoryBytes = file + beside;
            int frames = 0;
            uint32_t pixel = 0;
            const GifProblem problem = loadGifAnimation(
                path.c_str(),
                [&](const uint32_t* p, int, int) {
                    ++frames;
                    pixel = p[0];
                },
                nullptr, options);
            EXPECT_EQ(problem, beside == 9 ? GifProblem::None : GifProblem::TooLarge) << beside;
            EXPECT_EQ(frames, beside == 9 ? 3 : 0) << beside;
            EXPECT_EQ(pixel, beside == 9 ? rgba(255, 255, 255) : 0u);
        }
        for (const int64_t beside : {13, 12}) {
            ImageReadOptions options;
            options.memoryBytes = file + beside;
            IntImage first;
            GifProblem problem = GifProblem::None;
            EXPECT_EQ(loadGifFirstFrame(path, first, &problem, options), beside == 13) << beside;
            EXPECT_EQ(problem, beside == 13 ? GifProblem::None : GifProblem::TooLarge) << beside;
        }
    }
}
