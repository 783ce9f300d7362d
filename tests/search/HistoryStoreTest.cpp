// The remembered places' file against files written by tools/history_fixture.py (python's
// struct, datetime and zlib), the two lists' rules, and the take-over of the oldest
// entries from the settings file.

#include "search/HistoryStore.h"

#include "os/TempDeviceRoot.h"
#include "os/io/ByteCursor.h"
#include "support/CommandOutput.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "support/UnreadableFile.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace historystoretest {

// Points the store at the device folder \GPS, the one that gps() names on the host, so the tests
// and the store work on the same files.
class GpsFolder : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::Path(os::String(u"\\GPS")); }
};

// Gives each test its own temporary device root and a store whose messages are collected in a
// vector. A test that needs a store with nothing told yet builds a second one on the same folder
// and the same vector.
class HistoryStoreTest : public testing::Test {
protected:
    HistoryStoreTest()
        : store(folders, [this](const os::String& text) { messages.push_back(utf8(text)); })
    {
        // The empty name yields the GPS folder itself, which has to exist before a fixture can be
        // written into it.
        root.makeFolder(gps(""));
    }
    // The body runs before the members are destroyed, so both singletons go while the temporary
    // root still exists.
    ~HistoryStoreTest() override
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    std::string gps(const std::string& name) const { return root.native("GPS/" + name); }
    // Writes the file of the JSON description with the fixture tool.
    void writeFixture(const std::string& json, const std::string& name)
    {
        // The description lies beside the GPS folder, not in it, and is overwritten by the next
        // call.
        root.writeFile(root.native("spec.json"), json);
        // A fatal assertion leaves only this helper, not the test that called it; the test runs on
        // and fails at its own checks. The first macro is wrapped in std::string because two
        // string literals cannot be joined with +.
        ASSERT_EQ(run(std::string(KESTRUN_SYSTEM_PYTHON) + " " KESTRUN_SOURCE_DIR "/tools/history_fixture.py " +
                      quote(root.native("spec.json")) + " " + quote(gps(name))),
                  0);
    }
    // Flattens a list to its names in list order, so that one comparison checks content, length
    // and order together.
    std::vector<std::string> names(const HistoryItemList& list) const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list.size(); ++i)
            out.push_back(utf8(list.at(i).name));
        return out;
    }

    // Members are built in this order and destroyed in reverse. The store comes last because it is
    // built from the folders and its callback writes into messages.
    TempDeviceRoot root;
    GpsFolder folders;
    std::vector<std::string> messages;
    HistoryStore store;
};

// Builds a plain entry whose time is fixed, so the order seen in a list comes from the list rules
// and not from the clock. Tests vary x to get distinct places, since y, scale and description are
// the same throughout.
HistoryItem place(const std::string& name, int32_t x, uint32_t kind = 1, uint16_t type = 0x2A00)
{
    HistoryItem item(wide(name), wide("d"), gfx::Point{x, 100}, 3, kind, type);
    item.lastUse = os::DateTime(2026, 1, 1, 0, 0, 0, 0, true);
    return item;
}

// One file to load: the name it is written under, the description for the fixture tool, and the
// names expected in both lists, in order.
struct FileCase {
    const char* what;
    const char* file;
    std::string json;
    std::vector<std::string> history;
    std::vector<std::string> favourites;
    // Told once by the file's name, and kept as "<file>.bad".
    bool damaged = false;
};

