#include "ImgFixture.h"

#include "map/FoundObject.h"
#include "map/MapFormatException.h"
#include "map/RecordingPainter.h"
#include "map/RenderStatistics.h"
#include "map/layered/ObjectTypeSet.h"

#include <algorithm>
#include <array>
#include <random>
#include <thread>

namespace imgtest {
namespace {

// Bits least significant first, as the point streams hold them.
struct StreamWriter {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    void put(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i, ++bits) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << (bits % 8));
        }
    }
};

// A line or area record with its stream.
void pushPoly(std::vector<uint8_t>& out, uint8_t typeByte, uint32_t label, int16_t dx, int16_t dy, uint8_t header,
    const std::vector<uint8_t>& stream)
{
    pushPoint(out, typeByte, label, dx, dy);
    out.push_back(uint8_t(stream.size()));
    out.push_back(header);
    out.insert(out.end(), stream.begin(), stream.end());
}

// The stream of points with fixed positive signs on both axes: deltas of width bits.
std::vector<uint8_t> positiveStream(const std::vector<std::pair<uint32_t, uint32_t>>& deltas, uint32_t width)
{
    StreamWriter w;
    w.put(1, 1);
    w.put(0, 1);
    w.put(1, 1);
    w.put(0, 1);
    for (auto [dx, dy] : deltas) {
        w.put(dx, width);
        w.put(dy, width);
    }
    return w.bytes;
}

std::u16string labelAt(const GarminImgMap& map, uint32_t position)
{
    char16_t out[64];
    const uint32_t n = map.decodeLabel(position, out);
    EXPECT_EQ(out[n], 0);
    return std::u16string(out, n);
}

maptest::RecordingPainter& everywhere(maptest::RecordingPainter& painter, uint32_t scale = 24)
{
    painter.flat.scale = scale;
    painter.flat.unitsPerPixel = 1;
    painter.visible = {-2000000000, -2000000000, 2000000000, 2000000000};
    return painter;
}

TEST(GarminImgMapTest, SubdivisionRecordsFollowTheLevels)
{
    // Three levels of 1, 4 and 16 subdivisions: five 16-byte records, then 14-byte ones.
    ImgBuilder b;
    b.levels = {{0, 18, 1}, {0, 20, 4}, {0, 24, 16}};
    b.subdivisions.assign(21, {});
    for (uint32_t i = 0; i < 21; ++i)
        b.subdivisions[i].centreX = int32_t(i * 16);
    for (uint32_t trailer : {4u, 0u}) {
        SCOPED_TRACE(trailer);
        b.subdivisionTrailer = trailer;
        auto map = openImg(b.build());
        ASSERT_TRUE(map);
        const auto& s = map->subdivisions();
        ASSERT_EQ(s.size(), 21u);
        EXPECT_EQ(s[0].level, 0u);
        EXPECT_EQ(s[0].shift, 6u);
        for (uint32_t i = 1; i < 5; ++i)
            EXPECT_EQ(s[i].level, 1u);
        for (uint32_t i = 5; i < 20; ++i) {
            EXPECT_EQ(s[i].level, 2u);
            EXPECT_EQ(s[i].centreX, i * 16);
        }
        // The table of exactly 304 bytes ends at the sixteenth record's end: it is not read.
        EXPECT_EQ(s[20].centreX, trailer ? 320u : 0u);
        EXPECT_EQ(s[20].rect.isInverted(), trailer == 0);
        // Centre 16, half-width 256 << 4 at 20 bits, in map units.
        EXPECT_EQ(s[1].rect.minX, (16 - (256 << 4)) << 7);
        EXPECT_EQ(s[1].rect.maxX, (16 + (256 << 4)) << 7);
    }
    // More 14-byte records than the last level counts.
    b.levels[2].count = 15;
    b.subdivisionTrailer = 4;
    EXPECT_THROW(openImg(b.build()), MapFormatException);
}

