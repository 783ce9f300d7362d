#include "map/common/SpatialIndexReader.h"

#include "SpatialIndexWriter.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace spatial_index_test {

using gfx::Rect;
using mapwriter::IndexedObject;
using mapwriter::IndexRect;
using mapwriter::SpatialIndexOptions;
using Hits = os::Vector<SpatialIndexReader::Hit>;

Rect toRect(const IndexRect& r)
{
    return Rect{r.minX, r.minY, r.maxX, r.maxY};
}

std::vector<IndexedObject> randomObjects(uint32_t count, uint32_t seed, int32_t span = 2000000, int32_t size = 5000)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> at(-span, span);
    std::uniform_int_distribution<int32_t> extent(0, size);
    std::vector<IndexedObject> objects;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t x = at(random), y = at(random);
        objects.push_back({i * 3 + 1, {x, y, x + extent(random), y + extent(random)}});
    }
    return objects;
}

std::multiset<uint32_t> ids(const Hits& hits)
{
    std::multiset<uint32_t> out;
    for (uint32_t i = 0; i < hits.size(); ++i)
        out.insert(hits[i].id);
    return out;
}

// The ids a rectangle query must report: leaves whose cover meets the query report all
// their objects, which the caller checks by their own rectangles.
std::multiset<uint32_t> bruteForce(const std::vector<IndexedObject>& objects, const Rect& query)
{
    std::multiset<uint32_t> out;
    for (const IndexedObject& o : objects)
        if (Rect::intersectsInclusive(toRect(o.rect), query))
            out.insert(o.id);
    return out;
}

struct Index {
    std::vector<uint8_t> bytes;
    os::MemoryInputStream stream;
    SpatialIndexReader reader;
    Index(std::vector<uint8_t> data, uint32_t at = 0)
        : bytes(std::move(data)), stream(bytes.data(), uint32_t(bytes.size())), reader(positioned(stream, at))
    {
    }
    static os::InputStream& positioned(os::InputStream& s, uint32_t at)
    {
        s.seek(at, os::seekStart);
        return s;
    }
    Hits query(const Rect& r, Rect* bounds = nullptr)
    {
        Hits hits;
        reader.queryWorld(stream, SpatialIndexQuery(r), hits, bounds);
        return hits;
    }
};

namespace bg = boost::geometry;
using BoostPoint = bg::model::point<int64_t, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostBox, uint32_t>;

// Over a wide map the entries below the root have offsets of 17 bits and more, each axis
// read as its own pair of fields; over a small one (offsets of up to 14 bits) an entry's
// four offsets and two flags, and an object's rectangle, are one field of up to 64 bits.
TEST(SpatialIndexReader, RectangleQueriesEqualBruteForceAndBoostWithObjectRects)
{
    struct Scene {
        int32_t span;
        int32_t size;
    };
    for (const Scene scene : {Scene{2000000, 5000}, Scene{6000, 300}}) {
        SCOPED_TRACE(testing::Message() << "span " << scene.span);
        const std::vector<IndexedObject> objects = randomObjects(5000, 7, scene.span, scene.size);
        bg::index::rtree<BoostValue, bg::index::quadratic<16>> peer;
        for (const IndexedObject& o : objects)
            peer.insert({BoostBox({o.rect.minX, o.rect.minY}, {o.rect.maxX, o.rect.maxY}), o.id});
        for (uint32_t leading : {0u, 3u}) {
            SpatialIndexOptions options;
            options.format = 1;
            options.leadingBytes = leading;
            options.idBits = 15;
            Index index(mapwriter::writeSpatialIndex(objects, options), leading);
            ASSERT_TRUE(index.reader.hasObjectRects());
            std::mt19937 random(11);
            const int32_t reach = scene.span + scene.span / 20;
            std::uniform_int_distribution<int32_t> at(-reach, reach);
            std::uniform_int_distribution<int32_t> extent(0, scene.span / 10);
            for (int q = 0; q < 200; ++q) {
                const int32_t x = at(random), y = at(random);
                const Rect query{x, y, x + extent(random), y + extent(random)};
                Rect bounds;
                bounds.setEmpty();
                const Hits hits = index.query(query, &bounds);
                const std::multiset<uint32_t> expected = bruteForce(objects, query);
                ASSERT_EQ(ids(hits), expected) << "leading " << leading << " query " << q;
                std::vector<BoostValue> found;
                peer.query(bg::index::intersects(BoostBox({query.minX, query.minY}, {query.maxX, query.maxY})),
                           std::back_inserter(found));
                std::multiset<uint32_t> fromPeer;
                for (const BoostValue& v : found)
                    fromPeer.insert(v.second);
                ASSERT_EQ(ids(hits), fromPeer);
                // The bounds cover exactly the reported objects.
                Rect cover;
                cover.setEmpty();
                for (const IndexedObject& o : objects)
                    if (expected.count(o.id))
                        Rect::extendByRect(cover, toRect(o.rect));
                ASSERT_EQ(bounds, cover);
            }
        }
    }
}

