#pragma once

#include "map/own/HuffmanTable.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace os {
class InputStream;
class StreamSource;
}
class BitArray;
class CharPattern;
class QueryCollector;

// A trie record as the search holds it.
struct NameIndexRecord {
    // Pattern positions before its first character.
    uint32_t depth = 0;
    // Character indexes: the branching character taken from the parent (when branched),
    // then the record's own run.
    std::vector<uint16_t> characters;
    bool branched = false;
    uint32_t childCount = 0;
    uint32_t objectCount = 0;
    // Bit position of the child table, from the start of the record area.
    uint64_t childTable = 0;
    uint32_t first = 0;
};

// Reads the name index of a spatial-tree map: a trie of the objects' names over a table of
// characters, whose records name ranges of an array of object identifiers. A pattern of
// keypad positions selects the records under which every name starts with it.
//
// Everything read from the section is checked against it: records, child tables and ids
// past its end throw os::EOFException; damaged tables, widths, counts, ranges, cycles and
// ids beyond a caller's bit array throw MapFormatException.
class NameIndexReader {
public:
    static constexpr uint32_t headerSize = 30;

    struct Header {
        uint32_t charCount = 0;
        uint32_t charsTable = 0;
        uint32_t runTable = 0;
        uint32_t childTable = 0;
        uint32_t records = 0;
        uint32_t ids = 0;
        uint32_t total = 0;
        uint8_t idBits = 0;
        uint8_t childOffsetBits = 0;
    };

    NameIndexReader();
    ~NameIndexReader();
    NameIndexReader(const NameIndexReader&) = delete;
    NameIndexReader& operator=(const NameIndexReader&) = delete;

    // Reads the header, the character table and the three code tables at the offset of
    // the source, and aims the search at the pattern.
    void open(os::StreamSource& source, uint64_t offset, const CharPattern& pattern);
    // A pattern that extends the current one searches again only the records that matched;
    // any other starts from the root.
    void setPattern(const CharPattern& pattern);

    // The next identifier of the matches.
    bool nextId(uint32_t& id);
    // Sets the bits of the ids of the current (or next) match.
    bool collectIds(BitArray& bits);
    // collectIds until none is left; true when a record matched.
    bool collectAll(BitArray& bits);
    // Searches to the end and drops the current range; true when a record matched.
    bool finish();
    // The letters that may follow the pattern in the matches (with a filter, only in names
    // of objects whose bit is set); the alphabet is the whole character table.
    void nextLetters(QueryCollector& out, const BitArray* filter);

    const Header& header() const { return m_header; }
    const os::Vector<char16_t>& characters() const { return m_chars; }
    const std::deque<NameIndexRecord>& matches() const { return m_matches; }

private:
    using Alternatives = std::vector<uint16_t>;

    std::vector<Alternatives> convert(const CharPattern& pattern) const;
    void restart();
    void advance();
    bool rangeUsedUp() const { return m_current >= m_end; }
    // Advances until a match with objects is current or nothing is pending.
    bool ensureRange();
    // Reads the record at the bit position: its run, first, child count and child table.
    void readRecord(uint64_t position, NameIndexRecord& record);
    void readChildEntry(const NameIndexRecord& parent, uint32_t index, uint16_t& character, uint64_t& offset);
    bool findChild(const NameIndexRecord& parent, uint16_t character, NameIndexRecord& child);
    // Reads child `index` of the parent with its object range.
    void loadChild(const NameIndexRecord& parent, uint32_t index, uint16_t character, uint64_t offset,
        NameIndexRecord& child);
    uint32_t readId(uint32_t index);
    bool anyIdSet(const NameIndexRecord& record, const BitArray& filter);
    void checkBits(uint64_t endBit) const;

    os::OwnedPtr<os::InputStream> m_stream;
    uint64_t m_streamBits = 0;
    Header m_header;
    os::Vector<char16_t> m_chars;
    HuffmanTable m_charsTable;
    HuffmanTable m_runTable;
    HuffmanTable m_childTable;
    uint32_t m_charIndexBits = 0;
    uint32_t m_firstBits = 0;
    uint64_t m_recordBase = 0;
    uint64_t m_idBase = 0;
    std::vector<Alternatives> m_pattern;
    bool m_aimed = false;
    std::deque<NameIndexRecord> m_pending;
    std::deque<NameIndexRecord> m_matches;
    uint32_t m_current = 0;
    uint32_t m_end = 0;
    // Records read since the search was aimed; a trie that leads back to itself is caught.
    uint64_t m_visits = 0;
};
