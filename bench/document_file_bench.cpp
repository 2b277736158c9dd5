// Saving and loading a document of 16 layers x 24 frames of 1024 x 1024 (every frame an image
// key holding pixel art over a transparent margin), beside the `zstd -5` command on the same raw
// pixel bytes. Counters: archive bytes, raw bytes and, for the command, its output bytes.
//
// Run from any folder; it works in a temporary folder. The command's time includes writing its
// output file, as ours includes writing the archive.
//
// BM_FilesAgainstZstd runs the four in turn in every round (save, `zstd -5 -T1`, load, `zstd -d`)
// and prints the medians of the per-round ratios of real and of processor time (ours over the
// command's; the command's processor time is its child's): the aim is at most 1.5 both ways.

// The engine's headers come before Qt's, whose "slots" macro would clash with a member name.
#include "document/document.h"
#include "document/documentfile.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kSide = 1024;
constexpr int kLayers = 16;
constexpr int kFrames = 24;

long long fileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// Tiles of a small palette scrolled per frame, inside a margin that stays transparent.
IntImage artFrame(int layer, int frame)
{
    IntImage img(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    std::mt19937 rng(uint32_t(layer * 131 + 7));
    uint32_t palette[24];
    for (auto& c : palette)
        c = rng() & 0xFFFFFF;
    const int margin = 96 + layer * 8;
    for (int y = margin; y < kSide - margin; ++y)
        for (int x = margin; x < kSide - margin; ++x) {
            const int tx = (x + frame * 3) / 16, ty = (y + frame) / 16;
            const uint32_t c = palette[(tx * 7 + ty * 13 + ((x ^ y) & 4 ? 1 : 0)) % 24];
            uint8_t* p = img.data8() + img.sampleIndex(x, y);
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = 255;
        }
    return img;
}

struct Fixture {
    QTemporaryDir dir;
    Document doc{kSide, kSide};
    std::string raw;

    Fixture()
    {
        raw = dir.path().toStdString() + "/raw.bin";
        FILE* f = std::fopen(raw.c_str(), "wb");
        for (int l = 0; l < kLayers; ++l) {
            DocumentLayer* layer = new DocumentLayer(new FrameImageDataBitmap(artFrame(l, 0)), "Layer");
            doc.insertLayer(layer, std::to_string(l).c_str());
            for (int fr = 1; fr < kFrames; ++fr) {
                IntImage img = artFrame(l, fr);
                std::fwrite(img.data8(), 1, img.byteCount(), f);
                layer->appendImageFrame(new FrameImageDataBitmap(img));
            }
            IntImage first = artFrame(l, 0);
            std::fwrite(first.data8(), 1, first.byteCount(), f);
            layer->compactImages();
        }
        std::fclose(f);
        doc.frameCount = kFrames;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_SaveDocument(benchmark::State& state)
{
    Fixture& fx = fixture();
    const std::string path = fx.dir.path().toStdString() + "/doc.tgf";
    int n = 0;
    for (auto _ : state) {
        const std::string folder = fx.dir.path().toStdString() + "/save" + std::to_string(n++) + "/";
        makeDirectories(folder);
        if (!writeDocumentFile(fx.doc, folder, path, false))
            state.SkipWithError("save failed");
        state.PauseTiming();
        removePath(folder);
        state.ResumeTiming();
    }
    state.counters["archive_bytes"] = double(fileSize(path));
    state.counters["raw_bytes"] = double(fileSize(fx.raw));
    // A checksum of the archive: the same document must give the same bytes in every build.
    BenchChecksum sum;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
            sum.add(block, n);
        std::fclose(f);
    }
    state.counters["archive_checksum"] = sum.figure();
    recordLoad(state);
}

void BM_LoadDocument(benchmark::State& state)
{
    Fixture& fx = fixture();
    const std::string path = fx.dir.path().toStdString() + "/doc.tgf";
    if (fileSize(path) <= 0) {
        const std::string folder = fx.dir.path().toStdString() + "/presave/";
        makeDirectories(folder);
        writeDocumentFile(fx.doc, folder, path, false);
        removePath(folder);
    }
    int n = 0;
    for (auto _ : state) {
        const std::string folder = fx.dir.path().toStdString() + "/load" + std::to_string(n++) + "/";
        makeDirectories(folder);
        Document doc(1000, 1000);
        if (loadDocument(doc, folder, path) != DOCUMENT_LOAD_OK || doc.frameCount != kFrames)
            state.SkipWithError("load failed");
        state.PauseTiming();
        removePath(folder);
        state.ResumeTiming();
    }
    recordLoad(state);
}

// threads: the command's -T value (0: all cores).
void BM_ZstdCommand(benchmark::State& state)
{
    Fixture& fx = fixture();
    const std::string out = fx.raw + ".zst";
    const std::string command =
        "zstd -5 -q -f -T" + std::to_string(state.range(0)) + " '" + fx.raw + "' -o '" + out + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("zstd failed");
    state.counters["zstd_bytes"] = double(fileSize(out));
    state.counters["raw_bytes"] = double(fileSize(fx.raw));
    recordLoad(state);
}

void BM_ZstdDecompressCommand(benchmark::State& state)
{
    Fixture& fx = fixture();
    const std::string in = fx.raw + ".zst";
    if (fileSize(in) <= 0)
        std::system(("zstd -5 -q -f '" + fx.raw + "' -o '" + in + "'").c_str());
    const std::string command = "zstd -d -q -f '" + in + "' -o '" + fx.raw + ".back'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("zstd failed");
    recordLoad(state);
}

struct Cost {
    double realMs = 0.0;
    double cpuMs = 0.0;  // this process's threads and its waited-for children
};

double cpuMsNow()
{
    double ms = 0.0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        ms += (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
    }
    return ms;
}

template <typename Work>
Cost measure(const Work& work)
{
    const double cpu0 = cpuMsNow();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    Cost c;
    c.realMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    c.cpuMs = cpuMsNow() - cpu0;
    return c;
}

void BM_FilesAgainstZstd(benchmark::State& state)
{
    Fixture& fx = fixture();
    const std::string root = fx.dir.path().toStdString();
    const std::string path = root + "/ratio.tgf";
    const std::string packed = fx.raw + ".ratio.zst";
    const std::string compress = "zstd -5 -q -f -T1 '" + fx.raw + "' -o '" + packed + "'";
    const std::string decompress = "zstd -d -q -f '" + packed + "' -o '" + fx.raw + ".ratio.back'";
    std::vector<double> save, zstd5, load, zstdD, saveReal, loadReal, saveCpu, loadCpu;
    int n = 0;
    bool ok = true;
    for (auto _ : state) {
        const std::string saveFolder = root + "/rsave" + std::to_string(n) + "/";
        const std::string loadFolder = root + "/rload" + std::to_string(n++) + "/";
        makeDirectories(saveFolder);
        makeDirectories(loadFolder);
        const Cost ours = measure([&] { ok = writeDocumentFile(fx.doc, saveFolder, path, false) && ok; });
        const Cost theirs = measure([&] { ok = std::system(compress.c_str()) == 0 && ok; });
        Document doc(1000, 1000);
        const Cost oursBack = measure([&] { ok = loadDocument(doc, loadFolder, path) == DOCUMENT_LOAD_OK && ok; });
        const Cost theirsBack = measure([&] { ok = std::system(decompress.c_str()) == 0 && ok; });
        ok = ok && doc.frameCount == kFrames;
        save.push_back(ours.realMs);
        zstd5.push_back(theirs.realMs);
        load.push_back(oursBack.realMs);
        zstdD.push_back(theirsBack.realMs);
        saveReal.push_back(ours.realMs / theirs.realMs);
        loadReal.push_back(oursBack.realMs / theirsBack.realMs);
        saveCpu.push_back(ours.cpuMs / std::max(0.001, theirs.cpuMs));
        loadCpu.push_back(oursBack.cpuMs / std::max(0.001, theirsBack.cpuMs));
        state.PauseTiming();
        removePath(saveFolder);
        removePath(loadFolder);
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError("a save, load or command failed");
    state.counters["save_ms"] = median(save);
    state.counters["zstd5_T1_ms"] = median(zstd5);
    state.counters["load_ms"] = median(load);
    state.counters["zstd_d_ms"] = median(zstdD);
    state.counters["save_ratio"] = median(saveReal);
    state.counters["load_ratio"] = median(loadReal);
    state.counters["save_cpu_ratio"] = median(saveCpu);
    state.counters["load_cpu_ratio"] = median(loadCpu);
    recordLoad(state);
}

}  // namespace

BENCHMARK(BM_FilesAgainstZstd)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZstdCommand)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZstdDecompressCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

TG_BENCHMARK_MAIN();
