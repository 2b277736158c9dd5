/*
 * Plays the current document's animation in its own window. A timer tick picks the next frame by
 * the document's range and style, showFrame asks the shared frame render worker for it, and the
 * worker's finished listener posts frameFinished back to this thread, which displays the picture
 * once it matches the key wanted. wantedKey, shownKey and aheadFrame together decide which
 * finished frames reach the screen. The view either fits the image (fitMode) or uses a free zoom
 * with pan, and four painted buttons toggle play and choose the fit.
 */
#include "interface/panels/animationpreviewwindow.h"

#include "core/effectcolor.h"
#include "document/document.h"
#include "document/framerenderworker.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

qtAnimationPreviewWindow::qtAnimationPreviewWindow(QWidget* parent, DocumentList* documentList,
                                                   FrameRenderWorker* frameWorker)
    : QDialog(parent), documents(documentList), worker(frameWorker ? frameWorker : &FrameRenderWorker::shared())
{
    // Told on the worker's thread; shown on ours. Removing the listener in the destructor waits
    // for a call in progress, and events posted to a deleted window are dropped.
    listenerId = worker->addFinishedListener([this](const FrameKey& key) {
        // Queued so that frameFinished and display run on the GUI thread, never on the worker's.
        QMetaObject::invokeMethod(
            this, [this, key]() { frameFinished(key); }, Qt::QueuedConnection);
    });
    // Input elsewhere may change a document outside an edit (a panel control): the frame
    // composing stops first.
    qApp->installEventFilter(this);
    setWindowTitle(tr("Animation preview"));
    // No profile conversion until one is set, so display can take the worker's picture without a
    // copy.
    colorManager.setWorkingProfile(COLOR_PROFILE_NONE);
    // Blank until the first tick; render gets its size there.
    image = QImage(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    playTimer = new QTimer(this);
    // Each tick restarts the timer, so a changed frame rate takes effect on the next frame.
    connect(playTimer, &QTimer::timeout, this, [this]() {
        showNextPreviewFrame();
        restartPreviewTimer();
    });
    restartPreviewTimer();
}

qtAnimationPreviewWindow::~qtAnimationPreviewWindow()
{
    qApp->removeEventFilter(this);
    worker->removeFinishedListener(listenerId);
}

Document* qtAnimationPreviewWindow::currentDocument() const
{
    // nullptr when there is no list or the current index falls outside it.
    if (!documents || documents->currentIndex < 0 || documents->currentIndex >= documents->documents.count())
        return nullptr;
    return *documents->documents.at(documents->currentIndex);
}

void qtAnimationPreviewWindow::restartPreviewTimer()
{
    Document* doc = currentDocument();
    int interval = 1000;
    if (doc) {
        double raw = 1000.0 / double(doc->framesPerSecond);
        // Catches NaN as well as negative values.
        if (!(raw >= 0.0))
            raw = 0.0;
        raw = std::min(raw, 1.0e8);  // a rate of 0 would give infinity
        interval = int(raw);
        // A timer already running at the same interval is left alone, so a restart does not shift
        // its phase; for example, 24 frames per second gives 41 ms each tick.
        if ((interval < 1 || interval == intervalMs) && playTimer->isActive())
            return;
    }
    // A 0 ms timer would tick without pause.
    intervalMs = std::max(interval, 1);
    playTimer->start(intervalMs);
}

void qtAnimationPreviewWindow::showNextPreviewFrame()
{
    Document* doc = currentDocument();
    if (!doc || doc->pixWidth < 1 || doc->pixHeight < 1)
        return;
    const int count = std::max(doc->frameCount, 1);
    const int start = (doc->customStartFrame >= 0 && doc->customStartFrame < count) ? doc->customStartFrame : 0;
    int end = (doc->customEndFrame >= 0 && doc->customEndFrame < count) ? doc->customEndFrame : count - 1;
    // An end before the start (typed that way, or a start past an end of 0) plays the start alone.
    if (end < start)
        end = start;

    // A negative previewFrame means nothing has been played yet, so playback starts from the
    // document's current frame.
    const int f = previewFrame >= 0 ? previewFrame : doc->currentFrame;
    int next = f;
    switch (doc->animationStyle) {
    case 0: next = f + 1 > end ? start : f + 1; break;
    case 2: next = f - 1 < start ? end : f - 1; break;
    case 1:
        // A negative pingPongStarted reverses the direction once before the first step, and the
        // value is then set to 1.
        if (doc->pingPongStarted < 0)
            doc->pingPongDirection = -doc->pingPongDirection;
        doc->pingPongStarted = 1;
        // For example, with a range of 0..3, frame 3 and direction +1, the next frame would be 4,
        // so it becomes 2 and the direction turns to -1.
        if (doc->pingPongDirection > 0) {
            int n = f + 1;
            if (n > end) {
                n = f - 1;
                doc->pingPongDirection = -1;
            }
            next = std::max(start, n);
        } else {
            int n = f - 1;
            if (n < start) {
                n = f + 1;
                doc->pingPongDirection = 1;
            }
            next = std::min(end, n);
        }
        break;
    default: break;
    }
    previewFrame = std::clamp(next, start, end);
    // While paused, each tick still shows the document's current frame, so edits and frame changes
    // reach the preview.
    if (!playing)
        previewFrame = std::clamp(doc->currentFrame, 0, count - 1);
    showFrame(doc, previewFrame);
}

void qtAnimationPreviewWindow::documentChanged()
{
    Document* doc = currentDocument();
    // While playing, the timer chooses the frames, so document changes only matter to a paused
    // preview.
    if (playing || !doc || doc->pixWidth < 1 || doc->pixHeight < 1)
        return;
    previewFrame = std::clamp(doc->currentFrame, 0, std::max(doc->frameCount, 1) - 1);
    showFrame(doc, previewFrame);
}

FrameTime qtAnimationPreviewWindow::timeFor(const Document* doc, int f) const
{
    FrameTime time;
    time.frame = f;
    // For example, frame 12 at 24 frames per second gives 0.5 s; a rate of 0 or less gives 0.
    time.seconds = doc->framesPerSecond > 0.0f ? float(f) / doc->framesPerSecond : 0.0f;
    return time;
}

// Gives the same next frame as showNextPreviewFrame but without changing the document's ping-pong
// state, so it can pick the frame composed ahead.
int qtAnimationPreviewWindow::followingFrame(const Document* doc, int f) const
{
    const int count = std::max(doc->frameCount, 1);
    const int start = (doc->customStartFrame >= 0 && doc->customStartFrame < count) ? doc->customStartFrame : 0;
    int end = (doc->customEndFrame >= 0 && doc->customEndFrame < count) ? doc->customEndFrame : count - 1;
    if (end < start)
        end = start;
    switch (doc->animationStyle) {
    case 0: return f + 1 > end ? start : f + 1;
    case 2: return f - 1 < start ? end : f - 1;
    case 1:
        return std::clamp(doc->pingPongDirection > 0 ? (f + 1 > end ? f - 1 : f + 1) : (f - 1 < start ? f + 1 : f - 1),
                          start, end);
    default: return f;
    }
}

void qtAnimationPreviewWindow::showFrame(Document* doc, int f)
{
    const FrameKey key = frameKeyOf(*doc, f, true);
    // Recorded before any early return, so frameFinished and waitForFrame know which frame to show
    // once it is ready.
    wantedKey = key;
    hasWanted = true;
    // The same frame of the same document state is the picture already shown.
    if (shownKey == key && int(colorManager.profileType) == shownProfile)
        return;
    aheadFrame = -1;
    if (doc->editing())
        return;  // asked again by the next tick (a modal question inside an edit)
    std::shared_ptr<const IntImage> picture = worker->find(key);
    // When the frame is not ready, it is requested and shown later by frameFinished.
    if (!picture) {
        worker->request(*doc, key, timeFor(doc, f));
        return;
    }
    display(key, *picture);
    if (playing) {
        // The next frame composes while this one shows.
        const int next = followingFrame(doc, f);
        if (next != f) {
            aheadFrame = next;
            worker->request(*doc, frameKeyOf(*doc, next, true), timeFor(doc, next), true);
        }
    }
}

void qtAnimationPreviewWindow::frameFinished(const FrameKey& key)
{
    Document* doc = currentDocument();
    // Results for another document or for an older content revision are dropped.
    if (!doc || key.document != doc || key.revision != doc->contentRevision || !hasWanted)
        return;
    std::shared_ptr<const IntImage> picture = worker->find(key);
    if (!picture)
        return;
    // The frame wanted, or, while that is not ready, the newest finished one (not a frame
    // composed ahead of its tick).
    if (key == wantedKey || (shownKey != wantedKey && key.frame != aheadFrame))
        display(key, *picture);
}

void qtAnimationPreviewWindow::display(const FrameKey& key, const IntImage& picture)
{
    if (colorManager.converts()) {
        // The worker's picture is shared and const, so the colour transform works on the render
        // copy.
        render = picture;
        render.applyColorTransform(colorManager);
        intImageToQImage(image, render);
    } else {
        // Nothing to convert: straight from the worker's picture, no copy of the frame between.
        intImageToQImage(image, picture);
    }
    shownKey = key;
    shownProfile = int(colorManager.profileType);
    update();
}

bool qtAnimationPreviewWindow::waitForFrame(int timeoutMs)
{
    // Returns true only when the worker became idle within the timeout and the wanted frame is
    // shown.
    const bool idle = worker->waitIdle(timeoutMs);
    if (hasWanted && !(shownKey == wantedKey)) {
        if (std::shared_ptr<const IntImage> picture = worker->find(wantedKey))
            display(wantedKey, *picture);
    }
    return idle && showsWantedFrame();
}

bool qtAnimationPreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    bool edits = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::Drop:
    case QEvent::Shortcut: edits = true; break;
    // A mouse move counts as input only while a button is held, as in a drag.
    case QEvent::MouseMove: edits = static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton; break;
    default: break;
    }
    if (edits && watched->isWidgetType()) {
        // The preview's own input changes no document.
        QWidget* w = static_cast<QWidget*>(watched);
        // Input to any other widget stops all of the worker's work before that widget can change a
        // document; the event is still passed on.
        if (w != this && !isAncestorOf(w))
            worker->stopAll();
    }
    return QDialog::eventFilter(watched, event);
}

