/*
 * Runs a canvas overlay tool that builds area selections and edits the pixels under them. Dragging
 * outside the selection draws a rectangle in document units, snapped to the render grid, which can
 * be added to or subtracted from the earlier polygons. Pressing inside lifts the covered pixels
 * into floatingPixels over a saved baseImage; each move restores baseImage and draws the floating
 * pixels at the new offset, and release pushes one undo step. dragMode holds the state: 0 while
 * drawing, 1 while moving, 2 when idle. The tool owns pendingLiftUndo until it is pushed, and
 * pendingFillUndo lets repeated colour fills share one step.
 */
#include "interface/canvas/areaselecttool.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "document/rendercontext.h"
#include "document/undocommands.h"
#include "document/undostack.h"
#include "interface/state/editorstate.h"

namespace {

// Affine 2-D map that reads only m0, m1, m4 and m5 for the linear part and m12, m13 for the
// translation.
Point2f mapPoint(const MatrixOld& m, Point2f p)
{
    return Point2f{m.m0 * p.x + m.m4 * p.y + m.m12, m.m1 * p.x + m.m5 * p.y + m.m13};
}

// Widget -> document, or nothing for a singular view or a point beyond any canvas.
bool documentPoint(const MatrixOld& view, QPointF pos, Point2f* out)
{
    MatrixOld inverse;
    if (!qtCanvasTool::invertAffine(view, &inverse))
        return false;
    const Point2f p = mapPoint(inverse, Point2f{float(pos.x()), float(pos.y())});
    if (!qtCanvasTool::usablePoint(p.x, p.y))
        return false;
    *out = p;
    return true;
}

// Built from the layer's transform at its current frame about its current centre; toLayerSpace and
// moveSelection invert it.
MatrixOld layerMatrixOf(DocumentLayer* layer)
{
    LayerTransform t;
    layer->transformAtFrame(&t, -1);
    return layerTransformMatrix(t, layer->currentCentre());
}

// A zero or negative frame rate gives 0 seconds instead of dividing by zero. For example, frame 12
// at 24 frames per second gives 0.5 seconds.
FrameTime shownTime(const Document* document)
{
    FrameTime t;
    t.frame = document->currentFrame;
    t.seconds = document->framesPerSecond > 0 ? float(document->currentFrame) / document->framesPerSecond : 0.0f;
    return t;
}

}  // namespace

qtAreaSelectTool::qtAreaSelectTool(QWidget* parent) : qtCanvasTool(parent)
{
    setStyleSheet("background-color: rgba(0,0,0,0);");
    // Any change to the selection ends fill coalescing, so the next colour change pushes a new
    // undo step.
    area.onChanged = [this]() {
        pendingFillUndo = nullptr;
        fillDocument_ = nullptr;
    };
    const int width = int(overlayLineWidth);
    antsPen = QPen(QColor(255, 255, 255, 220), width);
    antsShadowPen = QPen(QColor(70, 70, 70, 220), width);
    antsPen.setDashPattern({2.25, 2.25});
    antsShadowPen.setDashPattern({2.25, 2.25});
    // Every 200 ms antsTick advances the dash offsets, which makes the outline appear to march.
    antsTimer.setInterval(200);
    connect(&antsTimer, &ClockTimer::timeout, this, &qtAreaSelectTool::antsTick);
}

qtAreaSelectTool::~qtAreaSelectTool()
{
    // An unpushed lift command is owned by the tool, so it is deleted here.
    dropPendingLift();
}

void qtAreaSelectTool::dropPendingLift()
{
    delete pendingLiftUndo;
    pendingLiftUndo = nullptr;
}

void qtAreaSelectTool::setDocument(Document* document, const MatrixOld& view)
{
    // The unpushed lift snapshot and the fill command belong to the old document.
    if (document != document_) {
        dropPendingLift();
        pendingFillUndo = nullptr;
        fillDocument_ = nullptr;
        // A move in progress cannot go on in another document, so the tool goes idle.
        if (dragMode == 1)
            dragMode = 2;
    }
    document_ = document;
    // A null document keeps the last view matrix.
    if (document)
        viewMatrix = view;
}

// Modifiers must match exactly; Shift with Ctrl, for example, gives 0. These are the same
// combinations antsTick shows as the add and subtract hints.
int qtAreaSelectTool::modeForModifiers(Qt::KeyboardModifiers modifiers)
{
    if (modifiers == Qt::ShiftModifier)
        return 1;
    if (modifiers == (Qt::ShiftModifier | Qt::AltModifier))
        return 2;
    return 0;
}

