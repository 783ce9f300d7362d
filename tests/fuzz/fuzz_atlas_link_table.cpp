#include "MemoryStreamSource.h"

#include "map/atlas/AtlasLinkTable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class CountingVisitor : public LinkMemberVisitor {
public:
    bool visitMember(uint32_t) override { return ++count < 100000; }
    uint32_t count = 0;
};

}

// The input: u32 header offset, u32 element id, u32 component id, u8 sub-group, then
// the rest of the index file (the offset counts from the start of the input).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 13)
        return 0;
    uint32_t words[3];
    std::memcpy(words, data, 12);
    const uint32_t subGroup = data[12];
    fuzz::MemoryStreamSource source(data, size);
    AtlasLinkTable table;
    table.init(&source, words[0]);
    table.elementValues(words[1]);
    uint32_t rows = 0;
    for (LinkRowIterator it = table.elementLinks(words[1]); it.current() && rows < 100000; it.advance())
        ++rows;
    table.atlasElementOf(words[2], subGroup);
    table.findLink(words[1], words[2] >> 26, subGroup);
    CountingVisitor visitor;
    table.forEachMember(words[2] >> 26, subGroup, (words[1] & 1) != 0, visitor);
    return 0;
}
