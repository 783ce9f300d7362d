// The layered road network: the route search core over a cached routing layer against
// Boost.Graph's dijkstra_shortest_paths from the same origins on the same networks of
// 20,000, 200,000 and 2,000,000 elements (settled nodes per second and time per settled
// node; the memory the search keeps and the process's peak), the node-record look-ups of the
// same searches alone (required_alone), and the layer record cache against
// std::unordered_map with a std::list.
#include "LayerNetworkWriter.h"
#include "map/MapFixtures.h"

#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/RouteSearchCore.h"
#include "os/io/MemoryInputStream.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The generated grid (one-way streets, a few unroutable elements) at three sizes. Each is
// written once into the benchmark's folder, the layer block and the peer's edge list
// beside it, and read back on later runs.
struct Network {
    std::vector<uint8_t> bytes;
    uint64_t headerPosition = 0;
    std::string edges;
    uint32_t nodes = 0;
    std::unique_ptr<maptest::MemorySource> source;
    std::unique_ptr<LayerFileHeader> header;
    std::unique_ptr<LayerStreams> streams;
    std::unique_ptr<RoutingMapLayer> layer;
};

std::string benchFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

bool readWhole(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return bool(in) || in.eof();
}

Network& network(uint32_t elements)
{
    static std::map<uint32_t, std::unique_ptr<Network>> made;
    std::unique_ptr<Network>& slot = made[elements];
    if (slot)
        return *slot;
    slot = std::make_unique<Network>();
    Network& out = *slot;
    const std::string stem = benchFolder() + "/layer_grid_" + std::to_string(elements);
    std::string block;
    std::string meta;
    if (readWhole(stem + ".layer", block) && readWhole(stem + ".edges", out.edges) && readWhole(stem + ".meta", meta)) {
        std::istringstream(meta) >> out.headerPosition >> out.nodes;
        out.bytes.assign(block.begin(), block.end());
    } else {
        mapwriter::LayerScene scene = mapwriter::randomLayerScene(elements, 5);
        mapwriter::LayerFile file = mapwriter::buildLayerFile(scene);
        out.bytes = std::move(file.bytes);
        out.headerPosition = file.headerPosition;
        out.edges = mapwriter::routableEdgeList(scene);
        out.nodes = uint32_t(scene.nodes.size());
        std::ofstream(stem + ".layer", std::ios::binary).write(reinterpret_cast<const char*>(out.bytes.data()),
            std::streamsize(out.bytes.size()));
        std::ofstream(stem + ".edges", std::ios::binary) << out.edges;
        std::ofstream(stem + ".meta") << out.headerPosition << ' ' << out.nodes << '\n';
    }
    out.source = std::make_unique<maptest::MemorySource>(out.bytes);
    os::MemoryInputStream headerStream(out.bytes.data() + out.headerPosition,
        uint32_t(out.bytes.size() - out.headerPosition));
    out.header = std::make_unique<LayerFileHeader>(headerStream, *out.source, out.headerPosition, 1033);
    out.streams = std::make_unique<LayerStreams>(*out.source);
    out.layer = std::make_unique<RoutingMapLayer>(out.header.get(), out.streams.get());
    return out;
}

// The same eight origins on both sides: one-sided searches over everything reachable.
std::vector<uint32_t> origins(uint32_t nodes)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 8; ++i)
        out.push_back(uint32_t((uint64_t(i) * 7919 * 131 + 17) % nodes));
    return out;
}

uint64_t peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss);
}

