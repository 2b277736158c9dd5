#include "core/imageeffectremap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/effectcolor.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

bool isRgba8(const IntImage* img)
{
    return img && img->hasData() && img->getBitDepth() == IntImage::INT_IMG_8 && img->getBytesPerPixel() == 4 &&
           img->getWidth() > 0 && img->getHeight() > 0;
}

size_t pixelCount(const IntImage* img)
{
    return size_t(img->getWidth()) * size_t(img->getHeight());
}

std::vector<TWRGBColor> colorsFromList(const TWParameter* p)
{
    std::vector<TWRGBColor> out;
    if (!p || p->getType() != TYPE_COLOR_LIST)
        return out;
    for (const ColorRGBAd& c : p->getColorList().colors)
        out.push_back(effectColorFromUnit(c));
    return out;
}

double doubleOf(const TWParameter* p, double fallback)
{
    return p && p->getType() == TYPE_DOUBLE ? p->getDouble() : fallback;
}

void writeColor(uint8_t* p, const TWRGBColor& c)
{
    p[0] = truncToByte(c.r);
    p[1] = truncToByte(c.g);
    p[2] = truncToByte(c.b);
    p[3] = 255;
}

uint32_t packRgb(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

TWParameter colorListParameter(const std::vector<ColorRGBAd>& colours, bool resizable, int hint)
{
    TWParameter p("colors");
    p.label = "Colors";
    p.initColorList(colours, resizable);
    p.uiHint = hint;
    return p;
}

TWParameter toleranceParameter(double value)
{
    TWParameter p("tolerance");
    p.label = "Tolerance";
    p.initDouble(value, true, 1.0);
    p.uiHint = PARAM_HINT_SLIDER;
    return p;
}

const ColorRGBAd kBlack{0.0, 0.0, 0.0, 1.0};
const ColorRGBAd kWhite{1.0, 1.0, 1.0, 1.0};

}  // namespace

// ---- One colour ----

ImageEffectRemapColorSingle::ImageEffectRemapColorSingle(bool enabled) : ImageEffect(enabled)
{
    myParameters.push_back(colorListParameter({kBlack, kWhite}, false, 0));
    myParameters.push_back(toleranceParameter(0.1));
}

const char* ImageEffectRemapColorSingle::displayName() const
{
    return "Remap Color";
}

int ImageEffectRemapColorSingle::typeId() const
{
    return 9;
}

ImageEffect* ImageEffectRemapColorSingle::clone() const
{
    auto* copy = new ImageEffectRemapColorSingle(enabled);
    copyBaseTo(*copy);
    return copy;
}

void ImageEffectRemapColorSingle::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    if (!enabled || !isRgba8(img))
        return;
    const std::vector<TWRGBColor> colors = colorsFromList(findParameter("colors"));
    if (colors.size() < 2)
        return;
    const float threshold = toleranceThreshold(doubleOf(findParameter("tolerance"), 0.0), TOLERANCE_SCALE_REMAP);
    uint8_t* p = img->data8();
    const size_t n = pixelCount(img);
    for (size_t i = 0; i < n; ++i, p += 4) {
        if (p[3] != 0 && colorDistanceSquared(p, colors[0]) <= threshold)
            writeColor(p, colors[1]);
    }
}

// ---- Colour pairs ----

ImageEffectRemapColorMulti::ImageEffectRemapColorMulti(bool enabled) : ImageEffect(enabled)
{
    myParameters.push_back(colorListParameter({kBlack, kWhite}, true, PARAM_HINT_COLOR_PAIRS));
    myParameters.push_back(toleranceParameter(0.1));
}

const char* ImageEffectRemapColorMulti::displayName() const
{
    return "Remap Color";
}

int ImageEffectRemapColorMulti::typeId() const
{
    return 23;
}

ImageEffect* ImageEffectRemapColorMulti::clone() const
{
    auto* copy = new ImageEffectRemapColorMulti(enabled);
    copyBaseTo(*copy);
    return copy;
}

