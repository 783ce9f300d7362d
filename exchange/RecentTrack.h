#pragma once

#include "exchange/TrackPoints.h"
#include "gps/GpsFix.h"
#include "os/core/Mutex.h"
#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"
#include "render/overlays/RecentTrack.h"

#include <cstdint>
#include <functional>

class DataFolders;
class GpsHub;
class RecentTrack;

// The ring's listener on the GPS hub: like the recorder's, it skips simulated reports and
// marks the first position after a loss as a new segment; estimated fixes are kept.
class RecentTrackListener : public exchange::TrackPointListener {
public:
    explicit RecentTrackListener(RecentTrack& track);

private:
    void startSegment() override;
    bool addPoint(const GpsFix& fix) override;

    RecentTrack& m_track;
};

// The last 10,000 recorded positions for the map: the block of "Tracks.bin" in the GPS
// data folder, loaded at start, written back when recording stops, when it is cleared, at
// least once a minute while points arrive and at exit (through the atomic replace, so a
// crash leaves the old file or the new one). A damaged file is kept as "Tracks.bin.bad"
// and one that cannot be read is left alone (the ring then lives in memory only); either
// is told once.
// Points are stored only while the recorder has the ring enabled. The map's overlay reads
// the block under the lock once init installs it.
class RecentTrack {
public:
    using Reporter = std::function<void(const os::String&)>;
    static constexpr const os::Char* fileName = u"Tracks.bin";

    // The application's ring.
    static RecentTrack& instance();

    RecentTrack();
    ~RecentTrack();
    RecentTrack(const RecentTrack&) = delete;
    RecentTrack& operator=(const RecentTrack&) = delete;

    // The GPS data folder comes from folders (no file while null).
    void setFolders(DataFolders* folders) { m_folders = folders; }
    // Null restores the message box.
    void setReporter(Reporter reporter);
    using TickSource = std::function<uint32_t()>;
    // Null restores the system tick count.
    void setTickSource(TickSource ticks);
    // The ring reaches the file at least this often while points are stored.
    static constexpr uint32_t saveInterval = 60000;

    // Makes the block from "Tracks.bin" (a fresh one, written at once, when the file is
    // missing or damaged), installs it for the map, enables storing when asked and listens
    // to the hub's default source.
    void init(bool enable, GpsHub* hub = nullptr);
    // Stops listening, saves and frees the block.
    void shutdown();

    // Stores the position when enabled; false otherwise.
    bool addPoint(float longitude, float latitude);
    // The next stored point starts a segment.
    void markNewSegment() { m_pendingSegment = true; }
    // Empties the ring and saves it.
    void clear();
    // Writes the block to "Tracks.bin"; a failure is shown and the block stays.
    void save();

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    render::RecentTrackRing* ring() const { return m_ring.get(); }
    os::Mutex& lock() { return m_lock; }
    RecentTrackListener& listener() { return m_listener; }
    os::Path filePath() const;

private:
    void clearLocked();
    // The ring of the file; false (with the fault told) when it is missing or unusable.
    bool loadFile(const os::Path& path);

    os::Mutex m_lock;
    os::OwnedPtr<render::RecentTrackRing> m_ring;
    bool m_enabled = false;
    bool m_pendingSegment = false;
    RecentTrackListener m_listener;
    GpsHub* m_hub = nullptr;
    DataFolders* m_folders = nullptr;
    Reporter m_report;
    TickSource m_ticks;
    uint32_t m_lastSave = 0;
    // The file exists but could not be read: it is not written over.
    bool m_keepFile = false;
    bool m_saveFailed = false;
};
