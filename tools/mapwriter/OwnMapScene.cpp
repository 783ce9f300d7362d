/*
 * Turns a scene held in memory into the bytes of one map file. buildOwnMap first plans the
 * geometry and the object levels, because the code tables in the directory must hold the symbols
 * those parts use. It then appends the parts one after another, noting their offsets in a header
 * copy and a graph block, and writes both over the space reserved at the front at the end. Primary
 * links learn their geometry offsets from the planned record layout. Global link indexes count
 * links in node order, and geometry records and the JSON edge list use that numbering too.
 */
#include "OwnMapScene.h"

#include "ObjectLevels.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <map>
#include <sstream>
#include <stdexcept>

namespace mapwriter {

namespace {

// Bits needed to store an index into a table of count entries: 5 entries give indexes 0 to 4 and
// so 3 bits. With one entry or none the index takes no bits, as there is nothing to choose.
uint32_t tableIndexWidth(size_t count)
{
    return count > 1 ? bitLength(count - 1) : 0;
}

// Writes v with its low byte first and lengthens the buffer with zeros when the word does not fit
// yet.
void setU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    if (out.size() < at + 4)
        out.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Links store the position of their attribute word in graph.attributes, not the word itself. The
// first match counts; a word missing from the dictionary stops the build, as it could not be
// written.
uint32_t attributeIndex(const GraphScene& graph, uint32_t word)
{
    for (size_t i = 0; i < graph.attributes.size(); ++i)
        if (graph.attributes[i] == word)
            return uint32_t(i);
    throw std::invalid_argument("attribute word not in the dictionary");
}

// Runs of neighbours with equal link counts, or the override.
std::vector<std::pair<uint32_t, uint32_t>> runsOf(const GraphScene& graph)
{
    if (!graph.runsOverride.empty())
        return graph.runsOverride;
    // Link counts 2, 2, 3, 2 give the runs (2,2), (3,1), (2,1). The nodes are not sorted to get
    // fewer runs, since their order gives them the numbers that link targets use.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (const GraphNodeScene& node : graph.nodes) {
        const uint32_t k = uint32_t(node.links.size());
        if (runs.empty() || runs.back().first != k)
            runs.emplace_back(k, 0);
        ++runs.back().second;
    }
    return runs;
}

// The number of runs comes first, then a value and its repeat count for each run, in 32-bit words.
void writeRunTable(BitSink& sink, const std::vector<std::pair<uint32_t, uint32_t>>& runs)
{
    sink.put(runs.size(), 32);
    for (const auto& [k, m] : runs) {
        sink.put(k, 32);
        sink.put(m, 32);
    }
}

// Fills with zeros up to the next multiple of n, and adds nothing when the size is one already. n
// must not be 0.
void padTo(std::vector<uint8_t>& file, size_t n)
{
    while (file.size() % n)
        file.push_back(0);
}

void appendBytes(std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes)
{
    file.insert(file.end(), bytes.begin(), bytes.end());
}

// Decides whether a table has a place in the directory. Tables 12 to 15 follow the address block,
// 16 follows header flag bit 18, and 18 to 29 need a routable scene; of these, 26 also needs graph
// flag 4 and 27 to 29 need graph flag 8. Other numbers count as present.
bool tablePresent(const OwnMapScene& scene, uint32_t t)
{
    const uint8_t graphFlags = scene.primary.graphFlags;
    if (t >= 12 && t <= 15)
        return scene.addressBlock;
    if (t == 16)
        return (scene.header.flags & (1u << 18)) != 0;
    if (t >= 18 && t <= 29)
        return scene.routable && (t != 26 || (graphFlags & 4)) && (t < 27 || (graphFlags & 8));
    return true;
}

// Gives the first table with this number, or null when the scene has none. The pointer leads into
// scene.tables and holds as long as that vector is unchanged.
const TableScene* findTable(const OwnMapScene& scene, uint32_t t)
{
    for (const TableScene& table : scene.tables)
        if (table.number == t)
            return &table;
    return nullptr;
}

}

// Global number of link j of a node: the links of the nodes before it, plus j. With 2 links at
// node 0 and 3 at node 1, link 1 of node 2 has index 6. planGeometry lists links in the same
// order, so the two must change together.
uint32_t linkIndexOf(const GraphScene& graph, uint32_t node, uint32_t j)
{
    uint32_t index = 0;
    for (uint32_t i = 0; i < node; ++i)
        index += uint32_t(graph.nodes[i].links.size());
    return index + j;
}

