#pragma once

#include "os/sys/Mutex.h"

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

private:
    TrackRecorder() = default;

    os::Mutex m_lock;
    bool m_recording = false;
};
