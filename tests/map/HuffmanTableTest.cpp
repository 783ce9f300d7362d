/*
 * Checks HuffmanTable against tables written by the map writer, against bits set by hand and
 * against zlib. A typical test writes a table into a sink, loads it through a Bits reader, decodes
 * a second stream and compares symbols as well as bit positions, since whatever follows a table
 * depends on where the reader stops. load() and skip() expect a marker ahead of the table;
 * loadCoded() and skipCoded() start at the table itself. Forms 0, 1 and 2 are the listed, packed
 * and canonical layouts, and a marker may announce a flat field instead. The last test holds
 * decode(), walk() and decodeShort() against each other.
 */
#include "BitFixtures.h"
#include "MapWriter.h"

#include "map/MapFormatException.h"
#include "map/own/HuffmanTable.h"
#include "os/io/BitReader.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>

namespace {

using Lengths = std::vector<std::pair<uint32_t, uint32_t>>;

// Bytes of the bits given as text, first character first ("1101...").
std::vector<uint8_t> bitsOf(const std::string& text)
{
    // Character i becomes bit i % 8 of byte i / 8, so "1101" gives 0x0B. Eight zero bytes on top
    // let the reader look beyond the last bit.
    std::vector<uint8_t> out((text.size() + 7) / 8 + 8, 0);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '1')
            out[i / 8] |= uint8_t(1u << (i % 8));
    return out;
}

// Writes the lengths as a marked form 2 table and loads it again. The table is returned after its
// reader and stream are gone; decoding takes a reader of its own.
HuffmanTable loadCanonical(const Lengths& lengths)
{
    mapwriter::BitSink sink;
    mapwriter::writeMarker(sink, 2, false);
    mapwriter::writeCanonical(sink, lengths);
    Bits bits(padded(sink));
    HuffmanTable table;
    EXPECT_TRUE(table.load(bits.reader, 2));
    return table;
}

// Decodes count symbols and also checks that they used up the text exactly, so the count has to
// cover all the codes in it.
std::vector<uint32_t> decodeAll(const HuffmanTable& table, const std::string& text, size_t count)
{
    Bits bits(bitsOf(text));
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(table.decode(bits.reader));
    EXPECT_EQ(bits.position(), text.size());
    return out;
}

// The 64 bits of the data from bit `bit` on, low bit first; zeros past its end.
uint64_t bitsFrom(const std::vector<uint8_t>& data, uint64_t bit)
{
    // Picks the bits one at a time instead of using BitReader, which makes the window an
    // independent input for decodeShort(). For bit 13 the first one taken is bit 5 of byte 1.
    uint64_t out = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        const uint64_t at = bit + i;
        if (at / 8 < data.size() && (data[at / 8] >> (at % 8) & 1))
            out |= uint64_t(1) << i;
    }
    return out;
}

// Every code of a loaded tree as the bit text read from the stream.
void collectCodes(const HuffmanTable& table, uint32_t node, std::string prefix, std::map<uint32_t, std::string>& out)
{
    // Equal children mark a leaf, and both then hold the symbol.
    const HuffmanTable::Node& n = table.nodes()[node];
    if (n.child0 == n.child1) {
        out[n.child0] = prefix;
        return;
    }
    // In an inner node a child of 0 means that no code goes this way; node 0 is the root and
    // cannot be a child.
    if (n.child0)
        collectCodes(table, n.child0, prefix + "0", out);
    if (n.child1)
        collectCodes(table, n.child1, prefix + "1", out);
}

}

