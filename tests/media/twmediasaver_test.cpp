// The video writer: rate table, colour arithmetic, and files checked with ffprobe / ffmpeg.
#include "media/twmediasaverffmpeg.h"

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <QTemporaryDir>
#include "support/command.h"
#include "support/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

// The writer's own diagnostic lines: FFmpeg's (marked "FFmpeg: ") left out.
std::string withoutFfmpegLines(const std::string& text)
{
    // Keeps whole lines, each with its own newline, and drops those that start with "FFmpeg: ", so
    // a test can compare the writer's own diagnostic lines exactly whatever FFmpeg printed around
    // them.
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // With no newline left, the line runs to the end of the text, so a final unterminated line
        // is still kept.
        end = end == std::string::npos ? text.size() : end + 1;
        // compare clamps the length to what remains, so a tail shorter than eight characters
        // simply differs from the prefix and is kept.
        if (text.compare(start, 8, "FFmpeg: ") != 0)
            kept += text.substr(start, end - start);
        start = end;
    }
    return kept;
}

// Reads the whole file as raw bytes so x264's settings text can be searched in it; a file that
// cannot be opened gives an empty string, and any find in it then fails.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every pixel gets the given colour with alpha 255, 8 bits a channel.
IntImage solidImage(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint8_t px[4] = {r, g, b, 255};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel8(x, y, px);
    return img;
}

// The same seed always gives the same picture; alpha is random too, so equal planes from images
// with and without alpha show that alpha is not read.
IntImage noiseImage(int w, int h, unsigned seed)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t px[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            img.setPixel8(x, y, px);
        }
    return img;
}

class MediaSaverFiles : public ::testing::Test {
protected:
    // A file path in the fixture's own temporary folder, which is removed with the fixture, so
    // each test starts from an empty folder.
    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    QTemporaryDir dir;
};

}  // namespace

// ---- Rate table ----

TEST(MediaSaverRates, MeanBitRateAndGopFollowSizeFrameRateAndQuality)
{
    // Worked: 640 x 480 at quality 1 is 307200 x 10 = 3072000; at 0 only g = int(92160.0) = 92160
    // is left. 30000 x 30000 x 10 = 9e9 does not fit in 32 bits, so the rate saturates at
    // UINT32_MAX; 2 x 2 at quality 0 gives int(1.2) = 1. Quality 1.5 acts as 1, while -1 and NaN
    // act as 0.
    struct Case {
        int w, h;
        float quality;
        uint32_t bitRate;
    };
    // (w h 10 - g) q + g with g = int(w h 0.3) and q = quality^1.5.
    // clang-format off
    const Case rates[] = {
        {640, 480, 1.0f, 3072000},   {640, 480, 0.0f, 92160},      {1280, 720, 1.0f, 9216000},
        {1280, 720, 0.25f, 1393920},  // q = 0.125: 8939520 / 8 + 276480
        {640, 360, 1.0f, 2304000},   {2, 2, 0.0f, 1},              {640, 480, 1.5f, 3072000},  // clamped
        {640, 480, -1.0f, 92160},    {640, 480, NAN, 92160},       {30000, 30000, 1.0f, UINT32_MAX},
    };
    // clang-format on
    for (const Case& c : rates)
        EXPECT_EQ(mediaMeanBitRate(c.w, c.h, c.quality), c.bitRate) << c.w << "x" << c.h << " q " << c.quality;

    // Worked: 30 fps at quality 1 gives f4 = int(7.5) = 7, and at 0 it gives f2 = 60. At 0.5 fps
    // f2 = 1 and f4 = 0, so quality 0 still gives 1; at 0.4 fps the result is 0, which leaves the
    // key frame interval to the encoder.
    struct GopCase {
        float fps, quality;
        uint32_t gop;
    };
    // f2 - (f2 - f4) q with f2 = int(2 fps), f4 = int(fps / 4).
    // clang-format off
    const GopCase gops[] = {
        {30.0f, 1.0f, 7}, {30.0f, 0.0f, 60}, {30.0f, 0.25f, 53},  // 60 - 53 / 8
        {4.0f, 1.0f, 1},  {4.0f, 0.0f, 8},   {0.4f, 0.0f, 0},     // below 0.5 fps: encoder default
        {0.5f, 0.0f, 1},  {25.0f, 0.95f, 9},                      // 50 - 44 x 0.92594
    };
    // clang-format on
    for (const GopCase& c : gops)
        EXPECT_EQ(mediaGopSize(c.fps, c.quality), c.gop) << c.fps << " fps q " << c.quality;
}

