#pragma once
// A thin bar between neighbouring panels; dragging it gives one side more room. The owner
// places the panels itself (no Qt layout) and tells the bar which widgets lie on each side.

#include "tarrowind_std_core/data/twarray.h"

#include <QPoint>
#include <QWidget>

class qtWidgetDivider : public QWidget {
    Q_OBJECT
public:
    explicit qtWidgetDivider(QWidget* parent);

    int thickness = 6;
    // Only one pair is in use at a time; the lists point at the owner's panels and own nothing.
    TWArray<QWidget*> leftWidgets;
    TWArray<QWidget*> rightWidgets;
    TWArray<QWidget*> topWidgets;
    TWArray<QWidget*> bottomWidgets;
    int minimumLeft = 0;
    int minimumRight = 0;
    int minimumTop = 0;
    int minimumBottom = 0;
    QPoint pressPosition;

    void setLeftRightWidgets(TWArray<QWidget*> left, TWArray<QWidget*> right, int minLeft, int minRight);
    void setTopBottomWidgets(TWArray<QWidget*> top, TWArray<QWidget*> bottom, int minTop, int minBottom);
    void setTopBottomWidget(QWidget* top, QWidget* bottom, int minTop, int minBottom);

    // Moves the bar by (dx, dy), limited so that every neighbour keeps its minimum, and resizes
    // the neighbours to match. Only the component across the bar is used.
    void dragBy(int dx, int dy);

signals:
    void didResizeThings();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};