// Shorter codes come first, and equal lengths are numbered in symbol order. Lengths 2 1 3 3 thus
// give symbol 1 the code 0, symbol 0 the code 10, and symbols 2 and 3 the codes 110 and 111.
TEST(HuffmanTableTest, CanonicalLengthsGiveTheCodesInMostSignificantBitOrder)
{
    struct Case {
        const char* name;
        Lengths lengths;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"lengths 2 1 3 3", {{0, 2}, {1, 1}, {2, 3}, {3, 3}}, {"10", "0", "110", "111"}},
        // RFC 1951 section 3.2.2: ABCDEFGH with lengths (3, 3, 3, 3, 3, 2, 4, 4).
        {"deflate example", {{'A', 3}, {'B', 3}, {'C', 3}, {'D', 3}, {'E', 3}, {'F', 2}, {'G', 4}, {'H', 4}},
            {"010", "011", "100", "101", "110", "00", "1110", "1111"}},
    };
    for (const Case& c : cases) {
        const HuffmanTable table = loadCanonical(c.lengths);
        std::map<uint32_t, std::string> codes;
        collectCodes(table, 0, "", codes);
        std::string stream;
        std::vector<uint32_t> symbols;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            EXPECT_EQ(codes[c.lengths[i].first], c.codes[i]) << c.name << " symbol " << c.lengths[i].first;
            stream += c.codes[i];
            symbols.push_back(c.lengths[i].first);
        }
        EXPECT_EQ(decodeAll(table, stream, symbols.size()), symbols) << c.name;
        // The last entry holds the largest symbol because each case lists its symbols in rising
        // order.
        EXPECT_EQ(table.maxSymbol(), c.lengths.back().first);
    }
}

TEST(HuffmanTableTest, HandCheckedCanonicalTableBytes)
{
    // Marker 0; present; widths A=1 B=1 C=1 D=2; first symbol 0 (length 1 + extra 1);
    // deltas of 1 with extras 0, 2, 2; the zero delta; the byte alignment.
    const std::string bits = "0" "1" "100000" "100000" "100000" "010000" "0" "10" "1" "00" "1" "01" "1" "01" "0";
    // A length is the base C plus an extra of D = 2 bits, read low bit first: "10" is 1 and gives
    // length 2, "00" gives 1, and "01" is 2 and gives 3.
    std::vector<uint8_t> bytes = bitsOf(bits);
    mapwriter::BitSink sink;
    mapwriter::writeMarker(sink, 2, false);
    mapwriter::writeCanonical(sink, {{0, 2}, {1, 1}, {2, 3}, {3, 3}});
    std::vector<uint8_t> written = sink.bytes();
    // Only as many bytes as the writer made are compared, since bitsOf adds spare ones.
    EXPECT_EQ(written, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(written.size())));
    Bits reader(bytes);
    HuffmanTable table;
    ASSERT_TRUE(table.load(reader.reader, 2));
    // Marker and presence bit take 2 bits, the four widths 24 and the entries 13, together 39; one
    // bit of padding completes the fifth byte.
    EXPECT_EQ(reader.position(), 40u) << "the list ends on a byte boundary";
    EXPECT_EQ(decodeAll(table, "10" "0" "110" "111", 4), (std::vector<uint32_t>{0, 1, 2, 3}));
}

// The field is as wide as the count itself, not as the largest symbol: a count of 4 takes 3 bits
// although symbols 0 to 3 would fit in 2, and 256 takes 9.
TEST(HuffmanTableTest, FlatTablesReadTheSignificantBitsOfTheirCount)
{
    struct Case {
        uint32_t count;
        uint32_t width;
    };
    const Case cases[] = {{1, 1}, {4, 3}, {5, 3}, {256, 9}};
    for (uint32_t form : {0u, 1u, 2u}) {
        for (const Case& c : cases) {
            mapwriter::BitSink sink;
            mapwriter::writeFlat(sink, form, c.count);
            // The bits of 0x1F5 differ from their neighbours at the low end, so a wrong width
            // shows: three bits give 5, one bit gives 1.
            sink.put(0x1F5, c.width);
            Bits bits(padded(sink));
            HuffmanTable table;
            ASSERT_TRUE(table.load(bits.reader, form));
            EXPECT_TRUE(table.isFlat());
            EXPECT_EQ(table.flatWidth(), c.width) << c.count;
            EXPECT_EQ(table.maxSymbol(), c.count - 1);
            uint32_t symbol = 0;
            uint32_t length = 0;
            EXPECT_FALSE(table.decodeShort(0x1F5, symbol, length)) << "a flat field is no code";
            EXPECT_EQ(table.decode(bits.reader), 0x1F5u & ((1u << c.width) - 1)) << c.count;
            // The marker of a flat table takes 8 bits in form 0 and a single bit in forms 1 and 2;
            // the 32-bit count and the field follow.
            EXPECT_EQ(bits.position(), (form == 0 ? 8 : 1) + 32 + c.width);
        }
    }
}

