/*
 * Checks byte for byte how the section about nested atlases is written. Each test fills a
 * NestedSectionState and a list of records, runs the writer into a memory stream and compares with
 * bytes set down by hand. The section starts with the records, after a 16-bit count, and ends with
 * the letters and the letter triples from the state.
 */
#include "map/atlas/indexer/NestedAtlas.h"
#include "os/io/ByteBufferOutputStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sectiontest {

// Stores the value with its lowest byte first, at a byte offset into the raw header.
void headerWord(NestedAtlas& record, uint32_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        record.header.bytes[offset + i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> written(NestedSectionState& state, const std::vector<std::unique_ptr<NestedAtlas>>& records)
{
    os::ByteBufferOutputStream out(64);
    writeNestedAtlasSection(state, records, out);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}

using namespace sectiontest;

TEST(NestedAtlasSectionTest, OneNestedAtlasOfThreeMaps)
{
    auto record = std::make_unique<NestedAtlas>();
    record->indexPath = u"\\base\\sub\\Index.059.qti";
    // Only the low 16 bits of this count reach the section: the expected bytes hold 3, 0 and no
    // trace of the upper 1.
    headerWord(*record, AtlasIndexHeader::fileCount, 0x10003);
    headerWord(*record, AtlasIndexHeader::mapCount, 3);
    headerWord(*record, AtlasIndexHeader::nameIndex, 0x11);
    headerWord(*record, AtlasIndexHeader::patternIndex, 0x22);
    headerWord(*record, AtlasIndexHeader::searchSection, 0x33);
    record->searchValue = 0x44;
    record->newMapIndex = {5, 6, 7};
    std::vector<std::unique_ptr<NestedAtlas>> records;
    records.push_back(std::move(record));
    NestedSectionState state;
    state.baseFolder = os::Path(u"\\base");
    std::vector<uint8_t> expected{1, 0};
    // The path is written relative to baseFolder, one byte per character, and closed by a zero
    // byte.
    const std::string path = "sub\\Index.059.qti";
    expected.insert(expected.end(), path.begin(), path.end());
    expected.push_back(0);
    // The new map numbers 5, 6, 7 take 16 bits each, the four values 0x11 to 0x44 take 32. The
    // last eight zeros are the empty letter and triple counts.
    const std::vector<uint8_t> rest{0, 0, 0, 0, 3, 0, 3, 0, 5, 0, 6, 0, 7, 0, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0,
        0, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(written(state, records), expected);
}

// The bit fields are filled from the low end. Indexes 2, 0, 1 at 2 bits each give 2 + (0 << 2) +
// (1 << 4) = 0x12. The repeated letter and the repeated triple are each written once.
TEST(NestedAtlasSectionTest, LettersAndTriplesArePackedByTheirIndexes)
{
    struct Case {
        std::vector<uint16_t> characters;
        std::vector<std::array<uint16_t, 3>> triples;
        std::vector<uint8_t> tail;
    };
    const Case cases[] = {
        // One letter: L = 1, every index takes 1 bit.
        {{'a', 'a'}, {{'a', 'a', 'a'}}, {1, 0, 0, 0, 'a', 0, 1, 0, 0, 0, 0}},
        // Letters b, a, c sorted to a, b, c; L = 3 takes 2 bits; the triple (c, a, b) is 2, 0, 1.
        {{'b', 'a', 'c'}, {{'c', 'a', 'b'}, {'c', 'a', 'b'}}, {3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 1, 0, 0, 0, 0x12}},
        // Nothing: the two counts 0.
        {{}, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        NestedSectionState state;
        state.characters = c.characters;
        state.triples = c.triples;
        // No records are passed, so the section opens with a record count of 0 before the tail.
        std::vector<uint8_t> expected{0, 0};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(written(state, {}), expected);
    }
}
