/*
 * Turns separate GPS fixes into a position, course and speed for the moment of a query.
 * positionChanged takes a fix, copies the road match and direction of travel beside it, and hands
 * it to update, which moves the current state to the previous one and records how far the old
 * estimate lay from the new point. Queries work from those two states: currentPosition moves along
 * the matched road when the match is near enough and otherwise extrapolates freely. The mutex
 * guards the shared state, so the private helpers expect their caller to hold it, and the listener
 * is told after it is released.
 */
#include "gps/PositionFilter.h"

#include "gps/GpsFix.h"
#include "gps/GpsPositionProcessor.h"
#include "os/core/ScopedLock.h"
#include "os/sys/TickCount.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <algorithm>
#include <cmath>

namespace {

// Road elements followed on along the route within one query, at most.
constexpr uint32_t followedElementLimit = 64;
constexpr double radiansPerDegree = 3.14159265358979323846 / 180.0;
// An update more than this long after the one before lets the speed change (ms).
constexpr uint32_t accelerationAfter = 3000;

float intoFullCircle(float degrees)
{
    float d = std::fmod(degrees, 360.0f);
    if (d < 0)
        d += 360.0f;
    return d >= 360.0f ? 0.0f : d;
}

// Puts both coordinates into one word, so that a reader without the lock cannot see x of one fix
// beside y of another. Going through uint32_t stops a negative y from spreading its sign over x: x
// 1 and y -1 give 0x00000001FFFFFFFF.
int64_t packPoint(const gfx::Point& p)
{
    return int64_t((uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y));
}

// Converting a double outside the range to int32_t is undefined, so the limits are tested first.
// The first comparison is written negated so that NaN enters that branch as well and becomes 0.
int32_t clampToInt32(double v)
{
    if (!(v > -2147483648.0))
        return v != v ? 0 : INT32_MIN;
    if (v > 2147483647.0)
        return INT32_MAX;
    return int32_t(v);
}

}

uint32_t trackerTimeFactor(bool routeDemoRunning, int32_t gpsSource, int32_t demoSpeed)
{
    if (routeDemoRunning || gpsSource != 3)
        return 1;
    // Shifting a 32-bit value by 32 or more is undefined, so this case is decided before the shift
    // below. A demoSpeed of 3 gives 8, and a negative one gives 1.
    if (demoSpeed >= 32)
        return 0;
    return demoSpeed <= 0 ? 1 : 1u << demoSpeed;
}

PositionFilter::PositionFilter(const GpsPositionProcessor& processor, RoadAhead* roads, OptionsSource options,
    TickSource ticks)
    : m_processor(processor)
    , m_roads(roads)
    , m_options(options ? std::move(options) : OptionsSource([] { return Options(); }))
    , m_ticks(ticks ? std::move(ticks) : TickSource([] { return os::tickCount(); }))
{
    // The options are first read at the first fix or reset: the settings may not exist yet.
    m_tracker.reset(m_activeOptions.timeFactor);
}

PositionFilter::~PositionFilter() = default;

void PositionFilter::setUpdateListener(PositionUpdateListener* listener)
{
    m_listener = listener;
}

// The stored match came from the roads being replaced, so it is dropped; queries use the free
// extrapolation until the next fix copies a match from the new ones. The swap takes the lock
// because nextRoadElement is called through m_roads while a query holds it.
void PositionFilter::setRoadAhead(RoadAhead* roads)
{
    os::ScopedLock lock(m_mutex);
    m_roads = roads;
    m_hasMatch = false;
}

// Both must agree: the filter has been given a position since its last reset, and the processor's
// last fix had one too.
bool PositionFilter::positionKnown() const
{
    return m_current.hasPosition && m_processorHasPosition;
}

// Clearing the previous state along with the current one keeps the turn rate and the acceleration
// from being taken across a gap in the positions. The processor's flag is left alone, since
// positionChanged sets it from the processor itself.
void PositionFilter::resetLocked()
{
    m_current = FilterState();
    m_previous = FilterState();
    m_correctionX = m_correctionY = 0;
    m_hasExtrapolated = false;
    m_hasLastPosition = false;
    m_routeElementId = 0xFFFFFFFF;
    m_hasMatch = false;
    m_hasDirection = false;
    m_tracker.reset(m_activeOptions.timeFactor);
}

void PositionFilter::reset()
{
    // The options source runs before the lock is taken, so a slow one does not hold up queries.
    const Options options = m_options();
    os::ScopedLock lock(m_mutex);
    m_activeOptions = options;
    resetLocked();
}

