/*
 * Turns a network of nodes and roads into the primary graph and geometry records of a map scene.
 * networkMapScene parses the text line by line, checks references as it goes and sets up the
 * scene, then calls addRoadNetwork. That call splits each road into directed links and writes
 * their global indexes back into the road. Turns can be resolved only afterwards, because they
 * name roads while the graph wants link indexes. The field widths come last, when the counts they
 * must cover are known.
 */
#include "RoadNetwork.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

namespace mapwriter {

// Road ends must be valid indexes into network.nodes. The links of a node follow road order, with
// a two-way road adding one at each end. The roads in network are modified: forward and backward
// receive the link indexes.
void addRoadNetwork(OwnMapScene& scene, RoadNetworkScene& network)
{
    const size_t n = network.nodes.size();
    // Each road's forward link leaves its first node, the backward one its last.
    std::vector<std::vector<std::pair<uint32_t, bool>>> outgoing(n);
    for (uint32_t r = 0; r < network.roads.size(); ++r) {
        outgoing.at(network.roads[r].from).push_back({r, true});
        if (!network.roads[r].oneWay)
            outgoing.at(network.roads[r].to).push_back({r, false});
    }
    GraphScene& g = scene.primary;
    g.nodes.assign(n, {});
    for (size_t v = 0; v < n; ++v) {
        g.nodes[v].x = uint32_t(network.nodes[v].first);
        g.nodes[v].y = uint32_t(network.nodes[v].second);
        for (const auto& [r, forward] : outgoing[v]) {
            const NetworkRoad& road = network.roads[r];
            GraphLinkScene link;
            link.target = forward ? road.to : road.from;
            // The all-ones value means that no separate backward attributes are given, so it
            // cannot itself be used as an attribute word.
            link.attributes = forward || road.backwardAttributes == 0xFFFFFFFF ? road.attributes
                                                                               : road.backwardAttributes;
            link.length = road.length ? road.length : 100 + r;
            g.nodes[v].links.push_back(link);
        }
    }
    // Global link indexes count the links of the nodes in order.
    uint32_t first = 0;
    for (uint32_t v = 0; v < n; ++v) {
        for (uint32_t j = 0; j < outgoing[v].size(); ++j) {
            // outgoing[v] and the node's links were filled in the same order, so j matches both.
            // If the first two nodes have 2 and 3 links, the third node's links start at index 5.
            // A one-way road gets no backward index and keeps what it had.
            const auto& [r, forward] = outgoing[v][j];
            (forward ? network.roads[r].forward : network.roads[r].backward) = first + j;
        }
        first += uint32_t(outgoing[v].size());
    }
    scene.records.clear();
    for (const NetworkRoad& road : network.roads) {
        GeometryRecordScene record;
        record.type = road.type;
        record.nameRef = road.nameRef;
        record.oneWay = road.oneWay;
        record.forwardLink = road.forward;
        // The record has 0 for a missing backward link, while the road itself marks it with all
        // ones; oneWay tells this 0 from link index 0.
        record.backwardLink = road.oneWay ? 0 : road.backward;
        // The base is added to geometry points only; the graph nodes above keep the plain stored
        // coordinates.
        auto at = [&](const std::pair<int64_t, int64_t>& p) {
            return std::pair<int64_t, int64_t>{p.first + scene.baseX, p.second + scene.baseY};
        };
        record.points.push_back(at(network.nodes[road.from]));
        for (const auto& p : road.middle)
            record.points.push_back(at(p));
        record.points.push_back(at(network.nodes[road.to]));
        scene.records.push_back(record);
    }
}

namespace {

// Returns the bits needed for v, at least 1 and at most 32: 0 gives 1, 5 gives 3 and 256 gives 9.
uint32_t bitsFor(uint64_t v)
{
    uint32_t n = 1;
    while (n < 32 && (v >> n) != 0)
        ++n;
    return n;
}

}

OwnMapScene networkMapScene(const std::string& text)
{
    RoadNetworkScene network;
    struct Turn {
        uint32_t node, inRoad, inForward, outRoad, outForward;
    };
    std::vector<Turn> turns;
    std::vector<uint32_t> borders;
    std::istringstream lines(text);
    std::string line;
    uint32_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // The comment is cut before parsing, so a line holding nothing else counts as blank; it is
        // skipped but still numbered for error messages.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind))
            continue;
        // Stays false for an unknown keyword, which is then rejected like a malformed item.
        bool ok = false;
        if (kind == "node") {
            int64_t x = 0, y = 0;
            ok = bool(in >> x >> y) && x >= 0 && y >= 0 && x < (1 << 24) && y < (1 << 24);
            network.nodes.push_back({x, y});
        } else if (kind == "road") {
            NetworkRoad road;
            uint32_t oneWay = 0;
            // References are checked against what has been read so far, so nodes must come before
            // the roads that use them, and roads before their turns. Numbers are read as decimal,
            // so an attribute written as 0x1B fails.
            ok = bool(in >> road.from >> road.to >> oneWay >> road.attributes >> road.length) &&
                road.from < network.nodes.size() && road.to < network.nodes.size() && road.length < (1u << 21);
            road.oneWay = oneWay != 0;
            road.type = 3;
            network.roads.push_back(road);
        } else if (kind == "border") {
            uint32_t node = 0;
            ok = bool(in >> node) && node < network.nodes.size();
            borders.push_back(node);
        } else if (kind == "turn") {
            Turn t{};
            ok = bool(in >> t.node >> t.inRoad >> t.inForward >> t.outRoad >> t.outForward) &&
                t.node < network.nodes.size() && t.inRoad < network.roads.size() && t.outRoad < network.roads.size();
            turns.push_back(t);
        }
        if (!ok)
            throw std::invalid_argument("network line " + std::to_string(number) + ": " + line);
    }
    if (network.nodes.empty())
        throw std::invalid_argument("network without nodes");

