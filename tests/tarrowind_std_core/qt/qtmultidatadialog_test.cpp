// The modal runners, driven from inside their event loop.
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include "support/modal_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using uitest::buttonNamed;
using uitest::whenModal;

}  // namespace

// Return finishes the field's edit and answers OK (result 1), from a field or from a button item,
// which it does not press; the keypad's Enter does the same. No button but OK is a default one.
TEST(ParameterDialogs, ReturnFinishesTheEditAndAnswersOk)
{
    const struct {
        const char* focus;  // "field" or the button item
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {{"field", Qt::Key_Return, Qt::NoModifier},
                 {"field", Qt::Key_Enter, Qt::KeypadModifier},
                 {"Go", Qt::Key_Return, Qt::NoModifier}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + (c.key == Qt::Key_Enter ? " enter" : " return"));
        MultiData count("Count");
        count.setIntWithLimits(3, 1, 10);
        MultiData go("Go");
        int presses = 0;
        go.value = MultiDataButton{"Go", 0, [&] { ++presses; }};
        QString title;
        whenModal([&](QDialog* dialog) {
            title = dialog->windowTitle();
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();
                EXPECT_EQ(b->isDefault(), b->text() == "OK") << b->text().toStdString();
            }
            // Focus moves (and a move finishes an edit) only in the active window.
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            QLineEdit* field = dialog->findChild<QLineEdit*>();
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, "7");
            QWidget* target =
                std::string(c.focus) == "field" ? static_cast<QWidget*>(field) : buttonNamed(dialog, "Go");
            target->setFocus();
            QTest::keyClick(target, c.key, c.modifiers);
        });
        EXPECT_EQ(runMultiDataDialog("Options", {&count, &go}, nullptr), 1);
        EXPECT_EQ(title, QString("Options"));
        EXPECT_EQ(count.asIntWithLimits()->value, 7);
        EXPECT_EQ(presses, 0);
    }
}

TEST(ParameterDialogs, CancelEscapeAndClosingGiveZeroWithEditsKept)
{
    for (const char* way : {"cancel", "close", "escape"}) {
        const std::string by = way;
        MultiData count("Count");
        count.setIntWithLimits(3, 1, 10);
        whenModal([&](QDialog* dialog) {
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            QLineEdit* field = dialog->findChild<QLineEdit*>();
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, "9");
            field->clearFocus();  // finishes the edit
            if (by == "close")
                dialog->close();
            else if (by == "escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(buttonNamed(dialog, "Cancel"), Qt::LeftButton);
        });
        EXPECT_EQ(runSingleMultiDataDialog(&count, nullptr), 0) << by;
        EXPECT_EQ(count.asIntWithLimits()->value, 9) << by;  // the caller applies only on 1
    }
}

TEST(ParameterDialogs, ContentOutlivesTheDialog)
{
    QWidget parent;
    std::unique_ptr<QLineEdit> content(new QLineEdit("before"));
    QDialog* seen = nullptr;
    whenModal([&](QDialog* dialog) {
        seen = dialog;
        EXPECT_EQ(content->window(), dialog);
        EXPECT_EQ(dialog->parentWidget(), &parent);
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
        content->setText("after");
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(runWidgetDialog("Grid", content.get(), &parent), 0);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(content->parent(), nullptr);
    EXPECT_EQ(content->text(), QString("after"));
    EXPECT_TRUE(parent.findChildren<QDialog*>().isEmpty());  // the dialog itself is gone
}

// A value outside the limits (the export's loop count, 1 to 10000) stays as typed and keeps OK
// disabled; the dialog cannot be accepted with it, and an acceptable value enables OK again.
TEST(ParameterDialogs, OkWaitsForAnAcceptableValue)
{
    MultiData count("Animation Loop Count");
    count.setIntWithLimits(1, 1, 10000);
    std::vector<std::pair<std::string, bool>> seen;
    whenModal([&](QDialog* dialog) {
        QLineEdit* field = dialog->findChild<QLineEdit*>();
        QPushButton* ok = buttonNamed(dialog, "OK");
        for (const char* text : {"100000", "-5", "0", "", "7"}) {
            field->setFocus();
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
            seen.emplace_back(field->text().toStdString(), ok->isEnabled());
            QTest::mouseClick(ok, Qt::LeftButton);  // does nothing while disabled
        }
    });
    EXPECT_EQ(runSingleMultiDataDialog(&count, nullptr), 1);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"100000", false}, {"-5", false}, {"0", false}, {"", false}, {"7", true}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(count.asIntWithLimits()->value, 7);
}
