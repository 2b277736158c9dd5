#pragma once
// Pixel-art rasterising of vector shapes (hard-edged fills, one-pixel outlines) and the
// interpolation of two shapes for tweened frames.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/svgimage.h"
#include "document/vectorshape.h"
#include "tarrowind_std_core/graphics/intimage.h"

struct MatrixOld;

// Draws the shapes in list order onto the target; false only for an empty list. A target that
// is not 8-bit RGBA is converted to 8-bit RGBA first and stays so.
bool rasterizeVectorShapes(IntImage* target, const std::vector<VectorShape>& shapes);

// A picture-sized working buffer for rasterising, kept between calls: composing frame after
// frame then neither allocates nor hands back a full-size buffer each time. Only the area of
// the shape being drawn is ever cleared and touched.
class VectorRasterScratch {
public:
    VectorRasterScratch();
    ~VectorRasterScratch();
    VectorRasterScratch(const VectorRasterScratch&) = delete;
    VectorRasterScratch& operator=(const VectorRasterScratch&) = delete;
    // A width × height 8-bit RGBA image over the kept buffer (contents undefined); null when the
    // buffer cannot be had.
    IntImage* picture(int width, int height);

private:
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t capacity = 0;
    IntImage image;
};

// What drawing one shape onto a width × height 8-bit RGBA picture composites there: `pixels`
// (8-bit RGBA, the area's size) drawn in the normal mode with its top-left pixel at the area's
// corner. Pixels with alpha 0 are (0, 0, 0, 0). An empty area: the shape leaves the picture as
// it is.
struct ShapeRaster {
    IntRect area;
    IntImage pixels;
};

// Rasterises one shape (already mapped to picture coordinates) as rasterizeVectorShapes draws
// it; `pixels` keeps its buffer when the area's size is unchanged. False when memory runs out.
bool rasterizeVectorShape(const VectorShape& shape, int width, int height, VectorRasterScratch& scratch,
                          ShapeRaster* out);

// The shape with every point (anchors and handles) mapped through the matrix as a 2-D point;
// null leaves it as it is.
VectorShape mappedVectorShape(const VectorShape& shape, const MatrixOld* matrix);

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
