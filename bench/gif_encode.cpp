// Animated GIF encoding: GifEncoder against ImageMagick and ffmpeg (per-frame palettes) on 100
// frames of 512 x 512, pixel art (at most 255 colours a frame) and a gradient with a moving
// sprite (thousands of colours). Reports time, file size and per-frame PSNR of the frames as
// ffmpeg decodes them, against the source.
//
// Run from any folder; it works in a temporary folder. The external encoders' times include
// reading the 100 PNG frames, which ours does not need.

#include "media/gifencoder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 512;
constexpr int kFrames = 100;
using Frame = std::vector<uint8_t>;

// Packs 0xRRGGBB into R, G, B bytes with alpha 255: 0x123456 becomes 0x12, 0x34, 0x56, 255. Points
// outside the square are dropped, so callers need not clip.
void put(Frame& f, int x, int y, uint32_t rgb)
{
    if (x < 0 || y < 0 || x >= kSide || y >= kSide)
        return;
    uint8_t* p = f.data() + (size_t(y) * kSide + size_t(x)) * 4;
    p[0] = uint8_t(rgb >> 16);
    p[1] = uint8_t(rgb >> 8);
    p[2] = uint8_t(rgb);
    p[3] = 255;
}

// Scrolling tiles of 48 colours and 8 sprites of 16 colours each.
std::vector<Frame> pixelArtFrames()
{
    // Seed 1 makes the tile colours, sprite colours and tile map the same on every run.
    std::mt19937 rng(1);
    std::vector<uint32_t> tiles(48), sprite(16 * 8);
    for (auto& c : tiles)
        c = rng() & 0xFFFFFF;
    for (auto& c : sprite)
        c = rng() & 0xFFFFFF;
    // A 64 x 64 map of six tile kinds; indices wrap modulo 64, so the 16-pixel tiles repeat every
    // 1024 pixels.
    std::vector<uint8_t> tileMap(64 * 64);
    for (auto& t : tileMap)
        t = uint8_t(rng() % 6);
    std::vector<Frame> frames;
    for (int n = 0; n < kFrames; ++n) {
        Frame f(size_t(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // Adding 2n scrolls the tiles 2 pixels a frame: frame 99 is shifted by 198 pixels.
                const int sx = x + n * 2;
                const int tile = tileMap[size_t((y / 16) % 64) * 64 + size_t((sx / 16) % 64)];
                // Shade 0 is a 2-pixel border at each tile's left and top; the rest is split
                // diagonally between shades 1 and 2.
                const int shade = ((sx % 16) < 2 || (y % 16) < 2) ? 0 : ((sx + y) % 16 < 8 ? 1 : 2);
                put(f, x, y, tiles[size_t(tile * 8 + shade)]);
            }
        for (int s = 0; s < 8; ++s) {
            // Offsets are taken modulo 480, so a 32 x 32 sprite box ends by pixel 510 and stays
            // inside the frame; each sprite moves at its own speed.
            const int ox = (s * 61 + n * (3 + s)) % (kSide - 32);
            const int oy = (s * 97 + n * (5 - s % 3)) % (kSide - 32);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const int dx = x - 16;
                    const int dy = y - 16;
                    // Only points within about 14.8 pixels of the box centre (squared distance
                    // under 220) are drawn, giving a disc.
                    if (dx * dx + dy * dy < 220)
                        put(f, ox + x, oy + y, sprite[size_t(s * 16 + ((x / 4 + y / 4) % 16))]);
                }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// A smooth gradient that shifts slowly, with a shaded ball moving over it.
std::vector<Frame> gradientFrames()
{
    std::vector<Frame> frames;
    for (int n = 0; n < kFrames; ++n) {
        Frame f(size_t(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const int r = x / 2;
                const int g = y / 2;
                // Red and green follow x and y; blue runs along the diagonal and shifts with n: at
                // x = y = 0 and n = 10, b = 10.
                const int b = (x + y + n * 4) / 4 % 256;
                put(f, x, y, uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
            }
        // 0.0628 rad a frame is about one full turn over the 100 frames, on a circle of radius 180
        // around the centre.
        const double cx = 256 + 180 * std::cos(n * 0.0628);
        const double cy = 256 + 180 * std::sin(n * 0.0628);
        for (int y = -40; y <= 40; ++y)
            for (int x = -40; x <= 40; ++x) {
                const double d = std::sqrt(double(x * x + y * y));
                if (d > 40)
                    continue;
                // Brightness falls from 255 at the centre to 255 * (1 - 40/48), about 42, at the
                // rim.
                const int light = int(255 * (1.0 - d / 48.0));
                put(f, int(cx) + x, int(cy) + y,
                    uint32_t(light) << 16 | uint32_t(light / 3) << 8 | uint32_t(light / 5));
            }
        frames.push_back(std::move(f));
    }
    return frames;
}

const std::vector<Frame>& frameSet(int set)
{
    // Both sets are built once, on the first call, and shared by every benchmark; any set other
    // than 0 returns the gradient.
    static const std::vector<Frame> art = pixelArtFrames();
    static const std::vector<Frame> gradient = gradientFrames();
    return set == 0 ? art : gradient;
}

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

std::string work(const std::string& name)
{
    return workDir().path().toStdString() + "/" + name;
}

// The frames as PNG files for the external encoders, written once per set.
void writePngs(int set)
{
    // One flag per set, so set must be 0 or 1.
    static bool written[2] = {false, false};
    if (written[set])
        return;
    QDir().mkpath(QString::fromStdString(work("set" + std::to_string(set))));
    const std::vector<Frame>& frames = frameSet(set);
    for (int n = 0; n < kFrames; ++n) {
        // This QImage uses the frame's buffer in place, with a row stride of kSide * 4 bytes.
        QImage img(frames[size_t(n)].data(), kSide, kSide, kSide * 4, QImage::Format_RGBA8888);
        char name[64];
        // Three-digit names (f000 to f099) keep the shell glob f*.png and ffmpeg's f%03d pattern
        // in frame order.
        std::snprintf(name, sizeof(name), "set%d/f%03d.png", set, n);
        img.save(QString::fromStdString(work(name)));
    }
    written[set] = true;
}

long fileSize(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Per-frame PSNR (RGB, 8 bits) of the GIF as ffmpeg decodes it; mean and minimum.
void measureQuality(benchmark::State& state, const std::string& gif, int set)
{
    // ffmpeg writes raw RGBA frames to a pipe; -vsync passthrough keeps one output frame for each
    // GIF frame rather than padding to a frame rate.
    const std::string cmd =
        "ffmpeg -v error -i '" + gif + "' -vsync passthrough -f rawvideo -pix_fmt rgba - 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<uint8_t> frame(size_t(kSide) * kSide * 4);
    double sum = 0;
    double minimum = 1e9;
    int frames = 0;
    const std::vector<Frame>& source = frameSet(set);
    // Reading stops after kFrames frames, at the first short read, or at once if popen failed; the
    // frames counter shows how many were compared.
    while (p != nullptr && frames < kFrames && std::fread(frame.data(), 1, frame.size(), p) == frame.size()) {
        double se = 0;
        const Frame& s = source[size_t(frames)];
        for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
            for (int c = 0; c < 3; ++c) {
                const double d = double(frame[i * 4 + size_t(c)]) - double(s[i * 4 + size_t(c)]);
                se += d * d;
            }
        // Only the RGB channels count. An error of 1 in every channel gives MSE 1, or 48.13 dB;
        // identical frames get 99 in place of infinity.
        const double mse = se / (double(kSide) * kSide * 3);
        const double q = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
        sum += q;
        minimum = std::min(minimum, q);
        ++frames;
    }
    if (p != nullptr)
        pclose(p);
    state.counters["frames"] = frames;
    state.counters["psnr_mean_dB"] = frames ? sum / frames : 0;
    state.counters["psnr_min_dB"] = frames ? minimum : 0;
    // A missing file gives -1 bytes, shown as a small negative size.
    state.counters["size_KiB"] = double(fileSize(gif)) / 1024.0;
}

void BM_GifEncoder(benchmark::State& state)
{
    const int set = int(state.range(0));
    const std::vector<Frame>& frames = frameSet(set);
    const std::string out = work("ours" + std::to_string(set) + ".gif");
    // Each iteration creates a fresh encoder that writes the same file again; the quality check
    // after the loop is not timed.
    for (auto _ : state) {
        GifEncoder e;
        e.begin(out.c_str(), kSide, kSide, 4);
        for (const Frame& f : frames)
            e.addFrame(f.data(), kSide, kSide, 4);
        if (!e.end())
            state.SkipWithError("write failed");
    }
    measureQuality(state, out, set);
}

void runExternal(benchmark::State& state, const std::string& command, const std::string& out, int set)
{
    // The PNGs are written before the timed loop, so the times include only the external tool
    // reading them.
    writePngs(set);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("external encoder failed");
    }
    measureQuality(state, out, set);
}

void BM_ImageMagick(benchmark::State& state)
{
    const int set = int(state.range(0));
    const std::string dir = work("set" + std::to_string(set));
    const std::string out = work("magick" + std::to_string(set) + ".gif");
    // ImageMagick's -delay counts hundredths of a second, so 4 matches the 25 frames a second
    // given to ffmpeg.
    runExternal(state, "convert -delay 4 -loop 0 '" + dir + "'/f*.png '" + out + "'", out, set);
}

void BM_FfmpegPerFramePalette(benchmark::State& state)
{
    const int set = int(state.range(0));
    const std::string dir = work("set" + std::to_string(set));
    const std::string out = work("ffmpeg" + std::to_string(set) + ".gif");
    // palettegen with stats_mode=single builds a palette for each frame, and paletteuse with new=1
    // applies each frame its own palette.
    runExternal(state,
                "ffmpeg -v error -y -framerate 25 -i '" + dir +
                    "/f%03d.png' -lavfi "
                    "'split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1' '" +
                    out + "'",
                out, set);
}

// Argument: 0 pixel art, 1 gradient with sprite.
BENCHMARK(BM_GifEncoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The external encoders run once each, against three iterations for GifEncoder.
BENCHMARK(BM_ImageMagick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FfmpegPerFramePalette)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
