#pragma once

#include "os/core/Vector.h"

#include <cstdint>

class Map;

// The online data (traffic states and road events) a map draws beside its roads. The
// online services implement it.
class OnlineDataLayer {
public:
    // Answers of elementState.
    enum State : uint32_t {
        stateClosed = 0,
        stateNone = 1,
        stateScaled = 2,
    };

    virtual ~OnlineDataLayer();
    // The state of one direction of a road element (key = element x 2 + direction); level
    // comes in as 3 and goes out as the state level.
    virtual uint32_t elementState(uint32_t directedKey, uint32_t& level, uint32_t& first, uint32_t& second) = 0;
    virtual bool elementTime(uint32_t directedKey, uint32_t& time);
    virtual bool isEnabled();
    // The stamp of the layer's data: it grows whenever the data are renewed.
    virtual uint32_t level() const;
    // The ratio numerator / denominator by which the travel time of a road object is
    // scaled; both come in as 1, and the base leaves them so.
    virtual void objectRatio(uint32_t objectId, uint32_t& value, uint32_t& numerator, uint32_t& denominator)
    {
        (void)objectId;
        (void)value;
        (void)numerator;
        (void)denominator;
    }

    // The layer of a kind (1 the jams service, whatever the settings), installed by the
    // online services; null when none is.
    static OnlineDataLayer* forKind(uint32_t kind);
    static void setForKind(uint32_t kind, OnlineDataLayer* layer);
    static constexpr uint32_t kindCount = 8;

    // The instance of the layer for component map k of an atlas, owned by the caller;
    // null (the default) when the layer has nothing for that map.
    virtual OnlineDataLayer* forMap(uint32_t k);
    // The user's choice to show traffic jams on the map, answered by the function the
    // application installs; off until one is.
    static bool jamsShownOnMap();
    static void setJamsShownOnMap(bool (*shown)());

    // The 16-bit path codes that name the fine elements of a coarse road element (key =
    // element x 2 + direction); false (the default) when the layer has none.
    virtual bool elementPathCodes(uint32_t directedKey, os::Vector<uint16_t>& codes);

    // Applies the layer's data to the routing graph of the map (the route worker's, on its
    // thread); true when the map took them. The base has nothing to apply.
    virtual bool updateRoutingMap(Map& map)
    {
        (void)map;
        return false;
    }

    // Whether a stored value of a road element (elementTime) other than its cost gives a
    // traffic class, and which; none in the base.
    virtual bool acceptsValue(uint32_t value, uint32_t cost, int8_t& trafficClass)
    {
        (void)value;
        (void)cost;
        (void)trafficClass;
        return false;
    }
};
