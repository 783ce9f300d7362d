/*
 * Runs route searches over small hand-built scenes whose routes can be counted by eye, and checks
 * them against networkx on a generated 20,000-element scene. In the search tests a scene becomes a
 * LayerFixture, a map layer reads the fixture's header and streams, a RouteNodeStore holds that
 * layer's node records, and a RouteSearchCore or SearchRunner searches on top. One core serves
 * many searches, so a fresh two-sided search calls reset(), runs side 0 from the start and side 1
 * from the target, and only then reads best() or collectPath(). Other tests take the pieces alone:
 * node store, neighbour lists, label heap and the directed view of a layer.
 */
#include "LayerNetworkFixture.h"

#include "map/layered/DirectedMapLayer.h"
#include "map/layered/ProfileMapLayer.h"
#include "map/layered/RouteSearchCore.h"
#include "map/layered/SearchRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace layertest {

namespace {

// Stops side 1 once its settled cost cannot improve the meeting any more.
class MeetingBoundHook : public SearchHook {
public:
    explicit MeetingBoundHook(RouteSearchCore& core)
        : m_core(&core)
    {
    }
    // Returning false ends the run. Nodes settle in order of rising cost, so once side 1 settles
    // one at the best meeting's cost or above, every later meeting would cost at least as much.
    // Side 0 is never stopped here, because its labels must be complete before side 1 looks for
    // meetings.
    bool settled(uint32_t side, uint32_t, RouteNodeInfo&, uint32_t cost) override
    {
        return side == 0 || cost < m_core->best();
    }

private:
    // Not owned: the core must outlive the hook, and best() is read afresh at each settled node
    // because it falls as meetings are found.
    RouteSearchCore* m_core;
};

// Plain, routable: attr2 bit 0x4000, 40 km/h.
constexpr uint32_t routable = 0x40010002;

// Owner and start are the same node, so the element counts as an own element of `from` and as a
// linked one of `to`.
mapwriter::LayerElementScene plainElement(uint32_t from, uint32_t to, uint32_t length, bool forward = true,
    bool backward = true)
{
    mapwriter::LayerElementScene e;
    e.owner = e.start = from, e.end = to, e.length = length, e.forward = forward, e.backward = backward;
    e.attribute = routable;
    return e;
}

// A line of nodes 0 - 1 - 2 - 3 and node 4 alone.
mapwriter::LayerScene lineScene()
{
    mapwriter::LayerScene s;
    s.nodes = {{0, 0, 0, false}, {10, 0, 0, false}, {20, 0, 0, false}, {30, 0, 0, false}, {40, 40, 0, false}};
    // Element 1 is one-way 1 -> 2, and element 2 is stored from 3 to 2. A route 0 -> 3 therefore
    // has to take its last element against the stored direction, and no route leads from 3 back to
    // 0. Node 2 owns no element at all.
    s.elements = {plainElement(0, 1, 1000), plainElement(1, 2, 1000, true, false), plainElement(3, 2, 1000)};
    mapwriter::NameLanguageScene en;
    en.language = english;
    en.groups = {{{{0, {u"Road"}}}}};
    s.names.languages = {en};
    s.names.twoGroups = false;
    return s;
}

// Copies into a std::vector so that a whole path can be compared with a literal list in one
// expectation.
std::vector<LayerElementRef> refsOf(const os::Vector<LayerElementRef>& refs)
{
    return std::vector<LayerElementRef>(refs.begin(), refs.end());
}

}

