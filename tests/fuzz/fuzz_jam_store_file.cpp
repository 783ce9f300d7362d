#include "FuzzSupport.h"

#include "os/io/FileSystem.h"
#include "services/cache/DataCacheStore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Any bytes as the jam store file "jams.data": the first byte picks the road-events store
// (codes in memory, parsed from the bytes) or the jam store (the file loaded from disk in
// its folder, whose per-map files are missing or were planted: "map_0_0.t" and ".d" hold
// a small sound table). A store that loads answers every lookup; one that does not is
// empty, and the jam store's file is gone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (mode & 1) {
        cache::DataCacheStore store(cache::DataCacheStore::InMemory(), os::Path(u"\\jammem"), true, true);
        store.parseBytes(bytes);
        uint8_t level = 0;
        uint32_t numerator = 0, denominator = 0;
        for (uint32_t i = 0; i < store.itemCount() && i < 64; ++i) {
            cache::MapJamData* item = store.itemAt(i);
            if (store.itemFor(item->mapIndex) != item)
                fuzz::fail("items are found by their map index");
            item->forEach([&](uint32_t element, uint8_t, uint8_t) {
                store.elementLevel(item->mapIndex, element, level, numerator, denominator);
            });
            store.levelForRatio(item->mapIndex, int32_t(i) - 3, 77, level);
        }
        return 0;
    }
    fuzz::removeDeviceFolder("jamfiles");
    const os::Path folder(u"\\jamfiles");
    os::FileSystem::createDirectory(folder, false);
    if (mode & 2) {
        // Map 0's codes: one bucket with element 5 at code 3.
        const uint8_t table[] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
        const uint8_t entries[] = {5, 0, 0, 0, 3, 0, 0, 0};
        fuzz::writeDeviceFile("jamfiles/map_0_0.t", table, sizeof table);
        fuzz::writeDeviceFile("jamfiles/map_0_0.d", entries, sizeof entries);
    }
    fuzz::writeDeviceFile("jamfiles/jams.data", bytes.data(), bytes.size());
    cache::DataCacheStore store(folder, true, false);
    const bool kept = os::FileSystem::exists(os::Path(folder, u"jams.data"));
    // A sound file without items is its 18-byte header alone.
    if (!kept && store.itemCount() != 0)
        fuzz::fail("a deleted store file leaves no items");
    if (kept && store.itemCount() == 0 && bytes.size() != 18)
        fuzz::fail("a store file that stays loaded its items");
    uint8_t level = 0;
    uint32_t numerator = 0, denominator = 0;
    for (uint32_t i = 0; i < store.itemCount(); ++i)
        store.elementLevel(store.itemAt(i)->mapIndex, 5, level, numerator, denominator);
    return 0;
}
