/*
 * Checks that a cursor over several map queries hands out objects strictly by distance from an
 * anchor. An ObjectSource widens its radius step by step and starts the queries it reaches, and
 * the cursor merges their objects. PointListQuery stands for a map with known points, so the
 * results can be compared with a plain sort; it also counts starts, which shows when a map was
 * first touched. ScriptedSource takes the place of DistanceOrderedSource where the test needs to
 * see the steps the cursor asks for.
 */
#include "map/MapMetrics.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/layered/QueryRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <tuple>
#include <vector>

namespace {

// A map query over fixed points: its rectangle is their bounds, and it answers them nearest
// first from the anchor it is started with.
class PointListQuery : public MapQuery {
public:
    // The counter behind starts is shared by several queries and must outlive their last start.
    // Without one, startedAs() stays 0.
    explicit PointListQuery(std::vector<gfx::Point> points, int* starts = nullptr)
        : m_points(std::move(points))
        , m_starts(starts)
    {
        // The rectangle has to begin empty for extend to grow it around the points alone; a query
        // without points keeps it empty.
        m_rect.setEmpty();
        for (const gfx::Point& p : m_points)
            gfx::Rect::extend(m_rect, p);
    }
    ~PointListQuery() override { releaseAll(); }

    MapObjectRef* current() override { return m_index < m_refs.size() ? m_refs[m_index] : nullptr; }
    // The index goes no further than one past the last object, so repeated calls at the end keep
    // answering false.
    bool next() override
    {
        if (m_index < m_refs.size())
            ++m_index;
        return current() != nullptr;
    }
    void rectangle(gfx::Rect& out) override { out = m_rect; }
    void reset() override
    {
        releaseAll();
        clearStarted();
    }
    bool start(int32_t x, int32_t y, const QueryRecord& record) override
    {
        MapQuery::start(x, y, record);
        // The increment comes before the copy, so the first query started gets 1 and 0 is left to
        // mean never started.
        if (m_starts)
            m_startedAs = ++*m_starts;
        // A second start must hand back the refs of the first, or they would not return to the
        // pool.
        releaseAll();
        for (const gfx::Point& p : m_points) {
            MapObjectRef* ref = MapObjectRefPool::instance().acquire();
            ref->position = p;
            m_refs.push_back(ref);
        }
        const gfx::Point anchor{x, y};
        // The sort is stable so that objects at equal distance keep the order of the point list,
        // which the test for equal distances relies on.
        std::stable_sort(m_refs.begin(), m_refs.end(), [&](const MapObjectRef* a, const MapObjectRef* b) {
            return MapMetrics::distanceMetres(a->position, anchor) < MapMetrics::distanceMetres(b->position, anchor);
        });
        m_index = 0;
        // A query without points is started and counted like the others but answers false.
        return !m_refs.empty();
    }
    uint32_t kind() const override { return 0; }
    // The count of starts, this one's included, when it was last started.
    int startedAs() const { return m_startedAs; }
    const std::vector<gfx::Point>& points() const { return m_points; }

private:
    // The refs belong to the pool, so they are released and not deleted. Clearing the list and the
    // index together makes current() answer null until the next start.
    void releaseAll()
    {
        for (MapObjectRef* ref : m_refs)
            ref->release();
        m_refs.clear();
        m_index = 0;
    }

    std::vector<gfx::Point> m_points;
    std::vector<MapObjectRef*> m_refs;
    size_t m_index = 0;
    gfx::Rect m_rect;
    int* m_starts = nullptr;
    int m_startedAs = 0;
};

// Reads the distance of each object before asking for the next one and ends at the first null.
std::vector<float> drain(NearestObjectCursor& cursor, const gfx::Point& anchor)
{
    std::vector<float> distances;
    for (MapObjectRef* ref = cursor.current(); ref; ref = cursor.next())
        distances.push_back(MapMetrics::distanceMetres(ref->position, anchor));
    return distances;
}

}

TEST(NearestObjectCursorTest, ObjectsOfSeveralMapsComeNearestFirstAsABruteForceSortGivesThem)
{
    // The fixed seed gives the same points on each run, so a failure can be repeated.
    std::mt19937 random(5108);
    std::uniform_int_distribution<int32_t> offset(0, 40000);
    // Five maps side by side, one of them holding the anchor, one far away and one empty.
    const gfx::Point origins[] = {{0, 0}, {50000, 0}, {-60000, 20000}, {0, 90000}, {400000, 400000}};
    std::vector<float> brute;
    const gfx::Point anchor{20000, 20000};
    // The tests that create the source with new pass false as the last cursor argument and do not
    // delete it themselves. The test with a source on the stack passes true.
    auto* merged = new DistanceOrderedSource();
    int starts = 0;
    for (const gfx::Point& origin : origins) {
        std::vector<gfx::Point> points;
        for (int i = 0; i < 300; ++i)
            points.push_back({origin.x + offset(random), origin.y + offset(random)});
        for (const gfx::Point& p : points)
            brute.push_back(MapMetrics::distanceMetres(p, anchor));
        merged->addSource(new PointListQuery(points, &starts));
    }
    merged->addSource(new PointListQuery({}, &starts));
    std::sort(brute.begin(), brute.end());

    NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, merged, nullptr, false);
    // Exact comparison of floats works here because both lists come from the same distance
    // function, applied to the same points and anchor.
    const std::vector<float> found = drain(cursor, anchor);
    EXPECT_EQ(found, brute);
    // Every map was started once, the empty one too; then the source is exhausted.
    EXPECT_EQ(starts, 6);
    EXPECT_TRUE(merged->isExhausted());
    EXPECT_EQ(cursor.next(), nullptr);
}

