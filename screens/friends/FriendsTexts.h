#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/text/DateTime.h"

#include <cstdint>

class PositionFilter;
class UnitOptions;

namespace friends {

class FriendsDevice;
class FriendsPlace;
class FriendsUser;

// The age of a position or status (a UTC time): "Now" (only with allowNow, under 15 s), a
// duration and "ago" under 6 hours, else "Today" or "Yesterday" with the local hours and
// minutes, or the local day, month name and time. A time in the future counts as now.
os::String formatTimeAgo(const os::DateTime& time, bool allowNow);
// The same against a given current time (UTC).
os::String formatTimeAgoAt(const os::DateTime& time, bool allowNow, const os::DateTime& nowUtc);

// The distance from the position extrapolated to now to the point, in the user's units;
// empty while no position is known.
os::String formatDistanceFromHere(const gfx::Point& point, PositionFilter& filter, const UnitOptions& units);

// What one run of device comparisons knows: the last known own position (mode 1, the only
// one used, also puts exact positions first among online devices).
struct DeviceOrderContext {
    gfx::Point position;
    bool hasPosition = false;
    uint32_t mode = 0;

    // Mode 1 reads the filter's last position (not extrapolated); a null filter knows none.
    static DeviceOrderContext make(uint32_t mode, const PositionFilter* filter);
};

// Greater than 0 when B goes before A, less than 0 when A goes first, 0 when undecided: the
// online device first; of two online ones the nearer exact one, else the exact one, else
// by name; of two offline ones the newer position, else the one with a position, else by
// name (names without regard to case).
int compareDevices(const DeviceOrderContext& context, const os::String& nameA, const FriendsPlace& placeA, bool onlineA,
                   const os::String& nameB, const FriendsPlace& placeB, bool onlineB);

// The device that stands for the user (the first of the order; ties keep the earlier one);
// null without devices.
FriendsDevice* primaryDevice(const FriendsUser& user, const DeviceOrderContext& context);
FriendsDevice* primaryDevice(const FriendsUser& user, const PositionFilter* filter);

}
