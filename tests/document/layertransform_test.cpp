#include "document/layertransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "document/documentlayer.h"
#include "layer_test_support.h"
#include "support/layer_transform.h"

namespace layertransform_test {

using namespace layertest;

namespace {

Vec3 mapThrough(const MatrixOld& m, float x, float y)
{
    return Vec3{x * m.m0 + y * m.m4 + m.m12, x * m.m1 + y * m.m5 + m.m13, x * m.m2 + y * m.m6 + m.m14};
}

// A layer of `count` frames over a 10 x 10 picture filled with opaque pixels: content bounds
// (0, 0)..(10, 10), so its pivot and matrix centre are both (5, 5).
std::unique_ptr<DocumentLayer> fullLayer(int count)
{
    IntImage img = rgba(10, 10);
    img.fill(ColorRGBAd{1, 1, 1, 1}, false);
    std::unique_ptr<DocumentLayer> layer(new DocumentLayer(new FrameImageDataBitmap(img), "L"));
    if (count > 1)
        layer->insertFrame(count - 1);
    return layer;
}

}  // namespace

// Points worked out by hand: with rotation r a point (x, y) turns to
// (x cos r - y sin r, x sin r + y cos r) (clockwise on screen, y pointing down).
TEST(LayerTransformMatrix, MapsHandComputedPoints)
{
    struct Case {
        LayerTransform t;
        Vec3 centre;
        float px, py;
        float ex, ey;
    };
    const Case cases[] = {
        // Translation only: the centre plays no part.
        {makeLayerTransform(3, -4, 0, 1, 1), Vec3{50, 60, 0}, 0, 0, 3, -4},
        {makeLayerTransform(3, -4, 0, 1, 1), Vec3{50, 60, 0}, 7, 1, 10, -3},
        // Scale 2 about (5, 5): the centre stays, the origin moves away from it.
        {makeLayerTransform(0, 0, 0, 2, 2), Vec3{5, 5, 0}, 5, 5, 5, 5},
        {makeLayerTransform(0, 0, 0, 2, 2), Vec3{5, 5, 0}, 0, 0, -5, -5},
        // Quarter turn about (10, 10), then moved by (3, 4): (11, 10) -> (1, 0) -> (0, 1) -> (13, 15).
        {makeLayerTransform(3, 4, 90, 1, 1), Vec3{10, 10, 0}, 11, 10, 13, 15},
        // Scale (2, 1) first, then the quarter turn: (1, 1) -> (2, 1) -> (-1, 2) -> (2, 6).
        {makeLayerTransform(3, 4, 90, 2, 1), Vec3{0, 0, 0}, 1, 1, 2, 6},
        // Half turn about (1, 0): (2, 0) -> (1, 0) -> (-1, 0) -> (0, 0).
        {makeLayerTransform(0, 0, 180, 1, 1), Vec3{1, 0, 0}, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.t.rotation << " point " << c.px << "," << c.py);
        const Vec3 p = mapThrough(layerTransformMatrix(c.t, c.centre), c.px, c.py);
        EXPECT_NEAR(p.x, c.ex, 1e-4);
        EXPECT_NEAR(p.y, c.ey, 1e-4);
        EXPECT_NEAR(p.z, 0.0f, 1e-6);
    }
    // z and scaleZ do not enter the matrix.
    LayerTransform t = makeLayerTransform(1, 2, 30, 2, 3);
    const MatrixOld a = layerTransformMatrix(t, Vec3{4, 5, 0});
    t.z = 9;
    t.scaleZ = 7;
    const MatrixOld b = layerTransformMatrix(t, Vec3{4, 5, 0});
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a[i], b[i]) << i;
}

