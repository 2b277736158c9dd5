// The File menu's time-lapse entries: the settings dialog and start / stop of a recording.
#include "interface/shell/mainappwindow.h"

#include <QAction>

void qtMainAppWindow::connectTimelapseActions()
{
    timelapse = std::make_unique<TimelapseController>(preferences, this);
    QObject::connect(action("toggleTimelapse"), &QAction::triggered, this, [this] { toggleTimelapseRecording(); });
    QObject::connect(action("timelapseSettings"), &QAction::triggered, this, [this] { timelapseSettings(); });
}

void qtMainAppWindow::timelapseSettings()
{
    timelapse->settings();
}

void qtMainAppWindow::toggleTimelapseRecording()
{
    timelapse->toggleRecording();
}
