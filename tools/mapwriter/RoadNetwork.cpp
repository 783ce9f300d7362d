#include "RoadNetwork.h"

namespace mapwriter {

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
            link.attributes = forward || road.backwardAttributes == 0xFFFFFFFF ? road.attributes
                                                                               : road.backwardAttributes;
            link.length = 100 + r;
            g.nodes[v].links.push_back(link);
        }
    }
    for (uint32_t v = 0; v < n; ++v)
        for (uint32_t j = 0; j < outgoing[v].size(); ++j) {
            const auto& [r, forward] = outgoing[v][j];
            (forward ? network.roads[r].forward : network.roads[r].backward) = linkIndexOf(g, v, j);
        }
    scene.records.clear();
    for (const NetworkRoad& road : network.roads) {
        GeometryRecordScene record;
        record.type = road.type;
        record.nameRef = road.nameRef;
        record.oneWay = road.oneWay;
        record.forwardLink = road.forward;
        record.backwardLink = road.oneWay ? 0 : road.backward;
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

}
