#pragma once

#include "BitSink.h"
#include "MapWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The road network block of layered maps (records, tables, names, hubs, junctions and the
// "QTRF" header at its end) and traffic-jam streams, from scene descriptions.
namespace mapwriter {

struct LayerNodeScene {
    // Stored coordinates (relative to the minimum of the block) and height.
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    bool hub = false;
};

struct LayerElementScene {
    // The node whose element range holds the element (its start for a plain element).
    uint32_t owner = 0;
    bool compound = false;
    bool forward = true;
    bool backward = true;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t length = 0;
    // Plain: the attribute word; compound: the stored mask word.
    uint32_t attribute = 0;
    // Compound elements and the old format.
    uint32_t via = 0;
    uint32_t firstPartRef = 65535;
    uint32_t secondPartRef = 65535;
    uint32_t time = 0;
    uint32_t precision = 0;
    // Details: without them the element's offset is 0.
    bool hasDetails = false;
    // Geometry between the end nodes as stored deltas at the element's precision.
    std::vector<std::pair<int32_t, int32_t>> deltas;
    int32_t nameRef1 = -1;
    int32_t nameRef2 = -1;
    uint32_t flagA = 0;
    uint32_t flagB = 0;
    uint32_t valueB = 0;
    uint32_t pairA = 0;
    uint32_t pairB = 0;
    uint32_t valueD = 0;
    // Compound details from version 13.
    uint32_t speed = 0;
};

struct JunctionEntryScene {
    int32_t nameRef = 0;
    uint32_t kind = 0;
    uint32_t a = 0;
    uint32_t b = 0;
};
struct JunctionGroupScene {
    std::vector<int32_t> texts;
    std::vector<JunctionEntryScene> entries;
};
struct JunctionScene {
    uint32_t fromElement = 0;
    uint32_t fromBit = 0;
    uint32_t toElement = 0;
    uint32_t toBit = 0;
    bool hasPairs = false;
    uint32_t pairA = 0;
    uint32_t pairB = 0;
    std::vector<JunctionGroupScene> groups;
};

struct LayerParamsScene {
    uint32_t version = 20;
    uint32_t paramA = 10;
    uint32_t paramB = 9676800;
    uint32_t paramC = 100;
    std::vector<uint32_t> speeds;
    std::vector<uint32_t> numerators;
    std::vector<uint32_t> denominators;
};

struct LayerScene {
    uint32_t tag = 0x46525451;
    uint32_t version = 20;
    uint32_t minX = 0, minY = 0, minZ = 0;
    // Upper bounds; when left at 0 the largest stored value plus the minimum.
    uint32_t maxX = 0, maxY = 0, maxZ = 0;
    uint32_t coordinateBits = 24;
    uint32_t precisionBase = 10;
    uint32_t precisionBits = 4;
    uint32_t linkRefBits = 8;
    uint32_t lengthBits = 20;
    uint32_t longLengthBits = 22;
    uint32_t timeBits = 24;
    uint32_t geometryCountBits = 8;
    uint32_t detailsOffsetBits = 20;
    uint32_t hubCostBits = 16;
    uint32_t junctionOffsetBits = 16;
    std::vector<LayerNodeScene> nodes;
    std::vector<LayerElementScene> elements;
    // Node indices of the hubs, ascending; costs[profile][row][column].
    std::vector<uint32_t> hubs;
    std::vector<std::vector<std::vector<uint32_t>>> hubCosts;
    std::vector<std::pair<uint32_t, uint32_t>> profilePairs;
    // Names: the default language first, one group.
    NameAreaScene names;
    std::vector<JunctionScene> junctions;
    bool hasSingleTable = true;
    LayerParamsScene params;
    bool hasExtraWord = false;
    uint32_t extraWord = 0;
    // Version 19 on: an embedded block whose position the header names.
    std::vector<uint8_t> extraBlock;
    // Bytes before the block in the file.
    uint32_t leadingBytes = 64;
    // A road spatial index ("QTRT") over the plain elements' boxes in layer units, at the
    // header's spare position.
    bool withRoadIndex = false;
    // Header rows patched after the fact: the stored distance of a position row (by name:
    // "nodeRecords", "hubBlock", ...) or a width row.
    std::map<std::string, uint32_t> storedOverrides;
};

struct LayerFile {
    std::vector<uint8_t> bytes;
    // The header's file position.
    uint64_t headerPosition = 0;
    std::vector<Code> deltaXCodes;
    std::vector<Code> deltaYCodes;
};

LayerFile buildLayerFile(const LayerScene& scene);

// The points of an element in map units as the format places them: the start node, the
// geometry deltas from the start snapped to the element's precision, the end node.
std::vector<std::pair<int32_t, int32_t>> layerElementPolyline(const LayerScene& scene, uint32_t element);
// The road spatial index of the scene's plain elements (ids = element indices).
std::vector<uint8_t> layerRoadIndex(const LayerScene& scene);

// Traffic-jam streams.
struct TqrDetailedScene {
    uint32_t element = 0;
    bool forward = false;
    bool backward = false;
    uint32_t forwardDelay = 0;
    uint32_t backwardDelay = 0;
    std::vector<uint32_t> forwardParts;
    std::vector<uint32_t> backwardParts;
};
struct TqrScene {
    uint32_t indexBits = 16;
    uint32_t delayBits = 8;
    uint32_t partBits = 6;
    // Strictly increasing; entry 0 is stored as the delay field minus 1.
    std::vector<uint32_t> delays;
    // Element ids increase within a section.
    std::vector<TqrDetailedScene> detailed;
    std::vector<std::pair<uint32_t, uint32_t>> bothWays;
    std::vector<uint32_t> cleared;
};
std::vector<uint8_t> buildTqrStream(const TqrScene& scene);
// The layer parameter block: version, the three parameters and the speed, numerator and
// denominator lists, each with an 8-bit count.
void putLayerParams(BitSink& sink, const LayerParamsScene& params);
// The bit count and value of a coded value of the stream (symbol = bit count).
void putTqrValue(BitSink& sink, uint32_t value);
// The step tables of the stream: symbols 0 to 32 in six bits each.
void writeTqrTable(BitSink& sink);

// Equal-length canonical codes of the symbols, written as a stored table of form 2.
std::vector<Code> writeEqualCodes(BitSink& sink, const std::vector<uint32_t>& symbols);
void putCode(BitSink& sink, const std::vector<Code>& codes, uint32_t symbol);

}

