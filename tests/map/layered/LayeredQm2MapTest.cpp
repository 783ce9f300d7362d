/*
 * Opens layered maps built in memory and checks how the head block is read: where the layer, the
 * directory and the trailer lie, and how versions 18 and 19 differ in it. Refused files are made
 * by changing a value of a scene that would otherwise open. The later tests go through the opened
 * map to drawing and to the nearest-road search, and compare the results with the number of roads
 * in the scene or with the map's own road elements.
 */
#include "LayeredMapFixture.h"
#include "map/RecordingPainter.h"

#include "map/MapFormatException.h"
#include "map/OnlineDataLayer.h"
#include "map/RoadElement.h"
#include "map/RoadGraphTypes.h"
#include "map/UnknownMapFormatException.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/RoadPositions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace layeredmaptest {

namespace {

// Three nodes in an L and two roads; node coordinates in layer units.
mapwriter::LayeredMapScene lScene(uint32_t version)
{
    // Directory and trailer are not switched on here. Tests that need them do so themselves, and
    // version 19 does not open without its trailer.
    mapwriter::LayeredMapScene s;
    s.version = version;
    s.dataStamp = 0xC0FFEE;
    s.layer = layeredRoadScene({{0, 0, 0, false}, {400, 0, 0, false}, {400, 300, 0, false}},
        {layeredPlain(0, 1, 950), layeredPlain(1, 2, 720, true, false)});
    return s;
}

LayeredQm2Map& layered(Map& map)
{
    // A map of another type throws, which ends the test as failed instead of continuing with null.
    auto* l = dynamic_cast<LayeredQm2Map*>(&map);
    if (!l)
        throw std::logic_error("not a layered map");
    return *l;
}

// A traffic layer that answers nothing: only its presence asks for collected lines.
class SilentTraffic : public OnlineDataLayer {
public:
    uint32_t elementState(uint32_t, uint32_t&, uint32_t&, uint32_t&) override { return stateNone; }
    bool elementTime(uint32_t, uint32_t&) override { return false; }
    // Reports itself as enabled although it has no state or time for any element, so a result in
    // the draw test comes from its presence and not from traffic data.
    bool isEnabled() override { return true; }
};

// The map's own open refuses the bytes (not the format detection).
void expectOpenRefuses(const std::vector<uint8_t>& bytes)
{
    // Passes only if MapFormatException is thrown. A null result reaches the failure line just as
    // an opened map does, and an exception of another kind leaves the helper and fails the test
    // through gtest.
    try {
        openLayeredBytes(bytes);
        ADD_FAILURE() << "opened";
    } catch (const UnknownMapFormatException&) {
        ADD_FAILURE() << "not detected as a layered map";
    } catch (const MapFormatException&) {
    }
}

uint32_t trailerWord(const std::array<uint8_t, 32>& t, uint32_t at)
{
    // Reads four bytes with the lowest first, so A0 A1 A2 A3 gives 0xA3A2A1A0. Widening each byte
    // before its shift keeps the top one out of a signed int's sign bit.
    return uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 | uint32_t(t[at + 3]) << 24;
}

}

