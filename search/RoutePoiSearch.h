#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/layered/QueryRecord.h"
#include "map/search/ObjectResultIterators.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "search/NextCharacters.h"
#include "search/RouteSegment.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class IndexCursor;
class Map;
class MapObjectRef;

// What the search along the route reads: the road network, and the objects of a query
// inside an area through a cursor over the tree of their index cells.
class RoutePoiMaps : public RouteNetwork {
public:
    // The cursor stands on the first top-level cell; null when the maps have no objects.
    // manyElements: the route has more than 200 road elements.
    virtual IndexCursor* createObjectCursor(const QueryRecord& record, const gfx::Rect& area, bool manyElements) = 0;
    // The maps through which the objects' descriptions and points resolve (null: the
    // references carry them).
    virtual Map* objectMaps() { return nullptr; }
};

// The cells of the object index, read through the cursor once each: a later walk over
// cells already seen repeats no cursor operation.
class ObjectTreeWalker {
public:
    struct Node {
        Node* parent = nullptr;
        std::vector<os::OwnedPtr<Node>> children;
        // The child positions from the top level down to this cell.
        std::vector<uint32_t> path;
        gfx::Rect rect;
        // All children are known (none: a leaf).
        bool complete = false;
        // Leaves: the objects, fetched once, the route elements whose segments reached the
        // leaf since it was last handed out, and the route distance of the first of them.
        os::OwnedPtr<MapQuery> objects;
        bool fetched = false;
        bool listed = false;
        bool handedOut = false;
        std::vector<uint32_t> segments;
        uint32_t routeDistance = 0;
    };

    // Takes the cursor (null: no objects).
    explicit ObjectTreeWalker(IndexCursor* cursor);
    ~ObjectTreeWalker();

    // Registers every leaf that one of the segments reaches in the candidates.
    void walk(os::Vector<RouteSegment>& segments, int32_t cos, std::vector<Node*>& candidates);

    uint32_t cursorMoves() const { return m_moves; }

private:
    Node* firstChild(Node& node);
    Node* nextSibling(Node& node);
    bool moveCursorTo(Node& node);
    void walkChildren(Node& node, uint32_t depth, os::Vector<RouteSegment>& segments, int32_t cos,
        std::vector<Node*>& candidates);
    void addLeaf(Node& leaf, const os::Vector<RouteSegment>& segments, std::vector<Node*>& candidates);

    os::OwnedPtr<IndexCursor> m_cursor;
    Node m_root;
    // The cell the cursor stands on; null when unknown.
    Node* m_cursorAt = nullptr;
    uint32_t m_moves = 0;
};

// Objects whose name holds the query's pattern within 400 m of the active route, handed out
// in the order the driver reaches them: by their distance along the route from the
// reference point A, a short way over side roads of at most 300 m included. The route is
// walked lazily, 5,000 m of road at a time, only as far as the next object is sure to be
// the nearest left. Each object's tag holds its route distance in metres as a float.
// While it works the search feeds the hints: the matched part of every accepted name and the
// character that follows it.
class RoutePoiSearch : public ObjectResultIterator {
public:
    // The cells of an index tree lie this far beyond the route at most.
    static constexpr float radius = 400.0f;
    // How far the walk goes past the nearest candidate before it is handed out anyway.
    static constexpr uint32_t lookAhead = 3000;

    // a: the route start or the current position; b: the last route point; elementIds: the
    // route's road elements in driving order (none: the search finds nothing); area: the
    // route's rectangle. The maps, the record and the hints stay the caller's.
    RoutePoiSearch(RoutePoiMaps& maps, const gfx::Point& a, const gfx::Point& b, const os::Vector<uint32_t>& elementIds,
        const QueryRecord& record, NextCharacters* hints, const gfx::Rect& area);
    ~RoutePoiSearch() override;

    MapObjectRef* current() override;
    MapObjectRef* next() override;

    // The route distance walked so far, in metres.
    uint32_t walkedMetres() const { return m_walker.routeDistance(); }
    const ObjectTreeWalker* treeWalker() const { return m_tree.get(); }

    // The rectangle grown by 400 m on every side, x scaled by the Q15 cosine.
    static gfx::Rect searchArea(const gfx::Rect& rect, int32_t cos);

private:
    // The road network with the name test in front of the access test: an object whose
    // names do not hold the pattern is let through without locating it on the roads.
    class NameCheckedNetwork : public RouteNetwork {
    public:
        NameCheckedNetwork(RoutePoiMaps& maps, RoutePoiSearch& search)
            : m_maps(maps)
            , m_search(search)
        {
        }
        bool loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask) override;
        bool roadNodePosition(uint32_t nodeId, gfx::Point& point) override;
        void exploreFromNode(uint32_t nodeId, SideRoadVisitor& visitor) override;
        bool isAccessRoad(const gfx::Point& point, uint32_t elementId, const RoadElement& element,
            bool& nameMismatch) override;

    private:
        RoutePoiMaps& m_maps;
        RoutePoiSearch& m_search;
    };

    struct Batch {
        ObjectTreeWalker::Node* leaf = nullptr;
        std::vector<uint32_t> segments;
        bool owned = true;
    };

    bool nextBatch(Batch& batch);
    bool extend();
    ObjectTreeWalker::Node* nearestCandidate();
    bool hasNearerCandidate(uint32_t distance) const;
    bool fetchMore();
    void checkBatch(const Batch& batch);
    bool checkObject(MapObjectRef& ref, const std::vector<uint32_t>& segments);
    bool namesHoldPattern(MapObjectRef& ref, os::String* name, uint32_t* offset);
    bool isAccepted(MapObjectRef& ref);
    void accept(MapObjectRef& ref);
    void moveNearestResultFirst();

    RoutePoiMaps& m_maps;
    NameCheckedNetwork m_network;
    gfx::Point m_a;
    gfx::Point m_b;
    int32_t m_cos = 32768;
    bool m_noRoute = false;
    os::Vector<uint32_t> m_elements;
    RouteSegmentWalker m_walker;
    RouteDistanceMeter m_meter;
    os::OwnedPtr<ObjectTreeWalker> m_tree;
    std::vector<ObjectTreeWalker::Node*> m_candidates;
    Batch m_batch;
    bool m_batchOut = false;
    QueryRecord m_record;
    const CharPattern* m_pattern = nullptr;
    NextCharacters* m_hints = nullptr;
    // Accepted and not yet handed out; element 0 is the one handed out last.
    std::vector<MapObjectRef*> m_results;
    bool m_resultOut = false;
    // Every accepted object by the bucket of its point.
    std::unordered_map<uint32_t, std::vector<MapObjectRef*>> m_accepted;
    // The names of the object under test hold the pattern.
    MapObjectRef* m_testing = nullptr;
};
