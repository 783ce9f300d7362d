/*
 * Feeds made-up fixes to the position filter and checks where it places the vehicle between them,
 * either by extrapolating speed and course or by moving along a matched road. Time is a tick count
 * in milliseconds that the tests advance by hand, so distances follow from speed times ticks. A
 * fix goes through the position processor and then the filter, which asks a RoadAhead for the
 * matched element and what follows it. Most tests use a scripted road; the last one runs the real
 * fix processor on a generated map.
 */
#include "gps/PositionFilter.h"

#include "gps/GpsFix.h"
#include "gps/GpsPositionProcessor.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace positionfiltertest {

constexpr float lat0 = 52.0f;
constexpr float lon0 = 13.0f;

// Takes longitude before latitude, and the speed in km/h: 36 is 10 m/s, the value most distances
// below are worked out from. Only the second of the time varies, so two calls with the default
// carry the same time.
GpsFix movingFix(float longitude, float latitude, float kmh, float course, int32_t second = 0)
{
    GpsFix fix(GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::CourseValid | GpsFix::TimeValid);
    fix.longitude = longitude;
    fix.latitude = latitude;
    fix.speed = kmh;
    fix.course = course;
    fix.time = os::DateTime(2026, 12, 10, 12, 0, second, 0, true);
    return fix;
}

gfx::Point mapPoint(double longitude, double latitude)
{
    return {degreesToMapUnits(longitude), degreesToMapUnits(latitude)};
}

// A road ahead of the test's own making: one matched element, and optionally the route's
// next elements after it.
class TestRoads : public RoadAhead {
public:
    bool currentRoadMatch(RoadLockMatch& match) override
    {
        if (!hasMatch)
            return false;
        match.elementId = this->match.elementId;
        match.kind = this->match.kind;
        match.segmentStart = this->match.segmentStart;
        match.segmentEnd = this->match.segmentEnd;
        match.projected = this->match.projected;
        match.distance = this->match.distance;
        match.points.assign(this->match.points);
        return true;
    }
    // A fixed value that no fix here uses as its course, so a test that finds 123 in an answer
    // knows the direction came from the road side.
    bool directionOfTravel(float& degrees) override
    {
        degrees = 123.0f;
        return true;
    }
    // Looks the element up by its id and names the following one id + 1. With a single entry for
    // element 7 the route leads to element 8, and asking for what follows 8 answers false, which
    // ends the route.
    bool nextRoadElement(uint32_t elementId, uint32_t& next, os::Vector<gfx::MapPoint>& points) override
    {
        ++nextAsked;
        for (const auto& [id, following] : route) {
            if (id == elementId) {
                next = elementId + 1;
                points.assign(following);
                return true;
            }
        }
        return false;
    }

    bool hasMatch = true;
    RoadLockMatch match;
    // Not guarded by a lock, so it has to be filled before any thread starts asking.
    std::vector<std::pair<uint32_t, os::Vector<gfx::MapPoint>>> route;
    std::atomic<int> nextAsked{0};
};

// Each point lies 100 higher than the one before. A two-point road from height 0 therefore has
// height 50 at its middle, which lets the tests read the progress along the road from the height
// as well.
os::Vector<gfx::MapPoint> polyline(std::initializer_list<gfx::Point> points, int32_t height = 0)
{
    os::Vector<gfx::MapPoint> out;
    for (const gfx::Point& p : points) {
        out.push_back({p.x, p.y, height});
        height += 100;
    }
    return out;
}

// The processor and the filter in the hub's order, on a tick count of the test's own.
struct Chain {
    // The callbacks read tick and options through this object at the time of the call, so a test
    // can change either after construction. Both are declared before the processor and the filter,
    // so they are initialised before these and destroyed after them.
    explicit Chain(PositionFilter::Options options = {}, RoadAhead* roads = nullptr)
        : options(options)
        , processor([] { return GpsPositionProcessor::Options(); }, [this] { return tick.load(); }, nullptr)
        , filter(processor, roads, [this] { return this->options; }, [this] { return tick.load(); })
    {
    }
    void feed(const GpsFix& fix)
    {
        processor.positionChanged(fix);
        filter.positionChanged(fix);
    }
    // Needs a fix with a position first; without one the expectation fails here rather than in the
    // caller's comparison.
    gfx::Point estimate()
    {
        gfx::Point p;
        float course;
        EXPECT_TRUE(filter.estimatePosition(p, course));
        return p;
    }

