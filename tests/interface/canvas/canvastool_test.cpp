// Geometry of the canvas tool base: mapping between widget, canvas and layer, the layer outline,
// group bounds, hit testing and picking.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentfile_fixture.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvastool.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Canvas -> widget: 4 widget pixels per canvas pixel, moved by (10, 20).
MatrixOld zoomView(float zoom = 4.0f, float dx = 10.0f, float dy = 20.0f)
{
    MatrixOld v;
    v.m0 = zoom;
    v.m5 = zoom;
    v.m10 = zoom;
    v.m12 = dx;
    v.m13 = dy;
    return v;
}

// Widget point of a canvas point under zoomView().
QPointF widgetOf(float cx, float cy)
{
    return QPointF(cx * 4.0 + 10.0, cy * 4.0 + 20.0);
}

IntImage clearImage(int w, int h)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    return img;
}

void setOpaque(IntImage& img, int x, int y)
{
    const uint8_t px[4] = {200, 100, 50, 255};
    img.setPixel8(x, y, px);
}

// A bitmap layer of w x h with opaque pixels at the given points.
DocumentLayer* bitmapLayer(const char* name, int w, int h, std::initializer_list<std::pair<int, int>> opaque)
{
    IntImage img = clearImage(w, h);
    for (auto [x, y] : opaque)
        setOpaque(img, x, y);
    return new DocumentLayer(new FrameImageDataBitmap(img), TWString(name));
}

void place(DocumentLayer* layer, float x, float y, float rotation = 0.0f, float sx = 1.0f, float sy = 1.0f)
{
    layer->setTransformKey(docfile::transform(x, y, rotation, sx, sy), 0);
}

DocumentLayer* squareVectorLayer(float x0, float y0, float x1, float y1)
{
    VectorShape shape;
    BezierPath path;
    for (Point2f p : {Point2f{x0, y0}, Point2f{x1, y0}, Point2f{x1, y1}, Point2f{x0, y1}}) {
        BezierNode n;
        n.pos = n.inHandle = n.outHandle = p;
        path.nodes.push_back(n);
    }
    path.closed = true;
    shape.paths.push_back(path);
    return new DocumentLayer(new FrameImageDataVector(shape), TWString("vector"));
}

}  // namespace

TEST(CanvasToolGeometry, LayerToWidgetAppliesTheLayerThenTheViewAboutTheContentCentre)
{
    // Hand-computed: a 10 x 10 bitmap (centre (5, 5)) scaled (2, 0.5) about its centre and moved
    // by (7, -3): layer (0, 0) -> canvas ((0 - 5) * 2 + 5 + 7, (0 - 5) * 0.5 + 5 - 3) = (2, -0.5);
    // the view then gives (2 * 4 + 10, -0.5 * 4 + 20) = (18, 18).
    DocumentLayer* layer = bitmapLayer("a", 10, 10, {});
    place(layer, 7.0f, -3.0f, 0.0f, 2.0f, 0.5f);
    const Point2f w = qtCanvasTool::layerPointToWidget(zoomView(), layer, Point2f{0.0f, 0.0f});
    EXPECT_FLOAT_EQ(w.x, 18.0f);
    EXPECT_FLOAT_EQ(w.y, 18.0f);
    const Point2f w2 = qtCanvasTool::layerPointToWidget(zoomView(), layer, Point2f{10.0f, 10.0f});
    // (10, 10) -> canvas ((10 - 5) * 2 + 5 + 7, (10 - 5) * 0.5 + 5 - 3) = (22, 4.5) -> (98, 38).
    EXPECT_FLOAT_EQ(w2.x, 98.0f);
    EXPECT_FLOAT_EQ(w2.y, 38.0f);
    delete layer;
}

