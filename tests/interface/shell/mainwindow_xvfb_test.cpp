// The main window on a real X server: a "1" typed with the keyboard into the focused width field
// of the tools panel lands in the field and does not zoom.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "interface/canvas/canvaswindow.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainwindow_support.h"
#include "support/ui_harness.h"
#include "support/tool_process.h"

TEST(MainWindowXvfb, ATypedOneLandsInTheFocusedWidthField)
{
    mwtest::removePreferences();
    auto w = mwtest::shownWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 20000));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 20000));
    QLineEdit* field = w->toolsPanel()->pixelWidthEdit;
    // The range a 320 x 320 document gives (without one the panel clamps every entry to 0).
    w->toolsPanel()->setPixelResolution(32, 32, 320, 320);
    field->clear();
    field->setFocus();
    ASSERT_TRUE(uitest::waitFor([&] { return field->hasFocus(); }, 20000));
    QSignalSpy zoom(w->action("zoom100"), &QAction::triggered);

    // Real key events through the X server, as a user's keyboard sends them.
    ASSERT_TRUE(runXdotool({QStringLiteral("type"), QStringLiteral("1")}));
    EXPECT_TRUE(uitest::waitFor([&] { return field->text() == QLatin1String("1"); }, 20000))
        << field->text().toStdString();
    EXPECT_EQ(zoom.count(), 0);

    // The same key on the canvas is the shortcut.
    w->canvas()->setFocus();
    ASSERT_TRUE(uitest::waitFor([&] { return w->canvas()->hasFocus(); }, 20000));
    ASSERT_TRUE(runXdotool({QStringLiteral("type"), QStringLiteral("1")}));
    EXPECT_TRUE(uitest::waitFor([&] { return zoom.count() == 1; }, 20000));
    EXPECT_EQ(field->text(), "1");
    w.reset();
    mwtest::removePreferences();
}
