/*
 * Builds route paths over the square network and checks the steps they consist of. A path turns a
 * request and a list of directed elements into linked steps closed by a sentinel, and cuts the
 * first and last to the requested points. Its cursor then walks the steps, replacing a compound by
 * its halves when the level asks for more detail. Step records can be dropped under low memory and
 * must come back unchanged on the next walk. The last test checks which bytes of a raw request
 * block a reset touches.
 */
#include "LayerNetworkFixture.h"

#include "map/layered/LayeredRoutePath.h"
#include "os/core/MemoryManager.h"

#include <gtest/gtest.h>

namespace layertest {

namespace {

// Drops the heights, so the result compares with plain points.
std::vector<gfx::Point> flat(const os::Vector<gfx::MapPoint>& points)
{
    std::vector<gfx::Point> out;
    for (const gfx::MapPoint& p : points)
        out.push_back(p.point());
    return out;
}

// Takes stored units and gives a point at height 0.
gfx::MapPoint at(int32_t x, int32_t y)
{
    return {x << 7, y << 7, 0};
}

// Each ref is the forward flag followed by the element index, so {1, 2} is e2 in its stored
// direction.
os::Vector<LayerElementRef> refsOf(std::initializer_list<LayerElementRef> list)
{
    os::Vector<LayerElementRef> refs;
    for (const LayerElementRef& r : list)
        refs.push_back(r);
    return refs;
}

// e2 runs 1100/2000 -> 1070/2005 -> 1030/2000 -> 1000/2000.
constexpr gfx::Point e2Points[] = {{1100 << 7, 2000 << 7}, {1070 << 7, 2005 << 7}, {1030 << 7, 2000 << 7},
    {1000 << 7, 2000 << 7}};

}

TEST(LayeredRoutePathTest, RouteOnOneElementRunsBetweenTheExactEnds)
{
    LayerFixture f(squareScene(20));
    RouteRequest request;
    // The third value is the segment the point lies on. The start is on segment 0 and the end on
    // segment 2, so points 1 and 2 of e2 remain between them, and the length is 700 - 100 = 600.
    request.start = {2, -1, 0, at(1090, 2001), 100, 1000, 1};
    request.end = {2, -1, 2, at(1010, 2000), 700, 1000, 1};
    LayeredRoutePath path(*f.layer, request, refsOf({{1, 2}}));
    ASSERT_EQ(path.stepCount(), 1u);
    RouteStep* step = path.first();
    EXPECT_EQ(flat(step->points()), (std::vector<gfx::Point>{request.start.point.point(), e2Points[1], e2Points[2],
                                        request.end.point.point()}));
    EXPECT_EQ(step->record().length, 600u);
    // The list closes on the sentinel in both directions, which is how the last step is reached.
    EXPECT_EQ(step->next, path.sentinel());
    EXPECT_EQ(path.sentinel()->prev, step);
}

TEST(LayeredRoutePathTest, EndsAreTrimmedInPlaceOrGetNewSteps)
{
    LayerFixture f(squareScene(20));
    struct Case {
        const char* name;
        uint32_t startElement;
        uint32_t steps;
    };
    // The route e2 (1 -> 0), then e0 (0 -> 3).
    const Case cases[] = {
        {"start on the first step", 2, 2},
        {"start on another element", 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteRequest request;
        request.start = {c.startElement, 0, 1, at(1050, 2003), 300, 1000, 1};
        request.end = {0, 0, 0, at(1000, 2040), 200, 700, 1};
        LayeredRoutePath path(*f.layer, request, refsOf({{1, 2}, {1, 0}}));
        // A start on e2 shortens the first step. Element 5 is not on the route, so a step for it
        // goes in front and the count rises to 3.
        ASSERT_EQ(path.stepCount(), c.steps);
        RouteStep* first = path.first();
        EXPECT_EQ(first->element, c.startElement);
        // For e2, 1000 - 300 = 700 is left. Element 5 is entered at 300 of its 300, so its step
        // stays in the list with length 0.
        EXPECT_EQ(first->record().length, (c.startElement == 2 ? 1000u : 300u) - 300u);
        if (c.startElement == 2) {
            EXPECT_EQ(flat(first->points()),
                (std::vector<gfx::Point>{request.start.point.point(), e2Points[2], e2Points[3]}));
        }
        RouteStep* last = path.sentinel()->prev;
        EXPECT_EQ(last->element, 0u);
        // The end lies 200 along e0, so only the part before it counts.
        EXPECT_EQ(last->record().length, 200u);
        EXPECT_EQ(flat(last->points()),
            (std::vector<gfx::Point>{{1000 << 7, 2000 << 7}, request.end.point.point()}));
    }
}

TEST(LayeredRoutePathTest, CursorExpandsCompoundsOnDemand)
{
    LayerFixture f(squareScene(20));
    RouteRequest request;
    // Offsets beyond the lengths: the ends are not trimmed.
    request.start = {1, 0, 0, at(0, 0), 0xFFFFFFFF, 0, 1};
    request.end = {4, 0, 0, at(0, 0), 0xFFFFFFFF, 0, 1};
    LayeredRoutePath path(*f.layer, request, refsOf({{1, 1}, {1, 4}}));
    ASSERT_EQ(path.stepCount(), 2u);
    RouteCursor& cursor = path.cursor();
    // The path's own cursor counts as one use.
    EXPECT_EQ(path.useCount(), 1u);
    EXPECT_EQ(cursor.step()->element, 1u);
    // The compound's precision is 20: a level of 24 needs its halves.
    cursor.setLevel(24, false);
    EXPECT_EQ(cursor.step()->element, 2u);
    // The compound runs 0 to 2 but e2 is stored 1 to 0, so the first half is taken against its
    // direction.
    EXPECT_EQ(cursor.step()->forward, 0);
    EXPECT_EQ(cursor.step()->parent, path.first());
    cursor.next();
    EXPECT_EQ(cursor.step()->element, 3u);
    cursor.next();
    // Past the second half, the cursor leaves the compound for the step after it.
    EXPECT_EQ(cursor.step()->element, 4u);
    // A plain step has no halves.
    EXPECT_EQ(cursor.step()->half(0), nullptr);
    cursor.next();
    EXPECT_EQ(cursor.step(), path.sentinel());
    EXPECT_FALSE(cursor.needsDetail());
    cursor.prev();
    cursor.prev();
    // Entered from behind, the compound opens at its second half.
    EXPECT_EQ(cursor.step()->element, 3u);

    // Low memory with only the path's own cursor: the steps away from the cursor go, and
    // the path still walks and expands.
    RouteStep* compound = path.first();
    RouteStep* plain = compound->next;
    {
        RouteCursor extra = cursor;
        EXPECT_EQ(path.useCount(), 2u);
        // A second cursor may stand on any step, so nothing is released while it lives.
        path.releaseMemory(1);
        EXPECT_TRUE(plain->holdsRecord());
    }
    EXPECT_EQ(path.useCount(), 1u);
    // At level 0 the compound is one step again.
    cursor.setLevel(0, false);
    cursor.next();
    cursor.prev();
    EXPECT_EQ(cursor.step(), compound);
    // Moves off the compound, so that its record is one that can go.
    cursor.next();
    os::MemoryManager::instance().releaseMemory(1);
    // The step itself stays in the list and its pointer remains valid; its record is what goes,
    // and the expansion below loads it again.
    EXPECT_FALSE(compound->holdsRecord());
    EXPECT_EQ(cursor.step(), plain);
    cursor.prev();
    cursor.setLevel(24, false);
    EXPECT_EQ(cursor.step()->element, 2u);
    cursor.next();
    EXPECT_EQ(cursor.step()->element, 3u);
}

TEST(LayeredRoutePathTest, RequestBlockReset)
{
    uint8_t block[272];
    // A filler other than 0 and 1 shows which bytes the reset left alone.
    std::fill(std::begin(block), std::end(block), 0xAB);
    resetRouteRequest(block);
    // Each part covers 44 bytes: 32 zeros, two little-endian 16-bit ones and 8 zeros. They span 48
    // to 91 and 216 to 259, and the bytes just outside, 47, 92, 215 and 260, must keep the filler.
    for (uint32_t base : {48u, 216u}) {
        for (uint32_t i = base; i < base + 32; ++i)
            EXPECT_EQ(block[i], 0) << i;
        EXPECT_EQ(block[base + 32] | block[base + 33] << 8, 1);
        EXPECT_EQ(block[base + 34] | block[base + 35] << 8, 1);
        for (uint32_t i = base + 36; i < base + 44; ++i)
            EXPECT_EQ(block[i], 0) << i;
    }
    EXPECT_EQ(block[47], 0xAB);
    EXPECT_EQ(block[92], 0xAB);
    EXPECT_EQ(block[215], 0xAB);
    EXPECT_EQ(block[260], 0xAB);
}

}
