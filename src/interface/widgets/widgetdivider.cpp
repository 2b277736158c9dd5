#include "interface/widgets/widgetdivider.h"

#include <QMouseEvent>

#include <algorithm>

qtWidgetDivider::qtWidgetDivider(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SplitHCursor);
    resize(thickness, thickness);
}

void qtWidgetDivider::setLeftRightWidgets(TWArray<QWidget*> left, TWArray<QWidget*> right, int minLeft, int minRight)
{
    topWidgets = TWArray<QWidget*>();
    bottomWidgets = TWArray<QWidget*>();
    setCursor(Qt::SplitHCursor);
    leftWidgets = left;
    rightWidgets = right;
    minimumLeft = minLeft;
    minimumRight = minRight;
}

void qtWidgetDivider::setTopBottomWidgets(TWArray<QWidget*> top, TWArray<QWidget*> bottom, int minTop, int minBottom)
{
    leftWidgets = TWArray<QWidget*>();
    rightWidgets = TWArray<QWidget*>();
    setCursor(Qt::SplitVCursor);
    topWidgets = top;
    bottomWidgets = bottom;
    minimumTop = minTop;
    minimumBottom = minBottom;
}

void qtWidgetDivider::setTopBottomWidget(QWidget* top, QWidget* bottom, int minTop, int minBottom)
{
    TWArray<QWidget*> t;
    TWArray<QWidget*> b;
    t.append(top);
    b.append(bottom);
    setTopBottomWidgets(t, b, minTop, minBottom);
}

namespace {
// The step d across the bar, limited so that every "grow" widget keeps minGrow and every
// "shrink" widget keeps minShrink (the grow side's limit is applied last and wins when both
// bind), then so that no widget is made narrower than nothing: panels already below their
// minima could otherwise be pushed to negative sizes.
int limitStep(int d, const TWArray<QWidget*>& grow, const TWArray<QWidget*>& shrink, int minGrow, int minShrink,
              int (QWidget::*extent)() const)
{
    for (int i = 0; i < shrink.count(); ++i) {
        const int e = ((*shrink.at(i))->*extent)();
        if (e - d < minShrink)
            d = e - minShrink;
    }
    for (int i = 0; i < grow.count(); ++i) {
        const int e = ((*grow.at(i))->*extent)();
        if (e + d < minGrow)
            d = minGrow - e;
    }
    for (int i = 0; i < shrink.count(); ++i)
        d = std::min(d, ((*shrink.at(i))->*extent)());
    for (int i = 0; i < grow.count(); ++i)
        d = std::max(d, -((*grow.at(i))->*extent)());
    return d;
}
}  // namespace

void qtWidgetDivider::dragBy(int dx, int dy)
{
    if (leftWidgets.count() > 0 || rightWidgets.count() > 0) {
        dx = limitStep(dx, leftWidgets, rightWidgets, minimumLeft, minimumRight, &QWidget::width);
        for (int i = 0; i < leftWidgets.count(); ++i) {
            QWidget* w = *leftWidgets.at(i);
            w->resize(w->width() + dx, w->height());
        }
        for (int i = 0; i < rightWidgets.count(); ++i) {
            QWidget* w = *rightWidgets.at(i);
            w->resize(w->width() - dx, w->height());
            w->move(w->x() + dx, w->y());
        }
        move(x() + dx, y());
    } else if (topWidgets.count() > 0 || bottomWidgets.count() > 0) {
        dy = limitStep(dy, topWidgets, bottomWidgets, minimumTop, minimumBottom, &QWidget::height);
        for (int i = 0; i < topWidgets.count(); ++i) {
            QWidget* w = *topWidgets.at(i);
            w->resize(w->width(), w->height() + dy);
        }
        for (int i = 0; i < bottomWidgets.count(); ++i) {
            QWidget* w = *bottomWidgets.at(i);
            w->resize(w->width(), w->height() - dy);
            w->move(w->x(), w->y() + dy);
        }
        move(x(), y() + dy);
    }
    update();
}

void qtWidgetDivider::mousePressEvent(QMouseEvent* event)
{
    pressPosition = event->pos();
}

void qtWidgetDivider::mouseMoveEvent(QMouseEvent* event)
{
    // The bar follows the pointer, so the offset from the press point is this move's own step.
    if (event->buttons() == Qt::NoButton)
        return;
    event->accept();
    dragBy(event->pos().x() - pressPosition.x(), event->pos().y() - pressPosition.y());
    emit didResizeThings();
}
