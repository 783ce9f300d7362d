/*
 * Reads prefix-code tables from map data and decodes symbols with them. Loading takes the stored
 * codes one by one into a binary tree through addCode, then derives from the tree a lookup table
 * indexed by the next bits of the data. decodeOnward finishes the symbols that a single lookup in
 * the header's decode cannot settle. The skip methods read the same fields in the same order as
 * the loaders, so a change to a stored form has to be made in both.
 */
#include "map/own/HuffmanTable.h"

#include "map/MapFormatException.h"
#include "os/core/FastMath.h"

namespace {

constexpr uint32_t maxCodeLength = 32;

// Whether the stream still holds bits bits after the reader's position.
bool hasBits(const os::BitReader& reader, uint64_t bits)
{
    return uint64_t(reader.bitsLeft()) >= bits;
}

void alignToByte(os::BitReader& reader)
{
    // Skips up to the next byte boundary: at bit index 13 partial is 5 and 3 bits are skipped. An
    // aligned reader must stay put, or a whole byte of the following data would be lost.
    const uint32_t partial = reader.bitIndex() % 8;
    if (partial != 0)
        reader.skip(8 - partial);
}

// Turns a code written most significant bit first into the order addCode takes, bit 0 first: 110
// of length 3 becomes 011.
uint32_t reverseBits(uint32_t code, uint32_t length)
{
    uint32_t reversed = 0;
    for (uint32_t i = 0; i < length; ++i)
        reversed |= ((code >> i) & 1u) << (length - 1 - i);
    return reversed;
}

struct Entry {
    uint32_t symbol;
    uint32_t length;
};

// The widths of a canonical table's header.
struct CanonicalWidths {
    uint32_t first;
    uint32_t delta;
    uint32_t base;
    uint32_t extra;

    bool read(os::BitReader& reader)
    {
        // Each 6-bit field can hold up to 63, while a single read yields at most 32 bits, hence
        // the range checks before the widths are used.
        first = reader.read(6);
        delta = reader.read(6);
        base = reader.read(6);
        extra = reader.read(6);
        return first <= 32 && delta <= 32 && base <= maxCodeLength && extra <= 32;
    }
};

// The flat marker: 8 bits for form 0, 1 bit otherwise.
uint32_t markerBits(uint32_t form)
{
    return form == 0 ? 8 : 1;
}

}

void HuffmanTable::clear()
{
    m_nodes.resize(0);
    m_lookup.resize(0);
    m_lookupMask = 0;
    m_lookupWidth = 0;
    m_maxSymbol = 0;
    m_flatWidth = 0;
    m_flat = 0;
}

bool HuffmanTable::load(os::BitReader& reader, uint32_t form)
{
    if (form > 2)
        return false;
    if (reader.read(markerBits(form)) == 0)
        return loadCoded(reader, form);
    // The empty lookup left by clear is what sends decode to its flat branch; one remaining from
    // an earlier load would be consulted instead of the fixed-width field.
    clear();
    const uint32_t count = reader.read(32);
    m_flat = 1;
    m_maxSymbol = count - 1;
    m_flatWidth = os::highestBit(count);
    return true;
}

bool HuffmanTable::loadCoded(os::BitReader& reader, uint32_t form)
{
    // The form readers append to m_nodes, and addCode creates a root only in an empty tree, so old
    // nodes have to go first.
    clear();
    bool loaded = false;
    switch (form) {
    case 0:
        loaded = loadListed(reader);
        break;
    case 1:
        loaded = loadPacked(reader);
        break;
    case 2:
        loaded = loadCanonical(reader);
        break;
    default:
        return false;
    }
    // A reader that fails midway leaves part of a tree behind, which must not be decoded with. A
    // table without entries counts as loaded; it gets no lookup, and decoding from it throws.
    if (!loaded)
        clear();
    else
        buildLookup();
    return loaded;
}

bool HuffmanTable::loadListed(os::BitReader& reader)
{
    // A full binary tree of n leaves has 2n - 1 nodes, so the reservation covers it. Sparse codes
    // can need more, and then push_back grows the vector.
    const uint32_t count = reader.read(16);
    // Every entry takes at least its symbol and length fields.
    if (!hasBits(reader, uint64_t(count) * 24) || !m_nodes.reserve(2 * count))
        return false;
    os::Vector<uint8_t> leaves;
    for (uint32_t i = 0; i < count; ++i) {
        // The check before the loop counts only the fixed fields. The codes read in between use up
        // bits too, so the rest is checked again for each entry.
        if (!hasBits(reader, 24))
            return false;
        const uint32_t symbol = reader.read(16);
        const uint32_t length = reader.read(8);
        if (length > maxCodeLength)
            return false;
        // The code fills whole bytes: a length of 11 is stored in 16 bits, of which addCode uses
        // the low 11.
        const uint32_t stored = (length + 7) / 8 * 8;
        if (!hasBits(reader, stored))
            return false;
        const uint32_t code = reader.read(stored);
        if (!addCode(code, length, symbol, leaves))
            return false;
    }
    return true;
}

