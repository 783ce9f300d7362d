// The route search of one map: 1,000 seeded node pairs on a 316 x 316 grid and on a
// 100,000-node Delaunay network, each written as an own map. Ours: the search over the map
// file (held in memory) and over an edge-list map of the same links; peers: a plain
// binary-heap Dijkstra on CSR arrays and Boost.Graph's dijkstra_shortest_paths_no_color_map
// on a compressed_sparse_row_graph, both stopped when the target is settled. One iteration
// routes every pair; counters give the median and 95th percentile per route in ms, labels
// settled per route, the time per settled label and the peak RSS of the process.
//
// The peers settle one label per node. The search settles more because its U-turn
// rule (U-turns avoided, the default) splits every node that a label below a cost of 10,000
// would turn back at: from then on the node keeps one label per way in, as for turn
// restrictions. `oursUTurns` runs the same search with U-turns allowed, which leaves only
// the split labels that turn restrictions and restricted stretches need: the difference to
// `ours` is the rule's work measured alone. `oursFake` takes the links from an edge list
// instead of the map file: the difference to `ours` is the decoding of the bit-packed node
// records that every expansion reads, work the peers' arrays never do.
#include "RoadNetwork.h"
#include "support/EdgeListMap.h"

#include "map/MapFormatRegistry.h"
#include "map/own/Qm2Map.h"
#include "map/route/RouteSearch.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"

#include <benchmark/benchmark.h>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths_no_color_map.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

