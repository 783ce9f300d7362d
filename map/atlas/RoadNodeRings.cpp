#include "map/atlas/RoadNodeRings.h"

#include "map/MapFormatException.h"
#include "map/atlas/MapObjectId.h"
#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"

RoadNodeRings::RoadNodeRings(os::InputStream& stream)
{
    uint8_t ids[255 * 4];
    for (;;) {
        // read, not readByte: some streams throw at their end.
        uint8_t count = 0;
        if (stream.read(&count, 1) != 1 || count == 0)
            break;
        if (!os::readFully(stream, ids, uint32_t(count) * 4))
            throw MapFormatException();
        for (uint32_t i = 0; i < count; ++i) {
            if (!m_rings.insert(os::loadU32(ids + 4 * i), m_ringCount))
                throw MapFormatException();
        }
        ++m_ringCount;
    }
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
    os::HashMap<uint32_t, uint32_t>::ConstIterator it(m_rings);
    while (const uint32_t* value = it.next()) {
        if (*value == ring)
            out.push_back(it.key());
    }
    return !out.empty();
}
