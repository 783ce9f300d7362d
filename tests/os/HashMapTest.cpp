/*
 * Tests the chained hash map and the node pool. Many checks rest on iteration order, which runs
 * bucket by bucket and, within a bucket, in order of insertion; keys with a chosen hash make that
 * order predictable. Others compare value pointers to show that an entry stays in its node, or
 * count live objects and string references to show when contents are released. The pool tests at
 * the end follow block sizes, element addresses and object lifetimes.
 */
#include "os/core/HashMap.h"
#include "os/core/NodePool.h"
#include "os/core/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

// Collects the values in the order the iterator meets them and checks on the way that looking up
// the iterator's key finds the same value.
template <typename K, typename V>
std::vector<V> iterationOrder(os::HashMap<K, V>& map)
{
    std::vector<V> order;
    typename os::HashMap<K, V>::Iterator it(map);
    while (V* value = it.next()) {
        EXPECT_EQ(*map.find(it.key()), *value);
        order.push_back(*value);
    }
    // An exhausted iterator has to stay exhausted when asked again.
    EXPECT_EQ(it.next(), nullptr);
    return order;
}

// A key that hashes to its own value, so that a test chooses the bucket of every entry.
struct BucketKey {
    uint32_t value = 0;
    // The bucket is the hash masked by the bucket count minus one, so in 16 buckets the keys 5, 21
    // and 37 share bucket 5.
    uint32_t hash() const { return value; }
    friend bool operator==(const BucketKey&, const BucketKey&) = default;
};

// The buckets of a table of bucketCount that the keys' hashes reach.
template <typename K>
size_t bucketsReached(const std::vector<K>& keys, uint32_t bucketCount)
{
    std::set<uint32_t> buckets;
    // The mask selects a bucket just as a modulo would, but works only because bucketCount is a
    // power of two.
    for (const K& key : keys)
        buckets.insert(os::HashTraits<K>::hash(key) & (bucketCount - 1));
    return buckets.size();
}

// Counts its living instances. The declared copy constructor suppresses an implicit move, so moves
// are counted as copies, and assignment leaves the count alone because no object appears or goes.
struct Probe {
    static int live;
    Probe() { ++live; }
    Probe(const Probe&) { ++live; }
    Probe& operator=(const Probe&) = default;
    ~Probe() { --live; }
};
int Probe::live = 0;

}

TEST(HashMapTest, BucketCountIsAPowerOfTwoOfAtLeastSixteen)
{
    // The minimum is rounded up to a power of two, at least 16, and the threshold is 15/16 of the
    // buckets: 17 gives 32 buckets and 30 entries, 100 gives 128 and 120.
    struct Case {
        uint32_t minimum;
        uint32_t buckets;
        uint32_t threshold;
    };
    for (Case c : {Case{0, 16, 15}, Case{10, 16, 15}, Case{16, 16, 15}, Case{17, 32, 30}, Case{100, 128, 120},
                   Case{1024, 1024, 960}}) {
        os::HashMap<uint32_t, int> map(c.minimum);
        EXPECT_EQ(map.bucketCount(), c.buckets) << c.minimum;
        EXPECT_EQ(map.growThreshold(), c.threshold) << c.minimum;
        EXPECT_EQ(map.count(), 0u);
    }
}

TEST(HashMapTest, SixteenthKeyDoublesTheTable)
{
    // The keys 0, 7, ... 98 fill the table to its threshold of 15 without growing it. 100 and 1
    // are no multiples of 7, so one is a new key and the other stays absent.
    os::HashMap<uint32_t, uint32_t> map;
    for (uint32_t k = 0; k < 15; ++k)
        ASSERT_NE(map.insert(k * 7, k), nullptr);
    EXPECT_EQ(map.bucketCount(), 16u);
    // The 16th new key finds 15 entries and doubles the table before it goes in.
    map.insert(100, 1);
    EXPECT_EQ(map.bucketCount(), 32u);
    EXPECT_EQ(map.growThreshold(), 30u);
    EXPECT_EQ(map.count(), 16u);
    for (uint32_t k = 0; k < 15; ++k) {
        ASSERT_NE(map.find(k * 7), nullptr);
        EXPECT_EQ(*map.find(k * 7), k);
    }
    EXPECT_EQ(map.find(1), nullptr);
}

