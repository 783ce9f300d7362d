#pragma once

#include "map/RoadElementVisitor.h"
#include "map/own/Qm2MapV18.h"
#include "map/own/Qm2MapV19.h"
#include "map/layered/LayeredRouting.h"
#include "map/layered/RouteMaker.h"
#include "os/core/RefPtr.h"
#include "os/core/Vector.h"

#include <cstdint>

class DirectedMapLayer;
class LayerFileHeader;
class LayerRouteContext;
class LayerStreams;
class LayeredRoadLayer;
class LayeredRoadOperations;
class LayeredRoute;
class RouteCostAdjuster;
struct RoadRouteEnds;

namespace os {
class Progress;
}
class MapPainter;

// An own map file whose roads and objects live in a layer area (tag "QTRF") at the file
// position of head-block word 92. It shares the own map's header, section table and names
// and opens the layer area, its directory and trailer blocks; the layer objects live until
// the map is destroyed.
//
// The head block is outside data: a layer area starting at or past the file's end, a
// version-19 trailer before the layer area, or a directory or trailer block running past
// the end throws MapFormatException, as does a bad layer area.
class LayeredQm2Map : public virtual Qm2MapV18 {
public:
    static constexpr uint32_t headBlockSize = 496;
    static constexpr uint32_t directorySize = 64;
    static constexpr uint32_t trailerSize = 32;
    static constexpr uint32_t maxLinksPerNode = 255;

    explicit LayeredQm2Map(const MapLocation& location);
    ~LayeredQm2Map() override;

    bool open(uint32_t sectionMask) override;
    bool loadSections(uint32_t mask) override;
    bool isRoutable() override { return true; }
    uint32_t roadCoordinateBits() override;
    // The layer's road elements whose boxes the visitor accepts, through the road index.
    void walkRoadElements(RoadElementVisitor* visitor, uint32_t unused) override;

