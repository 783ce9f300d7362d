/*
 * Decides whether a stream holds the kind of own map this detector was made for. Kinds other than
 * routing data go through the shared header test with a mask of accepted versions. Versions 18 and
 * 19 are then split by the layered word and flag bits, so that one file satisfies at most one
 * kind.
 */
#include "map/own/OwnMapDetector.h"

#include "map/own/OwnMapHeader.h"
#include "os/io/InputStream.h"

#include <cstring>

namespace {

// Bit v stands for version v: versions(14, 15) gives 0xC000. The last version must stay below 32.
constexpr uint32_t versions(uint32_t first, uint32_t last)
{
    uint32_t mask = 0;
    for (uint32_t v = first; v <= last; ++v)
        mask |= 1u << v;
    return mask;
}

}

bool OwnMapDetector::probe(os::InputStream* stream)
{
    if (!stream)
        return false;
    if (m_kind == routingData) {
        uint8_t magic[4];
        stream->seek(0, os::seekStart);
        return os::readFully(*stream, magic, 4) && std::memcmp(magic, "TQTM", 4) == 0;
    }
    OwnMapHeader header;
    switch (m_kind) {
    case version14:
        return isOwnMapHeader(stream, versions(14, 15));
    case version16:
        return isOwnMapHeader(stream, versions(16, 17));
    case version18:
        // The call on the left fills header, so it has to stay ahead of the tests on its fields.
        return isOwnMapHeader(stream, versions(18, 18), &header) && header.layered == 0;
    case version19:
        return isOwnMapHeader(stream, versions(19, 19), &header) && header.layered == 0
            && !header.hasFlag(OwnMapHeader::flagSpatialTree) && !header.hasFlag(OwnMapHeader::flagRoutable);
    case spatialTree:
        return isOwnMapHeader(stream, versions(19, 19), &header) && header.layered == 0
            && header.hasFlag(OwnMapHeader::flagSpatialTree);
    case layered18:
        return isOwnMapHeader(stream, versions(18, 18), &header) && header.layered != 0;
    case layered19:
        return isOwnMapHeader(stream, versions(19, 19), &header) && header.layered != 0;
    case routingData:
        break;
    }
    return false;
}
