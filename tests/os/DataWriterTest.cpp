/*
 * Checks that a writer produces the exact bytes expected for integers, strings, marks, padding and
 * text in several encodings. Most tests write through a small fixture that joins a writer to a
 * growable byte stream, then drain that stream and compare. Several feed the drained bytes to a
 * reader as well, so the two sides are held to one format. Draining empties the stream, so a test
 * that needs the bytes twice keeps them in a local variable.
 */
#include "os/io/DataWriter.h"

#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataReader.h"
#include "os/core/Exception.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/MemoryOutputStream.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A writer over a growable byte stream, and what it has written so far.
class Sink {
public:
    explicit Sink(uint32_t encoding = os::encodingUtf16LE) : stream(16), writer(stream)
    {
        writer.setEncoding(encoding);
    }

    // Hands over the bytes and leaves the stream empty, so a second call returns just what was
    // written in between. The test of the 512-byte limit relies on this.
    Bytes bytes()
    {
        os::Vector<uint8_t> taken;
        stream.takeBytes(taken);
        return Bytes(taken.begin(), taken.end());
    }

    // Must stay declared before the writer: members are constructed in declaration order and the
    // writer is built on this stream. Destruction runs the other way, so the writer goes first.
    os::ByteBufferOutputStream stream;
    os::DataWriter writer;
};

// Passes the length explicitly, so the text's extent does not depend on finding a terminator.
os::String str(const std::u16string& units)
{
    return os::String(units.data(), uint32_t(units.size()));
}

}

TEST(DataWriterTest, WritesIntegersLowByteFirstAndReadsThemBack)
{
    struct Case {
        const char* name;
        std::function<void(os::DataWriter&)> write;
        Bytes bytes;
        std::function<int64_t(os::DataReader&)> read;
        int64_t value;
    };
    // The write takes a wider integer and keeps the low 16 bits: 0x5ABCD is stored as CD AB. In
    // the last case the order in which the three reads are evaluated does not matter, because the
    // bytes are equal and their sum is 513.
    const Case cases[] = {
        {"int16", [](os::DataWriter& w) { w.writeInt16(0x1234); }, {0x34, 0x12},
         [](os::DataReader& r) { return r.readInt16(); }, 0x1234},
        {"int16 negative", [](os::DataWriter& w) { w.writeInt16(-2); }, {0xFE, 0xFF},
         [](os::DataReader& r) { return r.readInt16(); }, -2},
        {"int16 keeps the low half", [](os::DataWriter& w) { w.writeInt16(0x5ABCD); }, {0xCD, 0xAB},
         [](os::DataReader& r) { return r.readUInt16(); }, 0xABCD},
        {"int32", [](os::DataWriter& w) { w.writeInt32(0x12345678); }, {0x78, 0x56, 0x34, 0x12},
         [](os::DataReader& r) { return r.readInt32(); }, 0x12345678},
        {"int32 high bit", [](os::DataWriter& w) { w.writeInt32(int32_t(0x80000001)); },
         {0x01, 0x00, 0x00, 0x80}, [](os::DataReader& r) { return r.readUInt32(); }, 0x80000001},
        {"int64", [](os::DataWriter& w) { w.writeInt64(int64_t(0x8102030405060708)); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81},
         [](os::DataReader& r) { return r.readInt64(); }, int64_t(0x8102030405060708)},
        {"repeated byte", [](os::DataWriter& w) { w.writeByteRepeated(0xAB, 3); }, {0xAB, 0xAB, 0xAB},
         [](os::DataReader& r) { return r.readByte() + r.readByte() + r.readByte(); }, 3 * 0xAB},
    };
    for (const Case& test : cases) {
        Sink sink;
        test.write(sink.writer);
        // Taken once and kept, because both the comparison and the read-back need the bytes and a
        // second call would return none.
        const Bytes bytes = sink.bytes();
        EXPECT_EQ(bytes, test.bytes) << test.name;
        os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
        os::DataReader reader(in);
        EXPECT_EQ(test.read(reader), test.value) << test.name;
    }
}

