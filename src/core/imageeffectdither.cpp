/*
 * Implements the noise and dither effects, each writing in place and only on an enabled 8-bit RGBA
 * image. Noise walks the content rows and hashes each opaque pixel's position, offset by the
 * effect's stack index, to decide whether it is hit and which colour it takes. Dither either makes
 * a 50/50 hash choice per pixel or tiles a pattern whose per-cell alpha chooses between the first
 * and second colour. The custom style changes nothing until setCustomImage has stored a pattern.
 */
#include "core/imageeffectdither.h"
#include "core/effecttype.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/effectbounds.h"
#include "core/effectcolor.h"

namespace {

void setRgb(uint8_t* p, const float c[3])
{
    p[0] = truncToByte(c[0]);
    p[1] = truncToByte(c[1]);
    p[2] = truncToByte(c[2]);
}

// Non-negative remainder: pixels left of or above relative content use the cells that continue
// the pattern leftward and upward.
int64_t wrapIndex(int64_t v, int64_t size)
{
    // C++ % keeps the sign of v, so -1 % 4 is -1, which becomes 3. Callers pass a size of at least
    // 1.
    const int64_t r = v % size;
    return r < 0 ? r + size : r;
}

}  // namespace

// ---- Noise ----

ImageEffectNoise::ImageEffectNoise(bool enabled) : ImageEffect(enabled)
{
    // The default list holds opaque black.
    colors.append(TWRGBColor(0.0f, 0.0f, 0.0f, 255.0f));
}

const char* ImageEffectNoise::displayName() const
{
    return "Noise";
}

int ImageEffectNoise::typeId() const
{
    return EFFECT_TYPE_NOISE;
}

ImageEffect* ImageEffectNoise::clone() const
{
    auto* copy = new ImageEffectNoise(enabled);
    copyBaseTo(*copy);
    copy->density = density;
    copy->colors = colors;
    copy->mix = mix;
    return copy;
}

