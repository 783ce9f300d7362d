/*
 * Checks how os::ZipArchive walks, extracts and refuses archives. The input is either assembled in
 * memory, with chosen fields made wrong, or produced by the zip command or a Python script and
 * then perhaps altered byte by byte. A test writes the bytes into a work folder, opens them
 * through a device path, moves through the entries with hasEntry and next, and extracts into a
 * separate out folder. It then compares results, messages and listener events, and often the whole
 * tree found on disk. Tests that need the command line tools zip and unzip skip themselves when
 * these are not on the path.
 */
#include "os/formats/ZipArchive.h"

#include "os/sys/Event.h"
#include "os/core/Exception.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileSystem.h"
#include "os/text/TextConversion.h"
#include "os/formats/ZipProgressListener.h"

#include "TempDeviceRoot.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Zip fields are little-endian, so the low byte goes first: 0x0403 becomes 03 04. Higher bits are
// dropped silently, so a count of 65536 would be written as 0.
void put16(std::string& out, uint32_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8 & 0xFF));
}

// Low half first, which keeps the whole value little-endian: 0x04034B50 comes out as 50 4B 03 04,
// the bytes "PK\x03\x04".
void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// This is the CRC-32 the zip format uses. zlib takes 0 as the starting value, so empty data gives
// 0.
uint32_t crcOf(const std::string& data)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// The negative window size makes zlib leave out its own header and checksum, because a zip entry
// holds the bare deflate stream.
std::string rawDeflate(const std::string& data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for these settings, so one call with Z_FINISH can
    // complete the stream. With a smaller buffer deflate would return Z_OK and the expectation
    // below would fail.
    std::string out(deflateBound(&z, data.size()), '\0');
    // The cast is needed because next_in is not a pointer to const by default; deflate only reads
    // through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the worst-case buffer down to the bytes really produced; the entry's compressed size is
    // later taken from the length of this string.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Builds archives byte by byte, so that every field can be made wrong on purpose.
struct ZipBuilder {
    // The fields are independent of each other, so changing data after the entry was added leaves
    // uncompressedSize and crc describing the old contents. Several tests depend on that.
    struct Entry {
        std::string name;
        std::string data;  // as stored in the archive
        uint16_t method = 0;
        uint16_t flags = 0;
        // Goes into both the local header and the directory, so a wrong value here is wrong in
        // both places alike.
        uint32_t uncompressedSize = 0;
        uint32_t localOffsetShift = 0;  // added to the real local header offset
        uint32_t compressedShift = 0;   // added to the directory's compressed size
        uint32_t crc = 0;               // of the contents
    };

    // The reference points into the entries vector and may dangle once another entry is added.
    // Callers use it in the same statement or go through entries[i] later.
    Entry& stored(const std::string& name, const std::string& contents)
    {
        // The values follow the declaration order of Entry: name, data, method, flags,
        // uncompressed size, the two shifts, CRC. A field inserted in the middle would shift them.
        entries.push_back({name, contents, 0, 0, uint32_t(contents.size()), 0, 0, crcOf(contents)});
        return entries.back();
    }
    Entry& deflated(const std::string& name, const std::string& contents)
    {
        // Method 8 is deflate. Size and CRC are those of the contents before compression, as the
        // format demands.
        entries.push_back({name, rawDeflate(contents), 8, 0, uint32_t(contents.size()), 0, 0, crcOf(contents)});
        return entries.back();
    }

    // Lays out the archive as local headers each followed by its data, then the directory, then
    // the end record with the comment. The directory is collected in a second string during the
    // same loop, since it needs each local offset. Nothing in the builder changes, so build can be
    // called again after more spoiling.
    std::string build() const
    {
        std::string out;
        std::string directory;
        for (const Entry& e : entries) {
            // Has to be taken before the header is appended: the directory refers to the first
            // byte of the local header, not to the data.
            uint32_t offset = uint32_t(out.size());
            put32(out, 0x04034B50);
            put16(out, 20);
            put16(out, e.flags);
            put16(out, e.method);
            // Time and date, two 16-bit fields, written as one zero.
            put32(out, 0);
            put32(out, e.crc);
            // The local header keeps the true compressed size. Only the directory's copy below
            // gets compressedShift, so the two disagree in spoiled archives.
            put32(out, uint32_t(e.data.size()));
            put32(out, e.uncompressedSize);
            put16(out, uint32_t(e.name.size()));
            // No extra field, so the data starts right after the name, 30 bytes plus the name's
            // length into the local header.
            put16(out, 0);
            out += e.name + e.data;

            put32(directory, 0x02014B50);
            put16(directory, 20);
            put16(directory, 20);
            put16(directory, e.flags);
            put16(directory, e.method);
            put32(directory, 0);
            put32(directory, e.crc);
            put32(directory, uint32_t(e.data.size()) + e.compressedShift);
            put32(directory, e.uncompressedSize);
            put16(directory, uint32_t(e.name.size()));
            // From here: extra length, comment length, disk number and internal attributes, 16
            // bits each, then 32 bits of external attributes. Together with the other fields they
            // make the fixed 46 bytes before the name.
            put16(directory, 0);
            put16(directory, 0);
            put16(directory, 0);
            put16(directory, 0);
            put32(directory, 0);
            put32(directory, offset + e.localOffsetShift);
            directory += e.name;
        }
        // Read while out still ends where the directory will begin. The shift changes only the
        // written offset; the directory itself stays in its real place.
        uint32_t directoryOffset = uint32_t(out.size()) + directoryShift;
        out += directory;
        put32(out, 0x06054B50);
        put16(out, 0);
        put16(out, 0);
        // The format has one count for this disk and one for the whole archive. Both get the
        // shift, so they agree with each other and differ only from the entries present.
        put16(out, uint32_t(entries.size()) + countShift);
        put16(out, uint32_t(entries.size()) + countShift);
        put32(out, uint32_t(directory.size()));
        put32(out, directoryOffset);
        put16(out, uint32_t(comment.size()));
        out += comment;
        return out;
    }

    std::vector<Entry> entries;
    std::string comment;
    uint32_t directoryShift = 0;
    uint32_t countShift = 0;
};

// The step through uint8_t matters where char is signed: a byte of 0xFF would otherwise widen to
// 0xFFFFFFFF and spoil the upper bits. The caller must make sure that at + 1 is inside the string.
uint32_t get16(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}

uint32_t get32(const std::string& bytes, size_t at)
{
    return get16(bytes, at) | get16(bytes, at + 2) << 16;
}

// Overwrites in place, so the archive keeps its length and offsets computed earlier stay valid.
void set16(std::string& bytes, size_t at, uint32_t value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8 & 0xFF);
}

