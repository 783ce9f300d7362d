#include "map/layered/RTree.h"

#include "os/io/BitWriter.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/FileInputStream.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace rtree_test {

using gfx::Rect;

std::vector<uint8_t> stored(const RTree& tree, bool* written = nullptr)
{
    os::ByteBufferOutputStream out(64);
    os::BitWriter writer(out);
    const bool ok = tree.write(writer);
    if (written)
        *written = ok;
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class Collect : public RTreeSearchCallback {
public:
    explicit Collect(uint32_t stopAfter = UINT32_MAX) : m_stopAfter(stopAfter) {}
    bool found(uint32_t id) override
    {
        ids.push_back(id);
        return ids.size() < m_stopAfter;
    }
    std::vector<uint32_t> ids;

private:
    uint32_t m_stopAfter;
};

// Every id reported by a search of the stored bytes.
std::vector<uint32_t> searchStored(const std::vector<uint8_t>& bytes, const Rect& query, uint32_t* count = nullptr,
                                   uint32_t stopAfter = UINT32_MAX)
{
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    Collect collect(stopAfter);
    const uint32_t reported = RTree::search(stream, 0, query, collect);
    if (count)
        *count = reported;
    return collect.ids;
}

// Calls use with a file's stream over the bytes, which holds none of them in memory (the
// tree is then read with os::BitReader).
template <class Use>
auto withFileStream(const std::vector<uint8_t>& bytes, Use&& use)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("rtree_stored_" + std::to_string(::getpid()) + ".bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    std::filesystem::remove(path);
    os::FileInputStream stream(descriptor, os::String(u"stored tree"));
    return use(stream);
}

// The ids a search of the stored bytes reports in order, read through a file's stream.
std::vector<uint32_t> searchStoredInFile(const std::vector<uint8_t>& bytes, const Rect& query)
{
    return withFileStream(bytes, [&](os::InputStream& stream) {
        Collect collect(UINT32_MAX);
        RTree::search(stream, 0, query, collect);
        return collect.ids;
    });
}

class RectTable : public RTree::LoadCallback {
public:
    explicit RectTable(const std::vector<Rect>& rects) : m_rects(rects) {}
    void completeEntry(uint32_t id, Rect& rect, RTree::Entry&) override
    {
        rect = id < m_rects.size() ? m_rects[id] : Rect{};
    }

private:
    const std::vector<Rect>& m_rects;
};

// The ids under the in-memory tree, with every entry's rectangle covering its subtree.
void collectInMemory(const RTree& tree, const RTree::Node& node, const Rect& query, std::set<uint32_t>& out)
{
    for (uint32_t i = 0; i < node.count; ++i) {
        const RTree::Entry& entry = node.entries[i];
        if (!Rect::intersectsInclusive(entry.rect, query))
            continue;
        if (node.level == 0)
            out.insert(entry.word);
        else
            collectInMemory(tree, tree.node(entry.word), query, out);
    }
}

std::vector<Rect> randomRects(uint32_t seed, size_t count, int32_t extent, int32_t side)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> at(-extent, extent), size(0, side);
    std::vector<Rect> rects;
    for (size_t i = 0; i < count; ++i) {
        const int32_t x = at(random), y = at(random);
        rects.push_back(Rect{x, y, x + size(random), y + size(random)});
    }
    return rects;
}

TEST(RTreeTest, SplitsAtTheEighthEntry)
{
    RTree tree;
    for (uint32_t i = 0; i < 7; ++i)
        tree.insert(Rect{int32_t(i) * 10, 0, int32_t(i) * 10 + 5, 5}, i);
    ASSERT_NE(tree.root(), nullptr);
    EXPECT_EQ(tree.root()->level, 0);
    EXPECT_EQ(tree.root()->count, 7u);

    tree.insert(Rect{70, 0, 75, 5}, 7);
    const RTree::Node& root = *tree.root();
    EXPECT_EQ(root.level, 1);
    ASSERT_EQ(root.count, 2u);
    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < 2; ++i) {
        const RTree::Node& leaf = tree.node(root.entries[i].word);
        EXPECT_EQ(leaf.level, 0);
        EXPECT_GE(leaf.count, RTree::minimumFill);
        Rect cover = leaf.entries[0].rect;
        for (uint32_t k = 0; k < leaf.count; ++k) {
            ids.insert(leaf.entries[k].word);
            Rect::extendByRect(cover, leaf.entries[k].rect);
        }
        EXPECT_EQ(root.entries[i].rect, cover);
    }
    EXPECT_EQ(ids.size(), 8u);
    EXPECT_EQ(tree.itemCount(), 8u);
}

