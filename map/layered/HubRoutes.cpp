/*
 * Gathers road candidates and hub routes for a network search. collectHubRoutes goes through the
 * hubs, drops those that are unreachable, too dear or not accepted, and stores a use-counted
 * HubRouteObject for each of the rest. Such an object holds the streams and the road layer in use
 * together with its start and end candidates, so that build can work out the path later.
 * clearHubRoutes gives up the search's use of these objects and also runs when the search is
 * destroyed.
 */
#include "map/layered/HubRoutes.h"

#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/LayeredRouteSetup.h"

#include <algorithm>
#include <new>

NetworkSearch::NetworkSearch(LayerStreams& streams, LayeredRoadLayer& roadLayer)
    : streams(&streams)
    , roadLayer(&roadLayer)
{
}

NetworkSearch::~NetworkSearch()
{
    clearHubRoutes();
}

void NetworkSearch::clearHubRoutes()
{
    // Gives up one use per entry, so a route still used elsewhere lives on. The cast requires each
    // route that is not null to be a HubRouteObject.
    for (HubRouteEntry& entry : hubRoutes)
        if (entry.route)
            static_cast<HubRouteObject*>(entry.route)->releaseUse();
    hubRoutes.resize(0);
}

HubRouteObject::HubRouteObject(LayerStreams& streams, LayeredRoadLayer& roadLayer, const TrafficOptions& settings,
    const os::Vector<layered::RoadCandidate>& starts, const os::Vector<layered::RoadCandidate>& ends,
    uint8_t mapByte)
    : m_streams(&streams)
    , m_roadLayer(&roadLayer)
    , m_settings(settings)
    , m_starts(starts)
    , m_ends(ends)
    , m_mapByte(mapByte)
{
    m_streams->addUse();
    m_roadLayer->addUse();
}

HubRouteObject::~HubRouteObject()
{
    // The layer goes first, while the streams are still held, because a road layer is built on
    // streams.
    m_roadLayer->releaseUse();
    m_streams->releaseUse();
}

void HubRouteObject::releaseUse()
{
    if (--m_useCount == 0)
        delete this;
}

uint32_t HubRouteObject::build(LayerRouteContext& context, RoadRouteEnds& ends, os::Vector<LayerElementRef>& path)
{
    // Emptied before the search, so the path is empty when no route is found.
    path.resize(0);
    ends = RoadRouteEnds();
    // Lives until the method returns, and so spans both the search and the building of the path.
    LayeredRouteSetup profile(m_roadLayer, &m_roadLayer->profile(), nullptr, m_settings, nullptr);
    const uint32_t cost = context.route(m_starts, m_ends, ends);
    if (cost == RoadRouteEnds::none)
        return cost;
    context.buildPath(ends, path);
    return cost;
}

namespace hubroutes {

// The hub cost between two hub nodes: below version 11 the matrix is addressed by node,
// from then on by the position in the stored hub list.
uint32_t hubCostBetween(LayeredRoadLayer& layer, const os::Vector<uint32_t>& stored, uint32_t from, uint32_t to)
{
    if (layer.fileHeader()->version < 11)
        return layer.hubCost(from, to, 0);
    // A binary search that needs the list in ascending order. With 4, 9, 15 stored, node 9 gives
    // position 1, while node 10 gives none and so the pair has no cost.
    const auto position = [&stored](uint32_t node) {
        const uint32_t* at = std::lower_bound(stored.begin(), stored.end(), node);
        return at == stored.end() || *at != node ? NetworkSearch::none : uint32_t(at - stored.begin());
    };
    const uint32_t a = position(from);
    const uint32_t b = position(to);
    if (a == NetworkSearch::none || b == NetworkSearch::none)
        return NetworkSearch::none;
    return layer.hubCost(a, b, 0);
}

}

uint32_t collectHubRoutes(NetworkSearch& search, const os::Vector<layered::RoadCandidate>& starts,
    const os::Vector<uint32_t>& hubNodes, uint32_t key, uint32_t originHub)
{
    LayeredRoadLayer& layer = *search.roadLayer;
    // Counts what this call adds; entries already in the search's list stay and are not included
    // in the result.
    uint32_t appended = 0;
    os::Vector<layered::RoadCandidate> ends;
    // Sorted ascending as stored.
    os::Vector<uint32_t> stored;
    if (layer.fileHeader()->version >= 11)
        layer.hubNodes(stored);
    for (const uint32_t hub : hubNodes) {
        if (hub == originHub)
            continue;
        const uint32_t cost = hubroutes::hubCostBetween(layer, stored, originHub, hub);
        if (cost == NetworkSearch::none)
            continue;
        const uint32_t limit = search.costLimit(key);
        // A cost equal to the limit is kept, and a limit of none means there is no limit. The test
        // comes before the node is read, which saves that work for hubs that are too dear.
        if (limit != NetworkSearch::none && cost > limit)
            continue;
        LayerNode node;
        layer.readNode(hub, node);
        // Without starts no hub passes; otherwise only the first start is compared with the hub's
        // point.
        if (starts.empty() || !search.acceptsHubPoint(node.point(), starts[0], key))
            continue;
        // The vector is shared by all rounds, which works because candidatesAtNode empties it
        // first.
        if (!candidatesAtNode(search, hub, 0, ends))
            continue;
        // Room is made before the route is created, so a failed allocation of the list cannot
        // strand a new route that no entry holds yet.
        if (!search.hubRoutes.reserve(search.hubRoutes.size() + 1))
            throw std::bad_alloc();
        auto* route = new HubRouteObject(*search.streams, layer, search.settings, starts, ends, search.mapByte);
        search.hubRoutes.push_back(HubRouteEntry{hub, cost, route});
        ++appended;
    }
    return appended;
}

bool candidatesAtNode(NetworkSearch& search, uint32_t nodeIndex, uint32_t option,
    os::Vector<layered::RoadCandidate>& out)
{
    out.resize(0);
    LayeredRoadLayer& layer = *search.roadLayer;
    LayerNode node;
    layer.readNode(nodeIndex, node);
    os::Vector<LayerElement> elements;
    os::Vector<LayerElement> own;
    layer.linkedElements(node, elements);
    layer.nodeElements(node, own);
    // Elements ending at the node and elements starting there are joined, so roads of both kinds
    // can give candidates.
    elements.append(own.data(), own.size());
    for (const LayerElement& element : elements) {
        if (element.compound)
            continue;
        layered::RoadCandidate candidate;
        // fillCandidate may refuse an element; the result is false when no candidate is left.
        if (search.fillCandidate(element, node.point(), option, candidate))
            out.push_back(candidate);
    }
    return !out.empty();
}

// Appends to out without emptying it, unlike candidatesAtNode, so several lists can be gathered in
// one vector.
void candidatesFromList(NetworkSearch& search, const LocatedMatchList& list, os::Vector<layered::RoadCandidate>& out)
{
    LayeredRoadLayer& layer = *search.roadLayer;
    const uint32_t count = layer.elementCount();
    for (const LocatedMatch& match : list.entries) {
        // Matches beyond the layer's element count are skipped before anything is read with their
        // index.
        if (match.element >= count)
            continue;
        layered::RoadCandidate candidate;
        layer.readElement(match.element, candidate.element);
        candidate.query = list.point;
        candidate.projected = match.projected;
        candidate.segment = match.segment;
        candidate.along = match.along;
        candidate.offRoad = match.offRoad;
        candidate.factors[0] = candidate.factors[1] = 1;
        out.push_back(candidate);
    }
}
