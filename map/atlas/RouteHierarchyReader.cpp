/*
 * Reads a node and edge table piece by piece from a stream. The constructor checks the counts of
 * the head against the stream's size, a binary search over the node table finds a node's record,
 * and edges follows that record's reference range to the edge records. Looked-up records stay in
 * one map, which also carries the search's label word for the node. Reads seek to an absolute
 * position first, so calls may come in any order, though they share the one stream position.
 */
#include "map/atlas/RouteHierarchyReader.h"

#include "map/MapFormatException.h"
#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"

RouteHierarchyReader::RouteHierarchyReader(std::unique_ptr<os::InputStream> stream)
    : m_stream(std::move(stream))
{
    if (!m_stream)
        throw MapFormatException();
    uint8_t head[headerBytes];
    readAt(0, head, headerBytes);
    m_nodeCount = os::loadU32(head);
    m_edgeCount = os::loadU32(head + 4);
    m_referenceCount = os::loadU32(head + 8);
    // Summed in 64 bits so that large counts cannot wrap and slip past the check. With 2 nodes, 3
    // references and 1 edge it is 12 + 32 + 12 + 24 = 80 bytes.
    const uint64_t size = uint64_t(headerBytes) + uint64_t(m_nodeCount) * nodeBytes + uint64_t(m_referenceCount) * 4
        + uint64_t(m_edgeCount) * edgeBytes;
    if (size > m_stream->size())
        throw MapFormatException();
}

RouteHierarchyReader::~RouteHierarchyReader() = default;

void RouteHierarchyReader::readAt(uint64_t position, uint8_t* bytes, uint32_t length)
{
    m_stream->seek(int64_t(position), os::seekStart);
    if (!os::readFully(*m_stream, bytes, length))
        throw MapFormatException();
}

// A node that is not in the table is kept too, with present false, so asking again costs no reads.
// The reference stays good while other records are added, until reset clears the map.
RouteHierarchyReader::Record& RouteHierarchyReader::record(uint32_t node)
{
    auto found = m_records.find(node);
    if (found != m_records.end())
        return found->second;
    Record r;
    // The node table is sorted by id.
    uint32_t low = 0, high = m_nodeCount;
    uint8_t bytes[nodeBytes + 16];
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        readAt(headerBytes + uint64_t(middle) * nodeBytes, bytes, nodeBytes);
        const uint32_t id = os::loadU32(bytes);
        if (id < node) {
            low = middle + 1;
        } else if (id > node) {
            high = middle;
        } else {
            r.present = true;
            r.point = {int32_t(os::loadU32(bytes + 4)), int32_t(os::loadU32(bytes + 8))};
            r.firstReference = os::loadU32(bytes + 12);
            r.endReference = m_referenceCount;
            // The range ends where the next node's begins, so just the 4 bytes at offset 12 of the
            // next record are read; the last node keeps the reference count as its end.
            if (middle + 1 < m_nodeCount) {
                readAt(headerBytes + uint64_t(middle + 1) * nodeBytes + 12, bytes, 4);
                r.endReference = os::loadU32(bytes);
            }
            // Keeps the loop in edges inside the reference table; an empty range, where both ends
            // are equal, passes.
            if (r.firstReference > r.endReference || r.endReference > m_referenceCount)
                throw MapFormatException();
            break;
        }
    }
    return m_records.emplace(node, r).first->second;
}

bool RouteHierarchyReader::hasNode(uint32_t node)
{
    return record(node).present;
}

bool RouteHierarchyReader::nodePoint(uint32_t node, gfx::Point& point)
{
    const Record& r = record(node);
    if (!r.present)
        return false;
    point = r.point;
    return true;
}

// Creates a record even for an absent node, with the word at 0. The reference must not be used
// after reset.
uint32_t& RouteHierarchyReader::recordSlot(uint32_t node)
{
    return record(node).slot;
}

void RouteHierarchyReader::edges(uint32_t node, std::vector<HierarchyEdge>& out)
{
    out.clear();
    const Record r = record(node);
    if (!r.present)
        return;
    const uint64_t references = headerBytes + uint64_t(m_nodeCount) * nodeBytes;
    const uint64_t edgeTable = references + uint64_t(m_referenceCount) * 4;
    for (uint32_t i = r.firstReference; i < r.endReference; ++i) {
        uint8_t bytes[edgeBytes];
        readAt(references + uint64_t(i) * 4, bytes, 4);
        const uint32_t number = os::loadU32(bytes);
        if (number >= m_edgeCount)
            throw MapFormatException();
        readAt(edgeTable + uint64_t(number) * edgeBytes, bytes, edgeBytes);
        HierarchyEdge e;
        e.id = number;
        e.kind = bytes[0];
        const uint8_t directions = bytes[1];
        e.mapIndex = os::loadU32(bytes + 4);
        e.from = os::loadU32(bytes + 8);
        e.to = os::loadU32(bytes + 12);
        e.cost = os::loadU32(bytes + 16);
        e.length = os::loadU32(bytes + 20);
        // An edge listed at a node that is neither of its ends cannot be followed.
        if (e.from != node && e.to != node)
            continue;
        // The ways the searches may take it from this node: the start's search leaves the
        // node along the driving direction, the destination's search against it.
        const bool away = e.from == node ? (directions & forwards) != 0 : (directions & backwards) != 0;
        const bool toward = e.from == node ? (directions & backwards) != 0 : (directions & forwards) != 0;
        // With directions 1 the edge gets fromStart when listed at its from end and
        // fromDestination at its to end; with 3 it gets both at either end.
        e.uses = uint8_t((away ? HierarchyEdge::fromStart : 0) | (toward ? HierarchyEdge::fromDestination : 0));
        if (e.uses != 0)
            out.push_back(e);
    }
}
