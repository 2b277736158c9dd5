/*
 * Checks the float matrix MatrixOld and the double Matrix4d against arithmetic done in double. The
 * helpers map points as row vectors, build translations and z rotations, make repeatable random
 * matrices and form plain products. The cases cover a new matrix and a zero-angle rotation both
 * being identity, the turning direction of setRotation, multiply applying its argument first,
 * inversion that leaves the unscaled adjugate when the determinant is zero, and Matrix4d rounding
 * its results to float.
 */
#include "tarrowind_std_core/data/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {
// Doubles, so the reference mapping sums in more precision than either matrix type.
struct P3 {
    double x, y, z;
};

// Row-vector mapping, written out independently of the matrix code.
template <typename M>
P3 mapPoint(const M& m, P3 p)
{
    // Element i is row i/4, column i%4, and the point is the row vector (x, y, z, 1), so m[12..14]
    // is the translation and column 3 is never read. For example, translation(5, 7, 0) maps (1, 1,
    // 1) to (6, 8, 1).
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// A new MatrixOld is identity, as the first test checks, so writing m12..m14 is enough to make a
// translation.
MatrixOld translation(float x, float y, float z)
{
    MatrixOld m;
    m.m12 = x;
    m.m13 = y;
    m.m14 = z;
    return m;
}

// Axis (0, 0, -1) with positive degrees turns x toward y: rotationZ(90) maps (1, 0, 0) to (0, 1,
// 0).
MatrixOld rotationZ(float degrees)
{
    MatrixOld m;
    m.setRotation(Vec3{0.0f, 0.0f, -1.0f}, degrees);
    return m;
}

// A reproducible pseudo-random matrix with entries in [-2, 2].
template <typename M>
M randomMatrix(uint32_t seed)
{
    M m;
    for (int i = 0; i < 16; ++i) {
        // A linear congruential step; unsigned overflow wraps it modulo 2^32.
        seed = seed * 1664525u + 1013904223u;
        // Bits 8 and up taken modulo 4001 give 0..4000, and /1000 - 2 gives [-2, 2] in steps of
        // 0.001, so 4000 becomes 2.0.
        m[i] = static_cast<float>((seed >> 8) % 4001) / 1000.0f - 2.0f;
    }
    return m;
}

// Plain double product (x × y)(r, c) = sum_k x(r, k) y(k, c).
template <typename M>
void product(const M& x, const M& y, double out[16])
{
    // Uses the same row-major indexing as mapPoint and sums in double, so the float matrices are
    // judged against a more precise product.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += static_cast<double>(x[4 * r + k]) * static_cast<double>(y[4 * k + c]);
            out[4 * r + c] = s;
        }
}
}  // namespace

TEST(MatrixOld, NewMatrixIsIdentityAndZeroAngleRotationToo)
{
    const MatrixOld m;
    MatrixOld r;
    r.m12 = 9.0f;
    // setRotation rewrites every element, which is why the m12 set just before is back to 0.
    r.setRotation(Vec3{1.0f, 2.0f, 3.0f}, 0.0f);
    for (int i = 0; i < 16; ++i) {
        // i % 5 == 0 picks 0, 5, 10 and 15, the diagonal.
        const float expected = (i % 5 == 0) ? 1.0f : 0.0f;
        EXPECT_EQ(m[i], expected) << i;
        EXPECT_NEAR(r[i], expected, 1e-7) << i;
    }
}

