// The paint tool in a shown canvas: a hilly pixel-art scene in HD preview, where the screenshot's
// real pointer paints a stroke and then rests beside it with the brush outline.
#include <cmath>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/painttool.h"
#include "interface/canvas/toolmanager.h"
#include "showcase/showcase.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// 160 x 120: a sky gradient layer and a pixel layer of hills, the hills current.
DocumentList* paintDocuments()
{
    static DocumentList documents;
    if (documents.documents.count() > 0)
        return &documents;
    documents.addDocument(160, 120);
    Document* doc = documents.current();
    doc->pixelize = false;
    const float bg[4] = {48.0f, 48.0f, 48.0f, 255.0f};
    documents.setBackgroundColor(bg);
    IntImage sky(160, 120, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    IntImage land(160, 120, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            const float t = float(y) / 119.0f;
            const uint8_t s[4] = {uint8_t(60 + 150 * t), uint8_t(90 + 80 * t), uint8_t(170 - 40 * t), 255};
            sky.setPixel8(x, y, s);
            const float h = 82.0f + 10.0f * std::sin(float(x) * 0.06f);
            const uint8_t g[4] = {50, 120, 64, uint8_t(float(y) > h ? 255 : 0)};
            land.setPixel8(x, y, g);
        }
    }
    doc->insertLayer(new DocumentLayer(new FrameImageDataBitmap(sky), TWString("Sky")), TWString(""));
    auto* hills = new DocumentLayer(new FrameImageDataBitmap(land), TWString("Hills"));
    doc->insertLayer(hills, TWString(""));
    doc->setCurrentLayer(hills);
    return &documents;
}

}  // namespace

TG_SHOWCASE_VIEW(paintStroke, "paint-stroke")
{
    DocumentList* documents = paintDocuments();
    auto* canvas = new qtCanvasWindow(nullptr, documents);
    canvas->resize(640, 500);
    canvas->view.canvas = CanvasRect{0.0f, 0.0f, 160.0f, 120.0f};
    canvas->view.fitted = true;
    canvas->toolManager->document = documents->current();
    canvas->selectTool(CANVAS_TOOL_PAINT, 0);
    canvas->editorState()->setPaintColor(TWRGBColor(250.0f, 214.0f, 90.0f, 255.0f), EditorState::ColorOrigin::Chosen);
    canvas->toolManager->paintTool->setBrushSize(14.0f);
    canvas->renderDocument(true);
    return canvas;
}
