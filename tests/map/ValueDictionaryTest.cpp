/*
 * Tests a table of distinct 32-bit values stored in a bit stream, and the reading of id runs coded
 * as deltas. Tables are packed by mapwriter, by ValueDictionary itself or by a Python script, then
 * read back and compared by value, width and end position. The delta tests lay out a run bit by
 * bit and let readDeltaIdRun hand its records to a RecordingSet, which notes what arrives. Tables
 * that cannot be valid must be refused, and runs must end at a zero delta, at the end of the data,
 * without a width table or on the stop signal.
 */
#include "BitFixtures.h"
#include "MapWriter.h"

#include "map/ValueDictionary.h"
#include "map/own/DeltaIdRun.h"
#include "map/own/HuffmanTable.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/MemoryOutputStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

}

TEST(ValueDictionaryTest, SkipMovesOverWhatReadTakes)
{
    struct Case {
        uint32_t mode;
        std::vector<uint32_t> values;
        uint32_t width;
        uint64_t bits;
    };
    // The bit counts spell out the layout: a 6-bit width in mode 1 only, a 16-bit count, then the
    // values. Without a stored width each value takes 32 bits, so three take 96. Zeros of width 0
    // take no bits beyond the header.
    const Case cases[] = {
        {1, {1, 17, 30}, 5, 6 + 16 + 15},
        {0, {1, 17, 30}, 32, 16 + 96},
        {1, {}, 9, 6 + 16},
        {1, {0, 0, 0, 0}, 0, 6 + 16},
    };
    for (const Case& c : cases) {
        mapwriter::BitSink sink;
        // Three leading bits move the table off the byte boundary. Skip and read work on separate
        // readers from the same start, so both ends can be compared.
        sink.put(0, 3);
        mapwriter::writeDictionary(sink, c.values, c.mode == 1, c.width);
        Bits skipping(padded(sink));
        Bits reading(padded(sink));
        skipping.reader.skip(3);
        reading.reader.skip(3);
        ASSERT_TRUE(ValueDictionary::skip(skipping.reader, c.mode));
        EXPECT_EQ(skipping.position(), 3 + c.bits) << c.mode << " " << c.width;
        ValueDictionary dictionary;
        ASSERT_TRUE(dictionary.read(reading.reader, c.mode == 1));
        EXPECT_EQ(reading.position(), 3 + c.bits);
        ASSERT_EQ(dictionary.count(), c.values.size());
        for (uint32_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(dictionary.value(i), c.values[i]);
    }
}

TEST(ValueDictionaryTest, LookupReadsAnIndexOfTheIndexWidth)
{
    mapwriter::BitSink sink;
    mapwriter::writeDictionary(sink, {100, 200, 300, 400, 500}, true, 9);
    // Three indexes of 3 bits: 4, 0 and 6 (out of range).
    sink.put(4, 3);
    sink.put(0, 3);
    sink.put(6, 3);
    Bits bits(padded(sink));
    ValueDictionary dictionary;
    ASSERT_TRUE(dictionary.read(bits.reader, true));
    EXPECT_EQ(dictionary.indexBits(), 3u);
    EXPECT_EQ(dictionary.lookup(bits.reader), 500u);
    EXPECT_EQ(dictionary.lookup(bits.reader), 100u);
    EXPECT_EQ(dictionary.lookup(bits.reader), 0u);
}

TEST(ValueDictionaryTest, WriteAndWriteIndexAreReadBack)
{
    ValueDictionary source;
    for (uint32_t v : {7u, 0x12345u, 3u})
        ASSERT_TRUE(source.add(v));
    uint8_t buffer[64] = {};
    os::MemoryOutputStream out(buffer, sizeof buffer);
    os::BitWriter writer(out);
    source.write(writer, true);
    ASSERT_TRUE(source.writeIndex(writer, 3));
    ASSERT_TRUE(source.writeIndex(writer, 0x12345));
    // A value that was never added has no index, so writeIndex reports false.
    EXPECT_FALSE(source.writeIndex(writer, 99));
    // The flush must come before the position is read, as the last bits do not fill a byte: 22
    // header bits, three 17-bit values and two 2-bit indexes make 77.
    writer.flush();
    std::vector<uint8_t> bytes(buffer, buffer + out.position() + 8);
    Bits bits(bytes);
    ValueDictionary copy;
    ASSERT_TRUE(copy.read(bits.reader, true));
    // The width follows the largest value: 0x12345 lies between 2^16 and 2^17 and needs 17 bits.
    EXPECT_EQ(copy.valueWidth(), 17u);
    EXPECT_EQ(copy.lookup(bits.reader), 3u);
    EXPECT_EQ(copy.lookup(bits.reader), 0x12345u);
}

TEST(ValueDictionaryTest, DamagedDictionariesAreRefused)
{
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t count;
    };
    // Width 63 is refused even with a count of 0, so the width is judged on its own. In the last
    // case 65535 values of 8 bits are claimed while only 32 bits follow. A refused read leaves the
    // dictionary empty.
    const Case cases[] = {{"width 33", 33, 1}, {"width 63", 63, 0}, {"count beyond the data", 8, 65535}};
    for (const Case& c : cases) {
        mapwriter::BitSink sink;
        sink.put(c.width, 6);
        sink.put(c.count, 16);
        sink.put(0, 32);
        Bits reading(sink.bytes());
        Bits skipping(sink.bytes());
        ValueDictionary dictionary;
        EXPECT_FALSE(dictionary.read(reading.reader, true)) << c.name;
        EXPECT_EQ(dictionary.count(), 0u);
        EXPECT_FALSE(ValueDictionary::skip(skipping.reader, 1)) << c.name;
    }
}