TEST(SpatialIndexReader, WithoutObjectRectsMatchingLeavesReportAllTheirObjects)
{
    const std::vector<IndexedObject> objects = randomObjects(3000, 3);
    for (bool magic : {true, false}) {
        SpatialIndexOptions options;
        options.magic = magic;
        Index index(mapwriter::writeSpatialIndex(objects, options));
        EXPECT_FALSE(index.reader.hasObjectRects());
        std::mt19937 random(5);
        std::uniform_int_distribution<int32_t> at(-2000000, 2000000);
        for (int q = 0; q < 100; ++q) {
            const int32_t x = at(random), y = at(random);
            const Rect query{x, y, x + 50000, y + 50000};
            const std::multiset<uint32_t> got = ids(index.query(query));
            const std::multiset<uint32_t> exact = bruteForce(objects, query);
            // Every object that meets the query is there, each once; extra ones share a leaf.
            ASSERT_TRUE(std::includes(got.begin(), got.end(), exact.begin(), exact.end()));
            for (uint32_t id : got)
                ASSERT_EQ(got.count(id), 1u);
        }
        // The whole world reports every object.
        EXPECT_EQ(ids(index.query(SpatialIndexReader::world)).size(), objects.size());
    }
}

TEST(SpatialIndexReader, ClosedRectanglesMeetAlongEdgesAndObjectsOutsideTheQueryAreLeftOut)
{
    // One leaf of two objects: the second lies away from the query.
    const std::vector<IndexedObject> objects = {{10, {0, 0, 100, 100}}, {20, {500, 500, 600, 600}}};
    SpatialIndexOptions options;
    options.format = 1;
    Index index(mapwriter::writeSpatialIndex(objects, options));
    Rect bounds;
    bounds.setEmpty();
    EXPECT_EQ(ids(index.query({100, 100, 200, 200}, &bounds)), (std::multiset<uint32_t>{10}));
    EXPECT_EQ(bounds, (Rect{0, 0, 100, 100}));
    EXPECT_EQ(ids(index.query({101, 101, 200, 200})), std::multiset<uint32_t>{});
    EXPECT_EQ(ids(index.query({600, 0, 700, 500})), (std::multiset<uint32_t>{20}));

    // Without object rectangles the leaf's cover decides.
    options.format = 0;
    Index plain(mapwriter::writeSpatialIndex(objects, options));
    EXPECT_EQ(ids(plain.query({101, 101, 200, 200})), (std::multiset<uint32_t>{10, 20}));
}

