// Skin packages made by Info-ZIP and by python3's zipfile, listed and read back; damaged
// directories list what comes before the damage and skip what cannot be handed out.

#include "os/TempDeviceRoot.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "os/io/InputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "os/io/WindowInputStream.h"
#include "os/text/TextConversion.h"
#include "skin/SkinArchive.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Binary mode keeps every byte, so an offset found in the returned string is also the offset in
// the file. A path that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces an existing file whole, which lets one test write the same name again for each case.
// The temporary stream closes at the end of the statement, so the bytes are on disk before a tool
// or the archive opens the file.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(os::InputStream* stream)
{
    os::OwnedPtr<os::InputStream> owned(stream);
    std::string bytes;
    if (!stream)
        return "<none>";
    bytes.resize(size_t(stream->size()));
    // The second resize cuts the string to what read() returned, so a short read shows up as a
    // shorter string and not as trailing zero bytes.
    bytes.resize(stream->read(bytes.data(), uint32_t(bytes.size())));
    return bytes;
}

// Keeps the order of the entries, so a comparison checks the listing order as well as the names.
std::vector<std::string> names(const os::Vector<SkinArchive::Entry>& entries)
{
    std::vector<std::string> out;
    for (const SkinArchive::Entry& entry : entries)
        out.push_back(utf8(entry.name));
    return out;
}

// Overwrites two bytes in place, low byte first as zip fields are stored: 9 becomes 09 00. The
// string must already reach at + 1, since nothing is grown.
void putU16(std::string& bytes, size_t at, uint16_t value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

// The same for four bytes: i = 0 writes the lowest eight bits at the given offset and i = 3 the
// highest at offset + 3.
void putU32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The offsets of every central directory header in the archive.
std::vector<size_t> directoryHeaders(const std::string& bytes)
{
    std::vector<size_t> found;
    // This looks for the signature alone and does not walk the directory, so it suits only
    // archives whose names and data do not hold these four bytes. The search goes on behind the
    // signature just found.
    for (size_t at = bytes.find("PK\1\2"); at != std::string::npos; at = bytes.find("PK\1\2", at + 4))
        found.push_back(at);
    return found;
}

// A source over bytes in memory that records the ranges opened on it.
class WatchedBytes : public os::StreamSource {
public:
    // The log belongs to the caller and must outlive the source and its clones, which write to it
    // through the plain pointer.
    explicit WatchedBytes(std::string bytes, std::vector<std::pair<uint64_t, uint32_t>>* opened)
        : m_bytes(std::move(bytes))
        , m_opened(opened)
    {
    }
    os::InputStream* openStream(uint64_t offset, uint32_t length) override
    {
        // The range is logged as it was asked for, before a length of 0 is turned into "up to the
        // end" below. A logged 0 therefore means an open-ended request.
        m_opened->push_back({offset, length});
        uint64_t size = m_bytes.size();
        return new os::WindowInputStream(new os::MemoryInputStream(m_bytes.data(), uint32_t(size)), offset,
                                         length ? length : size - offset);
    }
    // A clone gets its own copy of the bytes but shares the log, so ranges opened through a clone
    // are counted too.
    os::StreamSource* clone() const override { return new WatchedBytes(m_bytes, m_opened); }
    uint64_t size() override { return m_bytes.size(); }

private:
    std::string m_bytes;
    std::vector<std::pair<uint64_t, uint32_t>>* m_opened;
};

// GoogleTest builds a new fixture for each test, so each one has its own device root and may reuse
// file names freely.
class SkinArchiveTest : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running at all. It applies to the tests built on the
    // zip tool as well, which check for that tool themselves.
    void SetUp() override
    {
        if (!onPath("python3"))
            GTEST_SKIP() << "python3 is not installed";
    }

    // Runs the python3 lines with zipfile imported and the device root as working folder.
    void python(const std::string& lines)
    {
        std::string script = root.native("make.py");
        // The chdir lets the callers' lines use bare file names, which then land where open()
        // looks for them.
        writeFile(script, "import zipfile, os\nos.chdir(" + pyQuote(root.root()) + ")\n" + lines);
        // A fatal assertion leaves only this helper, not the test that called it. The message
        // carries the lines that failed.
        ASSERT_EQ(run("python3 " + quote(script)), 0) << lines;
    }
    // Adds the quotes and escapes nothing, so the text must hold no single quote or backslash.
    static std::string pyQuote(const std::string& text) { return "'" + text + "'"; }

    // The leading backslash makes the name a path from the device root: "good.skin" is opened as
    // "\good.skin", the file that the host tools wrote under root.native("good.skin").
    bool open(const char* name, SkinArchive& archive, os::Vector<SkinArchive::Entry>& entries)
    {
        os::String path;
        os::fromUtf8(path, (std::string("\\") + name).c_str());
        return archive.open(os::Path(path), entries);
    }
    std::vector<std::string> listed(const char* name)
    {
        SkinArchive archive;
        os::Vector<SkinArchive::Entry> entries;
        bool opened = open(name, archive, entries);
        // The result of open() must agree with the list: true with at least one entry, false with
        // none. Each test that goes through this helper checks that rule too.
        EXPECT_EQ(opened, entries.size() != 0) << name;
        return names(entries);
    }

    TempDeviceRoot root;
};

}

