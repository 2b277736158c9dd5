#include "document/compressedimage.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/imagefile.h"

#include <QImageReader>
#include <QString>

// ZSTD_findDecompressedSize sums the content sizes of every frame in the buffer.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <climits>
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

// The largest window a frame may ask the streaming decoder for (32 MiB); this writer's frames
// use 2 MiB at most.
constexpr int kMaxWindowLog = 25;

uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The sides of a raw image header as the raw reader accepts it.
bool cbiHeaderSize(const uint8_t* header, int& width, int& height)
{
    if (std::memcmp(header, "RGBA8XXXXXXX", 12) != 0)
        return false;
    const uint32_t w = readLe32(header + 12), h = readLe32(header + 16);
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX ||
        !IntImage::sizeAllowed(int32_t(w), int32_t(h), IntImage::INT_IMG_RGBA))
        return false;
    width = int(w);
    height = int(h);
    return true;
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

}  // namespace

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

// A checked frame in the codec's file buffer.
struct CbizCodec::Frame {
    const char* data = nullptr;
    size_t size = 0;
    unsigned long long content = 0;  // the bytes its frames decompress to
};

// The raw bytes of a frame in order, decompressed as they are asked for; past the end of what
// the frame holds every byte reads as 255, as the raw reader fills a file cut short.
class CbizCodec::RawStream {
public:
    RawStream(ZSTD_DCtx* dctx, const Frame& frame) : dctx(dctx), in{frame.data, frame.size, 0}, content(frame.content)
    {
        ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
    }

    // The next n bytes into out; false (error set) when the frame is damaged.
    bool read(uint8_t* out, size_t n, std::string* error)
    {
        ZSTD_outBuffer o{out, n, 0};
        while (o.pos < o.size && !ended)
            if (!step(o, error))
                return false;
        produced += o.pos;
        if (o.pos < n)
            std::memset(out + o.pos, 255, n - o.pos);
        return true;
    }

    // Decodes what the frames hold past the bytes read so far (into scratch, discarded): false
    // when they are damaged or hold another count of bytes than they declare.
    bool finish(uint8_t* scratch, size_t capacity, std::string* error)
    {
        while (!ended && produced <= content) {
            // At least one byte of room, so that bytes past the declared content show.
            ZSTD_outBuffer o{scratch, size_t(std::min<unsigned long long>(capacity, content - produced + 1)), 0};
            if (!step(o, error))
                return false;
            produced += o.pos;
        }
        if (produced != content)
            return fail("error decoding zstd: content size does not match\n", error);
        return true;
    }

private:
    static bool fail(const std::string& text, std::string* error)
    {
        if (error)
            *error = text;
        return false;
    }

    // One call of the decoder; ended once every frame of the input is whole.
    bool step(ZSTD_outBuffer& o, std::string* error)
    {
        const size_t inBefore = in.pos, outBefore = o.pos;
        const size_t r = ZSTD_decompressStream(dctx, &o, &in);
        if (ZSTD_isError(r))
            return fail(std::string("error decoding zstd: ") + ZSTD_getErrorName(r) + "\n", error);
        if (in.pos == in.size && r == 0) {
            ended = true;
        } else if (in.pos == in.size && o.pos < o.size) {
            return fail("error decoding zstd: data ends inside a frame\n", error);
        } else if (in.pos == inBefore && o.pos == outBefore && o.pos < o.size) {
            return fail("error decoding zstd: no progress\n", error);
        }
        return true;
    }

    ZSTD_DCtx* dctx;
    ZSTD_inBuffer in;
    unsigned long long content;
    unsigned long long produced = 0;
    bool ended = false;
};

