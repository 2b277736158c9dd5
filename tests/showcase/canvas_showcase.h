#pragma once
// The window of a canvas view for the screenshot tool: owns the document list, sizes and fits the
// canvas as the main window does, and lets the tools go of the document before the canvas and
// the list are deleted.

#include <QVBoxLayout>
#include <QWidget>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertree.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "tarrowind_std_core/graphics/intimage.h"

class CanvasShowcase : public QWidget {
public:
    DocumentList list;
    qtCanvasWindow* canvas = nullptr;

    CanvasShowcase(int w, int h)
    {
        const float bg[4] = {58, 58, 62, 255};  // the editor's dark canvas background
        list.setBackgroundColor(bg);
        canvas = new qtCanvasWindow(this, &list);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(canvas);
        resize(w, h);
    }
    ~CanvasShowcase() override { delete canvas; }

    Document* addDocument(Document* doc)
    {
        list.documents.append(doc);
        list.currentIndex = list.documents.count() - 1;
        return doc;
    }
    // Sizes the canvas as the window will and fits the document, as the main window does.
    void fit(int w, int h)
    {
        Document* doc = list.current();
        canvas->resize(w, h);
        canvas->view.canvas = CanvasRect{0, 0, float(doc->width), float(doc->height)};
        canvas->view.viewport = CanvasRect{10, 10, float(w - 20), float(h - 20)};
        canvas->view.fitInViewport(canvas->view.viewport);
        canvas->view.fitted = true;
    }
    // One displayed cell over `pixels` screen pixels, about the centre.
    void zoomToCells(float pixels)
    {
        Document* doc = list.current();
        const float cells = float(doc->pixelize ? doc->pixWidth : doc->width);
        canvas->view.zoom(cells * pixels / (canvas->view.zoomFactor() * float(doc->width)), canvas->width() * 0.5f,
                          canvas->height() * 0.5f, false);
    }
};

// A pixel layer of the picture, put on top of the document's layers and given its frames.
inline DocumentLayer* addShowcaseLayer(Document* doc, const IntImage& img, const char* name)
{
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString(name));
    doc->master.insertChild(layer, 0);
    fitLayerFrames(layer, doc->frameCount);
    return layer;
}
