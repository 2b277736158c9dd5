#pragma once
// VectorShape: the content of one key frame of a vector layer, a list of cubic Bezier paths
// (tarrowind_std_core/graphics/bezierpath.h) with fill and stroke settings.

#include <vector>

#include "tarrowind_std_core/data/twcolor.h"
#include "tarrowind_std_core/data/twgeometry.h"
#include "tarrowind_std_core/graphics/bezierpath.h"

class VectorShape {
public:
    std::vector<BezierPath> paths;
    bool isFilled = true;
    bool hasStroke = true;
    float strokeWidth = 1.0f;
    float opacity = 1.0f;
    float miterLimit = 0.0f;
    int fillRule = 1;  // 0 nonzero winding, 1 even-odd
    ColorRGBAd strokeColor{1.0, 0.0, 0.0, 1.0};
    ColorRGBAd fillColor{1.0, 1.0, 1.0, 1.0};

    VectorShape() = default;

    // Deep copy of the paths, flags, style fields and colours.
    void assign(const VectorShape& other);
    // Exact comparison of every path, node, flag, style field and colour component.
    bool equals(const VectorShape& other) const;
    // Bounding box of 100 samples per segment of every path (handles themselves do not count).
    // Both corners stay at (-1, -1, 0) for a shape without nodes.
    void sampledBounds(Vec3& boundsMin, Vec3& boundsMax) const;
};
