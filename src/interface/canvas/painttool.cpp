/*
 * Paints into bitmap layers. PaintBrushBasic maps canvas points into a layer's image space and
 * draws strokes, dabs or flood fills, reporting the rectangle it may have touched. qtPaintTool
 * turns mouse events into freehand segments (from the previous point to the current one), straight
 * lines (a right press anchors one that the next press paints) and fills, repeating each across
 * tile copies when tiling is on. A painting press opens an undo step, paint goes into the current
 * bitmap layer, and the release finishes the change. With no painting button held, the same path
 * paints into a private copy of the layer instead, restored incrementally between moves and
 * announced through previewChanged, so the canvas can show the result without touching the
 * document.
 */
#include "interface/canvas/painttool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/layertransform.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// No more tile copies than this on either axis: a brush many documents wide covers them all.
constexpr int kMaxTileCopies = 64;

// A channel 0..255 as 0..1; out-of-range input (HSV input is not clamped) and NaN are clamped.
double channelUnit(float c)
{
    // `!(c > 0)` catches NaN as well as negative values. Example: 127.9 truncates to 127, which
    // gives 0.498.
    if (!(c > 0.0f))
        return 0.0;
    if (c >= 255.0f)
        return 1.0;
    return double(int(c)) / 255.0;
}

ColorRGBAd brushColour(const TWRGBColor& c)
{
    return ColorRGBAd{channelUnit(c.r), channelUnit(c.g), channelUnit(c.b), channelUnit(c.a)};
}

Point2f mapPaintPoint(const MatrixOld* m, Point2f p)
{
    // A null matrix means canvas and image coincide, so the point is used unchanged.
    if (!m)
        return p;
    return Point2f{m->m0 * p.x + m->m4 * p.y + m->m12, m->m1 * p.x + m->m5 * p.y + m->m13};
}

bool isIdentity2D(const MatrixOld& m)
{
    // The comparison is exact; only a true identity lets callers skip the inversion.
    return m.m0 == 1.0f && m.m1 == 0.0f && m.m4 == 0.0f && m.m5 == 1.0f && m.m12 == 0.0f && m.m13 == 0.0f;
}

int floorInt(float v)
{
    return int(std::floor(v));
}

bool isRgba8(const IntImage& img)
{
    return img.hasData() && img.getPixelFormat() == IntImage::INT_IMG_RGBA && img.getBitDepth() == IntImage::INT_IMG_8;
}

}  // namespace

// ---- PaintBrushBasic ----

float PaintBrushBasic::imageRadius(const MatrixOld* toImage) const
{
    float r = width;
    if (toImage)
        r *= std::sqrt(toImage->m4 * toImage->m4 + toImage->m5 * toImage->m5);
    return std::isfinite(r) && r > 0.0f && r < 1.0e7f ? r : 0.0f;
}

void PaintBrushBasic::floodFill(IntImage* image, Point2f point, const MatrixOld* toImage, IntRect* changed)
{
    *changed = IntRect{};
    const Point2f p = mapPaintPoint(toImage, point);
    if (!image || !qtCanvasTool::usablePoint(p.x, p.y))
        return;
    // Flooring picks the pixel that contains the point. For example, (3.7, -0.2) becomes (3, -1).
    image->floodFill(floorInt(p.x), floorInt(p.y), brushColour(color), changed);
}

void PaintBrushBasic::drawStroke(IntImage* image, const TWArray<Point2f>& points, const MatrixOld* toImage)
{
    if (!image || points.count() == 0)
        return;
    std::vector<Vec3> v;
    v.reserve(size_t(points.count()) + 1);
    for (int i = 0; i < points.count(); ++i) {
        const Point2f p = mapPaintPoint(toImage, *points.at(i));
        // One unusable point abandons the whole stroke, not just that point.
        if (!qtCanvasTool::usablePoint(p.x, p.y))
            return;
        v.push_back(Vec3{p.x, p.y, 0.0f});
    }
    if (v.size() == 1)
        v.push_back(v.front());  // one point: one dab
    IntImage::drawPolyline(image, v, brushColour(color), imageRadius(toImage), op);
}

