/*
 * Exercises the socket read and write streams, and the object that holds a pair of them, against
 * an in-memory connection instead of a network. A test queues answers, drives a stream, then
 * compares the returned bytes, the stream position, the bytes that reached the connection and the
 * traffic tally. The queue is used up in order, so the sequence of reads within a test matters:
 * what one read leaves over is what the next one gets.
 */
#include "os/net/SecureConnection.h"
#include "os/net/SocketReadStream.h"
#include "os/net/SocketStreams.h"
#include "os/net/SocketWriteStream.h"
#include "os/io/StreamExceptions.h"
#include "os/net/TrafficListener.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

namespace {

// Adds up what the streams report.
class TrafficTally : public os::TrafficListener {
public:
    // Arguments are added as increments, so a byte reported twice would show up in the totals.
    void add(uint64_t received, uint64_t sent) override
    {
        m_received += received;
        m_sent += sent;
    }
    uint64_t received() const { return m_received; }
    uint64_t sent() const { return m_sent; }

private:
    uint64_t m_received = 0;
    uint64_t m_sent = 0;
};

// A connection that answers reads from a script of results (bytes or error codes) and
// takes writes up to a limit.
class ScriptedConnection : public os::SecureConnection {
public:
    // Each entry: a text to deliver, or an error code when the text is empty.
    struct Answer {
        std::string bytes;
        int32_t code = 0;
    };
    std::deque<Answer> reads;
    int32_t writeResult = -1; // -1: take everything
    std::string written;
    int flushes = 0;

    // An exhausted script gives -1, the same result as a scripted -1, so a test that reads past
    // its data sees a time-out and does not hang.
    int32_t read(void* buffer, int32_t count) override
    {
        if (reads.empty())
            return -1;
        Answer& next = reads.front();
        if (next.bytes.empty()) {
            // The code is copied out first because next refers to the entry that pop_front
            // destroys.
            int32_t code = next.code;
            reads.pop_front();
            return code;
        }
        // One call never crosses an entry, which is how short reads arise: asking for 5 with "cd"
        // in front gives 2.
        int32_t n = std::min<int32_t>(count, int32_t(next.bytes.size()));
        memcpy(buffer, next.bytes.data(), size_t(n));
        next.bytes.erase(0, size_t(n));
        // A used-up entry must go at once; left in the queue with empty text, it would be taken
        // for an error code of 0 on the next read.
        if (next.bytes.empty())
            reads.pop_front();
        return n;
    }
    int32_t write(const void* buffer, int32_t count) override
    {
        // With writeResult 2, a 3-byte write takes 2 and a 1-byte write takes 1.
        int32_t n = writeResult < 0 ? count : std::min(writeResult, count);
        if (n > 0)
            written.append(static_cast<const char*>(buffer), size_t(n));
        return writeResult == 0 ? 0 : n;
    }
    int32_t flush() override { return ++flushes; }
    bool connect(os::Event*, int32_t*) override { return true; }
    void close() override {}
    // A queued error code also counts as readable.
    bool waitReadable(uint32_t) override { return !reads.empty(); }
    os::String errorText() override { return os::String(u"scripted"); }
};

}