TEST(LayerTransform, InterpolationBetweenKeys)
{
    struct Case {
        float fromRotation, toRotation;
        int toFrame;
        int frame;
        float expectedRotation;
    };
    // Rotation along the shorter arc, wrapped into (-360, 360); the layer's pivot equals its matrix centre here, so the
    // position needs no correction.
    // clang-format off
    const Case cases[] = {
        {350, 10, 2, 1, 0},   {10, 350, 2, 1, 0},     {0, 180, 2, 1, 90},    {170, 190, 2, 1, 180},
        {-90, 0, 2, 1, 315},  {720, 90, 4, 1, 22.5f}, {0, 270, 2, 1, -45},   {0, 90, 4, 3, 67.5f},
        {10, 350, 2, 2, 350}, {10, 350, 2, 7, 350},   {350, 10, 2, 0, 350},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromRotation << " -> " << c.toRotation << " at " << c.frame);
        auto layer = fullLayer(8);
        layer->setTransformKey(makeLayerTransform(0, 0, c.fromRotation, 1, 1), 0);
        layer->setTransformKey(makeLayerTransform(0, 0, c.toRotation, 1, 1), c.toFrame);
        LayerTransform out;
        EXPECT_EQ(layer->transformAtFrame(&out, c.frame), &out);
        EXPECT_NEAR(out.rotation, c.expectedRotation, 1e-3);
        EXPECT_NEAR(out.x, 0.0f, 1e-3);
        EXPECT_NEAR(out.y, 0.0f, 1e-3);
    }

    // Position and scale move linearly; after the last key and beyond the end they hold.
    auto layer = fullLayer(8);
    layer->setTransformKey(makeLayerTransform(100, -20, 0, 1, 1), 4);
    layer->frames.at(4)->transform.z = 8;
    const float xs[] = {0, 25, 50, 75, 100, 100, 100, 100};
    for (int f = 0; f < 8; ++f) {
        LayerTransform out;
        layer->transformAtFrame(&out, f);
        EXPECT_NEAR(out.x, xs[f], 1e-4) << f;
        EXPECT_NEAR(out.y, -xs[f] / 5.0f, 1e-4) << f;
        EXPECT_NEAR(out.z, xs[f] / 12.5f, 1e-4) << f;
    }
    LayerTransform beyond;
    layer->transformAtFrame(&beyond, 1000);
    EXPECT_EQ(beyond.x, 100.0f);
    layer->setCurrentFrame(2);
    layer->transformAtFrame(&beyond, -1);
    EXPECT_NEAR(beyond.x, 50.0f, 1e-4);

    // One key at frame 0: every frame reports it.
    auto single = fullLayer(5);
    single->setTransformKey(makeLayerTransform(7, 8, 33, 2, 3), 0);
    for (int f : {0, 2, 4, 9}) {
        LayerTransform out;
        single->transformAtFrame(&out, f);
        EXPECT_EQ(out.x, 7.0f);
        EXPECT_EQ(out.rotation, 33.0f);
        EXPECT_EQ(out.scaleY, 3.0f);
    }
}

// Between keys that turn about the matrix centre, a pivot elsewhere travels on the straight line
// between its positions at the two keys.
TEST(LayerTransform, PivotTravelsStraightBetweenKeys)
{
    auto layer = fullLayer(3);
    layer->hasCustomPivot = true;
    layer->customPivot = Point2f{0, 0};
    layer->setTransformKey(makeLayerTransform(0, 0, 0, 1, 1), 0);
    layer->setTransformKey(makeLayerTransform(0, 0, 90, 1, 1), 2);
    // Pivot (0, 0) sits at (0, 0) at key 0 and at (10, 0) at key 2 (quarter turn about (5, 5)).
    // At frame 1 the layer is turned 45 degrees, which alone would put the pivot at
    // (5, 5 - 5 sqrt 2); the position makes up the difference to (5, 0).
    LayerTransform mid;
    layer->transformAtFrame(&mid, 1);
    EXPECT_NEAR(mid.rotation, 45.0f, 1e-4);
    EXPECT_NEAR(mid.x, 0.0f, 1e-4);
    EXPECT_NEAR(mid.y, 5.0f * std::sqrt(2.0f) - 5.0f, 1e-4);
    const Vec3 p = mapThrough(layerTransformMatrix(mid, Vec3{5, 5, 0}), 0, 0);
    EXPECT_NEAR(p.x, 5.0f, 1e-4);
    EXPECT_NEAR(p.y, 0.0f, 1e-4);

    // The same with scaling: keys scale 1 and 3 about centre (5, 5); pivot (0, 0) goes from (0, 0)
    // to (-10, -10), so a quarter of the way it is at (-2.5, -2.5).
    auto scaled = fullLayer(5);
    scaled->hasCustomPivot = true;
    scaled->customPivot = Point2f{0, 0};
    scaled->setTransformKey(makeLayerTransform(0, 0, 0, 3, 3), 4);
    LayerTransform q;
    scaled->transformAtFrame(&q, 1);
    EXPECT_NEAR(q.scaleX, 1.5f, 1e-5);
    const Vec3 s = mapThrough(layerTransformMatrix(q, Vec3{5, 5, 0}), 0, 0);
    EXPECT_NEAR(s.x, -2.5f, 1e-4);
    EXPECT_NEAR(s.y, -2.5f, 1e-4);
}

