/*
 * Core of IntImage: one malloc'd buffer of width x height x bytesPerPixel samples, one byte each
 * at 8 bits or a native uint16 each at 16 bits, with no row padding. init is the only place that
 * allocates and release the only place that frees; the constructors and assignments go through
 * them or hand the pointer over. The pixel accessors convert between depths by multiplying by 257
 * or keeping the high byte. Whole-image operations hand rows to parallelFor, and copyRegion and
 * paste copy rows as bytes when both images share a sample layout, otherwise converting each pixel
 * through getPixel16 and setPixel16.
 */
#include "tarrowind_std_core/graphics/intimage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "tarrowind_std_core/data/twparallel.h"

// 16-bit samples are stored little-endian; the buffer is used as native uint16 words.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "16-bit samples assume a little-endian host");

namespace {

// Only these two depths get a buffer; init treats any other depth as an image without one.
bool validDepth(int32_t depth)
{
    return depth == IntImage::INT_IMG_8 || depth == IntImage::INT_IMG_16;
}

// Samples per pixel, which is also bytesPerPixel at either depth: RGBA 4, MONO 1, everything else
// 3.
int32_t samplesPerPixel(int32_t format)
{
    if (format == IntImage::INT_IMG_RGBA)
        return 4;
    if (format == IntImage::INT_IMG_MONO)
        return 1;
    return 3;  // RGB, and every unknown format is laid out as RGB
}

// truncate(c x max) for a colour component expected in 0..1; out-of-range input saturates
// instead of wrapping.
template <typename T>
T componentSample(double c, double maxValue)
{
    // Example: c = 0.5 at 8 bits gives 127.5, truncated to 127.
    const double v = c * maxValue;
    // The negated comparison also sends NaN to 0, because every comparison with NaN is false.
    if (!(v > 0.0))
        return 0;
    // Example: c = 1.2 gives 306 at 8 bits, which is stored as 255.
    if (v >= maxValue)
        return T(maxValue);
    return T(v);
}

template <typename T>
void colorSamples(const ColorRGBAd& c, T out[4], double maxValue)
{
    out[0] = componentSample<T>(c.r, maxValue);
    out[1] = componentSample<T>(c.g, maxValue);
    out[2] = componentSample<T>(c.b, maxValue);
    out[3] = componentSample<T>(c.a, maxValue);
}

}  // namespace

// ---- life cycle ----

IntImage::IntImage(int32_t w, int32_t h, int32_t format, int32_t depth)
{
    init(w, h, format, depth);
}

// If init refuses the size or the allocation fails, data stays null and copySamplesFrom does
// nothing, so the copy is an empty image rather than a partial one.
IntImage::IntImage(const IntImage& other)
{
    init(other.width, other.height, other.pixelFormat, other.bitDepth);
    copySamplesFrom(other, false);
}

// Takes over the buffer; the source keeps its format and depth but loses its pointer and size, so
// its destructor frees nothing.
IntImage::IntImage(IntImage&& other) noexcept
    : width(other.width), height(other.height), bytesPerPixel(other.bytesPerPixel), colorChannels(other.colorChannels),
      data(other.data), bitDepth(other.bitDepth), pixelFormat(other.pixelFormat)
{
    other.data = nullptr;
    other.width = 0;
    other.height = 0;
}

IntImage::~IntImage()
{
    release();
}

// Example: 32768 x 32768 is exactly 2^30 pixels, so it passes the first test; as RGBA it needs
// 2^32 samples and is refused, while MONO is allowed.
bool IntImage::sizeAllowed(int32_t w, int32_t h, int32_t format)
{
    if (w < 1 || h < 1)
        return true;  // no buffer at all
    // Each factor is below 2^31, so the 64-bit products cannot overflow before the comparison.
    const int64_t pixels = int64_t(w) * int64_t(h);
    if (pixels > MAX_SAMPLES)
        return false;
    return pixels * samplesPerPixel(format) <= MAX_SAMPLES;
}

