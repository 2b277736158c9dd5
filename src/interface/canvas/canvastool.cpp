/*
 * Implements the shared base of the canvas tools: the default event handlers, the paint colour and
 * tiling mode read from the editor state, and the geometry that moves points between layer and
 * widget coordinates. A widget point reaches layer space through the inverse of view × layer
 * matrix (invertAffine, then widgetPointToLayer). hitTestLayer compares that point with the
 * layer's content or origin/size rectangle. pickLayer builds on hitTestLayer to choose which layer
 * lies under the cursor, and layerOutline and groupContentBounds use the same matrices to give
 * rectangles.
 */
#include "interface/canvas/canvastool.h"

#include <algorithm>
#include <cmath>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "document/layertree.h"
#include "interface/state/editorstate.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Mapped coordinates beyond this are treated as no point: no layer or canvas is that large, and
// the value must stay far inside the int range before anyone truncates it to a pixel index.
constexpr double kMaxCoordinate = 1.0e8;

}  // namespace

qtCanvasTool::qtCanvasTool(QWidget* parent) : QWidget(parent) {}

qtCanvasTool::~qtCanvasTool() = default;

// Without an editor state the tool falls back to a default-constructed colour, and tilingMode
// below falls back to 0.
TWRGBColor qtCanvasTool::paintColor() const
{
    return editorState ? editorState->paintColor() : TWRGBColor();
}

int qtCanvasTool::tilingMode() const
{
    return editorState ? editorState->tilingMode() : 0;
}

// The defaults do nothing, and every bool handler reports false, so a tool that overrides none of
// them reacts to nothing.
void qtCanvasTool::setDocument(Document*, const MatrixOld&) {}
void qtCanvasTool::documentClosing(Document*) {}
void qtCanvasTool::currentLayerChanged(Document*, qtCanvasWindow*) {}
bool qtCanvasTool::toolWheelEvent(QWheelEvent*, Document*, const MatrixOld&)
{
    return false;
}
bool qtCanvasTool::toolMousePressEvent(QMouseEvent*, Document*, const MatrixOld&)
{
    return false;
}
bool qtCanvasTool::toolMouseDoubleClickEvent(QMouseEvent*, Document*, const MatrixOld&)
{
    return false;
}
bool qtCanvasTool::toolMouseReleaseEvent(QMouseEvent*, Document*, const MatrixOld&)
{
    return false;
}
bool qtCanvasTool::toolMouseMoveEvent(QMouseEvent*, Document*, const MatrixOld&)
{
    return false;
}
void qtCanvasTool::updateOverlay(Document*, const MatrixOld&) {}
void qtCanvasTool::colorChanged(Document*, const TWRGBColor*, qtToolManager*) {}
void qtCanvasTool::toolEnterEvent(QEvent*, Document*) {}
void qtCanvasTool::toolLeaveEvent(QEvent*, Document*) {}
bool qtCanvasTool::escapePressed()
{
    return false;
}
bool qtCanvasTool::deletePressed(Document*)
{
    return false;
}
void qtCanvasTool::activateTool(Document*) {}
void qtCanvasTool::deactivateTool() {}
void qtCanvasTool::increaseBrushSize() {}
void qtCanvasTool::decreaseBrushSize() {}

// ---- geometry ----

Point2f qtCanvasTool::mapAffine(const MatrixOld& m, float x, float y)
{
    // Column-major layout: m0/m1 is the x column, m4/m5 the y column, and m12/m13 the translation.
    // With m0 = m5 = 2, m12 = 10 and everything else 0, the point (1, 1) maps to (12, 2).
    return Point2f{m.m0 * x + m.m4 * y + m.m12, m.m1 * x + m.m5 * y + m.m13};
}

MatrixOld qtCanvasTool::layerMatrix(const DocumentLayer* layer)
{
    LayerTransform t;
    // Gives the layer's transform about its current centre as one matrix.
    layer->transformAtFrame(&t, -1);
    return layerTransformMatrix(t, layer->currentCentre());
}

bool qtCanvasTool::usablePoint(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < kMaxCoordinate && std::fabs(y) < kMaxCoordinate;
}

bool qtCanvasTool::invertAffine(const MatrixOld& m, MatrixOld* inverse)
{
    // The tools' matrices are 2-D affine (z is carried but never mixed into x and y), so the
    // 2 x 2 part and the translation are inverted in double precision.
    const double a = m.m0, b = m.m1, c = m.m4, d = m.m5, tx = m.m12, ty = m.m13;
    // A zero or non-finite determinant means the 2 × 2 part cannot be inverted, and the caller
    // gets false. For a uniform scale of 2 with tx = 10, det is 4, ia is 0.5 and itx is -5.
    const double det = a * d - b * c;
    if (!std::isfinite(det) || det == 0.0)
        return false;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    const double itx = -(tx * ia + ty * ic), ity = -(tx * ib + ty * id);
    // Each value must stay below float's largest magnitude (about 3.4e38), so the float casts
    // below never turn into infinity.
    for (double v : {ia, ib, ic, id, itx, ity})
        if (!std::isfinite(v) || std::fabs(v) > 3.0e38)
            return false;
    MatrixOld r;
    r.m0 = float(ia);
    r.m1 = float(ib);
    r.m4 = float(ic);
    r.m5 = float(id);
    r.m12 = float(itx);
    r.m13 = float(ity);
    // The z scale is inverted only when its reciprocal is finite; otherwise it is left at 1.
    r.m10 = m.m10 != 0.0f && std::isfinite(1.0f / m.m10) ? 1.0f / m.m10 : 1.0f;
    *inverse = r;
    return true;
}

