#pragma once
// Compressed image files: a raw ".cbi" image compressed as one Zstandard frame (level 5, content
// size in the frame header) with the extension ".cbiz". Documents and presets store every image
// this way, named "image_" + a running number.

#include <string>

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

// The two above for images coded on several threads at once: one codec per thread, each with
// its own Zstandard contexts kept from image to image. The bytes written are those saveImageCbiz
// writes. Nothing is reported: a failure's text goes to *error (when given) instead, for the
// caller to report from its own thread.
class CbizCodec {
public:
    CbizCodec();
    ~CbizCodec();
    CbizCodec(const CbizCodec&) = delete;
    CbizCodec& operator=(const CbizCodec&) = delete;

    std::string save(const std::string& folder, const std::string& baseName, const IntImage& image,
                     std::string* error);
    // save() of the full image of bitmap content (8-bit RGBA), made from a crop without building
    // the full image. The empty text also for content holding no image.
    std::string saveBitmap(const std::string& folder, const std::string& baseName, const FrameImageDataBitmap& bitmap,
                           std::string* error);
    // A ".cbiz" name only (any letter case); false for any other.
    bool load(const std::string& folder, const std::string& fileName, IntImage& image, std::string* error);
    // load() into bitmap content, in the form compact() gives it (bounds exact), without making
    // the full image when it crops; decodedBytes: the bytes of the full image. admit, when given,
    // is asked with the raw image's size before any memory is taken for it, and again with the
    // declared size before a raw image short of pixels is completed; false from it fails the load.
    using Admit = bool (*)(void* context, unsigned long long rawSize);
    bool loadBitmap(const std::string& folder, const std::string& fileName, FrameImageDataBitmap& out,
                    long long& decodedBytes, std::string* error, Admit admit = nullptr, void* admitContext = nullptr);

private:
    std::string saveRaw(const std::string& folder, const std::string& baseName, const uint8_t* raw, size_t size,
                        std::string* error);
    // The raw image decompressed into the codec's buffer (valid until the next call); null on
    // failure.
    const uint8_t* loadRaw(const std::string& folder, const std::string& fileName, size_t& size, std::string* error,
                           Admit admit = nullptr, void* admitContext = nullptr);

    struct Contexts;
    Contexts* contexts;
};

// Whether loadImageCbiz reads the name in memory (a plain ".cbiz" file name): the names a
// CbizCodec loads.
bool isCbizFileName(const std::string& fileName);

// Removes the file at path; false for a missing path or a folder.
bool deleteFileIfExists(const std::string& path);
