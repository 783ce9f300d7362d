/*
 * Checks glyph pictures and text measures of fonts made from two DejaVu faces held in memory. Some
 * expected values come from peer commands, whose output lines are split into fields; the others
 * are found by measuring the same text in a second way. A FontSet keeps each Font it makes and
 * hands it out again for the same size and weight, along with the glyphs rendered so far. Tests
 * that depend on smoothing or on a font without rendered glyphs therefore build a new set. The
 * last tests feed in unusable font data and make fonts through a parsed style.
 */
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"
#include "tests/skin/StyleSource.h"
#include "tests/skin/TextPeers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using textpeers::fromUtf8;

const std::string regularBytes = readFileBytes(textpeers::dejaVu);
const std::string boldBytes = readFileBytes(textpeers::dejaVuBold);

// The caller owns the set. Every call makes new streams over the same bytes, so no two sets share
// a reading position or a rendered glyph.
FontSet* dejaVuSet()
{
    return new FontSet(new OwnedBytesStream(regularBytes), new OwnedBytesStream(boldBytes));
}

FontSpec spec(uint32_t size, uint8_t bold = 0, uint8_t smoothing = 1, uint32_t outline = 1)
{
    FontSpec s;
    s.pixelSize = size;
    s.bold = bold;
    s.smoothing = smoothing;
    s.outlineWidth = outline;
    return s;
}

// Two lower-case digits a byte, high half first: 0x3F gives "3f". No bytes give "-", so that a
// glyph without a bitmap still has a word to compare with the last field of a blank-separated
// line.
std::string hexBytes(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out.empty() ? "-" : out;
}

TEST(FontTest, GlyphsEqualFreeTypesRendering)
{
    const std::vector<std::string> codes = {"0041", "0067", "0057", "0073", "00E9", "0164", "0416",
                                            "20AC", "0628", "FE91", "0031", "002E"};
    os::OwnedPtr<FontSet> set(dejaVuSet());
    ASSERT_NE(set->regularFace(), nullptr);
    for (uint32_t size : {9u, 13u, 20u}) {
        for (uint8_t smoothing : {1, 0}) {
            // The last number is the reverse of smoothing: 0 asks the peer for smooth glyphs, 1
            // for mono ones.
            std::string arguments = "glyphs '" + textpeers::dejaVu + "' " + std::to_string(size) + " " +
                                    (smoothing ? "0" : "1");
            for (const std::string& code : codes)
                arguments += " " + code;
            auto lines = textpeers::runLines(arguments);
            // The checks below loop over the lines, not the codes, so missing output would
            // otherwise pass without a single comparison.
            ASSERT_EQ(lines.size(), codes.size());
            // Each size and smoothing gets its own font: a fresh set, since sizes are matched
            // without the smoothing.
            os::OwnedPtr<FontSet> fresh(dejaVuSet());
            Font* font = fresh->getFont(spec(size, 0, smoothing));
            for (const std::string& line : lines) {
                std::stringstream fields(line);
                std::string code, body;
                int32_t width, rows, left, top, advance, inkWidth, inkHeight;
                // The code comes back in hexadecimal as the first field and picks the glyph, so
                // the checks do not rely on the order of the lines.
                fields >> code >> width >> rows >> left >> top >> advance >> inkWidth >> inkHeight >> body;
                const Glyph& g = font->glyph(os::Char(std::stoul(code, nullptr, 16)));
                std::string where = code + " at " + std::to_string(size) + (smoothing ? " smooth" : " mono");
                EXPECT_EQ(g.image.bodyWidth, width) << where;
                EXPECT_EQ(g.image.bodyRows, rows) << where;
                EXPECT_EQ(g.image.left, left) << where;
                // The two sides count the top in opposite directions, hence the change of sign
                // here and in the halo's top.
                EXPECT_EQ(g.image.top, -top) << where;
                EXPECT_EQ(g.advance, advance) << where;
                EXPECT_EQ(g.image.advanceX, advance) << where;
                EXPECT_EQ(g.inkWidth, inkWidth) << where;
                EXPECT_EQ(g.inkHeight, inkHeight) << where;
                EXPECT_EQ(g.image.mono, smoothing ? 0 : 1) << where;
                // A smooth row takes one byte a pixel. A mono row packs eight pixels a byte,
                // rounded up: 10 pixels take (10 + 7) / 8 = 2 bytes.
                int32_t rowBytes = smoothing ? width : (width + 7) / 8;
                // The rows are compared as one unbroken run of bytes, so a mono pitch with padding
                // would shift every row after the first.
                if (!smoothing) {
                    EXPECT_EQ(g.image.bodyPitch, rowBytes) << where;
                }
                // A null body is given length 0, which keeps hexBytes from reading it and yields
                // "-".
                EXPECT_EQ(hexBytes(g.image.body.get(), g.image.body ? size_t(rowBytes) * size_t(rows) : 0), body)
                    << where;
                // The halo is the body grown by 2 pixels (outline 1) a side of the bitmap.
                if (width > 0) {
                    EXPECT_EQ(g.image.haloWidth, width + 2) << where;
                    EXPECT_EQ(g.image.haloRows, rows + 2) << where;
                    EXPECT_EQ(g.image.haloLeft, left - 1) << where;
                    EXPECT_EQ(g.image.haloTop, -top - 1) << where;
                    EXPECT_NE(g.image.halo, nullptr) << where;
                }
            }
        }
    }
}

