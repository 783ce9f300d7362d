#pragma once

#include "gps/GpsSource.h"
#include "gps/RouteDemoFile.h"
#include "os/core/OwnedPtr.h"
#include "os/sys/AppMessage.h"
#include "os/sys/Event.h"
#include "os/sys/Stopwatch.h"

#include <atomic>
#include <cstdint>
#include <functional>

// How a playback waits and measures time. The real clock waits on the playback's stop event
// and reads a stopwatch; tests give a clock of their own that never sleeps.
class PlaybackClock {
public:
    virtual ~PlaybackClock() = default;
    // Waits up to the milliseconds or until stop is set; true when stop was set.
    virtual bool wait(os::Event& stop, uint32_t milliseconds) = 0;
    virtual void restart() = 0;
    // Milliseconds since the last restart.
    virtual uint32_t elapsed() = 0;
};

class SystemPlaybackClock final : public PlaybackClock {
public:
    bool wait(os::Event& stop, uint32_t milliseconds) override { return stop.wait(milliseconds); }
    void restart() override { m_watch.start(); }
    uint32_t elapsed() override { return m_watch.elapsed(); }

private:
    os::Stopwatch m_watch;
};

// The source "Route Demo": drives along the active route at simulated speeds. The map
// screen feeds it the route's points (clear, addPoint) on the application thread while it
// does not play; the hub starts it; its playback thread reads the points back by index from
// the scratch file and reports a simulated fix a second (faster with GpsDemoSpeed when the
// filter does not extrapolate), slowing down before turns and route points. At the end it
// reports no position and, five seconds later, posts the end message; a playback that cannot
// run (fewer than two points, no scratch file, a fault) posts the failure message, so that
// the map screen leaves its demo state.
class RouteDemoSource final : public GpsSource {
public:
    // Application messages it posts.
    static constexpr int32_t failedMessage = os::AppMessage::stopRouteDemoMessage;
    static constexpr int32_t endMessage = os::AppMessage::restartRouteDemoMessage;
    // Route points are approached at this speed, other slow-downs end at the turn speed.
    static constexpr float routePointSpeed = 10.0f;
    static constexpr float turnSpeed = 25.0f;
    // The speed model's acceleration, km/h per second.
    static constexpr float acceleration = 16.0f;
    static constexpr int32_t maximumDemoSpeed = 10;

    struct Options {
        // GpsEnableExtrapolation: the demo then runs in real time.
        bool extrapolation = true;
        // GpsDemoSpeed, clamped to 0 .. maximumDemoSpeed.
        int32_t demoSpeed = 0;
    };
    // What the source asks of the application; each is called when needed.
    struct Hooks {
        std::function<Options()> options;
        std::function<bool()> hasActiveRoute;
        // Any thread.
        std::function<void(int32_t id)> postMessage;
        // The folder of the scratch file (the tracks folder).
        std::function<os::Path()> folder;
    };

    // clock null: the system clock.
    explicit RouteDemoSource(Hooks hooks, PlaybackClock* clock = nullptr);
    ~RouteDemoSource() override;

    os::String name() override { return os::String(u"Route Demo"); }
    // Starts the playback when there is an active route and it does not play yet.
    void start(GpsHub* hub) override;
    // Stops the playback, then reports the lost connection.
    void stop() override;

    // Application thread, ignored while the playback runs.
    void clear();
    void addPoint(int32_t x, int32_t y, int32_t z, uint8_t speed, int32_t turnAngle, uint8_t routePoint,
        uint8_t extraFlag);
    void stopPlayback();
    void stopPlaybackIfRunning();
    bool isPlaying() const;

    // The scratch file; null before the first point.
    RouteDemoFile* file() const { return m_file.get(); }

private:
    class Playback;

    bool ensureFile();
    bool flushPending();
    void play(os::Event& stop);
    void post(int32_t id);
    Options options() const;

    Hooks m_hooks;
    os::OwnedPtr<PlaybackClock> m_ownClock;
    PlaybackClock* m_clock;
    os::OwnedPtr<RouteDemoFile> m_file;
    bool m_fileTried = false;
    RouteDemoRecord m_pending;
    bool m_hasPending = false;
    os::String m_statusText;
    os::OwnedPtr<Playback> m_playback;
};
