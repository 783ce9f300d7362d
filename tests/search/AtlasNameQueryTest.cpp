/*
 * Builds a complete atlas on disk from generated objects and checks a name query against a plain
 * scan of the same objects. The index scene is laid out once to learn where its tail starts, the
 * type and name indexes are written for that position, and the scene is built again with them as
 * its tail. The maps are then written beside it with matching data stamps, the atlas is opened
 * through the format registry, and each hit is resolved through its map before it is compared.
 */
#include "IndexFixtureWriter.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/FakeMap.h"
#include "os/TempDeviceRoot.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/CachedFile.h"
#include "search/IndexBuilder.h"
#include "search/SearchIndexReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <tuple>

namespace {

const bool atlasFormatsForNames = [] {
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    MapFormatRegistry::addRegistrationCallback(&registerFakeMapFormat);
    return true;
}();

// The folder must already exist, since the stream does not create it and a failed open is not
// reported here.
void writeNative(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}

// Objects of FakeMaps go through the type index builder into the atlas's own name index;
// a whole-atlas query by a name word finds exactly the objects whose names match, placed
// by the maps' shift byte and corner, and each resolves through its map to its name.
TEST(AtlasNameQueryTest, WholeAtlasQueryFindsTheObjectsNamedSo)
{
    ASSERT_TRUE(atlasFormatsForNames);
    TempDeviceRoot root;
    std::filesystem::create_directories(root.native("names"));
    std::mt19937 random(41);
    // "Hammill" holds the letters inside a word and "Mi" is shorter than three, so neither may be
    // found; the first three names each have a word that begins with the pattern.
    const std::u16string words[] = {u"Mill Lane", u"Old Mill", u"Millpond", u"Oak", u"Hammill", u"Mi"};
    constexpr uint32_t precision = 26;
    constexpr uint32_t dataBase = 100;

    mapwriter::IndexScene scene;
    scene.dataStamp = 0x4E41;
    std::vector<FakeMapContent> contents(3);
    for (uint32_t k = 0; k < contents.size(); ++k) {
        mapwriter::IndexMapScene m;
        const std::string name = "n" + std::to_string(k) + ".qm2";
        m.name = std::u16string(name.begin(), name.end());
        m.dataStamp = 0x3000 + k;
        // Map bounds are in half units and odd on the left, so halving must round down: -7 >> 1 is
        // -4. The maps lie 200000 apart and are 150000 wide, so they do not overlap.
        m.minX2 = int32_t(k) * 200000 - 7;
        m.minY2 = -4000;
        m.maxX2 = m.minX2 + 150000;
        m.maxY2 = 150000;
        m.scaleMax = precision;
        // This must equal the base passed to addName below, because the hits are expected to carry
        // the full object ids again.
        m.indexWord = dataBase;
        scene.maps.push_back(m);
        scene.mapLanguages.push_back({1033});
        scene.defaultLanguages.push_back(1033);
        for (uint32_t i = 0; i < 300; ++i) {
            FakeObject o;
            // The last digit is the map number, so an object credited to the wrong map cannot pass
            // as a right one.
            o.id = 1000 + 10 * i + k;
            o.point = {(m.minX2 >> 1) + int32_t(random() % 70000), (m.minY2 >> 1) + int32_t(random() % 70000)};
            o.area = {o.point.x, o.point.y, o.point.x, o.point.y};
            o.kind = random() % 2;
            o.type = uint16_t(random() % 3);
            o.name = words[random() % 6];
            contents[k].objects.push_back(o);
        }
    }
    scene.minX2 = -7;
    scene.minY2 = -4000;
    scene.maxX2 = 600000;
    scene.maxY2 = 150000;

    // This first build serves only for the layout. The stream is padded up to the tail so that the
    // positions returned by the writers below are positions in the finished file; the padding is
    // cut off again before the tail is stored.
    mapwriter::IndexLayout layout;
    mapwriter::buildIndex(scene, &layout);
    os::ByteBufferOutputStream out(4096);
    for (uint32_t i = 0; i < layout.tail; ++i)
        out.writeByte(0);
    IndexBuilder countNames(1);
    IndexBuilder names(1);
    MapTypeIndexBuilder types(&countNames, &names);
    for (uint16_t k = 0; k < contents.size(); ++k) {
        const gfx::Rect rect{scene.maps[k].minX2 >> 1, scene.maps[k].minY2 >> 1, scene.maps[k].maxX2 >> 1,
            scene.maps[k].maxY2 >> 1};
        // Names are collected between beginMap and endMap and flushed before the next map begins,
        // so that they are tagged with the right map.
        types.beginMap(k);
        IndexNameCollector& collector = types;
        for (const FakeObject& o : contents[k].objects)
            collector.addName(o, rect, precision, dataBase);
        types.endMap(out, k);
        types.flushNames();
    }
    // The type table can be finished only after the last map, and the names are merged behind it
    // in the same stream. Both header words must be set before the scene is built for good.
    scene.headerWords[AtlasIndexHeader::typeTable] = types.finish(out, uint32_t(contents.size()));
    scene.headerWords[AtlasIndexHeader::nameIndex] = IndexMerger::merge(names, 5, out);
    scene.headerWords[AtlasIndexHeader::fileCount] = 1;
    os::Vector<uint8_t> written;
    out.takeBytes(written);
    scene.tail.assign(written.begin() + layout.tail, written.end());
    writeNative(root.native("names/Index.qti"), mapwriter::buildIndex(scene));
    for (uint32_t k = 0; k < contents.size(); ++k) {
        mapwriter::FakeMapScene f;
        f.dataStamp = scene.maps[k].dataStamp;
        f.minX2 = scene.maps[k].minX2;
        f.minY2 = scene.maps[k].minY2;
        f.maxX2 = scene.maps[k].maxX2;
        f.maxY2 = scene.maps[k].maxY2;
        f.languages = {1033};
        writeNative(root.native("names/n" + std::to_string(k) + ".qm2"), mapwriter::buildFakeMap(f));
        FakeMap::setContent(f.dataStamp, contents[k]);
    }

    SearchIndexReader::install();
    const os::String path(u"\\names\\Index.qti");
    std::unique_ptr<Map> map(
        MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 0xFFFF));
    auto* atlas = dynamic_cast<Atlas*>(map.get());
    ASSERT_TRUE(atlas);
    EXPECT_TRUE(atlas->hasTypeIndex());
    EXPECT_TRUE(atlas->hasPoiType(1, 2));

