// Scripting a modal dialog from inside its own event loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <functional>

namespace uitest {

// Runs step on the modal dialog once it is up; gives up (closing nothing) after about three
// seconds.
inline void whenModal(std::function<void(QDialog*)> step, int triesLeft = 300)
{
    QTimer::singleShot(10, [step, triesLeft] {
        QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible())
            step(dialog);
        else if (triesLeft > 0)
            whenModal(step, triesLeft - 1);
    });
}

// The dialog's push button with this text; null when there is none.
inline QPushButton* buttonNamed(QDialog* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

}  // namespace uitest
