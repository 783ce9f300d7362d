/*
 * Checks that coverage polygons, flags and the index word travel from a map's header into its
 * entry in a built index, and that the atlas reads the polygons back unchanged. Scenes with known
 * polygons are written as map files, createAtlas runs over the folder, and entries are then found
 * by their data stamp. The polygons are compared with the scene's own arithmetic, the map's
 * reader, the Python dump tool and shapely's geometric test. Further cases cover a damaged polygon
 * count and a routing map taken over from a nested atlas.
 */
#include "../AtlasFixture.h"
#include "../ShapelyCovers.h"
#include "../../OwnMapFixture.h"
#include "CoverageMapScene.h"
#include "map/MapFolderScan.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/sys/Progress.h"

#include "support/TempPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace entrycoverage {

using atlastest::AtlasFolder;
using PolygonList = std::vector<std::vector<std::pair<int32_t, int32_t>>>;

// Builds the index of sub, or of the top folder by default. The name "x" only serves to get at the
// parent path; no such file is needed.
int32_t buildFolder(const AtlasFolder& folder, const std::string& sub = ".")
{
    MapFolderScan scan{os::Path(folder.devicePath(sub + "/x")).parentPath()};
    os::Progress progress(os::String(), os::String(), 0, 100);
    return createAtlas(scan, progress, nullptr, false);
}

// A concave polygon and a triangle, stored relative to a base point off the origin.
mapwriter::CoverageMapScene coverageScene(uint32_t stamp)
{
    mapwriter::CoverageMapScene scene;
    scene.dataStamp = stamp;
    // The rectangle holds the polygons: x up to (9000 + 300) << 7.
    scene.maxX2 = 4000000;
    // A base that is not zero, with one negative part, so that a reader which forgets to add it or
    // drops its sign gives visibly wrong polygons.
    scene.baseX = 300;
    scene.baseY = -200;
    scene.auxiliaryWord = 0x1234;
    // The point (2000, 1500) is the notch that makes the first polygon concave. In map units it
    // lies at ((2000 + 300) << 7, (1500 - 200) << 7) = (294400, 166400).
    scene.polygons = {{{0, 0}, {4000, 0}, {4000, 4000}, {2000, 1500}, {0, 4000}},
        {{5000, 1000}, {9000, 1000}, {7000, 5000}}};
    return scene;
}

// Finds an entry by stamp because the order of maps in the index is not what these tests are
// about. The pointer leads into the atlas's data, so the atlas must stay open while it is used.
// index is written only when an entry is found; otherwise the result is null.
const IndexMapEntry* entryWithStamp(Atlas& atlas, uint32_t stamp, uint32_t* index = nullptr)
{
    for (uint32_t k = 0; k < atlas.mapCount(); ++k) {
        const IndexMapEntry* entry = atlas.entry(k);
        if (entry && entry->u32(IndexMapEntry::dataStamp) == stamp) {
            if (index)
                *index = k;
            return entry;
        }
    }
    return nullptr;
}

// Turns point lists of different types into one form that can be compared with ==. The order of
// polygons and points is kept, so equality includes the order.
template <typename PolygonLists>
PolygonList asPairs(const PolygonLists& polygons)
{
    PolygonList out;
    for (const auto& polygon : polygons) {
        out.emplace_back();
        for (const gfx::Point& p : polygon)
            out.back().push_back({p.x, p.y});
    }
    return out;
}

// The polygons as the map itself reads them, unclipped.
PolygonList ownPolygonsOf(const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<Map> map = maptest::openBytes(bytes, 2);
    if (!map)
        return {};
    // Takes in the whole int32 range, so the query leaves no polygon out because of its position.
    gfx::Rect everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    PointBufferList polygons;
    map->roadGraphBounds(everything, polygons);
    return asPairs(polygons);
}

