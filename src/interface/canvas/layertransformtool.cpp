/*
 * Lets the user move, scale and rotate the current layer, and move its pivot, by dragging handles.
 * updateOverlay places 15 handle points in layer space and maps them all into widget space;
 * paintEvent draws them, and toolMousePressEvent hit-tests those same positions to choose a
 * gesture, or picks another layer. toolMouseMoveEvent records one undo step on the first move
 * after a press, then runs scaleStep, rotateStep or moveStep. Each of these changes the current
 * layer and then adjusts its descendants so they keep their place relative to it. The release ends
 * the gesture and turns an unmoved move into a selection.
 */
#include "interface/canvas/layertransformtool.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include "document/document.h"
#include "document/documentchange.h"
#include "document/documentlayer.h"
#include "document/layertree.h"

namespace {

// This is 180/π, which converts the radians returned by atan2 into the degrees stored in
// LayerTransform.
constexpr double kDegreesPerRadian = 57.295779513082195;

LayerTransform currentTransform(const DocumentLayer* layer)
{
    LayerTransform t;
    layer->transformAtFrame(&t, -1);
    return t;
}

double distance(QPointF a, Point2f b)
{
    return std::hypot(a.x() - double(b.x), a.y() - double(b.y));
}

bool usableScale(float v)
{
    // A scale of 0 makes the layer's matrix non-invertible, and NaN or infinity would spread into
    // every later step. Both are refused.
    return std::isfinite(v) && v != 0.0f;
}

// The layer point of `descendant` that lies where the layer's point p lies (through the layer's
// current matrix); empty when the descendant's matrix cannot be inverted.
std::optional<Vec3> fixedPointIn(DocumentLayer* descendant, const MatrixOld& layerToCanvas, Point2f p)
{
    MatrixOld toDescendant;
    if (!qtCanvasTool::invertAffine(qtCanvasTool::layerMatrix(descendant), &toDescendant))
        return std::nullopt;
    // This runs after the parent has already been changed. The result is the point in the
    // descendant's own space that lies under the pivot in the parent's new placement, and the
    // descendant is scaled or turned about it.
    const Point2f c = qtCanvasTool::mapAffine(layerToCanvas, p.x, p.y);
    const Point2f d = qtCanvasTool::mapAffine(toDescendant, c.x, c.y);
    if (!qtCanvasTool::usablePoint(d.x, d.y))
        return std::nullopt;
    return Vec3{d.x, d.y, 0.0f};
}

}  // namespace

qtLayerTransformTool::qtLayerTransformTool(QWidget* parent)
    : qtCanvasTool(parent), pen(highlightColor), handleBrush(whiteColor, Qt::SolidPattern)
{
    setStyleSheet("background-color: rgba(0,0,0,0);");
    pen.setWidth(int(overlayLineWidth));
    // A cosmetic pen keeps its width in device pixels, whatever transform the painter has.
    pen.setCosmetic(true);
    // allPoints holds pointers into the member arrays in this order: 4 image corners, 4 edge
    // handles, pivot, stem start, rotation handle, 4 corner handles. updateOverlay maps them all
    // in a single loop.
    for (Point2f& p : imageCorner)
        allPoints.append(&p);
    for (Point2f& p : edgeHandle)
        allPoints.append(&p);
    allPoints.append(&pivotHandle);
    allPoints.append(&stemStart);
    allPoints.append(&rotationHandle);
    for (Point2f& p : cornerHandle)
        allPoints.append(&p);
    for (Point2f& p : imageCorner)
        imageCorners.append(&p);
    // The order 0, 1, 3, 2 walks around the content rectangle (top-left, top-right, bottom-right,
    // bottom-left). Without it the polygon would be drawn as a bow-tie.
    for (int i : {0, 1, 3, 2})
        cornerHandles.append(&cornerHandle[i]);
    // The image corners and the stem start are lines only; these 10 points get circles.
    for (Point2f& p : edgeHandle)
        drawnHandles.append(&p);
    for (Point2f& p : cornerHandle)
        drawnHandles.append(&p);
    drawnHandles.append(&rotationHandle);
    drawnHandles.append(&pivotHandle);
}