namespace {

// Records the ids and versions handed to it; each record body is one byte.
class RecordingSet : public JamDataSet {
public:
    uint8_t idWidth() const override { return 12; }
    uint8_t currentVersion() const override { return 3; }
    const HuffmanTable* deltaWidths() const override { return widths; }
    void record(os::BitReader& reader, uint32_t id) override
    {
        // This overload is reached when the run's version equals currentVersion, so 3 is noted as
        // it stands.
        records.push_back({id, 3, reader.read(8)});
    }
    void record(os::BitReader& reader, uint32_t id, uint32_t version) override
    {
        // Adding 100 marks records that came through this overload: a run of version 9 shows up as
        // 109.
        records.push_back({id, version + 100, reader.read(8)});
        // Only this overload counts towards the stop, so a test that uses it must pass a version
        // other than 3. The list holds at least one record here, so the default 0 never triggers
        // and stop may stay null.
        if (records.size() == stopAfter)
            stop->store(true);
    }

    struct Record {
        uint32_t id;
        uint32_t version;
        uint32_t body;
        bool operator==(const Record&) const = default;
    };
    const HuffmanTable* widths = nullptr;
    std::vector<Record> records;
    size_t stopAfter = 0;
    std::atomic<bool>* stop = nullptr;
};

// A delta-width table of the widths 0..15 (flat, 4 bits each).
HuffmanTable flatWidths()
{
    mapwriter::BitSink sink;
    mapwriter::writeFlat(sink, 2, 15);
    Bits bits(padded(sink));
    HuffmanTable table;
    // EXPECT is used because the function returns a value; a fatal ASSERT compiles only in
    // functions returning void.
    EXPECT_TRUE(table.load(bits.reader, 2));
    return table;
}

}

TEST(DeltaIdRunTest, ReadsIdsUntilAZeroDelta)
{
    const HuffmanTable widths = flatWidths();
    mapwriter::BitSink sink;
    // The run starts with a 12-bit id and its body. Each step then gives a 4-bit width code and a
    // delta of that many bits: width 5 with 17 leads to 1017, width 1 with 1 to 1018. Width 3 with
    // delta 0 ends the run.
    sink.put(1000, 12);
    sink.put(0xA1, 8);
    sink.put(5, 4), sink.put(17, 5);
    sink.put(0xA2, 8);
    sink.put(1, 4), sink.put(1, 1);
    sink.put(0xA3, 8);
    sink.put(3, 4), sink.put(0, 3);
    sink.put(0xFF, 8);
    Bits bits(padded(sink));
    RecordingSet set;
    set.widths = &widths;
    std::atomic<bool> stop{false};
    readDeltaIdRun(stop, bits.reader, set, 3);
    EXPECT_EQ(set.records, (std::vector<RecordingSet::Record>{{1000, 3, 0xA1}, {1017, 3, 0xA2}, {1018, 3, 0xA3}}));
    // The trailing 0xFF byte lies behind the zero delta and must stay unread, so that a caller can
    // continue right after the run.
    EXPECT_EQ(bits.position(), sink.bitPosition() - 8);
}

