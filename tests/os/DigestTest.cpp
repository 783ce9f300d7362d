/*
 * Compares MD5 and SHA-1 results with what the md5sum and sha1sum tools print, and with fixed
 * digests for empty and three-byte input. Reproducible sample bytes go both to the digest under
 * test and, through a temporary file, to the tool; both results meet as lower-case hex text. The
 * stream tests drive Sha1::digestStream with memory streams that count reads, set an event or
 * throw, while a listener records its callbacks as strings. That exposes block sizes, read counts,
 * cancellation and errors to plain comparisons.
 */
#include "os/net/DigestListener.h"
#include "os/sys/Event.h"
#include "os/core/Exception.h"
#include "os/io/InputStream.h"
#include "os/net/Md5.h"
#include "os/io/MemoryInputStream.h"
#include "os/net/Sha1.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// High nibble first, in lower case, to match the tools' output: 0xAB gives index 10, then 11, so
// "ab".
std::string hex(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Bytes that are not a repeating pattern at any block size.
std::vector<uint8_t> sampleBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    // The seed must not be zero: the shift and xor steps map zero to zero, which would make every
    // byte 0. Being fixed, it gives the same bytes on each run, and a shorter sample is a prefix
    // of a longer one.
    uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = uint8_t(state);
    }
    return bytes;
}