class RouteBytesSource : public os::StreamSource {
public:
    explicit RouteBytesSource(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    os::StreamSource* clone() const override { return new RouteBytesSource(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    const std::vector<uint8_t>& m_bytes;
};

struct Link {
    uint32_t source;
    uint32_t target;
    uint32_t cost;
};

struct Network {
    bool ready = false;
    std::vector<uint8_t> bytes;
    std::unique_ptr<Map> map;
    EdgeListMap fake;
    uint32_t nodes = 0;
    std::vector<Link> links;
    // CSR arrays.
    std::vector<uint32_t> first;
    std::vector<uint32_t> to;
    std::vector<uint32_t> weight;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

// The grid as the map writer's network text: speed classes and one-way roads seeded.
std::string gridText(uint32_t side)
{
    std::mt19937 random(316);
    std::ostringstream out;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            out << "node " << x * 100 << " " << y * 100 << "\n";
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            for (int d = 0; d < 2; ++d) {
                if ((d == 0 && x + 1 == side) || (d == 1 && y + 1 == side))
                    continue;
                const uint32_t v = y * side + x;
                const uint32_t w = d == 0 ? v + 1 : v + side;
                out << "road " << v << " " << w << " " << (random() % 10 == 0 ? 1 : 0) << " "
                    << (random() % 8 | (random() % 8) << 3) << " 239\n";
            }
    return out.str();
}

// The Delaunay map, made once by the network script (python3-scipy) into the build folder.
bool delaunayBytes(std::vector<uint8_t>& bytes)
{
    const std::string stem = std::string(KESTRUN_BENCH_DATA) + "/bench_route_delaunay";
    std::ifstream existing(stem + ".qm2", std::ios::binary);
    if (!existing) {
        const std::string command = std::string("/usr/bin/python3 ") + KESTRUN_SOURCE_DIR +
            "/tools/make_road_graph.py --mapwriter " + KESTRUN_MAPWRITER + " --out " + stem +
            " --delaunay 100000 --seed 7 --one-way 0.1 >/dev/null";
        if (std::system(command.c_str()) != 0)
            return false;
        existing.open(stem + ".qm2", std::ios::binary);
    }
    bytes.assign(std::istreambuf_iterator<char>(existing), {});
    return !bytes.empty();
}

void prepare(Network& n)
{
    n.map.reset(MapFormatRegistry::openMap(new RouteBytesSource(n.bytes), MapLocation(u"bench.qm2", 0, nullptr),
        0x7F, 0xFFFF));
    Map& map = *n.map;
    n.nodes = map.roadNodeCount();
    std::vector<RoadLink> buffer(map.maxNodeLinks());
    n.fake.nodes.assign(n.nodes, {});
    n.first.assign(n.nodes + 1, 0);
    for (uint32_t v = 0; v < n.nodes; ++v) {
        const uint32_t k = map.roadElementLinks(0, v, nullptr, buffer.data(), nullptr);
        n.first[v] = uint32_t(n.to.size());
        for (uint32_t j = 0; j < k; ++j) {
            const uint32_t c = buffer[j].cost & 0x7FFFFFFF;
            n.links.push_back({v, buffer[j].target, c});
            n.to.push_back(buffer[j].target);
            n.weight.push_back(c);
            n.fake.addEdge(v, buffer[j].target, c);
        }
    }
    n.first[n.nodes] = uint32_t(n.to.size());
    std::mt19937 random(1000);
    while (n.pairs.size() < 1000) {
        const uint32_t s = random() % n.nodes;
        const uint32_t t = random() % n.nodes;
        if (s != t)
            n.pairs.push_back({s, t});
    }
    n.ready = true;
}

Network& grid()
{
    static Network n;
    if (!n.ready) {
        n.bytes = mapwriter::buildOwnMap(mapwriter::networkMapScene(gridText(316)));
        prepare(n);
    }
    return n;
}

Network& delaunay()
{
    static Network n;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (delaunayBytes(n.bytes))
            prepare(n);
    }
    return n;
}

// One route: its cost (plus the last link of 1) and the labels settled.
using Router = std::pair<int64_t, uint64_t> (*)(Network&, uint32_t, uint32_t);

std::pair<int64_t, uint64_t> searchOver(Map& map, uint32_t s, uint32_t t, const TrafficOptions& options)
{
    LocatedPoint target;
    PartialLink last;
    last.link.source = t;
    last.link.cost = 1;
    last.link.index = 0x7FFFFFFF;
    target.links.push_back(last);
    RefHandle search = route::RouteSearch::fromNode(map, s, options, nullptr, nullptr, {&target});
    while (search->isValid() && search->current()->node != route::noNode)
        search->next();
    return {search->isValid() ? int64_t(search->current()->cost) : -1, search->settledCount()};
}

const TrafficOptions defaultOptions;

TrafficOptions uTurnsAllowed()
{
    TrafficOptions o;
    o.avoidUTurns = 0;
    return o;
}

std::pair<int64_t, uint64_t> oursMap(Network& n, uint32_t s, uint32_t t)
{
    return searchOver(*n.map, s, t, defaultOptions);
}
std::pair<int64_t, uint64_t> oursUTurns(Network& n, uint32_t s, uint32_t t)
{
    static const TrafficOptions options = uTurnsAllowed();
    return searchOver(*n.map, s, t, options);
}
std::pair<int64_t, uint64_t> oursFake(Network& n, uint32_t s, uint32_t t)
{
    return searchOver(n.fake, s, t, defaultOptions);
}

std::pair<int64_t, uint64_t> csr(Network& n, uint32_t s, uint32_t t)
{
    static std::vector<uint64_t> best;
    static std::vector<uint32_t> touched;
    if (best.size() != n.nodes)
        best.assign(n.nodes, UINT64_MAX);
    using Item = std::pair<uint64_t, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    best[s] = 0;
    touched.push_back(s);
    queue.push({0, s});
    uint64_t settled = 0;
    int64_t result = -1;
    while (!queue.empty()) {
        const auto [c, v] = queue.top();
        queue.pop();
        if (c != best[v])
            continue;
        ++settled;
        if (v == t) {
            result = int64_t(c) + 1;
            break;
        }
        for (uint32_t e = n.first[v]; e < n.first[v + 1]; ++e) {
            const uint32_t w = n.to[e];
            if (w >= n.nodes)
                continue;
            const uint64_t next = c + n.weight[e];
            if (next < best[w]) {
                if (best[w] == UINT64_MAX)
                    touched.push_back(w);
                best[w] = next;
                queue.push({next, w});
            }
        }
    }
    for (uint32_t v : touched)
        best[v] = UINT64_MAX;
    touched.clear();
    return {result, settled};
}

using BoostGraph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property,
    boost::property<boost::edge_weight_t, uint32_t>>;

struct Reached {};

class StopAt : public boost::default_dijkstra_visitor {
public:
    StopAt(uint32_t target, uint64_t& settled) : m_target(target), m_settled(settled) {}
    template <typename Vertex, typename Graph>
    void examine_vertex(Vertex v, const Graph&)
    {
        ++m_settled;
        if (v == m_target)
            throw Reached();
    }

private:
    uint32_t m_target;
    uint64_t& m_settled;
};

std::pair<int64_t, uint64_t> boostGraph(Network& n, uint32_t s, uint32_t t)
{
    static std::unique_ptr<BoostGraph> graph;
    static const Network* built = nullptr;
    static std::vector<uint64_t> distance;
    static std::vector<uint32_t> predecessor;
    if (built != &n) {
        std::vector<std::pair<uint32_t, uint32_t>> edges;
        std::vector<uint32_t> weights;
        for (const Link& l : n.links)
            if (l.target < n.nodes) {
                edges.push_back({l.source, l.target});
                weights.push_back(l.cost);
            }
        graph = std::make_unique<BoostGraph>(boost::edges_are_sorted, edges.begin(), edges.end(), weights.begin(),
            n.nodes);
        distance.assign(n.nodes, 0);
        predecessor.assign(n.nodes, 0);
        built = &n;
    }
    uint64_t settled = 0;
    try {
        boost::dijkstra_shortest_paths_no_color_map(*graph, s,
            boost::predecessor_map(predecessor.data())
                .distance_map(distance.data())
                .weight_map(boost::get(boost::edge_weight, *graph))
                .distance_inf(UINT64_MAX)
                .visitor(StopAt(t, settled)));
    } catch (const Reached&) {
        return {int64_t(distance[t]) + 1, settled};
    }
    return {-1, settled};
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void run(benchmark::State& state, Network& (*network)(), Router router)
{
    Network& n = network();
    if (!n.ready) {
        state.SkipWithError("the network could not be made (python3-scipy missing?)");
        return;
    }
    std::vector<double> ms;
    uint64_t settled = 0;
    int64_t checksum = 0;
    for (auto _ : state) {
        ms.clear();
        for (const auto& [s, t] : n.pairs) {
            const auto start = std::chrono::steady_clock::now();
            const auto [cost, labels] = router(n, s, t);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            settled += labels;
            checksum += cost;
        }
    }
    double totalMs = 0;
    for (double m : ms)
        totalMs += m;
    const uint64_t lastSettled = settled / state.iterations();
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["settled"] = double(settled) / double(state.iterations() * n.pairs.size());
    // The last iteration's time over its labels.
    state.counters["ns_per_label"] = lastSettled ? totalMs * 1e6 / double(lastSettled) : 0;
    state.counters["peak_rss_mb"] = peakRssMb();
    state.counters["cost_sum"] = double(checksum) / double(state.iterations());
}

}

BENCHMARK_CAPTURE(run, Grid/ours, grid, oursMap)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(run, Grid/oursUTurns, grid, oursUTurns)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(run, Grid/oursFake, grid, oursFake)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(run, Grid/csr, grid, csr)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(run, Grid/boost, grid, boostGraph)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(run, Delaunay/ours, delaunay, oursMap)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(run, Delaunay/oursUTurns, delaunay, oursUTurns)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(run, Delaunay/oursFake, delaunay, oursFake)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(run, Delaunay/csr, delaunay, csr)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(run, Delaunay/boost, delaunay, boostGraph)->Unit(benchmark::kMillisecond)->Iterations(2);
