/*
 * Finds a route that crosses several component maps and returns it as a list of legs. A rough
 * straight-line search first picks a chain of junctions and prices it, which gives the main search
 * a cost limit. The main search then takes the cheapest open record, runs a route search inside
 * its map and turns the junctions reached into records for the adjoining maps. Once the
 * destination is taken from the heap, the parent links are followed back to collect the legs, and
 * transit legs are recalculated on the detailed graph. A Map keeps its graph selection between
 * calls, so the wanted graph is selected before each search is created.
 */
#include "map/atlas/CrossMapRouteSearch.h"

#include "map/Map.h"
#include "map/MapMetrics.h"
#include "map/OnlineDataLayer.h"
#include "map/atlas/MapObjectId.h"
#include "map/route/RouteLeg.h"
#include "map/route/RouteSearch.h"
#include "os/sys/Progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>

SearchLegPart::SearchLegPart(os::RefPtr<route::RouteSearchResult> result)
    : m_result(std::move(result))
{
}

SearchLegPart::~SearchLegPart() = default;

RouteObject* SearchLegPart::buildRoute() { return m_result ? m_result->buildRoute() : nullptr; }

ReadyRoutePart::ReadyRoutePart(RouteObject* route)
    : m_route(route)
{
}

ReadyRoutePart::~ReadyRoutePart() = default;

// Ownership passes to the caller here, so the part has no route left to give afterwards.
RouteObject* ReadyRoutePart::buildRoute() { return m_route.release(); }

namespace {

// Shares its value with destinationId, so a field's meaning depends on context: in a node it is
// the destination, in an exit or a cost it means there is none. Both it and startId decode to map
// index 63, apart from the junction index 62.
constexpr uint32_t none = 0xFFFFFFFF;
constexpr uint32_t startId = 0xFFFFFFFE;
constexpr uint32_t destinationId = 0xFFFFFFFF;

bool cancelled(const os::Progress* progress)
{
    if (!progress || !progress->cancelFlag())
        return false;
    // The display's thread may set the flag at any time.
    return std::atomic_ref<uint8_t>(*progress->cancelFlag()).load(std::memory_order_relaxed) != 0;
}

// One label of the search: a junction node at which the search continues in its map.
struct JunctionRecord {
    // Index in the heap, kept up to date by RecordHeap; none once the record has been popped.
    uint32_t position = none;
    uint32_t node = none;
    // Where the leg that led here ended: the atlas node of the same junction in the map just
    // crossed. It stays none for the start and the destination.
    uint32_t exit = none;
    os::RefPtr<route::RouteSearchResult> result;
    // The map in which the leg leading here ran, which is usually not the map of node.
    uint32_t mapIndex = none;
    // Total cost from the start to this record, not the cost of the last leg.
    uint32_t cost = 0;
    JunctionRecord* parent = nullptr;
    bool closed = false;
};

// A binary min-heap of records by cost; each record keeps its position, equal costs never
// move.
class RecordHeap {
public:
    bool empty() const { return m_items.empty(); }
    void push(JunctionRecord* r)
    {
        r->position = uint32_t(m_items.size());
        m_items.push_back(r);
        up(r->position);
    }
    // Call this after lowering the cost of a record that is still in the heap; a popped record has
    // no valid position to start from.
    void decreased(JunctionRecord* r) { up(r->position); }
    JunctionRecord* pop()
    {
        if (m_items.empty())
            return nullptr;
        JunctionRecord* top = m_items[0];
        JunctionRecord* last = m_items.back();
        m_items.pop_back();
        top->position = none;
        // When the record popped was the only one, last is top itself and must not be put back.
        if (!m_items.empty()) {
            m_items[0] = last;
            last->position = 0;
            down(0);
        }
        return top;
    }

private:
    void up(uint32_t i)
    {
        // The record is held aside while dearer parents slide down, and is written once at its
        // final place. From index 4 the path goes to 1 and then 0; the strict comparison stops it
        // below a parent of equal cost.
        JunctionRecord* r = m_items[i];
        while (i > 0) {
            const uint32_t p = (i - 1) / 2;
            if (!(r->cost < m_items[p]->cost))
                break;
            m_items[i] = m_items[p];
            m_items[i]->position = i;
            i = p;
        }
        m_items[i] = r;
        r->position = i;
    }
    void down(uint32_t i)
    {
        const uint32_t n = uint32_t(m_items.size());
        for (;;) {
            // Picks the cheapest of the record and its children at 2i + 1 and 2i + 2. A child must
            // be strictly cheaper to move up, and of two equal children the left one wins.
            uint32_t best = i;
            const uint32_t l = 2 * i + 1;
            const uint32_t r = l + 1;
            if (l < n && m_items[l]->cost < m_items[best]->cost)
                best = l;
            if (r < n && m_items[r]->cost < m_items[best]->cost)
                best = r;
            if (best == i)
                return;
            std::swap(m_items[i], m_items[best]);
            m_items[i]->position = i;
            m_items[best]->position = best;
            i = best;
        }
    }

