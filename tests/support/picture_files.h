#pragma once
// Picture files made byte by byte for the readers' tests and benchmarks: the formats' integers,
// PNG chunks and files, zlib data, the files Qt's writers make, and TIFFs whose strips may share
// their bytes. Users bring the names into their own namespace (using namespace picture_files).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace picture_files {

inline std::string le16(uint32_t v)
{
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}

inline std::string le32(uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}

inline std::string be16(uint32_t v)
{
    return std::string{char((v >> 8) & 0xFF), char(v & 0xFF)};
}

inline std::string be32(uint32_t v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// raw as one zlib stream (qCompress puts the length first; the rest is the stream).
inline std::string zlibOf(const QByteArray& raw)
{
    return qCompress(raw, 9).mid(4).toStdString();
}

inline std::string zlibOf(const std::string& raw)
{
    return zlibOf(QByteArray::fromStdString(raw));
}

inline std::string pngChunk(const std::string& type, const std::string& body)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : type + body) {
        crc ^= uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return be32(uint32_t(body.size())) + type + body + be32(crc ^ 0xFFFFFFFFu);
}

// A PNG of the given header whose one IDAT holds idat, with the chunks `extra` before it.
inline std::string pngFile(uint32_t w, uint32_t h, int depth, int colourType, const std::string& idat,
                           const std::string& extra = std::string(), int interlace = 0)
{
    const std::string ihdr = be32(w) + be32(h) + char(depth) + char(colourType) + char(0) + char(0) + char(interlace);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + extra + pngChunk("IDAT", idat) +
           pngChunk("IEND", "");
}

// A PNG (not interlaced) whose every row is `row` (filter byte included).
inline std::string pngOfRows(uint32_t w, uint32_t h, int depth, int colourType, const QByteArray& row,
                             const std::string& extra = std::string())
{
    QByteArray raw;
    raw.reserve(int(std::min<size_t>(size_t(row.size()) * h, size_t(INT_MAX / 2))));
    for (uint32_t y = 0; y < h; ++y)
        raw.append(row);
    return pngFile(w, h, depth, colourType, zlibOf(raw), extra);
}

// A PNG row of `bytes` bytes ramping in steps of 7, after its filter byte (0).
inline QByteArray rampRow(size_t bytes)
{
    QByteArray row(int(bytes + 1), '\0');
    for (int i = 1; i < row.size(); ++i)
        row[i] = char(i * 7);
    return row;
}

// The image as Qt's writer of `format` writes it; empty when it could not.
inline std::string writtenBy(const QImage& image, const char* format, bool progressive, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(quality);
    if (!writer.write(image))
        return std::string();
    return bytes.toStdString();
}

// The last scan of a JPEG repeated until the file has `scans` scans, with a stray byte before
// the first copy when `stray`.
inline std::string repeatLastScan(const std::string& file, int scans, bool stray)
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

// A little-endian TIFF of w x h 8-bit RGB pixels in deflated strips of rowsPerStrip rows, all
// pointing at one block when `shared` (else each at its own copy); the block's bytes are 0x40,
// or a ramp along the row when `ramp`.
inline std::string stripTiff(uint32_t w, uint32_t h, uint32_t rowsPerStrip, bool shared, bool ramp)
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
    const uint32_t e[][4] = {{256, 4, 1, w},
                             {257, 4, 1, h},
                             {258, 3, 3, bitsAt},
                             {259, 3, 1, 8},
                             {262, 3, 1, 2},
                             {273, 4, strips, offsetsAt},
                             {277, 3, 1, 3},
                             {278, 4, 1, rowsPerStrip},
                             {279, 4, strips, countsAt},
                             {284, 3, 1, 1}};
    out += le16(10);
    for (const auto& x : e)
        out += le16(x[0]) + le16(x[1]) + le32(x[2]) + (x[1] == 3 && x[2] == 1 ? le16(x[3]) + le16(0) : le32(x[3]));
    return out + le32(0);
}

}  // namespace picture_files
