#include "SpatialTreeSection.h"
#include "../TreeMapSectionsFixture.h"

#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/common/BitArray.h"
#include "map/tree/SpatialTreeReader.h"
#include "os/io/FileInputStream.h"
#include "os/io/IOExceptions.h"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

using maptest::SectionSource;
using mapwriter::TreeCellInfo;
using mapwriter::TreePoint;

namespace {

struct DeliveredCell {
    uint32_t level;
    gfx::Rect rect;
    uint64_t first;
    uint64_t end;
    int64_t key;
    bool operator==(const DeliveredCell&) const = default;
};

gfx::Rect rectOf(const mapwriter::TreeRect& r)
{
    return gfx::Rect{r.minX, r.minY, r.maxX, r.maxY};
}

std::vector<DeliveredCell> walkCells(SpatialTreeReader& reader)
{
    std::vector<DeliveredCell> cells;
    while (reader.nextCell()) {
        cells.push_back({reader.currentLevel(), reader.currentRect(), reader.currentFirst(), reader.currentEnd(),
            reader.currentKey()});
    }
    return cells;
}

std::vector<DeliveredCell> expectedCells(const mapwriter::SpatialTreeLayout& layout, uint32_t level,
    const gfx::Rect& window)
{
    std::vector<DeliveredCell> cells;
    for (const TreeCellInfo& info : layout.cells) {
        if (info.level == level && gfx::Rect::intersectsInclusive(rectOf(info.rect), window))
            cells.push_back({info.level, rectOf(info.rect), info.first, uint64_t(info.first) + info.count, 0});
    }
    return cells;
}

// Two top-level cells; the first holds objects in three of its finest quarters.
std::vector<TreePoint> smallScene()
{
    const int32_t s = 1 << 23;  // a level-13 cell
    return {{1, 1}, {s + 5, 7}, {3 * s + 1, 3 * s + 2}, {2, 2}, {s + 9, 3 * s}, {(1 << 25) + 100, 100},
        {(1 << 25) + 5 * s, 100}};
}

struct TreeFixture {
    explicit TreeFixture(const std::vector<TreePoint>& points, uint32_t finest, uint32_t prefix = 0)
    {
        std::vector<uint8_t> file(prefix, 0xA5);
        section = mapwriter::buildSpatialTree(points, finest, &layout);
        file.insert(file.end(), section.begin(), section.end());
        source = std::make_unique<SectionSource>(file);
        reader.open(*source, prefix);
    }
    std::vector<uint8_t> section;
    mapwriter::SpatialTreeLayout layout;
    std::unique_ptr<SectionSource> source;
    SpatialTreeReader reader;
};

const gfx::Rect wholePlane{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// The bytes as a file, each stream a file's that holds none of them in memory (the reader
// then takes its fields through os::BitReader): the file of the stream's range is written
// when it is opened and unlinked once open.
class FileSectionSource : public os::StreamSource {
public:
    explicit FileSectionSource(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    os::InputStream* openStream(uint64_t offset, uint32_t length) override
    {
        const uint64_t start = std::min<uint64_t>(offset, m_bytes.size());
        uint64_t count = m_bytes.size() - start;
        if (length != 0 && length < count)
            count = length;
        const std::filesystem::path path = std::filesystem::temp_directory_path()
            / ("spatial_tree_" + std::to_string(::getpid()) + "_" + std::to_string(m_opened++) + ".bin");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_bytes.data() + start), std::streamsize(count));
        const int descriptor = ::open(path.c_str(), O_RDONLY);
        std::filesystem::remove(path);
        return new os::FileInputStream(descriptor, os::String(u"spatial tree"));
    }
    os::StreamSource* clone() const override { return new FileSectionSource(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_opened = 0;
};

}

TEST(SpatialTreeReaderTest, WindowWalkDeliversCellsBreadthFirstInFileOrderWithTheirRanges)
{
    TreeFixture tree(smallScene(), 13, 7);
    SpatialTreeReader& reader = tree.reader;
    EXPECT_EQ(reader.objectCount(), 7u);
    EXPECT_EQ(reader.finestLevel(), 13);
    // Nothing before a window is set.
    EXPECT_FALSE(reader.nextCell());

    struct Case {
        const char* name;
        gfx::Rect window;
        uint32_t level;
        uint32_t expectedLevel;
    };
    const int32_t s = 1 << 23;
    const Case cases[] = {
        {"whole plane at the finest level", wholePlane, 13, 13},
        {"a level above the finest is cut to it", wholePlane, 40, 13},
        {"level 12", wholePlane, 12, 12},
        // Below the top level the top-level cells come whole and are not expanded.
        {"level 10", wholePlane, 10, 11},
        {"a window of one quarter", gfx::Rect{s + 1, 1, s + 2, 2}, 13, 13},
        // Touching edges take the cell: x = 2s is the edge of two level-13 cells.
        {"a window touching an edge", gfx::Rect{s, 5, s, 5}, 13, 13},
        {"a window meeting nothing", gfx::Rect{-(1 << 28), -5, -(1 << 28) + 5, 0}, 13, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reader each time: a window inside the last one would reuse its cells.
        TreeFixture fresh(smallScene(), 13);
        fresh.reader.setWindow(c.window, c.level, nullptr);
        const std::vector<DeliveredCell> cells = walkCells(fresh.reader);
        EXPECT_EQ(cells, expectedCells(tree.layout, c.expectedLevel, c.window));
    }
    // The edge case found two cells, one each side of x = s.
    reader.setWindow(gfx::Rect{s, 5, s, 5}, 13, nullptr);
    EXPECT_EQ(walkCells(reader).size(), 2u);
}

TEST(SpatialTreeReaderTest, ObjectsOfTheWindowComeOncePerCellAndPassTheFilter)
{
    TreeFixture tree(smallScene(), 13);
    SpatialTreeReader& reader = tree.reader;
    BitArray filter(7);
    filter.setBit(0, true);
    filter.setBit(4, true);
    filter.setBit(6, true);

    reader.setWindow(wholePlane, 13, nullptr);
    std::multiset<uint32_t> all;
    uint32_t id = 0;
    while (reader.nextObject(id, false))
        all.insert(id);
    EXPECT_EQ(all, (std::multiset<uint32_t>{0, 1, 2, 3, 4, 5, 6}));

    reader.setWindow(wholePlane, 13, &filter);
    std::vector<uint32_t> filtered;
    while (reader.nextObject(id, false))
        filtered.push_back(id);
    std::sort(filtered.begin(), filtered.end());
    EXPECT_EQ(filtered, (std::vector<uint32_t>{0, 4, 6}));

    // Staying in the cell ends at the cell's end although cells are pending.
    reader.setWindow(wholePlane, 13, nullptr);
    ASSERT_TRUE(reader.nextObject(id, false));
    const uint64_t inCell = reader.currentEnd() - reader.currentFirst();
    uint64_t seen = 1;
    while (reader.nextObject(id, true))
        ++seen;
    EXPECT_EQ(seen, inCell);
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.skipCell(), 0u);

    // A filter without bits reads through every cell and finds nothing.
    BitArray none(7);
    reader.setWindow(wholePlane, 13, &none);
    EXPECT_FALSE(reader.nextObject(id, false));
    EXPECT_TRUE(reader.atEnd());

    // collectAll sets the window's ids; skipCell counts what it skips.
    BitArray bits(7);
    reader.setWindow(gfx::Rect{0, 0, 10, 10}, 13, nullptr);
    EXPECT_TRUE(reader.collectAll(bits));
    EXPECT_TRUE(bits.getBit(0));
    EXPECT_TRUE(bits.getBit(3));
    EXPECT_EQ(bits.countSet(), 2u);
    reader.setWindow(wholePlane, 11, nullptr);
    ASSERT_TRUE(reader.nextCell());
    EXPECT_EQ(reader.skipCell(), 5u);
}

TEST(SpatialTreeReaderTest, ANarrowerWindowReusesTheVisitedCellsLastVisitedFirst)
{
    TreeFixture tree(smallScene(), 13);
    SpatialTreeReader& reader = tree.reader;
    const int32_t s = 1 << 23;
    reader.setWindow(wholePlane, 13, nullptr);
    const std::vector<DeliveredCell> first = walkCells(reader);
    ASSERT_GE(first.size(), 4u);

    const gfx::Rect inner{0, 0, 2 * s, 4 * s};
    reader.setWindow(inner, 13, nullptr);
    EXPECT_EQ(reader.recordsRead(), 0u);
    std::vector<DeliveredCell> expected;
    for (auto it = first.rbegin(); it != first.rend(); ++it) {
        if (gfx::Rect::intersectsInclusive(it->rect, inner))
            expected.push_back(*it);
    }
    EXPECT_EQ(walkCells(reader), expected);
    EXPECT_EQ(reader.recordsRead(), 0u);

    // A coarser level never reuses: it starts again from the top-level list.
    reader.setWindow(inner, 12, nullptr);
    const std::vector<DeliveredCell> coarse = walkCells(reader);
    EXPECT_GT(reader.recordsRead(), 0u);
    EXPECT_EQ(coarse, expectedCells(tree.layout, 12, inner));

    // From level 12 to 13 inside the same window: the visited level-12 cells are expanded.
    reader.setWindow(inner, 13, nullptr);
    std::vector<DeliveredCell> finer = walkCells(reader);
    std::vector<DeliveredCell> finest = expectedCells(tree.layout, 13, inner);
    auto byFirst = [](const DeliveredCell& a, const DeliveredCell& b) { return a.first < b.first; };
    std::sort(finer.begin(), finer.end(), byFirst);
    std::sort(finest.begin(), finest.end(), byFirst);
    EXPECT_EQ(finer, finest);
}

TEST(SpatialTreeReaderTest, ReuseTakesOnlyTheCellsHandedOutAheadOfThoseStillPending)
{
    TreeFixture tree(smallScene(), 13);
    SpatialTreeReader& reader = tree.reader;
    const int32_t s = 1 << 23;
    auto meeting = [](const std::vector<DeliveredCell>& cells, const gfx::Rect& w) {
        std::vector<DeliveredCell> out;
        for (const DeliveredCell& c : cells) {
            if (gfx::Rect::intersectsInclusive(c.rect, w))
                out.push_back(c);
        }
        return out;
    };
    auto reversed = [](std::vector<DeliveredCell> cells) {
        std::reverse(cells.begin(), cells.end());
        return cells;
    };

    // Half a walk: the cells handed out come back last first, then the rest of the walk.
    reader.setWindow(wholePlane, 13, nullptr);
    const std::vector<DeliveredCell> whole = walkCells(reader);
    ASSERT_GE(whole.size(), 4u);
    reader.restart();
    std::vector<DeliveredCell> half;
    for (size_t i = 0; i < whole.size() / 2 && reader.nextCell(); ++i)
        half.push_back({reader.currentLevel(), reader.currentRect(), reader.currentFirst(), reader.currentEnd(),
            reader.currentKey()});
    ASSERT_EQ(half.size(), whole.size() / 2);
    reader.setWindow(wholePlane, 13, nullptr);
    std::vector<DeliveredCell> expected = reversed(half);
    expected.insert(expected.end(), whole.begin() + ptrdiff_t(half.size()), whole.end());
    EXPECT_EQ(walkCells(reader), expected);

    // Cells reused at a finer level are expanded, not visited: a later reuse hands out only
    // their children, never the coarse cells themselves.
    const gfx::Rect inner{0, 0, 2 * s, 4 * s};
    reader.setWindow(inner, 12, nullptr);
    ASSERT_FALSE(walkCells(reader).empty());
    reader.setWindow(inner, 13, nullptr);
    const std::vector<DeliveredCell> finer = walkCells(reader);
    ASSERT_FALSE(finer.empty());
    const gfx::Rect narrow{0, 0, s, 2 * s};
    reader.setWindow(narrow, 13, nullptr);
    const std::vector<DeliveredCell> again = walkCells(reader);
    EXPECT_EQ(again, meeting(reversed(finer), narrow));
    for (const DeliveredCell& c : again)
        EXPECT_EQ(c.level, 13u);
    // A second reuse with nothing walked between brings back the same cells.
    reader.reuseVisited();
    EXPECT_EQ(walkCells(reader), meeting(reversed(again), narrow));
}

namespace {

int64_t squaredTo(const gfx::Point& p, const gfx::Point& q, int64_t c2)
{
    const __int128 dx = int64_t(q.x) - p.x;
    const __int128 dy = int64_t(q.y) - p.y;
    return int64_t(dy * dy + ((dx * dx * c2) >> 30));
}

}

TEST(SpatialTreeReaderTest, BestFirstOrderGivesTheObjectsOfABruteForceSortByDistance)
{
    std::mt19937 random(21);
    std::uniform_int_distribution<int32_t> spread(-(1 << 26), 1 << 26);
    std::vector<TreePoint> points(3000);
    for (TreePoint& p : points)
        p = {spread(random), spread(random) / 2 + (1 << 27)};
    TreeFixture tree(points, 20);
    SpatialTreeReader& reader = tree.reader;

    for (const gfx::Point anchor : {gfx::Point{0, 1 << 27}, gfx::Point{12345, 99999}, gfx::Point{1 << 28, -(1 << 28)}}) {
        const int64_t c = MapMetrics::cosLatitude(anchor.y);
        const int64_t c2 = c * c;
        reader.startNearest(anchor, nullptr);
        // Nearest first from the cells: an object is final once the key reached its distance.
        std::priority_queue<std::pair<int64_t, uint32_t>, std::vector<std::pair<int64_t, uint32_t>>, std::greater<>>
            heap;
        std::vector<int64_t> walked;
        int64_t lastKey = -1;
        while (reader.nextCell()) {
            EXPECT_GE(reader.currentKey(), lastKey);
            EXPECT_EQ(reader.currentLevel(), 20);
            lastKey = reader.currentKey();
            while (!heap.empty() && heap.top().first <= lastKey) {
                walked.push_back(heap.top().first);
                heap.pop();
            }
            uint32_t id = 0;
            while (reader.nextObject(id, true)) {
                const gfx::Point p{points[id].x, points[id].y};
                const int64_t d = squaredTo(anchor, p, c2);
                EXPECT_GE(d, lastKey);
                heap.emplace(d, id);
            }
        }
        while (!heap.empty()) {
            walked.push_back(heap.top().first);
            heap.pop();
        }
        std::vector<int64_t> brute;
        for (const TreePoint& p : points)
            brute.push_back(squaredTo(anchor, gfx::Point{p.x, p.y}, c2));
        std::sort(brute.begin(), brute.end());
        EXPECT_EQ(walked, brute);
        EXPECT_TRUE(reader.atEnd());
        // A step that finds the set empty leaves the key as it is.
        const int64_t key = reader.currentKey();
        EXPECT_FALSE(reader.nextCell());
        EXPECT_EQ(reader.currentKey(), key);
        EXPECT_GT(reader.currentDistance(), 0.0f);
    }
}

TEST(SpatialTreeReaderTest, BestFirstCellsOfEqualKeyComeByLevelThenFirstIndex)
{
    // Four finest cells meet at the anchor: all have key 0.
    const int32_t s = 1 << 23;
    TreeFixture tree({{s - 1, s - 1}, {s, s - 1}, {s - 1, s}, {s, s}, {5 * s, 5 * s}}, 13);
    SpatialTreeReader& reader = tree.reader;
    reader.startNearest(gfx::Point{s, s}, nullptr);
    std::vector<DeliveredCell> cells = walkCells(reader);
    ASSERT_EQ(cells.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cells[i].key, 0);
        if (i > 0) {
            EXPECT_LT(cells[i - 1].first, cells[i].first);
        }
    }
    EXPECT_GT(cells[4].key, 0);
}

namespace {

// The finest cells of the layout with their keys from the anchor, sorted by key and first
// index: the order a best-first walk hands them out in.
std::vector<DeliveredCell> finestCellsByKey(const mapwriter::SpatialTreeLayout& layout, const gfx::Point& anchor)
{
    const int64_t c = MapMetrics::cosLatitude(anchor.y);
    std::vector<DeliveredCell> cells;
    for (const TreeCellInfo& info : layout.cells) {
        if (info.level != layout.finestLevel)
            continue;
        const gfx::Rect rect = rectOf(info.rect);
        const gfx::Point near = gfx::Rect::clampPoint(rect, anchor);
        const __int128 dx = int64_t(near.x) - anchor.x;
        const __int128 dy = int64_t(near.y) - anchor.y;
        const __int128 exact = dy * dy + ((dx * dx * (c * c)) >> 30);
        const int64_t most = std::numeric_limits<int64_t>::max();
        const int64_t key = exact > most ? most : int64_t(exact);
        cells.push_back({info.level, rect, info.first, uint64_t(info.first) + info.count, key});
    }
    std::sort(cells.begin(), cells.end(), [](const DeliveredCell& a, const DeliveredCell& b) {
        return a.key != b.key ? a.key < b.key : a.first < b.first;
    });
    return cells;
}

}

// Best-first hands out every finest cell of the tree once, in rising key and, among equal
// keys, in rising first index: the order of sorting all of them, whatever the expansions
// held back between. Anchors on cell corners and edges make many keys equal.
TEST(SpatialTreeReaderTest, BestFirstGivesEveryFinestCellInTheOrderOfASortByKeyAndFirstIndex)
{
    std::mt19937 random(111);
    std::normal_distribution<double> spread(0, 400000);
    std::vector<TreePoint> points;
    for (const TreePoint centre : {TreePoint{0, 0}, TreePoint{3 << 20, 1 << 27}, TreePoint{-(5 << 21), -(1 << 24)}}) {
        for (int i = 0; i < 1500; ++i)
            points.push_back({centre.x + int32_t(spread(random)), centre.y + int32_t(spread(random))});
    }
    // A few at the high-x end of the top-level cells: seen from the low end of the plane their
    // squared distance passes the largest key, which all of them then share.
    for (int32_t i = 0; i < 40; ++i)
        points.push_back({(1 << 30) - 1 - i * 40000, (i % 7) * 300000 - (1 << 20)});
    constexpr uint32_t finest = 20;
    const int32_t cell = 1 << (36 - finest);
    TreeFixture tree(points, finest);
    SpatialTreeReader& reader = tree.reader;

    const gfx::Point anchors[] = {
        {0, 0},                           // a corner of four cells
        {5 * cell, -3 * cell},            // another corner
        {cell / 2, 7 * cell},             // on a row edge
        {12345, 1 << 27},                 // inside a cell
        {1 << 29, -(1 << 29)},            // far outside all of them
        {-(5 << 21), -(1 << 24) + cell},  // on an edge near the third town
        {INT32_MIN, 0},                   // past the largest key from the far cells
    };
    for (const gfx::Point& anchor : anchors) {
        const std::vector<DeliveredCell> expected = finestCellsByKey(tree.layout, anchor);
        reader.startNearest(anchor, nullptr);
        EXPECT_EQ(walkCells(reader), expected) << "anchor " << anchor.x << " " << anchor.y;
        if (anchor.x == INT32_MIN) {
            EXPECT_EQ(expected.back().key, std::numeric_limits<int64_t>::max());
        }
    }
}

TEST(SpatialTreeReaderTest, ExpandingInnerCellsWithoutChildrenEndsTheStepAndGrowsTheKey)
{
    // A top-level cell whose record says nothing below: best-first expands it to nothing.
    std::vector<uint8_t> section(13, 0);
    section[0] = 1;                // one top-level cell
    section[2] = 4;                // id array at byte 17
    section[6] = 8;                // one id of 8 bits
    section[10] = 8;               // child positions
    section[11] = 8;               // ids
    section[12] = 2;               // finest level 12
    mapwriter::patchBits(section, 104, 32, 6);
    mapwriter::patchBits(section, 110, 16, 5);
    mapwriter::patchBits(section, 115, 0, 8);
    mapwriter::patchBits(section, 123, 0, 4);
    section.resize(18, 0);
    SectionSource source(section);
    SpatialTreeReader reader;
    reader.open(source, 0);
    reader.startNearest(gfx::Point{100, 100}, nullptr);
    EXPECT_FALSE(reader.nextCell());
    EXPECT_EQ(reader.currentKey(), int64_t(1) << 26);
    EXPECT_FALSE(reader.nextCell());
    EXPECT_EQ(reader.currentKey(), int64_t(1) << 26);
}

namespace {

// A chain of records down to level 36 whose four children are all the next record: a valid
// walk of it would visit 4^25 cells.
std::vector<uint8_t> sharedChildChain()
{
    const uint32_t record = 1 + 4 + 4 * 16;
    std::vector<uint8_t> section(13, 0);
    section[0] = 1;
    const uint32_t cellBits = 11 + 26 * record;
    const uint32_t indexOffset = (cellBits + 7) / 8;
    section[2] = uint8_t(indexOffset);
    section[3] = uint8_t(indexOffset >> 8);
    section[6] = 1;
    section[10] = 16;
    section[11] = 1;
    section[12] = 26;
    mapwriter::patchBits(section, 104, 32, 6);
    mapwriter::patchBits(section, 110, 16, 5);
    for (uint32_t level = 0; level < 26; ++level) {
        const uint64_t at = 104 + 11 + uint64_t(level) * record;
        mapwriter::patchBits(section, at, 0, 1);
        if (level == 25)
            break;
        mapwriter::patchBits(section, at + 1, 15, 4);
        for (int i = 0; i < 4; ++i)
            mapwriter::patchBits(section, at + 5 + 16 * i, 11 + (level + 1) * record, 16);
    }
    section.resize(13 + indexOffset + 1, 0);
    return section;
}

}

TEST(SpatialTreeReaderTest, DamagedSectionsThrowInsteadOfLoopingOrWritingOutsideTheBits)
{
    const std::vector<TreePoint> points = smallScene();
    mapwriter::SpatialTreeLayout layout;
    // Ids wider than the count needs, so that a first index can lie past the array.
    const std::vector<uint8_t> good = mapwriter::buildSpatialTree(points, 13, &layout, 5);
    const uint64_t cellBase = 104;
    // The first inner cell with a child, and the child's record.
    const TreeCellInfo& top = layout.cells[0];
    uint64_t slot = 0;
    for (uint64_t s : top.childSlots)
        slot = slot ? slot : s;
    ASSERT_NE(slot, 0u);
    const uint64_t idArrayBit = uint64_t(layout.idArrayByte) * 8;

    enum Expect { format, eof };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        Expect expect;
    };
    const Case cases[] = {
        {"a child pointing at its parent", [&](auto& s) { mapwriter::patchBits(s, cellBase + slot, top.position, layout.childPosBits); }, format},
        {"a child pointing back into the list", [&](auto& s) { mapwriter::patchBits(s, cellBase + slot, 1, layout.childPosBits); }, format},
        {"a child past the cell data", [&](auto& s) { mapwriter::patchBits(s, cellBase + slot, (idArrayBit - cellBase) - 1, layout.childPosBits); }, format},
        {"a first index past the id array", [&](auto& s) { mapwriter::patchBits(s, cellBase + layout.cells.back().position, 20, layout.idBits); }, format},
        {"an id at the object count", [&](auto& s) { mapwriter::patchBits(s, idArrayBit, 7, layout.idBits); }, format},
        {"ranges going backwards", [&](auto& s) { mapwriter::patchBits(s, cellBase + layout.cells[1].position, 0, layout.idBits); mapwriter::patchBits(s, cellBase + layout.cells[0].position, 6, layout.idBits); }, format},
        {"id width 0", [](auto& s) { s[11] = 0; }, format},
        {"id width 33", [](auto& s) { s[11] = 33; }, format},
        {"levels past 36", [](auto& s) { s[12] = 27; }, format},
        {"an id array past the end", [](auto& s) { s.resize(s.size() - 1); }, eof},
        {"a header cut short", [](auto& s) { s.resize(12); }, eof},
        {"shared children below every cell", [](auto& s) { s = sharedChildChain(); }, format},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        // Read where the bytes lie in memory and through a file: both keep every check.
        SectionSource memory(bytes);
        FileSectionSource file(bytes);
        for (os::StreamSource* source : {static_cast<os::StreamSource*>(&memory), static_cast<os::StreamSource*>(&file)}) {
            SCOPED_TRACE(source == &memory ? "in memory" : "in a file");
            auto run = [&] {
                SpatialTreeReader reader;
                reader.open(*source, 0);
                BitArray bits(reader.objectCount());
                reader.setWindow(wholePlane, 40, nullptr);
                reader.collectAll(bits);
                reader.startNearest(gfx::Point{0, 0}, nullptr);
                uint32_t id = 0;
                while (reader.nextObject(id, false)) {
                }
            };
            if (c.expect == format) {
                EXPECT_THROW(run(), MapFormatException);
            } else {
                EXPECT_THROW(run(), os::EOFException);
            }
        }
    }

