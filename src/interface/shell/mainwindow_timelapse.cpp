// The File menu's time-lapse entries: the settings dialog and start / stop of a recording.
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

void qtMainAppWindow::createTimelapseController()
{
    d->timelapse = std::make_unique<TimelapseController>(d->preferences, this);
}

void qtMainAppWindow::timelapseSettings()
{
    d->timelapse->settings();
}

void qtMainAppWindow::toggleTimelapseRecording()
{
    d->timelapse->toggleRecording();
}

const TimelapseController& qtMainAppWindow::timelapse() const
{
    return *d->timelapse;
}
