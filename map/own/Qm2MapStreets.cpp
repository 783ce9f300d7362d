/*
 * Reads the bit-packed street and house tables of a map. readStreetRecord finds a street's parent,
 * name reference and extra offset; the descriptor at such an offset tells how to read the type
 * list that readTypeList decodes. buildLevelGeometry fills the rectangles of the address levels
 * from the last level upwards and keeps them in per-level lists. readHouseOffsets and houseItems
 * turn stored offsets into search results. Positions and widths come from the file, so they are
 * checked against the stream size before they are used.
 */
#include "map/FoundObject.h"
#include "map/common/CharPattern.h"
#include "map/own/HouseIndex.h"
#include "map/own/NameTable.h"
#include "map/own/Qm2Map.h"
#include "map/own/StreetRecords.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/SearchResultList.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t houseBlockTag = 0x49415451; // "QTAI" as stored

// The low byte comes first, so the bytes 34 12 00 in hex give 0x1234. More than four bytes do not
// fit the result.
uint32_t bytesAt(const uint8_t* b, uint32_t n)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i)
        v |= uint32_t(b[i]) << (8 * i);
    return v;
}

// Position and length are both in bits. The second test is there because the readers take their
// starting byte as a 32-bit number.
bool fits(os::InputStream& stream, uint64_t bit, uint64_t bits)
{
    return bit + bits <= stream.size() * 8 && bit / 8 <= 0xFFFFFFFFu;
}

}

// The fields are set only after all bytes have been read, so a failed call leaves the descriptor
// as it was.
bool StreetDescriptor::read(os::InputStream& stream, uint64_t position)
{
    uint8_t b[size];
    if (position + size > stream.size())
        return false;
    stream.seek(int64_t(position), os::seekStart);
    if (stream.read(b, size) != size)
        return false;
    groupBits = b[4];
    typeListOffset = bytesAt(b + 5, 4);
    objectListOffset = bytesAt(b + 18, 3);
    trailingBits = b[22];
    offsetBits = b[23];
    return true;
}

bool Qm2Map::readStreetRecord(uint32_t index, StreetRecord& out)
{
    // The record is reset first, so a caller never sees values of an earlier street after a failed
    // read.
    out = StreetRecord();
    os::InputStream* in = stream();
    if (!in || !hasAddressBlock() || index >= addressWord(20))
        return false;
    const uint32_t parents = addressWord(12);
    // The width of the parent field follows from the number of parents. Zero is handled apart
    // because parents - 1 would wrap around.
    const uint32_t n = parents ? os::highestBit(parents - 1) : 0;
    const uint32_t idBits = nameRefWidth();
    const uint64_t table = uint64_t(addressWord(16)) * 8;
    if (m_header.hasFlag(OwnMapHeader::flagShortTableList)) {
        // Short records hold just a parent and a name reference, packed without gaps. With 5 and
        // 17 bits, record 3 starts 66 bits into the table, which is byte 8, bit 2.
        const uint64_t width = n + idBits;
        const uint64_t bit = table + index * width;
        if (!fits(*in, bit, width))
            return false;
        os::BitReader reader(*in, uint32_t(bit / 8), uint32_t(bit % 8));
        out.parent = reader.read(n);
        out.nameRef = readNameRef(reader, idBits);
        return true;
    }
    // The name field must hold either a reference or a position, so it is as wide as the wider of
    // the two. Maps without a dictionary have no extra field.
    const uint32_t nameBits = std::max<uint32_t>(idBits, m_header.streetNameBits);
    const uint32_t extraBits = m_header.dictionaryOffset ? m_header.streetExtraBits : 0;
    const uint64_t width = uint64_t(n) + nameBits + extraBits + 3;
    const uint64_t bit = table + index * width;
    if (nameBits > 32 || extraBits > 32 || !fits(*in, bit, width))
        return false;
    os::BitReader reader(*in, uint32_t(bit / 8), uint32_t(bit % 8));
    out.parent = reader.read(n);
    out.flags = reader.read(3);
    // Here the name field holds a position relative to the auxiliary word, and the reference
    // itself is stored there. The unused rest of the field is skipped so that the extra offset is
    // read from the right bit.
    if (out.flags & StreetRecord::nameElsewhereBit) {
        out.namePosition = reader.read(m_header.streetNameBits);
        reader.skip(nameBits - m_header.streetNameBits);
        const uint64_t at = uint64_t(auxiliaryWord()) + out.namePosition;
        if (!fits(*in, at * 8, idBits))
            return false;
        os::BitReader name(*in, uint32_t(at), 0);
        out.nameRef = readNameRef(name, idBits);
    } else {
        out.nameRef = readNameRef(reader, idBits, nameBits);
    }
    out.extraOffset = reader.read(extraBits);
    return true;
}