// The run table in front gives the link counts, so the nodes follow as one bit stream without
// counts of their own. Field widths come from the graph, and the values must fit them. For a
// primary graph the link's geometry and direction are written as they stand, so buildOwnMap passes
// the graph that planGeometry has filled in.
std::vector<uint8_t> buildNodeTable(const GraphScene& graph)
{
    BitSink sink;
    writeRunTable(sink, runsOf(graph));
    const uint32_t attributeWidth = tableIndexWidth(graph.attributes.size());
    for (const GraphNodeScene& node : graph.nodes) {
        if (!graph.secondary) {
            if (graph.graphFlags & 1)
                sink.put(node.border, 1);
            if (graph.graphFlags & 2)
                sink.put(node.transitionSet, graph.idWidth);
            sink.put(node.x, graph.xWidth);
            sink.put(node.y, graph.yWidth);
        } else {
            // Secondary nodes carry the border bit unconditionally, whereas primary nodes carry it
            // only under graph flag 1.
            sink.put(node.border, 1);
            if (graph.secondaryFlags & 1)
                sink.put(node.transitionSet, graph.idWidth);
            sink.put(node.x, graph.xWidth);
            sink.put(node.y, graph.yWidth);
            // Below version 16 a secondary node has one more field before its links, written here
            // as zero; its width must still be kept or the links after it would shift.
            if (graph.version < 16)
                sink.put(0, graph.skipWidth);
        }
        for (const GraphLinkScene& link : node.links) {
            sink.put(link.target, graph.idWidth);
            if (!graph.secondary) {
                sink.put(link.direction, 1);
                sink.put(link.geometry, graph.geometryWidth);
                sink.put(attributeIndex(graph, link.attributes), attributeWidth);
                sink.put(link.length, graph.lengthWidth);
            } else {
                sink.put(attributeIndex(graph, link.attributes), attributeWidth);
                sink.put(link.length, graph.lengthWidth);
                sink.put(link.time, graph.timeWidth);
            }
            // From version 16 on a link ends with one more bit, in primary and secondary graphs
            // alike.
            if (graph.version >= 16)
                sink.put(link.connection, 1);
        }
    }
    return sink.bytes();
}

// Writes the turn sets as runs of equal set sizes followed by the pairs themselves, in the order
// of graph.turnSets, since nodes refer to a set by number. The runs here come from the sets alone;
// runsOverride does not affect them.
std::vector<uint8_t> buildTurnTable(const GraphScene& graph)
{
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (const auto& set : graph.turnSets) {
        const uint32_t e = uint32_t(set.size());
        if (runs.empty() || runs.back().first != e)
            runs.emplace_back(e, 0);
        ++runs.back().second;
    }
    BitSink sink;
    writeRunTable(sink, runs);
    for (const auto& set : graph.turnSets)
        for (const auto& [in, out] : set) {
            sink.put(in, graph.turnWidth);
            sink.put(out, graph.turnWidth);
        }
    return sink.bytes();
}

// Cost of a primary link from its length and two 3-bit fields of its attributes: bits 3 to 5 pick
// the factor n/d, bits 0 to 2 the divisor v. Length 100 with attributes 10 picks factor 224/10 and
// divisor 400: 100 * 224 / 10 = 2240, times 36 is 80640, divided by 400 gives 201.
uint32_t primaryCost(uint32_t length, uint32_t attributes)
{
    static const int64_t v[8] = {50, 200, 400, 600, 800, 900, 1100, 1400};
    static const int64_t n[8] = {32, 224, 192, 16, 128, 112, 96, 16};
    static const int64_t d[8] = {1, 10, 10, 1, 10, 10, 10, 2};
    const uint32_t c = (attributes >> 3) & 7;
    const uint32_t s = attributes & 7;
    // Both divisions cut off the fraction, so their order matters: length 1 with factor 224/10 and
    // divisor 50 gives 22 * 36 / 50 = 15, while a single division at the end would give 16. The
    // 64-bit product cannot overflow for a 32-bit length.
    const int64_t cost = (int64_t(length) * n[c] / d[c]) * 36 / v[s];
    // A link too short to cost anything still costs 1, and the result is kept to 31 bits.
    return cost == 0 ? 1 : uint32_t(cost & 0x7FFFFFFF);
}

// Gives the distinct symbols codes of one equal length: 5 symbols take 3 bits, a single symbol
// takes 1. Duplicates and input order make no difference, because the set sorts and merges them.
std::vector<Code> tableCodes(const std::vector<uint32_t>& symbols)
{
    std::set<uint32_t> sorted(symbols.begin(), symbols.end());
    const uint32_t length = std::max(1u, bitLength(sorted.size() - 1));
    std::vector<std::pair<uint32_t, uint32_t>> lengths;
    for (uint32_t s : sorted)
        lengths.emplace_back(s, length);
    return canonicalCodes(lengths);
}

