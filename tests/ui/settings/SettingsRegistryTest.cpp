/*
 * Checks settings objects and the registry they belong to by comparing values in memory with the
 * exact text of an ini file in a temporary device root. A typical test writes the file, constructs
 * settings on some of its keys, reads or sets them, and then compares the file's contents and the
 * store's write count. The registry is one process-wide object that the tests and the settings
 * share, so it has to be given its location before a setting is read. Where a test needs a
 * restart, it closes the registry and constructs new settings on the same folder.
 */
#include "ui/settings/ListSettings.h"
#include "ui/settings/ScalarSettings.h"
#include "ui/settings/SettingsMaps.h"
#include "ui/settings/SettingsRegistry.h"
#include "os/io/IOExceptions.h"
#include "os/TempDeviceRoot.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The member root is constructed before the constructor's body and destroyed after the
// destructor's body, so the registry is opened and closed while the temporary folder exists.
class SettingsRegistryTest : public ::testing::Test {
protected:
    SettingsRegistryTest()
    {
        // The registry outlives a single test, so one left over from before is dropped first and
        // the write count starts at zero.
        SettingsRegistry::destroy();
        SettingsRegistry::instance()->setLocation(os::Path(u"Test Settings"), 1);
    }
    ~SettingsRegistryTest() override
    {
        // The hook goes before the registry does, because destroy() writes a last time and a
        // throwing hook would still apply to that write.
        os::SettingsFile::setReplaceHook(nullptr);
        SettingsRegistry::destroy();
    }

    // The 001 in the file name matches the 1 given to setLocation().
    std::string path() const { return root.data("Test Settings/settings.001.ini"); }
    std::string contents() const { return TempDeviceRoot::readFile(path()); }
    void writeSettings(const std::string& text) const { root.writeFile(path(), text); }
    static uint32_t writes() { return SettingsRegistry::instance()->store().writeCount(); }
    // Closes the registry (with its final write) and opens a new one on the same folder.
    static void reopen()
    {
        // Settings constructed before this call are not used to read the new registry; callers
        // construct new objects on the same keys.
        SettingsRegistry::destroy();
        SettingsRegistry::instance()->setLocation(os::Path(u"Test Settings"), 1);
    }

    TempDeviceRoot root;
};

}

TEST_F(SettingsRegistryTest, ValuesReadTheFileOnceAndFallBackToTheirDefaults)
{
    // Each line tries one parsing rule. Name is split at its first equals sign and trimmed
    // outside, giving "Day = Night"; x12 is no number, so Broken keeps its default 7; any nonzero
    // number such as -3 makes a true flag; Bytes uses two letters for each byte, so six letters
    // give three bytes.
    writeSettings("Speed = 42\r\nName =   Day = Night \r\nBroken = x12\r\nFlag = -3\r\nBig = 18446744073709551615\r\n"
                  "Bytes = AAPPMD\r\nFlagOff = 0\r\n");
    IntSetting speed(u"Speed", 5);
    StringSetting name(u"Name", os::String());
    IntSetting broken(u"Broken", 7);
    BoolSetting flag(u"Flag", false);
    BoolSetting flagOff(u"FlagOff", true);
    U64Setting big(u"Big", 0);
    BinarySetting bytes(u"Bytes", os::ByteBuffer());
    IntSetting missing(u"Missing", 9);

    EXPECT_EQ(speed.get(), 42);
    EXPECT_EQ(utf8(name.get()), "Day = Night");
    EXPECT_EQ(broken.get(), 7);
    EXPECT_TRUE(flag.get());
    EXPECT_FALSE(flagOff.get());
    EXPECT_EQ(big.get(), 18446744073709551615ull);
    const uint8_t expected[] = {0x00, 0xFF, 0x3C};
    EXPECT_TRUE(bytes.get().equals(os::ByteBuffer(3, expected)));
    EXPECT_EQ(missing.get(), 9);
    // The first get() has already settled the value at 9, so the default passed here no longer
    // counts.
    EXPECT_EQ(missing.get(11), 9);
    // Falling back to a default is not a change and causes no write.
    EXPECT_EQ(writes(), 0u);
}

