/*
 * Walks an atlas as one tree whose top level is found lazily and whose lower levels are delegated
 * to the cursors of the component maps. Moves on the map list fill m_visited, and path numbers
 * index that list, so seek can return only to maps already found. Going below a map opens or
 * reuses its cursor through openComponent, while m_recentMaps decides which one is closed when too
 * many are open. m_atMapLevel selects which of the two levels answers a call.
 */
#include "map/atlas/AtlasIndexCursor.h"

#include "map/Map.h"
#include "map/atlas/Atlas.h"

#include <algorithm>

AtlasIndexCursor::AtlasIndexCursor(Atlas& atlas, const QueryRecord& record, const gfx::Rect& queryRect, bool flag)
    : m_atlas(atlas)
    , m_record(record)
    , m_queryRect(queryRect)
    , m_flag(flag)
    , m_path{-1}
{
    m_componentCursors.reserve(10);
    // The path starts at -1, so this first step makes it 0 if a map matches.
    next();
}

AtlasIndexCursor::~AtlasIndexCursor()
{
    // Copied: closeComponent edits nothing of the list, but keep the walk independent.
    const std::list<uint32_t> open = m_recentMaps;
    // closeComponent removes k from m_recentMaps, so looping over the member itself would advance
    // from an erased node.
    for (uint32_t k : open)
        closeComponent(k);
}

IndexCursor* AtlasIndexCursor::componentCursor(uint32_t k) const
{
    return k < m_componentCursors.size() ? m_componentCursors[k].get() : nullptr;
}

bool AtlasIndexCursor::descend()
{
    if (m_atMapLevel) {
        if (m_mapIndex < 0 || !m_onMap)
            return false;
        if (!openComponent(true))
            return false;
        m_atMapLevel = false;
        m_path.push_back(0);
        return true;
    }
    if (!m_component || !m_component->descend())
        return false;
    m_path.push_back(0);
    return true;
}

bool AtlasIndexCursor::ascend()
{
    if (m_atMapLevel)
        return false;
    if (m_path.size() > 1)
        m_path.pop_back();
    // While the component can still go up, the walk stays inside the map; once it can't, the
    // cursor is back on the map list with m_mapIndex unchanged.
    if (m_component && m_component->ascend())
        return true;
    m_atMapLevel = true;
    return true;
}

bool AtlasIndexCursor::next()
{
    if (!m_atMapLevel) {
        if (!m_component || !m_component->next())
            return false;
        ++m_path.back();
        return true;
    }
    // After a failed step m_mapIndex and the path still name the last map, so m_onMap is what
    // tells hasCurrent and descend that nothing is current.
    m_onMap = nextMap();
    return m_onMap;
}

bool AtlasIndexCursor::nextMap()
{
    const int32_t position = m_path.back();
    // Replays known maps without testing them again. With maps 2 and 5 visited, position 0 steps
    // to map 5 from the list, and position 1 starts the search at map 6.
    if (position + 1 >= 0 && m_visited.size() > size_t(position + 1)) {
        const VisitedMap& known = m_visited[size_t(position + 1)];
        ++m_path.back();
        m_rect = known.rect;
        m_mapIndex = known.mapIndex;
        return true;
    }
    // Past the visited maps the search goes on behind the last map found; when it finds
    // none the cursor stays where it was.
    const uint32_t count = m_atlas.mapCount();
    const uint32_t from = m_visited.empty() ? 0 : uint32_t(m_visited.back().mapIndex) + 1;
    for (uint32_t k = std::max(from, uint32_t(m_mapIndex + 1)); k < count; ++k) {
        const ComponentMapState* state = m_atlas.maps().state(k);
        if (!state || state->overviewOnly() || !gfx::Rect::intersectsInclusive(state->rect, m_queryRect))
            continue;
        m_rect = state->rect;
        m_mapIndex = int32_t(k);
        ++m_path.back();
        m_visited.push_back({state->rect, int32_t(k)});
        return true;
    }
    return false;
}

MapQuery* AtlasIndexCursor::createQuery()
{
    if (m_atMapLevel || !m_component)
        return nullptr;
    return m_component->createQuery();
}

