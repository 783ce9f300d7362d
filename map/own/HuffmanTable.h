#pragma once

#include "os/core/Vector.h"
#include "os/io/BitReader.h"

#include <cstdint>

// A prefix-code table stored in map data: either flat (plain fields of a fixed width) or a
// binary tree built from the stored codes. Node 0 is the root; a node whose two words are
// equal is a leaf holding its symbol.
//
// Stored forms: 0 lists each code in whole bytes, 1 packs them with stored widths, 2 gives
// canonical code lengths of increasing symbols (the first bit read is the most
// significant bit of the canonical code). A stored table may start with a flat marker.
//
// Loading refuses damaged tables (answers false): an unknown form, a width or code length
// above 32, codes that are not prefix-free, or more entries than the stream can hold.
class HuffmanTable {
public:
    struct Node {
        uint32_t child0 = 0;
        uint32_t child1 = 0;
    };

    HuffmanTable() = default;

    // With the flat marker: 8 bits for form 0, 1 bit for forms 1 and 2; non-zero means a
    // flat table of the u32 count that follows.
    bool load(os::BitReader& reader, uint32_t form);
    // A coded table of the form, without the marker.
    bool loadCoded(os::BitReader& reader, uint32_t form);
    // Moves the reader over a stored table as loading would, without building it and
    // without allocating. False for an unknown form, widths or lengths above 32 and counts
    // beyond the stream; codes are not checked.
    static bool skip(os::BitReader& reader, uint32_t form);
    static bool skipCoded(os::BitReader& reader, uint32_t form);

    // The next symbol. A flat table answers the next flatWidth bits. Throws
    // MapFormatException for a coded table without entries and for a path that leads to
    // no code. The codes of up to lookupBits bits come from a lookup table indexed by the
    // next bits (those of the reader's current word, joined with the next word's where
    // they run into it); longer codes continue through the tree. The symbols and bits
    // read are those of walk.
    uint32_t decode(os::BitReader& reader) const
    {
        // Flat tables and tables without a lookup have none of its entries.
        if (m_lookup.empty())
            return m_flat ? reader.read(m_flatWidth) : walk(reader);
        const uint32_t index = reader.bitIndex();
        const Lookup entry = m_lookup[(reader.word() >> index) & m_lookupMask];
        if (entry.leafLength <= 32 - index) {
            reader.read(entry.length);
            return entry.value;
        }
        return decodeOnward(reader, entry, 32 - index);
    }
    // The symbol whose code begins `bits` (the next bits of the data, low bit first, of
    // which at least lookupBits are the data's own), when the lookup table holds that code
    // whole: true with the code's length. The symbol and length are those decode gives.
    // False for a flat table, one without a lookup, a code longer than lookupBits and a
    // path to no code, for decode to answer (or throw). For a reader that holds the bits
    // of a record at hand and needs no os::BitReader for its coded field.
    bool decodeShort(uint64_t bits, uint32_t& symbol, uint32_t& length) const
    {
        if (m_lookup.empty())
            return false;
        const Lookup& entry = m_lookup[uint32_t(bits) & m_lookupMask];
        if (entry.kind != Lookup::leaf)
            return false;
        symbol = entry.value;
        length = entry.length;
        return true;
    }
    // The same symbol by the tree walk, one bit read at a time.
    uint32_t walk(os::BitReader& reader) const
    {
        if (m_nodes.empty())
            throwEmpty();
        const Node* nodes = m_nodes.data();
        uint32_t node = 0;
        while (nodes[node].child0 != nodes[node].child1) {
            const uint32_t next = reader.read(1) ? nodes[node].child1 : nodes[node].child0;
            if (next == 0)
                throwNoCode();
            node = next;
        }
        return nodes[node].child0;
    }

    static constexpr uint32_t lookupBits = 10;

    // Back to a new table: no nodes, not flat.
    void clear();

    bool isFlat() const { return m_flat != 0; }
    uint32_t maxSymbol() const { return m_maxSymbol; }
    uint32_t flatWidth() const { return m_flatWidth; }
    const os::Vector<Node>& nodes() const { return m_nodes; }

private:
    bool loadListed(os::BitReader& reader);
    bool loadPacked(os::BitReader& reader);
    bool loadCanonical(os::BitReader& reader);
    // Adds the code (bit 0 read first) of length bits; false when it collides with a code
    // already added or memory runs out.
    bool addCode(uint32_t code, uint32_t length, uint32_t symbol, os::Vector<uint8_t>& leaves);

    // A lookup entry for the next bits: a leaf (its symbol and code length), a node of the
    // tree lookupWidth bits down (the code is longer), or no code on this path.
    struct Lookup {
        static constexpr uint8_t leaf = 0;
        static constexpr uint8_t inner = 1;
        static constexpr uint8_t noCode = 2;

        // The code length of a leaf; above any word's bits for the other kinds, so that
        // one comparison tells a leaf whose code lies within the current word.
        static constexpr uint8_t notLeaf = 0xFF;

        uint32_t value = 0;
        uint16_t length = 0;
        uint8_t kind = noCode;
        uint8_t leafLength = notLeaf;
    };
    // Builds the lookup table from the tree (none when memory runs out: decode walks).
    void buildLookup();
    // The rest of decode, for an entry looked up with only available bits of the current
    // word at hand: looks again across the word's end, or walks on from the entry's node.
    uint32_t decodeOnward(os::BitReader& reader, Lookup entry, uint32_t available) const;

    [[noreturn]] static void throwEmpty();
    [[noreturn]] static void throwNoCode();

    os::Vector<Node> m_nodes;
    os::Vector<Lookup> m_lookup;
    uint32_t m_lookupMask = 0;
    uint32_t m_lookupWidth = 0;
    uint32_t m_maxSymbol = 0;
    uint32_t m_flatWidth = 0;
    uint8_t m_flat = 0;
};
