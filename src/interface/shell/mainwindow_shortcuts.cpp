// Keyboard shortcuts: the overrides the user made in the shortcuts dialog (only shortcuts that
// differ from the defaults are stored, as "text|-!-|sequence" items), and a guard that keeps
// one-key shortcuts away from focused text fields.

#include "interface/dialogs/shortcutsdialog.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/controls.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

const char kSeparator[] = "|-!-|";

// Splits at every separator, keeping empty parts.
std::vector<std::string> splitItem(const std::string& item)
{
    std::vector<std::string> parts;
    const std::string sep = kSeparator;
    size_t start = 0;
    while (true) {
        const size_t at = item.find(sep, start);
        if (at == std::string::npos) {
            parts.push_back(item.substr(start));
            return parts;
        }
        parts.push_back(item.substr(start, at - start));
        start = at + sep.size();
    }
}

// A widget that takes typed characters and plain arrow keys itself.
bool takesTyping(QObject* object)
{
    if (auto* line = qobject_cast<QLineEdit*>(object))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QPlainTextEdit*>(object))
        return !text->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(object))
        return !text->isReadOnly();
    return qobject_cast<QAbstractSpinBox*>(object) || qobject_cast<QComboBox*>(object) ||
           qobject_cast<QKeySequenceEdit*>(object);
}

} // namespace

void qtMainAppWindow::loadShortcutOverrides()
{
    const TWArray<TWString> items = preferences.getStringArray("shortcutOverrides", TWArray<TWString>());
    for (int i = 0; i < items.count(); ++i) {
        const std::vector<std::string> parts = splitItem(items.at(i)->c_str());
        auto it = actionsByText.find(parts[0]);
        if (it == actionsByText.end())
            continue;
        QKeySequence sequence;
        if (parts.size() > 1)
            sequence = QKeySequence::fromString(QString::fromStdString(parts[1]), QKeySequence::PortableText);
        it->second->setShortcut(sequence);
    }
}

void qtMainAppWindow::saveShortcutOverrides()
{
    TWArray<TWString> items;
    for (const auto& entry : actionsByText) {
        auto def = defaultShortcuts.find(entry.first);
        if (def == defaultShortcuts.end())
            continue;
        const QKeySequence current = entry.second->shortcut();
        if (current == def->second)
            continue;
        std::string item = entry.first;
        if (!current.isEmpty())
            item += kSeparator + current.toString(QKeySequence::PortableText).toStdString();
        items.append(TWString(item.c_str()));
    }
    preferences.setStringArray("shortcutOverrides", items, true);
}

void qtMainAppWindow::showShortcutsDialog()
{
    qtShortcutsDialog dialog(this, &actionsByText, &defaultShortcuts);
    dialog.exec();
    // The dialog changed the actions directly; store whatever they hold now, however it closed.
    saveShortcutOverrides();
}

void qtMainAppWindow::installShortcutGuard()
{
    // Menu shortcuts such as "1", "/", the arrows or Space are plain keys: while a text or number
    // field has the focus, the field gets them (a width typed as "12" stays "12"). Shortcuts with
    // Ctrl or Alt still work everywhere.
    auto* guard = new qtLambdaEventFilter(this, [](QObject* watched, QEvent* event) {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods != Qt::NoModifier && mods != Qt::ShiftModifier)
            return false;
        if (!takesTyping(watched))
            return false;
        event->accept();
        return true;
    });
    qApp->installEventFilter(guard);
}
