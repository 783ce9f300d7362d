#pragma once

#include "gps/GpsListener.h"
#include "gps/RoadAhead.h"
#include "gps/RouteTracker.h"
#include "os/core/Mutex.h"
#include "os/text/DateTime.h"

#include <atomic>
#include <cstdint>
#include <functional>

class GpsPositionProcessor;

// The position filter's answer: the parts a query asked for, each with its flag.
struct FilteredPosition {
    static constexpr uint32_t validPosition = 0x1;
    static constexpr uint32_t validHeight = 0x2;
    static constexpr uint32_t validSpeed = 0x4;
    static constexpr uint32_t validCourse = 0x8;
    static constexpr uint32_t lockedOnRoad = 0x10;
    static constexpr uint32_t validDirection = 0x20;
    static constexpr uint32_t everything = 0x3F;

    int32_t x = 0;
    int32_t y = 0;
    // The road polyline's height value at the position.
    int32_t height = 0;
    float speed = 0;      // km/h
    float course = 0;     // degrees
    // 1 when the locked road's kind is 67.
    uint32_t roadKind67 = 0;
    float direction = 0;  // direction of travel, degrees
    uint32_t flags = 0;
};

// What the filter tells the screens above it after the position or course changed.
class PositionUpdateListener {
public:
    virtual ~PositionUpdateListener() = default;
    // Application thread. Unless quiet, the map screen is marked as moved and the road
    // warnings learn of it; the waypoint alerts are updated and the map follows.
    virtual void positionUpdated(bool quiet) = 0;
};

// One update of the filter.
struct FilterState {
    int32_t x = 0;
    int32_t y = 0;
    float course = 0;
    float speed = 0;
    os::DateTime time;
    uint32_t tick = 0;
    bool hasPosition = false;
    bool speedValid = false;
    bool courseValid = false;
    bool timeValid = false;
};

// Where the vehicle is now: the last fix extrapolated to the present moment with its speed
// and course, the jump at each new fix carried as a correction that fades with a time
// constant of one second; or, when the road lock allows it, the position on the matched
// road moved along it (and on along the route ahead) by the distance travelled since the
// fix. Fixes arrive on the application thread; queries come from any thread. Everything
// but lastPosition runs under one lock, and an answer is returned by value.
class PositionFilter : public GpsListener {
public:
    // Extrapolation and road tracking stop moving the position this long after the last
    // update, so that a source that falls silent does not drive the car on for ever.
    static constexpr uint32_t extrapolationLimit = 30000;
    // Below this speed (km/h) the course says nothing and nothing moves.
    static constexpr float minimumMovingSpeed = 2.0f;

    // What the filter reads of the settings, read on the application thread at every fix
    // and reset (queries use what was read last; the defaults before the first).
    struct Options {
        bool extrapolation = true;
        // Metres; 0 never locks (negative settings count as 0).
        int32_t lockOnRoad = 0;
        // The speed-up of the road movement (the demo track played faster).
        uint32_t timeFactor = 1;
    };
    using OptionsSource = std::function<Options()>;
    using TickSource = std::function<uint32_t()>;

    // The processor's last fix tells whether a position exists; roads may be null (no road
    // lock). Default options and the system tick count when null.
    PositionFilter(const GpsPositionProcessor& processor, RoadAhead* roads, OptionsSource options = nullptr,
        TickSource ticks = nullptr);
    ~PositionFilter() override;

    // Not owned; null tells nobody.
    void setUpdateListener(PositionUpdateListener* listener);
    // Replaces the roads (the navigation session installs its own); not owned.
    void setRoadAhead(RoadAhead* roads);
    RoadAhead* roadAhead() const { return m_roads; }

    void statusChanged(const os::String&) override {}
    void positionChanged(const GpsFix& fix) override;
    void satellitesChanged(const GpsSatellite*, uint32_t) override {}

    void reset();
    // The estimate for now; true when there is a position.
    bool extrapolate(gfx::Point& point, float& course, float& speed, bool& speedValid, bool& courseValid);
    bool estimatePosition(gfx::Point& point, float& course);
    // The current state's course; false when it has none.
    bool course(float& degrees);
    // The last position handed in; read without the lock.
    bool lastPosition(gfx::Point& point) const;
    // The parts asked for (FilteredPosition's flags) of the position now.
    FilteredPosition currentPosition(uint32_t wanted);
    // After a change of position or course (also called by the navigation and the map).
    void onPositionUpdated(bool quiet);

    // Hands in one position in map units with its course, speed and time.
    void update(const gfx::Point& point, float course, bool courseValid, float speed, bool speedValid,
        const os::DateTime& time, bool timeValid);

private:
    bool extrapolateLocked(const Options& options, uint32_t now, gfx::Point& point, float& course, float& speed,
        bool& speedValid, bool& courseValid);
    void resetLocked();
    FilteredPosition gpsAnswer(const Options& options, uint32_t now, uint32_t wanted);
    FilteredPosition roadAnswer(const Options& options, uint32_t now, uint32_t wanted);
    void roadAnswerWithoutExtrapolation(uint32_t wanted, FilteredPosition& answer) const;
    bool roadAnswerWithExtrapolation(uint32_t now, uint32_t wanted, FilteredPosition& answer);
    float acceleration() const;
    bool positionKnown() const;

    const GpsPositionProcessor& m_processor;
    RoadAhead* m_roads;
    OptionsSource m_options;
    TickSource m_ticks;
    PositionUpdateListener* m_listener = nullptr;
    Options m_activeOptions;

    os::Mutex m_mutex;
    FilterState m_current;
    FilterState m_previous;
    int32_t m_correctionX = 0;
    int32_t m_correctionY = 0;
    uint32_t m_lastExtrapolationTick = 0;
    bool m_hasExtrapolated = false;
    // Whether the position processor's last fix holds a position, as of the last fix.
    bool m_processorHasPosition = false;
    std::atomic<int64_t> m_lastPosition{0};
    std::atomic<bool> m_hasLastPosition{false};
    // The road match of the latest fix and the direction of travel, copied at the fix.
    RoadLockMatch m_match;
    bool m_hasMatch = false;
    float m_direction = 0;
    bool m_hasDirection = false;
    uint32_t m_routeElementId = 0xFFFFFFFF;
    RouteTracker m_tracker;
};

// The route tracker's time factor: 1 for the route demo; 2^demoSpeed for the demo track
// (source kind 3), 0 from 32 on; else 1.
uint32_t trackerTimeFactor(bool routeDemoRunning, int32_t gpsSource, int32_t demoSpeed);
