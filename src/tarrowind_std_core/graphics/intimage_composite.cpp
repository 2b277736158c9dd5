// Compositing: the blend kernels (one colour into one pixel) and drawImage (image over image).
//
// Colours and pixels have straight alpha. The non-normal modes work on premultiplied values
// (Sc = Sa * sc, Dc = d / M * Da) and divide back by the result alpha; every quotient is a
// product with the reciprocal and every sample is truncated, so results match to the unit.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/intimage_blendformulas.h"

namespace {

// Truncates toward zero; values outside the sample range (only possible for colours outside
// 0..1, or the 0/0 of a fully transparent result) saturate instead of being undefined.
template <typename T>
inline T sample(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= Depth<T>::max)
        return T(Depth<T>::max);
    // Example: 191.5 gives 191, 300 gives the maximum, and -0.2 or NaN gives 0.
    return T(v);
}

// Single-precision twin of sample, used by addKernel. The maximum is compared after conversion to
// float, which is exact for 255 and 65535.
template <typename T>
inline T sampleF(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= float(Depth<T>::max))
        return T(Depth<T>::max);
    return T(v);
}

// Indices 0, 1, 2 pick r, g, b; any other index yields b.
inline double component(const ColorRGBAd& c, int k)
{
    return k == 0 ? c.r : (k == 1 ? c.g : c.b);
}

// Straight-alpha source-over. A transparent colour leaves the pixel as it is, and an opaque one
// replaces it outright. Otherwise the weighted sum is divided by the result alpha A = Sa + Da - Sa
// Da. Example: an 8-bit pixel with red 200 and alpha 255 under a colour with r = 0, a = 0.5 gives
// Da = 1, A = 1 and red = 200 x 0.5 = 100.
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
    // For Sa in 0..1, Sa is non-zero here, so A is never 0, even on a fully transparent pixel
    // (then A = Sa).
    const double Da = p[3] * Depth<T>::inv;
    const double A = Sa + Da - Sa * Da;
    const double invA = 1.0 / A;
    for (int k = 0; k < 3; ++k)
        p[k] = sample<T>(invA * ((p[k] * Da) * (1.0 - Sa) + (Sa * component(c, k)) * M));
    p[3] = sample<T>(A * M);
}

// Two doubles in one SSE register (GCC/Clang vector extension).
typedef double v2d __attribute__((vector_size(16)));
// Comparing v2d lanes yields v2l masks: all bits set (-1) where true and 0 where false. pick
// blends with these masks.
typedef int64_t v2l __attribute__((vector_size(16)));

// Shared body of the six formula modes. It premultiplies source and destination, evaluates F::X
// per channel, scales by M and multiplies by 1 / A. Example: Screen on an opaque 8-bit pixel with
// red 128, using an opaque colour with r = 0.5, gives Sc = 0.5, Dc = 128/255 and X = 0.5 + 64/255.
// Times 255 that is 191.5, stored as 191.
template <typename T, typename F>
inline void formulaKernel(T* p, const ColorRGBAd& c)
{
    constexpr double M = Depth<T>::max;
    const double Sa = c.a;
    // Only modes that set the flag leave the pixel untouched for a transparent colour. Darken and
    // lighten go on to the formula.
    if (F::skipTransparent && Sa == 0.0)
        return;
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
        // The order, X times M and then times invA, is the one formulaRow and formulaRow8 repeat
        // lane for lane, so their results agree.
        p[k] = sample<T>((F::X(Sa, Da, Sc, Dc) * M) * invA);
    }
    p[3] = sample<T>(A * M);
}

