/*
 * Checks a Python dump script against the C++ atlas reader. A test builds a scene, writes its
 * bytes to a folder, and then has the script print the file as JSON while the expected text is put
 * together here, from the opened Atlas, the generated objects or a literal. The two are compared
 * as whole strings, so key order, spacing, escapes and number format must agree as well as the
 * values. Optional sections are left out of the expected JSON when the index lacks them, and the
 * script has to do the same.
 */
#include "AtlasFixture.h"
#include "AtlasQueryFixture.h"

#include "map/Qm3Container.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/MapLanguageTable.h"
#include "map/atlas/MapTypeIndexReader.h"
#include "os/io/DataReader.h"
#include "os/io/FileInputStream.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

using atlastest::AtlasFolder;

namespace {

// A JSON value written as Python's json.dump with sorted keys and no spaces.
struct Json {
    using Object = std::map<std::string, Json>;
    using Array = std::vector<Json>;
    // The two string alternatives differ in unit: u16string holds text from the atlas, string
    // holds ASCII made by the tests. Object is a std::map, which is where the sorted keys come
    // from.
    std::variant<std::nullptr_t, int64_t, std::u16string, std::string, Array, Object> value;

    Json() : value(nullptr) {}
    // The constructors are implicit so that nested brace lists turn into values. Unsigned fields
    // are cast to int64_t by the callers, which keeps a 32-bit value such as 0xDEADBEEF positive.
    Json(int64_t v) : value(v) {}
    Json(std::u16string v) : value(std::move(v)) {}
    Json(Array v) : value(std::move(v)) {}
    Json(Object v) : value(std::move(v)) {}
    // Narrow text gets a named factory in place of a constructor, so a caller has to ask for it.
    // write() widens it char by char, which is right for ASCII but not for UTF-8.
    static Json ascii(std::string v)
    {
        Json j;
        j.value = std::move(v);
        return j;
    }