TEST(DataWriterTest, WritesStringFormsThatTheReaderReadsBack)
{
    struct Case {
        std::u16string text;
        bool longForm;
        Bytes bytes;
    };
    const Case cases[] = {
        {u"Ab", false, {0x02, 0x41, 0x00, 0x62, 0x00}},
        {u"Ab", true, {0x02, 0x00, 0x00, 0x00, 0x41, 0x00, 0x62, 0x00}},
        {u"", false, {0x00}},
        {u"", true, {0x00, 0x00, 0x00, 0x00}},
        {u"\u20AC", false, {0x01, 0xAC, 0x20}},
    };
    for (const Case& test : cases) {
        Sink sink;
        sink.writer.writeString(str(test.text), test.longForm);
        // A marker directly behind the string: reading it back correctly shows that the reader
        // consumed as many bytes as the writer produced, even for the empty string, whose short
        // form is a single zero byte.
        sink.writer.writeInt16(0x7777);
        Bytes bytes = sink.bytes();
        Bytes expected = test.bytes;
        expected.insert(expected.end(), {0x77, 0x77});
        EXPECT_EQ(bytes, expected) << (test.longForm ? "long " : "short ") << test.text.size();

        os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
        os::DataReader reader(in);
        os::String back;
        reader.readString(back, test.longForm);
        EXPECT_EQ(text(back), test.text);
        EXPECT_EQ(reader.readUInt16(), 0x7777u);
    }
}

TEST(DataWriterTest, ShortFormCutsLongTextAtItsLimit)
{
    // The short form stores its length in one byte, so 255 units is the most it can hold.
    std::u16string longText(300, u'x');
    // A surrogate pair that the limit would split is left out whole.
    std::u16string paired(254, u'y');
    // Adds two surrogate units and one more to 254, for 257 in all. Cutting at 255 would keep the
    // high half without its partner, so the text ends at 254.
    paired += u"\U0001F600z";

    struct Case {
        std::u16string text;
        std::u16string stored;
    };
    const Case cases[] = {
        {longText, longText.substr(0, 255)},
        {paired, paired.substr(0, 254)},
        {std::u16string(255, u'w'), std::u16string(255, u'w')},
    };
    for (const Case& test : cases) {
        Sink sink;
        sink.writer.writeString(str(test.text), false);
        sink.writer.writeInt32(0x0BADF00D);
        const Bytes bytes = sink.bytes();
        // One length byte, two bytes per stored unit and four for the marker: 515 bytes for 255
        // units, 513 for 254.
        EXPECT_EQ(bytes.size(), 1 + 2 * test.stored.size() + 4);

        // The rest of the file stays readable.
        os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
        os::DataReader reader(in);
        os::String back;
        reader.readString(back, false);
        EXPECT_EQ(text(back), test.stored);
        EXPECT_EQ(reader.readInt32(), 0x0BADF00D);
    }

    // The long form has a four-byte length, so the same 300 units come back uncut.
    Sink sink;
    sink.writer.writeString(str(longText), true);
    os::String back;
    const Bytes bytes = sink.bytes();
    os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
    os::DataReader(in).readString(back, true);
    EXPECT_EQ(text(back), longText);
}

TEST(DataWriterTest, WritesLinesInEachEncoding)
{
    struct Case {
        uint32_t encoding;
        Bytes bytes;
    };
    const Case cases[] = {
        {os::encodingUtf16LE, {0x78, 0x00, 0x0D, 0x00, 0x0A, 0x00}},
        {os::encodingUtf8, {0x78, 0x0D, 0x0A}},
        {os::encodingUtf16BE, {0x00, 0x78, 0x00, 0x0D, 0x00, 0x0A}},
        // The reader's "order from the mark" is little-endian for a writer.
        {os::encodingUtf16, {0x78, 0x00, 0x0D, 0x00, 0x0A, 0x00}},
    };
    for (const Case& test : cases) {
        Sink sink(test.encoding);
        EXPECT_TRUE(sink.writer.writeLine(os::String(u"x"))) << test.encoding;
        EXPECT_EQ(sink.bytes(), test.bytes) << test.encoding;
    }
    // The open byte order is resolved when the encoding is set, before any text is written. A
    // reader instead waits for its first unit.
    Sink utf16(os::encodingUtf16);
    EXPECT_EQ(utf16.writer.encoding(), uint32_t(os::encodingUtf16LE));
}

