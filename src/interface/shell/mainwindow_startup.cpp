// Start-up: the files handed over before the window existed, and the popup of new features once
// per version.

#include "interface/shell/mainappwindow.h"
#include "interface/shell/messagebox.h"

void qtMainAppWindow::showNewFeatures()
{
    const int shown = preferences.getInt("NewFeaturesPopupVersion", 0, false);
    if (shown >= newFeaturesVersion && !forceNewFeatures)
        return;
    const int pressed =
        showQuestionBoxStd(this, "New in Tilegrove", htmlEscape(newFeaturesText), {"OK", "Show this again next time"},
                           1, 0);
    if (pressed == 0)
        preferences.setInt("NewFeaturesPopupVersion", newFeaturesVersion, true);
}

void qtMainAppWindow::openHandedOverFiles(const TWArray<TWString>& paths)
{
    if (paths.count() == 0 || maybeSave() == 0)
        return;
    openDocument(*paths.at(paths.count() - 1), false);
}