    // Atomic because one test advances it while other threads query the filter.
    std::atomic<uint32_t> tick{1000};
    PositionFilter::Options options;
    GpsPositionProcessor processor;
    PositionFilter filter;
};

TEST(PositionFilterTest, AJumpIsTakenUpByTheCorrectionAndFadesWithOneSecond)
{
    Chain chain;
    chain.feed(movingFix(lon0, lat0, 36.0f, 90.0f, 0));
    const gfx::Point first = mapPoint(lon0, lat0);
    EXPECT_EQ(chain.estimate(), first);
    chain.tick += 1000;
    const gfx::Point before = chain.estimate();
    // Ten metres east in one second, divided by the cosine of the latitude.
    EXPECT_NEAR(double(before.x - first.x), 10.0 / metresPerMapUnit / std::cos(lat0 * M_PI / 180), 3.0);
    EXPECT_EQ(before.y, first.y);

    // The next fix lies 25 m further east and 15 m north than the estimate.
    const GpsFix jumped = movingFix(lon0 + 0.0005f, lat0 + 0.000135f, 36.0f, 90.0f, 1);
    chain.feed(jumped);
    // Computed from the floats the fix carries, not from the decimal offsets, so that the rounding
    // to single precision does not show up as part of the jump.
    const gfx::Point second = mapPoint(jumped.longitude, jumped.latitude);
    // No tick has passed since the fix, so the correction still holds the whole jump and the shown
    // point does not move.
    EXPECT_EQ(chain.estimate(), before);
    const double jumpX = before.x - second.x, jumpY = before.y - second.y;
    chain.tick += 1000;
    const gfx::Point later = chain.estimate();
    // The later point is the new fix plus one second of travel plus what is left of the
    // correction. The travel is taken from the first second, which had the same speed and course;
    // subtracting it leaves only the remainder, about 37 % of the jump. Northwards there is no
    // travel to subtract, because the course is 90.
    const double leftX = later.x - second.x - (before.x - first.x);
    const double leftY = later.y - second.y;
    EXPECT_NEAR(leftX / jumpX, std::exp(-1.0), 0.01 * std::exp(-1.0));
    EXPECT_NEAR(leftY / jumpY, std::exp(-1.0), 0.01 * std::exp(-1.0));
}

TEST(PositionFilterTest, SlowFixesKeepTheCourseAndDoNotMove)
{
    Chain chain;
    int updates = 0;
    struct Counter : PositionUpdateListener {
        int& n;
        explicit Counter(int& n) : n(n) {}
        void positionUpdated(bool) override { ++n; }
    } counter(updates);
    chain.filter.setUpdateListener(&counter);
    chain.feed(movingFix(lon0, lat0, 36.0f, 90.0f, 0));
    EXPECT_EQ(updates, 1);
    chain.feed(movingFix(lon0, lat0, 36.0f, 90.0f, 0));
    EXPECT_EQ(updates, 1) << "the same point and course";
    // The fix carries a valid course of 180, but at 1.5 km/h it is not taken over and the 90 of
    // the faster fix stays.
    chain.feed(movingFix(lon0, lat0, 1.5f, 180.0f, 1));
    float course = 0;
    EXPECT_TRUE(chain.filter.course(course));
    EXPECT_EQ(course, 90.0f);
    // Five seconds at 1.5 km/h would be about 2 m, so an exact match shows that slow fixes are not
    // extrapolated at all.
    chain.tick += 5000;
    EXPECT_EQ(chain.estimate(), mapPoint(lon0, lat0));
}

TEST(PositionFilterTest, ExtrapolationStopsThirtySecondsAfterTheLastFix)
{
    Chain chain;
    chain.feed(movingFix(lon0, lat0, 72.0f, 0.0f, 0));
    chain.tick += PositionFilter::extrapolationLimit;
    const gfx::Point held = chain.estimate();
    // 72 km/h is 20 m/s, and 30 s of it make 600 m. Driving north needs no division by the cosine,
    // as y units have the same length at each latitude.
    EXPECT_NEAR(double(held.y - mapPoint(lon0, lat0).y), 600.0 / metresPerMapUnit, 2.0);
    // Another hour changes nothing: the position is held at the limit, neither moved on nor
    // dropped.
    chain.tick += 3600 * 1000;
    EXPECT_EQ(chain.estimate(), held);
}

