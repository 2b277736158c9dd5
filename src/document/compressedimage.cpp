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

struct CbizCodec::Contexts {
    ZSTD_CCtx* compressor = nullptr;
    ZSTD_DCtx* decompressor = nullptr;
};

CbizCodec::CbizCodec() : contexts(new Contexts) {}

CbizCodec::~CbizCodec()
{
    ZSTD_freeCCtx(contexts->compressor);
    ZSTD_freeDCtx(contexts->decompressor);
    delete contexts;
}

bool isCbizFileName(const std::string& fileName)
{
    return plainFileName(fileName) && equalsIgnoringAsciiCase(pathExtension(fileName), "cbiz");
}

std::string CbizCodec::save(const std::string& folder, const std::string& baseName, const IntImage& image,
                            std::string* error)
{
    const std::string written = baseName + ".cbiz";
    const std::string target = folder + written;

    // The raw image is built and compressed in memory; only the compressed file is written.
    const std::vector<uint8_t> data = cbiImageBytes(image);
    std::vector<char> packed(ZSTD_compressBound(data.size()));
    if (!contexts->compressor)
        contexts->compressor = ZSTD_createCCtx();
    if (!contexts->compressor) {
        if (error)
            *error = "error compressing zstd: no memory for a context\n";
        return std::string();
    }
    // A context given only the level compresses as ZSTD_compress does: the same bytes.
    const size_t n = ZSTD_compressCCtx(contexts->compressor, packed.data(), packed.size(), data.data(),
                                       data.size(), kCompressionLevel);
    if (ZSTD_isError(n)) {
        if (error)
            *error = std::string("error compressing zstd: ") + ZSTD_getErrorName(n) + " \n";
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

bool CbizCodec::load(const std::string& folder, const std::string& fileName, IntImage& image, std::string* error)
{
    // Names come from document files, which may come from anyone: only files inside the folder.
    if (!isCbizFileName(fileName))
        return false;
    const std::string path = folder + fileName;
    auto fail = [error](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };

    FILE* in = openFileUtf8(path, "rb");
    if (!in)
        return false;
    std::vector<char> data;
    long size = 0;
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
    // An empty or unread file reads as an empty raw image, which is refused.
    if (!readOk || size <= 0)
        return false;
    const unsigned long long expected = ZSTD_findDecompressedSize(data.data(), data.size());
    if (expected == ZSTD_CONTENTSIZE_ERROR)
        return fail("error decoding zstd: file was not compressed by zstd\n");
    if (expected == ZSTD_CONTENTSIZE_UNKNOWN)
        return fail("error decoding zstd: zstd file size unknown\n");
    // Checked before allocating: a frame cannot promise an image larger than the engine holds,
    // nor more than its compressed size can yield.
    if (expected > kMaxRawSize || expected > largestContentFor(data.size()))
        return fail("error decoding zstd: content size out of range\n");
    if (expected == 0)
        return false;
    if (!contexts->decompressor)
        contexts->decompressor = ZSTD_createDCtx();
    if (!contexts->decompressor)
        return fail("error decoding zstd: no memory for a context\n");
    // Decompressed in memory into a buffer nobody needs cleared first.
    const size_t rawSize = static_cast<size_t>(expected);
    std::unique_ptr<char[]> raw(new (std::nothrow) char[rawSize]);
    if (!raw)
        return fail("error decoding zstd: no memory for the image\n");
    const size_t n = ZSTD_decompressDCtx(contexts->decompressor, raw.get(), rawSize, data.data(), data.size());
    if (n != expected)
        return fail(std::string("error decoding zstd: ") + ZSTD_getErrorName(n) + "\n");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(raw.get());
    // The raw reader fills a short image up to its declared size: a few bytes must not make it
    // allocate more than the compressed frame could ever have held.
    if (cbiDeclaredBytes(bytes, rawSize) > largestContentFor(data.size()))
        return fail("error decoding zstd: image size out of range\n");
    return readCbiImageBytes(bytes, rawSize, image);
}

std::string saveImageCbiz(const std::string& folder, const std::string& baseName, const IntImage& image)
{
    CbizCodec codec;
    std::string error;
    const std::string written = codec.save(folder, baseName, image, &error);
    if (!error.empty())
        reportDiagnostic(error);
    return written;
}

bool loadImageCbiz(const std::string& folder, const std::string& fileName, IntImage& image)
{
    // Names come from document files, which may come from anyone: only files inside the folder.
    if (!plainFileName(fileName))
        return false;
    if (!isCbizFileName(fileName))
        return loadImageFile(folder + fileName, image);
    CbizCodec codec;
    std::string error;
    const bool ok = codec.load(folder, fileName, image, &error);
    if (!error.empty())
        reportDiagnostic(error);
    return ok;
}
