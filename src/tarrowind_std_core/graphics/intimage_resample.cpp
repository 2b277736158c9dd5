// Resampling, drawing through a perspective matrix, the exact distance transform and the
// one-pixel outline.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twcheck.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Truncates a float toward zero into an int. Values beyond any image coordinate are clamped
// first (a float outside the int range must never be converted).
inline int truncCoord(float v)
{
    constexpr float limit = 1073741824.0f;  // 2^30
    return int(std::min(std::max(v, -limit), limit));
}

// Maps (x, y) through m with the perspective divide: w in double rounded to single, X and Y
// the products with 1 / w rounded to single. False when the point lies at or behind the
// horizon (w <= 0, or not a number).
inline bool mapPoint(const Matrix4d& m, float x, float y, float& X, float& Y)
{
    const double dx = x;
    const double dy = y;
    const float w = float(m.m3 * dx + m.m7 * dy + m.m15);
    if (!(w > 0.0f))
        return false;
    const float r = 1.0f / w;
    X = float((m.m0 * dx + m.m4 * dy + m.m12) * r);
    Y = float((m.m1 * dx + m.m5 * dy + m.m13) * r);
    return true;
}

// Copies whole pixels of an identical layout; the pixel size is a constant so that each copy is
// one load and one store.
template <typename T, int SPP>
void copySamePixels(IntImage& dst, const IntImage& src, const std::vector<int>& columns, float sy, bool unit)
{
    const T* s = reinterpret_cast<const T*>(src.data);
    T* d = reinterpret_cast<T*>(dst.data);
    const int lastRow = src.height - 1;
    std::vector<size_t> offsets(columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
        offsets[i] = size_t(columns[i]) * SPP;
    const size_t* off = offsets.data();
    parallelFor(0, dst.height, [&](int j) {
        const int sj = std::min(unit ? j : int(float(j) * sy + sy * 0.5f), lastRow);
        const T* srow = s + size_t(sj) * size_t(src.width) * SPP;
        T* drow = d + size_t(j) * size_t(dst.width) * SPP;
        for (int i = 0; i < dst.width; ++i)
            std::memcpy(drow + size_t(i) * SPP, srow + off[i], sizeof(T) * SPP);
    });
}

template <typename T>
void copySamePixels(IntImage& dst, const IntImage& src, const std::vector<int>& columns, float sy, bool unit)
{
    switch (dst.bytesPerPixel) {
    case 4: copySamePixels<T, 4>(dst, src, columns, sy, unit); break;
    case 1: copySamePixels<T, 1>(dst, src, columns, sy, unit); break;
    default: copySamePixels<T, 3>(dst, src, columns, sy, unit); break;
    }
}

}  // namespace

// ---- Resampling ----

