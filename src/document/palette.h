#pragma once
// Palette services: automatic sorting, palettes from the distinct colours of an image or image
// file, and the palette file ("tgp": plain XML holding one colour list named "colors").

#include <cstdint>
#include <string>

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twstring.h"

class IntImage;

// A chain that starts at the darkest colour (lowest HSV value) and always steps to the nearest
// remaining colour by RGB distance; ties go to the earlier colour.
TWArray<TWRGBColor> sortPaletteColors(const TWArray<TWRGBColor>& palette);
// The same, with the number of colour distances it computed (its work: about n log n for any
// palette, repeats and ties included).
TWArray<TWRGBColor> sortPaletteColorsCounted(const TWArray<TWRGBColor>& palette, uint64_t& distances);

// The distinct r, g, b of the image's pixels with alpha 255, in order of first occurrence
// (8- and 16-bit images only; fully transparent RGBA pixels are skipped). The palette is
// replaced only when at least one colour is found.
bool collectImageColors(const IntImage& image, TWArray<TWRGBColor>& palette);

// collectImageColors of an image file read with loadImageFile.
bool paletteFromImageFile(const std::string& path, TWArray<TWRGBColor>& palette);

// Reads the first list named "colors" of a palette file; the palette is left alone on failure.
bool loadPaletteFile(const std::string& path, TWArray<TWRGBColor>& palette);
// False only when the file cannot be written.
bool writePaletteFile(const std::string& path, const TWArray<TWRGBColor>& palette);

// "tgp", "png", "gif", "tif", "tiff".
TWArray<TWString> paletteImportExtensions();
