// Where a vector shape can draw: the area the composition limits its work to must hold every
// pixel the rasteriser changes, and a composition of vector layers must equal drawing each layer
// on a whole picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/layertree.h"
#include "document/renderlayers.h"
#include "document/vectorraster.h"
#include "tarrowind_std_core/data/twparallel.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "support/corner_node.h"

namespace {

using beziertest::node;

// A coordinate near or across the picture's edges: inside, a little outside, or far outside,
// on whole, quarter or arbitrary positions.
float coordinate(std::mt19937& rng, int side)
{
    float base;
    switch (rng() % 8) {
    case 0: base = float(int(rng() % 9) - 4); break;         // across the first edge
    case 1: base = float(side + int(rng() % 9) - 4); break;  // across the last edge
    case 2: base = float(int(rng() % 400) - 200); break;     // well beyond either edge
    default: base = float(int(rng() % unsigned(side + 20)) - 10); break;
    }
    switch (rng() % 3) {
    case 0: return base;
    case 1: return base + float(rng() % 4) * 0.25f;
    default: return base + float(rng() % 100000) / 100000.0f;
    }
}

ColorRGBAd colour(std::mt19937& rng)
{
    auto unit = [&] { return double(rng() % 1001) / 1000.0; };
    return ColorRGBAd{unit(), unit(), unit(), rng() % 3 == 0 ? unit() : 1.0};
}

// Fills, outlines, outline-only curves, shapes too small to cover a pixel centre, several
// paths, curves whose handles reach far out, the odd undrawable point.
VectorShape randomShape(std::mt19937& rng, int w, int h)
{
    VectorShape shape;
    shape.isFilled = rng() % 4 != 0;
    shape.hasStroke = rng() % 2 == 0;
    shape.fillColor = colour(rng);
    shape.strokeColor = colour(rng);
    shape.strokeWidth = float(1 + rng() % 12);  // plays no part in the pixel-art rasteriser
    shape.opacity = rng() % 3 == 0 ? float(rng() % 101) / 100.0f : 1.0f;
    shape.fillRule = rng() % 2 == 0 ? SVG_FILLRULE_NONZERO : SVG_FILLRULE_EVENODD;
    const int paths = 1 + int(rng() % 2);
    const bool tiny = rng() % 6 == 0;
    for (int k = 0; k < paths; ++k) {
        BezierPath path;
        const int nodes = 1 + int(rng() % 5);
        const Point2f centre{coordinate(rng, w), coordinate(rng, h)};
        for (int n = 0; n < nodes; ++n) {
            BezierNode bn = tiny ? node(centre.x + float(rng() % 30) / 100.0f, centre.y + float(rng() % 30) / 100.0f)
                                 : node(coordinate(rng, w), coordinate(rng, h));
            if (!tiny && rng() % 2 == 0) {
                bn.inHandle = Point2f{coordinate(rng, w), coordinate(rng, h)};
                bn.outHandle = Point2f{coordinate(rng, w), coordinate(rng, h)};
            }
            path.nodes.push_back(bn);
        }
        if (rng() % 20 == 0)
            path.nodes.back().outHandle.y = rng() % 2 == 0 ? 1e30f : NAN;  // not drawable
        path.closed = rng() % 3 != 0;
        shape.paths.push_back(path);
    }
    return shape;
}

// Identity, whole and fractional translations, scales (mirrors too) and rotations.
MatrixOld randomMatrix(std::mt19937& rng)
{
    MatrixOld m;
    switch (rng() % 5) {
    case 0: break;
    case 1:
        m.m12 = float(int(rng() % 41) - 20);
        m.m13 = float(int(rng() % 41) - 20);
        break;
    case 2:
        m.m12 = float(int(rng() % 4001) - 2000) / 100.0f;
        m.m13 = float(int(rng() % 4001) - 2000) / 100.0f;
        break;
    case 3:
        m.m0 = float(int(rng() % 9) - 4) * 0.5f;
        m.m5 = float(int(rng() % 9) - 4) * 0.5f;
        m.m12 = float(rng() % 30);
        break;
    default: {
        const float a = float(rng() % 360) * 3.14159265f / 180.0f;
        m.m0 = std::cos(a);
        m.m1 = std::sin(a);
        m.m4 = -std::sin(a);
        m.m5 = std::cos(a);
        m.m12 = float(rng() % 40);
        m.m13 = float(rng() % 40);
    }
    }
    return m;
}

IntImage noise(std::mt19937& rng, int w, int h)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t r = rng();
            const uint8_t px[4] = {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16),
                                   (r >> 24) < 128 ? uint8_t(0) : uint8_t(r >> 24)};
            std::memcpy(img.data8() + img.sampleIndex(x, y), px, 4);
        }
    return img;
}

bool inside(const IntRect& r, int x, int y)
{
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

}  // namespace

