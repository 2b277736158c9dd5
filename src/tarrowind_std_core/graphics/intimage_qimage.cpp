// Bridge to QImage: 32-bit words 0xAARRGGBB with straight alpha (bytes B, G, R, A in memory).
#include <QImage>

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Formats whose pixels are one 0xAARRGGBB word (RGB32 has alpha 0xff).
bool isWordFormat(QImage::Format f)
{
    return f == QImage::Format_ARGB32 || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

inline uint32_t packWord(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

void intImageToQImage(QImage& dst, const IntImage& src)
{
    if (!src.data) {
        dst = QImage();
        return;
    }
    const int w = src.width, h = src.height;
    if (!isWordFormat(dst.format()))
        dst = QImage(w, h, QImage::Format_ARGB32);
    else if (dst.width() != w || dst.height() != h)
        dst = QImage(w, h, dst.format());
    if (dst.isNull())
        return;  // Qt could not allocate the picture
    // bits() detaches once here, so the row workers below only write plain memory.
    uchar* bits = dst.bits();
    const qsizetype stride = dst.bytesPerLine();
    if (src.bitDepth == IntImage::INT_IMG_8 && src.bytesPerPixel == 4) {
        for (int y = 0; y < h; ++y) {
            uint32_t* line = reinterpret_cast<uint32_t*>(bits + y * stride);
            const uint8_t* p = src.data + src.sampleIndex(0, y);
            for (int x = 0; x < w; ++x, p += 4)
                line[x] = packWord(p[0], p[1], p[2], p[3]);
        }
    } else if (src.bitDepth == IntImage::INT_IMG_8 && src.bytesPerPixel == 3) {
        for (int y = 0; y < h; ++y) {
            uint32_t* line = reinterpret_cast<uint32_t*>(bits + y * stride);
            const uint8_t* p = src.data + src.sampleIndex(0, y);
            for (int x = 0; x < w; ++x, p += 3)
                line[x] = packWord(p[0], p[1], p[2], 255);
        }
    } else {
        parallelFor(0, h, [&](int y) {
            uint32_t* line = reinterpret_cast<uint32_t*>(bits + y * stride);
            uint8_t px[4];
            for (int x = 0; x < w; ++x) {
                src.getPixel8(x, y, px);
                line[x] = packWord(px[0], px[1], px[2], px[3]);
            }
        });
    }
}

void qImageToIntImage(IntImage& dst, const QImage& src)
{
    if (src.isNull()) {
        dst.setSize(0, 0);
        return;
    }
    // Anything but one 0xAARRGGBB word per pixel (a clipboard may hold any format) is converted
    // first, so rows are never read past their end. Premultiplied words are unpremultiplied.
    const QImage words = src.format() == QImage::Format_ARGB32 || src.format() == QImage::Format_RGB32
                             ? src
                             : src.convertToFormat(QImage::Format_ARGB32);
    if (words.isNull() || !dst.setSize(words.width(), words.height()) || !dst.data)
        return;
    for (int y = 0; y < words.height(); ++y) {
        const uchar* line = words.constScanLine(y);
        for (int x = 0; x < words.width(); ++x, line += 4) {
            const uint8_t rgba[4] = {line[2], line[1], line[0], line[3]};
            dst.setPixel8(x, y, rgba);
        }
    }
}
