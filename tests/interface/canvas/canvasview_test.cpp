#include "interface/canvas/canvasview.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace canvasview_test {

namespace {

CanvasRect rect(float x, float y, float w, float h)
{
    CanvasRect r;
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    return r;
}

// A view as the canvas window sets it up for a 400 x 300 widget showing a w x h document.
CanvasView fittedView(float w, float h, CanvasRect viewport = rect(10, 10, 380, 280))
{
    CanvasView v;
    v.viewport = viewport;
    v.canvas = rect(0, 0, w, h);
    v.fitInViewport(v.viewport);
    return v;
}

void mapPoint(const MatrixOld& m, float x, float y, float& ox, float& oy)
{
    ox = m.m0 * x + m.m4 * y + m.m12;
    oy = m.m1 * x + m.m5 * y + m.m13;
}

bool allFinite(const CanvasView& v)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(v.matrix[i]))
            return false;
    return true;
}

}  // namespace

TEST(CanvasView, DefaultsAndFit)
{
    CanvasView v;
    EXPECT_EQ(v.margin, 20);
    EXPECT_EQ(v.minDisplayedSize, 10);
    EXPECT_TRUE(v.fitted);
    EXPECT_EQ(v.matrix.m0, 1.0f);

    // Wider than the viewport (400:100 against 380:280): fills the width, centred vertically.
    CanvasView wide = fittedView(400, 100);
    CanvasRect r = wide.displayedCanvasRect();
    EXPECT_FLOAT_EQ(wide.zoomFactor(), 0.95f);
    EXPECT_FLOAT_EQ(r.x, 10.0f);
    EXPECT_FLOAT_EQ(r.w, 380.0f);
    EXPECT_FLOAT_EQ(r.h, 95.0f);
    EXPECT_FLOAT_EQ(r.y, 150.0f - 47.5f);

    // Taller: fills the height, centred horizontally.
    CanvasView tall = fittedView(100, 400);
    r = tall.displayedCanvasRect();
    EXPECT_FLOAT_EQ(tall.zoomFactor(), 0.7f);
    EXPECT_FLOAT_EQ(r.y, 10.0f);
    EXPECT_FLOAT_EQ(r.h, 280.0f);
    EXPECT_FLOAT_EQ(r.x, 200.0f - 35.0f);

    // The viewport argument is not stored, and fitting leaves `fitted` alone.
    CanvasView v2 = fittedView(50, 50);
    v2.fitted = false;
    v2.fitInViewport(rect(0, 0, 1000, 1000));
    EXPECT_FALSE(v2.fitted);
    EXPECT_FLOAT_EQ(v2.viewport.w, 380.0f);
    EXPECT_FLOAT_EQ(v2.displayedCanvasRect().w, 1000.0f);
}

// "Old followed by X": the pan is in widget pixels whatever the zoom, the zoom is about its point.
TEST(CanvasView, OperationsComposeInWidgetSpace)
{
    CanvasView v;
    v.canvas = rect(0, 0, 100, 100);
    v.viewport = rect(10, 10, 380, 280);
    v.zoom(4.0f, 0.0f, 0.0f, false);
    EXPECT_FALSE(v.fitted);
    v.pan(10.0f, -3.0f, false);
    float x, y;
    mapPoint(v.matrix, 1.0f, 1.0f, x, y);
    EXPECT_FLOAT_EQ(x, 14.0f);  // 4 + 10, not (1 + 10) x 4
    EXPECT_FLOAT_EQ(y, 1.0f);

    // The canvas point under (50, 30) stays there through a zoom about (50, 30).
    MatrixOld inverse = v.matrix;
    inverse.invert();
    float cx, cy;
    mapPoint(inverse, 50.0f, 30.0f, cx, cy);
    v.zoom(2.5f, 50.0f, 30.0f, false);
    mapPoint(v.matrix, cx, cy, x, y);
    EXPECT_NEAR(x, 50.0f, 1e-4);
    EXPECT_NEAR(y, 30.0f, 1e-4);
    EXPECT_FLOAT_EQ(v.zoomFactor(), 10.0f);
}