TEST_F(SettingsRegistryTest, SettingTheLoadedValueWritesNothing)
{
    writeSettings("Flag = 1\r\n");
    BoolSetting flag(u"Flag", false);
    BoolSetting fresh(u"Fresh", true);
    // The value has to be loaded before set(), since it is the loaded value that set(true) is
    // found equal to.
    EXPECT_TRUE(flag.get());
    flag.set(true);
    EXPECT_EQ(writes(), 0u);
    flag.set(false);
    EXPECT_EQ(writes(), 1u);
    // Never read: the value is written even though it equals the default.
    fresh.set(true);
    EXPECT_EQ(writes(), 2u);
    EXPECT_EQ(contents(), "Flag = 0\r\nFresh = 1\r\n");
}

TEST_F(SettingsRegistryTest, ABatchWritesTheFileOnceAtItsOutermostEnd)
{
    IntSetting a(u"A", 0);
    StringSetting b(u"B", os::String());
    BoolSetting c(u"C", false);
    SettingsRegistry* registry = SettingsRegistry::instance();
    // Batches nest: each beginBatch() needs its own saveSettings(), and writing waits until the
    // last one.
    registry->beginBatch();
    registry->beginBatch();
    a.set(1);
    b.set(wide("two"));
    c.set(true);
    EXPECT_EQ(writes(), 0u);
    EXPECT_TRUE(a.isDirty());
    // This ends the inner batch only, so the three changes stay in memory and dirty.
    saveSettings();
    EXPECT_EQ(writes(), 0u);
    saveSettings();
    EXPECT_EQ(writes(), 1u);
    EXPECT_FALSE(a.isDirty());
    EXPECT_EQ(contents(), "A = 1\r\nB = two\r\nC = 1\r\n");
}

TEST_F(SettingsRegistryTest, NoWriteThroughWaitsForTheNextWholeWrite)
{
    // The third argument turns off write-through: set() changes the value in memory and leaves the
    // file alone.
    IntSetting zoom(u"MapZoom", 10, true);
    IntSetting other(u"Other", 0);
    zoom.set(12);
    EXPECT_EQ(writes(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path()));
    // A write-through setting writes the whole file, so the waiting MapZoom goes out together with
    // Other.
    other.set(1);
    EXPECT_EQ(contents(), "MapZoom = 12\r\nOther = 1\r\n");
    // Nothing else is set after this, so 13 reaches the file only through the final write in
    // reopen().
    zoom.set(13);
    reopen();
    IntSetting again(u"MapZoom", 10, true);
    EXPECT_EQ(again.get(), 13);
}

TEST_F(SettingsRegistryTest, IsStoredTellsWhetherTheFileHoldsTheKey)
{
    // A line that is present but does not parse counts as not stored, so Bad reports false and
    // gives its default 5, just as if it were absent.
    writeSettings("Here = 3\r\nBad = nope\r\n");
    EnumSetting here(u"Here", 0);
    EnumSetting absent(u"Absent", 4);
    EnumSetting bad(u"Bad", 5);
    EXPECT_TRUE(here.isStored());
    EXPECT_EQ(here.get(), 3);
    EXPECT_FALSE(absent.isStored());
    EXPECT_FALSE(bad.isStored());
    EXPECT_EQ(bad.get(), 5);
}