void set32(std::string& bytes, size_t at, uint32_t value)
{
    set16(bytes, at, value & 0xFFFF);
    set16(bytes, at + 2, value >> 16);
}

// The places of an archive's records, read the way unzip finds them.
struct ArchiveLayout {
    // Takes the last end record, reads the directory's offset from its byte 16 and steps from
    // header to header. It needs an intact archive, since positions are used unchecked; the tests
    // therefore build the layout first and damage a copy afterwards.
    explicit ArchiveLayout(const std::string& archive)
    {
        end = archive.rfind("PK\x05\x06");
        directory = get32(archive, end + 16);
        // A central header is 46 fixed bytes plus name, extra field and comment, whose lengths
        // stand at 28, 30 and 32. With an 8 byte name, a 24 byte extra field and no comment the
        // next header is 78 bytes on.
        for (size_t at = directory; at < end; at += 46 + get16(archive, at + 28) + get16(archive, at + 30) +
                                                     get16(archive, at + 32)) {
            headers.push_back(at);
            names.push_back(archive.substr(at + 46, get16(archive, at + 28)));
        }
    }
    // The central header of the entry of that name.
    size_t header(const std::string& name) const
    {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name)
                return headers[i];
        }
        // Marks the test as failed without stopping it, so a value must still be returned; 0 is
        // only a placeholder then.
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }

    size_t end;
    size_t directory;
    std::vector<size_t> headers;
    std::vector<std::string> names;
};

std::string messageOf(const os::Exception& e)
{
    return utf8(e.message());
}

// Every file and folder below a native folder, with the contents of the files.
std::map<std::string, std::string> treeOf(const std::string& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        // Keys are relative to the folder, so trees below different folders can be compared
        // directly.
        std::string relative = fs::relative(item.path(), folder).string();
        // The marker makes folders count in comparisons too, so an empty folder that was not
        // created shows up as a difference.
        tree[relative] = item.is_directory() ? "<folder>" : TempDeviceRoot::readFile(item.path().string());
    }
    return tree;
}

// Keeps the order of the calls as text. The advance calls are only summed, so a test does not
// depend on how many pieces the data was handled in.
class RecordingListener : public os::ZipProgressListener {
public:
    void begin(uint64_t total) override { events.push_back("begin " + std::to_string(total)); }
    void end() override { events.push_back("end"); }
    void cancelled() override { events.push_back("cancelled"); }
    void advance(uint64_t bytes) override { advanced += bytes; }

    std::vector<std::string> events;
    uint64_t advanced = 0;
};

// Holds a temporary root with two folders below its data folder: work for the archives and out for
// what is extracted. Keeping them apart lets a test compare the whole out tree without the archive
// appearing in it. Googletest makes a new fixture for each test, so nothing carries over between
// them.
class ZipArchiveTest : public ::testing::Test {
protected:
    ZipArchiveTest()
    {
        root.makeFolder(root.data("work"));
        root.makeFolder(root.data("out"));
    }

    std::string work(const std::string& name) const { return root.data("work/" + name); }
    // Names the same files as root.data, but as a device path with backslashes, which is what the
    // os classes take. The tests set up and inspect files through the native path and hand this
    // one to the code under test.
    os::Path device(const std::string& relative) const
    {
        return os::Path::join(os::FileSystem::dataFolder(), wide(relative.c_str()));
    }
    os::Path outFolder() const { return device("out"); }

    // A stream over a file of the work folder.
    std::unique_ptr<os::FileInputStream> openWork(const std::string& name)
    {
        // The archive is constructed on a reference to this stream, so callers keep the returned
        // pointer in a local declared before the archive; it is then destroyed after it.
        return std::make_unique<os::FileInputStream>(device("work\\" + name).text());
    }
    // Returns the bare name so that a call can be passed straight to openWork.
    std::string writeWork(const std::string& name, const std::string& contents)
    {
        root.writeFile(work(name), contents);
        return name;
    }

    // Walks the archive and extracts every entry below the out folder; the names and the
    // results, in order.
    std::vector<std::pair<std::string, bool>> extractAll(const std::string& archive)
    {
        // Pairs in a vector rather than a map, so order and repeated names are kept.
        std::vector<std::pair<std::string, bool>> results;
        auto stream = openWork(archive);
        os::ZipArchive zip(*stream);
        // A new archive already stands on its first entry. Calling next first would skip that one,
        // and hasEntry covers the archive with no entries.
        for (bool more = zip.hasEntry(); more; more = zip.next())
            results.push_back({utf8(zip.entryName()), zip.extractInto(outFolder(), nullptr, nullptr)});
        return results;
    }

    // A folder of sample files for the archivers.
    void makeSampleTree(const std::string& folder)
    {
        std::string binary;
        // The fixed seed makes the bytes the same on every run; the unsigned multiplication simply
        // wraps.
        uint32_t x = 12345;
        for (int i = 0; i < 300000; ++i) {
            x = x * 1103515245u + 12345u;
            // Every third byte is 'a', so the file shrinks somewhat but not to nothing. The others
            // take the top byte of x, because the low bits of such a generator repeat after short
            // periods.
            binary.push_back(char(i % 3 == 0 ? 'a' : x >> 24));
        }
        root.writeFile(folder + "/readme.txt", std::string(2000, 'r') + "\nthe end\n");
        root.writeFile(folder + "/data.bin", binary);
        root.writeFile(folder + "/empty.txt", "");
        root.writeFile(folder + "/sub/deeper/nested.txt", "nested\n");
        // The literal is split after \x9f because the following e is a hex digit and would be read
        // as part of the escape.
        root.writeFile(folder + "/Stra\xc3\x9f" "e/\xe5\x90\x8d\xe5\x89\x8d.txt", "utf-8 name\n");
        root.makeFolder(folder + "/empty folder");
    }