TEST(MediaSaverRates, WriterComputesTimingFromFrameDuration)
{
    QTemporaryDir dir;
    auto writer = TWMediaSaverFFmpeg::create();
    // 641 x 361 is cut to the even 640 x 360, and the rate is figured on the cut size: 640 x 360 x
    // 10 = 2304000. A frame lasts 10000 / 40000 = 0.25 s, so 4 fps and 2500000 units of 100 ns; at
    // 4 fps and quality 1 the GOP is f4 = int(1.0) = 1.
    ASSERT_TRUE(writer->open(dir.path().toStdString() + "/t.mp4", 641, 361, {10000, 40000}, 0, 44100, 1.0f, 1));
    EXPECT_EQ(writer->frameWidth(), 640);
    EXPECT_EQ(writer->frameHeight(), 360);
    EXPECT_FLOAT_EQ(writer->frameRate(), 4.0f);
    EXPECT_EQ(writer->frameDurationIn100ns(), 2500000u);
    EXPECT_EQ(writer->meanBitRate(), 2304000u);
    EXPECT_EQ(writer->gopSize(), 1u);
    // The frames keep the uncut 641 x 361 size; the writer is expected to crop them itself.
    const IntImage frame = solidImage(641, 361, 10, 20, 30);
    for (int k = 0; k < 3; ++k) {
        // videoTime is the start of the next frame in the duration's own scale: 0, 10000 and 20000
        // over 40000.
        const MediaRational t = writer->videoTime();
        EXPECT_EQ(t.value, int64_t(k) * 10000);
        EXPECT_EQ(t.scale, 40000);
        ASSERT_TRUE(writer->writeVideoFrame(frame));
    }
    EXPECT_TRUE(writer->finish());
}

// ---- Colour arithmetic ----

