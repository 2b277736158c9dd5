#include "tarrowind_std_core/qt/qtlineeditincrementfilter.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "support/comma_locale.h"

namespace {
// Counts the key presses that reach the line edit itself.
class CountingEdit : public QLineEdit {
public:
    int keyPresses = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        ++keyPresses;
        QLineEdit::keyPressEvent(e);
    }
};

struct StepCase {
    const char* text;
    int validator;  // 0 none, 1 QIntValidator(1, 100000), 2 QDoubleValidator(0, 10, 2)
    int key;
    const char* expected;
    const char* signalsSeen;
    bool reachesEdit;
};

// clang-format off
const StepCase kCases[] = {
    {"7", 1, Qt::Key_Up, "8", "edited:8 finished", false},
    {"1", 1, Qt::Key_Down, "1", "", false},  // 0 is refused: nothing changes, the key is still eaten
    {"100000", 1, Qt::Key_Up, "100000", "", false},
    {"0.5", 0, Qt::Key_Up, "1.5", "edited:1.5 finished", false},
    {"999999", 0, Qt::Key_Up, "1e+06", "edited:1e+06 finished", false},
    {"-2", 0, Qt::Key_Down, "-3", "edited:-3 finished", false},
    {"2.5", 2, Qt::Key_Up, "3.5", "edited:3.5 finished", false},
    {"abc", 0, Qt::Key_Up, "abc", "", true},
    {"", 0, Qt::Key_Down, "", "", true},
    {"1,5", 0, Qt::Key_Up, "1,5", "", true},  // a comma is not a decimal point here
    {"5", 0, Qt::Key_Left, "5", "", true},
};
// clang-format on

void runCases()
{
    for (const StepCase& c : kCases) {
        CountingEdit edit;
        edit.installEventFilter(new qtLineEditIncrementFilter(&edit));
        if (c.validator == 1)
            edit.setValidator(new QIntValidator(1, 100000, &edit));
        else if (c.validator == 2)
            edit.setValidator(new QDoubleValidator(0, 10, 2, &edit));
        edit.setText(c.text);
        std::string seen;
        QObject::connect(&edit, &QLineEdit::textEdited,
                         [&](const QString& t) { seen += (seen.empty() ? "" : " ") + ("edited:" + t.toStdString()); });
        QObject::connect(&edit, &QLineEdit::editingFinished, [&] { seen += seen.empty() ? "finished" : " finished"; });
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(&edit, &press);
        EXPECT_EQ(edit.text().toStdString(), c.expected) << c.text;
        EXPECT_EQ(seen, c.signalsSeen) << c.text;
        EXPECT_EQ(edit.keyPresses == 1, c.reachesEdit) << c.text;
    }
}
}  // namespace

TEST(LineEditIncrementFilter, StepsTheNumberLikeAConfirmedEdit)
{
    runCases();
}

// The program's number text ignores the C library's locale.
TEST(LineEditIncrementFilter, StepsTheSameUnderACommaLocale)
{
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    ASSERT_TRUE(comma.printsComma());
    runCases();
}

// Up and Down as shortcut overrides are taken so the palette actions on those keys stay quiet;
// other keys are left to the shortcut system.
TEST(LineEditIncrementFilter, ClaimsOnlyUpAndDownShortcutOverrides)
{
    QLineEdit edit;
    qtLineEditIncrementFilter filter;
    const struct {
        int key;
        bool claimed;
    } cases[] = {{Qt::Key_Up, true}, {Qt::Key_Down, true}, {Qt::Key_Left, false}, {Qt::Key_A, false}};
    for (const auto& c : cases) {
        QKeyEvent e(QEvent::ShortcutOverride, c.key, Qt::NoModifier);
        e.ignore();
        EXPECT_EQ(filter.eventFilter(&edit, &e), c.claimed) << c.key;
        EXPECT_EQ(e.isAccepted(), c.claimed) << c.key;
    }
    // Not a line edit: a key press passes.
    QObject other;
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    EXPECT_FALSE(filter.eventFilter(&other, &e));
}
