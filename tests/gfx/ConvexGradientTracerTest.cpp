/*
 * Checks the tracers that walk a side of a convex shape and record, for each row, the side's end
 * pixel together with its gradient coordinates u and v. An edge is set up from two points, given
 * coordinates at both ends, then traced into a row table whose ends start out empty. Steep and
 * flat sides are tested against worked numbers, and random ones against the tracers for solid and
 * plain gradient sides. Sides going down write the right end of a row and sides going up the left.
 */
#include "gfx/convex/AntialiasedEdgeTracer.h"
#include "gfx/convex/BandTracer.h"
#include "gfx/convex/GradientEdgeTracer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace convex_gradient_tracer_test {

using gfx::Point;

// A table of rows first..last with empty ends and fringes.
struct Rows {
    // The table keeps a pointer to this vector, so a copied Rows would still write into the
    // original. Build each one in place.
    std::vector<gfx::ScanRow> rows;
    gfx::ScanTable table;

    Rows(int32_t first, int32_t last)
    {
        // The pointer has to be set before the rows are laid out, as the table stores them through
        // it. The reset then marks every end as empty, so a row that no side touched can be told
        // apart.
        table.rows = &rows;
        table.cover(first, last);
        table.resetBandsAndFringes();
    }
    // Turns a row number into an index, so tables may start at a negative row such as -40. The row
    // is not checked against the table's range.
    const gfx::ScanRow& at(int32_t y) const { return rows[size_t(y - table.firstRow)]; }
};

TEST(ConvexGradientTracerTest, SteepSideStepsPerRow)
{
    // u from 0 to 65535 over 10 rows: step 6553, the last row 65530; v constant.
    const Point from{4, 0}, to{7, 10};
    gfx::GradientEdge edge;
    edge.setUp(&from, &to);
    edge.fromU = 0;
    edge.toU = 65535;
    edge.fromV = edge.toV = 300;
    // 65535 / 10 is 6553.5 and is truncated. The remainder is not made up, so the last row has
    // 65530 instead of the full end value.
    EXPECT_EQ(gfx::gradientStepsOf(edge, gfx::gradientEndsOf(edge)).stepU, 6553);
    Rows rows(0, 10);
    gfx::traceGradientEdge(rows.table, edge);
    for (int32_t y = 0; y <= 10; ++y) {
        EXPECT_EQ(rows.at(y).right.u, 6553 * y) << y;
        EXPECT_EQ(rows.at(y).right.v, 300) << y;
    }
}

TEST(ConvexGradientTracerTest, FlatSidesTakeTheCoordinatesOfTheRecordedPixel)
{
    // (0, 0)-(9, 2) runs 0..2, 3..6, 7..9 and records 2, 6, 9 on the right; (0, 2)-(9, 0)
    // the same runs upwards, recording 0, 3, 7 on the left. u steps 100 per column from
    // 100; each row has the u of the pixel it records. The two sides walked the other way
    // record the same pixels.
    struct Case {
        // The direction decides which end is written, so `right` is true exactly where y grows
        // from `from` to `to`.
        Point from, to;
        bool right;
        int16_t x[3];
        int32_t steps[3]; // columns from `from` to the recorded pixel, rows 0..2
    };
    const Case cases[] = {
        {{0, 0}, {9, 2}, true, {2, 6, 9}, {2, 6, 9}},
        {{0, 2}, {9, 0}, false, {7, 3, 0}, {7, 3, 0}},
        {{9, 2}, {0, 0}, false, {0, 3, 7}, {9, 6, 2}},
        {{9, 0}, {0, 2}, true, {9, 6, 2}, {0, 3, 7}},
    };
    for (const Case& c : cases) {
        gfx::GradientEdge edge;
        edge.setUp(&c.from, &c.to);
        // Nine columns take u from 100 to 1000 and v down by 63, so the steps are exactly 100 and
        // -7. In the first case row 1 records x 6 with u 700 and v 4958; in the third, row 0 is
        // reached last and has u 1000.
        edge.fromU = 100;
        edge.toU = 1000;
        edge.fromV = 5000;
        edge.toV = 5000 - 9 * 7;
        Rows rows(0, 2);
        gfx::traceGradientEdge(rows.table, edge);
        for (int32_t y = 0; y <= 2; ++y) {
            const gfx::ScanSide& side = c.right ? rows.at(y).right : rows.at(y).left;
            EXPECT_EQ(side.x, c.x[y]) << c.from.x << "," << c.from.y << " row " << y;
            EXPECT_EQ(side.u, 100 + 100 * c.steps[y]) << c.from.x << "," << c.from.y << " row " << y;
            EXPECT_EQ(side.v, 5000 - 7 * c.steps[y]) << c.from.x << "," << c.from.y << " row " << y;
        }
    }
}

