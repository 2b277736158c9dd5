#pragma once
// TimelapseOperations: the File menu's time-lapse entries, the settings dialog and start / stop
// of a recording, over the window's one time-lapse controller. The window owns one; its commands
// call it.

#include "interface/services/timelapsecontroller.h"

class MessageBoxes;
class PreferencesStore;
class QWidget;

class TimelapseOperations {
public:
    // preferences, boxes and window must outlive this object; window is filmed in window mode and
    // parents the dialogs. A recording still running when this goes is stopped and its file
    // finished.
    TimelapseOperations(PreferencesStore& preferences, MessageBoxes& boxes, QWidget* window);
    TimelapseOperations(const TimelapseOperations&) = delete;
    TimelapseOperations& operator=(const TimelapseOperations&) = delete;

    void timelapseSettings();
    void toggleTimelapseRecording();

    const TimelapseController& controller() const { return controller_; }

private:
    QWidget* window_;
    TimelapseController controller_;
};
