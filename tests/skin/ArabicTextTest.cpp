/*
 * Checks the Arabic letter table and the visual reordering of mixed text against the installed
 * Unicode data files, the output of two peer commands and cases written out by hand. Small helpers
 * load one field of a data file, print a code in the files' notation and shape a word unit by
 * unit. The peer tests write their rows to a temporary file, run the command on it and compare by
 * line number, so both sides must keep the same row order.
 */
#include "skin/text/ArabicLetterTable.h"
#include "skin/text/BidiText.h"
#include "tests/skin/TextPeers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using textpeers::fromUtf8;
using textpeers::toUtf8;

// Maps each code point of a semicolon-separated file to one of its fields, counted from 0. A file
// that cannot be opened gives an empty map, not an error, so the caller has to check.
std::map<uint32_t, std::string> unicodeField(const std::string& file, size_t field)
{
    std::map<uint32_t, std::string> values;
    std::ifstream in("/usr/share/unicode/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> parts;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, ';'))
            parts.push_back(part);
        if (parts.size() > field) {
            std::string value = parts[field];
            // For a blank field find_first_not_of returns npos, and erase then clears the whole
            // value. The line "0628; BEH; D; BEH" with field 2 stores "D" under 0x0628.
            value.erase(0, value.find_first_not_of(' '));
            values[uint32_t(std::stoul(parts[0], nullptr, 16))] = value;
        }
    }
    return values;
}

// Pads to four upper-case digits as the data files do, so 0x628 becomes "0628" and strings can be
// compared directly.
std::string hex(uint32_t code)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04X", code);
    return buffer;
}

// Returns one form per input unit, in logical order. Each unit is shaped with the entire word as
// context; last points at the final unit, not one past it.
std::u16string shapeAll(const std::u16string& word)
{
    std::u16string out;
    const os::Char* first = word.data();
    const os::Char* last = word.data() + word.size() - 1;
    for (size_t i = 0; i < word.size(); ++i) {
        char16_t form = 0;
        ArabicLetterTable::instance().shape(first, last, first + i, form);
        out.push_back(form);
    }
    return out;
}

TEST(ArabicLetterTableTest, RowsAgreeWithTheUnicodeData)
{
    auto decompositions = unicodeField("UnicodeData.txt", 5);
    auto joining = unicodeField("ArabicShaping.txt", 2);
    ASSERT_FALSE(decompositions.empty());
    ASSERT_FALSE(joining.empty());
    const auto& rows = ArabicLetterTable::instance().rows();
    ASSERT_EQ(rows.size(), 42u);
    for (const ArabicLetterTable::Row& row : rows) {
        std::string letter = hex(row.letter);
        const std::string& type = joining[row.letter];
        EXPECT_EQ(row.rightJoiningOnly, type == "R" || type == "U" ? 1 : 0) << letter << " " << type;
        EXPECT_TRUE(type == "R" || type == "U" || type == "D") << letter;
        bool hamza = row.letter == 0x0621;
        struct Column {
            uint32_t code;
            const char* tag;
            bool initialSide;
        };
        // A letter that cannot join onward repeats its isolated form as initial and its final form
        // as medial, so for Dal, U+062F, the initial column must decompose to isolated 062F. Hamza
        // joins on neither side and is expected to be isolated in all four columns.
        const Column columns[] = {
            {row.finalForm, "<final>", false},
            {row.initialForm, hamza ? "<isolated>" : row.rightJoiningOnly ? "<isolated>" : "<initial>", true},
            {row.medialForm, hamza ? "<isolated>" : row.rightJoiningOnly ? "<final>" : "<medial>", true},
            {row.isolatedForm, "<isolated>", false},
        };
        for (const Column& column : columns) {
            std::string expectedTag = hamza ? "<isolated>" : column.tag;
            // The table's own choices: Keheh takes Kaf's forms; Farsi Yeh and Alef Maksura take
            // Alef Maksura's isolated and final forms and Yeh's initial and medial ones.
            uint32_t named = row.letter;
            if (row.letter == 0x06A9)
                named = 0x0643;
            if (row.letter == 0x06CC || row.letter == 0x0649)
                named = column.initialSide ? 0x064A : 0x0649;
            EXPECT_EQ(decompositions[column.code], expectedTag + " " + hex(named)) << letter << " " << hex(column.code);
        }
        // Comparing addresses also catches two rows with the same letter, because findRow can
        // return only one of them.
        EXPECT_EQ(ArabicLetterTable::instance().findRow(row.letter), &row) << letter;
        EXPECT_TRUE(ArabicLetterTable::instance().isLetter(row.letter)) << letter;
    }
    // Ein is found under its final form, the alternate letter.
    EXPECT_EQ(ArabicLetterTable::instance().findRow(0xFECA)->letter, 0x0639u);
    for (uint32_t code : {0x0640u, 0x064Bu, 0x064Eu, 0x0660u, 0x0041u, 0xFB50u, 0xFEF5u, 0x06CDu})
        EXPECT_FALSE(ArabicLetterTable::instance().isLetter(code)) << hex(code);
    for (char16_t sign : {0x060C, 0x061F, 0x06E9})
        EXPECT_TRUE(ArabicLetterTable::isArabicPunctuation(sign));
    EXPECT_FALSE(ArabicLetterTable::isArabicPunctuation(0x0628));
}

