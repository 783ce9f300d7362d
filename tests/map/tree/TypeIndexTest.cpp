/*
 * Tests for reading a map's type index and the trees of objects it holds. A fixture turns plain
 * records into index bytes through the test writer, lays them out as a small map file, and fills
 * an in-memory search index that answers for the same records. The tests then open an index over
 * those bytes and walk it by entry cursor, by source and nearest-first cursor, or by listing a
 * type, and compare the result with the writer's own entry list or with a brute-force sort. The
 * search index is found through one opener and one global pointer, so an InstalledIndex has to be
 * alive when an index is opened that should be present. Objects are recognised by their locator,
 * which is 50000 + 1000 + the record number.
 */
#include "BitSink.h"
#include "TypeIndexWriter.h"
#include "../TreeMapSectionsFixture.h"

#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/own/TypeIndex.h"
#include "map/search/SearchIndex.h"
#include "support/SearchIndexDouble.h"
#include "os/io/IOExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

using maptest::SectionSource;

namespace {

// A search index held in memory: the records and the sorted type keys.
class MemorySearchIndex : public SearchIndexDouble {
public:
    // The position in this vector is the record number that the trees store, so the order must
    // match the records given to the writer.
    std::vector<SearchIndexEntry> entries;
    // Must be sorted ascending, because typeIndex searches it by halves.
    std::vector<uint32_t> keys;
    uint8_t rootX = 0;
    uint8_t rootY = 0;
    // A record below the count that cannot be read.
    uint32_t unreadable = UINT32_MAX;

    uint32_t formatVersion() const override { return 1; }
    uint32_t recordCount() const override { return uint32_t(entries.size()); }
    uint32_t typeCount() const override { return uint32_t(keys.size()); }
    uint8_t rootXBits() const override { return rootX; }
    uint8_t rootYBits() const override { return rootY; }
    bool readEntry(uint32_t record, SearchIndexEntry& entry) override
    {
        // A record marked unreadable fails just like one past the end, although recordCount still
        // counts it.
        if (record >= entries.size() || record == unreadable)
            return false;
        entry = entries[record];
        return true;
    }
    // Gives the position of the class and type among the sorted keys, or -1 where the table lacks
    // the pair. The same position turns up in locatorD of the references handed out.
    int32_t typeIndex(uint8_t typeClass, uint32_t type) override
    {
        // The class takes the top 8 bits and the type the lower 24, so class 1 with type 0x100
        // gives 0x01000100. A type wider than 24 bits would run into the class.
        const uint32_t key = uint32_t(typeClass) << 24 | type;
        auto it = std::lower_bound(keys.begin(), keys.end(), key);
        return it != keys.end() && *it == key ? int32_t(it - keys.begin()) : -1;
    }
    float matchShare(const CharPattern&, float) override { return 100; }
    float typeShare(const ObjectTypeSet&, float, uint32_t) override { return 100; }
    void query(const CharPattern&, SearchIndexFilter&, os::Vector<SearchIndexResult>&, QueryCollector*,
        const std::atomic<uint8_t>*, uint32_t, uint32_t) override
    {
    }
    bool findIds(const CharPattern&, const std::atomic<uint8_t>*, os::Vector<uint32_t>&, uint32_t) override
    {
        return false;
    }
};

// Not owned. It points at the index an InstalledIndex was given, and null makes the opener below
// find no search index.
const MemorySearchIndex* installedIndex = nullptr;

// Hands out a fresh copy on each call, whatever stream and offset are asked for. Since the copy is
// made at opening, a test must change the entries or the unreadable record before it opens the
// type index; later changes do not reach it.
SearchIndex* openMemoryIndex(os::StreamSource&, uint64_t, uint32_t)
{
    return installedIndex ? new MemorySearchIndex(*installedIndex) : nullptr;
}

// Installs the in-memory index as the search index of every type index opened meanwhile.
class InstalledIndex {
public:
    // Keeps only the address, so the index given must outlive this object.
    explicit InstalledIndex(const MemorySearchIndex& index)
    {
        installedIndex = &index;
        m_previous = SearchIndex::setOpener(openMemoryIndex);
    }
    // Puts the earlier opener back, so that tests that run afterwards do not find the in-memory
    // index.
    ~InstalledIndex()
    {
        SearchIndex::setOpener(m_previous);
        installedIndex = nullptr;
    }

private:
    SearchIndex::Opener m_previous = nullptr;
};

// The table starts behind some filler because an offset of 0 in the descriptor means that there is
// no table, as the presence test shows.
constexpr uint32_t tableAt = 16;

// A map file with a type index over the records, the map rectangle from (minX, minY).
struct TypeIndexFixture {
    // Lays the file out as 16 filler bytes, the type table, zeros up to a multiple of 16, the
    // trees, and 8 zero bytes. The search index and the descriptor are then filled to agree with
    // these bytes, so a test that wants damage changes the file, the search index or the
    // descriptor before calling open.
    TypeIndexFixture(const std::vector<mapwriter::TypeIndexRecord>& records, uint8_t level,
        const mapwriter::TypeIndexOptions& options = {})
        : records(records)
    {
        image = mapwriter::buildTypeIndex(records, options);
        file.assign(tableAt, 0x5A);
        file.insert(file.end(), image.typeTable.begin(), image.typeTable.end());
        // Rounds up to the next multiple of 16: 45 bytes give 60 / 16 = 3, so 48, while 48 bytes
        // stay 48.
        file.resize((file.size() + 15) / 16 * 16, 0);
        // The offsets in the writer's tree list count from here, so a tree's place in the file is
        // treeBase plus its offset.
        treeBase = uint32_t(file.size());
        file.insert(file.end(), image.trees.begin(), image.trees.end());
        // Tests that cut the file near its end have to reckon with these 8 bytes: cutting 9 bytes
        // takes only the last byte of the trees.
        file.resize(file.size() + 8, 0);
        search.keys = image.keys;
        search.rootX = uint8_t(image.rootXBits);
        search.rootY = uint8_t(image.rootYBits);
        for (uint32_t i = 0; i < records.size(); ++i) {
            SearchIndexEntry entry;
            // Together with the data base of 50000 below, record i gets the locator 51000 + i, and
            // tests subtract 51000 to get the record number back.
            entry.objectId = 1000 + i;
            entry.x = records[i].x;
            entry.y = records[i].y;
            entry.typeClass = records[i].typeClass;
            entry.type = records[i].type;
            // Three values in turn let a test check from the record number alone that the language
            // arrives in locatorC.
            entry.language = uint16_t(i % 3);
            search.entries.push_back(entry);
        }
        descriptor.treeBase = treeBase;
        descriptor.searchIndexOffset = 4;
        descriptor.typeTableOffset = tableAt;
        descriptor.dataBase = 50000;
        descriptor.objectIdWord = 77;
        descriptor.minX = origin.x;
        descriptor.minY = origin.y;
        // Map units per grid step: level 20 gives 1 << 11 = 2,048, and from level 31 on a step is
        // one unit.
        const int32_t step = level >= 31 ? 1 : 1 << (31 - level);
        // The rectangle spans the whole root grid and not just the records. With 12 root bits at
        // level 20 it is 4,096 * 2,048 = 8,388,608 units wide. The maxima of entries at the edge
        // are snapped against this rectangle.
        descriptor.maxX = origin.x + int32_t((1u << image.rootXBits) * uint32_t(step));
        descriptor.maxY = origin.y + int32_t((1u << image.rootYBits) * uint32_t(step));
        descriptor.level = level;
    }

    // Opens the index over the current bytes; hidden streams do not show them.
    bool open(TypeIndex& index, bool hidden = false)
    {
        // Each call makes a new source over the file as it stands now and drops the one before it.
        // The descriptor holds a bare pointer to it, so the fixture must outlive the index it
        // opened, and an index opened earlier should no longer be read after a second open.
        source = std::make_unique<SectionSource>(file, hidden);
        descriptor.source = source.get();
        bool present = false;
        index.open(descriptor, present);
        return present;
    }

    // Turns a record's grid offsets into map units: at level 20, x = 1,500 gives 1,500 * 2,048 =
    // 3,072,000, plus the origin's 1,048,576 makes 4,120,576. It is the point a reader should
    // report for the record.
    gfx::Point pointOf(uint32_t record) const
    {
        const int32_t shift = 31 - int32_t(descriptor.level);
        return {origin.x + int32_t(records[record].x << shift), origin.y + int32_t(records[record].y << shift)};
    }