bool IntImage::init(int32_t w, int32_t h, int32_t format, int32_t depth)
{
    // The old buffer is freed before the new size is checked, so a refused request still leaves
    // the image empty.
    release();
    width = w;
    height = h;
    pixelFormat = format;
    bitDepth = depth;
    // Format and depth fields are set before any check, so an image left without a buffer still
    // reports the requested layout.
    bytesPerPixel = samplesPerPixel(format);
    colorChannels = format == INT_IMG_MONO ? 1 : 3;
    data = nullptr;
    // An unknown depth keeps the requested width and height but no buffer; sampleCount and
    // byteCount are 0 in that case.
    if (w < 1 || h < 1 || !validDepth(depth))
        return true;
    if (!sizeAllowed(w, h, format)) {
        width = 0;
        height = 0;
        return false;
    }
    // At most 2^30 samples times 2 bytes, so the product fits size_t on any host with a 32-bit or
    // wider size_t.
    const size_t bytes = size_t(w) * size_t(h) * size_t(bytesPerPixel) * (depth == INT_IMG_16 ? 2 : 1);
    data = static_cast<uint8_t*>(std::malloc(bytes));
    if (!data) {
        width = 0;
        height = 0;
        return false;
    }
    return true;
}

void IntImage::release()
{
    std::free(data);
    data = nullptr;
    width = 0;
    height = 0;
}

size_t IntImage::sampleCount() const
{
    if (!data)
        return 0;
    return size_t(width) * size_t(height) * size_t(bytesPerPixel);
}

size_t IntImage::byteCount() const
{
    return sampleCount() * (bitDepth == INT_IMG_16 ? 2 : 1);
}

void IntImage::copySamplesFrom(const IntImage& other, bool parallelRows)
{
    // Either side may lack a buffer after a failed init; nothing is copied then.
    if (!data || !other.data)
        return;
    if (!parallelRows) {
        // Relies on the caller having given this image the same geometry as other, so byteCount
        // covers both buffers.
        std::memcpy(data, other.data, byteCount());
        return;
    }
    // Each task copies one whole row; rows are disjoint, so no two tasks write the same bytes.
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel) * (bitDepth == INT_IMG_16 ? 2 : 1);
    uint8_t* dst = data;
    const uint8_t* src = other.data;
    parallelFor(
        0, height, [=](int y) { std::memcpy(dst + size_t(y) * rowBytes, src + size_t(y) * rowBytes, rowBytes); },
        parallelRowGrain(width));
}

IntImage& IntImage::operator=(const IntImage& other)
{
    if (this == &other)
        return *this;
    // A matching geometry reuses the existing buffer and only overwrites its samples.
    if (width != other.width || height != other.height || bitDepth != other.bitDepth ||
        pixelFormat != other.pixelFormat)
        init(other.width, other.height, other.pixelFormat, other.bitDepth);
    copySamplesFrom(other, false);
    return *this;
}

IntImage& IntImage::operator=(IntImage&& other) noexcept
{
    if (this == &other)
        return *this;
    // Frees this image's buffer before taking other's, which is why self-move is checked first.
    release();
    width = other.width;
    height = other.height;
    bytesPerPixel = other.bytesPerPixel;
    colorChannels = other.colorChannels;
    data = other.data;
    bitDepth = other.bitDepth;
    pixelFormat = other.pixelFormat;
    other.data = nullptr;
    other.width = 0;
    other.height = 0;
    return *this;
}

void IntImage::assign(const IntImage& other)
{
    if (this == &other)
        return;
    if (width != other.width || height != other.height || bitDepth != other.bitDepth ||
        pixelFormat != other.pixelFormat)
        init(other.width, other.height, other.pixelFormat, other.bitDepth);
    copySamplesFrom(other, true);
}

bool IntImage::setSize(int32_t w, int32_t h)
{
    // An unchanged size keeps the buffer and its contents.
    if (w == width && h == height)
        return true;
    return init(w, h, pixelFormat, bitDepth);
}

bool IntImage::reset(int32_t w, int32_t h, int32_t format, int32_t depth)
{
    if (w == width && h == height && format == pixelFormat && depth == bitDepth)
        return true;
    return init(w, h, format, depth);
}

// ---- pixel access ----

