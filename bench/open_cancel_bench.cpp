// How soon the window answers again after Cancel is pressed while a heavy file opens: the
// progress dialog's Cancel button is clicked at several moments of the read, and the time from
// the click to the open returning (the dialog gone, the window taking input again) is measured.
// The anchor is the whole open of the same file, uncancelled, in the same run.
//
//   cmake --build build-rel --target open_cancel_bench
//   build-rel/bench/open_cancel_bench [repetitions, default 3]
//
// Files, written here: a document of 60 layers of 4096 x 4096 (each painted over 1024 x 1024,
// about 4 MB on disk), a 16384 x 16384 grey PNG, an 8000 x 8000 progressive colour JPEG, and an
// SVG drawing of 16 MB. An SVG opened as a new document asks for its size after the read: the
// size dialog is rejected at once.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "document/document.h"
#include "document/documentfile.h"
#include "document/framerecord.h"
#include "interface/controller/documentcontroller.h"
#include "interface/services/backgroundwork.h"
#include "interface/services/tempfolders.h"
#include "interface/shell/applicationsetup.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

long long fileSize(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// 60 layers of 4096 x 4096, each painted over a block of 1024 x 1024 with soft colour and some
// noise: 3.75 GiB of layer pictures to decode from about 4 MB.
bool writeHeavyDocument(const std::string& path)
{
    constexpr int kSide = 4096, kBlock = 1024, kLayers = 60;
    Document doc(kSide, kSide);
    doc.setPixelizationScale(1.0f);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(0, 255);
    for (int l = 0; l < kLayers; ++l) {
        IntImage img(kSide, kSide, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        std::fill(img.data8(), img.data8() + img.byteCount(), uint8_t(0));
        const int ox = (l * 389) % (kSide - kBlock), oy = (l * 631) % (kSide - kBlock);
        for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock; ++x) {
                uint8_t* p = img.data8() + img.sampleIndex(ox + x, oy + y);
                const bool speck = (x * 7 + y * 13) % 131 == 0;
                p[0] = uint8_t(speck ? noise(rng) : (l * 5) & 255);
                p[1] = uint8_t((y / 4 + l * 3) & 255);
                p[2] = uint8_t((x / 64) * 16);
                p[3] = 255;
            }
        auto* content = new FrameImageDataBitmap(img);
        content->compact();
        doc.insertLayer(new DocumentLayer(content, "layer"), "");
    }
    TempFolders folders;
    const TWString temp = folders.makeTempDirectory();
    const bool ok = writeDocumentFile(doc, temp.c_str(), path, false);
    folders.removeDirectoryRecursively(temp);
    return ok;
}

// A grey PNG of side x side with detail in every row, written row by row.
bool writeGreyPng(const std::string& path, int side)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            row[size_t(x)] = png_byte((x ^ y) + ((x * 31 + y * 17) >> 9));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// A progressive colour JPEG of side x side (libjpeg's standard scan script, ten scans).
bool writeProgressiveJpeg(const std::string& path, int side)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(side);
    cinfo.image_height = JDIMENSION(side);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(side) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < side; ++x) {
            row[size_t(x) * 3] = JSAMPLE((x / 3 + y / 5) & 255);
            row[size_t(x) * 3 + 1] = JSAMPLE(((x ^ y) >> 2) & 255);
            row[size_t(x) * 3 + 2] = JSAMPLE((x * y >> 12) & 255);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

// An SVG drawing of many small shapes, about megabytes large: its reader stops at a check every
// few thousand elements.
bool writeBusySvg(const std::string& path, int megabytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\">\n");
    long long written = 0;
    for (int i = 0; written < (long long)megabytes << 20; ++i)
        written += std::fprintf(f, "<path d=\"M%d %d l12 3 l-4 9 c1 2 3 4 5 6 z\" fill=\"#%06x\"/>\n", i % 1990,
                                (i / 1990) % 1990, (i * 2654435761u) & 0xffffff);
    std::fprintf(f, "</svg>\n");
    return std::fclose(f) == 0;
}

// One open of path. cancelAfterMs < 0: not cancelled. Otherwise Cancel is clicked that long
// after the progress dialog shows (the earliest a user can); latencyMs is then the time from the
// click to the open returning, and clicked says whether the dialog was still there to click.
struct OpenRun {
    double totalMs = 0.0;
    double shownAtMs = -1.0;
    double latencyMs = -1.0;
    bool clicked = false;
    bool opened = false;
};