// Worked examples: the box of the points and handles, three pixels of margin, clipped.
TEST(VectorDrawnArea, BoxOfPointsWithMarginClippedToThePicture)
{
    const struct {
        std::vector<Point2f> points;
        bool stroke;
        int w, h;
        IntRect area;
    } table[] = {
        {{{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true, 100, 100, {7, 7, 17, 17}},
        {{{10.5f, 10.25f}, {20.75f, 30.5f}}, false, 100, 100, {7, 7, 17, 27}},
        {{{-50, -50}, {5, 2}}, false, 100, 100, {0, 0, 9, 6}},
        {{{95, 90}, {300, 300}}, true, 100, 100, {92, 87, 8, 13}},
        {{{-40, -40}, {-20, -30}}, true, 100, 100, {0, 0, 0, 0}},  // wholly outside
        {{{200, 10}, {250, 20}}, false, 100, 100, {0, 0, 0, 0}},
    };
    for (const auto& row : table) {
        VectorShape shape;
        shape.hasStroke = row.stroke;
        BezierPath path;
        for (const Point2f& p : row.points)
            path.nodes.push_back(node(p.x, p.y));
        path.closed = true;
        shape.paths.push_back(path);
        const IntRect r = vectorShapeArea(shape, row.w, row.h);
        EXPECT_EQ(r.x, row.area.x) << row.points[0].x;
        EXPECT_EQ(r.y, row.area.y) << row.points[0].x;
        EXPECT_EQ(r.width, row.area.width) << row.points[0].x;
        EXPECT_EQ(r.height, row.area.height) << row.points[0].x;
    }
    // A handle far out widens the box: the curve may go there.
    VectorShape curve;
    BezierPath path;
    path.nodes = {node(10, 10), node(20, 10)};
    path.nodes[0].outHandle = Point2f{15, 60};
    curve.paths.push_back(path);
    EXPECT_EQ(vectorShapeArea(curve, 100, 100).height, 60 + 1 + 3 - 7);
}

// Against the pixels themselves: whatever the shape, matrix and picture, drawing changes no
// pixel outside the area, and an empty area means nothing changed.
TEST(VectorDrawnArea, HoldsEveryPixelTheShapeChanges)
{
    std::mt19937 rng(4242);
    int changed = 0, smaller = 0;
    for (int round = 0; round < 500; ++round) {
        const int w = 1 + int(rng() % 90), h = 1 + int(rng() % 90);
        const FrameImageDataVector content(randomShape(rng, w, h));
        const MatrixOld m = randomMatrix(rng);
        IntImage picture = noise(rng, w, h);
        const IntImage before = picture;
        IntRect area;
        ASSERT_TRUE(content.drawnArea(&m, w, h, &area));
        content.draw(&picture, &m);
        ASSERT_TRUE(area.width >= 0 && area.height >= 0 && area.x >= 0 && area.y >= 0 && area.x + area.width <= w &&
                    area.y + area.height <= h)
            << "round " << round;
        bool any = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool differs = std::memcmp(picture.data8() + picture.sampleIndex(x, y),
                                                 before.data8() + before.sampleIndex(x, y), 4) != 0;
                any = any || differs;
                ASSERT_FALSE(differs && !inside(area, x, y)) << "round " << round << " pixel " << x << "," << y;
            }
        changed += any;
        smaller += int64_t(area.width) * area.height < int64_t(w) * h;
    }
    EXPECT_GT(changed, 250);  // most shapes draw something
    EXPECT_GT(smaller, 150);  // and many areas leave part of the picture out
}

namespace {

// Duplicates the layer's picture at an offset, as instancing effects do.
class TwinEffect : public ImageEffect {
public:
    TwinEffect(float dx, float dy) : ImageEffect(true), dx(dx), dy(dy) {}
    const char* displayName() const override { return "Twin"; }
    ImageEffect* clone() const override { return new TwinEffect(dx, dy); }
    TWArray<MatrixOld>* frameTransforms(TWArray<MatrixOld>* out, const FrameContext*) override
    {
        *out = TWArray<MatrixOld>();
        out->append(MatrixOld());
        MatrixOld m;
        m.m12 = dx;
        m.m13 = dy;
        out->append(m);
        return out;
    }
    float dx, dy;
};

}  // namespace

// Vector layers of every kind over pictures of many tiles, as the composition draws them (each
// in its area, its tiles found there) and as whole pictures drawn and composited one by one.
TEST(VectorDrawnArea, CompositionMatchesWholePictureDrawing)
{
    std::mt19937 rng(99);
    for (int run = 0; run < 30; ++run) {
        setParallelThreadCount(run % 3 == 0 ? 0 : 1);
        const int w = 20 + int(rng() % 140), h = 20 + int(rng() % 110);
        Document doc(w, h);
        doc.frameCount = 3;
        fitLayerFrames(&doc.master, 3);
        const int count = 1 + int(rng() % 6);
        for (int i = 0; i < count; ++i) {
            DocumentLayer* layer = new DocumentLayer(new FrameImageDataVector(randomShape(rng, w, h)), TWString("v"));
            doc.master.insertChild(layer, int(rng() % unsigned(doc.master.children.count() + 1)));
            fitLayerFrames(layer, 3);
            if (rng() % 2 == 0) {
                // A second key whose nodes moved: frame 1 is tweened between the two.
                layer->setKey(KEY_IMAGE, true, 2, true);
                auto* key = dynamic_cast<FrameImageDataVector*>(layer->frames.at(2)->image);
                ASSERT_NE(key, nullptr);
                VectorShape moved = key->shape;
                const float dx = coordinate(rng, w) - float(w / 2), dy = coordinate(rng, h) - float(h / 2);
                for (BezierPath& p : moved.paths)
                    for (BezierNode& n : p.nodes) {
                        n.pos.x += dx, n.pos.y += dy;
                        n.inHandle.x += dx, n.inHandle.y += dy;
                        n.outHandle.x += dx, n.outHandle.y += dy;
                    }
                key->setShape(moved);
                layer->tweening = rng() % 4 != 0;
            }
            if (rng() % 3 == 0) {
                LayerTransform t;
                t.x = float(int(rng() % 21) - 10);
                t.y = float(int(rng() % 21) - 10);
                if (rng() % 2 == 0)
                    t.rotation = float(rng() % 360);
                if (rng() % 2 == 0)
                    t.scaleX = 0.5f + float(rng() % 4) * 0.5f;
                layer->setTransformKey(t, int(rng() % 3));
            }
            if (rng() % 4 == 0)
                layer->effects.append(new TwinEffect(float(int(rng() % 61) - 30), float(int(rng() % 21) - 10)));
            const int modes[] = {BLEND_NORMAL, BLEND_NORMAL, BLEND_MULTIPLY, BLEND_SCREEN, BLEND_DARKEN, BLEND_LIGHTEN};
            layer->blendMode = modes[rng() % 6];
            layer->opacity = rng() % 3 == 0 ? 0.5f : 1.0f;
        }
        for (int frame = 0; frame < 3; ++frame) {
            const bool scaled = rng() % 3 == 0;
            const int outW = scaled ? w * 2 : w, outH = scaled ? h / 2 + 1 : h;
            // The plain composition: each layer drawn on a whole clear picture, instance by
            // instance through the same matrices, then composited onto the frame.
            IntImage expected(outW, outH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            expected.fill(ColorRGBAd{0, 0, 0, 0}, false);
            IntImage master = expected;
            MatrixOld scale;
            scale.m0 = float(outW) / float(w);
            scale.m5 = float(outH) / float(h);
            for (int i = doc.master.children.count() - 1; i >= 0; --i) {
                const DocumentLayer* layer = *doc.master.children.at(i);
                IntImage picture(outW, outH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                picture.fill(ColorRGBAd{0, 0, 0, 0}, false);
                std::vector<MatrixOld> instances(1);
                if (layer->effects.count() > 0) {
                    // The twin's matrices, each applied after the (identity) parent's.
                    const TwinEffect* twin = static_cast<const TwinEffect*>(*layer->effects.at(0));
                    MatrixOld shift;
                    shift.m12 = twin->dx;
                    shift.m13 = twin->dy;
                    instances.resize(2);
                    instances[0].multiply(MatrixOld());
                    instances[1].multiply(shift);
                }
                for (const MatrixOld& l : instances) {
                    MatrixOld d = l;
                    d.multiply(scale);
                    layer->drawAtFrame(&picture, frame, &d);
                }
                if (layer->opacity < 1.0f)
                    picture.multiplyAlpha(layer->opacity);
                // Onto a clear picture of the child normally, that picture onto the parent's in
                // the child's mode.
                IntImage child(outW, outH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                child.fill(ColorRGBAd{0, 0, 0, 0}, false);
                child.drawImage(picture, 0, 0, BLEND_NORMAL);
                master.drawImage(child, 0, 0, layer->blendMode);
            }
            // The master's picture goes onto the frame like any layer's.
            expected.drawImage(master, 0, 0, doc.master.blendMode);
            RenderParams params;
            params.width = w;
            params.height = h;
            params.pixWidth = doc.pixWidth;
            params.pixHeight = doc.pixHeight;
            for (int again = 0; again < 2; ++again) {  // the second reuses the first's pictures
                IntImage out = noise(rng, outW, outH);
                renderLayerTree(&doc, &out, true, true, &params, FrameTime{frame, 0.0f}, nullptr);
                ASSERT_EQ(std::memcmp(out.data8(), expected.data8(), out.byteCount()), 0)
                    << "run " << run << " frame " << frame << " pass " << again;
            }
        }
    }
    setParallelThreadCount(0);
}
