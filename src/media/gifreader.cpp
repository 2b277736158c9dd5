#include "media/gifreader.h"

#include "media/picturedata.h"
#include "media/readproblem.h"

#include "tarrowind_std_core/data/twfile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

namespace {

// Skips data sub-blocks up to and including the zero-length one. False when the data ends first.
bool skipSubBlocks(const uint8_t* data, int size, int& pos, int64_t* bytes = nullptr)
{
    while (pos < size) {
        const int length = data[pos++];
        if (length == 0)
            return true;
        if (length > size - pos) {
            if (bytes)
                *bytes += size - pos;
            return false;
        }
        if (bytes)
            *bytes += length;
        pos += length;
    }
    return false;
}

// LZW tables of one decoder run: 4096 entries of prefix, suffix, first index and string length,
// and the entry's anchor: its nearest ancestor (itself included) whose length is 1 more than a
// multiple of kLzwAnchorStep. A string's index far from its end is reached by jumping from anchor
// to anchor, so a few indices of a long string cost a few steps, not the whole string.
constexpr int kLzwAnchorStep = 64;

struct LzwTables {
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t first[4096];
    uint16_t length[4096];
    uint16_t anchor[4096];

    // The entry of the string's first `wanted` indices (1 to the string's length).
    int prefixOfLength(int code, size_t wanted) const
    {
        while (length[code] > wanted) {
            const int a = anchor[code];
            code = length[a] > wanted ? prefix[a] : prefix[code];
        }
        return code;
    }
    // Indices [from, to) of a string: the string of `code` (`codeLength` indices), then firstIndex
    // when extra.
    void copy(int code, size_t codeLength, bool extra, uint8_t firstIndex, size_t from, size_t to, uint8_t* out) const
    {
        if (extra && to > codeLength) {
            out[codeLength - from] = firstIndex;
            to = codeLength;
        }
        if (to <= from)
            return;
        int c = prefixOfLength(code, to);
        for (size_t i = to; i-- > from;) {
            out[i - from] = suffix[c];
            c = prefix[c];
        }
    }
};

// The interlaced row order of a frame: every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1. Worked out for each row when asked, so a frame costs nothing for the rows it
// declares but never reaches; only its top `keptRows` picture rows are kept.
class InterlacedRows {
public:
    InterlacedRows(size_t height, size_t keptRows)
    {
        first_[0] = 0;
        for (int pass = 0; pass < 4; ++pass) {
            first_[pass + 1] = first_[pass] + rowsOfPass(pass, height);
            kept_[pass] = rowsOfPass(pass, std::min(keptRows, height));
        }
    }
    // The picture row of stream row k (k below the height).
    size_t pictureRow(size_t k) const
    {
        int pass = 3;
        while (k < first_[pass])
            --pass;
        return size_t(kStart[pass]) + size_t(kStep[pass]) * (k - first_[pass]);
    }
    // The stream row of picture row y (y below the height).
    size_t streamRow(size_t y) const
    {
        const int pass = y % 8 == 0 ? 0 : y % 8 == 4 ? 1 : y % 4 == 2 ? 2 : 3;
        return first_[pass] + (y - size_t(kStart[pass])) / size_t(kStep[pass]);
    }
    // The first stream row from k on whose picture row is kept; the height when there is none.
    size_t nextKept(size_t k) const
    {
        for (int pass = 0; pass < 4; ++pass)
            if (k < first_[pass] + kept_[pass])
                return std::max(k, first_[pass]);
        return first_[4];
    }

private:
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    static size_t rowsOfPass(int pass, size_t height)
    {
        const size_t start = size_t(kStart[pass]);
        return height > start ? (height - start + size_t(kStep[pass]) - 1) / size_t(kStep[pass]) : 0;
    }
    size_t first_[5] = {};  // the stream row each pass starts at; first_[4] is the height
    size_t kept_[4] = {};   // the kept rows of each pass, the first ones of its stream rows
};

// Where a frame's indices go: the kept rectangle (the left `cols` columns of the top `rows`
// picture rows, stored by picture row). Indices elsewhere are counted, never stored.
struct LzwTarget {
    uint8_t* out = nullptr;
    size_t frameWidth = 1;
    size_t frameArea = 0;
    size_t cols = 0, rows = 0;
    const InterlacedRows* interlaced = nullptr;  // null: rows in picture order
};

// Stores the indices of a string that starts at stream position `at` and are kept. Rows that are
// not kept are stepped over whole, and only the kept indices are taken from the string, so the
// work is the kept indices and a few steps for each string.
void storeString(const LzwTarget& target, size_t at, const LzwTables& t, int code, size_t length, bool extra,
                 uint8_t firstIndex)
{
    if (target.cols == 0 || target.rows == 0)
        return;
    const size_t end = std::min(at + length + (extra ? 1 : 0), target.frameArea);
    size_t q = at;
    while (q < end) {
        const size_t k = q / target.frameWidth, x = q % target.frameWidth;
        size_t y = k;
        if (target.interlaced) {
            const size_t kept = target.interlaced->nextKept(k);
            if (kept != k) {
                q = kept * target.frameWidth;  // the rows between lie below the screen
                continue;
            }
            y = target.interlaced->pictureRow(k);
        } else if (k >= target.rows) {
            break;  // every later row lies below the screen
        }
        const size_t run = std::min(end - q, target.frameWidth - x);
        if (x < target.cols)
            t.copy(code, length, extra, firstIndex, q - at, q - at + std::min(run, target.cols - x),
                   target.out + y * target.cols + x);
        q += run;
    }
}

// Decodes one image's LZW data starting at its code-size byte into the target; `written` counts
// every index the data yields. On success pos is past the image data. cancelled is polled every
// few thousand codes (*stopped then set, false returned).
bool decodeLzw(const uint8_t* data, int size, int& pos, const LzwTarget& target, LzwTables& t, size_t& written,
               const std::function<bool()>* cancelled, bool* stopped)
{
    written = 0;
    if (pos >= size)
        return false;
    const int codeSize = data[pos++];
    if (codeSize < 2 || codeSize > 8)
        return false;
    const int clearCode = 1 << codeSize;
    const int endCode = clearCode + 1;
    for (int c = 0; c < clearCode; ++c) {
        t.prefix[c] = 0xFFFF;
        t.suffix[c] = uint8_t(c);
        t.first[c] = uint8_t(c);
        t.length[c] = 1;
        t.anchor[c] = uint16_t(c);
    }

    int width = codeSize + 1;
    int next = clearCode + 2;
    int previous = -1;
    bool first = true;

    int blockLeft = 0;
    uint32_t bits = 0;
    int bitCount = 0;
    unsigned codes = 0;

    for (;;) {
        if ((++codes & 0xFFFF) == 0 && cancelled && *cancelled && (*cancelled)()) {
            *stopped = true;
            return false;
        }
        // Gather the bits of one code across sub-block boundaries.
        while (bitCount < width) {
            if (blockLeft == 0) {
                if (pos >= size)
                    return false;
                blockLeft = data[pos++];
                if (blockLeft == 0)
                    return true;  // data ended without an end code: accepted
            }
            if (pos >= size)
                return false;
            bits |= uint32_t(data[pos++]) << bitCount;
            bitCount += 8;
            --blockLeft;
        }
        const int code = int(bits & ((1u << width) - 1));
        bits >>= width;
        bitCount -= width;

        if (first && code != clearCode)
            return false;
        first = false;
        if (code == clearCode) {
            width = codeSize + 1;
            next = clearCode + 2;
            previous = -1;
            continue;
        }
        if (code == endCode) {
            // The rest of this sub-block is padding; the terminator must follow it.
            if (blockLeft > size - pos)
                return false;
            pos += blockLeft;
            if (pos >= size || data[pos] != 0)
                return false;
            ++pos;
            return true;
        }

        int stringCode;
        if (code < next && (code < clearCode || code > endCode)) {
            stringCode = code;
        } else if (code == next && previous >= 0) {
            stringCode = previous;  // the code being defined: previous string + its first index
        } else {
            return false;  // past the table's next free entry
        }
        const uint8_t firstIndex = t.first[stringCode];
        const size_t length = t.length[stringCode];
        const bool extra = stringCode != code;
        if (written < target.frameArea)
            storeString(target, written, t, stringCode, length, extra, firstIndex);
        written += length + (extra ? 1 : 0);

        if (previous >= 0 && next < 4096) {
            t.prefix[next] = uint16_t(previous);
            t.suffix[next] = firstIndex;
            t.first[next] = t.first[previous];
            t.length[next] = uint16_t(t.length[previous] + 1);
            t.anchor[next] = t.length[next] % kLzwAnchorStep == 1 ? uint16_t(next) : t.anchor[previous];
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
        previous = code;
    }
}

// The part of a frame at (left, top) of w x h that lies on the screen: columns and rows kept.
void keptPart(int64_t screenWidth, int64_t screenHeight, int64_t left, int64_t top, int64_t w, int64_t h, int64_t& cols,
              int64_t& rows)
{
    cols = std::max<int64_t>(0, std::min(w, screenWidth - left));
    rows = std::max<int64_t>(0, std::min(h, screenHeight - top));
}

struct DecodeLimits {
    int maxFrames = 0;                // 0: every frame
    int64_t memoryBytes = INT64_MAX;  // what the reader may hold beside the file's bytes
    const std::function<bool()>* cancelled = nullptr;
    bool* stopped = nullptr;
    bool* overBudget = nullptr;     // set when refused for memoryBytes alone
    bool framesHeld = false;        // every frame is kept: an animation opened as a layer
    bool* tooManyFrames = nullptr;  // set when refused for what the kept frames hold
};

int decodeFrames(const uint8_t* data, int size, GifFrameCallback callback, void* context, const DecodeLimits& limits)
{
    const int maxFrames = limits.maxFrames;
    if (data == nullptr || size < 14)
        return 0;
    if (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0)
        return 0;
    const int screenWidth = data[6] | (data[7] << 8);
    const int screenHeight = data[8] | (data[9] << 8);
    const int screenFlags = data[10];
    const int backgroundIndex = data[11];
    // Refused before anything is allocated: the canvases are screen-sized.
    if (screenWidth == 0 || screenHeight == 0 || int64_t(screenWidth) * int64_t(screenHeight) > kGifMaxPixels)
        return 0;

    int pos = 13;
    const uint8_t* globalTable = nullptr;
    int globalSize = 0;
    if (screenFlags & 0x80) {
        globalSize = 2 << (screenFlags & 7);
        if (globalSize * 3 > size - pos)
            return 0;
        globalTable = data + pos;
        pos += globalSize * 3;
    }
    const int blocksStart = pos;

    // First pass: count frames, find the largest part of a frame on the screen and the image data
    // of the frames to compose (their coded bytes: not comments, application blocks or anything
    // else between them).
    int frameCount = 0;
    int64_t largestKept = 0;
    int64_t imageData = 0;
    bool trailer = false;
    while (pos < size) {
        const int introducer = data[pos++];
        if (introducer == ';') {
            trailer = true;
            break;
        }
        if (introducer == ',') {
            if (size - pos < 9)
                break;
            const int64_t left = data[pos] | (data[pos + 1] << 8);
            const int64_t top = data[pos + 2] | (data[pos + 3] << 8);
            const int64_t w = data[pos + 4] | (data[pos + 5] << 8);
            const int64_t h = data[pos + 6] | (data[pos + 7] << 8);
            const int flags = data[pos + 8];
            pos += 9;
            if (flags & 0x80) {
                const int entries = 2 << (flags & 7);
                if (entries * 3 > size - pos)
                    break;
                pos += entries * 3;
            } else if (globalTable == nullptr) {
                break;
            }
            ++frameCount;
            if (maxFrames <= 0 || frameCount <= maxFrames) {
                int64_t cols = 0, rows = 0;
                keptPart(screenWidth, screenHeight, left, top, w, h, cols, rows);
                largestKept = std::max(largestKept, cols * rows);
            }
        }
        if (pos >= size)
            break;
        ++pos;  // extension label or LZW code size
        const bool composed = introducer == ',' && (maxFrames <= 0 || frameCount <= maxFrames);
        if (!skipSubBlocks(data, size, pos, composed ? &imageData : nullptr))
            break;
    }
    // Every delivered frame costs a whole screen of composing, however few bytes describe it: a
    // file may ask for at most kGifComposePixelsPerByte screen pixels per byte of image data
    // (beyond a free allowance), else it is refused before anything is decoded. A still picture
    // (the first frame alone) is bounded like every other still picture, and frames without image
    // data are a failed read.
    const int64_t framesToCompose = maxFrames > 0 ? std::min<int64_t>(frameCount, maxFrames) : frameCount;
    const int64_t screenPixels = int64_t(screenWidth) * int64_t(screenHeight);
    const int64_t composePixels = framesToCompose * screenPixels;
    const int64_t perByte = maxFrames == 1 ? kStillImagePixelsPerByte : kGifComposePixelsPerByte;
    const int64_t freePixels = maxFrames == 1 ? kStillImageFreePixels : kGifFreeComposePixels;
    if (framesToCompose > 0 && imageData == 0)
        return 0;
    // The reader's own memory: the composer's two canvases and a frame's kept indices.
    const double readerBytes = double(screenPixels) * 8.0 + double(largestKept);
    if (composePixels > freePixels && composePixels > imageData * perByte)
        return 0;
    // An animation's frames are held by the editor as a layer.
    if (limits.framesHeld && (composePixels > kGifMaxAnimationPixels ||
                              double(framesToCompose) * double(screenPixels * 4 + DOCUMENT_IMAGE_FILE_WORK) >
                                  double(DOCUMENT_MAX_IMAGE_WORK))) {
        if (limits.tooManyFrames)
            *limits.tooManyFrames = true;
        return 0;
    }
    if (readerBytes > double(limits.memoryBytes)) {
        if (limits.overBudget)
            *limits.overBudget = true;
        return 0;
    }
    if (!trailer)
        frameCount = -frameCount;

    std::vector<uint8_t> indices(size_t(std::max<int64_t>(largestKept, 1)));
    std::vector<LzwTables> tables(1);
    uint8_t palette[768];

    bool hasControl = false;
    int controlFlags = 0;
    int controlDelay = 0;
    int controlTransparent = 0;
    int delivered = 0;

    pos = blocksStart;
    while (pos < size) {
        if (limits.cancelled && *limits.cancelled && (*limits.cancelled)()) {
            *limits.stopped = true;
            break;
        }
        const int introducer = data[pos++];
        if (introducer == ';')
            break;
        if (introducer == '!') {
            if (pos >= size)
                break;
            const int label = data[pos++];
            if (label == 0xF9 && pos < size && data[pos] >= 4 && size - pos >= 5) {
                hasControl = true;
                controlFlags = data[pos + 1];
                controlDelay = data[pos + 2] | (data[pos + 3] << 8);
                controlTransparent = data[pos + 4];
            }
            if (!skipSubBlocks(data, size, pos))
                break;
            continue;
        }
        if (introducer != ',') {
            if (pos >= size)
                break;
            ++pos;
            if (!skipSubBlocks(data, size, pos))
                break;
            continue;
        }

        if (size - pos < 9)
            break;
        GifFrameHeader header;
        header.screenWidth = screenWidth;
        header.screenHeight = screenHeight;
        header.frameLeft = data[pos] | (data[pos + 1] << 8);
        header.frameTop = data[pos + 2] | (data[pos + 3] << 8);
        header.frameWidth = data[pos + 4] | (data[pos + 5] << 8);
        header.frameHeight = data[pos + 6] | (data[pos + 7] << 8);
        const int flags = data[pos + 8];
        pos += 9;
        const uint8_t* table = globalTable;
        int tableSize = globalSize;
        if (flags & 0x80) {
            tableSize = 2 << (flags & 7);
            if (tableSize * 3 > size - pos)
                break;
            table = data + pos;
            pos += tableSize * 3;
        }
        if (table == nullptr)
            break;
        int64_t cols = 0, rows = 0;
        keptPart(screenWidth, screenHeight, header.frameLeft, header.frameTop, header.frameWidth, header.frameHeight,
                 cols, rows);

        // Indices past the palette read black rather than past the table.
        std::memset(palette, 0, sizeof(palette));
        std::memcpy(palette, table, size_t(std::min(tableSize, 256)) * 3);

        header.paletteSize = tableSize;
        header.backgroundIndex = backgroundIndex;
        header.transparentIndex = -1;
        if (hasControl && (controlFlags & 1))  // also an index past the table: other decoders agree
            header.transparentIndex = controlTransparent;
        header.interlaced = (flags & 0x40) ? 1 : 0;
        header.disposal = 0;
        header.delay = 0;
        if (hasControl) {
            if ((controlFlags & 0x10) == 0)
                header.disposal = (controlFlags >> 2) & 7;
            header.delay = (controlFlags & 0x02) ? -(controlDelay + 1) : controlDelay;
        }

        LzwTarget target;
        target.out = indices.data();
        target.frameWidth = size_t(std::max(header.frameWidth, 1));
        target.frameArea = size_t(header.frameWidth) * size_t(header.frameHeight);
        target.cols = size_t(cols);
        target.rows = size_t(rows);
        const InterlacedRows interlaced(size_t(header.frameHeight), size_t(rows));
        if (header.interlaced)
            target.interlaced = &interlaced;
        size_t written = 0;
        if (!decodeLzw(data, size, pos, target, tables[0], written, limits.cancelled, limits.stopped))
            break;
        // Kept pixels the data leaves out stay as they were where the frame has a transparent index.
        const uint8_t missing = uint8_t(header.transparentIndex >= 0 ? header.transparentIndex : 0);
        for (size_t y = 0; y < target.rows; ++y) {
            const size_t k = header.interlaced ? interlaced.streamRow(y) : y;
            const size_t rowStart = k * size_t(header.frameWidth);
            if (rowStart + target.cols <= written)
                continue;
            const size_t from = written > rowStart ? written - rowStart : 0;
            std::memset(indices.data() + y * target.cols + from, missing, target.cols - from);
        }

        header.frameNumber = delivered;
        header.frameCount = frameCount;
        header.indices = indices.data();
        header.indicesWidth = int(cols);
        header.indicesHeight = int(rows);
        header.palette = palette;
        callback(header, context);
        ++delivered;
        hasControl = false;
        if (maxFrames > 0 && delivered >= maxFrames)
            break;
    }
    return frameCount < 0 ? -delivered : delivered;
}

bool readWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    if (path == nullptr)
        return false;
    FILE* f = openFileUtf8(path, "rb");
    if (f == nullptr)
        return false;
    bytes.clear();
    uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof(chunk), f);
        if (n == 0)
            break;
        // The decoder indexes with int; larger files are not GIFs we can hold.
        if (bytes.size() + n > size_t(INT_MAX)) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return ok && !bytes.empty();
}

}  // namespace

