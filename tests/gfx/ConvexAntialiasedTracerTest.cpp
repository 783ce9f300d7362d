#include "gfx/convex/AntialiasedEdgeTracer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using gfx::Point;

struct Side {
    std::vector<int32_t> x, fringeX, coverage;
};

// Traces one side anti-aliased into a freshly reset table of its rows.
Side traceOne(Point from, Point to, int32_t* coverageStep = nullptr)
{
    std::vector<gfx::ScanRow> rows;
    gfx::ScanTable table;
    table.rows = &rows;
    table.cover(std::min(from.y, to.y), std::max(from.y, to.y));
    table.resetFringes();
    gfx::AntialiasedEdge edge;
    edge.setUp(&from, &to);
    gfx::traceEdgeAntialiased(table, edge, 3);
    if (coverageStep)
        *coverageStep = edge.coverageStep;
    Side side;
    bool right = to.y > from.y;
    for (const gfx::ScanRow& row : rows) {
        const gfx::ScanSide& s = right ? row.right : row.left;
        side.x.push_back(s.x);
        side.fringeX.push_back(s.fringeX);
        side.coverage.push_back(s.fringeCoverage);
        EXPECT_EQ(s.fringeEdge, 3);
    }
    return side;
}

TEST(ConvexAntialiasedTracerTest, RowsFringesAndCoverages)
{
    struct Case {
        Point from, to;
        std::vector<int32_t> x, fringeX, coverage;
        int32_t coverageStep;
    };
    const Case cases[] = {
        // Flat down-right: x at the end of each run, the fringe at its start.
        {{0, 0}, {8, 3}, {2, 5, 7, 8}, {0, 3, 6, 8}, {255, 223, 191, 255}, -24576},
        // Steep: one pixel per row, coverage from the 16.16 position, no step along a row.
        {{0, 0}, {1, 2}, {0, 1, 1}, {0, 1, 1}, {255, 127, 255}, 0},
        {{0, 0}, {4, 8}, {0, 1, 1, 2, 2, 3, 3, 4, 4}, {0, 1, 1, 2, 2, 3, 3, 4, 4},
         {255, 127, 255, 127, 255, 127, 255, 127, 255}, 0},
        // Vertical right and left sides are fully covered.
        {{5, 0}, {5, 3}, {5, 5, 5, 5}, {5, 5, 5, 5}, {255, 255, 255, 255}, 0},
        {{5, 3}, {5, 0}, {5, 5, 5, 5}, {5, 5, 5, 5}, {255, 255, 255, 255}, 0},
        // Flat up-left on the left side: x the smallest of each run, the fringe the largest.
        {{8, 3}, {0, 0}, {0, 1, 3, 6}, {0, 2, 5, 8}, {255, 95, 31, 63}, 24576},
    };
    for (const Case& c : cases) {
        int32_t coverageStep = -1;
        Side side = traceOne(c.from, c.to, &coverageStep);
        const std::string where = std::to_string(c.from.x) + "," + std::to_string(c.from.y) + " -> " +
                                  std::to_string(c.to.x) + "," + std::to_string(c.to.y);
        EXPECT_EQ(side.x, c.x) << where;
        EXPECT_EQ(side.fringeX, c.fringeX) << where;
        EXPECT_EQ(side.coverage, c.coverage) << where;
        EXPECT_EQ(coverageStep, c.coverageStep) << where;
    }
}

TEST(ConvexAntialiasedTracerTest, SetUpByOctant)
{
    struct Case {
        Point to;
        int32_t step, start, flip;
    };
    const Case cases[] = {
        {{0, 4}, 0, 65535, 0},            // vertical down: start 65535
        {{0, -4}, 0, 1, 255},             // vertical up: start 1, flip 255
        {{2, 4}, 32768, 65535, 0},
        {{2, -4}, 32768, 1, 255},
        {{8, 3}, 24576, 9, 255},
        {{-8, 3}, 24576, 65536 - 9, 0},
        {{40000, 1}, 1, 32767, 255},      // start capped for long sides
        {{-40000, 1}, 1, 65536 - 32767, 0},
    };
    for (const Case& c : cases) {
        const Point from{0, 0};
        gfx::AntialiasedEdge edge;
        edge.setUp(&from, &c.to);
        gfx::AntialiasedEdgeTracer tracer;
        tracer.init(edge, 0);
        EXPECT_EQ(tracer.step, c.step) << c.to.x << "," << c.to.y;
        EXPECT_EQ(tracer.start, c.start) << c.to.x << "," << c.to.y;
        EXPECT_EQ(tracer.flip, c.flip) << c.to.x << "," << c.to.y;
    }
}

TEST(ConvexAntialiasedTracerTest, FringeCandidateNearestTheInteriorWins)
{
    gfx::ScanRow row;
    row.left.fringeX = gfx::scanNoMaximum;
    row.right.fringeX = gfx::scanNoMinimum;
    gfx::offerRightFringe(row, 9, 100, 0);
    gfx::offerRightFringe(row, 12, 50, 1);  // further out: ignored
    gfx::offerRightFringe(row, 9, 70, 2);   // tie: the earlier edge stays
    EXPECT_EQ(row.right.fringeX, 9);
    EXPECT_EQ(row.right.fringeCoverage, 100);
    EXPECT_EQ(row.right.fringeEdge, 0);
    gfx::offerRightFringe(row, 7, 30, 4);
    EXPECT_EQ(row.right.fringeX, 7);
    EXPECT_EQ(row.right.fringeEdge, 4);

    gfx::offerLeftFringe(row, 2, 10, 1);
    gfx::offerLeftFringe(row, 1, 20, 2);
    EXPECT_EQ(row.left.fringeX, 2);
    EXPECT_EQ(row.left.fringeCoverage, 10);
}

TEST(ConvexAntialiasedTracerTest, MaskChoosesTheAntialiasedSides)
{
    const Point square[4] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}};
    const Point squareBack[4] = {{0, 0}, {0, 6}, {6, 6}, {6, 0}};
    struct Case {
        const Point* points;
        bool reversed;
        uint32_t mask;
        bool rightFringe, leftFringe;
    };
    const Case cases[] = {
        {square, false, 0x2, true, false},      // side 1 runs down the right
        {square, false, 0x8, false, true},      // side 3 runs up the left
        {square, false, 0xF0, false, false},    // bits past the side count
        {squareBack, true, 0x1, false, true},   // edge 1 (point 1 to 0) is the caller's side 0
        {squareBack, true, 0x4, true, false},   // edge 3 (point 3 to 2) is side 2
    };
    for (const Case& c : cases) {
        gfx::OutlineShape shape{c.points, 4, c.mask};
        gfx::EdgeList<gfx::AntialiasedEdge> list;
        list.shape = &shape;
        gfx::buildEdgeList(list, gfx::Rect{-10, -10, 10, 10}, c.reversed);
        std::vector<gfx::ScanRow> rows;
        gfx::ScanTable table{0, &rows};
        table.cover(0, 6);
        gfx::traceEdgeListMasked(table, list, c.reversed);
        for (const gfx::ScanRow& row : rows) {
            EXPECT_EQ(row.left.x, 0);
            EXPECT_EQ(row.right.x, 6);
            EXPECT_EQ(row.right.fringeX != gfx::scanNoMinimum, c.rightFringe) << c.mask;
            EXPECT_EQ(row.left.fringeX != gfx::scanNoMaximum, c.leftFringe) << c.mask;
        }
    }
}

}  // namespace
