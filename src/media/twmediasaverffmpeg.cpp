/*
 * Writes H.264 video, and AAC audio when asked for, into MOV, MP4 or M4V files through FFmpeg's
 * libavformat and libavcodec. create installs the log routing once per process. open resets the
 * counters and rounds the size down to even sides. createStreams then builds the optional audio
 * encoder and the libx264 encoder, opens the file only when nothing else can fail, and writes the
 * header. Each video frame is converted to 4:2:0 and stamped with its index. Audio is buffered as
 * 16-bit samples and encoded in whole codec frames. finish drains everything, writes the index and
 * calls release, which frees every FFmpeg object and deletes a file left without an index; the
 * destructor calls finish.
 */
#include "media/twmediasaverffmpeg.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include "tarrowind_std_core/graphics/intimage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// The muxer is named explicitly: FFmpeg's raw MPEG-4 muxer claims ".m4v" too.
const char* muxerForPath(const std::string& path)
{
    // The extension counts only when the dot comes after the last slash, so "clips.v1/take" has
    // none and gets no muxer.
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return nullptr;
    std::string ext = path.substr(dot + 1);
    // Lowercased so that "MOV" or "Mp4" match too.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == "mov")
        return "mov";
    if (ext == "mp4")
        return "mp4";
    if (ext == "m4v")
        return "ipod";
    return nullptr;
}

// x264's presets, fastest first.
constexpr const char* kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                        "medium",    "slow",      "slower",   "veryslow", "placebo"};

// The AAC bit rate: 96 kbit/s (12000 bytes/s).
constexpr int64_t kAudioBitRate = 96000;

// FFmpeg's own log lines (x264's settings, a muxer's complaint) go through the diagnostics
// reporter instead of straight to the terminal, each line marked "FFmpeg: ".
void ffmpegLogToDiagnostics(void* context, int level, const char* format, va_list args)
{
    // Lines above FFmpeg's current log level are dropped here, because installing a callback
    // bypasses FFmpeg's own filtering.
    if (level > av_log_get_level())
        return;
    // Whether the next text starts a line (FFmpeg may log a line in pieces), as its own callback
    // keeps it.
    static std::atomic<int> atLineStart{1};
    // av_log_format_line2 reports through prefix whether the text it formatted ended a line. The
    // stored value decides whether the next piece starts with "FFmpeg: ".
    int prefix = atLineStart.load();
    const bool starts = prefix != 0;
    char line[1024];
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    atLineStart.store(prefix);
    if (line[0] != '\0')
        reportDiagnostic(starts ? std::string("FFmpeg: ") + line : std::string(line));
}

}  // namespace

std::unique_ptr<TWMediaSaverFFmpeg> TWMediaSaverFFmpeg::create()
{
    // The callback is process-wide, so it is installed once, on the first create.
    static std::once_flag logRouted;
    std::call_once(logRouted, [] { av_log_set_callback(&ffmpegLogToDiagnostics); });
    return std::unique_ptr<TWMediaSaverFFmpeg>(new TWMediaSaverFFmpeg());
}

bool TWMediaSaverFFmpeg::setPreset(const std::string& name)
{
    // Only the listed names are accepted; any other name leaves the current preset and returns
    // false. The preset takes effect in createStreams, so it must be set before open.
    for (const char* known : kX264Presets) {
        if (name == known) {
            preset = name;
            return true;
        }
    }
    return false;
}

// finish does nothing when nothing is open, and it writes the index of an open file.
TWMediaSaverFFmpeg::~TWMediaSaverFFmpeg()
{
    finish();
}

bool TWMediaSaverFFmpeg::open(const std::string& path, int widthIn, int heightIn, const MediaRational& frameDurationIn,
                              int audioMode, int sampleRateIn, float qualityIn, int formatIn)
{
    // A file left by an earlier open that was never finished has no index: remove it.
    if (container)
        release(true);

    // These reset the counters and the pending audio so that a reopened writer starts at time
    // zero. The stream indices are defaults that createStreams overwrites.
    format = formatIn;
    videoStreamIndex = 0;
    audioStreamIndex = 1;
    framesWritten = 0;
    audioSamplesWritten = 0;
    audioFramesEncoded = 0;
    pendingAudio.clear();

    // x264 needs even sides: the last column and the last row of odd sizes are dropped.
    width = widthIn - (widthIn & 1);
    // Clearing the low bit rounds down: 641 x 481 becomes 640 x 480.
    height = heightIn - (heightIn & 1);

    frameDuration = frameDurationIn;
    if (frameDuration.value > 0 && frameDuration.scale > 0) {
        // The frame rate is scale / value, so a duration of 1001/30000 gives about 29.97 frames
        // per second. A zero or negative part gives 0, which createStreams refuses.
        framesPerSecond = float(frameDuration.scale) / float(frameDuration.value);
        frameDuration100ns = uint64_t(10000000.0f / framesPerSecond);
    } else {
        framesPerSecond = 0.0f;
        frameDuration100ns = 0;
    }

    quality = qualityIn;
    sampleRate = sampleRateIn;
    audioEnabled = audioMode == 1;
    filePath = path;

    // On any failure, release frees whatever was built and deletes the file if it was already
    // created.
    if (!createStreams()) {
        reportDiagnostic("could not initialize sink writer...\n");
        release(true);
        return false;
    }
    return true;
}

