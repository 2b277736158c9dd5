/*
 * Tests for VectorShape, a set of Bézier paths with fill and stroke settings: its default field
 * values, that equals notices a change to any field and assign makes a deep copy, and that
 * sampledBounds measures points sampled along the curves.
 */
#include "document/vectorshape.h"

#include <gtest/gtest.h>

#include <functional>

namespace vectorshape_test {

namespace {

// Handles are absolute positions rather than offsets; the straight-line case relies on this by
// placing them on the anchors.
BezierNode node(float x, float y, float inX, float inY, float outX, float outY)
{
    BezierNode n;
    n.pos = Point2f{x, y};
    n.inHandle = Point2f{inX, inY};
    n.outHandle = Point2f{outX, outY};
    return n;
}

// Each coordinate differs from the value its edit writes, so every edit really changes the shape.
// For example, node 0's in-handle x goes from -1 to 9.
VectorShape sampleShape()
{
    VectorShape s;
    BezierPath p;
    p.nodes = {node(0, 0, -1, -2, 3, 4), node(10, 0, 7, 1, 12, 2)};
    p.closed = true;
    s.paths.push_back(p);
    return s;
}

}  // namespace

TEST(VectorShape, Defaults)
{
    VectorShape s;
    EXPECT_TRUE(s.paths.empty());
    EXPECT_TRUE(s.isFilled);
    EXPECT_TRUE(s.hasStroke);
    EXPECT_EQ(s.strokeWidth, 1.0f);
    EXPECT_EQ(s.opacity, 1.0f);
    EXPECT_EQ(s.miterLimit, 0.0f);
    EXPECT_EQ(s.fillRule, 1);
    EXPECT_EQ(s.strokeColor.r, 1.0);
    EXPECT_EQ(s.strokeColor.g, 0.0);
    EXPECT_EQ(s.strokeColor.b, 0.0);
    EXPECT_EQ(s.strokeColor.a, 1.0);
    EXPECT_EQ(s.fillColor.r, 1.0);
    EXPECT_EQ(s.fillColor.g, 1.0);
    EXPECT_EQ(s.fillColor.b, 1.0);
    EXPECT_EQ(s.fillColor.a, 1.0);
}

TEST(VectorShape, EqualsNoticesEveryFieldAndAssignCopiesDeeply)
{
    const std::vector<std::pair<const char*, std::function<void(VectorShape&)>>> edits = {
        {"node anchor", [](VectorShape& s) { s.paths[0].nodes[1].pos.y = 0.5f; }},
        {"in-handle", [](VectorShape& s) { s.paths[0].nodes[0].inHandle.x = 9; }},
        {"out-handle", [](VectorShape& s) { s.paths[0].nodes[1].outHandle.y = 9; }},
        {"continuity", [](VectorShape& s) { s.paths[0].nodes[0].continuity = CONTINUITY_SMOOTH; }},
        {"closed", [](VectorShape& s) { s.paths[0].closed = false; }},
        {"node count", [](VectorShape& s) { s.paths[0].nodes.push_back(node(1, 1, 1, 1, 1, 1)); }},
        {"path count", [](VectorShape& s) { s.paths.push_back(BezierPath()); }},
        {"isFilled", [](VectorShape& s) { s.isFilled = false; }},
        {"hasStroke", [](VectorShape& s) { s.hasStroke = false; }},
        {"strokeWidth", [](VectorShape& s) { s.strokeWidth = 2; }},
        {"opacity", [](VectorShape& s) { s.opacity = 0.5f; }},
        {"miterLimit", [](VectorShape& s) { s.miterLimit = 4; }},
        {"fillRule", [](VectorShape& s) { s.fillRule = 0; }},
        {"stroke alpha", [](VectorShape& s) { s.strokeColor.a = 0.5; }},
        {"fill green", [](VectorShape& s) { s.fillColor.g = 0.25; }},
    };
    // For each edit the test expects inequality in both call directions, so neither side of the
    // comparison skips the field.
    for (const auto& edit : edits) {
        // A fresh original is built on each pass, because the final assign in the loop overwrites
        // it.
        VectorShape a = sampleShape();
        VectorShape b;
        b.assign(a);
        EXPECT_TRUE(a.equals(b)) << edit.first;
        edit.second(b);
        EXPECT_FALSE(a.equals(b)) << edit.first;
        EXPECT_FALSE(b.equals(a)) << edit.first;
        // The copy is deep: changing the copy left the original as it was.
        EXPECT_TRUE(a.equals(sampleShape())) << edit.first;
        a.assign(b);
        EXPECT_TRUE(a.equals(b)) << edit.first;
    }
}

TEST(VectorShape, SampledBounds)
{
    Vec3 lo, hi;
    VectorShape empty;
    empty.paths.push_back(BezierPath());
    // A shape whose only path has no nodes gives -1 for x and y of both corners.
    empty.sampledBounds(lo, hi);
    EXPECT_EQ(lo.x, -1.0f);
    EXPECT_EQ(lo.y, -1.0f);
    EXPECT_EQ(hi.x, -1.0f);
    EXPECT_EQ(hi.y, -1.0f);

    // Two nodes with handles on their anchors, closed: the segment there and back.
    VectorShape line;
    BezierPath p;
    p.nodes = {node(0, 0, 0, 0, 0, 0), node(10, 0, 10, 0, 10, 0)};
    p.closed = true;
    line.paths.push_back(p);
    line.sampledBounds(lo, hi);
    EXPECT_EQ(lo.x, 0.0f);
    EXPECT_EQ(lo.y, 0.0f);
    EXPECT_EQ(hi.x, 10.0f);
    EXPECT_EQ(hi.y, 0.0f);
    EXPECT_EQ(lo.z, 0.0f);

    // An arch whose handles reach y = 40: the curve itself peaks at 30 (3/4 of the handles'
    // height), so the bounds follow the curve, not the handles. A second path far away, placed
    // first among empty paths, widens the box.
    VectorShape arch;
    BezierPath a;
    // At t = 0.5 the cubic's y is 0.125·0 + 0.375·40 + 0.375·40 + 0.125·0 = 30.
    a.nodes = {node(0, 0, 0, 0, 0, 40), node(20, 0, 20, 40, 20, 0)};
    // The empty first path is skipped; it does not force the -1 result.
    arch.paths.push_back(BezierPath());
    arch.paths.push_back(a);
    BezierPath dot;
    // A single node adds only its anchor: its handles at 100 would otherwise raise hi past 20 and
    // 30.
    dot.nodes = {node(-5, -7, 100, 100, 100, 100)};
    arch.paths.push_back(dot);
    arch.sampledBounds(lo, hi);
    EXPECT_EQ(lo.x, -5.0f);
    EXPECT_EQ(lo.y, -7.0f);
    EXPECT_EQ(hi.x, 20.0f);
    EXPECT_NEAR(hi.y, 30.0f, 0.01f);
    EXPECT_LE(hi.y, 30.0f);
}

}  // namespace vectorshape_test
