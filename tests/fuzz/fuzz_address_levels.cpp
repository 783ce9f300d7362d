#include "MemoryStreamSource.h"

#include "map/MapFormatException.h"
#include "map/MapFormatRegistry.h"
#include "map/common/CharPattern.h"
#include "map/own/AddressLevelTable.h"
#include "map/own/Qm2Map.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/NameSearchContext.h"
#include "os/io/IOExceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void readLevels(Qm2Map& map)
{
    for (uint32_t level = 0; level <= 6; ++level) {
        const uint32_t count = addressLevelCount(map, level);
        for (uint32_t index = 0; index < count + 2 && index < 48; ++index) {
            MultilingualName record;
            map.readAddressEntry(level, 0xFFFFFFFF, index, record, 0);
            map.readAddressEntry(level, 0, index, record, 0x20);
            map.addressParent(level, index);
            AddressItem* item = AddressItem::create(nullptr, 0, index, 0, nullptr, nullptr, 0xFFFF,
                index % 2 ? AddressItem::noCode : index, 0, uint8_t(level < 6 ? level : 5), 0);
            if (!item)
                continue;
            map.loadObjectDetails(*item, 0);
            // Parents stand on lower levels, so a chain has at most six items.
            for (uint32_t steps = 0; item && steps < 6; ++steps)
                item = map.recordParent(*item);
            if (item && map.recordParent(*item))
                throw MapFormatException();
        }
    }
    for (uint32_t n = 0; n < 24; ++n) {
        os::String text;
        map.addressText(n, text, n % 2 == 0);
        uint32_t code = 0;
        map.topLevelCode(code, n);
    }
}

void searchLevels(Qm2Map& map)
{
    for (uint32_t kind = 0; kind <= 4; ++kind) {
        std::unique_ptr<AddressLevelTable> table(map.extraSection(kind));
        if (!table)
            continue;
        const uint32_t n = table->count(7);
        for (uint32_t i = 0; i < n && i < 32; ++i) {
            MultilingualName record;
            table->readEntry(i, record, 15);
            table->entryValue(i);
        }
    }
    for (const char16_t* typed : {u"", u"a", u"to"}) {
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> context(
            map.searchAddress(0, CharPattern(os::String(typed)), info, nullptr, 0, 5));
    }
    map.hasAddressIndex();
    map.hasTypeIndex();
}

}

// The input is an own map file with address levels: every entry of every level with and
// without a parent check, in all languages, their parents and parent chains, address texts
// and codes, the level tables and the address search. Damage may end in
// MapFormatException or os::EOFException, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        std::unique_ptr<Map> map(MapFormatRegistry::openMap(new fuzz::MemoryStreamSource(data, size),
            MapLocation(u"fuzz.qm2", 0, nullptr), 0x78, 0xFFFF));
        if (auto* own = dynamic_cast<Qm2Map*>(map.get())) {
            readLevels(*own);
            searchLevels(*own);
        }
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    AddressItemCache::instance().clear();
    return 0;
}
