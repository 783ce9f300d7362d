/*
 * Checks how cached route data, jams and road events are kept on disk. The single stores come
 * first: pending changes become visible with a commit, files alternate between two generations,
 * and damaged files empty the store. Then the data sets built on them are tested: an update fills
 * a pending store, a commit makes it current and names its folder in an index file, and readers
 * keep the old store until they release it. The last tests cover the byte form of road events and
 * their lane texts. File names and bytes are compared exactly, so a change of format shows up
 * here.
 */
#include "services/cache/DataCacheStore.h"
#include "services/cache/DataSet.h"
#include "services/cache/RoadEventStore.h"
#include "services/cache/RouteDataStore.h"
#include "services/cache/StoreCounter.h"

#include "os/io/FileSystem.h"
#include "os/text/Translator.h"

#include "os/TempDeviceRoot.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

class RouteStoreFixture : public ::testing::Test {
protected:
    // Creates the cache folder itself, as the empty name leaves just "cache/". native and cache
    // name the same place, one for the test's own file access and one for the stores.
    void SetUp() override { root.makeFolder(native("")); }
    std::string native(const std::string& name) const { return root.data("cache/" + name); }
    os::Path cache() const { return os::Path(os::FileSystem::dataFolder(), u"cache"); }
    os::Path folder(const os::Char* name) const { return os::Path(cache(), name); }
    bool has(const std::string& name) const { return std::filesystem::exists(native(name)); }

    TempDeviceRoot root;
    cache::StoreCounter counter;
};

