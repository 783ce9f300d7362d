/*
 * Answers a route search's questions about nodes and steps of a graph that spans several component
 * maps. Each id is split into map index and local id; the junction map index leads to the ring
 * table, other indexes to that map's reader, and a missing source or reader gives an empty answer.
 * Node records and junction step ids are kept for the life of the object, so linkStep resolves a
 * junction step id only after steps or junctionStep has handed it out.
 */
#include "map/atlas/CrossMapGraph.h"

#include "map/MapFormatException.h"
#include "map/atlas/EmbeddedRoadGraphSource.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/RoadNodeRings.h"

namespace {

constexpr uint32_t junctionMapIndex = MapObjectId::indexRecordsMapIndex();

}

void junctionNodeInfo(GraphNodeInfo& out, uint32_t junction)
{
    out = GraphNodeInfo{CrossMapGraph::junctionKind, junctionMapIndex, GraphNode{}, junction};
}

CrossMapGraph::CrossMapGraph(const RoadNodeRings* rings, EmbeddedRoadGraphSource* source,
    const TrafficOptions& options)
    : m_rings(rings)
    , m_source(source)
    , m_options(options)
{
}

CrossMapGraph::~CrossMapGraph() = default;

GraphNodeInfo* CrossMapGraph::nodeInfo(uint32_t nodeId)
{
    if (GraphNodeInfo* cached = m_nodeInfo.find(nodeId))
        return cached;
    uint32_t mapIndex = 0;
    const uint32_t local = MapObjectId::split(nodeId, mapIndex);
    GraphNodeInfo info;
    if (mapIndex == junctionMapIndex) {
        junctionNodeInfo(info, local);
    } else {
        info.mapIndex = mapIndex;
        if (RoadGraphReader* reader = m_source ? m_source->roadGraph(mapIndex) : nullptr)
            info.node = *reader->node(local);
    }
    // A null from insert is turned into an exception, so callers never get a null record.
    GraphNodeInfo* stored = m_nodeInfo.insert(nodeId, info);
    if (!stored)
        throw MapFormatException();
    return stored;
}

void CrossMapGraph::steps(uint32_t nodeId, os::Vector<GraphStep>& out)
{
    out.resize(0);
    uint32_t mapIndex = 0;
    const uint32_t local = MapObjectId::split(nodeId, mapIndex);
    GraphStep step;
    if (mapIndex == junctionMapIndex) {
        os::Vector<uint32_t> members;
        if (!m_rings || !m_rings->members(local, members))
            return;
        for (uint32_t member : members) {
            junctionStep(step, nodeId, member);
            out.push_back(step);
        }
        return;
    }
    RoadGraphReader* reader = m_source ? m_source->roadGraph(mapIndex) : nullptr;
    if (!reader)
        return;
    uint32_t next = 0;
    // Read where the reader holds them: nothing below calls the reader again.
    for (const GraphLink& link : reader->links(local, next))
        out.push_back(GraphStep{mapNodeKind, mapIndex, link, 0, 0});
    // Border nodes are numbered from firstBorderNodeId upwards, so a lower local id needs no ring
    // lookup.
    if (local < reader->firstBorderNodeId() || !m_rings)
        return;
    const uint32_t ring = m_rings->ringOf(mapIndex, local);
    if (ring == RoadNodeRings::noRing)
        return;
    junctionStep(step, nodeId, MapObjectId::make(junctionMapIndex, ring));
    out.push_back(step);
}

void CrossMapGraph::junctionStep(GraphStep& out, uint32_t from, uint32_t to)
{
    // The key is directed: A to B and B to A hash alike, as to ^ from is symmetric, but compare
    // unequal and get separate ids. The first two steps asked for get local ids 0 and 1.
    const StepKey key{to, from};
    uint32_t id = 0;
    if (const uint32_t* known = m_junctionSteps.find(key)) {
        id = *known;
    } else {
        id = MapObjectId::make(junctionMapIndex, m_nextStep++);
        m_junctionSteps.insert(key, id);
    }
    out = GraphStep{junctionKind, 0, GraphLink{}, id, to};
}

void CrossMapGraph::findJunctionStep(GraphStep& out, uint32_t stepId)
{
    // The table is keyed by node pair, so an id can only be found by walking it; the key then
    // supplies the target.
    os::HashMap<StepKey, uint32_t>::Iterator it(m_junctionSteps);
    while (const uint32_t* id = it.next()) {
        if (*id == stepId) {
            out = GraphStep{junctionKind, 0, GraphLink{}, stepId, it.key().to};
            return;
        }
    }
    out = GraphStep{};
}

void CrossMapGraph::linkStep(GraphStep& out, uint32_t id)
{
    uint32_t mapIndex = 0;
    const uint32_t local = MapObjectId::split(id, mapIndex);
    if (mapIndex == junctionMapIndex) {
        findJunctionStep(out, id);
        return;
    }
    out = GraphStep{};
    RoadGraphReader* reader = m_source ? m_source->roadGraph(mapIndex) : nullptr;
    if (!reader)
        return;
    // Set only once a reader is found, so that a map without one yields a wholly empty step.
    out.mapIndex = mapIndex;
    reader->link(out.link, local);
}
