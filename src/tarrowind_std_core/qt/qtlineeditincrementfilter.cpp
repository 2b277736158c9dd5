/*
 * Steps the number in a watched QLineEdit by one on Up or Down. The ShortcutOverride for those
 * keys is swallowed, so no shortcut takes them. The KeyPress then parses the text, adds or
 * subtracts one and checks the result with the field's validator. If the result is accepted, the
 * filter sets it and emits textEdited and editingFinished, as a user edit would.
 */
#include "tarrowind_std_core/qt/qtlineeditincrementfilter.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

qtLineEditIncrementFilter::qtLineEditIncrementFilter(QObject* parent) : QObject(parent) {}

bool qtLineEditIncrementFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down)
        return QObject::eventFilter(watched, event);

    if (type == QEvent::ShortcutOverride) {
        // Keeps the palette actions bound to Up and Down from firing while a number field has
        // the focus.
        event->accept();
        return true;
    }
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return QObject::eventFilter(watched, event);

    bool isNumber = false;
    // QString::toDouble reads the C convention whatever the locale.
    double value = edit->text().toDouble(&isNumber);
    // Text that does not parse, empty text included, leaves the key to the edit's default
    // handling.
    if (!isNumber)
        return QObject::eventFilter(watched, event);
    value += key->key() == Qt::Key_Up ? 1.0 : -1.0;
    // Six significant digits: 2.5 steps to 3.5, but 1234567 stepped up prints as 1.23457e+06.
    QString text = QString::number(value, 'g', 6);

    if (const QValidator* validator = edit->validator()) {
        int position = 0;
        // A step the validator rejects still consumes the key, so the field stays as it was.
        if (validator->validate(text, position) != QValidator::Acceptable) {
            event->accept();
            return true;
        }
    }
    edit->setText(text);
    emit edit->textEdited(edit->text());
    emit edit->editingFinished();
    event->accept();
    return true;
}
