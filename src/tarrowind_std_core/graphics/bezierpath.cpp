/*
 * Edits and evaluates paths of cubic Bézier segments. Each node holds an anchor and two handles,
 * and segment s runs from node s to node s + 1, wrapping to node 0 only when the path is closed
 * with at least two nodes. Node handle setters keep the smooth continuity mode by mirroring the
 * opposite handle. Path operations evaluate with de Casteljau's steps, search for the closest
 * point in two sampling passes, split or reorder the node list, and test segments for
 * straightness. Handle directions come from unit, so code that needs a direction first checks that
 * a handle does not sit on its anchor.
 */
#include "tarrowind_std_core/graphics/bezierpath.h"

#include <cmath>

namespace {

Point2f sub(const Point2f& a, const Point2f& b)
{
    return Point2f{a.x - b.x, a.y - b.y};
}
Point2f add(const Point2f& a, const Point2f& b)
{
    return Point2f{a.x + b.x, a.y + b.y};
}
Point2f scale(const Point2f& a, float s)
{
    return Point2f{a.x * s, a.y * s};
}
float length(const Point2f& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y);
}
Point2f unit(const Point2f& a)
{
    // A zero vector gives NaN components, which is why callers test samePoint before taking a
    // direction.
    float len = length(a);
    return Point2f{a.x / len, a.y / len};
}
bool samePoint(const Point2f& a, const Point2f& b)
{
    return a.x == b.x && a.y == b.y;
}

// Weighted so that t = 0 and t = 1 give the end points exactly.
Point2f lerp(const Point2f& a, const Point2f& b, float t)
{
    float s = 1.0f - t;
    return Point2f{a.x * s + b.x * t, a.y * s + b.y * t};
}

// The handle opposite `point` through `pos`, keeping the length of `handle`.
Point2f opposite(const Point2f& pos, const Point2f& point, const Point2f& handle)
{
    // Example: pos (0,0), point (-2,0), handle (0,3): the direction from point to pos is (1,0),
    // the handle length is 3, so the result is (3,0).
    return add(pos, scale(unit(sub(pos, point)), length(sub(handle, pos))));
}

}  // namespace

void BezierNode::setInHandle(const Point2f& point, bool keepContinuity)
{
    inHandle = point;
    // Without keepContinuity, moving one handle on its own makes the node a corner.
    if (!keepContinuity) {
        continuity = CONTINUITY_CORNER;
        return;
    }
    // Mirroring is skipped when either handle sits on the anchor, because that handle has no
    // direction.
    if (continuity == CONTINUITY_SMOOTH && !samePoint(outHandle, pos) && !samePoint(point, pos))
        outHandle = opposite(pos, point, outHandle);
}

void BezierNode::setOutHandle(const Point2f& point, bool keepContinuity)
{
    outHandle = point;
    if (!keepContinuity) {
        continuity = CONTINUITY_CORNER;
        return;
    }
    if (continuity == CONTINUITY_SMOOTH && !samePoint(inHandle, pos) && !samePoint(point, pos))
        inHandle = opposite(pos, point, inHandle);
}

void BezierNode::setContinuity(int mode)
{
    continuity = mode;
    if (mode != CONTINUITY_SMOOTH || samePoint(inHandle, pos) || samePoint(outHandle, pos))
        return;
    Point2f outDir = unit(sub(outHandle, pos));
    Point2f inDir = unit(sub(inHandle, pos));
    // The direction halfway between the out-handle and the reverse of the in-handle. Example: pos
    // (0,0), in (0,-1), out (1,0) gives d ≈ (0.707, 0.707), so the handles become about
    // (-0.707,-0.707) and (0.707,0.707), each keeping its length of 1.
    Point2f bisector = sub(outDir, inDir);
    float len = length(bisector);
    Point2f d;
    if (len > 0.0f && std::isfinite(len)) {
        d = Point2f{bisector.x / len, bisector.y / len};
    } else {
        // Both handles point the same way: there is no bisector, so the out-handle keeps its
        // direction and the in-handle flips to the other side.
        d = outDir;
    }
    float inLen = length(sub(inHandle, pos));
    float outLen = length(sub(outHandle, pos));
    inHandle = sub(pos, scale(d, inLen));
    outHandle = add(pos, scale(d, outLen));
}