TEST(FontTest, AdvancesAgreeWithHarfBuzz)
{
    const char* texts[] = {"Kestrun", "Hauptstraße 12", "Улица Ленина", "Main Street", "WAVE ToyoTa", "0123456789"};
    std::string list;
    // One text a line: the peer answers line for line, and lines[i] below is taken as the answer
    // for texts[i].
    for (const char* text : texts)
        list += std::string(text) + "\n";
    std::string path = textpeers::writeTemp("advance-texts.txt", list);
    os::OwnedPtr<FontSet> set(dejaVuSet());
    for (uint32_t size : {9u, 13u, 20u}) {
        auto lines = textpeers::runLines("advances '" + textpeers::dejaVu + "' " + std::to_string(size) + " '" + path + "'");
        ASSERT_EQ(lines.size(), std::size(texts));
        Font* font = set->getFont(spec(size));
        for (size_t i = 0; i < std::size(texts); ++i) {
            std::u16string text = fromUtf8(texts[i]);
            std::vector<int32_t> advances(text.size());
            // The second argument points at the last character itself, not one past it. The first
            // two give the context for shaping; the next two give the run to measure, here the
            // whole text.
            Size run = font->measureRun(text.data(), text.data() + text.size() - 1, text.data(),
                                        uint32_t(text.size()), advances.data(), false);
            std::stringstream peer(lines[i]);
            double total = 0;
            int32_t previous = 0;
            for (size_t k = 0; k < text.size(); ++k) {
                double advance = 0;
                peer >> advance;
                total += advance;
                // advances[k] is the running sum up to and including character k, so the
                // difference from the previous entry is the advance of k alone. One pixel of
                // tolerance covers our whole-pixel advances against the peer's fractional ones.
                EXPECT_NEAR(advances[k] - previous, advance, 1.0) << texts[i] << " at " << k;
                previous = advances[k];
            }
            // The rounding may add up, so the total is allowed one pixel a character: 7 for the
            // seven letters of "Kestrun".
            EXPECT_NEAR(run.width, total, double(text.size())) << texts[i];
        }
    }
}

class FontMeasureTest : public ::testing::Test {
protected:
    FontMeasureTest()
        : set(dejaVuSet())
        , font(set->getFont(spec(13)))
    {
    }
    int32_t advanceOf(os::Char c) { return font->glyph(c).advance; }

    // Must stay declared before font: members are initialised in the order of their declaration,
    // and font is fetched from this set. The set also keeps the font, so the plain pointer is good
    // only as long as the set lives.
    os::OwnedPtr<FontSet> set;
    Font* font;
};