namespace {

// Writes the code lengths for a symbol list. The lengths are worked out exactly as in tableCodes,
// which supplies the codes for the geometry records; a change to one without the other would make
// the records unreadable with the written table.
void writeCodedTable(BitSink& sink, const std::vector<uint32_t>& symbols)
{
    std::set<uint32_t> sorted(symbols.begin(), symbols.end());
    const uint32_t length = std::max(1u, bitLength(sorted.size() - 1));
    std::vector<std::pair<uint32_t, uint32_t>> lengths;
    for (uint32_t s : sorted)
        lengths.emplace_back(s, length);
    writeCanonical(sink, lengths);
}

}


namespace {

// The encoded geometry records and the tree over them, with the numbers the graph block needs to
// describe both.
struct GeometryLayout {
    std::vector<uint8_t> records;
    // Byte offset of each record within records, indexed by the record's place in the scene,
    // because the bytes themselves lie in tree order.
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> tree;
    uint32_t treeNodes = 0;
    // Size of the records without the eight zero bytes that follow them.
    uint32_t end = 0;
    // The smallest coordinate step between neighbouring points, or 0 if no step is negative. Steps
    // are stored less this bias, so that they are not negative.
    int32_t biasX = 0;
    int32_t biasY = 0;
    uint32_t largest = 0;
};

struct TreeBox {
    int64_t minX, minY, maxX, maxY;
};

// Without points the box stays inverted, its minimum above its maximum, which leaves a union with
// other boxes unchanged.
TreeBox recordBox(const GeometryRecordScene& r)
{
    TreeBox b{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const auto& [x, y] : r.points) {
        b.minX = std::min(b.minX, x);
        b.minY = std::min(b.minY, y);
        b.maxX = std::max(b.maxX, x);
        b.maxY = std::max(b.maxY, y);
    }
    return b;
}

// A leaf fills records and an inner node fills children. Child numbers start at 1, so 0 means an
// empty slot.
struct TreeNodeScene {
    TreeBox box;
    std::vector<uint32_t> records;
    uint32_t children[4] = {};
};

// Splits records into a tree numbered in preorder (node 1 first); leaves hold records. Levels
// split across x and y in turn, so that a node's box is a cell of the map rather than a strip
// as tall as the whole map.
uint32_t buildTree(const OwnMapScene& scene, std::vector<uint32_t> records, std::vector<TreeNodeScene>& nodes,
    uint32_t depth = 0)
{
    const uint32_t number = uint32_t(nodes.size()) + 1;
    // The node is added before its children, which makes the numbering preorder and the root
    // number 1. The recursion may move the vector's storage, so the node is reached by index from
    // here on and not by a kept reference.
    nodes.emplace_back();
    TreeBox box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (uint32_t r : records) {
        const TreeBox b = recordBox(scene.records[r]);
        box = {std::min(box.minX, b.minX), std::min(box.minY, b.minY), std::max(box.maxX, b.maxX),
            std::max(box.maxY, b.maxY)};
    }
    nodes[number - 1].box = box;
    // leafSize must be at least 1, or a single record would be split without end.
    if (records.size() <= scene.leafSize) {
        nodes[number - 1].records = records;
        return number;
    }
    // Records are ordered by the middle of their boxes; the sum of minimum and maximum is twice
    // the middle and compares the same without a division.
    std::sort(records.begin(), records.end(), [&](uint32_t a, uint32_t b) {
        const TreeBox ba = recordBox(scene.records[a]);
        const TreeBox bb = recordBox(scene.records[b]);
        if (depth % 2 == 0)
            return ba.minX + ba.maxX < bb.minX + bb.maxX;
        return ba.minY + ba.maxY < bb.minY + bb.maxY;
    });
    // Rounded up, so that four parts hold everything: 10 records split into 3, 3, 3 and 1. Five
    // records split into 2, 2 and 1, and the fourth child stays 0.
    const size_t quarter = (records.size() + 3) / 4;
    for (uint32_t c = 0; c < 4; ++c) {
        const size_t from = c * quarter;
        if (from >= records.size())
            break;
        const size_t to = std::min(records.size(), from + quarter);
        const uint32_t child = buildTree(scene, std::vector<uint32_t>(records.begin() + from, records.begin() + to),
            nodes, depth + 1);
        nodes[number - 1].children[c] = child;
    }
    return number;
}

// Encodes the records leaf by leaf in tree order, then the tree nodes, which need the byte offsets
// found on the way. The code lists must cover every symbol of the records, and the biases must be
// the ones those symbols were made with.
GeometryLayout layoutGeometry(const OwnMapScene& scene, const std::vector<Code>& c19, const std::vector<Code>& c20,
    const std::vector<Code>& c21, const std::vector<Code>& c22, const std::vector<Code>& c24, int32_t biasX,
    int32_t biasY, uint32_t idWidth)
{
    GeometryLayout out;
    out.biasX = biasX;
    out.biasY = biasY;
    out.offsets.assign(scene.records.size(), 0);
    if (scene.records.empty())
        return out;
    std::vector<TreeNodeScene> nodes;
    std::vector<uint32_t> all(scene.records.size());
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    buildTree(scene, all, nodes);
    // The codes by symbol, table by table.
    std::map<const std::vector<Code>*, std::unordered_map<uint32_t, Code>> bySymbol;
    // Looks up a symbol's code through a map built on the first use of each code list. The map is
    // keyed by the list's address, so the lists must stay in place during the layout.
    auto put = [&bySymbol](BitSink& sink, const std::vector<Code>& codes, uint32_t symbol) {
        auto& table = bySymbol[&codes];
        if (table.empty())
            for (const Code& c : codes)
                table.emplace(c.symbol, c);
        auto it = table.find(symbol);
        if (it == table.end())
            throw std::invalid_argument("symbol without a code");
        sink.put(it->second.code, it->second.length);
    };
    const mapwriter::GraphScene& g = scene.primary;
    std::vector<uint32_t> firsts(nodes.size());
    std::vector<uint8_t>& bytes = out.records;
    for (uint32_t n = 0; n < nodes.size(); ++n) {
        // An inner node holds no records itself, so its value is the offset at which the next leaf
        // in preorder begins.
        firsts[n] = uint32_t(bytes.size());
        for (uint32_t r : nodes[n].records) {
            const GeometryRecordScene& rec = scene.records[r];
            out.offsets[r] = uint32_t(bytes.size());
            // A fresh sink for each record makes it start on a whole byte, which the byte offsets
            // rely on.
            BitSink sink;
            // One bit tells whether a name follows. The reference then takes the remaining idWidth
            // - 1 bits, as nameIdWidth counts this flag bit in its result.
            if (rec.nameRef < 0) {
                sink.put(0, 1);
            } else {
                sink.put(1, 1);
                sink.put(uint32_t(rec.nameRef), idWidth - 1);
            }
            put(sink, c24, rec.extra);
            // Type and road class share one symbol, with the class from bit 12 up: type 5 with
            // class 2 is 8197. planGeometry must build the same value, or the lookup throws.
            put(sink, c19, rec.type | rec.roadClass << 12);
            sink.put(rec.oneWay, 1);
            sink.put(rec.forwardLink, g.turnWidth);
            if (!rec.oneWay)
                sink.put(rec.backwardLink, g.turnWidth);
            put(sink, c20, uint32_t(rec.points.size()));
            // Starts at 1 because the first point itself is not written; a record holds the steps
            // from it.
            for (size_t i = 1; i < rec.points.size(); ++i) {
                // With a bias of -5 a step of -5 is stored as 0 and a step of 3 as 8.
                put(sink, c21, uint32_t(rec.points[i].first - rec.points[i - 1].first - biasX));
                put(sink, c22, uint32_t(rec.points[i].second - rec.points[i - 1].second - biasY));
            }
            const std::vector<uint8_t> b = sink.bytes();
            bytes.insert(bytes.end(), b.begin(), b.end());
            out.largest = std::max<uint32_t>(out.largest, uint32_t(rec.points.size()));
        }
    }
    out.end = uint32_t(bytes.size());
    bytes.resize(bytes.size() + 8, 0);
    BitSink tree;
    for (uint32_t n = 0; n < nodes.size(); ++n) {
        const TreeBox& b = nodes[n].box;
        // Box corners are stored relative to the scene's base, so no point may lie west or south
        // of it, and the differences must fit the graph's coordinate widths.
        tree.put(uint64_t(b.minX - scene.baseX), g.xWidth);
        tree.put(uint64_t(b.minY - scene.baseY), g.yWidth);
        tree.put(uint64_t(b.maxX - scene.baseX), g.xWidth);
        tree.put(uint64_t(b.maxY - scene.baseY), g.yWidth);
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t child = nodes[n].children[c];
            // A scene can replace single child numbers. Nodes count from 1 and slots from 0 here,
            // and of several patches for one slot the last wins.
            for (const auto& [node, slot, value] : scene.treePatches)
                if (node == n + 1 && slot == c)
                    child = value;
            tree.put(child, scene.childWidth);
        }
        tree.put(firsts[n], g.geometryWidth);
    }
    out.tree = tree.bytes();
    out.treeNodes = uint32_t(nodes.size());
    return out;
}

}

