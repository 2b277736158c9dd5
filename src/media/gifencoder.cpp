/*
 * Encodes RGBA frames into an animated GIF written to a temporary file beside the target path.
 * begin writes the header and sizes the working buffer and LZW dictionary that every frame reuses.
 * Each addFrame picks a palette, either exact or a median-split tree built by split and
 * partitionByMedian, and stores each pixel's palette index in working; writeFrameBlock and
 * writeLzw then turn that into one frame block. end writes the trailer and renames the temporary
 * over the target, while abandon deletes it; both free the buffers. A failed write sets
 * writeFailed, which addFrame and end report.
 */
#include "media/gifencoder.h"

#include "tarrowind_std_core/data/twfile.h"

#include <algorithm>
#include <cstring>

namespace {

// LZW codes are at most 12 bits wide, so the dictionary has 4096 rows of 256 child slots:
// 1,048,576 uint16 entries, 2 MiB.
constexpr int kDictionaryCodes = 4096;
constexpr size_t kDictionaryEntries = size_t(kDictionaryCodes) * 256;

// Alpha is ignored. The key fits in 24 bits, so the stored key + 1 used by ColorTable and the
// cache is never 0.
inline uint32_t packRgb(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}

// Small open-addressing map from a packed colour to a palette index; keys are stored plus one
// so that 0 marks an empty slot.
class ColorTable {
public:
    // Must stay a power of two, because find wraps by masking with kSize - 1.
    static constexpr int kSize = 1024;  // at most 256 keys: load stays at a quarter

    void clear()
    {
        std::memset(keys, 0, sizeof(keys));
        count = 0;
    }
    // Slot of the colour: holds the colour, or is the empty slot where it would go.
    int find(uint32_t rgb) const
    {
        // Keeps the top 10 bits of the product as a start slot in 0..1023, then probes linearly.
        // At most 256 keys in 1024 slots leave empty slots, so the loop ends.
        uint32_t h = (rgb * 2654435761u) >> 22;
        while (keys[h] != 0 && keys[h] != rgb + 1)
            h = (h + 1) & (kSize - 1);
        return int(h);
    }
    bool insert(uint32_t rgb)
    {
        const int slot = find(rgb);
        // Returns false on a duplicate, so count is the number of distinct colours.
        if (keys[slot] != 0)
            return false;
        keys[slot] = rgb + 1;
        ++count;
        return true;
    }

    uint32_t keys[kSize];
    uint8_t values[kSize];
    int count = 0;
};

// Median cut that gives palette entries [first, last) to the pixels. It splits on the channel with
// the widest range, cuts the pixels in proportion to the entries on each side, and records the
// split in heap-numbered nodes (children 2n and 2n + 1). The top call passes (1, 256, 128, 64,
// node 1); for 510 pixels, countA = 510 * 127 / 255 = 254.
void split(uint8_t* pixels, size_t count, int first, int last, int splitEntry, int splitDistance, int node,
           GifPalette& palette)
{
    // No entries or no pixels: the entries keep the zero colour left by the GifPalette() reset.
    if (last <= first || count == 0)
        return;
    if (last == first + 1) {
        uint64_t sum[3] = {0, 0, 0};
        for (size_t i = 0; i < count; ++i) {
            sum[0] += pixels[i * 4];
            sum[1] += pixels[i * 4 + 1];
            sum[2] += pixels[i * 4 + 2];
        }
        // Rounded mean: two pixels with red 2 and 3 give (5 + 1) / 2 = 3.
        palette.red[first] = uint8_t((sum[0] + count / 2) / count);
        palette.green[first] = uint8_t((sum[1] + count / 2) / count);
        palette.blue[first] = uint8_t((sum[2] + count / 2) / count);
        return;
    }

    int minimum[3] = {255, 255, 255};
    int maximum[3] = {0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int v = pixels[i * 4 + c];
            minimum[c] = std::min(minimum[c], v);
            maximum[c] = std::max(maximum[c], v);
        }
    }
    const int rangeRed = maximum[0] - minimum[0];
    const int rangeGreen = maximum[1] - minimum[1];
    const int rangeBlue = maximum[2] - minimum[2];
    // Red wins only if strictly widest; otherwise blue beats green only if strictly wider, so ties
    // go to green.
    int component = 1;
    if (rangeRed > rangeGreen && rangeRed > rangeBlue)
        component = 0;
    else if (rangeBlue > rangeGreen)
        component = 2;

