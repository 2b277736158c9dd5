#pragma once
// Integer pixel positions collected by the hard-edged rasterisers, and their writing into an
// 8-bit RGBA image as single points or as filled row spans (no antialiasing).

#include <cstddef>
#include <cstdint>
#include <vector>

class IntImage;

class PointList {
public:
    // Consecutive (x, y) pairs in the order they were produced; duplicates allowed.
    std::vector<int32_t> values;

    void append(int32_t x, int32_t y)
    {
        values.push_back(x);
        values.push_back(y);
    }
    int count() const { return int(values.size() / 2); }
    int32_t x(int i) const { return values[size_t(i) * 2]; }
    int32_t y(int i) const { return values[size_t(i) * 2 + 1]; }
    void reserve(size_t pointCount) { values.reserve(pointCount * 2); }
    void clear() { values.clear(); }

    // Writes every listed point inside the image: normal mode stores the colour, erase stores
    // (0, 0, 0, 0), colour-only stores R, G, B. Other modes write nothing.
    void plot(const uint8_t colour[4], IntImage* img, int drawMode) const;
    // Fills each row from its smallest to its largest listed x: normal mode stores the colour,
    // erase clears only the alpha, colour-only stores R, G, B. Exact for convex outlines.
    void fillSpans(const uint8_t colour[4], IntImage* img, int drawMode) const;
};

// Appends the outline of a circle (midpoint variant starting one step outside), eight points per
// step in octant order; radius 0 gives the centre eight times.
void rasterizeCircle(int cx, int cy, int radius, PointList& out);
// Appends a one-pixel line between the floored end points, both included, starting at the end
// with the smaller x (the smaller y for steep lines). Coordinates beyond +-2^29 are clamped;
// a coordinate that is not a number gives no line.
void rasterizeLine(float x0, float y0, float x1, float y1, PointList& out);