TEST(MediaSaverColour, PixelPairBytes)
{
    // Expected bytes are in YUY2 order: Y of the first pixel, U, Y of the second pixel, V. White
    // and black land on 235 and 16 with chroma at 128.
    struct Case {
        uint8_t p0[3], p1[3];
        uint8_t expected[4];
    };
    // clang-format off
    const Case cases[] = {
        {{255, 255, 255}, {255, 255, 255}, {235, 128, 235, 128}},
        {{0, 0, 0}, {0, 0, 0}, {16, 128, 16, 128}},
        // Red then blue: Y0 = 0.257 255 + 16 = 81.5, U = 128 - 0.148 255 = 90.3,
        // Y1 = 0.098 255 + 16 = 41.0 (40.99), V = 0.439 255 + 128 = 239.9; chroma from red only.
        {{255, 0, 0}, {0, 0, 255}, {81, 90, 40, 239}},
        // Blue then red: U = 0.439 255 + 128 = 239.9, V = 128 - 0.071 255 = 109.9.
        {{0, 0, 255}, {255, 0, 0}, {40, 239, 81, 109}},
        // Green: Y = 0.504 255 + 16 = 144.5, U = 128 - 0.291 255 = 53.8, V = 128 - 0.368 255 = 34.2.
        {{0, 255, 0}, {0, 255, 0}, {144, 53, 144, 34}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Zeroed first, so a byte the call leaves unwritten shows up as 0 rather than as stack
        // contents.
        uint8_t out[4] = {};
        yuy2FromPixelPair(c.p0, c.p1, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(int(out[i]), int(c.expected[i])) << "byte " << i;
    }
}

TEST(MediaSaverColour, PlanesPadCutAndAverageChromaOfRowPairs)
{
    // 3 x 1 frame into 4 x 2 planes: pair 0 of row 0 is red and white; pair 1 reaches past the
    // frame's width (2p + 1 = 3) and row 1 lies below it, so both are black.
    IntImage frame(3, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    // Red has alpha 0 and white has alpha 7, yet both convert at full strength, because alpha is
    // not applied.
    const uint8_t red[4] = {255, 0, 0, 0}, white[4] = {255, 255, 255, 7}, green[4] = {0, 255, 0, 255};
    frame.setPixel8(0, 0, red);
    frame.setPixel8(1, 0, white);
    frame.setPixel8(2, 0, green);
    // Planes for a 4 x 2 target: two luma rows of four, and one chroma row of two for each of U
    // and V, one sample per pixel pair of each row pair.
    uint8_t y[2][4], u[1][2], v[1][2];
    // Each plane is passed with its stride in bytes, after the target width and height.
    convertFrameToYuv420(frame, 4, 2, &y[0][0], 4, &u[0][0], 2, &v[0][0], 2);
    // The green pixel at x = 2 is lost: its partner at x = 3 lies past the frame's width, so the
    // whole pair is black, Y 16.
    const uint8_t expectY[2][4] = {{81, 235, 16, 16}, {16, 16, 16, 16}};
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(int(y[r][x]), int(expectY[r][x])) << r << "," << x;
    // Red's U 90 with black's 128 -> (90 + 128 + 1) / 2 = 109; V (239 + 128 + 1) / 2 = 184.
    EXPECT_EQ(int(u[0][0]), 109);
    EXPECT_EQ(int(v[0][0]), 184);
    // Pair 1 is black in both rows, so its chroma stays neutral at 128.
    EXPECT_EQ(int(u[0][1]), 128);
    EXPECT_EQ(int(v[0][1]), 128);

    // A larger frame is cut; 16-bit and grey images read through the same pixel access.
    IntImage big(6, 4, IntImage::INT_IMG_MONO, IntImage::INT_IMG_16);
    // Full grey in a 16-bit mono image reads back as white, Y 235, and the 6 x 4 image is cropped
    // to the 4 x 2 planes.
    const uint8_t grey[4] = {255, 255, 255, 255};
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 6; ++x)
            big.setPixel8(x, r, grey);
    convertFrameToYuv420(big, 4, 2, &y[0][0], 4, &u[0][0], 2, &v[0][0], 2);
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(int(y[r][x]), 235);
    // Grey carries no chroma, so U stays 128.
    EXPECT_EQ(int(u[0][1]), 128);
}

TEST(MediaSaverColour, EveryFormatAndThreadCountGivesTheSamePlanes)
{
    // 8-bit RGBA rows are read in place; other formats go through pixel access. The same pixels
    // as 16-bit RGBA and as 8-bit RGB must give the same planes, serially and in parallel.
    const IntImage frame = noiseImage(101, 67, 5);
    // The same pixels are copied through 8-bit pixel access into 16-bit RGBA and into 8-bit RGB;
    // the RGB copy drops the random alpha.
    IntImage wide(101, 67, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_16);
    IntImage rgb(101, 67, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
    for (int y = 0; y < 67; ++y)
        for (int x = 0; x < 101; ++x) {
            uint8_t px[4];
            frame.getPixel8(x, y, px);
            wide.setPixel8(x, y, px);
            rgb.setPixel8(x, y, px);
        }
    // The target is one column and one row smaller than the image, so the crop is used on both
    // axes and both sizes stay even.
    const int w = 100, h = 66;
    auto convert = [&](const IntImage& img) {
        // One buffer holds Y at w x h, then U and V at (w / 2) x (h / 2) each. For 100 x 66 that
        // is 6600 + 1650 + 1650 = 9900 bytes.
        std::vector<uint8_t> out(w * h * 3 / 2);
        convertFrameToYuv420(img, w, h, out.data(), w, out.data() + w * h, w / 2, out.data() + w * h + w * h / 4,
                             w / 2);
        return out;
    };
    // A thread count of 1 gives the reference planes. With the count then set to 0, every image
    // must match them byte for byte.
    setParallelThreadCount(1);
    const std::vector<uint8_t> serial = convert(frame);
    setParallelThreadCount(0);
    EXPECT_EQ(convert(frame), serial);
    EXPECT_EQ(convert(wide), serial);
    EXPECT_EQ(convert(rgb), serial);
    // Spot check against the pixel-pair arithmetic: row 10, pair 7.
    uint8_t p0[4], p1[4], yuy2[4];
    // Pair 7 covers columns 14 and 15, so their luma sits at those offsets in row 10 of the Y
    // plane.
    frame.getPixel8(14, 10, p0);
    frame.getPixel8(15, 10, p1);
    yuy2FromPixelPair(p0, p1, yuy2);
    EXPECT_EQ(serial[10 * w + 14], yuy2[0]);
    EXPECT_EQ(serial[10 * w + 15], yuy2[2]);
}

// ---- Files ----

TEST_F(MediaSaverFiles, EachContainerHoldsMainProfileYuv420AtTheFrameTimes)
{
    struct Case {
        const char* name;
        const char* majorBrand;
    };
    // The container follows the extension regardless of case, so .M4V in capitals still gets the
    // M4V brand.
    const Case cases[] = {{"clip.mov", "qt  "}, {"clip.mp4", "isom"}, {"clip.M4V", "M4V "}};
    const int frames = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        auto writer = TWMediaSaverFFmpeg::create();
        // The odd 641 x 361 comes out as 640 x 360, and 0.25 s a frame shows in ffprobe as a rate
        // of 4/1.
        ASSERT_TRUE(writer->open(file, 641, 361, {10000, 40000}, 0, 44100, 1.0f, 1));
        for (int k = 0; k < frames; ++k)
            ASSERT_TRUE(writer->writeVideoFrame(noiseImage(641, 361, unsigned(k))));
        ASSERT_TRUE(writer->finish());

        // -count_frames makes ffprobe decode the stream, so nb_read_frames counts the frames that
        // really decode, not a number taken from the header.
        auto s = probe(file, "-count_frames -select_streams v:0 -show_entries "
                             "stream=codec_name,profile,pix_fmt,width,height,nb_read_frames,r_frame_rate,"
                             "color_space,color_range:format_tags=major_brand");
        EXPECT_EQ(s["codec_name"], "h264");
        EXPECT_EQ(s["profile"], "Main");
        EXPECT_EQ(s["pix_fmt"], "yuv420p");
        EXPECT_EQ(s["width"], "640");
        EXPECT_EQ(s["height"], "360");
        EXPECT_EQ(s["nb_read_frames"], std::to_string(frames));
        EXPECT_EQ(s["r_frame_rate"], "4/1");
        // smpte170m and tv are the BT.601 matrix and the limited range that the 16 to 235
        // conversion tested above produces.
        EXPECT_EQ(s["color_space"], "smpte170m");
        EXPECT_EQ(s["color_range"], "tv");
        EXPECT_EQ(s["TAG:major_brand"], c.majorBrand);

        // Frame k must be shown at k x 0.25 s, from 0 to 2.0, and the file must last 9 x 0.25 =
        // 2.25 s.
        const auto times = probeList(file, "-select_streams v:0 -show_entries frame=best_effort_timestamp_time");
        ASSERT_EQ(times.size(), size_t(frames));
        for (int k = 0; k < frames; ++k)
            EXPECT_NEAR(std::atof(times[k].c_str()), k * 0.25, 1e-6) << "frame " << k;
        const auto duration = probe(file, "-show_entries format=duration");
        EXPECT_NEAR(std::atof(duration.at("duration").c_str()), frames * 0.25, 1e-3);
    }
}

TEST_F(MediaSaverFiles, EncoderGetsBitRateAndKeyFramesComeAtMostAGopApart)
{
    // x264 records its settings as text in the stream, which shows what reached the encoder.
    struct Case {
        MediaRational duration;
        float quality;
        const char* keyint;
        const char* bitrate;
        int maxKeyDistance;
    };
    // clang-format off
    const Case cases[] = {
        // x264 shows kbit/s: 160 x 120 x 10 = 192000 bit/s; int(160 x 120 x 0.3) = 5760 bit/s.
        {{1000, 30000}, 1.0f, "keyint=7 ", "bitrate=192 ", 7},
        {{1000, 30000}, 0.0f, "keyint=60 ", "bitrate=5 ", 60},
        {{10000, 4000}, 0.0f, "keyint=250 ", "bitrate=5 ", 250},  // 0.4 fps: x264's default
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyint);
        const std::string file = path("gop.mp4");
        auto writer = TWMediaSaverFFmpeg::create();
        // 1000 / 30000 s a frame is 30 fps, giving keyint 7 at quality 1 and 60 at quality 0.
        // 10000 / 4000 s is 0.4 fps, below the cutoff, so x264 keeps its own 250.
        ASSERT_TRUE(writer->open(file, 160, 120, c.duration, 0, 44100, c.quality, 1));
        const int frames = 40;
        for (int k = 0; k < frames; ++k)
            ASSERT_TRUE(writer->writeVideoFrame(noiseImage(160, 120, unsigned(k % 3))));
        ASSERT_TRUE(writer->finish());
        const std::string bytes = fileBytes(file);
        // The trailing space in each searched string keeps "keyint=7" from matching "keyint=70"
        // and the like.
        EXPECT_NE(bytes.find(c.keyint), std::string::npos);
        EXPECT_NE(bytes.find(c.bitrate), std::string::npos);

        const auto flags = probeList(file, "-select_streams v:0 -show_entries frame=key_frame");
        ASSERT_EQ(flags.size(), size_t(frames));
        // last starts at -1, so a key frame at frame 0 counts as distance 1. The check after the
        // loop also bounds the run after the final key frame.
        int last = -1;
        for (int k = 0; k < frames; ++k)
            if (flags[k] == "1") {
                EXPECT_LE(k - last, c.maxKeyDistance) << "frame " << k;
                last = k;
            }
        EXPECT_LE(frames - last, c.maxKeyDistance);
    }
    // 64 x 48 at quality 0: int(64 x 48 x 0.3) = 921 bit/s, less than x264 can be given (its rate
    // is in whole kbit/s); the export still opens, at the smallest rate the encoder takes.
    const std::string small = path("small.mp4");
    auto writer = TWMediaSaverFFmpeg::create();
    // 921 bit/s rounds below 1 kbit/s, yet open must succeed and x264 must record a rate of 1.
    ASSERT_TRUE(writer->open(small, 64, 48, MediaRational{1000, 30000}, 0, 44100, 0.0f, 1));
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(writer->writeVideoFrame(noiseImage(64, 48, unsigned(k))));
    ASSERT_TRUE(writer->finish());
    EXPECT_NE(fileBytes(small).find("bitrate=1 "), std::string::npos);
}

TEST_F(MediaSaverFiles, SolidColoursDecodeBackWithinAFewLevels)
{
    const uint8_t colours[][3] = {{255, 255, 255}, {0, 0, 0},       {255, 0, 0},    {0, 255, 0},
                                  {0, 0, 255},     {128, 128, 128}, {200, 100, 50}, {30, 180, 220}};
    // 8 colours, each written as 3 identical frames, make 24 frames at 30 fps.
    const int n = int(std::size(colours));
    const int w = 96, h = 64;
    const std::string file = path("colours.mov");
    auto writer = TWMediaSaverFFmpeg::create();
    ASSERT_TRUE(writer->open(file, w, h, {1000, 30000}, 0, 44100, 1.0f, 1));
    for (int k = 0; k < n; ++k)
        for (int repeat = 0; repeat < 3; ++repeat)
            ASSERT_TRUE(writer->writeVideoFrame(solidImage(w, h, colours[k][0], colours[k][1], colours[k][2])));
    ASSERT_TRUE(writer->finish());

    // ffmpeg writes all decoded frames back to back to standard output as packed RGB, 3 bytes a
    // pixel.
    const std::string rgb = runCommand("ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 -");
    // 8 colours x 3 copies x 96 x 64 pixels x 3 bytes = 442368 bytes, so every frame must decode.
    ASSERT_EQ(rgb.size(), size_t(n * 3 * w * h * 3));
    // The conversion truncates every sample, so levels come back up to about 5 low; a wrong
    // matrix or range tag would move saturated colours by 20 levels and more.
    for (int k = 0; k < n; ++k) {
        // The middle copy of each colour, its centre pixel.
        const size_t at = (size_t(k * 3 + 1) * w * h + size_t(h / 2) * w + w / 2) * 3;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(uint8_t(rgb[at + ch])), int(colours[k][ch]), 6) << "colour " << k << " channel " << ch;
    }
}

