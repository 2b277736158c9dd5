/*
 * The constructor loads both images and fixes the size, then the button is driven by mouse events.
 * A press sets state according to the mode, pushes the opposite state to the group and starts the
 * long-press timer. If the hold lasts until the timer fires, longPressed shows the alternatives.
 * The release stops the timer, lets a visible alternative under the pointer swap its images into
 * the button, hides every alternative and ends a push. Painting picks the image from state, and
 * the free tint functions recolour images while caching the last colour in a dynamic property.
 */
#include "interface/widgets/qtimagebutton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariant>
#include <algorithm>

namespace {
// The button property holding the colour (qRgb) its images were last tinted with.
const char* const kTintProperty = "tgTintedColor";

// Always returns a new image, a null QImage when the file cannot be read, so the constructor can
// read width and height without a null check (a null image counts as 0 by 0).
QImage* loadButtonImage(const QString& path)
{
    QImage loaded(path);
    return new QImage(loaded.isNull() ? QImage() : loaded.convertToFormat(QImage::Format_ARGB32));
}
}  // namespace

qtImageButton::qtImageButton(QWidget* parent, const QString& imagePath, const QString& pressedImagePath,
                             void* /*reserved*/, int buttonMode)
    : QWidget(parent), image(loadButtonImage(imagePath)), pressedImage(loadButtonImage(pressedImagePath)),
      mode(buttonMode)
{
    // Example: a 64x48 image and a 60x52 pressed image give 64x52, so the button is fixed at
    // 32x26.
    const int w = std::max(image->width(), pressedImage->width());
    const int h = std::max(image->height(), pressedImage->height());
    setFixedSize(int(w * 0.5), int(h * 0.5));
    longPressTimer.setSingleShot(true);
    // mouseReleaseEvent stops this timer, so the alternatives open only when the button is held
    // for the full 500 ms.
    longPressTimer.setInterval(500);
    connect(&longPressTimer, &ClockTimer::timeout, this, &qtImageButton::longPressed);
}

qtImageButton::~qtImageButton()
{
    for (int i = 0; i < alternatives.count(); ++i)
        delete *alternatives.at(i);
    delete image;
    delete pressedImage;
    delete overlayImage;
}

void qtImageButton::syncGroup()
{
    for (int i = 0; i < group.count(); ++i) {
        qtImageButton* other = *group.at(i);
        if (!other || other == this)
            continue;
        // The opposite, not "off": when this button is on the others go to 0, and when it goes off
        // (a toggle pressed again) every other member goes to 1.
        other->state = state == 1 ? 0 : 1;
        other->update();
    }
}

void qtImageButton::turnOn()
{
    state = 1;
    syncGroup();
    update();
}

void qtImageButton::setText(const QString& text)
{
    caption = text;
    captionOffsetX = 0;
    captionOffsetY = 0;
}

void qtImageButton::longPressed()
{
    // Stacked downwards from the button's bottom-left corner, so several alternatives never
    // cover each other.
    const QPoint p = mapToGlobal(QPoint(0, 0));
    int y = p.y() + height();
    for (int i = 0; i < alternatives.count(); ++i) {
        qtImageButton* alt = *alternatives.at(i);
        alt->move(p.x(), y);
        y += alt->height();
        alt->setVisible(true);
        alt->raise();
    }
}

void qtImageButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    // Set only when the right button is the sole button held; a right press together with the left
    // gives 0.
    rightButtonPress = event->buttons() == Qt::RightButton ? 1 : 0;
    longPressTimer.start();
    pressPosition = event->localPos();
    switch (mode) {
    case Radio:
        // In radio mode a press on a button that is already on changes nothing and emits no
        // buttonClicked, though buttonPressed still follows.
        if (state != 1) {
            state = 1;
            syncGroup();
            emit buttonClicked();
        }
        break;
    case Toggle:
        state = state != 1 ? 1 : 0;
        syncGroup();
        emit buttonClicked();
        break;
    default:
        // In push mode state stays 1 until the release; the click comes here only with
        // clickOnPress, otherwise from mouseReleaseEvent.
        state = 1;
        syncGroup();
        if (clickOnPress)
            emit buttonClicked();
        break;
    }
    update();
    emit buttonPressed();
}

void qtImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    emit buttonReleased();
    longPressTimer.stop();
    bool chosen = false;
    const QPoint global = event->globalPos();
    // The alternatives are top-level windows, so their geometry is in screen coordinates and is
    // tested against the global release point. Only the first one hit is taken. Its images and
    // alternativeNumber are swapped with the button's, so the button takes on the chosen look and
    // number and the flyout now offers the previous one.
    for (int i = 0; i < alternatives.count(); ++i) {
        qtImageButton* alt = *alternatives.at(i);
        if (!alt->isVisible())
            continue;
        if (!chosen && alt->geometry().contains(global)) {
            std::swap(image, alt->image);
            std::swap(pressedImage, alt->pressedImage);
            std::swap(alternativeNumber, alt->alternativeNumber);
            alt->update();
            repaint();
            emit buttonClicked();
            chosen = true;
        }
    }
    for (int i = 0; i < alternatives.count(); ++i)
        (*alternatives.at(i))->hide();
    if (mode == Push) {
        state = 0;
        // A push click on release needs three things: no click already sent on the press, no
        // alternative chosen by this release, and the pointer still inside the button.
        if (!clickOnPress && !chosen && rect().contains(event->pos()))
            emit buttonClicked();
    }
    update();
}

void qtImageButton::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool enabled = isEnabled();
    if (!enabled)
        painter.setOpacity(0.3);
    // The pressed image is drawn only while the button is on and enabled; a disabled button shows
    // its normal image at 30% opacity.
    const QImage* current = state == 1 && enabled ? pressedImage : image;
    if (current && !current->isNull()) {
        // The overlay is stretched into the same half-size rectangle as the current image,
        // whatever its own size.
        const QRect target(0, 0, int(current->width() * 0.5), int(current->height() * 0.5));
        painter.drawImage(target, *current);
        if (overlayImage && !overlayImage->isNull())
            painter.drawImage(target, *overlayImage);
    }
    if (!caption.isEmpty())
        painter.drawText(rect().translated(captionOffsetX, captionOffsetY), Qt::AlignCenter, caption);
}

void tintImage(QImage& image, int red, int green, int blue)
{
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    // Only the RGB bits are kept, and each pixel keeps its alpha. Example: pixel 0x80112233 tinted
    // with (255, 0, 0) becomes 0x80ff0000.
    const QRgb colour = qRgb(red, green, blue) & 0x00ffffffu;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = (row[x] & 0xff000000u) | colour;
    }
}

void tintButtonImages(qtImageButton* button, int red, int green, int blue)
{
    // The colour is compared with the value stored in the button's property, so a repeated tint
    // with the same colour returns before touching any pixel.
    const uint rgb = qRgb(red, green, blue);
    const QVariant tinted = button->property(kTintProperty);
    if (tinted.isValid() && tinted.toUInt() == rgb)
        return;
    tintImage(*button->image, red, green, blue);
    tintImage(*button->pressedImage, red, green, blue);
    button->setProperty(kTintProperty, rgb);
}
