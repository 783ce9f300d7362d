/*
 * Turns links of the road graph into the items of a RoutePart: plain points along a link, and
 * turns, junctions and roundabout items where two links meet. A part is filled from the finish
 * back to the start, so points run from a link's target to its source and a roundabout's exit is
 * appended before its entry. The roundabout code depends on that order: m_roundaboutExits is set
 * at the exit, raised inside the ring and used up at the entry. Turn angles come from comparing
 * courses measured over the first metres of the polylines, and nearby roads are found by walking
 * the road elements around the junction point.
 */
#include "map/MapMetrics.h"
#include "map/RoadElementVisitor.h"
#include "map/RoadGraphTypes.h"
#include "map/own/JunctionBranch.h"
#include "map/own/Qm2Map.h"
#include "map/own/RoadGeometry.h"
#include "map/own/RoutePart.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Decoding tables of both attribute dictionaries, the geometry and the names.
constexpr uint32_t assemblySections = 15;
constexpr uint32_t roundaboutType = 12;
constexpr uint32_t type67 = 67;
// Degrees to either side of straight on. A side road turning off by 150 can still enter the angle
// list, but is not offered as a branch.
constexpr float branchLimit = 140.0f;
// A branch this short that only joins one named road again is no road of its own.
constexpr float continuationMetres = 20.0f;
constexpr double degreesPerRadian = 57.29577951308232;

bool isMajor(uint32_t type) { return type == 8 || type == 9 || type == 11; }
bool isLongMeasured(uint32_t type) { return type == 1 || type == 4 || isMajor(type); }

// The course from a to b in degrees clockwise from north, x scaled by the latitude.
float courseBetween(const gfx::Point& a, const gfx::Point& b)
{
    // The sum is taken in 64 bits because two large y values could overflow 32. Dividing by 32768
    // turns the fixed-point cosine into a plain factor.
    const double c = MapMetrics::cosLatitude(int32_t((int64_t(a.y) + b.y) / 2)) / 32768.0;
    const double dx = (double(b.x) - a.x) * c;
    const double dy = double(b.y) - a.y;
    // Coinciding points have no course; the 0 returned for them looks the same as due north.
    if (dx == 0 && dy == 0)
        return 0;
    // With dx as the first argument the angle starts at north and grows clockwise: dx = 1, dy = 0
    // gives 90, and dx = -1, dy = 0 gives -90.
    return float(std::atan2(dx, dy) * degreesPerRadian);
}

// The course over the first metres of a polyline: towards the first point at least that
// far away, or the last one.
float courseOver(const std::vector<gfx::Point>& points, float metres)
{
    if (points.size() < 2)
        return 0;
    float followed = 0;
    // The result is the straight line from the first point to the one reached, so bends in between
    // do not count. With segments of 30 and 40 m and metres = 50, it is the course from point 0 to
    // point 2, 70 m along.
    for (size_t i = 1; i < points.size(); ++i) {
        followed += MapMetrics::distanceMetres(points[i - 1], points[i]);
        if (followed >= metres)
            return courseBetween(points[0], points[i]);
    }
    return courseBetween(points[0], points.back());
}

float polylineMetres(const std::vector<gfx::Point>& points)
{
    float metres = 0;
    for (size_t i = 1; i < points.size(); ++i)
        metres += MapMetrics::distanceMetres(points[i - 1], points[i]);
    return metres;
}

// The points a course over the first metres of a polyline follows.
std::vector<gfx::Point> followedPoints(const std::vector<gfx::Point>& points, float metres)
{
    float followed = 0;
    // Cuts at a whole point and does not interpolate, so the result may be longer than metres. It
    // stops at the same point as courseOver, which therefore gives the same course for the cut
    // polyline as for the full one.
    for (size_t i = 1; i < points.size(); ++i) {
        followed += MapMetrics::distanceMetres(points[i - 1], points[i]);
        if (followed >= metres)
            return std::vector<gfx::Point>(points.begin(), points.begin() + long(i) + 1);
    }
    return points;
}

}

