/*
 * Implements the colour measures and guarded conversions declared in effectcolor.h. toneBlend ends
 * in truncToByte, and colorsFromList turns each list colour through effectColorFromUnit, so every
 * sample an effect writes passes the same saturating truncation toward zero.
 */
#include "core/effectcolor.h"

#include <cmath>

#include "tarrowind_std_core/data/twparameter.h"
#include "tarrowind_std_core/graphics/intimage.h"

TWRGBColor effectColorFromUnit(const ColorRGBAd& c)
{
    return TWRGBColor(float(c.r * 255.0), float(c.g * 255.0), float(c.b * 255.0), float(c.a * 255.0));
}

float colorDistanceSquared(const uint8_t* p, const TWRGBColor& c)
{
    const float dr = float(p[0]) - c.r;
    const float dg = float(p[1]) - c.g;
    const float db = float(p[2]) - c.b;
    return dr * dr + dg * dg + db * db;
}

float toleranceThreshold(double t, float scale)
{
    const float tf = float(t);
    return tf * tf * tf * scale;
}

uint8_t toneBlend(uint8_t s, float k)
{
    double v;
    if (k > 127.0f) {
        // Above 127 the sample is lifted toward 255 (0.00392156862745098 is 1/255): with k = 191.5
        // the factor 510 - 383 is 127, so s = 0 gives 128 and s = 255 stays 255.
        v = 255.0 - (510.0 - 2.0 * double(k)) * (1.0 - double(s) * 0.00392156862745098);
    } else {
        // 0.007874016 is 1/127, so the sample is scaled by k/127: k = 63.5 roughly halves it and k
        // = 0 gives 0.
        const float factor = k * 0.007874016f;
        v = double(s) * double(factor);
    }
    return truncToByte(v);
}

double luma(double r, double g, double b)
{
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

uint8_t truncToByte(double v)
{
    // Written as !(v > 0) so that NaN takes this branch along with zero and negatives, and the
    // cast below only ever sees values in 0..255.
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return uint8_t(v);
}

int32_t truncToInt(double v, int32_t lo, int32_t hi)
{
    if (std::isnan(v))
        v = 0.0;
    if (v <= double(lo))
        return lo;
    if (v >= double(hi))
        return hi;
    return int32_t(v);
}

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