    TempDeviceRoot root;
};

}

TEST_F(ZipArchiveTest, InfoZipArchivesExtractAsUnzipDoes)
{
    if (!onPath("zip") || !onPath("unzip"))
        GTEST_SKIP() << "zip and unzip are needed";
    std::string source = work("tree");
    makeSampleTree(source);
    struct Case {
        const char* what;
        std::string options;
    };
    // The option -z makes zip read an archive comment from standard input, which is why that case
    // gets a printf piped into the command.
    const Case cases[] = {
        {"stored", "-0"},
        {"deflated", "-9"},
        {"fast deflate", "-1"},
        {"with a comment", "-z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // zip would update an existing archive instead of starting a new one, and unzip would ask
        // before overwriting files, so all leftovers of the previous case go first.
        fs::remove_all(work("a.zip"));
        fs::remove_all(work("reference"));
        fs::remove_all(root.data("out"));
        root.makeFolder(root.data("out"));
        std::string command = "cd " + quote(source) + " && ";
        if (c.options == "-z")
            command += "printf 'a comment\\nof two lines\\n' | ";
        // The archive lies beside the tree and not in it, so zip does not pack its own output. The
        // UTF-8 locale is there for the non-ASCII names of the sample tree.
        command += "LC_ALL=C.UTF-8 zip -q -r " + c.options + " " + quote(work("a.zip")) + " . >/dev/null";
        ASSERT_EQ(run(command), 0);
        ASSERT_EQ(run("unzip -q " + quote(work("a.zip")) + " -d " + quote(work("reference"))), 0);

        for (const auto& [name, extracted] : extractAll("a.zip"))
            EXPECT_TRUE(extracted) << name;
        auto expected = treeOf(work("reference"));
        auto actual = treeOf(root.data("out"));
        // The loop below only looks for expected names; this count is what catches additional
        // files.
        EXPECT_EQ(actual.size(), expected.size());
        for (const auto& [name, contents] : expected) {
            auto found = actual.find(name);
            // Must be fatal, as the next line dereferences the iterator.
            ASSERT_NE(found, actual.end()) << name;
            // Comparing inside EXPECT_TRUE keeps a failure readable: only the sizes are printed,
            // not 300000 bytes of binary data.
            EXPECT_TRUE(found->second == contents) << name << ": " << found->second.size() << " bytes, expected "
                                                   << contents.size();
        }
    }
}

TEST_F(ZipArchiveTest, UnsupportedEntriesAreRefusedWithoutAFile)
{
    if (!onPath("zip"))
        GTEST_SKIP() << "zip is needed";
    writeWork("plain.txt", std::string(5000, 'p'));
    struct Case {
        const char* what;
        std::string options;
        uint16_t method;
        bool encrypted;
    };
    // The numbers are zip method codes: 0 stored, 8 deflate, 12 bzip2. In the encrypted cases the
    // method alone would be supported, so the refusal has to come from the encryption.
    const Case cases[] = {
        {"bzip2", "-Z bzip2", 12, false},
        {"encrypted, stored", "-0 -P secret", 0, true},
        {"encrypted, deflated", "-P secret", 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(work("u.zip"));
        ASSERT_EQ(run("cd " + quote(work("")) + " && zip -q " + c.options + " u.zip plain.txt"), 0);
        auto stream = openWork("u.zip");
        os::ZipArchive zip(*stream);
        // An entry that cannot be extracted does not make the archive invalid: it opens, and the
        // entry can be inspected.
        ASSERT_TRUE(zip.hasEntry());
        EXPECT_EQ(zip.method(), c.method);
        EXPECT_EQ(zip.isEncrypted(), c.encrypted);
        EXPECT_FALSE(zip.isSupported());
        EXPECT_FALSE(zip.extract(device("out\\plain.txt"), nullptr, nullptr));
        EXPECT_FALSE(fs::exists(root.data("out/plain.txt")));
    }
}

TEST_F(ZipArchiveTest, WalkGivesEveryNameInOrder)
{
    ZipBuilder three;
    three.stored("first.txt", "1");
    three.deflated("folder/second.txt", "22");
    // A folder entry: the name ends in a slash and there is no data.
    three.stored("folder/", "");
    // A lone \xe9 followed by a dot is not valid UTF-8, so the name is expected to be read as
    // Latin-1 and give U+00E9.
    three.stored("caf\xe9.txt", "latin-1 name");
    // These bytes are valid UTF-8, and the name must be decoded that way although the flag is not
    // set.
    three.stored("na\xc3\xafve.txt", "utf-8 without the flag");
    // Bit 11 of the flags declares the name to be UTF-8. The assignment goes through the returned
    // reference before another entry is added.
    three.stored("flagged-\xc3\xa9.txt", "utf-8 flag").flags = 1u << 11;
    auto stream = openWork(writeWork("three.zip", three.build()));
    os::ZipArchive zip(*stream);
    EXPECT_EQ(zip.entryCount(), 6u);
    std::vector<std::u16string> names;
    std::vector<bool> empty;
    for (bool more = zip.hasEntry(); more; more = zip.next()) {
        names.emplace_back(zip.entryName().c_str(), zip.entryName().length());
        empty.push_back(zip.isEmptyEntry());
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"first.txt", u"folder/second.txt", u"folder/", u"caf\u00e9.txt",
                                                  u"na\u00efve.txt", u"flagged-\u00e9.txt"}));
    // Only the third entry, "folder/", counts as empty.
    EXPECT_EQ(empty, (std::vector<bool>{false, false, true, false, false, false}));
    // Past the last entry the archive stays at its end; asking again neither restarts the walk nor
    // throws.
    EXPECT_FALSE(zip.hasEntry());
    EXPECT_FALSE(zip.next());

    // Without entries the file consists of the 22 byte end record and the comment. That is a valid
    // archive, so opening it must not throw.
    ZipBuilder none;
    none.comment = "nothing inside";
    auto emptyStream = openWork(writeWork("none.zip", none.build()));
    os::ZipArchive emptyZip(*emptyStream);
    EXPECT_FALSE(emptyZip.hasEntry());
    EXPECT_FALSE(emptyZip.next());
    // With no current entry, extract reports false instead of raising an exception.
    EXPECT_FALSE(emptyZip.extract(device("out\\x"), nullptr, nullptr));
}

