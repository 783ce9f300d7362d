/*
 * Finds houses by name, picks the query for a search and builds address texts. House searches
 * start from a street's house index offset: findByName adds the offsets read there to the
 * auxiliary word to reach the house objects, while searchNearRecord goes through searchLastLevel,
 * which hands them to houseItems. Address texts run the other way, starting at a level-4 entry and
 * climbing through its parents. A map may lack the tables behind these calls, so callers must
 * expect null, false or untouched lists.
 */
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

#include <memory>
#include <vector>

Qm2MapV16::Qm2MapV16(const MapLocation& location)
    : Qm2Map(location)
{
}

// Mode 0 is the one mode served here; another mode leaves both lists as they were.
void Qm2MapV16::findByName(AddressItem& street, NameMatcher& matcher, uint32_t mode, SearchResultList& exact,
    SearchResultList& partial, os::InputStream*)
{
    const HouseBlock& block = houseBlock();
    std::vector<uint64_t> offsets;
    if (mode != 0 || !block.present || !street.hasHouseIndex() ||
        !readHouseOffsets(street.houseIndexOffset, block.countBits, offsets))
        return;
    try {
        for (uint64_t offset : offsets) {
            FoundObject found;
            // The sum is taken in 64 bits so that it cannot wrap. An object that fails to read is
            // skipped, and the offsets after it are still tried.
            if (!readObject(uint64_t(auxiliaryWord()) + offset, 4, found, gfx::Point{}, 32768, 0xFEFF,
                    header().defaultLanguage()))
                continue;
            // A negative answer means no match and files nothing, 0 is an exact match and a
            // positive answer a partial one.
            const int32_t answer = matcher.match(NameCandidate{found.displayName, found.name, nullptr});
            if (answer >= 0)
                (answer == 0 ? exact : partial).add(found, street.mapIndex);
        }
    } catch (const os::EOFException&) {
        // A record that runs past the end of the file ends the list there.
    }
}

// Both tables hang on the same extra word 16, so they are present or absent together.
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
    // The pattern has exactly one character here. A share of 0, which also stands for an index
    // that could not be opened, ends without a query. A share below 1 goes through the index, and
    // a full share falls through to the choice by type.
    if (n > 0) {
        os::OwnedPtr<SearchIndex> index(openMapSearchIndex(*this));
        const float share = index ? index->matchShare(*record.namePattern, 1.0f) : 0;
        if (share == 0)
            return nullptr;
        if (share < 1.0f)
            return queryByIndex(record);
    }
    os::OwnedPtr<SearchIndex> index(openMapSearchIndex(*this));
    // Without an index or a type filter the share is 0, which leads to the plain whole-map query.
    // The switch lies at 20: a share of 19.5 still takes the plain form.
    const float t = index && record.types ? index->typeShare(*record.types, 20.0f, 20) : 0;
    // The index is released before the query is created, so the two are not held at the same time.
    index = os::OwnedPtr<SearchIndex>();
    if (t < 20.0f)
        return queryWholeMap(record);
    return queryWholeMap(record, true);
}

// The houses of the record's list: those whose whole name the pattern spells go to the
// exact list, the others that hold it to the partial one.
bool Qm2MapV16::searchNearRecord(AddressItem&, const CharPattern& pattern, SearchResultInfo& info,
    AddressItem& record, SearchResultList& exact, SearchResultList& partial)
{
    if (!record.hasHouseIndex() || houseIndexPosition() == 0)
        return false;
    std::unique_ptr<SearchResultList> houses(searchLastLevel(record, pattern, info));
    if (!houses)
        return false;
    for (AddressItem* item : houses->items()) {
        const os::String name = item->name();
        uint32_t at = 0;
        // Equal lengths turn a hit somewhere in the name into a hit on the whole of it: pattern
        // "12" puts "12" in the exact list and "12a", one character longer, in the partial one.
        const bool whole = name.length() == pattern.length() && pattern.find(name, at, false);
        (whole ? exact : partial).addItem(item);
    }
    return true;
}