// Reads a link, its road type and the position of one of its ends. The start position comes with
// the node header; the far end has to be looked up through the target node. On false, out may be
// partly filled, so callers must go by the return value.
bool Qm2Map::roadElementInfo(uint32_t linkIndex, bool atStart, RoadElementInfo& out, bool withNames)
{
    out = RoadElementInfo();
    RoadNodeHeader3D header;
    if (!readLinkByIndex3D(linkIndex, &out.link, &header))
        return false;
    RoadGeometry geometry;
    // No point buffer is passed, because only the fields of the record are needed.
    if (readRoadGeometry(out.link.geometry, geometry, nullptr, 0, true) < 0)
        return false;
    out.type = geometry.type;
    if (atStart) {
        out.x = header.x;
        out.y = header.y;
        out.z = header.z;
    } else {
        gfx::Point p;
        roadNodePoint(out.link.target, p);
        out.x = p.x;
        out.y = p.y;
        // The shift brings the node elevation to the scale used for out.z: an elevation of 3
        // becomes 1536.
        out.z = int32_t(nodeElevation(out.link.target)) << 9;
    }
    if (withNames) {
        // A name that cannot be read fails the whole call, while the result of addressText is
        // ignored.
        if (!nameText(geometry.nameRef, out.name, language()))
            return false;
        addressText(geometry.extra, out.extra, false);
    }
    return true;
}

namespace {

// The points of a link from its source to its target, with its geometry record.
bool linkPolyline(Qm2Map& map, const RoadLink& link, RoadGeometry& geometry, std::vector<gfx::Point>& points)
{
    // The buffer must hold the largest geometry of the map, since the point count is known only
    // after reading; it is cut to that count below.
    points.assign(std::max(map.largestGeometryPoints(), 1u), gfx::Point{});
    const int32_t n = map.readRoadGeometry(link.geometry, geometry, points.data(), uint32_t(points.size()), false);
    if (n < 0)
        return false;
    points.resize(size_t(n));
    // Without the direction flag the link runs against the stored order of the points, so they are
    // turned round to begin at the source.
    if (!link.direction())
        std::reverse(points.begin(), points.end());
    return true;
}

// Unpacks the attribute bits: the lowest three are the speed class, the next three the road class.
// Attributes of 0x2B give speed class 3 and road class 5. The top bit of the cost is masked off,
// leaving 31 bits.
RouteItemRoad itemRoad(const RoadLink& link, uint32_t linkIndex, const os::String& name, const os::String& extra,
    bool trafficSide)
{
    RouteItemRoad road;
    road.speedClass = link.attributes & 7;
    road.roadClass = (link.attributes >> 3) & 7;
    road.link = linkIndex;
    road.name = name;
    road.extra = extra;
    road.trafficSide = trafficSide;
    road.cost = link.cost & 0x7FFFFFFF;
    return road;
}

}

// Appends the shape points of one link, beginning at its target. The two flags decide whether the
// end points are included, so that a junction point supplied by another item need not appear
// twice.
bool Qm2Map::appendRoadElement(uint32_t linkIndex, RoutePart& part, bool keepFinishEnd, bool keepStartEnd)
{
    // With the secondary graph nothing is appended, yet the call succeeds so that the caller can
    // go on.
    if (usesSecondaryGraph())
        return true;
    RoadLink link;
    if (!loadSections(assemblySections) || !readLinkByIndex(linkIndex, &link, nullptr))
        return false;
    std::vector<RoadElement::Point3D> points(std::max(largestGeometryPoints(), 1u));
    RoadGeometry geometry;
    const int32_t n = readRoadGeometry3D(link.geometry, geometry, points.data(), uint32_t(points.size()));
    if (n <= 0)
        return false;
    points.resize(size_t(n));
    // From the target end back to the source end.
    if (link.direction())
        std::reverse(points.begin(), points.end());
    os::String name;
    os::String extra;
    if (!nameText(geometry.nameRef, name, language()))
        return false;
    addressText(geometry.extra, extra, false);
    const bool major = isMajor(geometry.type);
    RouteItemRoad road = itemRoad(link, linkIndex, name, extra, trafficSide());
    for (size_t i = 0; i < points.size(); ++i) {
        // Index 0 is the target end here, because the points were put in that order above. With
        // both flags false, a link of four points adds its two middle ones and a link of two
        // points adds none.
        if ((i == 0 && !keepFinishEnd) || (i + 1 == points.size() && !keepStartEnd))
            continue;
        road.x = points[i].x;
        road.y = points[i].y;
        road.z = points[i].z;
        // Points on a ring are appended as roundabout points, which take neither the major nor the
        // type 67 flag.
        const bool added = geometry.type == roundaboutType ? part.addRoundaboutPoint(road)
                                                           : part.addPointItem(road, major, geometry.type == type67);
        if (!added)
            return false;
    }
    return true;
}