TEST_F(RouteStoreFixture, ValueForMapFiveListsFiveEmptySlotsFirst)
{
    cache::RouteDataStore store(folder(u"store_route_0"), false, true);
    store.setValue(5, 77, 1234);
    // Slots are numbered from 0, so using map 5 brings the list to six; 0 to 4 exist but stay
    // empty.
    EXPECT_EQ(store.mapSlotCount(), 6u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_FALSE(store.hasMap(i));
    uint32_t value = 0;
    EXPECT_FALSE(store.value(5, 77, value));  // not committed yet
    // The commit makes the pending value readable and writes the map's files; save then writes the
    // store file that lists the maps.
    store.commitMaps();
    store.save();
    ASSERT_TRUE(store.value(5, 77, value));
    EXPECT_EQ(value, 1234u);
    // Fifteen bytes: the four letters, a version byte 0, the slot count 6 in four bytes with the
    // lowest first, and one presence byte for each slot, of which just the last is 1. The length
    // is given because of the zero bytes.
    EXPECT_EQ(TempDeviceRoot::readFile(native("store_route_0/route.data")),
              std::string("SRFS\0\x06\0\0\0\0\0\0\0\0\x01", 15));
    // A map without files starts on flag true: its first generation is "_0.".
    EXPECT_TRUE(has("store_route_0/map_5_0.st"));
    EXPECT_TRUE(has("store_route_0/map_5_0.hr"));
    // The limit is itself the first index refused; the largest usable one is a step below.
    EXPECT_FALSE(store.setValue(cache::RouteDataStore::maxMapSlots, 1, 1));
}

TEST_F(RouteStoreFixture, FileStoreRemovalsTextsAndReload)
{
    {
        cache::RouteDataStore store(folder(u"store_route_0"), false, true);
        store.setValue(1, 9, 5);
        // A removal never cancels an addition that is only pending.
        store.setValue(1, 9, 0);
        store.setText(1, 3, u"Ring road");
        store.setText(1, 4, u"gone");
        store.commitMaps();
        // The text was committed above, so the empty text now removes it. A removal takes effect
        // on committed entries, unlike the value 0 given while 5 was still pending.
        store.setText(1, 4, u"");
        store.setValue(1, 10, 8);
        store.commitMaps();
        store.save();
    }
    cache::RouteDataStore store(folder(u"store_route_0"), true, false);
    uint32_t value = 0;
    os::String text;
    ASSERT_TRUE(store.value(1, 9, value));
    EXPECT_EQ(value, 5u);
    ASSERT_TRUE(store.value(1, 10, value));
    EXPECT_EQ(value, 8u);
    ASSERT_TRUE(store.text(1, 3, text));
    EXPECT_EQ(utf8(text), "Ring road");
    EXPECT_FALSE(store.text(1, 4, text));
    // Map 0 is an empty slot and map 2 lies past the end of the list; both lookups report nothing
    // found instead of failing.
    EXPECT_FALSE(store.text(0, 3, text));
    EXPECT_FALSE(store.value(2, 9, value));
    // Two switches from the starting flag true: only the "_1." files remain.
    EXPECT_TRUE(has("store_route_0/map_1_1.st"));
    EXPECT_FALSE(has("store_route_0/map_1_0.st"));
    EXPECT_FALSE(has("store_route_0/map_1_0.ht"));
}

// Loading from a generation whose files are "_1." finds the values too.
TEST_F(RouteStoreFixture, ReloadAfterOneSwitchFindsTheValues)
{
    {
        cache::RouteDataStore store(folder(u"store_route_0"), false, true);
        // One commit leaves the map on its first generation, while the test above reloads after
        // two. Loading must therefore find out which generation is on disk.
        store.setValue(0, 1, 42);
        store.commitMaps();
        store.save();
    }
    cache::RouteDataStore store(folder(u"store_route_0"), true, false);
    uint32_t value = 0;
    ASSERT_TRUE(store.value(0, 1, value));
    EXPECT_EQ(value, 42u);
}

TEST_F(RouteStoreFixture, DamagedStoreFilesFailQuietlyAndTakeTheMapFiles)
{
    {
        cache::RouteDataStore store(folder(u"store_route_0"), false, true);
        store.setValue(2, 1, 1);
        store.commitMaps();
        store.save();
    }
    // With map 2 as the highest, the file has 12 bytes: 4 letters, the version at 4, the count at
    // 5 to 8 and the presence bytes at 9 to 11. The indexes changed below follow from that.
    const std::string good = TempDeviceRoot::readFile(native("store_route_0/route.data"));
    std::vector<std::string> cases;
    std::string version1 = good;
    version1[4] = 1;
    cases.push_back(version1);
    // SRMS is the mark of the memory store's file, so a file store must refuse it even though the
    // rest is intact.
    std::string memoryMagic = good;
    memoryMagic[1] = 'M';
    cases.push_back(memoryMagic);
    std::string presence2 = good;
    presence2[11] = 2;
    cases.push_back(presence2);
    // Byte 8 is the highest of the count, which turns 3 slots into 0x7f000003. That must be
    // refused against the file's real size.
    std::string manySlots = good;
    manySlots[8] = 0x7f;
    cases.push_back(manySlots);
    // Covers each shorter length from the empty file to one byte less than whole.
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back(good.substr(0, cut));
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        // A failed load deletes the store file and the map files, so both are written again for
        // every case. Otherwise the later cases would just test a missing file.
        root.writeFile(native("store_route_0/route.data"), bytes);
        root.writeFile(native("store_route_0/map_2_1.st"));
        cache::RouteDataStore store(folder(u"store_route_0"), true, false);
        EXPECT_EQ(store.mapSlotCount(), 0u);
        EXPECT_FALSE(has("store_route_0/route.data"));
        EXPECT_FALSE(has("store_route_0/map_2_1.st"));
    }
}