// Runs each file through a store of its own. Good files must load silently; damaged ones must
// yield the entries in front of the damage, one message and an untouched copy.
TEST_F(HistoryStoreTest, EveryGenerationReadsAndDamageKeepsWhatCameBefore)
{
    const std::string a = R"({"type":16,"kind":2,"x":5,"y":6,"texts":["A","a"],"when":46000.5})";
    const std::string b = R"({"type":16,"kind":2,"x":7,"y":8,"texts":["B","b"],"uses":3})";
    // The cases with a number of 2^32-1 announce far more than the file holds. The reader has to
    // stop at the end of the data and still hand over the entry A it has already read.
    const std::vector<FileCase> cases = {
        {"version 5", "History.05.bin", R"({"version":5,"history":[)" + a + R"(],"favourites":[)" + b + "]}",
         {"A"}, {"B"}},
        {"version 4", "History.04.bin", R"({"version":4,"history":[)" + a + "," + b + R"(],"favourites":[]})",
         {"A", "B"}, {}},
        {"version 2", "History.bin", R"({"version":2,"history":[)" + a + R"(],"favourites":[)" + b + "]}",
         {"A"}, {"B"}},
        {"version 1", "History.bin", R"({"version":1,"history":[)" + b + R"(],"favourites":[)" + a + "]}",
         {"B"}, {"A"}},
        {"untagged", "History.05.bin", R"({"version":5,"untagged":true,"history":[)" + a + "]}", {"A"}, {}},
        {"version 6", "History.05.bin", R"({"version":6,"history":[)" + a + "]}", {}, {}, true},
        {"record size 33", "History.bin", R"({"version":1,"record_size":33,"history":[)" + a + "]}", {}, {}, true},
        // A damaged entry ends the file: the favourites are not read at all.
        {"class 7", "History.05.bin",
         R"({"version":5,"history":[)" + a + R"(,{"class":7}],"favourites":[)" + b + "]}", {"A"}, {}, true},
        {"count 2^32-1", "History.05.bin",
         R"({"version":5,"history_count":4294967295,"history":[)" + a + "]}", {"A"}, {}, true},
        {"text length 2^32-1", "History.05.bin",
         R"({"version":5,"history":[)" + a +
             R"(,{"raw":"10000200050000000600000000000000000000000000000000000000ffffffff"}]})",
         {"A"}, {}, true},
        {"point count 2^32-1", "History.05.bin",
         R"({"version":5,"history":[)" + a +
             R"(,{"raw":"100002000500000006000000000000000000000000000000000000000000000000000000ffffffff"}]})",
         {"A"}, {}, true},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A file left by the case before could be read in place of this one, as the store falls
        // back from one generation's file name to another.
        for (const char* name : {"History.05.bin", "History.04.bin", "History.03.bin", "History.bin"})
            std::filesystem::remove(gps(name));
        // A copy kept by an earlier case under the same name must not pass for the one this case
        // should produce.
        std::filesystem::remove(gps(std::string(c.file) + ".bad"));
        writeFixture(c.json, c.file);
        // Taken before loading, because the kept copy is compared with these bytes afterwards.
        const std::string before = TempDeviceRoot::readFile(gps(c.file));
        messages.clear();
        // What has already been told is remembered per store, so a store shared by the cases would
        // stay silent about the second damaged History.05.bin.
        HistoryStore fresh(folders, [this](const os::String& text) { messages.push_back(utf8(text)); });
        // The second load must give the same lists again and, for a damaged file, add no second
        // message.
        for (int again = 0; again < 2; ++again) {
            HistoryItemList history, favourites;
            fresh.load(&history, &favourites);
            EXPECT_EQ(names(history), c.history);
            EXPECT_EQ(names(favourites), c.favourites);
        }
        if (!c.damaged) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        // Fatal, because the next line indexes the first message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(std::string(c.file) + " is damaged"), std::string::npos) << messages[0];
        EXPECT_EQ(TempDeviceRoot::readFile(gps(std::string(c.file) + ".bad")), before);
    }
}

// The file of Home and Work as the store writes it, and its bytes.
std::string homeAndWork(HistoryStore& store, const std::string& path)
{
    // New places go to the front of the history, so it reads Work, Home after these two calls.
    store.add(place("Home", 1));
    store.add(place("Work", 2));
    return TempDeviceRoot::readFile(path);
}

