#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/atlas/BitFieldReader.h"
#include "map/atlas/RouteCostModel.h"
#include "map/layered/LayerHeader.h"
#include "os/core/HashMap.h"
#include "os/core/LruCache.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/Vector.h"
#include "os/io/InputStream.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <span>

namespace os {
class BitReader;
class InputStream;
}

class RoadGraphReader;
class SpatialIndexReader;

// A node of a reduced road graph as the route search holds it. The value (the component
// map's own node id) is read on demand; loaded tells whether it has been.
struct GraphNode {
    uint32_t reserved = 0;
    RoadGraphReader* reader = nullptr;
    uint32_t id = 0;
    uint32_t value = 0;
    uint8_t loaded = 0;
};

// A link of a reduced road graph with its cost under the reader's route options. The empty
// link has every field 0 and cost 1.
struct GraphLink {
    RoadGraphReader* reader = nullptr;
    uint32_t id = 0;
    uint32_t target = 0;
    uint32_t measure = 0;
    uint32_t costBasis = 0;
    uint32_t attribute = 0;
    uint32_t cost = 1;
};

// A link as stored: its id (the bit offset of its entry from the data area) and fields,
// the attribute index already mapped through the attribute table.
struct GraphLinkFields {
    uint32_t id = 0;
    uint32_t target = 0;
    uint32_t measure = 0;
    uint32_t costBasis = 0;
    uint32_t attribute = 0;
};

// A node added for one route calculation that joins a route end to the graph.
struct VirtualGraphNode : os::RefCounted {
    GraphNode node;
    os::Vector<GraphLink> links;
};

// The route options in the form the link costs use: bit v for vehicle v, the mode bit
// 10 + m of the avoidance flags, 0x100 for route mode 0 and 0x200 for route mode 4.
struct RoutingOptionMask {
    uint32_t bits = 0;

    // m: bit 0 from the flag of byte 8, bit 1 byte 10, bit 2 byte 11, bit 3 byte 12.
    static RoutingOptionMask make(uint32_t vehicle, bool byte10, bool byte11, bool byte8, bool byte12,
        bool modeIs0, bool modeIs4);
};

// Least-recently-used cache of link records by link id; capacity 16 when given 0.
class LinkCache : public os::LruCache<uint32_t, GraphLink> {
public:
    explicit LinkCache(uint32_t capacity);
    // Copies the cached link out and makes it the most recent; false on a miss.
    bool get(uint32_t linkId, GraphLink& out);
};

// A node id as the key of the list cache. Ids are bit offsets of records, whose low bits
// follow the record sizes, so they are mixed before the table takes its bucket from them.
struct GraphNodeKey {
    uint32_t id = 0;

    GraphNodeKey() = default;
    GraphNodeKey(uint32_t nodeId)
        : id(nodeId)
    {
    }
    // The product's upper half mixes all of the id's low bits; rotated down, it gives the
    // bucket bits in one step.
    uint32_t hash() const { return std::rotr(id * 0x9E3779B1u, 16); }
    bool operator==(const GraphNodeKey&) const = default;
};

// A node's passable links as the list cache holds them. A list of up to inlineCapacity links
// lies in the entry itself, beside the entry's key and recency links, so that a hit reads it
// without a further load and the lists a route search reads one after another lie in the
// cache's own nodes; a longer list has a block of its own.
class HeldLinkList {
public:
    // The links of a crossing of two roads.
    static constexpr uint32_t inlineCapacity = 4;

    const GraphLink* data() const { return m_count > inlineCapacity ? m_longer.data() : m_inline; }
    const GraphLink* begin() const { return data(); }
    const GraphLink* end() const { return data() + m_count; }
    uint32_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    std::span<const GraphLink> view() const { return {data(), m_count}; }
    // The list becomes a copy of count links (which must not lie in it); false, with the
    // list empty, when a longer list's block cannot be had. A longer list's block is kept
    // for the next long list.
    bool assign(const GraphLink* links, uint32_t count);
    // For a list built in place: emptied, then one link after another made at the end for
    // the caller to fill (null when a longer list's block cannot be had).
    void clear() { m_count = 0; }
    GraphLink* appendLink()
    {
        if (m_count >= inlineCapacity)
            return appendLongerLink();
        return &m_inline[m_count++];
    }

private:
    // appendLink past the inline links, which the first such link moves to the block.
    GraphLink* appendLongerLink();

    uint32_t m_count = 0;
    GraphLink m_inline[inlineCapacity];
    os::Vector<GraphLink> m_longer;
};