    std::vector<JunctionRecord*> m_items;
};

struct SearchContext {
    CrossMapAtlas& atlas;
    uint32_t startMap;
    uint32_t destinationMap;

    bool isTransit(uint32_t k) const
    {
        // The start and destination maps always count as detailed, even when they have a transit
        // graph, because the route begins or ends at a point inside them.
        return k != startMap && k != destinationMap && atlas.mapHasTransitGraph(k);
    }
    uint8_t transitFlag(uint32_t k) const { return isTransit(k) ? 1 : 0; }
};

// The local node of map k's given graph that is the same junction as an atlas node.
uint32_t junctionNodeIn(CrossMapAtlas& atlas, uint32_t atlasNode, uint8_t lookupFlag, uint32_t k, uint8_t wantFlag)
{
    // Returns the first match in table order, stripped of its map index, so the result is usable
    // only together with map k.
    std::vector<JunctionMember> entries;
    if (!atlas.junctionEntries(atlasNode, lookupFlag, entries))
        return none;
    for (const JunctionMember& e : entries)
        if (MapObjectId::mapIndexOf(e.node) == k && e.transit == wantFlag)
            return e.node & MapObjectId::localMask;
    return none;
}

// The transit leg of record r recalculated on map j's detailed graph from the junction of
// r's parent to r's exit.
os::RefPtr<route::RouteSearchResult> detailedLeg(CrossMapAtlas& atlas, const JunctionRecord& r,
    const TrafficOptions* options, OnlineDataLayer* traffic, os::Progress* progress,
    const route::RoadPosition* destination)
{
    // Only a record whose leg ran in a transit map may be passed in. Its parent is then never the
    // start record, as legs from the start run in the start map, which is not a transit map.
    const uint32_t j = r.mapIndex;
    // Both ends are stored as transit nodes, and the two graphs number their nodes separately, so
    // each is translated through the junction table before the detailed graph is searched.
    const uint32_t entry = junctionNodeIn(atlas, r.parent->node, 1, j, 0);
    const uint32_t exit = junctionNodeIn(atlas, r.exit, 1, j, 0);
    if (entry == none || exit == none || cancelled(progress))
        return {};
    Map* map = atlas.routingMap(j);
    if (!map)
        return {};
    map->useSecondaryGraph(false);
    // The ids just looked up belong to the detailed graph, so the leg is given up if the map still
    // uses the secondary one.
    if (map->usesSecondaryGraph())
        return {};
    std::unique_ptr<OnlineDataLayer> source = atlas.trafficSource(traffic, j);
    // The leg's own transit cost plus a margin of 10: with totals of 950 here and 700 at the
    // parent, the budget is 260.
    const uint32_t budget = r.cost - r.parent->cost + 10;
    RefHandle search = map->createRouteSearch(entry, options, source.get(), progress, {}, destination, budget);
    if (search.empty())
        return {};
    while (search->isValid() && search->current()->node != exit && !cancelled(progress))
        search->next();
    // The loop can end for three reasons, and only arrival at the exit gives a leg; validity is
    // tested before current is read.
    if (!search->isValid() || cancelled(progress) || search->current()->node != exit)
        return {};
    return search->current()->result;
}

}  // namespace

