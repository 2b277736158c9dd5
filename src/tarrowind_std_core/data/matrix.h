#pragma once
// 4x4 matrices. Element (row r, column c) is m(4r + c); points are row vectors multiplied from
// the left: x' = m0·x + m4·y + m8·z + m12, y' = m1·x + m5·y + m9·z + m13, z' = m2·x + m6·y + m10·z + m14.

#include "tarrowind_std_core/data/twgeometry.h"

// Single precision; a new matrix is the identity.
struct MatrixOld {
    float m0 = 1, m1 = 0, m2 = 0, m3 = 0;
    float m4 = 0, m5 = 1, m6 = 0, m7 = 0;
    float m8 = 0, m9 = 0, m10 = 1, m11 = 0;
    float m12 = 0, m13 = 0, m14 = 0, m15 = 1;

    float& operator[](int i);
    float operator[](int i) const;

    // Rotation about axis (must be non-zero) by degrees; a point turns by -degrees about the axis.
    void setRotation(const Vec3& axis, float degrees);
    // This := b × this, so b's mapping applies first.
    void multiply(const MatrixOld& b);
    // In place; a matrix whose determinant is 0 or NaN is left holding its adjugate.
    void invert();
};

// The identity moved by (x, y).
inline MatrixOld translationMatrix(float x, float y)
{
    MatrixOld m;
    m.m12 = x;
    m.m13 = y;
    return m;
}

// Double storage with single-precision accumulation in multiply; filled by its users
// (all zero until then).
struct Matrix4d {
    double m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    double m4 = 0, m5 = 0, m6 = 0, m7 = 0;
    double m8 = 0, m9 = 0, m10 = 0, m11 = 0;
    double m12 = 0, m13 = 0, m14 = 0, m15 = 0;

    double& operator[](int i);
    double operator[](int i) const;

    // A zero axis gives cos(angle) on the first three diagonal elements and no rotation term.
    void setRotation(const Vec3& axis, float degrees);
    void multiply(const Matrix4d& b);
    void invert();
};