qtLayerTransformTool::~qtLayerTransformTool() = default;

float qtLayerTransformTool::sameAxisShare(float degrees)
{
    // Reduce the difference to 0..180 first: 350 against 0 is a turn of 10, not 350.
    double a = std::fmod(std::fabs(double(degrees)), 360.0);
    if (a > 180.0)
        a = 360.0 - a;
    if (a > 90.0)
        a = std::fabs(180.0 - a);
    // 0.011111111 is about 1/90, so the share falls linearly from 1 at 0° to 0 at 90°.
    return float(1.0 - a * 0.011111111);
}

void qtLayerTransformTool::updateOverlay(Document* document, const MatrixOld& view)
{
    // Cleared first, so every early return below leaves no frame to draw and no handle to grab.
    overlayVisible = false;
    DocumentLayer* layer = document ? document->currentLayer() : nullptr;
    if (!layer)
        return;

    const Point2f pivot = layer->pivot();

    const Vec3 origin = layer->currentOrigin();
    const Vec3 size = layer->currentSize();
    // Origin and size serve as the two opposite corners of the image rectangle.
    float x0 = origin.x, y0 = origin.y, x1 = size.x, y1 = size.y;
    if (origin.x == size.x && origin.y == size.y && origin.z == size.z && layer != &document->master) {
        // No image of its own (a group): the extent of its descendants.
        float mn[3] = {0.0f, 0.0f, 0.0f}, mx[3] = {0.0f, 0.0f, 0.0f};
        // When groupContentBounds finds nothing, the corners stay equal, and the check below
        // returns without a frame.
        if (groupContentBounds(layer, mn, mx)) {
            x0 = mn[0];
            y0 = mn[1];
            x1 = mx[0];
            y1 = mx[1];
        }
    }
    // Scale and rotation handles sit on the painted content when there is any. The outer frame
    // keeps the image rectangle.
    float cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
    const Vec3 start = layer->currentContentStart();
    const Vec3 end = layer->currentContentEnd();
    if (end.x - start.x > 0.0f && end.y - start.y > 0.0f) {
        cx0 = start.x;
        cy0 = start.y;
        cx1 = end.x;
        cy1 = end.y;
    }
    // The method gives up only when both extents are non-positive, so a one-pixel-wide line still
    // gets a frame.
    if (!(x1 - x0 > 0.0f || y1 - y0 > 0.0f))
        return;

    const float mx = (cx0 + cx1) * 0.5f, my = (cy0 + cy1) * 0.5f;
    imageCorner[0] = {x0, y0};
    imageCorner[1] = {x1, y0};
    imageCorner[2] = {x1, y1};
    imageCorner[3] = {x0, y1};
    edgeHandle[0] = {cx0, my};
    edgeHandle[1] = {cx1, my};
    edgeHandle[2] = {mx, cy0};
    edgeHandle[3] = {mx, cy1};
    pivotHandle = pivot;
    stemStart = {mx, cy0};
    // The 40-unit offset in layer space fixes only the stem's direction, which is the layer's up
    // (smaller y). Its length is reset in widget pixels below.
    rotationHandle = {mx, cy0 - 40.0f};
    cornerHandle[0] = {cx0, cy0};
    cornerHandle[1] = {cx1, cy0};
    cornerHandle[2] = {cx0, cy1};
    cornerHandle[3] = {cx1, cy1};

    // Points are transformed in place; after this loop all 15 are in widget coordinates.
    const MatrixOld m = layerToWidgetMatrix(layer, view);
    for (int i = 0; i < allPoints.count(); ++i) {
        Point2f* p = *allPoints.at(i);
        *p = mapAffine(m, p->x, p->y);
        // The points may now be only partly mapped. This is harmless, because overlayVisible stays
        // false and nothing draws or hit-tests them.
        if (!usablePoint(p->x, p->y))
            return;  // a degenerate transform: no frame to draw or grab
    }

    // The stem keeps its on-screen length whatever the zoom and scale, pointing the layer's up.
    const double dx = double(rotationHandle.x) - stemStart.x, dy = double(rotationHandle.y) - stemStart.y;
    const double length = std::hypot(dx, dy);
    if (length > 0.0 && std::isfinite(length)) {
        // Example: stem start (100, 50) and mapped handle (100, -30) at 2x zoom give dy = -80 and
        // a length of 80. The handle is normalised to (100, 10), 40 pixels up.
        rotationHandle.x = float(stemStart.x + dx / length * rotateHandleDistance);
        rotationHandle.y = float(stemStart.y + dy / length * rotateHandleDistance);
    } else {
        // A zero or non-finite length, for example a layer scaled flat, falls back to pointing
        // straight up on screen.
        rotationHandle = {stemStart.x, stemStart.y - float(rotateHandleDistance)};
    }
    overlayVisible = true;
}