// Info-ZIP's stored package, the style text and a font in a folder, read back whole.
TEST_F(SkinArchiveTest, StoredPackageFromZipIsListedLowerCaseAndRead)
{
    if (!onPath("zip"))
        GTEST_SKIP() << "zip is not installed";
    std::string files = root.native("files");
    root.makeFolder(files + "/Day/Fonts");
    writeFile(files + "/Layout.INI", "[Layout]\nWidth=480\n");
    // The length is given because the data starts with a zero byte. Without it the string would
    // end there and be empty.
    writeFile(files + "/Day/Fonts/Font.TTF", std::string("\0\1\0\0font", 8));
    writeFile(files + "/empty.png", "");
    // With -0 everything is stored uncompressed, and -r adds the folders as entries of their own.
    // The order of the arguments sets the order of the entries, which the expected list below
    // relies on.
    ASSERT_EQ(run("cd " + quote(files) + " && zip -q -0 -X -r ../good.skin Layout.INI Day empty.png"), 0);

    SkinArchive archive;
    os::Vector<SkinArchive::Entry> entries;
    ASSERT_TRUE(open("good.skin", archive, entries));
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"layout.ini", "day/", "day/fonts/", "day/fonts/font.ttf", "empty.png"}));
    EXPECT_EQ(contents(archive.openEntry(entries[0])), "[Layout]\nWidth=480\n");
    // Index 3 is the font, since the two folder entries take 1 and 2.
    EXPECT_EQ(contents(archive.openEntry(entries[3])), std::string("\0\1\0\0font", 8));
    EXPECT_EQ(contents(archive.openEntry(entries[4])), "");
    EXPECT_TRUE(archive.hasEntries());
    // Listing again on the open archive must give the same entries, so the first listing may not
    // use anything up.
    os::Vector<SkinArchive::Entry> again;
    EXPECT_TRUE(archive.list(again));
    EXPECT_EQ(names(again), names(entries));
}

// zip -9 deflates what it can: such an entry would come out as its compressed bytes, so it
// is left out and the stored ones stay.
TEST_F(SkinArchiveTest, DeflatedEntryIsNotListed)
{
    if (!onPath("zip"))
        GTEST_SKIP() << "zip is not installed";
    std::string files = root.native("files");
    root.makeFolder(files);
    // A run of 4000 equal letters shrinks under deflate, so zip really compresses this entry and
    // does not fall back to storing it.
    writeFile(files + "/style.txt", std::string(4000, 'a'));
    writeFile(files + "/menu.png", "PNG");
    // The second zip call adds to the existing package, which gives one archive with both methods
    // in it.
    ASSERT_EQ(run("cd " + quote(files) + " && zip -q -9 -X ../mixed.skin style.txt && zip -q -0 -X ../mixed.skin menu.png"),
              0);
    EXPECT_EQ(listed("mixed.skin"), (std::vector<std::string>{"menu.png"}));
    ASSERT_EQ(run("cd " + quote(files) + " && zip -q -9 -X ../deflated.skin style.txt"), 0);
    // With its only entry left out the package counts as not opened, which listed() checks against
    // the empty list.
    EXPECT_EQ(listed("deflated.skin"), (std::vector<std::string>{}));
}