void ImageEffectNoise::setMix(float value)
{
    mix = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

void ImageEffectNoise::applyPixels(IntImage* img, int effectIndex, int, int, const MatrixOld*)
{
    if (!enabled || !isRgba8(img))
        return;
    const int w = img->getWidth(), h = img->getHeight();
    const int n = colors.count();
    // Gives each place in the stack its own hash range: a 100 x 50 image at index 2 starts at
    // 10000. The product wraps modulo 2^32 rather than overflowing.
    const uint32_t base = uint32_t(h) * uint32_t(w) * uint32_t(effectIndex);
    // Density 0.2 gives a threshold of 0.04.
    const float threshold = density * density;
    const float keep = 1.0f - mix;
    forEachContentRow(img, [&](uint8_t* row, int i, int x0, int run) {
        for (int j = x0; j < x0 + run; ++j) {
            // row points at column x0, so column j sits j - x0 pixels in.
            uint8_t* p = row + size_t(j - x0) * 4;
            if (p[3] == 0)
                continue;
            const float hit = effectHashNoise(base + 2939u * uint32_t(i) + uint32_t(j));
            if (hit > threshold)
                continue;
            // Without colours, the alpha of a hit pixel is replaced, not scaled. Mix 1 cuts a
            // hole, and mix 0 makes it fully opaque.
            if (n == 0) {
                p[3] = truncToByte(keep * 255.0f);
                continue;
            }
            int k = 0;
            if (n > 1) {
                // Index 0 takes both the 0 and the n slot, so it is twice as likely.
                const float pick = effectHashNoise(2939u * (base + uint32_t(i)) + 2u * uint32_t(j)) * float(n + 1);
                k = truncToInt(pick, 0, n) % n;
            }
            const TWRGBColor& c = *colors.at(k);
            // The colour channels are on the 0..255 scale, so this blends like for like. Alpha is
            // left unchanged.
            p[0] = truncToByte(float(p[0]) * keep + mix * c.r);
            p[1] = truncToByte(float(p[1]) * keep + mix * c.g);
            p[2] = truncToByte(float(p[2]) * keep + mix * c.b);
        }
    });
}

// ---- Dither ----

ImageEffectDither::ImageEffectDither(bool enabled) : ImageEffect(enabled) {}

const char* ImageEffectDither::displayName() const
{
    return "Dither";
}

int ImageEffectDither::typeId() const
{
    return EFFECT_TYPE_DITHER;
}

ImageEffect* ImageEffectDither::clone() const
{
    auto* copy = new ImageEffectDither(enabled);
    copyBaseTo(*copy);
    copy->style = style;
    copy->isRelative = isRelative;
    copy->colors = colors;
    copy->customPattern = customPattern;
    return copy;
}

void ImageEffectDither::setCustomImage(const IntImage& src)
{
    const int w = src.getWidth(), h = src.getHeight();
    // The size product is taken in int64 so that two large ints cannot overflow before the limit
    // test.
    if (!src.hasData() || w < 1 || h < 1 || int64_t(w) * int64_t(h) > MAX_PATTERN_PIXELS) {
        customPattern = IntImage();
        return;
    }
    IntImage pattern(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    // An allocation that fails leaves no pattern rather than a partial one.
    if (!pattern.hasData()) {
        customPattern = IntImage();
        return;
    }
    // A source with three or fewer channels has its luma used as the cell alpha instead.
    const bool hasAlpha = src.getBytesPerPixel() > 3;
    uint8_t* out = pattern.data8();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, out += 4) {
            uint8_t s[4];
            src.getPixel8(x, y, s);
            out[0] = out[1] = out[2] = 0;
            out[3] = hasAlpha ? s[3] : truncToByte(luma(s[0], s[1], s[2]));
        }
    customPattern = std::move(pattern);
}

IntImage ImageEffectDither::builtInPattern(int style)
{
    int w = 0, h = 0;
    // Opaque cells as (column, row) pairs; the 63 % and 75 % patterns invert them.
    static const int cells25[][2] = {{2, 0}, {0, 1}};
    static const int cells37[][2] = {{0, 0}, {2, 0}, {1, 1}, {0, 2}, {2, 2}, {3, 3}};
    static const int cells50[][2] = {{0, 0}, {1, 1}};
    const int(*cells)[2] = nullptr;
    int count = 0;
    bool invert = false;
    // Coverage worked out: 2 of 8 cells is 25 % (inverted, 75 %); 6 of 16 is 37.5 % (inverted,
    // 62.5 %); 2 of 4 is 50 %.
    switch (style) {
    case DITHER_STYLE_25:
    case DITHER_STYLE_75: w = 4, h = 2, cells = cells25, count = 2, invert = style == DITHER_STYLE_75; break;
    case DITHER_STYLE_37:
    case DITHER_STYLE_63: w = 4, h = 4, cells = cells37, count = 6, invert = style == DITHER_STYLE_63; break;
    case DITHER_STYLE_50: w = 2, h = 2, cells = cells50, count = 2; break;
    default: return IntImage();
    }
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    // Zeroing first leaves RGB at 0 and every cell transparent until its alpha is written below.
    std::memset(img.data8(), 0, img.byteCount());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool opaque = false;
            for (int c = 0; c < count; ++c)
                opaque = opaque || (cells[c][0] == x && cells[c][1] == y);
            img.data8()[img.sampleIndex(x, y) + 3] = (opaque != invert) ? 255 : 0;
        }
    return img;
}