TEST_F(SettingsRegistryTest, ListElementsAreQualifiedLines)
{
    // An element is written as its index in brackets and then its text. The index ends at the
    // first closing bracket, so "[3] Clock ]" is element 3 with the text "Clock ]"; the x index
    // and the line without brackets yield no element.
    writeSettings("Gauges = [1] Speed\r\nGauges = [x] ignored\r\nGauges = [4000000000] huge\r\n"
                  "Gauges = 3 no brackets\r\nGauges = [3] Clock ]\r\n");
    StringListSetting gauges(u"Gauges", wide("none"));
    EXPECT_EQ(utf8(gauges.get(1)), "Speed");
    EXPECT_EQ(utf8(gauges.get(3)), "Clock ]");
    // A damaged index does not grow the list.
    EXPECT_LT(gauges.size(), 100u);
    // Reading an element that is not there creates it, with the default passed in or else the
    // list's own. Elements 5 and 0 therefore appear in the file at the next write, while 4, which
    // was never asked for, gets no line.
    EXPECT_EQ(utf8(gauges.get(5, wide("D"))), "D");
    EXPECT_EQ(utf8(gauges.get(0)), "none");
    gauges.set(2, wide("Altitude"));
    EXPECT_EQ(contents(),
              "Gauges = [0] none\r\nGauges = [1] Speed\r\nGauges = [2] Altitude\r\nGauges = [3] Clock ]\r\n"
              "Gauges = [5] D\r\n");
    // The same text again is no change, so the count stays at the one write made by the first
    // set().
    gauges.set(2, wide("Altitude"));
    EXPECT_EQ(writes(), 1u);

    // reset() empties the list in memory only; its lines leave the file when another setting
    // causes the next write.
    gauges.reset();
    EXPECT_EQ(writes(), 1u);
    IntSetting other(u"Other", 0);
    other.set(1);
    // The lines that did not parse were consumed and are gone too.
    EXPECT_EQ(contents(), "Other = 1\r\n");

    BoolListSetting buttons(u"Buttons", true);
    IntListSetting levels(u"Levels", 0);
    BinaryListSetting blobs(u"Blobs", os::ByteBuffer());
    buttons.set(1, false);
    levels.set(0, -5);
    const uint8_t byte = 0x3C;
    blobs.set(0, os::ByteBuffer(1, &byte));
    reopen();
    BoolListSetting buttonsAgain(u"Buttons", true);
    IntListSetting levelsAgain(u"Levels", 0);
    BinaryListSetting blobsAgain(u"Blobs", os::ByteBuffer());
    EXPECT_FALSE(buttonsAgain.get(1));
    // Element 0 was never set, so it gives the list's default even though element 1 is stored.
    EXPECT_TRUE(buttonsAgain.get(0));
    EXPECT_EQ(levelsAgain.get(0), -5);
    EXPECT_TRUE(blobsAgain.get(0).equals(os::ByteBuffer(1, &byte)));
}

TEST_F(SettingsRegistryTest, MapEntriesKeepTheirOrderUntilTheNextLookup)
{
    SettingsStringMap paths(u"BrowserPaths", os::String());
    // New names are appended, so b stands before a in the file until a lookup puts the entries in
    // name order.
    paths.set(wide("b"), wide("\\Maps"));
    paths.set(wide("a"), wide("\\Tracks"));
    EXPECT_EQ(contents(), "BrowserPaths = [b] \\Maps\r\nBrowserPaths = [a] \\Tracks\r\n");
    EXPECT_EQ(utf8(paths.get(wide("a"))), "\\Tracks");
    // The lookup just made has sorted the entries, which moved a to the front. An index held from
    // before a lookup may therefore name another entry.
    EXPECT_EQ(utf8(paths.entryAt(0).name), "a");
    // A name read once becomes an entry and is written.
    EXPECT_EQ(utf8(paths.get(wide("c"), wide("default"))), "default");
    paths.set(wide("b"), wide("\\Other"));
    EXPECT_EQ(contents(),
              "BrowserPaths = [a] \\Tracks\r\nBrowserPaths = [b] \\Other\r\nBrowserPaths = [c] default\r\n");

    reopen();
    SettingsIntMap filters(u"BrowserFilters", 0);
    SettingsStringMap again(u"BrowserPaths", os::String());
    EXPECT_EQ(utf8(again.get(wide("b"))), "\\Other");
    // A default passed to get() wins over the map's own, so this is 3 and not 0.
    EXPECT_EQ(filters.get(wide("MapFormat"), 3), 3);
}

