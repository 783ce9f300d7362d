/*
 * Builds queries over one component map or the whole atlas and gathers them for a distance-ordered
 * search. Inner queries come from Atlas::createQuery, which may leave a map pinned; resetting a
 * per-map query gives those pins back. A multi-query source fills itself from a temporary list.
 */
#include "map/atlas/AtlasQuery.h"

#include "map/atlas/Atlas.h"

#include <memory>
#include <new>

AtlasQuery::AtlasQuery(Atlas& atlas)
    : WrappingMapQuery(atlas.rect())
    , m_atlas(atlas)
    , m_mapIndex(wholeAtlas)
    , m_ownsPins(false)
{
}

AtlasQuery::AtlasQuery(Atlas& atlas, uint32_t k, const gfx::Rect& rect)
    : WrappingMapQuery(rect)
    , m_atlas(atlas)
    , m_mapIndex(int32_t(k))
    , m_ownsPins(true)
{
}

MapQuery* AtlasQuery::createInner(const QueryRecord& record)
{
    return m_atlas.createQuery(record);
}

void AtlasQuery::reset()
{
    // Runs first, while the map is still pinned.
    WrappingMapQuery::reset();
    if (!m_ownsPins || m_atlas.maps().count() == 0)
        return;
    if (ComponentMapState* state = m_atlas.maps().state(uint32_t(m_mapIndex)))
        state->unpin(ComponentMapState::pinCounted);
}

void MapQueryList::add(MapQuery* query)
{
    if (query)
        m_queries.push_back(query);
}

MapQuery* MapQueryList::next()
{
    // The position stops at size(), so further calls keep returning null.
    if (m_position < m_queries.size())
        ++m_position;
    return current();
}

AtlasMultiQuerySource::AtlasMultiQuerySource(Atlas& atlas)
{
    std::unique_ptr<MapQueryList> list(atlas.createMapQueries(2));
    if (!list)
        return;
    for (MapQuery* query = list->current(); query; query = list->next())
        addSource(query);
}

AtlasMultiQuerySource::AtlasMultiQuerySource(Atlas& atlas, WholeAtlas)
{
    addSource(new (std::nothrow) AtlasQuery(atlas));
}
