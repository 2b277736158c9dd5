#include "media/twmediasaver.h"

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <cmath>

TWMediaSaver::~TWMediaSaver() = default;

bool TWMediaSaver::isVideoLeading() const
{
    const MediaRational v = videoTime();
    const MediaRational a = audioTime();
    return double(v.value) / double(v.scale) > double(a.value) / double(a.scale);
}

bool TWMediaSaver::isAudioLeading() const
{
    const MediaRational v = videoTime();
    const MediaRational a = audioTime();
    return double(a.value) / double(a.scale) >= double(v.value) / double(v.scale);
}

void TWMediaSaver::listFormats(std::vector<std::string>* extensions, std::vector<std::string>* names,
                               std::vector<MediaFormatInfo>* infos)
{
    static const char* const kExtensions[] = {"mov", "m4v", "mp4"};
    static const char* const kNames[] = {"h.264 (mov)", "h.264 (m4v)", "h.264 (mp4)"};
    for (int i = 0; i < 3; ++i) {
        if (extensions)
            extensions->push_back(kExtensions[i]);
        if (names)
            names->push_back(kNames[i]);
        if (infos)
            infos->push_back(MediaFormatInfo{true, 8, 1});
    }
}

static float clampedQuality(float quality)
{
    if (!(quality >= 0.0f))  // also NaN
        return 0.0f;
    return quality > 1.0f ? 1.0f : quality;
}

uint32_t mediaMeanBitRate(int width, int height, float quality)
{
    const float q0 = clampedQuality(quality);
    const float q = q0 * std::sqrt(q0);
    const float area = float(width) * float(height);
    const float g = float(int64_t(area * 0.3f));
    const float rate = (area * 10.0f - g) * q + g;
    if (!(rate > 0.0f))
        return 0;
    if (rate >= 4294967295.0f)
        return UINT32_MAX;
    return uint32_t(rate);
}

uint32_t mediaGopSize(float framesPerSecond, float quality)
{
    const float q0 = clampedQuality(quality);
    const float q = q0 * std::sqrt(q0);
    if (!(framesPerSecond > 0.0f))
        return 0;
    const float fps = framesPerSecond < 1.0e6f ? framesPerSecond : 1.0e6f;
    const float f2 = float(int(fps * 2.0f));
    const float f4 = float(int(fps * 0.25f));
    const float gop = f2 - (f2 - f4) * q;
    return gop > 0.0f ? uint32_t(gop) : 0;
}

static inline uint8_t limitedByte(double v)
{
    return uint8_t(v > 255.0 ? 255.0 : v);
}

void yuy2FromPixelPair(const uint8_t rgb0[3], const uint8_t rgb1[3], uint8_t out[4])
{
    const double r0 = rgb0[0], g0 = rgb0[1], b0 = rgb0[2];
    const double r1 = rgb1[0], g1 = rgb1[1], b1 = rgb1[2];
    out[0] = limitedByte(0.257 * r0 + 0.504 * g0 + 0.098 * b0 + 16);
    out[1] = limitedByte(0.439 * b0 - 0.148 * r0 - 0.291 * g0 + 128);
    out[2] = limitedByte(0.257 * r1 + 0.504 * g1 + 0.098 * b1 + 16);
    out[3] = limitedByte(0.439 * r0 - 0.368 * g0 - 0.071 * b0 + 128);
}

void convertFrameToYuv420(const IntImage& frame, int width, int height, uint8_t* yPlane, int yStride,
                          uint8_t* uPlane, int uStride, uint8_t* vPlane, int vStride)
{
    const int pairs = width / 2;
    const int frameWidth = frame.width;
    const int frameHeight = frame.height;
    parallelFor(0, height / 2, [&](int j) {
        uint8_t* yTop = yPlane + size_t(2 * j) * size_t(yStride);
        uint8_t* yBottom = yTop + yStride;
        uint8_t* u = uPlane + size_t(j) * size_t(uStride);
        uint8_t* v = vPlane + size_t(j) * size_t(vStride);
        for (int p = 0; p < pairs; ++p) {
            const bool columnInside = 2 * p + 1 < frameWidth;
            uint8_t top[4], bottom[4];
            for (int half = 0; half < 2; ++half) {
                const int y = 2 * j + half;
                uint8_t px0[4] = {0, 0, 0, 255}, px1[4] = {0, 0, 0, 255};
                if (columnInside && y < frameHeight) {
                    frame.getPixel8(2 * p, y, px0);
                    frame.getPixel8(2 * p + 1, y, px1);
                }
                yuy2FromPixelPair(px0, px1, half == 0 ? top : bottom);
            }
            yTop[2 * p] = top[0];
            yTop[2 * p + 1] = top[2];
            yBottom[2 * p] = bottom[0];
            yBottom[2 * p + 1] = bottom[2];
            u[p] = uint8_t((top[1] + bottom[1] + 1) >> 1);
            v[p] = uint8_t((top[3] + bottom[3] + 1) >> 1);
        }
    });
}
