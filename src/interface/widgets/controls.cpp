#include "interface/widgets/controls.h"

#include <QLineEdit>
#include <QWheelEvent>
#include <utility>

#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/styles.h"
#include "tarrowind_std_core/qt/qtlineeditincrementfilter.h"

QLineEdit* makeNumberLineEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setStyleSheet(STYLE_LINE_EDIT);
    edit->setAlignment(Qt::AlignCenter);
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

qtLambdaEventFilter::qtLambdaEventFilter(QObject* parent, Function f)
    : QObject(parent), function(std::move(f))
{
}

bool qtLambdaEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (!function)
        return false;
    return function(watched, event);
}

MouseWheelWidgetAdjustmentGuard::MouseWheelWidgetAdjustmentGuard(QObject* parent) : QObject(parent)
{
}

bool MouseWheelWidgetAdjustmentGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && !widget->hasFocus()) {
            // Unaccepted, the application hands the wheel on to the parents.
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
