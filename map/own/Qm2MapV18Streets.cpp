// The street level of version-18 own maps: the streets of a settlement, read through the
// street and settlement tables that the house-number block's first two positions name, and
// the map's address items for the atlas indexer.
#include "map/AddressSource.h"
#include "map/common/CharPattern.h"
#include "map/own/AddressLevelTable.h"
#include "map/own/NameOrder.h"
#include "map/own/Qm2MapV18.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/SearchResultList.h"
#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t streetEntryBytes = 20;
constexpr uint32_t settlementEntryBytes = 8;
// The address kinds the atlas indexes per level: countries 0, regions 20, districts 19;
// settlements keep their type (1 when the map gives none).
constexpr uint8_t levelKinds[3] = {0, 20, 19};

bool readWords(os::InputStream& in, uint64_t at, uint32_t* out, uint32_t n)
{
    uint8_t bytes[20];
    if (n > 5 || at + 4 * uint64_t(n) > in.size() || !in.seek(int64_t(at), os::seekStart) ||
        !os::readFully(in, bytes, 4 * n))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = os::loadU32(bytes + 4 * i);
    return true;
}

// A street found for a search, in name order.
struct ListedStreet {
    AddressItem* item;
    os::String name;
    uint32_t offset;
};

}

uint32_t Qm2MapV18::streetTableCount(uint32_t which)
{
    const HouseIndexParameters& index = houseIndex();
    os::InputStream* in = stream();
    uint32_t n = 0;
    if (!index.present || !in || index.positions[which] == 0 || !readWords(*in, index.positions[which], &n, 1))
        return 0;
    // A count that runs past the file is damage: entries beyond the end do not exist.
    const uint64_t size = which == 0 ? streetEntryBytes : settlementEntryBytes;
    const uint64_t room = (in->size() - index.positions[which] - 4) / size;
    return uint32_t(std::min<uint64_t>(n, room));
}

bool Qm2MapV18::streetEntry(uint32_t street, StreetEntry& out)
{
    if (street >= streetTableCount(0))
        return false;
    uint32_t words[5];
    if (!readWords(*stream(), houseIndex().positions[0] + 4 + uint64_t(street) * streetEntryBytes, words, 5))
        return false;
    out.recordOffset = words[0];
    out.rect = {int32_t(words[1]), int32_t(words[2]), int32_t(words[3]), int32_t(words[4])};
    return true;
}

uint32_t Qm2MapV18::settlementPosition(uint32_t settlement)
{
    if (settlement >= streetTableCount(1))
        return 0;
    return uint32_t(houseIndex().positions[1] + 4 + uint64_t(settlement) * settlementEntryBytes);
}

bool Qm2MapV18::settlementStreets(uint32_t position, uint32_t& first, uint32_t& count)
{
    const uint64_t table = houseIndex().positions[1];
    const uint32_t n = streetTableCount(1);
    if (n == 0 || position < table + 4 || (position - table - 4) % settlementEntryBytes != 0 ||
        (position - table - 4) / settlementEntryBytes >= n)
        return false;
    uint32_t words[2];
    if (!readWords(*stream(), position, words, 2))
        return false;
    const uint32_t streets = streetTableCount(0);
    first = std::min(words[0], streets);
    count = std::min(words[1], streets - first);
    return true;
}

bool Qm2MapV18::settlementArea(uint32_t settlement, gfx::Rect& area)
{
    uint32_t first = 0;
    uint32_t count = 0;
    if (!settlementStreets(settlementPosition(settlement), first, count))
        return false;
    bool any = false;
    for (uint32_t s = first; s < first + count; ++s) {
        StreetEntry entry;
        if (!streetEntry(s, entry) || entry.rect.isInverted())
            continue;
        if (!any)
            area = entry.rect;
        else
            area = {std::min(area.minX, entry.rect.minX), std::min(area.minY, entry.rect.minY),
                std::max(area.maxX, entry.rect.maxX), std::max(area.maxY, entry.rect.maxY)};
        any = true;
    }
    return any;
}

