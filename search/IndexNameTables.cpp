/*
 * Presents name records as groups that share their first three characters, and lets a cursor walk
 * a group as if it were a trie. The records come from a vector in memory or from a chunk, where
 * namechunk::write puts the records first and a directory of groups after them. ChunkReader checks
 * that directory before reading groups, and ChunkNameSource loads one group at a time for the same
 * MemoryNameCursor. Grouping and cursor moves rely on name order, which is checked for groups
 * loaded from a chunk but not for vectors in memory.
 */
#include "search/IndexNameTables.h"

#include "map/MapFormatException.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <cstring>

EntryFilter::~EntryFilter() = default;
NameCursor::~NameCursor() = default;
IndexSource::~IndexSource() = default;

// Orders by the numeric value of the 16-bit units, not by any alphabet. A name comes before its
// own extensions, abc before abcd, which lets MemoryNameCursor find deeper names by looking
// forward.
int compareNames(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength)
{
    const size_t n = std::min(aLength, bLength);
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return uint16_t(a[i]) < uint16_t(b[i]) ? -1 : 1;
    }
    if (aLength == bLength)
        return 0;
    return aLength < bLength ? -1 : 1;
}

bool nameOrderBefore(const NameTableRecord& a, const NameTableRecord& b)
{
    const int c = compareNames(a.name.data(), a.name.size(), b.name.data(), b.name.size());
    if (c != 0)
        return c < 0;
    return a.language < b.language;
}

int compareTrigrams(const char16_t* a, const char16_t* b) { return compareNames(a, 3, b, 3); }

namespace {

// Names under three units match nothing, not even an equal name.
bool sameKey(const std::u16string& a, const std::u16string& b)
{
    return a.size() >= 3 && b.size() >= 3 && a.compare(0, 3, b, 0, 3) == 0;
}

// Compares neighbours only: abc, abcd, abd gives the starts 0 and 2, while unsorted input could
// split a key over several groups.
std::vector<uint32_t> groupStarts(const std::vector<NameTableRecord>& records)
{
    std::vector<uint32_t> starts;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i == 0 || !sameKey(records[i].name, records[i - 1].name))
            starts.push_back(uint32_t(i));
    }
    return starts;
}

void copyUnits(const std::u16string& name, char16_t* buffer, uint32_t capacity)
{
    if (capacity == 0)
        return;
    const size_t n = std::min<size_t>(name.size(), capacity - 1);
    std::copy(name.begin(), name.begin() + ptrdiff_t(n), buffer);
    buffer[n] = 0;
}

}

MemoryNameSource::MemoryNameSource(std::vector<NameTableRecord> records)
    : MemoryNameSource(std::make_shared<const std::vector<NameTableRecord>>(std::move(records)))
{
}

MemoryNameSource::MemoryNameSource(std::shared_ptr<const std::vector<NameTableRecord>> records)
    : m_records(std::move(records))
    , m_groupStarts(groupStarts(*m_records))
{
    loadKey();
}

// Needs names of at least three units. At the end the last key stays in place.
void MemoryNameSource::loadKey()
{
    if (atEnd())
        return;
    const std::u16string& name = (*m_records)[m_groupStarts[m_group]].name;
    std::copy(name.begin(), name.begin() + 3, m_key);
}

bool MemoryNameSource::nextGroup()
{
    if (atEnd())
        return false;
    ++m_group;
    loadKey();
    return !atEnd();
}

// The cursor shares ownership of the records, so it stays usable after the source moves on. The
// argument has no effect, since the records hold the full names anyway.
os::OwnedPtr<NameCursor> MemoryNameSource::createCursor(bool)
{
    if (atEnd())
        return {};
    const size_t end = m_group + 1 < m_groupStarts.size() ? m_groupStarts[m_group + 1] : m_records->size();
    return os::OwnedPtr<NameCursor>(new MemoryNameCursor(m_records, m_groupStarts[m_group], end));
}

bool MemoryNameSource::rewind()
{
    m_next = 0;
    return !m_records->empty();
}

bool MemoryNameSource::readNext(NameTableRecord& out)
{
    if (m_next >= m_records->size())
        return false;
    out = (*m_records)[m_next++];
    return true;
}

// The position is the first m_depth + 3 units of record m_at; begin must lie below end.
MemoryNameCursor::MemoryNameCursor(
    std::shared_ptr<const std::vector<NameTableRecord>> records, size_t begin, size_t end)
    : m_records(std::move(records))
    , m_at(begin)
    , m_end(end)
{
}

void MemoryNameCursor::copyName(char16_t* buffer, uint32_t capacity) const { copyUnits(name(), buffer, capacity); }

// At depth 1 in abcde this yields bcd. down and nextSibling keep the name at least m_depth + 3
// units long.
void MemoryNameCursor::prefix3(char16_t out[3]) const
{
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = name()[m_depth + i];
}

