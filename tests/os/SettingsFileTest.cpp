/*
 * Tests a versioned text settings store against real files in a temporary device root.
 * TestRegistry lists the settings and each TestEntry holds one: load() gives a line's value to the
 * entry with that key, and writeAll() has the entries save themselves and appends the lines that
 * no entry claimed. Store and registry refer to each other, so the fixture's open() joins them
 * anew each time. The tests go from choosing a file by version, through value formats, lookups
 * from threads and failed writes, to profiles, key removal and falling back to a backup.
 */
#include "os/formats/SettingsFile.h"

#include "os/io/FileSystem.h"
#include "os/io/IOExceptions.h"
#include "os/TempDeviceRoot.h"
#include "support/Text.h"
#include "support/UnreadableFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <atomic>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// A string setting; with qualified set it holds one value per qualifier.
class TestEntry : public os::SettingsEntry {
public:
    TestEntry(const char* key, bool qualified = false)
        : os::SettingsEntry(wide(key))
        , m_qualified(qualified)
    {
    }

    // Returning false tells the store that the text did not parse. Unqualified entries pass a null
    // qualifier and take the text as it is; qualified ones split it, so "[2] Speed" becomes
    // elements["2"] = "Speed".
    bool load(os::SettingsStore& store, const os::String& text) override
    {
        // Counts attempts, failed ones included, so 0 proves that the store never offered a line.
        ++loads;
        if (!m_qualified) {
            if (!store.parseString(m_key, value, text, nullptr))
                return false;
            loaded = true;
            return true;
        }
        os::String qualifier;
        os::String element;
        if (!store.parseString(m_key, element, text, &qualifier))
            return false;
        elements[utf8(qualifier)] = utf8(element);
        return true;
    }
    // An unqualified entry writes exactly one line, even for an empty value. A qualified one
    // writes a line per qualifier, in the map's sorted order, and nothing when it has none.
    void save(os::SettingsStore& store, os::String& out) override
    {
        if (!m_qualified) {
            store.formatString(m_key, value, out, nullptr);
        } else {
            for (const auto& [qualifier, element] : elements) {
                os::String q = wide(qualifier);
                store.formatString(m_key, wide(element), out, &q);
            }
        }
        // Cleared while the text is only being composed, before it has reached the disk.
        // AFailedReplacementLeavesThePreviousFileIntact expects the flag to be set again when the
        // write fails.
        m_dirty = false;
    }
    // Only the value is cleared; elements, loaded and loads keep what they had.
    void reset() override { value.clear(); }

    os::String value;
    bool loaded = false;
    int loads = 0;
    std::map<std::string, std::string> elements;

private:
    bool m_qualified;
};

// Registration order is writing order.
class TestRegistry : public os::SettingsEntryList {
public:
    // Null tells the store that no setting has this key; such a line is then kept as unclaimed.
    os::SettingsEntry* find(const os::String& key) override
    {
        for (os::SettingsEntry* entry : entries)
            if (entry->key() == key)
                return entry;
        return nullptr;
    }
    uint32_t entryCount() const override { return static_cast<uint32_t>(entries.size()); }
    // The index is not checked and has to be below entryCount().
    os::SettingsEntry* entryAt(uint32_t index) const override { return entries[index]; }
    void remove(os::SettingsEntry* entry) override
    {
        auto at = std::find(entries.begin(), entries.end(), entry);
        // An entry that is not in the list is ignored, and the store hears nothing of it.
        if (at == entries.end())
            return;
        // Erased before the store is told, so that a write set off by the callback no longer finds
        // the entry in the list.
        entries.erase(at);
        if (store)
            store->settingRemoved(entry);
    }
    // Tests set depth by hand; at 1, discardUnclaimed() holds back its write.
    int32_t batchDepth() const override { return depth; }

    // The pointer is borrowed: the entry has to live as long as it is listed. It is listed before
    // the store is told, so the store can already find it during the callback.
    void add(os::SettingsEntry* entry)
    {
        entries.push_back(entry);
        if (store)
            store->settingAdded(entry);
    }

    std::vector<os::SettingsEntry*> entries;
    // Null until the fixture's open() has run. Entries added before that cause no callback; the
    // store meets them through find() when it reads the file.
    os::SettingsFile* store = nullptr;
    int32_t depth = 0;
};

// One folder in two spellings: the first, with backslashes, goes to the store, and the second
// finds the same folder on the native file system.
const char* const folderText = "Software\\Brask\\Kestrun Navigator";
const char* const folderNative = "Software/Brask/Kestrun Navigator";

class SettingsFileTest : public ::testing::Test {
protected:
    // The hook is shared by all stores, so it is cleared here even when a failed assertion ended
    // the test before its own reset.
    ~SettingsFileTest() override { os::SettingsFile::setReplaceHook(nullptr); }

    // An empty name gives the settings folder itself.
    std::string file(const std::string& name) const { return root.data(std::string(folderNative) + "/" + name); }
    void writeSettings(const std::string& name, const std::string& bytes) const { root.writeFile(file(name), bytes); }

    // The new store is created first and then the old one is destroyed, so a reference from an
    // earlier call is dead afterwards. The registry keeps its entries across the change.
    os::SettingsFile& open(uint32_t version = 1)
    {
        store.reset(os::SettingsFile::open(os::Path(wide(folderText)).absolute(), version, registry));
        registry.store = store.get();
        return *store;
    }

    // Members are destroyed in reverse order: the store goes first, while the registry and the
    // folder it uses still exist.
    TempDeviceRoot root;
    TestRegistry registry;
    std::unique_ptr<os::SettingsFile> store;
};

// Only the nine permission bits are returned. If stat fails, the failure is recorded and the
// zeroed structure gives 0.
mode_t permissions(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

}