double qtAnimationPreviewWindow::fitScale() const
{
    const int w = std::max(image.width(), 1);
    switch (fitMode) {
    case 1: return 1.0;
    case 2: return 2.0;
    default: {
        const QRectF r = imageRect();
        // Fill scale: the fitted rectangle's width over the image width; for example, an image 100
        // wide fitted into 400 gives 4.
        return r.width() / double(w);
    }
    }
}

QRectF qtAnimationPreviewWindow::imageRect() const
{
    const int W = width();
    const int H = height();
    const int w = std::max(image.width(), 1);
    const int h = std::max(image.height(), 1);
    QRectF r;
    // A zoomFactor above 0 is the wheel's free zoom; 0 means the view follows fitMode.
    if (zoomFactor > 0.0f) {
        const double z = zoomFactor;
        // Centred in the window, moved up by half the button bar and down by half the margin.
        r = QRectF(int((W - w * z) * 0.5), int((H - h * z) * 0.5 - buttonBarHeight * 0.5 + margin * 0.5), int(w * z),
                   int(h * z));
    } else {
        int rw = w;
        int rh = h;
        if (fitMode == 3) {
            // Even a tiny window keeps an area of at least one pixel.
            const int aw = std::max(W - 2 * margin, 1);
            const int ah = std::max(H - buttonBarHeight - margin, 1);
            const double ratio = double(w) / double(h);
            // For example, a 200x100 image in a 400x400 area has ratio 2, wider than 1, so it
            // becomes 400x200.
            if (ratio > double(aw) / double(ah)) {
                rw = aw;
                rh = int(aw / ratio + 0.5);
            } else {
                rh = ah;
                rw = int(ah * ratio + 0.5);
            }
        } else if (fitMode == 2) {
            rw = 2 * w;
            rh = 2 * h;
        }
        r = QRectF((W - rw) / 2, (H - rh) / 2 - buttonBarHeight / 2 + margin / 2, rw, rh);
    }
    // Pan applies in every mode, after centring.
    r.translate(panX, panY);
    return r;
}

