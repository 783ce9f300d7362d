/*
 * Exercises the iterators that hand out found map objects: a list that may be sorted, a
 * concatenation of lists and a merge that joins duplicates. The tests take objects from the shared
 * pool, append them to sources, hand the sources to a combining iterator and drain it from
 * current() through next() until null. The sorted and concatenated results are compared with lists
 * built independently from random input with fixed seeds. The merge is checked row by row against
 * a small table, and its box geometry separately.
 */
#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/layered/MapObjectRef.h"
#include "map/search/ObjectResultIterators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Keeps each object it hands out in m_refs and releases it once at the end. The destructor body
// runs before the members are destroyed, so m_user still exists while the objects are released.
class ObjectResultIteratorTest : public testing::Test {
protected:
    ~ObjectResultIteratorTest() override
    {
        for (MapObjectRef* ref : m_refs)
            ref->release();
    }

    // The caller must not release the result, as the fixture does. station() relies on the same
    // rule by pushing into m_refs.
    MapObjectRef* object(const char16_t* name, gfx::Point at)
    {
        MapObjectRef* ref = MapObjectRefPool::instance().acquire();
        FoundObject record;
        record.name = os::String(name);
        ref->setInfo(record);
        ref->position = at;
        m_refs.push_back(ref);
        return ref;
    }

    MapObjectRefPool::User m_user;
    std::vector<MapObjectRef*> m_refs;
};

// Starts with current(), since next() would skip the first object. The limit of 10000 ends the
// loop if an iterator never reaches null. Afterwards the iterator stands at its end.
std::vector<MapObjectRef*> drainObjects(ObjectResultIterator& it)
{
    std::vector<MapObjectRef*> out;
    for (MapObjectRef* at = it.current(); at && out.size() < 10000; at = it.next())
        out.push_back(at);
    return out;
}

TEST_F(ObjectResultIteratorTest, SortedListOrdersByNameThenDistanceFromTheReference)
{
    const gfx::Point reference{1000000, 2000000};
    // The fixed seed gives the same objects on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(126);
    // "Tank" fills two of the four places, so equal names are frequent and the distance rule has
    // to decide.
    const char16_t* names[] = {u"Tank", u"Aral", u"Tank", u"Zapf"};
    for (int round = 0; round < 50; ++round) {
        std::vector<MapObjectRef*> refs;
        // Draws 0 to 7 objects, so empty lists are covered too.
        for (uint32_t i = random() % 8; i > 0; --i)
            refs.push_back(object(names[random() % 4],
                {reference.x + int32_t(random() % 20000) - 10000, reference.y + int32_t(random() % 20000) - 10000}));
        SortedObjectIterator unsorted(false, reference);
        SortedObjectIterator sorted(true, reference);
        for (MapObjectRef* ref : refs) {
            unsorted.append(ref);
            sorted.append(ref);
        }
        EXPECT_EQ(drainObjects(unsorted), refs);
        std::vector<MapObjectRef*> expected = refs;
        // Objects with equal name and equal distance keep the order in which they were appended;
        // the stable sort makes the expected list demand the same of the iterator.
        std::stable_sort(expected.begin(), expected.end(), [&](MapObjectRef* a, MapObjectRef* b) {
            const int byName = a->storedInfo()->name.compare(b->storedInfo()->name);
            if (byName != 0)
                return byName < 0;
            return MapMetrics::distanceMetres(a->position, reference) < MapMetrics::distanceMetres(b->position, reference);
        });
        EXPECT_EQ(drainObjects(sorted), expected) << round;
        EXPECT_EQ(sorted.next(), nullptr);
    }
    SortedObjectIterator empty(true, reference);
    EXPECT_EQ(empty.current(), nullptr);
    EXPECT_EQ(empty.next(), nullptr);
}