TEST_F(SettingsFileTest, OpenChoosesTheHighestVersionNotAboveTheRequestedOne)
{
    struct Case {
        std::vector<std::string> files;
        uint32_t requested;
        uint32_t version;
        const char* working;
        const char* backup;
        const char* extension;
    };
    // With files for versions 0, 1 and 2, a request for 7 opens 2 and a request for 0 opens the
    // unnumbered file. If no file is at or below the request, the requested version itself is
    // used: a lone 005 and a request for 3 give 3. Numbers are written with at least three digits,
    // and version 0 adds none.
    const Case cases[] = {
        {{}, 1, 1, "settings.001.ini", "settings.001.bck", ".001.opt"},
        {{"settings.ini", "settings.001.ini", "settings.002.ini"}, 1, 1, "settings.001.ini", "settings.001.bck",
         ".001.opt"},
        {{"settings.ini", "settings.001.ini", "settings.002.ini"}, 0, 0, "settings.ini", "settings.bck", ".opt"},
        {{"settings.ini", "settings.001.ini", "settings.002.ini"}, 7, 2, "settings.002.ini", "settings.002.bck",
         ".002.opt"},
        {{"settings.ini"}, 1, 0, "settings.ini", "settings.bck", ".opt"},
        // Numbers are read, not matched by their spelling; other names do not count.
        {{"settings.1.ini", "settings.x.ini", "settings.003a.ini"}, 2, 1, "settings.001.ini", "settings.001.bck",
         ".001.opt"},
        {{"settings.005.ini"}, 3, 3, "settings.003.ini", "settings.003.bck", ".003.opt"},
        {{"settings.1000.ini"}, 1000, 1000, "settings.1000.ini", "settings.1000.bck", ".1000.opt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.working);
        // Each case starts without the folder, so files of the case before cannot affect the
        // choice.
        std::filesystem::remove_all(file(""));
        for (const std::string& name : c.files)
            writeSettings(name, "A = 1\r\n");
        os::SettingsFile& settings = open(c.requested);
        EXPECT_EQ(settings.version(), c.version);
        EXPECT_EQ(utf8(settings.workingPath().fileName()), c.working);
        EXPECT_EQ(utf8(settings.backupPath().fileName()), c.backup);
        EXPECT_EQ(utf8(settings.profileExtension()), c.extension);
    }
}

TEST_F(SettingsFileTest, MissingFolderIsCreatedAndAFileInItsPlaceReplaced)
{
    // A plain file occupies the very path where the folder belongs.
    root.writeFile(root.data("Software/Brask/Kestrun Navigator"), "not a folder");
    TestEntry skin("Skin");
    registry.add(&skin);
    os::SettingsFile& settings = open();
    EXPECT_TRUE(std::filesystem::is_directory(file("")));
    skin.value = wide("Night");
    settings.writeAll();
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Skin = Night\r\n");
}

TEST_F(SettingsFileTest, LinesAreSplitAtTheFirstEqualsSignAndTrimmed)
{
    struct Case {
        std::string line;
        const char* key;
        const char* value;
    };
    // Only the first equals sign splits, so "Day = Night" stays whole as a value. The last case
    // shows that trimming takes off control characters as well as blanks and tabs.
    const Case cases[] = {
        {"  Skin =  Day = Night  ", "Skin", "Day = Night"},
        {"Skin=Day", "Skin", "Day"},
        {"\tSkin\t=\t\tDay\t\r", "Skin", "Day"},
        {"Skin =", "Skin", ""},
        {"Skin = \x01 x \x1f", "Skin", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        writeSettings("settings.001.ini", c.line + "\n");
        TestEntry skin(c.key);
        // The entry of the pass before is already destroyed. Clearing the list drops its pointer
        // without remove(), which would pass that pointer to the store.
        registry.entries.clear();
        registry.add(&skin);
        open().load();
        EXPECT_TRUE(skin.loaded);
        EXPECT_EQ(utf8(skin.value), c.value);
        // A line that an entry has taken must not also be kept, or the next write would hold it
        // twice.
        EXPECT_TRUE(store->unclaimedLines().empty());
    }
}

TEST_F(SettingsFileTest, UnknownLinesAreKeptAfterTheKnownOnesInReadOrder)
{
    // Among the unknown lines are one without an equals sign, blank ones, one ending in a bare \n,
    // one whose key differs only in case and a last one without a line end. The blank ones are
    // dropped, and the others come back ending in \r\n.
    writeSettings("settings.001.ini", "Zebra = 1\r\n"
                                      "no equals sign here\r\n"
                                      "\r\n"
                                      "   \r\n"
                                      "Skin = Day\r\n"
                                      "[x]\n"
                                      "skin = lower-case keys are other keys\r\n"
                                      "Apple = 2");
    TestEntry skin("Skin");
    TestEntry speed("Speed");
    // Speed is registered first and so is written first, although the file only has a line for
    // Skin.
    registry.add(&speed);
    registry.add(&skin);
    os::SettingsFile& settings = open();
    settings.load();
    skin.value = wide("Night");
    // The two leading blanks follow the one the format puts after the equals sign, which makes
    // three in the file.
    speed.value = wide("  fast");
    settings.writeAll();
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")),
              "Speed =   fast\r\n"
              "Skin = Night\r\n"
              "Zebra = 1\r\n"
              "no equals sign here\r\n"
              "[x]\r\n"
              "skin = lower-case keys are other keys\r\n"
              "Apple = 2\r\n");
    EXPECT_EQ(settings.writeCount(), 1u);

    // A value's leading blanks do not survive the round trip.
    registry.entries.clear();
    TestEntry speedAgain("Speed");
    registry.add(&speedAgain);
    open().load();
    EXPECT_EQ(utf8(speedAgain.value), "fast");
}

// A kept first line that starts with U+FEFF must not be taken for the file's byte-order
// mark when the written file is read again.
TEST_F(SettingsFileTest, AKeptLineStartingWithAByteOrderMarkSurvivesTheRoundTrip)
{
    // In the first text the line above the mark is blank and is dropped on writing, which moves
    // the marked line to the top. In the second the first mark belongs to the file and the second
    // one to the line.
    for (const std::string& bytes : {std::string("\t\n\xEF\xBB\xBF\nApple = 2"),
             std::string("\xEF\xBB\xBF\xEF\xBB\xBFx = 1\nApple = 2")}) {
        writeSettings("settings.001.ini", bytes);
        os::SettingsFile& settings = open();
        settings.load();
        const uint32_t lines = settings.unclaimedLines().count();
        EXPECT_EQ(lines, 2u);
        // A copy, because the next open() destroys the store that the reference belongs to.
        const os::String first = settings.unclaimedLines().front();
        settings.writeAll();
        os::SettingsFile& again = open();
        again.load();
        EXPECT_EQ(again.unclaimedLines().count(), lines);
        EXPECT_TRUE(again.unclaimedLines().front() == first);
    }
}

TEST_F(SettingsFileTest, ValuesAreFormattedAsTheFileHoldsThem)
{
    os::SettingsFile& settings = open();
    const os::String key = wide("K");
    const os::String three = wide("3");
    const os::String empty;
    // Each call appends one line, so the text at the end shows all of them in call order.
    os::String out;
    settings.formatString(key, os::String(), out, nullptr);
    settings.formatString(key, wide("Speed"), out, &three);
    // An empty qualifier is not the same as none: a null pointer leaves the brackets out, an empty
    // string writes "[]".
    settings.formatString(key, wide("x"), out, &empty);
    settings.formatInt(key, -42, out, nullptr);
    settings.formatU64(key, 18446744073709551615ull, out, nullptr);
    // Each byte becomes two letters counted from A, low half first: 0x3C has the halves 12 and 3,
    // which give M and D, and 0xFF gives PP.
    const uint8_t bytes[] = {0x00, 0xFF, 0x3C};
    settings.formatBinary(key, os::ByteBuffer(3, bytes), out, nullptr);
    settings.formatBinary(key, os::ByteBuffer(), out, nullptr);
    EXPECT_EQ(utf8(out), "K = \r\n"
                           "K = [3] Speed\r\n"
                           "K = [] x\r\n"
                           "K = -42\r\n"
                           "K = 18446744073709551615\r\n"
                           "K = AAPPMD\r\n"
                           "K = \r\n");
}

TEST_F(SettingsFileTest, BinaryValuesDecodeTheirTextForm)
{
    os::SettingsFile& settings = open();
    const os::String key = wide("K");
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    // For "MD", M is 77 - 65 = 12 and D is 3, so the byte is 12 + 16 * 3 = 60, or 0x3C. Characters
    // outside A to P go through the same sum: "aa" gives 32 + 512 = 544, which is 32 modulo 256,
    // and "00" gives -17 - 272 = -289, which is 223.
    const Case cases[] = {
        {"AAPPMD", {0x00, 0xFF, 0x3C}},
        {"", {}},
        // An odd last character is ignored.
        {"AAPPM", {0x00, 0xFF}},
        {"B", {}},
        // Letters are not checked: each pair gives a byte modulo 256.
        {"aa", {static_cast<uint8_t>((97 - 65) + 16 * (97 - 65))}},
        {"00", {static_cast<uint8_t>((48 - 65) + 16 * (48 - 65))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        os::ByteBuffer out;
        ASSERT_TRUE(settings.parseBinary(key, out, wide(c.text), nullptr));
        EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.size()), c.bytes);
    }

    // Every byte value survives formatting and parsing.
    os::ByteBuffer all;
    all.resize(256);
    for (uint32_t i = 0; i < 256; ++i)
        all.data()[i] = static_cast<uint8_t>(i);
    os::String line;
    settings.formatBinary(key, all, line, nullptr);
    // Skips the four characters of "K = " and trims the line end, leaving the text that load()
    // would pass on.
    os::String text = line.substr(4).trim();
    os::ByteBuffer back;
    ASSERT_TRUE(settings.parseBinary(key, back, text, nullptr));
    EXPECT_TRUE(back.equals(all));
}

TEST_F(SettingsFileTest, QualifiedValuesAndNumbers)
{
    os::SettingsFile& settings = open();
    const os::String key = wide("K");
    struct Case {
        const char* text;
        bool ok;
        const char* qualifier;
        const char* value;
    };
    // The first closing bracket ends the qualifier, so later brackets belong to the value. Blanks
    // around both parts are trimmed. Text without an opening bracket, with nothing between the
    // brackets or without a closing one is refused.
    const Case qualified[] = {
        {"[3] Speed", true, "3", "Speed"},
        {"[ 3 ]   Speed  ", true, "3", "Speed"},
        {"[x]", true, "x", ""},
        {"[folder] C:\\Maps [old]", true, "folder", "C:\\Maps [old]"},
        {"[0] a]b", true, "0", "a]b"},
        {"3 Speed", false, "", ""},
        {"[] Speed", false, "", ""},
        {"[3 Speed", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : qualified) {
        SCOPED_TRACE(c.text);
        os::String qualifier;
        os::String value;
        EXPECT_EQ(settings.parseString(key, value, wide(c.text), &qualifier), c.ok);
        // The outputs are compared only on success; the test leaves open what a refused text does
        // to them.
        if (c.ok) {
            EXPECT_EQ(utf8(qualifier), c.qualifier);
            EXPECT_EQ(utf8(value), c.value);
        }
    }

    struct Number {
        const char* text;
        bool ok;
        int32_t value;
    };
    // A number at the start is enough, so "42 apples" reads as 42. Text that does not begin with a
    // number fails.
    const Number ints[] = {{"0", true, 0}, {"-17", true, -17}, {"42 apples", true, 42}, {"x1", false, 0}, {"", false, 0}};
    for (const Number& c : ints) {
        SCOPED_TRACE(c.text);
        // 99 is not among the expected values, so finding it afterwards proves that a failed parse
        // left the variable alone.
        int32_t value = 99;
        EXPECT_EQ(settings.parseInt(key, value, wide(c.text), nullptr), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 99);
    }
    uint64_t big = 0;
    EXPECT_TRUE(settings.parseU64(key, big, wide("18446744073709551615"), nullptr));
    EXPECT_EQ(big, 18446744073709551615ull);
    // One more than the largest 64-bit value must be refused and not wrap round to 0.
    EXPECT_FALSE(settings.parseU64(key, big, wide("18446744073709551616"), nullptr));
    EXPECT_FALSE(settings.parseU64(key, big, wide("abc"), nullptr));
}

TEST_F(SettingsFileTest, LookupsFindValuesWhileLinesAreApplied)
{
    writeSettings("settings.001.ini", "Skin = Day\r\nLate = 7\r\nGauge = [2] Speed\r\n");
    TestEntry skin("Skin");
    registry.add(&skin);
    os::SettingsFile& settings = open();

    os::String value;
    // load() was not called: the first lookup reads the file itself and applies its lines to the
    // registered entries.
    EXPECT_TRUE(settings.getString(wide("Skin"), value, nullptr));
    EXPECT_EQ(utf8(value), "Day");
    // Once read, the file is not consulted again for keys already applied.
    EXPECT_FALSE(settings.getString(wide("Skin"), value, nullptr));
    // Late has a line in the file but no entry yet, so the line is only kept and the lookup fails.
    EXPECT_FALSE(settings.getString(wide("Late"), value, nullptr));

    // A key registered later is found among the kept lines; its line then leaves them.
    TestEntry late("Late");
    registry.add(&late);
    int32_t number = 0;
    EXPECT_TRUE(settings.getInt(wide("Late"), number, nullptr));
    EXPECT_EQ(number, 7);
    // Late's line has left the kept ones, and Gauge's is the one still there.
    EXPECT_EQ(settings.unclaimedLines().count(), 1u);

    TestEntry gauge("Gauge", true);
    registry.add(&gauge);
    // The line holds qualifier 2, so asking for 1 fails even though the key matches.
    const os::String wrong = wide("1");
    EXPECT_FALSE(settings.getString(wide("Gauge"), value, &wrong));
    // The line was applied by the failed lookup already.
    EXPECT_EQ(gauge.elements["2"], "Speed");
    EXPECT_TRUE(settings.unclaimedLines().empty());
}

// An entry that notes how many strings share its key's text while the store reads its line.
class KeyWatchingEntry : public TestEntry {
public:
    using TestEntry::TestEntry;
    bool load(os::SettingsStore& store, const os::String& text) override
    {
        // Read before the base class parses anything, so it shows what the store holds at the
        // moment of the call. A count of 1 means that the entry's own key is the sole owner of its
        // text.
        keySharesWhileLoaded = m_key.referenceCount();
        return TestEntry::load(store, text);
    }
    uint32_t keySharesWhileLoaded = 0;
};

// Reference counts of the text blocks are plain integers: a lookup that kept a share of the
// key it was given would change that count from whichever thread asked.
TEST_F(SettingsFileTest, LookupsKeepNoShareOfTheKeyTheyAreGiven)
{
    writeSettings("settings.001.ini", "Late = 7\r\n");
    os::SettingsFile& settings = open();
    settings.load();
    // Registered only after load(), so the lookup has to go through the kept lines, where the
    // store matches the key it was given.
    KeyWatchingEntry late("Late");
    registry.add(&late);
    os::String value;
    EXPECT_TRUE(settings.getString(late.key(), value, nullptr));
    EXPECT_EQ(utf8(value), "7");
    EXPECT_EQ(late.keySharesWhileLoaded, 1u);
    // The count must be back at 1 after the lookup too, not just while the line was being read.
    EXPECT_EQ(late.key().referenceCount(), 1u);
}

// Workers ask for values while the application thread writes the file: every key stays
// whole and the file holds every line.
TEST_F(SettingsFileTest, LookupsFromSeveralThreadsWhileTheFileIsWrittenKeepEveryKey)
{
    // The registry stores plain pointers. With each entry allocated separately, growing this
    // vector does not move the entries.
    std::vector<std::unique_ptr<TestEntry>> entries;
    for (int i = 0; i < 8; ++i) {
        entries.push_back(std::make_unique<TestEntry>(("Key" + std::to_string(i)).c_str()));
        entries.back()->value = wide("v" + std::to_string(i));
        registry.add(entries.back().get());
    }
    os::SettingsFile& settings = open();
    // Puts the file in place with every key before the askers start.
    settings.writeAll();
    std::atomic<bool> stop{false};
    std::vector<std::thread> askers;
    for (int t = 0; t < 3; ++t) {
        askers.emplace_back([&, t] {
            os::String value;
            int32_t number = 0;
            for (uint32_t n = 0; !stop.load(); ++n) {
                // The three askers start at entries 0, 3 and 6 of 8 and step through all of them,
                // so they usually ask for different keys while sometimes meeting on one.
                const os::String& key = entries[(n + uint32_t(t) * 3) % entries.size()]->key();
                settings.getString(key, value, nullptr);
                settings.getInt(key, number, nullptr);
            }
        });
    }
    for (int i = 0; i < 100; ++i)
        settings.writeAll();
    // The askers loop until this is set, so it has to come before the joins. Counts and file are
    // examined once no other thread is running.
    stop.store(true);
    for (std::thread& asker : askers)
        asker.join();
    const std::string written = root.readFile(file("settings.001.ini"));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->key().referenceCount(), 1u) << i;
        EXPECT_NE(written.find("Key" + std::to_string(i) + " = v" + std::to_string(i) + "\r\n"), std::string::npos)
            << written;
    }
}

