/*
 * Turns the connections that lanes lead to into one arrow mask per lane, plus the arrow the route
 * takes. Connections are stored once by key and lanes hold lists of keys, so a change to a
 * connection's arrow shows in every lane that lists it. The order is reset, then addConnection and
 * markOnRoute, then computeLanes, which rewrites angles and arrows in place and fills the lane
 * records. The approach points and the distance are kept beside this and do not affect the arrows.
 * lanePictureName turns a finished record into a file name.
 */
#include "nav/LaneModel.h"

#include "map/MapMetrics.h"
#include "map/route/RoutePoint.h"

#include <cmath>

namespace {

// One bit per arrow, so arrows combine by OR and fit in the low seven bits that the 0x7F masks
// keep.
constexpr uint8_t utl = 64, left = 32, keepLeft = 16, straight = 8, keepRight = 4, right = 2, utr = 1;

struct LaneWord {
    const char16_t* word;
    uint8_t bit;
};
// In picture-name order.
const LaneWord laneWords[] = {
    {u"utl", utl}, {u"left", left}, {u"kl", keepLeft}, {u"straight", straight}, {u"kr", keepRight},
    {u"right", right}, {u"utr", utr},
};

// The clamp comes before the cast because converting a float outside the int32_t range is
// undefined.
uint8_t arrowOfAngle(float angle)
{
    // Whole degrees, truncated; a heading that is not a number counts as straight.
    const int32_t degrees = std::isfinite(angle) ? int32_t(std::fmax(-180.0f, std::fmin(180.0f, angle))) : 0;
    return laneArrowOfTurnClass(route::turnClassOf(false, false, degrees));
}

}

uint8_t laneArrowOfTurnClass(int32_t turnClass)
{
    // Classes without a case, such as 7 and 8, end up as straight.
    switch (turnClass) {
    case 1:
        return keepLeft;
    case 2:
        return keepRight;
    case 3:
    case 5:
        return left;
    case 4:
    case 6:
        return right;
    case 9:
        return utr;
    case 10:
        return utl;
    default:
        return straight;
    }
}

void LaneModel::reset()
{
    m_laneCount = 0;
    m_totalDistance = 0;
    m_distance = 0;
    // Swapping with an empty vector also gives the memory back, which clear() need not do.
    std::vector<LaneApproachPoint>().swap(m_approach);
    m_connections.clear();
    for (uint32_t i = 0; i < maxLanes; ++i) {
        m_laneKeys[i].clear();
        m_lanes[i] = LaneRecord();
    }
}

void LaneModel::addConnection(uint32_t lane, uint32_t key, float angle)
{
    if (lane >= maxLanes)
        return;
    // The first angle given for a key stays; a later call, perhaps from another lane, just lists
    // the key there too.
    if (!m_connections.find(key)) {
        LaneConnection c;
        c.arrow = arrowOfAngle(angle);
        c.key = key;
        c.angle = angle;
        if (!m_connections.insert(key, c))
            return;
    }
    m_laneKeys[lane].push_back(key);
    // The count follows the highest lane: adding lane 5 first gives 6, with lanes 0 to 4 empty.
    m_laneCount = uint8_t(std::max<uint32_t>(m_laneCount, lane + 1));
}

void LaneModel::markOnRoute(uint32_t key)
{
    if (LaneConnection* c = m_connections.find(key))
        c->onRoute = 1;
}

