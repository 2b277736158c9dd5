// The window's own keys as the X server delivers them: Shift and the grave key, pressed over the
// canvas, arrive as the tilde with Shift and remove the current palette colour.
#include "interface/shell/mainwindow_file_support.h"

#include <QTest>

#include "interface/widgets/colorchooser.h"
#include "support/ui_harness.h"
#include "support/tool_process.h"

TEST(MainWindowEventsXvfb, ShiftGraveOnTheCanvasRemovesThePaletteColour)
{
    mwtest::removePreferences();
    auto w = mwtest::shownWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 20000));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 20000));
    w->canvas()->setFocus();
    ASSERT_TRUE(w->canvas()->hasFocus());

    qtColorChooser* c = w->colorChooser();
    const TWRGBColor A{50, 60, 70, 255}, B{1, 2, 3, 255};
    TWArray<TWRGBColor> colours;
    colours.append(A);
    colours.append(B);
    c->setPalette(colours);
    c->setColor(A, false);

    ASSERT_TRUE(runXdotool({"key", "shift+grave"}));
    EXPECT_TRUE(uitest::waitFor([&] { return c->palette.count() == 1; }, 20000));
    ASSERT_EQ(c->palette.count(), 1);
    EXPECT_TRUE(*c->palette.at(0) == B);

    // The grave key alone is not the row: once the canvas has had its press and release, the
    // palette is as it was.
    c->setColor(B, false);
    bool released = false;
    uitest::EventWatch watch(w->canvas(), QEvent::KeyRelease, [&] { released = true; });
    ASSERT_TRUE(runXdotool({"key", "grave"}));
    ASSERT_TRUE(uitest::waitFor([&] { return released; }));
    QApplication::processEvents();
    EXPECT_EQ(c->palette.count(), 1);
    w.reset();
    mwtest::removePreferences();
}
