#pragma once
// The video writer interface used by the export and the time-lapse recorder: open a file with a
// size, a frame duration and codec settings, append RGBA frames (and optionally 16-bit audio),
// finish. TWMediaSaverFFmpeg (twmediasaverffmpeg.h) is the implementation.

#include <cstdint>
#include <string>
#include <vector>

class IntImage;

// value / scale seconds.
struct MediaRational {
    int64_t value = 0;
    int32_t scale = 0;
};

// One entry of TWMediaSaver::listFormats.
struct MediaFormatInfo {
    bool hasVideo = true;
    int bitsPerChannel = 8;
    int format = 1;
};

class TWMediaSaver {
public:
    virtual ~TWMediaSaver();

    // audioMode 1 enables audio. format 3 asks for WMV3, any other value for H.264.
    virtual bool open(const std::string& path, int width, int height, const MediaRational& frameDuration, int audioMode,
                      int sampleRate, float quality, int format) = 0;
    virtual bool writeVideoFrame(const IntImage& frame) = 0;
    // Start time of the next frame.
    virtual MediaRational videoTime() const = 0;
    // Called once before finish by the time-lapse recorder; nothing to do for this writer.
    virtual void endVideo() = 0;
    // Interleaved samples; the low 16 bits of each element are the sample.
    virtual bool writeAudio(const std::vector<int32_t>& samples) = 0;
    virtual MediaRational audioTime() const = 0;
    virtual void endAudio() = 0;
    virtual bool finish() = 0;

    // An interleaving caller writes audio while the video leads and video while the audio leads.
    virtual bool isVideoLeading() const;
    virtual bool isAudioLeading() const;
    // Appends the three containers' extensions, and their names and records when asked for.
    virtual void listFormats(std::vector<std::string>* extensions, std::vector<std::string>* names,
                             std::vector<MediaFormatInfo>* infos) const;
};

// Mean bit rate in bit/s for a frame size and a quality in 0..1 (clamped); saturates at the
// 32-bit limit for absurd sizes.
uint32_t mediaMeanBitRate(int width, int height, float quality);
// Key-frame distance in frames; 0 (below 0.5 frames per second) means the encoder's default.
uint32_t mediaGopSize(float framesPerSecond, float quality);

// The RGB to YUY2 arithmetic of one pixel pair: out = Y0, U, Y1, V (studio-range BT.601
// coefficients), each computed in double precision, limited to 255 and truncated. U and V come
// from the first pixel. Inline so that the frame conversion runs it without a call per pair.
inline void yuy2FromPixelPair(const uint8_t rgb0[3], const uint8_t rgb1[3], uint8_t out[4])
{
    const double r0 = rgb0[0], g0 = rgb0[1], b0 = rgb0[2];
    const double r1 = rgb1[0], g1 = rgb1[1], b1 = rgb1[2];
    const double y0 = 0.257 * r0 + 0.504 * g0 + 0.098 * b0 + 16;
    const double u = 0.439 * b0 - 0.148 * r0 - 0.291 * g0 + 128;
    const double y1 = 0.257 * r1 + 0.504 * g1 + 0.098 * b1 + 16;
    const double v = 0.439 * r0 - 0.368 * g0 - 0.071 * b0 + 128;
    out[0] = uint8_t(y0 > 255.0 ? 255.0 : y0);
    out[1] = uint8_t(u > 255.0 ? 255.0 : u);
    out[2] = uint8_t(y1 > 255.0 ? 255.0 : y1);
    out[3] = uint8_t(v > 255.0 ? 255.0 : v);
}

// Converts a frame into 4:2:0 planes of width x height (both even): every pixel pair of a row
// goes through yuy2FromPixelPair; the chroma of rows 2j and 2j + 1 is averaged (rounded up at
// .5) into chroma row j. Pixels outside the frame image, and the lone last column of an odd
// frame width, are black. Row pairs run in parallel.
void convertFrameToYuv420(const IntImage& frame, int width, int height, uint8_t* yPlane, int yStride, uint8_t* uPlane,
                          int uStride, uint8_t* vPlane, int vStride);
