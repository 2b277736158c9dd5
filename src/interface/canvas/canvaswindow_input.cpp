// qtCanvasWindow's input: mouse and wheel reach the current tool with the document and a copy of
// the view; what the tool declines pans or zooms the view. Tools write into the document before
// they announce it, so the canvas's worker lets go of the document before a press, a drag or a
// release reaches one. Also the tool-facing operations the
// main window calls: choosing the tool, the paint colour, zooming to a pixel scale and the
// selection mask.

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include "document/document.h"
#include "interface/canvas/canvastool.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/areaselecttool.h"
#include "tarrowind_std_core/graphics/selectionarea.h"
#include "interface/canvas/shapestool.h"
#include "interface/canvas/toolmanager.h"
#include "interface/controller/documentcontroller.h"

namespace {

// Modifiers compare exactly: Alt together with another key is not "Alt".
bool exactlyAlt(Qt::KeyboardModifiers m)
{
    return m == Qt::AltModifier;
}

// A large pixel delta (a fast touchpad) would make the zoom factor 0 or negative, collapsing or
// mirroring the view; one wheel event never shrinks the view by more than this.
constexpr float kMinWheelZoomFactor = 0.1f;
constexpr float kWheelZoomPerUnit = 0.0007f;

}  // namespace

Document* qtCanvasWindow::currentDocument() const
{
    if (controller)
        return controller->document();
    return documents ? documents->current() : nullptr;
}

void qtCanvasWindow::mousePressEvent(QMouseEvent* event)
{
    Document* doc = currentDocument();
    pressCut = false;
    pressToTool = false;
    if (doc && !exactlyAlt(event->modifiers()) && toolManager->currentTool) {
        const MatrixOld v = view.matrix;
        pressToTool = true;
        stopReadingFor(doc);
        toolManager->currentTool->toolMousePressEvent(event, doc, v);
    }
    lastMousePos = event->localPos();
}

void qtCanvasWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    Document* doc = currentDocument();
    if (doc && toolManager->currentTool) {
        const MatrixOld v = view.matrix;
        stopReadingFor(doc);
        toolManager->currentTool->toolMouseDoubleClickEvent(event, doc, v);
    }
    lastMousePos = event->localPos();
}

void qtCanvasWindow::mouseReleaseEvent(QMouseEvent* event)
{
    Document* doc = currentDocument();
    const bool cut = pressCut;
    if (event->buttons() == Qt::NoButton)
        pressToTool = pressCut = false;
    if (doc && !cut && !exactlyAlt(event->modifiers()) && toolManager->currentTool) {
        const MatrixOld v = view.matrix;
        stopReadingFor(doc);
        toolManager->currentTool->toolMouseReleaseEvent(event, doc, v);
    }
    lastMousePos = event->localPos();
}

void qtCanvasWindow::updateCoordinateLabel(Document* doc, QPoint pos)
{
    QString text;
    MatrixOld toCanvas;
    if (doc && doc->width > 0 && doc->height > 0 && qtCanvasTool::invertAffine(view.matrix, &toCanvas)) {
        const double cx = double(toCanvas.m0) * pos.x() + double(toCanvas.m4) * pos.y() + toCanvas.m12;
        const double cy = double(toCanvas.m1) * pos.x() + double(toCanvas.m5) * pos.y() + toCanvas.m13;
        if (cx >= 0.0 && cx < double(doc->width) && cy >= 0.0 && cy < double(doc->height)) {
            const int col = int(cx * doc->pixWidth / doc->width) + 1;
            const int row = int(cy * doc->pixHeight / doc->height) + 1;
            text = QString::number(col) + QStringLiteral(", ") + QString::number(row);
        }
    }
    if (coordinates->text() != text) {
        coordinates->setText(text);
        coordinates->adjustSize();
    }
}

void qtCanvasWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->localPos();
    if (pos == lastMousePos)  // Qt's fuzzy comparison
        return;
    Document* doc = currentDocument();
    updateCoordinateLabel(doc, event->pos());

    const Qt::MouseButtons buttons = event->buttons();
    if (pressCut) {
        if (buttons != Qt::NoButton)
            return;
        pressToTool = pressCut = false;  // the release went elsewhere
    }
    if (doc && !exactlyAlt(event->modifiers()) && buttons != Qt::RightButton && buttons != Qt::MiddleButton &&
        toolManager->currentTool) {
        const MatrixOld v = view.matrix;
        // A drag may write into the document; a hover only shows a preview.
        if (buttons != Qt::NoButton)
            stopReadingFor(doc);
        if (toolManager->currentTool->toolMouseMoveEvent(event, doc, v))
            return;
    }
    if (buttons != Qt::NoButton) {
        event->accept();
        view.pan(float(pos.x() - lastMousePos.x()), float(pos.y() - lastMousePos.y()), true);
        lastMousePos = pos;
        update();  // the view changed, the render did not
    }
}

float qtCanvasWindow::wheelZoomFactor(const QWheelEvent* event)
{
    float a = float(event->pixelDelta().y());
    if (a == 0.0f)
        a = float(event->angleDelta().y());
    // X11 turns a wheel turned with Alt held into a horizontal one.
    if (a == 0.0f && (event->modifiers() & Qt::AltModifier)) {
        a = float(event->pixelDelta().x());
        if (a == 0.0f)
            a = float(event->angleDelta().x());
    }
    return std::max(kMinWheelZoomFactor, a * kWheelZoomPerUnit + 1.0f);
}

