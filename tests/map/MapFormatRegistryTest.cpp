/*
 * Checks how a MapFormatRegistry picks an entry for a stream, opens a map through it and cleans up
 * when that fails. File bytes come from mapwriter or are typed in, go in through a
 * MemoryInputStream or a MemorySource, and the tests then compare the detector kind from
 * pickedKind, the exception, or the events noted in a Log. Where no real map data is wanted, a
 * test appends an entry with a trivial detector and createStub as its factory. The factory
 * receives only a location, so the file-wide flags stubOpens and stubThrows steer the stub and
 * must be set before open is called.
 */
#include "MapFixtures.h"
#include "MapWriter.h"
#include "layered/LayeredMapFixture.h"

#include "map/ImgMapFormat.h"
#include "map/MapFormatRegistry.h"
#include "map/UnknownMapFormatException.h"
#include "map/own/OwnMapDetector.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

using maptest::Log;
using maptest::MemorySource;
using maptest::StubMap;

namespace {

// The callback is handed only the registry, so it has to count in a variable outside any test; the
// test zeroes it before it measures.
int callbackRuns = 0;

void countingCallback(MapFormatRegistry&)
{
    ++callbackRuns;
}

// Accepts every stream; its entry creates a stub map.
class AlwaysDetector : public MapFormatDetector {
public:
    bool probe(os::InputStream*) override { return true; }
};

// Fails while the format is still being looked for, that is, before a map exists that could own
// the source.
class ThrowingDetector : public MapFormatDetector {
public:
    bool probe(os::InputStream*) override { throw std::runtime_error("detector failed"); }
};

// Read by createStub at the moment the registry creates the map. The flags outlive a single test,
// so a test that opens stubs sets both, and one that changes them puts back true and false at its
// end.
bool stubOpens = true;
bool stubThrows = false;

// Constructs normally and fails only in open, so the exception arrives when a map object already
// exists and has to be deleted along with its source.
class ThrowingOpenMap : public StubMap {
public:
    using StubMap::StubMap;
    bool open(uint32_t) override { throw MapFormatException(); }
};

Map* createStub(const MapLocation& location)
{
    // This flag wins over stubOpens: with both true the map still throws.
    if (stubThrows)
        return new ThrowingOpenMap(location);
    return new StubMap(location, stubOpens);
}

// Header fields that are not passed keep the defaults of HeaderScene, the magic included; a case
// that needs another magic changes the returned scene.
mapwriter::HeaderScene ownScene(uint32_t version, uint32_t layered = 0, uint32_t flags = 0)
{
    mapwriter::HeaderScene s;
    s.version = version;
    s.layered = layered;
    s.flags = flags;
    return s;
}

// The detector kind of the entry that findFormat picks, or -1.
int pickedKind(const MapFormatRegistry& registry, const std::vector<uint8_t>& file)
{
    // Only the lookup runs here, no map is created, so a stream on the stack over the caller's
    // bytes is enough.
    os::MemoryInputStream stream(file.data(), uint32_t(file.size()));
    MapFormatEntry* entry = registry.findFormat(&stream);
    if (!entry)
        return -1;
    // A detector of another class makes the cast yield null and is reported as 100. The tests thus
    // tell three results apart: no entry (-1), an own map entry (its kind), and a foreign entry
    // such as the image format or AlwaysDetector (100).
    auto* detector = dynamic_cast<OwnMapDetector*>(entry->detector());
    return detector ? int(detector->kind()) : 100;
}

}

