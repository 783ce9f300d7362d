/*
 * Searches streets, houses and objects in maps whose streets carry lists of object records.
 * streetObjectOffsets follows a street record to its descriptor, type list and object list, and
 * both findByName and searchLastLevel work on the offsets it returns. searchTopLevel goes through
 * the street table itself and creates the level 3 items whose entry numbers the other methods
 * later use to find the record again. addressText and attachStreetName turn such a record back
 * into names.
 */
#include "map/own/Qm2MapV14.h"

#include "map/FoundObject.h"
#include "map/LocalizedText.h"
#include "map/common/CharPattern.h"
#include "map/own/NameMatcher.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/SearchResultList.h"
#include "os/core/OwnedPtr.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"

#include <memory>
#include <vector>

namespace {

// The entry of the street item of a record: the record itself at level 3, else its
// nearest ancestor there.
const AddressItem* streetItemOf(const AddressItem& record)
{
    for (const AddressItem* item = &record; item; item = item->parent)
        if (item->level == 3)
            return item;
    return nullptr;
}

// Only the name added last is compared, which is enough for a street, town and region in order:
// Hill Road, Ford, Ford becomes "Hill Road, Ford".
void appendDistinct(os::String& text, os::String& last, const os::String& name)
{
    if (name.isEmpty() || name == last)
        return;
    if (!text.isEmpty())
        text = os::String::concat(text, os::String(u", "));
    text = os::String::concat(text, name);
    last = name;
}

}

Qm2MapV14::Qm2MapV14(const MapLocation& location)
    : Qm2Map(location)
{
}

bool Qm2MapV14::streetObjectOffsets(const AddressItem& record, std::vector<uint64_t>& out)
{
    out.clear();
    const AddressItem* street = streetItemOf(record);
    os::InputStream* in = extraStream(3);
    const uint64_t dictionary = header().dictionaryOffset;
    StreetRecord entry;
    // A street has an object list only if its record has the descriptor flag and an extra offset
    // other than 0. The offset counts from the dictionary.
    if (!street || !in || dictionary == 0 || !readStreetRecord(street->entry, entry) ||
        !(entry.flags & StreetRecord::hasDescriptorBit) || entry.extraOffset == 0)
        return false;
    StreetDescriptor descriptor;
    if (!descriptor.read(*in, dictionary + entry.extraOffset))
        return false;
    // A record with a house offset has its own type list further on in the street's lists. The
    // value 0xFFFFFFFF means there is none, and the street's own list is read.
    const uint64_t house = record.houseIndexOffset == 0xFFFFFFFF ? 0 : record.houseIndexOffset;
    const uint64_t typesAt = dictionary + descriptor.typeListOffset + house;
    if (typesAt >= in->size() || descriptor.groupBits > 32 || descriptor.offsetBits > 32 ||
        descriptor.trailingBits > 32)
        return false;
    try {
        os::BitReader types(*in, uint32_t(typesAt), 0);
        StreetTypeList list;
        if (!readTypeList(types, descriptor, list))
            return false;
        // The stored object offset does not include the type list, so the list's length is added,
        // rounded up to whole bytes: 17 bits count as 3 bytes.
        const uint64_t listBytes = (list.endBit - typesAt * 8 + 7) / 8;
        const uint64_t objectsAt = dictionary + descriptor.objectListOffset + listBytes;
        if (objectsAt >= in->size())
            return false;
        os::BitReader objects(*in, uint32_t(objectsAt), 0);
        const ValueDictionary& characters = streetDictionary(2);
        // Each object is a run of character codes closed by a 0 code, then its record offset. The
        // characters are decoded only to get past them, and an empty run ends the list.
        while (objects.bitsLeft() > 0) {
            uint32_t run = 0;
            while (objects.bitsLeft() > 0 && characters.lookup(objects) != 0)
                ++run;
            if (run == 0)
                break;
            out.push_back(objects.read(descriptor.offsetBits));
        }
    } catch (const os::EOFException&) {
        // A list that runs past the end of the file ends there.
    }
    return true;
}

void Qm2MapV14::findByName(AddressItem& record, NameMatcher& matcher, uint32_t mode, SearchResultList& exact,
    SearchResultList& partial, os::InputStream*)
{
    std::vector<uint64_t> offsets;
    // Any mode other than 0 adds nothing to either list.
    if (mode != 0 || !streetObjectOffsets(record, offsets))
        return;
    // The reference point: the middle of the map.
    const gfx::Point centre{int32_t((int64_t(rect().minX) + rect().maxX) / 2),
        int32_t((int64_t(rect().minY) + rect().maxY) / 2)};
    try {
        for (uint64_t offset : offsets) {
            FoundObject found;
            if (!readObject(uint64_t(auxiliaryWord()) + offset, 4, found, centre, cosLatitude(), 65535,
                    header().defaultLanguage()))
                continue;
            // A negative answer means no match, 0 goes to the exact list and a positive one to the
            // partial list.
            const int32_t answer = matcher.match(NameCandidate{found.displayName, found.name, nullptr});
            if (answer >= 0)
                (answer == 0 ? exact : partial).add(found, record.mapIndex);
        }
    } catch (const os::EOFException&) {
        // A record that runs past the end of the file ends the list there.
    }
}