TEST(SocketStreamsTest, ReadGathersShortReadsAndCountsTraffic)
{
    ScriptedConnection connection;
    connection.reads = {{"ab"}, {"cd"}, {"ef"}};
    TrafficTally counter;
    os::SocketReadStream input(connection, &counter);
    EXPECT_EQ(input.peekByte(), 'a');
    EXPECT_EQ(input.position(), 0u);
    char buffer[5] = {};
    // The peeked 'a' comes first, then "b", "cd" and "e" from three entries, which leaves "f" for
    // the next read.
    EXPECT_EQ(input.read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    EXPECT_EQ(input.position(), 5u);
    // A failure after some bytes came gives those bytes.
    EXPECT_EQ(input.read(buffer, 4), 1u);
    EXPECT_EQ(buffer[0], 'f');
    // The peeked byte counts once as traffic.
    EXPECT_EQ(counter.received(), 6u);
    EXPECT_EQ(counter.sent(), 0u);
    EXPECT_FALSE(input.isEOF());
    EXPECT_FALSE(input.seek(0, os::seekStart));
}

TEST(SocketStreamsTest, ReadFailuresThrowTheStreamExceptions)
{
    ScriptedConnection connection;
    connection.reads = {{"", -1}, {"", -29312}};
    // The stream gets no listener here, so the reads must work without one.
    os::SocketReadStream input(connection, nullptr);
    char buffer[4];
    try {
        input.read(buffer, 4);
        ADD_FAILURE() << "no exception";
    } catch (const os::EStreamReadTimeout& e) {
        EXPECT_EQ(utf8(e.message()), "Stream read timeout IO exception");
    }
    try {
        // The first failure used up its entry, so this read meets -29312.
        input.read(buffer, 4);
        ADD_FAILURE() << "no exception";
    } catch (const os::EStreamReadTimeout&) {
        ADD_FAILURE() << "a TLS error is not a time-out";
    } catch (const os::EStreamException& e) {
        EXPECT_EQ(utf8(e.message()), "Stream IO exception");
    }
    // The script is empty by now, so a read that reached the connection would get -1; asking for
    // nothing must return 0 without throwing.
    EXPECT_EQ(input.read(buffer, 0), 0u);
}

TEST(SocketStreamsTest, WriteCountsAndFailsOnNothingTaken)
{
    ScriptedConnection connection;
    TrafficTally counter;
    os::SocketWriteStream output(connection, &counter);
    EXPECT_EQ(output.write("hello", 5), 5u);
    output.writeByte('!');
    connection.writeResult = 2;
    // A partial write is returned as it is: "z" is not retried, and position and tally grow by 2,
    // from 6 to 8.
    EXPECT_EQ(output.write("xyz", 3), 2u);
    EXPECT_EQ(connection.written, "hello!xy");
    EXPECT_EQ(output.position(), 8u);
    EXPECT_EQ(counter.sent(), 8u);
    EXPECT_EQ(counter.received(), 0u);
    output.flush();
    EXPECT_EQ(connection.flushes, 1);
    connection.writeResult = 0;
    try {
        output.write("a", 1);
        ADD_FAILURE() << "no exception";
    } catch (const os::EStreamWriteFailed& e) {
        EXPECT_EQ(utf8(e.message()), "Stream write failed IO exception");
    }
}

// Each owner's streams are its own, over its own connection: two connections at once (a
// session and its successor, or two test peers) never read or write each other's bytes,
// and one owner going leaves the other's streams working.
TEST(SocketStreamsTest, EachOwnerHasItsOwnStreamsOverItsOwnConnection)
{
    // The test keeps this raw pointer only to look at the script and the written bytes, and never
    // deletes it; it is used while streams is alive.
    auto* first = new ScriptedConnection;
    first->reads = {{"1a"}};
    auto streams = std::make_unique<os::SocketStreams>(first, nullptr);
    os::SocketReadStream& input = streams->input();
    os::SocketWriteStream& output = streams->output();
    EXPECT_EQ(&streams->input(), &input);
    EXPECT_EQ(&streams->output(), &output);
    {
        auto* second = new ScriptedConnection;
        second->reads = {{"2"}};
        os::SocketStreams other(second, nullptr);
        EXPECT_NE(&other.input(), &input);
        EXPECT_NE(&other.output(), &output);
        EXPECT_EQ(other.input().readByte(), '2');
        other.output().writeByte('w');
        EXPECT_EQ(second->written, "w");
        EXPECT_TRUE(first->written.empty());
    }
    // These reads come after the inner pair is gone, and take "1a" through both the saved
    // reference and a fresh input() call, which must share one state.
    EXPECT_EQ(input.readByte(), '1');
    EXPECT_EQ(streams->input().readByte(), 'a');
    output.write("out", 3);
    EXPECT_EQ(first->written, "out");
    // Both bytes have been read, so the script is empty and nothing is readable.
    EXPECT_FALSE(streams->waitReadable(0));
    EXPECT_EQ(utf8(streams->errorText()), "scripted");
}