TEST_F(HistoryStoreTest, AFlippedBitIsToldOnceKeptAsideAndTheReadableEntriesStay)
{
    // The fixture's store only produces good bytes here; the damaged file is then read by a new
    // store.
    std::string bytes = homeAndWork(store, gps("History.05.bin"));
    // One bit of the check sum: every entry still reads.
    bytes.back() ^= 0x10;
    root.writeFile(gps("History.05.bin"), bytes);
    messages.clear();
    HistoryStore later(folders, [this](const os::String& text) { messages.push_back(utf8(text)); });
    HistoryItemList history, favourites;
    later.load(&history, &favourites);
    EXPECT_EQ(names(history), (std::vector<std::string>{"Work", "Home"}));
    // Adding after the load rewrites the damaged file from the entries that could be read, and
    // must not report the damage again.
    later.add(place("Next", 3));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("History.05.bin is damaged"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("History.05.bin.bad"), std::string::npos) << messages[0];
    // The copy still holds the flipped bit, so it was taken from the damaged file and not from the
    // rewritten one.
    EXPECT_EQ(TempDeviceRoot::readFile(gps("History.05.bin.bad")), bytes);
    // Read back from the rewritten file: both old entries survived behind the new one. The flag
    // false picks the history, true the favourites.
    HistoryItemList after;
    later.loadList(after, false);
    EXPECT_EQ(names(after), (std::vector<std::string>{"Next", "Work", "Home"}));
    EXPECT_EQ(messages.size(), 1u);
}

// An unreadable file may still hold good entries. Saving after a failed read would replace Home
// and Work with a list that lacks them, so the store has to give up writing.
TEST_F(HistoryStoreTest, AFileThatCannotBeReadIsToldOnceAndNeverWrittenOver)
{
    const std::string bytes = homeAndWork(store, gps("History.05.bin"));
    messages.clear();
    {
        HistoryStore later(folders, [this](const os::String& text) { messages.push_back(utf8(text)); });
        // Lives until the end of the block, so the file can be read again when its bytes are
        // compared below.
        UnreadableFile locked(gps("History.05.bin"));
        HistoryItemList history;
        later.loadList(history, false);
        EXPECT_TRUE(history.empty());
        // Neither call may write the file or repeat the message; the load and both additions
        // together leave one message.
        later.add(place("Next", 3));
        later.add(place("Other", 4));
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("History.05.bin cannot be read"), std::string::npos) << messages[0];
    EXPECT_EQ(TempDeviceRoot::readFile(gps("History.05.bin")), bytes);

    // A folder in the file's place is told the same way and stays.
    std::filesystem::remove(gps("History.05.bin"));
    root.makeFolder(gps("History.05.bin"));
    messages.clear();
    // A new store starts with nothing told, so the folder is reported afresh. This time the first
    // access is an addition, not a load.
    HistoryStore again(folders, [this](const os::String& text) { messages.push_back(utf8(text)); });
    again.add(place("Next", 3));
    again.add(place("Other", 4));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("History.05.bin cannot be read (a folder has its name)"), std::string::npos)
        << messages[0];
    EXPECT_TRUE(std::filesystem::is_directory(gps("History.05.bin")));
}

