/*
 * Searches a bit-packed trie of names for a pattern that can accept several characters at each
 * position. open loads the header and tables, then setPattern turns the pattern into character
 * indexes and queues records in m_pending. The search runs only on demand: advance takes records
 * from the front of m_pending and moves one that covers the pattern to m_matches, making its id
 * range current. nextId and collectIds use up that range; nextLetters sees only the matches found
 * so far, so finish or collectAll belongs before it.
 */
#include "map/own/NameIndexReader.h"

#include "map/MapFormatException.h"
#include "map/common/BitArray.h"
#include "map/common/CharPattern.h"
#include "map/layered/QueryRecord.h"
#include "os/core/ByteOrder.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>

namespace {

// Streams hold at most 4 GB: bit positions fit in 35 bits and byte offsets in 32.
constexpr uint64_t maxSectionBytes = 0xFFFFFFFFu;

uint64_t absoluteBit(const os::BitReader& reader)
{
    return uint64_t(reader.wordPosition()) * 8 + reader.bitIndex();
}

}

NameIndexReader::NameIndexReader() = default;
NameIndexReader::~NameIndexReader() = default;

void NameIndexReader::checkBits(uint64_t endBit) const
{
    if (endBit > m_streamBits)
        throw os::EOFException();
}

void NameIndexReader::open(os::StreamSource& source, uint64_t offset, const CharPattern& pattern)
{
    m_stream = os::OwnedPtr<os::InputStream>(source.openStream(offset, 0));
    // With m_aimed off, the setPattern at the end starts from the root instead of extending a
    // search in the former section.
    m_aimed = false;
    m_pending.clear();
    m_matches.clear();
    m_current = m_end = 0;
    m_pattern.clear();
    if (!m_stream)
        throw os::EOFException();
    m_streamBits = std::min<uint64_t>(m_stream->size(), maxSectionBytes) * 8;

    uint8_t bytes[headerSize];
    checkBits(uint64_t(headerSize) * 8);
    if (!m_stream->seek(0, os::seekStart) || !os::readFully(*m_stream, bytes, headerSize))
        throw os::EOFException();
    // The offsets in the header count from its end, which is why headerSize is added to each
    // below.
    m_header.charCount = os::loadU32(bytes);
    m_header.charsTable = os::loadU32(bytes + 4);
    m_header.runTable = os::loadU32(bytes + 8);
    m_header.childTable = os::loadU32(bytes + 12);
    m_header.records = os::loadU32(bytes + 16);
    m_header.ids = os::loadU32(bytes + 20);
    m_header.total = os::loadU32(bytes + 24);
    m_header.idBits = bytes[28];
    m_header.childOffsetBits = bytes[29];
    if (m_header.idBits > 32 || m_header.childOffsetBits > 32)
        throw MapFormatException();

    // The character table, bounded by the section before anything is reserved.
    checkBits((uint64_t(headerSize) + uint64_t(m_header.charCount) * 2) * 8);
    m_chars = os::Vector<char16_t>();
    if (!m_chars.resize(m_header.charCount))
        throw MapFormatException();
    for (uint32_t i = 0; i < m_header.charCount; ++i) {
        uint8_t unit[2];
        if (!os::readFully(*m_stream, unit, 2))
            throw os::EOFException();
        m_chars[i] = char16_t(os::loadU16(unit));
    }

    struct Coded {
        uint32_t offset;
        HuffmanTable* table;
    };
    const Coded tables[] = {
        {m_header.charsTable, &m_charsTable}, {m_header.runTable, &m_runTable}, {m_header.childTable, &m_childTable}};
    for (const Coded& coded : tables) {
        const uint64_t at = uint64_t(headerSize) + coded.offset;
        // The check comes before the cast: a position inside the section fits in 32 bits.
        checkBits(at * 8 + 1);
        os::BitReader reader(*m_stream, uint32_t(at), 0);
        coded.table->clear();
        if (!coded.table->loadCoded(reader, 2))
            throw MapFormatException();
    }
    m_charIndexBits = os::highestBit(m_header.charCount);
    m_firstBits = os::highestBit(m_header.total);
    m_recordBase = (uint64_t(headerSize) + m_header.records) * 8;
    m_idBase = (uint64_t(headerSize) + m_header.ids) * 8;
    // The id array holds total ids of idBits each; only a single id may take no bits.
    if (m_header.idBits == 0 && m_header.total > 1)
        throw MapFormatException();
    checkBits(m_idBase + uint64_t(m_header.total) * m_header.idBits);
    setPattern(pattern);
}

