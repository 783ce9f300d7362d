/*
 * Answers queries about the atlas's maps by index: how many there are, what an index entry says
 * about one, and how far a point lies from its rectangle. It reads the entries from the atlas on
 * each call and keeps no copy of them here. Distances are computed on the Mercator plane and
 * scaled back to ground metres.
 */
#include "map/atlas/AtlasCoverageList.h"

#include "map/atlas/Atlas.h"

#include <algorithm>
#include <cmath>

namespace {

// 2^30 map units span half the equator.
constexpr double coverageMetresPerUnit = 20037508.0 / 1073741824.0;
constexpr double coveragePi = 3.14159265358979323846;

}

float mapUnitsDistanceMetres(const gfx::Point& a, const gfx::Point& b)
{
    // Map y is Mercator: the scale at the mean latitude is 1 / cosh(y * pi / 2^30).
    const double meanY = (double(a.y) + double(b.y)) / 2.0;
    // At y = 0 the factor is 1; at y = 2^30 it is 1 / cosh(pi), about 0.086. One factor serves
    // both axes, so the result is an approximation that suits short spans best.
    const double cosLatitude = 1.0 / std::cosh(meanY * coveragePi / 1073741824.0);
    const double dx = (double(a.x) - double(b.x)) * cosLatitude;
    const double dy = (double(a.y) - double(b.y)) * cosLatitude;
    return float(std::sqrt(dx * dx + dy * dy) * coverageMetresPerUnit);
}

uint32_t AtlasCoverageList::count() const
{
    return m_atlas.mapCount();
}

bool AtlasCoverageList::fillInfo(uint32_t kind, MapInfoRecord& record, uint32_t mask)
{
    const IndexMapEntry* e = m_atlas.entry(kind);
    // On false the record is left untouched.
    if (!e || kind >= m_atlas.mapCount())
        return false;
    const uint8_t flags = e->u8(IndexMapEntry::flags);
    // Groups not asked for in the mask keep whatever the record held before.
    if (mask & MapInfoRecord::maskDate) {
        record.year = e->u16(IndexMapEntry::year);
        record.month = e->u8(IndexMapEntry::month);
        record.day = e->u8(IndexMapEntry::day);
    }
    if (mask & MapInfoRecord::maskStamp)
        record.dataStamp = e->u32(IndexMapEntry::dataStamp);
    if (mask & MapInfoRecord::maskRoutable)
        record.routable = (flags & IndexMapEntry::flagRoutingMap) ? 1 : 0;
    if (mask & MapInfoRecord::maskShortTables)
        record.shortTableList = (flags & IndexMapEntry::flagOverviewOnly) ? 1 : 0;
    if (mask & MapInfoRecord::maskRect)
        record.rect = e->rect();
    if (mask & MapInfoRecord::maskScale) {
        record.scaleLimit = e->u8(IndexMapEntry::scaleMax);
        record.mapNumber = e->u8(IndexMapEntry::scaleMin);
    }
    if (mask & MapInfoRecord::maskLocation) {
        os::String name;
        m_atlas.componentName(kind, name);
        record.path = name;
        record.offset = e->u32(IndexMapEntry::location);
    }
    // Set whatever the mask, so a true return can still come with filled at 0.
    record.filled = (flags & IndexMapEntry::flagListed) ? 1 : 0;
    return true;
}

float AtlasCoverageList::distanceTo(uint32_t kind, const gfx::Point& point, float limit)
{
    const IndexMapEntry* e = m_atlas.entry(kind);
    if (!e)
        return -1.0f;
    // Routing maps will measure to their coverage polygons; until those are read, every
    // map measures to its rectangle.
    const gfx::Rect r = e->rect();
    // std::clamp needs its low bound not above its high one, hence the min/max on each axis. A
    // point inside the rectangle is its own nearest point and gives 0.
    const gfx::Point nearest{std::clamp(point.x, std::min(r.minX, r.maxX), std::max(r.minX, r.maxX)),
        std::clamp(point.y, std::min(r.minY, r.maxY), std::max(r.minY, r.maxY))};
    const float metres = mapUnitsDistanceMetres(point, nearest);
    // A distance equal to the limit still counts; -1 stands for both too far and no entry.
    return metres <= limit ? metres : -1.0f;
}