TEST(HashMapTest, OverwriteAtTheThresholdAlsoGrows)
{
    os::HashMap<uint32_t, int> map;
    for (uint32_t k = 0; k < 15; ++k)
        map.insert(k, int(k));
    // The growth check comes before the search for the key, so overwriting key 3 at 15 entries
    // doubles the table although the count stays 15. The returned pointer must be valid after that
    // growth.
    int* value = map.insert(3, 33);
    EXPECT_EQ(map.bucketCount(), 32u);
    EXPECT_EQ(map.count(), 15u);
    EXPECT_EQ(value, map.find(3));
    EXPECT_EQ(*value, 33);
}

TEST(HashMapTest, OverwriteKeepsTheEntry)
{
    os::HashMap<os::String, int> map;
    // Inserting an equal key, even from another String object, assigns to the value in the
    // existing node; pointers to it stay valid and see the new value. set behaves the same for a
    // key that is present.
    int* first = map.insert(os::String(u"key"), 1);
    int* again = map.insert(os::String(u"key"), 2);
    EXPECT_EQ(first, again);
    EXPECT_EQ(map.find(os::String(u"key")), first);
    EXPECT_EQ(*first, 2);
    EXPECT_EQ(map.count(), 1u);
    EXPECT_EQ(map.set(os::String(u"key"), 3), first);
    EXPECT_EQ(*first, 3);
    // Strings compare by case, and an empty string is an ordinary key that is not in the map here.
    EXPECT_EQ(map.find(os::String(u"Key")), nullptr);
    EXPECT_EQ(map.find(os::String()), nullptr);
}

TEST(HashMapTest, EraseParksNodesForReuseLastErasedFirst)
{
    os::HashMap<uint32_t, int> map;
    // a and b serve as addresses from here on: after the erase they show which node a later insert
    // receives.
    int* a = map.insert(1, 10);
    int* b = map.insert(2, 20);
    map.insert(3, 30);
    EXPECT_FALSE(map.erase(4));
    EXPECT_TRUE(map.erase(1));
    EXPECT_FALSE(map.erase(1));
    EXPECT_TRUE(map.erase(2));
    EXPECT_EQ(map.count(), 1u);
    EXPECT_EQ(map.find(1), nullptr);
    EXPECT_EQ(map.find(2), nullptr);

    // Key 2 was erased last, so its node is handed out first, then the node of key 1. With both
    // used up, the next insert takes a node that matches neither.
    EXPECT_EQ(map.insert(40, 4), b);
    EXPECT_EQ(map.insert(50, 5), a);
    int* fresh = map.insert(60, 6);
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    EXPECT_EQ(*map.find(40), 4);
    EXPECT_EQ(*map.find(50), 5);
    EXPECT_EQ(*map.find(3), 30);
    EXPECT_EQ(map.count(), 4u);
}

TEST(HashMapTest, EraseFromTheMiddleOfAChain)
{
    os::HashMap<BucketKey, int> map;
    // All four keys have 5 as their low four bits and form one chain in the order 5, 21, 37, 53.
    for (uint32_t k : {5u, 21u, 37u, 53u})
        map.insert(BucketKey{k}, int(k));
    // This unlinks from the middle, then from the tail; the head follows below. The insert of 69,
    // again bucket 5, then proves that appending still finds the end of the shortened chain.
    EXPECT_TRUE(map.erase(BucketKey{21}));
    EXPECT_TRUE(map.erase(BucketKey{53}));
    EXPECT_EQ(iterationOrder(map), (std::vector<int>{5, 37}));
    EXPECT_TRUE(map.erase(BucketKey{5}));
    map.insert(BucketKey{69}, 69);
    EXPECT_EQ(iterationOrder(map), (std::vector<int>{37, 69}));
}