bool HuffmanTable::loadPacked(os::BitReader& reader)
{
    // A 5-bit symbol width ends at 31 and needs no check, but the 6-bit length width can reach 63.
    const uint32_t symbolWidth = reader.read(5);
    const uint32_t lengthWidth = reader.read(6);
    const uint32_t count = reader.read(16);
    if (lengthWidth > 32)
        return false;
    if (!hasBits(reader, uint64_t(count) * (symbolWidth + lengthWidth)) || !m_nodes.reserve(2 * count))
        return false;
    os::Vector<uint8_t> leaves;
    for (uint32_t i = 0; i < count; ++i) {
        if (!hasBits(reader, symbolWidth + lengthWidth))
            return false;
        // Here the length comes before the symbol, the reverse of form 0, and the code follows in
        // exactly length bits without padding.
        const uint32_t length = reader.read(lengthWidth);
        const uint32_t symbol = reader.read(symbolWidth);
        if (length > maxCodeLength || !hasBits(reader, length))
            return false;
        const uint32_t code = reader.read(length);
        if (!addCode(code, length, symbol, leaves))
            return false;
    }
    return true;
}

bool HuffmanTable::loadCanonical(os::BitReader& reader)
{
    // A zero bit stands for a table without entries, which is a valid result and has no padding
    // after it.
    if (reader.read(1) == 0)
        return true;
    CanonicalWidths widths;
    if (!widths.read(reader))
        return false;
    os::Vector<Entry> entries;
    uint32_t counts[maxCodeLength + 1] = {};
    uint32_t longest = 0;
    // Symbols are stored as differences: a first symbol of 5 and deltas 2, 1, 0 give 5, 7 and 8,
    // the zero ending the list. The sum is kept in 64 bits so that passing 32 bits is noticed
    // instead of wrapping.
    uint64_t symbol = reader.read(widths.first);
    for (;;) {
        const uint32_t length = widths.base + reader.read(widths.extra);
        if (length > maxCodeLength || !entries.push_back(Entry{uint32_t(symbol), length}))
            return false;
        ++counts[length];
        if (length > longest)
            longest = length;
        // The list must end before the data does.
        if (!hasBits(reader, widths.delta))
            return false;
        const uint32_t delta = reader.read(widths.delta);
        if (delta == 0)
            break;
        symbol += delta;
        if (symbol > 0xFFFFFFFFu)
            return false;
    }
    alignToByte(reader);

    // The first code of each length follows from the counts of the shorter ones. Lengths 1, 2, 3,
    // 3 give next[1] = 0, next[2] = (0 + 1) * 2 = 2 and next[3] = (2 + 1) * 2 = 6, so the codes
    // are 0, 10, 110 and 111.
    uint64_t next[maxCodeLength + 1] = {};
    for (uint32_t l = 1; l <= longest; ++l)
        next[l] = (next[l - 1] + counts[l - 1]) * 2;
    if (!m_nodes.reserve(entries.size() + 1))
        return false;
    os::Vector<uint8_t> leaves;
    for (const Entry& entry : entries) {
        // Codes of equal length are handed out in symbol order, since the entries are in that
        // order. Three codes of length 1 would be 0, 1 and 2, and 2 >> 1 is not zero, so the third
        // is refused. A code of length 0 can likewise only stand alone.
        const uint64_t code = next[entry.length]++;
        // A code that no longer fits its length means the lengths oversubscribe the tree.
        if (code >> entry.length != 0)
            return false;
        if (!addCode(reverseBits(uint32_t(code), entry.length), entry.length, entry.symbol, leaves))
            return false;
    }
    return true;
}