bool operator==(const BezierNode& a, const BezierNode& b)
{
    return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.inHandle.x == b.inHandle.x && a.inHandle.y == b.inHandle.y &&
           a.outHandle.x == b.outHandle.x && a.outHandle.y == b.outHandle.y && a.continuity == b.continuity;
}

bool operator!=(const BezierNode& a, const BezierNode& b)
{
    return !(a == b);
}

bool BezierPath::isClosed() const
{
    // A closed flag on a path of fewer than two nodes is ignored.
    return closed && nodes.size() >= 2;
}

Point2f BezierPath::pointAt(int segment, float t) const
{
    int n = count();
    if (n == 0)
        return Point2f{};
    // The closing segment n - 1 exists only on a closed path; any other index gives the last
    // anchor.
    bool valid = segment >= 0 && segment < n && (segment < n - 1 || isClosed());
    if (!valid)
        return nodes[n - 1].pos;
    const BezierNode& a = nodes[segment];
    const BezierNode& b = nodes[(segment + 1) % n];
    // De Casteljau's construction: at t = 0.5 the result equals (P0 + 3·P1 + 3·P2 + P3) / 8.
    Point2f p01 = lerp(a.pos, a.outHandle, t);
    Point2f p12 = lerp(a.outHandle, b.inHandle, t);
    Point2f p23 = lerp(b.inHandle, b.pos, t);
    Point2f q0 = lerp(p01, p12, t);
    Point2f q1 = lerp(p12, p23, t);
    return lerp(q0, q1, t);
}

void BezierPath::removeNode(int index)
{
    if (index < 0 || index >= count())
        return;
    nodes.erase(nodes.begin() + index);
    // One node cannot form a loop, so the path is opened.
    if (nodes.size() < 2)
        closed = false;
}

BezierPath BezierPath::breakAtNode(int index)
{
    BezierPath result;
    int n = count();
    if (index < 0 || index >= n)
        return result;
    // A closed path is opened at the node instead of being split: n = 3 with index 1 gives [1, 2,
    // 0, 1], with the end handles collapsed. The returned path is empty.
    if (isClosed()) {
        std::vector<BezierNode> reordered;
        reordered.reserve(size_t(n) + 1);
        for (int i = 0; i < n; ++i)
            reordered.push_back(nodes[size_t((index + i) % n)]);
        reordered.push_back(nodes[size_t(index)]);
        BezierNode& first = reordered.front();
        first.inHandle = first.pos;
        first.continuity = CONTINUITY_CORNER;
        BezierNode& last = reordered.back();
        last.outHandle = last.pos;
        last.continuity = CONTINUITY_CORNER;
        nodes = std::move(reordered);
        closed = false;
        return result;
    }
    // Breaking an open path at either end would leave a single-node piece, so nothing changes.
    if (index == 0 || index == n - 1)
        return result;
    // The node at index goes to both paths: n = 5 with index 2 keeps [0, 1, 2] here and returns
    // [2, 3, 4].
    result.nodes.assign(nodes.begin() + index, nodes.end());
    nodes.resize(size_t(index) + 1);
    BezierNode& last = nodes.back();
    last.outHandle = last.pos;
    last.continuity = CONTINUITY_CORNER;
    BezierNode& first = result.nodes.front();
    first.inHandle = first.pos;
    first.continuity = CONTINUITY_CORNER;
    return result;
}

bool BezierPath::isOpenEnd(int index) const
{
    if (isClosed())
        return false;
    return index == 0 || index == count() - 1;
}

void BezierPath::reverse()
{
    std::vector<BezierNode> reversed(nodes.rbegin(), nodes.rend());
    // Swapping each node's handles keeps the drawn shape while the direction of travel reverses;
    // closed and continuity are unchanged.
    for (BezierNode& node : reversed) {
        Point2f h = node.inHandle;
        node.inHandle = node.outHandle;
        node.outHandle = h;
    }
    nodes = std::move(reversed);
}