TEST_F(HistoryStoreTest, AnEmptiedFileIsToldAndTheOlderGenerationIsRead)
{
    writeFixture(R"({"version":4,"history":[{"texts":["Old","place"],"x":1}],"favourites":[]})", "History.04.bin");
    // Zero bytes count as damage, not as a missing file, so there is a message although the
    // version 4 file supplies the entries.
    root.writeFile(gps("History.05.bin"), "");
    HistoryItemList history;
    store.loadList(history, false);
    EXPECT_EQ(names(history), (std::vector<std::string>{"Old"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("History.05.bin is damaged (it is empty)"), std::string::npos) << messages[0];
}

// Covers how the texts of the four entry classes are spread over the fields, and what the older
// versions 4 and 3 leave out.
TEST_F(HistoryStoreTest, FieldsOfEachClassAndGeneration)
{
    writeFixture(R"({"version":5,"history":[
        {"class":0,"type":0,"kind":1,"scale":255,"x":-5,"y":9,"texts":["Plain",""],"points":[[1,2],[3,4]],
         "when":"2026-12-17T10:30:00"},
        {"class":1,"type":0,"kind":1,"scale":7,"texts":["Name","A","B","Street","12"]},
        {"class":2,"texts":["A","","C"]},
        {"class":2,"texts":["A","B","C"]},
        {"class":3,"kind":5,"texts":["First","Second"]}]})",
                 "History.05.bin");
    HistoryItemList history;
    // A null favourites pointer asks for the history alone.
    store.load(&history, nullptr);
    ASSERT_EQ(history.size(), 5u);
    const HistoryItem& plain = history.at(0);
    // Kind 1 with type 0 is an address level for a plain entry only.
    EXPECT_EQ(plain.kind, 9u);
    // The stored scale 255 stands for no scale and is widened to 0xFFFF; other values such as the
    // 7 below are taken as they are.
    EXPECT_EQ(plain.scale, 0xFFFF);
    EXPECT_EQ(plain.position, (gfx::Point{-5, 9}));
    // Fatal, because the geometry is dereferenced next.
    ASSERT_TRUE(plain.geometry);
    EXPECT_EQ(plain.geometry->points.size(), 2u);
    EXPECT_EQ(plain.geometry->points[1], (gfx::Point{3, 4}));
    EXPECT_EQ(plain.lastUse.year, 2026);
    EXPECT_EQ(plain.lastUse.hour, 10);
    EXPECT_EQ(plain.lastUse.minute, 30);
    // The cast to a reference throws if the entry was not read as an address. In the file the
    // texts run Name, A, B, Street, 12, while the fields hold street and house number in s2 and
    // s3, and A and B in s4 and s5.
    const auto& address = dynamic_cast<const HistoryAddressItem&>(history.at(1));
    EXPECT_EQ(address.kind, 1u);
    EXPECT_EQ(address.scale, 7);
    EXPECT_EQ(utf8(address.s1), "Name");
    EXPECT_EQ(utf8(address.s2), "Street");
    EXPECT_EQ(utf8(address.s3), "12");
    EXPECT_EQ(utf8(address.s4), "A");
    EXPECT_EQ(utf8(address.s5), "B");
    // A class 2 entry takes its last text as the name and joins its texts from last to first. An
    // empty one is skipped with its separator: A, nothing, C gives "C, A".
    EXPECT_EQ(utf8(history.at(2).description), "C, A");
    EXPECT_EQ(utf8(history.at(3).description), "C, B, A");
    EXPECT_EQ(utf8(history.at(3).name), "C");
    // Class 2 exists only in the file; in memory such an entry becomes a plain one.
    EXPECT_EQ(history.at(3).itemClass, HistoryItem::plainClass);
    EXPECT_EQ(utf8(history.at(4).description), "Second");
    EXPECT_EQ(history.at(4).kind, 5u);

    // Version 4 loses only the geometry; version 3 address entries have no street or house.
    std::filesystem::remove(gps("History.05.bin"));
    writeFixture(R"({"version":4,"history":[{"class":0,"kind":8,"texts":["X","Y"]}]})", "History.04.bin");
    HistoryItemList four;
    store.load(&four, nullptr);
    ASSERT_EQ(four.size(), 1u);
    EXPECT_EQ(utf8(four.at(0).description), "Y");
    EXPECT_FALSE(four.at(0).geometry);
    std::filesystem::remove(gps("History.04.bin"));
    // An address of version 3 has three texts, which go to s1, s4 and s5.
    writeFixture(R"({"version":3,"history":[{"class":1,"kind":2,"texts":["N","A","B"]}]})", "History.03.bin");
    HistoryItemList three;
    store.load(&three, nullptr);
    ASSERT_EQ(three.size(), 1u);
    const auto& old = dynamic_cast<const HistoryAddressItem&>(three.at(0));
    EXPECT_EQ(utf8(old.s4), "A");
    EXPECT_EQ(utf8(old.s5), "B");
    EXPECT_TRUE(old.s2.isEmpty());
    EXPECT_TRUE(old.s3.isEmpty());
}