namespace {

// Holds a copy of the primary graph with geometry offsets filled in, the encoded layout, and the
// symbols of the geometry tables indexed by table number.
struct GeometryPlan {
    GraphScene graph;
    GeometryLayout layout;
    std::vector<uint32_t> symbols[30];
};

// Works in three passes: find the biases, collect the symbols that result from them, then encode
// and hand the offsets back to the links. Without records the graph is returned as the scene has
// it and the symbol lists stay empty.
GeometryPlan planGeometry(const OwnMapScene& scene)
{
    GeometryPlan plan;
    plan.graph = scene.primary;
    if (scene.records.empty())
        return plan;
    int64_t biasX = 0;
    int64_t biasY = 0;
    for (const GeometryRecordScene& r : scene.records)
        for (size_t i = 1; i < r.points.size(); ++i) {
            biasX = std::min(biasX, r.points[i].first - r.points[i - 1].first);
            biasY = std::min(biasY, r.points[i].second - r.points[i - 1].second);
        }
    // These sets must receive exactly the values that layoutGeometry encodes, since it throws for
    // a symbol without a code.
    std::set<uint32_t> sets[30];
    for (const GeometryRecordScene& r : scene.records) {
        sets[19].insert(r.type | r.roadClass << 12);
        sets[20].insert(uint32_t(r.points.size()));
        sets[24].insert(r.extra);
        for (size_t i = 1; i < r.points.size(); ++i) {
            sets[21].insert(uint32_t(r.points[i].first - r.points[i - 1].first - biasX));
            sets[22].insert(uint32_t(r.points[i].second - r.points[i - 1].second - biasY));
        }
    }
    for (uint32_t t : {19u, 20u, 21u, 22u, 24u})
        plan.symbols[t].assign(sets[t].begin(), sets[t].end());
    plan.layout = layoutGeometry(scene, tableCodes(plan.symbols[19]), tableCodes(plan.symbols[20]),
        tableCodes(plan.symbols[21]), tableCodes(plan.symbols[22]), tableCodes(plan.symbols[24]), int32_t(biasX),
        int32_t(biasY), nameIdWidth(scene));
    // The links by global index, listed once (large networks name many).
    std::vector<GraphLinkScene*> byIndex;
    for (GraphNodeScene& node : plan.graph.nodes)
        for (GraphLinkScene& link : node.links)
            byIndex.push_back(&link);
    auto linkAt = [&byIndex](uint32_t index) -> GraphLinkScene* {
        return index < byIndex.size() ? byIndex[index] : nullptr;
    };
    // Both directions of a road share one record: the forward link gets direction 1, the backward
    // link 0. A link index beyond the graph is passed over, and if two records name the same link
    // the later one stays.
    for (size_t r = 0; r < scene.records.size(); ++r) {
        const GeometryRecordScene& rec = scene.records[r];
        if (GraphLinkScene* link = linkAt(rec.forwardLink)) {
            link->geometry = plan.layout.offsets[r];
            link->direction = 1;
        }
        if (!rec.oneWay)
            if (GraphLinkScene* link = linkAt(rec.backwardLink)) {
                link->geometry = plan.layout.offsets[r];
                link->direction = 0;
            }
    }
    return plan;
}

}