    // Neither coordinate is 0 and the two differ, so a reader that forgets the origin or swaps the
    // axes gives wrong points. The constructor's body already uses it, which works because member
    // initializers run before the body.
    gfx::Point origin{1 << 20, 1 << 24};
    std::vector<mapwriter::TypeIndexRecord> records;
    mapwriter::TypeIndexImage image;
    std::vector<uint8_t> file;
    uint32_t treeBase = 0;
    MemorySearchIndex search;
    TypeIndexDescriptor descriptor;
    std::unique_ptr<SectionSource> source;
};

// The same count and seed give the same records within a run, and the damage tests build a second,
// identical fixture on the strength of that. The count must be at least 10, because records 3 and
// 9 are written below.
std::vector<mapwriter::TypeIndexRecord> randomRecords(uint32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> coordinate(0, 4000);
    std::vector<mapwriter::TypeIndexRecord> records(count);
    // Repeated values weight the draw: about 3 in 7 records are of type 0x100, 2 in 7 of 0x2A00,
    // and 1 in 7 of each of the other two.
    const uint32_t types[] = {0x100, 0x100, 0x100, 0x2A00, 0x2A00, 0x6400, 0x0B01};
    for (auto& r : records) {
        r.x = coordinate(random);
        r.y = coordinate(random);
        r.type = types[random() % 7];
        r.typeClass = 0;
    }
    // A rare type, stored as a plain list.
    records[3].type = 0x7777;
    // Exactly two records carry this type, whatever the count and seed, and the flat list test
    // counts on that number.
    records[9].type = 0x7777;
    return records;
}

}

// An entry's maximum snaps to its parent's when the gap is less than two grid steps. At level 20
// the entry ends at 10 * 2,048 = 20,480: a parent ending at 23,480 is 3,000 away and is taken
// over, while one at 24,576 is exactly 4,096 away and leaves the entry as written.
TEST(TypeIndexTest, EntryMaximaLessThanTwoGridStepsBelowTheParentSnapToIt)
{
    struct Case {
        const char* name;
        uint8_t level;
        int32_t parentMax;
        uint32_t offset;
        int32_t expected;
    };
    // L = 20: steps of 2,048 units, bound 4,096.
    const int32_t below3000 = 3000 + 2048 * 10;
    const int32_t below4096 = 4096 + 2048 * 10;
    const Case cases[] = {
        {"L = 20, 3000 below", 20, below3000, 10, below3000},
        {"L = 20, 4096 below", 20, below4096, 10, 2048 * 10},
        {"L = 31, one unit below", 31, 101, 100, 101},
        {"L = 31, two units below", 31, 102, 100, 100},
        {"L = 31, equal", 31, 100, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent is square and both axes get the same maximum offset, so one expected value
        // serves for x and y.
        const gfx::Rect parent{0, 0, c.parentMax, c.parentMax};
        const gfx::Rect r = typeIndexEntryRect(parent, 1, 2, c.offset, c.offset, c.level);
        EXPECT_EQ(r.maxX, c.expected);
        EXPECT_EQ(r.maxY, c.expected);
        // Minima are never snapped: offsets 1 and 2 stay one and two steps from the parent's
        // corner, and their difference shows up swapped axes.
        const int32_t step = c.level == 31 ? 1 : 2048;
        EXPECT_EQ(r.minX, step);
        EXPECT_EQ(r.minY, 2 * step);
    }
}

// The order matters here. The first opening has to run before the in-memory index is installed,
// and the last one shows that the same fixture is present once it is, so the failures before it
// come from what was lacking and not from the bytes.
TEST(TypeIndexTest, NotPresentWithoutTreeBaseTypeTableOrSearchIndex)
{
    TypeIndexFixture fixture(randomRecords(40, 1), 20);
    {
        // No search index can be opened: not present.
        TypeIndex index;
        EXPECT_FALSE(fixture.open(index));
        EXPECT_EQ(index.sourceForAll(), nullptr);
        EXPECT_EQ(index.searchIndex(), nullptr);
    }
    InstalledIndex installed(fixture.search);
    // The first round clears the tree base and the second the type table offset, with the search
    // index available in both. Either zero alone makes the index not present.
    for (int which = 0; which < 2; ++which) {
        TypeIndexFixture damaged(randomRecords(40, 1), 20);
        (which == 0 ? damaged.descriptor.treeBase : damaged.descriptor.typeTableOffset) = 0;
        TypeIndex index;
        EXPECT_FALSE(damaged.open(index));
        EXPECT_EQ(index.searchIndex(), nullptr);
        EXPECT_EQ(index.sourceForType(0, 0x100), nullptr);
    }
    TypeIndex index;
    EXPECT_TRUE(fixture.open(index));
    // Record numbers are stored in as few bits as the search index's count needs: 40 records do
    // not fit 5 bits (32) but fit 6 (64).
    EXPECT_EQ(index.idBits(), 6);
    // A type without records answers with null and not with an empty source, so callers have to
    // check.
    EXPECT_EQ(index.sourceForType(0, 0x4242), nullptr);
    EXPECT_NE(index.sourceForType(0, 0x100), nullptr);
}

namespace {

struct VisitedEntry {
    std::vector<uint32_t> path;
    bool leaf;
    gfx::Rect rect;
};

// Depth first with the cursor's own moves.
void visitAll(TypeIndexCursor& cursor, std::vector<VisitedEntry>& out)
{
    // Notes the entry it stands on and then tries its children. Where there are none it takes the
    // next sibling, or climbs until an ancestor has one. The walk ends when ascend fails, which
    // happens at the root level only. Exceptions from damaged trees pass through to the caller.
    for (;;) {
        out.push_back({cursor.path(), cursor.isLeaf(), cursor.cellRect()});
        if (cursor.descend()) {
            // A descent lands on the first child, so no sibling is skipped.
            EXPECT_EQ(cursor.path().back(), 0u);
            continue;
        }
        // A failed next leaves the cursor where it was, which is why ascending straight after it
        // is sound.
        while (!cursor.next()) {
            if (!cursor.ascend())
                return;
        }
    }
}

}

TEST(TypeIndexTest, CursorWalksEveryEntryWithItsRectangleAndLeafObjects)
{
    TypeIndexFixture fixture(randomRecords(300, 2), 20);
    InstalledIndex installed(fixture.search);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));
    // The writer's last tree is the one over the records of all types, which sourceForAll reads;
    // the trees before it belong to single types.
    const mapwriter::TypeIndexTreeInfo& all = fixture.image.treeInfo.back();
    QueryRecord record;
    // The anchor in the query record is what a leaf's objects are measured from when createQuery
    // is called further down.
    record.anchor = fixture.pointOf(17);
    TypeIndexCursor cursor(index, fixture.treeBase + all.offset, record, nullptr);
    // Mode 1 is a tree of entries and mode 0 a plain list; the cursor can only be compared with
    // the writer's entries in a tree.
    ASSERT_EQ(cursor.mode(), 1u);
    std::vector<VisitedEntry> visited;
    visitAll(cursor, visited);
    // The writer lists its entries depth first as well, so both lists are compared position by
    // position.
    ASSERT_EQ(visited.size(), all.entries.size());
    for (size_t i = 0; i < visited.size(); ++i) {
        const mapwriter::TypeIndexEntryInfo& info = all.entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(visited[i].path, info.path);
        EXPECT_EQ(visited[i].leaf, info.leaf);
        // Minima are exact; maxima are the written ones or snapped up to the parent's.
        const gfx::Rect& r = visited[i].rect;
        // A shift of 11 is the grid step of level 20, 31 - 20.
        EXPECT_EQ(r.minX, fixture.origin.x + int32_t(info.minX << 11));
        EXPECT_EQ(r.minY, fixture.origin.y + int32_t(info.minY << 11));
        EXPECT_GE(r.maxX, fixture.origin.x + int32_t(info.maxX << 11));
        EXPECT_GE(r.maxY, fixture.origin.y + int32_t(info.maxY << 11));
    }

    // A leaf's query holds its objects, nearest first, as references of the record.
    const auto leaf = std::find_if(all.entries.begin(), all.entries.end(),
        [](const mapwriter::TypeIndexEntryInfo& e) { return e.leaf && e.records.size() > 2; });
    // More than two objects are asked for above, so that the check on their order has something to
    // compare.
    ASSERT_NE(leaf, all.entries.end());
    ASSERT_TRUE(cursor.seek(leaf->path.data(), uint32_t(leaf->path.size())));
    std::unique_ptr<MapQuery> query(cursor.createQuery());
    ASSERT_NE(query, nullptr);
    std::vector<uint32_t> found;
    float last = 0;
    // A query starts on its nearest object. Its next is called only to move on, and current then
    // gives the object or null at the end; the nearest-first cursor used in other tests returns
    // the object from next itself.
    for (MapObjectRef* ref = query->current(); ref; query->next(), ref = query->current()) {
        EXPECT_GE(tagDistance(*ref), last);
        last = tagDistance(*ref);
        EXPECT_EQ(ref->objectId, 77u);
        // Undoes the fixture's numbering: locator 51017 is record 17.
        const uint32_t recordNumber = ref->locator - 50000 - 1000;
        EXPECT_EQ(ref->position, fixture.pointOf(recordNumber));
        EXPECT_EQ(ref->locatorC, recordNumber % 3);
        found.push_back(recordNumber);
    }
    std::sort(found.begin(), found.end());
    std::vector<uint32_t> expected = leaf->records;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // Inner entries hold no objects of their own.
    cursor.reset();
    // After a reset the cursor stands on the first root entry, which with 300 records has
    // children, so there is no query and the caller gets null.
    EXPECT_EQ(cursor.createQuery(), nullptr);
}