// Random sides of every octant, plainly and anti-aliased: the same row ends and fringes as
// the solid tracers; coordinates that do not change stay constant.
TEST(ConvexGradientTracerTest, SameRowsAsTheSolidTracers)
{
    // A fixed seed repeats the same sides on every run, so a failure can be reproduced.
    std::mt19937 random(183);
    std::uniform_int_distribution<int32_t> coordinate(-40, 40);
    for (int i = 0; i < 400; ++i) {
        // Nothing is filtered out, so horizontal sides and sides of no length can come up as well.
        const Point from{coordinate(random), coordinate(random)}, to{coordinate(random), coordinate(random)};
        gfx::AntialiasedGradientEdge gradient;
        gradient.setUp(&from, &to);
        // With equal ends the step must be 0, and any drift along the side shows. The 65535 used
        // for v is the top of the range, where one step too many would overflow 16 bits.
        gradient.fromU = gradient.toU = 1234;
        gradient.fromV = gradient.toV = 65535;
        gfx::AntialiasedEdge solid;
        solid.setUp(&from, &to);

        Rows plain(-40, 40), plainSolid(-40, 40), smooth(-40, 40), smoothSolid(-40, 40);
        gfx::traceGradientEdge(plain.table, gradient);
        gfx::traceScanEdge(plainSolid.table, solid);
        gfx::traceGradientEdgeAntialiased(smooth.table, gradient, 3);
        gfx::traceEdgeAntialiased(smoothSolid.table, solid, 3);
        EXPECT_EQ(gradient.coverageStep, solid.coverageStep);
        for (size_t r = 0; r < plain.rows.size(); ++r) {
            for (bool right : {false, true}) {
                const gfx::ScanSide& a = right ? plain.rows[r].right : plain.rows[r].left;
                const gfx::ScanSide& b = right ? plainSolid.rows[r].right : plainSolid.rows[r].left;
                const gfx::ScanSide& c = right ? smooth.rows[r].right : smooth.rows[r].left;
                const gfx::ScanSide& d = right ? smoothSolid.rows[r].right : smoothSolid.rows[r].left;
                EXPECT_EQ(a.x, b.x);
                EXPECT_EQ(c.x, d.x);
                EXPECT_EQ(c.fringeX, d.fringeX);
                EXPECT_EQ(c.fringeCoverage, d.fringeCoverage);
                // Rows the side did not reach still hold an empty marker and have no coordinates
                // to check. Both markers are tested because the loop handles left and right ends
                // alike.
                if (a.x != gfx::scanNoMinimum && a.x != gfx::scanNoMaximum) {
                    EXPECT_EQ(a.u, 1234);
                    EXPECT_EQ(a.v, 65535);
                }
            }
        }
    }
}