    // A set smaller than the ids: the id is refused, never written past the set.
    SectionSource source(good);
    SpatialTreeReader reader;
    reader.open(source, 0);
    BitArray small(3);
    reader.setWindow(wholePlane, 13, nullptr);
    EXPECT_THROW(reader.collectAll(small), MapFormatException);
}

TEST(SpatialTreeReaderTest, WindowsAndNearestObjectsEqualBoostGeometrysRtree)
{
    namespace bg = boost::geometry;
    namespace bgi = boost::geometry::index;
    using BoostPoint = bg::model::point<int64_t, 2, bg::cs::cartesian>;
    using BoostValue = std::pair<BoostPoint, uint32_t>;
    // Towns of points along the equator, where the reader's distance is the plain one
    // (its cosine is 32768) and so the rtree's.
    std::mt19937 random(1000);
    std::uniform_int_distribution<int32_t> x(0, 1 << 25);
    std::uniform_int_distribution<int32_t> y(-1000000, 1000000);
    std::normal_distribution<double> spread(0, 60000);
    std::vector<TreePoint> towns(60);
    for (TreePoint& t : towns)
        t = {x(random), y(random)};
    std::vector<TreePoint> points(40000);
    std::vector<BoostValue> values;
    for (uint32_t i = 0; i < points.size(); ++i) {
        const TreePoint& t = towns[random() % towns.size()];
        points[i] = {t.x + int32_t(spread(random)), t.y + int32_t(spread(random))};
        values.emplace_back(BoostPoint(points[i].x, points[i].y), i);
    }
    // Points on one spot too.
    for (uint32_t i = 0; i < 30; ++i) {
        points.push_back(points[7]);
        values.emplace_back(BoostPoint(points[7].x, points[7].y), uint32_t(points.size() - 1));
    }
    TreeFixture tree(points, 20);
    SpatialTreeReader& reader = tree.reader;
    const bgi::rtree<BoostValue, bgi::quadratic<16>> peer(values.begin(), values.end());

    for (int q = 0; q < 1000; ++q) {
        const TreePoint& t = towns[random() % towns.size()];
        const int32_t w = 1000 + int32_t(random() % 100000);
        const int32_t h = 1000 + int32_t(random() % 100000);
        const gfx::Rect window{t.x + int32_t(spread(random)) - w, t.y - h, t.x + w, t.y + int32_t(spread(random)) + h};
        std::set<uint32_t> ours;
        reader.setWindow(window, 20, nullptr);
        uint32_t id = 0;
        while (reader.nextObject(id, false)) {
            ASSERT_LT(id, points.size());
            if (MapMetrics::containsInclusive(window, gfx::Point{points[id].x, points[id].y}))
                ours.insert(id);
        }
        std::vector<BoostValue> hits;
        peer.query(bgi::intersects(bg::model::box<BoostPoint>(BoostPoint(window.minX, window.minY),
                       BoostPoint(window.maxX, window.maxY))),
            std::back_inserter(hits));
        std::set<uint32_t> theirs;
        for (const BoostValue& v : hits)
            theirs.insert(v.second);
        ASSERT_EQ(ours, theirs) << "window " << q;
    }

    constexpr size_t k = 10;
    for (int q = 0; q < 1000; ++q) {
        const TreePoint& t = towns[random() % towns.size()];
        const gfx::Point anchor = q == 0 ? gfx::Point{points[7].x, points[7].y}
                                         : gfx::Point{t.x + int32_t(spread(random)), t.y + int32_t(spread(random))};
        ASSERT_EQ(MapMetrics::cosLatitude(anchor.y), 32768);
        // The k nearest from the cells in rising key, as a nearest query takes them.
        std::priority_queue<int64_t> best;
        reader.startNearest(anchor, nullptr);
        while (reader.nextCell()) {
            if (best.size() == k && reader.currentKey() > best.top())
                break;
            uint32_t id = 0;
            while (reader.nextObject(id, true)) {
                const int64_t d = squaredTo(anchor, gfx::Point{points[id].x, points[id].y}, 1 << 30);
                if (best.size() < k) {
                    best.push(d);
                } else if (d < best.top()) {
                    best.pop();
                    best.push(d);
                }
            }
        }
        std::vector<int64_t> ours;
        for (; !best.empty(); best.pop())
            ours.push_back(best.top());
        std::sort(ours.begin(), ours.end());
        std::vector<BoostValue> hits;
        peer.query(bgi::nearest(BoostPoint(anchor.x, anchor.y), unsigned(k)), std::back_inserter(hits));
        // Distances, not ids: points at the k-th distance may be taken in either order.
        std::vector<int64_t> theirs;
        for (const BoostValue& v : hits)
            theirs.push_back(squaredTo(anchor, gfx::Point{points[v.second].x, points[v.second].y}, 1 << 30));
        std::sort(theirs.begin(), theirs.end());
        ASSERT_EQ(ours, theirs) << "anchor " << q;
    }
}