// Writes one compressed file from raw bytes given in pieces, through the streaming compressor with
// the whole size pledged first (the frame records it, as a one-shot frame does).
class CbizCodec::RawSink {
public:
    RawSink(Contexts& c, FILE* out, unsigned long long total) : c(c), out(out)
    {
        ZSTD_CCtx_reset(c.compressor, ZSTD_reset_session_and_parameters);
        ZSTD_CCtx_setParameter(c.compressor, ZSTD_c_compressionLevel, kCompressionLevel);
        ZSTD_CCtx_setPledgedSrcSize(c.compressor, total);
        left = total;
    }

    bool put(const uint8_t* bytes, size_t n, std::string* error)
    {
        if (n > left)
            return false;
        left -= n;
        ZSTD_inBuffer in{bytes, n, 0};
        const ZSTD_EndDirective end = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
        while (true) {
            ZSTD_outBuffer o{c.packed.get(), c.packedCapacity, 0};
            const size_t r = ZSTD_compressStream2(c.compressor, &o, &in, end);
            if (ZSTD_isError(r)) {
                if (error)
                    *error = std::string("error compressing zstd: ") + ZSTD_getErrorName(r) + " \n";
                return false;
            }
            if (o.pos > 0 && std::fwrite(c.packed.get(), 1, o.pos, out) != o.pos)
                return false;
            if (end == ZSTD_e_end ? r == 0 : in.pos == in.size)
                return true;
        }
    }

private:
    Contexts& c;
    FILE* out;
    unsigned long long left = 0;
};

CbizCodec::CbizCodec() : contexts(new Contexts) {}

CbizCodec::~CbizCodec()
{
    ZSTD_freeCCtx(contexts->compressor);
    ZSTD_freeDCtx(contexts->decompressor);
    delete contexts;
}

std::unique_ptr<CbizCodec> CbizCodecPool::take()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!free.empty()) {
            std::unique_ptr<CbizCodec> codec = std::move(free.back());
            free.pop_back();
            return codec;
        }
    }
    return std::make_unique<CbizCodec>();
}

void CbizCodecPool::give(std::unique_ptr<CbizCodec> codec)
{
    std::lock_guard<std::mutex> lock(mutex);
    free.push_back(std::move(codec));
}

bool isCbizFileName(const std::string& fileName)
{
    return plainFileName(fileName) && equalsIgnoringAsciiCase(pathExtension(fileName), "cbiz");
}

std::string CbizCodec::saveRaw(const std::string& folder, const std::string& baseName, const uint8_t* raw, size_t size,
                               std::string* error)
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
    const size_t n =
        ZSTD_compressCCtx(contexts->compressor, packed, contexts->packedCapacity, raw, size, kCompressionLevel);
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