// Moves on to the last record with this name, so that nextSibling, which looks one record ahead,
// gets past the duplicates. A second call at the same position returns only that last one.
uint32_t MemoryNameCursor::collectEnding(std::vector<SearchEntry>& out)
{
    if (name().size() != m_depth + 3)
        return 0;
    uint32_t n = 1;
    out.push_back((*m_records)[m_at]);
    while (m_at + 1 < m_end && (*m_records)[m_at + 1].name == name()) {
        ++m_at;
        out.push_back((*m_records)[m_at]);
        ++n;
    }
    return n;
}

// m_at stays on the last record visited below, which is where nextSibling has to continue.
bool MemoryNameCursor::up()
{
    if (m_depth == 0)
        return false;
    --m_depth;
    return true;
}

bool MemoryNameCursor::down()
{
    const size_t prefix = m_depth + 3;
    if (name().size() > prefix) {
        ++m_depth;
        return true;
    }
    // The name ends here, so records equal to it are skipped to find a longer one: at depth 0 on
    // abc, abc, abcd the cursor goes to the third record and depth 1. Name order allows stopping
    // at the first mismatch.
    const std::u16string& current = name();
    for (size_t i = m_at + 1; i < m_end; ++i) {
        const std::u16string& next = (*m_records)[i].name;
        if (next.size() < prefix || next.compare(0, prefix, current, 0, prefix) != 0)
            return false;
        if (next.size() > prefix) {
            m_at = i;
            ++m_depth;
            return true;
        }
    }
    return false;
}

bool MemoryNameCursor::nextSibling()
{
    if (m_at + 1 >= m_end)
        return false;
    const std::u16string& next = (*m_records)[m_at + 1].name;
    // Siblings share all but the last unit of the position. Just the next record is examined, so
    // everything below must have been visited first: with abca, abcab, abcb, a walk has to pass
    // abcab before it finds the sibling b.
    const size_t shared = m_depth + 2;
    if (next.size() < m_depth + 3 || next.compare(0, shared, name(), 0, shared) != 0)
        return false;
    ++m_at;
    return true;
}

os::OwnedPtr<NameCursor> MemoryNameCursor::clone() const
{
    return os::OwnedPtr<NameCursor>(new MemoryNameCursor(*this));
}

namespace namechunk {

namespace {

void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void readExactly(os::InputStream& in, void* buffer, uint32_t count)
{
    if (!os::readFully(in, buffer, count))
        throw os::EOFException();
}

// Eight words, language, mapIndex, typeClass, flag and name length: 39 bytes before the name.
constexpr uint32_t fixedBytes = 8 * 4 + 2 + 2 + 1 + 1 + 1;

}

// Takes records in name order and returns the directory's position, which ChunkReader needs to
// open the chunk. Group starts are stored in 32 bits as absolute stream positions.
uint64_t write(os::OutputStream& out, const std::vector<NameTableRecord>& records)
{
    std::vector<std::pair<uint32_t, uint32_t>> groups;
    std::vector<uint8_t> bytes;
    uint64_t position = out.position();
    for (size_t i = 0; i < records.size(); ++i) {
        const NameTableRecord& r = records[i];
        if (i == 0 || !sameKey(r.name, records[i - 1].name))
            groups.push_back({uint32_t(position), 0});
        ++groups.back().second;
        bytes.clear();
        for (uint32_t v : {r.objectId, r.x, r.y, r.x1, r.y1, r.x2, r.y2, r.type})
            put32(bytes, v);
        put16(bytes, r.language);
        put16(bytes, r.mapIndex);
        bytes.push_back(uint8_t(r.typeClass));
        bytes.push_back(uint8_t(r.flag));
        const size_t length = std::min<size_t>(r.name.size(), NameTableRecord::maxNameLength);
        bytes.push_back(uint8_t(length));
        for (size_t k = 0; k < length; ++k)
            put16(bytes, r.name[k]);
        // Padding follows the absolute position, as read computes it: a record with a three-unit
        // name from position 0 ends at 45 and is filled up to 48.
        while ((position + bytes.size()) % 4 != 0)
            bytes.push_back(0);
        out.write(bytes.data(), uint32_t(bytes.size()));
        position += bytes.size();
    }
    const uint64_t directory = position;
    bytes.clear();
    put32(bytes, uint32_t(records.size()));
    put32(bytes, uint32_t(groups.size()));
    for (const auto& g : groups) {
        put32(bytes, g.first);
        put32(bytes, g.second);
    }
    out.write(bytes.data(), uint32_t(bytes.size()));
    return directory;
}

// The stream must stand at the start of a record; the result is the number of bytes consumed,
// padding included.
uint32_t read(os::InputStream& in, NameTableRecord& out)
{
    const uint64_t start = in.position();
    uint8_t fixed[fixedBytes];
    readExactly(in, fixed, fixedBytes);
    uint32_t* words[] = {&out.objectId, &out.x, &out.y, &out.x1, &out.y1, &out.x2, &out.y2, &out.type};
    for (int i = 0; i < 8; ++i)
        *words[i] = get32(fixed + 4 * i);
    out.language = get16(fixed + 32);
    out.mapIndex = get16(fixed + 34);
    out.typeClass = fixed[36];
    out.flag = fixed[37];
    const uint32_t length = fixed[38];
    // Must precede the read of the name, since the length byte can reach 255 and units has room
    // for maxNameLength only.
    if (length > NameTableRecord::maxNameLength)
        throw MapFormatException();
    uint8_t units[2 * NameTableRecord::maxNameLength];
    readExactly(in, units, 2 * length);
    out.name.resize(length);
    for (uint32_t k = 0; k < length; ++k)
        out.name[k] = char16_t(get16(units + 2 * k));
    uint64_t end = start + fixedBytes + 2 * length;
    const uint32_t padding = uint32_t((4 - end % 4) % 4);
    if (padding != 0) {
        uint8_t pad[3];
        readExactly(in, pad, padding);
        end += padding;
    }
    return uint32_t(end - start);
}

}

