/*
 * Turns each incoming fix into the stored lastFix and tells the installed hooks what changed.
 * positionChanged drives the rest: it feeds the speed and course rings, derives a vertical speed,
 * compares the result with the previous fix, corrects the time and the clock, and applies the
 * geoid height. The comparison steps need the old lastFix, so it is overwritten only after them.
 * The rings and the altitude pair are cleared when the position is lost. Options, ticks and UTC
 * time come from replaceable functions.
 */
#include "gps/GpsPositionProcessor.h"

#include "gps/GpsPositionHooks.h"
#include "os/core/ScopedLock.h"
#include "os/sys/TickCount.h"

#include <algorithm>
#include <cmath>

namespace {

// Degrees of latitude per metre of horizontal accuracy.
constexpr double degreesPerMetre = 360.0 / 40000000.0;
// The last GPS epoch whose times still fit the calendar of os::DateTime comfortably.
constexpr int32_t latestGpsEpoch = 8;

// Brings local and UTC times to one base so that they can be subtracted. Milliseconds are not
// included; fixClock adds them itself.
int64_t utcSeconds(const os::DateTime& time)
{
    return time.isUtc ? time.fieldsToTimeT() : time.toUtc().fieldsToTimeT();
}

}

GpsPositionHooks& GpsPositionHooks::none()
{
    static GpsPositionHooks hooks;
    return hooks;
}

// Brings settings into the range the processor expects: a threshold of -5 becomes 0 and an epoch
// of 12 becomes 8.
GpsPositionProcessor::Options clampedProcessorOptions(bool fixupClock, int32_t threshold, bool fixupTimezone,
    int32_t gpsEpoch)
{
    GpsPositionProcessor::Options options;
    options.fixupClock = fixupClock;
    options.fixupClockThreshold = std::max(threshold, 0);
    options.fixupTimezone = fixupTimezone;
    options.gpsEpoch = std::clamp(gpsEpoch, 0, latestGpsEpoch);
    return options;
}

GpsPositionProcessor::GpsPositionProcessor()
    : GpsPositionProcessor(nullptr, nullptr, nullptr)
{
}

// A null function is replaced by its default, so the other methods call all three without testing
// them.
GpsPositionProcessor::GpsPositionProcessor(OptionsSource options, TickSource ticks, TimeSource utcNow)
    : m_options(options ? std::move(options) : OptionsSource([] { return Options(); }))
    , m_ticks(ticks ? std::move(ticks) : TickSource([] { return os::tickCount(); }))
    , m_utcNow(utcNow ? std::move(utcNow) : TimeSource([] { return os::DateTime::now(true); }))
    , m_hooks(&GpsPositionHooks::none())
{
    lastFix.receivedTick = m_ticks();
}

void GpsPositionProcessor::setHooks(GpsPositionHooks* hooks)
{
    // m_hooks is never null: passing null puts the do-nothing hooks back.
    m_hooks = hooks ? hooks : &GpsPositionHooks::none();
}

void GpsPositionProcessor::statusChanged(const os::String&)
{
    m_hooks->refreshMapScreen();
}

// Forgets the averaging and altitude history but leaves lastFix and the clock state alone;
// positionChanged still reads lastFix after calling this.
void GpsPositionProcessor::reset()
{
    for (float& s : speeds)
        s = 0;
    speedCount = 0;
    speedWriteIndex = 0;
    speedAverageAll = speedAverage5 = speedAverage3 = 0;
    for (float& c : courses)
        c = 0;
    courseWriteIndex = 0;
    courseCount = 0;
    smoothedCourse = 0;
    m_current = AltitudeAt();
    m_previous = AltitudeAt();
}

// A recent fix's time is returned as received, without adding the ticks elapsed since; otherwise
// the system's UTC time is used.
os::DateTime GpsPositionProcessor::currentTime() const
{
    // An unsigned difference of the tick count: the wrap after 49.7 days changes nothing.
    if (lastFix.fix.has(GpsFix::TimeValid) && m_ticks() - lastFix.receivedTick < fixTimeLifetime)
        return lastFix.fix.time;
    return m_utcNow();
}