TEST_F(SettingsRegistryTest, RetiredKeysAreConsumedAndDropped)
{
    writeSettings("DisablePhoneLock = 1\r\nKeep = 1\r\n");
    // The retired setting claims its line but never writes it, and value() stays at the
    // constructed 0 although the file says 1. Keep has no setting to claim it, so its line is
    // carried over after those of the registered settings.
    RetiredSetting retired(u"DisablePhoneLock", 0);
    IntSetting other(u"Other", 0);
    other.set(2);
    EXPECT_EQ(retired.value(), 0);
    EXPECT_EQ(contents(), "Other = 2\r\nKeep = 1\r\n");
}

TEST_F(SettingsRegistryTest, SettingsRegisteredLaterFindTheirKeptLines)
{
    writeSettings("Early = 1\r\nLate = 2\r\n");
    IntSetting early(u"Early", 0);
    EXPECT_EQ(early.get(), 1);
    // The file was already read for Early. Late takes its value from the lines kept since then.
    IntSetting late(u"Late", 0);
    EXPECT_EQ(late.get(), 2);
    // A setting destroyed keeps its line in the file.
    {
        IntSetting passing(u"Passing", 0);
        passing.set(7);
    }
    early.set(3);
    EXPECT_EQ(contents(), "Early = 3\r\nLate = 2\r\nPassing = 7\r\n");
}

TEST_F(SettingsRegistryTest, SettingsAddedBetweenLookupsAreFoundAndWrittenInKeyOrder)
{
    writeSettings("Delta = 4\r\nAlpha = 1\r\nCharlie = 3\r\nBravo = 2\r\nEcho = 5\r\n");
    // Each one is added after the ones before it were looked up, in no order of their keys.
    const char16_t* const keys[] = {u"Delta", u"Alpha", u"Echo", u"Charlie", u"Bravo"};
    // Values run parallel to the keys above, not to the lines of the file.
    const int32_t values[] = {4, 1, 5, 3, 2};
    std::vector<std::unique_ptr<IntSetting>> settings;
    for (size_t i = 0; i < std::size(keys); ++i) {
        settings.push_back(std::make_unique<IntSetting>(keys[i], 0));
        EXPECT_EQ(settings.back()->get(), values[i]) << i;
        // Every earlier key is looked up again after each addition, so a lookup order not brought
        // up to date would show at once.
        for (size_t k = 0; k <= i; ++k)
            EXPECT_EQ(SettingsRegistry::instance()->find(os::String(keys[k])), settings[k].get()) << i << " " << k;
    }
    EXPECT_EQ(SettingsRegistry::instance()->find(os::String(u"Foxtrot")), nullptr);
    settings[0]->set(40);
    EXPECT_EQ(contents(), "Alpha = 1\r\nBravo = 2\r\nCharlie = 3\r\nDelta = 40\r\nEcho = 5\r\n");
}

TEST_F(SettingsRegistryTest, SettingsSharingAKeyAreRemovedOneByOne)
{
    auto first = std::make_unique<IntSetting>(u"Same", 1);
    auto second = std::make_unique<IntSetting>(u"Same", 2);
    IntSetting other(u"Other", 0);
    // Removal has to go by object and not by key, or this would take out the first setting too.
    second.reset();
    // The first one is still registered and its changes still reach the file.
    EXPECT_EQ(SettingsRegistry::instance()->find(wide("Same")), first.get());
    first->set(5);
    EXPECT_NE(contents().find("Same = 5\r\n"), std::string::npos);
    first.reset();
    EXPECT_EQ(SettingsRegistry::instance()->find(wide("Same")), nullptr);
}

