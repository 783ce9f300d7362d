/*
 * Tests the reader of gettext MO catalogues against files that msgfmt compiles from fixtures,
 * against the answers of Python's gettext on those same files, and against files that MoWriter
 * builds in memory and a test may then damage. The usual path is that bytes land in a freshly
 * named file under a temporary device root, open takes its device path, and lookup, pluralIndex or
 * readHeader is compared with the expected value. Catalogues come with and without a hash table,
 * because each kind is searched in its own way and both must give the same answers.
 */
#include "os/formats/MOFile.h"

#include "os/io/IOExceptions.h"
#include "os/io/Path.h"
#include "os/text/TextConversion.h"

#include "TempDeviceRoot.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string fixture(const std::string& name)
{
    return std::string(KESTRUN_SOURCE_DIR) + "/tests/fixtures/mo/" + name;
}

// Runs msgfmt on a fixture; false when it fails.
bool msgfmt(const std::string& po, const std::string& mo, bool hash)
{
    // The paths stand in single quotes for the shell, so none of them may contain a single quote.
    // Without --no-hash msgfmt adds a hash table to the file.
    std::string command = "msgfmt " + std::string(hash ? "" : "--no-hash ") + "-o '" + mo + "' '" +
                          fixture(po) + "'";
    return std::system(command.c_str()) == 0;
}

// A command that cannot be started gives an empty string, just like one that prints nothing; the
// callers notice by counting the lines they get.
std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

// A counted message with its two ids. An empty context means that the message has none.
struct Phrase {
    std::string singular;
    std::string plural;
    std::string context;
};

// The lines a command prints.
std::vector<std::string> outputLines(const std::string& command)
{
    std::string output = runCommand(command);
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text that ends in a newline becomes a line, and anything after the last one is dropped.
    // A translation that held a newline would count as two lines and upset the index arithmetic of
    // the callers.
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output.substr(start, end - start));
    return lines;
}

// What Python's gettext gives for each phrase and n = 0..200, one line each.
std::vector<std::string> pythonPlurals(const std::string& mo, const std::vector<Phrase>& phrases)
{
    // After the file name the arguments come in threes: singular, plural, context. Each phrase
    // prints 201 lines, so the answer for phrase i and count n is line i * 201 + n. An empty
    // context has to go to ngettext, because gettext treats an empty context as different from
    // none.
    const char* script = "import gettext,sys\n"
                         "a=sys.argv\n"
                         "t=gettext.GNUTranslations(open(a[1],\"rb\"))\n"
                         "for i in range(2,len(a),3):\n"
                         " for n in range(201):"
                         "print(t.npgettext(a[i+2],a[i],a[i+1],n) if a[i+2] else t.ngettext(a[i],a[i+1],n))\n";
    // The script is wrapped in single quotes for the shell and therefore uses only double quotes
    // inside. PYTHONIOENCODING makes the output UTF-8 whatever locale the tests run in.
    std::string command = "PYTHONIOENCODING=utf-8 python3 -c '" + std::string(script) + "' '" + mo + "'";
    for (const Phrase& p : phrases)
        command += " '" + p.singular + "' '" + p.plural + "' '" + p.context + "'";
    return outputLines(command);
}

// What Python's gettext gives for each message id in its context, one line each.
std::vector<std::string> pythonLookups(const std::string& mo, const std::vector<std::pair<std::string, std::string>>& ids)
{
    // The arguments come in pairs, id then context, and the answers are printed in the same order,
    // so line i belongs to ids[i].
    const char* script = "import gettext,sys\n"
                         "a=sys.argv\n"
                         "t=gettext.GNUTranslations(open(a[1],\"rb\"))\n"
                         "for i in range(2,len(a),2):"
                         "print(t.pgettext(a[i+1],a[i]) if a[i+1] else t.gettext(a[i]))\n";
    std::string command = "PYTHONIOENCODING=utf-8 python3 -c '" + std::string(script) + "' '" + mo + "'";
    for (const auto& id : ids)
        command += " '" + id.first + "' '" + id.second + "'";
    return outputLines(command);
}

// The length is not passed on, so the text ends at its first NUL.
os::String text(const std::string& utf8Text)
{
    return wide(utf8Text.c_str());
}

// Writes MO catalogues byte by byte, good or deliberately broken.
struct MoWriter {
    struct Entry {
        std::string id;
        std::string translation;
    };

