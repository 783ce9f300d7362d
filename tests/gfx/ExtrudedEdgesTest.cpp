/*
 * Checks the walls drawn below polygon edges and the one-pixel halo around polygons by comparing
 * painted pixels with expected ones. The set-based helpers draw on a fresh canvas, cleared to zero
 * first because any nonzero pixel counts as painted, then sort the pixels into full-colour and
 * blended sets. Expected shapes are joined from columns and blocks with inclusive ends. The tests
 * on 16-bit canvases read the bitmap directly, and the clipping test uses an unclipped drawing as
 * its reference.
 */
#include "gfx/Canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace extruded_edges_test {
namespace {

using gfx::Point;
using Pixels = std::set<std::pair<int32_t, int32_t>>;

constexpr uint32_t wallColour = 0xFFFFFF;

// Writes through the row pointers, so a clip set on the canvas does not limit it.
void blank(os::Canvas& canvas)
{
    for (int32_t y = 0; y < canvas.height(); ++y)
        std::fill(canvas.row(y), canvas.row(y) + canvas.width(), 0u);
}

// Pixels in the full colour, and pixels blended towards it.
std::pair<Pixels, Pixels> painted(os::Canvas& canvas)
{
    Pixels full, blended;
    // Pixels hold the canvas's own form of a colour, so the requested colour is converted before
    // comparing.
    const uint32_t ink = canvas.convertColour(wallColour);
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
            // Read as 32-bit pixels; a nonzero value other than the ink counts as blended,
            // whatever its shade.
            const uint32_t p = canvas.row(y)[x];
            if (p == ink)
                full.insert({x, y});
            else if (p != 0)
                blended.insert({x, y});
        }
    }
    return {full, blended};
}

// Both ends are included: column(0, 1, 3) holds three pixels, and y2 below y1 gives an empty set.
Pixels column(int32_t x, int32_t y1, int32_t y2)
{
    Pixels set;
    for (int32_t y = y1; y <= y2; ++y)
        set.insert({x, y});
    return set;
}

Pixels rows(int32_t x1, int32_t x2, int32_t y1, int32_t y2)
{
    Pixels set;
    for (int32_t x = x1; x <= x2; ++x) {
        Pixels c = column(x, y1, y2);
        set.insert(c.begin(), c.end());
    }
    return set;
}

// Parts may overlap, since a set keeps one copy: in the square case the top block and the left
// column share (0, 1) to (0, 3).
Pixels joined(std::initializer_list<Pixels> parts)
{
    Pixels set;
    for (const Pixels& p : parts)
        set.insert(p.begin(), p.end());
    return set;
}

// Returns the full-colour pixels only; blended ones are dropped unless the caller passes a set to
// receive them.
Pixels walls(int32_t w, int32_t h, const std::vector<Point>& points, int32_t height, bool smooth,
             Pixels* blended = nullptr)
{
    os::Canvas canvas(os::format32, w, h);
    blank(canvas);
    canvas.setSmoothing(smooth, 0, -1);
    canvas.drawExtrudedEdges(points.data(), int32_t(points.size()), height, wallColour);
    auto [full, soft] = painted(canvas);
    if (blended)
        *blended = soft;
    return full;
}

