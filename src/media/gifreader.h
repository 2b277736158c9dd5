#pragma once
// GIF87a / GIF89a reader: the decoder hands each frame's colour indices to a composer that draws
// them onto a canvas of the logical screen size, passes the canvas on and applies the disposal.

#include "document/documentfile.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Largest logical screen, and largest single frame, the reader accepts (pixels): the size of
// the largest RGBA image. Beyond it a file is refused before anything is allocated; a hostile
// header could ask for two 16 GiB canvases.
constexpr int64_t kGifMaxPixels = IntImage::MAX_SAMPLES / 4;

// Composing cost: every frame a decoder delivers is a whole screen. A file whose frames together
// need more than kGifFreeComposePixels screen pixels may need at most kGifComposePixelsPerByte per
// byte of their image data (the coded bytes of the frames: comments, application blocks and other
// padding do not count), else it is refused whole: LZW yields at most 4096 indices per code (a
// code takes at least a byte and a half once strings grow that long), so a file that honestly
// fills its screens stays below, while one made of empty or cut-short frames does not. The first
// frame read as a still picture is bounded like other still pictures (media/picturedata.h), and
// frames without any image data are a failed read.
constexpr int64_t kGifFreeComposePixels = int64_t(1) << 24;
constexpr int64_t kGifComposePixelsPerByte = 8192;

// What an animation's frames hold once delivered: the editor opens an animation as a layer with a
// picture of the screen per frame (scaled down to the import size), and a layer may hold no more
// than a document's images (documentfile.h), each frame a stored image of its own on saving. So
// the frames of an animation may cover at most kGifMaxAnimationPixels screen pixels together, and
// each counts DOCUMENT_IMAGE_FILE_WORK beside its pixels toward DOCUMENT_MAX_IMAGE_WORK; a file
// that asks for more is refused before anything is decoded, however dense its data (a few
// hundred bytes of LZW describe a frame of 1024 x 1024).
constexpr int64_t kGifMaxAnimationPixels = DOCUMENT_MAX_IMAGE_BYTES / 4;

struct GifFrameHeader {
    int screenWidth = 0;
    int screenHeight = 0;
    int paletteSize = 0;
    int backgroundIndex = 0;
    int transparentIndex = -1;  // -1: none (also when the block's index lies outside the palette)
    int interlaced = 0;
    int disposal = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    int frameLeft = 0;
    int frameTop = 0;
    int delay = 0;  // hundredths of a second; -(delay + 1) when the user-input flag is set
    int frameNumber = 0;
    int frameCount = 0;  // negative when the file has no trailer
    // The part of the frame that lies on the screen: its left indicesWidth columns of its top
    // indicesHeight rows, rows in picture order (an interlaced frame's rows already in place).
    // Indices beyond the screen are never stored, so a huge frame on a small screen costs what
    // the screen holds.
    const uint8_t* indices = nullptr;
    int indicesWidth = 0;
    int indicesHeight = 0;
    const uint8_t* palette = nullptr;  // 256 RGB entries; those past paletteSize are black
};

using GifFrameCallback = void (*)(const GifFrameHeader& header, void* context);
// Canvas pixels: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
using GifFrameSink = std::function<void(const uint32_t* pixels, int width, int height)>;

// Decodes every frame and hands it to the callback. Returns the number of frames delivered,
// negated when the file has no trailer; 0 for data that is not a GIF.
int GifDecoder(const uint8_t* data, int size, GifFrameCallback callback, void* context);

class GifFrameComposer {
public:
    explicit GifFrameComposer(GifFrameSink sink);

    void addFrame(const GifFrameHeader& header);
    static void callback(const GifFrameHeader& header, void* context);

    std::vector<uint32_t> picture;
    std::vector<uint32_t> saved;
    int lastSaved = 0;
    float totalSeconds = 0.0f;
    GifFrameSink sink;

private:
    struct Rect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // clipped to the screen; empty when x0 >= x1
        bool empty() const { return x0 >= x1 || y0 >= y1; }
    };
    // Where picture may differ from saved; outside it the two are equal, so copying between
    // them touches only this area instead of the whole canvas at every frame.
    Rect dirty;

    Rect clip(const GifFrameHeader& header, int left, int top, int width, int height) const;
    void include(const Rect& r);
    void copyDirty(std::vector<uint32_t>& to, const std::vector<uint32_t>& from, int screenWidth);
    void clearRect(const GifFrameHeader& header, const Rect& r);
};

// What kept a GIF from giving its frames; the readers' callers word it with gifProblemCause.
// Cancelled: the caller asked the read to stop (nothing to report).
// TooManyFrames: an animation whose frames together pass what a layer may hold.
enum class GifProblem { None, CannotRead, NotAGif, TooLarge, TooManyFrames, Damaged, OutOfMemory, Cancelled };

// Reads the file and hands every composed frame to the sink. *totalSeconds receives the sum of
// the delays; when the file cannot be opened or is empty nothing is touched. The result is None
// when at least one frame was delivered and memory never ran out (frames delivered before memory
// ran out are not all the file holds: OutOfMemory then), else why no frame came. The options'
// memory bounds what the reader itself holds (the file, its two canvases and a frame's indices;
// what the sink keeps is the caller's), and their cancellation is polled between frames and
// within a frame's data (Cancelled, whatever was delivered before).
GifProblem loadGifAnimation(const char* path, const GifFrameSink& sink, float* totalSeconds,
                            const ImageReadOptions& options = ImageReadOptions());

// Whether the file starts with "GIF87a" or "GIF89a".
bool hasGifSignature(const std::string& path);

// The first composed frame only, as RGBA bytes (what still-image readers need). When it fails,
// *problem (if given) says why.
bool loadGifFirstFrame(const char* path, std::vector<uint8_t>& rgba, int& width, int& height,
                       GifProblem* problem = nullptr);
// The same into an 8-bit RGBA image; false when no frame could be read. The options' memory
// bounds the reader and the picture together.
bool loadGifFirstFrame(const std::string& path, IntImage& out, GifProblem* problem = nullptr,
                       const ImageReadOptions& options = ImageReadOptions());

// The cause of a problem in words that follow the file's name ("is not a GIF picture").
std::string gifProblemCause(GifProblem problem, const std::string& path);