TEST(TypeIndexTest, SeekAndNextFollowThePathRules)
{
    TypeIndexFixture fixture(randomRecords(300, 3), 20);
    InstalledIndex installed(fixture.search);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));
    const mapwriter::TypeIndexTreeInfo& all = fixture.image.treeInfo.back();
    TypeIndexCursor cursor(index, fixture.treeBase + all.offset, QueryRecord(), nullptr);
    using Path = std::vector<uint32_t>;
    auto seek = [&](const Path& p) { return cursor.seek(p.data(), uint32_t(p.size())); };
    // The deepest entry the writer made, and its ancestors.
    const mapwriter::TypeIndexEntryInfo* deepest = &all.entries[0];
    for (const auto& e : all.entries)
        deepest = e.path.size() > deepest->path.size() ? &e : deepest;
    // Three levels are needed so that the prefix of two below is a true ancestor and the climb to
    // it a real move.
    ASSERT_GE(deepest->path.size(), 3u);

    EXPECT_TRUE(seek(deepest->path));
    EXPECT_EQ(cursor.path(), deepest->path);
    // The same path again: no move.
    EXPECT_TRUE(seek(deepest->path));
    EXPECT_EQ(cursor.path(), deepest->path);
    // A proper prefix ascends to it.
    const Path prefix(deepest->path.begin(), deepest->path.begin() + 2);
    EXPECT_TRUE(seek(prefix));
    EXPECT_EQ(cursor.path(), prefix);
    // Depth 0 resets.
    EXPECT_TRUE(cursor.seek(nullptr, 0));
    // The cursor always stands on an entry, so its path after a reset is {0} and not empty.
    EXPECT_EQ(cursor.path(), Path{0});
    // Every written entry can be reached from anywhere, and shows its own rectangle.
    std::mt19937 random(9);
    // Each target is sought from where the last one left the cursor, so the moves go up, down and
    // sideways in a mix. A rectangle carried over from the wrong parent would show in the minimum.
    for (int i = 0; i < 60; ++i) {
        const auto& target = all.entries[random() % all.entries.size()];
        ASSERT_TRUE(seek(target.path));
        EXPECT_EQ(cursor.path(), target.path);
        EXPECT_EQ(cursor.isLeaf(), target.leaf);
        EXPECT_EQ(cursor.cellRect().minX, fixture.origin.x + int32_t(target.minX << 11));
    }
    // An index past the last sibling: false, on the level's last entry.
    Path beyond = prefix;
    // No list here has as many as 51 entries, so the search runs off the end. It stays on the last
    // sibling at the depth asked for, and the checks on next below start from there.
    beyond.back() = 50;
    EXPECT_FALSE(seek(beyond));
    EXPECT_TRUE(cursor.isLast());
    EXPECT_EQ(cursor.path().size(), 2u);
    // next at a last entry: false, nothing changes.
    const Path before = cursor.path();
    const gfx::Rect rect = cursor.cellRect();
    EXPECT_FALSE(cursor.next());
    EXPECT_EQ(cursor.path(), before);
    EXPECT_EQ(cursor.cellRect(), rect);
    // Ascending at the root level and descending at a leaf answer false.
    cursor.reset();
    EXPECT_FALSE(cursor.ascend());
    const auto leaf = std::find_if(all.entries.begin(), all.entries.end(), [](const auto& e) { return e.leaf; });
    ASSERT_TRUE(seek(leaf->path));
    EXPECT_FALSE(cursor.descend());
}

// Compares the nearest-first walk with a plain sort of the distances, for types stored as trees,
// for the one stored as a list, and for the tree of all types.
TEST(TypeIndexTest, SourcesGiveEachTypesObjectsNearestFirstAsBruteForce)
{
    TypeIndexFixture fixture(randomRecords(500, 4), 20);
    InstalledIndex installed(fixture.search);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));
    // Grid position (1500, 2500), which lies inside the square of 0 to 4,000 that the records are
    // drawn from.
    const gfx::Point anchor = {fixture.origin.x + (1500 << 11), fixture.origin.y + (2500 << 11)};
    struct Case {
        uint32_t type;
        bool all;
    };
    for (const Case c : {Case{0x100, false}, Case{0x7777, false}, Case{0x6400, false}, Case{0, true}}) {
        SCOPED_TRACE(c.type);
        TypeIndexSource* source = c.all ? index.sourceForAll() : index.sourceForType(0, c.type);
        ASSERT_NE(source, nullptr);
        // The type with only two records is stored as a list, the others here as trees.
        EXPECT_EQ(source->mode(), c.type == 0x7777 ? 0u : 1u);
        std::vector<float> brute;
        for (uint32_t i = 0; i < fixture.records.size(); ++i) {
            if (c.all || fixture.records[i].type == c.type)
                brute.push_back(MapMetrics::distanceMetres(fixture.pointOf(i), anchor));
        }
        std::sort(brute.begin(), brute.end());
        // The source is positioned by the cursor from the anchor given here, so the test does not
        // call start itself.
        NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, source, nullptr, true);
        std::vector<float> found;
        for (MapObjectRef* ref = cursor.current(); ref; ref = cursor.next())
            found.push_back(MapMetrics::distanceMetres(ref->position, anchor));
        // Only distances are compared, so objects equally far away may come in either order. Exact
        // equality of floats holds because both sides compute them with the same function from the
        // same points.
        EXPECT_EQ(found, brute);
    }
}

// The nearest-first walk and the entry cursor must both report damage by throwing, where listType
// simply stops.
TEST(TypeIndexTest, DamagedTreesThrowAndIdsPastTheRecordsAreRefused)
{
    TypeIndexFixture fixture(randomRecords(120, 5), 20);
    InstalledIndex installed(fixture.search);
    // The intact fixture supplies the tree's offset; the cut ones below are built from the same
    // seed and so have it at the same place.
    const mapwriter::TypeIndexTreeInfo& all = fixture.image.treeInfo.back();
    // The trees cut short at several places: every walk ends in an exception, never a loop.
    for (size_t keep : {fixture.treeBase + all.offset + 1u, fixture.treeBase + all.offset + 6u,
             uint32_t(fixture.file.size() - 12)}) {
        // The cuts leave one byte of the tree, six bytes of it, or take the last 12 bytes of the
        // file, which are the 8 zeros and the last 4 bytes of the trees.
        SCOPED_TRACE(keep);
        TypeIndexFixture cut(randomRecords(120, 5), 20);
        cut.file.resize(keep);
        TypeIndex index;
        // Opening still succeeds, so the damage comes to light only when the tree is read.
        ASSERT_TRUE(cut.open(index));
        auto walk = [&] {
            // A source that cannot be made is also an accepted ending; it is turned into an
            // exception so that one check covers every outcome.
            TypeIndexSource* source = index.sourceForAll();
            if (!source)
                throw os::EOFException();
            NearestObjectCursor cursor(0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, source, nullptr, true);
            for (MapObjectRef* ref = cursor.current(); ref; ref = cursor.next()) {
            }
            // Reached only if the nearest-first walk got through without an exception; one of the
            // two has to throw.
            TypeIndexCursor entries(index, cut.treeBase + all.offset, QueryRecord(), nullptr);
            std::vector<VisitedEntry> visited;
            visitAll(entries, visited);
        };
        EXPECT_ANY_THROW(walk());
    }

    // A search index with fewer records than the trees name.
    TypeIndexFixture fewer(randomRecords(120, 5), 20);
    fewer.search.entries.resize(60);
    InstalledIndex small(fewer.search);
    TypeIndex index;
    ASSERT_TRUE(fewer.open(index));
    // The width follows the search index, whose 60 records fit 6 bits, while numbers up to 119 in
    // the trees need 7. What the reader then takes for record numbers can be 60 or more, and such
    // a number is refused with a format exception.
    EXPECT_EQ(index.idBits(), 6);
    TypeIndexSource* source = index.sourceForAll();
    ASSERT_NE(source, nullptr);
    NearestObjectCursor cursor(0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, source, nullptr, true);
    EXPECT_THROW(
        {
            for (MapObjectRef* ref = cursor.current(); ref; ref = cursor.next()) {
            }
        },
        MapFormatException);
}