    std::vector<Entry> entries; // sorted by id, the header first
    // Written to the file as they are, with no hash worked out. A slot holds an entry's index plus
    // 1, so 1 is the header. When the vector is empty the file has no hash table and the sorted
    // ids are searched instead.
    std::vector<uint32_t> hashSlots;
    bool bigEndian = false;

    // Seven fields of 4 bytes: magic number, revision, string count, the offsets of the two
    // tables, and the size and offset of the hash table.
    static constexpr uint32_t headerSize = 28;
    uint32_t count() const { return uint32_t(entries.size()); }
    uint32_t idTable() const { return headerSize; }
    // A table entry is a length and an offset, 8 bytes together. With 3 entries the ids start at
    // 28, the translations at 28 + 24 = 52 and the hash table at 28 + 48 = 76.
    uint32_t translationTable() const { return headerSize + 8 * count(); }
    uint32_t hashTable() const { return headerSize + 16 * count(); }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        // Big-endian sends the top byte first, with shifts 24, 16, 8, 0; little-endian takes them
        // the other way round.
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
        };
        // The strings come last in the file, after the hash table: with 3 entries and 3 slots at
        // 76 + 12 = 88. Their offsets stand in tables that are written earlier, so the strings are
        // gathered in blob first and appended at the end.
        uint32_t strings = hashTable() + 4 * uint32_t(hashSlots.size());
        // The magic number goes through put like the rest, so its byte order shows how the whole
        // file is written.
        put(0x950412DE);
        put(0);
        put(count());
        put(idTable());
        put(translationTable());
        put(uint32_t(hashSlots.size()));
        put(hashTable());
        std::string blob;
        std::vector<uint32_t> idOffsets, trOffsets;
        for (const Entry& e : entries) {
            idOffsets.push_back(strings + uint32_t(blob.size()));
            // Each string is followed by a NUL in the file, but the length written to the table is
            // the size without it.
            blob += e.id + '\0';
        }
        for (const Entry& e : entries) {
            trOffsets.push_back(strings + uint32_t(blob.size()));
            blob += e.translation + '\0';
        }
        for (uint32_t i = 0; i < count(); ++i) {
            put(uint32_t(entries[i].id.size()));
            put(idOffsets[i]);
        }
        for (uint32_t i = 0; i < count(); ++i) {
            put(uint32_t(entries[i].translation.size()));
            put(trOffsets[i]);
        }
        for (uint32_t slot : hashSlots)
            put(slot);
        out.insert(out.end(), blob.begin(), blob.end());
        return out;
    }
};

// Writes little-endian whatever the catalogue uses, so it suits files whose bigEndian is false.
// The four bytes must already exist, as the vector does not grow.
void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// There is no Plural-Forms field in it, so a catalogue with this header has no plural rule.
const char* const contentType = "Content-Type: text/plain; charset=UTF-8\n";

// The ids are already in byte order, as a search without a hash table needs. Entry 0 is the
// header, entry 1 Close and entry 2 Open; the patches below reach them by these places.
MoWriter smallCatalogue(const std::string& header = contentType)
{
    MoWriter writer;
    writer.entries = {{"", header}, {"Close", "Zu"}, {"Open", "Auf"}};
    return writer;
}

class MOFileTest : public testing::Test {
protected:
    // Each file gets a name of its own: the block cache knows files by their device path.
    std::string freshName(const std::string& stem)
    {
        // The name of the test keeps files of different tests apart and the counter those of one
        // test, as it starts at 0 again with each fixture.
        return "mo-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               stem + "-" + std::to_string(m_files++) + ".mo";
    }
    os::Path write(const std::vector<uint8_t>& bytes)
    {
        std::string name = freshName("written");
        // The file is written through its native path, while the catalogue opens the same name as
        // a device path with a backslash in front.
        m_root.writeFile(m_root.native(name), std::string(bytes.begin(), bytes.end()));
        return os::Path(text("\\" + name));
    }
    // Compiles a fixture; the native path in mo and the device path returned.
    os::Path compile(const std::string& po, bool hash, std::string& mo)
    {
        std::string name = freshName(po + (hash ? "-hash" : "-nohash"));
        mo = m_root.native(name);
        // An ASSERT cannot be used in a function that returns a value, so after a failed compile
        // the test goes on with the path.
        EXPECT_TRUE(msgfmt(po, mo, hash)) << po;
        return os::Path(text("\\" + name));
    }
    void requireMsgfmt()
    {
        if (!onPath("msgfmt"))
            GTEST_SKIP() << "msgfmt (GNU gettext) is not on PATH; scripts/setup installs it";
    }