int GifDecoder(const uint8_t* data, int size, GifFrameCallback callback, void* context)
{
    return decodeFrames(data, size, callback, context, DecodeLimits());
}

GifFrameComposer::GifFrameComposer(GifFrameSink frameSink) : sink(std::move(frameSink)) {}

void GifFrameComposer::callback(const GifFrameHeader& header, void* context)
{
    static_cast<GifFrameComposer*>(context)->addFrame(header);
}

GifFrameComposer::Rect GifFrameComposer::clip(const GifFrameHeader& header, int left, int top, int width,
                                              int height) const
{
    Rect r;
    r.x0 = std::max(left, 0);
    r.y0 = std::max(top, 0);
    r.x1 = std::min(left + width, header.screenWidth);
    r.y1 = std::min(top + height, header.screenHeight);
    return r;
}

void GifFrameComposer::include(const Rect& r)
{
    if (r.empty())
        return;
    if (dirty.empty()) {
        dirty = r;
        return;
    }
    dirty.x0 = std::min(dirty.x0, r.x0);
    dirty.y0 = std::min(dirty.y0, r.y0);
    dirty.x1 = std::max(dirty.x1, r.x1);
    dirty.y1 = std::max(dirty.y1, r.y1);
}

void GifFrameComposer::copyDirty(std::vector<uint32_t>& to, const std::vector<uint32_t>& from, int screenWidth)
{
    if (!dirty.empty()) {
        for (int y = dirty.y0; y < dirty.y1; ++y) {
            const size_t row = size_t(y) * size_t(screenWidth);
            std::copy(from.begin() + long(row + size_t(dirty.x0)), from.begin() + long(row + size_t(dirty.x1)),
                      to.begin() + long(row + size_t(dirty.x0)));
        }
    }
    dirty = Rect();
}

