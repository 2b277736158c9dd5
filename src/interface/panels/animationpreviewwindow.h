#pragma once
// A separate window that plays the current document's animation in a loop at its frame rate and
// pixelization size, following its frame range and play mode, with wheel zoom, drag pan, fit
// buttons and a pause (button or space bar). It re-renders the live document on every tick.
//
// Frames are composed on the background frame worker, never on the window's thread: a tick
// shows the frame it wants when the worker's cache has it, else asks for it and keeps showing
// the newest finished frame, so a frame slower than the tick drops frames and the window keeps
// answering.

#include <QDialog>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <cstdint>

#include "document/framecache.h"
#include "document/rendercontext.h"
#include "tarrowind_std_core/graphics/colormanager.h"
#include "tarrowind_std_core/graphics/intimage.h"

class DocumentList;
class Document;
class FrameRenderWorker;
class QTimer;

class qtAnimationPreviewWindow : public QDialog {
public:
    // worker null: the application's frame worker.
    qtAnimationPreviewWindow(QWidget* parent, DocumentList* documents, FrameRenderWorker* worker = nullptr);
    ~qtAnimationPreviewWindow() override;

    float zoomFactor = 0.0f;  // 0: the fit mode rules
    DocumentList* documents = nullptr;
    QTimer* playTimer = nullptr;
    int intervalMs = 1000;
    int previewFrame = -1;
    bool playing = true;
    QImage image;
    IntImage render;  // the frame shown, converted for the display (only while there is a conversion)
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
    // Waits (at most timeoutMs) until the worker has composed what was asked for, then shows the
    // frame the last tick wanted; whether it shows it now.
    bool waitForFrame(int timeoutMs = 30000);
    // Whether the picture shown is the frame the last tick wanted.
    bool showsWantedFrame() const { return hasWanted && shownKey == wantedKey; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    FrameRenderWorker* worker = nullptr;
    int listenerId = 0;
    // What the image shows, and what the last tick wanted to show.
    FrameKey shownKey;
    int shownProfile = -1;
    FrameKey wantedKey;
    bool hasWanted = false;
    int aheadFrame = -1;  // the frame asked for ahead of its tick
    // Shows frame f of doc from the worker's cache, or asks the worker for it.
    void showFrame(Document* doc, int f);
    // A frame the worker finished (on the window's thread).
    void frameFinished(const FrameKey& key);
    // Shows a composed picture.
    void display(const FrameKey& key, const IntImage& picture);
    FrameTime timeFor(const Document* doc, int f) const;
    // The frame playback will most likely want after f (no state changed).
    int followingFrame(const Document* doc, int f) const;
    QString buttonCaption(int index) const;
    // Scale of the image as the fit mode shows it (the zoom a first wheel step starts from).
    double fitScale() const;
};
