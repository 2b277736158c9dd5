/*
 * Factory functions build the styled number edits and text buttons. Two helpers place a captioned
 * row's caption and number fields by moving and resizing them directly, without a layout manager.
 * Two QObject event filters either forward to a stored function or pass wheel events on past
 * controls that have no focus.
 */
#include "interface/widgets/controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/styles.h"
#include "tarrowind_std_core/qt/qtlineeditincrementfilter.h"

QLineEdit* makeNumberLineEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setStyleSheet(STYLE_LINE_EDIT);
    edit->setAlignment(Qt::AlignCenter);
    // The filter is parented to the edit, so it is deleted with it.
    edit->installEventFilter(new qtLineEditIncrementFilter(edit));
    return edit;
}

qtImageButton* makeTextButton(QWidget* parent, const QString& text)
{
    auto* button = new qtImageButton(parent, QStringLiteral(":/img/text_button_bg_up.png"),
                                     QStringLiteral(":/img/text_button_bg_down.png"), nullptr, 0);
    button->setText(text);
    return button;
}

int placeRowCaption(QLabel* caption, int controlHeight, int x)
{
    const int h = std::max(controlHeight, caption->height());
    caption->adjustSize();
    caption->move(x, (h - caption->height()) / 2);
    return h;
}

void placeRowFields(const TWArray<QLineEdit*>& fields, int width, int captionWidth, int gap, int maxWidth,
                    int rowHeight)
{
    const int n = fields.count();
    // For example, with width 300, captionWidth 100, gap 4 and three fields, f = (300 - 12 - 100)
    // / 3 = 62; with maxWidth 150, 3 * 66 = 198 is too wide, so f = 50 - 4 = 46.
    int f = (width - n * gap - captionWidth) / n;
    if (n * (gap + f) > maxWidth)
        f = maxWidth / n - gap;
    // No room left by the caption: the fields shrink to nothing rather than get negative sizes.
    f = std::max(f, 0);
    for (int i = 0; i < n; ++i) {
        QLineEdit* field = *fields.at(i);
        field->resize(f, 26);
        // Field i ends where field i + 1 starts, minus one gap, and the last field ends at width;
        // with f 46 and gap 4 in a width of 300, the fields start at 154, 204 and 254.
        field->move(width - (n - i) * f - (n - 1 - i) * gap, (rowHeight - field->height()) / 2);
    }
}

qtLambdaEventFilter::qtLambdaEventFilter(QObject* parent, Function f) : QObject(parent), function(std::move(f)) {}

bool qtLambdaEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Calling an empty std::function would throw std::bad_function_call, so an empty filter
    // returns false and lets every event through.
    if (!function)
        return false;
    return function(watched, event);
}

MouseWheelWidgetAdjustmentGuard::MouseWheelWidgetAdjustmentGuard(QObject* parent) : QObject(parent) {}

bool MouseWheelWidgetAdjustmentGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && !widget->hasFocus()) {
            // Unaccepted, the application hands the wheel on to the parents.
            event->ignore();
            // Returning true keeps the event from the control, so an unfocused spin box or combo
            // box does not change its value.
            return true;
        }
    }
    // Focused controls and every other event type go through unchanged.
    return QObject::eventFilter(watched, event);
}