TEST(MapFormatRegistryTest, EveryOwnHeaderPicksItsEntry)
{
    // With true the registry starts out holding the own map entries; the tests that pass false
    // begin with an empty list and add what they need.
    MapFormatRegistry registry(true);
    constexpr uint32_t routable = 1u << 21;
    constexpr uint32_t tree = 1u << 27;
    struct Case {
        const char* name;
        mapwriter::HeaderScene scene;
        int kind;
    };
    // Everything but the magic is that of a plain version 19 file, so the different result can
    // come from the magic alone.
    mapwriter::HeaderScene routing = ownScene(19);
    routing.magic = "TQTM";
    // Version, layered value and flags decide together. Versions 14 and 15 share a kind, as do 16
    // and a layered 17; only from 18 on does a layered value other than 0 lead to a layered kind,
    // and 5 counts like 1. At version 19 the tree bit decides even when the routable bit is set
    // too, while the routable bit alone, without layers, matches no entry.
    const Case cases[] = {
        {"version 14", ownScene(14), OwnMapDetector::version14},
        {"version 15", ownScene(15), OwnMapDetector::version14},
        {"version 16", ownScene(16), OwnMapDetector::version16},
        {"version 17 layered", ownScene(17, 1), OwnMapDetector::version16},
        {"version 18", ownScene(18), OwnMapDetector::version18},
        {"version 19", ownScene(19), OwnMapDetector::version19},
        {"version 19 spatial tree", ownScene(19, 0, tree), OwnMapDetector::spatialTree},
        {"version 19 spatial tree and routable", ownScene(19, 0, tree | routable), OwnMapDetector::spatialTree},
        {"version 18 layered", ownScene(18, 5), OwnMapDetector::layered18},
        {"version 18 layered routable", ownScene(18, 5, routable), OwnMapDetector::layered18},
        {"version 19 layered", ownScene(19, 1, routable), OwnMapDetector::layered19},
        {"routing data", routing, OwnMapDetector::routingData},
        {"version 13", ownScene(13), -1},
        {"version 20", ownScene(20), -1},
        {"version 19 routable, not layered", ownScene(19, 0, routable), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pickedKind(registry, mapwriter::buildFile(c.scene)), c.kind) << c.name;
}

TEST(MapFormatRegistryTest, RoutingDataNeedsOnlyItsMagic)
{
    MapFormatRegistry registry(true);
    // Four bytes are enough here, although the other kinds are tested with a whole header; with
    // three the magic is incomplete and no entry answers.
    EXPECT_EQ(pickedKind(registry, {'T', 'Q', 'T', 'M'}), int(OwnMapDetector::routingData));
    EXPECT_EQ(pickedKind(registry, {'T', 'Q', 'T'}), -1);
    // A null stream is answered with no entry instead of being read.
    EXPECT_EQ(registry.findFormat(nullptr), nullptr);
}

TEST(MapFormatRegistryTest, IsOwnMapByExtension)
{
    MapFormatRegistry registry(true);
    // With this entry present, the false for "img" means that the entry is not an own one, not
    // that the extension is unknown.
    ImgMapFormat::addEntry(registry);
    struct Case {
        const char16_t* extension;
        bool own;
    };
    // The comparison is exact, so "QM2" in capitals is refused, and both an empty and a null
    // extension answer false.
    const Case cases[] = {{u"qm2", true}, {u"img", false}, {u"qm3", false}, {u"qm7", false}, {u"", false},
        {u"QM2", false}, {nullptr, false}};
    // Failures are labelled with the index because one of the extensions is null and could not be
    // printed.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(registry.isOwnMap(cases[i].extension), cases[i].own) << "case " << i;
}

TEST(MapFormatRegistryTest, ImageSignatureIsFoundUnderItsMask)
{
    MapFormatRegistry registry(false);
    ImgMapFormat::addEntry(registry);
    std::vector<uint8_t> image(512, 0);
    const char signature[] = "DSKIMG";
    for (uint8_t mask : {uint8_t(0), uint8_t(0x5A)}) {
        // Example for the mask 0x5A: 'D' is 0x44, so byte 16 becomes 0x1E, and XOR-ing that with
        // 'D' again gives back 0x5A. With the mask 0 the signature stands in plain text.
        image[16] = uint8_t('D' ^ mask);
        // The mask is byte 16 XOR 'D'; the rest of the signature is XOR-ed with it.
        for (int i = 1; i < 6; ++i)
            image[size_t(16 + i)] = uint8_t(signature[i] ^ mask);
        EXPECT_EQ(pickedKind(registry, image), 100) << int(mask);
    }
    // The image still carries the mask 0x5A from the last round. Byte 21 holds the sixth and last
    // signature character, so one flipped bit there must be enough to lose the match.
    image[21] ^= 1;
    EXPECT_EQ(pickedKind(registry, image), -1);
    // A copy of 21 bytes ends at byte 20, just before the last signature character.
    EXPECT_EQ(pickedKind(registry, std::vector<uint8_t>(image.begin(), image.begin() + 21)), -1);
}

TEST(MapFormatRegistryTest, CallbackAddedTwiceRunsOnce)
{
    // Callbacks are registered with the class, not with an object, and must be there before the
    // registry is constructed, since the constructor is what runs them.
    MapFormatRegistry::addRegistrationCallback(&countingCallback);
    MapFormatRegistry::addRegistrationCallback(&countingCallback);
    callbackRuns = 0;
    MapFormatRegistry registry(true);
    EXPECT_EQ(callbackRuns, 1);
}

TEST(MapFormatRegistryTest, UnknownFormatTextIsThePathOrThePathAtTheOffset)
{
    MapFormatRegistry registry(true);
    struct Case {
        uint32_t offset;
        const char16_t* text;
    };
    // At offset 0 the text is the bare path; any other offset is appended in decimal.
    const Case cases[] = {{0, u"\\Maps\\world.qm3"}, {4096, u"\\Maps\\world.qm3 at 4096"}};
    for (const Case& c : cases) {
        Log log;
        try {
            // No entry accepts 600 zero bytes, so open gets as far as probing and then gives up.
            // The registry owns the source from this call on.
            registry.open(new MemorySource(std::vector<uint8_t>(600, 0), &log),
                MapLocation(u"\\Maps\\world.qm3", c.offset, nullptr), 0, Map::ownLanguage);
            // The exception's texts are examined below, hence the try block; without this line a
            // call that returned normally would pass unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const UnknownMapFormatException& failure) {
            EXPECT_EQ(failure.text(), os::String(c.text));
            EXPECT_EQ(failure.message(), os::String(u"Format exception"));
            // The file name is the last path component and never carries the offset.
            EXPECT_EQ(failure.fileName(), os::String(u"world.qm3"));
        }
        // Comparing the whole list shows that one stream was opened, that it went before its
        // source, and that neither was deleted twice.
        EXPECT_EQ(log.events, (std::vector<std::string>{"stream deleted", "source deleted"}));
    }
}

TEST(MapFormatRegistryTest, VersionNineteenRoutableUnlayeredIsUnknown)
{
    MapFormatRegistry registry(true);
    // The version is a known one, yet no entry claims this combination of flags, so open reports
    // an unknown format rather than trying the nearest version.
    EXPECT_THROW(registry.open(new MemorySource(mapwriter::buildFile(ownScene(19, 0, 1u << 21))),
                     MapLocation(u"a.qm2", 0, nullptr), 0, 0),
        UnknownMapFormatException);
    // Without any entry the same exception is thrown; there is no fallback.
    MapFormatRegistry empty(false);
    EXPECT_THROW(empty.open(new MemorySource({1, 2, 3}), MapLocation(u"a.qm2", 0, nullptr), 0, 0),
        UnknownMapFormatException);
}

TEST(MapFormatRegistryTest, OpenHandsTheSourceToTheMapAndSetsTheLanguageFirst)
{
    MapFormatRegistry registry(false);
    registry.append(new MapFormatEntry(u"Test map", u"*.tst", u"tst", new AlwaysDetector, &createStub));
    stubOpens = true;
    stubThrows = false;
    Log log;
    // Each number is distinct, so a mix-up of offset (8), mask (0x48) and language (1031) would
    // show in the checks below.
    Map* map = registry.open(new MemorySource({1, 2, 3, 4}, &log), MapLocation(u"\\a.tst", 8, nullptr), 0x48, 1031);
    ASSERT_NE(map, nullptr);
    // The cast is valid because createStub returns a StubMap while stubThrows is false.
    EXPECT_EQ(static_cast<StubMap*>(map)->openedMask, 0x48u);
    EXPECT_EQ(map->language(), 1031);
    EXPECT_EQ(map->offset(), 8u);
    EXPECT_EQ(log.openStreams, 1) << "the probe stream is gone, the map's stream open";
    // After a successful open the caller owns the map and the map owns the source, so this one
    // delete has to release both.
    delete map;
    EXPECT_EQ(log.openStreams, 0);
    EXPECT_EQ(log.events.back(), "source deleted");
}

TEST(MapFormatRegistryTest, EveryFailureDeletesTheSourceOnce)
{
    // Taken as a baseline because the count is shared by all maps of the process; only the
    // difference matters.
    const int32_t liveBefore = Map::liveCount();
    struct Case {
        const char* name;
        MapFormatDetector* detector;
        bool opens;
        bool throwsInOpen;
    };
    // In the first two cases the map exists when the failure happens, in the third it does not.
    // Whoever holds the source at that moment must delete it, and nobody else may.
    const Case cases[] = {
        {"open answers false", new AlwaysDetector, false, false},
        {"open throws", new AlwaysDetector, true, true},
        {"detector throws", new ThrowingDetector, true, false},
    };
    for (const Case& c : cases) {
        MapFormatRegistry registry(false);
        registry.append(new MapFormatEntry(u"Test map", u"*.tst", u"tst", c.detector, &createStub));
        stubOpens = c.opens;
        stubThrows = c.throwsInOpen;
        Log log;
        Map* map = nullptr;
        // The test asks only that no map comes back, whichever of the two exception types ends the
        // call. The detector's own std::runtime_error is caught separately from the format
        // exceptions.
        try {
            map = registry.open(new MemorySource({1, 2, 3}, &log), MapLocation(u"a.tst", 0, nullptr), 0, 0);
        } catch (const MapFormatException&) {
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(map, nullptr) << c.name;
        EXPECT_EQ(log.openStreams, 0) << c.name;
        // Exactly one: 0 would be a leak, 2 a double delete by registry and map.
        EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "source deleted"), 1) << c.name;
        EXPECT_EQ(Map::liveCount(), liveBefore) << c.name;
    }
    // Puts the flags back to their initial values for tests that run later in the same process.
    stubThrows = false;
    stubOpens = true;
}

