/*
 * Describes one junction of a route from the two directed links that meet there, for use by
 * guidance. The describe method reads both links, sets the road names and flags, looks at the
 * other links of the node, then hands over to a roundabout walk when the route enters a ring and
 * to a branch classification in all other cases. Both paths measure headings by feeding link
 * points to a course tracker, and both return the route's angle plus a list of other roads'
 * angles, which are packed into four bytes at the end. Nothing is cached between calls: the link
 * graph reference is the only state, and it must outlive the analyser.
 */
#include "map/layered/JunctionAnalyser.h"

#include "map/MapMetrics.h"
#include "map/layered/DirectedMapLayer.h"
#include "map/route/RoutePoint.h"
#include "os/core/OwnedPtr.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace layered {

RouteLinkSource::~RouteLinkSource() = default;

namespace {

constexpr uint32_t roundaboutType = 12;
constexpr float sharpBranch = 140.0f;
constexpr float arrivalMetres = 10.0f;
constexpr float connectorMetres = 20.0f;

bool isMajorType(uint32_t type) { return type == 8 || type == 9 || type == 11; }
bool isLongMeasuredType(uint32_t type) { return isMajorType(type) || type == 1 || type == 4; }

// Keeps a heading within [0, 360) when it starts there: 200 becomes 20 and 90 becomes 270.
float turnedAround(float heading)
{
    return heading >= 180.0f ? heading - 180.0f : heading + 180.0f;
}

uint8_t speedOfClass(uint32_t speedClass)
{
    static constexpr uint8_t table[8] = {5, 20, 40, 60, 80, 90, 110, 140};
    // A class outside the table falls back to the slowest speed. The caller here masks the class
    // to three bits, so 3 gives 60 and the fallback is only a guard.
    return speedClass < 8 ? table[speedClass] : 5;
}

// An integer angle into [0, 360).
int32_t wrappedDegrees(int32_t v)
{
    // The remainder keeps the sign of the dividend in C++, so a negative angle needs one more full
    // turn: -330 stays -330 and then becomes 30.
    v %= 360;
    return v < 0 ? v + 360 : v;
}

}  // namespace

// The heading is that of the straight line from the first point to the last one taken, not an
// average over the bends. Points are taken until the tracker refuses one or the link ends. The
// result counts only when ok is set, which needs a walker, a first point and an end that differs
// from the start; a closed loop walked in full therefore fails.
float JunctionAnalyser::headingOver(uint32_t key, float metres, bool keepOrder, float& travelled, bool& ok)
{
    ok = false;
    travelled = 0;
    os::OwnedPtr<LinkPointWalker> walker(m_graph.walkLink(key, keepOrder));
    if (!walker)
        return 0;
    route::CourseTracker tracker(m_graph.layerFlag() != 0, metres);
    const gfx::Point* first = walker->nextPoint();
    if (!first)
        return 0;
    const gfx::Point start = *first;
    gfx::Point reached = start;
    tracker.addPoint(start);
    while (const gfx::Point* p = walker->nextPoint()) {
        // Stored before the tracker is asked, so the point at which the limit is met still serves
        // as the end of the measured line.
        reached = *p;
        if (!tracker.addPoint(*p))
            break;
    }
    travelled = tracker.travelled();
    ok = !(reached == start);
    return route::CourseTracker::bearing(start, reached);
}

// The heading is written only on success, so a caller that ignores the result keeps the value it
// passed in.
bool JunctionAnalyser::linkHeading(uint32_t key, float& heading, bool reverse)
{
    LinkRecord r;
    if (!m_graph.linkRecord(key, &r))
        return false;
    float travelled = 0;
    bool ok = false;
    const float h = headingOver(key, isLongMeasuredType(r.lineType()) ? 100.0f : 50.0f, true, travelled, ok);
    if (!ok)
        return false;
    heading = reverse ? turnedAround(h) : h;
    return true;
}

bool JunctionAnalyser::longHeading(uint32_t key, float& heading)
{
    LinkRecord r;
    if (!m_graph.linkRecord(key, &r))
        return false;
    const float limit = isLongMeasuredType(r.lineType()) ? 160.0f : 80.0f;
    float travelled = 0;
    bool ok = false;
    // Unlike linkHeading, this may write the heading even when it then answers false for a link
    // that is too short, so pass a temporary if the old value matters.
    heading = headingOver(key, limit, true, travelled, ok);
    return ok && travelled >= limit;
}