// Maps each pattern position to the table indexes of its characters; the binary search needs the
// table in ascending order. With a table of a, b, c, d, the accepted characters c, a, x become 0
// and 2. A position left without an index matches no character.
std::vector<NameIndexReader::Alternatives> NameIndexReader::convert(const CharPattern& pattern) const
{
    std::vector<Alternatives> converted(pattern.length());
    const char16_t* table = m_chars.data();
    const char16_t* tableEnd = table + m_chars.size();
    for (uint32_t p = 0; p < pattern.length(); ++p) {
        const os::String& accepted = pattern.at(p);
        Alternatives& alternatives = converted[p];
        for (uint32_t i = 0; i < accepted.length(); ++i) {
            const char16_t c = *accepted.charAt(i);
            const char16_t* found = std::lower_bound(table, tableEnd, c);
            if (found != tableEnd && *found == c)
                alternatives.push_back(uint16_t(found - table));
        }
        // advance needs these lists sorted for its binary search, and a double index would queue
        // the same child twice.
        std::sort(alternatives.begin(), alternatives.end());
        alternatives.erase(std::unique(alternatives.begin(), alternatives.end()), alternatives.end());
    }
    return converted;
}

void NameIndexReader::restart()
{
    m_pending.clear();
    m_matches.clear();
    m_current = m_end = 0;
    m_visits = 0;
    NameIndexRecord root;
    root.objectCount = m_header.total;
    readRecord(0, root);
    // The root covers every id, whatever its own first field holds.
    root.first = 0;
    m_pending.push_back(std::move(root));
}

void NameIndexReader::setPattern(const CharPattern& pattern)
{
    if (!m_stream)
        return;
    std::vector<Alternatives> converted = convert(pattern);
    // Index lists are compared, not characters. An unchanged pattern counts as extended too: its
    // matches are searched again, which rewinds the ids.
    const bool extends = m_aimed && converted.size() >= m_pattern.size()
        && std::equal(m_pattern.begin(), m_pattern.end(), converted.begin());
    if (extends) {
        for (NameIndexRecord& match : m_matches)
            m_pending.push_front(std::move(match));
        m_matches.clear();
        m_current = m_end = 0;
        m_visits = 0;
    } else {
        restart();
    }
    m_pattern = std::move(converted);
    m_aimed = true;
}

// Appends the run to record.characters, so a caller puts the branching character in before the
// call. The caller also sets depth, branched and objectCount; the child table is only located
// here, not read.
void NameIndexReader::readRecord(uint64_t position, NameIndexRecord& record)
{
    const uint64_t start = m_recordBase + position;
    checkBits(start + 1);
    // A search reads each record of a sound trie a few times at most, and a trie has no
    // more records than names.
    if (++m_visits > std::min<uint64_t>(m_streamBits, 4 * (uint64_t(m_header.total) + 1)) + 64)
        throw MapFormatException();
    os::BitReader reader(*m_stream, uint32_t(start / 8), uint32_t(start % 8));
    const uint32_t run = m_runTable.decode(reader);
    // Each character takes at least one bit of the section, or the run is damaged.
    if (run > m_streamBits - std::min(m_streamBits, absoluteBit(reader)))
        throw os::EOFException();
    record.characters.reserve(record.characters.size() + run);
    for (uint32_t i = 0; i < run; ++i) {
        const uint32_t index = m_charsTable.decode(reader);
        if (index >= m_header.charCount)
            throw MapFormatException();
        record.characters.push_back(uint16_t(index));
    }
    record.first = reader.read(m_firstBits);
    record.childCount = m_childTable.decode(reader);
    // Children are keyed by distinct characters.
    if (record.childCount > m_header.charCount)
        throw MapFormatException();
    record.childTable = absoluteBit(reader) - m_recordBase;
    checkBits(absoluteBit(reader) + uint64_t(record.childCount) * (m_charIndexBits + m_header.childOffsetBits));
}

