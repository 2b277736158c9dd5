#pragma once
// Palette services: automatic sorting, palettes from the distinct colours of an image or image
// file, and the palette file ("tgp": plain XML holding one colour list named "colors").

#include <cstdint>
#include <functional>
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

// What a palette or a colour list takes from a picture. Neither keeps more than a few hundred
// colours, so a collection holds only those (and what choosing them needs), however many distinct
// colours the picture has.
struct PictureColors {
    // Opaque colours (r, g, b, 255): at most the limit asked for.
    TWArray<TWRGBColor> colors;
    // The picture holds distinct colours beyond those.
    bool more = false;
    // The asked colours (see below) that equal one of the picture's colours, in the asked order.
    TWArray<TWRGBColor> held;
    // The most distinct colours the collection kept track of at once, and the pixels it read:
    // what it cost, beside its fixed tables.
    int64_t colorsTracked = 0;
    int64_t pixelsRead = 0;
};

// The picture's first `limit` distinct colours in order of first occurrence: r, g, b of the
// pixels (16-bit samples x 255 / 65535, not rounded), alpha 255; fully transparent RGBA pixels
// are skipped; 8- and 16-bit RGB or RGBA pictures only. `asked` are looked for among all of the
// picture's colours, beyond the first `limit` too (equal in all four channels, as a palette
// compares them). The reading stops as soon as these are settled. True when the picture has a
// visible pixel; out is replaced only then. False too when `stopped` says so (checked between
// stretches of pixels).
bool collectImageColors(const IntImage& image, int limit, PictureColors& out,
                        const TWArray<TWRGBColor>& asked = TWArray<TWRGBColor>(),
                        const std::function<bool()>& stopped = {});

// The first `limit` colours of sortPaletteColors over all of the picture's distinct colours (in
// order of first occurrence, as collectImageColors finds them), without making that list: one
// bit and one order number per possible colour, and a nearest search per step. 8-bit pictures
// only (renders); any other depth gives false. `asked`, `stopped` and the result as above.
bool collectSortedImageColors(const IntImage& image, int limit, PictureColors& out,
                              const TWArray<TWRGBColor>& asked = TWArray<TWRGBColor>(),
                              const std::function<bool()>& stopped = {});

// collectImageColors of an image file read with loadImageFile.
bool paletteFromImageFile(const std::string& path, int limit, PictureColors& out);

// Reads the first list named "colors" of a palette file; the palette is left alone on failure.
bool loadPaletteFile(const std::string& path, TWArray<TWRGBColor>& palette);
// False only when the file cannot be written.
bool writePaletteFile(const std::string& path, const TWArray<TWRGBColor>& palette);

// "tgp", "png", "gif", "tif", "tiff".
TWArray<TWString> paletteImportExtensions();