TEST(RTreeTest, IdenticalRectanglesSplitBySeedsThenGroupSize)
{
    // Every pair wastes the same: the first pair seeds; every candidate then prefers group 0
    // at priority 0, so the first unassigned one is taken each round until group 0 holds 5.
    RTree tree;
    for (uint32_t i = 0; i < 8; ++i)
        tree.insert(Rect{0, 0, 4, 4}, i);
    const RTree::Node& root = *tree.root();
    ASSERT_EQ(root.count, 2u);
    auto idsOf = [&](uint32_t entry) {
        std::vector<uint32_t> ids;
        const RTree::Node& leaf = tree.node(root.entries[entry].word);
        for (uint32_t k = 0; k < leaf.count; ++k)
            ids.push_back(leaf.entries[k].word);
        return ids;
    };
    EXPECT_EQ(idsOf(0), (std::vector<uint32_t>{0, 2, 3, 4, 5}));
    EXPECT_EQ(idsOf(1), (std::vector<uint32_t>{1, 6, 7}));
}

TEST(RTreeTest, ChoosesTheLeastEnlargementThenTheSmallerArea)
{
    RTree::Node node;
    node.count = 3;
    node.entries[0].rect = Rect{0, 0, 10, 10};
    node.entries[1].rect = Rect{20, 0, 22, 2};
    node.entries[2].rect = Rect{20, 0, 21, 1};
    // Inside the first: no growth.
    EXPECT_EQ(RTree::chooseSubtree(Rect{1, 1, 2, 2}, node), 0u);
    // Inside the second and the third's growth larger.
    EXPECT_EQ(RTree::chooseSubtree(Rect{21, 1, 22, 2}, node), 1u);
    // Inside both the second and the third: the smaller area.
    EXPECT_EQ(RTree::chooseSubtree(Rect{20, 0, 21, 1}, node), 2u);
    // Equal growth and area: the first.
    node.entries[1].rect = node.entries[2].rect;
    EXPECT_EQ(RTree::chooseSubtree(Rect{20, 0, 21, 1}, node), 1u);
}

TEST(RTreeTest, StoredBytesByHand)
{
    // An empty tree: a 32-bit count of 0 and the 3-bit count width.
    RTree empty;
    EXPECT_EQ(stored(empty), (std::vector<uint8_t>{0, 0, 0, 0, 3}));
    EXPECT_TRUE(searchStored(stored(empty), RTree::world).empty());

    // One item under a leaf root: one leaf entry with the world rectangle relative to the
    // world minimum (32-bit widths), leaf and last flags, count 1 and the 1-bit id 0.
    RTree one;
    one.insert(Rect{0, 0, 10, 10}, 0);
    std::vector<uint8_t> expected(22, 0);
    expected[0] = 0x01;                // item count 1
    expected[4] = 0x03;                // count width 3 at bits 32..34
    expected[12] = 0x04;               // maxX - minX = 2^31: bit 98
    expected[20] = 0x02 | 0x08 | 0x10 | 0x20;  // maxY - minY = 2^30 (bit 161), leaf, last, count 1
    EXPECT_EQ(stored(one), expected);
    EXPECT_EQ(searchStored(expected, Rect{5, 5, 6, 6}), (std::vector<uint32_t>{0}));
}

