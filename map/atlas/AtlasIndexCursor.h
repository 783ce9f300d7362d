#pragma once

#include "gfx/geometry/Rect.h"
#include "map/MapTypes.h"
#include "map/layered/QueryRecord.h"
#include "os/core/OwnedPtr.h"

#include <cstdint>
#include <list>
#include <vector>

class Atlas;

// The index cursor of an atlas: the top level lists the component maps whose rectangles
// meet the query rectangle (overview-only maps never), and below a map the walk goes to
// that map's own index cursor. Positions are paths of sibling numbers, the first naming a
// map in the order the cursor found them. At most maxOpenCursors component cursors stay
// open; entering one more closes the least recently entered.
//
// One thread at a time, the atlas's.
class AtlasIndexCursor : public IndexCursor {
public:
    static constexpr uint32_t maxOpenCursors = 30;

    // Stands on the first matching map, or on nothing. The record is copied; every
    // component cursor gets it with objectIdWord set to its map index.
    AtlasIndexCursor(Atlas& atlas, const QueryRecord& record, const gfx::Rect& queryRect, bool flag);
    ~AtlasIndexCursor() override;

    // Into the current map, or one level down inside it.
    bool descend() override;
    // Up one level; from the first level inside a map back onto that map.
    bool ascend() override;
    bool next() override;
    // Null on the map list.
    MapQuery* createQuery() override;
    gfx::Rect cellRect() const override;
    // Back before the first entry of the current level, then to its first entry.
    bool first() override;
    // Back to the first matching map.
    void reset() override;
    // path[0] names a visited map; false (the cursor unmoved) for one not visited yet.
    bool seek(const uint32_t* path, uint32_t depth) override;
    bool hasCurrent() const override;

    bool atMapLevel() const { return m_atMapLevel; }
    int32_t mapIndex() const { return m_mapIndex; }
    const std::vector<int32_t>& path() const { return m_path; }
    // The open component cursor of map k, or null.
    IndexCursor* componentCursor(uint32_t k) const;
    // Map indices with an open component cursor, least recently entered first.
    const std::list<uint32_t>& recentMaps() const { return m_recentMaps; }

private:
    struct VisitedMap {
        gfx::Rect rect;
        int32_t mapIndex = -1;
    };

    bool nextMap();
    bool openComponent(bool rewind);
    void touchComponent(uint32_t k);
    void closeComponent(uint32_t k);

    IndexCursor* m_component = nullptr;
    Atlas& m_atlas;
    bool m_atMapLevel = true;
    // Whether the last move on the map list found a map.
    bool m_onMap = false;
    gfx::Rect m_rect;
    int32_t m_mapIndex = -1;
    QueryRecord m_record;
    gfx::Rect m_queryRect;
    bool m_flag = false;
    std::vector<os::OwnedPtr<IndexCursor>> m_componentCursors;
    std::vector<VisitedMap> m_visited;
    std::list<uint32_t> m_recentMaps;
    std::vector<int32_t> m_path;
};