MatrixOld qtCanvasTool::layerToWidgetMatrix(DocumentLayer* layer, const MatrixOld& view)
{
    if (!layer)
        return view;
    MatrixOld m = view;
    // Points pass through the layer's matrix first and then through the view, which puts layer
    // coordinates into widget coordinates. A null layer uses the view alone.
    m.multiply(layerMatrix(layer));  // the layer's matrix first, then the view
    return m;
}

Point2f qtCanvasTool::layerPointToWidget(const MatrixOld& view, DocumentLayer* layer, Point2f p)
{
    return mapAffine(layerToWidgetMatrix(layer, view), p.x, p.y);
}

std::optional<Point2f> qtCanvasTool::widgetPointToLayer(const MatrixOld& view, DocumentLayer* layer, QPointF p)
{
    MatrixOld inverse;
    if (!invertAffine(layerToWidgetMatrix(layer, view), &inverse))
        return std::nullopt;
    // The mapping is done in double and checked by usablePoint before the result is narrowed to
    // float.
    const double x = double(inverse.m0) * p.x() + double(inverse.m4) * p.y() + inverse.m12;
    const double y = double(inverse.m1) * p.x() + double(inverse.m5) * p.y() + inverse.m13;
    if (!usablePoint(x, y))
        return std::nullopt;
    return Point2f{float(x), float(y)};
}

TWArray<Point2f> qtCanvasTool::layerOutline(Document* document, const MatrixOld& view, bool withContent)
{
    // The output has four widget-space corners of the origin/size rectangle, plus four more for
    // the content rectangle when withContent is set. It stays empty when there is no current
    // layer.
    TWArray<Point2f> out;
    DocumentLayer* layer = document ? document->currentLayer() : nullptr;
    if (!layer)
        return out;
    const MatrixOld m = layerToWidgetMatrix(layer, view);
    const Vec3 o = layer->currentOrigin();
    const Vec3 s = layer->currentSize();
    auto corners = [&](float x0, float y0, float x1, float y1) {
        out.append(mapAffine(m, x0, y0));
        out.append(mapAffine(m, x1, y0));
        out.append(mapAffine(m, x1, y1));
        out.append(mapAffine(m, x0, y1));
    };
    corners(o.x, o.y, s.x, s.y);
    if (withContent) {
        const Vec3 a = layer->currentContentStart();
        const Vec3 b = layer->currentContentEnd();
        corners(a.x, a.y, b.x, b.y);
    }
    return out;
}

bool qtCanvasTool::groupContentBounds(DocumentLayer* layer, float min[3], float max[3])
{
    if (!layer)
        return false;
    MatrixOld toLayer;
    if (!invertAffine(layerMatrix(layer), &toLayer))
        return false;
    bool any = false;
    // Every descendant's corners go through its own matrix and then through the inverse of the
    // group's matrix, so the bounds come out in the group's own layer coordinates. z is always
    // reported as 0.
    const TWArray<DocumentLayer*> all = descendantLayers(layer->children);
    for (int i = 0; i < all.count(); ++i) {
        DocumentLayer* d = *all.at(i);
        const Vec3 o = d->currentOrigin();
        const Vec3 s = d->currentSize();
        if (o.x == s.x && o.y == s.y && o.z == s.z)
            continue;  // no image rectangle of its own (a group)
        const MatrixOld own = layerMatrix(d);
        const float cx[4] = {o.x, s.x, s.x, o.x};
        const float cy[4] = {o.y, o.y, s.y, s.y};
        for (int k = 0; k < 4; ++k) {
            const Point2f c = mapAffine(own, cx[k], cy[k]);
            const Point2f p = mapAffine(toLayer, c.x, c.y);
            if (!usablePoint(p.x, p.y))
                return false;  // a near-singular group: its bounds would be meaningless
            if (!any) {
                min[0] = max[0] = p.x;
                min[1] = max[1] = p.y;
                min[2] = max[2] = 0.0f;
                any = true;
            } else {
                min[0] = std::min(min[0], p.x);
                min[1] = std::min(min[1], p.y);
                max[0] = std::max(max[0], p.x);
                max[1] = std::max(max[1], p.y);
            }
        }
    }
    // Returns false when no descendant has a non-empty rectangle, in which case min and max stay
    // untouched.
    return any;
}

