#pragma once
// Compressed raw images made by the tests themselves (a reader must not care how a frame was
// made): large, mostly transparent images of a few opaque dots, streamed row by row through the
// compressor so that no full image is ever made, and raw images cut short.

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace rawsupport {

inline std::string le32(uint32_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

inline std::string rawHeader(int width, int height)
{
    return "RGBA8XXXXXXX" + le32(uint32_t(width)) + le32(uint32_t(height));
}

// A few opaque pixels (x, y) in a transparent image; each dot's colour follows from its place.
struct Dots {
    std::vector<std::pair<int, int>> at;

    static void colourAt(int x, int y, uint8_t* p)
    {
        p[0] = uint8_t(x * 7 + y);
        p[1] = uint8_t(y * 3);
        p[2] = 9;
        p[3] = uint8_t(1 + (x + y) % 255);
    }
    void operator()(int x, int y, uint8_t* p) const
    {
        p[0] = p[1] = p[2] = p[3] = 0;
        for (const auto& d : at)
            if (d.first == x && d.second == y)
                colourAt(x, y, p);
    }
};

// The raw image of width x height holding dots, as one Zstandard frame with its content size.
inline std::string compressedDots(int width, int height, const Dots& dots)
{
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 5);
    ZSTD_CCtx_setPledgedSrcSize(c, 20 + 4ULL * unsigned(width) * unsigned(height));
    std::string out;
    std::vector<char> buffer(ZSTD_CStreamOutSize());
    auto put = [&](const void* data, size_t n, bool last) {
        ZSTD_inBuffer in{data, n, 0};
        while (true) {
            ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
            const size_t r = ZSTD_compressStream2(c, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
            out.append(buffer.data(), o.pos);
            if (last ? r == 0 : in.pos == in.size)
                break;
        }
    };
    const std::string header = rawHeader(width, height);
    put(header.data(), header.size(), false);
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        std::memset(row.data(), 0, row.size());
        for (const auto& d : dots.at)
            if (d.second == y && d.first >= 0 && d.first < width)
                Dots::colourAt(d.first, y, &row[size_t(d.first) * 4]);
        put(row.data(), row.size(), y == height - 1);
    }
    ZSTD_freeCCtx(c);
    return out;
}

// A raw image declaring width x height but holding only the header and bytes, compressed, then
// padded by a skippable frame so that the file may honestly declare its size (a frame yields at
// most 128 KiB per 4 bytes).
inline std::string compressedShort(int width, int height, const std::string& bytes)
{
    const std::string raw = rawHeader(width, height) + bytes;
    std::string out(ZSTD_compressBound(raw.size()), '\0');
    out.resize(ZSTD_compress(&out[0], out.size(), raw.data(), raw.size(), 5));
    const size_t pad = size_t(4ULL * unsigned(width) * unsigned(height) / (128 * 1024) * 4 + 64);
    return out + le32(0x184D2A50u) + le32(uint32_t(pad)) + std::string(pad, '\0');
}

}  // namespace rawsupport
