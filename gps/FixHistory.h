#pragma once

#include "gps/FixRecord.h"

#include <cstdint>

struct GpsFix;

// The short history of usable fixes behind the road matching: a warm-up of three fixes
// after every interruption, records at least 2 m apart, each with its accuracy radius and
// course, and trimming by distance and age.
class FixHistory {
public:
    static constexpr float minimumSpan = 300.0f;
    static constexpr float baseDistanceLimit = 750.0f;
    static constexpr int32_t minimumAge = 10;
    static constexpr int32_t baseAgeLimit = 90;
    static constexpr uint32_t accuracyWindow = 10;

    FixHistory() = default;
    ~FixHistory();
    FixHistory(const FixHistory&) = delete;
    FixHistory& operator=(const FixHistory&) = delete;

    // Every record deleted, the warm-up restarted.
    void reset();
    // Restarts the warm-up only: records stay.
    void interrupt() { m_warmUp = -1; }
    // The new record, or null when the fix is unusable, warms up or lies within 2 m of the
    // newest record.
    FixRecord* add(const GpsFix& fix);

    FixRecord* newest() const { return m_newest; }
    FixRecord* oldest() const { return m_oldest; }
    int32_t warmUp() const { return m_warmUp; }
    // The largest accuracy radius of the record and its (up to) ten older records.
    static float largestAccuracy(const FixRecord& record);
    // The angle between two directions in degrees, 0 to 180.
    static float angleBetween(float a, float b);

private:
    float accuracyOf(const GpsFix& fix, const gfx::Point& point) const;
    void setCourse(FixRecord& record, const GpsFix& fix) const;
    void trim();
    void deleteOlderThan(FixRecord& record);

    int32_t m_warmUp = -1;
    FixRecord* m_newest = nullptr;
    FixRecord* m_oldest = nullptr;
    FixRecord* m_spare = nullptr;
};