bool qtCanvasTool::hitTestLayer(float x, float y, Document* document, DocumentLayer* layer, const MatrixOld& view,
                                bool* opaque, bool recurse)
{
    if (!layer)
        return false;
    if (opaque)
        *opaque = false;
    const std::optional<Point2f> p = widgetPointToLayer(view, layer, QPointF(x, y));
    if (p) {
        const float lx = p->x, ly = p->y;
        const FrameImageData* content = layer->imageAt(-1);
        const bool bitmap = content && content->kind() == LAYER_KIND_BITMAP;
        bool inside = false;
        // The content rectangle decides the hit when the layer has content at the current frame;
        // otherwise the origin/size extent, measured from 0, does.
        if (layer->hasContentAtCurrentFrame()) {
            const Vec3 a = layer->currentContentStart();
            const Vec3 b = layer->currentContentEnd();
            // Example with a = 0 and b = 10: for a bitmap, lx = 9.5 is inside and lx = 10 is
            // outside; for a continuous layer, anything up to lx = 11 is inside.
            if (bitmap)  // the end is already one past the last pixel
                inside = a.x <= lx && lx < b.x && a.y <= ly && ly < b.y;
            else  // a continuous bound: the extra unit covers the last pixel it touches
                inside = a.x <= lx && lx <= b.x + 1 && a.y <= ly && ly <= b.y + 1;
        } else {
            const Vec3 o = layer->currentOrigin();
            const Vec3 s = layer->currentSize();
            const float w = s.x - o.x, h = s.y - o.y;
            if (w != 0.0f || h != 0.0f) {  // an empty rectangle (a group) is no target itself
                if (bitmap)
                    inside = 0.0f <= lx && lx < w && 0.0f <= ly && ly < h;
                else
                    inside = 0.0f <= lx && lx <= w + 1 && 0.0f <= ly && ly <= h + 1;
            }
        }
        if (inside) {
            // Opacity is sampled only on bitmap layers, from the alpha of the pixel at the
            // truncated position. A point outside the image leaves *opaque false while the hit
            // still counts.
            if (opaque && layer->layerKind() == LAYER_KIND_BITMAP) {
                FrameImageDataBitmap* image = dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
                if (image && image->expand() && image->image && image->image->hasData()) {
                    const IntImage& img = *image->image;
                    if (lx >= 0.0f && ly >= 0.0f && lx < float(img.getWidth()) && ly < float(img.getHeight())) {
                        uint8_t px[4];
                        img.getPixel8(int(lx), int(ly), px);
                        *opaque = px[3] != 0;
                    }
                }
            }
            return true;
        }
    }
    // Children are tried only after the layer itself missed, and the first child that hits ends
    // the search.
    if (recurse) {
        for (int i = 0; i < layer->children.count(); ++i)
            if (hitTestLayer(x, y, document, *layer->children.at(i), view, opaque, true))
                return true;
    }
    return false;
}

DocumentLayer* qtCanvasTool::pickLayer(float x, float y, Document* document, const TWArray<DocumentLayer*>& layers,
                                       const MatrixOld& view, bool* opaque)
{
    // Opaque hits win: the first opaque hit in list order is returned at once. Otherwise the first
    // non-opaque hit is remembered and returned at the end, or null when nothing was hit.
    if (opaque)
        *opaque = false;
    if (document) {
        DocumentLayer* current = document->currentLayer();
        // A current group (not the master, with children, and an empty rectangle of its own) is
        // picked first whenever anything inside it is under the point. The recursive calls pass a
        // null document, so this shortcut applies only at the top level.
        if (current && current != &document->master && current->children.count() > 0) {
            const Vec3 o = current->currentOrigin();
            const Vec3 s = current->currentSize();
            if (o.x == s.x && o.y == s.y && o.z == s.z && hitTestLayer(x, y, document, current, view, nullptr, true))
                return current;
        }
    }
    const int frame = -1;
    DocumentLayer* remembered = nullptr;
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* layer = *layers.at(i);
        if (!layer || !layer->visibleAt(frame))
            continue;
        bool childOpaque = false;
        // A layer's children are searched before the layer itself, so an opaque child beats its
        // non-opaque parent.
        DocumentLayer* child = pickLayer(x, y, nullptr, layer->children, view, &childOpaque);
        if (child && childOpaque) {
            if (opaque)
                *opaque = true;
            return child;
        }
        if (child && !remembered)
            remembered = child;
        bool own = false;
        // Without recursion here, since the children were already searched above.
        if (hitTestLayer(x, y, document, layer, view, &own, false)) {
            if (own) {
                if (opaque)
                    *opaque = true;
                return layer;
            }
            if (!remembered)
                remembered = layer;
        }
    }
    return remembered;
}

void qtCanvasTool::announce(Document* document, const DocumentChange& change)
{
    // With a null document the change is dropped.
    if (document)
        document->noteChange(change);
}