// Least-recently-used cache of a node's passable links by node id; capacity 16 when given 0.
// Lists are copied in and out as vectors. Final, so that the look-up is a direct call.
class LinkListCache final : public os::LruCache<GraphNodeKey, HeldLinkList> {
public:
    explicit LinkListCache(uint32_t capacity);
    // The cache's own put, of a held list, stays beside this one.
    using os::LruCache<GraphNodeKey, HeldLinkList>::put;
    // Stores a copy of links as the node's list, the most recent entry, as the cache's put
    // stores a value: a present entry takes the new list, a new one first drops the oldest
    // while the cache is full. Nothing is kept when the list's room cannot be had.
    void put(uint32_t nodeId, const os::Vector<GraphLink>& links);
    // Copies the node's list out and makes it the most recent; false on a miss.
    bool get(uint32_t nodeId, os::Vector<GraphLink>& out);
};

// Reads one road graph section ("QTTR" version 3): a bit-packed block of node records with
// their link lists, node lists and a spatial index of the nodes. Answers the node and link
// records of the cross-map route search, the passable links of a node with their costs, and
// the nodes near a point; holds the virtual nodes and links of the current route ends.
//
// The section is outside data: every read is checked against the section's end, and a
// record or list that would run past it throws MapFormatException, as does a link whose
// target or id lies beyond the header's last ids (those ids name virtual records).
class RoadGraphReader {
public:
    static constexpr uint32_t magic = 0x52545451;  // "QTTR"
    static constexpr uint32_t version = 3;
    static constexpr uint32_t cacheCapacity = 1000;

    // Takes the section stream; reads and checks the header. Throws MapFormatException.
    explicit RoadGraphReader(os::InputStream* section);
    ~RoadGraphReader();
    RoadGraphReader(const RoadGraphReader&) = delete;
    RoadGraphReader& operator=(const RoadGraphReader&) = delete;

    void setRoutingOptions(uint32_t vehicle, bool byte10, bool byte11, bool byte8, bool byte12, bool modeIs0,
        bool modeIs4);
    RoutingOptionMask routingOptions() const { return m_options; }

    // A real node's record (kept for the reader's life) or a virtual node's; an unknown
    // virtual id gives one shared empty node.
    GraphNode* node(uint32_t nodeId);
    void link(GraphLink& out, uint32_t linkId);
    // The passable links of a node (level 4 left out). After reading a real node's record,
    // nextNodeId is the id of the record behind it; a cached or virtual node leaves it.
    void links(uint32_t nodeId, os::Vector<GraphLink>& out, uint32_t& nextNodeId);
    // links without the copy: the list the reader holds, valid until the next call of links,
    // a change of the routing options or of the list cache, or clearVirtualNodes. A cached
    // list is answered inline (a route search asks for one node's links after another); the
    // rest out of line. The cache holds real nodes' lists, whose records the header puts
    // inside the section, and those a caller put in under virtual ids, which come before
    // the virtual nodes' own: a hit is the answer whatever the id.
    std::span<const GraphLink> links(uint32_t nodeId, uint32_t& nextNodeId)
    {
        LinkListCache::Miss miss;
        if (const HeldLinkList* cached = m_linkListCache.find(nodeId, miss))
            return cached->view();
        return uncachedLinks(nodeId, nextNodeId, miss);
    }

    // The passable links of a real node read from its record and priced, as links reads
    // them on a miss, without the list cache; the id of the next node.
    uint32_t readLinks(uint32_t nodeId, os::Vector<GraphLink>& out);
    // The stored record: value and raw link list; the id of the next node.
    uint32_t readNode(uint32_t nodeId, GraphNode& out, os::Vector<GraphLinkFields>& links);
    void readNodeValue(uint32_t nodeId, GraphNode& out);
    // One link entry; the id just after it.
    uint32_t readLinkAt(uint32_t linkId, GraphLinkFields& out);
    // The entry at the reader; false at the end bit of a list.
    bool readLinkFields(os::BitReader& reader, GraphLinkFields& out);
    // readLinkFields that also gives the index of the link's attribute in the table.
    bool readLinkFields(os::BitReader& reader, GraphLinkFields& out, uint32_t& attributeIndex);
    uint32_t attributeLevel(uint32_t attributeIndex);

    // The nodes near a point of the map usable as route starts (direction 0) or ends (1).
    void findNodesNear(const gfx::Point& point, uint32_t direction, os::Vector<uint32_t>& out);
    bool appendNodesNear(const gfx::Point& point, uint32_t direction, os::Vector<uint32_t>& out);
    void collectIndexedNodes(uint32_t indexValue, uint32_t direction, os::Vector<uint32_t>& out);

    void addVirtualLink(GraphLink& out, uint32_t target, uint32_t measure, uint32_t cost);
    uint32_t addVirtualNode(const os::Vector<GraphLink>& links);
    void clearVirtualNodes();

