#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {

// A calendar rule of a zone transition. With year 0 it is the day-th occurrence (5 = the
// last) of dayOfWeek in the month; with a non-zero year it is that month and day.
struct TransitionRule {
    uint16_t year = 0;
    uint16_t month = 0; // 1-12; 0 = the zone has no daylight-saving time
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// The rules of a time zone. Biases are minutes with UTC = local time + bias.
struct ZoneInformation {
    int32_t bias = 0;
    String standardName;
    TransitionRule standardDate; // start of standard time, stated in daylight time
    int32_t standardBias = 0;
    String daylightName;
    TransitionRule daylightDate; // start of daylight time, stated in standard time
    int32_t daylightBias = 0;
};

// The device's current zone, read from the C library (TZ honoured). Bias and names come
// from the zone's standard and daylight offsets of the current year; the two rules are
// the transitions found in the current year, written as weekday rules (the last
// occurrence when no later one fits in the month). False when no zone can be read.
bool currentZoneInformation(ZoneInformation& zone);

// Start of daylight time (daylight true) or of standard time in the year, as local
// standard time in seconds since 1970. 0 for years outside 1969-2038 or a rule without
// a month.
int64_t zoneTransition(const ZoneInformation& zone, int32_t year, bool daylight);
// Whether local time, taken as seconds since 1970, lies in the zone's daylight-saving
// time. The hour repeated at the end of daylight time counts as standard time.
bool isDaylightTime(const ZoneInformation& zone, int64_t seconds);
// The same with the device's current zone; false when none can be read.
bool isDaylightTimeAt(int64_t seconds);

// The device's time zone: offsets and names, reloaded from the C library on every query.
class TimeZone {
public:
    static TimeZone& instance();

    void refresh();
    // Minutes, UTC = local time + bias.
    int32_t bias();
    // Minutes added to the bias in daylight time.
    int32_t daylightBias();
    String standardName();
    String daylightName();
    // Whether the current local time lies in daylight time by the zone's rules.
    bool isDaylightTimeNow();
    // Whether the C library reports daylight time now.
    bool inDaylightTime();

    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    TimeZone() = default;

    int32_t m_bias = 0;
    int32_t m_daylightBias = 0;
    bool m_inDaylightTime = false;
    String m_standardName;
    String m_daylightName;
};

}
