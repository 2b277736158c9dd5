// How long the window's event loop goes without turning while the window saves a document and
// exports a video: a watchdog timer every 2 ms on the window's thread records the longest gap
// between two of its timeouts while the work runs. The same work on the window's thread (the
// synchronous path) is the anchor: its gap is the whole work.
//
//   cmake --build build-rel --target export_watchdog_bench
//   build-rel/bench/export_watchdog_bench [busy loops beside, default 0] [repetitions, default 2]
//
// An HD document (1920 x 1080) of 4 bitmap layers x 24 frames, every frame its own picture,
// saved as a document and exported as an MP4 at full size with 2 loops (48 frames).

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "bench_watchdog.h"
#include "document/document.h"
#include "document/framerecord.h"
#include "interface/controller/documentcontroller.h"
#include "interface/services/backgroundwork.h"
#include "interface/shell/applicationsetup.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/exportoperations.h"
#include "interface/shell/mainappwindow.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLayers = 4;
constexpr int kFrames = 24;

// Soft blocks of colour over noise: detail for the compressors, a few hundred colours.
IntImage framePicture(std::mt19937& rng)
{
    IntImage img(kWidth, kHeight, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::uniform_int_distribution<int> noise(0, 15);
    std::uniform_int_distribution<int> block(0, 255);
    uint8_t* p = img.data8();
    const int bs = 64;
    std::vector<uint8_t> colours(size_t((kWidth / bs + 1) * (kHeight / bs + 1) * 3));
    for (uint8_t& c : colours)
        c = uint8_t(block(rng));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* c = &colours[size_t(((y / bs) * (kWidth / bs + 1) + x / bs) * 3)];
            uint8_t* px = p + (size_t(y) * kWidth + size_t(x)) * 4;
            for (int k = 0; k < 3; ++k)
                px[k] = uint8_t(std::min(255, c[k] + noise(rng)));
            px[3] = (x / bs + y / bs) % 5 == 0 ? 0 : 255;
        }
    return img;
}

// Runs work on the window's thread with the watchdog ticking; the longest gap between two ticks
// (or from the last tick before the work to the first after it).
benchwatch::Gap watchWork(const std::function<void()>& work)
{
    return benchwatch::watch(
        [&](const std::function<void()>& done) {
            work();
            done();
        },
        [] { return false; });
}

}  // namespace

int main(int argc, char** argv)
{
    const int busy = argc > 1 ? std::max(0, std::atoi(argv[1])) : 0;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepareApplication();

    BusyLoops loops(busy);

    qtMainAppWindow window;
    window.resize(1100, 750);
    window.show();
    auto* doc = new Document(kWidth, kHeight);
    doc->setPixelizationScale(1.0f);
    doc->setFrameCount(kFrames, false);
    std::mt19937 rng(11);
    for (int l = 0; l < kLayers; ++l) {
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(framePicture(rng)), "layer");
        for (int f = 1; f < kFrames; ++f)
            layer->appendImageFrame(new FrameImageDataBitmap(framePicture(rng)));
        doc->insertLayer(layer, "");
    }
    doc->equalizeFrameCounts();
    doc->framesPerSecond = 24.0f;
    window.controller()->addDocument(doc);
    window.setColorManagementScheme(0);
    QCoreApplication::processEvents();

    QTemporaryDir out;
    const std::string tgf = out.path().toStdString() + "/hd.tgf";
    const std::string mp4 = out.path().toStdString() + "/hd.mp4";
    std::printf("save and export watchdog: %d x %d, %d layers x %d frames, %d busy loops beside, load at "
                "start %.2f\n",
                kWidth, kHeight, kLayers, kFrames, busy, machineLoad1());
    std::printf("%-26s %10s %16s %10s %6s\n", "work", "time (ms)", "longest gap (ms)", "x anchor", "load");
    for (int r = 0; r < repeats; ++r) {
        for (bool video : {false, true}) {
            auto run = [&] {
                if (video) {
                    window.exportOperations()->writeExport(8, kWidth, kHeight, false, mp4.c_str(),
                                                           ExportChoices{1.0f, 2});
                } else {
                    window.documentFiles()->saveDocument(tgf.c_str(), false);
                }
            };
            setBackgroundWorkInline(true);
            const benchwatch::Gap anchor = watchWork(run);
            setBackgroundWorkInline(false);
            const benchwatch::Gap worker = watchWork(run);
            const char* name = video ? "MP4 export, 48 frames" : "save .tgf";
            std::printf("%-26s %10.0f %16.1f %10s %6.2f\n", (std::string(name) + " (window)").c_str(),
                        anchor.untilShownMs, anchor.longestGapMs, "1.00", machineLoad1());
            std::printf("%-26s %10.0f %16.1f %10.3f %6.2f\n", (std::string(name) + " (worker)").c_str(),
                        worker.untilShownMs, worker.longestGapMs, worker.longestGapMs / anchor.longestGapMs,
                        machineLoad1());
            if (!worker.longest.empty()) {
                std::printf("  longest gaps: at ms, long ms (on a processor, waiting for one, asleep):");
                for (const benchwatch::GapPart& gap : worker.longest)
                    std::printf(" %.0f, %.1f (%.1f %.1f %.1f);", gap.at, gap.ms, gap.onCpuMs, gap.waitingMs,
                                gap.asleepMs());
                std::printf("\n");
            }
        }
    }
    return 0;
}
