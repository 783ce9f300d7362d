/*
 * Checks os::Vector from its growth steps to copying, searching and sorting. Plain ints show order
 * and capacity, while strings, counted references and Probe show whether elements are copied,
 * moved and destroyed the right number of times. Many operations report failure through their
 * return value, and the tests then check that the content is unchanged. Several cases first make
 * the block exactly full, so that the next insertion has to move it.
 */
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

// An element that keeps count of the live instances, so that every construction is
// matched by exactly one destruction.
struct Probe {
    // Shared by all tests in the process, so a test that reads it sets it to zero before creating
    // any Probe.
    static int live;
    int value;

    Probe()
        : value(0)
    {
        ++live;
    }
    Probe(int v)
        : value(v)
    {
        ++live;
    }
    Probe(const Probe& other)
        : value(other.value)
    {
        ++live;
    }
    Probe& operator=(const Probe&) = default;
    ~Probe() { --live; }
    bool operator==(const Probe& other) const { return value == other.value; }
};
int Probe::live = 0;

// Counts destructor runs, which shows when the last reference to an object is dropped.
struct Counted : os::RefCounted {
    static int destroyed;
    ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

// 8 GiB: any real element count overflows its byte size.
struct Huge {
    unsigned char bytes[size_t(1) << 33];
};

}

// A specialization has to be declared in a namespace enclosing the primary template, so the
// unnamed namespace is closed around it. It must also come before the first use that would
// instantiate the trait for Probe.
template <>
struct os::IsRelocatable<Probe> : std::true_type {};

namespace {

// Appends one by one, so a short result has capacity 16 rather than its own size. Tests that need
// a full block call shrinkToFit() afterwards.
os::Vector<int> make(std::initializer_list<int> values)
{
    os::Vector<int> v;
    for (int value : values)
        v.push_back(value);
    return v;
}

// Copies into a std::vector, which gtest can compare and print as a whole.
std::vector<int> contents(const os::Vector<int>& v)
{
    return std::vector<int>(v.begin(), v.end());
}

std::vector<int> contents(const os::Vector<Probe>& v)
{
    std::vector<int> values;
    for (const Probe& p : v)
        values.push_back(p.value);
    return values;
}

os::String text(const char16_t* s)
{
    return os::String(s);
}

}

TEST(VectorTest, EmptyVectorIsAllNull)
{
    os::Vector<int> v;
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_TRUE(v.empty());
}

// Each step adds half the capacity, rounded down: 54 + 27 = 81, then 81 + 40 = 121. The 300
// elements first fit at 406, as 271 is too small.
TEST(VectorTest, SingleAppendsGrowByHalfFromSixteen)
{
    os::Vector<int> v;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(v.push_back(i));
        if (capacities.empty() || capacities.back() != v.capacity())
            capacities.push_back(v.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{16, 24, 36, 54, 81, 121, 181, 271, 406}));
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(v[i], i);
}

// Half of 1 rounds down to 0, so growth by half alone would leave no room; the minimum step of one
// gives 2. From 17 the step is 8, giving 25.
TEST(VectorTest, FullSmallVectorGrowsByAtLeastOne)
{
    struct Case {
        uint32_t size;
        uint32_t grown;
    };
    for (Case c : {Case{1, 2}, Case{2, 3}, Case{3, 4}, Case{4, 6}, Case{16, 24}, Case{17, 25}}) {
        os::Vector<int> v;
        // An exact reserve gives a full vector of the wanted size, below the 16 that a first
        // append would allocate.
        ASSERT_TRUE(v.reserve(c.size));
        for (uint32_t i = 0; i < c.size; ++i)
            v.push_back(int(i));
        ASSERT_EQ(v.capacity(), c.size);
        ASSERT_TRUE(v.appendSlot());
        EXPECT_EQ(v.capacity(), c.grown) << "size " << c.size;
        EXPECT_EQ(v.back(), 0);
    }
}