    static void quote(std::string& out, const std::u16string& text)
    {
        out += '"';
        for (char16_t c : text) {
            if (c == u'"' || c == u'\\') {
                out += '\\';
                out += char(c);
            } else if (c == u'\n') {
                out += "\\n";
            } else if (c < 0x20 || c > 0x7E) {
                // Backslash, u, four hex digits and the terminator take 7 bytes; a char16_t cannot
                // need more than four digits.
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
                out += buffer;
            } else {
                out += char(c);
            }
        }
        out += '"';
    }
    // Appends to out and recurses into arrays and objects, so one string collects the whole tree.
    // The last branch can use std::get without a test because Object is the one alternative left.
    void write(std::string& out) const
    {
        if (std::holds_alternative<std::nullptr_t>(value)) {
            out += "null";
        } else if (auto* n = std::get_if<int64_t>(&value)) {
            out += std::to_string(*n);
        } else if (auto* t = std::get_if<std::u16string>(&value)) {
            quote(out, *t);
        } else if (auto* a = std::get_if<std::string>(&value)) {
            quote(out, std::u16string(a->begin(), a->end()));
        } else if (auto* array = std::get_if<Array>(&value)) {
            out += '[';
            for (size_t i = 0; i < array->size(); ++i) {
                if (i)
                    out += ',';
                (*array)[i].write(out);
            }
            out += ']';
        } else {
            out += '{';
            bool first = true;
            // The map iterates in ascending key order, whatever order the entries were listed in.
            for (const auto& [key, item] : std::get<Object>(value)) {
                if (!first)
                    out += ',';
                first = false;
                quote(out, std::u16string(key.begin(), key.end()));
                out += ':';
                item.write(out);
            }
            out += '}';
        }
    }
};

std::u16string u16(const os::String& s)
{
    // The length is passed along, so a zero unit inside the text would not cut it short.
    return std::u16string(s.c_str(), s.length());
}

// Takes any container that a range-for accepts, std or os. The cast makes bytes and 16-bit ids
// print as numbers.
template <typename T>
Json list(const T& values)
{
    Json::Array out;
    for (auto v : values)
        out.push_back(Json(int64_t(v)));
    return out;
}

Json rectJson(const gfx::Rect& r)
{
    return list(std::vector<int64_t>{r.minX, r.minY, r.maxX, r.maxY});
}

// What the C++ reader makes of the file, in the dump's form.
std::string readerDump(Atlas& atlas, const std::vector<uint8_t>& file)
{
    const AtlasIndexHeader& h = atlas.indexHeader();
    Json::Object top;
    // The magic is four raw bytes taken by count, not as a C string. Stamp, rectangle and map
    // count come through the Atlas accessors, the other fields straight from the header bytes, so
    // both ways of reading are checked.
    top["header"] = Json::Object{
        {"magic", Json::ascii(std::string(reinterpret_cast<const char*>(h.bytes), 4))},
        {"version", int64_t(h.u16(AtlasIndexHeader::version))},
        {"headerSize", int64_t(h.u8(AtlasIndexHeader::headerSize))},
        {"entrySize", int64_t(h.u8(AtlasIndexHeader::entrySize))},
        {"dataStamp", int64_t(atlas.dataStamp())},
        {"rect", rectJson(atlas.rect())},
        {"mapCount", int64_t(atlas.mapCount())},
        {"mapsFormat", int64_t(h.u32(AtlasIndexHeader::mapsFormat))},
        {"titleRow", int64_t(h.u32(AtlasIndexHeader::titleRow))},
        {"flags", int64_t(h.u32(AtlasIndexHeader::flags))},
    };
    Json::Array maps;
    for (uint32_t k = 0; k < atlas.mapCount(); ++k) {
        const IndexMapEntry& e = *atlas.entry(k);
        os::String name;
        // A map whose name cannot be resolved still gets its entry, with null as the name, so
        // positions in the list stay equal to map numbers.
        const bool named = atlas.componentName(k, name);
        // Bytes 48 to 67 of the entry, 20 in all, the same number that fullIndexScene sets for its
        // third map.
        std::vector<int64_t> coverage(e.bytes + 48, e.bytes + 68);
        maps.push_back(Json::Object{
            {"name", named ? Json(u16(name)) : Json()},
            {"nameId", int64_t(e.u32(IndexMapEntry::nameId))},
            {"location", int64_t(e.u32(IndexMapEntry::location))},
            {"copyrightRow", int64_t(e.u32(IndexMapEntry::copyrightRow))},
            {"titleRow", int64_t(e.u32(IndexMapEntry::titleRow))},
            {"dataStamp", int64_t(e.u32(IndexMapEntry::dataStamp))},
            {"date", list(std::vector<int64_t>{e.u16(IndexMapEntry::year), e.u8(IndexMapEntry::month),
                         e.u8(IndexMapEntry::day)})},
            {"scaleMax", int64_t(e.u8(IndexMapEntry::scaleMax))},
            {"scaleMin", int64_t(e.u8(IndexMapEntry::scaleMin))},
            {"coverageBits", int64_t(e.u8(IndexMapEntry::coverageBits))},
            {"flags", int64_t(e.u8(IndexMapEntry::flags))},
            {"rect", rectJson(e.rect())},
            {"indexWord", int64_t(e.u32(IndexMapEntry::indexWord))},
            {"coverage", list(coverage)},
        });
    }
    top["maps"] = maps;

    const AtlasTextTable& texts = atlas.localizedTexts();
    if (texts.isRead()) {
        Json::Array rows;
        for (uint32_t r = 0; r < texts.rowCount(); ++r) {
            Json::Array row;
            for (uint32_t j = 0; j < texts.languages().size(); ++j) {
                os::String text;
                // A text that cannot be read is skipped, not written as null. Each pair therefore
                // carries its language id, since the position in the row no longer tells the
                // column.
                if (texts.readText(texts.textId(r, j), text))
                    row.push_back(Json::Array{int64_t(texts.languages()[j]), u16(text)});
            }
            rows.push_back(row);
        }
        top["textPool"] = Json::Object{{"languages", list(texts.languages())}, {"rows", rows}};
    }

    // An offset of 0 means that the section is absent; the search and nested sections below are
    // tested the same way.
    if (const uint32_t at = h.u32(AtlasIndexHeader::languageTable)) {
        os::DataReader reader(*atlas.indexStream(), at);
        MapLanguageTable table;
        table.read(reader);
        Json::Array rows;
        const uint64_t columns = table.languages().size();
        // The row count is derived from the matrix size in bits, and zero columns are caught
        // before the division. Padding bits can make it too large: 2 bytes with 3 columns give 16
        // / 3 = 5 rows, which the loop then limits to the map count.
        const uint64_t stored = columns ? table.matrix().size() * 8 / columns : 0;
        for (uint32_t r = 0; r < stored && r < atlas.mapCount(); ++r) {
            os::Vector<uint16_t> row;
            table.languagesOf(r, row);
            rows.push_back(list(row));
        }
        // The raw matrix is dumped as well as the decoded rows, so a difference in unused bits
        // shows up too.
        std::string hex;
        for (uint8_t b : table.matrix()) {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%02x", b);
            hex += buffer;
        }
        top["languageTable"] = Json::Object{{"languages", list(table.languages())},
            {"defaults", list(table.defaults())}, {"matrix", Json::ascii(hex)}, {"rows", rows}};
    }

    if (h.u32(AtlasIndexHeader::searchSection)) {
        Json::Array schemes;
        for (const AddressSchemePair& p : atlas.addressSchemes())
            schemes.push_back(Json::Array{int64_t(p.key), int64_t(p.value)});
        top["searchHead"] = Json::Object{{"value", int64_t(atlas.searchSectionValue())}, {"schemes", schemes}};
    }

    if (h.u32(AtlasIndexHeader::nestedAtlases)) {
        Json::Array files;
        const os::Path folder = os::Path(atlas.path()).parentPath();
        const std::vector<ComponentFile>& components = atlas.components();
        // Starts at 1, leaving component 0 out of the nested list. Paths are made relative to the
        // folder of the opened atlas, so the text does not depend on where the test folder lies.
        for (size_t i = 1; i < components.size(); ++i) {
            const ComponentFile& f = components[i];
            files.push_back(Json::Object{
                {"path", u16(os::Path(f.path).relativeTo(folder).text())},
                {"offset", int64_t(f.offset)},
                {"fileListCount", int64_t(f.fileListCount)},
                {"mapIndices", list(f.mapIndices)},
                {"nameIndex", int64_t(f.nameIndexPosition)},
                {"patternIndex", int64_t(f.patternIndexPosition)},
                {"searchSection", int64_t(f.searchSectionPosition)},
                {"searchValue", int64_t(f.searchSectionValue)},
            });
        }
        top["nested"] = Json::Object{{"files", files}, {"letters", list(atlas.wordLetters())},
            {"tripleCount", int64_t(atlas.wordTripleCount())}, {"statsPosition", int64_t(atlas.wordStatsPosition())}};
    }

    // The container header is parsed from the bytes in memory, while the table of map starts is
    // read through the atlas's own stream at the offset it reports. The table holds one 32-bit
    // start per map, read in sequence.
    if (atlas.containerTableOffset() != 0) {
        os::MemoryInputStream stream(file.data(), uint32_t(file.size()));
        const Qm3Container container(stream);
        std::vector<int64_t> starts;
        os::DataReader reader(*atlas.indexStream(), atlas.containerTableOffset());
        for (uint32_t k = 0; k < atlas.mapCount(); ++k)
            starts.push_back(reader.readUInt32());
        top["container"] = Json::Object{{"version", int64_t(container.version())},
            {"headerSize", int64_t(container.size())}, {"tableOffset", int64_t(atlas.containerTableOffset())},
            {"mapStarts", list(starts)}};
    }
    std::string out;
    Json(top).write(out);
    return out;
}

// The dump's output of the sections, without the final line end.
std::string pythonDump(const std::string& path,
    const std::string& sections = "container,header,maps,textPool,languageTable,searchHead,nested")
{
    // The default sections leave out roadGraphDirectory, nodeRings and typeIndex, which have tests
    // of their own below. The quotes keep a path with blanks in one argument.
    const std::string command = std::string(KESTRUN_SYSTEM_PYTHON) + " " + KESTRUN_SOURCE_DIR +
                                "/tools/atlas_dump.py '" + path + "' --sections " + sections;
    // pclose runs when the pointer goes out of scope, and is not called for a null pipe. If popen
    // fails, the loop is skipped and the empty result fails the caller's comparison.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    std::string out;
    char buffer[4096];
    // fgets returns at most 4095 characters at a time, so a long JSON line arrives in several
    // pieces that are joined here.
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Three maps with values picked to tell mistakes apart: a number above the signed 32-bit range, 20
// different coverage bytes, a name in a subfolder, Cyrillic text, gaps in the text rows,
// characters that need escapes and a map without languages.
mapwriter::IndexScene fullIndexScene()
{
    mapwriter::IndexScene scene = atlastest::atlasScene(3);
    scene.maps[1].flags = 0x0F;
    scene.maps[1].coverageBits = 24;
    scene.maps[1].indexWord = 0xDEADBEEF;
    scene.maps[2].coverage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    scene.maps[2].name = u"sub/deeper/map02.qm2";
    // The X2 fields hold doubled coordinates, so this is a left edge of -2000 and brings a
    // negative number into the rectangle.
    scene.minX2 = -4000;
    scene.textLanguages = {1033, 1049, 1031};
    scene.textRows = {{u"Atlas", u"\u0410\u0442\u043b\u0430\u0441", std::nullopt}, {std::nullopt, std::nullopt, u"Quote \" and \\"}};
    scene.titleRow = 0;
    scene.mapLanguages = {{1049}, {1033, 1049}, {}};
    scene.defaultLanguages = {1049, 1033, 0xFFFF};
    scene.withSearchHead = true;
    scene.searchTrailer = 99;
    scene.addressSchemes = {{3, 1103}};
    // One pair per map, in map order; the second map alone has values other than zero.
    scene.roadGraphs = {{0, 0}, {128, 64}, {0, 0}};
    scene.nodeRings = {{0x0000001, 0x4000002}, {0x8000003, 0x0000004, 0x4000005}};
    return scene;
}

}

TEST(AtlasDumpTest, PythonDumpAgreesWithTheReaderOnEveryFixture)
{
    // container is -1 for a plain index file, otherwise the version of the container that the
    // index is wrapped in. nested adds two further index files.
    struct Case {
        const char* name;
        mapwriter::IndexScene scene;
        int container;
        bool nested;
    };
    mapwriter::IndexScene shortHeader = fullIndexScene();
    shortHeader.headerSize = 100;
    mapwriter::IndexScene bare = atlastest::atlasScene(1);
    bare.withTextPool = false;
    bare.withLanguageTable = false;
    const Case cases[] = {
        {"every section", fullIndexScene(), -1, false},
        {"header length 100", shortHeader, -1, false},
        {"no pool, no language table", bare, -1, false},
        {"nested files", fullIndexScene(), -1, true},
        {"container version 0", fullIndexScene(), 0, false},
        {"container version 3", fullIndexScene(), 3, false},
    };
    for (const Case& c : cases) {
        AtlasFolder folder;
        // A copy, because the cases are const and the nested case extends its scene.
        mapwriter::IndexScene scene = c.scene;
        if (c.nested) {
            scene.withNested = true;
            // The map index lists {0, 1} and {2} together cover the scene's three maps once each.
            scene.nested = {{"n1/Index.qti", 0, 2, {0, 1}, 5, 6, 7, 8}, {"n2/Index.qti", 0, 1, {2}, 9, 10, 11, 12}};
            scene.wordLetters = {u'x', u'y'};
            scene.wordTripleCount = 4;
            mapwriter::IndexScene n1;
            n1.textLanguages = {1033};
            folder.writeFile("n1/Index.qti", mapwriter::buildIndex(n1));
            folder.writeFile("n2/Index.qti", mapwriter::buildIndex(n1));
        }
        std::vector<uint8_t> file = mapwriter::buildIndex(scene);
        std::string name = "Index.qti";
        if (c.container >= 0) {
            mapwriter::ContainerScene container;
            container.version = uint32_t(c.container);
            // The plain index has to be stored here before file is replaced by the container's
            // bytes below. From then on file is what goes to disk and what readerDump parses, so
            // both sides see the same data.
            container.index = file;
            // One fake map per index entry, so the container's table of starts has as many rows as
            // the atlas has maps.
            for (uint32_t k = 0; k < scene.maps.size(); ++k)
                container.maps.push_back(mapwriter::buildFakeMap(atlastest::fakeMap(k)));
            file = mapwriter::buildContainer(container);
            name = "world.qm7";
        }
        folder.writeFile(name, file);
        std::unique_ptr<Atlas> atlas = folder.openAtlas(name);
        ASSERT_NE(atlas, nullptr) << c.name;
        const std::string expected = readerDump(*atlas, file);
        EXPECT_EQ(pythonDump(folder.nativePath(name)), expected) << c.name;
    }
}

// The expected text is a literal here, as readerDump does not cover these two sections. The
// directory's position depends on the sizes of the sections, so it is taken from the layout that
// buildIndex fills in.
TEST(AtlasDumpTest, PythonDumpReadsTheRoadGraphDirectoryAndNodeRings)
{
    AtlasFolder folder;
    mapwriter::IndexLayout layout;
    folder.writeFile("Index.qti", mapwriter::buildIndex(fullIndexScene(), &layout));
    const std::string command = std::string(KESTRUN_SYSTEM_PYTHON) + " " + KESTRUN_SOURCE_DIR +
                                "/tools/atlas_dump.py '" + folder.nativePath("Index.qti") +
                                "' --sections roadGraphDirectory,nodeRings";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    // A single fgets is enough while the output is one line shorter than the buffer. It keeps the
    // line end, which is why the expected text closes with one.
    char buffer[4096] = {};
    ASSERT_NE(std::fgets(buffer, sizeof buffer, pipe.get()), nullptr);
    // The scene's hex ring values in decimal: 0x4000002 is 67108866, 0x8000003 is 134217731 and
    // 0x4000005 is 67108869. nodeRings comes first because keys are sorted, although it was
    // requested second.
    EXPECT_EQ(std::string(buffer),
        "{\"nodeRings\":[[1,67108866],[134217731,4,67108869]],\"roadGraphDirectory\":{\"entries\":[[0,0],[128,64],"
        "[0,0]],\"writtenAt\":" +
            std::to_string(layout.roadGraphDirectory) + "}}\n");
}

// The type index as the dump prints it, against the reader's lookups and the objects the
// maps reported.
TEST(AtlasDumpTest, PythonDumpReadsTheTypeIndex)
{
    // A fixed seed: the standard defines the generator's sequence, so each run gets the same
    // objects.
    std::mt19937 random(7);
    std::vector<atlasquery::QueryMap> maps(3);
    using Key = std::pair<uint32_t, uint16_t>;
    // Groups by kind and type, then by map number, both ascending, while objects of a group keep
    // the order in which they were made. The expected JSON is built by walking this map, so the
    // script's output has to follow the same order.
    std::map<Key, std::map<uint32_t, std::vector<FakeObject>>> byType;
    for (uint32_t k = 0; k < maps.size(); ++k) {
        maps[k].rect = {-50000, -50000, 50000, 50000};
        for (uint32_t i = 0; i < 60; ++i) {
            FakeObject o;
            o.id = random() % 5000;
            // Coordinates run from -50000 to 49999 and so stay inside the map's rectangle.
            o.point = {int32_t(random() % 100000) - 50000, int32_t(random() % 100000) - 50000};
            o.area = {o.point.x, o.point.y, o.point.x, o.point.y};
            o.kind = random() % 3;
            // Kinds 0 to 2 and types 1 to 6 allow at most 18 groups for the 180 objects, so groups
            // hold several objects and ids, drawn below 5000, may repeat.
            o.type = uint16_t(1 + random() % 6);
            maps[k].content.objects.push_back(o);
            byType[{o.kind, o.type}][k].push_back(o);
        }
    }
    AtlasFolder folder;
    atlasquery::writeQueryAtlas(folder, maps);
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_TRUE(atlas);
    MapTypeIndexReader reader(atlas->indexSource(), atlas->indexHeader().u32(AtlasIndexHeader::typeTable), 3);
    Json::Array groups;
    for (const auto& [key, perMap] : byType) {
        // The reader supplies just the table position and the item value, which depend on how the
        // file was written. Counts, ids and points come from the generated objects and so check
        // the script independently of the reader.
        MapTypeIndexReader::TypeEntry type;
        ASSERT_TRUE(reader.findType(key.first, key.second, type));
        Json::Array items;
        int64_t total = 0;
        // perMap holds an entry only where a map has an object of this type, so each map listed
        // must be found in the file and no empty item is expected.
        for (const auto& [k, objects] : perMap) {
            MapTypeIndexReader::MapEntry item;
            ASSERT_TRUE(reader.findMap(type.tablePosition, uint16_t(k), item));
            Json::Array ids;
            Json::Array points;
            for (const FakeObject& o : objects) {
                ids.push_back(int64_t(o.id));
                points.push_back(list(std::vector<int64_t>{o.point.x, o.point.y}));
            }
            items.push_back(Json::Object{{"map", int64_t(k)}, {"count", int64_t(objects.size())}, {"itemKind", 2},
                {"value", int64_t(item.value)}, {"ids", ids}, {"points", points}});
            total += int64_t(objects.size());
        }
        groups.push_back(Json::Object{{"kind", int64_t(key.first)}, {"type", int64_t(key.second)},
            {"objectCount", total}, {"tablePosition", int64_t(type.tablePosition)}, {"items", items}});
    }
    std::string expected;
    Json(Json::Object{{"typeIndex", Json::Object{{"groups", groups}}}}).write(expected);

    const std::string out = pythonDump(folder.nativePath("Index.qti"), "typeIndex");
    EXPECT_EQ(out, expected);
    // The contents registered for the fake maps are shared between tests, so they are dropped
    // before the next one.
    FakeMap::clearContents();
}