namespace {

// The cells a walk delivers with the ids of each, as text rows.
std::vector<std::string> walkedRows(SpatialTreeReader& reader)
{
    std::vector<std::string> rows;
    while (reader.nextCell()) {
        std::string row = std::to_string(reader.currentLevel()) + " " + std::to_string(reader.currentRect().minX) + " "
            + std::to_string(reader.currentRect().minY) + " " + std::to_string(reader.currentKey()) + " "
            + std::to_string(reader.currentFirst()) + "-" + std::to_string(reader.currentEnd()) + ":";
        uint32_t id = 0;
        while (reader.nextObject(id, true))
            row += " " + std::to_string(id);
        rows.push_back(row);
    }
    return rows;
}

}

// A section held in memory is read field by field where it lies, any other through
// os::BitReader: both walk the same cells with the same keys, ranges and ids, for windows
// (each inside the last, so that visited cells are reused, then a wider one), nearest-first
// walks and filtered objects. The section starts at an odd byte of its source and ends with
// its id array, so the last fields lie in the last few bytes.
TEST(SpatialTreeReaderTest, ASectionInAFileIsWalkedAsTheSameSectionInMemory)
{
    std::mt19937 random(58);
    std::uniform_int_distribution<int32_t> x(-(1 << 26), 1 << 26);
    std::normal_distribution<double> spread(0, 300000);
    std::vector<TreePoint> towns(12);
    for (TreePoint& t : towns)
        t = {x(random), x(random) / 2 + (1 << 27)};
    std::vector<TreePoint> points(6000);
    for (TreePoint& p : points) {
        const TreePoint& t = towns[random() % towns.size()];
        p = {t.x + int32_t(spread(random)), t.y + int32_t(spread(random))};
    }
    std::vector<uint8_t> bytes(5, 0x5A);
    const std::vector<uint8_t> section = mapwriter::buildSpatialTree(points, 21);
    bytes.insert(bytes.end(), section.begin(), section.end());
    SectionSource memorySource(bytes);
    FileSectionSource fileSource(bytes);
    SpatialTreeReader memory;
    SpatialTreeReader file;
    memory.open(memorySource, 5);
    file.open(fileSource, 5);
    ASSERT_EQ(memory.objectCount(), points.size());
    ASSERT_EQ(file.objectCount(), points.size());
    BitArray odd(uint32_t(points.size()));
    for (uint32_t i = 1; i < points.size(); i += 2)
        odd.setBit(i, true);

    size_t cells = 0;
    for (int q = 0; q < 30; ++q) {
        SCOPED_TRACE(q);
        const TreePoint& t = towns[random() % towns.size()];
        const int32_t w = 1000 + int32_t(random() % 2000000);
        const BitArray* filter = q % 3 == 0 ? &odd : nullptr;
        // Narrower and narrower windows around the town, then one reaching farther.
        for (int32_t step : {8, 4, 2, 1, 16}) {
            const gfx::Rect window{t.x - w * step / 8, t.y - w * step / 16, t.x + w * step / 8, t.y + w * step / 16};
            const uint32_t level = 14 + uint32_t(random() % 8);
            memory.setWindow(window, level, filter);
            file.setWindow(window, level, filter);
            const std::vector<std::string> rows = walkedRows(memory);
            ASSERT_EQ(rows, walkedRows(file));
            EXPECT_EQ(memory.recordsRead(), file.recordsRead());
            cells += rows.size();
        }
        const gfx::Point anchor{t.x + int32_t(spread(random)), t.y + int32_t(spread(random))};
        memory.startNearest(anchor, filter);
        file.startNearest(anchor, filter);
        const std::vector<std::string> rows = walkedRows(memory);
        ASSERT_EQ(rows, walkedRows(file));
        EXPECT_EQ(memory.currentKey(), file.currentKey());
        cells += rows.size();
    }
    // The walks went down to many cells.
    EXPECT_GT(cells, 3000u);
}

