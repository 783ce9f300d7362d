/*
 * Packs a road graph into one bit stream, entirely in the constructor, and keeps the bytes, ids
 * and positions for the accessors. Ids are bit offsets of the records themselves, so they are
 * worked out first, together with the width of the references that hold them. The header, node
 * records, node lists and spatial index then follow in that order, and two positions known only
 * late are patched into reserved slots. json() describes the same graph with the same ids, and
 * gridRoadGraph makes a seeded scene to feed the constructor.
 */
#include "RoadGraphSectionWriter.h"

#include "BitSink.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace mapwriter {

namespace {

// Any negative width asks for the fitting one; a given 0 is taken literally as a field of no bits.
uint32_t givenOrFittingWidth(int32_t given, uint32_t largest)
{
    return given >= 0 ? uint32_t(given) : bitLength(largest);
}

}

RoadGraphSectionWriter::RoadGraphSectionWriter(const RoadGraphScene& scene)
    : m_scene(scene)
{
    const std::vector<RoadGraphNodeScene>& nodes = m_scene.nodes;
    uint32_t maxMeasure = 0, maxBasis = 0, maxValue = 0;
    for (const RoadGraphNodeScene& node : nodes) {
        maxValue = std::max(maxValue, node.value);
        for (const RoadGraphLinkScene& link : node.links) {
            maxMeasure = std::max(maxMeasure, link.measure);
            maxBasis = std::max(maxBasis, link.costBasis);
            // The position in m_attributes is what link records store, so the order of first
            // appearance must not change after this loop.
            if (std::find(m_attributes.begin(), m_attributes.end(), link.attribute) == m_attributes.end())
                m_attributes.push_back(link.attribute);
        }
    }
    const uint32_t measureWidth = givenOrFittingWidth(m_scene.measureWidth, maxMeasure);
    const uint32_t basisWidth = givenOrFittingWidth(m_scene.costBasisWidth, maxBasis);
    const uint32_t valueWidth = givenOrFittingWidth(m_scene.nodeValueWidth, maxValue);
    const uint32_t attributeWidth = bitLength(m_attributes.size());

    // The node reference width depends on the last node's id, which depends on it.
    uint32_t refWidth = 0;
    // Repeats the layout with wider references until the last id fits. Take two nodes with one
    // link each, a 10-bit value and 17 bits of other link fields: the second id is 29 + refWidth.
    // Width 0 gives 29, which needs 5 bits; width 5 gives 34, which needs 6; width 6 gives 35,
    // which fits. The width grows on each repeat and ids have 32 bits, so the loop ends.
    for (;;) {
        uint64_t at = 0;
        m_nodeIds.assign(nodes.size(), 0);
        m_linkIds.assign(nodes.size(), {});
        m_lastLinkId = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            m_nodeIds[i] = uint32_t(at);
            at += valueWidth;
            for (size_t j = 0; j < nodes[i].links.size(); ++j) {
                m_linkIds[i].push_back(uint32_t(at));
                m_lastLinkId = uint32_t(at);
                // This sum has to match the fields written for a link below, with the leading 1
                // for its marker bit; otherwise the ids would point into the middle of records.
                at += 1 + refWidth + measureWidth + basisWidth + attributeWidth;
            }
            at += 1;
        }
        m_lastNodeId = nodes.empty() ? 0 : m_nodeIds.back();
        const uint32_t needed = bitLength(m_lastNodeId);
        if (needed <= refWidth)
            break;
        refWidth = needed;
    }
    const uint32_t firstBorder = std::min<uint32_t>(m_scene.firstBorderNode, nodes.size());
    // Without border nodes the limit is one past the last id, so no node id reaches it.
    m_firstBorderNodeId = firstBorder < nodes.size() ? m_nodeIds[firstBorder] : m_lastNodeId + 1;

    BitSink sink;
    sink.put(m_scene.magic, 32);
    sink.put(m_scene.version, 32);
    for (uint32_t word : m_scene.headerWords)
        sink.put(word, 32);
    sink.put(m_lastNodeId, 32);
    sink.put(m_firstBorderNodeId, 32);
    sink.put(m_lastLinkId, 32);
    sink.put(m_attributes.size(), 32);
    for (uint32_t attribute : m_attributes)
        sink.put(attribute, 32);
    // Both positions depend on the size of what follows, so the slots are filled at the end.
    const size_t nodeListSlot = sink.slot(32);
    const size_t indexSlot = sink.slot(32);
    sink.put(measureWidth, 8);
    sink.put(basisWidth, 8);
    sink.put(valueWidth, 8);
    sink.put(m_scene.coordinateBits, 8);
    putLayerParams(sink, m_scene.params);
    m_dataStart = sink.bitPosition();

    for (const RoadGraphNodeScene& node : nodes) {
        sink.put(node.value, valueWidth);
        for (const RoadGraphLinkScene& link : node.links) {
            // A 0 bit announces another link and a 1 bit ends the list, so a node without links is
            // its value and a single 1.
            sink.put(0, 1);
            // A target outside the node list throws std::out_of_range here.
            sink.put(m_nodeIds.at(link.target), refWidth);
            sink.put(link.measure, measureWidth);
            sink.put(link.costBasis, basisWidth);
            const auto index = std::find(m_attributes.begin(), m_attributes.end(), link.attribute);
            sink.put(uint32_t(index - m_attributes.begin()), attributeWidth);
        }
        sink.put(1, 1);
    }

    std::vector<RoadGraphIndexEntry> entries = m_scene.index;
    if (entries.empty()) {
        for (uint32_t i = 0; i < nodes.size(); ++i)
            entries.push_back({{i}, nodes[i].flags, false});
    }
    sink.align(8);
    // The base is stored in bytes, hence the alignment before it; the lists themselves are
    // addressed in bits from this base and follow each other without padding.
    m_nodeListBase = uint32_t(sink.bytePosition());
    // With 24 coordinate bits the shift is 7, so a coordinate of 1000 is indexed as 7.
    const uint32_t shift = m_scene.coordinateBits <= 31 ? 31 - m_scene.coordinateBits : 0;
    std::vector<IndexedObject> objects;
    for (const RoadGraphIndexEntry& entry : entries) {
        // The rectangle starts inside out, so the first node sets all four sides.
        IndexRect rect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (uint32_t n : entry.nodes) {
            const int32_t x = nodes.at(n).x >> shift, y = nodes.at(n).y >> shift;
            rect = {std::min(rect.minX, x), std::min(rect.minY, y), std::max(rect.maxX, x), std::max(rect.maxY, y)};
        }
        uint32_t value = 0;
        if (entry.asList || entry.nodes.size() != 1) {
            // Bit 0 marks a list, bits 1 and 2 hold the flags and the offset or node id sits above
            // them, which leaves it 29 bits. A single node with id 35 and flags 6 gives 35 * 8 + 6
            // = 286.
            value = uint32_t(sink.bitPosition() - uint64_t(m_nodeListBase) * 8) << 3 | 1;
            for (uint32_t n : entry.nodes) {
                sink.put(0, 1);
                sink.put(m_nodeIds[n], refWidth);
            }
            sink.put(1, 1);
        } else {
            value = m_nodeIds[entry.nodes[0]] << 3;
        }
        value |= entry.flags & 6;
        m_indexValues.push_back(value);
        // An entry without nodes has no rectangle to index, but its value is still kept so that
        // m_indexValues stays parallel to the entries.
        if (!entry.nodes.empty())
            objects.push_back({value, rect});
    }
    sink.align(32);
    m_spatialIndexPos = uint32_t(sink.bytePosition());
    SpatialIndexOptions options = m_scene.indexOptions;
    options.leadingBytes = m_spatialIndexPos;
    const std::vector<uint8_t> index = writeSpatialIndex(objects, options);
    // The first m_spatialIndexPos bytes of the result stand for what the sink already holds, so
    // they are cut off; the cut must equal leadingBytes.
    sink.putBytes(std::vector<uint8_t>(index.begin() + m_spatialIndexPos, index.end()));
    sink.patch(nodeListSlot, m_nodeListBase, 32);
    sink.patch(indexSlot, m_spatialIndexPos, 32);
    m_bytes = sink.bytes();
}

