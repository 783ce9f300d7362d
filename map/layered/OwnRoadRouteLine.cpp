#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/StyledPolyline.h"
#include "map/layered/OwnRoadRoute.h"

#include <algorithm>

namespace ownroute {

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

// Places in the pool reserved for one polyline, written from its first index on.
class PoolRun {
public:
    explicit PoolRun(uint32_t total)
        : m_pool(StyledPolyline::pool3D())
        , m_total(total)
    {
        m_reserved = std::min<uint32_t>(total, 128);
        m_first = m_pool.grow(m_reserved);
        if (m_reserved < 2)
            reserveMore();
    }

    void write(const gfx::MapPoint& p)
    {
        if (m_written == m_reserved)
            reserveMore();
        m_pool[m_first + m_written] = {p.x, p.y, p.z};
        ++m_written;
    }
    // Gives the places left over back to the pool.
    void finish()
    {
        const uint32_t spare = m_reserved - m_written;
        if (spare > 0)
            m_pool.resize(m_pool.size() - spare);
    }
    uint32_t first() const { return m_first; }
    uint32_t written() const { return m_written; }

private:
    void reserveMore()
    {
        // A polyline never holds more points than the route; one more block covers a
        // caller's route that grew meanwhile.
        uint32_t n = ownroute::nextReservation(m_total, m_reserved);
        if (n == 0)
            n = 128;
        m_pool.grow(n);
        m_reserved += n;
    }

    os::Vector<StyledPolyline::Point3D>& m_pool;
    uint32_t m_total;
    uint32_t m_reserved = 0;
    uint32_t m_first = 0;
    uint32_t m_written = 0;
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
        PoolRun run(n);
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
        StyledPolyline* line = new StyledPolyline;
        line->index3D = int32_t(run.first());
        line->count = run.written();
        lines.append(line);
    }
    return lines.size();
}