TEST(LayerTransform, PivotOfLayers)
{
    // A custom pivot wins whatever the content.
    auto custom = fullLayer(1);
    custom->hasCustomPivot = true;
    custom->customPivot = Point2f{-3, 11};
    EXPECT_EQ(custom->pivot().x, -3.0f);
    EXPECT_EQ(custom->pivot().y, 11.0f);

    // Empty 64 x 32 picture, full form: bounds coincide, so half the size.
    DocumentLayer full(new FrameImageDataBitmap(rgba(64, 32)), "F");
    EXPECT_EQ(full.pivot().x, 32.0f);
    EXPECT_EQ(full.pivot().y, 16.0f);
    // The same compacted: start (0, 0), end (-1, -1).
    full.compactImages();
    EXPECT_EQ(full.pivot().x, -0.5f);
    EXPECT_EQ(full.pivot().y, -0.5f);

    // One pixel at (2, 3): the centre of its cell.
    DocumentLayer one(bitmapWithPixel(8, 8, 2, 3, 1), "O");
    EXPECT_EQ(one.pivot().x, 2.5f);
    EXPECT_EQ(one.pivot().y, 3.5f);

    DocumentLayerMaster master;
    EXPECT_EQ(master.pivot().x, 0.0f);
}

TEST(LayerTransform, RotateAndScaleAboutAPointKeepItInPlace)
{
    auto layer = fullLayer(4);
    layer->hasCustomPivot = true;
    layer->customPivot = Point2f{2, 9};
    layer->setTransformKey(makeLayerTransform(4, -6, 20, 1.5f, 0.5f), 0);
    layer->setCurrentFrame(2);
    const Point2f pv = layer->pivot();
    const Vec3 point{pv.x, pv.y, 0};

    LayerTransform before;
    layer->transformAtFrame(&before, -1);
    const Vec3 was = mapThrough(layerTransformMatrix(before, layer->currentCentre()), point.x, point.y);

    layer->rotateAboutPoint(75, point);
    ASSERT_TRUE(layer->frames.at(2)->keyTransform);
    EXPECT_EQ(layer->frames.at(2)->transform.rotation, 75.0f);
    EXPECT_EQ(layer->frames.at(0)->transform.rotation, 20.0f);
    Vec3 now =
        mapThrough(layerTransformMatrix(layer->frames.at(2)->transform, layer->currentCentre()), point.x, point.y);
    EXPECT_NEAR(now.x, was.x, 1e-3);
    EXPECT_NEAR(now.y, was.y, 1e-3);

    layer->scaleAboutPoint(Vec3{3, 2, 4}, point);
    const LayerTransform& key = layer->frames.at(2)->transform;
    EXPECT_EQ(key.scaleX, 3.0f);
    EXPECT_EQ(key.scaleY, 2.0f);
    EXPECT_EQ(key.scaleZ, 4.0f);
    EXPECT_EQ(key.rotation, 75.0f);
    now = mapThrough(layerTransformMatrix(key, layer->currentCentre()), point.x, point.y);
    EXPECT_NEAR(now.x, was.x, 1e-3);
    EXPECT_NEAR(now.y, was.y, 1e-3);

    // Another point does move.
    const Vec3 other = mapThrough(layerTransformMatrix(key, layer->currentCentre()), 0, 0);
    const Vec3 otherBefore = mapThrough(layerTransformMatrix(before, layer->currentCentre()), 0, 0);
    EXPECT_GT(std::fabs(other.x - otherBefore.x) + std::fabs(other.y - otherBefore.y), 1.0f);
}