    OwnMapScene scene;
    scene.header.magic = "GQTM";
    scene.header.version = 16;
    scene.header.flags = 1u << 18;
    scene.routable = true;
    scene.precision = 24;
    scene.baseX = 0;
    scene.baseY = 0;
    scene.leafSize = 32;
    scene.childWidth = 20;
    int64_t maxX = 0, maxY = 0;
    for (const auto& [x, y] : network.nodes) {
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    // Map units are the stored coordinates shifted by 31 - precision.
    const int64_t shift = 31 - scene.precision;
    // The low edges lie 1024 stored units below zero, in doubled map units: -(1024 << 7) * 2 =
    // -262144.
    scene.header.minX2 = int32_t(-(int64_t(1024) << shift) * 2);
    scene.header.minY2 = int32_t(-(int64_t(1024) << shift) * 2);
    scene.header.maxX2 = int32_t(((maxX + 1024) << shift) * 2);
    scene.header.maxY2 = int32_t(((maxY + 1024) << shift) * 2);
    // The set removes duplicates and sorts, so the attribute dictionary does not depend on the
    // order of the roads.
    std::set<uint32_t> attributes;
    uint32_t longest = 1;
    for (const NetworkRoad& r : network.roads) {
        attributes.insert(r.attributes);
        longest = std::max(longest, r.length);
    }
    // A network without roads still gets a dictionary of one entry.
    if (attributes.empty())
        attributes.insert(0x1B);
    GraphScene& g = scene.primary;
    g.version = 16;
    g.attributes.assign(attributes.begin(), attributes.end());
    // Must run before the turns are resolved, since it fills in the link indexes they use, and
    // before g.nodes is indexed below.
    addRoadNetwork(scene, network);
    uint64_t links = 0;
    for (const GraphNodeScene& n : g.nodes)
        links += n.links.size();
    // Forbidden turns, grouped by node in node order.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> byNode(network.nodes.size());
    for (const Turn& t : turns) {
        const NetworkRoad& in = network.roads[t.inRoad];
        const NetworkRoad& out = network.roads[t.outRoad];
        const uint32_t a = t.inForward ? in.forward : in.backward;
        const uint32_t b = t.outForward ? out.forward : out.backward;
        // This catches a turn that uses the backward direction of a one-way road, whose index was
        // never filled in.
        if (a == 0xFFFFFFFF || b == 0xFFFFFFFF)
            throw std::invalid_argument("turn over a missing link");
        byNode[t.node].push_back({a, b});
    }
    for (uint32_t v = 0; v < byNode.size(); ++v)
        if (!byNode[v].empty()) {
            g.turnSets.push_back(byNode[v]);
            // The size is read after the push, so set numbers start at 1 and the first set in
            // turnSets is number 1.
            g.nodes[v].transitionSet = uint32_t(g.turnSets.size());
        }
    if (!g.turnSets.empty())
        g.graphFlags |= 2;
    // Border nodes, where the map meets its neighbours: the detailed graph stores the flag.
    if (!borders.empty())
        g.graphFlags |= 1;
    for (uint32_t v : borders)
        g.nodes[v].border = 1;
    // One width serves both node numbers and turn set numbers, so the larger need decides: 9 nodes
    // and 1 set give max(4, 2) = 4.
    g.idWidth = std::max(bitsFor(network.nodes.size()), bitsFor(g.turnSets.size() + 1));
    // Covers the link count plus one: 7 links give bitsFor(8) = 4.
    g.turnWidth = bitsFor(links + 1);
    g.xWidth = bitsFor(uint64_t(maxX));
    g.yWidth = bitsFor(uint64_t(maxY));
    g.geometryWidth = 28;
    g.lengthWidth = bitsFor(longest);
    return scene;
}

}
