/*
 * Tests qtShortcutsDialog against a small hand-built action map and defaults map, with message
 * boxes scripted through uitest::ScriptedMessageBoxes so that each question is recorded and
 * answered in order. The checks cover the rows the command list shows and the dialog's starting
 * size. They cover assigning a typed sequence after the editor's editingFinished, including the
 * clash question that moves a shortcut only when confirmed. They cover the remove, restore and
 * restore-all buttons, a command name holding a bracket, and the layout at 600 by 800. A real key
 * press confirms the assignment runs once the editor finishes on its own.
 */
#include "interface/dialogs/shortcutsdialog.h"

#include "support/ui_harness.h"

#include <QAction>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A hand-built menu: Alpha (Ctrl+A, default Ctrl+A), Beta (none, default Ctrl+B),
// Gamma (Ctrl+G, no default), and two entries the list skips.
struct Menu {
    // Parent of the three actions, so they are destroyed with the Menu.
    QWidget owner;
    QAction* alpha = new QAction("Alpha", &owner);
    QAction* beta = new QAction("Beta", &owner);
    QAction* gamma = new QAction("Gamma", &owner);
    std::map<std::string, QAction*> actions;
    std::map<std::string, QKeySequence> defaults;

    Menu()
    {
        alpha->setShortcut(QKeySequence("Ctrl+A"));
        gamma->setShortcut(QKeySequence("Ctrl+G"));
        // Five entries but only three name a real action; the two odd ones check that the list
        // survives an empty name and a null action.
        actions = {{"Alpha", alpha}, {"Beta", beta}, {"Gamma", gamma}, {"", alpha}, {"Null", nullptr}};
        // Gamma has no entry here, so restoring its default must clear its shortcut.
        defaults = {{"Alpha", QKeySequence("Ctrl+A")}, {"Beta", QKeySequence("Ctrl+B")}};
    }
};

// Row texts in list order, shortcut brackets included, as the user sees them.
QStringList rowsOf(const qtShortcutsDialog& d)
{
    QStringList out;
    for (int i = 0; i < d.commandList->count(); ++i)
        out << d.commandList->item(i)->text();
    return out;
}

// What the editor does when the user stops typing: the sequence, then editingFinished.
void finishTyping(qtShortcutsDialog& d, const QKeySequence& sequence)
{
    // Sets the sequence before emitting, because the dialog reads the editor's sequence when
    // editingFinished arrives.
    d.keySequenceEdit->setKeySequence(sequence);
    emit d.keySequenceEdit->editingFinished();
}

const QString ctrl(const char* key)
{
    // Native text is the form the rows print, so comparisons hold on every platform.
    return QKeySequence(QString("Ctrl+") + key).toString(QKeySequence::NativeText);
}

}  // namespace

TEST(ShortcutsDialog, ListsCommandsWithTheirShortcuts)
{
    Menu menu;
    uitest::StrictMessageBoxes messageBoxes;
    qtShortcutsDialog dialog(nullptr, messageBoxes, &menu.actions, &menu.defaults);
    // Beta has a default but no current shortcut, so it shows no bracket. The empty and null
    // entries give no rows.
    EXPECT_EQ(rowsOf(dialog), (QStringList{"Alpha [" + ctrl("A") + "]", "Beta", "Gamma [" + ctrl("G") + "]"}));
    EXPECT_EQ(dialog.width(), 420);
    EXPECT_EQ(dialog.height(), 600);
    EXPECT_EQ(dialog.minimumWidth(), 420);

    dialog.show();
    dialog.commandList->setCurrentRow(2);
    EXPECT_EQ(dialog.keySequenceEdit->keySequence(), QKeySequence("Ctrl+G"));
    // Without an active window no widget may hold focus, so either outcome passes.
    EXPECT_TRUE(dialog.keySequenceEdit->hasFocus() || !QApplication::focusWidget());
}