TEST(LayerTransform, SetTransformAndPositionKeys)
{
    auto layer = fullLayer(5);
    LayerTransform t = makeLayerTransform(1, 2, 3, 4, 5);
    t.z = 6;
    t.scaleZ = 7;
    layer->setTransformKey(t, 3);
    const LayerTransform& k = layer->frames.at(3)->transform;
    EXPECT_TRUE(layer->frames.at(3)->keyTransform);
    EXPECT_EQ(k.x, 1.0f);
    EXPECT_EQ(k.y, 2.0f);
    EXPECT_EQ(k.z, 6.0f);
    EXPECT_EQ(k.rotation, 3.0f);
    EXPECT_EQ(k.scaleX, 4.0f);
    EXPECT_EQ(k.scaleY, 5.0f);
    EXPECT_EQ(k.scaleZ, 7.0f);

    layer->setTransformKey(t, 9);  // beyond the frames: nothing
    EXPECT_EQ(layer->frames.count(), 5);

    layer->setCurrentFrame(4);
    layer->setPositionKey(Vec3{-8, 9, 1});
    const LayerTransform& p = layer->frames.at(4)->transform;
    EXPECT_TRUE(layer->frames.at(4)->keyTransform);
    EXPECT_EQ(p.x, -8.0f);
    EXPECT_EQ(p.y, 9.0f);
    EXPECT_EQ(p.z, 1.0f);
    EXPECT_EQ(p.rotation, 3.0f);  // the rest comes from the transform in effect
    EXPECT_EQ(p.scaleY, 5.0f);
}

// The walk over a layer's frames agrees with asking every frame, for every placement of keys on
// up to 7 frames and every way neighbouring keys may differ (a move only, a turn, a scale), and
// a custom pivot turns nothing.
TEST(LayerTransform, AnyFrameTurnsAboutContentPivotMatchesEveryFrame)
{
    const LayerTransform looks[] = {makeLayerTransform(0, 0, 0, 1, 1), makeLayerTransform(4, 0, 0, 1, 1),
                                    makeLayerTransform(0, 0, 30, 1, 1), makeLayerTransform(0, 0, 0, 1, 2)};
    int turning = 0, still = 0;
    for (int count = 1; count <= 7; ++count) {
        std::unique_ptr<DocumentLayer> layer = fullLayer(count);
        for (int keys = 0; keys < (1 << count); ++keys) {
            for (int look = 0; look < 16; ++look) {
                // Key i takes looks[(look >> (i % 4)) & 1 ? i % 4 : 0]: a few patterns of change.
                for (int i = 0; i < count; ++i) {
                    FrameRecord& record = *layer->frames.at(i);
                    record.keyTransform = (keys >> i) & 1;
                    record.transform = looks[((look >> (i % 4)) & 1) ? i % 4 : 0];
                }
                for (bool custom : {false, true}) {
                    layer->hasCustomPivot = custom;
                    bool expected = false;
                    for (int f = 0; f < count; ++f)
                        expected = expected || turnsAboutContentPivot(*layer, f);
                    ASSERT_EQ(anyFrameTurnsAboutContentPivot(*layer), expected)
                        << "frames " << count << " keys " << keys << " look " << look << " custom " << custom;
                    (expected ? turning : still) += 1;
                }
            }
        }
    }
    // Both answers were met many times.
    EXPECT_GT(turning, 100);
    EXPECT_GT(still, 100);
}

}  // namespace layertransform_test
