#include "tarrowind_std_core/graphics/bezierpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

BezierNode node(float x, float y, float inX, float inY, float outX, float outY, int continuity = CONTINUITY_CORNER)
{
    BezierNode n;
    n.pos = Point2f{x, y};
    n.inHandle = Point2f{inX, inY};
    n.outHandle = Point2f{outX, outY};
    n.continuity = continuity;
    return n;
}

// A node whose handles lie on its anchor.
BezierNode corner(float x, float y)
{
    return node(x, y, x, y, x, y);
}

BezierPath pathOf(std::vector<BezierNode> nodes, bool closed)
{
    BezierPath p;
    p.nodes = std::move(nodes);
    p.closed = closed;
    return p;
}

// Each node gets distinct handle values so that reordering and swapping are visible.
BezierPath numberedPath(int count, bool closed)
{
    std::vector<BezierNode> nodes;
    for (int i = 0; i < count; ++i) {
        float b = float(i * 10);
        nodes.push_back(node(b, b + 1, b + 2, b + 3, b + 4, b + 5, i % 2));
    }
    return pathOf(nodes, closed);
}

void expectPoint(const Point2f& p, float x, float y, float tol = 0.0f)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

}  // namespace

TEST(BezierPath, PointAtEndsSegmentsAndClosingSegment)
{
    BezierPath open = pathOf({node(1, 2, 0, 0, 4, 9), node(7, 3, 5, 8, 0, 0)}, false);
    expectPoint(open.pointAt(0, 0.0f), 1, 2);
    expectPoint(open.pointAt(0, 1.0f), 7, 3);
    // The last node of an open path, and any invalid segment, give the last anchor.
    for (float t : {0.0f, 0.3f, 1.0f}) {
        expectPoint(open.pointAt(1, t), 7, 3);
        expectPoint(open.pointAt(5, t), 7, 3);
        expectPoint(open.pointAt(-1, t), 7, 3);
    }
    // Hand-computed midpoint: (P0 + 3 P1 + 3 P2 + P3) / 8.
    expectPoint(open.pointAt(0, 0.5f), (1 + 12 + 15 + 7) / 8.0f, (2 + 27 + 24 + 3) / 8.0f, 1e-5f);

    BezierPath closed = open;
    closed.closed = true;
    // Segment 1 runs from node 1 (out-handle (0, 0)) back to node 0 (in-handle (0, 0)).
    expectPoint(closed.pointAt(1, 0.0f), 7, 3);
    expectPoint(closed.pointAt(1, 1.0f), 1, 2);
    expectPoint(closed.pointAt(1, 0.5f), (7 + 0 + 0 + 1) / 8.0f, (3 + 0 + 0 + 2) / 8.0f, 1e-5f);

    // A single node never counts as closed.
    BezierPath single = pathOf({node(4, 4, 1, 1, 2, 2)}, true);
    EXPECT_FALSE(single.isClosed());
    expectPoint(single.pointAt(0, 0.5f), 4, 4);
    EXPECT_TRUE(closed.isClosed());
}