TEST_F(ObjectResultIteratorTest, ConcatSkipsEmptySourcesAndHoldsThePool)
{
    // Counted before a concatenation exists, so the rise inside the loop and the return to this
    // number after it belong to the concatenations alone.
    const uint32_t usersBefore = MapObjectRefPool::instance().users();
    std::mt19937 random(127);
    for (int round = 0; round < 100; ++round) {
        ObjectConcatIterator concat;
        std::vector<MapObjectRef*> expected;
        // Up to three sources of 0 to 2 objects each put empty sources at the front, in the middle
        // and at the end over the rounds.
        for (uint32_t s = random() % 4; s > 0; --s) {
            auto* source = new SortedObjectIterator(false, {});
            for (uint32_t i = random() % 3; i > 0; --i) {
                source->append(object(u"X", {}));
                // object() has just pushed the new object, so back() is the one appended to the
                // source.
                expected.push_back(m_refs.back());
            }
            concat.add(source);
        }
        EXPECT_GT(MapObjectRefPool::instance().users(), usersBefore);
        EXPECT_EQ(drainObjects(concat), expected) << round;
        // A drained source is dropped, so none is left once the last object has been handed out.
        EXPECT_EQ(concat.sourceCount(), 0u);
    }
    EXPECT_EQ(MapObjectRefPool::instance().users(), usersBefore);
}

// Sort texts compared as the strings order them.
class StreetOrder : public ObjectTextComparator {
public:
    int compare(const os::String& a, const os::String& b) const override { return a.compare(b); }
};

// A station of the merge tests: its sort text, display name, scale byte and a box of 20 m
// around a point that many metres north of the reference.
MapObjectRef* station(std::vector<MapObjectRef*>& refs, const char16_t* street, const char16_t* display,
    uint8_t scale, float northMetres)
{
    MapObjectRef* ref = MapObjectRefPool::instance().acquire();
    FoundObject record;
    record.name = os::String(u"Fuel");
    record.street = os::String(street);
    record.displayName = os::String(display);
    record.levelShift = scale;
    const int32_t y = 2000000 + MapMetrics::metresToMapUnits(northMetres);
    const int32_t half = MapMetrics::metresToMapUnits(10.0f);
    record.labelPoint = {1000000, y};
    // This corner lies 10 m from the label point on both axes. objectBox() mirrors it about that
    // point, which gives the 20 m box.
    record.firstPoint = {1000000 - half, y - half};
    ref->setInfo(record);
    ref->position = record.labelPoint;
    refs.push_back(ref);
    return ref;
}