namespace {

// Feeds a walker's points to the tracker; false once the tracker's limit is reached.
bool feedWalker(LinkPointWalker& walker, route::CourseTracker& tracker)
{
    while (const gfx::Point* p = walker.nextPoint())
        if (!tracker.addPoint(*p))
            return false;
    return true;
}

}  // namespace

// Seeds a tracker with the arrival direction and then feeds it the branch, so the angle is the
// turn relative to the arrival. False means that a link could not be read or the arrival has no
// direction; the angle is then left untouched.
bool JunctionAnalyser::measureBranch(uint32_t incoming, uint32_t branch, float& angle, bool leaving)
{
    LinkRecord in;
    LinkRecord out;
    if (!m_graph.linkRecord(incoming, &in) || !m_graph.linkRecord(branch, &out))
        return false;
    // The arrival: the incoming link's last 10 m, walked back from the junction.
    os::OwnedPtr<LinkPointWalker> back(m_graph.walkLink(incoming, false));
    const gfx::Point* junction = back->nextPoint();
    if (!junction)
        return false;
    const gfx::Point at = *junction;
    gfx::Point behind = at;
    float walked = 0;
    gfx::Point previous = at;
    while (const gfx::Point* p = back->nextPoint()) {
        walked += MapMetrics::distanceMetres(previous, *p);
        previous = *p;
        behind = *p;
        // Whole shape segments are taken, so the arrival point may lie well beyond 10 m: with
        // points 4 m and 30 m back, the one at 30 m is used. A link shorter than 10 m gives its
        // farthest point.
        if (walked >= arrivalMetres)
            break;
    }
    if (behind == at)
        return false;

    const uint32_t inType = in.lineType();
    const uint32_t outType = out.lineType();
    // The distance depends on both roads. From a major road only types 1 and 4 are measured over
    // 100 m, so 8 into 9 uses 40 m while 8 into 1 uses 100 m. From any other road a major branch
    // is measured over 100 m too.
    const bool far = isMajorType(inType) ? (outType == 1 || outType == 4) : isLongMeasuredType(outType);
    route::CourseTracker tracker(m_graph.layerFlag() != 0, far ? 100.0f : 40.0f);
    tracker.startSegment(behind, at);
    os::OwnedPtr<LinkPointWalker> walker(m_graph.walkLink(branch, leaving));
    // A branch walked back from the junction ends where its road began: nothing continues it.
    if (feedWalker(*walker, tracker) && leaving) {
        // Reached only when the branch ran out of points before the tracker's limit. One following
        // link may complete the measurement, provided it has the same line type and name;
        // otherwise the angle rests on the branch alone.
        os::OwnedPtr<LinkPointWalker> beyond(walker->continueAlong());
        if (beyond && beyond->lineType() == walker->lineType() && beyond->name() == walker->name())
            feedWalker(*beyond, tracker);
    }
    angle = tracker.turnAngle();
    return true;
}

bool JunctionAnalyser::isShortConnector(uint32_t key)
{
    std::vector<gfx::Point> points;
    // Requiring exactly two points comes first because the distance test below indexes both of
    // them.
    if (m_graph.linkShape(key, nullptr, &points, true) != 2)
        return false;
    if (MapMetrics::distanceMetres(points[0], points[1]) > connectorMetres)
        return false;
    LinkRecord r;
    if (!m_graph.linkRecord(key, &r))
        return false;
    std::vector<LinkRecord> outgoing;
    std::vector<LinkRecord> incoming;
    m_graph.nodeLinks(r.endNode, outgoing, incoming, LinkRecord::none);
    outgoing.insert(outgoing.end(), incoming.begin(), incoming.end());
    uint32_t lineType = LinkRecord::none;
    std::vector<os::String> roads;
    for (const LinkRecord& other : outgoing) {
        // The lowest key bit tells the two directions of one road apart, so keys 10 and 11 both
        // shift to 5. This drops the connector itself in either direction.
        if ((other.key >> 1) == (key >> 1))
            continue;
        if (lineType == LinkRecord::none)
            lineType = other.lineType();
        else if (other.lineType() != lineType)
            return false;
        os::String name;
        uint32_t type = 0;
        gfx::MapPoint position;
        m_graph.describeLink(other.key, true, type, position, &name, nullptr, nullptr);
        if (std::find(roads.begin(), roads.end(), name) == roads.end())
            roads.push_back(name);
    }
    // A far node with no other links also passes, since no line type can differ and the name list
    // stays empty.
    return roads.size() <= 2;
}

