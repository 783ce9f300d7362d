#pragma once

#include "host/GpsTrack.h"
#include "host/HostObject.h"
#include "platform/host/IHostLocation.h"
#include "platform/kestrun/IGPSEvents.h"

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class FrameStore;

// The values of one position report; unknown values are negative (the geoid separation:
// not a number).
struct GpsReport {
    float altitude = -1;
    float course = -1;
    float horizontalAccuracy = -1;
    float verticalAccuracy = -1;
    float latitude = 0;
    float longitude = 0;
    float speed = -1;
    // The device's local time.
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    // The receiver's metres of the geoid above the ellipsoid (GGA), handed on with the
    // ellipsoidal altitude so that the program can give the height above sea level back.
    float geoidSeparation = std::numeric_limits<float>::quiet_NaN();
};

// A fix as the phone reports it: accuracy from the HDOP (5 m per unit; 10 m without one),
// the fix time (or the current time) as local time.
GpsReport reportOf(const GpsFix& fix);
// Milliseconds to wait between two fixes: their time difference divided by speed, one
// second (divided by speed) when they have no usable times, at most one minute.
int64_t replayDelay(const GpsFix& from, const GpsFix& to, double speed);

// The location service: between start and stop, replays a recorded track on a thread of
// its own at the pace of the track's times, and reports status and positions through the
// GPS events. Without a track it reports nothing.
class LocationService : public HostObject<IHostLocation> {
public:
    // events is referenced; frames, when given, notes each position handed to the program
    // for the latency log.
    LocationService(IGPSEvents* events, std::vector<GpsFix> track, double speed, FrameStore* frames = nullptr);

    HRESULT start() override;
    HRESULT stop() override;
    HRESULT setListener(uintptr_t listener) override;

protected:
    ~LocationService() override;

private:
    void replayMain();
    // Waits up to milliseconds; false when stop was asked for meanwhile.
    bool pause(int64_t milliseconds);

    ComRef<IGPSEvents> m_events;
    std::vector<GpsFix> m_track;
    double m_speed;
    FrameStore* m_frames;
    std::atomic<uintptr_t> m_listener{0};
    std::mutex m_control;  // start and stop, one at a time
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_replay;
};

}
