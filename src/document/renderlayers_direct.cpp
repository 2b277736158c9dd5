#include "document/renderlayers_direct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "document/framerecord.h"
#include "document/renderscratch.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

bool isDirectRgba8(const IntImage& img)
{
    return img.getPixelFormat() == IntImage::INT_IMG_RGBA && img.getBitDepth() == IntImage::INT_IMG_8 && img.hasData();
}

// Whole numbers this small keep (x + 0.5) + t exact in single precision for any pixel x of an
// image, so the drawing's per-pixel mapping is a plain integer shift.
bool smallWhole(float v)
{
    return std::fabs(v) <= 4194304.0f && v == std::trunc(v);
}

// Chunk of a row worked on in a buffer on the stack.
constexpr int kChunk = 256;

// Whether any pixel of the 8-bit RGBA run has an alpha strictly between 0 and 255 (with
// settled, whether any is neither 0 in every sample nor opaque).
template <bool settled>
bool anyPartial(const uint8_t* s, int n)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(0xff);
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + size_t(i) * 4));
        const __m128i a = _mm_srli_epi32(v, 24);
        const __m128i fine = _mm_or_si128(_mm_cmpeq_epi32(settled ? v : a, zero), _mm_cmpeq_epi32(a, full));
        if (_mm_movemask_epi8(fine) != 0xffff)
            return true;
    }
#endif
    for (; i < n; ++i) {
        const uint8_t* p = s + size_t(i) * 4;
        const bool empty = settled ? (p[0] | p[1] | p[2] | p[3]) == 0 : p[3] == 0;
        if (!empty && p[3] != 255)
            return true;
    }
    return false;
}

#if defined(__x86_64__) || defined(__i386__)
#define TG_DIRECT_AVX2 1

// The same rows eight pixels at a time for processors with AVX2 (chosen at run time). Every
// block of eight pixels holding only alphas 0 and 255 is placed with selects; any other block
// goes pixel by pixel through what the plain rows do (each pixel's result depends on that pixel
// alone, so a block can take either way).

// Eight source pixels composited normally onto eight destination pixels: the 8-bit over rows'
// single-precision steps, in the same order (no fused multiply-add), so the same bytes.
__attribute__((target("avx2"))) inline __m256i overLanes(__m256i sv, __m256i dv)
{
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i sa = _mm256_srli_epi32(sv, 24);
    const __m256 sA = _mm256_mul_ps(_mm256_cvtepi32_ps(sa), k);
    const __m256 dA = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(dv, 24)), k);
    const __m256 oneMinusSA = _mm256_sub_ps(one, sA);
    const __m256 A = _mm256_add_ps(_mm256_mul_ps(dA, oneMinusSA), sA);
    const __m256 invA = _mm256_div_ps(one, A);
    __m256i res = _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_set1_ps(255.0f), A)), 24);
    for (int shift = 0; shift < 24; shift += 8) {
        const __m256 dc = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(dv, shift), byteMask));
        const __m256 sc = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(sv, shift), byteMask));
        const __m256 v =
            _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(dc, dA), oneMinusSA), _mm256_mul_ps(sc, sA)), invA);
        res = _mm256_or_si256(res, _mm256_slli_epi32(_mm256_and_si256(_mm256_cvttps_epi32(v), byteMask), shift));
    }
    res = _mm256_blendv_epi8(res, sv, _mm256_cmpeq_epi32(sa, byteMask));
    return _mm256_blendv_epi8(res, dv, _mm256_cmpeq_epi32(sa, _mm256_setzero_si256()));
}

// Eight stored pixels placed as the plain rows place any: drawn into a blank picture, composited
// onto a blank one (partial alphas round once) and that onto the target; with ontoBlank the
// target's pixels count as 0.
__attribute__((target("avx2"))) inline void normalBlockThroughBlank(uint8_t* d, __m256i sv, bool ontoBlank)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i once = overLanes(sv, zero);
    const __m256i dv = ontoBlank ? zero : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), overLanes(once, dv));
}