TEST(RTreeTest, StoredSearchAgreesWithBruteForceAndBoost)
{
    namespace bg = boost::geometry;
    namespace bgi = boost::geometry::index;
    using BoostPoint = bg::model::point<int64_t, 2, bg::cs::cartesian>;
    using BoostBox = bg::model::box<BoostPoint>;

    const std::vector<Rect> rects = randomRects(11, 10000, 1000000, 20000);
    RTree tree;
    bgi::rtree<std::pair<BoostBox, uint32_t>, bgi::quadratic<8, 4>> peer;
    for (uint32_t i = 0; i < rects.size(); ++i) {
        tree.insert(rects[i], i);
        peer.insert({BoostBox(BoostPoint(rects[i].minX, rects[i].minY), BoostPoint(rects[i].maxX, rects[i].maxY)), i});
    }
    bool written = false;
    const std::vector<uint8_t> bytes = stored(tree, &written);
    ASSERT_TRUE(written);

    std::vector<Rect> queries = randomRects(12, 1000, 1000000, 100000);
    queries.push_back(Rect{rects[5].maxX, rects[5].maxY, rects[5].maxX + 3, rects[5].maxY + 3});  // a touching corner
    queries.push_back(RTree::world);
    for (const Rect& query : queries) {
        std::set<uint32_t> brute, reported, exact, inMemory;
        for (uint32_t i = 0; i < rects.size(); ++i)
            if (Rect::intersectsInclusive(rects[i], query))
                brute.insert(i);
        const std::vector<uint32_t> ids = searchStored(bytes, query);
        // Every hundredth query also through a file: the same ids in the same order.
        if (&query - queries.data() < 1000 && (&query - queries.data()) % 100 == 0) {
            EXPECT_EQ(searchStoredInFile(bytes, query), ids);
        }
        for (uint32_t id : ids) {
            ASSERT_LT(id, rects.size());
            EXPECT_TRUE(reported.insert(id).second) << "id " << id << " reported twice";
            if (Rect::intersectsInclusive(rects[id], query))
                exact.insert(id);
        }
        std::vector<std::pair<BoostBox, uint32_t>> hits;
        peer.query(bgi::intersects(BoostBox(BoostPoint(query.minX, query.minY), BoostPoint(query.maxX, query.maxY))),
                   std::back_inserter(hits));
        std::set<uint32_t> boost;
        for (const auto& hit : hits)
            boost.insert(hit.second);
        collectInMemory(tree, *tree.root(), query, inMemory);
        std::set<uint32_t> inMemoryExact;
        for (uint32_t id : inMemory)
            if (Rect::intersectsInclusive(rects[id], query))
                inMemoryExact.insert(id);
        EXPECT_EQ(exact, brute);
        EXPECT_EQ(boost, brute);
        EXPECT_EQ(inMemoryExact, brute);
        EXPECT_TRUE(std::includes(reported.begin(), reported.end(), brute.begin(), brute.end()));
    }
}

