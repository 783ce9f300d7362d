// Own-map road graph: Dijkstra through Map::roadElementLinks against Boost.Graph's
// dijkstra_shortest_paths on the same 20,000-node graph (settled nodes per second), against
// the same loop over the links read once into memory (decoded) and against the reading of
// the stored records alone (required_alone), and nearest-road lookups through the geometry
// tree against a scan of every segment.
#include "OwnMapScene.h"

#include "map/MapFormatRegistry.h"
#include "map/MapMetrics.h"
#include "map/own/Qm2Map.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <memory>
#include <queue>
#include <random>
#include <vector>

namespace {

class BytesSource : public os::StreamSource {
public:
    explicit BytesSource(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    os::StreamSource* clone() const override { return new BytesSource(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    const std::vector<uint8_t>& m_bytes;
};

mapwriter::OwnMapScene baseScene()
{
    mapwriter::OwnMapScene s;
    s.header.version = 16;
    s.header.minX2 = -2000000000;
    s.header.minY2 = -2000000000;
    s.header.maxX2 = 2000000000;
    s.header.maxY2 = 2000000000;
    s.routable = true;
    s.precision = 24;
    s.primary.graphFlags = 0;
    s.primary.idWidth = 16;
    s.primary.turnWidth = 18;
    s.primary.xWidth = 20;
    s.primary.yWidth = 20;
    s.primary.geometryWidth = 24;
    s.primary.lengthWidth = 14;
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t sp = 0; sp < 8; ++sp)
            s.primary.attributes.push_back(c << 3 | sp);
    return s;
}

struct Graph {
    std::vector<uint8_t> bytes;
    mapwriter::GraphScene scene;
    std::unique_ptr<Map> map;
};

Graph& randomGraph()
{
    static Graph graph = [] {
        Graph g;
        mapwriter::OwnMapScene s = baseScene();
        const uint32_t n = 20000;
        std::mt19937 random(5);
        s.primary.nodes.assign(n, {});
        for (uint32_t i = 0; i < n; ++i) {
            s.primary.nodes[i].x = random() % 60000;
            s.primary.nodes[i].y = random() % 60000;
            for (uint32_t j = 0, k = 1 + random() % 4; j < k; ++j) {
                mapwriter::GraphLinkScene link;
                link.target = random() % n;
                link.attributes = s.primary.attributes[random() % 64];
                link.length = random() % 16384;
                s.primary.nodes[i].links.push_back(link);
            }
        }
        g.scene = s.primary;
        g.bytes = mapwriter::buildOwnMap(s);
        g.map.reset(MapFormatRegistry::openMap(new BytesSource(g.bytes), MapLocation(u"bench.qm2", 0, nullptr), 2,
            0xFFFF));
        return g;
    }();
    return graph;
}

// One search from the source over every node it reaches: a node's links come from
// linksOf(node, out), which answers their count, once for each node as it is settled.
// Answers the nodes settled.
template <typename LinksOf>
uint64_t searchFrom(uint32_t source, std::vector<int64_t>& best, std::vector<uint8_t>& done,
    std::vector<RoadLink>& links, LinksOf linksOf)
{
    std::fill(best.begin(), best.end(), INT64_MAX);
    std::fill(done.begin(), done.end(), 0);
    using Item = std::pair<int64_t, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    uint64_t settled = 0;
    best[source] = 0;
    queue.push({0, source});
    while (!queue.empty()) {
        const auto [c, node] = queue.top();
        queue.pop();
        if (done[node])
            continue;
        done[node] = 1;
        ++settled;
        const uint32_t k = linksOf(node, links.data());
        for (uint32_t j = 0; j < k; ++j) {
            const int64_t next = c + (links[j].cost & 0x7FFFFFFF);
            if (next < best[links[j].target]) {
                best[links[j].target] = next;
                queue.push({next, links[j].target});
            }
        }
    }
    return settled;
}

// Each run searches from the next of these sources in turn.
uint32_t nextSource(uint32_t source, uint32_t n)
{
    return (source + 7919) % n;
}

// The search loop all our runs share.
template <typename LinksOf>
void dijkstraLoop(benchmark::State& state, uint32_t n, uint32_t maxLinks, LinksOf linksOf)
{
    std::vector<RoadLink> links(maxLinks);
    std::vector<int64_t> best(n);
    std::vector<uint8_t> done(n);
    uint64_t settled = 0;
    uint32_t source = 0;
    for (auto _ : state) {
        settled += searchFrom(source, best, done, links, linksOf);
        source = nextSource(source, n);
    }
    state.counters["settled_per_s"] = benchmark::Counter(double(settled), benchmark::Counter::kIsRate);
}

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
    boost::property<boost::edge_weight_t, int64_t>>;

// The scene's graph with the costs the map writer stores.
BoostGraph boostGraph(const Graph& g)
{
    const uint32_t n = uint32_t(g.scene.nodes.size());
    BoostGraph graph(n);
    for (uint32_t i = 0; i < n; ++i)
        for (const mapwriter::GraphLinkScene& link : g.scene.nodes[i].links)
            boost::add_edge(i, link.target, int64_t(mapwriter::primaryCost(link.length, link.attributes)), graph);
    return graph;
}

void DijkstraOurs(benchmark::State& state)
{
    Graph& g = randomGraph();
    Map& map = *g.map;
    // Both sides answer the same cost to every node from the first sources the runs take.
    {
        const uint32_t n = map.roadNodeCount();
        const BoostGraph graph = boostGraph(g);
        std::vector<RoadLink> links(map.maxNodeLinks());
        std::vector<int64_t> best(n), distance(n);
        std::vector<uint8_t> done(n);
        uint32_t source = 0;
        bool same = n == g.scene.nodes.size();
        for (uint32_t i = 0; i < 4 && same; ++i) {
            searchFrom(source, best, done, links, [&map](uint32_t node, RoadLink* out) {
                return map.roadElementLinks(0, node, nullptr, out, nullptr);
            });
            boost::dijkstra_shortest_paths(graph, source, boost::distance_map(distance.data()));
            for (uint32_t v = 0; v < n && same; ++v)
                same = best[v] == distance[v];
            source = nextSource(source, n);
        }
        state.counters["same_costs"] = same ? 1 : 0;
    }
    dijkstraLoop(state, map.roadNodeCount(), map.maxNodeLinks(), [&map](uint32_t node, RoadLink* out) {
        return map.roadElementLinks(0, node, nullptr, out, nullptr);
    });
}

// The same loop over every node's links read once into memory: what is left between this
// and ours is the reading of the stored node records, which a stored graph must do.
void DijkstraDecoded(benchmark::State& state)
{
    Graph& g = randomGraph();
    Map& map = *g.map;
    const uint32_t n = map.roadNodeCount();
    std::vector<uint32_t> first(n + 1);
    std::vector<RoadLink> all;
    std::vector<RoadLink> links(map.maxNodeLinks());
    for (uint32_t node = 0; node < n; ++node) {
        first[node] = uint32_t(all.size());
        const uint32_t k = map.roadElementLinks(0, node, nullptr, links.data(), nullptr);
        all.insert(all.end(), links.begin(), links.begin() + k);
    }
    first[n] = uint32_t(all.size());
    dijkstraLoop(state, n, map.maxNodeLinks(), [&](uint32_t node, RoadLink* out) {
        std::copy(all.begin() + first[node], all.begin() + first[node + 1], out);
        return first[node + 1] - first[node];
    });
}

// The reading alone: the stored node records that the searches from the first sources
// read, in the order they read them, through the same Map::roadElementLinks, with no search
// around them. Each search reads every node it settles once (searchFrom), so this is the
// reading ours does in the same order; it is the work a stored graph must do that the
// in-memory adjacency lists do not.
void DijkstraRequiredAlone(benchmark::State& state)
{
    Graph& g = randomGraph();
    Map& map = *g.map;
    const uint32_t n = map.roadNodeCount();
    constexpr uint32_t searches = 8;
    std::vector<std::vector<uint32_t>> orders(searches);
    std::vector<RoadLink> links(map.maxNodeLinks());
    std::vector<int64_t> best(n);
    std::vector<uint8_t> done(n);
    uint32_t source = 0;
    for (std::vector<uint32_t>& order : orders) {
        searchFrom(source, best, done, links, [&](uint32_t node, RoadLink* out) {
            order.push_back(node);
            return map.roadElementLinks(0, node, nullptr, out, nullptr);
        });
        source = nextSource(source, n);
    }
    uint64_t settled = 0;
    uint64_t sum = 0;
    size_t i = 0;
    for (auto _ : state) {
        const std::vector<uint32_t>& order = orders[i++ % searches];
        for (uint32_t node : order) {
            const uint32_t k = map.roadElementLinks(0, node, nullptr, links.data(), nullptr);
            for (uint32_t j = 0; j < k; ++j)
                sum += links[j].target + (links[j].cost & 0x7FFFFFFF);
        }
        settled += order.size();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["settled_per_s"] = benchmark::Counter(double(settled), benchmark::Counter::kIsRate);
}

void DijkstraBoost(benchmark::State& state)
{
    Graph& g = randomGraph();
    const uint32_t n = uint32_t(g.scene.nodes.size());
    const BoostGraph graph = boostGraph(g);
    std::vector<int64_t> distance(n);
    uint64_t settled = 0;
    uint32_t source = 0;
    for (auto _ : state) {
        boost::dijkstra_shortest_paths(graph, source, boost::distance_map(distance.data()));
        for (int64_t d : distance)
            settled += d != std::numeric_limits<int64_t>::max() ? 1 : 0;
        source = nextSource(source, n);
    }
    state.counters["settled_per_s"] = benchmark::Counter(double(settled), benchmark::Counter::kIsRate);
}

// A 40 x 40 grid of straight two-point roads.
struct Grid {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<gfx::Point, gfx::Point>> segments;
    std::unique_ptr<Map> map;
};

Grid& grid()
{
    static Grid g = [] {
        Grid out;
        mapwriter::OwnMapScene s = baseScene();
        s.primary.attributes = {0x1B};
        const uint32_t n = 40;
        s.primary.nodes.assign(n * n, {});
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j) {
                s.primary.nodes[i * n + j].x = j * 100 + 10;
                s.primary.nodes[i * n + j].y = i * 100 + 10;
            }
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j)
                for (int d = 0; d < 2; ++d) {
                    const uint32_t ni = i + (d == 1), nj = j + (d == 0);
                    if (ni >= n || nj >= n)
                        continue;
                    const uint32_t from = i * n + j, to = ni * n + nj;
                    mapwriter::GraphLinkScene link;
                    link.target = to;
                    link.attributes = 0x1B;
                    link.length = 100;
                    s.primary.nodes[from].links.push_back(link);
                }
        for (uint32_t v = 0; v < n * n; ++v)
            for (uint32_t j = 0; j < s.primary.nodes[v].links.size(); ++j) {
                const uint32_t to = s.primary.nodes[v].links[j].target;
                mapwriter::GeometryRecordScene r;
                r.oneWay = 1;
                r.forwardLink = mapwriter::linkIndexOf(s.primary, v, j);
                r.points = {{s.primary.nodes[v].x, s.primary.nodes[v].y},
                    {s.primary.nodes[to].x, s.primary.nodes[to].y}};
                s.records.push_back(r);
                out.segments.push_back({{int32_t(r.points[0].first << 7), int32_t(r.points[0].second << 7)},
                    {int32_t(r.points[1].first << 7), int32_t(r.points[1].second << 7)}});
            }
        out.bytes = mapwriter::buildOwnMap(s);
        out.map.reset(MapFormatRegistry::openMap(new BytesSource(out.bytes), MapLocation(u"grid.qm2", 0, nullptr),
            2 | 4, 0xFFFF));
        return out;
    }();
    return g;
}

// The squared distance of the nearest segment, as the scan finds it.
float scanNearest(const Grid& g, const gfx::Point& p, int32_t cosine)
{
    float best = -1;
    for (const auto& [a, b] : g.segments) {
        gfx::Point q;
        const float d2 = MapMetrics::nearestPointOnSegment(a, b, p, cosine, q);
        if (best < 0 || d2 < best)
            best = d2;
    }
    return best;
}

void NearestRoadOurs(benchmark::State& state)
{
    Grid& g = grid();
    const int32_t cosine = static_cast<Qm2Map&>(*g.map).cosLatitude();
    // Both answer the same distance for the points the runs take.
    std::mt19937 check(1);
    uint32_t same = 0;
    for (uint32_t i = 0; i < 1000; ++i) {
        const gfx::Point p{int32_t((check() % 4000) << 7), int32_t((check() % 4000) << 7)};
        RoadMatch match;
        same += g.map->findNearestRoadElement(p, nullptr, match, nullptr) && match.distance2 == scanNearest(g, p, cosine)
            ? 1
            : 0;
    }
    state.counters["same_distance"] = same / 1000.0;
    std::mt19937 random(1);
    for (auto _ : state) {
        const gfx::Point p{int32_t((random() % 4000) << 7), int32_t((random() % 4000) << 7)};
        RoadMatch match;
        benchmark::DoNotOptimize(g.map->findNearestRoadElement(p, nullptr, match, nullptr));
    }
}

void NearestRoadScan(benchmark::State& state)
{
    Grid& g = grid();
    const int32_t cosine = static_cast<Qm2Map&>(*g.map).cosLatitude();
    std::mt19937 random(1);
    for (auto _ : state) {
        const gfx::Point p{int32_t((random() % 4000) << 7), int32_t((random() % 4000) << 7)};
        benchmark::DoNotOptimize(scanNearest(g, p, cosine));
    }
}

}

BENCHMARK(DijkstraOurs)->Name("Dijkstra/ours");
BENCHMARK(DijkstraBoost)->Name("Dijkstra/boost");
BENCHMARK(DijkstraDecoded)->Name("Dijkstra/decoded");
BENCHMARK(DijkstraRequiredAlone)->Name("Dijkstra/required_alone");
BENCHMARK(NearestRoadOurs)->Name("NearestRoad/ours");
BENCHMARK(NearestRoadScan)->Name("NearestRoad/scan");
