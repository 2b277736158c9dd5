/*
 * Rebuilds drawing from the public rasterisers and point lists, as references the clipped polyline
 * and Bezier drawing must match pixel for pixel. referencePolyline floors every point, then draws
 * each segment either as a thin line or as end circles joined by a four-edge outline, plotted and
 * span-filled. referenceBezierLists traces each segment into one list, then copies it without
 * repeats and L-shaped corner pixels into a second, ending with the floored node positions.
 */
#pragma once
// Step-by-step drawing through the public rasterisers and point lists: the references that the
// clipped polyline and Bezier drawing must reproduce pixel for pixel (tests and fuzz targets).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tarrowind_std_core/graphics/bezierpath.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/graphics/pointlist.h"

// drawPolyline step by step from the public rasterisers and point list: the reference that
// the clipped implementation must reproduce pixel for pixel.
inline void referencePolyline(IntImage* img, const std::vector<Vec3>& points, float width, int mode, const uint8_t c[4])
{
    std::vector<Vec3> p = points;
    // Flooring first makes the int() casts below exact, so circle centres and outline corners
    // start from whole pixels.
    for (Vec3& v : p)
        v = Vec3{std::floor(v.x), std::floor(v.y), std::floor(v.z)};
    for (size_t i = 1; i < p.size(); ++i) {
        const Vec3 &p0 = p[i - 1], &p1 = p[i];
        PointList list;
        if (width > 1) {
            rasterizeCircle(int(p0.x), int(p0.y), int(width), list);
            if (p0.x != p1.x || p0.y != p1.y || p0.z != p1.z) {
                float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
                float len = std::sqrt(dx * dx + dy * dy + dz * dz);
                float ux = dx / len, uy = dy / len;
                // The direction turned a quarter and scaled by width: from (0,0) to (10,0) with
                // width 2 it is (0,-2), giving corners (0,2), (0,-2), (10,-2), (10,2).
                float nx = uy * width, ny = -ux * width;
                // The fifth corner repeats the first so edge e runs from q[e] to q[e+1] and the
                // outline closes.
                const float q[5][2] = {{p0.x - nx, p0.y - ny},
                                       {p0.x + nx, p0.y + ny},
                                       {p1.x + nx, p1.y + ny},
                                       {p1.x - nx, p1.y - ny},
                                       {p0.x - nx, p0.y - ny}};
                for (int e = 0; e < 4; ++e)
                    rasterizeLine(q[e][0] + 0.5f, q[e][1] + 0.5f, q[e + 1][0] + 0.5f, q[e + 1][1] + 0.5f, list);
                rasterizeCircle(int(p1.x), int(p1.y), int(width), list);
            }
            list.plot(c, img, mode);
            list.fillSpans(c, img, mode);
        } else {
            rasterizeLine(p0.x, p0.y, p1.x, p1.y, list);
            list.plot(c, img, mode);
        }
    }
}

// The point list of drawBezierPath before corners are removed, and after.
inline void referenceBezierLists(const BezierPath& path, PointList& raw, PointList& kept)
{
    const int n = path.count();
    raw.clear();
    kept.clear();
    if (n == 0)
        return;
    raw.append(int(std::floor(path.nodes[0].pos.x)), int(std::floor(path.nodes[0].pos.y)));
    if (n > 1) {
        // A closed path has one more segment, from the last node back to the first through the
        // modulo below.
        const int segments = path.isClosed() ? n : n - 1;
        for (int j = 0; j < segments; ++j) {
            const Point2f a = path.nodes[size_t(j)].pos, b = path.nodes[size_t((j + 1) % n)].pos;
            if (path.isSegmentStraight(j)) {
                rasterizeLine(a.x, a.y, b.x, b.y, raw);
                continue;
            }
            double length = 0;
            for (int k = 0; k < 9; ++k) {
                Point2f p = path.pointAt(j, float(k * 0.1)), q = path.pointAt(j, float((k + 1) * 0.1));
                double dx = double(q.x) - double(p.x), dy = double(q.y) - double(p.y);
                length += std::sqrt(dx * dx + dy * dy);
            }
            // At least three samples, else one per two units of estimated length: 20 gives 10
            // samples, steps of 1/9.
            int samples = std::max(3, int(0.5 * length));
            float step = 1.0f / float(samples - 1);
            Point2f prev = path.pointAt(j, 0.0f);
            for (int l = 0; l < samples; ++l) {
                Point2f cur = path.pointAt(j, float(l) * step);
                rasterizeLine(prev.x, prev.y, cur.x, cur.y, raw);
                prev = cur;
            }
        }
        PointList dedup;
        // Only the first of each run of equal consecutive pixels stays.
        for (int i = 0; i < raw.count(); ++i)
            if (i == 0 || raw.x(i) != raw.x(i - 1) || raw.y(i) != raw.y(i - 1))
                dedup.append(raw.x(i), raw.y(i));
        raw = dedup;
        // A middle pixel is dropped when it is the right-angle corner between the last kept pixel
        // and the next: last (0,0), this (0,1), next (1,1) leaves a diagonal step.
        for (int i = 0; i < raw.count(); ++i) {
            if (i > 0 && i < raw.count() - 1) {
                int ax = kept.x(kept.count() - 1), ay = kept.y(kept.count() - 1);
                int cx = raw.x(i), cy = raw.y(i), bx = raw.x(i + 1), by = raw.y(i + 1);
                if ((cx == ax && cy == by) || (cy == ay && cx == bx))
                    continue;
            }
            kept.append(raw.x(i), raw.y(i));
        }
    } else {
        kept = raw;
    }
    // The first node is appended again here, after the traced pixels.
    for (const BezierNode& node : path.nodes)
        kept.append(int(std::floor(node.pos.x)), int(std::floor(node.pos.y)));
}
