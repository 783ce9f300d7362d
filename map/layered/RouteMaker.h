#pragma once

#include "map/RoadGraphTypes.h"
#include "map/layered/MapLayer.h"
#include "map/layered/RoadPositions.h"
#include "os/core/RefPtr.h"
#include "os/core/Vector.h"

#include <cstdint>

class LayerFileHeader;
class LayeredRoadLayer;
class LayeredRoute;
class OnlineDataLayer;

namespace layered {

// Builds the partial route of a route search result only when asked. A path maker keeps
// the found path; a positions maker keeps the two candidate lists and routes between them
// when asked. Either holds a use of the map's layer file, stream set and road layer, so a
// maker that outlives its map still reads valid records; the routes it makes have stream
// sets and layers of their own.
class RouteMaker : public os::RefCounted {
public:
    // A path maker.
    RouteMaker(LayerFileHeader& file, LayeredRoadLayer& layer, const RoadRouteEnds& ends,
        const os::Vector<LayerElementRef>& path, uint8_t optionByte);
    // A positions maker.
    RouteMaker(LayerFileHeader& file, LayeredRoadLayer& layer, const TrafficOptions& options,
        const os::Vector<RoadCandidate>& starts, const os::Vector<RoadCandidate>& destinations, uint8_t optionByte);
    virtual ~RouteMaker();
    RouteMaker(const RouteMaker&) = delete;
    RouteMaker& operator=(const RouteMaker&) = delete;

    // A new route, or null when a positions maker finds no route.
    LayeredRoute* makeRoute();

    bool isPathMaker() const { return m_pathMaker; }
    const RoadRouteEnds& ends() const { return m_ends; }
    const os::Vector<LayerElementRef>& path() const { return m_path; }
    LayeredRoadLayer& layer() const { return *m_layer; }

private:
    void holdLayers();
    LayeredRoute* routeOver(const RoadRouteEnds& ends, const os::Vector<LayerElementRef>& path,
        const TrafficOptions* options);

    LayerFileHeader* m_file;
    LayeredRoadLayer* m_layer;
    bool m_pathMaker;
    RoadRouteEnds m_ends;
    os::Vector<LayerElementRef> m_path;
    TrafficOptions m_options;
    os::Vector<RoadCandidate> m_starts;
    os::Vector<RoadCandidate> m_destinations;
    uint8_t m_optionByte;
};

// One result of a layered route search: the exit element's key (all ones for a target of
// the target list), the cost and the maker of the partial route.
struct RouteSearchEntry {
    static constexpr uint32_t target = 0xFFFFFFFF;

    uint32_t key = target;
    uint32_t cost = 0;
    os::RefPtr<RouteMaker> maker;
};

}

template <>
struct os::IsRelocatable<layered::RouteSearchEntry> : std::true_type {};

namespace layered {

// The results of a layered route search, which ran to completion when it was created,
// listed as a cursor: current is null once the index has passed the last entry. Holds a
// use of the map's layer file, stream set and road layer.
class RouteSearchResult : public os::RefCounted {
public:
    RouteSearchResult(LayerFileHeader& file, LayeredRoadLayer& layer, const TrafficOptions& options,
        OnlineDataLayer* traffic, uint8_t optionByte, uint32_t callerWord);
    virtual ~RouteSearchResult();
    RouteSearchResult(const RouteSearchResult&) = delete;
    RouteSearchResult& operator=(const RouteSearchResult&) = delete;

    RouteSearchEntry* current() { return m_index < m_entries.size() ? &m_entries[m_index] : nullptr; }
    const RouteSearchEntry* current() const { return m_index < m_entries.size() ? &m_entries[m_index] : nullptr; }
    void next() { ++m_index; }
    bool isValid() const { return current() != nullptr; }

    os::Vector<RouteSearchEntry>& entries() { return m_entries; }
    const TrafficOptions& options() const { return m_options; }
    OnlineDataLayer* traffic() const { return m_traffic; }
    uint8_t optionByte() const { return m_optionByte; }
    uint32_t callerWord() const { return m_callerWord; }
    // The lowest cost among the target entries; all ones without one.
    uint32_t cheapestTargetCost() const;
    // Orders the entries by cost (equal costs keep their order) and moves to the first.
    void finish();

private:
    LayerFileHeader* m_file;
    LayeredRoadLayer* m_layer;
    TrafficOptions m_options;
    OnlineDataLayer* m_traffic;
    os::Vector<RouteSearchEntry> m_entries;
    uint32_t m_index = 0;
    uint8_t m_optionByte;
    uint32_t m_callerWord;
};

}
