/*
 * Exercises qtMultiDataWidget through its public rows, signals and slots, using forms built from
 * MultiData items and, in some tests, TWParameter rows. The local Items helper owns the items and
 * keeps their pointers in the order the form receives them. Each test finishes setting up its
 * items before it constructs the form. Tests drive the widgets as a user would, with QTest key and
 * mouse events. They then check the values written back into the items, the dataEdited and
 * paramEdited counts recorded by QSignalSpy, and the geometry the form gives its rows. rowOf and
 * fieldOf find a row by comparing each row's item pointer with the item.
 */
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Owns the items of one form.
struct Items {
    // owned keeps every item alive while the form uses it; list holds the same pointers in
    // insertion order and is what the form is built from.
    std::vector<std::unique_ptr<MultiData>> owned;
    std::vector<MultiData*> list;

    // The returned pointer stays valid for the life of Items, because the unique_ptr's heap object
    // does not move when either vector grows.
    MultiData* add(const std::string& name)
    {
        owned.push_back(std::make_unique<MultiData>(name));
        list.push_back(owned.back().get());
        return list.back();
    }
    // sections lists the section names of headers this item belongs to; the first test shows that
    // collapsing any one of those sections hides it.
    MultiData* intItem(const std::string& name, int v, int min, int max, std::vector<std::string> sections = {})
    {
        MultiData* d = add(name)->setIntWithLimits(v, min, max);
        d->sections = std::move(sections);
        return d;
    }
    // The section string is the name that intItem's sections refer to, and expanded is the
    // header's starting state, which the form toggles in place.
    MultiData* header(const std::string& title, const std::string& section, bool expanded)
    {
        MultiData* d = add(title);
        d->value = MultiDataSectionHeader{title, section, expanded};
        return d;
    }
    // onPressed may stay empty: ComboButtonAndSenderRules shows that a button without a callback
    // still reports dataEdited when pressed.
    MultiData* button(const std::string& caption, std::function<void()> onPressed = {})
    {
        MultiData* d = add(caption);
        d->value = MultiDataButton{caption, 0, std::move(onPressed)};
        return d;
    }
};

// Returns nullptr for an item that got no row, such as a hidden one, so callers that dereference
// the result must know the item is shown.
const MultiDataRow* rowOf(const qtMultiDataWidget& form, const MultiData* item)
{
    for (const MultiDataRow& r : form.rows)
        if (r.item == item)
            return &r;
    return nullptr;
}

// Only meant for items that have a row whose first widget is a QLineEdit; for any other first
// widget, qobject_cast returns nullptr.
QLineEdit* fieldOf(const qtMultiDataWidget& form, const MultiData* item)
{
    return qobject_cast<QLineEdit*>(rowOf(form, item)->widgets.at(0));
}

// Types into a field as a user would and confirms with Enter.
void typeAndConfirm(QLineEdit* field, const QString& text)
{
    // Focus lets the key events reach the field. Select-all followed by Backspace clears the old
    // text so the typed text replaces it, and only Return confirms the edit.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

}  // namespace