TEST_F(SettingsFileTest, DirtySettingsKeepTheirValueWhenTheFileIsRead)
{
    writeSettings("settings.001.ini", "Skin = Day\r\n");
    TestEntry skin("Skin");
    skin.value = wide("Night");
    // A dirty setting holds a change that has not been written yet, so reading the file must not
    // overwrite it.
    skin.setDirty(true);
    registry.add(&skin);
    open().load();
    EXPECT_EQ(utf8(skin.value), "Night");
    EXPECT_EQ(skin.loads, 0);
    // The line still counts as claimed although its value was not used. If it were kept, the next
    // write would hold the key twice, once from the entry and once from the kept lines.
    EXPECT_TRUE(store->unclaimedLines().empty());
}

TEST_F(SettingsFileTest, OldVersionIsReadAsUtf16AndWrittenAsUtf8)
{
    // A version-0 file as the old program wrote it: UTF-16 with a byte-order mark.
    const std::string source = file("source.txt");
    // Written as UTF-8 first and converted by the iconv command, which therefore has to be
    // installed where the test runs.
    root.writeFile(source, "Skin = D\xC3\xA9j\xC3\xA0 vu\r\nOther = \xE2\x82\xAC\r\n");
    const std::string command =
        "iconv -f UTF-8 -t UTF-16 '" + source + "' > '" + file("settings.ini") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove(source);
    // Kept to show at the end that moving to the new version left the old file as it was, byte for
    // byte.
    const std::string old = TempDeviceRoot::readFile(file("settings.ini"));

    TestEntry skin("Skin");
    registry.add(&skin);
    // Version 1 is requested, but only the unnumbered file exists, so the store opens as version
    // 0.
    os::SettingsFile& settings = open(1);
    ASSERT_EQ(settings.version(), 0u);
    // Setting the version it already has changes nothing.
    settings.setVersion(0);
    EXPECT_EQ(settings.version(), 0u);
    // The move reads the old file and writes the new one: there is no load() or writeAll() in this
    // test, yet both the value and the new file are checked next.
    settings.setVersion(1);
    EXPECT_EQ(settings.version(), 1u);
    EXPECT_EQ(utf8(skin.value), "D\xC3\xA9j\xC3\xA0 vu");
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")),
              "Skin = D\xC3\xA9j\xC3\xA0 vu\r\nOther = \xE2\x82\xAC\r\n");
    EXPECT_EQ(utf8(settings.backupPath().fileName()), "settings.001.bck");
    // The profile extension stays the one chosen at opening.
    EXPECT_EQ(utf8(settings.profileExtension()), ".opt");
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.ini")), old);
}