TEST_F(RouteStoreFixture, MemoryStoreKeepsTextsAndValuesAndPersistsOnRequest)
{
    const std::string file = native("store_route_0/route.data");
    root.makeFolder(native("store_route_0"));
    {
        // With false as the first flag the memory store does not persist: save writes no file, and
        // load still reports success without one.
        cache::RouteDataStore store(cache::RouteDataStore::InMemory(), folder(u"store_route_0"), false, false);
        store.setText(0, 1, u"ab");
        store.setText(0, 2, u"");
        store.setValue(0, 3, 0);
        os::String text;
        // The text is readable without a commit; a memory store has no pending stage, unlike the
        // file store above.
        EXPECT_TRUE(store.text(0, 1, text));
        EXPECT_FALSE(store.text(0, 2, text));  // empty texts are none
        store.save();
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(store.load());
    }
    {
        cache::RouteDataStore store(cache::RouteDataStore::InMemory(), folder(u"store_route_0"), true, false);
        store.setText(1, 5, u"\u00e9x");
        store.setValue(1, 6, 0x01020304);
        store.save();
    }
    const std::string bytes = TempDeviceRoot::readFile(file);
    // The header takes 11 bytes for two slots, the first empty. Map 1 follows with one text
    // (count, id 5, length 2 in UTF-16 units, two units of two bytes) in 16 bytes, then one value
    // (count, id 6, value) in 12, lowest byte first.
    EXPECT_EQ(bytes, std::string("SRMS\0\x02\0\0\0\0\x01"
                                 "\x01\0\0\0\x05\0\0\0\x02\0\0\0\xe9\0x\0"
                                 "\x01\0\0\0\x06\0\0\0\x04\x03\x02\x01",
                                 11 + 16 + 12));
    cache::RouteDataStore loaded(cache::RouteDataStore::InMemory(), folder(u"store_route_0"), true, false);
    os::String text;
    uint32_t value = 0;
    ASSERT_TRUE(loaded.text(1, 5, text));
    EXPECT_EQ(text, os::String(u"\u00e9x"));
    ASSERT_TRUE(loaded.value(1, 6, value));
    EXPECT_EQ(value, 0x01020304u);
    cache::RouteDataStore copy(cache::RouteDataStore::InMemory(), loaded);
    EXPECT_TRUE(copy.value(1, 6, value));
    // No shortened file may load in part: the store comes up empty and removes it. The file is
    // written anew in each pass for that reason.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        root.writeFile(file, bytes.substr(0, cut));
        cache::RouteDataStore damaged(cache::RouteDataStore::InMemory(), folder(u"store_route_0"), true, false);
        EXPECT_EQ(damaged.mapSlotCount(), 0u);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(RouteStoreFixture, LongTextsAreCutBeforeAWholeCharacter)
{
    // The pair at 65534 and 65535 is one character in two UTF-16 units. A cut at 65535 units would
    // keep its first half alone, so the text must end at 65534.
    cache::RouteDataStore store(cache::RouteDataStore::InMemory(), folder(u"store_route_0"), false, false);
    std::u16string longText(70000, u'a');
    longText[65534] = char16_t(0xD83D);
    longText[65535] = char16_t(0xDE00);
    store.setText(0, 1, os::String(longText.c_str(), uint32_t(longText.size())));
    os::String text;
    ASSERT_TRUE(store.text(0, 1, text));
    EXPECT_EQ(text.length(), 65534u);
}

// A data set's commit: the index names the new generation only once its files are whole;
// the previous folder goes when its last reader lets go.
TEST_F(RouteStoreFixture, CommitNamesTheNewGenerationAndTheOldFolderWaitsForItsReader)
{
    cache::DataSet<cache::DataCacheStore> jams(cache(), u"jam", counter, true, false);
    const std::string first = utf8(jams.files()->current().fileName());
    os::SharedRef<cache::DataCacheStore> reader = jams.acquire();
    cache::DataCacheStore* pending = jams.beginUpdate();
    // A second call returns the store already being prepared, so callers can fetch it again
    // without losing changes. Other tests here rely on this when they call beginUpdate once for
    // each change.
    EXPECT_EQ(jams.beginUpdate(), pending);
    pending->addItem(0)->setCode(3, 4);
    // Without this mark the commit treats the pending store as unchanged and drops it, as the next
    // test shows.
    pending->modified = true;

    std::thread holder;
    std::atomic<bool> release {false};
    std::atomic<bool> released {false};
    // The thread captures a copy of the reference, so it counts as a reader of its own; mutable
    // allows the lambda to reset it. Once the test has let go of its own reference, the thread's
    // is the last one on the old store.
    holder = std::thread([&, held = reader] () mutable {
        while (!release.load())
            std::this_thread::yield();
        held.reset();
        released.store(true);
    });
    reader.reset();
    jams.commit();
    const std::string second = utf8(jams.files()->current().fileName());
    EXPECT_NE(first, second);
    // The index holds just the name of the current folder and a line end, so the switch to a new
    // generation comes down to this one small file.
    EXPECT_EQ(TempDeviceRoot::readFile(native("jam.index")), second + "\r\n");
    EXPECT_TRUE(has(second + "/jams.data"));
    EXPECT_TRUE(has(second + "/map_0_1.t"));
    EXPECT_TRUE(has(first));  // the reader thread still holds it
    release.store(true);
    // The old folder goes with the last reference, which the thread drops before it ends. Joining
    // first makes the check for the missing folder certain.
    holder.join();
    EXPECT_TRUE(released.load());
    EXPECT_FALSE(has(first));
    EXPECT_EQ(jams.acquire()->itemFor(0)->code(3), 4);
    EXPECT_FALSE(jams.hasPending());

    // The next run loads what the index names.
    cache::DataSet<cache::DataCacheStore> again(cache(), u"jam", counter, true, false);
    EXPECT_EQ(again.acquire()->itemFor(0)->code(3), 4);
}

TEST_F(RouteStoreFixture, CommitWithoutChangeLeavesEverythingAsItWas)
{
    cache::DataSet<cache::RouteDataStore> routes(cache(), u"route", counter, true, false);
    const std::string index = TempDeviceRoot::readFile(native("route.index"));
    os::SharedRef<cache::RouteDataStore> before = routes.acquire();
    cache::RouteDataStore* pending = routes.beginUpdate();
    const std::string pendingFolder = utf8(pending->folder().fileName());
    EXPECT_TRUE(has(pendingFolder));
    routes.commit();
    EXPECT_FALSE(has(pendingFolder));
    // The very same object is handed out as before, so an empty update costs the readers nothing.
    // The folder made for it by beginUpdate is removed again.
    EXPECT_EQ(routes.acquire().get(), before.get());
    EXPECT_EQ(TempDeviceRoot::readFile(native("route.index")), index);

    // With a change the route data commit their maps and the store file.
    routes.beginUpdate()->setValue(2, 8, 9);
    routes.beginUpdate()->modified = true;
    routes.commit();
    uint32_t value = 0;
    // A route store hides values until its maps are committed, so being able to read this one
    // shows that the data set's commit did that as well.
    EXPECT_TRUE(routes.acquire()->value(2, 8, value));
    EXPECT_EQ(value, 9u);
}

TEST_F(RouteStoreFixture, ReloadWithClearAndDiscard)
{
    cache::DataSet<cache::DataCacheStore> jams(cache(), u"jam", counter, true, false);
    jams.beginUpdate()->addItem(1)->setCode(2, 3);
    jams.beginUpdate()->modified = true;
    jams.commit();
    const std::string current = utf8(jams.files()->current().fileName());
    // Without clearing, the reload reads the committed files again and the one item is back.
    jams.reload(false);
    EXPECT_EQ(jams.acquire()->itemCount(), 1u);
    jams.beginUpdate();
    // Clearing drops the pending update too and deletes the data files of the current generation,
    // so what follows starts from an empty store.
    jams.reload(true);
    EXPECT_FALSE(jams.hasPending());
    EXPECT_EQ(jams.acquire()->itemCount(), 0u);
    EXPECT_FALSE(has(current + "/jams.data"));
    EXPECT_FALSE(has(current + "/map_1_1.t"));

    // Discard: an empty throw-away store in a new folder, gone with its last reference.
    jams.discard();
    os::SharedRef<cache::DataCacheStore> thrown = jams.acquire();
    const std::string thrownFolder = utf8(thrown->folder().fileName());
    EXPECT_NE(thrownFolder, current);
    EXPECT_TRUE(has(thrownFolder));
    // The second discard replaces the throw-away store, which leaves the local reference as its
    // last holder. Its folder therefore disappears with the reset below and not earlier.
    jams.discard();
    thrown.reset();
    EXPECT_FALSE(has(thrownFolder));
    EXPECT_TRUE(has(current));  // the index's generation stays

    // A throw-away data set (load false) starts in a folder of its own that goes with it.
    std::string throwAway;
    {
        cache::DataSet<cache::DataCacheStore> empty(cache(), u"jam", counter, false, true);
        throwAway = utf8(empty.acquire()->folder().fileName());
        EXPECT_TRUE(has(throwAway));
    }
    EXPECT_FALSE(has(throwAway));
}

TEST_F(RouteStoreFixture, MemoryDataSetsCopyAndEmptyWithoutTouchingReaders)
{
    cache::DataSet<cache::DataCacheStore> userJams(cache(), false, false);
    cache::DataCacheStore* pending = userJams.beginUpdate();
    pending->addItem(0)->setCode(1, 2);
    pending->modified = true;
    userJams.commit();
    os::SharedRef<cache::DataCacheStore> reader = userJams.acquire();
    EXPECT_EQ(reader->itemAt(0)->code(1), 2);
    // Puts an empty store in place of the current one and does not empty that one, so a reader in
    // the middle of its work sees no change.
    userJams.discard();
    EXPECT_EQ(reader->itemAt(0)->code(1), 2);  // the reader's store is untouched
    EXPECT_EQ(userJams.acquire()->itemCount(), 0u);
    EXPECT_FALSE(has("jams.data"));  // not persistent: nothing written
}

TEST_F(RouteStoreFixture, RoadEventsRecordsRectanglesAndGenerations)
{
    root.makeFolder(native("store_event_0"));
    // The folder exists but has no event files, so there is nothing to open.
    EXPECT_FALSE(cache::RoadEventStore(folder(u"store_event_0")).openExisting());
    cache::RoadEventStore store(folder(u"store_event_0"));
    cache::RoadEventInfo empty;
    empty.kind = 0x103;
    empty.lanes = 5;
    empty.time = 0x11223344;
    // Nine bytes: the low byte of the kind (0x103 becomes 0x03), the lanes, the time with its
    // lowest byte first, a two-byte text length and the text. The length counts the closing zero,
    // so an empty description has length 1.
    EXPECT_EQ(empty.encode(), (std::vector<uint8_t> {0x03, 5, 0x44, 0x33, 0x22, 0x11, 1, 0, 0}));
    cache::RoadEventInfo works;
    works.kind = 2;
    works.description = u"Baustelle \u00fcber 2 km";
    store.addEvent(10, 20, empty);
    store.addEvent(30, 40, works);
    // Lies left of both rectangles queried below. It must stay out of the results but still be
    // counted among the stored records at the end.
    store.addEvent(-5, 20, works);
    std::vector<std::string> seen;
    auto collect = [&](int32_t x, int32_t y, const cache::RoadEventInfo& event) {
        seen.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + std::to_string(event.kind) + ":" +
                       utf8(event.description));
    };
    store.eventsInRect(gfx::Rect {0, 0, 100, 100}, collect);
    EXPECT_TRUE(seen.empty());  // pending events are not visited
    // The flag selects "event1." first: a commit writes "event0.".
    store.commit();
    EXPECT_TRUE(store.generation());
    EXPECT_TRUE(has("store_event_0/event0.r"));
    EXPECT_FALSE(has("store_event_0/event1.r"));
    // The record of the empty description: a length of 9, then the body.
    const std::string records = TempDeviceRoot::readFile(native("store_event_0/event0.r"));
    EXPECT_NE(records.find(std::string("\x09\0\x03\x05\x44\x33\x22\x11\x01\0\0", 11)), std::string::npos);

    // Edges pass through both points; the kind keeps its low byte.
    store.eventsInRect(gfx::Rect {10, 20, 30, 40}, collect);
    // The visiting order is not part of what is tested, so the results are sorted before the
    // comparison.
    std::sort(seen.begin(), seen.end());
    // The literal is split after \xbc because the b and e that follow are hex digits and would be
    // read as part of the escape.
    EXPECT_EQ(seen, (std::vector<std::string> {"10,20:3:", "30,40:2:Baustelle \xc3\xbc" "ber 2 km"}));

    // A new store finds the other generation and keeps the flipped flag.
    cache::RoadEventStore reopened(folder(u"store_event_0"));
    EXPECT_TRUE(reopened.openExisting());
    EXPECT_TRUE(reopened.generation());
    EXPECT_EQ(reopened.file().storedCount(), 3u);
}

