#include "interface/canvas/painttool.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "tarrowind_std_core/graphics/intimage.h"

qtPaintTool::qtPaintTool(QWidget* parent) : qtCanvasTool(parent)
{
    cursorPreview = new QLabel(this);
    cursorPreview->setAttribute(Qt::WA_TransparentForMouseEvents);
    cursorPreview->move(0, 0);
    cursorPreview->hide();
    setBrushSize(defaultSize);
    setStyleSheet("background-color: rgba(0,0,0,0);");
}

qtPaintTool::~qtPaintTool()
{
    // Nobody may hear from a tool that is half destroyed.
    disconnect();
    releasePreview();
    emit changedDrawing();
}

void qtPaintTool::setMode(int newMode)
{
    mode = newMode;
    setBrushSize(size);
}

void qtPaintTool::setBrushSize(float x)
{
    size = std::clamp(x, minSize, maxSize);
    rebuildCursorPreview();
}

void qtPaintTool::rebuildCursorPreview()
{
    if (mode == PAINT_MODE_FILL) {
        QPixmap icon(":/img/button_fill_icon.png");
        icon.setDevicePixelRatio(2.0);
        cursorPreview->setPixmap(icon);
        cursorPreview->resize(icon.width() / 2, icon.height() / 2);
        return;
    }
    QPen pen(highlightColor);
    pen.setWidthF(double(cursorPenWidth));
    if (mode == PAINT_MODE_PENCIL) {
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

void qtPaintTool::setDocument(Document* doc, const MatrixOld&)
{
    document = doc;
    if (document)
        emit changedDrawing();
}

void qtPaintTool::activateTool(Document* doc)
{
    if (!previewLayer) {
        IntImage blank(10, 10, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        blank.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
        previewImage = new FrameImageDataBitmap(blank);
        previewLayer = new DocumentLayer(previewImage, TWString("Preview"));
    }
    document = doc;
    setBrushSize(size);
    if (!underMouse())
        cursorPreview->hide();
}

void qtPaintTool::deactivateTool()
{
    releasePreview();
    document = nullptr;
    emit changedDrawing();
}

void qtPaintTool::releasePreview()
{
    if (document && previewLayer)
        document->removePreviewLayer(previewLayer);
    delete previewLayer;  // owns previewImage
    previewLayer = nullptr;
    previewImage = nullptr;
}