TEST(SpatialIndexReader, HeaderForms)
{
    const std::vector<IndexedObject> objects = {{7, {0, 0, 10, 10}}};
    SpatialIndexOptions options;
    // Magic with format word 0: no object-rectangle bit; the root follows childOffsetBits.
    Index withMagic(mapwriter::writeSpatialIndex(objects, options));
    EXPECT_EQ(withMagic.reader.formatWord(), 0u);
    EXPECT_EQ(withMagic.reader.rootPosition(), 64u + 32 + 40);
    // Without the magic the first word is the total.
    options.magic = false;
    Index bare(mapwriter::writeSpatialIndex(objects, options));
    EXPECT_EQ(bare.reader.total(), 1u);
    EXPECT_EQ(bare.reader.rootPosition(), 32u + 40);
    EXPECT_EQ(ids(bare.query({0, 0, 1, 1})), (std::multiset<uint32_t>{7}));
    // Format word 1: one more bit.
    options.magic = true;
    options.format = 1;
    Index rects(mapwriter::writeSpatialIndex(objects, options));
    EXPECT_EQ(rects.reader.rootPosition(), 64u + 32 + 41);

    // Total 0: nothing read, results untouched.
    Index empty(mapwriter::writeSpatialIndex({}, SpatialIndexOptions{}));
    Hits hits;
    hits.push_back({99, 0});
    EXPECT_EQ(empty.reader.queryWorld(empty.stream, SpatialIndexQuery(SpatialIndexReader::world), hits, nullptr), 0u);
    EXPECT_EQ(empty.reader.startNearest(empty.stream, {0, 0}, 32768, hits), 0u);
    EXPECT_EQ(empty.reader.nextNearest(empty.stream, -1.0f, hits), 0u);
    EXPECT_EQ(hits.size(), 1u);
}

float groundDistance(const Rect& r, const gfx::Point& p, int32_t cosine)
{
    return SpatialIndexQuery(p, cosine).distanceTo(r);
}