ChunkReader::ChunkReader(os::StreamSource& source, uint64_t directory)
    : m_source(&source)
    , m_directory(directory)
{
    const uint64_t size = source.size();
    if (directory > size || size - directory < 8)
        throw os::EOFException();
    os::OwnedPtr<os::InputStream> in(source.openStream(0, 0));
    in->seek(int64_t(directory), os::seekStart);
    uint8_t head[8];
    namechunk::readExactly(*in, head, 8);
    m_recordCount = namechunk::get32(head);
    const uint32_t groups = namechunk::get32(head + 4);
    // Checked before the resize, so a damaged count cannot ask for more groups than the bytes
    // after the directory head can hold.
    if (groups > (size - directory - 8) / 8 || groups > m_recordCount)
        throw os::EOFException();
    m_groups.resize(groups);
    uint64_t total = 0;
    for (Group& g : m_groups) {
        uint8_t entry[8];
        namechunk::readExactly(*in, entry, 8);
        g.start = namechunk::get32(entry);
        g.count = namechunk::get32(entry + 4);
        // Every record takes at least 40 bytes before the directory.
        if (g.start >= directory || g.count == 0 || g.count > (directory - g.start) / 40)
            throw os::EOFException();
        total += g.count;
    }
    if (total != m_recordCount)
        throw os::EOFException();
}

std::vector<NameTableRecord> ChunkReader::readGroup(uint32_t g)
{
    std::vector<NameTableRecord> out;
    if (g >= m_groups.size())
        return out;
    os::OwnedPtr<os::InputStream> in(m_source->openStream(0, uint32_t(m_directory)));
    in->seek(m_groups[g].start, os::seekStart);
    out.resize(m_groups[g].count);
    for (NameTableRecord& r : out) {
        namechunk::read(*in, r);
        if (r.name.size() < 3)
            throw MapFormatException();
    }
    return out;
}

std::vector<NameTableRecord> ChunkReader::readAll()
{
    std::vector<NameTableRecord> out;
    for (uint32_t g = 0; g < m_groups.size(); ++g) {
        std::vector<NameTableRecord> group = readGroup(g);
        out.insert(out.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    }
    return out;
}

ChunkNameSource::ChunkNameSource(os::StreamSource& source, uint64_t directory)
    : m_reader(source, directory)
{
    loadGroup();
}

void ChunkNameSource::loadGroup()
{
    // createCursor returns null while m_current is empty, which covers both the end and a group
    // that failed its checks.
    m_current.reset();
    if (atEnd())
        return;
    auto records = std::make_shared<std::vector<NameTableRecord>>(m_reader.readGroup(m_group));
    // A group shares its key and keeps name order; anything else is not a chunk we wrote.
    for (size_t i = 1; i < records->size(); ++i) {
        if (!sameKey((*records)[i].name, (*records)[0].name) || nameOrderBefore((*records)[i], (*records)[i - 1]))
            throw MapFormatException();
    }
    // Groups follow in ascending key order, which the merge relies on.
    if (m_group != 0 && compareTrigrams(m_key, (*records)[0].name.data()) >= 0)
        throw MapFormatException();
    std::copy((*records)[0].name.begin(), (*records)[0].name.begin() + 3, m_key);
    m_current = std::move(records);
}

bool ChunkNameSource::nextGroup()
{
    if (atEnd())
        return false;
    ++m_group;
    loadGroup();
    return !atEnd();
}

os::OwnedPtr<NameCursor> ChunkNameSource::createCursor(bool)
{
    if (!m_current)
        return {};
    return os::OwnedPtr<NameCursor>(new MemoryNameCursor(m_current, 0, m_current->size()));
}

bool ChunkNameSource::rewind()
{
    // Loads all records of the chunk into memory, apart from the group being walked; the order
    // checks of loadGroup are not made on this path.
    m_all = m_reader.readAll();
    m_next = 0;
    return !m_all.empty();
}

bool ChunkNameSource::readNext(NameTableRecord& out)
{
    if (m_next >= m_all.size())
        return false;
    out = m_all[m_next++];
    return true;
}
