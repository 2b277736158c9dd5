// The main window with a small pixel-art scene: the floating chooser lent to the background
// swatch, the dropper's magnifier over the canvas, and the preview window playing beside it.
#include <QTimer>

#include <cmath>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/panels/animationpreviewwindow.h"
#include "interface/panels/toolswindow.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/qtimagebutton.h"
#include "showcase/showcase.h"
#include "showcase/showcase_scene.h"

namespace {

// Each layer is kCellsW * kCell by kCellsH * kCell, that is 256 x 192, the same size sceneDocument
// gives the document.
constexpr int kCell = 4;  // full-size pixels per pixelization cell
constexpr int kCellsW = 64;
constexpr int kCellsH = 48;
// Sets the document's frame count and the number of sun keys, one per frame.
constexpr int kFrames = 8;

// A full-size layer of the scene's cells.
DocumentLayer* cellLayer(const char* name, const showcase::CellPainter& paint)
{
    return showcase::cellLayer(name, kCellsW, kCellsH, kCell, paint);
}

using showcase::setOpaque;

// Returns the row of a hill's crest at column x; rows at or below it are hill. For x = 11, base
// 34, amplitude 4, period 7, phase 0: sin(1.571) ≈ 1, so the crest is row 30.
int hill(int x, int base, float amplitude, float period, float phase)
{
    return base - int(std::lround(amplitude * std::sin(x / period + phase)));
}

Document* sceneDocument()
{
    auto* doc = new Document(kCellsW * kCell, kCellsH * kCell);
    // The size is kCell times the cell counts, so 256 x 192 pixels hold 64 x 48 cells.
    doc->pixWidth = kCellsW;
    doc->pixHeight = kCellsH;
    doc->setFramesPerSecond(6.0f);

    DocumentLayer* sky = cellLayer("Sky", [](int, int y, uint8_t c[4]) {
        // Rows lighten downward: row 0 is (70, 110, 190), row 47 is (164, 204, 237).
        setOpaque(c, 70 + y * 2, 110 + y * 2, 190 + y);
        return true;
    });
    DocumentLayer* hills = cellLayer("Hills", [](int x, int y, uint8_t c[4]) {
        // The near hill is tested first, so it covers the far one where both reach a cell; its
        // green drops one step per row below row 30.
        if (y >= hill(x, 34, 4.0f, 7.0f, 0.0f)) {
            setOpaque(c, 64 + (x * 7 % 3) * 4, 120 - (y - 30), 84);
            return true;
        }
        if (y >= hill(x, 30, 3.0f, 11.0f, 2.0f)) {
            setOpaque(c, 92, 150, 110);
            return true;
        }
        return false;
    });
    DocumentLayer* house = cellLayer("House", [](int x, int y, uint8_t c[4]) {
        const int left = 38, right = 50, wallTop = 27, floor = 36;
        // Walls span columns 38..49 and rows 27..35; the door fills columns 42..44 from row 31,
        // the window columns 46..48 on rows 29..31.
        if (y >= wallTop && y < floor && x >= left && x < right) {
            if (x >= 42 && x < 45 && y >= 31)
                setOpaque(c, 92, 58, 40);  // door
            else if (x >= 46 && x < 49 && y >= 29 && y < 32)
                setOpaque(c, 250, 226, 120);  // lit window
            else
                setOpaque(c, 226, 200, 160);
            return true;
        }
        if (y < wallTop && y >= 20) {
            // The roof widens by one cell per side each row: row 20 covers columns 43..44, row 26
            // covers 37..50, one cell wider on each side than the walls.
            const int half = (y - 20) + 1;
            if (x >= 44 - half && x < 44 + half) {
                setOpaque(c, 178, 62, 56);
                return true;
            }
        }
        return false;
    });
    // The sun climbs over the frames: one position key per frame.
    DocumentLayer* sun = cellLayer("Sun", [](int x, int y, uint8_t c[4]) {
        // A disc of squared radius 16 around cell (12, 12), with a paler core where the squared
        // distance is under 6.
        const float dx = x + 0.5f - 12.0f, dy = y + 0.5f - 12.0f;
        const float d = dx * dx + dy * dy;
        if (d > 16.0f)
            return false;
        setOpaque(c, 255, d < 6.0f ? 236 : 204, d < 6.0f ? 120 : 64);
        return true;
    });
    for (DocumentLayer* l : {sky, hills, house, sun})
        doc->insertLayer(l, "");
    // The count must be set before the loop, which reads sun->frames.at(f) for f up to 7.
    doc->setFrameCount(kFrames, false);
    for (int f = 0; f < kFrames; ++f) {
        FrameRecord* r = sun->frames.at(f);
        r->keyTransform = true;
        LayerTransform t;
        // Each key starts from frame 0's transform, so the offsets below do not pile up from frame
        // to frame.
        sun->transformAtFrame(&t, 0);
        // x moves 8 pixels per frame; y rises by 0, 4, 8, 12, 12, 8, 4, 0 pixels over frames 0..7,
        // because f < 4 ? f : 7 - f peaks at 3 on frames 3 and 4.
        t.x += float(f * 2 * kCell);
        t.y -= float((f < 4 ? f : 7 - f) * kCell);
        r->transform = t;
    }
    sun->normalizeFrames(false);
    doc->setCurrentLayer(house);
    doc->setCurrentFrame(3);
    return doc;
}

qtMainAppWindow* sceneWindow()
{
    // Twelve colours, most of them taken from the scene's layers, for the docked chooser.
    TWArray<TWRGBColor> palette;
    const int ramp[][3] = {{70, 110, 190},  {92, 150, 110}, {64, 120, 84},   {226, 200, 160},
                           {178, 62, 56},   {92, 58, 40},   {250, 226, 120}, {255, 204, 64},
                           {255, 236, 120}, {40, 40, 60},   {120, 160, 220}, {200, 220, 240}};
    for (const auto& c : ramp)
        palette.append(TWRGBColor{float(c[0]), float(c[1]), float(c[2]), 255.0f});
    return showcase::mainWindow(sceneDocument(), &palette);
}

}  // namespace

