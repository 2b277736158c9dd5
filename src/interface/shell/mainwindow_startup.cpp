// Start-up: the files handed over before the window existed, the popup of new features once per
// version, and the word about a damaged preferences file.

#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"
#include "interface/widgets/messagebox.h"

// The popup shows only while the stored version is below d->newFeaturesVersion; a missing entry
// reads as 0, so any positive version shows it on a first run.
void qtMainAppWindow::showNewFeatures()
{
    const int shown = d->preferences.getInt("NewFeaturesPopupVersion", 0, false);
    if (shown >= d->newFeaturesVersion)
        return;
    const int pressed = d->messageBoxes.questionStd(this, "New in Tilegrove", htmlEscape(d->newFeaturesText),
                                                    {"OK", "Show this again next time"}, 1, 0);
    // Only the first caption, OK, stores the current version and so ends the popup for this
    // version; the second leaves the stored number alone, so the next start shows it again.
    if (pressed == 0)
        d->preferences.setInt("NewFeaturesPopupVersion", d->newFeaturesVersion, true);
}

void qtMainAppWindow::openHandedOverFiles(const TWArray<TWString>& paths)
{
    // Of several handed-over paths only the last is opened, e.g. three paths open paths[2]; a zero
    // from maybeSave stops before anything is opened.
    if (paths.count() == 0 || d->documentFiles->maybeSave() == 0)
        return;
    d->documentFiles->openDocument(*paths.at(paths.count() - 1), false);
}

void qtMainAppWindow::reportDamagedPreferences()
{
    if (!d->preferences.damaged)
        return;
    // The flag is cleared before the box shows, so one damaged load is reported once.
    d->preferences.damaged = false;
    const QString file = htmlEscape(QString::fromUtf8(d->preferences.path.c_str()));
    QString text = QStringLiteral("The settings file<br>%1<br>was damaged. The settings that could still be read "
                                  "were kept; the others were reset to their defaults.")
                       .arg(file);
    if (d->preferences.damagedCopy.textLength() > 0)
        text += QStringLiteral("<br><br>The damaged file is kept as<br>%1")
                    .arg(htmlEscape(QString::fromUtf8(d->preferences.damagedCopy.c_str())));
    else
        text += QStringLiteral("<br><br>The damaged file could not be kept.");
    d->messageBoxes.show(this, TWString(text.toUtf8().constData()), TWArray<TWString>());
}