void ImageEffectRemapColorMulti::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    if (!enabled || !isRgba8(img))
        return;
    const std::vector<TWRGBColor> colors = colorsFromList(findParameter("colors"));
    if (colors.empty())
        return;
    const float threshold = toleranceThreshold(doubleOf(findParameter("tolerance"), 0.0), TOLERANCE_SCALE_REMAP);
    // An odd last colour has no partner and is ignored.
    const size_t pairEnd = colors.size() - 1;
    uint8_t* p = img->data8();
    const size_t n = pixelCount(img);
    for (size_t i = 0; i < n; ++i, p += 4) {
        if (p[3] == 0)
            continue;
        // Later pairs compare against the colour earlier pairs wrote.
        for (size_t k = 0; k < pairEnd; k += 2) {
            if (colorDistanceSquared(p, colors[k]) <= threshold)
                writeColor(p, colors[k + 1]);
        }
    }
}

// ---- Palette ----

ImageEffectRemapPalette::ImageEffectRemapPalette(bool enabled) : ImageEffect(enabled)
{
    myParameters.push_back(colorListParameter({kBlack}, true, 0));
    TWParameter match(matchKey);
    match.label = "Match";
    match.initChoice({"Brightness order", "Brightness order (full palette)", "Document palette order",
                      "Document palette order (full palette)", "Color distance", "Brightness distance"},
                     REMAP_MATCH_BRIGHTNESS_ORDER);
    myParameters.push_back(match);
    myParameters.push_back(toleranceParameter(1.0));
    TWParameter mask(maskKey);
    mask.label = "Mask unmatched colors";
    mask.initBool();
    myParameters.push_back(mask);
    bindMatchCallback();
    findParameter(matchKey)->setChoice(REMAP_MATCH_BRIGHTNESS_ORDER);
}

const char* ImageEffectRemapPalette::displayName() const
{
    return "Remap Palette";
}

int ImageEffectRemapPalette::typeId() const
{
    return 22;
}

ImageEffect* ImageEffectRemapPalette::clone() const
{
    auto* copy = new ImageEffectRemapPalette(enabled);
    copyBaseTo(*copy);
    copy->colorsKey = colorsKey;
    copy->matchKey = matchKey;
    copy->toleranceKey = toleranceKey;
    copy->maskKey = maskKey;
    // The copied callback still points at our parameters.
    copy->bindMatchCallback();
    return copy;
}

void ImageEffectRemapPalette::onMatchChanged(const TWParameter* match, TWParameter* tolerance, TWParameter* mask)
{
    if (!match || match->getType() != TYPE_CHOICE)
        return;
    const int mode = match->getChoice();
    if (tolerance)
        tolerance->hidden = mode >= 0 && mode <= 3;
    if (mask)
        mask->hidden = mode == REMAP_MATCH_BRIGHTNESS_ORDER_FULL || mode == REMAP_MATCH_PALETTE_ORDER_FULL;
}

void ImageEffectRemapPalette::bindMatchCallback()
{
    TWParameter* match = findParameter(matchKey);
    if (!match)
        return;
    TWParameter* tolerance = findParameter(toleranceKey);
    TWParameter* mask = findParameter(maskKey);
    match->onChanged = [match, tolerance, mask] { onMatchChanged(match, tolerance, mask); };
}

namespace {

// Source colours of the order modes: for each listed colour, its position in the list.
using SourceIndex = std::unordered_map<uint32_t, int64_t>;

// The layer's distinct opaque-or-partial colours ranked dark to light; equal brightness keeps
// the order of first appearance.
SourceIndex layerColorRanks(const IntImage* img)
{
    std::unordered_map<uint32_t, int> seen;
    std::vector<std::pair<float, uint32_t>> order;
    const uint8_t* p = img->data8();
    const size_t n = pixelCount(img);
    for (size_t i = 0; i < n; ++i, p += 4) {
        if (p[3] == 0)
            continue;
        const uint32_t key = packRgb(p);
        if (seen.emplace(key, 0).second)
            order.emplace_back(float(luma(p[0], p[1], p[2])), key);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<float, uint32_t>& a, const std::pair<float, uint32_t>& b) {
                         return a.first < b.first;
                     });
    SourceIndex ranks;
    ranks.reserve(order.size());
    for (size_t k = 0; k < order.size(); ++k)
        ranks.emplace(order[k].second, int64_t(k));
    return ranks;
}

