/*
 * Holds the writer's shared defaults and the helpers that turn settings and frames into encoder
 * input. The base class orders the video and audio clocks, and it lists the three H.264
 * containers. mediaMeanBitRate and mediaGopSize both clamp the quality to 0..1 and raise it to the
 * power 1.5 before they scale their ranges. convertFrameToYuv420 reads each pair of frame rows as
 * RGBA bytes and runs every pixel pair through yuy2FromPixelPair. It writes two luma rows and one
 * averaged chroma row per pair, and pads with black wherever the frame image ends.
 */
#include "media/twmediasaver.h"

#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <algorithm>
#include <cmath>

TWMediaSaver::~TWMediaSaver() = default;

// Compares the two clocks as seconds in double precision. The test is strict, so when the clocks
// are equal isVideoLeading is false and isAudioLeading, which uses >=, is true. For finite times
// exactly one of the two holds.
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

// Appends to the vectors without clearing them, and skips any vector passed as null. All three
// entries get the same info record.
void TWMediaSaver::listFormats(std::vector<std::string>* extensions, std::vector<std::string>* names,
                               std::vector<MediaFormatInfo>* infos) const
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
    // The negated test sends NaN and every negative value to 0.
    if (!(quality >= 0.0f))  // also NaN
        return 0.0f;
    return quality > 1.0f ? 1.0f : quality;
}

// With q = quality^1.5 and g = 0.3 x area truncated, the rate runs from g at quality 0 to 10 x
// area at quality 1. At 1920x1080 the area is 2,073,600, so g is 622,080 and the rate is
// 20,736,000 bit/s at quality 1. At quality 0.25, q is 0.125 and the rate is about 3,136,320. A
// zero or negative side gives 0.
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

// The distance runs from 2 x fps at quality 0 down to fps / 4 at quality 1, both truncated. At 30
// fps that is 60 down to 7, and quality 0.25 gives 60 - 53 x 0.125 = 53. Below 0.5 fps both ends
// are 0. The cap at a million frames per second keeps the int conversions in range.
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

namespace {

// Row y of the frame as RGBA bytes, `count` pixels from the left; pixels past the frame's right
// edge are not touched. 8-bit RGBA rows are used in place.
const uint8_t* frameRow(const IntImage& frame, int y, int count, std::vector<uint8_t>& scratch)
{
    // Only this layout is returned without a copy; any other layout is converted one pixel at a
    // time through getPixel8 into the caller's scratch.
    if (frame.bitDepth == IntImage::INT_IMG_8 && frame.pixelFormat == IntImage::INT_IMG_RGBA)
        return frame.data + size_t(y) * size_t(frame.width) * 4;
    scratch.resize(size_t(count) * 4);
    for (int x = 0; x < count; ++x)
        frame.getPixel8(x, y, &scratch[size_t(x) * 4]);
    return scratch.data();
}

}  // namespace

void convertFrameToYuv420(const IntImage& frame, int width, int height, uint8_t* yPlane, int yStride, uint8_t* uPlane,
                          int uStride, uint8_t* vPlane, int vStride)
{
    const int pairs = width / 2;
    // Pairs whose second pixel lies inside the frame image; the rest is black.
    const int framePairs = frame.data ? std::min(pairs, std::max(0, frame.width / 2)) : 0;
    const int frameHeight = frame.data ? frame.height : 0;
    // Iteration j writes only luma rows 2j and 2j + 1 and chroma row j, and it keeps its own
    // scratch, so iterations never share output or buffers.
    parallelFor(0, height / 2, [&](int j) {
        uint8_t* yRows[2] = {yPlane + size_t(2 * j) * size_t(yStride), yPlane + size_t(2 * j + 1) * size_t(yStride)};
        uint8_t* u = uPlane + size_t(j) * size_t(uStride);
        uint8_t* v = vPlane + size_t(j) * size_t(vStride);
        std::vector<uint8_t> scratch[2];
        const uint8_t* rows[2] = {nullptr, nullptr};
        for (int half = 0; half < 2; ++half)
            if (2 * j + half < frameHeight)
                rows[half] = frameRow(frame, 2 * j + half, 2 * framePairs, scratch[half]);
        // Black goes through the same arithmetic, which gives Y 16 and U and V 128.
        static const uint8_t kBlack[4] = {0, 0, 0, 255};
        for (int p = 0; p < pairs; ++p) {
            uint8_t yuy2[2][4];
            for (int half = 0; half < 2; ++half) {
                const bool inside = rows[half] && p < framePairs;
                const uint8_t* px0 = inside ? rows[half] + size_t(p) * 8 : kBlack;
                const uint8_t* px1 = inside ? rows[half] + size_t(p) * 8 + 4 : kBlack;
                yuy2FromPixelPair(px0, px1, yuy2[half]);
                yRows[half][2 * p] = yuy2[half][0];
                yRows[half][2 * p + 1] = yuy2[half][2];
            }
            // Adding 1 before the shift rounds halves up: 128 and 129 give 129.
            u[p] = uint8_t((yuy2[0][1] + yuy2[1][1] + 1) >> 1);
            v[p] = uint8_t((yuy2[0][3] + yuy2[1][3] + 1) >> 1);
        }
    });
}
