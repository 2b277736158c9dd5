// Area operations of the painting tools: rectangles, soft elliptic dabs and flood fill.

#include "tarrowind_std_core/data/twcheck.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int64_t clampFill64(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Truncation toward zero that stays defined for huge or not-a-number values.
int64_t truncSafe(float v)
{
    // Not-a-number would make the integer conversion undefined, so it maps to 0.
    if (std::isnan(v))
        return 0;
    // Clamping to plus or minus 2^40 keeps the conversion in range. Such values still lie far
    // outside any image, so the bounds tests in drawDab give the same answer.
    const float lim = float(int64_t(1) << 40);
    return int64_t(v < -lim ? -lim : (v > lim ? lim : v));
}

// Scales a 0..1 component to a byte by truncation. For example, 0.5 gives 127.5 and is stored as
// 127; negative or not-a-number gives 0, and 1.0 or more gives 255.
uint8_t fillColourByte(double c)
{
    double v = c * 255.0;
    // The negated comparison also catches not-a-number.
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return uint8_t(int(v));
}

}  // namespace

void IntImage::fillRect(int x, int y, int w, int h, const ColorRGBAd& colour, int drawMode)
{
    // Unknown modes draw nothing.
    if (drawMode != DRAW_MODE_NORMAL && drawMode != DRAW_MODE_ERASE && drawMode != DRAW_MODE_COLOR_ONLY)
        return;
    // Ends are computed in 64 bits so x + w cannot overflow. For example, x = -3 and w = 10 on a
    // width-5 image cover columns 0..4. A negative w leaves x1 <= x0 and paints nothing.
    const int64_t x0 = clampFill64(x, 0, width), x1 = clampFill64(int64_t(x) + w, 0, width);
    const int64_t y0 = clampFill64(y, 0, height), y1 = clampFill64(int64_t(y) + h, 0, height);
    const ColorRGBAd clear{0.0, 0.0, 0.0, 0.0};
    for (int64_t row = y0; row < y1; ++row) {
        for (int64_t col = x0; col < x1; ++col) {
            // Erase writes fully transparent pixels; COLOR_ONLY goes through setPixelColorOnly.
            if (drawMode == DRAW_MODE_NORMAL)
                setPixelColor(int32_t(col), int32_t(row), colour);
            else if (drawMode == DRAW_MODE_ERASE)
                setPixelColor(int32_t(col), int32_t(row), clear);
            else
                setPixelColorOnly(int32_t(col), int32_t(row), colour);
        }
    }
}

void IntImage::drawDab(int x, int y, const ColorRGBAd& colour, float radius, float radiusY, float hardness,
                       int drawMode)
{
    if (!data)
        return;
    // Pixels within inner get the full colour alpha. Hardness 1 makes a hard-edged ellipse.
    const float inner = radius * hardness;
    // The squared ratio scales vertical distance so the ellipse maps onto a circle of the given
    // radius. With radius 10 and radiusY 5, aspect is 4, so dy = 5 counts as distance 10.
    const float ratio = radius / radiusY;
    const float aspect = ratio * ratio;
    const float fx = float(x), fy = float(y);
    // The whole bounding box lies outside the image.
    if (truncSafe(fx - radius) >= width || truncSafe(fx + radius) < 0 || truncSafe(fy - radiusY) >= height ||
        truncSafe(fy + radiusY) < 0)
        return;
    // These bounds are inclusive, hence the clamp to width - 1.
    const int64_t x0 = clampFill64(truncSafe(fx - radius), 0, width - 1);
    const int64_t x1 = clampFill64(truncSafe(fx + radius), 0, width - 1);
    const int64_t y0 = clampFill64(truncSafe(fy - radiusY), 0, height - 1);
    const int64_t y1 = clampFill64(truncSafe(fy + radiusY), 0, height - 1);

    int mode = drawMode;
    // Layouts other than 4 bytes per pixel skip erasing and treat COLOR_ONLY as normal painting.
    if (bytesPerPixel != 4) {
        if (mode == DRAW_MODE_ERASE)
            return;
        if (mode == DRAW_MODE_COLOR_ONLY)
            mode = DRAW_MODE_NORMAL;
    }
    if (mode != DRAW_MODE_NORMAL && mode != DRAW_MODE_ERASE && mode != DRAW_MODE_COLOR_ONLY)
        return;

    const float ca = float(colour.a);
    const float inner2 = inner * inner;
    const float radius2 = radius * radius;
    const float falloff = radius - inner;
    // Linear fall-off between the inner and the outer radius, never negative.
    auto coverage = [&](float d2) {
        // With radius 10 and hardness 0.5, inner is 5 and falloff is 5, so a distance of 7.5 gives
        // k = 0.5. Callers only reach this between inner2 and radius2.
        float k = 1.0f - (std::sqrt(d2) - inner) / falloff;
        return k > 0.0f ? k : 0.0f;
    };

    // Rows run in parallel; each task reads and writes only its own row.
    parallelFor(int(y0), int(y1) + 1, [&](int row) {
        const float dy = fy - float(row);
        // The row through the centre needs no aspect: a zero radiusY would make it 0 x infinity.
        const float rowTerm = dy == 0.0f ? 0.0f : dy * dy * aspect;
        for (int64_t i = x0; i <= x1; ++i) {
            uint16_t p[4];
            getPixel16(int32_t(i), row, p);
            const float dx = fx - float(i);
            const float d2 = rowTerm + dx * dx;
            // Erasing sets alpha to colour.a inside inner. In the fall-off band it mixes colour.a
            // with the old alpha by k. Outside radius the pixel is left untouched.
            if (mode == DRAW_MODE_ERASE) {
                if (d2 <= inner2) {
                    p[3] = uint16_t(int(ca));
                } else if (d2 <= radius2) {
                    const float k = coverage(d2);
                    const double a = double(k * ca) + double(1.0f - k) * double(p[3]);
                    p[3] = uint16_t(int(a));
                } else {
                    continue;
                }
            } else {
                // COLOR_ONLY leaves fully transparent pixels untouched.
                if (mode == DRAW_MODE_COLOR_ONLY && p[3] == 0)
                    continue;
                float alpha;
                if (d2 <= inner2)
                    alpha = ca;
                else if (d2 > radius2)
                    alpha = 0.0f;
                else
                    alpha = coverage(d2) * ca;
                // Pixels beyond radius still pass through the blend, with alpha 0.
                blendNormal16(p, ColorRGBAd{colour.r, colour.g, colour.b, double(alpha)});
            }
            setPixel16(int32_t(i), row, p);
        }
    });
}

