/*
 * Answers two questions about a map: what its header and location say, and how far it lies from a
 * point. Both read the map held by reference, which therefore has to outlive this object, and both
 * accept only kind 0.
 */
#include "map/own/OwnMapInfoSource.h"

#include "map/MapMetrics.h"
#include "map/own/Qm2Map.h"

#include <algorithm>
#include <new>

bool OwnMapInfoSource::fillInfo(uint32_t kind, MapInfoRecord& record, uint32_t mask)
{
    record.filled = 0;
    if (kind != 0)
        return false;
    const OwnMapHeader& h = m_map.header();
    // Fields whose mask bit is unset keep what the caller had in them.
    if (mask & MapInfoRecord::maskLocation) {
        record.path = m_map.path();
        record.offset = m_map.offset();
    }
    if (mask & MapInfoRecord::maskDate)
        m_map.dataDate(record.year, record.month, record.day);
    if (mask & MapInfoRecord::maskStamp)
        record.dataStamp = m_map.dataStamp();
    if (mask & MapInfoRecord::maskRoutable)
        record.routable = h.hasFlag(OwnMapHeader::flagRoutable) ? 1 : 0;
    if (mask & MapInfoRecord::maskShortTables)
        record.shortTableList = h.hasFlag(OwnMapHeader::flagShortTableList) ? 1 : 0;
    if (mask & MapInfoRecord::maskRect)
        record.rect = m_map.rect();
    if (mask & MapInfoRecord::maskScale) {
        record.scaleLimit = h.scaleLimit;
        record.mapNumber = h.mapNumber;
    }
    if (m_marks)
        record.filled = 1;
    return true;
}

float OwnMapInfoSource::distanceTo(uint32_t kind, const gfx::Point& point, float limit)
{
    if (kind != 0)
        return -1.0f;
    const gfx::Rect& r = m_map.rect();
    // Each coordinate is pulled to the nearest edge: x = 10 with a range of 20 to 50 becomes 20.
    // The inner max is there because std::clamp needs an upper bound not below the lower.
    const gfx::Point nearest{std::clamp(point.x, r.minX, std::max(r.minX, r.maxX)),
        std::clamp(point.y, r.minY, std::max(r.minY, r.maxY))};
    const float metres = MapMetrics::distanceMetres(point, nearest);
    return metres <= limit ? metres : -1.0f;
}

MapInfoSource* Qm2Map::createInfoSource()
{
    return new (std::nothrow) OwnMapInfoSource(*this, false);
}
