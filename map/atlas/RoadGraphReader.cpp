#include "map/atlas/RoadGraphReader.h"

#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/atlas/BitFieldReader.h"
#include "map/atlas/RouteCostModel.h"
#include "map/common/SpatialIndexReader.h"
#include "map/layered/MapLayer.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <algorithm>

namespace {

constexpr uint32_t linkFlagBits = 0xC0000000u;
constexpr uint32_t indexListFlag = 1;
constexpr uint32_t indexStartFlag = 2;
constexpr uint32_t indexEndFlag = 4;
constexpr float nearWidening = 5000.0f;
constexpr float aloneRadius = 10000.0f;

[[noreturn]] void sectionDamaged()
{
    throw MapFormatException();
}

int32_t clampToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Fields of a section held in memory read one after another from a bit: the bits an
// os::BitReader at that bit gives, without its word cache and the stream calls that refill
// it. Positions are bits from the section's start, as the reader's are.
// The bytes and their window end are kept here, so that a decoding loop holds them in
// registers while it stores what it reads. Widths are at most 32.
class SectionBitCursor {
public:
    SectionBitCursor(BitFieldReader& fields, uint64_t bit)
        : m_fields(fields)
        , m_bytes(fields.bytes())
        , m_windowEnd(fields.windowEnd())
        , m_bit(bit)
    {
    }
    [[gnu::always_inline]] uint32_t read(uint32_t n)
    {
        const uint64_t byte = m_bit / 8;
        const uint32_t value = byte < m_windowEnd ? BitFieldReader::fromWindow(m_bytes + byte, uint32_t(m_bit % 8), n)
                                                  : m_fields.read(m_bit, n);
        m_bit += n;
        return value;
    }
    uint64_t bitPosition() const { return m_bit; }
    // The bytes in memory and the end of the bytes from which an eight-byte window loads.
    const uint8_t* bytes() const { return m_bytes; }
    uint64_t windowEnd() const { return m_windowEnd; }
    void moveTo(uint64_t bit) { m_bit = bit; }
    // The bits from the cursor on, at least 57 of them, when eight bytes from its byte lie
    // in memory; the cursor stays.
    bool peekWindow(uint64_t& bits) const
    {
        const uint64_t byte = m_bit / 8;
        if (byte >= m_windowEnd)
            return false;
        bits = BitFieldReader::windowBits(m_bytes + byte, uint32_t(m_bit % 8));
        return true;
    }
    void skip(uint32_t n) { m_bit += n; }

private:
    BitFieldReader& m_fields;
    const uint8_t* m_bytes;
    uint64_t m_windowEnd;
    uint64_t m_bit;
};

}

RoutingOptionMask RoutingOptionMask::make(uint32_t vehicle, bool byte10, bool byte11, bool byte8, bool byte12,
    bool modeIs0, bool modeIs4)
{
    uint32_t bits = vehicle < 32 ? 1u << vehicle : 0;
    const uint32_t m = uint32_t(byte8) | uint32_t(byte10) << 1 | uint32_t(byte11) << 2 | uint32_t(byte12) << 3;
    bits |= 1u << (10 + m);
    if (modeIs0)
        bits |= 0x100;
    if (modeIs4)
        bits |= 0x200;
    return RoutingOptionMask{bits};
}

LinkCache::LinkCache(uint32_t capacity)
    : os::LruCache<uint32_t, GraphLink>(capacity == 0 ? 16 : capacity)
{
}

bool LinkCache::get(uint32_t linkId, GraphLink& out)
{
    const GraphLink* found = find(linkId);
    if (!found)
        return false;
    out = *found;
    return true;
}

bool HeldLinkList::assign(const GraphLink* links, uint32_t count)
{
    m_count = 0;
    if (count <= inlineCapacity) {
        std::copy(links, links + count, m_inline);
        m_count = count;
        return true;
    }
    m_longer.resize(0);
    if (!m_longer.append(links, count))
        return false;
    m_count = count;
    return true;
}

GraphLink* HeldLinkList::appendLongerLink()
{
    if (m_count == inlineCapacity) {
        m_longer.resize(0);
        if (!m_longer.append(m_inline, inlineCapacity))
            return nullptr;
    }
    if (!m_longer.appendSlot())
        return nullptr;
    ++m_count;
    return &m_longer.back();
}

LinkListCache::LinkListCache(uint32_t capacity)
    : os::LruCache<GraphNodeKey, HeldLinkList>(capacity == 0 ? 16 : capacity)
{
}

