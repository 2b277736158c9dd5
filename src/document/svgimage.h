#pragma once
// Parsed SVG records and a scanline rasteriser for them. The SVG reader fills these records;
// the vector rasteriser builds one-shape images from VectorShapes and fills them here.
// Colours are packed 8-bit r | g << 8 | b << 16 | a << 24, straight alpha.

#include <cstdint>
#include <string>
#include <vector>

#include "tarrowind_std_core/data/twgeometry.h"

enum SvgPaintType : int {
    SVG_PAINT_NONE = 0,
    SVG_PAINT_COLOR = 1,
    SVG_PAINT_LINEAR_GRADIENT = 2,
    SVG_PAINT_RADIAL_GRADIENT = 3,
};

enum SvgFillRule : int {
    SVG_FILLRULE_NONZERO = 0,
    SVG_FILLRULE_EVENODD = 1,
};

struct SvgGradientStop {
    uint32_t color = 0;
    float offset = 0.0f;
};

struct SvgGradient {
    // Maps user space to gradient space (a, b, c, d, e, f of x' = a·x + c·y + e, y' = b·x + d·y + f).
    float xform[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    float fx = 0.0f;  // focal point of a radial gradient
    float fy = 0.0f;
    std::vector<SvgGradientStop> stops;
};

struct SvgPaint {
    int type = SVG_PAINT_NONE;
    uint32_t color = 0;    // SVG_PAINT_COLOR
    SvgGradient gradient;  // the gradient types
};

// A start point followed by three points (control 1, control 2, end) per cubic segment.
struct SvgPath {
    std::vector<Point2f> points;
    bool closed = false;
};

struct SvgShape {
    std::string id;
    SvgPaint fill;
    SvgPaint stroke;
    float opacity = 1.0f;
    float strokeWidth = 1.0f;
    float miterLimit = 4.0f;
    int fillRule = SVG_FILLRULE_NONZERO;
    bool visible = true;
    std::vector<SvgPath> paths;
};

struct SvgImage {
    float width = 0.0f;
    float height = 0.0f;
    std::vector<SvgShape> shapes;
};

// Clears the width × height RGBA buffer (stride in bytes) to transparent and draws the visible
// shapes of the image into it in order, antialiased, with no offset and scale 1: colour fills
// by the shape's fill rule (every path filled as closed), then colour strokes (miter joins, butt
// caps); the shape's opacity multiplies the paint's alpha. Gradient paints are not drawn (the
// program only rasterises shapes built from its own vector shapes, which have colour paints).
// The result has straight alpha. A buffer without pixels is left alone.
void rasterizeSvgImage(const SvgImage& image, uint8_t* dst, int width, int height, int stride);
// The same, clearing and straightening only the area of areaWidth × areaHeight pixels at
// (areaX, areaY), which the caller knows holds every pixel the shapes can touch; the buffer's
// other pixels are neither read nor written, so they need not be initialised.
void rasterizeSvgImageArea(const SvgImage& image, uint8_t* dst, int width, int height, int stride, int areaX, int areaY,
                           int areaWidth, int areaHeight);