// The end record is found behind a comment of up to 255 bytes; with 256 nothing is listed.
TEST_F(SkinArchiveTest, CommentOfUpTo255BytesIsAllowed)
{
    // The comment is exactly n bytes long: 255 gives 127 times "PK" and one "x". The repeated "PK"
    // is the start of the end record's signature, so a search that compares fewer than all four
    // bytes would stop inside the comment.
    python("for n in (0, 1, 254, 255, 256, 1000):\n"
           "    with zipfile.ZipFile('c%d.skin' % n, 'w') as z:\n"
           "        z.writestr('a.png', b'A')\n"
           "        z.comment = b'PK' * (n // 2) + b'x' * (n % 2)\n");
    struct Case {
        const char* file;
        bool listed;
    };
    // The end record takes 22 bytes, so with 255 bytes of comment it starts 277 bytes before the
    // end of the file. That is the furthest distance accepted here.
    for (Case c : {Case{"c0.skin", true}, Case{"c1.skin", true}, Case{"c254.skin", true}, Case{"c255.skin", true},
                   Case{"c256.skin", false}, Case{"c1000.skin", false}}) {
        EXPECT_EQ(listed(c.file), c.listed ? std::vector<std::string>{"a.png"} : std::vector<std::string>{})
            << c.file;
    }
}