TEST(HashMapTest, IteratesBucketByBucketInChainOrder)
{
    os::HashMap<uint32_t, int> empty;
    os::HashMap<uint32_t, int>::Iterator none(empty);
    EXPECT_EQ(none.next(), nullptr);
    EXPECT_EQ(none.next(), nullptr);

    os::HashMap<BucketKey, int> map;
    // In 16 buckets, 0, 16 and 32 go to bucket 0 and 23 and 7 to bucket 7. Insertion order decides
    // within a bucket, hence 23 before 7.
    for (uint32_t k : {23u, 0u, 7u, 16u, 32u})
        map.insert(BucketKey{k}, int(k));
    EXPECT_EQ(iterationOrder(map), (std::vector<int>{0, 16, 32, 23, 7}));

    const os::HashMap<BucketKey, int>& constMap = map;
    os::HashMap<BucketKey, int>::ConstIterator it(constMap);
    // key() and value() refer to the entry that the last successful next() reached, so next() has
    // to come first.
    ASSERT_NE(it.next(), nullptr);
    EXPECT_EQ(it.key().value, 0u);
    EXPECT_EQ(it.value(), 0);
}

TEST(HashMapTest, RehashKeepsTheOrderWithinChains)
{
    os::HashMap<BucketKey, int> map;
    // The six keys share bucket 1 of 16.
    for (uint32_t k : {1u, 17u, 33u, 49u, 65u, 81u})
        map.insert(BucketKey{k}, int(k));
    EXPECT_EQ(iterationOrder(map), (std::vector<int>{1, 17, 33, 49, 65, 81}));
    map.rehash();
    EXPECT_EQ(map.bucketCount(), 32u);
    // With 32 buckets the fifth bit splits the chain: 1, 33 and 65 stay in bucket 1, while 17, 49
    // and 81 move to bucket 17. Each part keeps its former order.
    EXPECT_EQ(iterationOrder(map), (std::vector<int>{1, 33, 65, 17, 49, 81}));
    map.rehash();
    // With 64 buckets, 1 and 65 remain in bucket 1, 17 and 81 in bucket 17, and 33 and 49 get
    // buckets of their own.
    EXPECT_EQ(iterationOrder(map), (std::vector<int>{1, 65, 17, 81, 33, 49}));
}

