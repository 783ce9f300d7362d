#pragma once

#include "gfx/geometry/MapPoint.h"
#include "map/layered/LayerLinkGraph.h"
#include "map/own/JunctionBranch.h"
#include "map/route/CourseTracker.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

namespace layered {

// The route's links as the guidance walks them: the link that follows a link on the route.
class RouteLinkSource {
public:
    virtual ~RouteLinkSource();
    // False when the route ends with key.
    virtual bool linkAfter(uint32_t key, uint32_t& next) = 0;
};

// What guidance keeps of one junction of a layered route: where it is, the roads' names,
// the turn and its side and rank, the roundabout exit and the other roads' directions.
struct JunctionInfo {
    enum Side : uint8_t { left = 0, right = 1, straight = 2 };

    gfx::MapPoint point;
    uint32_t linkId = LinkRecord::none;
    os::String name;
    os::String secondText;
    int32_t turnAngle = 0;
    // Four bytes: halved directions in [0, 360), 255 unused.
    uint8_t otherAngles[4] = {255, 255, 255, 255};
    uint8_t majorRoad = 0;
    uint8_t type67 = 0;
    uint8_t entersRoundabout = 0;
    uint8_t withinRoundabout = 0;
    uint8_t leavesRoundabout = 0;
    uint8_t classified = 0;
    uint8_t otherRoads = 0;
    uint8_t merged = 0;
    uint8_t nameChanges = 0;
    uint8_t speed = 0;
    uint8_t attribute = 0;
    uint8_t side = straight;
    uint8_t rank = 0;
    uint8_t exitNumber = 0;
};

using route::angleDifference;

// Describes the junction between two directed links of a layered route from the links
// around it (LayerLinkGraph): headings measured with the course tracker, the branches
// classified into side and rank, roundabouts walked to their exit.
class JunctionAnalyser {
public:
    explicit JunctionAnalyser(LayerLinkGraph& graph)
        : m_graph(graph)
    {
    }

    // Always true; links that cannot be read leave what was filled.
    bool describe(uint32_t incoming, uint32_t outgoing, RouteLinkSource* route, JunctionInfo& out);
    // The heading of the link over its first 100 m (major and class 1/4 roads) or 50 m,
    // turned by 180 when reversed; false for a link that cannot be read.
    bool linkHeading(uint32_t key, float& heading, bool reverse);
    // The same over 160 m or 80 m; false when the link is shorter.
    bool longHeading(uint32_t key, float& heading);
    // The turn from the arrival on incoming into the branch: a link leaving the junction,
    // or one entering it (walked back from the junction).
    bool measureBranch(uint32_t incoming, uint32_t branch, float& angle, bool leaving = true);
    // A two-point link of at most 20 m at whose far node every other link has one line type
    // and at most two names.
    bool isShortConnector(uint32_t key);

    // The ring is walked at most this many nodes even when it never closes.
    static constexpr uint32_t maxRingNodes = 256;

private:
    // Classifies the turn from incoming to outgoing at the junction node; false without a
    // route branch. Collects the other roads' angles.
    bool classifyTurn(uint32_t junction, uint32_t incoming, uint32_t outgoing, JunctionInfo& info,
        std::vector<float>& angles, float& routeAngle);
    // The roundabout entered from incoming over outgoing; false when the ring cannot be
    // walked.
    bool analyseRoundabout(uint32_t incoming, uint32_t outgoing, RouteLinkSource* route, JunctionInfo& info,
        std::vector<float>& angles, float& routeAngle);
    float headingOver(uint32_t key, float metres, bool keepOrder, float& travelled, bool& ok);

    LayerLinkGraph& m_graph;
};

}  // namespace layered