// drawImage's row loop for a formula mode: formulaKernel with the source pixel as the colour
// (each sample x (1 / M)), two pixels per step and without branches.
template <typename T, typename F>
void formulaRow(T* d, const T* s, int32_t n)
{
    constexpr double M = Depth<T>::max;
    constexpr double inv = Depth<T>::inv;
    const v2d zero = {0.0, 0.0};
    const v2d maxValue = {M, M};
    int32_t i = 0;
    // Each step loads two destination pixels and two source pixels, four samples each, into the
    // two lanes of every vector.
    for (; i + 2 <= n; i += 2) {
        T* p0 = d + size_t(i) * 4;
        T* p1 = p0 + 4;
        const T* q0 = s + size_t(i) * 4;
        const T* q1 = q0 + 4;
        const v2d Sa = v2d{double(q0[3]), double(q1[3])} * inv;
        const v2d Da = v2d{double(p0[3]), double(p1[3])} * inv;
        const v2d A = Sa + Da - Sa * Da;
        const v2d invA = 1.0 / A;  // lanes with A = 0 are cleared below
        // keep reproduces formulaKernel's early return for a transparent source, and it is all
        // zeros for modes that blend transparent colours. clear reproduces formulaKernel's A == 0
        // branch.
        const v2l keep = F::skipTransparent ? (Sa == 0.0) : v2l{0, 0};
        const v2l clear = A == 0.0;
        v2d out[4];
        for (int k = 0; k < 4; ++k) {
            const v2d old = {double(p0[k]), double(p1[k])};
            v2d v;
            if (k < 3) {
                const v2d Sc = Sa * (v2d{double(q0[k]), double(q1[k])} * inv);
                const v2d Dc = (old * inv) * Da;
                v = (F::X(Sa, Da, Sc, Dc) * M) * invA;
            } else {
                v = A * M;
            }
            v = pick(v > 0.0, v, zero);  // NaN gives 0
            // Together with the select above, this saturates as sample does: at or below 0 gives
            // 0, and at or above M gives M. The int32 truncation below therefore matches sample.
            v = pick(v < M, v, maxValue);
            // keep wins over clear. With both alphas 0 in a mode that skips transparent colours,
            // the pixel stays as it was, because formulaKernel returns before it tests A.
            out[k] = pick(keep, old, pick(clear, zero, v));
        }
        for (int k = 0; k < 4; ++k) {
            p0[k] = T(int32_t(out[k][0]));
            p1[k] = T(int32_t(out[k][1]));
        }
    }
    // An odd last pixel goes through formulaKernel, with the source turned into a colour by the
    // same reciprocal.
    for (; i < n; ++i) {
        const T* q = s + size_t(i) * 4;
        ColorRGBAd c;
        c.r = q[0] * inv;
        c.g = q[1] * inv;
        c.b = q[2] * inv;
        c.a = q[3] * inv;
        formulaKernel<T, F>(d + size_t(i) * 4, c);
    }
}

#ifdef __SSE2__
// formulaRow for 8-bit pixels, four per step: each pixel is one 32-bit lane, channels come out
// with shifts and masks and are converted two lanes at a time. Same arithmetic, same results.
template <typename F>
void formulaRow8(uint8_t* d, const uint8_t* s, int32_t n)
{
    constexpr double M = 255.0;
    constexpr double inv = Depth<uint8_t>::inv;
    const __m128i byteMask = _mm_set1_epi32(0xff);
    const v2d zero = {0.0, 0.0};
    const v2d maxValue = {M, M};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, d += 16, s += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        v2d sc[2][4], dc[2][4];
        for (int k = 0; k < 4; ++k) {
            // Shifting each 32-bit pixel right by 8k and masking leaves channel k, so k = 3 is
            // alpha.
            const __m128i si = _mm_and_si128(_mm_srli_epi32(sv, 8 * k), byteMask);
            const __m128i di = _mm_and_si128(_mm_srli_epi32(dv, 8 * k), byteMask);
            sc[0][k] = (v2d)_mm_cvtepi32_pd(si);
            sc[1][k] = (v2d)_mm_cvtepi32_pd(_mm_shuffle_epi32(si, 0xee));
            dc[0][k] = (v2d)_mm_cvtepi32_pd(di);
            dc[1][k] = (v2d)_mm_cvtepi32_pd(_mm_shuffle_epi32(di, 0xee));
        }
        __m128i words[2];
        for (int h = 0; h < 2; ++h) {
            const v2d Sa = sc[h][3] * inv;
            const v2d Da = dc[h][3] * inv;
            const v2d A = Sa + Da - Sa * Da;
            const v2d invA = 1.0 / A;  // lanes with A = 0 are cleared below
            const v2l keep = F::skipTransparent ? (Sa == 0.0) : v2l{0, 0};
            const v2l clear = A == 0.0;
            __m128i word = _mm_setzero_si128();
            for (int k = 0; k < 4; ++k) {
                v2d v;
                if (k < 3) {
                    const v2d Sc = Sa * (sc[h][k] * inv);
                    const v2d Dc = (dc[h][k] * inv) * Da;
                    v = (F::X(Sa, Da, Sc, Dc) * M) * invA;
                } else {
                    v = A * M;
                }
                v = pick(v > 0.0, v, zero);  // NaN gives 0
                v = pick(v < M, v, maxValue);
                // keep restores the old destination sample, which is already a whole number, so it
                // converts back unchanged.
                v = pick(keep, dc[h][k], pick(clear, zero, v));
                // _mm_cvttpd_epi32 truncates the two lanes into the low two 32-bit slots and
                // zeroes the upper two. Each channel is shifted to its byte and ORed into the
                // pixel word.
                word = _mm_or_si128(word, _mm_slli_epi32(_mm_cvttpd_epi32((__m128d)v), 8 * k));
            }
            words[h] = word;
        }
        // unpacklo joins the two pixels of half 0 with the two of half 1, in the original lane
        // order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi64(words[0], words[1]));
    }
    // d and s have advanced with i, so the fewer than four remaining pixels start at them.
    formulaRow<uint8_t, F>(d, s, n - i);
}
#endif

