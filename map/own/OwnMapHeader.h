#pragma once

#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace os {
class InputStream;
}

// The 496-byte header of an own map file: a 208-byte first block and a 288-byte second
// block, little-endian, read byte by byte. Rectangle values are stored doubled.
struct OwnMapHeader {
    static constexpr uint32_t firstBlockSize = 208;
    static constexpr uint32_t secondBlockSize = 288;
    static constexpr uint32_t size = firstBlockSize + secondBlockSize;
    static constexpr uint32_t roadGraphSize = 176;

    // Bits of flags.
    enum Flag : uint32_t {
        flagEnciphered = 1u << 2,
        flagSearchTableB = 1u << 16,
        flagRecordOption17 = 1u << 17,
        flagTextLengthTable = 1u << 18,
        flagRecordOption20 = 1u << 20,
        flagRoutable = 1u << 21,
        flagOnePass = 1u << 22,
        flagKept23 = 1u << 23,
        flagShortTableList = 1u << 24,
        flagTrafficSide = 1u << 25,
        flagSkipsSecondDrawing = 1u << 26,
        flagSpatialTree = 1u << 27,
    };

    // First block.
    uint8_t magic[4] = {};
    uint32_t version = 0;
    uint32_t fileSize = 0;
    uint32_t dataStamp = 0;
    uint32_t keyBlockLength = 0;
    int32_t minX2 = 0;
    int32_t minY2 = 0;
    int32_t maxX2 = 0;
    int32_t maxY2 = 0;
    uint16_t scaleLimit = 0;
    uint16_t mapNumber = 0;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint32_t titleOffset = 0;
    uint32_t descriptionOffset = 0;
    uint32_t flags = 0;
    uint8_t labelOptions = 0;
    // The whole word at 76; its low half is the default language, 0 = no names.
    uint32_t languageWord = 0;
    uint32_t namesOffset = 0;
    uint32_t namesSize = 0;
    uint32_t quadtreeOffset = 0;
    uint32_t layered = 0;
    uint32_t pointCountWord = 0;
    uint32_t objectOffsetTable = 0;

    // Second block.
    uint8_t streetNameBits = 0;
    uint32_t levelTableOffset = 0;
    uint32_t levelCount = 0;
    int32_t deltaBiasX = 0;
    int32_t deltaBiasY = 0;
    char producer[9] = {};
    uint32_t addressDirectoryOffset = 0;
    uint32_t extraTablesOffset = 0;
    uint32_t tableDirectoryOffset = 0;
    uint32_t dictionaryOffset = 0;
    uint32_t auxiliaryWord = 0;
    uint8_t streetExtraBits = 0;
    uint8_t tableForm = 0;
    uint8_t roadGraph[roadGraphSize] = {};

    // Takes the fields of the first block from its 208 bytes.
    void parseFirstBlock(const uint8_t* bytes);
    // Takes the fields of the second block from its 288 bytes.
    void parseSecondBlock(const uint8_t* bytes);

    // Reads both blocks from the start of the stream. False for an enciphered header
    // (flag bit 2), which this program cannot read. Throws os::EOFException when the
    // stream is shorter than the header.
    bool read(os::InputStream& stream);

    bool hasFlag(Flag flag) const { return (flags & flag) != 0; }
    bool isMapMagic() const;
    bool isRoutingDataMagic() const;
    // The map rectangle: the stored values halved, sign kept.
    gfx::Rect rect() const;
    uint16_t defaultLanguage() const { return uint16_t(languageWord); }
    bool hasNames() const { return languageWord != 0; }
    // Whether the producer text is "Garmin", without regard to case.
    bool producerFlag() const;
    // The u32 of the road-graph parameters at file offset offset (320..492).
    uint32_t roadGraphWord(uint32_t offset) const;
};

// The header test of the own map detectors: a stream of at least 496 bytes (low 32 bits of
// its size) whose first block has the map magic, a version of versionMask (bit v for
// version v), a fileSize not above the stream size and minY2 not above maxY2. The block
// read is left in header when given.
bool isOwnMapHeader(os::InputStream* stream, uint32_t versionMask, OwnMapHeader* header = nullptr);