TEST(GarminImgMapTest, PartsOfASubdivisionStartWhereItsOffsetsSay)
{
    struct Case {
        uint8_t flags;
        std::vector<uint8_t> data;
        std::array<uint32_t, 4> starts;
        std::array<uint32_t, 4> lengths;
    };
    constexpr uint32_t no = ImgSubdivision::absent;
    const Case cases[] = {
        // Only areas: from the subdivision's position to the next one's.
        {0x80, std::vector<uint8_t>(20, 0), {no, no, no, 0}, {no, no, no, 20}},
        // Points and lines: points after the one offset, lines where it points.
        {0x50, {12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {2, no, 12, no}, {10, no, 4, no}},
        // All four kinds: three offsets.
        {0xF0, {6, 0, 8, 0, 10, 0, 1, 2, 3, 4, 5, 6}, {6, 6, 8, 10}, {0, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        ImgBuilder b;
        b.subdivisions[0].flags = c.flags;
        b.rgnData = c.data;
        auto map = openImg(b.build());
        ASSERT_TRUE(map);
        const ImgSubdivision& s = map->subdivisions()[0];
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(s.start[k], c.starts[k]) << k;
            EXPECT_EQ(s.length[k], c.lengths[k]) << k;
        }
    }
}

TEST(GarminImgMapTest, HeaderFieldsAndTheMask)
{
    ImgBuilder b;
    b.year = 89;
    b.month = 7;
    b.copyrights = {3};
    pushSixBit(b.labelData, {3, 15, 16, 25, 18, 9, 7, 8, 20, 0, 0x1F, 0, 1, 63});
    for (uint8_t mask : {uint8_t(0), uint8_t(0xA5)}) {
        SCOPED_TRACE(int(mask));
        std::vector<uint8_t> bytes = b.build();
        for (uint8_t& byte : bytes)
            byte ^= mask;
        auto map = openImg(bytes);
        ASSERT_TRUE(map);
        uint16_t year = 0;
        uint8_t month = 0, day = 9;
        map->dataDate(year, month, day);
        EXPECT_EQ(year, 2089);
        EXPECT_EQ(month, 7);
        EXPECT_EQ(day, 0);
        EXPECT_EQ(map->rect(), (gfx::Rect{-0x100 << 7, -0x100 << 7, 0x100 << 7, 0x100 << 7}));
        LanguageTextList titles, seconds, thirds;
        map->describe(titles, seconds, thirds);
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(std::u16string(titles[0].text.c_str()), u"Hand made map");
        ASSERT_EQ(seconds.size(), 1u);
        EXPECT_EQ(std::u16string(seconds[0].text.c_str()), u"Copyright \u00A9 A");
        EXPECT_TRUE(thirds.empty());
    }
    b.year = 90;
    auto map = openImg(b.build());
    uint16_t year = 0;
    uint8_t month = 0, day = 0;
    map->dataDate(year, month, day);
    EXPECT_EQ(year, 1990);
}

TEST(GarminImgMapTest, DataOffsetIsComputedOrRefusedWithItsMessage)
{
    ImgBuilder b;
    std::vector<uint8_t> bytes = b.build();
    // Zero: the blocks from 1536 start 1 (header, RGN, TRE, LBL), then the data.
    ImgBuilder::put32(bytes, 1036, 0);
    {
        RecordingSink sink;
        EXPECT_TRUE(openImg(bytes));
        EXPECT_TRUE(sink.texts.empty());
    }
    // Free blocks before the entries are stepped over: 0, 0, then 1 up to the data.
    ImgBuilder padded;
    padded.leadingEntries = {{"FREE0000", "FRE"}, {"FREE0001", "FRE"}};
    std::vector<uint8_t> stepped = padded.build();
    ImgBuilder::put32(stepped, 1036, 0);
    stepped[1536] = 0;
    stepped[2048] = 0;
    EXPECT_TRUE(openImg(stepped));

    const uint32_t size = uint32_t(bytes.size());
    for (uint32_t offset : {2047u, size, 1536u}) {
        SCOPED_TRACE(offset);
        std::vector<uint8_t> bad = bytes;
        ImgBuilder::put32(bad, 1036, offset);
        RecordingSink sink;
        EXPECT_FALSE(openImg(bad));
        ASSERT_EQ(sink.texts.size(), 1u);
        EXPECT_EQ(sink.texts[0], u"The file header contains incorrect data offset field.");
    }
}

TEST(GarminImgMapTest, TheFirstNamedSubFileChoosesTheMap)
{
    ImgBuilder b;
    b.subdivisions[0].flags = 0x10;
    pushPoint(b.rgnData, 0x2F, 0, 5, 6, 1);
    // A device file lists other kinds first; a blank name neither chooses nor is skipped.
    b.leadingEntries = {{"MAKEGMAP", "MPS"}, {"        ", "NET"}};
    auto map = openImg(b.build());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->subdivisions().size(), 1u);
    EXPECT_TRUE(map->hasNet());

    // The TRE entry of another map is not the chosen map's.
    b.leadingEntries.clear();
    std::vector<uint8_t> bytes = b.build();
    // Rename the map of the TRE entry to the second map's: the map then has no TRE.
    for (uint32_t entry = 1536; entry < 1536 + 512 * 8; entry += 512) {
        if (std::memcmp(&bytes[entry + 9], "TRE", 3) == 0)
            std::memcpy(&bytes[entry + 1], "00000002", 8);
    }
    EXPECT_THROW(openImg(bytes), MapFormatException);
}

TEST(GarminImgMapTest, BlockSizesUpTo64KiBAndNoFurther)
{
    struct Case {
        uint8_t e1;
        uint8_t e2;
        bool opens;
    };
    // 64 KiB blocks were cut to 0 in 16 bits; 2^32 and more cannot be a block size.
    const Case cases[] = {{9, 0, true}, {9, 7, true}, {16, 16, false}, {20, 20, false}, {9, 15, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.e1) * 100 + c.e2);
        ImgBuilder b;
        b.e1 = c.e1;
        b.e2 = c.e2;
        b.subdivisions[0].flags = 0x10;
        pushPoint(b.rgnData, 0x2F, 0, 5, 6, 1);
        std::vector<uint8_t> bytes = c.opens ? b.build() : ImgBuilder().build();
        bytes[97] = c.e1;
        bytes[98] = c.e2;
        if (c.opens) {
            auto map = openImg(bytes);
            ASSERT_TRUE(map);
            maptest::RecordingPainter painter;
            everywhere(painter);
            map->draw(painter, nullptr);
            ASSERT_EQ(painter.callsOf("addPoint").size(), 1u);
            EXPECT_EQ(painter.callsOf("addPoint")[0]->type, 0x2F01u);
        } else {
            EXPECT_THROW(openImg(bytes), MapFormatException);
        }
    }
}

