/*
 * Builds small binary headers and tables in memory, with multi-byte integers stored lowest byte
 * first. The functions share no state and can be called in any order; the build functions each
 * return a new byte vector. Whole words go through putLE32, which appends, or setLE32, which fills
 * space reserved beforehand. Fields of odd bit widths are collected in a BitSink, whose bytes are
 * then added to the output. Counts, sizes and offsets are derived from the scene unless it
 * supplies a replacement.
 */
#include "RecordTableWriter.h"

#include "BitSink.h"

namespace mapwriter {

namespace {

void putLE32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The four bytes from at must already exist, since operator[] neither grows the vector nor checks
// the index.
void setLE32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

}

std::vector<uint8_t> buildQtxFile(const QtxHeaderScene& scene, const std::vector<uint8_t>& texture)
{
    // All 208 bytes start as zero, so header fields that are not set below stay zero.
    std::vector<uint8_t> out(208, 0);
    setLE32(out, 0, scene.magic);
    setLE32(out, 4, scene.version);
    setLE32(out, 8, scene.fileSize ? scene.fileSize : uint32_t(208 + texture.size()));
    setLE32(out, 12, scene.dataStamp);
    // Negative bounds keep their two's complement pattern: -100 is stored as 9C FF FF FF.
    setLE32(out, 24, uint32_t(scene.minY));
    setLE32(out, 32, uint32_t(scene.maxY));
    out[40] = uint8_t(scene.year);
    out[41] = uint8_t(scene.year >> 8);
    out[42] = scene.month;
    out[43] = scene.day;
    setLE32(out, 92, scene.layeredWord);
    out.insert(out.end(), texture.begin(), texture.end());
    return out;
}

std::vector<uint8_t> buildQm3Header(uint32_t version, uint32_t skip, uint32_t word16, uint32_t word20)
{
    std::vector<uint8_t> out;
    putLE32(out, 0x334D5147);  // "GQM3"
    putLE32(out, version);
    // In version 0 the third word is the skip count and ends the header; other versions put 0 here
    // and the skip count in the fourth word.
    putLE32(out, version == 0 ? skip : 0);
    if (version != 0) {
        putLE32(out, skip);
        putLE32(out, word16);
        putLE32(out, word20);
    }
    out.resize(out.size() + skip, 0xA5);
    return out;
}

// Writes seven bits a byte, lowest first, with the top bit set on each byte but the last: 300
// becomes AC 02. Zero still takes one byte, and the largest value takes five.
void appendVarUInt(std::vector<uint8_t>& out, uint32_t value)
{
    while (value >= 0x80) {
        out.push_back(uint8_t(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    out.push_back(uint8_t(value));
}

std::vector<uint8_t> buildRecordBlock(const RecordBlockScene& s)
{
    std::vector<uint8_t> out = {0x51, 0x41, 0x49, 0x4F};  // "QAIO"
    appendVarUInt(out, s.firstVarUInt);
    // An override changes just this count; the records packed below remain those of s.records.
    appendVarUInt(out, s.countOverride >= 0 ? uint32_t(s.countOverride) : uint32_t(s.records.size()));
    BitSink bits;
    bits.put(s.blockFlags, 5);
    const bool coordinates = (s.blockFlags & 3) != 0;
    if (coordinates) {
        bits.put(s.xBase, 32);
        bits.put(s.yBase, 32);
        // Five bits cannot hold 32, so that width is stored as 0. The packing widths further down
        // read 0 as 32 by the same rule.
        bits.put(s.xBits & 31, 5);
        bits.put(s.yBits & 31, 5);
    }
    bits.put(s.kindBase, 5);
    bits.put(s.kindBits, 5);
    bits.put(s.mapIndexBits, 5);
    bits.put(s.entryIndexBits, 5);
    bits.put(s.valueBase, 32);
    bits.put(s.valueBits, 5);
    const uint32_t xBits = s.xBits == 0 ? 32 : s.xBits, yBits = s.yBits == 0 ? 32 : s.yBits;
    for (const BlockRecordScene& r : s.records) {
        if (s.blockFlags & 1) {
            // Unsigned subtraction wraps, so negative coordinates work if the base holds the same
            // kind of bit pattern: x = -5 with xBase 0xFFFFFFF6 (-10) gives 5.
            bits.put(uint32_t(r.x) - s.xBase, xBits);
            bits.put(uint32_t(r.y) - s.yBase, yBits);
        }
        // The two flag bits are independent: with both set, a record holds its point and then its
        // rectangle.
        if (s.blockFlags & 2) {
            bits.put(uint32_t(r.minX) - s.xBase, xBits);
            bits.put(uint32_t(r.minY) - s.yBase, yBits);
            bits.put(uint32_t(r.maxX) - s.xBase, xBits);
            bits.put(uint32_t(r.maxY) - s.yBase, yBits);
        }
        bits.put(r.kind - s.kindBase, s.kindBits);
        bits.put(r.mapIndex, s.mapIndexBits);
        bits.put(r.entryIndex, s.entryIndexBits);
        bits.put(r.value - s.valueBase, s.valueBits);
    }
    const std::vector<uint8_t> packed = bits.bytes();
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

std::vector<uint8_t> buildLinkTable(const LinkTableScene& s)
{
    std::vector<uint8_t> out(s.headerOffset, 0);
    const size_t words = out.size();
    // Reserves seven header words (28 bytes) and seven 5-bit widths (35 bits, so 5 bytes). With
    // headerOffset 16 the first area starts at 16 + 28 + 5 = 49.
    out.resize(words + 28 + 5, 0);
    const uint32_t elementCount = s.elementCount ? s.elementCount : uint32_t(s.elements.size());
    BitSink widths;
    for (uint32_t w : {s.wFirstLink, s.wLinkCount, s.wFirstMember, s.wMemberCount, s.wKey, s.wFirstGroup,
             s.wGroupCount})
        widths.put(w, 5);
    const std::vector<uint8_t> widthBytes = widths.bytes();
    std::copy(widthBytes.begin(), widthBytes.end(), out.begin() + long(words + 28));

    // Appends one area and returns its offset from the start of out, filler included. The four
    // zero bytes after it keep the offsets of empty areas distinct.
    auto area = [&out](const BitSink& sink) {
        const uint32_t at = uint32_t(out.size());
        const std::vector<uint8_t> bytes = sink.bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
        out.resize(out.size() + 4, 0);
        return at;
    };
    BitSink links, elements, members, maps, groups;
    for (const auto& l : s.links) {
        links.put(l.component, 32);
        links.put(l.key, s.wKey);
        links.put(l.flag, 1);
    }
    for (const auto& e : s.elements) {
        elements.put(e.firstLink, s.wFirstLink);
        elements.put(e.linkCount, s.wLinkCount);
        elements.put(e.value0, 32);
        elements.put(e.value1, 32);
    }
    // The width follows the count that is written, so an elementCount given by the scene also
    // changes the layout of the member rows.
    const uint32_t elementBits = bitLength(elementCount);
    for (const auto& m : s.members) {
        members.put(m.component, 32);
        members.put(m.atlasElement, elementBits);
        members.put(m.flag, 1);
    }
    for (const auto& m : s.maps) {
        maps.put(m.firstGroup, s.wFirstGroup);
        maps.put(m.groupCount, s.wGroupCount);
    }
    for (const auto& g : s.groups) {
        groups.put(g.key, s.wKey);
        groups.put(g.firstMember, s.wFirstMember);
        groups.put(g.memberCount, s.wMemberCount);
    }
    // The declarators are evaluated from left to right, which fixes the order of the areas. The
    // header can be filled in only after this, when the offsets are known.
    const uint32_t linkAt = area(links), elementAt = area(elements), memberAt = area(members), mapAt = area(maps),
                   groupAt = area(groups);
    const uint32_t header[7] = {linkAt, elementAt, memberAt, mapAt, groupAt, elementCount, uint32_t(s.maps.size())};
    for (uint32_t i = 0; i < 7; ++i)
        setLE32(out, words + 4 * i, header[i]);
    return out;
}

// Each entry takes 8 bytes, so the block is 8 + 8 * count bytes long; without entries it is a zero
// count followed by startPosition.
std::vector<uint8_t> buildIndexEntryBlock(const std::vector<IndexEntryScene>& entries, uint32_t startPosition)
{
    std::vector<uint8_t> out;
    putLE32(out, uint32_t(entries.size()));
    for (const IndexEntryScene& e : entries) {
        out.push_back(uint8_t(e.keyA));
        out.push_back(uint8_t(e.keyA >> 8));
        out.push_back(uint8_t(e.keyB));
        out.push_back(uint8_t(e.keyB >> 8));
        putLE32(out, e.value);
    }
    putLE32(out, startPosition);
    return out;
}

}