// Upper-case ASCII is folded; other bytes keep their value (0xC9 is not folded to 0xE9).
TEST_F(SkinArchiveTest, NameBytesAboveAsciiAreKeptAsTheyAre)
{
    python("with zipfile.ZipFile('n.skin', 'w') as z:\n"
           "    z.writestr('Day/CafX.PNG', b'cafe')\n"
           "    z.writestr('Day/CafY.png', b'CAFE')\n"
           "b = open('n.skin', 'rb').read().replace(b'CafX', b'Caf\\xe9').replace(b'CafY', b'Caf\\xc9')\n"
           "open('n.skin', 'wb').write(b)\n");
    SkinArchive archive;
    os::Vector<SkinArchive::Entry> entries;
    ASSERT_TRUE(open("n.skin", archive, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, os::String(u"day/caf\u00e9.png"));
    // Folding this letter as well would give both entries the same name. Byte 0xC9 becomes the
    // single character U+00C9.
    EXPECT_EQ(entries[1].name, os::String(u"day/caf\u00c9.png"));
    EXPECT_EQ(contents(archive.openEntry(entries[1])), "CAFE");
}

// The local header is read on the first opening only; the data offset stays in the entry.
TEST_F(SkinArchiveTest, SecondOpeningReadsNoLocalHeader)
{
    python("with zipfile.ZipFile('twice.skin', 'w') as z:\n"
           "    z.writestr('first.png', b'1')\n"
           "    z.writestr(zipfile.ZipInfo('second.png'), b'second')\n");
    // Declared before the archive and so destroyed after it, because the source handed to the
    // archive keeps a pointer to this log.
    std::vector<std::pair<uint64_t, uint32_t>> opened;
    SkinArchive archive;
    os::Vector<SkinArchive::Entry> entries;
    ASSERT_TRUE(archive.open(new WatchedBytes(readFile(root.native("twice.skin")), &opened),
                             os::Path(os::String(u"\\twice.skin")), entries));
    ASSERT_EQ(entries.size(), 2u);
    // This must be a reference to the listed entry: openEntry stores the data offset in it, and
    // the second opening depends on finding it there.
    SkinArchive::Entry& second = entries[1];
    // Counts the logged ranges that start at this entry's header and are exactly one fixed local
    // header long. Reads of the data start further on and do not match.
    auto localReads = [&] {
        int count = 0;
        for (auto& range : opened)
            count += range.first == second.headerOffset && range.second == SkinArchive::localHeaderSize;
        return count;
    };
    // Listing works from the directory alone and has not touched the local header yet.
    EXPECT_EQ(localReads(), 0);
    EXPECT_EQ(contents(archive.openEntry(second)), "second");
    EXPECT_EQ(localReads(), 1);
    // The data follows the 30 fixed bytes and the 10 bytes of "second.png"; this header has no
    // extra field.
    EXPECT_EQ(second.dataOffset, second.headerOffset + 30 + 10);
    EXPECT_EQ(contents(archive.openEntry(second)), "second");
    EXPECT_EQ(localReads(), 1);
}

// Damaged directories: what is listed, byte-exact cases patched into a zipfile archive of
// three stored entries.
TEST_F(SkinArchiveTest, DamagedDirectoriesListWhatCanBeHandedOut)
{
    python("with zipfile.ZipFile('three.skin', 'w') as z:\n"
           "    z.writestr('a.png', b'AAAA')\n"
           "    z.writestr('b.png', b'BBBB')\n"
           "    z.writestr('c.png', b'CCCC')\n");
    const std::string good = readFile(root.native("three.skin"));
    // Each entry takes 30 + 5 + 4 = 39 bytes in front of the directory, so the headers lie at 117,
    // 168 and 219, each 51 bytes long, and the end record at 270.
    const std::vector<size_t> headers = directoryHeaders(good);
    ASSERT_EQ(headers.size(), 3u);
    const size_t end = good.rfind("PK\5\6");
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> listed;
    };
    std::vector<Case> cases;
    // Every change works on a fresh copy of the good archive, so the damage of one case does not
    // carry over to the next.
    auto patched = [&](auto change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    // Leaving out the first byte of the end record keeps 21 bytes, one less than the smallest
    // possible archive.
    cases.push_back({"under 22 bytes", good.substr(end + 1), {}});
    // The record is whole and still claims three entries, but the directory offset it holds, 117,
    // lies outside these 22 bytes.
    cases.push_back({"end record alone", good.substr(end), {}});
    cases.push_back({"no entries", patched([&](std::string& b) { putU16(b, end + 10, 0); }), {}});
    // Offset 10 of the end record is the total entry count. The listing has to stop at the first
    // position without a header signature, not trust the 9.
    cases.push_back({"more entries claimed than held",
                     patched([&](std::string& b) { putU16(b, end + 10, 9); }),
                     {"a.png", "b.png", "c.png"}});
    cases.push_back({"directory offset past the end",
                     patched([&](std::string& b) { putU32(b, end + 16, uint32_t(b.size() + 100)); }),
                     {}});
    // The offset is inside the file, but the bytes there are the end record's signature and not a
    // header's.
    cases.push_back({"directory offset at the end record",
                     patched([&](std::string& b) { putU32(b, end + 16, uint32_t(end)); }),
                     {}});
    // A broken signature ends the listing, so c.png is lost although its own header is intact.
    cases.push_back({"second header broken",
                     patched([&](std::string& b) { b[headers[1] + 2] = 9; }),
                     {"a.png"}});
    cases.push_back({"first header broken", patched([&](std::string& b) { b[headers[0]] = 'X'; }), {}});
    // Offset 20 is the compressed size. Here only the entry is dropped: the header's name length
    // is still good, so the walk reaches c.png.
    cases.push_back({"stored size 0xFFFFFFFF",
                     patched([&](std::string& b) { putU32(b, headers[1] + 20, 0xFFFFFFFF); }),
                     {"a.png", "c.png"}});
    // Offset 42 holds the position of the local header. As above, a bad value costs this one entry
    // and not those after it.
    cases.push_back({"local header offset past the end",
                     patched([&](std::string& b) { putU32(b, headers[0] + 42, uint32_t(b.size() + 5)); }),
                     {"b.png", "c.png"}});
    // Offset 10 is the compression method, and 8 stands for deflate.
    cases.push_back({"compressed method",
                     patched([&](std::string& b) { putU16(b, headers[2] + 10, 8); }),
                     {"a.png", "b.png"}});
    // Offset 32 is the comment length. The last header would then end at 270 + 40 = 310, past the
    // start of the end record, so the entry is refused.
    cases.push_back({"last header's comment runs into the end record",
                     patched([&](std::string& b) { putU16(b, headers[2] + 32, 40); }),
                     {"a.png", "b.png"}});
    // Offset 28 is the name length. It decides where the next header is expected, so a wrong one
    // in the first header takes the later entries with it.
    cases.push_back({"name length beyond the file",
                     patched([&](std::string& b) { putU16(b, headers[0] + 28, 0xFFFF); }),
                     {}});
    for (const Case& c : cases) {
        writeFile(root.native("case.skin"), c.bytes);
        SkinArchive archive;
        os::Vector<SkinArchive::Entry> entries;
        bool opened = open("case.skin", archive, entries);
        EXPECT_EQ(names(entries), c.listed) << c.what;
        EXPECT_EQ(opened, !c.listed.empty()) << c.what;
        for (SkinArchive::Entry& entry : entries) {
            std::string data = contents(archive.openEntry(entry));
            // Whatever is listed must also open and give its own data: the entry "b.png" has to
            // read "BBBB".
            EXPECT_EQ(data, std::string(4, char(std::toupper(utf8(entry.name)[0])))) << c.what;
        }
    }
}

// Names longer than 260 bytes are skipped and the listing stays aligned on the headers after
// them; 260 bytes are still read.
TEST_F(SkinArchiveTest, OverlongNamesAreSkipped)
{
    // The names lie on both sides of the limit, and 65535 is the largest length the 16-bit field
    // can hold. Last.png comes behind the skipped ones, so it is found only if their full lengths
    // were stepped over.
    python("with zipfile.ZipFile('long.skin', 'w') as z:\n"
           "    z.writestr('a' * 260, b'260')\n"
           "    z.writestr('b' * 261, b'261')\n"
           "    z.writestr('c' * 65535, b'65535')\n"
           "    z.writestr('Last.png', b'last')\n");
    SkinArchive archive;
    os::Vector<SkinArchive::Entry> entries;
    ASSERT_TRUE(open("long.skin", archive, entries));
    EXPECT_EQ(names(entries), (std::vector<std::string>{std::string(260, 'a'), "last.png"}));
    EXPECT_EQ(contents(archive.openEntry(entries[0])), "260");
    EXPECT_EQ(contents(archive.openEntry(entries[1])), "last");
}

// A local header overwritten after listing gives no stream; the other entries still open.
TEST_F(SkinArchiveTest, DamagedLocalHeaderGivesNoStream)
{
    // Byte 0 is the first signature byte of a.png's local header, as the archive starts with that
    // entry. The directory is left as it was, which is why both names are still listed.
    python("with zipfile.ZipFile('local.skin', 'w') as z:\n"
           "    z.writestr('a.png', b'AAAA')\n"
           "    z.writestr('b.png', b'BBBB')\n"
           "b = bytearray(open('local.skin', 'rb').read())\n"
           "b[0] = 0\n"
           "open('local.skin', 'wb').write(bytes(b))\n");
    SkinArchive archive;
    os::Vector<SkinArchive::Entry> entries;
    ASSERT_TRUE(open("local.skin", archive, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(contents(archive.openEntry(entries[0])), "<none>");
    // The failed opening must not leave an offset behind in the entry.
    EXPECT_EQ(entries[0].dataOffset, SkinArchive::Entry::unknownOffset);
    EXPECT_EQ(contents(archive.openEntry(entries[1])), "BBBB");
}

// Listing by hand gives the entries one by one and ends where the directory ends.
TEST_F(SkinArchiveTest, ListingByHandMatchesTheDirectory)
{
    python("with zipfile.ZipFile('hand.skin', 'w') as z:\n"
           "    z.writestr('a.png', b'A')\n"
           "    z.writestr('b.png', b'B')\n");
    SkinArchive archive;
    os::Vector<SkinArchive::Entry> entries;
    ASSERT_TRUE(open("hand.skin", archive, entries));
    EXPECT_EQ(archive.beginListing(), 2u);
    SkinArchive::Entry entry;
    ASSERT_TRUE(archive.nextEntry(entry));
    EXPECT_EQ(entry.name, os::String(u"a.png"));
    archive.endListing();
    // b.png has not been handed out yet, but after endListing there is nothing more to get.
    EXPECT_FALSE(archive.nextEntry(entry));
    // Starting again goes back to the first entry, so two calls are needed to reach b.png.
    archive.beginListing();
    EXPECT_TRUE(archive.nextEntry(entry));
    EXPECT_TRUE(archive.nextEntry(entry));
    EXPECT_EQ(entry.name, os::String(u"b.png"));
    EXPECT_FALSE(archive.nextEntry(entry));
}
