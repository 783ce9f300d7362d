#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The atlas module of the fixture writer: atlas index files, container files and the
// test map payload the atlas tests open. It writes what the readers read and shares no
// code with them.
namespace mapwriter {

// One record of the index's map table.
struct IndexMapScene {
    // The component file name, stored as written (separators included).
    std::u16string name;
    // Writes the name id -1.
    bool noName = false;
    // Writes this name id instead of the real one.
    std::optional<uint32_t> nameIdOverride;
    uint32_t location = 0;
    uint32_t copyrightRow = 0xFFFFFFFF;
    uint32_t titleRow = 0xFFFFFFFF;
    uint32_t dataStamp = 0;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t scaleMax = 0;
    uint8_t scaleMin = 0;
    uint8_t coverageBits = 0;
    uint8_t flags = 0;
    int32_t minX2 = 0;
    int32_t minY2 = 0;
    int32_t maxX2 = 0;
    int32_t maxY2 = 0;
    uint32_t indexWord = 0;
    // Bytes 48..67 as stored.
    std::vector<uint8_t> coverage = std::vector<uint8_t>(20, 0);
    // Coverage polygons in map units: written bit-packed after the map table, with bytes
    // 48..66 describing them (the stored coverage bytes are then replaced).
    std::vector<std::vector<std::pair<int32_t, int32_t>>> coveragePolygons;
    // Raw coverage data written after the map table; its position replaces bytes 48..51
    // of the stored coverage bytes, the rest are kept.
    std::optional<std::vector<uint8_t>> rawCoverageData;
};

// One nested atlas file of the nested-atlas section.
struct NestedFileScene {
    // UTF-8, relative to the index's folder.
    std::string path;
    uint32_t offset = 0;
    uint16_t fileListCount = 0;
    std::vector<uint16_t> mapIndices;
    uint32_t nameIndex = 0;
    uint32_t patternIndex = 0;
    uint32_t searchSection = 0;
    uint32_t searchValue = 0;
};

// A route hierarchy: its nodes (atlas ids with their points; written in ascending id
// order) and edges (numbered in list order; each listed at both its ends).
struct RouteHierarchyScene {
    struct Node {
        uint32_t id = 0;
        int32_t x = 0;
        int32_t y = 0;
    };
    struct Edge {
        uint8_t kind = 0;
        // Bit 0: may be driven from `from` to `to`; bit 1: the other way.
        uint8_t directions = 3;
        uint32_t mapIndex = 0;
        uint32_t from = 0;
        uint32_t to = 0;
        uint32_t cost = 0;
        uint32_t length = 0;
    };
    std::vector<Node> nodes;
    std::vector<Edge> edges;
};

// The route hierarchy section alone.
std::vector<uint8_t> encodeRouteHierarchy(const RouteHierarchyScene& scene);

struct IndexScene {
    uint32_t magic = 0x58444951;  // "QIDX"
    uint16_t version = 59;
    uint8_t headerSize = 128;
    uint8_t entrySize = 68;
    uint32_t dataStamp = 0;
    int32_t minX2 = 0;
    int32_t minY2 = 0;
    int32_t maxX2 = 0;
    int32_t maxY2 = 0;
    uint32_t flags = 4;
    uint32_t mapsFormat = 18;
    uint32_t titleRow = 0xFFFFFFFF;
    uint32_t roadNodeTotal = 0;
    uint32_t roadLinkTotal = 0;
    uint32_t maxTransitions = 0;
    std::vector<IndexMapScene> maps;

    // The text pool: its languages and rows, one optional text per language.
    bool withTextPool = true;
    std::vector<uint16_t> textLanguages;
    std::vector<std::vector<std::optional<std::u16string>>> textRows;

    // The language table.
    bool withLanguageTable = true;
    std::vector<std::vector<uint16_t>> mapLanguages;
    std::vector<uint16_t> defaultLanguages;

    // The head of the search-index section.
    bool withSearchHead = false;
    uint32_t searchMask = 1;
    uint32_t searchCountries = 0;
    uint32_t searchTrailer = 0;
    std::vector<std::pair<uint32_t, uint32_t>> addressSchemes;

