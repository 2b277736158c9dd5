#pragma once
// Colour measures shared by the colour effects, and the guarded conversions every effect uses
// to turn computed values into samples and integers.
//
// Effects compute in single precision and truncate toward zero; the conversions below also
// saturate (and map NaN to 0), so a value read from a damaged file never becomes an undefined
// integer conversion.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarrowind_std_core/data/twcolor.h"

class IntImage;
class TWParameter;

// Scale of the tolerance threshold (3 x 255^2) and the slightly smaller one the colour
// remapping effects use (the single-precision value just below 195075).
constexpr float TOLERANCE_SCALE = 195075.0f;
constexpr float TOLERANCE_SCALE_REMAP = 195074.984375f;

// A colour-list colour (unit doubles) as floats in 0..255: each component x 255.0 in double,
// rounded to float.
TWRGBColor effectColorFromUnit(const ColorRGBAd& c);

// Squared RGB distance of an 8-bit pixel (R, G, B at p[0..2]) to a colour in 0..255, in single
// precision. Alpha never enters it.
float colorDistanceSquared(const uint8_t* p, const TWRGBColor& c);

// t^3 x scale in single precision, t first rounded to float. A colour is within tolerance when
// its squared distance is at most this.
float toleranceThreshold(double t, float scale = TOLERANCE_SCALE);

// Sample s toned by a component k in 0..255: 127 leaves it unchanged, darker components darken
// it proportionally, lighter ones lift it toward 255.
uint8_t toneBlend(uint8_t s, float k);

// 0.299 r + 0.587 g + 0.114 b in double; callers round it as they need.
double luma(double r, double g, double b);

// Truncation toward zero into 0..255 (values outside saturate, NaN gives 0).
uint8_t truncToByte(double v);
// Truncation toward zero into lo..hi (values outside saturate, NaN gives 0 clamped into the range).
int32_t truncToInt(double v, int32_t lo = -(1 << 30), int32_t hi = 1 << 30);

// A non-empty image of four 8-bit samples per pixel, the layout the colour passes read and write;
// anything else is left alone (a three-sample image read as four would run past the buffer).
bool isRgba8(const IntImage* img);
// Width x height of an image the caller has checked.
size_t pixelCount(const IntImage* img);
// The colours of a colour-list parameter in 0..255; empty for a missing or other parameter.
std::vector<TWRGBColor> colorsFromList(const TWParameter* p);
