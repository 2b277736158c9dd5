#pragma once
// A separate window that plays the current document's animation in a loop at its frame rate and
// pixelization size, following its frame range and play mode, with wheel zoom, drag pan, fit
// buttons and a pause (button or space bar). It re-renders the live document on every tick.

#include <QDialog>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <cstdint>

#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/intimage.h"

class DocumentList;
class Document;
class QTimer;

class qtAnimationPreviewWindow : public QDialog
{
public:
    qtAnimationPreviewWindow(QWidget* parent, DocumentList* documents);

    float zoomFactor = 0.0f;  // 0: the fit mode rules
    DocumentList* documents = nullptr;
    QTimer* playTimer = nullptr;
    int intervalMs = 1000;
    int previewFrame = -1;
    bool playing = true;
    QImage image;
    IntImage render;
    int fitMode = 3;  // 1 natural size, 2 double size, 3 fit to window
    QRect buttonRects[4];
    QPointF lastMousePos;
    double panX = 0.0;
    double panY = 0.0;
    int margin = 10;
    int buttonGap = 5;
    int buttonPadX = 6;
    int buttonPadY = 4;
    int buttonBarHeight = 40;
    ColorManager colorManager;

    void showNextPreviewFrame();
    // The document changed: a paused preview shows the change at once (a playing one shows it
    // with its next frame).
    void documentChanged();
    void restartPreviewTimer();
    // Where the image is drawn in the window's current size.
    QRectF imageRect() const;
    // Fills buttonRects for the window's current size and font.
    void layoutButtons();
    Document* currentDocument() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the image shows: a paused preview composes again only when one of these changed.
    const Document* shownDocument = nullptr;
    uint64_t shownRevision = 0;
    int shownFrame = -1;
    int shownProfile = -1;
    // Composes frame f of doc into the image (nothing when it shows that already).
    void showFrame(Document* doc, int f);
    QString buttonCaption(int index) const;
    // Scale of the image as the fit mode shows it (the zoom a first wheel step starts from).
    double fitScale() const;
};