DocumentLayer* qtLayerTransformTool::pickAndSelect(Document* document, const MatrixOld& view, QPoint at)
{
    DocumentLayer* previous = document->currentLayer();
    const TWArray<DocumentLayer*> layers = document->master.children;
    DocumentLayer* picked = pickLayer(float(at.x()), float(at.y()), document, layers, view, nullptr);
    // Picking the current layer again changes nothing and emits nothing.
    if (picked && picked != previous) {
        document->setCurrentLayer(picked);
        emit changedDrawing();
        emit changedCurrentLayer();
    }
    return picked;
}

bool qtLayerTransformTool::toolMousePressEvent(QMouseEvent* event, Document* document, const MatrixOld& view)
{
    // Right and middle drags pan: they neither grab, pick nor start an undo step, and leave a
    // left drag under way alone.
    if (event->button() != Qt::LeftButton)
        return false;
    lastPos = pressPos = event->pos();
    if (!document)
        return false;
    // Every flag of a previous gesture is cleared. pressed is set only once something has been
    // grabbed.
    moving = rotating = scalingX = scalingY = movingPivot = pressed = false;
    leftDrag = true;

    DocumentLayer* layer = document->currentLayer();
    if (layer) {
        // The handles are grabbed where the last paint drew them.
        pressTransform = currentTransform(layer);
        const QPointF at = event->localPos();
        // The hit radius is in widget pixels, and it is tested against the positions the last
        // updateOverlay computed.
        auto hit = [&](const Point2f& p) { return distance(at, p) < hitRadius; };
        if (overlayVisible) {
            // Precedence: the rotation handle, then any corner, then the edges. A tiny layer whose
            // top or bottom and left or right handles are all hit scales on both axes.
            if (hit(rotationHandle)) {
                rotating = true;
            } else if (hit(cornerHandle[0]) || hit(cornerHandle[1]) || hit(cornerHandle[2]) || hit(cornerHandle[3])) {
                scalingX = scalingY = true;
            } else {
                if (hit(edgeHandle[2]) || hit(edgeHandle[3]))
                    scalingY = true;
                if (hit(edgeHandle[0]) || hit(edgeHandle[1]))
                    scalingX = true;
            }
            if (rotating) {
                pressed = true;
                return true;
            }
            // The pivot can be grabbed only when no scale handle was hit; a rotation hit has
            // already returned.
            if (!scalingX && !scalingY && hit(pivotHandle))
                movingPivot = true;
        }
        // Any other point on the current layer starts a move of that layer without picking.
        if (!scalingX && !scalingY && !movingPivot &&
            hitTestLayer(float(at.x()), float(at.y()), document, layer, view, nullptr, false))
            moving = true;
    }

    if (!moving && !scalingX && !scalingY && !movingPivot) {
        // The press missed the current layer's handles and body, so the topmost layer under the
        // cursor becomes current and moves at once.
        DocumentLayer* picked = pickAndSelect(document, view, pressPos);
        if (!picked) {
            leftDrag = false;
            return false;  // nothing to grab: the drag pans
        }
        // The drag moves the picked layer: the Shift lock refers to its own press position.
        pressTransform = currentTransform(picked);
        moving = true;
    }
    // The Shift-lock accumulator starts at the layer's position at the press.
    freeX = pressTransform.x;
    freeY = pressTransform.y;
    pressed = true;
    return true;
}

