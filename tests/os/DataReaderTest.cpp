/*
 * Checks how a reader decodes binary values, strings and text from a byte stream, by laying out
 * bytes by hand and comparing the decoded result. Most tests walk a table of cases and build a
 * fresh stream and reader for each, since the reader moves the stream's position and may change
 * its own encoding as it goes. Two kinds of stream feed the reader: one over memory, and one
 * defined here that notices its end late and can deliver in small pieces. Bytes placed after a
 * value, or the stream's position and end flag, show that a read took exactly its own bytes.
 */
#include "os/io/DataReader.h"

#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/core/String.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

using Bytes = std::vector<uint8_t>;

// Behaves at its end like a file stream: readByte and peekByte give -1, read gives 0,
// and isEOF turns true only once a read has found nothing. With a chunk limit it hands
// out at most that many bytes per read, as a socket may.
class FileLikeStream : public os::InputStream {
public:
    // The default chunk is the largest uint32_t, so without a second argument the requested count
    // and the data left are the limits that matter.
    explicit FileLikeStream(Bytes bytes, uint32_t chunk = 0xFFFFFFFF)
        : m_bytes(std::move(bytes)), m_chunk(chunk)
    {
    }

    void close() override {}
    uint64_t size() override { return m_bytes.size(); }
    bool isEOF() override { return m_eof; }
    uint32_t read(void* buffer, uint32_t count) override
    {
        // The smallest of three limits wins: with 10 bytes left, a count of 4 and a chunk of 1, n
        // is 1. The minimum is taken in 64 bits because the remaining size is 64 bits wide; the
        // result fits 32 bits since count bounds it.
        uint32_t n = std::min<uint64_t>({count, m_chunk, m_bytes.size() - m_position});
        // A request for zero bytes says nothing about the end, so it leaves the flag alone.
        if (n == 0 && count > 0)
            m_eof = true;
        std::copy_n(m_bytes.data() + m_position, n, static_cast<uint8_t*>(buffer));
        m_position += n;
        return n;
    }
    // The byte is widened from unsigned, so 0xFF comes back as 255 and cannot be confused with the
    // -1 for the end.
    int32_t readByte() override
    {
        if (m_position >= m_bytes.size()) {
            m_eof = true;
            return -1;
        }
        return m_bytes[m_position++];
    }
    // Leaves the position where it is, yet a peek at the end sets the end flag just as a failed
    // read does.
    int32_t peekByte() override
    {
        if (m_position >= m_bytes.size()) {
            m_eof = true;
            return -1;
        }
        return m_bytes[m_position];
    }
    // Landing exactly on the size sets the end flag at once, whereas reading the last byte does
    // not. A seek to an earlier position clears the flag, so reading can resume after the end was
    // met.
    bool seek(int64_t offset, int origin) override
    {
        // An origin that is neither start nor end counts from the current position.
        const int64_t base = origin == os::seekStart ? 0 : origin == os::seekEnd ? int64_t(m_bytes.size()) : int64_t(m_position);
        m_position = uint64_t(base + offset);
        m_eof = m_position == m_bytes.size();
        return m_position <= m_bytes.size();
    }
    uint64_t position() override { return m_position; }

private:
    Bytes m_bytes;
    uint32_t m_chunk;
    uint64_t m_position = 0;
    bool m_eof = false;
};

