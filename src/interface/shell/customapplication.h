#pragma once
// The editor's application object and the pure pieces of start-up: the scale factor handed to Qt
// and the bundled plug-in folder.

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <functional>

class QEvent;

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"

class qtMainAppWindow;

// The files the system hands over: until a way to open them is set (the window exists) they wait
// in the pending list, in arrival order; afterwards each goes straight to it.
class HandedOverFiles {
public:
    std::function<void(const TWString& path)> openPath;
    TWArray<TWString> pendingOpens;

    // Takes a file-open event (true: handled); any other event is left alone (false).
    bool handleEvent(QEvent* event);
    void receive(const TWString& path);
    // Moves the pending list out; the list is left empty.
    TWArray<TWString> takePendingFiles();
};

// Receives the files the system hands over for the whole run (file-open events; on Linux a file
// manager passes them as arguments instead, which main queues here too).
class qtCustomApplication : public QApplication {
public:
    qtCustomApplication(int& argc, char** argv);
    ~qtCustomApplication() override;

    // Null until main has built the window.
    qtMainAppWindow* mainWindow = nullptr;
    // Pending list and, once the window can open files, the way to them (its open-path flow).
    HandedOverFiles handedOver;

    TWArray<TWString> takePendingFiles() { return handedOver.takePendingFiles(); }

    bool event(QEvent* event) override;
};

// Qt's scale factor for a screen whose desktop resolution is desk while programs see vert, at an
// integer device pixel ratio: desk / (vert x ratio) in single precision. 0 when any input is zero
// or negative (nothing sensible to set).
float computeScaleFactor(int vert, int desk, int ratio);
// The desktop's resolution in the steps desktops scale by (quarters of 96 dots per inch): a
// resolution Qt worked out from the monitor's physical size, such as Xvfb's 100, asks for no
// scaling. 0 for a non-positive resolution.
int desktopResolutionStep(double logicalDpi);
// The text QT_SCALE_FACTOR gets for that factor ("1.5", "1"); empty when the factor is refused.
QByteArray scaleFactorText(int vert, int desk, int ratio);

// The folder "PlugIns" beside the executable's folder ("<exe>/../../PlugIns" counting the file),
// when it exists; empty otherwise. Added to Qt's library paths, never set in their place, so the
// system's platform and image plug-ins stay found.
QString bundledPluginFolder(const QString& executablePath);
