/*
 * Lets the cross-map route search see an atlas through one narrow interface, holding only a
 * borrowed pointer to it. Questions about maps are forwarded to the atlas, while junctions come
 * from its node rings: an atlas-wide node number is split into a map index and a local node, and
 * these two find the ring. A map that fails to open with an I/O or format error becomes null, and
 * a node without a ring becomes false, so the search can go on.
 */
#include "map/atlas/AtlasCrossMap.h"

#include "map/MapFormatException.h"
#include "map/OnlineDataLayer.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/IndexOutOfDateException.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/RoadNodeRings.h"
#include "os/io/IOExceptions.h"

AtlasCrossMap::AtlasCrossMap(Atlas& atlas)
    : m_atlas(&atlas)
{
}

Map* AtlasCrossMap::routingMap(uint32_t k)
{
    if (k >= MapObjectId::maxComponentMaps)
        return nullptr;
    try {
        return m_atlas->routingMapAt(k, true, false);
    } catch (const os::IOException&) {
    } catch (const MapFormatException&) {
        // Out of date or damaged: the search goes on without the map.
    }
    return nullptr;
}

bool AtlasCrossMap::mapHasTransitGraph(uint32_t k) { return m_atlas->mapHasTransitGraph(k); }

uint32_t AtlasCrossMap::roadGraphLevel(uint32_t k) { return m_atlas->roadGraphLevel(k); }

bool AtlasCrossMap::isLowerLevelMap(uint32_t k) { return m_atlas->isLowerLevelMap(k); }

bool AtlasCrossMap::junctionEntries(uint32_t atlasNode, uint8_t transit, std::vector<JunctionMember>& out)
{
    const RoadNodeRings* rings = m_atlas->nodeRings();
    if (!rings || atlasNode == MapObjectId::none)
        return false;
    uint32_t k = 0;
    const uint32_t local = MapObjectId::split(atlasNode, k);
    if (k >= MapObjectId::maxComponentMaps || (transit && !m_atlas->mapHasTransitGraph(k)))
        return false;
    const uint32_t ring = rings->ringOf(k, local);
    os::Vector<uint32_t> members;
    if (ring == RoadNodeRings::noRing || !rings->members(ring, members))
        return false;
    // Cleared only once the ring is known, so after a false return the caller's list still holds
    // what it held before.
    out.clear();
    for (uint32_t member : members) {
        JunctionMember e;
        e.node = member;
        // A ring may join maps with and without a transit graph, so in a transit search each
        // member is marked by its own map.
        e.transit = transit && m_atlas->mapHasTransitGraph(MapObjectId::mapIndexOf(member)) ? 1 : 0;
        e.flags = JunctionMember::boundBit;
        out.push_back(e);
    }
    return true;
}

bool AtlasCrossMap::hasJunctionTable() { return m_atlas->nodeRings() && m_atlas->nodeRings()->ringCount() > 0; }

bool AtlasCrossMap::mapJunctions(uint32_t k, std::vector<uint32_t>& out)
{
    out.clear();
    if (const RoadNodeRings* rings = m_atlas->nodeRings())
        rings->membersOfMap(k, out);
    return !out.empty();
}

std::unique_ptr<OnlineDataLayer> AtlasCrossMap::trafficSource(OnlineDataLayer* layer, uint32_t k)
{
    return std::unique_ptr<OnlineDataLayer>(layer ? layer->forMap(k) : nullptr);
}