    uint32_t lastNodeId() const { return m_lastNodeId; }
    uint32_t firstBorderNodeId() const { return m_firstBorderNodeId; }
    uint32_t lastLinkId() const { return m_lastLinkId; }
    const os::Vector<uint32_t>& attributes() const { return m_attributes; }
    const LayerHeader& layerParameters() const { return m_params; }
    uint32_t headerWord(uint32_t i) const { return i < 3 ? m_headerWords[i] : 0; }
    uint32_t measureWidth() const { return m_measureWidth; }
    uint32_t costBasisWidth() const { return m_costBasisWidth; }
    uint32_t nodeValueWidth() const { return m_nodeValueWidth; }
    uint32_t coordinateBits() const { return m_coordinateBits; }
    uint32_t nodeRefWidth() const { return m_nodeRefWidth; }
    uint32_t attributeIndexWidth() const { return m_attributeIndexWidth; }
    uint64_t dataStart() const { return m_dataStart; }
    LinkCache& linkCache() { return m_linkCache; }
    LinkListCache& linkListCache() { return m_linkListCache; }

private:
    void readHeader();
    // A bit reader at the data-area bit offset, which must lie inside the section.
    os::BitReader readerAt(uint64_t bitFromStart);
    // The same, unchecked, leaving the section's field reader as it is: for a field reader
    // without bytes in memory, which holds nothing the bit reader's use of the stream could
    // leave stale.
    os::BitReader streamReaderAt(uint64_t bitFromStart);
    // The field reader of the section, made on first use and again after anything else
    // has used the stream (a bit reader, the spatial index), since it takes the stream's
    // bytes in memory when made.
    BitFieldReader& sectionFields()
    {
        if (!m_fields)
            makeSectionFields();
        return *m_fields;
    }
    // Makes the field reader and, for one over bytes in memory, the bound of the entries
    // decodeWindowedLinks takes.
    void makeSectionFields();
    // Throws unless the bit lies inside the section (inline: every links call checks).
    void checkStart(uint64_t bitFromStart) const
    {
        if (bitFromStart >= m_sectionBits)
            throwDamaged();
    }
    [[noreturn]] static void throwDamaged();
    // Throws unless n more bits lie inside the section.
    void need(const os::BitReader& reader, uint64_t n) const;
    // Inline: every record read checks its value first.
    void needAt(uint64_t bitPosition, uint64_t n) const
    {
        if (bitPosition + n > m_sectionBits)
            throwDamaged();
    }
    // The record decoders over an os::BitReader or, for a section in memory, a cursor over
    // its bytes: the same fields and checks either way.
    template <typename Bits>
    bool decodeLink(Bits& reader, GraphLinkFields& out, uint32_t& attributeIndex);
    // What decoding a link entry needs, set with the header. The decoding loops read it
    // where the reader keeps it: a copy per record does not stay in registers beside what
    // the loops hold, and is work on every record.
    struct LinkEntryLayout {
        uint64_t dataStart;
        uint64_t sectionBits;
        const uint32_t* attributes;
        uint32_t attributeCount;
        uint32_t fieldBits;
        uint32_t lastNodeId;
        uint32_t lastLinkId;
        uint8_t nodeRefWidth;
        uint8_t measureWidth;
        uint8_t costBasisWidth;
        uint8_t attributeIndexWidth;
        // Whether an entry with its leading 0 fits the 57 bits one window load gives, and
        // where each field lies in it: the shift from the entry's first bit and the mask
        // of the field's width.
        bool fitsWindow;
        uint8_t measureShift;
        uint8_t costBasisShift;
        uint8_t attributeShift;
        uint32_t nodeRefMask;
        uint32_t measureMask;
        uint32_t costBasisMask;
        uint32_t attributeMask;
    };
    template <typename Bits>
    [[gnu::always_inline]] static bool decodeLink(const LinkEntryLayout& layout, Bits& reader,
        GraphLinkFields& out, uint32_t& attributeIndex);
    template <typename Bits>
    uint32_t decodeNode(Bits& reader, uint32_t nodeId, GraphNode& out, os::Vector<GraphLinkFields>& links);
    // The node's passable links, priced; the bit behind its record.
    // Out is an os::Vector<GraphLink> or the list cache's HeldLinkList, each new link made
    // at its end by newLink (null when there is no room).
    static GraphLink* newLink(os::Vector<GraphLink>& list) { return list.appendSlot() ? &list.back() : nullptr; }
    static GraphLink* newLink(HeldLinkList& list) { return list.appendLink(); }
    template <typename Bits, typename List>
    uint64_t decodePassableLinks(Bits& reader, List& out);
    // Out of line: inlined into the miss path, the decoding loops lose registers to it.
    template <typename List>
    [[gnu::noinline]] uint64_t readPassableLinks(uint64_t start, List& out);
    // decodePassableLinks's loop over the entries whose window lies in memory, for a
    // layout that fits the window: false when it read the list's end bit, true when the
    // entries from the cursor on are left to the checked decoder.
    template <typename Cursor, typename List>
    bool decodeWindowedLinks(Cursor& reader, List& out);
    // links of a node that the list cache does not hold: a virtual node's, a real node's
    // read into a new entry, or for a record starting outside the section the throw.
    // The miss is where the cache looked for the node.
    std::span<const GraphLink> uncachedLinks(uint32_t nodeId, uint32_t& nextNodeId, LinkListCache::Miss miss);
    // links on a miss of the list cache: makes the node's entry and reads the record at
    // start into it (aside, when the cache could not make one). Inline in uncachedLinks,
    // so that a miss makes one call.
    [[gnu::always_inline]] inline std::span<const GraphLink> readIntoEntry(uint32_t nodeId, uint64_t start,
        uint32_t& nextNodeId, LinkListCache::Miss miss);
    void query(const gfx::Rect& rect, os::Vector<uint32_t>* values, gfx::Rect* bounds);