TEST(SpatialIndexReader, NearestSearchComesInRisingDistanceAndEqualsBruteForce)
{
    const std::vector<IndexedObject> objects = randomObjects(4000, 21, 1000000, 3000);
    SpatialIndexOptions options;
    options.leafSize = 1;  // one object a leaf: each step gives one object
    Index index(mapwriter::writeSpatialIndex(objects, options));
    const gfx::Point point{objects[17].rect.minX + 1, objects[17].rect.minY + 1};
    const int32_t cosine = 30000;
    Hits first;
    index.reader.startNearest(index.stream, point, cosine, first);
    std::set<uint32_t> seen;
    std::vector<std::pair<float, uint32_t>> order;
    for (uint32_t i = 0; i < first.size(); ++i) {
        seen.insert(first[i].id);
        order.push_back({0.0f, first[i].id});
    }
    EXPECT_TRUE(seen.count(objects[17].id));
    for (;;) {
        Hits next;
        if (index.reader.nextNearest(index.stream, -1.0f, next) == 0)
            break;
        ASSERT_EQ(next.size(), 1u);
        const IndexedObject& o = objects[(next[0].id - 1) / 3];
        order.push_back({groundDistance(toRect(o.rect), point, cosine), next[0].id});
        seen.insert(next[0].id);
    }
    EXPECT_EQ(seen.size(), objects.size());
    for (size_t i = 1; i < order.size(); ++i)
        ASSERT_LE(order[i - 1].first, order[i].first) << i;

    // The first ten equal a brute-force sort by distance.
    std::vector<float> expected;
    for (const IndexedObject& o : objects)
        expected.push_back(groundDistance(toRect(o.rect), point, cosine));
    std::sort(expected.begin(), expected.end());
    for (size_t i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(order[i].first, expected[i]);

    // Boost's nearest query on the same boxes agrees on the nearest of the others.
    namespace bgi = bg::index;
    bgi::rtree<BoostValue, bgi::quadratic<16>> peer;
    for (const IndexedObject& o : objects)
        peer.insert({BoostBox({o.rect.minX, o.rect.minY}, {o.rect.maxX, o.rect.maxY}), o.id});
    std::vector<BoostValue> nearest;
    peer.query(bgi::nearest(BoostPoint(point.x, point.y), 1), std::back_inserter(nearest));
    ASSERT_EQ(nearest.size(), 1u);
    EXPECT_TRUE(seen.count(nearest[0].second));
}

TEST(SpatialIndexReader, NearestLimitsStopTheSearch)
{
    const std::vector<IndexedObject> objects = {{1, {0, 0, 10, 10}}, {2, {1000, 0, 1010, 10}}, {3, {5000, 0, 5010, 10}}};
    SpatialIndexOptions options;
    options.leafSize = 1;
    Index index(mapwriter::writeSpatialIndex(objects, options));
    Hits hits;
    EXPECT_EQ(index.reader.startNearest(index.stream, {5, 5}, 32768, hits), 1u);
    EXPECT_EQ(hits[0].id, 1u);
    // Limit 0 stops at the first entry not at distance 0.
    EXPECT_EQ(index.reader.nextNearest(index.stream, 0.0f, hits), 0u);
    const float toSecond = groundDistance({1000, 0, 1010, 10}, {5, 5}, 32768);
    EXPECT_EQ(index.reader.nextNearest(index.stream, toSecond - 1.0f, hits), 0u);
    EXPECT_EQ(index.reader.nextNearest(index.stream, toSecond, hits), 1u);
    EXPECT_EQ(hits[1].id, 2u);
    EXPECT_EQ(index.reader.nextNearest(index.stream, -5.0f, hits), 1u);
    EXPECT_EQ(hits[2].id, 3u);
    EXPECT_EQ(index.reader.nextNearest(index.stream, -1.0f, hits), 0u);
}

TEST(SpatialNodeQueue, PopsInKeyOrderAndKeepsHeapPositions)
{
    SpatialNodeQueue queue;
    EXPECT_EQ(queue.topKey(), SpatialNodeQueue::noKey);
    EXPECT_EQ(queue.popMin(), 0u);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> key(0, 50);
    std::vector<std::pair<float, uint32_t>> pushed;
    for (int i = 0; i < 300; ++i) {
        const float k = float(key(random));
        pushed.push_back({k, queue.push(k)});
        for (uint32_t s = 1; s < queue.heap().size(); ++s)
            ASSERT_EQ(queue.node(queue.heap()[s].node).heapPosition, s);
    }
    float last = -1.0f;
    while (!queue.isEmpty()) {
        const float top = queue.topKey();
        const uint32_t n = queue.popMin();
        ASSERT_EQ(queue.node(n).key, top);
        ASSERT_GE(top, last);
        ASSERT_EQ(queue.node(n).heapPosition, 0u);
        last = top;
        for (uint32_t s = 1; s < queue.heap().size(); ++s)
            ASSERT_EQ(queue.node(queue.heap()[s].node).heapPosition, s);
    }
}

// Hand-made streams: header without the magic, then one root list.
struct RawIndex {
    std::vector<uint8_t> bytes;
    void put(uint64_t value, uint32_t bits)
    {
        for (uint32_t i = 0; i < bits; ++i, ++m_bit) {
            if (m_bit / 8 >= bytes.size())
                bytes.resize(m_bit / 8 + 4, 0);
            if ((value >> i) & 1u)
                bytes[m_bit / 8] |= uint8_t(1u << (m_bit % 8));
        }
    }
    void header(uint32_t idBits, uint32_t countBits, uint32_t xw, uint32_t yw, uint32_t offsetBits)
    {
        put(1, 32);
        put(idBits, 8);
        put(countBits, 8);
        put(xw, 8);
        put(yw, 8);
        put(offsetBits, 8);
    }
    // A root entry (32-bit offsets from the world's minimum).
    void entry(const Rect& r, bool leaf, bool last)
    {
        put(uint32_t(r.minX) - uint32_t(SpatialIndexReader::world.minX), 32);
        put(uint32_t(r.maxX) - uint32_t(SpatialIndexReader::world.minX), 32);
        put(uint32_t(r.minY) - uint32_t(SpatialIndexReader::world.minY), 32);
        put(uint32_t(r.maxY) - uint32_t(SpatialIndexReader::world.minY), 32);
        put(leaf, 1);
        put(last, 1);
    }
    uint32_t m_bit = 0;
};

TEST(SpatialIndexReader, DamagedStreamsEndTheWalk)
{
    const Rect box{0, 0, 100, 100};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t expectedHits;
        // What the whole nearest search gives: every id the index can still be read for.
        uint32_t nearestHits;
    };
    std::vector<Case> cases;
    {
        // A leaf claiming 65,536 ids of 16 bits in a stream far shorter.
        RawIndex raw;
        raw.header(16, 32, 6, 6, 32);
        raw.entry(box, true, true);
        raw.put(65536, 32);
        raw.put(5, 16);
        cases.push_back({"count past the end", raw.bytes, 0, 0});
    }
    {
        // A leaf of 100 objects with object rectangles is read whole.
        RawIndex raw;
        raw.put(SpatialIndexReader::magic, 32);
        raw.put(1, 32);
        raw.header(8, 8, 6, 6, 32);
        raw.put(1, 1);
        raw.entry(box, true, true);
        raw.put(100, 8);
        for (uint32_t i = 0; i < 100; ++i)
            raw.put(i, 8);
        for (uint32_t i = 0; i < 100; ++i) {
            raw.put(i, 7);
            raw.put(i, 7);
            raw.put(0, 7);
            raw.put(100, 7);
        }
        // Objects at x = 0..99: the query takes x 0..50.
        cases.push_back({"100 objects with rectangles", raw.bytes, 51, 100});
    }
    {
        // An inner entry whose child list lies past the end, then a sound leaf.
        RawIndex raw;
        raw.header(8, 8, 6, 6, 32);
        raw.entry(box, false, false);
        raw.put(8, 6);
        raw.put(8, 6);
        raw.put(0x7FFFFFFF, 32);
        raw.entry(box, true, true);
        raw.put(1, 8);
        raw.put(42, 8);
        cases.push_back({"child offset past the end", raw.bytes, 1, 1});
    }
    {
        // A child list of width 33.
        RawIndex raw;
        raw.header(8, 8, 6, 6, 32);
        raw.entry(box, false, true);
        raw.put(33, 6);
        raw.put(8, 6);
        raw.put(0, 32);
        raw.put(0, 64);
        cases.push_back({"child width 33", raw.bytes, 0, 0});
    }
    {
        // Header widths of 33 make the index unreadable.
        RawIndex raw;
        raw.header(33, 8, 6, 6, 32);
        raw.entry(box, true, true);
        raw.put(1, 8);
        cases.push_back({"id width 33", raw.bytes, 0, 0});
    }
    {
        // Widths of 0: ids of no bits; a leaf of 3 objects reports three zeros.
        RawIndex raw;
        raw.header(0, 8, 6, 6, 32);
        raw.entry(box, true, true);
        raw.put(3, 8);
        cases.push_back({"id width 0", raw.bytes, 3, 3});
    }
    {
        // A list whose last entry never comes.
        RawIndex raw;
        raw.header(8, 8, 6, 6, 32);
        raw.entry(box, true, false);
        raw.put(0, 8);
        cases.push_back({"list without its last entry", raw.bytes, 0, 0});
    }
    {
        // Every entry of the list points to the same child list (a graph, not a tree):
        // the walk's entry budget ends it.
        RawIndex raw;
        raw.header(8, 8, 6, 6, 8);
        for (int level = 0; level < 40; ++level) {
            const uint32_t bits = level == 0 ? 32 : 8;
            for (int e = 0; e < 2; ++e) {
                raw.put(level == 0 ? uint32_t(-SpatialIndexReader::world.minX) : 0, bits);
                raw.put(level == 0 ? uint32_t(-SpatialIndexReader::world.minX) + 100 : 100, bits);
                raw.put(level == 0 ? uint32_t(-SpatialIndexReader::world.minY) : 0, bits);
                raw.put(level == 0 ? uint32_t(-SpatialIndexReader::world.minY) + 100 : 100, bits);
                raw.put(0, 1);
                raw.put(e == 1, 1);
                raw.put(8, 6);
                raw.put(8, 6);
                // Both entries lead to the next level's list, which follows the second entry.
                raw.put(e == 0 ? (level == 0 ? 4 * 32 : 4 * 8) + 2 + 12 + 8 : 0, 8);
            }
        }
        cases.push_back({"shared child lists", raw.bytes, 0, 0});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Index index(c.bytes);
        Hits hits;
        index.reader.queryWorld(index.stream, SpatialIndexQuery(Rect{0, 0, 50, 50}), hits, nullptr);
        EXPECT_EQ(hits.size(), c.expectedHits);
        Hits nearest;
        index.reader.startNearest(index.stream, {1000, 1000}, 32768, nearest);
        for (int i = 0; i < 1000 && index.reader.nextNearest(index.stream, -1.0f, nearest) > 0; ++i) {
        }
        EXPECT_EQ(nearest.size(), c.nearestHits);
    }
}

}  // namespace spatial_index_test