TEST(HuffmanTableTest, ListedCodesUseTheirLowBitsOfWholeBytes)
{
    mapwriter::BitSink sink;
    // One code of length 0 alone; then a table with a 9-bit code stored in 16 bits.
    mapwriter::writeListed(sink, {{7, 0, 0}});
    // The bits 0xFE00 above the 9-bit code are set on purpose and must not affect the tree.
    mapwriter::writeListed(sink, {{5, 9, 0x1FE | 0xFE00}, {6, 1, 1}});
    Bits bits(padded(sink));
    HuffmanTable single;
    ASSERT_TRUE(single.loadCoded(bits.reader, 0));
    // A 16-bit count, a 16-bit symbol and an 8-bit length; a code of length 0 has no code bytes.
    EXPECT_EQ(bits.position(), 16u + 16 + 8);
    HuffmanTable wide;
    ASSERT_TRUE(wide.loadCoded(bits.reader, 0));
    // Codes are stored in whole bytes, so the 9-bit code takes 16 bits and the 1-bit code takes 8.
    EXPECT_EQ(bits.position(), 40u + 16 + 16 + 8 + 16 + 16 + 8 + 8);

    Bits data(bitsOf("0111111111"));
    EXPECT_EQ(single.decode(data.reader), 7u) << "a code of length 0 reads no bits";
    EXPECT_EQ(data.position(), 0u);
    EXPECT_EQ(wide.decode(data.reader), 5u) << "the low 9 bits 0 11111111";
    // The last one bit of the data is left for the one-bit code of symbol 6.
    EXPECT_EQ(wide.decode(data.reader), 6u);
}

TEST(HuffmanTableTest, PackedCodesAreReadInStreamOrder)
{
    // Symbols are stored in 4 bits and lengths in 3. Of the three codes only 0b01 differs when its
    // bits are turned round, so symbol 3 is the one that proves the reading order.
    mapwriter::BitSink sink;
    // "01" of length 2 has bit 0 = 1 and bit 1 = 0: it is reached by reading 1 then 0.
    mapwriter::writePacked(sink, 4, 3, {{3, 2, 0b01}, {9, 2, 0b11}, {12, 1, 0}});
    Bits bits(padded(sink));
    HuffmanTable table;
    ASSERT_TRUE(table.loadCoded(bits.reader, 1));
    EXPECT_EQ(decodeAll(table, "10" "11" "0", 3), (std::vector<uint32_t>{3, 9, 12}));
}