// Gathers two separate sets: the branch list that decides side and rank, and the angles reported
// as other roads. A link can be in one and not in the other. If the route's own turn cannot be
// measured, info keeps its former side and rank.
bool JunctionAnalyser::classifyTurn(uint32_t junction, uint32_t incoming, uint32_t outgoing, JunctionInfo& info,
    std::vector<float>& angles, float& routeAngle)
{
    LinkRecord in;
    LinkRecord out;
    if (!m_graph.linkRecord(incoming, &in) || !m_graph.linkRecord(outgoing, &out))
        return false;
    gfx::MapPoint position;
    uint32_t type = 0;
    os::String inName;
    os::String outName;
    m_graph.describeLink(incoming, false, type, position, &inName, nullptr, nullptr);
    m_graph.describeLink(outgoing, true, type, position, &outName, nullptr, nullptr);

    JunctionBranchList list;
    const auto branchOf = [&](const LinkRecord& r, float angle, bool chosen) {
        JunctionBranch b;
        b.route = chosen ? 1 : 0;
        b.turnAngle = angle;
        b.arrivingType = uint16_t(in.lineType());
        b.roadType = uint16_t(r.lineType());
        b.arrivingName = inName;
        uint32_t t = 0;
        gfx::MapPoint p;
        m_graph.describeLink(r.key, true, t, p, &b.name, nullptr, nullptr);
        return b;
    };
    if (!measureBranch(incoming, outgoing, routeAngle))
        return false;
    // The route's branch goes in first and is the only one marked as chosen.
    list.branches.push_back(branchOf(out, routeAngle, true));

    gfx::Point here;
    m_graph.nodePosition(junction, here);
    std::vector<LinkRecord> leaving;
    std::vector<LinkRecord> entering;
    m_graph.nodeLinks(junction, leaving, entering, outgoing);
    for (const LinkRecord& r : leaving) {
        if (r.key == outgoing || r.key == incoming)
            continue;
        float angle = 0;
        if (!measureBranch(incoming, r.key, angle))
            continue;
        // A short connector is kept out of the reported angles only; it may still enter the branch
        // list below and influence the classification.
        if (!isShortConnector(r.key))
            angles.push_back(std::round(angle));
        gfx::Point far;
        m_graph.nodePosition(r.endNode, far);
        // Branches turning back by more than 140 degrees to either side, or whose far node has the
        // junction's own position, do not compete with the route. Their angle may already have
        // been reported above.
        if (std::fabs(angle) > sharpBranch || far == here)
            continue;
        list.branches.push_back(branchOf(r, angle, false));
    }
    for (const LinkRecord& r : entering) {
        // Links that enter the junction cannot be driven into from here, so they add an angle but
        // never a branch. The false argument walks them back from the junction.
        if (r.key == incoming)
            continue;
        float angle = 0;
        if (measureBranch(incoming, r.key, angle, false) && !isShortConnector(r.key))
            angles.push_back(std::round(angle));
    }

    JunctionClass result;
    const bool classified = classifyBranches(list, routeAngle, result);
    info.side = result.kind;
    info.rank = result.rank;
    return classified;
}

