#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>

namespace route {

// a - b brought into [-180, 180] by one addition or subtraction of 360.
float angleDifference(float a, float b);

// Measures how sharply a road turns away from a junction: the caller feeds the road's
// points outward from the junction until addPoint answers false. Keeps the largest
// deviation from the first direction and recognises a road that comes back (a U-turn).
class CourseTracker {
public:
    CourseTracker(bool uTurnRight, float limitMetres)
        : m_uTurnRight(uTurnRight)
        , m_limit(limitMetres)
    {
    }

    // The direction of the road before the junction; returns its bearing.
    float startSegment(const gfx::Point& from, const gfx::Point& to);
    // False from the point at which the distance walked reaches the limit.
    bool addPoint(const gfx::Point& point);
    // The change of direction, negative to the left.
    float turnAngle() const;
    float travelled() const { return m_travelled; }
    void setReferenceBearing(float bearing)
    {
        m_referenceBearing = bearing;
        m_hasReference = true;
    }

    // Degrees clockwise from north in [0, 360), x scaled by the latitude.
    static float bearing(const gfx::Point& from, const gfx::Point& to);
    // The change of direction at b on a -> b -> c, positive to the right.
    static float turnAt(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c);

private:
    // Steps shorter than this count for the distance only.
    static constexpr float minimumStep = 2.0f;
    // Within this distance a step across the first segment counts as going further out.
    static constexpr float loopDistance = 20.0f;

    bool m_uTurnRight;
    float m_turn = 0;
    float m_referenceBearing = 0;
    bool m_hasReference = false;
    float m_limit;
    float m_travelled = 0;
    float m_startBearing = 0;
    bool m_hasStart = false;
    float m_bearing = 0;
    bool m_hasBearing = false;
    float m_stepBearing = 0;
    gfx::Point m_last;
    bool m_hasLast = false;
    gfx::Point m_previous;
    bool m_hasPrevious = false;
    gfx::Point m_segmentFrom;
    gfx::Point m_segmentTo;
    bool m_hasSegment = false;
};

}  // namespace route
