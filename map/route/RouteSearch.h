#pragma once

#include "map/MapTypes.h"
#include "map/RoadGraphTypes.h"
#include "os/core/RefPtr.h"

#include <cstdint>
#include <vector>

class Map;
class OnlineDataLayer;

namespace os {
class Progress;
}

// The labelled route search inside one map: a uniform-cost search from a start (a node or
// a point located on a road) to the first of several targets, with split labels where the
// way in matters, a penalty for leaving restricted stretches and a pause after every
// border node.
namespace route {

using RoadLocation = LocatedPoint;
using LocationLink = PartialLink;
using SearchNode = RouteSearchNode;

// Fixed amounts of the expansion, in cost units.
inline constexpr uint32_t againstHeadingPenalty = 0xFFFFF;
inline constexpr uint32_t restrictedExitPenalty = 500000;
inline constexpr uint32_t uTurnCostLimit = 10000;
// Labels keep their cost in 30 bits.
inline constexpr uint32_t costLimit = 1u << 30;
inline constexpr uint32_t noNode = 0xFFFFFFFF;

// How a map's forbidden turns are read; maps without restrictions need none.
class TurnRestrictionReader {
public:
    virtual ~TurnRestrictionReader() = default;
    // The node's forbidden turns of the restriction index into out (at most capacity);
    // answers their number (0 for an index outside the table or damaged data).
    virtual uint32_t readTurnRestrictions(int32_t index, RoadTransition* out, uint32_t capacity) = 0;
    virtual bool nodeHasTurnRestrictions(uint32_t nodeId) = 0;
};

// What the searches of one atlas route share in one map and graph: per graph node the
// lowest total (a search's offset + its label's cost) at which some search expanded the
// node with every link open (no split label, no restricted arrival, no forbidden turn, no
// U-turn rule). A later search that takes the node at that total or more finds nothing
// there that the earlier one did not, and passes it over without a pause.
struct SettledCosts {
    static constexpr uint32_t none = 0xFFFFFFFF;

    std::vector<uint32_t> totals;
    // The cost already spent when the next search is created; it keeps its own copy.
    uint32_t offset = 0;
};

// 0 when the heading is unknown; else 1 same way, 2 opposite, 3 across, for the way from
// the location's point to the point.
uint32_t directionClass(const RoadLocation& location, const gfx::Point& point, const TrafficOptions& options);

// A binary min-heap of labels by cost; each label keeps its position, each entry the key
// its label had when it went in or was lowered, so that a step down the heap reads no
// label. Equal keys never move past each other.
class OpenSet {
public:
    OpenSet() = default;
    OpenSet(const OpenSet&) = delete;
    OpenSet& operator=(const OpenSet&) = delete;
    ~OpenSet();

    // False when the array cannot grow.
    bool push(SearchNode* node);
    // After the label's cost was lowered.
    void decreaseKey(SearchNode* node);
    // Null when empty.
    SearchNode* pop();
    uint32_t size() const { return m_count; }

private:
    struct Entry {
        uint32_t key;
        SearchNode* node;
    };
    void siftUp(Entry entry, uint32_t at);

    Entry* m_array = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// Fixed-size labels from blocks of 4,096, each block allocated whole; never freed one by
// one. The marking operations free the blocks a finished path does not use.
class BlockPool {
public:
    static constexpr uint32_t blockSize = 4096;

    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    virtual ~BlockPool();
    // Null when a new block cannot be allocated.
    virtual SearchNode* allocate();
    virtual void markAllReleasable();
    virtual void keepBlockOf(const SearchNode* node);
    virtual void releaseMarked();

    uint32_t blockCount() const;

private:
    struct Block {
        SearchNode* memory = nullptr;
        uint32_t used = 0;
        bool releasable = false;
        Block* next = nullptr;
    };
    Block* m_blocks = nullptr;
    uint32_t m_usedInNewest = blockSize;
};

// What a search and its results share: the labels, the open set and the node table.
class RouteSearchState : public os::RefCounted {
public:
    struct Target {
        SearchNode* label = nullptr;
        gfx::Point point;
        bool queued = false;
    };

    explicit RouteSearchState(Map& map);
    RouteSearchState(const RouteSearchState&) = delete;
    RouteSearchState& operator=(const RouteSearchState&) = delete;
    virtual ~RouteSearchState();

    // False when memory runs out.
    bool isReady() const { return m_ready; }
    // The node table entry of a graph node id (null for ids outside the graph or not reached).
    SearchNode* nodeEntry(uint32_t nodeId) const;
    // False when a page of the table cannot be allocated.
    bool setNodeEntry(uint32_t nodeId, SearchNode* label);
    // The target whose synthetic id this is, or null.
    Target* targetOf(uint32_t id);
    uint32_t takeSyntheticId() { return m_nextSynthetic--; }