// Setting an unknown encoding is accepted; the effect shows later. Methods with a result return
// false, and the two without one silently write nothing.
TEST(DataWriterTest, UnknownEncodingWritesNoText)
{
    Sink sink(7);
    EXPECT_FALSE(sink.writer.writeText(os::String(u"abc")));
    EXPECT_FALSE(sink.writer.writeLine(os::String(u"abc")));
    EXPECT_FALSE(sink.writer.writeLineEnd());
    sink.writer.writeCharRepeated('a', 3);
    sink.writer.writeByteOrderMark();
    EXPECT_EQ(sink.bytes(), Bytes{});
}

// Padding must follow the rule by which the reader skips, or aligned data would not be found
// again: from 6 with n 4, two zeros lead to 8.
TEST(DataWriterTest, PadsToTheNextAlignedPosition)
{
    struct Case {
        uint32_t at;
        uint32_t n;
        size_t zeros;
    };
    const Case cases[] = {{6, 4, 2}, {8, 4, 0}, {0, 4, 0}, {1, 8, 7}, {5, 0, 0}, {5, 1, 0}, {4, 3, 2}};
    for (const Case& test : cases) {
        Sink sink;
        // The filler is 0xFF so that the zeros added by the padding can be told apart from what
        // was there before.
        sink.writer.writeByteRepeated(0xFF, test.at);
        sink.writer.padToAlignment(test.n);
        Bytes expected(test.at, 0xFF);
        expected.resize(test.at + test.zeros, 0);
        EXPECT_EQ(sink.bytes(), expected) << test.at << " to " << test.n;
    }
}

TEST(DataWriterTest, ByteOrderMarkOfEachEncoding)
{
    struct Case {
        uint32_t encoding;
        Bytes mark;
    };
    const Case cases[] = {
        {os::encodingUtf8, {0xEF, 0xBB, 0xBF}},
        {os::encodingUtf16BE, {0xFE, 0xFF}},
        {os::encodingUtf16LE, {0xFF, 0xFE}},
        {5, {}},
    };
    for (const Case& test : cases) {
        Sink sink(test.encoding);
        sink.writer.writeByteOrderMark();
        EXPECT_EQ(sink.bytes(), test.mark) << test.encoding;
    }
}

// Setting the flag writes nothing by itself. The first text puts FE FF in front and clears the
// flag, so the second text follows without another mark.
TEST(DataWriterTest, PendingMarkIsWrittenOnceBeforeUtf16Text)
{
    Sink sink(os::encodingUtf16BE);
    sink.writer.setBomPending(true);
    sink.writer.writeText(os::String(u"A"));
    sink.writer.writeText(os::String(u"B"));
    EXPECT_FALSE(sink.writer.bomPending());
    EXPECT_EQ(sink.bytes(), (Bytes{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}));
}

TEST(DataWriterTest, TextWithMarksReadsBackThroughTheMarkDetectingReader)
{
    const std::u16string lines[] = {u"Stra\u00DFe", u"\u20AC 5", u""};
    for (uint32_t encoding : {os::encodingUtf16BE, os::encodingUtf16LE, os::encodingUtf8}) {
        Sink sink(encoding);
        sink.writer.writeByteOrderMark();
        for (const std::u16string& line : lines)
            sink.writer.writeLine(str(line));
        const Bytes bytes = sink.bytes();

        os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
        os::DataReader reader(in);
        // UTF-16 is left open so that the reader must find the byte order from the mark; UTF-8 has
        // to be named, as its mark is merely skipped.
        reader.setEncoding(encoding == os::encodingUtf8 ? os::encodingUtf8 : os::encodingUtf16);
        for (const std::u16string& line : lines) {
            os::String back;
            reader.readLine(back);
            EXPECT_EQ(text(back), line) << encoding;
        }
        // The last line is empty and consists of CR LF alone. Reaching the end here shows that its
        // line end was consumed and nothing was written after it.
        EXPECT_TRUE(in.isEOF()) << encoding;
    }
}

