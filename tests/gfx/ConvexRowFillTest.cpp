/*
 * Checks two steps of painting a row: cutOutlineBand, which divides a span into outline runs and
 * an interior, and the row fills, which write a run of one colour into a bitmap row. The band test
 * records the runs through a callback instead of painting them, then compares the runs, the
 * returned flag and what is left of the span. The fill test reads back whole canvases, so a pixel
 * written outside the run shows up too. Run ends are inclusive throughout.
 */
#include "gfx/convex/RowFills.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using Runs = std::vector<std::pair<int32_t, int32_t>>;

TEST(ConvexRowFillTest, OutlineBandCutsTheSpan)
{
    // These stand for a missing band: none goes in the left slot, noneRight in the right one.
    const int32_t none = gfx::scanNoMaximum, noneRight = gfx::scanNoMinimum;
    struct Case {
        // left is the last column of the left band and right the first column of the right band.
        // The rest is the span after the call; with interior false it need not be empty, as a
        // single band over the whole row leaves 0..20 unchanged.
        int32_t first, last, left, right;
        Runs painted;
        bool interior;
        int32_t restFirst, restLast;
    };
    // Crossing bands share the row at the midpoint of their ends, taken after cutting them to the
    // span: with 0..9 and bands 12 and 5, 12 becomes 9 and (9 + 5) / 2 = 7, giving 0..7 and 8..9.
    // A true flag does not promise pixels: the row 5..5 with touching bands returns true with the
    // empty rest 6..5.
    const Case cases[] = {
        {0, 20, 3, 17, {{0, 3}, {17, 20}}, true, 4, 16},            // bands on both sides
        {0, 9, 1, 8, {{0, 1}, {8, 9}}, true, 2, 7},                   // bands 0..1 and 8..9, interior 2..7
        {0, 9, 6, 3, {{0, 4}, {5, 9}}, false, 5, 4},                  // overlap split at m = 4
        {0, 20, none, noneRight, {}, true, 0, 20},                    // no band
        {0, 20, 5, noneRight, {{0, 5}}, true, 6, 20},                 // left band only
        {0, 20, 25, noneRight, {{0, 20}}, false, 0, 20},              // left band over the whole row
        {0, 20, none, 12, {{12, 20}}, true, 0, 11},                   // right band only
        {0, 20, none, -3, {{0, 20}}, false, 0, 20},
        {4, 20, 2, noneRight, {}, true, 4, 20},                       // left band ends before the span
        {0, 9, 7, 3, {{0, 5}, {6, 9}}, false, 6, 5},                  // crossing bands split at 5
        {0, 9, 12, 5, {{0, 7}, {8, 9}}, false, 8, 7},                 // left band past the end
        {5, 5, 5, 5, {{5, 5}}, true, 6, 5},                           // one-pixel row, bands touching
        {5, 5, 5, 4, {{5, 5}}, false, 6, 5},                          // right band pulled back onto the row
        {5, 6, 6, 5, {{5, 5}, {6, 6}}, false, 6, 5},                  // crossing on two pixels: one each
        {5, 5, 6, 4, {{5, 5}}, false, 6, 5},
        {0, 0, 3, -2, {{0, 0}}, false, 1, 0},
        {-9, -1, -6, -4, {{-9, -6}, {-4, -1}}, true, -5, -5},         // truncation toward zero below 0
        {-9, -1, -3, -7, {{-9, -5}, {-4, -1}}, false, -4, -5},
    };
    for (const Case& c : cases) {
        // The call shrinks span in place, so each case starts from a new one.
        gfx::SpanLimits span{c.first, c.last};
        Runs painted;
        bool interior = gfx::cutOutlineBand(span, c.left, c.right, [&](int32_t a, int32_t b) { painted.push_back({a, b}); });
        EXPECT_EQ(painted, c.painted) << c.first << ".." << c.last << " bands " << c.left << ", " << c.right;
        EXPECT_EQ(interior, c.interior) << c.first << ".." << c.last << " bands " << c.left << ", " << c.right;
        EXPECT_EQ(span.first, c.restFirst);
        EXPECT_EQ(span.last, c.restLast);
        // Painted runs never overlap and stay inside the span.
        for (size_t i = 0; i < painted.size(); ++i) {
            EXPECT_GE(painted[i].first, c.first);
            EXPECT_LE(painted[i].second, c.last);
            if (i > 0) {
                // Strictly greater, because ends are inclusive: an equal column would be painted
                // twice.
                EXPECT_GT(painted[i].first, painted[i - 1].second);
            }
        }
    }
}

TEST(ConvexRowFillTest, RowFillsClipToTheClipColumns)
{
    struct Case {
        int32_t first, last;
        int32_t expectFirst, expectLast; // expectFirst > expectLast: nothing
    };
    // The clip below leaves columns 2..7, so 5..30 ends at 7 and 8..12 starts just outside. The
    // pair 1, 0 means nothing is painted, also for the reversed run 6..4.
    const Case cases[] = {
        {3, 6, 3, 6}, {-5, 4, 2, 4}, {5, 30, 5, 7}, {-10, 1, 1, 0}, {8, 12, 1, 0}, {6, 4, 1, 0}, {4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        os::Canvas canvas32(os::format32, 10, 2);
        os::Canvas canvas16(os::format565, 10, 2);
        for (os::Canvas* canvas : {&canvas32, &canvas16}) {
            canvas->setClipRect({2, 0, 8, 2});
            // The target is row 1, so row 0 must stay zero and would reveal a write to the wrong
            // row.
            gfx::RowFillTarget target{canvas, canvas->bitmap().rowBytes(1)};
            if (canvas == &canvas32)
                gfx::fillRow32(target, c.first, c.last, 0xFF123456u);
            else
                gfx::fillRow16(target, c.first, c.last, uint16_t(0xF81F));
            for (int32_t y = 0; y < 2; ++y) {
                for (int32_t x = 0; x < 10; ++x) {
                    const uint8_t* row = canvas->bitmap().rowBytes(y);
                    // Both pixel sizes are widened to 32 bits so that one comparison serves both
                    // canvases.
                    uint32_t pixel = canvas == &canvas32 ? reinterpret_cast<const uint32_t*>(row)[x]
                                                         : reinterpret_cast<const uint16_t*>(row)[x];
                    bool inRun = y == 1 && x >= c.expectFirst && x <= c.expectLast;
                    EXPECT_EQ(pixel, inRun ? (canvas == &canvas32 ? 0xFF123456u : 0xF81Fu) : 0u)
                        << c.first << ".." << c.last << " at " << x << "," << y;
                }
            }
        }
    }

    // The direct form writes exactly the run.
    os::Canvas canvas(os::format32, 6, 1);
    gfx::RowFillTarget target{&canvas, canvas.bitmap().rowBytes(0)};
    gfx::fillRow32Direct(target, 1, 3, 7u);
    const uint32_t* row = reinterpret_cast<const uint32_t*>(canvas.bitmap().rowBytes(0));
    // Run 1..3 covers three pixels; columns 0, 4 and 5 keep the zero of a new canvas.
    EXPECT_EQ(std::vector<uint32_t>(row, row + 6), (std::vector<uint32_t>{0, 7, 7, 7, 0, 0}));
}

}  // namespace
