/*
 * Pins the answers a map gives to road graph calls when its class adds nothing but stub overrides
 * to PlainMap. One such map is built in an inner scope and asked each question in turn, and the
 * number of live maps is compared before, during and after that scope. Output arguments with a
 * checked result start at other values, so a call that leaves them untouched fails the test.
 */
#include "map/qtx/PlainMap.h"

#include "map/MapPainter.h"
#include "map/RoadGraphTypes.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

namespace {

// A plain map kind with nothing of its own beyond the required operations.
class BarePlainMap : public PlainMap {
public:
    explicit BarePlainMap(const MapLocation& location)
        : PlainMap(location)
    {
    }
    bool open(uint32_t) override { return true; }
    bool loadSections(uint32_t) override { return true; }
    void drawPass(MapPainter&, OnlineDataLayer*, uint32_t) override {}
    int32_t objectLabel(uint32_t, uint32_t, uint16_t, uint32_t, char16_t*, LabelResult&, LabelContext*) override
    {
        return 0;
    }
    void dataDate(uint16_t& year, uint8_t& month, uint8_t& day) override
    {
        year = 0;
        month = 0;
        day = 0;
    }
    bool drawsAsOnePass() override { return true; }
    bool drawBackground(MapPainter&, const CoverageRaster&, uint32_t) override { return false; }
};

TEST(PlainMapTest, RoadGraphOperationsAnswerThatThereIsNoRoadGraph)
{
    // Taken as a baseline, so the test doesn't depend on the count being zero when it starts.
    const int32_t liveBefore = Map::liveCount();
    {
        BarePlainMap map(MapLocation(u"plain", 0, nullptr));
        EXPECT_EQ(Map::liveCount(), liveBefore + 1);
        uint8_t data[4] = {};
        os::MemoryInputStream stream(data, sizeof data);
        EXPECT_EQ(map.readRoute(stream), nullptr);
        EXPECT_FALSE(map.isRoutable());
        // The request is answered with true, yet the next check shows that the map still doesn't
        // report a secondary graph in use.
        EXPECT_TRUE(map.useSecondaryGraph(true));
        EXPECT_FALSE(map.usesSecondaryGraph());
        EXPECT_EQ(map.roadNodeCount(), 0u);
        EXPECT_EQ(map.maxNodeLinks(), 0u);
        EXPECT_EQ(map.roadGraphSize(), 0u);
        EXPECT_EQ(map.maxNodeTransitions(), 0u);
        EXPECT_EQ(map.roadCoordinateBits(), 31u);
        EXPECT_EQ(map.appendLayerValue(9), 0u);
        EXPECT_EQ(map.roadRecordValue(3), 0);
        EXPECT_FALSE(map.trafficSide());
        gfx::Point point{5, 6};
        map.roadNodePoint(1, point);
        EXPECT_EQ(point, (gfx::Point{0, 0}));
        EXPECT_EQ(map.nextBorderNode(0xFFFFFFFF, point), 0xFFFFFFFFu);
        RoadNodeHeader header;
        // Both fields start away from the expected 0 and -1: returning 0 links isn't enough, the
        // header has to be reset too.
        header.border = 7;
        header.transitionSet = 4;
        RoadLink link;
        EXPECT_EQ(map.roadElementLinks(0, 0, &header, &link, nullptr), 0u);
        EXPECT_EQ(header.border, 0u);
        EXPECT_EQ(header.transitionSet, -1);
        RoadElement element;
        EXPECT_FALSE(map.loadRoadElement(0, element, 0xFFFFFFFF));
        uint8_t a = 1, b = 2;
        map.linkPairInfo(0, 1, a, b);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 0);
        const TrafficOptions options;
        EXPECT_TRUE(map.createRouteSearch(0, &options, nullptr, nullptr, {}).empty());
        EXPECT_EQ(map.calculateRoute(nullptr, nullptr, &options, nullptr, nullptr), nullptr);
    }
    // The map went out of scope above, so its destructor must have taken back the one it added.
    EXPECT_EQ(Map::liveCount(), liveBefore);
}

}
