#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class InputStream;
class StreamSource;
}

// One record of a "QAIO" block as the search reads it.
struct BlockRecord {
    gfx::Point point;
    gfx::Rect rect;
    uint16_t language = 0;
    uint16_t mapIndex = 0;
    uint32_t entryIndex = 0;
    uint32_t entryValue = 0;
    uint32_t kind = 0;
};

// A block of fixed-width records of the atlas index: "QAIO", two variable-length
// integers (a non-zero word and the record count), then bit fields that give the bases and
// widths of the records' fields, and the records right after the header's last bit.
// Counted: the search's iterators share a reader and the last release deletes it.
class RecordBlockReader {
public:
    static constexpr uint32_t blockTag = 0x4F494151;  // "QAIO"

    // Over a stream the reader takes and deletes.
    explicit RecordBlockReader(os::InputStream* stream);
    // Over a stream of its own from the source, which the reader takes and releases.
    explicit RecordBlockReader(os::StreamSource* source);
    RecordBlockReader(const RecordBlockReader&) = delete;
    RecordBlockReader& operator=(const RecordBlockReader&) = delete;

    void addRef() { ++m_refCount; }
    // Drops one reference; the last one deletes the reader.
    void release();

    // Reads the block header at byte position; asked again for the same position it
    // answers the last result without reading. False for anything that is no block, and
    // for a block whose records run past the end of the stream.
    bool readHeader(uint32_t position);
    // Seeks the stream to the first byte after the block at the position; false when
    // there is no block there.
    bool skip(uint32_t position);
    // Record index of the block; false without a header or for an index past the count.
    bool readRecord(uint32_t index, BlockRecord& out);

    // The atlas's language list for the search's record read.
    void setLanguages(const os::Vector<uint16_t>& languages);
    uint32_t languageBits() const { return m_languageBits; }
    const os::Vector<uint16_t>& languages() const { return m_languages; }

    uint32_t recordCount() const { return m_recordCount; }
    uint32_t recordBits() const { return m_recordBits; }
    uint32_t firstRecordBit() const { return m_firstRecordBit; }
    uint32_t blockFlags() const { return m_blockFlags; }
    os::InputStream* stream() const { return m_stream; }
    uint32_t refCount() const { return m_refCount; }

private:
    ~RecordBlockReader();
    bool parseHeader(uint32_t position);

    uint32_t m_refCount = 1;
    os::StreamSource* m_source = nullptr;
    os::InputStream* m_stream = nullptr;
    uint32_t m_blockFlags = 0;
    uint32_t m_xBase = 0;
    uint32_t m_yBase = 0;
    uint32_t m_xBits = 0;
    uint32_t m_yBits = 0;
    uint32_t m_kindBase = 0;
    uint32_t m_kindBits = 0;
    uint32_t m_mapIndexBits = 0;
    uint32_t m_entryIndexBits = 0;
    uint32_t m_valueBase = 0;
    uint32_t m_valueBits = 0;
    uint32_t m_recordBits = 0;
    uint32_t m_recordCount = 0;
    uint32_t m_position = 0;
    bool m_asked = false;
    uint32_t m_firstRecordBit = 0;
    uint32_t m_languageBits = 0;
    os::Vector<uint16_t> m_languages;
};
