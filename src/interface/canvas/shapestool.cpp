/*
 * Drags a filled rectangle or circle into the current layer's paintable bitmap. A left press
 * copies the bitmap into snapshot and begins a layer-image undo step. Each move restores the
 * snapshot, draws the shape from the first press point to the mouse, and announces the union of
 * the previous and the new shape bounds as changed pixels. When the last button is released, the
 * image change is finished inside a DocumentEdit and the snapshot is dropped. Deactivation or the
 * document closing drops the snapshot and the press state without finishing. Modifier keys choose
 * normal, colour-only or erase drawing.
 */
#include "interface/canvas/shapestool.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/painttool.h"
#include "interface/widgets/messagebox.h"

namespace {

// Maps a 0..255 channel to 0..1 and clamps values outside that range. The negated test sends NaN
// to 0 as well. Example: 127.5 gives 0.5, and 300 gives 1.0.
double unitChannel(float c)
{
    if (!(c > 0.0f))
        return 0.0;
    return c >= 255.0f ? 1.0 : double(c) / 255.0;
}

}  // namespace

qtShapesTool::qtShapesTool(QWidget* parent) : qtCanvasTool(parent)
{
    pressPoints.reserve(2);
    setStyleSheet("background-color: rgba(0,0,0,0);");
    hide();
}

qtShapesTool::~qtShapesTool() = default;

// Only Shift, Control, Alt and Meta count. Control alone gives colour-only. Alt together with
// Shift gives erase, whatever else is held. Any other mix, Control with Shift for example, draws
// normally. The two flags are never both set.
void qtShapesTool::setModifierFlags(Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers mods =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    ctrlOnly = altShift = false;
    if (mods == Qt::ControlModifier)
        ctrlOnly = true;
    else if (mods & Qt::AltModifier)
        altShift = (mods & Qt::ShiftModifier) != 0;
}

int qtShapesTool::drawMode() const
{
    return ctrlOnly ? DRAW_MODE_COLOR_ONLY : altShift ? DRAW_MODE_ERASE : DRAW_MODE_NORMAL;
}

// Any press adds a point, but only a left press with no drag open takes the snapshot. A second
// button pressed during a drag therefore keeps the first snapshot and undo step. The press then
// runs the move handler, so a click draws at once.
bool qtShapesTool::toolMousePressEvent(QMouseEvent* event, Document* doc, const MatrixOld& view)
{
    // Only a left press draws; any other press must leave the history (and its redo) alone.
    if (event->buttons() == Qt::LeftButton && !pressOpened) {
        // With no paintable bitmap, pressOpened stays false, so the following moves draw nothing
        // but still emit changedDrawing.
        if (FrameImageDataBitmap* target = qtPaintTool::paintableBitmap(doc)) {
            snapshot.assign(*target->image);
            // Cleared so that the first move's changed region is only its own shape.
            drawnRect = IntRect{};
            // The undo step is begun before any pixel of the target changes.
            doc->beginLayerImageUndo();
            doc->resetFrameDirtyRect();
            pressOpened = true;
        }
    }
    pressPoints.append(event->localPos());
    setModifierFlags(event->modifiers());
    return toolMouseMoveEvent(event, doc, view);
}

