#pragma once
// Small building blocks shared by the panels: numeric line edits, text buttons and two event
// filters.

#include <QObject>
#include <QString>
#include <functional>

class QEvent;
class QLineEdit;
class QWidget;
class qtImageButton;

// A centred, styled QLineEdit with an increment filter (Up/Down step the number). The caller adds
// validators, sizes and connections.
QLineEdit* makeNumberLineEdit(QWidget* parent);

// A push-mode image button over the text-button images, with the text centred on it.
qtImageButton* makeTextButton(QWidget* parent, const QString& text);

// Forwards eventFilter to a stored function; an empty function filters nothing. The caller
// installs it (installEventFilter).
class qtLambdaEventFilter : public QObject
{
    Q_OBJECT
public:
    using Function = std::function<bool(QObject* watched, QEvent* event)>;
    qtLambdaEventFilter(QObject* parent, Function function);
    bool eventFilter(QObject* watched, QEvent* event) override;

    Function function;
};

// Keeps the mouse wheel away from a control without the keyboard focus: the wheel goes on to
// the parents (an enclosing scroll area scrolls). Install it on the control it is parented to.
class MouseWheelWidgetAdjustmentGuard : public QObject
{
    Q_OBJECT
public:
    explicit MouseWheelWidgetAdjustmentGuard(QObject* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;
};