TEST_F(ZipArchiveTest, EntryNamesStayInsideTheFolder)
{
    struct Case {
        const char* name;
        const char16_t* target;  // relative to the folder; null: refused
    };
    // The rules the table pins down: slashes turn into backslashes, and one trailing slash is
    // dropped. A part that is exactly "." or ".." is refused even where the result would stay
    // inside, as in "a/..", while "..a" and "b.." are ordinary names. Also refused are absolute
    // paths, drive prefixes, empty parts, control characters and the listed names with
    // backslashes.
    const Case cases[] = {
        {"a.txt", u"a.txt"},
        {"sub/dir/a.txt", u"sub\\dir\\a.txt"},
        {"sub/", u"sub"},
        {"..a/b..", u"..a\\b.."},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a/..", nullptr},
        {"./a", nullptr},
        {"..", nullptr},
        {"/etc/passwd", nullptr},
        {"//server/share", nullptr},
        {"C:/windows/x", nullptr},
        {"C:x", nullptr},
        {"..\\x", nullptr},
        {"a\\..\\..\\x", nullptr},
        {"\\abs", nullptr},
        {"a//b", nullptr},
        {"a\x01" "b", nullptr},
        {"", nullptr},
        {"/", nullptr},
    };
    os::Path folder = outFolder();
    for (const Case& c : cases) {
        os::Path target;
        os::String name;
        os::fromUtf8(name, c.name);
        bool accepted = os::ZipArchive::targetInFolder(folder, name, target);
        EXPECT_EQ(accepted, c.target != nullptr) << c.name;
        // Both conditions are needed: if a name meant to be refused were accepted, c.target would
        // be null and could not be made into a string.
        if (accepted && c.target) {
            EXPECT_EQ(target, os::Path(folder, os::String(c.target))) << c.name;
        }
    }
}

TEST_F(ZipArchiveTest, ArchiveWithEscapingNamesWritesNothingOutside)
{
    // Python writes the entries here because its zipfile module lets the script choose each stored
    // name freely, including ones that lead upwards.
    const char* script =
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1],\"w\")\n"
        "for n in [\"../x\",\"../../y\",\"a/../../z\",\"/abs\",\"C:/drive\",\"..\\\\w\",\"inside/ok.txt\"]:\n"
        " i=zipfile.ZipInfo(n)\n"
        " z.writestr(i,\"payload \"+n)\n"
        "z.close()\n";
    ASSERT_EQ(run("python3 -c " + quote(script) + " " + quote(work("evil.zip"))), 0);
    // Taken after the archive was written, so evil.zip is already part of the picture and is not
    // counted as new.
    auto before = treeOf(root.root());

    auto results = extractAll("evil.zip");
    // All seven entries must be reported: a refused name gives false and the walk carries on to
    // the next.
    ASSERT_EQ(results.size(), 7u);
    for (const auto& [name, extracted] : results)
        EXPECT_EQ(extracted, name == "inside/ok.txt") << name;

    auto after = treeOf(root.root());
    for (const auto& [name, contents] : after) {
        if (before.count(name))
            continue;
        // The out folder itself existed before, so whatever is new must have it as a parent.
        EXPECT_TRUE(name.find("/out/") != std::string::npos) << "written outside: " << name;
    }
    EXPECT_EQ(treeOf(root.data("out")),
              (std::map<std::string, std::string>{{"inside", "<folder>"}, {"inside/ok.txt", "payload inside/ok.txt"}}));
}

