/*
 * Two per-pixel colour effects. Colorize works on 8-bit images only: apply reads one colour, a
 * style and an amount, then either blends each pixel's RGB straight toward the colour or rebuilds
 * the pixel from its HSL mixed toward the colour's hue, saturation and value. Colour adjustments
 * keep four slider parameters, found again through the indices recorded when they were added. Its
 * apply runs hue shift, saturation, exposure and contrast in that order, on 8-bit or 16-bit
 * images. Both report a reach of 0, so neither reads neighbouring pixels.
 */
#include "core/imageeffectcolorize.h"
#include "core/effecttype.h"

#include "core/effectbounds.h"
#include "core/effectcolor.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/intimagemod.h"

// ---- Colorize ----

ImageEffectColorize::ImageEffectColorize(bool enabled) : ImageEffect(enabled)
{
    TWParameter color("color");
    color.label = "Color";
    // apply reads only colors[0]; an empty list makes apply do nothing.
    color.initColorList({ColorRGBAd{1.0, 0.0, 0.0, 1.0}}, false);
    myParameters.push_back(color);
    TWParameter style("style");
    style.label = "Colorize style";
    style.initChoice({"Tone", "Solid color"}, COLORIZE_STYLE_SOLID);
    myParameters.push_back(style);
    TWParameter amount("amount");
    amount.label = "Amount";
    amount.initDouble(1.0, true, 1.0);
    amount.uiHint = PARAM_HINT_SLIDER;
    myParameters.push_back(amount);
}

const char* ImageEffectColorize::displayName() const
{
    return "Colorize";
}

int ImageEffectColorize::typeId() const
{
    return EFFECT_TYPE_COLORIZE;
}

ImageEffect* ImageEffectColorize::clone() const
{
    auto* copy = new ImageEffectColorize(enabled);
    copyBaseTo(*copy);
    return copy;
}

namespace {

// Tone of one pixel: its HSL mixed toward the colour's hue, saturation and value by f.
void tonePixel(uint8_t* p, float hc, float sc, float vc, float f, float g)
{
    float h, s, l;
    rgbToHsl8(p, h, s, l);
    // Example with f = 0.25, g = 0.75: S = 0.75 s + 0.25 sc and L = l x (0.75 + 0.25 vc). Amount 1
    // takes hue and saturation wholly from the colour and scales lightness by its value; amount 0
    // keeps the pixel's own HSL.
    const float L = l * vc * f + l * g;
    const float S = s * g + sc * f;
    // Multiplying by 1/60 turns the hue into a sector number whose whole part picks a case below
    // and whose fraction t runs along that sector.
    const float H = (h * g + hc * f) * 0.016666668f;
    // HSL back to RGB: q is the largest channel, lo = 2L - q is the smallest, and span works out
    // to q - lo.
    const float q = L > 0.5f ? S + L - S * L : (S + 1.0f) * L;
    float r, gr, b;
    // Zero lightness, or a NaN, leaves q not above 0; the pixel becomes grey L instead of dividing
    // by q.
    if (!(q > 0.0f)) {
        r = gr = b = L;
    } else {
        const float lo = 2.0f * L - q;
        const float span = (q - lo) / q * q;
        // Hues outside the sectors fall into the default case below and give grey.
        const int i = truncToInt(H, -1, 7);
        const float t = H - float(i);
        const float rise = lo + span * t;
        const float fall = q - span * t;
        switch (i) {
        case 0:
        // Sector 6 is the end of the hue circle and is painted like sector 0.
        case 6: r = q, gr = rise, b = lo; break;
        case 1: r = fall, gr = q, b = lo; break;
        case 2: r = lo, gr = q, b = rise; break;
        case 3: r = lo, gr = fall, b = q; break;
        case 4: r = rise, gr = lo, b = q; break;
        case 5: r = q, gr = lo, b = fall; break;
        default: r = gr = b = L; break;
        }
    }
    // Alpha at p[3] is left untouched.
    p[0] = truncToByte(r * 255.0f);
    p[1] = truncToByte(gr * 255.0f);
    p[2] = truncToByte(b * 255.0f);
}

}  // namespace