    // The road graph, names and routing data of the layer (neutral before open).
    os::InputStream* openEmbeddedStream() override;
    bool writeRoutingData(os::OutputStream& stream) override;
    bool useSecondaryGraph(bool secondary) override;
    uint32_t roadNodeCount() override;
    // A node reports at most this many links (a file may give a node more elements).
    uint32_t maxNodeLinks() override { return maxLinksPerNode; }
    // No own road graph: no turn sets, and positions come from the layer's route context.
    uint32_t maxNodeTransitions() override { return 0; }
    bool findTransition(const RouteSearchNode*, const RoadLink&, const RoadTransition*, uint32_t) override
    {
        return false;
    }
    // The road segments within the radius as candidates in element indices, the ids
    // loadRoadElement, roadElementLinks and the lanes take: a road drivable both ways gives
    // its index as its own opposite, a one-way road none.
    bool findNearestRoad2D(const gfx::Point& point, float radiusMetres, RoadCandidateList& candidates) override;
    bool findNearestRoadElement(const gfx::Point&, const TrafficOptions*, RoadMatch&, FoundObject*) override
    {
        return false;
    }
    void roadNodePoint(uint32_t nodeId, gfx::Point& point) override;
    uint32_t roadElementLinks(uint32_t unused, uint32_t nodeId, RoadNodeHeader* header, RoadLink* links,
        const TrafficOptions* options) override;
    uint32_t nextBorderNode(uint32_t nodeId, gfx::Point& point) override;
    uint32_t appendLayerValue(uint32_t value) override;
    bool loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask) override;
    // The lane answers name roads by element index, as loadRoadElement and the links do,
    // driven along their stored direction (the layer keys them by direction of travel).
    uint8_t roadRecordValue(uint32_t elementId) override;
    void linkPairInfo(uint32_t fromElement, uint32_t toElement, uint8_t& a, uint8_t& b) override;
    uint32_t applyJams(uint32_t mapIndex, OnlineDataStore* store, os::InputStream* stream) override;
    bool nameChars(uint32_t nameId, char16_t* buffer, uint32_t& length, uint16_t language) override;
    bool nameText(uint32_t nameId, os::String& out, uint16_t language) override;

    // Object points and road positions, answered from the layer.
    // A reference whose description has its geometry flag (0x8000) and a points position
    // gets the points stored there as its item; other references resolve as on own maps.
    void resolveObject(MapObjectRef& ref) override;
    // The position's named elements (keys / 2), else the nearest elements within the
    // radius (map units): one partial link per usable direction of each.
    bool locateOnRoad(const route::RoadPosition& point, uint32_t startFlag, uint32_t unused,
        const TrafficOptions& options,
        LocatedPoint& located, uint32_t radius) override;
    // The own names and the layer's names; the layer falls back to its default language.
    void setLanguage(uint16_t language) override;
    // The layer's road elements with their 3D points, through the road index.
    void walkRoadElements3D(RoadElementVisitor* visitor, uint32_t unused) override;
    // A forward search from the node over the road layer; a visitor that is also a
    // RouteSearchVisitor hears every settled node and every priced element.
    void visitRoadElement(uint32_t nodeId, RoadElementVisitor& visitor) override;

    LayerFileHeader* layerFile() const { return m_file; }
    LayeredRoadLayer* roadLayer() const { return m_roadLayer; }
    DirectedMapLayer* directedLayer() const { return m_directed; }
    LayerRouteContext* routeContext() const { return m_context; }
    LayeredRoadOperations* roadOperations() const { return m_operations; }
    uint64_t trailerPosition() const { return m_trailerPosition; }
    // The keys of the road elements where the map meets its neighbours (filled by the
    // layer code).
    os::Vector<uint32_t>& borderElements() { return m_borderElements; }

    // Routing on the layer (LayeredRouting.cpp). A route search runs to completion when it
    // is created and lists its results; costs are the layer's, all ones for none.
    // The route (a LayeredRoute) from the start, on the first of its road element keys
    // (element x 2 + direction) the point projects onto or else the nearest road, to the
    // destination's point or, when it lists points to reach it at, the nearest of those;
    // made by a path maker, with the options' U-turn flag refined; null without a route.
    RouteObject* calculateRoute(const route::RoadPosition* start, const route::RoadPosition* destination,
        const TrafficOptions* options, OnlineDataLayer* traffic, os::Progress* progress) override;
    // The layered search behind the generic slots (LayeredRouteSearch.cpp): the start node
    // is a road element key, the targets' elements are those of their partial links (none:
    // the nearest road to the point). The search pauses at each target (node -1) and at
    // each exit element no dearer than the cheapest target (node: its key), cheapest
    // first; the budget bounds both. Invalid when nothing was reached or on cancel.
    RefHandle createRouteSearch(uint32_t startNode, const TrafficOptions* options, OnlineDataLayer* traffic,
        os::Progress* progress, const std::vector<const LocatedPoint*>& targets,
        const route::RoadPosition* destination = nullptr, uint32_t budget = 0xFFFFFFFF,
        bool lowerLevel = false, route::SettledCosts* settled = nullptr) override;
    RefHandle createRouteSearchFrom(const LocatedPoint& start, const TrafficOptions* options,
        OnlineDataLayer* traffic, os::Progress* progress, const std::vector<const LocatedPoint*>& targets,
        const route::RoadPosition* destination = nullptr, uint32_t budget = 0xFFFFFFFF,
        bool lowerLevel = false, route::SettledCosts* settled = nullptr) override;
    // The layered search itself: from the start key when start is null, else from start,
    // to each target (within the cost limit, all ones for none); then to the border
    // elements, from a key always (through positions makers), from a located start when
    // no target was reached or exits is set (through path makers).
    os::RefPtr<layered::RouteSearchResult> runRouteSearch(uint32_t startKey, const LocatedElements* start,
        const TrafficOptions& options, OnlineDataLayer* traffic, os::Progress* progress,
        const os::Vector<LocatedElements>& targets, uint32_t callerWord, uint32_t costLimit, bool exits);
    // The cost from the start key (or, for -2, the located start) to the exit key, or, for
    // exit -1 and a start key, to the targets; -1 without a route.
    int32_t routeCostToNode(int32_t startKey, const LocatedElements& start, int32_t exitKey,
        const os::Vector<LocatedElements>& targets, const TrafficOptions& options, OnlineDataLayer* traffic);
    int32_t routeCostToNode(int32_t fromNode, const LocatedElements& start, int32_t toNode,
        const LocatedElements& targets, const TrafficOptions& options, RouteNodeFilter* filter) override;
    // The header's traffic-side bit, handed to routes and results.
    uint8_t routeOptionByte() const;
    // Finds the U-turns the refinement avoids; none: those of the route's guidance items.
    layered::UTurnFinder* uTurnFinder = nullptr;

    // Route objects (LayeredRoute.cpp): a route stream as LayeredRoute::write makes it;
    // null before open and for a stream that does not fit the layer.
    RouteObject* readRoute(os::InputStream& stream) override;
    LayerStreams* layerStreams() const { return m_streams; }

