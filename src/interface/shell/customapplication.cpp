/*
 * Routes file-open events from the system either straight to the window's opener or into a pending
 * list, and holds the start-up arithmetic for Qt's scale factor and the bundled plug-in folder.
 * qtCustomApplication::event hands each event to HandedOverFiles first, so file-open events never
 * reach QApplication.
 */
#include "interface/shell/customapplication.h"

#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>

#include <cmath>

qtCustomApplication::qtCustomApplication(int& argc, char** argv) : QApplication(argc, argv) {}

qtCustomApplication::~qtCustomApplication() = default;

void HandedOverFiles::receive(const TWString& path)
{
    if (openPath)
        openPath(path);
    else
        pendingOpens.append(path);
}

bool HandedOverFiles::handleEvent(QEvent* event)
{
    if (event->type() != QEvent::FileOpen)
        return false;
    const QByteArray utf8 = static_cast<QFileOpenEvent*>(event)->file().toUtf8();
    // An event for a URL that is no local file has nothing to open.
    if (utf8.isEmpty())
        return true;
    // Once openPath is set, receive skips the pending list, so anything queued earlier must be
    // taken with takePendingFiles.
    receive(TWString(utf8.constData()));
    return true;
}

TWArray<TWString> HandedOverFiles::takePendingFiles()
{
    TWArray<TWString> taken = pendingOpens;
    pendingOpens = TWArray<TWString>();
    return taken;
}

bool qtCustomApplication::event(QEvent* event)
{
    if (handedOver.handleEvent(event))
        return true;
    return QApplication::event(event);
}

float computeScaleFactor(int vert, int desk, int ratio)
{
    if (vert <= 0 || desk <= 0 || ratio <= 0)
        return 0.0f;
    // For example, desk 144, vert 96, ratio 1 gives 144 / 96 = 1.5.
    return float(desk) / (float(vert) * float(ratio));
}

int desktopResolutionStep(double logicalDpi)
{
    if (!(logicalDpi > 0.0))
        return 0;
    // Rounds to the nearest multiple of 24: 100 gives lround(4.17) = 4, so 96; 144 stays 144.
    return int(std::lround(logicalDpi / 24.0)) * 24;
}

QByteArray scaleFactorText(int vert, int desk, int ratio)
{
    const float scale = computeScaleFactor(vert, desk, ratio);
    // The zero that computeScaleFactor returns for bad input becomes an empty text.
    if (!(scale > 0.0f))
        return QByteArray();
    return QString::number(scale, 'g', 6).toUtf8();
}

QString bundledPluginFolder(const QString& executablePath)
{
    QDir dir = QFileInfo(executablePath).absoluteDir();
    // Either step failing (no parent folder, no PlugIns) yields an empty path.
    if (!dir.cdUp() || !dir.cd(QStringLiteral("PlugIns")))
        return QString();
    return dir.absolutePath();
}
