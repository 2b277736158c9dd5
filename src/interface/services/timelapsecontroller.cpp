/*
 * Keeps the time-lapse settings in the preferences and runs at most one recording thread.
 * storedSettings and storeSettings convert between the stored keys and the dialog's rows, clamping
 * each value into the speed table, the file-type table or 1..100. start asks for a file, builds a
 * TimelapseJob from the preferences and launches TimelapseRecorder::run on a thread that shares
 * the heap-held recorder. Stopping clears running, polls busy until the thread has finished or
 * removed the file, joins the thread and drops the recorder, so every start after a stop makes a
 * new one.
 */
#include "interface/services/timelapsecontroller.h"

#include "interface/services/preferencesstore.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/data/twdiagnostics.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

// clang-format off
const TimelapseSpeed kTimelapseSpeeds[7] = {
    {"1x", 1.0f / 30.0f}, {"2x", 1.0f / 15.0f}, {"3x", 0.1f}, {"5x", 1.0f / 6.0f},
    {"10x", 1.0f / 3.0f}, {"30x", 1.0f},        {"60x", 2.0f},
};
// clang-format on
const char* const kTimelapseFileTypes[3] = {"mov", "mp4", "m4v"};

namespace {

// Brings a row into 0..count-1, so count must be at least 1: row 9 with count 7 gives 6, row -2
// gives 0.
int clampRow(int row, int count)
{
    return std::min(std::max(row, 0), count - 1);
}

// Exact string comparison against the table, so a stored "MP4" does not count as known.
bool knownFileType(const std::string& type)
{
    return std::find(std::begin(kTimelapseFileTypes), std::end(kTimelapseFileTypes), type) !=
           std::end(kTimelapseFileTypes);
}

}  // namespace

// Only keeps the references; no recorder or thread exists until the first start.
TimelapseController::TimelapseController(PreferencesStore& store, MessageBoxes& messageBoxes, QWidget* topLevel)
    : prefs(store), boxes(messageBoxes), window(topLevel)
{
}

// Without this wait a still-joinable std::thread member would be destroyed, which calls
// std::terminate.
TimelapseController::~TimelapseController()
{
    stopAndWait();
}

// run never clears running itself, so a thread that ended on a failed write still counts as
// recording until the next toggle stops it and reports the empty path.
bool TimelapseController::isRecording() const
{
    return timelapseRecorder && timelapseRecorder->running.load();
}

TimelapseSettings TimelapseController::storedSettings()
{
    const int speedRow = prefs.getInt("timelapseSecondsBetweenCaptureIndex", 0, true);
    const bool cropToWindow = prefs.getBool("timelapseCropToWindow", true, true);
    const float quality = prefs.getFloat("timelapseQuality", 0.95f, true);
    prefs.getString("timelapseFileType", "mov", true);
    const int typeRow = prefs.getInt("timelapseFileTypeIndex", 0, true);
    reportDiagnosticFormat("cropToWindow: %i\n", cropToWindow ? 1 : 0);

    TimelapseSettings s;
    s.fileTypeRow = clampRow(typeRow, 3);
    // Rounded, so that a stored 0.29 shows as 29 again rather than 28.
    const float percent = std::isfinite(quality) ? quality * 100.0f : 95.0f;
    // A NaN or infinite stored quality gives 95; 1.7 gives 170, clamped to 100; 0 gives 0, clamped
    // to 1.
    s.qualityPercent = int(std::lround(std::min(std::max(percent, 1.0f), 100.0f)));
    s.speedRow = clampRow(speedRow, 7);
    s.cropToWindow = cropToWindow;
    return s;
}

// The speed is stored both as row and as seconds, because jobFromPreferences reads only the
// seconds; quality goes back as a fraction, 29 percent as 0.29, and the file type as both string
// and row.
void TimelapseController::storeSettings(const TimelapseSettings& settings)
{
    const int newSpeed = clampRow(settings.speedRow, 7);
    const int newType = clampRow(settings.fileTypeRow, 3);
    const int newQuality = std::min(std::max(settings.qualityPercent, 1), 100);
    prefs.setInt("timelapseSecondsBetweenCaptureIndex", newSpeed, true);
    prefs.setFloat("timelapseSecondsBetweenCapture", kTimelapseSpeeds[newSpeed].seconds, true);
    prefs.setBool("timelapseCropToWindow", settings.cropToWindow, true);
    prefs.setFloat("timelapseQuality", float(newQuality) * 0.01f, true);
    prefs.setString("timelapseFileType", kTimelapseFileTypes[newType], true);
    prefs.setInt("timelapseFileTypeIndex", newType, true);
}