TEST(CanvasToolGeometry, WidgetLayerWidgetRoundTripOnARotatedNonUniformlyScaledLayer)
{
    DocumentLayer* layer = bitmapLayer("a", 16, 8, {});
    place(layer, 30.0f, -12.0f, 37.0f, 2.5f, 0.4f);
    const MatrixOld view = zoomView(3.0f, -40.0f, 15.0f);
    for (float y = -4.0f; y <= 12.0f; y += 4.0f) {
        for (float x = -2.0f; x <= 18.0f; x += 5.0f) {
            const Point2f w = qtCanvasTool::layerPointToWidget(view, layer, Point2f{x, y});
            const std::optional<Point2f> back = qtCanvasTool::widgetPointToLayer(view, layer, QPointF(w.x, w.y));
            ASSERT_TRUE(back.has_value());
            EXPECT_NEAR(back->x, x, 1e-3) << x << "," << y;
            EXPECT_NEAR(back->y, y, 1e-3) << x << "," << y;
        }
    }
    // The rotation really acts: the layer's x axis is no longer horizontal on screen, and its
    // length is 2.5 layer units per unit times the zoom of 3.
    const Point2f o = qtCanvasTool::layerPointToWidget(view, layer, Point2f{0.0f, 0.0f});
    const Point2f ex = qtCanvasTool::layerPointToWidget(view, layer, Point2f{1.0f, 0.0f});
    EXPECT_GT(std::fabs(ex.y - o.y), 1.0f);
    EXPECT_NEAR(std::hypot(ex.x - o.x, ex.y - o.y), 7.5, 1e-4);
    delete layer;
}

TEST(CanvasToolGeometry, SingularOrDegenerateLayerMatricesGiveNoPoint)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float sx, sy;
    } cases[] = {
        {"scale x 0", 0.0f, 1.0f},           {"scale y 0", 1.0f, 0.0f},   {"both 0", 0.0f, 0.0f},
        {"vanishing scale", 1e-30f, 1e-30f}, {"not a number", nan, 1.0f},
    };
    for (const auto& c : cases) {
        Document doc(64, 64);
        DocumentLayer* layer = bitmapLayer("s", 8, 8, {{0, 0}, {4, 4}});
        doc.master.insertChild(layer, -1);
        place(layer, 5.0f, 5.0f, 0.0f, c.sx, c.sy);
        const QPointF p = widgetOf(9.0f, 9.0f);
        EXPECT_FALSE(qtCanvasTool::widgetPointToLayer(zoomView(), layer, p).has_value()) << c.name;
        bool opaque = true;
        EXPECT_FALSE(qtCanvasTool::hitTestLayer(float(p.x()), float(p.y()), &doc, layer, zoomView(), &opaque, true))
            << c.name;
        EXPECT_FALSE(opaque) << c.name;
        TWArray<DocumentLayer*> layers;
        layers.append(layer);
        EXPECT_EQ(qtCanvasTool::pickLayer(float(p.x()), float(p.y()), &doc, layers, zoomView(), nullptr), nullptr)
            << c.name;
        float mn[3], mx[3];
        DocumentLayer* group = new DocumentLayer(TWString("group"));
        doc.master.insertChild(group, -1);
        group->insertChild(bitmapLayer("c", 4, 4, {}), -1);
        place(group, 0.0f, 0.0f, 0.0f, c.sx, c.sy);
        EXPECT_FALSE(qtCanvasTool::groupContentBounds(group, mn, mx)) << c.name;
    }
}

TEST(CanvasToolGeometry, HitTestBoundsAndOpacity)
{
    // Bitmap 12 x 10 with opaque pixels (2, 3) and (5, 4): content x 2..5, y 3..4 (end 6, 5),
    // placed at canvas (20, 30). The vector square 10..20 has a continuous end.
    Document doc(64, 64);
    DocumentLayer* bmp = bitmapLayer("bmp", 12, 10, {{2, 3}, {5, 4}});
    place(bmp, 20.0f, 30.0f);
    DocumentLayer* vec = squareVectorLayer(10.0f, 10.0f, 20.0f, 20.0f);
    doc.master.insertChild(bmp, -1);
    doc.master.insertChild(vec, -1);
    doc.setCurrentLayer(vec);  // compacts the bitmap: the opacity test must expand it
    ASSERT_EQ(dynamic_cast<FrameImageDataBitmap*>(bmp->imageAt(-1))->image, nullptr);

    const struct {
        DocumentLayer* layer;
        float lx, ly;  // layer point (canvas = layer + position)
        bool hit;
        bool opaque;
    } cases[] = {
        {bmp, 2.0f, 3.0f, true, true},                                      // first content pixel
        {bmp, 2.5f, 3.5f, true, true},     {bmp, 3.5f, 3.5f, true, false},  // inside the bounds, transparent
        {bmp, 5.99f, 4.99f, true, true},                                    // the last pixel, whole
        {bmp, 6.01f, 4.5f, false, false},                                   // one past the last pixel
        {bmp, 6.5f, 4.5f, false, false},   {bmp, 4.0f, 5.5f, false, false},  {bmp, 1.99f, 3.5f, false, false},
        {vec, 10.0f, 10.0f, true, false},  {vec, 21.0f, 21.0f, true, false},  // end + 1 on a continuous bound
        {vec, 21.5f, 15.0f, false, false}, {vec, 9.9f, 15.0f, false, false},
    };
    for (const auto& c : cases) {
        const float px = c.layer == bmp ? c.lx + 20.0f : c.lx;
        const float py = c.layer == bmp ? c.ly + 30.0f : c.ly;
        const QPointF w = widgetOf(px, py);
        bool opaque = !c.opaque;
        EXPECT_EQ(qtCanvasTool::hitTestLayer(float(w.x()), float(w.y()), &doc, c.layer, zoomView(), &opaque, false),
                  c.hit)
            << c.layer->name.c_str() << " " << c.lx << "," << c.ly;
        EXPECT_EQ(opaque, c.opaque) << c.layer->name.c_str() << " " << c.lx << "," << c.ly;
    }
}