// A leaf's objects come nearest first and, of equal distances, in the order they were read,
// for short leaves and long lists alike; started again elsewhere, they are measured again
// and ordered stably from the order they came in last, and the references handed out
// follow them.
TEST(TypeIndexTest, QueryObjectsComeNearestFirstAndEqualDistancesInTheOrderTheyHad)
{
    MapObjectRefPool::User user;
    const gfx::Point anchor{1 << 22, 1 << 22};
    for (const size_t count : {size_t(1), size_t(7), size_t(32), size_t(33), size_t(400)}) {
        SCOPED_TRACE(count);
        // Seeding with the count gives each round its own records, the same on every run.
        std::mt19937 random{uint32_t(count)};
        std::vector<TypeIndexQuery::Record> records(count);
        for (size_t i = 0; i < count; ++i) {
            // Few distinct offsets, so that distances tie often.
            records[i].point = {anchor.x + int32_t(random() % 9) * 1000, anchor.y - int32_t(random() % 5) * 1000};
            records[i].metres = MapMetrics::distanceMetres(records[i].point, anchor);
            // The locator equals the position in the first order, which is what lets byLocator
            // find a record again after the vector has been reordered.
            records[i].locator = uint32_t(i);
        }
        // Stays in locator order while records is rearranged below.
        const std::vector<TypeIndexQuery::Record> byLocator = records;
        // The records as they came last, sorted stably by their distances from the point.
        auto inOrderFrom = [&](const gfx::Point& from) {
            // This models what the query should do, and it also changes records: each call leaves
            // them in the order it returned, and the next call breaks ties by that order. It
            // therefore has to be called exactly once for each start of the query and in the same
            // sequence.
            std::vector<std::pair<float, uint32_t>> sorted;
            for (const TypeIndexQuery::Record& r : records)
                sorted.emplace_back(MapMetrics::distanceMetres(r.point, from), r.locator);
            std::stable_sort(sorted.begin(), sorted.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<TypeIndexQuery::Record> came;
            for (const auto& [metres, locator] : sorted)
                came.push_back(byLocator[locator]);
            records = came;
            return sorted;
        };
        auto handedOut = [](TypeIndexQuery& query) {
            std::vector<std::pair<float, uint32_t>> out;
            for (MapObjectRef* ref = query.current(); ref; query.next(), ref = query.current())
                out.emplace_back(tagDistance(*ref), ref->locator);
            return out;
        };
        // The records go in with their distances from the anchor already measured, so the first
        // start at that anchor agrees with them; the later starts are elsewhere and need new
        // distances.
        TypeIndexQuery query(gfx::Rect{0, 0, 1 << 23, 1 << 23}, records, anchor, 0xFFFFFFFF);
        ASSERT_TRUE(query.start(anchor.x, anchor.y, QueryRecord()));
        EXPECT_EQ(handedOut(query), inOrderFrom(anchor));
        const gfx::Point elsewhere{anchor.x + 4000, anchor.y - 2000};
        ASSERT_TRUE(query.start(elsewhere.x, elsewhere.y, QueryRecord()));
        // Objects at equal distance from this point must come in the order they had from the
        // anchor before, not in the order of their locators.
        EXPECT_EQ(handedOut(query), inOrderFrom(elsewhere));
        // Started again after handing out only some: the order it had counts whole.
        const gfx::Point third{anchor.x + 2000, anchor.y - 3000};
        ASSERT_TRUE(query.start(third.x, third.y, QueryRecord()));
        // The model is moved on by the whole order although the query hands out two objects at
        // most, because the last start must break its ties by all of it.
        const std::vector<std::pair<float, uint32_t>> fromThird = inOrderFrom(third);
        // The first round has a single record, so no more than that may be asked for.
        for (size_t i = 0; i < std::min<size_t>(2, count); ++i) {
            ASSERT_NE(query.current(), nullptr);
            EXPECT_EQ(query.current()->locator, fromThird[i].second) << i;
            query.next();
        }
        const gfx::Point fourth{anchor.x + 6000, anchor.y};
        ASSERT_TRUE(query.start(fourth.x, fourth.y, QueryRecord()));
        EXPECT_EQ(handedOut(query), inOrderFrom(fourth));
    }
}

// Started again at the same anchor, whatever it handed out before (all, some, or after a
// reset), a query hands out every object again from the nearest, its tag the nearest's
// distance.
TEST(TypeIndexTest, AQueryStartedAgainHandsOutEveryObjectFromTheNearest)
{
    MapObjectRefPool::User user;
    const gfx::Point anchor{1 << 22, 1 << 22};
    for (const size_t count : {size_t(1), size_t(7), size_t(32), size_t(33), size_t(400)}) {
        SCOPED_TRACE(count);
        // The added 5 gives other records than the test before this one, for the same counts.
        std::mt19937 random{uint32_t(count) + 5};
        std::vector<TypeIndexQuery::Record> records(count);
        // The offsets allow only 9 * 5 = 45 different points, so 400 records are certain to share
        // some and the order among ties is tested.
        for (size_t i = 0; i < count; ++i) {
            records[i].point = {anchor.x + int32_t(random() % 9) * 1000, anchor.y - int32_t(random() % 5) * 1000};
            records[i].metres = MapMetrics::distanceMetres(records[i].point, anchor);
            records[i].locator = uint32_t(i);
        }
        auto handedOut = [](TypeIndexQuery& query) {
            std::vector<std::pair<float, uint32_t>> out;
            for (MapObjectRef* ref = query.current(); ref; query.next(), ref = query.current())
                out.emplace_back(tagDistance(*ref), ref->locator);
            return out;
        };
        TypeIndexQuery query(gfx::Rect{0, 0, 1 << 23, 1 << 23}, records, anchor, 0xFFFFFFFF);
        ASSERT_TRUE(query.start(anchor.x, anchor.y, QueryRecord()));
        const std::vector<std::pair<float, uint32_t>> all = handedOut(query);
        ASSERT_EQ(all.size(), count);
        // What is done to the query before it is started again: hand out everything, take two
        // steps (past the end where there is one record), do nothing, or step and reset. After a
        // reset there is no current object until the next start.
        const std::function<void(TypeIndexQuery&)> before[] = {
            [&](TypeIndexQuery& q) { handedOut(q); },
            [](TypeIndexQuery& q) { q.next(); q.next(); },
            [](TypeIndexQuery&) {},
            [](TypeIndexQuery& q) { q.next(); q.reset(); EXPECT_EQ(q.current(), nullptr); },
        };
        for (size_t b = 0; b < std::size(before); ++b) {
            SCOPED_TRACE(b);
            ASSERT_TRUE(query.start(anchor.x, anchor.y, QueryRecord()));
            before[b](query);
            ASSERT_TRUE(query.start(anchor.x, anchor.y, QueryRecord()));
            // A query carries a tag of its own: right after start it is the distance of its
            // nearest object, which is what queries can be ranked by before one is read.
            EXPECT_FLOAT_EQ(tagDistance(query), all.front().first);
            EXPECT_EQ(handedOut(query), all);
        }
    }
}

// The farthest corner is the one across from the point on each axis. From (900, 100) in a
// rectangle of 1000 by 2000 that is (0, 2000); from the middle the four corners are equally far,
// so (0, 0) stands for them.
TEST(TypeIndexTest, FarthestCornerAndComparisons)
{
    const gfx::Rect r{0, 0, 1000, 2000};
    EXPECT_FLOAT_EQ(farthestCornerDistance({500, 1000}, r), MapMetrics::distanceMetres({0, 0}, {500, 1000}));
    EXPECT_FLOAT_EQ(farthestCornerDistance({100, 100}, r), MapMetrics::distanceMetres({1000, 2000}, {100, 100}));
    EXPECT_FLOAT_EQ(farthestCornerDistance({900, 100}, r), MapMetrics::distanceMetres({0, 2000}, {900, 100}));

    struct Tagged : TaggedObject {};
    Tagged a;
    Tagged b;
    // The comparison takes addresses of pointers, as qsort passes them when it sorts an array of
    // pointers, hence the extra level.
    const TaggedObject* pa = &a;
    const TaggedObject* pb = &b;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        float y;
        int expected;
    };
    // A NaN on either side compares as 1, so swapping the two does not turn the sign round as it
    // does for ordinary numbers.
    for (const Case c : {Case{1, 2, -1}, Case{2, 1, 1}, Case{3, 3, 0}, Case{nan, 1, 1}, Case{1, nan, 1}}) {
        setTagDistance(a, c.x);
        setTagDistance(b, c.y);
        EXPECT_EQ(compareByTag(&pa, &pb), c.expected);
        // The second floats differ the opposite way to show that only the first one counts: 3
        // against 3 must give 0 although 99 and -99 follow.
        const float records[2][2] = {{c.x, 99}, {c.y, -99}};
        EXPECT_EQ(compareFloatTargets(records[0], records[1]), c.expected);
    }
}

TEST(TypeIndexTest, ListTypeGivesEveryRecordOfTheTypeOnceForListsAndTrees)
{
    TypeIndexFixture fixture(randomRecords(400, 6), 20);
    InstalledIndex installed(fixture.search);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));
    for (const uint32_t type : {0x100u, 0x2A00u, 0x7777u, 0x0B01u}) {
        SCOPED_TRACE(type);
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < fixture.records.size(); ++i) {
            // Listed numbers are locators, that is, data base plus object id, and not bare record
            // numbers.
            if (fixture.records[i].type == type)
                expected.push_back(50000 + 1000 + i);
        }
        // A value put in beforehand shows whether the listing appends or overwrites. It is checked
        // and taken out again before the sorted comparison.
        std::vector<uint32_t> listed{42};
        index.listType(0, type, listed);
        // Appended after what the vector held.
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front(), 42u);
        listed.erase(listed.begin());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
    }
    std::vector<uint32_t> none;
    index.listType(0, 0x4242, none);
    // The type exists but in class 0 only. The class is part of the key, so class 1 lists nothing.
    index.listType(1, 0x100, none);
    EXPECT_TRUE(none.empty());
}

