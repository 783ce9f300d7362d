// The layered road network: the route search core over a cached routing layer against
// Boost.Graph's dijkstra_shortest_paths on the same 20,000-element network (settled nodes
// per second), and the layer record cache against std::unordered_map with a std::list.
#include "LayerNetworkWriter.h"
#include "map/MapFixtures.h"

#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/RouteSearchCore.h"
#include "os/io/MemoryInputStream.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <list>
#include <memory>
#include <random>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace {

struct Network {
    mapwriter::LayerScene scene;
    mapwriter::LayerFile file;
    std::unique_ptr<maptest::MemorySource> source;
    std::unique_ptr<LayerFileHeader> header;
    std::unique_ptr<LayerStreams> streams;
    std::unique_ptr<RoutingMapLayer> layer;
};

Network& network()
{
    static Network n = [] {
        Network out;
        out.scene = mapwriter::randomLayerScene(20000, 5);
        out.file = mapwriter::buildLayerFile(out.scene);
        out.source = std::make_unique<maptest::MemorySource>(out.file.bytes);
        os::MemoryInputStream headerStream(out.file.bytes.data() + out.file.headerPosition,
            uint32_t(out.file.bytes.size() - out.file.headerPosition));
        out.header = std::make_unique<LayerFileHeader>(headerStream, *out.source, out.file.headerPosition, 1033);
        out.streams = std::make_unique<LayerStreams>(*out.source);
        out.layer = std::make_unique<RoutingMapLayer>(out.header.get(), out.streams.get());
        return out;
    }();
    return n;
}

void RouteSearchOurs(benchmark::State& state)
{
    Network& n = network();
    RouteNodeStore store(*n.layer);
    RouteSearchCore core(store);
    core.compound = 0;
    const uint32_t nodes = n.layer->nodeCount();
    uint64_t settled = 0;
    uint32_t source = 0;
    for (auto _ : state) {
        core.reset();
        core.run(source, 0);
        settled += core.settledCount();
        source = (source + 7919) % nodes;
    }
    state.counters["settled_per_s"] = benchmark::Counter(double(settled), benchmark::Counter::kIsRate);
}

void RouteSearchBoost(benchmark::State& state)
{
    Network& n = network();
    using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
        boost::property<boost::edge_weight_t, int64_t>>;
    const uint32_t nodes = uint32_t(n.scene.nodes.size());
    BoostGraph graph(nodes);
    std::istringstream edges(mapwriter::routableEdgeList(n.scene));
    uint32_t from = 0, to = 0;
    int64_t weight = 0;
    while (edges >> from >> to >> weight)
        boost::add_edge(from, to, weight, graph);
    std::vector<int64_t> distance(nodes);
    uint64_t settled = 0;
    uint32_t source = 0;
    for (auto _ : state) {
        boost::dijkstra_shortest_paths(graph, source, boost::distance_map(distance.data()));
        for (int64_t d : distance)
            settled += d != std::numeric_limits<int64_t>::max() ? 1 : 0;
        source = (source + 7919) % nodes;
    }
    state.counters["settled_per_s"] = benchmark::Counter(double(settled), benchmark::Counter::kIsRate);
}

// Keys over four times the capacity, the low ones more often: hits and evictions mix.
std::vector<uint32_t> cacheKeys()
{
    std::mt19937 random(3);
    std::vector<uint32_t> keys(1 << 16);
    for (uint32_t& k : keys)
        k = (random() % 8192) & (random() % 8192);
    return keys;
}

void RecordCacheOurs(benchmark::State& state)
{
    const std::vector<uint32_t> keys = cacheKeys();
    LayerRecordCache<LayerElement> cache(2048);
    LayerElement value;
    uint64_t hits = 0;
    for (auto _ : state) {
        for (uint32_t key : keys) {
            if (LayerElement* found = cache.get(key)) {
                hits += found->index == key;
                continue;
            }
            value.index = key;
            cache.put(key, value);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void RecordCacheStd(benchmark::State& state)
{
    const std::vector<uint32_t> keys = cacheKeys();
    using Entry = std::pair<uint32_t, LayerElement>;
    std::list<Entry> order;
    std::unordered_map<uint32_t, std::list<Entry>::iterator> index;
    index.reserve(2048);
    LayerElement value;
    uint64_t hits = 0;
    for (auto _ : state) {
        for (uint32_t key : keys) {
            auto found = index.find(key);
            if (found != index.end()) {
                order.splice(order.begin(), order, found->second);
                hits += found->second->second.index == key;
                continue;
            }
            if (order.size() >= 2048) {
                index.erase(order.back().first);
                order.pop_back();
            }
            value.index = key;
            order.emplace_front(key, value);
            index[key] = order.begin();
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

}

BENCHMARK(RouteSearchOurs)->Name("RouteSearch/ours");
BENCHMARK(RouteSearchBoost)->Name("RouteSearch/boost");
BENCHMARK(RecordCacheOurs)->Name("RecordCache/ours");
BENCHMARK(RecordCacheStd)->Name("RecordCache/std");
