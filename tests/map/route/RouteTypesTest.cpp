/*
 * Checks the small value types a route is built from: points that pack turn angle, road kind and
 * flags into one word, manoeuvres shared by reference count, the packed angles of other roads, and
 * the tracker that measures how far a walked road bends. Several tests run a table of cases
 * through one function, and the streamed value tells which row failed. legOf turns a table row
 * into an iterator of road points, which route::analyseManoeuvre then walks, while routeTypesAt
 * lets the tracker tests give their places in metres.
 */
#include "map/MapMetrics.h"
#include "map/route/CourseTracker.h"
#include "map/route/RoadPosition.h"
#include "map/route/RoutePoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using route::CourseTracker;
using route::Manoeuvre;
using route::OtherAngles;

namespace {

// A point d metres east and n metres north of a place near the equator.
gfx::Point routeTypesAt(float east, float north)
{
    return {MapMetrics::metresToMapUnits(east), MapMetrics::metresToMapUnits(north)};
}

// Unpacks the four slots in index order, so a failed comparison prints the whole list and not one
// packed number.
std::vector<uint32_t> slotsOf(uint32_t packed)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 4; ++i)
        out.push_back(OtherAngles::slot(packed, i));
    return out;
}

}  // namespace

// Angles outside -180 to 180 are held at the nearer bound, so 200 reads back as 180 and -500 as
// -180.
TEST(RouteTypesTest, TurnAngleIsClampedAndKeepsOtherBits)
{
    const struct {
        int32_t given;
        int32_t read;
    } cases[] = {{200, 180}, {-500, -180}, {0, 0}, {-45, -45}, {180, 180}};
    for (const auto& c : cases) {
        route::RoutePoint p;
        p.flags = route::RoutePoint::isRoadPointFlag | 7;
        p.setTurnAngle(c.given);
        EXPECT_EQ(p.turnAngle(), c.read) << c.given;
        // With the angle field masked out, the word must be just what was set before. Neither a
        // negative nor a clamped angle may spill into the neighbouring bits.
        EXPECT_EQ(p.flags & ~route::RoutePoint::turnAngleMask, route::RoutePoint::isRoadPointFlag | 7);
    }
}

