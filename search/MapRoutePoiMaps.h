#pragma once

#include "map/RoadGraphTypes.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "search/RoutePoiSearch.h"

#include <cstdint>
#include <vector>

class Map;

// The search along the route over an open map or atlas: road elements, node points and
// outgoing links from its road graph, the objects from its object index, and the access
// test through locating the object on the roads.
class MapRoutePoiMaps final : public RoutePoiMaps {
public:
    // The map stays the caller's and must outlive the adapter.
    explicit MapRoutePoiMaps(Map& map);
    ~MapRoutePoiMaps() override;

    bool loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask) override;
    bool roadNodePosition(uint32_t nodeId, gfx::Point& point) override;
    // A drive from the node nearest first (Dijkstra over the link lengths): every link that
    // leaves a settled node is reported with the distance driven to that node, as long as
    // the visitor can continue. Forbidden links are not driven.
    void exploreFromNode(uint32_t nodeId, SideRoadVisitor& visitor) override;
    // The object is reached over the element when locating its point on the roads gives a
    // link of the element, or one between the element's two end nodes.
    bool isAccessRoad(const gfx::Point& point, uint32_t elementId, const RoadElement& element,
        bool& nameMismatch) override;
    IndexCursor* createObjectCursor(const QueryRecord& record, const gfx::Rect& area, bool manyElements) override;
    Map* objectMaps() override { return &m_map; }

    // How many nodes one drive settles at most, so a damaged graph whose links have no
    // length cannot keep it going.
    static constexpr uint32_t nodeBudget = 20000;

private:
    bool locate(const gfx::Point& point);

    Map& m_map;
    TrafficOptions m_options;
    std::vector<RoadLink> m_links;
    bool m_located = false;
    bool m_locatedOk = false;
    gfx::Point m_locatedPoint;
    LocatedPoint m_location;
};

// A search along the route that owns what it reads through: the adapter over the map and
// the hints record. The hints it gathers are handed on to the query record's collector (the
// matched texts and the characters after them) after every step.
class MapRoutePoiSearch final : public ObjectResultIterator {
public:
    // The map and the record's collector stay the caller's.
    MapRoutePoiSearch(Map& map, const gfx::Point& a, const gfx::Point& b, const os::Vector<uint32_t>& elementIds,
        const QueryRecord& record, const gfx::Rect& area);
    ~MapRoutePoiSearch() override;

    MapObjectRef* current() override;
    MapObjectRef* next() override;

    const NextCharacters& hints() const { return m_hints; }

private:
    MapObjectRef* handOn(MapObjectRef* ref);

    MapRoutePoiMaps m_maps;
    NextCharacters m_hints;
    QueryCollector* m_collector = nullptr;
    size_t m_textsHanded = 0;
    os::OwnedPtr<RoutePoiSearch> m_search;
};

// The road elements of a route in driving order from its points' element ids: a run of
// points on one element gives it once; points without an element are passed over.
os::Vector<uint32_t> routeElementsOfPoints(const std::vector<uint32_t>& pointElements);