// The dump's polygons of each map of the index, one line per map ("null" for none).
std::string dumpedCoverage(const std::string& index)
{
    const std::string command = std::string(KESTRUN_SYSTEM_PYTHON) + " " + KESTRUN_SOURCE_DIR +
                                "/tools/atlas_dump.py '" + index + "' --sections coverage | " + KESTRUN_SYSTEM_PYTHON +
                                " -c 'import json, sys\nfor m in json.load(sys.stdin)[\"coverage\"]: print(json.dumps(m))'";
    // The pipe is closed on every way out by the deleter. Lines longer than the buffer arrive in
    // pieces and are simply joined again.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

// Writes the polygons exactly as Python's json.dumps does, with a comma and a space between items,
// because the result is compared as text. One polygon of (0, 0) and (10, 0) gives [[[0, 0], [10,
// 0]]], and an empty list gives [].
std::string asJson(const PolygonList& polygons)
{
    std::string out = "[";
    for (size_t i = 0; i < polygons.size(); ++i) {
        out += i ? ", [" : "[";
        for (size_t j = 0; j < polygons[i].size(); ++j)
            out += (j ? ", [" : "[") + std::to_string(polygons[i][j].first) + ", " +
                   std::to_string(polygons[i][j].second) + "]";
        out += "]";
    }
    return out + "]";
}

// Looks at all bytes from the coverage descriptor to the end of the entry, so a leftover base or
// width is noticed even when position and count are zero.
bool coverageCleared(const IndexMapEntry& entry)
{
    return std::all_of(entry.bytes + IndexMapEntry::coverage, entry.bytes + IndexMapEntry::size,
        [](uint8_t b) { return b == 0; });
}

}

using namespace entrycoverage;

// Coverage polygons, the background-free flag and the id base go from the own maps'
// headers into their entries, and the atlas reads the polygons back as the maps' own.
TEST(CreateAtlasTest, OwnMapsCoverageAndFlagsReachTheirEntries)
{
    AtlasFolder folder("coverage");
    const mapwriter::CoverageMapScene covered = coverageScene(0xC0DE);
    const std::vector<uint8_t> coveredBytes = mapwriter::buildCoverageMap(covered);
    folder.writeFile("covered.qm2", coveredBytes);
    mapwriter::CoverageMapScene plain = coverageScene(0xB1A7);
    // The counterpart of the first map: no polygons, the background-free flag set and a zero word.
    // Each field thus takes both a set and an unset value within one build.
    plain.polygons.clear();
    plain.backgroundFree = true;
    plain.auxiliaryWord = 0;
    folder.writeFile("plain.qm2", mapwriter::buildCoverageMap(plain));
    // A test map with polygons of its own but no reader of them.
    FakeMapContent content;
    content.coveragePolygons = {{{0, 0}, {10, 0}, {0, 10}}};
    // The content is registered globally under the map's stamp and looked up during the build, so
    // it has to be set before buildFolder runs.
    FakeMap::setContent(atlastest::stampOf(0), content);
    folder.writeFile("fake.qm2", mapwriter::buildFakeMap(atlastest::fakeMap(0)));
    const int32_t built = buildFolder(folder);
    // Cleared before the ASSERT, which leaves the test on failure; the content would otherwise
    // stay behind for later tests.
    FakeMap::clearContents();
    ASSERT_EQ(built, 3);

    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    uint32_t k = 0;
    const IndexMapEntry* entry = entryWithStamp(*atlas, 0xC0DE, &k);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->u8(IndexMapEntry::coverageBits), 24);
    EXPECT_EQ(entry->u8(IndexMapEntry::flags), IndexMapEntry::flagRoutingMap);
    EXPECT_EQ(entry->u32(IndexMapEntry::indexWord), 0x1234u);
    EXPECT_NE(entry->u32(IndexMapEntry::coverage), 0u);
    // The descriptor starts with the position of the polygons. Their count follows at +4, the base
    // point at +8 and +12 as signed numbers, and three single bytes from +16 on.
    EXPECT_EQ(entry->u32(IndexMapEntry::coverage + 4), 2u);
    EXPECT_EQ(int32_t(entry->u32(IndexMapEntry::coverage + 8)), 300);
    EXPECT_EQ(int32_t(entry->u32(IndexMapEntry::coverage + 12)), -200);
    EXPECT_EQ(entry->u8(IndexMapEntry::coverage + 16), 8);
    EXPECT_EQ(entry->u8(IndexMapEntry::coverage + 17), 16);
    EXPECT_EQ(entry->u8(IndexMapEntry::coverage + 18), 16);
    // The expected polygons are computed from the scene alone. Map and atlas are both held against
    // them, so an error shared by the two readers would still show.
    const PolygonList expected = mapwriter::coveragePolygonsInMapUnits(covered);
    EXPECT_EQ(ownPolygonsOf(coveredBytes), expected);
    EXPECT_EQ(asPairs(atlas->coveragePolygonsOf(*atlas->maps().state(k))), expected);
    EXPECT_FALSE(atlas->maps().state(k)->transparent());

    entry = entryWithStamp(*atlas, 0xB1A7, &k);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->u8(IndexMapEntry::flags), IndexMapEntry::flagRoutingMap | IndexMapEntry::flagTransparent);
    EXPECT_TRUE(atlas->maps().state(k)->transparent());
    EXPECT_EQ(entry->u32(IndexMapEntry::indexWord), 0u);
    EXPECT_TRUE(coverageCleared(*entry));

    entry = entryWithStamp(*atlas, atlastest::stampOf(0));
    ASSERT_TRUE(entry);
    // The fake map has polygons, but they do not reach the index. Its descriptor must be all zero,
    // not half filled.
    EXPECT_TRUE(coverageCleared(*entry));
    EXPECT_EQ(entry->u8(IndexMapEntry::flags) & (IndexMapEntry::flagTransparent | IndexMapEntry::flagListed), 0);

    // The dump reads the same polygons, by map index.
    std::string lines;
    // The expected text follows the order of the entries in the index, whatever it is: the
    // polygons for the covered map and "null" for the other two.
    for (uint32_t m = 0; m < atlas->mapCount(); ++m)
        lines += (atlas->entry(m)->u32(IndexMapEntry::dataStamp) == 0xC0DE ? asJson(expected) : "null") + "\n";
    EXPECT_EQ(dumpedCoverage(folder.nativePath("Index.059.qti")), lines);
}