TimelapseJob TimelapseController::jobFromPreferences()
{
    TimelapseJob j;
    j.cropToWindow = prefs.getBool("timelapseCropToWindow", true, true);
    // Taken as it is at call time, so start makes the recorder before building the job.
    j.recorder = timelapseRecorder.get();
    // A hand-edited interval outside the speed table would spin (0 or less) or never capture.
    const float interval = prefs.getFloat("timelapseSecondsBetweenCapture", 0.1f, true);
    // The clamp keeps the interval within the table's ends, 1/30 s and 2 s: a hand-edited 0
    // becomes 1/30, 10 becomes 2.
    j.interval = std::min(std::max(interval, kTimelapseSpeeds[0].seconds), kTimelapseSpeeds[6].seconds);
    j.frameDuration = MediaRational{1000, 30000};
    j.quality = std::min(std::max(prefs.getFloat("timelapseQuality", 0.95f, true), 0.0f), 1.0f);
    j.format = 1;
    // The X window id fits in 32 bits; 0 when there is no window.
    j.window = window ? uint32_t(window->window()->winId()) : 0;
    // Read here on the GUI thread, so the recording thread never touches the environment.
    j.displayName = qgetenv("DISPLAY").toStdString();
    return j;
}

void TimelapseController::toggleRecording()
{
    // stopRecording returns an empty path when the thread wrote no complete file, which picks the
    // second message.
    if (isRecording()) {
        const std::string path = stopRecording();
        if (!path.empty())
            boxes.showStd(
                window,
                "The time-lapse screen recording has finished and was saved as<br><b>" + htmlEscape(path) + "</b>", {});
        else
            boxes.showStd(window,
                          "The time-lapse recording has stopped, but no file was written: nothing could be "
                          "captured or the video file could not be written.",
                          {});
        return;
    }
    start();
}

void TimelapseController::start()
{
    // The capture reads the X server; the offscreen and Wayland platforms have no window there.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        boxes.showStd(window,
                      "Time-lapse recording needs an X11 display (under Wayland, run the program through "
                      "XWayland).",
                      {});
        return;
    }
    // Made once per recording; stopRecording resets it.
    if (!timelapseRecorder)
        timelapseRecorder = std::make_unique<TimelapseRecorder>();

    TimelapseJob next = jobFromPreferences();
    std::string extension = prefs.getString("timelapseFileType", "mov", true).c_str();
    // An unknown hand-edited type falls back to mov, the key's own default.
    if (!knownFileType(extension))
        extension = "mov";
    const std::string startPath = prefs.getString("timelapseStartPath", "", true).c_str();

    boxes.showStd(window, "First choose where to save the screen recording.", {});
    const std::string path =
        getSaveFilePathWithExtension(window, "Save Time-Lapse Recording", startPath + "time-lapse", extension);
    // A cancelled dialog leaves the recorder made but with both flags at 0, so isRecording stays
    // false.
    if (path.empty())
        return;
    boxes.showStd(window,
                  "The time-lapse recording starts now. Choose <b>Start or stop time-lapse recording</b> in the "
                  "File menu to stop it.",
                  {});
    // The folder with its trailing slash becomes the next dialog's start: "/home/u/a.mov" stores
    // "/home/u/"; a path without a slash stores "".
    const size_t slash = path.find_last_of('/');
    prefs.setString("timelapseStartPath", slash == std::string::npos ? "" : path.substr(0, slash + 1).c_str(), true);

    // A thread that ended on its own (busy 0) is joined before the next one starts.
    if (thread.joinable())
        thread.join();
    // std::thread copies job into the thread, so this member only serves lastJob.
    job = next;
    // Written before the thread exists; from then on only the thread writes it.
    timelapseRecorder->outputPath = path;
    // Both flags are set before the thread starts, so an immediate stop already sees busy and
    // waits for the file.
    timelapseRecorder->running.exchange(1);
    timelapseRecorder->busy.exchange(1);
    thread = std::thread(&TimelapseRecorder::run, job);
}

// Needs a recorder. busy stays 1 until run has finished or removed the file, so this polls every
// 10 ms before reading the path; joining before the reset leaves no thread behind.
std::string TimelapseController::stopRecording()
{
    timelapseRecorder->running.exchange(0);
    while (timelapseRecorder->busy.load())
        sleepSeconds(0.01f);
    if (thread.joinable())
        thread.join();
    // Empty when run cleared it because no complete file was written.
    std::string path = timelapseRecorder->outputPath;
    timelapseRecorder.reset();
    return path;
}

// A recorder left by a cancelled start has both flags at 0: it is dropped and false is returned.
bool TimelapseController::stopAndWait()
{
    if (!timelapseRecorder)
        return false;
    const bool wasRunning = timelapseRecorder->running.load() || timelapseRecorder->busy.load();
    stopRecording();
    return wasRunning;
}
