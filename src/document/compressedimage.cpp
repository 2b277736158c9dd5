#include "document/compressedimage.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/imagefile.h"

// ZSTD_findDecompressedSize sums the content sizes of every frame in the buffer.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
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

// The contexts and buffers of one codec, kept from image to image: a fresh buffer of an image's
// size costs a page fault per 4 KiB every time.
struct CbizCodec::Contexts {
    ZSTD_CCtx* compressor = nullptr;
    ZSTD_DCtx* decompressor = nullptr;
    std::unique_ptr<uint8_t[]> raw;
    size_t rawCapacity = 0;
    std::unique_ptr<char[]> packed;
    size_t packedCapacity = 0;
    std::vector<char> file;

    // Buffers of at least n bytes, their contents undefined; null when memory runs out.
    static char* grow(std::unique_ptr<char[]>& buffer, size_t& capacity, size_t n)
    {
        if (n > capacity) {
            buffer.reset();
            capacity = 0;
            buffer.reset(new (std::nothrow) char[n]);
            if (buffer)
                capacity = n;
        }
        return buffer.get();
    }
    uint8_t* rawBuffer(size_t n)
    {
        if (n > rawCapacity) {
            raw.reset();
            rawCapacity = 0;
            raw.reset(new (std::nothrow) uint8_t[n]);
            if (raw)
                rawCapacity = n;
        }
        return raw.get();
    }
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

std::string CbizCodec::saveRaw(const std::string& folder, const std::string& baseName, const uint8_t* raw,
                               size_t size, std::string* error)
{
    const std::string written = baseName + ".cbiz";
    const std::string target = folder + written;
    auto fail = [error](const std::string& text) {
        if (error)
            *error = text;
        return std::string();
    };
    if (!contexts->compressor)
        contexts->compressor = ZSTD_createCCtx();
    char* packed = Contexts::grow(contexts->packed, contexts->packedCapacity, ZSTD_compressBound(size));
    if (!contexts->compressor || !packed)
        return fail("error compressing zstd: out of memory\n");
    // A context given only the level compresses as ZSTD_compress does: the same bytes.
    const size_t n = ZSTD_compressCCtx(contexts->compressor, packed, contexts->packedCapacity, raw, size,
                                       kCompressionLevel);
    if (ZSTD_isError(n))
        return fail(std::string("error compressing zstd: ") + ZSTD_getErrorName(n) + " \n");
    FILE* out = openFileUtf8(target, "wb");
    if (!out)
        return std::string();
    bool ok = std::fwrite(packed, 1, n, out) == n;
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok) {
        // Nothing usable was written: say so instead of naming a broken file.
        deleteFileIfExists(target);
        return std::string();
    }
    return written;
}

std::string CbizCodec::save(const std::string& folder, const std::string& baseName, const IntImage& image,
                            std::string* error)
{
    // The raw image is built and compressed in memory; only the compressed file is written.
    if (image.hasData() && image.getPixelFormat() == IntImage::INT_IMG_RGBA &&
        image.getBitDepth() == IntImage::INT_IMG_8) {
        // The pixels are the raw rows already.
        const size_t size = CBI_HEADER_BYTES + image.byteCount();
        uint8_t* raw = contexts->rawBuffer(size);
        if (!raw) {
            if (error)
                *error = "error compressing zstd: out of memory\n";
            return std::string();
        }
        writeCbiHeaderBytes(image.getWidth(), image.getHeight(), raw);
        std::memcpy(raw + CBI_HEADER_BYTES, image.data8(), image.byteCount());
        return saveRaw(folder, baseName, raw, size, error);
    }
    const std::vector<uint8_t> data = cbiImageBytes(image);
    return saveRaw(folder, baseName, data.data(), data.size(), error);
}

std::string CbizCodec::saveBitmap(const std::string& folder, const std::string& baseName,
                                  const FrameImageDataBitmap& bitmap, std::string* error)
{
    const IntImage* held = bitmap.image ? bitmap.image : bitmap.compactImage;
    if (!held || !held->hasData() || held->getPixelFormat() != IntImage::INT_IMG_RGBA ||
        held->getBitDepth() != IntImage::INT_IMG_8)
        return std::string();
    if (bitmap.image)
        return save(folder, baseName, *bitmap.image, error);
    // The full image's raw bytes straight from the crop: transparent black around it.
    const int w = bitmap.fullWidth, h = bitmap.fullHeight;
    if (w < 1 || h < 1 || !IntImage::sizeAllowed(w, h, IntImage::INT_IMG_RGBA))
        return std::string();
    const size_t stride = size_t(w) * 4;
    const size_t size = CBI_HEADER_BYTES + stride * size_t(h);
    uint8_t* raw = contexts->rawBuffer(size);
    if (!raw) {
        if (error)
            *error = "error compressing zstd: out of memory\n";
        return std::string();
    }
    writeCbiHeaderBytes(w, h, raw);
    uint8_t* pixels = raw + CBI_HEADER_BYTES;
    std::memset(pixels, 0, stride * size_t(h));
    const IntImage& crop = *bitmap.compactImage;
    // Only the part of the crop inside the full image, as pasting it would give.
    const int x0 = std::max(0, bitmap.compactX), y0 = std::max(0, bitmap.compactY);
    const int x1 = std::min(w, bitmap.compactX + crop.getWidth());
    const int y1 = std::min(h, bitmap.compactY + crop.getHeight());
    for (int y = y0; y < y1 && x0 < x1; ++y)
        std::memcpy(pixels + size_t(y) * stride + size_t(x0) * 4,
                    crop.data8() + crop.sampleIndex(x0 - bitmap.compactX, y - bitmap.compactY), size_t(x1 - x0) * 4);
    return saveRaw(folder, baseName, raw, size, error);
}