TEST(ShortcutsDialog, AClashAsksOnceAndMovesTheShortcutOnlyWhenConfirmed)
{
    // Answer 0 declines the clash question and 1 confirms it.
    for (int answer : {0, 1}) {
        Menu menu;
        uitest::StrictMessageBoxes messageBoxes;
        uitest::ScriptedMessageBoxes boxes(messageBoxes, {answer});
        qtShortcutsDialog dialog(nullptr, messageBoxes, &menu.actions, &menu.defaults);
        dialog.commandList->setCurrentRow(1);  // Beta
        // Ctrl+A already belongs to Alpha, so this is a clash.
        finishTyping(dialog, QKeySequence("Ctrl+A"));

        ASSERT_EQ(boxes.requests().size(), 1u) << answer;
        EXPECT_EQ(boxes.requests()[0].parent, &dialog);
        EXPECT_EQ(boxes.requests()[0].captions.size(), 2);
        EXPECT_TRUE(boxes.requests()[0].text.contains("Alpha")) << boxes.requests()[0].text.toStdString();
        EXPECT_TRUE(boxes.requests()[0].text.contains(ctrl("A")));
        if (answer == 1) {
            // A confirmed move clears Alpha and keeps Beta's row selected with the new bracket.
            EXPECT_TRUE(menu.alpha->shortcut().isEmpty());
            EXPECT_EQ(menu.beta->shortcut(), QKeySequence("Ctrl+A"));
            EXPECT_EQ(rowsOf(dialog).mid(0, 2), (QStringList{"Alpha", "Beta [" + ctrl("A") + "]"}));
            EXPECT_EQ(dialog.commandList->currentRow(), 1);
        } else {
            EXPECT_EQ(menu.alpha->shortcut(), QKeySequence("Ctrl+A"));
            EXPECT_TRUE(menu.beta->shortcut().isEmpty());
            EXPECT_EQ(rowsOf(dialog)[1], QString("Beta"));
        }
        // In both branches the unrelated action keeps its shortcut.
        EXPECT_EQ(menu.gamma->shortcut(), QKeySequence("Ctrl+G"));
    }
}

TEST(ShortcutsDialog, WithoutAClashThePlainQuestionDecides)
{
    Menu menu;
    uitest::StrictMessageBoxes messageBoxes;
    uitest::ScriptedMessageBoxes boxes(messageBoxes);
    qtShortcutsDialog dialog(nullptr, messageBoxes, &menu.actions, &menu.defaults);
    // Giving a command the shortcut it already holds is no clash, so the plain question is asked
    // instead.
    dialog.commandList->setCurrentRow(0);  // Alpha, giving it what it already holds
    boxes.answer(1);
    finishTyping(dialog, QKeySequence("Ctrl+A"));
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_FALSE(boxes.requests()[0].text.contains("already"));
    EXPECT_EQ(menu.alpha->shortcut(), QKeySequence("Ctrl+A"));

    dialog.commandList->setCurrentRow(1);  // Beta
    // Declining the plain question leaves Beta empty; the same sequence confirmed next assigns it.
    // That makes three questions so far.
    boxes.answer(0);
    finishTyping(dialog, QKeySequence("Ctrl+Shift+B"));
    EXPECT_TRUE(menu.beta->shortcut().isEmpty());
    boxes.answer(1);
    finishTyping(dialog, QKeySequence("Ctrl+Shift+B"));
    EXPECT_EQ(menu.beta->shortcut(), QKeySequence("Ctrl+Shift+B"));
    EXPECT_EQ(boxes.requests().size(), 3u);

    // Nothing selected or nothing typed: no question.
    finishTyping(dialog, QKeySequence());
    // Neither case asks, so the count stays at three.
    dialog.commandList->setCurrentRow(-1);
    finishTyping(dialog, QKeySequence("Ctrl+Q"));
    EXPECT_EQ(boxes.requests().size(), 3u);
}

