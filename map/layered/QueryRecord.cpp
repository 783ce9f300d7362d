/*
 * Restores a query's parameters, measures from a point to a rectangle, and stores the state a map
 * query starts from.
 */
#include "map/layered/QueryRecord.h"

#include "map/LatitudeCosineTable.h"
#include "map/MapMetrics.h"

#include <algorithm>

void QueryRecord::reset()
{
    types = nullptr;
    namedTypes = nullptr;
    namePattern = nullptr;
    limit = -1;
    fragmentCollector = nullptr;
    cancelFlag = nullptr;
    objectIdWord = 0xFFFFFFFF;
    anchor = gfx::Point();
    strategy = 0;
}

float distanceTo(const gfx::Rect& rect, const gfx::Point& point)
{
    const gfx::Point clamped = clampedInto(rect, point);
    return clamped == point ? 0 : MapMetrics::distanceMetres(clamped, point);
}

MapQuery::~MapQuery() = default;

bool MapQuery::start(int32_t x, int32_t y, const QueryRecord& record)
{
    m_anchor = gfx::Point{x, y};
    m_record = record;
    // Replaces the anchor that came with the caller's record, so that the stored record and
    // m_anchor agree.
    m_record.anchor = m_anchor;
    m_started = true;
    return true;
}
