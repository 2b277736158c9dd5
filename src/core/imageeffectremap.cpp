/*
 * Implements three colour-remap effects on 8-bit RGBA layers, each skipping pixels whose alpha is
 * 0. The one-colour and pair effects work per pixel in applyPixels: they compare squared colour
 * distance against a tolerance threshold and write fully opaque replacement colours. The palette
 * effect works in apply because it reads the document palette from the frame context. Its order
 * modes first build a SourceIndex, a hash table from packed RGB to a position (the brightness rank
 * of a distinct layer colour, or a document palette position), then look up each pixel and scale
 * that position onto the effect palette. Its match parameter carries a callback, bound after
 * construction and again after cloning, that hides the controls the chosen mode does not use.
 */
#include "core/imageeffectremap.h"
#include "core/effecttype.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/effectbounds.h"
#include "core/effectcolor.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

double doubleOf(const TWParameter* p, double fallback)
{
    // An absent parameter or one of another type reads as fallback.
    return p && p->getType() == TYPE_DOUBLE ? p->getDouble() : fallback;
}

void writeColor(uint8_t* p, const TWRGBColor& c)
{
    p[0] = truncToByte(c.r);
    p[1] = truncToByte(c.g);
    p[2] = truncToByte(c.b);
    // A partly transparent pixel that matches comes out fully opaque.
    p[3] = 255;
}

uint32_t packRgb(const uint8_t* p)
{
    // Alpha is left out, so order-mode lookups match on colour alone; the result fits in 24 bits
    // and so never equals SourceIndex's empty marker.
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
    // A fixed two-entry list (not resizable): the from colour, then the to colour.
    myParameters.push_back(colorListParameter({kBlack, kWhite}, false, 0));
    myParameters.push_back(toleranceParameter(0.1));
}

const char* ImageEffectRemapColorSingle::displayName() const
{
    return "Remap Color";
}

int ImageEffectRemapColorSingle::typeId() const
{
    return EFFECT_TYPE_REMAP_COLOR_SINGLE;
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
    // Both a from and a to colour are needed; entries past the second are never read.
    if (colors.size() < 2)
        return;
    const float threshold = toleranceThreshold(doubleOf(findParameter("tolerance"), 0.0), TOLERANCE_SCALE_REMAP);
    forEachContentRow(img, [&](uint8_t* p, int, int, int run) {
        for (int i = 0; i < run; ++i, p += 4) {
            if (p[3] != 0 && colorDistanceSquared(p, colors[0]) <= threshold)
                writeColor(p, colors[1]);
        }
    });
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
    return EFFECT_TYPE_REMAP_COLOR_MULTI;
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
    // This guard keeps pairEnd below from wrapping: size() - 1 on an empty unsigned size would be
    // huge.
    if (colors.empty())
        return;
    const float threshold = toleranceThreshold(doubleOf(findParameter("tolerance"), 0.0), TOLERANCE_SCALE_REMAP);
    // An odd last colour has no partner and is ignored.
    const size_t pairEnd = colors.size() - 1;
    forEachContentRow(img, [&](uint8_t* p, int, int, int run) {
        for (int i = 0; i < run; ++i, p += 4) {
            if (p[3] == 0)
                continue;
            // Later pairs compare against the colour earlier pairs wrote.
            for (size_t k = 0; k < pairEnd; k += 2) {
                // k < pairEnd keeps k + 1 inside the list: with 5 colours pairEnd is 4, so k takes
                // 0 and 2 and colour 4 is never read.
                if (colorDistanceSquared(p, colors[k]) <= threshold)
                    writeColor(p, colors[k + 1]);
            }
        }
    });
}

// ---- Palette ----

ImageEffectRemapPalette::ImageEffectRemapPalette(bool enabled) : ImageEffect(enabled)
{
    myParameters.push_back(colorListParameter({kBlack}, true, 0));
    TWParameter match(matchKey);
    match.label = "Match";
    // The choice index is the mode, so this order must match REMAP_MATCH_* 0 to 5.
    match.initChoice({"Brightness order", "Brightness order (full palette)", "Document palette order",
                      "Document palette order (full palette)", "Color distance", "Brightness distance"},
                     REMAP_MATCH_BRIGHTNESS_ORDER);
    myParameters.push_back(match);
    myParameters.push_back(toleranceParameter(1.0));
    TWParameter mask(maskKey);
    mask.label = "Mask unmatched colors";
    mask.initBool();
    myParameters.push_back(mask);
    // Bound only after every parameter is pushed: the callback holds pointers to list elements,
    // which a later push_back into the vector could move.
    bindMatchCallback();
    findParameter(matchKey)->setChoice(REMAP_MATCH_BRIGHTNESS_ORDER);
}

const char* ImageEffectRemapPalette::displayName() const
{
    return "Remap Palette";
}

int ImageEffectRemapPalette::typeId() const
{
    return EFFECT_TYPE_REMAP_PALETTE;
}