TEST(GarminImgMapTest, BrokenStructureIsRefused)
{
    struct Case {
        const char* what;
        void (*change)(ImgBuilder&);
    };
    const Case cases[] = {
        {"no TRE", [](ImgBuilder& b) { b.withTre = false; }},
        {"no RGN", [](ImgBuilder& b) { b.withRgn = false; }},
        {"no LBL", [](ImgBuilder& b) { b.withLbl = false; }},
        {"no levels", [](ImgBuilder& b) { b.levels.clear(); }},
        {"too fine a level", [](ImgBuilder& b) { b.levels[0].bits = 25; }},
        {"fewer 16-byte records than the upper levels count",
            [](ImgBuilder& b) {
                b.levels = {{0, 20, 5}, {0, 24, 1}};
                b.subdivisions.assign(1, {});
                b.subdivisionTrailer = 0;
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImgBuilder b;
        c.change(b);
        EXPECT_THROW(openImg(b.build()), MapFormatException);
    }
}

TEST(GarminImgMapTest, TablesOutsideTheImageAreRefused)
{
    const std::vector<uint8_t> good = ImgBuilder().build();
    struct Case {
        const char* subfile;
        uint32_t field;
        uint32_t value;
    };
    const Case cases[] = {
        {"TRE", 33, 0x7FFFFFF0},  // level table position
        {"TRE", 37, 0x00100000},  // level table size
        {"TRE", 33, 0x80000000},  // level table before the file
        {"TRE", 41, 0x00FFFFFF},  // subdivision table position
        {"TRE", 45, 0x7FFFFFFF},  // subdivision table size
        {"TRE", 49, 0x10000000},  // copyright table
        {"TRE", 53, 0xFFFFFFFF},
        {"RGN", 21, 0x01000000},  // data area
        {"RGN", 25, 0x01000000},
        {"LBL", 21, 0x01000000},  // label data
        {"LBL", 25, 0xFFFFFFF0},
        {"LBL", 87, 0x01000000},  // point-information records
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subfile) + " " + std::to_string(c.field));
        std::vector<uint8_t> bytes = good;
        const uint32_t start = subfileStart(bytes, c.subfile);
        ASSERT_NE(start, 0u);
        ImgBuilder::put32(bytes, start + c.field, c.value);
        if (c.field == 87)
            ImgBuilder::put32(bytes, start + 91, 4);
        EXPECT_THROW(openImg(bytes), MapFormatException);
    }
    // A sub-file's first block past the image.
    std::vector<uint8_t> bytes = good;
    ImgBuilder::put16(bytes, 1536 + 512 + 32, 0x7FFF);
    EXPECT_THROW(openImg(bytes), MapFormatException);
}

TEST(GarminImgMapTest, UnknownLabelEncodingIsRefusedWithItsMessage)
{
    ImgBuilder b;
    b.labelEncoding = 7;
    RecordingSink sink;
    EXPECT_FALSE(openImg(b.build()));
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], u"Unsupported label code schema (code 7).");
}

TEST(GarminImgMapTest, TheMessagesLeaveTheOpeningThread)
{
    // A map opened on a worker: the text reaches the sink, nothing is shown there.
    ImgBuilder b;
    b.labelEncoding = 7;
    const std::vector<uint8_t> bytes = b.build();
    RecordingSink sink;
    bool opened = true;
    std::thread worker([&] { opened = bool(openImg(bytes)); });
    worker.join();
    EXPECT_FALSE(opened);
    EXPECT_EQ(sink.texts.size(), 1u);
}