TEST(BezierNode, MovingAHandleOfASmoothNode)
{
    struct Case {
        bool moveIn;
        bool keep;
        int continuity;
        Point2f in, out, moved;
        Point2f expectIn, expectOut;
        int expectContinuity;
    };
    // clang-format off
    const Case cases[] = {
        // The smooth node re-aims the other handle opposite the new one, keeping its length.
        {true, true, CONTINUITY_SMOOTH, {-3, 0}, {10, 0}, {0, -5}, {0, -5}, {0, 10}, CONTINUITY_SMOOTH},
        {false, true, CONTINUITY_SMOOTH, {-3, 0}, {10, 0}, {0, 7}, {0, -3}, {0, 7}, CONTINUITY_SMOOTH},
        // Without keepContinuity the node turns into a corner and the other handle stays.
        {true, false, CONTINUITY_SMOOTH, {-3, 0}, {10, 0}, {0, -5}, {0, -5}, {10, 0}, CONTINUITY_CORNER},
        {false, false, CONTINUITY_SMOOTH, {-3, 0}, {10, 0}, {0, 7}, {-3, 0}, {0, 7}, CONTINUITY_CORNER},
        // A corner node keeps the other handle even when continuity is kept.
        {true, true, CONTINUITY_CORNER, {-3, 0}, {10, 0}, {0, -5}, {0, -5}, {10, 0}, CONTINUITY_CORNER},
        // The other handle on the anchor, or the new handle on the anchor: nothing is re-aimed.
        {true, true, CONTINUITY_SMOOTH, {-3, 0}, {0, 0}, {0, -5}, {0, -5}, {0, 0}, CONTINUITY_SMOOTH},
        {true, true, CONTINUITY_SMOOTH, {-3, 0}, {10, 0}, {0, 0}, {0, 0}, {10, 0}, CONTINUITY_SMOOTH},
    };
    // clang-format on
    for (const Case& c : cases) {
        BezierNode n = node(0, 0, c.in.x, c.in.y, c.out.x, c.out.y, c.continuity);
        if (c.moveIn)
            n.setInHandle(c.moved, c.keep);
        else
            n.setOutHandle(c.moved, c.keep);
        SCOPED_TRACE(testing::Message() << "moved " << c.moved.x << "," << c.moved.y);
        expectPoint(n.inHandle, c.expectIn.x, c.expectIn.y, 1e-5f);
        expectPoint(n.outHandle, c.expectOut.x, c.expectOut.y, 1e-5f);
        EXPECT_EQ(n.continuity, c.expectContinuity);
    }
}