std::string RoadGraphSectionWriter::json() const
{
    std::ostringstream out;
    out << "{\"nodes\": [";
    for (size_t i = 0; i < m_scene.nodes.size(); ++i) {
        const RoadGraphNodeScene& node = m_scene.nodes[i];
        out << (i ? ", " : "") << "{\"id\": " << m_nodeIds[i] << ", \"value\": " << node.value
            << ", \"x\": " << node.x << ", \"y\": " << node.y
            << ", \"border\": " << (m_nodeIds[i] >= m_firstBorderNodeId ? "true" : "false") << "}";
    }
    out << "], \"edges\": [";
    bool first = true;
    for (size_t i = 0; i < m_scene.nodes.size(); ++i) {
        for (size_t j = 0; j < m_scene.nodes[i].links.size(); ++j) {
            const RoadGraphLinkScene& link = m_scene.nodes[i].links[j];
            // The constructor has already looked up each target with a bounds check, so plain
            // indexing is enough here.
            out << (first ? "" : ", ") << "{\"from\": " << m_nodeIds[i] << ", \"to\": " << m_nodeIds[link.target]
                << ", \"link\": " << m_linkIds[i][j] << ", \"measure\": " << link.measure
                << ", \"costBasis\": " << link.costBasis << ", \"attribute\": " << link.attribute << "}";
            first = false;
        }
    }
    out << "]}";
    return out.str();
}