// A polygon block whose count runs past the map's data gives no coverage; the map keeps
// its entry and the build goes on.
TEST(CreateAtlasTest, CoverageRunningPastTheMapIsLeftOut)
{
    AtlasFolder folder("runaway");
    std::vector<uint8_t> bytes = mapwriter::buildCoverageMap(coverageScene(0xC0DE));
    // The polygon count of the road graph block.
    for (int i = 0; i < 4; ++i)
        bytes[396 + i] = uint8_t(0x7FFFFFFF >> (8 * i));
    folder.writeFile("runaway.qm2", bytes);
    folder.writeFile("beside.qm2", mapwriter::buildCoverageMap(coverageScene(0xBE51)));
    ASSERT_EQ(buildFolder(folder), 2);
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    const IndexMapEntry* runaway = entryWithStamp(*atlas, 0xC0DE);
    ASSERT_TRUE(runaway);
    EXPECT_TRUE(coverageCleared(*runaway));
    // The intact neighbour keeps its two polygons, so leaving out one map's coverage does not
    // affect the rest of the build.
    const IndexMapEntry* beside = entryWithStamp(*atlas, 0xBE51);
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->u32(IndexMapEntry::coverage + 4), 2u);
}

// The coverage test of the built atlas answers as shapely's covers on the map's polygons.
TEST(CreateAtlasTest, BuiltCoverageAnswersAsShapelyCovers)
{
    const std::string python = shapelycheck::pythonWithShapely();
    if (python.empty())
        GTEST_SKIP() << "python3-shapely is not installed";
    AtlasFolder folder("covers");
    const mapwriter::CoverageMapScene scene = coverageScene(0xC0DE);
    folder.writeFile("covered.qm2", mapwriter::buildCoverageMap(scene));
    ASSERT_EQ(buildFolder(folder), 1);
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    const ComponentMapState& state = *atlas->maps().state(0);
    const PolygonList polygons = mapwriter::coveragePolygonsInMapUnits(scene);

    std::vector<gfx::Point> points;
    // A fixed seed gives the same points on each run, so a mismatch can be reproduced.
    std::mt19937 random(27);
    // Stored 0..9000 placed with base and shift 7, and a margin around.
    std::uniform_int_distribution<int32_t> x((300 - 500) << 7, (300 + 9500) << 7);
    std::uniform_int_distribution<int32_t> y((-200 - 500) << 7, (-200 + 5500) << 7);
    for (int i = 0; i < 2000; ++i)
        points.push_back({x(random), y(random)});
    // Random points hardly ever meet an edge exactly, so probes made from the polygons' outlines
    // are added to the same list.
    const std::vector<gfx::Point> probes = shapelycheck::outlineProbes(polygons);
    points.insert(points.end(), probes.begin(), probes.end());
    const std::vector<int64_t> covering =
        shapelycheck::firstCoveringPolygon(python, polygons, points, processTempPath("built_coverage"));
    ASSERT_EQ(covering.size(), points.size());
    uint32_t mismatches = 0;
    uint32_t inside = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // 99 is no valid polygon number here, so a hit that fails to set the index shows up as a
        // mismatch.
        uint32_t index = 99;
        const bool covered = atlas->coveragePolygonAt(state, points[i], &index);
        const int64_t got = covered ? int64_t(index) : -1;
        inside += covered ? 1 : 0;
        // The count goes up for each mismatch, but only the first ten are printed, to keep a broad
        // failure readable.
        if (got != covering[i] && ++mismatches <= 10)
            ADD_FAILURE() << "(" << points[i].x << ", " << points[i].y << "): ours " << got << ", shapely "
                          << covering[i];
    }
    EXPECT_EQ(mismatches, 0u);
    // Requires a fair number of hits. Two sides that agreed on "outside" everywhere would
    // otherwise pass.
    EXPECT_GT(inside, 200u);
}