TEST(VectorTest, ReserveIsExactAndNeverShrinks)
{
    os::Vector<int> v;
    EXPECT_TRUE(v.reserve(0));
    EXPECT_EQ(v.data(), nullptr);
    ASSERT_TRUE(v.reserve(17));
    EXPECT_EQ(v.capacity(), 17u);
    // Comparing block addresses shows that the smaller requests caused no reallocation, which an
    // equal capacity alone would not prove.
    int* block = v.data();
    EXPECT_TRUE(v.reserve(17));
    EXPECT_TRUE(v.reserve(3));
    EXPECT_TRUE(v.reserve(0));
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(v.capacity(), 17u);

    ASSERT_TRUE(v.resize(10));
    ASSERT_TRUE(v.resize(2));
    EXPECT_EQ(v.capacity(), 17u);
    EXPECT_EQ(v.data(), block);
}

TEST(VectorTest, ImpossibleSizesFailAndChangeNothing)
{
    os::Vector<Huge> huge;
    // UINT32_MAX elements of 2^33 bytes come to nearly 2^65 bytes, more than a 64-bit size can
    // hold, so the request must fail before anything is allocated.
    EXPECT_FALSE(huge.reserve(UINT32_MAX));
    EXPECT_FALSE(huge.resize(UINT32_MAX));
    EXPECT_EQ(huge.data(), nullptr);
    EXPECT_EQ(huge.capacity(), 0u);

    os::Vector<int> v = make({1, 2, 3});
    int* block = v.data();
    // Three elements plus UINT32_MAX wraps to 2 in 32-bit arithmetic, which would look like a size
    // that already fits. grow() returns an index, so it signals failure with os::npos instead of
    // false.
    EXPECT_FALSE(v.appendDefault(UINT32_MAX));
    EXPECT_FALSE(v.append(v.data(), UINT32_MAX));
    EXPECT_EQ(v.grow(UINT32_MAX), os::npos);
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 3}));
}

TEST(VectorTest, DefaultElementsAreZeroOrEmpty)
{
    struct Plain {
        uint32_t a;
        uint64_t b;
    };
    os::Vector<Plain> plain;
    ASSERT_TRUE(plain.resize(40));
    for (const Plain& p : plain) {
        EXPECT_EQ(p.a, 0u);
        EXPECT_EQ(p.b, 0u);
    }
    os::Vector<os::String> strings;
    ASSERT_TRUE(strings.resize(3));
    EXPECT_TRUE(strings[2].isEmpty());
    os::Vector<int*> pointers;
    // With no arguments the new element is value-initialized, which for a pointer means null.
    ASSERT_TRUE(pointers.emplaceBack());
    EXPECT_EQ(pointers[0], nullptr);
}

TEST(VectorTest, StringsRelocateWithoutExtraReferences)
{
    os::Vector<os::String> originals;
    os::Vector<os::String> copies;
    for (int i = 0; i < 100; ++i) {
        os::String s(u"item");
        s.append(os::Char(u'A' + i % 26));
        originals.push_back(s);
        ASSERT_TRUE(copies.push_back(s));
    }
    ASSERT_GT(copies.capacity(), 16u);
    for (uint32_t i = 0; i < 100; ++i) {
        // The local string is gone by now, so one reference belongs to each vector. A higher count
        // would mean that moving the block had copied strings without releasing the old ones.
        EXPECT_EQ(copies[i].referenceCount(), 2u);
        EXPECT_EQ(copies[i], originals[i]);
        EXPECT_EQ(copies[i].c_str(), originals[i].c_str());
    }
    copies.shrinkToFit();
    copies.resize(10);
    copies.reverse();
    // The first ten strings are still in copies, now in reverse order, so originals[0] is held
    // twice while originals[99] was dropped by the resize.
    EXPECT_EQ(originals[0].referenceCount(), 2u);
    EXPECT_EQ(originals[99].referenceCount(), 1u);
    copies = os::Vector<os::String>();
    EXPECT_EQ(originals[0].referenceCount(), 1u);
}