TEST(MapFormatRegistryTest, OwnMapLayeredEntriesCreateTheLayeredClasses)
{
    MapFormatRegistry registry(true);
    for (uint32_t version : {18u, 19u}) {
        mapwriter::LayeredMapScene scene;
        scene.version = version;
        scene.withTrailer = true;
        scene.layer = layeredmaptest::layeredRoadScene({{0, 0, 0, false}, {10, 0, 0, false}},
            {layeredmaptest::layeredPlain(0, 1, 100)});
        std::unique_ptr<Map> map(registry.open(new maptest::SectionSource(
                                                   mapwriter::buildLayeredMapFile(scene).bytes),
            MapLocation(u"a.qm2", 0, nullptr), 0, 0));
        ASSERT_NE(map, nullptr) << version;
        EXPECT_NE(dynamic_cast<LayeredQm2Map*>(map.get()), nullptr);
        // For version 19 both casts succeed, so the V19 class derives from LayeredQm2Map; a
        // version 18 file must give the base class without it.
        EXPECT_EQ(dynamic_cast<LayeredQm2MapV19*>(map.get()) != nullptr, version == 19);
    }
    // A layer area that is not one: the class's exception, and nothing left open.
    for (const mapwriter::HeaderScene& header : {ownScene(18, 1), ownScene(19, 1)}) {
        Log log;
        EXPECT_THROW(registry.open(new MemorySource(mapwriter::buildFile(header), &log),
                         MapLocation(u"a.qm2", 0, nullptr), 0, 0),
            MapFormatException);
        EXPECT_EQ(log.openStreams, 0);
    }
}