template <typename T>
inline void screenKernel(T* p, const ColorRGBAd& c)
{
    formulaKernel<T, ScreenX>(p, c);
}
template <typename T>
inline void overlayKernel(T* p, const ColorRGBAd& c)
{
    formulaKernel<T, OverlayX>(p, c);
}
template <typename T>
inline void multiplyKernel(T* p, const ColorRGBAd& c)
{
    formulaKernel<T, MultiplyX>(p, c);
}
template <typename T>
inline void hardLightKernel(T* p, const ColorRGBAd& c)
{
    formulaKernel<T, HardLightX>(p, c);
}
template <typename T>
inline void darkenKernel(T* p, const ColorRGBAd& c)
{
    formulaKernel<T, DarkenX>(p, c);
}
template <typename T>
inline void lightenKernel(T* p, const ColorRGBAd& c)
{
    formulaKernel<T, LightenX>(p, c);
}

// Additive blend in premultiplied space. The result alpha and each premultiplied channel sum are
// clamped to 0..1, and the division runs in float. Example: an opaque 8-bit pixel with red 100 and
// an opaque colour with r = 0.5 give A = 1 and X = 0.5 + 100/255, about 0.892, which becomes 227.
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

inline void hsvOf(const uint8_t* p, float& h, float& s, float& v)
{
    rgbToHsv8(p, h, s, v);
}
inline void hsvOf(const uint16_t* p, float& h, float& s, float& v)
{
    rgbToHsv16(p, h, s, v);
}
inline void rgbOf(float h, float s, float v, uint8_t* out)
{
    hsvToRgb8(h, s, v, out);
}
inline void rgbOf(float h, float s, float v, uint16_t* out)
{
    hsvToRgb16(h, s, v, out);
}

// Keeps the pixel's HSV saturation and value and takes the colour's hue. It rebuilds RGB from
// these and mixes the result with the old samples by the colour's alpha. The pixel's alpha is not
// changed.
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

// Runs multiply and screen on two copies of the pixel. Each sample is then mixed by its own
// original fraction: a sample at the maximum takes the screen result, and one at 0 takes the
// multiply result. Alpha is mixed the same way.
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

// Reduces alpha by the colour's alpha and leaves the colour samples alone. Example: a = 0.25 turns
// alpha 200 into 150.
template <typename T>
inline void eraseBlend(T* p, const ColorRGBAd& c)
{
    if (c.a == 0.0)
        return;
    p[3] = sample<T>((1.0 - c.a) * p[3]);
}

