// Compositing: the blend kernels (one colour into one pixel) and drawImage (image over image).
//
// Colours and pixels have straight alpha. The non-normal modes work on premultiplied values
// (Sc = Sa * sc, Dc = d / M * Da) and divide back by the result alpha; every quotient is a
// product with the reciprocal and every sample is truncated, so results match to the unit.
#include <algorithm>
#include <cstring>

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

template <typename T>
struct Depth;
template <>
struct Depth<uint8_t> {
    static constexpr double max = 255.0;
    static constexpr double inv = 0.00392156862745098;  // 1 / 255
};
template <>
struct Depth<uint16_t> {
    static constexpr double max = 65535.0;
    static constexpr double inv = 1.5259021896696422e-05;  // 1 / 65535
};

// Truncates toward zero; values outside the sample range (only possible for colours outside
// 0..1, or the 0/0 of a fully transparent result) saturate instead of being undefined.
template <typename T>
inline T sample(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= Depth<T>::max)
        return T(Depth<T>::max);
    return T(v);
}

template <typename T>
inline T sampleF(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= float(Depth<T>::max))
        return T(Depth<T>::max);
    return T(v);
}

inline double component(const ColorRGBAd& c, int k)
{
    return k == 0 ? c.r : (k == 1 ? c.g : c.b);
}

template <typename T>
inline void normalKernel(T* p, const ColorRGBAd& c)
{
    constexpr double M = Depth<T>::max;
    const double Sa = c.a;
    if (Sa == 0.0)
        return;
    if (Sa == 1.0) {
        p[0] = sample<T>(c.r * M);
        p[1] = sample<T>(c.g * M);
        p[2] = sample<T>(c.b * M);
        p[3] = sample<T>(Sa * M);
        return;
    }
    const double Da = p[3] * Depth<T>::inv;
    const double A = Sa + Da - Sa * Da;
    const double invA = 1.0 / A;
    for (int k = 0; k < 3; ++k)
        p[k] = sample<T>(invA * ((p[k] * Da) * (1.0 - Sa) + (Sa * component(c, k)) * M));
    p[3] = sample<T>(A * M);
}

// Modes given by a premultiplied formula X(Sa, Da, Sc, Dc): each colour channel becomes
// truncate((X * M) * (1 / A)) and alpha truncate(A * M), with A the source-over alpha.
template <typename T, typename Formula>
inline void formulaKernel(T* p, const ColorRGBAd& c, Formula X)
{
    constexpr double M = Depth<T>::max;
    const double Sa = c.a;
    const double Da = p[3] * Depth<T>::inv;
    const double A = Sa + Da - Sa * Da;
    if (A == 0.0) {
        // Both alphas 0: the 0/0 counts as 0.
        p[0] = p[1] = p[2] = p[3] = 0;
        return;
    }
    const double invA = 1.0 / A;
    for (int k = 0; k < 3; ++k) {
        const double Sc = Sa * component(c, k);
        const double Dc = (p[k] * Depth<T>::inv) * Da;
        p[k] = sample<T>((X(Sa, Da, Sc, Dc) * M) * invA);
    }
    p[3] = sample<T>(A * M);
}

template <typename T>
inline void screenKernel(T* p, const ColorRGBAd& c)
{
    if (c.a == 0.0)
        return;
    formulaKernel(p, c, [](double, double, double Sc, double Dc) { return Sc + Dc - Sc * Dc; });
}

template <typename T>
inline void overlayKernel(T* p, const ColorRGBAd& c)
{
    if (c.a == 0.0)
        return;
    formulaKernel(p, c, [](double Sa, double Da, double Sc, double Dc) {
        if (Da < 2.0 * Dc)
            return (Sa + 1.0) * Dc + (Da + 1.0) * Sc - 2.0 * Dc * Sc - Sa * Da;
        return 2.0 * Sc * Dc + Sc * (1.0 - Da) + Dc * (1.0 - Sa);
    });
}

template <typename T>
inline void multiplyKernel(T* p, const ColorRGBAd& c)
{
    if (c.a == 0.0)
        return;
    formulaKernel(p, c, [](double Sa, double Da, double Sc, double Dc) {
        return Sc * (1.0 - Da + Dc) + (1.0 - Sa) * Dc;
    });
}

