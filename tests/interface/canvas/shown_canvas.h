#pragma once
// The shown canvas most canvas tests start from: w x h widget pixels on the list's current
// document, the view fitted to a canvas of canvasW x canvasH, the tools on that document.

#include <memory>

#include <QApplication>

#include "document/document.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"

namespace canvastest {

inline std::unique_ptr<qtCanvasWindow> showFittedCanvas(DocumentList& documents, float canvasW, float canvasH,
                                                        int w = 400, int h = 300)
{
    auto canvas = std::make_unique<qtCanvasWindow>(nullptr, &documents);
    canvas->resize(w, h);
    canvas->show();
    QApplication::processEvents();
    canvas->view.canvas = CanvasRect{0.0f, 0.0f, canvasW, canvasH};
    canvas->view.fitInViewport(canvas->view.viewport);
    canvas->view.fitted = true;
    canvas->toolManager->document = documents.current();
    return canvas;
}

}  // namespace canvastest
