// The File menu's time-lapse entries: the settings dialog and start / stop of a recording.
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

#include "interface/dialogs/timelapsesettingsdialog.h"

void qtMainAppWindow::createTimelapseController()
{
    d->timelapse = std::make_unique<TimelapseController>(d->preferences, d->messageBoxes, this);
}

void qtMainAppWindow::timelapseSettings()
{
    if (const std::optional<TimelapseSettings> chosen = TimelapseSettingsDialog(d->timelapse->storedSettings()).ask(this))
        d->timelapse->storeSettings(*chosen);
}

void qtMainAppWindow::toggleTimelapseRecording()
{
    d->timelapse->toggleRecording();
}

const TimelapseController& qtMainAppWindow::timelapse() const
{
    return *d->timelapse;
}
