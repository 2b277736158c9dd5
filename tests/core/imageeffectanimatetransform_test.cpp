/*
 * Tests the animate-transform effect, which turns the layer pivot, the frame time and its motion,
 * scale-speed and rotation-speed fields into one per-frame matrix and leaves pixels untouched.
 * Each case builds a Scene, reads the matrix through transformOf and pushes points through it with
 * mapped, so expectations say where a point lands in the picture. In the picture, y grows downward
 * and distances are scaled by pixWidth / width.
 */
#include "core/imageeffectanimatetransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "document/documentlayer.h"
#include "effect_fixtures.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// Uses only the 2D part of the column-major matrix: m0, m1 and m4, m5 are the linear columns and
// m12, m13 the translation.
Point2f mapped(const MatrixOld& m, float x, float y)
{
    return Point2f{x * m.m0 + y * m.m4 + m.m12, x * m.m1 + y * m.m5 + m.m13};
}

// ctx holds a raw pointer to layer, so copying a Scene would leave the copy's ctx pointing at the
// original's layer.
struct Scene {
    DocumentLayer layer{TWString("layer")};
    FrameContext ctx;
    Scene(float pivotX, float pivotY, int width, int pixWidth, float seconds)
    {
        layer.hasCustomPivot = true;
        layer.customPivot = Point2f{pivotX, pivotY};
        ctx.layer = &layer;
        ctx.width = width;
        ctx.pixWidth = pixWidth;
        ctx.seconds = seconds;
    }
};

MatrixOld transformOf(ImageEffectAnimateTransform& e, const FrameContext& ctx)
{
    // Two placeholders go in first, so an implementation that appends instead of replacing fails
    // the count check.
    TWArray<MatrixOld> out;
    out.append(MatrixOld());
    out.append(MatrixOld());
    EXPECT_EQ(e.frameTransforms(&out, &ctx), &out);
    EXPECT_EQ(out.count(), 1);
    // On a wrong count the identity is returned, so the test goes on and still reports later
    // mismatches.
    return out.count() == 1 ? *out.at(0) : MatrixOld();
}

void expectMatrixNear(const MatrixOld& a, const MatrixOld& b, float tol)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << i;
}

}  // namespace

TEST(ImageEffectAnimateTransform, DefaultsCloneAndPixels)
{
    ImageEffectAnimateTransform e(true);
    EXPECT_EQ(e.typeId(), 24);
    EXPECT_EQ(e.version(), 1);
    EXPECT_TRUE(e.parameters()->empty());
    EXPECT_EQ(e.scaleSpeed, 1.0f);
    EXPECT_EQ(e.direction.x, 1.0f);
    EXPECT_EQ(e.direction.y, 0.0f);

    // The defaults give the identity at any time, whatever the pivot and layer matrix.
    Scene s(13.0f, -4.0f, 100, 50, 0.0f);
    // A scaled and shifted layer matrix shows that the defaults ignore it as well as the pivot.
    s.ctx.layerMatrix.m12 = 7.0f;
    s.ctx.layerMatrix.m0 = 2.0f;
    for (float t : {0.0f, 1.0f, 2.5f, 1000.0f})
        for (int type : {0, 1, 2}) {
            s.ctx.seconds = t;
            // Type 0 takes the untimed path with duration 0; the others get a 3-second cycle that
            // t = 1000 passes many times.
            e.duration = type == 0 ? 0.0f : 3.0f;
            e.repeatType = type;
            expectMatrixNear(transformOf(e, s.ctx), MatrixOld(), 0.0f);
        }

    e.direction = Point2f{0.5f, -2.0f};
    e.speed = 3.0f;
    e.scaleSpeed = 1.5f;
    e.rotationSpeed = 45.0f;
    e.duration = 4.0f;
    e.repeatType = ANIMATE_REPEAT_PING_PONG;
    e.setVersion(2);
    std::unique_ptr<ImageEffect> c(e.clone());
    auto* copy = dynamic_cast<ImageEffectAnimateTransform*>(c.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->direction.y, -2.0f);
    EXPECT_EQ(copy->speed, 3.0f);
    EXPECT_EQ(copy->scaleSpeed, 1.5f);
    EXPECT_EQ(copy->rotationSpeed, 45.0f);
    EXPECT_EQ(copy->duration, 4.0f);
    EXPECT_EQ(copy->repeatType, ANIMATE_REPEAT_PING_PONG);
    EXPECT_EQ(copy->version(), 2);
    s.ctx.seconds = 1.7f;
    // Tolerance 0: the clone must give exactly the same matrix at an arbitrary time.
    expectMatrixNear(transformOf(*copy, s.ctx), transformOf(e, s.ctx), 0.0f);

    // The pixel pass does nothing.
    IntImage img = fx::filled(4, 4, 1, 2, 3, 200);
    const IntImage before = img;
    e.apply(&img, &s.ctx);
    EXPECT_TRUE(fx::sameBytes(img, before));
}