    TempDeviceRoot m_root;
    int m_files = 0;
};

TEST_F(MOFileTest, CompiledCatalogueWithAndWithoutHashTable)
{
    requireMsgfmt();
    struct Case {
        const char* msgid;
        const char* context;
        const char* expected;
    };
    // An empty expected text means that lookup finds no translation. The context is part of the
    // key and there is no fallback: Open has its own text in menu and in door, and in window it
    // gives nothing although Open without a context is translated. Case counts as well, so item 17
    // does not find Item 17.
    const Case cases[] = {
        {"Open", "", "Öffnen"},
        {"Open", "menu", "Öffnen (Menü)"},
        {"Open", "door", "Offen"},
        {"Open", "window", ""},
        {"Close", "", "Schließen"},
        {"Close", "menu", ""},
        {"Smile 😀", "", "Lächeln 😀 ✓"},
        {"Not translated", "", ""},
        {"Missing", "", ""},
        {"Item 00", "", "Eintrag 00"},
        {"Item 17", "", "Eintrag 17"},
        {"Item 39", "", "Eintrag 39"},
        {"Item 40", "", ""},
        {"item 17", "", ""},
        // A counted phrase is found only with its plural id.
        {"%d minute", "", ""},
    };
    for (bool hash : {true, false}) {
        std::string mo;
        os::Path path = compile("de.po", hash, mo);
        os::MOFile catalogue;
        catalogue.open(path);
        // Without this check both rounds could end up in the same search unnoticed.
        EXPECT_EQ(catalogue.hashTableSize() > 0, hash);
        // The header is one of the entries counted, and the number changes with each message added
        // to the fixture.
        EXPECT_EQ(catalogue.stringCount(), 48u);
        EXPECT_NE(utf8(catalogue.readHeader()).find("Language: de"), std::string::npos);
        for (const Case& c : cases) {
            EXPECT_EQ(utf8(catalogue.lookup(text(c.msgid), text(c.context), os::String(), 0)), c.expected)
                << c.msgid << " in " << c.context << (hash ? " (hash)" : " (sorted)");
        }
    }
}

