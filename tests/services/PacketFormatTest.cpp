/*
 * Pins down the byte format of session packets: length-prefixed short strings, the packet header,
 * the session info record, and the exceptions raised when they are malformed or cut. Most tests
 * are tables of hand-written bytes, or of texts whose written bytes are examined, with one
 * expected result per row. Strings and payloads go through PacketInputStream, while the header
 * tests call readHeader of a session that HeaderBench sets up over an in-memory connection.
 */
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataReader.h"
#include "os/io/DataWriter.h"
#include "os/io/MemoryInputStream.h"
#include "os/net/SocketStreams.h"
#include "services/ShortUtf8.h"
#include "services/session/PacketInputStream.h"
#include "services/session/PacketStrings.h"
#include "services/session/SessionExceptions.h"
#include "support/SessionDoubles.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using sessiontest::writtenBytes;

// The length handed to os::String counts UTF-16 units, not repetitions: a character outside the
// basic plane takes two, so 17,500 of them make 35,000 units.
os::String repeated(const char16_t* unit, size_t times)
{
    std::u16string text;
    for (size_t i = 0; i < times; ++i)
        text += unit;
    return os::String(text.c_str(), uint32_t(text.size()));
}

// A session over an in-memory connection, for the header operations.
struct HeaderBench {
    // Members are initialized in declaration order, and each needs the earlier ones: streams takes
    // the connection, session takes streams and port. The raw connection pointer is kept so that a
    // test can read its count of closes.
    HeaderBench()
        : connection(new sessiontest::MemoryConnection)
        , streams(connection, nullptr)
        , session(&streams, 0, port)
    {
    }
    sessiontest::MemoryConnection* connection;
    sessiontest::PumpedPort port;
    os::SocketStreams streams;
    sessiontest::TestSession session;
};

}