// Positions in the document palette. Only entries with whole-number components and alpha 255
// can equal an opaque pixel; the first of equal entries keeps its position.
SourceIndex paletteIndex(const std::vector<TWRGBColor>& palette)
{
    auto sample = [](float v, uint32_t& out) {
        if (!(v >= 0.0f && v <= 255.0f) || float(int(v)) != v)
            return false;
        out = uint32_t(v);
        return true;
    };
    SourceIndex index;
    for (size_t k = 0; k < palette.size(); ++k) {
        const TWRGBColor& c = palette[k];
        uint32_t r, g, b;
        if (c.a == 255.0f && sample(c.r, r) && sample(c.g, g) && sample(c.b, b))
            index.emplace(r << 16 | g << 8 | b, int64_t(k));
    }
    return index;
}

}  // namespace

void ImageEffectRemapPalette::apply(IntImage* img, const FrameContext* ctx)
{
    const std::vector<TWRGBColor> palette = colorsFromList(findParameter(colorsKey));
    const size_t w = palette.size();
    if (!enabled || w == 0 || !isRgba8(img))
        return;
    std::vector<float> paletteLuma(w);
    for (size_t i = 0; i < w; ++i)
        paletteLuma[i] = float(luma(truncToByte(palette[i].r), truncToByte(palette[i].g), truncToByte(palette[i].b)));

    const double t = doubleOf(findParameter(toleranceKey), 0.0);
    const TWParameter* maskParam = findParameter(maskKey);
    const bool mask = maskParam && maskParam->getType() == TYPE_BOOL && maskParam->getBool();
    const TWParameter* matchParam = findParameter(matchKey);
    const int mode = matchParam && matchParam->getType() == TYPE_CHOICE ? matchParam->getChoice() : -1;
    // A mode no editor offers (a damaged file) leaves the layer alone.
    if (mode < REMAP_MATCH_BRIGHTNESS_ORDER || mode > REMAP_MATCH_BRIGHTNESS_DISTANCE)
        return;

    SourceIndex source;
    size_t sourceCount = 0;
    if (mode == REMAP_MATCH_PALETTE_ORDER || mode == REMAP_MATCH_PALETTE_ORDER_FULL) {
        static const std::vector<TWRGBColor> noPalette;
        const std::vector<TWRGBColor>& doc = ctx ? ctx->palette : noPalette;
        source = paletteIndex(doc);
        sourceCount = doc.size();
    } else if (mode == REMAP_MATCH_BRIGHTNESS_ORDER || mode == REMAP_MATCH_BRIGHTNESS_ORDER_FULL) {
        source = layerColorRanks(img);
        sourceCount = source.size();
    }
    // The full modes spread the source over the whole palette, first to first and last to last.
    // A single source colour has no spread and takes the first entry.
    double spread = 1.0;
    if (mode == REMAP_MATCH_BRIGHTNESS_ORDER_FULL || mode == REMAP_MATCH_PALETTE_ORDER_FULL)
        spread = sourceCount >= 2 ? double(w - 1) / double(sourceCount - 1) : 0.0;

    const float colorThreshold = toleranceThreshold(t);
    const float tf = float(t);
    const float lumaThreshold = tf * tf * 255.0f;

    uint8_t* p = img->data8();
    const size_t n = pixelCount(img);
    for (size_t i = 0; i < n; ++i, p += 4) {
        if (p[3] == 0)
            continue;
        bool found = false;
        size_t e = 0;
        if (mode == REMAP_MATCH_COLOR_DISTANCE) {
            float best = colorDistanceSquared(p, palette[0]);
            for (size_t k = 1; k < w; ++k) {
                const float d = colorDistanceSquared(p, palette[k]);
                if (d < best) {
                    best = d;
                    e = k;
                }
            }
            found = best <= colorThreshold;
        } else if (mode == REMAP_MATCH_BRIGHTNESS_DISTANCE) {
            const float b = float(truncToByte(luma(p[0], p[1], p[2])));
            float best = std::fabs(paletteLuma[0] - b);
            for (size_t k = 1; k < w; ++k) {
                const float d = std::fabs(paletteLuma[k] - b);
                if (d < best) {
                    best = d;
                    e = k;
                }
            }
            found = best <= lumaThreshold;
        } else {
            const auto it = source.find(packRgb(p));
            if (it != source.end()) {
                found = true;
                e = size_t(truncToInt(double(it->second) * spread + 0.5, 0, INT32_MAX));
            }
        }
        if (found && e < w)
            writeColor(p, palette[e]);
        else if (mask)
            p[3] = 0;
    }
}
