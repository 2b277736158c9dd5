// Draws every ":/img/" image of the editor at build time and writes them with a .qrc listing
// them. Images are double resolution (buttons show at half their pixel size) and 32-bit ARGB.
// Usage: draw_resources OUTPUT_DIR QRC_FILE
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
// The editor's palette (dark greys, one blue).
const QColor kFace(58, 58, 58);         // button face, up
// The face colours pair a fill (kFace, kBlue) with a lighter rim (kFaceEdge, kBlueEdge) for the up
// and down states.
const QColor kFaceEdge(72, 72, 72);     // its light rim
const QColor kIcon(206, 206, 206);      // icon strokes, up
const QColor kIconDim(150, 150, 150);
const QColor kBlue(79, 156, 204);       // pressed / on
const QColor kBlueEdge(120, 184, 224);
const QColor kWhite(255, 255, 255);

using DrawFn = std::function<void(QPainter&, bool down)>;

// One output PNG. name becomes both the file name and the .qrc alias, width and height are image
// pixels, and draw paints onto a transparent image of that size.
struct Resource
{
    QString name;
    int width;
    int height;
    DrawFn draw;
};

// Every stroke in this file goes through this helper, so all lines get round caps and round joins.
QPen pen(const QColor& c, double w)
{
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// A rounded face filling the image, inset by m.
void face(QPainter& p, int w, int h, bool down, double radius, double m = 1.0)
{
    // The extra 1-pixel inset keeps the 2-wide rim inside the image, because a pen straddles its
    // path. With m = 2 on an 80 image, the path spans 3..77 and the ink spans 2..78.
    const QRectF r(m, m, w - 2 * m, h - 2 * m);
    p.setPen(pen(down ? kBlueEdge : kFaceEdge, 2));
    p.setBrush(down ? kBlue : kFace);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
}

QColor ink(bool down)
{
    return down ? kWhite : kIcon;
}

// Icon drawing helpers work in a 0..40 box: this draws one scaled to a w x h image and leaves
// the painter as it found it.
void drawIcon(QPainter& p, int w, int h, const std::function<void(QPainter&, bool)>& icon, bool down)
{
    p.save();
    // Maps the 40-unit box onto the image, e.g. factor 2 for 80 pixels and 1.1 for 44. restore
    // also undoes any translate, rotate or resetTransform the icon applies.
    p.scale(w / 40.0, h / 40.0);
    icon(p, down);
    p.restore();
}

// A closed polygon through the points, in order.
QPainterPath closedPath(const std::vector<QPointF>& points)
{
    // The first point starts the path, each later point adds a line, and closeSubpath joins back
    // to the start; an empty vector gives an empty path.
    QPainterPath path;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            path.moveTo(points[i]);
        else
            path.lineTo(points[i]);
    }
    path.closeSubpath();
    return path;
}

// ---- tool icons (0..40 box) ----
void drawPointer(QPainter& p, bool d)
{
    const QPainterPath a = closedPath({{13, 8}, {13, 30}, {18.5, 24.5}, {22.5, 33}, {26, 31.5}, {22, 23.5}, {29.5, 23.5}});
    // A dark outline, or darkened blue when down, separates the filled arrow from the face behind
    // it.
    p.setPen(pen(d ? kBlue.darker(160) : QColor(30, 30, 30), 1.4));
    p.setBrush(ink(d));
    p.drawPath(a);
}

void drawArea(QPainter& p, bool d)
{
    QPen dash = pen(ink(d), 2);
    // Flat caps keep dash lengths exact. Qt measures a dash pattern in pen widths, so with width 2
    // this draws 4-unit dashes and 3.2-unit gaps.
    dash.setCapStyle(Qt::FlatCap);
    dash.setDashPattern({2, 1.6});
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(9, 9, 22, 22));
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    // Solid 4-unit squares centred on each corner of the dashed rectangle.
    for (QPointF c : {QPointF(9, 9), QPointF(31, 9), QPointF(9, 31), QPointF(31, 31)})
        p.drawRect(QRectF(c.x() - 2, c.y() - 2, 4, 4));
}

void arrowHead(QPainterPath& path, QPointF tip, QPointF dir, double size)
{
    // n is dir turned a quarter turn. The base corners lie size back from the tip and 0.8 × size
    // to each side: tip (20,6), dir (0,-1) and size 4 give (23.2,10) and (16.8,10).
    const QPointF n(-dir.y(), dir.x());
    path.moveTo(tip);
    path.lineTo(tip - dir * size + n * size * 0.8);
    path.lineTo(tip - dir * size - n * size * 0.8);
    path.closeSubpath();
}

