/*
 * Writes two bit-packed parts of a map file into a growing byte buffer: the address level tables
 * and the house-number index. Each level table or street record is filled in its own BitSink and
 * then copied to a 4-byte aligned position, which is noted for the word that points at it. The
 * level tables are reached through a 64-byte block handed back to the caller, not appended. The
 * house index block goes into the buffer itself, and the record offsets in its optional street
 * table stay zero until the records have been placed.
 */
#include "AddressLevels.h"

#include "BitSink.h"

#include <algorithm>

namespace mapwriter {

namespace {

// Byte offset in the 64-byte block of each level's pair of words, file offset then entry count.
// The order isn't that of the levels: level 2 sits at 48 and level 4 at 56, behind level 5 at 32.
constexpr uint32_t levelTableWord[6] = {0, 8, 48, 16, 56, 32};

void alignFileTo(std::vector<uint8_t>& file, size_t n)
{
    while (file.size() % n)
        file.push_back(0);
}

void putWord(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (uint32_t i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

void appendWord(std::vector<uint8_t>& out, uint32_t v)
{
    out.resize(out.size() + 4);
    putWord(out, out.size() - 4, v);
}

void putNameRef(BitSink& sink, int32_t id, uint32_t nameBits)
{
    // An absent name still fills the whole nameBits with zeros, so entries keep one width.
    // Otherwise the presence bit comes first, as the lowest bit: id 5 with nameBits 8 gives the
    // field value 11.
    if (id < 0) {
        sink.put(0, nameBits);
        return;
    }
    sink.put(1, 1);
    sink.put(uint32_t(id), nameBits - 1);
}

}

std::vector<uint8_t> appendAddressLevels(std::vector<uint8_t>& file, const AddressLevelsScene& scene,
    uint32_t nameBits)
{
    std::vector<uint8_t> block(64, 0);
    // The count of each level as a parent: a level without a table counts as its parent.
    uint32_t counts[6] = {};
    for (uint32_t level = 0; level < 6; ++level) {
        // Without its own table, level 2 or 4 passes on its parent's count: with 5 entries in
        // level 1 and no level 2 table, level 3 sizes its parent field for 5.
        const bool own = scene.levelTable[level] || (level != 2 && level != 4);
        counts[level] = own ? uint32_t(scene.levels[level].size()) : (level > 0 ? counts[level - 1] : 0);
    }
    for (uint32_t level = 0; level < 6; ++level) {
        if ((level == 2 || level == 4) && !scene.levelTable[level])
            continue;
        uint32_t prefixBits = 0;
        uint32_t parentBits = 0;
        if (scene.richer)
            prefixBits = level == 0 ? 12 : (level == 3 || level == 4 ? 5 : 0);
        const bool hasParent = level >= 1 && (level <= 4 || scene.richer);
        // The width fits the largest 0-based index: 5 parents take bitLength(4) = 3 bits, and a
        // single parent takes none.
        if (hasParent && counts[level - 1] > 0)
            parentBits = bitLength(counts[level - 1] - 1);
        BitSink sink;
        for (const AddressEntryScene& entry : scene.levels[level]) {
            sink.put(entry.prefix, prefixBits);
            if (hasParent)
                sink.put(entry.parent, parentBits);
            putNameRef(sink, entry.nameRef, nameBits);
        }
        alignFileTo(file, 4);
        putWord(block, levelTableWord[level], uint32_t(file.size()));
        putWord(block, levelTableWord[level] + 4, uint32_t(scene.levels[level].size()));
        const std::vector<uint8_t> bytes = sink.bytes();
        file.insert(file.end(), bytes.begin(), bytes.end());
        // Room for the reader's last word.
        file.resize(file.size() + 4, 0);
    }
    // Patches come after the computed words so that they win; putWord doesn't grow the block, so
    // an offset may be at most 60.
    for (const auto& [at, v] : scene.blockPatches)
        putWord(block, at, v);
    return block;
}

HouseIndexLayout appendHouseIndex(std::vector<uint8_t>& file, const HouseIndexScene& scene, uint32_t nameBits,
    const std::vector<std::vector<uint32_t>>& objectPositions)
{
    HouseIndexLayout layout;
    auto position = [&objectPositions](const ObjectRefScene& ref) {
        // at() throws std::out_of_range for a reference outside the given positions.
        return objectPositions.at(ref.level).at(ref.index);
    };
    uint32_t back[5];
    std::copy(std::begin(scene.positionBack), std::end(scene.positionBack), back);
    if (scene.withStreetTables) {
        alignFileTo(file, 4);
        layout.settlementTable = uint32_t(file.size());
        appendWord(file, uint32_t(scene.tables.settlements.size()));
        for (const StreetTablesScene::Settlement& s : scene.tables.settlements) {
            appendWord(file, s.firstStreet);
            appendWord(file, s.streetCount);
        }
        // The record offsets are filled in once the records are written.
        layout.streetTable = uint32_t(file.size());
        appendWord(file, uint32_t(scene.streets.size()));
        for (const StreetHousesScene& street : scene.streets) {
            appendWord(file, 0);
            for (int32_t v : {street.minX, street.minY, street.maxX, street.maxY})
                appendWord(file, uint32_t(v));
        }
    }
    alignFileTo(file, 4);
    layout.block = uint32_t(file.size());
    if (scene.withStreetTables) {
        // Positions are kept as distances back from the block, so they can be computed once the
        // block's aligned start is known: a street table at 160 and a block at 200 give 40.
        back[0] = layout.block - layout.streetTable;
        back[1] = layout.block - layout.settlementTable;
    }
    {
        BitSink sink;
        sink.put(0x49415451, 32);
        sink.put(scene.version, 5);
        sink.put(scene.countBits, 5);
        sink.put(scene.positionBits, 5);
        for (uint32_t b : back)
            sink.put(b, scene.positionBits);
        for (uint32_t w : scene.widths)
            sink.put(w, 5);
        const std::vector<uint8_t> bytes = sink.bytes();
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    const uint32_t* w = scene.widths;
    for (const StreetHousesScene& street : scene.streets) {
        alignFileTo(file, 4);
        layout.streets.push_back(uint32_t(file.size()));
        BitSink sink;
        const uint32_t objects =
            street.objectCountOverride != 0xFFFFFFFF ? street.objectCountOverride : uint32_t(street.houses.size());
        uint32_t offsetBits = street.offsetBits;
        if (offsetBits == 0)
            for (const ObjectRefScene& ref : street.houses)
                offsetBits = std::max(offsetBits, bitLength(position(ref)));
        sink.put(objects, scene.countBits);
        sink.put(offsetBits, 5);
        for (const ObjectRefScene& ref : street.houses)
            sink.put(position(ref), offsetBits);
        if (scene.version >= 3) {
            const uint32_t xBits = street.xBits != 0xFFFFFFFF ? street.xBits : scene.xBits;
            const uint32_t yBits = street.yBits != 0xFFFFFFFF ? street.yBits : scene.yBits;
            sink.put(street.points.size(), scene.countBits);
            for (const HousePointScene& point : street.points) {
                putNameRef(sink, point.nameRef, nameBits);
                sink.put(point.x1, xBits);
                sink.put(point.y1, yBits);
                sink.put(point.x2, xBits);
                sink.put(point.y2, yBits);
            }
        }
        const uint32_t groups =
            street.groupCountOverride != 0xFFFFFFFF ? street.groupCountOverride : uint32_t(street.groups.size());
        sink.put(groups, w[0]);
        for (const HouseGroupScene& group : street.groups) {
            // Both counts come before the lists they size, so the width order is w[1], w[3], then
            // w[2] for the roads and w[4] to w[9] for the six fields of a range.
            sink.put(group.roads.size(), w[1]);
            sink.put(group.ranges.size(), w[3]);
            for (const ObjectRefScene& ref : group.roads)
                sink.put(position(ref), w[2]);
            for (const auto& range : group.ranges)
                for (uint32_t f = 0; f < 6; ++f)
                    sink.put(range[f], w[4 + f]);
        }
        if (scene.version >= 4) {
            // The geometry starts on a byte boundary and has one list per point in the order
            // above, without repeating the number of points.
            sink.align(8);
            for (const HousePointScene& point : street.points) {
                sink.put(point.geometry.size(), scene.pointCountBits);
                for (const auto& [x, y] : point.geometry) {
                    sink.put(x, scene.precision);
                    sink.put(y, scene.precision);
                }
            }
            sink.align(8);
        }
        const std::vector<uint8_t> bytes = sink.bytes();
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    file.resize(file.size() + 8, 0);
    // Each street row is 20 bytes, its record offset and four rectangle words, behind the 4-byte
    // count. Without the tables streetTable stays 0, and the loop condition keeps these writes off
    // the start of the file.
    for (size_t i = 0; i < layout.streets.size() && scene.withStreetTables; ++i)
        putWord(file, layout.streetTable + 4 + 20 * i, layout.streets[i]);
    return layout;
}

}