    // The product is taken in 64 bits so that count * 127 cannot overflow for large frames.
    const size_t countA = size_t(uint64_t(count) * uint64_t(splitEntry - first) / uint64_t(last - first));
    GifEncoder::partitionByMedian(pixels, 0, count, component, countA);

    palette.splitComponent[node] = uint8_t(component);
    // After the partition, no pixel before countA lies above this value in the chosen channel, and
    // no pixel from countA on lies below it.
    palette.splitValue[node] = pixels[countA * 4 + component];

    split(pixels, countA, first, splitEntry, splitEntry - splitDistance, splitDistance / 2, 2 * node, palette);
    split(pixels + countA * 4, count - countA, splitEntry, last, splitEntry + splitDistance, splitDistance / 2,
          2 * node + 1, palette);
}

}  // namespace

GifEncoder::GifEncoder() = default;

GifEncoder::~GifEncoder()
{
    end();
}

void GifEncoder::swapPixels(uint8_t* pixels, size_t a, size_t b)
{
    uint8_t t[4];
    std::memcpy(t, pixels + a * 4, 4);
    std::memcpy(pixels + a * 4, pixels + b * 4, 4);
    std::memcpy(pixels + b * 4, t, 4);
}

// Quickselect over [left, right) on one channel that moves the pixel of rank target to index
// target. Example: values 5,1,3 with target 1: the first pass puts the pivot 1 at 0, the second
// puts 5 at 2, and 3 ends at index 1.
void GifEncoder::partitionByMedian(uint8_t* pixels, size_t left, size_t right, int component, size_t target)
{
    while (right - left > 1) {
        // The middle pixel is the pivot and is parked at right - 1 while the rest is partitioned.
        const size_t pivot = left + (right - left) / 2;
        const uint8_t pivotValue = pixels[pivot * 4 + component];
        swapPixels(pixels, pivot, right - 1);
        size_t store = left;
        bool takeEqual = false;
        for (size_t i = left; i < right - 1; ++i) {
            const uint8_t v = pixels[i * 4 + component];
            if (v < pivotValue) {
                swapPixels(pixels, i, store);
                ++store;
            } else if (v == pivotValue) {
                // Alternating equal values between the sides keeps runs of one value balanced.
                if (takeEqual) {
                    swapPixels(pixels, i, store);
                    ++store;
                }
                takeEqual = !takeEqual;
            }
        }
        // The pivot now sits at store, with lower-or-equal values before it and higher-or-equal
        // values after it; only the side that holds target is kept.
        swapPixels(pixels, store, right - 1);
        if (target < store)
            right = store;
        else if (target > store)
            left = store + 1;
        else
            return;
    }
}