namespace mapwriter {

// A grid of nodes with random plain elements (right, down and some diagonal neighbours),
// ordered by owner: random lengths, speeds, length factors and one-way rules; about 3 in
// 100 lack the routable bit (attr2 0x4000).
LayerScene randomLayerScene(uint32_t elementCount, uint32_t seed);

// The directed edges a route may take under the default profile, weighted by the
// travel time of the layer parameters' defaults: "source target weight" lines.
std::string routableEdgeList(const LayerScene& scene);

}

namespace mapwriter {

// A hand-drawn road network for the junction and guidance tests: nodes at stored
// coordinates (about 2.4 m a unit at the default widths) and plain roads between them,
// given in the order of their first node, so that road i is element i.
struct SketchRoad {
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t lineType = 1;
    bool forward = true;
    bool backward = true;
    // Index into the sketch's names; -1 for none.
    int32_t name = -1;
    uint32_t speedClass = 2;
    // Lanes driven from `from` to `to` and back; 0 for a road without lane data. The file
    // stores lane counts only beside junction information, so only in a sketch with lane
    // links.
    uint32_t lanes = 0;
    uint32_t lanesBack = 0;
};
// Which lanes of one road lead onto the next at the node between them (bit i for lane i,
// leftmost lane first), both roads driven from their first node.
struct SketchLaneLink {
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t entryLanes = 0;
    uint32_t targetLanes = 0;
};
struct RoadSketch {
    std::vector<std::pair<uint32_t, uint32_t>> nodes;
    std::vector<SketchRoad> roads;
    std::vector<std::u16string> names;
    std::vector<SketchLaneLink> laneLinks;

    // The road from one node to another; throws when there is none.
    uint32_t road(uint32_t from, uint32_t to) const;
};
LayerScene sketchedLayerScene(const RoadSketch& sketch);

// One road leaving the junction of a star sketch: its direction in degrees clockwise from
// straight on (north), its line type and one-way rule.
struct StarArm {
    float degrees = 0;
    uint32_t lineType = 1;
    // The arm may be driven away from the junction, towards it, or both.
    bool outward = true;
    bool inward = true;
    int32_t name = -1;
    // Length in stored units.
    uint32_t length = 200;
};
// Node 0 south of the junction (node 1), the approach 0 -> 1 of the given type, then arm i
// from node 1 to node 2 + i (road 1 + i).
RoadSketch starSketch(const std::vector<StarArm>& arms, uint32_t approachType = 1);

// A one-way ring (type 12) of exits + 1 nodes entered from the south at node 1, driven
// anticlockwise (bearings falling by 360 / (exits + 1) a node), with a two-way exit road
// (type 1) leaving each further ring node outwards; node 0 is the approach's far end.
RoadSketch roundaboutSketch(uint32_t exits);

}  // namespace mapwriter

namespace mapwriter {

// The routable edges of routableEdgeList as a JSON graph: {"edges": [{"from": s, "to": t,
// "weight": w}, ...]}.
std::string routableEdgeJson(const LayerScene& scene);

}  // namespace mapwriter

// Fixtures of layered routes and their guidance items.
namespace mapwriter {

// Two turns on a route from the south: at node 1 a turn of `first` degrees (clockwise
// positive) onto a road of apartMetres to node 2, there a further turn of `second` degrees
// onto a 200-unit road; each junction has a straight-on side road. The route is roads 0, 1
// and 3 driven forward.
RoadSketch turnPairSketch(float first, float second, float apartMetres);

}  // namespace mapwriter