void LinkListCache::put(uint32_t nodeId, const os::Vector<GraphLink>& links)
{
    // A new entry takes over the oldest one's room when the cache is full, which leaves
    // the entries and their order as dropping the oldest first would.
    HeldLinkList* held = slot(nodeId);
    if (held && !held->assign(links.data(), links.size()))
        remove(nodeId);
}

bool LinkListCache::get(uint32_t nodeId, os::Vector<GraphLink>& out)
{
    const HeldLinkList* found = find(nodeId);
    if (!found)
        return false;
    // Into the caller's room: a router asks for one node's links after another.
    out.resize(0);
    if (!out.append(found->data(), found->size()))
        return false;
    return true;
}

namespace {

// The link of the stored fields, priced at the restriction level of its attribute.
void priceLink(GraphLink& out, RoadGraphReader* reader, const LayerHeader& params, const GraphLinkFields& fields,
    uint32_t options, uint32_t level)
{
    const uint32_t attribute = fields.attribute | linkFlagBits;
    out.reader = reader;
    out.id = fields.id;
    out.target = fields.target;
    out.measure = fields.measure;
    out.costBasis = fields.costBasis;
    out.attribute = attribute;
    out.cost = linkCost(params, options, attribute, fields.costBasis, level);
}

}

uint32_t makeGraphLink(GraphLink& out, RoadGraphReader* reader, const GraphLinkFields& fields,
    RoutingOptionMask options)
{
    const uint32_t attribute = fields.attribute | linkFlagBits;
    const uint32_t level = restrictionLevel(options.bits, roadAccessMask(attribute), attribute);
    const LayerHeader& params = reader ? reader->layerParameters() : LayerHeader::defaults();
    priceLink(out, reader, params, fields, options.bits, level);
    return level;
}

RoadGraphReader::RoadGraphReader(os::InputStream* section)
    : m_owner(section)
    , m_stream(section)
    , m_linkCache(cacheCapacity)
    , m_linkListCache(cacheCapacity)
{
    if (!m_stream)
        sectionDamaged();
    m_view = m_stream->inPlaceView();
    readHeader();
    m_nextVirtualNodeId = m_lastNodeId + 1;
    m_nextVirtualLinkId = m_lastLinkId + 1;
    m_stream->seek(m_spatialIndexPos, os::seekStart);
    m_spatialIndex.reset(new SpatialIndexReader(*m_stream));
}

RoadGraphReader::~RoadGraphReader() = default;

void RoadGraphReader::need(const os::BitReader& reader, uint64_t n) const
{
    needAt(reader.bitPosition(), n);
}