bool qtLayerTransformTool::scaleStep(DocumentLayer* layer, QPoint pos, Point2f pivot)
{
    // The ratio of the pointer's distances from the pivot handle, in widget space. Example: the
    // last position is 50 px away and this one 60 px, so h = 1.2, and a scale of 2 becomes 2.4.
    const double before = distance(QPointF(lastPos), pivotHandle);
    const double after = distance(QPointF(pos), pivotHandle);
    const double h = after / before;
    // On the pivot itself the ratio is 0, infinite or undefined; such a step would store a scale of
    // 0 or NaN and make the layer's matrix singular for good.
    if (!(before > 0.0) || !(after > 0.0) || !std::isfinite(h))
        return false;

    const LayerTransform t = currentTransform(layer);
    // Only the grabbed axes are multiplied; scaleZ is kept.
    const Vec3 scale{scalingX ? float(t.scaleX * h) : t.scaleX, scalingY ? float(t.scaleY * h) : t.scaleY, t.scaleZ};
    if (!usableScale(scale.x) || !usableScale(scale.y))
        return false;
    // Gathered from the layer's children. Each is compensated after the layer itself has been
    // scaled.
    const TWArray<DocumentLayer*> descendants = descendantLayers(layer->children);
    layer->scaleAboutPoint(scale, Vec3{pivot.x, pivot.y, 0.0f});

    const MatrixOld moved = layerMatrix(layer);
    const LayerTransform lt = currentTransform(layer);
    // The growth of this step: h = 1.2 gives c = 0.2.
    const float c = float(h - 1.0);
    for (int i = 0; i < descendants.count(); ++i) {
        DocumentLayer* d = *descendants.at(i);
        const std::optional<Vec3> fixed = fixedPointIn(d, moved, pivot);
        if (!fixed)
            continue;
        const LayerTransform dt = currentTransform(d);
        Vec3 s;
        if (scalingX && scalingY) {
            // A corner drag scales descendants uniformly, on all three axes, by the same ratio.
            s = Vec3{float(dt.scaleX * h), float(dt.scaleY * h), float(dt.scaleZ * h)};
        } else {
            // A one-axis drag splits the growth between the child's own axes by their angle to the
            // parent. Example: a child turned 90° with scalingX and h = 1.2 gets share 0, so its
            // scaleY grows by 1.2, since that axis lies along the parent's x. At 45° both axes get
            // 1.1.
            const float share = sameAxisShare(lt.rotation - dt.rotation);
            const float along = 1.0f + c * share, across = 1.0f + c * (1.0f - share);
            s = scalingX ? Vec3{dt.scaleX * along, dt.scaleY * across, dt.scaleZ}
                         : Vec3{dt.scaleX * across, dt.scaleY * along, dt.scaleZ};
        }
        // A descendant whose scale would be unusable is skipped, but the step continues for the
        // others.
        if (!usableScale(s.x) || !usableScale(s.y) || !std::isfinite(s.z))
            continue;
        d->scaleAboutPoint(s, *fixed);
    }
    emit changedDrawing();
    return true;
}

