#pragma once
// A path node with both handles on the node itself: the corners most shape tests draw with.

#include "tarrowind_std_core/graphics/bezierpath.h"

namespace beziertest {

inline BezierNode node(float x, float y)
{
    BezierNode n;
    n.pos = Point2f{x, y};
    n.inHandle = n.pos;
    n.outHandle = n.pos;
    return n;
}

}  // namespace beziertest
