/*
 * These tests drive the waypoint store from outside: a Python writer or the store itself puts a
 * file into a temporary device root, the store loads it, and the list, the reports and the saved
 * bytes are compared. StoreRig ties the root, the folder lookup and the store together for the
 * file tests, and collects what the store reports. AlertRig instead links the store to a position
 * processor, a filter and a voice queue, all on a tick count moved by hand, so a proximity alert
 * can be read back as a sound name. The tests build their rigs afresh, usually one per table case,
 * because files, names and alert states would carry over.
 */
#include "exchange/WaypointStore.h"

#include "gps/GpsFix.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "nav/VoiceEvents.h"
#include "os/TempDeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/FileSystem.h"
#include "os/io/IOExceptions.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "support/Tools.h"
#include "support/UnreadableFile.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace waypointstoretest {

namespace {

// The writer is a second implementation of the file format, so a mistake shared by the store's
// load and save still shows. It is run from the source tree, which must be present when the tests
// run.
const std::string writerScript = std::string(KESTRUN_SOURCE_DIR) + "/tools/wptwriter/wptwriter.py";

// The GPS data folder as a folder of the test's device root.
class GpsFolder : public NullDataFolders {
public:
    // The folder is made on each lookup, so a test may call save without first preparing a
    // directory. The path must come out the same as StoreRig::file builds, or the tests would look
    // at other files than the store.
    os::Path gpsDataFolder() override
    {
        const os::Path folder(os::FileSystem::dataFolder(), os::String(u"GPS"));
        os::FileSystem::createDirectory(folder, true);
        return folder;
    }
};

struct StoreRig {
    StoreRig()
    {
        store.setFolders(&folders);
        // The callback holds this rig's address, so a rig has to stay where it was built and must
        // not be copied or moved. Reports add up over several loads until a test clears them.
        store.setReporter([this](const os::String& text) { reports.push_back(::text(text)); });
    }
    std::string file(const char* name) const { return root.data(std::string("GPS/") + name); }
    // Writes the JSON description through the waypoint writer into the named file.
    void write(const std::string& json, const char* name) const
    {
        // The writer runs before the store has asked for its folder, so the directory has to be
        // made here.
        std::filesystem::create_directories(root.data("GPS"));
        const std::string input = root.data("spec.json");
        // The stream is a temporary and closes at the end of the statement. The script therefore
        // finds the whole description on disk.
        std::ofstream(input) << json;
        // A failed assertion leaves only this helper; the calling test goes on with the failure
        // recorded. ASSERT_EQ also requires the function to return void.
        ASSERT_EQ(run("/usr/bin/python3 " + quote(writerScript) + " " + quote(input) + " " + quote(file(name))), 0);
    }
    // Follows the next links without asking for isHidden, so hidden waypoints that are still
    // linked are counted too. The pointers are borrowed from the store.
    std::vector<const Waypoint*> list() const
    {
        std::vector<const Waypoint*> out;
        for (const Waypoint* w = store.first(); w; w = w->next)
            out.push_back(w);
        return out;
    }

    // Members are built in this order and destroyed in reverse: the device root exists before the
    // store and outlives it, as does the folder object whose address the store was given.
    TempDeviceRoot root;
    GpsFolder folders;
    WaypointStore store;
    std::vector<std::u16string> reports;
};

// Three waypoints whose fields reach every byte of the record.
const char* const threeWaypoints = R"("waypoints": [
  {"flags": 32770, "x": 71582788, "y": -12345679, "time": [2012, 7, 5, 8, 3, 9, 250], "altitude": 512.5,
   "proximity": 100.0, "type": 220, "display": 3, "colour": 7, "depth": 0.0, "temperature": 0.0,
   "texts": ["Home", "Gr\u00fc\u00dfe \u2603", "http://example.org", "four"]},
  {"flags": 24, "x": -3, "y": 5, "time": [1999, 12, 31, 23, 59, 59, 999], "altitude": -3.25,
   "proximity": -250.0, "type": 18, "display": 1, "colour": 0, "depth": 12.5, "temperature": -4.75,
   "texts": ["001", "", "", ""]},
  {"flags": 0, "x": 0, "y": 0, "time": [2024, 2, 29, 0, 0, 0, 0], "altitude": 0.0, "proximity": 0.0,
   "type": 300, "display": 0, "texts": ["\ud83d\ude97 car", "d", "", ""]}
])";

// Puts the writer options in front of the waypoint list and adds the comma only when there are
// options. For example, "old": true gives {"old": true, "waypoints": [...]}.
std::string spec(const std::string& options, const char* waypoints = threeWaypoints)
{
    return "{" + options + (options.empty() ? "" : ", ") + waypoints + "}";
}

}  // namespace

