#include "FuzzSupport.h"

#include "os/io/FileSystem.h"
#include "services/cache/RouteDataStore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Any bytes as the route store file "route.data": the first byte picks the memory store
// (values and texts parsed from the bytes) or the file store (loaded from disk in its
// folder, whose per-map files do not exist). A store that loads answers lookups of every
// slot; one that does not is empty and the file store's file is gone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    uint32_t value = 0;
    os::String text;
    if (data[0] & 1) {
        cache::RouteDataStore store(cache::RouteDataStore::InMemory(), os::Path(u"\\routemem"), false, true);
        const bool loaded = store.parseBytes(bytes);
        if (!loaded && store.mapSlotCount() != 0)
            fuzz::fail("a damaged file leaves no maps");
        for (uint32_t i = 0; i < store.mapSlotCount() && i < 64; ++i) {
            store.value(i, 1, value);
            store.text(i, 1, text);
        }
        return 0;
    }
    fuzz::removeDeviceFolder("routefiles");
    const os::Path folder(u"\\routefiles");
    os::FileSystem::createDirectory(folder, false);
    fuzz::writeDeviceFile("routefiles/route.data", bytes.data(), bytes.size());
    cache::RouteDataStore store(folder, true, false);
    const bool kept = os::FileSystem::exists(os::Path(folder, u"route.data"));
    if (!kept && store.mapSlotCount() != 0)
        fuzz::fail("a deleted file leaves no maps");
    for (uint32_t i = 0; i < store.mapSlotCount() && i < 64; ++i) {
        if (store.value(i, 1, value) || store.text(i, 1, text))
            fuzz::fail("maps without files hold nothing");
    }
    return 0;
}