void drawTransform(QPainter& p, bool d)
{
    p.setPen(pen(ink(d), 2.2));
    // The shafts end at 9 and 31, inside the heads whose bases lie at 10 and 30, so the heads
    // cover the shaft ends.
    p.drawLine(QPointF(20, 9), QPointF(20, 31));
    p.drawLine(QPointF(9, 20), QPointF(31, 20));
    QPainterPath heads;
    arrowHead(heads, QPointF(20, 6), QPointF(0, -1), 4);
    arrowHead(heads, QPointF(20, 34), QPointF(0, 1), 4);
    arrowHead(heads, QPointF(6, 20), QPointF(-1, 0), 4);
    arrowHead(heads, QPointF(34, 20), QPointF(1, 0), 4);
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    p.drawPath(heads);
}

void drawErase(QPainter& p, bool d)
{
    // Moving the origin to the icon centre lets the eraser be drawn symmetrically around it and
    // then rotated. resetTransform runs only after drawing, and drawIcon's restore brings back its
    // scale.
    p.translate(20, 21);
    p.rotate(-40);
    p.setPen(pen(ink(d), 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-12, -6, 24, 12), 2, 2);
    p.setBrush(ink(d));
    p.drawRoundedRect(QRectF(-12, -6, 10, 12), 2, 2);
    p.resetTransform();
}

