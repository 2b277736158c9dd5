#pragma once
// A shown main window (offscreen) with helpers to give it documents and to count a widget's
// repaints; shared by the tests of the window's wiring and actions.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>

#include "document/document.h"
#include "document/document_ops_support.h"
#include "document/documentlayer.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainwindow_support.h"
#include "support/ui_harness.h"

#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"

namespace mwtest {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) : QObject(w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// The document tests' layers "A", "G" (vector, hidden from frame 2 on) and its child "C", put into
// doc (64 x 48, pixelization 32 x 24, three frames); "A" is current.
inline void populate(Document* doc)
{
    opstest::addOpsLayers(doc, false);
}

// populate without the test effect, which lives only in memory (a saved copy could not load it).
inline void populateSavable(Document* doc)
{
    populate(doc);
    doc->currentLayer()->clearEffects();
}

struct Window {
    std::unique_ptr<qtMainAppWindow> w;

    Window()
    {
        w = std::make_unique<qtMainAppWindow>();
        uitest::failUnscriptedBoxes(w->messageBoxes());
        w->resize(1100, 750);
        w->show();
        QApplication::processEvents();
    }

    // A new document of that size, filled by fill (when given) before the editor sees it, then
    // opened as the editor opens one: through the controller, which makes it current and
    // announces it to every panel and the canvas.
    Document* addDocument(int width, int height, const std::function<void(Document*)>& fill = {})
    {
        auto* doc = new Document(width, height);
        if (fill)
            fill(doc);
        w->controller()->addDocument(doc);
        return w->currentDocument();
    }

    // Paint events widget gets from fn, the pending ones flushed first.
    int paintsDuring(QWidget* widget, const std::function<void()>& fn)
    {
        QApplication::processEvents();
        PaintCounter* counter = new PaintCounter(widget);
        fn();
        QApplication::processEvents();
        const int n = counter->count;
        delete counter;
        return n;
    }
};

}  // namespace mwtest