// Indices 1 to 3 match fitMode values; 3 is the fill mode in imageRect.
QString qtAnimationPreviewWindow::buttonCaption(int index) const
{
    switch (index) {
    case 0: return tr("Play");
    case 1: return QStringLiteral("1X");
    case 2: return QStringLiteral("2X");
    default: return tr("Fill");
    }
}

// Lays the four buttons out left to right along the bottom from the current font and window size;
// paintEvent and mousePressEvent both call it, so hits use the rectangles drawn.
void qtAnimationPreviewWindow::layoutButtons()
{
    const QFontMetrics fm(font());
    int x = margin;
    for (int i = 0; i < 4; ++i) {
        const QRect text = fm.boundingRect(buttonCaption(i));
        const int w = text.width() + 2 + 2 * buttonPadX;
        const int h = text.height() + 2 * buttonPadY;
        buttonRects[i] = QRect(x, height() - margin - h, w, h);
        x += w + buttonGap;
    }
}

void qtAnimationPreviewWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    uint8_t bg[3];
    for (int i = 0; i < 3; ++i)
        bg[i] = documents ? truncToByte(documents->backgroundColor[i]) : 0;
    // The background goes through the same colour transform as the frame, so the two match.
    applyColorTransformToBuffer(colorManager, true, bg, 1, 1, 3, 0);
    p.fillRect(rect(), QColor(bg[0], bg[1], bg[2]));

    if (currentDocument()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(imageRect(), image);
    }

    layoutButtons();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < 4; ++i) {
        const QRect& r = buttonRects[i];
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 75));
        p.drawRoundedRect(r, 4, 4);
        // The play button lights while playing; a fit button lights only when it is the current
        // mode and no free zoom is active.
        const bool active = i == 0 ? playing : (i == fitMode && zoomFactor == 0.0f);
        p.setPen(QColor(255, 255, 255, active ? 255 : 127));
        p.drawText(r, Qt::AlignCenter, buttonCaption(i));
    }
}

