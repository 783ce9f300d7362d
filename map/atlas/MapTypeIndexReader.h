#pragma once

#include <cstdint>
#include <memory>

class BitFieldReader;

namespace os {
class InputStream;
class StreamSource;
}

// Reads an atlas's map type index: for every object type (kind 0..3, 16-bit type) how many
// objects the atlas holds and which component maps hold how many. Lookups bisect the
// type table and a group table without unpacking them. Damaged tables (widths above 32,
// counts past the end) answer that nothing was found.
class MapTypeIndexReader {
public:
    static constexpr uint16_t anyMap = 65535;

    struct TypeEntry {
        uint32_t objectCount = 0;
        uint32_t tablePosition = 0;
    };
    struct MapEntry {
        uint32_t count = 0;
        uint32_t itemKind = 0;
        uint32_t value = 0;
    };

    // The source stays the caller's. The width of group-table map indices is the bit length
    // of mapCount.
    MapTypeIndexReader(os::StreamSource* source, uint32_t typeTable, uint32_t mapCount);
    ~MapTypeIndexReader();
    MapTypeIndexReader(const MapTypeIndexReader&) = delete;
    MapTypeIndexReader& operator=(const MapTypeIndexReader&) = delete;

    // The number of type groups; 0: the atlas has no type index data.
    uint32_t groupCount();
    bool findType(uint32_t kind, uint16_t type, TypeEntry& out);
    bool findMap(uint32_t tablePosition, uint16_t mapIndex, MapEntry& out);
    // Objects of the type in the map (anyMap: in the atlas).
    uint32_t count(uint16_t mapIndex, uint32_t kind, uint16_t type);
    // Whether the map (anyMap: any map) holds a type of the set; the set answers
    // contains(kind, type).
    template <typename Set>
    bool anyTypeIn(uint16_t mapIndex, const Set& set)
    {
        return anyTypeMatching(
            mapIndex, [](const void* s, uint32_t kind, uint16_t type) { return static_cast<const Set*>(s)->contains(kind, type); },
            &set);
    }
    bool anyTypeMatching(uint16_t mapIndex, bool (*contains)(const void*, uint32_t, uint16_t), const void* set);

    uint32_t mapIndexBits() const { return m_mapIndexBits; }

private:
    struct TypeTable {
        uint32_t count = 0;
        uint32_t kindBits = 0;
        uint32_t typeBits = 0;
        uint32_t countBits = 0;
        uint32_t positionBits = 0;
        uint32_t width() const { return kindBits + typeBits + countBits + positionBits; }
    };
    bool readTypeTable(TypeTable& table);
    bool readTypeTableHead(TypeTable& table);

    os::StreamSource* m_source;
    uint32_t m_typeTable;
    std::unique_ptr<os::InputStream> m_typeStream;
    std::unique_ptr<os::InputStream> m_groupStream;
    // Field readers over the two streams and their sizes, made once: the index does not
    // change under the reader.
    std::unique_ptr<BitFieldReader> m_typeFields;
    std::unique_ptr<BitFieldReader> m_groupFields;
    uint64_t m_typeSize = 0;
    uint64_t m_groupSize = 0;
    uint32_t m_mapIndexBits;
    TypeTable m_head;
    bool m_headRead = false;
    bool m_headValid = false;
};