TEST(GarminImgMapTest, SixBitCodes)
{
    struct Case {
        std::vector<uint32_t> codes;
        std::u16string text;
    };
    const Case cases[] = {
        {{0x1C, 0x03}, u"#"},
        {{0x00, 0x01}, u" A"},
        {{0x01, 0x02}, u"Ab"},
        {{0x1B, 0x20}, u"0"},
        {{0x2A}, u"\x01"},
        {{0x1C, 0x02, 0x1C, 0x07}, u"\"'"},
        // The lower-case shift: one letter, then back to the normal state.
        {{0x01, 0x00, 0x1B, 0x02, 0x00, 0x02}, u"A b B"},
        {{0x1B, 0x00, 0x1B, 0x2B, 0x1B, 0x1B}, u"`\x1B?"},
        {{0x1C, 0x1A, 0x1C, 0x2C, 0x1C, 0x2F}, u":\\_"},
        {{0x1D, 0x1F, 0x22, 0x2F}, u"\x1D\x1F" u"2\x06"},
        {{0x01, 0x30, 0x02}, u"A"},
    };
    for (const Case& c : cases) {
        ImgBuilder b;
        b.labelData = {0, 0, 0};
        pushSixBit(b.labelData, c.codes);
        pushSixBit(b.labelData, {63});
        auto map = openImg(b.build());
        ASSERT_TRUE(map);
        EXPECT_EQ(labelAt(*map, 3), c.text);
    }
}

TEST(GarminImgMapTest, SixBitLabelsAreCutAndBoundedByTheImage)
{
    ImgBuilder b;
    b.labelData = {0, 0, 0};
    std::vector<uint32_t> codes(70, 0x01);
    codes.push_back(63);
    pushSixBit(b.labelData, codes);
    auto map = openImg(b.build());
    EXPECT_EQ(labelAt(*map, 3), u"A" + std::u16string(62, u'a'));

    // A label whose last group runs past the label data keeps its last letters.
    ImgBuilder tail;
    tail.labelData = {0, 0, 0};
    pushSixBit(tail.labelData, {0x0B, 0x05, 0x13, 0x14, 0x3F});
    std::vector<uint8_t> bytes = tail.build();
    ImgBuilder::put32(bytes, subfileStart(bytes, "LBL") + 25, 4);
    auto cut = openImg(bytes);
    ASSERT_TRUE(cut);
    EXPECT_EQ(labelAt(*cut, 3), u"Kest");
    EXPECT_EQ(labelAt(*cut, 1000), u"");
}

