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

void pressEnter(QWidget* w)
{
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
}

} // namespace

TEST(ParameterDialogs, EnterPressesNoButtonAndOkGivesOne)
{
    MultiData count("Count");
    count.setIntWithLimits(3, 1, 10);
    MultiData go("Go");
    int presses = 0;
    go.value = MultiDataButton{"Go", 0, [&] { ++presses; }};
    bool stillOpenAfterEnter = false;
    QString title;

    whenModal([&](QDialog* dialog) {
        title = dialog->windowTitle();
        QLineEdit* field = dialog->findChild<QLineEdit*>();
        field->selectAll();
        QTest::keyClicks(field, "7");
        pressEnter(field);
        pressEnter(buttonNamed(dialog, "Go"));
        QApplication::processEvents();
        stillOpenAfterEnter = dialog->isVisible();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            EXPECT_FALSE(b->autoDefault() || b->isDefault()) << b->text().toStdString();
        QTest::mouseClick(buttonNamed(dialog, "OK"), Qt::LeftButton);
    });
    const int result = runMultiDataDialog("Options", {&count, &go}, nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(stillOpenAfterEnter);
    EXPECT_EQ(title, QString("Options"));
    EXPECT_EQ(count.asIntWithLimits()->value, 7);
    EXPECT_EQ(presses, 0);  // Enter on a button item does not press it either
}

TEST(ParameterDialogs, CancelAndClosingGiveZeroWithEditsKept)
{
    for (bool byClosing : {false, true}) {
        MultiData count("Count");
        count.setIntWithLimits(3, 1, 10);
        whenModal([&](QDialog* dialog) {
            QLineEdit* field = dialog->findChild<QLineEdit*>();
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, "9");
            QTest::keyClick(field, Qt::Key_Return);
            if (byClosing)
                dialog->close();
            else
                QTest::mouseClick(buttonNamed(dialog, "Cancel"), Qt::LeftButton);
        });
        EXPECT_EQ(runSingleMultiDataDialog(&count, nullptr), 0) << byClosing;
        EXPECT_EQ(count.asIntWithLimits()->value, 9) << byClosing;  // the caller applies only on 1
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
