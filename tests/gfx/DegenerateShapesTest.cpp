// Shapes without extent through every fill mode, plain and smoothed: polylines of two and
// six copies of one point (with and without outline, every width class), and polygons of
// one to four copies of one point, at spots inside the canvas, on its edges and corners and
// beside it. Each must end and change no pixel farther from its spot than its width, its
// outline and the softest profile's fringe reach: a piece without extent has no direction,
// and one taken from it would stroke or fill across the canvas.

#include "gfx/Canvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using gfx::Point;

constexpr int32_t canvasWidth = 120, canvasHeight = 90;
constexpr uint32_t ground = 0xFF102030u;

struct Spot {
    Point at;
    const char* where;
};

const Spot spots[] = {{{60, 45}, "middle"},      {{0, 0}, "top left corner"}, {{119, 89}, "bottom right corner"},
                      {{0, 40}, "left edge"},    {{119, 10}, "right edge"},   {{60, 89}, "bottom edge"},
                      {{-3, 40}, "left of it"},  {{60, -2}, "above it"},      {{125, 95}, "beyond the corner"}};

// The pixels that differ from the ground farther than reach (in x or y) from the spot.
int32_t changedAway(const os::Canvas& canvas, Point spot, int32_t reach)
{
    int32_t away = 0;
    for (int32_t y = 0; y < canvasHeight; ++y) {
        for (int32_t x = 0; x < canvasWidth; ++x) {
            if (canvas.row(y)[x] != ground && (std::abs(x - spot.x) > reach || std::abs(y - spot.y) > reach))
                ++away;
        }
    }
    return away;
}

TEST(DegenerateShapesTest, PiecesWithoutExtentStayAtTheirSpot)
{
    const uint32_t widths[] = {1, 2, 3, 5, 9, 16};
    const uint32_t outlines[] = {0, 1, 3};
    for (uint32_t mode = 0; mode <= 4; ++mode) {
        for (int smooth = 0; smooth <= 1; ++smooth) {
            for (const Spot& spot : spots) {
                const Point copies[6] = {spot.at, spot.at, spot.at, spot.at, spot.at, spot.at};
                for (const uint32_t width : widths) {
                    for (const uint32_t outline : outlines) {
                        for (const int32_t count : {2, 6}) {
                            os::Canvas canvas(os::Canvas::format32, canvasWidth, canvasHeight);
                            canvas.fill(ground);
                            canvas.setMaskMode(mode);
                            canvas.setSmoothing(uint8_t(smooth), uint8_t(smooth), 5);
                            canvas.setRoundCaps(1);
                            canvas.setRoundJoins(1);
                            if (outline == 0)
                                canvas.drawPolyline(copies, count, 0xFFFF0000u, width, false);
                            else
                                canvas.drawPolylineOutlined(copies, count, 0xFFFF0000u, 0xFF00FF00u, width, outline,
                                                            false);
                            EXPECT_EQ(changedAway(canvas, spot.at, int32_t(width + outline) + 4), 0)
                                << "mode " << mode << (smooth ? " smoothed" : " plain") << ", " << count
                                << " copies at the " << spot.where << ", width " << width << " outline " << outline;
                        }
                    }
                }
                for (const int32_t count : {1, 2, 3, 4}) {
                    os::Canvas canvas(os::Canvas::format32, canvasWidth, canvasHeight);
                    canvas.fill(ground);
                    canvas.setMaskMode(mode);
                    canvas.setSmoothing(uint8_t(smooth), uint8_t(smooth), 5);
                    canvas.fillPolygon(copies, count, 0xFF0000FFu);
                    EXPECT_EQ(changedAway(canvas, spot.at, 4), 0)
                        << "mode " << mode << (smooth ? " smoothed" : " plain") << ", polygon of " << count
                        << " copies at the " << spot.where;
                }
            }
        }
    }
}

}  // namespace