// A text too long for its prefix is shortened to the last whole character that fits, not rejected.
// With a u8 prefix, 128 two-byte characters are 256 bytes, one more than 255, so 127 of them go
// out as 254 bytes. With a u16 prefix, 17,500 four-byte characters are 70,000 bytes; 16,383 fit,
// which is 65,532 bytes.
TEST(PacketFormatTest, StringsAreCutAtTheirLimitsBeforeAWholeCharacter)
{
    struct Case {
        const char* name;
        os::String text;
        bool shortForm;  // writeShortUtf8 (u8) or writeShortString (u16)
        size_t count;
    };
    const Case cases[] = {
        {"300 ASCII bytes as 255", repeated(u"a", 300), true, 255},
        {"two-byte characters stop before byte 256", repeated(u"\u00fc", 128), true, 254},
        {"70,000 ASCII bytes as 65,535", repeated(u"a", 70000), false, 65535},
        // 21,845 three-byte characters are 65,535 bytes; the next one would pass the limit.
        {"three-byte characters end at 65,535", repeated(u"\u20ac", 23334), false, 65535},
        {"two-byte characters stop before byte 65,536", repeated(u"\u00fc", 35000), false, 65534},
        {"four-byte characters stop at a whole one", repeated(u"\U0001F600", 17500), false, 65532},
        {"empty", os::String(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = writtenBytes([&](os::DataWriter& w) {
            if (c.shortForm)
                writeShortUtf8(w, c.text);
            else
                session::writeShortString(w, c.text);
        });
        const size_t prefix = c.shortForm ? 1 : 2;
        ASSERT_EQ(bytes.size(), prefix + c.count);
        // The u16 prefix is little-endian. The casts to uint8_t keep bytes from 0x80 up from being
        // sign-extended where char is signed.
        size_t declared = uint8_t(bytes[0]) | (c.shortForm ? 0 : size_t(uint8_t(bytes[1])) << 8);
        EXPECT_EQ(declared, c.count);
        // What went out is the start of the text's UTF-8, whole characters only.
        const std::string full = utf8(c.text);
        EXPECT_EQ(bytes.substr(prefix), full.substr(0, c.count));
        // A text that was not cut has no following byte to look at.
        if (c.count < full.size()) {
            // UTF-8 continuation bytes have the form 10xxxxxx. If the first byte left out were one
            // of these, the cut would have split a character.
            EXPECT_NE(uint8_t(full[c.count]) & 0xC0, 0x80);
        }
    }
}

// Each row hands a payload to one read operation and says whether it must throw
// PacketParsingException. The checks inside the lambdas cover what was returned and how much was
// consumed.
TEST(PacketFormatTest, ShortStringsAndPayloadReadsAsATable)
{
    struct Case {
        const char* name;
        std::string payload;
        std::function<void(session::PacketInputStream&)> read;
        bool fails;
    };
    // 40,000 is 0x9C40, sent as 40 9C. Its top bit is set, so a signed 16-bit length would come
    // out as -25,536.
    const std::string long40k(40000, 'x');
    // Payloads with zero bytes need the explicit size, as a plain literal would end at the first
    // one. Some literals are split because a hex escape swallows the hex digits after it:
    // "\x00abc" would be a single escape.
    const Case cases[] = {
        {"40,000 bytes read whole (the length is unsigned)", std::string("\x40\x9c", 2) + long40k,
         [&](session::PacketInputStream& s) {
             os::DataReader reader(s);
             EXPECT_EQ(utf8(session::readShortString(reader)), long40k);
             EXPECT_TRUE(s.isEOF());
         },
         false},
        {"a length past the payload", std::string("\x05\x00" "abc", 5),
         [](session::PacketInputStream& s) {
             os::DataReader reader(s);
             session::readShortString(reader);
         },
         true},
        {"a length cut in half", std::string("\x05", 1),
         [](session::PacketInputStream& s) {
             os::DataReader reader(s);
             session::readShortString(reader);
         },
         true},
        {"text up to the first zero byte; the bytes after it are consumed", std::string("\x05\x00" "ab\0cd", 7),
         [](session::PacketInputStream& s) {
             os::DataReader reader(s);
             EXPECT_EQ(utf8(session::readShortString(reader)), "ab");
             // The length covers all five bytes, so the stream must stand behind "cd" although the
             // text ended at the zero byte. Otherwise the next field would be read from the wrong
             // place.
             EXPECT_TRUE(s.isEOF());
         },
         false},
        {"malformed UTF-8 does not fail the read", std::string("\x03\x00" "a\xff" "b", 5),
         [](session::PacketInputStream& s) {
             os::DataReader reader(s);
             session::readShortString(reader);
             EXPECT_TRUE(s.isEOF());
         },
         false},
        {"readUInt32 with two bytes left: low half, no error", std::string("\x34\x12", 2),
         [](session::PacketInputStream& s) { EXPECT_EQ(s.readUInt32(), 0x1234u); },
         false},
        {"read takes what there is, then fails", std::string("abc"),
         [](session::PacketInputStream& s) {
             char buffer[8];
             // Three of the eight bytes asked for exist, so the read ends in the exception, not in
             // a short count.
             s.read(buffer, 8);
         },
         true},
        {"readByte at the end", std::string(),
         [](session::PacketInputStream& s) { s.readByte(); },
         true},
        {"peekByte at the end", std::string("a"),
         [](session::PacketInputStream& s) {
             EXPECT_EQ(s.readByte(), 'a');
             s.peekByte();
         },
         true},
        {"seek past the end", std::string("abcd"),
         [](session::PacketInputStream& s) { s.seek(5, os::seekStart); },
         true},
        {"seek inside", std::string("abcd"),
         [](session::PacketInputStream& s) {
             // The position just behind the last byte is still valid: 4 of 4 is accepted, while 5
             // in the row above throws.
             EXPECT_TRUE(s.seek(4, os::seekStart));
             EXPECT_EQ(s.position(), 4u);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is given a pointer into the row's payload, which stays alive in cases for the
        // whole loop.
        session::PacketInputStream stream(c.payload.data(), uint32_t(c.payload.size()));
        if (c.fails)
            EXPECT_THROW(c.read(stream), session::PacketParsingException);
        else
            EXPECT_NO_THROW(c.read(stream));
    }
}

TEST(PacketFormatTest, ShortStringRoundTripsThroughTheWriter)
{
    // Holds characters of one, two, three and four UTF-8 bytes, the last a surrogate pair in
    // UTF-16, so each encoded width passes through writer and reader.
    const os::String text(u"Stra\u00dfe \u20ac \U0001F697");
    std::string bytes = writtenBytes([&](os::DataWriter& w) { session::writeShortString(w, text); });
    session::PacketInputStream stream(bytes.data(), uint32_t(bytes.size()));
    os::DataReader reader(stream);
    EXPECT_EQ(utf8(session::readShortString(reader)), utf8(text));
}

TEST(PacketFormatTest, HeadersAsTheyAreWrittenAndRead)
{
    os::Vector<uint8_t> out;
    // The length field counts the packet id too: a payload of 5 with an id is written as 7, flags
    // become 4, and 0xABCD follows as CD AB. The arguments 7 and 9 land in swapped order, 9 in the
    // third byte and 7 in the fourth.
    session::ServicesSession::writeHeader(3, out, 5, 7, 9, true, 0xABCD);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string("\x01\x03\x09\x07\x04\x07\x00\x00\x00\xcd\xab", 11));
    // out still holds the first header here. Exactly nine bytes afterwards shows that writeHeader
    // replaces the content and does not append. 300 is 0x012C, written as 2C 01 00 00.
    session::ServicesSession::writeHeader(0, out, 300, 2, 0, false, 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string("\x01\x00\x00\x02\x00\x2c\x01\x00\x00", 9));

    struct Case {
        const char* name;
        std::string bytes;
        bool hasId;
        uint16_t packetId;
        uint32_t payloadLength;
    };
    // An id is read for flags 4, and its two bytes are taken off the length, so 2 becomes a
    // payload of 0. Flags 5 contains the same bit but carries no id. Rows without an id expect
    // packetId 0xFFFF.
    const Case cases[] = {
        {"flags 4, length 2: an id and an empty payload", std::string("\x01\x06\x00\x00\x04\x02\x00\x00\x00\x05\x00", 11),
         true, 5, 0},
        {"flags 1: no id", std::string("\x01\x06\x00\x00\x01\x03\x00\x00\x00", 9), false, 0xFFFF, 3},
        {"flags 2: no id", std::string("\x01\x06\x00\x00\x02\x03\x00\x00\x00", 9), false, 0xFFFF, 3},
        {"flags 5: no id", std::string("\x01\x06\x00\x00\x05\x03\x00\x00\x00", 9), false, 0xFFFF, 3},
        {"a length above 16 MiB is framed as it stands", std::string("\x01\x06\x00\x00\x00\xf0\xff\xff\xff", 9), false,
         0xFFFF, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::MemoryInputStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
        HeaderBench bench;
        session::PacketHeader header;
        // The initial values differ from what the rows expect, so a field that readHeader skipped
        // would show up.
        EXPECT_EQ(header.channel, 255);
        EXPECT_EQ(header.payloadLength, 0xFFFFFFFFu);
        bench.session.readHeader(stream, header);
        EXPECT_EQ(header.hasId, c.hasId);
        EXPECT_EQ(header.packetId, c.packetId);
        EXPECT_EQ(header.payloadLength, c.payloadLength);
        EXPECT_EQ(header.channel, 6);
    }
}

TEST(PacketFormatTest, HeaderFaultsEndTheConnection)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool talkBroken;
        const char* lastError;
        int closes;
    };
    // A wrong version closes the connection once and leaves a text in lastError. The other rows
    // throw IOException with the connection still open and no text. With flags 4 the length
    // includes the two id bytes, so 0 or 1 cannot hold an id.
    const Case cases[] = {
        {"version 2", std::string("\x02\x06\x00\x00\x00\x00\x00\x00\x00", 9), true, "Wrong meta-protocol version!", 1},
        {"flags 4 with length 0", std::string("\x01\x06\x00\x00\x04\x00\x00\x00\x00", 9), false, "", 0},
        {"flags 4 with length 1", std::string("\x01\x06\x00\x00\x04\x01\x00\x00\x00\x01", 10), false, "", 0},
        {"cut in mid-header", std::string("\x01\x06\x00", 3), false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderBench bench;
        session::PacketHeader header;
        os::MemoryInputStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
        if (c.talkBroken)
            EXPECT_THROW(bench.session.readHeader(stream, header), session::TalkBrokenException);
        else
            EXPECT_THROW(bench.session.readHeader(stream, header), os::IOException);
        EXPECT_EQ(utf8(bench.session.lastError()), c.lastError);
        EXPECT_EQ(bench.connection->closes, c.closes);
    }
}

TEST(PacketFormatTest, SessionInfoOfType2CutBeforeThePacketIdIsAParseFailure)
{
    HeaderBench bench;
    const std::string whole = sessiontest::sessionInfo(2, 77, 9);
    session::SessionInfo info;
    // The defaults differ from the 2, 77 and 9 expected after the read, so each field must really
    // have been filled in.
    EXPECT_EQ(info.type, 255);
    EXPECT_EQ(info.sessionId, 0xFFFFFFFFu);
    EXPECT_EQ(info.packetId, 0xFFFF);
    session::PacketInputStream stream(whole.data(), uint32_t(whole.size()));
    bench.session.readSessionInfo(stream, info);
    EXPECT_EQ(info.type, 2);
    EXPECT_EQ(info.sessionId, 77u);
    EXPECT_EQ(info.packetId, 9);

    // The same bytes, but declared one shorter: a record that lacks just its last byte must throw
    // instead of returning a partly filled info.
    session::PacketInputStream cut(whole.data(), uint32_t(whole.size() - 1));
    session::SessionInfo partial;
    EXPECT_THROW(bench.session.readSessionInfo(cut, partial), session::PacketParsingException);
}

TEST(PacketFormatTest, ExceptionTexts)
{
    EXPECT_EQ(utf8(session::TalkBrokenException().message()), "Talk with the server has been broken");
    EXPECT_EQ(utf8(session::PacketParsingException().message()), "Parsing packet from server exception");
    EXPECT_EQ(utf8(session::PacketProcessingException().message()), "Unknown exception");
}
