// A cross-map route over three component maps of a 100k-node Delaunay network (made once
// into the build folder by tools/make_road_graph.py --split 3) against Boost.Graph's
// Dijkstra on the union graph, stopped by a visitor at the target: the lower bound of any
// search over the same roads. 10 seeded pairs from the first map to the third; costs are
// compared, the map searches per route and the peak RSS reported. The work the per-junction
// searches do that the union graph's one search does not is counted beside the times:
// `labels_per_route`, the labels all map searches of a route take from their open sets
// (a node reached more cheaply from a later junction is expanded again), against
// `vertices_per_route`, the vertices the peer examines. `ns_per_label` and `ns_per_vertex`
// divide each side's time by that work: the per-step ratio with the extra labels taken out.
#include "support/ListedJunctionAtlas.h"

#include "map/MapFormatRegistry.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"

#include <benchmark/benchmark.h>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths_no_color_map.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t mapCount = 3;
constexpr uint32_t pairCount = 10;

class CrossBytesSource : public os::StreamSource {
public:
    explicit CrossBytesSource(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    os::StreamSource* clone() const override { return new CrossBytesSource(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    const std::vector<uint8_t>& m_bytes;
};

using UnionGraph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property,
    boost::property<boost::edge_weight_t, uint32_t>>;

struct Reached {};

class StopAtTarget : public boost::default_dijkstra_visitor {
public:
    StopAtTarget(uint32_t target, uint64_t& examined) : m_target(target), m_examined(&examined) {}
    template <typename Vertex, typename Graph>
    void examine_vertex(Vertex v, const Graph&)
    {
        ++*m_examined;
        if (v == m_target)
            throw Reached();
    }

private:
    uint32_t m_target;
    uint64_t* m_examined;
};

struct CrossNetwork {
    bool ready = false;
    std::vector<std::vector<uint8_t>> bytes;
    ListedJunctionAtlas atlas;
    // Union ids of every (map, node): junction members share one.
    std::vector<std::vector<uint32_t>> unionId;
    uint32_t unionNodes = 0;
    std::unique_ptr<UnionGraph> graph;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

CrossNetwork& network()
{
    static CrossNetwork n = [] {
        CrossNetwork c;
        const std::string stem = std::string(KESTRUN_BENCH_DATA) + "/bench_crossmap";
        if (!std::ifstream(stem + ".junctions")) {
            const std::string command = std::string("/usr/bin/python3 ") + KESTRUN_SOURCE_DIR +
                "/tools/make_road_graph.py --mapwriter " + KESTRUN_MAPWRITER + " --out " + stem +
                " --delaunay 100000 --seed 9 --one-way 0.1 --split 3 >/dev/null";
            if (std::system(command.c_str()) != 0)
                return c;
        }
        c.bytes.resize(mapCount);
        for (uint32_t k = 0; k < mapCount; ++k) {
            std::ifstream in(stem + "." + std::to_string(k) + ".qm2", std::ios::binary);
            c.bytes[k].assign(std::istreambuf_iterator<char>(in), {});
            c.atlas.maps.emplace_back(MapFormatRegistry::openMap(new CrossBytesSource(c.bytes[k]),
                MapLocation(u"bench.qm2", 0, nullptr), 0x7F, 0xFFFF));
            if (!c.atlas.maps.back())
                return c;
        }
        if (!c.atlas.readJunctions(stem + ".junctions"))
            return c;
        c.unionId.resize(mapCount);
        std::vector<uint32_t> junctionUnion(c.atlas.junctions.size(), 0xFFFFFFFF);
        for (uint32_t k = 0; k < mapCount; ++k) {
            const uint32_t n = c.atlas.maps[k]->roadNodeCount();
            c.unionId[k].resize(n);
            for (uint32_t v = 0; v < n; ++v) {
                auto j = c.atlas.junctionOf.find(MapObjectId::make(k, v));
                if (j == c.atlas.junctionOf.end()) {
                    c.unionId[k][v] = c.unionNodes++;
                } else {
                    if (junctionUnion[j->second] == 0xFFFFFFFF)
                        junctionUnion[j->second] = c.unionNodes++;
                    c.unionId[k][v] = junctionUnion[j->second];
                }
            }
        }
        std::vector<std::pair<uint32_t, uint32_t>> edges;
        std::vector<uint32_t> weights;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> all;
        for (uint32_t k = 0; k < mapCount; ++k) {
            Map& map = *c.atlas.maps[k];
            std::vector<RoadLink> buffer(map.maxNodeLinks());
            for (uint32_t v = 0; v < map.roadNodeCount(); ++v) {
                const uint32_t m = map.roadElementLinks(0, v, nullptr, buffer.data(), nullptr);
                for (uint32_t i = 0; i < m; ++i)
                    if (buffer[i].target < map.roadNodeCount())
                        all.emplace_back(c.unionId[k][v], c.unionId[k][buffer[i].target], buffer[i].cost & 0x7FFFFFFF);
            }
        }
        std::sort(all.begin(), all.end());
        for (const auto& [a, b, w] : all) {
            edges.push_back({a, b});
            weights.push_back(w);
        }
        c.graph = std::make_unique<UnionGraph>(boost::edges_are_sorted, edges.begin(), edges.end(), weights.begin(),
            c.unionNodes);
        std::mt19937 random(69);
        while (c.pairs.size() < pairCount) {
            const uint32_t s = uint32_t(random() % c.unionId[0].size());
            const uint32_t t = uint32_t(random() % c.unionId[2].size());
            c.pairs.push_back({s, t});
        }
        c.ready = true;
        return c;
    }();
    return n;
}

// The cross-map search from a location one link of cost 1 before node s of map 0 to a
// target one link of cost 1 after node t of map 2; -1 without a route.
int64_t crossMapCost(CrossNetwork& n, uint32_t s, uint32_t t, uint32_t& searches, uint64_t& labels)
{
    LocatedPoint start;
    PartialLink first;
    first.link.target = s;
    first.link.cost = 1;
    first.link.index = 0x7FFFFFFE;
    start.links.push_back(first);
    n.atlas.maps[0]->roadNodePoint(s, start.point);
    LocatedPoint target;
    PartialLink last;
    last.link.source = t;
    last.link.cost = 1;
    last.link.index = 0x7FFFFFFF;
    target.links.push_back(last);
    n.atlas.maps[2]->roadNodePoint(t, target.point);
    TrafficOptions options;
    options.avoidUTurns = 0;
    RoutePartList parts;
    std::vector<uint32_t> maps;
    CrossMapSearchStats stats;
    const bool found =
        crossMapRouteSearch(n.atlas, 0, start, 2, {&target}, &options, nullptr, nullptr, parts, maps, nullptr, &stats);
    searches += stats.mapSearches;
    labels += stats.settledLabels;
    if (!found)
        return -1;
    int64_t cost = 0;
    for (const auto& leg : stats.legs)
        cost += leg.cost;
    return cost;
}

int64_t unionCost(CrossNetwork& n, uint32_t s, uint32_t t, uint64_t& examined)
{
    static std::vector<uint64_t> distance;
    static std::vector<uint32_t> predecessor;
    distance.assign(n.unionNodes, 0);
    predecessor.assign(n.unionNodes, 0);
    const uint32_t from = n.unionId[0][s];
    const uint32_t to = n.unionId[2][t];
    try {
        boost::dijkstra_shortest_paths_no_color_map(*n.graph, from,
            boost::predecessor_map(predecessor.data())
                .distance_map(distance.data())
                .weight_map(boost::get(boost::edge_weight, *n.graph))
                .distance_inf(std::numeric_limits<uint64_t>::max())
                .visitor(StopAtTarget(to, examined)));
    } catch (const Reached&) {
        return int64_t(distance[to]) + 2;
    }
    return -1;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void crossMapOurs(benchmark::State& state)
{
    CrossNetwork& n = network();
    if (!n.ready) {
        state.SkipWithError("the split network could not be made");
        return;
    }
    uint32_t searches = 0;
    uint64_t labels = 0;
    uint64_t routes = 0;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const auto& [s, t] : n.pairs) {
            benchmark::DoNotOptimize(crossMapCost(n, s, t, searches, labels));
            ++routes;
        }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
    state.counters["ns_per_label"] = labels ? ns / double(labels) : 0;
    state.counters["searches_per_route"] = double(searches) / double(routes);
    state.counters["labels_per_route"] = double(labels) / double(routes);
    state.counters["peak_MB"] = peakMegabytes();
    // The costs agree with the union graph's (all maps of one level, no transit graphs).
    uint32_t unusedSearches = 0;
    uint64_t unusedLabels = 0;
    uint64_t unusedVertices = 0;
    uint32_t differ = 0;
    for (const auto& [s, t] : n.pairs)
        differ += crossMapCost(n, s, t, unusedSearches, unusedLabels) != unionCost(n, s, t, unusedVertices);
    if (differ)
        state.SkipWithError("costs differ from the union graph's");
}

void crossMapBoost(benchmark::State& state)
{
    CrossNetwork& n = network();
    if (!n.ready) {
        state.SkipWithError("the split network could not be made");
        return;
    }
    uint64_t examined = 0;
    uint64_t routes = 0;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const auto& [s, t] : n.pairs) {
            benchmark::DoNotOptimize(unionCost(n, s, t, examined));
            ++routes;
        }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
    state.counters["ns_per_vertex"] = examined ? ns / double(examined) : 0;
    state.counters["vertices_per_route"] = double(examined) / double(routes);
    state.counters["peak_MB"] = peakMegabytes();
}

}  // namespace

BENCHMARK(crossMapOurs)->Name("CrossMapRoute/ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(crossMapBoost)->Name("CrossMapRoute/boost")->Unit(benchmark::kMillisecond)->Iterations(1);