// Scales alpha by the colour's weighted luminance times its alpha. A transparent or black colour
// leaves alpha at 0.
template <typename T>
inline void opacityMaskBlend(T* p, const ColorRGBAd& c)
{
    if (c.a == 0.0) {
        p[3] = 0;
        return;
    }
    p[3] = sample<T>(((0.587 * c.g + 0.299 * c.r) + 0.114 * c.b) * p[3] * c.a);
}

// Mode is a template argument, so the switch folds to one kernel per instantiation. This lets
// modeRow call it for every pixel without a runtime switch.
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

// Maps the runtime mode to the matching blendMode instantiation. Unknown modes use the normal
// kernel.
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

void blendPixel8(uint8_t pixel[4], const ColorRGBAd& colour, int mode)
{
    // The exported kernels change one RGBA pixel in place: four samples, with alpha last.
    blendPixelT(pixel, colour, mode);
}
void blendPixel16(uint16_t pixel[4], const ColorRGBAd& colour, int mode)
{
    blendPixelT(pixel, colour, mode);
}

void blendNormal8(uint8_t pixel[4], const ColorRGBAd& colour)
{
    normalKernel(pixel, colour);
}
void blendNormal16(uint16_t pixel[4], const ColorRGBAd& colour)
{
    normalKernel(pixel, colour);
}
void blendScreen8(uint8_t pixel[4], const ColorRGBAd& colour)
{
    screenKernel(pixel, colour);
}
void blendScreen16(uint16_t pixel[4], const ColorRGBAd& colour)
{
    screenKernel(pixel, colour);
}
void blendOverlay8(uint8_t pixel[4], const ColorRGBAd& colour)
{
    overlayKernel(pixel, colour);
}
void blendOverlay16(uint16_t pixel[4], const ColorRGBAd& colour)
{
    overlayKernel(pixel, colour);
}
void blendMultiply8(uint8_t pixel[4], const ColorRGBAd& colour)
{
    multiplyKernel(pixel, colour);
}
void blendMultiply16(uint16_t pixel[4], const ColorRGBAd& colour)
{
    multiplyKernel(pixel, colour);
}
void blendAdd8(uint8_t pixel[4], const ColorRGBAd& colour)
{
    addKernel(pixel, colour);
}
void blendAdd16(uint16_t pixel[4], const ColorRGBAd& colour)
{
    addKernel(pixel, colour);
}
void blendHardLight8(uint8_t pixel[4], const ColorRGBAd& colour)
{
    hardLightKernel(pixel, colour);
}
void blendHardLight16(uint16_t pixel[4], const ColorRGBAd& colour)
{
    hardLightKernel(pixel, colour);
}
void blendDarken8(uint8_t pixel[4], const ColorRGBAd& colour)
{
    darkenKernel(pixel, colour);
}
void blendDarken16(uint16_t pixel[4], const ColorRGBAd& colour)
{
    darkenKernel(pixel, colour);
}
void blendLighten8(uint8_t pixel[4], const ColorRGBAd& colour)
{
    lightenKernel(pixel, colour);
}
void blendLighten16(uint16_t pixel[4], const ColorRGBAd& colour)
{
    lightenKernel(pixel, colour);
}

// Places the colour behind the pixel. An opaque pixel is unchanged, and a transparent one takes
// the colour. Otherwise the pixel keeps weight Da and the colour gets Sa (1 - Da). Example: red
// 200 at alpha 128 over an opaque colour with r = 0 gives A = 1 and red = 200 x 128/255, about
// 100.4, stored as 100.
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

// Names follow the mode numbers from 0. A mode outside 0..BLEND_MODE_COUNT - 1 gets the fallback
// name.
const char* blendModeName(int mode)
{
    // clang-format off
    static const char* const names[BLEND_MODE_COUNT] = {
        "Normal", "Screen", "Overlay", "Hue", "Add", "Multiply",
        "Soft light", "Hard light", "Darken", "Lighten", "Erase", "Opacity mask",
    };
    // clang-format on
    if (mode < 0 || mode >= BLEND_MODE_COUNT)
        return "Unspecified";
    return names[mode];
}

