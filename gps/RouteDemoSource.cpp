/*
 * Plays a stored route as if a receiver were driving along it. addPoint writes the points to the
 * scratch file one behind, because a point's distance and bearing are known once the next arrives;
 * the worker thread writes the last one when playback begins. play then reads the records back,
 * advances the car by the time really passed, slows it before turns and route points, and reports
 * one fix per cycle until the end or a stop. During playback addPoint and clear do nothing, which
 * leaves the file to the worker.
 */
#include "gps/RouteDemoSource.h"

#include "gps/GpsFix.h"
#include "os/core/Exception.h"
#include "os/core/FastMath.h"
#include "os/io/FileSystem.h"
#include "os/core/ESEH.h"
#include "os/sys/WorkerThread.h"
#include "os/text/Translator.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <algorithm>
#include <cmath>

namespace {

// A record read back with numbers a drive can use: a damaged file drives no further.
RouteDemoRecord usable(RouteDemoRecord record)
{
    // A distance of 0 lets the drive pass straight on to the next record.
    if (!std::isfinite(record.distance) || record.distance < 0)
        record.distance = 0;
    if (!std::isfinite(record.bearing))
        record.bearing = 0;
    // As addPoint stores it: a stored 0 would hold the car for ever.
    if (record.speed < 5)
        record.speed = 5;
    return record;
}

// A shift by 32 or more is undefined, so it is answered with 0. 1000 shifted by 2 gives 250.
uint32_t shifted(uint32_t value, int32_t right)
{
    return right >= 32 ? 0 : value >> right;
}

}  // namespace

// Runs play on its own thread. It holds the source by reference, so the source has to end it
// before its own members go.
class RouteDemoSource::Playback final : public os::WorkerThread {
public:
    explicit Playback(RouteDemoSource& source)
        : m_source(source)
    {
    }
    ~Playback() override { stop(); }

protected:
    // The last point must be in the file before play counts the records.
    bool init() override { return m_source.flushPending(); }
    void run() override
    {
        try {
            m_source.play(stopEvent());
        } catch (const os::Exception&) {
            // The scratch file failed: the map screen must leave its demo state.
            m_source.post(failedMessage);
        }
    }
    uint32_t onSehException(const os::ESEH&) override
    {
        // Posts the same message as a failed file, so the map screen leaves its demo state here
        // too.
        m_source.post(failedMessage);
        return 0;
    }

private:
    RouteDemoSource& m_source;
};

// m_clock may point into m_ownClock, so m_ownClock has to be declared before it in the class.
RouteDemoSource::RouteDemoSource(Hooks hooks, PlaybackClock* clock)
    : m_hooks(std::move(hooks))
    , m_ownClock(clock ? nullptr : new SystemPlaybackClock)
    , m_clock(clock ? clock : m_ownClock.get())
    , m_playback(new Playback(*this))
{
}

RouteDemoSource::~RouteDemoSource()
{
    // The worker uses the hooks, the clock and the file, so it is stopped and waited for before
    // any of them is destroyed.
    stopPlayback();
    m_playback.reset();
}

// Asked anew in every cycle of play, so a changed setting takes effect during the drive.
RouteDemoSource::Options RouteDemoSource::options() const
{
    Options options = m_hooks.options ? m_hooks.options() : Options();
    options.demoSpeed = std::clamp(options.demoSpeed, 0, maximumDemoSpeed);
    return options;
}

void RouteDemoSource::post(int32_t id)
{
    if (m_hooks.postMessage)
        m_hooks.postMessage(id);
}

bool RouteDemoSource::isPlaying() const
{
    return m_playback->isRunning();
}

// The file is set up once. An unusable folder leaves a file object with an invalid path, which the
// first test reports from then on; if the setup threw, m_fileTried prevents another attempt.
bool RouteDemoSource::ensureFile()
{
    if (m_file)
        return m_file->path().isValid();
    if (m_fileTried)
        return false;
    m_fileTried = true;
    const os::Path folder = m_hooks.folder ? m_hooks.folder() : os::Path();
    m_file.reset(new RouteDemoFile(folder.isValid() ? os::FileSystem::uniqueName(folder, os::String(u"RouteDemo")) : os::Path()));
    return m_file->path().isValid();
}

