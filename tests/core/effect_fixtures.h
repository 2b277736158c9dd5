#pragma once
// Small image fixtures and pixel helpers shared by the effect tests.

#include <cstdint>
#include <random>
#include <vector>

#include "tarrowind_std_core/graphics/intimage.h"

namespace fx {

// An 8-bit RGBA image filled with one pixel value.
inline IntImage filled(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t px[4] = {r, g, b, a};
            img.setPixel8(x, y, px);
        }
    return img;
}

inline uint8_t* px(IntImage& img, int x, int y)
{
    return img.data8() + img.sampleIndex(x, y);
}

inline void set(IntImage& img, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    uint8_t* p = px(img, x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

inline int alpha(const IntImage& img, int x, int y)
{
    return img.data8()[img.sampleIndex(x, y) + 3];
}

inline bool sameBytes(const IntImage& a, const IntImage& b)
{
    if (a.width != b.width || a.height != b.height || a.byteCount() != b.byteCount())
        return false;
    for (size_t i = 0; i < a.byteCount(); ++i)
        if (a.data8()[i] != b.data8()[i])
            return false;
    return true;
}

// Random colours; each pixel's alpha drawn from the given values.
inline IntImage randomImage(int w, int h, std::mt19937& rng, const std::vector<uint8_t>& alphas)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<size_t> pick(0, alphas.size() - 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            set(img, x, y, uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), alphas[pick(rng)]);
    return img;
}

// Random blobs: a few opaque discs with a semi-transparent rim on a transparent image.
inline IntImage blobImage(int w, int h, std::mt19937& rng)
{
    IntImage img = filled(w, h, 20, 40, 60, 0);
    std::uniform_int_distribution<int> cx(0, w - 1), cy(0, h - 1), rad(0, 3);
    for (int n = 0; n < 3; ++n) {
        const int x0 = cx(rng), y0 = cy(rng), r = rad(rng);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int d2 = (x - x0) * (x - x0) + (y - y0) * (y - y0);
                if (d2 <= r * r)
                    set(img, x, y, 200, 100, 50, 255);
                else if (d2 <= (r + 1) * (r + 1) && alpha(img, x, y) == 0)
                    set(img, x, y, 200, 100, 50, 90);
            }
    }
    return img;
}

// Squared distance from every pixel to the nearest pixel of the other kind (member(a) true for
// the shape), by brute force; 0 on the shape's own side; -1 when there is no pixel of the
// other kind.
template <typename Member>
std::vector<long> bruteDistance(const IntImage& img, Member member, bool inside)
{
    const int w = img.width, h = img.height;
    std::vector<long> out(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = member(alpha(img, x, y));
            if (in == inside) {
                long best = -1;
                for (int v = 0; v < h; ++v)
                    for (int u = 0; u < w; ++u)
                        if (member(alpha(img, u, v)) != inside) {
                            const long d = long(u - x) * (u - x) + long(v - y) * (v - y);
                            if (best < 0 || d < best)
                                best = d;
                        }
                out[size_t(y) * w + x] = best;
            }
        }
    return out;
}

// The small and edge-case layers every effect must survive: empty, single pixels, flat,
// single rows and columns.
struct DegenerateFixture {
    const char* name;
    IntImage img;
    bool empty;  // no pixel with alpha above 0
};

inline std::vector<DegenerateFixture> degenerateFixtures(std::mt19937& rng)
{
    std::vector<DegenerateFixture> out;
    out.push_back({"0x0", IntImage(0, 0, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8), true});
    out.push_back({"1x1 clear", filled(1, 1, 1, 2, 3, 0), true});
    out.push_back({"1x1 opaque", filled(1, 1, 1, 2, 3, 255), false});
    out.push_back({"1x1 half", filled(1, 1, 1, 2, 3, 128), false});
    out.push_back({"5x5 clear", filled(5, 5, 1, 2, 3, 0), true});
    out.push_back({"5x5 opaque", filled(5, 5, 1, 2, 3, 255), false});
    out.push_back({"1x7", randomImage(1, 7, rng, {0, 255}), false});
    out.push_back({"7x1", randomImage(7, 1, rng, {0, 90, 255}), false});
    return out;
}

}  // namespace fx
