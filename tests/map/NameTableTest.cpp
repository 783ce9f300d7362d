#include "MapWriter.h"

#include "map/own/HuffmanTable.h"
#include "map/own/NameTable.h"
#include "os/io/BitReader.h"
#include "os/io/MemoryInputStream.h"

#include "support/TempPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr uint32_t areaBase = 512;
constexpr uint16_t english = 1033;
constexpr uint16_t german = 1031;

// The coded table of the form that the sink holds.
HuffmanTable loadedTable(const mapwriter::BitSink& sink, uint32_t form)
{
    std::vector<uint8_t> bytes = sink.bytes();
    bytes.resize(bytes.size() + 8, 0);
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    os::BitReader reader(stream, 0, 0);
    HuffmanTable table;
    EXPECT_TRUE(table.loadCoded(reader, form));
    return table;
}

HuffmanTable tableOf(const std::vector<mapwriter::Code>& codes)
{
    std::vector<std::pair<uint32_t, uint32_t>> lengths;
    for (const mapwriter::Code& c : codes)
        lengths.emplace_back(c.symbol, c.length);
    mapwriter::BitSink sink;
    mapwriter::writeCanonical(sink, lengths);
    return loadedTable(sink, 2);
}

// A map file whose names area the scene gives, with a table per group, read through a
// NameTable.
struct NamesFixture {
    NamesFixture(const mapwriter::NameAreaScene& scene, const std::vector<std::u16string>& texts, uint32_t cut = 0)
    {
        std::vector<std::u16string> wider = texts;
        wider.push_back(u"0123456789");
        codes0 = mapwriter::nameCodes(texts);
        codes1 = mapwriter::nameCodes(wider);
        group0 = tableOf(codes0);
        group1 = tableOf(codes1);
        area = mapwriter::buildNameArea(scene, areaBase, codes0, codes1);
        mapwriter::HeaderScene header;
        header.languageWord = scene.languages[0].language;
        header.namesOffset = areaBase;
        header.namesSize = area.defaultSize;
        std::vector<uint8_t> body(areaBase - 496 + area.bytes.size(), 0);
        std::copy(area.bytes.begin(), area.bytes.end(), body.begin() + (areaBase - 496));
        file = mapwriter::buildFile(header, body);
        if (cut)
            file.resize(cut);
        table.init(new os::MemoryInputStream(file.data(), uint32_t(file.size())), areaBase, area.defaultSize,
            scene.languages[0].language, &group0, scene.twoGroups ? &group1 : nullptr);
    }

    std::u16string name(int32_t id, uint16_t language)
    {
        os::String text;
        if (!table.readName(id, language, text))
            return u"<none>";
        return std::u16string(text.c_str(), text.length());
    }

    std::vector<mapwriter::Code> codes0;
    std::vector<mapwriter::Code> codes1;
    HuffmanTable group0;
    HuffmanTable group1;
    mapwriter::NameArea area;
    std::vector<uint8_t> file;
    NameTable table;
};

mapwriter::NameAreaScene twoLanguages()
{
    mapwriter::NameAreaScene scene;
    mapwriter::NameLanguageScene en;
    en.language = english;
    en.groups = {{{{0, {u"Main Street", u"High Road"}}, {40, {u"Bridge"}}}}, {{{0, {u"Lake"}}}}};
    mapwriter::NameLanguageScene de;
    de.language = german;
    de.groups = {{{{0, {u"Br\u00FCcke", u"Hauptstra\u00DFe", u""}}}}, {{{0, {u"See"}}}}};
    // Name 1 has an empty German text; the entry 7 is not below the remap count 4.
    de.remap = {1, 2, 0, 7};
    scene.languages = {en, de};
    return scene;
}

const std::vector<std::u16string> allTexts = {u"Main Street", u"High Road", u"Bridge", u"Lake", u"Br\u00FCcke",
    u"Hauptstra\u00DFe", u"See"};

}