RoadGraphScene gridRoadGraph(uint32_t side, int32_t x0, int32_t y0, int32_t step, uint32_t seed)
{
    // Ordinary roads, a ferry (type 26), a road of type 22, one closed to vehicle 0 and a
    // restricted one.
    static constexpr uint32_t attributes[] = {0x00030000, 0x00050000, 0x001A0000, 0x00160000, 0x00032000,
        0x00030040};
    // The same seed repeats the same graph with one standard library, but the distributions may
    // give other numbers with another.
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> cost(1, 5000);
    std::uniform_int_distribution<uint32_t> kind(0, 5);
    RoadGraphScene scene;
    // For side 4 this is 12, so nodes 12 to 15 are the border; a single node is itself the border.
    scene.firstBorderNode = side > 1 ? side * (side - 1) : 0;
    for (uint32_t r = 0; r < side; ++r) {
        for (uint32_t c = 0; c < side; ++c) {
            RoadGraphNodeScene node;
            node.value = 1000 + r * side + c;
            node.x = x0 + int32_t(c) * step;
            node.y = y0 + int32_t(r) * step;
            scene.nodes.push_back(node);
        }
    }
    // One draw serves both directions, so a road costs the same each way. The cost is drawn before
    // the attribute, and swapping the two would change the graph a seed gives. Adding 1 keeps the
    // measure above zero even for a basis of 1 or 2.
    auto join = [&](uint32_t a, uint32_t b) {
        const uint32_t basis = cost(random);
        const uint32_t attribute = attributes[kind(random)];
        scene.nodes[a].links.push_back({b, basis / 3 + 1, basis, attribute});
        scene.nodes[b].links.push_back({a, basis / 3 + 1, basis, attribute});
    };
    for (uint32_t r = 0; r < side; ++r) {
        for (uint32_t c = 0; c < side; ++c) {
            // Joining only to the right and down visits each neighbouring pair once; side 3 gives
            // 12 roads and 24 links.
            if (c + 1 < side)
                join(r * side + c, r * side + c + 1);
            if (r + 1 < side)
                join(r * side + c, (r + 1) * side + c);
        }
    }
    return scene;
}

}
