#include "gfx/Canvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brush_shape_test {

using gfx::Point;

struct Brush {
    std::vector<Point> points;
    int32_t stepFirst;
    int32_t stepLast;

    explicit Brush(const os::Canvas& canvas)
        : points(canvas.brushOffsets().begin(), canvas.brushOffsets().end())
        , stepFirst(canvas.brushStepFirst())
        , stepLast(canvas.brushStepLast())
    {
    }
    bool operator==(const Brush& other) const
    {
        return points == other.points && stepFirst == other.stepFirst && stepLast == other.stepLast;
    }
};

void shape(os::Canvas& canvas, bool oneSided, bool smooth)
{
    canvas.setLinePattern(oneSided ? 2 : 0, 0xFF000000, 0xFFFF, 16, oneSided ? 1 : 0);
    canvas.setSmoothing(smooth ? 1 : 0, 0, 0);
}

// A canvas keeps the brushes it built: a brush built again, after others of other sizes
// and shapes, has the points and corner steps of the same brush built on a fresh canvas,
// for every normal near the held range and beyond it, centred or on one side, smoothed or
// not.
TEST(BrushShapeTest, BrushBuiltAgainIsTheFreshOne)
{
    os::Canvas kept(os::format32, 8, 8);
    for (bool oneSided : {false, true}) {
        for (bool smooth : {false, true}) {
            shape(kept, oneSided, smooth);
            for (int32_t pass = 0; pass < 2; ++pass) {
                for (int32_t oy = -18; oy <= 18; ++oy) {
                    for (int32_t ox = -18; ox <= 18; ++ox) {
                        os::Canvas fresh(os::format32, 8, 8);
                        shape(fresh, oneSided, smooth);
                        fresh.buildBrush(ox, oy);
                        kept.buildBrush(ox, oy);
                        ASSERT_TRUE(Brush(kept) == Brush(fresh))
                            << "normal " << ox << "," << oy << " one-sided " << oneSided << " smooth " << smooth
                            << " pass " << pass;
                    }
                }
            }
        }
    }
}

// A held brush is only copied out when it is read: whatever was built or written since,
// a read gives the brush last made, with the corner steps as last set.
TEST(BrushShapeTest, BrushReadLateIsTheLastOneMade)
{
    const Point held1{3, 5}, held2{-7, 2}, traced{20, -9};
    auto fresh = [](Point normal) {
        os::Canvas canvas(os::format32, 8, 8);
        canvas.buildBrush(normal.x, normal.y);
        return Brush(canvas);
    };
    enum Last { build, replace, resetSteps };
    struct Case {
        const char* name;
        std::vector<Point> builds;
        Last last;
    };
    const Case cases[] = {
        {"held after held", {held1, held2}, build},
        {"traced after held", {held1, traced}, build},
        {"held after traced", {traced, held2}, build},
        {"held, then replaced", {held1}, replace},
        {"held, then steps reset", {held2}, resetSteps},
    };
    for (const Case& c : cases) {
        os::Canvas canvas(os::format32, 8, 8);
        // Every normal of the case once, read, so that the cache holds them.
        for (const Point& normal : {held1, held2, traced}) {
            canvas.buildBrush(normal.x, normal.y);
            (void)Brush(canvas);
        }
        for (const Point& normal : c.builds)
            canvas.buildBrush(normal.x, normal.y);
        Brush expected = fresh(c.builds.back());
        if (c.last == replace) {
            os::Vector<Point>& brush = canvas.brushToReplace();
            ASSERT_TRUE(brush.resize(2));
            brush[0] = Point{0, 1};
            brush[1] = Point{0, 2};
            expected.points = {Point{0, 1}, Point{0, 2}};
        } else if (c.last == resetSteps) {
            canvas.resetBrushSteps();
            expected.stepFirst = expected.stepLast = -1;
        }
        EXPECT_FALSE(canvas.brushIsEmpty()) << c.name;
        EXPECT_TRUE(Brush(canvas) == expected) << c.name;
    }
}

}  // namespace brush_shape_test
