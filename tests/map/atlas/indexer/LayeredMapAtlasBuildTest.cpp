#include "../AtlasFixture.h"
#include "map/MapFolderScan.h"
#include "map/RoadElement.h"
#include "map/RoadGraphTypes.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/sys/Progress.h"

#include "LayeredMapFile.h"
#include "OsmScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// A layered map written from OSM streets with lane tags goes through the atlas build the
// program runs on its map folder: the index lists it with its own rectangle, and the atlas's
// road look-ups reach its roads.
namespace layeredmapatlasbuild {

using atlastest::AtlasFolder;

// 400 m of one-way approach from the south onto a junction with roads west, north and east.
const char* const laneStreets = R"(<?xml version="1.0"?>
<osm version="0.6">
  <node id="1" lat="52.49640" lon="13.40000"/>
  <node id="2" lat="52.50000" lon="13.40000"/>
  <node id="3" lat="52.50000" lon="13.39705"/>
  <node id="4" lat="52.50180" lon="13.40000"/>
  <node id="5" lat="52.50000" lon="13.40295"/>
  <way id="10"><nd ref="1"/><nd ref="2"/>
    <tag k="highway" v="primary"/><tag k="oneway" v="yes"/><tag k="name" v="Approach"/>
    <tag k="lanes" v="3"/><tag k="turn:lanes" v="left;through|through|right"/></way>
  <way id="11"><nd ref="2"/><nd ref="3"/><tag k="highway" v="residential"/><tag k="oneway" v="yes"/></way>
  <way id="12"><nd ref="2"/><nd ref="4"/>
    <tag k="highway" v="primary"/><tag k="oneway" v="yes"/><tag k="lanes" v="2"/></way>
  <way id="13"><nd ref="2"/><nd ref="5"/><tag k="highway" v="residential"/><tag k="oneway" v="yes"/></way>
</osm>
)";

int32_t buildIndex(const AtlasFolder& folder, std::vector<os::String>& rejected)
{
    MapFolderScan scan{os::Path(folder.devicePath("x")).parentPath()};
    os::Progress progress(os::String(), os::String(), 0, 100);
    return createAtlas(scan, progress, &rejected, false);
}

TEST(LayeredMapAtlasBuildTest, TheIndexListsTheLayeredMapAndTheAtlasFindsItsRoads)
{
    AtlasFolder folder("layeredbuild");
    folder.writeFile("Lanes.qm2", mapwriter::buildLayeredMapFile(mapwriter::osmLaneMapScene(laneStreets)).bytes);

    // The map on its own: its rectangle and the approach, element 0, from the south.
    std::unique_ptr<Map> single = folder.open("Lanes.qm2");
    ASSERT_TRUE(single && single->isRoutable());
    const gfx::Rect own = single->rect();
    RoadElement approach;
    ASSERT_TRUE(single->loadRoadElement(0, approach, RoadElement::partGeometry));
    ASSERT_EQ(approach.points.size(), 2u);
    const gfx::Point a = approach.points[0], b = approach.points[1];
    // The map's rectangle is the nodes' bounds: the approach's south end and the junction's
    // western and eastern arms lie on its edges.
    EXPECT_EQ(own.minY, a.y);
    EXPECT_GT(own.minX, 0);
    EXPECT_LT(own.minX, a.x);
    EXPECT_GT(own.maxX, a.x);
    EXPECT_GT(own.maxY, b.y);
    single.reset();

    std::vector<os::String> rejected;
    ASSERT_EQ(buildIndex(folder, rejected), 1);
    EXPECT_TRUE(rejected.empty());
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    ASSERT_EQ(atlas->mapCount(), 1u);
    const IndexMapEntry* entry = atlas->entry(0);
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->u8(IndexMapEntry::flags) & IndexMapEntry::flagRoutingMap, 0);
    EXPECT_EQ(int32_t(entry->u32(IndexMapEntry::minX)), own.minX * 2);
    EXPECT_EQ(int32_t(entry->u32(IndexMapEntry::minY)), own.minY * 2);
    EXPECT_EQ(int32_t(entry->u32(IndexMapEntry::maxX)), own.maxX * 2);
    EXPECT_EQ(int32_t(entry->u32(IndexMapEntry::maxY)), own.maxY * 2);

    // A point 100 m before the junction and a little east of the approach: the atlas's
    // nearest roads are the approach of map 0, projected onto it.
    const gfx::Point probe{a.x + 40, a.y + (b.y - a.y) * 3 / 4};
    RoadCandidateList candidates;
    ASSERT_TRUE(atlas->findNearestRoad2D(probe, 50.0f, candidates));
    const auto onApproach = std::find_if(candidates.begin(), candidates.end(),
        [](const RoadCandidate& c) { return c.link == MapObjectId::make(0, 0); });
    ASSERT_NE(onApproach, candidates.end());
    EXPECT_NEAR(onApproach->nearest.x, a.x, 1);
    EXPECT_NEAR(onApproach->nearest.y, probe.y, 1);
    EXPECT_LT(onApproach->metres, 5.0f);
    for (const RoadCandidate& c : candidates)
        EXPECT_LE(onApproach->metres, c.metres);
}

}  // namespace layeredmapatlasbuild