    os::OwnedPtr<os::InputStream> m_owner;
    os::InputStream* m_stream;
    // The stream's view on bytes in memory, taken once: it lives as long as the stream,
    // and a bit reader made for each record takes it from here instead of asking again.
    os::InPlaceView m_view;
    uint64_t m_sectionBits = 0;
    uint32_t m_headerWords[3] = {};
    uint32_t m_lastNodeId = 0;
    uint32_t m_firstBorderNodeId = 0;
    uint32_t m_lastLinkId = 0;
    os::Vector<uint32_t> m_attributes;
    uint32_t m_nodeListBase = 0;
    uint32_t m_spatialIndexPos = 0;
    uint32_t m_measureWidth = 0;
    uint32_t m_costBasisWidth = 0;
    uint32_t m_nodeValueWidth = 0;
    uint32_t m_coordinateBits = 0;
    LayerHeader m_params;
    uint64_t m_dataStart = 0;
    uint8_t m_nodeRefWidth = 0;
    uint8_t m_attributeIndexWidth = 0;
    // The bits of a link entry after its leading 0.
    uint32_t m_linkFieldBits = 0;
    // The header's widths and bounds as the link decoders take them, set with the header.
    LinkEntryLayout m_linkLayout{};
    os::HashMap<uint32_t, GraphNode> m_nodes;
    os::HashMap<uint32_t, os::RefPtr<VirtualGraphNode>> m_virtualNodes;
    os::HashMap<uint32_t, GraphLink> m_virtualLinks;
    uint32_t m_nextVirtualNodeId = 0;
    uint32_t m_nextVirtualLinkId = 0;
    LinkCache m_linkCache;
    LinkListCache m_linkListCache;
    RoutingOptionMask m_options;
    os::OwnedPtr<SpatialIndexReader> m_spatialIndex;
    // Reset whenever the stream is used other than through it.
    std::optional<BitFieldReader> m_fields;
    // The bit below which a link entry lies wholly in the section, its eight-byte window
    // in the field reader's bytes, and its id at most the last link id; set with m_fields.
    uint64_t m_windowedLinksEnd = 0;
    GraphNode m_emptyNode;
    // The stored links of the node links() reads, kept to spare an allocation per node.
    os::Vector<GraphLinkFields> m_fieldScratch;
    // The list links reads and hands out when the cache could not make an entry for it.
    os::Vector<GraphLink> m_uncachedLinks;
    // The restriction level of each attribute under the routing options and the price of
    // its links' cost bases at that level, worked out on first use (unknownLevel before)
    // and forgotten when the options change; one for each attribute from the header on,
    // then one for each further index the index width can hold.
    static constexpr uint8_t unknownLevel = 0xFF;
    // The level of the entries for the indexes the index width holds past the table.
    static constexpr uint8_t outsideTableLevel = 0xFE;
    struct AttributePrice {
        RouteCostModel::LinkPrice price;
        uint8_t level = unknownLevel;
    };
    // The attribute's entry, worked out when unknown.
    const AttributePrice& attributePrice(uint32_t attributeIndex);
    // The entry of a link's attribute index as the link decoders price it: worked out when
    // unknown, null for an impassable link; an index past the table throws.
    [[gnu::always_inline]] inline const AttributePrice* passablePrice(const AttributePrice* prices, uint32_t index);
    os::Vector<AttributePrice> m_attributePrices;
};

// The link with its cost under the options; answers its restriction level.
uint32_t makeGraphLink(GraphLink& out, RoadGraphReader* reader, const GraphLinkFields& fields, RoutingOptionMask options);
