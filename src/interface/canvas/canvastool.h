#pragma once
// qtCanvasTool: the base of every canvas tool. A tool is a transparent widget the tool manager
// lays over the canvas; it receives no mouse events itself. The canvas and the main window call
// its operations (all do nothing by default) and its paint event draws the tool's overlay in
// widget coordinates. The base also maps points between the widget, the canvas and a layer's own
// coordinates and finds the layer under a point.

#include <optional>

#include <QColor>
#include <QPointF>
#include <QWidget>

#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twgeometry.h"

class Document;
class DocumentLayer;
struct DocumentChange;
class QEvent;
class QMouseEvent;
class QWheelEvent;
class EditorState;
class MessageBoxes;
class qtCanvasWindow;
class qtToolManager;

class qtCanvasTool : public QWidget {
public:
    QColor highlightColor{79, 156, 204, 255};
    QColor whiteColor{255, 255, 255, 255};
    QColor redColor{255, 0, 0, 255};
    float overlayLineWidth = 1.0f;
    float handleRadius = 5.0f;
    float nodeRadius = 5.0f;
    float controlHandleRadius = 3.5f;
    float hitRadius = 7.0f;
    // The paint colour and tiling come from here; the tool manager hands it over. Without one a
    // tool paints opaque black without tiling.
    EditorState* editorState = nullptr;
    // Where a tool reports why it did nothing; the tool manager hands over the window's.
    MessageBoxes* messageBoxes = nullptr;

    explicit qtCanvasTool(QWidget* parent);
    ~qtCanvasTool() override;

    // ---- operations; "view" is a copy of the canvas matrix (canvas -> widget); the document
    // may be null, and a tool does nothing with a null document ----
    virtual void setDocument(Document* document, const MatrixOld& view);
    // The document is about to be deleted (still whole): a tool that holds it, or anything in it,
    // lets go now. Called for every tool, current or not.
    virtual void documentClosing(Document* document);
    virtual void currentLayerChanged(Document* document, qtCanvasWindow* canvas);
    // true: the wheel is taken (the canvas does not zoom).
    virtual bool toolWheelEvent(QWheelEvent* event, Document* document, const MatrixOld& view);
    virtual bool toolMousePressEvent(QMouseEvent* event, Document* document, const MatrixOld& view);
    virtual bool toolMouseDoubleClickEvent(QMouseEvent* event, Document* document, const MatrixOld& view);
    virtual bool toolMouseReleaseEvent(QMouseEvent* event, Document* document, const MatrixOld& view);
    // true: the move is taken (the canvas does not pan).
    virtual bool toolMouseMoveEvent(QMouseEvent* event, Document* document, const MatrixOld& view);
    virtual void updateOverlay(Document* document, const MatrixOld& view);
    virtual void colorChanged(Document* document, const TWRGBColor* color, qtToolManager* manager);
    virtual void toolEnterEvent(QEvent* event, Document* document);
    virtual void toolLeaveEvent(QEvent* event, Document* document);
    // true: Escape was taken.
    virtual bool escapePressed();
    // true: Delete / Backspace was taken.
    virtual bool deletePressed(Document* document);
    virtual void activateTool(Document* document);
    virtual void deactivateTool();
    virtual void increaseBrushSize();
    virtual void decreaseBrushSize();

    TWRGBColor paintColor() const;
    int tilingMode() const;

    // ---- geometry ----
    // The 2-D affine part of m applied to (x, y).
    static Point2f mapAffine(const MatrixOld& m, float x, float y);
    // Layer -> canvas at the layer's current frame (pivot: its current content centre).
    static MatrixOld layerMatrix(const DocumentLayer* layer);
    // layerMatrix, then the view: layer -> widget.
    static MatrixOld layerToWidgetMatrix(DocumentLayer* layer, const MatrixOld& view);
    static Point2f layerPointToWidget(const MatrixOld& view, DocumentLayer* layer, Point2f p);
    // The layer point under a widget point; empty when the layer's matrix cannot be inverted
    // (a scale of 0) or the point lands out of any usable range, so callers never turn garbage
    // into a pixel index.
    static std::optional<Point2f> widgetPointToLayer(const MatrixOld& view, DocumentLayer* layer, QPointF p);
    // The current layer's image rectangle corners (origin, then clockwise), with withContent
    // also its content bounds' corners, in widget space; empty without a current layer.
    static TWArray<Point2f> layerOutline(Document* document, const MatrixOld& view, bool withContent);
    // Extent of the descendants' image rectangles in the layer's own coordinates; false when no
    // descendant contributes or the layer's matrix is singular.
    static bool groupContentBounds(DocumentLayer* layer, float min[3], float max[3]);
    // Whether the widget point lies on the layer (or, with recurse, on one of its descendants);
    // for a pixel layer, opaque (when given) tells whether the pixel there is not transparent.
    static bool hitTestLayer(float x, float y, Document* document, DocumentLayer* layer, const MatrixOld& view,
                             bool* opaque, bool recurse);
    // The layer under the widget point among layers and their descendants: an opaque pixel wins
    // over mere bounds, children over parents, earlier over later; null when none.
    static DocumentLayer* pickLayer(float x, float y, Document* document, const TWArray<DocumentLayer*>& layers,
                                    const MatrixOld& view, bool* opaque);

    // The inverse of the 2-D affine part of a matrix; false when it is singular or not finite.
    static bool invertAffine(const MatrixOld& m, MatrixOld* inverse);
    // A mapped point usable as a coordinate (finite, well inside the int range).
    static bool usablePoint(double x, double y);

    // Notes what the tool changed in the document; whatever shows the document hears it from
    // there. Nothing without a document.
    static void announce(Document* document, const DocumentChange& change);
};