template <typename T>
inline void hardLightKernel(T* p, const ColorRGBAd& c)
{
    if (c.a == 0.0)
        return;
    formulaKernel(p, c, [](double Sa, double Da, double Sc, double Dc) {
        if (Sa < 2.0 * Sc)
            return (Sa + 1.0) * Dc + (Da + 1.0) * Sc - Sa * Da - 2.0 * Sc * Dc;
        return (1.0 - Da) * Sc + 2.0 * Sc * Dc + (1.0 - Sa) * Dc;
    });
}

// Darken and lighten have no early return: a transparent colour reproduces the pixel through
// the formula (or clears a fully transparent pixel).
template <typename T>
inline void darkenKernel(T* p, const ColorRGBAd& c)
{
    formulaKernel(p, c, [](double Sa, double Da, double Sc, double Dc) {
        return std::min(Sa * Dc, Sc * Da) + (1.0 - Da) * Sc + (1.0 - Sa) * Dc;
    });
}

template <typename T>
inline void lightenKernel(T* p, const ColorRGBAd& c)
{
    formulaKernel(p, c, [](double Sa, double Da, double Sc, double Dc) {
        return std::max(Sa * Dc, Sc * Da) + (1.0 - Da) * Sc + (1.0 - Sa) * Dc;
    });
}

template <typename T>
inline void addKernel(T* p, const ColorRGBAd& c)
{
    const double Sa = c.a;
    if (Sa == 0.0)
        return;
    constexpr float M = float(Depth<T>::max);
    const double Da = p[3] * Depth<T>::inv;
    const float A = float(std::min(std::max(Sa + Da, 0.0), 1.0));
    const float invA = 1.0f / A;
    for (int k = 0; k < 3; ++k) {
        const double Sc = Sa * component(c, k);
        const double Dc = (p[k] * Depth<T>::inv) * Da;
        const float X = float(std::min(std::max(Sc + Dc, 0.0), 1.0));
        p[k] = sampleF<T>((X * M) * invA);
    }
    p[3] = sampleF<T>(A * M);
}

inline void hsvOf(const uint8_t* p, float& h, float& s, float& v) { rgbToHsv8(p, h, s, v); }
inline void hsvOf(const uint16_t* p, float& h, float& s, float& v) { rgbToHsv16(p, h, s, v); }
inline void rgbOf(float h, float s, float v, uint8_t* out) { hsvToRgb8(h, s, v, out); }
inline void rgbOf(float h, float s, float v, uint16_t* out) { hsvToRgb16(h, s, v, out); }

template <typename T>
inline void hueBlend(T* p, const ColorRGBAd& c)
{
    const double Sa = c.a;
    if (Sa == 0.0)
        return;
    float h, s, v;
    hsvOf(p, h, s, v);
    T rgb[3];
    rgbOf(float(hueOfColor(c)), s, v, rgb);
    for (int k = 0; k < 3; ++k)
        p[k] = sample<T>((1.0 - Sa) * p[k] + rgb[k] * Sa);
}

template <typename T>
inline void softLightBlend(T* p, const ColorRGBAd& c)
{
    if (c.a == 0.0)
        return;
    T m[4] = {p[0], p[1], p[2], p[3]};
    T n[4] = {p[0], p[1], p[2], p[3]};
    multiplyKernel(m, c);
    screenKernel(n, c);
    for (int i = 0; i < 4; ++i) {
        const double t = p[i] * Depth<T>::inv;
        p[i] = sample<T>((1.0 - t) * m[i] + t * n[i]);
    }
}

template <typename T>
inline void eraseBlend(T* p, const ColorRGBAd& c)
{
    if (c.a == 0.0)
        return;
    p[3] = sample<T>((1.0 - c.a) * p[3]);
}

template <typename T>
inline void opacityMaskBlend(T* p, const ColorRGBAd& c)
{
    if (c.a == 0.0) {
        p[3] = 0;
        return;
    }
    p[3] = sample<T>(((0.587 * c.g + 0.299 * c.r) + 0.114 * c.b) * p[3] * c.a);
}