TEST_F(ZipArchiveTest, BadArchivesRaiseTheirMessages)
{
    ZipBuilder good;
    good.stored("a.txt", "aaa");
    good.stored("b.txt", "bbb");
    std::string archive = good.build();
    // The first central header, that is the start of the directory; find returns the earliest
    // match.
    size_t directory = archive.find("PK\x01\x02");

    ZipBuilder moreThanThere = good;
    // The end record then says 3 entries while the directory holds 2.
    moreThanThere.countShift = 1;
    ZipBuilder directoryPastEnd = good;
    directoryPastEnd.directoryShift = 100000;
    ZipBuilder directoryOffByOne = good;
    directoryOffByOne.directoryShift = 1;
    // Spoils a copy, so each case starts again from the intact archive.
    auto spoiled = [&](const std::function<void(ZipBuilder&)>& spoil) {
        ZipBuilder builder = good;
        spoil(builder);
        return builder.build();
    };
    std::string big(200000, 'z');
    ZipBuilder withBig;
    withBig.stored("stored.txt", "stored contents");
    withBig.deflated("big.txt", big);
    ZipBuilder storedPastEnd;
    // The directory now claims 1200000 bytes of data where 200000 exist.
    storedPastEnd.stored("spoiled", big).compressedShift = 1000000;
    // Raised by the same amount, so the two sizes of the stored entry still agree and the overrun
    // is the only thing wrong.
    storedPastEnd.entries[0].uncompressedSize += 1000000;
    storedPastEnd.deflated("good", big);
    ZipBuilder nameRunsOut = good;
    nameRunsOut.entries[1].name = std::string(40, 'n');
    std::string cutName = nameRunsOut.build();
    // The second name's length still says 40 but the end record follows after 5 bytes.
    size_t second = cutName.rfind("PK\x01\x02");
    // Keeps the fixed 46 bytes and 5 of the 40 name bytes. The directory shrinks from 137 to 102
    // bytes, while the end record still gives 137.
    cutName = cutName.substr(0, second + 46 + 5) + cutName.substr(cutName.find("PK\x05\x06"));

    struct Case {
        const char* what;
        std::string contents;
        const char* message;  // where the walk stops
    };
    const Case cases[] = {
        {"21 bytes", std::string(21, 'x'), "Not a valid zip archive"},
        {"no end record", std::string(70000, 'x'), "Not a valid zip archive"},
        {"end record at the start of the searched tail", archive + std::string(65536, ' '), "<none>"},
        {"end record beyond the searched tail", archive + std::string(65537, ' '), "Not a valid zip archive"},
        {"directory offset past the end", directoryPastEnd.build(), "Zip file is corrupted"},
        {"directory offset off by one", directoryOffByOne.build(), "Zip file is corrupted"},
        {"more entries counted than present", moreThanThere.build(), "Zip file is corrupted"},
        {"directory cut in a header", archive.substr(0, directory + 20) + archive.substr(archive.find("PK\x05\x06")),
         "Zip file is corrupted"},
        {"name runs past the directory", cutName, "Zip file is corrupted"},
        {"local header past the end", spoiled([](ZipBuilder& b) { b.entries[0].localOffsetShift = 1000000; }),
         "Zip file is corrupted"},
        {"local header misplaced", spoiled([](ZipBuilder& b) { b.entries[0].localOffsetShift = 3; }),
         "Zip file is corrupted"},
        {"local header of the last entry misplaced", spoiled([](ZipBuilder& b) { b.entries[1].localOffsetShift = 1; }),
         "Zip file is corrupted"},
        {"deflate data said to run past the end of the archive",
         [&] {
             // Works on a copy because withBig is captured by reference; the lambda is called on
             // the spot to give the table its string.
             ZipBuilder b = withBig;
             b.entries[1].compressedShift = 1000000;
             return b.build();
         }(),
         "Zip file is corrupted"},
        {"data of the last entry runs into the directory by one byte",
         spoiled([](ZipBuilder& b) { b.entries[1].compressedShift = 1; }), "Zip file is corrupted"},
        {"stored data runs past the end of the archive", storedPastEnd.build(), "Zip file is corrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = openWork(writeWork("bad.zip", c.contents));
        // Stays as it is when nothing is thrown, which lets the one valid case share the
        // comparison with the failing ones.
        std::string message = "<none>";
        try {
            os::ZipArchive zip(*stream);
            // Nothing is extracted: the damage has to be noticed by opening and walking alone.
            // Whether the constructor or next throws is left open.
            while (zip.next()) {
            }
        } catch (const os::IOException& e) {
            message = messageOf(e);
        }
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(ZipArchiveTest, BadLocalHeadersAndDataAreRefused)
{
    std::string big(200000, 'z');
    struct Case {
        const char* what;
        std::function<void(ZipBuilder&)> spoil;
        const char* message;  // null: extract returns false
    };
    // The archive's structure stays consistent in these cases, since build writes the true length
    // of the changed data. So it opens, and extract has to find the fault. In "stored sizes
    // differ" the entry has 15 bytes but declares 14. Flipping 0x20 in byte 3 turns the r of
    // "stored" into R, which only the CRC can reveal. Data of 0xFF bytes starts with a block type
    // deflate does not define.
    const Case cases[] = {
        {"stored sizes differ", [](ZipBuilder& b) { b.entries[0].uncompressedSize -= 1; }, nullptr},
        {"deflate inflates beyond its declared size", [](ZipBuilder& b) { b.entries[1].uncompressedSize = 1000; },
         nullptr},
        {"deflate stops short of its declared size", [](ZipBuilder& b) { b.entries[1].uncompressedSize += 1; },
         nullptr},
        {"deflate stream cut", [](ZipBuilder& b) { b.entries[1].data.resize(b.entries[1].data.size() / 2); },
         nullptr},
        {"deflate data damaged", [](ZipBuilder& b) { b.entries[1].data.assign(64, '\xff'); }, nullptr},
        {"stored data damaged", [](ZipBuilder& b) { b.entries[0].data[3] ^= 0x20; }, nullptr},
        {"deflate data inflates to other bytes", [](ZipBuilder& b) { b.entries[1].crc ^= 1; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipBuilder builder;
        builder.stored("stored.txt", "stored contents");
        builder.deflated("big.txt", big);
        c.spoil(builder);
        auto stream = openWork(writeWork("bad.zip", builder.build()));
        os::ZipArchive zip(*stream);
        // The wording of the case decides which entry is extracted: descriptions that begin with
        // "deflate" mean the second one. A new case for big.txt has to begin the same way, or the
        // intact first entry would be extracted instead.
        bool spoiledSecond = c.message == nullptr && std::string(c.what).find("deflate") == 0;
        if (spoiledSecond) {
            ASSERT_TRUE(zip.next());
        }
        os::Path target = device("out\\result");
        if (c.message) {
            try {
                zip.extract(target, nullptr, nullptr);
                ADD_FAILURE() << "no exception";
            } catch (const os::IOException& e) {
                EXPECT_EQ(messageOf(e), c.message);
            }
        } else {
            EXPECT_FALSE(zip.extract(target, nullptr, nullptr));
        }
        // A refusal must not leave a partly written file behind.
        EXPECT_FALSE(fs::exists(root.data("out/result")));
    }
}

TEST_F(ZipArchiveTest, FailedExtractionLeavesAnExistingFileAsItWas)
{
    std::string contents(50000, 'n');
    for (size_t i = 0; i < contents.size(); i += 3)
        contents[i] = char('a' + i % 26);
    const std::string old = "the old file\r\n\x01\x02";
    struct Case {
        const char* what;
        std::function<void(ZipBuilder::Entry&)> spoil;
    };
    // In each case only the declared values or the data of the first entry are wrong. Output may
    // already have been produced when the fault shows, and for the wrong CRC all of it has been.
    const Case cases[] = {
        {"deflate data damaged", [](ZipBuilder::Entry& e) { e.data.replace(e.data.size() / 2, 64, 64, '\xff'); }},
        {"deflate stream cut", [](ZipBuilder::Entry& e) { e.data.resize(e.data.size() / 2); }},
        {"deflate inflates beyond its declared size", [](ZipBuilder::Entry& e) { e.uncompressedSize -= 10; }},
        {"deflate stops short of its declared size", [](ZipBuilder::Entry& e) { e.uncompressedSize += 1; }},
        {"declared CRC differs", [](ZipBuilder::Entry& e) { e.crc = ~e.crc; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipBuilder builder;
        // The reference from deflated is used up within this statement, before the next line adds
        // an entry and may move the first.
        c.spoil(builder.deflated("spoiled", contents));
        builder.deflated("good", contents);
        auto stream = openWork(writeWork("spoiled.zip", builder.build()));
        os::ZipArchive zip(*stream);
        // Written anew each time, as the previous case ended by replacing it with the good
        // contents.
        root.writeFile(root.data("out/keep.bin"), old);

        EXPECT_FALSE(zip.extract(device("out\\keep.bin"), nullptr, nullptr));
        // Comparing the whole folder also shows that no scratch file stays beside the old one.
        EXPECT_EQ(treeOf(root.data("out")), (std::map<std::string, std::string>{{"keep.bin", old}}));

        // A whole entry still replaces the file.
        ASSERT_TRUE(zip.next());
        EXPECT_TRUE(zip.extract(device("out\\keep.bin"), nullptr, nullptr));
        // After success too, the target is the only file left.
        EXPECT_EQ(treeOf(root.data("out")), (std::map<std::string, std::string>{{"keep.bin", contents}}));
    }
}

TEST_F(ZipArchiveTest, ExtractionThatThrowsLeavesAnExistingFileAsItWas)
{
    ZipBuilder builder;
    builder.deflated("x", "new contents");
    auto stream = openWork(writeWork("x.zip", builder.build()));
    os::ZipArchive zip(*stream);
    root.writeFile(root.data("out/keep.bin"), "old");
    // The scratch name is taken by a folder: the file cannot be opened.
    root.makeFolder(root.data("out/keep.bin.tmp"));
    // Unlike bad data, which gives false, a file that cannot be opened raises an exception. The
    // test depends on the scratch name being the target plus ".tmp".
    EXPECT_THROW(zip.extract(device("out\\keep.bin"), nullptr, nullptr), os::IOException);
    // The folder in the way must survive as well: cleaning up may not remove something the
    // extraction did not create.
    EXPECT_EQ(treeOf(root.data("out")),
              (std::map<std::string, std::string>{{"keep.bin", "old"}, {"keep.bin.tmp", "<folder>"}}));
}

TEST_F(ZipArchiveTest, DeflateBombIsStoppedAtItsDeclaredSize)
{
    // 32 MiB of zeros deflate to some 32 KiB.
    std::string zeros(32u << 20, '\0');
    ZipBuilder bomb;
    // Declares 4096 bytes for a stream that inflates to 33554432. The compressed data and its size
    // are genuine, so the archive itself opens normally.
    bomb.deflated("bomb.bin", zeros).uncompressedSize = 4096;
    // clear alone keeps the 32 MiB allocated; shrink_to_fit asks for the memory back. The builder
    // holds only the compressed copy.
    zeros.clear();
    zeros.shrink_to_fit();
    uint64_t compressed = bomb.entries[0].data.size();
    auto stream = openWork(writeWork("bomb.zip", bomb.build()));
    os::ZipArchive zip(*stream);
    RecordingListener listener;
    EXPECT_FALSE(zip.extract(device("out\\bomb.bin"), nullptr, &listener));
    EXPECT_FALSE(fs::exists(root.data("out/bomb.bin")));
    // Stopped at the first piece past the limit, not after inflating everything.
    EXPECT_EQ(listener.events, std::vector<std::string>{"begin " + std::to_string(compressed)});
    // Part of the input was never reported as used. The events above hold neither "end" nor
    // "cancelled", so a failed extraction is announced by the return value alone.
    EXPECT_LT(listener.advanced, compressed);
}

TEST_F(ZipArchiveTest, LongNamesAndLongCommentsAreHandled)
{
    ZipBuilder builder;
    // 65535 is the largest length a 16-bit field can express; the same goes for the comment below.
    builder.stored(std::string(65535, 'n'), "long name");
    builder.stored("short.txt", "short");
    // Puts the end record 65557 bytes before the end of the file, the farthest a comment of legal
    // length can push it.
    builder.comment = std::string(65535, 'c');
    auto stream = openWork(writeWork("long.zip", builder.build()));
    os::ZipArchive zip(*stream);
    ASSERT_TRUE(zip.hasEntry());
    EXPECT_EQ(zip.entryName().length(), 65535u);
    // No file system takes a name that long: the file stream's error reaches the caller.
    EXPECT_THROW(zip.extractInto(outFolder(), nullptr, nullptr), os::IOException);
    // The exception has not disturbed the position in the directory: the next entry can still be
    // reached and extracted.
    ASSERT_TRUE(zip.next());
    EXPECT_EQ(utf8(zip.entryName()), "short.txt");
    EXPECT_TRUE(zip.extractInto(outFolder(), nullptr, nullptr));
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("out/short.txt")), "short");
    // Only short.txt is there, so the failed long name left nothing behind.
    EXPECT_EQ(treeOf(root.data("out")).size(), 1u);
}

TEST_F(ZipArchiveTest, WalkGoesOnAfterAFailedExtraction)
{
    ZipBuilder builder;
    // Claims bzip2 over plain bytes. The method is enough for a refusal; the data is not expected
    // to be looked at.
    builder.stored("odd.bin", "xxxx").method = 12;
    builder.deflated("good.txt", "good contents, deflated");
    auto stream = openWork(writeWork("mixed.zip", builder.build()));
    os::ZipArchive zip(*stream);
    EXPECT_FALSE(zip.extract(device("out\\odd.bin"), nullptr, nullptr));
    ASSERT_TRUE(zip.next());
    EXPECT_EQ(utf8(zip.entryName()), "good.txt");
    EXPECT_TRUE(zip.extract(device("out\\good.txt"), nullptr, nullptr));
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("out/good.txt")), "good contents, deflated");
}

TEST_F(ZipArchiveTest, ProgressAndCancellation)
{
    std::string contents(100000, 'q');
    for (size_t i = 0; i < contents.size(); i += 7)
        contents[i] = char(i);
    ZipBuilder builder;
    builder.deflated("q.bin", contents);
    // Progress is counted in compressed bytes, so the total passed to begin is this size and not
    // the 100000 bytes of the contents.
    uint32_t compressed = uint32_t(builder.entries[0].data.size());
    auto stream = openWork(writeWork("q.zip", builder.build()));
    os::ZipArchive zip(*stream);

    RecordingListener listener;
    os::Event cancel(true, false);
    // The event is passed but not yet set, so it must not affect the result.
    EXPECT_TRUE(zip.extract(device("out\\q.bin"), &cancel, &listener));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"begin " + std::to_string(compressed), "end"}));
    EXPECT_EQ(listener.advanced, compressed);
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("out/q.bin")), contents);

    RecordingListener stopped;
    cancel.set();
    // The same entry is extracted a second time: extract does not move the walk on, only next
    // does.
    EXPECT_FALSE(zip.extract(device("out\\q2.bin"), &cancel, &stopped));
    // An event that is set beforehand stops the extraction ahead of begin, so "cancelled" is the
    // only call.
    EXPECT_EQ(stopped.events, (std::vector<std::string>{"cancelled"}));
    EXPECT_FALSE(fs::exists(root.data("out/q2.bin")));
}

