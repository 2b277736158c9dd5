/*
 * Implements CanvasView's pan, zoom, fit and constraint by composing its matrix from translations
 * and uniform scalings, one step after another through followBy. zoom and fitInViewport move the
 * centre point to the origin, scale, then move it back. constrain reads displayedCanvasRect, pans
 * a stray canvas back into the viewport, then re-zooms when one unit outgrows the viewport or the
 * whole canvas shrinks below minDisplayedSize. It calls pan and zoom with false, so they never
 * recurse into it.
 */
#include "interface/canvas/canvasview.h"

#include <algorithm>
#include <cmath>

namespace {

// m becomes m followed by next (row vectors: m · next). multiply() puts its argument first.
void followBy(MatrixOld& m, const MatrixOld& next)
{
    MatrixOld result = next;
    result.multiply(m);
    m = result;
}

MatrixOld scaleMatrix(float s)
{
    MatrixOld m;
    m.m0 = s;
    m.m5 = s;
    m.m10 = s;
    return m;
}

void mapPoint(const MatrixOld& m, float x, float y, float& outX, float& outY)
{
    // Only the 2-D part is read: the translation sits in m12 and m13.
    outX = m.m0 * x + m.m4 * y + m.m12;
    outY = m.m1 * x + m.m5 * y + m.m13;
}

// A widget narrower than twice the inset has a viewport of negative size; scales computed from
// it would mirror the view or divide by zero.
float usableSide(float side)
{
    return std::max(1.0f, side);
}

}  // namespace

void CanvasView::pan(float dx, float dy, bool constrainAfter)
{
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    followBy(matrix, translationMatrix(dx, dy));
    if (constrainAfter)
        constrain();
}

void CanvasView::zoom(float factor, float cx, float cy, bool constrainAfter)
{
    if (!std::isfinite(factor) || factor <= 0.0f || !std::isfinite(cx) || !std::isfinite(cy))
        return;
    fitted = false;
    // Example: factor 2 about (100, 100) takes (150, 100) to (50, 0), then (100, 0), then (200,
    // 100); the centre itself stays put.
    followBy(matrix, translationMatrix(-cx, -cy));
    followBy(matrix, scaleMatrix(factor));
    followBy(matrix, translationMatrix(cx, cy));
    if (constrainAfter)
        constrain();
}

CanvasRect CanvasView::displayedCanvasRect() const
{
    float x0, y0, x1, y1;
    mapPoint(matrix, canvas.x, canvas.y, x0, y0);
    mapPoint(matrix, canvas.x + canvas.w, canvas.y + canvas.h, x1, y1);
    CanvasRect r;
    r.x = std::min(x0, x1);
    r.y = std::min(y0, y1);
    r.w = std::fabs(x1 - x0);
    r.h = std::fabs(y1 - y0);
    return r;
}

void CanvasView::constrain()
{
    CanvasRect r = displayedCanvasRect();
    const float m = (viewport.w < margin || viewport.h < margin) ? 0.0f : float(margin);
    const float s = (canvas.w < minDisplayedSize || canvas.h < minDisplayedSize) ? 1.0f : float(minDisplayedSize);

    float dx = 0.0f, dy = 0.0f;
    // Example: viewport.x 0, margin 20, canvas right edge at 5: dx = 15, so 20 pixels of canvas
    // show again.
    if (r.x + r.w < viewport.x + m)
        dx = viewport.x + m - (r.x + r.w);
    else if (r.x > viewport.x + viewport.w - m)
        dx = viewport.x + viewport.w - m - r.x;
    if (r.y + r.h < viewport.y + m)
        dy = viewport.y + m - (r.y + r.h);
    else if (r.y > viewport.y + viewport.h - m)
        dy = viewport.y + viewport.h - m - r.y;
    if (dx != 0.0f || dy != 0.0f)
        pan(dx, dy, false);

    // An empty canvas has no unit to measure.
    if (canvas.w <= 0.0f || canvas.h <= 0.0f)
        return;
    r = displayedCanvasRect();
    const float vw = usableSide(viewport.w), vh = usableSide(viewport.h);
    const float cx = viewport.x + viewport.w * 0.5f, cy = viewport.y + viewport.h * 0.5f;
    const float unitW = r.w / canvas.w, unitH = r.h / canvas.h;
    // Example: vw 400 and one unit 800 pixels wide: factor 0.5 brings a unit back to the
    // viewport's width.
    if (vw < unitW)
        zoom(vw / unitW, cx, cy, false);
    else if (vh < unitH)
        zoom(vh / unitH, cx, cy, false);
    else if (r.w < s && r.h < s) {
        const float longer = std::max(r.w, r.h);
        if (longer > 0.0f)
            zoom(s / longer, r.x + r.w * 0.5f, r.y + r.h * 0.5f, false);
    }
}

void CanvasView::fitInViewport(const CanvasRect& vp)
{
    float s = 1.0f;
    if (canvas.w > 0.0f && canvas.h > 0.0f) {
        const float vw = usableSide(vp.w), vh = usableSide(vp.h);
        // Example: canvas 200 by 100 in a 400 by 400 viewport: 2 > 1, so s = 400 / 200 = 2 and the
        // canvas shows at 400 by 200.
        s = (canvas.w / canvas.h > vw / vh) ? vw / canvas.w : vh / canvas.h;
    }
    matrix = MatrixOld();
    followBy(matrix, translationMatrix(-(canvas.x + canvas.w * 0.5f), -(canvas.y + canvas.h * 0.5f)));
    followBy(matrix, scaleMatrix(s));
    followBy(matrix, translationMatrix(vp.x + vp.w * 0.5f, vp.y + vp.h * 0.5f));
}

float CanvasView::zoomFactor() const
{
    // With only uniform scalings and translations, m1 stays 0 and this is |m0|.
    return std::sqrt(matrix.m0 * matrix.m0 + matrix.m1 * matrix.m1);
}
