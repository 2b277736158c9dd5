#pragma once
// qtPaintTool: the one class behind the paint, mask-paint, pencil, fill and erase tools; the
// tool manager makes one instance per mode. PaintBrush is the brush it paints through.

#include <QPointF>
#include <QRect>

#include "document/documentlayer.h"
#include "interface/canvas/canvastool.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twgeometry.h"
#include "tarrowind_std_core/graphics/intimage.h"

class FrameImageDataBitmap;
class IntImage;
struct LayerTransform;
class QLabel;

enum PaintToolMode {
    PAINT_MODE_PAINT = 0,
    PAINT_MODE_MASK_PAINT = 1,
    PAINT_MODE_PENCIL = 2,
    PAINT_MODE_FILL = 3,
    PAINT_MODE_ERASE = 4,
};

// The brush operation; the values are the image engine's DRAW_MODE_* values.
enum PaintBrushOp {
    PAINT_BRUSH_PAINT = 0,
    PAINT_BRUSH_ERASE = 1,
    PAINT_BRUSH_RECOLOR = 2,
};

// A null matrix means the points are already image coordinates.
class PaintBrush {
public:
    virtual ~PaintBrush() = default;
    // *changed: the image rectangle the fill painted (empty when none).
    virtual void floodFill(IntImage* image, Point2f point, const MatrixOld* toImage, IntRect* changed) = 0;
    virtual void drawStroke(IntImage* image, const TWArray<Point2f>& points, const MatrixOld* toImage) = 0;
    // The inclusive image rectangle drawStroke may change and whether it may make a pixel
    // transparent; false when the brush cannot tell (the caller then rescans the image).
    virtual bool strokeRect(const TWArray<Point2f>& points, const MatrixOld* toImage, int rect[4], bool* mayClear) const
    {
        (void)points, (void)toImage, (void)rect, (void)mayClear;
        return false;
    }
};

class PaintBrushBasic : public PaintBrush {
public:
    TWRGBColor color{255.0f, 255.0f, 255.0f, 255.0f};  // channels 0..255
    float width = 30.0f;                               // the radius
    int op = PAINT_BRUSH_PAINT;

    void floodFill(IntImage* image, Point2f point, const MatrixOld* toImage, IntRect* changed) override;
    void drawStroke(IntImage* image, const TWArray<Point2f>& points, const MatrixOld* toImage) override;
    bool strokeRect(const TWArray<Point2f>& points, const MatrixOld* toImage, int rect[4],
                    bool* mayClear) const override;

    // The radius in image pixels: width, scaled by the matrix's y axis when there is one; 0 when
    // that is not a usable number.
    float imageRadius(const MatrixOld* toImage) const;
};

class qtPaintTool : public qtCanvasTool {
    Q_OBJECT
public:
    QLabel* cursorPreview = nullptr;  // the brush outline that follows the mouse
    QPointF lastMousePos;             // last mouse position seen by a move (widget)
    TWArray<Point2f> strokePoints;    // the previous point of the stroke (0 or 1, canvas)
    TWArray<Point2f> straightLine;    // pending straight line: empty or anchor and end (canvas)
    PaintBrushBasic brush;            // width = brush size in screen pixels
    PaintBrushBasic strokeBrush;      // this move's brush: radius in canvas units, op after modifiers
    bool ctrlOnly = false;
    bool altShift = false;
    bool ctrlShiftFill = false;
    TWArray<Point2f> layerOutline;
    int mode = PAINT_MODE_PAINT;
    Document* document = nullptr;
    // The hover preview: a copy of the current layer's key image with the brush painted in,
    // shown by the canvas in place of the layer's content (the document never holds it).
    FrameImageDataBitmap* previewImage = nullptr;  // content of previewLayer
    DocumentLayer* previewLayer = nullptr;         // owned; never in the layer tree
    float defaultSize = 30.0f;
    float cursorPenWidth = 2.0f;
    float minSize = 1.0f;
    float maxSize = 300.0f;

    explicit qtPaintTool(QWidget* parent);
    ~qtPaintTool() override;

    // Sets the mode and the brush operation this instance serves; the manager calls it once.
    void setMode(int newMode);
    // Clamped to [minSize, maxSize]; rebuilds the cursor preview.
    void setBrushSize(float size);
    float brushSize() const { return brush.width; }

