/*
 * Reads the map's address levels, kept as bit-packed records in tables on the map's stream, and
 * searches them by name. addressRecord works out where a record lies; readAddressEntry and
 * addressParent take its fields from there. A level without a table still has entries: their names
 * are blank and their parents follow from the entry number. searchAddress hands over to a
 * recursive walk from parents to children, while searchChildren looks for names under one given
 * item. The value 0xFFFFFFFF means any parent when passed in and no parent when returned.
 */
#include "map/LocalizedText.h"
#include "map/common/CharPattern.h"
#include "map/own/AddressLevelTable.h"
#include "map/own/NameMatcher.h"
#include "map/own/NameOrder.h"
#include "map/own/Qm2Map.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchResultList.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Puts the low byte first whatever the host's byte order: 10 02 00 00 in hex gives 0x210, or 528.
// The bytes are widened before shifting because an int shifted by 24 could reach the sign bit.
uint32_t wordAt(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// A reader standing at an absolute bit position of the stream.
os::BitReader readerAt(os::InputStream& stream, uint64_t bit)
{
    // Splits the position into a byte and a bit within it: bit 83 is bit 3 of byte 10.
    return os::BitReader(stream, uint32_t(bit / 8), uint32_t(bit % 8));
}

}

uint32_t Qm2Map::addressWord(uint32_t offset) const
{
    // A word that lies past the block's end reads as 0, just as when the map has no address block.
    return m_hasAddressBlock && offset + 4 <= sizeof m_addressBlock ? wordAt(m_addressBlock + offset) : 0;
}

uint32_t Qm2Map::extraTableWord(uint32_t offset) const
{
    return m_header.extraTablesOffset != 0 && offset + 4 <= sizeof m_extraTables ? wordAt(m_extraTables + offset) : 0;
}

// Computes the record's place without reading it. Records follow each other without padding: with
// fields of 8, 5 and 17 bits and a table at byte 100, record 3 starts at bit 800 + 3 * 30 = 890.
// The index counts from 0 here, so callers convert entry numbers that count from 1. out.count is
// already set when the index turns out too large.
bool Qm2Map::addressRecord(uint32_t level, uint32_t index, AddressRecordLayout& out)
{
    if (!addressLevelHasTable(*this, level) || !stream())
        return false;
    out = AddressRecordLayout{};
    out.nameBits = nameRefWidth();
    // The width of the parent field depends on the level above. A wrong width would shift the
    // position of the records after the first.
    if (level >= 1 && level <= 4)
        out.parentBits = addressParentBits(*this, level - 1);
    out.count = addressLevelCount(*this, level);
    if (index >= out.count)
        return false;
    const uint64_t width = uint64_t(out.prefixBits) + out.parentBits + out.nameBits;
    const uint64_t start = uint64_t(addressWord(addressTableWord(level))) * 8;
    out.bitPosition = start + width * index;
    // A count that runs past the file is damage: records beyond its end do not exist.
    return out.bitPosition + width <= stream()->size() * 8;
}

bool Qm2Map::readAddressEntry(uint32_t level, uint32_t expectedParent, uint32_t index, MultilingualName& out,
    uint32_t flags)
{
    if (!m_hasAddressBlock || level > 5)
        return false;
    // Levels 4 and 5 number their entries from 1. Entry 0 wraps to 0xFFFFFFFF and is then turned
    // away by the count checks.
    const uint32_t at = level >= 4 ? index - 1 : index;
    const bool richer = version() >= 18;
    if (!addressLevelHasTable(*this, level)) {
        if (at >= addressLevelCount(*this, level))
            return false;
        if (expectedParent != 0xFFFFFFFF && addressParent(level, index) != expectedParent)
            return false;
        const os::String blank = richer ? blankAddressName() : os::String();
        out.defaultName = blank;
        out.names.clear();
        out.names.set(0xFFFF, blank);
    } else {
        AddressRecordLayout layout;
        if (!addressRecord(level, at, layout))
            return false;
        os::BitReader reader = readerAt(*stream(), layout.bitPosition);
        // The fields must be read in stored order: prefix, parent, name reference. At level 0 the
        // prefix goes to the map itself, and it stays there even if the name cannot be read
        // afterwards.
        const uint32_t prefix = reader.read(layout.prefixBits);
        if (level == 0)
            setTopLevelCode(index, prefix);
        else if (level == 3 || level == 4)
            out.objectType = uint8_t(prefix);
        // Level 5 records have a parent field from version 18 on. It has to be consumed even when
        // any parent will do, or the name reference would be read from the wrong bit.
        const bool hasParentField = level >= 1 && (level <= 4 || richer);
        if (hasParentField) {
            const uint32_t parent = reader.read(layout.parentBits);
            if (expectedParent != 0xFFFFFFFF && parent != expectedParent)
                return false;
        }
        const int32_t nameId = readNameRef(reader, layout.nameBits);
        // Bit 0x20 asks for the names in the languages the map has; the default name is then the
        // one in the map's default language, or empty if there is none. Without the bit a single
        // text in language() is read and out.names stays as the caller passed it.
        if (flags & 0x20) {
            LocalizedText names;
            if (!allNames(uint32_t(nameId), names))
                return false;
            out.names.clear();
            for (const LanguageText& t : names.texts())
                out.names.set(t.language, normaliseAddressName(t.text));
            const os::String* text = out.names.find(m_header.defaultLanguage());
            out.defaultName = text ? *text : os::String();
        } else {
            os::String text;
            if (!nameText(uint32_t(nameId), text, language()))
                return false;
            out.defaultName = normaliseAddressName(text);
        }
    }
    out.indexShift = uint8_t(m_header.scaleLimit);
    out.flags |= MultilingualName::fromAddressLevel;
    out.index = index;
    out.language = language();
    return true;
}

