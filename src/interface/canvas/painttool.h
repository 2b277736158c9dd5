#pragma once
// qtPaintTool: the one class behind the paint, mask-paint, pencil, fill and erase tools; the
// tool manager makes one instance per mode. PaintBrush is the brush it paints through.

#include <QPointF>
#include <QRect>

#include "interface/canvas/canvastool.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twgeometry.h"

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
    virtual void floodFill(IntImage* image, Point2f point, const MatrixOld* toImage) = 0;
    virtual void drawStroke(IntImage* image, const TWArray<Point2f>& points, const MatrixOld* toImage) = 0;
    // The inclusive image rectangle drawStroke may change and whether it may make a pixel
    // transparent; false when the brush cannot tell (the caller then rescans the image).
    virtual bool strokeRect(const TWArray<Point2f>& points, const MatrixOld* toImage, int rect[4],
                            bool* mayClear) const
    {
        (void)points, (void)toImage, (void)rect, (void)mayClear;
        return false;
    }
};

class PaintBrushBasic : public PaintBrush {
public:
    TWRGBColor color{255.0f, 255.0f, 255.0f, 255.0f};  // channels 0..255
    float width = 30.0f;                                // the radius
    int op = PAINT_BRUSH_PAINT;

    void floodFill(IntImage* image, Point2f point, const MatrixOld* toImage) override;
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
    void fillAtPoint(PaintBrush* brush, Point2f canvasPoint, bool previewOnly);
    void paintStrokeSegment(PaintBrush* brush, const TWArray<Point2f>& canvasPoints, bool previewOnly);
    // Why the current layer cannot be painted, empty when it can.
    static QString unsuitableLayerMessage(Document* document, bool shapes);
    // The current layer's key image, expanded, when the layer can be painted (or take shapes);
    // else null.
    static FrameImageDataBitmap* paintableBitmap(Document* document);

    void setDocument(Document* document, const MatrixOld& view) override;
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
    void changedDrawingRect(QRect subRect);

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
    // Drops the preview pair from the document and deletes the preview layer with its image.
    void releasePreview();
    // The tile copies of a stroke: shifts (kx * width, ky * height) for kx0..kx1, ky0..ky1.
    struct TileCopies {
        int kx0 = 0, kx1 = 0, ky0 = 0, ky1 = 0;
        int width = 0, height = 0;
    };
    // Puts the preview pair in the document and copies the target's pixels and bounds into the
    // preview, placed like the layer; null when the tool is not active.
    FrameImageDataBitmap* beginPreview(DocumentLayer* layer, FrameImageDataBitmap* target,
                                       const LayerTransform& transform);
    // Brush and bounds for every tile copy of the points, on the current layer or on one fresh
    // preview copy of it, through the layer matrix.
    void paintCopies(PaintBrush* brush, const TWArray<Point2f>& canvasPoints, const TileCopies& tiles, bool fill,
                     bool previewOnly);
};

// Draws the current layer's image rectangle (the first four points of
// qtCanvasTool::layerOutline) on the tool in its highlight colour; nothing for a shorter list.
void paintLayerOutline(qtCanvasTool* tool, const TWArray<Point2f>& outline);
