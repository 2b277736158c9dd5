/*
 * Drives qtSlider with hand-built mouse, wheel and key events and a clock moved by hand. The tests
 * check how track positions map to values, and the order in which editingStarted and sliderChanged
 * arrive. They also check how wheel notches are batched into timed steps inside one edit, and how
 * ticks, labels and the value entry are laid out. SliderSignals logs signal names, and take()
 * empties the log, so each check sees only what happened since the previous one. UnitSlider gives
 * every test a 0..1 slider, 200 pixels wide, owned by a parent widget.
 */
#include "interface/widgets/slider.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Names of the slider's signals in the order they arrive.
struct SliderSignals {
    std::vector<std::string> names;
    explicit SliderSignals(qtSlider* s)
    {
        QObject::connect(s, &qtSlider::sliderChanged, [this] { names.push_back("sliderChanged"); });
        QObject::connect(s, &qtSlider::editingStarted, [this] { names.push_back("editingStarted"); });
    }
    // Swaps the log out, so the next take() starts empty.
    std::vector<std::string> take()
    {
        std::vector<std::string> n;
        n.swap(names);
        return n;
    }
};

using Names = std::vector<std::string>;

// Every event sits at y = 10 with a matching global position. held is the button state carried by
// the event, and button is the button that changed, so moves pass Qt::NoButton for it.
void sendMouse(QWidget* w, QEvent::Type type, int x, Qt::MouseButtons held, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(type, QPointF(x, 10), w->mapToGlobal(QPoint(x, 10)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void press(QWidget* w, int x)
{
    sendMouse(w, QEvent::MouseButtonPress, x, Qt::LeftButton);
}
void dragTo(QWidget* w, int x)
{
    // A move with the left button held: a drag.
    sendMouse(w, QEvent::MouseMove, x, Qt::LeftButton, Qt::NoButton);
}
void hoverTo(QWidget* w, int x)
{
    // A move with no button held, as mouse tracking delivers it.
    sendMouse(w, QEvent::MouseMove, x, Qt::NoButton, Qt::NoButton);
}
void release(QWidget* w, int x)
{
    // After the release no button is held.
    sendMouse(w, QEvent::MouseButtonRelease, x, Qt::NoButton);
}

// Sends only an angle delta at x = 50, with no pixel delta; 120 is one notch.
void wheel(QWidget* w, QPoint angle)
{
    QWheelEvent e(QPointF(50, 10), w->mapToGlobal(QPoint(50, 10)), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// The pixel-scale set-up of the tools panel: range 0..1 with both limits on, 200 pixels wide.
struct UnitSlider : ::testing::Test {
    // parent is declared first, so it exists before slider is built as its child. SetUp uses
    // setValue with false, which emits nothing, so each test starts with an empty log.
    QWidget parent;
    qtSlider* slider = new qtSlider(&parent);
    SliderSignals signalLog{slider};
    void SetUp() override
    {
        slider->setRange(0.0f, 1.0f);
        slider->setValue(0.0f, false);
        slider->setSliderSize(200, 22);
    }
};

}  // namespace

// By the formula: x = 10 gives (10 - 9) / 184; x = 100 gives 91/184; x = 192 gives 183/184. From x
// = 193 on the value is 1, and everything left of 9 is clamped to 0.
TEST_F(UnitSlider, PressMapsTrackPositionToValue)
{
    // t = (x - 1 - 8) / (192 - 8), clamped to 0..1.
    struct Case {
        int x;
        float value;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0.0f}, {9, 0.0f}, {10, 1.0f / 184.0f}, {100, 91.0f / 184.0f}, {192, 183.0f / 184.0f},
        {193, 1.0f}, {260, 1.0f}, {-40, 0.0f},
    };
    // clang-format on
    for (const Case& c : cases) {
        press(slider, c.x);
        release(slider, c.x);
        EXPECT_NEAR(slider->value, c.value, 1e-6f) << "x = " << c.x;
    }
    // Checks the table's 91/184 against the decimal worked out by hand.
    EXPECT_NEAR(91.0f / 184.0f, 0.4946f, 1e-4f);
}

TEST_F(UnitSlider, PressDragReleaseSignalOrder)
{
    // The press alone opens the edit and reports the first value; the release below adds nothing.
    press(slider, 50);
    EXPECT_EQ(signalLog.take(), (Names{"editingStarted", "sliderChanged"}));
    dragTo(slider, 60);
    dragTo(slider, 60);   // an unchanged position still reports
    dragTo(slider, 300);  // past the end the value holds at the bound
    EXPECT_EQ(signalLog.take(), (Names{"sliderChanged", "sliderChanged", "sliderChanged"}));
    EXPECT_FLOAT_EQ(slider->value, 1.0f);
    release(slider, 300);
    EXPECT_TRUE(signalLog.take().empty());
    // Mouse tracking delivers moves without a button; they edit nothing.
    hoverTo(slider, 20);
    EXPECT_TRUE(signalLog.take().empty());
    EXPECT_FLOAT_EQ(slider->value, 1.0f);
}

TEST_F(UnitSlider, WheelBurstIsOneBatchedStep)
{
    // Notches within 30 ms of the first are summed into one step, applied at the 30 ms mark. The
    // edit ends 1000 ms after the last step, and any step before that reports only sliderChanged.
    ManualClock clock;
    clock.adopt(slider);
    slider->setValue(0.5f, false);
    wheel(slider, QPoint(0, 120));
    clock.advance(10);
    wheel(slider, QPoint(0, 120));  // within the step's 30 ms: the same step
    clock.advance(19);
    EXPECT_TRUE(signalLog.take().empty()) << "nothing happens before the 30 ms step";
    clock.advance(1);  // t = 30
    EXPECT_EQ(signalLog.take(), (Names{"editingStarted", "sliderChanged"}));
    // Two notches on a 200-pixel slider: 2 * 120 / 2000 of the range.
    EXPECT_NEAR(slider->value, 0.5f + 0.12f, 1e-6f);

    // A step within the second after the last one goes on with the edit.
    clock.advance(939);
    // One notch down from 0.62: 0.62 - 120/2000 = 0.56.
    wheel(slider, QPoint(0, -120));
    clock.advance(30);  // t = 999
    EXPECT_EQ(signalLog.take(), (Names{"sliderChanged"}));
    EXPECT_NEAR(slider->value, 0.56f, 1e-6f);

    // A horizontal wheel counts the other way round.
    wheel(slider, QPoint(120, 0));
    clock.advance(30);  // t = 1029
    EXPECT_EQ(signalLog.take(), (Names{"sliderChanged"}));
    EXPECT_NEAR(slider->value, 0.50f, 1e-6f);

    // A second after the last step the edit has ended: the next step starts a new one.
    clock.advance(1000);
    wheel(slider, QPoint(0, 120));
    clock.advance(30);
    EXPECT_EQ(signalLog.take(), (Names{"editingStarted", "sliderChanged"}));
    EXPECT_EQ(clock.pending(), 1) << "only the edit's end is pending";
}

TEST_F(UnitSlider, WheelHoldsAtUpperLimitAndKeepsReporting)
{
    // From 0.95 one notch would add 0.06 and overshoot, so the value stops at 1.0. Later notches
    // at the limit still emit sliderChanged. scrollTimerFired is called directly instead of
    // waiting 30 ms.
    slider->setValue(0.95f, false);
    for (int i = 0; i < 3; ++i) {
        wheel(slider, QPoint(0, 120));
        slider->scrollTimerFired();
        EXPECT_FLOAT_EQ(slider->value, 1.0f);
    }
    EXPECT_EQ(signalLog.take(), (Names{"editingStarted", "sliderChanged", "sliderChanged", "sliderChanged"}));
}

TEST_F(UnitSlider, PressEndsAWheelEdit)
{
    // This wheel edit's 1 s end never runs, so it is still open when the press comes.
    wheel(slider, QPoint(0, 120));
    slider->scrollTimerFired();
    press(slider, 100);
    release(slider, 100);
    signalLog.take();
    // The press was its own edit, so the next wheel step announces a new one.
    wheel(slider, QPoint(0, 120));
    slider->scrollTimerFired();
    EXPECT_EQ(signalLog.take(), (Names{"editingStarted", "sliderChanged"}));
}

TEST_F(UnitSlider, SetValueIsSilentAndPlacesTheHandle)
{
    // The handle's width in logical pixels; a null pixmap counts as 0.
    const int handleWidth = slider->handlePixmap->isNull()
                                ? 0
                                : int(slider->handlePixmap->width() / slider->handlePixmap->devicePixelRatio());
    for (float v : {0.0f, 0.25f, 1.0f}) {
        slider->setValue(v, false);
        // The handle is centred on 8 + 184 * v. At v = 0.25 its left edge is int(54 - width / 2).
        EXPECT_EQ(slider->handlePosition.x(), int(184.0f * v + 8.0f - float(handleWidth) * 0.5f));
    }
    EXPECT_TRUE(signalLog.take().empty());
    // 7 is clamped to 1. Passing true makes this set emit sliderChanged, and the entry shows two
    // decimals.
    slider->setValue(7.0f, true);
    EXPECT_FLOAT_EQ(slider->value, 1.0f) << "limits hold for set values too";
    EXPECT_EQ(signalLog.take(), (Names{"sliderChanged"}));
    EXPECT_EQ(slider->valueEntry->text(), QStringLiteral("1.00"));
}

TEST(Slider, LayoutOfTicksAndTexts)
{
    // The labels show a default range of 0..100. showDecimals = 0 rounds 42.4 to "42". The entry
    // and labels start hidden.
    qtSlider slider(nullptr);
    slider.showDecimals = 0;
    slider.setValue(42.4f, false);
    EXPECT_EQ(slider.valueEntry->text(), QStringLiteral("42"));
    EXPECT_EQ(slider.minimumLabel->text(), QStringLiteral("0"));
    EXPECT_EQ(slider.maximumLabel->text(), QStringLiteral("100"));
    EXPECT_TRUE(slider.valueEntry->isHidden());
    EXPECT_TRUE(slider.minimumLabel->isHidden());

    slider.setSliderSize(100, 30);
    EXPECT_EQ(slider.size(), QSize(100, 30));
    // On a 100-pixel slider the track runs from 8 to 92, 84 pixels. So inner division i sits at 8
    // + 8.4 * i, minus half the tick width.
    ASSERT_EQ(slider.tickPositions.count(), 11);
    const float half = slider.tickPixmap->isNull()
                           ? 0.0f
                           : float(int(slider.tickPixmap->width() / slider.tickPixmap->devicePixelRatio())) * 0.5f;
    // Both ends first, then the inner divisions left to right.
    EXPECT_EQ(slider.tickPositions.at(0)->x(), int(8.0f - half));
    EXPECT_EQ(slider.tickPositions.at(1)->x(), int(92.0f - half));
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(slider.tickPositions.at(i + 1)->x(), int(8.0f + 84.0f * float(i) / 10.0f - half));
    // tickPositions[5] is inner division 4. Its y must equal the handle's y.
    EXPECT_EQ(slider.tickPositions.at(5)->y(), slider.handlePosition.y());
    EXPECT_EQ(slider.valueEntry->pos(), QPoint(15, 5));
}

TEST(Slider, ValueEntryAndDisplayRange)
{
    qtSlider slider(nullptr);
    slider.setRange(0.0f, 1.0f);
    // The value stays in 0..1 while the entry and labels show 0..200. So 0.5 shows as 100.00, a
    // typed 50 becomes 0.25 and 150 becomes 0.75. 1e3 is clamped to 1, and unparsable text gives
    // 0. Each typed entry is an edit of its own, so both signals fire every time.
    slider.displayRemap = true;
    slider.displayMinimum = 0.0f;
    slider.displayMaximum = 200.0f;
    slider.setValue(0.5f, false);
    EXPECT_EQ(slider.valueEntry->text(), QStringLiteral("100.00"));
    EXPECT_EQ(slider.maximumLabel->text(), QStringLiteral("200"));
    SliderSignals log(&slider);

    struct Case {
        const char* typed;
        float value;
    };
    const Case cases[] = {{"50", 0.25f}, {"1e3", 1.0f}, {"abc", 0.0f}, {"150", 0.75f}};
    for (const Case& c : cases) {
        slider.valueEntry->setText(QString::fromLatin1(c.typed));
        slider.textEdited();
        EXPECT_FLOAT_EQ(slider.value, c.value) << c.typed;
        EXPECT_EQ(log.take(), (Names{"editingStarted", "sliderChanged"}));
    }
}

TEST(Slider, EndlessModeRecentresTheRange)
{
    qtSlider slider(nullptr);
    slider.minimum = 0.0f;
    slider.maximum = 1.0f;
    slider.recentring = true;
    slider.refresh();
    EXPECT_EQ(slider.minimumLabel->text(), QStringLiteral("-"));
    // A press at the three-quarter point, released: the range moves so the value is centred.
    const int x = int(8 + 0.75f * 184 + 1);
    press(&slider, x);
    release(&slider, x);
    EXPECT_NEAR(slider.value, 0.75f, 1e-6f);
    EXPECT_NEAR(slider.minimum, 0.25f, 1e-6f);
    EXPECT_NEAR(slider.maximum, 1.25f, 1e-6f);
}

TEST(Slider, KeysStopAtTheSlider)
{
    // Counts key presses that reach the parent; a slider that passed keys on would raise the
    // count.
    struct KeyParent : QWidget {
        int keys = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    } parent;
    auto* slider = new qtSlider(&parent);
    for (int key : {Qt::Key_Left, Qt::Key_Space, Qt::Key_A, Qt::Key_Delete}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(slider, &e);
        EXPECT_TRUE(e.isAccepted());
    }
    EXPECT_EQ(parent.keys, 0);
}

TEST(Slider, DegenerateRangeAndTrackPickAndPaintNothing)
{
    // An empty range and a track shorter than its two insets have nothing to map.
    struct Case {
        float min, max;
        int width;
    };
    // Equal limits, reversed limits, and widths of 16, 10 and 0. In each case the press and drag
    // must emit nothing and leave the value as it was. The wheel step must not produce a
    // non-finite value. grab must still return an image exactly as wide as the widget.
    const Case cases[] = {{0.5f, 0.5f, 200}, {0.0f, 1.0f, 16}, {0.0f, 1.0f, 10}, {1.0f, 0.0f, 200}, {0.0f, 1.0f, 0}};
    for (const Case& c : cases) {
        qtSlider slider(nullptr);
        slider.setRange(c.min, c.max);
        slider.setSliderSize(c.width, 22);
        slider.setValue(c.min, false);
        const float before = slider.value;
        SliderSignals log(&slider);
        press(&slider, 5);
        dragTo(&slider, 9);
        release(&slider, 9);
        EXPECT_TRUE(log.take().empty());
        EXPECT_EQ(slider.value, before);
        wheel(&slider, QPoint(0, 120));
        slider.scrollTimerFired();
        EXPECT_TRUE(std::isfinite(slider.value));
        const QImage shot = slider.grab().toImage();
        EXPECT_EQ(shot.width(), c.width);
    }
}