void qtCanvasWindow::wheelEvent(QWheelEvent* event)
{
    Document* doc = currentDocument();
    if (doc && !exactlyAlt(event->modifiers()) && toolManager->currentTool) {
        const MatrixOld v = view.matrix;
        if (toolManager->currentTool->toolWheelEvent(event, doc, v))
            return;
    }
    event->accept();
    const QPointF pos = event->position();
    view.zoom(wheelZoomFactor(event), float(pos.x()), float(pos.y()), true);
    // The kept frame serves every zoom: only the view changed.
    update();
}

void qtCanvasWindow::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    Document* doc = currentDocument();
    if (doc && toolManager->currentTool)
        toolManager->currentTool->toolEnterEvent(event, doc);
}

void qtCanvasWindow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    Document* doc = currentDocument();
    if (doc && toolManager->currentTool)
        toolManager->currentTool->toolLeaveEvent(event, doc);
}

void qtCanvasWindow::selectTool(int toolId, int shapeKind)
{
    Qt::CursorShape cursor = Qt::BlankCursor;
    switch (toolId) {
    case CANVAS_TOOL_POINTER:
    case CANVAS_TOOL_TRANSFORM:
    case CANVAS_TOOL_SHAPES:
    case CANVAS_TOOL_CURVES:
    case CANVAS_TOOL_AREA_SELECT: cursor = Qt::ArrowCursor; break;
    default: break;
    }
    if (!currentDocument())
        cursor = Qt::ArrowCursor;
    if (toolId == CANVAS_TOOL_PAINT || toolId == CANVAS_TOOL_MASK_PAINT || toolId == CANVAS_TOOL_ERASE)
        toolManager->syncBrushSize();
    if (toolId == CANVAS_TOOL_SHAPES)
        toolManager->shapesTool->shapeKind = shapeKind == 1 ? 1 : 0;
    if (qtCanvasTool* tool = toolManager->toolForId(toolId))
        toolManager->setCurrentTool(tool);
    setCursor(QCursor(cursor));
}

void qtCanvasWindow::setEditorState(EditorState* state)
{
    for (QMetaObject::Connection& link : stateLinks_)
        disconnect(link);
    state_ = state ? state : ownState_;
    toolManager->setEditorState(state_);
    stateLinks_[0] = connect(state_, &EditorState::tilingChanged, this, [this] { update(); });
    stateLinks_[1] = connect(state_, &EditorState::gridSettingsChanged, this, [this] { update(); });
    stateLinks_[2] = connect(state_, &EditorState::paintColorChosen, this, [this](const TWRGBColor& color) {
        if (toolManager->currentTool)
            toolManager->currentTool->colorChanged(toolManager->document, &color, toolManager);
    });
    // A handed state that goes first leaves the canvas on its own.
    if (state_ != ownState_)
        stateLinks_[3] = connect(state_, &QObject::destroyed, this, [this] { setEditorState(nullptr); });
    update();
}

void qtCanvasWindow::zoomToPixelScale(float x)
{
    if (!documents || documents->documents.count() < 1)
        return;
    Document* doc = currentDocument();
    if (!doc || doc->width <= 0)
        return;
    const float w = float(doc->pixelize ? doc->pixWidth : doc->width);
    const float zoom = view.zoomFactor();
    const float factor = w * x / (zoom * float(doc->width));
    if (!std::isfinite(factor) || factor <= 0.0f)
        return;
    view.zoom(factor, float(width()) / 2.0f, float(height()) / 2.0f, false);
    update();  // a view change composes nothing
}

void qtCanvasWindow::selectionMask(IntImage& out)
{
    out.init(0, 0, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8);
    Document* doc = toolManager ? toolManager->document : nullptr;
    if (!doc || toolManager->currentToolId() != CANVAS_TOOL_AREA_SELECT || !toolManager->areaSelectTool ||
        !toolManager->areaSelectTool->area.hasArea() || doc->width <= 0 || doc->height <= 0)
        return;
    const int w = doc->pixelize ? doc->pixWidth : doc->width;
    const int h = doc->pixelize ? doc->pixHeight : doc->height;
    if (w <= 0 || h <= 0 || !out.init(w, h, IntImage::INT_IMG_MONO, IntImage::INT_IMG_8) || !out.hasData())
        return;
    // The cell centres in full-size units lie at (k + 0.5) * width / w: scaling the polygons by
    // w / width puts them at k + 0.5 of the render grid, where one scanline per row decides them.
    const SelectionArea& area = toolManager->areaSelectTool->area;
    const float sx = float(w) / float(doc->width), sy = float(h) / float(doc->height);
    uint8_t* data = out.data8();
    if (sx == 1.0f && sy == 1.0f) {
        const std::vector<uint8_t> mask = selection::containsMask(area.polygons, w, h, 0.5f, 0, 0, w, h);
        for (size_t k = 0; k < mask.size(); ++k)
            data[k] = mask[k] ? 255 : 0;
        return;
    }
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const Point2f p{float((j + 0.5) * doc->width / w), float((i + 0.5) * doc->height / h)};
            data[size_t(i) * size_t(w) + size_t(j)] = area.contains(p) ? 255 : 0;
        }
}
