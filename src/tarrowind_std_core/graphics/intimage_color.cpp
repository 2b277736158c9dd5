// Conversions between a pixel's R, G, B samples and HSV / HSL.
#include <algorithm>
#include <cmath>

#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Samples become fractions by a double multiply with these reciprocals, and are rounded to float
// only afterwards, as in rgbToHsv8, rgbToHsv16 and rgbToHsl8.
constexpr double kInv8 = 0.00392156862745098;      // 1 / 255
constexpr double kInv16 = 1.5259021896696422e-05;  // 1 / 65535

// Single-precision HSV of fractions r, g, b.
void fractionsToHsv(float r, float g, float b, float& h, float& s, float& v)
{
    // Value is the largest fraction and saturation is the spread divided by it. The hue comes from
    // the channel holding the maximum. Example r = 1, g = 0.5, b = 0: d = 1, s = 1, rc = 180, gc =
    // 210, bc = 240, so h = bc - gc = 30.
    const float mx = std::max(std::max(r, g), b);
    const float mn = std::min(std::min(r, g), b);
    const float d = mx - mn;
    v = mx;
    if (d == 0.0f) {
        h = 0.0f;
        s = 0.0f;
        return;
    }
    s = d / mx;
    const float invD = 1.0f / d;
    // The offsets of 180 cancel in exact arithmetic but take part in the rounding.
    const float rc = (mx - r) * 60.0f * invD + 180.0f;
    const float gc = (mx - g) * 60.0f * invD + 180.0f;
    const float bc = (mx - b) * 60.0f * invD + 180.0f;
    if (r == mx)
        h = bc - gc;
    else if (g == mx)
        h = rc + 120.0f - bc;
    else
        h = gc + 240.0f - rc;
    // A red-maximum colour with b above g gives a negative h. The two wraps bring h into the range
    // 0 up to but excluding 360.
    if (h < 0.0f)
        h += 360.0f;
    if (h >= 360.0f)
        h -= 360.0f;
}

// truncate(x * maxValue) in single precision, saturated to the sample range.
template <typename T>
T fractionSample(float x, float maxValue)
{
    const float v = x * maxValue;
    // Negative results and NaN both fail v > 0, so they give 0.
    if (!(v > 0.0f))
        return 0;
    if (v >= maxValue)
        return T(maxValue);
    return T(v);
}

// Splits the hue into six 60-degree sectors. f is the position within the sector, and p, q, t are
// the three intermediate levels. Example h = 90, s = 1, v = 1: x = 1.5, sector 1, f = 0.5, p = 0,
// q = t = 0.5. That gives r = 0.5, g = 1, b = 0, which at 8 bits is 127, 255, 0.
template <typename T>
void hsvToSamples(float h, float s, float v, T out[3], float maxValue)
{
    // A grey skips the hue entirely, and all three samples take v.
    if (s == 0.0f) {
        out[0] = out[1] = out[2] = fractionSample<T>(v, maxValue);
        return;
    }
    // Hues outside 0..360 are folded back in by whole turns. For -390, h gains 360 + 360 and
    // becomes 330. For 450, h loses 360 and becomes 90.
    if (h < 0.0f)
        h += std::trunc(h * -0.0027777778f) * 360.0f + 360.0f;
    if (h >= 360.0f)
        h -= std::trunc(h * 0.0027777778f) * 360.0f;
    float x = h * 0.016666668f;
    float fi = std::floor(x);
    // As in TWRGBColor::setHsv: a hue within a float step of 360 lands in sector 6, which is hue
    // 0 again (red), and so does a non-finite hue.
    if (!(fi >= 0.0f && fi < 6.0f)) {
        x = 0.0f;
        fi = 0.0f;
    }
    const float f = x - fi;
    const int i = int(fi);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = (1.0f - (1.0f - f) * s) * v;
    float r, g, b;
    switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    out[0] = fractionSample<T>(r, maxValue);
    out[1] = fractionSample<T>(g, maxValue);
    out[2] = fractionSample<T>(b, maxValue);
}

}  // namespace

void rgbToHsv8(const uint8_t rgb[3], float& h, float& s, float& v)
{
    fractionsToHsv(float(rgb[0] * kInv8), float(rgb[1] * kInv8), float(rgb[2] * kInv8), h, s, v);
}

void rgbToHsv16(const uint16_t rgb[3], float& h, float& s, float& v)
{
    fractionsToHsv(float(rgb[0] * kInv16), float(rgb[1] * kInv16), float(rgb[2] * kInv16), h, s, v);
}

void hsvToRgb8(float h, float s, float v, uint8_t out[3])
{
    hsvToSamples(h, s, v, out, 255.0f);
}

void hsvToRgb16(float h, float s, float v, uint16_t out[3])
{
    hsvToSamples(h, s, v, out, 65535.0f);
}

// Lightness is the midpoint of the extremes. Saturation and the hue sector are computed in double
// from the float fractions. Inside the branch for the maximum channel, the form used depends on
// which other channel is the minimum. Example r = 1, g = 0.5, b = 0: l = 0.5, s = 1, gd = 0.5,
// sector = 0.5, h = 30.
void rgbToHsl8(const uint8_t rgb[3], float& h, float& s, float& l)
{
    const float r = float(rgb[0] * kInv8);
    const float g = float(rgb[1] * kInv8);
    const float b = float(rgb[2] * kInv8);
    const float mx = std::max(std::max(r, g), b);
    const float mn = std::min(std::min(r, g), b);
    l = (mx + mn) * 0.5f;
    h = 0.0f;
    s = 0.0f;
    // Black and every grey keep h = s = 0.
    if (l <= 0.0f)
        return;
    const float d = mx - mn;
    if (d <= 0.0f)
        return;
    if (l <= 0.5f)
        s = float(double(d) / (double(mx) + double(mn)));
    else
        s = float(double(d) / (2.0 - double(mx) - double(mn)));
    const double rd = (double(mx) - r) / double(d);
    const double gd = (double(mx) - g) / double(d);
    const double bd = (double(mx) - b) / double(d);
    double sector;
    if (r == mx)
        sector = g != mn ? 1.0 - gd : 5.0 + bd;
    else if (g == mx)
        sector = b != mn ? 3.0 - bd : 1.0 + rd;
    else
        sector = r != mn ? 5.0 - rd : 3.0 + gd;
    h = float(sector) * 60.0f;
}

// Double-precision counterpart of the hue in fractionsToHsv, taken from the colour's straight r,
// g, b. Alpha plays no part.
double hueOfColor(const ColorRGBAd& c)
{
    const double mx = std::max(std::max(c.r, c.g), c.b);
    const double mn = std::min(std::min(c.r, c.g), c.b);
    const double d = mx - mn;
    if (d == 0.0)
        return 0.0;
    const double invD = 1.0 / d;
    const double rc = (mx - c.r) * 60.0 * invD + 180.0;
    const double gc = (mx - c.g) * 60.0 * invD + 180.0;
    const double bc = (mx - c.b) * 60.0 * invD + 180.0;
    double h;
    if (c.r == mx)
        h = bc - gc;
    else if (c.g == mx)
        h = rc + 120.0 - bc;
    else
        h = gc + 240.0 - rc;
    if (h < 0.0)
        h += 360.0;
    if (h >= 360.0)
        h -= 360.0;
    return h;
}