// msgfmt sorts the ids by their UTF-8 bytes: characters above U+FFFF come after
// U+E000..U+FFFF, the reverse of their UTF-16 order. Both searches must find every one.
TEST_F(MOFileTest, IdsBeyondTheBasicPlaneAreFoundInByteOrder)
{
    requireMsgfmt();
    struct Case {
        const char* msgid;
        const char* context;
        const char* expected; // empty: no translation
    };
    // U+1F600 is D83D DE00 in UTF-16, below FF01, but its first UTF-8 byte is F0, above the EF of
    // U+FF01. A search that compared UTF-16 units would turn the wrong way and miss entries. The
    // street literal is split before its last letter because e is a hex digit and would be taken
    // into the escape.
    const Case cases[] = {
        {"A", "", "a"},
        {"D", "", "d"},
        {"Z", "", "z"},
        {"\xEF\xBC\x81", "", "fullwidth exclamation"}, // U+FF01
        {"\xF0\x9F\x98\x80", "", "grinning face"},      // U+1F600
        {"\xEE\x80\x80", "", "private use"},            // U+E000
        {"\xEF\xBF\xBC", "", "object replacement"},     // U+FFFC
        {"\xF0\x9D\x84\x9E clef", "", "treble clef"},   // U+1D11E
        {"\xF0\x90\x8D\x88", "", "hwair"},              // U+10348
        {"\xF0\x90\x8D\x88\xF0\x90\x8D\x88", "", "two hwairs"},
        {"Stra\xC3\x9F" "e", "", "street"},
        {"\xF0\x9F\x98\x80", "face", "grinning face in context"},
        {"\xEF\xBC\x81", "face", "fullwidth exclamation in context"},
        {"\xF0\x9F\x98\x81", "", ""},      // U+1F601, absent
        {"\xEF\xBC\x82", "", ""},           // U+FF02, absent
        {"\xEE\x80\x80", "face", ""},       // present only without the context
        {"\xF0\x90\x8D\x88\xEF\xBC\x81", "", ""}, // between the two hwair ids
    };
    // Built in the order of cases, so that line i of Python's output can be held against cases[i].
    std::vector<std::pair<std::string, std::string>> ids;
    for (const Case& c : cases)
        ids.emplace_back(c.msgid, c.context);
    for (bool hash : {true, false}) {
        std::string mo;
        os::Path path = compile("order.po", hash, mo);
        os::MOFile catalogue;
        catalogue.open(path);
        EXPECT_EQ(catalogue.hashTableSize() > 0, hash);
        for (const Case& c : cases) {
            EXPECT_EQ(utf8(catalogue.lookup(text(c.msgid), text(c.context), os::String(), 0)), c.expected)
                << c.msgid << " in " << c.context << (hash ? " (hash)" : " (sorted)");
        }
        // A counted message needs both ids for a match, and form 1 is the second of its
        // translations.
        os::String singular = text("\xF0\x9F\x98\x80 %d point"), plural = text("\xF0\x9F\x98\x80 %d points");
        EXPECT_EQ(utf8(catalogue.lookup(singular, os::String(), plural, 1)), "%d points smiled")
            << (hash ? "hash" : "sorted");

        // Only the comparison with Python is left out; the next round still runs.
        if (!onPath("python3"))
            continue;
        // Python's gettext reads the same file the same way; it answers an untranslated id
        // with the id itself.
        std::vector<std::string> judged = pythonLookups(mo, ids);
        // A script that failed prints too few lines, and stopping here keeps the loop from
        // indexing past the end of judged.
        ASSERT_EQ(judged.size(), ids.size()) << "python3 gettext failed on " << mo;
        for (size_t i = 0; i < ids.size(); ++i) {
            const Case& c = cases[i];
            EXPECT_EQ(judged[i], *c.expected ? c.expected : c.msgid) << c.msgid << " in " << c.context;
        }
    }
}

TEST_F(MOFileTest, PluralFormsWithoutRuleUseNotOne)
{
    requireMsgfmt();
    std::string mo;
    os::MOFile catalogue;
    catalogue.open(compile("de.po", true, mo));
    struct Case {
        int32_t n;
        uint32_t index;
    };
    // With no rule in the header, only a count of exactly 1 takes form 0; zero and negative counts
    // take form 1.
    for (Case c : {Case{0, 1}, Case{1, 0}, Case{2, 1}, Case{-1, 1}, Case{100, 1}})
        EXPECT_EQ(catalogue.pluralIndex(c.n), c.index) << c.n;
    os::String minute = text("%d minute"), minutes = text("%d minutes");
    // The last argument is a form index and not a count. The message has two forms, 0 and 1, so
    // index 2 finds nothing instead of falling back to the last form.
    EXPECT_EQ(utf8(catalogue.lookup(minute, os::String(), minutes, 0)), "%d Minute");
    EXPECT_EQ(utf8(catalogue.lookup(minute, os::String(), minutes, 1)), "%d Minuten");
    EXPECT_EQ(utf8(catalogue.lookup(minute, os::String(), minutes, 2)), "");
    // The plural id must match as well as the singular one; a known singular with another plural
    // is a different message.
    EXPECT_EQ(utf8(catalogue.lookup(minute, os::String(), text("%d mins"), 1)), "");
    EXPECT_EQ(utf8(catalogue.lookup(text("%d mile"), text("distance"), text("%d miles"), 1)), "%d Meilen");
    EXPECT_EQ(utf8(catalogue.lookup(text("%d mile"), os::String(), text("%d miles"), 1)), "");
}

