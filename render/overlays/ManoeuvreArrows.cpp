/*
 * Draws an arrow along the path of each manoeuvre in view, provided a route is active, the scale
 * is not coarse and at least three points remain after repeats are dropped. The two end points are
 * moved to lengths derived from the line widths, and the points go into the map pool as ranges
 * that drawLine() receives wrapped in a polyline. In a tilted view one arrow may become several
 * pieces, all drawn between setChainMode() and endChain().
 */
#include "render/overlays/ManoeuvreArrows.h"

#include "render/geometry/GroundGeometry.h"
#include "render/overlays/OverlaySources.h"
#include "render/overlays/RouteSession.h"
#include "render/painter/MapPainter.h"
#include "render/painter/LineEnd.h"
#include "render/style/ObjectStyles.h"
#include "render/style/StyleLookups.h"
#include "render/view/MapUnits.h"
#include "render/view/ProjectedGeometry.h"
#include "render/view/ScaleLadder.h"

#include <cmath>

namespace render {

namespace {

constexpr uint16_t arrowType = 304;
constexpr uint32_t arrowOutlineColour = 14;
constexpr uint32_t arrowBodyColour = 15;
// In metres on the ground, so it wins over the pixel-based lengths when the map is zoomed in far.
constexpr float shortestArrowEnd = 40.0f;

int32_t signOf(int32_t v)
{
    return (v > 0) - (v < 0);
}

// A range of n fresh entries at the end of the map pool; null when the pool cannot grow.
os::RefPtr<StyledPolyline::PointRange> arrowRange(PointPools& pools, uint32_t n)
{
    const uint32_t at = pools.map.grow(n);
    if (at == os::npos)
        return nullptr;
    os::RefPtr<StyledPolyline::PointRange> range(new (pools) StyledPolyline::PointRange(pools));
    range->mapIndex = int32_t(at);
    range->count = n;
    return range;
}

os::RefPtr<StyledPolyline> arrowPiece(const os::RefPtr<StyledPolyline::PointRange>& range)
{
    os::RefPtr<StyledPolyline> line(new StyledPolyline);
    line->objectType = arrowType;
    line->range = range;
    return line;
}

// Collects the manoeuvre's path without exact repeats.
void collectArrowPath(route::Iterator<route::RoutePoint>& path, os::Vector<gfx::MapPoint>& arrowPathPoints)
{
    arrowPathPoints.resize(0);
    // The iterator must be valid on entry. Repeats are tested against the last kept point only, so
    // A A B A gives A B A.
    arrowPathPoints.push_back(path.current()->position);
    for (path.next(); path.isValid(); path.next()) {
        const gfx::MapPoint& q = path.current()->position;
        if (mapPointsDiffer(arrowPathPoints.back(), q))
            arrowPathPoints.push_back(q);
    }
}

}  // namespace

bool mapPointsDiffer(const gfx::MapPoint& a, const gfx::MapPoint& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

void placePointAtDistance(const MapView& view, const gfx::MapPoint& a, gfx::MapPoint& b, float metres)
{
    const float units = std::floor(metres / metresPerMapUnit + 0.5f);
    // 2147483520 is the largest float below 2^31; a longer distance is capped because its
    // conversion to int32_t would be undefined.
    const int32_t u = units >= 2147483520.0f ? INT32_MAX : int32_t(units);
    int32_t dx = 0, dy = 0;
    const int32_t length = alongOffset(view, u, int32_t(int64_t(b.x) - a.x), int32_t(int64_t(b.y) - a.y), dx, dy);
    if (length == 0) {
        b = a;
        return;
    }
    // Only the height is limited by f: with length 200 and heights 0 and 10, u = 50 gives f = 0.25
    // and a height of 2, while u = 300 moves the point past its old place but leaves its height at
    // 10.
    float f = float(u) / float(length);
    if (f > 1.0f)
        f = 1.0f;
    b.x = int32_t(int64_t(a.x) + dx);
    b.y = int32_t(int64_t(a.y) + dy);
    b.z = int32_t(float(a.z) + float(int64_t(b.z) - a.z) * f);
}

void MapPainter::drawManoeuvreArrows()
{
    NavigationSession* session = overlaySources().navigationSession();
    if (!session || !session->hasActiveRoute() || isCoarseScaleLevel(m_view.level) || !m_style)
        return;
    SkinStyle& style = *m_style;
    const int32_t w14 = int32_t(colourWidth(style, m_view, arrowOutlineColour));
    const int32_t w15 = int32_t(colourWidth(style, m_view, arrowBodyColour));
    // Body plus an outline on both sides: w15 = 6 and w14 = 1 give width 8, a tail of 16 pixels, a
    // head of 12 (64 / 5) and, untilted, a reach of 28.
    const int32_t width = w15 + 2 * w14;
    const float tail = m_view.pixelsToMetres(2 * width);
    const int32_t head = (8 * width) / 5;
    const int32_t routeWidth = m_view.isTilted() ? lineWidthFor(style, m_view, 272, 0) : 0;
    const float reach = m_view.pixelsToMetres(2 * width + head + routeWidth);
    const float d1 = shortestArrowEnd > tail ? shortestArrowEnd : tail;
    const float d2 = shortestArrowEnd > reach ? shortestArrowEnd : reach;

    os::Vector<gfx::MapPoint> arrowPathPoints;
    for (route::IteratorPtr<route::RoutePoint> it = session->manoeuvresInView(*this); route::isValid(it); it->next()) {
        const route::Manoeuvre* manoeuvre = it->current()->manoeuvre.get();
        if (!manoeuvre || !route::isValid(manoeuvre->path))
            continue;
        // A cursor of our own: the arrow's path stays where it was for the next frame.
        route::IteratorPtr<route::RoutePoint> path(manoeuvre->path->clone());
        if (!route::isValid(path))
            continue;
        collectArrowPath(*path, arrowPathPoints);
        const uint32_t n = arrowPathPoints.size();
        if (n < 3)
            continue;
        os::Vector<gfx::MapPoint>& p = arrowPathPoints;
        const uint32_t k = n - 2;
        float l1 = d1, l2 = d2, inner = 0.0f;
        // Sums the path between the two end segments. Once it exceeds both ends together, the 40 m
        // minimum is dropped: with tail 12 m and reach 30 m, d1 and d2 are 40, so an inner path
        // over 80 m switches the ends to 12 and 30.
        for (uint32_t i = 1; i < k; ++i) {
            inner += mapDistanceMetres(p[i].point(), p[i + 1].point());
            if (inner > d1 + d2) {
                l1 = tail;
                l2 = reach;
                break;
            }
        }
        os::RefPtr<StyledPolyline::PointRange> range = arrowRange(pools(), n);
        if (!range)
            return;
        placePointAtDistance(m_view, p[1], p[0], l1);
        placePointAtDistance(m_view, p[k], p[k + 1], l2);
        pools().map[uint32_t(range->mapIndex)] = p[0];
        pools().map[uint32_t(range->mapIndex) + 1] = p[1];
        setChainMode();
        if (!m_view.isTilted()) {
            for (uint32_t i = 2; i < n; ++i)
                pools().map[uint32_t(range->mapIndex) + i] = p[i];
        } else {
            // Cut where the height turns from rising to level or falling, or back.
            int32_t rising = signOf(p[1].z - p[0].z);
            uint32_t j = 2;
            for (uint32_t i = 2; i < n; ++i) {
                const int32_t s = signOf(p[i].z - p[i - 1].z);
                if (s != rising) {
                    // Heights 0, 0, 5, 5, 5 give the pieces p0 p1, p1 p2 and p2 p3 p4. Unused
                    // entries go back before the next range is taken; that range starts by
                    // repeating p[i - 1], so the pieces meet, and its n - i + 1 entries just hold
                    // the rest.
                    range->giveBackMapPoints(range->count - j);
                    drawLine(*arrowPiece(range));
                    range = arrowRange(pools(), n - i + 1);
                    if (!range)
                        break;
                    pools().map[uint32_t(range->mapIndex)] = p[i - 1];
                    j = 1;
                    rising = s;
                }
                pools().map[uint32_t(range->mapIndex) + j] = p[i];
                ++j;
            }
        }
        if (range)
            drawLine(*arrowPiece(range));
        endChain();
    }
}

}  // namespace render