TEST(HuffmanTableTest, SkippingLeavesTheReaderWhereLoadingDoes)
{
    std::vector<mapwriter::Code> codes = mapwriter::canonicalCodes({{0, 2}, {1, 1}, {2, 3}, {3, 3}});
    // The marker flag says whether the stream begins with one, and so selects the pair under test:
    // load() with skip(), or loadCoded() with skipCoded().
    struct Case {
        const char* name;
        uint32_t form;
        bool marker;
        std::function<void(mapwriter::BitSink&)> write;
    };
    const Case cases[] = {
        {"form 0", 0, false, [&](auto& s) { mapwriter::writeListed(s, codes); }},
        {"form 0 marked", 0, true, [&](auto& s) { mapwriter::writeMarker(s, 0, false), mapwriter::writeListed(s, codes); }},
        {"form 0 flat", 0, true, [](auto& s) { mapwriter::writeFlat(s, 0, 17); }},
        {"form 0 flat marker 0x72", 0, true, [](auto& s) { s.put(0x72, 8), s.put(17, 32); }},
        {"form 1", 1, false, [&](auto& s) { mapwriter::writePacked(s, 7, 5, codes); }},
        {"form 1 marked", 1, true, [&](auto& s) { mapwriter::writeMarker(s, 1, false), mapwriter::writePacked(s, 2, 2, codes); }},
        {"form 1 flat", 1, true, [](auto& s) { mapwriter::writeFlat(s, 1, 3); }},
        {"form 2", 2, false, [](auto& s) { mapwriter::writeCanonical(s, {{4, 3}, {9, 1}, {300, 3}, {70000, 2}}); }},
        {"form 2 one entry", 2, false, [](auto& s) { mapwriter::writeCanonical(s, {{5, 0}}); }},
        {"form 2 empty", 2, false, [](auto& s) { mapwriter::writeCanonical(s, {}); }},
        {"form 2 marked", 2, true, [](auto& s) { mapwriter::writeMarker(s, 2, false), mapwriter::writeCanonical(s, {{1, 1}, {2, 1}}); }},
        {"form 2 flat", 2, true, [](auto& s) { mapwriter::writeFlat(s, 2, 1000); }},
    };
    for (const Case& c : cases) {
        // Leading bits move the table off byte and word boundaries. Padding inside a table has to
        // follow the position in the stream and not the distance from the table's start.
        for (uint32_t lead : {0u, 5u, 31u}) {
            mapwriter::BitSink sink;
            sink.put(0, lead);
            c.write(sink);
            // The end is taken from the writer before spare words are added, so loading and
            // skipping are both measured against an outside value and cannot agree on a wrong one.
            const size_t end = sink.bitPosition();
            Bits loading(padded(sink));
            Bits skipping(padded(sink));
            loading.reader.skip(lead);
            skipping.reader.skip(lead);
            HuffmanTable table;
            ASSERT_TRUE(c.marker ? table.load(loading.reader, c.form) : table.loadCoded(loading.reader, c.form))
                << c.name;
            ASSERT_TRUE(c.marker ? HuffmanTable::skip(skipping.reader, c.form)
                                 : HuffmanTable::skipCoded(skipping.reader, c.form))
                << c.name;
            EXPECT_EQ(loading.position(), end) << c.name << " lead " << lead;
            EXPECT_EQ(skipping.position(), end) << c.name << " lead " << lead;
        }
    }
}

TEST(HuffmanTableTest, EmptyCanonicalTableStopsAfterItsPresenceBitAndCannotDecode)
{
    Bits bits(bitsOf("0" "1111111"));
    HuffmanTable table;
    ASSERT_TRUE(table.loadCoded(bits.reader, 2));
    // The seven ones after the presence bit belong to whatever comes next and have to stay unread.
    EXPECT_EQ(bits.position(), 1u);
    EXPECT_THROW(table.decode(bits.reader), MapFormatException);
}