bool crossMapRouteSearch(CrossMapAtlas& atlas, uint32_t startMap, const LocatedPoint& start, uint32_t destinationMap,
    const std::vector<const LocatedPoint*>& targets, const TrafficOptions* options, OnlineDataLayer* traffic,
    os::Progress* progress, RoutePartList& parts, std::vector<uint32_t>& maps,
    const route::RoadPosition* destination, CrossMapSearchStats* stats)
{
    // Cleared before the arguments are checked, so that a false return always leaves both lists
    // empty.
    parts.clear();
    maps.clear();
    if (!options || targets.empty() || !targets[0])
        return false;
    SearchContext context{atlas, startMap, destinationMap};
    // The straight-line distance from the start to the first target serves as the progress scale.
    // The cap of 2.0e9 keeps the conversion within int32_t.
    const int32_t span = int32_t(std::min<float>(MapMetrics::distanceMetres(start.point, targets[0]->point), 2.0e9f));
    std::unique_ptr<os::Progress> searching;
    if (progress)
        searching.reset(new os::Progress(os::Progress::child(*progress, 0, 90, 0, std::max(span, 1))));
    int32_t reported = -1;

    // none means no limit. Otherwise it is one more than the cost of a known route, so that a
    // route of equal cost still passes the total >= bound test.
    uint32_t bound = crossMapCostBound(atlas, startMap, start, destinationMap, targets, options, traffic);
    // Holds every record until the function returns, since the heap, byNode and the parent links
    // are plain pointers and closed records are still needed to assemble the legs.
    std::vector<std::unique_ptr<JunctionRecord>> owned;
    std::map<uint32_t, JunctionRecord*> byNode;
    RecordHeap heap;
    auto create = [&](uint32_t node) -> JunctionRecord* {
        owned.push_back(std::make_unique<JunctionRecord>());
        JunctionRecord* r = owned.back().get();
        r->node = node;
        byNode[node] = r;
        return r;
    };
    // The start record keeps cost 0, no exit and no parent; it is the root of all parent chains.
    heap.push(create(startId));

    std::vector<JunctionMember> entries;
    struct Candidate {
        uint32_t node;
        uint32_t level;
    };
    std::vector<Candidate> candidates;
    // Per map, the nodes its searches have expanded and at what total: a later search from
    // another junction of the map passes over what an earlier one reached as cheaply.
    std::map<uint32_t, route::SettledCosts> settled;
    while (!cancelled(progress)) {
        JunctionRecord* r = heap.pop();
        // An empty heap means that everything within the bound was expanded without reaching a
        // target.
        if (!r)
            break;
        r->closed = true;
        // Costs leave the heap in rising order, so the first time the destination comes up its
        // route is final. This test must precede the next one, because the destination could
        // otherwise be confused with an unset exit.
        if (r->node == destinationId)
            break;
        // A junction's entries include the node of the map just searched. That search already
        // carried on past this node, so expanding the record would only repeat it.
        if (r->node == r->exit)
            continue;
        // The subtraction cannot wrap: records are made only below the bound, and when the bound
        // drops, the destination record drops to the same cost and comes up before anything
        // dearer. With a bound of 1001 and a cost of 400, 601 remains.
        const uint32_t budget = bound == none ? none : bound - r->cost;
        RefHandle search;
        uint32_t j = startMap;
        uint32_t level = 0;
        if (r->node == startId) {
            Map* map = atlas.routingMap(startMap);
            if (!map)
                continue;
            map->useSecondaryGraph(false);
            level = atlas.roadGraphLevel(startMap);
            if (searching)
                searching->setValue(0);
            reported = 0;
            std::unique_ptr<OnlineDataLayer> source = atlas.trafficSource(traffic, startMap);
            // Targets are given only to a search in the destination map, since their positions are
            // in that map's local form.
            const std::vector<const LocatedPoint*> wanted =
                startMap == destinationMap ? targets : std::vector<const LocatedPoint*>();
            route::SettledCosts& shared = settled[startMap];
            // Puts the costs of this search on the scale of the whole route, so that searches from
            // different junctions of a map can be compared.
            shared.offset = r->cost;
            search = map->createRouteSearchFrom(start, options, source.get(), progress, wanted, destination, budget,
                atlas.isLowerLevelMap(startMap), &shared);
        } else {
            j = MapObjectId::mapIndexOf(r->node);
            const bool transit = context.isTransit(j);
            Map* map = atlas.routingMap(j);
            if (!map)
                continue;
            // r->node was chosen with the same transit rule, so its local id is numbered in this
            // graph. The graph must be selected before the id is used for the point or the search.
            map->useSecondaryGraph(transit);
            const uint32_t local = r->node & MapObjectId::localMask;
            level = atlas.roadGraphLevel(j);
            gfx::Point at;
            map->roadNodePoint(local, at);
            const int32_t metres = int32_t(std::min<float>(MapMetrics::distanceMetres(start.point, at), 2.0e9f));
            // Progress only moves forward, and points farther from the start than the first target
            // are ignored. With a span of 5000, expansions at 1200, 900 and 6000 metres leave it
            // at 1200.
            if (metres > reported && metres <= span) {
                reported = metres;
                if (searching)
                    searching->setValue(metres);
            }
            std::unique_ptr<OnlineDataLayer> source = atlas.trafficSource(traffic, j);
            const std::vector<const LocatedPoint*> wanted =
                j == destinationMap ? targets : std::vector<const LocatedPoint*>();
            route::SettledCosts& shared = settled[j];
            shared.offset = r->cost;
            search = map->createRouteSearch(local, options, source.get(), progress, wanted, destination, budget, false,
                &shared);
        }
        if (stats)
            ++stats->mapSearches;
        const uint8_t ownFlag = context.transitFlag(j);
        while (!search.empty() && search->isValid()) {
            const route::RouteSearch::Current& current = *search->current();
            // Added in 64 bits so that a large sum cannot wrap to a small one. Totals from
            // 0xFFFFFFFF up are refused because that value stands for none.
            const uint64_t total64 = uint64_t(current.cost) + r->cost;
            if (total64 >= none)
                break;
            const uint32_t total = uint32_t(total64);
            // Leaving the loop, rather than skipping the node, relies on the search delivering its
            // nodes in order of rising cost.
            if (bound != none && total >= bound)
                break;
            uint32_t exit = none;
            candidates.clear();
            // noNode marks arrival at a target. Its total becomes the new bound, so from here on
            // only strictly cheaper routes are followed.
            if (current.node == route::noNode) {
                candidates.push_back({destinationId, 0});
                bound = total;
            } else if (current.node <= MapObjectId::localMask) {
                const uint32_t g = MapObjectId::make(j, current.node);
                entries.clear();
                // For a node that is no junction the candidates stay empty, and the search simply
                // moves on to its next node.
                if (atlas.junctionEntries(g, ownFlag, entries)) {
                    uint32_t highest = 0;
                    for (const JunctionMember& e : entries) {
                        const uint32_t m = MapObjectId::mapIndexOf(e.node);
                        // The exit may come after other entries in the table, so the records are
                        // written only once the whole list has been read.
                        if (m == j && e.transit == ownFlag)
                            exit = e.node;
                        // Keeps the entry of the graph that will be searched in that map: the
                        // transit node for a transit map, the detailed node for the others.
                        if (e.transit != context.transitFlag(m))
                            continue;
                        const uint32_t l = atlas.roadGraphLevel(m);
                        candidates.push_back({e.node, l});
                        highest = std::max(highest, l);
                    }
                    // If the junction opens onto a map of a higher level, only the highest level
                    // is followed. From level 2, entries of levels 2, 3 and 4 shrink to those of
                    // level 4; from level 4 all of them stay.
                    if (highest > level)
                        std::erase_if(candidates, [&](const Candidate& c) { return c.level != highest; });
                }
            }
            for (const Candidate& c : candidates) {
                auto found = byNode.find(c.node);
                JunctionRecord* record = found == byNode.end() ? nullptr : found->second;
                if (!record) {
                    record = create(c.node);
                    record->exit = c.node == destinationId ? none : exit;
                    // The counted reference keeps the path available after the search that found
                    // it has ended.
                    record->result = current.result;
                    record->mapIndex = j;
                    record->cost = total;
                    record->parent = r;
                    heap.push(record);
                } else if (!record->closed && record->cost > total) {
                    record->exit = c.node == destinationId ? none : exit;
                    record->result = current.result;
                    record->mapIndex = j;
                    record->cost = total;
                    record->parent = r;
                    heap.decreased(record);
                }
            }
            // The first target reached ends the search of this map, as later ones would not be
            // cheaper.
            if (current.node == route::noNode)
                break;
            search->next();
            if (cancelled(progress))
                break;
        }
        if (stats && !search.empty())
            stats->settledLabels += search->settledCount();
    }
    if (stats)
        stats->records = uint32_t(owned.size());

    // The destination has a record as soon as one search reaches it, so a cancelled run must be
    // rejected separately: its route might not be the cheapest.
    auto reached = byNode.find(destinationId);
    if (reached == byNode.end() || cancelled(progress))
        return false;
    std::unique_ptr<os::Progress> assembling;
    if (progress)
        assembling.reset(new os::Progress(os::Progress::child(*progress, 91, 100, 0, int32_t(std::min(bound, 0x7FFFFFFFu)))));
    // Runs from the destination back to the start, hence the inserts at the front, which put the
    // legs in travel order.
    for (JunctionRecord* r = reached->second; r && r->node != startId; r = r->parent) {
        if (assembling)
            assembling->setValue(int32_t(std::min(bound - r->cost, 0x7FFFFFFFu)));
        maps.insert(maps.begin(), r->mapIndex);
        os::RefPtr<route::RouteSearchResult> leg = r->result;
        // The stored result of a transit leg is a path on the transit graph, so it is replaced by
        // one on the detailed graph between the same junctions.
        if (context.isTransit(r->mapIndex))
            leg = detailedLeg(atlas, *r, options, traffic, progress, destination);
        if (!leg) {
            // No half route is handed out.
            parts.clear();
            maps.clear();
            if (stats)
                stats->legs.clear();
            return false;
        }
        parts.insert(parts.begin(), os::RefPtr<AtlasLegPart>(new SearchLegPart(leg)));
        if (stats) {
            CrossMapSearchStats::Leg l;
            l.mapIndex = r->mapIndex;
            // For a transit leg these local ids, and the cost below, are those of the transit
            // graph, not of the recalculated leg.
            l.from = r->parent->node == startId ? none : r->parent->node & MapObjectId::localMask;
            l.to = r->node == destinationId ? none : r->exit & MapObjectId::localMask;
            l.cost = r->cost - r->parent->cost;
            stats->legs.insert(stats->legs.begin(), l);
        }
    }
    if (progress)
        progress->setValue(100);
    return true;
}

