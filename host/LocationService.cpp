/*
 * Replays a recorded track as if a receiver were delivering it. start launches a thread that
 * reports its status, turns each fix into a report, hands it to the GPS events and waits for the
 * next; stop sets a flag, wakes the thread and joins it. m_control puts start and stop in
 * sequence, while m_lock guards just the stop flag. The listener is atomic because it can change
 * while the replay runs.
 */
#include "host/LocationService.h"

#include "host/Console.h"
#include "host/FrameStore.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace host {

namespace {

// Values for statusChanged. A full replay sends 2, then 1, then 0 at the end of the track; a
// replay cut short by stop does not send the 0.
constexpr int32_t statusNone = 0;
constexpr int32_t statusConnected = 1;
constexpr int32_t statusInitialising = 2;

float known(double value)
{
    return std::isnan(value) ? -1.0f : float(value);
}

}

GpsReport reportOf(const GpsFix& fix)
{
    GpsReport report;
    report.latitude = float(fix.latitude);
    report.longitude = float(fix.longitude);
    // An HDOP of 1.2 gives 6 m, and from that 9 m of vertical accuracy below.
    report.horizontalAccuracy = !std::isfinite(fix.hdop) || fix.hdop <= 0 ? 10.0f : float(fix.hdop * 5);
    // The phone reports the altitude as the height above the ellipsoid, and always with
    // its vertical accuracy.
    if (std::isfinite(fix.altitude)) {
        // A height of 100 with a separation of 47 is reported as 147; without a separation it
        // stays 100.
        const double separation = std::isfinite(fix.geoidSeparation) ? fix.geoidSeparation : 0.0;
        report.altitude = float(fix.altitude + separation);
        report.verticalAccuracy = report.horizontalAccuracy * 1.5f;
    }
    if (std::isfinite(fix.geoidSeparation))
        report.geoidSeparation = float(fix.geoidSeparation);
    // A speed is always reported: one that the track lacks and its times cannot give is 0.
    report.speed = std::isfinite(fix.speed) && fix.speed >= 0 ? float(fix.speed) : 0.0f;
    report.course = known(fix.course);

    int64_t millis = fix.hasTime ? fix.utcMillis
                                 : int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
    // Rounds down for times before 1970 too, where plain division would round towards zero. For
    // -1500 this gives -2 seconds, which leaves 500 milliseconds instead of a negative rest.
    int64_t seconds = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
    time_t t = time_t(seconds);
    struct tm local {};
    localtime_r(&t, &local);
    report.year = local.tm_year + 1900;
    report.month = local.tm_mon + 1;
    report.day = local.tm_mday;
    report.hour = local.tm_hour;
    report.minute = local.tm_min;
    report.second = local.tm_sec;
    report.millisecond = int32_t(millis - seconds * 1000);
    return report;
}

// The one-minute limit applies before the division: a gap of five minutes at speed 2 waits 30000
// ms. Equal or backward times count as one second. speed must be above zero, which the constructor
// ensures for the replay.
int64_t replayDelay(const GpsFix& from, const GpsFix& to, double speed)
{
    constexpr int64_t longest = 60000;
    int64_t delay = 1000;
    if (from.hasTime && to.hasTime && to.utcMillis > from.utcMillis)
        delay = to.utcMillis - from.utcMillis < longest ? to.utcMillis - from.utcMillis : longest;
    return int64_t(double(delay) / speed);
}

LocationService::LocationService(IGPSEvents* events, std::vector<GpsFix> track, double speed, FrameStore* frames)
    : m_track(std::move(track))
    , m_speed(speed > 0 ? speed : 1)
    , m_frames(frames)
{
    // ComRef takes over a reference without adding one, so it is added first and the caller keeps
    // its own.
    if (events)
        events->AddRef();
    m_events = ComRef<IGPSEvents>(events);
}

LocationService::~LocationService()
{
    // The thread has to be joined before its members go; destroying a joinable std::thread ends
    // the process.
    stop();
}

HRESULT LocationService::start()
{
    std::lock_guard control(m_control);
    // The thread stays joinable after the track has run out, so a new replay needs a stop first.
    if (m_track.empty() || !m_events || m_replay.joinable())
        return S_OK;
    {
        std::lock_guard guard(m_lock);
        // Must come before the thread starts, or the flag from an earlier stop would end the new
        // replay at its first pause.
        m_stopping = false;
    }
    m_replay = std::thread([this] { replayMain(); });
    return S_OK;
}

// Once this returns, the replay sends no more events. It joins the replay thread, so it has to be
// called from another one.
HRESULT LocationService::stop()
{
    std::lock_guard control(m_control);
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    // m_lock is already free here; the replay needs it to leave its pause, so joining while
    // holding it would block forever.
    m_wake.notify_all();
    if (m_replay.joinable())
        m_replay.join();
    return S_OK;
}

HRESULT LocationService::setListener(uintptr_t listener)
{
    // Zero silences the reports, while the replay keeps its pace and moves on through the track.
    m_listener = listener;
    return S_OK;
}

bool LocationService::pause(int64_t milliseconds)
{
    std::unique_lock guard(m_lock);
    // The condition is also tested before waiting, so a stop that came before the pause is not
    // missed.
    return !m_wake.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_stopping; });
}

void LocationService::replayMain()
{
    auto status = [this](int32_t value) {
        // Reads the listener once, so the value tested is the value passed on even if setListener
        // runs in between.
        if (uintptr_t listener = m_listener)
            m_events->statusChanged(listener, value);
    };
    status(statusInitialising);
    if (!pause(int64_t(200 / m_speed)))
        return;
    status(statusConnected);
    for (size_t i = 0; i < m_track.size(); ++i) {
        GpsReport r = reportOf(m_track[i]);
        if (uintptr_t listener = m_listener) {
            // Noted before the call, so that the measured time includes the program's handling of
            // the position.
            if (m_frames)
                m_frames->noteInput("position");
            m_events->positionChanged(listener, r.altitude, r.course, r.horizontalAccuracy, r.verticalAccuracy,
                                      r.latitude, r.longitude, r.speed, r.year, r.month, r.day, r.hour, r.minute,
                                      r.second, r.millisecond, r.geoidSeparation);
        }
        // The last fix has no successor, so it is followed by no wait.
        if (i + 1 < m_track.size() && !pause(replayDelay(m_track[i], m_track[i + 1], m_speed)))
            return;
    }
    Console::out("kestrun: the GPS track has ended");
    status(statusNone);
}

}
