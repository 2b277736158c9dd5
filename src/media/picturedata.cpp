#include "media/picturedata.h"

#include "tarrowind_std_core/data/twfile.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Buffered reading of a file from its start, with its length known.
class ByteReader {
public:
    explicit ByteReader(const std::string& path) : file(openFileUtf8(path, "rb"))
    {
        if (file && std::fseek(file, 0, SEEK_END) == 0) {
            const long end = std::ftell(file);
            length = end < 0 ? 0 : int64_t(end);
            std::fseek(file, 0, SEEK_SET);
        }
    }
    ~ByteReader()
    {
        if (file)
            std::fclose(file);
    }
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    bool open() const { return file != nullptr; }
    int64_t size() const { return length; }
    int64_t position() const { return bufferStart + int64_t(at); }

    // The next byte, or -1 at the end.
    int get()
    {
        if (at == filled && !refill())
            return -1;
        return buffer[at++];
    }
    bool read(unsigned char* out, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const int b = get();
            if (b < 0)
                return false;
            out[i] = static_cast<unsigned char>(b);
        }
        return true;
    }
    // Moves to an absolute position; false past the end.
    bool seek(int64_t pos)
    {
        if (pos < 0 || pos > length)
            return false;
        if (pos >= bufferStart && pos <= bufferStart + int64_t(filled)) {
            at = size_t(pos - bufferStart);
            return true;
        }
        if (std::fseek(file, long(pos), SEEK_SET) != 0)
            return false;
        bufferStart = pos;
        at = filled = 0;
        return true;
    }

private:
    bool refill()
    {
        bufferStart += int64_t(filled);
        at = 0;
        filled = std::fread(buffer, 1, sizeof buffer, file);
        return filled > 0;
    }

    FILE* file = nullptr;
    int64_t length = 0;
    unsigned char buffer[1 << 16];
    int64_t bufferStart = 0;
    size_t at = 0, filled = 0;
};

