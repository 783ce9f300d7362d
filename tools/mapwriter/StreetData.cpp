/*
 * Appends street data to a finished map file held in memory and then sets the header and address
 * block fields that lead to it. Versions up to 15 get a dictionary block with descriptors, later
 * ones object lists, an extra-table block and a house block; both end with a bit-packed street
 * table. Parts that others refer to are written first, because the file only grows and an offset
 * is known once its target has been placed. addSearchIndex works on the result of the later
 * branch.
 */
#include "StreetData.h"

#include "BitSink.h"
#include "MapWriter.h"

#include <algorithm>
#include <stdexcept>

namespace mapwriter {

namespace {

// Words are least-significant byte first. There is no range check, so the file must reach at least
// to at + 3.
uint32_t wordOf(const std::vector<uint8_t>& file, size_t at)
{
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
        uint32_t(file[at + 3]) << 24;
}

void setWord(std::vector<uint8_t>& file, size_t at, uint32_t v)
{
    for (uint32_t i = 0; i < 4; ++i)
        file[at + i] = uint8_t(v >> (8 * i));
}

void pad(std::vector<uint8_t>& file, size_t n)
{
    while (file.size() % n)
        file.push_back(0);
}

// A leading 1 bit marks a name and the id takes the other nameBits - 1 bits; a negative id leaves
// the whole reference zero. fieldBits must not be below nameBits, since the difference is
// unsigned.
void putName(BitSink& sink, int32_t id, uint32_t nameBits, uint32_t fieldBits)
{
    if (id < 0)
        sink.put(0, nameBits);
    else {
        sink.put(1, 1);
        sink.put(uint32_t(id), nameBits - 1);
    }
    sink.put(0, fieldBits - nameBits);
}

// Answers the first match. The callers look up the 0 that ends a list, so a table without a 0
// makes them throw.
uint32_t tableIndexOf(const std::vector<uint32_t>& table, uint32_t value)
{
    const auto it = std::find(table.begin(), table.end(), value);
    if (it == table.end())
        throw std::invalid_argument("value not in the table");
    return uint32_t(it - table.begin());
}

// Wide enough for the last index: three entries take 2 bits, and a single entry takes none because
// there is nothing to tell apart.
uint32_t dictionaryIndexBits(const std::vector<uint32_t>& table)
{
    return table.size() > 1 ? bitLength(uint32_t(table.size() - 1)) : 0;
}

// An unknown level or index throws std::out_of_range.
uint32_t objectAt(const std::vector<std::vector<uint32_t>>& positions, const ObjectRefScene& ref)
{
    return positions.at(ref.level).at(ref.index);
}

// Each sink is its own bit stream, so what is appended begins on a whole byte.
void appendSink(std::vector<uint8_t>& file, const BitSink& sink)
{
    const std::vector<uint8_t> bytes = sink.bytes();
    file.insert(file.end(), bytes.begin(), bytes.end());
}

}

StreetDataLayout addStreetData(std::vector<uint8_t>& file, const StreetDataScene& scene, uint32_t nameBits,
    const std::vector<std::vector<uint32_t>>& positions)
{
    StreetDataLayout layout;
    // Checked before the first append, so a map that is refused stays unchanged.
    const uint32_t addressBlock = wordOf(file, 240);
    if (addressBlock == 0)
        throw std::invalid_argument("the map has no address block");
    const bool older = scene.version <= 15;
    const bool withWidth = file[281] == 1;
    // Plain and separate name references share one column, so it takes the larger of their widths.
    const uint32_t nameField = std::max(nameBits, scene.streetNameBits);
    const uint32_t extraBits = older ? scene.streetExtraBits : 0;
    // The street table's parent width comes from the level-1 count.
    const uint32_t parents = wordOf(file, addressBlock + 12);
    const uint32_t parentBits = parents ? bitLength(parents - 1) : 0;
    layout.lists.assign(scene.streets.size(), 0);

    // Names kept apart: one name reference per street, at byte positions.
    std::vector<uint32_t> namePositions(scene.streets.size(), 0);
    pad(file, 4);
    for (size_t i = 0; i < scene.streets.size(); ++i) {
        if (!scene.streets[i].nameApart)
            continue;
        namePositions[i] = uint32_t(file.size());
        BitSink sink;
        putName(sink, scene.streets[i].nameRef, nameBits, nameBits);
        appendSink(file, sink);
        file.push_back(0);
    }

    // Offsets from the dictionary; 0 stays for streets without a descriptor.
    std::vector<uint32_t> descriptorAt(scene.streets.size(), 0);
    if (older) {
        pad(file, 4);
        const uint32_t dictionary = uint32_t(file.size());
        layout.dictionary = dictionary;
        // Three words, one per table, each set to the table's offset from the dictionary once it
        // has been padded into place.
        file.resize(file.size() + 12, 0);
        const std::vector<uint32_t>* tables[3] = {&scene.groupTable, &scene.typeTable, &scene.characterTable};
        for (uint32_t t = 0; t < 3; ++t) {
            pad(file, 4);
            setWord(file, dictionary + 4 * t, uint32_t(file.size()) - dictionary);
            BitSink sink;
            writeDictionary(sink, *tables[t], withWidth, 32);
            appendSink(file, sink);
        }
        const uint32_t typeBits = dictionaryIndexBits(scene.typeTable);
        const uint32_t charBits = dictionaryIndexBits(scene.characterTable);
        for (size_t i = 0; i < scene.streets.size(); ++i) {
            const StreetScene& street = scene.streets[i];
            if (!street.withDescriptor)
                continue;
            pad(file, 4);
            const uint32_t descriptor = uint32_t(file.size());
            descriptorAt[i] = descriptor - dictionary;
            // Reserved now and filled in below, after the lists it describes have been placed.
            file.resize(file.size() + 24, 0);
            const uint32_t types = uint32_t(file.size());
            layout.lists[i] = types;
            BitSink list;
            // A 0 bit leads a group index, a 1 bit a type index; the two may differ in width, so a
            // reader needs the bit first.
            for (const auto& [group, value] : street.typeEntries) {
                list.put(group ? 0 : 1, 1);
                list.put(value, group ? scene.groupBits : typeBits);
            }
            // The list ends with a type entry that stands for the value 0, so the same index among
            // the street's own entries would end it early.
            list.put(1, 1);
            list.put(tableIndexOf(scene.typeTable, 0), typeBits);
            list.put(0, scene.trailingBits);
            appendSink(file, list);
            BitSink objects;
            // Each object is a run of characters, the table's 0, then its position. A run with no
            // characters ends the whole list, so an object must have at least one.
            for (const StreetObjectScene& o : street.objects) {
                for (uint32_t c : o.characters)
                    objects.put(c, charBits);
                objects.put(tableIndexOf(scene.characterTable, 0), charBits);
                objects.put(objectAt(positions, o.object), scene.offsetBits);
            }
            objects.put(tableIndexOf(scene.characterTable, 0), charBits);
            appendSink(file, objects);
            file.resize(file.size() + 8, 0);
            file[descriptor + 4] = uint8_t(scene.groupBits);
            setWord(file, descriptor + 5, types - dictionary);
            const uint32_t objectList = types - dictionary;
            file[descriptor + 18] = uint8_t(objectList);
            file[descriptor + 19] = uint8_t(objectList >> 8);
            file[descriptor + 20] = uint8_t(objectList >> 16);
            file[descriptor + 22] = uint8_t(scene.trailingBits);
            file[descriptor + 23] = uint8_t(scene.offsetBits);
        }
        setWord(file, 264, dictionary);
        // The reader learns from this byte how wide the descriptor column of the street table is.
        file[280] = uint8_t(scene.streetExtraBits);
    } else {
        // The streets' object lists, the extra-table block, then the house block.
        pad(file, 4);
        for (size_t i = 0; i < scene.streets.size(); ++i) {
            const StreetScene& street = scene.streets[i];
            if (street.houses.empty())
                continue;
            layout.lists[i] = uint32_t(file.size());
            BitSink sink;
            sink.put(street.houses.size(), scene.countBits);
            // Stored in 5 bits, so the width can be at most 31; it is repeated in each list.
            sink.put(scene.houseOffsetWidth, 5);
            for (const ObjectRefScene& h : street.houses)
                sink.put(objectAt(positions, h), scene.houseOffsetWidth);
            appendSink(file, sink);
            file.push_back(0);
        }
        pad(file, 4);
        const uint32_t extra = uint32_t(file.size());
        // The first of these words stays zero until addSearchIndex sets it.
        file.resize(file.size() + 32, 0);
        setWord(file, 252, extra);
        const uint32_t block = uint32_t(file.size());
        layout.houseBlock = block;
        // Relative to the extra-table block, unlike the header word at 252, which is a file
        // offset.
        setWord(file, extra + 16, block - extra);
        BitSink sink;
        sink.putBytes({'Q', 'T', 'A', 'I'});
        sink.put(1, 5);
        sink.put(scene.countBits, 5);
        sink.put(scene.blockOffsetBits, 5);
        sink.put(0, 5);
        sink.put(0, 5);
        for (uint32_t o : scene.back)
            sink.put(o, scene.blockOffsetBits);
        appendSink(file, sink);
    }

    pad(file, 4);
    const uint32_t table = uint32_t(file.size());
    layout.streetTable = table;
    BitSink sink;
    for (size_t i = 0; i < scene.streets.size(); ++i) {
        const StreetScene& street = scene.streets[i];
        sink.put(street.parent, parentBits);
        // Point and separate name together give 1 + 4 = 5.
        const uint32_t flags = (street.point ? 1 : 0) | (street.withDescriptor ? 2 : 0) | (street.nameApart ? 4 : 0);
        sink.put(flags, 3);
        // Both branches fill exactly nameField bits, which keeps all rows equally long. With 5
        // parents, a 24-bit name column and 16 extra bits, a row is 3 + 3 + 24 + 16 = 46 bits, and
        // rows follow each other without padding.
        if (street.nameApart) {
            sink.put(namePositions[i], scene.streetNameBits);
            sink.put(0, nameField - scene.streetNameBits);
        } else {
            putName(sink, street.nameRef, nameBits, nameField);
        }
        // Takes no bits for versions after 15. Before that, a descriptor's offset has to fit the
        // width: 16 bits reach 65535 bytes past the dictionary.
        sink.put(descriptorAt[i], extraBits);
    }
    appendSink(file, sink);
    file.resize(file.size() + 8, 0);
    setWord(file, addressBlock + 16, table);
    setWord(file, addressBlock + 20, uint32_t(scene.streets.size()));
    file[215] = uint8_t(scene.streetNameBits);
    // Comes last, since the header holds the total size and each append above changes it.
    setWord(file, 8, uint32_t(file.size()));
    return layout;
}

// Needs the extra-table block, so addStreetData must have run for a version above 15; the word at
// 252 is used unchecked.
uint32_t addSearchIndex(std::vector<uint8_t>& file, const std::vector<uint8_t>& index, uint32_t header)
{
    const uint32_t extra = wordOf(file, 252);
    // Taken before the insert, while the file's end is still where the index will start. With the
    // block at 1000, a file of 1200 bytes and a header 16 bytes in, the result is 1216 and the
    // stored word is 216.
    const uint32_t at = uint32_t(file.size()) + header;
    file.insert(file.end(), index.begin(), index.end());
    setWord(file, extra, at - extra);
    setWord(file, 8, uint32_t(file.size()));
    return at;
}

}