bool CrossMapAtlas::mapJunctions(uint32_t, std::vector<uint32_t>& out)
{
    // Atlases that do not override this list no junctions; the bound search then cannot leave the
    // start map and yields no bound.
    out.clear();
    return false;
}

bool CrossMapAtlas::junctionPoint(uint32_t atlasNode, gfx::Point& out)
{
    Map* map = routingMap(MapObjectId::mapIndexOf(atlasNode));
    if (!map)
        return false;
    const uint32_t local = atlasNode & MapObjectId::localMask;
    // The id must be one of the map's road nodes before its point is read.
    if (local >= map->roadNodeCount())
        return false;
    map->roadNodePoint(local, out);
    return true;
}

namespace {

// One label of the bound's straight-line search: a junction member from which a leg would
// run in the member's map.
struct BoundRecord {
    uint32_t node = none;
    // The atlas node at which the leg from the parent ends, in the parent's map.
    uint32_t exit = none;
    // The map in which the next leg would run, unlike JunctionRecord::mapIndex, which names the
    // map already crossed.
    uint32_t mapIndex = none;
    gfx::Point point;
    uint32_t cost = 0;
    BoundRecord* parent = nullptr;
    bool closed = false;
};

// Whole metres, rounded down; the cap keeps the value within uint32_t.
uint32_t floorMetres(double metres) { return uint32_t(std::min(std::floor(metres), 2.0e9)); }

// The cost of the cheapest route inside the map from node `from` (or the start location,
// from = startId) to node `to` (or the first target reached, to = destinationId); none
// when there is none.
uint32_t legCost(Map& map, uint32_t from, const LocatedPoint& start, uint32_t to,
    const std::vector<const LocatedPoint*>& targets, const TrafficOptions* options, OnlineDataLayer* traffic)
{
    // The caller passes ids of the detailed graph, so no price is given if the map cannot be
    // switched to it.
    map.useSecondaryGraph(false);
    if (map.usesSecondaryGraph())
        return none;
    const std::vector<const LocatedPoint*> wanted = to == destinationId ? targets : std::vector<const LocatedPoint*>();
    RefHandle search = from == startId ? map.createRouteSearchFrom(start, options, traffic, nullptr, wanted)
                                       : map.createRouteSearch(from, options, traffic, nullptr, wanted);
    // A search reports arrival at a target as noNode, so that is the node to wait for when the leg
    // runs to the destination.
    const uint32_t want = to == destinationId ? route::noNode : to;
    while (!search.empty() && search->isValid()) {
        if (search->current()->node == want)
            return search->current()->cost;
        if (search->current()->node == route::noNode)
            break;
        search->next();
    }
    return none;
}

}  // namespace