TEST(GarminImgMapTest, EightBitLabelsFollowTheFilesCodePage)
{
    struct Case {
        uint16_t codePage;
        std::vector<uint8_t> bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {65001, {'C', 'a', 'f', 0xC3, 0xA9}, u"Caf\u00E9"},
        // A sequence cut by the 63-byte limit is left out, the rest kept.
        {65001, std::vector<uint8_t>(70, 'a'), std::u16string(63, u'a')},
        {1252, {'M', 0xFC, 'l', 'l', 'e', 'r', 0x80}, u"M\u00FCller\u20AC"},
        {1250, {0x8E, 'l', 'u', 0x9D, 'o', 'u', 0xE8, 'k', 0xFD}, u"\u017Dlu\u0165ou\u010Dk\u00FD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        ImgBuilder b;
        b.labelEncoding = 9;
        b.codePage = c.codePage;
        b.labelData = {0};
        b.labelData.insert(b.labelData.end(), c.bytes.begin(), c.bytes.end());
        b.labelData.push_back(0);
        auto map = openImg(b.build());
        ASSERT_TRUE(map);
        EXPECT_EQ(map->labelEncoding(), 1u);
        EXPECT_EQ(labelAt(*map, 1), c.text);
    }
    // UTF-8 cut inside a sequence at the 63rd byte.
    ImgBuilder b;
    b.labelEncoding = 10;
    b.codePage = 65001;
    b.labelData = {0};
    for (int i = 0; i < 40; ++i) {
        b.labelData.push_back(0xC3);
        b.labelData.push_back(0xA9);
    }
    b.labelData.push_back(0);
    auto map = openImg(b.build());
    EXPECT_EQ(map->labelEncoding(), 2u);
    EXPECT_EQ(labelAt(*map, 1), std::u16string(31, u'\u00E9'));
}

TEST(GarminImgMapTest, PointStreams)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        uint8_t header;
        bool extra;
        std::vector<gfx::Point> points;
        // Bits left over after the last point can read as one more; encoders keep them
        // fewer than a point takes, these cases bound the count instead.
        uint32_t max = 8;
    };
    // Header 0x00: two bits a delta (base 0 + 2).
    StreamWriter escape;
    // x: own sign, base 0, 3 bits; y: fixed negative, 2 bits.
    escape.put(0, 1);
    escape.put(1, 1);
    escape.put(1, 1);
    // The escape 4 carries 3 over: 4, 4, 2 is 3 + 3 + 2 = 8; then -8 + 5 = -3 for 5.
    for (uint32_t v : {4u, 4u, 2u})
        escape.put(v, 3);
    escape.put(1, 2);
    escape.put(5, 3);
    escape.put(2, 2);
    StreamWriter extra;
    extra.put(1, 1);
    extra.put(0, 1);
    extra.put(1, 1);
    extra.put(1, 1);
    extra.put(1, 1);
    extra.put(3, 2);
    extra.put(1, 2);
    const Case cases[] = {
        {"fixed signs", positiveStream({{1, 2}, {3, 0}, {0, 1}}, 2), 0x00, false,
            {{0, 0}, {128, 256}, {512, 256}, {512, 384}}},
        {"the delta escape", escape.bytes, 0x00, false, {{0, 0}, {8 << 7, -1 << 7}, {5 << 7, -3 << 7}}, 3},
        {"extra bits", extra.bytes, 0x00, true, {{0, 0}, {3 << 7, -1 << 7}}, 2},
        // Fewer bits than a point after the sign bits: only the first point.
        {"short", {0x00}, 0x11, false, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gfx::Point out[8];
        const uint32_t n = decodeImgPolyline(c.stream.data(), uint32_t(c.stream.size()), 0, c.header, c.extra, 0,
            0, out, c.max);
        EXPECT_EQ(std::vector<gfx::Point>(out, out + n), c.points);
    }
    // Header 0x2A: x base 2 x 10 - 9 = 11 (13 bits), y base 2 (4 bits).
    StreamWriter wide;
    wide.put(1, 1);
    wide.put(0, 1);
    wide.put(1, 1);
    wide.put(0, 1);
    wide.put(4096 + 7, 13);
    wide.put(9, 4);
    gfx::Point out[4];
    ASSERT_EQ(decodeImgPolyline(wide.bytes.data(), uint32_t(wide.bytes.size()), 0, 0x2A, false, 10, 20, out, 4), 2u);
    EXPECT_EQ(out[1], (gfx::Point{(10 + 4103) << 7, (20 + 9) << 7}));
    // The shift scales the deltas; the maximum bounds what is written.
    const std::vector<uint8_t> s = positiveStream({{1, 1}, {1, 1}, {1, 1}}, 2);
    ASSERT_EQ(decodeImgPolyline(s.data(), uint32_t(s.size()), 4, 0, false, 0, 0, out, 2), 2u);
    EXPECT_EQ(out[1], (gfx::Point{16 << 7, 16 << 7}));
    EXPECT_EQ(decodeImgPolyline(s.data(), 0, 0, 0, false, 0, 0, out, 4), 0u);
}

TEST(GarminImgMapTest, LongPointStreamsOfWideDeltas)
{
    // Header 0x5F: x with its own sign, base 15 (2 x 15 - 9 + 2 + 1 = 24 bits); y always
    // positive, base 5 (7 bits). Deltas of every bit position, to the stream's last byte.
    StreamWriter w;
    w.put(0, 1);
    w.put(1, 1);
    w.put(0, 1);
    const int32_t half = 1 << 23;
    std::vector<gfx::Point> expected{{0, 0}};
    int32_t x = 0, y = 0;
    for (int32_t k = 0; k < 40; ++k) {
        const int32_t dx = (k % 2 ? -1 : 1) * ((k * 977 * 211) % (half - 1)), dy = (k * 37) % 128;
        w.put(uint32_t(dx < 0 ? dx + 2 * half : dx), 24);
        w.put(uint32_t(dy), 7);
        x += dx;
        y += dy;
        expected.push_back({int32_t(uint32_t(x) << 7), int32_t(uint32_t(y) << 7)});
    }
    gfx::Point out[41];
    const uint32_t n = decodeImgPolyline(w.bytes.data(), uint32_t(w.bytes.size()), 0, 0x5F, false, 0, 0, out, 41);
    EXPECT_EQ(std::vector<gfx::Point>(out, out + n), expected);
}

// One axis of a point stream as an encoder writes it: the base of the header's nibble and
// the sign rule (+1 or -1 for every delta, 0 for a sign on each).
struct AxisCode {
    uint32_t base;
    int32_t sign;