float qtAreaSelectTool::snap(float v) const
{
    // Rounds to the nearest multiple of 1/g. With g = 0.5, 3.2 becomes round(1.6) / 0.5 = 4. A
    // grid scale that is not positive or not finite counts as 1.
    const double g = gridScale > 0 && std::isfinite(gridScale) ? gridScale : 1.0;
    return float(std::round(g * double(v)) / g);
}

void qtAreaSelectTool::renderSize(Document* document, int* w, int* h) const
{
    *w = document->pixelize ? document->pixWidth : document->width;
    *h = document->pixelize ? document->pixHeight : document->height;
}

FrameImageDataBitmap* qtAreaSelectTool::currentBitmap(Document* document)
{
    DocumentLayer* layer = document ? document->currentLayer() : nullptr;
    if (!layer)
        return nullptr;
    // Only an expanded bitmap frame in 8-bit RGBA qualifies, because lift, move and fill address
    // its data as 4 bytes per pixel.
    auto* bitmap = dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
    if (!bitmap || !bitmap->expand() || !bitmap->image || !bitmap->image->hasData() ||
        bitmap->image->getPixelFormat() != IntImage::INT_IMG_RGBA ||
        bitmap->image->getBitDepth() != IntImage::INT_IMG_8)
        return nullptr;
    return bitmap;
}

SelectionPolygons qtAreaSelectTool::toLayerSpace(const SelectionPolygons& polygons, DocumentLayer* layer)
{
    MatrixOld inverse;
    // A singular layer matrix gives no polygons at all. Polygons that fail usablePolygon after
    // mapping are dropped one by one.
    if (!invertAffine(layerMatrixOf(layer), &inverse))
        return {};
    SelectionPolygons out;
    out.reserve(polygons.size());
    for (const SelectionPolygon& poly : polygons) {
        SelectionPolygon mapped;
        mapped.reserve(poly.size());
        for (const Point2f& p : poly)
            mapped.push_back(mapPoint(inverse, p));
        if (selection::usablePolygon(mapped))
            out.push_back(std::move(mapped));
    }
    return out;
}

