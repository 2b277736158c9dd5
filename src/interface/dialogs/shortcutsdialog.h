#pragma once
// qtShortcutsDialog: the modal dialog in which the user reassigns the keyboard shortcuts of the
// main window's menu actions. Every change goes to the shared actions at once; the main window
// stores the overrides after the dialog closes.

#include <QDialog>
#include <QKeySequence>

#include <map>
#include <string>

class MessageBoxes;
class QAction;
class QKeySequenceEdit;
class QLabel;
class QListWidget;
class QPushButton;

class qtShortcutsDialog : public QDialog {
public:
    int dialogWidth = 420;   // initial and minimum width
    int dialogHeight = 600;  // initial height
    QListWidget* commandList = nullptr;
    QPushButton* setEmptyButton = nullptr;
    QPushButton* setDefaultButton = nullptr;
    QPushButton* allDefaultsButton = nullptr;
    QLabel* instructionLabel = nullptr;
    QKeySequenceEdit* keySequenceEdit = nullptr;
    std::map<std::string, QAction*> actionsByText;  // copies; the actions are shared
    std::map<std::string, QKeySequence> defaultShortcuts;

    // boxes asks before an assignment takes a shortcut from another command and before all are
    // restored; it must outlive the dialog.
    qtShortcutsDialog(QWidget* parent, MessageBoxes& boxes, const std::map<std::string, QAction*>* actions,
                      const std::map<std::string, QKeySequence>* defaults);
    ~qtShortcutsDialog() override;

    // A row's text: the command, then " [shortcut]" when the action has one.
    static QString rowText(const std::string& command, const QAction* action);
    // The command of a row: its text before the first " [".
    static std::string commandOfRow(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    MessageBoxes& boxes;

    void fillList();
    void layoutContents();
    // The current row's command and its action; null when no row is current or the row's
    // command names no action.
    QAction* currentAction(std::string* command = nullptr) const;
    void selectionChanged();
    void assignSequence();
    void setEmpty();
    void setDefault();
    void restoreAllDefaults();
};