void GifFrameComposer::clearRect(const GifFrameHeader& header, const Rect& r)
{
    if (r.empty())
        return;  // wholly outside the screen
    uint32_t value = 0;
    if (header.transparentIndex < 0 && header.backgroundIndex < header.paletteSize) {
        const uint8_t* c = header.palette + header.backgroundIndex * 3;
        value = uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16) | 0xFF000000u;
    }
    const size_t sw = size_t(header.screenWidth);
    for (int y = r.y0; y < r.y1; ++y)
        std::fill(picture.begin() + long(size_t(y) * sw + size_t(r.x0)),
                  picture.begin() + long(size_t(y) * sw + size_t(r.x1)), value);
    include(r);
}

void GifFrameComposer::addFrame(const GifFrameHeader& header)
{
    totalSeconds = float(double(totalSeconds) + double(header.delay) * 0.01);
    const int sw = header.screenWidth;
    const int sh = header.screenHeight;
    const size_t canvasSize = size_t(sw) * size_t(sh);
    if (header.frameNumber == 0 || picture.size() != canvasSize) {
        picture.assign(canvasSize, 0);
        saved.assign(canvasSize, 0);
        lastSaved = 0;
        dirty = Rect();
    }

    // Only the part of the frame on the screen comes with it: rows in picture order.
    const Rect frame = clip(header, header.frameLeft, header.frameTop, header.frameWidth, header.frameHeight);
    if (!frame.empty()) {
        const int columns = frame.x1 - frame.x0;
        for (int y = frame.y0; y < frame.y1; ++y) {
            const uint8_t* src = header.indices + size_t(y - header.frameTop) * size_t(header.indicesWidth);
            uint32_t* dst = picture.data() + size_t(y) * size_t(sw) + size_t(header.frameLeft);
            for (int x = 0; x < columns; ++x) {
                const int index = src[x];
                if (index == header.transparentIndex)
                    continue;
                const uint8_t* c = header.palette + index * 3;
                dst[x] = uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16) | 0xFF000000u;
            }
        }
        include(frame);
    }

    if (sink)
        sink(picture.data(), sw, sh);

    if (header.disposal == 3 && lastSaved == 0) {
        clearRect(header, clip(header, 0, 0, sw, sh));
        return;
    }
    if (header.disposal == 3) {
        copyDirty(picture, saved, sw);  // back to the saved canvas
        return;
    }
    lastSaved = header.frameNumber + 1;
    copyDirty(saved, picture, sw);
    if (header.disposal == 2)
        clearRect(header, frame);
}

