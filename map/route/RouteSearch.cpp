/*
 * Finds the cheapest way through the road graph from a start to one of several targets, settling
 * labels in cost order as Dijkstra's algorithm does. The two factory functions prepare the state,
 * relax the first links and call next. That pops the cheapest label and hands it to expand, which
 * prices each link and lets relax create or improve the label at its far end. A search pauses at
 * border nodes and finishes at a target, each time leaving a result that shares the state. Where
 * the way into a node decides what may follow, the node has a ring of labels instead of one.
 */
#include "map/route/RouteSearch.h"

#include "map/Map.h"
#include "map/OnlineDataLayer.h"
#include "map/route/CourseTracker.h"
#include "os/core/Heap.h"
#include "os/sys/Progress.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

RefHandle::RefHandle(route::RouteSearch* search)
    : m_search(search)
{
    if (m_search)
        m_search->ref();
}

RefHandle::RefHandle(const RefHandle& other)
    : RefHandle(other.m_search)
{
}

// Takes over the reference without touching the count; the emptied source then releases nothing.
RefHandle::RefHandle(RefHandle&& other) noexcept
    : m_search(other.m_search)
{
    other.m_search = nullptr;
}

// The parameter is already a counted copy or a moved handle. After the swap it holds the old
// search and releases it on return, which also makes self-assignment work.
RefHandle& RefHandle::operator=(RefHandle other) noexcept
{
    std::swap(m_search, other.m_search);
    return *this;
}

RefHandle::~RefHandle()
{
    // The handle that drops the last reference deletes the search.
    if (m_search && m_search->unref())
        delete m_search;
}

