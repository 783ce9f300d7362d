#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

// One road leaving a junction as measured for the manoeuvre: the turn angle from the
// arriving road, both roads' types and names, the points followed and the side rank
// (0 none; -1, -2, ... on the negative side and 1, 2, ... on the positive one, counted from
// the sharpest).
struct JunctionBranch {
    uint8_t route = 0;
    uint8_t straight = 0;
    float turnAngle = 0;
    uint16_t arrivingType = 0;
    uint16_t roadType = 0;
    os::String arrivingName;
    os::String name;
    std::vector<gfx::Point> points;
    int32_t sideRank = 0;
};

// The roads leaving one junction, sorted by turn angle for the classification.
class JunctionBranchList {
public:
    // Among the branches within 45 degrees the one nearest straight on becomes straight (rank
    // 0) when the next nearest (180 when none) turns at least 10 degrees more; answers
    // whether one did.
    bool markStraight();
    // From the last branch backwards, the branches turning to the positive side and not
    // straight get the ranks 1, 2, ... up to the first other one; answers how many.
    uint32_t rankPositiveSide();
    // The same from the first branch onwards for the negative side, ranks -1, -2, ....
    uint32_t rankNegativeSide();
    // The route changes road type while another branch keeps the arriving road's type.
    bool routeLeavesIncomingType() const;
    // The route's own branch, or null.
    const JunctionBranch* routeBranch() const;
    void sortByTurnAngle();

    std::vector<JunctionBranch> branches;
};

// The rank of a road type when the roads at a junction are compared (higher first).
uint32_t roadTypeRank(uint32_t type);

// The route branch keeps the arriving road's type and every other branch ranks lower.
bool routeKeepsMainRoad(const JunctionBranchList& list);

// What the classification of a junction gives: kind 0 and 1 name the side of the turn
// (negative and positive angles), 2 straight on; the rank tells which of several roads on
// that side, counted from the sharpest.
struct JunctionClass {
    uint8_t kind = 2;
    uint8_t rank = 0;
    float angle = 0;
};

// Classifies the measured branches of a junction with the route's turn angle; false
// without a route branch. Sorts the list and sets its straight flags and side ranks.
bool classifyBranches(JunctionBranchList& list, float routeAngle, JunctionClass& out);

// An angle brought into [-180, 180] degrees.
float normalisedAngle(float degrees);

// The output angle of roundabout exit i in degrees: x is its course against the entry's
// reference course in [-180, 180], previous the angle given to the exit before (180 before
// the first). Exits too near the previous one or behind the entry are moved apart.
float roundaboutExitAngle(float x, float previous, bool first, bool last, bool oneWayEntry, bool leadsBack);