TEST(NameTableTest, TwoLanguagesTwoGroupsWithRemapAndFallBack)
{
    NamesFixture f(twoLanguages(), allTexts);
    ASSERT_TRUE(f.table.setLanguage(german));
    EXPECT_EQ(f.table.languageCount(), 2u);
    struct Case {
        int32_t id;
        uint16_t language;
        std::u16string text;
    };
    const Case cases[] = {
        {0, english, u"Main Street"},
        {1, english, u"High Road"},
        {2, english, u"Bridge"},
        {3, english, u"Lake"},
        {0, NameTable::defaultLanguageId, u"Main Street"},
        {0, german, u"Hauptstra\u00DFe"},
        {1, german, u"High Road"},
        {2, german, u"Br\u00FCcke"},
        {3, german, u"See"},
        {2, 1036, u"Bridge"},
        {4, english, u"<none>"},
        {-1, english, u"<none>"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(f.name(c.id, c.language) == c.text) << c.id << " in " << c.language;
    }
    EXPECT_EQ(f.table.nameCount(english), 4u);
    EXPECT_EQ(f.table.nameCount(german), 4u);
    EXPECT_EQ(f.table.nameCount(1036), 0u);
    EXPECT_EQ(f.table.idWidth(), 3u);
}

TEST(NameTableTest, GroupOneStartsAtGroupZerosCountWithItsOwnTable)
{
    NamesFixture f(twoLanguages(), allTexts);
    ASSERT_TRUE(f.table.setLanguage(english));
    const NameLanguage* entry = f.table.language(english);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->runs.size(), 3u);
    EXPECT_EQ(entry->runs[2].first, 3u);
    EXPECT_EQ(entry->runs[2].table, &f.group1);
    NameTable::Location location;
    ASSERT_TRUE(f.table.lookup(2, english, location));
    EXPECT_EQ(location.table, &f.group0);
    EXPECT_EQ(location.slotBits, 40u);
    // The second run's slots follow the first run's two in the same table.
    EXPECT_EQ(location.bitOffset, entry->runs[0].slotBit + 2 * entry->runs[0].bitsPerName);
    EXPECT_EQ(entry->runs[0].slotBit, 32u + 64 * 2);
    ASSERT_TRUE(f.table.lookup(3, english, location));
    EXPECT_EQ(location.table, &f.group1);
}

TEST(NameTableTest, IdWidthAndNameReferences)
{
    struct Case {
        uint32_t count;
        uint32_t width;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{256, 9}, Case{257, 10}}) {
        mapwriter::NameAreaScene scene;
        mapwriter::NameLanguageScene only;
        only.language = english;
        only.groups = {{{{8, std::vector<std::u16string>(c.count, u"")}}}};
        scene.languages = {only};
        scene.twoGroups = false;
        NamesFixture f(scene, {u""});
        ASSERT_TRUE(f.table.setLanguage(english));
        EXPECT_EQ(f.table.idWidth(), c.width) << c.count;

        // A table without names (never given a stream) has the presence bit alone; the
        // names given later set the width of their own.
        NameTable later;
        EXPECT_EQ(later.idWidth(), 1u);
        EXPECT_EQ(later.idWidth(), 1u);
        later.init(new os::MemoryInputStream(f.file.data(), uint32_t(f.file.size())), areaBase, f.area.defaultSize,
            english, &f.group0, nullptr);
        EXPECT_EQ(later.idWidth(), c.width) << c.count;
        later.init(nullptr, 0, 0, english, nullptr, nullptr);
        EXPECT_EQ(later.idWidth(), 1u) << c.count;
    }

    // References with idWidth 1 (the presence bit alone), 9, and 9 padded to 12.
    mapwriter::BitSink sink;
    sink.put(1, 1);
    sink.put(0, 1);
    sink.put(1, 1), sink.put(255, 8);
    sink.put(1, 1), sink.put(77, 8), sink.put(0x7, 3);
    sink.put(0, 1), sink.put(0x7FF, 11);
    sink.put(1, 1), sink.put(3, 8);
    sink.put(0xABC, 12);
    std::vector<uint8_t> bytes = sink.bytes();
    bytes.resize(bytes.size() + 8, 0);
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    os::BitReader reader(stream, 0, 0);
    EXPECT_EQ(readNameRef(reader, 1), 0);
    EXPECT_EQ(readNameRef(reader, 1), -1);
    EXPECT_EQ(readNameRef(reader, 9), 255);
    EXPECT_EQ(readNameRef(reader, 9, 12), 77);
    EXPECT_EQ(readNameRef(reader, 9, 12), -1);
    skipNameRef(reader, 9);
    EXPECT_EQ(reader.read(12), 0xABCu);
}