void RoadGraphReader::readHeader()
{
    const uint64_t size = m_stream->size();
    // Bit readers take byte positions of 32 bits.
    if (size > 0xFFFFFFFFu)
        sectionDamaged();
    m_sectionBits = size * 8;
    os::BitReader reader(*m_stream, 0, 0);
    need(reader, 64);
    if (reader.read(32) != magic || reader.read(32) != version)
        sectionDamaged();
    need(reader, 7 * 32);
    for (uint32_t& word : m_headerWords)
        word = reader.read(32);
    m_lastNodeId = reader.read(32);
    m_firstBorderNodeId = reader.read(32);
    m_lastLinkId = reader.read(32);
    const uint32_t attributeCount = reader.read(32);
    if (attributeCount > (m_sectionBits - reader.bitPosition()) / 32 || !m_attributes.reserve(attributeCount))
        sectionDamaged();
    for (uint32_t i = 0; i < attributeCount; ++i)
        m_attributes.push_back(reader.read(32));
    need(reader, 2 * 32 + 4 * 8);
    m_nodeListBase = reader.read(32);
    m_spatialIndexPos = reader.read(32);
    m_measureWidth = reader.read(8);
    m_costBasisWidth = reader.read(8);
    m_nodeValueWidth = reader.read(8);
    m_coordinateBits = reader.read(8);
    if (m_measureWidth > 32 || m_costBasisWidth > 32 || m_nodeValueWidth > 32 || m_coordinateBits > 31)
        sectionDamaged();
    if (m_nodeListBase > size || m_spatialIndexPos > size)
        sectionDamaged();
    // The parameter block's counted lists read zero bits past the end; where it stops tells.
    m_params.read(reader);
    m_dataStart = reader.bitPosition();
    if (m_dataStart + m_lastNodeId >= m_sectionBits || m_dataStart + m_lastLinkId >= m_sectionBits)
        sectionDamaged();
    m_nodeRefWidth = uint8_t(os::highestBit(m_lastNodeId));
    m_attributeIndexWidth = uint8_t(os::highestBit(attributeCount));
    // One entry for every index the width can hold; those past the table mark damage.
    if (!m_attributePrices.resize(uint32_t(1) << m_attributeIndexWidth))
        sectionDamaged();
    for (uint32_t i = attributeCount; i < m_attributePrices.size(); ++i)
        m_attributePrices[i].level = outsideTableLevel;
    m_linkFieldBits = m_nodeRefWidth + m_measureWidth + m_costBasisWidth + m_attributeIndexWidth;
    const auto maskOf = [](uint32_t width) { return uint32_t((uint64_t(1) << width) - 1); };
    const uint32_t measureShift = 1 + m_nodeRefWidth;
    const uint32_t costBasisShift = measureShift + m_measureWidth;
    const uint32_t attributeShift = costBasisShift + m_costBasisWidth;
    const bool fitsWindow = 1 + m_linkFieldBits <= 57;
    // Shifts are used only when the entry fits a window.
    m_linkLayout = LinkEntryLayout{m_dataStart, m_sectionBits, m_attributes.data(), m_attributes.size(),
        m_linkFieldBits, m_lastNodeId, m_lastLinkId, m_nodeRefWidth, uint8_t(m_measureWidth),
        uint8_t(m_costBasisWidth), m_attributeIndexWidth, fitsWindow, uint8_t(fitsWindow ? measureShift : 0),
        uint8_t(fitsWindow ? costBasisShift : 0), uint8_t(fitsWindow ? attributeShift : 0), maskOf(m_nodeRefWidth),
        maskOf(m_measureWidth), maskOf(m_costBasisWidth), maskOf(m_attributeIndexWidth)};
}

void RoadGraphReader::setRoutingOptions(uint32_t vehicle, bool byte10, bool byte11, bool byte8, bool byte12,
    bool modeIs0, bool modeIs4)
{
    const RoutingOptionMask options = RoutingOptionMask::make(vehicle, byte10, byte11, byte8, byte12, modeIs0, modeIs4);
    if (options.bits == m_options.bits)
        return;
    m_options = options;
    // Levels, passable lists and prices all follow the options.
    std::fill(m_attributePrices.begin(), m_attributePrices.begin() + m_attributes.size(), AttributePrice{});
    m_linkCache.clear();
    m_linkListCache.clear();
}

uint32_t RoadGraphReader::attributeLevel(uint32_t attributeIndex)
{
    return attributePrice(attributeIndex).level;
}

const RoadGraphReader::AttributePrice& RoadGraphReader::attributePrice(uint32_t attributeIndex)
{
    AttributePrice& entry = m_attributePrices[attributeIndex];
    if (entry.level == unknownLevel) {
        const uint32_t attribute = m_attributes[attributeIndex] | linkFlagBits;
        const uint32_t level = restrictionLevel(m_options.bits, roadAccessMask(attribute), attribute);
        entry.price = RouteCostModel::linkPrice(m_params, m_options.bits, attribute, level);
        entry.level = uint8_t(level);
    }
    return entry;
}

void RoadGraphReader::makeSectionFields()
{
    m_fields.emplace(*m_stream);
    // Worked out once for every record: the bound follows the section, the header and the
    // bytes the field reader holds. Without bytes in memory there is no windowed loop.
    m_windowedLinksEnd = 0;
    if (!m_fields->inMemory())
        return;
    const LinkEntryLayout& layout = m_linkLayout;
    const uint64_t entryBits = 1 + uint64_t(layout.fieldBits);
    const uint64_t inSection = layout.sectionBits >= entryBits ? layout.sectionBits - entryBits + 1 : 0;
    m_windowedLinksEnd =
        std::min({inSection, m_fields->windowEnd() * 8, layout.dataStart + uint64_t(layout.lastLinkId) + 1});
}

// Inline: the stream-read node, value and links reads make one a record.
inline os::BitReader RoadGraphReader::streamReaderAt(uint64_t bitFromStart)
{
    return os::BitReader(*m_stream, m_view, uint32_t(bitFromStart / 8), uint32_t(bitFromStart % 8));
}

