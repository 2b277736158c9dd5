// The editor: scale factor, the application object, the program's set-up, the main window, the
// files handed over at start, the new-features popup and the event loop. The terminal stays quiet
// unless diagnostics are asked for (--diagnostics or TILEGROVE_DIAGNOSTICS=1).

#include "interface/shell/applicationsetup.h"
#include "interface/shell/customapplication.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/messagebox.h"
#include "interface/services/tempfolders.h"
#include "interface/shell/widgetmap.h"
#include "tarrowind_std_core/data/twdiagnostics.h"
#include "tarrowind_std_core/graphics/imagefile.h"

#include <QApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// What the screen reports before the real application object exists: its logical resolution
// against the 96 dots per inch programs are laid out for, and the integer device pixel ratio.
struct ScreenNumbers {
    int vert = 96;
    int desk = 96;
    int ratio = 1;
};

ScreenNumbers readScreenNumbers(int argc, char** argv)
{
    ScreenNumbers numbers;
    // A temporary application only to ask the screen; Qt may take its own arguments out of argv,
    // so it works on a copy of the list.
    std::vector<char*> tempArgv(argv, argv + argc);
    tempArgv.push_back(nullptr);
    int tempArgc = argc;
    QApplication probe(tempArgc, tempArgv.data());
    setlocale(LC_NUMERIC, "C");
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // With high-DPI scaling on, Qt divides the screen's logical resolution by the ratio it
        // already applies; multiplied back, desk is what the desktop asks for.
        const qreal ratio = screen->devicePixelRatio();
        numbers.ratio = std::max(1, int(std::lround(ratio)));
        numbers.desk = desktopResolutionStep(screen->logicalDotsPerInch() * ratio);
    }
    return numbers;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before the first Qt object, whose platform plug-in may already have something to say.
    setDiagnosticsEnabled(diagnosticsRequested(argc, argv));
    routeQtMessagesToDiagnostics();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    const ScreenNumbers screen = readScreenNumbers(argc, argv);
    const QByteArray scale = scaleFactorText(screen.vert, screen.desk, screen.ratio);
    reportDiagnosticFormat("resolution numbers are %i %i %f %f\n", screen.vert, screen.desk,
                           double(computeScaleFactor(screen.vert, screen.desk, screen.ratio)), double(screen.ratio));
    if (!scale.isEmpty())
        qputenv("QT_SCALE_FACTOR", scale);

    // Temporary folder names draw from rand().
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    const QString plugins = bundledPluginFolder(QString::fromLocal8Bit(argv[0]));
    if (!plugins.isEmpty())
        QCoreApplication::addLibraryPath(plugins);

    qtCustomApplication app(argc, argv);
    // Before any document or panel exists: name, C number locale, look, images, effect
    // prototypes and image codecs.
    prepareApplication();
    // Image errors may be reported from worker threads; the box appears on the GUI thread.
    showImageFileErrorsOver(nullptr, nullptr);
    // Temporary folders that crashed or killed runs left behind (their locks are free).
    removeAbandonedTempFolders();
    // Tests that drive the editor from outside may ask where its widgets are (off unless asked for).
    installWidgetMapHook();

    // A file manager hands files over as arguments (Qt has already taken its own options out).
    for (const QString& file : fileArguments(QCoreApplication::arguments()))
        app.handedOver.receive(TWString(file.toUtf8().constData()));

    int result = 0;
    {
        qtMainAppWindow window;
        app.mainWindow = &window;
        showImageFileErrorsOver(&window, &window.messageBoxes());
        // From now on file-open events go through the window's open flow.
        app.handedOver.openPath = [&window](const TWString& path) { window.documentFiles()->openPath(path); };
        window.openHandedOverFiles(app.takePendingFiles());
        window.show();
        window.reportDamagedPreferences();
        window.showNewFeatures();
        result = app.exec();
        app.handedOver.openPath = nullptr;
        app.mainWindow = nullptr;
        showImageFileErrorsOver(nullptr, nullptr);
    }
    setImageFileErrorReporter(nullptr);
    return result;
}
