// 300 RGBA frames of 1280x720 through TWMediaSaverFFmpeg, beside the ffmpeg command line with
// libx264 at the writer's own bit rate and GOP size on the same frames and the same x264 preset
// (x264's default, "medium"). Each run reports the file size and the PSNR and SSIM of the
// decoded video against the source frames (ffmpeg's psnr and ssim filters, in RGB).
//
// Needs the ffmpeg program on PATH. Work files go to $TMPDIR (or /tmp)/tg_video_bench.
#include "media/twmediasaverffmpeg.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "support/command.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 300;
const MediaRational kFrameDuration{1000, 30000};
constexpr float kQuality = 1.0f;

std::string workDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tg_video_bench";
    mkdir(dir.c_str(), 0700);
    return dir;
}

// Pixel-art-like animation: 8x8 cells of a scrolling pattern over a gradient, with moving
// sprites, so that motion search and rate control have real work.
void drawFrame(IntImage& img, int k)
{
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = img.data + size_t(y) * kWidth * 4;
        for (int x = 0; x < kWidth; ++x) {
            const int cx = (x + 3 * k) / 8, cy = (y + k) / 8;
            const unsigned h = unsigned(cx * 73856093) ^ unsigned(cy * 19349663);
            uint8_t r = uint8_t(40 + x * 120 / kWidth), g = uint8_t(60 + y * 100 / kHeight), b = 140;
            if ((h >> 7) % 5 == 0) {
                r = uint8_t(h);
                g = uint8_t(h >> 8);
                b = uint8_t(h >> 16);
            }
            for (int s = 0; s < 6; ++s) {
                const int sx = (s * 211 + k * (4 + s)) % kWidth, sy = (s * 97 + k * (2 + s % 3)) % kHeight;
                if (x >= sx && x < sx + 64 && y >= sy && y < sy + 64 && ((x - sx) / 8 + (y - sy) / 8) % 2 == 0) {
                    r = uint8_t(255 - s * 30);
                    g = uint8_t(s * 40);
                    b = 30;
                }
            }
            row[x * 4 + 0] = r;
            row[x * 4 + 1] = g;
            row[x * 4 + 2] = b;
            row[x * 4 + 3] = 255;
        }
    }
}

struct Source {
    std::vector<IntImage> frames;
    std::string rawPath;
};

const Source& source()
{
    static Source s = [] {
        Source out;
        out.rawPath = workDir() + "/frames.rgba";
        std::ofstream raw(out.rawPath, std::ios::binary | std::ios::trunc);
        out.frames.reserve(kFrames);
        for (int k = 0; k < kFrames; ++k) {
            out.frames.emplace_back(kWidth, kHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            drawFrame(out.frames.back(), k);
            raw.write(reinterpret_cast<const char*>(out.frames.back().data), std::streamsize(kWidth) * kHeight * 4);
        }
        return out;
    }();
    return s;
}

double valueAfter(const std::string& text, const std::string& key)
{
    const size_t at = text.rfind(key);
    return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + key.size(), nullptr);
}

// PSNR and SSIM (in RGB) of a video against the source frames; inputOptions describe it.
void reportQuality(benchmark::State& state, const std::string& inputOptions, const std::string& prefix)
{
    const std::string log = runCommand(
        "ffmpeg -hide_banner -nostats " + inputOptions + " -f rawvideo -pix_fmt rgba -s 1280x720 -r 30 -i '"
        + source().rawPath
        + "' -lavfi \"[0:v]format=gbrp,split[a1][a2];[1:v]format=gbrp,split[b1][b2];[a1][b1]psnr;[a2][b2]ssim\" "
          "-f null - 2>&1");
    state.counters[prefix + "psnr_dB"] = valueAfter(log, "average:");
    state.counters[prefix + "ssim"] = valueAfter(log, "All:");
}

void reportFile(benchmark::State& state, const std::string& encoded)
{
    struct stat st;
    state.counters["bytes"] = stat(encoded.c_str(), &st) == 0 ? double(st.st_size) : 0.0;
    reportQuality(state, "-i '" + encoded + "'", "");
}

// Argument: threads of the row-parallel colour conversion (0 = all, as the program runs it;
// 1 = the calling thread only, to show what the fork and join cost next to x264's own threads).
void BM_TWMediaSaver(benchmark::State& state)
{
    const Source& src = source();
    const std::string out = workDir() + "/writer.mp4";
    setParallelThreadCount(int(state.range(0)));
    for (auto _ : state) {
        auto writer = TWMediaSaverFFmpeg::create();
        if (!writer->open(out, kWidth, kHeight, kFrameDuration, 0, 44100, kQuality, 1)) {
            state.SkipWithError("open failed");
            return;
        }
        for (const IntImage& frame : src.frames)
            writer->writeVideoFrame(frame);
        if (!writer->finish()) {
            state.SkipWithError("finish failed");
            return;
        }
    }
    setParallelThreadCount(0);
    reportFile(state, out);
    state.counters["frames_per_s"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FfmpegCommandLine(benchmark::State& state)
{
    const Source& src = source();
    const std::string out = workDir() + "/cli.mp4";
    const std::string command =
        "ffmpeg -y -v error -f rawvideo -pix_fmt rgba -s 1280x720 -r 30 -i '" + src.rawPath
        + "' -c:v libx264 -preset medium -profile:v main -pix_fmt yuv420p -b:v "
        + std::to_string(mediaMeanBitRate(kWidth, kHeight, kQuality)) + " -g "
        + std::to_string(mediaGopSize(30.0f, kQuality)) + " '" + out + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    reportFile(state, out);
    state.counters["frames_per_s"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The colour conversion alone, one thread and all threads. The one-thread run also reports the
// quality of the unencoded conversion (ours, and ffmpeg's own RGBA to yuv420p scaler), which
// bounds what any encoder can reach from it.
void BM_ConvertFrame(benchmark::State& state)
{
    const IntImage& frame = source().frames[17];
    std::vector<uint8_t> yuv(size_t(kWidth) * kHeight * 3 / 2);
    auto convert = [&](const IntImage& f) {
        convertFrameToYuv420(f, kWidth, kHeight, yuv.data(), kWidth, yuv.data() + kWidth * kHeight, kWidth / 2,
                             yuv.data() + kWidth * kHeight * 5 / 4, kWidth / 2);
    };
    setParallelThreadCount(int(state.range(0)));
    for (auto _ : state) {
        convert(frame);
        benchmark::DoNotOptimize(yuv.data());
    }
    setParallelThreadCount(0);
    if (state.range(0) != 1)
        return;
    const std::string ours = workDir() + "/converted.yuv", theirs = workDir() + "/swscale.yuv";
    {
        std::ofstream out(ours, std::ios::binary | std::ios::trunc);
        for (const IntImage& f : source().frames) {
            convert(f);
            out.write(reinterpret_cast<const char*>(yuv.data()), std::streamsize(yuv.size()));
        }
    }
    const std::string yuvInput = "-f rawvideo -pix_fmt yuv420p -s 1280x720 -r 30 -i ";
    reportQuality(state, yuvInput + "'" + ours + "'", "ours_");
    runCommand("ffmpeg -y -v error -f rawvideo -pix_fmt rgba -s 1280x720 -r 30 -i '" + source().rawPath
             + "' -f rawvideo -pix_fmt yuv420p '" + theirs + "'");
    reportQuality(state, yuvInput + "'" + theirs + "'", "swscale_");
}

}  // namespace

BENCHMARK(BM_ConvertFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TWMediaSaver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FfmpegCommandLine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

BENCHMARK_MAIN();
