#pragma once
// qtAreaSelectTool: selects pixels of the current pixel layer and works on them: rectangles on the
// preview's grid, colour islands and colours, filled pixels, the inverse; lifting and moving,
// deleting, filling and new layers from the selection; the outline as marching ants.

#include <QPen>
#include <QPointF>

#include <array>
#include <utility>
#include <vector>

#include "interface/canvas/canvastool.h"
#include "tarrowind_std_core/graphics/selectionarea.h"
#include "interface/widgets/clock.h"
#include "tarrowind_std_core/graphics/intimage.h"

class QMenu;
class UndoCommand;
class FrameImageDataBitmap;

class qtAreaSelectTool : public qtCanvasTool {
    Q_OBJECT
public:
    SelectionArea area;
    SelectionPolygons displayedPolygons;
    Point2f dragStart;
    SelectionPolygons basePolygons;
    QPen antsPen;
    QPen antsShadowPen;
    ClockTimer antsTimer{this};
    bool antsVisible = true;
    bool addHint = false;
    bool subtractHint = false;
    Point2f liftOrigin;
    MatrixOld viewMatrix;
    QPointF lastMousePos;
    double gridScale = 1.0;
    float pixelCentreOffset = 0.4999f;
    int dragMode = 2;  // 0 drawing a rectangle, 1 moving lifted pixels, 2 idle
    IntImage floatingPixels;
    IntImage baseImage;
    UndoCommand* pendingLiftUndo = nullptr;  // owned until pushed
    SelectionPolygons preMoveSelection;
    UndoCommand* pendingFillUndo = nullptr;  // owned by the history once pushed

    explicit qtAreaSelectTool(QWidget* parent);
    ~qtAreaSelectTool() override;

    void setDocument(Document* document, const MatrixOld& view) override;

    void documentClosing(Document* document) override;
    bool toolMousePressEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseDoubleClickEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseReleaseEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    bool toolMouseMoveEvent(QMouseEvent* event, Document* document, const MatrixOld& view) override;
    void updateOverlay(Document* document, const MatrixOld& view) override;
    void colorChanged(Document* document, const TWRGBColor* color, qtToolManager* manager) override;
    bool deletePressed(Document* document) override;
    void activateTool(Document* document) override;
    void deactivateTool() override;

    void liftSelection(Document* document, bool cut);
    void moveSelection(float dx, float dy, Document* document);
    void fillSelection(Document* document, int r, int g, int b);
    DocumentLayer* newLayerFromSelection(Document* document, bool cut);

    void selectionFromPixels(const std::vector<std::pair<int, int>>& pixels, int mode, float scale);
    void selectSameColor(Document* document, int x, int y, bool layerOnly, int mode, bool contiguous);
    void selectFilledPixels(Document* document, int mode);
    void invertSelection(Document* document);

    // 1 for exactly Shift, 2 for exactly Shift+Alt, else 0.
    static int modeForModifiers(Qt::KeyboardModifiers modifiers);
    // The grid of the preview: r(g v) / g.
    float snap(float v) const;
    // One ants tick (the timer's slot).
    void antsTick();
    // The context menu, built and shown at the widget position; returned for tests.
    QMenu* showContextMenu(Document* document, QPointF widgetPos, Point2f documentPos);

signals:
    void changedDrawing();
    void changedLayers();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Document* fillDocument_ = nullptr;  // where pendingFillUndo was pushed
    Document* document_ = nullptr;      // last document handed to setDocument
    QRect antsRect_;                    // widget area the ants were last drawn in
    QRect hintRect_;                    // where the cursor hint was last drawn
    // Of the last lift: the layer's bounds after it (minX, maxX, minY, maxY) and the rectangle
    // of the lifted pixels that are not transparent.
    std::array<int, 4> baseBounds_{{-1, -1, -1, -1}};
    IntRect floatingBounds_;

    void dropPendingLift();
    // The current image: a full-size bitmap, or null.
    static FrameImageDataBitmap* currentBitmap(Document* document);
    // The selection in layer space (empty when the layer matrix is singular).
    static SelectionPolygons toLayerSpace(const SelectionPolygons& polygons, DocumentLayer* layer);
    // Render size and the image the current layer alone draws into at that size.
    bool renderLayerAlone(Document* document, IntImage& out) const;
    void renderSize(Document* document, int* w, int* h) const;
    QRect antsBounds() const;
    void repaintAnts();
    bool fillPendingValid(Document* document) const;
};
