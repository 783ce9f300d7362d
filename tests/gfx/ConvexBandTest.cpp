#include "gfx/convex/BandTracer.h"
#include "gfx/convex/ConvexGeometry.h"
#include "gfx/convex/ShapeRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <cstdint>
#include <vector>

namespace convex_band_test {

using gfx::Point;
using gfx::Rect;
using gfx::scanNoMaximum;
using gfx::scanNoMinimum;

const Rect wideClip{-1000, -1000, 1000, 1000};

// A table over rows first..last, reset for bands and fringes, with every row's ends empty.
struct Table {
    std::vector<gfx::ScanRow> rows;
    gfx::ScanTable table;

    Table(int32_t first, int32_t last)
    {
        table.rows = &rows;
        table.cover(first, last);
        table.resetBandsAndFringes();
    }
    Table(const Table& other) : rows(other.rows), table{other.table.firstRow, &rows} {}
    Table& operator=(const Table&) = delete;
    const gfx::ScanRow& at(int32_t y) const { return rows[size_t(y - table.firstRow)]; }
};

// A lone side with hand-set offsets, linked to itself so that no join applies.
struct Side {
    Point from, to;
    gfx::AntialiasedOutlineEdge edge;

    Side(Point a, Point b, int32_t offX, int32_t offY) : from(a), to(b)
    {
        edge.setUp(&from, &to);
        edge.offX = offX;
        edge.offY = offY;
        gfx::setLinks(edge, &edge, &edge);
    }
};

TEST(ConvexBandTest, FlatSideBandsTheRowsInsideIt)
{
    // (0, 2)-(9, 3) steps as two runs: 0..4 on row 2 and 5..9 on row 3. It runs down, so
    // it is a right side; offY -3 puts the band below it.
    Side side({0, 2}, {9, 3}, 0, -3);
    Table plain(0, 8);
    gfx::traceBandEdge(plain.table, side.edge, 0, gfx::BandFlavour::thin, nullptr);
    const int16_t expected[] = {scanNoMinimum, scanNoMinimum, 0, 0, 0, 5, scanNoMinimum, scanNoMinimum, scanNoMinimum};
    for (int32_t y = 0; y <= 8; ++y) {
        EXPECT_EQ(plain.at(y).right.bandX, expected[y]) << "row " << y;
        EXPECT_EQ(plain.at(y).left.bandX, scanNoMaximum) << "row " << y;
    }
    EXPECT_EQ(plain.at(2).right.x, 4);
    EXPECT_EQ(plain.at(3).right.x, 9);

    // Anti-aliased, the 16.16 stepper puts 0..8 on row 2 and 9 on row 3: each run's row
    // offY inside gets the inner fringe, the rows between it and the edge the band.
    Table smooth(0, 8);
    int32_t coverageStep = 1;
    gfx::traceBandEdge(smooth.table, side.edge, 4, gfx::BandFlavour::antialiased, &coverageStep);
    EXPECT_EQ(coverageStep, -(65536 / 9));
    const int16_t band[] = {scanNoMinimum, scanNoMinimum, scanNoMinimum, 0, 0, 9, scanNoMinimum, scanNoMinimum, scanNoMinimum};
    const int16_t inner[] = {scanNoMinimum, scanNoMinimum, scanNoMinimum, scanNoMinimum, scanNoMinimum, 0, 9, scanNoMinimum, scanNoMinimum};
    for (int32_t y = 0; y <= 8; ++y) {
        EXPECT_EQ(smooth.at(y).right.bandX, band[y]) << "row " << y;
        EXPECT_EQ(smooth.at(y).right.innerFringeX, inner[y]) << "row " << y;
    }
    EXPECT_EQ(smooth.at(5).right.innerEdge, 4);
    EXPECT_EQ(smooth.at(2).right.fringeX, 0); // the run's pixel nearest the interior
    EXPECT_EQ(smooth.at(2).right.fringeEdge, 4);
    EXPECT_EQ(smooth.at(3).right.fringeX, 9);
}

TEST(ConvexBandTest, SteepSidesBandTheirColumns)
{
    struct Case {
        Point from, to;
        int32_t offX;
        bool right;
        int16_t bandX;
    };
    const Case cases[] = {
        {{10, 0}, {10, 5}, 4, true, 7},     // band 7..10, four pixels
        {{10, 5}, {10, 0}, -4, false, 13},  // the left side's band 10..13
        {{10, 0}, {10, 5}, 1, true, 10},    // width 1: the edge pixel only
        {{10, 0}, {10, 5}, 0, true, 11},    // no offset, no band
    };
    for (const Case& c : cases) {
        Side side(c.from, c.to, c.offX, 0);
        Table table(0, 5);
        gfx::traceBandEdge(table.table, side.edge, 0, gfx::BandFlavour::joined, nullptr);
        for (int32_t y = 0; y <= 5; ++y) {
            const gfx::ScanSide& written = c.right ? table.at(y).right : table.at(y).left;
            EXPECT_EQ(written.x, 10) << "offX " << c.offX << " row " << y;
            EXPECT_EQ(written.bandX, c.bandX) << "offX " << c.offX << " row " << y;
        }
    }

    // Anti-aliased: the band stops one column short and the inner fringe takes the column
    // offX inside, with the pixel's coverage (255 on a vertical side).
    Side side({10, 0}, {10, 5}, 4, 0);
    Table table(0, 5);
    gfx::traceBandEdge(table.table, side.edge, 2, gfx::BandFlavour::antialiased, nullptr);
    for (int32_t y = 0; y <= 5; ++y) {
        EXPECT_EQ(table.at(y).right.bandX, 7);
        EXPECT_EQ(table.at(y).right.innerFringeX, 6);
        EXPECT_EQ(table.at(y).right.innerCoverage, 255);
        EXPECT_EQ(table.at(y).right.fringeX, 10);
    }
}

TEST(ConvexBandTest, BandRowsOutsideTheTableAreSkipped)
{
    // Bands reaching far past the table, from sides partly outside it, offsets at the
    // 32-bit limits: only the table's rows change and band limits stay in the 16-bit range.
    const Side sides[] = {
        Side({0, -5}, {30, 3}, 0, -40),
        Side({30, 12}, {0, 2}, 0, 40),
        Side({5, -3}, {6, 20}, INT32_MAX, 0),
        Side({6, 20}, {5, -3}, INT32_MIN, 0),
        Side({0, 4}, {20, 5}, 0, INT32_MIN),
    };
    for (const Side& side : sides) {
        for (gfx::BandFlavour flavour : {gfx::BandFlavour::thin, gfx::BandFlavour::joined, gfx::BandFlavour::antialiased}) {
            Table table(2, 6);
            gfx::traceBandEdge(table.table, side.edge, 0, flavour, nullptr);
            EXPECT_EQ(table.rows.size(), 5u);
        }
    }
    Table table(2, 6);
    gfx::traceBandEdge(table.table, sides[2].edge, 0, gfx::BandFlavour::thin, nullptr);
    EXPECT_EQ(table.at(4).right.bandX, scanNoMaximum); // the whole row is band
}

// Traces the points' outline ring with the flavour.
template<class Edge = gfx::OutlineEdge>
Table traceOutline(const std::vector<Point>& points, uint32_t mask, uint32_t width, gfx::BandFlavour flavour,
                   bool reversed = false)
{
    int32_t minY = 0, maxY = 0;
    gfx::convexRowRange(points.data(), points.size(), minY, maxY);
    Table table(minY, maxY);
    gfx::OutlineShape shape{points.data(), uint32_t(points.size()), mask, width};
    gfx::OutlineEdgeList<Edge> list;
    list.shape = &shape;
    gfx::buildOutlineEdges(list, wideClip, reversed);
    gfx::traceOutlineEdgeList(table.table, list, flavour, reversed);
    return table;
}

int32_t bandRows(const Table& table)
{
    int32_t count = 0;
    for (const gfx::ScanRow& row : table.rows)
        count += (row.left.bandX != scanNoMaximum) + (row.right.bandX != scanNoMinimum);
    return count;
}

TEST(ConvexBandTest, DriversChooseTheSidesByTheMask)
{
    const std::vector<Point> quad{{3, 2}, {17, 5}, {14, 16}, {2, 11}};
    // Mask 0 traces every side plainly: no band anywhere.
    for (gfx::BandFlavour flavour : {gfx::BandFlavour::thin, gfx::BandFlavour::joined, gfx::BandFlavour::antialiased})
        EXPECT_EQ(bandRows(traceOutline<gfx::AntialiasedOutlineEdge>(quad, 0, 3, flavour)), 0);

    // Only side 1 (from point 1 to point 2, running down: the right side) has a band.
    Table right = traceOutline(quad, 0x2, 3, gfx::BandFlavour::joined);
    for (const gfx::ScanRow& row : right.rows)
        EXPECT_EQ(row.left.bandX, scanNoMaximum);
    EXPECT_GT(bandRows(right), 0);

    // The same points in the other order through a reversed list, whose record i runs
    // from point i to point i - 1 and takes bit i - 1 (record 0 the last bit): each bit
    // still names the side between the same two points, so the bands are the same.
    const std::vector<Point> other{quad[2], quad[1], quad[0], quad[3]};
    const std::pair<uint32_t, uint32_t> pairs[] = {{0x1, 0x2}, {0x8, 0x4}, {0x2, 0x1}, {0xF, 0xF}};
    for (const auto& [otherMask, quadMask] : pairs) {
        Table reversed = traceOutline(other, otherMask, 3, gfx::BandFlavour::joined, true);
        Table reference = traceOutline(quad, quadMask, 3, gfx::BandFlavour::joined);
        for (size_t i = 0; i < reference.rows.size(); ++i) {
            EXPECT_EQ(reversed.rows[i].left.bandX, reference.rows[i].left.bandX) << otherMask << " row " << i;
            EXPECT_EQ(reversed.rows[i].right.bandX, reference.rows[i].right.bandX) << otherMask << " row " << i;
        }
    }

    // The anti-aliased driver resets the fringes too: rows of sides without a bit keep
    // the empty values.
    Table smooth = traceOutline<gfx::AntialiasedOutlineEdge>(quad, 0x2, 1, gfx::BandFlavour::antialiased);
    const gfx::ScanRow& top = smooth.at(2);
    EXPECT_EQ(top.left.fringeX, scanNoMaximum);
    EXPECT_EQ(top.left.innerFringeX, scanNoMaximum);
    EXPECT_EQ(top.left.bandX, scanNoMaximum);
}

TEST(ConvexBandTest, JoinsRunTheBandsOnPastAnAcuteCorner)
{
    // A sharp corner at point 1 between two outer sides: with joins each band runs on past
    // the corner towards the other side, without joins (width 1) it stops at the vertex.
    const std::vector<Point> wedge{{0, 0}, {40, 6}, {0, 12}};
    Table joined = traceOutline(wedge, 0x3, 2, gfx::BandFlavour::joined);
    Table thin = traceOutline(wedge, 0x3, 2, gfx::BandFlavour::thin);
    int32_t wider = 0;
    for (size_t i = 0; i < joined.rows.size(); ++i) {
        EXPECT_LE(joined.rows[i].right.bandX, thin.rows[i].right.bandX) << i;
        wider += joined.rows[i].right.bandX < thin.rows[i].right.bandX;
    }
    EXPECT_GT(wider, 0);
}

TEST(ConvexBandTest, RepeatedPointFillsItsCorner)
{
    // The corner at (20, 0) repeated: its zero-length side, outlined, bands the corner
    // along the bisector; without its own bit the corner gets nothing extra.
    const std::vector<Point> square{{0, 0}, {20, 0}, {20, 0}, {20, 20}, {0, 20}};
    Table withCorner = traceOutline(square, 0x1F, 4, gfx::BandFlavour::joined);
    Table without = traceOutline(square, 0x1F & ~0x2u, 4, gfx::BandFlavour::joined);
    int32_t grown = 0;
    for (size_t i = 0; i < withCorner.rows.size(); ++i) {
        EXPECT_LE(withCorner.rows[i].right.bandX, without.rows[i].right.bandX) << i;
        EXPECT_GE(withCorner.rows[i].left.bandX, without.rows[i].left.bandX) << i;
        grown += withCorner.rows[i].right.bandX != without.rows[i].right.bandX ||
                 withCorner.rows[i].left.bandX != without.rows[i].left.bandX;
    }
    EXPECT_GT(grown, 0);

    // A zero-length side without offsets adds nothing, on every path.
    for (gfx::BandFlavour flavour : {gfx::BandFlavour::thin, gfx::BandFlavour::joined, gfx::BandFlavour::antialiased}) {
        Side corner({5, 5}, {5, 5}, 0, 0);
        Table table(0, 10);
        const std::vector<gfx::ScanRow> before = table.rows;
        gfx::traceBandEdge(table.table, corner.edge, 0, flavour, nullptr);
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(table.rows[i].left.bandX, before[i].left.bandX);
            EXPECT_EQ(table.rows[i].right.bandX, before[i].right.bandX);
            EXPECT_EQ(table.rows[i].right.innerFringeX, before[i].right.innerFringeX);
        }
    }
}

