#pragma once
// Shared by the main-window tests: a fresh preferences file per test (FreshPreferences), reading
// the file as text, and the window built and shown.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QMenu>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

#include "interface/controller/documentcontroller.h"
#include "interface/services/preferencesstore.h"
#include "interface/services/tempfolders.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/messagebox.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

namespace mwtest {

inline QString preferencesPath()
{
    return QString::fromUtf8(preferencesFilePath(appDataDirectory()).c_str());
}

// The file as the window left it (empty when missing), once the writes it asked for are done.
inline QString preferencesText()
{
    waitForPreferencesWrites();
    QFile f(preferencesPath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

inline void removePreferences()
{
    waitForPreferencesWrites();
    QFile::remove(preferencesPath());
}

// Writes settings before a window is built (the store saves when it goes).
template <typename Fill>
void writePreferences(Fill fill)
{
    PreferencesStore store(preferencesFilePath(appDataDirectory()));
    fill(store);
}

// A test that starts and ends without a preferences file.
class FreshPreferences : public ::testing::Test {
protected:
    void SetUp() override { removePreferences(); }
    void TearDown() override { removePreferences(); }
};

// A child of the window found by its object name, as the journeys find it; null when there is none.
template <typename T, typename Window>
T* named(const Window& w, const char* name)
{
    return w->template findChild<T*>(QString::fromLatin1(name));
}

// The File menu's open-recent submenu.
template <typename Window>
QMenu* recentFilesMenu(const Window& w)
{
    QAction* entry = named<QAction>(w, "openRecent");
    return entry ? entry->menu() : nullptr;
}

// The path the export of the current document offers: the size dialog accepted as it opens, the
// file dialog cancelled. Empty when no file dialog came.
inline QString offeredExportPath(qtMainAppWindow* w)
{
    QString offered;
    const FileDialogAnswerHook before = setFileDialogAnswerHook([&](const FileDialogRequest& r) {
        offered = r.startPath;
        return QString();
    });
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->accept();
    });
    w->runCommand(CommandId::Export);
    setFileDialogAnswerHook(before);
    return offered;
}

inline std::unique_ptr<qtMainAppWindow> shownWindow()
{
    auto w = std::make_unique<qtMainAppWindow>();
    uitest::failUnscriptedBoxes(w->messageBoxes());
    w->show();
    return w;
}

}  // namespace mwtest