TEST(BezierNode, SetContinuitySmoothTurnsHandlesOntoTheBisector)
{
    // In-handle straight up (length 5), out-handle to the right (length 5), anchor at (2, 3).
    BezierNode n = node(2, 3, 2, 8, 7, 3);
    n.setContinuity(CONTINUITY_SMOOTH);
    const float h = 5.0f / std::sqrt(2.0f);
    expectPoint(n.inHandle, 2 - h, 3 + h, 1e-5f);
    expectPoint(n.outHandle, 2 + h, 3 - h, 1e-5f);
    EXPECT_EQ(n.continuity, CONTINUITY_SMOOTH);

    // Handles of different lengths keep their lengths.
    BezierNode m = node(0, 0, -1, 1, 0, -4);
    m.setContinuity(CONTINUITY_SMOOTH);
    EXPECT_NEAR(std::hypot(m.inHandle.x, m.inHandle.y), std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(std::hypot(m.outHandle.x, m.outHandle.y), 4.0f, 1e-5f);
    // Opposite sides of one line through the anchor.
    EXPECT_NEAR(m.inHandle.x * m.outHandle.y - m.inHandle.y * m.outHandle.x, 0.0f, 1e-5f);
    EXPECT_LT(m.inHandle.x * m.outHandle.x + m.inHandle.y * m.outHandle.y, 0.0f);

    // An in-handle on the anchor: only the mode is stored.
    BezierNode flat = node(1, 1, 1, 1, 5, 6);
    flat.setContinuity(CONTINUITY_SMOOTH);
    EXPECT_EQ(flat.continuity, CONTINUITY_SMOOTH);
    EXPECT_EQ(flat, node(1, 1, 1, 1, 5, 6, CONTINUITY_SMOOTH));

    // Back to corner changes nothing but the mode.
    BezierNode c = node(0, 0, 0, 5, 5, 0, CONTINUITY_SMOOTH);
    c.setContinuity(CONTINUITY_CORNER);
    EXPECT_EQ(c, node(0, 0, 0, 5, 5, 0, CONTINUITY_CORNER));
}

TEST(BezierNode, SetContinuityWithHandlesPointingTheSameWayStaysFinite)
{
    BezierNode n = node(1, 1, 4, 5, 7, 9);  // both handles along (3, 4)
    n.setContinuity(CONTINUITY_SMOOTH);
    for (float v : {n.inHandle.x, n.inHandle.y, n.outHandle.x, n.outHandle.y})
        EXPECT_TRUE(std::isfinite(v));
    // The out-handle keeps its direction, the in-handle flips; lengths are kept.
    expectPoint(n.outHandle, 7, 9, 1e-5f);
    expectPoint(n.inHandle, -2, -3, 1e-5f);
}

TEST(BezierPath, BreakAtNode)
{
    // Closed path of four nodes broken at 2: nodes 2, 3, 0, 1, 2, open, with cornered ends.
    BezierPath closed = numberedPath(4, true);
    const BezierPath original = closed;
    BezierPath rest = closed.breakAtNode(2);
    EXPECT_TRUE(rest.nodes.empty());
    EXPECT_FALSE(closed.closed);
    ASSERT_EQ(closed.count(), 5);
    const int order[] = {2, 3, 0, 1, 2};
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(closed.nodes[size_t(i)], original.nodes[size_t(order[i])]) << i;
    BezierNode first = original.nodes[2];
    first.inHandle = first.pos;
    first.continuity = CONTINUITY_CORNER;
    BezierNode last = original.nodes[2];
    last.outHandle = last.pos;
    last.continuity = CONTINUITY_CORNER;
    EXPECT_EQ(closed.nodes.front(), first);
    EXPECT_EQ(closed.nodes.back(), last);

    // Open path of three nodes broken at 1: this keeps 0, 1; the result holds 1, 2.
    BezierPath open = numberedPath(3, false);
    const BezierPath openOriginal = open;
    BezierPath tail = open.breakAtNode(1);
    ASSERT_EQ(open.count(), 2);
    ASSERT_EQ(tail.count(), 2);
    EXPECT_FALSE(tail.closed);
    EXPECT_EQ(open.nodes[0], openOriginal.nodes[0]);
    EXPECT_EQ(tail.nodes[1], openOriginal.nodes[2]);
    BezierNode keptEnd = openOriginal.nodes[1];
    keptEnd.outHandle = keptEnd.pos;
    keptEnd.continuity = CONTINUITY_CORNER;
    BezierNode tailStart = openOriginal.nodes[1];
    tailStart.inHandle = tailStart.pos;
    tailStart.continuity = CONTINUITY_CORNER;
    EXPECT_EQ(open.nodes[1], keptEnd);
    EXPECT_EQ(tail.nodes[0], tailStart);

    // Ends of an open path and invalid indices change nothing.
    for (int index : {0, 2, 3, -1}) {
        BezierPath p = numberedPath(3, false);
        EXPECT_TRUE(p.breakAtNode(index).nodes.empty());
        EXPECT_EQ(p, numberedPath(3, false)) << index;
    }
    BezierPath c = numberedPath(3, true);
    EXPECT_TRUE(c.breakAtNode(3).nodes.empty());
    EXPECT_EQ(c, numberedPath(3, true));
}

TEST(BezierPath, ReverseSwapsHandlesAndTwiceRestores)
{
    for (bool closed : {false, true}) {
        BezierPath p = numberedPath(4, closed);
        const BezierPath original = p;
        p.reverse();
        EXPECT_EQ(p.closed, closed);
        for (int i = 0; i < 4; ++i) {
            const BezierNode& o = original.nodes[size_t(3 - i)];
            EXPECT_EQ(p.nodes[size_t(i)],
                      node(o.pos.x, o.pos.y, o.outHandle.x, o.outHandle.y, o.inHandle.x, o.inHandle.y, o.continuity));
        }
        // The reversed curve is the same curve traversed backwards.
        Point2f a = original.pointAt(1, 0.25f);
        Point2f b = p.pointAt(1, 0.75f);
        expectPoint(b, a.x, a.y, 1e-4f);
        p.reverse();
        EXPECT_EQ(p, original);
    }
}

TEST(BezierPath, RemoveNodeOpenEndsAndFixHandles)
{
    BezierPath p = numberedPath(2, true);
    p.removeNode(5);
    EXPECT_EQ(p.count(), 2);
    p.removeNode(0);
    EXPECT_EQ(p.count(), 1);
    EXPECT_FALSE(p.closed);

    BezierPath open = numberedPath(3, false);
    BezierPath closed = numberedPath(3, true);
    const bool openEnds[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(open.isOpenEnd(i), openEnds[i]) << i;
        EXPECT_FALSE(closed.isOpenEnd(i)) << i;
    }

    // Handles on the anchor move half way to the neighbouring anchors (wrapping), then smooth.
    BezierPath f = pathOf({corner(0, 0), corner(10, 0), corner(10, 10)}, false);
    f.fixNodeHandles(0, CONTINUITY_CORNER);
    expectPoint(f.nodes[0].inHandle, 5, 5);   // towards node 2 (wrapped)
    expectPoint(f.nodes[0].outHandle, 5, 0);  // towards node 1
    f.fixNodeHandles(1, CONTINUITY_SMOOTH);
    EXPECT_EQ(f.nodes[1].continuity, CONTINUITY_SMOOTH);
    // In (5, 0) and out (10, 5) relative to (10, 0) become opposite, lengths kept.
    const float h = 5.0f / std::sqrt(2.0f);
    expectPoint(f.nodes[1].inHandle, 10 - h, -h, 1e-5f);
    expectPoint(f.nodes[1].outHandle, 10 + h, h, 1e-5f);
}

TEST(BezierPath, ClosestPointAtAnchors)
{
    BezierPath p = pathOf(
        {node(0, 0, 0, 0, 5, 10), node(20, 0, 15, -10, 25, 10), node(40, 5, 30, 5, 50, 5), node(60, 0, 60, 0, 60, 0)},
        false);
    int segment = -1;
    float t = -1.0f;
    EXPECT_EQ(p.closestPoint(Point2f{0, 0}, &segment, &t), 0.0f);
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(p.closestPoint(Point2f{40, 5}, &segment, &t), 0.0f);
    EXPECT_EQ(segment, 2);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(p.closestPoint(Point2f{1, 1}, nullptr, nullptr), p.closestPoint(Point2f{1, 1}, &segment, &t));
    EXPECT_EQ(BezierPath().closestPoint(Point2f{1, 1}, &segment, &t), -1.0f);
}

TEST(BezierPath, ClosestPointMatchesBruteForceSampling)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<BezierNode> nodes;
        int n = 2 + trial % 3;
        for (int i = 0; i < n; ++i)
            nodes.push_back(node(coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng)));
        BezierPath p = pathOf(nodes, trial % 2 == 1);
        Point2f q{coord(rng) * 1.5f, coord(rng) * 1.5f};

        // Brute force: dense sampling of every real segment.
        float brute = 1e30f;
        int segs = p.isClosed() ? n : n - 1;
        for (int s = 0; s < segs; ++s) {
            for (int k = 0; k <= 20000; ++k) {
                Point2f c = p.pointAt(s, float(k) / 20000.0f);
                brute = std::min(brute, std::hypot(c.x - q.x, c.y - q.y));
            }
        }
        int segment = -1;
        float t = -1.0f;
        float d = p.closestPoint(q, &segment, &t);
        SCOPED_TRACE(trial);
        // The fine pass resolves t to 1e-4; handles span at most ~200 units here.
        EXPECT_NEAR(d, brute, 0.05f);
        ASSERT_GE(segment, 0);
        ASSERT_LT(segment, n);
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
        Point2f at = p.pointAt(segment, t);
        EXPECT_NEAR(std::hypot(at.x - q.x, at.y - q.y), d, 0.05f);
    }
}

