#pragma once
// Compressed image files: a raw ".cbi" image compressed as one Zstandard frame (level 5, content
// size in the frame header) with the extension ".cbiz". Documents and presets store every image
// this way, named "image_" + a running number.

#include <string>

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
    // A ".cbiz" name only (any letter case); false for any other.
    bool load(const std::string& folder, const std::string& fileName, IntImage& image, std::string* error);

private:
    struct Contexts;
    Contexts* contexts;
};

// Whether loadImageCbiz reads the name in memory (a plain ".cbiz" file name): the names a
// CbizCodec loads.
bool isCbizFileName(const std::string& fileName);

// Removes the file at path; false for a missing path or a folder.
bool deleteFileIfExists(const std::string& path);