void reportSettled(benchmark::State& state, uint64_t settled)
{
    state.counters["settled_per_s"] = benchmark::Counter(double(settled), benchmark::Counter::kIsRate);
    state.counters["per_settled"] = benchmark::Counter(double(settled),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["settled_per_pass"] = double(settled) / double(state.iterations());
}

void RouteSearchOurs(benchmark::State& state)
{
    Network& n = network(uint32_t(state.range(0)));
    RouteNodeStore store(*n.layer);
    RouteSearchCore core(store);
    core.compound = 0;
    const std::vector<uint32_t> from = origins(n.layer->nodeCount());
    // The first pass decodes the nodes the searches reach and keeps them (timed alone);
    // the timed passes run on what is kept, as repeated searches over one layer do.
    const auto coldStart = std::chrono::steady_clock::now();
    for (uint32_t source : from) {
        core.reset();
        core.run(source, 0);
    }
    state.counters["cold_pass_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - coldStart).count();
    uint64_t settled = 0;
    for (auto _ : state) {
        for (uint32_t source : from) {
            core.reset();
            core.run(source, 0);
            settled += core.settledCount();
        }
    }
    reportSettled(state, settled);
    // What the search keeps: node records and neighbour lists, and both sides' labels.
    const double labels = double(core.labelCount(0) + core.labelCount(1)) * sizeof(SearchLabel);
    state.counters["kept_MiB"] = (double(store.keptBytes()) + labels) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = double(peakResidentKiB()) / 1024.0;
}

// Notes each settled node and the element that reached it.
class SettledRecorder : public SearchHook {
public:
    explicit SettledRecorder(RouteSearchCore& core)
        : m_core(&core)
    {
    }
    bool settled(uint32_t side, uint32_t node, RouteNodeInfo& info, uint32_t) override
    {
        nodes.push_back({node, m_core->label(side, m_core->labelOf(side, info)).via});
        return true;
    }

    std::vector<std::pair<uint32_t, uint32_t>> nodes;

private:
    RouteSearchCore* m_core;
};

// The node records alone: the store's record of the far node of every edge the searches
// relax, in the order they ask for them, after the store's reset, with no search around
// them. The search core asks for the record of each edge's far node (all but the edge that
// reached the settled node; compound edges are left out of the plain search): the record
// holds the label reference by which the core finds the node's label, where the peer indexes
// its distances by the node itself.
void RouteSearchRequiredAlone(benchmark::State& state)
{
    Network& n = network(uint32_t(state.range(0)));
    RouteNodeStore store(*n.layer);
    RouteSearchCore core(store);
    core.compound = 0;
    SettledRecorder recorder(core);
    core.hook = &recorder;
    std::vector<std::vector<uint32_t>> asked;
    uint64_t settledPerPass = 0;
    for (uint32_t source : origins(n.layer->nodeCount())) {
        recorder.nodes.clear();
        core.reset();
        core.run(source, 0);
        settledPerPass += core.settledCount();
        std::vector<uint32_t>& order = asked.emplace_back();
        for (const auto& [node, via] : recorder.nodes) {
            uint32_t first = 0;
            uint32_t count = 0;
            if (!store.neighbourRun(node, RouteNodeStore::plainBothWays, first, count))
                continue;
            for (uint32_t i = 0; i < count; ++i) {
                const RouteEdgeRecord& e = store.pooledEdge(first + i);
                if (e.element != via && !(e.nodeWord & RouteEdgeRecord::compoundBit))
                    order.push_back(e.farNode());
            }
        }
    }
    uint64_t sum = 0;
    uint64_t settled = 0;
    for (auto _ : state) {
        for (const std::vector<uint32_t>& order : asked) {
            store.reset();
            for (uint32_t id : order)
                sum += store.info(id).labelRef;
        }
        settled += settledPerPass;
    }
    benchmark::DoNotOptimize(sum);
    reportSettled(state, settled);
}

void RouteSearchBoost(benchmark::State& state)
{
    Network& n = network(uint32_t(state.range(0)));
    using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
        boost::property<boost::edge_weight_t, int64_t>>;
    BoostGraph graph(n.nodes);
    std::istringstream edges(n.edges);
    uint32_t from = 0, to = 0;
    int64_t weight = 0;
    while (edges >> from >> to >> weight)
        boost::add_edge(from, to, weight, graph);
    std::vector<int64_t> distance(n.nodes);
    const std::vector<uint32_t> sources = origins(n.nodes);
    uint64_t settled = 0;
    for (auto _ : state) {
        for (uint32_t source : sources) {
            boost::dijkstra_shortest_paths(graph, source, boost::distance_map(distance.data()));
            for (int64_t d : distance)
                settled += d != std::numeric_limits<int64_t>::max() ? 1 : 0;
        }
    }
    reportSettled(state, settled);
    state.counters["peak_rss_MiB"] = double(peakResidentKiB()) / 1024.0;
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

BENCHMARK(RouteSearchOurs)->Name("RouteSearch/ours")->Arg(20000)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(RouteSearchBoost)->Name("RouteSearch/boost")->Arg(20000)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(RouteSearchRequiredAlone)->Name("RouteSearch/required_alone")->Arg(20000)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordCacheOurs)->Name("RecordCache/ours");
BENCHMARK(RecordCacheStd)->Name("RecordCache/std");