TEST_F(ObjectResultIteratorTest, MergeHandsOutAnObjectFoundTwiceOnce)
{
    const gfx::Point reference{1000000, 2000000};
    const StreetOrder order;
    struct Row {
        const char* what;
        uint8_t mode;
        uint8_t scaleA, scaleB;
        const char16_t* displayB;
        float metresA, metresB;
        // Which of a, b, c come out ("ab" = a, then b); u = a and b united into one.
        const char* wanted;
    };
    // Street order puts c last in each row. In the second row the distances tie, so the display
    // name puts Aral's b before a. At 150 m between centres the 20 m boxes leave a gap of about
    // 130 m and are united; at 250 m the gap is about 230 m and both stay, b first because 150 is
    // less than 400.
    const Row rows[] = {
        {"the same station listed twice", 0, 3, 3, u"Tank", 0, 0, "ac"},
        {"other display names are two objects", 0, 3, 3, u"Aral", 0, 0, "bac"},
        {"the larger scale byte stays", 0, 2, 5, u"Tank", 0, 0, "bc"},
        {"the larger scale byte stays, first", 0, 5, 2, u"Tank", 0, 0, "ac"},
        {"150 m apart are one", 1, 3, 3, u"Tank", 0, 150, "uc"},
        {"250 m apart are two, the nearer first", 1, 3, 3, u"Tank", 400, 150, "bac"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ObjectMergeIterator merge(order, row.mode, reference);
        auto* first = new SortedObjectIterator(false, {});
        auto* second = new SortedObjectIterator(false, {});
        MapObjectRef* a = station(m_refs, u"Hauptstr", u"Tank", row.scaleA, row.metresA);
        MapObjectRef* b = station(m_refs, u"Hauptstr", row.displayB, row.scaleB, row.metresB);
        MapObjectRef* c = station(m_refs, u"Ringstr", u"Tank", 3, 0);
        first->append(a);
        second->append(b);
        second->append(c);
        merge.add(first);
        merge.add(second);
        // Both boxes must be taken before the drain, because uniting two objects rewrites the
        // stored info they are read from.
        const gfx::Rect boxA = ObjectMergeIterator::objectBox(*a->storedInfo());
        const gfx::Rect boxB = ObjectMergeIterator::objectBox(*b->storedInfo());
        std::vector<MapObjectRef*> wanted;
        // The letter 'u' falls through to a: the united pair comes out as the first object.
        for (const char* w = row.wanted; *w; ++w)
            wanted.push_back(*w == 'b' ? b : *w == 'c' ? c : a);
        EXPECT_EQ(drainObjects(merge), wanted);
        EXPECT_EQ(merge.sourceCount(), 0u);
        if (row.wanted[0] == 'u') {
            gfx::Rect united = boxA;
            gfx::Rect::extendByRect(united, boxB);
            // The united box and its centre are written to both objects, also to b, which is not
            // handed out.
            for (MapObjectRef* ref : {a, b}) {
                EXPECT_EQ(ObjectMergeIterator::objectBox(*ref->storedInfo()), united);
                EXPECT_EQ(ref->position, (gfx::Point{united.centerX(), united.centerY()}));
            }
        }
    }
    // Two sources in order: one merged run in sort-text order; an empty merge answers null.
    ObjectMergeIterator merge(order, 0, reference);
    // The first source holds A and D, the second B and C, so the merge has to switch sources
    // twice. Each source is already in sort-text order by itself.
    auto* one = new SortedObjectIterator(false, {});
    auto* two = new SortedObjectIterator(false, {});
    MapObjectRef* refs[4] = {station(m_refs, u"A", u"x", 1, 0), station(m_refs, u"B", u"x", 1, 0),
        station(m_refs, u"C", u"x", 1, 0), station(m_refs, u"D", u"x", 1, 0)};
    one->append(refs[0]);
    one->append(refs[3]);
    two->append(refs[1]);
    two->append(refs[2]);
    merge.add(one);
    merge.add(two);
    EXPECT_EQ(drainObjects(merge), std::vector<MapObjectRef*>(refs, refs + 4));
    ObjectMergeIterator empty(order, 1, reference);
    EXPECT_EQ(empty.current(), nullptr);
    EXPECT_EQ(empty.next(), nullptr);
}

// The label point is the centre, so the far corner is twice the centre minus the first point: 2 x
// 150 - 100 = 200 and 2 x 260 - 200 = 320. Boxes that touch are 0 m apart. Where the x ranges
// overlap only the gap from y 100 to 300 counts, and for boxes lying diagonally the nearest
// corners do.
TEST(ObjectMergeBoxTest, BoxesReachBeyondTheCentreAndMeasureBetweenNearestPoints)
{
    FoundObject info;
    info.firstPoint = {100, 200};
    info.labelPoint = {150, 260};
    EXPECT_EQ(ObjectMergeIterator::objectBox(info), (gfx::Rect{100, 200, 200, 320}));
    const gfx::Rect a{0, 0, 100, 100};
    EXPECT_EQ(ObjectMergeIterator::rectDistanceMetres(a, {100, 100, 200, 200}), 0.0f);
    EXPECT_EQ(ObjectMergeIterator::rectDistanceMetres(a, {50, 300, 80, 400}),
        MapMetrics::distanceMetres({50, 100}, {50, 300}));
    EXPECT_EQ(ObjectMergeIterator::rectDistanceMetres(a, {-400, -300, -200, -100}),
        MapMetrics::distanceMetres({0, 0}, {-200, -100}));
}

} // namespace
