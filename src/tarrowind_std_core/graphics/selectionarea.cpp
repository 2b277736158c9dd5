/*
 * Keeps an area selection as float polygons under the even-odd rule, builds them from pixel lists
 * and tests points against them. combine scales both sides to Clipper integers by clipScale,
 * unites or subtracts, simplifies and scales back. It calls changed() only on success; a Clipper
 * exception leaves the polygons as they were. Pixel lists become the union of unit squares,
 * simplified and scaled. contains and containsMask share one rule: a point on a vertex is inside
 * that polygon, else crossing parity, and an odd number of containing polygons wins.
 */
#include "tarrowind_std_core/graphics/selectionarea.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <clipper.hpp>

namespace {

// Beyond this no canvas lies; times clipScale it stays far inside Clipper's range.
constexpr float kMaxAreaCoordinate = 1.0e8f;

// Counts edges crossed left of p on its row. The half-open test (a.y < p.y <= b.y) counts a shared
// vertex once and skips horizontal edges, so b.y - a.y is never zero. An empty polygon contains
// nothing.
bool polygonContains(const SelectionPolygon& poly, Point2f p)
{
    const size_t n = poly.size();
    bool inside = false;
    for (size_t i = 0; i < n; ++i) {
        const Point2f& a = poly[i];
        const Point2f& b = poly[(i + 1) % n];
        if ((a.x == p.x && a.y == p.y) || (b.x == p.x && b.y == p.y))
            return true;
        if ((a.y < p.y && p.y <= b.y) || (b.y < p.y && p.y <= a.y)) {
            // ex is where the edge crosses row p.y. Example: a = (0, 0), b = (10, 10), p = (7, 5)
            // gives ex = 5, and 7 > 5 flips the flag.
            const float ex = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
            if (p.x > ex)
                inside = !inside;
        }
    }
    return inside;
}

// Vertex inclusive; otherwise each polygon by the crossing rule, an odd number of polygons wins.
bool regionContains(const SelectionPolygons& polygons, Point2f p)
{
    // A point inside two overlapping polygons counts 2 and is outside, matching the even-odd fill.
    int count = 0;
    for (const SelectionPolygon& poly : polygons)
        if (polygonContains(poly, p))
            ++count;
    return (count & 1) != 0;
}

// factor is 1 / clipScale; the product is formed in double before narrowing to float.
SelectionPolygons toPolygons(const ClipperLib::Paths& paths, double factor)
{
    SelectionPolygons out;
    out.reserve(paths.size());
    for (const ClipperLib::Path& path : paths) {
        SelectionPolygon poly;
        poly.reserve(path.size());
        for (const ClipperLib::IntPoint& q : path)
            poly.push_back(Point2f{float(double(q.X) * factor), float(double(q.Y) * factor)});
        out.push_back(std::move(poly));
    }
    return out;
}

SelectionPolygons finishPixelPaths(ClipperLib::Paths& paths, float scale)
{
    try {
        // A throw from simplification yields an empty selection rather than a partial one.
        ClipperLib::SimplifyPolygons(paths, ClipperLib::pftEvenOdd);
    } catch (const std::exception&) {
        return {};
    }
    SelectionPolygons out;
    for (const ClipperLib::Path& path : paths) {
        if (path.size() < 3)
            continue;
        SelectionPolygon poly;
        poly.reserve(path.size());
        for (const ClipperLib::IntPoint& q : path)
            poly.push_back(Point2f{float(q.X) * scale, float(q.Y) * scale});
        out.push_back(std::move(poly));
    }
    return out;
}

ClipperLib::Path square(ClipperLib::cInt x, ClipperLib::cInt y, ClipperLib::cInt w)
{
    // A rectangle w pixels wide and one row tall. Example: square(3, 7, 4) spans x 3..7, y 7..8.
    return {{x, y}, {x + w, y}, {x + w, y + 1}, {x, y + 1}};
}

}  // namespace

