// Routes between two map points on a layered map of 100,489 nodes: locating both points on
// their roads and the bidirectional search between the virtual ends, against Boost.Graph's
// dijkstra_shortest_paths from the start's virtual node on the same graph (the layer's
// priced edges and the same virtual edges), stopped when the destination's virtual node is
// settled. Both report settled nodes per route.
#include "map/layered/LayeredMapFixture.h"

#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/RoadPositions.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <memory>
#include <random>
#include <vector>

namespace {

// The map and 32 routable point pairs are made once, on first use, and serve both benchmarks,
// which walk through the pairs in the same order. Our side passes the bare points to the route
// context, so finding the roads near them is part of each timed route. The Boost side copies the
// layer's edges into its own graph before timing and joins each pair to it through the candidates
// stored at setup. Its search then runs until the visitor throws at the destination.
constexpr uint32_t gridSide = 317;

// The candidate lists are filled once at setup. The Boost benchmark turns them into edges, while
// ours uses only the two points.
struct RoutePair {
    gfx::Point start;
    gfx::Point destination;
    os::Vector<layered::RoadCandidate> starts;
    os::Vector<layered::RoadCandidate> destinations;
};

// The layered pointer refers to the object that map owns. Moving the struct moves only the
// ownership, so the pointer stays valid as long as map holds that object.
struct PositionsNetwork {
    std::unique_ptr<Map> map;
    LayeredQm2Map* layered = nullptr;
    std::vector<RoutePair> pairs;
};

PositionsNetwork& network()
{
    static PositionsNetwork n = [] {
        PositionsNetwork out;
        const mapwriter::LayeredMapScene scene = mapwriter::layeredGridScene(19, gridSide, 1);
        out.map = layeredmaptest::openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
        out.layered = dynamic_cast<LayeredQm2Map*>(out.map.get());
        const gfx::Rect r = out.map->rect();
        std::mt19937 random(5);
        // Gives coordinates from the minimum up to, but not including, the maximum, so the map's
        // rectangle must have a width and height above zero. The fixed seed repeats the same
        // points in each run.
        const auto point = [&] {
            return gfx::Point{r.minX + int32_t(random() % uint32_t(r.maxX - r.minX)),
                r.minY + int32_t(random() % uint32_t(r.maxY - r.minY))};
        };
        LayerRouteContext& context = *out.layered->routeContext();
        // Pairs without a road near either end or without a route between them are dropped and
        // drawn again. The loop ends only at 32 kept pairs, so the map must offer enough of them.
        while (out.pairs.size() < 32) {
            RoutePair p{point(), point(), {}, {}};
            context.locate(p.start.x, p.start.y, 1, p.starts);
            context.locate(p.destination.x, p.destination.y, 0, p.destinations);
            RoadRouteEnds ends;
            if (!p.starts.empty() && !p.destinations.empty() &&
                context.route(p.starts, p.destinations, ends) != RoadRouteEnds::none)
                out.pairs.push_back(p);
        }
        return out;
    }();
    return n;
}

void RouteBetweenPointsOurs(benchmark::State& state)
{
    PositionsNetwork& n = network();
    LayerRouteContext& context = *n.layered->routeContext();
    uint64_t settled = 0;
    uint32_t routes = 0;
    uint32_t at = 0;
    for (auto _ : state) {
        const RoutePair& p = n.pairs[at];
        RoadRouteEnds ends;
        benchmark::DoNotOptimize(context.routeBetweenPoints(p.start, p.destination, ends));
        settled += context.core().settledCount();
        ++routes;
        at = (at + 1) % n.pairs.size();
    }
    state.counters["settled"] = double(settled) / routes;
}

using PeerGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
    boost::property<boost::edge_weight_t, uint64_t>>;

// Carries no data: Boost's search has no early exit of its own, so throwing from the visitor is
// the usual way to leave it.
struct DestinationSettled {};

// Boost takes visitors by value, so the count is kept in the caller's variable through a pointer
// and survives both the copies and the throw.
class StopAtDestination : public boost::default_dijkstra_visitor {
public:
    StopAtDestination(size_t destination, uint64_t& settled)
        : m_destination(destination)
        , m_settled(&settled)
    {
    }
    // Runs when a vertex leaves the queue, at which point its distance is final. The count rises
    // before the test, so the destination itself is included.
    void examine_vertex(size_t v, const PeerGraph&)
    {
        ++*m_settled;
        if (v == m_destination)
            throw DestinationSettled();
    }

private:
    size_t m_destination;
    uint64_t* m_settled;
};

void RouteBetweenPointsBoost(benchmark::State& state)
{
    PositionsNetwork& n = network();
    LayerRouteContext& context = *n.layered->routeContext();
    MapLayer& layer = context.layer();
    const uint32_t nodes = layer.nodeCount();
    // The edges the forward search sees, priced as the layer prices them.
    PeerGraph base(nodes + 2 * n.pairs.size());
    RouteNodeStore store(layer);
    os::Vector<RouteEdgeRecord> edges;
    for (uint32_t node = 0; node < nodes; ++node) {
        store.neighbours(node, RouteNodeStore::plainBothWays, edges);
        for (const RouteEdgeRecord& e : edges)
            if (e.nodeWord & RouteEdgeRecord::side0Bit)
                boost::add_edge(node, e.farNode(), e.time, base);
        // Runs at nodes 0, 4096, 8192 and so on, after the node's edges have been copied into the
        // graph.
        if (node % 4096 == 0)
            store.reset();
    }
    // Per pair: the same virtual edges as the route search's, from the pair's start vertex
    // to its destination vertex (after the real nodes, two a pair).
    PeerGraph& graph = base;
    // Pair i owns vertices nodes + 2i and nodes + 2i + 1; with 100489 nodes, pair 3 has 100495 and
    // 100496. Start vertices get only outgoing edges and destination vertices only incoming ones,
    // so no route can pass through another pair's vertices.
    for (size_t i = 0; i < n.pairs.size(); ++i) {
        const size_t s = nodes + 2 * i;
        const size_t d = s + 1;
        for (const layered::RoadCandidate& c : n.pairs[i].starts) {
            // Travelling backward from the point leads to the road's start node, priced with side
            // 0; travelling forward leads to its end node, priced with side 1.
            if (c.element.backwardOk)
                boost::add_edge(s, layer.startNode(c.element), context.partialCost(c, 0), graph);
            if (c.element.forwardOk)
                boost::add_edge(s, c.element.endNode, context.partialCost(c, 1), graph);
        }
        // The directions mirror those of the start: a forward road is entered at its start node
        // and a backward one at its end node, each paying only the part up to the point.
        for (const layered::RoadCandidate& c : n.pairs[i].destinations) {
            if (c.element.forwardOk)
                boost::add_edge(layer.startNode(c.element), d, context.partialCost(c, 0), graph);
            if (c.element.backwardOk)
                boost::add_edge(c.element.endNode, d, context.partialCost(c, 1), graph);
        }
    }
    // Sized for the virtual vertices too. Boost resets all distances at the start of each search,
    // so the vector can be reused.
    std::vector<uint64_t> distance(boost::num_vertices(graph));
    uint64_t settled = 0;
    uint32_t routes = 0;
    uint32_t at = 0;
    for (auto _ : state) {
        const size_t s = nodes + 2 * at;
        // The exception is the normal end of a search, so the handler has nothing to do; the
        // destination's distance is already final when it is read below.
        try {
            boost::dijkstra_shortest_paths(graph, s,
                boost::distance_map(distance.data()).visitor(StopAtDestination(s + 1, settled)));
        } catch (const DestinationSettled&) {
        }
        benchmark::DoNotOptimize(distance[s + 1]);
        ++routes;
        at = (at + 1) % n.pairs.size();
    }
    state.counters["settled"] = double(settled) / routes;
}

}

BENCHMARK(RouteBetweenPointsOurs)->Name("RouteBetweenPoints/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(RouteBetweenPointsBoost)->Name("RouteBetweenPoints/boost")->Unit(benchmark::kMillisecond);