TEST_F(FontMeasureTest, MeasureTextLinesAndWidths)
{
    int32_t lh = font->lineHeight();
    ASSERT_GT(lh, 0);
    std::u16string one = u"Abc";
    std::u16string two = u"Abc\nWide line";
    int32_t w1 = font->measureGlyphs(one.data(), 3).width;
    // Offset 4 skips "Abc" and its line feed; the nine characters left are the second line.
    int32_t w2 = font->measureGlyphs(two.data() + 4, 9).width;
    // With the last argument false the height is one line more than the text has: "Abc" measures 2
    // line heights, the two-line text 3, and the width is that of the widest line. With true the
    // height is one line height and the widths of the lines are added, the feed itself adding
    // nothing.
    EXPECT_EQ(font->measureText(one.data(), 3, false), (Size{w1, 2 * lh}));
    EXPECT_EQ(font->measureText(one.data(), 3, true), (Size{w1, lh}));
    EXPECT_EQ(font->measureText(two.data(), uint32_t(two.size()), false), (Size{std::max(w1, w2), 3 * lh}));
    EXPECT_EQ(font->measureText(two.data(), uint32_t(two.size()), true), (Size{w1 + w2, lh}));
    // A length of npos means the text ends at its 0, so it needs c_str() or a literal. An explicit
    // length is used with data() elsewhere.
    EXPECT_EQ(font->measureText(two.c_str(), os::npos, false), (Size{std::max(w1, w2), 3 * lh}));
    EXPECT_EQ(font->measureText(nullptr, 3, false), (Size{0, 0}));
    EXPECT_EQ(font->measureText(one.data(), 0, false), (Size{0, 0}));
    EXPECT_EQ(font->measureText(u"", os::npos, true), (Size{0, 0}));
    // A 0 inside a counted text ends it.
    std::u16string cut = u"Abc";
    cut += char16_t(0);
    cut += u"Wide";
    EXPECT_EQ(font->measureText(cut.data(), uint32_t(cut.size()), true), (Size{w1, lh}));
    std::u16string spaces = u"    ";
    // Blanks count with their full advance although they leave no ink, at the end of a text as
    // well.
    EXPECT_EQ(font->measureGlyphs(spaces.data(), 4).width, 4 * advanceOf(u' '));
    EXPECT_EQ(font->measureGlyphs(nullptr, 4), (Size{0, 0}));
}

TEST_F(FontMeasureTest, OneLineWidthIsTheSumOfItsLineRuns)
{
    // Each line measured as a run shaped within the whole text; a line feed in the first
    // place starts the first line and is measured with it.
    auto runsOf = [&](const std::u16string& text) {
        const os::Char* last = text.data() + text.size() - 1;
        int32_t width = 0;
        size_t start = 0;
        // Starting at 1 keeps a feed in first place inside the first run. For "Abc\n\nWide" the
        // runs are characters 0 to 2, an empty one between the two feeds, and 5 to 8. The step to
        // i == size() closes the last run, which is empty when the text ends in a feed.
        for (size_t i = 1; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != u'\n')
                continue;
            // The whole text is passed as context for each run, so a letter's contextual form is
            // chosen with its neighbours in view, even where the run is only a part of the text.
            width += font->measureRun(text.data(), last, text.data() + start, uint32_t(i - start), nullptr, false).width;
            start = i + 1;
        }
        return width;
    };
    const std::u16string texts[] = {u"\nAbc", u"Abc\n\nWide", u"Abc\n", u"\n", u"A", u"\u0628\u0628\n\u0628 x"};
    for (const std::u16string& text : texts) {
        EXPECT_EQ(font->measureText(text.data(), uint32_t(text.size()), true), (Size{runsOf(text), font->lineHeight()}))
            << text.size();
        EXPECT_EQ(font->measureText(text.c_str(), os::npos, true).width, runsOf(text));
    }
}

