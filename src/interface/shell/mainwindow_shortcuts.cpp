// Keyboard shortcuts: the overrides the user made in the shortcuts dialog (only shortcuts that
// differ from the defaults are stored, as "text|-!-|sequence" items), and a guard that keeps
// one-key shortcuts away from focused text fields.

#include "interface/canvas/canvaswindow.h"
#include "interface/dialogs/shortcutsdialog.h"
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"
#include "interface/widgets/controls.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPointer>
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

}  // namespace

void qtMainAppWindow::loadShortcutOverrides()
{
    const TWArray<TWString> items = d->preferences.getStringArray("shortcutOverrides", TWArray<TWString>());
    for (int i = 0; i < items.count(); ++i) {
        const std::vector<std::string> parts = splitItem(items.at(i)->c_str());
        auto it = d->actionsByText.find(parts[0]);
        if (it == d->actionsByText.end())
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
    for (const auto& entry : d->actionsByText) {
        auto def = d->defaultShortcuts.find(entry.first);
        if (def == d->defaultShortcuts.end())
            continue;
        const QKeySequence current = entry.second->shortcut();
        if (current == def->second)
            continue;
        std::string item = entry.first;
        if (!current.isEmpty())
            item += kSeparator + current.toString(QKeySequence::PortableText).toStdString();
        items.append(TWString(item.c_str()));
    }
    d->preferences.setStringArray("shortcutOverrides", items, true);
}

void qtMainAppWindow::showShortcutsDialog()
{
    qtShortcutsDialog dialog(this, d->messageBoxes, &d->actionsByText, &d->defaultShortcuts);
    dialog.exec();
    // The dialog changed the actions directly; store whatever they hold now, however it closed.
    saveShortcutOverrides();
}

void qtMainAppWindow::installShortcutGuard()
{
    // Menu shortcuts such as "1", "/", the arrows or Space are plain keys: while a text or number
    // field has the focus, the field gets them (a width typed as "12" stays "12"). Shortcuts with
    // Ctrl or Alt still work everywhere.
    auto* guard = new qtLambdaEventFilter(this, [this](QObject* watched, QEvent* event) {
        if (event->type() == QEvent::KeyPress)
            handleFieldKey(watched, static_cast<QKeyEvent*>(event));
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

void qtMainAppWindow::handleFieldKey(QObject* watched, const QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool confirm = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (!confirm && !tab)
        return;
    auto* field = qobject_cast<QLineEdit*>(watched);
    // Fields of the window's own panels only: dialogs keep Return for their buttons.
    if (!field || field->isReadOnly() || field->window() != this)
        return;
    if (tab) {
        // Tab commits the value as Return does (a field that commits on Return alone, such as a
        // layer's name, would otherwise lose the edit with the focus), then moves on.
        if (field->hasAcceptableInput())
            emit field->returnPressed();
        return;
    }
    // Return finishes the edit (the field handles the key first); the focus then goes back to
    // the canvas, so the one-key tool shortcuts work again instead of typing into the field.
    QPointer<QLineEdit> guarded(field);
    QPointer<QWidget> canvas(d->canvasWindow);
    QMetaObject::invokeMethod(
        this,
        [guarded, canvas] {
            if (guarded && guarded->hasFocus() && canvas && canvas->isVisible())
                canvas->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}
