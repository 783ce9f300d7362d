// Road graph section links: RoadGraphReader::links over a 100 x 100 grid section, uncached
// (every node of the section in turn, more than the 1,000-entry list cache holds) and cached
// (the same 500 nodes again and again), against a plain std::vector adjacency walk of the
// same graph with the same costs. Links* reads each list where it is held (the reader's
// view, the peer's vector); Links*Copied copies each into the caller's vector on both sides.
// Links*/vector_of_graph_links is the peer holding the reader's 32-byte links instead of its
// 8-byte edges, so that the share of the gap that the wider entries take shows apart.
// Links*/required_alone time the work the section requires of each node that the peer
// does not do, alone, so that ours less it is what the reader adds around that work.
// ThroughCalls/* read the same records from a stream seen only through its calls, as a
// file's stream is read: through os::BitReader and the stream's word reads.
#include "RoadGraphSectionWriter.h"

#include "map/atlas/RoadGraphReader.h"
#include "os/CallsOnlyStream.h"
#include "os/io/MemoryInputStream.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

struct PlainEdge {
    uint32_t target;
    uint32_t cost;
};

struct LinkGraph {
    std::vector<uint8_t> bytes;
    std::unique_ptr<RoadGraphReader> reader;
    std::vector<uint32_t> nodeIds;
    std::vector<std::vector<PlainEdge>> adjacency;
    // The same lists as the reader hands them out, GraphLinks of 32 bytes.
    std::vector<std::vector<GraphLink>> graphLinks;

    LinkGraph()
    {
        const mapwriter::RoadGraphScene scene = mapwriter::gridRoadGraph(100, 0, 0, 1000, 7);
        const mapwriter::RoadGraphSectionWriter writer(scene);
        bytes = writer.bytes();
        reader.reset(new RoadGraphReader(new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size()))));
        reader->setRoutingOptions(0, false, false, false, false, true, false);
        for (uint32_t i = 0; i < scene.nodes.size(); ++i)
            nodeIds.push_back(writer.nodeId(i));
        // The peer holds the costs the reader computes, so both walks sum the same numbers.
        adjacency.resize(scene.nodes.size());
        graphLinks.resize(scene.nodes.size());
        for (uint32_t i = 0; i < scene.nodes.size(); ++i) {
            os::Vector<GraphLink> links;
            uint32_t next = 0;
            reader->links(nodeIds[i], links, next);
            for (const GraphLink& link : links) {
                adjacency[i].push_back({link.target, link.cost});
                graphLinks[i].push_back(link);
            }
        }
        reader->linkListCache().clear();
    }
};

LinkGraph& graph()
{
    static LinkGraph shared;
    return shared;
}

// The reader hands out the list it holds, and the peer reads its own in place.
uint64_t walkOurs(LinkGraph& g, uint32_t count)
{
    uint64_t sum = 0;
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        for (const GraphLink& link : g.reader->links(g.nodeIds[i], next))
            sum += link.cost + link.target;
    }
    return sum;
}

uint64_t walkPlain(const LinkGraph& g, uint32_t count)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        for (const PlainEdge& edge : g.adjacency[i])
            sum += edge.cost + edge.target;
    }
    return sum;
}

// The peer's walk over lists of the reader's 32-byte GraphLinks instead of 8-byte edges:
// what the wider entries alone cost a walk that reads them in place.
uint64_t walkGraphLinks(const LinkGraph& g, uint32_t count)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        for (const GraphLink& link : g.graphLinks[i])
            sum += link.cost + link.target;
    }
    return sum;
}

// Both copying each list out into the caller's vector, as a caller that keeps the lists
// across calls must.
uint64_t walkOursCopied(LinkGraph& g, uint32_t count)
{
    uint64_t sum = 0;
    os::Vector<GraphLink> links;
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        g.reader->links(g.nodeIds[i], links, next);
        for (const GraphLink& link : links)
            sum += link.cost + link.target;
    }
    return sum;
}

uint64_t walkPlainCopied(const LinkGraph& g, uint32_t count)
{
    uint64_t sum = 0;
    std::vector<PlainEdge> links;
    for (uint32_t i = 0; i < count; ++i) {
        links = g.adjacency[i];
        for (const PlainEdge& edge : links)
            sum += edge.cost + edge.target;
    }
    return sum;
}

template <uint64_t (*walk)(LinkGraph&, uint32_t)>
void linksUncachedOursBy(benchmark::State& state)
{
    LinkGraph& g = graph();
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(g, uint32_t(g.nodeIds.size())));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g.nodeIds.size()));
}

template <uint64_t (*walk)(const LinkGraph&, uint32_t)>
void linksUncachedVectorBy(benchmark::State& state)
{
    const LinkGraph& g = graph();
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(g, uint32_t(g.nodeIds.size())));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g.nodeIds.size()));
}

template <uint64_t (*walk)(LinkGraph&, uint32_t)>
void linksCachedOursBy(benchmark::State& state)
{
    LinkGraph& g = graph();
    walk(g, 500);
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(g, 500));
    state.SetItemsProcessed(int64_t(state.iterations()) * 500);
}

