/*
 * Start-up helpers for processes that show the widgets: prepareApplication runs the one-time setup
 * in a fixed sequence, the argument helpers separate the diagnostics option from file names, and
 * two installers route Qt's messages and image-file errors. The image-error reporter reads a
 * guarded window pointer and a boxes pointer kept here, so a later showImageFileErrorsOver call
 * redirects errors to another window.
 */
#include "interface/shell/applicationsetup.h"

#include "core/effectregistry.h"
#include "interface/services/largefiles.h"
#include "interface/widgets/appidentity.h"
#include "interface/widgets/colorscheme.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/resources.h"
#include "media/imagecodec.h"
#include "tarrowind_std_core/data/twdiagnostics.h"
#include "tarrowind_std_core/graphics/imagefile.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <QtGlobal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void prepareApplication()
{
    applyAppIdentity();
    // Both the C library and Qt are set to the C locale, for printf-style and for Qt number text.
    setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    applyApplicationLook();
    initInterfaceResources();
    buildEffectPrototypes();
    registerImageCodecs();
    // The pictures controls read for the user are read on a worker, with Cancel.
    setChosenPictureReader(&readPictureForUser);
}

QString builtFromSourceFolder()
{
    return QString::fromUtf8(TG_SOURCE_DIR);
}

// Skips argv[0] and null entries; the option must match exactly, so "--diagnostics=1" does not
// count, and only then does the environment variable decide.
bool diagnosticsRequested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], DIAGNOSTICS_OPTION) == 0)
            return true;
    return diagnosticsRequestedBy(std::getenv(DIAGNOSTICS_VARIABLE));
}

// Every occurrence of the option is dropped wherever it stands; any other argument, even another
// option, is kept as a file.
QStringList fileArguments(const QStringList& arguments)
{
    QStringList files;
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments.at(i) != QLatin1String(DIAGNOSTICS_OPTION))
            files.append(arguments.at(i));
    return files;
}

namespace {

// A fatal message bypasses the reporter, so it reaches standard error even with diagnostics off.
void qtMessageToDiagnostics(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
    if (type == QtFatalMsg) {
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
        return;  // Qt stops the program after the handler
    }
    reportDiagnostic(std::string(line.constData(), size_t(line.size())));
}

}  // namespace

void routeQtMessagesToDiagnostics()
{
    qInstallMessageHandler(&qtMessageToDiagnostics);
}

namespace {

// The window image errors show over; read and written on the GUI thread only.
QPointer<QWidget> gErrorWindow;
MessageBoxes* gErrorBoxes = nullptr;

ImageErrorBoxes imageErrorBoxes()
{
    // QPointer turns null once the window is destroyed, so later errors go to the unowned boxes
    // with no parent.
    if (gErrorWindow && gErrorBoxes)
        return ImageErrorBoxes{gErrorBoxes, gErrorWindow.data()};
    return ImageErrorBoxes{&unownedMessageBoxes(), nullptr};
}

void reportImageFileErrorOverWindow(const std::string& message)
{
    showImageFileErrorBoxThrough(&imageErrorBoxes, message);
}

}  // namespace

// The window and boxes are stored before the reporter is installed, so the first error already
// finds them.
void showImageFileErrorsOver(QWidget* window, MessageBoxes* boxes)
{
    gErrorWindow = window;
    gErrorBoxes = boxes;
    setImageFileErrorReporter(&reportImageFileErrorOverWindow);
}