TEST_F(MediaSaverFiles, InterleavedToneIsAac44100Stereo)
{
    const std::string file = path("tone.mp4");
    auto writer = TWMediaSaverFFmpeg::create();
    // Audio mode 1 adds a 44100 Hz stream. 1000 / 25000 s a frame is 25 fps, so 25 frames make one
    // second.
    ASSERT_TRUE(writer->open(file, 64, 48, {1000, 25000}, 1, 44100, 0.5f, 1));
    const IntImage frame = solidImage(64, 48, 40, 80, 120);
    int frames = 0;
    int64_t sampleFrames = 0;
    // One second of a 440 Hz tone in chunks of 1000 sample frames, interleaved with video.
    while (frames < 25 || sampleFrames < 44100) {
        // Video goes in while the audio is ahead of it, and an audio chunk goes in otherwise, so
        // the two clocks stay within a chunk or a frame of each other.
        if (writer->isAudioLeading() && frames < 25) {
            ASSERT_TRUE(writer->writeVideoFrame(frame));
            ++frames;
        } else {
            std::vector<int32_t> chunk;
            for (int i = 0; i < 1000; ++i, ++sampleFrames) {
                const int16_t s =
                    int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * double(sampleFrames) / 44100.0)));
                // The left sample has bits 16 to 30 forced on; the decoded level checked below
                // holds only if the writer uses the low 16 bits alone.
                chunk.push_back(int32_t(s) | int32_t(0x7FFF0000));  // high bits are not the sample
                // The right channel is the inverted tone as a plain value.
                chunk.push_back(-int32_t(s));
            }
            ASSERT_TRUE(writer->writeAudio(chunk));
        }
    }
    const MediaRational at = writer->audioTime();
    // Chunks hold 1000 sample frames, so the 45th passes 44100 and the audio ends at 45000 / 44100
    // s.
    EXPECT_EQ(at.value, 45000);
    EXPECT_EQ(at.scale, 44100);
    ASSERT_TRUE(writer->finish());

    auto a =
        probe(file, "-count_frames -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,duration");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_NEAR(std::atof(a["duration"].c_str()), 45000.0 / 44100.0, 0.03);
    auto v = probe(file, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");
    EXPECT_EQ(v["nb_read_frames"], "25");

    // The decoded left channel is the tone: its level stays near 12000 / sqrt(2) in RMS.
    const std::string pcm = runCommand("ffmpeg -v error -i '" + file + "' -map 0:a -f s16le -ac 2 -");
    ASSERT_GT(pcm.size(), size_t(44100 * 4 / 2));
    double sum = 0;
    const int16_t* p = reinterpret_cast<const int16_t*>(pcm.data());
    const size_t count = 20000;
    // 20000 left samples starting at sample frame 4000, clear of the stream's start. A sine of
    // peak 12000 has an RMS of 12000 / sqrt(2), about 8485, and 1200 either way is allowed.
    for (size_t i = 0; i < count; ++i)
        sum += double(p[(i + 4000) * 2]) * double(p[(i + 4000) * 2]);
    EXPECT_NEAR(std::sqrt(sum / double(count)), 12000.0 / std::sqrt(2.0), 12000.0 * 0.1);
}

