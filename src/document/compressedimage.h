#pragma once
// Compressed image files: a raw ".cbi" image compressed as one Zstandard frame (level 5, content
// size in the frame header) with the extension ".cbiz". Documents and presets store every image
// this way, named "image_" + a running number.
//
// What an image costs is known before it is decoded: its files declare it (the frame header and
// the raw header inside, read alone). Images are decoded through a small window reused from image
// to image and cropped to their content as they come, so the memory a large, mostly transparent
// image takes is its crop, never its declared size.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "document/framerecord.h"
#include "tarrowind_std_core/graphics/intimage.h"

// prefix + decimal counter + suffix; the counter is then increased by one.
std::string nextImageFileName(const std::string& prefix, const std::string& suffix, int& counter);

// Writes folder + baseName + ".cbiz" (folder ends with "/"), the raw image built and compressed in
// memory. Returns the name written (baseName + ".cbiz", without the
// folder), or the empty text when the compressed file could not be written.
std::string saveImageCbiz(const std::string& folder, const std::string& baseName, const IntImage& image);

// Reads folder + fileName into image: a ".cbiz" name (any letter case) is decompressed in memory,
// any other name is read as an image file. The name must be a plain file name
// inside the folder. True when an image was read.
bool loadImageCbiz(const std::string& folder, const std::string& fileName, IntImage& image);

// A picture of another format (a PNG, JPEG or TIFF named by a hand-made document) is decoded on
// one thread at about 1 GB/s of 8-bit pixels, some 30 times slower than a sparse stored image on
// every core: the work of decoding it is this many times its 8-bit RGBA bytes.
constexpr unsigned long long DOCUMENT_OTHER_IMAGE_WORK = 32;

// What an image file that loadImageCbiz reads declares, from its headers alone.
struct DeclaredImage {
    int width = 0;
    int height = 0;
    // The image decoded into 8-bit RGBA: 4 x width x height.
    unsigned long long bytes = 0;
    // The time decoding it takes, in bytes of a sparse stored image: for a ".cbiz" the larger of
    // its frame's content and the image (a raw image short of pixels is completed), for a ".cbi"
    // its image, for other files DOCUMENT_OTHER_IMAGE_WORK times bytes.
    unsigned long long work = 0;
    // The pictures its decoder holds on the way, when it is not decoded through a codec's window
    // (a ".cbiz" is): a ".cbi" its image, other files the image as their codec makes it at most
    // (up to three of 16-bit RGBA, then 8-bit RGBA beside them).
    unsigned long long passing = 0;
};
// False when the name is not a plain file name in the folder or its header is not one the
// readers accept (a damaged ".cbiz" frame: with the diagnostic the reader would print, when
// report is set).
bool readDeclaredImage(const std::string& folder, const std::string& fileName, DeclaredImage& out, bool report = true);

// loadImageCbiz of an image declaring at most maxPixels pixels; admit, when given, is asked with
// its DeclaredImage before anything is decoded. False, with nothing decoded, when the image
// declares more or admit refuses.
using DeclaredAdmit = bool (*)(void* context, const DeclaredImage& image);
bool loadImageCbizWithin(const std::string& folder, const std::string& fileName, long long maxPixels,
                         DeclaredAdmit admit, void* admitContext, IntImage& image);

// The two above for images coded on several threads at once: one codec per thread, each with
// its own Zstandard contexts and buffers kept from image to image. The bytes written are those
// saveImageCbiz writes. Nothing is reported: a failure's text goes to *error (when given)
// instead, for the caller to report from its own thread.
class CbizCodec {
public:
    CbizCodec();
    ~CbizCodec();
    CbizCodec(const CbizCodec&) = delete;
    CbizCodec& operator=(const CbizCodec&) = delete;

    // Images whose raw form is at most this many bytes are coded whole in one buffer (one-shot
    // Zstandard, the bytes of ZSTD_compress); larger ones stream through a window of
    // kStreamWindowBytes (the same level, the streaming compressor's bytes).
    static constexpr size_t kWholeImageBytes = size_t(16) << 20;
    static constexpr size_t kStreamWindowBytes = size_t(1) << 20;

    std::string save(const std::string& folder, const std::string& baseName, const IntImage& image, std::string* error);
    // save() of the full image of bitmap content (8-bit RGBA), made from a crop without building
    // the full image. The empty text also for content holding no image.
    std::string saveBitmap(const std::string& folder, const std::string& baseName, const FrameImageDataBitmap& bitmap,
                           std::string* error);
    // save() of a width x height image of one 8-bit RGBA colour, without building it.
    std::string saveFilled(const std::string& folder, const std::string& baseName, int width, int height,
                           const uint8_t rgba[4], std::string* error);
    // Asked between the windows of an image decoded through the window (may be empty): true
    // stops the decoding, which then fails without an error text.
    std::function<bool()> cancelled;

    // A ".cbiz" name only (any letter case); false for any other.
    bool load(const std::string& folder, const std::string& fileName, IntImage& image, std::string* error);
    // readDeclaredImage of a ".cbiz" name.
    bool declared(const std::string& folder, const std::string& fileName, DeclaredImage& out, std::string* error);
    // load() into bitmap content, in the form compact() gives it (bounds exact), without making
    // the full image: the pixels are bounded on a first pass through the window and only the
    // crop is kept. heldBytes: the bytes of the image kept (the crop). admit, when given, is asked
    // with those bytes before they are allocated; false from it fails the load.
    using Admit = bool (*)(void* context, unsigned long long heldBytes);
    bool loadBitmap(const std::string& folder, const std::string& fileName, FrameImageDataBitmap& out,
                    long long& heldBytes, std::string* error, Admit admit = nullptr, void* admitContext = nullptr);

private:
    struct Contexts;
    struct Frame;
    class RawStream;
    class RawSink;

    // Reads the file into the codec's buffer and checks its frame; false (error set) otherwise.
    bool readFrame(const std::string& folder, const std::string& fileName, Frame& frame, std::string* error);
    // The raw image's header, read from a stream of the frame just begun, or from raw bytes.
    bool readHeader(RawStream& stream, const Frame& frame, int& width, int& height, std::string* error);
    bool headerOf(const uint8_t* header, const Frame& frame, int& width, int& height, std::string* error);
    // The frame decoded at once into the codec's buffer (its content at most kWholeImageBytes).
    const uint8_t* decodeWhole(const Frame& frame, std::string* error);
    std::string saveRaw(const std::string& folder, const std::string& baseName, const uint8_t* raw, size_t size,
                        std::string* error);
    // Writes the raw image whose pixel rows fill() gives (row y into 4 x width bytes).
    template <typename Fill>
    std::string saveRows(const std::string& folder, const std::string& baseName, int width, int height,
                         const Fill& fill, std::string* error);

    Contexts* contexts;
};

// Codecs for the threads of one parallel loop: each task takes a free one (made when none is),
// so no two threads share one and their contexts are reused from image to image.
class CbizCodecPool {
public:
    std::unique_ptr<CbizCodec> take();
    void give(std::unique_ptr<CbizCodec> codec);

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<CbizCodec>> free;
};

// Whether loadImageCbiz reads the name in memory (a plain ".cbiz" file name): the names a
// CbizCodec loads.
bool isCbizFileName(const std::string& fileName);

// Removes the file at path; false for a missing path or a folder.
bool deleteFileIfExists(const std::string& path);
