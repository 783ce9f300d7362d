/*
 * Checks how area outlines are cleaned, joined, measured and ordered before labels use them.
 * Points, a count, a number and a name go into AreaPiece, directly or through AreaLabelStore::add,
 * and the tests read back the stored outline or its centroid. The store groups pieces under a
 * record for the same number and name, so its piece count and its record count can differ.
 * Expected outlines are exact point lists, so start corner and direction matter as well as shape.
 */
#include "render/labels/AreaLabels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using gfx::Point;
using render::AreaLabelStore;
using render::AreaPiece;

// Copies the points into a std::vector so that EXPECT_EQ compares them in order; the same square
// started at another corner would not match.
std::vector<Point> areaOutlineOf(const AreaPiece& piece)
{
    return std::vector<Point>(piece.points.begin(), piece.points.end());
}

// Serves as input and as expected result: it already runs in the direction pieces keep and has no
// point to drop. The tests pass its length as a literal 4, so a change of corner count must reach
// those calls too.
const std::vector<Point> firstSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(AreaLabelPieceTest, TouchingSquaresMergeAlongListedEdges)
{
    struct Case {
        const char* what;
        std::vector<Point> second;
        bool sameName;
        uint32_t pieces;
        uint32_t records;
        std::vector<Point> merged;
    };
    // In the first row the edge 10,10 to 10,0 runs against the first square's 10,0 to 10,10. Both
    // cancel, and the two corners then lie mid-run and vanish, leaving four points. In the third
    // row only 2 to 8 of that side is shared, so the corners there stay and eight points remain.
    const Case cases[] = {
        {"shared vertical edge", {{10, 10}, {10, 0}, {20, 0}, {20, 10}}, true, 1, 1,
         {{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
        {"the shared edge is the new piece's closing edge", {{10, 0}, {20, 0}, {20, 10}, {10, 10}}, true, 2, 1,
         firstSquare},
        {"along the middle of the right edge", {{10, 2}, {10, 8}, {20, 8}, {20, 2}}, true, 1, 1,
         {{0, 0}, {10, 0}, {10, 2}, {20, 2}, {20, 8}, {10, 8}, {10, 10}, {0, 10}}},
        {"different names stay apart", {{10, 10}, {10, 0}, {20, 0}, {20, 10}}, false, 2, 2, firstSquare},
        {"touching at one corner only", {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true, 2, 1, firstSquare},
    };
    for (const Case& c : cases) {
        AreaLabelStore store;
        EXPECT_TRUE(store.add(firstSquare.data(), 4, 5, os::String(u"Lake")));
        // False here means the piece joined the existing Lake record, not that it was refused: the
        // corner case still counts two pieces.
        const bool second = store.add(c.second.data(), 4, 5, os::String(c.sameName ? u"Lake" : u"Pond"));
        store.mergeTouching();
        EXPECT_EQ(store.pieceCount(), c.pieces) << c.what;
        EXPECT_EQ(1u + (second ? 1u : 0u), c.records) << c.what;
        EXPECT_EQ(areaOutlineOf(store.piece(0)), c.merged) << c.what;
    }
    AreaLabelStore store;
    store.add(firstSquare.data(), 4, 5, os::String(u"Lake"));
    const Point right[] = {{10, 10}, {10, 0}, {20, 0}, {20, 10}};
    store.add(right, 4, 5, os::String(u"Lake"));
    EXPECT_EQ(store.piece(0).centroid(), (Point{10, 5}));
}

TEST(AreaLabelPieceTest, PiecesRunOneWayRoundAndDropDegenerateOutlines)
{
    // The first square listed backwards; reversing it gives exactly the firstSquare order,
    // starting at 0,0.
    const Point clockwise[] = {{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    AreaPiece a(firstSquare.data(), 4, 1, os::String(u"A"));
    AreaPiece b(clockwise, 4, 1, os::String(u"A"));
    EXPECT_EQ(areaOutlineOf(a), firstSquare);
    EXPECT_EQ(areaOutlineOf(b), (std::vector<Point>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));

    struct Case {
        const char* what;
        std::vector<Point> outline;
        uint32_t kept;
    };
    // The kept count is either 0 or at least 3. In the repeated-points row five points shrink to
    // the triangle 0,0, 10,0, 10,10.
    const Case cases[] = {
        {"two points", {{0, 0}, {5, 5}}, 0},
        {"collinear", {{0, 0}, {5, 5}, {10, 10}}, 0},
        {"on an axis", {{0, 0}, {5, 0}, {10, 0}, {3, 0}}, 0},
        {"repeated points", {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}}, 3},
        {"closing on the first point", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 4},
        {"middle points of straight runs", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 4},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        AreaPiece piece(c.outline.data(), uint32_t(c.outline.size()), 1, os::String(u"A"));
        EXPECT_EQ(piece.points.size(), c.kept) << c.what;
        AreaLabelStore store;
        // A new store for each row means no earlier record can make add answer false, so the
        // result depends on the outline alone.
        EXPECT_EQ(store.add(c.outline.data(), uint32_t(c.outline.size()), 1, os::String(u"A")), c.kept >= 3)
            << c.what;
    }
}

TEST(AreaLabelPieceTest, CentroidsOfWidePiecesStayExact)
{
    struct Case {
        int32_t x0, y0, size;
        Point centre;
        int32_t tolerance;
    };
    const Case cases[] = {
        {0, 0, 100, {50, 50}, 0},
        // Scale 256 and, past 16777215 units, 1024 (the centroid's unit then): sums that
        // would pass 64 bits give the centre, not a wrapped point.
        {1000000, -2000000, 1 << 20, {1000000 + (1 << 19), -2000000 + (1 << 19)}, 0},
        {-1000000000, -1000000000, 2000000000, {0, 0}, 1024},
        {-1073741824, -1073741824, 2147483647, {0, 0}, 1024},
    };
    for (const Case& c : cases) {
        // The far corner must fit in int32_t: the last row reaches -1073741824 + 2147483647 =
        // 1073741823.
        const Point square[] = {
            {c.x0, c.y0}, {c.x0 + c.size, c.y0}, {c.x0 + c.size, c.y0 + c.size}, {c.x0, c.y0 + c.size}};
        AreaPiece piece(square, 4, 1, os::String(u"A"));
        const Point centre = piece.centroid();
        EXPECT_LE(std::abs(centre.x - c.centre.x), c.tolerance) << c.size;
        EXPECT_LE(std::abs(centre.y - c.centre.y), c.tolerance) << c.size;
    }
    // Only two of the four points are passed, which leaves no outline, so both coordinates come
    // back as noPoint.
    AreaPiece flat(firstSquare.data(), 2, 1, os::String(u"A"));
    EXPECT_EQ(flat.centroid(), (Point{AreaPiece::noPoint, AreaPiece::noPoint}));
}

TEST(AreaLabelPieceTest, PiecesOfAnObjectAreOrderedBySize)
{
    AreaLabelStore store;
    const Point big[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const Point small[] = {{500, 500}, {510, 500}, {510, 510}, {500, 510}};
    const Point other[] = {{900, 900}, {950, 900}, {950, 950}, {900, 950}};
    EXPECT_TRUE(store.add(big, 4, 1, os::String(u"Park")));
    // Same number and name as the big piece, so no new record, yet piecesOf below returns both.
    EXPECT_FALSE(store.add(small, 4, 1, os::String(u"Park")));
    EXPECT_TRUE(store.add(other, 4, 2, os::String(u"Wood")));
    os::Vector<AreaPiece*> pieces;
    store.piecesOf(1, pieces);
    ASSERT_EQ(pieces.size(), 2u);
    // Smallest first, against the order of adding: 10 by 10 comes before 100 by 100. Wood has
    // number 2 and is left out.
    EXPECT_EQ(pieces[0]->points[0], (Point{500, 500}));
    EXPECT_EQ(pieces[1]->points[0], (Point{0, 0}));
    store.clear();
    EXPECT_EQ(store.pieceCount(), 0u);
}

}  // namespace