// Runs the same planning as buildOwnMap, so the link offsets and directions equal those in the
// written file.
GraphScene graphWithGeometry(const OwnMapScene& scene)
{
    return planGeometry(scene).graph;
}

// Appends the parts in file order. Offsets are kept rather than pointers or iterators, because the
// file vector moves as it grows. If layout is not null, it receives where the object levels and
// indexes were placed.
std::vector<uint8_t> buildOwnMap(const OwnMapScene& scene, ObjectLayout* layout)
{
    HeaderScene header = scene.header;
    if (scene.routable)
        header.flags |= 1u << 21;
    header.tableForm = 2;
    // Room for the header at 0 to 319 and the 176-byte graph block at 320 to 495. Both are filled
    // in last, once the offsets are known.
    std::vector<uint8_t> file(496, 0);
    std::vector<uint8_t> graph(176, 0);
    // Takes positions as file offsets, so 332 lands at byte 12 of the graph block.
    auto graphWord = [&graph](uint32_t at, uint32_t v) { setU32(graph, at - 320, v); };

    const GeometryPlan plan = planGeometry(scene);
    const ObjectPlan objects = planObjects(scene);
    std::vector<Code> nameCodeList;
    if (scene.withNames) {
        nameCodeList = nameCodes(scene.nameTexts);
        padTo(file, 4);
        header.namesOffset = uint32_t(file.size());
        NameArea area = buildNameArea(scene.names, header.namesOffset, nameCodeList, nameCodeList);
        header.namesSize = area.defaultSize;
        header.languageWord = scene.names.languages.at(0).language;
        appendBytes(file, area.bytes);
    }
    // Stores the text as 16-bit units, low byte first, ended by a zero unit, on an even offset,
    // and returns that offset.
    auto appendText = [&file](const std::u16string& text) {
        padTo(file, 2);
        const uint32_t at = uint32_t(file.size());
        for (char16_t c : text) {
            file.push_back(uint8_t(c));
            file.push_back(uint8_t(c >> 8));
        }
        file.push_back(0);
        file.push_back(0);
        return at;
    };
    if (!scene.title.empty())
        header.titleOffset = appendText(scene.title);
    if (!scene.description.empty())
        header.descriptionOffset = appendText(scene.description);
    if (scene.addressBlock) {
        padTo(file, 4);
        header.addressDirectoryOffset = uint32_t(file.size());
        // The directory's 64 bytes are reserved first and filled after the levels behind it are
        // written, when their places are known.
        file.resize(file.size() + 64, 0);
        if (scene.withAddressLevels) {
            const std::vector<uint8_t> block = appendAddressLevels(file, scene.addressLevels, nameIdWidth(scene));
            std::copy(block.begin(), block.end(), file.begin() + header.addressDirectoryOffset);
        }
    }

    // The table directory.
    padTo(file, 4);
    header.tableDirectoryOffset = uint32_t(file.size());
    {
        // Header flag bit 24 selects the short order, which leaves tables 12 to 15 out even if the
        // scene has an address block.
        const bool shortOrder = (header.flags & (1u << 24)) != 0;
        const std::vector<uint32_t> full = {1, 3, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 24, 26,
            27, 28, 29, 23};
        BitSink sink;
        for (uint32_t t : full) {
            if (shortOrder && t >= 12 && t <= 15)
                continue;
            if (!tablePresent(scene, t))
                continue;
            const TableScene* table = findTable(scene, t);
            // Later sources replace earlier ones: the scene's own table, then the geometry plan,
            // the object plan and, for tables 1 and 3, the name codes. A table with no source gets
            // two filler symbols, for table 5 these are 5 and 105.
            std::vector<uint32_t> symbols = table ? table->symbols : std::vector<uint32_t>{t, t + 100};
            if (!plan.symbols[t].empty())
                symbols = plan.symbols[t];
            if (!objects.symbols[t].empty())
                symbols = objects.symbols[t];
            if (scene.withNames && (t == 1 || t == 3)) {
                symbols.clear();
                for (const Code& c : nameCodeList)
                    symbols.push_back(c.symbol);
            }
            if (t == 18 || t == 23 || (t >= 26 && t <= 29)) {
                std::vector<uint32_t> values = table ? table->values : std::vector<uint32_t>{};
                // Without values of its own, table 18 takes the primary attribute dictionary and
                // table 23 the secondary one. Links store positions in those lists, so values
                // given by the scene must keep the same order.
                if (t == 18 && values.empty())
                    values = scene.primary.attributes;
                if (t == 23 && values.empty())
                    values = scene.secondaryGraph.attributes;
                writeDictionary(sink, values, false, 32);
            } else if (t >= 12 && t <= 15) {
                writeMarker(sink, 2, false);
                writeCodedTable(sink, symbols);
            } else {
                writeCodedTable(sink, symbols);
            }
            sink.align(8);
        }
        appendBytes(file, sink.bytes());
    }

    if (scene.routable) {
        const GraphScene& p = plan.graph;
        padTo(file, 4);
        graphWord(332, uint32_t(file.size()));
        appendBytes(file, buildNodeTable(p));
        padTo(file, 4);
        graphWord(356, uint32_t(file.size()));
        appendBytes(file, buildTurnTable(p));
        // The largest link and turn counts are measured from the nodes and sets, independently of
        // an override of the run table.
        uint32_t maxLinks = 0;
        for (const GraphNodeScene& node : p.nodes)
            maxLinks = std::max<uint32_t>(maxLinks, uint32_t(node.links.size()));
        uint32_t maxTurns = 0;
        for (const auto& set : p.turnSets)
            maxTurns = std::max<uint32_t>(maxTurns, uint32_t(set.size()));
        graphWord(320, uint32_t(p.nodes.size()));
        graphWord(324, uint32_t(p.nodes.size()) * 3);
        graphWord(328, maxLinks);
        graphWord(352, maxTurns);
        graphWord(372, uint32_t(scene.baseX));
        graphWord(376, uint32_t(scene.baseY));
        graph[480 - 320] = scene.precision;
        graph[481 - 320] = p.graphFlags;
        graph[482 - 320] = uint8_t(p.idWidth);
        graph[483 - 320] = uint8_t(p.turnWidth);
        graph[484 - 320] = uint8_t(p.xWidth);
        graph[485 - 320] = uint8_t(p.yWidth);
        graph[486 - 320] = uint8_t(p.geometryWidth);
        graph[487 - 320] = uint8_t(p.lengthWidth);
        // The same flag admits table 26 to the directory. Nodes store an index into that table's
        // values, so the width follows from their count and is 0 for fewer than two.
        if (p.graphFlags & 4) {
            padTo(file, 4);
            graphWord(388, uint32_t(file.size()));
            const TableScene* t26 = findTable(scene, 26);
            const uint32_t w = tableIndexWidth(t26 ? t26->values.size() : 0);
            BitSink sink;
            for (const GraphNodeScene& node : p.nodes)
                sink.put(node.elevation, w);
            appendBytes(file, sink.bytes());
        }
        // The secondary node and turn tables come before their 48-byte description, because it
        // contains their offsets; the graph block then points to the description alone.
        if (scene.withSecondary) {
            const GraphScene& s = scene.secondaryGraph;
            padTo(file, 4);
            const uint32_t nodes = uint32_t(file.size());
            appendBytes(file, buildNodeTable(s));
            padTo(file, 4);
            const uint32_t turns = uint32_t(file.size());
            appendBytes(file, buildTurnTable(s));
            padTo(file, 4);
            graphWord(392, uint32_t(file.size()));
            std::vector<uint8_t> h(48, 0);
            uint32_t sMaxLinks = 0;
            for (const GraphNodeScene& node : s.nodes)
                sMaxLinks = std::max<uint32_t>(sMaxLinks, uint32_t(node.links.size()));
            uint32_t sMaxTurns = 0;
            for (const auto& set : s.turnSets)
                sMaxTurns = std::max<uint32_t>(sMaxTurns, uint32_t(set.size()));
            setU32(h, 0, uint32_t(s.nodes.size()));
            setU32(h, 4, uint32_t(s.nodes.size()) * 5);
            setU32(h, 8, sMaxLinks);
            setU32(h, 12, nodes);
            setU32(h, 16, sMaxTurns);
            setU32(h, 20, turns);
            setU32(h, 24, uint32_t(scene.baseX));
            setU32(h, 28, uint32_t(scene.baseY));
            h[32] = s.secondaryFlags;
            h[33] = uint8_t(s.idWidth);
            h[34] = uint8_t(s.skipWidth);
            h[35] = uint8_t(s.turnWidth);
            h[36] = uint8_t(s.xWidth);
            h[37] = uint8_t(s.yWidth);
            h[38] = uint8_t(s.lengthWidth);
            h[39] = uint8_t(s.timeWidth);
            appendBytes(file, h);
        }
    }
    if (scene.routable && !scene.records.empty()) {
        padTo(file, 4);
        graphWord(348, uint32_t(file.size()));
        graphWord(344, plan.layout.end);
        // A nonzero largestPoints in the scene takes the place of the measured count.
        graphWord(336, scene.largestPoints ? scene.largestPoints : plan.layout.largest);
        graphWord(380, uint32_t(plan.layout.biasX));
        graphWord(384, uint32_t(plan.layout.biasY));
        appendBytes(file, plan.layout.records);
        padTo(file, 4);
        graphWord(368, uint32_t(file.size()));
        graphWord(360, plan.layout.treeNodes);
        // The number of the root node, which buildTree numbers 1.
        graphWord(364, 1);
        graph[488 - 320] = uint8_t(scene.childWidth);
        appendBytes(file, plan.layout.tree);
    }
    if (scene.routable && !scene.outlines.empty()) {
        padTo(file, 4);
        graphWord(400, uint32_t(file.size()));
        graphWord(396, uint32_t(scene.outlines.size()));
        graph[489 - 320] = uint8_t(scene.outlineCountWidth);
        BitSink sink;
        // Outlines follow one another in a single bit stream without alignment, so the point count
        // in front of each is the only way to find the next.
        for (const OutlineScene& outline : scene.outlines) {
            sink.put(outline.points.size(), scene.outlineCountWidth);
            for (const auto& [x, y] : outline.points) {
                sink.put(x, plan.graph.xWidth);
                sink.put(y, plan.graph.yWidth);
            }
        }
        appendBytes(file, sink.bytes());
    }
    padTo(file, 4);
    ObjectLayout ownLayout;
    ObjectLayout* placed = layout ? layout : &ownLayout;
    // Must run before the house and search indexes, which take the object positions from placed.
    appendObjectLevels(file, scene, objects, nameIdWidth(scene), header, placed);
    const bool withSearchIndex = !scene.searchObjects.empty();
    if (scene.withHouseIndex || scene.withTypeIndex || withSearchIndex) {
        padTo(file, 4);
        const uint32_t extra = uint32_t(file.size());
        // A block of 32 bytes whose words hold distances from its own start: with the block at
        // 1000, a part at 1040 is entered as 40. Words that are not set stay zero.
        header.extraTablesOffset = extra;
        file.resize(file.size() + 32, 0);
        placed->extraTables = extra;
        if (scene.withHouseIndex) {
            placed->houses = appendHouseIndex(file, scene.houseIndex, nameIdWidth(scene), placed->positions);
            setU32(file, extra + 16, placed->houses.block - extra);
            // A count word set in the scene's header is kept; zero counts as not set.
            if (header.pointCountWord == 0)
                header.pointCountWord = scene.houseIndex.pointCountBits;
        }
        // With search objects the type index is built from the search index's records, and the
        // scene's own typeIndexRecords are not used.
        if (withSearchIndex) {
            const MapSearchIndex index = buildMapSearchIndex(scene, placed->positions, header.auxiliaryWord);
            padTo(file, 4);
            const uint32_t at = uint32_t(file.size());
            appendBytes(file, index.bytes);
            placed->searchIndex = at + index.header;
            setU32(file, extra + 0, at + index.header - extra);
            setU32(file, extra + 4, at + index.typePart - extra);
            placed->typeIndex = buildTypeIndex(index.records, scene.typeIndexOptions);
            padTo(file, 16);
            placed->typeTable = uint32_t(file.size());
            appendBytes(file, placed->typeIndex.typeTable);
            padTo(file, 16);
            placed->typeTrees = uint32_t(file.size());
            appendBytes(file, placed->typeIndex.trees);
            file.resize(file.size() + 8, 0);
            setU32(file, extra + 8, placed->typeTrees - extra);
            setU32(file, extra + 12, placed->typeTable - extra);
        } else if (scene.withTypeIndex) {
            placed->typeIndex = buildTypeIndex(scene.typeIndexRecords, scene.typeIndexOptions);
            padTo(file, 16);
            placed->typeTable = uint32_t(file.size());
            appendBytes(file, placed->typeIndex.typeTable);
            padTo(file, 16);
            placed->typeTrees = uint32_t(file.size());
            appendBytes(file, placed->typeIndex.trees);
            file.resize(file.size() + 8, 0);
            // The search index is the test's own; its word points at zeros (no magic).
            setU32(file, extra + 0, 24);
            setU32(file, extra + 4, 1);
            setU32(file, extra + 8, placed->typeTrees - extra);
            setU32(file, extra + 12, placed->typeTable - extra);
        }
    }
    // Applied after the computed values, so a scene can override any word or byte of the graph
    // block. Positions are file offsets from 320 on.
    for (const auto& [at, v] : scene.graphWords)
        graphWord(at, v);
    for (const auto& [at, v] : scene.graphBytes)
        graph[at - 320] = v;

    // Built only now, because the steps above kept adding offsets and sizes to the header.
    std::vector<uint8_t> top = buildHeader(header);
    std::copy(top.begin(), top.end(), file.begin());
    std::copy(graph.begin(), graph.end(), file.begin() + 320);
    file.resize(file.size() + 8, 0);
    // The size entered at byte 8 includes the eight zero bytes just added. The bias shifts it on
    // purpose, and the sum is formed in 64 bits so that a negative bias works.
    setU32(file, 8, uint32_t(int64_t(file.size()) + header.fileSizeBias));
    return file;
}