TEST(SpatialTreeReaderTest, ALoggedWalkIsReadAgainFieldForFieldAndTheNextWalkStartsFromTheTop)
{
    std::mt19937 random(58);
    std::uniform_int_distribution<int32_t> coordinate(0, 1 << 24);
    std::vector<TreePoint> points(3000);
    for (TreePoint& p : points)
        p = {coordinate(random), coordinate(random)};
    std::vector<uint8_t> section = mapwriter::buildSpatialTree(points, 20);
    SectionSource inMemory(section);
    FileSectionSource inFile(section);
    BitArray filter(uint32_t(points.size()));
    for (uint32_t id = 0; id < points.size(); id += 3)
        filter.setBit(id, true);
    const gfx::Rect window{1 << 22, 1 << 22, 3 << 22, 5 << 21};

    struct Case {
        const char* name;
        std::function<void(SpatialTreeReader&)> start;
        bool stopEarly;
    };
    const Case cases[] = {
        {"window", [&](SpatialTreeReader& r) { r.setWindow(window, 20, &filter); }, false},
        {"window, coarse", [&](SpatialTreeReader& r) { r.setWindow(window, 15, nullptr); }, false},
        {"nearest, first 40", [&](SpatialTreeReader& r) { r.startNearest({1 << 23, 1 << 23}, &filter); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t sums[2] = {};
        for (int source = 0; source < 2; ++source) {
            SpatialTreeReader reader;
            reader.open(source == 0 ? static_cast<os::StreamSource&>(inMemory) : inFile, 0);
            SpatialTreeReadLog log;
            reader.setReadLog(&log);
            c.start(reader);
            std::vector<uint32_t> handed;
            std::vector<uint64_t> indexes;
            uint32_t id = 0;
            while ((!c.stopEarly || handed.size() < 40) && reader.nextCell()) {
                for (uint64_t i = reader.currentFirst(); i < reader.currentEnd(); ++i)
                    indexes.push_back(i);
                while (reader.nextObject(id, true))
                    handed.push_back(id);
            }
            const uint64_t records = reader.recordsRead();
            reader.setReadLog(nullptr);
            EXPECT_EQ(log.topReads, 1u);
            EXPECT_EQ(log.handedOut, handed);
            std::vector<uint64_t> logged;
            for (const SpatialTreeReadLog::IdRange& range : log.idRanges)
                for (uint64_t i = range.first; i < range.end; ++i)
                    logged.push_back(i);
            EXPECT_EQ(logged, indexes);
            EXPECT_GT(log.expanded.size() + log.firsts.size(), 0u);

            sums[source] = reader.rereadLogged(log);
            EXPECT_EQ(reader.recordsRead(), records);
            EXPECT_EQ(reader.rereadLogged(log), sums[source]);
            // Not logged any more, and nothing visited left over for a window inside the last.
            EXPECT_EQ(log.handedOut, handed);
            const gfx::Rect inside{window.minX + 1000, window.minY + 1000, window.maxX - 1000, window.maxY - 1000};
            std::vector<uint32_t> again;
            reader.setWindow(inside, 20, nullptr);
            while (reader.nextObject(id, false))
                again.push_back(id);
            SpatialTreeReader fresh;
            fresh.open(inMemory, 0);
            fresh.setWindow(inside, 20, nullptr);
            std::vector<uint32_t> expected;
            while (fresh.nextObject(id, false))
                expected.push_back(id);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(again, expected);
        }
        // The stream's fields through os::BitReader are the same as those read in place.
        EXPECT_EQ(sums[0], sums[1]);
    }
}

TEST(SpatialTreeReaderTest, TheTopLevelListIsReadOnceASectionAndAFailedReadFailsEveryWalk)
{
    const std::vector<TreePoint> first = smallScene();
    std::vector<TreePoint> second;
    for (const TreePoint& p : first)
        second.push_back({p.x + (3 << 25), p.y - (2 << 25)});
    second.push_back({(5 << 25) + 7, -(1 << 25) + 9});
    SectionSource a(mapwriter::buildSpatialTree(first, 13));
    mapwriter::SpatialTreeLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildSpatialTree(second, 13, &layout);
    SectionSource b(good);

    const auto walk = [](SpatialTreeReader& reader, bool nearest) {
        if (nearest)
            reader.startNearest({3 << 25, -(2 << 25)}, nullptr);
        else
            reader.setWindow(wholePlane, 40, nullptr);
        std::vector<DeliveredCell> cells = walkCells(reader);
        cells.push_back({0, {}, reader.recordsRead(), 0, 0});
        return cells;
    };
    // Another section opened by the same reader: its own top-level cells, not the last ones.
    SpatialTreeReader reader;
    reader.open(a, 0);
    walk(reader, false);
    reader.open(b, 0);
    for (const bool nearest : {false, true, false}) {
        SCOPED_TRACE(nearest ? "nearest" : "window");
        SpatialTreeReader fresh;
        fresh.open(b, 0);
        EXPECT_EQ(walk(reader, nearest), walk(fresh, nearest));
    }

    // Top-level ranges that go backwards: every walk fails, not only the first.
    std::vector<uint8_t> damaged = good;
    mapwriter::patchBits(damaged, 104 + layout.cells[1].position, 0, layout.idBits);
    mapwriter::patchBits(damaged, 104 + layout.cells[0].position, 6, layout.idBits);
    SectionSource bad(damaged);
    reader.open(bad, 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(reader.setWindow(wholePlane, 40, nullptr), MapFormatException);
        EXPECT_THROW(reader.startNearest({0, 0}, nullptr), MapFormatException);
    }
}

namespace {

// Where a walk stands after handing out an id: the id and its cell.
struct HandedOut {
    uint32_t id;
    uint32_t level;
    gfx::Rect rect;
    uint64_t first;
    uint64_t end;
    bool operator==(const HandedOut&) const = default;
};

HandedOut standing(const SpatialTreeReader& reader, uint32_t id)
{
    return {id, reader.currentLevel(), reader.currentRect(), reader.currentFirst(), reader.currentEnd()};
}

// Towns of points, so that finest cells hold a few objects each and siblings follow one
// another in the id array.
std::vector<TreePoint> townScene(uint32_t count)
{
    std::mt19937 random(77);
    std::uniform_int_distribution<int32_t> x(0, 1 << 24);
    std::uniform_int_distribution<int32_t> y(0, 1 << 23);
    std::normal_distribution<double> spread(0, 30000);
    std::vector<TreePoint> towns(12);
    for (TreePoint& t : towns)
        t = {x(random), y(random)};
    std::vector<TreePoint> points(count);
    for (TreePoint& p : points) {
        const TreePoint& t = towns[random() % towns.size()];
        p = {t.x + int32_t(spread(random)), t.y + int32_t(spread(random))};
    }
    return points;
}

// The section with one finest cell that is not the first of its parent made empty: its first
// index moved to its end, so the sibling before it takes its ids.
std::vector<uint8_t> withAnEmptyFinestCell(const std::vector<uint8_t>& section, const mapwriter::SpatialTreeLayout& layout)
{
    const uint32_t finest = layout.finestLevel;
    for (const TreeCellInfo& cell : layout.cells) {
        if (cell.level != finest)
            continue;
        for (const TreeCellInfo& parent : layout.cells) {
            if (parent.level + 1 == finest && gfx::Rect::containsRect(rectOf(parent.rect), rectOf(cell.rect))
                && parent.first != cell.first) {
                std::vector<uint8_t> bytes = section;
                mapwriter::patchBits(bytes, 104 + cell.position, cell.first + cell.count, layout.idBits);
                return bytes;
            }
        }
    }
    ADD_FAILURE() << "no finest cell to empty";
    return section;
}

}

TEST(SpatialTreeReaderTest, BatchesHandOutTheIdsOfOneAtATimeAndLeaveTheWalkWhereItStands)
{
    mapwriter::SpatialTreeLayout layout;
    const std::vector<uint8_t> section = mapwriter::buildSpatialTree(townScene(3000), 18, &layout);
    const std::vector<uint8_t> emptied = withAnEmptyFinestCell(section, layout);
    BitArray half(3000);
    for (uint32_t i = 0; i < 3000; i += 2)
        half.setBit(i, true);
    const gfx::Rect cutting{1 << 22, 1 << 21, (1 << 23) + 12345, (1 << 22) + 6789};

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool nearest;
        gfx::Rect window;
        uint32_t level;
        const BitArray* filter;
    };
    const Case cases[] = {
        {"the whole plane", &section, false, wholePlane, 40, nullptr},
        {"a window cutting cells", &section, false, cutting, 40, nullptr},
        {"a window cutting cells, filtered", &section, false, cutting, 40, &half},
        {"a window meeting no cell", &section, false, {-(1 << 30), -(1 << 30), -(1 << 29), -(1 << 29)}, 40, nullptr},
        {"cells above the finest level", &section, false, cutting, 14, nullptr},
        {"an empty finest cell", &emptied, false, wholePlane, 40, nullptr},
        {"nearest first", &section, true, {}, 0, nullptr},
        {"nearest first, filtered", &section, true, {}, 0, &half},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectionSource memory(*c.bytes);
        FileSectionSource file(*c.bytes);
        // What collectAll answers in memory (batches) and in a file (cell by cell).
        std::vector<bool> visited;
        for (os::StreamSource* source : {static_cast<os::StreamSource*>(&memory), static_cast<os::StreamSource*>(&file)}) {
            SCOPED_TRACE(source == &memory ? "in memory" : "in a file");
            // Each walk by a reader of its own: a second window would start from the cells
            // the first visited.
            std::optional<SpatialTreeReader> reader;
            const auto start = [&] {
                reader.emplace();
                reader->open(*source, 0);
                if (c.nearest)
                    reader->startNearest(gfx::Point{(1 << 23) + 1000, 1 << 22}, c.filter);
                else
                    reader->setWindow(c.window, c.level, c.filter);
            };
            start();
            std::vector<HandedOut> single;
            uint32_t id = 0;
            while (reader->nextObject(id, false))
                single.push_back(standing(*reader, id));
            if (!c.nearest && c.level == 40 && c.window.minX > -(1 << 29)) {
                ASSERT_GT(single.size(), 100u);
            }
            for (const uint32_t capacity : {1u, 3u, 64u, 5000u}) {
                SCOPED_TRACE(capacity);
                start();
                std::vector<uint32_t> ids(capacity);
                std::vector<uint32_t> batched;
                while (const uint32_t n = reader->nextObjects(ids.data(), capacity)) {
                    ASSERT_LE(n, capacity);
                    batched.insert(batched.end(), ids.begin(), ids.begin() + n);
                    ASSERT_LE(batched.size(), single.size());
                    // A short batch only at the end; the walk stands in the cell of the last id.
                    EXPECT_TRUE(n == capacity || batched.size() == single.size());
                    EXPECT_EQ(standing(*reader, batched.back()), single[batched.size() - 1]);
                    // The rest of that cell, staying in it, as after the single steps.
                    if (batched.size() % 5 == 0 && batched.size() < single.size()) {
                        uint32_t next = 0;
                        const bool more = reader->nextObject(next, true);
                        const bool sameCell = single[batched.size()].first == single[batched.size() - 1].first;
                        EXPECT_EQ(more, sameCell);
                        if (more) {
                            EXPECT_EQ(standing(*reader, next), single[batched.size()]);
                            batched.push_back(next);
                        }
                    }
                }
                std::vector<uint32_t> expected;
                for (const HandedOut& h : single)
                    expected.push_back(h.id);
                EXPECT_EQ(batched, expected);
                EXPECT_TRUE(reader->atEnd());
                EXPECT_EQ(reader->nextObjects(ids.data(), capacity), 0u);
            }
            // Collecting sets the bits of the ids handed out one at a time, and no others.
            if (!c.nearest) {
                start();
                BitArray bits(reader->objectCount());
                visited.push_back(reader->collectAll(bits));
                BitArray handedOut(reader->objectCount());
                for (const HandedOut& h : single)
                    handedOut.setBit(h.id, true);
                for (uint32_t id = 0; id < reader->objectCount(); ++id)
                    ASSERT_EQ(bits.getBit(id), handedOut.getBit(id)) << id;
                EXPECT_TRUE(reader->atEnd());
            }
        }
        if (!c.nearest) {
            ASSERT_EQ(visited.size(), 2u);
            EXPECT_EQ(visited[0], visited[1]);
        }
    }
}

TEST(SpatialTreeReaderTest, BatchesRefuseADamagedIdWhereTheSingleStepsDo)
{
    mapwriter::SpatialTreeLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildSpatialTree(townScene(3000), 18, &layout);
    const uint64_t idArrayBit = uint64_t(layout.idArrayByte) * 8;
    // Entries at the start, a run in the middle (where batches cross from cell to cell, some
    // read two from one window), the first two of some finest cells and at the end of the
    // array (the last ones lie too near the section's end to be read from a window).
    std::vector<uint64_t> entries{0, 2999};
    for (uint64_t entry = 1490; entry < 1510; ++entry)
        entries.push_back(entry);
    for (size_t i = 0; i < layout.cells.size(); i += 9) {
        const TreeCellInfo& cell = layout.cells[i];
        if (cell.level == layout.finestLevel && cell.first > 0 && cell.count > 1) {
            entries.push_back(cell.first);
            entries.push_back(cell.first + 1);
        }
    }
    for (const uint64_t entry : entries) {
        SCOPED_TRACE(entry);
        std::vector<uint8_t> bytes = good;
        mapwriter::patchBits(bytes, idArrayBit + entry * layout.idBits, 3000, layout.idBits);
        SectionSource memory(bytes);
        for (const bool nearest : {false, true}) {
            SCOPED_TRACE(nearest ? "nearest first" : "window");
            SpatialTreeReader reader;
            reader.open(memory, 0);
            // Each walk from the top: a window again would start from the cells the last
            // walk visited, the damaged one first.
            const auto start = [&] {
                reader.open(memory, 0);
                if (nearest)
                    reader.startNearest(gfx::Point{0, 0}, nullptr);
                else
                    reader.setWindow(wholePlane, 40, nullptr);
            };
            start();
            uint32_t id = 0;
            uint64_t handed = 0;
            EXPECT_THROW(
                {
                    while (reader.nextObject(id, false))
                        ++handed;
                },
                MapFormatException);
            const uint64_t singleAt = reader.currentFirst();
            const uint64_t singleEnd = reader.currentEnd();
            const uint64_t singleLeft = reader.skipCell();
            // Small batches mostly end inside cells; large ones run over many whole cells.
            for (const uint32_t capacity : {64u, 5000u}) {
                SCOPED_TRACE(capacity);
                start();
                std::vector<uint32_t> ids(capacity);
                uint64_t batched = 0;
                EXPECT_THROW(
                    {
                        while (const uint32_t n = reader.nextObjects(ids.data(), capacity))
                            batched += n;
                    },
                    MapFormatException);
                // The batches end short of the damaged entry, in its cell, standing at it.
                EXPECT_LE(batched, handed);
                EXPECT_EQ(reader.currentFirst(), singleAt);
                EXPECT_EQ(reader.currentEnd(), singleEnd);
                EXPECT_EQ(reader.skipCell(), singleLeft);
            }
        }
    }
}

namespace {

// The same section in memory and in a file, each with a reader open on it.
struct SectionInMemoryAndInAFile {
    explicit SectionInMemoryAndInAFile(const std::vector<uint8_t>& bytes)
        : memorySource(bytes)
        , fileSource(bytes)
    {
        memory.open(memorySource, 0);
        file.open(fileSource, 0);
    }
    SectionSource memorySource;
    FileSectionSource fileSource;
    SpatialTreeReader memory;
    SpatialTreeReader file;
};

// What a window walk gave up to where it stopped: the cells with their ids (or "damaged"
// where a field threw), then the records read.
std::vector<std::string> walkedUntilDamage(SpatialTreeReader& reader, const gfx::Rect& window, bool batches)
{
    std::vector<std::string> rows;
    try {
        reader.setWindow(window, 40, nullptr);
        if (batches) {
            uint32_t ids[64];
            while (const uint32_t n = reader.nextObjects(ids, 64)) {
                std::string row = std::to_string(reader.currentFirst()) + "-" + std::to_string(reader.currentEnd()) + ":";
                for (uint32_t i = 0; i < n; ++i)
                    row += " " + std::to_string(ids[i]);
                rows.push_back(row);
            }
        } else {
            const std::vector<std::string> cells = walkedRows(reader);
            rows.insert(rows.end(), cells.begin(), cells.end());
        }
    } catch (const MapFormatException&) {
        rows.push_back("damaged");
    }
    rows.push_back("records " + std::to_string(reader.recordsRead()));
    return rows;
}

// The rows of a best-first walk around the anchor until it ends or throws, then how it
// ended and the records it had read.
std::vector<std::string> nearestRowsUntilThrow(os::StreamSource& source, const gfx::Point& anchor,
    SpatialTreeReadLog* log)
{
    std::vector<std::string> rows;
    SpatialTreeReader reader;
    try {
        reader.open(source, 0);
        reader.setReadLog(log);
        reader.startNearest(anchor, nullptr);
        rows = walkedRows(reader);
        rows.push_back("end");
    } catch (const MapFormatException&) {
        rows.push_back("format");
    } catch (const os::EOFException&) {
        rows.push_back("eof");
    }
    rows.push_back("records " + std::to_string(reader.recordsRead()) + " key " + std::to_string(reader.currentKey()));
    return rows;
}

}

// A damaged cell record stops the walk of a section in memory (its cells expanded a level
// at a time) where it stops the walk of the same section in a file (one cell at a time),
// after the same records, and leaves the same cells pending: the same window again starts
// from them and gives the same cells and ids. Each case flips one bit of the
// cell data; the walks go cell by cell and in batches.
TEST(SpatialTreeReaderTest, ADamagedRecordLeavesTheWalkInMemoryWhereItLeavesItInAFile)
{
    mapwriter::SpatialTreeLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildSpatialTree(townScene(3000), 18, &layout);
    const uint64_t cellStart = 104;
    const uint64_t cellEnd = uint64_t(layout.idArrayByte) * 8;
    const gfx::Rect outer{1 << 22, 1 << 21, (1 << 23) + 12345, (1 << 22) + 6789};
    std::mt19937 random(19);
    uint32_t stopped = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> bytes = good;
        const uint64_t bit = cellStart + random() % (cellEnd - cellStart);
        SCOPED_TRACE(bit);
        bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
        const bool batches = trial % 2 == 1;
        SectionInMemoryAndInAFile both(bytes);
        const std::vector<std::string> first = walkedUntilDamage(both.memory, outer, batches);
        ASSERT_EQ(first, walkedUntilDamage(both.file, outer, batches));
        // The same window again takes every cell left pending.
        ASSERT_EQ(walkedUntilDamage(both.memory, outer, batches), walkedUntilDamage(both.file, outer, batches));
        stopped += std::find(first.begin(), first.end(), "damaged") != first.end();
    }
    // Many of the flips hit fields that the walk checks (others change only where a cell
    // lies or which ids it holds).
    EXPECT_GT(stopped, 30u);
}

