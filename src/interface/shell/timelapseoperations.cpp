/*
 * Forwards the two time-lapse menu commands to the owned controller. The settings dialog starts
 * from the stored settings, and only a confirmed choice is stored back.
 */
#include "interface/shell/timelapseoperations.h"

#include "interface/dialogs/timelapsesettingsdialog.h"

TimelapseOperations::TimelapseOperations(PreferencesStore& preferences, MessageBoxes& boxes, QWidget* window)
    : window_(window), controller_(preferences, boxes, window)
{
}

void TimelapseOperations::timelapseSettings()
{
    const std::optional<TimelapseSettings> chosen = TimelapseSettingsDialog(controller_.storedSettings()).ask(window_);
    if (chosen)
        controller_.storeSettings(*chosen);
}

void TimelapseOperations::toggleTimelapseRecording()
{
    controller_.toggleRecording();
}
