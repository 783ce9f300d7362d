/*
 * Checks the skin style text format from single values up to whole files. Value and record tests
 * call the reader directly through ReaderOver, which fixes the format version; the later tests
 * parse full texts through SkinStyle::parse and look at the resulting tables. Refusal is tested as
 * closely as acceptance: a bad value in a known line refuses the whole text, while unknown lines
 * are skipped. Picture numbers in a text become places in the source's number list, and fonts
 * defined by FontN lines are numbered from 80. The last test covers SkinStyle::load and the static
 * current style, which it releases itself.
 */
#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "skin/style/StyleTables.h"
#include "skin/text/Font.h"
#include "tests/skin/StyleSource.h"

#include "support/TempPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

const std::string fixtures = KESTRUN_SOURCE_DIR "/tests/fixtures/skin/";
const std::string header = "Kestrun Skin Version 1.8\n";
// The smallest set of sections that is accepted, one record each. Some tests cut it apart at the
// words "polylines" and "points", so those must appear once and in this order.
const std::string sections = "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                             "polylines\n1 1 0 0 solid 1 000000 0 none none\n"
                             "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";

// Takes over the reference that parse returns and releases it at the end of its scope; null is
// allowed and means the text was refused. It must not be copied, because both copies would release
// the same reference.
struct StyleHolder {
    explicit StyleHolder(SkinStyle* s)
        : style(s)
    {
    }
    ~StyleHolder()
    {
        if (style)
            style->release();
    }
    SkinStyle* style;
};

class SkinStyleTest : public ::testing::Test {
protected:
    SkinStyleTest()
    {
        // Picture numbers in a text are turned into places in this list: 1 is place 0, 5 is place
        // 2 and 9 is place 4. An even number has no place.
        for (int32_t n : {1, 3, 5, 7, 9})
            source.numbers.push_back(n);
    }

    // Returns a style whose reference belongs to the caller, or null for a refused text. Put the
    // result straight into a StyleHolder.
    SkinStyle* parse(const std::string& text)
    {
        m_text = text;
        SkinStyleReader reader(m_text.data(), m_text.data() + m_text.size());
        return SkinStyle::parse(reader, source);
    }

    StyleSource source;

private:
    // Keeps the text alive while the reader points into it; the next parse replaces it.
    std::string m_text;
};

// A reader over a copy of the text, at minor version `minor`.
struct ReaderOver {
    // The reader is built from pointers into the member copy and not into the argument, so a
    // temporary string may be passed. Copying or moving this struct would leave the reader on the
    // old text.
    ReaderOver(const std::string& value, uint32_t minor = 8)
        : text(value)
        , reader(text.data(), text.data() + text.size())
    {
        // The major version sits above bit 16 and the minor below: minor 8 gives 0x10008, the
        // value a 1.8 text has.
        reader.setVersion(0x10000 + minor);
    }
    const char* begin() const { return text.data(); }
    // Must stay declared before the reader, since members are built in this order and the reader
    // takes its pointers from the text.
    std::string text;
    SkinStyleReader reader;
};

TEST(StyleValueTest, Colours)
{
    // consumed is how far the position must have moved, leading white space included.
    struct Case {
        const char* text;
        bool ok;
        Colour colour;
        size_t consumed;
    };
    // Names match by their beginning, so "blackish" reads as black and uses 5 characters. Hex
    // digits are taken in blocks of two characters: "FF 80 00" splits into "FF", " 8" and "0 ",
    // which gives FF0800 after 5 characters. "FF800" passes because its third block has one digit,
    // "FF80" fails because it has none. The name none gives 0, without the opaque alpha of the
    // others.
    const Case cases[] = {
        {"red", true, 0xFFFF0000, 3},       {"dkblue", true, 0xFF000080, 6},    {"none", true, 0x00000000, 4},
        {"blackish", true, 0xFF000000, 5},  {"ff8000", true, 0xFFFF8000, 6},    {"FF8000", true, 0xFFFF8000, 6},
        {"FF80", false, 0, 0},              {"FF800", true, 0xFFFF8000, 5},     {"FF 80 00", true, 0xFFFF0800, 5},
        {"  \t\r\n112233", true, 0xFF112233, 11}, {"#FF8000", false, 0, 0},     {"0xFF8000", false, 0, 0},
        {"", false, 0, 0},                  {"zz0000", false, 0, 0},
    };
    for (const Case& c : cases) {
        ReaderOver over(c.text);
        const char* p = over.begin();
        Colour colour = 0;
        EXPECT_EQ(over.reader.parseColour(p, colour), c.ok) << c.text;
        // After a refusal neither the colour nor the position is checked, so callers must not rely
        // on them.
        if (c.ok) {
            EXPECT_EQ(colour, c.colour) << c.text;
            EXPECT_EQ(size_t(p - over.begin()), c.consumed) << c.text;
        }
    }
}

TEST(StyleValueTest, Widths)
{
    // The third number of a width tells which of the first two were given: 1 for the plain number,
    // 2 for the one with m, 3 for both.
    struct Case {
        const char* text;
        bool ok;
        WidthSpec width;
    };
    // Of several plain numbers the last one counts, so "2/3/4m" gives 3 and 4. The plain number
    // keeps eight bits: 300 becomes 300 - 256 = 44. A leading space is skipped but a leading tab
    // is refused, and so is a slash with nothing after it.
    const Case cases[] = {
        {"3", true, {3, 0, 1}},       {"6m", true, {0, 6, 2}},    {"6 M", true, {0, 6, 2}},
        {"8/12m", true, {8, 12, 3}},  {"2/3/4m", true, {3, 4, 3}}, {"300", true, {44, 0, 1}},
        {"5m/", false, {}},           {"x", false, {}},           {"\t3", false, {}},
        {" 4 / 5m", true, {4, 5, 3}},
    };
    for (const Case& c : cases) {
        ReaderOver over(c.text);
        const char* p = over.begin();
        WidthSpec width;
        EXPECT_EQ(over.reader.parseWidth(p, width), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(width, c.width) << c.text;
        }
    }
}