// An expansion that meets a damaged first index has queued the children before it: the
// same window again delivers them with every other cell left pending, and none of the
// children from the damaged one on.
TEST(SpatialTreeReaderTest, ChildrenQueuedBeforeADamagedSiblingStayPending)
{
    mapwriter::SpatialTreeLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildSpatialTree(townScene(3000), 18, &layout);
    const uint32_t finest = layout.finestLevel;
    // A parent above the finest level with four children, and those children.
    std::vector<const TreeCellInfo*> children;
    for (const TreeCellInfo& parent : layout.cells) {
        if (parent.level + 1 != finest)
            continue;
        children.clear();
        for (const TreeCellInfo& cell : layout.cells) {
            if (cell.level == finest && gfx::Rect::containsRect(rectOf(parent.rect), rectOf(cell.rect)))
                children.push_back(&cell);
        }
        if (children.size() == 4)
            break;
    }
    ASSERT_EQ(children.size(), 4u);
    std::vector<uint8_t> bytes = good;
    // The third child's first index past the id array.
    mapwriter::patchBits(bytes, 104 + children[2]->position, uint64_t(1) << (layout.idBits - 1), layout.idBits);
    SectionInMemoryAndInAFile both(bytes);
    for (SpatialTreeReader* const walk : {&both.memory, &both.file}) {
        SCOPED_TRACE(walk == &both.memory ? "in memory" : "in a file");
        SpatialTreeReader& reader = *walk;
        reader.setWindow(wholePlane, 40, nullptr);
        EXPECT_THROW(walkCells(reader), MapFormatException);
        reader.setWindow(wholePlane, 40, nullptr);
        std::vector<gfx::Rect> expected;
        for (const TreeCellInfo& cell : layout.cells) {
            if (cell.level == finest && &cell != children[2] && &cell != children[3])
                expected.push_back(rectOf(cell.rect));
        }
        std::vector<gfx::Rect> delivered;
        for (const DeliveredCell& cell : walkCells(reader))
            delivered.push_back(cell.rect);
        EXPECT_EQ(delivered, expected);
    }
}