TEST(VectorTest, CountedReferencesRelocateWithoutExtraCounts)
{
    Counted::destroyed = 0;
    // Raw pointers that add nothing to the counts. They may be followed only while the vector
    // still holds the objects, so the counts are read before the resize below.
    std::vector<Counted*> objects;
    {
        os::Vector<os::RefPtr<Counted>> v;
        for (int i = 0; i < 100; ++i) {
            objects.push_back(new Counted);
            ASSERT_TRUE(v.push_back(os::RefPtr<Counted>(objects.back())));
        }
        // Inserting a second reference to object 50 and erasing it again must bring its count back
        // to 1, even though every other element was shifted twice.
        ASSERT_TRUE(v.insertAt(0, v[50]));
        ASSERT_TRUE(v.erase(0));
        for (Counted* object : objects)
            EXPECT_EQ(object->useCount(), 1u);
        // Cutting 100 elements to 60 drops the last reference to 40 objects; the other 60 go when
        // the vector leaves its scope.
        v.resize(60);
        EXPECT_EQ(Counted::destroyed, 40);
    }
    EXPECT_EQ(Counted::destroyed, 100);
}

TEST(VectorTest, EveryConstructedElementIsDestroyedOnce)
{
    Probe::live = 0;
    {
        os::Vector<Probe> v;
        // A failed ASSERT returns only from the lambda, so the test itself goes on to the next
        // step.
        auto check = [&v] { ASSERT_EQ(Probe::live, int(v.size())); };
        for (int i = 0; i < 40; ++i)
            v.push_back(Probe(i));
        check();
        v.resize(50);
        check();
        v.resize(5);
        check();
        v.insertAt(2, Probe(99));
        check();
        v.erase(0);
        check();
        // Both bounds are included: elements 1 and 2 go, taking the vector from five elements to
        // three.
        v.eraseRange(1, 2);
        check();
        v.popBack();
        check();
        os::Vector<Probe> other;
        other.appendDefault(7);
        // Assignment replaces the two elements left in v by seven copies, and the seven in other
        // stay alive, making 14.
        v.assign(other);
        ASSERT_EQ(Probe::live, 14);
        v.grow(3);
        v.append(other.data(), 2);
        ASSERT_EQ(Probe::live, 7 + 12);
        v.insertRange(1, other, 0, 4);
        // The 7 + 3 + 2 + 4 = 16 elements all hold value 0, since they are default-made or copied
        // from such ones. They collapse to a single element, beside the seven in other.
        v.removeAdjacentDuplicates();
        ASSERT_EQ(Probe::live, 7 + 1);
    }
    EXPECT_EQ(Probe::live, 0);
}

TEST(VectorTest, OwnElementsMayBePassedWhileTheBlockMoves)
{
    os::Vector<os::String> v;
    for (int i = 0; i < 16; ++i)
        v.push_back(os::String(os::Char(u'a' + i)));
    ASSERT_EQ(v.freeCapacity(), 0u);
    // The argument refers into the block that this call has to replace, as no capacity is free.
    // Its value must be taken before the old block is given up.
    ASSERT_TRUE(v.push_back(v[3]));
    EXPECT_EQ(v[16], text(u"d"));

    v.shrinkToFit();
    // The source "f" sits at index 5 and is itself shifted to 6 by the insertion, so both places
    // must hold it afterwards.
    ASSERT_TRUE(v.insertAt(0, v[5]));
    EXPECT_EQ(v[0], text(u"f"));
    EXPECT_EQ(v[6], text(u"f"));

    v.shrinkToFit();
    uint32_t n = v.size();
    // The source is the vector's whole content, and the block is full, so the source pointer goes
    // stale during the call unless append() allows for it.
    ASSERT_TRUE(v.append(v.data(), n));
    ASSERT_EQ(v.size(), 2 * n);
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(v[n + i], v[i]);

    // Starting one element in and asking for size() elements would read one past the last, so the
    // call is refused.
    EXPECT_FALSE(v.append(v.data() + 1, v.size()));
}

TEST(VectorTest, InsertAt)
{
    struct Case {
        uint32_t index;
        std::vector<int> expected;
    };
    // An index past the end is treated as the end, so 1000 appends just as 3 does.
    for (const Case& c : {Case{0, {9, 1, 2, 3}}, Case{1, {1, 9, 2, 3}}, Case{3, {1, 2, 3, 9}},
                          Case{1000, {1, 2, 3, 9}}}) {
        os::Vector<int> v = make({1, 2, 3});
        ASSERT_TRUE(v.insertAt(c.index, 9));
        EXPECT_EQ(contents(v), c.expected) << "index " << c.index;
    }
    os::Vector<int> empty;
    ASSERT_TRUE(empty.insertAt(5, 7));
    EXPECT_EQ(contents(empty), (std::vector<int>{7}));
}