// Succeeds only if the frame holds at most 255 distinct colours, counting transparent pixels' RGB
// and black, which is always inserted. Those colours fill entries 1..255 and entry 0 stays
// transparent. A frame of pure red yields black at entry 1 and red at entry 2.
bool GifEncoder::exactPalette(const uint8_t* pixels, size_t count, GifPalette& palette)
{
    ColorTable table;
    table.clear();
    table.insert(0);
    uint32_t last = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t rgb = packRgb(pixels + i * 4);
        // Runs of one colour skip the hash lookup. The first pixel compares against 0, which is
        // already in the table.
        if (rgb == last)
            continue;
        last = rgb;
        // A 256th distinct colour leaves no room beside entry 0.
        if (table.insert(rgb) && table.count > 255)
            return false;
    }

    std::vector<uint32_t> colors;
    colors.reserve(size_t(table.count));
    for (uint32_t key : table.keys)
        if (key != 0)
            colors.push_back(key - 1);
    // Ascending (red, green, blue): compare red first.
    std::sort(colors.begin(), colors.end(), [](uint32_t a, uint32_t b) {
        // Swaps the red and blue bytes so that red becomes the most significant byte of the sort
        // key.
        const uint32_t ka = ((a & 0xFF) << 16) | (a & 0xFF00) | ((a >> 16) & 0xFF);
        const uint32_t kb = ((b & 0xFF) << 16) | (b & 0xFF00) | ((b >> 16) & 0xFF);
        return ka < kb;
    });

    palette = GifPalette();
    palette.exact = true;
    palette.bitDepth = 8;
    // No real colour matches the -1 sentinel. Entry 0's white here only colours transparent pixels
    // in working; writeFrameBlock writes black for it.
    palette.exactColors.push_back({-1, -1, -1});
    palette.red[0] = palette.green[0] = palette.blue[0] = 255;
    for (size_t k = 0; k < colors.size(); ++k) {
        const uint32_t c = colors[k];
        const GifPalette::Color color = {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
        palette.exactColors.push_back(color);
        palette.red[k + 1] = uint8_t(color.red);
        palette.green[k + 1] = uint8_t(color.green);
        palette.blue[k + 1] = uint8_t(color.blue);
    }
    return true;
}

// Reorders pixels in place, which is why addFrame passes a copy. Entries 1..255 come from split
// and entry 0 is the transparent black.
void GifEncoder::buildPaletteTree(uint8_t* pixels, size_t count, GifPalette& palette)
{
    palette = GifPalette();
    palette.exact = false;
    palette.bitDepth = 8;
    split(pixels, count, 1, 256, 128, 64, 1, palette);
    palette.red[0] = palette.green[0] = palette.blue[0] = 0;
    // With value 0, s > v never holds at node 128, so a search there tries its child 257 (entry 1)
    // first.
    palette.splitComponent[128] = 0;
    palette.splitValue[128] = 0;
}

// Nodes above 255 are leaves for entry node - 256, and entry 0 is never chosen. The search
// descends first on the colour's side of the split, then crosses only if the gap to the split is
// smaller than the best Manhattan distance so far. Example: split red at 100 for red 90 crosses
// only while bestDistance > 10.
void GifEncoder::nearestPaletteIndex(const GifPalette& palette, int red, int green, int blue, int& bestIndex,
                                     int& bestDistance, int node)
{
    if (node > 255) {
        const int entry = node - 256;
        if (entry == 0)
            return;
        const int distance = std::abs(red - palette.red[entry]) + std::abs(green - palette.green[entry]) +
                             std::abs(blue - palette.blue[entry]);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestIndex = entry;
        }
        return;
    }
    const int component = palette.splitComponent[node];
    const int v = component == 0 ? red : (component == 1 ? green : blue);
    const int s = palette.splitValue[node];
    if (s > v) {
        nearestPaletteIndex(palette, red, green, blue, bestIndex, bestDistance, 2 * node);
        if (bestDistance > s - v)
            nearestPaletteIndex(palette, red, green, blue, bestIndex, bestDistance, 2 * node + 1);
    } else {
        nearestPaletteIndex(palette, red, green, blue, bestIndex, bestDistance, 2 * node + 1);
        if (bestDistance > v - s)
            nearestPaletteIndex(palette, red, green, blue, bestIndex, bestDistance, 2 * node);
    }
}