TEST(DeltaIdRunTest, StopsAtTheEndTheStopSignalOrWithoutWidths)
{
    const HuffmanTable widths = flatWidths();
    {
        // A first delta of 0 hands exactly one record over; another version is marked so.
        mapwriter::BitSink sink;
        sink.put(7, 12), sink.put(0x11, 8), sink.put(4, 4), sink.put(0, 4);
        Bits bits(padded(sink));
        RecordingSet set;
        set.widths = &widths;
        std::atomic<bool> stop{false};
        readDeltaIdRun(stop, bits.reader, set, 9);
        EXPECT_EQ(set.records, (std::vector<RecordingSet::Record>{{7, 109, 0x11}}));
    }
    {
        // Too few bits for the first id: nothing.
        Bits bits({0xFF});
        RecordingSet set;
        std::atomic<bool> stop{false};
        readDeltaIdRun(stop, bits.reader, set, 3);
        EXPECT_TRUE(set.records.empty());
    }
    {
        // Endless non-zero deltas end with the data, without a table after the first, or
        // when the stop signal is set.
        mapwriter::BitSink sink;
        sink.put(1, 12);
        // Each round holds a body, the width code 1 and the delta 1, so ids rise by one. The first
        // id and 40 deltas make 41 records.
        for (int i = 0; i < 40; ++i)
            sink.put(0x5A, 8), sink.put(1, 4), sink.put(1, 1);
        const std::vector<uint8_t> bytes = sink.bytes();
        Bits bits(bytes);
        RecordingSet set;
        set.widths = &widths;
        std::atomic<bool> stop{false};
        readDeltaIdRun(stop, bits.reader, set, 3);
        // The id after the last delta is handed over too; fewer than 4 bits are left then.
        EXPECT_EQ(set.records.size(), 41u);

        Bits again(bytes);
        RecordingSet single;
        readDeltaIdRun(stop, again.reader, single, 3);
        EXPECT_EQ(single.records.size(), 1u);

        Bits stopped(bytes);
        RecordingSet stopping;
        stopping.widths = &widths;
        stopping.stop = &stop;
        stopping.stopAfter = 5;
        // Version 4 routes the records through the counting overload. The signal set during the
        // fifth record must prevent a sixth.
        readDeltaIdRun(stop, stopped.reader, stopping, 4);
        EXPECT_EQ(stopping.records.size(), 5u);
    }
}