void LaneModel::computeLanes(bool noRoute)
{
    // Straightening: the connection nearest to straight becomes straight when no other
    // lies within 10 degrees of it.
    LaneConnection* nearest = nullptr;
    float nearestMeasure = 180;
    float secondMeasure = 180;
    for (auto it = os::HashMap<uint32_t, LaneConnection>::Iterator(m_connections); LaneConnection* c = it.next();) {
        const float a = std::fabs(c->angle);
        // Written as a negation so that an angle that is not a number is skipped too.
        if (!(a <= 10))
            continue;
        if (a < nearestMeasure) {
            secondMeasure = nearestMeasure;
            nearestMeasure = a;
            nearest = c;
        } else if (a < secondMeasure) {
            secondMeasure = a;
        }
    }
    // With angles 4 and 60 just the 4 competes, 180 - 4 passes, and 60 becomes 56. With 3 and -4
    // the gap is 1 and both stay.
    if (nearest && secondMeasure - nearestMeasure >= 10) {
        const float reference = nearest->angle;
        for (auto it = os::HashMap<uint32_t, LaneConnection>::Iterator(m_connections); LaneConnection* c = it.next();) {
            if (c == nearest)
                continue;
            c->angle -= reference;
            c->arrow = arrowOfAngle(c->angle);
        }
        nearest->angle = 0;
        nearest->arrow = straight;
    }
    // A lane leading both ways resolves its keep arrows.
    for (uint32_t lane = 0; lane < m_laneCount; ++lane) {
        uint8_t mask = 0;
        for (uint32_t key : m_laneKeys[lane])
            if (const LaneConnection* c = m_connections.find(key))
                mask |= c->arrow;
        if (!(mask & (utl | left | keepLeft)) || !(mask & (keepRight | right | utr)))
            continue;
        for (uint32_t key : m_laneKeys[lane])
            if (LaneConnection* c = m_connections.find(key)) {
                // A keep arrow moves outward when straight is taken and becomes straight
                // otherwise: left with keepRight gives left and straight, while keepLeft, straight
                // and right give left, straight and right.
                if (c->arrow == keepLeft)
                    c->arrow = (mask & straight) ? left : straight;
                else if (c->arrow == keepRight)
                    c->arrow = (mask & straight) ? right : straight;
            }
    }
    // A separate pass, because resolving a later lane can change a connection that an earlier lane
    // shares.
    for (uint32_t lane = 0; lane < m_laneCount; ++lane) {
        LaneRecord& record = m_lanes[lane];
        record.arrows = 0;
        record.route = noRoute ? LaneRecord::noRouteBit : 0;
        for (uint32_t key : m_laneKeys[lane])
            if (const LaneConnection* c = m_connections.find(key)) {
                record.arrows |= c->arrow;
                // Assigned, not combined: with several connections on the route, the last listed
                // gives the arrow.
                if (c->onRoute)
                    record.route = uint8_t((record.route & LaneRecord::noRouteBit) | (c->arrow & 0x7F));
            }
    }
}

void LaneModel::setApproach(const std::vector<LaneApproachPoint>& points)
{
    m_approach = points;
    m_totalDistance = m_approach.empty() ? 0 : m_approach[0].distance;
    m_distance = m_totalDistance;
}

void LaneModel::updateDistance(const gfx::Point& position, const gfx::Point& point)
{
    for (size_t i = 1; i < m_approach.size(); ++i)
        if (m_approach[i].x == point.x && m_approach[i].y == point.y) {
            // A point stored with 120 metres and a position 35 metres from it give 155.
            m_distance = m_approach[i].distance +
                MapMetrics::distanceMetres({m_approach[i].x, m_approach[i].y}, position);
            return;
        }
    m_distance = 0;
}

os::String lanePictureName(const LaneRecord& lane, bool withRouteArrow)
{
    os::String name(u"mb_lanes_");
    for (const LaneWord& w : laneWords)
        if (lane.arrows & w.bit)
            name.append(os::String(w.word));
    const uint8_t routeArrow = lane.route & 0x7F;
    if (lane.route & LaneRecord::noRouteBit) {
        name.append(os::String(u"_noroute.png"));
        return name;
    }
    if (!withRouteArrow || routeArrow == 0) {
        name.append(os::String(u".png"));
        return name;
    }
    name.append(os::String(u"_our"));
    // True for a single bit: 8 & 7 is 0, but 40 & 39 is 32, which leaves the name at "_our"
    // without a word.
    if ((routeArrow & (routeArrow - 1)) == 0)
        for (const LaneWord& w : laneWords)
            if (routeArrow == w.bit)
                name.append(os::String(w.word));
    name.append(os::String(u".png"));
    return name;
}
