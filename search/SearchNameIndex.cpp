/*
 * Writes name records to a stream in sorted order and reads them back into memory to answer search
 * questions by scanning them. The write function and SearchNameIndex::open mirror each other field
 * by field, so a change to one layout needs the same change in the other. Opening loads all
 * records and gathers the distinct characters of their names; the queries then only read that
 * state. A record's number is its place in the stored order, shared by readEntry, readNamedEntry
 * and findIds. Pattern questions go through matches, which also tells where the match ends.
 */
#include "search/SearchNameIndex.h"

#include "map/common/CharPattern.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/core/Vector.h"
#include "os/io/ByteCursor.h"
#include "os/io/DataWriter.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <memory>
#include <new>
#include <tuple>

namespace nameindex {

// Names compare unit by unit, not by any locale's rules: "Z" (0x5A) sorts before "a" (0x61). Map
// index and position only break ties between equal names.
bool storedBefore(const SearchNameRecord& a, const SearchNameRecord& b)
{
    return std::tie(a.name, a.mapIndex, a.position) < std::tie(b.name, b.mapIndex, b.position);
}

// The records come by value, so sorting leaves the caller's vector as it was. Records equal in all
// three keys keep their given order, which makes the output repeatable.
uint32_t write(os::OutputStream& out, std::vector<SearchNameRecord> records, uint32_t formatVersion)
{
    std::stable_sort(records.begin(), records.end(), storedBefore);
    // Taken before the first write, as writing moves the position on.
    const uint32_t at = uint32_t(out.position());
    os::DataWriter w(out);
    w.writeInt32(int32_t(magic));
    w.writeInt32(int32_t(formatVersion));
    w.writeInt32(int32_t(records.size()));
    for (const SearchNameRecord& r : records) {
        w.writeInt32(int32_t(r.position));
        w.writeInt32(r.point.x);
        w.writeInt32(r.point.y);
        w.writeInt32(r.area.minX);
        w.writeInt32(r.area.minY);
        w.writeInt32(r.area.maxX);
        w.writeInt32(r.area.maxY);
        // The kind fills the top byte and the type the low bits: kind 3 with type 0x0102 is stored
        // as 0x03000102.
        w.writeInt32(int32_t(uint32_t(r.kind) << 24 | r.type));
        w.writeInt16(r.mapIndex);
        w.writeInt16(r.language);
        // The length field has 16 bits, so a longer name is cut to its first 65535 units and the
        // stored length agrees with the units that follow.
        const size_t length = std::min<size_t>(r.name.size(), 0xFFFF);
        w.writeInt16(int32_t(length));
        for (size_t i = 0; i < length; ++i)
            w.writeInt16(r.name[i]);
        // Only this version carries the three extra words; open expects them under the same
        // condition, or every later record would be read from the wrong place.
        if (formatVersion == addressVersion) {
            w.writeInt32(int32_t(r.itemNumber));
            w.writeInt32(int32_t(r.levelWord));
            w.writeInt32(int32_t(r.flag));
        }
    }
    return at;
}

}

namespace {

// The fixed part of a record: eight words and three half-words.
constexpr uint32_t recordHead = 8 * 4 + 3 * 2;

SearchIndexResult nameIndexResult(const SearchNameRecord& r)
{
    SearchIndexResult result;
    result.recordOffset = r.position;
    result.x = uint32_t(r.point.x);
    result.y = uint32_t(r.point.y);
    result.type = r.type;
    result.kind = uint8_t(r.kind);
    result.language = r.language;
    result.mapNumber = r.mapIndex;
    return result;
}

// Fits open to the signature the opener needs; the third argument has no use here.
SearchIndex* openStoredNameIndex(os::StreamSource& source, uint64_t offset, uint32_t)
{
    return SearchNameIndex::open(source, offset);
}

}

