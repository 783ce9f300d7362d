/*
 * Runs a label-setting route search from two sides over the nodes of a RouteNodeStore. Seeding
 * opens a label of cost 0, settling pops the cheapest one from that side's heap, and expanding
 * relaxes its edges into new or cheaper labels. A node has the same label index on both sides, so
 * a meeting is found by comparing two labels at one index, and the cheapest total and its node are
 * remembered. The path is then read back from the meeting node through the labels' from and via
 * fields. Labels and the store's label references belong together and are reset together.
 */
#include "map/layered/RouteSearchCore.h"

#include "map/layered/RouteCostAdjuster.h"

#include <new>

namespace {

constexpr uint32_t labelIndexBits = 0x7FFFFFFF;

// Saturates just below none, so a reached label with a huge cost is never mistaken for one without
// a cost.
uint32_t addCost(uint32_t a, uint32_t b)
{
    const uint64_t sum = uint64_t(a) + b;
    return sum >= SearchLabel::none ? SearchLabel::none - 1 : uint32_t(sum);
}

}

SearchHook::~SearchHook() = default;
RouteSearchVisitor::~RouteSearchVisitor() = default;

RouteSearchCore::RouteSearchCore(RouteNodeStore& store)
    : m_store(&store)
{
    // This also resets the store, so a new core ends the label references of a search already
    // using the same store.
    reset();
}

void RouteSearchCore::reset()
{
    for (Side& side : m_sides) {
        side.labels.resize(0);
        // Index 0 is a placeholder on both sides, which lets 0 mean "no label"; real indexes start
        // at m_labelEnd = 1. The hook, adjuster and modes are left as set.
        side.labels.push_back(SearchLabel());
        side.heap.reset();
    }
    m_store->reset();
    m_labelEnd = 1;
    m_best = SearchLabel::none;
    m_meetingNode = 0;
    m_settled = 0;
}

// Answers 0 when this side has not reached the node, even if the other side has already given it
// an index.
uint32_t RouteSearchCore::labelOf(uint32_t side, const RouteNodeInfo& info) const
{
    const uint32_t index = info.labelRef & labelIndexBits;
    if (index >= m_sides[side].labels.size())
        return 0;
    return m_sides[side].labels[index].cost != SearchLabel::none ? index : 0;
}

uint32_t RouteSearchCore::settledLabel(uint32_t side, uint32_t node)
{
    const uint32_t index = labelOf(side, m_store->info(node));
    // Heap position 0 marks a label that is no longer waiting, so a reached but still open node
    // gives 0 here.
    return index && m_sides[side].labels[index].heapPos == 0 ? index : 0;
}

uint32_t RouteSearchCore::openLabel(uint32_t side, uint32_t cost, uint32_t node)
{
    return openLabel(side, cost, node, m_store->info(node));
}

uint32_t RouteSearchCore::openLabel(uint32_t side, uint32_t cost, uint32_t node, RouteNodeInfo& info)
{
    uint32_t index = info.labelRef & labelIndexBits;
    // The index is handed out once per node and search, whichever side comes first. If side 0
    // opened indexes 1 and 2, and side 1 then reaches the node of index 2, side 1 grows to three
    // labels and its index 1 stays a placeholder.
    if (index == 0 || index >= m_labelEnd) {
        index = m_labelEnd++;
        info.labelRef = (info.labelRef & ~labelIndexBits) | index;
    }
    // A side's labels reach only as far as the indexes it has opened: the ones between are
    // placeholders without a cost (nodes only the other side has reached).
    os::Vector<SearchLabel>& labels = m_sides[side].labels;
    if (index >= labels.size()) {
        const bool grown = index == labels.size() ? labels.emplaceBack() : labels.resize(index + 1);
        if (!grown)
            throw std::bad_alloc();
    }
    // Via, from, depth and length are left for the caller to fill, as seed and expand do; a
    // reopened label holds its old ones until then.
    labels[index].node = node;
    m_sides[side].heap.pushRecord(cost, index);
    return index;
}

