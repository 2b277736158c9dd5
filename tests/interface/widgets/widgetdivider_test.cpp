#include "interface/widgets/customscrollarea.h"
#include "interface/widgets/widgetdivider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

// Panels side by side (or stacked) in a host, with the bar between them, placed the way the
// main window places them: first panel at 0, bar right after it, second panel after the bar.
struct Split {
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    std::vector<QWidget*> first;  // left or top
    QWidget* second = nullptr;    // right or bottom
    qtWidgetDivider* bar = nullptr;
    bool vertical;  // a vertical bar: horizontal drag

    Split(bool verticalBar, std::vector<int> firstSizes, int secondSize, int minFirst, int minSecond)
        : vertical(verticalBar)
    {
        host->resize(2000, 2000);
        bar = new qtWidgetDivider(host.get());
        TWArray<QWidget*> a;
        TWArray<QWidget*> b;
        int across = 0;
        for (size_t i = 0; i < firstSizes.size(); ++i) {
            QWidget* w = new QWidget(host.get());
            // Several panels on one side are stacked along the bar.
            if (vertical)
                w->setGeometry(0, int(i) * 50, firstSizes[i], 50);
            else
                w->setGeometry(int(i) * 50, 0, 50, firstSizes[i]);
            first.push_back(w);
            a.append(w);
            across = std::max(across, firstSizes[i]);
        }
        second = new QWidget(host.get());
        if (vertical) {
            bar->setGeometry(across, 0, 6, 100);
            second->setGeometry(across + 6, 0, secondSize, 100);
        } else {
            bar->setGeometry(0, across, 100, 6);
            second->setGeometry(0, across + 6, 100, secondSize);
        }
        b.append(second);
        if (vertical)
            bar->setLeftRightWidgets(a, b, minFirst, minSecond);
        else
            bar->setTopBottomWidgets(a, b, minFirst, minSecond);
    }

    int size(QWidget* w) const { return vertical ? w->width() : w->height(); }
    int pos(QWidget* w) const { return vertical ? w->x() : w->y(); }
    void drag(int d) { vertical ? bar->dragBy(d, 0) : bar->dragBy(0, d); }
};

struct DragCase {
    const char* name;
    std::vector<int> first;
    int second;
    int minFirst, minSecond;
    int drag;
    int expectedStep;  // how far the bar really moves
};

TEST(WidgetDivider, DragIsLimitedByBothSidesMinima)
{
    // clang-format off
    const DragCase cases[] = {
        {"right side stops at its minimum", {300}, 200, 100, 100, 150, 100},
        {"left side stops at its minimum", {300}, 200, 100, 100, -250, -200},
        {"free drag", {300}, 200, 100, 100, 40, 40},
        // Both panels are below their minima: the right rule asks for -10, the left rule then
        // asks for +20 and, applied last, wins.
        {"both bind: the left side decides", {80}, 90, 100, 100, 0, 20},
        // The narrowest of several panels on one side binds.
        {"narrowest of several first panels", {300, 150}, 200, 100, 100, -100, -50},
        // Both below their minima and the second too small to give what the first asks for:
        // the step stops where the second panel has nothing left instead of going negative.
        {"no panel below zero", {30}, 20, 100, 100, 0, 20},
        {"no panel below zero, dragged away", {30}, 20, 100, 100, -500, 20},
    };
    // clang-format on
    for (bool vertical : {true, false}) {
        for (const DragCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (vertical ? " (vertical bar)" : " (horizontal bar)"));
            Split s(vertical, c.first, c.second, c.minFirst, c.minSecond);
            const int barStart = s.pos(s.bar);
            const int secondStart = s.pos(s.second);
            s.drag(c.drag);
            EXPECT_EQ(s.pos(s.bar) - barStart, c.expectedStep);
            for (size_t i = 0; i < c.first.size(); ++i)
                EXPECT_EQ(s.size(s.first[i]), c.first[i] + c.expectedStep);
            EXPECT_EQ(s.size(s.second), c.second - c.expectedStep);
            EXPECT_EQ(s.pos(s.second), secondStart + c.expectedStep);
            EXPECT_GE(s.size(s.second), 0);
            // The extent along the bar is left alone.
            EXPECT_EQ(s.vertical ? s.second->height() : s.second->width(), 100);
        }
    }
}

