#pragma once
// TWMediaSaver over FFmpeg: H.264 (libx264, Main profile, 4:2:0) with optional AAC audio in a
// MOV, MP4 or M4V file chosen by the path's extension. Never touches the GUI, so the time-lapse
// recorder may drive it from its own thread (one thread at a time).

#include "media/twmediasaver.h"

#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

class TWMediaSaverFFmpeg : public TWMediaSaver {
public:
    static std::unique_ptr<TWMediaSaverFFmpeg> create();

    // Finalises the file when it is still open, as finish does.
    ~TWMediaSaverFFmpeg() override;

    bool open(const std::string& path, int width, int height, const MediaRational& frameDuration, int audioMode,
              int sampleRate, float quality, int format) override;
    bool writeVideoFrame(const IntImage& frame) override;
    MediaRational videoTime() const override;
    void endVideo() override;
    bool writeAudio(const std::vector<int32_t>& samples) override;
    MediaRational audioTime() const override;
    void endAudio() override;
    // Flushes the encoders and writes the index. False when that fails (the file is then
    // removed); true when nothing was open.
    bool finish() override;

    // The x264 speed preset of the next open ("ultrafast" .. "placebo"; "medium" until set):
    // faster presets give larger files for the same quality. An unknown name is refused (false)
    // and the preset stays as it was.
    bool setPreset(const std::string& name);
    const std::string& presetName() const { return preset; }

    int frameWidth() const { return width; }
    int frameHeight() const { return height; }
    float frameRate() const { return framesPerSecond; }
    uint64_t frameDurationIn100ns() const { return frameDuration100ns; }
    uint32_t meanBitRate() const { return bitRate; }
    uint32_t gopSize() const { return gop; }

private:
    TWMediaSaverFFmpeg() = default;
    TWMediaSaverFFmpeg(const TWMediaSaverFFmpeg&) = delete;
    TWMediaSaverFFmpeg& operator=(const TWMediaSaverFFmpeg&) = delete;

    bool createStreams();
    bool encodeAndWrite(AVCodecContext* codec, int streamIndex, const AVFrame* frame);
    bool encodePendingAudio(bool flushAll);
    void release(bool removeFile);

    AVFormatContext* container = nullptr;  // null when closed
    int videoStreamIndex = 0;
    int audioStreamIndex = 0;
    bool audioEnabled = true;
    int format = 1;
    int width = 0;
    int height = 0;
    float framesPerSecond = 30.0f;
    MediaRational frameDuration{0, 0};
    int sampleRate = 44100;
    int channels = 2;
    int bitsPerSample = 16;
    uint64_t frameDuration100ns = 0;
    float quality = 1.0f;
    int64_t framesWritten = 0;
    int64_t audioSamplesWritten = 0;

    uint32_t bitRate = 0;
    uint32_t gop = 0;
    std::string filePath;
    std::string preset = "medium";
    bool fileCreated = false;
    bool headerWritten = false;
    AVCodecContext* videoCodec = nullptr;
    AVCodecContext* audioCodec = nullptr;
    AVFrame* videoFrame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<int16_t> pendingAudio;  // interleaved samples not yet encoded
    int64_t audioFramesEncoded = 0;     // per-channel samples handed to the encoder
};