void RouteSearchCore::meet(uint32_t side, uint32_t labelIndex)
{
    const os::Vector<SearchLabel>& others = m_sides[1 - side].labels;
    if (labelIndex >= others.size())
        return;
    const SearchLabel& here = m_sides[side].labels[labelIndex];
    const SearchLabel& there = others[labelIndex];
    // Only a label the other side has settled counts, as a waiting one may still get cheaper.
    // Costs 40 here and 35 there make 75, which replaces a best of 80; an equal total keeps the
    // earlier meeting node.
    if (there.cost == SearchLabel::none || there.heapPos != 0)
        return;
    const uint32_t total = addCost(here.cost, there.cost);
    if (total < m_best) {
        m_best = total;
        m_meetingNode = here.node;
    }
}

// Accepts a waiting label on the other side too, so a total may be found before either cost is
// final. It is still the cost of a joined path, and a later improvement made by expand is compared
// again.
void RouteSearchCore::meetTentative(uint32_t side, uint32_t labelIndex)
{
    const os::Vector<SearchLabel>& others = m_sides[1 - side].labels;
    if (labelIndex >= others.size())
        return;
    const SearchLabel& here = m_sides[side].labels[labelIndex];
    const SearchLabel& there = others[labelIndex];
    if (there.cost == SearchLabel::none)
        return;
    const uint32_t total = addCost(here.cost, there.cost);
    if (total < m_best) {
        m_best = total;
        m_meetingNode = here.node;
    }
}

// Labels still waiting when a run stops may already join a path the other side settled, so each is
// compared before it is discarded. Their order does not matter, as nothing is expanded any more.
void RouteSearchCore::drain(uint32_t side)
{
    IndexedRecordHeap<SearchLabel>& heap = m_sides[side].heap;
    while (!heap.empty())
        meet(side, heap.popLast());
}

// Searches one side until its heap is empty, which returns none, or the hook answers false, which
// returns the cost of the node just settled. With labels already waiting it carries on from them
// and ignores start.
uint32_t RouteSearchCore::run(uint32_t start, uint32_t side)
{
    IndexedRecordHeap<SearchLabel>& heap = m_sides[side].heap;
    if (heap.empty())
        seed(side, start);
    while (!heap.empty()) {
        const uint32_t index = heap.popMinimum();
        ++m_settled;
        meet(side, index);
        // A copy, so the node and cost stay usable even if the hook opens labels and the vector
        // moves.
        const SearchLabel settled = m_sides[side].labels[index];
        if (hook && !hook->settled(side, settled.node, m_store->info(settled.node), settled.cost)) {
            drain(side);
            return settled.cost;
        }
        // The cheapest waiting label is likely the next to settle: its kept neighbour list
        // loads while this node's edges are relaxed.
        if (!heap.empty())
            prefetchNeighbours(m_sides[side].labels[heap.entry(1).record].node);
        expand(side, index);
    }
    return SearchLabel::none;
}

uint32_t RouteSearchCore::seed(uint32_t side, uint32_t node)
{
    // The profile may have changed since the store's reset (a route set-up prices it).
    m_store->checkCosts();
    const uint32_t index = openLabel(side, 0, node);
    SearchLabel& origin = m_sides[side].labels[index];
    // An origin is its own predecessor, which is the mark that ends collectPath. Its via of none
    // also keeps expand from skipping an edge as the way back.
    origin.from = node;
    origin.via = SearchLabel::none;
    origin.depth = 0;
    origin.length = 0;
    return index;
}

// One step of run without hook or expansion: the caller passes the returned index to expand, or
// the search does not grow from that node. 0 means nothing is waiting.
uint32_t RouteSearchCore::settleNext(uint32_t side)
{
    IndexedRecordHeap<SearchLabel>& heap = m_sides[side].heap;
    if (heap.empty())
        return 0;
    const uint32_t index = heap.popMinimum();
    ++m_settled;
    meet(side, index);
    return index;
}

uint32_t RouteSearchCore::cheapestCost(uint32_t side) const
{
    const IndexedRecordHeap<SearchLabel>& heap = m_sides[side].heap;
    // Heap entries count from 1, so entry 1 is the cheapest waiting label.
    return heap.empty() ? SearchLabel::none : heap.entry(1).key;
}