TEST(HuffmanTableTest, DamagedTablesAreRefused)
{
    struct Case {
        const char* name;
        uint32_t form;
        // Whether skipping refuses it too (skipping checks widths and counts, not codes).
        bool skipRefuses;
        std::function<void(mapwriter::BitSink&)> write;
    };
    // Code conflicts appear in both orders, because a new code may run through an existing leaf or
    // end on an existing inner node. 0b10 is read as 0 and then 1, so it begins with the code 0.
    // Three canonical codes of length 1 need 3/2 of the code space. The canonical length 33 comes
    // from a base of 31 plus an extra of 2.
    const Case cases[] = {
        {"listed length 33", 0, true, [](auto& s) { mapwriter::writeListed(s, {{1, 33, 0}}); }},
        {"listed codes 0 and 01", 0, false, [](auto& s) { mapwriter::writeListed(s, {{1, 1, 0}, {2, 2, 0b10}}); }},
        {"listed 01 then 0", 0, false, [](auto& s) { mapwriter::writeListed(s, {{2, 2, 0b10}, {1, 1, 0}}); }},
        {"listed same code twice", 0, false, [](auto& s) { mapwriter::writeListed(s, {{1, 3, 5}, {2, 3, 5}}); }},
        {"listed two empty codes", 0, false, [](auto& s) { mapwriter::writeListed(s, {{1, 0, 0}, {2, 0, 0}}); }},
        {"packed length width 63", 1, true, [](auto& s) { s.put(4, 5), s.put(63, 6), s.put(1, 16), s.put(0, 63 + 4); }},
        {"packed length 33", 1, true, [](auto& s) { mapwriter::writePacked(s, 4, 6, {{1, 33, 0}}); }},
        {"packed count 65535", 1, true, [](auto& s) { s.put(4, 5), s.put(4, 6), s.put(65535, 16); }},
        {"canonical first width 63", 2, true, [](auto& s) { s.put(1, 1), s.put(63, 6), s.put(1, 6), s.put(1, 6), s.put(0, 6); }},
        {"canonical length 33", 2, true, [](auto& s) { s.put(1, 1), s.put(1, 6), s.put(1, 6), s.put(31, 6), s.put(2, 6), s.put(0, 1), s.put(2, 2), s.put(0, 1); }},
        {"canonical oversubscribed", 2, false, [](auto& s) { mapwriter::writeCanonical(s, {{0, 1}, {1, 1}, {2, 1}}); }},
        {"canonical list without its end", 2, true, [](auto& s) { s.put(1, 1), s.put(1, 6), s.put(8, 6), s.put(8, 6), s.put(0, 6), s.put(0, 1), s.put(0xFF, 8); }},
    };
    for (const Case& c : cases) {
        mapwriter::BitSink sink;
        c.write(sink);
        // No spare words: the stream ends with the table.
        Bits loading(sink.bytes());
        Bits skipping(sink.bytes());
        HuffmanTable table;
        EXPECT_FALSE(table.loadCoded(loading.reader, c.form)) << c.name;
        // A failed load has to leave no nodes behind, not the part of the tree built before the
        // fault was met.
        EXPECT_TRUE(table.nodes().empty()) << c.name;
        // Where skipping may accept the table, its result is left unchecked.
        if (c.skipRefuses) {
            EXPECT_FALSE(HuffmanTable::skipCoded(skipping.reader, c.form)) << c.name;
        }
    }

    // A count of 65,535 listed codes in a 10-byte stream.
    std::vector<uint8_t> tiny = {0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8};
    // Each listed code takes at least 3 bytes for symbol and length, so 65,535 of them would need
    // 196,605 bytes.
    Bits listed(tiny);
    HuffmanTable table;
    EXPECT_FALSE(table.loadCoded(listed.reader, 0));
    Bits skipped(tiny);
    EXPECT_FALSE(HuffmanTable::skipCoded(skipped.reader, 0));

    // Just the forms 0, 1 and 2 exist; all four entry points have to refuse the rest, up to the
    // largest value.
    for (uint32_t form : {3u, 7u, 0xFFFFFFFFu}) {
        Bits bits(bitsOf("0000000000000000"));
        EXPECT_FALSE(table.load(bits.reader, form));
        EXPECT_FALSE(table.loadCoded(bits.reader, form));
        EXPECT_FALSE(HuffmanTable::skip(bits.reader, form));
        EXPECT_FALSE(HuffmanTable::skipCoded(bits.reader, form));
    }
}

TEST(HuffmanTableTest, PathToNoCodeThrowsInsteadOfLooping)
{
    // Only the code "1": a stream of zero bits (also past its end) leads nowhere.
    mapwriter::BitSink sink;
    mapwriter::writeListed(sink, {{4, 1, 1}});
    Bits bits(padded(sink));
    HuffmanTable table;
    ASSERT_TRUE(table.loadCoded(bits.reader, 0));
    Bits data(bitsOf("10"));
    // The first bit takes the only code there is. The next bit is 0, a branch without a child, and
    // has to end in the exception.
    EXPECT_EQ(table.decode(data.reader), 4u);
    EXPECT_THROW(table.decode(data.reader), MapFormatException);
}

namespace {

// Window bits of -15 make zlib write raw deflate data without header or checksum. Memory level 9
// lets it gather about 32,000 symbols before it closes a block, so the 23,421 characters of the
// sample fit into one. The output buffer is large enough for a single call to finish the stream.
std::vector<uint8_t> deflateRaw(const std::string& text, int strategy)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, strategy), Z_OK);
    std::vector<uint8_t> out(text.size() * 2 + 1024);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Lets zlib judge a raw stream. The output is limited to 1 MiB; a longer text would not reach