// A slot holds the angle brought into 0 to 360, halved and cut to a whole number; 255 marks an
// unused slot. So -90 becomes 270 and is stored as 135, and 359.5 as 179. Both 180 and 181 halve
// to 90, which is dropped as straight back. Repeats are judged on the stored value: 30, 31 and
// 30.9 all give 15 and take one slot. In the third row 10 fills the last slot as 5, so 20 and 40
// are ignored.
TEST(RouteTypesTest, OtherAnglesNeverHoldStraightBackRepeatsOrMoreThanFour)
{
    const struct {
        std::vector<float> angles;
        std::vector<uint32_t> slots;
    } cases[] = {
        {{180, 181, 30}, {15, 255, 255, 255}},
        {{30, 31, 30.9f}, {15, 255, 255, 255}},
        {{-90, 90, 359.5f, 10, 20, 40}, {135, 45, 179, 5}},
        {{-0.5f}, {179, 255, 255, 255}},
        {{}, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        OtherAngles angles;
        for (float a : c.angles)
            angles.add(a);
        EXPECT_EQ(slotsOf(angles.packed()), c.slots) << c.angles.size();
    }
}

TEST(RouteTypesTest, CopiesShareTheManoeuvreUntilTheLastGoes)
{
    route::RoutePoint first;
    first.manoeuvre = Manoeuvre::turn(60, OtherAngles::none);
    // The raw pointer adds no reference. It stays valid to the end of the test because second
    // still holds the manoeuvre after first lets go.
    Manoeuvre* shared = first.manoeuvre.get();
    route::RoutePoint second = first;
    EXPECT_EQ(shared->useCount(), 2u);
    first = route::RoutePoint();
    EXPECT_EQ(shared->useCount(), 1u);
    EXPECT_EQ(second.manoeuvre->turnClass, 4);
    // This form copies a point with a new object id and route distance; the manoeuvre is shared
    // with the source, not cloned.
    const route::RoutePoint moved(second, 9, 120.0f);
    EXPECT_EQ(moved.objectId, 9u);
    EXPECT_EQ(moved.routeDistance, 120.0f);
    EXPECT_EQ(moved.manoeuvre.get(), shared);
}

// Each bound belongs to the milder class: 45 gives 2 but 46 gives 4, and 150 gives 6 but 151 gives
// 9. The sign selects the partner class, such as 3 for -46. A sided turn marked straight is still
// class 0 at 59 and gets the ordinary class 4 at 60; a sided turn not marked straight is classed
// like a plain one, so 20 gives 2.
TEST(RouteTypesTest, TurnClassesFollowTheStrictBounds)
{
    const struct {
        bool sided;
        bool straight;
        int32_t angle;
        int32_t turnClass;
    } cases[] = {{false, false, 151, 9}, {false, false, 150, 6}, {false, false, -151, 10}, {false, false, 111, 6},
        {false, false, -111, 5}, {false, false, 46, 4}, {false, false, 45, 2}, {false, false, -46, 3},
        {false, false, 6, 2}, {false, false, -6, 1}, {false, false, 5, 0}, {true, true, 59, 0}, {true, true, 60, 4},
        {true, false, 20, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(route::turnClassOf(c.sided, c.straight, c.angle), c.turnClass) << c.angle;
}

namespace {

// Road points along a leg: each with its turn angle, section length and, where given, a
// manoeuvre.
struct LegPoint {
    LegPoint(int32_t a, float s, os::RefPtr<Manoeuvre> m = {}, uint32_t f = 0)
        : angle(a)
        , section(s)
        , manoeuvre(std::move(m))
        , extraFlags(f)
    {
    }
    int32_t angle;
    // Metres from this point to the next, which the analysis adds up to see how far on a later
    // turn lies.
    float section;
    os::RefPtr<Manoeuvre> manoeuvre;
    uint32_t extraFlags;
};

route::IteratorPtr<route::RoutePoint> legOf(const std::vector<LegPoint>& spec)
{
    std::vector<route::RoutePoint> points;
    for (const LegPoint& s : spec) {
        route::RoutePoint p;
        // The flags must be assigned before setTurnAngle, because the angle lives in the same word
        // and a later assignment would wipe it.
        p.flags = route::RoutePoint::isRoadPointFlag | s.extraFlags;
        p.setTurnAngle(s.angle);
        p.sectionLength = s.section;
        p.manoeuvre = s.manoeuvre;
        points.push_back(p);
    }
    return route::IteratorPtr<route::RoutePoint>(new route::ListIterator<route::RoutePoint>(points));
}

}  // namespace

// The covered count is the number of points after the first that were folded into the turn. In the
// first row the points 30 m and 40 m on both count, which gives 20 + 25 + 0 = 45 degrees and a
// count of 2, although the last one adds no angle. With three junctions the walk takes in the
// second, 20 + 10 = 30, and ends before the third, so the count is 1.
TEST(RouteTypesTest, ManoeuvreAnalysisMergesCloseTurnsAndSettlesTheAngle)
{
    // The factory is given angle 0, so the angles expected below can only come from the points of
    // the leg.
    const auto turn = [] { return Manoeuvre::turn(0, OtherAngles::none); };
    const struct {
        const char* what;
        std::vector<LegPoint> leg;
        bool allowStraight;
        bool found;
        int32_t angle;
        uint32_t covered;
    } cases[] = {
        {"second turn 30 m on is merged", {{20, 30, turn()}, {25, 10}, {0, 100}}, false, true, 45, 2},
        {"45 m is beyond the grouping", {{20, 45, turn()}, {25, 10}}, false, true, 20, 0},
        {"opposite signs stop the walk", {{15, 10, turn()}, {-15, 5}}, false, true, 15, 0},
        {"a sharp turn alone is a U-turn", {{150, 100, turn()}}, false, true, -180, 0},
        {"U-turn to the right", {{150, 100, turn(), route::RoutePoint::uTurnRightFlag}}, false, true, 180, 0},
        {"straight is dropped", {{2, 100, turn()}}, false, false, 2, 0},
        {"straight is kept when asked", {{2, 100, turn()}}, true, true, 2, 0},
        {"a sided turn right is at least 30",
            {{5, 100, Manoeuvre::sidedTurn(Manoeuvre::rightSide, 2, 5, OtherAngles::none)}}, false, true, 30, 0},
        {"a third junction stops the walk", {{20, 10, turn()}, {10, 10, turn()}, {10, 10, turn()}}, false, true, 30, 1},
        {"silent announces nothing", {{60, 10, Manoeuvre::silent()}}, true, false, 60, 0},
    };
    for (const auto& c : cases) {
        os::String name;
        int32_t angle = 0;
        uint32_t covered = 0;
        const os::RefPtr<Manoeuvre> m = route::analyseManoeuvre(legOf(c.leg), c.allowStraight, name, angle, covered);
        // The angle and the count are checked even where no manoeuvre comes back: the dropped
        // straight point still reports 2 and the silent one 60.
        EXPECT_EQ(bool(m), c.found) << c.what;
        EXPECT_EQ(angle, c.angle) << c.what;
        EXPECT_EQ(covered, c.covered) << c.what;
    }
}

// At -70 the turn is already beyond the 30 degrees a sided turn is raised to, so the angle needs
// no correction and the class is 3, the same as for -46.
TEST(RouteTypesTest, SidedTurnKeepsItsSideAndRank)
{
    os::String name;
    int32_t angle = 0;
    uint32_t covered = 0;
    const os::RefPtr<Manoeuvre> m = route::analyseManoeuvre(
        legOf({{-70, 100, Manoeuvre::sidedTurn(Manoeuvre::leftSide, 3, -70, 0x00FF1020u)}}), false, name, angle,
        covered);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Manoeuvre::sidedTurnKind);
    EXPECT_EQ(m->side(), uint32_t(Manoeuvre::leftSide));
    EXPECT_EQ(m->number(), 3u);
    EXPECT_EQ(m->sideRoads, 0x00FF1020u);
    EXPECT_EQ(m->turnClass, 3);
}

TEST(RouteTypesTest, CourseTrackerMeasuresTheLargestDeviation)
{
    {
        CourseTracker t(false, 100);
        EXPECT_TRUE(t.addPoint(routeTypesAt(0, 0)));
        // A single point gives no direction yet, so the angle is still 0.
        EXPECT_EQ(t.turnAngle(), 0.0f);
    }
    {
        // North, then east (90 right), then north-east: 90 stays.
        CourseTracker t(false, 1000);
        for (const gfx::Point& p : {routeTypesAt(0, 0), routeTypesAt(0, 50), routeTypesAt(50, 50),
                 routeTypesAt(100, 100)})
            t.addPoint(p);
        // The three headings are 0, 90 and 45 degrees; the result is the largest departure from
        // the first, not the latest.
        EXPECT_NEAR(t.turnAngle(), 90.0f, 0.5f);
    }
    {
        // Steps under 2 m count for the distance only.
        CourseTracker t(false, 1000);
        for (const gfx::Point& p : {routeTypesAt(0, 0), routeTypesAt(0, 50), routeTypesAt(1, 50)})
            t.addPoint(p);
        // The last step runs 1 m due east and would give 90 degrees if it took part, yet it still
        // brings the distance to 50 + 1 = 51.
        EXPECT_NEAR(t.turnAngle(), 0.0f, 0.5f);
        EXPECT_NEAR(t.travelled(), 51.0f, 0.2f);
    }
    {
        // The step that reaches the limit answers false.
        CourseTracker t(false, 30);
        EXPECT_TRUE(t.addPoint(routeTypesAt(0, 0)));
        EXPECT_TRUE(t.addPoint(routeTypesAt(0, 20)));
        // The second step brings the total to 40 m, past the limit of 30; after the first it was
        // 20.
        EXPECT_FALSE(t.addPoint(routeTypesAt(0, 40)));
    }
    {
        // Back to where the first segment started: a U-turn by its sign.
        for (const bool right : {true, false}) {
            // A full reversal could be read as 180 or -180, so the first constructor argument
            // settles the sign.
            CourseTracker t(right, 1000);
            // The segment before the junction sets the reference heading, here north, that later
            // steps are measured against.
            t.startSegment(routeTypesAt(0, 0), routeTypesAt(0, 30));
            t.addPoint(routeTypesAt(0, 30));
            t.addPoint(routeTypesAt(0, 0));
            EXPECT_NEAR(std::fabs(t.turnAngle()), 180.0f, 0.5f);
            EXPECT_EQ(t.turnAngle() > 0, right);
        }
    }
}

TEST(RouteTypesTest, CourseTrackerCountsALoopAcrossTheFirstSegmentWithin20m)
{
    // The road before the junction runs north; the road walked leaves at 22 degrees and then
    // swings back west-south-west across that first segment: within 20 m the crossing step
    // counts as going further out (-121 degrees); at three times the size it does not, and
    // the first direction (22 degrees) stays.
    const struct {
        float scale;
        float expected;
    } cases[] = {{1, -121}, {3, 21.8f}};
    for (const auto& c : cases) {
        CourseTracker t(false, 1000);
        // Scaling every point alike leaves the headings as they are, so only the distances can
        // make the two cases differ.
        auto at = [&](float east, float north) { return routeTypesAt(east * c.scale, north * c.scale); };
        t.startSegment(at(0, 0), at(0, 30));
        t.addPoint(at(0, 10));
        t.addPoint(at(2, 15));
        // This step goes 5 west and 3 south, a heading of about -121 degrees, and meets the first
        // segment at 13.8 north. The step before it went 2 east and 5 north, which is 21.8
        // degrees.
        t.addPoint(at(-3, 12));
        EXPECT_NEAR(t.turnAngle(), c.expected, 0.5f) << c.scale;
    }
}

// A difference beyond half a circle is corrected by one full turn: 10 - 350 = -340 becomes 20.
// Exactly 180 and -180 are both left alone, so a half turn keeps the sign of the subtraction.
TEST(RouteTypesTest, AngleDifferenceWrapsOnce)
{
    EXPECT_EQ(route::angleDifference(10, 350), 20.0f);
    EXPECT_EQ(route::angleDifference(350, 10), -20.0f);
    EXPECT_EQ(route::angleDifference(180, 0), 180.0f);
    EXPECT_EQ(route::angleDifference(-90, 90), -180.0f);
}

TEST(RouteTypesTest, RoadPointFormsSetKindHeadingAndGuidanceBit)
{
    // Road kind 5 goes into its own three bits of the flags and must not disturb the low byte,
    // which also holds 5 here. The heading of 200 is clamped as in setTurnAngle.
    const route::RoutePoint plain({1, 2, 3}, 7, u"Main", u"B12", route::RoutePoint::isRoadPointFlag | route::RoutePoint::flag24 | 0x05u, 5, 200,
        12.5f, 80.0f, 160);
    EXPECT_EQ(plain.turnAngle(), 180);
    EXPECT_EQ((plain.flags >> route::RoutePoint::roadKindShift) & 7, 5u);
    EXPECT_EQ(plain.flags & 0xFF, 0x05u);
    EXPECT_TRUE(plain.has(route::RoutePoint::isRoadPointFlag));
    EXPECT_TRUE(plain.has(route::RoutePoint::flag24));
    EXPECT_FALSE(plain.has(route::RoutePoint::keepExistingFlag));
    EXPECT_EQ(plain.attribute, 160u);
    EXPECT_EQ(plain.sectionLength, 12.5f);

    // The flags passed are 0, so keepExistingFlag can only come from the manoeuvre given to the
    // constructor.
    const route::RoutePoint guided({1, 2, 3}, 7, u"Main", u"", 0, 0, -500, 0, 0, 0, Manoeuvre::silent());
    EXPECT_TRUE(guided.has(route::RoutePoint::keepExistingFlag));
    EXPECT_EQ(guided.turnAngle(), -180);

    // The result is a changed copy. Outside the angle and nameChangesFlag its bits must equal
    // those of plain.
    const route::RoutePoint turned = plain.withHeading(-40, true);
    EXPECT_EQ(turned.turnAngle(), -40);
    EXPECT_TRUE(turned.has(route::RoutePoint::nameChangesFlag));
    EXPECT_EQ(turned.flags & ~(route::RoutePoint::turnAngleMask | route::RoutePoint::nameChangesFlag),
        plain.flags & ~route::RoutePoint::turnAngleMask);
}

TEST(RouteTypesTest, TargetsCarryTheirPolylineAndPlanValues)
{
    route::RoutePoint plain;
    std::vector<gfx::Point> line{{1, 2}};
    // A point without a plan empties the caller's vector as well as returning 0, so a reused
    // vector keeps no earlier line.
    EXPECT_EQ(plain.polyline(line), 0u);
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(plain.planByte(), 0);
    EXPECT_EQ(plain.planValue(), 65535);

    route::RoadPosition plan;
    plan.point = {10, 20, 30};
    plan.candidates = {{10, 20}, {11, 21}, {12, 22}};
    plan.name = os::String(u"Quay");
    // This value is wider than a byte on purpose: the target keeps only 0x81 of it, so
    // toRoadPosition gives back 0x81 and not 0x1281.
    plan.first = 0x1281;
    plan.second = 7;
    const route::RoutePointEx target(plan);
    EXPECT_EQ(target.position, plan.point);
    EXPECT_EQ(target.objectId, 0xFFFFFFFFu);
    // The angle is stored with 180 added, so a turn of 0 degrees appears as 180 in its field.
    EXPECT_EQ(target.flags, route::RoutePoint::isTargetFlag | (180u << route::RoutePoint::turnAngleShift));
    EXPECT_EQ(target.turnAngle(), 0);
    EXPECT_EQ(target.planByte(), 0x81) << "the low byte of the first value";
    EXPECT_EQ(target.planValue(), 7);
    // Route iterators hand out RoutePoint, so the call through the base type must still reach the
    // candidates of the target.
    const route::RoutePoint& asPoint = target;
    EXPECT_EQ(asPoint.polyline(line), 3u);
    EXPECT_EQ(line, plan.candidates);

    const route::RoutePointEx renamed(target, os::String(u"Pier"));
    EXPECT_EQ(renamed.name, os::String(u"Pier"));
    EXPECT_EQ(renamed.planValue(), 7);
    const route::RoadPosition back = renamed.toRoadPosition();
    EXPECT_EQ(back.point, plan.point);
    EXPECT_EQ(back.candidates, plan.candidates);
    EXPECT_EQ(back.name, os::String(u"Pier"));
    EXPECT_EQ(back.first, 0x81);
    EXPECT_EQ(back.second, 7);
    // A road point turns into a plan record with empty lists and the plain values.
    const route::RoadPosition fromPlain = plain.toRoadPosition();
    EXPECT_TRUE(fromPlain.candidates.empty());
    EXPECT_EQ(fromPlain.first, 0);
    EXPECT_EQ(fromPlain.second, 65535);
}