// The text as UTF-16 bytes in either byte order.
Bytes utf16(const std::u16string& text, bool bigEndian = false)
{
    Bytes bytes;
    for (char16_t unit : text) {
        // The cast keeps the low eight bits: U+20AC splits into low 0xAC and high 0x20, stored as
        // AC 20, or as 20 AC in big-endian order.
        const uint8_t low = uint8_t(unit), high = uint8_t(unit >> 8);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// Every line readLine gives until the data ends (the empty line at the end included).
std::vector<std::u16string> lines(const Bytes& bytes, uint32_t encoding)
{
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    os::DataReader reader(stream);
    reader.setEncoding(encoding);
    // The loop's cap of 100 turns a reader that never reaches the end into a failed comparison
    // instead of a hanging test. Inputs must therefore hold fewer than 100 lines.
    std::vector<std::u16string> result;
    // One more read once the data has ended, to see the empty line there.
    for (int guard = 0; guard < 100; ++guard) {
        // Sampled before the read, so the pass that consumes the last byte is followed by one
        // more. For "a\r" the first pass gives "a" with atEnd false, the second gives "" with
        // atEnd true and stops. Sampling after the read would lose that last empty line.
        const bool atEnd = stream.isEOF();
        os::String line;
        reader.readLine(line);
        result.push_back(text(line));
        if (atEnd)
            break;
    }
    return result;
}

}

// Each case holds exactly the bytes of one value, so the end flag checked after the read proves
// that none were left over.
TEST(DataReaderTest, ReadsFixedWidthIntegersLowByteFirst)
{
    struct Case {
        const char* name;
        Bytes bytes;
        // The common int64_t result keeps signedness visible: the bytes FE FF must arrive as -2
        // from the signed read and as 65534 from the unsigned one.
        std::function<int64_t(os::DataReader&)> read;
        int64_t expected;
    };
    const Case cases[] = {
        {"byte", {0xFE}, [](os::DataReader& r) { return r.readByte(); }, 0xFE},
        {"int16 positive", {0x34, 0x12}, [](os::DataReader& r) { return r.readInt16(); }, 0x1234},
        {"int16 sign-extends", {0xFE, 0xFF}, [](os::DataReader& r) { return r.readInt16(); }, -2},
        {"uint16 zero-extends", {0xFE, 0xFF}, [](os::DataReader& r) { return r.readUInt16(); }, 0xFFFE},
        {"int32", {0x78, 0x56, 0x34, 0x12}, [](os::DataReader& r) { return r.readInt32(); }, 0x12345678},
        {"int32 negative", {0xFF, 0xFF, 0xFF, 0xFF}, [](os::DataReader& r) { return r.readInt32(); }, -1},
        {"uint32", {0x01, 0x00, 0x00, 0x80}, [](os::DataReader& r) { return r.readUInt32(); }, 0x80000001},
        {"int64", {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81},
         [](os::DataReader& r) { return r.readInt64(); }, int64_t(0x8102030405060708)},
    };
    for (const Case& test : cases) {
        os::MemoryInputStream stream(test.bytes.data(), uint32_t(test.bytes.size()));
        os::DataReader reader(stream);
        EXPECT_EQ(test.read(reader), test.expected) << test.name;
        EXPECT_TRUE(stream.isEOF()) << test.name;
    }
}

TEST(DataReaderTest, FixedWidthReadPastTheEndThrowsEofException)
{
    // readUInt32 is absent on purpose of behaviour: the next test expects it to give 0 at the end
    // instead of throwing.
    const std::function<void(os::DataReader&)> reads[] = {
        [](os::DataReader& r) { r.readByte(); },
        [](os::DataReader& r) { r.readInt16(); },
        [](os::DataReader& r) { r.readUInt16(); },
        [](os::DataReader& r) { r.readInt32(); },
        [](os::DataReader& r) { r.readInt64(); },
        [](os::DataReader& r) {
            os::String s;
            r.readString(s, false);
        },
    };
    for (size_t i = 0; i < std::size(reads); ++i) {
        // A stream that throws at its end and one that answers quietly: the reader
        // throws in both.
        const uint8_t one[] = {0x01};
        // The length of 0 makes the stream empty; the array just supplies a valid pointer.
        os::MemoryInputStream memory(one, 0);
        os::DataReader fromMemory(memory);
        EXPECT_THROW(reads[i](fromMemory), os::EOFException) << "read " << i;

        FileLikeStream file({});
        os::DataReader fromFile(file);
        EXPECT_THROW(reads[i](fromFile), os::EOFException) << "read " << i;
    }

    // A value cut in half is no value either.
    FileLikeStream half({0x01, 0x02, 0x03});
    // Three of the four bytes are present, so this covers a read that starts well and then runs
    // dry, unlike the empty streams above.
    os::DataReader reader(half);
    EXPECT_THROW(reader.readInt32(), os::EOFException);
}

// The missing high bytes count as zero: 01 02 gives 0x0201, which is 513. With nothing left the
// result is 0, so a caller cannot tell the end from a stored zero by the value alone.
TEST(DataReaderTest, ReadUInt32ZeroExtendsAShortWord)
{
    const uint8_t two[] = {0x01, 0x02};
    os::MemoryInputStream stream(two, sizeof(two));
    os::DataReader reader(stream);
    EXPECT_EQ(reader.readUInt32(), 0x0201u);
    EXPECT_EQ(reader.readUInt32(), 0u);
}

TEST(DataReaderTest, GathersValuesFromAStreamThatDeliversInPieces)
{
    Bytes bytes = {0x78, 0x56, 0x34, 0x12, 0x02, 'h', 0, 'i', 0, 0xAA};
    // With a chunk of 1 no read call hands out more than one byte, so a short read must not be
    // mistaken for the end of the data. The closing 0xAA would come out wrong if the integer or
    // the string took a byte too many or too few.
    FileLikeStream trickle(bytes, 1);
    os::DataReader reader(trickle);
    EXPECT_EQ(reader.readInt32(), 0x12345678);
    os::String s;
    reader.readString(s, false);
    EXPECT_EQ(text(s), u"hi");
    EXPECT_EQ(reader.readByte(), 0xAA);
}

// Seven value bits per byte, lowest group first, and a set high bit means another byte follows. AC
// 02 gives 0x2C + (2 << 7) = 44 + 256 = 300. Unlike most fixed-width reads, this one does not
// throw when the data ends early.
TEST(DataReaderTest, ReadsVariableLengthIntegers)
{
    struct Case {
        Bytes bytes;
        uint32_t expected;
        uint64_t consumed;
    };
    // Some cases carry an extra byte that must stay unread: 0x55 after a finished value, and 0x33
    // after a fifth byte whose high bit is still set, because a value never spans more than five
    // bytes.
    const Case cases[] = {
        {{0x00}, 0, 1},
        {{0x7F}, 127, 1},
        {{0x80, 0x01}, 128, 2},
        {{0xAC, 0x02}, 300, 2},
        {{0xFF, 0x7F, 0x55}, 0x3FFF, 2},
        {{0x80, 0x80, 0x80, 0x01}, 1u << 21, 4},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5},
        // The fifth byte is taken whole; its high bits fall off the value.
        {{0x80, 0x80, 0x80, 0x80, 0xFF, 0x33}, 0xF0000000, 5},
        // Cut off by the end of the data: every missing group reads as ones.
        {{0x85}, 0xFFFFFF85, 1},
        {{}, 0xFFFFFFFF, 0},
    };
    for (const Case& test : cases) {
        FileLikeStream stream(test.bytes);
        os::DataReader reader(stream);
        EXPECT_EQ(reader.readVarUInt(), test.expected) << "bytes " << test.bytes.size();
        // A read attempted at the end does not advance this stream, so the position counts real
        // bytes: 1 for the cut-off 0x85 and 0 for empty input.
        EXPECT_EQ(stream.position(), test.consumed) << "bytes " << test.bytes.size();
    }
}

