// Real-window cases of the image button under Xvfb: the flyout as a real window, placed by the
// window system. The hold runs on a clock the test moves, so it holds on a loaded machine.
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "interface/widgets/qtimagebutton.h"
#include "support/manual_clock.h"
#include "support/ui_harness.h"

TEST(ImageButtonXvfb, HoldOpensTheFlyoutAndReleaseChooses)
{
    QWidget window;
    window.resize(200, 200);
    auto* b = new qtImageButton(&window, ":/img/button_rectangle_up.png", ":/img/button_rectangle_down.png", nullptr,
                                qtImageButton::Radio);
    b->move(20, 20);
    auto* alt = new qtImageButton(nullptr, ":/img/button_ellipse_up.png", ":/img/button_ellipse_down.png", nullptr,
                                  qtImageButton::Radio);
    alt->setWindowFlags(alt->windowFlags() | Qt::ToolTip);
    alt->alternativeNumber = 1;
    alt->hide();
    b->alternatives.append(alt);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
    uitest::SignalRecorder rec;
    rec.watch(b, &qtImageButton::buttonClicked, "clicked");

    ManualClock clock;
    clock.adopt(b);
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    clock.advance(499);
    QApplication::processEvents();
    EXPECT_FALSE(alt->isVisible());
    clock.advance(1);
    EXPECT_TRUE(alt->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alt, 20000));
    EXPECT_EQ(alt->frameGeometry().topLeft(), b->mapToGlobal(QPoint(0, b->height())));

    const QPoint onAlt = b->mapFromGlobal(alt->geometry().center());
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, onAlt);
    EXPECT_EQ(b->alternativeNumber, 1);
    EXPECT_EQ(alt->alternativeNumber, 0);
    EXPECT_FALSE(alt->isVisible());
    EXPECT_EQ(rec.joined(), "clicked clicked");
}