    void prepareStrokeBrush(Document* document, const MatrixOld& view);
    // Each returns where in document pixels the picture changed (empty: nowhere; *whole set:
    // anywhere).
    QRect fillAtPoint(PaintBrush* brush, Point2f canvasPoint, bool previewOnly);
    QRect paintStrokeSegment(PaintBrush* brush, const TWArray<Point2f>& canvasPoints, bool previewOnly);
    // Why the current layer cannot be painted, empty when it can.
    static QString unsuitableLayerMessage(Document* document, bool shapes);
    // The current layer's key image, expanded, when the layer can be painted (or take shapes);
    // else null.
    static FrameImageDataBitmap* paintableBitmap(Document* document);

    void setDocument(Document* document, const MatrixOld& view) override;

    void documentClosing(Document* document) override;
    bool toolWheelEvent(QWheelEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMousePressEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseReleaseEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseMoveEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    void updateOverlay(Document* document, const MatrixOld& view) override;
    void toolEnterEvent(QEvent* event, Document* document) override;
    void toolLeaveEvent(QEvent* event, Document* document) override;
    bool escapePressed() override;
    void activateTool(Document* document) override;
    void deactivateTool() override;
    void increaseBrushSize() override;
    void decreaseBrushSize() override;

signals:
    void startingPaintStroke();
    void changedDrawing();
    // The rectangle a move changed, in pixels of the picture the canvas composes.
    void changedDrawingRect(QRect subRect);
    // The hover preview to show in place of target's content (preview null: none any more);
    // region: the document pixels where what it shows changed (null: anywhere).
    void previewChanged(const DocumentLayer* target, const DocumentLayer* preview, QRect region);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Set when a stroke reset the layer's bounds to the whole image: the first segment rescans.
    bool boundsReset = false;
    // The last press was one that paints (left or right): its release explains an unsuitable layer.
    bool pressPaints = false;

    void rebuildCursorPreview();
    void centreCursorPreview();
    // Takes the preview off the canvas, then deletes the preview layer with its image.
    void releasePreview();
    // Takes the preview off the canvas (the layer itself shows again where it differed).
    void endPreview();
    // What the preview was copied from, so a later move only mends what it painted: the layer,
    // its content, the document and its revision at the copy; and where it differs from the
    // layer (image pixels; width 0: nowhere, shown: the canvas shows it).
    const DocumentLayer* previewTarget = nullptr;
    const FrameImageDataBitmap* previewSource = nullptr;
    const Document* previewDocument = nullptr;
    uint64_t previewRevision = 0;
    IntRect previewDiffers;
    bool previewWhole = false;  // it may differ anywhere (a brush that cannot say where it paints)
    bool previewShown = false;
    // The preview is one flood fill of this colour (one copy, no tiles): a fill seeded anywhere
    // it painted fills the same region again, so the preview stays as it is.
    bool previewOneFill = false;
    TWRGBColor previewFillColor;
    // The last preview move left what is shown as it was (nothing to announce).
    bool previewKept = false;
    // The tile copies of a stroke: shifts (kx * width, ky * height) for kx0..kx1, ky0..ky1.
    struct TileCopies {
        int kx0 = 0, kx1 = 0, ky0 = 0, ky1 = 0;
        int width = 0, height = 0;
    };
    // The preview as a copy of the target's pixels and bounds, placed like the layer: copied
    // whole when the layer changed since the last copy, else only where the last move painted
    // is copied back. Null when the tool is not active.
    FrameImageDataBitmap* beginPreview(DocumentLayer* layer, FrameImageDataBitmap* target,
                                       const LayerTransform& transform);
    // Brush and bounds for every tile copy of the points, on the current layer or on the
    // preview, through the layer matrix; the image rectangle they changed (or whole).
    QRect paintCopies(PaintBrush* brush, const TWArray<Point2f>& canvasPoints, const TileCopies& tiles, bool fill,
                      bool previewOnly);
    // Whether a fill preview seeded at the last point would show what the preview shows now.
    bool fillShownAgain(const DocumentLayer* layer, const FrameImageDataBitmap* target, const PaintBrushBasic& brush,
                        const TWArray<Point2f>& canvasPoints, const TileCopies& tiles, const MatrixOld* toImage) const;
};

// Draws the current layer's image rectangle (the first four points of
// qtCanvasTool::layerOutline) on the tool in its highlight colour; nothing for a shorter list.
void paintLayerOutline(qtCanvasTool* tool, const TWArray<Point2f>& outline);