void qtLayerTransformTool::rotateStep(QMouseEvent* event, DocumentLayer* layer, Point2f pivot)
{
    // The angle is taken between the press direction and the current direction about the pivot
    // handle, not from the last step. It is added to the press-time rotation to give an absolute
    // target r.
    const double ax = pressPos.x() - double(pivotHandle.x), ay = pressPos.y() - double(pivotHandle.y);
    const double bx = event->pos().x() - double(pivotHandle.x), by = event->pos().y() - double(pivotHandle.y);
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    const double u0x = ax / la, u0y = ay / la, u1x = bx / lb, u1y = by / lb;
    if (u0x == u1x && u0y == u1y)
        return;
    // Example: pressing right of the pivot at (1, 0) and moving below it to (0, 1), with widget y
    // pointing down, gives atan2 values of 0° and 90°, so delta = 90.
    double delta = (std::atan2(u1y, u1x) - std::atan2(u0y, u0x)) * kDegreesPerRadian;
    double r = pressTransform.rotation + delta;
    if (event->modifiers() == Qt::ShiftModifier) {
        // 0.06666667 is about 1/15, so Shift snaps the absolute rotation to multiples of 15°. For
        // example, r = 37 gives round(2.47) = 2, so r = 30. delta is recomputed so descendants
        // follow the snapped angle.
        r = std::round(r * 0.06666667) * 15.0;
        delta = r - pressTransform.rotation;
    }
    // The layer is set to the absolute r, but descendants are turned only by how far this step
    // goes beyond the layer's current rotation. Example: a press rotation of 10, a current
    // rotation of 30 and a delta of 25 give epsilon = 25 - 20 = 5.
    const double epsilon = delta - (double(currentTransform(layer).rotation) - pressTransform.rotation);
    if (!std::isfinite(epsilon))  // on the pivot the direction is undefined
        return;

    const TWArray<DocumentLayer*> descendants = descendantLayers(layer->children);
    layer->rotateAboutPoint(float(r), Vec3{pivot.x, pivot.y, 0.0f});
    const MatrixOld turned = layerMatrix(layer);
    for (int i = 0; i < descendants.count(); ++i) {
        DocumentLayer* d = *descendants.at(i);
        const std::optional<Vec3> fixed = fixedPointIn(d, turned, pivot);
        if (!fixed)
            continue;
        d->rotateAboutPoint(float(currentTransform(d).rotation + epsilon), *fixed);
    }
    emit changedDrawing();
}

void qtLayerTransformTool::moveStep(QMouseEvent* event, DocumentLayer* layer, const MatrixOld& view)
{
    MatrixOld toCanvas;
    // Pointer motion is converted to canvas units through the inverse view. A view that cannot be
    // inverted moves nothing.
    if (!invertAffine(view, &toCanvas))
        return;
    const Point2f from = mapAffine(toCanvas, float(lastPos.x()), float(lastPos.y()));
    const Point2f to = mapAffine(toCanvas, float(event->pos().x()), float(event->pos().y()));
    const float dx = to.x - from.x, dy = to.y - from.y;

    const LayerTransform t = currentTransform(layer);
    // The unlocked position accumulates every step, so it is not lost while an axis is locked.
    freeX += dx;
    freeY += dy;
    float x = freeX, y = freeY;
    if (event->modifiers() == Qt::ShiftModifier) {
        // One axis only, the one the drag has gone further along since the press.
        if (std::fabs(freeX - pressTransform.x) > std::fabs(freeY - pressTransform.y))
            y = pressTransform.y;
        else
            x = pressTransform.x;
    }
    layer->setPositionKey(Vec3{x, y, t.z});
    // The layer's shift in this step, measured from its position before the step, is added to each
    // descendant's key.
    const float shiftX = x - t.x, shiftY = y - t.y;
    const TWArray<DocumentLayer*> descendants = descendantLayers(layer->children);
    for (int i = 0; i < descendants.count(); ++i) {
        DocumentLayer* d = *descendants.at(i);
        // A transform key is set on each descendant first. Its position is then shifted in the
        // frame at currentFrame, and the descendant is skipped when that index is outside its
        // frames.
        d->setKey(KEY_TRANSFORM, true, -1, true);
        if (d->currentFrame < 0 || d->currentFrame >= d->frames.count())
            continue;
        LayerTransform& key = d->frames.at(d->currentFrame)->transform;
        key.x += shiftX;
        key.y += shiftY;
    }
    emit changedDrawing();
}