// Appends a given list of points from last to first, the same finish-to-start order as
// appendRoadElement. The points may come from several geometries; names and type flags follow the
// geometry of the point being added. An empty list succeeds and adds nothing.
bool Qm2Map::appendPartialLink(const os::Vector<PartialLinkPoint>& points, uint32_t linkIndex, RoutePart& part,
    uint32_t cost)
{
    uint32_t lastGeometry = 0xFFFFFFFF;
    const PartialLinkPoint* previous = nullptr;
    RouteItemRoad road;
    road.speedClass = 5;
    road.roadClass = 0;
    road.link = linkIndex;
    road.trafficSide = trafficSide();
    road.cost = cost;
    bool major = false;
    bool own67 = false;
    // The index is tested before it is lowered, so the unsigned counter stops after element 0 and
    // does not wrap round.
    for (uint32_t k = points.size(); k-- > 0;) {
        const PartialLinkPoint& p = points[k];
        // Equal neighbours are dropped before their geometry is looked at. If the geometry changes
        // at a repeated point, the new name therefore starts at the next different point.
        if (previous && previous->x == p.x && previous->y == p.y && previous->z == p.z)
            continue;
        previous = &p;
        // The record and its texts are read again only when the geometry changes, not for each
        // point.
        if (p.geometry != lastGeometry) {
            lastGeometry = p.geometry;
            RoadGeometry geometry;
            if (readRoadGeometry(p.geometry, geometry, nullptr, 0, true) < 0 ||
                !nameText(geometry.nameRef, road.name, language()))
                return false;
            addressText(geometry.extra, road.extra, false);
            major = isMajor(geometry.type);
            own67 = geometry.type == type67;
        }
        road.x = p.x;
        road.y = p.y;
        road.z = p.z;
        if (!part.addPointItem(road, major, own67))
            return false;
    }
    return true;
}

// The course of a link near its source or, with reverse, near its target. In both cases the result
// is meant in the direction of travel from source to target.
bool Qm2Map::roadBearing(const RoadLink& link, float& degrees, bool reverse)
{
    RoadGeometry geometry;
    std::vector<gfx::Point> points;
    if (!linkPolyline(*this, link, geometry, points) || points.size() < 2)
        return false;
    if (reverse)
        std::reverse(points.begin(), points.end());
    degrees = courseOver(points, isLongMeasured(geometry.type) ? 100.0f : 50.0f);
    // The course was measured from the target looking back, so it is turned by half a circle: 90
    // becomes -90 and -30 becomes 150. Choosing by sign keeps the result within -180 to 180.
    if (reverse)
        degrees = degrees > 0 ? degrees - 180.0f : degrees + 180.0f;
    return true;
}