const uint8_t* CbizCodec::loadRaw(const std::string& folder, const std::string& fileName, size_t& rawSize,
                                  std::string* error, Admit admit, void* admitContext)
{
    // Names come from document files, which may come from anyone: only files inside the folder.
    if (!isCbizFileName(fileName))
        return nullptr;
    const std::string path = folder + fileName;
    auto fail = [error](const std::string& text) -> const uint8_t* {
        if (error)
            *error = text;
        return nullptr;
    };

    FILE* in = openFileUtf8(path, "rb");
    if (!in)
        return nullptr;
    std::vector<char>& data = contexts->file;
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
        return nullptr;
    const unsigned long long expected = ZSTD_findDecompressedSize(data.data(), data.size());
    if (expected == ZSTD_CONTENTSIZE_ERROR)
        return fail("error decoding zstd: file was not compressed by zstd\n");
    if (expected == ZSTD_CONTENTSIZE_UNKNOWN)
        return fail("error decoding zstd: zstd file size unknown\n");
    // Checked before allocating: a frame cannot promise an image larger than the engine holds,
    // nor more than its compressed size can yield.
    if (expected > kMaxRawSize || expected > largestContentFor(data.size()))
        return fail("error decoding zstd: content size out of range\n");
    if (expected == 0 || (admit && !admit(admitContext, expected)))
        return nullptr;
    if (!contexts->decompressor)
        contexts->decompressor = ZSTD_createDCtx();
    // Decompressed into the codec's own buffer, which nobody needs cleared first.
    uint8_t* raw = contexts->rawBuffer(static_cast<size_t>(expected));
    if (!contexts->decompressor || !raw)
        return fail("error decoding zstd: out of memory\n");
    const size_t n =
        ZSTD_decompressDCtx(contexts->decompressor, raw, static_cast<size_t>(expected), data.data(), data.size());
    if (n != expected)
        return fail(std::string("error decoding zstd: ") + ZSTD_getErrorName(n) + "\n");
    // The raw reader fills a short image up to its declared size: a few bytes must not make it
    // allocate more than the compressed frame could ever have held.
    if (cbiDeclaredBytes(raw, n) > largestContentFor(data.size()))
        return fail("error decoding zstd: image size out of range\n");
    rawSize = n;
    return raw;
}

bool CbizCodec::load(const std::string& folder, const std::string& fileName, IntImage& image, std::string* error)
{
    size_t size = 0;
    const uint8_t* raw = loadRaw(folder, fileName, size, error);
    return raw && readCbiImageBytes(raw, size, image);
}

bool CbizCodec::loadBitmap(const std::string& folder, const std::string& fileName, FrameImageDataBitmap& out,
                           long long& decodedBytes, std::string* error, Admit admit, void* admitContext)
{
    size_t size = 0;
    const uint8_t* raw = loadRaw(folder, fileName, size, error, admit, admitContext);
    if (!raw)
        return false;
    int32_t w = 0, h = 0;
    if (cbiCompleteImage(raw, size, w, h)) {
        if (!out.assignCompactRgba8(raw + CBI_HEADER_BYTES, w, h))
            return false;
        decodedBytes = 4LL * w * h;
        return true;
    }
    // Short of pixels: the raw reader completes the image as it would from a file, to the size
    // its header declares, which the raw bytes admitted did not hold: that image is admitted too.
    if (admit && !admit(admitContext, cbiDeclaredBytes(raw, size)))
        return false;
    IntImage image;
    if (!readCbiImageBytes(raw, size, image) || !image.hasData())
        return false;
    decodedBytes = static_cast<long long>(image.byteCount());
    delete out.image;
    delete out.compactImage;
    out.compactImage = nullptr;
    out.compactX = out.compactY = out.fullWidth = out.fullHeight = -1;
    out.image = new IntImage(std::move(image));
    out.updateBounds();
    out.compactWithKnownBounds();
    return true;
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