// Duration 2: the time inside the cycle, read off a motion of one pixel per second.
TEST(ImageEffectAnimateTransform, TimeTable)
{
    // expected is m12, which equals the effective time because speed is 1, direction is (1, 0) and
    // the ratio is 10 / 10. Loop at t = 5 gives 5 mod 2 = 1, and once holds at 2. Ping-pong at t =
    // 6.5 is 2.5 into its 4-second round trip, giving 4 − 2.5 = 1.5. Duration 0 and the unknown
    // type 7 keep the raw time.
    struct Case {
        int type;
        float duration, t, expected;
    };
    // clang-format off
    const Case cases[] = {
        {ANIMATE_REPEAT_LOOP, 2.0f, 5.0f, 1.0f},      {ANIMATE_REPEAT_LOOP, 2.0f, 1.5f, 1.5f},
        {ANIMATE_REPEAT_LOOP, 2.0f, 4.0f, 0.0f},      {ANIMATE_REPEAT_ONCE, 2.0f, 5.0f, 2.0f},
        {ANIMATE_REPEAT_ONCE, 2.0f, 1.5f, 1.5f},      {ANIMATE_REPEAT_PING_PONG, 2.0f, 3.0f, 1.0f},
        {ANIMATE_REPEAT_PING_PONG, 2.0f, 1.5f, 1.5f}, {ANIMATE_REPEAT_PING_PONG, 2.0f, 5.5f, 1.5f},
        {ANIMATE_REPEAT_PING_PONG, 2.0f, 6.5f, 1.5f}, {ANIMATE_REPEAT_PING_PONG, 2.0f, 4.0f, 0.0f},
        {ANIMATE_REPEAT_LOOP, 0.0f, 5.0f, 5.0f},      {ANIMATE_REPEAT_ONCE, 0.0f, 5.0f, 5.0f},
        {7, 2.0f, 5.0f, 5.0f},
    };
    // clang-format on
    ImageEffectAnimateTransform e(true);
    e.speed = 1.0f;
    for (const Case& c : cases) {
        e.repeatType = c.type;
        e.duration = c.duration;
        Scene s(3.0f, 4.0f, 10, 10, c.t);
        const MatrixOld m = transformOf(e, s.ctx);
        EXPECT_FLOAT_EQ(m.m12, c.expected) << c.type << " d " << c.duration << " t " << c.t;
        EXPECT_FLOAT_EQ(m.m13, 0.0f);
    }
}

