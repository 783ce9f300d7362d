#pragma once

#include "os/core/List.h"
#include "os/core/String.h"

#include <cstdint>

// A stored waypoint: position in map units, name and flags (bit 0: hidden).
struct Waypoint {
    int32_t x = 0;
    int32_t y = 0;
    os::String name;
    uint32_t flags = 0;

    bool isHidden() const { return (flags & 1) != 0; }
};

// The user's waypoints in stored order.
class WaypointStore {
public:
    static WaypointStore& instance();

    // Reads the stored waypoints; until their file format exists the store starts empty.
    void load();
    void clear();
    const os::List<Waypoint>& waypoints() const { return m_waypoints; }

private:
    WaypointStore() = default;

    os::List<Waypoint> m_waypoints;
};
