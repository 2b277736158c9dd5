// Time and peak memory of reading hostile and genuine large pictures, one child process each (the
// peak is the child's own), printed as a table with the machine's load. Release build:
//   build/bench/picture_read_bench [case-name-substring]
// "cancel ms": the same read cancelled from another thread halfway, how long it went on after the
// request. The hostile files are the tricks the readers bound (cheap repeated scans, hidden scans, a
// coefficient buffer past the budget, strips over the same bytes, huge frames on a tiny screen,
// data at the format's densest coding); the genuine ones are the largest pictures per format that
// open within the 1 GiB budget.

#include "bench_support.h"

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

std::string le16(uint32_t v)
{
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}

std::string le32(uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}

std::string be32(uint32_t v)
{
    return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

std::string zlibOf(const QByteArray& raw)
{
    return qCompress(raw, 9).mid(4).toStdString();
}

std::string pngChunk(const std::string& type, const std::string& body)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : type + body) {
        crc ^= uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return be32(uint32_t(body.size())) + type + body + be32(crc ^ 0xFFFFFFFFu);
}

// A PNG whose every row is `row` (filter byte included).
std::string png(uint32_t w, uint32_t h, int depth, int colourType, const QByteArray& row)
{
    QByteArray raw;
    raw.reserve(int(row.size() * h));
    for (uint32_t y = 0; y < h; ++y)
        raw.append(row);
    const std::string ihdr = be32(w) + be32(h) + char(depth) + char(colourType) + std::string(3, '\0');
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", zlibOf(raw)) +
           pngChunk("IEND", "");
}

QByteArray rampRow(size_t bytes)
{
    QByteArray row(int(bytes + 1), '\0');
    for (int i = 1; i < row.size(); ++i)
        row[i] = char(i * 7);
    return row;
}

std::string jpeg(const QImage& image, bool progressive, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(quality);
    writer.write(image);
    return bytes.toStdString();
}

// The last scan of a JPEG repeated until the file has `scans` scans, with a stray byte before
// the first copy when `stray`.
std::string repeatLastScan(const std::string& file, int scans, bool stray)
{
    int have = 0;
    for (size_t p = file.find("\xFF\xDA"); p != std::string::npos; p = file.find("\xFF\xDA", p + 2))
        ++have;
    const size_t last = file.rfind("\xFF\xDA");
    const std::string scan = file.substr(last, file.size() - 2 - last);
    std::string out = file.substr(0, file.size() - 2) + (stray ? std::string(1, '\0') : std::string());
    for (int i = have; i < scans; ++i)
        out += scan;
    return out + "\xFF\xD9";
}

// 8-bit RGB deflate strips of `rowsPerStrip` rows all pointing at one block (or each its own).
std::string stripTiff(uint32_t w, uint32_t h, uint32_t rowsPerStrip, bool shared, bool ramp)
{
    QByteArray raw(int(size_t(w) * rowsPerStrip * 3), '\x40');
    if (ramp)
        for (int i = 0; i < raw.size(); ++i)
            raw[i] = char((i % (int(w) * 3)) * 7);
    const std::string block = zlibOf(raw);
    const uint32_t strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    std::string data;
    for (uint32_t s = 0; s < (shared ? 1 : strips); ++s)
        data += block;
    const uint32_t bitsAt = 8 + uint32_t(data.size());
    const uint32_t offsetsAt = bitsAt + 6, countsAt = offsetsAt + 4 * strips, ifdAt = countsAt + 4 * strips;
    std::string out = "II" + le16(42) + le32(ifdAt) + data + le16(8) + le16(8) + le16(8);
    for (uint32_t s = 0; s < strips; ++s)
        out += le32(8 + (shared ? 0 : s) * uint32_t(block.size()));
    for (uint32_t s = 0; s < strips; ++s)
        out += le32(uint32_t(block.size()));
    const uint32_t e[][4] = {{256, 4, 1, w},       {257, 4, 1, h},           {258, 3, 3, bitsAt},
                             {259, 3, 1, 8},       {262, 3, 1, 2},           {273, 4, strips, offsetsAt},
                             {277, 3, 1, 3},       {278, 4, 1, rowsPerStrip}, {279, 4, strips, countsAt},
                             {284, 3, 1, 1}};
    out += le16(10);
    for (const auto& x : e)
        out += le16(x[0]) + le16(x[1]) + le32(x[2]) + (x[1] == 3 && x[2] == 1 ? le16(x[3]) + le16(0) : le32(x[3]));
    return out + le32(0);
}

std::string hugeFramesGif(int frames)
{
    std::string out = "GIF89a" + le16(1) + le16(1) + char(0x80) + char(0) + char(0) +
                      std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    for (int i = 0; i < frames; ++i) {
        out += "," + le16(0) + le16(0) + le16(16384) + le16(16384) + char(0) + char(2);
        // two sub-blocks of clear codes (3-bit codes, eight to three bytes), then index 1 and end
        std::string clears;
        for (int k = 0; k < 16; ++k)
            clears += std::string("\x24\x49\x92", 3);
        for (int b = 0; b < 2; ++b)
            out += char(48) + clears;
        out += std::string("\x02\x24\x53\x00", 4);
    }
    return out + ";";
}

