/*
 * Scans fixed-size records from the front and hands out those whose type the current selection
 * takes. Call open, then startTypes or startFilter; the set or filter is kept by pointer and must
 * outlive the scan. The methods next, collect and collectRanges all advance one shared position,
 * so mixing them continues the same scan.
 */
#include "map/own/TypeDirectoryReader.h"

#include "map/MapFormatException.h"
#include "map/common/BitArray.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/core/ByteOrder.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

TypeDirectoryFilter::~TypeDirectoryFilter() = default;

TypeDirectoryReader::TypeDirectoryReader() = default;
TypeDirectoryReader::~TypeDirectoryReader() = default;

void TypeDirectoryReader::open(os::StreamSource& source, uint64_t offset)
{
    m_stream = os::OwnedPtr<os::InputStream>(source.openStream(offset, 0));
    m_size = 0;
    m_next = 0;
    m_taken = false;
    m_rangeUsed = true;
    if (!m_stream)
        return;
    uint8_t bytes[4];
    if (!m_stream->seek(0, os::seekStart) || !os::readFully(*m_stream, bytes, 4))
        throw os::EOFException();
    m_size = os::loadU32(bytes);
    // A stream of 25 bytes has 21 after the size field, so a stated size of 40 becomes 21: two
    // records and one byte left over.
    const uint64_t available = m_stream->size() > 4 ? m_stream->size() - 4 : 0;
    if (m_size > available)
        m_size = uint32_t(available);
}

void TypeDirectoryReader::startTypes(const ObjectTypeSet& types, uint32_t kind)
{
    m_types = &types;
    m_kind = kind;
    m_filter = nullptr;
    m_next = 0;
    m_taken = false;
    m_rangeUsed = true;
}

void TypeDirectoryReader::startFilter(const TypeDirectoryFilter& filter, uint32_t value)
{
    m_types = nullptr;
    m_filter = &filter;
    m_value = value;
    m_next = 0;
    m_taken = false;
    m_rangeUsed = true;
}

bool TypeDirectoryReader::selects(uint16_t type) const
{
    if (m_types)
        return m_types->contains(m_kind, type);
    return m_filter && m_filter->accepts(type, m_value);
}

bool TypeDirectoryReader::atEnd() const
{
    // The unsigned difference cannot wrap, since the position moves only by whole records that fit
    // or to the size itself.
    return m_size - m_next < recordSize;
}

bool TypeDirectoryReader::next()
{
    bool readable = true;
    const bool found = advance(readable);
    if (!readable)
        throw os::EOFException();
    return found;
}

bool TypeDirectoryReader::advance(bool& readable)
{
    if (!m_stream)
        return false;
    while (!atEnd()) {
        const uint32_t at = m_next;
        uint8_t record[recordSize];
        // Positions count from behind the 4-byte size field. After a failed read the position is
        // unchanged, so another call tries the same record again.
        if (!m_stream->seek(4 + int64_t(at), os::seekStart) || !os::readFully(*m_stream, record, recordSize)) {
            readable = false;
            return false;
        }
        m_next = at + recordSize;
        const uint16_t type = os::loadU16(record);
        if (!selects(type))
            continue;
        m_type = type;
        m_first = os::loadU32(record + 2);
        m_count = os::loadU32(record + 6);
        m_taken = true;
        m_rangeUsed = false;
        return true;
    }
    m_next = m_size;
    return false;
}

bool TypeDirectoryReader::current(uint16_t& type, uint32_t& count) const
{
    if (!m_taken)
        return false;
    type = m_type;
    count = m_count;
    return true;
}

bool TypeDirectoryReader::collect(BitArray& bits)
{
    bool any = false;
    for (;;) {
        // A range that next took but nobody has used goes first, before the scan moves on.
        if (m_rangeUsed && !next())
            break;
        // Identifiers come from the file: the bit array's own check would only report them.
        if (uint64_t(m_first) + m_count > bits.count())
            throw MapFormatException();
        bits.setRegion(m_first, m_count, true);
        m_rangeUsed = true;
        any = true;
    }
    return any;
}

bool TypeDirectoryReader::collectRanges(std::vector<IdRange>& out, uint64_t bitCount)
{
    out.clear();
    for (;;) {
        if (m_rangeUsed) {
            bool readable = true;
            // Both the end and an unreadable record stop the scan; readable stays true only at the
            // end, so finding no ranges still counts as success.
            if (!advance(readable))
                return readable;
        }
        // Added in 64 bits, as 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and pass.
        if (uint64_t(m_first) + m_count > bitCount)
            return false;
        out.push_back({m_first, m_count});
        m_rangeUsed = true;
    }
}