TEST(CanvasToolGeometry, PickLayerPrefersOpaqueThenChildrenThenTheFirstAndSkipsHiddenLayers)
{
    // Layer order (index 0 on top): hidden, a, b, group(child). a and b cover canvas 0..9 and
    // overlap; a is opaque at (1, 1), b at (3, 3); hidden is opaque at both. The group's own
    // image covers canvas 30..50, its child 40..46.
    Document doc(64, 64);
    DocumentLayer* hidden = bitmapLayer("hidden", 10, 10, {{1, 1}, {3, 3}, {6, 6}});
    DocumentLayer* a = bitmapLayer("a", 10, 10, {{1, 1}, {8, 8}});  // content bounds 1..9
    DocumentLayer* b = bitmapLayer("b", 10, 10, {{3, 3}, {9, 9}});  // 3..10
    DocumentLayer* group = bitmapLayer("groupImage", 20, 20, {{0, 0}, {19, 19}});
    place(group, 30.0f, 30.0f);
    DocumentLayer* child = bitmapLayer("child", 6, 6, {{0, 0}, {5, 5}});
    place(child, 40.0f, 40.0f);
    group->insertChild(child, -1);
    for (DocumentLayer* l : {hidden, a, b, group})
        doc.master.insertChild(l, -1);
    hidden->setKey(KEY_VISIBILITY, true, 0, false);
    hidden->frames.at(0)->visible = false;
    ASSERT_FALSE(hidden->visibleAt(-1));

    const struct {
        float cx, cy;
        DocumentLayer* expected;
        bool opaque;
    } cases[] = {
        {3.5f, 3.5f, b, true},  // only the second is opaque here: it wins over a's bounds
        {1.5f, 1.5f, a, true},        {6.5f, 6.5f, a, false},  // bounds of both, opaque in neither: the first
        {45.5f, 45.5f, child, true},                           // opaque child over its parent's bounds
        {41.5f, 41.5f, child, false},                          // child's bounds before the parent's bounds
        {30.5f, 30.5f, group, true},                           // parent opaque, outside the child
        {35.0f, 35.0f, group, false}, {60.0f, 60.0f, nullptr, false},
    };
    for (const auto& c : cases) {
        const QPointF w = widgetOf(c.cx, c.cy);
        bool opaque = !c.opaque;
        EXPECT_EQ(qtCanvasTool::pickLayer(float(w.x()), float(w.y()), &doc, doc.master.children, zoomView(), &opaque),
                  c.expected)
            << c.cx << "," << c.cy;
        EXPECT_EQ(opaque, c.opaque) << c.cx << "," << c.cy;
    }
}

