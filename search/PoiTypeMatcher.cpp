/*
 * Tells whether a point type belongs to a search category or shares a catalogue entry with one
 * that does. The presence of m_types decides whether the queries read the copied set or the single
 * code. The related test tries the direct match first and then scans the catalogue's static rows,
 * so it does not depend on a built PoiTypeCatalogue.
 */
#include "search/PoiTypeMatcher.h"

#include "search/PoiTypeCatalogue.h"

namespace {

// Rows of one entry follow each other with the same id at the same depth.
bool sameCatalogueEntry(const PoiCatalogueRow& a, const PoiCatalogueRow& b)
{
    return a.categoryId == b.categoryId && a.depth == b.depth && !a.isGroup() && !b.isGroup();
}

}  // namespace

os::OwnedPtr<PoiTypeMatcher> PoiTypeMatcher::single(uint16_t type)
{
    os::OwnedPtr<PoiTypeMatcher> matcher(new PoiTypeMatcher());
    matcher->m_type = type;
    return matcher;
}

os::OwnedPtr<PoiTypeMatcher> PoiTypeMatcher::ofSet(const ObjectTypeSet& types)
{
    os::OwnedPtr<PoiTypeMatcher> matcher(new PoiTypeMatcher());
    matcher->m_types = os::OwnedPtr<ObjectTypeSet>(new ObjectTypeSet());
    uint16_t type = 0;
    for (bool more = types.firstType(0, type); more; more = types.nextType(0, type))
        matcher->m_types->add(0, type);
    return matcher;
}

bool PoiTypeMatcher::matchesType(uint16_t type) const
{
    return m_types ? m_types->contains(0, type) : type == m_type;
}

bool PoiTypeMatcher::matchesRelatedType(uint16_t type) const
{
    if (matchesType(type))
        return true;
    // Walk each entry that holds the type and look for one of ours among its rows.
    for (int32_t i = 0; i < PoiTypeCatalogue::rowCount; ++i) {
        const PoiCatalogueRow& row = *PoiTypeCatalogue::row(i);
        if (row.isGroup() || row.kind != 0 || row.code != type)
            continue;
        // The match may be in the middle of its entry, so go back to the entry's start: with rows
        // 10 to 13 and a hit at 12, row 10 is tested too.
        int32_t first = i;
        while (first > 0 && sameCatalogueEntry(*PoiTypeCatalogue::row(first - 1), row))
            --first;
        for (int32_t j = first; j < PoiTypeCatalogue::rowCount; ++j) {
            const PoiCatalogueRow& other = *PoiTypeCatalogue::row(j);
            if (!sameCatalogueEntry(other, row))
                break;
            if (other.kind == 0 && matchesType(other.code))
                return true;
        }
    }
    // Reached only after the whole table, because a code may appear in several entries and one
    // without a match does not settle it.
    return false;
}

uint16_t PoiTypeMatcher::firstType() const
{
    if (!m_types)
        return m_type;
    uint16_t type = 0;
    return m_types->firstType(0, type) ? type : 0;
}