TEST(TypeIndexTest, ListTypeStopsAtOffsetsAndCountsPastTheStream)
{
    const auto records = randomRecords(300, 7);
    TypeIndexFixture fixture(records, 20);
    InstalledIndex installed(fixture.search);
    // The first tree belongs to the lowest key, type 0x100, which is the type listed below. The
    // cuts are placed relative to it, so it has to be a tree and not a list.
    const mapwriter::TypeIndexTreeInfo& tree = fixture.image.treeInfo[0];
    ASSERT_EQ(tree.mode, 1u);
    const uint32_t start = fixture.treeBase + tree.offset;
    // Cut in the header, in the root entry, inside a leaf and near the end: counts then
    // claim more bits than are left and child offsets point past the stream.
    for (const uint32_t keep : {start + 1, start + 5, start + 20, uint32_t(fixture.file.size() - 9)}) {
        SCOPED_TRACE(keep);
        TypeIndexFixture cut(records, 20);
        cut.file.resize(keep);
        TypeIndex index;
        ASSERT_TRUE(cut.open(index));
        std::vector<uint32_t> listed;
        index.listType(0, 0x100, listed);
        // A damaged tree may give fewer records but must not invent or repeat them without end.
        // The subtraction is unsigned, so a locator below 51000 wraps to a huge number and fails
        // the check as well.
        EXPECT_LT(listed.size(), 300u);
        for (uint32_t number : listed)
            EXPECT_LT(number - 51000, 300u);
    }
}

TEST(TypeIndexTest, FlatListIsOneRingReachingTheMapsFarthestCorner)
{
    TypeIndexFixture fixture(randomRecords(60, 8), 20);
    InstalledIndex installed(fixture.search);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));
    TypeIndexSource* source = index.sourceForType(0, 0x7777);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->mode(), 0u);
    const gfx::Point anchor = fixture.pointOf(5);
    // A source must be started at an anchor before it is widened.
    source->start(anchor.x, anchor.y);
    os::Vector<MapQuery*> ring;
    // Even a step of 1 gives the entire list and exhausts the source, since a list has no parts
    // that could be left for later.
    const float radius = source->expand(1.0f, ring);
    EXPECT_TRUE(source->isExhausted());
    ASSERT_EQ(ring.size(), 1u);
    // No point of the map lies farther than this, so the radius truthfully says that everything
    // within it has been offered.
    EXPECT_FLOAT_EQ(radius, farthestCornerDistance(anchor, index.mapRect()));
    uint32_t count = 0;
    float last = 0;
    for (MapObjectRef* ref = ring[0]->current(); ref; ring[0]->next(), ref = ring[0]->current()) {
        EXPECT_GE(tagDistance(*ref), last);
        last = tagDistance(*ref);
        ++count;
    }
    // Records 3 and 9, the two that randomRecords gives this type.
    EXPECT_EQ(count, 2u);
    // Nothing more after the one ring.
    source->expand(1e9f, ring);
    // The vector still held the query of the first ring, so expand clears what it is given even
    // when it has nothing to add.
    EXPECT_TRUE(ring.empty());
}

// A list is read a run of records at a time: every run gives its objects, a record of a
// type the table lacks is left out, and a record that cannot be read ends the walk as a
// damaged index, in whichever run it lies.
TEST(TypeIndexTest, LongListsGiveEveryRecordOfEachRunAndARecordThatCannotBeReadEndsTheWalk)
{
    std::vector<mapwriter::TypeIndexRecord> records = randomRecords(80, 11);
    // Covers the two records of the rare type as well, so the single list holds all 80 records.
    for (mapwriter::TypeIndexRecord& r : records)
        r.type = 0x100;
    mapwriter::TypeIndexOptions options;
    // A limit above the 80 records keeps them a plain list, where the same type is a tree in the
    // tests with default options.
    options.listLimit = 100;
    struct Case {
        const char* what;
        uint32_t untyped;
        uint32_t unreadable;
    };
    const Case cases[] = {
        {"sound", UINT32_MAX, UINT32_MAX},
        {"untyped in the first run", 5, UINT32_MAX},
        {"untyped in the last run", 79, UINT32_MAX},
        {"unreadable in the first run", UINT32_MAX, 0},
        {"unreadable in the second run", UINT32_MAX, 40},
        {"unreadable last", UINT32_MAX, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapObjectRefPool::User user;
        TypeIndexFixture fixture(records, 20, options);
        // Only the search index changes: the list still names the record, but its type has no key,
        // so the lookup gives -1 and the object is left out.
        if (c.untyped != UINT32_MAX)
            fixture.search.entries[c.untyped].type = 0x9999;
        // Set before the index is opened, because opening copies the search index.
        fixture.search.unreadable = c.unreadable;
        InstalledIndex installed(fixture.search);
        TypeIndex index;
        ASSERT_TRUE(fixture.open(index));
        TypeIndexSource* source = index.sourceForType(0, 0x100);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->mode(), 0u);
        const gfx::Point anchor = fixture.pointOf(33);
        NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, source, nullptr, true);
        std::vector<uint32_t> found;
        auto walk = [&] {
            for (MapObjectRef* ref = cursor.current(); ref; ref = cursor.next())
                found.push_back(ref->locator);
        };
        if (c.unreadable != UINT32_MAX) {
            EXPECT_THROW(walk(), MapFormatException);
            // Nothing may be handed out first, not even when record 79 at the very end is the one
            // that fails. The nearest object is not known until the whole list has been measured.
            EXPECT_TRUE(found.empty());
            continue;
        }
        walk();
        // Nearest first, equal distances in reading order.
        std::vector<std::pair<float, uint32_t>> brute;
        for (uint32_t i = 0; i < records.size(); ++i) {
            // UINT32_MAX stands for no such record and never equals an i below 80, so the sound
            // case keeps them all.
            if (i != c.untyped)
                brute.emplace_back(MapMetrics::distanceMetres(fixture.pointOf(i), anchor), i);
        }
        // Stable, so that equal distances stay in record order, the order in which the list is
        // read.
        std::stable_sort(brute.begin(), brute.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<uint32_t> expected;
        for (const auto& [metres, i] : brute)
            expected.push_back(fixture.descriptor.dataBase + fixture.search.entries[i].objectId);
        EXPECT_EQ(found, expected);
    }
}

TEST(TypeIndexTest, NodeTypeFilterDropsWhatTheListingStillCounts)
{
    TypeIndexFixture fixture(randomRecords(200, 9), 20);
    InstalledIndex installed(fixture.search);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));
    const mapwriter::TypeIndexTreeInfo& all = fixture.image.treeInfo.back();
    ObjectTypeSet types;
    types.add(0, 0x2A00);
    QueryRecord record;
    // The query record keeps a pointer, so the type set has to stay alive as long as the cursor
    // that uses it.
    record.types = &types;
    record.anchor = fixture.pointOf(0);
    TypeIndexCursor filtered(index, fixture.treeBase + all.offset, record, nullptr);
    TypeIndexCursor unfiltered(index, fixture.treeBase + all.offset, QueryRecord(), nullptr);
    uint32_t kept = 0;
    uint32_t dropped = 0;
    for (const auto& entry : all.entries) {
        if (!entry.leaf)
            continue;
        ASSERT_TRUE(filtered.seek(entry.path.data(), uint32_t(entry.path.size())));
        ASSERT_TRUE(unfiltered.seek(entry.path.data(), uint32_t(entry.path.size())));
        std::unique_ptr<MapQuery> some(filtered.createQuery());
        std::unique_ptr<MapQuery> every(unfiltered.createQuery());
        uint32_t wanted = 0;
        // Counts from the writer's records how many of the leaf's objects should pass the filter.
        for (uint32_t r : entry.records)
            wanted += fixture.records[r].type == 0x2A00 ? 1 : 0;
        uint32_t found = 0;
        for (MapObjectRef* ref = some->current(); ref; some->next(), ref = some->current()) {
            EXPECT_EQ(fixture.records[ref->locator - 51000].type, 0x2A00u);
            ++found;
        }
        uint32_t total = 0;
        for (MapObjectRef* ref = every->current(); ref; every->next(), ref = every->current())
            ++total;
        EXPECT_EQ(found, wanted);
        // The cursor without types gives the whole leaf, which shows that the missing objects were
        // dropped by the filter and not lost in reading.
        EXPECT_EQ(total, entry.records.size());
        kept += found;
        dropped += total - found;
    }
    // Makes sure the test compared something: at least one object passed the filter and at least
    // one was held back.
    EXPECT_GT(kept, 0u);
    EXPECT_GT(dropped, 0u);
    std::vector<uint32_t> listed;
    // Asks for the very type the filter drops; the filter belongs to one cursor's query record and
    // leaves the index's listing alone.
    index.listType(0, 0x100, listed);
    uint32_t expected = 0;
    for (const auto& r : fixture.records)
        expected += r.type == 0x100 ? 1 : 0;
    EXPECT_EQ(listed.size(), expected);
}