bool TWMediaSaverFFmpeg::createStreams()
{
    if (format == 3)  // WMV3: FFmpeg has no encoder for it
        return false;
    // The checked size is the one already rounded down, so a width of 3 passes but a width of 1
    // becomes 0 and fails.
    if (width < 2 || height < 2 || framesPerSecond <= 0.0f)
        return false;
    const char* muxer = muxerForPath(filePath);
    if (!muxer)
        return false;
    if (avformat_alloc_output_context2(&container, nullptr, muxer, filePath.c_str()) < 0 || !container)
        return false;
    // Containers that keep codec headers out of the stream need the flag set on each encoder
    // before avcodec_open2.
    const bool globalHeader = (container->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    if (audioEnabled) {
        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        // Audio is buffered as int16_t, so only 16-bit samples are accepted.
        if (!aac || bitsPerSample != 16)
            return false;
        // A null list means the encoder takes any rate; otherwise the requested rate must appear
        // in it.
        bool rateOffered = aac->supported_samplerates == nullptr;
        for (const int* r = aac->supported_samplerates; r && *r; ++r)
            rateOffered = rateOffered || *r == sampleRate;
        if (!rateOffered)
            return false;
        audioCodec = avcodec_alloc_context3(aac);
        if (!audioCodec)
            return false;
        // Planar float is the layout that encodePendingAudio fills, one channel plane at a time.
        audioCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audioCodec->sample_rate = sampleRate;
        av_channel_layout_default(&audioCodec->ch_layout, channels);
        audioCodec->bit_rate = kAudioBitRate;
        // A time base of one sample makes each audio pts a sample count.
        audioCodec->time_base = AVRational{1, sampleRate};
        if (globalHeader)
            audioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(audioCodec, aac, nullptr) < 0)
            return false;
        AVStream* stream = avformat_new_stream(container, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, audioCodec) < 0)
            return false;
        stream->time_base = audioCodec->time_base;
        audioStreamIndex = stream->index;

        audioFrame = av_frame_alloc();
        if (!audioFrame)
            return false;
        audioFrame->format = audioCodec->sample_fmt;
        audioFrame->sample_rate = sampleRate;
        // An encoder that reports no fixed frame size gets frames of 1024 samples.
        audioFrame->nb_samples = audioCodec->frame_size > 0 ? audioCodec->frame_size : 1024;
        if (av_channel_layout_copy(&audioFrame->ch_layout, &audioCodec->ch_layout) < 0 ||
            av_frame_get_buffer(audioFrame, 0) < 0)
            return false;
    }

    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264)
        return false;
    videoCodec = avcodec_alloc_context3(x264);
    if (!videoCodec)
        return false;
    bitRate = mediaMeanBitRate(width, height, quality);
    gop = mediaGopSize(framesPerSecond, quality);
    int tbNum = 0, tbDen = 0;
    // The time base is the frame duration in lowest terms: 2/60 becomes 1/30, so each pts step of
    // 1 is one frame and the frame rate is its inverse.
    av_reduce(&tbNum, &tbDen, frameDuration.value, frameDuration.scale, INT_MAX);
    videoCodec->width = width;
    videoCodec->height = height;
    videoCodec->time_base = AVRational{tbNum, tbDen};
    videoCodec->framerate = AVRational{tbDen, tbNum};
    videoCodec->sample_aspect_ratio = AVRational{1, 1};
    videoCodec->pix_fmt = AV_PIX_FMT_YUV420P;
    videoCodec->profile = FF_PROFILE_H264_MAIN;
    // libavcodec hands x264 the rate in whole kbit/s: below 1,000 bit/s it would become 0 and the
    // encoder refuse to open, so the smallest rate it can take is used instead.
    videoCodec->bit_rate = std::max<int64_t>(int64_t(bitRate), 1000);
    // A gop of 0 leaves x264's default distance.
    if (gop > 0)
        videoCodec->gop_size = int(std::min<uint32_t>(gop, INT_MAX));
    videoCodec->thread_count = 0;  // the encoder picks its own
    // What the samples are: the conversion uses the BT.601 studio-range matrix, chroma sited
    // with the left pixel of each pair and between the two rows it averages.
    videoCodec->color_primaries = AVCOL_PRI_BT709;
    videoCodec->color_trc = AVCOL_TRC_BT709;
    videoCodec->colorspace = AVCOL_SPC_SMPTE170M;
    videoCodec->color_range = AVCOL_RANGE_MPEG;
    videoCodec->chroma_sample_location = AVCHROMA_LOC_LEFT;
    if (globalHeader)
        videoCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // These are x264's private options. An unknown value fails the open instead of being ignored.
    if (av_opt_set(videoCodec->priv_data, "profile", "main", 0) < 0 ||
        av_opt_set(videoCodec->priv_data, "preset", preset.c_str(), 0) < 0)
        return false;
    if (avcodec_open2(videoCodec, x264, nullptr) < 0)
        return false;
    AVStream* stream = avformat_new_stream(container, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, videoCodec) < 0)
        return false;
    stream->time_base = videoCodec->time_base;
    stream->avg_frame_rate = videoCodec->framerate;
    videoStreamIndex = stream->index;

    videoFrame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!videoFrame || !packet)
        return false;
    videoFrame->format = AV_PIX_FMT_YUV420P;
    videoFrame->width = width;
    videoFrame->height = height;
    videoFrame->color_primaries = videoCodec->color_primaries;
    videoFrame->color_trc = videoCodec->color_trc;
    videoFrame->colorspace = videoCodec->colorspace;
    videoFrame->color_range = videoCodec->color_range;
    videoFrame->chroma_location = videoCodec->chroma_sample_location;
    if (av_frame_get_buffer(videoFrame, 0) < 0)
        return false;

    // Everything that can fail without touching the disk is done; only now is the file created.
    if (!(container->oformat->flags & AVFMT_NOFILE)) {
        if (avio_open(&container->pb, filePath.c_str(), AVIO_FLAG_WRITE) < 0)
            return false;
        fileCreated = true;
    }
    if (avformat_write_header(container, nullptr) < 0)
        return false;
    // writeVideoFrame, writeAudio and finish check headerWritten before they encode anything.
    headerWritten = true;
    return true;
}

