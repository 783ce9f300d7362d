/*
 * Decodes blocks of bit-packed records from a stream. A header read checks the block and stores
 * its field bases and widths, from which a record's place is computed, so records can be read in
 * any order. That state describes one block at a time: readHeader must succeed before readRecord,
 * and asking for another position replaces it. A first record bit of zero means that no valid
 * block is loaded.
 */
#include "map/atlas/RecordBlockReader.h"

#include "os/core/Exception.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/DataReader.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

RecordBlockReader::RecordBlockReader(os::InputStream* stream)
    : m_stream(stream)
{
}

RecordBlockReader::RecordBlockReader(os::StreamSource* source)
    : m_source(source)
{
    // Without a source, or when opening fails, the stream stays null and every header read answers
    // false.
    if (!source)
        return;
    try {
        m_stream = source->openStream(0, 0);
    } catch (...) {
        m_stream = nullptr;
    }
}

RecordBlockReader::~RecordBlockReader()
{
    delete m_stream;
    delete m_source;
}

void RecordBlockReader::release()
{
    if (--m_refCount == 0)
        delete this;
}

void RecordBlockReader::setLanguages(const os::Vector<uint16_t>& languages)
{
    m_languages.assign(languages);
    // The width follows the largest index, size minus one, which would wrap for an empty list.
    m_languageBits = m_languages.empty() ? 0 : os::highestBit(m_languages.size() - 1);
}

bool RecordBlockReader::readHeader(uint32_t position)
{
    // Failures are remembered too. m_asked is needed because m_position starts at 0, a position
    // that may be asked for first.
    if (m_asked && position == m_position)
        return m_firstRecordBit != 0;
    m_asked = true;
    m_position = position;
    m_firstRecordBit = 0;
    m_recordCount = 0;
    bool read = false;
    try {
        read = m_stream && parseHeader(position);
    } catch (const os::Exception&) {
        // A stream that ends inside the header.
        read = false;
    }
    if (!read) {
        m_firstRecordBit = 0;
        m_recordCount = 0;
        return false;
    }
    return true;
}

bool RecordBlockReader::parseHeader(uint32_t position)
{
    const uint64_t size = m_stream->size();
    // Six bytes are the least a block can start with: four of tag and one for each integer.
    if (uint64_t(position) + 6 > size || !m_stream->seek(position, os::seekStart))
        return false;
    if (m_stream->readUInt32() != blockTag)
        return false;
    os::DataReader data(*m_stream);
    if (data.readVarUInt() == 0)
        return false;
    const uint32_t count = data.readVarUInt();
    const uint64_t bitsStart = m_stream->position();
    if (bitsStart > size)
        return false;
    os::BitReader bits(*m_stream, 0);
    m_blockFlags = bits.read(5);
    const bool coordinates = (m_blockFlags & 3) != 0;
    m_xBase = m_yBase = m_xBits = m_yBits = 0;
    if (coordinates) {
        m_xBase = bits.read(32);
        m_yBase = bits.read(32);
        m_xBits = bits.read(5);
        m_yBits = bits.read(5);
        // Five bits cannot hold 32, so a coordinate width of 0 stands for it; in the other fields
        // 0 means no stored bits.
        if (m_xBits == 0)
            m_xBits = 32;
        if (m_yBits == 0)
            m_yBits = 32;
    }
    m_kindBase = bits.read(5);
    m_kindBits = bits.read(5);
    m_mapIndexBits = bits.read(5);
    m_entryIndexBits = bits.read(5);
    m_valueBase = bits.read(32);
    m_valueBits = bits.read(5);
    // Counted from the block's start: 6 bytes before the bit fields and 62 bits of fields without
    // coordinates put the first record at bit 110.
    const uint64_t headerBits = (bitsStart - position) * 8 + bits.bitPosition();
    // A point alone, a rectangle alone, or both.
    const uint32_t coordinateSets = !(m_blockFlags & 2) ? 1 : !(m_blockFlags & 1) ? 2 : 3;
    m_recordBits = (coordinates ? coordinateSets * (m_xBits + m_yBits) : 0) + m_kindBits + m_mapIndexBits
        + m_entryIndexBits + m_valueBits;
    const uint64_t endBits = headerBits + uint64_t(count) * m_recordBits;
    if ((endBits + 7) / 8 > size - position || headerBits > 0xFFFFFFFFull)
        return false;
    m_recordCount = count;
    m_firstRecordBit = uint32_t(headerBits);
    return true;
}

bool RecordBlockReader::skip(uint32_t position)
{
    if (!readHeader(position))
        return false;
    // Rounded up to a whole byte: 110 header bits and three 20-bit records make 170 bits, so 22
    // bytes.
    const uint64_t end = uint64_t(position)
        + (uint64_t(m_firstRecordBit) + uint64_t(m_recordCount) * m_recordBits + 7) / 8;
    return m_stream->seek(int64_t(end), os::seekStart);
}

bool RecordBlockReader::readRecord(uint32_t index, BlockRecord& out)
{
    if (m_firstRecordBit == 0 || index >= m_recordCount)
        return false;
    // With those numbers record 2 starts at bit 150, which is byte 18, bit 6 of the block.
    const uint64_t bit = uint64_t(m_firstRecordBit) + uint64_t(index) * m_recordBits;
    os::BitReader bits(*m_stream, uint32_t(m_position + bit / 8), uint32_t(bit % 8));
    if (m_blockFlags & 1) {
        // The unsigned sum wraps, which lets a base be negative: 0xFFFFFFF6 (-10) plus 15 gives 5.
        out.point.x = int32_t(m_xBase + bits.read(m_xBits));
        out.point.y = int32_t(m_yBase + bits.read(m_yBits));
    } else {
        out.point = {0, 0};
    }
    if (m_blockFlags & 2) {
        out.rect.minX = int32_t(m_xBase + bits.read(m_xBits));
        out.rect.minY = int32_t(m_yBase + bits.read(m_yBits));
        out.rect.maxX = int32_t(m_xBase + bits.read(m_xBits));
        out.rect.maxY = int32_t(m_yBase + bits.read(m_yBits));
    } else {
        // Minimum above maximum marks an empty rectangle, unlike a real one at the origin.
        out.rect = {0x7FFFFFFF, 0x7FFFFFFF, int32_t(0x80000000), int32_t(0x80000000)};
    }
    out.kind = m_kindBase + bits.read(m_kindBits);
    out.mapIndex = uint16_t(bits.read(m_mapIndexBits));
    out.entryIndex = bits.read(m_entryIndexBits);
    out.entryValue = m_valueBase + bits.read(m_valueBits);
    return true;
}
