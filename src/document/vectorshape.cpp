/*
 * Copies, compares and bounds a VectorShape. assign copies every member, and equals compares them
 * all exactly, colours component by component through sameColor. sampledBounds walks every segment
 * of every path at evenly spaced parameters and grows a box around the sampled curve points.
 */
#include "document/vectorshape.h"

#include <cstddef>

void VectorShape::assign(const VectorShape& other)
{
    // Self-assignment returns early, so the paths vector is never assigned from itself.
    if (this == &other)
        return;
    paths = other.paths;
    isFilled = other.isFilled;
    hasStroke = other.hasStroke;
    strokeWidth = other.strokeWidth;
    opacity = other.opacity;
    miterLimit = other.miterLimit;
    fillRule = other.fillRule;
    strokeColor = other.strokeColor;
    fillColor = other.fillColor;
}

namespace {
bool sameColor(const ColorRGBAd& a, const ColorRGBAd& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
}  // namespace

bool VectorShape::equals(const VectorShape& other) const
{
    return paths == other.paths && isFilled == other.isFilled && hasStroke == other.hasStroke &&
           strokeWidth == other.strokeWidth && opacity == other.opacity && miterLimit == other.miterLimit &&
           fillRule == other.fillRule && sameColor(strokeColor, other.strokeColor) &&
           sameColor(fillColor, other.fillColor);
}

void VectorShape::sampledBounds(Vec3& boundsMin, Vec3& boundsMax) const
{
    boundsMin = Vec3{-1.0f, -1.0f, 0.0f};
    boundsMax = Vec3{-1.0f, -1.0f, 0.0f};
    bool first = true;
    // With n running from 0 to 99, the parameter goes from 0 up to 99 × (1/99), so both ends of
    // each segment are sampled.
    const float step = 1.0f / 99.0f;
    for (const BezierPath& path : paths) {
        for (int j = 0; j < path.count(); ++j) {
            // The first node of the first non-empty path seeds the box, so the (-1, -1) start
            // value never widens a box for a shape that has nodes.
            if (first) {
                const Point2f& p = path.nodes[std::size_t(j)].pos;
                boundsMin = Vec3{p.x, p.y, 0.0f};
                boundsMax = boundsMin;
                first = false;
            }
            // Each node index j is sampled as its own segment, giving 100 pointAt calls per node.
            for (int n = 0; n < 100; ++n) {
                Point2f p = path.pointAt(j, float(n) * step);
                if (p.x < boundsMin.x)
                    boundsMin.x = p.x;
                if (p.y < boundsMin.y)
                    boundsMin.y = p.y;
                if (p.x > boundsMax.x)
                    boundsMax.x = p.x;
                if (p.y > boundsMax.y)
                    boundsMax.y = p.y;
            }
        }
    }
}