namespace {

// Why bytes that were read gave no frame, judged from their header.
GifProblem noFrameProblem(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 6 ||
        (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0))
        return GifProblem::NotAGif;
    if (bytes.size() < 14)
        return GifProblem::Damaged;
    const int64_t w = bytes[6] | (bytes[7] << 8);
    const int64_t h = bytes[8] | (bytes[9] << 8);
    if (w * h > kGifMaxPixels)
        return GifProblem::TooLarge;
    return GifProblem::Damaged;
}

// The file read whole, or why not: an empty or unopened file cannot be read, one past the
// decoder's int range is too large.
GifProblem readGifBytes(const char* path, std::vector<uint8_t>& bytes)
{
    if (readWholeFile(path, bytes))
        return GifProblem::None;
    return bytes.empty() ? GifProblem::CannotRead : GifProblem::TooLarge;
}

// The logical screen a file declares; 0 x 0 when it cannot be read.
void screenOf(const std::string& path, int64_t& width, int64_t& height)
{
    width = height = 0;
    FILE* f = openFileUtf8(path, "rb");
    if (f == nullptr)
        return;
    uint8_t head[10] = {};
    if (std::fread(head, 1, sizeof(head), f) == sizeof(head)) {
        width = head[6] | (head[7] << 8);
        height = head[8] | (head[9] << 8);
    }
    std::fclose(f);
}

}  // namespace

