// Time and peak memory of reading hostile and genuine large pictures, one child process each (the
// peak is the child's own), printed as a table with the machine's load. Release build:
//   build/bench/picture_read_bench [case-name-substring]
// "cancel ms": the same read cancelled from another thread halfway, how long it went on after the
// request. The hostile files are the tricks the readers bound (cheap repeated scans, hidden scans, a
// coefficient buffer past the budget, strips over the same bytes, huge frames on a tiny screen,
// data at the format's densest coding); the genuine ones are the largest pictures per format that
// open within the 1 GiB budget.

#include "bench_support.h"
#include "support/picture_files.h"

#include "media/gifreader.h"
#include "media/imagecodec.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace picture_files;

// Builds a GIF whose logical screen is 1 x 1 but whose every frame declares a 16384 x 16384 image
// at the origin, so a reader that sizes frames from the descriptor rather than the screen would
// allocate about 256 M pixels per frame, repeated `frames` times.
std::string hugeFramesGif(int frames)
{
    // The signature, a 1 x 1 screen, then a packed byte with only the global colour table bit set,
    // which under the GIF standard means a two-entry table: the six bytes that follow.
    std::string out =
        "GIF89a" + le16(1) + le16(1) + char(0x80) + char(0) + char(0) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    for (int i = 0; i < frames; ++i) {
        out += "," + le16(0) + le16(0) + le16(16384) + le16(16384) + char(0) + char(2);
        // two sub-blocks of clear codes (3-bit codes, eight to three bytes), then index 1 and end
        std::string clears;
        for (int k = 0; k < 16; ++k)
            clears += std::string("\x24\x49\x92", 3);
        // Each sub-block starts with its length byte, 48, which matches the 16 copies of three
        // bytes in `clears`.
        for (int b = 0; b < 2; ++b)
            out += char(48) + clears;
        out += std::string("\x02\x24\x53\x00", 4);
    }
    // A semicolon is the GIF trailer that ends the stream.
    return out + ";";
}

// One table row: `make` builds the file's bytes only when the case is selected, since some cases
// take seconds and hundreds of MiB to produce.
struct Case {
    const char* name;
    const char* kind;  // hostile or genuine
    std::function<std::string()> make;
    // Sends the file to loadGifAnimation instead of decodeStillImage and skips the cancellation
    // run.
    bool animation = false;
};

