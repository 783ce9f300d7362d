#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/MapTypes.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"

#include <cstdint>
#include <vector>

class AddressItem;
class SearchIndex;
struct SearchIndexEntry;

// Where a range of search-index records comes from: the map's index number, the level
// byte and extra word of the index, and the base added to object numbers.
struct IndexRangeOrigin {
    uint16_t mapIndex = 0;
    uint8_t level = 0;
    uint32_t extraWord = 0;
    uint32_t idBase = 0;
};

// One entry of a search section as the result iterators turn it into an address item.
struct IndexRangeEntry {
    uint32_t objectId = 0;
    gfx::Point point;
    gfx::Rect rect;
    uint32_t typeClass = 0;
    uint32_t type = 0;
    uint16_t mapIndex = 0;
    // 65535 for none.
    uint16_t language = 65535;
};

// Hands out the entries behind an index range iterator (the search subsystem adapts its
// entry iterators to it).
class IndexEntrySource {
public:
    virtual ~IndexEntrySource();
    // The current entry; false when there is none.
    virtual bool current(IndexRangeEntry& out) = 0;
    // Moves on and gives the new current entry; false at the end.
    virtual bool next(IndexRangeEntry& out) = 0;
};

// What an address table record gives an item.
struct AddressTableEntry {
    gfx::Point point;
    gfx::Rect rect;
    uint8_t level = 0;
    uint16_t mapIndex = 0;
    uint32_t objectId = 0;
    uint32_t extraId = 0;
    uint16_t language = 65535;
};

// The address records that the entries of an address index name by a combined id: the
// record number above the low languageBits bits, which give the entry's language as an
// index into the table's languages. Shared by counted references.
class AddressTableReader : public os::RefCounted {
public:
    // languageBits above 31 are taken as 31.
    AddressTableReader(uint32_t languageBits, std::vector<uint16_t> languages);
    virtual ~AddressTableReader();

    // False when the record cannot be read.
    bool readEntry(uint32_t combinedId, AddressTableEntry& out);

protected:
    // Fills everything but the language.
    virtual bool readRecord(uint32_t record, AddressTableEntry& out) = 0;

private:
    uint32_t m_languageBits;
    std::vector<uint16_t> m_languages;
};

// Address items of search-index entries. Two forms:
// - over the records first to end (exclusive) of a map's search index, read one at a time
//   by the map's own address iterators (record and step); the index stays the caller's;
// - over an entry source, whose entries current and next turn into items (buildItem) under
//   the search parent, with the iterator's rank, id base and map-index translation; an
//   entry whose address record cannot be read is passed over.
class IndexRangeIterator : public SearchResultIterator {
public:
    IndexRangeIterator(SearchIndex& index, uint32_t first, uint32_t end, const IndexRangeOrigin& origin);
    // reader may be null (the entries carry their places); translation may be empty.
    IndexRangeIterator(os::RefPtr<AddressTableReader> reader, AddressItem* searchParent,
        os::OwnedPtr<IndexEntrySource> entries, uint8_t rank, uint32_t idBase, std::vector<uint16_t> translation);
    ~IndexRangeIterator() override;

    bool atEnd() const { return m_position >= m_end; }
    // The current record; false at the end and for a record the index cannot read, which
    // ends the range.
    bool record(SearchIndexEntry& out);
    void step();

    SearchIndex& index() const { return *m_index; }
    const IndexRangeOrigin& origin() const { return m_origin; }
    uint32_t position() const { return m_position; }

    AddressItem* current() override;
    AddressItem* next() override;
    // The item of the entry, found or made in the item cache; null when the address table
    // cannot read its record or memory runs out.
    AddressItem* buildItem(const IndexRangeEntry& entry);

private:
    uint16_t translated(uint16_t mapIndex) const;

    SearchIndex* m_index = nullptr;
    uint32_t m_position = 0;
    uint32_t m_end = 0;
    IndexRangeOrigin m_origin;

    os::RefPtr<AddressTableReader> m_reader;
    AddressItem* m_searchParent = nullptr;
    os::OwnedPtr<IndexEntrySource> m_entries;
    uint8_t m_rank = 0;
    uint32_t m_idBase = 0;
    std::vector<uint16_t> m_translation;
    AddressItem* m_current = nullptr;
};