void RouteSearchCore::prefetchNeighbours(uint32_t node) const
{
    const RouteEdgeRecord* begin = nullptr;
    uint32_t count = 0;
    const uint32_t mode = compound ? RouteNodeStore::ownElements : RouteNodeStore::plainBothWays;
    // Only asks for a list that is already decoded, so a wrong guess costs no layer read. An empty
    // list must leave here, as begin + count - 1 would lie before it.
    if (!m_store->keptRun(node, mode, begin, count) || count == 0)
        return;
    // The list's first and last records: a list of a few records spans one or two lines.
    __builtin_prefetch(begin);
    __builtin_prefetch(begin + count - 1);
}

void RouteSearchCore::expand(uint32_t side, uint32_t labelIndex)
{
    // A copy: opening labels may move the label vector.
    const SearchLabel from = m_sides[side].labels[labelIndex];
    const uint32_t mode = compound ? RouteNodeStore::ownElements : RouteNodeStore::plainBothWays;
    // A layer node's kept list is walked where it lies; the users' own nodes are copied.
    uint32_t first = 0;
    uint32_t count = 0;
    const bool pooled = m_store->neighbourRun(from.node, mode, first, count);
    if (!pooled) {
        m_store->neighbours(from.node, mode, m_neighbours);
        count = m_neighbours.size();
    }
    const uint32_t usable = side == 0 ? RouteEdgeRecord::side0Bit : RouteEdgeRecord::side1Bit;
    Side& here = m_sides[side];
    // The far nodes' records are loaded together rather than one after the other.
    if (pooled) {
        // The address is null for users' own nodes and pages not made yet; prefetching null does
        // nothing.
        for (uint32_t i = 0; i < count; ++i)
            __builtin_prefetch(m_store->labelRefAddress(m_store->pooledEdge(first + i).farNode()));
    }
    for (uint32_t i = 0; i < count; ++i) {
        const RouteEdgeRecord e = pooled ? m_store->pooledEdge(first + i) : m_neighbours[i];
        // Never goes straight back over the element that led here.
        if (e.element == from.via)
            continue;
        if (!compound && (e.nodeWord & RouteEdgeRecord::compoundBit))
            continue;
        const uint32_t far = e.farNode();
        RouteNodeInfo& info = m_store->info(far);
        if (!(e.nodeWord & usable))
            continue;
        uint32_t newCost = addCost(from.cost, e.time);
        if (adjuster) {
            // Direction 0 means driven along the stored element. Side 1 searches against the
            // travel, so an edge it follows unreversed is driven backwards and gets 1, and a
            // reversed one gets 0.
            const uint32_t direction = (e.nodeWord & RouteEdgeRecord::reversedBit) ? 1 - side : side;
            const uint32_t t = adjuster->edgeTime(e.element, direction, e.time, from.cost, from.depth, from.node);
            if (t == SearchLabel::none)
                continue;
            newCost = addCost(from.cost, t);
        }
        // The node's label on this side: lowered while it waits in the heap (or when the new
        // cost is no better), opened again when settled at a higher cost, else opened.
        uint32_t changed = 0;
        const uint32_t index = info.labelRef & labelIndexBits;
        SearchLabel* old = index != 0 && index < here.labels.size() ? &here.labels[index] : nullptr;
        // Against an old cost of 50, a new cost of 50 or more is dropped. A new cost of 40 lowers
        // the label in place if it is waiting, and puts it back in the heap under the same index
        // if it was settled.
        if (old && old->cost != SearchLabel::none && (old->heapPos != 0 || old->cost <= newCost)) {
            if (newCost >= old->cost)
                continue;
            old->cost = newCost;
            here.heap.raise(index);
            changed = index;
        } else {
            changed = openLabel(side, newCost, far, info);
        }
        // Looked up afresh, because openLabel may have moved the labels and left old dangling.
        SearchLabel& reached = here.labels[changed];
        reached.via = e.element;
        reached.from = from.node;
        reached.depth = from.depth + 1;
        reached.length = addCost(from.length, e.length);
        if (meetWhileExpanding)
            meetTentative(side, changed);
    }
}

