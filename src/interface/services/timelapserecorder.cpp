#include "interface/services/timelapserecorder.h"

#include "media/screencapture.h"
#include "media/twmediasaverffmpeg.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <algorithm>
#include <chrono>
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

void TimelapseRecorder::run(TimelapseJob job)
{
    TimelapseRecorder* recorder = job.recorder;
    ScreenCapture capture(job.window, job.displayName);
    IntImage image;

    bool captured = false;
    while (!captured) {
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
            auto t0 = std::chrono::steady_clock::now();
            bool written = true;
            // The first capture is always written: a stop during the writer's start still
            // leaves a video of what was captured.
            do {
                // A writer that failed once (a full disk) cannot be trusted with more frames.
                written = writer->writeVideoFrame(image);
                const double elapsed =
                    double(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                               .count()) *
                    1e-6;
                const double rest = double(job.interval) - elapsed;
                if (rest > 0.0)
                    sleepSeconds(float(rest));
                t0 = std::chrono::steady_clock::now();
                // A failed capture leaves the previous picture, which is written again.
                capture.captureProgramWindow(image, job.cropToWindow);
            } while (written && recorder->running.load());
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
