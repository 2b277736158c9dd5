/*
 * Lists every named command with its current shortcut, lets the user pick a row and record a new
 * key sequence for it, and applies the change straight to the command's QAction. Selecting a row
 * loads its shortcut into the key-sequence editor; finishing an edit asks before assigning and
 * takes the sequence from another command that holds it. The buttons clear the shortcut, restore
 * its default, or restore all defaults. After each change the list is rebuilt from the actions,
 * and the widgets are placed by hand on every resize and show.
 */
#include "interface/dialogs/shortcutsdialog.h"

#include "interface/widgets/messagebox.h"

#include <QAction>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

namespace {

QString nativeText(const QKeySequence& sequence)
{
    return sequence.toString(QKeySequence::NativeText);
}

TWString toTW(const QString& text)
{
    return TWString(text.toUtf8().constData());
}

// The two captions for MessageBoxes::question in this order; the callers read an answer of 0 as
// Cancel.
TWArray<TWString> captions(const QString& cancel, const QString& confirm)
{
    TWArray<TWString> out;
    out.append(toTW(cancel));
    out.append(toTW(confirm));
    return out;
}

// Command names go into rich-text questions, so they are escaped to stay literal text.
QString escaped(const std::string& command)
{
    return htmlEscape(QString::fromStdString(command));
}

}  // namespace

qtShortcutsDialog::qtShortcutsDialog(QWidget* parent, MessageBoxes& messageBoxes,
                                     const std::map<std::string, QAction*>* actions,
                                     const std::map<std::string, QKeySequence>* defaults)
    : QDialog(parent), boxes(messageBoxes)
{
    // A null map leaves the dialog with no commands, or with no defaults, in which case Restore
    // Default clears shortcuts.
    if (actions)
        actionsByText = *actions;
    if (defaults)
        defaultShortcuts = *defaults;
    resize(dialogWidth, dialogHeight);
    setMinimumWidth(dialogWidth);
    setWindowTitle(tr("Keyboard Shortcuts"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    commandList = new QListWidget(this);
    connect(commandList, &QListWidget::itemSelectionChanged, this, &qtShortcutsDialog::selectionChanged);

    const QString sheet = styleSheet() + "QScrollBar {background:none; background-color: transparent;}" +
                          "QListWidget {border:none;}" + "QKeySequenceEdit {border:none;}" +
                          "QLineEdit {border:none; qproperty-alignment: AlignCenter; "
                          "background-color: transparent; color:#808080; }";
    commandList->verticalScrollBar()->setStyleSheet(sheet);
    commandList->setStyleSheet(sheet);

    keySequenceEdit = new QKeySequenceEdit(this);
    keySequenceEdit->setStyleSheet(sheet);
    keySequenceEdit->resize(90, 20);
    if (keySequenceEdit->layout())
        keySequenceEdit->layout()->setAlignment(Qt::AlignCenter);
    connect(keySequenceEdit, &QKeySequenceEdit::editingFinished, this, &qtShortcutsDialog::assignSequence);

    allDefaultsButton = new QPushButton(tr("Restore All Defaults"), this);
    setDefaultButton = new QPushButton(tr("Restore Default"), this);
    setEmptyButton = new QPushButton(tr("Remove Shortcut"), this);
    for (QPushButton* b : {allDefaultsButton, setDefaultButton, setEmptyButton}) {
        // Enter belongs to the key-sequence editor, never to a button.
        b->setAutoDefault(false);
        b->adjustSize();
    }
    connect(allDefaultsButton, &QPushButton::clicked, this, &qtShortcutsDialog::restoreAllDefaults);
    connect(setDefaultButton, &QPushButton::clicked, this, &qtShortcutsDialog::setDefault);
    connect(setEmptyButton, &QPushButton::clicked, this, &qtShortcutsDialog::setEmpty);

    instructionLabel = new QLabel(
        tr("Choose a command, then press the keys of the shortcut you want to give it, or use the buttons below."),
        this);
    instructionLabel->setWordWrap(true);
    instructionLabel->setAlignment(Qt::AlignHCenter);
    instructionLabel->setStyleSheet("color:#808080;");

    // The list is filled before the first layout; layoutContents only places widgets, working from
    // their present sizes.
    fillList();
    layoutContents();
}

qtShortcutsDialog::~qtShortcutsDialog() = default;

QString qtShortcutsDialog::rowText(const std::string& command, const QAction* action)
{
    QString text = QString::fromStdString(command);
    if (action && !action->shortcut().isEmpty())
        text += " [" + nativeText(action->shortcut()) + "]";
    return text;
}

std::string qtShortcutsDialog::commandOfRow(const QString& text)
{
    // A row without a shortcut has no " [" and is returned whole.
    const int cut = text.indexOf(" [");
    return (cut < 0 ? text : text.left(cut)).toStdString();
}

void qtShortcutsDialog::fillList()
{
    // The current row is kept by index: rebuilding gives the same rows in the same order, since
    // only their shortcut suffix changes, so the same command stays selected.
    const int row = commandList->currentRow();
    commandList->clear();
    // std::map order puts the rows in byte order of the command names; entries with an empty name
    // or a null action are left out.
    for (const auto& entry : actionsByText) {
        if (entry.first.empty() || !entry.second)
            continue;
        commandList->addItem(rowText(entry.first, entry.second));
    }
    if (row >= 0 && row < commandList->count())
        commandList->setCurrentRow(row);
}

void qtShortcutsDialog::layoutContents()
{
    const int w = width();
    const int h = height();
    instructionLabel->setFixedWidth(w - 60);
    instructionLabel->setFixedHeight(instructionLabel->heightForWidth(w - 60));
    const int labelWidth = instructionLabel->width();
    const int labelHeight = instructionLabel->height();
    const int editorWidth = keySequenceEdit->width();
    const int editorHeight = keySequenceEdit->height();
    const int buttonHeight = setDefaultButton->height();

    // The list takes what the label, editor, two button rows and fixed gaps leave: with h 600,
    // buttons 30, label 32 and editor 20 it is 600 - (60 + 32 + 20 + 45 + 20) = 423.
    const int listHeight = h - (2 * buttonHeight + labelHeight + 20 + 45 + editorHeight);
    commandList->setGeometry(5, 0, w - 10, listHeight);
    instructionLabel->move(w / 2 - labelWidth / 2, listHeight + 20);
    // The editor sits 5 below the label, which starts 20 below the list.
    const int y = labelHeight + 5 + listHeight + 20;
    keySequenceEdit->move(w / 2 - editorWidth / 2, y);

    // Remove and Restore Default share one centred row with 10 between them; Restore All Defaults
    // is made at least that row's width and centred below it.
    const int rowWidth = setEmptyButton->width() + setDefaultButton->width() + 10;
    setEmptyButton->move(w / 2 - rowWidth / 2, y + editorHeight + 10);
    setDefaultButton->move(setEmptyButton->x() + setEmptyButton->width() + 10, setEmptyButton->y());
    allDefaultsButton->setMinimumWidth(rowWidth);
    allDefaultsButton->adjustSize();
    allDefaultsButton->move(w / 2 - allDefaultsButton->width() / 2, y + editorHeight + buttonHeight + 20);
}

void qtShortcutsDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Positions are absolute, so they are worked out again whenever the size changes and once the
    // dialog is shown.
    layoutContents();
}

void qtShortcutsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    layoutContents();
}