TEST(VectorTest, InsertRange)
{
    os::Vector<int> source = make({10, 20, 30, 40});
    struct Case {
        uint32_t position;
        uint32_t first;
        uint32_t count;
        bool ok;
        std::vector<int> expected;
    };
    // The position is clamped to the end, but the source range is not: 3 + 2 runs past the four
    // source elements and fails. With a count of 0 even a start past the end succeeds. UINT32_MAX
    // + 2 wraps to 1 in 32 bits and must still be refused.
    for (const Case& c : {
             Case{0, 1, 2, true, {20, 30, 1, 2, 3}},
             Case{2, 0, 4, true, {1, 2, 10, 20, 30, 40, 3}},
             Case{99, 3, 1, true, {1, 2, 3, 40}},
             Case{1, 0, 0, true, {1, 2, 3}},
             Case{1, 3, 2, false, {1, 2, 3}},
             Case{1, 5, 0, true, {1, 2, 3}},
             Case{1, UINT32_MAX, 2, false, {1, 2, 3}},
         }) {
        os::Vector<int> v = make({1, 2, 3});
        EXPECT_EQ(v.insertRange(c.position, source, c.first, c.count), c.ok);
        EXPECT_EQ(contents(v), c.expected) << c.position << " " << c.first << " " << c.count;
    }
}

TEST(VectorTest, InsertRangeFromItself)
{
    struct Case {
        uint32_t position;
        uint32_t first;
        uint32_t count;
        std::vector<int> expected;
    };
    // In the second case the source 2, 3, 4 lies on both sides of position 2. The result must hold
    // the values from before the shift: 1, 2, then 2, 3, 4, then 3, 4.
    for (const Case& c : {
             Case{0, 0, 4, {1, 2, 3, 4, 1, 2, 3, 4}},
             Case{2, 1, 3, {1, 2, 2, 3, 4, 3, 4}},
             Case{4, 0, 2, {1, 2, 3, 4, 1, 2}},
             Case{1, 2, 2, {1, 3, 4, 2, 3, 4}},
         }) {
        os::Vector<int> v = make({1, 2, 3, 4});
        // With no spare capacity the insertion also has to move the block it is reading from.
        v.shrinkToFit();
        ASSERT_TRUE(v.insertRange(c.position, v, c.first, c.count));
        EXPECT_EQ(contents(v), c.expected) << c.position << " " << c.first << " " << c.count;
    }
}

TEST(VectorTest, EraseAndEraseRange)
{
    struct Case {
        uint32_t first;
        uint32_t last;
        bool range;
        bool ok;
        std::vector<int> expected;
    };
    // The last index is included, so {1, 3} removes three elements. A reversed range, or a last
    // index equal to the size, changes nothing. Rows with range set to false ignore last.
    for (const Case& c : {
             Case{0, 0, false, true, {2, 3, 4, 5}},
             Case{4, 0, false, true, {1, 2, 3, 4}},
             Case{5, 0, false, false, {1, 2, 3, 4, 5}},
             Case{UINT32_MAX, 0, false, false, {1, 2, 3, 4, 5}},
             Case{1, 3, true, true, {1, 5}},
             Case{2, 2, true, true, {1, 2, 4, 5}},
             Case{0, 4, true, true, {}},
             Case{3, 1, true, false, {1, 2, 3, 4, 5}},
             Case{3, 5, true, false, {1, 2, 3, 4, 5}},
         }) {
        os::Vector<int> v = make({1, 2, 3, 4, 5});
        bool ok = c.range ? v.eraseRange(c.first, c.last) : v.erase(c.first);
        EXPECT_EQ(ok, c.ok) << c.first << ".." << c.last;
        EXPECT_EQ(contents(v), c.expected) << c.first << ".." << c.last;
    }
    os::Vector<int> empty;
    EXPECT_FALSE(empty.erase(0));
    // Because the bounds are inclusive, 0..0 names one element, which an empty vector lacks.
    // popBack() on an empty vector simply leaves it empty.
    EXPECT_FALSE(empty.eraseRange(0, 0));
    empty.popBack();
    EXPECT_EQ(empty.size(), 0u);
}