// At a pole the cosine of the latitude is practically zero, so turning eastward metres into map
// units could give huge or infinite values. The NaN and infinity cases check that bad input does
// not reach the answer either.
TEST(PositionFilterTest, BadFixesGiveFiniteAnswersAcrossPolesAndTheTickWrap)
{
    struct Case {
        const char* name;
        float latitude;
        float speed;
        float course;
    } cases[] = {
        {"north pole", 90.0f, 100.0f, 90.0f},
        {"south pole", -90.0f, 100.0f, 45.0f},
        {"nearly the pole", 89.9999f, 250.0f, 90.0f},
        {"NaN course", 10.0f, 50.0f, NAN},
        {"NaN speed", 10.0f, NAN, 10.0f},
        {"infinite speed", 10.0f, INFINITY, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain;
        // Just before the 32-bit tick count wraps.
        chain.tick = 0xFFFFFF00u;
        // The start lies 0.0001 degree short of 180, so eastward movement can pass the date line
        // and x has to come back into the half-turn range.
        chain.feed(movingFix(179.9999f, c.latitude, c.speed, c.course, 0));
        // The sum wraps to 0x100. The elapsed time comes out as 512 ms only if ticks are
        // subtracted as unsigned 32-bit values; comparing them directly would put the fix in the
        // future.
        chain.tick += 0x200;
        const FilteredPosition answer = chain.filter.currentPosition(FilteredPosition::everything);
        EXPECT_TRUE(answer.flags & FilteredPosition::validPosition);
        // Widened before taking the absolute value, because that of the smallest 32-bit integer
        // does not fit into 32 bits.
        EXPECT_LE(std::abs(int64_t(answer.y)), int64_t(quarterTurn));
        EXPECT_LE(std::abs(int64_t(answer.x)), int64_t(halfTurn));
        // A course may be missing from the answer, but one that is flagged valid must lie in 0 up
        // to, not including, 360.
        if (answer.flags & FilteredPosition::validCourse) {
            EXPECT_GE(answer.course, 0.0f);
            EXPECT_LT(answer.course, 360.0f);
        }
    }
    // Across the wrap, 512 ms of 36 km/h north.
    Chain chain;
    chain.tick = 0xFFFFFF00u;
    chain.feed(movingFix(lon0, 0.0f, 36.0f, 0.0f, 0));
    chain.tick += 0x200;
    EXPECT_NEAR(double(chain.estimate().y), 5.12 / metresPerMapUnit, 1.0);
}

TEST(PositionFilterTest, NoPositionAndFixesWithoutPositionReset)
{
    Chain chain;
    chain.feed(movingFix(lon0, lat0, 36.0f, 0.0f, 0));
    gfx::Point last;
    EXPECT_TRUE(chain.filter.lastPosition(last));
    EXPECT_EQ(last, mapPoint(lon0, lat0));
    // A fix that merely lacks the position flag drops the held position just as an explicit
    // NoPosition does. The good fix between the two makes sure the second case also starts from a
    // held position.
    chain.feed(GpsFix(GpsFix::QualityValid));
    EXPECT_FALSE(chain.filter.lastPosition(last));
    EXPECT_EQ(chain.filter.currentPosition(FilteredPosition::everything).flags & FilteredPosition::validPosition, 0u);
    chain.feed(movingFix(lon0, lat0, 36.0f, 0.0f, 1));
    chain.feed(GpsFix(GpsFix::NoPosition));
    EXPECT_FALSE(chain.filter.lastPosition(last));
}

// A road north from (13, 52) 100 m long, matched in its middle.
struct RoadRig {
    // The roads are declared before the chain, which keeps a pointer to them. The element after
    // the matched one is only prepared in next; a test that wants a route has to add it to the
    // roads itself.
    explicit RoadRig(int32_t lockOnRoad = 30)
        : chain(PositionFilter::Options{true, lockOnRoad, 1}, &roads)
    {
        start = mapPoint(lon0, lat0);
        end = {start.x, start.y + metresToMapUnits(100.0f)};
        roads.match.elementId = 7;
        roads.match.segmentStart = start;
        roads.match.segmentEnd = end;
        roads.match.projected = {start.x, start.y + metresToMapUnits(50.0f)};
        roads.match.distance = 5;
        roads.match.points = polyline({start, end});
        // The following element starts exactly at the end of the matched one and at its height of
        // 100, so position and height run on without a step. It is 200 m long and climbs to 200.
        const gfx::Point further{end.x, end.y + metresToMapUnits(200.0f)};
        next = polyline({end, further}, 100);
    }
    // A fix 5 m west of the matched point, driving north at 10 m/s.
    void drive(float course = 0.0f)
    {
        // At the equator 0.0000731 degree is about 8.1 m; times the cosine of 52 degrees, 0.616,
        // that is 5 m. The match distance is set separately and does not follow from this offset.
        chain.feed(movingFix(lon0 - 0.0000731f, float(mapUnitsToDegrees(roads.match.projected.y)), 36.0f, course));
    }
    // Measures along y only, by using the start's x for both points. The distance itself has no
    // sign, so a point south of the start gets its minus here.
    double metresNorthOfStart(const FilteredPosition& answer) const
    {
        return mapDistanceMetres(start, {start.x, answer.y}) * (answer.y < start.y ? -1 : 1);
    }

    TestRoads roads;
    Chain chain;
    gfx::Point start, end;
    os::Vector<gfx::MapPoint> next;
};

TEST(PositionFilterTest, TheRoadLockNeedsTheSettingAndAMatchWithinIt)
{
    // The lock needs a setting above zero and a match distance no greater than it. The -5 case has
    // a distance of 0, so only the setting can refuse it, and 5 against 5 shows that the limit
    // itself still locks.
    struct Case {
        const char* name;
        int32_t lockOnRoad;
        float matchDistance;
        bool locked;
    } cases[] = {
        {"LockOnRoad 0", 0, 5, false},
        {"LockOnRoad -5", -5, 0, false},
        {"match beyond LockOnRoad", 4, 5, false},
        {"match within", 5, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoadRig rig(c.lockOnRoad);
        rig.roads.match.distance = c.matchDistance;
        rig.drive();
        const FilteredPosition answer = rig.chain.filter.currentPosition(FilteredPosition::everything);
        EXPECT_EQ((answer.flags & FilteredPosition::lockedOnRoad) != 0, c.locked);
        gfx::Point point;
        float course;
        // Asked at the same tick as the answer above, so an unlocked answer has to equal this GPS
        // estimate exactly.
        rig.chain.filter.estimatePosition(point, course);
        if (c.locked) {
            EXPECT_EQ(answer.x, rig.start.x);
            EXPECT_EQ(answer.y, rig.roads.match.projected.y);
            EXPECT_NEAR(answer.height, 50, 1);
            EXPECT_EQ(answer.flags, FilteredPosition::everything);
        } else {
            EXPECT_EQ(answer.x, point.x);
            EXPECT_EQ(answer.y, point.y);
            EXPECT_EQ(answer.direction, 123.0f);
        }
    }
    // Asking for the lock alone answers nothing else.
    RoadRig rig;
    rig.drive();
    EXPECT_EQ(rig.chain.filter.currentPosition(FilteredPosition::lockedOnRoad).flags, FilteredPosition::lockedOnRoad);
}

TEST(PositionFilterTest, AtTheEndOfTheElementThePositionGoesOnAlongTheRouteOrStops)
{
    for (bool withRoute : {true, false}) {
        SCOPED_TRACE(withRoute ? "with a route" : "without a route");
        RoadRig rig;
        if (withRoute)
            rig.roads.route.push_back({7, rig.next});
        rig.drive();
        rig.chain.tick += 3000;
        FilteredPosition answer = rig.chain.filter.currentPosition(FilteredPosition::everything);
        // The match is at 50 m, and three seconds at 10 m/s add 30. The height rises by 1 per
        // metre here, so it is 80 too.
        EXPECT_NEAR(rig.metresNorthOfStart(answer), 80.0, 0.5);
        EXPECT_EQ(answer.x, rig.start.x);
        EXPECT_NEAR(answer.height, 80, 1);
        // Ten seconds at 10 m/s from the middle: 50 m past the element's end.
        rig.chain.tick += 7000;
        answer = rig.chain.filter.currentPosition(FilteredPosition::everything);
        EXPECT_EQ(answer.x, rig.start.x);
        EXPECT_NEAR(rig.metresNorthOfStart(answer), withRoute ? 150.0 : 100.0, 0.5);
        // With a route the point is 50 m into the next element, a quarter of its 200 m, so the
        // height is 100 + 25. Without one it stays at the end of the element, still locked.
        EXPECT_NEAR(answer.height, withRoute ? 125 : 100, 1);
        EXPECT_NEAR(answer.course, 0.0f, 0.01f);
        EXPECT_EQ(answer.flags & FilteredPosition::lockedOnRoad, FilteredPosition::lockedOnRoad);
    }
}

TEST(PositionFilterTest, ARoadTurningBackAgainstTheCourseHoldsThePosition)
{
    struct Case {
        float course;
        double metresAfterTwoSeconds;
    } cases[] = {{0, 20}, {8, 20}, {60, 10}, {90, 0}, {180, 0}, {270, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.course);
        RoadRig rig;
        rig.drive(c.course);
        rig.chain.tick += 2000;
        const FilteredPosition answer = rig.chain.filter.currentPosition(FilteredPosition::everything);
        EXPECT_NEAR(rig.metresNorthOfStart(answer) - 50.0, c.metresAfterTwoSeconds, 0.3);
    }
}

TEST(PositionFilterTest, TheDemoTrackTimeFactorSpeedsUpTheRoadMovement)
{
    // The factor is two to the power of the last argument, but only for false and 3 in front;
    // otherwise it is 1.
    EXPECT_EQ(trackerTimeFactor(false, 3, 2), 4u);
    EXPECT_EQ(trackerTimeFactor(true, 3, 2), 1u);
    EXPECT_EQ(trackerTimeFactor(false, 2, 2), 1u);
    EXPECT_EQ(trackerTimeFactor(false, 3, 31), 0x80000000u);
    // An exponent of 32 has to be answered explicitly, since shifting a 32-bit value by 32 is
    // undefined in C++. A negative exponent gives 1.
    EXPECT_EQ(trackerTimeFactor(false, 3, 32), 0u);
    EXPECT_EQ(trackerTimeFactor(false, 3, -4), 1u);
    RoadRig rig;
    rig.chain.options.timeFactor = 4;
    rig.chain.filter.reset();
    rig.drive();
    rig.chain.tick += 1000;
    // One second at 10 m/s counts four times, so the point moves 40 m on from the middle at 50.
    EXPECT_NEAR(rig.metresNorthOfStart(rig.chain.filter.currentPosition(FilteredPosition::validPosition)), 90.0, 0.5);
}

// No coordinates are compared. The test passes when queries and fixes can overlap without a crash
// or a deadlock and answers keep coming.
TEST(PositionFilterTest, FourThreadsAskWhileFixesArrive)
{
    RoadRig rig;
    rig.roads.route.push_back({7, rig.next});
    std::atomic<bool> done{false};
    std::atomic<uint32_t> answers{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i) {
        askers.emplace_back([&, i] {
            while (!done.load()) {
                const FilteredPosition answer =
                    rig.chain.filter.currentPosition(i % 2 ? FilteredPosition::everything : FilteredPosition::validPosition);
                if (answer.flags & FilteredPosition::validPosition)
                    answers.fetch_add(1);
            }
        });
    }
    for (int fix = 0; fix < 300; ++fix) {
        // Every third match is 50 m away, beyond the setting of 30, so the lock is lost and
        // regained while the threads ask.
        rig.roads.match.distance = fix % 3 == 0 ? 50.0f : 5.0f;
        rig.chain.tick += 100;
        rig.drive(float(fix % 20));
        if (fix % 50 == 49)
            rig.chain.feed(GpsFix(GpsFix::NoPosition));
    }
    // The last fix holds a position, so every asker gets answers until the end.
    rig.drive();
    // Ends the loop only after four answers in total, not one from each thread. The flag is set
    // afterwards, because the threads stop asking once they see it.
    while (answers.load() < 4)
        std::this_thread::yield();
    done = true;
    for (std::thread& t : askers)
        t.join();
}

}  // namespace positionfiltertest

#include "gps/FixProcessorRoadAhead.h"
#include "gps/GpsFixProcessor.h"
#include "support/FixMapFixture.h"

namespace positionfilterendtoend {

// The real chain on a map from the fixture writer: the fix processor matches the fixes to
// the streets, the position processor and the filter follow it as the hub calls them, and
// the filter locks onto the matched street through the fix processor's road ahead.
TEST(PositionFilterEndToEndTest, FixesBesideAStreetAreLockedOntoIt)
{
    const fixmap::Grid grid = fixmap::makeGrid(4, 84);
    std::unique_ptr<Map> map = grid.open();
    // The callbacks hand out this plain pointer while the unique_ptr keeps ownership, so the map
    // is declared first and outlives the objects that use it.
    Map* open = map.get();
    std::atomic<uint32_t> tick{5000};
    GpsFixProcessor matcher([&] { return open; }, [] { return GpsFixProcessor::Options(); });
    FixProcessorRoadAhead roads(matcher, [&] { return open; });
    GpsPositionProcessor processor(nullptr, [&] { return tick.load(); }, nullptr);
    PositionFilter filter(processor, &roads, [] { return PositionFilter::Options{true, 30, 1}; },
        [&] { return tick.load(); });
    const gfx::Point start = grid.node(0, 0);
    const double cosine = std::cos(mapUnitsToDegrees(start.y) * M_PI / 180);
    // Along row 0 eastwards, 4 m north of the street, 10 m a second.
    auto fixAt = [&](int32_t second) {
        // Metres east are divided by the cosine because an x unit gets shorter towards the poles.
        // The drive starts 30 m past the node.
        const gfx::Point at{int32_t(start.x + std::lround((30 + 10.0 * second) / metresPerMapUnit / cosine)),
            int32_t(start.y + std::lround(4.0 / metresPerMapUnit))};
        return fixmap::fixAt(at, second, 36.0f, 90.0f);
    };
    FilteredPosition answer;
    for (int32_t second = 0; second < 8; ++second) {
        const GpsFix fix = fixAt(second);
        // The matcher has to see the fix before the filter, which asks for the matched road
        // through it.
        matcher.positionChanged(fix);
        processor.positionChanged(fix);
        filter.positionChanged(fix);
        answer = filter.currentPosition(FilteredPosition::everything);
        // Advanced after the query, so each answer belongs to the moment of its fix. When the loop
        // ends the clock is a full second past the last fix, and taking 500 ms back leaves half a
        // second of travel.
        tick += 1000;
    }
    ASSERT_NE(matcher.current(), nullptr);
    EXPECT_EQ(answer.flags & FilteredPosition::lockedOnRoad, FilteredPosition::lockedOnRoad);
    EXPECT_NEAR(answer.y, start.y, 2) << "on the street, not 4 m north of it";
    EXPECT_NEAR(answer.course, 90.0f, 0.5f);
    // Half a second later the position has moved 5 m along the street.
    tick -= 500;
    const FilteredPosition later = filter.currentPosition(FilteredPosition::everything);
    EXPECT_NEAR(mapDistanceMetres({answer.x, answer.y}, {later.x, later.y}), 5.0, 0.5);
    EXPECT_NEAR(later.y, start.y, 2);
    // Without the lock the same chain answers the GPS estimate, north of the street.
    PositionFilter free(processor, &roads, [] { return PositionFilter::Options{true, 0, 1}; }, [&] { return tick.load(); });
    // Only the new filter gets this fix and the clock does not move before the queries, so the
    // answer is the fix itself without extrapolation.
    free.positionChanged(fixAt(8));
    EXPECT_EQ(free.currentPosition(FilteredPosition::everything).flags & FilteredPosition::lockedOnRoad, 0u);
    // (The fix carries single-precision degrees: about half a metre at 50 degrees.)
    EXPECT_NEAR(free.currentPosition(FilteredPosition::validPosition).y - start.y, 4.0 / metresPerMapUnit, 25);
}

}  // namespace positionfilterendtoend