// Eight stored pixels placed normally.
__attribute__((target("avx2"))) inline void normalBlock(uint8_t* d, __m256i sv, bool ontoBlank)
{
    const __m256i a = _mm256_srli_epi32(sv, 24);
    const __m256i empty = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    const uint32_t emptyBits = uint32_t(_mm256_movemask_epi8(empty));
    const uint32_t fullBits = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, _mm256_set1_epi32(0xff))));
    if ((emptyBits | fullBits) != 0xffffffffu) {
        normalBlockThroughBlank(d, sv, ontoBlank);
    } else if (ontoBlank) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_andnot_si256(empty, sv));
    } else if (fullBits == 0xffffffffu) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), sv);
    } else if (emptyBits != 0xffffffffu) {
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(sv, dv, empty));
    }
}

// n a multiple of 8. Sixteen opaque or sixteen transparent pixels (most of a picture) are
// recognised at once.
__attribute__((target("avx2"))) void normalPlacementAvx2(uint8_t* d, const uint8_t* s, int n, bool ontoBlank)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi32(0xff);
    int i = 0;
    for (; i + 16 <= n; i += 16, d += 64, s += 64) {
        const __m256i sv0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i sv1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(_mm256_and_si256(sv0, sv1), 24), full)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), sv0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), sv1);
            continue;
        }
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(_mm256_or_si256(sv0, sv1), 24), zero)) == -1) {
            if (ontoBlank) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), zero);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), zero);
            }
            continue;
        }
        normalBlock(d, sv0, ontoBlank);
        normalBlock(d + 32, sv1, ontoBlank);
    }
    for (; i < n; i += 8, d += 32, s += 32)
        normalBlock(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), ontoBlank);
}

// A bitmap drawn: source pixels whose alpha is not 0 replace the target's.
__attribute__((target("avx2"))) void drawRowAvx2(uint8_t* d, const uint8_t* s, int n)
{
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 8, d += 32, s += 32) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i empty = _mm256_cmpeq_epi32(_mm256_srli_epi32(sv, 24), zero);
        const uint32_t emptyBits = uint32_t(_mm256_movemask_epi8(empty));
        if (emptyBits == 0xffffffffu)
            continue;
        if (emptyBits == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(sv, dv, empty));
    }
}

// settleOverBlank: pixels that are 0 in every sample or opaque stay as they are.
__attribute__((target("avx2"))) inline __m256i settledLanes(__m256i v)
{
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_or_si256(_mm256_cmpeq_epi32(v, zero),
                           _mm256_cmpeq_epi32(_mm256_srli_epi32(v, 24), _mm256_set1_epi32(0xff)));
}

// n a multiple of 8.
__attribute__((target("avx2"))) void settleRowAvx2(uint8_t* p, int n)
{
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 16, p += 64) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i fine0 = settledLanes(v0);
        if (i + 8 == n) {
            // What compositing them normally onto blank pixels gives.
            if (_mm256_movemask_epi8(fine0) != -1)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), overLanes(v0, zero));
            break;
        }
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i fine1 = settledLanes(v1);
        if (_mm256_movemask_epi8(_mm256_and_si256(fine0, fine1)) == -1)
            continue;
        if (_mm256_movemask_epi8(fine0) != -1)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), overLanes(v0, zero));
        if (_mm256_movemask_epi8(fine1) != -1)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), overLanes(v1, zero));
    }
}

// IntImage::multiplyAlpha's single-precision product, eight alphas at a time.
__attribute__((target("avx2"))) void multiplyAlphaAvx2(uint8_t* p, int n, float factor)
{
    const __m256 f = _mm256_set1_ps(factor);
    const __m256 top = _mm256_set1_ps(255.0f);
    const __m256i colours = _mm256_set1_epi32(0x00ffffff);
    for (int i = 0; i < n; i += 8, p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256 a = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(v, 24)), f);
        // v > 0 ? (v >= 255 ? 255 : truncate(v)) : 0, as the plain loop's table has it.
        const __m256 clamped = _mm256_min_ps(_mm256_max_ps(a, _mm256_setzero_ps()), top);
        const __m256i alpha = _mm256_slli_epi32(_mm256_cvttps_epi32(clamped), 24);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_or_si256(_mm256_and_si256(v, colours), alpha));
    }
}
#endif

}  // namespace