TEST(WaypointStoreTest, RecordPackingKeepsTypeHalvesAroundTheDisplay)
{
    Waypoint w;
    // The mask changes nothing here: 0x1234 is 4660, which fits in 14 bits but lies far beyond
    // 220, so the setter falls back to 18.
    w.setType(0x1234 & 0x3FFF);
    EXPECT_EQ(w.type(), 18u) << "types past 220 become the default";
    w.setType(220);
    w.setDisplay(2);
    // The display number starts at bit 8: 220 is 0xDC and 2 << 8 is 0x200, together 0x2DC. Setting
    // the display must leave the type's low byte alone.
    EXPECT_EQ(w.typeAndDisplay, uint16_t(220 | (2 << 8)));
    EXPECT_EQ(w.type(), 220u);
    EXPECT_EQ(w.display(), 2u);
    // Bits 10-15 carry type bits 8-13.
    w.typeAndDisplay = uint16_t(0x05 | (1 << 8) | (0x2A << 10));
    // The word is 0xA905: low byte 0x05, display 1, upper six bits 0x2A. It is assigned directly
    // because setType would turn 0x2A05 into the default.
    EXPECT_EQ(w.type(), 0x2A05u);
    EXPECT_EQ(w.display(), 1u);
}

TEST(WaypointStoreTest, WriterFilesLoadAndOurSaveMatchesTheWriterByteForByte)
{
    struct Case {
        const char* what;
        std::string options;
    } cases[] = {
        {"the plain layout", ""},
        {"a longer header, longer records and a fifth text",
            R"("headerExtra": [9], "recordPad": 4, "textCount": 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreRig rig;
        // The third waypoint's type 300 cannot be stored: the writer's file keeps 18.
        std::string waypoints = threeWaypoints;
        // The length 11 covers exactly "type": 300 with its quotes. A shorter count would leave a
        // digit behind and a longer one would eat the comma after it.
        waypoints.replace(waypoints.find("\"type\": 300"), 11, "\"type\": 18");
        rig.write(spec(c.options, waypoints.c_str()), "DataWpts.02.bin");
        rig.store.load();
        EXPECT_TRUE(rig.reports.empty());
        const std::vector<const Waypoint*> got = rig.list();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0]->flags, 32770u);
        EXPECT_EQ(got[0]->position, (gfx::Point{71582788, -12345679}));
        EXPECT_EQ(got[0]->time.year, 2012);
        EXPECT_EQ(got[0]->time.milliseconds, 250);
        // The description gives no weekday. 5 July 2012 was a Thursday, which is 4 when Sunday is
        // 0.
        EXPECT_EQ(got[0]->time.weekday, 4);
        EXPECT_TRUE(got[0]->time.isUtc);
        // The fractions in the test data are sums of powers of two, so floats hold them exactly
        // and can be compared without a tolerance.
        EXPECT_EQ(got[0]->altitude, 512.5f);
        EXPECT_EQ(got[0]->proximity, 100.0f);
        EXPECT_EQ(got[0]->type(), 220u);
        EXPECT_EQ(got[0]->display(), 3u);
        EXPECT_EQ(got[0]->colour, 7u);
        EXPECT_EQ(text(got[0]->description), u"Gr\u00fc\u00dfe \u2603");
        EXPECT_EQ(text(got[0]->text4), u"four");
        EXPECT_EQ(got[1]->position, (gfx::Point{-3, 5}));
        EXPECT_EQ(got[1]->depth, 12.5f);
        EXPECT_EQ(got[1]->temperature, -4.75f);
        // The JSON spells this character as the surrogate pair d83d de97, which must arrive as the
        // single code point U+1F697.
        EXPECT_EQ(text(got[2]->name), u"\U0001F697 car");

        rig.store.save();
        // The expected file is written without the case's options. The second case thus shows that
        // the extra header byte, the record padding and the fifth text are accepted on load but
        // dropped on save.
        rig.write(spec("", waypoints.c_str()), "expected.bin");
        EXPECT_EQ(TempDeviceRoot::readFile(rig.file("DataWpts.02.bin")), TempDeviceRoot::readFile(rig.file("expected.bin")));
    }
}

