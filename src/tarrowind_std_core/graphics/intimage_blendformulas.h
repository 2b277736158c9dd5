#pragma once
// The premultiplied blend formulas, shared by intimage_composite.cpp and its AVX2 rows
// (intimage_composite_avx2.cpp, compiled with -mavx2). Everything here has internal linkage so
// that no AVX2-compiled copy of a function can be picked by the linker for the plain file.
#include <cstdint>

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

// Selects written once for one pixel (double, bool) and for vectors of doubles with a lane mask
// of 64-bit integers (GCC/Clang vector extension). Vector arithmetic is lane-wise and rounds
// exactly as scalar doubles do, so a formula gives the same bits either way.
inline double pick(bool c, double a, double b)
{
    return c ? a : b;
}
template <typename M, typename V>
inline V pick(M c, V a, V b)
{
    return (V)(((M)a & c) | ((M)b & ~c));
}
// As std::min / std::max: the second operand only when it compares less / greater.
template <typename V>
inline V lesser(V a, V b)
{
    return pick(b < a, b, a);
}
template <typename V>
inline V greater(V a, V b)
{
    return pick(a < b, b, a);
}

// Modes given by a premultiplied formula X(Sa, Da, Sc, Dc): each colour channel becomes
// truncate((X * M) * (1 / A)) and alpha truncate(A * M), with A the source-over alpha. Each
// formula is written once, for one pixel (double) or several (vectors), with selects instead of
// branches.
struct ScreenX {
    static constexpr bool skipTransparent = true;
    template <typename V>
    static V X(V, V, V Sc, V Dc)
    {
        return Sc + Dc - Sc * Dc;
    }
};
struct OverlayX {
    static constexpr bool skipTransparent = true;
    template <typename V>
    static V X(V Sa, V Da, V Sc, V Dc)
    {
        const V high = (Sa + 1.0) * Dc + (Da + 1.0) * Sc - 2.0 * Dc * Sc - Sa * Da;
        const V low = 2.0 * Sc * Dc + Sc * (1.0 - Da) + Dc * (1.0 - Sa);
        return pick(Da < 2.0 * Dc, high, low);
    }
};
struct MultiplyX {
    static constexpr bool skipTransparent = true;
    template <typename V>
    static V X(V Sa, V Da, V Sc, V Dc)
    {
        return Sc * (1.0 - Da + Dc) + (1.0 - Sa) * Dc;
    }
};
struct HardLightX {
    static constexpr bool skipTransparent = true;
    template <typename V>
    static V X(V Sa, V Da, V Sc, V Dc)
    {
        const V high = (Sa + 1.0) * Dc + (Da + 1.0) * Sc - Sa * Da - 2.0 * Sc * Dc;
        const V low = (1.0 - Da) * Sc + 2.0 * Sc * Dc + (1.0 - Sa) * Dc;
        return pick(Sa < 2.0 * Sc, high, low);
    }
};
// Darken and lighten have no early return: a transparent colour reproduces the pixel through
// the formula (or clears a fully transparent pixel).
struct DarkenX {
    static constexpr bool skipTransparent = false;
    template <typename V>
    static V X(V Sa, V Da, V Sc, V Dc)
    {
        return lesser(Sa * Dc, Sc * Da) + (1.0 - Da) * Sc + (1.0 - Sa) * Dc;
    }
};
struct LightenX {
    static constexpr bool skipTransparent = false;
    template <typename V>
    static V X(V Sa, V Da, V Sc, V Dc)
    {
        return greater(Sa * Dc, Sc * Da) + (1.0 - Da) * Sc + (1.0 - Sa) * Dc;
    }
};

}  // namespace

// Rows of the blend modes other than normal for processors with AVX2 (x86 only; the caller
// checks the processor). Each works on the first n & ~3 pixels of the row and returns how many
// it did: 0 for a mode it has no row for. Results are identical to the plain rows.
int32_t blendRowAvx2(int mode, uint8_t* d, const uint8_t* s, int32_t n);
int32_t blendRowAvx2(int mode, uint16_t* d, const uint16_t* s, int32_t n);