void PositionFilter::positionChanged(const GpsFix& fix)
{
    // The processor has taken this fix in already; what it says is copied here, on the
    // application thread, for the queries of other threads.
    {
        os::ScopedLock lock(m_mutex);
        m_processorHasPosition = m_processor.lastFix.fix.has(GpsFix::PositionValid);
    }
    // An explicit loss resets at once, even when no position was held. The listener is not told of
    // a reset.
    if (fix.has(GpsFix::NoPosition)) {
        reset();
        return;
    }
    if (!fix.has(GpsFix::PositionValid) || !std::isfinite(fix.latitude) || !std::isfinite(fix.longitude)) {
        // The processor has already taken this fix in, so the filter's own state tells
        // whether a position was lost.
        bool hadPosition;
        {
            // reset takes the mutex itself, so the flag is copied out and the lock given up first.
            // After the first unusable fix the flag is false, and further ones in a row leave the
            // filter as it is.
            os::ScopedLock lock(m_mutex);
            hadPosition = m_current.hasPosition;
        }
        if (hadPosition)
            reset();
        return;
    }
    const gfx::Point point{degreesToMapUnits(double(fix.longitude)),
        degreesToMapUnits(std::clamp(double(fix.latitude), -90.0, 90.0))};
    // The match and the direction are read here, on the application thread, so that a
    // query from another thread never touches the matcher or the map; before the update,
    // so that whoever it tells sees the new match.
    RoadLockMatch match;
    float direction = 0;
    const bool hasMatch = m_roads && m_roads->currentRoadMatch(match);
    const bool hasDirection = m_roads && m_roads->directionOfTravel(direction);
    {
        os::ScopedLock lock(m_mutex);
        m_match = std::move(match);
        m_hasMatch = hasMatch;
        m_direction = direction;
        m_hasDirection = hasDirection;
    }
    // A course or speed that is NaN or infinite goes on as not valid, which keeps it out of the
    // stored state and of the sums made from it.
    update(point, fix.course, fix.has(GpsFix::CourseValid) && std::isfinite(fix.course), fix.speed,
        fix.has(GpsFix::SpeedValid) && std::isfinite(fix.speed), fix.time, fix.has(GpsFix::TimeValid));
}

void PositionFilter::update(const gfx::Point& point, float course, bool courseValid, float speed, bool speedValid,
    const os::DateTime& time, bool timeValid)
{
    bool changed = false;
    const Options options = m_options();
    {
        os::ScopedLock lock(m_mutex);
        m_activeOptions = options;
        const uint32_t now = m_ticks();
        gfx::Point estimate;
        float estimateCourse, estimateSpeed;
        bool estimateSpeedValid, estimateCourseValid;
        // The estimate must be taken from the old state before the new fix overwrites it. The
        // difference becomes the correction that later queries add, so the position does not jump:
        // with an estimate of 1050 and a new point of 1000 the correction is 50, a query at the
        // same tick still starts from 1050, and one a second later adds 18.
        if (options.extrapolation &&
            extrapolateLocked(options, now, estimate, estimateCourse, estimateSpeed, estimateSpeedValid,
                estimateCourseValid)) {
            // Unsigned subtraction wraps instead of overflowing: 2147483647 less -2147483648 gives
            // -1, a short step across the seam and not a whole turn.
            m_correctionX = int32_t(uint32_t(estimate.x) - uint32_t(point.x));
            m_correctionY = clampToInt32(double(estimate.y) - double(point.y));
        }
        m_previous = m_current;
        if (!m_current.hasPosition || point.x != m_current.x || point.y != m_current.y) {
            m_current.x = point.x;
            m_current.y = point.y;
            m_current.hasPosition = true;
            changed = true;
            // The value is stored before the flag, because lastPosition tests the flag first and
            // must then find a position.
            m_lastPosition = packPoint(point);
            m_hasLastPosition = true;
        }
        // Below the minimum speed the course driven last is kept, while courseValid is still taken
        // from the fix further down. A valid flag can therefore stand beside a course from an
        // earlier fix.
        if (courseValid && speedValid && speed >= minimumMovingSpeed) {
            const float normalised = intoFullCircle(course);
            if (normalised != m_current.course)
                changed = true;
            m_current.course = normalised;
        }
        if (speedValid)
            m_current.speed = speed;
        if (timeValid)
            m_current.time = time;
        // The tick moves on even when the fix repeats the old position, so elapsed time and the
        // extrapolation limit count from the latest fix.
        m_current.tick = now;
        m_current.speedValid = speedValid;
        m_current.courseValid = courseValid;
        m_current.timeValid = timeValid;
    }
    // A new speed alone does not count as a change. The lock is already released here, so the
    // listener can query the filter from its callback.
    if (changed)
        onPositionUpdated(false);
}