TEST(ArabicLetterTableTest, ContextualForms)
{
    struct Case {
        std::u16string text;
        std::u16string forms;
    };
    // Dal does not join onward, so the Beh after it starts afresh as initial, U+FE91. Lam and Alef
    // stay two forms instead of one ligature, which keeps one output unit per input unit. U+FEF3
    // is already a presentation form but still counts as a letter: it makes the Beh before it
    // initial and comes out as final, U+FEF0.
    const Case cases[] = {
        {u"\u0628", u"\uFE8F"},
        {u"\u0628\u0627", u"\uFE91\uFE8E"},
        {u"\u062F\u0628\u0627", u"\uFEA9\uFE91\uFE8E"},
        {u"\u0644\u0627", u"\uFEDF\uFE8E"},
        {u"\u06A9", u"\uFED9"},
        {u"\u0628\u06CC", u"\uFE91\uFEF0"},
        {u"\u064E", u"?"},
        {u"\u0628\uFEF3", u"\uFE91\uFEF0"},
        // A mark breaks joining on both sides; the tatweel shows as '?'.
        {u"\u0628\u064E\u0628", u"\uFE8F?\uFE8F"},
        {u"\u0628\u0640\u0628", u"\uFE8F?\uFE8F"},
        {u"\u0628\u0628\u0628", u"\uFE91\uFE92\uFE90"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toUtf8(shapeAll(c.text)), toUtf8(c.forms)) << toUtf8(c.text);
    // Neighbours beyond first..last are never read.
    std::u16string text = u"\u0628\u0628\u0628";
    char16_t form = 0;
    ArabicLetterTable::instance().shape(text.data() + 1, text.data() + 1, text.data() + 1, form);
    EXPECT_EQ(form, 0xFE8F);
}

// Compares the forms with the peer's, position by position. Lam followed by Alef may be merged
// into a single ligature there, which would shift the later positions, so words added here must
// not contain that pair.
TEST(ArabicLetterTableTest, FormsMatchHarfBuzzOnDejaVu)
{
    // Arabic and Persian words without lam-alef.
    const char* words[] = {
        "بابا", "پنجره", "خیابان", "کتاب", "شهر", "میدان", "مسجد", "بزرگ", "جاده", "تهران",
        "اصفهان", "شیراز", "بغداد", "دمشق", "عمان", "قاهره", "خرطوم", "رياض", "جدة", "مكة",
        "چهارراه", "ژاله", "گذرگاه", "ضلع", "ظفر", "طبس", "ثامن", "ذوب", "فرودگاه", "ءاب",
    };
    std::string list;
    for (const char* word : words)
        list += std::string(word) + "\n";
    std::string path = textpeers::writeTemp("arabic-words.txt", list);
    auto lines = textpeers::runLines("shape '" + textpeers::dejaVu + "' '" + path + "'");
    ASSERT_EQ(lines.size(), std::size(words));
    for (size_t i = 0; i < std::size(words); ++i) {
        std::u16string word = fromUtf8(words[i]);
        std::u16string ours = shapeAll(word);
        std::stringstream peer(lines[i]);
        for (size_t k = 0; k < word.size(); ++k) {
            std::string code;
            // Read before the skip, so that letters left out still use up their code and the later
            // ones stay aligned. If the line is too short, code stays empty and the comparison
            // fails.
            peer >> code;
            // Keheh and Farsi Yeh take the forms of Kaf and of Alef Maksura and Yeh here.
            if (word[k] == 0x06A9 || word[k] == 0x06CC)
                continue;
            EXPECT_EQ(hex(ours[k]), code) << words[i] << " at " << k;
        }
    }
}

// One text in logical order. The hebrew flag marks rows with Hebrew letters and goes to the peer
// as a leading 1 or 0.
struct OrderRow {
    const char* text;
    bool hebrew;
};

TEST(BidiTextTest, VisualOrderMatchesFriBidi)
{
    const OrderRow rows[] = {
        {"سلام", false},
        {"abc", false},
        {"Main Street", false},
        {"سلام 123", false},
        {"شارع Main Street", false},
        {"Main سلام", false},
        {"خیابان (abc) میدان", false},
        {"خیابان (میدان)", false},
        {"شارع ١٢٣", false},
        {"طريق 25 شمال", false},
        {"بابا, ماما", false},
        {"Route 66 ميدان", false},
        {"שלום", true},
        {"سلام שלום", true},
        {"שלום سلام", true},
    };
    std::string input;
    std::vector<std::u16string> ours;
    for (const OrderRow& row : rows) {
        std::u16string text = fromUtf8(row.text);
        std::u16string out(text.size(), u'#');
        BidiText::toVisualOrder(text.data(), uint32_t(text.size()), out.data());
        ours.push_back(out);
        // Our result travels with its row, after the flag and the source text. Tabs and line
        // breaks separate the columns and rows, so no text here may contain either.
        input += std::string(row.hebrew ? "1" : "0") + "\t" + row.text + "\t" + toUtf8(out) + "\n";
    }
    std::string path = textpeers::writeTemp("bidi-rows.txt", input);
    auto lines = textpeers::runLines("bidi '" + path + "'");
    ASSERT_EQ(lines.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        size_t tab = lines[i].find('\t');
        // Without a tab, tab + 1 would wrap round to 0 and both sides would be the whole line, so
        // the comparison would pass without checking anything.
        ASSERT_NE(tab, std::string::npos);
        EXPECT_EQ(lines[i].substr(tab + 1), lines[i].substr(0, tab)) << rows[i].text;
    }
}

TEST(BidiTextTest, RunsAndOrderCases)
{
    struct Case {
        std::u16string text;
        std::u16string visual;
    };
    // Runs fill the output from its right end. In the last case abc takes slots 2 to 4, the space
    // slot 1 and the Beh slot 0. Latin letters and Arabic digits keep their order within a run.
    const Case cases[] = {
        // The Arabic word reversed and shaped at the right, 123 at the left.
        {u"\u0628\u0627 123", u"123 \uFE8E\uFE91"},
        {u"abc", u"abc"},
        // A closing parenthesis inside a right-to-left run shows as an opening one.
        {u"\u0628(\u0628)", u"(\uFE8F)\uFE8F"},
        {u"\u0628 (abc) \u0627", u"\uFE8D (abc) \uFE8F"},
        {u"\u0660\u0661\u0662", u"\u0660\u0661\u0662"},
        {u"\u064B", u"?"},
        {u"abc \u0628", u"\uFE8F abc"},
    };
    for (const Case& c : cases) {
        std::u16string out(c.text.size(), u'#');
        BidiText::toVisualOrder(c.text.data(), uint32_t(c.text.size()), out.data());
        EXPECT_EQ(toUtf8(out), toUtf8(c.visual)) << toUtf8(c.text);
    }
    // A 0 ends the text: the slots before the last run keep what the caller put there.
    std::u16string text = u"ab\0cd";
    text[2] = 0;
    std::u16string out(5, u'#');
    BidiText::toVisualOrder(text.data(), 5, out.data());
    EXPECT_EQ(toUtf8(out), "###ab");

    uint8_t leftToRight = 7;
    uint32_t neutrals = 99;
    std::u16string scan = u"  (abc) \u0628";
    BidiText::scanToStrong(scan.data(), uint32_t(scan.size()), leftToRight, &neutrals);
    // The closing bracket ends the scan; the Latin letters inside set the direction.
    EXPECT_EQ(leftToRight, 1);
    // Just the two leading spaces: the count stops at the opening bracket, although the search for
    // a direction goes on inside it.
    EXPECT_EQ(neutrals, 2u);
    std::u16string inside = u" (\u0628) a";
    BidiText::scanToStrong(inside.data(), uint32_t(inside.size()), leftToRight, &neutrals);
    EXPECT_EQ(leftToRight, 0);
    EXPECT_EQ(neutrals, 1u);
    std::u16string none = u" ,.";
    // Set again because the scan before left 0 here. With nothing but neutrals the caller's
    // direction is kept, so it acts as the default.
    leftToRight = 7;
    BidiText::scanToStrong(none.data(), 3, leftToRight, &neutrals);
    EXPECT_EQ(leftToRight, 7);
    EXPECT_EQ(neutrals, 3u);
    // White space between a Latin word and an Arabic one stays out of the Latin run.
    std::u16string mixed = u"abc \u0628";
    EXPECT_EQ(BidiText::runLength(mixed.data(), 5, 0, 1), 3u);
    // The space is a run of one unit with either order of the last two arguments, so the Beh after
    // it begins a run of its own.
    EXPECT_EQ(BidiText::runLength(mixed.data() + 3, 2, 1, 0), 1u);
    EXPECT_EQ(BidiText::runLength(mixed.data() + 3, 2, 0, 1), 1u);
    uint8_t opens = 9;
    EXPECT_TRUE(BidiText::isBracket(u'[', &opens));
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(BidiText::isBracket(u'}', &opens));
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(BidiText::isNeutral(u'\t'));
    EXPECT_TRUE(BidiText::isNeutral(u'\u061F'));
    // Hebrew is not right to left here; lone surrogates are plain strong characters.
    os::Char hebrew = 0x05D0;
    os::Char surrogate = 0xD800;
    EXPECT_FALSE(BidiText::isRightToLeft(&hebrew));
    EXPECT_FALSE(BidiText::isRightToLeft(&surrogate));
}

}  // namespace
