#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/ByteOrder.h"

#include <cstdint>

namespace os {
class InputStream;
}

// The 128-byte header of an atlas index file, kept as stored; the fields are read at
// their offsets, little-endian.
struct AtlasIndexHeader {
    static constexpr uint32_t size = 128;
    static constexpr uint32_t magicValue = 0x58444951;  // "QIDX"
    static constexpr uint32_t entrySizeValue = 68;
    // Bit of the flags word: the address and name indexes are search sections (an index with
    // search data but without it holds them in the earlier record layout).
    static constexpr uint32_t flagSearchSections = 8;

    // Offsets of the words.
    enum Offset : uint32_t {
        magic = 0,
        version = 4,
        headerSize = 6,
        entrySize = 7,
        dataStamp = 8,
        minX = 12,
        minY = 16,
        maxX = 20,
        maxY = 24,
        searchSection = 28,
        flags = 32,
        fileNameChars = 36,
        fileNames = 40,
        mapTable = 44,
        mapCount = 48,
        fileList = 52,
        fileCount = 56,
        routeHierarchy = 60,
        roadNodeTotal = 72,
        roadLinkTotal = 76,
        maxTransitions = 80,
        typeTable = 84,
        nameIndex = 88,
        patternIndex = 92,
        roadLinkTable = 96,
        roadGraphDirectory = 100,
        languageTable = 104,
        textPool = 108,
        titleRow = 112,
        mapsFormat = 116,
        nestedAtlases = 120,
        nodeRings = 124,
    };

    uint8_t bytes[size] = {};

    uint32_t u32(uint32_t offset) const { return offset + 4 <= size ? os::loadU32(bytes + offset) : 0; }
    uint16_t u16(uint32_t offset) const { return offset + 2 <= size ? os::loadU16(bytes + offset) : 0; }
    uint8_t u8(uint32_t offset) const { return offset < size ? bytes[offset] : 0; }
    // The rectangle of all maps, halved.
    gfx::Rect rect() const;
    // Clears the bytes from length on (a header shorter than 128 bytes).
    void clearFrom(uint32_t length);

    // Reads 128 bytes at the stream's current position; false when fewer came.
    bool read(os::InputStream& stream);
    // True for a stream of at least 128 bytes that starts with "QIDX" and version 58 or 59.
    static bool isValid(os::InputStream* stream);
};

// One 68-byte record of the index's map table, kept as stored.
struct IndexMapEntry {
    static constexpr uint32_t size = 68;

    enum Offset : uint32_t {
        nameId = 0,
        location = 4,
        copyrightRow = 8,
        titleRow = 12,
        dataStamp = 16,
        year = 20,
        month = 22,
        day = 23,
        scaleMax = 24,
        scaleMin = 25,
        coverageBits = 26,
        flags = 27,
        minX = 28,
        minY = 32,
        maxX = 36,
        maxY = 40,
        indexWord = 44,
        coverage = 48,
    };
    // Bits of the flags byte.
    enum Flag : uint8_t {
        flagRoutingMap = 1,
        flagOverviewOnly = 2,
        flagTransparent = 4,
        flagListed = 8,
        // The map carries a transit graph beside its detailed graph.
        flagTransitGraph = 16,
    };

    uint8_t bytes[size] = {};

    uint32_t u32(uint32_t offset) const { return offset + 4 <= size ? os::loadU32(bytes + offset) : 0; }
    uint16_t u16(uint32_t offset) const { return offset + 2 <= size ? os::loadU16(bytes + offset) : 0; }
    uint8_t u8(uint32_t offset) const { return offset < size ? bytes[offset] : 0; }
    // The map's rectangle, halved.
    gfx::Rect rect() const;
};
