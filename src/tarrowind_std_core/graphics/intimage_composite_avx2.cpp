// drawImage's rows for the blend modes other than normal, four pixels per step in AVX2 registers.
// This file alone is compiled with -mavx2 (no FMA: every product and sum rounds on its own, as in
// the plain rows) and only called on processors that have it. The arithmetic is the plain rows'
// double-precision arithmetic, step for step, four lanes at a time, so every sample is the same.
// The one exception, the 8-bit rows of the formula modes, computes in single precision with
// explicit fused multiply-adds and proves each result exact or takes the double steps (below).
//
// Nothing here may have external linkage except the two entry points: an inline function
// compiled with AVX2 could otherwise be chosen by the linker for the plain files too.
#if defined(__AVX2__)

#include <immintrin.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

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
            w = _mm256_or_si256(w,
                                _mm256_slli_epi64(_mm256_cvtepu32_epi64(_mm256_cvttpd_epi32((__m256d)in[k])), 16 * k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), w);
    }
};

inline v4d splat(double x)
{
    return v4d{x, x, x, x};
}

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
inline v4d atLeastZero(v4d x)
{
    return (v4d)_mm256_max_pd(_mm256_setzero_pd(), (__m256d)x);
}
inline v4d atMostOne(v4d x)
{
    return (v4d)_mm256_min_pd(_mm256_set1_pd(1.0), (__m256d)x);
}

