/*
 * Tests files that carry a tag, a body and a CRC-32 trailer, from the checksum itself up to
 * replacing a file on commit. Expected files are assembled by hand with the helpers below, so the
 * writer and the reader are each checked against the layout and not merely against each other.
 * Writing must end with a close, a commit or the destructor before the trailer exists; opening
 * verifies it and then exposes the body alone.
 */
#include "os/io/Crc32.h"
#include "os/io/CrcFileWriter.h"
#include "os/io/CrcReadStream.h"
#include "os/io/CrcWriteStream.h"
#include "os/core/Exception.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/core/OwnedPtr.h"

#include "TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the string by push_back because a literal passed as a C string would end at its first
// zero byte.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

// Lowest byte first, as the trailer is stored: 0x26DD9305 becomes 05 93 DD 26.
std::string littleEndian(uint32_t value)
{
    return bytes({int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF), int(value >> 24)});
}

uint32_t crcOf(const std::string& data)
{
    return os::Crc32::compute(data.data(), data.size());
}

// Appends only the count each read returned, since a read may fill less than the buffer; a count
// of 0 ends the loop.
std::string readAll(os::InputStream& stream)
{
    std::string out;
    char buffer[1000];
    while (uint32_t got = stream.read(buffer, sizeof buffer))
        out.append(buffer, got);
    return out;
}

// A target that takes at most one byte per write, as a stream near its limit may.
class TrickleStream : public os::OutputStream {
public:
    void close() override {}
    void flush() override { ++flushes; }
    void writeByte(uint8_t byte) override { data.push_back(char(byte)); }
    // Reports 1 however much was offered, so a caller that ignores the returned count loses the
    // rest of its data.
    uint32_t write(const void* buffer, uint32_t count) override
    {
        if (count == 0)
            return 0;
        data.push_back(*static_cast<const char*>(buffer));
        return 1;
    }
    uint64_t position() override { return data.size(); }
    bool seek(int64_t, int) override { return false; }

    // A reference to the test's own string, so the bytes can still be examined once the stream is
    // gone.
    std::string& data;
    int flushes = 0;
    explicit TrickleStream(std::string& sink) : data(sink) {}
};

class CrcGuardedFileTest : public ::testing::Test {
protected:
    // Names a file as the library sees it, while native() gives the path for the plain file
    // helpers; the tests rely on both reaching the same file.
    os::Path path(const char* name) { return os::Path(os::FileSystem::dataFolder(), wide(name)); }
    std::string native(const char* name) { return root.data(name); }
    void write(const char* name, const std::string& contents) { root.writeFile(native(name), contents); }
    // The result is null when the file is refused, so callers test it before use.
    os::OwnedPtr<os::CrcReadStream> open(const char* name)
    {
        return os::OwnedPtr<os::CrcReadStream>(os::CrcReadStream::open(path(name).text()));
    }
    // A length of 0 means up to the end of the body. The "<null>" text keeps a refused offset
    // apart from a valid but empty stream, which gives "".
    std::string body(os::CrcReadStream& source, uint64_t offset = 0, uint32_t length = 0)
    {
        os::OwnedPtr<os::InputStream> stream(source.openStream(offset, length));
        return stream ? readAll(*stream) : "<null>";
    }
    // A guarded file as the writer makes it.
    std::string guarded(const std::string& body)
    {
        // The checksum covers the tag as well as the body; in the older CRC1 layout it covers the
        // body alone.
        std::string file = "CRC2" + body;
        return file + littleEndian(crcOf(file));
    }

    TempDeviceRoot root;
};

}

TEST(Crc32Test, KnownValuesAndIncrementalForm)
{
    EXPECT_EQ(crcOf(""), 0u);
    EXPECT_EQ(crcOf("abc"), 0x352441C2u);
    EXPECT_EQ(crcOf("123456789"), 0xCBF43926u);
    EXPECT_EQ(crcOf("CRC2abc"), 0x26DD9305u);

    uint32_t reg = 0;
    os::Crc32::init(reg);
    EXPECT_EQ(reg, 0xFFFFFFFFu);
    // The value is fed lowest byte first, so 0x04030201 counts as the bytes 1, 2, 3, 4 on every
    // host.
    os::Crc32::updateUInt32(reg, 0x04030201);
    os::Crc32::updateByte(reg, 5);
    os::Crc32::update(reg, "\x06\x07", 2);
    EXPECT_EQ(os::Crc32::finish(reg), crcOf(bytes({1, 2, 3, 4, 5, 6, 7})));
    // finish() also stores the final value in the register, so further updates would need a fresh
    // init().
    EXPECT_EQ(reg, crcOf(bytes({1, 2, 3, 4, 5, 6, 7})));
}

