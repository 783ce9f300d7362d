#pragma once

#include "os/core/OwnedPtr.h"

#include <cstdint>
#include <vector>

namespace os {
class InputStream;
class StreamSource;
}
class BitArray;
class ObjectTypeSet;

// Selects type-directory records by their type and a caller's value.
class TypeDirectoryFilter {
public:
    virtual ~TypeDirectoryFilter();
    virtual bool accepts(uint16_t type, uint32_t value) const = 0;
};

// Reads the type directory of a spatial-tree map: after a u32 size, records of 10 bytes
// {type u16, first u32, count u32} that group the map's objects by type, each covering the
// identifiers [first, first + count).
class TypeDirectoryReader {
public:
    static constexpr uint32_t recordSize = 10;

    // The identifiers [first, first + count) of one record.
    struct IdRange {
        uint32_t first = 0;
        uint32_t count = 0;
        bool operator==(const IdRange&) const = default;
    };

    TypeDirectoryReader();
    ~TypeDirectoryReader();
    TypeDirectoryReader(const TypeDirectoryReader&) = delete;
    TypeDirectoryReader& operator=(const TypeDirectoryReader&) = delete;

    // Opens a stream of the source at the offset and reads the size; a size beyond the
    // stream is cut to it. Throws os::EOFException when the size itself is missing.
    void open(os::StreamSource& source, uint64_t offset);
    // Records whose type the set holds for the kind; the scan starts again.
    void startTypes(const ObjectTypeSet& types, uint32_t kind);
    // Records the filter accepts with the value; the scan starts again.
    void startFilter(const TypeDirectoryFilter& filter, uint32_t value);

    // Takes the next selected record; its range becomes current.
    bool next();
    // The type and count of the last record taken.
    bool current(uint16_t& type, uint32_t& count) const;
    uint32_t currentFirst() const { return m_first; }
    // Fewer than 10 bytes of records remain.
    bool atEnd() const;
    // Sets the bits of the current range, if unused, and of every further selected record;
    // true when any range was set. Throws MapFormatException for a range beyond the bits.
    bool collect(BitArray& bits);
    // The ranges collect would set, in its order, into out (emptied first), leaving the scan
    // where collect leaves it. False, with the scan somewhere inside, where collect would
    // throw: at a range beyond bitCount identifiers or a record the stream cannot give.
    bool collectRanges(std::vector<IdRange>& out, uint64_t bitCount);

    uint32_t size() const { return m_size; }

private:
    bool selects(uint16_t type) const;
    // next() without the throw: readable turns false at a record the stream cannot give.
    bool advance(bool& readable);

    os::OwnedPtr<os::InputStream> m_stream;
    uint32_t m_size = 0;
    uint32_t m_next = 0;
    const ObjectTypeSet* m_types = nullptr;
    uint32_t m_kind = 0;
    const TypeDirectoryFilter* m_filter = nullptr;
    uint32_t m_value = 0;
    bool m_taken = false;
    bool m_rangeUsed = true;
    uint16_t m_type = 0;
    uint32_t m_first = 0;
    uint32_t m_count = 0;
};
