#pragma once

#include "gfx/geometry/MapPoint.h"
#include "os/core/Vector.h"

#include <cstdint>

// Moves a road-locked position along the polyline of the roads ahead: it holds the points
// of the matched element (and of the route's elements after it), the projected point of the
// last road match, the speed along the road, and a correction in metres that hides the
// jump when a new match lands somewhere else than the extrapolation had got to. Owned by
// the position filter and used under its lock.
class RouteTracker {
public:
    // Point buffers are trimmed from this many points on, and shrunk from this capacity.
    static constexpr uint32_t trimFrom = 64;
    static constexpr uint32_t shrinkFrom = 170;

    // Forgets the points and the match; the time factor speeds up the movement (the demo
    // track played faster than real time).
    void reset(uint32_t timeFactor);
    // Appends points (trimming those far behind) and clears past end.
    void loadPoints(const gfx::MapPoint* first, uint32_t count);
    // A new road match at tick t with the vehicle's speed (km/h) and course (degrees).
    void update(const gfx::Point& segmentStart, const gfx::Point& projected, const gfx::Point& segmentEnd,
        uint32_t t, float speed, float course);
    // The position at tick now; sets pastEnd when the walk ran off the points.
    gfx::MapPoint extrapolate(uint32_t now);
    // The direction of the segment the last extrapolation ended on.
    float extrapolationCourse() const;

    bool matched() const { return m_matched; }
    bool pastEnd() const { return m_pastEnd; }
    uint32_t pointCount() const { return m_points.size(); }
    uint32_t pointCapacity() const { return m_points.capacity(); }
    float alongRoadSpeed() const { return m_speed; }
    float correction() const { return m_correction; }
    const gfx::MapPoint& matchedPoint() const { return m_matchedPoint; }

private:
    // Signed metres along the points from the matched point to p on segment index.
    float distanceFromMatch(uint32_t index, const gfx::Point& p) const;
    void updateCorrection(uint32_t t, float progress);
    void setAlongRoadSpeed(float speed, float course, uint32_t index, const gfx::Point& projected);

    os::Vector<gfx::MapPoint> m_points;
    gfx::MapPoint m_matchedPoint;
    uint32_t m_segmentIndex = 0;
    uint32_t m_extrapolationIndex = 0;
    uint32_t m_updateTick = 0;
    bool m_hasUpdateTick = false;
    float m_speed = 0;
    uint32_t m_timeFactor = 1;
    float m_correction = 0;
    bool m_matched = false;
    bool m_pastEnd = false;
};

// Whether tick b lies after tick a on the 32-bit count, across its wrap.
inline bool tickIsLater(uint32_t b, uint32_t a)
{
    return int32_t(b - a) > 0;
}

// The height of p on the segment a -> b, interpolated along the larger of the x and y
// differences and truncated.
int32_t heightOnSegment(const gfx::MapPoint& a, const gfx::MapPoint& b, const gfx::Point& p);
