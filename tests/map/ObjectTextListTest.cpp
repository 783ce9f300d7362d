/*
 * Tests how an object's extra texts are read from a bit-packed block in the map file and how the
 * resulting list answers by index. The main test writes a map, appends hand-made blocks behind its
 * last byte, reopens the bytes and points a FoundObject at each block by byte position and bit
 * offset. A block is a length code followed by name references, so the map's name id width and the
 * code length must be known before the blocks can be written.
 */
#include "OwnMapFixture.h"
#include "support/Text.h"

#include "map/FoundObject.h"
#include "map/own/NameTable.h"
#include "map/own/ObjectTextList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace maptest;

namespace {

constexpr uint32_t objectTextLengthTable = 16;
constexpr uint32_t namesAndAddresses = 8 | 32;

// One block to write and the texts expected back. The length starts as a marker, which the test
// replaces with a bit count before the block is written.
struct TextBlockCase {
    const char* name;
    // Name ids; -1 writes an absent name.
    std::vector<int32_t> refs;
    // The stored length in bits; -1: the bits written.
    int32_t length;
    // Null: no list.
    bool listed;
    std::vector<std::u16string> texts;
};

// A present name costs one set bit plus the id in idWidth - 1 bits, idWidth in all; an absent one
// costs a single zero bit. With a width of 4, id 5 is written as 1 then 101. The id must therefore
// be below 2 to the power idWidth - 1.
void putNameRef(mapwriter::BitSink& sink, int32_t id, uint32_t idWidth)
{
    if (id < 0) {
        sink.put(0, 1);
        return;
    }
    sink.put(1, 1);
    sink.put(uint32_t(id), idWidth - 1);
}

}