TEST(ConvexBandTest, HorizontalSideTakesItsTableSideFromThePreviousSide)
{
    // A top side after a side running up bands the left limit (its larger end), a bottom
    // side after a side running down the right limit (its smaller end), offY rows deep.
    const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    Table top = traceOutline(square, 0x1, 3, gfx::BandFlavour::joined);
    for (int32_t y = 0; y <= 10; ++y)
        EXPECT_EQ(top.at(y).left.bandX, y <= 2 ? 10 : scanNoMaximum) << y;
    Table bottom = traceOutline(square, 0x4, 3, gfx::BandFlavour::antialiased);
    for (int32_t y = 0; y <= 10; ++y) {
        EXPECT_EQ(bottom.at(y).right.bandX, y >= 8 ? 0 : scanNoMinimum) << y;
        EXPECT_EQ(bottom.at(y).right.innerFringeX, scanNoMinimum) << y; // no inner fringe
    }
}

// A canvas row set up by hand: ends 0 and 9 and the given band limits.
std::vector<uint32_t> bandRow(int16_t leftBand, int16_t rightBand)
{
    os::Canvas canvas(os::format32, 10, 1);
    std::vector<gfx::ScanRow> rows(1);
    rows[0].left.x = 0;
    rows[0].right.x = 9;
    rows[0].left.bandX = leftBand;
    rows[0].right.bandX = rightBand;
    gfx::ScanTable table{0, &rows};
    gfx::drawSolidRowsOutlinedFor<gfx::Format32, true>(table, canvas, 0x0000AA, 0x00BB00);
    return std::vector<uint32_t>(canvas.pixels(), canvas.pixels() + 10);
}