TEST(RouteSearchCoreTest, TwoSidedSearchMatchesNetworkxOnGeneratedNetwork)
{
    if (std::system("python3 -c 'import networkx' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-networkx is not installed (scripts/setup installs it)";
    const mapwriter::LayerScene scene = mapwriter::randomLayerScene(20000, 5);
    ASSERT_EQ(scene.elements.size(), 20000u);
    LayerFixture f(scene);
    ProfileMapLayer layer(f.header.get(), f.streams.get());
    const uint32_t nodeCount = layer.nodeCount();

    // A writable array, because mkstemp replaces the X characters in place. It also creates and
    // opens the file; only the name is needed, so the descriptor is closed at once.
    char path[] = "/tmp/kestrun_layer_graph_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path) << mapwriter::routableEdgeList(scene);
    // A fixed seed, so that a failing pair comes up again on the next run.
    std::mt19937 random(17);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    std::ostringstream pairText;
    for (int i = 0; i < 100; ++i) {
        pairs.emplace_back(random() % nodeCount, random() % nodeCount);
        pairText << " " << pairs.back().first << " " << pairs.back().second;
    }
    // A DiGraph holds one edge per ordered node pair and add_edge overwrites its weight, so the
    // script keeps the cheapest of parallel roads: 3 -> 7 at 500 and at 400 leaves 400. It prints
    // one line per pair, with -1 where there is no path or the start or target occurs in no edge.
    const std::string script =
        "import sys,networkx as nx\n"
        "g=nx.DiGraph()\n"
        "for line in open(sys.argv[1]):\n"
        " s,t,c=map(int,line.split())\n"
        " if not g.has_edge(s,t) or g[s][t]['weight']>c: g.add_edge(s,t,weight=c)\n"
        "a=list(map(int,sys.argv[2:]))\n"
        "for i in range(0,len(a),2):\n"
        " try: print(nx.dijkstra_path_length(g,a[i],a[i+1]))\n"
        " except (nx.NetworkXNoPath,nx.NodeNotFound): print(-1)\n";
    // The shell sees the script inside double quotes, so the script itself may use only single
    // quotes. The edge file becomes argv[1] and the node numbers follow from argv[2].
    const std::string command = "python3 -c \"" + script + "\" " + path + pairText.str();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<int64_t> expected;
    long long value = 0;
    while (fscanf(pipe, "%lld", &value) == 1)
        expected.push_back(value);
    // Read to the end of the output first; a status of 0 then says that the script did not break
    // off halfway.
    EXPECT_EQ(pclose(pipe), 0);
    std::remove(path);
    // Answers are matched to pairs by position, so a missing line must end the test before
    // expected[i] is used.
    ASSERT_EQ(expected.size(), pairs.size());

    RouteNodeStore store(layer);
    RouteSearchCore core(store);
    core.compound = 0;
    MeetingBoundHook hook(core);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto [from, to] = pairs[i];
        SCOPED_TRACE(testing::Message() << from << " -> " << to);
        // Without the reset, labels of the previous pair would still take part in this search.
        core.reset();
        core.run(from, 0);
        core.hook = &hook;
        core.run(to, 1);
        core.hook = nullptr;
        if (expected[i] < 0) {
            EXPECT_EQ(core.best(), SearchLabel::none);
            continue;
        }
        ASSERT_EQ(int64_t(core.best()), expected[i]);
        // The collected route runs from the start to the target over usable directions
        // and costs what the search found.
        os::Vector<LayerElementRef> path;
        core.collectPath(path, 0, RouteSearchCore::allSides, true);
        // Walks the route from node to node: a forward step must begin at the element's start
        // node, a backward step at its end node. An empty path passes only when start and target
        // are the same node.
        uint32_t at = from;
        uint64_t cost = 0;
        for (const LayerElementRef& step : path) {
            LayerElement e;
            layer.readElement(step.element, e);
            if (step.forward) {
                ASSERT_TRUE(e.forwardOk);
                ASSERT_EQ(e.startNode, at);
                at = e.endNode;
            } else {
                ASSERT_TRUE(e.backwardOk);
                ASSERT_EQ(e.endNode, at);
                at = e.startNode;
            }
            cost += e.time;
        }
        EXPECT_EQ(at, to);
        EXPECT_EQ(int64_t(cost), expected[i]);
    }
}

TEST(RouteSearchCoreTest, RunsHooksAndMeetings)
{
    LayerFixture f(lineScene());
    ProfileMapLayer layer(f.header.get(), f.streams.get());
    RouteNodeStore store(layer);
    RouteSearchCore core(store);
    core.compound = 0;

    // Node 4 has no elements: only the start settles.
    EXPECT_EQ(core.run(4, 0), SearchLabel::none);
    EXPECT_EQ(core.settledCount(), 1u);

    // A hook that stops at the start answers 0 and leaves the heap empty.
    core.reset();
    StopAtHook atStart(core, SearchLabel::none, 0, 0xFFFFFFFF);
    core.hook = &atStart;
    EXPECT_EQ(core.run(0, 0), 0u);
    EXPECT_TRUE(core.heap(0).empty());
    core.hook = nullptr;

    // Element 1 is one-way 1 -> 2: from 3 the search reaches 2 but not 1 or 0.
    core.reset();
    core.run(3, 0);
    EXPECT_NE(core.settledLabel(0, 2), 0u);
    EXPECT_EQ(core.settledLabel(0, 1), 0u);
    // Sides that never meet leave no route.
    core.run(4, 1);
    EXPECT_EQ(core.best(), SearchLabel::none);
    os::Vector<LayerElementRef> path;
    // A leftover entry, to show that collectPath empties its output even when there is no route to
    // write.
    path.push_back({1, 9});
    core.collectPath(path, 0, RouteSearchCore::allSides, true);
    EXPECT_TRUE(path.empty());

    // 0 -> 3: e0 forward, e1 forward, e2 against its direction.
    core.reset();
    core.run(0, 0);
    core.run(3, 1);
    // Each element of length 1000 costs 2880 at this attribute, so three of them make 8640.
    EXPECT_EQ(core.best(), 3u * 2880);
    core.collectPath(path, 0, RouteSearchCore::allSides, true);
    EXPECT_EQ(refsOf(path), (std::vector<LayerElementRef>{{1, 0}, {1, 1}, {0, 2}}));
}

TEST(RouteSearchCoreTest, NodeRecordsAreReadOnceAndStayPut)
{
    // Counts the reads that reach the layer and can fail one of them. The index 0xFFFFFFFF stands
    // for no failure.
    struct CountingLayer : MapLayer {
        using MapLayer::MapLayer;
        LayerNode* readNode(uint32_t index, LayerNode& node) override
        {
            ++reads;
            if (index == failing) {
                // Disarmed before the throw, so the next read of the same node succeeds.
                failing = 0xFFFFFFFF;
                throw MapFormatException();
            }
            return MapLayer::readNode(index, node);
        }
        int reads = 0;
        uint32_t failing = 0xFFFFFFFF;
    };
    LayerFixture f(lineScene());
    CountingLayer layer(f.header.get(), f.streams.get());
    RouteNodeStore store(layer);
    // The reference is kept across the later info() calls, which must not move the record. Node 2
    // is asked for again in the loop, yet the count ends at 4, not 5.
    RouteNodeInfo& first = store.info(2);
    for (uint32_t id = 0; id < 4; ++id)
        store.info(id);
    EXPECT_EQ(&store.info(2), &first);
    EXPECT_EQ(layer.reads, 4);
    // A new search keeps the records read and forgets their labels.
    first.labelRef = 7;
    store.reset();
    EXPECT_EQ(&store.info(2), &first);
    EXPECT_EQ(first.labelRef, 0u);
    EXPECT_EQ(first.node.index, 2u);
    EXPECT_EQ(layer.reads, 4);
    // A read that fails keeps nothing: the next use reads the record again.
    RouteNodeStore second(layer);
    layer.failing = 1;
    EXPECT_THROW(second.info(1), MapFormatException);
    EXPECT_EQ(second.info(1).node.index, 1u);
    // Four reads through the first store, then the failed one and its repeat, since the count goes
    // up before the throw.
    EXPECT_EQ(layer.reads, 6);
    // The inline record stands after the dense range; ids beyond it are refused.
    EXPECT_EQ(&store.info(5), &store.inlineRecord());
    // The scene has nodes 0 to 4, so the inline record has id 5. Its firstElement is 3, one past
    // the last element, which closes the range of node 4.
    EXPECT_EQ(store.info(5).node.firstElement, 3u);
    EXPECT_THROW(store.info(6), MapFormatException);
}

TEST(RouteSearchCoreTest, NeighbourModes)
{
    LayerFixture f(lineScene());
    RouteNodeStore store(*f.layer);
    os::Vector<RouteEdgeRecord> out;
    // Node 2: no own elements; e1 and e2 end there.
    store.neighbours(2, RouteNodeStore::ownElements, out);
    EXPECT_TRUE(out.empty());
    store.neighbours(2, RouteNodeStore::plainBothWays, out);
    ASSERT_EQ(out.size(), 2u);
    // e1 (1 -> 2, forward only) seen from its end: side 1 may take it, side 0 not.
    EXPECT_EQ(out[0].element, 1u);
    EXPECT_EQ(out[0].farNode(), 1u);
    // The mask keeps the top five bits, the flags, and drops the far node number held below them.
    EXPECT_EQ(out[0].nodeWord & 0xF8000000u, RouteEdgeRecord::setBit | RouteEdgeRecord::side1Bit
        | RouteEdgeRecord::reversedBit);
    store.neighbours(1, RouteNodeStore::ownElements, out);
    ASSERT_EQ(out.size(), 1u);
    // Seen from its start, e1 has no reversed bit and is open to side 0 only. The whole word is
    // compared, so no other flag may be set.
    EXPECT_EQ(out[0].nodeWord, 2u | RouteEdgeRecord::setBit | RouteEdgeRecord::side0Bit);
    // Mode 7 yields no records, and the one from the call before is gone: the list is emptied
    // first.
    store.neighbours(1, 7, out);
    EXPECT_TRUE(out.empty());
}

TEST(RouteSearchCoreTest, RunnerStepsAdvancesAndConnects)
{
    LayerFixture f(lineScene());
    ProfileMapLayer layer(f.header.get(), f.streams.get());
    SearchRunner runner(layer);
    runner.core().compound = 0;
    os::Vector<LayerElementRef> out;
    // Code 700: node 1's first own element (e1 to node 2); 701: its first linked one (e0).
    EXPECT_EQ(runner.stepByCode(out, 1, 700), 2u);
    // The step is appended behind the first one, so `out` has to be emptied between cases. It
    // takes e0 against its direction and ends at node 0.
    EXPECT_EQ(runner.stepByCode(out, 1, 701), 0u);
    EXPECT_EQ(refsOf(out), (std::vector<LayerElementRef>{{1, 1}, {0, 0}}));
    EXPECT_EQ(runner.stepByCode(out, 1, 702), SearchLabel::none);

    out.resize(0);
    EXPECT_EQ(runner.connect(out, 0, 3, 0, 0xFFFFFFFF), 3u);
    EXPECT_EQ(refsOf(out), (std::vector<LayerElementRef>{{1, 0}, {1, 1}, {0, 2}}));
    // Side 1 from node 3 back to node 0: the steps still come in travel order.
    out.resize(0);
    runner.connect(out, 3, 0, 1, 0xFFFFFFFF);
    EXPECT_EQ(refsOf(out), (std::vector<LayerElementRef>{{1, 0}, {1, 1}, {0, 2}}));
    // Label 2 is node 1's (labels are made in order 0, 1, 2, ...).
    out.resize(0);
    EXPECT_EQ(runner.advance(out, 2, 0, 0, 0xFFFFFFFF), 1u);
    EXPECT_EQ(refsOf(out), (std::vector<LayerElementRef>{{1, 0}}));
    out.resize(0);
    // No label 40 exists in a scene of five nodes: the answer is none and no step is added.
    EXPECT_EQ(runner.advance(out, 40, 0, 0, 0xFFFFFFFF), SearchLabel::none);
    EXPECT_TRUE(out.empty());
}

TEST(RouteSearchCoreTest, LoweringALabelMovesItsHeapEntry)
{
    // Slot 0 stays unused because label number 0 means "no label"; labels 1 to 5 carry the test.
    os::Vector<SearchLabel> labels;
    labels.resize(6);
    IndexedRecordHeap<SearchLabel> heap(labels);
    const uint32_t costs[] = {0, 50, 20, 40, 30, 60};
    for (uint32_t i = 1; i < 6; ++i)
        heap.pushRecord(costs[i], i);
    labels[5].cost = 10;
    // The heap does not notice a cost written straight into a label, so raise() must follow. Label
    // 5 drops from 60 to 10 and comes out first, ahead of 2 (20), 4 (30), 3 (40) and 1 (50).
    heap.raise(5);
    std::vector<uint32_t> order;
    while (!heap.empty()) {
        const uint32_t label = heap.popMinimum();
        EXPECT_EQ(labels[label].heapPos, 0u);
        order.push_back(label);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{5, 2, 4, 3, 1}));

    LayerFixture f(lineScene());
    RouteNodeStore store(*f.layer);
    RouteSearchCore core(store);
    core.compound = 0;
    core.run(0, 0);
    const uint32_t one = core.labelOf(0, store.info(1));
    ASSERT_NE(one, 0u);
    EXPECT_EQ(core.label(0, one).cost, 2880u);
    // 5000 is above the present 2880, so the label stays as it is and the answer is 0. A lower
    // cost is taken and answers the label's number.
    EXPECT_EQ(decreaseLabelCost(core, 0, 5000, 1), 0u);
    EXPECT_EQ(decreaseLabelCost(core, 0, 100, 1), one);
    EXPECT_EQ(core.label(0, one).cost, 100u);
    // A node without a label changes nothing.
    EXPECT_EQ(decreaseLabelCost(core, 0, 1, 4), 0u);
}