template <typename Fill>
std::string CbizCodec::saveRows(const std::string& folder, const std::string& baseName, int width, int height,
                                const Fill& fill, std::string* error)
{
    if (width < 1 || height < 1 || !IntImage::sizeAllowed(width, height, IntImage::INT_IMG_RGBA))
        return std::string();
    const size_t stride = size_t(width) * 4;
    const size_t size = CBI_HEADER_BYTES + stride * size_t(height);
    auto outOfMemory = [error]() {
        if (error)
            *error = "error compressing zstd: out of memory\n";
        return std::string();
    };
    if (size <= kWholeImageBytes) {
        uint8_t* raw = contexts->rawBuffer(size);
        if (!raw)
            return outOfMemory();
        writeCbiHeaderBytes(width, height, raw);
        for (int y = 0; y < height; ++y)
            fill(y, raw + CBI_HEADER_BYTES + size_t(y) * stride);
        return saveRaw(folder, baseName, raw, size, error);
    }
    // Row by row through the compressor: the full raw image is never made.
    if (!contexts->compressor)
        contexts->compressor = ZSTD_createCCtx();
    uint8_t* row = contexts->rawBuffer(std::max(stride, size_t(CBI_HEADER_BYTES)));
    if (!contexts->compressor || !row ||
        !Contexts::grow(contexts->packed, contexts->packedCapacity, ZSTD_CStreamOutSize()))
        return outOfMemory();
    const std::string written = baseName + ".cbiz";
    const std::string target = folder + written;
    FILE* out = openFileUtf8(target, "wb");
    if (!out)
        return std::string();
    RawSink sink(*contexts, out, size);
    writeCbiHeaderBytes(width, height, row);
    bool ok = sink.put(row, CBI_HEADER_BYTES, error);
    for (int y = 0; y < height && ok; ++y) {
        fill(y, row);
        ok = sink.put(row, stride, error);
    }
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok) {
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
        const size_t stride = size_t(image.getWidth()) * 4;
        return saveRows(
            folder, baseName, image.getWidth(), image.getHeight(),
            [&image, stride](int y, uint8_t* row) {
                std::memcpy(row, image.data8() + image.sampleIndex(0, y), stride);
            },
            error);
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
    // The full image's raw rows straight from the crop: transparent black around it.
    const int w = bitmap.fullWidth, h = bitmap.fullHeight;
    const IntImage& crop = *bitmap.compactImage;
    // Only the part of the crop inside the full image, as pasting it would give.
    const int x0 = std::max(0, bitmap.compactX), y0 = std::max(0, bitmap.compactY);
    const int x1 = std::min(w, bitmap.compactX + crop.getWidth());
    const int y1 = std::min(h, bitmap.compactY + crop.getHeight());
    const size_t stride = size_t(std::max(w, 0)) * 4;
    return saveRows(
        folder, baseName, w, h,
        [&](int y, uint8_t* row) {
            std::memset(row, 0, stride);
            if (y >= y0 && y < y1 && x0 < x1)
                std::memcpy(row + size_t(x0) * 4,
                            crop.data8() + crop.sampleIndex(x0 - bitmap.compactX, y - bitmap.compactY),
                            size_t(x1 - x0) * 4);
        },
        error);
}

