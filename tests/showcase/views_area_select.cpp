// Views of the area select tool: a colour island selected on a small pixel-art sprite under
// marching ants (the ants run, so two screenshots taken apart differ), ready for the Shift hint
// and the context menu.
#include <cmath>

#include "interface/canvas/areaselecttool.h"
#include "showcase/canvas_showcase.h"
#include "showcase/showcase.h"

namespace {

// A 32 x 32 cell mushroom: red cap with white spots, pale stem, on a transparent ground.
QColor mushroomCell(int x, int y)
{
    const float cx = 15.5f;
    const float dx = x + 0.5f - cx, dy = y + 0.5f - 14.0f;
    const bool cap = dy <= 0 && dx * dx / 144.0f + dy * dy / 100.0f <= 1.0f;
    const bool rim = !cap && dy > 0 && dy <= 2 && std::fabs(dx) <= 12.0f - dy;
    if (cap || rim) {
        const auto spot = [&](float sx, float sy, float r) {
            return (x + 0.5f - sx) * (x + 0.5f - sx) + (y + 0.5f - sy) * (y + 0.5f - sy) <= r * r;
        };
        if (spot(10.5f, 9.0f, 2.2f) || spot(19.0f, 7.5f, 2.6f) || spot(15.0f, 12.5f, 1.6f) || spot(23.0f, 12.0f, 1.5f))
            return QColor(246, 240, 226);
        if (rim)
            return QColor(150, 32, 40);
        return QColor(206, 52, 52);
    }
    if (y >= 17 && y <= 27 && std::fabs(x + 0.5f - cx) <= 4.0f + (y - 17) * 0.15f)
        return std::fabs(x + 0.5f - cx) > 3.0f ? QColor(200, 184, 150) : QColor(236, 222, 190);
    if (y >= 28 && y <= 29 && x >= 6 && x <= 25)
        return QColor(60, 130, 70);
    return QColor(0, 0, 0, 0);
}

QWidget* selectionView()
{
    auto* w = new CanvasShowcase(720, 600);
    Document* doc = w->addDocument(new Document(256, 256));
    doc->setPixelizationScale(0.125f);  // 32 x 32 cells
    IntImage img(256, 256, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QColor c = mushroomCell(x / 8, y / 8);
            const uint8_t px[4] = {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
            img.setPixel8(x, y, px);
        }
    doc->setCurrentLayer(addShowcaseLayer(doc, img, "mushroom"));
    w->fit(720, 600);
    w->canvas->toolManager->document = doc;
    w->canvas->renderDocument(false);
    w->canvas->selectTool(CANVAS_TOOL_AREA_SELECT, 0);
    qtAreaSelectTool* tool = w->canvas->toolManager->areaSelectTool;
    tool->updateOverlay(doc, w->canvas->view.matrix);
    // The red of the cap as one island (double-clicking a cap cell does the same).
    tool->selectSameColor(doc, 60, 80, false, 0, true);
    return w;
}

}  // namespace

TG_SHOWCASE_VIEW(selectionAnts, "selection-ants")
{
    return selectionView();
}