// Five items give four rows: the two headers, "in both" and "free". "hidden" gets no row, so only
// two line edits exist.
TEST(ParameterForm, HiddenItemsGetNoRowAndSectionsHideTheirItems)
{
    Items items;
    MultiData* a = items.header("A", "secA", true);
    MultiData* b = items.header("B", "secB", true);
    MultiData* both = items.intItem("in both", 1, 0, 9, {"secA", "secB"});
    MultiData* hidden = items.intItem("hidden", 2, 0, 9);
    hidden->hidden = true;
    MultiData* free = items.intItem("free", 3, 0, 9);

    qtMultiDataWidget form(nullptr, items.list);
    form.resize(300, 200);
    ASSERT_EQ(form.rows.size(), 4u);
    EXPECT_EQ(rowOf(form, hidden), nullptr);
    EXPECT_EQ(form.findChildren<QLineEdit*>().size(), 2);

    // Each row is 24 pixels high with a 5-pixel gap, so free's label sits exactly one row step
    // (29) below the label of "in both".
    const int freeY = rowOf(form, free)->label->y();
    const int bothY = rowOf(form, both)->label->y();
    EXPECT_EQ(freeY - bothY, 24 + 5);
    // Shown, so that the isVisible checks below reflect the collapse rather than a never-shown
    // form.
    form.show();

    // Collapsing either section hides the item and moves the rows below it up.
    for (MultiData* header : {a, b}) {
        // A header row holds the arrow QToolButton at index 0 and the caption QPushButton at index
        // 1; clicking the caption toggles the section.
        QPushButton* caption = qobject_cast<QPushButton*>(rowOf(form, header)->widgets.at(1));
        // A new spy on each pass, so its count covers only this toggle.
        QSignalSpy edited(&form, &qtMultiDataWidget::dataEdited);
        QTest::mousePress(caption, Qt::LeftButton);
        QTest::mouseRelease(caption, Qt::LeftButton);
        EXPECT_FALSE(header->asSectionHeader()->expanded);
        ASSERT_EQ(edited.count(), 1);
        EXPECT_EQ(edited.at(0).at(0).value<MultiData*>(), header);
        EXPECT_EQ(qobject_cast<QToolButton*>(rowOf(form, header)->widgets.at(0))->arrowType(), Qt::RightArrow);
        EXPECT_FALSE(fieldOf(form, both)->isVisible());
        EXPECT_FALSE(rowOf(form, both)->label->isVisible());
        // A collapsed item takes no space: "free" moves up to where "in both" was.
        EXPECT_EQ(rowOf(form, free)->label->y(), bothY);

        // Re-expanding through the arrow button restores visibility and puts "free" back at its
        // first position.
        QTest::mousePress(qobject_cast<QToolButton*>(rowOf(form, header)->widgets.at(0)), Qt::LeftButton);
        EXPECT_TRUE(header->asSectionHeader()->expanded);
        EXPECT_TRUE(fieldOf(form, both)->isVisible());
        EXPECT_EQ(rowOf(form, free)->label->y(), freeY);
    }
}

TEST(ParameterForm, ButtonSpacingAndMinimumWidth)
{
    Items items;
    items.intItem("n", 1, 0, 9);
    MultiData* first = items.button("First");
    MultiData* second = items.button("Second");
    qtMultiDataWidget form(nullptr, items.list);
    form.show();  // a hidden widget gets its resize events only when shown
    form.resize(100, 100);
    // A short label gives a 200-pixel minimum width; widening to 700 and narrowing again must not
    // raise it.
    EXPECT_EQ(form.minimumWidth(), 200);
    form.resize(700, 100);
    form.resize(100, 100);
    EXPECT_EQ(form.minimumWidth(), 200);  // growing never keeps it wide

    form.resize(300, 200);
    QWidget* b1 = rowOf(form, first)->widgets.at(0);
    QWidget* b2 = rowOf(form, second)->widgets.at(0);
    // Worked: the integer row occupies 24 + 5, and a button that follows a row of another kind
    // gets 10 more, so 39.
    EXPECT_EQ(b1->y(), 24 + 5 + 10);  // 10 more after a row of another kind
    // Consecutive buttons are 30 high but step 40 + 5 apart; each is centred, e.g. at width 300 a
    // 100-wide button sits at x 100.
    EXPECT_EQ(b2->y() - b1->y(), 40 + 5);
    EXPECT_EQ(b1->height(), 30);
    EXPECT_GE(b1->width(), 100);
    EXPECT_EQ(b1->x(), (300 - b1->width()) / 2);
    // The minimum height ends one full button step (40 + 5) below the last button's top.
    EXPECT_EQ(form.minimumHeight(), b2->y() + 40 + 5);

    // A long label widens the form past 200.
    Items wide;
    // An 80-character label pushes the minimum width to the label width plus the range width plus
    // the fixed amounts 15, 50, 6 and 10 used below.
    wide.intItem(std::string(80, 'W'), 1, 0, 9);
    qtMultiDataWidget wideForm(nullptr, wide.list);
    EXPECT_GT(wideForm.minimumWidth(), 200);
    ASSERT_NE(wideForm.rows[0].range, nullptr);
    EXPECT_EQ(wideForm.minimumWidth(),
              wideForm.rows[0].label->width() + 15 + 50 + wideForm.rows[0].range->width() + 6 + 10);
}

