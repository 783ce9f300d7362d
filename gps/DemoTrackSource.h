#pragma once

#include "gps/GpsSource.h"
#include "gps/RouteDemoSource.h"
#include "gps/TrackReader.h"
#include "os/core/OwnedPtr.h"

#include <cstdint>
#include <functional>

// The source "Demo track": replays a recorded track file with the time spacing of its
// points (GpsDemoSpeed plays it 2 to that power times faster), from GpsDemoStart per cent of
// the file on, again from its beginning when GpsDemoLoop is set. Every fix is flagged
// Simulated and keeps the time recorded in the file; every ending reports no position.
class DemoTrackSource final : public GpsSource {
public:
    struct Options {
        os::String track;
        int32_t startPercent = 0;
        bool loop = true;
        // Clamped to 0 .. RouteDemoSource::maximumDemoSpeed.
        int32_t demoSpeed = 0;
    };
    using OptionsSource = std::function<Options()>;

    // clock null: the system clock.
    DemoTrackSource(OptionsSource options, TrackReaderOpener opener, PlaybackClock* clock = nullptr);
    ~DemoTrackSource() override;

    os::String name() override { return os::String(u"Demo track"); }
    // A track path that does not exist reports "Demo track is not accessible." and plays
    // nothing; otherwise the playback starts.
    void start(GpsHub* hub) override;
    // Stops the playback and waits for it, then reports the lost connection.
    void stop() override;
    bool isPlaying() const;
    // Waits until the playback has ended by itself (end of the track, a failure).
    void waitForEnd();

private:
    class Playback;

    void play(os::Event& stop);
    Options options() const;

    OptionsSource m_options;
    TrackReaderOpener m_opener;
    os::OwnedPtr<PlaybackClock> m_ownClock;
    PlaybackClock* m_clock;
    os::String m_statusText;
    os::OwnedPtr<Playback> m_playback;
};

// Offers the demo track source to the hub, made on first use.
class DemoTrackProvider final : public GpsSourceProvider {
public:
    DemoTrackProvider(DemoTrackSource::OptionsSource options, TrackReaderOpener opener, PlaybackClock* clock = nullptr);
    GpsSource* source() override;

private:
    DemoTrackSource::OptionsSource m_options;
    TrackReaderOpener m_opener;
    PlaybackClock* m_clock;
    os::OwnedPtr<DemoTrackSource> m_source;
};