void ImageEffectColorize::apply(IntImage* img, const FrameContext*)
{
    const TWParameter* colorParam = findParameter("color");
    const TWParameter* styleParam = findParameter("style");
    const TWParameter* amountParam = findParameter("amount");
    // A missing or mistyped parameter leaves the image unchanged.
    if (!colorParam || colorParam->getType() != TYPE_COLOR_LIST || colorParam->getColorList().colors.empty())
        return;
    if (!styleParam || styleParam->getType() != TYPE_CHOICE || !amountParam || amountParam->getType() != TYPE_DOUBLE)
        return;
    const TWRGBColor c = effectColorFromUnit(colorParam->getColorList().colors[0]);
    const int style = styleParam->getChoice();
    const float f = float(amountParam->getDouble());
    // g is the weight the pixel's own colour keeps: amount 1 replaces it fully and amount 0 keeps
    // it.
    const float g = 1.0f - f;
    // 16-bit images have more than two bytes per pixel too, but not byte samples.
    if (!enabled || !img || !img->hasData() || img->getBitDepth() != IntImage::INT_IMG_8 ||
        img->getBytesPerPixel() <= 2)
        return;

    const int stride = img->getBytesPerPixel();
    // Only 4-byte pixels have an alpha byte at q[3]; 3-byte pixels count as opaque.
    const bool hasAlpha = stride >= 4;
    const size_t n = size_t(img->getWidth()) * size_t(img->getHeight());
    uint8_t* p = img->data8();
    // Solid: each channel becomes f x colour + g x pixel, so f = 0.5 moving a channel of 0 toward
    // 255 gives about 127. Transparent pixels are skipped, and with 4 bytes only rows inside the
    // content's bounds are visited.
    if (style == COLORIZE_STYLE_SOLID) {
        const float mix[3] = {c.r, c.g, c.b};
        auto colour = [&](uint8_t* q, size_t count) {
            for (size_t i = 0; i < count; ++i, q += stride) {
                if (hasAlpha && q[3] == 0)
                    continue;
                for (int k = 0; k < 3; ++k)
                    q[k] = truncToByte(f * mix[k] + float(q[k]) * g);
            }
        };
        // Pixels with alpha 0 keep their colour: with alpha, only the content's bounds.
        if (stride == 4)
            forEachContentRow(img, [&](uint8_t* row, int, int, int run) { colour(row, size_t(run)); });
        else
            colour(p, n);
    } else if (style == COLORIZE_STYLE_TONE) {
        // The colour's HSV comes from its bytes. Tone then runs over every pixel, transparent ones
        // included, because it never reads alpha.
        const uint8_t ref[3] = {truncToByte(c.r), truncToByte(c.g), truncToByte(c.b)};
        float hc, sc, vc;
        rgbToHsv8(ref, hc, sc, vc);
        for (size_t i = 0; i < n; ++i, p += stride)
            tonePixel(p, hc, sc, vc, f, g);
    }
}

// ---- Colour adjustments ----

ImageEffectColorAdjustments::ImageEffectColorAdjustments(bool enabled) : ImageEffect(enabled)
{
    auto add = [this](const char* key, const char* label, int32_t& index) {
        TWParameter p(key);
        p.label = label;
        p.initDouble(50.0, true, 100.0);
        p.uiHint = PARAM_HINT_SLIDER;
        // apply finds this slider through the stored index, not through its key.
        index = int32_t(myParameters.size());
        myParameters.push_back(p);
    };
    add("exposure", "Exposure", exposureIndex);
    add("contrast", "Contrast", contrastIndex);
    add("saturation", "Saturation", saturationIndex);
    add("hueshift", "Hue Shift", hueShiftIndex);
}

const char* ImageEffectColorAdjustments::displayName() const
{
    return "Color Adjustments";
}

int ImageEffectColorAdjustments::typeId() const
{
    return EFFECT_TYPE_COLOR_ADJUSTMENTS;
}

ImageEffect* ImageEffectColorAdjustments::clone() const
{
    auto* copy = new ImageEffectColorAdjustments(enabled);
    copyBaseTo(*copy);
    // The indices are copied because apply looks the parameters up by them.
    copy->exposureIndex = exposureIndex;
    copy->contrastIndex = contrastIndex;
    copy->saturationIndex = saturationIndex;
    copy->hueShiftIndex = hueShiftIndex;
    return copy;
}

void ImageEffectColorAdjustments::apply(IntImage* img, const FrameContext*)
{
    if (!img || !img->hasData())
        return;
    // An index out of range, or one pointing at a non-double parameter, stops apply before
    // anything changes.
    auto value = [this](int32_t index, double& out) {
        if (index < 0 || size_t(index) >= myParameters.size() || myParameters[size_t(index)].getType() != TYPE_DOUBLE)
            return false;
        out = myParameters[size_t(index)].getDouble();
        return true;
    };
    double hue, saturation, exposure, contrast;
    if (!value(hueShiftIndex, hue) || !value(saturationIndex, saturation) || !value(exposureIndex, exposure) ||
        !value(contrastIndex, contrast))
        return;
    // Exposure and contrast have separate 8-bit and 16-bit paths; hue and saturation take the
    // image as it is.
    const bool deep = img->getBitDepth() == IntImage::INT_IMG_16;

    IntImageModHueShift(hue).apply(img, nullptr);
    IntImageModSaturation(saturation).apply(img, nullptr);
    IntImageModExposure exposureMod(exposure);
    if (deep)
        exposureMod.apply16(img, nullptr);
    else
        exposureMod.apply8(img, nullptr);
    IntImageModContrast contrastMod(contrast);
    if (deep)
        contrastMod.apply16(img, nullptr);
    else
        contrastMod.apply8(img, nullptr);
}

EffectReach ImageEffectColorize::reach(const FrameContext*) const
{
    // Reach 0: each output pixel depends only on the same input pixel.
    return EffectReach::within(0);
}

EffectReach ImageEffectColorAdjustments::reach(const FrameContext*) const
{
    return EffectReach::within(0);
}