TEST(ValueDictionaryTest, WidthsFollowTheCountAndTheLargestValue)
{
    struct Case {
        std::vector<uint32_t> values;
        uint32_t indexBits;
        uint32_t valueWidth;
    };
    // Index bits are those needed for the highest index: five values reach index 4 and take 3
    // bits, while a single value takes none. The value width is the bit length of the largest
    // value, such as 4 for 9 and 0 when all are zero.
    const Case cases[] = {
        {{}, 0, 0},
        {{9}, 0, 4},
        {{1, 2}, 1, 2},
        {{1, 2, 3}, 2, 2},
        {{1, 2, 3, 4}, 2, 3},
        {{1, 2, 3, 4, 5}, 3, 3},
        {{0, 0x80000000u}, 1, 32},
        {{0}, 0, 0},
    };
    for (const Case& c : cases) {
        ValueDictionary d;
        for (uint32_t v : c.values)
            ASSERT_TRUE(d.add(v));
        // A repeated value changes nothing.
        if (!c.values.empty()) {
            ASSERT_TRUE(d.add(c.values.back()));
        }
        EXPECT_EQ(d.count(), c.values.size());
        EXPECT_EQ(d.indexBits(), c.indexBits) << c.values.size();
        uint8_t buffer[64] = {};
        os::MemoryOutputStream out(buffer, sizeof buffer);
        ASSERT_TRUE(d.writeTo(out, true));
        // The size is rounded up to whole bytes: for the values 1 to 5 it is 6 + 16 + 15 = 37
        // bits, hence 5 bytes.
        EXPECT_EQ(out.position(), (6 + 16 + c.values.size() * c.valueWidth + 7) / 8);
        if (c.values.empty()) {
            // 22 zero bits: three zero bytes.
            EXPECT_EQ(buffer[0] | buffer[1] | buffer[2], 0);
        }
        os::MemoryInputStream in(buffer, sizeof buffer);
        ValueDictionary back;
        uint64_t end = 0;
        ASSERT_TRUE(back.readFrom(in, true, &end));
        EXPECT_EQ(end, out.position());
        EXPECT_EQ(back.valueWidth(), c.valueWidth);
        for (uint32_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(back.value(i), c.values[i]);
        EXPECT_EQ(back.indexOf(12345), ValueDictionary::absent);
    }
    // An empty table and a one-value table read no index bits.
    uint8_t zero[8] = {};
    os::MemoryInputStream in(zero, sizeof zero);
    os::BitReader reader(in, 0, 0);
    ValueDictionary empty;
    EXPECT_EQ(empty.lookup(reader), 0u);
    ValueDictionary one;
    one.add(42);
    EXPECT_EQ(one.lookup(reader), 42u);
    EXPECT_EQ(reader.bitPosition(), 0u);
}

TEST(ValueDictionaryTest, ClampForcesSignedRanges)
{
    ValueDictionary d;
    for (uint32_t v : {0xFFFFFFF0u, 7u, 0u, 4u, 0xFFFFFFFEu})
        d.add(v);
    d.clamp(-2, 4);
    // Values are compared as signed numbers: 0xFFFFFFF0 is -16 and rises to -2, while 7 falls to
    // 4. Entries keep their positions even when two become equal, as at 1 and 3, so indexes stay
    // valid.
    const uint32_t wanted[] = {0xFFFFFFFEu, 4u, 0u, 4u, 0xFFFFFFFEu};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(d.value(i), wanted[i]);
}

TEST(ValueDictionaryTest, TablesPackedByPythonReadBack)
{
    // Packs (with width) W, N and the values least-significant bit first, as a bit string,
    // and prints the bytes in hexadecimal; then the same table without width.
    const char* script =
        "import sys\n"
        "tables=[[5,9],[0,0,0],[1,2,3,4,5,6,7,8,9],[0xFFFFFFFF,1],[],[300]*1]\n"
        "for t in tables:\n"
        "  for ww in (1,0):\n"
        "    bits=''\n"
        "    w=max(t).bit_length() if t else 0\n"
        "    put=lambda n,v: format(v,'0%db'%n)[::-1] if n else ''\n"
        "    if ww: bits+=put(6,w)\n"
        "    else: w=32\n"
        "    bits+=put(16,len(t))\n"
        "    for v in t: bits+=put(w,v)\n"
        "    bits+='0'*(-len(bits)%8)\n"
        "    data=bytes(int(bits[i:i+8][::-1],2) for i in range(0,len(bits),8))\n"
        "    print(ww, len(t), ' '.join(str(v) for v in t), data.hex())\n";
    // The shell receives the script inside double quotes, so the script itself may use only single
    // quotes. As an example of its output, the table 5, 9 with width 4 packs to 84004025.
    const std::string command = std::string(KESTRUN_SYSTEM_PYTHON) + " -c \"" + script + "\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    uint32_t tables = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        int withWidth = 0;
        size_t n = 0;
        // Extraction skips repeated blanks, so the empty table, printed with two spaces before its
        // bytes, parses like the others.
        fields >> withWidth >> n;
        std::vector<uint32_t> wanted(n);
        for (uint32_t& v : wanted)
            fields >> v;
        std::string hex;
        fields >> hex;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        // The packed size is noted before eight zero bytes are appended; the reported end must
        // match it and not the enlarged buffer.
        const size_t size = bytes.size();
        bytes.resize(size + 8, 0);
        os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
        ValueDictionary d;
        uint64_t end = 0;
        ASSERT_TRUE(d.readFrom(in, withWidth == 1, &end)) << line;
        EXPECT_EQ(end, size) << line;
        ASSERT_EQ(d.count(), wanted.size()) << line;
        for (uint32_t i = 0; i < wanted.size(); ++i)
            EXPECT_EQ(d.value(i), wanted[i]) << line;
        ++tables;
    }
    // The exit status catches a script that failed. The count catches missing output: six tables,
    // each with and without a width, make 12 lines.
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(tables, 12u);
}