namespace route {

namespace {

// The cost part of a link's cost word; the forbidden flag is masked off before any sum and tested
// separately.
constexpr uint32_t searchCostMask = 0x7FFFFFFF;

uint32_t firstLinkRestricted(const LocationLink& link) { return (link.link.attributes & 0x40) ? 1 : 0; }

}

uint32_t directionClass(const RoadLocation& location, const gfx::Point& point, const TrafficOptions& options)
{
    // A heading that is not a number is no heading.
    if (!options.headingKnown || !std::isfinite(options.heading))
        return 0;
    // Both angles are compass degrees from 0 to 360, so a small turn across north shows as a large
    // difference: heading 10 and bearing 350 give 340, which is class 1. Bearing 190 gives 180,
    // class 2. The limits themselves, such as exactly 30 or 150, fall into class 3.
    const float a = std::fabs(CourseTracker::bearing(location.point, point) - options.heading);
    if (a < 30 || a > 330)
        return 1;
    if (a > 150 && a < 210)
        return 2;
    return 3;
}

// OpenSet

OpenSet::~OpenSet() { os::free(m_array); }

// Moves dearer parents down into the gap and writes the entry once at the end. Every moved node
// learns its new position, which decreaseKey relies on. Equal keys stop the climb.
void OpenSet::siftUp(Entry entry, uint32_t at)
{
    while (at > 0) {
        const uint32_t parent = (at - 1) / 2;
        const Entry above = m_array[parent];
        if (!(entry.key < above.key))
            break;
        m_array[at] = above;
        above.node->position = at;
        at = parent;
    }
    m_array[at] = entry;
    entry.node->position = at;
}

bool OpenSet::push(SearchNode* node)
{
    if (m_count == m_capacity) {
        // Capacity goes 0, 2, 4, 8; doubling in 64 bits cannot wrap before the limit is tested.
        // The members change only after the new array exists, so a failed push leaves the set as
        // it was.
        const uint64_t grown = m_capacity == 0 ? 2 : uint64_t(m_capacity) * 2;
        if (grown > 0x40000000u)
            return false;
        void* array = os::reallocate(m_array, size_t(grown) * sizeof(Entry), true);
        if (!array)
            return false;
        m_array = static_cast<Entry*>(array);
        m_capacity = uint32_t(grown);
    }
    siftUp({node->key(), node}, m_count);
    ++m_count;
    return true;
}

// The entry holds a copy of the key, so the caller lowers the label's cost first and then calls
// this. It only moves entries up and cannot serve for a raised cost. A label that is not at its
// recorded position is ignored.
void OpenSet::decreaseKey(SearchNode* node)
{
    if (node->position < m_count && m_array[node->position].node == node)
        siftUp({node->key(), node}, node->position);
}

SearchNode* OpenSet::pop()
{
    if (m_count == 0)
        return nullptr;
    SearchNode* root = m_array[0].node;
    // Marks the label as outside the set, so that relax pushes it again instead of moving an entry
    // that is gone.
    root->position = SearchNode::notQueued;
    --m_count;
    const Entry last = m_array[m_count];
    m_array[m_count] = {0, nullptr};
    if (m_count == 0)
        return root;
    // The last entry fills the gap at the root and sinks past its cheaper child. From keys 2, 5,
    // 3, 9 the 2 leaves, 3 moves to the root and 9 takes its place: 3, 5, 9.
    uint32_t at = 0;
    for (;;) {
        const uint32_t left = 2 * at + 1;
        const uint32_t right = left + 1;
        uint32_t taken = at;
        uint32_t takenKey = last.key;
        if (left < m_count && m_array[left].key < takenKey) {
            taken = left;
            takenKey = m_array[left].key;
        }
        if (right < m_count && m_array[right].key < takenKey)
            taken = right;
        if (taken == at)
            break;
        m_array[at] = m_array[taken];
        m_array[at].node->position = at;
        at = taken;
    }
    m_array[at] = last;
    last.node->position = at;
    return root;
}

// BlockPool

BlockPool::~BlockPool()
{
    markAllReleasable();
    releaseMarked();
}

// Hands out labels one after another from the newest block, the head of the list. Labels never
// move, so the heap, the rings, the parents and the node table can hold plain pointers to them.
SearchNode* BlockPool::allocate()
{
    if (m_usedInNewest == blockSize || !m_blocks) {
        void* memory = os::allocate(sizeof(SearchNode) * blockSize, true);
        if (!memory)
            return nullptr;
        Block* block = new (std::nothrow) Block;
        if (!block) {
            // The block record is needed to free the memory later, so without it the memory goes
            // back at once.
            os::free(memory);
            return nullptr;
        }
        block->memory = static_cast<SearchNode*>(memory);
        block->next = m_blocks;
        m_blocks = block;
        m_usedInNewest = 0;
    }
    SearchNode* node = new (m_blocks->memory + m_usedInNewest) SearchNode;
    ++m_usedInNewest;
    m_blocks->used = m_usedInNewest;
    return node;
}

void BlockPool::markAllReleasable()
{
    for (Block* b = m_blocks; b; b = b->next)
        b->releasable = true;
}

// Start and target labels are allocated singly and lie in no block; for them nothing changes.
void BlockPool::keepBlockOf(const SearchNode* node)
{
    for (Block* b = m_blocks; b; b = b->next)
        if (node >= b->memory && node < b->memory + blockSize) {
            b->releasable = false;
            return;
        }
}

void BlockPool::releaseMarked()
{
    // Walks by the address of the link rather than the block, so removing the head needs no
    // special case.
    Block** link = &m_blocks;
    while (*link) {
        Block* b = *link;
        if (b->releasable) {
            *link = b->next;
            // No label destructors run here, so SearchNode must not come to own anything.
            os::free(b->memory);
            delete b;
        } else {
            link = &b->next;
        }
    }
    // The next request starts a new block.
    m_usedInNewest = blockSize;
}

uint32_t BlockPool::blockCount() const
{
    uint32_t n = 0;
    for (const Block* b = m_blocks; b; b = b->next)
        ++n;
    return n;
}

// RouteSearchState

RouteSearchState::RouteSearchState(Map& map)
    : map(map)
    , nodeCount(map.roadNodeCount())
{
    // Rounds up to whole pages: with pages of 1024 entries, 2500 nodes would need 3. The sum is
    // made in 64 bits so that a large node count cannot wrap.
    m_pageCount = uint32_t((uint64_t(nodeCount) + (1u << pageShift) - 1) >> pageShift);
    if (m_pageCount) {
        m_pages = static_cast<SearchNode***>(os::allocate(sizeof(SearchNode**) * m_pageCount, true));
        if (!m_pages)
            return;
        std::memset(m_pages, 0, sizeof(SearchNode**) * m_pageCount);
    }
    // A constructor cannot answer failure, so prepare asks for this flag before using the state.
    m_ready = true;
}

RouteSearchState::~RouteSearchState()
{
    for (uint32_t i = 0; m_pages && i < m_pageCount; ++i)
        os::free(m_pages[i]);
    os::free(m_pages);
    // Only the start and target labels are deleted singly; all others belong to the pool.
    delete start;
    for (Target& t : targets)
        delete t.label;
}

// The upper bits of the id choose a page and the lower bits the slot in it. A page that was never
// made means that none of its nodes has a label yet.
SearchNode* RouteSearchState::nodeEntry(uint32_t nodeId) const
{
    if (nodeId >= nodeCount || !m_pages)
        return nullptr;
    SearchNode** page = m_pages[nodeId >> pageShift];
    return page ? page[nodeId & ((1u << pageShift) - 1)] : nullptr;
}

bool RouteSearchState::setNodeEntry(uint32_t nodeId, SearchNode* label)
{
    if (nodeId >= nodeCount || !m_pages)
        return false;
    SearchNode**& page = m_pages[nodeId >> pageShift];
    if (!page) {
        // Pages are made at the first label in them, so memory follows the area searched and not
        // the size of the map. Zeroed slots read as nodes without a label.
        page = static_cast<SearchNode**>(os::allocate(sizeof(SearchNode*) << pageShift, true));
        if (!page)
            return false;
        std::memset(page, 0, sizeof(SearchNode*) << pageShift);
    }
    page[nodeId & ((1u << pageShift) - 1)] = label;
    return true;
}

RouteSearchState::Target* RouteSearchState::targetOf(uint32_t id)
{
    // Synthetic ids count down from -2: the start has -2, the targets follow.
    for (Target& t : targets)
        if (t.label->node == id)
            return &t;
    return nullptr;
}

// RouteSearchResult

RouteSearchResult::RouteSearchResult(os::RefPtr<RouteSearchState> state, const TrafficOptions* options,
    OnlineDataLayer* traffic, const RoadLocation* start, const std::vector<const RoadLocation*>& targets,
    SearchNode* reached)
    : m_state(std::move(state))
    , m_options(options)
    , m_traffic(traffic)
    , m_start(start)
    , m_targets(targets)
    , m_reached(reached)
{
}

RouteSearchResult::~RouteSearchResult() = default;

// Lists the labels from the reached one back to the start, as the parents lead. Without a reached
// label the list is empty.
std::vector<const SearchNode*> RouteSearchResult::path() const
{
    std::vector<const SearchNode*> out;
    if (!m_reached)
        return out;
    // The cheapest state of the reached label's ring.
    const SearchNode* best = m_reached;
    uint32_t steps = 0;
    for (const SearchNode* s = m_reached->ring; s && s != m_reached && steps < 1u << 20; s = s->ring, ++steps)
        if (s->key() < best->key())
            best = s;
    // Parents always cost less than their children, so the walk ends; the bound guards
    // against damage all the same.
    for (const SearchNode* s = best; s && out.size() <= (uint64_t(m_state->nodeCount) + 64) * 4; s = s->parent)
        out.push_back(s);
    return out;
}

// Frees the blocks that hold no label of the path. The heap and the node table may still point
// into freed blocks, so the search must not be continued after this.
void RouteSearchResult::releaseUnusedBlocks(const std::vector<const SearchNode*>& path)
{
    m_state->pool.markAllReleasable();
    for (const SearchNode* s : path)
        m_state->pool.keepBlockOf(s);
    m_state->pool.releaseMarked();
}

// After this only the start and target labels may be read; a path taken earlier points to freed
// labels.
void RouteSearchResult::releaseAllBlocks()
{
    m_state->pool.markAllReleasable();
    m_state->pool.releaseMarked();
}

// Building needs a map that is also a RouteAssembler; any other map gives null.
RouteObject* RouteSearchResult::buildRoute()
{
    auto* assembler = dynamic_cast<RouteAssembler*>(&m_state->map);
    return assembler ? assembler->assembleRoute(*this) : nullptr;
}

// RouteSearch

RouteSearch::RouteSearch(Map& map, const TrafficOptions& options, OnlineDataLayer* traffic, os::Progress* progress,
    const std::vector<const RoadLocation*>& targets)
    : m_map(map)
    , m_options(&options)
    , m_traffic(traffic)
    , m_progress(progress)
    , m_restrictions(dynamic_cast<TurnRestrictionReader*>(&map))
    , m_targets(targets)
{
}

RouteSearch::~RouteSearch() = default;

// Answers an empty handle only when the search object itself cannot be made; later failures come
// back as a search that is not valid. The options and the start are kept by address, so they must
// outlive the search.
RefHandle RouteSearch::fromLocation(Map& map, const RoadLocation& start, const TrafficOptions& options,
    OnlineDataLayer* traffic, os::Progress* progress, const std::vector<const RoadLocation*>& targets, uint32_t budget,
    SettledCosts* settled)
{
    auto* search = new (std::nothrow) RouteSearch(map, options, traffic, progress, targets);
    if (!search)
        return {};
    search->m_budget = budget;
    // Comes before prepare because the first step already runs inside startFromLocation and
    // compares with the shared totals.
    search->share(settled);
    RefHandle handle(search);
    if (search->prepare(noNode, &start))
        search->startFromLocation(start);
    else
        search->m_valid = false;
    return handle;
}

RefHandle RouteSearch::fromNode(Map& map, uint32_t startNode, const TrafficOptions& options,
    OnlineDataLayer* traffic, os::Progress* progress, const std::vector<const RoadLocation*>& targets, uint32_t budget,
    SettledCosts* settled)
{
    auto* search = new (std::nothrow) RouteSearch(map, options, traffic, progress, targets);
    if (!search)
        return {};
    search->m_budget = budget;
    search->share(settled);
    RefHandle handle(search);
    if (search->prepare(startNode, nullptr))
        search->startFromNode(startNode);
    else
        search->m_valid = false;
    return handle;
}

bool RouteSearch::prepare(uint32_t, const RoadLocation* start)
{
    auto* state = new (std::nothrow) RouteSearchState(m_map);
    if (!state)
        return false;
    // The state is owned from here on, so each early return below leaves it to be released with
    // the search.
    m_state = state;
    if (!state->isReady())
        return false;
    m_start = start;
    uint64_t extra = 0;
    for (const RoadLocation* t : m_targets)
        if (t)
            extra += t->links.size();
    // Room for the most links a node can have plus every target's partial links, because expand
    // places both in the same buffer.
    const uint64_t linkCapacity = uint64_t(m_map.maxNodeLinks()) + extra;
    // A damaged map's header may claim any size: both buffers are bounded alike.
    const uint32_t transitionCapacity = m_restrictions ? m_map.maxNodeTransitions() : 0;
    if (linkCapacity > (1u << 24) || transitionCapacity > (1u << 24))
        return false;
    m_links.assign(size_t(linkCapacity), RoadLink());
    m_transitions.assign(transitionCapacity, RoadTransition());

    state->start = new (std::nothrow) SearchNode;
    if (!state->start)
        return false;
    SearchNode& s = *state->start;
    s.node = state->takeSyntheticId();
    s.link = start ? start->incomingLink : noNode;
    // A ring is circular even with one label; the loops over it stop on coming back to where they
    // began.
    s.ring = &s;
    if (start && !start->links.empty() && firstLinkRestricted(start->links[0]))
        s.costBits |= SearchNode::forbiddenArrivalBit;

    for (const RoadLocation* t : m_targets) {
        if (!t)
            return false;
        auto* label = new (std::nothrow) SearchNode;
        if (!label)
            return false;
        label->node = state->takeSyntheticId();
        label->link = t->incomingLink;
        // The highest cost the field can hold, with both flags clear, so the first real arrival
        // counts as an improvement.
        label->costBits = 0xFFFFFFFFu & ~SearchNode::forbiddenArrivalBit & ~SearchNode::splitBit;
        if (!t->links.empty() && firstLinkRestricted(t->links[0]))
            label->costBits |= SearchNode::forbiddenArrivalBit;
        label->ring = label;
        state->targets.push_back({label, t->point, false});
    }
    return true;
}

void RouteSearch::startFromLocation(const RoadLocation& start)
{
    RouteSearchState& state = *m_state;
    // The location's links are the caller's; the search relaxes copies that name its labels.
    if (start.links.empty()) {
        // Nothing is queued, so this call finds an empty set and marks the search as not valid.
        next();
        return;
    }
    for (const LocationLink& partial : start.links) {
        RoadLink link = partial.link;
        link.source = state.start->node;
        if (link.target == noNode)
            continue;
        // The first point of the way that leaves the located point.
        gfx::Point towards{partial.keptNode.x, partial.keptNode.y};
        for (const PartialLinkPoint& p : partial.points)
            if (p.x != start.point.x || p.y != start.point.y) {
                towards = {p.x, p.y};
                break;
            }
        // Setting off against the current heading costs extra but stays possible. The forbidden
        // flag is taken out and put back around the sum.
        if (directionClass(start, towards, *m_options) == 2)
            link.cost = (link.cost & RoadLink::forbidden) | ((link.cost + againstHeadingPenalty) & searchCostMask);
        if (!relax(state.start, link, link.cost & searchCostMask, splitFlagOf(link.target)))
            m_valid = false;
    }
    next();
}

void RouteSearch::startFromNode(uint32_t node)
{
    RouteSearchState& state = *m_state;
    RoadNodeHeader header;
    // Asks for the links without an arriving link, and not at all for a node beyond the graph,
    // which leaves n at 0.
    const uint32_t n =
        node < state.nodeCount && !m_links.empty()
        ? std::min<uint32_t>(m_map.roadElementLinks(noNode, node, &header, m_links.data(), m_options),
              uint32_t(m_links.size()))
        : 0;
    if (n > 0 && (m_links[0].cost & RoadLink::forbidden))
        state.start->costBits |= SearchNode::forbiddenArrivalBit;
    for (uint32_t i = 0; i < n; ++i) {
        const RoadLink link = m_links[i];
        if (link.target >= state.nodeCount)
            continue;
        RoadLink from = link;
        // The parent is the start label, which has its own id outside the graph; the start node
        // can therefore still get a label of its own.
        from.source = state.start->node;
        if (!relax(state.start, from, link.cost & searchCostMask, splitFlagOf(link.target)))
            m_valid = false;
    }
    // A target located on a road at the start node is reached from it directly, not only
    // after leaving the node and coming back.
    if (node < state.nodeCount)
        for (uint32_t t = 0; t < m_targets.size(); ++t)
            for (const PartialLink& part : m_targets[t]->links)
                if (part.link.source == node) {
                    RoadLink to = part.link;
                    to.source = state.start->node;
                    to.target = state.targets[t].label->node;
                    if (!relax(state.start, to, to.cost & searchCostMask, false))
                        m_valid = false;
                }
    next();
}

// Joins a table of the cheapest totals that several searches keep by node. The offset is added to
// this search's costs, so that totals from different starts can be compared.
void RouteSearch::share(SettledCosts* settled)
{
    if (!settled)
        return;
    const uint32_t nodes = m_map.roadNodeCount();
    if (settled->totals.size() < nodes) {
        try {
            settled->totals.resize(nodes, SettledCosts::none);
        } catch (const std::bad_alloc&) {
            // The search runs alone.
            return;
        }
    }
    m_shared = settled;
    m_offset = settled->offset;
}

bool RouteSearch::splitFlagOf(uint32_t nodeId)
{
    // Without a reader for turn restrictions no node is split on their account.
    return m_restrictions && nodeId < m_state->nodeCount && m_restrictions->nodeHasTurnRestrictions(nodeId);
}

bool RouteSearch::isCancelled() const
{
    if (!m_progress || !m_progress->cancelFlag())
        return false;
    // Another thread may set the flag at any time.
    return std::atomic_ref<uint8_t>(*m_progress->cancelFlag()).load(std::memory_order_relaxed) != 0;
}

// Offers a cost for the far end of a link and keeps it if it is cheaper. False means the search
// must end: memory ran out, the cost is too high or the link leads to the start. True includes the
// cases where nothing improved.
bool RouteSearch::relax(SearchNode* parent, const RoadLink& link, uint32_t cost, bool split)
{
    RouteSearchState& state = *m_state;
    const uint32_t id = link.target;
    if (id == state.start->node)
        return false;
    // Labels keep 30 bits of cost.
    if (cost >= costLimit)
        return false;
    // Ids from nodeCount upwards are no graph nodes; they either name a target or nothing at all.
    RouteSearchState::Target* target = id >= state.nodeCount ? state.targetOf(id) : nullptr;
    SearchNode* label = nullptr;
    bool queued = false;
    if (target) {
        label = target->label;
        queued = target->queued;
    } else if (id < state.nodeCount) {
        label = state.nodeEntry(id);
        queued = label && label->position != SearchNode::notQueued;
    } else {
        // A link into no node of the graph: damage, skipped.
        return true;
    }
    bool fresh = false;
    auto take = [&](bool splitState) -> SearchNode* {
        SearchNode* n = state.pool.allocate();
        if (!n)
            return nullptr;
        n->node = id;
        n->link = link.index;
        // The two lowest bits are flags and the cost sits above them: a cost of 25 is stored as
        // 100 plus the flags.
        n->costBits = cost << 2 | (splitState ? SearchNode::splitBit : 0) |
            ((link.cost & RoadLink::forbidden) ? SearchNode::forbiddenArrivalBit : 0);
        n->parent = parent;
        n->ring = n;
        return n;
    };
    // A label reached over an allowed link must not be improved through a forbidden one (or
    // the reverse): it would keep the other arrival bit, and a route could then leave a
    // restricted stretch without its price. The node keeps one label per way in instead.
    if (label && !target && !label->isSplit() &&
        label->arrivedForbidden() != ((link.cost & RoadLink::forbidden) != 0))
        label->costBits |= SearchNode::splitBit;
    if (!label) {
        label = take(split);
        // The first label of a node goes into the node table and stays there; further ones are
        // reached through its ring.
        if (!label || !state.setNodeEntry(id, label))
            return false;
        fresh = true;
        queued = false;
    } else if (label->isSplit() && !target) {
        SearchNode* found = nullptr;
        SearchNode* s = label;
        do {
            // Two states of a split node are the same when they come from the same node over the
            // same link. Another way in gets its own state even if it is dearer, since other turns
            // may be open to it.
            const bool sameParent = parent ? (s->parent && s->parent->node == parent->node) : !s->parent;
            if (sameParent && s->link == link.index) {
                found = s;
                break;
            }
            s = s->ring;
        } while (s != label);
        if (!found) {
            SearchNode* n = take(true);
            if (!n)
                return false;
            // Linked in behind the table's label: a ring A, B becomes A, N, B.
            n->ring = label->ring;
            label->ring = n;
            label = n;
            fresh = true;
            queued = false;
        } else {
            label = found;
            queued = label->position != SearchNode::notQueued;
        }
    }
    // A fresh label already carries this cost and must still be queued, so only older ones are
    // compared.
    if (!fresh && label->cost() <= cost)
        return true;
    // Replaces the cost and keeps both flags. It must come before decreaseKey or push, which read
    // the key from here.
    label->costBits = cost << 2 | (label->costBits & 3);
    // A state of a split node is found by its parent's node and its link; the cheaper cost
    // may come through another state of that parent node (one that arrived over a forbidden
    // link, or over another way in), which then becomes the parent, or the path would not
    // be the one the cost was counted along.
    if (!fresh) {
        label->parent = parent;
        label->link = link.index;
    }
    if (queued) {
        state.open.decreaseKey(label);
        return true;
    }
    // Also takes labels that were popped before and have now become cheaper.
    if (!state.open.push(label))
        return false;
    if (target)
        target->queued = true;
    return true;
}

// Relaxes all ways out of a settled label; false ends the search. The open answer tells whether
// the ways out were independent of the way in: no turn restrictions, no arrival over a forbidden
// link and no U-turn held back.
bool RouteSearch::expand(SearchNode* label, bool& border, bool& open)
{
    RouteSearchState& state = *m_state;
    RoadNodeHeader header;
    // Means no turn restrictions; set beforehand because the map is not asked for labels outside
    // the graph.
    header.transitionSet = -1;
    const uint32_t fromMap = label->node < state.nodeCount && !m_links.empty()
        ? m_map.roadElementLinks(label->link, label->node, &header, m_links.data(), m_options)
        : 0;
    uint32_t count = std::min<uint32_t>(fromMap, uint32_t(m_links.size()));
    border = header.border != 0;
    open = header.transitionSet == -1 && !label->arrivedForbidden() &&
        !(m_options->avoidUTurns && label->cost() < uTurnCostLimit && label->parent);
    uint32_t restrictions = 0;
    if (header.transitionSet != -1 && m_restrictions && !m_transitions.empty())
        restrictions = std::min<uint32_t>(
            m_restrictions->readTurnRestrictions(header.transitionSet, m_transitions.data(),
                uint32_t(m_transitions.size())),
            uint32_t(m_transitions.size()));
    // Splits the buffer: entries below come from the map, those from here on lead to targets. With
    // 4 map links the first target link has index 4.
    const uint32_t mapCount = count;
    for (uint32_t t = 0; t < m_targets.size(); ++t) {
        const RoadLocation& location = *m_targets[t];
        // A target lying on a road that leaves this node is offered as one more link to the
        // target's label.
        for (uint32_t k = 0; k < location.links.size() && count < m_links.size(); ++k)
            if (location.links[k].link.source == label->node) {
                m_links[count] = location.links[k].link;
                // The target's label id, whatever the caller wrote there.
                m_links[count].target = state.targets[t].label->node;
                ++count;
            }
    }
    const bool traffic = m_options->trafficUsable && m_traffic && m_traffic->isEnabled();
    for (uint32_t i = 0; i < count; ++i) {
        const RoadLink& link = m_links[i];
        if (link.target == label->node || link.target == noNode)
            continue;
        // A map link into no node of the graph is damage: skipped, never indexed.
        if (i < mapCount && link.target >= state.nodeCount)
            continue;
        if (m_options->avoidUTurns && label->cost() < uTurnCostLimit && label->parent &&
            label->parent->node == link.target) {
            // The way back is closed only for this arrival. Splitting the node lets a dearer
            // arrival from elsewhere keep its own label and still go that way.
            label->costBits |= SearchNode::splitBit;
            continue;
        }
        // A match between the way in, this link and a restriction read above rules the link out.
        if (restrictions && m_map.findTransition(label, link, m_transitions.data(), restrictions))
            continue;
        uint32_t cost = link.cost & searchCostMask;
        if (traffic) {
            uint32_t level = 3;
            uint32_t numerator = 1;
            uint32_t denominator = 1;
            const uint32_t code = m_traffic->elementState(link.index, level, numerator, denominator);
            if (code == OnlineDataLayer::stateClosed)
                continue;
            if (code == OnlineDataLayer::stateScaled && denominator != 0) {
                // A cost of 100 at 3 to 2 becomes 150. The product needs 64 bits, and the lower
                // bound of 1 keeps a step from becoming free.
                const uint64_t scaled = uint64_t(cost) * numerator / denominator;
                cost = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(scaled, searchCostMask)));
            }
        }
        const bool forbidden = link.cost & RoadLink::forbidden;
        // Leaving a forbidden stretch is charged once, at the first allowed link; going on along
        // forbidden links is not. The split keeps this arrival apart from one over an allowed
        // road, which pays nothing extra.
        if (label->arrivedForbidden() && !forbidden) {
            label->costBits |= SearchNode::splitBit;
            cost += restrictedExitPenalty;
        }
        const uint32_t total = label->cost() + cost;
        // Each step must cost something, so that parents stay cheaper than their children and the
        // walk in path comes to an end.
        if (total <= label->cost() || total >= costLimit)
            return false;
        // A node another search of the atlas route expanded as cheaply gets no label.
        if (m_shared && i < mapCount && link.target < m_shared->totals.size() &&
            uint64_t(m_offset) + total >= m_shared->totals[link.target])
            continue;
        // Used only when relax makes the node's first label. Targets keep one label, forbidden
        // links need one per way in, a known node keeps its mode, and otherwise the turn
        // restrictions decide.
        bool split;
        if (i >= mapCount)
            split = false;
        else if (forbidden)
            split = true;
        else if (const SearchNode* entry = state.nodeEntry(link.target))
            split = entry->isSplit();
        else
            split = splitFlagOf(link.target);
        if (!relax(label, link, total, split))
            return false;
    }
    return true;
}