TEST(RTreeTest, LoadWritesBackTheSameBytes)
{
    // Items from one end of the world to the other: root entries need 32-bit child widths,
    // stored as 0. Their y runs beyond the world's latitudes, where the parent's minimum
    // alone would give widths too narrow for the entries below.
    std::vector<Rect> rects = randomRects(21, 3000, 1073741000, 1000);
    rects.push_back(Rect{RTree::world.maxX - 10, RTree::world.maxY - 10, RTree::world.maxX, RTree::world.maxY});
    rects.push_back(Rect{RTree::world.minX, RTree::world.minY, RTree::world.minX + 1, RTree::world.minY + 1});
    RTree tree;
    for (uint32_t i = 0; i < rects.size(); ++i)
        tree.insert(rects[i], i);
    const std::vector<uint8_t> bytes = stored(tree);

    RTree loaded;
    RectTable table(rects);
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(loaded.load(stream, 0, table));
    EXPECT_EQ(loaded.itemCount(), tree.itemCount());
    EXPECT_EQ(loaded.root()->level, RTree::loadedRootLevel);
    const std::vector<uint8_t> again = stored(loaded);
    ASSERT_EQ(again.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(again[i], bytes[i]) << "byte " << i;
    // Loaded through a file's stream, the tree writes back the same bytes too.
    RTree fromFile;
    ASSERT_TRUE(withFileStream(bytes, [&](os::InputStream& file) { return fromFile.load(file, 0, table); }));
    EXPECT_EQ(stored(fromFile), bytes);
    for (const Rect& query : {rects.back(), rects[rects.size() - 2], rects[17]}) {
        std::set<uint32_t> inMemory;
        collectInMemory(loaded, *loaded.root(), query, inMemory);
        std::set<uint32_t> exact;
        for (uint32_t id : searchStored(bytes, query))
            if (Rect::intersectsInclusive(rects[id], query))
                exact.insert(id);
        EXPECT_EQ(inMemory, exact);
    }

    // Inserting into the loaded tree goes on working.
    loaded.insert(Rect{0, 0, 1, 1}, 0);
    std::set<uint32_t> afterInsert;
    collectInMemory(loaded, *loaded.root(), Rect{0, 0, 1, 1}, afterInsert);
    EXPECT_TRUE(afterInsert.count(0));
}

TEST(RTreeTest, SearchRules)
{
    // A query touching a leaf rectangle at its edge reports all ids of that leaf.
    RTree tree;
    for (uint32_t i = 0; i < 5; ++i)
        tree.insert(Rect{int32_t(i) * 2, 0, int32_t(i) * 2 + 1, 1}, i);
    for (uint32_t i = 5; i < 40; ++i)
        tree.insert(Rect{1000 + int32_t(i) * 10, 1000, 1005 + int32_t(i) * 10, 1005}, i);
    const std::vector<uint8_t> bytes = stored(tree);
    uint32_t count = 0;
    const std::vector<uint32_t> touching = searchStored(bytes, Rect{-5, 1, 0, 3}, &count);
    EXPECT_NE(std::find(touching.begin(), touching.end(), 0u), touching.end());
    EXPECT_EQ(count, touching.size());

    // A callback that stops at the first id ends the search with a count of 1.
    const std::vector<uint32_t> first = searchStored(bytes, RTree::world, &count, 1);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(count, 1u);

    // Ids beyond the width the item count gives cannot be stored: nothing is written.
    RTree wide;
    wide.insert(Rect{0, 0, 1, 1}, 0);
    wide.insert(Rect{0, 0, 1, 1}, 100);
    bool written = true;
    stored(wide, &written);
    EXPECT_FALSE(written);
}

TEST(RTreeTest, DamagedStoredFormsEndTheWalk)
{
    const std::vector<Rect> rects = randomRects(31, 500, 100000, 5000);
    RTree tree;
    for (uint32_t i = 0; i < rects.size(); ++i)
        tree.insert(rects[i], i);
    const std::vector<uint8_t> bytes = stored(tree);
    const size_t whole = searchStored(bytes, RTree::world).size();
    EXPECT_EQ(whole, rects.size());
    RectTable table(rects);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
        const std::vector<uint32_t> found = searchStored(part, RTree::world);
        // Read from memory and through a file's stream, a cut tree ends at the same entry.
        EXPECT_EQ(searchStoredInFile(part, RTree::world), found) << cut;
        EXPECT_LE(found.size(), whole) << cut;
        for (uint32_t id : found)
            ASSERT_LT(id, rects.size()) << cut;
        RTree loaded;
        os::MemoryInputStream stream(part.data(), uint32_t(part.size()));
        // A cut tree reads short: the load refuses it and leaves the tree empty.
        EXPECT_FALSE(loaded.load(stream, 0, table)) << cut;
        EXPECT_TRUE(loaded.isEmpty()) << cut;
    }

    // Zero bits after a header read as inner entries, not last, each with its child right
    // behind it: every visit forks in two, and the walk must still end at the end of the data.
    std::vector<uint8_t> shared(4096, 0);
    shared[0] = 0xFF;
    shared[1] = 0xFF;
    shared[4] = 0x03;
    os::MemoryInputStream stream(shared.data(), uint32_t(shared.size()));
    Collect collect;
    EXPECT_EQ(RTree::search(stream, 0, RTree::world, collect), 0u);
    RTree loaded;
    os::MemoryInputStream again(shared.data(), uint32_t(shared.size()));
    EXPECT_FALSE(loaded.load(again, 0, table));
}

}  // namespace rtree_test
