/*
 * Works out where each lane at a junction leads and whether the result is worth showing.
 * computeLanes fetches the record of the entry element and lets followRampLanes try ramp
 * junctions; otherwise followLanes runs for each lane and recurses through the connectors. Both
 * enter targets in the shared lane model and collect the links they pass in connectors. Then the
 * route's road is marked, the model computes its lanes, and isTrivialLaneSet may discard them.
 */
#include "nav/JunctionLanes.h"

#include "nav/LaneModel.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Connectors are followed this far at most (metres); longer ones end the lane there.
constexpr uint32_t connectorReach = 51;
// Junctions followed behind one another at most, so that zero-length connectors that
// lead back to each other end.
constexpr uint32_t maxJunctionDepth = 16;
// These are the arrow bits for U-turn right, right and keep right; the mask below holds their left
// counterparts.
constexpr uint8_t rightSideArrows = 1 | 2 | 4;
constexpr uint8_t leftSideArrows = 16 | 32 | 64;

enum class TurnSide { left, straight, right };

// Exactly 45 degrees to either side still counts as straight.
TurnSide sideOf(float angle)
{
    if (angle < -45)
        return TurnSide::left;
    if (angle > 45)
        return TurnSide::right;
    return TurnSide::straight;
}

int32_t highestBit(uint8_t bits) { return bits == 0 ? -1 : 7 - int32_t(std::countl_zero(bits)); }

bool contains(const std::vector<uint32_t>& list, uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// True for an entry that is a ramp itself and for one that leads onto a ramp.
bool JunctionLanes::isRampJunction() const
{
    if (kind == rampKind)
        return true;
    for (const LaneConnectionRecord& c : connections)
        if (c.targetKind == rampKind)
            return true;
    return false;
}

// The side of a is judged on the turn summed so far: two bends of -40 are each straight, but their
// sum of -80 is a left turn and refuses a following right. Straight combines with either side, and
// 120 + 120 fails the limit.
bool combineTurnAngles(float& t, float a)
{
    const TurnSide st = sideOf(t);
    const TurnSide sa = sideOf(a);
    if ((st == TurnSide::left && sa == TurnSide::right) || (st == TurnSide::right && sa == TurnSide::left))
        return false;
    t += a;
    return !(t < -225 || t > 225);
}

uint8_t mapLaneSet(uint8_t s, uint32_t entryCount, uint32_t targetCount, uint8_t entryLanes, uint8_t targetLanes)
{
    if (entryCount == targetCount)
        return s;
    // The highest connected lanes are lined up and the set moves with them: with entry lanes 0110
    // and target lanes 0011, lane set 0100 becomes 0010.
    if (std::popcount(entryLanes) == std::popcount(targetLanes)) {
        const uint32_t v = s & entryLanes;
        const int32_t he = highestBit(entryLanes);
        const int32_t ht = highestBit(targetLanes);
        return uint8_t(he > ht ? v >> (he - ht) : v << (ht - he));
    }
    if (entryCount == 0)
        return 0;
    // For 2 lanes into 3 the ratio is 1.5: lane 0 covers 0 and 1, lane 1 covers 1 and 2, so the
    // middle target is reached from both.
    const float r = float(targetCount) / float(entryCount);
    uint32_t out = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        if (!(s & (1u << i)))
            continue;
        for (uint32_t j = uint32_t(std::floor(float(i) * r)); float(j) < float(i) * r + r && j < 8; ++j)
            out |= 1u << j;
    }
    return uint8_t(out & targetLanes);
}

// Reads the arrows and route of the model, so the model must have computed its lanes before this
// call.
bool isTrivialLaneSet(const JunctionLanes& junction, const LaneModel& model)
{
    const uint32_t n = model.laneCount();
    if (n < 2)
        return true;
    // The outer lane on the side of the turns that leave the road.
    const uint32_t single = junction.leftHandTraffic ? n - 1 : 0;
    const uint32_t outer = junction.leftHandTraffic ? 0 : n - 1;
    const uint8_t sideArrows = junction.leftHandTraffic ? leftSideArrows : rightSideArrows;
    const uint8_t one = model.lane(single).arrows;
    if (std::popcount(one) != 1)
        return false;
    for (uint32_t i = 1; i + 1 < n; ++i)
        if (model.lane(i).arrows != one)
            return false;
    // With right-hand traffic and straight (8) on the other lanes, an outer lane of straight and
    // right (10) differs by 2 and is trivial unless the route turns right there. An outer lane
    // with right alone differs by 10, which includes the straight bit, and is worth showing.
    const uint8_t differ = model.lane(outer).arrows ^ one;
    if (differ == 0)
        return true;
    return (differ & ~sideArrows) == 0 && (differ & model.lane(outer).route & 0x7F) == 0;
}

