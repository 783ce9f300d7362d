#include "map/MapFormatException.h"
#include "map/atlas/RoadGraphReader.h"
#include "os/CallsOnlyStream.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

// Walks the section and notes what it reads: every link of every node with the next id,
// the nodes near the point, and whether (and after how much) the walk threw.
std::vector<uint64_t> walkSection(os::InputStream* section, uint8_t options, const int32_t point[2])
{
    std::vector<uint64_t> trace;
    try {
        RoadGraphReader reader(section);
        reader.setRoutingOptions(options & 7, options & 8, options & 16, options & 32, options & 64, options & 128,
            !(options & 128));
        // Every node record from 0 to the last, with its links read alone too.
        uint32_t id = 0;
        os::Vector<GraphLink> links;
        for (uint32_t walked = 0; id <= reader.lastNodeId() && walked < 100000; ++walked) {
            uint32_t next = id;
            reader.links(id, links, next);
            // The record read alone, and the list handed out again from the cache.
            GraphNode node;
            os::Vector<GraphLinkFields> fields;
            reader.readNode(id, node, fields);
            uint32_t cachedNext = next;
            const std::span<const GraphLink> held = reader.links(id, cachedNext);
            if (held.size() != links.size() || cachedNext != next)
                __builtin_trap();
            for (uint32_t i = 0; i < held.size(); ++i) {
                if (held[i].id != links[i].id || held[i].cost != links[i].cost)
                    __builtin_trap();
            }
            trace.push_back(uint64_t(next) << 32 | node.value);
            for (const GraphLink& link : links) {
                trace.push_back(uint64_t(link.id) << 32 | link.target);
                trace.push_back(uint64_t(link.cost) << 32 | link.costBasis);
                trace.push_back(uint64_t(link.measure) << 32 | link.attribute);
                GraphLink again;
                reader.link(again, link.id);
                reader.node(link.target);
            }
            if (next <= id)
                break;
            id = next;
        }
        os::Vector<uint32_t> near;
        reader.findNodesNear({point[0], point[1]}, 0, near);
        reader.appendNodesNear({point[0], point[1]}, 1, near);
        for (uint32_t node : near) {
            reader.node(node);
            trace.push_back(node);
        }
    } catch (const MapFormatException&) {
        trace.push_back(~uint64_t(0));
    }
    return trace;
}

}

// The input: u8 route options (vehicle in bits 0-2, the avoidance flags in bits 3-6, mode 0
// in bit 7), i32 x and y of a query point, then the road graph section. The section is
// read once in memory and once through a stream's calls, which must read the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    const uint8_t options = data[0];
    int32_t point[2];
    std::memcpy(point, data + 1, 8);
    const uint8_t* section = data + 9;
    const uint32_t length = uint32_t(size - 9);
    const std::vector<uint64_t> inMemory = walkSection(new os::MemoryInputStream(section, length), options, point);
    // Seen only through its calls, as a file's stream: the reader takes its fields through
    // os::BitReader instead of straight from the bytes.
    os::MemoryInputStream held(section, length);
    const std::vector<uint64_t> throughCalls = walkSection(new testkit::CallsOnly(held), options, point);
    if (inMemory != throughCalls)
        __builtin_trap();
    return 0;
}
