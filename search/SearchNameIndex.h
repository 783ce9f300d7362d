#pragma once

#include "map/atlas/indexer/MapTypeIndexBuilder.h"
#include "map/search/SearchIndex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace os {
class OutputStream;
class StreamSource;
}

// One record of a name index: the type index's name record with its language.
struct SearchNameRecord : TypeIndexNameRecord {
    uint16_t language = 65535;
    // The address indexes' fields (stored by version 2 only).
    uint32_t itemNumber = 0;
    uint32_t levelWord = 0;
    uint32_t flag = 0;
};

// The stored name index: "QNIX", version 1, the record count, then the records sorted by
// name, map index and position, each u32 position, i32 x, y, four i32 of the area,
// u32 kind << 24 | type, u16 map index, u16 language, u16 name length and the name's
// UTF-16 units. Version 2 (the address indexes) follows each name with u32 item number,
// u32 level word and u32 flag.
namespace nameindex {
constexpr uint32_t magic = 0x58494E51;  // "QNIX"
constexpr uint32_t version = 1;
constexpr uint32_t addressVersion = 2;
// Orders records as the index stores them.
bool storedBefore(const SearchNameRecord& a, const SearchNameRecord& b);
// Writes the records (sorted here) at the stream's position; answers that position.
uint32_t write(os::OutputStream& out, std::vector<SearchNameRecord> records, uint32_t formatVersion = version);
}

// Reads a stored name index into memory and answers the search index questions over it:
// names match a pattern at word starts, types through the caller's filter.
class SearchNameIndex : public SearchIndex {
public:
    // Null when the bytes at the offset are not a whole name index.
    static SearchNameIndex* open(os::StreamSource& source, uint64_t offset);
    // Makes open the opener of SearchIndex::open.
    static void install();

    uint32_t formatVersion() const override { return m_version; }
    uint32_t recordCount() const override { return uint32_t(m_records.size()); }
    uint32_t typeCount() const override { return 0; }
    uint8_t rootXBits() const override { return 32; }
    uint8_t rootYBits() const override { return 32; }
    bool readEntry(uint32_t record, SearchIndexEntry& entry) override;
    bool readNamedEntry(uint32_t record, SearchIndexNamedEntry& out) override;
    int32_t typeIndex(uint8_t typeClass, uint32_t type) override;
    float matchShare(const CharPattern& pattern, float scale) override;
    float typeShare(const ObjectTypeSet& types, float threshold, uint32_t limit) override;
    void query(const CharPattern& pattern, SearchIndexFilter& filter, os::Vector<SearchIndexResult>& results,
        QueryCollector* collector, const std::atomic<uint8_t>* cancel, uint32_t reserved, uint32_t typeSubIndex)
        override;
    bool findIds(const CharPattern& pattern, const std::atomic<uint8_t>* cancel, os::Vector<uint32_t>& ids,
        uint32_t limit) override;
    // The characters right after the pattern's matches; false for patterns under 3 positions.
    bool sampleLetters(const CharPattern& pattern, uint32_t typeSubIndex, SearchIndexFilter& filter,
        os::Vector<char16_t>& out) override;
    uint32_t characterCount() const override { return uint32_t(m_characters.size()); }
    void characterTable(std::vector<uint16_t>& out) const override;
    // The word-start triples of the records' names.
    void letterTriples(std::vector<LetterTriple>& out) const override;
    // The records whose name is exactly that many UTF-16 units long.
    bool prefixRecordLookup(uint32_t length, os::Vector<SearchIndexResult>& out) override;

    const std::vector<SearchNameRecord>& records() const { return m_records; }

private:
    bool matches(const CharPattern& pattern, const SearchNameRecord& record, uint32_t& end) const;

    std::vector<SearchNameRecord> m_records;
    std::vector<char16_t> m_characters;
    uint32_t m_version = nameindex::version;
};