TEST(MapFormatRegistryTest, OwnMapEntriesCreateTheirVersionsClass)
{
    MapFormatRegistry registry(true);
    // Version 17 is built here with the layered value 0, so all six go through the unlayered
    // entries, and a file made from the header defaults is enough for open to succeed.
    for (uint32_t version : {14u, 15u, 16u, 17u, 18u, 19u}) {
        Log log;
        Map* map = registry.open(new MemorySource(mapwriter::buildFile(ownScene(version)), &log),
            MapLocation(u"a.qm2", 0, nullptr), 0, 0);
        ASSERT_NE(map, nullptr) << version;
        delete map;
        EXPECT_EQ(log.openStreams, 0) << version;
    }
}

TEST(MapFormatRegistryTest, EntriesAreAskedInListOrder)
{
    MapFormatRegistry registry(true);
    // An entry inserted at the head wins over the own map entries.
    registry.insert(0, new MapFormatEntry(u"Kestrun atlas", u"*.qm3", u"qm3", new AlwaysDetector, &createStub));
    // Without the inserted entry this file would give the version 19 kind; 100 shows that the
    // first entry that accepts ends the search.
    EXPECT_EQ(pickedKind(registry, mapwriter::buildFile(ownScene(19))), 100);
    // Standing at the head of the list does not make an entry an own one.
    EXPECT_FALSE(registry.isOwnMap(u"qm3"));
}
