/*
 * Carries a road-locked position forward between road matches. Points must be loaded before a
 * match can be taken, because the match is located by searching them for its segment's two ends.
 * Each match stores a segment, a point, a tick and a speed along the road; extrapolation then
 * walks from that stored point by speed times elapsed time plus a fading correction. The
 * correction is built from the old match, so it is updated before the new one overwrites that
 * state.
 */
#include "gps/RouteTracker.h"

#include "render/geometry/GroundGeometry.h"

#include <cmath>
#include <cstdlib>

namespace {

// Compares x and y only, so points that differ just in height count as the same.
bool samePoint(const gfx::MapPoint& a, const gfx::Point& b)
{
    return a.x == b.x && a.y == b.y;
}

constexpr float degreesToRadians = 3.14159265358979f / 180.0f;

}

int32_t heightOnSegment(const gfx::MapPoint& a, const gfx::MapPoint& b, const gfx::Point& p)
{
    // The differences are taken in 64 bits, since two 32-bit coordinates can lie further apart
    // than 32 bits hold.
    const int64_t dx = int64_t(b.x) - a.x;
    const int64_t dy = int64_t(b.y) - a.y;
    double fraction = 0;
    // Dividing by the larger difference leaves a zero divisor only when both ends coincide, and
    // then the height of a is returned. From (0, 0, 100) to (10, 4, 200), a point at x = 5 gives
    // the fraction 0.5 and the height 150.
    if (std::llabs(dx) >= std::llabs(dy)) {
        if (dx != 0)
            fraction = double(int64_t(p.x) - a.x) / double(dx);
    } else {
        fraction = double(int64_t(p.y) - a.y) / double(dy);
    }
    return int32_t(double(a.z) + (double(b.z) - double(a.z)) * fraction);
}

void RouteTracker::reset(uint32_t timeFactor)
{
    m_matched = false;
    m_pastEnd = false;
    m_segmentIndex = 0;
    m_extrapolationIndex = 0;
    m_correction = 0;
    m_points.resize(0);
    m_timeFactor = timeFactor;
}

void RouteTracker::loadPoints(const gfx::MapPoint* first, uint32_t count)
{
    if (m_points.size() >= trimFrom) {
        // One point before the earlier of the two indices is kept, and both indices shift by the
        // number removed. With indices 40 and 42, 39 points go and the indices become 1 and 3.
        const uint32_t earlier = m_segmentIndex < m_extrapolationIndex ? m_segmentIndex : m_extrapolationIndex;
        const uint32_t removed = earlier > 0 ? earlier - 1 : 0;
        if (removed > 0) {
            m_points.eraseRange(0, removed - 1);
            m_segmentIndex -= removed;
            m_extrapolationIndex -= removed;
        }
    }
    m_points.append(first, count);
    if (m_points.capacity() >= shrinkFrom)
        m_points.shrinkToFit();
    m_pastEnd = false;
}

// Adds the whole segments between the two segment starts, then p's offset into its segment, less
// the match's offset into its own. With the match 30 m into a 100 m segment and p 20 m into the
// next, the result is 100 + 20 - 30 = 90. It is negative when p lies behind; at most one of the
// loops runs.
float RouteTracker::distanceFromMatch(uint32_t index, const gfx::Point& p) const
{
    float along = 0;
    for (uint32_t k = m_segmentIndex; k < index; ++k)
        along += mapDistanceMetres(m_points[k].point(), m_points[k + 1].point());
    for (uint32_t k = index; k < m_segmentIndex; ++k)
        along -= mapDistanceMetres(m_points[k].point(), m_points[k + 1].point());
    return along + mapDistanceMetres(m_points[index].point(), p) -
           mapDistanceMetres(m_points[m_segmentIndex].point(), m_matchedPoint.point());
}

// Must run while m_speed and m_updateTick still belong to the previous match. At 36 km/h, 1000 ms
// assume 10 m; if the match advanced only 8 m, the correction grows by 2 m, so the shown position
// does not jump back.
void RouteTracker::updateCorrection(uint32_t t, float progress)
{
    const uint32_t dt = m_hasUpdateTick && tickIsLater(t, m_updateTick) ? t - m_updateTick : 0;
    const float assumed = m_speed * float(dt) / 3600.0f;
    if (m_correction != 0)
        m_correction *= std::exp(-float(dt) / 1000.0f);
    m_correction += assumed - progress;
    // Drops what is too small to matter, and also a non-finite value, which would otherwise stay
    // in every later sum.
    if (std::fabs(m_correction) < 0.1f || !std::isfinite(m_correction))
        m_correction = 0;
}

void RouteTracker::setAlongRoadSpeed(float speed, float course, uint32_t index, const gfx::Point& projected)
{
    gfx::Point start = m_points[index].point();
    gfx::Point end = m_points[index + 1].point();
    // A following point that repeats this one has no bearing, so the speed set earlier is kept.
    if (projected == end && index + 2 < m_points.size()) {
        // At the segment's end the road ahead is the next segment.
        if (samePoint(m_points[index + 2], projected))
            return;
        start = end;
        end = m_points[index + 2].point();
    }
    // Folds the difference into 0 to 180 degrees: 350 against 10 gives 340, then 20.
    float a = std::fabs(mapBearingDegrees(start, end) - course);
    if (a > 180.0f)
        a = std::fabs(a - 360.0f);
    // Small deviations keep the full speed, 60 degrees leaves half of it, and from 90 degrees on
    // the position stands still. A course that is not a number also ends at zero.
    if (a <= 10.0f)
        m_speed = speed;
    else if (a < 90.0f)
        m_speed = speed * std::cos(a * degreesToRadians);
    else
        m_speed = 0;
}