uint32_t GpsPositionProcessor::clockFixups() const
{
    os::ScopedLock lock(m_fixupsMutex);
    return m_clockFixups;
}

void GpsPositionProcessor::resetClockFixups()
{
    os::ScopedLock lock(m_fixupsMutex);
    m_clockFixups = 0;
}

// speedWriteIndex names the slot to fill next, so the newest speed lies just before it. After a
// reset, speeds of 10, 20, 30 and 40 give a three-value average of 30 and a five-value average of
// 25, taken over the four present.
void GpsPositionProcessor::addSpeed(float kmh)
{
    speeds[speedWriteIndex] = kmh;
    speedWriteIndex = (speedWriteIndex + 1) % speedSlots;
    if (speedCount < speedSlots)
        ++speedCount;
    float all = 0;
    // Summing the whole ring is right while it is partly filled because reset() zeroes the unused
    // slots.
    for (float s : speeds)
        all += s;
    speedAverageAll = all / float(speedCount);
    float sum = 0;
    uint32_t walked = 0;
    uint32_t index = speedWriteIndex;
    while (walked < 5 && walked < speedCount) {
        // Adding speedSlots - 1 steps back by one without the unsigned index going below 0.
        index = (index + speedSlots - 1) % speedSlots;
        sum += speeds[index];
        ++walked;
        if (walked == 3)
            speedAverage3 = sum / 3.0f;
    }
    speedAverage5 = sum / float(walked);
    // With one or two speeds the loop never reaches its third step, so the short average takes the
    // mean of what exists.
    if (speedCount < 3)
        speedAverage3 = speedAverage5;
}

// Averages differences from the newest course rather than the courses themselves, so that north
// causes no jump. With 350 followed by 10, the difference 340 folds to -20, and 10 + (-20 / 2)
// gives 0, where a plain mean would give 180. Unlike in addSpeed, the index is advanced before
// writing and so names the newest entry.
void GpsPositionProcessor::addCourse(float degrees)
{
    courseWriteIndex = (courseWriteIndex + 1) % courseSlots;
    courses[courseWriteIndex] = degrees;
    if (courseCount < courseSlots)
        ++courseCount;
    float sum = 0;
    // The newest course differs from itself by 0, so the loop skips it, yet it still counts in the
    // divisor.
    for (uint32_t k = 1; k < courseCount; ++k) {
        float difference = courses[(courseWriteIndex + courseSlots - k) % courseSlots] - degrees;
        if (difference > 180.0f)
            difference -= 360.0f;
        else if (difference <= -180.0f)
            difference += 360.0f;
        sum += difference;
    }
    float smoothed = degrees + sum / float(courseCount);
    if (smoothed < 0.0f)
        smoothed += 360.0f;
    else if (smoothed >= 360.0f)
        smoothed -= 360.0f;
    smoothedCourse = smoothed;
}

// Derives a vertical speed from two successive altitudes when the fix brings none. Returns false
// only when both have the same time, and the caller then drops the fix.
bool GpsPositionProcessor::addAltitude(const GpsFix& fix, TimedGpsFix& timed)
{
    if (fix.has(GpsFix::VerticalSpeedValid))
        return true;
    m_previous = m_current;
    // An altitude without a time cannot serve as the earlier point, so both conditions are folded
    // into one flag.
    m_previous.hasAltitude = m_current.hasAltitude && m_current.hasTime;
    m_current.hasAltitude = fix.has(GpsFix::AltitudeValid) && std::isfinite(fix.altitude);
    m_current.altitude = fix.altitude;
    m_current.hasTime = fix.has(GpsFix::TimeValid);
    m_current.time = fix.time;
    if (!m_previous.hasAltitude || !m_current.hasAltitude || !m_current.hasTime)
        return true;
    if (os::DateTime::compare(m_current.time, m_previous.time) == 0)
        return false;
    uint32_t milliseconds = 0;
    // Fixes running backwards carry no vertical speed; fixes less than a second apart
    // still give theirs (whole seconds would divide by 0 at 5-10 Hz).
    if (os::DateTime::millisecondsBetween(m_current.time, m_previous.time, milliseconds) && milliseconds != 0) {
        // A climb from 100 m to 102 m in 500 ms gives 2 / 0.5 = 4 m/s.
        timed.fix.verticalSpeed = (m_current.altitude - m_previous.altitude) / (float(milliseconds) / 1000.0f);
        timed.fix.flags |= GpsFix::VerticalSpeedValid;
    }
    return true;
}

