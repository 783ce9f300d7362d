/*
 * Keeps the latest positions of the drive in a fixed-size ring that the map draws from and that is
 * stored in a file. init loads or clears the ring, hands it with its lock to the renderer and only
 * then listens to the hub. From there fixes pass through the listener to addPoint, which
 * overwrites the oldest slot once the ring is full and saves at intervals. save takes the lock
 * again while addPoint, clear or shutdown holds it, so the mutex has to be recursive. shutdown
 * ends listening before it saves and frees the ring.
 */
#include "exchange/RecentTrack.h"

#include "gps/GpsHub.h"
#include "os/core/Exception.h"
#include "os/core/ScopedLock.h"
#include "os/sys/TickCount.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/FileFault.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "render/view/MapUnits.h"
#include "ui/DataFolders.h"
#include "ui/FileNotices.h"
#include "ui/MessageBox.h"

#include <cmath>
#include <vector>

namespace {

// Writes the lowest byte first whatever the byte order of the machine, so the file layout is
// fixed: 258 becomes 2, 1, 0, 0.
void putRingWord(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

}  // namespace

RecentTrackListener::RecentTrackListener(RecentTrack& track)
    : m_track(track)
{
}

void RecentTrackListener::startSegment()
{
    m_track.markNewSegment();
}

// A refused point returns false to positionChanged, which then does not take this fix as the
// previous one.
bool RecentTrackListener::addPoint(const GpsFix& fix)
{
    return m_track.addPoint(fix.longitude, fix.latitude);
}

RecentTrack& RecentTrack::instance()
{
    // Never destroyed: the ring is saved by shutdown.
    static RecentTrack* track = new RecentTrack;
    return *track;
}

RecentTrack::RecentTrack()
    : m_listener(*this)
{
    setReporter(nullptr);
    setTickSource(nullptr);
}

RecentTrack::~RecentTrack()
{
    if (m_hub)
        m_hub->removeListener(&m_listener);
    // The map may hold another object's ring by now, and that one must stay installed.
    if (m_ring && render::recentTrackRing() == m_ring.get())
        render::setRecentTrack(nullptr, nullptr);
}

void RecentTrack::setReporter(Reporter reporter)
{
    m_report = reporter ? std::move(reporter) : Reporter([](const os::String& text) { showMessageText(text); });
}

void RecentTrack::setTickSource(TickSource ticks)
{
    m_ticks = ticks ? std::move(ticks) : TickSource([] { return os::tickCount(); });
}

os::Path RecentTrack::filePath() const
{
    if (!m_folders)
        return os::Path();
    const os::Path folder = m_folders->gpsDataFolder();
    return folder.isValid() ? os::Path(folder, os::String(fileName)) : os::Path();
}

void RecentTrack::init(bool enable, GpsHub* hub)
{
    {
        os::ScopedLock lock(m_lock);
        if (!m_ring)
            m_ring.reset(new render::RecentTrackRing);
        // Each init judges the file afresh; loadFile sets the flag again if the file still cannot
        // be read.
        m_keepFile = false;
        m_lastSave = m_ticks();
        const bool loaded = loadFile(filePath());
        // After an unreadable file clearLocked still calls save, but m_keepFile stops it from
        // writing over that file.
        if (!loaded)
            clearLocked();
    }
    render::setRecentTrack(m_ring.get(), &m_lock);
    // False leaves an earlier setEnabled(true) in force.
    if (enable)
        setEnabled(true);
    m_hub = hub ? hub : &GpsHub::instance();
    m_hub->addListener(&m_listener, os::String(), 0xFFFFFFFFu, false);
}

bool RecentTrack::loadFile(const os::Path& path)
{
    if (!path.isValid())
        return false;
    os::String cause;
    const os::FileFault fault = os::probeReadable(path, &cause);
    if (fault == os::FileFault::missing)
        return false;
    if (fault == os::FileFault::unreadable) {
        m_keepFile = true;
        m_report(ui::unreadableFileText(path, cause));
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        os::CachedFileInputStream file(path.text());
        if (file.size() == render::RecentTrackRing::fileSize) {
            bytes.resize(render::RecentTrackRing::fileSize);
            uint32_t got = 0;
            // A read may give fewer bytes than asked for, so the next one goes on behind them;
            // zero bytes means the end and must leave the loop.
            while (got < bytes.size()) {
                const uint32_t n = file.read(bytes.data() + got, uint32_t(bytes.size() - got));
                if (n == 0)
                    break;
                got += n;
            }
            if (got != bytes.size())
                cause = ui::translatedFormat(u"it could not be read whole");
        } else {
            cause = ui::translatedFormat(file.size() == 0 ? u"it is empty" : u"it is not one track ring long");
        }
    } catch (const os::IOException& failure) {
        // The content may be intact, so save must not replace it.
        m_keepFile = true;
        m_report(ui::unreadableFileText(path, failure.message()));
        return false;
    }
    // An empty cause means the whole ring was read; only then is there something in bytes to
    // check.
    if (cause.isEmpty() && m_ring->read(bytes.data(), bytes.size()))
        return true;
    if (cause.isEmpty())
        cause = ui::translatedFormat(u"its points are out of range");
    // The damaged file is set aside before returning, because init then clears the ring and saves
    // over this path.
    m_report(ui::damagedFileText(path, cause, os::keepDamagedCopy(path)));
    return false;
}

void RecentTrack::shutdown()
{
    if (m_hub) {
        m_hub->removeListener(&m_listener);
        m_hub = nullptr;
    }
    os::ScopedLock lock(m_lock);
    save();
    if (render::recentTrackRing() == m_ring.get())
        render::setRecentTrack(nullptr, nullptr);
    m_ring.reset();
}

bool RecentTrack::addPoint(float longitude, float latitude)
{
    // The ring is null before init and after shutdown, so points are refused then too.
    if (!m_enabled || !m_ring)
        return false;
    // Doubling is done unsigned, where overflow wraps instead of being undefined: -5 units become
    // 4294967286, which is -10 again as int32_t.
    const uint32_t x2 = uint32_t(degreesToMapUnits(double(longitude))) * 2u;
    const uint32_t y2 = uint32_t(degreesToMapUnits(double(latitude))) * 2u;
    os::ScopedLock lock(m_lock);
    render::RecentTrackRing& ring = *m_ring;
    // An index past the end would write outside the array; it is pulled back to the last slot,
    // after which the ring wraps as usual.
    if (ring.nextIndex >= render::RecentTrackRing::capacity)
        ring.nextIndex = render::RecentTrackRing::capacity - 1;
    render::TrackRingPoint& slot = ring.points[ring.nextIndex];
    slot.x = int32_t(x2);
    // The segment mark shares a word with y: its bit is cleared first, then set only for the first
    // point of a segment.
    slot.yWord = (y2 & ~render::TrackRingPoint::segmentStart)
        | (m_pendingSegment ? render::TrackRingPoint::segmentStart : 0u);
    m_pendingSegment = false;
    // Once wrapped is set, the slots from nextIndex up hold the older points rather than empty
    // ones.
    if (++ring.nextIndex == render::RecentTrackRing::capacity) {
        ring.nextIndex = 0;
        ring.wrapped = 1;
    }
    // A program ended while driving keeps all but the last minute of the ring.
    if (m_ticks() - m_lastSave >= saveInterval)
        save();
    return true;
}

// The caller holds the lock and has made sure that the ring exists.
void RecentTrack::clearLocked()
{
    render::RecentTrackRing& ring = *m_ring;
    ring.nextIndex = 0;
    ring.wrapped = 0;
    for (render::TrackRingPoint& p : ring.points)
        p = render::TrackRingPoint();
    markNewSegment();
    save();
}

void RecentTrack::clear()
{
    if (!m_ring)
        return;
    os::ScopedLock lock(m_lock);
    clearLocked();
}

void RecentTrack::save()
{
    os::ScopedLock lock(m_lock);
    if (!m_ring)
        return;
    const os::Path path = filePath();
    if (!path.isValid() || m_keepFile)
        return;
    // Set before writing, so a failing save is tried again after a full interval and not at the
    // next point.
    m_lastSave = m_ticks();
    std::vector<uint8_t> bytes(render::RecentTrackRing::fileSize);
    putRingWord(bytes.data(), m_ring->nextIndex);
    putRingWord(bytes.data() + 4, m_ring->wrapped);
    uint8_t* slot = bytes.data() + 8;
    // Unused slots are written too, because loadFile accepts only the exact file size. Point i
    // starts at byte 8 + 8 * i, so point 3 is at 32.
    for (const render::TrackRingPoint& p : m_ring->points) {
        putRingWord(slot, uint32_t(p.x));
        putRingWord(slot + 4, p.yWord);
        slot += 8;
    }
    const os::Path temporary = os::FileSystem::temporaryFor(path);
    try {
        os::OwnedPtr<os::FileOutputStream> out(os::FileSystem::createTemporary(temporary));
        out->write(bytes.data(), uint32_t(bytes.size()));
        out->flush();
        // The stream is closed and freed before the replace, so only a completely written file
        // takes the old one's place.
        out->close();
        out.reset();
        os::FileSystem::replaceWithTemporary(temporary, path);
        m_saveFailed = false;
    } catch (const os::IOException& error) {
        os::FileSystem::remove(temporary, false);
        // The periodic saves fail the same way until the storage recovers: told once.
        if (!m_saveFailed)
            m_report(error.message());
        m_saveFailed = true;
    }
}