template <typename T, int Mode>
inline void blendMode(T* p, const ColorRGBAd& c)
{
    switch (Mode) {
    case BLEND_SCREEN: screenKernel(p, c); break;
    case BLEND_OVERLAY: overlayKernel(p, c); break;
    case BLEND_HUE: hueBlend(p, c); break;
    case BLEND_ADD: addKernel(p, c); break;
    case BLEND_MULTIPLY: multiplyKernel(p, c); break;
    case BLEND_SOFT_LIGHT: softLightBlend(p, c); break;
    case BLEND_HARD_LIGHT: hardLightKernel(p, c); break;
    case BLEND_DARKEN: darkenKernel(p, c); break;
    case BLEND_LIGHTEN: lightenKernel(p, c); break;
    case BLEND_ERASE: eraseBlend(p, c); break;
    case BLEND_OPACITY_MASK: opacityMaskBlend(p, c); break;
    default: normalKernel(p, c); break;
    }
}

template <typename T>
inline void blendPixelT(T* p, const ColorRGBAd& c, int mode)
{
    switch (mode) {
    case BLEND_SCREEN: blendMode<T, BLEND_SCREEN>(p, c); break;
    case BLEND_OVERLAY: blendMode<T, BLEND_OVERLAY>(p, c); break;
    case BLEND_HUE: blendMode<T, BLEND_HUE>(p, c); break;
    case BLEND_ADD: blendMode<T, BLEND_ADD>(p, c); break;
    case BLEND_MULTIPLY: blendMode<T, BLEND_MULTIPLY>(p, c); break;
    case BLEND_SOFT_LIGHT: blendMode<T, BLEND_SOFT_LIGHT>(p, c); break;
    case BLEND_HARD_LIGHT: blendMode<T, BLEND_HARD_LIGHT>(p, c); break;
    case BLEND_DARKEN: blendMode<T, BLEND_DARKEN>(p, c); break;
    case BLEND_LIGHTEN: blendMode<T, BLEND_LIGHTEN>(p, c); break;
    case BLEND_ERASE: blendMode<T, BLEND_ERASE>(p, c); break;
    case BLEND_OPACITY_MASK: blendMode<T, BLEND_OPACITY_MASK>(p, c); break;
    default: normalKernel(p, c); break;
    }
}

}  // namespace

// ---- kernels ----

void blendPixel8(uint8_t pixel[4], const ColorRGBAd& colour, int mode) { blendPixelT(pixel, colour, mode); }
void blendPixel16(uint16_t pixel[4], const ColorRGBAd& colour, int mode) { blendPixelT(pixel, colour, mode); }

void blendNormal8(uint8_t pixel[4], const ColorRGBAd& colour) { normalKernel(pixel, colour); }
void blendNormal16(uint16_t pixel[4], const ColorRGBAd& colour) { normalKernel(pixel, colour); }
void blendScreen8(uint8_t pixel[4], const ColorRGBAd& colour) { screenKernel(pixel, colour); }
void blendScreen16(uint16_t pixel[4], const ColorRGBAd& colour) { screenKernel(pixel, colour); }
void blendOverlay8(uint8_t pixel[4], const ColorRGBAd& colour) { overlayKernel(pixel, colour); }
void blendOverlay16(uint16_t pixel[4], const ColorRGBAd& colour) { overlayKernel(pixel, colour); }
void blendMultiply8(uint8_t pixel[4], const ColorRGBAd& colour) { multiplyKernel(pixel, colour); }
void blendMultiply16(uint16_t pixel[4], const ColorRGBAd& colour) { multiplyKernel(pixel, colour); }
void blendAdd8(uint8_t pixel[4], const ColorRGBAd& colour) { addKernel(pixel, colour); }
void blendAdd16(uint16_t pixel[4], const ColorRGBAd& colour) { addKernel(pixel, colour); }
void blendHardLight8(uint8_t pixel[4], const ColorRGBAd& colour) { hardLightKernel(pixel, colour); }
void blendHardLight16(uint16_t pixel[4], const ColorRGBAd& colour) { hardLightKernel(pixel, colour); }
void blendDarken8(uint8_t pixel[4], const ColorRGBAd& colour) { darkenKernel(pixel, colour); }
void blendDarken16(uint16_t pixel[4], const ColorRGBAd& colour) { darkenKernel(pixel, colour); }
void blendLighten8(uint8_t pixel[4], const ColorRGBAd& colour) { lightenKernel(pixel, colour); }
void blendLighten16(uint16_t pixel[4], const ColorRGBAd& colour) { lightenKernel(pixel, colour); }