TEST(ParameterForm, WrappedTextFollowsTheWidth)
{
    Items items;
    MultiData* note = items.add("Note");
    // A plain string value becomes a wrapped text row.
    note->value = std::string("A long note that wraps onto several lines when the form is narrow enough.");
    MultiData* after = items.intItem("after", 1, 0, 9);
    qtMultiDataWidget form(nullptr, items.list);
    form.show();
    // At 220 wide the note wraps onto more lines than at 700, so widening must shrink its height
    // rather than keep the narrow layout's height.
    form.resize(220, 100);
    QWidget* text = rowOf(form, note)->widgets.at(0);
    const int narrow = text->height();
    form.resize(700, 100);
    EXPECT_LT(text->height(), narrow) << "the text keeps the height of a narrower layout";
    // Qt's own measure, on a label without the form's size constraints.
    QLabel fresh(qobject_cast<QLabel*>(text)->text());
    fresh.setWordWrap(true);
    fresh.setFont(text->font());
    EXPECT_NEAR(text->height(), fresh.heightForWidth(text->width()), 1);
    // The next row starts below whichever is lower, the 24-pixel row height or the text's bottom,
    // plus the 5-pixel gap.
    EXPECT_EQ(fieldOf(form, after)->y(), std::max(24, text->y() + text->height()) + 5);
    const QSize hint = form.sizeHint();
    form.resize(hint);
    // At the width of sizeHint, the hint's height must equal the minimum height the form computes
    // for its rows.
    EXPECT_EQ(hint.height(), form.minimumHeight()) << "at the hint's width the rows fit exactly";
}

TEST(ParameterForm, NumberFieldsWriteOnlyAcceptableText)
{
    // A comma locale as the program's default must not change what the fields accept.
    const QLocale previous;
    // The German locale uses a comma as its decimal separator. It is the default only while the
    // form is built, and is restored right after so other tests see the previous locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Items items;
    MultiData* count = items.intItem("count", 50, 10, 100);
    MultiData* amount = items.add("amount")->setDoubleWithLimits(25.0);
    qtMultiDataWidget form(nullptr, items.list);
    QLocale::setDefault(previous);
    form.show();
    QSignalSpy edited(&form, &qtMultiDataWidget::dataEdited);

    // Half-typed text emits nothing and changes nothing.
    typeAndConfirm(fieldOf(form, count), "5");
    typeAndConfirm(fieldOf(form, amount), "500");
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(count->asIntWithLimits()->value, 50);
    EXPECT_EQ(amount->asDoubleWithLimits()->value, 25.0);

    // Comma decimals are never Acceptable to the double field's validator, even though the locale
    // was German when the field was built.
    for (const char* text : {"0,5", "1,5", "2,5e1"}) {
        QString t = text;
        int pos = 0;
        EXPECT_NE(fieldOf(form, amount)->validator()->validate(t, pos), QValidator::Acceptable) << text;
    }

    // Two confirmed acceptable edits give exactly two dataEdited emissions, the first one for
    // count.
    typeAndConfirm(fieldOf(form, count), "55");
    typeAndConfirm(fieldOf(form, amount), "0.5");
    ASSERT_EQ(edited.count(), 2);
    EXPECT_EQ(edited.at(0).at(0).value<MultiData*>(), count);
    EXPECT_EQ(count->asIntWithLimits()->value, 55);
    EXPECT_EQ(amount->asDoubleWithLimits()->value, 0.5);

    // Up and Down step a field like a confirmed edit, within the limits.
    QTest::keyClick(fieldOf(form, count), Qt::Key_Up);
    EXPECT_EQ(count->asIntWithLimits()->value, 56);
    QTest::keyClick(fieldOf(form, amount), Qt::Key_Down);
    EXPECT_EQ(amount->asDoubleWithLimits()->value, 0.5);  // -0.5 lies below the limit 0
    // At the maximum 100, Up is refused. Count 4 = edits 55, 0.5, 56 and 100; the refused steps
    // emit nothing.
    typeAndConfirm(fieldOf(form, count), "100");
    QTest::keyClick(fieldOf(form, count), Qt::Key_Up);
    EXPECT_EQ(count->asIntWithLimits()->value, 100);
    EXPECT_EQ(edited.count(), 4);
}

