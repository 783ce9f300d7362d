/*
 * Turns the points of a road into one signed turn angle. startSegment, where used, comes first and
 * fixes the direction before the junction. addPoint then adds up the distance and moves m_bearing
 * when the road swings further from the start bearing, and turnAngle reads the result. m_turn
 * remembers on which side the road went round, which two bearings alone no longer tell once it has
 * passed 180 degrees.
 */
#include "map/route/CourseTracker.h"

#include "map/MapMetrics.h"

#include <cmath>

namespace route {

// With both angles in [0, 360) one correction is enough: 350 - 10 = 340 becomes -20, while a
// difference of exactly 180 or -180 keeps its sign.
float angleDifference(float a, float b)
{
    float d = a - b;
    if (d < -180.0f)
        d += 360.0f;
    else if (d > 180.0f)
        d -= 360.0f;
    return d;
}

namespace {

constexpr double degreesPerRadian = 57.29577951308232;

int64_t crossOf(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    return (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
}

int signOf(int64_t v) { return (v > 0) - (v < 0); }

// The segments p-q and a-b cross or touch.
bool segmentsMeet(const gfx::Point& p, const gfx::Point& q, const gfx::Point& a, const gfx::Point& b)
{
    const int d1 = signOf(crossOf(a, b, p));
    const int d2 = signOf(crossOf(a, b, q));
    const int d3 = signOf(crossOf(p, q, a));
    const int d4 = signOf(crossOf(p, q, b));
    // Four zero signs mean that the segments lie on one line, which does not count as meeting.
    return d1 * d2 <= 0 && d3 * d4 <= 0 && !(d1 == 0 && d2 == 0 && d3 == 0 && d4 == 0);
}

}  // namespace

float CourseTracker::bearing(const gfx::Point& from, const gfx::Point& to)
{
    const double c = MapMetrics::cosLatitude(int32_t((int64_t(from.y) + to.y) / 2)) / 32768.0;
    const double dx = (double(to.x) - from.x) * c;
    const double dy = double(to.y) - from.y;
    if (dx == 0 && dy == 0)
        return 0;
    // The swapped arguments make atan2 measure clockwise from north: dx > 0 with dy = 0 gives 90.
    double degrees = std::atan2(dx, dy) * degreesPerRadian;
    if (degrees < 0)
        degrees += 360.0;
    return degrees >= 360.0 ? 0.0f : float(degrees);
}

float CourseTracker::turnAt(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    return angleDifference(bearing(b, c), bearing(a, b));
}

float CourseTracker::startSegment(const gfx::Point& from, const gfx::Point& to)
{
    m_hasStart = true;
    m_startBearing = bearing(from, to);
    m_hasSegment = true;
    m_segmentFrom = from;
    m_segmentTo = to;
    m_stepBearing = m_startBearing;
    return m_startBearing;
}

bool CourseTracker::addPoint(const gfx::Point& p)
{
    if (!m_hasLast) {
        m_last = p;
        m_hasLast = true;
        return true;
    }
    const float d = MapMetrics::distanceMetres(m_last, p);
    m_travelled += d;
    const float b = bearing(m_last, p);
    m_previous = m_last;
    m_hasPrevious = true;
    m_last = p;
    // A short step never changes a direction, not even the last step's.
    if (d < minimumStep)
        return true;
    m_stepBearing = b;
    if (!m_hasStart) {
        m_hasStart = true;
        m_startBearing = b;
        return m_travelled < m_limit;
    }
    if (!m_hasBearing) {
        m_hasBearing = true;
        m_bearing = b;
        m_turn = angleDifference(b, m_startBearing);
        // Back at the start of the first segment the bearings cannot tell the side of the U-turn,
        // so the constructor's flag picks it.
        if (m_hasSegment && p == m_segmentFrom)
            m_turn = m_uTurnRight ? 180.0f : -180.0f;
        return m_travelled < m_limit;
    }
    const float t = angleDifference(m_bearing, m_startBearing);
    const float u = angleDifference(b, m_startBearing);
    bool furtherOut = (t > 0 && u > t) || (t < 0 && u < t);
    if (!furtherOut) {
        const float swing = angleDifference(b, m_bearing);
        // The road swings through the opposite direction here. With start 0, t = 150 and b = 200,
        // swing is 50 and the sum 200, so m_turn grows by 50 and m_bearing becomes 181, one degree
        // short of opposite on the far side. The next t is -179, beyond the 170 limit, which keeps
        // this branch from being taken again.
        if (std::fabs(t) < 170.0f && std::fabs(swing + t) >= 180.0f) {
            m_turn += swing;
            float turned = t >= 0 ? m_startBearing - 179.0f : m_startBearing + 179.0f;
            if (turned < 0)
                turned += 360.0f;
            else if (turned >= 360.0f)
                turned -= 360.0f;
            m_bearing = turned;
        } else if (m_travelled < loopDistance && m_hasSegment
            && segmentsMeet(m_previous, p, m_segmentFrom, m_segmentTo)) {
            furtherOut = true;
        }
    }
    if (furtherOut) {
        m_turn += angleDifference(b, m_bearing);
        m_bearing = b;
        m_hasBearing = true;
    }
    return m_travelled < m_limit;
}

float CourseTracker::turnAngle() const
{
    if (!m_hasStart)
        return 0;
    const float r = m_hasReference ? m_referenceBearing : m_startBearing;
    const float c = m_hasBearing ? m_bearing : m_stepBearing;
    const float d = angleDifference(c, r);
    if (m_turn == 0)
        return d;
    // After a swing through 180 the sign of d is reversed, so m_turn supplies it: 181 against 0
    // gives -179, and a positive m_turn makes that 179.
    return m_turn < 0 ? -std::fabs(d) : std::fabs(d);
}

}  // namespace route