bool Qm2Map::streetName(const StreetRecord& record, os::String& out, uint16_t language)
{
    out = os::String();
    // A street without a name is no error: the text stays empty and the call succeeds.
    if (record.nameRef < 0)
        return true;
    return nameText(uint32_t(record.nameRef), out, language);
}

uint32_t Qm2Map::expandTypeGroup(uint32_t group, uint32_t* out, uint32_t room)
{
    // A group names a run of the type table: its first index (low half) and length.
    const uint32_t entry = streetDictionary(0).value(group);
    const uint32_t first = entry & 0xFFFF;
    // The entry 0x00030005 names the types 5, 6 and 7. The run is cut to the room in the output,
    // and the loop also stops at the end of the type table.
    const uint32_t count = std::min(entry >> 16, room);
    const ValueDictionary& types = streetDictionary(1);
    uint32_t n = 0;
    for (uint32_t i = 0; i < count && first + i < types.count(); ++i)
        out[n++] = types.value(first + i);
    return n;
}

// A 0 bit introduces a group number, a 1 bit a single coded type, and the type 0 ends the list.
// Running out of bits before that end makes the call fail.
bool Qm2Map::readTypeList(os::BitReader& reader, const StreetDescriptor& descriptor, StreetTypeList& out)
{
    out = StreetTypeList();
    const ValueDictionary& types = streetDictionary(1);
    uint32_t scratch[StreetTypeList::maxTypes];
    for (;;) {
        if (reader.bitsLeft() <= 0)
            return false;
        if (reader.read(1) == 0) {
            const uint32_t group = reader.read(descriptor.groupBits);
            // A full list does not stop the reading: further codes are still consumed and their
            // types dropped, because endBit has to lie behind the whole list.
            const uint32_t room = StreetTypeList::maxTypes - out.count;
            const uint32_t n = expandTypeGroup(group, room ? out.types + out.count : scratch, room);
            out.count += room ? n : 0;
            continue;
        }
        const uint32_t type = types.lookup(reader);
        if (type == 0)
            break;
        if (out.count < StreetTypeList::maxTypes)
            out.types[out.count++] = type;
    }
    // The trailing bits count as part of the list, so they are passed before the end is noted for
    // the caller.
    reader.skip(descriptor.trailingBits);
    out.endBit = reader.bitPosition();
    return true;
}

const HouseBlock& Qm2Map::houseBlock()
{
    if (m_houseBlock.loaded)
        return m_houseBlock;
    // Set before the checks, so a missing or damaged block is looked for only once. The present
    // flag tells whether the block can be used.
    m_houseBlock.loaded = true;
    os::InputStream* in = stream();
    const uint32_t word = extraTableWord(16);
    if (!in || word == 0)
        return m_houseBlock;
    const uint64_t start = uint64_t(word) + m_header.extraTablesOffset;
    // The tag takes 32 bits and the five width fields 5 bits each, 57 in all. The positions that
    // follow are checked separately once their width is known.
    if (!fits(*in, start * 8, 32 + 25))
        return m_houseBlock;
    os::BitReader reader(*in, uint32_t(start), 0);
    if (reader.read(32) != houseBlockTag)
        return m_houseBlock;
    HouseBlock& h = m_houseBlock;
    h.version = reader.read(5);
    h.countBits = reader.read(5);
    h.offsetBits = reader.read(5);
    h.widthC = reader.read(5);
    h.widthD = reader.read(5);
    if (!fits(*in, start * 8 + 57, uint64_t(h.offsetBits) * 4))
        return m_houseBlock;
    h.start = start;
    for (uint64_t& p : h.positions) {
        const uint64_t back = reader.read(h.offsetBits);
        // Positions are stored as distances back from the block: a block at 5000 with a distance
        // of 1200 gives 3800. A distance reaching before the file's start becomes 0.
        p = back <= start ? start - back : 0;
    }
    h.present = true;
    return m_houseBlock;
}

