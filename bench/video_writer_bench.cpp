// 300 RGBA frames of 1280x720 through TWMediaSaverFFmpeg, beside the ffmpeg command line with
// libx264 at the writer's own bit rate and GOP size on the same frames and the same x264 preset
// (x264's default, "medium"). Each run reports the file size and the PSNR and SSIM of the
// decoded video against the source frames (ffmpeg's psnr and ssim filters, in RGB).
//
// BM_WriterAgainstCommandLine runs the writer and the command line in turn, round by round, and
// reports the median ratio; BM_EncodeBesideComposition encodes alone and then beside a loop
// composing a layered frame on the row pool, round by round, and reports the slow-down.
//
// Needs the ffmpeg program on PATH. Work files go to $TMPDIR (or /tmp)/tg_video_bench.
#include "document/document.h"
#include "document/framerecord.h"
#include "document/layertree.h"
#include "media/twmediasaverffmpeg.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "support/command.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "bench_sprites.h"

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
        "ffmpeg -hide_banner -nostats " + inputOptions + " -f rawvideo -pix_fmt rgba -s 1280x720 -r 30 -i '" +
        source().rawPath +
        "' -lavfi \"[0:v]format=gbrp,split[a1][a2];[1:v]format=gbrp,split[b1][b2];[a1][b1]psnr;[a2][b2]ssim\" "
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
    state.counters["frames_per_s"] =
        benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
    recordLoad(state);
}

void BM_FfmpegCommandLine(benchmark::State& state)
{
    const Source& src = source();
    const std::string out = workDir() + "/cli.mp4";
    const std::string command = "ffmpeg -y -v error -f rawvideo -pix_fmt rgba -s 1280x720 -r 30 -i '" + src.rawPath +
                                "' -c:v libx264 -preset medium -profile:v main -pix_fmt yuv420p -b:v " +
                                std::to_string(mediaMeanBitRate(kWidth, kHeight, kQuality)) + " -g " +
                                std::to_string(mediaGopSize(30.0f, kQuality)) + " '" + out + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    reportFile(state, out);
    state.counters["frames_per_s"] =
        benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
    recordLoad(state);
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
    recordLoad(state);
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
    runCommand("ffmpeg -y -v error -f rawvideo -pix_fmt rgba -s 1280x720 -r 30 -i '" + source().rawPath +
               "' -f rawvideo -pix_fmt yuv420p '" + theirs + "'");
    reportQuality(state, yuvInput + "'" + theirs + "'", "swscale_");
}

double wallSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Real and processor seconds of one encode of every source frame by the writer, with the row
// pool at that many threads (0 = all).
bool encodeWithWriter(const std::string& out, int threads, double* real, double* cpu)
{
    const Source& src = source();
    setParallelThreadCount(threads);
    const double c0 = cpuSeconds(RUSAGE_SELF), t0 = wallSeconds();
    auto writer = TWMediaSaverFFmpeg::create();
    bool ok = writer->open(out, kWidth, kHeight, kFrameDuration, 0, 44100, kQuality, 1);
    for (size_t k = 0; ok && k < src.frames.size(); ++k)
        ok = writer->writeVideoFrame(src.frames[k]);
    ok = ok && writer->finish();
    writer.reset();
    *real = wallSeconds() - t0;
    *cpu = cpuSeconds(RUSAGE_SELF) - c0;
    setParallelThreadCount(0);
    return ok;
}

std::string commandLine(const std::string& out)
{
    return "ffmpeg -y -v error -f rawvideo -pix_fmt rgba -s 1280x720 -r 30 -i '" + source().rawPath +
           "' -c:v libx264 -preset medium -profile:v main -pix_fmt yuv420p -b:v " +
           std::to_string(mediaMeanBitRate(kWidth, kHeight, kQuality)) + " -g " +
           std::to_string(mediaGopSize(30.0f, kQuality)) + " '" + out + "'";
}

// Rounds of: the writer with the parallel conversion, the writer on one thread, the command
// line; each round's ratios to that round's command line, medians over the rounds. Real time is
// what a user waits for; processor time shows what the machine's other load hides.
void BM_WriterAgainstCommandLine(benchmark::State& state)
{
    const int rounds = int(state.range(0));
    const std::string dir = workDir();
    std::vector<double> parallelReal, serialReal, cliReal, parallelCpu, cliCpu, ratioParallel, ratioSerial;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            double pr = 0, pc = 0, sr = 0, sc = 0;
            if (!encodeWithWriter(dir + "/writer.mp4", 0, &pr, &pc) ||
                !encodeWithWriter(dir + "/writer1.mp4", 1, &sr, &sc)) {
                state.SkipWithError("writer failed");
                return;
            }
            const double c0 = cpuSeconds(RUSAGE_CHILDREN), t0 = wallSeconds();
            if (std::system(commandLine(dir + "/cli.mp4").c_str()) != 0) {
                state.SkipWithError("ffmpeg failed");
                return;
            }
            const double cr = wallSeconds() - t0, cc = cpuSeconds(RUSAGE_CHILDREN) - c0;
            parallelReal.push_back(pr), serialReal.push_back(sr), cliReal.push_back(cr);
            parallelCpu.push_back(pc), cliCpu.push_back(cc);
            ratioParallel.push_back(pr / cr), ratioSerial.push_back(sr / cr);
            std::printf("  round %d: writer %.2f s (cpu %.2f), writer 1 thread %.2f s, ffmpeg %.2f s (cpu %.2f), "
                        "ratio %.2f, load %.1f\n",
                        r, pr, pc, sr, cr, cc, pr / cr, machineLoad1());
            std::fflush(stdout);
        }
    }
    state.counters["writer_s"] = median(parallelReal);
    state.counters["writer_1thread_s"] = median(serialReal);
    state.counters["ffmpeg_s"] = median(cliReal);
    state.counters["writer_cpu_s"] = median(parallelCpu);
    state.counters["ffmpeg_cpu_s"] = median(cliCpu);
    state.counters["ratio"] = median(ratioParallel);
    state.counters["ratio_1thread"] = median(ratioSerial);
    recordLoad(state);
}