bool TWMediaSaverFFmpeg::encodeAndWrite(AVCodecContext* codec, int streamIndex, const AVFrame* frame)
{
    // A null frame puts the encoder into draining. EAGAIN means it wants more input and EOF means
    // draining has finished; both end the loop as success.
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    AVStream* stream = container->streams[streamIndex];
    for (;;) {
        const int r = avcodec_receive_packet(codec, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        // MP4 and MOV take the last sample's length from its duration; 0 would drop it.
        if (packet->duration <= 0)
            packet->duration = 1;
        // The muxer may change the stream's time base while it writes the header, so packets move
        // from the codec's time base into the stream's.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = streamIndex;
        if (av_interleaved_write_frame(container, packet) < 0) {
            av_packet_unref(packet);
            return false;
        }
    }
}

bool TWMediaSaverFFmpeg::writeVideoFrame(const IntImage& frame)
{
    if (!container || !headerWritten)
        return false;
    // The index is taken before anything can fail, so a frame that fails still advances videoTime.
    const int64_t index = framesWritten;
    ++framesWritten;
    // The encoder may still hold a reference to the previous frame's buffers; this gives the frame
    // buffers of its own before they are overwritten.
    if (av_frame_make_writable(videoFrame) < 0)
        return false;
    convertFrameToYuv420(frame, width, height, videoFrame->data[0], videoFrame->linesize[0], videoFrame->data[1],
                         videoFrame->linesize[1], videoFrame->data[2], videoFrame->linesize[2]);
    videoFrame->pts = index;
    return encodeAndWrite(videoCodec, videoStreamIndex, videoFrame);
}

MediaRational TWMediaSaverFFmpeg::videoTime() const
{
    // Ten frames of 1001/30000 give 10010/30000 seconds.
    return MediaRational{framesWritten * frameDuration.value, frameDuration.scale};
}

void TWMediaSaverFFmpeg::endVideo() {}

bool TWMediaSaverFFmpeg::writeAudio(const std::vector<int32_t>& samples)
{
    // A writer without audio, or an empty batch, reports success and does nothing.
    if (!audioEnabled || samples.empty())
        return true;
    bool ok = container && headerWritten && audioCodec;
    if (ok) {
        // This counts interleaved values; audioTime divides by the channel count.
        audioSamplesWritten += int64_t(samples.size());
        pendingAudio.reserve(pendingAudio.size() + samples.size());
        for (int32_t s : samples)
            pendingAudio.push_back(int16_t(uint16_t(uint32_t(s) & 0xFFFFu)));
        ok = encodePendingAudio(false);
    }
    if (!ok) {
        reportDiagnostic("writing audio failed\n");
    }
    return ok;
}

bool TWMediaSaverFFmpeg::encodePendingAudio(bool flushAll)
{
    // Only whole codec frames are encoded unless flushAll is set. With frames of 1024 and two
    // channels, 3000 values are 1500 samples per channel: one frame is encoded and 476 samples
    // stay pending.
    const int frameSize = audioFrame->nb_samples > 0 ? audioFrame->nb_samples : 1024;
    const bool smallLast = (audioCodec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    const size_t available = pendingAudio.size() / size_t(channels);
    size_t used = 0;
    bool ok = true;
    while (ok) {
        const size_t left = available - used;
        if (left == 0 || (left < size_t(frameSize) && !flushAll))
            break;
        const int n = int(std::min(left, size_t(frameSize)));
        if (av_frame_make_writable(audioFrame) < 0) {
            ok = false;
            break;
        }
        // An encoder that accepts a short last frame gets exactly n samples; any other gets the
        // frame padded with silence.
        const int count = smallLast ? n : frameSize;
        audioFrame->nb_samples = count;
        const int16_t* src = pendingAudio.data() + used * size_t(channels);
        for (int c = 0; c < channels; ++c) {
            float* dst = reinterpret_cast<float*>(audioFrame->extended_data[c]);
            for (int i = 0; i < n; ++i)
                dst[i] = float(src[size_t(i) * size_t(channels) + size_t(c)]) / 32768.0f;
            for (int i = n; i < count; ++i)
                dst[i] = 0.0f;
        }
        // The pts advances by the real samples only, never by the padding.
        audioFrame->pts = audioFramesEncoded;
        audioFramesEncoded += n;
        used += size_t(n);
        ok = encodeAndWrite(audioCodec, audioStreamIndex, audioFrame);
        // The next frame and the next call read nb_samples as the frame size, so it is restored
        // after a short frame.
        audioFrame->nb_samples = frameSize;
    }
    // The consumed values are erased in one go after the loop rather than once per frame.
    pendingAudio.erase(pendingAudio.begin(), pendingAudio.begin() + std::ptrdiff_t(used * size_t(channels)));
    if (flushAll)
        pendingAudio.clear();  // a lone partial sample of fewer than `channels` values
    return ok;
}

MediaRational TWMediaSaverFFmpeg::audioTime() const
{
    return MediaRational{audioSamplesWritten / channels, sampleRate};
}

void TWMediaSaverFFmpeg::endAudio() {}

bool TWMediaSaverFFmpeg::finish()
{
    if (!container)
        return true;
    // An open whose header was never written cannot finish successfully, but it is still released.
    bool ok = headerWritten;
    bool indexed = false;
    if (headerWritten) {
        if (audioCodec) {
            // The order matters: the remaining audio first, then the audio and video encoders
            // drained, then the trailer that writes the index. Putting `&& ok` last lets every
            // step run even after an earlier failure.
            ok = encodePendingAudio(true) && ok;
            ok = encodeAndWrite(audioCodec, audioStreamIndex, nullptr) && ok;
        }
        ok = encodeAndWrite(videoCodec, videoStreamIndex, nullptr) && ok;
        indexed = av_write_trailer(container) >= 0;
    }
    // A failure while closing the file also counts as a missing index.
    if (container->pb && !(container->oformat->flags & AVFMT_NOFILE))
        indexed = avio_closep(&container->pb) >= 0 && indexed;
    // Without its index the file would not play: remove it rather than leave it claiming success.
    release(!indexed);
    return ok && indexed;
}

void TWMediaSaverFFmpeg::release(bool removeFile)
{
    // These FFmpeg free calls accept null and set the pointers to null, so release can run after a
    // partial createStreams or twice in a row.
    avcodec_free_context(&videoCodec);
    avcodec_free_context(&audioCodec);
    av_frame_free(&videoFrame);
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    if (container) {
        if (container->pb && !(container->oformat->flags & AVFMT_NOFILE))
            avio_closep(&container->pb);
        avformat_free_context(container);
        container = nullptr;
    }
    // Only a file this writer created is deleted, never one it failed to open.
    if (removeFile && fileCreated)
        std::remove(filePath.c_str());
    fileCreated = false;
    // With the container gone and these flags cleared, a later finish returns true without doing
    // anything.
    headerWritten = false;
    pendingAudio.clear();
}
