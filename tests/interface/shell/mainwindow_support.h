#pragma once
// Shared by the main-window tests: a fresh preferences file per test (FreshPreferences), reading
// the file as text, and the window built and shown.

#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

#include "interface/shell/mainappwindow.h"
#include "interface/services/preferencesstore.h"
#include "interface/services/tempfolders.h"

namespace mwtest {

inline QString preferencesPath()
{
    return QString::fromUtf8(preferencesFilePath(appDataDirectory()).c_str());
}

// The file as the window left it (empty when missing).
inline QString preferencesText()
{
    QFile f(preferencesPath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

inline void removePreferences()
{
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
class FreshPreferences : public ::testing::Test
{
protected:
    void SetUp() override { removePreferences(); }
    void TearDown() override { removePreferences(); }
};

inline std::unique_ptr<qtMainAppWindow> shownWindow()
{
    auto w = std::make_unique<qtMainAppWindow>();
    w->show();
    return w;
}

} // namespace mwtest