bool qtShapesTool::toolMouseMoveEvent(QMouseEvent* event, Document* doc, const MatrixOld& view)
{
    lastMousePos = event->localPos();
    setModifierFlags(event->modifiers());
    if (event->buttons() == Qt::LeftButton && !pressPoints.isEmpty()) {
        FrameImageDataBitmap* target = pressOpened ? qtPaintTool::paintableBitmap(doc) : nullptr;
        // Drawing happens only while the bitmap still has the snapshot's size, so the restore
        // below never copies between images of different sizes.
        if (target && target->image->getWidth() == snapshot.getWidth() &&
            target->image->getHeight() == snapshot.getHeight()) {
            DocumentLayer* layer = doc->currentLayer();
            // The press and mouse points are mapped from widget to layer coordinates. If either
            // mapping gives nothing, the image is only restored and no new shape is drawn.
            const std::optional<Point2f> start = widgetPointToLayer(view, layer, pressPoints.first());
            const std::optional<Point2f> end = widgetPointToLayer(view, layer, lastMousePos);
            IntImage& image = *target->image;
            image.assign(snapshot);  // the previous move's shape goes
            IntRect shape;
            if (start && end) {
                const TWRGBColor paint = paintColor();
                const ColorRGBAd colour{unitChannel(paint.r), unitChannel(paint.g), unitChannel(paint.b),
                                        unitChannel(paint.a)};
                if (shapeKind == 1) {
                    // The radius is the layer-space distance from the press to the mouse, and the
                    // centre is the press point truncated. Example: press (10,10) and mouse
                    // (13,14) give radius 5, drawn at (10,10).
                    const float radius = std::hypot(start->x - end->x, start->y - end->y);
                    const int cx = int(start->x), cy = int(start->y);
                    if (radius > 0.0f)
                        image.drawDab(cx, cy, colour, radius, radius, 1.0f, drawMode());
                    else  // a click: the one pixel under it
                        image.fillRect(cx, cy, 1, 1, colour, drawMode());
                    // The bound is padded by 2 pixels and capped so the int conversion cannot
                    // overflow. Example: radius 5 gives r 7, so the rectangle is {3,3,15,15}
                    // around (10,10).
                    const int r = radius < 1.0e6f ? int(std::ceil(radius)) + 2 : 1000000;
                    shape = IntRect{cx - r, cy - r, 2 * r + 1, 2 * r + 1};
                } else {
                    // Side lengths are rounded. With Shift alone, both sides take their mean, so w
                    // 10 and h 4 become 7. Dragging left or up moves the origin back by the side.
                    // Example: start x 20.2 and end x 10 give w 10, x 20, then x 10.
                    int w = int(std::fabs(start->x - end->x) + 0.5f);
                    int h = int(std::fabs(start->y - end->y) + 0.5f);
                    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                                             Qt::AltModifier | Qt::MetaModifier);
                    if (mods == Qt::ShiftModifier)
                        w = h = int(float(w + h) * 0.5f);
                    int x = int(start->x + 0.5f);
                    if (end->x < start->x)
                        x -= w;
                    int y = int(start->y + 0.5f);
                    if (end->y < start->y)
                        y -= h;
                    image.fillRect(x, y, w, h, colour, drawMode());
                    // One pixel of margin on each side covers the edge.
                    shape = IntRect{x - 1, y - 1, w + 2, h + 2};
                }
            }
            // What the last move drew went, what this one drew came.
            IntRect changed = shape;
            if (drawnRect.width > 0 && drawnRect.height > 0) {
                if (changed.width <= 0 || changed.height <= 0) {
                    changed = drawnRect;
                } else {
                    const int x0 = std::min(changed.x, drawnRect.x), y0 = std::min(changed.y, drawnRect.y);
                    const int x1 = std::max(changed.x + changed.width, drawnRect.x + drawnRect.width);
                    const int y1 = std::max(changed.y + changed.height, drawnRect.y + drawnRect.height);
                    changed = IntRect{x0, y0, x1 - x0, y1 - y0};
                }
            }
            drawnRect = shape;
            announce(doc, DocumentChange::layerPixels(layer, changed));
        }
        // Emitted on every left-button move, whether or not a shape was drawn.
        emit changedDrawing();
    }
    update();
    return true;
}

bool qtShapesTool::toolMouseReleaseEvent(QMouseEvent* event, Document* doc, const MatrixOld&)
{
    // The warning depends only on the left button being released, even when no drag was opened.
    if (event->button() == Qt::LeftButton) {
        const QString why = qtPaintTool::unsuitableLayerMessage(doc, true);
        if (!why.isEmpty())
            handedMessageBoxes(messageBoxes).showStd(this, why.toStdString(), {"OK"});
    }
    // Cleanup waits until no button is held, so releasing one of several buttons keeps the drag
    // and its snapshot.
    if (event->buttons() == Qt::NoButton) {
        if (doc && pressOpened) {
            // The image change is finished, and the edit's pending change pushed, while the
            // DocumentEdit is alive.
            DocumentEdit edit(doc);
            doc->finishLayerImageChange();
            edit.pushPending();
        }
        pressOpened = false;
        pressPoints.clear();
        snapshot.release();
    }
    update();
    return true;
}

void qtShapesTool::updateOverlay(Document* doc, const MatrixOld& view)
{
    layerOutline = qtCanvasTool::layerOutline(doc, view, false);
}

// Returns false when no drag is in progress, so the key is left to others. Clearing the points
// stops later moves from drawing. The pixels already drawn stay, and pressOpened still lets the
// release finish the step.
bool qtShapesTool::escapePressed()
{
    if (pressPoints.isEmpty())
        return false;
    pressPoints.clear();
    update();
    return true;
}

void qtShapesTool::documentClosing(Document*)
{
    // The snapshot is the closing document's pixels: it must not be restored into the next one.
    deactivateTool();
}

void qtShapesTool::deactivateTool()
{
    snapshot.release();
    pressOpened = false;
    pressPoints.clear();
}

// Only the layer outline is painted; the shape itself is in the layer's pixels.
void qtShapesTool::paintEvent(QPaintEvent*)
{
    paintLayerOutline(this, layerOutline);
}
