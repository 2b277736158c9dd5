// The canvas with its coordinate label: a small pixel-art scene in pixel preview, fitted.
#include <cmath>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/toolmanager.h"
#include "showcase/showcase.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// 256 x 192, pixelized to 32 x 24: a dusk sky, a sun and two hills.
DocumentList* sceneDocuments()
{
    // A function-local static, so the list outlives the canvas that points at it; the count check
    // below makes a second call return the scene already built instead of adding another document.
    static DocumentList documents;
    if (documents.documents.count() > 0)
        return &documents;
    documents.addDocument(256, 192);
    Document* doc = documents.current();
    const float bg[4] = {48.0f, 48.0f, 48.0f, 255.0f};
    documents.setBackgroundColor(bg);
    IntImage sky(256, 192, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    IntImage land(256, 192, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 256; ++x) {
            // t runs from 0 on row 0 to 1 on row 191, so the sky fades from (40, 50, 120) to (220,
            // 120, 80); row 95 gives t ≈ 0.497 and, after truncation, (129, 84, 100).
            const float t = float(y) / 191.0f;
            uint8_t s[4] = {uint8_t(40 + 180 * t), uint8_t(50 + 70 * t), uint8_t(120 - 40 * t), 255};
            const float dx = float(x) - 170.0f, dy = float(y) - 80.0f;
            // A disc of radius 28 around (170, 80) overwrites the gradient with flat yellow for
            // the sun.
            if (dx * dx + dy * dy < 28.0f * 28.0f) {
                s[0] = 255, s[1] = 214, s[2] = 90;
            }
            sky.setPixel8(x, y, s);
            // h1 swings between 108 and 152 and h2 between 136 and 164; below h2 takes the darker
            // near green, otherwise below h1 takes the lighter far green, and above both the pixel
            // stays transparent so the sky shows.
            const float h1 = 130.0f + 22.0f * std::sin(float(x) * 0.03f);
            const float h2 = 150.0f + 14.0f * std::sin(float(x) * 0.05f + 2.0f);
            uint8_t g[4] = {0, 0, 0, 0};
            if (float(y) > h2) {
                g[0] = 40, g[1] = 110, g[2] = 60, g[3] = 255;
            } else if (float(y) > h1) {
                g[0] = 70, g[1] = 140, g[2] = 80, g[3] = 255;
            }
            land.setPixel8(x, y, g);
        }
    }
    // Both layers are full 256 x 192 images; Sky goes in first, then Hills.
    doc->insertLayer(new DocumentLayer(new FrameImageDataBitmap(sky), TWString("Sky")), TWString(""));
    doc->insertLayer(new DocumentLayer(new FrameImageDataBitmap(land), TWString("Hills")), TWString(""));
    return &documents;
}

}  // namespace

TG_SHOWCASE_VIEW(canvasLabel, "canvas-label")
{
    DocumentList* documents = sceneDocuments();
    // The canvas gets the whole list; the tool manager's document is set separately below.
    auto* canvas = new qtCanvasWindow(nullptr, documents);
    canvas->resize(640, 520);  // room for the label under the fitted picture
    // The canvas rectangle is the document's 256 x 192, marked fitted so the picture scales into
    // the 640 x 520 widget.
    canvas->view.canvas = CanvasRect{0.0f, 0.0f, 256.0f, 192.0f};
    canvas->view.fitted = true;
    canvas->toolManager->document = documents->current();
    canvas->selectTool(CANVAS_TOOL_POINTER, 0);
    canvas->renderDocument(true);
    return canvas;
}