template <uint64_t (*walk)(const LinkGraph&, uint32_t)>
void linksCachedVectorBy(benchmark::State& state)
{
    const LinkGraph& g = graph();
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(g, 500));
    state.SetItemsProcessed(int64_t(state.iterations()) * 500);
}

// The decoding of the stored records alone (readNode: the node's value and its links'
// fields, bounds checked), without pricing and without the list cache.
void linksUncachedRecords(benchmark::State& state)
{
    LinkGraph& g = graph();
    os::Vector<GraphLinkFields> fields;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t id : g.nodeIds) {
            GraphNode node;
            g.reader->readNode(id, node, fields);
            for (const GraphLinkFields& f : fields)
                sum += f.costBasis + f.target;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g.nodeIds.size()));
}

// The same section's reader over a stream that offers no bytes in place.
struct ThroughCallsGraph {
    os::MemoryInputStream held;
    std::unique_ptr<RoadGraphReader> reader;

    explicit ThroughCallsGraph(const LinkGraph& g)
        : held(g.bytes.data(), uint32_t(g.bytes.size()))
        , reader(new RoadGraphReader(new testkit::CallsOnly(held)))
    {
        reader->setRoutingOptions(0, false, false, false, false, true, false);
    }
};

ThroughCallsGraph& throughCallsGraph()
{
    static ThroughCallsGraph shared(graph());
    return shared;
}

// records and required_alone below, with the records read through the stream's calls.
void throughCallsRecords(benchmark::State& state)
{
    const LinkGraph& g = graph();
    RoadGraphReader& reader = *throughCallsGraph().reader;
    os::Vector<GraphLinkFields> fields;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t id : g.nodeIds) {
            GraphNode node;
            reader.readNode(id, node, fields);
            for (const GraphLinkFields& f : fields)
                sum += f.costBasis + f.target;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g.nodeIds.size()));
}

void throughCallsRequiredAlone(benchmark::State& state)
{
    const LinkGraph& g = graph();
    RoadGraphReader& reader = *throughCallsGraph().reader;
    os::Vector<GraphLink> links;
    for (auto _ : state) {
        for (uint32_t id : g.nodeIds) {
            reader.readLinks(id, links);
            benchmark::DoNotOptimize(links.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g.nodeIds.size()));
}

// The work the stored section requires of each uncached node and the peer's memory does
// not do, alone: its record read and its passable links priced (readLinks: the reading
// links does on a miss, the same functions over the same records, without the list
// cache), into one vector, not summed.
void linksUncachedRequiredAlone(benchmark::State& state)
{
    LinkGraph& g = graph();
    os::Vector<GraphLink> links;
    for (auto _ : state) {
        for (uint32_t id : g.nodeIds) {
            g.reader->readLinks(id, links);
            benchmark::DoNotOptimize(links.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g.nodeIds.size()));
}

// The list cache's own work on a miss, alone: for each node in turn, as links does, the
// look-up that misses and the entry made where it missed, on the full cache (the least
// recent entry dropped, the new one taking over its room and becoming the most recent); a
// cache of the reader's capacity, the same ids in the same order, nothing read or stored.
void linksUncachedCacheAlone(benchmark::State& state)
{
    LinkGraph& g = graph();
    LinkListCache cache(RoadGraphReader::cacheCapacity);
    const auto pass = [&g, &cache] {
        for (uint32_t id : g.nodeIds) {
            LinkListCache::Miss miss;
            if (!cache.find(id, miss))
                benchmark::DoNotOptimize(cache.addSlot(id, miss));
        }
    };
    pass();
    for (auto _ : state)
        pass();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g.nodeIds.size()));
}

// cache_alone with each new entry then given as many links as links gives it, copied into
// the entry as links copies them: the list cache's whole part of a miss. The links are copied
// from one list held at hand (the counts are the nodes' own), as ours stores what it has
// just decoded; ours less required_alone less this is the call around the two.
void linksUncachedCacheWithListsAlone(benchmark::State& state)
{
    LinkGraph& g = graph();
    LinkListCache cache(RoadGraphReader::cacheCapacity);
    std::vector<uint32_t> counts;
    os::Vector<GraphLink> source;
    for (uint32_t id : g.nodeIds) {
        os::Vector<GraphLink> links;
        g.reader->readLinks(id, links);
        counts.push_back(links.size());
        if (links.size() > source.size())
            source.assign(links);
    }
    const auto pass = [&g, &cache, &counts, &source] {
        for (uint32_t i = 0; i < g.nodeIds.size(); ++i) {
            LinkListCache::Miss miss;
            if (cache.find(g.nodeIds[i], miss))
                continue;
            HeldLinkList* kept = cache.addSlot(g.nodeIds[i], miss);
            kept->assign(source.data(), counts[i]);
            benchmark::DoNotOptimize(kept->data());
        }
    };
    pass();
    for (auto _ : state)
        pass();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g.nodeIds.size()));
}

