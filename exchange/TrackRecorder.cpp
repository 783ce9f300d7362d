/*
 * Records fixes into a track file through a format-specific writer and switches the separate
 * recent-track ring. The listener passes breaks to newSegment and fixes to recordPoint, which
 * drops estimates and hands the rest to the writer made by start. start, stop, recordPoint and
 * newSegment work on that writer under one lock. Stream errors are caught here and reported
 * instead of travelling back into the hub.
 */
#include "exchange/TrackRecorder.h"

#include "exchange/ExchangeFormatRegistry.h"
#include "exchange/RecentTrack.h"
#include "gps/GpsHub.h"
#include "os/core/Exception.h"
#include "os/core/ScopedLock.h"
#include "os/sys/TickCount.h"
#include "ui/DataFolders.h"
#include "ui/MessageBox.h"
#include "ui/settings/Settings.h"

#include <cmath>

namespace {

constexpr uint32_t estimatedQuality = 9;

}  // namespace

TrackRecorderListener::TrackRecorderListener(TrackRecorder& recorder)
    : m_recorder(recorder)
{
}

void TrackRecorderListener::startSegment()
{
    m_recorder.newSegment();
}

bool TrackRecorderListener::addPoint(const GpsFix& fix)
{
    TimedGpsFix timed;
    timed.assign(fix);
    return m_recorder.recordPoint(timed.fix);
}

TrackRecorder& TrackRecorder::instance()
{
    // Never destroyed: the last call before the process ends stops it.
    static TrackRecorder* recorder = new TrackRecorder;
    return *recorder;
}

TrackRecorder::TrackRecorder()
    : m_listener(*this)
    , m_factory(&exchange::makeTrackWriter)
    , m_recent(&RecentTrack::instance())
{
    setReporter(nullptr);
    setTickSource(nullptr);
}

TrackRecorder::~TrackRecorder()
{
    if (m_hub)
        m_hub->removeListener(&m_listener);
    // Dropping the writer closes its file without finishFile; only stop, which shutdown calls,
    // finishes the contents.
    m_writer.reset();
}

void TrackRecorder::setReporter(Reporter reporter)
{
    m_report = reporter ? std::move(reporter) : Reporter([](const os::String& text) { showMessageText(text); });
}

void TrackRecorder::setTickSource(TickSource ticks)
{
    m_ticks = ticks ? std::move(ticks) : TickSource([] { return os::tickCount(); });
}

void TrackRecorder::init(bool recordTrack, bool routeDemo, GpsHub* hub)
{
    // Recording starts before listening, so that the first report already finds a writer.
    if (recordTrack && !routeDemo)
        start();
    m_hub = hub ? hub : &GpsHub::instance();
    m_hub->addListener(&m_listener, os::String(), 0xFFFFFFFFu, false);
}

void TrackRecorder::shutdown()
{
    if (m_hub) {
        m_hub->removeListener(&m_listener);
        m_hub = nullptr;
    }
    stop();
}

void TrackRecorder::start()
{
    if (m_writer || m_recording)
        stop();
    os::ScopedLock lock(m_lock);
    const int32_t format = Settings::instance().TracksFormat.get();
    // An unknown format leaves recording off, and the previous file is already closed by then.
    if (format != 0 && format != 1)
        return;
    if (m_factory)
        m_writer = m_factory(format, *this);
    m_recording = true;
    m_failureShown = false;
    m_trackNumber = 0;
    // The writer reads this number back when it opens the file, so each recording begins with
    // "Track 000".
    storeTrackNumber(0);
}

void TrackRecorder::stop()
{
    os::ScopedLock lock(m_lock);
    m_recording = false;
    if (!m_writer)
        return;
    // The member is emptied first, so the writer is gone from the recorder even when close throws;
    // the local pointer then frees it.
    os::OwnedPtr<TrackWriter> writer(m_writer.release());
    try {
        writer->close();
    } catch (const os::IOException& error) {
        failed(error);
    }
}

void TrackRecorder::enable()
{
    if (m_recent)
        m_recent->setEnabled(true);
}

void TrackRecorder::disable()
{
    if (!m_recent)
        return;
    m_recent->setEnabled(false);
    os::ScopedLock lock(m_recent->lock());
    // Fixes refused while the ring is off leave the listener's previous position valid, so it
    // would report no break later. Without this mark the map would join the points before and
    // after the pause.
    m_recent->markNewSegment();
    m_recent->save();
}

bool TrackRecorder::ringEnabled() const
{
    return m_recent && m_recent->isEnabled();
}

bool TrackRecorder::recordPoint(const GpsFix& fix)
{
    if (!exchange::isTrackPosition(fix))
        return false;
    if (fix.has(GpsFix::QualityValid) && fix.quality == estimatedQuality)
        return false;
    os::ScopedLock lock(m_lock);
    if (!m_recording || !m_writer)
        return false;
    // Tells a failed open from a failed write. If opening throws before the data writer exists,
    // isOpen stays false and the next point tries again; an error in the header or later finds it
    // true and ends the recording.
    const bool wasOpen = m_writer->isOpen();
    try {
        m_writer->addPoint(fix);
    } catch (const os::IOException& error) {
        if (!wasOpen && !m_writer->isOpen()) {
            // The file could not be opened: the point is lost and the next one tries again,
            // but the reason is shown only once.
            if (!m_failureShown)
                m_report(error.message());
            m_failureShown = true;
            return false;
        }
        // Writing failed: what reached the file stays, recording ends.
        m_recording = false;
        m_writer.reset();
        failed(error);
        return false;
    }
    // A point got through, so a later failure to open is news and is shown again.
    m_failureShown = false;
    return true;
}

void TrackRecorder::newSegment()
{
    os::ScopedLock lock(m_lock);
    if (!m_writer)
        return;
    try {
        // Does nothing before the first point, because opening the file starts its first track.
        // The break reported ahead of the first position therefore uses up no track number.
        m_writer->startNewTrack();
    } catch (const os::IOException& error) {
        m_recording = false;
        m_writer.reset();
        failed(error);
    }
}

void TrackRecorder::failed(const os::Exception& error)
{
    m_report(error.message());
}

os::Path TrackRecorder::tracksFolder()
{
    return m_folders ? m_folders->tracksFolder() : os::Path();
}

int32_t TrackRecorder::storedTrackNumber()
{
    return Settings::instance().TrackNumber.get();
}

void TrackRecorder::storeTrackNumber(int32_t number)
{
    Settings::instance().TrackNumber.set(number);
}