// Z_STREAM_END in the one call and would fail the check.
std::string inflateRaw(const std::vector<uint8_t>& data)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out(1 << 20, '\0');
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    // zlib sets msg only for some errors, so a null has to be replaced before printing.
    EXPECT_EQ(result, Z_STREAM_END) << (z.msg ? z.msg : "");
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// A form-2 table of the non-zero lengths, loaded by the reader.
HuffmanTable tableOfLengths(const std::vector<uint32_t>& lengths)
{
    // Deflate gives a length for each symbol and uses 0 for an unused one, while the canonical
    // list names the used symbols only. The index becomes the symbol, which keeps the list in
    // rising order.
    Lengths list;
    for (uint32_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0)
            list.emplace_back(s, lengths[s]);
    return loadCanonical(list);
}

// The characters at the end are rare next to the letters of the repeated sentence, which gives the
// table both short and long codes.
const std::string sampleText = [] {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "Turn left onto Station Road, then keep right at the fork towards the harbour. ";
    text += "0123456789 ~ {} <> !?";
    return text;
}();

}

TEST(HuffmanTableTest, DecodesTheLiteralsOfADeflateBlock)
{
    // The Huffman-only strategy makes no matches, so every symbol is a literal or the end of the
    // block and no distance code has to be read.
    const std::vector<uint8_t> block = deflateRaw(sampleText, Z_HUFFMAN_ONLY);
    std::vector<uint8_t> bytes = block;
    // Spare bytes let the reader look ahead at the end of the block.
    bytes.resize(bytes.size() + 8, 0);
    Bits bits(bytes);
    os::BitReader& in = bits.reader;
    ASSERT_EQ(in.read(1), 1u) << "one final block";
    ASSERT_EQ(in.read(2), 2u) << "dynamic codes";
    const uint32_t literalCount = in.read(5) + 257;
    const uint32_t distanceCount = in.read(5) + 1;
    const uint32_t lengthCodeCount = in.read(4) + 4;
    // Deflate stores the lengths of the length code in this fixed order and leaves out the tail;
    // entries not read stay 0.
    static const uint32_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint32_t> lengthCodeLengths(19, 0);
    for (uint32_t i = 0; i < lengthCodeCount; ++i)
        lengthCodeLengths[order[i]] = in.read(3);
    const HuffmanTable lengthCode = tableOfLengths(lengthCodeLengths);
    std::vector<uint32_t> lengths;
    // Literal and distance lengths form one sequence, and a repeat may run from the first part
    // into the second. Both are therefore read together and cut apart afterwards.
    while (lengths.size() < literalCount + distanceCount) {
        const uint32_t symbol = lengthCode.decode(in);
        if (symbol < 16) {
            lengths.push_back(symbol);
        } else if (symbol == 16) {
            // Symbol 16 repeats the previous length 3 to 6 times.
            const uint32_t previous = lengths.back();
            lengths.insert(lengths.end(), 3 + in.read(2), previous);
        } else {
            // Symbol 17 stands for 3 to 10 zeros, and the remaining symbol 18 for 11 to 138.
            lengths.insert(lengths.end(), symbol == 17 ? 3 + in.read(3) : 11 + in.read(7), 0u);
        }
    }
    // The distance lengths at the end are dropped, as the block has no matches.
    lengths.resize(literalCount);
    const HuffmanTable literals = tableOfLengths(lengths);
    std::string decoded;
    for (;;) {
        const uint32_t symbol = literals.decode(in);
        ASSERT_LE(symbol, 256u) << "a Huffman-only block holds no matches";
        // Symbol 256 ends the block and is not part of the text.
        if (symbol == 256)
            break;
        decoded.push_back(char(symbol));
    }
    EXPECT_EQ(decoded, sampleText);
}

