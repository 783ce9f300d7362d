/*
 * Checks os::WindowInputStream, which shows a byte range of another stream as a stream of its own,
 * with positions counted from the start of the range. Most tests lay a window over source30, whose
 * bytes equal their offsets, so a value read tells where in the source it came from. The window
 * deletes its source, so sources are made with new and handed over. The last test stacks a window
 * on a buffered file and reads across many buffer blocks.
 */
#include "os/io/BufferedInputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/FileInputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/WindowInputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const uint8_t source30[30] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

// A source whose lifetime the test can see.
class TrackedInput : public os::MemoryInputStream {
public:
    // The flag is held by reference, so it has to outlive the stream: the destructor writes to it.
    TrackedInput(const void* bytes, uint32_t size, bool& deleted) : os::MemoryInputStream(bytes, size), m_deleted(deleted) {}
    ~TrackedInput() override { m_deleted = true; }

private:
    bool& m_deleted;
};

std::vector<uint8_t> readBytes(os::InputStream& in, uint32_t count)
{
    std::vector<uint8_t> bytes(count);
    // Cuts the vector to the count that read returned, so a short read shows up as a shorter
    // vector and the end as an empty one.
    bytes.resize(in.read(bytes.data(), count));
    return bytes;
}

}

TEST(WindowStreamTest, ReadsOnlyTheWindow)
{
    os::WindowInputStream window(new os::MemoryInputStream(source30, 30), 10, 10);
    EXPECT_EQ(window.size(), 10u);
    EXPECT_EQ(window.readByte(), 10);
    // Origin 1 counts from the window's start: position 5 is source byte 15, and the read of 20
    // stops at the window's end after 5 bytes.
    ASSERT_TRUE(window.seek(5, 1));
    EXPECT_EQ(readBytes(window, 20), (std::vector<uint8_t>{15, 16, 17, 18, 19}));
    EXPECT_EQ(window.position(), 10u);
    EXPECT_TRUE(window.isEOF());
    EXPECT_EQ(readBytes(window, 20), std::vector<uint8_t>{});
    EXPECT_EQ(window.readByte(), -1);
    EXPECT_EQ(window.readUInt32(), 0u);
}

TEST(WindowStreamTest, SeekOrigins)
{
    struct Case {
        int64_t offset;
        int origin;
        bool result;
        uint64_t position;
        // What readByte gives after the seek. A successful read moves the position on by one,
        // which is where the next case starts.
        int next;
    };
    // Window [10, 20) of 0..29; each seek starts where the previous case left.
    const Case cases[] = {
        {10, 1, false, 10, -1}, // the end is not a valid place to read from
        {3, 1, true, 3, 13},
        {2, 0, true, 6, 16},
        {-1, 2, true, 9, 19},
        {-20, 2, false, uint64_t(-10), -1}, // before the start
        {0, 1, true, 0, 10},
        {4, 9, true, 1, 11}, // an unknown origin keeps the position
    };
    os::WindowInputStream window(new os::MemoryInputStream(source30, 30), 10, 10);
    // Traced: the read after seeking to 3 leaves 4, so 2 from origin 0 gives 6 and byte 16. From
    // the end, 10 - 20 is -10, which the unsigned position holds as a wrapped value.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seek " << c.offset << " from " << c.origin);
        EXPECT_EQ(window.seek(c.offset, c.origin), c.result);
        EXPECT_EQ(window.position(), c.position);
        // A refused seek still moves the position, and both refused places, the end and before the
        // start, report EOF.
        EXPECT_EQ(window.isEOF(), !c.result);
        EXPECT_EQ(window.readByte(), c.next);
    }
}