TEST(ImageEffectAnimateTransform, MotionScaleAndTurnInThePicture)
{
    ImageEffectAnimateTransform e(true);
    // Speed 10 to the right; at half the pixelization size two seconds move 10 pixels.
    e.speed = 10.0f;
    // The ratio is 100 / 200 = 0.5, so 10 × 2 s × 0.5 = 10 pixels.
    Scene half(5.0f, 5.0f, 200, 100, 2.0f);
    MatrixOld m = transformOf(e, half.ctx);
    EXPECT_FLOAT_EQ(m.m12, 10.0f);
    EXPECT_FLOAT_EQ(m.m13, 0.0f);
    e.direction = Point2f{0.0f, 1.0f};  // up: towards smaller rows
    m = transformOf(e, half.ctx);
    EXPECT_FLOAT_EQ(m.m12, 0.0f);
    EXPECT_FLOAT_EQ(m.m13, -10.0f);
    // Sizes below 1 leave the ratio at 1.
    Scene none(5.0f, 5.0f, 0, 100, 2.0f);
    // With width 0 the full 10 × 2 = 20 units apply, negated because the direction points up.
    EXPECT_FLOAT_EQ(transformOf(e, none.ctx).m13, -20.0f);

    // Scale speed 2: twice the size after a second about the pivot; 1.5 at half size.
    e.speed = 0.0f;
    e.scaleSpeed = 2.0f;
    // At ratio 1 the picture pivot is the layer pivot (6, 2), which maps to itself.
    Scene full(6.0f, 2.0f, 100, 100, 1.0f);
    m = transformOf(e, full.ctx);
    Point2f p = mapped(m, 6.0f, 2.0f);
    EXPECT_FLOAT_EQ(p.x, 6.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    p = mapped(m, 7.0f, 2.0f);
    EXPECT_FLOAT_EQ(p.x, 8.0f);
    // Ratio 0.5 halves the pivot and the growth: a point 2 right of the pivot ends 3 right, a
    // factor of 1.5 rather than 2.
    Scene halfScale(6.0f, 2.0f, 100, 50, 1.0f);
    m = transformOf(e, halfScale.ctx);
    p = mapped(m, 3.0f + 2.0f, 1.0f);  // the pivot lies at (3, 1) in the half-size picture
    EXPECT_FLOAT_EQ(p.x, 3.0f + 3.0f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);

    // Rotation speed 90: a quarter turn clockwise on screen about the pivot after a second.
    e.scaleSpeed = 1.0f;
    e.rotationSpeed = 90.0f;
    m = transformOf(e, full.ctx);
    p = mapped(m, 10.0f, 2.0f);  // 4 right of the pivot goes 4 below it
    EXPECT_NEAR(p.x, 6.0f, 1e-5f);
    EXPECT_NEAR(p.y, 6.0f, 1e-5f);
}

// The pivot, taken through the layer matrix into the picture, only moves with the motion.
TEST(ImageEffectAnimateTransform, PivotStaysFixed)
{
    // The fixed seed keeps the 50 trials the same on every run.
    std::mt19937 rng(24);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int trial = 0; trial < 50; ++trial) {
        ImageEffectAnimateTransform e(true);
        e.direction = Point2f{u(rng), u(rng)};
        e.speed = u(rng);
        // Scale speeds fall between −2 and 4, negative values included.
        e.scaleSpeed = 1.0f + u(rng);
        e.rotationSpeed = 60.0f * u(rng);
        const float t = 2.0f + u(rng);
        Scene s(10.0f * u(rng), 10.0f * u(rng), 64, trial % 2 ? 32 : 64, t);
        MatrixOld L;
        // Rotation, a 1.5 stretch of the first column and a random shift make the pivot's picture
        // position depend on the whole layer matrix.
        L.setRotation(Vec3{0.0f, 0.0f, -1.0f}, 30.0f * u(rng));
        L.m0 *= 1.5f;
        L.m1 *= 1.5f;
        L.m12 = 5.0f * u(rng);
        L.m13 = 5.0f * u(rng);
        s.ctx.layerMatrix = L;
        // Matches pixWidth / width in the Scene above: 32 / 64 on odd trials, 64 / 64 on even
        // ones.
        const float r = trial % 2 ? 0.5f : 1.0f;
        const Point2f pv = s.layer.pivot();
        const Point2f q = mapped(L, pv.x, pv.y);
        const Point2f pic{q.x * r, q.y * r};
        const Point2f got = mapped(transformOf(e, s.ctx), pic.x, pic.y);
        // The pivot's picture position plus speed × direction × time × ratio, with the y part
        // negated because rows grow downward.
        EXPECT_NEAR(got.x, pic.x + e.speed * e.direction.x * t * r, 1e-3f) << trial;
        EXPECT_NEAR(got.y, pic.y - e.speed * e.direction.y * t * r, 1e-3f) << trial;
    }
}