TEST(ShortcutsDialog, ButtonsRemoveRestoreAndRestoreAll)
{
    Menu menu;
    uitest::StrictMessageBoxes messageBoxes;
    uitest::ScriptedMessageBoxes boxes(messageBoxes);
    qtShortcutsDialog dialog(nullptr, messageBoxes, &menu.actions, &menu.defaults);

    // Without a current row the row buttons do nothing.
    dialog.setEmptyButton->click();
    // With no current row, both buttons leave Alpha untouched.
    dialog.setDefaultButton->click();
    EXPECT_EQ(menu.alpha->shortcut(), QKeySequence("Ctrl+A"));

    dialog.commandList->setCurrentRow(0);
    dialog.setEmptyButton->click();
    EXPECT_TRUE(menu.alpha->shortcut().isEmpty());
    EXPECT_EQ(rowsOf(dialog)[0], QString("Alpha"));
    dialog.setDefaultButton->click();
    EXPECT_EQ(menu.alpha->shortcut(), QKeySequence("Ctrl+A"));
    dialog.commandList->setCurrentRow(2);  // Gamma has no default: restoring clears it
    dialog.setDefaultButton->click();
    EXPECT_TRUE(menu.gamma->shortcut().isEmpty());
    // Remove and restore act at once; only restore-all asks.
    EXPECT_TRUE(boxes.requests().empty()) << "the row buttons ask nothing";

    menu.alpha->setShortcut(QKeySequence("F5"));
    menu.gamma->setShortcut(QKeySequence("F6"));
    // The first restore-all is declined and changes nothing. The second is confirmed and resets
    // every action to its default, clearing Gamma, which has none.
    boxes.answer(0);
    dialog.allDefaultsButton->click();
    EXPECT_EQ(menu.alpha->shortcut(), QKeySequence("F5"));
    boxes.answer(1);
    dialog.allDefaultsButton->click();
    EXPECT_EQ(boxes.requests().size(), 2u);
    EXPECT_EQ(menu.alpha->shortcut(), QKeySequence("Ctrl+A"));
    EXPECT_EQ(menu.beta->shortcut(), QKeySequence("Ctrl+B"));
    EXPECT_TRUE(menu.gamma->shortcut().isEmpty());
    // After restore-all the editor is cleared as well.
    EXPECT_TRUE(dialog.keySequenceEdit->keySequence().isEmpty());
    EXPECT_EQ(rowsOf(dialog), (QStringList{"Alpha [" + ctrl("A") + "]", "Beta [" + ctrl("B") + "]", "Gamma"}));
}

TEST(ShortcutsDialog, ACommandHoldingABracketNamesNoActionAndChangesNothing)
{
    QWidget owner;
    QAction* zoom = new QAction("Zoom [fit]", &owner);
    zoom->setShortcut(QKeySequence("Ctrl+0"));
    std::map<std::string, QAction*> actions{{"Zoom [fit]", zoom}};
    std::map<std::string, QKeySequence> defaults{{"Zoom [fit]", QKeySequence("Ctrl+9")}};
    uitest::StrictMessageBoxes messageBoxes;
    uitest::ScriptedMessageBoxes boxes(messageBoxes, {1, 1});
    qtShortcutsDialog dialog(nullptr, messageBoxes, &actions, &defaults);
    // commandOfRow turns this row into "Zoom", a name absent from the map. Typing and both buttons
    // therefore find no action, and even the two scripted answers go unused.
    EXPECT_EQ(qtShortcutsDialog::commandOfRow(dialog.commandList->item(0)->text()), "Zoom");

    dialog.commandList->setCurrentRow(0);
    // The editor stays empty because the row resolves to no action.
    EXPECT_TRUE(dialog.keySequenceEdit->keySequence().isEmpty());
    finishTyping(dialog, QKeySequence("Ctrl+7"));
    dialog.setEmptyButton->click();
    dialog.setDefaultButton->click();
    EXPECT_TRUE(boxes.requests().empty());
    EXPECT_EQ(zoom->shortcut(), QKeySequence("Ctrl+0"));
}