// Best-first walks over sections with a few bits of their cell data turned (child masks,
// child positions and first indexes made wrong in every way a flip can make them): read in
// memory unlogged, in memory with a read log and through a file, each hands out the same
// cells and ids, stops at the same step with the same failure and has read as many records.
TEST(SpatialTreeReaderTest, BestFirstWalksOfDamagedCellDataFailAlikeInMemoryLoggedAndFromAFile)
{
    std::mt19937 random(4130);
    std::normal_distribution<double> spread(0, 200000);
    std::vector<TreePoint> points;
    for (const TreePoint centre : {TreePoint{1 << 22, 1 << 22}, TreePoint{-(3 << 22), 5 << 21}}) {
        for (int i = 0; i < 150; ++i)
            points.push_back({centre.x + int32_t(spread(random)), centre.y + int32_t(spread(random))});
    }
    mapwriter::SpatialTreeLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildSpatialTree(points, 17, &layout);
    const uint64_t cellBase = 104;
    const uint64_t cellEnd = uint64_t(layout.idArrayByte) * 8;
    std::uniform_int_distribution<uint64_t> bit(cellBase, cellEnd - 1);
    const gfx::Point anchors[] = {{1 << 22, 1 << 22}, {0, 0}, {-(3 << 22) + 777, (5 << 21) - 999}};
    std::map<std::string, int> endings;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> bytes = good;
        for (int flips = 1 + round % 3; flips > 0; --flips) {
            const uint64_t at = bit(random);
            bytes[at / 8] ^= uint8_t(1u << (at % 8));
        }
        SectionSource memory(bytes);
        FileSectionSource file(bytes);
        const gfx::Point& anchor = anchors[round % 3];
        SpatialTreeReadLog log;
        const std::vector<std::string> unlogged = nearestRowsUntilThrow(memory, anchor, nullptr);
        ASSERT_EQ(unlogged, nearestRowsUntilThrow(memory, anchor, &log));
        ASSERT_EQ(unlogged, nearestRowsUntilThrow(file, anchor, nullptr));
        ++endings[unlogged[unlogged.size() - 2]];
    }
    // The flips made walks that end and walks that fail.
    EXPECT_GT(endings["end"], 20);
    EXPECT_GT(endings["format"], 20);
}

