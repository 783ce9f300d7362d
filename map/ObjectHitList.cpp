/*
 * Holds the base defaults of a map object's point list, which act as an empty list, and a stored
 * list that answers an index out of range with a default value.
 */
#include "map/ObjectHitList.h"

#include <algorithm>

ObjectHitList::~ObjectHitList() = default;
MapObjectPointList::~MapObjectPointList() = default;

uint32_t MapObjectPointList::copyPoints(gfx::Point*, uint32_t) const { return 0; }
gfx::Point MapObjectPointList::point(uint32_t) const { return {}; }
os::String MapObjectPointList::name(uint32_t) const { return {}; }

uint32_t StoredPointList::copyPoints(gfx::Point* out, uint32_t max) const
{
    const uint32_t n = std::min(max, m_points.size());
    std::copy_n(m_points.data(), n, out);
    return n;
}

gfx::Point StoredPointList::point(uint32_t index) const
{
    return index < m_points.size() ? m_points[index] : gfx::Point{};
}

os::String StoredPointList::name(uint32_t index) const
{
    return index < m_names.size() ? m_names[index] : os::String();
}

bool StoredPointList::add(const gfx::Point& point, const os::String& name)
{
    // Points may have been added without names, so empty ones fill the gap: after two such points
    // the new name lands at index 2, beside its point.
    while (m_names.size() < m_points.size())
        if (!m_names.push_back(os::String()))
            return false;
    return m_points.push_back(point) && m_names.push_back(name);
}