// Works in four stages: walk the ring collecting exits, find the heading of the entry, follow the
// route to the exit it takes, then number the exits and give each an angle relative to the entry.
// The exit number and route angle are set only when the route's exit is met in the last stage.
bool JunctionAnalyser::analyseRoundabout(uint32_t incoming, uint32_t outgoing, RouteLinkSource* route,
    JunctionInfo& info, std::vector<float>& angles, float& routeAngle)
{
    LinkRecord entry;
    LinkRecord in;
    if (!m_graph.linkRecord(outgoing, &entry) || !m_graph.linkRecord(incoming, &in))
        return false;
    gfx::Point startPosition;
    if (!m_graph.nodePosition(entry.startNode, startPosition))
        return false;

    // Walk the ring: the exits in order of discovery, the start node's last.
    std::vector<LinkRecord> exits;
    std::set<uint32_t> passed;
    LinkRecord ring = entry;
    LinkRecord links[LayerLinkGraph::maxLinks];
    for (uint32_t step = 0; step < maxRingNodes; ++step) {
        const uint32_t node = ring.endNode;
        // Coming back to a node already visited ends the walk without failing, and the exits found
        // so far are used.
        if (!passed.insert(node).second)
            break;
        const uint32_t count = std::min(m_graph.linksOfNode(node, links), m_graph.linkCapacity());
        uint32_t onward = LinkRecord::none;
        uint32_t ringLinks = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (links[i].lineType() == roundaboutType) {
                onward = i;
                ++ringLinks;
            } else {
                exits.push_back(links[i]);
            }
        }
        gfx::Point p;
        m_graph.nodePosition(node, p);
        // Tested after the node's links are collected, so that the exits at the start node are
        // included as the last ones.
        if (p == startPosition)
            break;
        // The ring must continue in exactly one way. With none the walk cannot go on, and with two
        // it would have to guess.
        if (ringLinks != 1)
            return false;
        ring = links[onward];
    }

    // The entry heading: the entry road's way out reversed, measured far.
    gfx::Point entryFar;
    m_graph.nodePosition(in.startNode, entryFar);
    // Points into the exit list and is later compared by address, so the list must not grow or be
    // reordered from here on.
    const LinkRecord* twin = nullptr;
    for (const LinkRecord& e : exits) {
        gfx::Point far;
        m_graph.nodePosition(e.endNode, far);
        if (far == entryFar)
            twin = &e;
    }
    float entryHeading = 0;
    if (twin) {
        float h = 0;
        if (longHeading(twin->key, h)) {
            entryHeading = turnedAround(h);
        } else {
            float he = 0;
            float hx = 0;
            linkHeading(incoming, he, false);
            linkHeading(twin->key, hx, false);
            // Chooses the reversal that lies within 180 degrees of he, so the average does not
            // flip across north. With he 2 and hx 178 it gives -2 and an average of 0, where 358
            // would have averaged to 180.
            const float turned = hx - he > 0 ? hx - 180.0f : hx + 180.0f;
            entryHeading = (he + turned) / 2;
        }
    } else if (!linkHeading(incoming, entryHeading, false)) {
        return false;
    }

    // The route's exit: its first link after the entry that is not a ring link.
    uint32_t routeExit = LinkRecord::none;
    if (route) {
        uint32_t key = outgoing;
        // The step bound ends the search even if the route source keeps answering with ring links.
        for (uint32_t step = 0; step < maxRingNodes; ++step) {
            uint32_t next = 0;
            if (!route->linkAfter(key, next))
                break;
            LinkRecord r;
            if (!m_graph.linkRecord(next, &r))
                break;
            if (r.lineType() != roundaboutType) {
                routeExit = next;
                break;
            }
            key = next;
        }
    }

    const auto isEntry = [&](const LinkRecord& e) { return &e == twin || e.key == (incoming ^ 1); };
    // Finds the last exit that is not the entry road, because only that one may be given 180
    // below. If there is none, the value stays past the end and matches no index.
    size_t lastCounted = exits.size();
    for (size_t i = exits.size(); i-- > 0;)
        if (!isEntry(exits[i])) {
            lastCounted = i;
            break;
        }
    uint32_t counter = 1;
    float previous = 180.0f;
    for (size_t i = 0; i < exits.size(); ++i) {
        const LinkRecord& e = exits[i];
        if (isEntry(e)) {
            // Leaving by the entry road is a turn back, so it gets 180 degrees and the next free
            // number: after three counted exits it is 4. The entry road itself does not advance
            // the counter.
            if (e.key == routeExit) {
                routeAngle = 180.0f;
                info.exitNumber = uint8_t(counter);
            }
            continue;
        }
        float heading = 0;
        if (!linkHeading(e.key, heading, false))
            continue;
        float angle = angleDifference(heading, entryHeading);
        // Moves the previous angle to a scale that falls from 360 to 0 along the ring, where the
        // entry's 180 counts as 360. A previous angle of 90 gives 270, and -90 gives 90.
        const int32_t p = int32_t(previous) == 180 ? 360 : wrappedDegrees(int32_t(previous - 180.0f));
        const int32_t q = wrappedDegrees(int32_t(angle - 180.0f));
        const bool last = i == lastCounted;
        // Keeps angles falling in exit order. An exit level with the entry, or one that has passed
        // it, becomes 180 if last and -150 otherwise. One less than 16 degrees after its
        // predecessor is set 15 further on: after 90, an exit at 80 becomes 75. A first exit at
        // -170 has a difference of 350 and becomes 165.
        if (q == 0 || p - q < -180)
            angle = last ? 180.0f : -150.0f;
        else if ((p - q >= 1 && p - q < 16) || (p - q >= 345 && p - q <= 360))
            angle = previous - 15.0f;
        if (e.key == routeExit) {
            info.exitNumber = uint8_t(counter);
            routeAngle = angle;
        } else {
            angles.push_back(angle);
        }
        previous = angle;
        ++counter;
    }
    // The counter starts at 1, so zero means that the route's exit was not met among the numbered
    // exits.
    return info.exitNumber != 0;
}