TEST(NameTableTest, NameReferencesReadAsTheirBitAndIdFieldsAtEveryOffset)
{
    // Random bits read as references of several widths from every bit offset of a word,
    // against the presence bit and the id read as two fields: the same id and the same
    // bits taken, for present and absent names and ids that run into the next word.
    std::mt19937 random(112);
    std::vector<uint8_t> bytes(64);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    os::MemoryInputStream a(bytes.data(), uint32_t(bytes.size()));
    os::MemoryInputStream b(bytes.data(), uint32_t(bytes.size()));
    for (uint32_t width : {1u, 2u, 9u, 24u, 31u, 32u, 33u}) {
        for (uint32_t offset = 0; offset < 64; ++offset) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", offset " << offset);
            os::BitReader fast(a, offset / 8, offset % 8);
            os::BitReader fields(b, offset / 8, offset % 8);
            for (int i = 0; i < 4; ++i) {
                int32_t expected = -1;
                if (fields.read(1) != 0)
                    expected = int32_t(fields.read(width - 1));
                ASSERT_EQ(readNameRef(fast, width), expected);
                ASSERT_EQ(fast.bitPosition(), fields.bitPosition());
            }
        }
    }
}

TEST(NameTableTest, DamagedAreasGiveNoOrCutNamesWithinTheFile)
{
    {
        // A slot too narrow for its name and its ending 0: the name stops at the slot's end.
        mapwriter::NameAreaScene scene;
        mapwriter::NameLanguageScene only;
        only.language = english;
        only.groups = {{{{12, {u"Harbour", u"Dock"}}}}};
        scene.languages = {only};
        scene.twoGroups = false;
        NamesFixture f(scene, {u"Harbour", u"Dock"});
        ASSERT_TRUE(f.table.setLanguage(english));
        // Ten symbols take 4 bits each: 12 bits hold three characters and no ending 0.
        EXPECT_TRUE(f.name(0, english) == u"Har");
        EXPECT_TRUE(f.name(1, english) == u"Doc");
    }
    {
        // The file ends inside the slots.
        mapwriter::NameAreaScene scene = twoLanguages();
        NamesFixture whole(scene, allTexts);
        NamesFixture f(scene, allTexts, areaBase + 30);
        f.table.setLanguage(english);
        for (int32_t id = 0; id < 4; ++id)
            f.name(id, german);
        EXPECT_LE(f.table.languageCount(), 2u);
    }
    {
        // A directory that claims 65,535 languages and a remap count far beyond the file.
        mapwriter::NameAreaScene scene = twoLanguages();
        scene.languageCountOverride = 65535;
        scene.remapCount = 0x7FFFFFFF;
        NamesFixture f(scene, allTexts);
        EXPECT_LT(f.table.languageCount(), 100u);
        ASSERT_TRUE(f.table.setLanguage(english));
        EXPECT_TRUE(f.name(0, 1036) == u"Main Street");
        // Remap entries read from where the file is short keep or move ids, never fail.
        for (int32_t id = 0; id < 4; ++id)
            f.name(id, german);
    }
    {
        // A table of one code, which takes no bits: each name is empty, and reading it ends
        // (it read the same character up to the text limit, for every name and language).
        mapwriter::NameAreaScene scene = twoLanguages();
        NamesFixture f(scene, allTexts);
        mapwriter::BitSink sink;
        mapwriter::writeListed(sink, {{u'A', 0, 0}});
        HuffmanTable oneCode = loadedTable(sink, 0);
        ASSERT_FALSE(oneCode.nodes().empty());
        NameTable table;
        table.init(new os::MemoryInputStream(f.file.data(), uint32_t(f.file.size())), areaBase, f.area.defaultSize,
            english, &oneCode, &oneCode);
        ASSERT_TRUE(table.setLanguage(english));
        for (int32_t id = 0; id < 4; ++id) {
            os::String text;
            ASSERT_TRUE(table.readName(id, english, text));
            EXPECT_TRUE(text.isEmpty()) << id << ": " << text.length();
        }
    }
    {
        // Run and directory counts of all ones.
        mapwriter::NameAreaScene scene = twoLanguages();
        NamesFixture f(scene, allTexts);
        std::vector<uint8_t> broken = f.file;
        for (size_t i = areaBase; i < areaBase + 12; ++i)
            broken[i] = 0xFF;
        NameTable table;
        table.init(new os::MemoryInputStream(broken.data(), uint32_t(broken.size())), areaBase, f.area.defaultSize,
            english, &f.group0, &f.group1);
        EXPECT_FALSE(table.setLanguage(english));
        NameTable::Location location;
        EXPECT_FALSE(table.lookup(0, english, location));
        NameTable pastEnd;
        pastEnd.init(new os::MemoryInputStream(broken.data(), uint32_t(broken.size())), 0xFFFFFFF0u, 0x100, english,
            &f.group0, &f.group1);
        EXPECT_FALSE(pastEnd.setLanguage(german));
        EXPECT_FALSE(pastEnd.setLanguage(english));
    }
}