// A 1280 x 720 document of a full background and 24 sprites, some multiplied, some half
// transparent: a frame is a few milliseconds of row-parallel work on the pool.
Document& compositionDocument()
{
    static std::unique_ptr<Document> doc = [] {
        auto d = std::make_unique<Document>(kWidth, kHeight);
        d->pixelize = false;
        std::mt19937 rng(3);
        IntImage bg(kWidth, kHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        bg.fill(ColorRGBAd{0.2, 0.3, 0.4, 1.0}, false);
        d->master.insertChild(new DocumentLayer(new FrameImageDataBitmap(bg), TWString("background")), 0);
        for (int i = 0; i < 24; ++i) {
            IntImage img(kWidth, kHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            paintRandomSprite(img, rng, 64 + int(rng() % 320));
            DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("sprite"));
            if (i % 5 == 1)
                layer->blendMode = BLEND_MULTIPLY;
            if (i % 4 == 2)
                layer->opacity = 0.6f;
            d->master.insertChild(layer, 0);
        }
        d->setCurrentLayer(&d->master);  // every layer compact, as while another is edited
        return d;
    }();
    return *doc;
}

// Milliseconds per composed frame of that document on the calling thread's pool, over n frames.
double composeMs(int n)
{
    Document& doc = compositionDocument();
    IntImage out(kWidth, kHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const double t0 = wallSeconds();
    for (int i = 0; i < n; ++i)
        doc.renderFrame(&out, false, FrameTime{0, 0.0f}, nullptr);
    return (wallSeconds() - t0) * 1000.0 / n;
}

// Rounds of: the writer encoding alone, then encoding while another thread composes frames
// without pause on the row pool (all threads), as an editor does while a time-lapse or a video
// export runs. Reports the encode's slow-down beside the composition and the composition's own
// frame time alone and beside the encode.
void BM_EncodeBesideComposition(benchmark::State& state)
{
    const int rounds = int(state.range(0));
    const std::string out = workDir() + "/beside.mp4";
    setParallelThreadCount(0);
    composeMs(3);  // the document and the pool, made before any timing
    std::vector<double> alone, beside, ratio, composeAlone, composeBeside;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            composeAlone.push_back(composeMs(40));
            double a = 0, ac = 0;
            if (!encodeWithWriter(out, 0, &a, &ac)) {
                state.SkipWithError("writer failed");
                return;
            }
            std::atomic<bool> stop{false};
            std::atomic<int> frames{0};
            double composeSeconds = 0.0;
            std::thread composer([&] {
                Document& doc = compositionDocument();
                IntImage frame(kWidth, kHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                const double t0 = wallSeconds();
                while (!stop.load()) {
                    doc.renderFrame(&frame, false, FrameTime{0, 0.0f}, nullptr);
                    frames.fetch_add(1);
                }
                composeSeconds = wallSeconds() - t0;
            });
            double b = 0, bc = 0;
            const bool ok = encodeWithWriter(out, 0, &b, &bc);
            stop = true;
            composer.join();
            if (!ok) {
                state.SkipWithError("writer failed beside the composition");
                return;
            }
            alone.push_back(a), beside.push_back(b), ratio.push_back(b / a);
            composeBeside.push_back(frames.load() > 0 ? composeSeconds * 1000.0 / frames.load() : 0.0);
            std::printf("  round %d: encode alone %.2f s, beside %.2f s (%d frames composed, %.1f ms each; "
                        "%.1f ms alone), ratio %.2f, load %.1f\n",
                        r, a, b, frames.load(), composeBeside.back(), composeAlone.back(), b / a, machineLoad1());
            std::fflush(stdout);
        }
    }
    state.counters["encode_alone_s"] = median(alone);
    state.counters["encode_beside_s"] = median(beside);
    state.counters["ratio"] = median(ratio);
    state.counters["compose_alone_ms"] = median(composeAlone);
    state.counters["compose_beside_ms"] = median(composeBeside);
    recordLoad(state);
}

}  // namespace

BENCHMARK(BM_WriterAgainstCommandLine)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EncodeBesideComposition)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ConvertFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TWMediaSaver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FfmpegCommandLine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

TG_BENCHMARK_MAIN();