    uint32_t width() const { return (base > 9 ? 2 * base - 9 : base) + 2 + (sign == 0 ? 1 : 0); }
    void putRule(StreamWriter& w) const
    {
        w.put(sign == 0 ? 0 : 1, 1);
        if (sign != 0)
            w.put(sign < 0 ? 1 : 0, 1);
    }
    // A delta of the rule's sign; with a sign of its own, magnitudes from half the width's
    // range up go through the escape (half carries half - 1 over).
    void putDelta(StreamWriter& w, int32_t delta) const
    {
        if (sign != 0) {
            w.put(uint32_t(delta < 0 ? -delta : delta), width());
            return;
        }
        const uint32_t half = 1u << (width() - 1);
        uint32_t magnitude = uint32_t(delta < 0 ? -delta : delta);
        for (; magnitude > half - 1; magnitude -= half - 1)
            w.put(half, width());
        w.put(delta < 0 ? 2 * half - magnitude : magnitude, width());
    }
};

TEST(GarminImgMapTest, PointStreamsOfEveryCodingDecodeWhatWasWritten)
{
    // Long streams (read a window at a time) and short ones (read near their end), every
    // base and sign rule, with and without the extra bit, escapes among the deltas.
    std::mt19937 random(56);
    for (uint32_t base = 0; base < 16; ++base) {
        for (int32_t xSign : {1, -1, 0}) {
            for (int32_t ySign : {0, 1, -1}) {
                for (uint32_t count : {1u, 3u, 60u}) {
                    const AxisCode x{base, xSign}, y{15 - base, ySign};
                    const bool extra = (base + count) % 2 == 1;
                    SCOPED_TRACE(testing::Message() << "base " << base << " signs " << xSign << " " << ySign
                                                    << " points " << count << " extra " << extra);
                    StreamWriter w;
                    x.putRule(w);
                    y.putRule(w);
                    std::vector<gfx::Point> expected{{0, 0}};
                    int32_t px = 0, py = 0;
                    auto delta = [&](const AxisCode& axis) {
                        // Fixed signs up to the width's range, own signs to three times its
                        // half; all below the 24-bit wrap of a delta.
                        const uint32_t range = axis.sign == 0 ? 3u << (axis.width() - 1) : (1u << axis.width()) - 1;
                        const int32_t magnitude = int32_t(std::min<uint32_t>(random() % (range + 1), 0x3FFFFF));
                        const int32_t sign = axis.sign != 0 ? axis.sign : (random() % 2 ? -1 : 1);
                        return sign * magnitude;
                    };
                    for (uint32_t k = 0; k < count; ++k) {
                        const int32_t dx = delta(x), dy = delta(y);
                        if (extra)
                            w.put(k % 2, 1);
                        x.putDelta(w, dx);
                        y.putDelta(w, dy);
                        px += dx;
                        py += dy;
                        expected.push_back({int32_t(uint32_t(px) << 7), int32_t(uint32_t(py) << 7)});
                    }
                    std::vector<gfx::Point> out(count + 1);
                    const uint32_t n = decodeImgPolyline(w.bytes.data(), uint32_t(w.bytes.size()), 0,
                        uint8_t(y.base << 4 | x.base), extra, 0, 0, out.data(), count + 1);
                    out.resize(n);
                    EXPECT_EQ(out, expected);
                }
            }
        }
    }
}

// A map of one subdivision at full precision holding the records.
ImgBuilder recordMap(uint8_t flags, const std::vector<uint8_t>& records)
{
    ImgBuilder b;
    b.subdivisions[0].flags = flags;
    b.rgnData = records;
    pushSixBit(b.labelData, {0x0B, 0x05, 0x13, 0x14, 63});
    return b;
}

TEST(GarminImgMapTest, AreasAndLinesNeedTheirPointsAndDrawableTypes)
{
    const std::vector<uint8_t> triangle = positiveStream({{1, 0}, {0, 1}, {1, 1}}, 2);
    const std::vector<uint8_t> segment = positiveStream({{1, 1}}, 2);
    std::vector<uint8_t> areas;
    for (uint8_t type : {0x4B, 0x4A, 0x02, 0x01, 0x03, 0x50})
        pushPoly(areas, type, 3, 0, 0, 0, triangle);
    pushPoly(areas, 0x13, 3, 0, 0, 0, segment);
    auto areaMap = openImg(recordMap(0x80, areas).build());
    ASSERT_TRUE(areaMap);
    maptest::RecordingPainter painter;
    everywhere(painter).setPass(2, 0);
    areaMap->drawPass(painter, nullptr, 0);
    const auto drawn = painter.callsOf("addArea");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->type, 0x50u);
    EXPECT_EQ(drawn[0]->points.size(), 4u);
    EXPECT_EQ(drawn[0]->label, u"Kest");

    std::vector<uint8_t> lines;
    pushPoly(lines, 0x06 | 0x40, 1, 3, 4, 0, segment);
    pushPoly(lines, 0x05, 1, 0, 0, 0x11, {0x00});
    auto lineMap = openImg(recordMap(0x40, lines).build());
    maptest::RecordingPainter linePainter;
    everywhere(linePainter).setPass(1, 0);
    lineMap->drawPass(linePainter, nullptr, 0);
    const auto drawnLines = linePainter.callsOf("addLine");
    ASSERT_EQ(drawnLines.size(), 1u);
    EXPECT_EQ(drawnLines[0]->type, 6u);
    EXPECT_EQ(drawnLines[0]->flags, 1u);
    ASSERT_EQ(drawnLines[0]->points.size(), 2u);
    EXPECT_EQ(drawnLines[0]->points[1].x, 4 << 7);
    EXPECT_EQ(drawnLines[0]->points[1].y, 5 << 7);
}