// Saves one entry each of the plain, address and two-text classes and compares the file byte for
// byte with the tool's, so a change in layout, field order or rounding of times shows up here.
TEST_F(HistoryStoreTest, WrittenFileEqualsTheFixtureToolsBytes)
{
    HistoryItemList history, favourites;
    // The missing scale is expected as 255 in the file, and type 0x2A05 is the 10757 of the
    // description.
    HistoryItem first(wide("Mill"), wide("Old road 3"), gfx::Point{-1000, 2000}, HistoryItem::noScale, 7, 0x2A05);
    first.lastUse = os::DateTime::fromOleDate(46000.5);
    first.geometry = os::RefPtr<PlacePoints>(new PlacePoints);
    first.geometry->points.push_back(gfx::Point{1, -2});
    history.append(first.clone());
    // Scale 300 does not fit the single byte it is stored in; its low byte remains, 300 - 256 =
    // 44, as the description below expects.
    HistoryAddressItem address(wide("N"), wide("Street"), wide("12"), wide("A"), wide("B"), gfx::Point{3, 4}, 300, 1,
                               0x100);
    address.lastUse = os::DateTime::fromOleDate(45000.25);
    address.useCount = 9;
    favourites.append(address.clone());
    // The accented letter checks a name outside ASCII. In the raw string below the escape stays as
    // written and is resolved by the JSON reader.
    HistoryTwoTextItem two(wide("T\u00e9"), wide("2"), gfx::Point{5, 6}, 4, 2, 5);
    // Day 0 of the OLE date is 30 December 1899, the zero point of the stored times.
    two.lastUse = os::DateTime::fromOleDate(0);
    favourites.append(two.clone());
    ASSERT_TRUE(store.save(history, favourites));
    writeFixture(R"({"version":5,"history":[
        {"class":0,"type":10757,"kind":7,"scale":255,"x":-1000,"y":2000,"when":46000.5,
         "texts":["Mill","Old road 3"],"points":[[1,-2]]}],
      "favourites":[
        {"class":1,"type":256,"kind":1,"scale":44,"x":3,"y":4,"uses":9,"when":45000.25,
         "texts":["N","A","B","Street","12"]},
        {"class":3,"type":5,"kind":2,"scale":4,"x":5,"y":6,"when":0,"texts":["T\u00e9","2"]}]})",
                 "expected.bin");
    EXPECT_EQ(TempDeviceRoot::readFile(gps("History.05.bin")), TempDeviceRoot::readFile(gps("expected.bin")));
    // The trailer as zlib computes it over tag and body.
    EXPECT_EQ(commandOutput(std::string(KESTRUN_SYSTEM_PYTHON) +
                            " -c 'import sys,zlib; d=open(sys.argv[1],\"rb\").read(); "
                            "print(zlib.crc32(d[:-4])==int.from_bytes(d[-4:],\"little\"))' " +
                            quote(gps("History.05.bin"))),
              "True\n");
}

TEST_F(HistoryStoreTest, NoFileAtAllWritesTwoEmptyListsAndAnOldFileIsCarriedOver)
{
    HistoryItemList history;
    // Loading with no file present creates one with two empty lists, so a load can write to the
    // folder.
    store.load(&history, nullptr);
    EXPECT_TRUE(history.empty());
    EXPECT_TRUE(std::filesystem::exists(gps("History.05.bin")));
    // The empty file just created would otherwise be read instead of the version 2 file.
    std::filesystem::remove(gps("History.05.bin"));
    writeFixture(R"({"version":2,"history":[{"texts":["Old","place"],"x":1}],
                     "favourites":[{"texts":["Older",""],"uses":2}]})",
                 "History.bin");
    // The addition first reads the old generation, then writes both of its lists with the new
    // place under the current name.
    store.add(place("New", 50));
    HistoryItemList recent, frequent;
    store.load(&recent, &frequent);
    EXPECT_EQ(names(recent), (std::vector<std::string>{"New", "Old"}));
    // New has not been used again and goes behind Older, whose count of 2 came over from the old
    // file.
    EXPECT_EQ(names(frequent), (std::vector<std::string>{"Older", "New"}));
    EXPECT_EQ(frequent.at(0).useCount, 2u);
    // The old file is only read.
    EXPECT_TRUE(std::filesystem::exists(gps("History.bin")));
}