TEST(WaypointStoreTest, LoadSaveLoadKeepsEveryFieldAndLeavesHiddenOnesOut)
{
    StoreRig rig;
    // The fourth argument says whether the altitude is valid: false here leads to the NoAltitude
    // flag checked below, although 7.5 is passed. The last argument puts the waypoint into the
    // list at once.
    rig.store.create({10, 20}, os::DateTime(2020, 1, 2, 3, 4, 5, 6, true), 7.5f, false, u"A", u"first", true);
    Waypoint* b = rig.store.create({-30, 40}, os::DateTime(2021, 6, 7, 8, 9, 10, 11, true), 1.0f, true, u"B",
        nullptr, true);
    b->link = os::String(u"link");
    b->text4 = os::String(u"t4");
    b->flags |= Waypoint::DepthValid | Waypoint::ProximityAlerted;
    b->depth = 3.5f;
    b->proximity = 42.0f;
    b->colour = 9;
    b->setType(219);
    b->setDisplay(2);
    // Created last, this one stands at the head of the list, so save has to step over a hidden
    // waypoint before it reaches the first one to write.
    rig.store.create({1, 1}, os::DateTime(2022, 1, 1, 0, 0, 0, 0, true), 0, true, u"gone", nullptr, true)->hide();
    rig.store.save();
    const std::string first = TempDeviceRoot::readFile(rig.file("DataWpts.02.bin"));

    WaypointStore again;
    again.setFolders(&rig.folders);
    again.load();
    std::vector<const Waypoint*> got;
    for (const Waypoint* w = again.first(); w; w = w->next)
        got.push_back(w);
    ASSERT_EQ(got.size(), 2u) << "the hidden waypoint is not saved";
    // The list is newest first; the file keeps that order.
    EXPECT_EQ(text(got[0]->name), u"B");
    uint8_t saved[Waypoint::recordSize], loaded[Waypoint::recordSize];
    // Packing both waypoints into records compares all the fixed fields in one go. The texts are
    // stored after the record, so they are checked one by one below.
    b->writeRecord(saved);
    got[0]->writeRecord(loaded);
    EXPECT_EQ(std::vector<uint8_t>(saved, saved + 71), std::vector<uint8_t>(loaded, loaded + 71));
    EXPECT_EQ(text(got[0]->link), u"link");
    EXPECT_EQ(text(got[0]->text4), u"t4");
    EXPECT_EQ(text(got[1]->description), u"first");
    EXPECT_EQ(got[1]->flags, uint32_t(Waypoint::NoAltitude));
    // Both stores use the same folder, so this overwrites the file just loaded. Equal bytes mean
    // that a round trip neither reorders the waypoints nor changes a field.
    again.save();
    EXPECT_EQ(TempDeviceRoot::readFile(rig.file("DataWpts.02.bin")), first);
}

TEST(WaypointStoreTest, AnEmptyStoreSavesTheHeaderAlone)
{
    StoreRig rig;
    rig.store.save();
    const std::string bytes = TempDeviceRoot::readFile(rig.file("DataWpts.02.bin"));
    // Four bytes of guard mark, five of header and four of checksum at the end.
    ASSERT_EQ(bytes.size(), 4u + 5u + 4u);
    // The header is W1, then 2 for the two header bytes that follow: 0x47, the record size of 71,
    // and 4, the number of texts per record.
    EXPECT_EQ(bytes.substr(0, 9), std::string("CRC2W1\x02\x47\x04", 9));
    // A file without records is a valid file, so loading it must give an empty list and no report
    // of damage.
    rig.store.load();
    EXPECT_EQ(rig.store.first(), nullptr);
    EXPECT_TRUE(rig.reports.empty());
}

TEST(WaypointStoreTest, TheOlderFileIsConvertedOnce)
{
    for (const char* crc : {"", "CRC2"}) {
        SCOPED_TRACE(*crc ? "guarded" : "unguarded");
        StoreRig rig;
        std::string waypoints = threeWaypoints;
        waypoints.replace(waypoints.find("\"type\": 300"), 11, "\"type\": 5");
        // The pieces join to "old": true, "crc": "CRC2" in the guarded case. The older layout
        // exists with and without the guard, and load has to tell the two apart by itself.
        rig.write(spec(std::string(R"("old": true, "crc": ")") + crc + "\"", waypoints.c_str()), "DataWpts.bin");
        rig.store.load();
        EXPECT_TRUE(rig.reports.empty());
        std::vector<const Waypoint*> got = rig.list();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0]->time.year, 2012);
        EXPECT_EQ(got[0]->time.second, 9);
        EXPECT_EQ(got[0]->time.milliseconds, 250);
        EXPECT_EQ(got[1]->time.milliseconds, 999);
        EXPECT_EQ(got[2]->type(), 5u);
        EXPECT_EQ(got[0]->position, (gfx::Point{71582788, -12345679}));
        // No save was called: load itself has written the file in the new layout.
        ASSERT_TRUE(std::filesystem::exists(rig.file("DataWpts.02.bin")));
        // The older file stays, but is not read again once the new one exists.
        const std::string converted = TempDeviceRoot::readFile(rig.file("DataWpts.02.bin"));
        // The older file now holds no waypoints. Were it read again, the list would come out
        // empty, so the three waypoints below must come from the new file.
        rig.write(spec(R"("old": true, "crc": "")", R"("waypoints": [])"), "DataWpts.bin");
        rig.store.load();
        // Still three and not six: load replaces the list instead of adding to it.
        EXPECT_EQ(rig.list().size(), 3u);
        EXPECT_EQ(TempDeviceRoot::readFile(rig.file("DataWpts.02.bin")), converted);
    }
}

