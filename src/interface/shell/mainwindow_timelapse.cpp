// The File menu's time-lapse entries: the settings dialog and start / stop of a recording.
#include "interface/shell/mainappwindow.h"

#include "interface/dialogs/timelapsesettingsdialog.h"

void qtMainAppWindow::createTimelapseController()
{
    timelapse = std::make_unique<TimelapseController>(preferences, this);
}

void qtMainAppWindow::timelapseSettings()
{
    if (const std::optional<TimelapseSettings> chosen = TimelapseSettingsDialog(timelapse->storedSettings()).ask(this))
        timelapse->storeSettings(*chosen);
}

void qtMainAppWindow::toggleTimelapseRecording()
{
    timelapse->toggleRecording();
}