TEST(HashMapTest, KeyKindsHashAsDocumented)
{
    // Integer keys are mixed, so keys that differ only in their upper half still land
    // apart.
    EXPECT_EQ(os::HashTraits<uint32_t>::hash(7u), os::mixIntegerKey(7));
    // A negative key hashes by its 32-bit pattern.
    EXPECT_EQ(os::HashTraits<int32_t>::hash(-1), os::mixIntegerKey(0xFFFFFFFFu));
    std::vector<uint64_t> upper;
    for (uint64_t k = 0; k < 64; ++k)
        upper.push_back(k << 40);
    // The low 32 bits of these keys are zero, so a hash that merely cut them off would reach one
    // bucket. Random placement of 64 keys in 128 buckets reaches about 50, which leaves 40 some
    // slack.
    EXPECT_GE(bucketsReached(upper, 128), 40u);
    os::HashMap<uint64_t, int> wide;
    for (int k = 0; k < 64; ++k)
        wide.insert(uint64_t(k) << 40, k);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(*wide.find(uint64_t(k) << 40), k);

    // String keys: h = h * 31 + c, so "ab" (3105) lies in bucket 1 of 16 and "" in 0.
    os::HashMap<os::String, int> strings;
    strings.insert(os::String(u"ab"), 1);
    strings.insert(os::String(u"r"), 2);
    strings.insert(os::String(), 0);
    // "r" is the single character 114, which lies in bucket 2 of 16, so the values come out in
    // bucket order and not as inserted.
    EXPECT_EQ(iterationOrder(strings), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(*strings.find(os::String(u"ab")), 1);

    int a = 0;
    os::HashMap<int*, int> pointers;
    pointers.insert(&a, 5);
    EXPECT_EQ(*pointers.find(&a), 5);
    EXPECT_EQ(pointers.find(nullptr), nullptr);
}

// Keys spaced by a power of two used to share 1 bucket in 16 or 64: strided integers and
// heap addresses now reach about as many buckets as random keys do (a random hash puts
// 4,096 keys into about 3,200 of 8,192 buckets).
TEST(HashMapTest, StridedKeysAndAddressesSpreadOverTheBuckets)
{
    std::vector<uint32_t> multiplesOf16, multiplesOf4096;
    for (uint32_t k = 0; k < 4096; ++k) {
        multiplesOf16.push_back(k * 16);
        // Masked without mixing, these would reach just 2 of 8,192 buckets, and the multiples of
        // 16 just 512.
        multiplesOf4096.push_back(k * 4096);
    }
    // The blocks stay owned until the test ends, so no address is given out twice.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    std::vector<const void*> addresses;
    for (int k = 0; k < 4096; ++k) {
        blocks.emplace_back(new uint8_t[48]);
        addresses.push_back(blocks.back().get());
    }
    EXPECT_GE(bucketsReached(multiplesOf16, 8192), 2800u);
    EXPECT_GE(bucketsReached(multiplesOf4096, 8192), 2800u);
    EXPECT_GE(bucketsReached(addresses, 8192), 2800u);

    os::HashMap<const void*, int> map;
    for (int k = 0; k < 4096; ++k)
        map.insert(addresses[size_t(k)], k);
    // 4,096 buckets would take 3,840 entries, fewer than the 4,096 keys, so the table has doubled
    // once more.
    EXPECT_EQ(map.bucketCount(), 8192u);
    for (int k = 0; k < 4096; ++k)
        EXPECT_EQ(*map.find(addresses[size_t(k)]), k);
    EXPECT_EQ(map.find(nullptr), nullptr);
}

TEST(HashMapTest, ClearDropsEveryEntryAndKeepsTheTable)
{
    os::String value(u"shared value");
    os::HashMap<os::String, os::String> map;
    for (int i = 0; i < 40; ++i) {
        os::String key(u"k");
        // The character runs on past '9' for i above 9, which is fine because the keys need only
        // differ.
        key.append(os::Char(u'0' + i));
        map.insert(key, value);
    }
    map.erase(os::String(u"k0"));
    // The 16th key brought 32 buckets and the 31st 64, whose threshold of 60 is enough for 40
    // keys.
    EXPECT_EQ(map.bucketCount(), 64u);
    // One reference is the local variable, 39 belong to entries, and one is still held by the
    // parked node of the erased "k0". An erase does not release the value; clear does, parked
    // nodes included.
    EXPECT_EQ(value.referenceCount(), 41u);
    map.clear();
    EXPECT_EQ(value.referenceCount(), 1u);
    EXPECT_EQ(map.count(), 0u);
    EXPECT_EQ(map.bucketCount(), 64u);
    EXPECT_EQ(map.find(os::String(u"k1")), nullptr);
    os::HashMap<os::String, os::String>::Iterator it(map);
    EXPECT_EQ(it.next(), nullptr);
    map.insert(os::String(u"k1"), value);
    EXPECT_EQ(*map.find(os::String(u"k1")), value);
}

TEST(HashMapTest, AgreesWithAReferenceMap)
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(12345);
    os::HashMap<uint32_t, uint32_t> map;
    std::unordered_map<uint32_t, uint32_t> reference;
    for (int step = 0; step < 20000; ++step) {
        // 3,000 possible keys over 20,000 steps make overwrites, erases of present and absent keys
        // and node reuse all frequent. Two of three actions insert, so the table also grows.
        uint32_t key = random() % 3000;
        uint32_t action = random() % 3;
        if (action < 2) {
            uint32_t* value = map.insert(key, uint32_t(step));
            ASSERT_NE(value, nullptr);
            ASSERT_EQ(*value, uint32_t(step));
            reference[key] = uint32_t(step);
        } else {
            ASSERT_EQ(map.erase(key), reference.erase(key) == 1) << key;
        }
        ASSERT_EQ(map.count(), reference.size());
    }
    EXPECT_LE(map.count(), map.growThreshold());
    for (const auto& [key, value] : reference) {
        ASSERT_NE(map.find(key), nullptr);
        EXPECT_EQ(*map.find(key), value);
    }
    std::set<uint32_t> seen;
    os::HashMap<uint32_t, uint32_t>::Iterator it(map);
    while (it.next())
        EXPECT_TRUE(seen.insert(it.key()).second);
    EXPECT_EQ(seen.size(), reference.size());
}