bool HuffmanTable::addCode(uint32_t code, uint32_t length, uint32_t symbol, os::Vector<uint8_t>& leaves)
{
    // leaves runs parallel to m_nodes, one flag per node. The nodes alone cannot tell a leaf of
    // symbol 0 from a new node without children, as both hold two zeros.
    if (m_nodes.empty()) {
        if (!m_nodes.push_back(Node{}) || !leaves.push_back(0))
            return false;
    }
    // With length 0 the loop is not entered and the root itself becomes the leaf: a table of one
    // symbol that takes no bits. Further codes then fail on leaves[0].
    uint32_t node = 0;
    for (uint32_t i = 0; i < length; ++i) {
        // An existing code is a prefix of this one.
        if (leaves[node])
            return false;
        const bool one = (code >> i) & 1u;
        uint32_t child = one ? m_nodes[node].child1 : m_nodes[node].child0;
        // Zero can mean "no child" because node 0 is the root and never a child.
        if (child == 0) {
            // The new node's index is the size before the push, so children come after their
            // parents, which buildLookup relies on. The parent is indexed again after the push, as
            // growing may move the nodes.
            child = m_nodes.size();
            if (!m_nodes.push_back(Node{}) || !leaves.push_back(0))
                return false;
            (one ? m_nodes[node].child1 : m_nodes[node].child0) = child;
        }
        node = child;
    }
    // The same code twice, or this code is a prefix of an existing one.
    if (leaves[node] || m_nodes[node].child0 != 0 || m_nodes[node].child1 != 0)
        return false;
    m_nodes[node] = Node{symbol, symbol};
    leaves[node] = 1;
    if (symbol > m_maxSymbol)
        m_maxSymbol = symbol;
    return true;
}

bool HuffmanTable::skip(os::BitReader& reader, uint32_t form)
{
    if (form > 2)
        return false;
    // Any non-zero marker means a flat table, as loading takes it.
    if (reader.read(markerBits(form)) == 0)
        return skipCoded(reader, form);
    reader.skip(32);
    return true;
}

// Checks the remaining bits and the lengths as it goes, so that a damaged count ends the loop
// early instead of running on past the data.
bool HuffmanTable::skipCoded(os::BitReader& reader, uint32_t form)
{
    switch (form) {
    case 0: {
        const uint32_t count = reader.read(16);
        if (!hasBits(reader, uint64_t(count) * 24))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (!hasBits(reader, 24))
                return false;
            reader.skip(16);
            const uint32_t length = reader.read(8);
            if (length > maxCodeLength)
                return false;
            reader.skip((length + 7) / 8 * 8);
        }
        return true;
    }
    case 1: {
        const uint32_t symbolWidth = reader.read(5);
        const uint32_t lengthWidth = reader.read(6);
        const uint32_t count = reader.read(16);
        if (lengthWidth > 32 || !hasBits(reader, uint64_t(count) * (symbolWidth + lengthWidth)))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (!hasBits(reader, symbolWidth + lengthWidth))
                return false;
            const uint32_t length = reader.read(lengthWidth);
            if (length > maxCodeLength)
                return false;
            // Symbol and code lie next to each other and neither value is needed, so one skip
            // passes both.
            reader.skip(symbolWidth + length);
        }
        return true;
    }
    case 2: {
        if (reader.read(1) == 0)
            return true;
        CanonicalWidths widths;
        if (!widths.read(reader))
            return false;
        reader.skip(widths.first);
        for (;;) {
            if (widths.base + reader.read(widths.extra) > maxCodeLength)
                return false;
            if (!hasBits(reader, widths.delta))
                return false;
            if (reader.read(widths.delta) == 0)
                break;
        }
        alignToByte(reader);
        return true;
    }
    default:
        return false;
    }
}

