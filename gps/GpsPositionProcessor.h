#pragma once

#include "gps/GpsFix.h"
#include "gps/GpsListener.h"
#include "os/core/Mutex.h"

#include <cstdint>
#include <functional>

class GpsPositionHooks;

// The GPS position processor: the latest fix of the application completed with its
// vertical speed and geoid height, running speed averages, a smoothed course, how the last
// fix followed the one before, and the GPS-time corrections of the clock. The second
// listener of the hub on the default source; application thread only, except
// clockFixups().
class GpsPositionProcessor : public GpsListener {
public:
    enum PositionState : uint32_t {
        positionContinues = 0,
        noPosition = 1,
        positionAppeared = 2,
    };
    static constexpr uint32_t speedSlots = 100;
    static constexpr uint32_t courseSlots = 5;
    // Speeds below this (km/h) say nothing about how the car moves.
    static constexpr float minimumAveragedSpeed = 2.0f;
    // A fix time is the current time for this long after it was taken in.
    static constexpr uint32_t fixTimeLifetime = 10000;
    // Clock corrections are attempted at most this often (ms).
    static constexpr uint32_t clockFixupInterval = 10000;
    // 1024 weeks of seconds: the period of the GPS week number.
    static constexpr int64_t gpsWeekRollover = 619315200;
    // 1980-01-06 00:00:00 UTC in seconds since 1970.
    static constexpr int64_t gpsTimeOrigin = 315964800;
    // No real fix lies before the release of this build (2026-12-01 00:00:00 UTC).
    static constexpr int64_t releaseDate = 1796083200;

    // What the processor reads of the settings, clamped to their ranges.
    struct Options {
        bool fixupClock = false;
        int32_t fixupClockThreshold = 1500;
        bool fixupTimezone = false;
        int32_t gpsEpoch = 1;
    };
    using OptionsSource = std::function<Options()>;
    using TickSource = std::function<uint32_t()>;
    using TimeSource = std::function<os::DateTime()>;

    // Defaults: the options of a fresh settings file, no hooks, the system's tick count
    // and UTC time.
    GpsPositionProcessor();
    GpsPositionProcessor(OptionsSource options, TickSource ticks, TimeSource utcNow);

    // Not owned; null restores the hooks that do nothing.
    void setHooks(GpsPositionHooks* hooks);

    void statusChanged(const os::String& text) override;
    // Takes in one fix of the default source. A fix with altitude whose time equals the
    // one before is ignored after its speed and course have been counted.
    void positionChanged(const GpsFix& fix) override;
    void satellitesChanged(const GpsSatellite*, uint32_t) override {}

    // Empties the speed and course rings, the averages and the altitude history; lastFix
    // and positionState stay.
    void reset();
    // The time of lastFix while it is fresh, else the system's UTC time.
    os::DateTime currentTime() const;

    // The GPS epoch fix-up of a fix time (UTC): a time before the release of this build
    // comes from a receiver whose week number rolled over, and moves forward by whole
    // 1024-week periods until it lies no earlier than the release and in an epoch of at
    // least gpsEpoch. Later times, and every time with fixupClock off, stay.
    static os::DateTime fixEpoch(const os::DateTime& time, const Options& options);

    // The last measured difference system minus GPS time in ms.
    int32_t clockDrift() const { return m_clockDrift; }
    // Successful clock corrections (any thread).
    uint32_t clockFixups() const;
    // Counts the corrections from 0 again (any thread).
    void resetClockFixups();

    uint32_t positionState = noPosition;
    TimedGpsFix lastFix;

    float speeds[speedSlots] = {};
    uint32_t speedCount = 0;
    uint32_t speedWriteIndex = 0;
    float speedAverageAll = 0;
    float speedAverage5 = 0;
    float speedAverage3 = 0;

    float courses[courseSlots] = {};
    uint32_t courseWriteIndex = 0;
    uint32_t courseCount = 0;
    float smoothedCourse = 0;

private:
    struct AltitudeAt {
        bool hasAltitude = false;
        bool hasTime = false;
        float altitude = 0;
        os::DateTime time;
    };

    void addSpeed(float kmh);
    void addCourse(float degrees);
    // Steps 5: false when the fix repeats the time of the one before.
    bool addAltitude(const GpsFix& fix, TimedGpsFix& timed);
    bool hasMoved(const GpsFix& last, const GpsFix& fix) const;
    void fixClock(const os::DateTime& gpsTime, const GpsFix& previous, const Options& options);

    OptionsSource m_options;
    TickSource m_ticks;
    TimeSource m_utcNow;
    GpsPositionHooks* m_hooks;
    AltitudeAt m_current;
    AltitudeAt m_previous;
    int32_t m_clockDrift = 0;
    uint32_t m_clockFixups = 0;
    mutable os::Mutex m_fixupsMutex;
    uint32_t m_lastClockAttempt = 0;
    bool m_clockAttempted = false;
};

// The options from the settings, each clamped to its range.
GpsPositionProcessor::Options clampedProcessorOptions(bool fixupClock, int32_t threshold, bool fixupTimezone,
    int32_t gpsEpoch);