TEST(HashMapTest, MapDestroysItsKeysAndValues)
{
    // The counter is shared by the tests that use Probe, so each starts it from zero.
    Probe::live = 0;
    {
        os::HashMap<uint32_t, Probe> map;
        for (uint32_t k = 0; k < 100; ++k)
            map.insert(k, Probe());
        map.erase(5);
        // 99 entries remain, but the parked node of key 5 keeps its Probe alive until the map
        // goes.
        EXPECT_GE(Probe::live, 100);
    }
    EXPECT_EQ(Probe::live, 0);
}

TEST(HashMapTest, PoolBlocksDoubleUpToFourThousand)
{
    os::NodePool<uint64_t> pool;
    // Before the first allocation the pool reports 16, half the size of its first block of 32.
    EXPECT_EQ(pool.blockElements(), 16u);
    std::set<uint64_t*> elements;
    uint32_t block = 32;
    uint32_t leftInBlock = 32;
    std::vector<uint32_t> blocks;
    for (int i = 0; i < 16384; ++i) {
        uint64_t* element = pool.allocate();
        ASSERT_NE(element, nullptr);
        // Elements arrive zeroed. The test then writes the index, so a later element handed out
        // twice would show up as non-zero here.
        ASSERT_EQ(*element, 0u);
        *element = uint64_t(i);
        elements.insert(element);
        ASSERT_EQ(pool.blockElements(), block) << i;
        // A full countdown means that this element was the first of a new block.
        if (leftInBlock == block)
            blocks.push_back(block);
        if (--leftInBlock == 0)
            leftInBlock = block = std::min(2 * block, 4096u);
    }
    // The blocks up to the first of 4,096 hold 8,160 elements and two more bring 16,352, so the
    // last 32 allocations need an eleventh block.
    EXPECT_EQ(blocks, (std::vector<uint32_t>{32, 64, 128, 256, 512, 1024, 2048, 4096, 4096, 4096, 4096}));
    EXPECT_EQ(elements.size(), 16384u);
    // clear also resets the growth, so the next block has 32 elements again.
    pool.clear();
    EXPECT_EQ(pool.blockElements(), 16u);
    pool.allocate();
    EXPECT_EQ(pool.blockElements(), 32u);
}

TEST(HashMapTest, PoolElementsAreConsecutiveWithinABlock)
{
    // This pool deals in raw bytes: 24 is the element size, and the first 32 elements must lie 24
    // bytes apart.
    os::GrowingPool pool(24);
    auto* first = static_cast<unsigned char*>(pool.allocate());
    for (int i = 1; i < 32; ++i)
        EXPECT_EQ(static_cast<unsigned char*>(pool.allocate()), first + 24 * i);
    EXPECT_EQ(pool.blockElements(), 32u);
    // The 33rd element no longer fits and opens a block of 64.
    pool.allocate();
    EXPECT_EQ(pool.blockElements(), 64u);
    pool.releaseBlocks();
    EXPECT_EQ(pool.blockElements(), 16u);
    EXPECT_NE(pool.allocate(), nullptr);

    // An element size of zero yields null instead of a block.
    os::GrowingPool empty(0);
    EXPECT_EQ(empty.allocate(), nullptr);
}

TEST(HashMapTest, PoolDestroysWhatItConstructed)
{
    Probe::live = 0;
    {
        os::NodePool<Probe> pool;
        for (int i = 0; i < 100; ++i)
            pool.allocate();
        // 100 elements need blocks of 32, 64 and 128, yet just the elements handed out count as
        // constructed, not the 224 places.
        EXPECT_EQ(Probe::live, 100);
        pool.clear();
        EXPECT_EQ(Probe::live, 0);
        // The second batch is left for the pool's destructor, which has to destroy it as clear did
        // the first.
        for (int i = 0; i < 40; ++i)
            pool.allocate();
    }
    EXPECT_EQ(Probe::live, 0);
}