uint32_t Qm2Map::addressParent(uint32_t level, uint32_t index)
{
    if (!m_hasAddressBlock || level < 1 || level > 4)
        return 0xFFFFFFFF;
    if (!addressLevelHasTable(*this, level)) {
        // Without a table the number itself gives the parent: entry 7 of level 2 belongs to parent
        // 7, entry 7 of level 4 to parent 6.
        if (level == 2)
            return index;
        return index - 1;
    }
    AddressRecordLayout layout;
    if (!addressRecord(level, level == 4 ? index - 1 : index, layout))
        return 0xFFFFFFFF;
    os::BitReader reader = readerAt(*stream(), layout.bitPosition + layout.prefixBits);
    return reader.read(layout.parentBits);
}

AddressLevelTable* Qm2Map::extraSection(uint32_t kind)
{
    // The caller owns the table returned. Kinds above 3 give null, which is also what stops the
    // level walk there.
    if (kind > 3 || !m_hasAddressBlock || m_header.extraTablesOffset == 0)
        return nullptr;
    const uint32_t extra = extraTableWord(16);
    if (kind == 3 && extra != 0)
        return new (std::nothrow)
            AddressLevelTable(*this, 3, stream(), uint64_t(extra) + m_header.extraTablesOffset);
    return new (std::nothrow) AddressLevelTable(*this, kind, nullptr, 0);
}

bool Qm2Map::hasAddressIndex() { return m_hasAddressBlock && addressLevelCount(*this, 3) != 0; }

bool Qm2Map::hasTypeIndex()
{
    // The type table's word itself: with the base added it would never be 0.
    return m_header.extraTablesOffset != 0 && extraTableWord(12) != 0;
}

const NameComparator& Qm2Map::nameComparator() { return houseNumberComparator(); }

namespace {

// The recursive level walk of an address search.
class AddressLevelWalk {
public:
    // The map, pattern, info and context are held by reference and must outlive the walk. Matches
    // are listed from level m_from on, and the descent goes no deeper than m_to.
    AddressLevelWalk(Qm2Map& map, const CharPattern& pattern, SearchResultInfo& info, NameSearchContext& context,
        uint32_t from, uint32_t to)
        : m_map(map)
        , m_pattern(pattern)
        , m_info(info)
        , m_context(context)
        , m_from(from)
        , m_to(to)
    {
    }

