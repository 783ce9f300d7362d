/*
 * Exercises the file input and output streams against real files in a temporary directory. The
 * fixture makes that directory the device root, so a test writes or reads a file natively by plain
 * name and reaches the same file through a stream by its backslash path. The input tests follow
 * one logical position through reads, peeks, pushed-back bytes and seeks, and check when the
 * end-of-file flag is set or cleared. The output tests cover truncation, overwriting, seeking and
 * flushing. Error tests often wrap a raw descriptor in a stream to force a particular system
 * error. Streams are locals of the test bodies, so they are gone before the directory is removed.
 */
#include "os/io/DeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/core/String.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A fresh device root per test, holding the files the test writes natively.
class FileStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kestrun-streams-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        // From here on a stream path such as \a.bin resolves to a.bin inside the temporary
        // directory.
        ASSERT_TRUE(os::setDeviceRoot(m_root));
    }

    void TearDown() override
    {
        os::setDeviceRoot("");
        std::filesystem::remove_all(m_root);
    }

    std::string native(const std::string& name) const { return m_root + "/" + name; }

    // The stream closes on return, so the bytes are in the file before a test opens it. An
    // existing file is replaced entirely.
    void writeNative(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(native(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string readNative(const std::string& name) const
    {
        std::ifstream in(native(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Makes a single read call and cuts the buffer to the count returned, so a short read shows up
    // as a shorter string and the end of the file as an empty one.
    std::string readAll(os::InputStream& stream, uint32_t count)
    {
        std::string bytes(count, '\0');
        bytes.resize(stream.read(bytes.data(), count));
        return bytes;
    }

    // Held without a trailing slash, which native() supplies.
    std::string m_root;
};

}

TEST_F(FileStreamTest, ReadDeliversFileThenZeroAndSetsEOFOnlyThen)
{
    writeNative("a.bin", "abcdef");
    os::FileInputStream in(u"\\a.bin");
    EXPECT_EQ(in.size(), 6u);
    EXPECT_EQ(in.position(), 0u);
    // Asking for 10 bytes of a 6-byte file gives a short read. That alone must not raise the flag;
    // the next read, which gets nothing, does.
    EXPECT_EQ(readAll(in, 10), "abcdef");
    EXPECT_EQ(in.position(), 6u);
    EXPECT_FALSE(in.isEOF());
    EXPECT_EQ(readAll(in, 10), "");
    EXPECT_TRUE(in.isEOF());
    EXPECT_EQ(in.read(nullptr, 0), 0u);
}

TEST_F(FileStreamTest, ReadByteAtEndKeepsReturningMinusOne)
{
    // The byte 0xFF would look like the end marker -1 if it were sign-extended; it has to come
    // back as 255.
    writeNative("a.bin", "\xff");
    os::FileInputStream in(u"\\a.bin");
    EXPECT_EQ(in.readByte(), 0xFF);
    EXPECT_FALSE(in.isEOF());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(in.readByte(), -1);
        EXPECT_TRUE(in.isEOF());
        EXPECT_EQ(in.position(), 1u);
    }
}

TEST_F(FileStreamTest, PathsAreMatchedCaseInsensitively)
{
    writeNative("Data.BIN", "xyz");
    os::FileInputStream in(u"\\data.bin");
    EXPECT_EQ(readAll(in, 3), "xyz");
}

TEST_F(FileStreamTest, ReadHandsOutPushedBackBytesBeforeTheFile)
{
    writeNative("a.bin", "abcdefg");
    os::FileInputStream in(u"\\a.bin");
    ASSERT_EQ(readAll(in, 3), "abc");
    // Pushing back three bytes moves the position from 3 to 0.
    ASSERT_EQ(in.unread("ABC", 3), 3u);
    EXPECT_EQ(in.position(), 0u);

    // Three pushed back and four left in the file.
    EXPECT_EQ(readAll(in, 10), "ABCdefg");
    EXPECT_EQ(in.position(), 7u);
    EXPECT_FALSE(in.isEOF());
    EXPECT_EQ(readAll(in, 10), "");
    EXPECT_TRUE(in.isEOF());
}

TEST_F(FileStreamTest, ReadSatisfiedByPushedBackBytesLeavesTheRest)
{
    writeNative("a.bin", "abcdef");
    os::FileInputStream in(u"\\a.bin");
    ASSERT_EQ(readAll(in, 4), "abcd");
    // The pushed-back bytes stand in for "abcd", so once they are used up reading goes on with the
    // file's 'e' at offset 4.
    ASSERT_EQ(in.unread("WXYZ", 4), 4u);
    EXPECT_EQ(readAll(in, 2), "WX");
    EXPECT_EQ(in.position(), 2u);
    // Spans both sources: the two remaining pushed-back bytes, then one byte from the file.
    EXPECT_EQ(readAll(in, 3), "YZe");
    EXPECT_EQ(in.position(), 5u);
}

TEST_F(FileStreamTest, UnreadIsLimitedByThePosition)
{
    writeNative("a.bin", "0123");
    os::FileInputStream in(u"\\a.bin");
    ASSERT_EQ(readAll(in, 2), "01");
    // Only two bytes precede position 2, so two of the three are accepted. The reads below show
    // that they are the first two, 'a' and 'b', and that the file then continues with '2'.
    EXPECT_EQ(in.unread("abc", 3), 2u);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(in.readByte(), 'a');
    EXPECT_EQ(in.readByte(), 'b');
    EXPECT_EQ(in.readByte(), '2');
    EXPECT_EQ(in.unread("abc", 0), 0u);
}

TEST_F(FileStreamTest, UnreadByteFailsAtStartAndClearsEOFElsewhere)
{
    writeNative("a.bin", "xy");
    os::FileInputStream in(u"\\a.bin");
    // At position 0 there is no room for a byte before the current one, so the call is refused and
    // the next read still gives the file's first byte.
    EXPECT_FALSE(in.unreadByte('q'));
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(in.readByte(), 'x');

    ASSERT_EQ(readAll(in, 5), "y");
    ASSERT_EQ(in.readByte(), -1);
    ASSERT_TRUE(in.isEOF());
    // Goes from position 2 to 1 and puts 'q' where the file has 'y'. There is something to read
    // again, so the flag must drop.
    EXPECT_TRUE(in.unreadByte('q'));
    EXPECT_FALSE(in.isEOF());
    EXPECT_EQ(in.position(), 1u);
    EXPECT_EQ(in.readByte(), 'q');
    EXPECT_EQ(in.readByte(), -1);
}

TEST_F(FileStreamTest, UnreadClearsEOF)
{
    writeNative("a.bin", "xy");
    os::FileInputStream in(u"\\a.bin");
    readAll(in, 5);
    // The first read took both bytes; this one gets nothing and sets the flag.
    readAll(in, 5);
    ASSERT_TRUE(in.isEOF());
    EXPECT_EQ(in.unread("y", 1), 1u);
    EXPECT_FALSE(in.isEOF());
}

TEST_F(FileStreamTest, PeekByteDoesNotConsume)
{
    writeNative("a.bin", "pq");
    os::FileInputStream in(u"\\a.bin");
    EXPECT_EQ(in.peekByte(), 'p');
    EXPECT_EQ(in.peekByte(), 'p');
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(readAll(in, 5), "pq");
    EXPECT_FALSE(in.isEOF());
    // Peeking at the end sets the flag just as reading does, but leaves the position alone.
    EXPECT_EQ(in.peekByte(), -1);
    EXPECT_TRUE(in.isEOF());
    EXPECT_EQ(in.position(), 2u);
}

TEST_F(FileStreamTest, DefaultReadUInt32IsLittleEndianAndZeroExtendsShortReads)
{
    writeNative("a.bin", std::string("\x78\x56\x34\x12\x01\x02", 6));
    os::FileInputStream in(u"\\a.bin");
    EXPECT_EQ(in.readUInt32(), 0x12345678u);
    // Two bytes are left, 01 and 02. They fill the low end of the value and the missing high bytes
    // count as zero, giving 0x0201; the position advances by two, not four.
    EXPECT_EQ(in.readUInt32(), 0x00000201u);
    EXPECT_EQ(in.position(), 6u);
    EXPECT_EQ(in.readUInt32(), 0u);
    EXPECT_TRUE(in.isEOF());
}

TEST_F(FileStreamTest, SeekOrigins)
{
    writeNative("a.bin", "0123456789");
    // One row is one seek with the state expected right after it, then the byte read next. Origin
    // 0 counts from the current position, 1 from the start and 2 from the end.
    struct Case {
        int64_t offset;
        int origin;
        bool result;
        uint64_t position;
        bool eof;
        int next;
    };
    // The rows share one stream, so their order matters: each starts where the previous row's seek
    // and read left off. The last row, for example, aims at 20 - 30 = -10 and fails, and its flag
    // is true because the read at 20 before it found nothing.
    const Case cases[] = {
        {3, 1, true, 3, false, '3'},
        {2, 0, true, 6, false, '6'}, // from position 4, behind the '3'
        {-2, 2, true, 8, false, '8'},
        {0, 2, true, 10, true, -1},
        {-11, 2, false, 10, true, -1}, // a failed seek changes neither position nor flag
        {9, 1, true, 9, false, '9'},
        {20, 1, true, 20, false, -1}, // past the end is a valid place that reads nothing
        {-30, 0, false, 20, true, -1},
    };
    os::FileInputStream in(u"\\a.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seek " << c.offset << " from " << c.origin);
        EXPECT_EQ(in.seek(c.offset, c.origin), c.result);
        EXPECT_EQ(in.position(), c.position);
        EXPECT_EQ(in.isEOF(), c.eof);
        // This read is also part of the setup for the next row: a byte moves the position on by
        // one, and a miss sets the flag.
        EXPECT_EQ(in.readByte(), c.next);
    }
}

TEST_F(FileStreamTest, SeekToCurrentPositionChangesNothing)
{
    writeNative("a.bin", "ab");
    os::FileInputStream in(u"\\a.bin");
    readAll(in, 2);
    ASSERT_EQ(in.readByte(), -1);
    ASSERT_TRUE(in.isEOF());
    // A real seek would recompute the flag (position == size), which here gives the same.
    EXPECT_TRUE(in.seek(0, 0));
    // Absolute offset 2 is where the stream already stands, so this is the same no-op expressed
    // from the start.
    EXPECT_TRUE(in.seek(2, 1));
    EXPECT_TRUE(in.isEOF());

    // Pushing back moves to position 1 and clears the flag. The zero seek below must then leave
    // the waiting byte readable.
    ASSERT_EQ(in.unread("b", 1), 1u);
    ASSERT_EQ(in.peekByte(), 'b');
    EXPECT_TRUE(in.seek(0, 0));
    EXPECT_EQ(in.readByte(), 'b');
}

TEST_F(FileStreamTest, ForwardSeekInsidePushedBackBytesOnlyDropsThem)
{
    writeNative("a.bin", "abcdef");
    os::FileInputStream in(u"\\a.bin");
    ASSERT_EQ(readAll(in, 3), "abc");
    // The position is 0 again while the file's own bytes resume at 'd', so the seek to 2 skips 'X'
    // and 'Y' and leaves 'Z'.
    ASSERT_EQ(in.unread("XYZ", 3), 3u);

    // The pushed-back bytes differ from the file's: a file seek to 2 would read 'c'.
    EXPECT_TRUE(in.seek(2, 1));
    EXPECT_EQ(in.position(), 2u);
    EXPECT_EQ(in.readByte(), 'Z');
    EXPECT_EQ(in.readByte(), 'd');

    // A target past the pushed-back bytes goes to the file and drops them all.
    ASSERT_EQ(in.unread("PQ", 2), 2u);
    // The position was 4 and the push-back made it 2, so three further is 5, the file's 'f'.
    EXPECT_TRUE(in.seek(3, 0));
    EXPECT_EQ(in.position(), 5u);
    EXPECT_EQ(in.readByte(), 'f');

    // Backwards, too.
    ASSERT_EQ(in.unread("PQ", 2), 2u);
    // Reading 'f' led to 6 and the push-back to 4. Offset 1 lies before the pushed-back bytes, so
    // they are dropped and the file's 'b' is read.
    EXPECT_TRUE(in.seek(1, 1));
    EXPECT_EQ(in.readByte(), 'b');
}

TEST_F(FileStreamTest, FailedSeekKeepsPeekedByte)
{
    writeNative("a.bin", "abc");
    os::FileInputStream in(u"\\a.bin");
    ASSERT_EQ(in.peekByte(), 'a');
    // The target would be -5. The refused seek must not lose the byte that the peek has already
    // fetched.
    EXPECT_FALSE(in.seek(-5, 0));
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(in.readByte(), 'a');
    EXPECT_EQ(in.readByte(), 'b');
}

TEST_F(FileStreamTest, FailedFileSeekOnPipeKeepsPeekedByte)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Three bytes fit in the pipe's buffer, so the write does not block without a reader. The
    // write end is closed next so that a reader would meet the end of the data instead of waiting.
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ::close(fds[1]);
    os::FileInputStream in(fds[0], u"\\pipe");
    ASSERT_EQ(in.peekByte(), 'a');
    // Offset 2 is a valid target, but a pipe cannot seek, so the failure comes from the system.
    // The peeked byte can't be fetched from the pipe again and must therefore be kept.
    EXPECT_FALSE(in.seek(2, 1));
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(in.readByte(), 'a');
    EXPECT_EQ(in.readByte(), 'b');
}

TEST_F(FileStreamTest, FileThatShrinksUnderTheReaderStopsCleanly)
{
    writeNative("a.bin", std::string(100, 'x'));
    os::FileInputStream in(u"\\a.bin");
    ASSERT_EQ(readAll(in, 5), "xxxxx");
    ASSERT_EQ(::truncate(native("a.bin").c_str(), 10), 0);

    // The size still reports the 100 bytes present at opening, although the file now has 10.
    EXPECT_EQ(in.size(), 100u);
    // Five of the ten remaining bytes were already read, which leaves five.
    EXPECT_EQ(readAll(in, 100), "xxxxx");
    EXPECT_EQ(readAll(in, 100), "");
    EXPECT_TRUE(in.isEOF());
    EXPECT_EQ(in.readByte(), -1);
    EXPECT_EQ(in.peekByte(), -1);
    // Offset 50 is inside the reported size but beyond the real end. The seek succeeds, and
    // reading there yields zero bytes and does not move the position.
    EXPECT_TRUE(in.seek(50, 1));
    EXPECT_EQ(in.readUInt32(), 0u);
    EXPECT_EQ(in.position(), 50u);
}

TEST_F(FileStreamTest, SizesAndPositionsPast4GiB)
{
    const uint64_t big = (uint64_t(5) << 30) + 3;
    {
        int fd = ::open(native("big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0);
        // Extending by ftruncate sets the length without writing 5 GiB of data; the gap reads as
        // zeros.
        ASSERT_EQ(::ftruncate(fd, off_t(big)), 0);
        ::close(fd);
    }
    // Cut to 32 bits this offset would be 10, so a narrow position anywhere on the way would land
    // in the wrong place.
    const uint64_t at = (uint64_t(4) << 30) + 10;
    {
        // Opened without truncation, because the seek from the end below relies on the file
        // keeping its length.
        os::FileOutputStream out(u"\\big.bin", false);
        ASSERT_TRUE(out.seek(int64_t(at), 1));
        EXPECT_EQ(out.position(), at);
        out.write("hi", 2);
        EXPECT_EQ(out.position(), at + 2);
        ASSERT_TRUE(out.seek(-1, 2));
        EXPECT_EQ(out.position(), big - 1);
    }
    os::FileInputStream in(u"\\big.bin");
    EXPECT_EQ(in.size(), big);
    ASSERT_TRUE(in.seek(int64_t(at), 1));
    EXPECT_EQ(in.position(), at);
    EXPECT_EQ(readAll(in, 2), "hi");
    EXPECT_TRUE(in.seek(0, 2));
    EXPECT_EQ(in.position(), big);
    EXPECT_TRUE(in.isEOF());
}

TEST_F(FileStreamTest, OpeningForReadingFailsWithFileNotFound)
{
    std::filesystem::create_directory(native("folder"));
    // A missing file, a directory and a path climbing above the root must all be reported by the
    // same exception.
    for (const char16_t* path : {u"\\missing.bin", u"\\folder", u"\\..\\outside.bin"}) {
        // Copies the UTF-16 units one by one into chars, which works because these paths are plain
        // ASCII.
        SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
        // A try block is used because the exception's contents are checked too; if nothing is
        // thrown, ADD_FAILURE reports it.
        try {
            os::FileInputStream in(path);
            ADD_FAILURE() << "opened";
        } catch (const os::FileNotFoundException& e) {
            EXPECT_EQ(text(e.fileName()), path);
            EXPECT_EQ(text(e.message()), u"File \"" + std::u16string(path) + u"\" not found IO exception");
        }
    }
}

TEST_F(FileStreamTest, ReadErrorNamesFileAndErrorCode)
{
    writeNative("w.bin", "abc");
    int fd = ::open(native("w.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Wrapping the descriptor succeeds even though it can't be read. The error appears at the
    // first read, as EBADF, which is 9.
    os::FileInputStream in(fd, u"\\w.bin");
    try {
        in.readByte();
        ADD_FAILURE() << "read from a write-only descriptor";
    } catch (const os::IOException& e) {
        EXPECT_EQ(text(e.message()), u"File read exception, file: \\w.bin, errorcode: 9");
    }
}

TEST_F(FileStreamTest, ReadErrorLosesNoPushedBackBytes)
{
    writeNative("r.bin", "abc");
    os::FileInputStream reader(u"\\r.bin");
    ASSERT_EQ(readAll(reader, 2), "ab");
    ASSERT_EQ(reader.unread("AB", 2), 2u);
    reader.close();
    // More than the pushed-back bytes: the file read fails on the closed handle.
    char buffer[4];
    // Two of the four bytes would come from the push-back and two from the closed file. As the
    // call throws, it must consume neither pushed-back byte.
    EXPECT_THROW(reader.read(buffer, 4), os::IOException);
    EXPECT_EQ(reader.position(), 0u);
    // Pushed-back bytes are served without touching the file, so they can still be read after
    // closing.
    EXPECT_EQ(reader.readByte(), 'A');
    EXPECT_EQ(reader.readByte(), 'B');
}

TEST_F(FileStreamTest, CloseIsIdempotent)
{
    writeNative("a.bin", "a");
    os::FileInputStream in(u"\\a.bin");
    in.close();
    in.close();
    os::FileOutputStream out(u"\\b.bin", true);
    out.close();
    out.close();
    // A buffered writer over the stream flushes it once more when it goes; there is
    // nothing left to commit, so that is no error.
    EXPECT_NO_THROW(out.flush());
    EXPECT_THROW(out.writeByte(1), os::IOException);
}

TEST_F(FileStreamTest, OpeningForWritingTruncatesOrOverwritesInPlace)
{
    struct Case {
        bool truncate;
        const char* expected;
    };
    // The same three bytes are written over "abcdef" in both cases: without truncation the tail
    // "def" survives, with it nothing does.
    for (const Case& c : {Case{false, "XYZdef"}, Case{true, "XYZ"}}) {
        SCOPED_TRACE(c.truncate);
        // Restores the six bytes, since the previous case changed the file.
        writeNative("a.bin", "abcdef");
        {
            os::FileOutputStream out(u"\\a.bin", c.truncate);
            EXPECT_EQ(out.position(), 0u);
            EXPECT_EQ(out.write("XY", 2), 2u);
            out.writeByte('Z');
            EXPECT_EQ(out.position(), 3u);
        }
        EXPECT_EQ(readNative("a.bin"), c.expected);
    }
}

TEST_F(FileStreamTest, WritingCreatesFileAndAppendsAfterSeekToEnd)
{
    {
        os::FileOutputStream out(u"\\new.bin", false);
        out.write("abc", 3);
        out.flush();
        // Read while the stream is still open, so the bytes must have reached the file by the
        // flush and not by closing.
        EXPECT_EQ(readNative("new.bin"), "abc");
    }
    {
        os::FileOutputStream out(u"\\new.bin", false);
        // An untruncated file opens at position 0; without this seek "de" would overwrite "ab".
        EXPECT_TRUE(out.seek(0, 2));
        EXPECT_EQ(out.position(), 3u);
        out.write("de", 2);
        // Four back from position 5 is 1, so the next byte replaces 'b'.
        EXPECT_TRUE(out.seek(-4, 0));
        out.writeByte('B');
        EXPECT_FALSE(out.seek(-10, 1));
        out.close();
    }
    EXPECT_EQ(readNative("new.bin"), "aBcde");
}

TEST_F(FileStreamTest, OpeningForWritingFailsWithCodeInMessage)
{
    std::filesystem::create_directory(native("folder"));
    try {
        os::FileOutputStream out(u"\\folder", false);
        ADD_FAILURE() << "opened a folder";
    } catch (const os::IOException& e) {
        // Opening a directory for writing fails with EISDIR, which is 21 on Linux.
        EXPECT_EQ(text(e.message()), u"Couldn't open file, file: \\folder, errorcode: 21");
    }
    try {
        os::FileOutputStream out(u"\\nowhere\\a.bin", true);
        ADD_FAILURE() << "opened in a missing folder";
    } catch (const os::IOException& e) {
        // rfind with start 0 can match only at the beginning, so this checks the prefix and leaves
        // the error number open.
        EXPECT_EQ(text(e.message()).rfind(u"Couldn't open file, file: \\nowhere\\a.bin, errorcode: ", 0), 0u);
    }
}

TEST_F(FileStreamTest, FullStorageThrowsOutOfFreeSpaceNamingTheFile)
{
    // On Linux, writes to this device fail with ENOSPC, which gives a full disk without filling
    // one.
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    os::FileOutputStream out(fd, u"\\Maps\\full.bin");
    const std::u16string expected = u"Out of free space IO exception on file [\\Maps\\full.bin]";
    try {
        out.write("abc", 3);
        ADD_FAILURE() << "write to a full device";
    } catch (const os::OutOfFreeSpaceIOException& e) {
        EXPECT_EQ(text(e.fileName()), u"\\Maps\\full.bin");
        EXPECT_EQ(text(e.message()), expected);
        // Copies keep the name.
        os::OutOfFreeSpaceIOException copy(e);
        // Read through the base class, as a handler that catches IOException would see it.
        const os::IOException& base = copy;
        EXPECT_EQ(text(base.message()), expected);
    }
    EXPECT_THROW(out.writeByte('x'), os::OutOfFreeSpaceIOException);
    // The stream stays usable after the error: committing and closing a device works.
    out.flush();
    out.close();
}

TEST_F(FileStreamTest, OtherWriteErrorsCarryTheErrorCode)
{
    writeNative("r.bin", "abc");
    // A write to a read-only descriptor fails with EBADF, an error that has nothing to do with
    // free space.
    int fd = ::open(native("r.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    os::FileOutputStream out(fd, u"\\r.bin");
    try {
        out.writeByte('x');
        ADD_FAILURE() << "write to a read-only descriptor";
    } catch (const os::OutOfFreeSpaceIOException&) {
        ADD_FAILURE() << "not a full storage";
    } catch (const os::IOException& e) {
        EXPECT_EQ(text(e.message()), u"File write exception, file: \\r.bin, errorcode: 9");
    }
}

TEST_F(FileStreamTest, DestructorDropsCloseErrors)
{
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    {
        // The stream takes over the descriptor. Leaving the block destroys it after a failed
        // write, and an exception escaping the destructor would end the program.
        os::FileOutputStream out(fd, u"\\full.bin");
        EXPECT_THROW(out.write("a", 1), os::OutOfFreeSpaceIOException);
    }
    // The descriptor was released.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}
