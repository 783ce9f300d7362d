#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

// One entry of a branch angle list: a road leaving a junction, its turn angle in whole
// degrees and its link index.
struct BranchAngle {
    int32_t angle = 0;
    uint32_t link = 0;
};
using BranchAngleList = std::vector<BranchAngle>;

// What every route item built from an own map's road carries.
struct RouteItemRoad {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint32_t speedClass = 0;
    uint32_t roadClass = 0;
    uint32_t link = 0xFFFFFFFF;
    os::String name;
    os::String extra;
    bool trafficSide = false;
    uint32_t cost = 0;
};

// The route part that the own-map route assembly fills, item by item from the finish back
// to the start. The routing subsystem implements it; the map only calls it. Every add
// answers false when memory runs out.
class RoutePart {
public:
    // The manoeuvre kinds an item carries in its low three bits.
    enum ManoeuvreKind : uint32_t { turnKind = 1, roundaboutEntryKind = 2, roundaboutExitKind = 4 };

    virtual ~RoutePart() = default;
    virtual bool addPointItem(const RouteItemRoad& road, bool major, bool type67) = 0;
    virtual bool addRoundaboutPoint(const RouteItemRoad& road) = 0;
    virtual bool addRoundaboutExit(const RouteItemRoad& road) = 0;
    virtual bool addRoundaboutEntry(const RouteItemRoad& road, int32_t angle, uint32_t exitNumber,
        const BranchAngleList& exits)
        = 0;
    virtual bool addTurnItem(const RouteItemRoad& road, uint32_t kind, uint32_t rank, int32_t angle, bool major,
        bool type67, const BranchAngleList& branches)
        = 0;
    virtual bool addJunctionItem(const RouteItemRoad& road, int32_t angle, bool major, bool type67,
        const BranchAngleList& branches)
        = 0;
    // Items not yet done with.
    virtual uint32_t itemCount() const = 0;
    // The point of the latest item whose manoeuvre has the kind's bit; false when none has.
    virtual bool latestItemOfKind(uint32_t kind, int32_t& x, int32_t& y) const = 0;
    // 0xFFFFFFFF: none.
    virtual void setFinishPoint(uint32_t index) = 0;
    // Puts the items into driving order and completes them.
    virtual void finish() = 0;
};

// Makes the empty route parts the assembly fills.
class RoutePartFactory {
public:
    virtual ~RoutePartFactory() = default;
    // Null when memory runs out.
    virtual RoutePart* createRoutePart() = 0;
};
