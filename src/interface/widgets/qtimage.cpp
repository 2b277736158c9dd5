/*
 * Paints the held QImage from the widget's top-left corner, at half its pixel size when halfSize
 * is set, and deletes it on destruction only when ownsImage is set.
 */
#include "interface/widgets/qtimage.h"

#include <QPainter>

qtImage::qtImage(QWidget* parent) : QWidget(parent) {}

qtImage::~qtImage()
{
    if (ownsImage)
        delete image;
}

void qtImage::paintEvent(QPaintEvent*)
{
    // With no image, or a null one, nothing is painted.
    if (!image || image->isNull())
        return;
    const double k = halfSize ? 0.5 : 1.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, int(image->width() * k), int(image->height() * k)), *image);
}