// ---- drawImage ----

namespace {

// The clipped part of one drawImage call. rowBegin and colBegin count source rows and columns, so
// source row r and column c land at destination row y + r and column x + c.
struct Span {
    int32_t x, y;              // destination position of the source's top-left pixel
    int32_t rowBegin, rowEnd;  // source rows that land inside the destination
    int32_t colBegin, colEnd;  // source columns that land inside the destination
};

// Straight-alpha over of one source pixel with 0 < alpha < max, in single precision.
template <typename T>
inline void overPixel(T* d, const T* s, float k, float maxValue)
{
    // k is 1 / M and A is the over alpha. Every caller passes a source alpha above 0, so A > 0 and
    // invA is finite. Each product is rounded to float in this order, which overRow8 and
    // overRow8Avx2 repeat exactly.
    const float sA = float(s[3]) * k;
    const float dA = float(d[3]) * k;
    const float A = dA * (1.0f - sA) + sA;
    const float invA = 1.0f / A;
    for (int c = 0; c < 3; ++c)
        d[c] = T(int32_t(((float(d[c]) * dA) * (1.0f - sA) + float(s[c]) * sA) * invA));
    // maxValue x A is at most maxValue, so the truncation stays in range.
    d[3] = T(int32_t(maxValue * A));
}

// A source alpha of 0 skips the pixel, the maximum copies it, and anything in between goes through
// overPixel.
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

#ifdef __SSE2__
// The 8-bit over, four pixels per step. Each pixel is one 32-bit lane (R | G << 8 | B << 16 |
// A << 24), so channels come out with shifts and masks, and the float steps are the same
// correctly rounded operations, in the same order, as overPixel: the results are identical.
// Lanes whose source alpha is 0 keep the destination, lanes with alpha 255 take the source.
void overRow8(uint8_t* d, const uint8_t* s, int32_t n)
{
    const __m128i byteMask = _mm_set1_epi32(0xff);
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(0xff);
    const __m128 k = _mm_set1_ps(1.0f / 255.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 maxValue = _mm_set1_ps(255.0f);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, d += 16, s += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i sa = _mm_srli_epi32(sv, 24);
        const __m128i transparent = _mm_cmpeq_epi32(sa, zero);
        const __m128i full = _mm_cmpeq_epi32(sa, opaque);
        // movemask takes one bit per byte, so 0xffff means all four 32-bit lanes compared equal.
        const int transparentBits = _mm_movemask_epi8(transparent);
        if (transparentBits == 0xffff)
            continue;
        const int fullBits = _mm_movemask_epi8(full);
        if (fullBits == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), sv);
            continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        __m128i out;
        // When every lane's alpha is either 0 or 255, no arithmetic is needed.
        if ((transparentBits | fullBits) == 0xffff) {
            // Only alphas 0 and 255 (pixel art): a plain select.
            out = _mm_or_si128(_mm_and_si128(transparent, dv), _mm_andnot_si128(transparent, sv));
        } else {
            const __m128 sA = _mm_mul_ps(_mm_cvtepi32_ps(sa), k);
            const __m128 dA = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(dv, 24)), k);
            const __m128 oneMinusSA = _mm_sub_ps(one, sA);
            const __m128 A = _mm_add_ps(_mm_mul_ps(dA, oneMinusSA), sA);
            // Lanes with source alpha 0 may divide by 0 here; they are replaced below.
            const __m128 invA = _mm_div_ps(one, A);
            // The result alpha is truncated and placed in the top byte. Colour channels are masked
            // to one byte so that an out-of-range value cannot spill into the next channel.
            __m128i res = _mm_slli_epi32(_mm_cvttps_epi32(_mm_mul_ps(maxValue, A)), 24);
            for (int shift = 0; shift < 24; shift += 8) {
                const __m128 dc = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(dv, shift), byteMask));
                const __m128 sc = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(sv, shift), byteMask));
                const __m128 v =
                    _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(dc, dA), oneMinusSA), _mm_mul_ps(sc, sA)), invA);
                res = _mm_or_si128(res, _mm_slli_epi32(_mm_and_si128(_mm_cvttps_epi32(v), byteMask), shift));
            }
            // Lanes with an opaque source take the source, and transparent lanes take the
            // destination. Whatever the division gave in those lanes is discarded.
            res = _mm_or_si128(_mm_and_si128(full, sv), _mm_andnot_si128(full, res));
            out = _mm_or_si128(_mm_and_si128(transparent, dv), _mm_andnot_si128(transparent, res));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
    }
    // The up to three leftover pixels go through the scalar over.
    overRow<uint8_t>(d, s, n - i);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// The same eight pixels at a time, for processors with AVX2 (chosen at run time). No fused