SearchNameIndex* SearchNameIndex::open(os::StreamSource& source, uint64_t offset)
{
    std::unique_ptr<os::InputStream> in(source.openStream(0, 0));
    // The upper bound keeps the byte count within the 32 bits that the read below is given.
    if (!in || offset + 12 > in->size() || in->size() - offset > 0x7FFFFFFF)
        return nullptr;
    std::vector<uint8_t> bytes(size_t(in->size() - offset));
    in->seek(int64_t(offset), os::seekStart);
    if (!os::readFully(*in, bytes.data(), uint32_t(bytes.size())))
        return nullptr;
    os::ByteCursor cursor(bytes.data(), bytes.size());
    uint32_t tag = 0;
    uint32_t stored = 0;
    uint32_t count = 0;
    // A record takes at least 38 bytes, so 100 bytes left allow a count of at most 2. Checking
    // this before the resize keeps a damaged count from asking for far more memory than the data
    // could fill.
    if (!cursor.tryU32(tag) || !cursor.tryU32(stored) || !cursor.tryU32(count) || tag != nameindex::magic ||
        (stored != nameindex::version && stored != nameindex::addressVersion) ||
        count > cursor.remaining() / recordHead)
        return nullptr;
    // Held by a smart pointer so that each early return below frees the half-filled reader.
    std::unique_ptr<SearchNameIndex> reader(new (std::nothrow) SearchNameIndex);
    if (!reader)
        return nullptr;
    reader->m_version = stored;
    reader->m_records.resize(count);
    for (SearchNameRecord& r : reader->m_records) {
        uint32_t w[8] = {};
        uint16_t h[3] = {};
        for (uint32_t& v : w) {
            if (!cursor.tryU32(v))
                return nullptr;
        }
        for (uint16_t& v : h) {
            if (!cursor.tryU16(v))
                return nullptr;
        }
        // Checks the whole name at once, before the resize, because the loop below reads its units
        // without checks of its own.
        if (!cursor.has(size_t(h[2]) * 2))
            return nullptr;
        r.position = w[0];
        r.point = {int32_t(w[1]), int32_t(w[2])};
        r.area = {int32_t(w[3]), int32_t(w[4]), int32_t(w[5]), int32_t(w[6])};
        r.type = uint16_t(w[7]);
        r.kind = w[7] >> 24;
        r.mapIndex = h[0];
        r.language = h[1];
        r.name.resize(h[2]);
        for (char16_t& c : r.name) {
            c = char16_t(cursor.u16());
            reader->m_characters.push_back(c);
        }
        if (stored == nameindex::addressVersion &&
            (!cursor.tryU32(r.itemNumber) || !cursor.tryU32(r.levelWord) || !cursor.tryU32(r.flag)))
            return nullptr;
    }
    // Every unit of every name was pushed, repeats included; sorting first brings equal ones
    // together so that unique can drop them.
    std::sort(reader->m_characters.begin(), reader->m_characters.end());
    reader->m_characters.erase(
        std::unique(reader->m_characters.begin(), reader->m_characters.end()), reader->m_characters.end());
    return reader.release();
}

void SearchNameIndex::install()
{
    SearchIndex::setOpener(&openStoredNameIndex);
}

bool SearchNameIndex::readEntry(uint32_t record, SearchIndexEntry& entry)
{
    if (record >= m_records.size())
        return false;
    const SearchNameRecord& r = m_records[record];
    // Coordinates keep their 32 bits but become unsigned: -1 reads as 0xFFFFFFFF.
    entry.objectId = r.position;
    entry.x = uint32_t(r.point.x);
    entry.y = uint32_t(r.point.y);
    entry.typeClass = uint8_t(r.kind);
    entry.type = r.type;
    entry.language = r.language;
    return true;
}

bool SearchNameIndex::readNamedEntry(uint32_t record, SearchIndexNamedEntry& out)
{
    if (record >= m_records.size())
        return false;
    const SearchNameRecord& r = m_records[record];
    out.position = r.position;
    out.point = r.point;
    out.area = r.area;
    out.mapNumber = r.mapIndex;
    out.language = r.language;
    // Zero for records of version 1, which stores neither this nor the level word.
    out.itemNumber = r.itemNumber;
    out.levelWord = r.levelWord;
    out.name = os::String(r.name.data(), uint32_t(r.name.size()));
    return true;
}