TEST(WidgetDivider, CursorAndListsFollowTheOrientation)
{
    QWidget host;
    qtWidgetDivider bar(&host);
    EXPECT_EQ(bar.size(), QSize(6, 6));
    EXPECT_EQ(bar.cursor().shape(), Qt::SplitHCursor);
    QWidget* a = new QWidget(&host);
    QWidget* b = new QWidget(&host);
    bar.setTopBottomWidget(a, b, 10, 20);
    EXPECT_EQ(bar.cursor().shape(), Qt::SplitVCursor);
    EXPECT_EQ(bar.topWidgets.count(), 1);
    EXPECT_EQ(bar.minimumBottom, 20);
    TWArray<QWidget*> l;
    l.append(a);
    bar.setLeftRightWidgets(l, l, 1, 2);
    EXPECT_EQ(bar.cursor().shape(), Qt::SplitHCursor);
    EXPECT_EQ(bar.topWidgets.count(), 0);
    EXPECT_EQ(bar.bottomWidgets.count(), 0);
}

// A real drag: the pointer moves in the host's coordinates, and each event carries the position
// local to the bar as it stands when the event arrives (the bar has followed earlier moves).
TEST(WidgetDivider, MouseDragFollowsThePointerStepByStep)
{
    Split s(true, {300}, 200, 100, 100);
    QSignalSpy spy(s.bar, &qtWidgetDivider::didResizeThings);
    const int grabX = 3, y = 40;
    const int startPointer = s.bar->x() + grabX;
    auto send = [&](QEvent::Type type, int pointerX, Qt::MouseButtons buttons) {
        const QPoint local(pointerX - s.bar->x(), y);
        QMouseEvent e(type, local, s.bar->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(s.bar, &e);
    };
    send(QEvent::MouseButtonPress, startPointer, Qt::LeftButton);
    const int offsets[] = {10, 25, 60, 45, 200, 90};
    for (int off : offsets)
        send(QEvent::MouseMove, startPointer + off, Qt::LeftButton);
    // The first four moves follow the pointer exactly (a delta taken from the press would have
    // moved the bar by 10 + 25 + ... instead). At +200 the right panel stops at its minimum
    // (bar at 400); the pointer then comes back to +90, 10 left of the stopped bar's grab point,
    // and the bar follows it from where it stopped, under the pointer again.
    EXPECT_EQ(spy.count(), 6);
    EXPECT_EQ(s.bar->x(), 390);
    EXPECT_EQ(s.first[0]->width(), 390);
    EXPECT_EQ(s.second->width(), 110);
    EXPECT_EQ(s.second->x(), 396);

    // A move without a held button (tracking switched on by someone) drags nothing.
    const int before = s.bar->x();
    send(QEvent::MouseMove, startPointer + 50, Qt::NoButton);
    EXPECT_EQ(s.bar->x(), before);
    EXPECT_EQ(spy.count(), 6);
}

TEST(CustomScrollArea, ResizeReportsTheNewViewport)
{
    qtCustomScrollArea area;
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(200, 100);
    area.show();
    QApplication::processEvents();
    std::vector<int> seen;
    QObject::connect(&area, &qtCustomScrollArea::resizedViewport, [&]() { seen.push_back(area.viewport()->width()); });
    area.resize(320, 150);
    ASSERT_EQ(seen.size(), 1u);
    // By the time the signal arrives the viewport already has its new size.
    EXPECT_EQ(seen[0], area.viewport()->width());
    EXPECT_GT(seen[0], 200);
}

}  // namespace