    // Handles the children of parent, or level 0 when parent is null. The recursion sits inside
    // the loop, so the lists of deeper levels reach the context before the list of this level.
    void walk(AddressItem* parent)
    {
        const uint32_t level = parent ? parent->level + 1u : 0u;
        // A search from level 5 goes straight to the houses below the given parent, whatever that
        // parent's level.
        if (m_from == 5 || level == 5) {
            if (!parent)
                return;
            SearchResultList* houses = m_map.searchLastLevel(*parent, m_pattern, m_info);
            if (houses)
                m_context.addResults(5, houses);
            return;
        }
        if (level > 5)
            return;
        std::unique_ptr<AddressLevelTable> table(m_map.extraSection(level));
        if (!table)
            return;
        if (parent)
            table->setParent(parent->entry);
        const uint32_t n = table->count(7);
        const uint32_t first = level == 4 ? 1 : 0;
        // Below a parent only its children are read: the level's parent fields are read once
        // per walk, so a search costs one pass over each level, not one per parent.
        const std::vector<uint32_t>* children = parent ? &childrenOf(level, parent->entry, first, n) : nullptr;
        std::unique_ptr<SearchResultList> results;
        const uint32_t total = children ? uint32_t(children->size()) : n;
        for (uint32_t k = 0; k < total; ++k) {
            const uint32_t index = children ? (*children)[k] : first + k;
            MultilingualName record;
            if (!table->readEntry(index, record, 15))
                continue;
            uint32_t offset = 0;
            const bool matched = m_pattern.find(record.defaultName, offset, m_map.wordStartFlag() != 0);
            const bool listed = matched && m_from <= level;
            if (listed) {
                // If "Ber" is found at offset 0 of "Berlin", the next character is the "l" at
                // index 3 and the fragment is "Ber". A match that ends the name adds no next
                // character.
                if (offset + m_pattern.length() < record.defaultName.length())
                    m_info.nextCharacters.push_back(*record.defaultName.charAt(offset + m_pattern.length()));
                m_info.fragments.push_back(record.defaultName.substr(offset, m_pattern.length()));
            }
            uint32_t code = AddressItem::noCode;
            if (parent)
                code = parent->code;
            else
                m_map.topLevelCode(code, index);
            AddressItem* item = AddressItem::create(parent, 0, index, table->entryValue(index), &record.point,
                &record.rect, record.language, code, 0, uint8_t(level), 0);
            if (!item)
                continue;
            item->details() = record;
            // Level 3 would take its state from a table no map serves.
            if (level <= 2 && !item->resolveKind(0))
                item->setMatchState(1);
            if (listed) {
                if (!results)
                    results.reset(new SearchResultList);
                results->addItem(item);
            }
            // Entries that do not match are entered too, since a match may lie below them.
            if (level < m_to)
                walk(item);
        }
        if (m_from <= level && results && !results->isEmpty())
            m_context.addResults(level, results.release());
    }

private:
    // The range counts only on the first call for a level, so callers must pass the same one each
    // time. Entries whose parent cannot be read are filed under 0xFFFFFFFF. Later calls just look
    // up, and the recursion fills the maps of other levels, so the returned reference stays valid
    // while children are walked.
    const std::vector<uint32_t>& childrenOf(uint32_t level, uint32_t parentEntry, uint32_t first, uint32_t n)
    {
        std::unordered_map<uint32_t, std::vector<uint32_t>>& byParent = m_children[level];
        if (!m_childrenRead[level]) {
            m_childrenRead[level] = true;
            for (uint32_t index = first; index < first + n; ++index)
                byParent[m_map.addressParent(level, index)].push_back(index);
        }
        const auto it = byParent.find(parentEntry);
        return it == byParent.end() ? m_none : it->second;
    }

    Qm2Map& m_map;
    const CharPattern& m_pattern;
    SearchResultInfo& m_info;
    NameSearchContext& m_context;
    uint32_t m_from;
    uint32_t m_to;
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_children[6];
    bool m_childrenRead[6] = {};
    const std::vector<uint32_t> m_none;
};

}

NameSearchContext* Qm2Map::searchAddress(uint32_t, const CharPattern& pattern, SearchResultInfo& info,
    AddressItem* parent, uint32_t fromLevel, uint32_t toLevel)
{
    // The caller takes over the context; null means it could not be allocated.
    std::unique_ptr<NameSearchContext> context(new (std::nothrow) NameSearchContext(pattern));
    if (!context)
        return nullptr;
    // Damaged data may end the walk with an exception; the context goes with it.
    AddressLevelWalk walk(*this, pattern, info, *context, fromLevel, toLevel);
    walk.walk(parent);
    return context.release();
}

SearchResultIterator* Qm2Map::searchChildren(AddressItem& parent, const CharPattern& pattern, SearchResultInfo& info,
    uint32_t option, bool flag)
{
    info.nextCharacters.resize(0);
    info.seenCharacters.resize(0);
    info.fragments.resize(0);
    info.text = os::String();
    std::vector<uint8_t> seen(NameMatcher::seenBytes, 0);
    uint16_t parentLanguage = 0xFFFF;
    // Called for the language it reports through the pointer; the returned name is not used.
    parent.displayName(&parentLanguage);
    NameMatcher matcher(pattern, info, seen.data(), NameMatcher::singleName, flag, language(), parentLanguage);
    std::unique_ptr<SearchResultList> exact(new SearchResultList);
    std::unique_ptr<SearchResultList> partial(new SearchResultList);
    findByName(parent, matcher, option, *exact, *partial, nullptr);
    // The address lists read items: the street's objects become its children.
    exact->addObjectItems(parent, uint8_t(option));
    partial->addObjectItems(parent, uint8_t(option));
    // Empty lists turn into null. The caller gets null when nothing was found, the exact list
    // alone when there are no partial matches, and otherwise a pair whose exact half may be null.
    if (exact->isEmpty())
        exact.reset();
    if (partial->isEmpty())
        partial.reset();
    if (!partial)
        return exact.release();
    return new (std::nothrow) SearchResultPair(exact.release(), partial.release());
}

void Qm2Map::loadObjectDetails(AddressItem& record, uint32_t)
{
    if (record.level == 5) {
        attachStreetName(record);
        return;
    }
    // Any parent is accepted here, and 65535 includes bit 0x20, so the names are loaded in more
    // than the current language.
    MultilingualName read;
    readAddressEntry(record.level, 0xFFFFFFFF, record.entry, read, 65535);
    record.details() = read;
    record.flags |= AddressItem::flagDetailsLoaded;
}