TEST_F(MediaSaverFiles, AudioOffWritesNoAudio)
{
    const std::string file = path("silent.mov");
    auto writer = TWMediaSaverFFmpeg::create();
    ASSERT_TRUE(writer->open(file, 32, 32, {1000, 30000}, 0, 44100, 1.0f, 1));
    // With audio off, writing samples succeeds but they are dropped, and the audio clock does not
    // move.
    EXPECT_TRUE(writer->writeAudio({1, 2, 3, 4}));
    EXPECT_EQ(writer->audioTime().value, 0);
    ASSERT_TRUE(writer->writeVideoFrame(solidImage(32, 32, 1, 2, 3)));
    ASSERT_TRUE(writer->finish());
    // The file must have no audio stream at all and exactly one video stream.
    EXPECT_TRUE(probeList(file, "-select_streams a -show_entries stream=index").empty());
    EXPECT_EQ(probeList(file, "-select_streams v -show_entries stream=index").size(), 1u);
}

TEST_F(MediaSaverFiles, OpeningFailsCleanly)
{
    struct Case {
        const char* what;
        std::string file;
        int width, height;
        MediaRational duration;
        int audioMode, sampleRate, format;
    };
    const Case cases[] = {
        {"unwritable folder", "/nonexistent-folder/x.mp4", 64, 64, {1000, 30000}, 0, 44100, 1},
        {"folder as file", dir.path().toStdString(), 64, 64, {1000, 30000}, 0, 44100, 1},
        {"unknown extension", path("x.avi"), 64, 64, {1000, 30000}, 0, 44100, 1},
        {"no extension", path("x"), 64, 64, {1000, 30000}, 0, 44100, 1},
        {"WMV3", path("x.mp4"), 64, 64, {1000, 30000}, 0, 44100, 3},
        {"zero frame duration", path("x.mp4"), 64, 64, {0, 30000}, 0, 44100, 1},
        {"zero scale", path("x.mp4"), 64, 64, {1000, 0}, 0, 44100, 1},
        {"one pixel wide", path("x.mp4"), 1, 64, {1000, 30000}, 0, 44100, 1},
        {"negative height", path("x.mp4"), 64, -4, {1000, 30000}, 0, 44100, 1},
        {"sample rate AAC lacks", path("x.mp4"), 64, 64, {1000, 30000}, 1, 12345, 1},
        {"absurd size", path("x.mp4"), 1 << 30, 1 << 30, {1000, 30000}, 0, 44100, 1},
    };
    // Every bad case must fail to open and print only the one line. Frames must then be refused,
    // finish must still return true, and no x.mp4 may be left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto writer = TWMediaSaverFFmpeg::create();
        // The writer's printed lines are collected while said lives, and FFmpeg's own lines are
        // stripped before comparing.
        CollectDiagnostics said;
        const bool opened =
            writer->open(c.file, c.width, c.height, c.duration, c.audioMode, c.sampleRate, 1.0f, c.format);
        const std::string printed = withoutFfmpegLines(said.text());
        EXPECT_FALSE(opened);
        EXPECT_EQ(printed, "could not initialize sink writer...\n");
        EXPECT_FALSE(writer->writeVideoFrame(solidImage(4, 4, 0, 0, 0)));
        EXPECT_TRUE(writer->finish());
        // Checked after every case, including those that name other files, so a failed open never
        // leaves x.mp4 in the folder.
        EXPECT_FALSE(fileExists(path("x.mp4")));
    }
    // Audio on a writer that never opened is a failure with its own line.
    auto writer = TWMediaSaverFFmpeg::create();
    // .avi is not among the listed extensions, so this open fails even with audio requested.
    ASSERT_FALSE(writer->open(path("y.avi"), 64, 64, {1000, 30000}, 1, 44100, 1.0f, 1));
    CollectDiagnostics said;
    // A fresh collector starts after the failed open, so only the line from writeAudio is
    // compared.
    EXPECT_FALSE(writer->writeAudio({1, 2}));
    EXPECT_EQ(withoutFfmpegLines(said.text()), "writing audio failed\n");
}

