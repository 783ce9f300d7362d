// The layered map's route search behind the generic route search interface: the layered
// search runs to completion when it is created and lists its results by cost; the
// adapter hands them out one pause at a time, targets with node id -1 and the exits
// where the map meets its neighbours with their element keys.
#include "map/layered/LayeredQm2Map.h"
#include "map/layered/LayeredRoute.h"
#include "map/layered/RouteMaker.h"
#include "map/route/RouteSearch.h"
#include "os/sys/Progress.h"

#include <atomic>
#include <new>

namespace {

// One listed result of a layered search; its route comes from the entry's maker.
class LayeredEntryResult final : public route::RouteSearchResult {
public:
    LayeredEntryResult(os::RefPtr<route::RouteSearchState> state, const TrafficOptions* options,
        OnlineDataLayer* traffic, const route::RoadLocation* start,
        const std::vector<const route::RoadLocation*>& targets, os::RefPtr<layered::RouteMaker> maker)
        : RouteSearchResult(std::move(state), options, traffic, start, targets, nullptr)
        , m_maker(std::move(maker))
    {
    }

    // Built on demand from the entry's maker; null when the entry carried none.
    RouteObject* buildRoute() override { return m_maker ? m_maker->makeRoute() : nullptr; }

private:
    // Counted reference, so a result taken from one pause can still build its route after the
    // adapter has moved on.
    os::RefPtr<layered::RouteMaker> m_maker;
};

// Walks a finished result list. begin() must come before next(), as it supplies the list and the
// state that show() puts into each result. Once invalid the adapter stays so: nothing here sets
// m_valid again.
class LayeredSearchAdapter final : public route::RouteSearch {
public:
    // Copies the target list but keeps the options by address, so they must outlive later calls of
    // next().
    LayeredSearchAdapter(Map& map, const TrafficOptions& options, OnlineDataLayer* traffic, os::Progress* progress,
        const std::vector<const route::RoadLocation*>& targets, const route::RoadLocation* start)
        : RouteSearch(map, options, traffic, progress, targets)
        , m_map(map)
        , m_options(&options)
        , m_traffic(traffic)
        , m_progress(progress)
        , m_start(start)
        , m_targets(targets)
    {
    }

    // Takes the finished layered search and shows its first result.
    void begin(os::RefPtr<layered::RouteSearchResult> results)
    {
        m_results = std::move(results);
        // One state serves all results of this search. A null list, a failed allocation, a state
        // that is not ready or a cancel during the search ends it before the first pause.
        m_state = new (std::nothrow) route::RouteSearchState(m_map);
        if (!m_results || !m_state || !m_state->isReady() || cancelled()) {
            invalidate();
            return;
        }
        show();
    }

    void next() override
    {
        // Guards the dereference below: a null list left the adapter invalid in begin().
        if (!m_valid)
            return;
        m_results->next();
        if (cancelled()) {
            invalidate();
            return;
        }
        show();
    }

private:
    bool cancelled() const
    {
        if (!m_progress || !m_progress->cancelFlag())
            return false;
        // The flag is a plain byte that another thread may set during the read, hence the atomic
        // view. Relaxed order is enough, as no other data is read on the strength of it.
        return std::atomic_ref<uint8_t>(*m_progress->cancelFlag()).load(std::memory_order_relaxed) != 0;
    }

    // Clears the pause as well as the flags, so no stale cost or result stays readable after the
    // end.
    void invalidate()
    {
        m_valid = false;
        m_reached = false;
        m_current = Current();
    }

    void show()
    {
        const layered::RouteSearchEntry* entry = m_results->current();
        if (!entry) {
            invalidate();
            return;
        }
        auto* result = new (std::nothrow)
            LayeredEntryResult(m_state, m_options, m_traffic, m_start, m_targets, entry->maker);
        if (!result) {
            invalidate();
            return;
        }
        // A target's key is only a marker, so it goes out as noNode; an exit's element key goes
        // out unchanged.
        m_reached = entry->key == layered::RouteSearchEntry::target;
        m_current.node = m_reached ? route::noNode : entry->key;
        m_current.cost = entry->cost;
        m_current.result = result;
    }

    Map& m_map;
    const TrafficOptions* m_options;
    OnlineDataLayer* m_traffic;
    os::Progress* m_progress;
    const route::RoadLocation* m_start;
    std::vector<const route::RoadLocation*> m_targets;
    os::RefPtr<layered::RouteSearchResult> m_results;
    os::RefPtr<route::RouteSearchState> m_state;
};

// A located point as the layered search takes it: the road elements of its partial links.
LocatedElements layeredElementsOf(const LocatedPoint& point)
{
    LocatedElements out;
    static_cast<LocatedPoint&>(out) = point;
    for (const PartialLink& partial : point.links) {
        // Links on elements 7, 7, 9 give 7, 9: first-seen order is kept and a repeat is not
        // projected twice later.
        bool seen = false;
        for (uint32_t e : out.elements)
            seen = seen || e == partial.link.index;
        if (!seen)
            out.elements.push_back(partial.link.index);
    }
    return out;
}

}

// Runs the whole search before returning. An empty handle means that options or map data are
// absent or memory ran out; a search that found nothing still returns a handle, to an invalid
// adapter. The budget becomes the cost limit, where 0xFFFFFFFF means none.
RefHandle LayeredQm2Map::startGenericSearch(uint32_t startKey, const LocatedPoint* start,
    const TrafficOptions* options, OnlineDataLayer* traffic, os::Progress* progress,
    const std::vector<const LocatedPoint*>& targets, uint32_t budget)
{
    if (!options || !m_context || !m_roadLayer || !m_file)
        return {};
    auto* search = new (std::nothrow) LayeredSearchAdapter(*this, *options, traffic, progress, targets, start);
    if (!search)
        return {};
    RefHandle handle(search);
    os::Vector<LocatedElements> located;
    located.reserve(uint32_t(targets.size()));
    for (const LocatedPoint* t : targets)
        if (t)
            located.push_back(layeredElementsOf(*t));
    os::RefPtr<layered::RouteSearchResult> results;
    if (start) {
        const LocatedElements from = layeredElementsOf(*start);
        // Exits no dearer than the cheapest target come first, as border pauses do.
        results = runRouteSearch(route::noNode, &from, *options, traffic, progress, located, 0, budget, true);
    } else {
        results = runRouteSearch(startKey, nullptr, *options, traffic, progress, located, 0, budget, true);
    }
    search->begin(std::move(results));
    return handle;
}

RefHandle LayeredQm2Map::createRouteSearch(uint32_t startNode, const TrafficOptions* options, OnlineDataLayer* traffic,
    os::Progress* progress, const std::vector<const LocatedPoint*>& targets, const route::RoadPosition*,
    uint32_t budget, bool, route::SettledCosts*)
{
    return startGenericSearch(startNode, nullptr, options, traffic, progress, targets, budget);
}

RefHandle LayeredQm2Map::createRouteSearchFrom(const LocatedPoint& start, const TrafficOptions* options,
    OnlineDataLayer* traffic, os::Progress* progress, const std::vector<const LocatedPoint*>& targets,
    const route::RoadPosition*, uint32_t budget, bool, route::SettledCosts*)
{
    // The key is a placeholder here: startGenericSearch goes by the non-null start.
    return startGenericSearch(route::noNode, &start, options, traffic, progress, targets, budget);
}