os::BitReader RoadGraphReader::readerAt(uint64_t bitFromStart)
{
    checkStart(bitFromStart);
    m_fields.reset();
    return streamReaderAt(bitFromStart);
}

void RoadGraphReader::throwDamaged()
{
    sectionDamaged();
}

bool RoadGraphReader::readLinkFields(os::BitReader& reader, GraphLinkFields& out)
{
    uint32_t attributeIndex = 0;
    return readLinkFields(reader, out, attributeIndex);
}

bool RoadGraphReader::readLinkFields(os::BitReader& reader, GraphLinkFields& out, uint32_t& attributeIndex)
{
    return decodeLink(reader, out, attributeIndex);
}

template <typename Bits>
bool RoadGraphReader::decodeLink(Bits& reader, GraphLinkFields& out, uint32_t& attributeIndex)
{
    return decodeLink(m_linkLayout, reader, out, attributeIndex);
}

template <typename Bits>
inline bool RoadGraphReader::decodeLink(const LinkEntryLayout& layout, Bits& reader, GraphLinkFields& out,
    uint32_t& attributeIndex)
{
    const uint64_t at = reader.bitPosition();
    const uint64_t id = at - layout.dataStart;
    // One check for the whole entry; near the end the end bit alone may still fit.
    if (at + 1 + layout.fieldBits > layout.sectionBits) {
        if (at + 1 > layout.sectionBits || reader.read(1) == 0)
            sectionDamaged();
        return false;
    }
    uint32_t index = 0;
    uint64_t bits = 0;
    bool fromWindow = false;
    if constexpr (requires { reader.peekWindow(bits); }) {
        // The whole entry from one load when it fits in the bits a window gives.
        fromWindow = layout.fitsWindow && reader.peekWindow(bits);
    }
    if (fromWindow) {
        if (bits & 1) {
            reader.skip(1);
            return false;
        }
        // Each field from its own place in the window, none waiting for the one before.
        out.target = uint32_t(bits >> 1) & layout.nodeRefMask;
        out.measure = uint32_t(bits >> layout.measureShift) & layout.measureMask;
        out.costBasis = uint32_t(bits >> layout.costBasisShift) & layout.costBasisMask;
        index = uint32_t(bits >> layout.attributeShift) & layout.attributeMask;
        reader.skip(1 + layout.fieldBits);
    } else {
        if (reader.read(1) != 0)
            return false;
        bool whole = false;
        if constexpr (requires { reader.readLong(0); }) {
            // The fields after the leading 0 in one read, each then from its place.
            whole = layout.fitsWindow;
            if (whole) {
                const uint64_t fields = reader.readLong(layout.fieldBits);
                out.target = uint32_t(fields) & layout.nodeRefMask;
                out.measure = uint32_t(fields >> (layout.measureShift - 1)) & layout.measureMask;
                out.costBasis = uint32_t(fields >> (layout.costBasisShift - 1)) & layout.costBasisMask;
                index = uint32_t(fields >> (layout.attributeShift - 1)) & layout.attributeMask;
            }
        }
        if (!whole) {
            out.target = reader.read(layout.nodeRefWidth);
            out.measure = reader.read(layout.measureWidth);
            out.costBasis = reader.read(layout.costBasisWidth);
            index = reader.read(layout.attributeIndexWidth);
        }
    }
    out.id = uint32_t(id);
    // Ids beyond the last ones name virtual records.
    if (index >= layout.attributeCount || out.target > layout.lastNodeId || id > layout.lastLinkId)
        sectionDamaged();
    out.attribute = layout.attributes[index];
    attributeIndex = index;
    return true;
}

uint32_t RoadGraphReader::readLinkAt(uint32_t linkId, GraphLinkFields& out)
{
    os::BitReader reader = readerAt(m_dataStart + linkId);
    if (!readLinkFields(reader, out))
        sectionDamaged();
    return uint32_t(reader.bitPosition() - m_dataStart);
}

uint32_t RoadGraphReader::readNode(uint32_t nodeId, GraphNode& out, os::Vector<GraphLinkFields>& links)
{
    const uint64_t start = m_dataStart + nodeId;
    checkStart(start);
    BitFieldReader& held = sectionFields();
    if (held.inMemory()) {
        SectionBitCursor cursor(held, start);
        return decodeNode(cursor, nodeId, out, links);
    }
    os::BitReader reader = streamReaderAt(start);
    return decodeNode(reader, nodeId, out, links);
}