// multiply-add is enabled, so every step rounds exactly as in overPixel.
__attribute__((target("avx2"))) void overRow8Avx2(uint8_t* d, const uint8_t* s, int32_t n)
{
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const __m256i zero = _mm256_setzero_si256();
    const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 maxValue = _mm256_set1_ps(255.0f);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8, d += 32, s += 32) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i sa = _mm256_srli_epi32(sv, 24);
        const __m256i transparent = _mm256_cmpeq_epi32(sa, zero);
        // byteMask also serves as the 255 that the source alpha is compared with.
        const __m256i full = _mm256_cmpeq_epi32(sa, byteMask);
        const uint32_t transparentBits = uint32_t(_mm256_movemask_epi8(transparent));
        if (transparentBits == 0xffffffffu)
            continue;
        const uint32_t fullBits = uint32_t(_mm256_movemask_epi8(full));
        if (fullBits == 0xffffffffu) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        __m256i out;
        if ((transparentBits | fullBits) == 0xffffffffu) {
            // blendv takes dv in transparent lanes and sv in all the others.
            out = _mm256_blendv_epi8(sv, dv, transparent);
        } else {
            const __m256 sA = _mm256_mul_ps(_mm256_cvtepi32_ps(sa), k);
            const __m256 dA = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(dv, 24)), k);
            const __m256 oneMinusSA = _mm256_sub_ps(one, sA);
            const __m256 A = _mm256_add_ps(_mm256_mul_ps(dA, oneMinusSA), sA);
            const __m256 invA = _mm256_div_ps(one, A);
            __m256i res = _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(maxValue, A)), 24);
            for (int shift = 0; shift < 24; shift += 8) {
                const __m256 dc = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(dv, shift), byteMask));
                const __m256 sc = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(sv, shift), byteMask));
                const __m256 v = _mm256_mul_ps(
                    _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(dc, dA), oneMinusSA), _mm256_mul_ps(sc, sA)), invA);
                res =
                    _mm256_or_si256(res, _mm256_slli_epi32(_mm256_and_si256(_mm256_cvttps_epi32(v), byteMask), shift));
            }
            res = _mm256_blendv_epi8(res, sv, full);
            out = _mm256_blendv_epi8(res, dv, transparent);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    }
    // Fewer than eight pixels remain. overRow8 takes them four at a time and then one at a time.
    overRow8(d, s, n - i);
}
#endif

// Generic row: each source pixel becomes a fraction colour and goes through the compile-time
// blendMode kernel.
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

}  // namespace

// True only when the variable exists, is non-empty and differs from 0.
bool rowVariantTurnedOff(const char* variable)
{
    const char* off = std::getenv(variable);
    return off && *off && std::strcmp(off, "0") != 0;
}

// The answer is computed once, on the first call, and then held in a function-local static.
bool blendRowsUseAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    // The 8-bit formula rows use fused multiply-adds too (every processor with AVX2 so far has
    // them). TG_NO_AVX2 (set and not "0") runs the rows a processor without AVX2 takes, so that
    // they are tested on one that has it.
    static const bool use = [] {
        // __builtin_cpu_init fills in the feature data that __builtin_cpu_supports reads.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && !rowVariantTurnedOff("TG_NO_AVX2");
    }();
    return use;
#else
    return false;
#endif
}