// Works on lists in memory through the static rules, without touching a file. Each block starts
// from an empty list.
TEST_F(HistoryStoreTest, ListRules)
{
    // The first entry remembered again changes only its time.
    {
        HistoryItemList list;
        HistoryStore::addRecent(list, place("A", 1));
        HistoryStore::addRecent(list, place("B", 2));
        HistoryItem again = place("B", 2);
        again.lastUse = os::DateTime(2027, 1, 1, 0, 0, 0, 0, true);
        // The changed description must be ignored: a repeat of the front entry updates the time
        // and leaves the rest.
        again.description = wide("changed");
        HistoryStore::addRecent(list, again);
        EXPECT_EQ(names(list), (std::vector<std::string>{"B", "A"}));
        EXPECT_EQ(list.at(0).lastUse.year, 2027);
        EXPECT_EQ(utf8(list.at(0).description), "d");
        // A later one moves to the front.
        HistoryStore::addRecent(list, place("A", 1));
        EXPECT_EQ(names(list), (std::vector<std::string>{"A", "B"}));
    }
    // Crossings are one per position whatever their names; other names differ in case.
    {
        // With kind 8 and the same position the names X and Y do not matter. The checks below show
        // that for kind 1 a difference in case, kind or position makes another entry.
        EXPECT_TRUE(HistoryItem::sameEntry(place("X", 1, 8, 0), place("Y", 1, 8, 0)));
        EXPECT_FALSE(HistoryItem::sameEntry(place("Mill", 1), place("mill", 1)));
        EXPECT_FALSE(HistoryItem::sameEntry(place("Mill", 1), place("Mill", 1, 2)));
        EXPECT_FALSE(HistoryItem::sameEntry(place("Mill", 1), place("Mill", 2)));
    }
    // The history keeps 100, dropping its last.
    {
        HistoryItemList list;
        // One more than the limit: P0 to P100 are added, each at the front, so P0 falls off the
        // end and P1 becomes the last.
        for (int32_t i = 0; i < 101; ++i)
            HistoryStore::addRecent(list, place("P" + std::to_string(i), i));
        EXPECT_EQ(list.size(), 100u);
        EXPECT_EQ(utf8(list.at(0).name), "P100");
        EXPECT_EQ(utf8(list.at(99).name), "P1");
    }
    // Favourites: new after every counted entry; again in front of counts up to its own.
    {
        HistoryItemList list;
        // The first call enters A with count 0, the second raises it to 1. B then goes behind A,
        // and C in front of B, whose count is 0.
        HistoryStore::addFrequent(list, place("A", 1));
        HistoryStore::addFrequent(list, place("A", 1));
        HistoryStore::addFrequent(list, place("B", 2));
        HistoryStore::addFrequent(list, place("C", 3));
        // A new place goes before every place never used again.
        EXPECT_EQ(names(list), (std::vector<std::string>{"A", "C", "B"}));
        EXPECT_EQ(list.at(0).useCount, 1u);
        // C rises from 0 to 1 and moves in front of A, whose count is equal and not higher.
        HistoryStore::addFrequent(list, place("C", 3));
        EXPECT_EQ(names(list), (std::vector<std::string>{"C", "A", "B"}));
        EXPECT_EQ(list.at(0).useCount, 1u);
        // A saturated count stays and goes to the front.
        HistoryItem full = place("F", 9);
        list.append(full.clone());
        // Adding one to this count would wrap to 0 and send the most used place to the back.
        list.at(3).useCount = 0xFFFFFFFF;
        HistoryStore::addFrequent(list, place("F", 9));
        EXPECT_EQ(utf8(list.at(0).name), "F");
        EXPECT_EQ(list.at(0).useCount, 0xFFFFFFFFu);
    }
    // At 1,000 the oldest from index 100 on goes, never one of the first 100.
    {
        HistoryItemList list;
        for (int32_t i = 0; i < 1000; ++i) {
            HistoryItem item = place("F" + std::to_string(i), i);
            // F5 is the oldest of all but lies within the protected first 100. F500, one second
            // later, is the oldest from index 100 on, so it is the one to go.
            item.lastUse = os::DateTime(2026, 1, 1, 0, 0, 0, 0, true).addSeconds(i == 500 ? 1 : i == 5 ? 0 : 1000 + i);
            list.append(item.clone());
        }
        // All counts are 0, so the new place goes to the front, and dropping one entry keeps the
        // size at 1,000.
        HistoryStore::addFrequent(list, place("New", 5000));
        EXPECT_EQ(list.size(), 1000u);
        const std::vector<std::string> shown = names(list);
        EXPECT_NE(std::find(shown.begin(), shown.end(), "F5"), shown.end());
        EXPECT_EQ(std::find(shown.begin(), shown.end(), "F500"), shown.end());
        EXPECT_EQ(shown.front(), "New");
    }
}

