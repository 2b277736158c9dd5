#pragma once
// The union of what a widget painted since it was last taken (installed as its event filter).

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

namespace canvastest {

class PaintRecorder : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

}  // namespace canvastest
