// Answering the forms of the parameter dialogs as a user would: a number typed and its edit
// finished, a list row picked, then OK or Cancel.
#pragma once

#include "support/modal_dialog.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace formtest {

inline qtMultiDataWidget* formOf(QDialog* dialog)
{
    return dialog ? dialog->findChild<qtMultiDataWidget*>() : nullptr;
}

// The row's editor, as a field or a list (null when it is the other kind or out of range).
inline QLineEdit* fieldAt(QDialog* dialog, size_t row)
{
    qtMultiDataWidget* form = formOf(dialog);
    if (!form || row >= form->rows.size() || form->rows[row].widgets.empty())
        return nullptr;
    return qobject_cast<QLineEdit*>(form->rows[row].widgets[0]);
}

inline QComboBox* listAt(QDialog* dialog, size_t row)
{
    qtMultiDataWidget* form = formOf(dialog);
    if (!form || row >= form->rows.size() || form->rows[row].widgets.empty())
        return nullptr;
    return qobject_cast<QComboBox*>(form->rows[row].widgets[0]);
}

// The field of the row whose item is named name (null when none).
inline QLineEdit* fieldNamed(QDialog* dialog, const std::string& name)
{
    qtMultiDataWidget* form = formOf(dialog);
    if (!form)
        return nullptr;
    for (size_t i = 0; i < form->rows.size(); ++i)
        if (form->rows[i].item && form->rows[i].item->name == name)
            return fieldAt(dialog, i);
    return nullptr;
}

// As typed and left: the edit finishes only with acceptable input, as a real field's does.
inline void type(QLineEdit* field, const QString& text)
{
    ASSERT_TRUE(field);
    field->setText(text);
    if (field->hasAcceptableInput())
        emit field->editingFinished();
}

// Whether the dialog's OK button can be pressed.
inline bool okEnabled(QDialog* dialog)
{
    QPushButton* ok = uitest::buttonNamed(dialog, QStringLiteral("OK"));
    return ok && ok->isEnabled();
}

inline void pick(QComboBox* list, int row)
{
    ASSERT_TRUE(list);
    list->setCurrentIndex(row);
    emit list->activated(row);
}

// Whether the dialog up is a parameter form (and not, say, the size dialog).
inline bool isForm(QDialog* dialog)
{
    return formOf(dialog) != nullptr;
}

// Runs ask while answering each modal dialog that comes up meanwhile with answer; a dialog the
// answer left open (a failed assertion) is cancelled, so nothing waits for ever. Nothing is left
// waiting for a dialog once ask has returned.
template <typename Ask>
auto answerEach(const std::function<void(QDialog*)>& answer, Ask ask)
{
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&answer] {
        QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        answer(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    poll.start();
    auto result = ask();
    poll.stop();
    return result;
}

}  // namespace formtest
