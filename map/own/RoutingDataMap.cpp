/*
 * Opening reads the magic, the version, one road graph byte, a dictionary and the 48-byte
 * secondary header in file order, then marks their sections as loaded. A wrong magic makes open
 * return false, while a short file or a value out of range throws. The later calls read nothing
 * more: loadSections only compares masks.
 */
#include "map/own/RoutingDataMap.h"

#include "map/MapFormatException.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"

#include <cstring>

RoutingDataMap::RoutingDataMap(const MapLocation& location)
    : Qm2MapV14(location)
{
}

bool RoutingDataMap::open(uint32_t)
{
    if (!stream() || !createExtraStreams(extraStreamCount))
        return false;
    os::InputStream& in = *stream();
    in.seek(0, os::seekStart);
    uint8_t start[9];
    if (!os::readFully(in, start, sizeof start))
        throw os::EOFException();
    if (std::memcmp(start, "TQTM", 4) != 0)
        return false;
    OwnMapHeader& h = mutableHeader();
    h.version = uint32_t(start[4]) | uint32_t(start[5]) << 8 | uint32_t(start[6]) << 16 | uint32_t(start[7]) << 24;
    setRoutable();
    std::memset(h.roadGraph, 0, sizeof h.roadGraph);
    h.roadGraph[480 - 320] = start[8];
    if (start[8] > 31)
        throw MapFormatException();
    os::BitReader reader(in, 9, 0);
    if (!dictionaryToRead(23).read(reader, true))
        throw MapFormatException();
    // The dictionary went through a bit reader, so the stream is placed where that reader stopped
    // before plain bytes are read again.
    const uint64_t end = reader.bytePosition();
    if (!in.seek(int64_t(end), os::seekStart) || !os::readFully(in, secondaryHeader(), 48))
        throw os::EOFException();
    for (uint32_t at = 33; at <= 39; ++at)
        if (secondaryHeader()[at] > 32)
            throw MapFormatException();
    setSecondary(true, true);
    markLoaded(1u << 23, sectionSecondaryGraph);
    return true;
}

bool RoutingDataMap::loadSections(uint32_t mask)
{
    // Asking for 0b110 when 0b010 is there leaves 0b100, so the answer is false.
    return (mask & ~requestedMask()) == 0;
}

bool RoutingDataMap::useSecondaryGraph(bool secondary)
{
    m_selectedGraph = secondary;
    return true;
}