TEST_F(SettingsRegistryTest, AFailedWriteThroughKeepsTheChangePending)
{
    StringSetting token(u"FriendsToken", os::String());
    token.set(wide("old-token"));
    // The hook throws at the point where the temporary file would replace the real one, so the old
    // file stays as it was.
    os::SettingsFile::setReplaceHook([](const os::Path& temporary, const os::Path&) {
        throw os::OutOfFreeSpaceIOException(temporary.text());
    });
    try {
        token.set(wide("new-secret-token"));
        ADD_FAILURE() << "no exception";
    } catch (const os::IOException& e) {
        // Messages name the file, never a value.
        EXPECT_EQ(utf8(e.message()).find("secret"), std::string::npos);
    }
    // After the failure the new value is held in memory and still marked dirty, while the file has
    // the old one. That is what lets a later write catch up.
    EXPECT_TRUE(token.isDirty());
    EXPECT_EQ(utf8(token.get()), "new-secret-token");
    EXPECT_EQ(contents(), "FriendsToken = old-token\r\n");
    // The hook has to be gone before writeAll(), which would otherwise fail in the same way.
    os::SettingsFile::setReplaceHook(nullptr);
    SettingsRegistry::instance()->store().writeAll();
    EXPECT_EQ(contents(), "FriendsToken = new-secret-token\r\n");
    EXPECT_FALSE(token.isDirty());
}

TEST_F(SettingsRegistryTest, ResetAllDeletesTheFileAndRestoresDefaults)
{
    writeSettings("A = 5\r\n");
    IntSetting a(u"A", 1);
    StringListSetting list(u"L", os::String());
    EXPECT_EQ(a.get(), 5);
    list.set(0, wide("x"));
    SettingsRegistry::instance()->resetAll();
    EXPECT_EQ(a.get(), 1);
    EXPECT_EQ(list.size(), 0u);
    // A is written with its default 1, but the emptied list has no elements and so gets no line.
    SettingsRegistry::instance()->store().writeAll();
    EXPECT_EQ(contents(), "A = 1\r\n");
}

TEST_F(SettingsRegistryTest, DestroyWritesOnceMoreAndIsNotUndoneBySettingsDestroyedLater)
{
    auto zoom = std::make_unique<IntSetting>(u"MapZoom", 10, true);
    zoom->set(14);
    SettingsRegistry::destroy();
    EXPECT_EQ(contents(), "MapZoom = 14\r\n");
    // Destroying a setting after its registry must not create a new registry, which the check of
    // existing() shows.
    zoom.reset();
    EXPECT_EQ(SettingsRegistry::existing(), nullptr);
    SettingsRegistry::instance()->setLocation(os::Path(u"Test Settings"), 1);
}

TEST_F(SettingsRegistryTest, RememberedFoldersAreReadFromTheFileOnceAndKept)
{
    writeSettings("BrowserPaths = [CreateAtlas] \\Storage Card\\Atlas\r\n");
    SettingsStringMap paths(u"BrowserPaths", os::String());
    // A key stored as a qualified line gives the stored folder at its first lookup.
    EXPECT_EQ(utf8(paths.get(wide("CreateAtlas"), wide("\\Default"))), "\\Storage Card\\Atlas");
    // A key never stored gives the default, and keeps it: the store is not asked again.
    EXPECT_EQ(utf8(paths.get(wide("WptExportFormat"), wide("\\Exports"))), "\\Exports");
    const os::String qualifier = wide("WptExportFormat");
    // This changes the store behind the map's back. The map made an entry at the first lookup, so
    // it goes on answering "\Exports" and ignores both the stored text and the new default.
    SettingsRegistry::instance()->store().setString(u"BrowserPaths", wide("\\Later"), &qualifier);
    EXPECT_EQ(utf8(paths.get(wide("WptExportFormat"), wide("\\Other"))), "\\Exports");
    EXPECT_EQ(utf8(paths.get(wide("CreateAtlas"), wide("\\Other"))), "\\Storage Card\\Atlas");
}