// Tells movement from noise using the new fix's own accuracy. At 10 m the latitude tolerance is
// 0.00009 degrees; at latitude 60 the longitude tolerance doubles to 0.00018, as meridians lie
// closer there. Without a usable accuracy both tolerances are 0 and any difference counts.
bool GpsPositionProcessor::hasMoved(const GpsFix& last, const GpsFix& fix) const
{
    double latitudeTolerance = 0;
    double longitudeTolerance = 0;
    if (fix.has(GpsFix::HorizontalAccuracyValid) && std::isfinite(fix.horizontalAccuracy) &&
        fix.horizontalAccuracy > 0) {
        latitudeTolerance = double(fix.horizontalAccuracy) * degreesPerMetre;
        const double cosine = std::cos(double(fix.latitude) * M_PI / 180.0);
        // At a pole every longitude is the same place.
        longitudeTolerance = cosine > 1e-9 ? latitudeTolerance / cosine : 360.0;
    }
    if (std::fabs(double(fix.longitude) - double(last.longitude)) > longitudeTolerance)
        return true;
    return std::fabs(double(fix.latitude) - double(last.latitude)) > latitudeTolerance;
}

// Moves a time that lies before releaseDate forward by whole rollover periods, which corrects a
// receiver that has lost count of them. Times from releaseDate on are returned unchanged.
os::DateTime GpsPositionProcessor::fixEpoch(const os::DateTime& time, const Options& options)
{
    if (!options.fixupClock)
        return time;
    const int64_t seconds = utcSeconds(time);
    if (seconds >= releaseDate)
        return time;
    // Rounds up: a shortfall of one second up to one full period gives 1, one second more gives 2.
    // The result is thus never before releaseDate.
    int64_t periods = (releaseDate - seconds + gpsWeekRollover - 1) / gpsWeekRollover;
    // If the moved time falls in epoch 2 and the option asks for 3, one more period is added.
    const int64_t epochAfter = (seconds + periods * gpsWeekRollover - gpsTimeOrigin) / gpsWeekRollover;
    if (epochAfter < options.gpsEpoch)
        periods += options.gpsEpoch - epochAfter;
    os::DateTime moved = time.addSeconds(periods * gpsWeekRollover);
    return moved;
}

// Compares the system clock with the GPS time and sets it when allowed. The quality test looks at
// the previous fix, which must have had a position and at least four satellites.
void GpsPositionProcessor::fixClock(const os::DateTime& gpsTime, const GpsFix& previous, const Options& options)
{
    if (!previous.has(GpsFix::PositionValid) || previous.satellitesUsed < 4)
        return;
    const os::DateTime system = m_utcNow();
    // In milliseconds, positive when the system clock is ahead: 1.200 s against 0.900 s gives 1000
    // + (200 - 900) = 300.
    const int64_t difference =
        (utcSeconds(system) - utcSeconds(gpsTime)) * 1000 + (system.milliseconds - gpsTime.milliseconds);
    const uint32_t now = m_ticks();
    const int64_t magnitude = difference < 0 ? -difference : difference;
    // The first attempt need not wait; later ones must be more than clockFixupInterval apart.
    if (options.fixupClock && magnitude >= options.fixupClockThreshold &&
        (!m_clockAttempted || now - m_lastClockAttempt > clockFixupInterval)) {
        // Noted before the attempt, so a refusal is also followed by the full wait.
        m_lastClockAttempt = now;
        m_clockAttempted = true;
        if (m_hooks->setSystemClock(gpsTime)) {
            m_clockDrift = 0;
            os::ScopedLock lock(m_fixupsMutex);
            ++m_clockFixups;
            return;
        }
    }
    // Reached when no attempt was due or the platform refused. Differences beyond about 24.8 days
    // are held at the 32-bit limits.
    m_clockDrift = int32_t(std::clamp<int64_t>(difference, INT32_MIN, INT32_MAX));
}