namespace {

// Normal mode uses the straight-alpha over. The 8-bit specialisation below picks the AVX2 or SSE2
// row instead of the scalar one.
template <typename T>
RowFn<T> normalRow()
{
    return overRow<T>;
}
#ifdef __SSE2__
template <>
RowFn<uint8_t> normalRow<uint8_t>()
{
#if defined(__x86_64__) || defined(__i386__)
    if (blendRowsUseAvx2())
        return overRow8Avx2;
#endif
    return overRow8;
}
#endif

// With SSE2, 8-bit rows take the four-pixel formulaRow8, and every other case takes the two-pixel
// formulaRow. if constexpr keeps formulaRow8 from being instantiated for 16-bit pixels.
template <typename T, typename F>
RowFn<T> formulaRowFn()
{
#ifdef __SSE2__
    if constexpr (std::is_same<T, uint8_t>::value)
        return formulaRow8<F>;
#endif
    return formulaRow<T, F>;
}

// Picks a row function without using the external AVX2 rows. Formula modes get the vector rows,
// and the other modes get the per-pixel modeRow.
template <typename T>
RowFn<T> plainRowFunction(int mode)
{
    switch (mode) {
    case BLEND_SCREEN: return formulaRowFn<T, ScreenX>();
    case BLEND_OVERLAY: return formulaRowFn<T, OverlayX>();
    case BLEND_HUE: return modeRow<T, BLEND_HUE>;
    case BLEND_ADD: return modeRow<T, BLEND_ADD>;
    case BLEND_MULTIPLY: return formulaRowFn<T, MultiplyX>();
    case BLEND_SOFT_LIGHT: return modeRow<T, BLEND_SOFT_LIGHT>;
    case BLEND_HARD_LIGHT: return formulaRowFn<T, HardLightX>();
    case BLEND_DARKEN: return formulaRowFn<T, DarkenX>();
    case BLEND_LIGHTEN: return formulaRowFn<T, LightenX>();
    case BLEND_ERASE: return modeRow<T, BLEND_ERASE>;
    case BLEND_OPACITY_MASK: return modeRow<T, BLEND_OPACITY_MASK>;
    case BLEND_NORMAL: return normalRow<T>();
    default: break;
    }
    // Unknown modes composite through the normal kernel, as blendPixel does.
    return modeRow<T, BLEND_NORMAL>;
}

#ifdef TW_HAVE_AVX2_ROWS
// The AVX2 row takes whole groups of four pixels; the plain row finishes the rest.
template <typename T, int Mode>
void avx2Row(T* d, const T* s, int32_t n)
{
    // done is how many pixels the AVX2 row handled, or 0 for a mode it lacks. The rest, offset by
    // 4 samples per pixel, go to the plain row. Example: n = 10 gives done = 8, leaving two
    // pixels.
    const int32_t done = blendRowAvx2(Mode, d, s, n);
    if (done < n)
        plainRowFunction<T>(Mode)(d + size_t(done) * 4, s + size_t(done) * 4, n - done);
}
#endif

// Normal mode is not in the AVX2 list, so it falls through to plainRowFunction. There normalRow
// already chooses its own AVX2 variant.
template <typename T>
RowFn<T> rowFunction(int mode)
{
#ifdef TW_HAVE_AVX2_ROWS
    if (blendRowsUseAvx2()) {
        switch (mode) {
        case BLEND_SCREEN: return avx2Row<T, BLEND_SCREEN>;
        case BLEND_OVERLAY: return avx2Row<T, BLEND_OVERLAY>;
        case BLEND_HUE: return avx2Row<T, BLEND_HUE>;
        case BLEND_ADD: return avx2Row<T, BLEND_ADD>;
        case BLEND_MULTIPLY: return avx2Row<T, BLEND_MULTIPLY>;
        case BLEND_SOFT_LIGHT: return avx2Row<T, BLEND_SOFT_LIGHT>;
        case BLEND_HARD_LIGHT: return avx2Row<T, BLEND_HARD_LIGHT>;
        case BLEND_DARKEN: return avx2Row<T, BLEND_DARKEN>;
        case BLEND_LIGHTEN: return avx2Row<T, BLEND_LIGHTEN>;
        case BLEND_ERASE: return avx2Row<T, BLEND_ERASE>;
        case BLEND_OPACITY_MASK: return avx2Row<T, BLEND_OPACITY_MASK>;
        default: break;
        }
    }
#endif
    return plainRowFunction<T>(mode);
}

// Both images RGBA of the same depth: rows are worked on in place.
template <typename T>
void drawSameFormat(T* dst, int32_t dstWidth, const T* src, int32_t srcWidth, const Span& sp, int mode)
{
    // The row function is chosen once, outside the parallel loop. Each task handles one source row
    // and writes one distinct destination row, so tasks never write to the same pixels.
    const RowFn<T> row = rowFunction<T>(mode);
    const int32_t n = sp.colEnd - sp.colBegin;
    parallelFor(
        sp.rowBegin, sp.rowEnd,
        [=](int r) {
            // Example: x = -3 gives colBegin = 3, so source column 3 lands at destination column
            // 0.
            T* d = dst + (size_t(sp.y + r) * size_t(dstWidth) + size_t(sp.x + sp.colBegin)) * 4;
            const T* s = src + (size_t(r) * size_t(srcWidth) + size_t(sp.colBegin)) * 4;
            row(d, s, n);
        },
        parallelRowGrain(n));
}

// Any other pair of formats or depths: every pixel goes through the 16-bit accessors.
void drawConverted(IntImage& dst, const IntImage& src, const Span& sp, int mode)
{
    // Only a source with four bytes per pixel is treated as having alpha. Without alpha, normal
    // mode copies each source pixel outright.
    const bool srcHasAlpha = src.bytesPerPixel == 4;
    parallelFor(
        sp.rowBegin, sp.rowEnd,
        [&](int r) {
            const float kf = 1.0f / 65535.0f;
            uint16_t s[4], d[4];
            for (int32_t i = sp.colBegin; i < sp.colEnd; ++i) {
                const int32_t dx = sp.x + i, dy = sp.y + r;
                src.getPixel16(i, r, s);
                // Non-normal modes read the destination pixel, blend the source into it as a
                // 16-bit colour, and write it back, all through the accessors.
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
        },
        parallelRowGrain(sp.colEnd - sp.colBegin));
}

}  // namespace

// Does nothing when n is not positive or either row is null.
void drawImageRow8(uint8_t* dst, const uint8_t* src, int32_t n, int mode)
{
    if (n > 0 && dst && src)
        rowFunction<uint8_t>(mode)(dst, src, n);
}

void IntImage::drawImage(const IntImage& src, int32_t x, int32_t y, int mode)
{
    // If either image has no pixel data, nothing is drawn.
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
    // Clipping is done in 64 bits so that -y and width - x cannot overflow for extreme positions.
    // Example: a 50 x 50 source at x = -10, y = 80 on a 100 x 100 image keeps source rows 0..20
    // and columns 10..50.
    sp.rowBegin = int32_t(std::max<int64_t>(0, -int64_t(y)));
    sp.rowEnd = int32_t(std::min<int64_t>(src.height, int64_t(height) - y));
    sp.colBegin = int32_t(std::max<int64_t>(0, -int64_t(x)));
    sp.colEnd = int32_t(std::min<int64_t>(src.width, int64_t(width) - x));
    // The source does not overlap the destination at all.
    if (sp.rowBegin >= sp.rowEnd || sp.colBegin >= sp.colEnd)
        return;
    // Only a pair of RGBA images of the same depth takes the in-place row path. Any other pairing
    // converts every pixel through the 16-bit accessors.
    if (pixelFormat == INT_IMG_RGBA && src.pixelFormat == INT_IMG_RGBA && bitDepth == src.bitDepth) {
        if (bitDepth == INT_IMG_8)
            drawSameFormat(data, width, src.data, src.width, sp, mode);
        else
            drawSameFormat(data16(), width, src.data16(), src.width, sp, mode);
        return;
    }
    drawConverted(*this, src, sp, mode);
}