float BezierPath::closestPoint(const Point2f& point, int* segment, float* t) const
{
    int n = count();
    if (n == 0)
        return -1.0f;
    auto dist2 = [&point](const Point2f& p) {
        float dx = p.x - point.x;
        float dy = p.y - point.y;
        return dx * dx + dy * dy;
    };
    // Starts with the first anchor, segment 0, t 0; strict comparisons keep the earliest of equal
    // distances.
    float best = dist2(nodes[0].pos);
    int bestSegment = 0;
    int bestStep = 0;
    // Every index up to n - 1 is sampled. On an open path, pointAt gives the last anchor for all
    // samples of segment n - 1.
    for (int s = 0; s < n; ++s) {
        // The parameter advances by 0.01 per step, so the last coarse sample lies just short of
        // the segment end and a shared anchor is reported as the start of the following segment.
        float ts = 0.0f;
        for (int j = 0; j <= 100; ++j, ts += 0.01f) {
            float d = dist2(pointAt(s, ts));
            if (d < best) {
                best = d;
                bestSegment = s;
                bestStep = j;
            }
        }
    }
    float bestT = float(bestStep) * 0.01f;
    // Refine around the best step, never past the segment's ends.
    for (int i = bestStep; i <= bestStep + 1; ++i) {
        if (i == 0 || i > 100)
            continue;
        // Scans from t - 0.01 to t + 0.01 in steps of 0.0001, e.g. step 37 covers 0.36 to 0.38.
        // Steps 0 and past 100 are skipped so t stays within 0..1.
        for (int k = 0; k <= 100; ++k) {
            float tf = float(i - 1) * 0.01f + float(k) * 0.0001f;
            float d = dist2(pointAt(bestSegment, tf));
            if (d < best) {
                best = d;
                bestT = tf;
            }
        }
    }
    if (segment)
        *segment = bestSegment;
    if (t)
        *t = bestT;
    return std::sqrt(best);
}

void BezierPath::fixNodeHandles(int index, int continuity)
{
    int n = count();
    if (index < 0 || index >= n)
        return;
    BezierNode& node = nodes[size_t(index)];
    if (samePoint(node.inHandle, node.pos)) {
        // A collapsed handle is moved halfway toward the neighbouring anchor, e.g. pos (0,0) with
        // previous (4,0) gives (2,0). The index wraps, so node 0 looks at the last node even on an
        // open path.
        const Point2f& prev = nodes[size_t((index + n - 1) % n)].pos;
        node.inHandle = Point2f{(node.pos.x + prev.x) * 0.5f, (node.pos.y + prev.y) * 0.5f};
        node.continuity = CONTINUITY_CORNER;
    }
    if (samePoint(node.outHandle, node.pos)) {
        const Point2f& next = nodes[size_t((index + 1) % n)].pos;
        node.outHandle = Point2f{(node.pos.x + next.x) * 0.5f, (node.pos.y + next.y) * 0.5f};
        node.continuity = CONTINUITY_CORNER;
    }
    // Runs after the handles have been given directions, so smooth mode can work on both of them.
    node.setContinuity(continuity);
}

bool BezierPath::isSegmentStraight(int segment) const
{
    int n = count();
    int next = segment + 1;
    if (isClosed() && next == n)
        next = 0;
    // On an open path the segment after the last node does not exist and is not straight.
    if (segment < 0 || segment >= n || next >= n)
        return false;
    const BezierNode& a = nodes[size_t(segment)];
    const BezierNode& b = nodes[size_t(next)];
    bool startFlat = samePoint(a.outHandle, a.pos);
    bool endFlat = samePoint(b.inHandle, b.pos);
    if (startFlat && endFlat)
        return true;
    Point2f c = unit(sub(b.pos, a.pos));
    auto aligned = [&c](const Point2f& v) {
        Point2f u = unit(v);
        // A dot product above 0.999999 allows about 0.08 degrees off the chord. Handle length is
        // not checked, only direction.
        return u.x * c.x + u.y * c.y > 0.999999f;
    };
    bool startOk = startFlat || aligned(sub(a.outHandle, a.pos));
    bool endOk = endFlat || aligned(sub(b.pos, b.inHandle));
    return startOk && endOk;
}

bool operator==(const BezierPath& a, const BezierPath& b)
{
    // Compares the closed flag as stored, so two paths of one node can differ only in it.
    return a.closed == b.closed && a.nodes == b.nodes;
}

bool operator!=(const BezierPath& a, const BezierPath& b)
{
    return !(a == b);
}