void RouteTracker::update(const gfx::Point& segmentStart, const gfx::Point& projected, const gfx::Point& segmentEnd,
    uint32_t t, float speed, float course)
{
    if (m_points.size() < 2) {
        m_matched = false;
        return;
    }
    const float s = speed * float(m_timeFactor);
    // An unchanged point needs no search. A repeat with the same tick is ignored; a later one
    // counts as zero progress, so the distance assumed meanwhile goes into the correction.
    if (m_matched && samePoint(m_matchedPoint, projected)) {
        if (m_hasUpdateTick && t == m_updateTick)
            return;
        updateCorrection(t, 0);
        m_updateTick = t;
        m_hasUpdateTick = true;
        setAlongRoadSpeed(s, course, m_segmentIndex, projected);
        return;
    }
    // Takes the first segment whose two ends both equal the given ones; if there is none, the
    // match is given up.
    uint32_t index = 0;
    while (index + 1 < m_points.size() &&
           !(samePoint(m_points[index], segmentStart) && samePoint(m_points[index + 1], segmentEnd)))
        ++index;
    if (index + 1 >= m_points.size()) {
        m_matched = false;
        return;
    }
    if (m_matched)
        updateCorrection(t, distanceFromMatch(index, projected));
    m_segmentIndex = index;
    m_extrapolationIndex = index;
    m_updateTick = t;
    m_hasUpdateTick = true;
    setAlongRoadSpeed(s, course, index, projected);
    m_matched = true;
    m_matchedPoint = {projected.x, projected.y, heightOnSegment(m_points[index], m_points[index + 1], projected)};
}

// Starts from the stored match on each call, so the steps of earlier calls do not add up.
gfx::MapPoint RouteTracker::extrapolate(uint32_t now)
{
    const uint32_t dt = m_hasUpdateTick && tickIsLater(now, m_updateTick) ? now - m_updateTick : 0;
    float faded = m_correction * std::exp(-float(dt) / 1000.0f);
    if (std::fabs(faded) < 0.1f) {
        faded = 0;
        m_correction = 0;
    }
    float remaining = m_speed * float(dt) / 3600.0f + faded;
    m_extrapolationIndex = m_segmentIndex;
    gfx::MapPoint at = m_matchedPoint;
    const uint32_t count = m_points.size();
    if (count < 2 || !std::isfinite(remaining))
        return at;
    if (remaining >= 0) {
        uint32_t next = m_segmentIndex + 1;
        for (;;) {
            if (next >= count) {
                m_extrapolationIndex = count - 2;
                m_pastEnd = true;
                return at;
            }
            // Whole segments are used up until the rest fits into one: 30 m over segments of 20 m
            // and 40 m ends a quarter into the second. A zero-length segment is passed over, so
            // the division never meets a zero step.
            const float step = mapDistanceMetres(at.point(), m_points[next].point());
            if (remaining < step) {
                const float f = remaining / step;
                const gfx::MapPoint& b = m_points[next];
                return {int32_t(std::lround(at.x + (double(b.x) - at.x) * f)),
                    int32_t(std::lround(at.y + (double(b.y) - at.y) * f)),
                    int32_t(at.z + (double(b.z) - at.z) * f)};
            }
            remaining -= step;
            at = m_points[next];
            ++next;
            ++m_extrapolationIndex;
        }
    }
    // A negative distance walks back, first to the start of the matched segment and then point by
    // point, stopping at the first point. The index is signed so that it can drop below zero.
    remaining = -remaining;
    int64_t previous = m_segmentIndex;
    for (;;) {
        if (previous < 0) {
            m_extrapolationIndex = 0;
            m_pastEnd = true;
            return at;
        }
        const gfx::MapPoint& b = m_points[uint32_t(previous)];
        const float step = mapDistanceMetres(at.point(), b.point());
        if (remaining < step) {
            const float f = remaining / step;
            return {int32_t(std::lround(at.x + (double(b.x) - at.x) * f)),
                int32_t(std::lround(at.y + (double(b.y) - at.y) * f)), int32_t(at.z + (double(b.z) - at.z) * f)};
        }
        remaining -= step;
        at = b;
        // Past point k the walk continues on segment k - 1.
        m_extrapolationIndex = previous > 0 ? uint32_t(previous - 1) : 0;
        --previous;
    }
}

float RouteTracker::extrapolationCourse() const
{
    // Without a segment at the index, as when no points are loaded, the course is 0.
    if (m_extrapolationIndex + 1 >= m_points.size())
        return 0;
    return mapBearingDegrees(m_points[m_extrapolationIndex].point(), m_points[m_extrapolationIndex + 1].point());
}