void NameIndexReader::readChildEntry(const NameIndexRecord& parent, uint32_t index, uint16_t& character,
    uint64_t& offset)
{
    // With 7 bits for the character and 12 for the offset, entry 3 starts 57 bits after the start
    // of the table.
    const uint64_t at = m_recordBase + parent.childTable + uint64_t(index) * (m_charIndexBits + m_header.childOffsetBits);
    checkBits(at + m_charIndexBits + m_header.childOffsetBits);
    os::BitReader reader(*m_stream, uint32_t(at / 8), uint32_t(at % 8));
    character = uint16_t(reader.read(m_charIndexBits));
    offset = reader.read(m_header.childOffsetBits);
}

// A record holds no object count: its range ends where the next sibling's begins, or with the
// parent's for the last child. In a parent of ids 10 to 29, a child with first 14 before a sibling
// with first 18 gets 4 ids. The sibling's record is read just for that.
void NameIndexReader::loadChild(const NameIndexRecord& parent, uint32_t index, uint16_t character, uint64_t offset,
    NameIndexRecord& child)
{
    const uint64_t parentEnd = uint64_t(parent.first) + parent.objectCount;
    uint64_t end = parentEnd;
    if (index + 1 < parent.childCount) {
        uint16_t nextCharacter = 0;
        uint64_t nextOffset = 0;
        readChildEntry(parent, index + 1, nextCharacter, nextOffset);
        NameIndexRecord next;
        readRecord(nextOffset, next);
        end = next.first;
    }
    // A parent at depth 0 with 3 characters puts the branching character at position 3.
    child.depth = parent.depth + uint32_t(parent.characters.size());
    child.characters.clear();
    child.characters.push_back(character);
    child.branched = true;
    readRecord(offset, child);
    // Keeps the count from wrapping and nests each range in its parent's; as the root spans 0 to
    // total, no range leaves the id array.
    if (child.first < parent.first || child.first > end || end > parentEnd)
        throw MapFormatException();
    child.objectCount = uint32_t(end - child.first);
}

// Relies on the entries being in ascending order of character. Both ends are compared first; from
// then on key lies strictly between the characters at low and high, and the loop gives up when no
// entry is left between them.
bool NameIndexReader::findChild(const NameIndexRecord& parent, uint16_t key, NameIndexRecord& child)
{
    if (parent.childCount == 0)
        return false;
    uint16_t character = 0;
    uint64_t offset = 0;
    uint32_t low = 0;
    uint32_t high = parent.childCount - 1;
    readChildEntry(parent, low, character, offset);
    if (key < character)
        return false;
    uint32_t found = 0xFFFFFFFF;
    if (key == character) {
        found = low;
    } else {
        readChildEntry(parent, high, character, offset);
        if (key > character)
            return false;
        if (key == character)
            found = high;
        while (found == 0xFFFFFFFF && high - low > 1) {
            const uint32_t middle = low + (high - low) / 2;
            readChildEntry(parent, middle, character, offset);
            if (key == character)
                found = middle;
            else if (key < character)
                high = middle;
            else
                low = middle;
        }
        if (found == 0xFFFFFFFF)
            return false;
    }
    // The entry read last is the one found, so offset belongs to it.
    loadChild(parent, found, key, offset, child);
    return true;
}

// Stops at the first match or when nothing is pending. A record that disagrees with the pattern is
// dropped with its whole subtree; one that ends before the pattern does is replaced by the
// children the next position accepts.
void NameIndexReader::advance()
{
    while (!m_pending.empty()) {
        NameIndexRecord record = std::move(m_pending.front());
        m_pending.pop_front();
        const uint32_t patternLength = uint32_t(m_pattern.size());
        const uint32_t count = uint32_t(record.characters.size());
        bool failed = false;
        // findChild already matched the branching character, so a branched record is tested from
        // index 1.
        for (uint32_t j = record.branched ? 1 : 0; j < count && record.depth + j < patternLength; ++j) {
            const Alternatives& alternatives = m_pattern[record.depth + j];
            if (!std::binary_search(alternatives.begin(), alternatives.end(), record.characters[j])) {
                failed = true;
                break;
            }
        }
        if (failed)
            continue;
        // At depth 2 with 3 characters and a pattern of 4, positions 2 and 3 were tested and the
        // last character lies beyond the pattern. An empty pattern matches at the root.
        if (record.depth + count >= patternLength) {
            m_current = record.first;
            m_end = record.first + record.objectCount;
            m_matches.push_back(std::move(record));
            return;
        }
        const Alternatives& next = m_pattern[record.depth + count];
        // Pushed to the front in reverse, so that the child with the lowest character index is
        // searched first.
        for (auto alternative = next.rbegin(); alternative != next.rend(); ++alternative) {
            NameIndexRecord child;
            if (findChild(record, *alternative, child))
                m_pending.push_front(std::move(child));
        }
    }
}

