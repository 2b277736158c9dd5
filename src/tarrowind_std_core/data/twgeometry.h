#pragma once
// Plain point records shared by the core library, the image engine and the document model.

struct Point2f {
    float x = 0.0f;
    float y = 0.0f;
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline bool operator==(const Point2f& a, const Point2f& b)
{
    return a.x == b.x && a.y == b.y;
}
inline bool operator!=(const Point2f& a, const Point2f& b)
{
    return !(a == b);
}
inline bool operator==(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const Vec3& a, const Vec3& b)
{
    return !(a == b);
}