// Lists the links as [from, to, cost, global link index] in node order, so the last number rises
// by one from edge to edge.
std::string graphEdgesJson(const GraphScene& graph)
{
    std::ostringstream out;
    out << "{\"nodes\": " << graph.nodes.size() << ", \"edges\": [";
    bool first = true;
    for (uint32_t i = 0; i < graph.nodes.size(); ++i) {
        for (uint32_t j = 0; j < graph.nodes[i].links.size(); ++j) {
            const GraphLinkScene& link = graph.nodes[i].links[j];
            // Secondary links cost 16 times their stored time, so a time of 3 costs 48. As with
            // primaryCost, zero becomes 1 and the result is kept to 31 bits.
            const uint32_t cost = graph.secondary
                ? (link.time * 16 == 0 ? 1 : (link.time * 16) & 0x7FFFFFFF)
                : primaryCost(link.length, link.attributes);
            out << (first ? "" : ", ") << "[" << i << ", " << link.target << ", " << cost << ", "
                << linkIndexOf(graph, i, j) << "]";
            first = false;
        }
    }
    out << "]}";
    return out.str();
}

// Width of a name reference including its leading flag bit: 1000 names need 10 bits for 0 to 999
// and so give 11. Without names just the flag bit is left. The count is taken from the first
// language, so references must be numbered by that language's names.
uint32_t nameIdWidth(const OwnMapScene& scene)
{
    if (!scene.withNames)
        return 1;
    uint32_t count = 0;
    for (const NameGroupScene& group : scene.names.languages.at(0).groups)
        for (const NameRunScene& run : group.runs)
            count += uint32_t(run.names.size());
    return count == 0 ? 1 : bitLength(count - 1) + 1;
}

}