namespace {

// Decodes the file's bytes for a loader: up to maxFrames frames (0: all) within the options'
// memory (less the file's bytes and `extraPerPixel` bytes a screen pixel the loader adds), stopped
// when they ask. None when a frame was delivered and the read was not stopped.
GifProblem decodeForLoader(const std::vector<uint8_t>& bytes, GifFrameComposer& composer, int maxFrames,
                           const ImageReadOptions& options, int extraPerPixel)
{
    bool stopped = false, overBudget = false, tooManyFrames = false;
    DecodeLimits limits;
    limits.maxFrames = maxFrames;
    limits.framesHeld = maxFrames == 0;
    const int64_t screen = bytes.size() >= 10 ? int64_t(bytes[6] | (bytes[7] << 8)) * (bytes[8] | (bytes[9] << 8)) : 0;
    limits.memoryBytes = options.memoryBytes - int64_t(bytes.size()) - screen * extraPerPixel;
    limits.cancelled = &options.cancelled;
    limits.stopped = &stopped;
    limits.overBudget = &overBudget;
    limits.tooManyFrames = &tooManyFrames;
    const int delivered = decodeFrames(bytes.data(), int(bytes.size()), &GifFrameComposer::callback, &composer, limits);
    if (stopped)
        return GifProblem::Cancelled;
    if (delivered != 0)
        return GifProblem::None;
    if (tooManyFrames)
        return GifProblem::TooManyFrames;
    return overBudget ? GifProblem::TooLarge : noFrameProblem(bytes);
}

}  // namespace

