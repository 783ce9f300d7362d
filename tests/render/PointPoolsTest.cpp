#include "render/painter/PointPools.h"

#include "render/view/MapView.h"
#include "render/view/ProjectedGeometry.h"

#include <gtest/gtest.h>

#include <vector>

using gfx::MapPoint;
using gfx::Point;

namespace {

struct PoolsReset {
    PoolsReset() { clearPointPools(); }
    ~PoolsReset() { clearPointPools(); }
};

render::StyledPolyline::PointRange* mapRange(const std::vector<MapPoint>& points)
{
    auto* range = new render::StyledPolyline::PointRange;
    uint32_t index = mapPointPool.grow(uint32_t(points.size()));
    std::copy(points.begin(), points.end(), mapPointPool.data() + index);
    range->mapIndex = int32_t(index);
    range->count = uint32_t(points.size());
    return range;
}

render::StyledPolyline::PointRange* planeRange(const std::vector<Point>& points)
{
    auto* range = new render::StyledPolyline::PointRange;
    int32_t index = 0;
    Point* out = appendPlanePoints(uint32_t(points.size()), index);
    std::copy(points.begin(), points.end(), out);
    range->planeIndex = index;
    range->count = uint32_t(points.size());
    return range;
}

}  // namespace

TEST(PointPoolsTest, ShortRangesAreNeverShortened)
{
    PoolsReset reset;
    os::RefPtr<render::StyledPolyline::PointRange> two(planeRange({{0, 0}, {5, 5}}));
    two->dropFirstPoint();
    two->dropLastPoint();
    EXPECT_EQ(two->count, 2u);
    EXPECT_EQ(two->pointAt(0), (Point{0, 0}));
}

TEST(PointPoolsTest, ShorteningKeepsTheEndHeights)
{
    PoolsReset reset;
    os::RefPtr<render::StyledPolyline::PointRange> ramp(mapRange({{0, 0, 500}, {10, 0, 300}, {20, 0, 100}, {30, 0, 0}}));
    EXPECT_FALSE(ramp->isFlat());
    ramp->dropFirstPoint();
    EXPECT_EQ(ramp->count, 3u);
    EXPECT_EQ(ramp->pointAt(0), (Point{10, 0}));
    EXPECT_EQ(ramp->zAt(0), 500);
    ramp->dropLastPoint();
    EXPECT_EQ(ramp->count, 2u);
    EXPECT_EQ(ramp->zAt(1), 0);
    EXPECT_EQ(ramp->pointFromEnd(0), (Point{20, 0}));
    os::RefPtr<render::StyledPolyline::PointRange> flat(mapRange({{0, 0, 0}, {10, 0, 9}, {20, 0, 0}}));
    EXPECT_TRUE(flat->isFlat());
    os::RefPtr<render::StyledPolyline::PointRange> nothing(new render::StyledPolyline::PointRange);
    nothing->movePoint(0, 1, 1);
    EXPECT_TRUE(nothing->isFlat());
}

TEST(PointPoolsTest, LineEndsLookFromEitherEnd)
{
    PoolsReset reset;
    os::RefPtr<render::StyledPolyline> line(new render::StyledPolyline);
    line->range = mapRange({{0, 0, 7}, {10, 0, 8}, {20, 0, 9}});
    render::LineEnd forward(line.get(), false), reversed(line.get(), true);
    EXPECT_EQ(forward.point(0), (Point{0, 0}));
    EXPECT_EQ(reversed.point(0), (Point{20, 0}));
    EXPECT_EQ(forward.endZ(), 7);
    EXPECT_EQ(reversed.endZ(), 9);
    reversed.moveEnd(1, 2);
    EXPECT_EQ(line->range->pointAt(2), (Point{21, 2}));
    line->range->screenIndex = 3;
    reversed.dropEnd();
    EXPECT_EQ(line->range->count, 2u);
    EXPECT_EQ(line->range->screenIndex, -1);
    render::LineEnd none;
    EXPECT_EQ(none.point(0), (Point{0, 0}));
    EXPECT_EQ(none.endZ(), 0);
    none.dropEnd();
    os::Vector<render::LineEnd> ends;
    ends.push_back(forward);
    ends.push_back(reversed);
    EXPECT_EQ(line->useCount(), 5u);
    ends.resize(0);
    EXPECT_EQ(line->useCount(), 3u);
}

TEST(PointPoolsTest, ProjectionIsCachedForTheFrame)
{
    PoolsReset reset;
    MapView view;
    view.setScreenSize({480, 800}, true);
    os::RefPtr<render::StyledPolyline::PointRange> range(planeRange({{0, 0}, {100000, 0}, {100000, 100000}}));
    EXPECT_EQ(range->projectClipped(view), 3u);
    uint32_t poolSize = screenPointPool.size();
    EXPECT_EQ(poolSize, 3u);
    EXPECT_EQ(range->projectClipped(view), 3u);
    EXPECT_EQ(screenPointPool.size(), poolSize);
    EXPECT_EQ(screenPointPool[uint32_t(range->screenIndex) + 1], view.mapToScreen(Point{100000, 0}));
    os::RefPtr<render::StyledPolyline::PointRange> all(mapRange({{0, 0, 0}, {0, 0, 0}}));
    all->projectAll(view);
    EXPECT_EQ(all->screenCount, 2u);
    EXPECT_EQ(screenPointPool.size(), poolSize + 2);
    os::RefPtr<render::StyledPolyline::PointRange> empty(new render::StyledPolyline::PointRange);
    EXPECT_EQ(empty->projectClipped(view), 0u);
}

TEST(PointPoolsTest, GivingBackPoints)
{
    PoolsReset reset;
    os::RefPtr<render::StyledPolyline::PointRange> range(planeRange({{0, 0}, {1, 1}, {2, 2}}));
    range->giveBackPlanePoints(2);
    EXPECT_EQ(range->count, 1u);
    EXPECT_EQ(planePointPool.size(), 1u);
    range->giveBackPlanePoints(5);
    EXPECT_EQ(range->count, 0u);
    os::RefPtr<render::StyledPolyline::PointRange> mapped(mapRange({{0, 0, 0}, {1, 1, 1}}));
    mapped->giveBackMapPoints(1);
    EXPECT_EQ(mapPointPool.size(), 1u);
    clearPointPools();
    EXPECT_EQ(planePointPool.size() + mapPointPool.size() + screenPointPool.size(), 0u);
    render::StyledPolyline fresh;
    EXPECT_EQ(fresh.objectType, 65535);
    EXPECT_EQ(fresh.styleByte, 255);
}
