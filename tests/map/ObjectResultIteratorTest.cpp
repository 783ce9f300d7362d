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

class ObjectResultIteratorTest : public testing::Test {
protected:
    ~ObjectResultIteratorTest() override
    {
        for (MapObjectRef* ref : m_refs)
            ref->release();
    }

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
    std::mt19937 random(126);
    const char16_t* names[] = {u"Tank", u"Aral", u"Tank", u"Zapf"};
    for (int round = 0; round < 50; ++round) {
        std::vector<MapObjectRef*> refs;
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
    const uint32_t usersBefore = MapObjectRefPool::instance().users();
    std::mt19937 random(127);
    for (int round = 0; round < 100; ++round) {
        ObjectConcatIterator concat;
        std::vector<MapObjectRef*> expected;
        for (uint32_t s = random() % 4; s > 0; --s) {
            auto* source = new SortedObjectIterator(false, {});
            for (uint32_t i = random() % 3; i > 0; --i) {
                source->append(object(u"X", {}));
                expected.push_back(m_refs.back());
            }
            concat.add(source);
        }
        EXPECT_GT(MapObjectRefPool::instance().users(), usersBefore);
        EXPECT_EQ(drainObjects(concat), expected) << round;
        EXPECT_EQ(concat.sourceCount(), 0u);
    }
    EXPECT_EQ(MapObjectRefPool::instance().users(), usersBefore);
}

} // namespace
