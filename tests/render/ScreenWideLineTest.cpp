/*
 * Draws wide lines into a recorder and inspects the polygons that come out, in drawing order. A
 * segment becomes a quad, a turn adds a triangle between two quads, and end cap 2 adds a
 * four-point head after the last quad.
 */
#include "render/pictures/ScreenWideLine.h"
#include "tests/render/PictureRecorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace render {
namespace {

LineStyle screenLine(int32_t width, uint8_t endCap)
{
    LineStyle style;
    style.width = width;
    style.colour = 0xFF2060E0u;
    style.endCap = endCap;
    return style;
}

// Sums up each shape as its kind and point count, such as poly4, so a whole drawing can be
// compared as one list.
std::vector<std::string> kindsOf(const PictureRecorder& recorder)
{
    std::vector<std::string> kinds;
    for (const auto& s : recorder.shapes)
        kinds.push_back(s.kind + std::to_string(s.points.size()));
    return kinds;
}

TEST(ScreenWideLineTest, AStraightLineIsOneQuadAcrossItsWidth)
{
    PictureRecorder recorder;
    const gfx::Point line[2] = {{10, 50}, {90, 50}};
    drawScreenWideLine(recorder, line, 2, screenLine(16, 0));
    ASSERT_EQ(kindsOf(recorder), (std::vector<std::string>{"poly4"}));
    const auto& quad = recorder.shapes[0].points;
    // The corners run end, start, start, end: points 0 and 3 lie at x = 90 and points 1 and 2 at x
    // = 10. Each pair is a full width of 16 apart.
    EXPECT_EQ(quad[0].x, 90);
    EXPECT_EQ(quad[1].x, 10);
    EXPECT_EQ(std::abs(quad[0].y - quad[3].y), 16);
    EXPECT_EQ(std::abs(quad[1].y - quad[2].y), 16);
}

TEST(ScreenWideLineTest, TurnsGetAnOuterTriangleAndHeadsEndTheLastSegment)
{
    PictureRecorder recorder;
    const gfx::Point bend[3] = {{10, 90}, {50, 90}, {50, 10}};
    drawScreenWideLine(recorder, bend, 3, screenLine(10, 0));
    EXPECT_EQ(kindsOf(recorder), (std::vector<std::string>{"poly4", "poly3", "poly4"}));

    struct Case {
        const char* name;
        std::vector<gfx::Point> points;
        gfx::Point body;
    };
    // The body is where the line's quad should end once the head has taken its share, one width of
    // 10 or the whole last segment if that is shorter. The diagonal is 100 long with direction
    // (0.6, 0.8), so going back 10 from (60, 80) gives (54, 72). The short segment is 5 long, so
    // its body ends at its own start.
    const std::vector<Case> cases = {
        // Shorter than the width: the head is as long as the segment.
        {"short last segment", {{0, 0}, {100, 0}, {105, 0}}, {100, 0}},
        // Axis-parallel: the body's end moves back along the axis by the width.
        {"vertical", {{0, 0}, {0, 100}}, {0, 90}},
        {"leftward", {{100, 0}, {0, 0}}, {10, 0}},
        {"diagonal", {{0, 0}, {60, 80}}, {54, 72}},
    };
    for (const Case& c : cases) {
        PictureRecorder headed;
        drawScreenWideLine(headed, c.points.data(), int32_t(c.points.size()), screenLine(10, 2));
        ASSERT_FALSE(headed.shapes.empty()) << c.name;
        // The head is drawn last, and its point 1 is the tip, which must sit exactly on the line's
        // final point.
        const auto& head = headed.shapes.back().points;
        ASSERT_EQ(head.size(), 4u) << c.name;
        EXPECT_EQ(head[1], c.points.back()) << c.name;
        // The head's last point is the body's end corner: its midpoint with the other
        // corner of the last quad is the body's end.
        const auto& quad = headed.shapes[headed.shapes.size() - 2].points;
        EXPECT_EQ((gfx::Point{(quad[0].x + quad[3].x) / 2, (quad[0].y + quad[3].y) / 2}), c.body) << c.name;
    }
}

TEST(ScreenWideLineTest, DegenerateInputDrawsNothing)
{
    // One recorder takes all four calls, so the single check at the end covers too few points, a
    // null array, zero width and a line of no length.
    PictureRecorder recorder;
    const gfx::Point one[1] = {{5, 5}};
    drawScreenWideLine(recorder, one, 1, screenLine(10, 2));
    drawScreenWideLine(recorder, nullptr, 4, screenLine(10, 2));
    const gfx::Point two[2] = {{5, 5}, {9, 9}};
    drawScreenWideLine(recorder, two, 2, screenLine(0, 0));
    const gfx::Point same[2] = {{5, 5}, {5, 5}};
    drawScreenWideLine(recorder, same, 2, screenLine(8, 0));
    EXPECT_TRUE(recorder.shapes.empty());
}

}  // namespace
}  // namespace render