// Collects the first metres of a link and, if it is too short, one more point of the road it runs
// into. True means that such a point was added; false is also the normal result for a link that
// was long enough, so callers have to look at the points as well.
bool Qm2Map::followBranch(const RoadLink& link, float metres, std::vector<gfx::Point>& points, RoadGeometry& geometry)
{
    points.clear();
    if (!linkPolyline(*this, link, geometry, points) || points.size() < 2)
        return false;
    if (polylineMetres(points) >= metres) {
        points = followedPoints(points, metres);
        return false;
    }
    // The road ended first: on through its end node when only one way leads on.
    std::vector<RoadLink> links(std::max(maxNodeLinks(), 1u));
    const int32_t n = readNodeLinks(link.target, nullptr, links.data());
    // Two links at the end node are allowed because one of them may be the way back along the same
    // geometry, which is left out of the count below. Exactly one way must then remain.
    if (n < 1 || n > 2)
        return false;
    const RoadLink* on = nullptr;
    uint32_t ways = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (links[i].target == link.source && links[i].geometry == link.geometry)
            continue;
        ++ways;
        on = &links[i];
    }
    if (ways != 1)
        return false;
    RoadGeometry next;
    std::vector<gfx::Point> more;
    // The next link must have the same type and name reference, otherwise its course would say
    // nothing about this road.
    if (!linkPolyline(*this, *on, next, more) || more.size() < 2 || next.type != geometry.type ||
        next.nameRef != geometry.nameRef)
        return false;
    // The first point of the next link is the shared node and is already in the list, so the
    // second one is added. The total may still fall short of metres.
    points.push_back(more[1]);
    return true;
}

// A bearing over a longer stretch than roadBearing uses: 160 or 80 m in place of 100 or 50. It
// fails if the road is shorter and does not continue, and roundaboutExit then falls back to
// roadBearing.
bool Qm2Map::farRoadBearing(const RoadLink& link, float& degrees)
{
    RoadGeometry geometry;
    if (readRoadGeometry(link.geometry, geometry, nullptr, 0, true) < 0)
        return false;
    const float limit = isLongMeasured(geometry.type) ? 160.0f : 80.0f;
    std::vector<gfx::Point> points;
    const bool continued = followBranch(link, limit, points, geometry);
    // A road of 60 m with a limit of 80 passes only if followBranch could extend it.
    if (points.size() < 2 || (!continued && polylineMetres(points) < limit))
        return false;
    degrees = courseOver(points, limit);
    return true;
}

// Finds the opposite carriageway of a one-way road and returns the course midway between the two.
// For an entry, links holds the exits found on the ring; for an exit, it holds the ring links
// passed. Without a partner it returns false and leaves degrees unchanged.
bool Qm2Map::carriagewayBearing(const std::vector<RoadLink>& links, const RoadLink& road, float& degrees, bool entry)
{
    RoadLink partner;
    bool found = false;
    if (entry) {
        // The exit that runs back to where the entry comes from.
        for (auto it = links.rbegin(); it != links.rend() && !found; ++it)
            if (it->target == road.source) {
                partner = *it;
                found = true;
            }
    } else {
        // The carriageway from the exit's far end into the ring node after the exit.
        const RoadLink* ring = nullptr;
        for (const RoadLink& l : links)
            if (!ring && l.source == road.source)
                ring = &l;
        if (ring) {
            std::vector<RoadLink> far(std::max(maxNodeLinks(), 1u));
            const int32_t n = readNodeLinks(road.target, nullptr, far.data());
            for (int32_t i = 0; i < n && !found; ++i)
                if (far[i].target == ring->target) {
                    partner = far[i];
                    found = true;
                }
        }
    }
    float b1 = 0;
    float b2 = 0;
    if (!found || !roadBearing(road, b1, false) || !roadBearing(partner, b2, false))
        return false;
    // The partner runs the opposite way, so its course is turned round before averaging. With b1 =
    // -10 and b2 = 150 the difference is 160, the partner turns to -30 and the result is -20.
    const float turned = b2 - b1 > 0 ? b2 - 180.0f : b2 + 180.0f;
    degrees = (b1 + turned) / 2;
    return true;
}