TEST_F(FontMeasureTest, RunsFitsAndZeroWidthCharacters)
{
    // A leading minus sign gives the run at least the height of 's'.
    std::u16string minus = u"-";
    Size run = font->measureRun(minus.data(), minus.data(), minus.data(), 1, nullptr, false);
    EXPECT_GE(run.height, font->xHeight());
    // measureGlyphs does not raise the height for a minus sign; only measureRun does.
    EXPECT_LT(font->measureGlyphs(minus.data(), 1).height, font->xHeight());
    EXPECT_EQ(font->measureRun(minus.data(), minus.data(), minus.data(), 0, nullptr, false), (Size{0, 0}));

    std::u16string word = u"Wave";
    const os::Char* w = word.data();
    // The result points at the first character that does not fit, so the start of the text means
    // that none does. A negative width acts like 0.
    EXPECT_EQ(font->fitCharacters(w, 0, 4), w);
    EXPECT_EQ(font->fitCharacters(w, -5, 4), w);
    // A width equal to the sum of the advances still fits: exactly the advance of 'W' takes in the
    // 'W' and stops at 'a'.
    EXPECT_EQ(font->fitCharacters(w, advanceOf(u'W'), 4), w + 1);
    EXPECT_EQ(font->fitCharacters(w, 1000, 4), w + 4);
    EXPECT_EQ(font->fitCharacters(w, 1000, 0), w);
    std::u16string soft = u"\u00ADab";
    // The soft hyphen has advance 0 and so fits even into width 0; the first real letter stops the
    // search.
    EXPECT_EQ(font->fitCharacters(soft.data(), 0, 3), soft.data() + 1);

    // For these codes nothing may be left over from a glyph the face might have: advance and ink
    // are both 0, in the glyph and in its image.
    for (os::Char c : {os::Char(0), os::Char(u'\r'), os::Char(u'\n'), os::Char(0x00AD)}) {
        const Glyph& g = font->glyph(c);
        EXPECT_EQ(g.advance, 0);
        EXPECT_EQ(g.inkWidth, 0);
        EXPECT_EQ(g.inkHeight, 0);
        EXPECT_EQ(g.image.advanceX, 0);
        EXPECT_TRUE(Font::isZeroWidthChar(c));
    }
    EXPECT_TRUE(Font::isSpaceChar(0x00A0));
    EXPECT_FALSE(Font::isSpaceChar(u'\t'));
    // Shaped characters are measured in their contextual forms.
    std::u16string arabic = u"\u0628\u0628";
    // Two joined letters U+0628 become the initial form FE91 and the final form FE90, whose
    // advances differ from those of the isolated letter.
    EXPECT_EQ(font->measureGlyphs(arabic.data(), 2).width, advanceOf(0xFE91) + advanceOf(0xFE90));
    std::u16string mark = u"\u064B";
    // A vowel mark with no letter before it is measured with the advance of a question mark.
    EXPECT_EQ(font->measureGlyphs(mark.data(), 1).width, advanceOf(u'?'));
}

