#pragma once
// What a still picture file holds, read from its structure before a decoder sees it: the size it
// declares, and the bytes of image data behind that size (the coded pixels only: no comments,
// metadata, padding or other chunks). A decoder fills whatever size a file declares, grey where
// the data is missing, so the size a picture may declare is bounded by its image data: at most
// kStillImageFreePixels for any picture that holds image data at all, and beyond that at most
// pixelsPerByte per byte of it, the most its coding can describe (capped at
// kStillImagePixelsPerByte). A picture without image data is a failed read. Whatever its data,
// decoding a picture stays within the read's budget (ImageReadOptions::memoryBytes).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tarrowind_std_core/graphics/imagedatabounds.h"

// Pictures up to this many pixels (16.7 million, 4096 x 4096) are read from any file that holds
// image data: about 130 MB and a fraction of a second to decode at most.
constexpr int64_t kStillImageFreePixels = IMAGE_FILE_FREE_PIXELS;
// Beyond it, no picture may declare more than this many pixels per byte of image data: deflate
// (PNG, TIFF) expands at most 1032 times, so an 8-bit grey picture reaches it at best and every
// other 8-bit or deeper layout stays below; a JPEG needs at least a bit for every 8 x 8 block
// (512); LZW cannot pass about 2730 bytes per byte. Only pictures of fewer than 8 bits a pixel
// (bilevel or 16-colour pictures that are nearly blank) can be coded more densely, and those are
// refused beyond the free size. With about 3 to 16 bytes of memory per pixel while decoding, a
// file costs at most a few kilobytes of memory per byte of image data.
constexpr int64_t kStillImagePixelsPerByte = IMAGE_FILE_PIXELS_PER_BYTE;
// A JPEG decoder passes over the whole picture once per scan: beyond this many scans, counted by
// the decoder itself, a file is refused (progressive encoders write about 10; libjpeg-turbo's own
// tools stop at 500).
constexpr int kStillImageMaxScans = 64;
// The largest single allocation libtiff may make while a TIFF is opened or read (the limit its
// own tools use): the tables of a hostile directory stay bounded.
constexpr int64_t kTiffLargestAllocation = int64_t(256) << 20;

struct StillPictureData {
    enum Kind { Unknown, Png, Jpeg, Tiff };
    Kind kind = Unknown;
    int64_t width = 0;
    int64_t height = 0;
    // What the decoder fills, when that is more than the picture: a tiled TIFF's tiles are
    // decoded whole, so its data must describe them, not only the picture they hold.
    int64_t filledWidth = 0;
    int64_t filledHeight = 0;
    int64_t dataBytes = 0;       // bytes of image data present in the file
    double pixelsPerByte = 0.0;  // the most pixels a byte of this picture's coding describes
};

// The structure of the file by its signature (PNG, JPEG, TIFF); kind Unknown for anything else
// or a file that cannot be read. Reads the chunk and marker headers (and a JPEG's scan bytes),
// never the pixels' decoding, and counts only what the decoder reads: a PNG's first run of image
// data chunks, a JPEG's scans past stray bytes, a TIFF's strip bytes once however many strips
// point at them.
StillPictureData readStillPictureData(const std::string& path);

// Whether a picture of this structure may be decoded: it holds image data, and beyond
// kStillImageFreePixels the pixels its decoder fills (the declared ones, or whole tiles) are at
// most dataBytes x pixelsPerByte. Unknown structures pass (their decoder decides).
bool stillPictureWithinData(const StillPictureData& data);