TEST(NameTableTest, NamesWrittenByTheCommandLineWriterAreRead)
{
    for (const char* groups : {"groups=2", "groups=1"}) {
        const std::string path = processTempPath(std::string("names-") + groups + ".qm2");
        const std::string command = std::string(KESTRUN_MAPWRITER) + " names '" + path + "' " + groups;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> bytes(1 << 16);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        std::remove(path.c_str());

        mapwriter::BitSink flat;
        mapwriter::writeFlat(flat, 1, 255);
        std::vector<uint8_t> stored = flat.bytes();
        stored.resize(16, 0);
        os::MemoryInputStream storedStream(stored.data(), uint32_t(stored.size()));
        os::BitReader reader(storedStream, 0, 0);
        HuffmanTable table;
        ASSERT_TRUE(table.load(reader, 1));

        ASSERT_GE(bytes.size(), 496u);
        const uint32_t namesSize = uint32_t(bytes[84]) | uint32_t(bytes[85]) << 8;
        const bool twoGroups = std::string(groups) == "groups=2";
        NameTable names;
        names.init(new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())), 512, namesSize, english, &table,
            twoGroups ? &table : nullptr);
        ASSERT_TRUE(names.setLanguage(german)) << groups;
        os::String text;
        ASSERT_TRUE(names.readName(0, german, text));
        EXPECT_EQ(text, os::String(u"Hauptstrasse")) << groups;
        ASSERT_TRUE(names.readName(1, german, text));
        EXPECT_EQ(text, os::String(u"High Road")) << groups;
        ASSERT_TRUE(names.readName(2, english, text));
        EXPECT_EQ(text, os::String(u"Bridge")) << groups;
        // A single group holds no second group's names.
        EXPECT_EQ(names.readName(3, english, text), twoGroups) << groups;
        if (twoGroups) {
            EXPECT_EQ(text, os::String(u"Lake"));
        }
    }
}

// Names of 127, 128, 129 and 300 characters read whole: short ones are gathered on the stack,
// longer ones carry on on the heap without losing or repeating a character.
TEST(NameTableTest, NamesAroundTheStackRoomReadWhole)
{
    std::vector<std::u16string> texts;
    for (size_t length : {size_t(127), size_t(128), size_t(129), size_t(300)}) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i)
            text += char16_t(u'a' + (i * 7) % 26);
        texts.push_back(text);
    }
    mapwriter::NameAreaScene scene;
    mapwriter::NameLanguageScene en;
    en.language = english;
    en.groups = {{{{0, {texts[0], texts[1], texts[2], texts[3]}}}}};
    scene.languages = {en};
    NamesFixture f(scene, texts);
    ASSERT_TRUE(f.table.setLanguage(english));
    for (int32_t id = 0; id < 4; ++id)
        EXPECT_TRUE(f.name(id, english) == texts[size_t(id)]) << id;
}