TEST_F(SettingsFileTest, TextIsWrittenAsUtf8WithLoneSurrogatesReplaced)
{
    struct Case {
        const char* what;
        std::u16string value;
        std::string bytes;  // as the file holds them
        std::string reread;
    };
    // Each unpaired half of a surrogate pair becomes U+FFFD, the bytes EF BF BD, so a pair in the
    // wrong order gives two of them. Some literals are split, as in "\xD800" "b", because b is a
    // hex digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"two- and three-byte forms", u"D\u00e9j\u00e0 \u20ac", "D\xC3\xA9j\xC3\xA0 \xE2\x82\xAC",
         "D\xC3\xA9j\xC3\xA0 \xE2\x82\xAC"},
        {"a pair is one four-byte form", u"\U0001F600!", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
        {"lone high surrogate", u"a\xD800" "b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
        {"lone low surrogate", u"\xDC00x", "\xEF\xBF\xBDx", "\xEF\xBF\xBDx"},
        {"high surrogate at the end of the value", u"z\xD83D", "z\xEF\xBF\xBD", "z\xEF\xBF\xBD"},
        {"pair in the wrong order", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        registry.entries.clear();
        std::filesystem::remove_all(file(""));
        TestEntry entry("K");
        registry.add(&entry);
        os::SettingsFile& settings = open();
        // Built from pointer and length, so the lone surrogates reach the store unchanged.
        entry.value = os::String(c.value.data(), uint32_t(c.value.size()));
        settings.writeAll();
        EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "K = " + c.bytes + "\r\n");

        registry.entries.clear();
        // A fresh entry makes sure that the value comes from the file and not from memory. The
        // replacement character reads back as an ordinary one.
        TestEntry reread("K");
        registry.add(&reread);
        open().load();
        EXPECT_EQ(utf8(reread.value), c.reread);
    }
}