void RouteDemoSource::clear()
{
    if (isPlaying())
        return;
    if (m_file)
        m_file->clear();
    m_hasPending = false;
}

void RouteDemoSource::addPoint(int32_t x, int32_t y, int32_t z, uint8_t speed, int32_t turnAngle, uint8_t routePoint,
    uint8_t extraFlag)
{
    if (isPlaying() || !ensureFile())
        return;
    RouteDemoRecord record;
    record.x = x;
    record.y = y;
    record.z = z;
    record.speed = speed <= 5 ? 5 : speed;
    // Widening first lets the lowest int32_t be negated without overflow. Both -30 and 30 count as
    // a turn, 29 does not.
    record.turn = std::abs(int64_t(turnAngle)) >= 30 ? 1 : 0;
    record.routePoint = routePoint;
    record.extraFlag = extraFlag;
    // The point before can now be completed and written, and the new one waits in its place. The
    // route's last point is written by flushPending with distance and bearing still 0.
    if (m_hasPending) {
        const gfx::Point from{m_pending.x, m_pending.y}, to{x, y};
        m_pending.distance = greatCircleDistance(from, to);
        m_pending.bearing = mapBearingDegrees(from, to);
        m_file->append(m_pending);
    }
    m_pending = record;
    m_hasPending = true;
}

bool RouteDemoSource::flushPending()
{
    if (m_hasPending && m_file) {
        try {
            m_file->append(m_pending);
        } catch (const os::Exception&) {
            // play finds the file short and reports the failure.
        }
    }
    // Cleared after a failure too, so a second start does not write the last point again.
    m_hasPending = false;
    return true;
}

void RouteDemoSource::stopPlayback()
{
    // stop asks the thread to end and the wait makes sure it has, so the worker must not call this
    // itself.
    m_playback->stop();
    m_playback->waitFinished(os::infinite);
}

void RouteDemoSource::stopPlaybackIfRunning()
{
    if (isPlaying())
        stopPlayback();
}

void RouteDemoSource::start(GpsHub* hub)
{
    GpsSource::start(hub);
    // Set before the thread starts, because play reports this text in each cycle.
    m_statusText = os::Translator::instance().translate(u"Playing route.");
    if (m_hooks.hasActiveRoute && m_hooks.hasActiveRoute() && !isPlaying())
        m_playback->start();
}

void RouteDemoSource::stop()
{
    // play reports a last fix without a position on its way out, so it must have ended before the
    // base class stops.
    stopPlayback();
    GpsSource::stop();
}