// Writes in binary mode and replaces the file left by the previous case, which shares the same
// path.
void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv)
{
    // An empty filter runs every case; otherwise only names containing argv[1] as a substring run.
    const std::string only = argc > 1 ? argv[1] : "";
    // The process id keeps directories of runs made at the same time apart.
    const std::string dir = "/tmp/picture_read_bench_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    const std::vector<Case> cases = {
        {"png rgba16 8192x8192 (old bound)", "genuine", [] { return pngOfRows(8192, 8192, 16, 6, rampRow(8192 * 8)); }},
        {"png rgb8 16384x16384", "genuine", [] { return pngOfRows(16384, 16384, 8, 2, rampRow(16384 * 3)); }},
        {"png grey8 16384x16384 at deflate's limit", "hostile",
         [] { return pngOfRows(16384, 16384, 8, 0, QByteArray(16385, '\0')); }},
        {"png rgba8 16384x16384 over the budget", "hostile",
         [] { return pngOfRows(16384, 16384, 8, 6, QByteArray(16384 * 4 + 1, '\0')); }},
        {"jpeg progressive colour 11584x11584", "hostile",
         [] {
             QImage img(11584, 11584, QImage::Format_RGB32);
             img.fill(qRgb(90, 120, 200));
             return writtenBy(img, "jpeg", true, 90);
         }},
        {"jpeg grey 14600x14600, 64 refinement scans", "hostile",
         [] {
             QImage img(14600, 14600, QImage::Format_Grayscale8);
             img.fill(128);
             return repeatLastScan(writtenBy(img, "jpeg", true, 75), 64, false);
         }},
        {"jpeg 499 scans behind a stray byte", "hostile",
         [] {
             QImage img(2048, 2048, QImage::Format_Grayscale8);
             img.fill(128);
             return repeatLastScan(writtenBy(img, "jpeg", true, 75), 499, true);
         }},
        {"jpeg baseline colour 16384x16384", "genuine",
         [] {
             QImage img(16384, 16384, QImage::Format_RGB32);
             // A pattern that changes with x and y gives the encoder real detail, so the file is
             // not one flat colour like the hostile cases.
             for (int y = 0; y < img.height(); ++y)
                 for (int x = 0; x < img.width(); ++x)
                     img.setPixel(x, y, qRgb(x & 255, y & 255, (x + y) & 255));
             return writtenBy(img, "jpeg", false, 80);
         }},
        {"jpeg progressive colour 12000x12000", "genuine",
         [] {
             QImage img(12000, 12000, QImage::Format_RGB32);
             for (int y = 0; y < img.height(); ++y)
                 for (int x = 0; x < img.width(); ++x)
                     img.setPixel(x, y, qRgb(x & 255, y & 255, (x + y) & 255));
             return writtenBy(img, "jpeg", true, 80);
         }},
        {"tiff 8192 strips over one 24 KB block", "hostile", [] { return stripTiff(8192, 8192 * 8, 8, true, true); }},
        {"tiff rgb8 12000x12000 strips", "genuine", [] { return stripTiff(12000, 12000, 16, false, true); }},
        {"tiff rgb8 11000x11000 at deflate's limit", "hostile",
         [] { return stripTiff(11000, 11000, 64, false, false); }},
        {"gif 400 frames of 16384x16384 on 1x1", "hostile", [] { return hugeFramesGif(400); }, true},
    };
    std::printf("%-48s %-8s %10s %8s %9s %9s %10s  %s\n", "case", "kind", "file KB", "result", "seconds", "peak MiB",
                "cancel ms", "load");
    for (const Case& c : cases) {
        // Skipping comes before c.make(), so unselected cases cost nothing.
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos)
            continue;
        const std::string path = dir + "/file";
        const std::string bytes = c.make();
        writeFile(path, bytes);
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return 1;
        // Each case decodes in a fresh process, so memory one case leaves behind cannot raise the
        // peak of the next.
        const pid_t child = fork();
        if (child == 0) {
            // Codec registration happens only in the child; the parent never decodes.
            registerImageCodecs();
            // Reader error messages are dropped so they do not interleave with the table on the
            // terminal.
            setImageFileErrorReporter([](const std::string&) {});
            const auto start = std::chrono::steady_clock::now();
            bool ok = false;
            if (c.animation) {
                int frames = 0;
                ok = loadGifAnimation(
                         path.c_str(), [&](const uint32_t*, int, int) { ++frames; }, nullptr) == GifProblem::None;
            } else {
                IntImage img;
                ok = decodeStillImage(path, img);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The same read again, cancelled from another thread halfway: how long it goes on.
            double cancelMs = -1;
            // Reads shorter than 0.1 s are not cancelled, leaving cancelMs at -1, which prints as
            // "-".
            if (!c.animation && seconds > 0.1) {
                std::atomic<bool> stop{false};
                std::chrono::steady_clock::time_point asked;
                // `asked` is written before `stop` is set, and the join below comes before it is
                // read, so the main thread sees its final value.
                std::thread canceller([&] {
                    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
                    asked = std::chrono::steady_clock::now();
                    stop = true;
                });
                ImageReadOptions options;
                options.cancelled = [&] { return stop.load(); };
                IntImage img;
                const ImageReadResult r = decodeStillImage(path, img, options);
                const auto end = std::chrono::steady_clock::now();
                canceller.join();
                // A read that finished before the request came leaves cancelMs at -1 as well.
                if (r == ImageReadResult::Cancelled)
                    cancelMs = std::chrono::duration<double, std::milli>(end - asked).count();
            }
            char line[96];
            // Three space-separated fields, ok, seconds, cancel ms, which the parent's sscanf
            // reads back in that order.
            const int n = std::snprintf(line, sizeof line, "%d %.3f %.1f", ok ? 1 : 0, seconds, cancelMs);
            (void)!write(pipeFds[1], line, size_t(n));
            // _exit skips stdio flushing, so any header text still buffered from before the fork
            // is not printed a second time by the child.
            _exit(0);
        }
        // With its own write end closed, the parent's read returns empty if the child dies without
        // writing, and the case then shows as refused with 0 seconds.
        close(pipeFds[1]);
        char line[64] = {};
        (void)!read(pipeFds[0], line, sizeof line - 1);
        close(pipeFds[0]);
        int status = 0;
        rusage usage{};
        // Reaps the child and fills its resource usage; ru_maxrss is read as KiB, as on Linux,
        // hence the division by 1024 for MiB below.
        wait4(child, &status, 0, &usage);
        int ok = 0;
        double seconds = 0, cancelMs = -1;
        // Fields missing from a short or empty line keep the defaults set just above.
        std::sscanf(line, "%d %lf %lf", &ok, &seconds, &cancelMs);
        char cancel[32] = "-";
        if (cancelMs >= 0)
            std::snprintf(cancel, sizeof cancel, "%.1f", cancelMs);
        std::printf("%-48s %-8s %10zu %8s %9.3f %9.1f %10s  %.1f\n", c.name, c.kind, bytes.size() / 1024,
                    ok ? "opened" : "refused", seconds, double(usage.ru_maxrss) / 1024.0, cancel, machineLoad1());
        // Flushing after every row shows progress during long cases and leaves nothing buffered
        // for the next fork to inherit.
        std::fflush(stdout);
        unlink(path.c_str());
    }
    rmdir(dir.c_str());
    return 0;
}
