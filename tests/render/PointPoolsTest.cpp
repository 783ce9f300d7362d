/*
 * Checks point ranges that refer to shared pools by index: shortening them at either end, reading
 * them through LineEnd, projecting them into the screen pool, giving points back and outliving a
 * move of the pool. Each test first makes its own pools, then fills the map or plane pool and sets
 * a range's start index and count to match the new run. A range finds its points by index, so it
 * stays usable when a later append moves the storage. The pools are declared ahead of the ranges,
 * which makes them the last to be destroyed.
 */
#include "render/painter/LineEnd.h"

#include "render/view/MapView.h"
#include "render/view/ProjectedGeometry.h"

#include <gtest/gtest.h>

#include <vector>

using gfx::MapPoint;
using gfx::Point;

namespace {

// The pools of the test's frame.
struct PoolsReset {
    PointPools pools;
};

// The pool is grown before data() is read, since growing may move the storage; the index that grow
// returns is where the new points begin. The range comes back as a bare pointer, so the caller has
// to hand it to a RefPtr.
StyledPolyline::PointRange* mapRange(PointPools& pools, const std::vector<MapPoint>& points)
{
    auto* range = new StyledPolyline::PointRange(pools);
    uint32_t index = pools.map.grow(uint32_t(points.size()));
    std::copy(points.begin(), points.end(), pools.map.data() + index);
    range->mapIndex = int32_t(index);
    range->count = uint32_t(points.size());
    return range;
}

// Same for the plane pool, where appendPlanePoints makes the room and reports the start through
// index. The pointer it returns is good until the pool next grows, so it is filled at once and the
// range keeps the index.
StyledPolyline::PointRange* planeRange(PointPools& pools, const std::vector<Point>& points)
{
    auto* range = new StyledPolyline::PointRange(pools);
    int32_t index = 0;
    Point* out = appendPlanePoints(pools, uint32_t(points.size()), index);
    std::copy(points.begin(), points.end(), out);
    range->planeIndex = index;
    range->count = uint32_t(points.size());
    return range;
}

}  // namespace

TEST(PointPoolsTest, ShortRangesAreNeverShortened)
{
    PoolsReset reset;
    PointPools& pools = reset.pools;
    // Two points are the least a line can have: both drops leave the count at 2 and the start at
    // (0, 0).
    os::RefPtr<StyledPolyline::PointRange> two(planeRange(pools, {{0, 0}, {5, 5}}));
    two->dropFirstPoint();
    two->dropLastPoint();
    EXPECT_EQ(two->count, 2u);
    EXPECT_EQ(two->pointAt(0), (Point{0, 0}));
}

TEST(PointPoolsTest, ShorteningKeepsTheEndHeights)
{
    PoolsReset reset;
    PointPools& pools = reset.pools;
    // The heights at the two ends belong to the ends, not to the points. Dropping the first point
    // makes (10, 0) the start, but it takes over height 500 in place of its own 300; dropping the
    // last gives (20, 0) the height 0 instead of 100.
    os::RefPtr<StyledPolyline::PointRange> ramp(mapRange(pools, {{0, 0, 500}, {10, 0, 300}, {20, 0, 100}, {30, 0, 0}}));
    EXPECT_FALSE(ramp->isFlat());
    ramp->dropFirstPoint();
    EXPECT_EQ(ramp->count, 3u);
    EXPECT_EQ(ramp->pointAt(0), (Point{10, 0}));
    EXPECT_EQ(ramp->zAt(0), 500);
    ramp->dropLastPoint();
    EXPECT_EQ(ramp->count, 2u);
    EXPECT_EQ(ramp->zAt(1), 0);
    EXPECT_EQ(ramp->pointFromEnd(0), (Point{20, 0}));
    // The end heights are both 0 here, and the 9 in between does not stop the range from counting
    // as flat.
    os::RefPtr<StyledPolyline::PointRange> flat(mapRange(pools, {{0, 0, 0}, {10, 0, 9}, {20, 0, 0}}));
    EXPECT_TRUE(flat->isFlat());
    // A range without points has nothing to move, so movePoint must leave it alone.
    os::RefPtr<StyledPolyline::PointRange> nothing(new StyledPolyline::PointRange(pools));
    nothing->movePoint(0, 1, 1);
    EXPECT_TRUE(nothing->isFlat());
}

TEST(PointPoolsTest, LineEndsLookFromEitherEnd)
{
    PoolsReset reset;
    PointPools& pools = reset.pools;
    os::RefPtr<StyledPolyline> line(new StyledPolyline);
    line->range = mapRange(pools, {{0, 0, 7}, {10, 0, 8}, {20, 0, 9}});
    // Both ends look at the same line; the reversed one counts its points from the last, so its
    // point 0 is (20, 0) and its height 9.
    render::LineEnd forward(line.get(), false), reversed(line.get(), true);
    EXPECT_EQ(forward.point(0), (Point{0, 0}));
    EXPECT_EQ(reversed.point(0), (Point{20, 0}));
    EXPECT_EQ(forward.endZ(), 7);
    EXPECT_EQ(reversed.endZ(), 9);
    // The move is a shift: (20, 0) plus (1, 2) gives (21, 2), written through to the line's own
    // range.
    reversed.moveEnd(1, 2);
    EXPECT_EQ(line->range->pointAt(2), (Point{21, 2}));
    // A made-up screen index stands for an earlier projection. Dropping an end must reset it to
    // -1, or the range would go on using screen points that no longer match its map points.
    line->range->screenIndex = 3;
    reversed.dropEnd();
    EXPECT_EQ(line->range->count, 2u);
    EXPECT_EQ(line->range->screenIndex, -1);
    // An end without a line answers with zeros, and dropping it does nothing.
    render::LineEnd none;
    EXPECT_EQ(none.point(0), (Point{0, 0}));
    EXPECT_EQ(none.endZ(), 0);
    none.dropEnd();
    os::Vector<render::LineEnd> ends;
    ends.push_back(forward);
    ends.push_back(reversed);
    // One reference from line, two from forward and reversed, two from their copies in the vector.
    // Emptying the vector must release its two again, which leaves three.
    EXPECT_EQ(line->useCount(), 5u);
    ends.resize(0);
    EXPECT_EQ(line->useCount(), 3u);
}