SelectionArea::Rect SelectionArea::boundingRect() const
{
    // Extremes start from the first counted vertex, so the origin is never pulled into the box.
    // Example: a triangle (2, 3), (6, 3), (4, 9) gives Rect{2, 3, 4, 6}.
    bool any = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const SelectionPolygon& poly : polygons) {
        // Polygons under 3 points are skipped, matching hasArea.
        if (poly.size() < 3)
            continue;
        for (const Point2f& p : poly) {
            if (!any) {
                minX = maxX = p.x;
                minY = maxY = p.y;
                any = true;
            }
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
    }
    if (!any)
        return Rect{};
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

bool SelectionArea::hasArea() const
{
    for (const SelectionPolygon& poly : polygons)
        if (poly.size() >= 3)
            return true;
    return false;
}

void SelectionArea::setPolygon(const SelectionPolygon& points)
{
    // An empty input clears the selection, and changed() fires in both cases.
    polygons.clear();
    if (!points.empty())
        polygons.push_back(points);
    changed();
}

bool SelectionArea::contains(Point2f p) const
{
    return regionContains(polygons, p);
}

void SelectionArea::combine(const SelectionPolygons& others, int type)
{
    // Replacement copies others as given, without the usablePolygon filter used for Clipper.
    if (type == 0) {
        polygons = others;
        changed();
        return;
    }
    const float scale = float(clipScale);
    auto toPaths = [scale](const SelectionPolygons& polys) {
        ClipperLib::Paths paths;
        for (const SelectionPolygon& poly : polys) {
            // A singular view or layer matrix makes NaN or huge points: such a polygon is dropped
            // rather than handed to the fixed-point conversion.
            if (!selection::usablePolygon(poly))
                continue;
            ClipperLib::Path path;
            path.reserve(poly.size());
            for (const Point2f& p : poly)
                path.push_back(ClipperLib::IntPoint(ClipperLib::cInt(p.x * scale), ClipperLib::cInt(p.y * scale)));
            paths.push_back(std::move(path));
        }
        return paths;
    };
    ClipperLib::Paths solution;
    try {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(toPaths(polygons), ClipperLib::ptSubject, true);
        clipper.AddPaths(toPaths(others), ClipperLib::ptClip, true);
        // Types other than 1 and 2 only simplify the current polygons.
        if (type == 1 || type == 2)
            clipper.Execute(type == 1 ? ClipperLib::ctUnion : ClipperLib::ctDifference, solution,
                            ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        else
            solution = toPaths(polygons);
        // Simplifying splits self-intersections into simple polygons under the even-odd rule.
        ClipperLib::SimplifyPolygons(solution, ClipperLib::pftEvenOdd);
    } catch (const std::exception&) {
        return;  // the selection stays as it was
    }
    // Only reached when Clipper finished, so changed() reports a real replacement.
    polygons = toPolygons(solution, 1.0 / double(clipScale));
    changed();
}

namespace selection {

bool usablePolygon(const SelectionPolygon& polygon)
{
    // An empty polygon passes. Coordinates below 1e8 times clipScale 1e9 stay under 1e17 in the
    // integer conversion.
    for (const Point2f& p : polygon)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) >= kMaxAreaCoordinate ||
            std::fabs(p.y) >= kMaxAreaCoordinate)
            return false;
    return true;
}

SelectionPolygons polygonsFromPixels(const std::vector<std::pair<int, int>>& pixels, float scale)
{
    if (pixels.empty())
        return {};
    // Sorted by row then column and deduplicated: a pixel listed twice counts once, as in the
    // one-at-a-time union (an even-odd union of the duplicate squares would cancel them).
    std::vector<std::pair<int, int>> rows;
    // Stored as (y, x) so sorting groups rows and orders columns within each row.
    rows.reserve(pixels.size());
    for (const auto& p : pixels)
        rows.emplace_back(p.second, p.first);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    ClipperLib::Paths runs;
    size_t k = 0;
    // Example: pixels (3, 5), (4, 5), (5, 5), (7, 5) give runs [3, 6) and [7, 8) on row 5, so
    // square(3, 5, 3) and square(7, 5, 1).
    while (k < rows.size()) {
        const int y = rows[k].first;
        const int x0 = rows[k].second;
        int x1 = x0 + 1;
        ++k;
        while (k < rows.size() && rows[k].first == y && rows[k].second == x1) {
            ++x1;
            ++k;
        }
        runs.push_back(square(x0, y, x1 - x0));
    }
    ClipperLib::Paths solution;
    try {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(runs, ClipperLib::ptSubject, true);
        // Runs never overlap after deduplication, so the even-odd union only merges touching
        // rectangles.
        clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    } catch (const std::exception&) {
        return {};
    }
    return finishPixelPaths(solution, scale);
}

SelectionPolygons polygonsFromPixelsLiteral(const std::vector<std::pair<int, int>>& pixels, float scale)
{
    ClipperLib::Paths set;
    try {
        // Each pixel runs one Clipper union against the growing set; empty input leaves the set
        // empty and yields no polygons.
        for (const auto& p : pixels) {
            ClipperLib::Clipper clipper;
            clipper.AddPaths(set, ClipperLib::ptSubject, true);
            clipper.AddPath(square(p.first, p.second, 1), ClipperLib::ptClip, true);
            ClipperLib::Paths next;
            clipper.Execute(ClipperLib::ctUnion, next, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
            set.swap(next);
        }
    } catch (const std::exception&) {
        return {};
    }
    return finishPixelPaths(set, scale);
}

std::vector<uint8_t> containsMask(const SelectionPolygons& polygons, int width, int height, double offset, int x0,
                                  int y0, int x1, int y1, double gridScale)
{
    // The mask always has the full width x height; negative sizes become 0 and columns or rows
    // outside the range stay 0.
    std::vector<uint8_t> mask(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    if (x0 >= x1 || y0 >= y1)
        return mask;
    // Maps an index to its sample coordinate. Example: gridScale 2, offset 0.5 gives i = 3 at 2.0.
    auto at = [&](int i) { return float(double(i) / gridScale + offset); };
    std::vector<float> xs(size_t(x1 - x0));
    for (int i = x0; i < x1; ++i)
        xs[size_t(i - x0)] = at(i);
    std::vector<float> crossings;
    std::vector<float> vertexXs;  // the vertices lying on this row
    for (int j = y0; j < y1; ++j) {
        const float py = at(j);
        crossings.clear();
        vertexXs.clear();
        for (const SelectionPolygon& poly : polygons) {
            const size_t n = poly.size();
            for (size_t i = 0; i < n; ++i) {
                const Point2f& a = poly[i];
                const Point2f& b = poly[(i + 1) % n];
                // Vertices exactly on this row can be inside even when crossing parity says
                // otherwise; they are gathered for the fix-up below.
                if (a.y == py)
                    vertexXs.push_back(a.x);
                // The same half-open rule as polygonContains, so both count the same crossings.
                if ((a.y < py && py <= b.y) || (b.y < py && py <= a.y))
                    crossings.push_back(a.x + (py - a.y) / (b.y - a.y) * (b.x - a.x));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        // Per polygon the flag flips at every crossing left of the point; the selection is the
        // parity over polygons, hence the parity of all crossings together.
        uint8_t* row = mask.data() + size_t(j) * size_t(width);
        size_t c = 0;
        for (int i = x0; i < x1; ++i) {
            const float px = xs[size_t(i - x0)];
            // c counts crossings strictly left of px, as polygonContains flips on p.x > ex. Sorted
            // crossings and increasing px let c only advance.
            while (c < crossings.size() && crossings[c] < px)
                ++c;
            row[i] = uint8_t(c & 1);
        }
        // A point on a vertex is inside its polygon whatever the crossings say: decide those few
        // pixels the slow way.
        for (const float vx : vertexXs) {
            // Maps the vertex back to a column and rechecks the neighbours on either side,
            // absorbing float rounding between the forward and inverse maps.
            const double fi = std::floor((double(vx) - offset) * gridScale);
            // The bounds test runs in double before the int cast. A NaN fails every comparison and
            // is skipped.
            if (!(fi > double(x0) - 2.0 && fi < double(x1) + 1.0))
                continue;
            const int i = int(fi);
            for (int t = i - 1; t <= i + 1; ++t)
                if (t >= x0 && t < x1)
                    row[t] = regionContains(polygons, Point2f{xs[size_t(t - x0)], py}) ? 1 : 0;
        }
    }
    return mask;
}

}  // namespace selection
