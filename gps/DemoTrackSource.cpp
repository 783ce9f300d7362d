/*
 * Replays a recorded track as position fixes from a worker thread. start checks the track path and
 * launches the playback, whose run enters play; play reads a point, waits on the clock for the
 * recorded gap and reports the fix, until the track ends, a read fails or a wait is stopped. The
 * options are fetched again for each point, so speed and looping can change during playback, while
 * the track and start percentage are taken once. The provider makes the source on first request
 * and hands out the same one afterwards.
 */
#include "gps/DemoTrackSource.h"

#include "gps/GpsFix.h"
#include "os/core/Exception.h"
#include "os/io/FileSystem.h"
#include "os/sys/WorkerThread.h"
#include "os/text/Translator.h"

#include <algorithm>

class DemoTrackSource::Playback final : public os::WorkerThread {
public:
    explicit Playback(DemoTrackSource& source)
        : m_source(source)
    {
    }
    ~Playback() override { stop(); }

protected:
    void run() override
    {
        try {
            m_source.play(stopEvent());
        } catch (const os::Exception&) {
            // A track that fails while it is read ends the playback.
        }
    }
    // Every ending, also a failed opening, reports no position.
    void exit() override { m_source.reportPosition(GpsFix(GpsFix::NoPosition), allEvents); }

private:
    DemoTrackSource& m_source;
};

DemoTrackSource::DemoTrackSource(OptionsSource options, TrackReaderOpener opener, PlaybackClock* clock)
    : m_options(std::move(options))
    , m_opener(std::move(opener))
    , m_ownClock(clock ? nullptr : new SystemPlaybackClock)
    , m_clock(clock ? clock : m_ownClock.get())
    , m_playback(new Playback(*this))
{
}

DemoTrackSource::~DemoTrackSource()
{
    // The playback works through a reference to this source, so it goes while the other members
    // still exist.
    m_playback.reset();
}

DemoTrackSource::Options DemoTrackSource::options() const
{
    Options options = m_options ? m_options() : Options();
    // play shifts by this value, and a shift by a negative number is undefined.
    options.demoSpeed = std::clamp(options.demoSpeed, 0, RouteDemoSource::maximumDemoSpeed);
    return options;
}

bool DemoTrackSource::isPlaying() const
{
    return m_playback->isRunning();
}

void DemoTrackSource::waitForEnd()
{
    m_playback->waitFinished(os::infinite);
}

void DemoTrackSource::start(GpsHub* hub)
{
    GpsSource::start(hub);
    const Options now = options();
    if (now.track.isEmpty() || !os::FileSystem::exists(os::Path(now.track))) {
        reportStatus(os::Translator::instance().translate(u"Demo track is not accessible."));
        return;
    }
    // Set before the thread starts, because play reads it from there.
    m_statusText = os::Translator::instance().translate(u"Playing demo track.");
    m_playback->start();
}

void DemoTrackSource::stop()
{
    m_playback->stop();
    // The base source is stopped only after the thread has finished, so no fix from play follows
    // it.
    m_playback->waitFinished(os::infinite);
    GpsSource::stop();
}

void DemoTrackSource::play(os::Event& stop)
{
    const Options settings = options();
    os::OwnedPtr<TrackReader> reader = m_opener ? m_opener(os::Path(settings.track)) : os::OwnedPtr<TrackReader>();
    if (!reader)
        return;
    // The time of the last point read or played; unset after a rewind.
    os::DateTime last;
    bool lastSet = false;
    // Skipped points are not reported, but the last time among them is kept, so the first played
    // point waits for its true gap.
    while (int32_t(reader->progress(100)) < settings.startPercent) {
        GpsFix skipped;
        if (!reader->readPoint(skipped))
            break;
        if (skipped.has(GpsFix::TimeValid)) {
            last = skipped.time;
            lastSet = true;
        }
    }
    GpsFix previous;
    for (;;) {
        reportStatus(m_statusText);
        const Options now = options();
        GpsFix current(GpsFix::QualityValid);
        current.quality = 3;
        if (!reader->readPoint(current)) {
            if (!now.loop)
                return;
            reader->rewind();
            // The first point after a rewind is earlier than the last one played, so it must not
            // be timed against it and gets the default delay.
            lastSet = false;
            reportPosition(GpsFix(GpsFix::NoPosition), allEvents);
            if (m_clock->wait(stop, 1000))
                return;
            current = GpsFix(GpsFix::QualityValid);
            current.quality = 3;
            // A second failed read straight after the rewind ends the playback, so a track without
            // readable points cannot loop forever.
            if (!reader->readPoint(current))
                return;
        }
        // A point zero seconds after the previous one is dropped without a wait.
        if (previous.has(GpsFix::TimeValid) && current.has(GpsFix::TimeValid)
            && os::DateTime::secondsBetween(previous.time, current.time) == 0)
            continue;
        previous = current;
        // The default when no gap can be computed: one second, or 250 ms at speed 2. A recorded
        // gap of 4000 ms likewise becomes 1000 ms at speed 2.
        uint32_t delay = 1000u >> now.demoSpeed;
        if (current.has(GpsFix::TimeValid)) {
            uint32_t milliseconds = 0;
            if (lastSet && os::DateTime::millisecondsBetween(current.time, last, milliseconds))
                delay = milliseconds >> now.demoSpeed;
            last = current.time;
            lastSet = true;
        }
        if (delay > 0 && m_clock->wait(stop, delay))
            return;
        current.flags |= GpsFix::Simulated;
        reportPosition(current, allEvents);
    }
}

DemoTrackProvider::DemoTrackProvider(DemoTrackSource::OptionsSource options, TrackReaderOpener opener,
    PlaybackClock* clock)
    : m_options(std::move(options))
    , m_opener(std::move(opener))
    , m_clock(clock)
{
}

GpsSource* DemoTrackProvider::source()
{
    if (!m_source)
        m_source.reset(new DemoTrackSource(m_options, m_opener, m_clock));
    return m_source.get();
}
