/*
 * Runs the search heaps, the balanced index map and the two-sided search state through their calls
 * and compares the results with simpler standard containers or hand-worked answers. The random
 * tests apply each operation to the structure and to a peer, then check that both agree and that
 * the inner order still holds. The small fixed cases pin down empty structures, the order of equal
 * keys and who frees a value. Index 0 means "no record" in the indexed heap and the search state,
 * so the heap tests add a placeholder record before the first push.
 */
#include "map/atlas/AvlIndexMap.h"
#include "map/atlas/BidirectionalSearchState.h"
#include "map/atlas/IndexedRecordHeap.h"
#include "map/atlas/MapLegRequest.h"
#include "map/atlas/PointerHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

namespace route_structures_test {

using MinQueue = std::priority_queue<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>,
    std::greater<std::pair<uint32_t, uint32_t>>>;

// Every entry's parent key is not greater, and every record in the heap names its entry.
template <typename Heap>
void expectHeapOrder(const Heap& heap)
{
    // Positions count from 1, so the parent of p is p / 2 and the root at 1 has nothing to compare
    // with.
    for (uint32_t p = 2; p <= heap.size(); ++p)
        ASSERT_LE(heap.entry(p / 2).key, heap.entry(p).key);
    for (uint32_t p = 1; p <= heap.size(); ++p)
        ASSERT_EQ(heap.records()[heap.entry(p).record].heapPos, p);
}

TEST(IndexedRecordHeapTest, PopsInKeyOrderLikeAPriorityQueueOnRandomSequences)
{
    // The fixed seed repeats the same sequence on each run, so a reported step can be reached
    // again.
    std::mt19937 random(117);
    IndexedRecordHeap<SearchRecord> heap;
    heap.addRecord();  // record 0: none
    // The peer keeps every key a record had; entries of lowered or popped records are stale.
    MinQueue peer;
    std::vector<uint32_t> current{SearchRecord::none};
    // Both vectors are indexed by record number; their first element fills the place of record 0
    // so that push's index equals current.size().
    std::vector<bool> queued{false};
    // Lowering a key adds a second peer entry instead of changing the first. An entry counts only
    // while its record is queued and its key is the latest one.
    auto stale = [&](const std::pair<uint32_t, uint32_t>& e) { return !queued[e.second] || current[e.second] != e.first; };
    for (uint32_t step = 0; step < 20000; ++step) {
        const uint32_t action = random() % 10;
        if (action < 5 || heap.empty()) {
            const uint32_t key = random() % 5000;
            const uint32_t index = heap.push(key);
            ASSERT_EQ(index, current.size());
            current.push_back(key);
            queued.push_back(true);
            peer.push({key, index});
            EXPECT_EQ(heap.record(index).cost, key);
        } else if (action < 7) {
            const uint32_t index = heap.entry(1 + random() % heap.size()).record;
            // The min stops the unsigned key at 0: key 120 with a draw of 250 becomes 0 instead of
            // wrapping to a huge value.
            current[index] -= std::min(current[index], uint32_t(random() % 300));
            // The new cost has to be in the record before raise, which is given just the index.
            heap.record(index).cost = current[index];
            heap.raise(index);
            peer.push({current[index], index});
        } else {
            const uint32_t index = heap.popMinimum();
            ASSERT_TRUE(queued[index]);
            EXPECT_EQ(heap.record(index).heapPos, 0u);
            // This must run while the popped record is still marked queued. Its own entry is then
            // valid, so the loop stops at the latest there and never empties the peer.
            while (stale(peer.top()))
                peer.pop();
            // Of equal keys any may come first.
            ASSERT_EQ(current[index], peer.top().first) << "step " << step;
            queued[index] = false;
        }
        ASSERT_EQ(heap.size(), uint32_t(std::count(queued.begin(), queued.end(), true)));
        if (step % 997 == 0)
            expectHeapOrder(heap);
    }
}

TEST(IndexedRecordHeapTest, SmallHeapsAndTheLastEntry)
{
    IndexedRecordHeap<SearchRecord> heap;
    heap.addRecord();
    EXPECT_EQ(heap.popMinimum(), 0u);
    EXPECT_EQ(heap.popLast(), 0u);
    const uint32_t only = heap.push(7);
    EXPECT_EQ(heap.popMinimum(), only);
    EXPECT_TRUE(heap.empty());
    EXPECT_EQ(heap.entry(0).record, 0u);

    // The keys 5, 3, 8 settle as three at position 1, five at 2 and eight at 3, because 3 rises
    // above 5 and 8 stays below 3.
    const uint32_t five = heap.push(5), three = heap.push(3), eight = heap.push(8);
    EXPECT_EQ(heap.record(three).heapPos, 1u);
    // A raised key does not move the record.
    heap.record(three).cost = 9;
    heap.raise(three);
    EXPECT_EQ(heap.record(three).heapPos, 1u);
    // The key goes back to 3 so that the pops below can expect the order 3, 5, 8.
    heap.record(three).cost = 3;
    heap.raise(three);
    EXPECT_EQ(heap.popLast(), eight);
    EXPECT_EQ(heap.record(eight).heapPos, 0u);
    // Puts the existing record back under its old index, where push would have made a new one.
    heap.pushRecord(8, eight);
    EXPECT_EQ(heap.popMinimum(), three);
    EXPECT_EQ(heap.popMinimum(), five);
    EXPECT_EQ(heap.popMinimum(), eight);
    EXPECT_TRUE(heap.empty());

    // Records added by growth carry no key and stand outside the heap.
    ASSERT_TRUE(heap.addRecord());
    EXPECT_EQ(heap.records().back().cost, SearchRecord::none);
    EXPECT_EQ(heap.records().back().heapPos, 0u);
}

// Equal keys leave in a fixed order (the searches' settled order rests on it): a sinking
// entry stops at a child of its own key, and of two equal children the left one moves up.
TEST(IndexedRecordHeapTest, EqualKeysLeaveInTheSameOrderEveryTime)
{
    // The order lists record indexes, which start at 1 and follow the order of the keys.
    struct Case {
        std::vector<uint32_t> keys;
        std::vector<uint32_t> order;
    };
    // In the second case record 5 replaces the popped root, meets children of its own key 2 and
    // stays, so it leaves next; then 4, 3 and 2 follow the same way. In the first case record 4
    // with key 7 sinks instead, and of the equal children 2 and 3 the left one, 2, moves up.
    const Case cases[] = {
        {{0, 5, 5, 7}, {1, 2, 3, 4}},
        {{1, 2, 2, 2, 2}, {1, 5, 4, 3, 2}},
        {{0, 3, 3, 3, 3, 9, 9}, {1, 2, 4, 5, 3, 7, 6}},
    };
    for (const Case& c : cases) {
        IndexedRecordHeap<SearchRecord> heap;
        heap.addRecord();
        for (uint32_t key : c.keys)
            heap.push(key);
        std::vector<uint32_t> popped;
        while (!heap.empty())
            popped.push_back(heap.popMinimum());
        EXPECT_EQ(popped, c.order);
    }
}

// The heap keeps each record's place inside the record itself. The member pointers in the aliases
// below choose which of the two keys orders the heap.
struct PointerRecord {
    uint32_t position = 0;
    uint32_t other[2] = {};
    uint32_t shortKey = 0;
    uint32_t more = 0;
    uint32_t longKey = 0;
};
using LongKeyHeap = PointerHeap<PointerRecord, &PointerRecord::longKey, &PointerRecord::position>;
using ShortKeyHeap = PointerHeap<PointerRecord, &PointerRecord::shortKey, &PointerRecord::position>;

// Key must name the same member that Heap orders by, or the peer would follow a different value.
template <typename Heap, uint32_t PointerRecord::*Key>
void checkPointerHeapAgainstPeer(uint32_t seed)
{
    std::mt19937 random(seed);
    // The heap and queued hold raw pointers, so each record is allocated on its own and keeps its
    // address while this vector grows.
    std::vector<std::unique_ptr<PointerRecord>> records;
    Heap heap;
    EXPECT_EQ(heap.popMinimum(), nullptr);
    std::multiset<uint32_t> peer;
    std::vector<PointerRecord*> queued;
    for (uint32_t step = 0; step < 10000; ++step) {
        const uint32_t action = random() % 10;
        if (action < 5 || queued.empty()) {
            records.push_back(std::make_unique<PointerRecord>());
            PointerRecord* r = records.back().get();
            // Half of the keys get the top bit. Compared as signed numbers they would be negative
            // and leave before the small ones.
            r->*Key = random() % 100000 + 0x80000000u * (random() % 2);  // compared unsigned
            ASSERT_TRUE(heap.push(r));
            queued.push_back(r);
            peer.insert(r->*Key);
        } else if (action < 7) {
            PointerRecord* r = queued[random() % queued.size()];
            // Erasing through find removes one copy; erasing by value would drop all equal keys.
            // It has to happen before the key changes.
            peer.erase(peer.find(r->*Key));
            r->*Key -= std::min(r->*Key, uint32_t(random() % 1000));
            peer.insert(r->*Key);
            heap.raise(r);
        } else {
            PointerRecord* r = heap.popMinimum();
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(r->*Key, *peer.begin()) << "step " << step;
            peer.erase(peer.begin());
            queued.erase(std::find(queued.begin(), queued.end(), r));
        }
        ASSERT_EQ(heap.count(), peer.size());
        // Positions count from 0 here, so the parent is (p - 1) / 2: positions 5 and 6 both hang
        // under 2.
        for (uint32_t p = 0; p < heap.count(); ++p) {
            ASSERT_EQ(heap.at(p)->position, p);
            if (p > 0) {
                ASSERT_LE(heap.at((p - 1) / 2)->*Key, heap.at(p)->*Key);
            }
        }
    }
}

TEST(PointerHeapTest, BothKeyVariantsPopLikeAnOrderedPeerOnRandomSequences)
{
    checkPointerHeapAgainstPeer<LongKeyHeap, &PointerRecord::longKey>(5);
    checkPointerHeapAgainstPeer<ShortKeyHeap, &PointerRecord::shortKey>(3);
}

// The subtree height, checking order, balance fields and the AVL rule on the way.
int32_t checkedHeight(const AvlIndexMap<uint32_t>& map, uint32_t node, int64_t low, int64_t high, uint32_t& nodes)
{
    if (node == AvlIndexMap<uint32_t>::noChild)
        return 0;
    ++nodes;
    const auto& n = map.node(node);
    // The bounds are exclusive and 64 bits wide, so -1 lies below key 0 and the upper start value
    // above every 32-bit key. A duplicate key would fail here too.
    EXPECT_GT(int64_t(n.key), low);
    EXPECT_LT(int64_t(n.key), high);
    const int32_t left = checkedHeight(map, n.left, low, n.key, nodes);
    const int32_t right = checkedHeight(map, n.right, n.key, high, nodes);
    EXPECT_LE(std::abs(right - left), 1) << "node " << n.key;
    // Balance is right height minus left: a node with just a right child has 1, one with just a
    // left child -1.
    EXPECT_EQ(n.balance, right - left) << "node " << n.key;
    return 1 + std::max(left, right);
}

TEST(AvlIndexMapTest, FindsWhatAStdMapHoldsAndStaysBalancedOnRandomSequences)
{
    // Rising and falling keys lean the tree to one side. Zigzag closes in from both ends (200000,
    // 1, 199998, 3), which calls for double rotations. Random draws 5000 times from 3000 values,
    // so keys repeat and insert must replace the value.
    struct Sequence {
        const char* name;
        std::function<uint32_t(uint32_t)> key;
    } sequences[] = {
        {"rising", [](uint32_t i) { return i; }},
        {"falling", [](uint32_t i) { return 100000 - i; }},
        {"zigzag", [](uint32_t i) { return i % 2 ? i : 200000 - i; }},
        {"random", [](uint32_t i) { return uint32_t(std::mt19937(i)() % 3000); }},
    };
    for (const Sequence& s : sequences) {
        AvlIndexMap<uint32_t> map(0);
        EXPECT_EQ(map.capacity(), 10u);
        EXPECT_EQ(map.find(1), nullptr);
        std::map<uint32_t, uint32_t> peer;
        for (uint32_t i = 0; i < 5000; ++i) {
            const uint32_t key = s.key(i);
            map.insert(key, i);
            peer[key] = i;
            if (i % 500 == 0 || i == 4999) {
                uint32_t nodes = 0;
                const int32_t height = checkedHeight(map, map.root(), -1, int64_t(1) << 33, nodes);
                EXPECT_EQ(nodes, peer.size()) << s.name;
                // An AVL tree is at most about 1.44 * log2(n + 2) high; for 5000 keys this limit
                // allows 17 levels.
                EXPECT_LE(height, 1.45 * std::log2(double(peer.size()) + 2)) << s.name;
            }
        }
        EXPECT_EQ(map.count(), peer.size()) << s.name;
        for (const auto& [key, value] : peer) {
            const uint32_t* found = map.find(key);
            ASSERT_NE(found, nullptr) << s.name << " " << key;
            EXPECT_EQ(*found, value);
        }
        EXPECT_EQ(map.find(300000), nullptr);
        map.clear();
        EXPECT_EQ(map.count(), 0u);
        EXPECT_EQ(map.find(s.key(0)), nullptr);
    }
}

TEST(AvlIndexMapTest, TheOwningFormFreesItsValuesOnlyWhenItOwnsThem)
{
    // Counts living instances through a reference, so the counter must outlive each object.
    struct Counted {
        explicit Counted(int& alive)
            : alive(alive)
        {
            ++alive;
        }
        ~Counted() { --alive; }
        int& alive;
    };
    int alive = 0;
    {
        OwningAvlIndexMap<Counted> owning;
        owning.ownsValues = true;
        for (uint32_t k = 0; k < 20; ++k)
            owning.insert(k, new Counted(alive));
        EXPECT_EQ(alive, 20);
        owning.clear();
        EXPECT_EQ(alive, 0);
        // Left in the map on purpose: the destructor has to free it, not clear.
        owning.insert(1, new Counted(alive));
    }
    EXPECT_EQ(alive, 0);
    // Declared outside the block so the values outlive the borrowing map, whose ownsValues keeps
    // its default. A count of 3 afterwards shows that the map deleted none of them.
    std::vector<std::unique_ptr<Counted>> kept;
    {
        OwningAvlIndexMap<Counted> borrowing;
        for (uint32_t k = 0; k < 3; ++k) {
            kept.push_back(std::make_unique<Counted>(alive));
            borrowing.insert(k, kept.back().get());
        }
    }
    EXPECT_EQ(alive, 3);
}

// Node slots of a small graph, as the cross-map graph keeps them.
class SlotTable : public SearchNodeSlots {
public:
    // An unseen node gets a slot of 0, meaning no record. References into an unordered_map stay
    // valid when it rehashes.
    uint32_t& recordSlot(uint32_t nodeId) override { return slots[nodeId]; }
    std::unordered_map<uint32_t, uint32_t> slots;
};

TEST(BidirectionalSearchStateTest, SearchesFromBothEndsMeetAtTheCheapestNode)
{
    // A line 0 - 1 - 2 - 3 with costs 4, 1, 6, and a detour 0 - 4 - 3 of cost 5 + 5.
    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> edges = {
        {{1, 4}, {4, 5}}, {{0, 4}, {2, 1}}, {{1, 1}, {3, 6}}, {{2, 6}, {4, 5}}, {{0, 5}, {3, 5}}};
    SlotTable slots;
    BidirectionalSearchState state(slots);
    EXPECT_EQ(state.settledRecord(0, 2), 0u);
    // The arguments are direction, cost and node: side 0 starts at node 0, side 1 at node 3.
    // Reaching node 0 again at cost 3 is no improvement on 0, so that call returns 0.
    ASSERT_NE(state.relax(0, 0, 0), 0u);
    ASSERT_NE(state.relax(1, 0, 3), 0u);
    EXPECT_EQ(state.relax(0, 3, 0), 0u);
    uint32_t meetings = 0;
    for (uint32_t round = 0; round < 20 && !(state.heap(0).empty() && state.heap(1).empty()); ++round) {
        for (uint32_t d = 0; d < 2; ++d) {
            const uint32_t index = state.heap(d).popMinimum();
            // One side can run dry while the other still has entries.
            if (index == 0)
                continue;
            MeetingEntry entry;
            // Only the record index is filled in; tryMeet supplies the node and cost that are
            // checked and expanded below.
            entry.record = index;
            if (state.tryMeet(d, entry))
                ++meetings;
            EXPECT_EQ(entry.node, state.record(d, index).node);
            EXPECT_EQ(entry.value, state.record(d, index).cost);
            EXPECT_EQ(state.settledRecord(d, entry.node), index);
            for (const auto& [to, cost] : edges[entry.node])
                state.relax(d, entry.value + cost, to);
        }
    }
    EXPECT_GT(meetings, 0u);
    // The detour costs 5 + 5 = 10 and beats the line's 4 + 1 + 6 = 11. Each node on the detour
    // gives the same sum (0 + 10, 5 + 5, 10 + 0), so each is accepted as the meeting node.
    EXPECT_EQ(state.bestCost(), 10u);
    EXPECT_EQ(state.meetingNode() == 4 || state.meetingNode() == 0 || state.meetingNode() == 3, true);

    MeetingEntry keyed;
    // Here value carries a record index, not a cost. Index 0 and an index beyond the records both
    // come back as 0.
    keyed.value = slots.slots[2];
    EXPECT_EQ(state.validRecord(0, keyed), slots.slots[2]);
    keyed.value = 0;
    EXPECT_EQ(state.validRecord(0, keyed), 0u);
    keyed.value = 999;
    EXPECT_EQ(state.validRecord(0, keyed), 0u);
}

TEST(BidirectionalSearchStateTest, SecondEntryIdAndLegRequests)
{
    // With fewer than two pairs the result is all ones; otherwise it is the second number of the
    // second pair.
    EXPECT_EQ(secondEntryId({}), 0xFFFFFFFFu);
    EXPECT_EQ(secondEntryId({{1, 2}}), 0xFFFFFFFFu);
    EXPECT_EQ(secondEntryId({{1, 2}, {3, 4}, {5, 6}}), 4u);

    struct Position {
        int32_t x = 0, y = 0;
    };
    MapLegRequestPair<Position> pair;
    pair.first.mapIndex = 2;
    pair.first.to = {5, 6};
    // The further leg starts at {5, 6}, where the first leg ends.
    pair.first.further.push_back(MapLegRequest<Position>{3, nullptr, {5, 6}, {7, 8}});
    EXPECT_EQ(pair.flag, 0u);
    EXPECT_EQ(pair.first.further[0].from.x, pair.first.to.x);
    EXPECT_TRUE(pair.second.further.empty());
}

}
