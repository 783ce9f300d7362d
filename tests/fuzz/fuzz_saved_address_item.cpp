#include "map/search/AddressItem.h"
#include "map/search/SavedAddressItemRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The input is a saved address item record. The first byte picks a given search parent and
// the keyed form; the loaded item is saved in every parent mode and loaded again. Saved
// without parents and loaded below its own parent, it must be found again in the cache.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    AddressItemCache& cache = AddressItemCache::instance();
    cache.addUser();
    AddressItem* given = nullptr;
    if (data[0] & 1)
        given = AddressItem::create(nullptr, 3, 3, 0, nullptr, nullptr, 0xFFFF, AddressItem::noCode, 0, 3, 0);
    const bool keyed = (data[0] & 2) != 0;
    AddressItem* item = savedaddress::load(data + 1, size - 1, given, keyed);
    if (item) {
        for (uint32_t mode = 0; mode < 3; ++mode) {
            std::vector<uint8_t> saved;
            savedaddress::save(saved, *item, mode, true);
            AddressItem* again = savedaddress::load(saved.data(), saved.size(), mode == 0 ? item->parent : nullptr,
                keyed);
            if (mode == 0 && item->houseIndexOffset != 0xFFFFFFFF && again != item)
                std::abort();
        }
    }
    cache.releaseUser();
    return 0;
}