inline v4d truncateLanes(v4d v)
{
    return (v4d)_mm256_round_pd((__m256d)v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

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

inline v4f splatF(float x)
{
    return v4f{x, x, x, x};
}
inline v4f truncateF(v4f x)
{
    return (v4f)_mm_round_ps((__m128)x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
inline v4f floorF(v4f x)
{
    return (v4f)_mm_round_ps((__m128)x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}
// std::max(a, b) is a < b ? b : a, which is max_pd(b, a); likewise for min.
inline v4d maxD(v4d a, v4d b)
{
    return (v4d)_mm256_max_pd((__m256d)b, (__m256d)a);
}
inline v4d minD(v4d a, v4d b)
{
    return (v4d)_mm256_min_pd((__m256d)b, (__m256d)a);
}
inline v4f maxF(v4f a, v4f b)
{
    return (v4f)_mm_max_ps((__m128)b, (__m128)a);
}
inline v4f minF(v4f a, v4f b)
{
    return (v4f)_mm_min_ps((__m128)b, (__m128)a);
}
inline v4f toFloat(v4d x)
{
    return (v4f)_mm256_cvtpd_ps((__m256d)x);
}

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

// ---- 8-bit formula modes, eight pixels at a time in single precision ----
//
// With 8-bit samples every formula mode's exact result is floor(v) of a rational
// v = X * 255 / A, whose denominator divides 255 * a for a = 255 * (sa + da) - sa * da: a v that
// is not a whole number lies at least 1 / (255 * 65025) from one, and the double-precision steps
// of the plain rows miss v by far less, so they give floor(v) too. Only where v is a whole
// number may their rounding land just below it. Here v is computed in single precision from
// per-pixel coefficients (v = (cs + csd * d) * s + cd * d + c0, or cs * s + cd * d + cm * m with
// m = min or max(s, d) for darken and lighten) with an error below kTolerance; whenever [v - kTolerance, v + kTolerance]
// holds a whole number above 0, the pixel is computed again by the plain rows' own double
// steps. Everything else is exact by the argument above; every one of the 2^32 inputs of every
// mode was compared with the plain rows to confirm it.
//
// Whole numbers are the rule where an alpha is 0 (a colour over nothing, and in darken and
// lighten nothing over a colour) and where darken or lighten takes an opaque side's channel:
// there the double steps reduce to a few products of one alpha and one channel, computed lane by
// lane as the plain rows compute them. A block with more than a quarter of its pixels to redo
// takes the plain rows' double steps whole. Alpha, a function of the two alphas alone, is exact
// in single precision unless the double steps may round below a whole number.

constexpr float kTolerance = 1.0f / 2048.0f;  // about three times the largest error of any mode's v

// The plain rows' sample(): truncation with NaN and values up to 0 giving 0.
inline uint8_t sample8(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return uint8_t(v);
}

// One pixel through the plain rows' double steps (formulaKernel of intimage_composite.cpp).
template <typename F>
void exactPixel(uint8_t* p, const uint8_t* q)
{
    constexpr double M = 255.0;
    constexpr double inv = Depth<uint8_t>::inv;
    const double Sa = q[3] * inv;
    if (F::skipTransparent && Sa == 0.0)
        return;
    const double Da = p[3] * inv;
    const double A = Sa + Da - Sa * Da;
    if (A == 0.0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        return;
    }
    const double invA = 1.0 / A;
    for (int k = 0; k < 3; ++k) {
        const double Sc = Sa * (q[k] * inv);
        const double Dc = (p[k] * inv) * Da;
        p[k] = sample8((F::X(Sa, Da, Sc, Dc) * M) * invA);
    }
    p[3] = sample8(A * M);
}

// The block code below is written once over two sets of lanes: eight pixels in AVX2 registers
// and sixteen in AVX-512 ones. Lanes compute the same single- and double-precision steps either
// way, so the two give the same bytes.
#define TG_AVX2 __attribute__((target("avx2,fma")))
#define TG_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw")))

struct Avx2Lanes {
    static constexpr int N = 8;
    using I = __m256i;
    using V = __m256;
    using Mask = __m256i;  // all ones in a lane that is in
    using D = __m256d;     // half the lanes in double precision
    TG_AVX2 static I load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    TG_AVX2 static void store(uint8_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    TG_AVX2 static I splat(int x) { return _mm256_set1_epi32(x); }
    TG_AVX2 static V splat(float x) { return _mm256_set1_ps(x); }
    TG_AVX2 static I alpha(I px) { return _mm256_srli_epi32(px, 24); }
    TG_AVX2 static I shiftUp(I v, int bits) { return _mm256_slli_epi32(v, bits); }
    TG_AVX2 static I orI(I a, I b) { return _mm256_or_si256(a, b); }
    TG_AVX2 static I xorI(I a, I b) { return _mm256_xor_si256(a, b); }
    TG_AVX2 static I minI(I a, I b) { return _mm256_min_epi32(a, b); }
    TG_AVX2 static I maxI(I a, I b) { return _mm256_max_epi32(a, b); }
    TG_AVX2 static Mask equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    TG_AVX2 static Mask above(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    TG_AVX2 static Mask equal(V a, V b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_EQ_OQ)); }
    TG_AVX2 static Mask none() { return _mm256_setzero_si256(); }
    TG_AVX2 static Mask both(Mask a, Mask b) { return _mm256_and_si256(a, b); }
    TG_AVX2 static Mask either(Mask a, Mask b) { return _mm256_or_si256(a, b); }
    TG_AVX2 static Mask without(Mask a, Mask b) { return _mm256_andnot_si256(b, a); }
    TG_AVX2 static unsigned bits(Mask m) { return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }
    // b where the mask is in, else a.
    TG_AVX2 static I pick(Mask m, I a, I b) { return _mm256_blendv_epi8(a, b, m); }
    TG_AVX2 static V pick(Mask m, V a, V b) { return _mm256_blendv_ps(a, b, _mm256_castsi256_ps(m)); }
    TG_AVX2 static V onlyIn(Mask m, V a) { return _mm256_and_ps(_mm256_castsi256_ps(m), a); }
    TG_AVX2 static V toFloat(I v) { return _mm256_cvtepi32_ps(v); }
    TG_AVX2 static I truncate(V v) { return _mm256_cvttps_epi32(v); }
    TG_AVX2 static V add(V a, V b) { return _mm256_add_ps(a, b); }
    TG_AVX2 static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    TG_AVX2 static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    TG_AVX2 static V div(V a, V b) { return _mm256_div_ps(a, b); }
    TG_AVX2 static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    TG_AVX2 static V minF(V a, V b) { return _mm256_min_ps(a, b); }
    TG_AVX2 static V maxF(V a, V b) { return _mm256_max_ps(a, b); }
    // Channel k of every pixel as a 32-bit lane.
    TG_AVX2 static I channel(I px, int k)
    {
        const char z = char(0x80), a = char(k), b = char(4 + k), c = char(8 + k), e = char(12 + k);
        return _mm256_shuffle_epi8(px, _mm256_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, e, z, z, z, a, z, z, z, b,
                                                        z, z, z, c, z, z, z, e, z, z, z));
    }
    TG_AVX2 static D lowDoubles(I v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
    TG_AVX2 static D highDoubles(I v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }
    TG_AVX2 static D splatD(double x) { return _mm256_set1_pd(x); }
    TG_AVX2 static D addD(D a, D b) { return _mm256_add_pd(a, b); }
    TG_AVX2 static D subD(D a, D b) { return _mm256_sub_pd(a, b); }
    TG_AVX2 static D mulD(D a, D b) { return _mm256_mul_pd(a, b); }
    TG_AVX2 static D divD(D a, D b) { return _mm256_div_pd(a, b); }
    // max_pd returns its second operand for NaN.
    TG_AVX2 static D clampD(D v) { return _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0)); }
    TG_AVX2 static I fromDoubles(D lo, D hi)
    {
        return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
    }
};

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 9
#define TG_NO_AVX512_ROWS 1
#endif

#ifndef TG_NO_AVX512_ROWS
struct Avx512Lanes {
    static constexpr int N = 16;
    using I = __m512i;
    using V = __m512;
    using Mask = __mmask16;
    using D = __m512d;
    // Every lane: the masked forms of some operations, which GCC 12 does not take for reads of
    // uninitialised placeholders.
    static constexpr __mmask16 all = 0xffff;
    TG_AVX512 static I load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    TG_AVX512 static void store(uint8_t* p, I v) { _mm512_storeu_si512(p, v); }
    TG_AVX512 static I splat(int x) { return _mm512_set1_epi32(x); }
    TG_AVX512 static V splat(float x) { return _mm512_set1_ps(x); }
    TG_AVX512 static I alpha(I px) { return _mm512_maskz_srli_epi32(all, px, 24); }
    TG_AVX512 static I shiftUp(I v, int bits) { return _mm512_maskz_slli_epi32(all, v, unsigned(bits)); }
    TG_AVX512 static I orI(I a, I b) { return _mm512_or_si512(a, b); }
    TG_AVX512 static I xorI(I a, I b) { return _mm512_xor_si512(a, b); }
    TG_AVX512 static I minI(I a, I b) { return _mm512_min_epi32(a, b); }
    TG_AVX512 static I maxI(I a, I b) { return _mm512_max_epi32(a, b); }
    TG_AVX512 static Mask equal(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
    TG_AVX512 static Mask above(I a, I b) { return _mm512_cmpgt_epi32_mask(a, b); }
    TG_AVX512 static Mask equal(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
    TG_AVX512 static Mask none() { return 0; }
    TG_AVX512 static Mask both(Mask a, Mask b) { return Mask(a & b); }
    TG_AVX512 static Mask either(Mask a, Mask b) { return Mask(a | b); }
    TG_AVX512 static Mask without(Mask a, Mask b) { return Mask(a & ~b); }
    TG_AVX512 static unsigned bits(Mask m) { return unsigned(m); }
    TG_AVX512 static I pick(Mask m, I a, I b) { return _mm512_mask_blend_epi32(m, a, b); }
    TG_AVX512 static V pick(Mask m, V a, V b) { return _mm512_mask_blend_ps(m, a, b); }
    TG_AVX512 static V onlyIn(Mask m, V a) { return _mm512_maskz_mov_ps(m, a); }
    TG_AVX512 static V toFloat(I v) { return _mm512_maskz_cvtepi32_ps(all, v); }
    TG_AVX512 static I truncate(V v) { return _mm512_maskz_cvttps_epi32(all, v); }
    TG_AVX512 static V add(V a, V b) { return _mm512_add_ps(a, b); }
    TG_AVX512 static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    TG_AVX512 static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    TG_AVX512 static V div(V a, V b) { return _mm512_div_ps(a, b); }
    TG_AVX512 static V fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    TG_AVX512 static V minF(V a, V b) { return _mm512_min_ps(a, b); }
    TG_AVX512 static V maxF(V a, V b) { return _mm512_max_ps(a, b); }
    TG_AVX512 static I channel(I px, int k)
    {
        const char z = char(0x80), a = char(k), b = char(4 + k), c = char(8 + k), e = char(12 + k);
        const __m128i lane = _mm_setr_epi8(a, z, z, z, b, z, z, z, c, z, z, z, e, z, z, z);
        return _mm512_shuffle_epi8(px, _mm512_maskz_broadcast_i32x4(all, lane));
    }
    TG_AVX512 static D lowDoubles(I v) { return _mm512_maskz_cvtepi32_pd(0xff, _mm512_castsi512_si256(v)); }
    TG_AVX512 static D highDoubles(I v) { return _mm512_maskz_cvtepi32_pd(0xff, _mm512_extracti64x4_epi64(v, 1)); }
    TG_AVX512 static D splatD(double x) { return _mm512_set1_pd(x); }
    TG_AVX512 static D addD(D a, D b) { return _mm512_add_pd(a, b); }
    TG_AVX512 static D subD(D a, D b) { return _mm512_sub_pd(a, b); }
    TG_AVX512 static D mulD(D a, D b) { return _mm512_mul_pd(a, b); }
    TG_AVX512 static D divD(D a, D b) { return _mm512_div_pd(a, b); }
    TG_AVX512 static D clampD(D v)
    {
        return _mm512_min_pd(_mm512_max_pd(v, _mm512_setzero_pd()), _mm512_set1_pd(255.0));
    }
    TG_AVX512 static I fromDoubles(D lo, D hi)
    {
        return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(lo)), _mm512_cvttpd_epi32(hi), 1);
    }
};
#endif

// The lane-generic code, once for each set of lanes under its own instruction set.
// Clang does not take GCC's target pragma: it gives the same target to each function instead.
namespace eight {
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#endif
using L = Avx2Lanes;
#include "tarrowind_std_core/graphics/intimage_composite_formula.inc"
#ifdef __clang__
#pragma clang attribute pop
#endif
#pragma GCC pop_options
}  // namespace eight

#ifndef TG_NO_AVX512_ROWS
namespace sixteen {
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512bw")
// GCC 12 takes the placeholder operands of some AVX-512 conversions for uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,fma,avx512f,avx512bw"))), apply_to = function)
#endif
using L = Avx512Lanes;
#include "tarrowind_std_core/graphics/intimage_composite_formula.inc"
#ifdef __clang__
#pragma clang attribute pop
#endif
#pragma GCC diagnostic pop
#pragma GCC pop_options
}  // namespace sixteen
#endif

// Whether the 8-bit formula rows take sixteen pixels at a time: the processor has AVX-512 (F and
// BW) and TG_NO_AVX512 is unset or "0". Decided once per process.
bool formulaRowsUseAvx512()
{
#ifndef TG_NO_AVX512_ROWS
    static const bool use = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               !rowVariantTurnedOff("TG_NO_AVX512");
    }();
    return use;
#else
    return false;
#endif
}

// A formula mode's rows: 8-bit pixels sixteen or eight at a time in single precision, the rest
// (and 16-bit pixels) four at a time in double precision. m a multiple of 4.
template <typename T, typename F>
void formulas(T* d, const T* s, int32_t m)
{
    if constexpr (std::is_same<T, uint8_t>::value) {
#ifndef TG_NO_AVX512_ROWS
        if (formulaRowsUseAvx512()) {
            const int32_t sixteens = m & ~int32_t(15);
            sixteen::formulaRowsOf<F>(d, s, sixteens);
            d += size_t(sixteens) * 4, s += size_t(sixteens) * 4, m -= sixteens;
        }
#endif
        const int32_t eights = m & ~int32_t(7);
        eight::formulaRowsOf<F>(d, s, eights);
        d += size_t(eights) * 4, s += size_t(eights) * 4, m -= eights;
    }
    formulaRows<T, F>(d, s, m);
}

template <typename T>
int32_t rows(int mode, T* d, const T* s, int32_t n)
{
    const int32_t m = n & ~int32_t(3);
    switch (mode) {
    case BLEND_SCREEN: formulas<T, ScreenX>(d, s, m); break;
    case BLEND_OVERLAY: formulas<T, OverlayX>(d, s, m); break;
    case BLEND_MULTIPLY: formulas<T, MultiplyX>(d, s, m); break;
    case BLEND_HARD_LIGHT: formulas<T, HardLightX>(d, s, m); break;
    case BLEND_DARKEN: formulas<T, DarkenX>(d, s, m); break;
    case BLEND_LIGHTEN: formulas<T, LightenX>(d, s, m); break;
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

int32_t blendRowAvx2(int mode, uint8_t* d, const uint8_t* s, int32_t n)
{
    return rows(mode, d, s, n);
}
int32_t blendRowAvx2(int mode, uint16_t* d, const uint16_t* s, int32_t n)
{
    return rows(mode, d, s, n);
}

#endif