// The length in front counts 16-bit units, not bytes: one byte in the short form, four bytes with
// the low one first in the long form.
TEST(DataReaderTest, ReadsShortAndLongStrings)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool longForm;
        std::u16string expected;
    };
    // The 0xEE behind each string is read afterwards to prove that the whole announced length was
    // consumed. The lone 0xD83D must pass through unchanged, as this form stores raw units and
    // does not check surrogate pairs.
    const Case cases[] = {
        {"short", {0x02, 0x41, 0x00, 0x62, 0x00, 0xEE}, false, u"Ab"},
        {"long", {0x02, 0x00, 0x00, 0x00, 0x41, 0x00, 0x62, 0x00, 0xEE}, true, u"Ab"},
        {"empty short", {0x00, 0xEE}, false, u""},
        {"empty long", {0x00, 0x00, 0x00, 0x00, 0xEE}, true, u""},
        {"units beyond Latin", {0x02, 0xAC, 0x20, 0x3D, 0xD8, 0xEE}, false, u"\u20AC\xD83D"},
        // A 0 unit ends the text, but the units after it are still consumed.
        {"zero inside", {0x03, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00, 0xEE}, false, u"A"},
    };
    for (const Case& test : cases) {
        os::MemoryInputStream stream(test.bytes.data(), uint32_t(test.bytes.size()));
        os::DataReader reader(stream);
        // Starts with old content so that the empty cases prove the string is replaced and not
        // left as it was.
        os::String s(u"old");
        reader.readString(s, test.longForm);
        EXPECT_EQ(text(s), test.expected) << test.name;
        EXPECT_EQ(reader.readByte(), 0xEE) << test.name;
    }
}