// The translation for every count must be the one Python's gettext module picks from the
// same file.
TEST_F(MOFileTest, PluralRulesAgreeWithPythonGettext)
{
    requireMsgfmt();
    if (!onPath("python3"))
        GTEST_SKIP() << "python3 is not on PATH";
    struct Catalogue {
        const char* po;
        std::vector<Phrase> phrases;
    };
    // The Russian phrases hold the same day ids with and without a context, so an answer taken
    // from the wrong one can show up as a difference.
    const Catalogue catalogues[] = {
        {"ru.po",
         {{"%d file", "%d files", ""}, {"%d day", "%d days", "duration"}, {"%d street", "%d streets", ""},
          {"%d day", "%d days", ""}}},
        {"ar.po", {{"%d hour", "%d hours", ""}, {"%d kilometre", "%d kilometres", "speed"}}},
        {"de.po", {{"%d minute", "%d minutes", ""}, {"%d mile", "%d miles", "distance"}}},
    };
    for (const Catalogue& c : catalogues) {
        std::string hashedMo, plainMo;
        os::Path hashed = compile(c.po, true, hashedMo);
        os::Path plain = compile(c.po, false, plainMo);
        // One set of answers serves both files: they are compiled from the same fixture and differ
        // only in the hash table.
        std::vector<std::string> expected = pythonPlurals(hashedMo, c.phrases);
        ASSERT_EQ(expected.size(), 201 * c.phrases.size()) << "python3 gettext failed on " << hashedMo;
        for (const os::Path& path : {hashed, plain}) {
            os::MOFile catalogue;
            catalogue.open(path);
            for (size_t i = 0; i < c.phrases.size(); ++i) {
                const Phrase& p = c.phrases[i];
                for (int32_t n = 0; n <= 200; ++n) {
                    // The count becomes a form index first, by the rule in the file's header, and
                    // lookup then picks the translation with that index.
                    os::String form = catalogue.lookup(text(p.singular), text(p.context), text(p.plural),
                                                       catalogue.pluralIndex(n));
                    // Python answers an untranslated phrase with its singular id for 1 and its
                    // plural id otherwise, while lookup gives an empty string. The same fallback
                    // is applied here so that the two can be compared.
                    std::string got = form.isEmpty() ? (n == 1 ? p.singular : p.plural) : utf8(form);
                    EXPECT_EQ(got, expected[i * 201 + n]) << c.po << " " << p.singular << " n = " << n
                                                          << (path == hashed ? " (hash)" : " (sorted)");
                }
            }
        }
    }
}

TEST_F(MOFileTest, EmptyCatalogueAnswersNothing)
{
    os::MOFile catalogue;
    EXPECT_EQ(catalogue.lookup(u"Open", os::String(), os::String(), 0), os::String());
    EXPECT_EQ(catalogue.lookup(u"Open", u"menu", u"Opens", 1), os::String());
    // An open catalogue without a rule would give 1 for a count of 5; with nothing open the index
    // is 0.
    EXPECT_EQ(catalogue.pluralIndex(5), 0u);
    EXPECT_EQ(catalogue.readHeader(), os::String());
}

TEST_F(MOFileTest, WrittenCatalogueIsReadByBothSearches)
{
    MoWriter writer = smallCatalogue();
    os::MOFile sorted;
    sorted.open(write(writer.bytes()));
    EXPECT_EQ(sorted.lookup(u"Open", os::String(), os::String(), 0), os::String(u"Auf"));
    EXPECT_EQ(sorted.lookup(u"Close", os::String(), os::String(), 0), os::String(u"Zu"));
    // This id sorts between Close and Open, so the sorted search has to end between two entries.
    EXPECT_EQ(sorted.lookup(u"Opem", os::String(), os::String(), 0), os::String());
    // The header is stored under the empty id, so asking for that id without a context gives the
    // header text.
    EXPECT_EQ(sorted.lookup(u"", os::String(), os::String(), 0), os::String(u"Content-Type: text/plain; charset=UTF-8\n"));

    // A hash table with no empty slot: an absent message must still end the probing.
    writer.hashSlots = {1, 2, 3};
    os::MOFile full;
    full.open(write(writer.bytes()));
    EXPECT_EQ(full.hashTableSize(), 3u);
    // The slots follow the order of the entries and not their hashes, so the first slot probed may
    // well hold another id. The search has to compare the id and step on until it has found the
    // right one.
    EXPECT_EQ(full.lookup(u"Open", os::String(), os::String(), 0), os::String(u"Auf"));
    EXPECT_EQ(full.lookup(u"Close", os::String(), os::String(), 0), os::String(u"Zu"));
    EXPECT_EQ(full.lookup(u"Missing", os::String(), os::String(), 0), os::String());
    EXPECT_EQ(full.lookup(u"Open", u"menu", os::String(), 0), os::String());
}