TEST(GarminImgMapTest, LineLabelsAreComposedOnlyForLinesThePainterLabels)
{
    // A long named line (40 x 128 units wide), a short one and one without a name; the
    // painter labels lines of 1,000 units or more.
    std::vector<uint8_t> lines;
    pushPoly(lines, 0x06, 3, 0, 0, 0x44, positiveStream({{40, 1}}, 6));
    pushPoly(lines, 0x07, 3, 0, 0, 0, positiveStream({{1, 1}}, 2));
    pushPoly(lines, 0x08, 0, 0, 0, 0x44, positiveStream({{40, 1}}, 6));
    auto map = openImg(recordMap(0x40, lines).build());
    ASSERT_TRUE(map);

    struct Case {
        int32_t shortestLabelledLine;
        std::vector<std::u16string> labels;
    };
    const Case cases[] = {{0, {u"Kest", u"Kest", u""}}, {1000, {u"Kest", u"", u""}}, {1 << 30, {u"", u"", u""}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortestLabelledLine);
        maptest::RecordingPainter painter;
        everywhere(painter).setPass(1, 0);
        painter.shortestLabelledLine = c.shortestLabelledLine;
        map->drawPass(painter, nullptr, 0);
        // Every line is drawn whatever becomes of its label.
        const auto drawn = painter.callsOf("addLine");
        ASSERT_EQ(drawn.size(), 3u);
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i]->type, 6u + i);
            EXPECT_EQ(drawn[i]->points.size(), 2u);
            EXPECT_EQ(drawn[i]->label, c.labels[i]) << i;
        }
    }

    // Areas keep their labels: the painter is asked only about lines.
    std::vector<uint8_t> areas;
    pushPoly(areas, 0x50, 3, 0, 0, 0, positiveStream({{1, 0}, {0, 1}, {1, 1}}, 2));
    auto areaMap = openImg(recordMap(0x80, areas).build());
    ASSERT_TRUE(areaMap);
    maptest::RecordingPainter painter;
    everywhere(painter).setPass(2, 0);
    painter.shortestLabelledLine = 1 << 30;
    areaMap->drawPass(painter, nullptr, 0);
    ASSERT_EQ(painter.callsOf("addArea").size(), 1u);
    EXPECT_EQ(painter.callsOf("addArea")[0]->label, u"Kest");
}

TEST(GarminImgMapTest, RecordsThatLeaveTheirPartEndTheWalk)
{
    std::vector<uint8_t> lines;
    const std::vector<uint8_t> segment = positiveStream({{1, 1}}, 2);
    pushPoly(lines, 0x06, 1, 0, 0, 0, segment);
    pushPoly(lines, 0x07, 1, 0, 0, 0, segment);
    // The second record's stream claims more bytes than the part holds.
    lines[lines.size() - segment.size() - 2] = 200;
    auto map = openImg(recordMap(0x40, lines).build());
    maptest::RecordingPainter painter;
    everywhere(painter);
    map->draw(painter, nullptr);
    ASSERT_EQ(painter.callsOf("addLine").size(), 1u);
    EXPECT_EQ(painter.callsOf("addLine")[0]->type, 6u);

    // A point cut by the part's end, and one whose information record lies outside.
    std::vector<uint8_t> points;
    pushPoint(points, 0x2F, 1, 0, 0, 1);
    pushPoint(points, 0x2E, 0x400000 | 40, 0, 0);
    pushPoint(points, 0x2D, 1, 0, 0);
    ImgBuilder b = recordMap(0x10, points);
    b.poiData = {1, 0, 0};
    auto pointMap = openImg(b.build());
    maptest::RecordingPainter pointPainter;
    everywhere(pointPainter);
    pointMap->draw(pointPainter, nullptr);
    ASSERT_EQ(pointPainter.callsOf("addPoint").size(), 1u);
    EXPECT_EQ(pointPainter.callsOf("addPoint")[0]->type, 0x2F01u);
}

