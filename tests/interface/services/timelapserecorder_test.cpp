// The recording loop on a clock the test moves: captures and writes cost scripted time, so what
// the video holds is checked against the wall clock exactly, however loaded the machine is.
#include "interface/services/timelapserecorder.h"
#include "interface/services/timelapsecontroller.h"

#include "support/random_seeds.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <random>
#include <vector>

namespace {

// A screen and a writer on a clock of their own. Each capture takes captureCost() seconds and
// leaves a picture whose first pixel numbers it; each write takes writeCost seconds and records
// the number of the picture written.
struct ScriptedRecording {
    double t = 100.0;  // the clock, in seconds
    double stopAt = 0.0;
    double stopSeen = -1.0;
    double writeCost = 0.0;
    std::function<double()> captureCost = [] { return 0.0; };

    std::vector<double> captureStarts;  // capture n began at captureStarts[n]
    std::vector<int> written;           // the picture number of each frame

    static void number(IntImage& image, int n)
    {
        const uint8_t px[4] = {uint8_t(n & 255), uint8_t((n >> 8) & 255), uint8_t((n >> 16) & 255), 255};
        image.setPixel8(0, 0, px);
    }
    static int numberOf(const IntImage& image)
    {
        uint8_t px[4];
        image.getPixel8(0, 0, px);
        return px[0] | (px[1] << 8) | (px[2] << 16);
    }

    TimelapseLoop loop()
    {
        TimelapseLoop l;
        l.now = [this] { return t; };
        l.sleepUntil = [this](double until) { t = std::max(t, until); };
        l.capture = [this](IntImage& image) {
            captureStarts.push_back(t);
            t += captureCost();
            number(image, int(captureStarts.size()) - 1);
            return true;
        };
        l.write = [this](const IntImage& image) {
            written.push_back(numberOf(image));
            t += writeCost;
            return true;
        };
        l.running = [this] {
            if (t < stopAt)
                return true;
            if (stopSeen < 0.0)
                stopSeen = t;
            return false;
        };
        return l;
    }

    // Records for `seconds` from a first capture at the present time.
    int64_t record(double interval, double seconds)
    {
        stopAt = t + seconds;
        IntImage image;
        image.reset(4, 4, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        const TimelapseLoop l = loop();
        const double start = t;
        l.capture(image);
        return recordTimelapseFrames(l, interval, start, image);
    }

    // Brute force: frame k shows the last picture whose capture began before its interval ended.
    std::vector<int> expectedFrames(double interval) const
    {
        const double start = captureStarts.front();
        std::vector<int> frames;
        for (size_t k = 0; k < written.size(); ++k) {
            const double end = start + double(k + 1) * interval;
            int last = 0;
            for (size_t n = 0; n < captureStarts.size(); ++n)
                if (captureStarts[n] < end)
                    last = int(n);
            frames.push_back(last);
        }
        return frames;
    }
};

}  // namespace

// The case of the report: 91 s at 1x on a loaded machine, where a capture and a write took about
// twice the interval, gave 49.5 s of video. Slow captures now repeat the picture before them.
TEST(TimelapseLoop, SlowCapturesRepeatFramesSoTheLengthFollowsTheWallClock)
{
    const double interval = double(kTimelapseSpeeds[0].seconds);  // 1x
    ScriptedRecording r;
    r.writeCost = 0.012;
    r.captureCost = [] { return 0.049; };  // 61 ms for a capture and a write
    const int64_t frames = r.record(interval, 91.0);
    ASSERT_EQ(frames, int64_t(r.written.size()));
    const double wall = r.stopSeen - r.captureStarts.front();
    EXPECT_GE(wall, 91.0);
    EXPECT_NEAR(double(frames) / 30.0, wall, 1.0 / 30.0) << frames << " frames for " << wall << " s";
    // Fewer pictures than frames: each capture fills its own frame and the one or two it overran.
    EXPECT_LT(r.captureStarts.size() * 2, r.written.size());
    EXPECT_EQ(r.written, r.expectedFrames(interval));

    // On a quiet machine every frame is a picture of its own.
    ScriptedRecording quiet;
    quiet.writeCost = 0.004;
    quiet.captureCost = [] { return 0.003; };
    const int64_t quietFrames = quiet.record(interval, 38.0);
    EXPECT_NEAR(double(quietFrames) / 30.0, quiet.stopSeen - quiet.captureStarts.front(), 1.0 / 30.0);
    ASSERT_EQ(quiet.captureStarts.size(), quiet.written.size());
    for (size_t k = 0; k < quiet.written.size(); ++k)
        ASSERT_EQ(quiet.written[k], int(k));
}

// Every speed, with captures and writes of random cost (some far beyond the interval, some within
// it): the video's frames x interval is the wall time within one frame, each frame shows the
// latest picture its interval could show, and every picture is shown.
TEST(TimelapseLoop, EverySpeedFollowsTheWallClockWithRandomCosts)
{
    for (unsigned seed = 1; seed <= randomSeedCount(3); ++seed) {
        std::mt19937 random(seed);
        for (const TimelapseSpeed& speed : kTimelapseSpeeds) {
            SCOPED_TRACE(std::string(speed.label) + " seed " + std::to_string(seed));
            const double interval = double(speed.seconds);
            ScriptedRecording r;
            std::uniform_real_distribution<double> cost(0.0, 3.5 * interval);
            std::uniform_real_distribution<double> writeCost(0.0, 0.4 * interval);
            r.writeCost = writeCost(random);
            r.captureCost = [&] { return cost(random); };
            const double seconds = 400.0 * interval;  // a few hundred frames at any speed
            const int64_t frames = r.record(interval, seconds);
            const double wall = r.stopSeen - r.captureStarts.front();
            EXPECT_LE(std::abs(double(frames) * interval - wall), interval)
                << frames << " frames of " << interval << " s for " << wall << " s";
            EXPECT_EQ(r.written, r.expectedFrames(interval));
            // No picture is lost: each capture shows in at least one frame, in order.
            std::vector<int> shown = r.written;
            shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
            EXPECT_EQ(shown.size(), r.captureStarts.size());
        }
    }
}

// A writer that fails (a full disk) ends the recording at once, with what it wrote.
TEST(TimelapseLoop, AFailedWriteEndsTheRecording)
{
    ScriptedRecording r;
    r.captureCost = [] { return 0.2; };
    TimelapseLoop l = r.loop();
    int writes = 0;
    l.write = [&](const IntImage&) { return ++writes < 5; };
    r.stopAt = r.t + 60.0;
    IntImage image;
    image.reset(2, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    EXPECT_EQ(recordTimelapseFrames(l, 1.0 / 30.0, r.t, image), 4);
    EXPECT_EQ(writes, 5);
    EXPECT_LT(r.t, r.stopAt);
}