GifProblem loadGifAnimation(const char* path, const GifFrameSink& sink, float* totalSeconds,
                            const ImageReadOptions& options)
{
    // The canvases and the working buffer are screen-sized: running out of memory for them
    // fails the file instead of ending the program.
    try {
        std::vector<uint8_t> bytes;
        const GifProblem read = readGifBytes(path, bytes);
        if (read != GifProblem::None)
            return read;
        GifFrameComposer composer(sink);
        const GifProblem problem = decodeForLoader(bytes, composer, 0, options, 0);
        if (totalSeconds != nullptr && problem != GifProblem::Cancelled)
            *totalSeconds = composer.totalSeconds;
        return problem;
    } catch (const std::bad_alloc&) {
        return GifProblem::OutOfMemory;
    }
}

bool loadGifFirstFrame(const char* path, std::vector<uint8_t>& rgba, int& width, int& height, GifProblem* problem)
{
    GifProblem found = GifProblem::None;
    bool got = false;
    try {
        std::vector<uint8_t> bytes;
        found = readGifBytes(path, bytes);
        if (found == GifProblem::None) {
            GifFrameComposer composer([&](const uint32_t* pixels, int w, int h) {
                rgba.resize(size_t(w) * size_t(h) * 4);
                for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
                    rgba[i * 4] = uint8_t(pixels[i]);
                    rgba[i * 4 + 1] = uint8_t(pixels[i] >> 8);
                    rgba[i * 4 + 2] = uint8_t(pixels[i] >> 16);
                    rgba[i * 4 + 3] = uint8_t(pixels[i] >> 24);
                }
                width = w;
                height = h;
                got = true;
            });
            found = decodeForLoader(bytes, composer, 1, ImageReadOptions(), 4);
        }
    } catch (const std::bad_alloc&) {
        got = false;
        found = GifProblem::OutOfMemory;
    }
    if (problem != nullptr)
        *problem = got ? GifProblem::None : found;
    return got;
}