// Text outside a field's limits stays exactly as typed (nothing is dropped or changed to fit):
// the field is marked, its range stands beside it, and nothing is written back or emitted.
TEST(ParameterForm, UnacceptableTextStaysAsTypedAndIsMarked)
{
    Items items;
    // Items take rows 0 and 1, and buildParameterRows appends radius and spacing as rows 2 and 3,
    // which the table below indexes directly.
    MultiData* count = items.intItem("Animation Loop Count", 1, 1, 10000);
    MultiData* amount = items.add("amount")->setDoubleWithLimits(25.0);
    TWParameter radius("Radius");
    radius.initInt(4, true, true, 1, 20);
    TWParameter spacing("Spacing");
    spacing.initInt(-3, false, false, 0, 0);
    qtMultiDataWidget form(nullptr, items.list);
    form.buildParameterRows({&radius, &spacing});
    form.resize(400, 200);
    form.show();
    QSignalSpy edited(&form, &qtMultiDataWidget::dataEdited);
    QSignalSpy paramEdited(&form, &qtMultiDataWidget::paramEdited);

    // Each entry pairs a row with its expected range text, or nullptr for no range label, and the
    // texts that field must refuse.
    struct Row {
        const MultiDataRow* row;
        const char* range;  // nullptr: no range shown
        std::vector<const char*> refused;
    };
    // clang-format off
    const Row rows[] = {
        {rowOf(form, count), "1 to 10000", {"100000", "-5", "0", "abc", "", "2.5"}},
        {rowOf(form, amount), "0 to 100", {"150", "-0.5", "0,5", "1e9", "nan"}},
        {&form.rows[2], "1 to 20", {"21", "0", "-1"}},
        {&form.rows[3], nullptr, {"99999999999", "x"}},
    };
    // clang-format on
    for (const Row& r : rows) {
        QLineEdit* field = qobject_cast<QLineEdit*>(r.row->widgets.at(0));
        const QString before = field->text();
        if (r.range) {
            ASSERT_NE(r.row->range, nullptr);
            EXPECT_EQ(r.row->range->text().toStdString(), r.range);
            EXPECT_FALSE(r.row->range->isHidden());
            // The range label sits right of the field and overlaps the field's line vertically.
            EXPECT_GE(r.row->range->x(), field->geometry().right());
            EXPECT_TRUE(r.row->range->geometry().intersects(QRect(0, field->y(), 400, field->height())));
        } else {
            EXPECT_EQ(r.row->range, nullptr);
        }
        for (const char* text : r.refused) {
            SCOPED_TRACE(text);
            typeAndConfirm(field, text);
            // The refused text stays verbatim; the field is marked through its "invalid" property,
            // and the form as a whole reports unacceptable input.
            EXPECT_EQ(field->text().toStdString(), text);
            EXPECT_TRUE(field->property("invalid").toBool());
            EXPECT_FALSE(form.hasAcceptableInput());
        }
        // Confirming the original text clears the mark and emits once even though the value is
        // unchanged. That gives the 2 dataEdited and 2 paramEdited counted at the end.
        typeAndConfirm(field, before);
        EXPECT_FALSE(field->property("invalid").toBool());
        EXPECT_TRUE(form.hasAcceptableInput());
    }
    // Only the confirmed acceptable values came back, unchanged.
    EXPECT_EQ(count->asIntWithLimits()->value, 1);
    EXPECT_EQ(amount->asDoubleWithLimits()->value, 25.0);
    EXPECT_EQ(radius.getInt(), 4);
    EXPECT_EQ(spacing.getInt(), -3);
    EXPECT_EQ(edited.count(), 2);
    EXPECT_EQ(paramEdited.count(), 2);
}