template <typename Bits>
uint32_t RoadGraphReader::decodeNode(Bits& reader, uint32_t nodeId, GraphNode& out,
    os::Vector<GraphLinkFields>& links)
{
    needAt(reader.bitPosition(), m_nodeValueWidth);
    out = GraphNode{0, this, nodeId, reader.read(m_nodeValueWidth), 1};
    links.resize(0);
    // Read where it lies, as in decodePassableLinks.
    const LinkEntryLayout& layout = m_linkLayout;
    uint32_t attributeIndex = 0;
    // Each entry decoded in place: one built aside and copied in costs a stalled load.
    for (;;) {
        if (!links.appendSlot())
            sectionDamaged();
        if (!decodeLink(layout, reader, links.back(), attributeIndex))
            break;
    }
    links.popBack();
    return uint32_t(reader.bitPosition() - m_dataStart);
}

void RoadGraphReader::readNodeValue(uint32_t nodeId, GraphNode& out)
{
    const uint64_t start = m_dataStart + nodeId;
    checkStart(start);
    needAt(start, m_nodeValueWidth);
    BitFieldReader& held = sectionFields();
    out.id = nodeId;
    if (held.inMemory()) {
        out.value = held.read(start, m_nodeValueWidth);
    } else {
        os::BitReader reader = streamReaderAt(start);
        out.value = reader.read(m_nodeValueWidth);
    }
    out.loaded = 1;
}

GraphNode* RoadGraphReader::node(uint32_t nodeId)
{
    if (nodeId <= m_lastNodeId) {
        if (GraphNode* found = m_nodes.find(nodeId))
            return found;
        GraphNode* added = m_nodes.insert(nodeId, GraphNode{0, this, nodeId, 0, 0});
        if (!added)
            sectionDamaged();
        return added;
    }
    if (os::RefPtr<VirtualGraphNode>* found = m_virtualNodes.find(nodeId))
        return &(*found)->node;
    m_emptyNode = GraphNode{};
    return &m_emptyNode;
}

void RoadGraphReader::link(GraphLink& out, uint32_t linkId)
{
    if (linkId > m_lastLinkId) {
        const GraphLink* found = m_virtualLinks.find(linkId);
        out = found ? *found : GraphLink{};
        return;
    }
    if (m_linkCache.get(linkId, out))
        return;
    GraphLinkFields fields;
    readLinkAt(linkId, fields);
    makeGraphLink(out, this, fields, m_options);
    m_linkCache.put(linkId, out);
}

void RoadGraphReader::links(uint32_t nodeId, os::Vector<GraphLink>& out, uint32_t& nextNodeId)
{
    out.resize(0);
    const std::span<const GraphLink> list = links(nodeId, nextNodeId);
    if (!out.append(list.data(), uint32_t(list.size())))
        sectionDamaged();
}

inline std::span<const GraphLink> RoadGraphReader::readIntoEntry(uint32_t nodeId, uint64_t start, uint32_t& nextNodeId,
    LinkListCache::Miss miss)
{
    HeldLinkList* kept = m_linkListCache.addSlot(nodeId, miss);
    if (!kept) {
        m_uncachedLinks.resize(0);
        nextNodeId = uint32_t(readPassableLinks(start, m_uncachedLinks) - m_dataStart);
        return {m_uncachedLinks.data(), m_uncachedLinks.size()};
    }
    // Decoded into the entry; one that took over a dropped entry's room keeps that entry's
    // block for a longer list.
    kept->clear();
    uint64_t end = 0;
    try {
        end = readPassableLinks(start, *kept);
    } catch (...) {
        // A record that proves damaged does not keep its entry.
        m_linkListCache.remove(nodeId);
        throw;
    }
    nextNodeId = uint32_t(end - m_dataStart);
    return kept->view();
}

std::span<const GraphLink> RoadGraphReader::uncachedLinks(uint32_t nodeId, uint32_t& nextNodeId,
    LinkListCache::Miss miss)
{
    if (nodeId > m_lastNodeId) {
        if (const os::RefPtr<VirtualGraphNode>* found = m_virtualNodes.find(nodeId))
            return {(*found)->links.data(), (*found)->links.size()};
        return {};
    }
    // A node whose record starts outside the section is never cached. Any other has just
    // been looked for: its entry is made without a second look-up.
    const uint64_t start = m_dataStart + nodeId;
    checkStart(start);
    return readIntoEntry(nodeId, start, nextNodeId, miss);
}