// Maps whose objects lie at the same distances from the anchor, east and west of it, north
// and south: of equal distances the map started first hands out first, and each map its
// own objects in its order, however the candidates move in the heap.
TEST(NearestObjectCursorTest, EqualDistancesComeFromTheMapStartedFirst)
{
    const gfx::Point anchor{1 << 20, 1 << 20};
    // Repeated steps make ties within one map, and the four unshifted directions make ties between
    // maps. With those equal, the 6 * 8 = 48 objects have 15 different distances: 5 from the
    // unshifted maps and 5 from each shifted one. That is below the limit of 24 checked at the
    // end.
    const int32_t steps[] = {300, 700, 700, 1500, 2600, 2600, 2600, 4100};
    auto line = [&](int32_t dx, int32_t dy, int32_t shift) {
        std::vector<gfx::Point> points;
        for (int32_t d : steps)
            points.push_back({anchor.x + dx * (d + shift), anchor.y + dy * (d + shift)});
        return points;
    };
    int starts = 0;
    std::vector<PointListQuery*> maps{new PointListQuery(line(1, 0, 0), &starts),
        new PointListQuery(line(-1, 0, 0), &starts), new PointListQuery(line(0, 1, 0), &starts),
        new PointListQuery(line(0, -1, 0), &starts), new PointListQuery(line(1, 0, 50), &starts),
        new PointListQuery(line(0, 1, 700), &starts)};
    auto* merged = new DistanceOrderedSource();
    for (PointListQuery* map : maps)
        merged->addSource(map);
    NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, merged, nullptr, false);
    std::vector<gfx::Point> found;
    for (MapObjectRef* ref = cursor.current(); ref; ref = cursor.next())
        found.push_back(ref->position);

    struct Expected {
        float metres;
        int startedAs;
        size_t place;
        gfx::Point point;
    };
    std::vector<Expected> expected;
    for (PointListQuery* map : maps) {
        // The order in which maps start is left to the source, so the test reads it back. A value
        // of 0 would mean that a map was never started and has no rank.
        ASSERT_GT(map->startedAs(), 0);
        const std::vector<gfx::Point>& points = map->points();
        for (size_t i = 0; i < points.size(); ++i)
            expected.push_back({MapMetrics::distanceMetres(points[i], anchor), map->startedAs(), i, points[i]});
    }
    // The three keys state the whole rule: distance first, then the map started earlier, then the
    // place in that map's own list.
    std::sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
        return std::tie(a.metres, a.startedAs, a.place) < std::tie(b.metres, b.startedAs, b.place);
    });
    // The points are copied out now because std::unique further down shuffles expected.
    std::vector<gfx::Point> wanted;
    for (const Expected& e : expected)
        wanted.push_back(e.point);
    ASSERT_EQ(found.size(), wanted.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], wanted[i]) << i;
    // The distances do tie, between maps and within them.
    EXPECT_LT(std::unique(expected.begin(), expected.end(),
                  [](const Expected& a, const Expected& b) { return a.metres == b.metres; })
            - expected.begin(),
        long(expected.size()) / 2);
}

namespace {

// Records the steps it is asked for and hands out one query per listed radius.
class ScriptedSource : public ObjectSource {
public:
    // The query is handed out once the covered radius goes beyond this radius, whatever the real
    // distance of its objects.
    struct Ring {
        float radius;
        MapQuery* query;
    };
    explicit ScriptedSource(std::vector<Ring> rings)
        : m_rings(std::move(rings))
    {
    }
    // The source owns its queries, so it must outlive a cursor that still uses them.
    ~ScriptedSource() override
    {
        for (Ring& ring : m_rings)
            delete ring.query;
    }
    void start(int32_t x, int32_t y) override { m_anchor = {x, y}; }
    void setRecord(const QueryRecord& record) override { m_record = record; }
    // The loop stops at the first ring not yet reached, so rings must be listed by rising radius.
    // The comparison is strict: a first step of 1 gives a limit of 1 and hands out a ring at 0,
    // but not one at exactly 1. The output list holds only the queries new in this step.
    float expand(float step, os::Vector<MapQuery*>& out) override
    {
        steps.push_back(step);
        const float limit = m_covered + step;
        out.resize(0);
        while (m_next < m_rings.size() && m_rings[m_next].radius < limit) {
            m_rings[m_next].query->start(m_anchor.x, m_anchor.y, m_record);
            out.push_back(m_rings[m_next].query);
            ++m_next;
        }
        m_covered = limit;
        return m_covered;
    }
    bool isExhausted() const override { return m_next >= m_rings.size(); }