void drawBucket(QPainter& p, const QColor& c, bool filled)
{
    // A square standing on its corner forms the bucket body; the filled variant also fills the
    // triangle below its diagonal from (9,17) to (30,18).
    const QPainterPath bucket = closedPath({{9, 17}, {19, 7}, {30, 18}, {20, 28}});
    p.setPen(pen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(bucket);
    if (filled) {
        p.setBrush(c);
        p.drawPath(closedPath({{9, 17}, {30, 18}, {20, 28}}));
    }
    // the drip
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath drip;
    // Two mirrored cubics form a drop hanging from (31,22) with its round bottom at y 31.
    drip.moveTo(31, 22);
    drip.cubicTo(28, 27, 28, 31, 31, 31);
    drip.cubicTo(34, 31, 34, 27, 31, 22);
    p.drawPath(drip);
}

void drawFill(QPainter& p, bool d)
{
    drawBucket(p, ink(d), true);
}

void drawRectangleTool(QPainter& p, bool d)
{
    p.setPen(pen(ink(d), 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(9, 11, 22, 18), 1.5, 1.5);
}

void drawEllipseTool(QPainter& p, bool d)
{
    p.setPen(pen(ink(d), 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(20, 20), 11, 11);
}

void brushShape(QPainter& p, const QColor& c)
{
    // handle
    p.setPen(pen(c, 3));
    // The handle runs diagonally to (21,19), where the tapered tip shape begins and narrows down
    // to (9,31).
    p.drawLine(QPointF(31, 9), QPointF(21, 19));
    // tip
    QPainterPath tip;
    tip.moveTo(21, 17);
    tip.cubicTo(25, 21, 23, 24, 19, 25);
    tip.cubicTo(15, 27, 13, 30, 9, 31);
    tip.cubicTo(10, 27, 11, 23, 14, 21);
    tip.cubicTo(16, 19, 18, 18, 21, 17);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(tip);
}

void drawPaint(QPainter& p, bool d)
{
    brushShape(p, ink(d));
}

void drawMaskPaint(QPainter& p, bool d)
{
    // a half-filled disc (the mask) behind the brush
    p.setPen(pen(d ? QColor(255, 255, 255, 150) : kIconDim, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(15, 15), 8, 8);
    QPainterPath half;
    half.moveTo(15, 7);
    half.arcTo(QRectF(7, 7, 16, 16), 90, 180);
    half.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(d ? QColor(255, 255, 255, 150) : kIconDim);
    p.drawPath(half);
    // The brush is shifted by (4,2) so it overlaps the disc's lower right.
    p.translate(4, 2);
    brushShape(p, ink(d));
    p.resetTransform();
}

void drawPencil(QPainter& p, bool d)
{
    // Drawn upright around the origin and then turned 45°: the body spans -13..6, the point
    // reaches 13, and the top 4 units are filled as the cap.
    p.translate(20, 20);
    p.rotate(45);
    p.setPen(pen(ink(d), 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(-4, -13, 8, 19));
    QPainterPath tip;
    tip.moveTo(-4, 6);
    tip.lineTo(0, 13);
    tip.lineTo(4, 6);
    p.drawPath(tip);
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    p.drawRect(QRectF(-4, -13, 8, 4));
    p.resetTransform();
}

void drawCurves(QPainter& p, bool d)
{
    QPainterPath c;
    c.moveTo(8, 30);
    // A Bézier curve with its control handles: the lines join each endpoint to its control point,
    // endpoints get squares and control points get dots.
    c.cubicTo(12, 8, 28, 32, 32, 10);
    p.setPen(pen(ink(d), 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(c);
    p.setPen(pen(ink(d), 1.2));
    p.drawLine(QPointF(8, 30), QPointF(12, 8));
    p.drawLine(QPointF(32, 10), QPointF(28, 32));
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    for (QPointF pt : {QPointF(8, 30), QPointF(32, 10)})
        p.drawRect(QRectF(pt.x() - 2.5, pt.y() - 2.5, 5, 5));
    for (QPointF pt : {QPointF(12, 8), QPointF(28, 32)})
        p.drawEllipse(pt, 2, 2);
}

void drawHdPreview(QPainter& p, bool d)
{
    // a smooth disc: the full-resolution view
    QRadialGradient g(QPointF(16, 16), 14);
    g.setColorAt(0, ink(d));
    g.setColorAt(1, d ? QColor(200, 230, 250) : QColor(120, 120, 120));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(20, 20), 11, 11);
}

void drawPixelPreview(QPainter& p, bool d)
{
    // the same disc in coarse pixels
    p.setPen(Qt::NoPen);
    // A 6 × 6 grid across 22 units. A cell is kept when its centre lies within √9.2 ≈ 3.03 cells
    // of the grid centre: corner cell (0,0) gives 12.5 and is dropped, while (1,0) gives 8.5 and
    // is kept.
    const double cell = 22.0 / 6.0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const double cx = (x + 0.5) - 3.0, cy = (y + 0.5) - 3.0;
            if (cx * cx + cy * cy > 9.2)
                continue;
            // Shade falls by 9 per step toward the lower right, e.g. 174 at cell (5,4). When up,
            // it is scaled by 206/255 so the brightest cell matches kIcon.
            const int shade = 255 - (x + y) * 9;
            QColor c = d ? QColor(shade, shade, shade) : QColor(shade * 206 / 255, shade * 206 / 255, shade * 206 / 255);
            p.setBrush(c);
            // The 0.05 overlap hides antialiased seams between neighbouring cells.
            p.drawRect(QRectF(9 + x * cell, 9 + y * cell, cell + 0.05, cell + 0.05));
        }
}

void drawGrids(QPainter& p, bool d)
{
    p.setPen(pen(ink(d), 1.6));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i) {
        // Four lines each way at 9, about 16.3, about 23.7 and 31 make a 3 × 3 grid.
        const double v = 9 + i * 22.0 / 3.0;
        p.drawLine(QPointF(v, 9), QPointF(v, 31));
        p.drawLine(QPointF(9, v), QPointF(31, v));
    }
}

// A tool-panel button: face plus icon.
DrawFn toolButton(std::function<void(QPainter&, bool)> icon, int w, int h)
{
    // The closure captures w and h by value; the face corner radius is 14% of the width, 11.2 for
    // 80, and the face is inset 2.
    return [icon, w, h](QPainter& p, bool d) {
        face(p, w, h, d, w * 0.14, 2);
        drawIcon(p, w, h, icon, d);
    };
}

// A small flat panel button: no face when up (the panel shows through), blue when down.
DrawFn flatButton(std::function<void(QPainter&, bool)> icon, int w, int h)
{
    return [icon, w, h](QPainter& p, bool d) {
        // When up, nothing is drawn under the icon, so the image stays transparent there.
        if (d) {
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), w * 0.18, h * 0.18);
        }
        drawIcon(p, w, h, icon, d);
    };
}

// ---- layer and panel icons (0..40 box) ----
void drawPage(QPainter& p, const QColor& c, QRectF r)
{
    // The fold is 30% of the width. The outline cuts off the top-right corner, and the two lines
    // draw the fold's inner edges.
    const double fold = r.width() * 0.3;
    const QPainterPath page = closedPath({r.topLeft(), {r.right() - fold, r.top()}, {r.right(), r.top() + fold},
                                          r.bottomRight(), r.bottomLeft()});
    p.setPen(pen(c, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(page);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void plus(QPainter& p, const QColor& c, QPointF at, double half, double width)
{
    // Arms extend half units each way from at.
    p.setPen(pen(c, width));
    p.drawLine(at - QPointF(half, 0), at + QPointF(half, 0));
    p.drawLine(at - QPointF(0, half), at + QPointF(0, half));
}

void drawLayerCopy(QPainter& p, bool d)
{
    // A dim back page with a full-ink front page offset by (-5,+5) over it.
    drawPage(p, d ? QColor(255, 255, 255, 160) : kIconDim, QRectF(13, 7, 18, 22));
    drawPage(p, ink(d), QRectF(8, 12, 18, 22));
}

void drawLayerDelete(QPainter& p, bool d)
{
    p.setPen(pen(ink(d), 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(9, 12), QPointF(31, 12));
    p.drawLine(QPointF(16, 12), QPointF(17, 8));
    p.drawLine(QPointF(17, 8), QPointF(23, 8));
    p.drawLine(QPointF(23, 8), QPointF(24, 12));
    QPainterPath can;
    can.moveTo(12, 12);
    can.lineTo(13.5, 32);
    can.lineTo(26.5, 32);
    can.lineTo(28, 12);
    p.drawPath(can);
    p.drawLine(QPointF(17, 17), QPointF(17.4, 27));
    p.drawLine(QPointF(23, 17), QPointF(22.6, 27));
}

void drawLayerAdd(QPainter& p, bool d)
{
    drawPage(p, ink(d), QRectF(9, 7, 20, 26));
    plus(p, ink(d), QPointF(19, 22), 5, 2.4);
}

void drawLayerAddPx(QPainter& p, bool d)
{
    drawPage(p, ink(d), QRectF(9, 7, 20, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    // a 2x2 checker of pixels
    p.drawRect(QRectF(14, 17, 5, 5));
    p.drawRect(QRectF(19, 22, 5, 5));
    // The lighter two squares of the checker are translucent, so the page outline shows through
    // them.
    p.setBrush(d ? QColor(255, 255, 255, 110) : QColor(206, 206, 206, 90));
    p.drawRect(QRectF(19, 17, 5, 5));
    p.drawRect(QRectF(14, 22, 5, 5));
}

void drawLayerAddVec(QPainter& p, bool d)
{
    drawPage(p, ink(d), QRectF(9, 7, 20, 26));
    QPainterPath c;
    c.moveTo(13, 28);
    c.cubicTo(15, 16, 21, 28, 25, 16);
    p.setPen(pen(ink(d), 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(c);
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    p.drawRect(QRectF(11.5, 26.5, 3, 3));
    p.drawRect(QRectF(23.5, 14.5, 3, 3));
}

void drawEye(QPainter& p, bool d)
{
    // up: a closed eye (layer hidden); down: open
    if (!d) {
        QPainterPath lid;
        lid.moveTo(7, 19);
        lid.quadTo(20, 29, 33, 19);
        p.setPen(pen(kIconDim, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(lid);
        for (double x : {12.0, 20.0, 28.0}) {
            const double y = x == 20.0 ? 24 : 22.5;
            p.drawLine(QPointF(x, y), QPointF(x + (x - 20) * 0.15, y + 4));
        }
        return;
    }
    QPainterPath eye;
    eye.moveTo(6, 20);
    eye.quadTo(20, 6, 34, 20);
    eye.quadTo(20, 34, 6, 20);
    // The open eye is white regardless of the ink colour.
    p.setPen(pen(kWhite, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(20, 20), 5, 5);
}

void drawCollapse(QPainter& p, bool collapsed)
{
    // Collapsed gives a right-pointing triangle, otherwise a down-pointing one; it is always
    // kIcon, with no down colour.
    const QPainterPath tri = collapsed ? closedPath({{15, 12}, {26, 20}, {15, 28}})
                                       : closedPath({{12, 15}, {28, 15}, {20, 26}});
    p.setPen(Qt::NoPen);
    p.setBrush(kIcon);
    p.drawPath(tri);
}

void drawLayerMask(QPainter& p, bool d)
{
    p.setPen(pen(ink(d), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 8, 24, 24), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    p.drawEllipse(QPointF(20, 20), 7, 7);
}

void drawFxChild(QPainter& p, bool d)
{
    // a sparkle over a branch to two children
    p.setPen(pen(ink(d), 2));
    p.drawLine(QPointF(13, 16), QPointF(13, 30));
    p.drawLine(QPointF(13, 22), QPointF(22, 22));
    p.drawLine(QPointF(13, 30), QPointF(22, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    p.drawEllipse(QPointF(25, 22), 3, 3);
    p.drawEllipse(QPointF(25, 30), 3, 3);
    std::vector<QPointF> star;
    const QPointF c(13, 11);
    // Eight points alternate between radius 5.5 and 1.8 every 45°, starting straight up at -90°,
    // which gives a four-pointed sparkle.
    for (int i = 0; i < 8; ++i) {
        const double r = i % 2 ? 1.8 : 5.5;
        const double a = i * M_PI / 4 - M_PI / 2;
        star.push_back(c + QPointF(std::cos(a) * r, std::sin(a) * r));
    }
    p.drawPath(closedPath(star));
}

void drawReference(QPainter& p, bool d)
{
    // a framed picture: mountains and a sun
    p.setPen(pen(ink(d), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(7, 10, 26, 20), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    p.drawPath(closedPath({{9, 28}, {16, 19}, {21, 24}, {25, 20}, {31, 28}}));
    p.drawEllipse(QPointF(26, 15), 2.5, 2.5);
}

void drawPlay(QPainter& p, bool d)
{
    p.setPen(pen(ink(d), 1.5));
    p.setBrush(ink(d));
    p.drawPath(closedPath({{14, 10}, {30, 20}, {14, 30}}));
}

void drawGear(QPainter& p, bool d)
{
    std::vector<QPointF> outline;
    const QPointF c(20, 20);
    const int teeth = 8;
    // 32 outline points, one every 11.25°. Points 0 and 1 of each group of four lie on the outer
    // radius and points 2 and 3 on the inner one, giving 8 teeth.
    for (int i = 0; i < teeth * 4; ++i) {
        const double a = i * 2 * M_PI / (teeth * 4);
        const double r = (i % 4 == 0 || i % 4 == 1) ? 12.5 : 9.5;
        outline.push_back(c + QPointF(std::cos(a) * r, std::sin(a) * r));
    }
    QPainterPath gear = closedPath(outline);
    gear.addEllipse(c, 4.5, 4.5);
    // With odd-even fill, the added inner circle becomes a hole in the gear.
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    p.drawPath(gear);
}

void drawCloseX(QPainter& p, bool d)
{
    // When up, the cross uses the dim grey rather than the normal ink.
    p.setPen(pen(d ? kWhite : kIconDim, 2.6));
    p.drawLine(QPointF(13, 13), QPointF(27, 27));
    p.drawLine(QPointF(27, 13), QPointF(13, 27));
}

void drawMenuDots(QPainter& p, bool d)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    for (double x : {12.0, 20.0, 28.0})
        p.drawEllipse(QPointF(x, 20), 2.6, 2.6);
}

void drawAddPlus(QPainter& p, bool d)
{
    plus(p, ink(d), QPointF(20, 20), 8, 2.8);
}

void drawDropper(QPainter& p, bool d)
{
    p.translate(20, 20);
    p.rotate(45);
    p.setPen(pen(ink(d), 2));
    p.setBrush(Qt::NoBrush);
    // glass tube and tip
    p.drawRoundedRect(QRectF(-3.5, -4, 7, 14), 1.5, 1.5);
    p.drawLine(QPointF(0, 10), QPointF(0, 15));
    p.drawLine(QPointF(-6.5, -4), QPointF(6.5, -4));
    p.setPen(Qt::NoPen);
    p.setBrush(ink(d));
    p.drawRoundedRect(QRectF(-4.5, -14, 9, 9), 4, 4);
    p.drawRect(QRectF(-3.5, 3, 7, 7));
    p.resetTransform();
}

void drawCheckbox(QPainter& p, bool on, int w, int h)
{
    // The box is inset 3 on each side. The tick scales with the size: for 36 it runs from
    // (9.72,18.72) through (15.48,24.48) to (26.64,11.88).
    const QRectF r(3, 3, w - 6, h - 6);
    p.setPen(pen(on ? kBlueEdge : QColor(110, 110, 110), 2));
    p.setBrush(on ? kBlue : QColor(44, 44, 44));
    p.drawRoundedRect(r, 5, 5);
    if (on) {
        QPainterPath tick;
        tick.moveTo(w * 0.27, h * 0.52);
        tick.lineTo(w * 0.43, h * 0.68);
        tick.lineTo(w * 0.74, h * 0.33);
        p.setPen(pen(kWhite, 3.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
}

// A nine-slice background with a rim (slices of 8 image pixels).
void sliceBackground(QPainter& p, int w, int h, const QColor& fill, const QColor& rim, double radius)
{
    // Radii of 5 and 6 plus the 1-pixel inset keep each rounded corner within the 8-pixel corner
    // slice.
    p.setPen(pen(rim, 2));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), radius, radius);
}

void drawAppIcon(QPainter& p, int size)
{
    // Everything below is drawn in 512 design units and scaled to size.
    const double s = size / 512.0;
    p.scale(s, s);
    // a dark rounded tile
    QLinearGradient bg(0, 0, 0, 512);
    bg.setColorAt(0, QColor(52, 58, 64));
    bg.setColorAt(1, QColor(30, 33, 38));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(16, 16, 480, 480), 96, 96);
    // a pixel tree on a grid of 32-px tiles: canopy, trunk and ground
    const char* rows[] = {
        "......GGGG......",
        "....GGGGGGGG....",
        "...GGGLGGGGGG...",
        "..GGGLLGGGGGGG..",
        "..GGGGGGGGGGDG..",
        ".GGGGGGGGGGDDGG.",
        ".GGGLGGGGGGGGGG.",
        ".GGGGGGGGGGGGDG.",
        "..GGGGGGGGGGDD..",
        "...GGGDGGGDGG...",
        ".....GGTTGG.....",
        "......TTTT......",
        "......TTTT......",
        ".....TTTTTT.....",
        "..BBBBBBBBBBBB..",
    };
    // 16 columns of 24 span 384 units; ox = 256 - 192 = 64 centres them, and the 15 rows run from
    // y 64 to 424. The 0.5 overlap hides seams between cells.
    const double cell = 24;
    const double ox = 256 - 8 * cell, oy = 64;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 16; ++x) {
            QColor c;
            switch (rows[y][x]) {
            case 'G': c = QColor(92, 178, 88); break;
            case 'L': c = QColor(150, 214, 120); break;
            case 'D': c = QColor(58, 128, 70); break;
            case 'T': c = QColor(140, 96, 62); break;
            case 'B': c = QColor(79, 156, 204); break;
            default: continue;
            }
            p.setBrush(c);
            p.drawRect(QRectF(ox + x * cell, oy + y * cell, cell + 0.5, cell + 0.5));
        }
}

std::vector<Resource> resources()
{
    std::vector<Resource> list;
    // both registers an _up and a _down image with the state fixed inside, so the bool passed at
    // draw time is ignored. main always passes false, which one hands straight to its function.
    auto both = [&list](const QString& base, int w, int h, DrawFn fn) {
        list.push_back({base + "_up", w, h, [fn](QPainter& p, bool) { fn(p, false); }});
        list.push_back({base + "_down", w, h, [fn](QPainter& p, bool) { fn(p, true); }});
    };
    auto one = [&list](const QString& name, int w, int h, DrawFn fn) { list.push_back({name, w, h, fn}); };

    // Tools panel: one size for every tool button (shown 40 x 40).
    const int T = 80;
    both("button_pointer", T, T, toolButton(drawPointer, T, T));
    both("button_area", T, T, toolButton(drawArea, T, T));
    both("button_transform", T, T, toolButton(drawTransform, T, T));
    both("button_erase", T, T, toolButton(drawErase, T, T));
    both("button_fill", T, T, toolButton(drawFill, T, T));
    both("button_rectangle", T, T, toolButton(drawRectangleTool, T, T));
    both("button_ellipse", T, T, toolButton(drawEllipseTool, T, T));
    both("button_paint", T, T, toolButton(drawPaint, T, T));
    both("button_mask_paint", T, T, toolButton(drawMaskPaint, T, T));
    both("button_pencil", T, T, toolButton(drawPencil, T, T));
    both("button_curves", T, T, toolButton(drawCurves, T, T));
    both("button_hd_preview", T, T, toolButton(drawHdPreview, T, T));
    both("button_pixel_preview", T, T, toolButton(drawPixelPreview, T, T));
    both("button_draw_grids", T, T, toolButton(drawGrids, T, T));
    // The background-colour button: an alpha shape that the panel tints.
    one("button_paint_color", T, T, [](QPainter& p, bool) {
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRoundedRect(QRectF(4, 4, T - 8, T - 8), 12, 12);
    });
    // A small corner triangle telling that a button has a flyout.
    one("button_dropdown_overlay", T, T, [](QPainter& p, bool) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 230, 230));
        // A right triangle with 14-pixel legs, 8 pixels in from the bottom and right edges.
        p.drawPath(closedPath({{T - 8, T - 22}, {T - 8, T - 8}, {T - 22, T - 8}}));
    });
    // Fill-tool cursor preview (device pixel ratio 2).
    one("button_fill_icon", 48, 48, [](QPainter& p, bool) {
        // The 40-unit box is scaled by 1.2 to fill 48 pixels, with no face.
        p.scale(48 / 40.0, 48 / 40.0);
        drawBucket(p, QColor(79, 156, 204), false);
    });

    // Layers panel and layer-effects window (shown 22 x 22).
    const int L = 44;
    both("button_layer_copy", L, L, flatButton(drawLayerCopy, L, L));
    both("button_layer_delete", L, L, flatButton(drawLayerDelete, L, L));
    both("button_layer_add", L, L, flatButton(drawLayerAdd, L, L));
    both("button_layer_add_px", L, L, flatButton(drawLayerAddPx, L, L));
    both("button_layer_add_vec", L, L, flatButton(drawLayerAddVec, L, L));
    // The eye draws no face in either state.
    both("button_layer_visible", L, L, [](QPainter& p, bool d) { drawIcon(p, L, L, drawEye, d); });
    // The layers panel switches the arrow on for an expanded group: the on (down) image points
    // down, the off (up) image of a collapsed group points right.
    both("button_layer_collapse", L, L, [](QPainter& p, bool on) { drawIcon(p, L, L, drawCollapse, !on); });
    both("button_layer_mask", L, L, flatButton(drawLayerMask, L, L));
    both("button_layer_fxchild", L, L, flatButton(drawFxChild, L, L));
    both("button_layer_reference", L, L, flatButton(drawReference, L, L));

    // Timeline.
    both("button_play", L, L, flatButton(drawPlay, L, L));
    both("button_settings", L, L, flatButton(drawGear, L, L));

    // Effect panels and colour lists.
    const int C = 36;
    one("button_checkbox_off", C, C, [](QPainter& p, bool) { drawCheckbox(p, false, C, C); });
    one("button_checkbox_on", C, C, [](QPainter& p, bool) { drawCheckbox(p, true, C, C); });
    // When down, a red disc is drawn behind the cross.
    both("button_close_x", C, C, [](QPainter& p, bool d) {
        if (d) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 70, 60));
            p.drawEllipse(QRectF(2, 2, C - 4, C - 4));
        }
        drawIcon(p, C, C, drawCloseX, d);
    });
    one("button_color_blank", 40, 40, [](QPainter& p, bool) {
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRoundedRect(QRectF(4, 4, 32, 32), 5, 5);
    });
    one("button_color_selector", 48, 48, [](QPainter& p, bool) {
        p.setPen(pen(kWhite, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2.5, 2.5, 43, 43), 7, 7);
    });
    both("button_add_color", 40, 40, flatButton(drawAddPlus, 40, 40));
    both("button_menu_color", 40, 40, flatButton(drawMenuDots, 40, 40));
    one("button_palette_add_up", 44, 44, [](QPainter& p, bool) {
        p.setPen(pen(QColor(110, 110, 110), 2));
        p.setBrush(QColor(52, 52, 52));
        p.drawRoundedRect(QRectF(2, 2, 40, 40), 6, 6);
        plus(p, kIcon, QPointF(22, 22), 10, 3.2);
    });
    // 35 x 35: the chooser's dropper button is 17 x 17.
    both("color_dropper", 35, 35, [](QPainter& p, bool d) {
        if (d) {
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(0.5, 0.5, 34, 34), 6, 6);
        }
        drawIcon(p, 35, 35, drawDropper, d);
    });
    one("combo_dropdown", 14, 9, [](QPainter& p, bool) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 220, 220));
        // A downward triangle filling the 14 × 9 image.
        p.drawPath(closedPath({{1, 1}, {13, 1}, {7, 8}}));
    });

    // Nine-slice backgrounds (8-pixel slices, drawn with 4-pixel borders).
    both("text_button_bg", 200, 52, [](QPainter& p, bool d) {
        QLinearGradient g(0, 0, 0, 52);
        // The fill is a vertical gradient, grey when up and blue when down, under a 2-wide rim
        // inset 1.
        g.setColorAt(0, d ? kBlue.lighter(110) : QColor(86, 86, 86));
        g.setColorAt(1, d ? kBlue : QColor(72, 72, 72));
        p.setPen(pen(d ? kBlueEdge : QColor(98, 98, 98), 2));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(1, 1, 198, 50), 7, 7);
    });
    one("text_entry_bg", 32, 32, [](QPainter& p, bool) {
        sliceBackground(p, 32, 32, QColor(60, 60, 60), QColor(76, 76, 76), 6);
    });
    one("layer_editor_layer_bg", 32, 32, [](QPainter& p, bool) {
        sliceBackground(p, 32, 32, QColor(56, 56, 56), QColor(64, 64, 64), 5);
    });
    one("scroller_handle", 24, 24, [](QPainter& p, bool) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 110, 110));
        p.drawRoundedRect(QRectF(1, 1, 22, 22), 5, 5);
    });

    // Slider (device pixel ratio 2): trough, tick marks and handle.
    one("slider_bg", 200, 40, [](QPainter& p, bool) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 60));
        p.drawRoundedRect(QRectF(0, 0, 200, 40), 8, 8);
        p.setBrush(QColor(40, 40, 40));
        // A thin dark groove near the bottom of the trough, 16 pixels in from each end.
        p.drawRoundedRect(QRectF(16, 30, 168, 4), 2, 2);
    });
    one("slider_tickmark", 4, 12, [](QPainter& p, bool) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 120, 120));
        p.drawRect(QRectF(1, 0, 2, 12));
    });
    one("slider_handle", 20, 28, [](QPainter& p, bool) {
        // A pentagon pointing up, with rounded bottom corners.
        QPainterPath h;
        h.moveTo(10, 1);
        h.lineTo(19, 10);
        h.lineTo(19, 25);
        h.quadTo(19, 27, 17, 27);
        h.lineTo(3, 27);
        h.quadTo(1, 27, 1, 25);
        h.lineTo(1, 10);
        h.closeSubpath();
        p.setPen(pen(QColor(40, 40, 40), 1.5));
        p.setBrush(QColor(225, 225, 225));
        p.drawPath(h);
    });

    // Start screen and application.
    both("new_document", 320, 240, [](QPainter& p, bool d) {
        p.setPen(pen(d ? kBlueEdge : QColor(70, 70, 70), 3));
        p.setBrush(d ? QColor(54, 84, 104) : QColor(46, 46, 46));
        p.drawRoundedRect(QRectF(2, 2, 316, 236), 14, 14);
        p.save();
        // The icon sits above the middle, where the button's caption goes.
        p.translate(112, 12);
        p.scale(2.4, 2.4);
        drawPage(p, d ? kWhite : kIconDim, QRectF(8, 6, 24, 30));
        p.restore();
    });
    one("icon512", 512, 512, [](QPainter& p, bool) { drawAppIcon(p, 512); });
    return list;
}
} // namespace

int main(int argc, char** argv)
{
    // Wrong argument count returns 2, unlike the write failures below, which return 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_resources OUTPUT_DIR QRC_FILE\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    // The /img prefix plus each "name.png" alias is what makes the images load as
    // ":/img/name.png".
    QString qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/img\">\n";
    for (const Resource& r : resources()) {
        QImage image(r.width, r.height, QImage::Format_ARGB32);
        // Starting transparent keeps every pixel the draw function leaves untouched clear.
        image.fill(Qt::transparent);
        {
            // The painter lives in its own scope, so painting ends before the image is saved.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            r.draw(p, false);
        }
        const QString file = outDir + "/" + r.name + ".png";
        // The first file that cannot be written stops the run before the .qrc is written.
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        // arg fills %1 with the name and %2 with the written path.
        qrc += QString("  <file alias=\"%1.png\">%2</file>\n").arg(r.name, file);
    }
    qrc += "</qresource>\n</RCC>\n";
    QFile out(QString::fromLocal8Bit(argv[2]));
    // Truncate replaces any earlier .qrc; a failure to open or to write returns 1.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(qrc.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
