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
#include "document/documentlayer.h"
#include "document/layer_test_support.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "interface/panels/timeline.h"
#include "interface/panels/toolspanel.h"
#include "interface/shell/mainappwindow.h"
#include "support/ui_harness.h"

#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerspanel.h"

namespace mwtest {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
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

// Layers of the undo tests' fixture, put into doc (64 x 48, pixelization 32 x 24, three frames):
//   0 "A"  pixel 16x16, image keys at 0 and 1, transform key at 2, effect tag 7   <- current
//   1 "G"  vector, hidden from frame 2 on, with child "C" (pixel 8x8)
inline void populate(Document* doc)
{
    using namespace layertest;
    doc->frameCount = 3;
    fitLayerFrames(&doc->master, 3);
    auto* a = new DocumentLayer(bitmapWithPixel(16, 16, 3, 4, 200), "A");
    a->insertFrame(-1);
    a->insertFrame(-1);
    a->frames.at(1)->keyImage = true;
    a->frames.at(1)->image = bitmapWithPixel(16, 16, 9, 9, 100);
    a->frames.at(2)->keyTransform = true;
    a->frames.at(2)->transform.x = 5.0f;
    a->frames.at(2)->transform.rotation = 30.0f;
    a->normalizeFrames(false);
    a->effects.append(new TestEffect(7));
    auto* g = new DocumentLayer(vectorAt(4.0f), "G");
    fitLayerFrames(g, 3);
    g->frames.at(2)->keyVisibility = true;
    g->frames.at(2)->visible = false;
    auto* c = new DocumentLayer(bitmapWithPixel(8, 8, 1, 1, 50), "C");
    doc->insertLayer(c, "");
    doc->insertLayer(g, "");
    doc->insertLayer(a, "");
    doc->master.detachDescendant(c);
    g->insertChild(c, 0);
    doc->setCurrentLayer(a);
}

struct Window {
    std::unique_ptr<qtMainAppWindow> w;

    Window()
    {
        w = std::make_unique<qtMainAppWindow>();
        w->resize(1100, 750);
        w->show();
        QApplication::processEvents();
    }

    // A new document of that size, made current and handed to every panel.
    Document* addDocument(int width, int height)
    {
        w->documents->addDocument(width, height);
        w->documentChanged();
        w->canvasWindow->renderDocument(true);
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