TEST_F(MOFileTest, LongestStringIsAccepted)
{
    MoWriter writer = smallCatalogue();
    // One byte below the limit is the longest string that is read; a string of maxStringBytes
    // itself is refused, as the second half shows.
    writer.entries[2].translation = std::string(os::MOFile::maxStringBytes - 1, 'a');
    os::MOFile catalogue;
    catalogue.open(write(writer.bytes()));
    EXPECT_EQ(catalogue.lookup(u"Open", os::String(), os::String(), 0).length(), os::MOFile::maxStringBytes - 1);

    writer.entries[2].translation += 'a';
    catalogue.open(write(writer.bytes()));
    // A translation is read only when it is asked for, so the open above succeeds and the other
    // message is still answered afterwards.
    EXPECT_THROW(catalogue.lookup(u"Open", os::String(), os::String(), 0), os::MOFile::MOFileFormatException);
    EXPECT_EQ(catalogue.lookup(u"Close", os::String(), os::String(), 0), os::String(u"Zu"));
}

TEST_F(MOFileTest, MalformedFilesFailToOpen)
{
    using Patch = std::function<void(std::vector<uint8_t>&, const MoWriter&)>;
    struct Case {
        const char* name;
        // Gets the finished bytes to damage, and the writer for working out where its tables
        // start.
        Patch patch;
    };
    // The fixed offsets are header fields: 4 revision, 8 string count, 12 id table, 16 translation
    // table, 20 hash size, 24 hash offset. Some values are large enough to wrap: 0x20000000
    // entries of 8 bytes make 0x100000000, which is 0 in 32 bits and would pass a check done in
    // that width. A translation table 8 bytes before the end has room for one entry where three
    // are needed. The last four patches change entry 0, the header's translation.
    const Case cases[] = {
        {"empty file", [](std::vector<uint8_t>& b, const MoWriter&) { b.clear(); }},
        {"cut in the header", [](std::vector<uint8_t>& b, const MoWriter&) { b.resize(20); }},
        {"bad revision", [](std::vector<uint8_t>& b, const MoWriter&) { put32(b, 4, 1); }},
        {"major revision", [](std::vector<uint8_t>& b, const MoWriter&) { put32(b, 4, 0x10000); }},
        {"string count past the end", [](std::vector<uint8_t>& b, const MoWriter&) { put32(b, 8, 0x20000000); }},
        {"all-ones string count", [](std::vector<uint8_t>& b, const MoWriter&) { put32(b, 8, 0xFFFFFFFF); }},
        {"id table past the end", [](std::vector<uint8_t>& b, const MoWriter&) { put32(b, 12, 0xFFFFFFF0); }},
        {"translation table past the end",
         [](std::vector<uint8_t>& b, const MoWriter&) { put32(b, 16, uint32_t(b.size()) - 8); }},
        {"hash table of 1", [](std::vector<uint8_t>& b, const MoWriter&) { put32(b, 20, 1); }},
        {"hash table of 2", [](std::vector<uint8_t>& b, const MoWriter&) { put32(b, 20, 2); }},
        {"hash table past the end", [](std::vector<uint8_t>& b, const MoWriter&) { put32(b, 20, 0x40000000); }},
        {"hash offset past the end", [](std::vector<uint8_t>& b, const MoWriter&) {
             // The size is set first because the small catalogue has no hash table, and the offset
             // alone would then say nothing about a table.
             put32(b, 20, 3);
             put32(b, 24, 0xFFFFFFFF);
         }},
        {"header length all ones",
         [](std::vector<uint8_t>& b, const MoWriter& w) { put32(b, w.translationTable(), 0xFFFFFFFF); }},
        {"header length at the limit",
         [](std::vector<uint8_t>& b, const MoWriter& w) { put32(b, w.translationTable(), 5120); }},
        {"header offset past the end",
         [](std::vector<uint8_t>& b, const MoWriter& w) { put32(b, w.translationTable() + 4, 0xFFFFFFF0); }},
        {"header running past the end",
         [](std::vector<uint8_t>& b, const MoWriter& w) { put32(b, w.translationTable() + 4, uint32_t(b.size()) - 2); }},
    };
    for (const Case& c : cases) {
        MoWriter writer = smallCatalogue();
        std::vector<uint8_t> bytes = writer.bytes();
        c.patch(bytes, writer);
        os::MOFile catalogue;
        // The header's translation is read as part of opening, so damage to it shows here and not
        // at the first lookup.
        EXPECT_THROW(catalogue.open(write(bytes)), os::MOFile::MOFileFormatException) << c.name;
        // Nothing of the failed file answers.
        EXPECT_EQ(catalogue.stringCount(), 0u) << c.name;
        EXPECT_EQ(catalogue.lookup(u"Open", os::String(), os::String(), 0), os::String()) << c.name;
        // An open catalogue without a rule would answer 1 for 3, so 0 shows that the object is
        // back in its unopened state.
        EXPECT_EQ(catalogue.pluralIndex(3), 0u) << c.name;
    }
}

