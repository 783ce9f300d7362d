/*
 * Joins the hit lists of several component maps into one list with a running index. addPart
 * appends the lists that have items and adds up the total, and locate turns a running index into a
 * part and a local index. Item operations go the other way, from the map index in the item's
 * locator to the part. The parts' lists are owned here and deleted with the object, each with one
 * pin given back.
 */
#include "map/layered/AtlasResultList.h"

#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/atlas/ComponentMapCache.h"

AtlasResultList::AtlasResultList(ComponentMapCache* cache, uint32_t expectedParts)
    : m_cache(cache)
{
    m_parts.reserve(expectedParts);
}

AtlasResultList::~AtlasResultList()
{
    for (const Part& part : m_parts) {
        delete part.list;
        releasePin(part.mapIndex);
    }
}

void AtlasResultList::releasePin(uint32_t mapIndex)
{
    if (!m_cache || m_cache->count() == 0)
        return;
    if (ComponentMapState* state = m_cache->state(mapIndex))
        state->releasePin(ComponentMapState::pinCounted);
}

void AtlasResultList::addPart(Map* map, uint32_t mapIndex, ObjectHitList* list)
{
    // The count is taken once and kept; locate and the total rely on it, so a list must not change
    // its size after being added.
    const uint32_t n = list ? list->count() : 0;
    if (n == 0) {
        delete list;
        releasePin(mapIndex);
        return;
    }
    m_parts.push_back(Part{map, list, n, mapIndex});
    m_totalCount += n;
}

const AtlasResultList::Part* AtlasResultList::locate(uint32_t i, uint32_t& local) const
{
    if (i >= m_totalCount)
        return nullptr;
    // With parts of 3 and 5 items, index 4 passes the first part, which leaves 1, and ends at
    // local index 1 of the second.
    for (const Part& part : m_parts) {
        if (i < part.count) {
            local = i;
            return &part;
        }
        i -= part.count;
    }
    return nullptr;
}

// Reaches just the parts present now; a part added afterwards does not get the point from here.
void AtlasResultList::setReferencePoint(const gfx::Point& point)
{
    m_point = point;
    m_cosine = MapMetrics::cosLatitude(point.y);
    for (const Part& part : m_parts)
        part.list->setReferencePoint(point);
}

const AtlasResultList::Part* AtlasResultList::partOf(const FoundObject& item) const
{
    // Map indices should differ between parts, as the first match is taken.
    for (const Part& part : m_parts) {
        if (part.mapIndex == item.locator)
            return &part;
    }
    return nullptr;
}

ObjectTextList* AtlasResultList::itemTexts(const FoundObject& item)
{
    const Part* part = partOf(item);
    return part ? part->list->itemTexts(item) : nullptr;
}

uint32_t AtlasResultList::itemPoints(const FoundObject& item, gfx::Point* points, uint32_t max)
{
    const Part* part = partOf(item);
    return part ? part->list->itemPoints(item, points, max) : 0;
}

bool AtlasResultListWithInfo::item(uint32_t index, FoundObject& out, uint32_t flags)
{
    uint32_t local = 0;
    const Part* part = locate(index, local);
    if (!part)
        return false;
    out.locator = part->mapIndex;
    const bool read = part->list->item(local, out, flags);
    // The map's own reader may fill the word; the atlas's item must name its map.
    out.locator = part->mapIndex;
    return read;
}

void AtlasResultListWithInfo::setNextCharacters(const std::vector<char16_t>& letters)
{
    m_letters.resize(0);
    for (char16_t c : letters)
        m_letters.push_back(c);
    // With no letters nextCharacters returns null and not an empty list.
    m_hasInfo = !letters.empty();
}