struct Case {
    const char* name;
    const char* kind;  // hostile or genuine
    std::function<std::string()> make;
    bool animation = false;
};

void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const std::string dir = "/tmp/picture_read_bench_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    const std::vector<Case> cases = {
        {"png rgba16 8192x8192 (old bound)", "genuine",
         [] { return png(8192, 8192, 16, 6, rampRow(8192 * 8)); }},
        {"png rgb8 16384x16384", "genuine", [] { return png(16384, 16384, 8, 2, rampRow(16384 * 3)); }},
        {"png grey8 16384x16384 at deflate's limit", "hostile",
         [] { return png(16384, 16384, 8, 0, QByteArray(16385, '\0')); }},
        {"png rgba8 16384x16384 over the budget", "hostile",
         [] { return png(16384, 16384, 8, 6, QByteArray(16384 * 4 + 1, '\0')); }},
        {"jpeg progressive colour 11584x11584", "hostile",
         [] {
             QImage img(11584, 11584, QImage::Format_RGB32);
             img.fill(qRgb(90, 120, 200));
             return jpeg(img, true, 90);
         }},
        {"jpeg grey 14600x14600, 64 refinement scans", "hostile",
         [] {
             QImage img(14600, 14600, QImage::Format_Grayscale8);
             img.fill(128);
             return repeatLastScan(jpeg(img, true, 75), 64, false);
         }},
        {"jpeg 499 scans behind a stray byte", "hostile",
         [] {
             QImage img(2048, 2048, QImage::Format_Grayscale8);
             img.fill(128);
             return repeatLastScan(jpeg(img, true, 75), 499, true);
         }},
        {"jpeg baseline colour 16384x16384", "genuine",
         [] {
             QImage img(16384, 16384, QImage::Format_RGB32);
             for (int y = 0; y < img.height(); ++y)
                 for (int x = 0; x < img.width(); ++x)
                     img.setPixel(x, y, qRgb(x & 255, y & 255, (x + y) & 255));
             return jpeg(img, false, 80);
         }},
        {"jpeg progressive colour 12000x12000", "genuine",
         [] {
             QImage img(12000, 12000, QImage::Format_RGB32);
             for (int y = 0; y < img.height(); ++y)
                 for (int x = 0; x < img.width(); ++x)
                     img.setPixel(x, y, qRgb(x & 255, y & 255, (x + y) & 255));
             return jpeg(img, true, 80);
         }},
        {"tiff 8192 strips over one 24 KB block", "hostile",
         [] { return stripTiff(8192, 8192 * 8, 8, true, true); }},
        {"tiff rgb8 12000x12000 strips", "genuine", [] { return stripTiff(12000, 12000, 16, false, true); }},
        {"tiff rgb8 11000x11000 at deflate's limit", "hostile",
         [] { return stripTiff(11000, 11000, 64, false, false); }},
        {"gif 400 frames of 16384x16384 on 1x1", "hostile", [] { return hugeFramesGif(400); }, true},
    };
    std::printf("%-48s %-8s %10s %8s %9s %9s %10s  %s\n", "case", "kind", "file KB", "result", "seconds", "peak MiB",
                "cancel ms", "load");
    for (const Case& c : cases) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos)
            continue;
        const std::string path = dir + "/file";
        const std::string bytes = c.make();
        writeFile(path, bytes);
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return 1;
        const pid_t child = fork();
        if (child == 0) {
            registerImageCodecs();
            setImageFileErrorReporter([](const std::string&) {});
            const auto start = std::chrono::steady_clock::now();
            bool ok = false;
            if (c.animation) {
                int frames = 0;
                ok = loadGifAnimation(path.c_str(), [&](const uint32_t*, int, int) { ++frames; }, nullptr) ==
                     GifProblem::None;
            } else {
                IntImage img;
                ok = decodeStillImage(path, img);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The same read again, cancelled from another thread halfway: how long it goes on.
            double cancelMs = -1;
            if (!c.animation && seconds > 0.1) {
                std::atomic<bool> stop{false};
                std::chrono::steady_clock::time_point asked;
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
                if (r == ImageReadResult::Cancelled)
                    cancelMs = std::chrono::duration<double, std::milli>(end - asked).count();
            }
            char line[96];
            const int n = std::snprintf(line, sizeof line, "%d %.3f %.1f", ok ? 1 : 0, seconds, cancelMs);
            (void)!write(pipeFds[1], line, size_t(n));
            _exit(0);
        }
        close(pipeFds[1]);
        char line[64] = {};
        (void)!read(pipeFds[0], line, sizeof line - 1);
        close(pipeFds[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        int ok = 0;
        double seconds = 0, cancelMs = -1;
        std::sscanf(line, "%d %lf %lf", &ok, &seconds, &cancelMs);
        char cancel[32] = "-";
        if (cancelMs >= 0)
            std::snprintf(cancel, sizeof cancel, "%.1f", cancelMs);
        std::printf("%-48s %-8s %10zu %8s %9.3f %9.1f %10s  %.1f\n", c.name, c.kind, bytes.size() / 1024,
                    ok ? "opened" : "refused", seconds, double(usage.ru_maxrss) / 1024.0, cancel, machineLoad1());
        std::fflush(stdout);
        unlink(path.c_str());
    }
    rmdir(dir.c_str());
    return 0;
}