// The entry is recognised later by isEmptyGeometry, which expects minX to be 0 and maxX to be
// 0xFFFFFFFF. Changing either value here has to be matched there.
AddressGeometry emptyAddressGeometry(uint32_t index)
{
    AddressGeometry g;
    g.x = -1;
    g.y = -1;
    g.maxX = 0xFFFFFFFF;
    g.maxY = 0xFFFFFFFF;
    g.index = index;
    g.parent = 0xFFFFFFFF;
    return g;
}

// Afterwards the list has exactly count entries, and entry i has the index i + 1. Indices 3, 1, 3
// with a count of 4 give the given 1, an empty 2, the first given 3 and an empty 4.
void padHouseList(os::Vector<AddressGeometry>& list, uint32_t count)
{
    std::vector<AddressGeometry> sorted(list.begin(), list.end());
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const AddressGeometry& a, const AddressGeometry& b) { return a.index < b.index; });
    // The sort is stable, so of several entries with one index the one that came first in the list
    // survives.
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                     [](const AddressGeometry& a, const AddressGeometry& b) { return a.index == b.index; }),
        sorted.end());
    list.resize(0);
    size_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Passes over index 0, which has no place in a list counted from 1. Indices above count
        // are never reached.
        while (next < sorted.size() && sorted[next].index < i + 1)
            ++next;
        if (next < sorted.size() && sorted[next].index == i + 1)
            list.push_back(sorted[next++]);
        else
            list.push_back(emptyAddressGeometry(i + 1));
    }
}

namespace {

bool isEmptyGeometry(const AddressGeometry& g) { return g.minX == 0 && g.maxX == 0xFFFFFFFF; }

}

// Works from the last level upwards by calling itself for the level below. A level that already
// has entries is left alone, so repeated calls cost little.
void Qm2Map::buildLevelGeometry(uint32_t level, uint32_t lastLevel)
{
    if (!hasAddressBlock() || level > lastLevel || !levelGeometry(level).empty())
        return;
    os::Vector<AddressGeometry>& list = levelGeometry(level);
    if (level == lastLevel) {
        if (extraTableWord(16) == 0)
            return;
        // The houses themselves are not read here: every index gets its entry.
        const uint32_t count = addressWord(56) != 0 ? addressWord(60) : addressWord(20);
        // A count beyond what the file could describe is damage.
        if (!stream() || count > stream()->size())
            return;
        padHouseList(list, count);
        if (version() >= 16) {
            for (AddressGeometry& g : list)
                g.index = 1;
            SearchResultList none;
            versionHook(none, 0);
        }
        return;
    }
    // The children must be complete before their rectangles are gathered. If they stay empty, the
    // entries of this level are still made, with empty rectangles.
    buildLevelGeometry(level + 1, lastLevel);
    const os::Vector<AddressGeometry>& children = levelGeometry(level + 1);
    const uint32_t count = addressLevelCount(*this, level);
    if (!stream() || count > stream()->size())
        return;
    // One pass over the children: each widens its parent's rectangle.
    std::vector<AddressGeometry> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        entries.push_back(emptyAddressGeometry(i));
        entries.back().parent = addressParent(level, i);
    }
    for (const AddressGeometry& child : children) {
        // A child without a parent has 0xFFFFFFFF there and is dropped by the range test. An empty
        // child would stretch its parent's rectangle over the whole range.
        if (child.parent >= count || isEmptyGeometry(child))
            continue;
        AddressGeometry& g = entries[child.parent];
        // The first child replaces the empty rectangle instead of widening it, since a minimum
        // taken with 0 would stay 0.
        if (isEmptyGeometry(g)) {
            g.minX = child.minX;
            g.minY = child.minY;
            g.maxX = child.maxX;
            g.maxY = child.maxY;
        } else {
            g.minX = std::min(g.minX, child.minX);
            g.minY = std::min(g.minY, child.minY);
            g.maxX = std::max(g.maxX, child.maxX);
            g.maxY = std::max(g.maxY, child.maxY);
        }
        // At level 3 the point is that of the last child with a rectangle. The levels above get
        // the middle of their rectangle further down.
        if (level == 3) {
            g.x = child.x;
            g.y = child.y;
        }
    }
    for (AddressGeometry& g : entries) {
        if (level < 3 && !isEmptyGeometry(g)) {
            g.x = int32_t((uint64_t(g.minX) + g.maxX) >> 1);
            g.y = int32_t((uint64_t(g.minY) + g.maxY) >> 1);
        }
        list.push_back(g);
    }
    // This step belongs to level 3 up to version 15 and to the last level from version 16 on.
    if (version() <= 15 && level == 3) {
        for (AddressGeometry& g : list)
            g.index = 1;
        SearchResultList none;
        versionHook(none, 0);
    }
}