// There is no type table, in line with a type count of 0, so no type has a position.
int32_t SearchNameIndex::typeIndex(uint8_t, uint32_t) { return -1; }

// An empty pattern matches every record with end 0. Otherwise end is the index just past the
// match: three positions found at 4 give 7. It stays 0 without a match.
bool SearchNameIndex::matches(const CharPattern& pattern, const SearchNameRecord& record, uint32_t& end) const
{
    end = 0;
    if (pattern.isEmpty())
        return true;
    uint32_t at = 0;
    if (!pattern.find(os::String(record.name.data(), uint32_t(record.name.size())), at, true))
        return false;
    end = at + pattern.length();
    return true;
}

// A percentage from a full scan, the threshold unused: 3 matches among 8 records give 37.5.
float SearchNameIndex::matchShare(const CharPattern& pattern, float)
{
    if (m_records.empty())
        return 0.0f;
    uint32_t matched = 0;
    uint32_t end = 0;
    for (const SearchNameRecord& r : m_records)
        matched += matches(pattern, r, end) ? 1 : 0;
    return 100.0f * float(matched) / float(m_records.size());
}

float SearchNameIndex::typeShare(const ObjectTypeSet& types, float, uint32_t)
{
    if (m_records.empty())
        return 0.0f;
    uint32_t matched = 0;
    // A stored kind can be anything up to 255, so it is checked against the set's range before the
    // lookup.
    for (const SearchNameRecord& r : m_records)
        matched += r.kind < ObjectTypeSet::kinds && types.contains(r.kind, r.type);
    return 100.0f * float(matched) / float(m_records.size());
}

void SearchNameIndex::query(const CharPattern& pattern, SearchIndexFilter& filter,
    os::Vector<SearchIndexResult>& results, QueryCollector*, const std::atomic<uint8_t>* cancel, uint32_t, uint32_t)
{
    uint32_t end = 0;
    for (const SearchNameRecord& r : m_records) {
        // A cancelled query keeps the results appended so far.
        if (cancel && cancel->load(std::memory_order_relaxed) != 0)
            return;
        if (!matches(pattern, r, end) || !filter.accept(r.kind, r.type))
            continue;
        results.push_back(nameIndexResult(r));
    }
}

bool SearchNameIndex::findIds(const CharPattern& pattern, const std::atomic<uint8_t>* cancel,
    os::Vector<uint32_t>& ids, uint32_t limit)
{
    uint32_t end = 0;
    // The limit bounds the whole vector, including ids it held on entry. Reaching it still answers
    // true; only a cancel answers false.
    for (uint32_t i = 0; i < m_records.size() && ids.size() < limit; ++i) {
        if (cancel && cancel->load(std::memory_order_relaxed) != 0)
            return false;
        if (matches(pattern, m_records[i], end))
            ids.push_back(i);
    }
    return true;
}

bool SearchNameIndex::sampleLetters(const CharPattern& pattern, uint32_t, SearchIndexFilter& filter,
    os::Vector<char16_t>& out)
{
    if (pattern.length() < 3)
        return false;
    uint32_t end = 0;
    for (const SearchNameRecord& r : m_records) {
        // A match that reaches the name's end has no following character to offer.
        if (!matches(pattern, r, end) || end >= r.name.size() || !filter.accept(r.kind, r.type))
            continue;
        const char16_t c = r.name[end];
        // Keeps each character once, in order of first appearance, counting those already in the
        // vector.
        if (std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    }
    return true;
}

void SearchNameIndex::characterTable(std::vector<uint16_t>& out) const
{
    out.insert(out.end(), m_characters.begin(), m_characters.end());
}

void SearchNameIndex::letterTriples(std::vector<LetterTriple>& out) const
{
    for (const SearchNameRecord& r : m_records)
        appendWordTriples(r.name, out);
}

// Scans all records, as they are sorted by name and not by length; finding none still answers
// true.
bool SearchNameIndex::prefixRecordLookup(uint32_t length, os::Vector<SearchIndexResult>& out)
{
    for (const SearchNameRecord& r : m_records) {
        if (r.name.size() == length)
            out.push_back(nameIndexResult(r));
    }
    return true;
}