TEST(CanvasToolGeometry, AClickInsideTheSelectedGroupKeepsTheGroup)
{
    // The group has no image of its own; its two children lie at canvas 0..3 and 20..23.
    Document doc(64, 64);
    DocumentLayer* top = bitmapLayer("top", 64, 64, {{1, 1}, {30, 30}});
    DocumentLayer* group = new DocumentLayer(TWString("group"));
    DocumentLayer* c1 = bitmapLayer("c1", 4, 4, {{1, 1}});
    DocumentLayer* c2 = bitmapLayer("c2", 4, 4, {});
    place(c2, 20.0f, 20.0f);
    group->insertChild(c1, -1);
    group->insertChild(c2, -1);
    doc.master.insertChild(top, -1);
    doc.master.insertChild(group, -1);

    const QPointF onChild = widgetOf(1.5f, 1.5f);
    const QPointF between = widgetOf(30.5f, 30.5f);  // inside nothing of the group's
    // Not selected: the opaque top layer wins.
    EXPECT_EQ(
        qtCanvasTool::pickLayer(float(onChild.x()), float(onChild.y()), &doc, doc.master.children, zoomView(), nullptr),
        top);
    doc.setCurrentLayer(group);
    EXPECT_EQ(
        qtCanvasTool::pickLayer(float(onChild.x()), float(onChild.y()), &doc, doc.master.children, zoomView(), nullptr),
        group);
    // A click that hits no descendant falls through to the normal search.
    EXPECT_EQ(
        qtCanvasTool::pickLayer(float(between.x()), float(between.y()), &doc, doc.master.children, zoomView(), nullptr),
        top);
    // The group's own empty rectangle is no target: its origin pixel is not a hit.
    const QPointF origin = widgetOf(0.5f, 0.5f);
    doc.master.detachDescendant(top);
    delete top;
    group->detachDescendant(c1);
    delete c1;
    EXPECT_FALSE(
        qtCanvasTool::hitTestLayer(float(origin.x()), float(origin.y()), &doc, group, zoomView(), nullptr, true));
}

TEST(CanvasToolGeometry, LayerOutlineAndGroupBounds)
{
    Document doc(64, 64);
    EXPECT_EQ(qtCanvasTool::layerOutline(&doc, zoomView(), true).count(), 0);
    EXPECT_EQ(qtCanvasTool::layerOutline(nullptr, zoomView(), true).count(), 0);

    DocumentLayer* bmp = bitmapLayer("bmp", 12, 10, {{2, 3}, {5, 4}});
    place(bmp, 20.0f, 30.0f);
    doc.master.insertChild(bmp, -1);
    doc.setCurrentLayer(bmp);
    const TWArray<Point2f> outline = qtCanvasTool::layerOutline(&doc, zoomView(), true);
    ASSERT_EQ(outline.count(), 8);
    const float expected[8][2] = {{20, 30}, {32, 30}, {32, 40}, {20, 40}, {22, 33}, {26, 33}, {26, 35}, {22, 35}};
    for (int i = 0; i < 8; ++i) {
        const QPointF w = widgetOf(expected[i][0], expected[i][1]);
        EXPECT_FLOAT_EQ(outline.at(i)->x, float(w.x())) << i;
        EXPECT_FLOAT_EQ(outline.at(i)->y, float(w.y())) << i;
    }
    EXPECT_EQ(qtCanvasTool::layerOutline(&doc, zoomView(), false).count(), 4);

    // Group moved by (100, 0): its children's corners in the group's own coordinates.
    DocumentLayer* group = new DocumentLayer(TWString("group"));
    doc.master.insertChild(group, -1);
    float mn[3], mx[3];
    EXPECT_FALSE(qtCanvasTool::groupContentBounds(group, mn, mx));
    DocumentLayer* c1 = bitmapLayer("c1", 10, 10, {});
    place(c1, 5.0f, 5.0f);
    DocumentLayer* c2 = bitmapLayer("c2", 10, 10, {});
    place(c2, -3.0f, 20.0f);
    group->insertChild(c1, -1);
    group->insertChild(new DocumentLayer(TWString("empty subgroup")), -1);
    group->insertChild(c2, -1);
    place(group, 100.0f, 0.0f);
    ASSERT_TRUE(qtCanvasTool::groupContentBounds(group, mn, mx));
    EXPECT_FLOAT_EQ(mn[0], -103.0f);
    EXPECT_FLOAT_EQ(mn[1], 5.0f);
    EXPECT_FLOAT_EQ(mx[0], -85.0f);
    EXPECT_FLOAT_EQ(mx[1], 30.0f);
}
