#pragma once

#include "AddressLevels.h"
#include "BitSink.h"
#include "MapSearchIndex.h"
#include "TypeIndexWriter.h"
#include "MapWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Whole own map files with decoding tables and road graphs, for the map reader tests.
namespace mapwriter {

struct GraphLinkScene {
    uint32_t target = 0;
    uint32_t direction = 1;
    uint32_t geometry = 0;
    uint32_t attributes = 0;
    uint32_t length = 0;
    // Secondary graph only.
    uint32_t time = 0;
    uint32_t connection = 0;
};

struct GraphNodeScene {
    // Stored coordinates (before the base and the precision shift).
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t border = 0;
    // The stored transition-set value: set index + 1, 0 for none.
    uint32_t transitionSet = 0;
    // The index into dictionary 26 of the node's elevation.
    uint32_t elevation = 0;
    std::vector<GraphLinkScene> links;
};

struct GraphScene {
    bool secondary = false;
    uint32_t version = 16;
    uint8_t graphFlags = 0;
    uint32_t idWidth = 12;
    uint32_t turnWidth = 16;
    uint32_t xWidth = 16;
    uint32_t yWidth = 16;
    uint32_t geometryWidth = 16;
    uint32_t lengthWidth = 16;
    uint32_t timeWidth = 16;
    uint32_t skipWidth = 0;
    uint8_t secondaryFlags = 1;
    std::vector<GraphNodeScene> nodes;
    // Forbidden turns by set: {incoming link, outgoing link}.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> turnSets;
    // The attribute dictionary (18 or 23); links store the index of their word in it.
    std::vector<uint32_t> attributes;
    // Explicit runs {links per node, node count} instead of grouping equal neighbours.
    std::vector<std::pair<uint32_t, uint32_t>> runsOverride;
};

// The global link index of link j of node i.
uint32_t linkIndexOf(const GraphScene& graph, uint32_t node, uint32_t j);

// The node table: run table and node records.
std::vector<uint8_t> buildNodeTable(const GraphScene& graph);
// The forbidden-turn table.
std::vector<uint8_t> buildTurnTable(const GraphScene& graph);

// The cost of a primary link in time mode, as the readers compute it.
uint32_t primaryCost(uint32_t length, uint32_t attributes);

// One decoding table of the directory: coded Huffman tables get codes for the symbols,
// dictionaries the values.
struct TableScene {
    uint32_t number = 0;
    // Extra symbols beside those the objects use.
    std::vector<uint32_t> symbols;
    std::vector<uint32_t> values;
};

// A road geometry record. Points are in unshifted map space (stored value + base); the
// first one must be the forward link's source node.
struct GeometryRecordScene {
    int32_t nameRef = -1;
    uint32_t extra = 24;
    uint32_t type = 1;
    uint32_t roadClass = 0;
    uint32_t oneWay = 0;
    uint32_t forwardLink = 0;
    uint32_t backwardLink = 0;
    std::vector<std::pair<int64_t, int64_t>> points;
};

struct OutlineScene {
    std::vector<std::pair<uint32_t, uint32_t>> points;
};

// A drawable object of an object level: points in level units (map units shifted right by
// 31 - precision). Family 0 point, 1 line, 2 area, 3 parallelogram (three stored corners),
// 4 background polygon (area type 75).
struct SceneObject {
    uint32_t family = 0;
    uint16_t type = 0;
    uint8_t roadClass = 0;
    uint8_t direction = 0;
    int32_t nameRef = -1;
    std::vector<std::pair<int32_t, int32_t>> points;
    // A filler record after this one holding the anchor point.
    bool filler = false;
    std::pair<int32_t, int32_t> anchor;
    // The attribute block (maps with an address block).
    bool hasAttributes = false;
    bool attributeFlag = true;
    uint32_t attributes[4] = {};
    // The length in bits of the text block (maps with text lengths), counted from the
    // block's first bit with its length code, and the name references the block holds
    // (the rest of the length is padding).
    uint32_t textBits = 0;
    std::vector<int32_t> texts;
};

struct ObjectLevelScene {
    uint8_t precision = 31;
    uint8_t threshold = 0;
    // Cells of versions 14 to 18: objects are grouped by their first point into squares of
    // this many level units.
    int32_t cellSize = 1 << 14;
    std::vector<SceneObject> objects;
};

// Where buildOwnMap put the object records: position and family of each object, by level.
struct ObjectLayout {
    std::vector<std::vector<uint32_t>> positions;
    // The frame each record was written in: origin x, origin y, x width, y width.
    std::vector<std::vector<std::array<int32_t, 4>>> frames;
    // Version 19: the root block offsets of each level (background, point, line, area,
    // parallelogram).
    std::vector<std::vector<uint32_t>> roots;
    // Versions 14 to 18: the cell header positions of each level.
    std::vector<std::vector<uint32_t>> cells;
    // The house-number index, when the scene has one.
    HouseIndexLayout houses;
    uint32_t extraTables = 0;
    TypeIndexImage typeIndex;
    uint32_t typeTable = 0;
    uint32_t typeTrees = 0;
    // The header of the map's own search index.
    uint32_t searchIndex = 0;
};

struct OwnMapScene {
    HeaderScene header;
    bool routable = false;
    bool addressBlock = false;
    // The tables the directory holds, in the directory's order (only those whose condition
    // holds are written; their absence is what the reader must expect).
    std::vector<TableScene> tables;
    bool withNames = false;
    NameAreaScene names;
    std::vector<std::u16string> nameTexts;
    GraphScene primary;
    bool withSecondary = false;
    GraphScene secondaryGraph;
    uint8_t precision = 24;
    int32_t baseX = 0;
    int32_t baseY = 0;
    // Extra raw road-graph block values (file offset, u32) written last.
    std::vector<std::pair<uint32_t, uint32_t>> graphWords;
    std::vector<std::pair<uint32_t, uint8_t>> graphBytes;
    // Road geometry: the records, laid out leaf by leaf in a geometry tree of at most
    // leafSize records a leaf. Links named by records get their geometry offset and
    // direction from them.
    std::vector<GeometryRecordScene> records;
    uint32_t leafSize = 3;
    uint32_t childWidth = 12;
    // Largest point count written at 336; 0: the real one.
    uint32_t largestPoints = 0;
    std::vector<OutlineScene> outlines;
    uint32_t outlineCountWidth = 8;
    // The geometry tree's child numbers after layout, to damage it: {node, child slot, value}.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> treePatches;
    // Elevation indices per node are written when graph flag bit 2 is set.
    std::u16string title;
    std::u16string description;
    // Object levels: cells for versions 14 to 18, level trees for version 19.
    std::vector<ObjectLevelScene> objectLevels;
    // Records of a tree leaf (at most 127) and children of a tree node.
    uint32_t objectLeafSize = 4;
    uint32_t treeFanout = 4;
    // Address levels in the address block (needs addressBlock), and the "QTAI" house-number
    // index behind a 32-byte extra-table block, written after the objects.
    bool withAddressLevels = false;
    AddressLevelsScene addressLevels;
    bool withHouseIndex = false;
    HouseIndexScene houseIndex;
    // The type index behind the same extra-table block (its search index is the test's).
    bool withTypeIndex = false;
    std::vector<TypeIndexRecord> typeIndexRecords;
    TypeIndexOptions typeIndexOptions;
    // The map's own search index over these objects, with the type index over its records
    // (written instead of the test's records above).
    std::vector<SearchObjectScene> searchObjects;
};

// The width of the map's name references, the presence bit included.
uint32_t nameIdWidth(const OwnMapScene& scene);

// The codes of a coded table's symbols, as the reader builds them (canonical, equal
// lengths).
std::vector<Code> tableCodes(const std::vector<uint32_t>& symbols);

std::vector<uint8_t> buildOwnMap(const OwnMapScene& scene, ObjectLayout* layout = nullptr);

// The link geometry offsets and directions that buildOwnMap gives the primary graph.
GraphScene graphWithGeometry(const OwnMapScene& scene);

// The edge list of a graph as JSON: {"nodes": n, "edges": [[source, target, cost, index], ...]}.
std::string graphEdgesJson(const GraphScene& graph);

}