    // The steps as the cursor asked for them, in order, for the test to read.
    std::vector<float> steps;

private:
    std::vector<Ring> m_rings;
    size_t m_next = 0;
    float m_covered = 0;
    gfx::Point m_anchor;
    QueryRecord m_record;
};

}

TEST(NearestObjectCursorTest, TheFirstStepIsOneMetreAndAFarObjectWidensTheRadiusToItsDistance)
{
    const gfx::Point anchor{1000, 1000};
    const gfx::Point far{1000 + 3000, 1000};
    const float farDistance = MapMetrics::distanceMetres(far, anchor);
    // A query that holds only the far object is handed out at once; a nearer one only
    // once the radius passes it, and it must still come first.
    const gfx::Point near{1000 + 1000, 1000};
    // After the first step only the far object is known, and it lies outside the covered radius,
    // so the cursor may not hand it out yet. Widening to farDistance passes the second ring at
    // half of that and brings in the near object, at about a third. The source is declared before
    // the cursor and is therefore destroyed after it.
    ScriptedSource source({{0.0f, new PointListQuery({far})}, {farDistance * 0.5f, new PointListQuery({near})}});
    NearestObjectCursor cursor(0, 0, anchor.x, anchor.y, nullptr, nullptr, nullptr, nullptr, &source, nullptr, true);
    MapObjectRef* first = cursor.current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->position, near);
    ASSERT_FALSE(source.steps.empty());
    EXPECT_FLOAT_EQ(source.steps.front(), 1.0f);
    // The expansion before the far object reached exactly its distance.
    EXPECT_FLOAT_EQ(cursor.radius(), farDistance);
    MapObjectRef* second = cursor.next();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->position, far);
    EXPECT_EQ(cursor.next(), nullptr);
}

TEST(NearestObjectCursorTest, TheCancelFlagStopsTheCursorAtOnce)
{
    std::atomic<uint8_t> cancel{0};
    auto* merged = new DistanceOrderedSource();
    int starts = 0;
    for (int m = 0; m < 4; ++m) {
        std::vector<gfx::Point> points;
        // The maps lie 100000 units apart and the anchor is at the first one, so two objects can
        // be read without using up the source.
        for (int i = 0; i < 20; ++i)
            points.push_back({m * 100000 + i * 10, i * 7});
        merged->addSource(new PointListQuery(points, &starts));
    }
    NearestObjectCursor cursor(0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, merged, &cancel, false);
    ASSERT_NE(cursor.current(), nullptr);
    ASSERT_NE(cursor.next(), nullptr);
    // Taken just before the flag is set, so that any map started by the two calls after it would
    // show.
    const int startedBefore = starts;
    cancel.store(1);
    // An object was current a moment ago; once the flag is set it is withheld as well.
    EXPECT_EQ(cursor.current(), nullptr);
    EXPECT_EQ(cursor.next(), nullptr);
    EXPECT_EQ(starts, startedBefore);
}

TEST(NearestObjectCursorTest, MapsHoldingTheAnchorHaveDistanceZeroAndStartInTheFirstExpansion)
{
    // The anchor (100, 50) lies on the right side of this rectangle and on a corner of the next
    // one, so the zero distances show that the border counts as inside.
    auto* inside = new PointListQuery({{0, 0}, {100, 100}});
    auto* edge = new PointListQuery({{100, 0}, {200, 50}});
    auto* away = new PointListQuery({{5000, 5000}, {6000, 6000}});
    DistanceOrderedSource merged;
    merged.addSource(away);
    merged.addSource(inside);
    merged.addSource(edge);
    QueryRecord record;
    // The record and the anchor must be in place before expand, which starts the queries with
    // them.
    merged.setRecord(record);
    merged.start(100, 50);
    EXPECT_EQ(tagDistance(*inside), 0.0f);
    EXPECT_EQ(tagDistance(*edge), 0.0f);
    EXPECT_GT(tagDistance(*away), 0.0f);
    os::Vector<MapQuery*> out;
    const float covered = merged.expand(1.0f, out);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_FALSE(merged.isExhausted());
    // With no other map near, the source reports more than the 1 m asked for: it is covered up to
    // 0.01 short of the next map.
    EXPECT_FLOAT_EQ(covered, tagDistance(*away) - 0.01f);
    merged.expand(1e6f, out);
    // The list is refilled on each call, so the two maps from the first expansion are no longer in
    // it.
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], static_cast<MapQuery*>(away));
    EXPECT_TRUE(merged.isExhausted());
    // Each started query gives its refs back to the pool. The list holds only the far map by now,
    // so the other two are reset by name.
    for (MapQuery* q : out)
        q->reset();
    inside->reset();
    edge->reset();
}
