/*
 * Cuts the undriven part of a route into polylines for the view. The walk goes once over the
 * segments from m_start, skips those outside an enlarged view rectangle and copies each stretch
 * that meets it into the point pools of the caller's lines. Each line then refers to its points by
 * pool index and count.
 */
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/StyledPolyline.h"
#include "map/layered/OwnRoadRoute.h"
#include "map/layered/RoutePointRun.h"

#include <algorithm>

namespace ownroute {

// With 300 points the successive results are 128, 128, 44 and then 0.
uint32_t nextReservation(uint32_t total, uint32_t reserved)
{
    constexpr uint32_t block = 128;
    const uint32_t rest = total > reserved ? total - reserved : 0;
    return rest <= block ? rest : block;
}

}  // namespace ownroute

namespace {

struct LineArea {
    gfx::Rect rect;
    bool tilted = false;

    // The sum is taken in 64 bits, so y + z cannot overflow before the narrowing.
    int32_t testY(const gfx::MapPoint& p) const { return tilted ? int32_t(int64_t(p.y) + p.z) : p.y; }
    // The closed boxes of the segment and the area meet.
    bool meets(const gfx::MapPoint& a, const gfx::MapPoint& b) const
    {
        const int32_t ya = testY(a);
        const int32_t yb = testY(b);
        const gfx::Rect box{std::min(a.x, b.x), std::min(ya, yb), std::max(a.x, b.x), std::max(ya, yb)};
        return MapMetrics::intersectsInclusive(box, rect);
    }
};

}  // namespace

uint32_t OwnRoadRoute::routeLine(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
    route::RouteLines& lines)
{
    lines.clear();
    const std::vector<route::RoutePoint>& points = m_data->points;
    const uint32_t n = uint32_t(points.size());
    if (n == 0)
        return 0;
    // Both end points are set before the view tests, so they are valid even when no line results;
    // an empty route leaves them untouched.
    last = points.back().position;
    if (m_start >= n) {
        first = last;
        return 0;
    }
    first = points[m_start].position;

    LineArea area;
    area.rect = view.visibleMapRect(0);
    area.rect.inflate(area.rect.width() / 4, area.rect.height() / 4);
    area.tilted = view.tilt() != MapPainterView::topDownTilt;
    // The box holds plain y; in a tilted view the points' test y can lie elsewhere, so
    // only the walk decides there.
    if (!area.tilted && !MapMetrics::intersectsInclusive(bounds(), area.rect))
        return 0;

    uint32_t i = m_start + 1;
    gfx::MapPoint previous = points[m_start].position;
    while (i < n) {
        while (i < n && !area.meets(previous, points[i].position)) {
            previous = points[i].position;
            ++i;
        }
        if (i >= n)
            break;
        RoutePointRun run(lines.pools(), n);
        // The run opens with the point before the first meeting segment and closes with the end of
        // the first one outside. If only segment 2-3 meets the area, the line holds points 2, 3
        // and 4.
        run.write(previous);
        while (i < n) {
            const gfx::MapPoint p = points[i].position;
            run.write(p);
            const bool inside = area.meets(previous, p);
            previous = p;
            ++i;
            if (!inside)
                break;
        }
        run.finish();
        os::RefPtr<StyledPolyline> line(new StyledPolyline);
        line->range = new (lines.pools()) StyledPolyline::PointRange(lines.pools());
        line->range->mapIndex = int32_t(run.first());
        line->range->count = run.written();
        lines.append(line);
    }
    return lines.size();
}