// A full block doubles when that is enough: 13 elements take capacity 10 to 20. Otherwise it takes
// the exact size: 43 elements exceed twice 20, so the capacity becomes 43. Three more then double
// it to 86.
TEST(VectorTest, BulkAppendsDoubleOrTakeExactly)
{
    os::Vector<int> v;
    ASSERT_TRUE(v.reserve(10));
    ASSERT_TRUE(v.appendDefault(10));
    ASSERT_TRUE(v.appendDefault(3));
    EXPECT_EQ(v.capacity(), 20u);
    ASSERT_TRUE(v.appendDefault(30));
    EXPECT_EQ(v.capacity(), 43u);
    int values[] = {7, 8, 9};
    // A count of 0 succeeds and adds nothing, while a null source with a count above 0 is refused.
    ASSERT_TRUE(v.append(values, 0));
    EXPECT_FALSE(v.append(nullptr, 2));
    ASSERT_TRUE(v.append(values, 3));
    EXPECT_EQ(v.capacity(), 86u);
    EXPECT_EQ(v.size(), 46u);
    EXPECT_EQ(v[45], 9);
    EXPECT_EQ(v[0], 0);
}

// The result is the index of the first new element. Capacity rises by the requested count but by
// no less than 256, so 3 allocates 256, the next 253 fill it exactly, and 300 more give 556.
TEST(VectorTest, GrowAppendsInBatchesOfAtLeast256)
{
    os::Vector<int> v;
    EXPECT_EQ(v.grow(3), 0u);
    EXPECT_EQ(v.capacity(), 256u);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.grow(253), 3u);
    EXPECT_EQ(v.capacity(), 256u);
    EXPECT_EQ(v.grow(300), 256u);
    EXPECT_EQ(v.capacity(), 556u);
    EXPECT_EQ(v.grow(0), 556u);
    EXPECT_EQ(v.freeCapacity(), 0u);
    EXPECT_EQ(v[555], 0);
}

TEST(VectorTest, GrowForOverwriteSizesAsGrowAndKeepsWhatWasThere)
{
    // A screen point: trivially copyable, though its default construction writes zeros.
    struct XY {
        // The member initializers make default construction write zeros, work that
        // growForOverwrite() may skip because the caller fills the elements.
        int32_t x = 0;
        int32_t y = 0;
        bool operator==(const XY&) const = default;
    };
    os::Vector<XY> plain, overwrite;
    // The counts cover a first block, an exact fill, a growth above the minimum batch, an empty
    // request and growth from a full block.
    const uint32_t counts[] = {3, 253, 300, 0, 1, 1000};
    for (uint32_t count : counts) {
        const uint32_t at = plain.grow(count);
        ASSERT_EQ(overwrite.growForOverwrite(count), at) << count;
        EXPECT_EQ(overwrite.size(), plain.size());
        EXPECT_EQ(overwrite.capacity(), plain.capacity());
        // The caller's writes, which a later growth moves with the block.
        for (uint32_t i = at; i < at + count; ++i)
            overwrite[i] = plain[i] = {int32_t(i), -int32_t(i)};
    }
    for (uint32_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(overwrite[i], plain[i]) << i;
    // Cut back to what the caller wrote, then grown again over the same memory.
    overwrite.resize(10);
    // The five new elements are not read, since their content is up to the caller. Only the ten
    // kept ones have a defined value here.
    EXPECT_EQ(overwrite.growForOverwrite(5), 10u);
    EXPECT_EQ(overwrite[9], (XY{9, -9}));
}

TEST(VectorTest, PushIfNotNull)
{
    int a = 1;
    os::Vector<int*> v;
    // Skipping a null still returns true, so the result does not tell whether the size changed.
    // For integers, 0 counts as null.
    EXPECT_TRUE(v.pushIfNotNull(nullptr));
    EXPECT_TRUE(v.pushIfNotNull(&a));
    EXPECT_TRUE(v.pushIfNotNull(nullptr));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], &a);
    os::Vector<uint32_t> words;
    words.pushIfNotNull(0);
    words.pushIfNotNull(5);
    EXPECT_EQ(words.size(), 1u);
}