    ObjectTypeSet filter;
    filter.add(0, 1);
    filter.add(1, 2);
    const CharPattern pattern(os::String(u"mill"));
    using Hit = std::tuple<uint32_t, uint32_t, int32_t, int32_t, std::u16string>;
    // A multiset keeps repeats, so an object reported twice fails the comparison.
    std::multiset<Hit> expected;
    for (uint32_t k = 0; k < contents.size(); ++k) {
        const int32_t minX = scene.maps[k].minX2 >> 1;
        const int32_t minY = scene.maps[k].minY2 >> 1;
        for (const FakeObject& o : contents[k].objects) {
            std::u16string lower = o.name;
            for (char16_t& c : lower)
                c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
            const bool word = lower.rfind(u"mill", 0) == 0 || lower.find(u" mill") != std::u16string::npos;
            if (o.name.size() < 3 || !word || !filter.contains(o.kind, o.type))
                continue;
            // Precision 26 places points on a grid of 32 units counted from the map's corner, not
            // from 0: an offset of 100 comes back as 96.
            expected.insert({k, o.id, minX + ((o.point.x - minX) & ~31), minY + ((o.point.y - minY) & ~31), o.name});
        }
    }
    QueryRecord record;
    record.reset();
    record.objectIdWord = 0xFFFFFFFF;
    record.types = &filter;
    record.namePattern = &pattern;
    std::unique_ptr<MapQuery> cursor(atlas->createQuery(record));
    ASSERT_TRUE(cursor);
    std::multiset<Hit> got;
    // The cursor already stands on its first hit, so current is read before next; a false from
    // next ends the loop.
    for (MapObjectRef* ref = cursor->current(); ref; ref = cursor->next() ? cursor->current() : nullptr) {
        // The name is read only after the object has been resolved through its map.
        atlas->resolveObject(*ref);
        const os::String& name = ref->info(nullptr).name;
        // Here objectId is the map number and locator the object id. An empty name may have a null
        // pointer, which is replaced before the string is built.
        got.insert({ref->objectId, ref->locator, ref->position.x, ref->position.y,
            std::u16string(name.c_str() ? name.c_str() : u"", name.length())});
    }
    // Without this, two empty sets would compare equal and prove nothing.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
    SearchIndex::setOpener(nullptr);
    FakeMap::clearContents();
}