TEST(MatrixOld, RotationTurnsPointsAgainstTheAxis)
{
    // A positive angle turns points opposite to the right-hand rule: about +z, 90 degrees takes x
    // to -y, and about the diagonal (1, 1, 1), 120 degrees takes x to z.
    const struct {
        Vec3 axis;
        float degrees;
        P3 in;
        P3 out;
    } cases[] = {
        {{0, 0, -1}, 90, {1, 0, 0}, {0, 1, 0}},    {{0, 0, 1}, 90, {1, 0, 0}, {0, -1, 0}},
        {{0, 0, -5}, 90, {1, 0, 0}, {0, 1, 0}},  // the axis is normalised
        {{0, 0, -1}, 180, {1, 2, 0}, {-1, -2, 0}}, {{0, 0, -1}, -90, {0, 1, 0}, {1, 0, 0}},
        {{1, 0, 0}, 90, {0, 1, 0}, {0, 0, -1}},    {{0, 1, 0}, 90, {0, 0, 1}, {-1, 0, 0}},
        {{1, 1, 1}, 120, {1, 0, 0}, {0, 0, 1}},  // a third of a turn about the diagonal, backwards
    };
    for (const auto& c : cases) {
        MatrixOld m;
        m.setRotation(c.axis, c.degrees);
        Matrix4d d;
        d.setRotation(c.axis, c.degrees);
        const P3 p = mapPoint(m, c.in);
        EXPECT_NEAR(p.x, c.out.x, 1e-6);
        EXPECT_NEAR(p.y, c.out.y, 1e-6);
        EXPECT_NEAR(p.z, c.out.z, 1e-6);
        // Whatever the axis, a rotation keeps the last column and the translation row at their
        // identity values.
        EXPECT_EQ(m.m15, 1.0f);
        EXPECT_EQ(m.m3, 0.0f);
        EXPECT_EQ(m.m12, 0.0f);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(d[i], static_cast<double>(m[i])) << i;  // same float terms, widened
    }
}

TEST(MatrixOld, MultiplyAppliesTheArgumentFirst)
{
    // A.multiply(B) makes A := B × A: a point goes through B, then through the old A.
    const struct {
        const char* name;
        MatrixOld a;
        MatrixOld b;
        P3 in;
        P3 out;
    } cases[] = {
        {"translate then rotate", rotationZ(90), translation(5, 7, 0), {1, 0, 0}, {-7, 6, 0}},
        {"rotate then translate", translation(5, 7, 0), rotationZ(90), {1, 0, 0}, {5, 8, 0}},
        {"identity then translate", translation(5, 7, 0), MatrixOld(), {1, 1, 1}, {6, 8, 1}},
        {"translate then identity", MatrixOld(), translation(5, 7, 0), {1, 1, 1}, {6, 8, 1}},
    };
    // Each case is copied because multiply changes a.
    for (auto c : cases) {
        // For the first case, translation moves (1, 0, 0) to (6, 7, 0), then the 90-degree turn
        // gives (-7, 6, 0).
        c.a.multiply(c.b);
        const P3 p = mapPoint(c.a, c.in);
        EXPECT_NEAR(p.x, c.out.x, 1e-5) << c.name;
        EXPECT_NEAR(p.y, c.out.y, 1e-5) << c.name;
        EXPECT_NEAR(p.z, c.out.z, 1e-5) << c.name;
    }

    for (uint32_t seed = 1; seed < 20; ++seed) {
        MatrixOld a = randomMatrix<MatrixOld>(seed);
        const MatrixOld b = randomMatrix<MatrixOld>(seed * 7919u);
        double expected[16];
        // The reference is B × A, because a.multiply(b) stores b × a.
        product(b, a, expected);
        a.multiply(b);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(a[i], expected[i], 1e-5) << "seed " << seed << " element " << i;
    }

    // The argument may be the matrix itself.
    MatrixOld sq = rotationZ(45);
    // Two 45-degree turns must come out as one 90-degree turn, which needs every element of the
    // result to be computed from the matrix as it was before the call.
    sq.multiply(sq);
    const P3 p = mapPoint(sq, {1, 0, 0});
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
}