protected:
    // The head-block positions checked against the real size; throws MapFormatException.
    void checkHeadPositions(uint64_t realSize) const;
    void releaseLayers();
    // The road-element walk in 2D or 3D over the road index.
    void walkLayerRoads(RoadElementVisitor* visitor, bool threeD);

private:
    LayeredRoute* routeWithPath(RoadRouteEnds& ends, OnlineDataLayer* traffic, os::Progress* progress);
    LayeredRoute* refineUTurns(LayeredRoute* route, const gfx::Point& start, const gfx::Point& destination,
        RouteCostAdjuster& adjuster, OnlineDataLayer* traffic, os::Progress* progress);
    uint32_t searchTarget(layered::RouteSearchResult& result, const os::Vector<layered::RoadCandidate>& starts,
        const LocatedElements& target, uint32_t costLimit);
    void searchExits(layered::RouteSearchResult& result, const os::Vector<layered::RoadCandidate>& starts,
        const os::Vector<uint32_t>& exits, uint32_t costLimit, bool positionsMakers, const os::Progress* progress);
    void appendPathEntry(layered::RouteSearchResult& result, uint32_t key, const RoadRouteEnds& ends);
    RefHandle startGenericSearch(uint32_t startKey, const LocatedPoint* start, const TrafficOptions* options,
        OnlineDataLayer* traffic, os::Progress* progress, const std::vector<const LocatedPoint*>& targets,
        uint32_t budget);

private:
    LayerFileHeader* m_file = nullptr;
    LayerStreams* m_streams = nullptr;
    LayeredRoadLayer* m_roadLayer = nullptr;
    DirectedMapLayer* m_directed = nullptr;
    LayerRouteContext* m_context = nullptr;
    LayeredRoadOperations* m_operations = nullptr;
    uint64_t m_trailerPosition = 0;
    uint8_t m_layerByte = 0;
    os::Vector<uint32_t> m_borderElements;
};

// The version-19 twin: the own map's version-19 features, and a drawing of its own.
class LayeredQm2MapV19 : public LayeredQm2Map, public Qm2MapV19 {
public:
    explicit LayeredQm2MapV19(const MapLocation& location);

    bool open(uint32_t sectionMask) override { return LayeredQm2Map::open(sectionMask); }
    // Draws the roads in the line pass only, and only when extra is 0 and the view is not
    // at a coarse level; a collect request (non-null second word) hands each road line to
    // the painter's pending lines instead.
    void drawPass(MapPainter& painter, OnlineDataLayer* collect, uint32_t extra) override;
    void walkRoadElements(RoadElementVisitor* visitor, uint32_t unused) override
    {
        LayeredQm2Map::walkRoadElements(visitor, unused);
    }
};

// The road drawing of a collect request: every road the walk visits becomes a styled
// polyline appended to the painter's pending lines; the default drawing visitor, when given,
// sees each road first.
class MarkedObjectVisitor : public RoadElementVisitor {
public:
    MarkedObjectVisitor(MapPainter& painter, bool collect, uint8_t optionByte, RoadElementVisitor* defaultVisitor);

    bool acceptRect(const gfx::Rect& rect) override;
    void visit(const RoadGeometry& geometry, const gfx::Point* points) override;
    // Details are read; each road once.
    uint32_t visitOptions() override { return 8; }

    uint32_t collected() const { return m_collected; }

private:
    MapPainter* m_painter;
    bool m_collect;
    uint8_t m_optionByte;
    RoadElementVisitor* m_default;
    uint32_t m_collected = 0;
};