void multiplyAlphaRow(uint8_t* p, int n, float factor, const uint8_t table[256])
{
#ifdef TG_DIRECT_AVX2
    if (blendRowsUseAvx2()) {
        const int done = n & ~7;
        multiplyAlphaAvx2(p, done, factor);
        p += size_t(done) * 4;
        n -= done;
    }
#endif
    for (int i = 0; i < n; ++i, p += 4)
        p[3] = table[p[3]];
}

bool plainPlacement(const FrameImageDataBitmap& content, const MatrixOld& m, const IntImage& target,
                    PlainPlacement* out)
{
    *out = PlainPlacement{};
    const IntImage* src = content.image ? content.image : content.compactImage;
    if (!src || !isDirectRgba8(*src) || !isDirectRgba8(target))
        return false;
    // Exactly the identity but for a whole-pixel move in x and y: the drawing's inverse is then
    // the opposite move (checked below as it computes it) and every pixel maps exactly.
    const float expect[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, m.m12, m.m13, 0, 1};
    for (int i = 0; i < 16; ++i)
        if (!(m[i] == expect[i]))
            return false;
    if (!smallWhole(m.m12) || !smallWhole(m.m13) || target.getWidth() > 4194304 || target.getHeight() > 4194304)
        return false;
    MatrixOld inv = m;
    inv.invert();
    if (!(inv.m0 == 1.0f && inv.m5 == 1.0f && inv.m1 == 0.0f && inv.m4 == 0.0f && inv.m12 == -m.m12 &&
          inv.m13 == -m.m13))
        return false;

    out->source = src;
    if (content.minX < 0 || content.maxX < 0 || content.minY < 0 || content.maxY < 0)
        return true;  // nothing drawn
    const int tx = int(m.m12), ty = int(m.m13);
    const int offX = content.image ? 0 : content.compactX;
    const int offY = content.image ? 0 : content.compactY;
    // Source coordinates (full-image) inside both the bounds and the stored pixels.
    const int u0 = std::max(content.minX, offX), u1 = std::min(content.maxX, offX + src->getWidth() - 1);
    const int v0 = std::max(content.minY, offY), v1 = std::min(content.maxY, offY + src->getHeight() - 1);
    const int64_t x0 = std::max<int64_t>(0, int64_t(u0) + tx);
    const int64_t x1 = std::min<int64_t>(target.getWidth() - 1, int64_t(u1) + tx);
    const int64_t y0 = std::max<int64_t>(0, int64_t(v0) + ty);
    const int64_t y1 = std::min<int64_t>(target.getHeight() - 1, int64_t(v1) + ty);
    out->dx = tx + offX;
    out->dy = ty + offY;
    if (x1 >= x0 && y1 >= y0)
        out->rect = IntRect{int(x0), int(y0), int(x1 - x0 + 1), int(y1 - y0 + 1)};
    return true;
}

namespace {

void compositeRowPlain(IntImage& target, const PlainPlacement& p, int blendMode, bool ontoBlank, int y, int x0, int x1);

}  // namespace

void compositePlacementRows(IntImage& target, const PlainPlacement& p, int blendMode, bool ontoBlank, int y0, int y1)
{
    const IntRect r = p.rect;
    if (!p.source || r.width <= 0 || r.height <= 0)
        return;
    const IntImage& src = *p.source;
    for (int y = std::max(y0, r.y); y < std::min(y1, r.y + r.height); ++y) {
        int x = r.x;
#ifdef TG_DIRECT_AVX2
        if (blendMode == BLEND_NORMAL && blendRowsUseAvx2()) {
            const int n = r.width & ~7;
            normalPlacementAvx2(target.data8() + target.sampleIndex(x, y),
                                src.data8() + src.sampleIndex(x - p.dx, y - p.dy), n, ontoBlank);
            x += n;
        }
#endif
        compositeRowPlain(target, p, blendMode, ontoBlank, y, x, r.x + r.width);
    }
}

