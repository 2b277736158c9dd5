#pragma once
// Small building blocks shared by the panels: numeric line edits, text buttons and two event
// filters.

#include <QObject>
#include <QString>
#include <functional>

#include "tarrowind_std_core/data/twarray.h"

class QEvent;
class QLabel;
class QLineEdit;
class QWidget;
class qtImageButton;

// A centred, styled QLineEdit with an increment filter (Up/Down step the number). The caller adds
// validators, sizes and connections.
QLineEdit* makeNumberLineEdit(QWidget* parent);

// A push-mode image button over the text-button images, with the text centred on it.
qtImageButton* makeTextButton(QWidget* parent, const QString& text);

// The caption of a captioned row (effect rows, popup rows): the row is as high as the taller of
// controlHeight and the caption's height read before the caption is fitted to its text (a label
// never laid out still has Qt's initial child height); the fitted caption is centred in it at x.
// Returns the row height.
int placeRowCaption(QLabel* caption, int controlHeight, int x = 0);
// Number fields of a captioned row, right-aligned: equal widths, gap apart, all of them with
// their gaps at most maxWidth wide, and none wider than the room the caption leaves (none at all
// in a row narrower than the caption); 26 high, centred in rowHeight.
void placeRowFields(const TWArray<QLineEdit*>& fields, int width, int captionWidth, int gap, int maxWidth,
                    int rowHeight);

// Forwards eventFilter to a stored function; an empty function filters nothing. The caller
// installs it (installEventFilter).
class qtLambdaEventFilter : public QObject {
    Q_OBJECT
public:
    using Function = std::function<bool(QObject* watched, QEvent* event)>;
    qtLambdaEventFilter(QObject* parent, Function function);
    bool eventFilter(QObject* watched, QEvent* event) override;

    Function function;
};

// Keeps the mouse wheel away from a control without the keyboard focus: the wheel goes on to
// the parents (an enclosing scroll area scrolls). Install it on the control it is parented to.
class MouseWheelWidgetAdjustmentGuard : public QObject {
    Q_OBJECT
public:
    explicit MouseWheelWidgetAdjustmentGuard(QObject* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;
};
