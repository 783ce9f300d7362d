#pragma once

#include "map/atlas/indexer/MapTypeIndexBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace os {
class OutputStream;
}

// One record of an atlas name index: the type index's name record with its language and
// the address indexes' item number, level word and flag.
struct SearchNameRecord : TypeIndexNameRecord {
    uint16_t language = 65535;
    uint32_t itemNumber = 0;
    uint32_t levelWord = 0;
    uint32_t flag = 0;
};

// What a search section cannot hold for the atlas name indexes, stored right after its
// header: "QSXT", version 1, the width of the entries' map index (which readers take from
// here rather than from their map-index range, so that a map's own index reads the same in
// any atlas), the entry count, the count of short records, then per entry (in
// entry order) u32 item number, u32 level word, u32 flag, u16 map index and two zero bytes;
// then the records whose names are too short for the trie (under three units), each u32
// position, i32 x, y, four i32 of the area, u32 kind << 24 | type, u16 map index, u16
// language, u32 item number, u32 level word, u32 flag, u16 name length and the units.
// Little-endian throughout.
struct SectionSideTable {
    static constexpr uint32_t magic = 0x54585351;  // "QSXT"
    static constexpr uint32_t version = 1;
    static constexpr uint32_t headSize = 20;
    static constexpr uint32_t entrySize = 16;
    static constexpr uint32_t shortHead = 50;
    static constexpr uint32_t shortNameLimit = 3;

    struct EntryFields {
        uint32_t itemNumber = 0;
        uint32_t levelWord = 0;
        uint32_t flag = 0;
        uint16_t mapIndex = 0;
    };

    uint32_t mapIndexWidth = 0;
    std::vector<EntryFields> entries;
    std::vector<SearchNameRecord> shortRecords;

    void write(os::OutputStream& out) const;
    // Reads a table from the bytes; false when they do not start with one or it is damaged
    // (a count past the bytes, a short name of three units or more).
    bool read(const uint8_t* bytes, size_t size);
    // The two lists alone, from bytes that start with them; false when they do not fit.
    bool readEntries(const uint8_t* bytes, size_t size, uint32_t count);
    bool readShortRecords(const uint8_t* bytes, size_t size, uint32_t count);
};