TEST(GarminImgMapTest, PointInformationLabelsAreNotScaled)
{
    // Label shift 1: label position 3 is byte 6; the information record at offset 3 of
    // the records (not 6) holds it.
    std::vector<uint8_t> points;
    pushPoint(points, 0x2F, 0x400000 | 3, 10, -10, 1);
    ImgBuilder b = recordMap(0x10, points);
    b.labelShift = 1;
    b.labelData.assign(6, 0);
    pushSixBit(b.labelData, {0x06, 0x15, 0x05, 0x0C, 63});
    b.poiData = {0, 0, 0, 3, 0, 0, 9, 9, 9};
    auto map = openImg(b.build());
    ASSERT_TRUE(map);
    maptest::RecordingPainter painter;
    everywhere(painter);
    map->draw(painter, nullptr);
    const auto drawn = painter.callsOf("addPoint");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->label, u"Fuel");
    EXPECT_EQ(drawn[0]->points[0].x, 10 << 7);
    EXPECT_EQ(drawn[0]->points[0].y, -10 << 7);

    ObjectTypeSet types;
    types.add(0, 0x2F01);
    std::unique_ptr<ObjectHitList> hits(map->findObjectsNear(24, true, 10 << 7, -10 << 7, 5.0f, types, nullptr,
        nullptr));
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->count(), 1u);
    FoundObject found;
    ASSERT_TRUE(hits->item(0, found, 0));
    EXPECT_EQ(std::u16string(found.name.c_str()), u"Fuel");
    EXPECT_EQ(found.type, 0x2F01);
    EXPECT_EQ(found.labelPoint, (gfx::Point{10 << 7, -10 << 7}));
    EXPECT_EQ(found.nearestPoint, found.labelPoint);
    EXPECT_EQ(found.precision, 24);
    EXPECT_FALSE(hits->item(1, found, 0));
}

TEST(GarminImgMapTest, ObjectsNearAPoint)
{
    std::vector<uint8_t> points;
    pushPoint(points, 0x2F, 1, 0, 0, 1);
    pushPoint(points, 0x2F, 1, 200, 0, 1);
    auto map = openImg(recordMap(0x10, points).build());
    ObjectTypeSet lines;
    lines.add(1, 6);
    EXPECT_EQ(map->findObjectsNear(24, true, 0, 0, 50.0f, lines, nullptr, nullptr), nullptr);
    ObjectTypeSet fuel;
    fuel.add(0, 0x2F01);
    // 200 units of 24 bits are about 480 m away.
    std::unique_ptr<ObjectHitList> near(map->findObjectsNear(24, true, 0, 0, 50.0f, fuel, nullptr, nullptr));
    ASSERT_TRUE(near);
    EXPECT_EQ(near->count(), 1u);
    std::unique_ptr<ObjectHitList> wide(map->findObjectsNear(24, true, 0, 0, 600.0f, fuel, nullptr, nullptr));
    EXPECT_EQ(wide->count(), 2u);
    ObjectTypeSet other;
    other.add(0, 0x2F02);
    std::unique_ptr<ObjectHitList> none(map->findObjectsNear(24, true, 0, 0, 600.0f, other, nullptr, nullptr));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->count(), 0u);
}

TEST(GarminImgMapTest, LevelChoice)
{
    ImgBuilder b;
    b.levels = {{0x80, 16, 1}, {0, 18, 1}, {0, 20, 1}, {0, 24, 1}};
    b.subdivisions.assign(4, {});
    auto map = openImg(b.build());
    ASSERT_TRUE(map);
    struct Case {
        uint32_t bits;
        uint32_t level;
    };
    // The first level is passed over; bits below every level give the first drawn one.
    for (const Case& c : {Case{10, 1}, Case{16, 1}, Case{18, 1}, Case{19, 1}, Case{20, 2}, Case{23, 2},
             Case{24, 3}, Case{29, 3}}) {
        EXPECT_EQ(map->chooseLevel(c.bits), c.level) << c.bits;
    }
    ImgBuilder plain;
    plain.levels = {{0, 18, 1}, {0, 24, 1}};
    plain.subdivisions.assign(2, {});
    auto unflagged = openImg(plain.build());
    EXPECT_EQ(unflagged->chooseLevel(11), 0u);

    maptest::RecordingPainter painter;
    everywhere(painter, 21);
    map->draw(painter, nullptr);
    EXPECT_EQ(RenderStatistics::mapLevel.load(), 1);
    EXPECT_EQ(RenderStatistics::mapLevelBits.load(), 20);
}

}
}
