#include "map/MapFormatException.h"
#include "map/atlas/HierarchySearch.h"
#include "map/atlas/RouteHierarchyReader.h"
#include "os/core/ByteOrder.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The input is a route hierarchy section: the edges of its first nodes are read, and a
// search runs between the first and the last node.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        RouteHierarchyReader reader(std::make_unique<os::MemoryInputStream>(data, uint32_t(size)));
        std::vector<HierarchyEdge> edges;
        const uint32_t count = reader.nodeCount() < 64 ? reader.nodeCount() : 64;
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < count && 12 + uint64_t(i) * 16 + 4 <= size; ++i) {
            const uint32_t id = os::loadU32(data + 12 + size_t(i) * 16);
            ids.push_back(id);
            reader.edges(id, edges);
            for (const HierarchyEdge& e : edges)
                if (e.from != id && e.to != id)
                    __builtin_trap();
        }
        reader.reset();
        if (!ids.empty()) {
            HierarchySearch search(reader);
            if (search.run(ids.front(), ids.back()) != HierarchySearch::none)
                search.path();
        }
    } catch (const MapFormatException&) {
    }
    return 0;
}