TEST(VectorTest, IndexOfFindsTheFirstMatch)
{
    os::Vector<int> v = make({4, 7, 4, 9});
    struct Case {
        int value;
        bool found;
        uint32_t index;
    };
    // On failure the output index is left alone, so it keeps the 77 set before the call.
    for (Case c : {Case{4, true, 0}, Case{9, true, 3}, Case{7, true, 1}, Case{5, false, 77}}) {
        uint32_t index = 77;
        EXPECT_EQ(v.indexOf(c.value, index), c.found) << c.value;
        EXPECT_EQ(index, c.index) << c.value;
    }
}

TEST(VectorTest, SortsByOwnOrderOrByComparator)
{
    os::Vector<int> v = make({5, -1, 3, 3, 9, 0});
    v.sort();
    EXPECT_EQ(contents(v), (std::vector<int>{-1, 0, 3, 3, 5, 9}));

    struct Descending : os::Vector<int>::Comparator {
        // A negative result puts a before b, so returning -1 for the larger value sorts downwards.
        int compare(const int& a, const int& b) const override { return a > b ? -1 : (a == b ? 0 : 1); }
    };
    v.sort(Descending());
    EXPECT_EQ(contents(v), (std::vector<int>{9, 5, 3, 3, 0, -1}));

    os::Vector<os::String> s;
    // The empty string sorts before all others, as a prefix of each.
    for (const char16_t* t : {u"pear", u"apple", u"fig", u""})
        s.push_back(text(t));
    s.sort();
    EXPECT_EQ(s[0], text(u""));
    EXPECT_EQ(s[1], text(u"apple"));
    EXPECT_EQ(s[3], text(u"pear"));

    os::Vector<int> one = make({1});
    one.sort(Descending());
    EXPECT_EQ(contents(one), (std::vector<int>{1}));
}

namespace {

// Looks for a key in a vector of ints and counts its comparisons.
class IntKey : public os::Vector<int>::KeyComparator {
public:
    explicit IntKey(int key)
        : m_key(key)
    {
    }
    int compare(const int& element) const override
    {
        ++calls;
        return element < m_key ? -1 : (element == m_key ? 0 : 1);
    }
    mutable int calls = 0;

private:
    int m_key;
};

}

TEST(VectorTest, BinarySearch)
{
    os::Vector<int> v = make({10, 20, 30, 40, 50, 60, 70});
    struct Case {
        int key;
        int32_t index;
    };
    // The seven present keys reach every position; the missing ones lie below, above and between
    // the elements, and give -1.
    for (Case c : {Case{10, 0}, Case{20, 1}, Case{30, 2}, Case{40, 3}, Case{50, 4}, Case{60, 5}, Case{70, 6},
                   Case{5, -1}, Case{75, -1}, Case{35, -1}, Case{11, -1}, Case{69, -1}}) {
        EXPECT_EQ(v.binarySearch(IntKey(c.key)), c.index) << c.key;
    }

    struct Edge {
        std::vector<int> values;
        int key;
        int32_t index;
        int calls;
    };
    // The comparison counts fit a search that tries the first element, then the last, before
    // looking between them. In {10, 20, 30}, key 5 stops after one comparison and 40 after two. In
    // {10}, key 15 meets the same element twice. An empty vector needs none.
    for (const Edge& e : {Edge{{}, 1, -1, 0}, Edge{{10, 20, 30}, 10, 0, 1}, Edge{{10, 20, 30}, 5, -1, 1},
                          Edge{{10, 20, 30}, 30, 2, 2}, Edge{{10, 20, 30}, 40, -1, 2},
                          Edge{{10, 20}, 15, -1, 2}, Edge{{10}, 10, 0, 1}, Edge{{10}, 15, -1, 2}}) {
        os::Vector<int> w;
        for (int value : e.values)
            w.push_back(value);
        IntKey key(e.key);
        EXPECT_EQ(w.binarySearch(key), e.index) << e.values.size() << " " << e.key;
        EXPECT_EQ(key.calls, e.calls) << e.values.size() << " " << e.key;
    }
}