TEST_F(ZipArchiveTest, EntriesAroundThePieceSizesComeOutWhole)
{
    // Sizes around the pieces the data is read in and inflated to, stored and deflated;
    // half of every byte pair is random, so the deflated data is long too.
    const uint32_t sizes[] = {0, 1, 131071, 131072, 131073, 262143, 262144, 262145, 700001};
    // Not reset between sizes, so the random halves differ from file to file.
    uint32_t x = 7;
    ZipBuilder builder;
    std::map<std::string, std::string> expected;
    for (uint32_t size : sizes) {
        std::string contents(size, '\0');
        for (uint32_t i = 0; i < size; ++i) {
            x = x * 1103515245u + 12345u;
            contents[i] = char(i % 2 ? x >> 24 : i % 251);
        }
        // The same contents go in twice, stored as "s131072.bin" and deflated as "d131072.bin",
        // for example. Nine sizes thus make 18 entries.
        for (bool deflate : {false, true}) {
            const std::string name = (deflate ? "d" : "s") + std::to_string(size) + ".bin";
            if (deflate)
                builder.deflated(name, contents);
            else
                builder.stored(name, contents);
            expected[name] = contents;
        }
    }
    auto stream = openWork(writeWork("sizes.zip", builder.build()));
    os::ZipArchive zip(*stream);
    size_t index = 0;
    // The index follows the walk in step, which works because entries come in directory order, and
    // that is the order of builder.entries.
    for (bool more = zip.hasEntry(); more; more = zip.next(), ++index) {
        const std::string name = utf8(zip.entryName());
        SCOPED_TRACE(name);
        RecordingListener listener;
        ASSERT_TRUE(zip.extract(device("out\\" + name), nullptr, &listener));
        // The size 0 is covered as well: stored it announces "begin 0", while deflated it still
        // takes 2 bytes, because even an empty deflate stream has an end marker.
        const uint64_t compressed = builder.entries[index].data.size();
        EXPECT_EQ(listener.events, (std::vector<std::string>{"begin " + std::to_string(compressed), "end"}));
        EXPECT_EQ(listener.advanced, compressed);
        EXPECT_TRUE(TempDeviceRoot::readFile(root.data("out/" + name)) == expected[name]);
    }
    // Catches a walk that ends early, which the checks inside the loop could not notice.
    EXPECT_EQ(index, expected.size());
}