TEST_F(SettingsFileTest, FilesBeyondTheSizeLimitAreNotReadNorReplaced)
{
    const uint64_t limit = os::SettingsFile::maxSettingsFileSize;
    // Builds one line of exactly the given size: four bytes of "K = ", two of line end and size -
    // 6 letters between them. This is why the value read at the limit is limit - 6 long.
    auto fileOf = [](uint64_t size) {
        std::string bytes = "K = ";
        bytes.append(size_t(size) - bytes.size() - 2, 'v');
        return bytes + "\r\n";
    };
    const std::string atLimit = fileOf(limit);
    const std::string tooLarge = fileOf(limit + 1);

    // At the limit the file reads.
    writeSettings("settings.001.ini", atLimit);
    TestEntry entry("K");
    registry.add(&entry);
    open().load();
    EXPECT_EQ(entry.value.length(), limit - 6);

    // Beyond it neither a read nor a write goes through, and the file stays as it was.
    registry.entries.clear();
    TestEntry other("K");
    registry.add(&other);
    writeSettings("settings.001.ini", tooLarge);
    os::SettingsFile& settings = open();
    EXPECT_THROW(settings.load(), os::IOException);
    other.value = wide("small");
    other.setDirty(true);
    // The store could not read this file, so a write that went ahead would lose the lines in it.
    EXPECT_THROW(settings.writeAll(), os::IOException);
    EXPECT_TRUE(TempDeviceRoot::readFile(file("settings.001.ini")) == tooLarge);

    // A profile beyond the limit is not loaded over a good working file.
    writeSettings("settings.001.ini", "K = good\r\n");
    writeSettings("big.001.opt", tooLarge);
    os::SettingsFile& reopened = open();
    // Here the size is reported by returning false, whereas load() throws for the working file.
    EXPECT_FALSE(reopened.loadProfile(wide("big")));
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "K = good\r\n");
}

TEST_F(SettingsFileTest, BadBytesAndHugeLinesAreReadWithoutHarm)
{
    std::string huge(1024 * 1024, 'v');
    writeSettings("settings.001.ini", "Skin = good\xFF\r\n"
                                      "Next = ok\xC3\r\n"
                                      "Big = " + huge + "\r\n"
                                      "Nul = a\0b\r\n" +
                                      "Last = " + huge);
    TestEntry skin("Skin");
    TestEntry next("Next");
    registry.add(&skin);
    registry.add(&next);
    os::SettingsFile& settings = open();
    settings.load();
    // The invalid byte is replaced, and the rest of the value stays.
    EXPECT_EQ(utf8(skin.value), "good\xEF\xBF\xBD");
    // C3 opens a two-byte form that the line end cuts short. The replacement must not swallow the
    // line end, or the following line would be lost.
    EXPECT_EQ(utf8(next.value), "ok\xEF\xBF\xBD");
    settings.writeAll();
    const std::string written = TempDeviceRoot::readFile(file("settings.001.ini"));
    // Big and Last have no entries, so these megabyte lines pass through the kept lines and must
    // come out whole.
    EXPECT_NE(written.find("Big = " + huge + "\r\n"), std::string::npos);
    EXPECT_NE(written.find("Last = " + huge + "\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, AFailedReplacementLeavesThePreviousFileIntact)
{
    TestEntry token("FriendsToken");
    registry.add(&token);
    os::SettingsFile& settings = open();
    token.value = wide("first");
    settings.writeAll();
    const std::string before = TempDeviceRoot::readFile(file("settings.001.ini"));

    // The hook runs when the temporary file is complete but has not yet replaced the settings
    // file. Throwing at that point leaves the write unfinished.
    struct Fault {
        static void hook(const os::Path& temporary, const os::Path&)
        {
            // The complete new text is on the storage when the crash happens.
            std::string native;
            // The hook is given a path in the store's own form, which has to be converted before
            // the file can be opened here.
            ASSERT_TRUE(os::toNativePath(temporary.text(), native));
            EXPECT_NE(TempDeviceRoot::readFile(native).find("second"), std::string::npos);
            throw os::OutOfFreeSpaceIOException(temporary.text());
        }
    };
    os::SettingsFile::setReplaceHook(&Fault::hook);
    token.value = wide("second");
    token.setDirty(true);
    EXPECT_THROW(settings.writeAll(), os::OutOfFreeSpaceIOException);
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), before);
    // The store clears up its temporary file after the failure, and the write count stays at the 1
    // of the first write.
    EXPECT_FALSE(std::filesystem::exists(file("settings.001.ini.tmp")));
    EXPECT_EQ(settings.writeCount(), 1u);
    // The change did not reach the file, so it is still pending.
    EXPECT_TRUE(token.isDirty());

    // The previous settings still read back, and the store goes on working.
    registry.entries.clear();
    TestEntry reread("FriendsToken");
    registry.add(&reread);
    open().load();
    // Read by a new store and a new entry, so "first" can only have come from the file.
    EXPECT_EQ(utf8(reread.value), "first");
    os::SettingsFile::setReplaceHook(nullptr);
    // The entry is not marked dirty, and its value is still written: the flag protects a value
    // from being overwritten by a read and does not select what writeAll() writes.
    reread.value = wide("third");
    // The call goes through store because the object behind settings was destroyed by the second
    // open().
    store->writeAll();
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "FriendsToken = third\r\n");
}

TEST_F(SettingsFileTest, AReadOnlyFolderFailsTheWriteAndKeepsTheFile)
{
    // The super-user may write to the folder whatever its mode says, so nothing would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    TestEntry skin("Skin");
    registry.add(&skin);
    os::SettingsFile& settings = open();
    skin.value = wide("Day");
    settings.writeAll();
    ::chmod(file("").c_str(), 0500);
    // With mode 0500 the folder can be read and entered, but no file can be created in it.
    // writeAll() reports this by throwing and saveBackup() by returning false.
    skin.value = wide("Night");
    EXPECT_THROW(settings.writeAll(), os::IOException);
    EXPECT_FALSE(settings.saveBackup());
    ::chmod(file("").c_str(), 0700);
    // Compared after the folder has its write permission back, which its removal needs as well.
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Skin = Day\r\n");
}

TEST_F(SettingsFileTest, FilesAreReadableByTheirOwnerOnly)
{
    writeSettings("settings.001.ini", "FriendsToken = abc\r\n");
    ::chmod(file("settings.001.ini").c_str(), 0644);
    TestEntry token("FriendsToken");
    registry.add(&token);
    os::SettingsFile& settings = open();
    settings.load();
    ASSERT_TRUE(settings.saveBackup());
    ASSERT_TRUE(settings.saveProfile(wide("Winter")));
    // The working file was widened to 0644 above and writeAll() is not called, so one of the three
    // calls before this has to narrow it again.
    EXPECT_EQ(permissions(file("settings.001.ini")), 0600u);
    EXPECT_EQ(permissions(file("settings.001.bck")), 0600u);
    EXPECT_EQ(permissions(file("Winter.001.opt")), 0600u);
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.bck")), "FriendsToken = abc\r\n");
}

