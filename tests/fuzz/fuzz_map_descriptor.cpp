#include "map/atlas/indexer/MapDescriptor.h"
#include "os/io/MemoryInputStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The input is a run of map headers: each 208 bytes becomes a descriptor; the sound ones
// are ordered, keyed and compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<MapDescriptor> list;
    os::MemoryInputStream stream(data, uint32_t(size));
    for (uint32_t i = 0; i < 16; ++i) {
        MapDescriptor d(i % 2 ? u"b.qm2" : u"a.qm2", i);
        const bool sound = d.readHeader(stream);
        if (sound)
            list.push_back(d);
        if (stream.position() >= size)
            break;
    }
    std::sort(list.begin(), list.end(), &MapDescriptor::precedes);
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        list[i].isRoutingMap();
        list[i].sameData(list[i + 1]);
        MapKey::compare(MapKey(list[i]), MapKey(list[i + 1]));
    }
    return 0;
}
