#include "MemoryStreamSource.h"

#include "map/MapFormatException.h"
#include "map/MapFormatRegistry.h"
#include "map/common/CharPattern.h"
#include "map/own/Qm2Map.h"
#include "map/search/AddressItem.h"
#include "map/search/SearchResultList.h"
#include "os/io/IOExceptions.h"
#include "search/SearchIndexReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// A street of the table (and of the house block's lists) searched through every entry
// point that reads street and house data.
void searchStreet(Qm2Map& map, uint32_t entry, uint32_t houseOffset)
{
    AddressItem* street = AddressItem::create(nullptr, 0, entry, houseOffset, nullptr, nullptr, 0xFFFF,
        AddressItem::noCode, 0, 3, 0);
    if (!street)
        return;
    for (const char16_t* text : {u"", u"1", u"ab"}) {
        SearchResultInfo info;
        std::unique_ptr<SearchResultIterator> found(map.searchChildren(*street, CharPattern(os::String(text)), info, 0,
            false));
        map.hasChildren(*street, 0);
        std::unique_ptr<SearchResultList> houses(map.searchLastLevel(*street, CharPattern(os::String(text)), info));
        SearchResultList exact;
        SearchResultList partial;
        map.searchNearRecord(*street, CharPattern(os::String(text)), info, *street, exact, partial);
    }
    AddressItem* house = AddressItem::create(street, 0, entry + 1, 0, nullptr, nullptr, 0xFFFF,
        AddressItem::noCode, 0, 5, 0);
    if (house)
        map.loadObjectDetails(*house, 0);
    os::String address;
    map.addressText(entry + 1, address, true);
    StreetRecord record;
    map.readStreetRecord(entry, record);
}

}

// The input is an own map file of versions 14 to 17: the top-level walk, then the first
// streets with house offsets at every word of the 256 bytes after the house block, then the
// address level lists with the ranking through the map's name index. Damage may end in
// MapFormatException or os::EOFException, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (SearchIndexReader::install(), true);
    (void)installed;
    try {
        std::unique_ptr<Map> map(MapFormatRegistry::openMap(new fuzz::MemoryStreamSource(data, size),
            MapLocation(u"fuzz.qm2", 0, nullptr), 0x78, 0xFFFF));
        auto* own = dynamic_cast<Qm2Map*>(map.get());
        if (own && own->version() <= 17) {
            SearchResultInfo info;
            std::unique_ptr<SearchResultList> top(map->searchTopLevel(0, CharPattern(os::String(u"a")), info));
            const uint64_t block = own->houseBlock().start;
            for (uint32_t entry = 0; entry < 4; ++entry) {
                searchStreet(*own, entry, 0);
                if (block != 0)
                    for (uint32_t offset = 0; offset < 256; offset += 4)
                        searchStreet(*own, entry, uint32_t(block > offset ? block - offset : 0));
            }
            own->prepareLevelRecord(0);
        }
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    AddressItemCache::instance().clear();
    return 0;
}
