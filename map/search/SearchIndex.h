#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/search/NameLetters.h"
#include "os/core/String.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace os {
template <typename T>
class Vector;
class StreamSource;
}

class CharPattern;
class ObjectTypeSet;
class QueryCollector;

// One record of a search index as readEntry gives it.
struct SearchIndexEntry {
    // The object's offset in the map's object data.
    uint32_t objectId = 0;
    // Grid offsets from the map rectangle's minimum.
    uint32_t x = 0;
    uint32_t y = 0;
    uint8_t typeClass = 0;
    uint32_t type = 0;
    // 65535 when the record has no language.
    uint16_t language = 65535;
    // Address records: the rectangle as offsets like x and y, a trailing word and a flag byte.
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    uint32_t x2 = 0;
    uint32_t y2 = 0;
    uint16_t trailingWord = 0;
    uint8_t flagByte = 0;
};

// The fields of a search entry that place its object: its offset, its grid offsets and its
// language (65535 for none).
struct SearchIndexPlace {
    uint32_t objectId = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    uint16_t language = 65535;
};

// One record of an address level index: where it leads, its place and its name.
struct SearchIndexNamedEntry {
    // The table, street list or data the record leads to; 0 for none.
    uint32_t position = 0;
    gfx::Point point;
    gfx::Rect area;
    // The record's map in its file's numbering.
    uint16_t mapNumber = 0;
    uint16_t language = 65535;
    uint32_t itemNumber = 0;
    uint32_t levelWord = 0;
    // Lower-cased, as stored.
    os::String name;
};

// One result of SearchIndex::query.
struct SearchIndexResult {
    uint32_t recordOffset = 0;
    // In index units.
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t type = 0;
    uint8_t kind = 0;
    uint16_t language = 65535;
    // The record's map in its file's numbering (an atlas file's local map number).
    uint16_t mapNumber = 0;
};

// Which results a query keeps.
class SearchIndexFilter {
public:
    virtual ~SearchIndexFilter() = default;
    virtual bool accept(uint32_t kind, uint32_t type) = 0;
};

// A reader of one bit-packed search index. The map readers reach it through this interface;
// the search subsystem installs the opener of its reader, and tests install a small index
// held in memory.
class SearchIndex {
public:
    // Makes the index at the byte offset of the source; null when it cannot be read. The
    // source stays the caller's.
    using Opener = SearchIndex* (*)(os::StreamSource& source, uint64_t offset, uint32_t flags);

    virtual ~SearchIndex() = default;

    // 0 when the index has no magic.
    virtual uint32_t formatVersion() const = 0;
    virtual uint32_t recordCount() const = 0;
    virtual uint32_t typeCount() const = 0;
    // The widths of the root coordinates of the type section (a stored 0 reads as 32).
    virtual uint8_t rootXBits() const = 0;
    virtual uint8_t rootYBits() const = 0;

    // False when the record number is out of range.
    virtual bool readEntry(uint32_t record, SearchIndexEntry& entry) = 0;
    // The position of the key typeClass << 24 | type in the sorted type table; negative
    // when absent.
    virtual int32_t typeIndex(uint8_t typeClass, uint32_t type) = 0;
    // readEntry, and typeIndex of the record's class and type: for readers of many records
    // that want both.
    virtual bool readTypedEntry(uint32_t record, SearchIndexEntry& entry, int32_t& typePosition) = 0;
    // Of readTypedEntry's answer, only what places a record: for readers that measure many
    // records and keep few of their fields.
    virtual bool readTypedPlace(uint32_t record, SearchIndexPlace& place, int32_t& typePosition) = 0;
    // readTypedPlace of each of count records, in order, into places and typePositions; the
    // number read before the first that cannot be (count when all can). One call for a run
    // of records, whose places are read back after the run.
    virtual uint32_t readTypedPlaces(
        const uint32_t* records, uint32_t count, SearchIndexPlace* places, int32_t* typePositions)
        = 0;

    // Per cent of the index that matches the pattern.
    virtual float matchShare(const CharPattern& pattern, float scale) = 0;
    // Per cent of the records whose type is in the set.
    virtual float typeShare(const ObjectTypeSet& types, float threshold, uint32_t limit) = 0;
    virtual void query(const CharPattern& pattern, SearchIndexFilter& filter, os::Vector<SearchIndexResult>& results,
        QueryCollector* collector, const std::atomic<uint8_t>* cancel, uint32_t reserved, uint32_t typeSubIndex)
        = 0;
    // The sorted record numbers that match the pattern, at most limit of them; false when
    // the look-up failed or was cancelled.
    virtual bool findIds(const CharPattern& pattern, const std::atomic<uint8_t>* cancel, os::Vector<uint32_t>& ids,
        uint32_t limit)
        = 0;

    // Appends the characters that may follow the pattern in the names of the filter's types;
    // false when the pattern is too short to sample.
    virtual bool sampleLetters(const CharPattern& pattern, uint32_t typeSubIndex, SearchIndexFilter& filter,
        os::Vector<char16_t>& out)
        = 0;
    // Record k of an index that stores names; false when it stores none or k is out of range.
    virtual bool readNamedEntry(uint32_t record, SearchIndexNamedEntry& out) = 0;
    // Record k as readNamedEntry gives it, without its name (left empty): for callers that
    // hold the names already.
    virtual bool readEntryFields(uint32_t record, SearchIndexNamedEntry& out) = 0;
    // The length of the index's character table.
    virtual uint32_t characterCount() const = 0;
    // Appends the index's character table (the distinct code units of its names) and its
    // letter triples; an index without them appends nothing.
    virtual void characterTable(std::vector<uint16_t>& out) const = 0;
    virtual void letterTriples(std::vector<LetterTriple>& out) const = 0;
    // Appends the records whose whole name a prefix of that many characters spells (the
    // records reached at that depth of the name trie); false when the index cannot tell.
    virtual bool prefixRecordLookup(uint32_t length, os::Vector<SearchIndexResult>& out) = 0;

    // The index at the offset through the installed opener; null when none is installed or
    // the index cannot be read.
    static SearchIndex* open(os::StreamSource& source, uint64_t offset, uint32_t flags);
    // Installs the opener (null removes it) and answers the previous one.
    static Opener setOpener(Opener opener);
};