std::string CbizCodec::saveFilled(const std::string& folder, const std::string& baseName, int width, int height,
                                  const uint8_t rgba[4], std::string* error)
{
    const uint8_t pixel[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
    return saveRows(
        folder, baseName, width, height,
        [width, &pixel](int, uint8_t* row) {
            for (int x = 0; x < width; ++x)
                std::memcpy(row + size_t(x) * 4, pixel, 4);
        },
        error);
}

bool CbizCodec::readFrame(const std::string& folder, const std::string& fileName, Frame& frame, std::string* error)
{
    // Names come from document files, which may come from anyone: only files inside the folder.
    if (!isCbizFileName(fileName))
        return false;
    auto fail = [error](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    FILE* in = openFileUtf8(folder + fileName, "rb");
    if (!in)
        return false;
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
        return false;
    const unsigned long long expected = ZSTD_findDecompressedSize(data.data(), data.size());
    if (expected == ZSTD_CONTENTSIZE_ERROR)
        return fail("error decoding zstd: file was not compressed by zstd\n");
    if (expected == ZSTD_CONTENTSIZE_UNKNOWN)
        return fail("error decoding zstd: zstd file size unknown\n");
    // Checked before anything is decoded: a frame cannot promise an image larger than the engine
    // holds, nor more than its compressed size can yield.
    if (expected > kMaxRawSize || expected > largestContentFor(data.size()))
        return fail("error decoding zstd: content size out of range\n");
    if (expected < CBI_HEADER_BYTES)
        return false;  // an empty raw image, or less than its header: refused as the reader does
    if (!contexts->decompressor) {
        contexts->decompressor = ZSTD_createDCtx();
        if (contexts->decompressor)
            ZSTD_DCtx_setParameter(contexts->decompressor, ZSTD_d_windowLogMax, kMaxWindowLog);
    }
    if (!contexts->decompressor)
        return fail("error decoding zstd: out of memory\n");
    frame.data = data.data();
    frame.size = data.size();
    frame.content = expected;
    return true;
}

bool CbizCodec::readHeader(RawStream& stream, const Frame& frame, int& width, int& height, std::string* error)
{
    uint8_t header[CBI_HEADER_BYTES];
    return stream.read(header, sizeof header, error) && headerOf(header, frame, width, height, error);
}

bool CbizCodec::headerOf(const uint8_t* header, const Frame& frame, int& width, int& height, std::string* error)
{
    // The raw reader fills a short image up to its declared size: a few bytes must not make it
    // hold more than the compressed frame could ever have held.
    if (cbiDeclaredBytes(header, CBI_HEADER_BYTES) > largestContentFor(frame.size)) {
        if (error)
            *error = "error decoding zstd: image size out of range\n";
        return false;
    }
    return cbiHeaderSize(header, width, height);
}

const uint8_t* CbizCodec::decodeWhole(const Frame& frame, std::string* error)
{
    uint8_t* raw = contexts->rawBuffer(size_t(frame.content));
    if (!raw) {
        if (error)
            *error = "error decoding zstd: out of memory\n";
        return nullptr;
    }
    const size_t n = ZSTD_decompressDCtx(contexts->decompressor, raw, size_t(frame.content), frame.data, frame.size);
    if (n != frame.content) {
        if (error)
            *error = std::string("error decoding zstd: ") + ZSTD_getErrorName(n) + "\n";
        return nullptr;
    }
    return raw;
}

bool CbizCodec::declared(const std::string& folder, const std::string& fileName, DeclaredImage& out, std::string* error)
{
    Frame frame;
    if (!readFrame(folder, fileName, frame, error))
        return false;
    // Only as far as the header: the first block.
    RawStream stream(contexts->decompressor, frame);
    int w = 0, h = 0;
    if (!readHeader(stream, frame, w, h, error))
        return false;
    out.width = w;
    out.height = h;
    out.bytes = 4ULL * unsigned(w) * unsigned(h);
    out.work = std::max<unsigned long long>(frame.content, CBI_HEADER_BYTES + out.bytes);
    return true;
}

bool CbizCodec::load(const std::string& folder, const std::string& fileName, IntImage& image, std::string* error)
{
    Frame frame;
    if (!readFrame(folder, fileName, frame, error))
        return false;
    if (frame.content <= kWholeImageBytes) {
        const uint8_t* raw = decodeWhole(frame, error);
        int w = 0, h = 0;
        return raw && headerOf(raw, frame, w, h, error) && readCbiImageBytes(raw, size_t(frame.content), image);
    }
    RawStream stream(contexts->decompressor, frame);
    int w = 0, h = 0;
    if (!readHeader(stream, frame, w, h, error))
        return false;
    // Decoded straight into the image: no raw copy beside it.
    IntImage made;
    uint8_t* scratch = contexts->rawBuffer(kStreamWindowBytes);
    if (!scratch || !made.init(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !made.hasData()) {
        if (error)
            *error = "error decoding zstd: out of memory\n";
        return false;
    }
    if (!stream.read(made.data8(), made.byteCount(), error) || !stream.finish(scratch, kStreamWindowBytes, error))
        return false;
    image = std::move(made);
    return true;
}

namespace {

// The bounds of the pixels whose alpha is not 0, gathered from pieces of rows.
struct AlphaBounds {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    void add(int y, int x, int first, int last)
    {
        if (first < 0)
            return;
        x0 = std::min(x0, x + first);
        x1 = std::max(x1, x + last);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    bool empty() const { return x1 < 0; }
};

}  // namespace

bool CbizCodec::loadBitmap(const std::string& folder, const std::string& fileName, FrameImageDataBitmap& out,
                           long long& heldBytes, std::string* error, Admit admit, void* admitContext)
{
    Frame frame;
    if (!readFrame(folder, fileName, frame, error))
        return false;
    auto outOfMemory = [error]() {
        if (error)
            *error = "error decoding zstd: out of memory\n";
        return false;
    };
    // A frame of a whole image's size is decoded at once into the codec's buffer.
    const uint8_t* raw = frame.content <= kWholeImageBytes ? decodeWhole(frame, error) : nullptr;
    if (frame.content <= kWholeImageBytes && !raw)
        return false;
    int w = 0, h = 0;
    if (raw) {
        if (!headerOf(raw, frame, w, h, error))
            return false;
    } else {
        RawStream probe(contexts->decompressor, frame);
        if (!readHeader(probe, frame, w, h, error))
            return false;
    }
    const size_t stride = size_t(w) * 4;
    const unsigned long long imageBytes = (unsigned long long)stride * unsigned(h);
    // A raw image short of pixels (completed with 255s) goes through the window whatever its size.
    const bool whole = raw && frame.content >= CBI_HEADER_BYTES + imageBytes;

    AlphaBounds bounds;
    uint8_t* window = nullptr;
    if (whole) {
        window = contexts->raw.get() + CBI_HEADER_BYTES;
        std::vector<int> firsts(static_cast<size_t>(h)), lasts(static_cast<size_t>(h));
        parallelFor(
            0, h,
            [&](int y) { rgba8RowAlphaSpan(window + size_t(y) * stride, w, firsts[size_t(y)], lasts[size_t(y)]); },
            parallelRowGrain(w));
        for (int y = 0; y < h; ++y)
            bounds.add(y, 0, firsts[size_t(y)], lasts[size_t(y)]);
    } else {
        window = contexts->rawBuffer(kStreamWindowBytes);
        if (!window)
            return outOfMemory();
    }
    // Visits the pixels a window at a time, in pieces that never cross a row: (row, first column,
    // pixels, their bytes). Rows wider than the window come in several pieces.
    auto walk = [&](RawStream& stream, unsigned long long untilByte, const auto& visit) {
        for (unsigned long long at = 0; at < untilByte;) {
            if (cancelled && cancelled())
                return false;
            const size_t n = size_t(std::min<unsigned long long>(kStreamWindowBytes, untilByte - at));
            if (!stream.read(window, n, error))
                return false;
            for (size_t done = 0; done < n;) {
                const unsigned long long pos = at + done;
                const size_t inRow = size_t(pos % stride);
                const size_t piece = std::min<size_t>(n - done, stride - inRow);
                visit(int(pos / stride), int(inRow / 4), int(piece / 4), window + done);
                done += piece;
            }
            at += n;
        }
        return true;
    };
    if (!whole) {
        // First pass: the bounds, and the frame checked to its end.
        RawStream first(contexts->decompressor, frame);
        int hw = 0, hh = 0;
        const bool read = readHeader(first, frame, hw, hh, error) &&
                          walk(first, imageBytes,
                               [&bounds](int y, int x, int pixels, const uint8_t* p) {
                                   int a = -1, b = -1;
                                   rgba8RowAlphaSpan(p, pixels, a, b);
                                   bounds.add(y, x, a, b);
                               }) &&
                          first.finish(window, kStreamWindowBytes, error);
        if (!read)
            return false;
    }

    const int cw = bounds.empty() ? 1 : bounds.x1 - bounds.x0 + 1;
    const int ch = bounds.empty() ? 1 : bounds.y1 - bounds.y0 + 1;
    const unsigned long long held = 4ULL * unsigned(cw) * unsigned(ch);
    if (admit && !admit(admitContext, held))
        return false;
    if (bounds.empty()) {
        out.takeCropRgba8(nullptr, w, h, 0, 0, -1, -1);
        heldBytes = static_cast<long long>(held);
        return true;
    }
    std::unique_ptr<IntImage> made(new (std::nothrow) IntImage());
    if (!made || !made->init(cw, ch, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !made->hasData())
        return outOfMemory();
    auto copyPiece = [&](int y, int x, int pixels, const uint8_t* p) {
        if (y < bounds.y0 || y > bounds.y1)
            return;
        const int from = std::max(x, bounds.x0), to = std::min(x + pixels - 1, bounds.x1);
        if (from <= to)
            std::memcpy(made->data8() + made->sampleIndex(from - bounds.x0, y - bounds.y0), p + size_t(from - x) * 4,
                        size_t(to - from + 1) * 4);
    };
    if (whole) {
        for (int y = bounds.y0; y <= bounds.y1; ++y)
            copyPiece(y, 0, w, window + size_t(y) * stride);
    } else {
        // Second pass: the rows down to the last that holds a pixel.
        RawStream second(contexts->decompressor, frame);
        int hw = 0, hh = 0;
        if (!readHeader(second, frame, hw, hh, error) ||
            !walk(second, (unsigned long long)(bounds.y1 + 1) * stride, copyPiece))
            return false;
    }
    out.takeCropRgba8(made.release(), w, h, bounds.x0, bounds.y0, bounds.x1, bounds.y1);
    heldBytes = static_cast<long long>(held);
    return true;
}

bool readDeclaredImage(const std::string& folder, const std::string& fileName, DeclaredImage& out, bool report)
{
    if (!plainFileName(fileName))
        return false;
    if (isCbizFileName(fileName)) {
        CbizCodec codec;
        std::string error;
        const bool ok = codec.declared(folder, fileName, out, &error);
        if (report && !error.empty())
            reportDiagnostic(error);
        return ok;
    }
    const std::string path = folder + fileName;
    int w = 0, h = 0;
    if (equalsIgnoringAsciiCase(pathExtension(fileName), "cbi")) {
        FILE* f = openFileUtf8(path, "rb");
        if (!f)
            return false;
        uint8_t header[CBI_HEADER_BYTES];
        const bool read = std::fread(header, 1, sizeof header, f) == sizeof header;
        std::fclose(f);
        if (!read || !cbiHeaderSize(header, w, h))
            return false;
        out.width = w;
        out.height = h;
        out.bytes = 4ULL * unsigned(w) * unsigned(h);
        out.work = out.bytes;
        out.passing = out.bytes;
        return true;
    }
    // Other files as the image codec reads them: a GIF at its screen size, PNG, JPEG and TIFF by
    // their headers.
    FILE* f = openFileUtf8(path, "rb");
    if (!f)
        return false;
    uint8_t head[10] = {};
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got == sizeof head && std::memcmp(head, "GIF8", 4) == 0) {
        w = head[6] | head[7] << 8;
        h = head[8] | head[9] << 8;
    } else {
        QImageReader reader(QString::fromStdString(path));
        reader.setDecideFormatFromContent(true);
        const QByteArray format = reader.format().toLower();
        if (format != "png" && format != "jpeg" && format != "jpg" && format != "tiff" && format != "tif")
            return false;
        const QSize size = reader.size();
        if (!size.isValid())
            return false;
        w = size.width();
        h = size.height();
    }
    if (w < 1 || h < 1 || !IntImage::sizeAllowed(w, h, IntImage::INT_IMG_RGBA))
        return false;
    out.width = w;
    out.height = h;
    out.bytes = 4ULL * unsigned(w) * unsigned(h);
    // The codec's own pictures on the way: up to three of 16-bit RGBA (8 bytes a pixel).
    out.passing = 6 * out.bytes;
    out.work = DOCUMENT_OTHER_IMAGE_WORK * out.bytes;
    return true;
}

bool loadImageCbizWithin(const std::string& folder, const std::string& fileName, long long maxPixels,
                         DeclaredAdmit admit, void* admitContext, IntImage& image)
{
    DeclaredImage declared;
    if (!readDeclaredImage(folder, fileName, declared))
        return false;
    if ((long long)declared.width * declared.height > maxPixels)
        return false;
    if (admit && !admit(admitContext, declared))
        return false;
    return loadImageCbiz(folder, fileName, image);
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