bool GifEncoder::begin(const char* path, unsigned width, unsigned height, unsigned delay)
{
    // Finishes any file still open before starting a new one.
    end();
    // The header holds 16-bit sides; anything else would write a corrupt file.
    if (path == nullptr || width == 0 || height == 0 || width > 65535 || height > 65535 || !canReplaceFile(path))
        return false;
    // Written beside the target and renamed over it by end(), so a failed export leaves an
    // existing file of that name whole.
    targetPath = path;
    if (!savingClaim.claim(savingPathFor(targetPath)))
        return false;
    file = openFileUtf8(savingPathFor(targetPath), "wb");
    if (file == nullptr) {
        removePath(savingPathFor(targetPath));
        savingClaim.release();
        return false;
    }
    firstFrame = true;
    writeFailed = false;
    frameWidth = width;
    frameHeight = height;
    // Zeroed, so pixels of the first frame start as index 0.
    working.assign(size_t(width) * size_t(height) * 4, 0);
    dictionary.assign(kDictionaryEntries, 0);

    // 13 bytes of signature and screen descriptor, 6 for the two-entry global table, 19 for the
    // optional loop extension.
    uint8_t header[13 + 6 + 19];
    size_t n = 0;
    std::memcpy(header, "GIF89a", 6);
    n = 6;
    header[n++] = uint8_t(width & 0xFF);
    header[n++] = uint8_t(width >> 8);
    header[n++] = uint8_t(height & 0xFF);
    header[n++] = uint8_t(height >> 8);
    header[n++] = 0xF0;  // global table of 2 entries, 8-bit colour resolution
    header[n++] = 0;     // background index
    header[n++] = 0;     // aspect ratio
    for (int i = 0; i < 6; ++i)
        header[n++] = 0;  // two black entries
    // The loop extension is written only for a nonzero delay.
    if (delay != 0) {
        static const uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                         'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
        std::memcpy(header + n, loop, sizeof(loop));
        n += sizeof(loop);
    }
    writeBytes(header, n);
    return true;
}

bool GifEncoder::addFrame(const uint8_t* pixels, unsigned width, unsigned height, unsigned delay)
{
    if (file == nullptr || pixels == nullptr)
        return false;
    // A frame of another size would overrun the working buffer.
    if (width != frameWidth || height != frameHeight)
        return false;

    // The skip below compares against working only when a previous frame filled it.
    const bool hasPrevious = !firstFrame;
    firstFrame = false;
    const size_t count = size_t(width) * size_t(height);
    uint8_t* buffer = working.data();

    GifPalette palette;
    if (!exactPalette(pixels, count, palette)) {
        // Every frame is written whole with its own table, so the tree is built from every pixel
        // of the frame, as for the first one: from the changed pixels alone, a frame equal to the
        // previous one came out black and unchanged areas took the colours of the changes.
        treePixels.assign(pixels, pixels + count * 4);
        buildPaletteTree(treePixels.data(), count, palette);
    }

    // Colour to index lookup: the exact table, or a cache in front of the tree search (the
    // search is a pure function of the colour, so caching cannot change the result).
    ColorTable exactIndex;
    std::vector<uint32_t> cacheKey;
    std::vector<uint8_t> cacheIndex;
    if (palette.exact) {
        exactIndex.clear();
        for (size_t k = 1; k < palette.exactColors.size(); ++k) {
            const GifPalette::Color& c = palette.exactColors[k];
            const uint32_t rgb = uint32_t(c.red) | (uint32_t(c.green) << 8) | (uint32_t(c.blue) << 16);
            // Each colour occurs once in exactColors, so each find lands on an empty slot.
            const int slot = exactIndex.find(rgb);
            exactIndex.keys[slot] = rgb + 1;
            exactIndex.values[slot] = uint8_t(k);
        }
    } else {
        // A direct-mapped cache of 65536 slots keyed by the top 16 bits of the hash. A colliding
        // colour overwrites the slot and costs only a repeated search.
        cacheKey.assign(1 << 16, 0);
        cacheIndex.assign(1 << 16, 0);
    }

    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pixels + i * 4;
        uint8_t* w = buffer + i * 4;
        if (p[3] == 0) {
            // Leaves working as it is when the previous frame already had index 0 there with this
            // pixel's stored RGB. Otherwise the pixel gets entry 0's colour; either way its index
            // byte is 0.
            if (hasPrevious && p[0] == w[0] && p[1] == w[1] && p[2] == w[2] && w[3] == 0)
                continue;
            w[0] = palette.red[0];
            w[1] = palette.green[0];
            w[2] = palette.blue[0];
            w[3] = 0;
            continue;
        }
        const uint32_t rgb = packRgb(p);
        int index;
        if (palette.exact) {
            // exactPalette inserted every pixel's colour, so every opaque colour is found.
            index = exactIndex.values[exactIndex.find(rgb)];
        } else {
            const uint32_t slot = (rgb * 2654435761u) >> 16;
            if (cacheKey[slot] == rgb + 1) {
                index = cacheIndex[slot];
            } else {
                int bestDistance = 1000000;
                index = 0;
                nearestPaletteIndex(palette, p[0], p[1], p[2], index, bestDistance);
                cacheKey[slot] = rgb + 1;
                cacheIndex[slot] = uint8_t(index);
            }
        }
        w[0] = palette.red[index];
        w[1] = palette.green[index];
        w[2] = palette.blue[index];
        // The fourth byte holds the palette index, not alpha; writeLzw reads only this byte.
        w[3] = uint8_t(index);
    }

    writeFrameBlock(palette, delay);
    return !writeFailed;
}