TEST(WindowStreamTest, PeekByteSeeksBack)
{
    os::WindowInputStream window(new os::MemoryInputStream(source30, 30), 28, 2);
    EXPECT_EQ(window.peekByte(), 28);
    EXPECT_EQ(window.peekByte(), 28);
    EXPECT_EQ(window.position(), 0u);
    EXPECT_EQ(window.readByte(), 28);
    // Peeking the window's last byte steps back from the end.
    EXPECT_EQ(window.peekByte(), 29);
    EXPECT_EQ(window.position(), 1u);
    EXPECT_EQ(window.readByte(), 29);
    // At the end there is no byte to step back over, so the position stays at 2.
    EXPECT_EQ(window.peekByte(), -1);
    EXPECT_EQ(window.position(), 2u);
}

TEST(WindowStreamTest, WindowPastTheSourceEndReadsWhatIsThere)
{
    os::WindowInputStream window(new os::MemoryInputStream(source30, 30), 27, 10);
    EXPECT_EQ(readBytes(window, 10), (std::vector<uint8_t>{27, 28, 29}));
    // Only 3 source bytes exist from offset 27, and the position advances by what was read. EOF is
    // judged by the window's size of 10, so it stays false although nothing more comes.
    EXPECT_EQ(window.position(), 3u);
    EXPECT_FALSE(window.isEOF());
    EXPECT_EQ(readBytes(window, 10), std::vector<uint8_t>{});
}

TEST(WindowStreamTest, SourceIsSoughtBeforeEveryRead)
{
    auto* source = new os::MemoryInputStream(source30, 30);
    os::WindowInputStream window(source, 5, 5);
    EXPECT_EQ(window.readByte(), 5);
    // Someone else moves the shared source; the window reads from its own place.
    ASSERT_TRUE(source->seek(0, 1));
    EXPECT_EQ(window.readByte(), 6);
}

TEST(WindowStreamTest, OwnsItsSourceAndRefusesNone)
{
    bool deleted = false;
    {
        os::WindowInputStream window(new TrackedInput(source30, 30, deleted), 0, 30);
        // Closing the window leaves the source alive and readable; the deletion comes with the
        // window's destructor.
        window.close();
        EXPECT_FALSE(deleted);
        EXPECT_EQ(window.readByte(), 0);
    }
    EXPECT_TRUE(deleted);
    EXPECT_THROW(os::WindowInputStream(nullptr, 0, 10), os::IOException);

    deleted = false;
    // Offset plus size wraps past 64 bits here. No window exists after the throw, so no destructor
    // of it runs, yet the source must still be deleted.
    EXPECT_THROW(os::WindowInputStream(new TrackedInput(source30, 30, deleted), UINT64_MAX - 5, 10), os::IOException);
    EXPECT_TRUE(deleted);
}

TEST(WindowStreamTest, ChainOverBufferedFileIsDeletedFromTheTop)
{
    char pattern[] = "/tmp/kestrun-window-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_TRUE(os::setDeviceRoot(root));
    {
        std::ofstream out(root + "/map.img", std::ios::binary);
        // The values repeat every 251 bytes, which does not divide the block size of 512, so a
        // block read from the wrong place shows wrong values.
        for (int i = 0; i < 5000; ++i)
            out.put(char(i % 251));
    }
    {
        // Each stream owns the one below it, so destroying the window frees the buffer and the
        // file in turn.
        auto* buffered = new os::BufferedInputStream(new os::FileInputStream(u"\\map.img"), 512);
        os::WindowInputStream window(buffered, 1000, 3000);
        std::vector<uint8_t> section = readBytes(window, 4000);
        ASSERT_EQ(section.size(), 3000u);
        for (uint32_t i = 0; i < 3000; ++i)
            ASSERT_EQ(section[i], (1000 + i) % 251) << i;
        // One before the end is window position 2999, file offset 3999, whose byte is 3999 % 251 =
        // 234.
        ASSERT_TRUE(window.seek(-1, 2));
        EXPECT_EQ(window.readByte(), (3999) % 251);
    }
    // The device root outlives the test, so it is reset. The inner scope has already destroyed the
    // streams when the folder is removed.
    os::setDeviceRoot("");
    std::filesystem::remove_all(root);
}