void Qm2MapV18::listStreets(AddressItem& parent, uint16_t mapIndex, uint32_t settlementPositionValue,
    const CharPattern& pattern, SearchResultInfo& info, SearchResultList& exact, SearchResultList& partial)
{
    uint32_t first = 0;
    uint32_t count = 0;
    if (!settlementStreets(settlementPositionValue, first, count))
        return;
    std::vector<ListedStreet> found;
    for (uint32_t s = first; s < first + count; ++s) {
        MultilingualName record;
        if (!readAddressEntry(5, 0xFFFFFFFF, s + 1, record, 0x20) || record.defaultName.isEmpty())
            continue;
        uint32_t offset = 0;
        // Street names match at word starts, as the atlas's level searches do.
        if (!pattern.isEmpty() && !pattern.find(record.defaultName, offset, true))
            continue;
        const uint32_t end = std::min(offset + pattern.length(), record.defaultName.length());
        if (!pattern.isEmpty()) {
            if (end < record.defaultName.length())
                info.nextCharacters.push_back(*record.defaultName.charAt(end));
            info.fragments.push_back(record.defaultName.substr(offset, end - offset));
        } else {
            // Nothing typed yet: the start of any word of the name may be typed first.
            bool wordStart = true;
            for (uint32_t c = 0; c < record.defaultName.length(); ++c) {
                const char16_t ch = *record.defaultName.charAt(c);
                if (wordStart && ch != u' ')
                    info.nextCharacters.push_back(ch);
                wordStart = ch == u' ' || ch == u'-';
            }
        }
        StreetEntry entry;
        const bool placed = streetEntry(s, entry) && !entry.rect.isInverted();
        record.rect = placed ? entry.rect : gfx::Rect{0, 0, -1, -1};
        record.point = placed ? gfx::Point{entry.rect.centerX(), entry.rect.centerY()} : gfx::Point{};
        record.indexShift = uint8_t(header().scaleLimit);
        record.language = language();
        AddressItem* item = AddressItem::create(&parent, mapIndex, s + 1, placed ? entry.recordOffset : 0,
            placed ? &record.point : nullptr, placed ? &record.rect : nullptr, language(), parent.code, 0, 5, 0);
        if (!item)
            continue;
        item->details() = record;
        item->flags |= AddressItem::flagDetailsLoaded;
        found.push_back({item, record.defaultName, offset});
    }
    std::stable_sort(found.begin(), found.end(),
        [](const ListedStreet& a, const ListedStreet& b) { return a.name.compareNoCase(b.name) < 0; });
    for (const ListedStreet& street : found)
        (street.offset == 0 ? exact : partial).addItem(street.item);
}

SearchResultList* Qm2MapV18::searchLastLevel(AddressItem& parent, const CharPattern& pattern, SearchResultInfo& info)
{
    // Streets lie below a settlement (level 3) or below its pass-through district (level 4).
    uint32_t settlement = parent.entry;
    if (parent.level == 4 && !addressLevelHasTable(*this, 4))
        settlement = parent.entry - 1;
    else if (parent.level != 3)
        return nullptr;
    SearchResultList exact;
    std::unique_ptr<SearchResultList> all(new (std::nothrow) SearchResultList);
    if (!all)
        return nullptr;
    listStreets(parent, parent.mapIndex, settlementPosition(settlement), pattern, info, *all, exact);
    // The streets whose name starts with the text come first.
    for (AddressItem* item : exact.items())
        all->addItem(item);
    if (all->isEmpty())
        return nullptr;
    return all.release();
}

bool Qm2MapV18::searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info,
    AddressItem& record, SearchResultList& exact, SearchResultList& partial)
{
    // The atlas reaches a settlement of this map through its street list, with the
    // settlement's data position; the streets go below the atlas's own item.
    if (street.level != 3 || !street.hasHouseIndex())
        return false;
    const uint32_t before = exact.itemCount() + partial.itemCount();
    listStreets(record, street.mapIndex, street.houseIndexOffset, pattern, info, exact, partial);
    return exact.itemCount() + partial.itemCount() > before;
}

namespace {

// The address items of one level of a version-18 map: the level table's entries, named in
// every language; settlements carry the area of their streets and their data position.
class OwnAddressSource final : public AddressSource {
public:
    OwnAddressSource(Qm2MapV18& map, uint32_t level)
        : m_map(map)
        , m_level(level)
    {
    }

    void selectParent(const AddressObjectRecord& parent) override { m_parent = parent.objectId; }
    uint32_t count(uint32_t) override { return addressLevelCount(m_map, m_level); }

    bool item(uint32_t index, AddressObjectRecord& out, uint32_t) override
    {
        MultilingualName record;
        if (!m_map.readAddressEntry(m_level, m_parent, index, record, 0x20))
            return false;
        out = AddressObjectRecord{};
        out.objectId = index;
        out.name = record.defaultName;
        for (const LanguageText& t : record.names.texts())
            out.names.emplace_back(t.language, t.text);
        const bool named = !out.name.isEmpty() && out.name != blankAddressName();
        out.flags = named ? AddressObjectRecord::flagIndexable : 0;
        out.kind = m_level < 3 ? levelKinds[m_level] : uint8_t(record.objectType ? record.objectType : 1);
        gfx::Rect area = m_map.rect();
        if (m_level == 3)
            m_map.settlementArea(index, area);
        out.area = area;
        out.point = {area.centerX(), area.centerY()};
        return true;
    }

    bool ownIndex(uint32_t&, uint32_t&) override { return false; }

    uint32_t itemPosition(const AddressObjectRecord& item) override
    {
        return m_level == 3 ? m_map.settlementPosition(item.objectId) : 0;
    }

private:
    Qm2MapV18& m_map;
    uint32_t m_level;
    uint32_t m_parent = 0xFFFFFFFF;
};

}

AddressSource* Qm2MapV18::addressSource(uint32_t level)
{
    // Countries down to settlements; the streets are reached through the settlements.
    if (level > 3 || !hasAddressBlock() || addressLevelCount(*this, level) == 0)
        return nullptr;
    return new (std::nothrow) OwnAddressSource(*this, level);
}
