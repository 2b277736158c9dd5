// Views of the canvas: 8x zoom with grid, label and a reference layer; recoloured onion skin;
// tiling on both axes; the busy mark of a composition not yet ended. Each shows a small
// pixel-art document drawn here cell by cell.
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <memory>

#include "interface/canvas/canvaswindow_worker.h"
#include "showcase/canvas_showcase.h"
#include "showcase/showcase.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Reproducible scatter for stars and moss.
uint32_t cellHash(int x, int y)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// A picture of cols x rows cells, each cell `cell` pixels wide, from a colour function of the cell.
template <typename F>
IntImage cellArt(int cols, int rows, int cell, F colourOf)
{
    IntImage img(cols * cell, rows * cell, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            const QColor c = colourOf(x / cell, y / cell);
            const uint8_t px[4] = {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
            img.setPixel8(x, y, px);
        }
    return img;
}

// A night landscape of 64 x 64 cells: sky bands, stars, moon, two hills and a house.
QColor landscapeCell(int x, int y)
{
    const auto inCircle = [](int x, int y, float cx, float cy, float r) {
        return (x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= r * r;
    };
    // House: walls 36..47 x 40..51, roof above, door and window.
    if (x >= 37 && x <= 46 && y >= 42 && y <= 51) {
        if (x >= 40 && x <= 42 && y >= 46)
            return QColor(92, 52, 36);
        if (x >= 44 && x <= 45 && y >= 44 && y <= 45)
            return QColor(255, 214, 102);
        return QColor(196, 160, 120);
    }
    if (y >= 36 && y <= 41 && std::abs(x - 41.5f) <= (y - 35) + 0.6f)
        return QColor(150, 48, 48);
    const float hillA = 46.0f + 5.0f * std::sin(x * 0.11f);
    const float hillB = 52.0f + 3.0f * std::sin(x * 0.23f + 1.3f);
    if (y >= hillB)
        return QColor(34, 86, 52);
    if (y >= hillA)
        return QColor(46, 112, 66);
    if (inCircle(x, y, 14.5f, 13.5f, 6.0f) && !inCircle(x, y, 17.0f, 12.0f, 5.0f))
        return QColor(250, 236, 180);
    if (cellHash(x, y) % 41 == 0 && y < 38)
        return QColor(230, 230, 255);
    const int band = std::min(5, y / 8);
    static const QColor sky[6] = {{18, 22, 56},  {24, 30, 72},  {32, 40, 92},
                                  {44, 54, 112}, {60, 70, 128}, {80, 88, 140}};
    return sky[band];
}

// A smooth sketch over the landscape: the kind of reference a user paints over.
IntImage referenceSketch(int side)
{
    QImage sketch(side, side, QImage::Format_ARGB32);
    sketch.fill(Qt::transparent);
    QPainter p(&sketch);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 220, 255, 220), side / 160.0));
    p.drawEllipse(QPointF(side * 0.23, side * 0.21), side * 0.11, side * 0.11);
    QPainterPath path;
    path.moveTo(0, side * 0.74);
    path.cubicTo(side * 0.3, side * 0.62, side * 0.55, side * 0.86, side, side * 0.7);
    p.drawPath(path);
    p.drawLine(QPointF(side * 0.56, side * 0.64), QPointF(side * 0.65, side * 0.55));
    p.drawLine(QPointF(side * 0.65, side * 0.55), QPointF(side * 0.74, side * 0.64));
    p.end();
    IntImage img;
    qImageToIntImage(img, sketch);
    return img;
}

}  // namespace

TG_SHOWCASE_VIEW(canvasZoom8Grid, "canvas-zoom8-grid")
{
    auto* w = new CanvasShowcase(760, 640);
    Document* doc = w->addDocument(new Document(512, 512));
    doc->setPixelizationScale(0.125f);  // 64 x 64 cells
    addShowcaseLayer(doc, cellArt(64, 64, 8, landscapeCell), "landscape");
    DocumentLayer* sketch = addShowcaseLayer(doc, referenceSketch(512), "sketch");
    sketch->reference = true;
    doc->referencePosition = 1;  // above the picture
    w->fit(760, 640);
    w->zoomToCells(8.0f);
    w->canvas->view.pan(-60.0f, -40.0f, true);  // toward the house
    w->canvas->renderDocument(false);
    // The text the canvas's mouse handler gives the cell under the pointer.
    w->canvas->coordinates->setText(QStringLiteral("42, 47"));
    w->canvas->coordinates->adjustSize();
    return w;
}