// Loops because a match can have an empty range.
bool NameIndexReader::ensureRange()
{
    while (rangeUsedUp() && !m_pending.empty())
        advance();
    return !rangeUsedUp();
}

uint32_t NameIndexReader::readId(uint32_t index)
{
    const uint64_t at = m_idBase + uint64_t(index) * m_header.idBits;
    checkBits(at + m_header.idBits);
    os::BitReader reader(*m_stream, uint32_t(at / 8), uint32_t(at % 8));
    return reader.read(m_header.idBits);
}

bool NameIndexReader::nextId(uint32_t& id)
{
    if (!ensureRange())
        return false;
    id = readId(m_current);
    ++m_current;
    return true;
}

// Continues where nextId stopped, since both move m_current. When an id does not fit, the bits set
// before it stay set.
bool NameIndexReader::collectIds(BitArray& bits)
{
    if (!ensureRange())
        return false;
    for (; m_current < m_end; ++m_current) {
        const uint32_t id = readId(m_current);
        if (!bits.holds(id))
            throw MapFormatException();
        bits.setBit(id, true);
    }
    return true;
}

bool NameIndexReader::collectAll(BitArray& bits)
{
    while (collectIds(bits)) {
    }
    return !m_matches.empty();
}

// Completes m_matches for nextLetters without reading an id.
bool NameIndexReader::finish()
{
    while (!m_pending.empty())
        advance();
    m_current = m_end = 0;
    return !m_matches.empty();
}

bool NameIndexReader::anyIdSet(const NameIndexRecord& record, const BitArray& filter)
{
    for (uint32_t i = 0; i < record.objectCount; ++i) {
        const uint32_t id = readId(record.first + i);
        if (!filter.holds(id))
            throw MapFormatException();
        if (filter.getBit(id))
            return true;
    }
    return false;
}

// The next letter of a match lies inside its run or, when the run ends with the pattern, in the
// branching characters of its children. Letters are added to out without emptying it; flags yields
// each table index once, in table order.
void NameIndexReader::nextLetters(QueryCollector& out, const BitArray* filter)
{
    std::vector<uint8_t> flags(m_chars.size(), 0);
    for (char16_t c : m_chars)
        out.alphabet.push_back(c);
    const uint32_t patternLength = uint32_t(m_pattern.size());
    for (const NameIndexRecord& record : m_matches) {
        const uint32_t count = uint32_t(record.characters.size());
        // At depth 2 with 3 characters and a pattern of 4, the letter is characters[2].
        if (record.depth + count > patternLength) {
            if (!filter || anyIdSet(record, *filter))
                flags[record.characters[patternLength - record.depth]] = 1;
            continue;
        }
        if (!filter) {
            for (uint32_t i = 0; i < record.childCount; ++i) {
                uint16_t character = 0;
                uint64_t offset = 0;
                readChildEntry(record, i, character, offset);
                // readChildEntry does not check the character, so it is held against the table
                // here.
                if (character < flags.size())
                    flags[character] = 1;
            }
            continue;
        }
        std::vector<std::pair<uint16_t, uint64_t>> entries(record.childCount);
        for (uint32_t i = 0; i < record.childCount; ++i)
            readChildEntry(record, i, entries[i].first, entries[i].second);
        uint64_t end = uint64_t(record.first) + record.objectCount;
        // Going backwards, each child's range ends at the first of the child read before it, so
        // one read per child is enough. In a record of ids 10 to 29 whose children have firsts 10,
        // 14 and 18, the counts come out as 12, 4 and 4.
        for (uint32_t i = record.childCount; i-- > 0;) {
            NameIndexRecord child;
            child.depth = record.depth + count;
            child.branched = true;
            child.characters.push_back(entries[i].first);
            readRecord(entries[i].second, child);
            if (child.first < record.first || child.first > end)
                throw MapFormatException();
            child.objectCount = uint32_t(end - child.first);
            end = child.first;
            if (entries[i].first < flags.size() && anyIdSet(child, *filter))
                flags[entries[i].first] = 1;
        }
    }
    for (uint32_t i = 0; i < flags.size(); ++i) {
        if (flags[i])
            out.letters.push_back(m_chars[i]);
    }
    out.flag = 0;
}