void PositionFilter::onPositionUpdated(bool quiet)
{
    if (m_listener)
        m_listener->positionUpdated(quiet);
}

// Needs the lock. Fills the outputs even when it returns false, so callers must look at the result
// and the two flags. It also ages the stored correction, which makes it more than a plain read.
bool PositionFilter::extrapolateLocked(const Options& options, uint32_t now, gfx::Point& point, float& course,
    float& speed, bool& speedValid, bool& courseValid)
{
    const bool known = positionKnown();
    if (!options.extrapolation) {
        point = {m_current.x, m_current.y};
        course = m_current.course;
        courseValid = m_current.courseValid;
        speed = m_current.speed;
        speedValid = m_current.speedValid;
        return known;
    }
    // Seconds since the update, held after the limit.
    const uint32_t elapsed = std::min(now - m_current.tick, extrapolationLimit);
    // The tick difference is unsigned and so survives the counter's wrap: from 0xFFFFFFFB to 5 is
    // 10 ms.
    const double t = double(elapsed) / 1000.0;
    int32_t wholeSeconds = 0;
    if (m_current.timeValid && m_previous.timeValid)
        wholeSeconds = os::DateTime::secondsBetween(m_current.time, m_previous.time);

    point = {m_current.x, m_current.y};
    if (known && m_current.speedValid && m_current.courseValid) {
        // Course runs clockwise from north, hence sine for east and cosine for north. At 36 km/h
        // and course 90, v is 10 m/s and two seconds give 20 metres east and none north.
        const double v = m_current.speed >= minimumMovingSpeed ? double(m_current.speed) / 3.6 : 0.0;
        const double radians = double(m_current.course) * radiansPerDegree;
        const double east = v * std::sin(radians) * t;
        const double north = v * std::cos(radians) * t;
        const int64_t dy = std::llround(north / double(metresPerMapUnit));
        int64_t dx = std::llround(east / double(metresPerMapUnit));
        // The cosine is scaled by 32768. Meridians draw together away from the equator, so the
        // same metres span more map units in x: at 60 degrees the cosine is 16384 and dx doubles.
        const int32_t cosine = cosMapLatitude(m_current.y);
        // At a pole there is no east to move to.
        dx = cosine > 0 ? dx * 32768 / cosine : 0;
        // Ages the correction by the time since the previous call; the factors of successive calls
        // multiply to that of the whole span. The first call after a reset has no earlier tick to
        // measure from and skips it.
        if (m_hasExtrapolated) {
            const double fade = std::exp(-double(now - m_lastExtrapolationTick) / 1000.0);
            m_correctionX = int32_t(std::lround(double(m_correctionX) * fade));
            m_correctionY = int32_t(std::lround(double(m_correctionY) * fade));
        }
        m_lastExtrapolationTick = now;
        m_hasExtrapolated = true;
        // The sums are made in 64 bits so that they cannot overflow before x is wrapped round the
        // globe and y is held at the pole.
        point.x = wrapLongitude(int64_t(m_current.x) + dx + m_correctionX);
        point.y = int32_t(std::clamp<int64_t>(int64_t(m_current.y) + dy + m_correctionY, -quarterTurn, quarterTurn));
    }

    courseValid = m_current.courseValid;
    // The course swings from the previous fix's to the current one's over the time between them,
    // and on at the same rate. From 350 to 10 the difference of -340 becomes 20; with two seconds
    // between the fixes, one second gives 360, stored as 0, and two give 10. The position above
    // moves along the unswung course of the current fix.
    if (m_current.courseValid && m_previous.courseValid) {
        float d = m_current.course - m_previous.course;
        float result = m_current.course;
        // Missing times or two fixes within one second leave wholeSeconds at 0; the current course
        // then stands and nothing is divided by zero.
        if (d != 0 && wholeSeconds != 0) {
            if (d > 180.0f)
                d -= 360.0f;
            else if (d < -180.0f)
                d += 360.0f;
            result = m_previous.course + float(t) * d / float(wholeSeconds);
        }
        course = intoFullCircle(result);
    } else {
        course = m_current.courseValid ? m_current.course : 0.0f;
    }
    speed = m_current.speed;
    speedValid = m_current.speedValid;
    return known;
}