TEST(ExtrudedEdgesTest, WorkedWalls)
{
    // A wall starts one row below its edge pixel and is height rows deep: an edge at y = 0 with
    // height 3 covers rows 1 to 3. The square's left side has edge pixels at y = 0 to 10, whose
    // walls merge into rows 1 to 13. The steep edge passes (0, -1), (0, 0), (1, 1) and (1, 2), so
    // with height 2 column 0 gets rows 0 to 2 and column 1 rows 2 to 4.
    struct Case {
        const char* name;
        std::vector<Point> points;
        int32_t height;
        Pixels expected;
    } cases[] = {
        {"square at h = 3",
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         3,
         joined({rows(0, 10, 1, 3), rows(0, 10, 11, 13), column(0, 1, 13), column(10, 1, 13)})},
        {"4 x 4 curtain", {{0, 9}, {3, 9}}, 4, rows(0, 3, 10, 13)},
        {"steep edge", {{0, -1}, {1, 2}}, 2, joined({column(0, 0, 2), column(1, 2, 4)})},
        {"one point", {{4, 4}}, 2, {}},
        {"h = 1 is the edge itself", {{0, 0}, {3, 0}}, 1, rows(0, 3, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walls(16, 16, c.points, c.height, false), c.expected);
    }
}

TEST(ExtrudedEdgesTest, SmoothWallsHangFromTheLowestPixelOfEachColumn)
{
    Pixels blended;
    // Smoothed, the steep edge hangs from (0, 0) and (1, 2) alone, giving solid rows 1 to 2 and 3
    // to 4. The blended pixels sit in column 0 beside the solid part of column 1.
    EXPECT_EQ(walls(8, 8, {{0, -1}, {1, 2}}, 2, true, &blended), joined({column(0, 1, 2), column(1, 3, 4)}));
    for (auto [x, y] : blended)
        EXPECT_TRUE(x == 0 && (y == 3 || y == 4)) << x << "," << y;

    // A horizontal wall: its fringe lies below its lower row, none above.
    os::Canvas canvas(os::format565, 12, 12);
    canvas.fill(0);
    // Pixel (0, 0) lies off the wall, so it supplies the background in its stored 16-bit form.
    const uint32_t background = canvas.bitmap().rowOf<uint16_t>(0)[0];
    canvas.setSmoothing(1, 0, -1);
    const std::vector<Point> edge{{2, 3}, {9, 3}};
    canvas.drawExtrudedEdges(edge.data(), 2, 3, wallColour);
    const uint32_t ink = canvas.convertColour(wallColour);
    for (int32_t x = 2; x <= 9; ++x) {
        for (int32_t y = 0; y < 12; ++y) {
            const uint32_t p = canvas.bitmap().rowOf<uint16_t>(y)[x];
            // The edge is at y = 3 with height 3: its own row stays background, rows 4 to 6 are
            // solid and row 7 is the fringe.
            if (y < 4) {
                EXPECT_EQ(p, background) << x << "," << y;
            } else if (y <= 6) {
                EXPECT_EQ(p, ink) << x << "," << y;
            } else if (y == 7) {
                EXPECT_TRUE(p != background && p != ink) << x << "," << y;
            }
        }
    }
    // The line width expected after the call equals the height passed, so this state is part of
    // the checked behaviour.
    EXPECT_EQ(canvas.lineWidth(), 3u);
    EXPECT_EQ(canvas.outlineWidth(), 0);
}

TEST(ExtrudedEdgesTest, HeightsAndCountsThatDrawNothingOrReachTheBottom)
{
    const std::vector<Point> square{{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    // INT_MIN has no positive counterpart in int32_t, so negating the height would overflow.
    for (int32_t h : {0, -1, INT_MIN}) {
        EXPECT_TRUE(walls(12, 12, square, h, false).empty()) << h;
    }
    os::Canvas canvas(os::format32, 12, 12);
    canvas.drawExtrudedEdges(square.data(), 0, 3, wallColour);
    canvas.drawExtrudedEdges(nullptr, 4, 3, wallColour);
    for (uint8_t smooth : {0, 1}) {
        // Adding INT_MAX to a positive row would overflow, so the depth has to be limited by the
        // canvas. The top edge at y = 2 then fills rows 3 to 11, the last row.
        const Pixels tall = walls(12, 12, square, INT_MAX, smooth);
        EXPECT_EQ(tall, rows(2, 8, 3, 11)) << int(smooth);
    }
    // The sides are 4294967295 long, more than int32_t holds. The results are ignored; the calls
    // only have to finish.
    const std::vector<Point> far{{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
    walls(12, 12, far, INT_MAX, false);
    walls(12, 12, far, INT_MAX, true);
}

Pixels halo(const std::vector<Point>& points, bool smooth = false, Pixels* blended = nullptr)
{
    os::Canvas canvas(os::format32, 16, 16);
    blank(canvas);
    canvas.setSmoothing(smooth, 0, -1);
    canvas.drawPolygonHalo(points.data(), int32_t(points.size()), wallColour);
    auto [full, soft] = painted(canvas);
    if (blended)
        *blended = soft;
    return full;
}

TEST(ExtrudedEdgesTest, HaloLiesOnePixelOutside)
{
    // Each side moves straight out by one pixel and keeps its length, so corner pixels such as (1,
    // 1) stay empty.
    const Pixels ring = joined({column(1, 2, 8), column(9, 2, 8), rows(2, 8, 1, 1), rows(2, 8, 9, 9)});
    EXPECT_EQ(halo({{2, 2}, {8, 2}, {8, 8}, {2, 8}}), ring);
    // The same square in the opposite order: which side is outside must not depend on the winding.
    EXPECT_EQ(halo({{2, 8}, {8, 8}, {8, 2}, {2, 2}}), ring);
    // The two-pixel gap at the inner vertex (7, 4) gets the pixels above and below it.
    const Pixels notch = halo({{2, 2}, {12, 2}, {12, 12}, {7, 4}, {2, 12}});
    EXPECT_TRUE(notch.count({7, 3}) && notch.count({7, 5}));
    EXPECT_FALSE(notch.count({7, 4}));
    // Smoothing draws the sides anti-aliased.
    Pixels blended;
    halo({{2, 2}, {13, 5}, {6, 13}}, true, &blended);
    EXPECT_GT(blended.size(), 10u);
    // One or two points.
    EXPECT_TRUE(halo({{4, 4}}).empty());
    // Two points: both sides, and the gap at the first point closed.
    EXPECT_EQ(halo({{3, 4}, {8, 4}}), joined({rows(3, 8, 3, 3), rows(3, 8, 5, 5), {{2, 4}, {4, 4}}}));
    for (bool smooth : {false, true}) {
        halo({{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}}, smooth);
        // A far edge across the canvas still draws its piece.
        Pixels soft;
        const Pixels full = halo({{-2000000000, 5}, {2000000000, 5}, {0, 2000000000}}, smooth, &soft);
        // Either kind of pixel will do, because a smoothed edge may show as blended pixels.
        EXPECT_FALSE(full.empty() && soft.empty()) << smooth;
    }
}

// Picks the element type by pixel size; reading a 565 row as uint32_t would merge two neighbouring
// pixels.
uint32_t storedPixel(os::Canvas& canvas, int32_t x, int32_t y)
{
    if (canvas.bitmap().bytesPerPixel() == 4)
        return canvas.bitmap().rowOf<uint32_t>(y)[x];
    return canvas.bitmap().rowOf<uint16_t>(y)[x];
}

// Edges wholly inside the clip are written without a clip test per pixel, edges that leave it
// pixel by pixel: under every clip the halo is the unclipped one cut to the clip, in both
// pixel sizes.
TEST(ExtrudedEdgesTest, ClippedHaloIsTheWholeHaloCutToTheClip)
{
    const std::vector<std::vector<Point>> polygons{
        {{4, 4}, {19, 4}, {19, 15}, {4, 15}},
        {{5, 3}, {20, 9}, {11, 19}, {3, 12}},
        {{3, 17}, {10, 2}, {21, 18}},
        {{3, 3}, {21, 3}, {21, 19}, {12, 8}, {3, 19}},
        {{20, 4}, {4, 5}, {5, 18}, {13, 11}, {19, 19}},
        {{2, 10}, {22, 11}},
    };
    for (os::PixelFormat format : {os::format32, os::format565}) {
        for (size_t shape = 0; shape < polygons.size(); ++shape) {
            const std::vector<Point>& points = polygons[shape];
            // The points span x 2 to 22 and y 2 to 19, so a halo one pixel out fits on 24 x 22 and
            // the reference is not cut by the canvas.
            os::Canvas whole(format, 24, 22);
            whole.fill(0);
            whole.drawPolygonHalo(points.data(), int32_t(points.size()), wallColour);
            for (int32_t minX : {0, 3, 7, 12}) {
                for (int32_t minY : {0, 2, 6, 11}) {
                    for (int32_t maxX : {5, 13, 20, 24}) {
                        for (int32_t maxY : {4, 10, 17, 22}) {
                            // Some combinations are empty, such as x from 7 to 5.
                            if (minX >= maxX || minY >= maxY)
                                continue;
                            os::Canvas cut(format, 24, 22);
                            cut.fill(0);
                            cut.setClipRect({minX, minY, maxX, maxY});
                            cut.drawPolygonHalo(points.data(), int32_t(points.size()), wallColour);
                            const gfx::Rect clip{minX, minY, maxX, maxY};
                            for (int32_t y = 0; y < 22; ++y) {
                                for (int32_t x = 0; x < 24; ++x) {
                                    const bool inside = gfx::Rect::containsHalfOpen(clip, x, y);
                                    // Both canvases start from fill(0), so a pixel outside the
                                    // clip must still read 0.
                                    const uint32_t want = inside ? storedPixel(whole, x, y) : 0;
                                    ASSERT_EQ(storedPixel(cut, x, y), want)
                                        << "format " << int(format) << " shape " << shape << " clip " << minX << ","
                                        << minY << "," << maxX << "," << maxY << " at " << x << "," << y;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(ExtrudedEdgesTest, VerticalSpansAreClipped)
{
    os::Canvas canvas(os::format565, 6, 10);
    canvas.fill(0);
    canvas.setClipRect({1, 2, 5, 8});
    // The ends may come in reverse order and far outside. Only column 3, rows 2 to 7, may be
    // painted: columns 0 and 5 miss the half-open clip.
    canvas.fillVerticalSpan16(20, -20, 3, 0xFFFF);
    canvas.fillVerticalSpan16(0, 9, 0, 0xFFFF);
    canvas.fillVerticalSpan16(0, 9, 5, 0xFFFF);
    // Column 2 is inside the clip, yet the 32-bit span must leave this 16-bit canvas unchanged.
    canvas.fillVerticalSpan32(0, 9, 2, 0xFFFFFFFF);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(canvas.bitmap().rowOf<uint16_t>(y)[x] == 0xFFFF, x == 3 && y >= 2 && y < 8) << x << "," << y;
}

}  // namespace
}  // namespace extruded_edges_test
