/*
 * Converts TWRGBColor between RGB and HSV, and between its 0..255 floats and ColorRGBAd's 0..1
 * doubles; no conversion clamps its results.
 */
#include "tarrowind_std_core/data/twcolor.h"

#include <cmath>

void TWRGBColor::setHsv(float h, float s, float v)
{
    // Zero saturation is a grey: every channel takes the value and the hue, even a non-finite one,
    // is never read.
    if (s == 0.0f) {
        r = g = b = v * 255.0f;
        return;
    }
    // Adds whole turns of 360 so a negative hue lands in range: -30 becomes 330.
    if (h < 0.0f)
        h = h + std::trunc(-h * 0.0027777778f) * 360.0f + 360.0f;
    // Removes whole turns: 400 becomes 40.
    if (h >= 360.0f)
        h = h - std::trunc(h * 0.0027777778f) * 360.0f;
    float hh = h * 0.016666668f;
    float sector = std::floor(hh);
    // Hues just below 360 round up to sector 6, which is hue 0 again; non-finite or huge hues
    // (whose wrap lost all precision) also land outside 0..5 and are read as hue 0.
    if (!(sector >= 0.0f && sector < 6.0f)) {
        hh = 0.0f;
        sector = 0.0f;
    }
    // The sector picks which channel holds v, which the rising t, which the falling q and which
    // the floor p; f is how far the hue lies into its sector.
    const int i = static_cast<int>(sector);
    const float f = hh - sector;
    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = (1.0f - (1.0f - f) * s) * v;
    float rr, gg, bb;
    switch (i) {
    case 0:
        rr = v;
        gg = t;
        bb = p;
        break;
    case 1:
        rr = q;
        gg = v;
        bb = p;
        break;
    case 2:
        rr = p;
        gg = v;
        bb = t;
        break;
    case 3:
        rr = p;
        gg = q;
        bb = v;
        break;
    case 4:
        rr = t;
        gg = p;
        bb = v;
        break;
    default:
        rr = v;
        gg = p;
        bb = q;
        break;
    }
    r = rr * 255.0f;
    g = gg * 255.0f;
    b = bb * 255.0f;
}

void TWRGBColor::toHsv(float& hue, float& saturation, float& value) const
{
    // Channels are scaled to 0..1; the value is the largest channel and the saturation is the
    // spread divided by it.
    const float R = r * 0.003921569f;
    const float G = g * 0.003921569f;
    const float B = b * 0.003921569f;
    const float mx = std::fmax(R, std::fmax(G, B));
    const float mn = std::fmin(R, std::fmin(G, B));
    const float delta = mx - mn;
    value = mx;
    // Greys, black included, have no hue; returning here also avoids dividing by a zero spread or
    // a zero maximum.
    if (delta == 0.0f) {
        hue = 0.0f;
        saturation = 0.0f;
        return;
    }
    saturation = delta / mx;
    float h;
    if (R == mx)
        h = 60.0f * (G - B) / delta;
    else if (G == mx)
        h = 120.0f + 60.0f * (B - R) / delta;
    else
        h = 240.0f + 60.0f * (R - G) / delta;
    // When red is largest and blue exceeds green the angle is negative: a difference of minus half
    // the spread gives -30, which becomes 330.
    if (h < 0.0f)
        h += 360.0f;
    if (h >= 360.0f)
        h -= 360.0f;
    hue = h;
}

bool operator==(const TWRGBColor& x, const TWRGBColor& y)
{
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}

bool operator!=(const TWRGBColor& x, const TWRGBColor& y)
{
    return !(x == y);
}

ColorRGBAd toColorRGBAd(const TWRGBColor& c)
{
    ColorRGBAd d;
    d.r = c.r / 255.0;
    d.g = c.g / 255.0;
    d.b = c.b / 255.0;
    d.a = c.a / 255.0;
    return d;
}

TWRGBColor toTWRGBColor(const ColorRGBAd& c)
{
    return TWRGBColor(static_cast<float>(c.r * 255.0), static_cast<float>(c.g * 255.0), static_cast<float>(c.b * 255.0),
                      static_cast<float>(c.a * 255.0));
}