TG_SHOWCASE_VIEW(floatingChooser, "floating-chooser")
{
    qtMainAppWindow* w = sceneWindow();
    // With w as the timer's context, the callback runs once main's event loop is going and is
    // dropped if w is deleted first.
    QTimer::singleShot(300, w, [w] {
        // Set before the request, since the request passes backgroundColor() as read back here.
        w->toolsPanel()->setBackgroundColor(TWRGBColor{54, 58, 70, 255});
        emit w->toolsPanel()->requestColorPicker(w->toolsPanel(), w->toolsPanel()->backgroundColor());
    });
    return w;
}

TG_SHOWCASE_VIEW(dropperOnCanvas, "dropper-on-canvas")
{
    qtMainAppWindow* w = sceneWindow();
    QTimer::singleShot(300, w, [w] {
        w->runCommand(CommandId::ColorPicker);
        // Over the house's lit window.
        const QPoint canvasCentre = w->canvas()->mapTo(w, w->canvas()->rect().center());
        const CanvasView& v = w->canvas()->view;
        const float zoom = v.zoomFactor();
        const QPoint target =
            canvasCentre + QPoint(int((47.5f - 32.0f) * kCell * zoom), int((30.5f - 24.0f) * kCell * zoom));
        w->findChild<qtColorDropper*>(QStringLiteral("colorDropper"))->updateMagnifier(target);
    });
    return w;
}

TG_SHOWCASE_VIEW(previewPlaced, "preview-placed")
{
    qtMainAppWindow* w = sceneWindow();
    // Written before the command runs, so the preview opens at 420 x 340 at x 1120, just past the
    // 1100-wide main window.
    w->preferences().setInt("PreviewWindowWidth", 420, false);
    w->preferences().setInt("PreviewWindowHeight", 340, false);
    w->preferences().setInt("PreviewWindowX", 1120, false);
    w->preferences().setInt("PreviewWindowY", 60, false);
    QTimer::singleShot(300, w, [w] { w->runCommand(CommandId::ShowPreviewWindow); });
    return w;
}