TEST(PointPoolsTest, ProjectionIsCachedForTheFrame)
{
    PoolsReset reset;
    PointPools& pools = reset.pools;
    MapView view;
    view.setScreenSize({480, 800}, true);
    os::RefPtr<StyledPolyline::PointRange> range(planeRange(pools, {{0, 0}, {100000, 0}, {100000, 100000}}));
    EXPECT_EQ(projectClipped(*range, view), 3u);
    uint32_t poolSize = pools.screen.size();
    EXPECT_EQ(poolSize, 3u);
    // The second call finds the stored projection: same count, and the screen pool has not grown.
    EXPECT_EQ(projectClipped(*range, view), 3u);
    EXPECT_EQ(pools.screen.size(), poolSize);
    EXPECT_EQ(pools.screen[uint32_t(range->screenIndex) + 1], view.mapToScreen(Point{100000, 0}));
    // projectAll keeps repeats, so two equal points take two places in the screen pool, where
    // projectClipped would merge them.
    os::RefPtr<StyledPolyline::PointRange> all(mapRange(pools, {{0, 0, 0}, {0, 0, 0}}));
    projectAll(*all, view);
    EXPECT_EQ(all->screenCount, 2u);
    EXPECT_EQ(pools.screen.size(), poolSize + 2);
    os::RefPtr<StyledPolyline::PointRange> empty(new StyledPolyline::PointRange(pools));
    EXPECT_EQ(projectClipped(*empty, view), 0u);
}

TEST(PointPoolsTest, GivingBackPoints)
{
    PoolsReset reset;
    PointPools& pools = reset.pools;
    os::RefPtr<StyledPolyline::PointRange> range(planeRange(pools, {{0, 0}, {1, 1}, {2, 2}}));
    // The range's points are the last in the pool, so giving two back shrinks both the range and
    // the pool to 1.
    range->giveBackPlanePoints(2);
    EXPECT_EQ(range->count, 1u);
    EXPECT_EQ(pools.plane.size(), 1u);
    // Asking for more than the range holds stops at 0 and does not wrap the unsigned count.
    range->giveBackPlanePoints(5);
    EXPECT_EQ(range->count, 0u);
    os::RefPtr<StyledPolyline::PointRange> mapped(mapRange(pools, {{0, 0, 0}, {1, 1, 1}}));
    mapped->giveBackMapPoints(1);
    EXPECT_EQ(pools.map.size(), 1u);
    pools.clear();
    EXPECT_EQ(pools.plane.size() + pools.map.size() + pools.screen.size(), 0u);
    StyledPolyline fresh;
    EXPECT_EQ(fresh.objectType, 65535);
    EXPECT_EQ(fresh.styleByte, 255);
}

TEST(PointPoolsTest, CopiedLinePointsSurviveThePoolsGrowth)
{
    // Lines of one to 40 points, enough to move the plane pool several times: each line's
    // range keeps its own copies wherever the pool has gone, and grows the pool as the
    // pool's own appends grow it.
    PoolsReset reset;
    PointPools& pools = reset.pools;
    // Receives the same appends as the plane pool and serves as the measure for its capacity after
    // each one.
    os::Vector<Point> grownByAppend;
    std::vector<os::RefPtr<StyledPolyline>> lines;
    std::vector<std::vector<Point>> sources;
    for (uint32_t n = 1; n <= 40; ++n) {
        std::vector<Point> points;
        for (uint32_t i = 0; i < n; ++i)
            points.push_back({int32_t(n * 1000 + i), -int32_t(i)});
        os::RefPtr<StyledPolyline> line(new (pools) StyledPolyline);
        // The pool's size before the append is the new line's start index; for n = 3 that is 1 + 2
        // = 3.
        const uint32_t before = pools.plane.size();
        ASSERT_TRUE(line->appendPlanePoints(pools, points.data(), n));
        ASSERT_TRUE(grownByAppend.append(points.data(), n));
        EXPECT_EQ(pools.plane.capacity(), grownByAppend.capacity()) << n;
        ASSERT_TRUE(line->range);
        EXPECT_EQ(line->range->planeIndex, int32_t(before));
        EXPECT_EQ(line->range->mapIndex, -1);
        EXPECT_EQ(line->range->count, n);
        lines.push_back(line);
        sources.push_back(points);
    }
    EXPECT_EQ(pools.plane.size(), 40u * 41u / 2u);
    // Read back after the last growth, so the early lines are checked against storage that has
    // moved since they were written.
    for (size_t k = 0; k < lines.size(); ++k)
        for (uint32_t i = 0; i < lines[k]->range->count; ++i)
            ASSERT_EQ(lines[k]->range->pointAt(i), sources[k][i]) << k << " " << i;
    // No points: an empty range at the pool's end, the pool unchanged.
    os::RefPtr<StyledPolyline> empty(new (pools) StyledPolyline);
    // A null source is accepted when the count is 0.
    EXPECT_TRUE(empty->appendPlanePoints(pools, nullptr, 0));
    ASSERT_TRUE(empty->range);
    EXPECT_EQ(empty->range->count, 0u);
    EXPECT_EQ(pools.plane.size(), 40u * 41u / 2u);
}