TEST(ConvexBandTest, OutlinedRowsCutTheBandsOff)
{
    const uint32_t f = 0x0000AA, o = 0x00BB00;
    struct Case {
        int16_t left, right;
        std::vector<uint32_t> pixels;
    };
    const Case cases[] = {
        {6, 3, {o, o, o, o, o, o, o, o, o, o}},                // bands cross: 0..4 and 5..9
        {1, 8, {o, o, f, f, f, f, f, f, o, o}},                // bands 0..1, 8..9, interior 2..7
        {scanNoMaximum, scanNoMinimum, {f, f, f, f, f, f, f, f, f, f}},
        {12, scanNoMinimum, {o, o, o, o, o, o, o, o, o, o}},   // a left band past the right end
        {scanNoMaximum, 7, {f, f, f, f, f, f, f, o, o, o}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bandRow(c.left, c.right), c.pixels) << c.left << " " << c.right;
}

// A deep band on a long flat side: every row takes the limit of each run whose band reaches
// it, modelled from the per-run limits a one-row band leaves, for right and left sides with
// the band below and above the side.
TEST(ConvexBandTest, DeepFlatBandsTakeEveryRunReachingTheRow)
{
    const std::pair<Point, Point> sides[] = {{{-3000, 20}, {3000, 380}}, {{3000, 380}, {-3000, 20}}};
    const int32_t depths[] = {65, 100, 250, 600, 1 << 30};
    for (const auto& [from, to] : sides) {
        const bool right = to.y > from.y;
        for (int32_t sign : {-1, 1}) {
            Side shallow(from, to, 0, sign);
            Table runs(0, 499);
            gfx::traceBandEdge(runs.table, shallow.edge, 0, gfx::BandFlavour::thin, nullptr);
            for (int32_t depth : depths) {
                Side deep(from, to, 0, sign * depth);
                Table banded(0, 499);
                gfx::traceBandEdge(banded.table, deep.edge, 0, gfx::BandFlavour::thin, nullptr);
                for (int32_t y = 0; y <= 499; ++y) {
                    // offY < 0 bands rows r..r + depth - 1 of a run on row r, offY > 0 rows
                    // r - depth + 1..r.
                    const int64_t lo = sign < 0 ? int64_t(y) - depth + 1 : y;
                    const int64_t hi = sign < 0 ? y : int64_t(y) + depth - 1;
                    int16_t expected = right ? scanNoMinimum : scanNoMaximum;
                    for (int64_t r = std::max<int64_t>(lo, 0); r <= std::min<int64_t>(hi, 499); ++r) {
                        const int16_t limit = right ? runs.at(int32_t(r)).right.bandX : runs.at(int32_t(r)).left.bandX;
                        expected = right ? std::min(expected, limit) : std::max(expected, limit);
                    }
                    const gfx::ScanRow& row = banded.at(y);
                    ASSERT_EQ(right ? row.right.bandX : row.left.bandX, expected)
                        << "right " << right << " offY " << sign * depth << " row " << y;
                    ASSERT_EQ(right ? row.left.bandX : row.right.bandX, right ? scanNoMaximum : scanNoMinimum);
                }
            }
        }
    }
}

}  // namespace convex_band_test
