#include "interface/services/timelapserecorder.h"

#include "media/screencapture.h"
#include "media/twmediasaverffmpeg.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

const char* const kTimelapsePreset = "veryfast";

void sleepSeconds(float seconds)
{
    if (!(seconds > 0.0f))
        return;
    // Capped at a day so that the microsecond count always fits.
    const double capped = std::min(double(seconds), 86400.0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(int64_t(capped * 1e6));
    std::this_thread::sleep_until(until);
}

namespace {

double steadySeconds()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()) *
           1e-6;
}

}  // namespace

int64_t recordTimelapseFrames(const TimelapseLoop& loop, double interval, double start, IntImage& image)
{
    // The frames owed by time t: one for every interval begun since start.
    const auto begunBy = [interval, start](double t) {
        return t < start ? int64_t(0) : int64_t(std::floor((t - start) / interval)) + 1;
    };
    int64_t frames = 0;
    // Writes the picture until the video reaches `until` frames (counted once, before writing,
    // so a slow writer cannot keep the loop from capturing again).
    const auto writeUntil = [&](int64_t until) {
        for (; frames < until; ++frames)
            if (!loop.write(image))
                return false;
        return true;
    };
    for (;;) {
        // The picture just captured fills its interval and every one begun while it was taken.
        if (!writeUntil(std::max(begunBy(loop.now()), frames + 1)))
            return frames;
        // The video ends with the time the stop was seen, the writing just done included.
        if (!loop.running()) {
            writeUntil(begunBy(loop.now()));
            return frames;
        }
        loop.sleepUntil(start + double(frames) * interval);
        // Intervals a late wake overran had no capture of their own: the last picture again.
        if (!writeUntil(begunBy(loop.now()) - 1))
            return frames;
        // A failed capture keeps the previous picture, which is written again.
        loop.capture(image);
    }
}

void TimelapseRecorder::run(TimelapseJob job)
{
    TimelapseRecorder* recorder = job.recorder;
    ScreenCapture capture(job.window, job.displayName);
    IntImage image;

    bool captured = false;
    double start = 0.0;
    while (!captured) {
        start = steadySeconds();
        captured = capture.captureProgramWindow(image, job.cropToWindow);
        if (!captured) {
            if (!recorder->running.load())
                break;
            sleepSeconds(job.interval);
        }
    }

    bool saved = false;
    if (captured && recorder->running.load()) {
        std::unique_ptr<TWMediaSaverFFmpeg> writer = TWMediaSaverFFmpeg::create();
        writer->setPreset(kTimelapsePreset);
        if (writer->open(recorder->outputPath, image.width, image.height, job.frameDuration, 0, 44100, job.quality,
                         job.format)) {
            TimelapseLoop loop;
            loop.now = steadySeconds;
            loop.sleepUntil = [](double until) { sleepSeconds(float(until - steadySeconds())); };
            loop.capture = [&](IntImage& out) { return capture.captureProgramWindow(out, job.cropToWindow); };
            // A writer that failed once (a full disk) cannot be trusted with more frames.
            loop.write = [&](const IntImage& frame) { return writer->writeVideoFrame(frame); };
            loop.running = [recorder] { return recorder->running.load() != 0; };
            // The first capture is always written: a stop during the writer's start still leaves
            // a video of what was captured. The writer's start is filmed as that first picture.
            recordTimelapseFrames(loop, double(job.interval), start, image);
            writer->endVideo();
            const bool anyFrame = writer->videoTime().value > 0;
            saved = writer->finish() && anyFrame;
            if (!saved)
                std::remove(recorder->outputPath.c_str());
        }
    }
    if (!saved)
        recorder->outputPath.clear();
    image.release();
    recorder->busy.exchange(0);
}