// Pans and zooms with constraint, each against the rectangle it must leave.
TEST(CanvasView, ConstrainTable)
{
    struct Case {
        std::string name;
        float docW, docH;
        CanvasRect viewport;
        std::function<void(CanvasView&)> act;
        std::function<void(const CanvasView&, const CanvasRect&)> check;
    };
    const CanvasRect vp = rect(10, 10, 380, 280);
    const Case cases[] = {
        {"pan far left keeps 20 px", 100, 100, vp, [](CanvasView& v) { v.pan(-10000, 0, true); },
         [](const CanvasView&, const CanvasRect& r) { EXPECT_FLOAT_EQ(r.x + r.w, 30.0f); }},
        {"pan far right keeps 20 px", 100, 100, vp, [](CanvasView& v) { v.pan(10000, 0, true); },
         [](const CanvasView&, const CanvasRect& r) { EXPECT_FLOAT_EQ(r.x, 370.0f); }},
        {"pan far up and down", 100, 100, vp, [](CanvasView& v) { v.pan(0, -5000, true); },
         [](const CanvasView&, const CanvasRect& r) { EXPECT_FLOAT_EQ(r.y + r.h, 30.0f); }},
        {"pan far down", 100, 100, vp, [](CanvasView& v) { v.pan(0, 5000, true); },
         [](const CanvasView&, const CanvasRect& r) { EXPECT_FLOAT_EQ(r.y, 270.0f); }},
        {"pan that stays inside is kept", 100, 100, vp, [](CanvasView& v) { v.pan(-100, 40, true); },
         [](const CanvasView&, const CanvasRect& r) {
             EXPECT_FLOAT_EQ(r.x, 200.0f - 140.0f - 100.0f);
             EXPECT_FLOAT_EQ(r.y, 10.0f + 40.0f);
         }},
        {"viewport under 20 px: no margin", 100, 100, rect(10, 10, 15, 280),
         [](CanvasView& v) { v.pan(-10000, 0, true); },
         [](const CanvasView&, const CanvasRect& r) { EXPECT_FLOAT_EQ(r.x + r.w, 10.0f); }},
        {"zoom in past the viewport width", 100, 100, vp, [](CanvasView& v) { v.zoom(1000, 200, 150, true); },
         [](const CanvasView& v, const CanvasRect&) { EXPECT_FLOAT_EQ(v.zoomFactor(), 380.0f); }},
        {"zoom in past the viewport height", 100, 100, rect(10, 10, 500, 200),
         [](CanvasView& v) { v.zoom(150, 200, 150, true); },  // unit 300: fits the width, not the height
         [](const CanvasView& v, const CanvasRect&) { EXPECT_FLOAT_EQ(v.zoomFactor(), 200.0f); }},
        {"zoom out below 10 px", 200, 100, vp, [](CanvasView& v) { v.zoom(0.001f, 200, 150, true); },
         [](const CanvasView&, const CanvasRect& r) {
             EXPECT_NEAR(std::max(r.w, r.h), 10.0f, 1e-3);
             EXPECT_NEAR(r.h, 5.0f, 1e-3);
         }},
        {"zoom out where one side still exceeds 10 px", 2000, 10, vp,
         [](CanvasView& v) { v.zoom(0.1f, 200, 150, true); },  // 38 x 0.19 px
         [](const CanvasView& v, const CanvasRect&) { EXPECT_NEAR(v.zoomFactor(), 0.019f, 1e-6); }},
        {"a canvas under 10 units may shrink to 1 px", 5, 100, vp,
         [](CanvasView& v) { v.zoom(0.0001f, 200, 150, true); },
         [](const CanvasView&, const CanvasRect& r) { EXPECT_NEAR(r.h, 1.0f, 1e-4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasView v = fittedView(c.docW, c.docH, c.viewport);
        c.act(v);
        EXPECT_TRUE(allFinite(v));
        c.check(v, v.displayedCanvasRect());
    }
}

// Degenerate sizes never give a NaN or mirrored view.
TEST(CanvasView, DegenerateSizesStayFinite)
{
    CanvasView empty;  // what the canvas window holds before any resize or document
    empty.fitInViewport(empty.viewport);
    EXPECT_TRUE(allFinite(empty));
    empty.pan(5, 5, true);
    empty.zoom(2, 0, 0, true);
    EXPECT_TRUE(allFinite(empty));

    // A widget of 12 x 12 has the viewport (10, 10, -8, -8).
    CanvasView tiny = fittedView(64, 32, rect(10, 10, -8, -8));
    EXPECT_TRUE(allFinite(tiny));
    EXPECT_GT(tiny.matrix.m0, 0.0f);
    tiny.zoom(3, 6, 6, true);
    tiny.pan(-100, 100, true);
    EXPECT_TRUE(allFinite(tiny));
    EXPECT_GT(tiny.matrix.m0, 0.0f);

    // Factors that would collapse, mirror or poison the view are ignored.
    CanvasView v = fittedView(100, 100);
    const MatrixOld before = v.matrix;
    for (float f : {0.0f, -2.0f, NAN, INFINITY}) {
        v.zoom(f, 100, 100, false);
        EXPECT_EQ(v.matrix.m0, before.m0) << f;
        EXPECT_EQ(v.matrix.m12, before.m12) << f;
    }
    v.pan(NAN, 3, true);
    EXPECT_TRUE(allFinite(v));
}

}  // namespace canvasview_test