TEST(TypeIndexTest, ANestingDeeperThanTheBoundEndsTheDescent)
{
    TypeIndexFixture fixture(randomRecords(40, 10), 20);
    InstalledIndex installed(fixture.search);
    // A tree of 60 nested inner entries, each the only child of the one before, with zero
    // coordinate widths below the root and child offsets of 0, then one leaf.
    mapwriter::BitSink tree;
    const uint32_t childOffsetBits = 4;
    // The tree is written bit by bit, because the writer would not nest entries like this. The
    // fields must follow the layout and widths the writer uses, so a change of format has to be
    // made here too.
    tree.put(1, 2);
    tree.put(1, mapwriter::TypeIndexOptions().extraBits);
    tree.put(childOffsetBits, 5);
    for (uint32_t depth = 0; depth < 60; ++depth) {
        const uint32_t bx = depth == 0 ? fixture.image.rootXBits : 0;
        const uint32_t by = depth == 0 ? fixture.image.rootYBits : 0;
        // Minima and maxima for both axes, so four offsets: with 12 bits on each axis the root
        // takes 48 bits. Below the root the widths are 0 and nothing is written.
        tree.put(0, 2 * (bx + by));
        // Clear for an entry with children; the leaf after the loop has it set.
        tree.put(0, 1);
        // Marks the last entry of its list, which here is also the only one.
        tree.put(1, 1);
        // This field and the next give the coordinate widths of the child list; zeros are why the
        // deeper entries have no coordinates.
        tree.put(0, 5);
        tree.put(0, 5);
        tree.put(0, childOffsetBits);
    }
    tree.put(1, 1);
    tree.put(1, 1);
    // One object in the leaf, and the next field names it as record 0.
    tree.put(1, mapwriter::TypeIndexOptions().leafCountBits);
    tree.put(0, fixture.image.idBits);
    // Taken before the bytes are appended, so it is where the new tree starts. The type table does
    // not know of this tree; the source and the cursor below get the place directly.
    const uint32_t offset = uint32_t(fixture.file.size());
    const std::vector<uint8_t> bytes = tree.bytes();
    fixture.file.insert(fixture.file.end(), bytes.begin(), bytes.end());
    fixture.file.resize(fixture.file.size() + 8, 0);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));

    // The nearest-first walk stops at the bound: the leaf below it is never reached.
    auto* source = new TypeIndexSource(index, fixture.source->openStream(0, 0), offset);
    NearestObjectCursor cursor(0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, source, nullptr, false);
    // Stopping at the bound gives no object and no exception, although the leaf below does hold
    // one.
    EXPECT_EQ(cursor.current(), nullptr);
    // The cursor descends as far as the bound, then answers false where it stands.
    TypeIndexCursor entries(index, offset, QueryRecord(), nullptr);
    uint32_t descents = 0;
    while (entries.descend())
        ++descents;
    // A path already has one entry before the first descent, so maxDepth - 1 descents fill it to
    // maxDepth entries.
    EXPECT_EQ(descents, TypeIndex::maxDepth - 1);
    EXPECT_EQ(entries.path().size(), TypeIndex::maxDepth);
    EXPECT_FALSE(entries.isLeaf());
}

// The list readers give the entries as the walk reads them: the root list's rectangles and
// leaf flags are the writer's, and from the root, the child lists of the node entries nearer
// than the radius a walk covered are the lists it read (as many entries, and the leaves
// within the radius are the leaves it offered).
TEST(TypeIndexTest, ListReadersFindAgainTheEntriesAWalkReads)
{
    TypeIndexFixture fixture(randomRecords(500, 11), 20);
    InstalledIndex installed(fixture.search);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));
    const mapwriter::TypeIndexTreeInfo& all = fixture.image.treeInfo.back();
    // Each source has a stream of its own, so reading lists through one does not move the other,
    // and their counts of entries read can be compared.
    TypeIndexSource walk(index, fixture.source->openStream(0, 0), fixture.treeBase + all.offset);
    TypeIndexSource again(index, fixture.source->openStream(0, 0), fixture.treeBase + all.offset);
    ASSERT_EQ(walk.mode(), 1u);

    std::vector<TypeIndexSource::ListEntry> root;
    // An entry stores offsets within its parent, so the parent's rectangle is needed to place it;
    // for the root list that is the map's.
    again.readEntryList(again.rootList(), index.mapRect(), root);
    std::vector<const mapwriter::TypeIndexEntryInfo*> written;
    for (const mapwriter::TypeIndexEntryInfo& info : all.entries) {
        // A path of one step is an entry of the root list.
        if (info.path.size() == 1)
            written.push_back(&info);
    }
    ASSERT_EQ(root.size(), written.size());
    for (size_t i = 0; i < root.size(); ++i) {
        EXPECT_EQ(root[i].leaf, written[i]->leaf) << i;
        EXPECT_EQ(root[i].rect.minX, fixture.origin.x + int32_t(written[i]->minX << 11)) << i;
        EXPECT_EQ(root[i].rect.minY, fixture.origin.y + int32_t(written[i]->minY << 11)) << i;
    }

    // One anchor at a record, one near the map's right edge at its lowest y, and one 500 grid
    // steps outside to the left.
    const gfx::Point anchors[] = {fixture.pointOf(17), {fixture.origin.x + (3900 << 11), fixture.origin.y},
        {fixture.origin.x - (500 << 11), fixture.origin.y + (2000 << 11)}};
    for (const gfx::Point& anchor : anchors) {
        for (float step : {0.5f, 2000.0f, 20000.0f, 2e6f}) {
            SCOPED_TRACE(step);
            walk.start(anchor.x, anchor.y);
            os::Vector<MapQuery*> offered;
            // The radius covered may differ from the step asked for, so the comparison below goes
            // by the value returned.
            const float covered = walk.expand(step, offered);
            std::vector<gfx::Rect> offeredRects;
            std::vector<uint32_t> offeredLocators;
            for (MapQuery* query : offered) {
                gfx::Rect r;
                query->rectangle(r);
                offeredRects.push_back(r);
                for (MapObjectRef* ref = query->current(); ref; query->next(), ref = query->current())
                    offeredLocators.push_back(ref->locator);
            }
            again.start(anchor.x, anchor.y);
            struct ListRead {
                TypeIndexSource::EntryList list;
                gfx::Rect parent;
            };
            // A list of lists still to be read, which grows while it is worked through. The loop
            // goes by index because adding to the vector can move its elements.
            std::vector<ListRead> lists{{again.rootList(), index.mapRect()}};
            std::vector<gfx::Rect> leaves;
            std::vector<uint32_t> numbers;
            for (size_t l = 0; l < lists.size(); ++l) {
                std::vector<TypeIndexSource::ListEntry> entries;
                again.readEntryList(lists[l].list, lists[l].parent, entries);
                for (const TypeIndexSource::ListEntry& entry : entries) {
                    // Strictly nearer, as in the walk: an entry exactly at the radius is not
                    // opened yet.
                    if (!(distanceTo(entry.rect, anchor, index.cosines()) < covered))
                        continue;
                    if (entry.leaf) {
                        leaves.push_back(entry.rect);
                        // Record numbers are added to those of the leaves before.
                        again.readLeafRecords(entry.position, false, numbers);
                    } else
                        lists.push_back({again.childList(entry.position), entry.rect});
                }
            }
            // Equal counts show that the walk read these lists and no others, each of them in
            // full.
            EXPECT_EQ(again.entriesRead(), walk.entriesRead());
            // The walk offers leaves in its own order, so both sides are sorted by their corners
            // before they are compared.
            auto byCorner = [](const gfx::Rect& a, const gfx::Rect& b) {
                return std::tie(a.minX, a.minY, a.maxX, a.maxY) < std::tie(b.minX, b.minY, b.maxX, b.maxY);
            };
            std::sort(leaves.begin(), leaves.end(), byCorner);
            std::sort(offeredRects.begin(), offeredRects.end(), byCorner);
            EXPECT_EQ(leaves, offeredRects);
            // The leaves' record numbers name the objects the walk's queries hand out.
            std::vector<uint32_t> locators;
            for (uint32_t number : numbers) {
                uint32_t objectOffset = 0;
                gfx::Point point;
                uint16_t language = 0;
                // Gives the object's offset, which becomes a locator when the data base is added,
                // as in the references the queries hand out.
                index.readObject(number, objectOffset, point, language);
                locators.push_back(index.dataBase() + objectOffset);
            }
            std::sort(locators.begin(), locators.end());
            std::sort(offeredLocators.begin(), offeredLocators.end());
            EXPECT_EQ(locators, offeredLocators);
        }
    }
}