// Only neighbours are compared, so 1, 2, 1 stays as it is. Removing every duplicate requires equal
// elements to be adjacent first, for example by sorting.
TEST(VectorTest, RemoveAdjacentDuplicates)
{
    struct Case {
        std::initializer_list<int> values;
        std::vector<int> expected;
    };
    for (const Case& c : {Case{{1, 1, 2, 2, 2, 3}, {1, 2, 3}}, Case{{7}, {7}}, Case{{}, {}},
                          Case{{1, 2, 1}, {1, 2, 1}}, Case{{4, 4, 4}, {4}}, Case{{1, 2, 3}, {1, 2, 3}}}) {
        os::Vector<int> v = make(c.values);
        v.removeAdjacentDuplicates();
        EXPECT_EQ(contents(v), c.expected);
    }
    os::Vector<os::String> s;
    for (const char16_t* t : {u"a", u"a", u"b", u"b", u"c"})
        s.push_back(text(t));
    s.removeAdjacentDuplicates();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2], text(u"c"));
}

TEST(VectorTest, ReverseAndSwaps)
{
    for (auto [values, expected] : {std::pair{std::vector<int>{}, std::vector<int>{}},
                                    std::pair{std::vector<int>{1}, std::vector<int>{1}},
                                    std::pair{std::vector<int>{1, 2}, std::vector<int>{2, 1}},
                                    std::pair{std::vector<int>{1, 2, 3, 4, 5}, std::vector<int>{5, 4, 3, 2, 1}}}) {
        os::Vector<int> v;
        // For the empty case data() may be null, which goes together with a count of 0.
        v.append(values.data(), uint32_t(values.size()));
        v.reverse();
        EXPECT_EQ(contents(v), expected);
    }

    struct Record {
        unsigned char bytes[164];
    };
    os::Vector<Record> records;
    records.resize(2);
    // Marking the last byte of one record and the first of the other reveals a swap that covers
    // only part of the 164 bytes.
    records[0].bytes[163] = 1;
    records[1].bytes[0] = 2;
    records.swapElements(&records[0], &records[1]);
    EXPECT_EQ(records[0].bytes[0], 2);
    EXPECT_EQ(records[1].bytes[163], 1);
    Record outside{};
    // A pointer to a record outside the vector's block makes the call leave the vector's element
    // as it was.
    records.swapElements(&records[0], &outside);
    EXPECT_EQ(records[0].bytes[0], 2);

    os::Vector<int> a = make({1, 2});
    os::Vector<int> b = make({3});
    a.swap(b);
    EXPECT_EQ(contents(a), (std::vector<int>{3}));
    EXPECT_EQ(contents(b), (std::vector<int>{1, 2}));
}

TEST(VectorTest, ShrinkToFit)
{
    os::Vector<int> v = make({1, 2, 3});
    v.shrinkToFit();
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 3}));
    // resize(0) keeps the block; shrinking an empty vector is what releases it. The next append
    // then starts again at capacity 16.
    v.resize(0);
    v.shrinkToFit();
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
    ASSERT_TRUE(v.push_back(4));
    EXPECT_EQ(v.capacity(), 16u);
    v.freeBuffer();
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.size(), 0u);
}

TEST(VectorTest, CopiesAreIndependent)
{
    Probe::live = 0;
    {
        os::Vector<Probe> a;
        for (int i = 0; i < 20; ++i)
            a.push_back(Probe(i));
        os::Vector<Probe> b(a);
        b[0].value = 100;
        EXPECT_EQ(a[0].value, 0);
        os::Vector<Probe> c;
        c = a;
        os::Vector<Probe>& alias = c;
        // Self-assignment through a reference must keep the elements instead of clearing them
        // before the copy.
        c = alias;
        EXPECT_EQ(contents(c), contents(a));
        ASSERT_TRUE(b.assign(b));
        ASSERT_TRUE(b.assign(os::Vector<Probe>()));
        EXPECT_EQ(b.size(), 0u);
        os::Vector<Probe> d(std::move(c));
        EXPECT_EQ(c.size(), 0u);
        EXPECT_EQ(d.size(), 20u);
        // b is empty and c has handed its 20 elements to d without making new ones, so 20 in a and
        // 20 in d remain.
        EXPECT_EQ(Probe::live, 40);
    }
    EXPECT_EQ(Probe::live, 0);
}
