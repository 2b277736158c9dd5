#pragma once
// Pixel-art rasterising of vector shapes (hard-edged fills, one-pixel outlines) and the
// interpolation of two shapes for tweened frames.

#include <vector>

#include "document/svgimage.h"
#include "document/vectorshape.h"

class IntImage;
struct IntRect;

// Draws the shapes in list order onto the target; false only for an empty list. A target that
// is not 8-bit RGBA is converted to 8-bit RGBA first and stays so.
bool rasterizeVectorShapes(IntImage* target, const std::vector<VectorShape>& shapes);

// The part of a width × height target that drawing the shape may change (the box of its points
// and handles with the rasteriser's margin, clipped to the target); empty when none of it lands
// on the target. On an 8-bit RGBA target every pixel outside it keeps its value.
IntRect vectorShapeArea(const VectorShape& shape, int width, int height);

// Moves shape's nodes and colours toward other's at t; false, leaving shape unchanged, when the
// path and node counts differ.
bool interpolateVectorShapes(VectorShape* shape, const VectorShape& other, float t);

// The rasteriser's form of a path: node 0's anchor, then per segment the out-handle, the next
// in-handle and the next anchor; a closed path returns to node 0 and ends with one zero-length
// segment (3n - 2 points open, 3n + 4 closed). No points for a path without nodes.
SvgPath svgPathFromBezier(const BezierPath& path);
