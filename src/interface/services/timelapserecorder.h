#pragma once
// The time-lapse recording thread: it captures the program's window (or the primary monitor) at
// a fixed interval and writes every capture as one frame of a 30 fps H.264 video. It shares with
// the GUI thread only a TimelapseRecorder: two atomic flags and the output path.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "media/twmediasaver.h"

class IntImage;
class TimelapseRecorder;

// What the recording thread receives by copy when it starts.
struct TimelapseJob {
    bool cropToWindow = true;
    TimelapseRecorder* recorder = nullptr;
    float interval = 0.1f;  // seconds between captures
    MediaRational frameDuration{1000, 30000};
    float quality = 0.95f;
    int format = 1;  // H.264; the container follows the file's extension
    // Taken on the GUI thread: the X id of the top-level window to film, and the X display.
    uint32_t window = 0;
    std::string displayName;
};

class TimelapseRecorder {
public:
    // 1 while the recording should go on; the GUI thread sets it to 0 to stop.
    std::atomic<uint8_t> running{0};
    // 1 from the start until the recording thread has finished the file.
    std::atomic<uint8_t> busy{0};
    // The video file. Written by the GUI thread before the thread starts, afterwards only by the
    // thread, which empties it when no complete file was written; read by the GUI thread once
    // busy is 0.
    std::string outputPath;

    // The body of the recording thread. Ends with busy := 0 as its last access to the record.
    static void run(TimelapseJob job);
};

// What the recording loop works with: the recorder hands it the screen, the video writer and the
// steady clock; a test hands it a clock it moves itself.
struct TimelapseLoop {
    std::function<double()> now;                // seconds on a monotonic clock
    std::function<void(double)> sleepUntil;     // returns once now() has reached the time
    std::function<bool(IntImage&)> capture;     // false leaves the picture as it was
    std::function<bool(const IntImage&)> write; // one video frame; false ends the recording
    std::function<bool()> running;
};

// Records from a first picture whose capture began at start until running() turns false (or a
// write fails), and returns the number of frames written. Frame k stands for the time from
// start + k x interval to start + (k + 1) x interval and shows the last picture captured before
// that time ended: a capture (or writing) that takes longer than the interval leaves the frames
// it overran repeating the picture before, so the video's length follows the wall clock (frames
// x interval is within one frame of the time until the stop was seen).
int64_t recordTimelapseFrames(const TimelapseLoop& loop, double interval, double start, IntImage& image);

// x264 preset of recordings: fast enough to keep up beside the editor's own work.
extern const char* const kTimelapsePreset;

// Sleeps the calling thread until now + seconds (microsecond resolution); nothing when the
// time is not above 0.
void sleepSeconds(float seconds);
