#include "map/own/Qm2MapV16.h"

#include "map/FoundObject.h"
#include "map/common/CharPattern.h"
#include "map/own/HouseIndex.h"
#include "map/own/NameMatcher.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/SearchResultList.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "map/layered/QueryRecord.h"
#include "map/own/Qm2MapQuery.h"
#include "map/search/SearchIndex.h"
#include "os/core/OwnedPtr.h"

Qm2MapV16::Qm2MapV16(const MapLocation& location)
    : Qm2Map(location)
{
}

void Qm2MapV16::findByName(AddressItem& street, NameMatcher& matcher, uint32_t mode, SearchResultList& exact,
    SearchResultList& partial, os::InputStream*)
{
    os::InputStream* in = extraStream(2);
    const HouseBlock& block = houseBlock();
    if (mode != 0 || !in || !block.present || !street.hasHouseIndex() || street.houseIndexOffset >= in->size())
        return;
    try {
        os::BitReader reader(*in, street.houseIndexOffset, 0);
        if (!houseFieldsFit(reader, *in, 1, block.countBits + 5))
            return;
        const uint32_t count = reader.read(block.countBits);
        const uint32_t width = reader.read(5);
        if (!houseFieldsFit(reader, *in, count, width))
            return;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t offset = reader.read(width);
            FoundObject found;
            if (!readObject(uint64_t(auxiliaryWord()) + offset, 4, found, gfx::Point{}, 32768, 0xFEFF,
                    header().defaultLanguage()))
                continue;
            const int32_t answer = matcher.match(NameCandidate{found.displayName, found.name, nullptr});
            if (answer >= 0)
                (answer == 0 ? exact : partial).add(found, street.mapIndex);
        }
    } catch (const os::EOFException&) {
        // A list that runs past the end of the file ends there.
    }
}

bool Qm2MapV16::hasSearchTableA() { return extraTableWord(16) != 0; }
bool Qm2MapV16::hasSearchTableB() { return extraTableWord(16) != 0; }

// Short patterns and no pattern never take the rings here: frequent types go through the
// type index's tree of all objects, the others through the per-type trees.
MapQuery* Qm2MapV16::createQuery(const QueryRecord& record)
{
    if (!hasExtraTables())
        return nullptr;
    const uint32_t n = record.namePattern ? record.namePattern->length() : 0;
    if (n >= 2)
        return Qm2Map::createQuery(record);
    if (n > 0) {
        os::OwnedPtr<SearchIndex> index(openMapSearchIndex(*this));
        const float share = index ? index->matchShare(*record.namePattern, 1.0f) : 0;
        if (share == 0)
            return nullptr;
        if (share < 1.0f)
            return queryByIndex(record);
    }
    os::OwnedPtr<SearchIndex> index(openMapSearchIndex(*this));
    const float t = index && record.types ? index->typeShare(*record.types, 20.0f, 20) : 0;
    index = os::OwnedPtr<SearchIndex>();
    if (t < 20.0f)
        return queryWholeMap(record);
    return queryWholeMap(record, true);
}

bool Qm2MapV16::searchNearRecord(AddressItem&, const CharPattern&, SearchResultInfo&, AddressItem&,
    SearchResultList&, SearchResultList&)
{
    return false;
}

SearchResultList* Qm2MapV16::searchTopLevel(uint32_t, const CharPattern&, SearchResultInfo&) { return nullptr; }
bool Qm2MapV16::hasChildren(AddressItem& record, uint32_t option)
{
    os::InputStream* in = extraStream(2);
    const HouseBlock& block = houseBlock();
    if (option != 0 || !in || !block.present || !record.hasHouseIndex() || record.houseIndexOffset >= in->size())
        return false;
    try {
        os::BitReader reader(*in, record.houseIndexOffset, 0);
        return houseFieldsFit(reader, *in, 1, block.countBits) && reader.read(block.countBits) != 0;
    } catch (const os::EOFException&) {
        return false;
    }
}

bool Qm2MapV16::addressText(uint32_t value, os::String& out, bool withParents)
{
    out = os::String();
    if (value == 0)
        return true;
    MultilingualName entry;
    if (value - 1 >= addressLevelCount(*this, 4) || !readAddressEntry(4, 0xFFFFFFFF, value, entry, 0))
        return false;
    out = normaliseAddressName(entry.defaultName.substr(0, 64));
    if (!withParents)
        return true;
    os::String last = out;
    uint32_t level = 4;
    uint32_t index = value;
    for (uint32_t step = 0; step < 2 && level > 1; ++step) {
        index = addressParent(level, index);
        --level;
        MultilingualName parent;
        if (index == 0xFFFFFFFF || !readAddressEntry(level, 0xFFFFFFFF, index, parent, 0))
            break;
        const os::String name = normaliseAddressName(parent.defaultName.substr(0, 64));
        if (name.isEmpty() || name == last)
            continue;
        out = os::String::concat(os::String::concat(out, os::String(u", ")), name);
        last = name;
    }
    return true;
}

void Qm2MapV16::prepareLevelRecord(uint32_t level) { buildLevelGeometry(level, 3); }
void Qm2MapV16::versionHook(SearchResultList&, uint32_t) {}
void Qm2MapV16::attachStreetName(FoundObject&) {}
void Qm2MapV16::searchLastLevel(AddressItem&, const CharPattern&, SearchResultInfo&) {}
uint32_t Qm2MapV16::houseIndexPosition()
{
    const HouseBlock& block = houseBlock();
    return block.present ? uint32_t(block.positions[2]) : 0;
}
