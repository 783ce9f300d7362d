/*
 * The constructor parses the ring groups once into two structures that the queries read together:
 * a table from node id to ring, and the ids in file order, cut into rings by start offsets. A
 * listed id counts for a ring only while the table still gives that ring, so a node repeated in a
 * later group no longer belongs to the earlier one.
 */
#include "map/atlas/RoadNodeRings.h"

#include "map/MapFormatException.h"
#include "map/atlas/MapObjectId.h"
#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"

#include <algorithm>

RoadNodeRings::RoadNodeRings(os::InputStream& stream)
{
    // Sized for the largest u8 count, so no group can overrun it.
    uint8_t ids[255 * 4];
    for (;;) {
        // read, not readByte: some streams throw at their end.
        uint8_t count = 0;
        if (stream.read(&count, 1) != 1 || count == 0)
            break;
        if (!os::readFully(stream, ids, uint32_t(count) * 4))
            throw MapFormatException();
        m_ringStarts.push_back(uint32_t(m_listed.size()));
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = os::loadU32(ids + 4 * i);
            if (!m_rings.insert(id, m_ringCount))
                throw MapFormatException();
            m_listed.push_back(id);
        }
        ++m_ringCount;
    }
    // The closing offset lets the last ring end like the others: groups of 2 and 3 ids give starts
    // 0, 2, 5.
    m_ringStarts.push_back(uint32_t(m_listed.size()));
}

uint32_t RoadNodeRings::ringOf(uint32_t mapIndex, uint32_t localNodeId) const
{
    if (localNodeId > MapObjectId::localMask)
        return noRing;
    const uint32_t* ring = m_rings.find(MapObjectId::make(mapIndex, localNodeId));
    return ring ? *ring : noRing;
}

bool RoadNodeRings::members(uint32_t ring, os::Vector<uint32_t>& out) const
{
    out.resize(0);
    if (ring >= m_ringCount)
        return false;
    for (uint32_t i = m_ringStarts[ring]; i < m_ringStarts[ring + 1]; ++i) {
        const uint32_t* now = m_rings.find(m_listed[i]);
        // The search drops an id repeated within one group, which the ring check alone lets
        // through.
        if (now && *now == ring && std::find(out.begin(), out.end(), m_listed[i]) == out.end())
            out.push_back(m_listed[i]);
    }
    return !out.empty();
}

void RoadNodeRings::membersOfMap(uint32_t mapIndex, std::vector<uint32_t>& out) const
{
    out.clear();
    for (uint32_t ring = 0; ring < m_ringCount; ++ring)
        for (uint32_t i = m_ringStarts[ring]; i < m_ringStarts[ring + 1]; ++i) {
            const uint32_t id = m_listed[i];
            const uint32_t* now = m_rings.find(id);
            if (MapObjectId::mapIndexOf(id) == mapIndex && now && *now == ring &&
                std::find(out.begin(), out.end(), id) == out.end())
                out.push_back(id);
        }
}