TEST_F(SettingsFileTest, ProfilesAreSavedListedLoadedRenamedAndDeleted)
{
    TestEntry skin("Skin");
    registry.add(&skin);
    os::SettingsFile& settings = open();
    skin.value = wide("Winter look");
    ASSERT_TRUE(settings.saveProfile(wide("Winter")));
    skin.value = wide("Summer look");
    ASSERT_TRUE(settings.saveProfile(wide("Summer")));
    EXPECT_EQ(TempDeviceRoot::readFile(file("Winter.001.opt")), "Skin = Winter look\r\n");

    os::Vector<os::String> names;
    // listProfiles() appends to the vector, so a name that is already there has to stay in front.
    names.push_back(wide("kept"));
    // A folder named like a profile, which must be neither listed nor deleted.
    root.makeFolder(file("Folder.001.opt"));
    settings.listProfiles(names);
    std::vector<std::string> listed;
    for (const os::String& name : names)
        listed.push_back(utf8(name));
    // The listing has no fixed order, so the names after the one put in by hand are sorted before
    // comparing.
    std::sort(listed.begin() + 1, listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"kept", "Summer", "Winter"}));

    ASSERT_TRUE(settings.loadProfile(wide("Winter")));
    EXPECT_EQ(utf8(skin.value), "Winter look");
    // There was no writeAll() in between: loading a profile writes its settings to the working
    // file at once.
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Skin = Winter look\r\n");

    // A missing profile changes nothing.
    skin.value = wide("Current");
    settings.writeAll();
    EXPECT_FALSE(settings.loadProfile(wide("Autumn")));
    EXPECT_EQ(utf8(skin.value), "Current");
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Skin = Current\r\n");

    EXPECT_TRUE(settings.renameProfile(wide("Summer"), wide("Holiday")));
    EXPECT_TRUE(std::filesystem::exists(file("Holiday.001.opt")));
    EXPECT_FALSE(std::filesystem::exists(file("Summer.001.opt")));
    // The first rename has moved Summer away, so there is no source left.
    EXPECT_FALSE(settings.renameProfile(wide("Summer"), wide("Again")));
    EXPECT_TRUE(settings.deleteProfile(wide("Holiday")));
    EXPECT_FALSE(settings.deleteProfile(wide("Holiday")));
    // The name fits a profile, but it belongs to a folder, which has to survive.
    EXPECT_FALSE(settings.deleteProfile(wide("Folder")));
    EXPECT_TRUE(std::filesystem::is_directory(file("Folder.001.opt")));
}

// A rename never replaces another profile; a new spelling of the same name (storage matches
// names case-insensitively) only respells it.
TEST_F(SettingsFileTest, RenamingAProfileKeepsEveryOtherProfile)
{
    using Files = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Files before;
        const char* from;
        const char* to;
        bool renamed;
        Files after;
    };
    // The starting folder of nearly all cases. Cases that refuse the rename also use it as the
    // expected result, meaning that no file was renamed or changed.
    const Files two = {{"Summer.001.opt", "Skin = sun\r\n"}, {"Winter.001.opt", "Skin = snow\r\n"}};
    const Case cases[] = {
        {"new name", two, "Summer", "Autumn", true,
         {{"Autumn.001.opt", "Skin = sun\r\n"}, {"Winter.001.opt", "Skin = snow\r\n"}}},
        {"name of another profile", two, "Summer", "Winter", false, two},
        {"name of another profile in other case", two, "Summer", "wINTER", false, two},
        {"same name in other case", two, "Summer", "SUMMER", true,
         {{"SUMMER.001.opt", "Skin = sun\r\n"}, {"Winter.001.opt", "Skin = snow\r\n"}}},
        {"source named in other case", two, "summer", "Sommer", true,
         {{"Sommer.001.opt", "Skin = sun\r\n"}, {"Winter.001.opt", "Skin = snow\r\n"}}},
        {"same name", two, "Summer", "Summer", true, two},
        // Two native files whose names differ only in case are two profiles.
        {"case twin", {{"Summer.001.opt", "Skin = sun\r\n"}, {"summer.001.opt", "Skin = rain\r\n"}}, "summer",
         "Summer", false, {{"Summer.001.opt", "Skin = sun\r\n"}, {"summer.001.opt", "Skin = rain\r\n"}}},
        {"missing source", two, "Autumn", "Spring", false, two},
        {"empty source", two, "", "Spring", false, two},
        {"empty target", two, "Summer", "", false, two},
    };
    os::SettingsFile& settings = open();
    // Creates the settings folder, which the directory loops below need.
    settings.writeAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes only the profiles of the case before; the working file stays.
        for (const auto& entry : std::filesystem::directory_iterator(file("")))
            if (entry.path().extension() == ".opt")
                std::filesystem::remove(entry.path());
        for (const auto& [name, contents] : c.before)
            writeSettings(name, contents);
        EXPECT_EQ(settings.renameProfile(wide(c.from), wide(c.to)), c.renamed);
        // Names and contents of all profiles are compared, so an overwritten or doubled file shows
        // up as well as a wrong name.
        Files after;
        for (const auto& entry : std::filesystem::directory_iterator(file("")))
            if (entry.path().extension() == ".opt")
                after[entry.path().filename().string()] = TempDeviceRoot::readFile(entry.path().string());
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(SettingsFileTest, ProfileNamesStayInsideTheSettingsFolder)
{
    TestEntry skin("Skin");
    registry.add(&skin);
    os::SettingsFile& settings = open();
    settings.writeAll();
    // A real profile just outside the folder: "..\Outside" would reach it if the name were joined
    // to the folder unchecked.
    root.writeFile(root.data("Software/Brask/Outside.001.opt"), "Skin = planted\r\n");
    const os::String ok = wide("Winter");
    ASSERT_TRUE(settings.saveProfile(ok));
    // One character over the limit; the longest allowed name is tried further down.
    const std::string tooLong(os::SettingsFile::maxProfileNameLength + 1, 'w');
    std::vector<os::String> refused;
    for (const std::string& name : {std::string(""), std::string(".."), std::string("..\\Outside"),
                                    std::string("../Outside"), std::string("a\\b"), std::string("a/b"),
                                    std::string("x..y"), std::string("\\Winter"), std::string("."), std::string("c:x"),
                                    tooLong, std::string(10000, 'n')})
        refused.push_back(wide(name));
    // Built with its length, as a plain literal would end at the zero character and leave the
    // harmless name "a".
    refused.push_back(os::String(u"a\0b", 3));
    for (const os::String& name : refused) {
        SCOPED_TRACE(utf8(name).substr(0, 40));
        // A refused name gives an invalid path, and the operations return false for it without
        // throwing.
        EXPECT_FALSE(settings.profilePath(name).isValid());
        EXPECT_FALSE(settings.saveProfile(name));
        EXPECT_FALSE(settings.loadProfile(name));
        EXPECT_FALSE(settings.deleteProfile(name));
        // The name is tried both as target and as source, each time with an existing profile as
        // the partner.
        EXPECT_FALSE(settings.renameProfile(ok, name));
        EXPECT_FALSE(settings.renameProfile(name, ok));
    }
    // The longest name and a name of blanks are plain names.
    for (const std::string& name : {std::string(os::SettingsFile::maxProfileNameLength, 'w'), std::string("  ")}) {
        EXPECT_TRUE(settings.saveProfile(wide(name)));
        EXPECT_TRUE(settings.deleteProfile(wide(name)));
    }
    // The value from the profile outside must never have reached the entry.
    EXPECT_NE(utf8(skin.value), "planted");
    EXPECT_TRUE(std::filesystem::exists(root.data("Software/Brask/Outside.001.opt")));
    EXPECT_TRUE(std::filesystem::exists(file("Winter.001.opt")));
    // Nothing was written beside the settings folder.
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(root.data("Software/Brask")))
        beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    // Exactly the settings folder and the planted file: no refused name has left a file beside
    // them.
    EXPECT_EQ(beside, (std::vector<std::string>{"Kestrun Navigator", "Outside.001.opt"}));
}