TEST_F(CrcGuardedFileTest, WriterOfAbcGivesTagBodyAndTrailerThatReadBack)
{
    {
        os::CrcWriteStream writer(new os::FileOutputStream(path("g.dat").text(), true));
        EXPECT_EQ(writer.position(), 0u);
        os::writeAll(writer, "ab", 2);
        writer.writeByte('c');
        // Position counts body bytes and leaves out the four of the tag. Seeking is refused, even
        // back to the start.
        EXPECT_EQ(writer.position(), 3u);
        EXPECT_FALSE(writer.seek(0, os::seekStart));
        writer.close();
    }
    EXPECT_EQ(TempDeviceRoot::readFile(native("g.dat")),
              bytes({0x43, 0x52, 0x43, 0x32, 0x61, 0x62, 0x63, 0x05, 0x93, 0xDD, 0x26}));

    os::OwnedPtr<os::CrcReadStream> source = open("g.dat");
    ASSERT_TRUE(source);
    // The file has 4 + 3 + 4 = 11 bytes, but size() reports only the 3 of the body.
    EXPECT_EQ(source->size(), 3u);
    EXPECT_EQ(body(*source), "abc");
    os::OwnedPtr<os::StreamSource> copy(source->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->size(), 3u);
}

// The one-byte target forces the writer to repeat short writes for the tag, body and trailer
// alike. A second close must add no second trailer and no second flush.
TEST_F(CrcGuardedFileTest, WriterTakesNoBytesAfterCloseAndClosesOnce)
{
    std::string sink;
    auto* target = new TrickleStream(sink);
    os::CrcWriteStream writer(target);
    os::writeAll(writer, "abc", 3);
    writer.close();
    writer.close();
    EXPECT_EQ(sink, guarded("abc"));
    EXPECT_EQ(target->flushes, 1);
    EXPECT_EQ(writer.write("d", 1), 0u);
    // writeByte() returns nothing and so cannot report a count of 0 as write() does; it throws
    // instead.
    EXPECT_THROW(writer.writeByte('d'), os::IOException);
    EXPECT_EQ(sink, guarded("abc"));
}

// No close() is called here, so the trailer can come only from the destructor at the end of the
// inner scope.
TEST_F(CrcGuardedFileTest, DestructorAppendsTheTrailer)
{
    std::string sink;
    {
        os::CrcWriteStream writer(new TrickleStream(sink));
        os::writeAll(writer, "route data", 10);
    }
    EXPECT_EQ(sink, guarded("route data"));
}

TEST_F(CrcGuardedFileTest, DamagedShortOrEmptyFilesDoNotOpen)
{
    std::string good = guarded("abcdefgh");
    struct Case {
        const char* what;
        std::string contents;
    };
    std::vector<Case> cases;
    // The good file has 4 + 8 + 4 = 16 bytes, so this adds 12 cases, covering damage in the
    // trailer as well as in the body.
    for (size_t i = 0; i < good.size(); ++i) {
        std::string changed = good;
        changed[i] ^= 0x01;
        // A changed tag byte makes the file untagged, which opens by design.
        if (i >= 4)
            cases.push_back({"one byte changed", changed});
    }
    cases.push_back({"cut by one byte", good.substr(0, good.size() - 1)});
    cases.push_back({"cut inside the body", good.substr(0, 6)});
    // The checksum here is correct; the file is refused because its body is empty.
    cases.push_back({"tag and trailer only", guarded("")});
    cases.push_back({"CRC1 with a trailer over tag and body", "CRC1ab" + littleEndian(crcOf("CRC1ab"))});
    // One byte below the smallest untagged file that opens, which has eight.
    cases.push_back({"seven untagged bytes", "1234567"});
    cases.push_back({"empty file", ""});
    for (const Case& c : cases) {
        write("bad.dat", c.contents);
        EXPECT_FALSE(open("bad.dat")) << c.what << " (" << c.contents.size() << " bytes)";
    }
    // A missing file and a folder give null, like damaged contents, and no exception.
    EXPECT_FALSE(open("missing.dat"));
    root.makeFolder(native("folder.dat"));
    EXPECT_FALSE(open("folder.dat"));
}