// Drives from record a towards b: s is the index of a, r the metres left to b, v the speed in km/h
// and e the milliseconds the last cycle took. e starts at 0, so the first fix reports the starting
// point.
void RouteDemoSource::play(os::Event& stop)
{
    RouteDemoFile* file = m_file.get();
    const uint32_t n = file ? file->count() : 0;
    if (n < 2) {
        // Nothing to drive: the map screen leaves its demo state instead of waiting for an end.
        post(failedMessage);
        return;
    }
    auto record = [file](uint32_t index) {
        RouteDemoRecord r;
        // The exception ends the drive, and run turns it into the failure message.
        if (!file->read(index, r))
            throw os::IOException(os::String(u"The route demo file is damaged."));
        return usable(r);
    };
    m_clock->restart();
    RouteDemoRecord a = record(0), b = record(1);
    float v = a.speed > turnSpeed ? turnSpeed : float(a.speed);
    float r = a.distance;
    uint32_t s = 0;
    uint32_t e = 0;
    bool nearRoutePoint = false;
    bool stopped = false;
    for (;;) {
        reportStatus(m_statusText);
        const Options now = options();
        uint32_t w = 1000;
        // Without extrapolation a faster demo means shorter waits with the time scaled back up.
        // With demoSpeed 2 the wait is 250 ms and 250 elapsed count as 1000, so a fix still covers
        // about a second of driving, four times as often.
        if (!now.extrapolation) {
            w = shifted(1000, now.demoSpeed);
            e = now.demoSpeed >= 32 ? 0 : e << now.demoSpeed;
        }
        float t = float(e) * 0.001f;
        // Spends the elapsed time segment by segment. At 36 km/h with 5 metres left, half of one
        // second reaches b and the other half goes into the next pass; if that segment is 100
        // metres long and the speed unchanged, r ends at 95.
        while (t > 0 && s < n - 1) {
            a = record(s);
            b = record(s + 1);
            const float timeToB = v > 0 ? r * 3.6f / v : INFINITY;
            const float t0 = t;
            t -= timeToB;
            if (t > 0) {
                r = b.distance;
                ++s;
            } else {
                r -= t0 * v / 3.6f;
            }
            // How far the road runs on before the next turn or route point.
            float ahead = r;
            nearRoutePoint = false;
            for (uint32_t k = s + 1; k < n - 1; ++k) {
                const RouteDemoRecord c = record(k), d = record(k + 1);
                nearRoutePoint = c.routePoint || d.routePoint;
                if (d.turn || nearRoutePoint)
                    break;
                ahead += d.distance;
            }
            const float segmentSpeed = float(a.speed);
            // Speed rises gradually over the time this pass began with, but drops at once to a
            // lower segment speed.
            if (v < segmentSpeed)
                v += std::min(acceleration * t0, segmentSpeed - v);
            else
                v = segmentSpeed;
            const float slowest = nearRoutePoint ? routePointSpeed : turnSpeed;
            if (v > slowest && s + 2 < n) {
                // Less than a second's road ahead forces the slow speed at once; less than two
                // seconds' takes off a fifth at a time. At 72 km/h with 30 metres ahead, 40 metres
                // is too far, so v falls to 57.6 and then 46.1, which needs 25.6, provided the
                // slow speed is lower still.
                if (1000.0f * v / 3600.0f > ahead) {
                    v = slowest;
                } else {
                    while (2000.0f * v / 3600.0f > ahead) {
                        v = float(double(v) * 0.8);
                        if (v < slowest) {
                            v = slowest;
                            break;
                        }
                    }
                }
            }
        }
        const bool atEnd = s >= n - 1;
        gfx::Point point{a.x, a.y};
        if (a.distance > 0 && !atEnd) {
            // The share of the segment already driven: 25 of 100 metres left gives 0.75. The
            // differences below are taken in 64 bits because the two points may lie further apart
            // than an int32_t holds.
            const float f = (a.distance - r) / a.distance;
            if (std::isfinite(f)) {
                point.x = a.x + os::floorToInt(f * float(int64_t(b.x) - a.x) + 0.5f);
                point.y = a.y + os::floorToInt(f * float(int64_t(b.y) - a.y) + 0.5f);
            }
        }
        GpsFix fix(GpsFix::QualityValid | GpsFix::TimeValid | GpsFix::Simulated | GpsFix::HorizontalAccuracyValid
            | GpsFix::PositionValid | GpsFix::CourseValid | GpsFix::SpeedValid);
        fix.quality = 3;
        fix.time = os::DateTime::now(true);
        fix.longitude = float(mapUnitsToDegrees(point.x));
        fix.latitude = float(mapUnitsToDegrees(point.y));
        fix.horizontalAccuracy = nearRoutePoint ? 50.0f : 2.0f;
        fix.course = atEnd ? 0.0f : a.bearing;
        fix.speed = v;
        reportPosition(fix, allEvents);
        if (m_clock->wait(stop, w)) {
            stopped = true;
            break;
        }
        // Tested after the wait, so the last fix stands for a whole cycle before the position is
        // withdrawn.
        if (atEnd)
            break;
        // The time really passed is used and not the planned wait, so a late wake-up does not slow
        // the car.
        e = m_clock->elapsed();
        m_clock->restart();
    }
    // PositionFilter resets on such a fix and does not drive on from the last one.
    reportPosition(GpsFix(GpsFix::NoPosition), allEvents);
    // A stop during these five seconds also suppresses the end message.
    if (!stopped && !m_clock->wait(stop, 5000))
        post(endMessage);
}