    // The nested-atlas section.
    bool withNested = false;
    std::vector<NestedFileScene> nested;
    std::vector<uint16_t> wordLetters;
    uint32_t wordTripleCount = 0;

    // The road-graph directory: (offset, size) per map; empty pairs for missing ones.
    bool withRoadGraphDirectory = true;
    std::vector<std::pair<uint32_t, uint32_t>> roadGraphs;

    // Node rings, each a group of node ids.
    std::vector<std::vector<uint32_t>> nodeRings;

    // The route hierarchy (header offset 60); written when it has nodes.
    RouteHierarchyScene routeHierarchy;

    // Bytes written last, at a 4-byte boundary (IndexLayout::tail); data whose positions
    // are absolute is made for that position.
    std::vector<uint8_t> tail;

    // Header words set last, by offset (any word of the header).
    std::map<uint32_t, uint32_t> headerWords;
    // Header bytes set last, by offset.
    std::map<uint32_t, uint8_t> headerBytes;
};

// Where the sections went (0 for a section not written).
struct IndexLayout {
    uint32_t fileNameChars = 0;
    uint32_t fileNames = 0;
    uint32_t textPool = 0;
    uint32_t mapTable = 0;
    uint32_t languageTable = 0;
    uint32_t searchSection = 0;
    uint32_t nestedAtlases = 0;
    uint32_t roadGraphDirectory = 0;
    uint32_t nodeRings = 0;
    uint32_t routeHierarchy = 0;
    uint32_t tail = 0;
    // The name id of each map.
    std::vector<uint32_t> nameIds;
};

std::vector<uint8_t> buildIndex(const IndexScene& scene, IndexLayout* layout = nullptr);

// Coverage polygons bit-packed for a map of the coverage bits: per polygon the point
// count, then x and y of each point relative to the base, all shifted right by
// 31 - coverageBits (0 when that is 32 or more). descriptor receives bytes 52..66 of the
// entry's coverage (polygon count, base x, base y, the three widths) at its offsets 4..18.
std::vector<uint8_t> encodeCoveragePolygons(const std::vector<std::vector<std::pair<int32_t, int32_t>>>& polygons,
    uint8_t coverageBits, std::vector<uint8_t>& descriptor);

// The language table alone: counts, languages, defaults and the bit matrix.
std::vector<uint8_t> buildLanguageTable(const std::vector<std::vector<uint16_t>>& mapLanguages,
    const std::vector<uint16_t>& defaults);

// A container file: the "GQM3" header (12 bytes for version 0, else 24), the index, the
// maps one after the other, the offset table of their starts and the trailing bytes.
// Positions count from the end of the header.
struct ContainerScene {
    uint32_t version = 2;
    std::vector<uint8_t> index;
    std::vector<std::vector<uint8_t>> maps;
    std::vector<uint8_t> trailer;
    // Offset table entries set instead of the real ones, by map.
    std::map<uint32_t, uint32_t> tableOverrides;
    // The table position written instead of the real one.
    std::optional<uint32_t> tableOffsetOverride;
};
struct ContainerLayout {
    uint32_t headerSize = 0;
    // From the end of the header.
    uint32_t tableOffset = 0;
    std::vector<uint32_t> mapStarts;
};
std::vector<uint8_t> buildContainer(const ContainerScene& scene, ContainerLayout* layout = nullptr);

// The test map of the atlas tests: an own map header (version 18) with the stamp, the
// rectangle and the date, followed at byte 496 by "FAKE", u16 language count, the
// languages, u16 title count and the titles (u16 language, u16 length, UTF-16 units).
struct FakeMapScene {
    uint32_t dataStamp = 0;
    int32_t minX2 = 0;
    int32_t minY2 = 0;
    int32_t maxX2 = 0;
    int32_t maxY2 = 0;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    std::vector<uint16_t> languages;
    std::vector<std::pair<uint16_t, std::u16string>> titles;
    // The own map header's flags word (bit 21: the map has a road graph).
    uint32_t headerFlags = 0;
    // The header words 36 and 38, whose low bytes the atlas takes as the scale range.
    uint16_t scaleLimit = 0;
    uint16_t mapNumber = 0;
};
std::vector<uint8_t> buildFakeMap(const FakeMapScene& scene);

}

