#include "exchange/TrackRecorder.h"

#include "os/core/ScopedLock.h"

TrackRecorder& TrackRecorder::instance()
{
    // Never destroyed: the last call before the process ends stops it.
    static TrackRecorder* recorder = new TrackRecorder;
    return *recorder;
}

void TrackRecorder::init(bool recordTrack, bool routeDemo)
{
    if (recordTrack && !routeDemo)
        start();
}

void TrackRecorder::start()
{
    os::ScopedLock lock(m_lock);
    m_recording = true;
    if (!m_ring) {
        m_ring.reset(new render::RecentTrackRing);
        render::setRecentTrack(m_ring.get(), &m_lock);
    }
}

void TrackRecorder::stop()
{
    os::ScopedLock lock(m_lock);
    m_recording = false;
}

void TrackRecorder::enable()
{
    start();
}

void TrackRecorder::disable()
{
    stop();
}

void TrackRecorder::shutdown()
{
    stop();
}
