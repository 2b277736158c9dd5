#pragma once
// Animated GIF89a writer: one full-size frame at a time, each with its own 256-entry colour
// table whose entry 0 is transparent.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tarrowind_std_core/data/twfile.h"

// Colour table of one frame: exact when the frame has at most 255 colours, else a median-cut
// k-d tree over the pixels that changed since the previous frame.
struct GifPalette {
    struct Color {
        int red;
        int green;
        int blue;
    };

    bool exact = false;
    std::vector<Color> exactColors;  // exact mode: entry 0 is (-1, -1, -1), then ascending
    int bitDepth = 8;
    uint8_t red[256] = {};
    uint8_t green[256] = {};
    uint8_t blue[256] = {};
    uint8_t splitComponent[256] = {};  // per tree node 1..255: 0 red, 1 green, 2 blue
    uint8_t splitValue[256] = {};
};

class GifEncoder {
public:
    GifEncoder();
    ~GifEncoder();
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // Creates the file (beside path until end() renames it over path) and writes the header. Refuses sides of 0 or above 65535 without touching
    // the file system.
    bool begin(const char* path, unsigned width, unsigned height, unsigned delay);
    // Codes one RGBA frame of the size given to begin. False without a file, for a frame of
    // another size, or when writing failed.
    bool addFrame(const uint8_t* pixels, unsigned width, unsigned height, unsigned delay);
    // Writes the trailer, closes the file and puts it in place of path. False when any write of
    // this file failed (a full disk), so the caller can tell the user, and then path is left as it
    // was; true also when nothing was open.
    bool end();
    // Stops without finishing (a cancelled export): the file being written goes, and path is left
    // as it was.
    void abandon();

    bool isOpen() const { return file != nullptr; }
    // The last frame's mapping: per pixel the written palette colour and its index.
    const uint8_t* workingBuffer() const { return working.data(); }

    // Building blocks, public so that their exact behaviour can be checked.
    static bool exactPalette(const uint8_t* pixels, size_t count, GifPalette& palette);
    static void buildPaletteTree(uint8_t* pixels, size_t count, GifPalette& palette);
    static void nearestPaletteIndex(const GifPalette& palette, int red, int green, int blue, int& bestIndex,
                                    int& bestDistance, int node = 1);
    static void partitionByMedian(uint8_t* pixels, size_t left, size_t right, int component, size_t target);
    static void swapPixels(uint8_t* pixels, size_t a, size_t b);

private:
    FILE* file = nullptr;
    std::string targetPath;
    TemporaryFileClaim savingClaim;  // the temporary beside targetPath, held from begin to end
    std::vector<uint8_t> working;
    bool firstFrame = true;

    unsigned frameWidth = 0;
    unsigned frameHeight = 0;
    bool writeFailed = false;
    std::vector<uint16_t> dictionary;  // 4096 codes x 256 child codes, reused by every frame
    std::vector<uint8_t> treePixels;   // copy of the frame the tree palette partitions
    std::vector<uint8_t> output;       // bytes of one frame block before they go to the file

    void writeBytes(const uint8_t* data, size_t size);
    // The frame buffers go once the file is finished or abandoned.
    void releaseBuffers();
    void writeFrameBlock(const GifPalette& palette, unsigned delay);
    void writeLzw();
};