TEST(WaypointStoreTest, UniqueNames)
{
    StoreRig rig;
    struct Step {
        const char16_t* name;  // null: an unnamed waypoint
        int hide;              // the index of an earlier step whose waypoint is deleted first, or -1
        const char16_t* expected;
    } steps[] = {
        {nullptr, -1, u"001"},
        {nullptr, -1, u"002"},
        // Hidden waypoints do not count: with 001 deleted the next unnamed one is 001 again.
        {nullptr, 0, u"001"},
        {u"Home", -1, u"Home"},
        {u"Home (1)", -1, u"Home (1)"},
    };
    std::vector<Waypoint*> made;
    for (const Step& s : steps) {
        // Hiding comes before the creation, so the name is already free when the next waypoint
        // asks for one.
        if (s.hide >= 0)
            made[size_t(s.hide)]->hide();
        // The size is read before the new pointer is added, so the x coordinate equals the step's
        // index and no two waypoints share a position.
        made.push_back(rig.store.create({int32_t(made.size()), 0}, os::DateTime::now(true), 0, false, s.name, nullptr,
            true));
        EXPECT_EQ(text(made.back()->name), std::u16string(s.expected));
    }
    struct Case {
        const char16_t* given;
        const char16_t* expected;
    } cases[] = {
        {u"", u"003"},
        {u"Home", u"Home (2)"},
        {u"home", u"home"},
        {u"Home (1)", u"Home (1) (1)"},
        {u"Work", u"Work"},
    };
    // The visible names are now 002, 001, Home and Home (1). The empty name gets 003; Home skips
    // the taken (1) and gets (2); Home (1) gets a further suffix instead of a higher number. The
    // case of letters counts, so home is free.
    for (const Case& c : cases) {
        os::String name(c.given);
        // The name is changed in place and is not entered in the store, so one case cannot take a
        // name away from the next.
        rig.store.makeUniqueName(name);
        EXPECT_EQ(text(name), std::u16string(c.expected)) << utf8(os::String(c.given));
    }
    EXPECT_TRUE(rig.store.nameExists(os::String(u"Home")));
    EXPECT_FALSE(rig.store.nameExists(os::String(u"HOME")));
}