namespace mapwriter {

// The product record a container carries after its offset table. Texts are UTF-8 and are
// written scrambled: byte k stored as (plain + mask(k)) mod 256, mask(k) = 0xA5 + 31 k +
// byte (k mod 4) of the number + byte (k mod w) of each version number, w being the bytes
// the number needs (1 to 4).
struct ProductRequirementScene {
    std::string name;
    uint8_t relation = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
};
struct ProductRecordScene {
    uint32_t number = 1;
    uint32_t major = 1;
    uint32_t minor = 0;
    std::string name;
    std::vector<std::pair<uint16_t, std::string>> titles;
    std::vector<std::pair<uint16_t, std::string>> releases;
    std::vector<ProductRequirementScene> conflicts;
    std::string extra;
    std::vector<ProductRequirementScene> requirements;
    std::vector<ProductRequirementScene> replaces;
};
std::vector<uint8_t> buildProductRecord(const ProductRecordScene& scene);

}

namespace mapwriter {

// Format-19 data of an index component file, written as one run of bytes for a given
// start position (an IndexScene's tail): the versioned search block ("QSB9", a 7-bit size,
// the tagged bytes, then the layout number, a presence word, the map data table position,
// the languages and, in the index itself, the address schemes), the file's own level-index
// block, the map data table (one u32 per local map: the position of its extra data, 0 for
// none), each map's extra data and the items' blocks.
struct V19LevelBlockScene {
    // Written as a 7-bit variable-length integer; one position follows per set bit.
    uint32_t mask = 0;
    // Per set bit in increasing order; missing ones are written as 0.
    std::vector<uint32_t> positions;
    // The house-number records after the block.
    std::vector<uint8_t> records;
};
struct V19LinkScene {
    uint32_t localMap = 0;
    uint32_t region = 0;
    uint32_t reference = 0;
};
struct V19ComponentScene {
    bool withSearchBlock = true;
    // Written instead of the search block (which then holds no table position).
    std::optional<std::vector<uint8_t>> rawSearchBlock;
    std::vector<uint8_t> taggedBytes;
    uint32_t layout = 1;
    uint32_t presence = 1;
    std::vector<uint16_t> languages;
    bool withSchemes = true;
    std::vector<std::pair<uint32_t, uint32_t>> schemes;
    // The file's own level-index block, right after the search block.
    bool withOwnLevelBlock = false;
    V19LevelBlockScene ownLevelBlock;
    // The map data table; without it the search block's value is 0.
    bool withMapDataTable = true;
    // Per local map its extra data; an empty one gets the table entry 0.
    std::vector<std::vector<uint8_t>> mapExtraData;
    // Blocks at items' data positions, as bytes (see encodeV19LinkList, encodeV19LevelBlock).
    std::vector<std::vector<uint8_t>> items;
};
struct V19ComponentLayout {
    uint32_t searchBlock = 0;
    uint32_t ownLevelBlock = 0;
    uint32_t mapDataTable = 0;
    std::vector<uint32_t> mapExtraData;
    std::vector<uint32_t> items;
};
std::vector<uint8_t> buildV19Component(const V19ComponentScene& scene, uint32_t start,
    V19ComponentLayout* layout = nullptr);

// A 7-bit variable-length integer, lowest group first.
void appendV19Varint(std::vector<uint8_t>& out, uint32_t value);
// An item link list: the count, then per link its local map, region and reference; with a
// count of 1 only the reference of the first link.
std::vector<uint8_t> encodeV19LinkList(const std::vector<V19LinkScene>& links);
std::vector<uint8_t> encodeV19LevelBlock(const V19LevelBlockScene& block);

// An index of format-19 maps whose search section is the component data (written as the
// index's tail): the scene's own search head is not written, header word 28 points at
// the search block. layout receives where the data went.
std::vector<uint8_t> buildV19Index(IndexScene scene, const V19ComponentScene& data, V19ComponentLayout* layout = nullptr);

}