void IntImage::resampleFrom(const IntImage& src)
{
    // Nothing to fill, or nothing to sample (an empty source leaves the destination as it is).
    if (!data || !src.data)
        return;
    if (width == src.width && height == src.height && bitDepth == src.bitDepth && pixelFormat == src.pixelFormat) {
        std::memcpy(data, src.data, byteCount());
        return;
    }
    const float sx = float(src.width) / float(width);
    const float sy = float(src.height) / float(height);
    const bool unit = sx == 1.0f && sy == 1.0f;
    // Source column of every destination column. The clamps only guard against float rounding
    // reaching the source's edge on enormous images.
    std::vector<int> columns(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        columns[size_t(i)] = std::min(unit ? i : int(float(i) * sx + sx * 0.5f), src.width - 1);
    if (bitDepth == src.bitDepth && pixelFormat == src.pixelFormat) {
        // Same sample layout: the read-and-store conversion is the identity, copy the samples.
        if (bitDepth == INT_IMG_8)
            copySamePixels<uint8_t>(*this, src, columns, sy, unit);
        else
            copySamePixels<uint16_t>(*this, src, columns, sy, unit);
        return;
    }
    const int lastRow = src.height - 1;
    parallelFor(0, height, [&](int j) {
        const int sj = std::min(unit ? j : int(float(j) * sy + sy * 0.5f), lastRow);
        uint16_t px[4];
        for (int i = 0; i < width; ++i) {
            src.getPixel16(columns[size_t(i)], sj, px);
            setPixel16(i, j, px);
        }
    });
}

// ---- Transformed drawing ----

void IntImage::drawTransformed(const IntImage& src, const Matrix4d& m, float opacity)
{
    if (!data || !src.data)
        return;
    Matrix4d inv = m;
    inv.invert();
    const bool srcAlpha = src.bytesPerPixel == 4;

    const IntRect b = src.opaqueBounds();
    const float left = float(std::max(b.x - 1, 0));
    const float top = float(std::max(b.y - 1, 0));
    const float right = left + float(b.width) + 4.0f;
    const float bottom = top + float(b.height) + 4.0f;
    const float cx[4] = {left, right, right, left};
    const float cy[4] = {top, top, bottom, bottom};

    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    int ahead = 0;  // corners in front of the horizon
    for (int c = 0; c < 4; ++c) {
        float X, Y;
        if (!mapPoint(m, cx[c], cy[c], X, Y) || std::isnan(X) || std::isnan(Y))
            continue;
        if (ahead == 0) {
            minX = maxX = truncCoord(X);
            minY = maxY = truncCoord(Y);
        } else {
            minX = truncCoord(std::min(float(minX), X));
            maxX = truncCoord(std::max(float(maxX), X));
            minY = truncCoord(std::min(float(minY), Y));
            maxY = truncCoord(std::max(float(maxY), Y));
        }
        ++ahead;
    }
    if (ahead == 0)
        return;  // the whole source area lies behind the horizon
    if (ahead < 4) {
        // The horizon crosses the source area, so its image is unbounded: visit the whole
        // destination and let the inverse mapping reject what lies behind.
        minX = 0;
        minY = 0;
        maxX = width;
        maxY = height;
    }
    // The column and row of the largest corner are visited too: when the source is turned, its
    // first row or column can land exactly there.
    const int x0 = std::max(minX, 0);
    const int x1 = std::min(maxX + 1, width);
    const int y0 = std::max(minY, 0);
    const int y1 = std::min(maxY + 1, height);
    if (x0 >= x1 || y0 >= y1)
        return;

    const float sw = float(src.width);
    const float sh = float(src.height);
    parallelFor(
        y0, y1,
        [&](int y) {
            uint16_t s[4];
            uint16_t d[4];
            for (int x = x0; x < x1; ++x) {
                float X, Y;
                if (!mapPoint(inv, float(x), float(y), X, Y))
                    continue;
                // Truncation toward zero: anything in (-1, width) lands on a source column.
                if (!(X > -1.0f && X < sw && Y > -1.0f && Y < sh))
                    continue;
                const int sx = std::min(int(X), src.width - 1);
                const int sy = std::min(int(Y), src.height - 1);
                src.getPixel16(sx, sy, s);
                if (!srcAlpha) {
                    setPixel16(x, y, s);
                    continue;
                }
                // Clamped so that an opacity above 1 saturates instead of wrapping the 16-bit alpha.
                const float scaled = float(s[3]) * opacity;
                if (!(scaled >= 1.0f))
                    continue;  // 0, negative or not a number
                const uint16_t a = scaled >= 65535.0f ? uint16_t(65535) : uint16_t(scaled);
                if (a == 65535) {
                    s[3] = 65535;
                    setPixel16(x, y, s);
                    continue;
                }
                getPixel16(x, y, d);
                const float k = 1.0f / 65535.0f;
                const float l = float(a) * k;
                const float n = float(d[3]) * k;
                const float A = n * (1.0f - l) + l;
                const float invA = 1.0f / A;
                for (int c = 0; c < 3; ++c) {
                    const float v = ((float(d[c]) * n) * (1.0f - l) + float(s[c]) * l) * invA;
                    d[c] = v >= 65535.0f ? uint16_t(65535) : uint16_t(v);
                }
                const float alpha = A * 65535.0f;
                d[3] = alpha >= 65535.0f ? uint16_t(65535) : uint16_t(alpha);
                setPixel16(x, y, d);
            }
        },
        parallelRowGrain(x1 - x0));
}

// ---- Distance transform ----

void IntImage::distanceTransform1D(const float* f, float* d, int n, int* v, double* z)
{
    if (n <= 0)
        return;
    // Intersections are computed in double: in single precision the sums f + q^2 stop being
    // exact integers on large images and neighbouring parabolas can be ordered wrongly.
    constexpr double inf = std::numeric_limits<double>::infinity();
    int k = 0;
    v[0] = 0;
    z[0] = -inf;
    z[1] = inf;
    for (int q = 1; q < n; ++q) {
        const double fq = double(f[q]) + double(q) * double(q);
        double s;
        for (;;) {
            const double p = double(v[k]);
            s = (fq - (double(f[v[k]]) + p * p)) / (2.0 * double(q) - 2.0 * p);
            if (s > z[k])
                break;
            --k;  // z[0] is -infinity, so k never drops below 0
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = inf;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < double(q))
            ++k;
        const double t = double(q - v[k]);
        d[q] = float(t * t + double(f[v[k]]));
    }
}

void IntImage::distanceTransform(std::vector<float>& out, bool inside, int threshold, const std::atomic<bool>* stop)
{
    TW_CHECK(getPixelFormat() == INT_IMG_RGBA || getPixelFormat() == INT_IMG_MONO);
    const int w = std::max(width, 0);
    const int h = std::max(height, 0);
    const size_t count = size_t(w) * size_t(h);
    if (out.size() != count)
        out.resize(count);
    if (count == 0)
        return;

    const int side = std::max(w, h);
    const float INF = float(double(side) * double(side) + 1.0);
    const float shapeValue = inside ? INF : 0.0f;
    const float otherValue = inside ? 0.0f : INF;
    const int spp = bytesPerPixel;
    const int channel = pixelFormat == INT_IMG_RGBA ? 3 : 0;
    if (!data) {
        // No samples (an unknown depth): no pixel belongs to the shape.
        std::fill(out.begin(), out.end(), otherValue);
        return;
    }
    if (bitDepth == INT_IMG_16) {
        const uint16_t* s = data16();
        for (size_t i = 0; i < count; ++i)
            out[i] = int(s[i * spp + channel]) >= threshold ? shapeValue : otherValue;
    } else {
        const uint8_t* s = data8();
        for (size_t i = 0; i < count; ++i)
            out[i] = int(s[i * spp + channel]) >= threshold ? shapeValue : otherValue;
    }

    std::vector<float> fin(static_cast<size_t>(side));
    std::vector<float> fout(static_cast<size_t>(side));
    std::vector<int> v(static_cast<size_t>(side));
    std::vector<double> z(static_cast<size_t>(side) + 1);
    // Columns are gathered a block at a time so that the strided reads and writes touch each
    // cache line once.
    constexpr int BLOCK = 16;
    std::vector<float> columns(size_t(BLOCK) * size_t(h));
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    for (int x0 = 0; x0 < w; x0 += BLOCK) {
        if (stopped())
            return;
        const int nb = std::min(BLOCK, w - x0);
        for (int y = 0; y < h; ++y) {
            const float* row = out.data() + size_t(y) * w + x0;
            for (int b = 0; b < nb; ++b)
                columns[size_t(b) * h + y] = row[b];
        }
        for (int b = 0; b < nb; ++b) {
            float* column = columns.data() + size_t(b) * h;
            distanceTransform1D(column, fout.data(), h, v.data(), z.data());
            std::copy(fout.begin(), fout.begin() + h, column);
        }
        for (int y = 0; y < h; ++y) {
            float* row = out.data() + size_t(y) * w + x0;
            for (int b = 0; b < nb; ++b)
                row[b] = columns[size_t(b) * h + y];
        }
    }
    for (int y = 0; y < h; ++y) {
        if (y % BLOCK == 0 && stopped())
            return;
        float* row = out.data() + size_t(y) * w;
        std::copy(row, row + w, fin.begin());
        distanceTransform1D(fin.data(), row, w, v.data(), z.data());
    }
}

// ---- Outline ----

void IntImage::addOutline(const ColorRGBAd& colour)
{
    if (bytesPerPixel != 4 || !data)
        return;
    if (bitDepth == INT_IMG_8 && width > 0 && height > 0) {
        // Every outline pixel is transparent, and over a transparent pixel the result does not
        // depend on what it held: one blended pixel serves them all.
        IntImage one(1, 1, pixelFormat, bitDepth), blended(1, 1, pixelFormat, bitDepth);
        if (!one.data || !blended.data)
            return;
        one.setPixelColor(0, 0, colour);
        if (one.data[3] == 0)
            return;  // a clear colour leaves every pixel as it was
        std::memset(blended.data, 0, 4);
        blended.drawImage(one, 0, 0, BLEND_NORMAL);
        uint8_t value[4];
        std::memcpy(value, blended.data, 4);
        // Edges are found from the original alphas before any is written.
        std::vector<uint8_t> edge(size_t(width) * size_t(height));
        const size_t stride = size_t(width) * 4;
        const uint8_t* px = data;
        uint8_t* mark = edge.data();
        const int w = width, h = height;
        parallelFor(
            0, h,
            [=](int y) {
                const uint8_t* a = px + size_t(y) * stride + 3;
                const uint8_t* up = y > 0 ? a - stride : nullptr;
                const uint8_t* down = y + 1 < h ? a + stride : nullptr;
                uint8_t* m = mark + size_t(y) * size_t(w);
                for (int x = 0; x < w; ++x) {
                    const size_t i = size_t(x) * 4;
                    m[x] = a[i] == 0 && ((x > 0 && a[i - 4] != 0) || (x + 1 < w && a[i + 4] != 0) ||
                                         (up && up[i] != 0) || (down && down[i] != 0));
                }
            },
            parallelRowGrain(w));
        uint8_t* out = data;
        parallelFor(
            0, h,
            [=](int y) {
                const uint8_t* m = mark + size_t(y) * size_t(w);
                uint8_t* p = out + size_t(y) * stride;
                for (int x = 0; x < w; ++x)
                    if (m[x])
                        std::memcpy(p + size_t(x) * 4, value, 4);
            },
            parallelRowGrain(w));
        return;
    }
    IntImage edge(width, height, pixelFormat, bitDepth);
    if (!edge.data)
        return;
    edge.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    const bool deep = bitDepth == INT_IMG_16;
    // Alpha of a pixel in the image's own layout (16-bit images by their alpha word).
    auto alpha = [&](int x, int y) -> unsigned {
        const size_t i = sampleIndex(x, y) + 3;
        return deep ? data16()[i] : data8()[i];
    };
    parallelFor(0, height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            if (alpha(x, y) != 0)
                continue;
            const bool touches = (x > 0 && alpha(x - 1, y) != 0) || (x + 1 < width && alpha(x + 1, y) != 0) ||
                                 (y > 0 && alpha(x, y - 1) != 0) || (y + 1 < height && alpha(x, y + 1) != 0);
            if (touches)
                edge.setPixelColor(x, y, colour);
        }
    });
    drawImage(edge, 0, 0, BLEND_NORMAL);
}
