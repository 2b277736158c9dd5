#include "interface/widgets/colordropper.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {
constexpr int kMagnifierSize = 30;
constexpr int kBlock = 10;  // each magnified pixel
constexpr int kFrame = 2;
constexpr int kReadoutGap = 5;
// Blocks whose source pixel lies outside the grabbed image.
const QRgb kOutsideFill = qRgb(128, 128, 128);
}  // namespace

qtColorDropper::qtColorDropper(QWidget* parent) : QWidget(parent)
{
    colorManager.setWorkingProfile(COLOR_PROFILE_NONE);
    magnifierLabel = new QLabel(this);
    magnifierLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    magnifierLabel->setStyleSheet("background:transparent;");
    readoutLabel = new QLabel(this);
    readoutLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    readoutLabel->setStyleSheet("QLabel{background-color:#282828;color:#e6e6e6;"
                                "border:1px solid #505050;border-radius:3px;padding:2px 5px;}");
    setMouseTracking(true);
    // The dropper lies over the whole window: only its two labels may cover anything, whatever
    // background the window's style sheet gives its widgets.
    setAttribute(Qt::WA_NoSystemBackground);
    setStyleSheet("background:transparent;");
}

void qtColorDropper::grabWidget(QWidget* source)
{
    if (!source) {
        grabbedImage = QImage();
        return;
    }
    // A pixmap of the logical size with a pixel ratio of 1: one image pixel per logical pixel,
    // so event positions need no scaling on high-density screens.
    QPixmap pixmap(source->size());
    pixmap.setDevicePixelRatio(1.0);
    pixmap.fill(Qt::black);
    source->render(&pixmap, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    grabbedImage = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb qtColorDropper::grabbedPixel(QPoint pos) const
{
    if (!grabbedImage.valid(pos))
        return qRgb(0, 0, 0);
    return grabbedImage.pixel(pos);
}

void qtColorDropper::updateMagnifier(QPoint pos)
{
    const QRgb c = grabbedPixel(pos);

    // The magnifier holds at most ten colours: each goes through the working-to-display
    // transform once, before its block is filled.
    auto shown = [this](QRgb rgb) {
        uint8_t px[3] = {uint8_t(qRed(rgb)), uint8_t(qGreen(rgb)), uint8_t(qBlue(rgb))};
        applyColorTransformToBuffer(colorManager, true, px, 1, 1, 3, 0);
        return QColor(px[0], px[1], px[2]);
    };
    // Built directly as blocks: the image is filled first, so blocks outside the grabbed image
    // are neutral rather than whatever the buffer held.
    magnifiedImage = QImage(kMagnifierSize, kMagnifierSize, QImage::Format_RGB32);
    magnifiedImage.fill(shown(kOutsideFill));
    {
        QPainter p(&magnifiedImage);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint src(pos.x() + dx, pos.y() + dy);
                if (!grabbedImage.valid(src))
                    continue;
                p.fillRect((dx + 1) * kBlock, (dy + 1) * kBlock, kBlock, kBlock, shown(grabbedImage.pixel(src)));
            }
        }
    }

    QPixmap pixmap = QPixmap::fromImage(magnifiedImage);
    {
        QPainter p(&pixmap);
        const QColor white(255, 255, 255);
        p.fillRect(0, 0, kMagnifierSize, kFrame, white);
        p.fillRect(0, kMagnifierSize - kFrame, kMagnifierSize, kFrame, white);
        p.fillRect(0, 0, kFrame, kMagnifierSize, white);
        p.fillRect(kMagnifierSize - kFrame, 0, kFrame, kMagnifierSize, white);
    }
    magnifierLabel->setPixmap(pixmap);
    magnifierLabel->resize(kMagnifierSize, kMagnifierSize);
    magnifierLabel->move(pos - QPoint(kMagnifierSize / 2, kMagnifierSize / 2));

    readoutLabel->setText(QString("RGB:") + " " + QString::number(qRed(c)) + " " + QString::number(qGreen(c)) + " " +
                          QString::number(qBlue(c)));
    readoutLabel->adjustSize();
    const QRect m = magnifierLabel->geometry();
    readoutLabel->move(m.x() + (m.width() - readoutLabel->width()) / 2, m.bottom() + kReadoutGap);
    readoutLabel->raise();
}
