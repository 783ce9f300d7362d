#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/Mutex.h"
#include "render/overlays/RecentTrack.h"

// Records the travelled track into the track ring "Tracks.bin" and a track file.
class TrackRecorder {
public:
    static TrackRecorder& instance();

    // Starts recording when the settings ask for it and no route demo runs.
    void init(bool recordTrack, bool routeDemo);
    // Starts or restarts recording.
    void start();
    // Stops recording and closes the track file.
    void stop();
    void enable();
    void disable();
    void shutdown();
    bool isRecording() const { return m_recording; }
    // The ring of the last positions, made when recording first starts (null before), and
    // the mutex under which it is written, saved and drawn.
    render::RecentTrackRing* recentTrackRing() const { return m_ring.get(); }
    os::Mutex& recentTrackLock() { return m_lock; }

private:
    TrackRecorder() = default;

    os::Mutex m_lock;
    bool m_recording = false;
    os::OwnedPtr<render::RecentTrackRing> m_ring;
};