void blendBehind8(uint8_t pixel[4], const ColorRGBAd& c)
{
    if (pixel[3] == 255)
        return;
    if (pixel[3] == 0) {
        pixel[0] = sample<uint8_t>(c.r * 255.0);
        pixel[1] = sample<uint8_t>(c.g * 255.0);
        pixel[2] = sample<uint8_t>(c.b * 255.0);
        pixel[3] = sample<uint8_t>(c.a * 255.0);
        return;
    }
    const double Sa = c.a;
    const double Da = pixel[3] * Depth<uint8_t>::inv;
    const double A = Sa + Da - Sa * Da;
    const double invA = 1.0 / A;
    for (int k = 0; k < 3; ++k)
        pixel[k] = sample<uint8_t>(invA * (pixel[k] * Da + component(c, k) * 255.0 * Sa * (1.0 - Da)));
    pixel[3] = sample<uint8_t>(A * 255.0);
}

const char* blendModeName(int mode)
{
    static const char* const names[BLEND_MODE_COUNT] = {
        "Normal", "Screen", "Overlay", "Hue", "Add", "Multiply",
        "Soft light", "Hard light", "Darken", "Lighten", "Erase", "Opacity mask",
    };
    if (mode < 0 || mode >= BLEND_MODE_COUNT)
        return "Unspecified";
    return names[mode];
}

// ---- drawImage ----

namespace {

struct Span {
    int32_t x, y;           // destination position of the source's top-left pixel
    int32_t rowBegin, rowEnd;  // source rows that land inside the destination
    int32_t colBegin, colEnd;  // source columns that land inside the destination
};

// Straight-alpha over of one source pixel with 0 < alpha < max, in single precision.
template <typename T>
inline void overPixel(T* d, const T* s, float k, float maxValue)
{
    const float sA = float(s[3]) * k;
    const float dA = float(d[3]) * k;
    const float A = dA * (1.0f - sA) + sA;
    const float invA = 1.0f / A;
    for (int c = 0; c < 3; ++c)
        d[c] = T(int32_t(((float(d[c]) * dA) * (1.0f - sA) + float(s[c]) * sA) * invA));
    d[3] = T(int32_t(maxValue * A));
}

template <typename T>
void overRow(T* d, const T* s, int32_t n)
{
    constexpr T M = T(Depth<T>::max);
    const float k = 1.0f / float(Depth<T>::max);
    for (int32_t i = 0; i < n; ++i, d += 4, s += 4) {
        const T sa = s[3];
        if (sa == 0)
            continue;
        if (sa == M) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = sa;
            continue;
        }
        overPixel(d, s, k, float(M));
    }
}

template <typename T, int Mode>
void modeRow(T* d, const T* s, int32_t n)
{
    constexpr double inv = Depth<T>::inv;
    for (int32_t i = 0; i < n; ++i, d += 4, s += 4) {
        ColorRGBAd c;
        c.r = s[0] * inv;
        c.g = s[1] * inv;
        c.b = s[2] * inv;
        c.a = s[3] * inv;
        blendMode<T, Mode>(d, c);
    }
}

template <typename T>
using RowFn = void (*)(T*, const T*, int32_t);