uint32_t crossMapCostBound(CrossMapAtlas& atlas, uint32_t startMap, const LocatedPoint& start,
    uint32_t destinationMap, const std::vector<const LocatedPoint*>& targets, const TrafficOptions* options,
    OnlineDataLayer* traffic)
{
    // Without a bound the main search still works, only with no cost limit, so every unsuitable
    // case simply answers none.
    if (startMap == destinationMap || !atlas.hasJunctionTable() || !options || targets.empty() || !targets[0])
        return none;
    SearchContext context{atlas, startMap, destinationMap};
    const gfx::Point lineFrom = start.point;
    const gfx::Point lineTo = targets[0]->point;
    // How far a point lies off the straight way, in metres.
    auto offLine = [&](const gfx::Point& p) -> uint32_t {
        gfx::Point nearest;
        MapMetrics::nearestPointOnSegment(lineFrom, lineTo, p, MapMetrics::cosLatitude(p.y), nearest);
        return floorMetres(MapMetrics::distanceMetres(p, nearest));
    };

    std::vector<std::unique_ptr<BoundRecord>> owned;
    std::map<uint32_t, BoundRecord*> byNode;
    std::vector<BoundRecord*> heap;
    // The standard heap functions keep the greatest element in front; the reversed comparison puts
    // the cheapest there.
    auto later = [](const BoundRecord* a, const BoundRecord* b) { return a->cost > b->cost; };
    // Creates or improves the record of a node; the heap may then hold it twice, the stale
    // copy is passed over when it comes up closed.
    auto offer = [&](uint32_t node, uint32_t exit, uint32_t mapIndex, const gfx::Point& point, uint64_t cost,
                     BoundRecord* parent) {
        if (cost >= none)
            return;
        // A reference into the map, so assigning to slot also registers the new record under its
        // node.
        BoundRecord*& slot = byNode[node];
        if (!slot) {
            owned.push_back(std::make_unique<BoundRecord>());
            slot = owned.back().get();
            slot->node = node;
        } else if (slot->closed || slot->cost <= cost) {
            return;
        }
        slot->exit = exit;
        slot->mapIndex = mapIndex;
        slot->point = point;
        slot->cost = uint32_t(cost);
        slot->parent = parent;
        heap.push_back(slot);
        std::push_heap(heap.begin(), heap.end(), later);
    };
    // The only record without a parent, which is what ends the walk over the legs further down.
    offer(startId, none, startMap, start.point, 0, nullptr);

    // What the straight-line expansion asks of a junction does not change during the
    // search: its point, how far that lies off the straight way, and the members the bound
    // may lead a leg through. Each junction is looked up once.
    struct JunctionSight {
        bool usable = false;
        gfx::Point point;
        uint32_t offLine = 0;
        std::vector<uint32_t> members;
    };
    std::map<uint32_t, JunctionSight> sights;
    auto sightOf = [&](uint32_t g) -> const JunctionSight& {
        // A failed lookup is remembered too: the entry stays with usable false and is not tried
        // again. References into a std::map survive later insertions, so the returned one stays
        // valid.
        auto [it, fresh] = sights.try_emplace(g);
        JunctionSight& sight = it->second;
        if (!fresh)
            return sight;
        std::vector<JunctionMember> entries;
        if (!atlas.junctionPoint(g, sight.point) || !atlas.junctionEntries(g, 0, entries))
            return sight;
        sight.usable = true;
        sight.offLine = offLine(sight.point);
        // Keeps the other detailed nodes of the junction that the table marks for the bound,
        // leaving out the node asked about.
        for (const JunctionMember& e : entries)
            if (e.node != g && e.transit == 0 && (e.flags & JunctionMember::boundBit))
                sight.members.push_back(e.node);
        return sight;
    };

    std::vector<uint32_t> junctions;
    BoundRecord* reached = nullptr;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        BoundRecord* r = heap.back();
        heap.pop_back();
        if (r->closed)
            continue;
        r->closed = true;
        if (r->node == destinationId) {
            reached = r;
            break;
        }
        const uint32_t j = r->mapIndex;
        // From the destination map the way leads straight to the targets and not out again. All
        // targets share one destination record, so the cheapest offer stands.
        if (j == destinationMap) {
            for (const LocatedPoint* t : targets)
                if (t)
                    offer(destinationId, none, j, t->point,
                        uint64_t(r->cost) + floorMetres(MapMetrics::distanceMetres(r->point, t->point)) +
                            offLine(t->point),
                        r);
            continue;
        }
        if (!atlas.mapJunctions(j, junctions))
            continue;
        for (uint32_t g : junctions) {
            // The junction by which the map was entered is no way out of it.
            if (g == r->node)
                continue;
            const JunctionSight& sight = sightOf(g);
            if (!sight.usable)
                continue;
            // Distance flown plus a penalty for leaving the straight way: a junction 1000 metres
            // on and 300 metres off the line adds 1300. These costs only choose the chain and do
            // not enter the bound.
            const uint64_t cost =
                uint64_t(r->cost) + floorMetres(MapMetrics::distanceMetres(r->point, sight.point)) + sight.offLine;
            // The leg ends at g in this map, and the next one starts from the member in its own
            // map at the same point.
            for (uint32_t member : sight.members)
                offer(member, g, MapObjectId::mapIndexOf(member), sight.point, cost, r);
        }
    }
    if (!reached)
        return none;

    // Now the chosen chain is priced with real route costs, leg by leg from the destination back,
    // and a single leg without a price voids the bound.
    uint64_t sum = 0;
    for (BoundRecord* r = reached; r->parent; r = r->parent) {
        const BoundRecord* p = r->parent;
        const uint32_t k = p->mapIndex;
        // The exit is about to be reduced to a local id, which would name a different node if it
        // belonged to another map.
        if (r->node != destinationId && MapObjectId::mapIndexOf(r->exit) != k)
            return none;
        // The search prices legs in transit maps on another graph.
        if (context.isTransit(k))
            return none;
        Map* map = atlas.routingMap(k);
        if (!map)
            return none;
        std::unique_ptr<OnlineDataLayer> source = atlas.trafficSource(traffic, k);
        const uint32_t from = p->node == startId ? startId : p->node & MapObjectId::localMask;
        const uint32_t to = r->node == destinationId ? destinationId : r->exit & MapObjectId::localMask;
        const uint32_t cost = legCost(*map, from, start, to, targets, options, source.get());
        if (cost == none)
            return none;
        sum += cost;
    }
    // Legs of 400 and 600 give 1001, which leaves room for the route of cost 1000 itself. A sum
    // too large for 32 bits counts as no bound.
    return sum + 1 >= none ? none : uint32_t(sum + 1);
}
