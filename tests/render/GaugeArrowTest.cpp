/*
 * Checks arrow and pointer drawing by reading the points themselves rather than comparing images.
 * The points come straight from the building functions or from a PictureRecorder, which is drawn
 * on like a canvas and keeps the shapes; the last test renders a picture from a key and counts its
 * pixels. The current skin style, the manoeuvre painter and the junction smoothing are reached
 * through free or static functions, so they are shared with other tests in the process, and a test
 * that depends on one sets it first.
 */
#include "gfx/Canvas.h"
#include "render/pictures/GaugeArrows.h"
#include "render/pictures/ManoeuvrePictures.h"
#include "skin/SkinStyle.h"
#include "skin/images/GeneratedPictures.h"
#include "skin/images/ImageKey.h"
#include "tests/render/PictureRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace render {
namespace {

std::vector<gfx::Point> turnArrowFor(float degrees)
{
    // The builder writes through a bare pointer, so the vector must have its full size beforehand,
    // and the count must come back equal to that size.
    std::vector<gfx::Point> points(turnArrowPoints);
    int32_t n = 0;
    buildTurnArrow(points.data(), n, degrees * picturePi / 180);
    EXPECT_EQ(n, turnArrowPoints);
    return points;
}

gfx::Point headTip(const std::vector<gfx::Point>& arrow)
{
    // The head's five points follow the 33 of the stem foot and the outer arc; the tip is
    // the third.
    return arrow[33 + 2];
}

TEST(GaugeArrowTest, TurnArrowsBendByTheAngleAndMirrorToTheLeft)
{
    const std::vector<gfx::Point> straight = turnArrowFor(0);
    // The outline runs foot, outer arc (1 to 32), head (33 to 37), inner arc (38 to 69). With no
    // turn each arc shrinks to one point, -650 and -350, which leaves a stem 300 wide around the
    // tip's x of -500.
    for (int32_t i = 1; i <= 32; ++i)
        EXPECT_EQ(straight[size_t(i)], (gfx::Point{-650, 0})) << i;
    for (int32_t i = 38; i <= 69; ++i)
        EXPECT_EQ(straight[size_t(i)], (gfx::Point{-350, 0})) << i;
    EXPECT_EQ(headTip(straight), (gfx::Point{-500, -875}));

    const std::vector<gfx::Point> right = turnArrowFor(90), left = turnArrowFor(-90);
    // Mirroring negates x and keeps the index, so the two arrows can be compared pair by pair.
    for (size_t i = 0; i < right.size(); ++i)
        EXPECT_EQ(left[i], (gfx::Point{-right[i].x, right[i].y})) << i;
    // A quarter turn ends pointing right.
    EXPECT_GT(headTip(right).x, right[34].x);

    // A turn back comes down on the right of the stem, or on the left when mirrored.
    const gfx::Point back = headTip(turnArrowFor(180)), backLeft = headTip(turnArrowFor(-180));
    EXPECT_EQ(back.x, 500);
    EXPECT_GT(back.y, 600);
    EXPECT_EQ(backLeft.x, -500);
}

TEST(GaugeArrowTest, PointersGrowWithPercentAndTurnWithTheBearing)
{
    gfx::Point bare[pointerPoints], full[pointerPoints];
    // The length goes in as 350 plus a share for the percentage: plus 0 leaves point 1 at x 0,
    // while plus 350 moves it to 350 and the tip, point 3, to 700.
    buildPointer(bare, 0, 0, 0, 350 + 0, 150, 350);
    buildPointer(full, 0, 0, 0, 350 + 350, 150, 350);
    EXPECT_EQ(bare[1].x, 0);
    EXPECT_EQ(full[1].x, 350);
    EXPECT_EQ(full[3], (gfx::Point{700, 0}));

    struct Case {
        float bearing;
        gfx::Point tipSide;
    };
    // The box is half open, so its last pixel is 100: bearing 0 puts the tip at y 0, 90 at x 100
    // and 180 at y 100, with y growing downwards.
    for (const Case& c : {Case{0, {0, -1}}, Case{90, {1, 0}}, Case{180, {0, 1}}}) {
        PictureRecorder recorder;
        drawDirectionPointer(recorder, {0, 0, 101, 101}, c.bearing, 0);
        ASSERT_FALSE(recorder.shapes.empty());
        const gfx::Point tip = recorder.shapes[0].points[3];
        // The fitted shape's tip lies at the side of the box it points to.
        if (c.tipSide.y < 0) {
            EXPECT_EQ(tip.y, 0) << c.bearing;
        }
        if (c.tipSide.y > 0) {
            EXPECT_EQ(tip.y, 100) << c.bearing;
        }
        if (c.tipSide.x > 0) {
            EXPECT_EQ(tip.x, 100) << c.bearing;
        }
    }
    PictureRecorder zero, hundred;
    drawScaledPointer(zero, {0, 0, 101, 101}, 0, 0, 0xFF000000u, 0xFFFFFFFFu);
    drawScaledPointer(hundred, {0, 0, 101, 101}, 0, 100, 0xFF000000u, 0xFFFFFFFFu);
    ASSERT_FALSE(zero.shapes.empty());
    ASSERT_FALSE(hundred.shapes.empty());
    // A bare head: the shaft's ends coincide with the head's base.
    EXPECT_EQ(zero.shapes[0].points[0].y, zero.shapes[0].points[1].y);
    EXPECT_LT(hundred.shapes[0].points[1].y, hundred.shapes[0].points[0].y);
}

TEST(GaugeArrowTest, ClassesAndColourVariants)
{
    // The current style is dropped first, so that nothing drawn here depends on one left by an
    // earlier test.
    SkinStyle::releaseCurrent();
    struct Case {
        int32_t turnClass;
        size_t shapes;
    };
    // Class 7: the disc with its outline, the head again, its outline and the hole with its
    // outline; other classes the arrow and its outline; unknown classes nothing.
    for (const Case& c : {Case{0, 2}, Case{4, 2}, Case{7, 6}, Case{10, 2}, Case{11, 0}, Case{-1, 0}}) {
        PictureRecorder recorder;
        drawManoeuvreGaugeArrow(recorder, {0, 0, 80, 80}, 45, c.turnClass, 0, 0xFF102030u);
        EXPECT_EQ(recorder.shapes.size(), c.shapes) << c.turnClass;
    }
    // An unknown colour variant still draws the arrow and its outline, in white and black, where
    // an unknown class draws nothing.
    PictureRecorder unknown;
    drawTurnArrowDegrees(unknown, {0, 0, 80, 80}, 30, 3);
    ASSERT_EQ(unknown.shapes.size(), 2u);
    EXPECT_EQ(unknown.shapes[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(unknown.shapes[1].colour, 0xFF000000u);

    // Points on one level line have no height to scale by, so the fit is refused and must leave
    // them as they were.
    gfx::Point flat[3] = {{0, 5}, {10, 5}, {20, 5}};
    EXPECT_FALSE(fitPointsToRect(flat, 3, {0, 0, 50, 50}));
    EXPECT_EQ(flat[2], (gfx::Point{20, 5}));
}

TEST(GaugeArrowTest, ExtremeAnglesAndTinyBoxesStayInTheBox)
{
    os::Canvas canvas(os::format32, 40, 40);
    // These angles lie far beyond a full turn, and float(INT32_MAX) rounds up to 2147483648, which
    // no longer fits an int32_t.
    for (float degrees : {float(INT32_MAX), float(INT32_MIN), 1e30f, -0.0f}) {
        for (int32_t turnClass : {3, 7}) {
            PictureRecorder recorder;
            drawManoeuvreGaugeArrow(recorder, {5, 5, 35, 35}, degrees, turnClass, 1, 0);
            for (const auto& s : recorder.shapes)
                for (const gfx::Point& p : s.points) {
                    EXPECT_GE(p.x, 5) << degrees;
                    EXPECT_LE(p.x, 34) << degrees;
                }
            // In a box of one pixel there is nothing to measure; the call just has to return.
            drawManoeuvreGaugeArrow(canvas, {0, 0, 1, 1}, degrees, turnClass, 2, 0);
        }
    }
}

TEST(GaugeArrowTest, JunctionKeysRenderThroughTheManoeuvrePictures)
{
    installManoeuvrePictures();
    ImageKey key;
    ImageKey::initJunction(key, ImageSize{64, 64}, 90, 4, 0, 0xFFFFFF2Du, 0xFF808080u, 0xFFF0F0F0u, 0xFF2060E0u,
                           0xFF000000u);
    // Smoothing blends the colours along edges, and the counts below match exact colours, so it is
    // off before the picture is rendered.
    setJunctionSmoothing(false, 0);
    ImageRef picture = JunctionRenderer().render(key);
    ASSERT_TRUE(picture);
    const os::Canvas& canvas = picture->canvas;
    int32_t arrow = 0, road = 0;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x) {
            arrow += canvas.row(y)[x] == 0xFF2060E0u;
            road += canvas.row(y)[x] == 0xFF808080u;
        }
    EXPECT_GT(arrow, 200);
    EXPECT_GT(road, 20);
    // Neither setting belongs to an object of this test, so both would carry over into later ones.
    setManoeuvrePainter(nullptr);
    setJunctionSmoothing(true, 5);
}

}  // namespace
}  // namespace render
