/*
 * Tests qtSizeDialog by typing into its width, height and ratio fields and checking what the other
 * fields, the pixel ratio, the OK button and the explanation become. The case names show the modes
 * used: 0 for export, 1 for selected-layer export, 2 for a new project, 3 for a resize and 4 for a
 * new project from an image. A maximum side of -1 or 0 gives no 2048 bound. For a new project, the
 * test first clicks the standard or dynamic button, which the dialog deletes later through
 * deleteLater. Other tests check refused entries, the explanation text, Back, Return on the choice
 * page, the layout and running through exec.
 */
#include "interface/dialogs/sizedialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <string>

namespace sizedialog_test {

namespace {

// Which new-project button to click before typing; NoChoice is used in the other modes.
enum Choice { NoChoice, Standard, Dynamic };
enum Field { None, WidthField, HeightField, RatioField };

// One table row: the dialog's constructor arguments, one edit, and the resulting field texts,
// pixel ratio and acceptance.
struct SizeCase {
    const char* name;
    int mode, width, height;
    float ratio;
    int maxSize;
    Choice choice;
    Field field;  // typed into after selecting its whole text
    const char* typed;
    const char* expectWidth;
    const char* expectHeight;
    const char* expectRatio;  // nullptr: the ratio field is hidden
    float expectPixelRatio;
    // Doubles as the expected OK state, since the loop also checks each visible field's mark
    // against fieldAcceptable.
    bool expectAcceptable = true;  // OK enabled, no field marked
};

// Returns nullptr for None. The first test calls this only when a field is set, and the second
// test always sets one.
QLineEdit* fieldOf(qtSizeDialog& d, Field f)
{
    switch (f) {
    case WidthField: return d.widthEdit;
    case HeightField: return d.heightEdit;
    case RatioField: return d.ratioEdit;
    default: return nullptr;
    }
}

void typeInto(QLineEdit* e, const char* typed)
{
    e->setFocus();
    // Selecting all first makes the typing replace the text rather than append to it.
    e->selectAll();
    // An empty entry is typed as Backspace over the selection, which leaves the field empty.
    if (*typed)
        QTest::keyClicks(e, typed);
    else
        QTest::keyClick(e, Qt::Key_Backspace);
}

// Export cases take the fields as output size, so ratio is width over the original width. For
// example, 32x24 at 4 opens at 128x96. Typing width 64 gives 64/32 = 2 and height 24 × 2 = 48, and
// height 75 gives 75/24 = 3.125 and width 100. Resize and new-project cases take the fields as
// pixel size, with the ratio capped so the larger side times the ratio stays at most 2048. So 512
// wide gives 2048/512 = 4, 2000 high gives 1.024, and 300 wide gives 6.82667.
TEST(SizeDialog, FieldsStayConsistentWhileTyping)
{
    // clang-format off
    const SizeCase cases[] = {
        {"export opens at the output size", 0, 32, 24, 4, -1, NoChoice, None, "", "128", "96", "4", 4},
        {"export width", 0, 32, 24, 4, -1, NoChoice, WidthField, "64", "64", "48", "2", 2},
        {"export ratio", 0, 32, 24, 4, -1, NoChoice, RatioField, "2.5", "80", "60", "2.5", 2.5f},
        {"export height", 0, 32, 24, 4, -1, NoChoice, HeightField, "75", "100", "75", "3.125", 3.125f},
        // The comma stays as typed and is refused, not read as a decimal or group separator; the
        // fields follow the "2" typed before it.
        {"ratio in C notation only", 0, 32, 24, 4, -1, NoChoice, RatioField, "2,5", "64", "48", "2,5", 0, false},
        {"selected-layer export", 1, 32, 24, 4, -1, NoChoice, WidthField, "16", "16", "12", "0.5", 0.5f},
        {"resize: ratio clamped to the maximum", 3, 512, 256, 8, 2048, NoChoice, WidthField, "512", "512", "256", "4", 4},
        {"resize: height edit clamps too", 3, 512, 256, 8, 2048, NoChoice, HeightField, "1", "512", "1", "4", 4},
        {"resize: width at the maximum", 3, 512, 256, 8, 2048, NoChoice, WidthField, "2048", "2048", "256", "1", 1},
        {"resize: emptied width", 3, 512, 256, 8, 2048, NoChoice, WidthField, "", "", "256", "8", 8, false},
        {"resize: tall height binds", 3, 100, 100, 2, 2048, NoChoice, HeightField, "2000", "100", "2000", "1.024", 1.024f},
        {"new project, standard", 2, 32, 32, 10, 2048, Standard, None, "", "32", "32", nullptr, 1},
        {"new project, dynamic", 2, 32, 32, 10, 2048, Dynamic, None, "", "32", "32", "10", 10},
        {"new project, dynamic clamp", 2, 32, 32, 10, 2048, Dynamic, WidthField, "300", "300", "32", "6.82667", 6.82667f},
        {"new project from an image", 4, 100, 50, 3, 2048, NoChoice, WidthField, "40", "40", "20", nullptr, 1},
        {"no maximum: fields go to 100000", 0, 32, 24, 1, 0, NoChoice, WidthField, "100000", "100000", "75000", "3125", 3125},
        {"initial height 0", 0, 32, 0, 1, -1, NoChoice, WidthField, "64", "64", "2", "2", 2},
        {"initial size 0 x 0", 0, 0, 0, 1, -1, NoChoice, None, "", "1", "1", "1", 1},
        {"huge ratio on open", 0, 32, 24, 100000, -1, NoChoice, None, "", "100000", "100000", "100000", 100000, false},
        {"huge ratio typed", 0, 100000, 100000, 1, -1, NoChoice, RatioField, "100000", "100000", "100000", "100000", 100000, false},
        {"huge width typed", 0, 1, 1, 1, -1, NoChoice, WidthField, "100000", "100000", "100000", "100000", 100000},
    };
    // clang-format on
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        qtSizeDialog d(nullptr, c.width, c.height, c.ratio, c.mode, c.maxSize);
        d.show();
        // The choice page appears only in new-project mode, so its button must exist before it is
        // clicked.
        if (c.choice != NoChoice) {
            ASSERT_NE(d.standardButton, nullptr);
            QTest::mouseClick(c.choice == Standard ? d.standardButton : d.dynamicButton, Qt::LeftButton);
        }
        if (c.field != None)
            typeInto(fieldOf(d, c.field), c.typed);
        EXPECT_EQ(d.widthEdit->text().toStdString(), c.expectWidth);
        EXPECT_EQ(d.heightEdit->text().toStdString(), c.expectHeight);
        if (c.expectRatio) {
            EXPECT_FALSE(d.ratioEdit->isHidden());
            EXPECT_EQ(d.ratioEdit->text().toStdString(), c.expectRatio);
        } else {
            EXPECT_TRUE(d.ratioEdit->isHidden());
            EXPECT_TRUE(d.ratioLabel->isHidden());
        }
        // In the comma case the expected pixel ratio is 0, though the fields still show 64x48 from
        // the "2" typed before the comma.
        EXPECT_FLOAT_EQ(d.pixelRatio(), c.expectPixelRatio);
        EXPECT_EQ(d.okButton->isEnabled(), c.expectAcceptable);
        for (QLineEdit* e : {d.widthEdit, d.heightEdit, d.ratioEdit}) {
            if (!e->isHidden()) {
                // The "invalid" property, which styles a refused field, must match fieldAcceptable
                // for every visible field.
                EXPECT_EQ(e->property("invalid").toBool(), !d.fieldAcceptable(e)) << e->text().toStdString();
            }
        }
        EXPECT_TRUE(d.explanationLabel->text().endsWith("."));
    }
}

// Nothing the user types is changed or dropped to fit: a size outside the range stays as typed,
// the field is marked, the explanation names the allowed range, the range stands below the field,
// and neither OK nor Return accepts the dialog until the value is acceptable.
TEST(SizeDialog, UnacceptableEntriesStayAsTypedAndAreRefusedVisibly)
{
    // A refused entry, the text the explanation must contain, and the range shown under the field.
    // Ratio ranges follow the sizes. For 32x24 export, 1/24 ≈ 0.0416667 and 100000/32 = 3125. For
    // a 32x32 new project, 1/32 = 0.03125 and 2048/32 = 64.
    struct Case {
        const char* name;
        int mode, width, height;
        float ratio;
        int maxSize;
        Choice choice;
        Field field;
        const char* typed;
        const char* problem;  // in the explanation
        const char* range;    // below the typed field
    };
    // clang-format off
    const Case cases[] = {
        {"zero width", 2, 32, 32, 10, 2048, Standard, WidthField, "0", "from 1 to 2048", "1 to 2048"},
        {"zero height", 2, 32, 32, 10, 2048, Standard, HeightField, "0", "from 1 to 2048", "1 to 2048"},
        {"a sixth digit", 2, 32, 32, 10, 2048, Standard, WidthField, "100000", "from 1 to 2048", "1 to 2048"},
        {"a minus sign", 2, 32, 32, 10, 2048, Standard, HeightField, "-5", "from 1 to 2048", "1 to 2048"},
        {"letters", 3, 32, 32, 10, 2048, NoChoice, WidthField, "abc", "from 1 to 2048", "1 to 2048"},
        {"empty", 0, 32, 24, 4, -1, NoChoice, HeightField, "", "from 1 to 100000", "1 to 100000"},
        {"export over the maximum", 0, 32, 24, 4, -1, NoChoice, WidthField, "100001", "from 1 to 100000",
         "1 to 100000"},
        {"a decimal width", 1, 32, 24, 4, -1, NoChoice, WidthField, "12.5", "whole number", "1 to 100000"},
        // 32 x 32 at a scale above 64 would pass 2048 a side; below 1/32 it would round to nothing.
        {"scale past the HD limit", 2, 32, 32, 10, 2048, Dynamic, RatioField, "65", "from 0.03125 to 64",
         "0.03125 to 64"},
        {"scale rounding to nothing", 3, 32, 32, 10, 2048, NoChoice, RatioField, "0.01", "from 0.03125 to 64",
         "0.03125 to 64"},
        {"negative pixel ratio", 0, 32, 24, 4, -1, NoChoice, RatioField, "-2", "from 0.0416667 to 3125",
         "0.0416667 to 3125"},
        {"pixel ratio with a comma", 0, 32, 24, 4, -1, NoChoice, RatioField, "2,5", "pixel ratio", "0.0416667 to 3125"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qtSizeDialog d(nullptr, c.width, c.height, c.ratio, c.mode, c.maxSize);
        d.show();
        if (c.choice != NoChoice)
            QTest::mouseClick(c.choice == Standard ? d.standardButton : d.dynamicButton, Qt::LeftButton);
        // OK starts enabled, so any refusal comes from the typed value alone.
        ASSERT_TRUE(d.okButton->isEnabled());
        QLineEdit* field = fieldOf(d, c.field);
        typeInto(field, c.typed);
        // The dialog must not rewrite, clamp or drop the refused text.
        EXPECT_EQ(field->text().toStdString(), c.typed);
        EXPECT_TRUE(field->property("invalid").toBool());
        EXPECT_FALSE(d.fieldAcceptable(field));
        EXPECT_FALSE(d.okButton->isEnabled());
        EXPECT_TRUE(d.explanationLabel->text().contains(c.problem)) << d.explanationLabel->text().toStdString();
        QLabel* range = field == d.widthEdit    ? d.widthRangeLabel
                        : field == d.heightEdit ? d.heightRangeLabel
                                                : d.ratioRangeLabel;
        EXPECT_FALSE(range->isHidden());
        EXPECT_EQ(range->text().toStdString(), c.range);
        // The range label is centred on its field within 1 pixel and sits below it.
        EXPECT_LE(std::abs(range->geometry().center().x() - field->geometry().center().x()), 1);
        EXPECT_GT(range->y(), field->geometry().bottom());

        // Return, a mouse click and a direct buttonClicked call must all leave the dialog open and
        // not accepted.
        QTest::keyClick(field, Qt::Key_Return);
        QTest::mouseClick(d.okButton, Qt::LeftButton);
        d.buttonClicked(d.okButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(d.result(), int(QDialog::Accepted));

        // An acceptable value lifts the mark and OK accepts.
        typeInto(field, c.field == RatioField ? "2" : "16");
        // After retyping, "2" lies within both ratio ranges and "16" within every size range.
        EXPECT_FALSE(field->property("invalid").toBool());
        EXPECT_TRUE(d.okButton->isEnabled());
        EXPECT_FALSE(d.explanationLabel->text().contains(c.problem));
        QTest::mouseClick(d.okButton, Qt::LeftButton);
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
    }

    // The aspect lock does not carry an unacceptable value to the other fields.
    qtSizeDialog d(nullptr, 32, 24, 4, 0, -1);
    // A refused width leaves the locked height and ratio at 96 and 4. Likewise a refused ratio
    // leaves 128x96.
    typeInto(d.widthEdit, "-5");
    EXPECT_EQ(d.heightEdit->text().toStdString(), "96");
    EXPECT_EQ(d.ratioEdit->text().toStdString(), "4");
    typeInto(d.widthEdit, "128");
    typeInto(d.ratioEdit, "abc");
    EXPECT_EQ(d.widthEdit->text().toStdString(), "128");
    EXPECT_EQ(d.heightEdit->text().toStdString(), "96");
}

TEST(SizeDialog, ExplanationDescribesTheResult)
{
    {
        qtSizeDialog d(nullptr, 32, 24, 4, 0, -1);
        const QString t = d.explanationLabel->text();
        // 32x24 at ratio 4 gives an output of 128x96 with a pixel size of 32x24.
        EXPECT_TRUE(t.contains("128x96")) << t.toStdString();
        EXPECT_TRUE(t.contains("pixelated to 32x24")) << t.toStdString();
        // Ratio 1 makes the output equal the pixel size, which the text calls native.
        typeInto(d.ratioEdit, "1");
        EXPECT_TRUE(d.explanationLabel->text().contains("32x24"));
        EXPECT_TRUE(d.explanationLabel->text().contains("native"));
    }
    {
        qtSizeDialog d(nullptr, 32, 24, 1, 1, -1);
        EXPECT_TRUE(d.explanationLabel->text().contains("selected layer"));
    }
    {
        qtSizeDialog d(nullptr, 512, 256, 8, 3, 2048);
        typeInto(d.widthEdit, "256");
        const QString t = d.explanationLabel->text();
        // From 4096x2048 to 256 x 8 by 256 x 8, pixelated 256x256.
        EXPECT_TRUE(t.contains("4096x2048")) << t.toStdString();
        EXPECT_TRUE(t.contains("2048x2048")) << t.toStdString();
        EXPECT_TRUE(t.contains("256x256")) << t.toStdString();
        EXPECT_TRUE(t.contains("2048")) << t.toStdString();
    }
    {
        // Dynamic mode keeps the passed ratio 0.5.
        qtSizeDialog d(nullptr, 32, 32, 0.5f, 2, 2048);
        QTest::mouseClick(d.dynamicButton, Qt::LeftButton);
        // A ratio below 1 gives an HD size equal to the pixel size.
        EXPECT_TRUE(d.explanationLabel->text().contains("32x32 with a pixelated size of 32x32"))
            << d.explanationLabel->text().toStdString();
    }
}

// The choice buttons are deleted by their own click: the deletion must wait until the click
// handler has returned (AddressSanitizer reports it otherwise), and Back builds a new pair.
TEST(SizeDialog, ChoiceBackAndForth)
{
    qtSizeDialog d(nullptr, 32, 32, 10, 2, 2048);
    d.show();
    // Before a choice, only the two choice buttons and Cancel are shown.
    EXPECT_TRUE(d.widthEdit->isHidden());
    EXPECT_TRUE(d.okButton->isHidden());
    EXPECT_FALSE(d.cancelButton->isHidden());
    EXPECT_TRUE(d.explanationLabel->isHidden());
    ASSERT_NE(d.standardButton, nullptr);
    // Each choice button is 130 square, with a 10-pixel gap between them.
    EXPECT_EQ(d.standardButton->size(), QSize(130, 130));
    EXPECT_EQ(d.dynamicButton->geometry().left() - d.standardButton->geometry().right() - 1, 10);
    EXPECT_EQ(d.standardButton->y(), d.dynamicButton->y());

    QPointer<QPushButton> oldStandard = d.standardButton;
    QTest::mouseClick(d.standardButton, Qt::LeftButton);
    // The members are cleared during the click, while the widgets themselves live on until the
    // deferred deletion is delivered.
    EXPECT_EQ(d.standardButton, nullptr);
    EXPECT_EQ(d.dynamicButton, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only after the posted DeferredDelete events are sent is the old button gone.
    EXPECT_TRUE(oldStandard.isNull());
    EXPECT_FALSE(d.widthEdit->isHidden());
    EXPECT_TRUE(d.ratioEdit->isHidden());
    EXPECT_FALSE(d.backButton->isHidden());
    EXPECT_FALSE(d.okButton->isHidden());
    EXPECT_FLOAT_EQ(d.pixelRatio(), 1.0f);
    // OK at the bottom right, Cancel and Back to its left, 10 apart.
    EXPECT_EQ(d.okButton->geometry().right(), d.width() - 20 - 1);
    // OK sits 20 pixels from the right and bottom edges.
    EXPECT_EQ(d.okButton->geometry().bottom(), d.height() - 20 - 1);
    EXPECT_EQ(d.okButton->x() - d.cancelButton->geometry().right() - 1, 10);
    EXPECT_EQ(d.cancelButton->x() - d.backButton->geometry().right() - 1, 10);

    // Back hides the fields again and builds a fresh pair of choice buttons.
    QTest::mouseClick(d.backButton, Qt::LeftButton);
    ASSERT_NE(d.standardButton, nullptr);
    EXPECT_TRUE(d.widthEdit->isHidden());
    EXPECT_TRUE(d.backButton->isHidden());
    QTest::mouseClick(d.dynamicButton, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(d.ratioEdit->isHidden());
    // The dynamic choice uses the ratio given to the constructor, 10; standard uses 1.
    EXPECT_FLOAT_EQ(d.pixelRatio(), 10.0f);
    QTest::mouseClick(d.backButton, Qt::LeftButton);
    QTest::mouseClick(d.standardButton, Qt::LeftButton);
    EXPECT_TRUE(d.ratioEdit->isHidden());
    EXPECT_FLOAT_EQ(d.pixelRatio(), 1.0f);
}

// A new project by keys alone: Return on the choice takes the choice in effect (dynamic at first,
// the last one taken after Back) and a second Return accepts its fields.
TEST(SizeDialog, ReturnTakesTheChoiceInEffect)
{
    auto pressReturn = [](qtSizeDialog& d) {
        // Pending deletions are flushed first so that focus no longer rests on a deleted choice
        // button.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->window(), &d);
        QTest::keyClick(w, Qt::Key_Return);
    };
    auto showActive = [](qtSizeDialog& d) {
        d.show();
        d.activateWindow();
        // Return goes to the focused widget, so the dialog must really be active.
        return QTest::qWaitForWindowActive(&d);
    };
    {
        qtSizeDialog d(nullptr, 32, 24, 10, 2, 2048);
        ASSERT_TRUE(showActive(d));
        // The first Return takes the dynamic choice, which shows the ratio field. The second
        // accepts the fields unchanged.
        pressReturn(d);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.ratioEdit->isHidden());
        pressReturn(d);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
        EXPECT_EQ(d.widthEdit->text().toInt(), 32);
        EXPECT_EQ(d.heightEdit->text().toInt(), 24);
        EXPECT_FLOAT_EQ(d.pixelRatio(), 10.0f);
    }
    {
        qtSizeDialog d(nullptr, 32, 24, 10, 2, 2048);
        ASSERT_TRUE(showActive(d));
        // Standard is taken and then undone with Back, so Return must take standard again.
        QTest::mouseClick(d.standardButton, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::mouseClick(d.backButton, Qt::LeftButton);
        pressReturn(d);
        EXPECT_TRUE(d.ratioEdit->isHidden());
        EXPECT_FALSE(d.widthEdit->isHidden());
        pressReturn(d);
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
        EXPECT_FLOAT_EQ(d.pixelRatio(), 1.0f);
    }
}

TEST(SizeDialog, LayoutRowAndCombo)
{
    qtSizeDialog d(nullptr, 32, 24, 2, 0, -1);
    TWArray<TWString> items;
    items.append(TWString("PNG image"));
    items.append(TWString("Animated GIF"));
    // addComboBox appends the combo to comboBoxes and selects the given index.
    QComboBox* combo = d.addComboBox(items, 1);
    ASSERT_EQ(d.comboBoxes.count(), 1);
    EXPECT_EQ(combo->currentIndex(), 1);
    d.show();
    // Fields in one row, 10 apart, each 90 x 25, the combo box after them.
    EXPECT_EQ(d.widthEdit->size(), QSize(90, 25));
    // 100 is the 90-pixel field width plus the 10-pixel gap.
    EXPECT_EQ(d.heightEdit->x(), d.widthEdit->x() + 100);
    EXPECT_EQ(d.ratioEdit->x(), d.heightEdit->x() + 100);
    EXPECT_EQ(combo->x(), d.ratioEdit->x() + 100);
    EXPECT_EQ(combo->y(), d.widthEdit->y());
    // The combo box is 6 pixels wider than its size hint and as tall as the fields.
    EXPECT_EQ(combo->size(), QSize(combo->sizeHint().width() + 6, 25));
    // Each label above its field.
    EXPECT_LT(d.widthLabel->geometry().bottom(), d.widthEdit->y());
    // The label is centred over its field within 1 pixel.
    EXPECT_LE(std::abs(d.widthLabel->geometry().center().x() - d.widthEdit->geometry().center().x()), 1);
    // The container is centred; the explanation spans the dialog less the margins and ends on
    // the container's bottom.
    const QRect c = d.container->geometry();
    // left + right equals width - 1 when the container is centred; 1 pixel is allowed for odd
    // sizes.
    EXPECT_LE(std::abs(c.left() + c.right() - (d.width() - 1)), 1);
    EXPECT_EQ(d.explanationLabel->x(), 20);
    EXPECT_EQ(d.explanationLabel->width(), d.width() - 40);
    EXPECT_EQ(d.explanationLabel->geometry().bottom(), c.bottom());
    // At least 20 pixels separate the field row from the explanation.
    EXPECT_GE(d.explanationLabel->y() - (c.top() + d.widthEdit->geometry().bottom()), 20);
    EXPECT_LT(c.bottom(), d.okButton->y());
}

// Callers run the dialog with exec and read the fields afterwards.
TEST(SizeDialog, ExecAnsweredThroughASingleShot)
{
    qtSizeDialog d(nullptr, 32, 24, 4, 0, -1);
    // exec blocks, so the answer runs from a zero-delay timer once exec's event loop starts.
    QTimer::singleShot(0, &d, [&d]() {
        typeInto(d.widthEdit, "64");
        QTest::mouseClick(d.okButton, Qt::LeftButton);
    });
    EXPECT_EQ(d.exec(), int(QDialog::Accepted));
    EXPECT_EQ(d.widthEdit->text().toInt(), 64);
    // Width 64 on 32x24 gives ratio 2 and height 48.
    EXPECT_EQ(d.heightEdit->text().toInt(), 48);
    EXPECT_FLOAT_EQ(d.pixelRatio(), 2.0f);

    qtSizeDialog e(nullptr, 32, 24, 4, 3, 2048);
    // Cancel ends exec with Rejected.
    QTimer::singleShot(0, &e, [&e]() { QTest::mouseClick(e.cancelButton, Qt::LeftButton); });
    EXPECT_EQ(e.exec(), int(QDialog::Rejected));
}

}  // namespace

}  // namespace sizedialog_test
