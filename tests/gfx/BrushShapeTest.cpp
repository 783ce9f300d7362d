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

}  // namespace brush_shape_test