TEST(MatrixOld, InvertUndoesTheTransformOrLeavesTheAdjugate)
{
    MatrixOld t = translation(5, 7, 0);
    t.invert();
    for (int i = 0; i < 16; ++i) {
        // A translation inverts exactly, so equality is required and not nearness.
        const MatrixOld expected = translation(-5, -7, 0);
        EXPECT_EQ(t[i], expected[i]) << i;
    }

    for (uint32_t seed = 3; seed < 30; seed += 3) {
        const MatrixOld m = randomMatrix<MatrixOld>(seed);
        MatrixOld inv = m;
        inv.invert();
        double prod[16];
        // Entries reach ±2, so m × inverse is allowed 2e-4 from identity.
        product(m, inv, prod);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(prod[i], i % 5 == 0 ? 1.0 : 0.0, 2e-4) << "seed " << seed << " element " << i;
    }

    // Singular: diag(2, 0, 3, 4) keeps its adjugate, zero except 2·3·4 where the 0 stood.
    MatrixOld singular;
    singular.m0 = 2;
    singular.m5 = 0;
    singular.m10 = 3;
    singular.m15 = 4;
    singular.invert();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(singular[i], i == 5 ? 24.0f : 0.0f) << i;

    MatrixOld nan;
    nan.m0 = std::numeric_limits<float>::quiet_NaN();
    nan.invert();
    // Any NaN input gives a NaN determinant; the test asks only that a NaN appears on the
    // diagonal.
    EXPECT_TRUE(std::isnan(nan.m0) || std::isnan(nan.m5));
}

TEST(Matrix4d, MultiplyAccumulatesInSinglePrecision)
{
    Matrix4d a, b;
    for (int i = 0; i < 16; ++i) {
        // a = b = 0.1 times identity, so m0 of the product is 0.1 × 0.1 = 0.01, but stored at
        // float precision (0.009999999776482582), not as the double 0.01.
        a[i] = i % 5 == 0 ? 0.1 : 0.0;
        b[i] = a[i];
    }
    a.multiply(b);
    EXPECT_EQ(a.m0, 0.009999999776482582);
    EXPECT_EQ(a.m0, static_cast<double>(static_cast<float>(0.1 * 0.1)));
    EXPECT_NE(a.m0, 0.1 * 0.1);
    EXPECT_EQ(a.m1, 0.0);

    // Same order rule as the single-precision matrix.
    Matrix4d r, t;
    r.setRotation(Vec3{0, 0, -1}, 90);
    for (int i = 0; i < 16; ++i)
        t[i] = i % 5 == 0 ? 1.0 : 0.0;
    t.m12 = 5;
    t.m13 = 7;
    // Same case as "translate then rotate": (1, 0, 0) ends at (-7, 6).
    r.multiply(t);
    const P3 p = mapPoint(r, {1, 0, 0});
    EXPECT_NEAR(p.x, -7, 1e-5);
    EXPECT_NEAR(p.y, 6, 1e-5);
}

TEST(Matrix4d, ZeroAxisRotationAndInversion)
{
    Matrix4d m;
    // With a zero axis only cos(60°), rounded to float, is left on the first three diagonal
    // places; m15 is 1 and every other element is 0.
    m.setRotation(Vec3{0, 0, 0}, 60);
    const double c = static_cast<double>(static_cast<float>(std::cos(60 * 0.017453292519943295)));
    for (int i = 0; i < 16; ++i) {
        const double expected = (i == 15) ? 1.0 : (i % 5 == 0 ? c : 0.0);
        EXPECT_EQ(m[i], expected) << i;
    }

    // diag(3, 3, 3, 1): adjugate diag(3, 3, 3, 27), determinant 27, scale 1/27 rounded to float.
    Matrix4d d;
    d.m0 = d.m5 = d.m10 = 3;
    d.m15 = 1;
    d.m12 = 6;
    d.invert();
    const double scale = static_cast<double>(static_cast<float>(1.0 / 27.0));
    // m0 is 9 times the float-rounded 1/27, which is why it differs from 1/3 as checked below.
    EXPECT_EQ(d.m0, 9.0 * scale);
    EXPECT_EQ(d.m15, 27.0 * scale);
    EXPECT_EQ(d.m12, -54.0 * scale);  // inverse translation -2, times the determinant
    EXPECT_NE(d.m0, 1.0 / 3.0);

    // A new Matrix4d is not identity here: m5 stays 0, so the matrix is singular and invert leaves
    // the adjugate. The earlier tests fill every entry for this reason.
    Matrix4d singular;
    singular.m0 = 2;
    singular.m10 = 3;
    singular.m15 = 4;
    singular.invert();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(singular[i], i == 5 ? 24.0 : 0.0) << i;
}
