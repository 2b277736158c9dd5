// The File menu's time-lapse entries: the settings dialog and start / stop of a recording.
#include "interface/shell/mainappwindow.h"

void qtMainAppWindow::createTimelapseController()
{
    timelapse = std::make_unique<TimelapseController>(preferences, this);
}

void qtMainAppWindow::timelapseSettings()
{
    timelapse->settings();
}

void qtMainAppWindow::toggleTimelapseRecording()
{
    timelapse->toggleRecording();
}