TEST(ConvexGradientTracerTest, AntialiasedTracerKeepsItsSteps)
{
    const Point from{0, 0}, to{20, 4};
    gfx::AntialiasedGradientEdge edge;
    edge.setUp(&from, &to);
    edge.fromU = 65535;
    edge.toU = 0;
    edge.fromV = 0;
    edge.toV = 2000;
    Rows rows(0, 4);
    gfx::traceGradientEdgeAntialiased(rows.table, edge, 1);
    // -65535 / 20 is -3276.75 and is cut towards zero. The coverage step comes from the slope in
    // 16.16 form, 4 rows over 20 columns, and is negative: -13107.
    EXPECT_EQ(edge.stepU, -3276);
    EXPECT_EQ(edge.stepV, 100);
    EXPECT_EQ(edge.coverageStep, -(4 * 65536 / 20));
    // Each row's right end, its last pixel, carries the coordinates of that column.
    for (int32_t y = 0; y <= 4; ++y) {
        const gfx::ScanSide& side = rows.at(y).right;
        // The column is taken from the table, so the check holds wherever the tracer ends each
        // row. At column 20 u is 15 and not 0, because of the truncated step.
        EXPECT_EQ(side.u, uint16_t(65535 - 3276 * side.x)) << y;
        EXPECT_EQ(side.v, 100 * side.x) << y;
    }

    // A horizontal side writes nothing.
    const Point flatTo{20, 0};
    gfx::AntialiasedGradientEdge flat;
    flat.setUp(&from, &flatTo);
    Rows untouched(0, 4);
    gfx::traceGradientEdgeAntialiased(untouched.table, flat, 0);
    EXPECT_EQ(untouched.at(0).right.x, gfx::scanNoMaximum);
    EXPECT_EQ(untouched.at(0).left.x, gfx::scanNoMinimum);
}

// Tracing an outlined side does two jobs in one pass, so its row ends and coordinates must not be
// disturbed by the band written next to them.
TEST(ConvexGradientTracerTest, BandTracersCarryTheCoordinates)
{
    // An outlined gradient side writes the row ends and coordinates of the gradient tracer
    // of its path, besides its band.
    std::mt19937 random(1832);
    std::uniform_int_distribution<int32_t> coordinate(-30, 30), gradient(0, 65535);
    for (int i = 0; i < 300; ++i) {
        const Point from{coordinate(random), coordinate(random)}, to{coordinate(random), coordinate(random)};
        if (from.y == to.y)
            continue;
        gfx::AntialiasedGradientOutlineEdge outlined;
        outlined.setUp(&from, &to);
        // The edge is its own neighbour on both sides, which lets a single side be traced without
        // building a whole shape. The links point at this local object, so it must stay where it
        // is.
        gfx::setLinks(outlined, &outlined, &outlined);
        // The band is set off by (3, -3) while the reference has no offset; the row ends must
        // follow the path itself.
        outlined.offX = 3;
        outlined.offY = -3;
        gfx::AntialiasedGradientEdge plain;
        plain.setUp(&from, &to);
        // Both edges get the same random value from one draw; two separate draws would give them
        // different gradients.
        plain.fromU = outlined.fromU = gradient(random);
        plain.toU = outlined.toU = gradient(random);
        plain.fromV = outlined.fromV = gradient(random);
        plain.toV = outlined.toV = gradient(random);
        // Taken once the coordinates are in place, since it collects them from the edge, and then
        // used for both flavours.
        const gfx::GradientEnds ends = gfx::gradientEndsOf(outlined);
        for (gfx::BandFlavour flavour : {gfx::BandFlavour::thin, gfx::BandFlavour::antialiased}) {
            Rows band(-30, 30), reference(-30, 30);
            int32_t coverageStep = 0;
            gfx::GradientSteps steps;
            gfx::traceBandEdge(band.table, outlined, 0, flavour, &coverageStep, &ends, &steps);
            if (flavour == gfx::BandFlavour::antialiased)
                gfx::traceGradientEdgeAntialiased(reference.table, plain, 0);
            else
                gfx::traceGradientEdge(reference.table, plain);
            EXPECT_EQ(steps.stepU, gfx::gradientStepsOf(plain, ends).stepU);
            // Untouched rows are compared too: both tables were reset the same way, so a row
            // written in one but not in the other shows as a mismatch.
            for (size_t r = 0; r < band.rows.size(); ++r) {
                for (bool right : {false, true}) {
                    const gfx::ScanSide& a = right ? band.rows[r].right : band.rows[r].left;
                    const gfx::ScanSide& b = right ? reference.rows[r].right : reference.rows[r].left;
                    EXPECT_EQ(a.x, b.x);
                    EXPECT_EQ(a.u, b.u);
                    EXPECT_EQ(a.v, b.v);
                }
            }
        }
    }
}

}  // namespace convex_gradient_tracer_test