TEST(ParameterForm, ComboButtonAndSenderRules)
{
    Items items;
    MultiData* choice = items.add("choice")->setStringArray({"one", "two", "three"}, 1);
    int presses = 0;
    MultiData* withCallback = items.button("Go", [&] { ++presses; });
    MultiData* withoutCallback = items.button("Nothing");
    qtMultiDataWidget form(nullptr, items.list);
    QSignalSpy edited(&form, &qtMultiDataWidget::dataEdited);

    QComboBox* combo = qobject_cast<QComboBox*>(rowOf(form, choice)->widgets.at(0));
    ASSERT_EQ(combo->currentIndex(), 1);
    // The form reacts to activated, which setCurrentIndex never emits, so selectedIndex stays 1.
    combo->setCurrentIndex(2);  // not a user choice: nothing written
    EXPECT_EQ(edited.count(), 0);
    emit combo->activated(1);  // choosing the entry that is already selected still reports
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(choice->asStringArray()->selectedIndex, 1);

    // Each press emits dataEdited whether or not it has a callback, so the count reaches 3 while
    // presses only reaches 1.
    QTest::mouseClick(qobject_cast<QPushButton*>(rowOf(form, withCallback)->widgets.at(0)), Qt::LeftButton);
    QTest::mouseClick(qobject_cast<QPushButton*>(rowOf(form, withoutCallback)->widgets.at(0)), Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    ASSERT_EQ(edited.count(), 3);
    EXPECT_EQ(edited.at(2).at(0).value<MultiData*>(), withoutCallback);
    // Every button the form creates has autoDefault turned off.
    for (QPushButton* b : form.findChildren<QPushButton*>())
        EXPECT_FALSE(b->autoDefault());

    // A sender that belongs to no row writes nothing.
    QComboBox strangerCombo;
    strangerCombo.addItems({"a", "b", "c"});
    // The slot finds its row by sender; this combo belongs to no row, so activating it changes
    // nothing.
    QObject::connect(&strangerCombo, QOverload<int>::of(&QComboBox::activated), &form,
                     &qtMultiDataWidget::stringArrayIndexChanged);
    emit strangerCombo.activated(2);
    EXPECT_EQ(choice->asStringArray()->selectedIndex, 1);
    EXPECT_EQ(edited.count(), 3);
}

TEST(ParameterForm, UnknownSenderWritesNothing)
{
    Items items;
    MultiData* first = items.intItem("first", 7, 0, 99);
    qtMultiDataWidget form(nullptr, items.list);
    // An empty form checks that the same slots write and emit nothing when there are no rows at
    // all.
    qtMultiDataWidget empty(nullptr, {});
    QSignalSpy edited(&form, &qtMultiDataWidget::dataEdited);
    QSignalSpy emptyEdited(&empty, &qtMultiDataWidget::dataEdited);

    QLineEdit stranger;
    stranger.setText("42");
    QPushButton strangerButton;
    QSlider strangerSlider;
    // Every slot gets a sender from no row, on both forms, to check that each one finds no match.
    for (qtMultiDataWidget* f : {&form, &empty}) {
        QObject::connect(&stranger, &QLineEdit::editingFinished, f, &qtMultiDataWidget::intWithLimitsEdited);
        QObject::connect(&stranger, &QLineEdit::editingFinished, f, &qtMultiDataWidget::doubleWithLimitsEdited);
        QObject::connect(&strangerButton, &QPushButton::pressed, f, &qtMultiDataWidget::buttonIDPressed);
        QObject::connect(&strangerButton, &QPushButton::pressed, f, &qtMultiDataWidget::sectionHeaderToggled);
        QObject::connect(&strangerSlider, &QSlider::valueChanged, f, &qtMultiDataWidget::intWithLimitsSliderMoved);
        QObject::connect(&strangerSlider, &QSlider::valueChanged, f, &qtMultiDataWidget::doubleWithLimitsSliderMoved);
    }
    emit stranger.editingFinished();
    emit strangerButton.pressed();
    // 30 differs from the slider's current value, so valueChanged fires.
    strangerSlider.setValue(30);
    // Called directly, without any sender.
    form.intWithLimitsEdited();
    // Called directly, these slots have no sender, and the item must keep 7 in both its value and
    // its field text.
    form.intWithLimitsSliderMoved(5);
    EXPECT_EQ(first->asIntWithLimits()->value, 7);
    EXPECT_EQ(fieldOf(form, first)->text(), QString("7"));
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(emptyEdited.count(), 0);
}

TEST(ParameterForm, IntegerParameterRowsWithSlider)
{
    TWParameter radius("Radius");
    radius.initInt(4, true, true, 1, 20);
    // PARAM_HINT_SLIDER gives radius a second widget, a QSlider, whose range copies the limits 1
    // to 20; the hidden parameter gets no row.
    radius.uiHint = PARAM_HINT_SLIDER;
    int callbacks = 0;
    radius.onChanged = [&] { ++callbacks; };
    TWParameter plain("Spacing");
    plain.initInt(-3, false, false, 0, 0);
    TWParameter hiddenParam("Hidden");
    hiddenParam.initInt(1, false, false, 0, 0);
    hiddenParam.hidden = true;

    qtMultiDataWidget form(nullptr, {});
    form.buildParameterRows({&radius, &plain, &hiddenParam});
    form.resize(300, 100);
    form.show();
    ASSERT_EQ(form.rows.size(), 2u);
    EXPECT_EQ(form.rows[0].label->text(), QString("Radius"));
    ASSERT_EQ(form.rows[0].widgets.size(), 2u);
    EXPECT_EQ(form.rows[1].widgets.size(), 1u);
    QLineEdit* field = qobject_cast<QLineEdit*>(form.rows[0].widgets[0]);
    QSlider* slider = qobject_cast<QSlider*>(form.rows[0].widgets[1]);
    ASSERT_TRUE(field && slider);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 20);
    EXPECT_EQ(slider->value(), 4);
    EXPECT_EQ(qobject_cast<QLineEdit*>(form.rows[1].widgets[0])->text(), QString("-3"));

    QSignalSpy edited(&form, &qtMultiDataWidget::paramEdited);
    typeAndConfirm(field, "21");  // above the maximum: not accepted
    EXPECT_EQ(edited.count(), 0);
    // A confirmed 12 moves the slider, and moving the slider to 15 writes the parameter and the
    // field text. Each path emits paramEdited and runs onChanged, giving 2.
    typeAndConfirm(field, "12");
    EXPECT_EQ(radius.getInt(), 12);
    EXPECT_EQ(slider->value(), 12);
    slider->setValue(15);
    EXPECT_EQ(radius.getInt(), 15);
    EXPECT_EQ(field->text(), QString("15"));
    ASSERT_EQ(edited.count(), 2);
    EXPECT_EQ(edited.at(1).at(0).value<TWParameter*>(), &radius);
    EXPECT_EQ(callbacks, 2);

    // The field and its slider share the line without overlapping.
    EXPECT_LE(field->geometry().right(), slider->x());
    EXPECT_LE(slider->geometry().right(), 300 - 10);

    // spacing shows no range, and it accepts -100000.
    typeAndConfirm(qobject_cast<QLineEdit*>(form.rows[1].widgets[0]), "-100000");
    EXPECT_EQ(plain.getInt(), -100000);
}

TEST(ParameterFormDeathTest, OnlyIntegerParametersAreAccepted)
{
    TWParameter d("Amount");
    d.initDouble(0.5, true, 1.0);
    // Building rows from a non-integer parameter must abort with a message that contains
    // "TYPE_INT".
    EXPECT_DEATH(
        {
            qtMultiDataWidget form(nullptr, {});
            form.buildParameterRows({&d});
        },
        "TYPE_INT");
}
