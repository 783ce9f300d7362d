#pragma once

#include "os/core/RefPtr.h"
#include "os/text/DateTime.h"
#include "screens/DataFields.h"

#include <cstdint>
#include <deque>

struct GpsFix;
class StringSetting;

// The trip computer: two trips of measured, moving and stopped time with a distance, the
// odometer, the extremes, the recent average speeds and the area of the track. Every value
// but the recent averages is kept in its setting (without write-through), so it survives a
// restart. A fix moves when it carries a speed of at least 2 km/h.
namespace gauges {

inline constexpr float movingSpeedKmh = 2.0f;
// Whether the fix counts as moving.
bool isMovingFix(const GpsFix& fix);
// The decimal number of the whole text (blanks around allowed), when it is finite and below
// 1e15 in magnitude (no trip reading is larger).
bool parseStoredNumber(const os::String& text, double& value);

// One trip's distance and times as its fields keep them, so that its average speeds can
// read them and a reset of any of its fields resets the whole trip.
struct TripRecord : os::RefCounted {
    double* distance = nullptr;
    uint32_t* movingSeconds = nullptr;
    uint32_t* stoppedSeconds = nullptr;
    uint32_t* measuredSeconds = nullptr;
    StringSetting* odometerSetting = nullptr;
    StringSetting* movingSetting = nullptr;
    StringSetting* stoppedSetting = nullptr;
    StringSetting* measuredSetting = nullptr;

    // The distance and the three times to 0, with their settings.
    void reset();
};

// The two trip records the registration hands to the trip fields.
struct TripComputers {
    os::RefPtr<TripRecord> trips[2];
};

// The source of the five-second average speed (km/h).
class RecentSpeedSource {
public:
    virtual ~RecentSpeedSource() = default;
    virtual float recentAverageSpeed() = 0;
};

// A trip's moving, stopped or measured (both) time in seconds.
class TripTimeProvider : public DataFieldProvider {
public:
    TripTimeProvider(os::RefPtr<TripRecord> trip, StringSetting& setting, bool countsMoving, bool countsStopped);

    void attach() override;
    void reset() override;
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void onGpsLost() override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

    uint32_t seconds() const { return m_seconds; }

private:
    os::RefPtr<TripRecord> m_trip;
    StringSetting& m_setting;
    bool m_countsMoving;
    bool m_countsStopped;
    bool m_hasPrevious = false;
    os::DateTime m_previousTime;
    bool m_previousMoving = false;
    uint32_t m_seconds = 0;
};

// The distance driven, in double precision; the setting keeps it to 0.1 m.
class OdometerProvider : public DataFieldProvider {
public:
    explicit OdometerProvider(StringSetting& setting)
        : m_setting(setting)
    {
    }

    void attach() override;
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void onGpsLost() override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

    double distance() const { return m_distance; }

protected:
    StringSetting& m_setting;
    double m_distance = 0;

private:
    float m_lastLongitude = 0;
    float m_lastLatitude = 0;
    bool m_hasLast = false;
};

// A trip's distance; its reset resets the trip.
class TripOdometerProvider : public OdometerProvider {
public:
    TripOdometerProvider(os::RefPtr<TripRecord> trip, StringSetting& setting)
        : OdometerProvider(setting)
        , m_trip(std::move(trip))
    {
    }
    void attach() override;
    void reset() override;

private:
    os::RefPtr<TripRecord> m_trip;
};

// An extreme since the last reset: the highest or lowest altitude, the top speed or the
// top ascent or descent rate.
class MaxValueProvider : public DataFieldProvider {
public:
    enum Kind : uint32_t { ascent, descent, speed, highest, lowest };

    MaxValueProvider(Kind kind, StringSetting& setting)
        : m_kind(kind)
        , m_setting(setting)
    {
    }

    void attach() override;
    void reset() override;
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

    double value() const { return m_value; }

private:
    double startValue() const;

    Kind m_kind;
    StringSetting& m_setting;
    double m_value = 0;
};

// A trip's distance over its moving or measured time.
class TripAverageSpeedProvider : public DataFieldProvider {
public:
    TripAverageSpeedProvider(os::RefPtr<TripRecord> trip, bool measured)
        : m_trip(std::move(trip))
        , m_measured(measured)
    {
    }
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    os::RefPtr<TripRecord> m_trip;
    bool m_measured;
};

// The position processor's average of the last five moving speeds.
class RecentAverageSpeedProvider : public DataFieldProvider {
public:
    explicit RecentAverageSpeedProvider(RecentSpeedSource* source)
        : m_source(source)
    {
    }
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    RecentSpeedSource* m_source;
};

// The average speed over the last five minutes, from the length of the smoothed track.
class WindowAverageSpeedProvider : public DataFieldProvider {
public:
    static constexpr uint32_t windowMilliseconds = 300000;

    void reset() override;
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

    uint32_t sampleCount() const { return uint32_t(m_samples.size()); }

private:
    struct SpeedSample {
        os::DateTime time;
        float x = 0;
        float y = 0;
        float step = 0;
    };

    // Drops the samples older than the window before t.
    void prune(const os::DateTime& t);

    std::deque<SpeedSample> m_samples;
    float m_distance = 0;
    float m_span = 0;
    int32_t m_referenceX = 0;
    int32_t m_referenceY = 0;
};

// The area between the track and the line back to its start, in square metres.
class AreaProvider : public DataFieldProvider {
public:
    explicit AreaProvider(StringSetting& setting)
        : m_setting(setting)
    {
    }

    void attach() override;
    void reset() override;
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

    // The enclosed area now (the open end closed by the straight line to the start).
    double enclosedArea() const;
    bool started() const { return m_started; }

private:
    void clear();
    void store();

    StringSetting& m_setting;
    double m_area = 0;
    double m_startLongitude = 0;
    double m_startLatitude = 0;
    double m_lastLongitude = 0;
    double m_lastLatitude = 0;
    bool m_started = false;
};

}  // namespace gauges