TEST(LayeredQm2MapTest, VersionEighteenWithoutDirectoryOrTrailerOpensToTheFileEnd)
{
    const mapwriter::LayeredMapFile file = mapwriter::buildLayeredMapFile(lScene(18));
    std::unique_ptr<Map> map = openLayeredBytes(file.bytes);
    ASSERT_NE(map, nullptr);
    LayeredQm2Map& m = layered(*map);
    EXPECT_EQ(dynamic_cast<LayeredQm2MapV19*>(map.get()), nullptr);
    EXPECT_TRUE(m.isRoutable());
    EXPECT_EQ(m.dataStamp(), 0xC0FFEEu);
    EXPECT_EQ(m.trailerPosition(), 0u);
    EXPECT_FALSE(m.hasAddressBlock());
    // The argument is a byte offset: 16 directory words here and 8 trailer words below, all 0
    // because the file has neither block.
    for (uint32_t at = 0; at < 64; at += 4)
        EXPECT_EQ(m.addressWord(at), 0u);
    for (uint32_t at = 0; at < 32; at += 4)
        EXPECT_EQ(m.extraTableWord(at), 0u);
    ASSERT_NE(m.layerFile(), nullptr);
    EXPECT_EQ(m.layerFile()->headerPosition, file.layerStart);
    EXPECT_EQ(m.layerFile()->elementCount, 2u);
    EXPECT_EQ(m.roadCoordinateBits(), 24u);
    // The map's rectangle is the layer's, in map units.
    const mapwriter::LayerScene& layer = lScene(18).layer;
    EXPECT_EQ(m.rect().minX, int32_t(layer.minX << 7));
    EXPECT_EQ(m.rect().minY, int32_t(layer.minY << 7));
    EXPECT_EQ(m.rect().maxX, int32_t((layer.minX + 400) << 7));
    EXPECT_EQ(m.rect().maxY, int32_t((layer.minY + 300) << 7));
    ASSERT_NE(m.routeContext(), nullptr);
    EXPECT_NE(m.directedLayer(), nullptr);

    // The road graph and names come from the layer.
    EXPECT_EQ(m.roadNodeCount(), 3u);
    gfx::Point node;
    m.roadNodePoint(2, node);
    EXPECT_EQ(node, (gfx::Point{int32_t((layer.minX + 400) << 7), int32_t((layer.minY + 300) << 7)}));
    os::String name;
    EXPECT_TRUE(m.nameText(0, name, 1033));
    EXPECT_EQ(name, os::String(u"Road"));
    RoadElement element;
    EXPECT_TRUE(m.loadRoadElement(0, element, 1));
    EXPECT_EQ(m.appendLayerValue(9), 1u);
    // Node 1 has one element of its own (to node 2): one link, within maxNodeLinks.
    std::vector<RoadLink> links(m.maxNodeLinks() + 1);
    RoadNodeHeader head;
    ASSERT_EQ(m.roadElementLinks(0, 1, &head, links.data(), nullptr), 1u);
    EXPECT_EQ(links[0].target, 2u);
    EXPECT_EQ(head.x, int32_t((layer.minX + 400) << 7));
}

TEST(LayeredQm2MapTest, DirectoryPositionsCountBackFromTheBlockAndTrailerIsKept)
{
    mapwriter::LayeredMapScene s = lScene(18);
    s.withDirectory = true;
    s.directoryAt = 5000;
    // Pairs {position, second word}: an absent entry, 1000 back, and second words kept.
    s.directoryWords = {0, 77, 1000, 88, 4999, 0xFFFFFFFF, 0, 5, 0, 0, 0, 0, 0, 0, 12, 13};
    s.withTrailer = true;
    for (uint32_t i = 0; i < 32; ++i)
        s.trailer[i] = uint8_t(0xA0 + i);
    const mapwriter::LayeredMapFile file = mapwriter::buildLayeredMapFile(s);
    // The expected words are counted back from 5000, so they hold only if the writer put the block
    // there.
    ASSERT_EQ(file.directoryAt, 5000u);
    std::unique_ptr<Map> map = openLayeredBytes(file.bytes);
    ASSERT_NE(map, nullptr);
    LayeredQm2Map& m = layered(*map);
    EXPECT_TRUE(m.hasAddressBlock());
    // The first word p of a pair becomes 5000 - p: 1000 gives 4000, 4999 gives 1 and 12 gives
    // 4988. A 0 stays 0 instead of turning into 5000, and second words are not touched.
    const uint32_t expected[16] = {0, 77, 4000, 88, 1, 0xFFFFFFFF, 0, 5, 0, 0, 0, 0, 0, 0, 4988, 13};
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(m.addressWord(4 * i), expected[i]) << "word " << i;
    EXPECT_EQ(m.trailerPosition(), file.trailerAt);
    for (uint32_t at = 0; at < 32; at += 4)
        EXPECT_EQ(m.extraTableWord(at), trailerWord(s.trailer, at));
}