namespace {

// Kraft-complete lengths for the symbols: some one bit shorter than the rest.
Lengths completeLengths(const std::vector<uint32_t>& symbols)
{
    // Takes the smallest k with 2^k places and moves 2^k - n symbols up by one bit to fill them.
    // Five symbols give k = 3, three codes of length 2 and two of length 3: 3/4 + 2/8 = 1. zlib
    // refuses an incomplete literal code, hence the exact fill. At least two symbols are needed,
    // as a single one would get length 0.
    uint32_t k = 0;
    while ((1u << k) < symbols.size())
        ++k;
    const uint32_t shorter = (1u << k) - uint32_t(symbols.size());
    Lengths out;
    for (size_t i = 0; i < symbols.size(); ++i)
        out.emplace_back(symbols[i], i < shorter ? k - 1 : k);
    return out;
}

// The codes of a loaded table as stream-order bit texts.
std::map<uint32_t, std::string> codesOf(const Lengths& lengths)
{
    // The codes are read out of the loaded tree instead of being computed here, so the stream that
    // zlib checks really uses the table's own codes.
    std::map<uint32_t, std::string> codes;
    collectCodes(loadCanonical(lengths), 0, "", codes);
    return codes;
}

// Deflate packs Huffman codes from their first bit on, unlike its number fields, so the code is
// put bit by bit in reading order.
void putCode(mapwriter::BitSink& sink, const std::string& code)
{
    for (char c : code)
        sink.put(c == '1', 1);
}

}

TEST(HuffmanTableTest, BlockCodedWithOurCanonicalCodesInflates)
{
    std::vector<uint32_t> used;
    for (uint32_t c = 0; c < 256; ++c)
        if (sampleText.find(char(c)) != std::string::npos)
            used.push_back(c);
    // The end of the block needs a code too. Being the largest symbol, it goes last and keeps the
    // list in rising order.
    used.push_back(256);
    const Lengths literalLengths = completeLengths(used);
    const std::map<uint32_t, std::string> literalCodes = codesOf(literalLengths);

    // The code lengths of 257 literal/length codes and one distance code of length 1.
    std::vector<uint32_t> lengths(258, 0);
    for (const auto& [symbol, length] : literalLengths)
        lengths[symbol] = length;
    // Entries 0 to 256 are the literals, so 257 is the first distance length. No match uses it,
    // but the block header has to describe at least one.
    lengths[257] = 1;
    // Each length is written out singly, without the repeat symbols 16 to 18, so only the values
    // that occur need a code.
    std::vector<uint32_t> lengthSymbols;
    for (uint32_t l = 0; l < 16; ++l)
        if (std::find(lengths.begin(), lengths.end(), l) != lengths.end())
            lengthSymbols.push_back(l);
    const Lengths lengthCodeLengths = completeLengths(lengthSymbols);
    const std::map<uint32_t, std::string> lengthCodes = codesOf(lengthCodeLengths);

    static const uint32_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint32_t> lengthCodeLength(19, 0);
    for (const auto& [symbol, length] : lengthCodeLengths)
        lengthCodeLength[symbol] = length;
    // Lengths of 0 at the end of the fixed order may be left out, but at least four stay, since
    // the header stores the number less 4.
    uint32_t stored = 19;
    while (stored > 4 && lengthCodeLength[order[stored - 1]] == 0)
        --stored;

    mapwriter::BitSink sink;
    // One final block with dynamic codes; the two zero fields mean 257 literal codes and 1
    // distance code.
    sink.put(1, 1);
    sink.put(2, 2);
    sink.put(0, 5);
    sink.put(0, 5);
    sink.put(stored - 4, 4);
    for (uint32_t i = 0; i < stored; ++i)
        sink.put(lengthCodeLength[order[i]], 3);
    // All 258 lengths go out in one run, literals first and then the distance, as the reader
    // expects.
    for (uint32_t length : lengths)
        putCode(sink, lengthCodes.at(length));
    for (char c : sampleText)
        putCode(sink, literalCodes.at(uint8_t(c)));
    putCode(sink, literalCodes.at(256));
    EXPECT_EQ(inflateRaw(sink.bytes()), sampleText);
}