QAction* qtShortcutsDialog::currentAction(std::string* command) const
{
    const QListWidgetItem* item = commandList->currentItem();
    if (!item)
        return nullptr;
    // The row text is cut back to the command name to find the action; command is written only
    // when it is found.
    const std::string text = commandOfRow(item->text());
    const auto found = actionsByText.find(text);
    if (found == actionsByText.end())
        return nullptr;
    if (command)
        *command = text;
    return found->second;
}

void qtShortcutsDialog::selectionChanged()
{
    if (!commandList->currentItem())
        return;
    QAction* action = currentAction();
    // The editor starts from the shortcut already held and takes focus, so the next keys pressed
    // record a new sequence.
    keySequenceEdit->setKeySequence(action ? action->shortcut() : QKeySequence());
    keySequenceEdit->setFocus();
}

void qtShortcutsDialog::assignSequence()
{
    const QKeySequence sequence = keySequenceEdit->keySequence();
    // An empty sequence never replaces a shortcut here; Remove Shortcut does that.
    if (!commandList->currentItem() || sequence.isEmpty())
        return;
    std::string command;
    QAction* action = currentAction(&command);
    if (!action)
        return;

    // A command that has the sequence already gives it up (entries the list does not show are
    // not named in the question either).
    QAction* holder = nullptr;
    QString question;
    // The first other command in map order that holds the sequence becomes the holder; hidden
    // entries and the selected action itself are skipped.
    for (const auto& entry : actionsByText) {
        QAction* other = entry.second;
        if (entry.first.empty() || !other || other == action || other->shortcut() != sequence)
            continue;
        holder = other;
        question = tr("%1 is already the shortcut of %2.<br>Give it to %3 instead?")
                       .arg(htmlEscape(nativeText(sequence)), escaped(entry.first), escaped(command));
        break;
    }
    if (!holder)
        question = tr("Give %1 the shortcut %2?").arg(escaped(command), htmlEscape(nativeText(sequence)));
    // An answer of 0, the Cancel caption, puts the action's own shortcut back into the editor so
    // it does not keep showing the refused sequence.
    if (boxes.question(this, tr("Assign Shortcut"), toTW(question), captions(tr("Cancel"), tr("Assign")), 0, 1) == 0) {
        keySequenceEdit->setKeySequence(action->shortcut());
        return;
    }
    // The holder gives the sequence up before the selected action takes it.
    if (holder)
        holder->setShortcut(QKeySequence());
    action->setShortcut(sequence);
    // Rebuilt so every changed row shows its new suffix.
    fillList();
}

void qtShortcutsDialog::setEmpty()
{
    QAction* action = currentAction();
    if (!action)
        return;
    action->setShortcut(QKeySequence());
    fillList();
}

void qtShortcutsDialog::setDefault()
{
    std::string command;
    QAction* action = currentAction(&command);
    if (!action)
        return;
    const auto found = defaultShortcuts.find(command);
    // A command with no default entry ends up with no shortcut.
    action->setShortcut(found == defaultShortcuts.end() ? QKeySequence() : found->second);
    fillList();
}

void qtShortcutsDialog::restoreAllDefaults()
{
    const QString question = tr("Restore the default shortcut of every command?");
    if (boxes.question(this, tr("Restore All Shortcuts"), toTW(question), captions(tr("Cancel"), tr("Restore All")), 0,
                       1) == 0)
        return;
    // Unlike the list, this reaches entries with an empty name too; only null actions are skipped.
    for (const auto& entry : actionsByText) {
        if (!entry.second)
            continue;
        const auto found = defaultShortcuts.find(entry.first);
        entry.second->setShortcut(found == defaultShortcuts.end() ? QKeySequence() : found->second);
    }
    fillList();
    // Cleared because the selected row's shortcut may have changed under the editor.
    keySequenceEdit->clear();
}
