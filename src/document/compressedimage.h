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

// Removes the file at path; false for a missing path or a folder.
bool deleteFileIfExists(const std::string& path);