// Advances to the next border node or target and leaves it in m_current. It also ends the search:
// once a target has been reached, a further call only marks it as not valid.
void RouteSearch::next()
{
    if (!m_valid)
        return;
    if (m_reached) {
        m_valid = false;
        return;
    }
    RouteSearchState& state = *m_state;
    SearchNode* label = nullptr;
    for (;;) {
        label = state.open.pop();
        // Labels leave in cost order: past the budget nothing cheaper is left.
        if (!label || isCancelled() || label->cost() >= m_budget) {
            m_valid = false;
            return;
        }
        ++m_settled;
        // A target counts when it is popped, not when it is first relaxed: until then a cheaper
        // way to it may still turn up.
        if (RouteSearchState::Target* t = state.targetOf(label->node)) {
            t->queued = false;
            m_reached = true;
            break;
        }
        // Another search of the same atlas route expanded this node as cheaply already.
        const uint64_t total = uint64_t(m_offset) + label->cost();
        const bool shared = m_shared && label->node < m_shared->totals.size();
        // With an offset of 500 and a label cost of 200 the total is 700; a stored total of 650
        // makes expanding this node pointless.
        if (shared && total >= m_shared->totals[label->node])
            continue;
        bool border = false;
        bool open = false;
        if (!expand(label, border, open)) {
            m_valid = false;
            return;
        }
        // Recorded only when the ways out did not depend on the arrival. Otherwise another search,
        // coming in by a different road, could be turned away although more turns are open to it.
        if (shared && open && !label->isSplit() && total < m_shared->totals[label->node])
            m_shared->totals[label->node] = uint32_t(total);
        // The label is already expanded, so the next call simply goes on with the rest of the set.
        if (border)
            break;
    }
    m_current.node = m_reached ? noNode : label->node;
    m_current.cost = label->cost();
    // The result holds its own reference to the state, so its labels outlive the search.
    m_current.result = new (std::nothrow)
        RouteSearchResult(m_state, m_options, m_traffic, m_start, m_targets, label);
    if (!m_current.result)
        m_valid = false;
}

}  // namespace route
