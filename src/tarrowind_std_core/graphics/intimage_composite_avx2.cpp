// drawImage's rows for the blend modes other than normal, four pixels per step in AVX2 registers.
// This file alone is compiled with -mavx2 (no FMA: every product and sum rounds on its own, as in
// the plain rows) and only called on processors that have it. The arithmetic is the plain rows'
// double-precision arithmetic, step for step, four lanes at a time, so every sample is the same.
//
// Nothing here may have external linkage except the two entry points: an inline function
// compiled with AVX2 could otherwise be chosen by the linker for the plain files too.
#if defined(__AVX2__)

#include <immintrin.h>

#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/intimage_blendformulas.h"

namespace {

typedef double v4d __attribute__((vector_size(32)));
typedef int64_t v4l __attribute__((vector_size(32)));
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

// Four pixels' channels as doubles (exact integers), and back from doubles that already hold
// integers in the sample range.
template <typename T>
struct Lanes;

template <>
struct Lanes<uint8_t> {
    // True when all four source alphas are 0.
    static bool transparent(const uint8_t* p)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_testz_si128(v, _mm_set1_epi32(int32_t(0xff000000u)));
    }
    static void load(const uint8_t* p, v4d out[4])
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i mask = _mm_set1_epi32(0xff);
        for (int k = 0; k < 4; ++k)
            out[k] = (v4d)_mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 8 * k), mask));
    }
    static void store(uint8_t* p, const v4d in[4])
    {
        __m128i w = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k)
            w = _mm_or_si128(w, _mm_slli_epi32(_mm256_cvttpd_epi32((__m256d)in[k]), 8 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
    }
};

template <>
struct Lanes<uint16_t> {
    static bool transparent(const uint16_t* p)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return _mm256_testz_si256(v, _mm256_set1_epi64x(int64_t(0xffff000000000000ull)));
    }
    static void load(const uint16_t* p, v4d out[4])
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i mask = _mm256_set1_epi64x(0xffff);
        const __m256i lowWords = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        for (int k = 0; k < 4; ++k) {
            const __m256i c = _mm256_and_si256(_mm256_srli_epi64(v, 16 * k), mask);
            out[k] = (v4d)_mm256_cvtepi32_pd(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(c, lowWords)));
        }
    }
    static void store(uint16_t* p, const v4d in[4])
    {
        __m256i w = _mm256_setzero_si256();
        for (int k = 0; k < 4; ++k)
            w = _mm256_or_si256(w, _mm256_slli_epi64(_mm256_cvtepu32_epi64(_mm256_cvttpd_epi32((__m256d)in[k])), 16 * k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), w);
    }
};

inline v4d splat(double x) { return v4d{x, x, x, x}; }

// The plain rows' sample(): NaN and values up to 0 give 0, values from M on give M; the
// conversion in store() then truncates. max(v, 0) is v > 0 ? v : 0 and min(v, M) is
// v < M ? v : M, lane by lane, NaN included.
template <typename T>
inline v4d sampleLanes(v4d v)
{
    const __m256d clamped = _mm256_max_pd((__m256d)v, _mm256_setzero_pd());
    return (v4d)_mm256_min_pd(clamped, _mm256_set1_pd(Depth<T>::max));
}

// The same for single precision (sampleF), giving the truncated integers as doubles.
template <typename T>
inline v4d sampleLanesF(v4f v)
{
    const __m128 clamped = _mm_max_ps((__m128)v, _mm_setzero_ps());
    const __m128 bounded = _mm_min_ps(clamped, _mm_set1_ps(float(Depth<T>::max)));
    return (v4d)_mm256_cvtepi32_pd(_mm_cvttps_epi32(bounded));
}

// std::max(x, 0.0) and std::min(x, 1.0): 0 > x ? 0 : x and 1 < x ? 1 : x.
inline v4d atLeastZero(v4d x) { return (v4d)_mm256_max_pd(_mm256_setzero_pd(), (__m256d)x); }
inline v4d atMostOne(v4d x) { return (v4d)_mm256_min_pd(_mm256_set1_pd(1.0), (__m256d)x); }