// False means that nothing was followed from here: the reach or depth was used up, no connection
// takes the lane set, or the turns cannot be combined. The caller one level up then ends the lane
// at the connector itself.
bool LaneFollower::followLanes(uint32_t lane, const JunctionLanes& junction, uint8_t laneSet, uint32_t distance,
    float angle, std::vector<uint32_t>& connectors, uint32_t depth)
{
    if (distance >= connectorReach || depth >= maxJunctionDepth)
        return false;
    bool followed = false;
    for (const LaneConnectionRecord& c : junction.connections) {
        if (!(c.entryLanes & laneSet))
            continue;
        float t = c.angle;
        if (!combineTurnAngles(t, angle))
            continue;
        // Set before going deeper, because a lane that ends at this target has been followed too.
        followed = true;
        const JunctionLanes next = m_source.junctionAt(c.target);
        if (next.valid) {
            const uint8_t nextSet = mapLaneSet(laneSet, junction.laneCount, next.laneCount, c.entryLanes, c.targetLanes);
            // Links of 30 m and 25 m make 55, beyond the reach, so the lane ends at the target of
            // the second. A target joins connectors only when the lane went on behind it.
            if (followLanes(lane, next, nextSet, distance + c.length, t, connectors, depth + 1)) {
                connectors.push_back(c.target);
                continue;
            }
        }
        m_model.addConnection(lane, c.target, t);
    }
    return followed;
}

bool LaneFollower::followRampLanes(const JunctionLanes& junction, const std::vector<uint32_t>& routeElements,
    uint32_t visitedCount, std::vector<uint32_t>& connectors)
{
    // An entry that is no ramp gets no lanes here. With a single connection true is returned and
    // the model stays as it is; otherwise false sends computeLanes on to followLanes.
    if (junction.kind != JunctionLanes::rampKind)
        return junction.connections.size() == 1;
    JunctionLanes current = junction;
    int32_t reference = -1;
    // Walks from ramp to ramp along the route and stops at the first junction where the road taken
    // is no ramp or is not known. The lanes of that last junction are the ones entered.
    for (uint32_t depth = 0;; ++depth) {
        int32_t taken = -1;
        reference = -1;
        if (current.connections.size() < 2) {
            if (!current.connections.empty())
                taken = reference = 0;
        } else {
            // Looks no further along the route than the elements already passed and one more, so a
            // road that the route uses later is not taken for the present turn.
            const size_t limit = std::min(routeElements.size(), size_t(visitedCount) + connectors.size() + 1);
            for (size_t k = 0; k < limit && taken < 0; ++k)
                for (size_t i = 0; i < current.connections.size(); ++i)
                    if (current.connections[i].target == routeElements[k]) {
                        taken = int32_t(i);
                        break;
                    }
            for (size_t i = 0; i < current.connections.size(); ++i)
                if (current.connections[i].targetKind == JunctionLanes::rampKind) {
                    reference = int32_t(i);
                    break;
                }
        }
        if (taken < 0 || current.connections[size_t(taken)].targetKind != JunctionLanes::rampKind
            || depth >= maxJunctionDepth)
            break;
        const uint32_t target = current.connections[size_t(taken)].target;
        connectors.push_back(target);
        current = m_source.junctionAt(target);
        // The links passed so far stay in connectors, but no lanes are entered.
        if (!current.valid)
            return true;
    }
    m_model.setLaneCount(current.laneCount);
    const float referenceAngle = reference >= 0 ? current.connections[size_t(reference)].angle : 0;
    for (size_t i = 0; i < current.connections.size(); ++i) {
        const LaneConnectionRecord& c = current.connections[i];
        // Without a ramp to measure by, each road keeps its own angle.
        float angle = c.angle;
        // Directions are drawn relative to the ramp, which becomes straight ahead. With the ramp
        // at -10, a road at -30 goes to -90 and one at 5 to 90.
        if (reference >= 0)
            angle = int32_t(i) == reference ? 0.0f : (c.angle < referenceAngle ? -90.0f : 90.0f);
        // A lane set has 8 bits, so lanes past the eighth have no connections.
        for (uint32_t lane = 0; lane < current.laneCount && lane < 8; ++lane)
            if (c.entryLanes & (1u << lane))
                m_model.addConnection(lane, c.target, angle);
    }
    return true;
}

bool LaneFollower::computeLanes(uint32_t entryElement, const std::vector<uint32_t>& routeElements,
    const std::vector<uint32_t>& visited, bool routeActive, std::vector<uint32_t>& connectors)
{
    m_model.reset();
    connectors.clear();
    const JunctionLanes junction = m_source.junctionAt(entryElement);
    if (!junction.valid)
        return false;
    const bool ramp
        = junction.isRampJunction() && followRampLanes(junction, routeElements, uint32_t(visited.size()), connectors);
    if (!ramp) {
        m_model.setLaneCount(junction.laneCount);
        for (uint32_t lane = 0; lane < junction.laneCount && lane < 8; ++lane) {
            // One lane that leads nowhere discards the whole junction, including the lanes already
            // entered.
            if (!followLanes(lane, junction, uint8_t(1u << lane), 0, 0, connectors)) {
                m_model.reset();
                connectors.clear();
                return false;
            }
        }
        // Several lanes can pass the same connector, so duplicates are removed. Sorting leaves the
        // list in element order, not in driving order.
        std::sort(connectors.begin(), connectors.end());
        connectors.erase(std::unique(connectors.begin(), connectors.end()), connectors.end());
    }
    // The route's first element beyond the junction is the road it takes.
    const size_t limit = std::min(routeElements.size(), visited.size() + connectors.size() + 1);
    for (size_t k = 0; k < limit; ++k) {
        const uint32_t element = routeElements[k];
        if (contains(visited, element) || contains(connectors, element))
            continue;
        m_model.markOnRoute(element);
        break;
    }
    m_model.computeLanes(!routeActive);
    // Connectors stay filled here, unlike after a lane that could not be followed.
    if (isTrivialLaneSet(junction, m_model)) {
        m_model.reset();
        return false;
    }
    return true;
}