SearchResultList* Qm2MapV16::searchTopLevel(uint32_t, const CharPattern&, SearchResultInfo&) { return nullptr; }
// Answers from the count that opens the house record, without reading the offsets behind it. A
// record that ends too early counts as having no children.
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

// The value counts level-4 entries from 1, and 0 stands for no address, which succeeds with an
// empty text.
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
    // Two steps from level 4 reach levels 3 and 2 at most. A parent that is missing or unreadable
    // ends the walk and keeps the text built so far.
    for (uint32_t step = 0; step < 2 && level > 1; ++step) {
        index = addressParent(level, index);
        --level;
        MultilingualName parent;
        if (index == 0xFFFFFFFF || !readAddressEntry(level, 0xFFFFFFFF, index, parent, 0))
            break;
        const os::String name = normaliseAddressName(parent.defaultName.substr(0, 64));
        // A parent named like the part before it is left out: "Mitte" below "Berlin" below
        // "Berlin" gives "Mitte, Berlin".
        if (name.isEmpty() || name == last)
            continue;
        out = os::String::concat(os::String::concat(out, os::String(u", ")), name);
        last = name;
    }
    return true;
}

void Qm2MapV16::prepareLevelRecord(uint32_t level) { buildLevelGeometry(level, 3); }
// Ranks the level-3 entries by the search index: an entry whose record the index reaches
// through a whole name of n characters gets rank n. Lengths run from 18 down to 2, so of
// two records of one entry the shorter name sets the rank.
void Qm2MapV16::versionHook(SearchResultList&, uint32_t)
{
    constexpr uint32_t longestPrefix = 18;
    constexpr uint32_t shortestPrefix = 2;
    if (!hasAddressBlock() || !loadSections(sectionObjectTypes | sectionAddresses))
        return;
    os::OwnedPtr<SearchIndex> index(openMapSearchIndex(*this));
    if (!index)
        return;
    os::Vector<AddressGeometry>& entries = levelGeometry(3);
    const uint64_t base = auxiliaryWord();
    // Counting down is essential, because a later pass overwrites the rank of an earlier one: an
    // entry found at lengths 12 and 5 ends with rank 5.
    for (uint32_t length = longestPrefix; length >= shortestPrefix; --length) {
        os::Vector<SearchIndexResult> found;
        if (!index->prefixRecordLookup(length, found))
            continue;
        for (const SearchIndexResult& result : found) {
            uint32_t value = 0;
            // Address values count from 1, with 0 for none, so value 7 belongs to entries[6].
            // Values beyond the geometry held for level 3 are ignored.
            if (recordAddressValue(base + result.recordOffset, value) && value != 0 && value - 1 < entries.size())
                entries[value - 1].rank = length;
        }
    }
}
void Qm2MapV16::attachStreetName(AddressItem& record)
{
    // The record's entry names its street in the address table, counted from 1.
    MultilingualName read;
    const uint32_t n = record.entry;
    // An entry of 0 or out of range leaves the names empty. The record is flagged as loaded all
    // the same, so the flag tells that the lookup was done, not that it found a name.
    if (n != 0 && n - 1 < addressLevelCount(*this, 4))
        readAddressEntry(4, 0xFFFFFFFF, n, read, 0);
    read.language = header().defaultLanguage();
    record.details() = read;
    record.flags |= AddressItem::flagDetailsLoaded;
}

SearchResultList* Qm2MapV16::searchLastLevel(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info)
{
    const HouseBlock& block = houseBlock();
    std::vector<uint64_t> offsets;
    if (!street.hasHouseIndex() || houseIndexPosition() == 0 ||
        !readHouseOffsets(street.houseIndexOffset, block.countBits, offsets))
        return nullptr;
    return houseItems(street, offsets, pattern, info);
}
// Position 0 doubles as the sign for a missing block; searchNearRecord and searchLastLevel test
// for it before they read.
uint32_t Qm2MapV16::houseIndexPosition()
{
    const HouseBlock& block = houseBlock();
    return block.present ? uint32_t(block.positions[2]) : 0;
}