TEST(RoadEventLanesTest, LaneTextsInOrder)
{
    // Bit 0 is the right lane, bit 1 the middle and bit 2 the left, so 5 names right and left.
    // Other bits add no name: 8 leaves just the full stop, and 0xFA has bit 1 set but not 0 or 2.
    // With 0 there is no text at all.
    struct Case {
        uint8_t lanes;
        const char* text;
    } cases[] = {
        {0, ""}, {1, "Right lane."}, {5, "Right lane, Left lane."}, {7, "Right lane, Middle lane, Left lane."},
        {2, "Middle lane."}, {8, "."}, {0xFA, "Middle lane."},
    };
    os::Translator translator;
    for (const Case& c : cases) {
        cache::RoadEventInfo event;
        event.lanes = c.lanes;
        EXPECT_EQ(utf8(event.lanesText(translator)), c.text) << int(c.lanes);
    }
    // A body shorter than its fixed part is refused; a text count past the body is cut.
    cache::RoadEventInfo decoded;
    // The fixed part is 8 bytes: kind, lanes, four for the time and two for the text length. Seven
    // is one too few.
    const uint8_t shortBody[7] = {};
    EXPECT_FALSE(cache::RoadEventInfo::decode(shortBody, sizeof shortBody, decoded));
    // The length claims 65535 bytes where two are left. Decoding takes those two and also does
    // without the closing zero.
    const uint8_t pastBody[10] = {1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 'h', 'i'};
    ASSERT_TRUE(cache::RoadEventInfo::decode(pastBody, sizeof pastBody, decoded));
    EXPECT_EQ(utf8(decoded.description), "hi");
}

}

