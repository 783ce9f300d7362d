/*
 * Walks the index cursor of a map over its type index and checks which records come out, with and
 * without a name look-up. build() writes a map with twenty records and fills a search index double
 * with the same records; the opener hooked into SearchIndex hands out a copy of that double.
 * walk() then runs the cursor through the tree and collects record numbers. Settings of the double
 * have to be made before the search index is opened, since later changes do not reach a copy.
 */
#include "AddressMapFixture.h"

#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/QueryRecord.h"
#include "map/search/SearchIndex.h"
#include "support/SearchIndexDouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace maptest {
namespace {

// The search index of the index-cursor tests: its records, type keys and the ids a name
// look-up answers (none: the look-up fails).
class CursorSearchIndex : public SearchIndexDouble {
public:
    std::vector<SearchIndexEntry> entries;
    std::vector<uint32_t> keys;
    uint8_t rootX = 0;
    uint8_t rootY = 0;
    bool lookUpWorks = false;
    std::vector<uint32_t> ids;

    uint32_t formatVersion() const override { return 1; }
    uint32_t recordCount() const override { return uint32_t(entries.size()); }
    uint32_t typeCount() const override { return uint32_t(keys.size()); }
    uint8_t rootXBits() const override { return rootX; }
    uint8_t rootYBits() const override { return rootY; }
    bool readEntry(uint32_t record, SearchIndexEntry& entry) override
    {
        if (record >= entries.size())
            return false;
        entry = entries[record];
        return true;
    }
    int32_t typeIndex(uint8_t typeClass, uint32_t type) override
    {
        // The class sits in the top eight bits, the type below. The keys must be sorted for the
        // binary search; a key that is not in the list answers -1.
        const uint32_t key = uint32_t(typeClass) << 24 | type;
        const auto it = std::lower_bound(keys.begin(), keys.end(), key);
        return it != keys.end() && *it == key ? int32_t(it - keys.begin()) : -1;
    }
    float matchShare(const CharPattern&, float) override { return 100; }
    float typeShare(const ObjectTypeSet&, float, uint32_t) override { return 100; }
    void query(const CharPattern&, SearchIndexFilter&, os::Vector<SearchIndexResult>&, QueryCollector*,
        const std::atomic<uint8_t>*, uint32_t, uint32_t) override
    {
    }
    bool findIds(const CharPattern&, const std::atomic<uint8_t>*, os::Vector<uint32_t>& out, uint32_t) override
    {
        // Unsorted on purpose: the filter sorts.
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
            out.push_back(*it);
        return lookUpWorks;
    }
};

const CursorSearchIndex* cursorIndex = nullptr;

SearchIndex* openCursorIndex(os::StreamSource&, uint64_t, uint32_t)
{
    // The caller gets a copy, so the fixture's own double stays out of its hands. Null stands for
    // a search index that cannot be opened.
    return cursorIndex ? new CursorSearchIndex(*cursorIndex) : nullptr;
}

class OwnMapIndexCursorTest : public ::testing::Test {
protected:
    void SetUp() override { m_previous = SearchIndex::setOpener(openCursorIndex); }
    void TearDown() override
    {
        // The opener outlives the test and cursorIndex points into this fixture, so both must be
        // put back before the fixture goes away.
        SearchIndex::setOpener(m_previous);
        cursorIndex = nullptr;
    }

    // A version-18 map with a type index over twenty records of two types.
    void build()
    {
        mapwriter::OwnMapScene scene = addressScene(18, false);
        scene.withTypeIndex = true;
        // Record 3 lies at (21, 33) with type 0x100, record 8 at (6, 38) with type 0x2A00.
        for (uint32_t i = 0; i < 20; ++i)
            scene.typeIndexRecords.push_back({i * 7 % 50, i * 11 % 50, 0, i % 2 ? 0x100u : 0x2A00u});
        mapwriter::ObjectLayout layout;
        m_map = openBytes(mapwriter::buildOwnMap(scene, &layout), addressSections);
        // Keys and root bits come from the layout, since the double has to describe the same tree
        // as the file.
        m_search.keys = layout.typeIndex.keys;
        m_search.rootX = uint8_t(layout.typeIndex.rootXBits);
        m_search.rootY = uint8_t(layout.typeIndex.rootYBits);
        for (uint32_t i = 0; i < scene.typeIndexRecords.size(); ++i) {
            SearchIndexEntry entry;
            // Set apart from the record number by 1000; walk() takes the 1000 off the locator
            // again.
            entry.objectId = 1000 + i;
            entry.x = scene.typeIndexRecords[i].x;
            entry.y = scene.typeIndexRecords[i].y;
            entry.type = scene.typeIndexRecords[i].type;
            m_search.entries.push_back(entry);
        }
        m_entries = layout.typeIndex.treeInfo.back().entries.size();
        cursorIndex = &m_search;
    }