bool qtLayerTransformTool::toolMouseMoveEvent(QMouseEvent* event, Document* document, const MatrixOld& view)
{
    DocumentLayer* layer = document ? document->currentLayer() : nullptr;
    if (!layer)
        return false;
    if (pressed) {
        // The first move after a press, with or without a button: one undo step per gesture.
        document->transformLayerUndoable();
        pressed = false;
    }
    const Point2f pivot = layer->pivot();
    bool taken = false;
    bool advance = true;

    if (movingPivot) {
        // A point that cannot be mapped into layer space leaves the pivot where it is, but the
        // move still counts as taken.
        if (const std::optional<Point2f> p = widgetPointToLayer(view, layer, event->localPos())) {
            layer->customPivot = *p;
            layer->hasCustomPivot = true;
            emit changedDrawing();
        }
        taken = true;
    }
    if (scalingX || scalingY) {
        // A step skipped on the pivot keeps its base, so the scale follows the pointer once it
        // leaves; a drag that began on the pivot takes its base from the first position off it.
        advance = scaleStep(layer, event->pos(), pivot) || !(distance(QPointF(lastPos), pivotHandle) > 0.0);
        taken = true;
    }
    if (rotating) {
        rotateStep(event, layer, pivot);
        taken = true;
    }
    // Moving requires the left button alone; holding another button as well pauses the move
    // without ending it.
    if (moving && event->buttons() == Qt::LeftButton) {
        moveStep(event, layer, view);
        taken = true;
    }
    if (advance)
        lastPos = event->pos();
    if (taken)  // the layer and its descendants may have new keys and transforms
        announce(document, DocumentChange::all(CHANGE_LAYER | CHANGE_STRUCTURE));
    return taken;
}

bool qtLayerTransformTool::toolMouseReleaseEvent(QMouseEvent* event, Document* document, const MatrixOld& view)
{
    // Releases of other buttons, and of drags that never grabbed, are left to the canvas.
    if (event->button() != Qt::LeftButton || !leftDrag)
        return false;
    leftDrag = false;
    if (document && moving && event->pos() == pressPos)
        pickAndSelect(document, view, event->pos());  // a click selects, a drag moves
    // A drag that only moved the pivot emits no changedTransform.
    if (moving || rotating || scalingX || scalingY)
        emit changedTransform();
    moving = rotating = scalingX = scalingY = movingPivot = false;
    return false;
}

void qtLayerTransformTool::paintEvent(QPaintEvent*)
{
    // Nothing is drawn when the last updateOverlay found no usable frame.
    if (!overlayVisible)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    auto outline = [&](const TWArray<Point2f*>& points) {
        QPolygonF polygon;
        for (int i = 0; i < points.count(); ++i)
            polygon << QPointF((*points.at(i))->x, (*points.at(i))->y);
        painter.drawPolygon(polygon);
    };
    // The outlines and the stem are drawn first, so the filled circles sit on top of the lines.
    outline(imageCorners);
    outline(cornerHandles);
    painter.drawLine(QPointF(stemStart.x, stemStart.y), QPointF(rotationHandle.x, rotationHandle.y));
    painter.setBrush(handleBrush);
    for (int i = 0; i < drawnHandles.count(); ++i) {
        const Point2f* p = *drawnHandles.at(i);
        painter.drawEllipse(QPointF(p->x, p->y), handleRadius, handleRadius);
    }
}