// Works out the angles of the exits of a roundabout as seen from the entry road. The exit the
// route takes is reported in angle and the others go to exits. The route's exit item must already
// be in the part, and angle keeps the caller's value if no exit lies at that point.
bool Qm2Map::roundaboutExit(uint32_t entrySource, uint32_t entryJunction, RoutePart& part, float& angle,
    BranchAngleList& exits)
{
    std::vector<RoadLink> links(std::max(maxNodeLinks(), 1u));
    // The calls share one buffer, so a pointer into links is valid only until the next call; links
    // needed for longer are copied.
    auto linksOf = [&](uint32_t node) {
        const int32_t n = readNodeLinks(node, nullptr, links.data());
        return n > 0 ? uint32_t(n) : 0u;
    };
    // Round the ring from the entry junction, collecting the exits in the order met.
    std::vector<RoadLink> passed;
    std::vector<RoadLink> found;
    uint32_t current = entryJunction;
    for (uint32_t steps = 0;; ++steps) {
        // Stops the walk on a ring that never closes: it cannot need more steps than there are
        // nodes.
        if (steps > roadNodeCount())
            return false;
        const uint32_t n = linksOf(current);
        const RoadLink* ring = nullptr;
        bool closed = false;
        const size_t exitsBefore = found.size();
        for (uint32_t i = 0; i < n; ++i) {
            RoadGeometry geometry;
            if (readRoadGeometry(links[i].geometry, geometry, nullptr, 0, true) < 0)
                continue;
            if (geometry.type != roundaboutType) {
                found.push_back(links[i]);
                continue;
            }
            // Two ring links leaving one node give no single way round, so the walk gives up.
            if (ring)
                return false;
            ring = &links[i];
            for (const RoadLink& p : passed)
                closed = closed || p.target == links[i].target;
            if (closed) {
                // The exits met at this node before the closing link were counted already.
                found.resize(exitsBefore);
                break;
            }
            passed.push_back(links[i]);
        }
        if (!ring)
            return false;
        if (closed)
            break;
        current = passed.back().target;
        // The usual end of the walk. On a ring A to B to C to A entered at A, passed ends up with
        // the targets B, C and A.
        if (current == entryJunction)
            break;
    }
    // The entry road and the course on which the route arrives at the junction.
    const RoadLink* entry = nullptr;
    const uint32_t n = linksOf(entrySource);
    for (uint32_t i = 0; i < n && !entry; ++i)
        if (links[i].target == entryJunction)
            entry = &links[i];
    if (!entry)
        return false;
    const RoadLink entryLink = *entry;
    RoadGeometry entryGeometry;
    if (readRoadGeometry(entryLink.geometry, entryGeometry, nullptr, 0, true) < 0)
        return false;
    const bool oneWayEntry = entryGeometry.oneWay != 0;
    // A one-way entry is one carriageway of a road: its course is the road's, between both.
    float reference = 0;
    // A two-way entry is measured at its junction end; a one-way entry without a partner is
    // measured from its source.
    if (!(oneWayEntry && carriagewayBearing(found, entryLink, reference, true)) &&
        !roadBearing(entryLink, reference, !oneWayEntry))
        return false;
    gfx::Point exitPoint;
    // The part is filled from the finish, so the latest exit item belongs to the roundabout whose
    // entry is now being added.
    if (!part.latestItemOfKind(RoutePart::roundaboutExitKind, exitPoint.x, exitPoint.y))
        return false;
    float previous = 180.0f;
    for (size_t i = 0; i < found.size(); ++i) {
        const RoadLink& e = found[i];
        RoadGeometry geometry;
        if (readRoadGeometry(e.geometry, geometry, nullptr, 0, true) < 0)
            continue;
        float course = 0;
        // For a one-way exit the measures are tried in order: midway between both carriageways,
        // then the long stretch, then the short one.
        const bool measured = geometry.oneWay
            ? carriagewayBearing(passed, e, course, false) || farRoadBearing(e, course) || roadBearing(e, course, false)
            : roadBearing(e, course, false);
        if (!measured)
            continue;
        const bool leadsBack = e.source == entryJunction && e.target == entrySource;
        const float x = roundaboutExitAngle(normalisedAngle(course - reference), previous, i == 0,
            i + 1 == found.size(), oneWayEntry, leadsBack);
        gfx::Point source;
        roadNodePoint(e.source, source);
        // Exits are matched to the route by position, as the item holds a point and no link index.
        if (source == exitPoint)
            angle = x;
        else
            exits.push_back({int32_t(x), e.index});
        previous = x;
    }
    return true;
}