TEST(FontTest, MeasuresOfFreshAndCachedGlyphsAgreeWithTheShapedRuns)
{
    // Latin codes are measured from a table of the advances rendered so far; the first
    // measure of a fresh font renders its glyphs, the second reads the table. Both must
    // count what the shaped run counts, for codes below 256 and above, zero-width ones,
    // line feeds and contextual forms.
    const std::u16string texts[] = {u"Street 19567",      u"Hauptstra\u00DFe \u00E9t\u00E9",
                                    u"a\u00ADb\rc\nd",    u"\nLeading feed",
                                    u"\u0628\u0628 Road", u"\u0416\u0435\u043B 7 \u20AC",
                                    u"\u00FF\u0100\u00FE", u"W",
                                    u"\n\nTwo feeds",      u"Ab\u0628"};
    for (uint32_t size : {9u, 13u, 20u}) {
        for (uint8_t bold : {0, 1}) {
            for (uint8_t smoothing : {1, 0}) {
                // A new set for every combination, because the set would hand back the font made
                // for the other smoothing, with its glyphs already rendered.
                os::OwnedPtr<FontSet> set(dejaVuSet());
                Font* font = set->getFont(spec(size, bold, smoothing));
                ASSERT_NE(font, nullptr);
                for (int pass = 0; pass < 2; ++pass) {
                    for (const std::u16string& text : texts) {
                        const os::Char* last = text.data() + text.size() - 1;
                        int32_t expected = 0;
                        // Sums runs of a single character, each shaped within the whole text.
                        // Feeds are skipped except in first place, the same rule that measureText
                        // applies to one line.
                        for (size_t i = 0; i < text.size(); ++i)
                            if (i == 0 || text[i] != u'\n')
                                expected += font->measureRun(text.data(), last, text.data() + i, 1, nullptr, false).width;
                        const std::string where = std::to_string(size) + (bold ? " bold" : "") +
                                                  (smoothing ? " smooth" : " mono") + " pass " + std::to_string(pass) +
                                                  " length " + std::to_string(text.size());
                        EXPECT_EQ(font->measureText(text.c_str(), os::npos, true),
                                  (Size{expected, font->lineHeight()}))
                            << where;
                        // fitCharacters stops at the first character whose advance takes
                        // the sum past the width.
                        int32_t sum = 0;
                        for (size_t i = 0; i < text.size(); ++i) {
                            const int32_t before = sum;
                            sum += font->measureRun(text.data(), last, text.data() + i, 1, nullptr, false).width;
                            // Only a character with an advance can stop the search. One of zero
                            // width fits whatever is left, so fitCharacters would go on past it
                            // and return a later position. With the sum before character i as the
                            // width, everything before i fits exactly and i does not.
                            if (sum > before) {
                                EXPECT_EQ(font->fitCharacters(text.data(), before, uint32_t(text.size())),
                                          text.data() + i)
                                    << where << " at " << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(FontTest, LineMeasuresEqualTheOneLineMeasureOnFreshAndWarmFonts)
{
    // measureLine sums known Latin advances inline and leaves every other text to
    // measureText: one font measured only by lines, one only by measureText, both fresh,
    // then both warm, must agree on every text: unknown glyphs first, in the middle and
    // last, line feeds first and later, a rendered glyph of code 0, and no text at all.
    const std::u16string texts[] = {u"Mill Lane",       u"",          u"\n",          u"\nLeading feed",
                                    u"Two\n\nfeeds",    u"Stra\u00DFe", u"Ab\u0628 x",   u"\u0416\u0435\u043B",
                                    u"x\u00AD\u00FF",    u"W",         u"\u20AC 5",     u"End \u0100"};
    for (uint8_t smoothing : {1, 0}) {
        // Two sets, so that neither way of measuring finds glyphs that the other one has already
        // rendered.
        os::OwnedPtr<FontSet> lineSet(dejaVuSet()), textSet(dejaVuSet());
        Font* lines = lineSet->getFont(spec(14, 0, smoothing));
        Font* whole = textSet->getFont(spec(14, 0, smoothing));
        ASSERT_TRUE(lines && whole);
        for (int pass = 0; pass < 2; ++pass) {
            // The failure message may read text[0] even for the empty text: indexing a string at
            // its size gives the closing 0.
            for (const std::u16string& text : texts)
                EXPECT_EQ(lines->measureLine(text.c_str()), whole->measureText(text.c_str(), os::npos, true))
                    << "pass " << pass << " length " << text.size() << " first " << uint32_t(text[0]);
            // From now on code 0 has a rendered glyph with a known advance of 0. In the second
            // pass the closing 0 must still end the text instead of being summed like any other
            // known code.
            lines->glyph(0);
            whole->glyph(0);
        }
        EXPECT_EQ(lines->measureLine(nullptr), (Size{0, 0}));
    }
}

TEST_F(FontMeasureTest, GlyphCacheStaysSortedPastTheDirectIndex)
{
    std::vector<os::Char> codes;
    // Gives 400 different codes in a jumbled order: 7919 shares no factor with 2000, so the
    // remainders do not repeat within 2000 steps. The offsets begin 0, 1919, 1838, which forces
    // insertions in front of glyphs already stored.
    for (uint32_t i = 0; i < 400; ++i)
        codes.push_back(os::Char(0x4E00 + (i * 7919) % 2000));
    for (os::Char c : codes)
        EXPECT_EQ(font->glyph(c).code, c);
    // Strictly ascending codes show both that the order is kept and that no code is stored twice.
    for (uint32_t i = 1; i < font->glyphCount(); ++i)
        ASSERT_LT(font->glyphAt(i - 1).code, font->glyphAt(i).code);
    uint32_t count = font->glyphCount();
    for (os::Char c : codes)
        EXPECT_EQ(font->glyph(c).code, c);
    EXPECT_EQ(font->glyphCount(), count);
    // Both lookups find a glyph that exists already. This does not promise that a reference
    // outlives the adding of another glyph.
    EXPECT_EQ(&font->glyph(codes[0]), &font->glyph(codes[0]));
}

TEST(FontSetTest, FontsMatchSizeAndWeightOnly)
{
    os::OwnedPtr<FontSet> set(dejaVuSet());
    Font* a = set->getFont(spec(14, 0, 1, 1));
    // The first request for a size and weight settles smoothing and outline. This one asks for
    // mono and outline 2 but gets the smooth font made above.
    EXPECT_EQ(set->getFont(spec(14, 0, 0, 2)), a);
    EXPECT_EQ(a->smoothing(), 1);
    Font* bold = set->getFont(spec(14, 1));
    EXPECT_NE(bold, a);
    EXPECT_GT(bold->glyph(u'W').advance, 0);
    EXPECT_NE(set->getFont(spec(15)), a);
    // The three are 14, 14 bold and 15; the request that differed in smoothing and outline added
    // none.
    EXPECT_EQ(set->fontCount(), 3u);
    // Sizes beyond 512 are read as 512.
    Font* huge = set->getFont(spec(100000));
    EXPECT_EQ(huge->pixelSize(), 512u);
    EXPECT_EQ(set->getFont(spec(512)), huge);
    // Size 0 still yields a font object, so callers need no null check; it has no size and
    // measures nothing.
    EXPECT_EQ(set->getFont(spec(0))->hasSize(), false);
    EXPECT_EQ(set->getFont(spec(0))->measureGlyphs(u"abc", 3), (Size{0, 0}));
}

TEST(FontSetTest, UnusableFontFilesMeasureNothing)
{
    std::string png = "\x89PNG\r\n\x1a\n" + std::string(200, '\0');
    // In turn: no data, the first half of a real face, a PNG signature followed by zeros, and
    // plain text. For the empty case the regular stream is null while the bold one is an empty
    // stream, so both kinds of absence are met.
    const std::string files[] = {"", regularBytes.substr(0, regularBytes.size() / 2), png, std::string(5000, 'x')};
    for (const std::string& bytes : files) {
        os::OwnedPtr<FontSet> set(new FontSet(bytes.empty() ? nullptr : new OwnedBytesStream(bytes),
                                              new OwnedBytesStream(bytes)));
        Font* font = set->getFont(spec(13));
        std::u16string text = u"Kestrun \u0628\u0627";
        // getFont returns a font for unusable data too; the damage shows as zero widths, no glyph
        // body and a line height of 0.
        EXPECT_EQ(font->measureText(text.data(), uint32_t(text.size()), true).width, 0) << bytes.size();
        EXPECT_EQ(font->glyph(u'K').image.body, nullptr);
        EXPECT_EQ(font->lineHeight(), 0);
    }
}

TEST(FontSetTest, StyleMakesItsFontsFromThePackageStreams)
{
    StyleSource source;
    source.files["Font.ttf"] = regularBytes;
    source.files["FontBD.ttf"] = boldBytes;
    std::string text = "Kestrun Skin Version 1.8\nFont 15 true\nFont0 11\n"
                       "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                       "polylines\n1 1 0 0 solid 1 000000 0 none none\n"
                       "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";
    SkinStyleReader reader(text.data(), text.data() + text.size());
    SkinStyle* style = SkinStyle::parse(reader, source);
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(style->fontCount(), 81u);
    EXPECT_EQ(style->font(4)->pixelSize(), 15u);
    EXPECT_EQ(style->font(4)->isBold(), 1);
    EXPECT_EQ(style->font(0)->pixelSize(), 0u);
    EXPECT_EQ(style->font(1)->pixelSize(), 9u);
    EXPECT_EQ(style->font(9)->pixelSize(), 17u);
    EXPECT_EQ(style->font(9)->isBold(), 1);
    EXPECT_EQ(style->font(80)->pixelSize(), 11u);
    // With 81 fonts the last index is 80; a larger one is brought back to it.
    EXPECT_EQ(style->fontClamped(200), style->font(80));
    // Fonts 6 (13 bold) and 15 (13 bold) are one font.
    EXPECT_EQ(style->font(6), style->font(15));
    // Size 15 in bold exists already as font 4, so makeFont returns that font and not a new one.
    EXPECT_EQ(style->makeFont(15, 1, 0, 2), style->font(4));
    EXPECT_GT(style->font(4)->lineHeight(), style->font(1)->lineHeight());
    std::u16string word = u"Kestrun";
    EXPECT_GT(style->font(5)->measureGlyphs(word.data(), 7).width, 0);
    // Gives up the reference that parse returned. The fonts were reached through the style, so
    // this comes after their last use.
    style->release();
}

}  // namespace