TEST(DataReaderTest, ReadsAStringLongerThanOneRun)
{
    std::u16string expected;
    for (int i = 0; i < 1000; ++i)
        expected.push_back(char16_t(u'a' + i % 26));
    // The length 1000 is 0x3E8, stored low byte first as E8 03 00 00. It needs the long form, as
    // one length byte reaches no further than 255.
    Bytes bytes = {0xE8, 0x03, 0x00, 0x00};
    const Bytes units = utf16(expected);
    bytes.insert(bytes.end(), units.begin(), units.end());
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    os::DataReader reader(stream);
    os::String s;
    reader.readString(s, true);
    EXPECT_EQ(text(s), expected);
}

TEST(DataReaderTest, DamagedStringLengthEndsAtTheData)
{
    // A length of four thousand million units over ten bytes of data: the read must
    // stop at the end of the data instead of trusting the length.
    Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0, 'c', 0};
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    os::DataReader reader(stream);
    os::String s;
    EXPECT_THROW(reader.readString(s, true), os::EOFException);

    // Five units are announced, but one and a half follow, so the data ends in the middle of a
    // unit.
    Bytes shortForm = {0x05, 'a', 0, 'b'};
    os::MemoryInputStream cut(shortForm.data(), uint32_t(shortForm.size()));
    os::DataReader cutReader(cut);
    EXPECT_THROW(cutReader.readString(s, false), os::EOFException);
}

// The position moves up to the next multiple of n and stays if it is already on one; n of 0 or 1
// moves nothing. From 4 with n 3 the target is 6, which rules out bit masking, since that works
// just for powers of two.
TEST(DataReaderTest, SkipsToTheNextAlignedPosition)
{
    struct Case {
        uint64_t from;
        uint32_t n;
        uint64_t to;
    };
    const Case cases[] = {{6, 4, 8}, {8, 4, 8}, {0, 4, 0}, {1, 8, 8}, {5, 0, 5}, {5, 1, 5}, {3, 3, 3}, {4, 3, 6}};
    const Bytes bytes(16, 0);
    for (const Case& test : cases) {
        os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
        // The second constructor argument places the stream at a starting position, which is
        // checked before the skip so that a wrong start is not blamed on the alignment.
        os::DataReader reader(stream, test.from);
        EXPECT_EQ(stream.position(), test.from);
        reader.skipToAlignment(test.n);
        EXPECT_EQ(stream.position(), test.to) << test.from << " to " << test.n;
    }
}

// The open encoding encodingUtf16 is replaced by a definite byte order during the first read, and
// encoding() reports the change. Without a mark the choice is little-endian. A mark is consumed
// and not returned, even when the order was fixed beforehand.
TEST(DataReaderTest, Utf16ByteOrderComesFromTheMark)
{
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t encoding;
        uint32_t encodingAfter;
    };
    const Case cases[] = {
        {"big-endian mark", {0xFE, 0xFF, 0x00, 0x41}, os::encodingUtf16, os::encodingUtf16BE},
        {"little-endian mark", {0xFF, 0xFE, 0x41, 0x00}, os::encodingUtf16, os::encodingUtf16LE},
        {"no mark", {0x41, 0x00}, os::encodingUtf16, os::encodingUtf16LE},
        {"fixed big-endian", {0x00, 0x41}, os::encodingUtf16BE, os::encodingUtf16BE},
        {"fixed little-endian with a mark", {0xFF, 0xFE, 0x41, 0x00}, os::encodingUtf16LE, os::encodingUtf16LE},
    };
    for (const Case& test : cases) {
        os::MemoryInputStream stream(test.bytes.data(), uint32_t(test.bytes.size()));
        os::DataReader reader(stream);
        reader.setEncoding(test.encoding);
        EXPECT_EQ(reader.readUtf16Char(), uint32_t('A')) << test.name;
        EXPECT_EQ(reader.encoding(), test.encodingAfter) << test.name;
        EXPECT_EQ(reader.readUtf16Char(), os::DataReader::endOfData) << test.name;
    }
}