namespace {

// The links of every road geometry that starts or ends at a junction point: the forward
// link where it starts; where it ends, the backward link, or the forward one of a one-way
// road, so that roads arriving one way count as well.
class JunctionRoadsVisitor : public RoadElementVisitor {
public:
    explicit JunctionRoadsVisitor(const gfx::Point& junction)
        : m_junction(junction)
    {
    }
    bool acceptRect(const gfx::Rect& rect) override { return gfx::Rect::contains(rect, m_junction); }
    uint32_t visitOptions() override { return 0; }
    // A road that both starts and ends at the junction adds two links but one geometry, so the two
    // lists cannot be read in parallel.
    void visit(const RoadGeometry& geometry, const gfx::Point* points) override
    {
        // An empty geometry has no last point to look at.
        if (geometry.pointCount == 0)
            return;
        const bool starts = points[0] == m_junction;
        const bool ends = points[geometry.pointCount - 1] == m_junction;
        if (starts)
            links.push_back(geometry.forwardLink);
        if (ends)
            links.push_back(geometry.oneWay ? geometry.forwardLink : geometry.backwardLink);
        if (starts || ends)
            geometries.push_back(geometry);
    }

    std::vector<uint32_t> links;
    std::vector<RoadGeometry> geometries;

private:
    gfx::Point m_junction;
};

}

// Recognises a short stub that merely leads into another road: two points, at most 20 m, and at
// its far end one or two further records that share a single name reference. The caller keeps such
// stubs out of the angle list.
bool Qm2Map::isNameContinuation(const RoadLink& link, const std::vector<gfx::Point>& followed)
{
    if (followed.size() != 2 || MapMetrics::distanceMetres(followed[0], followed[1]) > continuationMetres)
        return false;
    JunctionRoadsVisitor visitor(followed[1]);
    walkRoadElements(&visitor, 0);
    uint32_t name = 0xFFFFFFFF;
    std::vector<uint32_t> records;
    for (const RoadGeometry& g : visitor.geometries) {
        // The stub itself also touches the far point and must not count as a road found there.
        if (g.forwardLink == link.index || g.backwardLink == link.index)
            continue;
        if (records.empty())
            name = g.nameRef;
        else if (g.nameRef != name)
            return false;
        // Records are told apart by their offset, so one that is visited twice counts once.
        if (std::find(records.begin(), records.end(), g.offset) == records.end())
            records.push_back(g.offset);
    }
    // A stub that leads nowhere continues nothing.
    return !records.empty() && records.size() <= 2;
}

namespace {

// What the manoeuvre at one junction found out before its item is appended.
struct Manoeuvre {
    Qm2Map::RoadElementInfo in;
    Qm2Map::RoadElementInfo out;
    bool haveIn = false;
    bool haveOut = false;
    uint32_t node = 0xFFFFFFFF;
    std::vector<RoadLink> links;
    // Positions in links of the link the route takes and of the way back along the arriving road;
    // -1 while not found.
    int32_t outgoing = -1;
    int32_t reverse = -1;
    bool otherRoadLeaves = false;
    uint32_t otherLinks = 0;
};

}