// Untagged files have no checksum to verify, so their whole contents count as the body, whereas
// CRC1 files lose tag and trailer. The tag is case-sensitive.
TEST_F(CrcGuardedFileTest, OlderAndUntaggedFilesOpenWithTheirBody)
{
    struct Case {
        const char* what;
        std::string contents;
        std::string body;
    };
    const Case cases[] = {
        {"CRC1, trailer over the body", "CRC1" + std::string("waypoints") + littleEndian(crcOf("waypoints")),
         "waypoints"},
        {"untagged, eight bytes", "12345678", "12345678"},
        {"untagged, any contents", bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"lower-case tag is no tag", "crc2abcdefgh", "crc2abcdefgh"},
    };
    for (const Case& c : cases) {
        write("old.dat", c.contents);
        os::OwnedPtr<os::CrcReadStream> source = open("old.dat");
        ASSERT_TRUE(source) << c.what;
        EXPECT_EQ(source->size(), c.body.size()) << c.what;
        EXPECT_EQ(body(*source), c.body) << c.what;
    }
}

TEST_F(CrcGuardedFileTest, StreamsCoverTheBodyOnly)
{
    write("g.dat", guarded("abc"));
    os::OwnedPtr<os::CrcReadStream> source = open("g.dat");
    ASSERT_TRUE(source);
    EXPECT_EQ(body(*source, 1, 0), "bc");
    EXPECT_EQ(body(*source, 1, 1), "b");
    // A length past the end is cut to what remains. Offset 3, the body's size, still gives an
    // empty stream, while 4 gives null.
    EXPECT_EQ(body(*source, 2, 100), "c");
    EXPECT_EQ(body(*source, 3, 0), "");
    EXPECT_EQ(body(*source, 4, 0), "<null>");
}

TEST_F(CrcGuardedFileTest, GuardedFileWriterReplacesTheTargetOnlyOnCommit)
{
    write("route.dat", "old contents");
    {
        // Without a commit, leaving this scope discards the temporary file and keeps the target
        // untouched.
        os::CrcFileWriter writer(path("route.dat"));
        os::writeAll(writer.stream(), "half", 4);
        EXPECT_TRUE(os::FileSystem::exists(writer.temporary()));
    }
    EXPECT_EQ(TempDeviceRoot::readFile(native("route.dat")), "old contents");
    EXPECT_FALSE(os::FileSystem::exists(path("route.dat.tmp")));

    {
        os::CrcFileWriter writer(path("route.dat"));
        os::writeAll(writer.stream(), "new", 3);
        writer.commit();
        // After the commit the file is finished, so asking for the stream again throws.
        EXPECT_THROW(writer.stream(), os::IOException);
    }
    EXPECT_EQ(TempDeviceRoot::readFile(native("route.dat")), guarded("new"));
    EXPECT_FALSE(os::FileSystem::exists(path("route.dat.tmp")));
    os::OwnedPtr<os::CrcReadStream> source = open("route.dat");
    ASSERT_TRUE(source);
    EXPECT_EQ(body(*source), "new");
}

TEST_F(CrcGuardedFileTest, ReopenedAfterRewriteSeesTheNewFile)
{
    // The second text is shorter than the first, so leftover bytes or a remembered size from the
    // first round would show in the body.
    for (const char* text : {"first version", "second"}) {
        os::CrcFileWriter writer(path("w.dat"));
        os::writeAll(writer.stream(), text, uint32_t(strlen(text)));
        writer.commit();
        os::OwnedPtr<os::CrcReadStream> source = open("w.dat");
        ASSERT_TRUE(source);
        EXPECT_EQ(body(*source), text);
    }
}

TEST_F(CrcGuardedFileTest, WriterIntoAMissingFolderThrows)
{
    // Creating the writer is enough to fail; nothing has to be written or committed first.
    EXPECT_THROW(os::CrcFileWriter(path("no\\such\\folder\\x.dat")), os::IOException);
}