bool PositionFilter::extrapolate(gfx::Point& point, float& course, float& speed, bool& speedValid, bool& courseValid)
{
    os::ScopedLock lock(m_mutex);
    return extrapolateLocked(m_activeOptions, m_ticks(), point, course, speed, speedValid, courseValid);
}

bool PositionFilter::estimatePosition(gfx::Point& point, float& course)
{
    float speed;
    bool speedValid, courseValid;
    return extrapolate(point, course, speed, speedValid, courseValid);
}

bool PositionFilter::course(float& degrees)
{
    os::ScopedLock lock(m_mutex);
    degrees = m_current.course;
    return m_current.courseValid;
}

// The flag is read first and the packed value in a single load, so both coordinates belong to the
// same fix.
bool PositionFilter::lastPosition(gfx::Point& point) const
{
    if (!m_hasLastPosition)
        return false;
    const uint64_t packed = uint64_t(m_lastPosition.load());
    point = {int32_t(uint32_t(packed >> 32)), int32_t(uint32_t(packed))};
    return true;
}

// The answer without a road. One extrapolation yields position, speed and course together, and the
// mask then removes the flags not asked for; their fields stay filled, so callers must go by the
// flags. Height and lockedOnRoad are not set here.
FilteredPosition PositionFilter::gpsAnswer(const Options& options, uint32_t now, uint32_t wanted)
{
    FilteredPosition answer;
    const uint32_t parts = FilteredPosition::validPosition | FilteredPosition::validSpeed |
                           FilteredPosition::validCourse;
    if (wanted & parts) {
        gfx::Point point;
        bool speedValid = false, courseValid = false;
        const bool known = extrapolateLocked(options, now, point, answer.course, answer.speed, speedValid, courseValid);
        answer.x = point.x;
        answer.y = point.y;
        if (known)
            answer.flags |= FilteredPosition::validPosition;
        if (speedValid)
            answer.flags |= FilteredPosition::validSpeed;
        if (courseValid)
            answer.flags |= FilteredPosition::validCourse;
        answer.flags &= wanted;
    }
    if ((wanted & FilteredPosition::validDirection) && m_hasDirection) {
        answer.direction = m_direction;
        answer.flags |= FilteredPosition::validDirection;
    }
    return answer;
}

// The change of speed in km/h per millisecond between the last two updates: 50 to 56 within 1000
// ms gives 0.006. Differences under 0.1 km/h count as none, and the ticks must advance because
// their difference is the divisor.
float PositionFilter::acceleration() const
{
    // Without an earlier speed there is nothing to take a change from.
    if (!m_current.speedValid || !m_previous.speedValid)
        return 0;
    const float difference = m_current.speed - m_previous.speed;
    if (std::fabs(difference) < 0.1f || !tickIsLater(m_current.tick, m_previous.tick))
        return 0;
    return difference / float(m_current.tick - m_previous.tick);
}

void PositionFilter::roadAnswerWithoutExtrapolation(uint32_t wanted, FilteredPosition& answer) const
{
    if ((wanted & FilteredPosition::validSpeed) && m_current.speedValid) {
        answer.speed = m_current.speed;
        answer.flags |= FilteredPosition::validSpeed;
    }
    answer.x = m_match.projected.x;
    answer.y = m_match.projected.y;
    answer.flags |= wanted & FilteredPosition::validPosition;
    const os::Vector<gfx::MapPoint>& points = m_match.points;
    // Finds the matched segment in the polyline to take the height from its two ends. Writing i +
    // 1 < size copes with an empty list, where size - 1 would wrap. If no pair fits, the height
    // stays 0 without its flag.
    for (uint32_t i = 0; i + 1 < points.size(); ++i) {
        if (points[i].point() == m_match.segmentStart && points[i + 1].point() == m_match.segmentEnd) {
            answer.height = heightOnSegment(points[i], points[i + 1], m_match.projected);
            answer.flags |= wanted & FilteredPosition::validHeight;
            break;
        }
    }
    // On a road the course is the bearing of the segment from start to end, not the one the fix
    // reported.
    answer.course = answer.direction = mapBearingDegrees(m_match.segmentStart, m_match.segmentEnd);
    answer.flags |= wanted & (FilteredPosition::validCourse | FilteredPosition::validDirection);
}