uint32_t RoadGraphReader::readLinks(uint32_t nodeId, os::Vector<GraphLink>& out)
{
    const uint64_t start = m_dataStart + nodeId;
    checkStart(start);
    out.resize(0);
    return uint32_t(readPassableLinks(start, out) - m_dataStart);
}

template <typename List>
uint64_t RoadGraphReader::readPassableLinks(uint64_t start, List& out)
{
    BitFieldReader& held = sectionFields();
    if (held.inMemory()) {
        SectionBitCursor cursor(held, start);
        return decodePassableLinks(cursor, out);
    }
    checkStart(start);
    os::BitReader reader = streamReaderAt(start);
    return decodePassableLinks(reader, out);
}

inline const RoadGraphReader::AttributePrice* RoadGraphReader::passablePrice(
    const AttributePrice* prices, uint32_t index)
{
    static_assert(RouteCostModel::impassableLevel < outsideTableLevel && outsideTableLevel < unknownLevel);
    const AttributePrice* price = &prices[index];
    if (price->level >= RouteCostModel::impassableLevel) {
        if (price->level == outsideTableLevel)
            sectionDamaged();
        if (price->level == unknownLevel)
            price = &attributePrice(index);
        if (price->level == RouteCostModel::impassableLevel)
            return nullptr;
    }
    return price;
}

template <typename Bits, typename List>
uint64_t RoadGraphReader::decodePassableLinks(Bits& reader, List& out)
{
    // The node's record as readNode reads it, each link priced as makeGraphLink prices it:
    // the level and price of its attribute looked up, the cost taken from the price
    // without a branch on the level (which follows the attributes, in no order).
    needAt(reader.bitPosition(), m_nodeValueWidth);
    // The value is not wanted here: a cursor over the bytes in memory steps past it.
    if constexpr (requires { reader.windowEnd(); })
        reader.skip(m_nodeValueWidth);
    else
        reader.read(m_nodeValueWidth);
    const AttributePrice* prices = m_attributePrices.data();
    // The layout read where it lies: the loop holds too much for its copy to stay in
    // registers, and the copy is work on every node.
    const LinkEntryLayout& layout = m_linkLayout;
    if constexpr (requires { reader.windowEnd(); }) {
        if (layout.fitsWindow && !decodeWindowedLinks(reader, out))
            return reader.bitPosition();
    }
    GraphLinkFields fields;
    uint32_t attributeIndex = 0;
    while (decodeLink(layout, reader, fields, attributeIndex)) {
        const AttributePrice* price = passablePrice(prices, attributeIndex);
        if (!price)
            continue;
        // Filled in place, as in decodeNode.
        GraphLink* link = newLink(out);
        if (!link)
            sectionDamaged();
        *link = GraphLink{this, fields.id, fields.target, fields.measure, fields.costBasis,
            fields.attribute | linkFlagBits, price->price.cost(fields.costBasis)};
    }
    return reader.bitPosition();
}

template <typename Cursor, typename List>
bool RoadGraphReader::decodeWindowedLinks(Cursor& reader, List& out)
{
    const LinkEntryLayout& layout = m_linkLayout;
    // An entry below this bit needs no check of its own but that of its target (the
    // attribute index is checked by its price entry). The entries from this bit on are
    // left to the checked decoder.
    const uint64_t entryBits = 1 + uint64_t(layout.fieldBits);
    const uint64_t limit = m_windowedLinksEnd;
    const uint8_t* const bytes = reader.bytes();
    const AttributePrice* const prices = m_attributePrices.data();
    const uint32_t* const attributes = layout.attributes;
    uint64_t at = reader.bitPosition();
    while (at < limit) {
        const uint64_t bits = BitFieldReader::windowBits(bytes + at / 8, uint32_t(at % 8));
        if (bits & 1) {
            reader.moveTo(at + 1);
            return false;
        }
        const uint32_t target = uint32_t(bits >> 1) & layout.nodeRefMask;
        const uint32_t measure = uint32_t(bits >> layout.measureShift) & layout.measureMask;
        const uint32_t costBasis = uint32_t(bits >> layout.costBasisShift) & layout.costBasisMask;
        const uint32_t index = uint32_t(bits >> layout.attributeShift) & layout.attributeMask;
        const uint32_t id = uint32_t(at - layout.dataStart);
        at += entryBits;
        if (target > layout.lastNodeId)
            sectionDamaged();
        const AttributePrice* price = passablePrice(prices, index);
        if (!price)
            continue;
        // Every field worked out before the slot is made, so that its stores are the only ones.
        const uint32_t attribute = attributes[index] | linkFlagBits;
        const uint32_t cost = price->price.cost(costBasis);
        GraphLink* link = newLink(out);
        if (!link)
            sectionDamaged();
        *link = GraphLink{this, id, target, measure, costBasis, attribute, cost};
    }
    reader.moveTo(at);
    return true;
}