// The first word printed by the tool (md5sum, sha1sum) for the bytes.
std::string toolDigest(const char* tool, const std::vector<uint8_t>& bytes)
{
    char pattern[] = "/tmp/kestrun-digest-XXXXXX";
    // mkstemp creates the file and writes its real name over the X's, so the pattern has to be a
    // writable array and serves as the path from here on.
    const int fd = ::mkstemp(pattern);
    // The ASSERT macros return without a value, so a function that returns a string has to use
    // EXPECT.
    EXPECT_GE(fd, 0);
    ::close(fd);
    {
        // The inner scope closes the stream, and so flushes the bytes to disk, before the tool
        // opens the file.
        std::ofstream file(pattern, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string command = std::string(tool) + " " + pattern;
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    char line[256] = {};
    if (pipe) {
        if (!std::fgets(line, sizeof line, pipe))
            line[0] = 0;
        ::pclose(pipe);
    }
    // pclose has waited for the tool to exit, so the file is no longer being read.
    std::filesystem::remove(pattern);
    std::string text(line);
    // The tool prints the digest, then spaces and the file name. Without a space the whole text is
    // kept, so a tool that printed nothing gives an empty string and the comparison fails.
    return text.substr(0, text.find(' '));
}

std::string md5Of(const std::vector<uint8_t>& bytes)
{
    uint8_t out[os::Md5::digestSize];
    EXPECT_TRUE(os::Md5::digest(bytes.data(), uint32_t(bytes.size()), out));
    return hex(out, sizeof out);
}

// Records what a stream digest tells its listener, as "s", "a<count>", "f", "c".
class RecordingListener : public os::DigestListener {
public:
    void started() override { events.push_back("s"); }
    void finished() override { events.push_back("f"); }
    void cancelled() override { events.push_back("c"); }
    // The count goes into the text, so comparing one vector checks both the order of the calls and
    // the block sizes.
    void advanced(uint64_t bytes) override { events.push_back("a" + std::to_string(bytes)); }

    std::vector<std::string> events;
};

// A memory stream that counts its reads and may set an event after the first one.
class CountingStream : public os::MemoryInputStream {
public:
    CountingStream(const std::vector<uint8_t>& bytes, os::Event* setAfterFirstRead = nullptr)
        : os::MemoryInputStream(bytes.data(), uint32_t(bytes.size()))
        , m_setAfterFirstRead(setAfterFirstRead)
    {
    }
    uint32_t read(void* buffer, uint32_t count) override
    {
        // Counted before the base class reads, so a read that delivers no bytes counts too.
        ++reads;
        const uint32_t got = os::MemoryInputStream::read(buffer, count);
        // This runs after each read, once the bytes are in the buffer, so the digest meets the
        // cancellation only after a read that succeeded.
        if (m_setAfterFirstRead)
            m_setAfterFirstRead->set();
        return got;
    }
    int reads = 0;

private:
    // Borrowed, and null when no cancellation is wanted.
    os::Event* m_setAfterFirstRead;
};

class FailingStream : public os::MemoryInputStream {
public:
    FailingStream()
        : os::MemoryInputStream(nullptr, 0)
    {
    }
    uint32_t read(void*, uint32_t) override { throw os::IOException(u"disk gone"); }
};

// With 55 bytes, the padding byte and the 8-byte length just fill the block: 55 + 1 + 8 = 64. With
// 56 they need a second block.
TEST(DigestTest, Md5MatchesMd5sum)
{
    // Lengths around the 56-byte padding limit and the 64-byte block.
    for (size_t length : {0, 1, 3, 55, 56, 63, 64, 65, 127, 128, 1000, 70000}) {
        SCOPED_TRACE(length);
        const auto bytes = sampleBytes(length);
        EXPECT_EQ(md5Of(bytes), toolDigest("md5sum", bytes));
    }
}

TEST(DigestTest, Md5OfAbcIsTheStandardValue)
{
    EXPECT_EQ(md5Of({'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(DigestTest, Sha1OfStreamRangeMatchesSha1sum)
{
    const auto bytes = sampleBytes(20000);
    // The range is half open: end is the first byte left out, so {500, 500} is empty.
    struct Case {
        uint32_t start;
        uint32_t end;
    };
    const Case cases[] = {
        {0, 20000}, {0, 4096}, {0, 8192}, {1, 4097}, {123, 9999}, {19999, 20000}, {500, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        // A fresh stream for each case, so that none depends on the read position left by the one
        // before.
        os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
        uint8_t out[os::Sha1::digestSize];
        ASSERT_TRUE(os::Sha1::digestStream(stream, c.start, c.end, out, nullptr, nullptr));
        const std::vector<uint8_t> range(bytes.begin() + c.start, bytes.begin() + c.end);
        EXPECT_EQ(hex(out, sizeof out), toolDigest("sha1sum", range));
    }
}

TEST(DigestTest, Sha1OfEmptyRangeIsDigestOfNoInput)
{
    const auto bytes = sampleBytes(100);
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    uint8_t out[os::Sha1::digestSize];
    ASSERT_TRUE(os::Sha1::digestStream(stream, 40, 40, out, nullptr, nullptr));
    EXPECT_EQ(hex(out, sizeof out), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(DigestTest, Sha1OfRangePastStreamEndDigestsTheBytesThatCame)
{
    const auto bytes = sampleBytes(5000);
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    uint8_t out[os::Sha1::digestSize];
    // Only 4000 of the 8000 requested bytes exist. The call still returns true and digests those.
    ASSERT_TRUE(os::Sha1::digestStream(stream, 1000, 9000, out, nullptr, nullptr));
    const std::vector<uint8_t> tail(bytes.begin() + 1000, bytes.end());
    EXPECT_EQ(hex(out, sizeof out), toolDigest("sha1sum", tail));

    // A start beyond the stream gives the digest of nothing.
    os::MemoryInputStream again(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(os::Sha1::digestStream(again, 6000, 7000, out, nullptr, nullptr));
    EXPECT_EQ(hex(out, sizeof out), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(DigestTest, Sha1ReportsEachBlockToListener)
{
    struct Case {
        uint32_t length;
        std::vector<std::string> events;
        int reads;
    };
    // A block shorter than 4096 bytes ends the reading: 5000 bytes come as 4096 and 904, with no
    // third read.
    const Case cases[] = {
        // A range of whole blocks ends with one more read that gives nothing.
        {4096, {"s", "a4096", "a0", "f"}, 2},
        {5000, {"s", "a4096", "a904", "f"}, 2},
        {10, {"s", "a10", "f"}, 1},
        {0, {"s", "a0", "f"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const auto bytes = sampleBytes(c.length);
        CountingStream stream(bytes);
        RecordingListener listener;
        uint8_t out[os::Sha1::digestSize];
        ASSERT_TRUE(os::Sha1::digestStream(stream, 0, c.length, out, nullptr, &listener));
        EXPECT_EQ(listener.events, c.events);
        EXPECT_EQ(stream.reads, c.reads);
    }
}

TEST(DigestTest, Sha1CancelledAfterBlockLeavesOutUntouched)
{
    const auto bytes = sampleBytes(10000);
    struct Case {
        const char* name;
        bool setBefore;
    };
    for (const Case& c : {Case{"set before the call", true}, Case{"set during the first read", false}}) {
        SCOPED_TRACE(c.name);
        os::Event cancel(true, c.setBefore);
        CountingStream stream(bytes, c.setBefore ? nullptr : &cancel);
        RecordingListener listener;
        uint8_t out[os::Sha1::digestSize];
        // A known filling shows whether a cancelled call wrote to the output.
        std::fill(std::begin(out), std::end(out), 0xAB);
        EXPECT_FALSE(os::Sha1::digestStream(stream, 0, 10000, out, &cancel, &listener));
        // Even an event set beforehand allows one read. The cancellation is seen before that block
        // is reported, so neither an "a4096" nor an "f" appears.
        EXPECT_EQ(stream.reads, 1);
        EXPECT_EQ(listener.events, (std::vector<std::string>{"s", "c"}));
        EXPECT_EQ(hex(out, sizeof out), "abababababababababababababababababababab");
    }
}

TEST(DigestTest, Sha1PassesStreamErrorsThrough)
{
    FailingStream stream;
    uint8_t out[os::Sha1::digestSize];
    try {
        os::Sha1::digestStream(stream, 0, 100, out, nullptr, nullptr);
        // Without this line the test would pass when nothing is thrown.
        FAIL() << "no exception";
    } catch (const os::IOException& e) {
        EXPECT_EQ(e.message(), u"disk gone");
    }
}

}