bool qtAreaSelectTool::renderLayerAlone(Document* document, IntImage& out) const
{
    DocumentLayer* layer = document->currentLayer();
    int w = 0, h = 0;
    renderSize(document, &w, &h);
    if (!layer || w <= 0 || h <= 0 || document->width <= 0 || document->height <= 0)
        return false;
    if (!out.init(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !out.hasData())
        return false;
    out.fill(ColorRGBAd{0, 0, 0, 0}, false);
    // The composition scales document pixels to the render size; so must the layer drawn alone.
    MatrixOld scale;
    // Example: a document 100 wide with a pixel width of 50 gives m0 = 0.5.
    scale.m0 = float(w) / float(document->width);
    scale.m5 = float(h) / float(document->height);
    layer->drawAtFrame(&out, layer->currentFrame, &scale);
    return true;
}

// ---- builders ----

void qtAreaSelectTool::selectionFromPixels(const std::vector<std::pair<int, int>>& pixels, int mode, float scale)
{
    SelectionPolygons polys = selection::polygonsFromPixels(pixels, scale);
    // In mode 0, combine runs even with no polygons. In the other modes an empty pixel set leaves
    // the area untouched.
    if (mode == 0)
        area.combine(polys, 0);
    else if (!polys.empty())
        area.combine(polys, mode);  // all at once, so holes stay holes
    update();
}

void qtAreaSelectTool::selectSameColor(Document* document, int x, int y, bool layerOnly, int mode, bool contiguous)
{
    if (!document)
        return;
    int w = 0, h = 0;
    renderSize(document, &w, &h);
    const double g = gridScale;
    // The document point is scaled to render pixels: with g = 0.5, x = 7 gives fx = 3.5 and pixel
    // 3.
    const double fx = double(x) * g, fy = double(y) * g;
    if (!(fx >= 0 && fy >= 0 && fx < w && fy < h))
        return;
    const int px = int(fx), py = int(fy);
    IntImage image;
    if (!image.init(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !image.hasData())
        return;
    // The colour is always picked from the composed frame. A fully transparent pick changes
    // nothing.
    document->renderFrame(&image, false, shownTime(document), nullptr);
    if (image.getWidth() != w || image.getHeight() != h)
        return;
    uint8_t c[4];
    image.getPixel8(px, py, c);
    if (c[3] == 0)
        return;
    // For a layer-only pick the image is replaced by the layer drawn alone, but c still holds the
    // colour from the composed frame.
    if (layerOnly && !renderLayerAlone(document, image))
        return;
    const uint8_t* data = image.data8();
    // Matches equal RGB with any non-zero alpha; alpha values are not compared with each other.
    auto matches = [&](int i, int j) {
        const uint8_t* q = data + image.sampleIndex(i, j);
        return q[3] != 0 && q[0] == c[0] && q[1] == c[1] && q[2] == c[2];
    };
    std::vector<std::pair<int, int>> pixels;
    if (contiguous) {
        if (matches(px, py)) {
            // Each byte of done is the complement of the picked colour, so a visited pixel never
            // matches again and the fill visits each pixel only once.
            const uint8_t done[4] = {uint8_t(~c[0]), uint8_t(~c[1]), uint8_t(~c[2]), uint8_t(~c[3])};
            std::vector<std::pair<int, int>> stack{{px, py}};
            // Depth-first flood over the four neighbours, using an explicit stack instead of
            // recursion.
            while (!stack.empty()) {
                const auto [i, j] = stack.back();
                stack.pop_back();
                pixels.emplace_back(i, j);
                image.setPixel8(i, j, done);
                if (j > 0 && matches(i, j - 1))
                    stack.emplace_back(i, j - 1);
                if (i + 1 < w && matches(i + 1, j))
                    stack.emplace_back(i + 1, j);
                if (j + 1 < h && matches(i, j + 1))
                    stack.emplace_back(i, j + 1);
                if (i > 0 && matches(i - 1, j))
                    stack.emplace_back(i - 1, j);
            }
        }
    } else {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (matches(i, j))
                    pixels.emplace_back(i, j);
    }
    // The picked colour becomes the paint colour, taken over without filling the selection.
    if (editorState)
        editorState->setPaintColor(TWRGBColor(float(c[0]), float(c[1]), float(c[2]), 255.0f),
                                   EditorState::ColorOrigin::Taken);
    // A scale of 1/g maps the render-pixel outlines back to document units.
    selectionFromPixels(pixels, mode, float(1.0 / g));
}

void qtAreaSelectTool::selectFilledPixels(Document* document, int mode)
{
    if (!document || !document->currentLayer())
        return;
    IntImage image;
    if (!renderLayerAlone(document, image))
        return;
    std::vector<std::pair<int, int>> pixels;
    const uint8_t* data = image.data8();
    for (int j = 0; j < image.getHeight(); ++j)
        for (int i = 0; i < image.getWidth(); ++i)
            if (data[image.sampleIndex(i, j) + 3] != 0)
                pixels.emplace_back(i, j);
    selectionFromPixels(pixels, mode, float(1.0 / gridScale));
}

void qtAreaSelectTool::invertSelection(Document* document)
{
    if (!document)
        return;
    int w = 0, h = 0;
    renderSize(document, &w, &h);
    if (w <= 0 || h <= 0)
        return;
    // The cell centres in selection units form a grid of spacing 1/g: one scanline pass over the
    // render grid tests the same points as contains would.
    const double g = gridScale;
    const double offset = g == 1.0 ? double(pixelCentreOffset) : 0.4999;
    // The mask is row-major over the whole render size, so pixel (i, j) sits at j × w + i.
    const std::vector<uint8_t> mask = selection::containsMask(area.polygons, w, h, offset, 0, 0, w, h, g);
    std::vector<std::pair<int, int>> pixels;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (!mask[size_t(j) * size_t(w) + size_t(i)])
                pixels.emplace_back(i, j);
    // Mode 0 with the cells outside the mask: the cells that were not selected become the
    // selection.
    selectionFromPixels(pixels, 0, float(1.0 / g));
}

// ---- pixel operations ----

void qtAreaSelectTool::liftSelection(Document* document, bool cut)
{
    // The outline as drawn, snapped; computed here so a lift without a paint event still snaps.
    SelectionPolygons snapped;
    // The snapped outline replaces both area.polygons and displayedPolygons. area.changed also
    // runs onChanged, which ends fill coalescing.
    for (const SelectionPolygon& poly : area.polygons) {
        SelectionPolygon s;
        s.reserve(poly.size());
        for (const Point2f& p : poly)
            s.push_back(Point2f{snap(p.x), snap(p.y)});
        snapped.push_back(std::move(s));
    }
    displayedPolygons = snapped;
    area.polygons = snapped;
    area.changed();
    const SelectionArea::Rect box = area.boundingRect();
    // liftOrigin is the snapped corner in document units; moveSelection measures the drag from it.
    liftOrigin = Point2f{box.x, box.y};
    // Nothing of an earlier lift may be pasted by the next move.
    floatingPixels.release();
    baseImage.release();
    FrameImageDataBitmap* bitmap = currentBitmap(document);
    // With no usable bitmap the images stay released, so later moves find no floating pixels and
    // leave the layer alone.
    if (!bitmap)
        return;
    DocumentLayer* layer = document->currentLayer();
    baseImage = *bitmap->image;
    SelectionArea local;
    local.polygons = toLayerSpace(area.polygons, layer);
    const SelectionArea::Rect q = local.boundingRect();
    // An empty box in layer space creates no undo command and lifts nothing.
    if (q.w == 0 || q.h == 0)
        return;
    dropPendingLift();
    // The lift command is made before the layer is overwritten below. The tool keeps it until
    // release, delete or a cut to a new layer pushes it.
    pendingLiftUndo = new UndoCommandDocumentLayerImage(document, layer);
    const int w = baseImage.getWidth(), h = baseImage.getHeight();
    floatingPixels.init(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    floatingPixels.fill(ColorRGBAd{0, 0, 0, 0}, false);
    const std::vector<uint8_t> mask = selection::containsMask(local.polygons, w, h, pixelCentreOffset, 0, 0, w, h);
    uint8_t* src = baseImage.data8();
    uint8_t* dst = floatingPixels.data8();
    // Mask entry k is pixel k, so its bytes start at 4 × k. Cutting zeroes only the alpha byte.
    for (size_t k = 0; k < mask.size(); ++k)
        if (mask[k]) {
            std::copy(src + 4 * k, src + 4 * k + 4, dst + 4 * k);
            if (cut)
                src[4 * k + 3] = 0;
        }
    {
        // In an edit, which stops whatever reads the document before the layer is written.
        DocumentEdit edit(document);
        *bitmap->image = baseImage;
        bitmap->updateBounds();
        if (cut)
            edit.note(DocumentChange::wholeLayer(layer, CHANGE_PIXELS));
    }
    // The lifted image's bounds are saved so that each move can restore them instead of rescanning
    // the layer.
    baseBounds_ = {bitmap->minX, bitmap->maxX, bitmap->minY, bitmap->maxY};
    floatingBounds_ = floatingPixels.opaqueBounds();
}

void qtAreaSelectTool::moveSelection(float dx, float dy, Document* document)
{
    // The outline moves by the unsnapped delta, but the image offset is taken from the snapped
    // box. Example at g = 1 with an identity layer matrix: liftOrigin (10, 10) and a box at (13.4,
    // 10) give ox = 3.
    for (SelectionPolygon& poly : area.polygons)
        for (Point2f& p : poly) {
            p.x += dx;
            p.y += dy;
        }
    area.changed();
    if (!area.hasArea())
        return;
    FrameImageDataBitmap* bitmap = currentBitmap(document);
    if (!bitmap || baseImage.getWidth() != bitmap->image->getWidth() ||
        baseImage.getHeight() != bitmap->image->getHeight() || !floatingPixels.hasData())
        return;
    MatrixOld inverse;
    if (!invertAffine(layerMatrixOf(document->currentLayer()), &inverse))
        return;
    const SelectionArea::Rect box = area.boundingRect();
    const Point2f a = mapPoint(inverse, liftOrigin);
    const Point2f b = mapPoint(inverse, Point2f{snap(box.x), snap(box.y)});
    const double ox = double(b.x) - double(a.x), oy = double(b.y) - double(a.y);
    // Back to the image as lifted, whose bounds are known; the lifted pixels, drawn over it,
    // can only widen them, and only inside their own rectangle.
    bitmap->image->assign(baseImage);
    bitmap->minX = baseBounds_[0];
    bitmap->maxX = baseBounds_[1];
    bitmap->minY = baseBounds_[2];
    bitmap->maxY = baseBounds_[3];
    // Non-finite or very large offsets skip the redraw, which keeps the int casts in range. The
    // layer then shows the image as lifted.
    if (std::isfinite(ox) && std::isfinite(oy) && std::fabs(ox) < 1e8 && std::fabs(oy) < 1e8) {
        bitmap->image->drawImage(floatingPixels, int(ox), int(oy), BLEND_NORMAL);
        const IntRect& f = floatingBounds_;
        if (f.width > 0 && f.height > 0)
            bitmap->updateBoundsInRect(int(ox) + f.x, int(oy) + f.y, int(ox) + f.x + f.width - 1,
                                       int(oy) + f.y + f.height - 1, false);
    }
    announce(document, DocumentChange::wholeLayer(document->currentLayer(), CHANGE_PIXELS));
    emit changedDrawing();
}

bool qtAreaSelectTool::fillPendingValid(Document* document) const
{
    // Only while the fill is still the newest step of that document's history: after an undo, a
    // redo elsewhere or in another document a new step is needed.
    return pendingFillUndo && fillDocument_ == document && document->undoStack.undoList.count() > 0 &&
           document->undoStack.undoList.last() == pendingFillUndo && document->undoStack.redoList.count() == 0;
}

void qtAreaSelectTool::fillSelection(Document* document, int r, int g, int b)
{
    if (!area.hasArea())
        return;  // nothing to fill: push nothing, keep the redo history
    FrameImageDataBitmap* bitmap = currentBitmap(document);
    if (!bitmap)
        return;
    DocumentLayer* layer = document->currentLayer();
    SelectionArea local;
    local.polygons = toLayerSpace(area.polygons, layer);
    const SelectionArea::Rect q = local.boundingRect();
    // A new step is pushed before any pixel changes; later colour changes fill again into this
    // same step.
    if (!fillPendingValid(document)) {
        auto* command = new UndoCommandDocumentLayerImage(document, layer);
        DocumentEdit(document).push(command);
        pendingFillUndo = command;
        fillDocument_ = document;
    }
    {
        // In an edit, which stops whatever reads the document before the layer is written (a
        // colour drag fills again into the first fill's undo step, outside any other edit).
        DocumentEdit edit(document);
        IntImage& image = *bitmap->image;
        const int w = image.getWidth(), h = image.getHeight();
        // Truncation toward zero needs one extra pixel on the right and bottom. Example: q.x = 2.6
        // with q.w = 3 gives columns 2 to 5.
        const int x0 = std::max(0, int(q.x)), y0 = std::max(0, int(q.y));
        const int x1 = std::min(int(q.x + q.w + 1), w), y1 = std::min(int(q.y + q.h + 1), h);
        const std::vector<uint8_t> mask =
            selection::containsMask(local.polygons, w, h, pixelCentreOffset, x0, y0, x1, y1);
        // Each channel is clamped to 0..255, and the fill is always fully opaque.
        const uint8_t colour[4] = {uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)),
                                   uint8_t(std::clamp(b, 0, 255)), 255};
        uint8_t* data = image.data8();
        // The mask is indexed over the whole image, as in liftSelection.
        for (size_t k = 0; k < mask.size(); ++k)
            if (mask[k])
                std::copy(colour, colour + 4, data + 4 * k);
        bitmap->updateBounds();
        edit.note(DocumentChange::wholeLayer(layer, CHANGE_PIXELS));
    }
    emit changedDrawing();
    update();
}

DocumentLayer* qtAreaSelectTool::newLayerFromSelection(Document* document, bool cut)
{
    DocumentLayer* source = document ? document->currentLayer() : nullptr;
    if (!source)
        return nullptr;
    // A copy also lifts, but only a cut pushes the lift command below.
    liftSelection(document, cut);
    if (!currentBitmap(document) || !floatingPixels.hasData())
        return nullptr;
    // The layer is cloned with false, and its settings are then copied from the source one by one.
    DocumentLayer* layer = source->clone(false);
    if (!layer)
        return nullptr;
    layer->appendEffectClones(source);
    layer->parentMasked = source->parentMasked;
    layer->fxToChildren = source->fxToChildren;
    layer->collapsed = source->collapsed;
    layer->opacity = source->opacity;
    layer->reference = source->reference;
    layer->tweening = source->tweening;
    layer->blendMode = source->blendMode;
    layer->currentFrame = source->currentFrame;
    layer->perFrameImages = source->perFrameImages;
    layer->hasCustomPivot = source->hasCustomPivot;
    layer->customPivot = source->customPivot;
    LayerTransform transform;
    source->transformAtFrame(&transform, -1);
    const TWString path = document->pathString(source);
    DocumentEdit edit(document);
    bool inserted = false;
    {
        // The insertion and, for a cut, the lift command are pushed inside this inner edit opened
        // with true.
        DocumentEdit group(document, true);
        inserted = document->insertLayerUndoable(layer, path);
        if (inserted && cut && pendingLiftUndo) {
            group.push(pendingLiftUndo);
            pendingLiftUndo = nullptr;
        }
    }
    if (!inserted)
        return nullptr;
    // Frame 0 gets the full-size floating image, so the pixels keep the positions they had in the
    // source.
    if (layer->frames.count() > 0) {
        if (auto* bitmap = dynamic_cast<FrameImageDataBitmap*>(layer->frames.at(0)->image)) {
            if (bitmap->expand() && bitmap->image) {
                *bitmap->image = floatingPixels;
                bitmap->updateBounds();
            }
        }
    }
    // A transform key at frame 0 holds the source's current transform, so the new layer lines up
    // with the source.
    layer->setKey(KEY_TRANSFORM, true, 0, true);
    layer->setTransformKey(transform, 0);
    edit.note(DocumentChange::wholeLayer(layer, CHANGE_PIXELS | CHANGE_LAYER | CHANGE_STRUCTURE));
    emit changedLayers();
    return layer;
}

// ---- events ----

bool qtAreaSelectTool::toolMousePressEvent(QMouseEvent* event, Document* document, const MatrixOld& view)
{
    Point2f p;
    const bool havePoint = documentPoint(view, event->localPos(), &p);
    if (event->button() == Qt::RightButton) {
        // Off the canvas the menu gets (-1, -1); the colour picks then return early, because the
        // point is negative.
        showContextMenu(document, event->localPos(), havePoint ? p : Point2f{-1, -1});
        return true;
    }
    if (!havePoint)
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // No modifier lifts with a cut and moves the pixels. Shift lifts a copy and leaves the
    // originals. Other modifiers start nothing.
    if (area.contains(p)) {
        if (mods == Qt::ShiftModifier || mods == Qt::NoModifier) {
            preMoveSelection = area.polygons;
            liftSelection(document, mods == Qt::NoModifier);
            dragMode = 1;
        }
    } else {
        dragMode = 0;
        // The earlier selection is kept as a base only for add or subtract; otherwise the new
        // rectangle replaces it.
        basePolygons = modeForModifiers(mods) != 0 ? area.polygons : SelectionPolygons{};
        dragStart = Point2f{snap(p.x), snap(p.y)};
    }
    lastMousePos = event->localPos();
    update();
    return true;
}

bool qtAreaSelectTool::toolMouseMoveEvent(QMouseEvent* event, Document* document, const MatrixOld& view)
{
    Point2f p, last;
    const bool ok = documentPoint(view, event->localPos(), &p) && documentPoint(view, lastMousePos, &last);
    lastMousePos = event->localPos();
    if (addHint || subtractHint)
        update();
    // After release the tool ignores moves and reports them as not handled.
    if (dragMode == 2)
        return false;
    if (!ok)
        return true;
    if (dragMode == 1) {
        moveSelection(p.x - last.x, p.y - last.y, document);
        update();
        return true;
    }
    const Point2f c{snap(p.x), snap(p.y)};
    SelectionPolygon shape;
    // A rectangle with zero width or height stays empty, so no degenerate polygon is stored.
    if (c.x != dragStart.x && c.y != dragStart.y)
        shape = {dragStart, Point2f{c.x, dragStart.y}, c, Point2f{dragStart.x, c.y}};
    // Each move rebuilds from the base, so the preview rectangle replaces the last one instead of
    // piling up. The modifiers are read again on each move.
    if (!basePolygons.empty()) {
        area.polygons = basePolygons;
        area.changed();
        const int mode = modeForModifiers(event->modifiers());
        if (!shape.empty() && mode != 0)
            area.combine({shape}, mode);
    } else {
        area.setPolygon(shape);
    }
    update();
    return true;
}

bool qtAreaSelectTool::toolMouseReleaseEvent(QMouseEvent* event, Document* document, const MatrixOld& view)
{
    if (dragMode == 1 && document) {
        auto stored = std::make_shared<SelectionPolygons>(preMoveSelection);
        // Swapping is its own inverse, so the same lambda serves as undo and redo. The third
        // lambda clears the stored copy.
        auto exchange = [this, stored]() {
            std::swap(area.polygons, *stored);
            area.changed();
            update();
            return true;
        };
        UndoCommand* selectionCommand = new UndoCommandLambda(exchange, exchange, [stored]() { stored->clear(); });
        UndoCommand* command = selectionCommand;
        // The lift command and the outline change are combined so that one undo restores both the
        // pixels and the outline.
        if (pendingLiftUndo) {
            auto* combined = new URcombinedCommands;
            combined->children.append(pendingLiftUndo);
            combined->children.append(selectionCommand);
            pendingLiftUndo = nullptr;
            command = combined;
        }
        DocumentEdit(document).push(command);
    }
    // The last move is applied before the tool goes idle.
    const bool result = toolMouseMoveEvent(event, document, view);
    dragMode = 2;
    return result;
}

bool qtAreaSelectTool::toolMouseDoubleClickEvent(QMouseEvent* event, Document* document, const MatrixOld& view)
{
    Point2f p;
    if (document && documentPoint(view, event->localPos(), &p))
        selectSameColor(document, int(p.x), int(p.y), false, modeForModifiers(event->modifiers()), true);
    return true;
}

void qtAreaSelectTool::updateOverlay(Document* document, const MatrixOld& view)
{
    if (!document)
        return;
    viewMatrix = view;
    // Example: width 200 with a pixel width of 50 gives 0.25. Without pixelization the scale is 1.
    gridScale = document->pixelize && document->width > 0 && document->pixWidth > 0
                    ? double(document->pixWidth) / double(document->width)
                    : 1.0;
}

void qtAreaSelectTool::colorChanged(Document* document, const TWRGBColor* color, qtToolManager*)
{
    if (!color)
        return;
    // fillSelection clamps the channels. The ants stay hidden while the colour changes and return
    // on the first tick with no mouse button held.
    fillSelection(document, int(color->r), int(color->g), int(color->b));
    antsVisible = false;
    repaintAnts();
}

bool qtAreaSelectTool::deletePressed(Document* document)
{
    if (area.hasArea() && document) {
        liftSelection(document, true);
        // Delete pushes the lift command at once, so the cut becomes its own undo step.
        if (pendingLiftUndo) {
            DocumentEdit(document).push(pendingLiftUndo);
            pendingLiftUndo = nullptr;
        }
        emit changedDrawing();
        update();
    }
    return true;
}

void qtAreaSelectTool::documentClosing(Document* document)
{
    // Closing the document that holds the pending fill also resets the tool.
    if (document == document_ || document == fillDocument_)
        setDocument(nullptr, MatrixOld());
}

void qtAreaSelectTool::activateTool(Document*)
{
    antsTimer.start();
}

void qtAreaSelectTool::deactivateTool()
{
    // Deactivating the tool clears the selection.
    area.setPolygon({});
    antsTimer.stop();
    update();
}

QMenu* qtAreaSelectTool::showContextMenu(Document* document, QPointF widgetPos, Point2f p)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet("QWidget{background-color:#515151;}"
                        "QMenu::item::selected {background-color: #4F9CCC;}"
                        "QMenu::item::disabled {color: #222222; }");
    const bool has = area.hasArea();
    // Each action's shortcut is cleared. The lambdas capture the document pointer and the picked
    // point at the time the menu opens.
    auto add = [&](const QString& text, bool enabled, std::function<void()> fn) {
        QAction* action = menu->addAction(text);
        action->setShortcut(QKeySequence());
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [fn]() { fn(); });
    };
    const int x = int(p.x), y = int(p.y);
    add(tr("Cut selection to new layer"), has, [this, document]() { newLayerFromSelection(document, true); });
    add(tr("Copy selection to new layer"), has, [this, document]() { newLayerFromSelection(document, false); });
    add(tr("Delete selection"), has, [this, document]() { deletePressed(document); });
    // Menu picks are not contiguous, and they read the modifiers when triggered rather than when
    // the menu opened.
    add(tr("Select same color in document"), true, [this, document, x, y]() {
        selectSameColor(document, x, y, false, modeForModifiers(QApplication::keyboardModifiers()), false);
    });
    add(tr("Select same color in layer"), true, [this, document, x, y]() {
        selectSameColor(document, x, y, true, modeForModifiers(QApplication::keyboardModifiers()), false);
    });
    add(tr("Select filled pixels of layer"), true,
        [this, document]() { selectFilledPixels(document, modeForModifiers(QApplication::keyboardModifiers())); });
    add(tr("Invert selection"), true, [this, document]() { invertSelection(document); });
    menu->popup(mapToGlobal(widgetPos.toPoint()));
    return menu;
}