void GifEncoder::writeBytes(const uint8_t* data, size_t size)
{
    if (file == nullptr || writeFailed)
        return;
    if (std::fwrite(data, 1, size, file) != size)
        writeFailed = true;
}

void GifEncoder::writeFrameBlock(const GifPalette& palette, unsigned delay)
{
    output.clear();
    // Delay is stored low byte first, truncated to 16 bits.
    const uint8_t control[8] = {0x21, 0xF9, 0x04, 0x09, uint8_t(delay & 0xFF), uint8_t((delay >> 8) & 0xFF),
                                0x00, 0x00};
    output.insert(output.end(), control, control + 8);
    // The frame covers the whole canvas from (0, 0) and carries a local table.
    const uint8_t descriptor[10] = {0x2C,
                                    0,
                                    0,
                                    0,
                                    0,
                                    uint8_t(frameWidth & 0xFF),
                                    uint8_t(frameWidth >> 8),
                                    uint8_t(frameHeight & 0xFF),
                                    uint8_t(frameHeight >> 8),
                                    0x87};
    output.insert(output.end(), descriptor, descriptor + 10);
    // Entry 0 is the transparent one; the file always gets black for it.
    output.push_back(0);
    output.push_back(0);
    output.push_back(0);
    for (int i = 1; i < 256; ++i) {
        output.push_back(palette.red[i]);
        output.push_back(palette.green[i]);
        output.push_back(palette.blue[i]);
    }
    writeLzw();
    writeBytes(output.data(), output.size());
}

