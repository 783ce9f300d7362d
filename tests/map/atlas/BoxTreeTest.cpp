/*
 * Runs the box tree through random and hand-made boxes and compares what a search finds with a
 * Boost R-tree or with lists worked out by hand. Searches go through foundIn, which gathers the
 * values the tree passes to its callback; structure is checked by walking from the root through
 * tree.node, down to level 0. Neither tree promises an order of results, so values are sorted
 * before they are compared. The last test calls pickBranch directly, without a tree.
 */
#include "map/atlas/indexer/BoxTree.h"
#include "map/layered/TreeBranch.h"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace box_tree_test {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using PeerPoint = bg::model::point<int32_t, 2, bg::cs::cartesian>;
using PeerBox = bg::model::box<PeerPoint>;
using PeerValue = std::pair<PeerBox, uint32_t>;

// The callback returns true to keep the search going, so the vector receives the complete result.
// The search's own return value goes to visited when the caller asks for it, which lets a test
// compare the two counts.
std::vector<uint32_t> foundIn(BoxTree& tree, gfx::Point min, gfx::Point max, uint32_t* visited = nullptr)
{
    std::vector<uint32_t> values;
    const uint32_t n = tree.searchWith(min, max, [&](uint32_t v) {
        values.push_back(v);
        return true;
    });
    if (visited)
        *visited = n;
    return values;
}

// Leaves below the node, with the values they hold.
void collectLeaves(const BoxTree& tree, const BoxTree::Node& node, std::vector<std::vector<uint32_t>>& leaves)
{
    // At level 0 a branch's word is the inserted value; above that it is what tree.node takes to
    // reach the child. The level must therefore be tested before a word is used.
    if (node.level == 0) {
        std::vector<uint32_t> values;
        for (int32_t i = 0; i < node.count; ++i)
            values.push_back(node.branches[i].word);
        std::sort(values.begin(), values.end());
        leaves.push_back(values);
        return;
    }
    for (int32_t i = 0; i < node.count; ++i)
        collectLeaves(tree, tree.node(node.branches[i].word), leaves);
}

TEST(BoxTreeTest, FindsWhatTheBoostRtreeFindsOverRandomBoxes)
{
    std::mt19937 random(26);
    // Extents start at 0, so boxes without width or height can occur too.
    std::uniform_int_distribution<int32_t> coordinate(-100000, 100000);
    std::uniform_int_distribution<int32_t> extent(0, 3000);
    BoxTree tree;
    bgi::rtree<PeerValue, bgi::quadratic<8, 4>> peer;
    for (uint32_t i = 0; i < 10000; ++i) {
        const int32_t x = coordinate(random), y = coordinate(random);
        const gfx::Point min{x, y}, max{x + extent(random), y + extent(random)};
        tree.insert(min, max, i);
        peer.insert({PeerBox(PeerPoint(min.x, min.y), PeerPoint(max.x, max.y)), i});
    }
    uint64_t total = 0;
    for (uint32_t q = 0; q < 500; ++q) {
        const int32_t x = coordinate(random), y = coordinate(random);
        // Queries 0, 50, 100 and so on are single points; the others are squares with sides of up
        // to 6000.
        const int32_t w = q % 50 == 0 ? 0 : extent(random) * 2;
        const gfx::Point min{x, y}, max{x + w, y + w};
        uint32_t visited = 0;
        std::vector<uint32_t> ours = foundIn(tree, min, max, &visited);
        std::vector<PeerValue> hits;
        peer.query(bgi::intersects(PeerBox(PeerPoint(min.x, min.y), PeerPoint(max.x, max.y))), std::back_inserter(hits));
        std::vector<uint32_t> theirs;
        for (const PeerValue& v : hits)
            theirs.push_back(v.second);
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        ASSERT_EQ(ours, theirs) << "query " << q;
        // The search returns the number of callback calls, here one for each value found.
        EXPECT_EQ(visited, ours.size());
        total += ours.size();
    }
    // Guards against an empty comparison: 500 queries must find more than one box each on average.
    EXPECT_GT(total, 500u);

    // Every node holds 4 to 8 branches (the root at least 2) and lies one level above its children.
    std::vector<const BoxTree::Node*> stack{tree.root()};
    while (!stack.empty()) {
        const BoxTree::Node* n = stack.back();
        stack.pop_back();
        EXPECT_LE(n->count, 8);
        EXPECT_GE(n->count, n == tree.root() ? 2 : 4);
        // The level test keeps the walk from treating a leaf's values as child nodes.
        for (int32_t i = 0; n->level > 0 && i < n->count; ++i) {
            const BoxTree::Node& child = tree.node(n->branches[i].word);
            EXPECT_EQ(child.level, n->level - 1);
            stack.push_back(&child);
        }
    }
}