bool JunctionAnalyser::describe(uint32_t incoming, uint32_t outgoing, RouteLinkSource* route, JunctionInfo& out)
{
    out = JunctionInfo();
    uint32_t outType = 0;
    uint32_t inType = 0;
    gfx::MapPoint outPoint;
    gfx::MapPoint inPoint;
    os::String outName;
    os::String outSecond;
    os::String inName;
    LinkRecord outRecord;
    LinkRecord inRecord;
    const bool hasOut = m_graph.describeLink(outgoing, true, outType, outPoint, &outName, &outSecond, &outRecord);
    const bool hasIn = m_graph.describeLink(incoming, false, inType, inPoint, &inName, nullptr, &inRecord);
    // With neither link readable the caller gets a default JunctionInfo. With only one readable,
    // the fields that compare both roads stay zero and the method ends before any turn is
    // measured.
    if (!hasOut && !hasIn)
        return true;

    out.entersRoundabout = hasIn && hasOut && inType != roundaboutType && outType == roundaboutType;
    out.leavesRoundabout = hasIn && hasOut && inType == roundaboutType && outType != roundaboutType;
    out.withinRoundabout = hasIn && hasOut && inType == roundaboutType && outType == roundaboutType;
    out.majorRoad = hasOut && isMajorType(outType);
    out.type67 = hasOut && outType == 67;
    out.point = hasOut ? outPoint : inPoint;
    out.name = outName;
    out.secondText = outSecond;
    out.nameChanges = hasIn && hasOut && !(inName == outName);
    if (!hasOut || !hasIn)
        return true;

    const uint32_t junction = outRecord.startNode;
    gfx::Point backPosition;
    gfx::Point outFar;
    m_graph.nodePosition(inRecord.startNode, backPosition);
    m_graph.nodePosition(outRecord.endNode, outFar);
    std::vector<LinkRecord> leaving;
    std::vector<LinkRecord> entering;
    m_graph.nodeLinks(junction, leaving, entering, outgoing);
    for (const LinkRecord& r : leaving) {
        if (r.key == incoming)
            continue;
        gfx::Point far;
        m_graph.nodePosition(r.endNode, far);
        // Links are matched by the position of their far node, not by key. When several links lead
        // to the place the route goes next, the last one supplies the link id, speed and
        // attribute.
        if (far == outFar) {
            out.linkId = r.key;
            // The low three bits hold the speed class and the next three the attribute: 29 gives
            // class 5, which is 90, and attribute 3.
            out.speed = speedOfClass(r.attribute1 & 7);
            out.attribute = uint8_t((r.attribute1 >> 3) & 7);
        } else if (!(far == backPosition)) {
            out.otherRoads = 1;
        }
    }

    std::vector<float> angles;
    float routeAngle = 0;
    if (out.entersRoundabout) {
        analyseRoundabout(incoming, outgoing, route, out, angles, routeAngle);
        // Side and rank have no meaning on entering a ring, where the exit number and angles
        // describe the manoeuvre, so they are put back to neutral values.
        out.side = JunctionInfo::straight;
        out.rank = 0;
    } else {
        out.classified = classifyTurn(junction, incoming, outgoing, out, angles, routeAngle);
    }
    // The conversion cuts towards zero, so -44.7 is kept as -44.
    out.turnAngle = int32_t(routeAngle);
    route::OtherAngles packed;
    for (float a : angles)
        packed.add(a);
    for (uint32_t i = 0; i < 4; ++i)
        out.otherAngles[i] = route::OtherAngles::slot(packed.packed(), i);
    return true;
}

}  // namespace layered
