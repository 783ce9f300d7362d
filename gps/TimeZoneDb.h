#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

// The time zone of a zone record: two names (at most 32 UTF-16 units each), two biases in
// minutes and two transition dates of 7 bytes (u16 then five bytes), as the file holds them.
struct TimeZoneInfo {
    os::String firstName;
    os::String secondName;
    int16_t firstBias = 0;
    int16_t secondBias = 0;
    uint8_t firstDate[7] = {};
    uint8_t secondDate[7] = {};
};

// Finds the time zone that contains a position, from the zone outlines of "timezones.tz":
// zones of outer rings and holes made of border lines that neighbouring zones share, in
// 16-bit coordinates (x 182.0388888888889 and y 364.0777777777778 per degree). The whole
// file is checked when it is loaded, so that no later search can read past it; only the
// zone found last keeps its rings decoded. Application thread only.
class TimeZoneDb {
public:
    static constexpr const os::Char* fileName = u"timezones.tz";
    // A zone's rings decode to at most this many points and parts together (the rings may
    // share borders, so a small file could ask for far more); a file asking for more is
    // damaged.
    static constexpr uint32_t zonePointLimit = 1u << 20;
    // All zones together, so that one search has a bounded cost.
    static constexpr uint64_t totalPointLimit = 1u << 24;

    enum LoadResult { loaded, notADatabase, damaged };

    // Takes the file's bytes: a file not starting with "timezone" is notADatabase (and
    // silent); counts, offsets and lengths beyond the bytes leave it damaged. Either way
    // the database stays unloaded. A loaded database ignores later loads.
    LoadResult load(std::vector<uint8_t> bytes);
    // Reads the file (a device path) and loads it; false when it is missing (silently) or
    // unusable, with the text to show once in error.
    bool loadFile(const os::String& path, os::String& error);
    bool isLoaded() const { return m_loaded; }

    // False when not loaded, else findZone.
    bool query(float latitude, float longitude);
    // True when the position lies in a zone other than the current one, which becomes
    // current; false when it is still in the current zone or in no zone.
    bool findZone(float latitude, float longitude);

    uint32_t zoneCount() const { return uint32_t(m_zones.size()); }
    // The index in file order of the current zone, or -1.
    int32_t currentZone() const { return m_current; }
    // The current zone's names, biases and dates.
    const TimeZoneInfo& currentInfo() const { return m_info; }
    // Whether the zone contains the point in file coordinates (decodes and releases its rings).
    bool zoneContains(uint32_t zone, const gfx::Point& point) const;

private:
    struct RingEntry {
        uint8_t kind = 0;
        uint32_t offset = 0;
    };
    struct Zone {
        uint32_t offset = 0;
        std::vector<RingEntry> rings;
    };
    struct DecodedRings {
        std::vector<std::vector<gfx::Point>> outer;
        std::vector<std::vector<gfx::Point>> holes;
    };

    bool checkZone(uint32_t offset, Zone& zone, uint64_t& points) const;
    bool checkRing(uint32_t offset, uint64_t& points) const;
    void decode(const Zone& zone, DecodedRings& out) const;
    std::vector<gfx::Point> decodeRing(uint32_t offset) const;
    static bool contains(const DecodedRings& rings, const gfx::Point& point);
    void readInfo(const Zone& zone);

    std::vector<uint8_t> m_bytes;
    std::vector<Zone> m_zones;
    int32_t m_current = -1;
    DecodedRings m_currentRings;
    bool m_currentReleased = false;
    TimeZoneInfo m_info;
    bool m_loaded = false;
};

// The file coordinates of a position: each scaled in double precision, rounded to single
// precision and truncated.
gfx::Point timeZonePoint(float latitude, float longitude);