TEST_F(SettingsFileTest, RestoreFallsBackToTheBackup)
{
    TestEntry skin("Skin");
    registry.add(&skin);
    os::SettingsFile& settings = open();
    skin.value = wide("Backed up");
    // No writeAll() comes before this, so the backup has to include the current value and not only
    // what the file held.
    ASSERT_TRUE(settings.saveBackup());
    skin.value = wide("Changed");
    settings.writeAll();
    // False says that the named profile was not loaded. Even so, the backup's value is now in the
    // entry and in the working file.
    EXPECT_FALSE(settings.restore(wide("Missing")));
    EXPECT_EQ(utf8(skin.value), "Backed up");
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Skin = Backed up\r\n");
}

TEST_F(SettingsFileTest, RemovingKeysUnregistersSettingsAndDropsTheirLines)
{
    // "historyItems" shares most of the prefix but lacks the underscore, so it has to survive the
    // removal.
    writeSettings("settings.001.ini", "historyItem_1 = a\r\nKeep = 1\r\nhistoryItem_2 = b\r\nhistoryItems = c\r\n");
    TestEntry item("historyItem_0");
    TestEntry skin("Skin");
    registry.add(&item);
    registry.add(&skin);
    os::SettingsFile& settings = open();
    settings.load();
    // Takes out the registered historyItem_0 as well as the two kept lines, and writes the file
    // without a further call.
    settings.removeKeysWithPrefix(wide("historyItem_"));
    EXPECT_EQ(registry.entries, (std::vector<os::SettingsEntry*>{&skin}));
    // Skin had no line in the file, so it is written with an empty value; registered settings come
    // before kept lines.
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Skin = \r\nKeep = 1\r\nhistoryItems = c\r\n");

    settings.removeKey(wide("Skin"));
    EXPECT_TRUE(registry.entries.empty());
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Keep = 1\r\nhistoryItems = c\r\n");
    // A setting unregistered otherwise keeps its line among the kept ones.
    TestEntry gone("Gone");
    gone.value = wide("still here");
    registry.add(&gone);
    // Unlike removeKey(), this goes through the registry. The store turns the entry's current
    // value into a kept line, which joins at the end.
    registry.remove(&gone);
    settings.writeAll();
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Keep = 1\r\nhistoryItems = c\r\nGone = still here\r\n");
    TestEntry temporary("Temporary");
    temporary.setTransient(true);
    registry.add(&temporary);
    registry.remove(&temporary);
    // With no settings registered and the kept lines thrown away, the file becomes empty. No batch
    // is open, so it is written at once.
    settings.discardUnclaimed();
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "");
}

TEST_F(SettingsFileTest, DiscardingInsideABatchWaitsForTheWrite)
{
    writeSettings("settings.001.ini", "Old = 1\r\n");
    os::SettingsFile& settings = open();
    // A depth above 0 means that a batch is open.
    registry.depth = 1;
    settings.discardUnclaimed();
    // The lines are dropped in memory only: nothing has been written, and the file still has its
    // old content.
    EXPECT_EQ(settings.writeCount(), 0u);
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Old = 1\r\n");
    // Deleting the file does not wait for the end of the batch.
    settings.deleteWorkingFile();
    EXPECT_FALSE(std::filesystem::exists(file("settings.001.ini")));
}

TEST_F(SettingsFileTest, AFolderThatCannotExistFailsWritesButNotReads)
{
    // "Software\Brask" is a file, so the settings folder cannot be made below it.
    root.writeFile(root.data("Software/Brask"), "someone else's file");
    TestEntry skin("Skin");
    registry.add(&skin);
    os::SettingsFile& settings = open();
    // Opening and reading go through without an exception, as if there were simply no file.
    settings.load();
    EXPECT_FALSE(skin.loaded);
    EXPECT_THROW(settings.writeAll(), os::IOException);
    // Here saveProfile() throws, while a name that is not allowed makes it return false.
    EXPECT_THROW(settings.saveProfile(wide("Winter")), os::IOException);
    EXPECT_EQ(settings.writeCount(), 0u);
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("Software/Brask")), "someone else's file");
}

TEST_F(SettingsFileTest, AWriteBeforeAnyReadKeepsWhatTheFileHeld)
{
    writeSettings("settings.001.ini", "Skin = Day\r\nUnknown = kept\r\n");
    TestEntry skin("Skin");
    TestEntry speed("Speed");
    registry.add(&skin);
    registry.add(&speed);
    os::SettingsFile& settings = open();
    speed.value = wide("fast");
    speed.setDirty(true);
    // The store reads the file before its first write. Skin takes "Day" from it and Unknown is
    // kept; without that read Skin would be written empty and Unknown would be lost.
    settings.writeAll();
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Skin = Day\r\nSpeed = fast\r\nUnknown = kept\r\n");
}

TEST_F(SettingsFileTest, LoadingAProfileReplacesTheKeptLines)
{
    writeSettings("settings.001.ini", "Skin = Day\r\nUnknown = 1\r\nOnlyHere = x\r\n");
    TestEntry skin("Skin");
    registry.add(&skin);
    os::SettingsFile& settings = open();
    settings.load();
    ASSERT_TRUE(settings.saveProfile(wide("Winter")));
    // Replaces the saved profile with one that has no OnlyHere line, so that the kept lines of the
    // two files differ.
    writeSettings("Winter.001.opt", "Skin = Snow\r\nUnknown = 1\r\n");
    ASSERT_TRUE(settings.loadProfile(wide("Winter")));
    // Loaded twice on purpose: Unknown must not appear twice afterwards.
    ASSERT_TRUE(settings.loadProfile(wide("Winter")));
    settings.writeAll();
    EXPECT_EQ(utf8(skin.value), "Snow");
    // OnlyHere is gone because the profile's kept lines replace the earlier ones and are not added
    // to them.
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), "Skin = Snow\r\nUnknown = 1\r\n");
}

