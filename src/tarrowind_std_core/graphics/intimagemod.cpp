/*
 * Adjusts the colour samples of 8- or 16-bit IntImages in place. Each mod's apply clips the region
 * with areaOf and reads its 0..100 items with amountOf. It turns them into a factor and dispatches
 * on bit depth to a templated routine. forEachPixel picks the samples per pixel at run time (4, 3,
 * else 1) and hands each row to one parallelFor iteration, so rows are written independently. Only
 * the first min(samples, 3) samples of a pixel are written. Exposure below the neutral amount runs
 * a second IntImageModSaturation pass over the same clipped area.
 */
#include "tarrowind_std_core/graphics/intimagemod.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// The processed block of an image: the region clipped to the image, or the whole image.
struct Area {
    // areaOf keeps 0 <= x, x + width <= image width (likewise for y and height) and width, height
    // >= 1.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// False when there is nothing to process (no buffer, or a region outside the image).
bool areaOf(const IntImage& image, const IntRect* region, Area& area)
{
    // A missing buffer or empty image leaves every apply with nothing to do.
    if (image.data == nullptr || image.width < 1 || image.height < 1)
        return false;
    if (region == nullptr) {
        area = Area{0, 0, image.width, image.height};
        return true;
    }
    // 64-bit so that a hostile width near INT_MAX cannot overflow the right edge.
    const int64_t x0 = std::max<int64_t>(region->x, 0);
    const int64_t y0 = std::max<int64_t>(region->y, 0);
    // Example on a 20-wide image: region x = -10, width 30 gives x0 = 0, x1 = 20; region x = 25,
    // width 5 gives x1 = 20 <= x0 = 25, so false.
    const int64_t x1 = std::min<int64_t>(int64_t(region->x) + region->width, image.width);
    const int64_t y1 = std::min<int64_t>(int64_t(region->y) + region->height, image.height);
    if (x1 <= x0 || y1 <= y0)
        return false;
    area = Area{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    return true;
}

// The number an adjustment item holds, kept inside its 0..100 limits. A missing or non-numeric
// item reads as `fallback` (the neutral 50 for amounts).
double amountOf(const MultiData* item, double fallback = 50.0)
{
    // A null item or a non-numeric one (asDoubleWithLimits gives null) reads as fallback. NaN is
    // caught here because std::min/std::max would pass it through unchanged.
    const MultiDataDoubleWithLimits* number = item ? item->asDoubleWithLimits() : nullptr;
    if (number == nullptr || std::isnan(number->value))
        return fallback;
    return std::min(std::max(number->value, 0.0), 100.0);
}

// Runs `pixel(sample pointer, samples per pixel as a constant)` for every pixel of the area, one
// parallel iteration per row.
template <typename T, int SPP, typename F>
void forEachPixelOf(IntImage& image, const Area& area, const F& pixel)
{
    // T must match the bit depth the caller checked. Rows are taken as tightly packed, width * SPP
    // samples each.
    T* const samples = reinterpret_cast<T*>(image.data);
    const size_t stride = size_t(image.width) * SPP;
    // Passing SPP as a type lets the callback use it as a compile-time constant
    // (decltype(spp)::value).
    constexpr std::integral_constant<int, SPP> spp{};
    parallelFor(0, area.height, [&](int r) {
        // Example: width 100, SPP 4, area.x 10, area.y 5, r 0 gives offset 5 * 400 + 40 = 2040
        // samples.
        T* p = samples + size_t(area.y + r) * stride + size_t(area.x) * SPP;
        for (int i = 0; i < area.width; ++i, p += SPP)
            pixel(p, spp);
    });
}

template <typename T, typename F>
void forEachPixel(IntImage& image, const Area& area, const F& pixel)
{
    // bytesPerPixel is used directly as the sample count; any value other than 4 or 3 is walked as
    // one sample per pixel.
    switch (image.bytesPerPixel) {
    case 4: forEachPixelOf<T, 4>(image, area, pixel); break;
    case 3: forEachPixelOf<T, 3>(image, area, pixel); break;
    default: forEachPixelOf<T, 1>(image, area, pixel); break;
    }
}

// Colour samples of a pixel: R, G, B, or the grey sample three times for a one-sample image.
template <int SPP, typename T, typename C>
inline void readColor(const T* p, C c[3])
{
    if constexpr (SPP >= 3) {
        c[0] = p[0];
        c[1] = p[1];
        c[2] = p[2];
    } else {
        c[0] = c[1] = c[2] = p[0];
    }
}

// Saturation factor from the amount: 0..50 gives 0..1, above 50 grows as 1 / (2 - f).
double saturationFactor(double amount)
{
    // Examples: amount 25 gives 0.5, 50 gives 1, and 75 gives k = 1.5, so 1 / (2 - 1.5) = 2. At
    // 100 the 1.99999 cap keeps the denominator positive, near 1e-5.
    double k = (amount * 0.01) * 2.0;
    if (k > 1.0) {
        const float f = float(std::min(k, 1.99999));
        k = 1.0 / (2.0 - double(f));
    }
    return k;
}

template <typename T>
void saturate(IntImage& image, const Area& area, double k, const double weights[3])
{
    // M is the largest sample value: 255 or 65535.
    const double M = double(T(~T(0)));
    // Weighted squares of every sample value (8-bit), the same products as computed inline.
    constexpr bool tables = sizeof(T) == 1;
    // For 16-bit samples the arrays shrink to one unused entry instead of 65536-entry stack
    // tables.
    double wr2[tables ? 256 : 1], wg2[tables ? 256 : 1], wb2[tables ? 256 : 1];
    if constexpr (tables) {
        for (int c = 0; c < 256; ++c) {
            const double d = c;
            wr2[c] = weights[0] * (d * d);
            wg2[c] = weights[1] * (d * d);
            wb2[c] = weights[2] * (d * d);
        }
    }
    const double wr = weights[0], wg = weights[1], wb = weights[2];
    forEachPixel<T>(image, area, [&](T* p, auto spp) {
        constexpr int n = std::min(decltype(spp)::value, 3);
        T s[3];
        readColor<decltype(spp)::value>(p, s);
        double luma;
        if constexpr (tables) {
            // The terms are summed in the same order (g, r, b) as the inline path, so both give
            // the same luma.
            luma = std::sqrt(wg2[s[1]] + wr2[s[0]] + wb2[s[2]]);
        } else {
            const double r = s[0], g = s[1], b = s[2];
            luma = std::sqrt(wg * (g * g) + wr * (r * r) + wb * (b * b));
        }
        for (int i = 0; i < n; ++i) {
            // luma and k are finite, so v is never a NaN: clamping to 0..M is the whole rule.
            const double v = (double(s[i]) - luma) * k + luma;
            p[i] = T(std::min(std::max(v, 0.0), M));
        }
    });
}

// fmod(x, 360) in single precision. Below 1080 one exact subtraction gives the same value
// (x - 360 and x - 720 are exact there by Sterbenz's lemma) without the library call.
inline float remainder360(float x)
{
    if (x >= 0.0f && x < 1080.0f) {
        if (x >= 720.0f)
            return x - 720.0f;
        if (x >= 360.0f)
            return x - 360.0f;
        return x;
    }
    return std::fmod(x, 360.0f);
}

template <typename T>
void hueShift(IntImage& image, const Area& area, double shift)
{
    forEachPixel<T>(image, area, [&](T* p, auto spp) {
        constexpr int n = std::min(decltype(spp)::value, 3);
        T rgb[3];
        readColor<decltype(spp)::value>(p, rgb);
        float h, s, v;
        T out[3];
        if constexpr (sizeof(T) == 1) {
            rgbToHsv8(rgb, h, s, v);
        } else {
            rgbToHsv16(rgb, h, s, v);
        }
        // shift * 180 lies in -180..180, so adding 360 first keeps the sum at or above 180 when h
        // is not negative. Example: amount 0, h = 10 gives 10 + 360 - 180 = 190.
        const float turned = h + 360.0f;
        const float hue = remainder360(float(shift * 180.0 + double(turned)));
        if constexpr (sizeof(T) == 1) {
            hsvToRgb8(hue, s, v, out);
        } else {
            hsvToRgb16(hue, s, v, out);
        }
        // A one-sample image gets only out[0] back, and a fourth sample is left as it was.
        for (int i = 0; i < n; ++i)
            p[i] = out[i];
    });
}

// Applies a per-sample mapping to the first min(samples, 3) samples of every pixel. A table of
// every sample value is used when it is cheaper than computing each sample (same results).
template <typename T, typename F>
void mapSamples(IntImage& image, const Area& area, const F& map)
{
    // n only feeds the cost estimate; the loops below use the compile-time count m.
    const int n = std::min(image.bytesPerPixel, 3);
    constexpr int64_t values = int64_t(1) << (8 * sizeof(T));
    const int64_t samples = int64_t(area.width) * area.height * n;
    // Example: 8-bit has 256 values, so a 10 x 10 RGB area (300 samples) uses a table. 16-bit
    // needs more than 65536 samples, e.g. 200 x 200 x 3.
    if (samples > values) {
        std::vector<T> table(values);
        for (int64_t c = 0; c < values; ++c)
            table[c] = map(T(c));
        const T* t = table.data();
        forEachPixel<T>(image, area, [&](T* p, auto spp) {
            constexpr int m = std::min(decltype(spp)::value, 3);
            for (int i = 0; i < m; ++i)
                p[i] = t[p[i]];
        });
    } else {
        forEachPixel<T>(image, area, [&](T* p, auto spp) {
            constexpr int m = std::min(decltype(spp)::value, 3);
            for (int i = 0; i < m; ++i)
                p[i] = map(p[i]);
        });
    }
}

template <typename T>
void expose(IntImage& image, const Area& area, double x)
{
    // L and H clamp the pow base inside the range. With x < 1 a sample at M is taken as M - 1, so
    // 8-bit with gamma 2 maps 255 to 254^2 / 255 = 253.
    const T M = T(~T(0));
    const T L = 1;
    const T H = T(M - 1);
    const float fM = float(M);
    const double dM = double(M);
    // Examples: x = 0.5 and x = 1.5 both give gamma 2. At x = 2 gamma is infinite, so pow gives 0
    // and every sample becomes M.
    const float gamma = float(x >= 1.0 ? 1.0 / (2.0 - x) : 1.0 / x);
    if (x == 0.0) {
        mapSamples<T>(image, area, [](T) { return T(0); });
    } else if (x < 1.0) {
        mapSamples<T>(image, area, [&](T c) {
            c = std::min(c, H);
            const float base = float(double(c) / dM);
            return T(std::pow(base, gamma) * fM);
        });
    } else {
        // Brightening applies the same curve to the distance from M, mirroring the darkening
        // branch.
        mapSamples<T>(image, area, [&](T c) {
            c = std::max(c, L);
            const T d = T(M - c);
            const float base = float(double(d) / dM);
            const T f = T(std::pow(base, gamma) * fM);
            return T(M - f);
        });
    }
}

// Contrast factor: Amount x 0.02, above 1 growing as 1 / (2 - f) like the saturation factor.
double contrastFactor(double amount)
{
    // Examples: amount 25 gives 0.5, 75 gives 1 / (2 - 1.5) = 2. Amount 50 gives 1, which the
    // callers skip.
    double k = amount * 0.02;
    if (k > 1.0) {
        const float f = float(std::min(k, 1.99999));
        k = 1.0 / (2.0 - double(f));
    }
    return k;
}

template <typename T>
void contrast(IntImage& image, const Area& area, double k, T origin)
{
    const double M = double(T(~T(0)));
    const double o = double(origin);
    const double span = M - o;
    // Values above origin have their distance to M raised to k, values below have their ratio to
    // origin raised to k, and origin stays put. k > 1 spreads values away from origin. Example
    // (8-bit, origin 89, k 2, c 200): 255 - (55/166)^2 * 166 = 236.8, stored as 236. origin 0 or M
    // never divides by zero because that branch is then unreachable.
    mapSamples<T>(image, area, [&](T c) {
        if (c > origin)
            return T(M - std::pow((M - double(c)) / span, k) * span);
        if (c < origin)
            return T(std::pow(double(c) / o, k) * o);
        return c;
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

IntImageMod::IntImageMod(const std::string& modName) : lumaWeights{0.299, 0.587, 0.114}, name(modName), ownsParams(1) {}

// Params are deleted only while ownsParams is non-zero; the constructor sets it to 1, and copying
// is deleted so two mods never free the same items.
IntImageMod::~IntImageMod()
{
    if (ownsParams) {
        for (MultiData* item : params)
            delete item;
    }
}

// The item is owned through params, so the returned pointer lives as long as the mod while
// ownsParams holds.
MultiData* IntImageMod::addNumber(const char* itemName, double value)
{
    MultiData* item = new MultiData(itemName);
    item->setDoubleWithLimits(value);
    params.push_back(item);
    return item;
}

IntImageModSaturation::IntImageModSaturation(double amount) : IntImageMod("Saturation")
{
    amountParam = addNumber("Amount", amount);
}

void IntImageModSaturation::apply(IntImage* image, const IntRect* region)
{
    Area area;
    if (image == nullptr || !areaOf(*image, region, area))
        return;
    // Bit depths other than 8 and 16 are left untouched.
    const double k = saturationFactor(amountOf(amountParam));
    if (image->getBitDepth() == IntImage::INT_IMG_8) {
        saturate<uint8_t>(*image, area, k, lumaWeights);
    } else if (image->getBitDepth() == IntImage::INT_IMG_16) {
        saturate<uint16_t>(*image, area, k, lumaWeights);
    }
}

IntImageModHueShift::IntImageModHueShift(double amount) : IntImageMod("Hue Shift")
{
    amountParam = addNumber("Amount", amount);
}

void IntImageModHueShift::apply(IntImage* image, const IntRect* region)
{
    Area area;
    if (image == nullptr || !areaOf(*image, region, area))
        return;
    // Maps amount 0..100 to shift -1..1 (50 gives 0), which hueShift scales to -180..180 degrees.
    const double shift = amountOf(amountParam) * 0.02 - 1.0;
    if (image->getBitDepth() == IntImage::INT_IMG_8) {
        hueShift<uint8_t>(*image, area, shift);
    } else if (image->getBitDepth() == IntImage::INT_IMG_16) {
        hueShift<uint16_t>(*image, area, shift);
    }
}

IntImageModExposure::IntImageModExposure(double amount) : IntImageMod("Exposure")
{
    amountParam = addNumber("Amount", amount);
}

void IntImageModExposure::apply(IntImage* image, const IntRect* region)
{
    if (image == nullptr)
        return;
    // apply8 and apply16 check the depth again, so they can also be called directly.
    if (image->getBitDepth() == IntImage::INT_IMG_8) {
        apply8(image, region);
    } else if (image->getBitDepth() == IntImage::INT_IMG_16) {
        apply16(image, region);
    }
}

namespace {
template <typename T>
void exposeWithDesaturation(IntImage* image, const IntRect* region, double amount)
{
    Area area;
    if (image == nullptr || !areaOf(*image, region, area))
        return;
    // x runs 0..2; at x == 1 nothing changes and it returns before any pixel is touched.
    const double x = (amount * 0.01) * 2.0;
    if (x == 1.0)
        return;
    expose<T>(*image, area, x);
    if (x < 1.0) {
        // Darkening also takes colour away.
        const float base = float(1.0 - std::fabs(x - 1.0));
        const double saturation = double(std::pow(base, 0.4f)) * 50.0;
        // The already clipped area is passed as the region, so the saturation pass covers exactly
        // the exposed pixels.
        const IntRect clipped{area.x, area.y, area.width, area.height};
        IntImageModSaturation desaturate(saturation);
        desaturate.apply(image, &clipped);
    }
}
}  // namespace

void IntImageModExposure::apply8(IntImage* image, const IntRect* region)
{
    if (image == nullptr || image->getBitDepth() != IntImage::INT_IMG_8)
        return;
    exposeWithDesaturation<uint8_t>(image, region, amountOf(amountParam));
}

void IntImageModExposure::apply16(IntImage* image, const IntRect* region)
{
    if (image == nullptr || image->getBitDepth() != IntImage::INT_IMG_16)
        return;
    exposeWithDesaturation<uint16_t>(image, region, amountOf(amountParam));
}

IntImageModContrast::IntImageModContrast(double amount) : IntImageMod("Contrast")
{
    amountParam = addNumber("Amount", amount);
    // Default origin 35 becomes 89 for 8-bit (35 * 2.55 = 89.25) and 22937 for 16-bit.
    originParam = addNumber("Contrast Origin", 35.0);
}

void IntImageModContrast::apply(IntImage* image, const IntRect* region)
{
    if (image == nullptr)
        return;
    if (image->getBitDepth() == IntImage::INT_IMG_8) {
        apply8(image, region);
    } else if (image->getBitDepth() == IntImage::INT_IMG_16) {
        apply16(image, region);
    }
}

void IntImageModContrast::apply8(IntImage* image, const IntRect* region)
{
    Area area;
    if (image == nullptr || image->getBitDepth() != IntImage::INT_IMG_8)
        return;
    if (!areaOf(*image, region, area))
        return;
    const double amount = amountOf(amountParam);
    // Amount 50 means factor 1, the identity, so the image is left alone.
    if (amount == 50.0)
        return;
    const uint8_t origin = uint8_t(amountOf(originParam, 35.0) * 2.5500000000000003);
    contrast<uint8_t>(*image, area, contrastFactor(amount), origin);
}

void IntImageModContrast::apply16(IntImage* image, const IntRect* region)
{
    Area area;
    if (image == nullptr || image->getBitDepth() != IntImage::INT_IMG_16)
        return;
    if (!areaOf(*image, region, area))
        return;
    const double amount = amountOf(amountParam);
    if (amount == 50.0)
        return;
    const uint16_t origin = uint16_t(amountOf(originParam, 35.0) * 655.35);
    contrast<uint16_t>(*image, area, contrastFactor(amount), origin);
}