TEST(DataReaderTest, FirstUnitFixesTheByteOrderForGood)
{
    // After a little-endian start a later FE FF is a mark to skip, not a switch.
    Bytes bytes = {0x41, 0x00, 0xFE, 0xFF, 0x42, 0x00, 0x43};
    for (bool fileLike : {false, true}) {
        os::MemoryInputStream memory(bytes.data(), uint32_t(bytes.size()));
        FileLikeStream file(bytes);
        // The cast gives both branches of the conditional a common base type, so the reference
        // binds to one of the two streams without a copy.
        os::InputStream& stream = fileLike ? static_cast<os::InputStream&>(file) : memory;
        os::DataReader reader(stream);
        EXPECT_EQ(reader.readChar(), uint32_t('A'));
        EXPECT_EQ(reader.readChar(), uint32_t('B'));
        EXPECT_EQ(reader.encoding(), uint32_t(os::encodingUtf16LE));
        // The odd last byte is no unit.
        EXPECT_EQ(reader.readChar(), os::DataReader::endOfData);
        // Asked a second time to show that the end is a lasting state and not a single answer.
        EXPECT_EQ(reader.readChar(), os::DataReader::endOfData);
    }
}

TEST(DataReaderTest, DecodesUtf8Characters)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<uint32_t> chars;
    };
    // A malformed sequence gives one 0xFFFD however many bytes it has, and a byte that does not
    // continue it is left for the next call: C3 0A yields 0xFFFD and then the line end. The
    // overlong mark F0 8F BB BF works out to 0xFEFF, yet must become 0xFFFD and not be skipped as
    // a mark. Characters above 0xFFFF also become 0xFFFD, because one call returns a single 16-bit
    // unit.
    const Case cases[] = {
        {"ascii", {'a', 'Z'}, {'a', 'Z'}},
        {"mark skipped", {0xEF, 0xBB, 0xBF, 'x'}, {'x'}},
        {"only a mark", {0xEF, 0xBB, 0xBF}, {}},
        {"two bytes", {0xC3, 0xA9}, {0xE9}},
        {"three bytes", {0xE2, 0x82, 0xAC}, {0x20AC}},
        {"largest single unit", {0xEF, 0xBF, 0xBD, 0xEE, 0x80, 0x80}, {0xFFFD, 0xE000}},
        {"beyond one unit", {0xF0, 0x9F, 0x98, 0x80, 'b'}, {0xFFFD, 'b'}},
        {"surrogate value", {0xED, 0xA0, 0x80}, {0xFFFD}},
        {"overlong zero", {0xC0, 0x80, 'c'}, {0xFFFD, 'c'}},
        {"overlong slash", {0xE0, 0x80, 0xAF}, {0xFFFD}},
        {"overlong mark", {0xF0, 0x8F, 0xBB, 0xBF, 'd'}, {0xFFFD, 'd'}},
        {"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80, 'e'}, {0xFFFD, 'e'}},
        {"six-byte zero", {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, {0xFFFD}},
        {"lone continuation byte stands for itself", {0x80}, {0x80}},
        {"truncated at the end", {'f', 0xE2, 0x82}, {'f', 0xFFFD}},
        {"cut sequence keeps the line end", {0xC3, '\n', 'g'}, {0xFFFD, '\n', 'g'}},
        {"cut three-byte sequence keeps the next character", {0xE2, 0x82, 'h'}, {0xFFFD, 'h'}},
        {"lead byte after a lead byte starts anew", {0xC3, 0xC3, 0xA9}, {0xFFFD, 0xE9}},
    };
    for (const Case& test : cases) {
        // Both streams are needed because they report their end at different moments, which
        // matters for sequences cut off by the end of the data.
        for (bool fileLike : {false, true}) {
            os::MemoryInputStream memory(test.bytes.data(), uint32_t(test.bytes.size()));
            FileLikeStream file(test.bytes);
            os::InputStream& stream = fileLike ? static_cast<os::InputStream&>(file) : memory;
            os::DataReader reader(stream);
            reader.setEncoding(os::encodingUtf8);
            std::vector<uint32_t> chars;
            for (uint32_t c = reader.readChar(); c != os::DataReader::endOfData; c = reader.readChar())
                chars.push_back(c);
            EXPECT_EQ(chars, test.chars) << test.name << (fileLike ? " (file)" : " (memory)");
        }
    }
}

TEST(DataReaderTest, ReadsLinesWithEveryLineEnd)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> lines;
    };
    // One CR directly before LF or before the end of the data belongs to the line end and is
    // dropped; two in a row, or one inside the text, stay. The s suffix on the last text keeps the
    // characters behind its zero, which a plain literal would lose.
    const Case cases[] = {
        {"CR LF and LF", u"one\r\ntwo\nthree", {u"one", u"two", u"three", u""}},
        {"two CRs stay", u"a\r\r\nb", {u"a\r\r", u"b", u""}},
        {"CR at the end", u"a\r", {u"a", u""}},
        {"lone CR inside", u"a\rb\n", {u"a\rb", u""}},
        {"empty lines", u"\n\r\n\n", {u"", u"", u"", u""}},
        {"zero ends the line", u"ab\0cd\n"s, {u"ab", u"cd", u""}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(lines(utf16(test.text), os::encodingUtf16LE), test.lines) << test.name << " UTF-16LE";
        EXPECT_EQ(lines(utf16(test.text, true), os::encodingUtf16BE), test.lines) << test.name << " UTF-16BE";
        // All characters in the table are below 0x80, so one byte per character is already valid
        // UTF-8.
        Bytes narrow;
        for (char16_t c : test.text)
            narrow.push_back(uint8_t(c));
        EXPECT_EQ(lines(narrow, os::encodingUtf8), test.lines) << test.name << " UTF-8";
    }
}