void IntImage::getPixel8(int32_t x, int32_t y, uint8_t out[4]) const
{
    const size_t i = sampleIndex(x, y);
    // 16-bit samples are reduced by their high byte, e.g. 0x12AB becomes 0x12. Any other depth
    // reads as all zeros.
    if (bitDepth == INT_IMG_8) {
        const uint8_t* p = data + i;
        if (bytesPerPixel == 4) {
            out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
        } else if (bytesPerPixel == 3) {
            out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
        } else {
            out[0] = out[1] = out[2] = p[0];
            out[3] = 255;
        }
    } else if (bitDepth == INT_IMG_16) {
        const uint16_t* p = data16() + i;
        if (bytesPerPixel == 4) {
            out[0] = uint8_t(p[0] >> 8), out[1] = uint8_t(p[1] >> 8), out[2] = uint8_t(p[2] >> 8);
            out[3] = uint8_t(p[3] >> 8);
        } else if (bytesPerPixel == 3) {
            out[0] = uint8_t(p[0] >> 8), out[1] = uint8_t(p[1] >> 8), out[2] = uint8_t(p[2] >> 8);
            out[3] = 255;
        } else {
            out[0] = out[1] = out[2] = uint8_t(p[0] >> 8);
            out[3] = 255;
        }
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
}

void IntImage::setPixel8(int32_t x, int32_t y, const uint8_t rgba[4])
{
    const size_t i = sampleIndex(x, y);
    if (bitDepth == INT_IMG_8) {
        uint8_t* p = data + i;
        // Only the samples the format holds are written, so a grey image takes rgba[0], the red
        // byte.
        for (int k = 0; k < bytesPerPixel; ++k)
            p[k] = rgba[k];
    } else if (bitDepth == INT_IMG_16) {
        uint16_t* p = data16() + i;
        // Multiplying by 257 maps 0..255 onto the full 0..65535 range: 255 becomes 65535 and 128
        // becomes 32896.
        for (int k = 0; k < bytesPerPixel; ++k)
            p[k] = uint16_t(rgba[k] * 257);
    }
}

void IntImage::getPixel16(int32_t x, int32_t y, uint16_t out[4]) const
{
    const size_t i = sampleIndex(x, y);
    if (bitDepth == INT_IMG_16) {
        const uint16_t* p = data16() + i;
        if (bytesPerPixel == 4) {
            out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
        } else if (bytesPerPixel == 3) {
            out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 65535;
        } else {
            out[0] = out[1] = out[2] = p[0];
            out[3] = 65535;
        }
    } else if (bitDepth == INT_IMG_8) {
        const uint8_t* p = data + i;
        if (bytesPerPixel == 4) {
            out[0] = uint16_t(p[0] * 257), out[1] = uint16_t(p[1] * 257), out[2] = uint16_t(p[2] * 257);
            out[3] = uint16_t(p[3] * 257);
        } else if (bytesPerPixel == 3) {
            out[0] = uint16_t(p[0] * 257), out[1] = uint16_t(p[1] * 257), out[2] = uint16_t(p[2] * 257);
            out[3] = 65535;
        } else {
            out[0] = out[1] = out[2] = uint16_t(p[0] * 257);
            out[3] = 65535;
        }
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
}

void IntImage::setPixel16(int32_t x, int32_t y, const uint16_t rgba[4])
{
    const size_t i = sampleIndex(x, y);
    if (bitDepth == INT_IMG_16) {
        uint16_t* p = data16() + i;
        for (int k = 0; k < bytesPerPixel; ++k)
            p[k] = rgba[k];
    } else if (bitDepth == INT_IMG_8) {
        uint8_t* p = data + i;
        for (int k = 0; k < bytesPerPixel; ++k)
            p[k] = uint8_t(rgba[k] >> 8);
    }
}

void IntImage::setPixelColor(int32_t x, int32_t y, const ColorRGBAd& c)
{
    const size_t i = sampleIndex(x, y);
    if (bitDepth == INT_IMG_8) {
        uint8_t v[4];
        colorSamples(c, v, 255.0);
        // Copies the first bytesPerPixel converted values: RGB takes r, g and b, and grey takes r
        // only.
        std::memcpy(data + i, v, size_t(bytesPerPixel));
    } else if (bitDepth == INT_IMG_16) {
        uint16_t v[4];
        colorSamples(c, v, 65535.0);
        std::memcpy(data16() + i, v, size_t(bytesPerPixel) * 2);
    }
}

void IntImage::setPixelColorOnly(int32_t x, int32_t y, const ColorRGBAd& c)
{
    const size_t i = sampleIndex(x, y);
    // Three colour samples for RGBA and RGB and one for grey, so an RGBA pixel's alpha is never
    // written.
    const size_t n = size_t(std::min(bytesPerPixel, 3));
    if (bitDepth == INT_IMG_8) {
        uint8_t v[4];
        colorSamples(c, v, 255.0);
        std::memcpy(data + i, v, n);
    } else if (bitDepth == INT_IMG_16) {
        uint16_t v[4];
        colorSamples(c, v, 65535.0);
        std::memcpy(data16() + i, v, n * 2);
    }
}

// ---- whole-image operations ----

namespace {

template <typename T>
void fillRows(T* samples, int32_t w, int32_t h, int32_t bpp, const T value[4], int32_t n)
{
    // The local array is captured by copy into each task, so the tasks do not read through the
    // caller's pointer.
    T v[4] = {value[0], value[1], value[2], value[3]};
    parallelFor(
        0, h,
        [=](int y) {
            T* p = samples + size_t(y) * size_t(w) * size_t(bpp);
            for (int32_t x = 0; x < w; ++x, p += bpp)
                for (int32_t k = 0; k < n; ++k)
                    p[k] = v[k];
        },
        parallelRowGrain(w));
}

}  // namespace

void IntImage::fill(const ColorRGBAd& c, bool colorOnly)
{
    if (!data)
        return;
    // With colorOnly, n = colorChannels leaves RGBA alpha untouched; for RGB and grey both choices
    // write every sample.
    const int32_t n = colorOnly ? colorChannels : bytesPerPixel;
    if (bitDepth == INT_IMG_8) {
        uint8_t v[4];
        colorSamples(c, v, 255.0);
        fillRows(data, width, height, bytesPerPixel, v, n);
    } else if (bitDepth == INT_IMG_16) {
        uint16_t v[4];
        colorSamples(c, v, 65535.0);
        fillRows(data16(), width, height, bytesPerPixel, v, n);
    }
}

void IntImage::clearAlpha()
{
    if (!data || pixelFormat != INT_IMG_RGBA)
        return;
    const size_t pixels = size_t(width) * size_t(height);
    if (bitDepth == INT_IMG_8) {
        for (size_t i = 0; i < pixels; ++i)
            data[i * 4 + 3] = 0;
    } else {
        uint16_t* p = data16();
        for (size_t i = 0; i < pixels; ++i)
            p[i * 4 + 3] = 0;
    }
}

namespace {

template <typename T>
void multiplyAlphaRows(T* samples, int32_t w, int32_t h, float factor, float maxValue)
{
    parallelFor(
        0, h,
        [=](int y) {
            T* p = samples + size_t(y) * size_t(w) * 4;
            for (int32_t x = 0; x < w; ++x, p += 4) {
                // Example: alpha 200 with factor 0.5 gives 100; factor 1.5 gives 300, which is
                // stored as 255; a negative factor gives 0.
                const float a = float(p[3]) * factor;
                // Factors are opacities in 0..1; anything else saturates rather than wraps.
                p[3] = a > 0.0f ? (a >= maxValue ? T(maxValue) : T(a)) : T(0);
            }
        },
        parallelRowGrain(w));
}

}  // namespace

void IntImage::multiplyAlpha(float factor)
{
    if (!data || pixelFormat != INT_IMG_RGBA)
        return;
    if (bitDepth == INT_IMG_8)
        multiplyAlphaRows(data, width, height, factor, 255.0f);
    else
        multiplyAlphaRows(data16(), width, height, factor, 65535.0f);
}

namespace {

template <typename T>
void mirrorRows(T* samples, int32_t w, int32_t h, int32_t bpp)
{
    // Floor of half the width: for w = 5, pixels 0 and 4 and pixels 1 and 3 swap, and pixel 2
    // stays.
    const int32_t half = int32_t(double(w) * 0.5);
    for (int32_t y = 0; y < h; ++y) {
        T* row = samples + size_t(y) * size_t(w) * size_t(bpp);
        for (int32_t k = 0; k < half; ++k) {
            T* a = row + size_t(k) * size_t(bpp);
            T* b = row + size_t(w - 1 - k) * size_t(bpp);
            for (int32_t s = 0; s < bpp; ++s)
                std::swap(a[s], b[s]);
        }
    }
}

// The first and last pixel of a row whose alpha (the fourth sample) is not 0; false when none is.
template <typename T>
bool alphaSpan(const T* row, int32_t w, int32_t& first, int32_t& last)
{
    int32_t a = 0;
    if constexpr (sizeof(T) == 1) {
        // Transparent stretches two pixels at a time (the alpha bytes of a little-endian word).
        for (uint64_t v = 0; a + 2 <= w; a += 2) {
            std::memcpy(&v, row + size_t(a) * 4, 8);
            if (v & 0xFF000000FF000000ull)
                break;
        }
    }
    // Finds which pixel of the first non-transparent pair is opaque, and handles a trailing odd
    // pixel and every 16-bit row.
    while (a < w && row[size_t(a) * 4 + 3] == 0)
        ++a;
    if (a == w)
        return false;
    int32_t b = w - 1;
    // Needs no bound: pixel a has non-zero alpha, so the backward scan stops at a at the latest.
    while (row[size_t(b) * 4 + 3] == 0)
        --b;
    first = a;
    last = b;
    return true;
}

// Rows in parallel, each giving its span; the spans are then joined in order.
template <typename T>
IntRect alphaBounds(const T* samples, int32_t w, int32_t h, const std::atomic<bool>* stop)
{
    // -1 marks a row with no visible pixel, or a row skipped once stop was set.
    std::vector<int32_t> firsts(size_t(h), -1), lasts(size_t(h), -1);
    parallelFor(
        0, h,
        [&](int y) {
            // After stop is set the remaining rows keep -1, so the joined rectangle covers only
            // the rows already scanned.
            if (!stop || !stop->load(std::memory_order_relaxed))
                alphaSpan(samples + size_t(y) * size_t(w) * 4, w, firsts[size_t(y)], lasts[size_t(y)]);
        },
        parallelRowGrain(w));
    int32_t minX = w, minY = h, maxX = -1, maxY = -1;
    for (int32_t y = 0; y < h; ++y) {
        if (firsts[size_t(y)] < 0)
            continue;
        minX = std::min(minX, firsts[size_t(y)]);
        maxX = std::max(maxX, lasts[size_t(y)]);
        // minY is taken from the first row that has a span, and maxY from the last one.
        if (maxY < 0)
            minY = y;
        maxY = y;
    }
    IntRect r;
    if (maxY < 0)
        return r;
    r.x = minX;
    r.y = minY;
    // Example: spans on rows 2..4 reaching columns 3..7 give the rectangle (3, 2, 5, 3).
    r.width = maxX - minX + 1;
    r.height = maxY - minY + 1;
    return r;
}

}  // namespace

void IntImage::mirrorHorizontal()
{
    if (!data)
        return;
    if (bitDepth == INT_IMG_8)
        mirrorRows(data, width, height, bytesPerPixel);
    else
        mirrorRows(data16(), width, height, bytesPerPixel);
}

IntRect IntImage::opaqueBounds(const std::atomic<bool>* stop) const
{
    IntRect r;
    if (width <= 0 || height <= 0)
        return r;
    // Checked before data, so an RGB or grey image reports its full size even without a buffer.
    if (bytesPerPixel != 4) {
        r.width = width;
        r.height = height;
        return r;
    }
    if (!data)
        return r;
    // The alpha is the fourth sample of each pixel at either depth.
    if (bitDepth == INT_IMG_8)
        return alphaBounds(data, width, height, stop);
    return alphaBounds(data16(), width, height, stop);
}

namespace {

// Two images whose pixels hold the same samples in the same order, for which getPixel16 and
// setPixel16 round-trip every value (grey with alpha does not: it writes the grey twice).
bool sameSampleLayout(const IntImage& a, const IntImage& b)
{
    // Grey with alpha cannot pass: such images have 2 samples per pixel, and only 1, 3 or 4 are
    // accepted.
    return a.getBitDepth() == b.getBitDepth() && a.getBytesPerPixel() == b.getBytesPerPixel() &&
           (a.getBitDepth() == IntImage::INT_IMG_8 || a.getBitDepth() == IntImage::INT_IMG_16) &&
           (a.getBytesPerPixel() == 1 || a.getBytesPerPixel() == 3 || a.getBytesPerPixel() == 4);
}

}  // namespace

void IntImage::copyRegion(IntImage& dst, int32_t x, int32_t y) const
{
    if (!data || !dst.data)
        return;
    // Example: a source 100 wide with x = 90 and dst 20 wide gives cols = 10. With x = -5, cols =
    // 20 and firstCol = 5, so dst columns 5..19 receive source columns 0..14 and dst columns 0..4
    // are not touched.
    const int64_t cols = std::min<int64_t>(int64_t(width) - x, dst.width);
    const int64_t rows = std::min<int64_t>(int64_t(height) - y, dst.height);
    // A negative start would read outside this image: those pixels are left out.
    const int64_t firstCol = std::max<int64_t>(0, -int64_t(x));
    const int64_t firstRow = std::max<int64_t>(0, -int64_t(y));
    if (sameSampleLayout(*this, dst)) {
        // Reading and writing a pixel of the same layout returns its samples: rows copy as bytes.
        const size_t sampleBytes = bitDepth == INT_IMG_16 ? 2 : 1;
        // The cols > firstCol test skips every row when no column overlaps.
        for (int64_t j = firstRow; j < rows && cols > firstCol; ++j)
            std::memcpy(dst.data + dst.sampleIndex(int32_t(firstCol), int32_t(j)) * sampleBytes,
                        data + sampleIndex(int32_t(x + firstCol), int32_t(y + j)) * sampleBytes,
                        size_t(cols - firstCol) * size_t(bytesPerPixel) * sampleBytes);
        return;
    }
    uint16_t px[4];
    // Converting through 16 bits keeps a 16-bit source exact when dst is also 16 bits but of
    // another format.
    for (int64_t j = firstRow; j < rows; ++j)
        for (int64_t i = firstCol; i < cols; ++i) {
            getPixel16(int32_t(x + i), int32_t(y + j), px);
            dst.setPixel16(int32_t(i), int32_t(j), px);
        }
}

void IntImage::paste(const IntImage& src, int32_t x, int32_t y)
{
    if (!data || !src.data)
        return;
    // Source and destination are the same buffer, so a snapshot is pasted instead. Otherwise rows
    // could be read after being overwritten, and parallel rows could race.
    if (&src == this) {
        const IntImage copy(src);
        paste(copy, x, y);
        return;
    }
    // Source rows and columns that land inside this image.
    const int64_t rowBegin = std::max<int64_t>(0, -int64_t(y));
    const int64_t rowEnd = std::min<int64_t>(src.height, int64_t(height) - y);
    const int64_t colBegin = std::max<int64_t>(0, -int64_t(x));
    const int64_t colEnd = std::min<int64_t>(src.width, int64_t(width) - x);
    if (rowBegin >= rowEnd || colBegin >= colEnd)
        return;
    const int32_t c0 = int32_t(colBegin), c1 = int32_t(colEnd);
    if (sameSampleLayout(src, *this)) {
        const size_t sampleBytes = bitDepth == INT_IMG_16 ? 2 : 1;
        const size_t rowBytes = size_t(c1 - c0) * size_t(bytesPerPixel) * sampleBytes;
        parallelFor(
            int(rowBegin), int(rowEnd),
            [&, c0](int j) {
                std::memcpy(data + sampleIndex(x + c0, y + j) * sampleBytes,
                            src.data + src.sampleIndex(c0, j) * sampleBytes, rowBytes);
            },
            parallelRowGrain(c1 - c0));
        return;
    }
    parallelFor(
        int(rowBegin), int(rowEnd),
        [&, c0, c1](int j) {
            // The scratch pixel is local to each task, so concurrent rows do not share it.
            uint16_t px[4];
            for (int32_t i = c0; i < c1; ++i) {
                src.getPixel16(i, j, px);
                setPixel16(x + i, y + j, px);
            }
        },
        parallelRowGrain(c1 - c0));
}