bool PaintBrushBasic::strokeRect(const TWArray<Point2f>& points, const MatrixOld* toImage, int rect[4],
                                 bool* mayClear) const
{
    if (points.count() == 0)
        return false;
    // The first point seeds the bounds; later points widen them.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < points.count(); ++i) {
        const Point2f p = mapPaintPoint(toImage, *points.at(i));
        if (!qtCanvasTool::usablePoint(p.x, p.y))
            return false;
        x0 = i ? std::min(x0, p.x) : p.x;
        y0 = i ? std::min(y0, p.y) : p.y;
        x1 = i ? std::max(x1, p.x) : p.x;
        y1 = i ? std::max(y1, p.y) : p.y;
    }
    // The rasteriser floors the points and rounds the capsule's edges: two pixels of slack.
    const int r = int(std::ceil(imageRadius(toImage))) + 2;
    // Example: a radius of 3.2 gives r = 4 + 2 = 6, so a single point at (10.5, 20.9) yields the
    // inclusive rectangle (4, 14)–(16, 26).
    rect[0] = floorInt(x0) - r;
    rect[1] = floorInt(y0) - r;
    rect[2] = floorInt(x1) + r;
    rect[3] = floorInt(y1) + r;
    *mayClear = op == PAINT_BRUSH_ERASE || (op == PAINT_BRUSH_PAINT && channelUnit(color.a) == 0.0);
    return true;
}

// ---- qtPaintTool ----

qtPaintTool::qtPaintTool(QWidget* parent) : qtCanvasTool(parent)
{
    cursorPreview = new QLabel(this);
    // The label follows the pointer but lets mouse events through to the tool beneath it.
    cursorPreview->setAttribute(Qt::WA_TransparentForMouseEvents);
    cursorPreview->move(0, 0);
    cursorPreview->hide();
    brush.width = defaultSize;
    setBrushSize(defaultSize);
    setStyleSheet("background-color: rgba(0,0,0,0);");
}

qtPaintTool::~qtPaintTool()
{
    // Nobody may hear from a tool that is half destroyed; the canvas that showed the preview
    // goes first (it owns the tools).
    disconnect();
    releasePreview();
    emit changedDrawing();
}

void qtPaintTool::setMode(int newMode)
{
    mode = newMode;
    // Mask painting recolours and erase mode erases; every other mode paints.
    brush.op = mode == PAINT_MODE_MASK_PAINT ? PAINT_BRUSH_RECOLOR
               : mode == PAINT_MODE_ERASE    ? PAINT_BRUSH_ERASE
                                             : PAINT_BRUSH_PAINT;
    // The preview's shape depends on the mode: an icon, a crosshair or a circle.
    setBrushSize(brush.width);
}

void qtPaintTool::setBrushSize(float x)
{
    // NaN or infinity falls back to the default size; everything else is clamped to the allowed
    // range.
    brush.width = std::isfinite(x) ? std::clamp(x, minSize, maxSize) : defaultSize;
    rebuildCursorPreview();
}

void qtPaintTool::rebuildCursorPreview()
{
    if (mode == PAINT_MODE_FILL) {
        QPixmap icon(":/img/button_fill_icon.png");
        // The icon is drawn at a device pixel ratio of 2, and the label is sized to half the
        // pixmap's pixel size to match.
        icon.setDevicePixelRatio(2.0);
        cursorPreview->setPixmap(icon);
        cursorPreview->resize(icon.width() / 2, icon.height() / 2);
        return;
    }
    QPen pen(highlightColor);
    pen.setWidthF(double(cursorPenWidth));
    if (mode == PAINT_MODE_PENCIL) {
        // A 21 × 21 crosshair centred on pixel (10, 10).
        QPixmap cross(21, 21);
        cross.fill(Qt::transparent);
        QPainter p(&cross);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen);
        p.drawLine(10, 0, 10, 20);
        p.drawLine(0, 10, 20, 10);
        p.end();
        cursorPreview->setPixmap(cross);
        cursorPreview->resize(21, 21);
        return;
    }
    const float size = brush.width;
    // d is a margin that keeps the pen inside the pixmap. Example: a pen width of 2 gives d = 4,
    // and a size of 10 gives side = 28, with a circle of diameter 20 drawn at (4, 4).
    const int d = int(cursorPenWidth * 0.5f + 3.0f);
    const int side = int(2.0f * float(d) + 2.0f * size);
    QPixmap circle(side, side);
    circle.fill(Qt::transparent);
    QPainter p(&circle);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(d, d, int(2.0f * size), int(2.0f * size));
    p.end();
    cursorPreview->setPixmap(circle);
    cursorPreview->resize(side, side);
}

void qtPaintTool::centreCursorPreview()
{
    // The preview is centred on the last pointer position in widget coordinates.
    cursorPreview->move(int(lastMousePos.x()) - cursorPreview->width() / 2,
                        int(lastMousePos.y()) - cursorPreview->height() / 2);
}

void qtPaintTool::setDocument(Document* doc, const MatrixOld&)
{
    if (document != doc) {
        endPreview();  // it belongs to the old document, which may be deleted next
        strokePoints = TWArray<Point2f>();
        straightLine = TWArray<Point2f>();
    }
    document = doc;
    if (document)
        emit changedDrawing();
}

void qtPaintTool::documentClosing(Document* doc)
{
    // A stroke never continues into another document; the canvas holds back its remaining moves.
    pressPaints = false;
    // The closing document may be the current one or the one a preview still refers to.
    if (doc == document || doc == previewDocument)
        setDocument(nullptr, MatrixOld());
}