TG_SHOWCASE_VIEW(canvasOnion, "canvas-onion")
{
    auto* w = new CanvasShowcase(760, 460);
    Document* doc = w->addDocument(new Document(384, 192));  // 32 x 16 cells
    doc->setFrameCount(5, false);
    addShowcaseLayer(doc,
                     cellArt(32, 16, 12, [](int, int y) { return y >= 14 ? QColor(70, 120, 70) : QColor(0, 0, 0, 0); }),
                     "ground");
    // A ball bouncing left to right: frame k at column 4 + 6k.
    auto ball = [](int k) {
        const float cx = 4.5f + 6.0f * k, cy = 11.5f - 7.0f * std::sin(k * 3.14159f / 4.0f);
        return cellArt(32, 16, 12, [=](int x, int y) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (d > 2.6f)
                return QColor(0, 0, 0, 0);
            return d < 1.2f && x + 0.5f < cx ? QColor(255, 236, 150) : QColor(240, 180, 40);
        });
    };
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(ball(0)), TWString("ball"));
    for (int k = 1; k < 5; ++k)
        layer->appendImageFrame(new FrameImageDataBitmap(ball(k)));
    doc->master.insertChild(layer, 0);
    doc->setCurrentFrame(2);
    w->fit(760, 460);
    w->canvas->onionSkinEnabled_ = true;
    w->canvas->setOnionFramesBefore(2);
    w->canvas->setOnionFramesAfter(2);
    w->canvas->setRecolorOnionSkin(true);
    return w;
}

TG_SHOWCASE_VIEW(canvasTiled, "canvas-tiled")
{
    auto* w = new CanvasShowcase(760, 560);
    Document* doc = w->addDocument(new Document(192, 192));  // 32 x 32 cells
    // A seamless tile: bricks with a moss patch that runs over the edges.
    addShowcaseLayer(doc,
                     cellArt(32, 32, 6,
                             [](int x, int y) {
                                 const int row = y / 8, inRow = y % 8;
                                 const int shifted = (x + (row % 2) * 8) % 32, inBrick = shifted % 16;
                                 const int mx = std::min(x, 32 - x), my = std::min(y, 32 - y);
                                 if (mx * mx + my * my < 40 && cellHash(x, y) % 3 != 0)
                                     return cellHash(y, x) % 4 == 0 ? QColor(120, 170, 80) : QColor(86, 140, 60);
                                 if (inRow == 7 || inBrick == 15)
                                     return QColor(70, 62, 58);
                                 const int shade = int(cellHash((x + (row % 2) * 8) / 16, row) % 3);
                                 return QColor(168 - shade * 14, 84 - shade * 6, 60 - shade * 4);
                             }),
                     "bricks");
    w->fit(760, 560);
    w->canvas->view.zoom(0.42f, 380, 280, false);
    w->canvas->editorState()->setTiling(true, true);
    w->canvas->renderDocument(false);
    return w;
}

// The landscape while a change of the house's layer is composed on the worker (held there for as
// long as the view lives): the picture from before the change, with the busy mark.
TG_SHOWCASE_VIEW(canvasBusy, "canvas-busy")
{
    auto* w = new CanvasShowcase(760, 560);
    Document* doc = w->addDocument(new Document(512, 512));
    doc->setPixelizationScale(0.125f);
    DocumentLayer* landscape = addShowcaseLayer(doc, cellArt(64, 64, 8, landscapeCell), "landscape");
    w->fit(760, 560);
    w->canvas->compositionWaitMs = -1;
    w->canvas->renderDocument(false);
    w->canvas->compositionWaitMs = 0;
    w->canvas->worker()->setStepHook([](int, const std::atomic<bool>& cancel) {
        while (!cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    landscape->setOpacity(0.4f);
    w->canvas->renderDocument(false);
    return w;
}