TEST_F(MediaSaverFiles, DestroyingWithoutFinishLeavesAPlayableFile)
{
    const std::string file = path("dropped.m4v");
    {
        auto writer = TWMediaSaverFFmpeg::create();
        // The audio runs at 48000 Hz, and one frame lasts 1 / 30 s.
        ASSERT_TRUE(writer->open(file, 80, 60, {1000, 30000}, 1, 48000, 1.0f, 1));
        for (int k = 0; k < 5; ++k) {
            ASSERT_TRUE(writer->writeVideoFrame(noiseImage(80, 60, unsigned(k))));
            // 2 x 1600 values are 1600 stereo sample frames, which is 1 / 30 s at 48000 Hz and
            // matches one video frame.
            ASSERT_TRUE(writer->writeAudio(std::vector<int32_t>(2 * 1600, 100)));
        }
    }
    // The writer was destroyed without finish, yet the file still decodes all 5 frames and has its
    // 48000 Hz audio stream.
    auto s = probe(file, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");
    EXPECT_EQ(s["nb_read_frames"], "5");
    auto a = probe(file, "-select_streams a:0 -show_entries stream=sample_rate");
    EXPECT_EQ(a["sample_rate"], "48000");
}

TEST_F(MediaSaverFiles, RecordsFromItsOwnThreadWhileTheMainThreadRunsRowLoops)
{
    // The time-lapse recorder drives the writer from a thread of its own.
    const std::string file = path("thread.mp4");
    // Written only by the recorder thread and read after join, which orders the two accesses.
    bool finished = false;
    std::thread recorder([&] {
        auto writer = TWMediaSaverFFmpeg::create();
        // On any failure the thread returns early and finished stays false, so the assertion after
        // join catches it.
        if (!writer->open(file, 96, 64, {1000, 30000}, 0, 44100, 0.95f, 1))
            return;
        for (int k = 0; k < 12; ++k)
            if (!writer->writeVideoFrame(noiseImage(96, 64, unsigned(k))))
                return;
        // The video stream is ended before finish is called.
        writer->endVideo();
        finished = writer->finish();
    });
    std::vector<uint8_t> planes(96 * 64 * 3 / 2);
    const IntImage busy = noiseImage(96, 64, 99);
    // Fifty conversions on the main thread overlap the recorder's encoding, and both must still
    // give correct results.
    for (int i = 0; i < 50; ++i)
        convertFrameToYuv420(busy, 96, 64, planes.data(), 96, planes.data() + 96 * 64, 48,
                             planes.data() + 96 * 64 * 5 / 4, 48);
    recorder.join();
    ASSERT_TRUE(finished);
    auto s = probe(file, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");
    EXPECT_EQ(s["nb_read_frames"], "12");
}

TEST_F(MediaSaverFiles, OpeningAgainRemovesTheUnfinishedFile)
{
    const std::string first = path("first.mp4"), second = path("second.mp4");
    auto writer = TWMediaSaverFFmpeg::create();
    // The first file is opened and given one frame but never finished.
    ASSERT_TRUE(writer->open(first, 32, 32, {1000, 30000}, 0, 44100, 1.0f, 1));
    ASSERT_TRUE(writer->writeVideoFrame(solidImage(32, 32, 9, 9, 9)));
    // Opening again deletes the unfinished first file and restarts the video clock at 0.
    ASSERT_TRUE(writer->open(second, 32, 32, {1000, 30000}, 0, 44100, 1.0f, 1));
    EXPECT_FALSE(fileExists(first));
    EXPECT_EQ(writer->videoTime().value, 0);
    ASSERT_TRUE(writer->writeVideoFrame(solidImage(32, 32, 9, 9, 9)));
    ASSERT_TRUE(writer->finish());
    EXPECT_TRUE(writer->finish());  // nothing open any more
    auto s = probe(second, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");
    EXPECT_EQ(s["nb_read_frames"], "1");
}

TEST(MediaSaverBase, LeadingAndFormats)
{
    auto writer = TWMediaSaverFFmpeg::create();
    QTemporaryDir dir;
    // A frame lasts 1 / 10 s, so 4410 sample frames at 44100 Hz match one frame.
    ASSERT_TRUE(writer->open(dir.path().toStdString() + "/l.mov", 16, 16, {1, 10}, 1, 44100, 1.0f, 1));
    // Both at 0: the audio leads (>=), the video does not.
    EXPECT_TRUE(writer->isAudioLeading());
    EXPECT_FALSE(writer->isVideoLeading());
    ASSERT_TRUE(writer->writeVideoFrame(solidImage(16, 16, 0, 0, 0)));  // video at 0.1 s
    EXPECT_TRUE(writer->isVideoLeading());
    EXPECT_FALSE(writer->isAudioLeading());
    ASSERT_TRUE(writer->writeAudio(std::vector<int32_t>(2 * 4410, 0)));  // audio at 0.1 s
    EXPECT_TRUE(writer->isAudioLeading());
    EXPECT_FALSE(writer->isVideoLeading());
    writer->endVideo();
    writer->endAudio();
    EXPECT_TRUE(writer->finish());

    std::vector<std::string> extensions, names;
    std::vector<MediaFormatInfo> infos;
    // With null pointers for names and infos, only the extensions are filled.
    writer->listFormats(&extensions, nullptr, nullptr);
    EXPECT_EQ(extensions, (std::vector<std::string>{"mov", "m4v", "mp4"}));
    // The second call appends to the vectors it is given: extensions now holds the three names
    // twice, 6 in all, while names, empty before, holds three.
    writer->listFormats(&extensions, &names, &infos);
    EXPECT_EQ(extensions.size(), 6u);
    EXPECT_EQ(names, (std::vector<std::string>{"h.264 (mov)", "h.264 (m4v)", "h.264 (mp4)"}));
    ASSERT_EQ(infos.size(), 3u);
    for (const MediaFormatInfo& info : infos) {
        EXPECT_TRUE(info.hasVideo);
        EXPECT_EQ(info.bitsPerChannel, 8);
        EXPECT_EQ(info.format, 1);
    }
}

// x264 writes its settings into the stream: "subme" tells the preset apart (ultrafast 0,
// veryfast 2, medium 7, placebo 11).
TEST_F(MediaSaverFiles, PresetReachesTheEncoderAndUnknownNamesAreRefused)
{
    // The subme value found in the stream tells which preset reached x264.
    struct Case {
        const char* preset;  // nullptr: never set
        bool accepted;
        const char* subme;
    };
    // clang-format off
    const Case cases[] = {
        {nullptr, true, "subme=7 "},         {"veryfast", true, "subme=2 "}, {"ultrafast", true, "subme=0 "},
        {"VeryFast", false, "subme=7 "},     {"", false, "subme=7 "},        {"fastest", false, "subme=7 "},
        {"medium ", false, "subme=7 "},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset ? c.preset : "(default)");
        const std::string file = path("preset" + std::to_string(n++) + ".mp4");
        auto writer = TWMediaSaverFFmpeg::create();
        // The preset is set before open. A refused name leaves medium in place, which writes
        // subme=7 just as the default does.
        if (c.preset) {
            EXPECT_EQ(writer->setPreset(c.preset), c.accepted);
        }
        // presetName gives the accepted name, or medium when none was set or the name was refused.
        EXPECT_EQ(writer->presetName(), c.accepted && c.preset ? std::string(c.preset) : std::string("medium"));
        ASSERT_TRUE(writer->open(file, 64, 48, {1000, 30000}, 0, 44100, 0.9f, 1));
        for (int k = 0; k < 12; ++k)
            ASSERT_TRUE(writer->writeVideoFrame(noiseImage(64, 48, unsigned(k))));
        ASSERT_TRUE(writer->finish());
        EXPECT_NE(fileBytes(file).find(c.subme), std::string::npos);
        // Playable to the end: every frame decodes without an error.
        auto v = probe(file, "-count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames");
        EXPECT_EQ(v["codec_name"], "h264");
        EXPECT_EQ(v["nb_read_frames"], "12");
        // -f null decodes every frame and -v error prints only errors, so any output at all means
        // a frame failed to decode.
        EXPECT_EQ(runCommand("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");
    }
    // A refused name keeps the preset set before.
    auto writer = TWMediaSaverFFmpeg::create();
    // fast is accepted, turbo is refused, and fast remains the preset.
    ASSERT_TRUE(writer->setPreset("fast"));
    EXPECT_FALSE(writer->setPreset("turbo"));
    EXPECT_EQ(writer->presetName(), "fast");
}