void HuffmanTable::buildLookup()
{
    // Reset first, so that running out of memory below leaves an empty lookup and decode falls
    // back to walking the tree.
    m_lookup.resize(0);
    m_lookupMask = 0;
    m_lookupWidth = 0;
    if (m_nodes.empty())
        return;
    const Node* nodes = m_nodes.data();
    const uint32_t count = m_nodes.size();
    // The width: the deepest code up to lookupBits (a tree of one leaf takes no bits).
    // Inner nodes come after their parents, so one pass in order gives every depth.
    os::Vector<uint8_t> depth;
    if (!depth.resize(count))
        return;
    depth[0] = 0;
    uint32_t width = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The two words of a leaf are its symbol, not node indexes, and must not be followed.
        if (nodes[i].child0 == nodes[i].child1)
            continue;
        // Depths stop at lookupBits, which keeps the lookup at 1024 entries or fewer however long
        // the codes are.
        const uint8_t below = uint8_t(depth[i] < lookupBits ? depth[i] + 1 : lookupBits);
        for (uint32_t child : {nodes[i].child0, nodes[i].child1}) {
            if (child != 0 && child < count && child > i) {
                depth[child] = below;
                if (below > width)
                    width = below;
            }
        }
    }
    if (!m_lookup.resize(1u << width))
        return;
    // Follows each bit pattern from the root, bit 0 first as the reader delivers it. A short code
    // fills all patterns that begin with it: at width 3 the one-bit code 0 takes entries 0, 2, 4
    // and 6.
    for (uint32_t bits = 0; bits < (1u << width); ++bits) {
        Lookup entry;
        uint32_t node = 0;
        uint32_t used = 0;
        for (;;) {
            // Tested before the width, so that a code of exactly width bits is stored as a leaf
            // and not as an inner node.
            if (nodes[node].child0 == nodes[node].child1) {
                entry.kind = Lookup::leaf;
                entry.value = nodes[node].child0;
                entry.length = uint16_t(used);
                entry.leafLength = uint8_t(used);
                break;
            }
            if (used == width) {
                entry.kind = Lookup::inner;
                entry.value = node;
                entry.length = uint16_t(used);
                break;
            }
            const uint32_t next = (bits >> used) & 1u ? nodes[node].child1 : nodes[node].child0;
            ++used;
            if (next == 0) {
                // The length includes the bit that led nowhere, which lets decodeOnward tell
                // whether that bit was real data or one of the zeros past the word. leafLength
                // keeps its high default, so decode hands the entry on.
                entry.kind = Lookup::noCode;
                entry.length = uint16_t(used);
                break;
            }
            node = next;
        }
        m_lookup[bits] = entry;
    }
    m_lookupWidth = width;
    m_lookupMask = (1u << width) - 1;
}

// Flattened: the bit reads here are otherwise left as calls.
[[gnu::flatten]] uint32_t HuffmanTable::decodeOnward(os::BitReader& reader, Lookup entry, uint32_t available) const
{
    const Node* nodes = m_nodes.data();
    uint32_t node = 0;
    // The entry was looked up with zeros for the bits past the word; it holds unless its
    // answer depends on them.
    const bool withinWord = entry.kind == Lookup::inner ? m_lookupWidth <= available : entry.length <= available;
    // Only fewer than lookupBits bits are left here, so the shift by available below stays well
    // under 32.
    if (!withinWord) {
        // Look again with the next word's bits joined on. The path over the bits at hand
        // reached neither a code nor a dead end, so every answer lies past them.
        const uint32_t low = reader.word() >> reader.bitIndex();
        // Uses up the current word and brings in the next, which is why low is taken before it.
        // With 3 bits available, low supplies bits 0 to 2 of the index and the new word the bits
        // from 3 up; a code of 5 bits then has 2 left to read.
        reader.read(available);
        entry = m_lookup[(low | (reader.word() << available)) & m_lookupMask];
        if (entry.kind == Lookup::leaf) {
            reader.read(entry.length - available);
            return entry.value;
        }
        if (entry.kind == Lookup::noCode)
            throwNoCode();
        reader.read(m_lookupWidth - available);
        node = entry.value;
    } else if (entry.kind == Lookup::inner) {
        reader.read(m_lookupWidth);
        node = entry.value;
    } else {
        // A leaf within the word was already answered by decode, so what arrives here is a path to
        // no code.
        throwNoCode();
    }
    // Codes longer than the lookup: the walk over the bits at hand in the current word,
    // then the next word's.
    for (;;) {
        const uint32_t index = reader.bitIndex();
        const uint32_t inWord = 32 - index;
        uint32_t bits = reader.word() >> index;
        uint32_t used = 0;
        while (nodes[node].child0 != nodes[node].child1) {
            if (used == inWord)
                break;
            const uint32_t next = (bits & 1u) ? nodes[node].child1 : nodes[node].child0;
            bits >>= 1;
            ++used;
            if (next == 0)
                throwNoCode();
            node = next;
        }
        // The whole word read loads the next one.
        reader.read(used);
        // Tested after the read, so that the code's own bits are consumed before its symbol is
        // returned. At an inner node the word has run out, and the walk goes on from the same node
        // with the next word.
        if (nodes[node].child0 == nodes[node].child1)
            return nodes[node].child0;
    }
}

void HuffmanTable::throwEmpty()
{
    throw MapFormatException();
}

void HuffmanTable::throwNoCode()
{
    throw MapFormatException();
}