template <typename T>
RowFn<T> rowFunction(int mode)
{
    switch (mode) {
    case BLEND_SCREEN: return modeRow<T, BLEND_SCREEN>;
    case BLEND_OVERLAY: return modeRow<T, BLEND_OVERLAY>;
    case BLEND_HUE: return modeRow<T, BLEND_HUE>;
    case BLEND_ADD: return modeRow<T, BLEND_ADD>;
    case BLEND_MULTIPLY: return modeRow<T, BLEND_MULTIPLY>;
    case BLEND_SOFT_LIGHT: return modeRow<T, BLEND_SOFT_LIGHT>;
    case BLEND_HARD_LIGHT: return modeRow<T, BLEND_HARD_LIGHT>;
    case BLEND_DARKEN: return modeRow<T, BLEND_DARKEN>;
    case BLEND_LIGHTEN: return modeRow<T, BLEND_LIGHTEN>;
    case BLEND_ERASE: return modeRow<T, BLEND_ERASE>;
    case BLEND_OPACITY_MASK: return modeRow<T, BLEND_OPACITY_MASK>;
    case BLEND_NORMAL: return overRow<T>;
    default: break;
    }
    // Unknown modes composite through the normal kernel, as blendPixel does.
    return modeRow<T, BLEND_NORMAL>;
}

// Both images RGBA of the same depth: rows are worked on in place.
template <typename T>
void drawSameFormat(T* dst, int32_t dstWidth, const T* src, int32_t srcWidth, const Span& sp, int mode)
{
    const RowFn<T> row = rowFunction<T>(mode);
    const int32_t n = sp.colEnd - sp.colBegin;
    parallelFor(sp.rowBegin, sp.rowEnd, [=](int r) {
        T* d = dst + (size_t(sp.y + r) * size_t(dstWidth) + size_t(sp.x + sp.colBegin)) * 4;
        const T* s = src + (size_t(r) * size_t(srcWidth) + size_t(sp.colBegin)) * 4;
        row(d, s, n);
    });
}

// Any other pair of formats or depths: every pixel goes through the 16-bit accessors.
void drawConverted(IntImage& dst, const IntImage& src, const Span& sp, int mode)
{
    const bool srcHasAlpha = src.bytesPerPixel == 4;
    parallelFor(sp.rowBegin, sp.rowEnd, [&](int r) {
        const float kf = 1.0f / 65535.0f;
        uint16_t s[4], d[4];
        for (int32_t i = sp.colBegin; i < sp.colEnd; ++i) {
            const int32_t dx = sp.x + i, dy = sp.y + r;
            src.getPixel16(i, r, s);
            if (mode != BLEND_NORMAL) {
                ColorRGBAd c;
                c.r = double(s[0] * kf);
                c.g = double(s[1] * kf);
                c.b = double(s[2] * kf);
                c.a = double(s[3] * kf);
                dst.getPixel16(dx, dy, d);
                blendPixel16(d, c, mode);
                dst.setPixel16(dx, dy, d);
            } else if (!srcHasAlpha || s[3] == 65535) {
                dst.setPixel16(dx, dy, s);
            } else if (s[3] != 0) {
                dst.getPixel16(dx, dy, d);
                overPixel(d, s, kf, 65535.0f);
                dst.setPixel16(dx, dy, d);
            }
        }
    });
}

}  // namespace

void IntImage::drawImage(const IntImage& src, int32_t x, int32_t y, int mode)
{
    if (!data || !src.data)
        return;
    if (&src == this) {
        // Rows are composited in parallel, so the source must be a separate image.
        const IntImage copy(src);
        drawImage(copy, x, y, mode);
        return;
    }
    if (y >= height)
        return;
    Span sp;
    sp.x = x;
    sp.y = y;
    sp.rowBegin = int32_t(std::max<int64_t>(0, -int64_t(y)));
    sp.rowEnd = int32_t(std::min<int64_t>(src.height, int64_t(height) - y));
    sp.colBegin = int32_t(std::max<int64_t>(0, -int64_t(x)));
    sp.colEnd = int32_t(std::min<int64_t>(src.width, int64_t(width) - x));
    if (sp.rowBegin >= sp.rowEnd || sp.colBegin >= sp.colEnd)
        return;
    if (pixelFormat == INT_IMG_RGBA && src.pixelFormat == INT_IMG_RGBA && bitDepth == src.bitDepth) {
        if (bitDepth == INT_IMG_8)
            drawSameFormat(data, width, src.data, src.width, sp, mode);
        else
            drawSameFormat(data16(), width, src.data16(), src.width, sp, mode);
        return;
    }
    drawConverted(*this, src, sp, mode);
}
