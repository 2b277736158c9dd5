#include "document/compressedimage.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/imagefile.h"

// ZSTD_findDecompressedSize sums the content sizes of every frame in the buffer.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace {

constexpr int kCompressionLevel = 5;

// The largest raw file an image the engine can hold gives.
constexpr unsigned long long kMaxRawSize = 20ULL + static_cast<unsigned long long>(IntImage::MAX_SAMPLES);

// A Zstandard block takes at least 4 bytes and yields at most 128 KiB, so a frame cannot
// honestly promise more than this from its compressed size.
unsigned long long largestContentFor(size_t compressedSize)
{
    return (static_cast<unsigned long long>(compressedSize) / 4 + 1) * (128ULL * 1024);
}

bool plainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

} // namespace

std::string nextImageFileName(const std::string& prefix, const std::string& suffix, int& counter)
{
    std::string name = prefix + intToString(counter) + suffix;
    ++counter;
    return name;
}

bool deleteFileIfExists(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(std::filesystem::path(path), ec);
    if (ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st))
        return false;
    return removePath(path);
}

std::string saveImageCbiz(const std::string& folder, const std::string& baseName, const IntImage& image)
{
    const std::string written = baseName + ".cbiz";
    const std::string target = folder + written;

    // The raw image is built and compressed in memory; only the compressed file is written.
    const std::vector<uint8_t> data = cbiImageBytes(image);
    std::vector<char> packed(ZSTD_compressBound(data.size()));
    const size_t n = ZSTD_compress(packed.data(), packed.size(), data.data(), data.size(), kCompressionLevel);
    if (ZSTD_isError(n)) {
        reportDiagnostic(std::string("error compressing zstd: ") + ZSTD_getErrorName(n) + " \n");
        return std::string();
    }
    FILE* out = openFileUtf8(target, "wb");
    if (!out)
        return std::string();
    bool ok = std::fwrite(packed.data(), 1, n, out) == n;
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok) {
        // Nothing usable was written: say so instead of naming a broken file.
        deleteFileIfExists(target);
        return std::string();
    }
    return written;
}

bool loadImageCbiz(const std::string& folder, const std::string& fileName, IntImage& image)
{
    // Names come from document files, which may come from anyone: only files inside the folder.
    if (!plainFileName(fileName))
        return false;
    const std::string path = folder + fileName;
    if (!equalsIgnoringAsciiCase(pathExtension(path), "cbiz"))
        return loadImageFile(path, image);

    FILE* in = openFileUtf8(path, "rb");
    if (!in)
        return false;
    std::vector<char> data;
    long size = 0;
    std::unique_ptr<char[]> raw_bytes;
    size_t rawSize = 0;
    bool decoded = false;
    bool readOk = false;
    if (std::fseek(in, 0, SEEK_END) == 0) {
        size = std::ftell(in);
        // A file larger than any image could compress to is not read into memory.
        readOk = size >= 0 && static_cast<unsigned long long>(size) <= ZSTD_compressBound(kMaxRawSize) &&
                 std::fseek(in, 0, SEEK_SET) == 0;
        if (readOk) {
            data.resize(static_cast<size_t>(size));
            readOk = size == 0 || std::fread(data.data(), 1, data.size(), in) == data.size();
        }
    }
    std::fclose(in);
    if (readOk && size > 0) {
        const unsigned long long expected = ZSTD_findDecompressedSize(data.data(), data.size());
        if (expected == ZSTD_CONTENTSIZE_ERROR) {
            reportDiagnostic("error decoding zstd: file was not compressed by zstd\n");
        } else if (expected == ZSTD_CONTENTSIZE_UNKNOWN) {
            reportDiagnostic("error decoding zstd: zstd file size unknown\n");
        } else if (expected > kMaxRawSize || expected > largestContentFor(data.size())) {
            // Checked before allocating: a frame cannot promise an image larger than the engine
            // holds, nor more than its compressed size can yield.
            reportDiagnostic("error decoding zstd: content size out of range\n");
        } else if (expected > 0) {
            // Decompressed in memory into a buffer nobody needs cleared first.
            raw_bytes.reset(new char[static_cast<size_t>(expected)]);
            rawSize = static_cast<size_t>(expected);
            const size_t n = ZSTD_decompress(raw_bytes.get(), rawSize, data.data(), data.size());
            if (n != expected)
                reportDiagnostic(std::string("error decoding zstd: ") + ZSTD_getErrorName(n) + "\n");
            else if (cbiDeclaredBytes(reinterpret_cast<const uint8_t*>(raw_bytes.get()), rawSize) >
                     largestContentFor(data.size()))
                // The raw reader fills a short image up to its declared size: a few bytes must
                // not make it allocate more than the compressed frame could ever have held.
                reportDiagnostic("error decoding zstd: image size out of range\n");
            else
                decoded = true;
        }
    }
    // A frame that did not decode reads as an empty raw image, which is refused.
    return decoded && readCbiImageBytes(reinterpret_cast<const uint8_t*>(raw_bytes.get()), rawSize, image);
}
