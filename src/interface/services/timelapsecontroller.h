#pragma once
// The File menu's two time-lapse commands: the stored settings and start / stop of a recording.
// The main window owns one TimelapseController; its timelapseSettings action asks the settings
// dialog with the stored settings and stores the answer, toggleTimelapseRecording is forwarded.

#include <memory>
#include <string>
#include <thread>

#include "interface/services/timelapserecorder.h"

class MessageBoxes;
class PreferencesStore;
class QWidget;

// One row of the speed table: output 30 frames per second, so speed = 30 x interval.
struct TimelapseSpeed {
    const char* label;
    float seconds;
};
extern const TimelapseSpeed kTimelapseSpeeds[7];
// The file types offered, in dialog order.
extern const char* const kTimelapseFileTypes[3];

// The settings as the settings dialog shows them, each within its table or range.
struct TimelapseSettings {
    int fileTypeRow = 0;       // of kTimelapseFileTypes
    int qualityPercent = 95;   // 1..100
    int speedRow = 0;          // of kTimelapseSpeeds
    bool cropToWindow = true;  // the program window; otherwise the whole screen
};

class TimelapseController {
public:
    // prefs, boxes and window must outlive the controller; window is the top-level window filmed
    // in window mode and the parent of the dialogs, boxes shows its messages.
    TimelapseController(PreferencesStore& prefs, MessageBoxes& boxes, QWidget* window);
    // Stops a running recording and waits until its file is finished (no message).
    ~TimelapseController();
    TimelapseController(const TimelapseController&) = delete;
    TimelapseController& operator=(const TimelapseController&) = delete;

    // The stored settings brought within the tables (hand-edited values included); the defaults
    // of missing keys are stored at once.
    TimelapseSettings storedSettings();
    // Stores the settings (each brought within its table or range first).
    void storeSettings(const TimelapseSettings& settings);
    // Starts a recording (asking for the file first) or stops the running one.
    void toggleRecording();
    // Stops a running recording and waits for its file without any message (window closing).
    // True when a recording was running.
    bool stopAndWait();

    bool isRecording() const;
    // The shared record (null until the first start and after every stop), and the job of the
    // last start.
    const TimelapseRecorder* recorder() const { return timelapseRecorder.get(); }
    const TimelapseJob& lastJob() const { return job; }

private:
    void start();
    // Ends the thread; returns the path of the finished file ("" when none was written).
    std::string stopRecording();
    TimelapseJob jobFromPreferences();

    PreferencesStore& prefs;
    MessageBoxes& boxes;
    QWidget* window;
    std::unique_ptr<TimelapseRecorder> timelapseRecorder;
    std::thread thread;
    TimelapseJob job;
};