TEST(StyleValueTest, FontValues)
{
    struct Case {
        const char* text;
        bool ok;
        FontSpec spec;
    };
    // The parts after the size are optional and default to 0, 1 and 1. Reading stops at the line
    // end, so the 2 in "14\n2" is not taken. Sizes are capped at 512, and a last number of 5 comes
    // out as 2. A value must start with the size; a leading tab refuses it.
    const Case cases[] = {
        {"13", true, {13, 0, 1, 1}},
        {"14 true", true, {14, 1, 1, 1}},
        {"14 false false 2\n", true, {14, 0, 0, 2}},
        {"17 true true 2\n", true, {17, 1, 1, 2}},
        {"14 5\n", true, {14, 0, 1, 2}},
        {"14 1", true, {14, 0, 1, 1}},
        {"14\n2", true, {14, 0, 1, 1}},
        {"100000", true, {512, 0, 1, 1}},
        {"bold", false, {}},
        {"\t13", false, {}},
    };
    for (const Case& c : cases) {
        ReaderOver over(c.text);
        const char* p = over.begin();
        FontSpec spec;
        EXPECT_EQ(over.reader.parseFontSpec(p, spec), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(spec, c.spec) << c.text;
        }
    }
}

TEST(StyleValueTest, WordsFontReferencesAndImages)
{
    {
        // The position after the reference is returned separately and points just behind the
        // digits, at the space.
        ReaderOver over("Font3 x");
        uint32_t n = 0;
        const char* next = nullptr;
        EXPECT_TRUE(over.reader.parseCustomFontRef(over.begin(), n, next));
        EXPECT_EQ(n, 3u);
        EXPECT_EQ(next - over.begin(), 5);
    }
    // The digits must follow "Font" directly, the F must be a capital, and nothing may stand in
    // front.
    for (const char* text : {"Font x", "Font", "font3", " Font3"}) {
        ReaderOver over(text);
        uint32_t n = 0;
        const char* next = nullptr;
        EXPECT_FALSE(over.reader.parseCustomFontRef(over.begin(), n, next)) << text;
    }
    {
        // A number past 32 bits saturates: it never wraps to a small font.
        ReaderOver over("Font4294967296");
        uint32_t n = 0;
        const char* next = nullptr;
        EXPECT_TRUE(over.reader.parseCustomFontRef(over.begin(), n, next));
        EXPECT_EQ(n, 0xFFFFFFFFu);
    }
    // One word read by both label parsers. Their font numbers differ for the same word, and lineOk
    // applies to the line parser alone, as the point parser accepts every word listed here.
    struct LabelCase {
        const char* text;
        bool lineOk;
        int32_t lineFont;
        int32_t pointFont;
    };
    const LabelCase labels[] = {
        {"none", true, 0, 0},     {"small", true, 18, 15}, {"medium", true, 19, 16}, {"big", true, 19, 17},
        {"point", false, 0, 14},  {"Font1", true, 81, 81}, {"Font2", false, 0, -1},  {"other", false, 0, 0},
    };
    for (const LabelCase& c : labels) {
        ReaderOver over(c.text);
        // 82 fonts means the 80 numbered ones plus Font0 and Font1. Font1 is 80 + 1 = 81 and
        // exists; Font2 would be 82 and is out of range.
        over.reader.setFontCount(82);
        const char* p = over.begin();
        int32_t font = -5;
        EXPECT_EQ(over.reader.parseLineLabelFont(p, font), c.lineOk) << c.text;
        if (c.lineOk) {
            EXPECT_EQ(font, c.lineFont) << c.text;
        }
        // The line parser may have moved the position, so the point parser starts again from the
        // beginning.
        p = over.begin();
        // The point parser doesn't refuse: a font out of range gives -1 and an unknown word gives
        // 0, the same as none.
        EXPECT_TRUE(over.reader.parsePointLabelFont(p, font));
        EXPECT_EQ(font, c.pointFont) << c.text;
    }
    os::Vector<int32_t> numbers;
    for (int32_t n : {1, 3, 5})
        numbers.push_back(n);
    // old selects the earlier numbering, in which a text's number is one less than the picture
    // number.
    struct ImageCase {
        const char* text;
        bool old;
        bool ok;
        int16_t id;
    };
    // With the list 1, 3, 5 the number 3 is at place 1. In the old numbering 4 means picture 5 at
    // place 2, and 0 means picture 1 at place 0. A number that isn't in the list is accepted as no
    // image, just like -1, but -2 is refused.
    const ImageCase images[] = {
        {"-1", false, true, noImageId}, {"-2", false, false, 0}, {"3", false, true, 1},
        {"4", false, true, noImageId},  {"0", true, true, 0},    {"4", true, true, 2},
        {"x", false, false, 0},
    };
    for (const ImageCase& c : images) {
        ReaderOver over(c.text);
        const char* p = over.begin();
        int16_t id = 77;
        EXPECT_EQ(over.reader.parseImageRef(p, numbers, id, c.old), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
    // One position runs through the three calls, so this also checks that parseBool moves past the
    // word it has read.
    ReaderOver bools("true false maybe");
    const char* p = bools.begin();
    uint8_t value = 9;
    EXPECT_TRUE(bools.reader.parseBool(p, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(bools.reader.parseBool(p, value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(bools.reader.parseBool(p, value));
    int16_t style = 0;
    ReaderOver styles("null");
    p = styles.begin();
    EXPECT_TRUE(styles.reader.parseLineStyle(p, style));
    EXPECT_EQ(style, 5);
}

TEST(StyleValueTest, NextLineSkipsBlankAndCommentLines)
{
    // Between "one" and "three" lie an empty line, one of blanks and a tab, one with just a
    // carriage return, and a comment. nextLine also skips the blanks in front of "three", so the
    // result points at the first character that matters.
    ReaderOver over("one\n\n   \t\n\r\n# two\n  \tthree\nfour");
    const char* p = over.reader.nextLine(over.begin());
    EXPECT_EQ(std::string(p, 5), "three");
    p = over.reader.nextLine(p);
    EXPECT_EQ(std::string(p, 4), "four");
    // From the last line there is nothing to go to, and the result is the end of the text and not
    // null.
    EXPECT_EQ(over.reader.nextLine(p), over.reader.end());
}

// Record lines, each read alone at the version given.
TEST(StyleRecordTest, PolygonLines)
{
    // Entries 33 and 34 get recognisable values because records without shadow and edge colours of
    // their own take them from there.
    Colour colours[79] = {};
    colours[33] = 0xFF333333;
    colours[34] = 0xFF343434;
    // A null check goes with lines that must be refused.
    struct Case {
        const char* line;
        uint32_t minor;
        bool ok;
        std::function<void(const PolygonStyle&)> check;
    };
    // Before 1.8 a line has no edge and shadow columns and the type decides: 6 and 6C take the
    // edge from entry 34, type 7 gets 0 for both. At 1.8 the two colours are required, so the line
    // that leaves them out fails. Types are hexadecimal. Patterns -1 and 255 both mean solid, 254
    // means no fill and -3 is refused.
    const Case cases[] = {
        {"6 6 -1 C0C0C0 000000 FFFFFF", 7, true,
         [](const PolygonStyle& r) {
             const PolygonStyleLevel& s = r.levels[0];
             EXPECT_EQ(s.pattern, PolygonStyleLevel::solidPattern);
             EXPECT_EQ(s.fillColour, 0xFFC0C0C0u);
             EXPECT_EQ(s.edgeColour, 0xFF343434u);
             EXPECT_EQ(s.shadowColour, 0xFF333333u);
             EXPECT_EQ(s.labelColour, 0xFF000000u);
             EXPECT_EQ(s.labelHaloColour, 0xFFFFFFFFu);
             EXPECT_EQ(s.labelFont, 13);
             EXPECT_EQ(s.maxLevel, 30);
         }},
        {"7 7 -1 C0C0C0 000000 FFFFFF", 7, true,
         [](const PolygonStyle& r) {
             EXPECT_EQ(r.levels[0].edgeColour, 0u);
             EXPECT_EQ(r.levels[0].shadowColour, 0u);
         }},
        {"6C 6F 254 C0C0C0 000000 FFFFFF Font2", 4, true,
         [](const PolygonStyle& r) {
             EXPECT_EQ(r.typeFirst, 0x6C);
             EXPECT_EQ(r.typeLast, 0x6F);
             EXPECT_EQ(r.levels[0].pattern, PolygonStyleLevel::noFillPattern);
             EXPECT_EQ(r.levels[0].edgeColour, 0xFF343434u);
             EXPECT_EQ(r.levels[0].labelFont, 82);
             EXPECT_EQ(r.levels[0].maxLevel, 0);
         }},
        {"1 1 255 C0C0C0 000000 FFFFFF Font2 15", 8, false, nullptr},
        {"1 1 255 C0C0C0 111111 222222 000000 FFFFFF Font2 15", 8, true,
         [](const PolygonStyle& r) {
             EXPECT_EQ(r.levels[0].pattern, PolygonStyleLevel::solidPattern);
             EXPECT_EQ(r.levels[0].edgeColour, 0xFF111111u);
             EXPECT_EQ(r.levels[0].shadowColour, 0xFF222222u);
             EXPECT_EQ(r.levels[0].maxLevel, 15);
         }},
        {"1 1 -3 C0C0C0 000000 FFFFFF", 7, false, nullptr},
        {"1 1 -1 C0C0C0 000000 FFFFFF Font3", 7, false, nullptr},
        {"1 1 -1 C0C0C0 000000 FFFFFF Font4294967296", 7, false, nullptr},
        {"x 1 -1 C0C0C0 000000 FFFFFF", 7, false, nullptr},
        {"1 1 -1 C0C0C0 000000", 7, false, nullptr},
    };
    for (const Case& c : cases) {
        ReaderOver over(c.line, c.minor);
        // 83 fonts make Font2, number 82, the last valid reference. Font3 is refused, and the huge
        // number must not wrap round to Font0.
        over.reader.setFontCount(83);
        PolygonStyle record;
        // Returns the position after the record, or null when the line is refused.
        const char* next = over.reader.parsePolygon(over.begin(), colours, record);
        EXPECT_EQ(next != nullptr, c.ok) << c.line;
        // An unexpected refusal has already been reported above; this keeps the check from reading
        // a record that wasn't filled.
        if (next && c.check) {
            ASSERT_EQ(record.levels.size(), 1u) << c.line;
            c.check(record);
        }
    }
}

TEST(StyleRecordTest, PolylineLines)
{
    struct Case {
        const char* line;
        uint32_t minor;
        bool ok;
        std::function<void(const PolylineStyle&)> check;
    };
    // At 1.4 a line has no kind columns, so the record covers kinds 0 to 13; from 1.5 on they are
    // given. The border widens the line on both sides: 3 + 2 * 2 = 7. With a dashed line the
    // border becomes the solid line A in its own colour, and the dashes become line B with width
    // 1. Without a border lineKindB is -1. Colours joined by slashes are accepted at 1.6 but
    // refused at 1.5.
    const Case cases[] = {
        {"1 2 solid 3 FF0000 2 00FF00 none", 4, true,
         [](const PolylineStyle& r) {
             EXPECT_EQ(r.kindFirst, 0);
             EXPECT_EQ(r.kindLast, 13);
             const PolylineStyleLevel& s = r.levels[0];
             EXPECT_EQ(s.widthA.pixels, 7);
             EXPECT_EQ(s.lineKindB, 0);
             EXPECT_EQ(s.colourA, 0xFFFF0000u);
             EXPECT_EQ(s.labelFont, 0);
             EXPECT_EQ(s.extraColour, 0u);
             EXPECT_EQ(s.maxLevel, -1);
         }},
        {"1 2 3 4 solid 1 FF0000 0 none none", 5, true,
         [](const PolylineStyle& r) {
             EXPECT_EQ(r.kindFirst, 3);
             EXPECT_EQ(r.kindLast, 4);
             EXPECT_EQ(r.levels[0].lineKindB, -1);
         }},
        {"1 1 0 0 dash 3 FF0000 2 00FF00 small 000000 FFFFFF true", 8, true,
         [](const PolylineStyle& r) {
             const PolylineStyleLevel& s = r.levels[0];
             EXPECT_EQ(s.lineKindA, 0);
             EXPECT_EQ(s.lineKindB, 1);
             EXPECT_EQ(s.colourA, 0xFF00FF00u);
             EXPECT_EQ(s.colourB, 0xFFFF0000u);
             EXPECT_EQ(s.widthB, (WidthSpec{1, 0, 1}));
             EXPECT_EQ(s.widthA.pixels, 7);
             EXPECT_EQ(s.labelFont, 18);
             EXPECT_EQ(s.labelFlag, 1);
         }},
        {"1 1 0 0 solid 1 FF0000 0 none none FF00FF 12", 8, true,
         [](const PolylineStyle& r) {
             EXPECT_EQ(r.levels[0].extraColour, 0xFFFF00FFu);
             EXPECT_EQ(r.levels[0].maxLevel, 12);
         }},
        {"1 1 0 0 solid 1 FF0000 0 none none\nFF00FF 12", 8, true,
         [](const PolylineStyle& r) { EXPECT_EQ(r.levels[0].extraColour, 0u); }},
        {"1 1 0 0 solid 2 FF0000/00FF00/0000FF 0 none none", 6, true,
         [](const PolylineStyle& r) {
             EXPECT_EQ(r.levels[0].sideColourA, 0xFF00FF00u);
             EXPECT_EQ(r.levels[0].sideColourB, 0xFF0000FFu);
         }},
        {"1 1 0 0 solid 2 FF0000/00FF00/0000FF 0 none none", 5, false, nullptr},
        {"1 1 0 0 wavy 2 FF0000 0 none none", 8, false, nullptr},
        {"1 1 0 0 solid 2 FF0000 0 none", 8, false, nullptr},
        {"1 1 0 0 solid 2 FF0000 0 none small 000000 FFFFFF", 8, false, nullptr},
    };
    for (const Case& c : cases) {
        ReaderOver over(c.line, c.minor);
        PolylineStyle record;
        const char* next = over.reader.parsePolyline(over.begin(), record);
        EXPECT_EQ(next != nullptr, c.ok) << c.line;
        if (next && c.check) {
            ASSERT_EQ(record.levels.size(), 1u) << c.line;
            c.check(record);
        }
    }
}

TEST(StyleRecordTest, PointAndInterfacePointLines)
{
    // The same list as in the SkinStyleTest fixture, so number 3 is place 1 and number 9 is place
    // 4.
    os::Vector<int32_t> numbers;
    for (int32_t n : {1, 3, 5, 7, 9})
        numbers.push_back(n);
    {
        // A comma list gives one record for each type, with typeLast left at 0. The rest of the
        // line is shared by all three records.
        ReaderOver over("2F,30,31 4 point 000000 FFFFFF true", 6);
        PointStyle records[4];
        uint32_t count = 0;
        ASSERT_NE(over.reader.parsePoint(over.begin(), records, 4, numbers, count), nullptr);
        ASSERT_EQ(count, 3u);
        const uint16_t types[] = {0x2F, 0x30, 0x31};
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(records[i].typeFirst, types[i]);
            EXPECT_EQ(records[i].typeLast, 0);
            ASSERT_EQ(records[i].levels.size(), 1u);
            const PointStyleLevel& s = records[i].levels[0];
            // Number 4 in the old numbering is picture number 5: place 2 of the list.
            EXPECT_EQ(s.image, 2);
            // At 1.6 a line names a single picture, which also serves as the tilted one.
            EXPECT_EQ(s.imageTilted, 2);
            EXPECT_EQ(s.image2, noImageId);
            EXPECT_EQ(s.labelFont, 14);
            EXPECT_EQ(s.labelFlag, 1);
            EXPECT_EQ(s.maxLevel, 30);
        }
        // The same line with room for two records fails before writing any.
        PointStyle small[2];
        // A caller can rely on a null result meaning that its array is untouched, even though two
        // of the three records would have fitted.
        EXPECT_EQ(over.reader.parsePoint(over.begin(), small, 2, numbers, count), nullptr);
        EXPECT_TRUE(small[0].levels.empty());
    }
    {
        // At 1.7 a line names three pairs of pictures, upright then tilted, followed by two flags.
        // Two types side by side are a range, not a list.
        ReaderOver over("40 41 3 -1 5 7 -1 9 true false medium 000000 FFFFFF true 12", 7);
        PointStyle records[1];
        uint32_t count = 0;
        ASSERT_NE(over.reader.parsePoint(over.begin(), records, 1, numbers, count), nullptr);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(records[0].typeLast, 0x41);
        const PointStyleLevel& s = records[0].levels[0];
        EXPECT_EQ(s.image, 1);
        // The text has -1 for the tilted picture, and the upright one takes its place. It doesn't
        // work the other way: image3 stays empty although image3Tilted is set.
        EXPECT_EQ(s.imageTilted, 1);
        EXPECT_EQ(s.image2, 2);
        EXPECT_EQ(s.image2Tilted, 3);
        EXPECT_EQ(s.image3, noImageId);
        EXPECT_EQ(s.image3Tilted, 4);
        EXPECT_EQ(s.flag, 1);
        EXPECT_EQ(s.flagTilted, 0);
        EXPECT_EQ(s.labelFont, 16);
        EXPECT_EQ(s.maxLevel, 12);
    }
    // In order: the two flags are missing, a picture is -2, the type list ends in a comma, and the
    // type has nothing after it.
    for (const char* bad : {"40 41 3 -1 5 7 -1 9 none", "40 41 3 -1 5 7 -1 -2 true true none", "40,", "40"}) {
        ReaderOver over(bad, 7);
        PointStyle records[4];
        uint32_t count = 0;
        EXPECT_EQ(over.reader.parsePoint(over.begin(), records, 4, numbers, count), nullptr) << bad;
    }
    {
        // Interface points take the same comma lists and the same picture numbers, with two
        // pictures for a record.
        ReaderOver over("20,21 -1 3", 8);
        InterfacePointStyle records[2];
        uint32_t count = 0;
        ASSERT_NE(over.reader.parseInterfacePoint(over.begin(), records, 2, numbers, count), nullptr);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(records[1].typeFirst, 0x21);
        EXPECT_EQ(records[1].firstImage, noImageId);
        EXPECT_EQ(records[1].secondImage, 1);
    }
}

TEST_F(SkinStyleTest, VersionFixturesGiveTheirTables)
{
    {
        // The source is shared by all the blocks of this test, and this one runs first so that it
        // can count what a single parse has assigned.
        StyleHolder holder(parse(readFileBytes(fixtures + "style-1.4.skin")));
        ASSERT_NE(holder.style, nullptr);
        const SkinStyleData& d = holder.style->data();
        EXPECT_EQ(d.version, 0x10004u);
        EXPECT_EQ(d.colours[1], 0xFFFF0000u);
        EXPECT_EQ(d.colours[0], 0xFF000080u);
        EXPECT_EQ(d.colours[9], 0xFF00FF00u);
        EXPECT_EQ(d.widths[9], (WidthSpec{0, 5, 2}));
        EXPECT_EQ(d.widths[11], (WidthSpec{3, 4, 3}));
        EXPECT_EQ(d.widths[13], (WidthSpec{8, 12, 3}));
        EXPECT_EQ(d.colours[70], 0xFFFF9000u);
        // The 80 numbered fonts plus two custom ones at 80 and 81.
        ASSERT_EQ(d.fonts.size(), 82u);
        EXPECT_EQ(d.fonts[9], (FontSpec{17, 0, 1, 1}));
        EXPECT_EQ(d.fonts[80], (FontSpec{14, 0, 1, 1}));
        EXPECT_EQ(d.fonts[81], (FontSpec{12, 1, 0, 2}));
        EXPECT_EQ(d.fonts[79], (FontSpec{9, 1, 1, 1}));
        // A font the text doesn't mention keeps a marker size instead of a real one.
        EXPECT_EQ(d.fonts[5].pixelSize, FontSpec::defaultSize);
        EXPECT_EQ(d.layout.mapProgressBarHeight, 23u);
        EXPECT_FLOAT_EQ(d.layout.mainMenuRows, 2.5f);
        EXPECT_EQ(d.layout.menuColumns, 0u);
        EXPECT_EQ(d.layout.bottomMargin, 12u);
        EXPECT_EQ(d.layout.logPixel, 2);
        // For this text the scale is the LogPixel value itself.
        EXPECT_EQ(holder.style->pixelScale(), 2);
        EXPECT_EQ(d.layout.zelkStyle, 1);
        EXPECT_EQ(d.layout.showKeyboardHints, 1);
        EXPECT_EQ(d.layout.dlgBtnOldStyle, 1);
        ASSERT_EQ(d.polygons.size(), 2u);
        EXPECT_EQ(d.polygons[0].levels[0].edgeColour, 0xFF112233u);
        EXPECT_EQ(d.polygons[0].levels[0].shadowColour, 0xFF445566u);
        EXPECT_EQ(d.polygons[1].levels[0].pattern, PolygonStyleLevel::noFillPattern);
        EXPECT_EQ(d.polygons[1].levels[0].labelFont, 81);
        EXPECT_EQ(d.polygons[1].levels[0].maxLevel, 15);
        ASSERT_EQ(d.polylines.size(), 1u);
        // The border is already added to the width here, as in the single-line tests.
        EXPECT_EQ(d.polylines[0].levels[0].widthA.pixels, 7);
        EXPECT_EQ(d.polylines[0].kindLast, 13);
        EXPECT_EQ(d.pointImage, 3);
        ASSERT_EQ(d.points.size(), 3u);
        EXPECT_EQ(d.points[2].typeFirst, 0x31);
        EXPECT_EQ(d.points[2].levels[0].image, 2);
        EXPECT_EQ(d.interfaceImages[0], 1);
        EXPECT_EQ(d.interfaceImages[1], 2);
        EXPECT_EQ(d.interfaceImages[2], 3);
        ASSERT_EQ(d.interfacePoints.size(), 3u);
        // The first record is a range and keeps both ends.
        EXPECT_EQ(d.interfacePoints[0].typeFirst, 0x10);
        EXPECT_EQ(d.interfacePoints[0].typeLast, 0x12);
        EXPECT_EQ(d.interfacePoints[0].firstImage, 1);
        EXPECT_EQ(d.interfacePoints[0].secondImage, 2);
        EXPECT_EQ(d.interfacePoints[2].typeFirst, 0x21);
        // The source has no strip picture, so there is no strip object at all. A picture that
        // can't be read gives an unusable object instead.
        EXPECT_EQ(d.patternStrip.get(), nullptr);
        EXPECT_EQ(holder.style->fontCount(), 82u);
        // The parse hands the source one list of 15 entries, the first of them empty.
        ASSERT_EQ(source.assigned.size(), 1u);
        ASSERT_EQ(source.assigned[0].size(), 15u);
        EXPECT_TRUE(source.assigned[0][0].isEmpty());
    }
    {
        StyleHolder holder(parse(readFileBytes(fixtures + "style-1.5.skin")));
        ASSERT_NE(holder.style, nullptr);
        const SkinStyleData& d = holder.style->data();
        EXPECT_EQ(d.polygons[0].levels[0].pattern, PolygonStyleLevel::noFillPattern);
        ASSERT_EQ(d.polylines.size(), 2u);
        EXPECT_EQ(d.polylines[0].kindFirst, 3);
        EXPECT_EQ(d.polylines[0].kindLast, 4);
        EXPECT_EQ(d.polylines[1].levels[0].extraColour, 0xFFFF00FFu);
        EXPECT_EQ(d.polylines[1].levels[0].maxLevel, 12);
        // Section lines without a picture number leave the places at -1.
        EXPECT_EQ(d.pointImage, -1);
        EXPECT_EQ(d.interfaceImages[0], -1);
        ASSERT_EQ(d.points.size(), 1u);
        EXPECT_EQ(d.points[0].typeLast, 6);
        EXPECT_EQ(d.points[0].levels[0].image, noImageId);
    }
    {
        StyleHolder holder(parse(readFileBytes(fixtures + "style-1.6.skin")));
        ASSERT_NE(holder.style, nullptr);
        const SkinStyleData& d = holder.style->data();
        EXPECT_EQ(d.polylines[0].levels[0].sideColourB, 0xFF0000FFu);
        EXPECT_EQ(d.polylines[1].levels[0].sideColourA, 0xFF00FF00u);
        // A line colour with a single extra part sets the first side colour and leaves the second
        // at 0.
        EXPECT_EQ(d.polylines[1].levels[0].sideColourB, 0u);
        EXPECT_EQ(d.pointImage, 1);
        EXPECT_EQ(d.points[0].levels[0].image, 2);
    }
    {
        StyleHolder holder(parse(readFileBytes(fixtures + "style-1.7.skin")));
        ASSERT_NE(holder.style, nullptr);
        const SkinStyleData& d = holder.style->data();
        EXPECT_EQ(d.polygons[0].levels[0].edgeColour, 0xFF101010u);
        EXPECT_EQ(d.polygons[0].levels[0].shadowColour, 0xFF202020u);
        ASSERT_EQ(d.points.size(), 2u);
        EXPECT_EQ(d.points[0].levels[0].image3Tilted, 4);
        EXPECT_EQ(d.points[1].levels[0].flag, 0);
        EXPECT_EQ(d.points[1].levels[0].labelFont, 0);
    }
    {
        StyleHolder holder(parse(readFileBytes(fixtures + "style-1.8.skin")));
        ASSERT_NE(holder.style, nullptr);
        const SkinStyleData& d = holder.style->data();
        EXPECT_EQ(d.version, 0x10008u);
        ASSERT_EQ(d.fonts.size(), 82u);
        EXPECT_EQ(d.fonts[81], (FontSpec{15, 1, 1, 1}));
        EXPECT_EQ(d.polygonsColour, 0xFFFF00FFu);
        EXPECT_EQ(d.polylinesColour, 0xFF808080u);
        // The count stays at 3 although the third record is merged below: it is emptied and keeps
        // its place in the table.
        ASSERT_EQ(d.polygons.size(), 3u);
        EXPECT_EQ(d.polygons[0].levels[0].edgeColour, 0xFF111111u);
        EXPECT_EQ(d.polygons[1].levels[0].labelFont, 80);
        EXPECT_EQ(d.polygons[1].levels[0].maxLevel, 10);
        // The third line repeats the second's range: it becomes the second's next level.
        ASSERT_EQ(d.polygons[1].levels.size(), 2u);
        EXPECT_TRUE(d.polygons[2].levels.empty());
        EXPECT_EQ(d.polygons[1].levels[1].labelFont, 81);
        EXPECT_EQ(d.polygons[1].levels[1].maxLevel, 30);
        EXPECT_EQ(d.polylines[0].levels[0].labelFont, 81);
        EXPECT_EQ(d.pointImage, 4);
        ASSERT_EQ(d.points.size(), 1u);
        EXPECT_EQ(d.points[0].levels[0].labelFont, 80);
    }
}

TEST_F(SkinStyleTest, KeywordLines)
{
    // keywords goes between the version line and the sections, which is where keyword lines
    // belong.
    struct Case {
        std::string keywords;
        std::function<void(const SkinStyleData&)> check;
    };
    // A later line for the same keyword wins, and a tab separates as well as a space. TrackColor
    // without a width gets width 2. When Font0 is read as an entry of Font, its value is "0 14",
    // so font 4 gets size 0 and nothing is added. A repeated Font1 isn't an overwrite: it adds
    // another font, number 82. LogPixel keeps eight bits, so 257 becomes 1 and 256 becomes 0,
    // which is read as 1, as is a value that isn't a number.
    const Case cases[] = {
        {"TextColor FF0000\nTextColor 00FF00\n", [](const SkinStyleData& d) { EXPECT_EQ(d.colours[1], 0xFF00FF00u); }},
        {"TextColor\tFF0000\n", [](const SkinStyleData& d) { EXPECT_EQ(d.colours[1], 0xFFFF0000u); }},
        {"TrackColor 00FF00\n", [](const SkinStyleData& d) { EXPECT_EQ(d.widths[9], (WidthSpec{2, 0, 1})); }},
        // A definition right after a colour entry is read as an entry of Font.
        {"TextColor FF0000\nFont0 14\n",
         [](const SkinStyleData& d) {
             EXPECT_EQ(d.fonts.size(), 80u);
             EXPECT_EQ(d.fonts[4].pixelSize, 0u);
         }},
        {"Font0 14\nFont1 12\nFont1 11\n",
         [](const SkinStyleData& d) {
             ASSERT_EQ(d.fonts.size(), 83u);
             EXPECT_EQ(d.fonts[82].pixelSize, 11u);
         }},
        {"MapProgressBarHeight 7\n", [](const SkinStyleData& d) { EXPECT_EQ(d.layout.mapProgressBarHeight, 7u); }},
        {"BottomMargin 12\nHorizontalMargin\t4\n",
         [](const SkinStyleData& d) {
             EXPECT_EQ(d.layout.bottomMargin, 12u);
             EXPECT_EQ(d.layout.horizontalMargin, 4u);
         }},
        {"LogPixel 257\n", [](const SkinStyleData& d) { EXPECT_EQ(d.layout.logPixel, 1); }},
        {"LogPixel many\n", [](const SkinStyleData& d) { EXPECT_EQ(d.layout.logPixel, 1); }},
        {"LogPixel 256\n", [](const SkinStyleData& d) { EXPECT_EQ(d.layout.logPixel, 1); }},
        {"DlgBtnOldStyle false\nShowKeyboardHints false\n",
         [](const SkinStyleData& d) {
             EXPECT_EQ(d.layout.dlgBtnOldStyle, 0);
             EXPECT_EQ(d.layout.showKeyboardHints, 0);
         }},
        {"   # TextColor 00FF00\n", [](const SkinStyleData& d) { EXPECT_EQ(d.colours[1], 0xFF000000u); }},
    };
    for (const Case& c : cases) {
        StyleHolder holder(parse(header + c.keywords + sections));
        ASSERT_NE(holder.style, nullptr) << c.keywords;
        c.check(holder.style->data());
    }
}

TEST_F(SkinStyleTest, RefusedTexts)
{
    // The refusals cover the first line (missing, too old, wrong case), custom fonts that don't
    // start at Font0, keywords with a missing or malformed value, sections that are absent or have
    // no records, and records that use an undefined font. Font4294967296 must not wrap round and
    // pass as Font0.
    const std::string refused[] = {
        "",
        "Kestrun Skin Version 1.8",
        "Kestrun Skin Version 1.3\n" + sections,
        "kestrun skin version 1.8\n" + sections,
        header + "Font1 14\n" + sections,
        header + "Font4294967296 14\n" + sections,
        header + "TextColor\n" + sections,
        header + "TextColor #FF0000\n" + sections,
        header + "LargeFont big\n" + sections,
        header + "ZelkStyle yes\n" + sections,
        header + "DlgBtnOldStyle 1\n" + sections,
        header,
        header + "polygons\npolylines\n1 1 0 0 solid 1 000000 0 none none\npoints\n1 1 -1 -1 -1 -1 -1 -1 true true none\n",
        header + "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\npolylines\n1 1 0 0 solid 1 000000 0 none none\n",
        header + "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\npolylines\n1 1 0 0 solid 1 000000 0 none none\npoints\n",
        header + "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF Font0\n" + sections.substr(sections.find("polylines")),
        header + "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\npolylines\n1 1 0 0 solid 1 000000 0 Font5 0 0 true\n"
                 "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n",
        header + sections + "interfacepoints\nA\nB\n1 1 -2 -1\n",
    };
    // The temporary holder lives until the end of the statement, so a style that was accepted by
    // mistake is still released.
    for (const std::string& text : refused)
        EXPECT_EQ(StyleHolder(parse(text)).style, nullptr) << text;
    // Accepted neighbours of the refused texts.
    EXPECT_NE(StyleHolder(parse(header + "Font0 14\nFont1 14\n" + sections)).style, nullptr);
    // Unlike the other three sections, interfacepoints may be empty.
    EXPECT_NE(StyleHolder(parse(header + sections + "interfacepoints\n")).style, nullptr);
    // What follows the version number on the first line is ignored.
    EXPECT_NE(StyleHolder(parse("Kestrun Skin Version 1.8 and more words\n" + sections)).style, nullptr);
}

TEST_F(SkinStyleTest, TableLimits)
{
    std::string polygons = header + "polygons\n";
    // 1024 polygon lines are the most a text may have. The lines are identical, so repeated
    // records count towards the limit as well.
    for (int i = 0; i < 1024; ++i)
        polygons += "1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n";
    // The remaining sections, cut out so that they can follow a polygon section of another length.
    std::string rest = sections.substr(sections.find("polylines"));
    EXPECT_NE(StyleHolder(parse(polygons + rest)).style, nullptr);
    EXPECT_EQ(StyleHolder(parse(polygons + "1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n" + rest)).style, nullptr);

    // 2,999 point records by comma lists are taken; one more reaches the table's room.
    std::string points = header + sections.substr(0, sections.find("points")) + "points\n";
    // Becomes the types "0,1,...,998", which makes 999 records from one line.
    std::string list;
    for (int i = 0; i < 999; ++i)
        list += (i ? "," : "") + std::to_string(i);
    // Three lists make 3 * 999 = 2997 records, and the single line added after them makes 2998.
    for (int i = 0; i < 3; ++i)
        points += list + " -1 -1 -1 -1 -1 -1 true true none\n";
    const std::string single = "1 1 -1 -1 -1 -1 -1 -1 true true none\n";
    points += single;
    // The 2999th record is the last that fits. The next assertions go past it once by a single
    // line (3000) and once by a list of three (3001).
    StyleHolder full(parse(points + single));
    ASSERT_NE(full.style, nullptr);
    EXPECT_EQ(full.style->data().points.size(), 2999u);
    EXPECT_EQ(StyleHolder(parse(points + single + single)).style, nullptr);
    EXPECT_EQ(StyleHolder(parse(points + "1,2,3 -1 -1 -1 -1 -1 -1 true true none\n")).style, nullptr);
}

TEST_F(SkinStyleTest, ByteFormsOfTheText)
{
    // CR-only line ends make one long first line: no sections.
    std::string crOnly = header + sections;
    // Turns each line feed into a carriage return, so the text has no line feed left to end its
    // first line.
    for (char& c : crOnly)
        c = c == '\n' ? '\r' : c;
    EXPECT_EQ(StyleHolder(parse(crOnly)).style, nullptr);
    std::string crlf;
    for (char c : header + "TextColor 00FF00\n" + sections)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The carriage return left at the end of a line must not become part of a value or of a
    // section name.
    StyleHolder windows(parse(crlf));
    ASSERT_NE(windows.style, nullptr);
    EXPECT_EQ(windows.style->data().colours[1], 0xFF00FF00u);
    std::string noFinalLf = header + sections;
    // Without the last line feed the end of the text must close the final point record.
    noFinalLf.pop_back();
    EXPECT_NE(StyleHolder(parse(noFinalLf)).style, nullptr);
    // The length is given because the text contains a zero byte, which would end the string early:
    // three raw bytes, a space, "junk" and the line feed make 9. The line is unknown and gets
    // skipped like any other.
    std::string binary = header + std::string("\0\x80\xFF junk\n", 9) + sections;
    EXPECT_NE(StyleHolder(parse(binary)).style, nullptr);
    // The version line with its line feed is 25 characters long, so this tries each way of cutting
    // it short and, at 25, the complete line with no sections.
    for (size_t n = 0; n <= 25; ++n)
        EXPECT_EQ(StyleHolder(parse((header + sections).substr(0, n))).style, nullptr) << n;
    // A 4 MB text of unknown lines reads in one pass.
    std::string big = header;
    while (big.size() < 4000000)
        big += "SomeUnknownKeyword 12 34 56 78\n";
    EXPECT_NE(StyleHolder(parse(big + sections)).style, nullptr);
}

TEST_F(SkinStyleTest, PatternStripTiles)
{
    std::string png = processTempPath("strip.png");
    // Each pixel carries its own position: red is x modulo 256, green is 100 for each full 256 of
    // x, and blue is y. A drawn pixel therefore tells where in the strip it came from.
    std::string command = std::string(KESTRUN_PEER_PYTHON) +
                          " -c \"from PIL import Image; im = Image.new('RGBA', (640, 64)); "
                          "im.putdata([(x % 256, x // 256 * 100, y, 255) for y in range(64) for x in range(640)]); "
                          "im.save('" + png + "')\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The strip is read during the parse, so it has to be in the source before.
    source.strip = readFileBytes(png);
    StyleHolder holder(parse(header + sections));
    ASSERT_NE(holder.style, nullptr);
    PatternStrip* strip = holder.style->data().patternStrip.get();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->tileWidth(), 64);
    EXPECT_EQ(strip->height(), 64);
    // 640 pixels of width in tiles of 64 make 10 tiles, numbered 0 to 9.
    EXPECT_EQ(strip->tileCount(), 10);
    os::Canvas canvas(os::Canvas::format32, 64, 64);
    canvas.fill(0);
    EXPECT_EQ(strip->drawTile(canvas, 0, 0, 3, 255), 0);
    // Tile 3 starts at x = 3 * 64 = 192, which is C0 in red. Its last column is x = 255, so row 5
    // ends in FF0005.
    EXPECT_EQ(canvas.row(0)[0], 0xFFC00000u);
    EXPECT_EQ(canvas.row(5)[63], 0xFFFF0005u);
    canvas.fill(0);
    // Numbers just outside 0 to 9 return -1 and draw nothing, as the cleared canvas shows.
    EXPECT_EQ(strip->drawTile(canvas, 0, 0, 10, 255), -1);
    EXPECT_EQ(strip->drawTile(canvas, 0, 0, -1, 255), -1);
    EXPECT_EQ(canvas.row(0)[0], 0u);

    // A strip that can't be decoded doesn't refuse the style. The object exists but isn't usable,
    // and drawing from it returns -1.
    source.strip = "not a picture";
    StyleHolder broken(parse(header + sections));
    ASSERT_NE(broken.style, nullptr);
    PatternStrip* none = broken.style->data().patternStrip.get();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->drawTile(canvas, 0, 0, 0, 255), -1);
    EXPECT_FALSE(none->isUsable());
}

TEST_F(SkinStyleTest, LoadKeepsThePreviousStyleWhenRefused)
{
    source.dayStyle = header + "TextColor 123456\n" + sections;
    ASSERT_TRUE(SkinStyle::load(source));
    // Kept as a plain address for comparison. The style stays alive through the static current
    // reference, as the failed loads below don't replace it.
    SkinStyle* first = SkinStyle::current().get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SkinStyle::currentColour(), 0xFF123456u);
    // The text sets TextColor alone, so the background and outline colours are defaults.
    EXPECT_EQ(SkinStyle::currentBackgroundColour(), 0xFFFFFFDDu);
    EXPECT_EQ(SkinStyle::currentOutlineColour(), 0xFFFFFFFFu);
    // A colour keyword without a value refuses the text; the previous style must remain current.
    // The same goes for the empty text after it.
    source.dayStyle = header + "TextColor\n" + sections;
    EXPECT_FALSE(SkinStyle::load(source));
    EXPECT_EQ(SkinStyle::current(), first);
    source.dayStyle.clear();
    EXPECT_FALSE(SkinStyle::load(source));
    EXPECT_EQ(SkinStyle::current(), first);
    // The fixture doesn't clear the static current style, so the test does it here to leave
    // nothing behind for others.
    SkinStyle::releaseCurrent();
}

}  // namespace