// Eight boxes fill one leaf. The ninth makes two leaves of 5 and 4 under a new root at level 1,
// both within the limits of 4 to 8. Even indexes lie near the origin and odd ones far off, so
// insertion order alone cannot produce the right groups.
TEST(BoxTreeTest, TheNinthInsertionSplitsTheLeafRoot)
{
    BoxTree tree;
    // Five boxes near the origin, four far off: the split keeps the groups apart.
    const gfx::Point corners[9] = {{0, 0}, {1000, 1000}, {2, 1}, {1003, 1001}, {1, 3}, {1001, 1004}, {3, 2},
        {1002, 1002}, {4, 4}};
    for (uint32_t i = 0; i < 8; ++i) {
        tree.insert(corners[i], gfx::Point{corners[i].x + 1, corners[i].y + 1}, i);
        ASSERT_EQ(tree.root()->level, 0);
        EXPECT_EQ(tree.root()->count, int32_t(i + 1));
    }
    tree.insert(corners[8], gfx::Point{corners[8].x + 1, corners[8].y + 1}, 8);
    ASSERT_EQ(tree.root()->level, 1);
    ASSERT_EQ(tree.root()->count, 2);
    std::vector<std::vector<uint32_t>> leaves;
    collectLeaves(tree, *tree.root(), leaves);
    // Either group may come first in the root, so the leaves are put in order before the
    // comparison.
    std::sort(leaves.begin(), leaves.end());
    EXPECT_EQ(leaves, (std::vector<std::vector<uint32_t>>{{0, 2, 4, 6, 8}, {1, 3, 5, 7}}));
    // The root's boxes cover their leaves.
    const gfx::Rect& a = tree.root()->branches[0].rect;
    const gfx::Rect& b = tree.root()->branches[1].rect;
    // The near corners reach at most (4, 4) and the boxes are one unit wide, so their cover ends
    // at (5, 5).
    const gfx::Rect low = a.minX == 0 ? a : b;
    EXPECT_EQ(low, (gfx::Rect{0, 0, 5, 5}));
}

TEST(BoxTreeTest, TouchingBoxesDuplicatesAndStoppedSearches)
{
    BoxTree empty;
    EXPECT_EQ(empty.searchWith(gfx::Point{-5, -5}, gfx::Point{5, 5}, [](uint32_t) { return true; }), 0u);
    ASSERT_NE(empty.root(), nullptr);
    EXPECT_EQ(empty.root()->level, 0);

    BoxTree tree;
    // The same box and value go in twice, and both entries must be kept and found.
    tree.insert({10, 10}, {20, 20}, 1);
    tree.insert({10, 10}, {20, 20}, 1);
    tree.insert({30, 30}, {40, 40}, 2);
    struct Case {
        gfx::Point min, max;
        std::vector<uint32_t> found;
    } cases[] = {
        {{20, 0}, {25, 15}, {1, 1}},     // touches an edge
        {{0, 0}, {10, 10}, {1, 1}},      // touches a corner
        {{21, 21}, {29, 29}, {}},        // between the boxes
        {{20, 20}, {30, 30}, {1, 1, 2}}, // both corners
        {{15, 15}, {15, 15}, {1, 1}},    // a point inside
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> found = foundIn(tree, c.min, c.max);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found) << c.min.x << "," << c.min.y;
    }
    uint32_t calls = 0;
    // Three entries match, but the second call returns false and ends the search. The call that
    // stopped it still counts, hence 2.
    EXPECT_EQ(tree.searchWith({0, 0}, {50, 50}, [&](uint32_t) { return ++calls < 2; }), 2u);
    EXPECT_EQ(calls, 2u);
}

TEST(BoxTreeTest, BranchChoiceTakesLeastGrowthThenSmallerAreaThenFirst)
{
    // Branches 0 and 3 are equal, to force ties. For the box {-1, 0, 0, 1} they grow from area 100
    // to 110, while branch 1 grows from 4 to 46 and branch 2 from 100 to 310.
    const TreeBranch branches[] = {
        {gfx::Rect{0, 0, 10, 10}, 0}, {gfx::Rect{20, 0, 22, 2}, 1}, {gfx::Rect{20, 0, 30, 10}, 2}, {gfx::Rect{0, 0, 10, 10}, 3}};
    struct Case {
        gfx::Rect box;
        uint32_t count;
        uint32_t chosen;
    } cases[] = {
        {{1, 1, 2, 2}, 4, 0},    // inside 0 and 3: no growth, equal areas, the first
        {{21, 1, 22, 2}, 4, 1},  // inside 1 and 2: the smaller
        {{22, 5, 23, 6}, 4, 2},  // inside 2 only
        {{-1, 0, 0, 1}, 4, 0},   // 0 and 3 grow least, the first
        {{1, 1, 2, 2}, 0, 0},    // an empty node
    };
    for (const Case& c : cases)
        EXPECT_EQ(pickBranch(c.box, branches, c.count), c.chosen) << c.box.minX;
}

}
