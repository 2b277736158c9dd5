// The export's writers on one animated document, each printed as a ratio to the anchor measured
// in the same run: rendering the listed frames alone (what every export does before writing).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTG_BUILD_BENCH=ON -DTG_BUILD_APP=OFF
//   cmake --build build-bench --target export_bench && build-bench/bench/export_bench
//
// A 256 x 256 document (pixelization 256 x 256) of 4 bitmap layers and 16 frames, exported at
// scale 1 and 2 as PNG, PNG sprite sheet, JPEG sprite sheet, animated GIF and MP4 (the video
// rows share the cores with x264). Arguments: [repetitions, default 3].

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "document/document.h"
#include "document/framerecord.h"
#include "interface/shell/applicationsetup.h"
#include "interface/controller/documentcontroller.h"
#include "interface/shell/exportoperations.h"
#include "interface/shell/mainappwindow.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Noise with soft blocks, so the encoders see detail and a few hundred colours.
IntImage frameImage(int side, int seed)
{
    std::mt19937 rng{uint32_t(seed)};
    IntImage img(side, side, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint8_t px[4] = {uint8_t((x / 8 * 16 + seed * 13) & 255), uint8_t((y / 8 * 16) & 255),
                                   uint8_t(rng() & 63), uint8_t(((x + y + seed) % 32) < 24 ? 255 : 0)};
            img.setPixel8(x, y, px);
        }
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepareApplication();

    const int side = 256, frames = 16, layers = 4;
    qtMainAppWindow window;
    window.controller()->documents()->addDocument(side, side);
    Document* doc = window.currentDocument();
    doc->setPixelizationScale(1.0f);
    doc->setFrameCount(frames, false);  // before the layers: an inserted layer fits the count
    for (int l = 0; l < layers; ++l) {
        auto* layer = new DocumentLayer(new FrameImageDataBitmap(frameImage(side, l * 100)), "layer");
        for (int f = 1; f < frames; ++f)
            layer->appendImageFrame(new FrameImageDataBitmap(frameImage(side, l * 100 + f)));
        doc->insertLayer(layer, "");
    }
    doc->equalizeFrameCounts();
    doc->framesPerSecond = 12.0f;

    // Anchor: every listed frame rendered once at the pixelization size.
    IntImage target(side, side, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::vector<double> anchorRuns;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        for (int f : doc->animationFrameOrder())
            doc->renderFrame(&target, true, FrameTime{f, float(f) / doc->framesPerSecond}, nullptr);
        anchorRuns.push_back(seconds(t0, Clock::now()));
    }
    const double anchor = *std::min_element(anchorRuns.begin(), anchorRuns.end());
    std::printf("export benchmark: %d x %d, %d layers, %d frames, best of %d, load at start %.2f\n", side, side, layers,
                frames, repeats, machineLoad1());
    std::printf("anchor (render %d frames): %.2f ms\n\n", frames, anchor * 1000.0);
    std::printf("%-22s %6s %12s %10s %12s\n", "row", "scale", "time (ms)", "x anchor", "bytes");

    QTemporaryDir out;
    const TWArray<ExportFormat> formats = ExportOperations::exportFormats();
    for (int row : {0, 1, 5, 6, 8}) {
        for (int scale : {1, 2}) {
            const std::string path = out.path().toStdString() + "/out." + formats.at(row)->extension.c_str();
            double best = 1e30;
            bool ok = true;
            for (int r = 0; r < repeats; ++r) {
                const auto t0 = Clock::now();
                ok = window.exportOperations()->writeExport(row, side * scale, side * scale, false, path.c_str()) && ok;
                best = std::min(best, seconds(t0, Clock::now()));
            }
            const long long bytes = QFileInfo(QString::fromStdString(path)).size();
            std::printf("%-22s %6d %12.2f %10.2f %12lld%s\n", formats.at(row)->label.c_str(), scale, best * 1000.0,
                        best / anchor, bytes, ok ? "" : "  FAILED");
            std::fflush(stdout);
        }
    }
    std::printf("\nload at end: %.2f\n", machineLoad1());
    return 0;
}