TEST(DirectedMapLayerTest, DirectedElementsAndAdjacency)
{
    LayerFixture f(squareScene(20));
    DirectedMapLayer directed(*f.layer);
    // Each element appears twice: 2 * i along its direction and 2 * i + 1 against it. Six elements
    // give 12, and node 1's own elements 2 and 3 become the range 4 to 8.
    EXPECT_EQ(directed.elementCount(), 12u);
    LayerNode node;
    directed.readNode(1, node);
    EXPECT_EQ(node.firstElement, 4u);
    EXPECT_EQ(node.endElement, 8u);
    LayerElement e;
    // Element 3 (1 -> 2, forward only) against its direction.
    directed.readElement(7, e);
    // Read as 7, element 3 has its ends and its permissions swapped, so forwardOk tells whether
    // this directed element itself may be travelled.
    EXPECT_EQ(e.index, 7u);
    EXPECT_FALSE(e.forwardOk);
    EXPECT_TRUE(e.backwardOk);
    EXPECT_EQ(e.endNode, 1u);
    EXPECT_EQ(directed.startNode(e), 2u);
    directed.readElement(6, e);
    EXPECT_TRUE(e.forwardOk);
    EXPECT_EQ(e.endNode, 2u);

    // Directed indices in the exact order the layer lists them. Barred directions are left out:
    // node 1 is left by 11, 4 and 6, but 7 does not enter it because e3 is one-way.
    struct Case {
        uint32_t node;
        std::vector<uint32_t> leaving;
        std::vector<uint32_t> entering;
    };
    // e5 (3 -> 1) is backward only: it leaves node 1 (as 11) and enters node 3 (as 11).
    // The compound e1 appears nowhere.
    const Case cases[] = {
        {1, {11, 4, 6}, {5}},
        {2, {8}, {6, 9}},
        {3, {1, 9}, {0, 8, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        directed.readNode(c.node, node);
        os::Vector<LayerElement> list;
        directed.nodeElements(node, list);
        std::vector<uint32_t> leaving;
        for (const LayerElement& x : list)
            leaving.push_back(x.index);
        EXPECT_EQ(leaving, c.leaving);
        // The same list is passed again; its earlier contents are replaced, not added to.
        directed.linkedElements(node, list);
        std::vector<uint32_t> entering;
        for (const LayerElement& x : list)
            entering.push_back(x.index);
        EXPECT_EQ(entering, c.entering);
    }
    os::Vector<gfx::Point> forward, backward;
    // 4 and 5 are the two directions of element 2, so they must give the same points in opposite
    // order.
    directed.readElement(4, e);
    directed.elementPoints(e, forward);
    directed.readElement(5, e);
    directed.elementPoints(e, backward);
    ASSERT_EQ(forward.size(), 4u);
    ASSERT_EQ(backward.size(), 4u);
    EXPECT_EQ(forward[0], backward[3]);
    EXPECT_EQ(forward[1], backward[2]);
}

}