// Moves the match along the road through the tracker. The caller has checked that the speed is
// valid. False means the tracker could not take the match, and the caller then answers without the
// road.
bool PositionFilter::roadAnswerWithExtrapolation(uint32_t now, uint32_t wanted, FilteredPosition& answer)
{
    float speed = m_current.speed;
    if (wanted & FilteredPosition::validSpeed) {
        answer.speed = speed;
        answer.flags |= FilteredPosition::validSpeed;
    }
    const uint32_t parts = FilteredPosition::validPosition | FilteredPosition::validHeight |
                           FilteredPosition::validCourse | FilteredPosition::validDirection;
    if (!(wanted & parts))
        return true;
    uint32_t t = m_current.tick;
    const uint32_t passed = now - m_current.tick;
    // When the fix is more than three seconds old its speed is carried on: 56 km/h with an
    // acceleration of 0.006 becomes 80 after 4000 ms. The floor of 0 keeps a braking car from
    // reversing.
    if (passed > accelerationAfter && answer.roadKind67 == 0) {
        speed = std::max(0.0f, speed + acceleration() * float(passed));
        t = now;
    }
    m_tracker.update(m_match.segmentStart, m_match.projected, m_match.segmentEnd, t, speed, m_current.course);
    // The tracker still holds the road of earlier queries. If the match does not fit it, the
    // tracker starts again on the match's own polyline, and the following of the route starts
    // again from the matched element.
    if (!m_tracker.matched()) {
        m_routeElementId = m_match.elementId;
        m_tracker.reset(m_activeOptions.timeFactor);
        m_tracker.loadPoints(m_match.points.data(), m_match.points.size());
        m_tracker.update(m_match.segmentStart, m_match.projected, m_match.segmentEnd, t, speed, m_current.course);
        if (!m_tracker.matched())
            return false;
    }
    gfx::MapPoint at = m_tracker.extrapolate(now);
    os::Vector<gfx::MapPoint> next;
    // Takes further route elements until the position no longer lies past the end. Without a next
    // element the last position stands. m_routeElementId outlives the query, so the next one goes
    // on from the element reached.
    for (uint32_t followed = 0; m_tracker.pastEnd() && m_roads && followed < followedElementLimit; ++followed) {
        uint32_t nextId = 0;
        next.resize(0);
        if (!m_roads->nextRoadElement(m_routeElementId, nextId, next) || next.size() < 2)
            break;
        m_routeElementId = nextId;
        // Leaving out the first point needs at least two, which the size test above ensures.
        m_tracker.loadPoints(next.data() + 1, next.size() - 1);
        at = m_tracker.extrapolate(now);
    }
    answer.x = at.x;
    answer.y = at.y;
    answer.height = at.z;
    answer.flags |= wanted & (FilteredPosition::validPosition | FilteredPosition::validHeight);
    answer.course = answer.direction = m_tracker.extrapolationCourse();
    answer.flags |= wanted & (FilteredPosition::validCourse | FilteredPosition::validDirection);
    return true;
}

FilteredPosition PositionFilter::roadAnswer(const Options& options, uint32_t now, uint32_t wanted)
{
    FilteredPosition answer;
    answer.roadKind67 = m_match.kind == 67 ? 1 : 0;
    answer.flags |= wanted & FilteredPosition::lockedOnRoad;
    const uint32_t parts = FilteredPosition::validPosition | FilteredPosition::validHeight |
                           FilteredPosition::validSpeed | FilteredPosition::validCourse |
                           FilteredPosition::validDirection;
    if (!(wanted & parts))
        return answer;
    if (!options.extrapolation || !m_current.speedValid) {
        roadAnswerWithoutExtrapolation(wanted, answer);
        return answer;
    }
    // gpsAnswer builds a fresh answer, so lockedOnRoad and the road kind set above do not survive
    // the fallback.
    if (!roadAnswerWithExtrapolation(now, wanted, answer))
        return gpsAnswer(options, now, wanted);
    return answer;
}

FilteredPosition PositionFilter::currentPosition(uint32_t wanted)
{
    os::ScopedLock lock(m_mutex);
    const Options options = m_activeOptions;
    uint32_t now = m_ticks();
    // Road movement holds after the limit as the free extrapolation does.
    if (m_current.hasPosition && now - m_current.tick > extrapolationLimit)
        now = m_current.tick + extrapolationLimit;
    // With lockOnRoad at 30, a match 25 metres away is used and one at 31 is not.
    if (options.lockOnRoad > 0 && m_hasMatch && m_match.distance <= float(options.lockOnRoad) && positionKnown())
        return roadAnswer(options, now, wanted);
    return gpsAnswer(options, now, wanted);
}
