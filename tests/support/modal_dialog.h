// Scripting a modal dialog from inside its own event loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace uitest {

// Runs step on the modal dialog once it is up (and, with wanted, once the one up is the one
// wanted: a progress dialog may come first), looking every 10 ms for up to 30 seconds (a loaded
// machine may take seconds to show it); then gives up with a test failure, closing nothing.
inline void whenModal(std::function<void(QDialog*)> step, QDeadlineTimer deadline = QDeadlineTimer(30000),
                      std::function<bool(QDialog*)> wanted = {})
{
    QTimer::singleShot(10, [step, deadline, wanted] {
        QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && (!wanted || wanted(dialog)))
            step(dialog);
        else if (!deadline.hasExpired())
            whenModal(step, deadline, wanted);
        else
            ADD_FAILURE() << "no modal dialog came up";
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