void IntImage::floodFill(int x, int y, const ColorRGBAd& colour, IntRect* changed)
{
    if (changed)
        *changed = IntRect{};
    // Pixels are read and written as four bytes, so only 8-bit RGBA is accepted.
    TW_CHECK(getPixelFormat() == IntImage::INT_IMG_RGBA && getBitDepth() == IntImage::INT_IMG_8);
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    const uint8_t f[4] = {fillColourByte(colour.r), fillColourByte(colour.g), fillColourByte(colour.b),
                          fillColourByte(colour.a)};
    uint8_t* px = data;
    const size_t seedIndex = sampleIndex(x, y);
    uint8_t s[4];
    std::copy(px + seedIndex, px + seedIndex + 4, s);
    // If the seed already matched the fill, painted pixels would keep matching and the fill would
    // never end.
    if ((s[3] == 0 && f[3] == 0) || std::equal(s, s + 4, f))
        return;
    auto matches = [&](const uint8_t* p) {
        // A transparent seed matches every fully transparent pixel, whatever its RGB.
        return (s[3] == 0 && p[3] == 0) || (p[0] == s[0] && p[1] == s[1] && p[2] == s[2] && p[3] == s[3]);
    };
    auto paint = [&](uint8_t* p) { std::copy(f, f + 4, p); };

    // An explicit stack of pixel indices: a painted pixel never matches again, so each pixel is
    // pushed at most once and the stack never exceeds the image.
    std::vector<int32_t> stack;
    stack.push_back(y * width + x);
    paint(px + seedIndex);
    int32_t minX = x, maxX = x, minY = y, maxY = y;
    while (!stack.empty()) {
        const int32_t index = stack.back();
        stack.pop_back();
        // Decodes the y * width + x index built at each push.
        const int32_t cx = index % width, cy = index / width;
        minX = std::min(minX, cx), maxX = std::max(maxX, cx);
        minY = std::min(minY, cy), maxY = std::max(maxY, cy);
        const int32_t nx[4] = {cx, cx, cx - 1, cx + 1};
        const int32_t ny[4] = {cy - 1, cy + 1, cy, cy};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width || ny[k] >= height)
                continue;
            uint8_t* p = px + sampleIndex(nx[k], ny[k]);
            if (!matches(p))
                continue;
            // Painting at push time, not pop, stops a pixel from being pushed twice.
            paint(p);
            stack.push_back(ny[k] * width + nx[k]);
        }
    }
    // The rectangle bounds every painted pixel. Early returns leave it empty.
    if (changed)
        *changed = IntRect{minX, minY, maxX - minX + 1, maxY - minY + 1};
}