ImageEffect* ImageEffectRemapPalette::clone() const
{
    auto* copy = new ImageEffectRemapPalette(enabled);
    copyBaseTo(*copy);
    // The keys are copied before rebinding, because bindMatchCallback finds the parameters by
    // these keys.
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
    // A missing match, or one that is not a choice, leaves both hidden flags as they were.
    if (!match || match->getType() != TYPE_CHOICE)
        return;
    const int mode = match->getChoice();
    // Modes 0 to 3 are the four order modes, which match colours exactly.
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

// Source colours of the order modes: each listed colour (R, G, B packed in 24 bits) with its
// position in the list. Open addressing in a flat table, so that a layer of many distinct
// colours costs one probe per pixel rather than a search of the list.
class SourceIndex {
public:
    // Capacity is the smallest power of two that is at least 16 and at least twice expected:
    // expected 1024 gives 2048. A power of two lets mask stand in for a modulo.
    explicit SourceIndex(size_t expected = 0)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        keys.assign(capacity, kEmpty);
        values.assign(capacity, 0);
        mask = capacity - 1;
    }

    // Adds key with value unless present; returns the slot and whether it was added.
    std::pair<size_t, bool> insert(uint32_t key, int64_t value)
    {
        // Growing before the table would pass half full guarantees an empty slot, so the probe
        // loops here and in find always end. It may grow even when key turns out to be present.
        if ((count + 1) * 2 > keys.size())
            grow();
        size_t slot = slotOf(key);
        while (keys[slot] != kEmpty) {
            if (keys[slot] == key)
                return {slot, false};
            slot = (slot + 1) & mask;
        }
        keys[slot] = key;
        values[slot] = value;
        ++count;
        return {slot, true};
    }

    const int64_t* find(uint32_t key) const
    {
        for (size_t slot = slotOf(key); keys[slot] != kEmpty; slot = (slot + 1) & mask) {
            if (keys[slot] == key)
                return &values[slot];
        }
        return nullptr;
    }

    // Unlike insert, this overwrites the value of a key already present.
    void set(uint32_t key, int64_t value) { values[insert(key, value).first] = value; }

    size_t size() const { return count; }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // not a 24-bit colour

    // A multiplicative hash whose high bits spread neighbouring colours before mask trims the
    // result to the table.
    size_t slotOf(uint32_t key) const { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

    // Doubles the table and reinserts every key; count restarts at 0 because insert counts them
    // again.
    void grow()
    {
        std::vector<uint32_t> oldKeys;
        std::vector<int64_t> oldValues;
        oldKeys.swap(keys);
        oldValues.swap(values);
        keys.assign(oldKeys.size() * 2, kEmpty);
        values.assign(oldKeys.size() * 2, 0);
        mask = keys.size() - 1;
        count = 0;
        for (size_t i = 0; i < oldKeys.size(); ++i)
            if (oldKeys[i] != kEmpty)
                insert(oldKeys[i], oldValues[i]);
    }

    std::vector<uint32_t> keys;
    std::vector<int64_t> values;
    size_t mask = 0;
    size_t count = 0;
};

// The layer's distinct colours (alpha above 0, all inside `content`) ranked dark to light; equal
// brightness keeps the order of first appearance.
SourceIndex layerColorRanks(const IntImage* img, const IntRect& content)
{
    // 1024 is only a starting size; insert grows the table as distinct colours arrive.
    SourceIndex index(1024);
    std::vector<std::pair<float, uint32_t>> order;
    forEachRowIn(img, content, [&](const uint8_t* p, int, int, int run) {
        for (int i = 0; i < run; ++i, p += 4) {
            if (p[3] == 0)
                continue;
            const uint32_t key = packRgb(p);
            // Value 0 is a placeholder used only to detect repeats, so each colour's brightness is
            // recorded once, at its first appearance; the ranks are set below.
            if (index.insert(key, 0).second)
                order.emplace_back(float(luma(p[0], p[1], p[2])), key);
        }
    });
    // Stable sort by brightness: first into 256 buckets of its whole part (which keeps the
    // order between buckets), then each bucket on its own.
    std::vector<size_t> start(257, 0);
    // Counts per bucket at b + 1, so the prefix sums below make start[b] the first slot of bucket
    // b. This relies on luma staying below 256.
    for (const auto& entry : order)
        ++start[size_t(entry.first) + 1];
    for (size_t b = 1; b < start.size(); ++b)
        start[b] += start[b - 1];
    std::vector<std::pair<float, uint32_t>> sorted(order.size());
    // One write cursor per bucket, starting at that bucket's first slot.
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (const auto& entry : order)
        sorted[fill[size_t(entry.first)]++] = entry;
    // Example: colours of luma 10.7, 3.2 and 10.2 land in buckets 10, 3 and 10, and sorting within
    // bucket 10 gives the ranks 3.2 to 0, 10.2 to 1, 10.7 to 2.
    for (size_t b = 0; b < 256; ++b)
        std::stable_sort(
            sorted.begin() + long(start[b]), sorted.begin() + long(start[b + 1]),
            [](const std::pair<float, uint32_t>& x, const std::pair<float, uint32_t>& y) { return x.first < y.first; });
    // Overwrites each placeholder with the colour's rank.
    for (size_t k = 0; k < sorted.size(); ++k)
        index.set(sorted[k].second, int64_t(k));
    return index;
}

// Positions in the document palette. Only entries with whole-number components and alpha 255
// can equal an opaque pixel; the first of equal entries keeps its position.
SourceIndex paletteIndex(const std::vector<TWRGBColor>& palette)
{
    auto sample = [](float v, uint32_t& out) {
        // The negated test also rejects NaN; a fractional component such as 12.5 is rejected too.
        if (!(v >= 0.0f && v <= 255.0f) || float(int(v)) != v)
            return false;
        out = uint32_t(v);
        return true;
    };
    SourceIndex index(palette.size());
    for (size_t k = 0; k < palette.size(); ++k) {
        const TWRGBColor& c = palette[k];
        uint32_t r, g, b;
        // Alpha is compared on the 0 to 255 scale.
        if (c.a == 255.0f && sample(c.r, r) && sample(c.g, g) && sample(c.b, b))
            index.insert(r << 16 | g << 8 | b, int64_t(k));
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
    // -1 when the parameter is missing or of another type; the range check below then returns.
    const int mode = matchParam && matchParam->getType() == TYPE_CHOICE ? matchParam->getChoice() : -1;
    // A mode no editor offers (a damaged file) leaves the layer alone.
    if (mode < REMAP_MATCH_BRIGHTNESS_ORDER || mode > REMAP_MATCH_BRIGHTNESS_DISTANCE)
        return;

    // Pixels with alpha 0 are neither counted nor changed.
    const IntRect content = effectWorkRect(*img, 0);
    // Left empty for the distance modes, which never query it.
    SourceIndex source;
    size_t sourceCount = 0;
    if (mode == REMAP_MATCH_PALETTE_ORDER || mode == REMAP_MATCH_PALETTE_ORDER_FULL) {
        // Without a context there is no document palette, so every pixel goes unmatched.
        static const std::vector<TWRGBColor> noPalette;
        const std::vector<TWRGBColor>& doc = ctx ? ctx->palette : noPalette;
        source = paletteIndex(doc);
        // The whole palette length, skipped entries included, so the full spread lines up with
        // list positions.
        sourceCount = doc.size();
    } else if (mode == REMAP_MATCH_BRIGHTNESS_ORDER || mode == REMAP_MATCH_BRIGHTNESS_ORDER_FULL) {
        source = layerColorRanks(img, content);
        sourceCount = source.size();
    }
    // The full modes spread the source over the whole palette, first to first and last to last.
    // A single source colour has no spread and takes the first entry.
    double spread = 1.0;
    if (mode == REMAP_MATCH_BRIGHTNESS_ORDER_FULL || mode == REMAP_MATCH_PALETTE_ORDER_FULL)
        spread = sourceCount >= 2 ? double(w - 1) / double(sourceCount - 1) : 0.0;

    const float colorThreshold = toleranceThreshold(t);
    const float tf = float(t);
    // Example: tolerance 0.5 gives 63.75, so a palette entry within 63 brightness levels matches.
    const float lumaThreshold = tf * tf * 255.0f;

    forEachRowIn(img, content, [&](uint8_t* p, int, int, int run) {
        for (int i = 0; i < run; ++i, p += 4) {
            if (p[3] == 0)
                continue;
            bool found = false;
            size_t e = 0;
            if (mode == REMAP_MATCH_COLOR_DISTANCE) {
                // The strict comparison keeps the lower index on ties.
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
                // The pixel's brightness is truncated to a byte, matching the palette brightness
                // computed above.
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
                if (const int64_t* k = source.find(packRgb(p))) {
                    found = true;
                    // Adds 0.5 before truncating, so a scaled position rounds half up, and the
                    // result is bounded between 0 and INT32_MAX.
                    e = size_t(truncToInt(double(*k) * spread + 0.5, 0, INT32_MAX));
                }
            }
            // e can reach w in the plain order modes: with a 4-entry palette, the fifth-ranked
            // colour has no entry. Masking then clears only alpha, so the RGB bytes remain.
            if (found && e < w)
                writeColor(p, palette[e]);
            else if (mask)
                p[3] = 0;
        }
    });
}

EffectReach ImageEffectRemapColorSingle::reach(const FrameContext*) const
{
    return EffectReach::within(0);
}

EffectReach ImageEffectRemapColorMulti::reach(const FrameContext*) const
{
    return EffectReach::within(0);
}

EffectReach ImageEffectRemapPalette::reach(const FrameContext*) const
{
    const TWParameter* matchParam = findParameter(matchKey);
    const int mode = matchParam && matchParam->getType() == TYPE_CHOICE ? matchParam->getChoice() : -1;
    // A brightness rank depends on every colour in the layer, so these modes need the whole image;
    // palette-order ranks come from the document palette, not from other pixels.
    if (mode == REMAP_MATCH_BRIGHTNESS_ORDER || mode == REMAP_MATCH_BRIGHTNESS_ORDER_FULL)
        return EffectReach::whole();
    return EffectReach::within(0);
}