TEST(ObjectTextListTest, TextBlocksAreReadUpToTheirLengthAndFiveTexts)
{
    // First the map's name id width and some readable names.
    mapwriter::OwnMapScene scene = fullScene();
    uint32_t idWidth = 0;
    std::vector<std::pair<int32_t, std::u16string>> named;
    {
        // This first map is opened only to learn the id width and three names.
        auto map = openBytes(mapwriter::buildOwnMap(scene), 0);
        ASSERT_TRUE(map);
        Qm2Map* m = own(map);
        ASSERT_TRUE(m->loadSections(namesAndAddresses));
        idWidth = m->names().idWidth();
        ASSERT_GE(idWidth, 3u);
        for (int32_t id = 0; id < (1 << (idWidth - 1)); ++id) {
            os::String text;
            // Empty names are passed over, because an empty text answers false later and could not
            // be told from a missing one.
            if (m->nameText(uint32_t(id), text, m->language()) && !text.isEmpty() && named.size() < 3)
                named.emplace_back(id, ::text(text));
        }
        ASSERT_EQ(named.size(), 3u);
    }
    const int32_t a = named[0].first, b = named[1].first, c = named[2].first;
    const std::u16string A = named[0].second, B = named[1].second, C = named[2].second;
    const uint32_t ref = idWidth;

    std::vector<TextBlockCase> cases = {
        {"three names", {a, b, c}, -1, true, {A, B, C}},
        {"an absent name is an empty text", {a, -1, c}, -1, true, {A, u"", C}},
        {"at most five texts", {a, b, c, a, b, c, a}, -1, true, {A, B, C, A, B}},
        {"the length ends the list", {a, b, c}, 0, true, {A, B}},
        {"a length of 0 is no list", {a}, -2, false, {}},
    };
    // Lengths count from the block's first bit, the length code included; the table's codes
    // all have one length, so it is known before the symbols are chosen.
    std::set<uint32_t> symbolSet = {0};
    // Five to eight symbols need three bits each in a code of equal lengths. The size checks below
    // keep the set in that range, and the check on the first code confirms the assumption.
    const uint32_t codeBits = 3;
    for (TextBlockCase& t : cases) {
        uint32_t bits = codeBits;
        for (int32_t id : t.refs)
            bits += id < 0 ? 1 : ref;
        // Replaces the markers: -1 becomes all bits written, 0 a cut inside the second reference,
        // -2 a real length of 0. With references of 4 bits the cut is at 3 + 8 - 1 = 10. The
        // second reference begins at bit 7, before the cut, and is still read whole; a third would
        // begin at bit 11 and is not.
        if (t.length == -1)
            t.length = int32_t(bits);
        else if (t.length == 0)
            t.length = int32_t(codeBits + 2 * ref - 1); // inside the second reference
        else
            t.length = 0;
        symbolSet.insert(uint32_t(t.length));
    }
    // Should two lengths coincide, unused symbols bring the set up to the five that three-bit
    // codes need.
    while (symbolSet.size() < 5)
        symbolSet.insert(1000 + uint32_t(symbolSet.size()));
    ASSERT_LE(symbolSet.size(), 8u);
    const std::vector<uint32_t> symbols(symbolSet.begin(), symbolSet.end());
    scene.tables.push_back({objectTextLengthTable, symbols, {}});
    const std::vector<mapwriter::Code> codes = mapwriter::tableCodes(symbols);
    ASSERT_EQ(codes.front().length, codeBits);

    std::vector<uint8_t> bytes = mapwriter::buildOwnMap(scene);
    std::vector<std::pair<uint32_t, uint32_t>> positions;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Case i starts at bit i of its first byte, so blocks that are not byte-aligned are read
        // as well.
        const uint32_t bitOffset = uint32_t(i % 8);
        // The position must be noted before the block is appended, while the size is still the
        // offset of its first byte.
        positions.emplace_back(uint32_t(bytes.size()), bitOffset);
        mapwriter::BitSink sink;
        sink.put(0, bitOffset);
        const auto code = std::find_if(codes.begin(), codes.end(),
            [&](const mapwriter::Code& k) { return k.symbol == uint32_t(cases[i].length); });
        ASSERT_NE(code, codes.end());
        sink.put(code->code, code->length);
        for (int32_t id : cases[i].refs)
            putNameRef(sink, id, idWidth);
        const std::vector<uint8_t> block = sink.bytes();
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    // Keeps some bytes of the file behind the last block, whose end is then not the end of the
    // file.
    bytes.insert(bytes.end(), 8, 0);

    auto map = openBytes(bytes, 0);
    ASSERT_TRUE(map);
    Qm2Map* m = own(map);
    ASSERT_TRUE(m->loadSections(namesAndAddresses));
    for (size_t i = 0; i < cases.size(); ++i) {
        const TextBlockCase& t = cases[i];
        FoundObject object;
        object.textBytePosition = positions[i].first;
        object.textBitOffset = positions[i].second;
        std::unique_ptr<ObjectTextList> list(readObjectTexts(*m, object));
        ASSERT_EQ(list != nullptr, t.listed) << t.name;
        if (!list)
            continue;
        // Asks for all five places, so those behind the last text must answer false. An absent
        // name also answers false but does not end the list: the text after it keeps index 2.
        for (int32_t index = 0; index < 5; ++index) {
            os::String text;
            const std::u16string expected = size_t(index) < t.texts.size() ? t.texts[size_t(index)] : u"";
            EXPECT_EQ(list->text(index, text), !expected.empty()) << t.name << " " << index;
            if (!expected.empty()) {
                EXPECT_EQ(::text(text), expected) << t.name << " " << index;
            }
        }
    }

    // Names that cannot be read (their tables are not loaded) end the list at once.
    {
        auto unnamed = openBytes(bytes, 0);
        ASSERT_TRUE(unnamed);
        ASSERT_TRUE(own(unnamed)->loadSections(32));
        FoundObject object;
        object.textBytePosition = positions[0].first;
        object.textBitOffset = positions[0].second;
        std::unique_ptr<ObjectTextList> list(readObjectTexts(*own(unnamed), object));
        // The length code alone decides whether there is a list, so an unreadable first name still
        // gives one, with no texts in it.
        ASSERT_NE(list, nullptr);
        os::String text;
        for (int32_t index = 0; index < 5; ++index)
            EXPECT_FALSE(list->text(index, text)) << index;
    }

    // No text block, and a map without the length table.
    FoundObject none;
    EXPECT_EQ(readObjectTexts(*m, none), nullptr);
    mapwriter::OwnMapScene plain = fullScene();
    plain.header.flags &= ~(1u << 18);
    auto withoutTable = openBytes(mapwriter::buildOwnMap(plain), 0);
    ASSERT_TRUE(withoutTable);
    ASSERT_TRUE(own(withoutTable)->loadSections(namesAndAddresses));
    FoundObject object;
    // A position other than the default, so that the null answer comes from the missing table and
    // not from an object without texts.
    object.textBytePosition = 8;
    EXPECT_EQ(readObjectTexts(*own(withoutTable), object), nullptr);
    // A block position beyond the file.
    object.textBytePosition = uint32_t(bytes.size() + 100);
    // This map has the table, so here the position alone causes the null answer.
    EXPECT_EQ(readObjectTexts(*m, object), nullptr);
}

// Only indexes 0 to 4 can be set, so the text set at 5 is dropped. The order of the cases matters:
// index 4 is the last hit, and the misses after it must leave its text in the output string.
TEST(ObjectTextListTest, TextIndexesOutsideTheListOrEmptyAnswerFalse)
{
    ObjectTextList list;
    list.set(0, u"Open daily");
    list.set(4, u"Last");
    list.set(5, u"ignored");
    os::String out = u"unchanged";
    const struct {
        int32_t index;
        bool found;
    } cases[] = {{0, true}, {1, false}, {4, true}, {5, false}, {-1, false}, {1000, false}};
    for (const auto& c : cases)
        EXPECT_EQ(list.text(c.index, out), c.found) << c.index;
    EXPECT_EQ(::text(out), u"Last");
}
