/*
 * Provides element access, rotation, multiplication and inversion for the two 4x4 matrix types.
 * Indexing goes through a table of pointers to m0..m15, so operator[] i reaches mi. Each algorithm
 * copies a matrix into a plain 16-element array with load, computes there and writes back with
 * store. MatrixOld works wholly in float; Matrix4d keeps double storage but rounds rotation terms,
 * multiply sums and the reciprocal of the determinant through float.
 */
#include "tarrowind_std_core/data/matrix.h"

#include "tarrowind_std_core/data/twcheck.h"

#include <cmath>

namespace {
// Maps index 0..15 to the member pointers of m0..m15 in declaration order, which fixes the
// header's element numbering.
template <typename M, typename E>
struct Elements {
    static E M::*const members[16];
};

template <typename M, typename E>
E M::*const Elements<M, E>::members[16] = {&M::m0, &M::m1, &M::m2,  &M::m3,  &M::m4,  &M::m5,  &M::m6,  &M::m7,
                                           &M::m8, &M::m9, &M::m10, &M::m11, &M::m12, &M::m13, &M::m14, &M::m15};

template <typename M, typename E>
E& element(M& m, int i)
{
    TW_CHECK(i >= 0 && i < 16);
    return m.*(Elements<M, E>::members[i]);
}

// The rotation terms, computed in float for both matrix types.
void rotationTerms(float x, float y, float z, float degrees, float out[16])
{
    // Degrees become radians in double, but sin and cos are rounded to float, so Matrix4d
    // rotations also carry only float precision.
    const double radians = degrees * 0.017453292519943295;
    const float s = static_cast<float>(std::sin(radians));
    const float c = static_cast<float>(std::cos(radians));
    const float t = 1.0f - c;
    // Clearing first leaves the translation row and the fourth column zero except out[15] = 1, so
    // setRotation discards any earlier translation.
    for (int i = 0; i < 16; ++i)
        out[i] = 0.0f;
    // Worked case: axis (0,0,1) at 90 degrees gives s = 1, c ≈ 0, t = 1, so out[1] = -1 and out[4]
    // = 1. Under the header's row-vector rule, point (1,0,0) maps to (0,-1,0).
    out[0] = t * x * x + c;
    out[1] = t * x * y - s * z;
    out[2] = t * x * z + s * y;
    out[4] = t * x * y + s * z;
    out[5] = t * y * y + c;
    out[6] = t * y * z - s * x;
    out[8] = t * x * z - s * y;
    out[9] = t * y * z + s * x;
    out[10] = t * z * z + c;
    out[15] = 1.0f;
}

// The adjugate (transposed cofactors) of a, in the precision of T.
template <typename T>
void adjugate(const T a[16], T inv[16])
{
    // The callers pass two separate local arrays; writing inv over a would corrupt the terms
    // computed after it.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
              a[8] * a[2] * a[5];
}

template <typename M, typename E>
void load(const M& m, E out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = m[i];
}

template <typename M, typename E>
void store(M& m, const E in[16])
{
    for (int i = 0; i < 16; ++i)
        m[i] = in[i];
}
}  // namespace

float& MatrixOld::operator[](int i)
{
    return element<MatrixOld, float>(*this, i);
}

float MatrixOld::operator[](int i) const
{
    // The const overload reuses the same table by casting away const; it only reads and returns a
    // copy.
    return element<MatrixOld, float>(const_cast<MatrixOld&>(*this), i);
}

double& Matrix4d::operator[](int i)
{
    return element<Matrix4d, double>(*this, i);
}

double Matrix4d::operator[](int i) const
{
    return element<Matrix4d, double>(const_cast<Matrix4d&>(*this), i);
}

void MatrixOld::setRotation(const Vec3& axis, float degrees)
{
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    float terms[16];
    rotationTerms(axis.x / len, axis.y / len, axis.z / len, degrees, terms);
    store(*this, terms);
}

void Matrix4d::setRotation(const Vec3& axis, float degrees)
{
    const float squared = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // The square root is taken only for a positive length, so no division by zero occurs. A zero
    // axis at 60 degrees gives 0.5, 0.5, 0.5, 1 on the diagonal.
    if (squared > 0.0f) {
        const float len = std::sqrt(squared);
        x = axis.x / len;
        y = axis.y / len;
        z = axis.z / len;
    }
    float terms[16];
    rotationTerms(x, y, z, degrees, terms);
    for (int i = 0; i < 16; ++i)
        (*this)[i] = static_cast<double>(terms[i]);
}

void MatrixOld::multiply(const MatrixOld& b)
{
    float a[16], bb[16], r[16];
    // Both operands are copied before any element is written, so b may be this matrix itself
    // (squaring works).
    load(*this, a);
    load(b, bb);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // r[4row+col] is the sum over k of bb[4row+k]·a[4k+col], that is r = b × this, added
            // left to right in float.
            float sum = bb[4 * row] * a[col];
            sum = sum + bb[4 * row + 1] * a[4 + col];
            sum = sum + bb[4 * row + 2] * a[8 + col];
            sum = sum + bb[4 * row + 3] * a[12 + col];
            r[4 * row + col] = sum;
        }
    }
    store(*this, r);
}

void Matrix4d::multiply(const Matrix4d& b)
{
    double a[16], bb[16], r[16];
    load(*this, a);
    load(b, bb);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // Each product is formed in double, but the running sum is rounded to float after
            // every addition. A sum like 1 + 1e-9 therefore stays exactly 1.
            float sum = static_cast<float>(bb[4 * row] * a[col]);
            for (int k = 1; k < 4; ++k)
                sum = static_cast<float>(static_cast<double>(sum) + bb[4 * row + k] * a[4 * k + col]);
            r[4 * row + col] = static_cast<double>(sum);
        }
    }
    store(*this, r);
}

void MatrixOld::invert()
{
    float a[16], inv[16];
    load(*this, a);
    adjugate(a, inv);
    store(*this, inv);
    // Expansion along row 0 using column 0 of the adjugate. Worked case: diag(2,2,2,1) gives
    // inv[0] = 4 and inv[15] = 8. Then det = 2·4 = 8, scale is 0.125, and the result is
    // diag(0.5,0.5,0.5,1).
    const float detF = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    const double det = static_cast<double>(detF);
    if (det == 0.0 || std::isnan(det))
        return;
    const float scale = static_cast<float>(1.0 / det);
    for (int i = 0; i < 16; ++i)
        (*this)[i] = inv[i] * scale;
}

void Matrix4d::invert()
{
    double a[16], inv[16];
    load(*this, a);
    adjugate(a, inv);
    store(*this, inv);
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0 || std::isnan(det))
        return;
    // The reciprocal is rounded through float before scaling, so det 3 gives scale
    // 0.3333333432674408 rather than the double nearest 1/3.
    const double scale = static_cast<double>(static_cast<float>(1.0 / det));
    for (int i = 0; i < 16; ++i)
        (*this)[i] = inv[i] * scale;
}
