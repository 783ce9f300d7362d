/*
 * Decides how a turn at a junction is described and spaces the exit angles of roundabouts.
 * classifyBranches sorts the branches by angle, looks for a straight one and ranks both sides,
 * then derives the kind and rank from the route branch's place among them. That order matters:
 * ranking starts at the two ends of the sorted list and stops at the straight branch.
 */
#include "map/own/JunctionBranch.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float straightLimit = 45.0f;
constexpr float straightMargin = 10.0f;
constexpr float sharpTurn = 60.0f;
constexpr float rankLimit = 140.0f;

}

void JunctionBranchList::sortByTurnAngle()
{
    std::stable_sort(branches.begin(), branches.end(),
        [](const JunctionBranch& a, const JunctionBranch& b) { return a.turnAngle < b.turnAngle; });
}

bool JunctionBranchList::markStraight()
{
    JunctionBranch* best = nullptr;
    // Starting at 180 lets a lone candidate pass the margin test. With -5 and 20 the next
    // magnitude 20 reaches 5 + 10 and -5 becomes straight; with -5 and 8 neither does. Branches
    // beyond 45 degrees do not compete.
    float bestMagnitude = 180.0f;
    float nextMagnitude = 180.0f;
    for (JunctionBranch& b : branches) {
        const float m = std::fabs(b.turnAngle);
        if (m > straightLimit)
            continue;
        if (!best || m < bestMagnitude) {
            if (best)
                nextMagnitude = bestMagnitude;
            best = &b;
            bestMagnitude = m;
        } else if (m < nextMagnitude) {
            nextMagnitude = m;
        }
    }
    if (!best || nextMagnitude < bestMagnitude + straightMargin)
        return false;
    best->straight = 1;
    best->sideRank = 0;
    return true;
}

uint32_t JunctionBranchList::rankPositiveSide()
{
    uint32_t count = 0;
    // Needs the ascending order, in which the sharpest positive turn is last: of -90, 30 and 100,
    // 100 gets rank 1 and 30 rank 2.
    for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
        if (it->straight || it->turnAngle <= 0)
            break;
        it->sideRank = int32_t(++count);
    }
    return count;
}

uint32_t JunctionBranchList::rankNegativeSide()
{
    uint32_t count = 0;
    for (JunctionBranch& b : branches) {
        if (b.straight || b.turnAngle >= 0)
            break;
        b.sideRank = -int32_t(++count);
    }
    return count;
}

const JunctionBranch* JunctionBranchList::routeBranch() const
{
    for (const JunctionBranch& b : branches)
        if (b.route)
            return &b;
    return nullptr;
}

bool JunctionBranchList::routeLeavesIncomingType() const
{
    const JunctionBranch* route = routeBranch();
    if (!route || route->roadType == route->arrivingType)
        return false;
    for (const JunctionBranch& b : branches)
        if (!b.route && b.roadType == route->arrivingType)
            return true;
    return false;
}

// Types sharing a rank count as equals, and unlisted types rank lowest. In routeKeepsMainRoad an
// equal rank on another branch is already enough to answer false.
uint32_t roadTypeRank(uint32_t type)
{
    switch (type) {
    case 1: return 17;
    case 2: return 16;
    case 3: return 15;
    case 12: return 14;
    case 4: return 13;
    case 67: return 12;
    case 5: return 11;
    case 8:
    case 9:
    case 11: return 10;
    case 6: return 9;
    case 0: return 8;
    case 73: return 7;
    case 7: return 6;
    case 66: return 5;
    case 10: return 4;
    case 22: return 3;
    case 72: return 2;
    case 26:
    case 27: return 1;
    default: return 0;
    }
}

bool routeKeepsMainRoad(const JunctionBranchList& list)
{
    const JunctionBranch* route = list.routeBranch();
    if (!route || route->roadType != route->arrivingType)
        return false;
    const uint32_t rank = roadTypeRank(route->roadType);
    for (const JunctionBranch& b : list.branches)
        if (&b != route && roadTypeRank(b.roadType) >= rank)
            return false;
    return true;
}

bool classifyBranches(JunctionBranchList& list, float routeAngle, JunctionClass& out)
{
    out = JunctionClass();
    out.angle = routeAngle;
    if (list.branches.size() > 1)
        list.sortByTurnAngle();
    const bool straight = list.markStraight();
    const uint32_t negative = list.rankNegativeSide();
    const uint32_t positive = list.rankPositiveSide();
    const JunctionBranch* route = list.routeBranch();
    if (!route)
        return false;
    const bool namesDiffer = !(route->arrivingName == route->name);
    const bool sharp = std::fabs(routeAngle) > sharpTurn;
    const size_t n = list.branches.size();
    // Leaves kind 2 for a single road, unless it both changes name and turns by more than 60
    // degrees, and for a route staying on the main road without a sharp turn.
    if ((n == 1 && !(namesDiffer && sharp)) || (n > 1 && !sharp && routeKeepsMainRoad(list)))
        return true;
    // Two roads on the same side are told apart as left against right of each other: with -80 and
    // -30, a route along -30 gets kind 1 although its angle is negative.
    if (!straight && negative == 2 && positive == 0) {
        out.kind = route->sideRank == -1 ? 0 : 1;
        return true;
    }
    if (!straight && positive == 2 && negative == 0) {
        out.kind = route->sideRank == 1 ? 1 : 0;
        return true;
    }
    const int32_t r = route->sideRank;
    const bool beyondRanks = std::fabs(routeAngle) > rankLimit;
    if (r < 0) {
        out.kind = 0;
        // A rank is given only where several roads share the side and the turn is within 140
        // degrees; the second sharpest of three gets 2.
        out.rank = uint8_t(negative == 1 || beyondRanks ? 0 : -r);
    } else if (r > 0) {
        out.kind = 1;
        out.rank = uint8_t(positive == 1 || beyondRanks ? 0 : r);
    } else if (route->straight && list.routeLeavesIncomingType() && (positive > 0) != (negative > 0)) {
        // A straight route that leaves the arriving road's type gets the side opposite the other
        // roads, provided these lie on one side only.
        out.kind = positive > 0 ? 0 : 1;
    }
    return true;
}

float normalisedAngle(float degrees)
{
    while (degrees < -180.0f)
        degrees += 360.0f;
    while (degrees > 180.0f)
        degrees -= 360.0f;
    return degrees;
}

namespace {

// An integer angle into [0, 360].
int32_t wrapped(int32_t v)
{
    // Division truncates towards zero, so -90 gives 270 and 370 gives 10, while -360 comes out as
    // 360.
    return v >= 0 ? v - 360 * (v / 360) : v + 360 * (1 - v / 360);
}

}

float roundaboutExitAngle(float x, float previous, bool first, bool last, bool oneWayEntry, bool leadsBack)
{
    if (leadsBack)
        return 180.0f;
    // A previous angle of 180 counts as the full 360, not 0, so the first exit is measured from
    // the entry: x = 90 gives d = 360 - 270 = 90.
    const int32_t before = int32_t(previous);
    const int32_t p = before == 180 ? 360 : wrapped(int32_t(previous - 180.0f));
    const int32_t d = p - wrapped(int32_t(x - 180.0f));
    if (d < -180)
        return last && oneWayEntry ? 180.0f : -150.0f;
    // Exits under 16 degrees past the previous one are set 15 degrees after it: previous 90 and x
    // = 80 give d = 10 and the answer 75.
    if ((d >= 1 && d < 16) || (d >= 345 && d <= 360))
        return first && !oneWayEntry ? 180.0f : previous - 15.0f;
    return x;
}