// Codes 256 and 257 are clear and end, so new codes start at 258. A dictionary slot holding 0
// therefore means no child. Codes are packed least significant bit first.
void GifEncoder::writeLzw()
{
    const int clearCode = 256;
    const int endCode = 257;
    output.push_back(8);  // minimum code size

    // Sub-block length bytes are reserved as the bytes come and filled in when a block is full.
    size_t blockStart = output.size();
    output.push_back(0);
    uint32_t bits = 0;
    int bitCount = 0;
    auto putByte = [&](uint8_t b) {
        output.push_back(b);
        // A sub-block holds at most 255 bytes: once full, its length is written and a new length
        // byte is reserved.
        if (output.size() - blockStart - 1 == 255) {
            output[blockStart] = 255;
            blockStart = output.size();
            output.push_back(0);
        }
    };
    auto putCode = [&](int code, int width) {
        bits |= uint32_t(code) << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            putByte(uint8_t(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    };

    uint16_t* dict = dictionary.data();
    // Root rows are cleared here; the row of a new code is cleared when the code is assigned, so
    // a reset touches 128 KiB instead of the whole 2 MiB table.
    auto resetDictionary = [&]() { std::memset(dict, 0, 256 * 256 * sizeof(uint16_t)); };
    resetDictionary();

    int highestCode = endCode;
    int codeWidth = 9;
    putCode(clearCode, codeWidth);

    const size_t count = size_t(frameWidth) * size_t(frameHeight);
    const uint8_t* buffer = working.data();
    int current = -1;
    for (size_t i = 0; i < count; ++i) {
        const int index = buffer[i * 4 + 3];
        if (current < 0) {
            current = index;
            continue;
        }
        uint16_t& child = dict[size_t(current) * 256 + size_t(index)];
        if (child != 0) {
            current = child;
            continue;
        }
        putCode(current, codeWidth);
        ++highestCode;
        child = uint16_t(highestCode);
        // The table outlives each frame and each reset, so a new code's row must be emptied before
        // it gains children.
        std::memset(dict + size_t(highestCode) * 256, 0, 256 * sizeof(uint16_t));
        // Assigning code 512 at width 9 moves later codes to 10 bits.
        if (highestCode >= (1 << codeWidth))
            ++codeWidth;
        // At 4095 the 12-bit code space is full: a clear is sent and the dictionary restarts.
        if (highestCode == 4095) {
            putCode(clearCode, codeWidth);
            resetDictionary();
            codeWidth = 9;
            highestCode = endCode;
        }
        current = index;
    }

    // Frame sides are at least 1, so current holds a code here.
    putCode(current, codeWidth);
    // A decoder enters one more code for the final code it reads; when that entry fills the
    // current width it reads the closing clear code one bit wider, so write it that wide.
    int clearWidth = codeWidth;
    // Example: highestCode 511 at width 9 gives 512 >= 512, so the clear is written 10 bits wide.
    if (highestCode + 1 >= (1 << codeWidth) && codeWidth < 12)
        ++clearWidth;
    putCode(clearCode, clearWidth);
    putCode(endCode, 9);
    if (bitCount > 0)
        putByte(uint8_t(bits & 0xFF));

    // Data bytes in the still-open sub-block.
    const size_t last = output.size() - blockStart - 1;
    if (last > 0) {
        output[blockStart] = uint8_t(last);
        output.push_back(0);  // terminator
    } else {
        output[blockStart] = 0;  // the reserved length byte becomes the terminator
    }
}

void GifEncoder::releaseBuffers()
{
    working.clear();
    working.shrink_to_fit();
    dictionary.clear();
    dictionary.shrink_to_fit();
    treePixels.clear();
    treePixels.shrink_to_fit();
}

void GifEncoder::abandon()
{
    if (file == nullptr)
        return;
    std::fclose(file);
    file = nullptr;
    removePath(savingPathFor(targetPath));
    savingClaim.release();
    writeFailed = false;
    releaseBuffers();
}

// Returns true when no file was open. writeFailed is cleared afterwards so the next begin starts
// clean.
bool GifEncoder::end()
{
    if (file == nullptr)
        return true;
    const uint8_t trailer = 0x3B;
    writeBytes(&trailer, 1);
    // Flush and close errors count as failed writes, so a file cut short by a full disk is never
    // renamed into place.
    if (std::fflush(file) != 0)
        writeFailed = true;
    if (std::fclose(file) != 0)
        writeFailed = true;
    file = nullptr;
    if (writeFailed)
        removePath(savingPathFor(targetPath));
    else if (!replaceFileWithTemporary(savingPathFor(targetPath), targetPath))
        writeFailed = true;
    savingClaim.release();
    releaseBuffers();
    const bool ok = !writeFailed;
    writeFailed = false;
    return ok;
}