TEST_F(MOFileTest, BigEndianCatalogueIsAFormatError)
{
    MoWriter writer = smallCatalogue();
    // The content is a valid catalogue and only the byte order differs, so the refusal can come
    // from nothing else.
    writer.bigEndian = true;
    os::MOFile catalogue;
    // EXPECT_THROW would not give access to the exception, and its message is checked as well. The
    // failure inside the block is reached only when open returns normally.
    try {
        catalogue.open(write(writer.bytes()));
        ADD_FAILURE() << "no exception";
    } catch (const os::MOFile::MOFileFormatException& e) {
        EXPECT_EQ(e.message(), os::String(u"Format exception"));
    }
}

TEST_F(MOFileTest, FailedOpenDropsThePreviousCatalogue)
{
    os::MOFile catalogue;
    catalogue.open(write(smallCatalogue().bytes()));
    ASSERT_EQ(catalogue.lookup(u"Open", os::String(), os::String(), 0), os::String(u"Auf"));
    // A file that is not there is an IOException, while a file with bad content is a
    // MOFileFormatException. In both cases the catalogue opened before must no longer answer.
    EXPECT_THROW(catalogue.open(os::Path(u"\\no-such-catalogue.mo")), os::IOException);
    EXPECT_EQ(catalogue.lookup(u"Open", os::String(), os::String(), 0), os::String());
    std::vector<uint8_t> bad = smallCatalogue().bytes();
    put32(bad, 4, 7);
    // A good file is opened again, so that the second failure has a catalogue to drop.
    catalogue.open(write(smallCatalogue().bytes()));
    EXPECT_THROW(catalogue.open(write(bad)), os::MOFile::MOFileFormatException);
    EXPECT_EQ(catalogue.lookup(u"Open", os::String(), os::String(), 0), os::String());
}

TEST_F(MOFileTest, BadEntriesFailTheLookupOnly)
{
    using Patch = std::function<void(std::vector<uint8_t>&, const MoWriter&)>;
    struct Case {
        const char* name;
        bool hash;
        Patch patch;
    };
    // Table entries are 8 bytes, length then offset: idTable() + 8 and + 12 belong to Close,
    // translationTable() + 16 and + 20 to Open. Damage to the id of Close still fails the lookup
    // of Open, because the sorted search reads that id on its way.
    const Case cases[] = {
        {"id length all ones", false,
         [](std::vector<uint8_t>& b, const MoWriter& w) { put32(b, w.idTable() + 8, 0xFFFFFFFF); }},
        {"id offset past the end", false,
         [](std::vector<uint8_t>& b, const MoWriter& w) { put32(b, w.idTable() + 12, 0x7FFFFFFF); }},
        {"translation length all ones", false,
         [](std::vector<uint8_t>& b, const MoWriter& w) { put32(b, w.translationTable() + 16, 0xFFFFFFFF); }},
        {"translation past the end", false,
         [](std::vector<uint8_t>& b, const MoWriter& w) { put32(b, w.translationTable() + 20, uint32_t(b.size())); }},
        {"hash slot past the strings", true,
         [](std::vector<uint8_t>& b, const MoWriter& w) {
             // Slot value 4 means entry 3, but the entries end at 2. All three slots get it, so it
             // does not matter where the probing starts.
             for (uint32_t i = 0; i < 3; ++i)
                 put32(b, w.hashTable() + 4 * i, 4);
         }},
        {"id length all ones behind the hash", true,
         [](std::vector<uint8_t>& b, const MoWriter& w) {
             // The header's id keeps its length of 0, and the ids of Close and Open are both
             // damaged, so the search meets a bad one whichever slot it tries after the header.
             for (uint32_t i = 0; i < 3; ++i)
                 put32(b, w.idTable() + 8 * i, i == 0 ? 0 : 0xFFFFFFFF);
         }},
    };
    for (const Case& c : cases) {
        MoWriter writer = smallCatalogue();
        if (c.hash)
            writer.hashSlots = {1, 2, 3};
        std::vector<uint8_t> bytes = writer.bytes();
        c.patch(bytes, writer);
        os::MOFile catalogue;
        // Stands outside the try block, so an exception from open fails the test: this damage may
        // show only when the entry is read.
        catalogue.open(write(bytes));
        try {
            os::String found = catalogue.lookup(u"Open", os::String(), os::String(), 0);
            ADD_FAILURE() << c.name << ": no exception, found " << utf8(found);
        } catch (const os::MOFile::MOFileFormatException&) {
        }
    }
}