// The work the list cache requires of each cached node, alone: the reader's own cache's
// look-up of the 500 lists ours reads, each moved to the most recent end (the exact
// recency order), the lists not read.
void linksCachedRequiredAlone(benchmark::State& state)
{
    LinkGraph& g = graph();
    walkOurs(g, 500);
    LinkListCache& cache = g.reader->linkListCache();
    for (auto _ : state) {
        for (uint32_t i = 0; i < 500; ++i)
            benchmark::DoNotOptimize(cache.find(g.nodeIds[i]));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 500);
}

// The same look-ups as required_alone, each followed by the peer's walk of the node's
// edges: the look-up where a caller's walk of varying list lengths runs between look-ups
// (whose mispredicted ends restart the next look-up), as in ours. Less the peer, it is
// what the look-up costs in that loop; a lower bound, since here the walk does not wait
// for the look-up's answer as ours does.
void linksCachedLookupInPeerWalk(benchmark::State& state)
{
    LinkGraph& g = graph();
    walkOurs(g, 500);
    LinkListCache& cache = g.reader->linkListCache();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < 500; ++i) {
            benchmark::DoNotOptimize(cache.find(g.nodeIds[i]));
            for (const PlainEdge& edge : g.adjacency[i])
                sum += edge.cost + edge.target;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 500);
}

// The walk of the cached lists alone, where the reader holds them: the same 500 lists
// summed as walkOurs sums them, each found once beforehand, no look-up timed. Ours less
// required_alone less this is the call around the look-up.
void linksCachedWalkAlone(benchmark::State& state)
{
    LinkGraph& g = graph();
    walkOurs(g, 500);
    LinkListCache& cache = g.reader->linkListCache();
    std::vector<const HeldLinkList*> held;
    for (uint32_t i = 0; i < 500; ++i)
        held.push_back(cache.find(g.nodeIds[i]));
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const HeldLinkList* list : held) {
            for (const GraphLink& link : *list)
                sum += link.cost + link.target;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 500);
}

// The cached path's own work alone: the least-recently-used look-up of the node's list
// (which moves it to the front) and the copy of its links, 32-byte GraphLinks with their
// reader and stored fields, into the caller's vector; the same 500 nodes and lists.
void linksCachedLruAlone(benchmark::State& state)
{
    LinkGraph& g = graph();
    LinkListCache cache(RoadGraphReader::cacheCapacity);
    for (uint32_t i = 0; i < 500; ++i) {
        os::Vector<GraphLink> links;
        uint32_t next = 0;
        g.reader->links(g.nodeIds[i], links, next);
        if (HeldLinkList* kept = cache.slot(g.nodeIds[i]))
            kept->assign(links.data(), links.size());
    }
    os::Vector<GraphLink> links;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < 500; ++i) {
            cache.get(g.nodeIds[i], links);
            for (const GraphLink& link : links)
                sum += link.cost + link.target;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 500);
}

}

BENCHMARK(linksUncachedOursBy<walkOurs>)->Name("LinksUncached/ours");
BENCHMARK(linksUncachedVectorBy<walkPlain>)->Name("LinksUncached/vector");
BENCHMARK(linksUncachedVectorBy<walkGraphLinks>)->Name("LinksUncached/vector_of_graph_links");
BENCHMARK(linksUncachedRecords)->Name("LinksUncached/records");
BENCHMARK(linksUncachedRequiredAlone)->Name("LinksUncached/required_alone");
BENCHMARK(linksUncachedCacheAlone)->Name("LinksUncached/cache_alone");
BENCHMARK(linksUncachedCacheWithListsAlone)->Name("LinksUncached/cache_with_lists_alone");
BENCHMARK(linksCachedOursBy<walkOurs>)->Name("LinksCached/ours");
BENCHMARK(linksCachedVectorBy<walkPlain>)->Name("LinksCached/vector");
BENCHMARK(linksCachedVectorBy<walkGraphLinks>)->Name("LinksCached/vector_of_graph_links");
BENCHMARK(linksCachedRequiredAlone)->Name("LinksCached/required_alone");
BENCHMARK(linksCachedLookupInPeerWalk)->Name("LinksCached/required_in_peer_walk");
BENCHMARK(linksCachedWalkAlone)->Name("LinksCached/walk_alone");
BENCHMARK(linksCachedLruAlone)->Name("LinksCached/lru_and_copy");
BENCHMARK(throughCallsRecords)->Name("ThroughCalls/records");
BENCHMARK(throughCallsRequiredAlone)->Name("ThroughCalls/required_alone");
BENCHMARK(linksUncachedOursBy<walkOursCopied>)->Name("LinksUncachedCopied/ours");
BENCHMARK(linksUncachedVectorBy<walkPlainCopied>)->Name("LinksUncachedCopied/vector");
BENCHMARK(linksCachedOursBy<walkOursCopied>)->Name("LinksCachedCopied/ours");
BENCHMARK(linksCachedVectorBy<walkPlainCopied>)->Name("LinksCachedCopied/vector");