bool loadGifFirstFrame(const std::string& path, IntImage& out, GifProblem* problem, const ImageReadOptions& options)
{
    // Straight into the picture: no copy of the canvas in between.
    GifProblem found = GifProblem::None;
    IntImage picture;
    bool got = false;
    try {
        std::vector<uint8_t> bytes;
        found = readGifBytes(path.c_str(), bytes);
        if (found == GifProblem::None) {
            bool noMemory = false;
            GifFrameComposer composer([&](const uint32_t* pixels, int w, int h) {
                if (!picture.reset(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !picture.hasData()) {
                    noMemory = true;
                    return;
                }
                uint8_t* dst = picture.data8();
                for (size_t i = 0; i < size_t(w) * size_t(h); ++i, dst += 4) {
                    dst[0] = uint8_t(pixels[i]);
                    dst[1] = uint8_t(pixels[i] >> 8);
                    dst[2] = uint8_t(pixels[i] >> 16);
                    dst[3] = uint8_t(pixels[i] >> 24);
                }
                got = true;
            });
            found = decodeForLoader(bytes, composer, 1, options, 4);
            if (found == GifProblem::Cancelled)
                got = false;
            else if (!got)
                found = noMemory ? GifProblem::OutOfMemory : found == GifProblem::None ? GifProblem::Damaged : found;
        }
    } catch (const std::bad_alloc&) {
        got = false;
        found = GifProblem::OutOfMemory;
    }
    if (problem != nullptr)
        *problem = got ? GifProblem::None : found;
    if (!got)
        return false;
    out = std::move(picture);
    return true;
}

std::string gifProblemCause(GifProblem problem, const std::string& path)
{
    int64_t w = 0, h = 0;
    switch (problem) {
    case GifProblem::None: return std::string();
    case GifProblem::CannotRead: {
        const std::string cause = fileReadProblem(path);
        return cause.empty() ? "cannot be read" : cause;
    }
    case GifProblem::NotAGif: return "is not a GIF picture";
    case GifProblem::TooLarge:
        screenOf(path, w, h);
        return w * h > kGifMaxPixels ? tooLargeCause(w, h)
               : w * h > 0           ? decodingMemoryCause(w, h)
                                     : "is too large to open";
    case GifProblem::TooManyFrames:
        return "has more frames than a layer can hold: together they may cover at most " +
               std::to_string(kGifMaxAnimationPixels / 1000000) + " million pixels";
    case GifProblem::OutOfMemory: screenOf(path, w, h); return notEnoughMemoryCause(w, h);
    case GifProblem::Cancelled: return "was not read to the end";
    case GifProblem::Damaged: break;
    }
    return damagedCause();
}

bool hasGifSignature(const std::string& path)
{
    FILE* f = openFileUtf8(path, "rb");
    if (f == nullptr)
        return false;
    char head[6] = {};
    const size_t n = std::fread(head, 1, 6, f);
    std::fclose(f);
    return n == 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}
