#pragma once

#include "map/StyledPolyline.h"
#include "map/layered/OwnRoadRoute.h"

#include <algorithm>
#include <cstdint>

// Places in the frame's map pool reserved for one route polyline, 128 at a time (at most
// total in all), written from its first index on; finish gives back the unused.
class RoutePointRun {
public:
    RoutePointRun(PointPools& pools, uint32_t total)
        : m_pool(pools.map)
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

    os::Vector<gfx::MapPoint>& m_pool;
    uint32_t m_total;
    uint32_t m_reserved = 0;
    uint32_t m_first = 0;
    uint32_t m_written = 0;
};