// ---- marching ants ----

QRect qtAreaSelectTool::antsBounds() const
{
    const SelectionArea::Rect box = area.boundingRect();
    if (box.w == 0 && box.h == 0 && !area.hasArea())
        return QRect();
    const Point2f corners[4] = {
        {box.x, box.y}, {box.x + box.w, box.y}, {box.x, box.y + box.h}, {box.x + box.w, box.y + box.h}};
    QRectF r;
    for (const Point2f& c : corners) {
        const Point2f s{snap(c.x), snap(c.y)};
        const Point2f w = mapPoint(viewMatrix, s);
        // A corner that cannot be mapped makes the whole widget dirty.
        if (!usablePoint(w.x, w.y))
            return rect();
        r = r.isNull() ? QRectF(QPointF(w.x, w.y), QSizeF(0, 0)) : r.united(QRectF(QPointF(w.x, w.y), QSizeF(0, 0)));
        // A tiny size keeps a single-point rectangle from being null. The final 3-pixel margin
        // makes room for the pen width.
        r |= QRectF(QPointF(w.x, w.y), QSizeF(0.0001, 0.0001));
    }
    return r.toAlignedRect().adjusted(-3, -3, 3, 3).intersected(rect());
}

void qtAreaSelectTool::repaintAnts()
{
    const QRect now = antsBounds();
    // Uniting the old and new rectangles also repaints where the ants and hint were drawn before,
    // so they are erased.
    QRect dirty = now.united(antsRect_);
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    // The rectangle spans 16 pixels from the cursor plus 2, starting 14 above it, which covers the
    // hint lines that paintEvent draws.
    const QRect hint(cursor.x() + 2, cursor.y() - 14, 16, 16);
    if (addHint || subtractHint)
        dirty = dirty.united(hint);
    dirty = dirty.united(hintRect_);
    hintRect_ = (addHint || subtractHint) ? hint : QRect();
    antsRect_ = now;
    if (!dirty.isEmpty())
        update(dirty);
}

