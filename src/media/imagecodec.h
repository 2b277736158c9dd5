#pragma once
// The platform image codec behind loadImageFile and saveImageFile: Qt's image readers decode every
// format they know (PNG, JPEG, TIFF, GIF, ...); Qt writes PNG and JPEG, libtiff writes TIFF with
// deflate compression.

#include <string>

#include "tarrowind_std_core/graphics/imagefile.h"

// Installs decodeImageWic and encodeImageWic as the image-file codec. The application calls it at
// start-up; tests of image files call it before reading or writing.
void registerImageCodecs();

// First frame, upright by its orientation tag, as an 8- or 16-bit RGBA or RGB image. Failures are
// reported through reportImageFileError with a numbered text.
bool decodeImageWic(const std::string& path, IntImage& out);

// By extension (any case): "png" PNG, "tif"/"tiff" TIFF with deflate, anything else JPEG at the
// given quality. Metadata: 16-bit samples when bitsPerChannel > 8 (PNG, TIFF), the ICC profile
// embedded byte for byte, and the orientation property where the format has one.
bool encodeImageWic(const std::string& path, const IntImage& image, float quality,
                    const ImageMetadata* metadata);