TEST(DataWriterTest, EncodesUtf8Characters)
{
    struct Case {
        uint32_t codePoint;
        Bytes bytes;
    };
    // Values sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
    // and 0x10000. For example, 0xE9 splits into 3 and 0x29, giving C3 A9. Surrogates and values
    // above 0x10FFFF become EF BF BD, the encoding of 0xFFFD. There is no read-back, since the
    // reader returns 0xFFFD for four-byte forms.
    const Case cases[] = {
        {0x00, {0x00}},
        {0x41, {0x41}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0xE9, {0xC3, 0xA9}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0x20AC, {0xE2, 0x82, 0xAC}},
        {0xD7FF, {0xED, 0x9F, 0xBF}},
        {0xD800, {0xEF, 0xBF, 0xBD}},
        {0xDFFF, {0xEF, 0xBF, 0xBD}},
        {0xE000, {0xEE, 0x80, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {0x110000, {0xEF, 0xBF, 0xBD}},
        {0xFFFFFFFF, {0xEF, 0xBF, 0xBD}},
    };
    for (const Case& test : cases) {
        // Four bytes hold the longest form; the returned count says how many of them are valid.
        uint8_t out[4] = {};
        const uint32_t count = os::encodeUtf8Char(test.codePoint, out);
        EXPECT_EQ(Bytes(out, out + count), test.bytes) << std::hex << test.codePoint;

        Sink sink(os::encodingUtf8);
        sink.writer.writeUtf8Char(test.codePoint);
        EXPECT_EQ(sink.bytes(), test.bytes) << std::hex << test.codePoint;
    }
}

TEST(DataWriterTest, EncodesUtf16UnitsInEitherOrder)
{
    uint8_t out[2];
    EXPECT_EQ(os::encodeUtf16Unit(0x1234, out, os::encodingUtf16BE), 2u);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x12, 0x34}));
    os::encodeUtf16Unit(0x1234, out, os::encodingUtf16LE);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x34, 0x12}));
    // An encoding that names no byte order gets the low byte first, the same as little-endian.
    os::encodeUtf16Unit(0x1234, out, os::encodingUtf8);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x34, 0x12}));

    Sink big(os::encodingUtf16BE);
    big.writer.writeUtf16Char(0xABCD);
    EXPECT_EQ(big.bytes(), (Bytes{0xAB, 0xCD}));
}

TEST(DataWriterTest, WritesTheSelectedPartOfAText)
{
    const os::String sample = str(u"a\U0001F600b\xD800");
    struct Case {
        const char* name;
        uint32_t start;
        uint32_t count;
        uint32_t written;
        Bytes utf8;
    };
    // The result counts the UTF-16 units taken from the text, not bytes or characters: the whole
    // text counts 5 but produces 9 bytes. A pair is joined only if the selection contains both
    // halves; a half on its own becomes EF BF BD. A start at or past the end writes nothing.
    const Case cases[] = {
        {"whole text, pair joined", 0, os::npos, 5, {0x61, 0xF0, 0x9F, 0x98, 0x80, 0x62, 0xEF, 0xBF, 0xBD}},
        {"count cut to the end", 3, 100, 2, {0x62, 0xEF, 0xBF, 0xBD}},
        {"pair split by the selection", 0, 2, 2, {0x61, 0xEF, 0xBF, 0xBD}},
        {"low half alone", 2, 1, 1, {0xEF, 0xBF, 0xBD}},
        {"start at the end", 5, os::npos, 0, {}},
        {"start beyond the end", 9, 2, 0, {}},
    };
    for (const Case& test : cases) {
        Sink sink(os::encodingUtf8);
        EXPECT_EQ(sink.writer.writeUtf8(sample, test.start, test.count), test.written) << test.name;
        EXPECT_EQ(sink.bytes(), test.utf8) << test.name;
    }

    // UTF-16 output passes the units on as they are, so the pair stays two units of two bytes.
    Sink wide;
    EXPECT_EQ(wide.writer.writeUtf16(sample, 1, 2), 2u);
    EXPECT_EQ(wide.bytes(), (Bytes{0x3D, 0xD8, 0x00, 0xDE}));
}