TEST_F(HistoryStoreTest, RemovingAndSavingOneList)
{
    store.add(place("A", 1));
    store.add(place("B", 2));
    // Removes A from the history, which reads B, A; the favourites keep theirs.
    store.removeAt(1, false);
    // An index past the end of the two favourites changes nothing.
    store.removeAt(7, true);
    HistoryItemList recent, frequent;
    store.load(&recent, &frequent);
    EXPECT_EQ(names(recent), (std::vector<std::string>{"B"}));
    EXPECT_EQ(names(frequent), (std::vector<std::string>{"B", "A"}));
    HistoryItemList none;
    // Saving one list must carry the other over from the file, so emptying the favourites leaves B
    // in the history.
    EXPECT_TRUE(store.saveList(none, true));
    HistoryItemList recentAgain;
    store.loadList(recentAgain, false);
    EXPECT_EQ(names(recentAgain), (std::vector<std::string>{"B"}));
    HistoryItemList frequentAgain;
    store.loadList(frequentAgain, true);
    EXPECT_TRUE(frequentAgain.empty());
}

TEST_F(HistoryStoreTest, AFailedWriteIsShownAndTheOldFileStays)
{
    store.add(place("Kept", 1));
    const std::string before = TempDeviceRoot::readFile(gps("History.05.bin"));
    // The replacement cannot be created: a folder holds its name.
    root.makeFolder(gps("History.05.bin.tmp"));
    // The write goes to the .tmp name first and replaces the real file only when complete, so a
    // failure at this step leaves the old bytes in place.
    store.add(place("Lost", 2));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(TempDeviceRoot::readFile(gps("History.05.bin")), before);
    std::filesystem::remove(gps("History.05.bin.tmp"));
}

TEST_F(HistoryStoreTest, RememberingCutsOnlyWhatIsThere)
{
    // The remember functions take no store and reach the installed one. It is withdrawn again
    // below because it belongs to the fixture and would dangle after the test.
    HistoryStore::install(&store);
    // The name and the separator behind it are cut from the text, leaving "Old road 3". In the
    // next two calls the text equals the name or is shorter than it, so nothing may be cut beyond
    // its end and the description is empty.
    rememberPlaceText(wide("Mill, Old road 3"), wide("Mill"), gfx::Point{1, 2}, 3, 1, 5);
    rememberPlaceText(wide("Mill"), wide("Mill"), gfx::Point{3, 4}, 3, 1, 5);
    rememberPlaceText(wide(""), wide("A long name"), gfx::Point{5, 6}, 3, 1, 5);
    rememberAddressObject(wide("N"), wide("S"), wide("1"), wide("A"), wide("B"), gfx::Point{7, 8}, 3, 5, 2);
    // Differs from the call before in position too, so that both are kept as entries of their own.
    rememberAddressObject(wide("N"), wide("S"), wide("1"), wide("A"), wide("B"), gfx::Point{9, 8}, 3, 5, 9);
    HistoryStore::install(nullptr);
    HistoryItemList recent;
    store.load(&recent, nullptr);
    ASSERT_EQ(recent.size(), 5u);
    // The history is newest first, so index 0 is the last call and index 4 the first. The last
    // argument 9 gives kind 0, while 2 in the call before gives kind 3.
    EXPECT_EQ(recent.at(0).kind, 0u);
    EXPECT_EQ(recent.at(1).kind, 3u);
    EXPECT_TRUE(recent.at(2).description.isEmpty());
    EXPECT_TRUE(recent.at(3).description.isEmpty());
    EXPECT_EQ(utf8(recent.at(4).description), "Old road 3");
    EXPECT_EQ(recent.at(4).lastUse.isUtc, true);
}