LanguageFilter Qm2Map::languageFilter(const CharPattern& pattern)
{
    constexpr uint16_t english = 1033;
    // Only an empty pattern on a map with names narrows the language. The choice then goes to the
    // current language if the map lists it, next to English, and last to 65535.
    if (!pattern.isEmpty() || !m_header.hasNames())
        return LanguageFilter(65535);
    os::Vector<uint16_t> listed;
    languages(listed);
    auto has = [&listed](uint16_t language) {
        for (uint16_t l : listed)
            if (l == language)
                return true;
        return false;
    };
    const uint16_t current = language() == ownLanguage ? m_header.defaultLanguage() : language();
    if (has(current))
        return LanguageFilter(current);
    return LanguageFilter(has(english) ? english : 65535);
}

// The list starts with a count of countBits bits and a 5-bit width, followed by that many offsets.
// A count of zero is valid and gives an empty list.
bool Qm2Map::readHouseOffsets(uint64_t position, uint32_t countBits, std::vector<uint64_t>& out)
{
    out.clear();
    os::InputStream* in = extraStream(2);
    if (!in || position >= in->size() || position > 0xFFFFFFFFu || countBits > 32)
        return false;
    os::BitReader reader(*in, uint32_t(position), 0);
    if (!houseFieldsFit(reader, *in, 1, countBits + 5))
        return false;
    const uint32_t count = reader.read(countBits);
    // The room for all offsets is checked before memory is reserved, so a damaged count fails here
    // instead of asking for a huge block.
    const uint32_t width = reader.read(5);
    // Offsets of no width would name one record any number of times.
    if ((width == 0 && count != 0) || !houseFieldsFit(reader, *in, count, width))
        return false;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(reader.read(width));
    return true;
}

// An item's entry number is its place in the offsets plus 1, also when records are passed over. If
// the second of three cannot be read, the items are numbered 1 and 3.
SearchResultList* Qm2Map::houseItems(AddressItem& street, const std::vector<uint64_t>& offsets,
    const CharPattern& pattern, SearchResultInfo& info)
{
    std::unique_ptr<SearchResultList> results;
    for (size_t i = 0; i < offsets.size(); ++i) {
        FoundObject found;
        try {
            if (!readObject(uint64_t(auxiliaryWord()) + offsets[i], 4, found, gfx::Point{}, 32768, 0xFEFF,
                    m_header.defaultLanguage()))
                continue;
        } catch (const os::EOFException&) {
            // A record that runs past the end of the file ends the list there.
            break;
        }
        const os::String& name = found.displayName.isEmpty() ? found.name : found.displayName;
        uint32_t at = 0;
        if (name.isEmpty() || !pattern.find(name, at, wordStartFlag() != 0))
            continue;
        // Collects the character that may follow the typed text: the pattern 12 found in 12a adds
        // an a. A match at the very end of the name adds none.
        if (at + pattern.length() < name.length())
            info.nextCharacters.push_back(*name.charAt(at + pattern.length()));
        info.fragments.push_back(name.substr(at, pattern.length()));
        const gfx::Rect place{found.labelPoint.x, found.labelPoint.y, found.labelPoint.x, found.labelPoint.y};
        AddressItem* item = AddressItem::create(&street, street.mapIndex, uint32_t(i + 1), 0, &found.labelPoint,
            &place, language(), street.code, 0, 5, 0);
        if (!item)
            continue;
        MultilingualName& details = item->details();
        details.defaultName = name;
        details.point = found.labelPoint;
        details.rect = place;
        details.language = language();
        // The details were filled in just above from the object record, and the flag marks them as
        // loaded.
        item->flags |= AddressItem::flagDetailsLoaded;
        // The list is made with the first item, so a search without matches returns null and not
        // an empty list.
        if (!results)
            results.reset(new (std::nothrow) SearchResultList);
        if (!results)
            return nullptr;
        results->addItem(item);
    }
    return results.release();
}
