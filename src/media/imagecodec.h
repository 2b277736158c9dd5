#pragma once
// The image codec behind loadImageFile and saveImageFile: PNG through libpng, JPEG through libjpeg,
// TIFF through libtiff, GIF through the program's own reader; nothing else (no Qt image plug-in is
// ever asked to read). Qt writes PNG and JPEG, libtiff writes TIFF with deflate compression.

#include <string>

#include "tarrowind_std_core/graphics/imagefile.h"

// Installs decodeStillImage and encodeStillImage as the image-file codec. The application calls it
// at start-up; tests of image files call it before reading or writing.
void registerImageCodecs();

// First frame, upright by its orientation tag, as an 8- or 16-bit RGBA or RGB image. Failures are
// reported through reportImageFileError with a numbered text. A picture without image data, or
// much larger than its image data could describe (media/picturedata.h), is refused before it is
// allocated; so is one whose decoding (the decoder's own memory and the picture) would pass
// IMAGE_FILE_DECODE_BYTES.
bool decodeStillImage(const std::string& path, IntImage& out);
// The same within the options' memory, stopped when they ask (nothing is reported for a stop).
ImageReadResult decodeStillImage(const std::string& path, IntImage& out, const ImageReadOptions& options);

// By extension (any case): "png" PNG, "tif"/"tiff" TIFF with deflate, anything else JPEG at the
// given quality. Metadata: 16-bit samples when bitsPerChannel > 8 (PNG, TIFF), the ICC profile
// embedded byte for byte, and the orientation property where the format has one.
bool encodeStillImage(const std::string& path, const IntImage& image, float quality, const ImageMetadata* metadata);
