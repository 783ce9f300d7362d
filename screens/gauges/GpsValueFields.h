#pragma once

#include "os/text/DateTime.h"
#include "screens/DataFields.h"

#include <cstdint>

// The fields that show what the last fix says: position, speed, heading, altitude, the
// receiver's precision figures, DGPS, sonar, the receiver's clock, sun times and the
// device's zone. Each keeps the last value it was given with its validity; a value that is
// missing or not a finite number shows "-".
namespace gauges {

// Which member of the fix a GpsValueProvider shows.
enum class GpsValueKind : uint32_t {
    course,
    depth,
    dgpsAge,
    dgpsStation,
    verticalAccuracy,
    quality,
    geoidHeight,
    hdop,
    latitude,
    longitude,
    horizontalAccuracy,
    satellites,
    speed,
    waterTemperature,
    magneticVariation,
    vdop,
    verticalSpeed,
};

// The altitude texts: "%.1f" in metres, or in feet for elevation unit 0, with the unit.
void formatAltitudeParts(float metres, const UnitOptions& units, os::String& value, os::String& unit);

class GpsValueProvider : public DataFieldProvider {
public:
    explicit GpsValueProvider(GpsValueKind kind);

    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

    bool isValid() const { return m_valid; }
    float value() const { return m_value; }

private:
    GpsValueKind m_kind;
    bool m_valid = false;
    float m_value = 0;
    uint32_t m_count = 0;
};

// The course, with a compass dial at the right end of the body while it is valid.
class HeadingProvider : public GpsValueProvider {
public:
    HeadingProvider()
        : GpsValueProvider(GpsValueKind::course)
    {
    }
    void draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
              const UnitOptions& units, int32_t extension) override;
};

// The altitude, with the climb arrow from the last two timed samples.
class AltitudeProvider : public DataFieldProvider {
public:
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;
    void draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
              const UnitOptions& units, int32_t extension) override;
    // The climb rate the arrow shows; false when there is none (fewer than two timed samples,
    // the same time twice, or values that are not numbers).
    bool climbRate(float& rate) const;

private:
    bool m_valid = false;
    float m_altitude = 0;
    bool m_hasTime = false;
    os::DateTime m_time;
    bool m_previousValid = false;
    float m_previousAltitude = 0;
    os::DateTime m_previousTime;
};

// The glide ratio (horizontal over vertical distance) or the climb angle.
class ClimbProvider : public DataFieldProvider {
public:
    explicit ClimbProvider(bool angle)
        : m_angle(angle)
    {
    }
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    bool m_angle;
    bool m_valid = false;
    float m_speed = 0;
    float m_verticalSpeed = 0;
};

// The receiver's date or time of day, in UTC or local time. Mode bit 0: time of day, bit 1:
// local time.
class GpsDateTimeProvider : public DataFieldProvider {
public:
    static constexpr uint32_t timeOfDay = 1;
    static constexpr uint32_t localTime = 2;

    explicit GpsDateTimeProvider(uint32_t mode)
        : m_mode(mode)
    {
    }
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    uint32_t m_mode;
    bool m_hasTime = false;
    os::DateTime m_time;
};

// The local time of today's sunrise or sunset at the last position received.
class SunTimeProvider : public DataFieldProvider {
public:
    // The current UTC time; tests give a clock of their own.
    using UtcClock = os::DateTime (*)();

    explicit SunTimeProvider(bool sunrise, UtcClock clock = nullptr)
        : m_sunrise(sunrise)
        , m_clock(clock)
    {
    }
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    bool m_sunrise;
    UtcClock m_clock;
    bool m_hasPosition = false;
    float m_longitude = 0;
    float m_latitude = 0;
};

// The name of the device's zone, the daylight name while daylight time is in force.
class TimeZoneProvider : public DataFieldProvider {
public:
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;
};

}  // namespace gauges