    Map& map;
    BlockPool pool;
    OpenSet open;
    SearchNode* start = nullptr;
    std::vector<Target> targets;
    uint32_t nodeCount = 0;

private:
    static constexpr uint32_t pageShift = 12;
    uint32_t m_nextSynthetic = 0xFFFFFFFE;
    // The node table in pages allocated on first touch, so a short search zeroes little.
    SearchNode*** m_pages = nullptr;
    uint32_t m_pageCount = 0;
    bool m_ready = false;
};

class RouteSearchResult;

// Assembles the path of a finished search into a route object; the own maps implement it.
class RouteAssembler {
public:
    virtual ~RouteAssembler() = default;
    virtual RouteObject* assembleRoute(const RouteSearchResult& result) = 0;
};

// The result of one search step: the reached label with everything it needs to become a
// route. Holds the state, so every label of the path stays alive after the search is gone.
class RouteSearchResult : public os::RefCounted {
public:
    RouteSearchResult(os::RefPtr<RouteSearchState> state, const TrafficOptions* options, OnlineDataLayer* traffic,
        const RoadLocation* start, const std::vector<const RoadLocation*>& targets, SearchNode* reached);
    virtual ~RouteSearchResult();
    // The map's assembly of the path, or null. Releases the search's node memory: the
    // search must not be continued afterwards.
    virtual RouteObject* buildRoute();

    // From the reached label back to the start, cheapest state of the reached ring first.
    std::vector<const SearchNode*> path() const;
    // Frees every pool block that holds no label of the path.
    void releaseUnusedBlocks(const std::vector<const SearchNode*>& path);
    void releaseAllBlocks();

    Map& map() const { return m_state->map; }
    const TrafficOptions* options() const { return m_options; }
    OnlineDataLayer* traffic() const { return m_traffic; }
    const RoadLocation* start() const { return m_start; }
    const std::vector<const RoadLocation*>& targets() const { return m_targets; }
    const SearchNode* reached() const { return m_reached; }
    // The graph node count: ids from it on are synthetic.
    uint32_t nodeCount() const { return m_state->nodeCount; }

private:
    os::RefPtr<RouteSearchState> m_state;
    const TrafficOptions* m_options;
    OnlineDataLayer* m_traffic;
    const RoadLocation* m_start;
    std::vector<const RoadLocation*> m_targets;
    SearchNode* m_reached;
};

// One search in one map. Its creation runs it to the first pause: after a border node was
// expanded (current node id: that node), after a target was reached (current node id -1)
// or when it failed (invalid).
class RouteSearch : public os::RefCounted {
public:
    struct Current {
        uint32_t node = noNode;
        uint32_t cost = 0;
        os::RefPtr<RouteSearchResult> result;
    };

    // From a located start; the target locations must outlive the search. A budget other
    // than -1 ends the search (invalid) once the cheapest open label costs that much: the
    // atlas hands the cost still allowed under its bound.
    static RefHandle fromLocation(Map& map, const RoadLocation& start, const TrafficOptions& options,
        OnlineDataLayer* traffic, os::Progress* progress, const std::vector<const RoadLocation*>& targets,
        uint32_t budget = 0xFFFFFFFF, SettledCosts* settled = nullptr);
    // From a graph node.
    static RefHandle fromNode(Map& map, uint32_t startNode, const TrafficOptions& options, OnlineDataLayer* traffic,
        os::Progress* progress, const std::vector<const RoadLocation*>& targets, uint32_t budget = 0xFFFFFFFF,
        SettledCosts* settled = nullptr);

    RouteSearch(const RouteSearch&) = delete;
    RouteSearch& operator=(const RouteSearch&) = delete;
    virtual ~RouteSearch();

    const Current* current() const { return &m_current; }
    virtual void next();
    bool isValid() const { return m_valid; }

    bool reachedTarget() const { return m_reached; }
    // Labels taken from the open set so far.
    uint64_t settledCount() const { return m_settled; }

protected:
    // For maps that run a search of their own behind this interface: they override next
    // and keep the fields below up to date.
    RouteSearch(Map& map, const TrafficOptions& options, OnlineDataLayer* traffic, os::Progress* progress,
        const std::vector<const RoadLocation*>& targets);

    bool m_valid = true;
    bool m_reached = false;
    Current m_current;

private:
    bool prepare(uint32_t startNode, const RoadLocation* start);
    void startFromLocation(const RoadLocation& start);
    void startFromNode(uint32_t node);
    bool relax(SearchNode* parent, const RoadLink& link, uint32_t cost, bool split);
    bool expand(SearchNode* label, bool& border, bool& open);
    void share(SettledCosts* settled);
    bool splitFlagOf(uint32_t nodeId);
    bool isCancelled() const;

    os::RefPtr<RouteSearchState> m_state;
    Map& m_map;
    const TrafficOptions* m_options;
    OnlineDataLayer* m_traffic;
    os::Progress* m_progress;
    TurnRestrictionReader* m_restrictions;
    std::vector<RoadLink> m_links;
    std::vector<RoadTransition> m_transitions;
    const RoadLocation* m_start = nullptr;
    std::vector<const RoadLocation*> m_targets;
    uint64_t m_settled = 0;
    uint32_t m_budget = 0xFFFFFFFF;
    SettledCosts* m_shared = nullptr;
    uint32_t m_offset = 0;
};

}  // namespace route
