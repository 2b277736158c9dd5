/*
 * Rasterises the colour-filled and colour-stroked shapes of an SvgImage into a caller's RGBA
 * buffer with QPainter. The area entry clips the requested rectangle to the buffer and clears it.
 * It then wraps the whole buffer in a premultiplied QImage and draws each visible shape, fill
 * first and then stroke. Finally it turns the cleared area back to straight alpha. The full-buffer
 * entry calls the area entry over the whole picture.
 */
#include "document/svgimage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

bool finitePoint(const Point2f& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Paths with a non-finite point are left out: Qt would drop single points and change the shape.
QPainterPath painterPath(const SvgShape& shape, bool forFill)
{
    // Builds one subpath per path from its start point and each full triple of cubic points.
    // forFill closes every subpath, because a fill covers open paths as if closed. For strokes
    // only closed paths are closed, so an open path gets no closing edge.
    QPainterPath out;
    out.setFillRule(shape.fillRule == SVG_FILLRULE_EVENODD ? Qt::OddEvenFill : Qt::WindingFill);
    for (const SvgPath& path : shape.paths) {
        const std::vector<Point2f>& pts = path.points;
        if (pts.empty())
            continue;
        bool finite = true;
        for (const Point2f& p : pts)
            finite = finite && finitePoint(p);
        if (!finite)
            continue;
        out.moveTo(pts[0].x, pts[0].y);
        // Points that do not complete a triple are ignored. With 7 points, i = 1 draws points 1..3
        // and i = 4 draws 4..6. With 6 points only the first segment is drawn, since 4 + 2 < 6
        // fails.
        for (std::size_t i = 1; i + 2 < pts.size(); i += 3)
            out.cubicTo(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
        if (path.closed || forFill)
            out.closeSubpath();
    }
    return out;
}

QColor paintColor(uint32_t packed, float opacity)
{
    const int r = int(packed & 0xFFu);
    const int g = int((packed >> 8) & 0xFFu);
    const int b = int((packed >> 16) & 0xFFu);
    float a = float((packed >> 24) & 0xFFu) * opacity;
    a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
    return QColor(r, g, b, int(a));
}

}  // namespace

void rasterizeSvgImage(const SvgImage& image, uint8_t* dst, int width, int height, int stride)
{
    rasterizeSvgImageArea(image, dst, width, height, stride, 0, 0, width, height);
}

void rasterizeSvgImageArea(const SvgImage& image, uint8_t* dst, int width, int height, int stride, int areaX, int areaY,
                           int areaWidth, int areaHeight)
{
    // The stride must hold a full row of 4-byte pixels. Any failed check leaves the buffer
    // untouched.
    if (!dst || width <= 0 || height <= 0 || stride < width * 4)
        return;
    const int ax0 = std::max(areaX, 0), ay0 = std::max(areaY, 0);
    // Sums in 64 bits so that a huge areaWidth or areaHeight cannot overflow int before it is
    // clamped to the picture.
    const int ax1 = int(std::min<int64_t>(int64_t(areaX) + areaWidth, width));
    const int ay1 = int(std::min<int64_t>(int64_t(areaY) + areaHeight, height));
    if (ax0 >= ax1 || ay0 >= ay1)
        return;
    // Only the clipped area is cleared; pixels outside it keep whatever the caller left there.
    for (int y = ay0; y < ay1; ++y)
        std::memset(dst + std::size_t(y) * std::size_t(stride) + std::size_t(ax0) * 4, 0, std::size_t(ax1 - ax0) * 4);

    // Premultiplied so that QPainter composites coverage directly; straightened at the end.
    QImage canvas(dst, width, height, stride, QImage::Format_RGBA8888_Premultiplied);
    {
        // The painter lives in this block so that it has ended before the straightening pass below
        // reads the pixels.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const SvgShape& shape : image.shapes) {
            if (!shape.visible)
                continue;
            if (shape.fill.type == SVG_PAINT_COLOR) {
                painter.fillPath(painterPath(shape, true), paintColor(shape.fill.color, shape.opacity));
            }
            if (shape.stroke.type == SVG_PAINT_COLOR && shape.strokeWidth > 0.0f) {
                QPen pen(paintColor(shape.stroke.color, shape.opacity));
                pen.setWidthF(double(shape.strokeWidth));
                pen.setJoinStyle(Qt::MiterJoin);
                pen.setMiterLimit(double(shape.miterLimit));
                pen.setCapStyle(Qt::FlatCap);
                painter.strokePath(painterPath(shape, false), pen);
            }
        }
    }

    // Undoes premultiplication with rounding: a channel of 64 at alpha 128 becomes (64·255 + 64) /
    // 128 = 128. Pixels at alpha 0 or 255 need no change and are skipped.
    for (int y = ay0; y < ay1; ++y) {
        uint8_t* p = dst + std::size_t(y) * std::size_t(stride) + std::size_t(ax0) * 4;
        for (int x = ax0; x < ax1; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 0 || a == 255)
                continue;
            for (int c = 0; c < 3; ++c) {
                const unsigned v = (unsigned(p[c]) * 255u + a / 2u) / a;
                p[c] = uint8_t(v > 255u ? 255u : v);
            }
        }
    }
}