TEST(ShortcutsDialog, LayoutAt600By800)
{
    Menu menu;
    uitest::StrictMessageBoxes messageBoxes;
    qtShortcutsDialog dialog(nullptr, messageBoxes, &menu.actions, &menu.defaults);
    dialog.show();
    dialog.resize(600, 800);
    QApplication::processEvents();
    ASSERT_EQ(dialog.size(), QSize(600, 800));

    const QRect list = dialog.commandList->geometry();
    // x of 5 with width 590 leaves 5 pixels on each side of the 600-wide dialog.
    EXPECT_EQ(list.x(), 5);
    EXPECT_EQ(list.y(), 0);
    EXPECT_EQ(list.width(), 590);
    const auto centre = [](const QWidget* w) { return w->x() + w->width() / 2; };
    for (const QWidget* w : std::initializer_list<const QWidget*>{dialog.instructionLabel, dialog.keySequenceEdit,
                                                                  dialog.allDefaultsButton})
        EXPECT_NEAR(centre(w), 300, 1) << w->metaObject()->className();
    // The label is 540 wide and centred, so it has 30 pixels on each side.
    EXPECT_EQ(dialog.instructionLabel->width(), 540);
    // The gap is 20 pixels below the list's last row.
    EXPECT_EQ(dialog.instructionLabel->y(), list.bottom() + 1 + 20);
    EXPECT_EQ(dialog.keySequenceEdit->size(), QSize(90, 20));
    EXPECT_GT(dialog.keySequenceEdit->y(), dialog.instructionLabel->geometry().bottom());

    // The two row buttons: 10 apart, centred together, below the editor; the third below them.
    const QRect empty = dialog.setEmptyButton->geometry();
    // The pair's centre is taken from empty's left edge to restore's right edge plus 1.
    const QRect restore = dialog.setDefaultButton->geometry();
    EXPECT_EQ(restore.x(), empty.right() + 1 + 10);
    EXPECT_EQ(empty.y(), restore.y());
    EXPECT_NEAR((empty.x() + restore.right() + 1) / 2, 300, 1);
    EXPECT_EQ(empty.y(), dialog.keySequenceEdit->geometry().bottom() + 1 + 10);
    const QRect all = dialog.allDefaultsButton->geometry();
    EXPECT_EQ(all.y(), restore.bottom() + 1 + 10);
    EXPECT_GE(all.width(), restore.right() - empty.x() + 1);
    // The restore-all button ends 20 pixels above the dialog's bottom.
    EXPECT_EQ(all.bottom() + 1, 800 - 20);
}

TEST(ShortcutsDialog, RealTypingAssignsAfterTheEditorFinishes)
{
    Menu menu;
    uitest::StrictMessageBoxes messageBoxes;
    uitest::ScriptedMessageBoxes boxes(messageBoxes, {1});
    qtShortcutsDialog dialog(nullptr, messageBoxes, &menu.actions, &menu.defaults);
    dialog.show();
    // The window is activated so the key click reaches the editor as real input.
    QApplication::setActiveWindow(&dialog);
    dialog.commandList->setCurrentRow(1);  // Beta
    QSignalSpy finished(dialog.keySequenceEdit, &QKeySequenceEdit::editingFinished);
    // Clearing first makes the recorded sequence exactly Ctrl+K.
    dialog.keySequenceEdit->clear();
    QTest::keyClick(dialog.keySequenceEdit, Qt::Key_K, Qt::ControlModifier);
    // QKeySequenceEdit emits editingFinished by itself after typing stops; the test waits up to 3
    // seconds for it.
    ASSERT_TRUE(finished.wait(3000));
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_EQ(menu.beta->shortcut(), QKeySequence("Ctrl+K"));
}