void ImageEffectDither::applyPixels(IntImage* img, int, int, int, const MatrixOld*)
{
    if (!enabled || !isRgba8(img))
        return;
    const int w = img->getWidth(), h = img->getHeight();
    const int n = colors.count();
    const bool hasC1 = n >= 1, hasC2 = n >= 2;
    float c1[3] = {0, 0, 0}, c2[3] = {0, 0, 0};
    if (hasC1)
        c1[0] = colors.at(0)->r, c1[1] = colors.at(0)->g, c1[2] = colors.at(0)->b;
    if (hasC2)
        c2[0] = colors.at(1)->r, c2[1] = colors.at(1)->g, c2[2] = colors.at(1)->b;
    uint8_t* data = img->data8();

    // The origin becomes the top-left of the bounding box of non-transparent pixels. With content
    // starting at column 5, column 5 reads tile column 0. An empty image keeps (w, h), which only
    // shifts the phase.
    int64_t ox = 0, oy = 0;
    if (isRelative) {
        ox = w, oy = h;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                if (data[(size_t(i) * w + j) * 4 + 3] != 0) {
                    ox = std::min<int64_t>(ox, j);
                    oy = std::min<int64_t>(oy, i);
                }
    }

    // The hash key has no effect index, so two random dithers in one stack choose the same pixels.
    if (style == DITHER_STYLE_RANDOM) {
        forEachContentRow(img, [&](uint8_t* row, int i, int x0, int run) {
            for (int j = x0; j < x0 + run; ++j) {
                uint8_t* p = row + size_t(j - x0) * 4;
                if (p[3] == 0)
                    continue;
                if (effectHashNoise(2939u * uint32_t(i) + uint32_t(j)) > 0.5f) {
                    if (hasC1)
                        setRgb(p, c1);
                    else
                        p[3] = 0;
                } else if (hasC2) {
                    setRgb(p, c2);
                }
            }
        });
        return;
    }

    IntImage builtIn;
    const IntImage* pattern = nullptr;
    // Any other style, including DITHER_STYLE_CHOOSE_FILE, leaves pattern null and returns without
    // change.
    if (style >= DITHER_STYLE_25 && style <= DITHER_STYLE_75) {
        builtIn = builtInPattern(style);
        pattern = &builtIn;
    } else if (style == DITHER_STYLE_CUSTOM) {
        pattern = &customPattern;
    }
    if (!pattern || !pattern->hasData() || pattern->getWidth() < 1 || pattern->getHeight() < 1)
        return;
    const int pw = pattern->getWidth(), ph = pattern->getHeight();
    const uint8_t* cells = pattern->data8();

    // Every pixel is visited, including transparent ones. Those keep alpha 0, but may have their
    // RGB rewritten by the partial and full branches.
    for (int i = 0; i < h; ++i) {
        const int64_t py = wrapIndex(int64_t(i) - oy, ph);
        for (int j = 0; j < w; ++j) {
            uint8_t* p = data + (size_t(i) * w + j) * 4;
            const int64_t px = wrapIndex(int64_t(j) - ox, pw);
            const float a = float(cells[(size_t(py) * pw + size_t(px)) * 4 + 3] * (1.0 / 255.0));
            const uint8_t alpha = p[3];
            // A clear cell recolours to the first colour or cuts a hole. A partial cell at a = 0.5
            // with two colours gives their midpoint. With one colour it mixes the pixel with that
            // colour, and with none it halves alpha. A full cell takes the second colour, or
            // leaves the pixel as it is.
            if (alpha != 0 && a == 0.0f) {
                if (hasC1)
                    setRgb(p, c1);
                else
                    p[3] = 0;
            } else if (a != 1.0f) {
                const float rest = 1.0f - a;
                if (hasC2) {
                    for (int k = 0; k < 3; ++k)
                        p[k] = truncToByte(c2[k] * a + c1[k] * rest);
                } else if (hasC1) {
                    for (int k = 0; k < 3; ++k)
                        p[k] = truncToByte(float(p[k]) * a + c1[k] * rest);
                } else if (alpha != 0) {
                    p[3] = truncToByte(float(alpha) * a);
                }
            } else if (hasC2) {
                setRgb(p, c2);
            }
        }
    }
}