TEST(DataReaderTest, ReadsLinesLongerThanTheCollectingBuffer)
{
    std::u16string longLine;
    for (int i = 0; i < 1000; ++i)
        longLine.push_back(char16_t(0x410 + i % 32));
    // The three lines finish in three ways: CR LF after 1000 units, a bare LF after 255 units, and
    // the end of the data after "z".
    const std::u16string content = longLine + u"\r\n" + longLine.substr(0, 255) + u"\nz";
    const std::vector<std::u16string> expected = {longLine, longLine.substr(0, 255), u"z", u""};
    EXPECT_EQ(lines(utf16(content), os::encodingUtf16), expected);
}

TEST(DataReaderTest, ReadsCountedCharacters)
{
    const char raw[] = "hello\0world";
    // sizeof counts the literal's terminator, so subtracting 1 leaves 11 bytes with the inner zero
    // included.
    const Bytes bytes(raw, raw + sizeof(raw) - 1);
    struct Case {
        uint32_t encoding;
        uint32_t n;
        std::u16string expected;
    };
    // The count is an upper limit: 100 still stops at the zero after "hello". A count of 0 and the
    // unknown encoding 7 both clear the old content.
    const Case cases[] = {
        {os::encodingUtf8, 3, u"hel"},
        {os::encodingUtf8, 100, u"hello"},
        {os::encodingUtf8, 0, u""},
        {7, 5, u""},
    };
    for (const Case& test : cases) {
        os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
        os::DataReader reader(stream);
        reader.setEncoding(test.encoding);
        os::String s(u"old");
        reader.readChars(s, test.n);
        EXPECT_EQ(text(s), test.expected) << test.encoding << "/" << test.n;
    }

    // The mark is skipped and does not appear in the result. Ten characters are asked for and
    // three exist, which ends the read without an exception.
    const Bytes wide = utf16(u"\uFEFFabc");
    os::MemoryInputStream stream(wide.data(), uint32_t(wide.size()));
    os::DataReader reader(stream);
    os::String s;
    reader.readChars(s, 10);
    EXPECT_EQ(text(s), u"abc");

    os::MemoryInputStream again(bytes.data(), uint32_t(bytes.size()));
    os::DataReader unknown(again);
    unknown.setEncoding(9);
    // With an unknown encoding the reader reports the end although all 11 bytes are still there.
    EXPECT_EQ(unknown.readChar(), os::DataReader::endOfData);
}

TEST(DataReaderTest, LongUtf8TextGrowsTheString)
{
    Bytes bytes;
    std::u16string expected;
    for (int i = 0; i < 3000; ++i) {
        bytes.insert(bytes.end(), {0xE2, 0x82, 0xAC});
        expected.push_back(u'\u20AC');
    }
    os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
    os::DataReader reader(stream);
    os::String s;
    // Called without setEncoding, since this method decodes UTF-8 itself. The 9000 bytes hold 3000
    // characters, so the limit of 5000 is not reached and the end of the data stops the read.
    reader.readUtf8Chars(s, 5000);
    EXPECT_EQ(text(s), expected);
}
