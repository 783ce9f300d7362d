#pragma once

#include "os/core/String.h"
#include "screens/roadevents/RoadEventSource.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

namespace roadevents {

// The kinds of road events; 0 stands for none chosen.
enum RoadEventType : uint32_t {
    invalidRoadEvent = 0,
    roadAccident = 1,
    speedCamera = 2,
    roadworks = 3,
    otherWarning = 4,
};
inline constexpr uint32_t roadEventTypeCount = 4;

// Lane bits of RoadEventInfo::lanes.
inline constexpr uint8_t rightLane = 1;
inline constexpr uint8_t middleLane = 2;
inline constexpr uint8_t leftLane = 4;

// The longest description a report carries, in characters (a surrogate pair is one).
inline constexpr uint32_t maxDescriptionLength = 512;

// Types 1 to 4: the only ones drawn, reported or named.
bool isRoadEventType(int64_t type);

// The translated names ("Road accident", "Speed Cam", ...), and the short ones of the
// balloons ("Accident", "Works", ...); "<invalid>" for anything but types 1 to 4.
os::String roadEventTypeName(int64_t type);
os::String roadEventTypeShortName(int64_t type);

// The skin pictures of a type: the map marker "event_" + type and the dialogs' picture
// "pmevent_" + type. Types outside 1 to 4 get a key of no picture.
ImageKey roadEventMarkerPicture(int64_t type);
ImageKey roadEventMenuPicture(int64_t type);

// A fresh event: type 1, no lanes, no description, created at the time given (seconds
// since 1970, UTC).
RoadEventInfo newRoadEventInfo(uint32_t now);

// The text cut to its first maxDescriptionLength characters, never inside a surrogate pair.
os::String limitedDescription(const os::String& text);

// Seconds since 1970 (UTC) now.
uint32_t secondsNow();

}  // namespace roadevents