TEST(BezierPath, IsSegmentStraight)
{
    const float deg = 3.14159265f / 180.0f;
    struct Case {
        const char* name;
        BezierPath path;
        int segment;
        bool straight;
    };
    const Case cases[] = {
        {"flat handles", pathOf({corner(0, 0), corner(10, 5)}, false), 0, true},
        {"handles on the chord", pathOf({node(0, 0, 0, 0, 3, 0), node(10, 0, 8, 0, 10, 0)}, false), 0, true},
        {"one handle 1 degree off",
         pathOf({node(0, 0, 0, 0, 3 * std::cos(deg), 3 * std::sin(deg)), node(10, 0, 8, 0, 10, 0)}, false), 0, false},
        {"end handle 1 degree off",
         pathOf({corner(0, 0), node(10, 0, 10 - 3 * std::cos(deg), 3 * std::sin(deg), 10, 0)}, false), 0, false},
        {"handle pointing backwards", pathOf({node(0, 0, 0, 0, -3, 0), corner(10, 0)}, false), 0, false},
        {"last node of an open path", pathOf({corner(0, 0), corner(10, 0)}, false), 1, false},
        {"closing segment", pathOf({corner(0, 0), corner(10, 0)}, true), 1, true},
        {"closing segment, curved", pathOf({node(0, 0, 5, 5, 0, 0), corner(10, 0)}, true), 1, false},
        {"negative segment", pathOf({corner(0, 0), corner(10, 0)}, false), -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.path.isSegmentStraight(c.segment), c.straight) << c.name;
}
