#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cmath>
#include <cstdint>

// Distances and shapes in map units that the map readers measure with (the renderer's
// view geometry has its own forms).
struct MapMetrics {
    // One map unit in metres: half the equator over 2^30.
    static constexpr float metresPerMapUnit = 20037508.0f / 1073741824.0f;

    static int32_t metresToMapUnits(float metres);
    // The cosine of the latitude of map y, Q15 (32768 = 1.0).
    static int32_t cosLatitude(int32_t y);
    // The rectangle around the point, square on the ground, of the radius in metres.
    static gfx::Rect rectAroundPoint(const gfx::Point& point, float metres);
    // The squared distance from p to the segment a-b with x scaled by the Q15 cosine, and
    // the nearest point (the projection clamped to the ends).
    static float nearestPointOnSegment(const gfx::Point& a, const gfx::Point& b, const gfx::Point& p, int32_t cosine,
        gfx::Point& nearest);
    // The ground distance in metres between two map points: x scaled by the cosine of their
    // mean latitude.
    static float distanceMetres(const gfx::Point& a, const gfx::Point& b);
    // The same with that cosine given (cosLatitude of meanLatitude).
    static float distanceMetres(const gfx::Point& a, const gfx::Point& b, int32_t cosine)
    {
        const double dx = (double(b.x) - a.x) * cosine / 32768.0;
        const double dy = double(b.y) - a.y;
        return float(std::sqrt(dx * dx + dy * dy) * metresPerMapUnit);
    }
    static int32_t meanLatitude(const gfx::Point& a, const gfx::Point& b)
    {
        return int32_t((int64_t(a.y) + b.y) / 2);
    }
    // Crossing-number test; points on an edge count as inside.
    static bool pointInPolygon(const gfx::Point* polygon, uint32_t count, const gfx::Point& point);
    // Closed rectangles share a point.
    static bool intersectsInclusive(const gfx::Rect& a, const gfx::Rect& b)
    {
        return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
    }
    static bool containsInclusive(const gfx::Rect& r, const gfx::Point& p)
    {
        return p.x >= r.minX && p.x <= r.maxX && p.y >= r.minY && p.y <= r.maxY;
    }
};
