#pragma once

#include "map/atlas/IndexedRecordHeap.h"
#include "map/layered/MapLayer.h"
#include "map/layered/RouteNodeStore.h"
#include "os/core/Vector.h"

#include <cstdint>

class RouteCostAdjuster;
class RouteSearchCore;

// A node's label on one side of a search.
struct SearchLabel {
    static constexpr uint32_t none = 0xFFFFFFFF;

    uint32_t cost = none;
    // 0 = not in the heap (settled). Beside the cost: relaxing an edge reads both.
    uint32_t heapPos = 0;
    uint32_t node = 0;
    // The node before it on the side's path; the origin's from is the origin.
    uint32_t from = 0;
    // The element by which the label was reached; none at the origin.
    uint32_t via = none;
    uint32_t depth = 0;
    uint32_t length = 0;
};

// Sees every settled node of a run; false stops the run.
class SearchHook {
public:
    virtual ~SearchHook();
    virtual bool settled(uint32_t side, uint32_t node, RouteNodeInfo& info, uint32_t cost) = 0;
};

// Cost-ordered labels grown from one or both ends over a node store: side 0 forward from a
// start node, side 1 backward from a target node. Notes the cheapest node where the two
// sides meet and turns labels back into element references. An adjuster prices or drops
// elements; a hook decides when to stop. Neither is owned.
class RouteSearchCore {
public:
    static constexpr uint32_t allSides = 0xFFFFFFFF;

    explicit RouteSearchCore(RouteNodeStore& store);
    RouteSearchCore(const RouteSearchCore&) = delete;
    RouteSearchCore& operator=(const RouteSearchCore&) = delete;

    // Empties both sides, resets the store, forgets the meeting; adjuster, hook and the
    // compound flag stay.
    void reset();
    // Runs the side from start (when its heap is empty) until the heap is empty (all ones)
    // or the hook stops it (the settled cost).
    uint32_t run(uint32_t start, uint32_t side);
    // side allSides: the whole route through the meeting node (empty without one), from
    // start to target when frontFirst is set. Side 0 or 1: the side's path to node, put in
    // front of out (frontFirst) or behind it.
    void collectPath(os::Vector<LayerElementRef>& out, uint32_t node, uint32_t side, bool frontFirst);

    uint32_t labelOf(uint32_t side, const RouteNodeInfo& info) const;
    uint32_t settledLabel(uint32_t side, uint32_t node);
    SearchLabel& label(uint32_t side, uint32_t index) { return m_sides[side].labels[index]; }
    uint32_t labelCount(uint32_t side) const { return m_sides[side].labels.size(); }
    IndexedRecordHeap<SearchLabel>& heap(uint32_t side) { return m_sides[side].heap; }

    RouteNodeStore& store() { return *m_store; }
    uint32_t best() const { return m_best; }
    uint32_t meetingNode() const { return m_meetingNode; }
    // Nodes settled since the last reset.
    uint64_t settledCount() const { return m_settled; }

    // Driving both sides by the caller, one settled node at a time. seed opens the side's
    // origin at cost 0; settleNext takes the side's cheapest label out of the heap, counts
    // it and notes a meeting (0 when the heap is empty); expandLabel relaxes its edges;
    // finishSide empties the heap, noting the meetings of what it held.
    uint32_t seed(uint32_t side, uint32_t node);
    uint32_t settleNext(uint32_t side);
    void expandLabel(uint32_t side, uint32_t index) { expand(side, index); }
    // The cost of the side's cheapest label in the heap; all ones when it is empty.
    uint32_t cheapestCost(uint32_t side) const;
    void finishSide(uint32_t side) { drain(side); }
    // Also notes a meeting whenever a relaxed label reaches a node the other side has
    // labelled (settled or not), so that a two-sided driver may stop once the two cheapest
    // costs together reach the best meeting.
    bool meetWhileExpanding = false;

    uint32_t compound = 1;
    RouteCostAdjuster* adjuster = nullptr;
    SearchHook* hook = nullptr;

private:
    struct Side {
        os::Vector<SearchLabel> labels;
        IndexedRecordHeap<SearchLabel> heap;

        Side()
            : heap(labels)
        {
        }
    };

    uint32_t openLabel(uint32_t side, uint32_t cost, uint32_t node);
    uint32_t openLabel(uint32_t side, uint32_t cost, uint32_t node, RouteNodeInfo& info);
    void meet(uint32_t side, uint32_t labelIndex);
    void meetTentative(uint32_t side, uint32_t labelIndex);
    void drain(uint32_t side);
    void expand(uint32_t side, uint32_t labelIndex);
    // Starts loading the node's kept neighbour list, if it has one.
    void prefetchNeighbours(uint32_t node) const;

    RouteNodeStore* m_store;
    Side m_sides[2];
    // The next label index; an index serves both sides.
    uint32_t m_labelEnd = 1;
    os::Vector<RouteEdgeRecord> m_neighbours;
    uint32_t m_best = SearchLabel::none;
    uint32_t m_meetingNode = 0;
    uint64_t m_settled = 0;
};

// Lowers the node's label on the side to cost and moves its heap entry up; its index, or
// 0 when cost is not below the label's.
uint32_t decreaseLabelCost(RouteSearchCore& core, uint32_t side, uint32_t cost, uint32_t node);

// Sets the compound flag by cost and threshold; stops when the settled label of the node
// is the stop label (the node becomes the target) or when the target settles.
class StopAtHook : public SearchHook {
public:
    StopAtHook(RouteSearchCore& core, uint32_t stopLabel, uint32_t target, uint32_t threshold);
    bool settled(uint32_t side, uint32_t node, RouteNodeInfo& info, uint32_t cost) override;

    uint32_t stopLabel;
    uint32_t target;
    uint32_t threshold;

private:
    RouteSearchCore* m_core;
};

// What a settled-node walk reports to (the road-element visit of layered maps).
class RouteSearchVisitor {
public:
    virtual ~RouteSearchVisitor();
    // A settled node: the node before it, the directed id of the element that reached it
    // (all ones at the origin) and its cost; false stops the walk.
    virtual bool settledNode(uint32_t node, uint32_t from, uint32_t directedElement, uint32_t cost) = 0;
    // An element about to be priced from a node.
    virtual void edge(uint32_t fromNode, uint32_t directedElement, uint32_t time, uint32_t costSoFar) = 0;
};

// Passes each settled node to the visitor.
class SettledForwarder : public SearchHook {
public:
    SettledForwarder(RouteSearchCore& core, RouteSearchVisitor& visitor);
    bool settled(uint32_t side, uint32_t node, RouteNodeInfo& info, uint32_t cost) override;

private:
    RouteSearchCore* m_core;
    RouteSearchVisitor* m_visitor;
};
