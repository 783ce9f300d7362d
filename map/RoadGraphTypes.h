#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/Vector.h"

#include <cstdint>

// The road-graph records that maps hand to the route calculation and the position matcher,
// and the least form of the route options they read.

// The routing options handed to every route calculation and road location. The search
// keeps a pointer to the caller's record and never changes it.
class TrafficOptions {
public:
    // 0 pedestrian, 1 bicycle, 2 car (also motorcycle), 3 taxi, 4 bus, 5 emergency,
    // 6 delivery, 7 truck.
    uint32_t vehicle = 2;
    // 0: the routing measure is time; any other value: distance.
    uint32_t optimization = 0;
    uint8_t avoidTolls = 0;
    uint8_t avoidUTurns = 1;
    // 1 when the vehicle is a pedestrian or a bicycle.
    uint8_t pedestrianOrBicycle = 0;
    uint8_t avoidUnpaved = 0;
    uint8_t avoidFerries = 0;
    // Traffic data may change link costs.
    uint8_t trafficUsable = 0;
    uint8_t headingKnown = 0;
    // The current driving direction in degrees (0 to 360); read when headingKnown is set.
    float heading = 0;
};

// A node's header as the graph operations read it.
struct RoadNodeHeader {
    uint32_t border = 0;
    // The stored transition-set value - 1; -1 for none.
    int32_t transitionSet = -1;
    int32_t x = 0;
    int32_t y = 0;
};

// The 3D form: the node's elevation value shifted left by 9.
struct RoadNodeHeader3D : RoadNodeHeader {
    int32_t z = 0;
};

// One directed link of a road graph, seven words, preset by every caller as fresh().
struct RoadLink {
    static constexpr uint32_t forbidden = 0x80000000u;

    // Primary graph: the geometry offset; secondary graph: the global link index.
    uint32_t geometry = 0xFFFFFFFF;
    uint32_t source = 0xFFFFFFFF;
    uint32_t target = 0xFFFFFFFF;
    // Bit 31: forbidden by the restriction mask; bits 0-30: the cost, never 0.
    uint32_t cost = 0;
    // Bit 0: direction; bits 9-10: connection state; bits 11-31: length (primary).
    uint32_t flags = 1 | 2u << 9;
    uint32_t attributes = 0;
    uint32_t index = 0xFFFFFFFF;

    uint32_t direction() const { return flags & 1; }
    uint32_t connection() const { return (flags >> 9) & 3; }
    uint32_t length() const { return flags >> 11; }
};

// One forbidden turn: leaving over outgoing after arriving over incoming.
struct RoadTransition {
    uint32_t incoming = 0;
    uint32_t one = 1;
    uint32_t outgoing = 0;
    uint32_t alsoOne = 1;
};

// One label of the route search: a node reached over one way in. The labels of one node
// id form a ring; a label that is alone points to itself.
class RouteSearchNode {
public:
    static constexpr uint32_t splitBit = 1;
    static constexpr uint32_t forbiddenArrivalBit = 2;
    static constexpr uint32_t notQueued = 0xFFFFFFFF;

    // The position in the open set.
    uint32_t position = notQueued;
    // A graph node id, or for the start and the targets a synthetic id counted down from -2.
    uint32_t node = 0xFFFFFFFF;
    // The id of the link over which the node was reached.
    uint32_t link = 0xFFFFFFFF;
    // cost << 2 | forbidden arrival << 1 | split.
    uint32_t costBits = 0;
    RouteSearchNode* parent = nullptr;
    RouteSearchNode* ring = nullptr;

    uint32_t cost() const { return costBits >> 2; }
    uint32_t key() const { return costBits & ~3u; }
    bool isSplit() const { return costBits & splitBit; }
    bool arrivedForbidden() const { return costBits & forbiddenArrivalBit; }
};

// A point with height.
struct RoadPoint3D {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

// The match of a position on the road network; hint is the previous match, read only.
class RoadMatch {
public:
    struct Hint {
        uint32_t link = 0xFFFFFFFF;
        uint32_t word1 = 0;
        uint32_t word2 = 0;
        float radiusMetres = 0;
    };

    uint32_t link = 0xFFFFFFFF;
    uint32_t opposite = 0xFFFFFFFF;
    RoadPoint3D start;
    RoadPoint3D end;
    gfx::Point nearest;
    float distance2 = 0;
    const Hint* hint = nullptr;
};

// A road element near a point.
struct RoadCandidate {
    uint32_t link = 0xFFFFFFFF;
    uint32_t segment = 0;
    gfx::Point start;
    gfx::Point end;
    gfx::Point nearest;
    float metres = 0;
    uint32_t oneWay = 0;
    uint32_t other = 0xFFFFFFFF;
};

class RoadCandidateList : public os::Vector<RoadCandidate> {};

// The part of a link from or to a located point.
struct PartialLinkPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint32_t geometry = 0;
    uint32_t link = 0;
};

struct PartialLink {
    RoadLink link;
    os::Vector<PartialLinkPoint> points;
    // The node the partial link replaces and the point of the node it keeps.
    uint32_t replacedNode = 0xFFFFFFFF;
    RoadPoint3D keptNode;
};

template <>
struct os::IsRelocatable<PartialLink> : std::true_type {};

// A route point attached to the graph.
class LocatedPoint {
public:
    gfx::Point point;
    // For a start the way in of the start label; for a target the way in stored in its
    // label (none: -1).
    uint32_t incomingLink = 0xFFFFFFFF;
    gfx::Point segmentStart;
    gfx::Point segmentEnd;
    float distance = 0;
    int32_t z = 0;
    os::Vector<PartialLink> links;
};

// What Map::locateOnRoad fills for the maps that route between positions on road
// elements: the located point and the ids of the road elements it was matched to (none:
// the map locates the point itself).
class LocatedElements : public LocatedPoint {
public:
    os::Vector<uint32_t> elements;
};

template <>
struct os::IsRelocatable<LocatedElements> : std::true_type {};

// Narrows the local route searches of Map::routeCostToNode; the atlas hands one per map.
class RouteNodeFilter {
public:
    virtual ~RouteNodeFilter() = default;
};