gfx::Rect AtlasIndexCursor::cellRect() const
{
    if (m_atMapLevel || !m_component)
        return m_rect;
    return m_component->cellRect();
}

bool AtlasIndexCursor::first()
{
    m_path.back() = -1;
    if (m_atMapLevel) {
        m_mapIndex = -1;
        return next();
    }
    return m_component && m_component->first();
}

void AtlasIndexCursor::reset()
{
    m_path.assign(1, -1);
    m_atMapLevel = true;
    first();
}

bool AtlasIndexCursor::seek(const uint32_t* path, uint32_t depth)
{
    if (depth == 0) {
        reset();
        return true;
    }
    const uint32_t k = path[0];
    if (k >= m_visited.size())
        return false;
    const VisitedMap& known = m_visited[k];
    if (depth == 1) {
        m_mapIndex = known.mapIndex;
        m_path.assign(1, int32_t(k));
        m_rect = known.rect;
        m_atMapLevel = true;
        m_onMap = true;
        return true;
    }
    const int32_t previous = m_mapIndex;
    // Set before the call because openComponent takes the map from m_mapIndex; put back if opening
    // fails.
    m_mapIndex = known.mapIndex;
    if (!openComponent(false)) {
        m_mapIndex = previous;
        return false;
    }
    // The component gets the path without its map number: {1, 4, 0} opens visited map 1 and passes
    // on {4, 0}.
    m_component->seek(path + 1, depth - 1);
    m_rect = m_component->cellRect();
    m_atMapLevel = false;
    m_onMap = true;
    m_path.assign(path, path + depth);
    return true;
}

bool AtlasIndexCursor::hasCurrent() const
{
    if (m_atMapLevel)
        return m_onMap && m_mapIndex >= 0;
    return m_component && m_component->hasCurrent();
}

bool AtlasIndexCursor::openComponent(bool rewind)
{
    const uint32_t k = uint32_t(m_mapIndex);
    // Comes before the map is requested, so a cursor over the limit is closed before another map
    // is opened.
    touchComponent(k);
    if (IndexCursor* open = componentCursor(k)) {
        m_component = open;
        if (rewind)
            open->reset();
        return true;
    }
    m_component = nullptr;
    Map* map = m_atlas.map(k, ComponentMapState::pinCounted);
    if (!map) {
        // Without a map there is no pin to give back, so only the list entry just made is dropped.
        m_recentMaps.remove(k);
        return false;
    }
    m_record.objectIdWord = k;
    IndexCursor* made = map->createIndexCursor(m_record, 0, m_flag);
    if (!made) {
        closeComponent(k);
        return false;
    }
    // Slots are indexed by map number: opening map 12 first grows the vector to 13, with the other
    // slots null.
    if (m_componentCursors.size() <= k)
        m_componentCursors.resize(size_t(k) + 1);
    m_componentCursors[k].reset(made);
    m_component = made;
    m_atMapLevel = false;
    return true;
}

void AtlasIndexCursor::touchComponent(uint32_t k)
{
    const auto known = std::find(m_recentMaps.begin(), m_recentMaps.end(), k);
    if (known != m_recentMaps.end()) {
        // Moves the node to the most recent end; the list keeps its length, so nothing has to be
        // closed.
        m_recentMaps.splice(m_recentMaps.end(), m_recentMaps, known);
        return;
    }
    m_recentMaps.push_back(k);
    // k was just added at the back, so the entry closed at the front is another map.
    while (m_recentMaps.size() > maxOpenCursors) {
        const uint32_t oldest = m_recentMaps.front();
        m_recentMaps.pop_front();
        closeComponent(oldest);
    }
}

void AtlasIndexCursor::closeComponent(uint32_t k)
{
    if (k < m_componentCursors.size()) {
        // Cleared before the cursor is destroyed, or m_component would be left dangling.
        if (m_component == m_componentCursors[k].get())
            m_component = nullptr;
        m_componentCursors[k].reset();
    }
    m_recentMaps.remove(k);
    if (m_atlas.maps().count() == 0)
        return;
    // Gives back the counted pin requested in openComponent before the atlas is told to close the
    // map.
    if (ComponentMapState* state = m_atlas.maps().state(k))
        state->unpin(ComponentMapState::pinCounted);
    m_atlas.closeMap(k);
}