void qtAnimationPreviewWindow::wheelEvent(QWheelEvent* event)
{
    // Pixel deltas come first; wheels that report none fall back to the angle delta.
    int a = event->pixelDelta().y();
    if (a == 0)
        a = event->angleDelta().y();
    if (zoomFactor <= 0.0f)
        zoomFactor = float(fitScale());
    const int w = std::max(image.width(), 1);
    const int h = std::max(image.height(), 1);
    // Each step and the zoom stay positive and bounded: no empty or giant image rectangles.
    const double minZoom = 1.0 / std::min(w, h) * (1.0 + 1e-6);
    const double maxZoom = std::max(100000.0 / std::max(w, h), minZoom);
    const double step = std::clamp(a * 0.0007 + 1.0, 0.5, 2.0);
    const QRectF r0 = imageRect();
    zoomFactor = float(std::clamp(double(zoomFactor) * step, minZoom, maxZoom));
    const QRectF r1 = imageRect();
    const QPointF pos = event->position();
    if (r0.width() > 0 && r0.height() > 0) {
        // Keeps the image point under the cursor in place: its relative position in the old
        // rectangle is mapped into the new one, and the pan makes up the difference.
        const QPointF inImage((pos.x() - r0.left()) / r0.width() * r1.width(),
                              (pos.y() - r0.top()) / r0.height() * r1.height());
        panX += pos.x() - (r1.left() + inImage.x());
        panY += pos.y() - (r1.top() + inImage.y());
    }
    event->accept();
    update();
}

void qtAnimationPreviewWindow::mousePressEvent(QMouseEvent* event)
{
    lastMousePos = event->localPos();
    layoutButtons();
    for (int i = 0; i < 4; ++i) {
        if (!buttonRects[i].contains(event->pos()))
            continue;
        if (i == 0) {
            playing = !playing;
        } else {
            // Choosing a fit mode leaves free zoom and resets the pan.
            fitMode = i;
            zoomFactor = 0.0f;
            panX = 0.0;
            panY = 0.0;
        }
        break;
    }
    update();
}

void qtAnimationPreviewWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Only a drag with the left button alone pans the view.
    if (event->buttons() != Qt::LeftButton)
        return;
    panX += event->localPos().x() - lastMousePos.x();
    panY += event->localPos().y() - lastMousePos.y();
    lastMousePos = event->localPos();
    update();
}

void qtAnimationPreviewWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        playing = !playing;
        event->accept();
        update();
        return;
    }
    // Other keys go to the dialog's own handling.
    QDialog::keyPressEvent(event);
}
