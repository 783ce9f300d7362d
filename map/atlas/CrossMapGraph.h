#pragma once

#include "map/RoadGraphTypes.h"
#include "map/atlas/RoadGraphReader.h"
#include "os/core/HashMap.h"
#include "os/core/Vector.h"

#include <cstdint>

class EmbeddedRoadGraphSource;
class RoadNodeRings;

// What the route search knows of a node of the cross-map graph: a component map's road
// graph node (kind 0) or a junction between maps (kind 1, map index 62, no node fields).
struct GraphNodeInfo {
    uint32_t kind = 0;
    uint32_t mapIndex = 0;
    GraphNode node;
    uint32_t junction = 0;
};

// One way out of a node: a link inside a component map (kind 0; the target is the link's
// target in mapIndex) or a step into or out of a junction (kind 1; the empty link, an id
// of map 62 and the atlas node id it leads to).
struct GraphStep {
    uint32_t kind = 0;
    uint32_t mapIndex = 0;
    GraphLink link;
    uint32_t stepId = 0;
    uint32_t target = 0;
};

// The road graph of an atlas for one route calculation: the component maps' reduced road
// graphs joined through the junction rings. Nodes are atlas ids (map index, local node
// id); junctions are ids of map 62 whose local id is the ring number. Junction steps get
// ids of map 62 numbered from 0 in the order they are first asked for.
class CrossMapGraph {
public:
    static constexpr uint32_t mapNodeKind = 0;
    static constexpr uint32_t junctionKind = 1;

    // Neither the rings nor the source are owned.
    CrossMapGraph(const RoadNodeRings* rings, EmbeddedRoadGraphSource* source, const TrafficOptions& options);
    ~CrossMapGraph();
    CrossMapGraph(const CrossMapGraph&) = delete;
    CrossMapGraph& operator=(const CrossMapGraph&) = delete;

    // The cached record of a node; a map without a reader gives an empty map node.
    GraphNodeInfo* nodeInfo(uint32_t nodeId);
    // Replaces out with the steps that leave the node: a junction leads to every member of
    // its ring; a map node has its passable links and, as a border node in a ring, the
    // step into the junction.
    void steps(uint32_t nodeId, os::Vector<GraphStep>& out);
    // The step of an atlas link id or a junction step id; an empty step when unknown.
    void linkStep(GraphStep& out, uint32_t id);
    void junctionStep(GraphStep& out, uint32_t from, uint32_t to);
    void findJunctionStep(GraphStep& out, uint32_t stepId);

    const TrafficOptions& options() const { return m_options; }

private:
    struct StepKey {
        uint32_t to = 0;
        uint32_t from = 0;

        uint32_t hash() const { return to ^ from; }
        friend bool operator==(const StepKey&, const StepKey&) = default;
    };

    const RoadNodeRings* m_rings;
    EmbeddedRoadGraphSource* m_source;
    TrafficOptions m_options;
    os::HashMap<uint32_t, GraphNodeInfo> m_nodeInfo;
    os::HashMap<StepKey, uint32_t> m_junctionSteps;
    uint32_t m_nextStep = 0;
};

void junctionNodeInfo(GraphNodeInfo& out, uint32_t junction);