// One old settings file: the lines added to it and the names expected in both lists afterwards.
struct MigrationCase {
    const char* what;
    std::string lines;
    std::vector<std::string> names;
};

TEST_F(HistoryStoreTest, LegacyKeysMoveIntoBothListsAndVanish)
{
    // Only the first entry has all its keys. The second lacks position and scale and the third has
    // nothing but a name, yet both have to be taken over.
    const std::string three = "historyItem_0_name = First\r\nhistoryItem_0_rgn = 1\r\nhistoryItem_0_type = 0\r\n"
                              "historyItem_0_pos_x = 10\r\nhistoryItem_0_pos_y = -20\r\nhistoryItem_0_scale = 4\r\n"
                              "historyItem_1_name = Second\r\nhistoryItem_1_rgn = 2\r\nhistoryItem_1_type = 5\r\n"
                              "historyItem_2_name = Third\r\n";
    // A negative or absurdly large length brings in nothing, even though readable entries follow
    // it.
    const std::vector<MigrationCase> cases = {
        {"three entries", "HistoryLength = 3\r\n" + three, {"First", "Second", "Third"}},
        {"length -1", "HistoryLength = -1\r\n" + three, {}},
        {"length 10^9", "HistoryLength = 1000000000\r\n" + three, {}},
    };
    for (const MigrationCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both singletons outlive a case. Without this the next initialize would not start from
        // the new settings file.
        SettingsRegistry::destroy();
        Settings::destroy();
        // Also removes the converted file of the case before, which would otherwise be found in
        // place of the old one.
        std::filesystem::remove_all(root.data("Software"));
        std::filesystem::remove(gps("History.05.bin"));
        const std::string folder = root.data("Software/Brask/Kestrun Navigator/");
        root.makeFolder(folder);
        root.writeFile(root.data("old.txt"), "MapZoom = 5\r\n" + c.lines);
        // The settings file is UTF-16, so the text is written as UTF-8 first and converted.
        ASSERT_EQ(run("iconv -f UTF-8 -t UTF-16 " + quote(root.data("old.txt")) + " > " +
                      quote(folder + "settings.ini")),
                  0);
        // Has to come before initialize, which runs the conversion; that function is handed over
        // without a store and uses the installed one.
        HistoryStore::install(&store);
        Settings::initialize(&HistoryStore::convertFromVersion0);
        HistoryStore::install(nullptr);
        // Brings the converted settings to disk, where they are read back below.
        SettingsRegistry::instance()->store().writeAll();
        HistoryItemList recent, frequent;
        store.load(&recent, &frequent);
        EXPECT_EQ(names(recent), c.names);
        EXPECT_EQ(names(frequent), c.names);
        if (!c.names.empty()) {
            // The first entry has region 1 and type 0, which becomes kind 9 just as for a plain
            // entry read from the binary file.
            EXPECT_EQ(recent.at(0).kind, 9u);
            EXPECT_EQ(recent.at(0).position, (gfx::Point{10, -20}));
            EXPECT_EQ(recent.at(0).scale, 4);
            EXPECT_EQ(recent.at(1).kind, 2u);
            EXPECT_EQ(recent.at(1).type, 5);
        }
        const std::string converted = TempDeviceRoot::readFile(folder + "settings.001.ini");
        // The old keys must be gone in the rejected cases too, while an unrelated setting such as
        // MapZoom stays.
        EXPECT_EQ(converted.find("historyItem_"), std::string::npos) << converted;
        EXPECT_NE(converted.find("MapZoom = 5"), std::string::npos) << converted;
    }
}

}  // namespace historystoretest
