/*
 * A click-to-select canvas tool. A left press records where it happened. A left release at that
 * same widget position picks the layer under the cursor among the master's children, makes it
 * current and flashes its outline until a single-shot timer hides it again. updateOverlay computes
 * the outline's corners in widget space, and paintEvent draws them while outlineVisible is set. A
 * release that has moved, or one that follows a non-left press, picks nothing, so the gesture
 * stays a pan.
 */
#include "interface/canvas/layerpointertool.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include "document/document.h"
#include "document/documentlayer.h"
#include "interface/widgets/clock.h"

qtLayerPointerTool::qtLayerPointerTool(QWidget* parent) : qtCanvasTool(parent)
{
    // A transparent background keeps the canvas beneath this overlay widget visible.
    setStyleSheet("background-color: rgba(0,0,0,0);");
    // Single shot: each flash ends after one timeout, and every picking release starts the timer
    // again.
    outlineTimer = new ClockTimer(this);
    outlineTimer->setSingleShot(true);
    connect(outlineTimer, &ClockTimer::timeout, this, &qtLayerPointerTool::hideOutlineTimerFired);
}

qtLayerPointerTool::~qtLayerPointerTool() = default;

bool qtLayerPointerTool::toolMousePressEvent(QMouseEvent* event, Document*, const MatrixOld&)
{
    // Right and middle drags pan; only a left click may pick.
    leftPressed = event->button() == Qt::LeftButton;
    // The release compares its own position with this one to tell a click from a drag.
    pressPos = event->localPos();
    return true;
}

bool qtLayerPointerTool::toolMouseReleaseEvent(QMouseEvent* event, Document* document, const MatrixOld& view)
{
    if (!document)
        return false;
    // A release of another button never picks. Neither does a left release whose press was not a
    // left press.
    if (event->button() != Qt::LeftButton || !leftPressed)
        return true;
    leftPressed = false;
    if (event->localPos() != pressPos)  // a drag: the canvas panned
        return true;

    DocumentLayer* previous = document->currentLayer();
    // pickLayer searches only the master layer's direct children, in this copied list.
    const TWArray<DocumentLayer*> layers = document->master.children;
    const QPoint at = event->pos();
    DocumentLayer* picked = pickLayer(float(at.x()), float(at.y()), document, layers, view, nullptr);
    if (!picked)
        return true;

    // Stopped before the layer changes, so a timeout still pending from an earlier click cannot
    // hide the new outline between here and the restart below.
    outlineTimer->stop();
    document->setCurrentLayer(picked);
    emit changedDrawing();
    // Clicking the current layer again only flashes its outline and emits no current-layer signal.
    if (picked != previous)
        emit changedCurrentLayer();

    // The outline is rebuilt for the new current layer before the repaint that shows it. The timer
    // starts only after it is shown.
    outlineVisible = true;
    updateOverlay(document, view);
    repaint();
    outlineTimer->start(outlineTimeMs);
    return true;
}

void qtLayerPointerTool::updateOverlay(Document* document, const MatrixOld& view)
{
    outline = TWArray<Point2f>();
    DocumentLayer* layer = document ? document->currentLayer() : nullptr;
    if (!layer)
        return;
    // The code relies on eight corners: indices 4..7 are used when the layer has painted content,
    // 0..3 otherwise. Any other count leaves the outline empty, and paintEvent then draws nothing.
    const TWArray<Point2f> all = layerOutline(document, view, true);
    if (all.count() != 8)
        return;

    // The painted pixels when there are any, else the image rectangle.
    const Vec3 a = layer->currentContentStart();
    const Vec3 b = layer->currentContentEnd();
    // For example, a content start of (10, 10) and end of (10, 30) has zero width, so the image
    // rectangle at indices 0..3 is used instead.
    const bool hasContentRect = b.x - a.x > 0.0f && b.y - a.y > 0.0f;
    const int first = hasContentRect ? 4 : 0;
    for (int i = first; i < first + 4; ++i)
        outline.append(*all.at(i));

    // A group has no image of its own: outline the extent of its descendants instead.
    const Vec3 o = layer->currentOrigin();
    const Vec3 s = layer->currentSize();
    // Equal origin and size in x and y mark a layer without an image of its own. The master layer
    // is excluded and keeps its rectangle.
    if (!hasContentRect && o.x == s.x && o.y == s.y && layer != &document->master) {
        float mn[3], mx[3];
        outline = TWArray<Point2f>();
        // When groupContentBounds finds nothing, the outline stays empty and nothing flashes.
        if (groupContentBounds(layer, mn, mx)) {
            for (Point2f p :
                 {Point2f{mn[0], mn[1]}, Point2f{mx[0], mn[1]}, Point2f{mx[0], mx[1]}, Point2f{mn[0], mx[1]}})
                outline.append(layerPointToWidget(view, layer, p));
        }
    }
    // One non-finite or otherwise unusable corner discards the whole outline rather than drawing a
    // broken shape.
    for (int i = 0; i < outline.count(); ++i)
        if (!usablePoint(outline.at(i)->x, outline.at(i)->y)) {
            outline = TWArray<Point2f>();
            return;
        }
}

void qtLayerPointerTool::hideOutlineTimerFired()
{
    // The repaint that follows sees outlineVisible false and paints nothing, which erases the
    // outline.
    outlineVisible = false;
    repaint();
}

void qtLayerPointerTool::paintEvent(QPaintEvent*)
{
    // Fewer than four corners means no outline could be built.
    if (!outlineVisible || outline.count() <= 3)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(highlightColor);
    pen.setWidth(int(overlayLineWidth));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPolygonF quad;
    for (int i = 0; i < 4; ++i)
        quad << QPointF(outline.at(i)->x, outline.at(i)->y);
    painter.drawPolygon(quad);
}
