#pragma once
// qtPaintTool: the one class behind the paint, mask-paint, pencil, fill and erase tools; the
// tool manager makes one instance per mode.

#include <QPointF>
#include <QRect>

#include "interface/canvas/canvastool.h"

class FrameImageDataBitmap;
class QLabel;

enum PaintToolMode {
    PAINT_MODE_PAINT = 0,
    PAINT_MODE_MASK_PAINT = 1,
    PAINT_MODE_PENCIL = 2,
    PAINT_MODE_FILL = 3,
    PAINT_MODE_ERASE = 4,
};

class qtPaintTool : public qtCanvasTool {
    Q_OBJECT
public:
    QLabel* cursorPreview = nullptr;  // the brush outline that follows the mouse
    QPointF lastMousePos;             // last mouse position seen by a move (widget)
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

    // Sets the mode this instance serves; the manager calls it once after construction.
    void setMode(int newMode);
    // Clamped to [minSize, maxSize]; rebuilds the cursor preview.
    void setBrushSize(float size);
    float brushSize() const { return size; }

    void setDocument(Document* document, const MatrixOld& view) override;
    void activateTool(Document* document) override;
    void deactivateTool() override;

signals:
    void startingPaintStroke();
    void changedDrawing();
    void changedDrawingRect(QRect subRect);

private:
    float size = 30.0f;  // brush size in screen pixels

    void rebuildCursorPreview();
    // Drops the preview pair from the document and deletes the preview layer with its image.
    void releasePreview();
};