TEST(LayeredQm2MapTest, VersionNineteenWindowEndsAtTheTrailer)
{
    mapwriter::LayeredMapScene s = lScene(19);
    s.withTrailer = true;
    mapwriter::LayeredMapFile file = mapwriter::buildLayeredMapFile(s);
    std::unique_ptr<Map> map = openLayeredBytes(file.bytes);
    ASSERT_NE(map, nullptr);
    EXPECT_NE(dynamic_cast<LayeredQm2MapV19*>(map.get()), nullptr);
    EXPECT_EQ(layered(*map).trailerPosition(), file.trailerAt);

    // A trailer named 8 bytes into the layer header cuts the window there: version 19
    // cannot read its layer header, version 18 (window to the file end) still can.
    s.headOverrides[252] = uint32_t(file.layerStart + 8);
    expectOpenRefuses(mapwriter::buildLayeredMapFile(s).bytes);
    s.version = 18;
    file = mapwriter::buildLayeredMapFile(s);
    EXPECT_NE(openLayeredBytes(file.bytes), nullptr);
}

TEST(LayeredQm2MapTest, HeadBlockPositionsOutsideTheFileAreRefused)
{
    const mapwriter::LayeredMapFile plain = mapwriter::buildLayeredMapFile(lScene(19));
    // Measured on a file without a trailer. The rows that use it are all version 18, which the
    // loop builds without one too.
    const uint32_t size = uint32_t(plain.bytes.size());
    struct Row {
        const char* what;
        uint32_t version;
        uint32_t offset;
        uint32_t value;
    };
    // The directory takes 64 bytes and the trailer 32, so size - 63 and size - 31 each end one
    // byte past the file. With 0xFFFFFFF0 a 32-bit end would wrap round to 0x30 or 0x10 and look
    // as if it lay inside.
    const Row rows[] = {
        {"layer start at the file size", 18, 92, size},
        {"layer start past the file size", 18, 92, 0xFFFFFFF0},
        {"version-19 trailer before the layer start", 19, 252, uint32_t(plain.layerStart - 4)},
        {"version-19 trailer at the layer start", 19, 252, uint32_t(plain.layerStart)},
        {"version-19 without a trailer", 19, 252, 0},
        {"directory past the end", 18, 240, size - 63},
        {"directory position wrapping", 18, 240, 0xFFFFFFF0},
        {"trailer past the end", 18, 252, size - 31},
        {"trailer position wrapping", 19, 252, 0xFFFFFFF0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        mapwriter::LayeredMapScene s = lScene(row.version);
        // Version 19 is refused without a trailer anyway. Writing one leaves the overridden word
        // as the reason for the refusal.
        s.withTrailer = row.version == 19;
        s.headOverrides[row.offset] = row.value;
        expectOpenRefuses(mapwriter::buildLayeredMapFile(s).bytes);
    }
    // An enciphered head block cannot be used: the map does not open, nothing is thrown.
    mapwriter::LayeredMapScene enciphered = lScene(18);
    enciphered.flags = 1u << 2;
    EXPECT_EQ(openLayeredBytes(mapwriter::buildLayeredMapFile(enciphered).bytes), nullptr);
    // A layer area without its tag.
    mapwriter::LayeredMapScene s = lScene(18);
    s.layer.tag = 0x46525452;
    expectOpenRefuses(mapwriter::buildLayeredMapFile(s).bytes);
}

TEST(LayeredQm2MapTest, VersionNineteenDrawsRoadsInTheLinePassOnly)
{
    mapwriter::LayeredMapScene s = lScene(19);
    s.withTrailer = true;
    std::unique_ptr<Map> map = openLayeredBytes(mapwriter::buildLayeredMapFile(s).bytes);
    ASSERT_NE(map, nullptr);
    // Returns how many lines were drawn directly and how many were handed to the pending lines. A
    // new painter for each call keeps the counts apart, and its visible area is the whole map, so
    // both roads are in view.
    const auto drawn = [&](uint32_t pass, uint32_t level, OnlineDataLayer* collect, uint32_t extra) {
        maptest::RecordingPainter painter;
        painter.visible = map->rect();
        painter.flat.level = level;
        painter.currentPass = pass;
        map->drawPass(painter, collect, extra);
        return std::make_pair(painter.callsOf("addLine").size(), painter.callsOf("appendPendingLine").size());
    };
    EXPECT_EQ(drawn(1, 3, nullptr, 0), std::make_pair(size_t(2), size_t(0)));
    EXPECT_EQ(drawn(0, 3, nullptr, 0), std::make_pair(size_t(0), size_t(0)));
    EXPECT_EQ(drawn(2, 3, nullptr, 0), std::make_pair(size_t(0), size_t(0)));
    EXPECT_EQ(drawn(1, 7, nullptr, 0), std::make_pair(size_t(0), size_t(0)));
    // A nonzero last argument keeps the roads out of the line pass, here with 1 and further down
    // with 5 alongside a collect request.
    EXPECT_EQ(drawn(1, 3, nullptr, 1), std::make_pair(size_t(0), size_t(0)));
    // A collect request hands each road to the pending lines instead.
    SilentTraffic traffic;
    OnlineDataLayer* collect = &traffic;
    EXPECT_EQ(drawn(1, 3, collect, 0), std::make_pair(size_t(0), size_t(2)));
    EXPECT_EQ(drawn(1, 3, collect, 5), std::make_pair(size_t(0), size_t(0)));
}

// The fix processor's road search on a layered map answers in element indices, the ids
// loadRoadElement reads: a two-way road is its own opposite, a one-way road has none, and
// a road drivable only against its stored direction runs from its last point.
TEST(LayeredQm2MapTest, NearestRoadCandidatesAreElementIndicesInTheirDrivingDirection)
{
    mapwriter::RoadSketch sketch;
    sketch.nodes = {{5000, 5000}, {5000, 5400}, {5400, 5400}, {5400, 5800}};
    mapwriter::SketchRoad road;
    road.from = 0, road.to = 1;
    sketch.roads.push_back(road);
    road.from = 1, road.to = 2, road.backward = false;
    sketch.roads.push_back(road);
    // The same variable is reused, so backward has to be set again: the road before left it false.
    road.from = 2, road.to = 3, road.forward = false, road.backward = true;
    sketch.roads.push_back(road);
    mapwriter::LayeredMapScene scene;
    scene.layer = mapwriter::sketchedLayerScene(sketch);
    std::unique_ptr<Map> map = openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    ASSERT_TRUE(map);

    constexpr uint32_t none = 0xFFFFFFFFu;
    struct Row {
        uint32_t element;
        bool againstStored;
        uint32_t oneWay;
        uint32_t opposite;
    };
    const Row rows[] = {{0, false, 0, 0}, {1, false, 1, none}, {2, true, 1, none}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.element);
        RoadElement element;
        ASSERT_TRUE(map->loadRoadElement(row.element, element, RoadElement::partLinks | RoadElement::partGeometry));
        ASSERT_EQ(element.points.size(), 2u);
        const gfx::Point a = element.points[0], b = element.points[1];
        // Each road is a straight line of two points, so its midpoint lies on it and the distance
        // can stay under a metre. The neighbouring roads are out of the 20 m reach, so the
        // candidates belong to this road alone.
        const gfx::Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
        RoadCandidateList near;
        ASSERT_TRUE(map->findNearestRoad2D(mid, 20, near));
        // A two-way road gives two candidates under the same index, first along its stored
        // direction and then against it. Fatal, because near[0] and near[1] are read next.
        ASSERT_EQ(near.size(), row.oneWay ? 1u : 2u);
        const RoadCandidate& c = near[0];
        EXPECT_EQ(c.link, row.element);
        EXPECT_EQ(c.oneWay, row.oneWay);
        EXPECT_EQ(c.other, row.opposite);
        EXPECT_EQ(c.start, row.againstStored ? b : a);
        EXPECT_EQ(c.end, row.againstStored ? a : b);
        EXPECT_LT(c.metres, 1.0f);
        if (!row.oneWay) {
            EXPECT_EQ(near[1].link, row.opposite);
            EXPECT_EQ(near[1].start, b);
            EXPECT_EQ(near[1].end, a);
        }
    }
    // Nothing lies within 20 m of a point half a kilometre from every road.
    RoadCandidateList far;
    RoadElement first;
    ASSERT_TRUE(map->loadRoadElement(0, first, RoadElement::partGeometry));
    EXPECT_FALSE(map->findNearestRoad2D({first.points[0].x - 200000, first.points[0].y}, 20, far));
    EXPECT_TRUE(far.empty());
    // "No element" and ids past the layer read nothing (they once threw).
    RoadElement nothing;
    // The scene has elements 0 to 2, so 3 is the first id past the end.
    for (const uint32_t id : {3u, 1000u, none})
        EXPECT_FALSE(map->loadRoadElement(id, nothing, RoadElement::partLinks | RoadElement::partGeometry)) << id;
}

}