TEST(WaypointStoreTest, AddMergesIntoTheRecordWithTheSameNamePositionAndType)
{
    struct Case {
        const char* what;
        const char16_t* name;
        gfx::Point position;
        uint32_t type;
        bool merges;
    } cases[] = {
        {"all three equal", u"Cafe", {100, 200}, 18, true},
        {"another name", u"cafe", {100, 200}, 18, false},
        {"another position", u"Cafe", {101, 200}, 18, false},
        {"another type", u"Cafe", {100, 200}, 19, false},
        // An import's type past the last symbol is stored as 18, so it meets the original.
        {"an imported type past the last", u"Cafe", {100, 200}, 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreRig rig;
        Waypoint* original = rig.store.create({100, 200}, os::DateTime::now(true), 0, true, u"Cafe", u"old", true);
        // A hidden waypoint must still be found by add. Hiding it first also frees the name Cafe,
        // so the incoming one has no clash to be renamed for.
        original->hide();
        // The last argument false keeps the waypoint out of the list; it gets there only through
        // add.
        Waypoint* incoming = rig.store.create(c.position, os::DateTime(2030, 1, 1, 0, 0, 0, 0, true), 0, true, c.name,
            u"new", false);
        // The type is packed by hand because setType would replace 400 at once, and it is add that
        // has to do so here. 400 is 0x190: the low byte 0x90 stays, 0x100 moves up to 0x400, and
        // display 1 adds 0x100, giving 0x590.
        incoming->typeAndDisplay = uint16_t((c.type & 0xFF) | ((c.type & 0x3F00) << 2) | (1 << 8));
        incoming->link = os::String(u"L");
        // After a merge the result is the original record, so the checks go through result and no
        // longer touch incoming.
        Waypoint* result = rig.store.add(incoming);
        EXPECT_EQ(result == original, c.merges);
        // Without a merge there are two, because the hidden original is still linked.
        EXPECT_EQ(rig.list().size(), c.merges ? 1u : 2u);
        EXPECT_LT(result->type(), Waypoint::typeCount);
        if (c.merges) {
            EXPECT_FALSE(original->isHidden()) << "a hidden match comes back";
            EXPECT_EQ(text(original->description), u"new");
            EXPECT_EQ(text(original->link), u"L");
            EXPECT_EQ(original->time.year, 2030);
        } else {
            EXPECT_EQ(rig.store.first(), result) << "a new record goes to the head";
        }
    }
}

TEST(WaypointStoreTest, DamagedFilesStopAtTheLastWholeRecordAndAreKept)
{
    // The second of three records is the bad one wherever the damage is per record.
    struct Case {
        const char* what;
        std::string options;
        size_t loaded;
    } cases[] = {
        {"record size 0", R"("recordSize": 0)", 0},
        {"record size 39", R"("recordSize": 39)", 0},
        {"record size 70", R"("recordSize": 70)", 0},
        {"a text count past the end", R"("headerTextCount": 200)", 0},
        {"type 221", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreRig rig;
        std::string waypoints = threeWaypoints;
        waypoints.replace(waypoints.find("\"type\": 18"), 10, "\"type\": 221");
        // The third waypoint gets a valid type so that the second is the only bad record. Loading
        // still ends with one waypoint: reading stops at the bad record and does not skip to the
        // next.
        waypoints.replace(waypoints.find("\"type\": 300"), 11, "\"type\": 1");
        rig.write(spec(c.options, waypoints.c_str()), "DataWpts.02.bin");
        // The bytes are taken before load, since the copy kept under .bad has to equal the file as
        // it was found.
        const std::string damaged = TempDeviceRoot::readFile(rig.file("DataWpts.02.bin"));
        rig.store.load();
        EXPECT_EQ(rig.list().size(), c.loaded);
        ASSERT_EQ(rig.reports.size(), 1u);
        EXPECT_NE(rig.reports[0].find(u" (with waypoints) is damaged."), std::u16string::npos);
        EXPECT_EQ(TempDeviceRoot::readFile(rig.file("DataWpts.02.bin.bad")), damaged);
        // The next save writes the records that survived; the damaged copy stays.
        rig.store.save();
        EXPECT_EQ(TempDeviceRoot::readFile(rig.file("DataWpts.02.bin.bad")), damaged);
        rig.reports.clear();
        // The file saved from the surviving records must be whole again. Where nothing survived,
        // it is just a header and still loads without a report.
        rig.store.load();
        EXPECT_TRUE(rig.reports.empty());
        EXPECT_EQ(rig.list().size(), c.loaded);
    }
}

// A file that cannot be read, or a folder in its place, is not called damaged: it is told
// with its cause, and saving the store leaves it alone.
TEST(WaypointStoreTest, AnUnreadableFileIsToldAsSuchAndNeverSavedOver)
{
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "no permission");
        StoreRig rig;
        rig.write(spec("", threeWaypoints), "DataWpts.02.bin");
        const std::string bytes = TempDeviceRoot::readFile(rig.file("DataWpts.02.bin"));
        if (folder) {
            std::filesystem::remove(rig.file("DataWpts.02.bin"));
            // A directory under the file's name exists but cannot be opened as a file, so the
            // store must not take it for a missing one.
            std::filesystem::create_directory(rig.file("DataWpts.02.bin"));
        }
        {
            // The file is locked for this block only, as the comparison below has to read it
            // again. In the folder case the lock goes to another name, because the directory
            // itself is the obstacle.
            UnreadableFile locked(folder ? rig.file("other") : rig.file("DataWpts.02.bin"));
            rig.store.load();
            EXPECT_TRUE(rig.list().empty());
            // With a waypoint in the list, save has something to write and would replace the file
            // if nothing held it back.
            rig.store.create(gfx::Point{1, 2}, os::DateTime(), 0, false, u"New", nullptr, true);
            rig.store.save();
        }
        // One report in total: load tells the cause, and the save that leaves the file alone adds
        // no second one.
        ASSERT_EQ(rig.reports.size(), 1u);
        EXPECT_NE(rig.reports[0].find(u"DataWpts.02.bin cannot be read ("), std::u16string::npos);
        EXPECT_EQ(rig.reports[0].find(u"damaged"), std::u16string::npos);
        EXPECT_FALSE(std::filesystem::exists(rig.file("DataWpts.02.bin.bad")));
        if (folder)
            EXPECT_TRUE(std::filesystem::is_directory(rig.file("DataWpts.02.bin")));
        else
            EXPECT_EQ(TempDeviceRoot::readFile(rig.file("DataWpts.02.bin")), bytes);
    }
}