bool Qm2MapV14::hasSearchTableA() { return addressWord(20) > 0; }
bool Qm2MapV14::hasSearchTableB() { return header().hasFlag(OwnMapHeader::flagSearchTableB); }

SearchResultList* Qm2MapV14::searchTopLevel(uint32_t, const CharPattern& pattern, SearchResultInfo& info)
{
    if (!hasAddressBlock())
        return nullptr;
    std::unique_ptr<SearchResultList> results;
    const uint32_t count = addressWord(20);
    for (uint32_t i = 0; i < count; ++i) {
        StreetRecord entry;
        os::String name;
        // Records have one fixed width, so one that cannot be read ends the scan, while a street
        // whose name cannot be read is just passed over.
        if (!readStreetRecord(i, entry))
            break;
        if (!streetName(entry, name, language()))
            continue;
        uint32_t offset = 0;
        if (!pattern.find(name, offset, wordStartFlag() != 0))
            continue;
        if (offset + pattern.length() < name.length())
            info.nextCharacters.push_back(*name.charAt(offset + pattern.length()));
        info.fragments.push_back(name.substr(offset, pattern.length()));
        // Streets without either of these flag bits give no item, though their match has already
        // been added to the fragments and next characters.
        if (!(entry.flags & 5))
            continue;
        // The item keeps the street's index counted from 0, as readStreetRecord expects it.
        // addressText takes the same index plus 1.
        AddressItem* item = AddressItem::create(nullptr, 0, i, 0, nullptr, nullptr, language(), AddressItem::noCode,
            0, 3, 0);
        if (!item)
            continue;
        item->details().defaultName = name;
        if (!results)
            results.reset(new SearchResultList);
        results->addItem(item);
    }
    return results.release();
}

bool Qm2MapV14::addressText(uint32_t value, os::String& out, bool withParents)
{
    out = os::String();
    // Values are street indices plus 1, so 0 means no address and succeeds with an empty text.
    if (value == 0)
        return true;
    // 0xFFFFFFFF is the cache's initial value and must not count as a hit, or the empty text would
    // be returned before anything was stored.
    if (value == m_addressValue && value != 0xFFFFFFFF && uint8_t(withParents) == m_addressWithParents) {
        out = m_addressText;
        return true;
    }
    StreetRecord entry;
    os::String name;
    if (!readStreetRecord(value - 1, entry) || !streetName(entry, name, language()))
        return false;
    os::String last;
    appendDistinct(out, last, name);
    if (withParents) {
        MultilingualName parent;
        // A parent or grandparent that cannot be read is left out, and the call still succeeds
        // with the names found so far.
        if (readAddressEntry(2, 0xFFFFFFFF, entry.parent, parent, 0)) {
            appendDistinct(out, last, parent.defaultName.substr(0, 64));
            MultilingualName grandparent;
            const uint32_t up = addressParent(2, entry.parent);
            if (up != 0xFFFFFFFF && readAddressEntry(1, 0xFFFFFFFF, up, grandparent, 0))
                appendDistinct(out, last, grandparent.defaultName.substr(0, 64));
        }
    }
    // The cache is filled only on this path, so a failed lookup leaves the previous entry in
    // place.
    m_addressValue = value;
    m_addressWithParents = uint8_t(withParents);
    m_addressText = out;
    return true;
}

void Qm2MapV14::prepareLevelRecord(uint32_t level) { buildLevelGeometry(level, 4); }
void Qm2MapV14::attachStreetName(AddressItem& record)
{
    // The search for the street starts at the parent, so the record itself is not taken for its
    // own street.
    const AddressItem* street = record.parent ? streetItemOf(*record.parent) : nullptr;
    if (!street)
        return;
    MultilingualName read;
    StreetRecord entry;
    if (readStreetRecord(street->entry, entry) && entry.nameRef >= 0) {
        LocalizedText names;
        if (allNames(uint32_t(entry.nameRef), names)) {
            read.names = names;
            // A street with names but none in the map's default language keeps them all and gets
            // an empty default name.
            const os::String* text = names.find(header().defaultLanguage());
            read.defaultName = text ? *text : os::String();
        }
    }
    read.indexShift = uint8_t(header().scaleLimit);
    read.language = language();
    record.details() = read;
    // The details are replaced and marked as loaded even when no name was found, so the flag does
    // not promise a name.
    record.flags |= AddressItem::flagDetailsLoaded;
}

SearchResultList* Qm2MapV14::searchLastLevel(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info)
{
    // A map with a house table keeps its houses there, in a form this reader does not know.
    if (hasExtraTables() && extraTableWord(16) != 0)
        return nullptr;
    std::vector<uint64_t> offsets;
    if (!streetObjectOffsets(street, offsets))
        return nullptr;
    // The houses are the records of the street's object list, and the pattern is applied to their
    // names in houseItems.
    return houseItems(street, offsets, pattern, info);
}