OpenRun openOnce(qtMainAppWindow& window, const std::string& path, double cancelAfterMs)
{
    OpenRun run;
    const Clock::time_point start = Clock::now();
    Clock::time_point shown, clickedAt;
    QTimer poll;
    bool asked = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal && modal->objectName() != QStringLiteral("progressDialog")) {
            asked = true;  // the SVG's size question: the read is whole
            modal->reject();
            return;
        }
        auto* dialog = window.findChild<QProgressDialog*>(QStringLiteral("progressDialog"));
        if (!dialog || !dialog->isVisible() || run.clicked)
            return;
        if (run.shownAtMs < 0) {
            run.shownAtMs = msSince(start);
            shown = Clock::now();
        }
        if (cancelAfterMs < 0 || msSince(shown) < cancelAfterMs)
            return;
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("progressCancel"));
        if (!cancel)
            return;
        run.clicked = true;
        clickedAt = Clock::now();
        cancel->click();
    });
    poll.start(1);
    window.documentFiles()->openDocument(path.c_str(), false);
    poll.stop();
    run.totalMs = msSince(start);
    if (run.clicked)
        run.latencyMs = msSince(clickedAt);
    run.opened = window.currentDocument() != nullptr || asked;
    window.documentFiles()->closeAllDocuments();
    QCoreApplication::processEvents();
    return run;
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
    qtMainAppWindow window;
    window.resize(1100, 750);
    window.show();
    // A box would stop the run: every one is counted and answered at once.
    int boxes = 0;
    window.messageBoxes().setHook([&](const MessageBoxRequest& r) {
        ++boxes;
        std::printf("box: %s\n", r.text.toUtf8().constData());
        return 0;
    });

    QTemporaryDir dir;
    const std::string tgf = dir.path().toStdString() + "/layers.tgf";
    const std::string png = dir.path().toStdString() + "/grey16384.png";
    const std::string jpg = dir.path().toStdString() + "/progressive8000.jpg";
    const std::string svg = dir.path().toStdString() + "/shapes.svg";
    if (!writeHeavyDocument(tgf) || !writeGreyPng(png, 16384) || !writeProgressiveJpeg(jpg, 8000) ||
        !writeBusySvg(svg, 16)) {
        std::printf("the files could not be written\n");
        return 1;
    }
    struct File {
        const char* what;
        std::string path;
    } files[] = {{"document, 60 layers of 4096^2", tgf},
                 {"PNG 16384^2 grey", png},
                 {"JPEG 8000^2 progressive", jpg},
                 {"SVG of 16 MB", svg}};

    std::printf("cancel while opening: %d repetitions, load at start %.2f\n", repeats, machineLoad1());
    std::printf("%-32s %9s %10s %9s %11s %26s %6s\n", "file", "MB", "open (ms)", "shown at", "cancel at",
                "click -> answering (ms)", "load");
    for (const File& f : files) {
        const double mb = double(fileSize(f.path)) / 1e6;
        std::vector<double> opens;
        double shownAt = 0.0;
        for (int r = 0; r < repeats; ++r) {
            const OpenRun full = openOnce(window, f.path, -1.0);
            if (!full.opened)
                std::printf("%s did not open\n", f.what);
            opens.push_back(full.totalMs);
            shownAt = full.shownAtMs;
        }
        const double open = median(opens);
        std::printf("%-32s %9.1f %10.0f %9.0f %11s %26s %6.2f\n", f.what, mb, open, shownAt, "-", "-", machineLoad1());
        // Cancel at the dialog's first moment and at a quarter, half and three quarters of what
        // is left of the read after it shows.
        const double rest = std::max(0.0, open - std::max(0.0, shownAt));
        for (double part : {0.0, 0.25, 0.5, 0.75}) {
            std::vector<double> latencies;
            double worst = 0.0;
            int missed = 0;
            for (int r = 0; r < repeats; ++r) {
                const OpenRun run = openOnce(window, f.path, rest * part);
                if (!run.clicked || run.opened) {
                    ++missed;
                    continue;
                }
                latencies.push_back(run.latencyMs);
                worst = std::max(worst, run.latencyMs);
            }
            char at[32], figure[64];
            std::snprintf(at, sizeof at, "+%.0f ms", rest * part);
            if (latencies.empty())
                std::snprintf(figure, sizeof figure, "(read ended first)");
            else
                std::snprintf(figure, sizeof figure, "median %.1f, max %.1f (%.3fx)", median(latencies), worst,
                              median(latencies) / open);
            std::printf("%-32s %9s %10s %9s %11s %26s %6.2f%s\n", "", "", "", "", at, figure, machineLoad1(),
                        missed ? " (some read ended first)" : "");
        }
    }
    std::printf("boxes shown: %d; load at end: %.2f\n", boxes, machineLoad1());
    return 0;
}
