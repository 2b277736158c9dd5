#pragma once
// SelectionArea: the area selection as closed polygons combined by the even-odd rule, in the
// document's full-size pixel space, with union and difference through Clipper.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tarrowind_std_core/data/twgeometry.h"

using SelectionPolygon = std::vector<Point2f>;
using SelectionPolygons = std::vector<SelectionPolygon>;

class SelectionArea {
public:
    int64_t clipScale = 1000000000;
    SelectionPolygons polygons;
    std::function<void()> onChanged;

    struct Rect {
        float x = 0, y = 0, w = 0, h = 0;
    };

    // Over polygons of at least 3 points; (0, 0, 0, 0) without one.
    Rect boundingRect() const;
    // Whether some polygon has 3 or more points.
    bool hasArea() const;
    void setPolygon(const SelectionPolygon& points);
    // Vertex inclusive; otherwise each polygon by the crossing rule, an odd number of polygons wins.
    bool contains(Point2f p) const;
    // type 0 replaces, 1 unites, 2 subtracts (even-odd on both sides).
    void combine(const SelectionPolygons& others, int type);

    void changed()
    {
        if (onChanged)
            onChanged();
    }
};

namespace selection {

// Polygons covering the given pixels (unit squares; duplicates count once), coordinates multiplied
// by scale, polygons under 3 points dropped. Row runs are joined and united in one pass.
SelectionPolygons polygonsFromPixels(const std::vector<std::pair<int, int>>& pixels, float scale);
// The same region built one pixel union at a time: the reference for tests and benchmarks.
SelectionPolygons polygonsFromPixelsLiteral(const std::vector<std::pair<int, int>>& pixels, float scale);

// For a width x height grid of cells: mask[j * width + i] = 1 when the point
// (float(i / gridScale + offset), float(j / gridScale + offset)) lies in the region, exactly as
// SelectionArea::contains decides, for columns [x0, x1) and rows [y0, y1) (others stay 0). An
// even-odd scanline per row.
std::vector<uint8_t> containsMask(const SelectionPolygons& polygons, int width, int height, double offset, int x0,
                                  int y0, int x1, int y1, double gridScale = 1.0);

// Whether every coordinate is finite and small enough for the fixed-point conversion.
bool usablePolygon(const SelectionPolygon& polygon);

}  // namespace selection