// A routing map taken over from a current sub-atlas is opened for its road graph, and its
// coverage polygons are written into the new index: the sub-index's position would point
// into the other file.
TEST(NestedAtlasBuildTest, TakenOverRoutingMapGetsItsCoverageWrittenAnew)
{
    AtlasFolder folder("nestedpolygons");
    const mapwriter::CoverageMapScene scene = coverageScene(0xC0DE);
    folder.writeFile("sub/covered.qm2", mapwriter::buildCoverageMap(scene));
    mapwriter::CoverageMapScene second = coverageScene(0xC0DF);
    second.backgroundFree = true;
    folder.writeFile("sub/second.qm2", mapwriter::buildCoverageMap(second));
    ASSERT_EQ(buildFolder(folder, "sub"), 2);
    std::unique_ptr<Atlas> sub = folder.openAtlas("sub/Index.059.qti");
    ASSERT_TRUE(sub);
    // Copied out as a number before the sub-atlas is closed, since the entry belongs to it.
    const uint32_t subPosition = entryWithStamp(*sub, 0xC0DE)->u32(IndexMapEntry::coverage);
    sub.reset();

    folder.writeFile("beside.qm2", mapwriter::buildFakeMap(atlastest::fakeMap(4)));
    ASSERT_EQ(buildFolder(folder), 3);
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    // Without this check a plain build that opened the maps directly would pass the rest of the
    // test too, and takeover would go untested.
    ASSERT_NE(atlas->indexHeader().u32(AtlasIndexHeader::nestedAtlases), 0u) << "the sub-atlas was not taken over";
    uint32_t k = 0;
    const IndexMapEntry* entry = entryWithStamp(*atlas, 0xC0DE, &k);
    ASSERT_TRUE(entry);
    // The polygons lie at another place in the new file. That the position is also the right one
    // follows from the next check, which reads the polygons through it.
    EXPECT_NE(entry->u32(IndexMapEntry::coverage), subPosition);
    EXPECT_EQ(asPairs(atlas->coveragePolygonsOf(*atlas->maps().state(k))), mapwriter::coveragePolygonsInMapUnits(scene));
    // The rest of the entry is the sub-index's.
    const IndexMapEntry* taken = entryWithStamp(*atlas, 0xC0DF);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->u8(IndexMapEntry::flags), IndexMapEntry::flagRoutingMap | IndexMapEntry::flagTransparent);
    EXPECT_EQ(taken->u32(IndexMapEntry::indexWord), 0x1234u);
}
