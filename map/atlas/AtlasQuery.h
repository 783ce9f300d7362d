#pragma once

#include "map/layered/NearestObjectCursor.h"
#include "map/layered/WrappingMapQuery.h"
#include "os/core/Vector.h"

#include <cstdint>

class Atlas;

// A query over one component map of an atlas, or over the whole atlas (map index -1). It
// starts through the atlas that made it, never through the application's current map, so
// an atlas of a worker thread or a test queries itself. The per-map query gives the map's
// counted pins back when it is reset.
class AtlasQuery : public WrappingMapQuery {
public:
    static constexpr int32_t wholeAtlas = -1;

    // The whole atlas.
    explicit AtlasQuery(Atlas& atlas);
    // Component map k with its rectangle.
    AtlasQuery(Atlas& atlas, uint32_t k, const gfx::Rect& rect);

    void reset() override;

    int32_t mapIndex() const { return m_mapIndex; }
    Atlas& atlas() const { return m_atlas; }

protected:
    uint32_t mapReference() const override { return uint32_t(m_mapIndex); }
    MapQuery* createInner(const QueryRecord& record) override;

private:
    Atlas& m_atlas;
    int32_t m_mapIndex;
    // Set for the per-map query, which gives the pins back.
    bool m_ownsPins;
};

// Queries handed over to whoever takes them: deleting the list deletes none of them.
class MapQueryList {
public:
    MapQueryList() = default;
    MapQueryList(const MapQueryList&) = delete;
    MapQueryList& operator=(const MapQueryList&) = delete;

    void add(MapQuery* query);
    // The query at the cursor; null past the end.
    MapQuery* current() const { return m_position < m_queries.size() ? m_queries[m_position] : nullptr; }
    MapQuery* next();
    uint32_t size() const { return m_queries.size(); }

private:
    os::Vector<MapQuery*> m_queries;
    uint32_t m_position = 0;
};

// The atlas's answer to Map::query: its nearest-first cursor over the component maps as a
// map query. Owns the cursor; reset ends the run.
class AtlasCursorQuery : public MapQuery {
public:
    AtlasCursorQuery(NearestObjectCursor* cursor, const gfx::Rect& rect);
    ~AtlasCursorQuery() override;

    MapObjectRef* current() override;
    bool next() override;
    void rectangle(gfx::Rect& out) override { out = m_rect; }
    const QueryRecord& queryRecord() const override;
    void reset() override;
    // Rewinds the cursor to (x, y); false after reset has ended the run.
    bool start(int32_t x, int32_t y, const QueryRecord& record) override;
    uint32_t kind() const override { return 0; }

private:
    NearestObjectCursor* m_cursor;
    gfx::Rect m_rect;
};

// The ring source of an atlas query: the per-map queries of the atlas ordered by their
// distance from the anchor, or its one whole-atlas query. Owns its queries.
class AtlasMultiQuerySource : public DistanceOrderedSource {
public:
    struct WholeAtlas {};

    // One query per component map that is not overview-only.
    explicit AtlasMultiQuerySource(Atlas& atlas);
    AtlasMultiQuerySource(Atlas& atlas, WholeAtlas);
};
