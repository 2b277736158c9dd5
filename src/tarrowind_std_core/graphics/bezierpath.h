#pragma once
// Cubic Bezier paths: nodes with absolute in- and out-handles, open or closed paths, and the
// geometry the curve tool, the vector rasteriser and the pixel-exact path drawing rely on.
// The value types live here, in the image engine, because IntImage::drawBezierPath draws them;
// the document model's VectorShape (document/vectorshape.h) holds lists of these paths.

#include <vector>

#include "tarrowind_std_core/data/twgeometry.h"

enum BezierContinuity : int {
    CONTINUITY_CORNER = 0,  // handles independent
    CONTINUITY_SMOOTH = 1,  // both handles on one line through the anchor, on opposite sides
};

struct BezierNode {
    Point2f pos;        // anchor
    Point2f inHandle;   // control point of the segment arriving at this node
    Point2f outHandle;  // control point of the segment leaving this node
    int continuity = CONTINUITY_CORNER;

    // Moves the in-handle. Without keepContinuity the node becomes a corner; with it a smooth
    // node turns its out-handle to the opposite side, keeping the out-handle's length.
    void setInHandle(const Point2f& point, bool keepContinuity);
    // The mirror image of setInHandle.
    void setOutHandle(const Point2f& point, bool keepContinuity);
    // Stores the mode; smooth turns both handles onto their bisecting line (lengths kept).
    void setContinuity(int mode);
};

bool operator==(const BezierNode& a, const BezierNode& b);
bool operator!=(const BezierNode& a, const BezierNode& b);

class BezierPath {
public:
    std::vector<BezierNode> nodes;
    bool closed = false;

    int count() const { return int(nodes.size()); }
    // Closed only with two or more nodes.
    bool isClosed() const;
    // The cubic point at t of a valid segment; the last node's anchor for any other segment
    // ((0, 0) for a path without nodes).
    Point2f pointAt(int segment, float t) const;
    // Erases a node; a path left with fewer than two nodes becomes open.
    void removeNode(int index);
    // Splits the path at a node. A closed path opens there (the break node appears at both ends);
    // an open path keeps nodes 0..index and returns a path of nodes index..last. Breaking an open
    // path at an end, or at an invalid index, changes nothing and returns an empty path.
    BezierPath breakAtNode(int index);
    // Whether the curve tool may continue the path at this node.
    bool isOpenEnd(int index) const;
    // Nodes in reverse order with in- and out-handles exchanged.
    void reverse();
    // Distance from the point to the nearest sampled point of the path (-1 without nodes); the
    // segment and parameter of that point go to the out-parameters, which may be null.
    float closestPoint(const Point2f& point, int* segment, float* t) const;
    // Gives handles lying on their anchor a usable position (half way to the neighbouring anchor),
    // then applies the continuity.
    void fixNodeHandles(int index, int continuity);
    // Whether both handles of a segment lie on (or point along) its chord.
    bool isSegmentStraight(int segment) const;
};

bool operator==(const BezierPath& a, const BezierPath& b);
bool operator!=(const BezierPath& a, const BezierPath& b);
