#pragma once

// Small atlas and map structures of the fixture writer: the globe picture header, the
// "GQM3" container header, "QAIO" record blocks, the road-link table and index entry
// blocks.

#include <cstdint>
#include <vector>

namespace mapwriter {

// The 208-byte header of a globe picture file ("GQTx"); fileSize 0 writes the size of
// header plus texture.
struct QtxHeaderScene {
    uint32_t magic = 0x78545147;
    uint32_t version = 1;
    uint32_t fileSize = 0;
    uint32_t dataStamp = 0;
    int32_t minY = -100;
    int32_t maxY = 100;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint32_t layeredWord = 0;
};
// The header followed by the texture bytes.
std::vector<uint8_t> buildQtxFile(const QtxHeaderScene& scene, const std::vector<uint8_t>& texture);

// A container header alone: "GQM3", the version and the skip word of its form (12 bytes
// for version 0, else 24 with the two further words), then skip filler bytes.
std::vector<uint8_t> buildQm3Header(uint32_t version, uint32_t skip, uint32_t word16 = 0, uint32_t word20 = 0);

// One "QAIO" block. Coordinates and values are stored relative to their bases; widths of
// 32 are stored as 0 for the coordinates.
struct BlockRecordScene {
    int32_t x = 0, y = 0;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    uint32_t kind = 0;
    uint32_t mapIndex = 0;
    uint32_t entryIndex = 0;
    uint32_t value = 0;
};
struct RecordBlockScene {
    uint32_t firstVarUInt = 1;
    uint32_t blockFlags = 0;
    uint32_t xBase = 0, yBase = 0;
    uint32_t xBits = 8, yBits = 8;
    uint32_t kindBase = 0, kindBits = 3;
    uint32_t mapIndexBits = 4, entryIndexBits = 8;
    uint32_t valueBase = 0, valueBits = 8;
    // Written instead of the real record count when set.
    int64_t countOverride = -1;
    std::vector<BlockRecordScene> records;
};
std::vector<uint8_t> buildRecordBlock(const RecordBlockScene& scene);
void appendVarUInt(std::vector<uint8_t>& out, uint32_t value);

// The road-link table: its header at headerOffset of the file (after filler bytes), then
// the five row areas. Widths are taken as given.
struct LinkTableScene {
    struct Element {
        uint32_t firstLink = 0, linkCount = 0, value0 = 0, value1 = 0;
    };
    struct Link {
        uint32_t component = 0, key = 0, flag = 0;
    };
    struct MapRow {
        uint32_t firstGroup = 0, groupCount = 0;
    };
    struct Group {
        uint32_t key = 0, firstMember = 0, memberCount = 0;
    };
    struct Member {
        uint32_t component = 0, atlasElement = 0, flag = 0;
    };
    uint32_t headerOffset = 16;
    uint32_t wFirstLink = 8, wLinkCount = 4, wFirstMember = 8, wMemberCount = 6, wKey = 4, wFirstGroup = 6,
             wGroupCount = 4;
    // The element count written; 0 takes the number of elements.
    uint32_t elementCount = 0;
    std::vector<Element> elements;
    std::vector<Link> links;
    std::vector<MapRow> maps;
    std::vector<Group> groups;
    std::vector<Member> members;
};
std::vector<uint8_t> buildLinkTable(const LinkTableScene& scene);

// An index entry block: count, the (keyA, keyB, value) entries and the start position.
struct IndexEntryScene {
    uint16_t keyA = 0, keyB = 0;
    uint32_t value = 0;
};
std::vector<uint8_t> buildIndexEntryBlock(const std::vector<IndexEntryScene>& entries, uint32_t startPosition);

}
