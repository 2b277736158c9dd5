#pragma once
// Picture files made byte by byte for the readers' tests and benchmarks: the formats' integers,
// PNG chunks and files, zlib data, the files Qt's writers make, TIFFs whose strips or tiles may
// share their bytes, and GIFs of many small frames. Users bring the names into their own
// namespace (using namespace picture_files).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// One entry of a little-endian TIFF directory: tag, type (3 SHORT, 4 LONG) and values.
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;
};

// A little-endian TIFF of one directory: `data` right after the header (its first byte at offset
// 8), then the entries' values that do not fit an entry, then the directory. Entries in tag order.
inline std::string tiffFile(const std::string& data, const std::vector<TiffEntry>& entries)
{
    std::string values;
    const uint32_t valuesAt = 8 + uint32_t(data.size());
    std::string directory = le16(uint32_t(entries.size()));
    for (const TiffEntry& e : entries) {
        std::string bytes;
        for (uint32_t v : e.values)
            bytes += e.type == 3 ? le16(v) : le32(v);
        directory += le16(e.tag) + le16(e.type) + le32(uint32_t(e.values.size()));
        if (bytes.size() <= 4) {
            directory += bytes + std::string(4 - bytes.size(), '\0');
        } else {
            directory += le32(valuesAt + uint32_t(values.size()));
            values += bytes;
        }
    }
    return "II" + le16(42) + le32(valuesAt + uint32_t(values.size())) + data + values + directory + le32(0);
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
    std::vector<uint32_t> offsets, counts(strips, uint32_t(block.size()));
    for (uint32_t s = 0; s < strips; ++s) {
        offsets.push_back(8 + (shared ? 0 : s) * uint32_t(block.size()));
        if (!shared || s == 0)
            data += block;
    }
    return tiffFile(data, {{256, 4, {w}},
                           {257, 4, {h}},
                           {258, 3, {8, 8, 8}},
                           {259, 3, {8}},
                           {262, 3, {2}},
                           {273, 4, offsets},
                           {277, 3, {3}},
                           {278, 4, {rowsPerStrip}},
                           {279, 4, counts},
                           {284, 3, {1}}});
}

// A TIFF of w x h pixels in deflated tiles of tw x th, `samples` samples of `bits` bits a pixel:
// one is a palette index (a grey palette), two grey and a straight alpha, three RGB, four RGB and
// a straight alpha; one set of tiles per sample when `separate`. Every tile points at one block
// when `shared`, else at its own copy. A tile's samples are all 0x40 (0x4040 at 16 bits), or a
// kilobyte that no decoder reads as deflate data when `undecodable`.
inline std::string tiledTiff(uint32_t w, uint32_t h, uint32_t tw, uint32_t th, int bits, int samples, bool separate,
                             bool shared, bool undecodable = false)
{
    const int blockSamples = separate ? 1 : samples;
    const std::string block = undecodable
                                  ? std::string(1024, '\xFF')
                                  : zlibOf(QByteArray(int(size_t(tw) * th * blockSamples * (bits / 8)), '\x40'));
    const uint32_t tiles = ((w + tw - 1) / tw) * ((h + th - 1) / th) * uint32_t(separate ? samples : 1);
    std::vector<uint32_t> offsets, counts(tiles, uint32_t(block.size()));
    std::string data;
    for (uint32_t t = 0; t < tiles; ++t) {
        offsets.push_back(8 + (shared ? 0 : t * uint32_t(block.size())));
        if (!shared || t == 0)
            data += block;
    }
    std::vector<TiffEntry> entries = {{256, 4, {w}},
                                      {257, 4, {h}},
                                      {258, 3, std::vector<uint32_t>(size_t(samples), uint32_t(bits))},
                                      {259, 3, {8}},
                                      {262,
                                       3,
                                       {samples == 1   ? 3u
                                        : samples == 2 ? 1u
                                                       : 2u}},
                                      {277, 3, {uint32_t(samples)}},
                                      {284, 3, {separate ? 2u : 1u}}};
    if (samples == 1) {
        std::vector<uint32_t> map;
        for (int channel = 0; channel < 3; ++channel)
            for (uint32_t i = 0; i < (1u << bits); ++i)
                map.push_back(i * 65535u / ((1u << bits) - 1));
        entries.push_back({320, 3, map});
    }
    entries.push_back({322, 4, {tw}});
    entries.push_back({323, 4, {th}});
    entries.push_back({324, 4, offsets});
    entries.push_back({325, 4, counts});
    if (samples == 2 || samples == 4)
        entries.push_back({338, 3, {2}});
    return tiffFile(data, entries);
}

// A GIF89a of a sw x sh screen with a table of two colours (black, white) and `frames` frames of
// fw x fh at (0, 0), interlaced or not, each holding one pixel of index 1 (three-bit codes: clear,
// 1, end) and nothing else.
inline std::string gifOfDots(uint32_t sw, uint32_t sh, int frames, uint32_t fw, uint32_t fh, bool interlaced)
{
    std::string out =
        "GIF89a" + le16(sw) + le16(sh) + char(0x80) + char(0) + char(0) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    const std::string frame = "," + le16(0) + le16(0) + le16(fw) + le16(fh) + char(interlaced ? 0x40 : 0) + char(2) +
                              std::string("\x02\x4C\x01\x00", 4);
    out.reserve(out.size() + frame.size() * size_t(frames) + 1);
    for (int i = 0; i < frames; ++i)
        out += frame;
    return out + ";";
}

}  // namespace picture_files