// Runs on an archive written by Info-ZIP instead of the builder. SetUp packs three files, keeps
// the archive's bytes in memory and removes the originals. Each test then damages a copy of those
// bytes and extracts it, so one archive serves all the cases of a test.
class InfoZipDamageTest : public ZipArchiveTest {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so the bodies can rely on the
        // archive being there.
        if (!onPath("zip"))
            GTEST_SKIP() << "zip is needed";
        std::string random;
        // Top bytes of a generator with a fixed seed: the data is the same on each run and close
        // to incompressible.
        uint32_t x = 99;
        for (int i = 0; i < 30000; ++i) {
            x = x * 1103515245u + 12345u;
            random.push_back(char(x >> 24));
        }
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "line " + std::to_string(i) + "\n";
        contents = {{"text.txt", text}, {"random.bin", random}, {"last.txt", text.substr(0, 5000)}};
        for (const auto& [name, bytes] : contents)
            writeWork(name, bytes);
        // Info-ZIP deflates the text and stores the random bytes, which do not shrink.
        ASSERT_EQ(run("cd " + quote(work("")) + " && zip -q a.zip text.txt random.bin last.txt"), 0);
        archive = TempDeviceRoot::readFile(work("a.zip"));
        for (const auto& [name, bytes] : contents)
            fs::remove(work(name));
    }

    // Opens the archive and extracts every entry into the out folder, as an installer
    // does; the message that stopped it, or "<none>".
    std::string extractEverything(const std::string& bytes, std::map<std::string, bool>& results)
    {
        writeWork("damaged.zip", bytes);
        try {
            auto stream = openWork("damaged.zip");
            os::ZipArchive zip(*stream);
            for (bool more = zip.hasEntry(); more; more = zip.next())
                results[utf8(zip.entryName())] = zip.extractInto(outFolder(), nullptr, nullptr);
        } catch (const os::IOException& e) {
            // What was extracted before the exception stays in results, so the caller can see how
            // far it got.
            return messageOf(e);
        }
        return "<none>";
    }

    std::map<std::string, std::string> contents;
    std::string archive;
};

