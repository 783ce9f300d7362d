#pragma once

#include "os/core/Types.h"
#include "os/text/DateTime.h"

#include <cstdint>

// One position report as every source fills it and every consumer receives it: a field
// holds data only when its validity bit is set in flags. Plain value, copied whole.
struct GpsFix {
    enum Flag : uint32_t {
        TimeValid = 0x1,
        PositionValid = 0x2,
        HorizontalAccuracyValid = 0x4,
        AltitudeValid = 0x8,
        VerticalAccuracyValid = 0x10,
        GeoidHeightValid = 0x20,
        CourseValid = 0x40,
        MagneticVariationValid = 0x80,
        SpeedValid = 0x100,
        VerticalSpeedValid = 0x200,
        SatellitesValid = 0x400,
        QualityValid = 0x800,
        HdopValid = 0x1000,
        VdopValid = 0x2000,
        DgpsAgeValid = 0x4000,
        DgpsStationValid = 0x8000,
        DepthValid = 0x10000,
        WaterTemperatureValid = 0x20000,
        // The report says there is no position at all; every other field is to be ignored.
        NoPosition = 0x40000000,
        // Replayed or simulated, not measured: nothing that changes the device may use it.
        Simulated = 0x80000000,
    };

    // An empty report: time all zero, every number 0, flags as given (0 or NoPosition).
    explicit GpsFix(uint32_t flags = 0)
        : flags(flags)
    {
    }

    bool has(uint32_t bits) const { return (flags & bits) == bits; }

    os::DateTime time;               // UTC
    float longitude = 0;             // degrees, east positive
    float latitude = 0;              // degrees, north positive
    float horizontalAccuracy = 0;    // metres
    float altitude = 0;              // metres
    float verticalAccuracy = 0;      // metres
    float geoidHeight = 0;           // metres of the geoid above the ellipsoid
    float hdop = 0;
    float vdop = 0;
    float course = 0;                // degrees clockwise from north
    float magneticVariation = 0;     // degrees
    float speed = 0;                 // km/h over ground
    float verticalSpeed = 0;         // metres per second, positive climbing
    uint32_t satellitesUsed = 0;
    uint32_t quality = 0;            // 0 to 9, see gpsFixQualityName
    float dgpsAge = 0;               // seconds
    uint16_t dgpsStationId = 0;
    float depth = 0;                 // metres
    float waterTemperature = 0;      // degrees Celsius
    uint32_t flags = 0;
};

// A fix stamped with the tick count at which it was taken in, and the words the
// processing chain derives from it.
struct TimedGpsFix {
    static constexpr uint32_t derivedWordCount = 11;

    // An empty fix, stamped now.
    TimedGpsFix();
    // Copies the fix in, restamps it and zeroes the derived words.
    void assign(const GpsFix& fix);

    GpsFix fix;
    uint32_t receivedTick = 0;
    uint32_t derived[derivedWordCount] = {};
};

// One satellite of a receiver's sky report, seven words: 0 the number, 3 the signal
// strength (0 or less: none), 4 equal to 1 when used in the fix; the others carried.
struct GpsSatellite {
    int32_t words[7] = {};

    int32_t number() const { return words[0]; }
    int32_t signal() const { return words[3]; }
    bool usedInFix() const { return words[4] == 1; }
};

// The English name of a fix quality ("Invalid", "2D", ... "Estimated"; "Unknown" for 1
// and every value beyond 9).
const os::Char* gpsFixQualityName(uint32_t quality);