TEST(WaypointStoreTest, BrokenGuardsHeadersAndTextLengthsAreReportedAsDamaged)
{
    struct Case {
        const char* what;
        // Patch offsets count from the start of the body, after the guard mark. Offset 1 turns W1
        // into W2, and 76 is 5 header bytes plus the 71-byte record, where the first text length
        // begins.
        std::string options;  // body patches keep the guard valid, so the parser meets them
        bool breakGuard;
    } cases[] = {
        {"a CRC mismatch", "", true},
        {"a header other than W1", R"("patch": [[1, "32"]])", false},
        {"a text length of 0xFFFFFFFF", R"("patch": [[76, "ffffffff"]])", false},
        {"a header longer than the body", R"("patch": [[2, "ff"]])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreRig rig;
        rig.write(spec(c.options), "DataWpts.02.bin");
        if (c.breakGuard) {
            std::string bytes = TempDeviceRoot::readFile(rig.file("DataWpts.02.bin"));
            // One flipped bit is enough, since a CRC detects any single-bit change. Byte 14 lies
            // past the 4 guard and 5 header bytes, inside the first record, so the header itself
            // stays readable.
            bytes[14] = char(bytes[14] ^ 1);
            std::ofstream(rig.file("DataWpts.02.bin"), std::ios::binary) << bytes;
        }
        rig.store.load();
        // A record counts only with its texts: the bad text length belongs to the first waypoint,
        // so not even that one is kept.
        EXPECT_TRUE(rig.list().empty());
        ASSERT_EQ(rig.reports.size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(rig.file("DataWpts.02.bin.bad")));
    }
}

TEST(WaypointStoreTest, EveryCutOfAFileLoadsNoMoreThanItsWholeRecords)
{
    StoreRig rig;
    std::string waypoints = threeWaypoints;
    waypoints.replace(waypoints.find("\"type\": 300"), 11, "\"type\": 1");
    rig.write(spec(R"("old": true, "crc": "")", waypoints.c_str()), "full.bin");
    rig.write(spec("", waypoints.c_str()), "full02.bin");
    const std::string old = TempDeviceRoot::readFile(rig.file("full.bin"));
    const std::string guarded = TempDeviceRoot::readFile(rig.file("full02.bin"));
    // Removes the 4-byte guard mark and the 4-byte checksum. With them, a cut file would fail the
    // checksum and the parser would not meet the cut.
    const std::string body = guarded.substr(4, guarded.size() - 8);
    // The upper bound is included, so the last round passes the uncut body and must yield all
    // three waypoints.
    for (size_t cut = 0; cut <= body.size(); ++cut) {
        WaypointStore store;
        const bool whole = store.loadBody(reinterpret_cast<const uint8_t*>(body.data()), cut, false);
        size_t n = 0;
        for (const Waypoint* w = store.first(); w; w = w->next)
            ++n;
        // A cut at the end of an entry looks like a shorter whole file; any other is damaged.
        if (cut < 5) {
            EXPECT_FALSE(whole) << cut;
        }
        if (cut == body.size()) {
            EXPECT_TRUE(whole && n == 3);
        }
        EXPECT_LE(n, 3u);
    }
    // Through the file: unguarded older files reach the parser cut anywhere.
    for (size_t cut = 0; cut <= old.size(); ++cut) {
        std::ofstream(rig.file("DataWpts.bin"), std::ios::binary) << old.substr(0, cut);
        // Loading an older file can leave a converted one behind, which the next round would read
        // instead. Removing a file that is not there is no error.
        std::filesystem::remove(rig.file("DataWpts.02.bin"));
        rig.reports.clear();
        rig.store.load();
        EXPECT_LE(rig.list().size(), 3u);
        EXPECT_LE(rig.reports.size(), 1u) << cut;
        if (cut == old.size()) {
            EXPECT_EQ(rig.list().size(), 3u);
        }
    }
}

TEST(WaypointStoreTest, AReplaceStoppedBetweenItsRenamesLeavesTheTemporaryToLoad)
{
    StoreRig rig;
    rig.store.create({5, 6}, os::DateTime::now(true), 0, false, u"kept", nullptr, true);
    rig.store.save();
    // Recreates the moment when the new contents are complete under the temporary name but nothing
    // stands under the final one.
    std::filesystem::rename(rig.file("DataWpts.02.bin"), rig.file("DataWpts.02.bin.tmp"));
    WaypointStore again;
    again.setFolders(&rig.folders);
    again.load();
    ASSERT_NE(again.first(), nullptr);
    EXPECT_EQ(text(again.first()->name), u"kept");

    // A temporary cut off while it was written is passed over for the older file.
    const std::string bytes = TempDeviceRoot::readFile(rig.file("DataWpts.02.bin.tmp"));
    // Three bytes fewer cut into the four-byte checksum at the end, so the temporary can no longer
    // pass as whole.
    std::ofstream(rig.file("DataWpts.02.bin.tmp"), std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    rig.write(spec(R"("old": true, "crc": "")", R"("waypoints": [{"time": [2000, 1, 1, 0, 0, 0, 0], "texts": ["old"]}])"),
        "DataWpts.bin");
    // The store still holds kept from the load before, so finding old at the head shows that the
    // older file was really read.
    again.load();
    ASSERT_NE(again.first(), nullptr);
    EXPECT_EQ(text(again.first()->name), u"old");
}

TEST(WaypointStoreTest, AFullStorageLeavesTheOldFileWholeAndReachesTheCaller)
{
    // mkdtemp writes the chosen name into this array, so it must be writable and cannot be a
    // string literal.
    char pattern[] = "/tmp/kestrun-full-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string mountPoint = pattern;
    // Mounting needs privileges that a test run often lacks. The empty directory is removed first,
    // because GTEST_SKIP leaves the test at once.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=96k") != 0) {
        std::filesystem::remove(mountPoint);
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    {
        // FullFolder only names the folder and does not create it, unlike GpsFolder, so it is made
        // here on the mounted storage.
        std::filesystem::create_directories(mountPoint + "/GPS");
        struct FullFolder : NullDataFolders {
            os::Path gpsDataFolder() override { return os::Path(os::String(u"\\GPS")); }
        } folder;
        ASSERT_TRUE(os::setDeviceRoot(mountPoint));
        WaypointStore store;
        store.setFolders(&folder);
        store.create({1, 2}, os::DateTime::now(true), 0, false, u"first", nullptr, true);
        store.save();
        const std::string before = TempDeviceRoot::readFile(mountPoint + "/GPS/DataWpts.02.bin");
        const os::String description(std::u16string(2000, u'x').c_str());
        // 100 descriptions of 2000 characters are at least 200000 bytes even at one byte per
        // character, about twice the 98304 bytes of the storage. The small first save fits, the
        // second cannot.
        for (int i = 0; i < 100; ++i)
            store.create({i, i}, os::DateTime::now(true), 0, false, nullptr, description.c_str(), true);
        EXPECT_THROW(store.save(), os::OutOfFreeSpaceIOException);
        EXPECT_EQ(TempDeviceRoot::readFile(mountPoint + "/GPS/DataWpts.02.bin"), before);
        // The half-written temporary has to go: it would keep the storage full.
        EXPECT_FALSE(std::filesystem::exists(mountPoint + "/GPS/DataWpts.02.bin.tmp"));
        os::setDeviceRoot(std::string());
    }
    ::umount(mountPoint.c_str());
    std::filesystem::remove_all(mountPoint);
}

namespace {

// Voice rules that know every sound, with no samples.
class AllSounds : public VoiceRules {
public:
    bool hasVoicePack() override { return true; }
    uint32_t sampleDuration(const os::String&) override { return 1; }
    os::String sampleFile(const os::String& name) override { return name; }
    // Each sound counts as known, so the name the store builds for a waypoint's type reaches the
    // queue, where the test can read it.
    bool knowsSound(const os::String&) override { return true; }
    VoiceEvent* guidanceEvents(const GuidanceVoiceRequest&) override { return nullptr; }
    uint32_t guidanceDuration(const VoiceMessage&) override { return 0; }
    VoiceEvent* messageEvents(const VoiceMessage&, uint32_t) override { return nullptr; }
};

class NoOutput : public SampleOutput {
public:
    // Nothing is played; the tests take the events from the queue themselves.
    void playFile(const os::String&) override {}
};

constexpr float lat0 = 1.5f;
constexpr float lon0 = 10.0f;

gfx::Point mapPoint(float lon, float lat)
{
    // Longitude becomes x and latitude y, the reverse of the usual spoken order.
    return {degreesToMapUnits(lon), degreesToMapUnits(lat)};
}

// The position processor and the filter on a tick count of the test's own, with the store's
// alerts spoken into a real voice queue.
struct AlertRig {
    AlertRig()
        : processor([] { return GpsPositionProcessor::Options(); }, [this] { return tick.load(); }, nullptr)
        , filter(processor, nullptr, nullptr, [this] { return tick.load(); })
    {
        store.setPositionFilter(&filter);
        store.setVoiceQueue(&queue);
    }
    // A fix due south of the waypoint at about d metres; the correction of the jump fades
    // before the store looks.
    float driveTo(float metres, float speed = -1)
    {
        // Searches by halving for the latitude offset that gives the distance. 0.01 degrees is
        // about 1100 m, so requests must stay below that. lo stays nearer than the requested
        // distance and hi at or beyond it; for 100 m the first middle, 0.005 or about 555 m,
        // becomes hi. Sixty rounds are more than a float can resolve.
        float lo = 0, hi = 0.01f;
        for (int i = 0; i < 60; ++i) {
            const float mid = (lo + hi) / 2;
            (mapDistanceMetres(mapPoint(lon0, lat0 - mid), waypointAt) < metres ? lo : hi) = mid;
        }
        GpsFix fix(GpsFix::PositionValid);
        fix.latitude = lat0 - hi;
        fix.longitude = lon0;
        // A negative speed stands for a GPS fix without one: the flag stays unset, so the speed
        // field is not to be used.
        if (speed >= 0) {
            fix.speed = speed;
            fix.flags |= GpsFix::SpeedValid;
        }
        // The processor gets the GPS fix first, since the filter is built on it and works with its
        // state.
        processor.positionChanged(fix);
        filter.positionChanged(fix);
        tick += 120000;
        // Gives the distance actually reached, which rounding to floats and map units can shift a
        // little from the one asked for.
        return mapDistanceMetres(mapPoint(fix.longitude, fix.latitude), waypointAt);
    }
    std::vector<std::string> spoken()
    {
        std::vector<std::string> names;
        // Each event taken out belongs to the caller, who frees it with its chain. The queue is
        // empty afterwards, so the next call sees only newer alerts.
        while (VoiceEvent* event = queue.nextEvent()) {
            names.push_back(utf8(event->name));
            VoiceEvent::deleteChain(event);
        }
        return names;
    }

    TempDeviceRoot root;
    // The clocks of the processor and the filter read this count, so it is declared before them.
    // In the same way the rules and the output come before the queue that uses them, and the store
    // comes after all of these.
    std::atomic<uint32_t> tick{1000};
    GpsPositionProcessor processor;
    PositionFilter filter;
    AllSounds rules;
    NoOutput output;
    VoiceQueue queue{rules, output, [] {}};
    WaypointStore store;
    gfx::Point waypointAt = mapPoint(lon0, lat0);
};

}  // namespace

TEST(WaypointStoreTest, ProximityAlertsOnceAndAgainOnlyAfterLeavingBeyondTwelveTenths)
{
    AlertRig rig;
    Waypoint* w = rig.store.create(rig.waypointAt, os::DateTime::now(true), 0, false, u"W", nullptr, true);
    w->proximity = 100.0f;
    w->setType(42);
    struct Step {
        float metres;
        int alerts;
    } steps[] = {
        {300, 0}, {99, 1}, {99.5f, 0}, {100.5f, 0}, {110, 0}, {119.5f, 0}, {90, 0}, {121, 0}, {99, 1}, {50, 0},
    };
    for (const Step& s : steps) {
        const float d = rig.driveTo(s.metres);
        rig.store.updateProximityAlerts();
        const std::vector<std::string> spoken = rig.spoken();
        EXPECT_EQ(int(spoken.size()), s.alerts) << "at " << d << " m";
        if (!spoken.empty()) {
            // The sound's name carries the waypoint type as four upper-case hex digits: 42 is
            // 0x002A.
            EXPECT_EQ(spoken[0], "Proximity0x002A");
        }
    }
}

TEST(WaypointStoreTest, ProximityBelowOneMetreNeverAlertsAndTheMarginFollowsTheSpeed)
{
    AlertRig rig;
    Waypoint* w = rig.store.create(rig.waypointAt, os::DateTime::now(true), 0, false, u"W", nullptr, true);
    w->proximity = 0.5f;
    // At 0.2 m the position is inside the 0.5 m radius, so only the lower limit of one metre keeps
    // the alert silent.
    rig.driveTo(0.2f);
    rig.store.updateProximityAlerts();
    EXPECT_TRUE(rig.spoken().empty());

    struct Case {
        float speed;  // negative: no speed
        // Without a speed a fixed 1000 m is expected. 83.333 at speed 2 is 41.667 per unit; the
        // same rate would give 3750 at 90, so the expected 1500 shows the growth ending earlier.
        float margin;
    } cases[] = {{-1, 1000.0f}, {2.0f, 83.333f}, {90.0f, 1500.0f}};
    for (const Case& c : cases) {
        // The reset brings the margin back to 0, so a value left from the case before cannot pass
        // for a new one.
        rig.store.resetProximity();
        EXPECT_EQ(rig.store.proximityMargin(), 0.0f);
        rig.driveTo(500, c.speed);
        // Takes back the advance made by driveTo, so the GPS fix and its speed are new when the
        // margin is computed.
        rig.tick -= 120000;
        rig.store.rebuildProximityCandidates();
        EXPECT_NEAR(rig.store.proximityMargin(), c.margin, 0.01f) << c.speed;
        // Moves the clock on again, so the next case's GPS fix gets a later tick than this one.
        rig.tick += 120000;
    }
}

}  // namespace waypointstoretest
