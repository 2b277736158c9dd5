// Real-window cases of the image button under Xvfb: the real 500 ms timer and real input.
#include <QElapsedTimer>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "interface/widgets/qtimagebutton.h"
#include "support/ui_harness.h"

TEST(ImageButtonXvfb, HoldOpensTheFlyoutAndReleaseChooses)
{
    QWidget window;
    window.resize(200, 200);
    auto* b = new qtImageButton(&window, ":/img/button_rectangle_up.png", ":/img/button_rectangle_down.png",
                                nullptr, qtImageButton::Radio);
    b->move(20, 20);
    auto* alt = new qtImageButton(nullptr, ":/img/button_ellipse_up.png", ":/img/button_ellipse_down.png", nullptr,
                                  qtImageButton::Radio);
    alt->setWindowFlags(alt->windowFlags() | Qt::ToolTip);
    alt->alternativeNumber = 1;
    alt->hide();
    b->alternatives.append(alt);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    uitest::SignalRecorder rec;
    rec.watch(b, &qtImageButton::buttonClicked, "clicked");

    // When the flyout shows, timed from the press: on a loaded machine the test itself may wake
    // late, so the hold is checked by the moment of the show, not by looking at a fixed time.
    QElapsedTimer held;
    qint64 shownAfter = -1;
    uitest::EventWatch watch(alt, QEvent::Show, [&] { shownAfter = held.elapsed(); });
    held.start();
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::qWait(300);
    if (held.elapsed() < 450) {
        EXPECT_FALSE(alt->isVisible());
    }
    ASSERT_TRUE(uitest::waitFor([&] { return alt->isVisible(); }, 20000));
    // The hold is 500 ms; a coarse timer may fire up to 5 % early.
    EXPECT_GE(shownAfter, 475);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alt));
    EXPECT_EQ(alt->frameGeometry().topLeft(), b->mapToGlobal(QPoint(0, b->height())));

    const QPoint onAlt = b->mapFromGlobal(alt->geometry().center());
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, onAlt);
    EXPECT_EQ(b->alternativeNumber, 1);
    EXPECT_EQ(alt->alternativeNumber, 0);
    EXPECT_FALSE(alt->isVisible());
    EXPECT_EQ(rec.joined(), "clicked clicked");
}