TEST_F(MOFileTest, MalformedUtf8StringReadsAsEmpty)
{
    MoWriter writer = smallCatalogue();
    // C3 begins a two-byte sequence, but the bracket after it is not a continuation byte.
    writer.entries[2].translation = "A\xC3(";
    os::MOFile catalogue;
    catalogue.open(write(writer.bytes()));
    // The string is given up as a whole, without an exception: the valid A in front is not
    // returned either.
    EXPECT_EQ(catalogue.lookup(u"Open", os::String(), os::String(), 0), os::String());
    EXPECT_EQ(catalogue.lookup(u"Close", os::String(), os::String(), 0), os::String(u"Zu"));
}

TEST_F(MOFileTest, PluralRuleFromTheHeader)
{
    // Brackets that are opened 5000 times and not closed. A parser that recursed once for each
    // without a limit could run out of stack, so this must end as a rule that does not parse.
    std::string deep(5000, '(');
    struct Case {
        const char* name;
        std::string header;
        std::vector<uint32_t> indexes; // for n = 0, 1, 2, 5, 11, 21
    };
    // There are two fallbacks. When a field is absent or nplurals is too long, the result is as
    // with no rule: 0 for a count of 1, otherwise 1. When both fields are there but do not parse,
    // or the rule divides by zero, the index is 0 for each count. In the Slavic rule 11 % 10 is 1
    // but 11 % 100 is 11, so it fails both tests and gives 2, while 21 gives 0.
    const Case cases[] = {
        {"no rule", contentType, {1, 0, 1, 1, 1, 1}},
        {"Slavic rule",
         "Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
         "(n%100<10 || n%100>=20) ? 1 : 2);\n",
         {2, 0, 1, 2, 2, 0}},
        {"single form", "Plural-Forms: nplurals=1; plural=0;\n", {0, 0, 0, 0, 0, 0}},
        {"rule at the end of the text", "Language: x\nPlural-Forms: nplurals=2; plural=n>1", {0, 0, 1, 1, 1, 1}},
        {"division by zero", "Plural-Forms: nplurals=2; plural=n/0;\n", {0, 0, 0, 0, 0, 0}},
        {"remainder by zero", "Plural-Forms: nplurals=2; plural=n%(n-n);\n", {0, 0, 0, 0, 0, 0}},
        {"rule that does not parse", "Plural-Forms: nplurals=2; plural=n >;\n", {0, 0, 0, 0, 0, 0}},
        {"nplurals that does not parse", "Plural-Forms: nplurals=2.0; plural=n!=1;\n", {0, 0, 0, 0, 0, 0}},
        {"deep parentheses", "Plural-Forms: nplurals=2; plural=" + deep + "n;\n", {0, 0, 0, 0, 0, 0}},
        {"one field only", "Plural-Forms: nplurals=2\n", {1, 0, 1, 1, 1, 1}},
        {"nplurals too long for its field", "Plural-Forms: nplurals=000000000002; plural=0;\n", {1, 0, 1, 1, 1, 1}},
    };
    const int32_t counts[] = {0, 1, 2, 5, 11, 21};
    for (const Case& c : cases) {
        os::MOFile catalogue;
        // The header text is stored as it stands, so the rule that lacks a semicolon and a newline
        // really ends at the end of the string. Opening succeeds even for the rules that do not
        // parse.
        catalogue.open(write(smallCatalogue(c.header).bytes()));
        std::vector<uint32_t> got;
        for (int32_t n : counts)
            got.push_back(catalogue.pluralIndex(n));
        EXPECT_EQ(got, c.indexes) << c.name;
    }
}

}