namespace settingsdamage {

// what is the label in the test output and also selects the damage; cause is a fragment that the
// reported cause has to contain.
struct Damage {
    const char* what;
    os::FileFault fault;
    const char* cause;
};

// Damages the working file whose sound bytes are given; returns what it holds afterwards
// ("" for the unreadable and folder cases, whose bytes are not read).
std::string damage(const std::string& path, const std::string& sound, const std::string& what)
{
    std::string bytes = sound;
    // With the 56 bytes used below, the cut leaves 29 and ends after "Kep", inside the third line.
    // The flipped bit turns the p at index 28 into 0xF0, which the following t makes invalid as
    // UTF-8. "unreadable" matches no branch: the sound bytes are written, and the test locks the
    // file later.
    if (what == "cut")
        bytes.resize(sound.size() / 2 + 1);
    else if (what == "bit flipped")
        bytes[bytes.size() / 2] ^= 0x80;
    else if (what == "emptied")
        bytes.clear();
    if (what == "folder") {
        // The file has to go first, since a folder cannot be created while a file has its name.
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
        return "";
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return bytes;
}

}  // namespace settingsdamage

// The program's backup of the last good start is read in the place of a damaged or unreadable
// working file; a damaged file is kept as ".bad" first, an unreadable one is never written
// over; what happened is left for the caller to tell.
TEST_F(SettingsFileTest, ADamagedOrUnreadableWorkingFileGivesWayToTheBackup)
{
    using settingsdamage::Damage;
    const std::vector<Damage> damages = {
        {"cut", os::FileFault::damaged, "it ends inside a line"},
        {"bit flipped", os::FileFault::damaged, "it holds bytes that are not text"},
        {"emptied", os::FileFault::damaged, "it is empty"},
        {"unreadable", os::FileFault::unreadable, "Permission denied"},
        {"folder", os::FileFault::unreadable, "a folder has its name"},
    };
    // The two files differ in every value, so the result tells which one was read.
    const std::string backup = "Skin = Night\r\nSpeed = slow\r\nKept = line\r\n";
    const std::string working = "Skin = Day\r\nSpeed = fast\r\nKept = line of a later start\r\n";
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::filesystem::remove_all(file("settings.001.ini"));
        std::filesystem::remove(file("settings.001.ini.bad"));
        writeSettings("settings.001.bck", backup);
        writeSettings("settings.001.ini", working);
        // Keeps the damaged bytes for the comparison with the ".bad" copy.
        const std::string damaged = settingsdamage::damage(file("settings.001.ini"), working, d.what);
        TestEntry skin("Skin"), speed("Speed");
        registry.entries.clear();
        registry.add(&skin);
        registry.add(&speed);
        os::SettingsFile& settings = open();
        {
            // Lives to the end of this block, so the file stays unreadable for the load, the write
            // and the backup, and can be read again for the checks below.
            std::unique_ptr<UnreadableFile> locked;
            if (std::string(d.what) == "unreadable")
                locked = std::make_unique<UnreadableFile>(file("settings.001.ini"));
            EXPECT_NO_THROW(settings.load());
            skin.value = wide("Changed");
            skin.setDirty(true);
            // Must not throw even when the working file could not be read; in that case the checks
            // below expect the file to be as it was.
            EXPECT_NO_THROW(settings.writeAll());
            // The repaired file is the next backup; one that could not be read gives none.
            EXPECT_EQ(settings.saveBackup(), d.fault == os::FileFault::damaged);
        }
        // "slow" stands only in the backup; the working file said "fast".
        EXPECT_EQ(utf8(speed.value), "slow");
        const os::SettingsFile::LoadProblem& problem = settings.loadProblem();
        EXPECT_EQ(problem.fault, d.fault);
        EXPECT_NE(utf8(problem.cause).find(d.cause), std::string::npos) << utf8(problem.cause);
        EXPECT_NE(utf8(problem.path.text()).find("settings.001.ini"), std::string::npos);
        EXPECT_NE(utf8(problem.backupUsed.text()).find("settings.001.bck"), std::string::npos);
        if (d.fault == os::FileFault::damaged) {
            // The backup's lines with the change made since, so nothing from the damaged file has
            // been mixed in.
            EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")),
                      "Skin = Changed\r\nSpeed = slow\r\nKept = line\r\n");
            EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini.bad")), damaged);
            EXPECT_NE(utf8(problem.copy.text()).find("settings.001.ini.bad"), std::string::npos);
        } else {
            // The backup must not be replaced while the working file is unreadable, since it is
            // the copy the settings were read from.
            EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.bck")), backup);
            EXPECT_FALSE(std::filesystem::exists(file("settings.001.ini.bad")));
            if (std::string(d.what) == "unreadable")
                EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), working);
            else
                EXPECT_TRUE(std::filesystem::is_directory(file("settings.001.ini")));
        }
        store.reset();
        // The next pass adds its entries before it opens a store, and add() would otherwise call
        // the one just destroyed.
        registry.store = nullptr;
    }
}

// Without a backup, a damaged file gives the settings it still holds; its garbage is not
// written back, so loading and writing again leaves the same file.
TEST_F(SettingsFileTest, ADamagedFileWithoutABackupKeepsItsSettingsAndDropsItsGarbage)
{
    // The second line has no equals sign and holds bytes that are not valid UTF-8. The lines
    // around it are sound, and Other has no entry.
    writeSettings("settings.001.ini", "Skin = Day\r\n\xC3\x28\x80\xFF garbage\r\nSpeed = fast\r\nOther = 1\r\n");
    TestEntry skin("Skin"), speed("Speed");
    registry.add(&skin);
    registry.add(&speed);
    os::SettingsFile& settings = open();
    settings.load();
    EXPECT_EQ(utf8(skin.value), "Day");
    EXPECT_EQ(utf8(speed.value), "fast");
    EXPECT_EQ(settings.loadProblem().fault, os::FileFault::damaged);
    // An empty path means that no backup was read.
    EXPECT_TRUE(settings.loadProblem().backupUsed.text().isEmpty());
    settings.writeAll();
    const std::string written = TempDeviceRoot::readFile(file("settings.001.ini"));
    // Only the garbage line is missing; Other is unknown too, but it is sound text and is kept.
    EXPECT_EQ(written, "Skin = Day\r\nSpeed = fast\r\nOther = 1\r\n");
    os::SettingsFile& again = open();
    again.load();
    again.writeAll();
    // The file written after the damage reads as sound, and writing it again gives the same bytes.
    EXPECT_EQ(again.loadProblem().fault, os::FileFault::none);
    EXPECT_EQ(TempDeviceRoot::readFile(file("settings.001.ini")), written);
}