namespace {

struct TreeField {
    uint64_t value;
    uint32_t width;
};

// A section of one top-level cell (column 32, row 16) whose cell data are the fields in
// order, padded to whole bytes, then the ids of 8 bits each.
std::vector<uint8_t> craftedSection(uint32_t childPosBits, uint32_t levels, const std::vector<TreeField>& cellFields,
    const std::vector<uint8_t>& ids)
{
    uint64_t cellBits = 0;
    for (const TreeField& f : cellFields)
        cellBits += f.width;
    const uint32_t indexOffset = uint32_t((cellBits + 7) / 8);
    std::vector<uint8_t> section(13 + indexOffset, 0);
    section[0] = 1;
    section[2] = uint8_t(indexOffset);
    section[6] = uint8_t(ids.size() * 8);
    section[10] = uint8_t(childPosBits);
    section[11] = 8;
    section[12] = uint8_t(levels);
    uint64_t at = 104;
    for (const TreeField& f : cellFields) {
        mapwriter::patchBits(section, at, f.value, f.width);
        at += f.width;
    }
    section.insert(section.end(), ids.begin(), ids.end());
    return section;
}

}

// Child records and slots at the very end of the cell data, walked best-first in memory,
// logged and from a file.
TEST(SpatialTreeReaderTest, BestFirstTakesRecordsEndingAtTheCellDataEndAndRefusesSlotsPastIt)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> section;
        std::vector<std::string> expected;
    };
    // Sixteen objects: the id array is long enough for the cell data to be read where it
    // lies in memory.
    std::vector<uint8_t> ids(16);
    std::string row = "12 0 0 0 0-16:";
    for (uint8_t i = 0; i < 16; ++i) {
        ids[i] = i;
        row += " " + std::to_string(i);
    }
    const std::vector<std::string> oneCell = {row, "end", "records 2 key 0"};
    const Case cases[] = {
        // The finest child's first index is the last 8 bits of the cell data.
        {"a last record filling the cell data",
            craftedSection(9, 2, {{32, 6}, {16, 5}, {0, 8}, {1, 4}, {32, 9}, {0, 8}}, ids), oneCell},
        // An inner child whose one slot would run 3 bits into the id array (whose zero bits
        // would read as an absent child).
        {"a slot past the cell data",
            craftedSection(8, 3, {{32, 6}, {16, 5}, {0, 8}, {1, 4}, {31, 8}, {0, 8}, {1, 4}, {0, 5}}, ids),
            {"format", "records 2 key 0"}},
        // The same child with room for its slot, which is 0: it has no children.
        {"an absent child's slot ending the cell data",
            craftedSection(8, 3, {{32, 6}, {16, 5}, {0, 8}, {1, 4}, {31, 8}, {0, 8}, {1, 4}, {0, 8}, {0, 3}}, ids),
            {"end", "records 2 key 67108864"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectionSource memory(c.section);
        FileSectionSource file(c.section);
        SpatialTreeReadLog log;
        const gfx::Point anchor{100, 100};
        EXPECT_EQ(nearestRowsUntilThrow(memory, anchor, nullptr), c.expected);
        EXPECT_EQ(nearestRowsUntilThrow(memory, anchor, &log), c.expected);
        EXPECT_EQ(nearestRowsUntilThrow(file, anchor, nullptr), c.expected);
    }
}

// Two child slots of one cell that name the same record (damage a writer does not make)
// give two cells of one level and first index, the first quarter's range empty (it ends at
// its sibling's first index) and the second's holding the objects. Where the point makes
// their keys equal too, the cells are equal: only the first quarter's is handed out, so
// none of the objects are; otherwise both come, nearer first. Alike in memory, logged and
// from a file.
TEST(SpatialTreeReaderTest, BestFirstHandsOutQuartersSharingARecordOnceWhenTheirKeysAreEqual)
{
    const int32_t half = 1 << 24;
    std::vector<uint8_t> ids(16);
    std::string objects;
    for (uint8_t i = 0; i < 16; ++i) {
        ids[i] = i;
        objects += " " + std::to_string(i);
    }
    const auto row = [&objects](int32_t minX, int32_t minY, int64_t key) {
        const bool empty = minX == 0 && minY == 0;
        return "12 " + std::to_string(minX) + " " + std::to_string(minY) + " " + std::to_string(key)
            + (empty ? " 0-0:" : " 0-16:" + objects);
    };
    const auto squaredX = [](int64_t dx, int32_t y) {
        const int64_t c = MapMetrics::cosLatitude(y);
        return int64_t(((unsigned __int128)(dx * dx) * uint64_t(c * c)) >> 30);
    };
    struct Case {
        const char* name;
        uint32_t mask;
        gfx::Point anchor;
        std::vector<std::string> expected;
    };
    // The walk ends with three records read, at the last cell's key.
    const auto ended = [](int64_t key) { return "records 3 key " + std::to_string(key); };
    const Case cases[] = {
        {"on the edge between the low quarters", 3, {half, 100}, {row(0, 0, 0), "end", ended(0)}},
        {"below that edge", 3, {half, -1000}, {row(0, 0, 1000000), "end", ended(1000000)}},
        {"on the edge between the left quarters", 5, {100, half}, {row(0, 0, 0), "end", ended(0)}},
        {"inside the second quarter", 3, {half + 5, 100},
            {row(half, 0, 0), row(0, 0, squaredX(5, 100)), "end", ended(squaredX(5, 100))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The top record's two slots both point at the one child record, at bit 41.
        const std::vector<uint8_t> section
            = craftedSection(9, 2, {{32, 6}, {16, 5}, {0, 8}, {c.mask, 4}, {41, 9}, {41, 9}, {0, 8}}, ids);
        SectionSource memory(section);
        FileSectionSource file(section);
        SpatialTreeReadLog log;
        EXPECT_EQ(nearestRowsUntilThrow(memory, c.anchor, nullptr), c.expected);
        EXPECT_EQ(nearestRowsUntilThrow(memory, c.anchor, &log), c.expected);
        EXPECT_EQ(nearestRowsUntilThrow(file, c.anchor, nullptr), c.expected);
    }
}

// Best-first walks of sections held in memory, down to cells one unit wide, out to the
// corners of the plane, and of trees that stop at or just below the top level: the walk
// hands out the finest cells of the layout sorted by key (their whole rectangles), and the
// same cells, keys, ranges and ids, after as many records, as a logged walk, which expands
// every cell one field at a time.
TEST(SpatialTreeReaderTest, BestFirstInMemoryWalksTheLayoutAsTheLoggedWalkDownToUnitCellsAndAtThePlanesCorners)
{
    const int32_t right = (1 << 30) - 1;
    const int32_t top = (1 << 29) - 1;
    const int32_t left = -(1 << 30);
    const int32_t bottom = -(1 << 29);
    struct Case {
        const char* name;
        uint32_t finest;
        std::vector<TreePoint> points;
        std::vector<gfx::Point> anchors;
    };
    const Case cases[] = {
        {"cells one unit wide", 36,
            {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {-1, -1}, {-1, 0}, {2, 2}, {3, 1}, {2, -2}, {1 << 20, 5}},
            {{0, 0}, {1, 1}, {-1, -1}, {2, 3}, {1 << 19, 2}, {INT32_MAX, INT32_MIN}}},
        {"the plane's corners and edges", 15,
            {{left, bottom}, {right, top}, {left, top}, {right, bottom}, {0, bottom}, {left, 0}, {right - 1, top},
                {right, top - 1}, {0, 0}},
            {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}, {0, 0}, {right, top},
                {left, bottom}}},
        {"the top level only", 11, {{left, bottom}, {0, 0}, {1 << 25, 1 << 25}, {right, top}, {-5, 7}},
            {{0, 0}, {1 << 25, 0}, {INT32_MAX, INT32_MIN}}},
        {"one level below the top", 12,
            {{left, bottom}, {0, 0}, {1 << 24, 1 << 24}, {(1 << 24) - 1, 0}, {right, top}, {-5, 7}},
            {{0, 0}, {1 << 24, 1 << 24}, {INT32_MIN, 0}, {right, bottom}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A far town of 64 objects besides: its ids put the cell data well inside the
        // section, where records are read from memory a level at a time.
        std::vector<TreePoint> points = c.points;
        for (int32_t i = 0; i < 64; ++i)
            points.push_back({-(1 << 29) + i * 1000, (1 << 28) + (i % 8) * 1000});
        TreeFixture tree(points, c.finest);
        SpatialTreeReader& reader = tree.reader;
        for (const gfx::Point& anchor : c.anchors) {
            SCOPED_TRACE(std::to_string(anchor.x) + " " + std::to_string(anchor.y));
            reader.startNearest(anchor, nullptr);
            EXPECT_EQ(walkCells(reader), finestCellsByKey(tree.layout, anchor));
            reader.startNearest(anchor, nullptr);
            std::vector<std::string> rows = walkedRows(reader);
            rows.push_back("records " + std::to_string(reader.recordsRead()));
            SpatialTreeReadLog log;
            reader.setReadLog(&log);
            reader.startNearest(anchor, nullptr);
            std::vector<std::string> logged = walkedRows(reader);
            logged.push_back("records " + std::to_string(reader.recordsRead()));
            reader.setReadLog(nullptr);
            EXPECT_EQ(rows, logged);
            EXPECT_GT(rows.size(), 2u);
        }
    }
}