TEST(DataWriterTest, RepeatsACharacterInTheEncoding)
{
    struct Case {
        uint32_t encoding;
        Bytes bytes;
    };
    const Case cases[] = {
        {os::encodingUtf8, {0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9}},
        {os::encodingUtf16BE, {0x00, 0xE9, 0x00, 0xE9, 0x00, 0xE9}},
        {os::encodingUtf16LE, {0xE9, 0x00, 0xE9, 0x00, 0xE9, 0x00}},
    };
    for (const Case& test : cases) {
        Sink sink(test.encoding);
        sink.writer.writeCharRepeated(0xE9, 3);
        EXPECT_EQ(sink.bytes(), test.bytes) << test.encoding;
    }
    // Each repeat takes three bytes in UTF-8, so 1000 repeats must give 3000 bytes.
    Sink many(os::encodingUtf8);
    many.writer.writeCharRepeated(0x20AC, 1000);
    EXPECT_EQ(many.bytes().size(), 3000u);
}

// The wide form is converted to the writer's encoding, so U+00E9 becomes C3 A9. Both calls append
// to the same stream in the order they are made.
TEST(DataWriterTest, FormatsWideAndNarrowText)
{
    Sink sink(os::encodingUtf8);
    EXPECT_TRUE(sink.writer.printf(u"%d-%s;", 42, u"\u00E9"));
    EXPECT_TRUE(sink.writer.printfAscii("%u/%s", 7u, "ok"));
    const Bytes expected = {'4', '2', '-', 0xC3, 0xA9, ';', '7', '/', 'o', 'k'};
    EXPECT_EQ(sink.bytes(), expected);
}

TEST(DataWriterTest, NarrowFormatRefusesMoreThan512Bytes)
{
    const std::string fits(512, 'a');
    const std::string tooLong(513, 'a');
    Sink sink;
    EXPECT_TRUE(sink.writer.printfAscii("%s", fits.c_str()));
    // The sink is set to UTF-16, yet the narrow text arrives as single bytes, so this method does
    // not apply the encoding.
    EXPECT_EQ(sink.bytes(), Bytes(fits.begin(), fits.end()));
    EXPECT_FALSE(sink.writer.printfAscii("%s", tooLong.c_str()));
    // The limit applies to the finished text: two arguments of 512 and 1 bytes are refused
    // together. A refusal writes nothing at all, not a shortened text.
    EXPECT_FALSE(sink.writer.printfAscii("%s%s", fits.c_str(), "b"));
    EXPECT_EQ(sink.bytes(), Bytes{});
}

TEST(DataWriterTest, WritesAsciiPrefixes)
{
    struct Case {
        int32_t n;
        const char* written;
    };
    // A negative count means up to the terminator, and a count beyond the terminator stops there
    // too, so 50 still writes five bytes.
    const Case cases[] = {{-1, "hello"}, {2, "he"}, {0, ""}, {5, "hello"}, {50, "hello"}, {-7, "hello"}};
    for (const Case& test : cases) {
        Sink sink;
        sink.writer.writeAscii("hello", test.n);
        const std::string expected = test.written;
        EXPECT_EQ(sink.bytes(), Bytes(expected.begin(), expected.end())) << test.n;
    }
    Sink none;
    none.writer.writeAscii(nullptr);
    EXPECT_EQ(none.bytes(), Bytes{});
}

TEST(DataWriterTest, LineEndIsSharedCrLf)
{
    EXPECT_EQ(text(os::lineEnd()), u"\r\n");
    // Compares addresses, not text: two calls must return the same stored string.
    EXPECT_EQ(os::lineEnd().c_str(), os::lineEnd().c_str());
}

TEST(DataWriterTest, StreamErrorsReachTheCaller)
{
    uint8_t buffer[3];
    os::MemoryOutputStream stream(buffer, sizeof(buffer));
    os::DataWriter writer(stream);
    // Takes two of the three bytes, so the four-byte integer that follows cannot fit. The writer
    // lets the stream's exception through, even from writeText, which reports an unknown encoding
    // by returning false.
    writer.writeInt16(1);
    EXPECT_THROW(writer.writeInt32(2), os::IOException);
    EXPECT_THROW(writer.writeText(os::String(u"abc")), os::IOException);
}