namespace {

// A stream of the given size that reads zeros except where a piece of bytes is placed, so
// that a test can put bytes past 512 MB without holding them.
class PiecedStream final : public os::InputStream {
public:
    struct Piece {
        uint64_t at = 0;
        std::vector<uint8_t> bytes;
    };

    // Where pieces overlap, the one that comes first in the list is read.
    PiecedStream(uint64_t size, std::vector<Piece> pieces) : m_size(size), m_pieces(std::move(pieces)) {}

    void close() override {}
    uint64_t size() override { return m_size; }
    bool isEOF() override { return m_position >= m_size; }
    uint32_t read(void* buffer, uint32_t count) override
    {
        // Cuts the count to what is left of the stream. The inner minimum keeps the subtraction
        // from wrapping should the position lie past the size, and at the end the result is 0.
        const uint32_t n = uint32_t(std::min<uint64_t>(count, m_size - std::min(m_position, m_size)));
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < n; ++i)
            out[i] = byteAt(m_position + i);
        m_position += n;
        return n;
    }
    int32_t readByte() override { return m_position < m_size ? byteAt(m_position++) : -1; }
    int32_t peekByte() override { return m_position < m_size ? byteAt(m_position) : -1; }
    bool seek(int64_t offset, int origin) override
    {
        // An origin that is neither start nor end counts as the current position.
        const int64_t base = origin == os::seekStart ? 0 : origin == os::seekEnd ? int64_t(m_size) : int64_t(m_position);
        // The end itself is a valid position; beyond it or before the start the seek fails and the
        // position stays as it was.
        if (base + offset < 0 || uint64_t(base + offset) > m_size)
            return false;
        m_position = uint64_t(base + offset);
        return true;
    }
    uint64_t position() override { return m_position; }

private:
    uint8_t byteAt(uint64_t at) const
    {
        for (const Piece& piece : m_pieces) {
            // The first test has to come first: the subtraction is unsigned and would wrap for a
            // place before the piece.
            if (at >= piece.at && at - piece.at < piece.bytes.size())
                return piece.bytes[at - piece.at];
        }
        return 0;
    }

    uint64_t m_size;
    std::vector<Piece> m_pieces;
    uint64_t m_position = 0;
};

}

// A leaf body 2^32 bits or more past the tree's start is read where it lies: the tree's
// bytes are placed again 512 MB further on, and a leaf's count cleared in the first copy,
// so a position cut to 32 bits reads the cleared count instead of the leaf's records.
TEST(TypeIndexTest, LeafBodiesFourGigabitsPastTheTreeAreReadWhereTheyLie)
{
    TypeIndexFixture fixture(randomRecords(500, 11), 20);
    InstalledIndex installed(fixture.search);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));
    const uint32_t tree = fixture.treeBase + fixture.image.treeInfo.back().offset;
    TypeIndexSource plain(index, fixture.source->openStream(0, 0), tree);
    ASSERT_EQ(plain.mode(), 1u);

    // The first leaf with records, found from the root.
    std::vector<TypeIndexSource::EntryList> lists{plain.rootList()};
    std::vector<gfx::Rect> parents{index.mapRect()};
    uint64_t body = 0;
    std::vector<uint32_t> expected;
    for (size_t l = 0; l < lists.size() && expected.empty(); ++l) {
        std::vector<TypeIndexSource::ListEntry> entries;
        plain.readEntryList(lists[l], parents[l], entries);
        for (const TypeIndexSource::ListEntry& entry : entries) {
            if (entry.leaf) {
                plain.readLeafRecords(entry.position, false, expected);
                if (!expected.empty()) {
                    // Counted in bits from the tree's start, unlike the file offsets, which are in
                    // bytes.
                    body = entry.position;
                    break;
                }
            } else {
                lists.push_back(plain.childList(entry.position));
                parents.push_back(entry.rect);
            }
        }
    }
    ASSERT_FALSE(expected.empty());

    // 2^29 bytes are 2^32 bits, so a bit position moved by this much has the same lower 32 bits as
    // before.
    constexpr uint64_t shiftBytes = uint64_t(1) << 29;
    std::vector<uint8_t> low = fixture.file;
    // Clears whole bytes from the one holding the count's first bit to the one holding its last.
    // With a body at bit 21 and a count of 5 bits that is bytes 2 and 3. Neighbouring bits may go
    // too, which does not matter because only this leaf is read from the first copy.
    const uint64_t countByte = tree + body / 8;
    const uint64_t countEnd = tree + (body + index.leafCountBits() + 7) / 8;
    std::fill(low.begin() + std::ptrdiff_t(countByte), low.begin() + std::ptrdiff_t(countEnd), uint8_t(0));
    // Runs from the tree's start to the file's end, so placed at the shift plus the tree's offset
    // each byte lies exactly 512 MB after its first copy.
    std::vector<uint8_t> high(fixture.file.begin() + tree, fixture.file.end());
    const uint64_t size = shiftBytes + fixture.file.size();
    // With the first copy intact even a shortened position would find the right records, so that
    // round only shows that the far read works; the cleared round tells the two places apart.
    for (bool cleared : {false, true}) {
        SCOPED_TRACE(cleared);
        std::vector<PiecedStream::Piece> pieces;
        pieces.push_back({0, cleared ? low : fixture.file});
        pieces.push_back({shiftBytes + tree, high});
        TypeIndexSource far(index, new PiecedStream(size, std::move(pieces)), tree);
        std::vector<uint32_t> numbers;
        far.readLeafRecords(body + shiftBytes * 8, false, numbers);
        EXPECT_EQ(numbers, expected);
        if (cleared) {
            // The first copy's leaf now holds nothing.
            std::vector<uint32_t> near;
            far.readLeafRecords(body, false, near);
            // Confirms that the clearing hit the leaf's count, without which the cleared round
            // would prove nothing.
            EXPECT_TRUE(near.empty());
        }
    }
}

TEST(TypeIndexTest, QueriesOfEarlierSearchesKeepTheirObjectsWhileTheSourceReadsMore)
{
    TypeIndexFixture fixture(randomRecords(500, 13), 20);
    InstalledIndex installed(fixture.search);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));
    const mapwriter::TypeIndexTreeInfo& all = fixture.image.treeInfo.back();
    TypeIndexSource source(index, fixture.source->openStream(0, 0), fixture.treeBase + all.offset);
    // Starts the query afresh at the anchor, so it can be called on the same query before and
    // after the other searches.
    auto objectsOf = [](MapQuery* query, const gfx::Point& anchor) {
        query->start(anchor.x, anchor.y, QueryRecord());
        std::vector<std::pair<uint32_t, float>> objects;
        for (MapObjectRef* ref = query->current(); ref; query->next(), ref = query->current())
            objects.emplace_back(ref->locator, tagDistance(*ref));
        return objects;
    };
    const gfx::Point first = fixture.pointOf(3);
    source.start(first.x, first.y);
    os::Vector<MapQuery*> offered;
    source.expand(1000.0f, offered);
    ASSERT_FALSE(offered.empty());
    // The pointers are copied because later calls to expand replace what offered holds. The
    // queries belong to the source, which must keep them valid through later starts.
    std::vector<MapQuery*> kept(offered.begin(), offered.end());
    std::vector<std::vector<std::pair<uint32_t, float>>> before;
    for (MapQuery* query : kept)
        before.push_back(objectsOf(query, first));
    // Searches elsewhere read every leaf of the tree into the same source.
    for (uint32_t k : {100u, 250u, 499u}) {
        const gfx::Point anchor = fixture.pointOf(k);
        source.start(anchor.x, anchor.y);
        // Widens until the whole tree has been read at each anchor, so the source takes in many
        // more leaves. Objects whose storage was moved or reused meanwhile would differ in the
        // comparison below.
        while (!source.isExhausted())
            source.expand(1e6f, offered);
    }
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(objectsOf(kept[i], first), before[i]) << i;
}