namespace {

// Pixels [x0, x1) of row y, in chunks: the rows a processor without AVX2 takes.
void compositeRowPlain(IntImage& target, const PlainPlacement& p, int blendMode, bool ontoBlank, int y, int x0, int x1)
{
    const IntImage& src = *p.source;
    alignas(32) uint8_t buffer[kChunk * 4];
    for (int x = x0; x < x1; x += kChunk) {
        const int n = std::min(kChunk, x1 - x);
        ImageView s(src, x - p.dx, y - p.dy, n, 1);
        ImageView d(target, x, y, n, 1);
        if (ontoBlank) {
            if (!anyPartial<false>(s.image.data8(), n)) {
                // Opaque pixels land as they are, empty ones as 0.
                const uint8_t* from = s.image.data8();
                uint8_t* to = d.image.data8();
                for (int i = 0; i < n; ++i) {
                    uint32_t v;
                    std::memcpy(&v, from + size_t(i) * 4, 4);
                    v = (v >> 24) != 0 ? v : 0u;
                    std::memcpy(to + size_t(i) * 4, &v, 4);
                }
                continue;
            }
            std::memset(d.image.data8(), 0, size_t(n) * 4);
        }
        if (blendMode == BLEND_NORMAL && !anyPartial<false>(s.image.data8(), n)) {
            // Opaque and empty pixels come through a blank picture unchanged, and the normal
            // mode leaves the target alone under empty ones whatever their colour.
            drawImageRow8(d.image.data8(), s.image.data8(), n, BLEND_NORMAL);
            continue;
        }
        // The drawn picture holds the source where its alpha is not 0 and nothing elsewhere;
        // compositing it onto a blank picture rounds partial alphas once; that goes on.
        std::memset(buffer, 0, size_t(n) * 4);
        drawImageRow8(buffer, s.image.data8(), n, BLEND_NORMAL);
        drawImageRow8(d.image.data8(), buffer, n, blendMode);
    }
}

}  // namespace

void drawPlacementRows(IntImage& target, const PlainPlacement& p, int y0, int y1)
{
    const IntRect r = p.rect;
    if (!p.source || r.width <= 0 || r.height <= 0)
        return;
    for (int y = std::max(y0, r.y); y < std::min(y1, r.y + r.height); ++y) {
        const uint8_t* s = p.source->data8() + p.source->sampleIndex(r.x - p.dx, y - p.dy);
        uint8_t* d = target.data8() + target.sampleIndex(r.x, y);
        int n = r.width;
#ifdef TG_DIRECT_AVX2
        if (blendRowsUseAvx2()) {
            const int done = n & ~7;
            drawRowAvx2(d, s, done);
            s += size_t(done) * 4, d += size_t(done) * 4, n -= done;
        }
#endif
        for (; n > 0; --n, s += 4, d += 4)
            if (s[3] != 0)
                std::memcpy(d, s, 4);
    }
}

void settleOverBlank(IntImage& img, int y, int x0, int x1)
{
#ifdef TG_DIRECT_AVX2
    if (blendRowsUseAvx2()) {
        const int n = (x1 - x0) & ~7;
        settleRowAvx2(img.data8() + img.sampleIndex(x0, y), n);
        x0 += n;
    }
#endif
    alignas(32) uint8_t buffer[kChunk * 4];
    for (int x = x0; x < x1; x += kChunk) {
        const int n = std::min(kChunk, x1 - x);
        uint8_t* row = img.data8() + img.sampleIndex(x, y);
        // Pixels that are 0 or opaque stay as they are.
        if (!anyPartial<true>(row, n))
            continue;
        std::memset(buffer, 0, size_t(n) * 4);
        drawImageRow8(buffer, row, n, BLEND_NORMAL);
        std::memcpy(row, buffer, size_t(n) * 4);
    }
}