// Measures the roads at the junction against the arriving course and returns the turn angle of the
// route, or 0 if its link was not measured. Departing roads within the branch limit go to list for
// classification; side roads, including those that only arrive, go to angles.
float Qm2Map::collectJunctionBranches(const RoadLink& incoming, const os::String& arrivingName,
    const std::vector<RoadLink>& links, int32_t outgoingAt, int32_t reverseAt, JunctionBranchList& list,
    BranchAngleList& angles)
{
    Qm2Map& map = *this;
    const uint32_t node = incoming.target;
    RoadGeometry arriving;
    std::vector<gfx::Point> back;
    float arrivingCourse = 0;
    if (linkPolyline(map, incoming, arriving, back) && back.size() >= 2) {
        std::reverse(back.begin(), back.end());
        // The course of the arriving road at the junction, looking along the way it came.
        arrivingCourse = normalisedAngle(courseOver(back, 10.0f) + 180.0f);
    }
    float routeAngle = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        const RoadLink& link = links[i];
        if (int32_t(i) == reverseAt || (link.cost & RoadLink::forbidden))
            continue;
        // A road that only arrives here is measured from the junction outwards: it joins the
        // angle list, but is no branch to take.
        const bool arrivingHere = link.source != node;
        RoadGeometry geometry;
        if (map.readRoadGeometry(link.geometry, geometry, nullptr, 0, true) < 0)
            continue;
        // When arriving on a major road, only types 1 and 4 are measured over 100 m; otherwise
        // major types are too. A type 9 road is thus measured over 40 m when coming from type 8,
        // but over 100 m when coming from type 1.
        const float limit = isMajor(arriving.type) ? (geometry.type == 1 || geometry.type == 4 ? 100.0f : 40.0f)
                                                   : (isLongMeasured(geometry.type) ? 100.0f : 40.0f);
        std::vector<gfx::Point> points;
        if (arrivingHere) {
            if (!linkPolyline(map, link, geometry, points))
                continue;
            std::reverse(points.begin(), points.end());
            points = followedPoints(points, limit);
        } else {
            // The return value is not needed, since the points collected are used whether or not
            // the road was extended.
            map.followBranch(link, limit, points, geometry);
        }
        if (points.size() < 2)
            continue;
        JunctionBranch branch;
        branch.route = int32_t(i) == outgoingAt ? 1 : 0;
        branch.turnAngle = normalisedAngle(courseOver(points, limit) - arrivingCourse);
        branch.arrivingType = arriving.type;
        branch.roadType = geometry.type;
        branch.arrivingName = arrivingName;
        map.nameText(geometry.nameRef, branch.name, map.language());
        branch.points = points;
        if (branch.route)
            routeAngle = branch.turnAngle;
        else if (!map.isNameContinuation(link, branch.points))
            angles.push_back({int32_t(branch.turnAngle), link.index});
        // The route's own branch is kept whatever its angle, so a sharp turn of 170 degrees still
        // reaches the classification.
        if (branch.route || (!arrivingHere && std::fabs(branch.turnAngle) <= branchLimit))
            list.branches.push_back(branch);
    }
    return routeAngle;
}

bool Qm2Map::classifyJunction(const RoadLink& incoming, const RoadLink& outgoing, const os::String& arrivingName,
    const std::vector<RoadLink>& links, int32_t outgoingAt, int32_t reverseAt, JunctionClass& out,
    BranchAngleList& angles)
{
    out = JunctionClass();
    // A link that starts and ends at the same node is not classified. The result has been reset by
    // then, because junctionManoeuvre reads its angle even after a failure.
    if (incoming.source == incoming.target || outgoing.source == outgoing.target)
        return false;
    JunctionBranchList list;
    const float routeAngle = collectJunctionBranches(incoming, arrivingName, links, outgoingAt, reverseAt, list, angles);
    return classifyBranches(list, routeAngle, out);
}

