/*
 * Exercises the effect-panel row widgets (numeric input rows, dropdown, slider, angle disc,
 * checkmark, heading label and text edit) by driving them with simulated keys and mouse events.
 * Bound rows get a TWParameter whose change callback is wrapped by Recorded, so every write and
 * its value is captured. SignalRecorder logs the row's signals in order, and an extra lambda on
 * the "about to change" or "editing started" signal reads the parameter to prove the old value is
 * still stored when that signal fires. Label-only rows are checked to forward their signals and
 * write nothing, and layout checks call layoutToWidth and compare geometry, sometimes twice
 * because the first pass still sees Qt's initial child heights.
 */
#include "interface/widgets/effectwidgets.h"

#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/data/twparameter.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using uitest::SignalRecorder;

namespace {

// A parameter whose change callback records every call through the given reader.
template <typename T>
struct Recorded {
    // The parameter has only a name here; each test then calls one of the init methods to give it
    // a type and starting value.
    TWParameter p{"value"};
    // Each entry is read back through the reader at callback time, so comparing the vector checks
    // both how many writes happened and what each one stored.
    std::vector<T> calls;
    // The reader is copied into the lambda, but the lambda also captures this, so a Recorded must
    // stay where it is once watch has been called: a copy would still record into the original.
    void watch(std::function<T(const TWParameter&)> read)
    {
        p.onChanged = [this, read]() { calls.push_back(read(p)); };
    }
};

// Commits the field the way a user does: type the text, press Return.
void typeAndCommit(QLineEdit* field, const QString& text)
{
    // setText only fills the field; the Return key sent through the harness afterwards is the
    // commit, so the row goes through the same path as a user's entry.
    field->setText(text);
    uitest::key(field, Qt::Key_Return);
}

// One row of the integer table: the stored start value, the typed text, the value and field text
// expected afterwards, and the space-separated signal names expected, where an empty string means
// no edit at all.
struct IntCommitCase {
    int start;
    const char* text;
    int stored;
    const char* shown;
    const char* emitted;
};

// The parameter is limited to 0..100. A fraction is dropped ("12.7" stores 12), out-of-range
// numbers clamp ("1e20" stores 100, "-12.7" stores 0), and text that is no finite plain number
// ("x", "", "inf", "nan", "1,000") restores the stored value in the field with no signals. Text
// equal to the stored value after conversion, such as "50" from 50 or "100.9" from 100, is also no
// edit.
TEST(EffectWidgetInput, IntegerCommitTable)
{
    // clang-format off
    const IntCommitCase cases[] = {
        {50, "500", 100, "100", "aboutToChange inputChanged"},
        {50, "12.7", 12, "12", "aboutToChange inputChanged"},
        {50, "-12.7", 0, "0", "aboutToChange inputChanged"},
        {50, "x", 50, "50", ""},
        {50, "", 50, "50", ""},
        {50, "50", 50, "50", ""},
        {50, "7", 7, "7", "aboutToChange inputChanged"},
        {50, "1e20", 100, "100", "aboutToChange inputChanged"},
        {50, "-1e20", 0, "0", "aboutToChange inputChanged"},
        {50, "inf", 50, "50", ""},
        {50, "-inf", 50, "50", ""},
        {50, "nan", 50, "50", ""},
        {50, "1,000", 50, "50", ""},
        // Out of range, but clamped onto the stored value: the field is rewritten, no edit.
        {100, "250", 100, "100", ""},
        {100, "100.9", 100, "100", ""},
        {0, "-3", 0, "0", ""},
    };
    // clang-format on
    for (const IntCommitCase& c : cases) {
        // The trace names the start and the text, so a failure inside the loop says which row of
        // the table broke.
        SCOPED_TRACE(std::string("start ") + std::to_string(c.start) + " text \"" + c.text + "\"");
        Recorded<int> param;
        // Both limit flags are on, giving the 0..100 range; the test below with the flags off
        // shows the same min and max then have no effect.
        param.p.initInt(c.start, true, true, 0, 100);
        param.watch([](const TWParameter& p) { return p.getInt(); });
        QWidget host;
        auto* row = new qtEffectWidgetInput(&host, &param.p);
        // An integer parameter yields exactly one field; each entry of fields is dereferenced to
        // reach its QLineEdit.
        ASSERT_EQ(row->fields.count(), 1);
        QLineEdit* field = *row->fields.at(0);
        // Before any input the field shows the stored integer as QString::number writes it.
        EXPECT_EQ(field->text(), QString::number(c.start));

        SignalRecorder rec;
        rec.watch(row, &qtEffectWidgetInput::aboutToChange, "aboutToChange");
        std::vector<int> indices;
        // inputChanged carries the index of the committed field; a one-field row must report 0.
        QObject::connect(row, &qtEffectWidgetInput::inputChanged, [&](int i) { indices.push_back(i); });
        rec.watch(row, &qtEffectWidgetInput::inputChanged, "inputChanged");
        std::vector<int> seenBefore;
        // Connected after the recorder, this lambda runs on aboutToChange and reads the parameter;
        // seeing the start value proves the signal fires before the write.
        QObject::connect(row, &qtEffectWidgetInput::aboutToChange, [&]() { seenBefore.push_back(param.p.getInt()); });

        typeAndCommit(field, c.text);
        EXPECT_EQ(rec.joined(), c.emitted);
        EXPECT_EQ(param.p.getInt(), c.stored);
        EXPECT_EQ(field->text(), QString(c.shown));
        // The table ties signals to writes: an edit means both signals, one write of the stored
        // value and index 0; no signals means no write at all.
        const bool edited = std::string(c.emitted).size() > 0;
        EXPECT_EQ(param.calls, edited ? std::vector<int>{c.stored} : std::vector<int>{});
        EXPECT_EQ(seenBefore, edited ? std::vector<int>{c.start} : std::vector<int>{});
        EXPECT_EQ(indices, edited ? std::vector<int>{0} : std::vector<int>{});
    }
}

// Without limits a huge typed number saturates at the int range instead of wrapping, and negatives
// are allowed.
TEST(EffectWidgetInput, IntegerWithoutLimitsClampsToIntRange)
{
    TWParameter p("count");
    // Both flags are off, so the 0, 0 limits are ignored; storing -42 below proves it.
    p.initInt(5, false, false, 0, 0);
    QWidget host;
    auto* row = new qtEffectWidgetInput(&host, &p);
    QLineEdit* field = *row->fields.at(0);
    typeAndCommit(field, "1e20");
    EXPECT_EQ(p.getInt(), std::numeric_limits<int>::max());
    typeAndCommit(field, "-1e20");
    EXPECT_EQ(p.getInt(), std::numeric_limits<int>::min());
    typeAndCommit(field, "-42");
    EXPECT_EQ(p.getInt(), -42);
}

// hasMax toggles the upper limit of 100 passed to initDouble; the other fields match the integer
// table.
struct DoubleCommitCase {
    double start;
    bool hasMax;
    const char* text;
    double stored;
    const char* shown;
    const char* emitted;
};

// Acceptable doubles are stored exactly and the field keeps the typed text, so "0.50" equals the
// start 0.5 and stays shown as "0.50" with no edit. Clamped values are rewritten ("500" shows
// "100"), while "1e400", which overflows a double, is rejected like "inf" and "nan" and restores
// "0.5". A comma decimal ("2,5") is rejected too. "-3" clamping to 0 shows a lower bound of 0
// applies even though only the maximum flag is given.
TEST(EffectWidgetInput, NumberCommitTable)
{
    // clang-format off
    const DoubleCommitCase cases[] = {
        // Acceptable text is stored as typed and the field keeps it.
        {0.5, true, "0.1234567", 0.1234567, "0.1234567", "aboutToChange inputChanged"},
        {0.5, true, "0.50", 0.5, "0.50", ""},
        {0.5, true, "500", 100.0, "100", "aboutToChange inputChanged"},
        {0.5, true, "-3", 0.0, "0", "aboutToChange inputChanged"},
        {0.5, true, "x", 0.5, "0.5", ""},
        {0.5, true, "1e20", 100.0, "100", "aboutToChange inputChanged"},
        {0.5, true, "inf", 0.5, "0.5", ""},
        {0.5, true, "-inf", 0.5, "0.5", ""},
        {0.5, true, "nan", 0.5, "0.5", ""},
        {0.5, true, "1e400", 0.5, "0.5", ""},
        {0.5, true, "2,5", 0.5, "0.5", ""},
        {100.0, true, "250", 100.0, "100", ""},
        {0.0, true, "-0.001", 0.0, "0", ""},
        // Without a maximum any finite number is a value.
        {0.5, false, "1e20", 1e20, "1e20", "aboutToChange inputChanged"},
        {0.5, false, "inf", 0.5, "0.5", ""},
    };
    // clang-format on
    for (const DoubleCommitCase& c : cases) {
        SCOPED_TRACE(std::string("start ") + std::to_string(c.start) + " text \"" + c.text + "\"");
        Recorded<double> param;
        // The third argument is the maximum, in force only when hasMax is true.
        param.p.initDouble(c.start, c.hasMax, 100.0);
        param.watch([](const TWParameter& p) { return p.getDouble(); });
        QWidget host;
        auto* row = new qtEffectWidgetInput(&host, &param.p);
        QLineEdit* field = *row->fields.at(0);
        // The initial text uses six significant digits in 'g' form, so 0.5 shows "0.5" and 100.0
        // shows "100".
        EXPECT_EQ(field->text(), QString::number(c.start, 'g', 6));

        SignalRecorder rec;
        rec.watch(row, &qtEffectWidgetInput::aboutToChange, "aboutToChange");
        rec.watch(row, &qtEffectWidgetInput::inputChanged, "inputChanged");
        std::vector<double> seenBefore;
        QObject::connect(row, &qtEffectWidgetInput::aboutToChange,
                         [&]() { seenBefore.push_back(param.p.getDouble()); });

        typeAndCommit(field, c.text);
        EXPECT_EQ(rec.joined(), c.emitted);
        // Exact equality is intended: an accepted text must be stored as the parsed double, not a
        // rounded one.
        EXPECT_EQ(param.p.getDouble(), c.stored);
        EXPECT_EQ(field->text(), QString(c.shown));
        const bool edited = std::string(c.emitted).size() > 0;
        EXPECT_EQ(param.calls, edited ? std::vector<double>{c.stored} : std::vector<double>{});
        EXPECT_EQ(seenBefore, edited ? std::vector<double>{c.start} : std::vector<double>{});
    }
}

// This constructor takes a caption and a field count and no parameter, so a commit emits neither
// row signal.
TEST(EffectWidgetInput, LabelOnlyRowLaysOutItsFieldsAndWritesNothing)
{
    QWidget host;
    auto* row = new qtEffectWidgetInput(&host, "Offset", 2);
    ASSERT_EQ(row->fields.count(), 2);
    SignalRecorder rec;
    rec.watch(row, &qtEffectWidgetInput::aboutToChange, "aboutToChange");
    rec.watch(row, &qtEffectWidgetInput::inputChanged, "inputChanged");
    typeAndCommit(*row->fields.at(0), "12");
    EXPECT_EQ(rec.joined(), "");  // the owner connects the fields

    row->layoutToWidth(300);
    row->layoutToWidth(300);  // the second layout no longer sees Qt's initial child heights
    // c is the caption width; the expectation below checks that the fields' even share of the
    // remaining width, plus a 6-pixel gap each, exceeds the 130-pixel cap, so the capped widths
    // apply.
    const int c = row->label->width();
    // Two fields capped at 130 in all: 59 each, the last ending at the right edge.
    EXPECT_GT(2 * (6 + (300 - 12 - c) / 2), 130);
    // The last field's right edge is the row's right edge: x = 300 - 59 = 241, width 59, height
    // 26.
    EXPECT_EQ((*row->fields.at(1))->geometry(), QRect(300 - 59, 0, 59, 26));
    // The first field sits one 6-pixel gap left of the second: x = 300 - 118 - 6 = 176.
    EXPECT_EQ((*row->fields.at(0))->geometry(), QRect(300 - 2 * 59 - 6, 0, 59, 26));
    // The row is as high as one field.
    EXPECT_EQ(row->height(), 26);
}

// Each statement runs in a gtest death-test child process; the constructor's assertion text must
// match the given pattern, so a bool parameter and a zero field count are both refused.
TEST(EffectWidgetInputDeathTest, RefusesOtherTypesAndZeroFields)
{
    EXPECT_DEATH(
        {
            TWParameter p("on");
            p.initBool();
            QWidget host;
            qtEffectWidgetInput row(&host, &p);
        },
        "TYPE_INT");
    EXPECT_DEATH(
        {
            QWidget host;
            qtEffectWidgetInput row(&host, "None", 0);
        },
        "fieldCount >= 1");
}

// Items are added with text only, so itemData is invalid, and the box takes no keyboard focus.
TEST(EffectWidgetDropdown, ChoosingWritesOnceAndTheCurrentItemEmitsNothing)
{
    Recorded<int> param;
    param.p.label = "Shape";
    param.p.initChoice({"Linear", "Radial", "Conic"}, 1);
    param.watch([](const TWParameter& p) { return p.getChoice(); });
    QWidget host;
    auto* row = new qtEffectWidgetDropdown(&host, &param.p);
    ASSERT_EQ(row->comboBox->count(), 3);
    EXPECT_EQ(row->comboBox->itemText(2), QString("Conic"));
    EXPECT_FALSE(row->comboBox->itemData(0).isValid());
    EXPECT_EQ(row->comboBox->currentIndex(), 1);
    EXPECT_EQ(row->label->text(), QString("Shape"));
    EXPECT_EQ(row->comboBox->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(param.calls.empty());  // showing the stored choice is no edit

    SignalRecorder rec;
    rec.watch(row, &qtEffectWidgetDropdown::aboutToChange, "aboutToChange");
    rec.watch(row, &qtEffectWidgetDropdown::choiceChanged, "choiceChanged");
    std::vector<int> seenBefore;
    QObject::connect(row, &qtEffectWidgetDropdown::aboutToChange, [&]() { seenBefore.push_back(param.p.getChoice()); });

    // QComboBox emits no change when the index is already current, so re-selecting 1 is silent.
    row->comboBox->setCurrentIndex(1);
    EXPECT_EQ(rec.joined(), "");
    // Choosing 2 announces first (seenBefore still reads 1), then writes 2 once and reports the
    // choice.
    row->comboBox->setCurrentIndex(2);
    EXPECT_EQ(rec.joined(), "aboutToChange choiceChanged");
    EXPECT_EQ(seenBefore, std::vector<int>{1});
    EXPECT_EQ(param.calls, std::vector<int>{2});

    // An emptied box is no choice.
    rec.clear();
    // clear() leaves the box with index -1; the row treats that as no choice, so nothing is
    // emitted and 2 stays stored.
    row->comboBox->clear();
    EXPECT_EQ(rec.joined(), "");
    EXPECT_EQ(param.p.getChoice(), 2);
}

// With no parameter there is nothing to announce, so only choiceChanged is forwarded.
TEST(EffectWidgetDropdown, LabelOnlyRowOnlyReportsAndIsThirtyHighOnlyAtFirst)
{
    QWidget host;
    auto* row = new qtEffectWidgetDropdown(&host, "Blend");
    row->comboBox->addItems({"Normal", "Multiply"});
    SignalRecorder rec;
    rec.watch(row, &qtEffectWidgetDropdown::aboutToChange, "aboutToChange");
    rec.watch(row, &qtEffectWidgetDropdown::choiceChanged, "choiceChanged");
    row->comboBox->setCurrentIndex(1);
    EXPECT_EQ(rec.joined(), "choiceChanged");

    // A new label still has Qt's initial child height (30) when the first layout measures it.
    EXPECT_EQ(row->label->height(), 30);
    // The first layout takes the label's initial 30-pixel height as the row height and centres the
    // 26-pixel box in it: y = (30 - 26) / 2 = 2.
    row->layoutToWidth(220);
    EXPECT_EQ(row->height(), 30);
    ASSERT_LT(row->label->height(), 26);
    EXPECT_EQ(row->comboBox->y(), 2);
    // Once the label has its real height the row shrinks to the box's 26 pixels, the label is
    // centred vertically, and the box starts 10 pixels after the label and stops 1 pixel short of
    // the right edge.
    row->layoutToWidth(220);
    EXPECT_EQ(row->height(), 26);
    EXPECT_EQ(row->comboBox->y(), 0);
    EXPECT_EQ(row->label->y(), (26 - row->label->height()) / 2);
    EXPECT_EQ(row->comboBox->x(), row->label->width() + 10);
    EXPECT_EQ(row->comboBox->width(), 220 - row->comboBox->x() - 1);
    EXPECT_EQ(row->comboBox->height(), 26);
    EXPECT_EQ(row->width(), 220);
}

// A double with a maximum of 1.0 maps to a slider of 0..1 with both limits on and the stored value
// 0.25.
TEST(EffectWidgetSlider, BoundSliderAnnouncesBeforeItWrites)
{
    Recorded<double> param;
    param.p.label = "Strength";
    param.p.initDouble(0.25, true, 1.0);
    param.p.uiHint = PARAM_HINT_SLIDER;
    param.watch([](const TWParameter& p) { return p.getDouble(); });
    QWidget host;
    auto* row = new qtEffectWidgetSlider(&host, &param.p);
    qtSlider* s = row->slider;
    EXPECT_FLOAT_EQ(s->minimum, 0.0f);
    EXPECT_FLOAT_EQ(s->maximum, 1.0f);
    EXPECT_TRUE(s->lowerLimitOn && s->upperLimitOn);
    EXPECT_FLOAT_EQ(s->value, 0.25f);
    EXPECT_EQ(s->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(s->size(), QSize(200, 22));  // the slider's own size until the first layout
    EXPECT_TRUE(param.calls.empty());

    // The slider starts 4 pixels after the label and takes the rest of the row.
    row->layoutToWidth(260);
    EXPECT_EQ(s->x(), row->label->width() + 4);
    EXPECT_EQ(s->width(), 260 - s->x());

    SignalRecorder rec;
    rec.watch(row, &qtEffectWidgetSlider::editingStarted, "editingStarted");
    rec.watch(row, &qtEffectWidgetSlider::sliderChanged, "sliderChanged");
    std::vector<double> seenBefore;
    QObject::connect(row, &qtEffectWidgetSlider::editingStarted, [&]() { seenBefore.push_back(param.p.getDouble()); });
    // The far right end of the track.
    uitest::press(s, QPointF(s->width() - 2, s->height() / 2));
    uitest::release(s, QPointF(s->width() - 2, s->height() / 2));
    // A press and release at the right end is one edit: editingStarted sees 0.25 still stored,
    // then one write pins the value to the maximum 1.0.
    EXPECT_EQ(rec.joined(), "editingStarted sliderChanged");
    EXPECT_EQ(seenBefore, std::vector<double>{0.25});
    ASSERT_EQ(param.calls.size(), 1u);
    // The parameter holds the slider's float value widened to double.
    EXPECT_DOUBLE_EQ(param.p.getDouble(), double(s->value));
    EXPECT_FLOAT_EQ(s->value, 1.0f);
}

// The label-only slider forwards its signals: three mouse events yield one editingStarted and
// exactly two sliderChanged.
TEST(EffectWidgetSlider, LabelOnlySliderForwardsItsSignals)
{
    QWidget host;
    auto* row = new qtEffectWidgetSlider(&host, "Opacity");
    row->slider->setRange(0.0f, 1.0f);
    row->layoutToWidth(240);
    SignalRecorder rec;
    rec.watch(row, &qtEffectWidgetSlider::editingStarted, "editingStarted");
    rec.watch(row, &qtEffectWidgetSlider::sliderChanged, "sliderChanged");
    uitest::press(row->slider, QPointF(20, 10));
    uitest::move(row->slider, QPointF(60, 10), Qt::LeftButton);
    uitest::release(row->slider, QPointF(60, 10));
    EXPECT_EQ(rec.joined(), "editingStarted sliderChanged sliderChanged");
}

// The pattern escapes the parentheses because EXPECT_DEATH takes a regular expression.
TEST(EffectWidgetSliderDeathTest, OnlyDoublesAreAccepted)
{
    EXPECT_DEATH(
        {
            TWParameter p("count");
            p.initInt(3, true, true, 0, 10);
            p.uiHint = PARAM_HINT_SLIDER;
            QWidget host;
            qtEffectWidgetSlider row(&host, &p);
        },
        "getType\\(\\) == TYPE_DOUBLE");
}

// hint is stored straight into uiHint; the free cases use 4 and the unit cases
// PARAM_HINT_UNIT_DIRECTION.
struct AngleCase {
    const char* name;
    int hint;
    QPoint offset;  // press position relative to the disc centre, before the 2-pixel shift
    float x, y;     // the row's value (y down) after the press
};

// In the free cases a press's distance from the centre over 23 pixels is the value's length,
// capped at 1: 12 px right gives 12/23, 40 px gives 1, (50, 50) is capped to sqrt(0.5) each. Unit
// cases normalise any non-zero offset, so even 3 px left gives -1. A centre press in unit mode has
// no direction and leaves the value as it was.
TEST(EffectWidgetAngle, PressTable)
{
    const float third = 12.0f / 23.0f;
    const float diagonal = std::sqrt(0.5f);
    // clang-format off
    const AngleCase cases[] = {
        {"free 12 px right", 4, {12, 0}, third, 0.0f},
        {"free 40 px right", 4, {40, 0}, 1.0f, 0.0f},
        {"free on the centre", 4, {0, 0}, 0.0f, 0.0f},
        {"free 10 px down", 4, {0, 10}, 0.0f, 10.0f / 23.0f},
        {"free 12 px diagonal", 4, {12, -12}, third, -third},
        {"free far diagonal", 4, {50, 50}, diagonal, diagonal},
        {"unit 3 px left", PARAM_HINT_UNIT_DIRECTION, {-3, 0}, -1.0f, 0.0f},
        {"unit far diagonal", PARAM_HINT_UNIT_DIRECTION, {30, 30}, diagonal, diagonal},
        // The centre has no direction: the value stays (0.6, -0.8) from (0.6, 0.8) y-up.
        {"unit on the centre", PARAM_HINT_UNIT_DIRECTION, {0, 0}, 0.6f, -0.8f},
    };
    // clang-format on
    for (const AngleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded<Point2f> param;
        param.p.label = "Direction";
        // (3, 4) has length 5, so unit mode holds it as (0.6, 0.8); the row keeps y growing
        // downward, so it shows (0.6, -0.8) or, when free, (3, -4).
        param.p.initPoint2D(Point2f{3.0f, 4.0f});
        param.p.uiHint = c.hint;
        param.watch([](const TWParameter& p) { return p.getPoint2D(); });
        QWidget host;
        auto* row = new qtEffectWidgetAngle(&host, &param.p);
        if (c.hint == PARAM_HINT_UNIT_DIRECTION) {
            EXPECT_TRUE(row->unit);
            EXPECT_FLOAT_EQ(row->valueX, 0.6f);
            EXPECT_FLOAT_EQ(row->valueY, -0.8f);
        } else {
            EXPECT_FALSE(row->unit);
            EXPECT_FLOAT_EQ(row->valueX, 3.0f);
            EXPECT_FLOAT_EQ(row->valueY, -4.0f);
        }
        row->layoutToWidth(200);
        // The 60 by 60 disc starts 9 pixels after the label, and the row is as high as the disc.
        EXPECT_EQ(row->discRect, QRect(row->label->width() + 9, 0, 60, 60));
        EXPECT_EQ(row->height(), 60);

        SignalRecorder rec;
        rec.watch(row, &qtEffectWidgetAngle::editingStarted, "editingStarted");
        rec.watch(row, &qtEffectWidgetAngle::valueChanged, "valueChanged");
        std::vector<float> seenBeforeY;
        QObject::connect(row, &qtEffectWidgetAngle::editingStarted,
                         [&]() { seenBeforeY.push_back(param.p.getPoint2D().y); });
        const float oldY = param.p.getPoint2D().y;
        // discRect.center() rounds down and every press adds (2, 2); the "on the centre" cases
        // reading no offset show that this point is what the row treats as the disc centre.
        const QPoint at = row->discRect.center() + c.offset + QPoint(2, 2);
        uitest::press(row, at);
        uitest::release(row, at);
        EXPECT_EQ(rec.joined(), "editingStarted valueChanged");
        // editingStarted fires while the parameter still holds the old y, so the write follows the
        // signal.
        EXPECT_EQ(seenBeforeY, std::vector<float>{oldY});
        EXPECT_NEAR(row->valueX, c.x, 1e-5);
        EXPECT_NEAR(row->valueY, c.y, 1e-5);
        if (c.hint == PARAM_HINT_UNIT_DIRECTION && c.offset != QPoint(0, 0)) {
            EXPECT_NEAR(std::hypot(row->valueX, row->valueY), 1.0, 1e-6);
        }
        // The parameter keeps y growing upward.
        ASSERT_EQ(param.calls.size(), 1u);
        // The written parameter keeps x and negates y, and upwardValue returns the same y-up form.
        EXPECT_NEAR(param.calls[0].x, c.x, 1e-5);
        EXPECT_NEAR(param.calls[0].y, -c.y, 1e-5);
        EXPECT_FLOAT_EQ(row->upwardValue().y, param.p.getPoint2D().y);
    }
}

// Before the first layout discRect is null, so presses and drags are ignored completely: no
// signals and no write.
TEST(EffectWidgetAngle, DragIsOneEditAndPressesBeforeLayoutAreIgnored)
{
    TWParameter p("direction");
    p.initPoint2D(Point2f{1.0f, 0.0f});
    p.uiHint = PARAM_HINT_UNIT_DIRECTION;
    QWidget host;
    auto* row = new qtEffectWidgetAngle(&host, &p);
    SignalRecorder rec;
    rec.watch(row, &qtEffectWidgetAngle::editingStarted, "editingStarted");
    rec.watch(row, &qtEffectWidgetAngle::valueChanged, "valueChanged");

    EXPECT_TRUE(row->discRect.isNull());
    uitest::press(row, QPointF(10, 10));
    uitest::move(row, QPointF(12, 30), Qt::LeftButton);
    uitest::release(row, QPointF(12, 30));
    EXPECT_EQ(rec.joined(), "");
    EXPECT_FLOAT_EQ(p.getPoint2D().x, 1.0f);

    row->layoutToWidth(200);
    const QPoint c = row->discRect.center() + QPoint(2, 2);
    // 10 pixels up on screen is +1 in the parameter's y-up form, and the press alone already
    // writes it.
    uitest::press(row, c + QPoint(0, -10));  // straight up on screen
    EXPECT_NEAR(p.getPoint2D().y, 1.0f, 1e-6);
    uitest::move(row, c + QPoint(10, 0), Qt::LeftButton);
    uitest::move(row, c + QPoint(0, 10), Qt::LeftButton);
    uitest::release(row, c + QPoint(0, 10));
    // The whole drag from press to release is a single editingStarted with three valueChanged;
    // ending 10 pixels down leaves y at -1.
    EXPECT_EQ(rec.joined(), "editingStarted valueChanged valueChanged valueChanged");
    EXPECT_NEAR(p.getPoint2D().y, -1.0f, 1e-6);
    // A move with no button held belongs to no edit.
    uitest::move(row, c + QPoint(-10, 0), Qt::NoButton);
    EXPECT_EQ(rec.names().size(), 4u);
}

// A caption-only angle row is a unit direction with no parameter, starting at (0, 0).
TEST(EffectWidgetAngle, LabelOnlyRowAndSetValueWriteNothingAndPaintTheKnob)
{
    QWidget host;
    auto* row = new qtEffectWidgetAngle(&host, "Light direction");
    EXPECT_TRUE(row->unit);
    EXPECT_EQ(row->valueX, 0.0f);
    SignalRecorder rec;
    rec.watch(row, &qtEffectWidgetAngle::editingStarted, "editingStarted");
    rec.watch(row, &qtEffectWidgetAngle::valueChanged, "valueChanged");
    // setValue flips y into the row's downward form and emits nothing.
    row->setValue(Point2f{0.0f, 1.0f});  // up
    EXPECT_EQ(rec.joined(), "");
    EXPECT_FLOAT_EQ(row->valueY, -1.0f);

    row->layoutToWidth(200);
    const QImage img = row->grab().toImage();
    // mx and my are the integer centre of the disc, as discRect.center() gives it.
    const int mx = (row->discRect.left() + row->discRect.right()) / 2;
    const int my = (row->discRect.top() + row->discRect.bottom()) / 2;
    // Knob centre: (mx + 0.5, my - 23 + 0.5); the disc below the centre is bare.
    EXPECT_EQ(QColor(img.pixel(mx, my - 23)), QColor(0x4f, 0x9c, 0xcc));
    EXPECT_EQ(QColor(img.pixel(mx, my + 15)), QColor(0x3c, 0x3c, 0x3c));
    EXPECT_EQ(QColor(img.pixel(mx, my)), QColor(0x3c, 0x3c, 0x3c));

    // A press 20 pixels right, with the usual 2-pixel shift, still starts an edit and sets x to 1,
    // but there is no parameter to write.
    uitest::press(row, QPointF(mx + 20 + 2, my + 2));
    EXPECT_EQ(rec.joined(), "editingStarted valueChanged");
    EXPECT_FLOAT_EQ(row->valueX, 1.0f);
    EXPECT_EQ(row->parameter, nullptr);
}

// The same presses are run on a bound row and a caption-only row; only the bound one announces
// before toggling.
TEST(EffectWidgetCheckmark, LabelPressEqualsButtonPress)
{
    for (bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "bound" : "label-only");
        Recorded<bool> param;
        param.p.label = "Inner shadow";
        param.p.initBool();
        param.watch([](const TWParameter& p) { return p.getBool(); });
        QWidget host;
        auto* row = bound ? new qtEffectWidgetCheckmark(&host, &param.p)
                          : new qtEffectWidgetCheckmark(&host, "Inner shadow", false);
        row->layoutToWidth(200);
        // The button sits at the left edge, centred vertically, with the caption 4 pixels to its
        // right.
        EXPECT_EQ(row->button->pos(), QPoint(0, (row->height() - row->button->height()) / 2));
        EXPECT_EQ(row->label->x(), row->button->width() + 4);

        SignalRecorder rec;
        rec.watch(row, &qtEffectWidgetCheckmark::aboutToChange, "aboutToChange");
        rec.watch(row, &qtEffectWidgetCheckmark::checkToggled, "checkToggled");
        std::vector<bool> seenBefore;
        QObject::connect(row, &qtEffectWidgetCheckmark::aboutToChange,
                         [&]() { seenBefore.push_back(param.p.getBool()); });
        const std::string expected = bound ? "aboutToChange checkToggled" : "checkToggled";

        uitest::press(row->button, QPointF(5, 5));
        uitest::release(row->button, QPointF(5, 5));
        const std::string afterButton = rec.joined();
        EXPECT_EQ(afterButton, expected);
        EXPECT_TRUE(row->isChecked());

        rec.clear();
        const QPoint onLabel = row->label->geometry().center();
        // A press and release on the caption toggles the row just as the button does, here turning
        // it back off.
        uitest::press(row, onLabel);
        uitest::release(row, onLabel);
        EXPECT_EQ(rec.joined(), expected);
        EXPECT_FALSE(row->isChecked());
        EXPECT_EQ(row->button->state, 0);

        // Right of the caption is no part of the switch.
        rec.clear();
        // A press to the right of the caption falls outside the clickable area and changes
        // nothing.
        uitest::press(row, QPointF(row->label->geometry().right() + 5, onLabel.y()));
        EXPECT_EQ(rec.joined(), "");
        EXPECT_FALSE(row->isChecked());

        if (bound) {
            // Bound rows announce with the old state each time and write the new one once per
            // toggle.
            EXPECT_EQ(seenBefore, (std::vector<bool>{false, true}));
            EXPECT_EQ(param.calls, (std::vector<bool>{true, false}));
        } else {
            EXPECT_TRUE(param.calls.empty());
        }

        // setChecked: no signal; a bound parameter follows.
        rec.clear();
        // setChecked updates the button without signals; a bound parameter is written to match,
        // while the caption-only row leaves its unused parameter false.
        row->setChecked(true);
        EXPECT_EQ(rec.joined(), "");
        EXPECT_EQ(row->button->state, 1);
        EXPECT_EQ(param.p.getBool(), bound);
    }
}

// When the given width is narrower than button plus caption, the row widens to the caption's last
// pixel column (x + width - 1) instead of clipping it.
TEST(EffectWidgetCheckmark, NarrowRowGrowsToItsCaption)
{
    QWidget host;
    auto* row = new qtEffectWidgetCheckmark(&host, "A rather long caption", true);
    EXPECT_EQ(row->button->state, 1);
    row->layoutToWidth(30);
    const int right = row->label->x() + row->label->width() - 1;
    EXPECT_GT(right, 30);
    EXPECT_EQ(row->width(), right);
    row->layoutToWidth(400);
    EXPECT_EQ(row->width(), 400);
}

TEST(EffectWidgetLabelAndText, Layout)
{
    QWidget host;
    auto* heading = new qtEffectWidgetLabel(&host, "Shadow");
    // The heading label is given a transparent background style.
    EXPECT_EQ(heading->label->styleSheet(), QString("background:transparent;"));
    heading->layoutToWidth(180);
    // The first layout still sees the label's initial 30-pixel height; the second matches the
    // label's real height.
    EXPECT_EQ(heading->height(), 30);
    heading->layoutToWidth(180);
    EXPECT_EQ(heading->height(), heading->label->height());
    EXPECT_EQ(heading->label->pos(), QPoint(0, 0));

    // The caption bytes are read as UTF-8, as the expectation's QString::fromUtf8 shows.
    auto* text = new qtEffectWidgetTextEdit(&host, "Hello, w\xc3\xb6rld");
    EXPECT_EQ(text->textField->toPlainText(), QString::fromUtf8("Hello, w\xc3\xb6rld"));
    text->layoutToWidth(180);
    // The text edit fills the row's width at a fixed 78-pixel height, and the row takes the same
    // size.
    EXPECT_EQ(text->textField->geometry(), QRect(0, 0, 180, 78));
    EXPECT_EQ(text->size(), QSize(180, 78));
}

}  // namespace