inline v4d truncateLanes(v4d v) { return (v4d)_mm256_round_pd((__m256d)v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }

// The premultiplied formula of a mode over four pixels: the plain formulaKernel's steps.
template <typename T, typename F>
inline void formulaLanes(const v4d sc[4], const v4d dc[4], v4d out[4])
{
    constexpr double M = Depth<T>::max;
    constexpr double inv = Depth<T>::inv;
    const v4d Sa = sc[3] * inv;
    const v4d Da = dc[3] * inv;
    const v4d A = Sa + Da - Sa * Da;
    const v4d invA = 1.0 / A;
    for (int k = 0; k < 3; ++k) {
        const v4d Sc = Sa * (sc[k] * inv);
        const v4d Dc = (dc[k] * inv) * Da;
        out[k] = sampleLanes<T>((F::X(Sa, Da, Sc, Dc) * M) * invA);
    }
    out[3] = sampleLanes<T>(A * M);
    // A is 0 only where both alphas are: the plain kernel clears such pixels, unless it keeps
    // every pixel under a transparent source (the caller's job).
    if (!F::skipTransparent) {
        const v4l clear = A == 0.0;
        for (int k = 0; k < 4; ++k)
            out[k] = pick(clear, splat(0.0), out[k]);
    }
}

template <typename T, typename F>
void formulaRows(T* d, const T* s, int32_t n)
{
    constexpr double inv = Depth<T>::inv;
    for (int32_t i = 0; i < n; i += 4, d += 16, s += 16) {
        if (F::skipTransparent && Lanes<T>::transparent(s))
            continue;
        v4d sc[4], dc[4], out[4];
        Lanes<T>::load(s, sc);
        Lanes<T>::load(d, dc);
        formulaLanes<T, F>(sc, dc, out);
        if (F::skipTransparent) {
            const v4l keep = (sc[3] * inv) == 0.0;
            for (int k = 0; k < 4; ++k)
                out[k] = pick(keep, dc[k], out[k]);
        }
        Lanes<T>::store(d, out);
    }
}

// Soft light: the multiply and screen results (whole samples), mixed by the old sample.
template <typename T>
void softLightRows(T* d, const T* s, int32_t n)
{
    constexpr double inv = Depth<T>::inv;
    for (int32_t i = 0; i < n; i += 4, d += 16, s += 16) {
        if (Lanes<T>::transparent(s))
            continue;
        v4d sc[4], dc[4], m[4], sn[4], out[4];
        Lanes<T>::load(s, sc);
        Lanes<T>::load(d, dc);
        formulaLanes<T, MultiplyX>(sc, dc, m);
        formulaLanes<T, ScreenX>(sc, dc, sn);
        const v4l keep = (sc[3] * inv) == 0.0;
        for (int k = 0; k < 4; ++k) {
            const v4d t = dc[k] * inv;
            const v4d v = sampleLanes<T>((1.0 - t) * truncateLanes(m[k]) + t * truncateLanes(sn[k]));
            out[k] = pick(keep, dc[k], v);
        }
        Lanes<T>::store(d, out);
    }
}

// Add: sums clamped to 0..1 in double precision, the division in single precision.
template <typename T>
void addRows(T* d, const T* s, int32_t n)
{
    constexpr double inv = Depth<T>::inv;
    constexpr float M = float(Depth<T>::max);
    for (int32_t i = 0; i < n; i += 4, d += 16, s += 16) {
        if (Lanes<T>::transparent(s))
            continue;
        v4d sc[4], dc[4], out[4];
        Lanes<T>::load(s, sc);
        Lanes<T>::load(d, dc);
        const v4d Sa = sc[3] * inv;
        const v4d Da = dc[3] * inv;
        const v4l keep = Sa == 0.0;
        v4d a = Sa + Da;
        a = atMostOne(atLeastZero(a));
        const v4f A = (v4f)_mm256_cvtpd_ps((__m256d)a);
        const v4f invA = 1.0f / A;  // lanes with A = 0 are kept below
        for (int k = 0; k < 3; ++k) {
            const v4d Sc = Sa * (sc[k] * inv);
            const v4d Dc = (dc[k] * inv) * Da;
            v4d x = Sc + Dc;
            x = atMostOne(atLeastZero(x));
            const v4f X = (v4f)_mm256_cvtpd_ps((__m256d)x);
            out[k] = pick(keep, dc[k], sampleLanesF<T>((X * M) * invA));
        }
        out[3] = pick(keep, dc[3], sampleLanesF<T>(A * M));
        Lanes<T>::store(d, out);
    }
}

// Erase: only alpha changes.
template <typename T>
void eraseRows(T* d, const T* s, int32_t n)
{
    constexpr double inv = Depth<T>::inv;
    for (int32_t i = 0; i < n; i += 4, d += 16, s += 16) {
        if (Lanes<T>::transparent(s))
            continue;
        v4d sc[4], dc[4];
        Lanes<T>::load(s, sc);
        Lanes<T>::load(d, dc);
        const v4d Sa = sc[3] * inv;
        dc[3] = pick(Sa == 0.0, dc[3], sampleLanes<T>((1.0 - Sa) * dc[3]));
        Lanes<T>::store(d, dc);
    }
}

// Opacity mask: alpha times the source's luma and alpha; a transparent source clears alpha.
template <typename T>
void opacityMaskRows(T* d, const T* s, int32_t n)
{
    constexpr double inv = Depth<T>::inv;
    for (int32_t i = 0; i < n; i += 4, d += 16, s += 16) {
        v4d sc[4], dc[4];
        Lanes<T>::load(s, sc);
        Lanes<T>::load(d, dc);
        const v4d Sa = sc[3] * inv;
        const v4d luma = (0.587 * (sc[1] * inv) + 0.299 * (sc[0] * inv)) + 0.114 * (sc[2] * inv);
        dc[3] = pick(Sa == 0.0, splat(0.0), sampleLanes<T>(luma * dc[3] * Sa));
        Lanes<T>::store(d, dc);
    }
}

inline v4f splatF(float x) { return v4f{x, x, x, x}; }
inline v4f truncateF(v4f x) { return (v4f)_mm_round_ps((__m128)x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
inline v4f floorF(v4f x) { return (v4f)_mm_round_ps((__m128)x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
// std::max(a, b) is a < b ? b : a, which is max_pd(b, a); likewise for min.
inline v4d maxD(v4d a, v4d b) { return (v4d)_mm256_max_pd((__m256d)b, (__m256d)a); }
inline v4d minD(v4d a, v4d b) { return (v4d)_mm256_min_pd((__m256d)b, (__m256d)a); }
inline v4f maxF(v4f a, v4f b) { return (v4f)_mm_max_ps((__m128)b, (__m128)a); }
inline v4f minF(v4f a, v4f b) { return (v4f)_mm_min_ps((__m128)b, (__m128)a); }
inline v4f toFloat(v4d x) { return (v4f)_mm256_cvtpd_ps((__m256d)x); }

// Hue: the source's hue (hueOfColor, double precision) with the destination's saturation and
// value (rgbToHsv, single precision), back to samples (hsvToRgb) and mixed by the source alpha.
// Branches become selects; every value is computed as in the plain functions.
template <typename T>
void hueRows(T* d, const T* s, int32_t n)
{
    constexpr double inv = Depth<T>::inv;
    constexpr float M = float(Depth<T>::max);
    for (int32_t i = 0; i < n; i += 4, d += 16, s += 16) {
        if (Lanes<T>::transparent(s))
            continue;
        v4d sc[4], dc[4], out[4];
        Lanes<T>::load(s, sc);
        Lanes<T>::load(d, dc);
        const v4d Sa = sc[3] * inv;

        // hueOfColor
        const v4d r = sc[0] * inv, g = sc[1] * inv, b = sc[2] * inv;
        const v4d mx = maxD(maxD(r, g), b);
        const v4d mn = minD(minD(r, g), b);
        const v4d span = mx - mn;
        const v4d invD = 1.0 / span;  // lanes with span 0 get hue 0 below
        const v4d rc = (mx - r) * 60.0 * invD + 180.0;
        const v4d gc = (mx - g) * 60.0 * invD + 180.0;
        const v4d bc = (mx - b) * 60.0 * invD + 180.0;
        v4d hue = pick(r == mx, bc - gc, pick(g == mx, rc + 120.0 - bc, gc + 240.0 - rc));
        hue = pick(hue < 0.0, hue + 360.0, hue);
        hue = pick(hue >= 360.0, hue - 360.0, hue);
        hue = pick(span == 0.0, splat(0.0), hue);

        // The destination's saturation and value.
        const v4f dr = toFloat(dc[0] * inv), dg = toFloat(dc[1] * inv), db = toFloat(dc[2] * inv);
        const v4f val = maxF(maxF(dr, dg), db);
        const v4f dspan = val - minF(minF(dr, dg), db);
        const v4i grey = dspan == 0.0f;
        const v4f sat = pick(grey, splatF(0.0f), dspan / val);

        // hsvToRgb
        v4f h = toFloat(hue);
        h = pick(h < 0.0f, h + (truncateF(h * -0.0027777778f) * 360.0f + 360.0f), h);
        h = pick(h >= 360.0f, h - truncateF(h * 0.0027777778f) * 360.0f, h);
        v4f x = h * 0.016666668f;
        v4f fi = floorF(x);
        const v4i inRange = (fi >= 0.0f) & (fi < 6.0f);
        x = pick(inRange, x, splatF(0.0f));
        fi = pick(inRange, fi, splatF(0.0f));
        const v4f f = x - fi;
        const v4f p = (1.0f - sat) * val;
        const v4f q = (1.0f - f * sat) * val;
        const v4f t = (1.0f - (1.0f - f) * sat) * val;
        const v4i s0 = fi == 0.0f, s1 = fi == 1.0f, s2 = fi == 2.0f, s3 = fi == 3.0f, s4 = fi == 4.0f;
        v4f rgb[3];
        rgb[0] = pick(s0, val, pick(s1, q, pick(s2 | s3, p, pick(s4, t, val))));
        rgb[1] = pick(s0, t, pick(s1 | s2, val, pick(s3, q, p)));
        rgb[2] = pick(s0 | s1, p, pick(s2, t, pick(s3 | s4, val, q)));
        for (int k = 0; k < 3; ++k) {
            const v4d sampleK = sampleLanesF<T>(pick(grey, val, rgb[k]) * M);
            out[k] = pick(Sa == 0.0, dc[k], sampleLanes<T>((1.0 - Sa) * dc[k] + sampleK * Sa));
        }
        out[3] = dc[3];
        Lanes<T>::store(d, out);
    }
}

template <typename T>
int32_t rows(int mode, T* d, const T* s, int32_t n)
{
    const int32_t m = n & ~int32_t(3);
    switch (mode) {
    case BLEND_SCREEN: formulaRows<T, ScreenX>(d, s, m); break;
    case BLEND_OVERLAY: formulaRows<T, OverlayX>(d, s, m); break;
    case BLEND_MULTIPLY: formulaRows<T, MultiplyX>(d, s, m); break;
    case BLEND_HARD_LIGHT: formulaRows<T, HardLightX>(d, s, m); break;
    case BLEND_DARKEN: formulaRows<T, DarkenX>(d, s, m); break;
    case BLEND_LIGHTEN: formulaRows<T, LightenX>(d, s, m); break;
    case BLEND_SOFT_LIGHT: softLightRows<T>(d, s, m); break;
    case BLEND_ADD: addRows<T>(d, s, m); break;
    case BLEND_ERASE: eraseRows<T>(d, s, m); break;
    case BLEND_OPACITY_MASK: opacityMaskRows<T>(d, s, m); break;
    case BLEND_HUE: hueRows<T>(d, s, m); break;
    default: return 0;
    }
    return m;
}

}  // namespace

int32_t blendRowAvx2(int mode, uint8_t* d, const uint8_t* s, int32_t n) { return rows(mode, d, s, n); }
int32_t blendRowAvx2(int mode, uint16_t* d, const uint16_t* s, int32_t n) { return rows(mode, d, s, n); }

#endif