void qtAreaSelectTool::antsTick()
{
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    // These hints match modeForModifiers exactly: Shift for mode 1, Shift with Alt for mode 2.
    addHint = mods == Qt::ShiftModifier;
    subtractHint = mods == (Qt::ShiftModifier | Qt::AltModifier);
    if (!antsVisible && QApplication::mouseButtons() == Qt::NoButton)
        antsVisible = true;
    antsPen.setDashOffset(antsPen.dashOffset() + 1);
    // The shadow pen runs 4 units ahead of the white pen, so the dark and light dashes alternate.
    antsShadowPen.setDashOffset(antsPen.dashOffset() + 4);
    repaintAnts();
}

void qtAreaSelectTool::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (addHint || subtractHint) {
        const QPoint c = mapFromGlobal(QCursor::pos());
        const int cx = c.x(), cy = c.y();
        for (int pass = 0; pass < 2; ++pass) {
            painter.setPen(pass == 0 ? QPen(Qt::white, 3) : QPen(Qt::black, 1));
            painter.drawLine(cx + 6, cy - 6, cx + 14, cy - 6);
            if (addHint)
                painter.drawLine(cx + 10, cy - 10, cx + 10, cy - 2);
        }
    }
    if (area.hasArea() && antsVisible) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        // displayedPolygons is rebuilt from the snapped points, including polygons that are then
        // skipped.
        displayedPolygons.clear();
        for (const SelectionPolygon& poly : area.polygons) {
            SelectionPolygon snapped;
            snapped.reserve(poly.size());
            QPolygonF shape;
            bool usable = true;
            for (const Point2f& p : poly) {
                const Point2f s{snap(p.x), snap(p.y)};
                snapped.push_back(s);
                const Point2f w = mapPoint(viewMatrix, s);
                usable = usable && usablePoint(w.x, w.y);
                shape << QPointF(w.x, w.y);
            }
            displayedPolygons.push_back(std::move(snapped));
            // Polygons with fewer than 3 points, or with any unmappable point, are recorded but
            // not drawn.
            if (poly.size() < 3 || !usable)
                continue;
            painter.setPen(antsShadowPen);
            painter.drawPolygon(shape);
            painter.setPen(antsPen);
            painter.drawPolygon(shape);
        }
    }
}