void RoadGraphReader::query(const gfx::Rect& rect, os::Vector<uint32_t>* values, gfx::Rect* bounds)
{
    os::Vector<SpatialIndexReader::Hit> hits;
    m_fields.reset();
    m_spatialIndex->queryWorld(*m_stream, SpatialIndexQuery(rect), hits, bounds);
    if (!values)
        return;
    for (const SpatialIndexReader::Hit& hit : hits)
        values->push_back(hit.id);
}

void RoadGraphReader::findNodesNear(const gfx::Point& point, uint32_t direction, os::Vector<uint32_t>& out)
{
    out.resize(0);
    appendNodesNear(point, direction, out);
}

bool RoadGraphReader::appendNodesNear(const gfx::Point& point, uint32_t direction, os::Vector<uint32_t>& out)
{
    const uint32_t before = out.size();
    const uint32_t s = 31 - m_coordinateBits;
    const int64_t qx = point.x >> s;
    const int64_t qy = point.y >> s;
    gfx::Rect around{clampToInt32(qx - 1), clampToInt32(qy - 1), clampToInt32(qx + 1), clampToInt32(qy + 1)};
    gfx::Rect found;
    found.setEmpty();
    query(around, nullptr, &found);
    gfx::Rect box;
    // Bounds still in their empty state (min above max) mean no entry was hit.
    if (!found.isInverted()) {
        const int32_t dy = MapMetrics::metresToMapUnits(nearWidening);
        const int32_t dx = os::mulDiv(dy, 32768, MapMetrics::cosLatitude(point.y));
        const int64_t wx = dx >> s;
        const int64_t wy = dy >> s;
        box = gfx::Rect{clampToInt32(found.minX - wx), clampToInt32(found.minY - wy), clampToInt32(found.maxX + wx),
            clampToInt32(found.maxY + wy)};
    } else {
        const gfx::Rect r = MapMetrics::rectAroundPoint(point, aloneRadius);
        box = gfx::Rect{r.minX >> s, r.minY >> s, r.maxX >> s, r.maxY >> s};
    }
    os::Vector<uint32_t> values;
    query(box, &values, nullptr);
    for (uint32_t value : values)
        collectIndexedNodes(value, direction, out);
    return out.size() > before;
}

void RoadGraphReader::collectIndexedNodes(uint32_t indexValue, uint32_t direction, os::Vector<uint32_t>& out)
{
    if (!(indexValue & (direction != 0 ? indexEndFlag : indexStartFlag)))
        return;
    const uint32_t v = indexValue >> 3;
    if (!(indexValue & indexListFlag)) {
        if (v > m_lastNodeId)
            sectionDamaged();
        out.push_back(v);
        return;
    }
    os::BitReader reader = readerAt(uint64_t(m_nodeListBase) * 8 + v);
    for (;;) {
        need(reader, 1);
        if (reader.read(1) != 0)
            return;
        need(reader, m_nodeRefWidth);
        const uint32_t id = reader.read(m_nodeRefWidth);
        if (id > m_lastNodeId)
            sectionDamaged();
        if (!out.push_back(id))
            sectionDamaged();
    }
}

void RoadGraphReader::addVirtualLink(GraphLink& out, uint32_t target, uint32_t measure, uint32_t cost)
{
    out = GraphLink{this, m_nextVirtualLinkId, target, measure, 0, 0, cost};
    m_virtualLinks.insert(out.id, out);
    ++m_nextVirtualLinkId;
}

uint32_t RoadGraphReader::addVirtualNode(const os::Vector<GraphLink>& links)
{
    const uint32_t id = m_nextVirtualNodeId++;
    os::RefPtr<VirtualGraphNode> added(new VirtualGraphNode);
    added->node = GraphNode{0, this, id, 0, 0};
    added->links = links;
    m_virtualNodes.insert(id, added);
    return id;
}

void RoadGraphReader::clearVirtualNodes()
{
    m_virtualNodes.clear();
}