void qtPaintTool::activateTool(Document* doc)
{
    // The preview layer is created once and kept until releasePreview. Its 10 × 10 blank image is
    // replaced by a layer-sized copy in beginPreview.
    if (!previewLayer) {
        IntImage blank(10, 10, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        blank.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
        previewImage = new FrameImageDataBitmap(blank);
        previewLayer = new DocumentLayer(previewImage, TWString("Preview"));
        previewTarget = nullptr;
    }
    document = doc;
    // Re-clamps the size and rebuilds the cursor preview for the current mode.
    setBrushSize(brush.width);
    if (!underMouse())
        cursorPreview->hide();
}

void qtPaintTool::deactivateTool()
{
    // endPreview tells the canvas to stop showing the preview before releasePreview deletes it.
    endPreview();
    releasePreview();
    document = nullptr;
    emit changedDrawing();
}

void qtPaintTool::endPreview()
{
    if (previewShown && previewTarget) {
        previewShown = false;
        // A null preview layer with a null rectangle tells the receiver the preview is gone.
        emit previewChanged(previewTarget, nullptr, QRect());
    }
    previewShown = false;
    previewTarget = nullptr;
    previewSource = nullptr;
    previewDocument = nullptr;
    previewDiffers = IntRect{};
    previewWhole = false;
}

void qtPaintTool::releasePreview()
{
    previewShown = false;
    previewTarget = nullptr;
    previewSource = nullptr;
    previewDocument = nullptr;
    delete previewLayer;  // owns previewImage
    previewLayer = nullptr;
    previewImage = nullptr;
}

QString qtPaintTool::unsuitableLayerMessage(Document* doc, bool shapes)
{
    // The checks run in order and the first failure wins. An empty string means the layer can be
    // painted.
    DocumentLayer* layer = doc ? doc->currentLayer() : nullptr;
    if (!layer)
        return QObject::tr("There is no current layer. Select or create a layer in the Layers window.");
    if (layer == &doc->master || layer->layerKind() == LAYER_KIND_MASTER)
        return QObject::tr("The master layer cannot be painted. Select or create another layer.");
    if (!layer->visibleAt(-1))
        return QObject::tr("The current layer is hidden at this frame. Make it visible or choose another layer.");
    if (layer->reference)
        return QObject::tr("The current layer is a reference layer. Make it a normal layer or choose another layer.");
    if (layer->layerKind() != LAYER_KIND_BITMAP)
        return shapes ? QObject::tr("Only pixel layers take shapes. Select or create a pixel layer.")
                      : QObject::tr("Only pixel layers can be painted. Select or create a pixel layer.");
    return QString();
}

void qtPaintTool::prepareStrokeBrush(Document* doc, const MatrixOld& view)
{
    // The colour is read again on every move, so colour changes take effect mid-stroke.
    brush.color = paintColor();
    strokeBrush.color = brush.color;
    strokeBrush.width = brush.width;
    strokeBrush.op = brush.op;
    if (mode == PAINT_MODE_PENCIL) {
        float r = 0.5f;
        // Half a document pixel in canvas units, with 10% extra when the picture is pixelised.
        // Example: width 640 and pixWidth 160 give 4 × 1.1 × 0.5 = 2.2; equal sizes give 0.5.
        if (doc && doc->pixWidth > 0 && doc->width > 0)
            r = float(doc->width) / float(doc->pixWidth) * (doc->width == doc->pixWidth ? 1.0f : 1.1f) * 0.5f;
        strokeBrush.width = r;
    } else {
        MatrixOld inverse;
        // The brush width is in widget pixels and becomes canvas units through the inverse view's
        // x-axis scale. At 2x zoom a width of 10 paints 5 units; a view that cannot be inverted
        // gives 0.
        const float len =
            invertAffine(view, &inverse) ? std::sqrt(inverse.m0 * inverse.m0 + inverse.m1 * inverse.m1) : 0.0f;
        strokeBrush.width = brush.width * len;
    }
    // Ctrl alone turns painting into recolouring. Alt together with Shift turns painting or
    // recolouring into erasing.
    if (brush.op == PAINT_BRUSH_PAINT && ctrlOnly)
        strokeBrush.op = PAINT_BRUSH_RECOLOR;
    else if (altShift && (brush.op == PAINT_BRUSH_PAINT || brush.op == PAINT_BRUSH_RECOLOR))
        strokeBrush.op = PAINT_BRUSH_ERASE;
}

FrameImageDataBitmap* qtPaintTool::paintableBitmap(Document* doc)
{
    // The same validation that produces the user-facing messages also gates painting.
    if (!doc || !unsuitableLayerMessage(doc, false).isEmpty())
        return nullptr;
    FrameImageData* content = doc->currentLayer()->imageAt(-1);
    if (!content || content->kind() != LAYER_KIND_BITMAP)
        return nullptr;
    auto* bitmap = static_cast<FrameImageDataBitmap*>(content);
    // The bitmap must expand and hold pixel data before it can be written.
    if (!bitmap->expand() || !bitmap->image || !bitmap->image->hasData())
        return nullptr;
    return bitmap;
}

QRect qtPaintTool::fillAtPoint(PaintBrush* b, Point2f canvasPoint, bool previewOnly)
{
    TWArray<Point2f> one;
    one.append(canvasPoint);
    // A fill is a single seed point painted with default TileCopies.
    return paintCopies(b, one, TileCopies(), true, previewOnly);
}

QRect qtPaintTool::paintStrokeSegment(PaintBrush* b, const TWArray<Point2f>& canvasPoints, bool previewOnly)
{
    return paintCopies(b, canvasPoints, TileCopies(), false, previewOnly);
}

namespace {

IntRect clipTo(const IntRect& r, const IntImage& img)
{
    // Example: (-5, 3, 10 × 4) on an 8 × 8 image becomes (0, 3, 5 × 4). A rectangle entirely
    // outside the image gives an empty IntRect.
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(img.getWidth(), r.x + r.width), y1 = std::min(img.getHeight(), r.y + r.height);
    if (x1 <= x0 || y1 <= y0)
        return IntRect{};
    return IntRect{x0, y0, x1 - x0, y1 - y0};
}

// A change's region as a rectangle; null for everywhere.
QRect regionOf(const DocumentChange& change)
{
    if (change.wholeRegion)
        return QRect();
    if (change.region.width <= 0 || change.region.height <= 0)
        return QRect(0, 0, 0, 0);
    return QRect(change.region.x, change.region.y, change.region.width, change.region.height);
}

}  // namespace

FrameImageDataBitmap* qtPaintTool::beginPreview(DocumentLayer* layer, FrameImageDataBitmap* target,
                                                const LayerTransform& t)
{
    if (!previewLayer)
        return nullptr;  // not active
    const IntImage& src = *target->image;
    IntImage* dst = previewImage->image;
    // Compact storage is dropped so the preview always holds the full image. The -1 values mark
    // the compact fields unset.
    if (previewImage->compactImage) {
        delete previewImage->compactImage;
        previewImage->compactImage = nullptr;
        previewImage->compactX = previewImage->compactY = previewImage->fullWidth = previewImage->fullHeight = -1;
    }
    const bool sameBuffer = dst && dst->getWidth() == src.getWidth() && dst->getHeight() == src.getHeight() &&
                            dst->getPixelFormat() == src.getPixelFormat() && dst->getBitDepth() == src.getBitDepth() &&
                            dst->byteCount() == src.byteCount() && dst->hasData();
    // Incremental restore is allowed only when the copy was taken from this layer's image, in this
    // document, at this revision, and the last move's change was bounded.
    const bool current = sameBuffer && previewTarget == layer && previewSource == target &&
                         previewDocument == document && previewRevision == document->revision && !previewWhole;
    if (current) {
        // The layer is as it was at the copy: only what the last move painted goes back.
        const IntRect r = clipTo(previewDiffers, src);
        // Bytes per pixel are derived from the buffer. For example, a 100 × 50 RGBA8 image of
        // 20000 bytes gives 4.
        const size_t pixel = src.byteCount() / (size_t(src.getWidth()) * size_t(src.getHeight()));
        for (int y = r.y; y < r.y + r.height; ++y)
            std::memcpy(dst->data8() + (size_t(y) * size_t(src.getWidth()) + size_t(r.x)) * pixel,
                        src.data8() + (size_t(y) * size_t(src.getWidth()) + size_t(r.x)) * pixel,
                        size_t(r.width) * pixel);
    } else if (sameBuffer) {
        // Same shape but stale contents: the whole buffer is copied back.
        std::memcpy(dst->data8(), src.data8(), src.byteCount());
    } else {
        // A different shape or format gets a new buffer.
        delete previewImage->image;
        previewImage->image = new IntImage(src);
    }
    previewImage->minX = target->minX;
    previewImage->maxX = target->maxX;
    previewImage->minY = target->minY;
    previewImage->maxY = target->maxY;
    previewTarget = layer;
    previewSource = target;
    previewDocument = document;
    previewRevision = document->revision;
    // The preview layer takes the layer's transform, so it lands exactly where the layer is shown.
    previewLayer->setTransformKey(t, 0);
    return previewImage;
}

bool qtPaintTool::fillShownAgain(const DocumentLayer* layer, const FrameImageDataBitmap* target,
                                 const PaintBrushBasic& brush, const TWArray<Point2f>& canvasPoints,
                                 const TileCopies& tiles, const MatrixOld* toImage) const
{
    const TWRGBColor& c = previewFillColor;
    // The last preview must have been a single fill of this exact colour, on this layer, image,
    // document and revision, and still be on screen.
    if (!previewShown || !previewOneFill || previewWhole || previewTarget != layer || previewSource != target ||
        previewDocument != document || previewRevision != document->revision || canvasPoints.count() == 0 ||
        c.r != brush.color.r || c.g != brush.color.g || c.b != brush.color.b || c.a != brush.color.a)
        return false;
    const IntImage* shown = previewImage && previewImage->image ? previewImage->image : nullptr;
    const IntImage* source = target->image;
    if (!shown || !source || shown->getWidth() != source->getWidth() || shown->getHeight() != source->getHeight() ||
        !isRgba8(*shown) || !isRgba8(*source))
        return false;
    // The seed is the last point, shifted by the first tile copy, as paintCopies would do for a
    // single copy.
    const Point2f at = *canvasPoints.at(canvasPoints.count() - 1);
    const Point2f p = mapPaintPoint(
        toImage, Point2f{at.x - float(tiles.kx0) * float(tiles.width), at.y - float(tiles.ky0) * float(tiles.height)});
    if (!qtCanvasTool::usablePoint(p.x, p.y))
        return false;
    const int x = floorInt(p.x), y = floorInt(p.y);
    if (x < 0 || y < 0 || x >= source->getWidth() || y >= source->getHeight())
        return false;
    // The last fill painted every pixel of its region and no other: a seed it painted lies in
    // that region, whose pixels all match this seed as they matched the last one.
    return std::memcmp(shown->data8() + shown->sampleIndex(x, y), source->data8() + source->sampleIndex(x, y), 4) != 0;
}

QRect qtPaintTool::paintCopies(PaintBrush* b, const TWArray<Point2f>& canvasPoints, const TileCopies& tiles, bool fill,
                               bool previewOnly)
{
    // The zero-size rectangle returned on every failure means "nothing changed", never
    // "everywhere".
    FrameImageDataBitmap* target = paintableBitmap(document);
    if (!target)
        return QRect(0, 0, 0, 0);
    DocumentLayer* layer = document->currentLayer();
    LayerTransform t;
    layer->transformAtFrame(&t, -1);
    // What the canvas shows of a preview of another layer goes first.
    if (previewShown && (!previewOnly || previewTarget != layer))
        endPreview();

    // The layer's matrix about its centre; its inverse maps canvas points into image pixels.
    const MatrixOld m = layerTransformMatrix(t, layer->currentCentre());
    MatrixOld inverse;
    const MatrixOld* toImage = nullptr;
    // An identity matrix leaves toImage null, so the points are used unchanged.
    if (!isIdentity2D(m)) {
        if (!invertAffine(m, &inverse))
            return QRect(0, 0, 0, 0);  // a layer of scale 0 has no pixels to paint
        toImage = &inverse;
    }
    const bool oneCopy = tiles.kx0 == tiles.kx1 && tiles.ky0 == tiles.ky1;
    // Only PaintBrushBasic carries the colour that fill reuse and previewFillColor need.
    const auto* basic = dynamic_cast<const PaintBrushBasic*>(b);
    previewKept = false;
    if (previewOnly && fill && oneCopy && basic &&
        fillShownAgain(layer, target, *basic, canvasPoints, tiles, toImage)) {
        previewKept = true;  // the same fill is shown: nothing changes
        return QRect(0, 0, 0, 0);
    }
    if (previewOnly) {
        // One copy of the layer per move: every tile copy of the brush goes onto it.
        target = beginPreview(layer, target, t);
        if (!target)
            return QRect(0, 0, 0, 0);
    }
    IntRect changed;
    bool anywhere = false;
    for (int ky = tiles.ky0; ky <= tiles.ky1; ++ky) {
        for (int kx = tiles.kx0; kx <= tiles.kx1; ++kx) {
            TWArray<Point2f> shifted;
            for (int i = 0; i < canvasPoints.count(); ++i)
                shifted.append(Point2f{canvasPoints.at(i)->x - float(kx) * float(tiles.width),
                                       canvasPoints.at(i)->y - float(ky) * float(tiles.height)});
            if (fill) {
                IntRect filled;
                // A fill seeds at the last point of the list.
                b->floodFill(target->image, *shifted.at(shifted.count() - 1), toImage, &filled);
                if (filled.width > 0 && filled.height > 0) {
                    changed = unite(changed, filled);
                    // A transparent colour may clear pixels.
                    if (!boundsReset)
                        target->updateBoundsInRect(filled.x, filled.y, filled.x + filled.width - 1,
                                                   filled.y + filled.height - 1, true);
                    else
                        target->updateBounds();
                }
                // Preview paints leave boundsReset set, so the first committed paint still does
                // the full rescan.
                if (!previewOnly)
                    boundsReset = false;
                continue;
            }
            int rect[4];
            bool mayClear = true;
            // The rectangle is computed from the same shifted points before drawing. An unknown
            // rectangle marks the change as possibly anywhere.
            const bool known = b->strokeRect(shifted, toImage, rect, &mayClear);
            b->drawStroke(target->image, shifted, toImage);
            if (known)
                changed = unite(changed, IntRect{rect[0], rect[1], rect[2] - rect[0] + 1, rect[3] - rect[1] + 1});
            else
                anywhere = true;
            // The layer's bounds were reset to the whole image at the press: rescan once.
            if (known && !boundsReset)
                target->updateBoundsInRect(rect[0], rect[1], rect[2], rect[3], mayClear);
            else
                target->updateBounds();
            if (!previewOnly)
                boundsReset = false;
        }
    }

    if (previewOnly) {
        // The canvas shows the preview where it differs from what it showed: where the last move
        // painted (now copied back) and where this one did.
        DocumentChange shown = (anywhere || previewWhole || !previewShown)
                                   ? DocumentChange::layerPixels(layer, changed)
                                   : DocumentChange::layerPixels(layer, unite(previewDiffers, changed));
        // The whole layer is redrawn if this move's reach is unknown, or if the preview on screen
        // had an unknown reach.
        if (anywhere || (previewWhole && previewShown))
            shown = DocumentChange::wholeLayer(layer, CHANGE_PIXELS);
        previewDiffers = changed;
        previewWhole = anywhere;
        previewShown = true;
        // Only a single-copy, bounded fill by a basic brush can be reused by fillShownAgain on the
        // next move.
        previewOneFill = fill && oneCopy && basic && !anywhere;
        if (basic)
            previewFillColor = basic->color;
        if (!shown.wholeRegion && (shown.region.width <= 0 || shown.region.height <= 0)) {
            // Neither this move nor the last painted anything: the picture shown stays right.
            previewKept = true;
            return QRect(0, 0, 0, 0);
        }
        // The canvas receives the same region this method returns.
        emit previewChanged(layer, previewLayer, regionOf(shown));
        return regionOf(shown);
    }
    const DocumentChange change =
        anywhere ? DocumentChange::wholeLayer(layer, CHANGE_PIXELS) : DocumentChange::layerPixels(layer, changed);
    // Committed paint is announced to the document's listeners.
    announce(document, change);
    return regionOf(change);
}

bool qtPaintTool::toolMousePressEvent(QMouseEvent* event, Document* doc, const MatrixOld& view)
{
    const Qt::MouseButtons buttons = event->buttons();
    // Only the left or right button held alone paints; combinations do not.
    const bool paintingButton = buttons == Qt::LeftButton || buttons == Qt::RightButton;
    pressPaints = paintingButton;
    // Only a press that paints opens the history: a pan must not clear the redo.
    auto openStroke = [&]() {
        if (!doc || !unsuitableLayerMessage(doc, false).isEmpty())
            return;
        doc->beginLayerImageUndo();
        doc->resetFrameDirtyRect();
        boundsReset = true;
        emit startingPaintStroke();
    };
    // A right press, or any press while a straight line is pending, is handled as a straight line.
    if (buttons == Qt::RightButton || straightLine.count() > 0) {
        bool answer = true;
        Point2f anchor;
        if (straightLine.count() == 2) {
            if (paintingButton)
                openStroke();
            // A pending line is completed by this press: the move call paints it from its anchor
            // to the pointer when a painting button is down. Its end becomes the anchor of the
            // next line, so right presses chain lines.
            answer = toolMouseMoveEvent(event, doc, view);
            anchor = *straightLine.at(1);
        } else {
            MatrixOld inverse;
            if (invertAffine(view, &inverse))
                anchor = mapPaintPoint(&inverse, Point2f{float(event->localPos().x()), float(event->localPos().y())});
        }
        straightLine = TWArray<Point2f>();
        if (buttons == Qt::RightButton) {
            // Two equal points make a pending line whose end follows the pointer in later moves.
            straightLine.append(anchor);
            straightLine.append(anchor);
        }
        update();
        return answer;
    }
    // An ordinary press drops any line, starts a freehand stroke, and paints its first dab through
    // the move handler.
    straightLine = TWArray<Point2f>();
    strokePoints = TWArray<Point2f>();
    if (buttons == Qt::LeftButton)
        openStroke();
    return toolMouseMoveEvent(event, doc, view);
}

bool qtPaintTool::toolMouseMoveEvent(QMouseEvent* event, Document* doc, const MatrixOld& view)
{
    if (!doc || !doc->currentLayer())
        return true;
    const Qt::MouseButtons buttons = event->buttons();
    // With no painting button held, the move only updates the preview.
    const bool previewOnly = !(buttons == Qt::LeftButton || buttons == Qt::RightButton);
    // Only Shift, Ctrl, Alt and Meta are considered; other modifier flags are masked away.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    ctrlOnly = altShift = ctrlShiftFill = false;
    // Ctrl alone recolours. Alt with Shift erases, whatever else is held. Ctrl with Shift (without
    // Alt) fills.
    if (mods == Qt::ControlModifier)
        ctrlOnly = true;
    else if ((mods & Qt::AltModifier) && (mods & Qt::ShiftModifier))
        altShift = true;
    else if (mods & Qt::ControlModifier)
        ctrlShiftFill = (mods & Qt::ShiftModifier) != 0;

    prepareStrokeBrush(doc, view);
    lastMousePos = event->localPos();
    MatrixOld inverseView;
    if (!invertAffine(view, &inverseView))
        return true;
    Point2f c = mapPaintPoint(&inverseView, Point2f{float(lastMousePos.x()), float(lastMousePos.y())});
    if (!usablePoint(c.x, c.y))
        return true;

    if (straightLine.count() == 2) {
        const Point2f a = *straightLine.at(0);
        if (mods == Qt::ShiftModifier) {
            const float dx = c.x - a.x, dy = c.y - a.y;
            // Shift snaps the line by |dx/dy|. Example: dx 30, dy 10 gives r = 3, which is
            // horizontal. dx 12, dy -10 gives r = 1.2, a diagonal with n = int((10 + 12 + 1) / 2)
            // = 11, so the end is (a.x + 11, a.y - 11). A ratio below 2/3 is vertical.
            const float r = dy != 0.0f ? std::fabs(dx / dy) : (dx != 0.0f ? INFINITY : 0.0f);
            if (r > 1.5f) {
                c.y = a.y;
            } else if (r >= 0.6666666666666666f) {
                const int n = int((std::fabs(dy) + std::fabs(dx) + 1.0f) * 0.5f);
                c.x = a.x + (dx < 0.0f ? -float(n) : float(n));
                c.y = a.y + (dy < 0.0f ? -float(n) : float(n));
            } else {
                c.x = a.x;
            }
        }
        *straightLine.at(1) = c;
    }

    centreCursorPreview();

    TWArray<Point2f> points;
    // A line is painted whole, from anchor to end, on every move; in the preview this redraws it
    // as it follows the pointer.
    if (straightLine.count() == 2) {
        points.append(*straightLine.at(0));
        points.append(*straightLine.at(1));
    } else {
        // Freehand paints the segment from the previous move's point; the first point alone makes
        // a dab.
        if (strokePoints.count() > 0)
            points.append(*strokePoints.at(0));
        points.append(c);
    }

    const bool fill = ctrlShiftFill || mode == PAINT_MODE_FILL;
    // The margin is the brush radius plus one unit, so copies the brush merely touches are
    // included.
    const float o = strokeBrush.width + 1.0f;
    auto range = [&](bool repeats, int size, bool xAxis, int* lo, int* hi) {
        *lo = *hi = 0;
        if (!repeats || size <= 0)
            return;
        for (int i = 0; i < points.count(); ++i) {
            const float v = xAxis ? points.at(i)->x : points.at(i)->y;
            // Example: size 100, o = 11. v = 30 gives tiles 0..0; v = 95 gives 0..1, because the
            // brush crosses the edge. Values are clamped to ±1e6 before conversion to int. The
            // range is capped at kMaxTileCopies copies.
            const int a = int(std::clamp(std::ceil(double(v - o) / size), -1.0e6, 1.0e6)) - 1;
            const int b = int(std::clamp(std::ceil(double(v + o) / size), -1.0e6, 1.0e6)) - 1;
            *lo = i ? std::min(*lo, a) : a;
            *hi = i ? std::max(*hi, b) : b;
        }
        *hi = std::min(*hi, *lo + kMaxTileCopies - 1);
    };
    TileCopies tiles;
    tiles.width = doc->width;
    tiles.height = doc->height;
    // Mode 1 repeats on x, 2 on y, and 3 on both; any other value paints one copy.
    const int tiling = tilingMode();
    range(tiling == 1 || tiling == 3, doc->width, true, &tiles.kx0, &tiles.kx1);
    range(tiling == 2 || tiling == 3, doc->height, false, &tiles.ky0, &tiles.ky1);
    const QRect region = paintCopies(&strokeBrush, points, tiles, fill, previewOnly);
    // The current point becomes the start of the next segment.
    strokePoints = TWArray<Point2f>();
    strokePoints.append(c);
    if (previewOnly && previewKept)
        return true;  // nothing shown changed

    // The changed rectangle in the composed picture's pixels (the whole picture for a change
    // that may reach anywhere); the canvas follows the announcement or the preview, not this.
    const int rw = std::max(1, doc->pixelize ? doc->pixWidth : doc->width);
    const int rh = std::max(1, doc->pixelize ? doc->pixHeight : doc->height);
    QRect picture(0, 0, rw, rh);
    if (!region.isNull() && doc->width > 0 && doc->height > 0) {
        const double sx = double(rw) / double(doc->width), sy = double(rh) / double(doc->height);
        const double x0 = std::floor(region.x() * sx), y0 = std::floor(region.y() * sy);
        const double x1 = std::ceil((double(region.x()) + region.width()) * sx);
        const double y1 = std::ceil((double(region.y()) + region.height()) * sy);
        // The edges are clamped before conversion and the result is intersected with the picture,
        // so it never leaves it.
        picture &= QRect(QPoint(int(std::clamp(x0, -1.0, double(rw))), int(std::clamp(y0, -1.0, double(rh)))),
                         QPoint(int(std::clamp(x1, -1.0, double(rw))) - 1, int(std::clamp(y1, -1.0, double(rh))) - 1));
    }
    if (!picture.isEmpty())
        emit changedDrawingRect(picture);
    return true;
}

bool qtPaintTool::toolMouseReleaseEvent(QMouseEvent* event, Document* doc, const MatrixOld&)
{
    // Only after a painting press does the release explain why nothing was painted.
    if (pressPaints) {
        const QString why = unsuitableLayerMessage(doc, false);
        if (!why.isEmpty())
            handedMessageBoxes(messageBoxes).showStd(this, why.toStdString(), {"OK"});
    }
    pressPaints = false;
    if (underMouse())
        cursorPreview->show();
    if (doc) {
        // The image change is finished and pushed on every release, whether or not the press
        // opened a stroke.
        DocumentEdit edit(doc);
        doc->finishLayerImageChange();
        edit.pushPending();
    }
    (void)event;
    strokePoints = TWArray<Point2f>();
    return true;
}

bool qtPaintTool::toolWheelEvent(QWheelEvent* event, Document*, const MatrixOld&)
{
    if (!(event->modifiers() & Qt::ControlModifier))
        return false;
    // Pixel deltas are preferred when the device reports them; otherwise angle deltas are used.
    // Example: an angle of 120 scales the size by 1.084.
    float a = float(event->pixelDelta().y());
    if (a == 0.0f)
        a = float(event->angleDelta().y());
    setBrushSize((a * 0.0007f + 1.0f) * brush.width);
    centreCursorPreview();
    update();
    return true;
}

void qtPaintTool::updateOverlay(Document* doc, const MatrixOld& view)
{
    // Cached here so paintEvent can draw it without a document or view.
    layerOutline = qtCanvasTool::layerOutline(doc, view, true);
}

void qtPaintTool::toolEnterEvent(QEvent* event, Document*)
{
    cursorPreview->show();
    // Ignored so the event continues to other handlers.
    event->ignore();
}

void qtPaintTool::toolLeaveEvent(QEvent* event, Document*)
{
    cursorPreview->hide();
    event->ignore();
}

bool qtPaintTool::escapePressed()
{
    // Escape cancels only a pending straight line; otherwise false leaves the key to others.
    if (straightLine.count() == 0)
        return false;
    straightLine = TWArray<Point2f>();
    update();
    return true;
}

void qtPaintTool::increaseBrushSize()
{
    // 1.15 up and its reciprocal down restore the size after one step each way, within rounding
    // and clamping.
    setBrushSize(brush.width * 1.15f);
    centreCursorPreview();
    update();
}

void qtPaintTool::decreaseBrushSize()
{
    setBrushSize(brush.width * 0.8695652173913044f);
    centreCursorPreview();
    update();
}

void paintLayerOutline(qtCanvasTool* tool, const TWArray<Point2f>& outline)
{
    // At least four corners are needed, and only the first four are drawn.
    if (outline.count() <= 3)
        return;
    QPainter p(tool);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(tool->highlightColor);
    pen.setWidthF(double(tool->overlayLineWidth));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPolygonF quad;
    for (int i = 0; i < 4; ++i)
        quad << QPointF(double(outline.at(i)->x), double(outline.at(i)->y));
    p.drawPolygon(quad);
}

void qtPaintTool::paintEvent(QPaintEvent*)
{
    paintLayerOutline(this, layerOutline);
}

void qtPaintTool::showEvent(QShowEvent* event)
{
    // Showing re-clamps the size and rebuilds the preview pixmap that hideEvent cleared.
    setBrushSize(brush.width);
    event->ignore();
}

void qtPaintTool::hideEvent(QHideEvent* event)
{
    cursorPreview->setPixmap(QPixmap());
    event->ignore();
}