namespace {

TEST(RoadEventRecordTest, LongDescriptionsAreCutBeforeACharacter)
{
    cache::RoadEventInfo event;
    std::u16string text(40000, u'\u00fc');  // two UTF-8 bytes each: 80,000 bytes
    event.description = os::String(text.c_str(), uint32_t(text.size()));
    const std::vector<uint8_t> body = event.encode();
    // A stored record is preceded by its length in two bytes, so an encoded body must not exceed
    // 65535 bytes; the 80,000 bytes of this text have to be cut.
    ASSERT_LE(body.size(), 0xFFFFu);
    const size_t textBytes = size_t(body[6]) | size_t(body[7]) << 8;
    // The length field counts what really follows the 8 fixed bytes, so it must be written after
    // the cut and not from the full text.
    EXPECT_EQ(textBytes, body.size() - 8);
    EXPECT_EQ(textBytes % 2, 1u);  // whole characters and the zero
    EXPECT_EQ(body.back(), 0);
    cache::RoadEventInfo decoded;
    ASSERT_TRUE(cache::RoadEventInfo::decode(body.data(), body.size(), decoded));
    // Taking off the closing zero and halving gives the number of characters, as each takes two
    // bytes. A character cut in half would make the decoded length differ.
    EXPECT_EQ(decoded.description.length(), (textBytes - 1) / 2);
}

}
