/*
 * Converts between metres and map units and does plane geometry on map points. East-west distances
 * shrink with latitude, so the ground measurements scale x by a Q15 cosine, while the polygon test
 * works on unscaled coordinates.
 */
#include "map/MapMetrics.h"

#include <algorithm>
#include <cmath>

namespace {

// 2^30 map units over 180 degrees, the same scale as metresPerMapUnit.
constexpr double mapUnitsPerDegree = 5965232.355555556;
constexpr double metricsPi = 3.14159265358979323846;

}

int32_t MapMetrics::metresToMapUnits(float metres)
{
    // Rounds to nearest for metres of zero or more: 1 m is about 53.59 units and gives 54.
    return int32_t(metres / metresPerMapUnit + 0.5f);
}

int32_t MapMetrics::cosLatitude(int32_t y)
{
    const double degrees = double(y) / mapUnitsPerDegree;
    const int32_t c = int32_t(std::lround(std::cos(degrees * metricsPi / 180.0) * 32768.0));
    // At least 1, because rectAroundPoint divides by it and the cosine rounds to 0 at a pole.
    return std::max(c, 1);
}

gfx::Rect MapMetrics::rectAroundPoint(const gfx::Point& point, float metres)
{
    const int64_t dy = metresToMapUnits(metres);
    // At 60 degrees the cosine is 16384, so dx is twice dy.
    const int64_t dx = dy * 32768 / cosLatitude(point.y);
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return gfx::Rect{clamp(point.x - dx), clamp(point.y - dy), clamp(point.x + dx), clamp(point.y + dy)};
}

float MapMetrics::nearestPointOnSegment(const gfx::Point& a, const gfx::Point& b, const gfx::Point& p,
    int32_t cosine, gfx::Point& nearest)
{
    const double c = cosine / 32768.0;
    const double ax = a.x * c;
    const double bx = b.x * c;
    const double px = p.x * c;
    const double dx = bx - ax;
    const double dy = double(b.y) - a.y;
    const double length2 = dx * dx + dy * dy;
    // Stays 0 for a zero-length segment, which makes a the nearest point.
    double t = 0;
    if (length2 > 0)
        t = std::clamp(((px - ax) * dx + (double(p.y) - a.y) * dy) / length2, 0.0, 1.0);
    nearest.x = int32_t(std::lround(a.x + t * (double(b.x) - a.x)));
    nearest.y = int32_t(std::lround(a.y + t * dy));
    // Measured from the rounded nearest point, so the distance matches the point handed out.
    const double ex = (nearest.x - double(p.x)) * c;
    const double ey = double(nearest.y) - p.y;
    return float(ex * ex + ey * ey);
}

float MapMetrics::distanceMetres(const gfx::Point& a, const gfx::Point& b)
{
    return distanceMetres(a, b, cosLatitude(meanLatitude(a, b)));
}

bool MapMetrics::pointInPolygon(const gfx::Point* polygon, uint32_t count, const gfx::Point& point)
{
    if (count < 3)
        return false;
    bool inside = false;
    for (uint32_t i = 0, j = count - 1; i < count; j = i++) {
        const gfx::Point& a = polygon[i];
        const gfx::Point& b = polygon[j];
        // On an edge: inside.
        const int64_t cross = (int64_t(b.x) - a.x) * (int64_t(point.y) - a.y) -
            (int64_t(b.y) - a.y) * (int64_t(point.x) - a.x);
        if (cross == 0 && point.x >= std::min(a.x, b.x) && point.x <= std::max(a.x, b.x) &&
            point.y >= std::min(a.y, b.y) && point.y <= std::max(a.y, b.y))
            return true;
        // Counts an edge only when its ends lie on different sides of point.y, an end level with
        // it counting as below. A ray at y 5 through the vertex between edges 0-5 and 5-10 thus
        // crosses once, and horizontal edges never reach the division.
        if ((a.y > point.y) != (b.y > point.y)) {
            const double x = a.x + (double(point.y) - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
            if (point.x < x)
                inside = !inside;
        }
    }
    return inside;
}