uint32_t be32(const unsigned char* b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

double cappedPixelsPerByte(double perByte)
{
    return std::min(perByte, double(kStillImagePixelsPerByte));
}

// Deflate expands at most 1032 times.
constexpr double kDeflateExpansion = 1032.0;

StillPictureData readPng(ByteReader& in)
{
    StillPictureData d;
    d.kind = StillPictureData::Png;
    d.pixelsPerByte = double(kStillImagePixelsPerByte);
    bool header = false;
    bool seenData = false;
    bool afterData = false;  // the first run of image data chunks has ended: the decoder reads no more
    int64_t pos = 8;
    while (pos + 8 <= in.size() && in.seek(pos)) {
        unsigned char head[8];
        if (!in.read(head, 8))
            break;
        const int64_t length = be32(head);
        const int64_t dataStart = pos + 8;
        const int64_t present = std::max<int64_t>(0, std::min(length, in.size() - dataStart));
        const bool data = std::memcmp(head + 4, "IDAT", 4) == 0;
        if (!header && std::memcmp(head + 4, "IHDR", 4) == 0 && present >= 13) {
            unsigned char ihdr[13];
            if (!in.read(ihdr, 13))
                break;
            header = true;
            d.width = be32(ihdr);
            d.height = be32(ihdr + 4);
            const int depth = ihdr[8];
            const int colourType = ihdr[9];
            const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
            if (depth > 0)
                d.pixelsPerByte = cappedPixelsPerByte(kDeflateExpansion * 8.0 / double(depth * channels));
        } else if (data && !afterData) {
            d.dataBytes += present;
        } else if (std::memcmp(head + 4, "IEND", 4) == 0) {
            break;
        }
        afterData = afterData || (!data && seenData);
        seenData = seenData || data;
        pos = dataStart + length + 4;
    }
    return d;
}

bool isStartOfFrame(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

StillPictureData readJpeg(ByteReader& in)
{
    StillPictureData d;
    d.kind = StillPictureData::Jpeg;
    // At least one bit for every 8 x 8 block of the picture (a block's DC code), so a byte of scan
    // data stands for at most 8 blocks of 64 pixels.
    d.pixelsPerByte = 512.0;
    if (!in.seek(2))
        return d;
    bool frame = false;
    int pending = -1;  // a marker met at the end of scan data
    while (true) {
        int marker = pending;
        pending = -1;
        if (marker < 0) {
            // Stray bytes before a marker are skipped, as the decoder skips them.
            int b = in.get();
            while (b >= 0 && b != 0xFF)
                b = in.get();
            while (b == 0xFF)
                b = in.get();
            if (b < 0)
                break;
            marker = b;
        }
        if (marker == 0xD9)
            break;  // the end of the first picture: a decoder stops here
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        unsigned char len[2];
        if (!in.read(len, 2))
            break;
        const int64_t length = (int64_t(len[0]) << 8) | len[1];
        if (length < 2)
            break;
        const int64_t next = in.position() + length - 2;
        if (isStartOfFrame(marker) && !frame && length >= 7) {
            unsigned char sof[5];
            if (!in.read(sof, 5))
                break;
            frame = true;
            d.height = (int64_t(sof[1]) << 8) | sof[2];
            d.width = (int64_t(sof[3]) << 8) | sof[4];
        }
        if (!in.seek(std::min(next, in.size())))
            break;
        if (marker != 0xDA)
            continue;
        // The scan's coded bytes run to the next marker other than a restart; 0xFF 0x00 is a coded
        // 0xFF, and 0xFF bytes before a marker are fill.
        while (true) {
            int b = in.get();
            if (b < 0)
                break;
            if (b != 0xFF) {
                ++d.dataBytes;
                continue;
            }
            while (b == 0xFF)
                b = in.get();
            if (b < 0)
                break;
            if (b == 0x00) {
                ++d.dataBytes;
                continue;
            }
            if (b >= 0xD0 && b <= 0xD7)
                continue;
            pending = b;
            break;
        }
        if (pending < 0)
            break;  // the file ends inside the scan
    }
    return d;
}

StillPictureData readTiff(const std::string& path, int64_t fileSize)
{
    StillPictureData d;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return d;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kTiffLargestAllocation));
    TIFFOpenOptionsSetErrorHandlerExtR(
        options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(
        options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    const std::unique_ptr<TIFF, void (*)(TIFF*)> file(TIFFOpenExt(path.c_str(), "r", options), TIFFClose);
    TIFFOpenOptionsFree(options);
    if (!file)
        return d;  // the reader reports it
    TIFF* tif = file.get();
    d.kind = StillPictureData::Tiff;
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    d.width = w;
    d.height = h;
    uint32_t tw = 0, th = 0;
    if (TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) && TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) &&
        tw > 0 && th > 0) {
        d.filledWidth = (int64_t(w) + tw - 1) / tw * tw;
        d.filledHeight = (int64_t(h) + th - 1) / th * th;
    }
    const double bits = std::max(1.0, double(bps) * double(spp));
    double expansion = double(kStillImagePixelsPerByte);
    switch (compression) {
    case COMPRESSION_NONE: expansion = 1.0; break;
    case COMPRESSION_PACKBITS: expansion = 64.0; break;     // 2 bytes give at most 128
    case COMPRESSION_LZW: expansion = 4096.0 / 1.5; break;  // 12-bit codes of 4096 bytes at most
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: expansion = kDeflateExpansion; break;
    default: break;
    }
    d.pixelsPerByte = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG
                          ? 512.0
                          : cappedPixelsPerByte(expansion * 8.0 / bits);
    // Every strip or tile needs an offset of at least 4 bytes in the file, so a count beyond that
    // is declared, not held. Strips or tiles that point at the same bytes hold them once: the
    // data is the union of their ranges, clipped to the file.
    const uint64_t striles = std::min<uint64_t>(TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif),
                                                uint64_t(fileSize / 4 + 1));
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ranges.reserve(size_t(striles));
    for (uint64_t i = 0; i < striles; ++i) {
        int err = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, uint32_t(i), &err);
        const uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(tif, uint32_t(i), &err);
        if (err || offset >= uint64_t(fileSize) || count == 0)
            continue;
        ranges.emplace_back(offset, offset + std::min<uint64_t>(count, uint64_t(fileSize) - offset));
    }
    std::sort(ranges.begin(), ranges.end());
    uint64_t covered = 0;
    for (const auto& r : ranges) {
        const uint64_t from = std::max(r.first, covered);
        if (r.second > from)
            d.dataBytes += int64_t(r.second - from);
        covered = std::max(covered, r.second);
    }
    return d;
}

}  // namespace

StillPictureData readStillPictureData(const std::string& path)
{
    ByteReader in(path);
    if (!in.open())
        return StillPictureData();
    unsigned char head[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const bool whole = in.read(head, 8);
    if (whole && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return readPng(in);
    if (in.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return readJpeg(in);
    if (in.size() >= 4 && ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
        return readTiff(path, in.size());
    return StillPictureData();
}

bool stillPictureWithinData(const StillPictureData& data)
{
    if (data.kind == StillPictureData::Unknown)
        return true;
    if (data.dataBytes <= 0)
        return false;
    const double pixels =
        double(std::max(data.width, data.filledWidth)) * double(std::max(data.height, data.filledHeight));
    return pixels <= double(kStillImageFreePixels) || pixels <= double(data.dataBytes) * data.pixelsPerByte;
}