void GpsPositionProcessor::positionChanged(const GpsFix& fix)
{
    // Read once, so a settings change cannot take effect halfway through a fix.
    const Options options = m_options();
    TimedGpsFix timed;
    if (fix.has(GpsFix::NoPosition)) {
        reset();
        GpsFix empty;
        empty.flags = GpsFix::QualityValid;
        timed.assign(empty);
        timed.receivedTick = m_ticks();
        timed.derived[4] = timed.receivedTick;
    } else {
        // Slower speeds stay out of the ring, so the averages keep their last values while
        // standing.
        if (fix.has(GpsFix::SpeedValid) && fix.speed >= minimumAveragedSpeed && std::isfinite(fix.speed))
            addSpeed(fix.speed);
        // A course that is not a number would poison the ring for five fixes.
        if (fix.has(GpsFix::CourseValid) && std::isfinite(fix.course))
            addCourse(fix.course);
        timed.assign(fix);
        timed.receivedTick = m_ticks();
        // A fix repeating the previous time stops here: lastFix stays as it was and no hook is
        // called.
        if (!addAltitude(fix, timed))
            return;
    }

    // A reference into lastFix, so it shows the previous fix only until the assignment below.
    const GpsFix& last = lastFix.fix;
    const bool had = last.has(GpsFix::PositionValid);
    const bool has = timed.fix.has(GpsFix::PositionValid);
    bool moved = false;
    // When neither fix has a position, no branch runs and positionState stays as it is.
    if (had && has) {
        positionState = positionContinues;
        moved = hasMoved(last, timed.fix);
    } else if (has) {
        positionState = positionAppeared;
        m_hooks->refreshMapScreen();
        moved = true;
    } else if (had) {
        positionState = noPosition;
        reset();
        m_hooks->refreshMapScreen();
        m_hooks->positionLost();
    }
    const bool simulated = timed.fix.has(GpsFix::Simulated);
    if (moved && !simulated && options.fixupTimezone)
        m_hooks->positionMovedForTimeZone(timed.fix.latitude, timed.fix.longitude);
    // Simulated fixes never touch the system clock. The epoch is corrected first, since fixClock
    // would otherwise set a date whole rollovers in the past.
    if (timed.fix.has(GpsFix::TimeValid) && !simulated) {
        timed.fix.time = fixEpoch(timed.fix.time, options);
        fixClock(timed.fix.time, last, options);
    }
    lastFix = timed;
    // A fix without a geoid height has its altitude lowered by the hook's value: 150 m with a
    // geoid of 47 m becomes 103 m. Only lastFix changes; addAltitude keeps the altitudes as
    // received, so vertical speeds are unaffected.
    if (lastFix.fix.has(GpsFix::PositionValid) && !lastFix.fix.has(GpsFix::GeoidHeightValid)) {
        const float geoid = m_hooks->geoidHeight(lastFix.fix.latitude, lastFix.fix.longitude);
        lastFix.fix.geoidHeight = geoid;
        lastFix.fix.flags |= GpsFix::GeoidHeightValid;
        lastFix.derived[2] = m_ticks();
        lastFix.fix.altitude -= geoid;
    }
    // Called last so that the hook sees the finished fix; reports without position arrive here
    // too.
    m_hooks->fixProcessed(lastFix);
}