TEST(HuffmanTableTest, LookupDecoderReadsWhatTheTreeWalkReads)
{
    // Random tables, complete and with gaps (paths to no code), with codes up to 24 bits,
    // over random streams: the same symbols, the same bits consumed, the same failures.
    std::mt19937 random(58);
    for (int round = 0; round < 300; ++round) {
        const uint32_t symbols = 1 + random() % (round % 3 == 0 ? 4 : 300);
        const uint32_t longest = 1 + random() % 24;
        std::vector<uint32_t> drawn;
        if (round % 2 == 0) {
            // A complete tree: leaves split at random, so every path ends in a code.
            drawn = {1, 1};
            // Splitting a leaf of length n into two of n + 1 leaves the sum of 2^-length at 1: {1,
            // 1} becomes {2, 1, 2}. Drawing stops at the first leaf that already has the longest
            // length.
            while (drawn.size() < symbols + 1) {
                const size_t at = random() % drawn.size();
                if (drawn[at] >= longest)
                    break;
                ++drawn[at];
                drawn.push_back(drawn[at]);
            }
        } else {
            // A length is kept only while the sum of 2^-length stays within 1, as more could not
            // form a prefix code. A sum below 1 leaves the paths to no code that this half of the
            // rounds is after. These sums of powers of two are exact in a double.
            double kraft = 0;
            for (uint32_t s = 0; s < symbols; ++s) {
                const uint32_t length = 1 + random() % longest;
                if (kraft + std::ldexp(1.0, -int(length)) > 1.0)
                    continue;
                kraft += std::ldexp(1.0, -int(length));
                drawn.push_back(length);
            }
        }
        Lengths lengths;
        // The factor of 1 to 5 spreads the symbols, so tables with gaps between them are tested as
        // well as dense ones.
        for (uint32_t s = 0; s < drawn.size(); ++s)
            lengths.emplace_back(s * (1 + round % 5), drawn[s]);
        if (lengths.empty())
            continue;
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << lengths.size() << " codes");
        const HuffmanTable table = loadCanonical(lengths);
        std::vector<uint8_t> data(4096 + random() % 64);
        for (uint8_t& b : data)
            b = uint8_t(random());
        // Each reader has a stream of its own, so reading through one cannot move the other.
        os::MemoryInputStream fastStream(data.data(), uint32_t(data.size()));
        os::MemoryInputStream walkStream(data.data(), uint32_t(data.size()));
        // One reader starts at a random bit of the first byte and the other skips there, which
        // also compares the two ways of reaching a position.
        os::BitReader fast(fastStream, 0, random() % 8);
        os::BitReader walk(walkStream, 0, 0);
        walk.skip(uint32_t(fast.bitPosition()));
        // With long codes 8000 symbols may need more than the 4 KB of data, so the readers can run
        // past the end, where they still have to agree.
        for (int i = 0; i < 8000; ++i) {
            uint32_t a = 0;
            uint32_t b = 0;
            bool aThrew = false;
            bool bThrew = false;
            try {
                a = table.decode(fast);
            } catch (const MapFormatException&) {
                aThrew = true;
            }
            // Taken before walk() moves the reader: it places the window for decodeShort() and
            // later gives the length of the code.
            const uint64_t before = walk.bitPosition();
            uint32_t c = 0;
            uint32_t cLength = 0;
            const bool cTook = table.decodeShort(bitsFrom(data, before), c, cLength);
            try {
                b = table.walk(walk);
            } catch (const MapFormatException&) {
                bThrew = true;
            }
            ASSERT_EQ(aThrew, bThrew) << "symbol " << i;
            // The round ends at the first path to no code, since positions after a failure are not
            // compared.
            if (aThrew) {
                ASSERT_FALSE(cTook) << "a path to no code has no short symbol";
                break;
            }
            ASSERT_EQ(a, b) << "symbol " << i;
            ASSERT_EQ(fast.bitPosition(), walk.bitPosition()) << "symbol " << i;
            // The short decode takes exactly the codes the lookup holds whole.
            const uint64_t walked = walk.bitPosition() - before;
            // Both directions count: a code of at most lookupBits has to be found, and a longer
            // one has to be declined and left to the full decoder.
            ASSERT_EQ(cTook, walked <= HuffmanTable::lookupBits) << "symbol " << i << ", " << walked << " bits";
            if (cTook) {
                ASSERT_EQ(c, b) << "symbol " << i;
                ASSERT_EQ(cLength, walked) << "symbol " << i;
            }
        }
    }
}