TEST(TypeIndexTest, NearestWalksMakeReferencesOnlyForWhatTheyHandOutWhereverTheBytesLie)
{
    // Every reference the walk hands out, with all it carries.
    struct Handed {
        gfx::Point position;
        gfx::Point anchor;
        uint32_t locator;
        uint32_t objectId;
        // Kept as raw bits, so that two walks compare equal only if their distances agree exactly;
        // it is turned back into a float where it is used as a distance.
        uint32_t tag;
        uint16_t language;
        uint16_t typePosition;
        bool operator==(const Handed&) const = default;
    };
    // The first is grid position (1500, 2500) with the fixture's origin written out, since no
    // fixture exists yet here. The second lies outside the map.
    const gfx::Point anchors[] = {{(1 << 20) + (1500 << 11), (1 << 24) + (2500 << 11)}, {0, 0}};
    MapObjectRefPool& pool = MapObjectRefPool::instance();
    MapObjectRefPool::User user;
    for (const gfx::Point& anchor : anchors) {
        std::vector<Handed> walks[2];
        for (const bool hidden : {false, true}) {
            SCOPED_TRACE(hidden);
            TypeIndexFixture fixture(randomRecords(500, 6), 20);
            InstalledIndex installed(fixture.search);
            // Taken before the index is opened and compared after the inner block has destroyed
            // the cursor and the index, so a reference kept by either would show.
            const uint32_t before = pool.outstanding();
            {
                TypeIndex index;
                ASSERT_TRUE(fixture.open(index, hidden));
                TypeIndexSource* source = index.sourceForAll();
                ASSERT_NE(source, nullptr);
                NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, source,
                    nullptr, true);
                std::vector<Handed>& walk = walks[hidden ? 1 : 0];
                std::set<MapObjectRef*> distinct;
                for (MapObjectRef* ref = cursor.current(); ref; ref = cursor.next()) {
                    distinct.insert(ref);
                    walk.push_back({ref->position, ref->anchor, ref->locator, ref->objectId, ref->getTag(),
                        ref->locatorC, ref->locatorD});
                    // The first objects come from one batch of references, however many
                    // records the leaves opened for them hold.
                    if (walk.size() == 5) {
                        // Holds for 500 records: a leaf's objects are measured without references,
                        // and these are fetched 32 at a time as objects are handed out.
                        EXPECT_EQ(pool.outstanding() - before, 32u);
                    }
                }
                ASSERT_EQ(walk.size(), fixture.records.size());
                // The cursor must not reuse a reference during the walk, so as many different
                // addresses are seen as there are objects.
                EXPECT_EQ(distinct.size(), fixture.records.size());
                for (const Handed& h : walk) {
                    const uint32_t record = h.locator - 50000 - 1000;
                    ASSERT_LT(record, fixture.records.size());
                    EXPECT_EQ(h.position, fixture.pointOf(record));
                    EXPECT_EQ(h.anchor, anchor);
                    EXPECT_EQ(h.objectId, 77u);
                    EXPECT_EQ(h.language, record % 3);
                    // The tag is computed with the index's own cosines, so those are used here for
                    // exact equality and not MapMetrics.
                    EXPECT_EQ(std::bit_cast<float>(h.tag), index.cosines().distanceMetres(h.position, anchor));
                    EXPECT_EQ(int32_t(h.typePosition),
                        fixture.search.typeIndex(fixture.records[record].typeClass, fixture.records[record].type));
                }
                for (size_t i = 1; i < walk.size(); ++i)
                    EXPECT_LE(std::bit_cast<float>(walk[i - 1].tag), std::bit_cast<float>(walk[i].tag));
            }
            // The index's sources give every reference back.
            EXPECT_EQ(pool.outstanding(), before);
        }
        // Compares order as well as content, so objects at equal distance must also come in the
        // same order either way.
        EXPECT_EQ(walks[0], walks[1]);
    }
}

// The walk reads an entry's header from the bytes in memory in loads of eight bytes where
// its fields fit them, and field by field where they do not or the stream hides its bytes:
// root lists of grids 12, 20 and 28 bits wide (headers of 50, 82 and 114 bits, the widest
// with more bits of minima than two loads take) give the same objects in the same order
// either way, nearest first as a brute-force sort has them.
TEST(TypeIndexTest, WalksReadTheSameEntriesWhereverTheBytesLieForNarrowAndWideHeaders)
{
    MapObjectRefPool::User user;
    for (const uint32_t bits : {12u, 20u, 28u}) {
        SCOPED_TRACE(bits);
        std::mt19937 random(bits);
        std::uniform_int_distribution<uint32_t> coordinate(0, (1u << bits) - 1);
        std::vector<mapwriter::TypeIndexRecord> records(400);
        for (auto& r : records) {
            r.x = coordinate(random);
            r.y = coordinate(random);
            r.type = 0x100 + random() % 3;
        }
        // Some objects close together, so that the walk opens deep lists near the anchor.
        for (uint32_t i = 0; i < 100; ++i) {
            // A block of 10 by 10 neighbouring points from the middle of the grid, with record 0,
            // the anchor, at its corner. The middle also fixes the width: for 12 bits it is 2,048,
            // which needs all 12, and the largest value drawn, 4,095, still fits.
            records[i].x = (1u << (bits - 1)) + i % 10;
            records[i].y = (1u << (bits - 1)) + i / 10;
        }
        // Level 31: grid offsets are map units.
        TypeIndexFixture fixture(records, 31);
        // The header widths named above depend on this, as an entry has four offsets and two flag
        // bits: 4 * 12 + 2 = 50.
        ASSERT_EQ(fixture.image.rootXBits, bits);
        ASSERT_EQ(fixture.image.rootYBits, bits);
        InstalledIndex installed(fixture.search);
        const gfx::Point anchor = fixture.pointOf(0);
        std::vector<float> brute;
        for (uint32_t i = 0; i < records.size(); ++i)
            brute.push_back(MapMetrics::distanceMetres(fixture.pointOf(i), anchor));
        std::sort(brute.begin(), brute.end());
        std::vector<std::pair<uint32_t, float>> walks[2];
        uint64_t entriesRead[2] = {};
        for (const bool hidden : {false, true}) {
            TypeIndex index;
            ASSERT_TRUE(fixture.open(index, hidden));
            TypeIndexSource* source = index.sourceForAll();
            ASSERT_NE(source, nullptr);
            NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, source, nullptr,
                true);
            std::vector<float> found;
            for (MapObjectRef* ref = cursor.current(); ref; ref = cursor.next()) {
                walks[hidden].emplace_back(ref->locator, tagDistance(*ref));
                found.push_back(MapMetrics::distanceMetres(ref->position, anchor));
            }
            EXPECT_EQ(found, brute) << hidden;
            entriesRead[hidden] = source->entriesRead();
        }
        EXPECT_EQ(walks[0], walks[1]);
        // The same number of entries means that neither way of reading skipped or repeated any,
        // which equal objects alone would not show.
        EXPECT_EQ(entriesRead[0], entriesRead[1]);
    }
}

namespace {

// The type-index source that cannot tell up to where it starts nothing: the cursor then
// takes every widening step through expand.
class StepByStepSource : public ObjectSource {
public:
    // Holds a reference only, so the wrapped source must outlive it. Everything it overrides is
    // passed on; for the rest the cursor gets the base class's answers.
    explicit StepByStepSource(TypeIndexSource& source)
        : m_source(source)
    {
    }
    void start(int32_t x, int32_t y) override { m_source.start(x, y); }
    void setRecord(const QueryRecord& record) override { m_source.setRecord(record); }
    float expand(float step, os::Vector<MapQuery*>& out) override
    {
        ++expands;
        return m_source.expand(step, out);
    }
    bool isExhausted() const override { return m_source.isExhausted(); }
    bool tagsDistances() const override { return m_source.tagsDistances(); }

    // How often the cursor widened the search, for comparison between walks.
    uint32_t expands = 0;

private:
    TypeIndexSource& m_source;
};

}

TEST(TypeIndexTest, QuietWideningStepsTakenAtOnceGiveTheSameObjectsAndRadii)
{
    TypeIndexFixture fixture(randomRecords(500, 7), 20);
    InstalledIndex installed(fixture.search);
    TypeIndex index;
    ASSERT_TRUE(fixture.open(index));
    // Inside the map, at its corner, and far outside it, where the first object lies many
    // steps away.
    const gfx::Point anchors[] = {fixture.pointOf(11), {fixture.origin.x + (2000 << 11), fixture.origin.y + (3 << 11)},
        fixture.origin, {fixture.origin.x - (1 << 26), fixture.origin.y - (1 << 25)}};
    for (const gfx::Point& anchor : anchors) {
        SCOPED_TRACE(testing::Message() << anchor.x << "," << anchor.y);
        std::vector<std::pair<uint32_t, float>> walks[2];
        uint32_t expands[2] = {};
        for (int stepwise = 0; stepwise < 2; ++stepwise) {
            TypeIndexSource* source = index.sourceForAll();
            ASSERT_NE(source, nullptr);
            StepByStepSource steps(*source);
            // The first walk uses the source directly and the second goes through the wrapper. The
            // cast gives both branches of the choice one type.
            NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr,
                stepwise ? static_cast<ObjectSource*>(&steps) : source, nullptr, true);
            for (MapObjectRef* ref = cursor.current(); ref; ref = cursor.next())
                walks[stepwise].emplace_back(ref->locator, cursor.radius());
            expands[stepwise] = steps.expands;
        }
        EXPECT_EQ(walks[0].size(), fixture.records.size());
        EXPECT_EQ(walks[0], walks[1]);
        // Far from the map the steps before the first entry are many.
        if (anchor.x < fixture.origin.x) {
            EXPECT_GT(expands[1], 500u);
        }
    }
}
