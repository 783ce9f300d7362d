/*
 * Walks search results in one of two ways, fixed by the constructor: positions in a search index,
 * read with record and step, or entries of a source, turned into address items by current and
 * next. Both of the latter go through buildItem, which reads the entry's record from the address
 * table when there is a reader and otherwise uses the entry's own fields. The items come from
 * AddressItem::create, so the cache owns them, not the iterator.
 */
#include "map/search/IndexRangeIterator.h"

#include "map/search/AddressItem.h"
#include "map/search/SearchIndex.h"

#include <algorithm>

IndexEntrySource::~IndexEntrySource() = default;

AddressTableReader::AddressTableReader(uint32_t languageBits, std::vector<uint16_t> languages)
    : m_languageBits(std::min<uint32_t>(languageBits, 31))
    , m_languages(std::move(languages))
{
}

AddressTableReader::~AddressTableReader() = default;

bool AddressTableReader::readEntry(uint32_t combinedId, AddressTableEntry& out)
{
    if (!readRecord(combinedId >> m_languageBits, out))
        return false;
    if (m_languageBits != 0) {
        // The low bits pick the language, the rest the record: with 3 bits, id 42 is record 5,
        // language index 2.
        const uint32_t index = combinedId & ((1u << m_languageBits) - 1);
        out.language = index < m_languages.size() ? m_languages[index] : 65535;
    } else {
        // Without language bits the id cannot tell languages apart, so only a one-language table
        // gives one.
        out.language = m_languages.size() == 1 ? m_languages[0] : 65535;
    }
    return true;
}

IndexRangeIterator::IndexRangeIterator(SearchIndex& index, uint32_t first, uint32_t end,
    const IndexRangeOrigin& origin)
    : m_index(&index)
    , m_position(first)
    , m_end(std::min(end, index.recordCount()))
    , m_origin(origin)
{
}

IndexRangeIterator::IndexRangeIterator(os::RefPtr<AddressTableReader> reader, AddressItem* searchParent,
    os::OwnedPtr<IndexEntrySource> entries, uint8_t rank, uint32_t idBase, std::vector<uint16_t> translation)
    : m_reader(std::move(reader))
    , m_searchParent(searchParent)
    , m_entries(std::move(entries))
    , m_rank(rank)
    , m_idBase(idBase)
    , m_translation(std::move(translation))
{
}

IndexRangeIterator::~IndexRangeIterator() = default;

bool IndexRangeIterator::record(SearchIndexEntry& out)
{
    if (atEnd())
        return false;
    if (m_index->readEntry(m_position, out))
        return true;
    // A failed read gives up the rest of the range, whereas next only skips an entry it cannot
    // build.
    m_position = m_end;
    return false;
}

void IndexRangeIterator::step()
{
    if (!atEnd())
        ++m_position;
}

uint16_t IndexRangeIterator::translated(uint16_t mapIndex) const
{
    // An index beyond the table stays as it is, so an empty table changes nothing.
    return mapIndex < m_translation.size() ? m_translation[mapIndex] : mapIndex;
}

AddressItem* IndexRangeIterator::buildItem(const IndexRangeEntry& entry)
{
    const uint32_t scheme = m_searchParent ? m_searchParent->code : AddressItem::noCode;
    if (m_reader) {
        AddressTableEntry record;
        if (!m_reader->readEntry(entry.objectId, record))
            return nullptr;
        return AddressItem::create(m_searchParent, translated(record.mapIndex), record.objectId, record.extraId,
            &record.point, &record.rect, entry.language, scheme, m_rank, record.level, 0);
    }
    const uint8_t level = m_searchParent ? uint8_t(entry.typeClass + 1) : 0;
    // Level 3 numbers are one lower here: typeClass 2 with type 10 gives level 3, entry 9.
    const uint32_t objectId = level == 3 ? entry.type - 1 : entry.type;
    // Zero means no house-number offset and must stay zero, so the base is added only to other
    // values.
    const uint32_t extraId = entry.objectId != 0 ? entry.objectId + m_idBase : 0;
    return AddressItem::create(m_searchParent, translated(entry.mapIndex), objectId, extraId, &entry.point,
        &entry.rect, entry.language, scheme, m_rank, level, 0);
}

AddressItem* IndexRangeIterator::current()
{
    if (!m_entries)
        return nullptr;
    IndexRangeEntry entry;
    if (!m_entries->current(entry))
        return m_current = nullptr;
    m_current = buildItem(entry);
    // When the entry gives no item, this call itself moves the source on to the next one that
    // does.
    return m_current ? m_current : next();
}

// An entry whose record cannot be read is passed over.
AddressItem* IndexRangeIterator::next()
{
    if (!m_entries)
        return nullptr;
    IndexRangeEntry entry;
    while (m_entries->next(entry)) {
        if ((m_current = buildItem(entry)))
            return m_current;
    }
    return m_current = nullptr;
}