    // The records of every leaf the cursor reaches, walking depth first.
    std::set<uint32_t> walk(IndexCursor& cursor)
    {
        std::set<uint32_t> found;
        uint32_t steps = 0;
        bool more = cursor.first();
        // The step limit ends the walk if a cursor never runs out.
        while (more && ++steps < 1000) {
            // createQuery() may give null; such a node adds no records but is still descended
            // into.
            if (std::unique_ptr<MapQuery> query{cursor.createQuery()})
                for (MapObjectRef* ref = query->current(); ref; query->next(), ref = query->current())
                    found.insert(ref->locator - 1000);
            // Children come before siblings. With none to enter, the loop below tries the next
            // sibling and goes up a level whenever a level runs out. When it cannot go up any
            // more, more stays false and the walk ends.
            if (cursor.descend() && cursor.first())
                continue;
            while (!(more = cursor.next()) && cursor.ascend()) {
            }
        }
        return found;
    }

    SearchIndex::Opener m_previous = nullptr;
    CursorSearchIndex m_search;
    std::unique_ptr<Map> m_map;
    size_t m_entries = 0;
};

}

TEST_F(OwnMapIndexCursorTest, WithoutATypeIndexTheCursorIsEmpty)
{
    std::unique_ptr<Map> map = openBytes(mapwriter::buildOwnMap(addressScene(18)), addressSections);
    EXPECT_FALSE(map->hasTypeIndex());
    QueryRecord record;
    // The cursor object has to be there even though it has nothing to show.
    std::unique_ptr<IndexCursor> cursor(map->createIndexCursor(record, 0, true));
    ASSERT_TRUE(cursor);
    EXPECT_FALSE(cursor->first());
    EXPECT_FALSE(cursor->hasCurrent());
}

TEST_F(OwnMapIndexCursorTest, WithoutItsSearchIndexTheTypeIndexIsNotThere)
{
    build();
    // Cleared after build(), which sets it: the file still has its type index, but the opener now
    // answers null.
    cursorIndex = nullptr;
    QueryRecord record;
    std::unique_ptr<IndexCursor> cursor(m_map->createIndexCursor(record, 0, false));
    ASSERT_TRUE(cursor);
    EXPECT_FALSE(cursor->first());
}

TEST_F(OwnMapIndexCursorTest, TheTreeOfAllObjectsYieldsEveryRecordOrThoseOfTheName)
{
    build();
    EXPECT_TRUE(m_map->hasTypeIndex());
    const CharPattern pattern{os::String(u"mill")};
    QueryRecord record;
    record.namePattern = &pattern;
    std::set<uint32_t> all;
    for (uint32_t i = 0; i < 20; ++i)
        all.insert(i);
    {
        std::unique_ptr<IndexCursor> cursor(m_map->createIndexCursor(record, 0, false));
        ASSERT_TRUE(cursor);
        EXPECT_EQ(walk(*cursor), all);
    }
    // A failing look-up lets every object through.
    {
        std::unique_ptr<IndexCursor> cursor(m_map->createIndexCursor(record, 0, true));
        EXPECT_EQ(walk(*cursor), all);
    }
    // Copies opened earlier do not see this, so the next cursor has to work on a freshly opened
    // index.
    m_search.lookUpWorks = true;
    // The look-up answers record numbers, not the object ids from 1000 up. The double hands them
    // out as 8, 17, 3.
    m_search.ids = {3, 17, 8};
    std::unique_ptr<IndexCursor> cursor(m_map->createIndexCursor(record, 0, true));
    EXPECT_EQ(walk(*cursor), (std::set<uint32_t>{3, 8, 17}));
}

}