void RouteSearchCore::collectPath(os::Vector<LayerElementRef>& out, uint32_t node, uint32_t side, bool frontFirst)
{
    if (side == allSides) {
        out.resize(0);
        if (m_best == SearchLabel::none)
            return;
        // The halves grow from the meeting node in opposite directions. With frontFirst, side 0 is
        // inserted at the front and side 1 appended, giving start to goal; without it the whole
        // list runs from goal to start. Only this branch clears out, a single side adds to what is
        // there.
        collectPath(out, m_meetingNode, 0, frontFirst);
        collectPath(out, m_meetingNode, 1, !frontFirst);
        return;
    }
    uint32_t index = labelOf(side, m_store->info(node));
    if (!index)
        return;
    uint32_t current = node;
    // Each step follows a settled label back; no path is longer than the labels.
    for (uint32_t guard = m_sides[side].labels.size(); guard > 0; --guard) {
        const SearchLabel label = m_sides[side].labels[index];
        if (label.from == current)
            return;
        const RouteEdgeRecord record = routeEdgeRecord(*m_store, label.via);
        const bool reversed = (record.nodeWord & RouteEdgeRecord::reversedBit) != 0;
        const bool endDiffers = record.farNode() != label.from;
        // Gives 1 for an element driven along its stored direction. With frontFirst on side 0, an
        // unreversed element from A to B reached from A has far node B, unlike from, so 0 ^ 0 ^ 1
        // = 1; driven from B to A it gives 0.
        const uint8_t direction = uint8_t((!frontFirst) ^ reversed ^ endDiffers);
        const LayerElementRef step{direction, label.via};
        if (frontFirst)
            out.insertAt(0, step);
        else
            out.push_back(step);
        current = label.from;
        index = labelOf(side, m_store->info(current));
        if (!index)
            return;
    }
}

// Lowers the cost of a label the side already has and moves it up the heap. Returns 0 when there
// is none or the cost is no lower; via, from, depth and length stay unchanged for the caller to
// update.
uint32_t decreaseLabelCost(RouteSearchCore& core, uint32_t side, uint32_t cost, uint32_t node)
{
    const uint32_t index = core.store().info(node).labelRef & labelIndexBits;
    if (index == 0 || index >= core.labelCount(side))
        return 0;
    SearchLabel& label = core.label(side, index);
    if (cost >= label.cost)
        return 0;
    label.cost = cost;
    core.heap(side).raise(index);
    return index;
}

StopAtHook::StopAtHook(RouteSearchCore& core, uint32_t stop, uint32_t targetNode, uint32_t limit)
    : stopLabel(stop)
    , target(targetNode)
    , threshold(limit)
    , m_core(&core)
{
}

bool StopAtHook::settled(uint32_t side, uint32_t node, RouteNodeInfo&, uint32_t cost)
{
    // Takes effect at once, as run calls the hook before it expands this node: with threshold
    // 1000, cost 1000 still expands plain elements and 1001 switches to the node's own elements.
    m_core->compound = cost > threshold ? 1 : 0;
    // Reaching the stop label makes its node the target, so the search ends there as it would at
    // the target given.
    if (m_core->settledLabel(side, node) == stopLabel)
        target = node;
    return target != node;
}

SettledForwarder::SettledForwarder(RouteSearchCore& core, RouteSearchVisitor& visitor)
    : m_core(&core)
    , m_visitor(&visitor)
{
}

bool SettledForwarder::settled(uint32_t side, uint32_t node, RouteNodeInfo& info, uint32_t cost)
{
    const uint32_t index = m_core->labelOf(side, info);
    const SearchLabel& label = m_core->label(side, index);
    // Passes the element index doubled, with the lowest bit clear: element 21 becomes 42. An
    // origin has no element and passes none undoubled. The visitor's answer goes back to run,
    // where false ends the search.
    const uint32_t via = label.via == SearchLabel::none ? SearchLabel::none : label.via * 2;
    return m_visitor->settledNode(node, label.from, via, cost);
}
