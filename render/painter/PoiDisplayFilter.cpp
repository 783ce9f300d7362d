/*
 * Decides whether a point type's icon or label shows at a level, by a binary search of the
 * catalogue's table on each query. Both questions share that lookup and differ only in the level
 * range tested.
 */
#include "render/painter/PoiDisplayFilter.h"

#include <algorithm>

PoiDisplayFilter::~PoiDisplayFilter() = default;
PoiDisplayTable::~PoiDisplayTable() = default;

CataloguePoiFilter::CataloguePoiFilter(const PoiDisplayTable& table)
    : m_table(table)
{
}

const PoiDisplayEntry* CataloguePoiFilter::find(uint16_t type) const
{
    const os::Vector<PoiDisplayEntry>& entries = m_table.displayEntries();
    const PoiDisplayEntry* found = std::lower_bound(
        entries.begin(), entries.end(), type, [](const PoiDisplayEntry& e, uint16_t t) { return e.type < t; });
    // The search stops at the first type not below the one sought: with types 3 and 7 listed, 5
    // lands on 7, and the equality test turns that into null.
    return found != entries.end() && found->type == type ? found : nullptr;
}

bool CataloguePoiFilter::showsType(uint16_t type, int32_t level) const
{
    const PoiDisplayEntry* entry = find(type);
    return !entry || (entry->enabled && level >= entry->iconMinLevel && level <= entry->iconMaxLevel);
}

bool CataloguePoiFilter::showsLabel(uint16_t type, int32_t level) const
{
    const PoiDisplayEntry* entry = find(type);
    return !entry || (entry->enabled && level >= entry->labelMinLevel && level <= entry->labelMaxLevel);
}
