#pragma once
// The time-lapse settings: the video's file type and quality, the target speed and what is filmed
// (the program window or the whole screen).

#include "interface/services/timelapsecontroller.h"

#include <optional>

class QWidget;

class TimelapseSettingsDialog {
public:
    explicit TimelapseSettingsDialog(const TimelapseSettings& current);

    // Runs the form modal over parent; the settings chosen, each within its table or range, or
    // nothing when it is cancelled.
    std::optional<TimelapseSettings> ask(QWidget* parent) const;

private:
    TimelapseSettings current_;
};
