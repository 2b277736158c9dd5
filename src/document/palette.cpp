#include "document/palette.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "document/xmlvalues.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/data/twxml.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// The exact float bits of r, g and b: colours are equal only when all three are identical.
struct ColorKey {
    uint32_t r, g, b;
    bool operator==(const ColorKey& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct ColorKeyHash {
    std::size_t operator()(const ColorKey& k) const
    {
        uint64_t h = k.r;
        h = h * 0x9E3779B97F4A7C15ull ^ k.g;
        h = h * 0x9E3779B97F4A7C15ull ^ k.b;
        return std::size_t(h ^ (h >> 29));
    }
};

uint32_t floatBits(float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace

TWArray<TWRGBColor> sortPaletteColors(const TWArray<TWRGBColor>& palette)
{
    if (palette.count() <= 1)
        return palette;
    TWArray<TWRGBColor> remaining = palette;
    TWArray<TWRGBColor> result;

    float bestValue = 1.0f;
    int best = 0;
    for (int i = 0; i < remaining.count(); ++i) {
        float h = 0.0f, s = 0.0f, v = 0.0f;
        remaining.at(i)->toHsv(h, s, v);
        if (v < bestValue) {
            bestValue = v;
            best = i;
        }
    }
    result.append(*remaining.at(best));
    remaining.removeAt(best);

    while (remaining.count() > 0) {
        const TWRGBColor last = *result.at(result.count() - 1);
        float bestDistance = 16581375.0f;
        best = 0;
        for (int i = 0; i < remaining.count(); ++i) {
            const TWRGBColor& c = *remaining.at(i);
            const float dr = last.r - c.r;
            const float dg = last.g - c.g;
            const float db = last.b - c.b;
            const float d = std::sqrt(dr * dr + dg * dg + db * db);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        result.append(*remaining.at(best));
        remaining.removeAt(best);
    }
    return result;
}

bool collectImageColors(const IntImage& image, TWArray<TWRGBColor>& palette)
{
    const int depth = image.getBitDepth();
    if (depth != IntImage::INT_IMG_8 && depth != IntImage::INT_IMG_16)
        return false;
    const int channels = image.getBytesPerPixel();
    const bool hasAlpha = image.getPixelFormat() == IntImage::INT_IMG_RGBA;
    const int width = image.getWidth();
    const int height = image.getHeight();
    if (!image.data || channels < 3 || width <= 0 || height <= 0)
        return false;

    // A hash set keeps the duplicate test constant-time, so photos with millions of distinct
    // colours are collected in linear time.
    std::unordered_set<ColorKey, ColorKeyHash> seen;
    TWArray<TWRGBColor> colors;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t offset = image.sampleIndex(x, y);
            float r, g, b;
            if (depth == IntImage::INT_IMG_8) {
                const uint8_t* p = image.data + offset;
                if (hasAlpha && p[3] == 0)
                    continue;
                r = float(p[0]);
                g = float(p[1]);
                b = float(p[2]);
            } else {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(image.data) + offset;
                if (hasAlpha && p[3] == 0)
                    continue;
                r = float(p[0]) * 255.0f / 65535.0f;
                g = float(p[1]) * 255.0f / 65535.0f;
                b = float(p[2]) * 255.0f / 65535.0f;
            }
            if (seen.insert(ColorKey{floatBits(r), floatBits(g), floatBits(b)}).second)
                colors.append(TWRGBColor(r, g, b, 255.0f));
        }
    }
    if (colors.count() == 0)
        return false;
    palette = colors;
    return true;
}

bool paletteFromImageFile(const std::string& path, TWArray<TWRGBColor>& palette)
{
    IntImage image;
    if (!loadImageFile(path, image))
        return false;
    return collectImageColors(image, palette);
}

bool loadPaletteFile(const std::string& path, TWArray<TWRGBColor>& palette)
{
    XmlDocument doc;
    if (!doc.load(path))
        return false;
    const XmlElement* document = doc.findChild("document");
    if (!document)
        return false;
    const XmlElement* paletteElement = document->findChild("palette");
    if (!paletteElement)
        return false;
    for (int i = 0; i < paletteElement->childCount(); ++i) {
        const XmlElement* child = paletteElement->child(i);
        if (child->attribute("name", "") == "colors") {
            palette = readColorListElement(*child);
            return true;
        }
    }
    return false;
}

bool writePaletteFile(const std::string& path, const TWArray<TWRGBColor>& palette)
{
    XmlDocument wrapper;
    XmlElement* document = wrapper.addChild("document", "");
    document->setAttribute("version", "1");
    XmlElement* paletteElement = document->addChild("palette", "");
    writeColorListElement(*paletteElement, TWString("colors"), palette);
    // Written beside the old palette and renamed over it, so a failed write never damages it.
    const std::string temporary = savingPathFor(path);
    if (!wrapper.save(temporary)) {
        removePath(temporary);
        return false;
    }
    return replaceFileWithTemporary(temporary, path);
}

TWArray<TWString> paletteImportExtensions()
{
    TWArray<TWString> extensions;
    for (const char* e : {"tgp", "png", "gif", "tif", "tiff"})
        extensions.append(TWString(e));
    return extensions;
}
