#pragma once

#include "gps/GpsFix.h"

#include <cstdint>

// The GPS position processor: the latest fix of the application completed with its
// vertical speed, running speed averages, a smoothed course, and how the last fix followed
// the one before.
class GpsPositionProcessor {
public:
    enum FixTransition : uint32_t {
        positionFollowed = 0,
        positionLost = 1,
        positionAcquired = 2,
    };
    enum PositionState : uint32_t {
        positionContinues = 0,
        noPosition = 1,
        positionAppeared = 2,
    };
    static constexpr uint32_t speedSlots = 100;
    static constexpr uint32_t courseSlots = 5;
    // Speeds below this (km/h) say nothing about how the car moves.
    static constexpr float minimumAveragedSpeed = 2.0f;

    static GpsPositionProcessor& instance();
    // Called at every fix with whether it holds a position.
    void recordFix(bool hasPosition);

    // Takes in one fix of the default source. A fix with altitude whose time equals the
    // one before is ignored after its speed and course have been counted.
    void positionChanged(const GpsFix& fix);
    // Empties the speed and course rings, the averages and the altitude history.
    void reset();

    uint32_t fixTransition = positionFollowed;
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

    bool m_hadPosition = false;
    AltitudeAt m_current;
    AltitudeAt m_previous;
};