// Appends the one item that describes passing from incoming to outgoing. Either link may be
// absent, as at the ends of a route; with neither there is nothing to add and the call succeeds.
bool Qm2Map::junctionManoeuvre(uint32_t incoming, uint32_t outgoing, RoutePart& part, const TrafficOptions& options)
{
    if (!loadSections(assemblySections))
        return false;
    Manoeuvre m;
    m.haveOut = outgoing != 0xFFFFFFFF && roadElementInfo(outgoing, true, m.out, true);
    m.haveIn = incoming <= 0xFFFFFFFDu && roadElementInfo(incoming, false, m.in, true);
    if (!m.haveIn && !m.haveOut)
        return true;
    // Type 0 stands for a missing link. A route that begins directly on a ring therefore counts as
    // entering it.
    const uint32_t tb = m.haveOut ? m.out.type : 0;
    const uint32_t ta = m.haveIn ? m.in.type : 0;
    const bool entering = ta != roundaboutType && tb == roundaboutType;
    const bool leaving = ta == roundaboutType && tb != roundaboutType;
    const bool inside = ta == roundaboutType && tb == roundaboutType;
    const bool major = isMajor(tb);
    const bool own67 = tb == type67;

    // The roads at the junction point.
    const uint32_t node = m.haveOut ? m.out.link.source : m.in.link.target;
    m.node = node;
    gfx::Point junction{m.haveOut ? m.out.x : m.in.x, m.haveOut ? m.out.y : m.in.y};
    roadNodePoint(node, junction);
    JunctionRoadsVisitor visitor(junction);
    walkRoadElements(&visitor, 0);
    const uint32_t mask = restrictionMask(options);
    RouteItemRoad road;
    road.link = 0xFFFFFFFF;
    for (uint32_t index : visitor.links) {
        RoadLink link;
        if (!readLinkByIndex(index, &link, nullptr))
            continue;
        link.index = index;
        // The restriction is marked on this local copy, which makes collectJunctionBranches pass
        // over the link.
        if (link.attributes & mask)
            link.cost |= RoadLink::forbidden;
        const int32_t i = int32_t(m.links.size());
        if (link.source == node) {
            // The geometry is compared as well as the target, because two different roads can join
            // the same pair of nodes.
            if (m.haveOut && link.target == m.out.link.target && link.geometry == m.out.link.geometry) {
                m.outgoing = i;
                road = itemRoad(link, link.index, os::String(), os::String(), trafficSide());
            } else if (m.haveIn && link.target == m.in.link.source) {
                m.reverse = i;
            } else {
                m.otherRoadLeaves = true;
            }
        }
        // Roads that only arrive here are counted too, though they do not set otherRoadLeaves.
        if (i != m.outgoing && i != m.reverse)
            ++m.otherLinks;
        m.links.push_back(link);
    }
    if (m.outgoing < 0) {
        // The classes of the arriving road's way back, else of the arriving link itself.
        const RoadLink* classes = m.reverse >= 0 ? &m.links[size_t(m.reverse)] : m.haveIn ? &m.in.link : nullptr;
        road = classes ? itemRoad(*classes, 0xFFFFFFFF, os::String(), os::String(), trafficSide()) : RouteItemRoad();
        road.link = 0xFFFFFFFF;
        road.cost = 0;
        road.trafficSide = trafficSide();
    }
    road.x = m.haveOut ? m.out.x : m.in.x;
    road.y = m.haveOut ? m.out.y : m.in.y;
    road.z = m.haveOut ? m.out.z : m.in.z;
    if (m.haveOut) {
        road.name = m.out.name;
        road.extra = m.out.extra;
    }

    BranchAngleList angles;
    if (entering) {
        // The exits passed inside were counted while the assembly came back to the entry.
        float exitAngle = 0;
        // Without an arriving link there is no course to measure from, so the angle stays 0 and
        // the exit list empty.
        if (m.haveIn)
            roundaboutExit(m.in.link.source, m.in.link.target, part, exitAngle, angles);
        const bool added = part.addRoundaboutEntry(road, int32_t(exitAngle), m_roundaboutExits, angles);
        // Cleared so that the count does not carry over into another roundabout of the route.
        m_roundaboutExits = 0;
        return added;
    }
    if (leaving) {
        // The route's own exit is the first one counted, as it is met first on the way back. Two
        // more exits inside the ring raise the count to 3, so the entry announces the third exit.
        m_roundaboutExits = 1;
        return part.addRoundaboutExit(road);
    }
    if (inside) {
        // A node counts once, however many roads leave it, and a road that merely feeds into the
        // ring does not count.
        if (m.otherLinks > 0 && m.otherRoadLeaves)
            ++m_roundaboutExits;
        return part.addRoundaboutPoint(road);
    }
    JunctionClass result;
    const bool classified = m.haveIn && m.haveOut &&
        classifyJunction(m.in.link, m.out.link, m.in.name, m.links, m.outgoing, m.reverse, result, angles);
    if (classified)
        return part.addTurnItem(road, result.kind, result.rank, int32_t(result.angle), major, own67, angles);
    // Not classified as a turn, but other roads meet here, so the point is still recorded as a
    // junction with the angles collected.
    if (m.otherLinks > 0)
        return part.addJunctionItem(road, int32_t(result.angle), major, own67, angles);
    return part.addPointItem(road, major, own67);
}