TEST_F(InfoZipDamageTest, DamagedDataFailsItsCrc)
{
    ArchiveLayout layout(archive);
    // The directory lists the files in the order of the zip command line, and the cases are
    // written with that in mind.
    ASSERT_EQ(layout.names, (std::vector<std::string>{"text.txt", "random.bin", "last.txt"}));
    // Byte 10 of a central header holds the method. The damage below relies on random.bin being
    // stored and text.txt being deflated, so both are checked first.
    ASSERT_EQ(get16(archive, layout.header("random.bin") + 10), 0u);
    ASSERT_EQ(get16(archive, layout.header("text.txt") + 10), 8u);
    // Stored data appears in the archive unchanged, so its first 64 bytes are enough to locate it.
    const size_t stored = archive.find(contents["random.bin"].substr(0, 64));
    ASSERT_NE(stored, std::string::npos);
    // Byte 42 of the central header holds the offset of the local header.
    const size_t textLocal = get32(archive, layout.header("text.txt") + 42);
    // Data follows 30 fixed bytes, the name and the extra field. The lengths come from the local
    // header because its extra field may differ in length from the directory's.
    const size_t textData = textLocal + 30 + get16(archive, textLocal + 26) + get16(archive, textLocal + 28);

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* entry;  // the one that must fail
    };
    // The file has 30000 bytes, so offset 29999 is its last. Byte 18 of the local header is the
    // compressed size, and half of it lands in the middle of the deflated data. The last case
    // alters only the directory's CRC at byte 16 and leaves the local copy, so the directory's
    // value is the one that must count.
    const Case cases[] = {
        {"one byte of stored data", [&](std::string& a) { a[stored + 15000] ^= 0x01; }, "random.bin"},
        {"the last byte of stored data", [&](std::string& a) { a[stored + 29999] ^= 0x80; }, "random.bin"},
        {"one byte of deflated data", [&](std::string& a) { a[textData + get32(a, textLocal + 18) / 2] ^= 0x10; },
         "text.txt"},
        {"the CRC the directory gives",
         [&](std::string& a) { set32(a, layout.header("last.txt") + 16, get32(a, layout.header("last.txt") + 16) ^ 4); },
         "last.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root.data("out"));
        root.makeFolder(root.data("out"));
        std::string damaged = archive;
        c.damage(damaged);
        std::map<std::string, bool> results;
        // Damaged data must not raise an exception or end the walk: only the entry concerned fails
        // and the others still come out.
        EXPECT_EQ(extractEverything(damaged, results), "<none>");
        std::map<std::string, bool> expected{{"text.txt", true}, {"random.bin", true}, {"last.txt", true}};
        expected[c.entry] = false;
        EXPECT_EQ(results, expected);
        std::map<std::string, std::string> written;
        for (const auto& [name, bytes] : contents) {
            if (name != c.entry)
                written[name] = bytes;
        }
        EXPECT_EQ(treeOf(root.data("out")), written);
    }
}

TEST_F(InfoZipDamageTest, DamagedDirectoriesAreRefusedBeforeAnythingIsWritten)
{
    ArchiveLayout layout(archive);
    ASSERT_EQ(layout.headers.size(), 3u);
    // Most cases damage the last entry on purpose: the two before it are intact, so a check made
    // only on reaching an entry would already have written files.
    const size_t last = layout.headers[2];
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // Offsets used here: in the end record 8 and 10 are the counts, 12 the directory's size and 16
    // its start; in a central header 20 is the compressed size, 28 the name length and 42 the
    // local header's offset. They come from the intact archive and hold for each fresh copy.
    const Case cases[] = {
        {"directory cut inside its last header",
         [&](std::string& a) { a = a.substr(0, last + 20) + a.substr(layout.end); }},
        {"directory cut after its second header", [&](std::string& a) { a = a.substr(0, last) + a.substr(layout.end); }},
        {"directory said to be one byte longer", [&](std::string& a) { set32(a, layout.end + 12, get32(a, layout.end + 12) + 1); }},
        {"directory said to start one byte early", [&](std::string& a) { set32(a, layout.end + 16, layout.directory - 1); }},
        {"one entry more counted",
         [&](std::string& a) {
             set16(a, layout.end + 8, 4);
             set16(a, layout.end + 10, 4);
         }},
        {"last entry's data said to run into the directory",
         [&](std::string& a) { set32(a, last + 20, get32(a, last + 20) + 1); }},
        {"last entry's local header placed in the directory",
         [&](std::string& a) { set32(a, last + 42, uint32_t(layout.directory)); }},
        {"last entry's local header past the end of the archive",
         [&](std::string& a) { set32(a, last + 42, uint32_t(a.size() + 100)); }},
        {"last entry's local header misplaced by one", [&](std::string& a) { set32(a, last + 42, get32(a, last + 42) + 1); }},
        {"last entry's name said to run past the directory", [&](std::string& a) { set16(a, last + 28, 200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root.data("out"));
        root.makeFolder(root.data("out"));
        std::string damaged = archive;
        c.damage(damaged);
        std::map<std::string, bool> results;
        EXPECT_EQ(extractEverything(damaged, results), "Zip file is corrupted");
        // An empty map shows that not even the first entry was extracted, so the directory has to
        // be checked as a whole when the archive is opened.
        EXPECT_TRUE(results.empty());
        EXPECT_TRUE(treeOf(root.data("out")).empty());
    }

    // The undamaged archive extracts whole.
    std::map<std::string, bool> results;
    // Proves that the refusals above come from the damage and not from the archive itself. The
    // last case left the out folder empty, so the tree can be compared as it stands.
    EXPECT_EQ(extractEverything(archive, results), "<none>");
    EXPECT_EQ(results, (std::map<std::string, bool>{{"text.txt", true}, {"random.bin", true}, {"last.txt", true}}));
    EXPECT_EQ(treeOf(root.data("out")), contents);
}
